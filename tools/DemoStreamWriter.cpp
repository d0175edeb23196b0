// kvs-demo-stream: writes the demo world (tools/DemoWorld.h) as a "KOVA
// Stream" file with the player's own stream writer.
//
//   kvs-demo-stream OUTPUT.kvs
#include "tools/DemoWorld.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvs-demo-stream OUTPUT.kvs\n");
    return 2;
  }
  const std::vector<std::uint8_t> file = kestrane::WriteDemoStream();
  if (file.empty()) {
    std::fprintf(stderr, "error: the demo world could not be written\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
