// The input layouts of the page-layer fuzz targets, shared with their
// corpus writers. Standard types only.
//
// published_parameters_fuzzer: byte 0 the download mode (taken modulo 6),
// byte 1 an index into the version table, byte 2 the options, then the
// section bytes.
//
// page_command_fuzzer: NUL-separated tokens, each led by an operation byte:
// 'S' SetWebParam with the token's rest as the name and the next token as
// the value, 'G' GetWebParam of the rest, 'F' one frame of the download
// queue (waiting requests start, then every loading request ends with the
// reason 3 + (the token's second byte modulo 3)). Other tokens are skipped;
// at most kMaxPageCommands operations run.
#pragma once

#include <cstdint>
#include <iterator>

namespace kestrane::fuzz {

inline constexpr std::int16_t kParameterVersions[][3] = {{3, 0, 4}, {3, 0, 5}, {4, 5, 0}};
inline constexpr int kParameterVersionCount = static_cast<int>(std::size(kParameterVersions));
inline constexpr int kParameterModeCount = 6;

// Option bits of published_parameters_fuzzer.
inline constexpr std::uint8_t kInteractiveWorld = 1;

inline constexpr char kSetOperation = 'S';
inline constexpr char kGetOperation = 'G';
inline constexpr char kFrameOperation = 'F';
inline constexpr int kMaxPageCommands = 64;

}  // namespace kestrane::fuzz
