/*
 * Checks the encoder's text against fixed vectors, against lines around the 57-byte boundary and
 * against the output of the system's base64 program. An encoder keeps the text it hands out, so
 * the tests compare it while that encoder is alive or copy it into a std::string first. The sizes
 * cluster around multiples of 57 because 57 bytes make 19 groups, or 76 characters, which is one
 * full line.
 */
#include "format/Base64Encoder.h"

#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestrane {
namespace {

// Copies the text before the local encoder goes out of scope and takes its buffer along. A failed
// Encode is reported here, but the helper still returns, with an empty string if the pointer
// stayed null.
std::string encode(const std::string& bytes) {
  Base64Encoder encoder;
  const char* text = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(encoder.Encode(bytes.data(), bytes.size(), &text, &length), kOk);
  return text != nullptr ? std::string(text, length) : std::string();
}

struct VectorRow {
  const char* input;
  const char* expected;
};

// RFC 4648, section 10.
class Base64VectorTest : public testing::TestWithParam<VectorRow> {};

TEST_P(Base64VectorTest, MatchesTheRfcVector) {
  EXPECT_EQ(encode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64VectorTest,
                         testing::Values(VectorRow{"", ""}, VectorRow{"f", "Zg=="},
                                         VectorRow{"fo", "Zm8="}, VectorRow{"foo", "Zm9v"},
                                         VectorRow{"foob", "Zm9vYg=="},
                                         VectorRow{"fooba", "Zm9vYmE="},
                                         VectorRow{"foobar", "Zm9vYmFy"}),
                         [](const testing::TestParamInfo<VectorRow>& info) {
                           return "Length" + std::to_string(std::string(info.param.input).size());
                         });

TEST(Base64EncoderTest, FiftySevenBytesGiveOneFullLineEndedByCrLf) {
  // Bytes of 0xff split into 6-bit values of 63, which is '/', so 19 unpadded groups give 76 equal
  // characters. The CR LF makes 78.
  const std::string text = encode(std::string(57, '\xff'));
  ASSERT_EQ(text.size(), 78u);
  EXPECT_EQ(text.substr(0, 76), std::string(76, '/'));
  EXPECT_EQ(text.substr(76), "\r\n");
}

TEST(Base64EncoderTest, APaddedGroupThatFillsALineEndsWithoutCrLf) {
  // 18 full groups and two bytes: 72 + 4 characters, the last group padded.
  const std::string text = encode(std::string(56, '\0'));
  EXPECT_EQ(text, std::string(75, 'A') + "=");
}

TEST(Base64EncoderTest, TheTextStaysTerminatedAndTheEncoderOwnsIt) {
  Base64Encoder encoder;
  const char* text = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(encoder.Encode("foob", 4, &text, &length), kOk);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(text[length], '\0');
  // The same encoder is used again, so the empty text must replace "Zm9vYg==" and still be a
  // terminated string rather than a null pointer.
  ASSERT_EQ(encoder.Encode(nullptr, 0, &text, &length), kOk);
  EXPECT_EQ(length, 0u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], '\0');
}

TEST(Base64EncoderTest, TheBufferAlwaysHoldsTheTextAndItsTerminator) {
  for (std::size_t n = 0; n < 2000; ++n) {
    const std::size_t groups = (n + 2) / 3;
    // Four characters per group, two for each line that full groups fill, and the terminator. For
    // n = 57 that is 76 + 2 + 1 = 79; for n = 56 the padded group adds no line end, so 76 + 0 + 1
    // = 77.
    const std::size_t needed = groups * 4 + 2 * ((n / 3) * 4 / Base64Encoder::kLineLength) + 1;
    EXPECT_GE(Base64Encoder::bufferSize(n), needed) << n;
  }
  // Four thirds of the largest size do not fit in a size_t; 0 reports that instead of a small
  // wrapped number.
  EXPECT_EQ(Base64Encoder::bufferSize(static_cast<std::size_t>(-1)), 0u);
}

// What coreutils' `base64 -w 76` prints for the bytes, with CR LF line ends
// and its final line end kept only where a full group ends a line.
std::string coreutilsReference(const test::Bytes& bytes) {
  char path[] = "/tmp/kestrane-base64-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "(no temporary file)";
  const bool written =
      bytes.empty() || write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string out;
  if (written) {
    const std::string command = std::string("base64 -w 76 < ") + path;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      pclose(pipe);
    }
  }
  unlink(path);
  std::string crlf;
  for (char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // base64 ends its last line with a newline too, so that one is cut off again unless the bytes
  // divide by 57: 114 bytes keep it, while 56 bytes lose it although their padded line is also 76
  // characters long. Empty input prints nothing, hence the size check before the cut.
  const bool fullLastLine = !bytes.empty() && bytes.size() % 57 == 0;
  if (!fullLastLine && crlf.size() >= 2) crlf.resize(crlf.size() - 2);
  return crlf;
}

TEST(Base64EncoderTest, AgreesWithCoreutilsOnLinesAndPadding) {
  const std::size_t sizes[] = {0, 1, 2, 3, 55, 56, 57, 58, 59, 113, 114, 115, 1000, 65536};
  for (std::size_t size : sizes) {
    const test::Bytes bytes = test::MakeNoiseBytes(size, static_cast<std::uint32_t>(size) + 1);
    Base64Encoder encoder;
    const char* text = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(encoder.Encode(bytes.data(), bytes.size(), &text, &length), kOk);
    EXPECT_EQ(std::string(text, length), coreutilsReference(bytes)) << size << " bytes";
  }
}

}  // namespace
}  // namespace kestrane
