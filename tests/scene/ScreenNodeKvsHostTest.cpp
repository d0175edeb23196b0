// The cursor's world nodes end to end: kvs-host plays a stream made here,
// the page script moves the mouse and reads back where the anchored node went.
#include "tests/support/KvsHostProcess.h"

#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/CameraAnchor.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/ScreenSwitchNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr float kEyeZ = 10.0f;
constexpr float kAnchoredZ = -5.0f;

// A world of one section: a perspective camera, a switch node whose entry 0
// places the mesh node "Follower", and the anchor that drives it with an
// anchored transform at z = -5.
class AnchoredWorld {
 public:
  AnchoredWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  ~AnchoredWorld() { mUniverse.Teardown(); }

  Transform* place(const char* name, const Vector3& at) {
    auto* transform = static_cast<Transform*>(mUniverse.CreateAttribute(kClassTransform));
    transform->SetName(name);
    transform->SetPosition(at);
    mUniverse.AddAttributeAt(transform, mSource);
    return transform;
  }
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }

  std::vector<std::uint8_t> build() {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    mSource = mUniverse.registry()->AddRoot(mRoot);
    mRoot->SetTransform(place(nullptr, {}));
    auto* component = static_cast<GroupComponent*>(mUniverse.CreateResource(kClassGroupComponent));
    mUniverse.AddResourceAt(component, mSource);
    mRoot->attachComponent(component);

    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place("EyePlace", {0.0f, 0.0f, kEyeZ})));
    camera->SetOrthographic(false);
    camera->SetNearDistance(1.0f);

    auto* box = mUniverse.CreateResource(kClassBoxShape);
    box->SetName("FollowerShape");
    mUniverse.AddResourceAt(box, mSource);
    Transform* entry = place("FollowerPlace", {});
    auto* follower = static_cast<MeshNode*>(visual(kClassMeshNode, "Follower", entry));
    follower->SetGeometry(static_cast<VertexGeometry*>(box));

    auto* cursor = static_cast<ScreenSwitchNode*>(visual(kClassScreenSwitchNode, nullptr, place("CursorPlace", {})));
    cursor->AddEntry(entry, 1.0f);
    Transform* anchored = place("Depth", {3.0f, -2.0f, kAnchoredZ});

    auto* anchor = static_cast<CameraAnchor*>(mUniverse.CreateNode(kClassCameraAnchor));
    anchor->setScreenSwitchNode(cursor);
    anchor->addAnchoredTransform(anchored);
    anchor->SetCamera(camera);
    anchor->RegisterDependencies();
    mUniverse.AddNodeAt(anchor, mSource, true);
    return packedStreamOf(mUniverse);
  }

 private:
  Universe mUniverse;
  SettingsGroup* mRoot = nullptr;
  int mSource = 0;
};

// "result NAME = x y z" into three floats.
bool parseVector(const std::string& line, Vector3* out) {
  const std::size_t at = line.find(" = ");
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at + 3, "%f %f %f", &out->x, &out->y, &out->z) == 3;
}

TEST(ScreenNodeKvsHostTest, AnAnchoredNodeFollowsTheCursorAtItsDepth) {
  AnchoredWorld world;
  const std::string stream = writeScratchFile("anchored.kvs", world.build());
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, stream, {"move 120 30", "frames 2", "get Follower.Position"});
  const Lines results = linesStartingWith(lines, "result Follower.Position");
  ASSERT_EQ(results.size(), 1u) << testing::PrintToString(lines);
  Vector3 got;
  ASSERT_TRUE(parseVector(results[0], &got)) << results[0];

  // The same camera on a 160 x 120 view: the line from the eye through the
  // cursor pixel, met at the anchored depth.
  Camera camera;
  Transform eye;
  eye.SetPositionXyz(0.0f, 0.0f, kEyeZ);
  camera.SetTransform(&eye);
  camera.SetOrthographic(false);
  camera.SetNearDistance(1.0f);
  Vector3 c;
  ASSERT_TRUE(camera.PixelToWorld(120.0f, 30.0f, {0, 0, 160, 120}, &c));
  const Vector3 direction = c.minus(eye.GetPosition());
  const Vector3 expected = eye.GetPosition().plus(direction.times((kAnchoredZ - kEyeZ) / direction.z));
  EXPECT_NEAR(got.x, expected.x, 0.006f);
  EXPECT_NEAR(got.y, expected.y, 0.006f);
  EXPECT_NEAR(got.z, kAnchoredZ, 0.006f);
  EXPECT_GT(got.x, 0.5f) << "right of the middle";
  EXPECT_GT(got.y, 0.5f) << "above the middle";
  camera.Detach();
}

}  // namespace
}  // namespace kestrane::test
