// Writes the seed corpora of the sound clip targets (wave_data_fuzzer,
// mp3_decoder_fuzzer, midi_decoder_fuzzer) and embedded_data_fuzzer from the
// clip builders:
//   sound_clip_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/SoundClipBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrane::test::Bytes;
using kestrane::test::EmbeddedDataPlan;
using kestrane::test::MakeOneNoteMidi;
using kestrane::test::MakeSilentMp3;
using kestrane::test::StereoRamp;
using kestrane::test::WaveBuilder;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

struct Seed {
  std::string name;
  Bytes bytes;
};

bool writeAll(const std::filesystem::path& root, const char* target, const std::vector<Seed>& seeds) {
  const std::filesystem::path dir = root / target;
  std::filesystem::create_directories(dir);
  for (const Seed& seed : seeds) {
    if (!writeFile(dir / seed.name, seed.bytes)) return false;
  }
  return true;
}

// The embedded data target's input: byte 0 the version (0: 1.0.830,
// 1: 1.5.115, 2: 4.5.0), byte 1 the options (bit 0 format 1, bit 1 part
// data after the record), then the record from its part flags on.
Bytes recordInput(std::uint8_t version, std::uint8_t options, const Bytes& record) {
  Bytes out = {version, options};
  // Past the begin tag: the target reads the record as a section reader
  // does once it has the tag.
  out.insert(out.end(), record.begin() + 2, record.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  const Bytes stereo = WaveBuilder().Samples(StereoRamp(64, 1000, -1000, 7)).Build();
  const Bytes mono8 = WaveBuilder().Channels(1).Bits(8).Rate(11025).Samples(StereoRamp(32, -5000, 0, 300)).Build();
  bool ok = writeAll(root, "wave_data_fuzzer",
                     {{"stereo16", stereo},
                      {"mono8_11025", mono8},
                      {"list_chunk_first", WaveBuilder().ChunkBefore("LIST", Bytes{'I', 'N', 'F', 'O', 1}).Samples({1, 2, 3, 4}).Build()},
                      {"data_longer_than_file", WaveBuilder().Samples({1, 2, 3, 4}).DataSizeField(100000).Build()},
                      {"float_tag", WaveBuilder().FormatTag(3).ExtraBytes(0, 0).Bits(32).Samples({1, 2}).Build()}});
  ok = ok && writeAll(root, "mp3_decoder_fuzzer", {{"silent_8_frames", MakeSilentMp3(8)}, {"silent_1_frame", MakeSilentMp3(1)}});
  ok = ok && writeAll(root, "midi_decoder_fuzzer", {{"one_note", MakeOneNoteMidi()}, {"short_note", MakeOneNoteMidi(8)}});

  EmbeddedDataPlan wave;
  wave.clip = stereo;
  EmbeddedDataPlan wavePart2 = wave;
  wavePart2.part2 = true;
  EmbeddedDataPlan mp3;
  mp3.kind = 2;
  mp3.name = "clip.mp3";
  mp3.clip = MakeSilentMp3(4);
  mp3.compress = false;
  EmbeddedDataPlan midi;
  midi.kind = 3;
  midi.name = "clip.mid";
  midi.clip = MakeOneNoteMidi(8);
  midi.compress = false;
  const Bytes waveData = kestrane::test::EmbeddedDataBytes(wave);
  ok = ok && writeAll(root, "embedded_data_fuzzer",
                      {{"wave_in_record", recordInput(2, 0, kestrane::test::EmbeddedDataRecord(wave))},
                       {"wave_part2_record", recordInput(2, 0, kestrane::test::EmbeddedDataRecord(wavePart2))},
                       {"mp3_in_record", recordInput(2, 0, kestrane::test::EmbeddedDataRecord(mp3))},
                       {"midi_in_record", recordInput(2, 0, kestrane::test::EmbeddedDataRecord(midi))}});
  if (ok) {
    // A record that announces part 2, then the part data.
    Bytes part = recordInput(2, 2, kestrane::test::EmbeddedDataRecord(wavePart2));
    part.insert(part.end(), waveData.begin(), waveData.end());
    ok = writeFile(root / "embedded_data_fuzzer" / "wave_part_data", part);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the corpus\n", argv[0]);
    return 1;
  }
  return 0;
}
