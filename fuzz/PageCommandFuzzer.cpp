// libFuzzer target: page script as the page-command layer takes it: names
// and values of SetWebParam and GetWebParam through the dispatch by prefix,
// the property-path and bracket-index parser, the published parameters and
// their groups, the download commands, and frames of the download queue
// with the callbacks the page set.
//
// Input: see fuzz/PageCommandInput.h.
#include "fuzz/PageCommandInput.h"
#include "fuzz/PageFuzzWorld.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {
namespace {

std::string sSink;

void run(const std::uint8_t* data, std::size_t size) {
  // The tokens, split at each NUL.
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  tokens.push_back(current);

  fuzz::PageFuzzWorld world(true);
  char* text = nullptr;
  int length = 0;
  int operations = 0;
  for (std::size_t i = 0; i < tokens.size() && operations < fuzz::kMaxPageCommands; ++i) {
    const std::string& token = tokens[i];
    if (token.empty()) continue;
    const char* rest = token.c_str() + 1;
    switch (token[0]) {
      case fuzz::kSetOperation: {
        const std::string value = i + 1 < tokens.size() ? tokens[++i] : std::string();
        (void)world.layer->SetWebParam(rest, value.c_str(), &world.universe);
        break;
      }
      case fuzz::kGetOperation:
        (void)world.layer->GetWebParam(rest, &text, &length, &world.universe);
        // The answer is read whole, as the scriptable object copies it.
        if (text != nullptr && length > 0) {
          sSink.assign(text, static_cast<std::size_t>(length));
        }
        break;
      case fuzz::kFrameOperation:
        (void)world.layer->StartWaitingDownloads();
        world.host.finishAll(world.layer,
                             3 + (token.size() > 1 ? static_cast<unsigned char>(token[1]) % 3 : 0));
        break;
      default:
        continue;
    }
    ++operations;
  }
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrane::run(data, size);
  return 0;
}
