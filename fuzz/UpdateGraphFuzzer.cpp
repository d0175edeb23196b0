// libFuzzer target: the stored form of the update graph over a memory
// reader, read into an empty, frozen graph of a format-2 stream whose
// references (0x100 + i) resolve to eight scene nodes that read and write
// one another. A graph that was taken writes, and what it writes reads back
// into a fresh graph and writes the same bytes; that graph is then sorted,
// evaluated, changed and emptied the way the engine clock does.
//
// Input: the stored graph, from its length field on.
#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "world/UpdateGraph.h"
#include "core/BinaryStream.h"
#include "core/SceneNode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr int kNodes = 8;

// Node i writes itself and reads node (i + 1) % 8 and node i / 2.
class FuzzNode : public SceneNode {
 public:
  ClassCode TypeCode() const override { return index == 5 ? kClassMeshRefreshModifier : 902; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return true; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
  bool IsTransformNode() const override { return index % 3 == 0; }
  bool HasOwnTimeStep() const override { return index == 2; }
  float GetMaxTimeStep() const override { return index == 2 ? 0.1f : 3.4e38f; }
  int GetInputCount() const override { return 2; }
  int GetOutputCount() const override { return 1; }
  void GetInput(int i, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = i == 0 ? others[(index + 1) % kNodes] : others[index / 2];
    *outId = kAnyProperty;
  }
  void GetOutput(int, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = const_cast<FuzzNode*>(this);
    *outId = 40400000;
  }
  int GetInputOrder(int i) const override { return i == 0 ? 1000000 : 1000; }
  ResultCode Evaluate() override { return kOk; }

  int index = 0;
  std::array<FuzzNode*, kNodes> others{};
};

struct World {
  World() {
    for (int i = 0; i < kNodes; ++i) {
      nodes[i].index = i;
      nodes[i].setStreamObjectId(0x100 + i);  // what the writer stores
      for (int k = 0; k < kNodes; ++k) nodes[i].others[k] = &nodes[k];
    }
    for (int i = 0; i < kNodes; ++i) {
      nodes[(i + 1) % kNodes].AddInputDependant(&nodes[i]);
      nodes[i / 2].AddInputDependant(&nodes[i]);
      nodes[i].AddOutputDependant(&nodes[i]);
    }
  }
  std::array<FuzzNode, kNodes> nodes;
};

World* sWorld = nullptr;

class FuzzTable : public ObjectTableInterface {
 public:
  ObjectBase* ResolveRef(std::uint32_t ref) override {
    if (sWorld == nullptr || ref < 0x100 || ref >= 0x100 + kNodes) return nullptr;
    return &sWorld->nodes[ref - 0x100];
  }
  void clearUniverse() override {}
};

class FuzzFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<ObjectTableInterface> createObjectTable(Universe&) override {
    return std::make_unique<FuzzTable>();
  }
};

Universe& universe() {
  static FuzzFactory sFactory;
  static Universe* sUniverse = [] {
    auto* made = new Universe(false, false);
    made->setMemberFactory(&sFactory);
    made->Initialize();
    return made;
  }();
  return *sUniverse;
}

ResultCode readInto(UpdateGraph& graph, const std::uint8_t* data, std::size_t size) {
  MemoryStreamReader reader(data, size);
  reader.setFormat(2);
  graph.setFrozen(true);
  return graph.Read(reader);
}

std::vector<std::uint8_t> writeFrom(UpdateGraph& graph) {
  BinaryStreamWriter writer;
  writer.setFormat(2);
  if (Failed(graph.Write(writer))) std::abort();
  return writer.takeBytes();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  Universe& world = universe();
  World nodes;
  sWorld = &nodes;
  std::vector<std::uint8_t> first;
  {
    UpdateGraph graph(&world);
    if (readInto(graph, data, size) != kOk || graph.nodeCount() == 0) {
      sWorld = nullptr;
      return 0;
    }
    first = writeFrom(graph);
  }
  UpdateGraph graph(&world);
  if (readInto(graph, first.data(), first.size()) != kOk) std::abort();
  if (writeFrom(graph) != first) std::abort();

  graph.setFrozen(false);
  graph.Evaluate();
  graph.EvaluateSubStep();
  graph.SortNodes();
  for (FuzzNode& node : nodes.nodes) {
    graph.NodeChanged(&node);
    graph.Activate(&node);
  }
  graph.Evaluate();
  for (FuzzNode& node : nodes.nodes) {
    graph.Deactivate(&node);
    graph.RemoveObject(&node);
  }
  sWorld = nullptr;
  return 0;
}
