/*
 * Builds embedded sound records in memory, reads them into an EmbeddedData and checks the kind,
 * name, size and player that come out. The fixture supplies a universe with a sound device and a
 * manual clock; read() makes a new data object from a whole record, and readPart2() then feeds a
 * later block to that same object. Further tests spoil records in chosen ways, write objects out
 * and read them back, and step frames. The clock and the size limits are shared by the whole
 * process, so each test must put them back.
 */
#include "media/EmbeddedData.h"

#include "media/DirectSoundPlayer.h"
#include "media/SoundDevice.h"
#include "media/SoundPlayer.h"
#include "platform/MonotonicClock.h"
#include "tests/media/SoundTestSupport.h"
#include "tests/support/KvsHostProcess.h"
#include "tests/support/SoundClipBuilder.h"
#include "world/EngineClock.h"
#include "world/GlobalPlayer.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/ValueVariant.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace kestrane::test {
namespace {

constexpr WindowHandle kWindow = 0x130;

// 441 stereo frames. The tests expect a duration of 0.01 s, which is 441 / 44100.
Bytes waveClip() { return WaveBuilder().Samples(StereoRamp(441, 1000, -1000, 1)).Build(); }

// The stream version a record is read as. It decides which fields the reader expects, so the bytes
// of a record and its version must be chosen together.
struct Version {
  std::int16_t major;
  std::int16_t minor;
  std::int16_t build;
};

// A universe with a (silent) sound device, and records read into data
// objects it owns.
class EmbeddedDataTest : public testing::Test {
 protected:
  // The manual clock goes in before the universe is created, so nothing made with the universe
  // starts on real time.
  void SetUp() override {
    platform::SetMonotonicClock(&clock);
    universe = GlobalPlayer::GetStaticInstance().CreateUniverse(false, false, kWindow);
    ASSERT_NE(universe, nullptr);
    ASSERT_NE(universe->GetSoundDevice(), nullptr);
  }
  // The data object goes first, because its owner is the universe and its player counts as a
  // client of that universe's sound device. The clock is taken out only after the universe is
  // gone. The limits are static and would otherwise carry a lowered cap into the next test.
  void TearDown() override {
    data.reset();
    GlobalPlayer::GetStaticInstance().DestroyUniverse(universe);
    platform::SetMonotonicClock(nullptr);
    EmbeddedData::limits() = Limits{};
  }

  // Reads the record (its begin tag included) into a new data object.
  ResultCode read(const Bytes& record, Version v, int format = 2) {
    // Replaces the object of an earlier call, so a test can read several records in turn; pointers
    // taken from the old object are then dead. The owner is set before reading because the wave
    // player is made during the read and needs the owner's sound device.
    data = std::make_unique<EmbeddedData>();
    data->SetOwner(universe);
    MemoryStreamReader reader(record.data(), record.size());
    reader.setVersion(v.major, v.minor, v.build, 0);
    reader.setFormat(format);
    reader.setPass(kPassBodies);
    std::uint16_t tag = 0;
    // ReadRecord starts behind the begin tag, so the tag is consumed here first.
    EXPECT_EQ(reader.ReadInt16(&tag), kOk);
    EXPECT_EQ(tag, 20950);
    return data->ReadRecord(reader);
  }

  // Needs an object from read(). The stored bytes are wrapped in a record of their own, and unlike
  // in read() the tag is left in the stream for ReadPart.
  ResultCode readPart2(const Bytes& stored, Version v) {
    const Bytes part = RecordBuilder().Record(20950).Raw(stored).End().Build();
    MemoryStreamReader reader(part.data(), part.size());
    reader.setVersion(v.major, v.minor, v.build, 0);
    reader.setFormat(2);
    return data->ReadPart(reader, 2);
  }

  // Both are members, so they exist before SetUp creates the universe and last until after
  // TearDown. The device is therefore opened with the driver name already in place.
  platform::ManualClock clock{1};
  AudioDriverScope driver{"no-such-driver"};
  Universe* universe = nullptr;
  std::unique_ptr<EmbeddedData> data;
};

// --- body forms ---------------------------------------------------------------------------

TEST_F(EmbeddedDataTest, Version1_0_830ReadsNoKindAndInflates) {
  // In this version the size follows the two leading bytes directly, with neither a kind nor a
  // name. The object must settle on the compressed wave kind by itself and inflate the data.
  const Bytes clip = waveClip();
  EmbeddedDataPlan plan;
  plan.clip = clip;
  const Bytes record = RecordBuilder()
                           .Record(20950)
                           .U8(0x02)
                           .U8(0x00)
                           .U32(static_cast<std::uint32_t>(clip.size()))
                           .Raw(EmbeddedDataBytes(plan))
                           .End()
                           .Build();
  ASSERT_EQ(read(record, {1, 0, 830}), kOk);
  EXPECT_EQ(data->kind(), EmbeddedData::kKindCompressedWave);
  EXPECT_EQ(data->dataSize(), clip.size());
  ASSERT_NE(data->player(), nullptr);
  EXPECT_FLOAT_EQ(data->GetSoundDuration(), 0.01f);
}

TEST_F(EmbeddedDataTest, Version1_5_115ReadsKindSizeAndDataButNoName) {
  // The third byte is now the kind, 2 for MP3, and the clip is stored as it is. No name field
  // exists yet, so the file name must stay null.
  const Bytes mp3 = MakeSilentMp3(8);
  EmbeddedDataPlan plan;
  plan.clip = mp3;
  plan.compress = false;
  const Bytes record = RecordBuilder()
                           .Record(20950)
                           .U8(0x02)
                           .U8(0x00)
                           .U8(2)
                           .U32(static_cast<std::uint32_t>(mp3.size()))
                           .Raw(EmbeddedDataBytes(plan))
                           .End()
                           .Build();
  ASSERT_EQ(read(record, {1, 5, 115}), kOk);
  EXPECT_EQ(data->kind(), EmbeddedData::kKindMp3);
  EXPECT_EQ(data->fileName(), nullptr);
  ASSERT_NE(data->player(), nullptr);
  data->PlaySoundAt(0.0f, false);
  EXPECT_TRUE(data->IsSoundPlaying());
  data->StopSound();
  EXPECT_FALSE(data->IsSoundPlaying());
}

TEST_F(EmbeddedDataTest, Version1_5_116ReadsKindNameSizeAndData) {
  // One build later than 1.5.115, the record also carries a name, and GetName gives that same
  // text.
  EmbeddedDataPlan plan;
  plan.kind = 3;
  plan.name = "tune.mid";
  plan.clip = MakeOneNoteMidi();
  plan.compress = false;
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {1, 5, 116}), kOk);
  EXPECT_EQ(data->kind(), EmbeddedData::kKindMidi);
  EXPECT_STREQ(data->fileName(), "tune.mid");
  EXPECT_STREQ(data->GetName(), "tune.mid");
  ASSERT_NE(data->player(), nullptr);
}

TEST_F(EmbeddedDataTest, OldFormatOneRecordsCarryOnlyTheNameAndComeInPartTwo) {
  // Format 1: load class after the part flags, the format-1 byte in the body.
  const Bytes record = RecordBuilder()
                           .Record(20950)
                           .U8(0x02)
                           .U8(0)
                           .U8(0x00)
                           .U8(0x01)
                           .Text("bell.wav")
                           .End()
                           .Build();
  ASSERT_EQ(read(record, {1, 0, 530}, 1), kOk);
  // The record holds a name but no clip bytes, so there is nothing to make a player from.
  EXPECT_TRUE(data->HasPart(2));
  EXPECT_STREQ(data->fileName(), "bell.wav");
  EXPECT_EQ(data->player(), nullptr);
}

TEST_F(EmbeddedDataTest, OldStreamsOfAnotherFormatAreNotHandled) {
  // The same version is read without trouble in format 2; only the format number 3 makes the
  // reader decline.
  const Bytes record = RecordBuilder().Record(20950).U8(0x02).U8(0x00).U8(1).End().Build();
  EXPECT_EQ(read(record, {1, 5, 115}, 3), kNotHandled);
}

TEST_F(EmbeddedDataTest, PartTwoPlayerAppearsOnlyAfterItsBlock) {
  EmbeddedDataPlan plan;
  plan.clip = waveClip();
  plan.part2 = true;
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  EXPECT_EQ(data->player(), nullptr);
  // Reading the record may have marked the object as changed. Clearing the mark shows that the
  // later block sets it by itself.
  data->clearChanged();
  ASSERT_EQ(readPart2(EmbeddedDataBytes(plan), {4, 5, 0}), kOk);
  EXPECT_NE(data->player(), nullptr);
  EXPECT_TRUE(data->isChanged());
  // A second part 2 replaces the player.
  ASSERT_EQ(readPart2(EmbeddedDataBytes(plan), {4, 5, 0}), kOk);
  EXPECT_NE(data->player(), nullptr);
  // Still one client after two blocks: the first player must leave the device when the second
  // takes its place.
  EXPECT_EQ(universe->GetSoundDevice()->clientCount(), 1);
}

// --- bad data -----------------------------------------------------------------------------

struct BadDataCase {
  // One way of spoiling a good record, with the result code that reading it must give.
  std::string name;
  EmbeddedDataPlan plan;
  ResultCode expected;
};

// GoogleTest finds this function by argument lookup and prints the name instead of dumping the
// bytes of the plan.
void PrintTo(const BadDataCase& c, std::ostream* os) { *os << c.name; }

// Every case starts from the same good wave plan, and its edit changes a single field. The edits
// run inside add(), so those that capture the clip by reference never outlive it.
std::vector<BadDataCase> badDataCases() {
  const Bytes clip = waveClip();
  std::vector<BadDataCase> cases;
  auto add = [&](std::string name, auto edit, ResultCode expected) {
    EmbeddedDataPlan plan;
    plan.clip = clip;
    edit(plan);
    cases.push_back({std::move(name), plan, expected});
  };
  // One byte more or less than recorded is enough to fail: the inflated size must match exactly.
  add("InflatedShorterThanRecorded", [&](EmbeddedDataPlan& p) { p.dataSizeField = clip.size() + 1; },
      kFailed);
  add("InflatedLongerThanRecorded", [&](EmbeddedDataPlan& p) { p.dataSizeField = clip.size() - 1; },
      kFailed);
  // Raw WAVE bytes are stored where the kind calls for deflated ones.
  add("NotDeflated", [](EmbeddedDataPlan& p) { p.compress = false; }, kFailed);
  add("LengthPastTheBytesLeft", [](EmbeddedDataPlan& p) { p.storedLengthField = 0x7FFFFFFF; },
      kReadFailed);
  // A recorded size over the cap gives kReadFailed, as does a stored length past the end of the
  // stream.
  add("RecordedSizeOverTheCap", [](EmbeddedDataPlan& p) { p.dataSizeField = 0xFFFFFFF0u; },
      kReadFailed);
  // 60u << 20 is 62914560 bytes, claimed for a clip of only 441 frames. The result is kFailed,
  // unlike that of a size over the cap.
  add("RecordedSizePastTheRatio", [](EmbeddedDataPlan& p) { p.dataSizeField = 60u << 20; },
      kFailed);
  return cases;
}

// Inherits the whole fixture, so each case runs with its own universe and starts with no clients
// on the device.
class EmbeddedDataBadTest : public EmbeddedDataTest,
                            public testing::WithParamInterface<BadDataCase> {};

TEST_P(EmbeddedDataBadTest, FailsWithoutAPlayer) {
  const BadDataCase& c = GetParam();
  EXPECT_EQ(read(EmbeddedDataRecord(c.plan), {4, 5, 0}), c.expected);
  EXPECT_EQ(data->player(), nullptr);
  // A player that was begun and then given up would still be counted here.
  EXPECT_EQ(universe->GetSoundDevice()->clientCount(), 0);
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Records, EmbeddedDataBadTest, testing::ValuesIn(badDataCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(EmbeddedDataTest, KindsOutsideOneToThreeGetNoPlayerAndBadClipsAFailedOne) {
  // One plan is changed step by step and read three times, each time into a new object. All three
  // reads return kOk: a clip that cannot be played does not fail the record.
  EmbeddedDataPlan plan;
  plan.kind = 7;
  plan.clip = MakeSilentMp3(4);
  plan.compress = false;
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  EXPECT_EQ(data->player(), nullptr);
  // An MP3 that does not decode keeps a player that holds nothing.
  plan.kind = 2;
  // An MP3 frame header begins with a byte of 0xFF, so 64 bytes of 0x11 contain no frame at all.
  plan.clip = Bytes(64, 0x11);
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  ASSERT_NE(data->player(), nullptr);
  data->PlaySoundAt(0.0f, true);
  EXPECT_FALSE(data->IsSoundPlaying());
  // A WAVE the device refuses makes no player.
  plan.kind = 1;
  // Kind 1 expects deflated data, so compression has to be switched back on; otherwise the read
  // itself would fail as in the NotDeflated case.
  plan.compress = true;
  // Format tag 3 marks floating-point samples in a WAVE header.
  plan.clip = WaveBuilder().FormatTag(3).ExtraBytes(0, 0).Bits(32).Samples({1, 2}).Build();
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  EXPECT_EQ(data->player(), nullptr);
}

TEST_F(EmbeddedDataTest, CapOnTheRecordedSizeCanBeLowered) {
  // The record is a good one that other tests read with kOk. 441 frames take more than 100 bytes,
  // so only the lowered cap can refuse it.
  EmbeddedData::limits().embeddedDataMax = 100;
  EmbeddedDataPlan plan;
  plan.clip = waveClip();
  EXPECT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kReadFailed);
}

TEST_F(EmbeddedDataTest, NoSoundDeviceNoWavePlayer) {
  EmbeddedDataPlan plan;
  plan.clip = waveClip();
  const Bytes record = EmbeddedDataRecord(plan);
  // Done by hand instead of with read(), which would set an owner. Without an owner there is no
  // universe to take a sound device from, yet the record still reads.
  data = std::make_unique<EmbeddedData>();
  MemoryStreamReader reader(record.data(), record.size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  reader.setPass(kPassBodies);
  std::uint16_t tag = 0;
  ASSERT_EQ(reader.ReadInt16(&tag), kOk);
  ASSERT_EQ(data->ReadRecord(reader), kOk);
  EXPECT_EQ(data->player(), nullptr);
  // The forwarders do nothing without a player.
  data->PlaySoundAt(0.0f, false);
  data->PauseSound();
  data->ResumeSound(true);
  data->RewindSound();
  EXPECT_FALSE(data->IsSoundPlaying());
  EXPECT_FLOAT_EQ(data->GetSoundDuration(), 0.0f);
}

// --- properties, names, writing --------------------------------------------------------------

TEST_F(EmbeddedDataTest, PropertiesFollowTheirTable) {
  EmbeddedDataPlan plan;
  plan.clip = waveClip();
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  EXPECT_TRUE(data->IsKindOf(130));
  EXPECT_TRUE(data->IsKindOf(125));
  for (PropertyId id : {10400000, 10400001, 10400002, 10400003}) {
    EXPECT_FALSE(data->SecondPropertyTest(id)) << id;
  }
  EXPECT_FALSE(data->IsPropertyWritable(kPropertyEmbeddedFileName));
  EXPECT_TRUE(data->IsPropertyWritable(kPropertyEmbeddedHasPart2));
  EXPECT_TRUE(data->IsPropertyWritable(kPropertyEmbeddedLoadClass));
  EXPECT_FALSE(data->IsPropertyWritable(kPropertyEmbeddedDuration));
  EXPECT_EQ(data->GetString(kPropertyEmbeddedFileName, 0), nullptr);  // no source path
  EXPECT_FALSE(data->GetBool(kPropertyEmbeddedHasPart2, 0));
  (void)data->SetBool(kPropertyEmbeddedHasPart2, 0, true);
  // The property and the part flags are two views of one state: setting the property makes
  // HasPart(2) true.
  EXPECT_TRUE(data->HasPart(2));
  (void)data->SetInt(kPropertyEmbeddedLoadClass, 0, 2);
  EXPECT_EQ(data->GetInt(kPropertyEmbeddedLoadClass, 0), 2);
  EXPECT_FLOAT_EQ(data->GetFloat(kPropertyEmbeddedDuration, 0), 0.01f);
  (void)data->SetFloat(kPropertyEmbeddedDuration, 0, 9.0f);
  // The duration comes from the player, so setting it to 9 leaves 0.01.
  EXPECT_FLOAT_EQ(data->GetFloat(kPropertyEmbeddedDuration, 0), 0.01f);
}

TEST_F(EmbeddedDataTest, DataObjectsAreFoundByExactName) {
  EmbeddedDataPlan plan;
  plan.clip = waveClip();
  plan.name = "Door.wav";
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  MediaObjectLists lists;
  ASSERT_TRUE(lists.addDataObject(data.get()));
  // The whole name must match, including case and extension, and a null name finds nothing.
  EXPECT_EQ(lists.findDataObjectByName("Door.wav"), data.get());
  EXPECT_EQ(lists.findDataObjectByName("door.wav"), nullptr);
  EXPECT_EQ(lists.findDataObjectByName("Door"), nullptr);
  EXPECT_EQ(lists.findDataObjectByName(nullptr), nullptr);
  // A source path takes over from the name in the record. Only its last part counts, so the folder
  // is dropped from both the lookup and the property.
  data->setSourcePath("/sounds/Bell.wav");
  EXPECT_EQ(lists.findDataObjectByName("Bell.wav"), data.get());
  EXPECT_STREQ(data->GetString(kPropertyEmbeddedFileName, 0), "Bell.wav");
}

TEST_F(EmbeddedDataTest, RecordWithoutASourceFileReadsBackWithoutAClip) {
  // The clip's bytes are not kept once the player has them: a world written
  // again keeps the object and its name, with an empty clip.
  for (int kind : {1, 2}) {
    // Kind 1 is stored deflated and kind 2 as it is, so both ways of writing an empty clip are
    // covered.
    EmbeddedData source;
    source.SetName("Chime");
    source.setKind(kind);
    BinaryStreamWriter writer;
    writer.setVersion(4, 5, 0, 0);
    writer.setFormat(2);
    writer.setPass(kPassBodies);
    ASSERT_EQ(source.WriteRecord(writer), kOk);
    const Bytes record(writer.data(), writer.data() + writer.size());
    // read() takes a begin tag off the front, so this also shows that WriteRecord puts one there.
    ASSERT_EQ(read(record, {4, 5, 0}), kOk) << kind;
    EXPECT_EQ(data->dataSize(), 0u);
    EXPECT_EQ(data->kind(), kind);
  }
}

TEST_F(EmbeddedDataTest, WrittenRecordReadsBackWithItsClip) {
  const Bytes clip = waveClip();
  const std::string path = scratchFolder() + "/written.wav";
  {
    // The inner block closes the stream, so the file is complete on disk before WriteRecord reads
    // the clip from it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(clip.size()));
  }
  EmbeddedData source;
  source.setSourcePath(path.c_str());
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  writer.setPass(kPassBodies);
  ASSERT_EQ(source.WriteRecord(writer), kOk);
  const Bytes record(writer.data(), writer.data() + writer.size());
  ASSERT_EQ(read(record, {4, 5, 0}), kOk);
  // Only the last part of the source path is written as the name.
  EXPECT_STREQ(data->fileName(), "written.wav");
  EXPECT_EQ(data->dataSize(), clip.size());
  ASSERT_NE(data->player(), nullptr);
  EXPECT_EQ(data->player()->GetFrameCount(), 441);
}

// --- the frame step -------------------------------------------------------------------------

TEST_F(EmbeddedDataTest, FrameStepUpdatesThePlayersSoALoopGoesOn) {
  ASSERT_EQ(universe->Initialize(), kOk);
  // This local hides the fixture's member of the same name, which is why the manual clock is
  // reached through this-> below.
  auto* clock = dynamic_cast<EngineClock*>(universe->engineClock());
  ASSERT_NE(clock, nullptr);
  EmbeddedDataPlan plan;
  plan.kind = 2;
  plan.clip = MakeSilentMp3(4);  // about 0.1 s
  plan.compress = false;
  ASSERT_EQ(read(EmbeddedDataRecord(plan), {4, 5, 0}), kOk);
  ASSERT_TRUE(universe->mediaLists()->addDataObject(data.get()));
  data->PlaySoundAt(0.0f, true);
  // 20 steps of 50 ms make one second, about ten times the clip's length. The manual clock and the
  // frame step advance by the same amount, so both agree on the time.
  for (int i = 0; i < 20; ++i) {
    this->clock.Advance(50);
    clock->FrameStep(0.05f, true);
  }
  // Only the per-frame update restarts a looping clip that ran out.
  EXPECT_TRUE(data->IsSoundPlaying());
  // The list was given a plain pointer, and TearDown destroys the object before the universe that
  // holds the list.
  universe->mediaLists()->removeDataObject(data.get());
}

}  // namespace
}  // namespace kestrane::test
