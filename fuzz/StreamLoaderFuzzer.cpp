// Feeds arbitrary bytes to the stream loader as a browser stream, once whole
// and once in small pieces, and requires both deliveries to agree.
#include "fuzz/StreamIntake.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrane::fuzz::installSilentMessageBoxes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrane::fuzz::checkDeliveriesAgree(data, size);
  return 0;
}
