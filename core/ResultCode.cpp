/*
 * Turns result codes into short fixed names through one switch.
 */
#include "core/ResultCode.h"

namespace kestrane {

const char* resultCodeName(ResultCode code) {
  switch (code) {
    case kOk: return "ok";
    case kNothingDone: return "nothing done";
    case kFailed: return "failed";
    case kPictureTooLarge: return "picture too large";
    case kReadFailed: return "read failed";
    case kWriteFailed: return "write failed";
    case kCommandFailed: return "command failed";
    case kBusy: return "busy";
    case kNotHandled: return "not handled";
    case kUnknownCommand: return "unknown command";
    case kNoMatch: return "no match";
    case kBadArgument: return "bad argument";
    // Codes without a name go by sign, as in Failed: -2 reads "failure" and 0 reads "success".
    default: return code < 0 ? "failure" : "success";
  }
}

}  // namespace kestrane
