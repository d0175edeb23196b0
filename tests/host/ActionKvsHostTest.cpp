// Actions fired by the pointer end to end: kvs-host plays a builder-made
// world whose camera looks at a box with a pointer trigger on it, `down` at
// the middle of the view presses the box, and the stand-in browser shows
// what the bound action did.
#include "animation/LoadStreamAction.h"
#include "animation/NotifyTrigger.h"
#include "animation/PageLinkAction.h"
#include "animation/TouchTrigger.h"
#include "animation/TransformAnimator.h"
#include "animation/TransformTweenAction.h"
#include "animation/TypedTrack.h"
#include "core/BinaryStream.h"
#include "host/DownloadRequest.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "scene/TriggerActionGroup.h"
#include "tests/format/TestWorld.h"
#include "tests/support/KvsHostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A section whose camera, 9 units back, looks at a box "Box" that fills the
// middle of the view; `pointerAction` and `startedAction`, when given, are
// bound to the box's left press and to "world started".
class BoxWorld {
 public:
  // Order matters here: the section gives source, the transforms and the shape have to exist
  // before the nodes that take them, and the trigger-action group must be there before addAction
  // or a bind method is called.
  BoxWorld() {
    root = world.AddSection();
    source = root->tableIndex();
    ObjectBase* eyePlace = world.AddAttribute(kClassTransform, "EyePlace", source);
    static_cast<Transform*>(eyePlace)->SetPositionXyz(0.0f, 0.0f, 9.0f);
    auto* camera = static_cast<Camera*>(world.AddVisual(kClassCamera, "Eye", source, eyePlace));
    // Shaded, so that the whole face of the box is under the pointer.
    camera->SetRenderMode(0);
    // AddVisual files the camera but gives it no parent, so it is put under the root here.
    root->AppendChild(camera, nullptr);
    ObjectBase* shape = world.AddResource(kClassBoxShape, "BoxShape", source);
    boxPlace = static_cast<Transform*>(world.AddAttribute(kClassTransform, "Box", source));
    boxPlace->SetScale(Vector3{3.0f, 3.0f, 3.0f});
    box = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, "Box", source, boxPlace));
    box->SetGeometry(static_cast<VertexGeometry*>(shape));
    root->AppendChild(box, nullptr);
    group = static_cast<TriggerActionGroup*>(world.universe.CreateTriggerActionGroup());
    EXPECT_TRUE(world.universe.AddTriggerActionGroupAt(group, source));
  }

  // The action joins the group and the section, but no event fires it until a bind method ties it
  // to one.
  ObjectBase* addAction(ClassCode code) {
    ObjectBase* action = world.universe.CreateAction(code);
    group->AddAction(static_cast<ActionBase*>(action));
    EXPECT_TRUE(world.universe.AddActionAt(action, source));
    return action;
  }

  void bindToPress(ActionBase* action) {
    auto* trigger = static_cast<TouchTrigger*>(world.universe.CreateTrigger(kClassTouchTrigger));
    // The events go in before AddBinding, which refers to one of them by its constant.
    for (const char* name : {"Left", "Middle", "Right", "Over"}) trigger->AddEvent(name);
    trigger->setAttachMode(TouchTrigger::kAttachObject);
    // Watching the box ties the trigger to presses that land on it: the run that presses at 2 2
    // opens nothing.
    trigger->setWatchedObject(box);
    // A trigger that already has an owner group is not added to this one.
    if (trigger->ownerGroup() == nullptr) group->AddTrigger(trigger);
    EXPECT_TRUE(world.universe.AddTriggerAt(trigger, source));
    EXPECT_NE(trigger->AddBinding(action, TouchTrigger::kEventLeft), nullptr);
  }

  void bindToWorldStarted(ActionBase* action) {
    auto* trigger = static_cast<NotifyTrigger*>(world.universe.CreateTrigger(kClassNotifyTrigger));
    trigger->AddEvent("StreamLoaded");
    trigger->AddEvent("WorldStarted");
    if (trigger->ownerGroup() == nullptr) group->AddTrigger(trigger);
    EXPECT_TRUE(world.universe.AddTriggerAt(trigger, source));
    EXPECT_NE(trigger->AddBinding(action, NotifyTrigger::kWorldStarted), nullptr);
  }

  // A further box mesh and transform of that name at the position.
  MeshNode* addBox(const char* name, const Vector3& position) {
    auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, name, source));
    place->SetPosition(position);
    auto* mesh = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, name, source, place));
    // The mesh shares the first box's geometry, so no further shape resource is made. The trigger
    // made by bindToPress still watches the first box, not this one.
    mesh->SetGeometry(box->geometry());
    root->AppendChild(mesh, nullptr);
    return mesh;
  }

  // Packs the world as it is at this moment; an action or binding added afterwards is not in the
  // file.
  std::string write(const std::string& name) { return writeScratchFile(name, packedStreamOf(world.universe)); }

  TestWorld world;
  SettingsGroup* root = nullptr;
  int source = -1;
  Transform* boxPlace = nullptr;
  MeshNode* box = nullptr;
  TriggerActionGroup* group = nullptr;
};

// kvs-host's output lines after "loaded" for the script, under the page URL.
Lines runScript(const std::string& stream, const Lines& script, const std::string& options = "") {
  std::string text;
  for (const std::string& line : script) text += line + "\n";
  const std::string scriptPath = writeScratchFile("action-script.txt", text);
  // At 160x120 the middle of the view is 80 60, the point the scripts press.
  const CommandOutcome outcome = runCommand(std::string(KVS_HOST_PATH) +
                                            " --virtual-time --size 160x120 --frames 2 " + options +
                                            " --script " + scriptPath + " " + stream);
  // A bad exit is reported with the host's output, and the lines gathered are still returned.
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  Lines lines;
  bool loaded = false;
  std::size_t start = 0;
  const std::string& out = outcome.output;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    // The line is added before loaded is updated, so the line "loaded" itself is left out: for
    // "a", "loaded", "b" the answer is {b}. Without a "loaded" line it is empty.
    if (loaded) lines.push_back(line);
    loaded = loaded || line == "loaded";
    start = end + 1;
  }
  return lines;
}

// The link does nothing until the caller binds it, and setNewWindow is what makes the host print
// _blank after the address.
PageLinkAction* newWindowLink(BoxWorld& world) {
  auto* link = static_cast<PageLinkAction*>(world.addAction(kClassPageLinkAction));
  link->setText("https://other.example/x");
  link->setNewWindow(true);
  return link;
}

// A section of one box mesh of that name at the origin.
std::string writeSecondStream(const std::string& file, const char* name) {
  // This world ends with the function and the file is what remains. It has no camera, being loaded
  // into a world that has one.
  TestWorld world;
  SettingsGroup* root = world.AddSection();
  const int source = root->tableIndex();
  ObjectBase* shape = world.AddResource(kClassBoxShape, "SecondShape", source);
  auto* place = static_cast<Transform*>(world.AddAttribute(kClassTransform, name, source));
  auto* mesh = static_cast<MeshNode*>(world.AddVisual(kClassMeshNode, name, source, place));
  mesh->SetGeometry(static_cast<VertexGeometry*>(shape));
  root->AppendChild(mesh, nullptr);
  return writeScratchFile(file, packedStreamOf(world.universe));
}

// Mode 4 is set only by a stream: the action reads a body that has it, then
// holds the node.
void makeLoadForListener(LoadStreamAction* action, const char* url, ObjectBase* held) {
  // The body is one 0 byte, the address with its closing 0, the mode and a 1. For the 15
  // characters of replacement.kvs that is 1 + 15 + 1 + 1 + 1 = 19 bytes.
  std::vector<std::uint8_t> body{0};
  for (const char* c = url; *c != 0; ++c) body.push_back(static_cast<std::uint8_t>(*c));
  body.push_back(0);
  body.push_back(LoadStreamAction::kModeForListener);
  body.push_back(1);
  MemoryStreamReader reader(body.data(), body.size());
  reader.setVersion(3, 0, 50, 0);
  reader.setFormat(2);
  reader.setPass(kPassBodies | kPassLinks);
  ASSERT_EQ(action->ReadBody(reader), kOk);
  ASSERT_EQ(action->mode(), LoadStreamAction::kModeForListener);
  // The body carries no node, so the node is given by hand after the read.
  action->HoldLink(held);
}

TEST(PointerActionThroughKvsHostTest, ANewWindowOpensFromAPressOnTheBoxOnly) {
  BoxWorld pressed;
  pressed.bindToPress(newWindowLink(pressed));
  // One file serves three runs, and each run starts the host afresh, so a press in one cannot
  // affect another.
  const std::string pressStream = pressed.write("press-link.kvs");
  EXPECT_EQ(linesStartingWith(runScript(pressStream, {"frames 2"}, "--page-url https://site.example/"), "open:"),
            Lines{});
  EXPECT_EQ(linesStartingWith(runScript(pressStream, {"frames 2", "down 80 60", "up 80 60", "frames 2"},
                                        "--page-url https://site.example/"),
                              "open:"),
            (Lines{"open: https://other.example/x _blank"}));
  // A press beside the box is no gesture on it.
  EXPECT_EQ(linesStartingWith(runScript(pressStream, {"frames 2", "down 2 2", "up 2 2", "frames 2"},
                                        "--page-url https://site.example/"),
                              "open:"),
            Lines{});

  // The same kind of link is bound to the start of the world. Five frames pass and a press lands
  // beside the box, yet no window opens, because the start of the world does not count as a press.
  BoxWorld started;
  started.bindToWorldStarted(newWindowLink(started));
  EXPECT_EQ(linesStartingWith(runScript(started.write("started-link.kvs"), {"frames 5", "down 2 2", "up 2 2"},
                                        "--page-url https://site.example/"),
                              "open:"),
            Lines{});
}

TEST(PointerActionThroughKvsHostTest, APressMergesASecondStreamAndThePageHearsOfIt) {
  // The file has to be there before the host runs, since the press is what makes the host load it.
  writeSecondStream("second.kvs", "Second");
  BoxWorld world;
  auto* load = static_cast<LoadStreamAction*>(world.addAction(kClassLoadStreamAction));
  load->setUrl("second.kvs");
  load->setMode(kDownloadMerge);
  world.bindToPress(load);
  const std::string stream = world.write("press-merge.kvs");
  // The down, up and frames commands print nothing themselves. The first query fails because
  // Second is not in the world yet; the eval line comes from the callback once the merge is done,
  // and Box answering at the end shows that the old world stayed.
  EXPECT_EQ(runScript(stream, {"set ZDownload_SuccessCallback done()", "get Second.Visible", "down 80 60",
                               "up 80 60", "frames 10", "get Second.Visible", "get Box.Visible"}),
            (Lines{"set ZDownload_SuccessCallback -> done()", "error: GetWebParam Second.Visible failed",
                   "eval: done()", "result Second.Visible = Yes", "result Box.Visible = Yes"}));
}

TEST(PointerActionThroughKvsHostTest, AModeFourLoadReplacesTheHeldNodeInItsPlace) {
  writeSecondStream("replacement.kvs", "New");
  BoxWorld world;
  // The replacement is written at the origin, so finding New at 4 2 -1 afterwards shows that it
  // took over Old's place.
  MeshNode* old = world.addBox("Old", Vector3{4.0f, 2.0f, -1.0f});
  auto* load = static_cast<LoadStreamAction*>(world.addAction(kClassLoadStreamAction));
  makeLoadForListener(load, "replacement.kvs", old);
  world.bindToPress(load);
  const std::string stream = world.write("press-replace.kvs");
  EXPECT_EQ(runScript(stream, {"get Old.Visible", "down 80 60", "up 80 60", "frames 10", "get New.Position",
                               "get Old.Visible", "get Box.Visible"}),
            (Lines{"result Old.Visible = Yes", "result New.Position = 4.00 2.00 -1.00",
                   "error: GetWebParam Old.Visible failed", "result Box.Visible = Yes"}));
}

TEST(PointerActionThroughKvsHostTest, APressTweensATransformToItsTarget) {
  BoxWorld world;
  MeshNode* mover = world.addBox("Mover", Vector3{5.0f, -3.0f, 0.0f});
  auto* track = static_cast<Vector3Track*>(world.world.AddResource(kClassVector3Track, "MoverTrack", world.source));
  ASSERT_NE(track, nullptr);
  // Both keys keep zero values. The positions expected below come from Mover's start and the
  // tween's target, not from this track.
  static_cast<Vector3Key*>(track->AppendKey(0.0f))->value = {};
  static_cast<Vector3Key*>(track->AppendKey(1.0f))->value = {};
  // The animator is filed inactive, so Mover stands still until the press starts the tween.
  auto* animator =
      static_cast<PositionAnimator*>(world.world.AddNode(kClassPositionAnimator, "MoverAnimator", world.source, false));
  ASSERT_NE(animator, nullptr);
  // A stream's animator always names the transform node it drives.
  animator->SetTrackAndTarget(track, world.world.universe.FindOrCreateTransformNode(mover->transform(), 2000, true));
  auto* tween = static_cast<TransformTweenAction*>(world.addAction(kClassTransformTweenAction));
  tween->setTransform(mover->transform());
  tween->setAnimator(animator);
  ASSERT_EQ(tween->animator(), animator);
  tween->setPart(TransformTweenAction::kPartPosition);
  tween->setTargetPosition({5.0f, 3.0f, 2.0f});
  // The checks rest on this duration: 2 frames after the press must come to less than half a
  // second and 42 frames to at least that, which holds for a frame step of about 12 to 250 ms.
  tween->setDuration(0.5f);
  world.bindToPress(tween);
  const std::string stream = world.write("press-tween.kvs");
  const Lines lines = runScript(stream, {"get Mover.Position", "down 80 60", "up 80 60", "frames 2",
                                         "get Mover.Position", "frames 40", "get Mover.Position"});
  // Three queries give three lines; the indexes below need them, hence ASSERT and not EXPECT.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "result Mover.Position = 5.00 -3.00 0.00");
  // On the way after two frames, at the target once its half second is over.
  EXPECT_NE(lines[1], lines[0]);
  // Together the two inequalities say that Mover has left its start and has not yet arrived.
  EXPECT_NE(lines[1], "result Mover.Position = 5.00 3.00 2.00");
  EXPECT_EQ(lines[2], "result Mover.Position = 5.00 3.00 2.00");
}

}  // namespace
}  // namespace kestrane::test
