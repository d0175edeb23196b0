// Actions end to end: kvs-host plays a world whose button box has a touch
// trigger and whose letter key trigger moves the other box. A click toggles
// the box's Visible through a set-property action, the key A moves it over
// a second through an animate-property action, and the pointer over the
// button swaps its material (set up here; its pixels are not checked).
#include "animation/ActionBinding.h"
#include "animation/AnimatePropertyAction.h"
#include "animation/KeyTrigger.h"
#include "animation/PropertyAnimator.h"
#include "animation/SetPropertyAction.h"
#include "animation/SwapAttachmentAction.h"
#include "animation/TouchTrigger.h"
#include "animation/TypedTrack.h"
#include "tests/support/KvsHostProcess.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/GroupComponent.h"
#include "scene/Light.h"
#include "scene/PointLight.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A world built in memory only to be packed. build() creates it and returns the stream, which the
// tests write to a file for the host process to play. The helpers use mSource and mRoot, which
// build() sets first, so calling one before that would register objects under source 0 or append
// to a null root.
class ButtonWorld {
 public:
  ButtonWorld() : mUniverse(false, false) { (void)mUniverse.Initialize(); }
  ~ButtonWorld() { mUniverse.Teardown(); }

  // Creates a named transform at a position and registers it with the current source. The pointer
  // is returned because the same transform may later be the target of an animator or an action.
  Transform* place(const char* name, const Vector3& at) {
    auto* transform = static_cast<Transform*>(mUniverse.CreateAttribute(kClassTransform));
    transform->SetName(name);
    transform->SetPosition(at);
    mUniverse.AddAttributeAt(transform, mSource);
    return transform;
  }
  // Hangs the new node directly under the root, so mRoot must be set already. The code must name a
  // SpatialNode class, since the cast is not checked.
  SpatialNode* visual(ClassCode code, const char* name, Transform* transform) {
    auto* node = static_cast<SpatialNode*>(mUniverse.CreateVisual(code));
    node->SetName(name);
    node->SetTransform(transform);
    mUniverse.AddVisualAt(node, mSource);
    mRoot->AppendChild(node, nullptr);
    return node;
  }
  Material* material(const char* name, float r, float g, float b) {
    auto* look = static_cast<Material*>(mUniverse.CreateAttribute(kClassMaterial));
    look->SetName(name);
    (void)look->SetMainColor({r, g, b, 1.0f});
    mUniverse.AddAttributeAt(look, mSource);
    return look;
  }
  // T must be the class that the code creates, because the static_cast does not check it. The
  // action still has to join a group before a trigger can bind it.
  template <typename T>
  T* action(ClassCode code) {
    auto* made = static_cast<T*>(mUniverse.CreateAction(code));
    mUniverse.AddActionAt(made, mSource);
    return made;
  }

  std::vector<std::uint8_t> build() {
    mRoot = static_cast<SettingsGroup*>(mUniverse.CreateVisual(kClassSettingsGroup));
    // AddRoot answers the source number that every later registration passes, so the root has to
    // come first.
    mSource = mUniverse.registry()->AddRoot(mRoot);
    mRoot->SetTransform(place(nullptr, {}));
    auto* component = static_cast<GroupComponent*>(mUniverse.CreateResource(kClassGroupComponent));
    mUniverse.AddResourceAt(component, mSource);
    mRoot->attachComponent(component);

    auto* camera = static_cast<Camera*>(visual(kClassCamera, "Eye", place("EyePlace", {0.0f, 0.0f, 10.0f})));
    camera->SetOrthographic(false);
    camera->SetNearDistance(1.0f);
    camera->SetRenderMode(0);
    camera->SetBackgroundColor(0.2f, 0.2f, 0.2f);
    auto* light = static_cast<Light*>(visual(kClassPointLight, "Light", place("LightPlace", {0.0f, 0.0f, 8.0f})));
    light->SetIntensity(1.0f);
    light->SetOn(true);
    // One cube serves both boxes; they differ only in transform and material.
    auto* shape = mUniverse.CreateResource(kClassBoxShape);
    shape->SetName("Cube");
    mUniverse.AddResourceAt(shape, mSource);
    // Kept in a variable because three things share it: the box's placement, the animator's target
    // and the move action's target.
    Transform* boxPlace = place("BoxPlace", {3.0f, 0.0f, 0.0f});
    auto* box = static_cast<MeshNode*>(visual(kClassMeshNode, "Box", boxPlace));
    box->SetGeometry(static_cast<VertexGeometry*>(shape));
    Transform* buttonPlace = place("ButtonPlace", {});
    // The button sits at the origin, straight ahead of the camera's x and y, and is enlarged so
    // that the middle of the picture falls on it. The colour check reads that middle pixel.
    buttonPlace->SetScaleXyz(3.0f, 3.0f, 3.0f);
    auto* button = static_cast<MeshNode*>(visual(kClassMeshNode, "Button", buttonPlace));
    button->SetGeometry(static_cast<VertexGeometry*>(shape));
    button->SetMaterial(material("Plain", 1.0f, 0.0f, 0.0f), false);
    // Nothing shows this material at the start. It is in the world so that the swap action has
    // something to put on the button.
    Material* lit = material("Lit", 0.0f, 1.0f, 0.0f);

    // The animator the animate-property action plays, before the actions.
    auto* track = static_cast<Vector3Track*>(mUniverse.CreateResource(kClassVector3Track));
    (void)track->AppendKey(0.0f);
    (void)track->AppendKey(1.0f);
    // Called after both keys are in. The keys at 0 and 1 get no values here; where the box ends up
    // is set on the move action below.
    track->UpdateAll();
    mUniverse.AddResourceAt(track, mSource);
    auto* mover = static_cast<Vector3PropertyAnimator*>(mUniverse.CreateNode(kClassVector3PropertyAnimator));
    mover->SetClock(mUniverse.GetRootClock(), kPropertyClockValue);
    mover->SetTrackAndTarget(track, boxPlace, kPropertyTransformPosition, 0);
    mUniverse.AddNodeAt(mover, mSource, false);

    auto* group = static_cast<TriggerActionGroup*>(mUniverse.CreateTriggerActionGroup());
    mUniverse.AddTriggerActionGroupAt(group, mSource);
    auto* toggle = action<SetPropertyAction>(kClassSetPropertyAction);
    // The on value is false and the off value true, so the first click hides the box and the
    // second shows it again.
    toggle->setTarget(box, kPropertyVisible, 0);
    (void)toggle->SetBool(kPropertySetOnValue, 0, false);
    (void)toggle->SetBool(kPropertySetOffValue, 0, true);
    auto* move = action<AnimatePropertyAction>(kClassAnimatePropertyAction);
    // Same object and property as the animator's own target. The box starts at (3, 0, 0) and the
    // target value is (3, 2, 0), so only y should change, which the first test checks on both
    // axes.
    move->setTarget(boxPlace, kPropertyTransformPosition, 0);
    (void)move->setAnimator(mover);
    move->setDuration(1.0f);
    move->setEndMode(1);
    (void)move->SetVector3(kPropertyAnimateTargetValue, 0, {3.0f, 2.0f, 0.0f});
    auto* swap = action<SwapAppearanceAction>(kClassSwapAppearanceAction);
    swap->setTargets(button, lit);
    // The group has to hold the actions as well as the trigger before AddBinding is called,
    // because bindings are allowed only between members of a group.
    for (ActionBase* each : {static_cast<ActionBase*>(toggle), static_cast<ActionBase*>(move),
                             static_cast<ActionBase*>(swap)}) {
      group->AddAction(each);
    }

    auto* touch = static_cast<TouchTrigger*>(mUniverse.CreateTrigger(kClassTouchTrigger));
    // All four events are added before any binding, since AddBinding picks its event by index.
    for (const char* name : {"OnLeft", "OnMiddle", "OnRight", "OnOver"}) (void)touch->AddEvent(name);
    touch->setAttachMode(TouchTrigger::kAttachObject);
    touch->setWatchedObject(button);
    group->AddTrigger(touch);
    mUniverse.AddTriggerAt(touch, mSource);
    (void)touch->AddBinding(toggle, TouchTrigger::kEventLeft);
    // Trigger mode 0: leaving (false) reaches the swap too and restores.
    if (ActionBinding* over = touch->AddBinding(swap, TouchTrigger::kEventPointerOver)) {
      (void)over->SetInt(kPropertyBindingTriggerMode, 0, 0);
    }

    auto* keys = static_cast<KeyTrigger*>(mUniverse.CreateTrigger(kClassKeyTrigger));
    keys->setKeyGroup(1);
    // Adds KA to KZ in alphabetical order, so index 0 is KA. The move action is bound to index 0
    // below, and the test presses key 65, the code of the letter A.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const char name[] = {'K', letter, '\0'};
      (void)keys->AddEvent(name);
    }
    group->AddTrigger(keys);
    mUniverse.AddTriggerAt(keys, mSource);
    (void)keys->AddBinding(move, 0);
    // Packed last, so that the bindings and every registered object are in the stream.
    return packedStreamOf(mUniverse);
  }

 private:
  Universe mUniverse;
  SettingsGroup* mRoot = nullptr;
  int mSource = 0;
};

// Reads three numbers after the first " = ". For "result Box.Position = 3 2 0" it skips those
// three characters and scans "3 2 0". It answers false without a separator or with fewer than
// three numbers, and then out may be partly written.
bool parseVector(const std::string& line, Vector3* out) {
  const std::size_t at = line.find(" = ");
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at + 3, "%f %f %f", &out->x, &out->y, &out->z) == 3;
}

TEST(ActionsKvsHostTest, ClicksToggleVisibleAndAKeyMovesTheBox) {
  ButtonWorld world;
  const std::string stream = writeScratchFile("buttons.kvs", world.build());
  // Each down and up pair is one click, with frames after it so that the host can act on it. The
  // key press is followed by 10 frames, which should land inside the one-second move, then 20 more
  // to run past its end.
  const Lines lines = runKvsHostScript(
      KVS_HOST_PATH, stream,
      {"get Box.Visible", "move 80 60", "frames 1", "down 80 60", "up 80 60", "frames 2", "get Box.Visible", "down 80 60",
       "up 80 60", "frames 2", "get Box.Visible", "key 65", "frames 10", "get Box.Position", "frames 20",
       "get Box.Position"});
  // One line for each get command. The assertion stops the test on any other count, since the
  // checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "result Box.Visible = Yes");
  EXPECT_EQ(lines[1], "result Box.Visible = No");
  EXPECT_EQ(lines[2], "result Box.Visible = Yes");
  Vector3 half;
  Vector3 end;
  ASSERT_TRUE(parseVector(lines[3], &half)) << lines[3];
  ASSERT_TRUE(parseVector(lines[4], &end)) << lines[4];
  // The bounds are wide because the exact time reached after 10 frames is not fixed here. They
  // only show that the box is between y 0 and y 2, neither still at the start nor already at the
  // end.
  EXPECT_GT(half.y, 0.2f) << lines[3];
  EXPECT_LT(half.y, 1.8f) << lines[3];
  EXPECT_NEAR(end.y, 2.0f, 1e-3f) << lines[4];
  EXPECT_NEAR(end.x, 3.0f, 1e-3f) << lines[4];
}

// The colour at the middle of a snapshot, as 0..255 channels.
bool middleColour(const std::string& path, int* r, int* g, int* b) {
  // libpng's simplified reader needs the version set before the begin call. The begin call fills
  // in the size and the file's own format, so the wanted format is set after it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Asking for RGB gives three bytes a pixel whatever the file holds. PNG_IMAGE_SIZE depends on
  // this, so it must be set before the buffer is sized.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
  // Rows are packed without padding. For a 160 by 120 picture the middle is row 60, column 80, so
  // the offset is (60 * 160 + 80) * 3 = 29040.
  const std::size_t at = (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 3;
  *r = pixels[at];
  *g = pixels[at + 1];
  *b = pixels[at + 2];
  return true;
}

TEST(ActionsKvsHostTest, ThePointerOverTheButtonSwapsItsMaterial) {
  ButtonWorld world;
  const std::string stream = writeScratchFile("swap.kvs", world.build());
  // These calls are made for the paths they return; the snapshot commands then write the pictures
  // there.
  const std::string before = writeScratchFile("before.png", std::string());
  const std::string over = writeScratchFile("over.png", std::string());
  const std::string off = writeScratchFile("off.png", std::string());
  // The first move only brings the pointer into the view; leaving the
  // button shows on the second move off it.
  (void)runKvsHostScript(KVS_HOST_PATH, stream,
                         {"move 2 2", "frames 2", "snapshot " + before, "move 80 60", "frames 2",
                          "snapshot " + over, "move 2 2", "frames 2", "move 3 3", "frames 2",
                          "snapshot " + off});
  int r = 0;
  int g = 0;
  int b = 0;
  ASSERT_TRUE(middleColour(before, &r, &g, &b));
  // Lighting changes the exact channel values, so the checks compare red with green and ask for a
  // margin of 40 instead of fixed colours.
  EXPECT_GT(r, g + 40) << "plain: " << r << " " << g << " " << b;
  ASSERT_TRUE(middleColour(over, &r, &g, &b));
  EXPECT_GT(g, r + 40) << "lit: " << r << " " << g << " " << b;
  // Red must lead again here, which shows that leaving the button reached the swap action and put
  // the plain material back.
  ASSERT_TRUE(middleColour(off, &r, &g, &b));
  EXPECT_GT(r, g + 40) << "plain again: " << r << " " << g << " " << b;
}

}  // namespace
}  // namespace kestrane::test
