// Small classes for the scene tests: a concrete visual node with a settable
// box, sphere and answers; a holder group that hands its transparency down;
// an attribute of any class code (an anchor-point set, a render box); a
// reference table over a list of objects; a memory reader with a version;
// and a universe set-up whose render manager and input dispatcher are fakes.
#pragma once

#include "core/BinaryStream.h"
#include "core/ObjectBase.h"
#include "scene/AttributeBase.h"
#include "scene/SpatialNode.h"
#include "tests/support/StreamBuilder.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "world/UniverseRegistry.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::test {

// A leaf visual node with a box, a sphere and the family answers in fields.
class TestNode : public GroupNode {
 public:
  static constexpr ClassCode kClass = 240;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClass || GroupNode::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 7100; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 7101; }
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override { return hasBox ? &box : nullptr; }
  [[nodiscard]] const BoundingSphere* GetBoundingSphere() override { return hasSphere ? &sphere : nullptr; }
  [[nodiscard]] bool IsMeshNode() const override { return mesh; }
  [[nodiscard]] bool IsTextNode() const override { return text; }
  [[nodiscard]] bool AllowsPositionChange() const override { return allowPosition; }
  [[nodiscard]] bool AllowsOrientationChange() const override { return allowOrientation; }
  [[nodiscard]] bool AllowsScaleChange() const override { return allowScale; }

  bool hasBox = false;
  BoundingBox box;
  bool hasSphere = false;
  BoundingSphere sphere;
  bool mesh = false;
  bool text = false;
  bool allowPosition = true;
  bool allowOrientation = true;
  bool allowScale = true;
};

// A holder of nodes: the node lists the group as its holder, the group takes
// it out again when the node detaches, and hands its transparency down one
// level deeper, as the shape groups do.
class TestGroup : public SpatialNode {
 public:
  static constexpr ClassCode kClass = 241;

  ~TestGroup() override {
    for (SpatialNode* child : children) {
      const int index = child->findUser(this);
      if (index >= 0) child->RemoveUserAt(index);
    }
  }

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClass || SpatialNode::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  [[nodiscard]] bool IsShapeGroup() const override { return true; }

  void add(SpatialNode* child) {
    children.push_back(child);
    child->AddUser(this, nullptr);
  }
  void SetInheritedTransparency(float value, int depth) override {
    SpatialNode::SetInheritedTransparency(value, depth);
    for (SpatialNode* child : children) child->SetInheritedTransparency(value, depth + 1);
  }
  void ClearInheritedTransparency() override {
    SpatialNode::ClearInheritedTransparency();
    for (SpatialNode* child : children) {
      child->ClearInheritedTransparency();
      // The members' own values come back.
      const float own = child->transparency();
      if (own > 0.0f) child->SetInheritedTransparency(own, 0);
    }
  }

  std::vector<SpatialNode*> children;
  int releases = 0;

 protected:
  void releaseChild(SpatialNode* child) override {
    ++releases;
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    children.erase(it);
    const int index = child->findUser(this);
    if (index >= 0) child->RemoveUserAt(index);
  }
};

// An attribute answering a chosen class code (51 for an anchor-point set,
// 28 for a render box).
class TestAttribute : public AttributeBase {
 public:
  explicit TestAttribute(ClassCode code) : mCode(code) {}
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == mCode || AttributeBase::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return mCode; }
  [[nodiscard]] TypedObject* Self() override { return this; }

 private:
  ClassCode mCode;
};

// Object references are indexes into `objects`.
class RefTable : public UniverseServices {
 public:
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t k = 0; k < objects.size(); ++k) {
      if (objects[k] == object) return writer.WriteInt32(static_cast<std::int32_t>(k));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    if (object == nullptr || !object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  std::vector<ObjectBase*> objects;
};

// Holds the bytes of a VersionedReader; a base, so that it is built first.
struct ReaderBytes {
  Bytes bytes;
};

// A memory reader over its own copy of the bytes, in the stream-file format.
class VersionedReader : private ReaderBytes, public MemoryStreamReader {
 public:
  VersionedReader(Bytes data, int major, int minor, int build)
      : ReaderBytes{std::move(data)}, MemoryStreamReader(bytes.data(), bytes.size()) {
    setVersion(static_cast<std::int16_t>(major), static_cast<std::int16_t>(minor),
               static_cast<std::int16_t>(build), 0);
    setFormat(2);
    setPass(kPassBodies | kPassLinks);
  }
};

// A writer in the stream-file format of the current version.
inline void prepareWriter(BinaryStreamWriter* writer) {
  writer->setVersion(4, 5, 0, 0);
  writer->setFormat(2);
  writer->setPass(kPassBodies | kPassLinks);
}

// The bytes of a visual-node body without name or dynamic properties: the
// ObjectBase byte, the stored integer, the flags in the version's form and,
// from 3.0.43 on, the transparency.
inline void appendNodeBody(RecordBuilder* builder, int major, int minor, int build,
                           std::uint8_t flagsOrBools = 0x33, float transparency = 0.0f) {
  builder->U8(0x00).U8(0).U8(flagsOrBools);
  const long version = major * 1000000L + minor * 1000L + build;
  if (version >= 3000043L) builder->F32(transparency);
}

// The render manager's answers that the camera asks for, and a record of
// the refreshes it was asked for.
class FakeRenderManager : public RenderManagerInterface {
 public:
  void Stop() override {}
  void RegisterView(TypedObject*) override {}
  void UnregisterView(TypedObject*) override {}
  void AddMaterial(ObjectBase*) override {}
  void RemoveMaterial(ObjectBase*) override {}
  void AddImageTexture(ObjectBase*) override {}
  void RemoveImageTexture(ObjectBase*) override {}
  void AddTextTexture(ObjectBase*) override {}
  void RemoveTextTexture(ObjectBase*) override {}
  void queueTextureDeletion(int, bool) override {}
  void queueDisplayListDeletion(int, bool) override {}
  ObjectBase* activeCamera() override { return shown; }
  TypedObject* activeViewDevice() override { return nullptr; }
  float activeViewFrameRate() override { return 0.0f; }
  void activeViewportSize(int* outWidth, int* outHeight) override {
    *outWidth = 0;
    *outHeight = 0;
  }
  ObjectBase* pickingCamera() override { return nullptr; }
  bool isCameraShown(ObjectBase* camera) override { return camera != nullptr && camera == shown; }
  bool setActiveViewCamera(ObjectBase* camera) override {
    shown = camera;
    return true;
  }
  ObjectBase* defaultMaterial() override { return nullptr; }
  int RefreshNode(ObjectBase*, bool) override { return 0; }
  void OnGeometryChanged(ObjectBase*, ObjectBase*) override {}
  int RefreshMaterialUsers(ObjectBase*) override { return 0; }
  int RefreshCameraIfRegistered(ObjectBase* camera) override {
    refreshedCameras.push_back(camera);
    return 0;
  }
  int RefreshRayTracedCameras() override { return 0; }

  ObjectBase* shown = nullptr;
  std::vector<ObjectBase*> refreshedCameras;
};

class FakeInputDispatcher : public InputDispatcherInterface {
 public:
  explicit FakeInputDispatcher(bool external) : mExternal(external) {}
  void Stop() override {}
  bool routesInputToTriggers() const override { return false; }
  bool externalHandlerOn() const override { return mExternal; }
  void setCameraChanged() override { ++cameraChanges; }
  void AddUpdateListener(ObjectBase*) override {}
  int RemoveUpdateListener(ObjectBase*) override { return 0; }
  int queueUpdateNotice(ObjectBase*) override { return 0; }

  int cameraChanges = 0;

 private:
  bool mExternal;
};

// Makes the fakes; the universe owns them, the factory remembers them.
class SceneMemberFactory : public UniverseMemberFactory {
 public:
  explicit SceneMemberFactory(bool externalHandler = false) : mExternal(externalHandler) {}
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    auto manager = std::make_unique<FakeRenderManager>();
    renderManager = manager.get();
    return manager;
  }
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe&, ExternalInputHandler*) override {
    auto dispatcher = std::make_unique<FakeInputDispatcher>(mExternal);
    inputDispatcher = dispatcher.get();
    return dispatcher;
  }

  FakeRenderManager* renderManager = nullptr;
  FakeInputDispatcher* inputDispatcher = nullptr;

 private:
  bool mExternal;
};

// A root group with the section lists, so that registered nodes have a
// section of their own. The universe deletes it when it unloads.
class TestSection : public TestNode, public RegistrySection {
 public:
  ObjectBase* sectionGroup() override { return this; }
  bool AppendTriggerActionGroup(ObjectBase* object) override { return lists[0].append(object); }
  bool AppendTrigger(ObjectBase* object) override { return lists[1].append(object); }
  bool AppendAction(ObjectBase* object) override { return lists[2].append(object); }
  bool AppendNode(ObjectBase* object) override { return lists[3].append(object); }
  bool AppendVisualItem(ObjectBase* object) override { return lists[4].append(object); }
  bool AppendAttribute(ObjectBase* object) override { return lists[5].append(object); }
  bool AppendResource(ObjectBase* object) override { return lists[6].append(object); }
  void AddAnchoredObject(ObjectBase* item) override { anchored.append(item); }
  void RemoveAnchoredObject(ObjectBase* item) override { anchored.removeValue(item); }
  ObjectBase* FindLastNodeOfClass(ClassCode) override { return nullptr; }
  PointerArray* sectionList(ObjectCategory) override { return nullptr; }
  PointerArray* anchoredObjects() override { return &anchored; }
  void reserveList(ObjectCategory, int) override {}

  PointerArray lists[7];
  PointerArray anchored;
};

}  // namespace kestrane::test
