// Writes the seed corpus of value_text_fuzzer, byte by byte from the record
// layout (not with the player's own writer):
//   value_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

using kestrane::test::AppendU32;
using kestrane::test::AppendU8;
using kestrane::test::Bytes;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  // Opening with "wb" empties a file that already exists, so writing a seed again replaces its old
  // contents instead of appending to them.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its own result counts
  // too, because buffered bytes may reach the disk only here.
  return std::fclose(file) == 0 && ok;
}

// Tag positions in the fuzzer's table (byte 0 modulo 13 in text mode).
enum TagIndex { kNone, kBool, kFloat, kInt, kVector2, kVector3, kVector4, kQuaternion, kRotation, kColor, kString, kPointList, kBox };

// The tag index itself is the selector byte: it is below 13, so bit 7 stays clear and the modulo
// leaves it unchanged. textSeed(kBool, "Yes") gives 01 59 65 73. No NUL is added, since the fuzzer
// also ends the text at the end of the input.
Bytes textSeed(int tagIndex, const char* text) {
  Bytes out;
  AppendU8(&out, static_cast<std::uint8_t>(tagIndex));
  for (const char* p = text; *p != '\0'; ++p) AppendU8(&out, static_cast<std::uint8_t>(*p));
  return out;
}

void appendFloats(Bytes* out, std::initializer_list<float> values) {
  // Appends the bit pattern, not a converted number: 1.5f goes out as 0x3FC00000. NaN and negative
  // zero would keep their exact bits.
  for (float v : values) AppendU32(out, std::bit_cast<std::uint32_t>(v));
}

// Value records: a 32-bit type word (tag, element index << 16), then the payload.
struct Records {
  // Bit 7 sends the fuzzer to the record reader, which starts at the next byte. Every chain begins
  // with this byte, so a seed adds only records.
  Bytes bytes{0x80};

  Records& word(std::uint32_t tag, std::uint32_t index = 0) {
    // word(2, 3) gives 0x00030002. A tag must stay below 0x10000, or it would run into the element
    // index.
    AppendU32(&bytes, tag | (index << 16));
    return *this;
  }
  Records& u8(std::uint8_t v) {
    AppendU8(&bytes, v);
    return *this;
  }
  Records& u32(std::uint32_t v) {
    AppendU32(&bytes, v);
    return *this;
  }
  Records& floats(std::initializer_list<float> values) {
    appendFloats(&bytes, values);
    return *this;
  }
  // The terminator is written here, unlike in textSeed, because another record may follow: "ab"
  // becomes 61 62 00 and "" a single 00.
  Records& text(const char* t) {
    for (const char* p = t; *p != '\0'; ++p) AppendU8(&bytes, static_cast<std::uint8_t>(*p));
    AppendU8(&bytes, 0);
    return *this;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "value_text_fuzzer";
  // An existing directory is accepted. Without an error_code argument, a failure throws instead of
  // returning.
  std::filesystem::create_directories(dir);

  struct Seed {
    const char* name;
    Bytes bytes;
  };
  // Several seeds sit on limits: 1e39 is beyond the largest float, -2147483649 is one below the
  // smallest 32-bit integer, and 0x7FFFFFFF points are announced with floats for just one. In
  // stream_rotations the byte after the type word decides the payload: 1 brings three floats, 2
  // brings four, 3 brings both (seven) and 0 none.
  const Seed seeds[] = {
      {"text_bool_yes", textSeed(kBool, "Yes")},
      {"text_bool_number", textSeed(kBool, "1")},
      {"text_float", textSeed(kFloat, "-12.5e-1")},
      {"text_float_nan", textSeed(kFloat, "nan")},
      {"text_float_hex", textSeed(kFloat, "0x1p3")},
      {"text_float_huge", textSeed(kFloat, "1e39")},
      {"text_int", textSeed(kInt, "-2147483649xyz")},
      {"text_vector2", textSeed(kVector2, "1 x")},
      {"text_vector3", textSeed(kVector3, "  1.5\t-2 3e2")},
      {"text_vector4", textSeed(kVector4, "0.1 0.2 0.3 0.4")},
      {"text_rotation", textSeed(kRotation, "1.5707964 0 3.1415927")},
      {"text_colour_bytes", textSeed(kColor, "255 128 0")},
      {"text_colour_floats", textSeed(kColor, "0.2 0.4 0.6 0.5")},
      {"text_colour_hex", textSeed(kColor, "#FF8000")},
      {"text_string", textSeed(kString, "some text")},
      {"text_box", textSeed(kBox, "0 0 0 1 2 3")},
      {"text_quaternion", textSeed(kQuaternion, "1 0 0 0")},
      {"stream_scalars", Records().word(1).u8(1).word(2, 3).floats({1.5f}).word(3).u32(0x80000000u).bytes},
      {"stream_vectors", Records()
                             .word(14)
                             .floats({1, 2})
                             .word(15)
                             .floats({1, 2, 3})
                             .word(16)
                             .floats({1, 2, 3, 4})
                             .word(21)
                             .floats({0.5f, 2.0f, -1.0f, 1.0f})
                             .bytes},
      {"stream_rotations", Records()
                               .word(20)
                               .u8(0x01)
                               .floats({0.1f, 0.2f, 0.3f})
                               .word(20)
                               .u8(0x02)
                               .floats({0.0f, 1.0f, 0.0f, 0.0f})
                               .word(20)
                               .u8(0x03)
                               .floats({0.1f, 0.2f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f})
                               .word(20)
                               .u8(0x00)
                               .bytes},
      {"stream_text_and_box", Records().word(22).text("ab").word(22).text("").word(24).floats({0, 0, 0, 1, 1, 1}).bytes},
      {"stream_points", Records().word(23).u32(2).floats({1, 2, 3, 4, 5, 6}).word(23).u32(0).bytes},
      {"stream_huge_point_count", Records().word(23).u32(0x7FFFFFFFu).floats({1, 2, 3}).bytes},
      {"stream_unknown_tag", Records().word(17).u32(0).bytes},
      {"stream_no_payload", Records().word(0).word(19).floats({1, 0, 0, 0}).bytes},
  };
  for (const Seed& seed : seeds) {
    // The first failure ends the run with 1, while a wrong argument count gives 2. Seeds written
    // before it stay on disk.
    if (!writeFile(dir / seed.name, seed.bytes)) return 1;
  }
  return 0;
}
