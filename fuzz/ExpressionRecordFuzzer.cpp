// libFuzzer target: a named expression record (body, then links) read over
// a memory reader; the tree it made is evaluated, counted, written back and
// freed.
//
// Input: byte 0 the stream version (0: 1.0.812, 1: 1.5.105, 2: 1.5.109, 3:
// 4.5.0), byte 1 bit 0 format 1; the rest is the record after its begin tag.
#include "animation/NamedExpression.h"
#include "world/GlobalPlayer.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
kestrane::Universe* sUniverse = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sUniverse = kestrane::GlobalPlayer::GetStaticInstance().CreateUniverse(false, false, 1);
  if (sUniverse == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  static const std::int16_t kVersions[4][3] = {{1, 0, 812}, {1, 5, 105}, {1, 5, 109}, {4, 5, 0}};
  const std::int16_t* version = kVersions[data[0] & 3];
  const std::int32_t format = (data[1] & 1) != 0 ? 1 : 2;
  std::vector<std::uint8_t> body(data + 2, data + size);
  MemoryStreamReader reader(body.data(), body.size());
  reader.setVersion(version[0], version[1], version[2], 0);
  reader.setFormat(format);
  NamedExpression expression;
  expression.SetOwner(sUniverse);
  if (Failed(expression.ReadBody(reader))) return 0;
  (void)expression.ReadLinks(reader);
  ValueVariant value;
  for (int i = 0; i < 3; ++i) (void)expression.Evaluate(&value);
  const int inputs = expression.InputCount();
  for (int i = 0; i < inputs; ++i) {
    ObjectBase* object = nullptr;
    PropertyId id = 0;
    (void)expression.GetInput(i, &object, &id);
  }
  BinaryStreamWriter writer;
  writer.setVersion(version[0], version[1], version[2], 0);
  writer.setFormat(format);
  (void)expression.WriteBody(writer);
  expression.Detach();
  return 0;
}
