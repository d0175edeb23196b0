// libFuzzer target: the anchor-point-set record body over a memory reader.
// What reads without fault is bound to a node, its entries' geometry built
// for every entry, its entry properties read, an entry removed and one
// added, and it writes, reads back and writes the same bytes again.
//
// Input: byte 0 picks the stream version; the rest is the body.
#include "behaviours/AnchorGeometry.h"
#include "behaviours/AnchorPointSet.h"
#include "core/BinaryStream.h"
#include "core/BoundingBox.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{3, 0, 36}, {3, 0, 37}, {3, 0, 39}, {3, 0, 40}, {3, 0, 46}, {4, 5, 0}};
constexpr std::uint8_t kNewest = std::size(kVersions) - 1;

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

class BoxNode : public GroupNode {
 public:
  ClassCode TypeCode() const override { return 1062; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return &box; }
  BoundingBox box;
};

std::vector<std::uint8_t> writeSet(AnchorPointSet& set) {
  BinaryStreamWriter writer;
  configure(writer, kNewest);
  if (Failed(set.WriteBody(writer)) || Failed(writer.status())) std::abort();
  return writer.bytes();
}

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void exercise(AnchorPointSet& set, BoxNode& node) {
  set.SetOwner(&node);
  set.RebuildAnchorPoints(&node.box);
  for (int i = 0; i < set.entryCount(); ++i) {
    const SnapEntry* entry = set.entryAt(i);
    // A custom point is the file's own (finite) position: near the float
    // limit, the node's scale may take it past it. Box features stay finite.
    if (entry->nature() == 7) continue;
    for (int p = 0; p < entry->pointCount; ++p) {
      if (!finite(entry->points[static_cast<std::size_t>(p)])) std::abort();
    }
    if (entry->lineCount > 4) std::abort();
  }
  const int numbers = static_cast<int>(set.entryNumbers().size());
  for (int n = 0; n < numbers; ++n) {
    for (int k = 0; k <= 25; ++k) {
      const PropertyId id = kPropertyEntryBase + 100 * n + k;
      ValueVariant value;
      (void)set.GetPropertyValue(id, &value);
    }
  }
  if (set.entryCount() > 0) set.RemoveSnapEntry(set.entryCount() / 2);
  (void)set.AddSnapEntry(true, nullptr);
  set.RebuildAnchorPoints(&node.box);
}

void fuzzSet(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  AnchorPointSet set;
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  if (Failed(set.ReadBody(reader))) {
    // A bad record takes nothing.
    if (set.entryCount() != 0 || !set.entryNumbers().empty()) std::abort();
    return;
  }
  const std::vector<std::uint8_t> first = writeSet(set);
  AnchorPointSet copy;
  MemoryStreamReader again(first.data(), first.size());
  configure(again, kNewest);
  if (Failed(copy.ReadBody(again))) std::abort();
  if (writeSet(copy) != first) std::abort();
  Transform place;
  place.SetPosition({1.0f, 2.0f, 3.0f});
  place.SetScale({2.0f, -1.0f, 0.5f});
  BoxNode node;
  node.SetTransform(&place);
  node.box.min = {-1.0f, 0.0f, -2.0f};
  node.box.max = {1.0f, 0.0f, 2.0f};  // flat on y: degenerate lines are dropped
  exercise(set, node);
  set.Detach();
  node.Detach();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kestrane::fuzzSet(data + 1, size - 1, data[0]);
  return 0;
}
