// Process defaults compiled into every test binary, set before any test
// runs and inherited by the programs a test starts.
//
// Sound goes to SDL's dummy device unless the run names another, so no test
// depends on the machine's sound card.
#include <cstdlib>

namespace {

const bool sDefaultsSet = [] {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

}  // namespace

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
