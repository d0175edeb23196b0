// Embedded sound clips end to end: kvs-host plays a stream that carries a
// WAVE, an MP3 and a MIDI clip, the MIDI one in a later block, delivered in
// writes of 64 bytes, through the disk driver and with no output at all.
// Nothing plays before a sound action asks, so the output stays silent.
#include "media/EmbeddedData.h"
#include "tests/format/TestWorld.h"
#include "tests/media/SoundTestSupport.h"
#include "tests/support/KvsHostProcess.h"
#include "tests/support/SoundClipBuilder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestrane::test {
namespace {

std::vector<std::uint8_t> soundStream() {
  const std::string wave = writeScratchFile(
      "bell.wav", WaveBuilder().Samples(StereoRamp(4410, 3000, -3000, 1)).Build());
  const std::string mp3 = writeScratchFile("steps.mp3", MakeSilentMp3(12));
  const std::string midi = writeScratchFile("tune.mid", MakeOneNoteMidi());
  TestWorld world;
  world.AddSection();
  struct Clip {
    const char* name;
    const std::string* path;
    int kind;
    bool later;
  };
  for (const Clip& clip : {Clip{"Bell", &wave, 1, false}, Clip{"Steps", &mp3, 2, false},
                           Clip{"Tune", &midi, 3, true}}) {
    auto* data = static_cast<EmbeddedData*>(world.AddResource(kClassEmbeddedData, clip.name, 0));
    if (data == nullptr) return {};
    data->setSourcePath(clip.path->c_str());
    data->setKind(clip.kind);
    if (clip.later) data->setPartFlags(static_cast<std::uint8_t>(data->partFlags() | (1u << 2)));
  }
  return packedStreamOf(world.universe);
}

class EmbeddedDataKvsHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { sStream = writeScratchFile("sounds.kvs", soundStream()); }

  static CommandOutcome run(const std::string& environment) {
    return runCommand(environment + " " + KVS_HOST_PATH +
                      " --virtual-time --size 160x120 --chunk 64 --frames 10 " + sStream);
  }

  static std::string sStream;
};

std::string EmbeddedDataKvsHostTest::sStream;

bool saysLoaded(const std::string& output) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line == "loaded") return true;
  }
  return false;
}

TEST_F(EmbeddedDataKvsHostTest, StreamWithAllThreeKindsLoadsAndStaysSilent) {
  const std::string file = scratchFolder() + "/kvs-host-sound.raw";
  const CommandOutcome outcome = run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + file);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(saysLoaded(outcome.output)) << outcome.output;
  const std::vector<std::int16_t> samples = readDiskAudio(file);
  EXPECT_FALSE(samples.empty());  // the output was open
  EXPECT_EQ(firstSoundingFrame(samples), -1);
}

TEST_F(EmbeddedDataKvsHostTest, StreamLoadsWithNoOutput) {
  const CommandOutcome outcome = run("SDL_AUDIODRIVER=no-such-driver");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(saysLoaded(outcome.output)) << outcome.output;
}

// The MIDI font loads on FluidSynth's OpenMP pool. With its threads kept
// spinning, unloading the plug-in would pull libgomp from under them every
// time rather than now and then under load.
TEST_F(EmbeddedDataKvsHostTest, PluginUnloadsWhileTheFontLoadersSpin) {
  const CommandOutcome outcome = run("OMP_WAIT_POLICY=active SDL_AUDIODRIVER=no-such-driver");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(saysLoaded(outcome.output)) << outcome.output;
}

}  // namespace
}  // namespace kestrane::test
