// The world the ray tracer record fuzz target and its corpus writer share: a
// universe whose object references are 1-based indexes into a short list,
// and a few mesh nodes over box shapes under placed transforms. The first
// two boxes are frozen, so their own trees are stored with the tracer's data;
// the generated ones rebuild theirs.
#pragma once

#include "core/BinaryStream.h"
#include "raytracer/KdTree.h"
#include "scene/BoxShape.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"

#include <cstdint>
#include <vector>

namespace kestrane::fuzz {

class RecordWorld : public Universe {
 public:
  RecordWorld() : Universe(false, false) { (void)Initialize(); }
  ~RecordWorld() override { Teardown(); }
  RecordWorld(const RecordWorld&) = delete;
  RecordWorld& operator=(const RecordWorld&) = delete;

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i + 1));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::uint32_t ref = 0;
    if (Failed(reader.ReadInt32(&ref))) return kReadFailed;
    if (ref < 1 || ref > objects.size()) return kReadFailed;
    ObjectBase* object = objects[ref - 1];
    if (!object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }

  std::vector<ObjectBase*> objects;
};

struct TracedBoxes {
  static constexpr int kCount = 4;

  // The nodes, then the boxes, then the transforms are the world's objects
  // (a box or a transform where a node is asked for must be refused). The
  // boxes' own trees are built only on request: a reader brings its own.
  TracedBoxes(RecordWorld& world, bool buildTrees) : mWorld(world) {
    KdTreeBuildParams mesh;
    mesh.minFaces = 1;
    for (int i = 0; i < kCount; ++i) {
      BoxShape& box = boxes[i];
      box.setSize(0, 0.5f + 0.25f * static_cast<float>(i));
      box.setSize(2, 1.5f - 0.25f * static_cast<float>(i));
      (void)box.Refresh();
      if (i < 2) box.SetFrozen(true);
      if (buildTrees) box.PrepareKdTree(true, &mesh, nullptr);
      transforms[i].SetPositionXyz(1.5f * static_cast<float>(i) - 2.0f, 0.4f * static_cast<float>(i % 2), 0.0f);
      nodes[i].SetTransformAndGeometry(&transforms[i], &box);
      // The last one casts no shadow.
      nodes[i].SetNodeFlagBit5(i + 1 < kCount);
    }
    world.objects.clear();
    for (auto& node : nodes) world.objects.push_back(&node);
    for (auto& box : boxes) world.objects.push_back(&box);
    for (auto& transform : transforms) world.objects.push_back(&transform);
  }
  ~TracedBoxes() {
    mWorld.objects.clear();
    for (auto& node : nodes) {
      node.ReleaseGeometry();
      node.SetTransform(nullptr);
    }
  }
  TracedBoxes(const TracedBoxes&) = delete;
  TracedBoxes& operator=(const TracedBoxes&) = delete;

  [[nodiscard]] std::vector<KdSceneItem> items() {
    std::vector<KdSceneItem> list;
    for (int i = 0; i < kCount; ++i) {
      list.push_back({&nodes[i], KdSceneItem::CodeFor(nodes[i], static_cast<std::uint32_t>(i))});
    }
    return list;
  }

  RecordWorld& mWorld;
  Transform transforms[kCount];
  BoxShape boxes[kCount];
  MeshNode nodes[kCount];
};

}  // namespace kestrane::fuzz
