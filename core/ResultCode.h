// Result codes answered by every operation of the player. Callers compare
// against these names, never against the bare numbers, and stop at the first
// negative result of a chain. Any file may include this header.
#pragma once

namespace kestrane {

using ResultCode = int;

inline constexpr ResultCode kOk = 7;
inline constexpr ResultCode kNothingDone = 5555;   // not applicable or not supported
inline constexpr ResultCode kFailed = -1;          // general failure
inline constexpr ResultCode kPictureTooLarge = -3; // picture over 2048 pixels a side
inline constexpr ResultCode kReadFailed = -4;      // read failure or bad data
inline constexpr ResultCode kWriteFailed = -5;     // write failure or property not writable
inline constexpr ResultCode kCommandFailed = -6;
inline constexpr ResultCode kBusy = -8;            // a download is pending
inline constexpr ResultCode kNotHandled = -81;     // stream type or class code not handled
inline constexpr ResultCode kUnknownCommand = -9999;
inline constexpr ResultCode kNoMatch = -12345;     // no object matched, or a file cannot be opened
inline constexpr ResultCode kBadArgument = 255;

[[nodiscard]] constexpr bool Failed(ResultCode code) { return code < 0; }

// Short English name of a code, for test output and diagnostics.
const char* resultCodeName(ResultCode code);

}  // namespace kestrane
