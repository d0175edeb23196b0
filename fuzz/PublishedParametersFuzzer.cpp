// libFuzzer target: the published-parameter section of a universe block as
// the page-command layer reads it, in each download mode, in interactive
// worlds and others, at the versions with and without the group section.
// What was read is then used: every handle's name is asked for through
// GetWebParam, the groups through ZWPG[n].name, and the section is written
// back.
//
// Input: see fuzz/PageCommandInput.h.
#include "fuzz/PageCommandInput.h"
#include "fuzz/PageFuzzWorld.h"
#include "core/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrane {
namespace {

void run(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const int mode = data[0] % fuzz::kParameterModeCount;
  const auto& version = fuzz::kParameterVersions[data[1] % fuzz::kParameterVersionCount];
  const bool interactive = (data[2] & fuzz::kInteractiveWorld) != 0;
  data += 3;
  size -= 3;

  fuzz::PageFuzzWorld world(interactive);
  MemoryStreamReader reader(data, size);
  reader.setVersion(version[0], version[1], version[2], 0);
  reader.setFormat(2);
  if (Failed(world.layer->ReadParameters(reader, world.universe, mode))) return;

  char* text = nullptr;
  int length = 0;
  for (int i = 0; i < world.layer->parameterHandleCount(); ++i) {
    const char* name = world.layer->parameterHandleAt(i)->name();
    if (name == nullptr) continue;
    (void)world.layer->GetWebParam(name, &text, &length, &world.universe);
  }
  for (int g = 0; g < world.layer->parameterGroupCount() && g < 64; ++g) {
    const PointerArray* group = world.layer->parameterGroupAt(g);
    for (int i = 0; i < group->count(); ++i) {
      const char* name = group->getAs<PropertyReference>(i)->name();
      const std::string path = "ZWPG[" + std::to_string(g) + "]." + (name != nullptr ? name : "");
      (void)world.layer->GetWebParam(path.c_str(), &text, &length, &world.universe);
    }
  }
  BinaryStreamWriter writer;
  writer.setVersion(version[0], version[1], version[2], 0);
  (void)world.layer->WriteParameters(writer, world.universe);
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrane::run(data, size);
  return 0;
}
