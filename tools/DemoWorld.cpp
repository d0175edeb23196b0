/*
 * Builds a small demo scene through the universe's own creation calls and turns it into the bytes
 * of a packed stream file. WriteDemoStream constructs a DemoWorld and runs build first, because
 * build creates the root and the source index that the creation helpers add to; addMesh follows
 * when extra triangles are wanted. The helpers create an object, name it and add it under that
 * source. The finished universe is exported unpacked into memory, read back from there and packed,
 * and a failed build, export or pack gives an empty vector.
 */
#include "tools/DemoWorld.h"

#include "format/StreamExporter.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PointLight.h"
#include "scene/SettingsGroup.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/ClassCode.h"
#include "core/Rotation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrane {
namespace {

struct DemoBox {
  const char* name;
  float x;
  RgbaColor color;
};

const DemoBox kBoxes[] = {
    {"RedBox", -2.5f, {1.0f, 0.0f, 0.0f, 1.0f}},
    {"GreenBox", 0.0f, {0.0f, 1.0f, 0.0f, 1.0f}},
    {"BlueBox", 2.5f, {0.0f, 0.0f, 1.0f, 1.0f}},
};

class DemoWorld {
 public:
  DemoWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  ~DemoWorld() { mUniverse.Teardown(); }

  // Null means the universe could not create the object, and nothing has been added then. The
  // caller must pass a code whose class matches the cast it makes on the answer, since the casts
  // here are static.
  ObjectBase* attribute(ClassCode code, const char* name) {
    ObjectBase* object = mUniverse.CreateAttribute(code);
    if (object == nullptr) return nullptr;
    object->SetName(name);
    mUniverse.AddAttributeAt(object, mSource);
    return object;
  }
  ObjectBase* resource(ClassCode code, const char* name) {
    ObjectBase* object = mUniverse.CreateResource(code);
    if (object == nullptr) return nullptr;
    object->SetName(name);
    mUniverse.AddResourceAt(object, mSource);
    return object;
  }
  Transform* place(const char* name, float x, float y, float z) {
    auto* transform = static_cast<Transform*>(attribute(kClassTransform, name));
    if (transform != nullptr) transform->SetPositionXyz(x, y, z);
    return transform;
  }
  // Needs mRoot to be set, as the node becomes a child of the root as well as an entry of the
  // source.
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    if (node == nullptr) return nullptr;
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }

  bool build() {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    if (mRoot == nullptr) return false;
    // The index answered here is what the later Add calls use, so the root must be added before
    // any transform or component is made.
    mSource = mUniverse.registry()->AddRoot(mRoot);
    if (mSource < 0) return false;
    mRoot->SetTransform(place(nullptr, 0.0f, 0.0f, 0.0f));
    auto* component = static_cast<GroupComponent*>(resource(kClassGroupComponent, nullptr));
    if (component == nullptr) return false;
    mRoot->attachComponent(component);

    auto* camera = static_cast<Camera*>(visual(kClassCamera, "DemoCamera", place("CameraPlace", 0.0f, 0.0f, 9.0f)));
    if (camera == nullptr) return false;
    camera->SetBackgroundColor(0.2f, 0.2f, 0.2f);
    // Each object in its material's own draw mode (shaded).
    camera->SetRenderMode(0);
    auto* light = static_cast<Light*>(visual(kClassPointLight, "DemoLight", place("LightPlace", 1.0f, 3.0f, 8.0f)));
    if (light == nullptr) return false;
    light->SetIntensity(1.0f);
    light->SetOn(true);

    // One shape serves all three boxes; the mesh nodes differ in transform and material alone.
    auto* box = static_cast<BoxShape*>(resource(kClassBoxShape, "DemoBoxShape"));
    if (box == nullptr) return false;
    for (const DemoBox& entry : kBoxes) {
      auto* material = static_cast<Material*>(attribute(kClassMaterial, entry.name));
      if (material == nullptr) return false;
      (void)material->SetMainColor(entry.color);
      (void)material->SetEmissiveFraction(0.4f);
      Transform* transform = place(entry.name, entry.x, 0.0f, 0.0f);
      if (transform == nullptr) return false;
      transform->SetScale(Vector3{1.6f, 1.6f, 1.6f});
      Rotation turn;
      turn.SetEulerAngles(0.45f, 0.6f, 0.0f);
      transform->SetOrientation(turn);
      auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, entry.name, transform));
      if (mesh == nullptr) return false;
      mesh->SetGeometry(box);
      mesh->SetMaterial(material, false);
    }
    return true;
  }

  // A flat grid of about that many triangles behind the boxes.
  bool addMesh(int triangles) {
    // Each grid cell holds two triangles, so the side is the root of half the count, rounded down
    // and at least 1. For 1000 triangles that is 22, which makes 968.
    const int side = std::max(1, static_cast<int>(std::sqrt(triangles / 2.0)));
    auto* shape = static_cast<Shape*>(resource(kClassShape, "DemoGrid"));
    if (shape == nullptr) return false;
    for (int y = 0; y <= side; ++y) {
      for (int x = 0; x <= side; ++x) {
        int index = 0;
        // The vertices run row by row over -4 to 4 in x and -3 to 3 in y, so corner (x, y) has
        // index y * (side + 1) + x. The triangle loop below depends on that order.
        const Vector3 corner{-4.0f + 8.0f * x / side, -3.0f + 6.0f * y / side, 0.0f};
        if (shape->AppendVertex(corner, &index) != kOk) return false;
      }
    }
    if (shape->AddTriangleSlots(2 * side * side) != kOk) return false;
    int t = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const int a = y * (side + 1) + x;
        // Splits the cell along the diagonal from its first corner. With side 2, the cell x = 1, y
        // = 0 has a = 1 and gives the triangles 1, 2, 5 and 1, 5, 4.
        const int corners[2][3] = {{a, a + 1, a + side + 2}, {a, a + side + 2, a + side + 1}};
        for (const auto& triangle : corners) {
          for (int k = 0; k < 3; ++k) shape->SetTriangleCorner(t, k, triangle[k]);
          ++t;
        }
      }
    }
    shape->RebuildFaceLists();
    auto* material = static_cast<Material*>(attribute(kClassMaterial, "DemoGrid"));
    if (material == nullptr) return false;
    (void)material->SetMainColor(RgbaColor{0.6f, 0.6f, 0.6f, 1.0f});
    auto* mesh = static_cast<MeshNode*>(visual(kClassMeshNode, "DemoGrid", place("DemoGrid", 0.0f, 0.0f, -3.0f)));
    if (mesh == nullptr) return false;
    mesh->SetGeometry(shape);
    mesh->SetMaterial(material, false);
    return true;
  }

  Universe& universe() { return mUniverse; }

 private:
  Universe mUniverse;
  SettingsGroup* mRoot = nullptr;
  int mSource = -1;
};

}  // namespace

std::vector<std::uint8_t> WriteDemoStream(int extraTriangles) {
  DemoWorld world;
  if (!world.build() || (extraTriangles > 0 && !world.addMesh(extraTriangles))) return {};
  StreamExporter exporter(&world.universe());
  BinaryStreamWriter unpacked;
  if (exporter.WriteFile(unpacked, true, 0, 0) != kOk) return {};
  // The bytes need a name of their own because the reader is given a pointer into them and must
  // find them alive while PackFile runs.
  const std::vector<std::uint8_t> bytes = unpacked.takeBytes();
  MemoryStreamReader reader(bytes.data(), bytes.size());
  BinaryStreamWriter packed;
  const ResultCode result = exporter.PackFile(reader, packed, true);
  exporter.forgetUniverse();
  if (result != kOk) return {};
  return packed.takeBytes();
}

}  // namespace kestrane
