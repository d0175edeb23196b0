/*
 * Drives a universe through its whole life: members made by Initialize, objects registered and
 * routed, sections unloaded, members stopped and deleted by Teardown. Outside members come from a
 * factory that has to be set before Initialize, and they write their calls to a shared log. Each
 * entry ends with a bracketed list of the universe's own members existing at that moment, so
 * comparing logs checks call order and lifetimes together. Unloading a section deletes the objects
 * it lists, so tests take stack objects out first. The last tests resolve stream references with a
 * kind check and a rule for older streams.
 */
#include "world/Universe.h"

#include "tests/support/StreamBuilder.h"
#include "tests/world/WorldTestObjects.h"
#include "scene/SettingsGroup.h"
#include "world/RootClockNode.h"
#include "core/BinaryStream.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A universe whose outside members log into `log`.
class UniverseTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory goes in first because Initialize is what asks it for members. The log is cleared
    // afterwards so that a test sees just the calls it causes.
    universe.setMemberFactory(&factory);
    ASSERT_EQ(universe.Initialize(), kOk);
    log.clear();
  }

  // A new section at the next source index, owned by the universe.
  WorldSection* AddSection(int* destroyed = nullptr) {
    // A counter, if given, goes up when the section is destroyed, so the expected totals below
    // include sections as well as objects.
    auto* section = new WorldSection(destroyed);
    universe.registry()->AddRoot(section);
    return section;
  }

  // The log entries that start with the prefix.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> calls;
    for (const std::string& entry : log) {
      // Searching backwards from position 0 can match at the start of the entry alone, which makes
      // this a prefix test.
      if (entry.rfind(prefix, 0) == 0) calls.push_back(entry);
    }
    return calls;
  }

  // The order of these three matters. Members are destroyed in reverse, so the universe goes first
  // and its teardown can still log through the factory into a live log.
  std::vector<std::string> log;
  LoggingMemberFactory factory{&log};
  Universe universe{false, false};
};

TEST(UniverseLifeTest, MembersAreCreatedAndTornDownInTheirOrders) {
  std::vector<std::string> log;
  LoggingMemberFactory factory(&log);
  // Allocated on the heap so that the test can delete it after Teardown and watch the log during
  // the destructor.
  auto* universe = new Universe(false, false);
  universe->setMemberFactory(&factory);
  ASSERT_EQ(universe->Initialize(), kOk);
  // The brackets pin down when the universe's own members appear between these calls. The cursor
  // is made with just the deleter and clock present, the render manager before the media lists,
  // and the trigger manager after them. Moving a step changes the brackets even if the order of
  // calls stays the same.
  const std::vector<std::string> created = {
      "cursor.create [deleter clock]",
      "render.create [deleter clock keys registry geometry animation]",
      "trigger.create [deleter clock keys registry geometry animation media]",
      "page.create [deleter clock keys registry geometry animation media]",
      "page.ReserveResultBuffer 1024 [deleter clock keys registry geometry animation media]",
      "input.create [deleter clock keys registry geometry animation media]",
      "engine.create [deleter clock keys registry geometry animation media]",
      "table.create [deleter clock keys registry geometry animation media]",
  };
  EXPECT_EQ(log, created);
  // The registry and the universe must share one clock, since root clock records are read into the
  // registry's clock.
  EXPECT_EQ(universe->registry()->rootClock(), universe->GetRootClock());
  EXPECT_TRUE(universe->GetRootClock()->isChanged());

  log.clear();
  universe->Teardown();
  const std::string all = " [deleter clock keys registry geometry animation media]";
  // Teardown first suspends the engine and stops input, triggers and rendering while every member
  // still exists. Deletion starts after that, with the object table cleared and deleted before the
  // engine. The modifier keys disappear between the cursor's deletion and the page layer's
  // shutdown, which is why the brackets shorten there.
  const std::vector<std::string> tornDown = {
      "engine.SuspendTimer" + all,
      "engine.SuspendViews" + all,
      "engine.ReleasePendingObjects" + all,
      "input.Stop" + all,
      "trigger.Stop" + all,
      "render.Stop" + all,
      "table.clearUniverse" + all,
      "table.delete" + all,
      "engine.Shutdown" + all,
      "engine.delete" + all,
      "input.delete" + all,
      "cursor.releaseCursor" + all,
      "cursor.delete" + all,
      "page.Shutdown [deleter clock registry geometry animation media]",
      "page.delete [deleter clock registry geometry animation media]",
      "trigger.delete [deleter clock registry geometry animation media]",
      "render.delete [deleter clock registry geometry animation media]",
  };
  EXPECT_EQ(log, tornDown);
  // None of the universe's own members may survive Teardown.
  EXPECT_EQ(ownMembers(*universe), "");
  // Destroying a torn-down universe does not tear it down again.
  log.clear();
  delete universe;
  EXPECT_TRUE(log.empty());
}

// Makes none of the members that other parts of the player give.
class NoOutsideMembers : public UniverseMemberFactory {
 public:
  // Null is a permitted answer from the factory. Initialize still succeeds, so the universe has to
  // check for each of these members before it forwards a call.
  std::unique_ptr<CursorObjectInterface> createCursorObject(Universe&) override { return nullptr; }
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe&, OverlayHandler*) override {
    return nullptr;
  }
  std::unique_ptr<TriggerManagerInterface> createTriggerManager(Universe&) override { return nullptr; }
  std::unique_ptr<PageScriptingLayerInterface> createPageScriptingLayer(Universe&) override {
    return nullptr;
  }
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe&,
                                                                  ExternalInputHandler*) override {
    return nullptr;
  }
};

TEST(UniverseLifeTest, WithoutOutsideMembersTheUniverseStandsAlone) {
  NoOutsideMembers factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  // The universe's own members do not depend on the outside ones and are all present.
  EXPECT_EQ(ownMembers(universe), "deleter clock keys registry geometry animation media");
  EXPECT_FALSE(universe.IsInteractive());
  EXPECT_EQ(universe.GetActiveCamera(), nullptr);
  EXPECT_EQ(universe.GetActiveCameraValue(), 0.0f);
  // Starting at -1 shows that the call really writes 0 to both outputs when there is no render
  // manager.
  int width = -1;
  int height = -1;
  universe.GetViewportSize(&width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // There is no page scripting layer to run the script, so the call reports failure.
  EXPECT_EQ(universe.EvaluateScript("x", false), kFailed);
  // A second Initialize on a live universe is refused.
  EXPECT_EQ(universe.Initialize(), kFailed);
  // The destructor tears it down.
}

TEST(UniverseLifeTest, SharedListClearsTheNoRealTimeFlag) {
  // The first argument asks for a shared list, the second for no real time. When both are set the
  // shared list wins and the other flag reads false.
  EXPECT_FALSE(Universe(true, true).isNoRealTime());
  EXPECT_TRUE(Universe(false, true).isNoRealTime());
  EXPECT_TRUE(Universe(true, false).isSharedList());
}

TEST_F(UniverseTest, CreationSetsTheOwnerAndPassesUnknownCodesOn) {
  ObjectBase* clock = universe.CreateNode(kClassRootClockNode);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->owner(), &universe);
  // Creation sets the owner but files the object nowhere. Until it is registered, the caller has
  // to delete it through DeleteObject.
  EXPECT_EQ(clock->tableIndex(), kNoSourceIndex);
  universe.DeleteObject(clock);
  EXPECT_EQ(universe.CreateNode(999), nullptr);
  // The class code exists, but as a node; asking the visual creator for it gives null.
  EXPECT_EQ(universe.CreateVisual(kClassRootClockNode), nullptr);
  ObjectBase* group = universe.CreateTriggerActionGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->owner(), &universe);
  EXPECT_EQ(group->TypeCode(), 11);
  universe.DeleteObject(group);

  ObjectBase* made = nullptr;
  // Stream types are a separate numbering from class codes: 10000 in a stream makes a root clock
  // node.
  ASSERT_EQ(universe.CreateNodeByStreamType(10000, &made), kOk);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->owner(), &universe);
  EXPECT_EQ(made->TypeCode(), kClassRootClockNode);
  universe.DeleteObject(made);
  made = nullptr;
  // An unknown stream type is reported as kNotHandled, which a caller can tell apart from a
  // failure.
  EXPECT_EQ(universe.CreateNodeByStreamType(10210, &made), kNotHandled);
  EXPECT_EQ(made, nullptr);
  // The root clock record's type answers kOk and makes nothing; the output
  // does not keep what the caller left in it.
  made = reinterpret_cast<ObjectBase*>(0x10);
  EXPECT_EQ(universe.CreateVisualByStreamType(100, &made), kOk);
  // The output held a nonsense address before the call. It is compared and not dereferenced, so
  // null here shows that the call cleared it.
  EXPECT_EQ(made, nullptr);
  // Deleting null is allowed and does nothing.
  universe.DeleteObject(nullptr);
}

TEST_F(UniverseTest, RegistrationRoutesByKind) {
  WorldSection* section = AddSection();
  WorldObject material(kClassMaterial);
  // The braces list further kinds the object answers to besides its own code. Routing goes by
  // kind: this object has code 25 but joins the geometry list because it also counts as a
  // kClassVertexGeometry.
  WorldObject geometry(25, {24, kClassVertexGeometry, 125});
  WorldObject track(134, {133, kClassTrackBase, 125});
  WorldObject image(kClassImageTexture, {126, 125});
  WorldObject text(kClassTextTexture, {126, 125});
  WorldObject movie(kClassMovieTexture, {126, 125});
  WorldObject data(kClassEmbeddedData, {125});
  EXPECT_TRUE(universe.AddAttribute(&material));
  for (ObjectBase* resource :
       {static_cast<ObjectBase*>(&geometry), static_cast<ObjectBase*>(&track),
        static_cast<ObjectBase*>(&image), static_cast<ObjectBase*>(&text),
        static_cast<ObjectBase*>(&movie), static_cast<ObjectBase*>(&data)}) {
    EXPECT_TRUE(universe.AddResourceAt(resource, 0));
    EXPECT_EQ(resource->tableIndex(), 0);
  }
  EXPECT_EQ(section->find(kCategoryAttributes, &material), 0);
  // All six resources are filed in the section, whatever further list or manager they also reach.
  EXPECT_EQ(section->sectionList(kCategoryResources)->count(), 6);
  // Of the six, geometry, track, movie and embedded data each enter one specialised list.
  EXPECT_EQ(universe.geometryRegistry()->geometries().count(), 1);
  EXPECT_EQ(universe.animationLists()->tracks().count(), 1);
  EXPECT_EQ(universe.mediaLists()->movieTextures().count(), 1);
  EXPECT_EQ(universe.mediaLists()->dataObjects().count(), 1);
  const std::string all = " [deleter clock keys registry geometry animation media]";
  // The render manager hears of the material and of the image and text textures. The other four
  // resources make no render call.
  EXPECT_EQ(Calls("render."),
            (std::vector<std::string>{"render.AddMaterial" + all, "render.AddImageTexture" + all,
                                      "render.AddTextTexture" + all}));
  // There is no section at source 3, so the add is refused.
  EXPECT_FALSE(universe.AddResourceAt(&data, 3));

  // Take them out again before the objects go.
  universe.registry()->RemoveAttribute(&material);
  for (ObjectBase* resource :
       {static_cast<ObjectBase*>(&geometry), static_cast<ObjectBase*>(&track),
        static_cast<ObjectBase*>(&image), static_cast<ObjectBase*>(&text),
        static_cast<ObjectBase*>(&movie), static_cast<ObjectBase*>(&data)}) {
    universe.registry()->RemoveResource(resource);
  }
}

TEST_F(UniverseTest, NodesJoinTheEngineClockAndTheAnimatorList) {
  AddSection();
  // The kClassAnimator kind is what puts this node on the animator list; the plain node below
  // stays off it.
  auto* animator = new WorldNode(84, {kClassAnimator, 61});
  auto* node = new WorldNode(116);
  EXPECT_TRUE(universe.AddNode(animator, true));
  EXPECT_TRUE(universe.AddNodeAt(node, 0, false));
  WorldObject notANode;
  // An object that is not a node is refused, so it causes no engine call and the log below has two
  // entries, not three.
  EXPECT_FALSE(universe.AddNode(&notANode, true));
  EXPECT_EQ(universe.animationLists()->animators().count(), 1);
  EXPECT_EQ(universe.FindNodeOfClass(116), node);
  EXPECT_EQ(universe.FindNodeOfClass(84), animator);
  EXPECT_EQ(universe.FindNodeOfClass(59), nullptr);
  const std::string all = " [deleter clock keys registry geometry animation media]";
  // The last argument of the add calls decides whether the engine takes the node as active.
  EXPECT_EQ(Calls("engine."),
            (std::vector<std::string>{"engine.AddObject active" + all, "engine.AddObject" + all}));
  // RemoveNode unregisters the node without freeing it, which leaves the deletion to the test.
  universe.RemoveNode(animator);
  EXPECT_EQ(animator->tableIndex(), kNoSourceIndex);
  EXPECT_EQ(universe.animationLists()->animators().count(), 0);
  universe.DeleteObject(animator);
  // The node left registered goes with its section at teardown.
}

TEST_F(UniverseTest, ActivationGoesThroughTheEngineClock) {
  WorldNode node;
  // The owner is the node's path to the engine: setting the active property below ends up as
  // ActivateObject in the log.
  node.SetOwner(&universe);
  EXPECT_EQ(node.SetBool(kPropertyActive, 0, true), kOk);
  EXPECT_TRUE(node.isActive());
  universe.ActivateNode(&node);  // already active: nothing
  universe.NotifyAnimating(&node, true);
  universe.DeactivateNode(&node);
  EXPECT_FALSE(node.isActive());
  universe.NotifyAnimating(&node, false);  // inactive: not counted
  const std::string all = " [deleter clock keys registry geometry animation media]";
  // Five calls leave three entries. Activating an active node and reporting an animation for an
  // inactive one both have to stay silent, or the engine's count of running animations would
  // drift.
  EXPECT_EQ(Calls("engine."), (std::vector<std::string>{"engine.ActivateObject" + all,
                                                        "engine.changeRunningAnimations 1" + all,
                                                        "engine.DeactivateObject" + all}));
}

TEST(UniverseLifeTest, WithoutAnEngineClockActivationSetsTheFlag) {
  Universe universe(false, false);
  // No factory was set, so there is no engine clock to pass the activation to. The universe has to
  // change the node's flag itself.
  ASSERT_EQ(universe.Initialize(), kOk);
  WorldNode node;
  universe.ActivateNode(&node);
  EXPECT_TRUE(node.isActive());
  universe.DeactivateNode(&node);
  EXPECT_FALSE(node.isActive());
}

TEST_F(UniverseTest, PendingQueuesHoldLinksThatFollowTheirObjects) {
  auto* doomed = new WorldObject();
  auto* joining = new WorldObject();
  universe.QueueDeletion(doomed);
  // A null object must not leave an empty entry; the count below stays at 1.
  universe.QueueDeletion(nullptr);
  universe.QueuePendingObject(joining);
  ASSERT_EQ(universe.pendingDeletions().count(), 1);
  ASSERT_EQ(universe.pendingObjects().count(), 1);
  // The queues store links rather than bare pointers, so an object that dies while queued cannot
  // leave a dangling address.
  EXPECT_EQ(universe.pendingDeletions().getAs<ObjectLink>(0)->target(), doomed);
  EXPECT_EQ(universe.pendingObjects().getAs<ObjectLink>(0)->target(), joining);
  // An object deleted meanwhile leaves an unbound link behind.
  delete doomed;
  EXPECT_FALSE(universe.pendingDeletions().getAs<ObjectLink>(0)->isBound());
  // Clearing releases the links and leaves the objects alone.
  universe.ClearPendingObjects();
  EXPECT_EQ(universe.pendingObjects().count(), 0);
  // Clearing has to release the link itself, not just drop it from the list, or the object would
  // keep a referrer.
  EXPECT_EQ(joining->referrerCount(), 0);
  universe.ClearPendingDeletions();
  EXPECT_EQ(universe.pendingDeletions().count(), 0);
  // The queue does not own its objects, so this one is still the test's to delete.
  delete joining;
}

TEST(UniverseLifeTest, ANonInteractiveUniverseQueuesNothing) {
  NoOutsideMembers factory;
  Universe universe(false, false);
  universe.setMemberFactory(&factory);
  ASSERT_EQ(universe.Initialize(), kOk);
  WorldObject object;
  // With the outside members absent the universe is not interactive, and both queue calls return
  // without adding a link.
  universe.QueueDeletion(&object);
  universe.QueuePendingObject(&object);
  EXPECT_EQ(universe.pendingDeletions().count(), 0);
  EXPECT_EQ(universe.pendingObjects().count(), 0);
}

TEST(UniverseLifeTest, TeardownUnloadsEverySectionAndFreesItsObjects) {
  std::vector<std::string> log;
  LoggingMemberFactory factory(&log);
  // Declared outside the block so that the counter outlives the universe and can be read after its
  // destructor.
  int destroyed = 0;
  {
    Universe universe(false, false);
    universe.setMemberFactory(&factory);
    ASSERT_EQ(universe.Initialize(), kOk);
    for (int source = 0; source < 2; ++source) {
      universe.registry()->AddRoot(new WorldSection(&destroyed));
      auto* node = new WorldNode(116, {}, &destroyed);
      // A behaviour that reads a visual item: it is detached before the
      // item goes.
      auto* item = new WorldObject(8, {7, 6}, &destroyed);
      // Makes the node a dependant of the visual item, so unloading meets a live link between two
      // objects it is about to delete.
      item->AddInputDependant(node);
      ASSERT_TRUE(universe.AddNodeAt(node, source, true));
      ASSERT_TRUE(universe.AddVisualAt(item, source));
      ASSERT_TRUE(
          universe.AddAttributeAt(new WorldObject(kClassMaterial, {48}, &destroyed), source));
      ASSERT_TRUE(universe.AddResourceAt(new WorldObject(25, {24, 22, 125}, &destroyed), source));
      ASSERT_TRUE(universe.AddActionAt(new WorldObject(180, {173}, &destroyed), source));
      ASSERT_TRUE(universe.AddTriggerAt(new WorldObject(201, {199}, &destroyed), source));
      ASSERT_TRUE(universe.AddTriggerActionGroupAt(new WorldObject(11, {}, &destroyed), source));
    }
    log.clear();
    universe.Teardown();
    // Each source holds a section and seven objects: node, visual item, material, geometry,
    // action, trigger and trigger action group. Two sources of eight make 16.
    EXPECT_EQ(destroyed, 16);
    // The page parameters go once per section, before the members stop.
    int cleared = 0;
    // The comparison yields 0 or 1, so the sum counts the entries that start with the prefix.
    for (const std::string& entry : log) cleared += entry.rfind("page.ClearParameters", 0) == 0;
    EXPECT_EQ(cleared, 2);
  }
  // The destructor ran after an explicit Teardown; an unchanged count shows that nothing was freed
  // twice.
  EXPECT_EQ(destroyed, 16);
}

TEST_F(UniverseTest, UnloadSourceUnregistersInTheCategoryOrder) {
  int destroyed = 0;
  AddSection(&destroyed);
  universe.AddTriggerActionGroupAt(new WorldObject(11, {}, &destroyed), 0);
  universe.AddTriggerAt(new WorldObject(201, {199}, &destroyed), 0);
  universe.AddNodeAt(new WorldNode(116, {}, &destroyed), 0, false);
  universe.AddVisualAt(new WorldObject(8, {7, 6}, &destroyed), 0);
  universe.AddAttributeAt(new WorldObject(kClassMaterial, {48}, &destroyed), 0);
  universe.AddResourceAt(new WorldObject(kClassImageTexture, {126, 125}, &destroyed), 0);
  // Registration has filled the log by now, and the comparison below is about unloading alone.
  log.clear();
  universe.UnloadSource(0);
  // Six objects and the section itself.
  EXPECT_EQ(destroyed, 7);
  EXPECT_EQ(universe.registry()->rootCount(), 0);
  // The unloaded section was the current one and no other is left to take its place.
  EXPECT_EQ(universe.registry()->currentIndex(), kNoSourceIndex);
  std::vector<std::string> calls;
  for (const std::string& entry : log) calls.push_back(entry.substr(0, entry.find(" [")));
  // Groups go first, then triggers, nodes, visual items, attributes and resources. The trigger
  // manager drops the node before the engine does. The material and the texture leave through the
  // render manager and cause no trigger call here.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "page.ClearParameters",
                       "trigger.unregister 11",
                       "trigger.unregister 201",
                       "trigger.unregister 116",
                       "engine.RemoveObject",
                       "trigger.unregister 8",
                       "render.RemoveMaterial",
                       "render.RemoveImageTexture",
                   }));
  universe.UnloadSource(0);  // no such section: nothing
}

// A stream can file a hundred thousand objects into one section; unloading it
// must still take every one of them, each once.
TEST_F(UniverseTest, UnloadSourceOfALargeSectionLeavesNothingAlive) {
  // Four lists of 25,000 make the hundred thousand objects.
  constexpr int kPerList = 25000;
  // The universe and its members may hold live objects of their own, so the checks compare against
  // this starting count and not against zero.
  const long before = ObjectBase::liveObjectCount();
  int destroyed = 0;
  // A real SettingsGroup takes the place of the logging section here, so its own lists are what
  // get unloaded.
  auto* group = new SettingsGroup;
  ASSERT_EQ(universe.registry()->AddRoot(group), 0);
  for (int i = 0; i < kPerList; ++i) {
    universe.AddActionAt(new WorldObject(900, {}, &destroyed), 0);
    universe.AddNodeAt(new WorldNode(116, {}, &destroyed), 0, false);
    universe.AddAttributeAt(new WorldObject(900, {}, &destroyed), 0);
    universe.AddResourceAt(new WorldObject(900, {}, &destroyed), 0);
  }
  // The extra one is the group itself.
  EXPECT_EQ(ObjectBase::liveObjectCount(), before + 4 * kPerList + 1);
  log.clear();
  universe.UnloadSource(0);
  // The group has no counter, so this total covers the filed objects alone. The live count on the
  // next line shows that the group is gone too.
  EXPECT_EQ(destroyed, 4 * kPerList);
  EXPECT_EQ(ObjectBase::liveObjectCount(), before);
  EXPECT_EQ(universe.registry()->rootCount(), 0);
}

TEST_F(UniverseTest, GlobalObjectsAndAnchoredObjects) {
  WorldSection* section = AddSection();
  WorldObject global(59);
  EXPECT_EQ(universe.RegisterGlobalObject(&global), 0);
  // A global object is stored free-standing: it gets the marker index and is found by its type
  // code, with no section involved.
  EXPECT_EQ(global.tableIndex(), kFreeStandingIndex);
  EXPECT_EQ(universe.FindGlobalObject(59), &global);
  universe.UnregisterGlobalObject(&global);
  EXPECT_EQ(global.tableIndex(), kNoSourceIndex);
  EXPECT_EQ(universe.FindGlobalObject(59), nullptr);

  WorldObject item(8, {7, 6});
  item.spatial = true;
  universe.AddAnchoredObject(&item);  // not registered: nothing
  EXPECT_EQ(section->anchoredObjects()->count(), 0);
  // Filed while the anchored flag is still off, so that the later AddAnchoredObject call is what
  // puts it on the list.
  universe.registry()->AddVisualItem(&item, 0);
  item.anchored = true;
  universe.AddAnchoredObject(&item);
  // The universe answers with the list of the current section, which is the one added above.
  EXPECT_EQ(universe.GetAnchoredObjects()->count(), 1);
  universe.RemoveAnchoredObject(&item);
  EXPECT_EQ(universe.GetAnchoredObjects()->count(), 0);
  // Taken out by hand because the item is on the stack and the section would delete it.
  universe.registry()->RemoveVisualItem(&item);
}

TEST_F(UniverseTest, ClockStartsAndStopsOnlyOnAChange) {
  RootClockNode* clock = universe.GetRootClock();
  // The pending step serves as a probe. A real start or stop sets it to 0, while a call that
  // changes nothing leaves 0.5 in place. The clock is stopped at first, so this StopClock must not
  // touch it.
  clock->setPendingStep(0.5f);
  universe.StopClock();
  EXPECT_EQ(clock->pendingStep(), 0.5f);
  universe.StartClock();
  EXPECT_TRUE(clock->isRunning());
  EXPECT_EQ(clock->pendingStep(), 0.0f);
  clock->setPendingStep(0.5f);
  // The clock already runs, so a second start must keep the step that has built up.
  universe.StartClock();
  EXPECT_EQ(clock->pendingStep(), 0.5f);
  universe.StopClock();
  EXPECT_FALSE(clock->isRunning());
  EXPECT_EQ(clock->pendingStep(), 0.0f);
}

TEST_F(UniverseTest, SectionValueAndForwarders) {
  // Without a current section the value falls back to 0 instead of reading through null.
  EXPECT_EQ(universe.GetCurrentSectionValue(), 0.0f);
  WorldSection* section = AddSection();
  section->value = 0.25f;
  EXPECT_EQ(universe.GetCurrentSectionValue(), 0.25f);

  WorldObject camera(47);
  camera.value = 3.5f;
  universe.SetActiveCamera(&camera);
  EXPECT_EQ(universe.GetActiveCamera(), &camera);
  // The value is read from the active camera object, not from the universe.
  EXPECT_EQ(universe.GetActiveCameraValue(), 3.5f);
  int width = 0;
  int height = 0;
  universe.GetViewportSize(&width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  // A negative texture id is dropped; the log below shows 12 alone.
  universe.QueueTextureDeletion(-1);
  universe.QueueTextureDeletion(12);
  universe.QueueSoftwareDisplayListDeletion(3);
  universe.GetRootClock()->SetTime(10.0f);
  // The delay is relative to the root clock: time 10.0 plus 2.5 is passed to the trigger manager
  // as 12.5.
  universe.ScheduleBinding(nullptr, ValueVariant::fromInt(4), 2.5f);
  std::vector<std::string> calls;
  for (const std::string& entry : log) calls.push_back(entry.substr(0, entry.find(" [")));
  // Setting the camera tells the render manager first and then the input dispatcher.
  EXPECT_EQ(calls, (std::vector<std::string>{"render.setActiveViewCamera", "input.setCameraChanged",
                                             "render.queueTextureDeletion 12",
                                             "render.queueDisplayListDeletion 3 software",
                                             "trigger.addTimedLink 12.500000 4"}));
  EXPECT_TRUE(universe.IsInteractive());
  EXPECT_FALSE(universe.HasExternalInputHandler());
  EXPECT_TRUE(universe.IsHostFeatureOn());
  EXPECT_FALSE(universe.IsAuthoring());
  // With no host service to answer, the call returns 0.
  EXPECT_EQ(universe.CallHostService(1, 2, 3, 4, 5), 0);
}

TEST(UniverseModifierKeysTest, UpdateReadsTheKeysOfTheLatestEvent) {
  ModifierKeys keys;
  EXPECT_EQ(keys.word(), 0u);
  // The additional bit 0x100 is no modifier that Update keeps; it is masked out of the word below.
  keys.noteKeysDown(ModifierKeys::kCtrl | ModifierKeys::kAlt | 0x100);
  EXPECT_EQ(keys.word(), 0u);  // read only when a trigger asks
  EXPECT_EQ(keys.Update(), ModifierKeys::kCtrl | ModifierKeys::kAlt);
  keys.noteKeysDown(ModifierKeys::kShift);
  // A new event does not show in the word until the next Update, so readers see a stable value in
  // between.
  EXPECT_EQ(keys.word(), ModifierKeys::kCtrl | ModifierKeys::kAlt);
  // The latest event replaces the earlier one: Ctrl and Alt are gone and do not add up with Shift.
  EXPECT_EQ(keys.Update(), ModifierKeys::kShift);
}

TEST(UniverseModifierKeysTest, ObjectDeleterAnswersZeroForNull) {
  ObjectDeleter deleter;
  // The result tells whether an object was destroyed: 0 for null, 1 for a real one.
  EXPECT_EQ(deleter.DestroyObject(nullptr), 0);
  EXPECT_EQ(deleter.DestroyObject(new WorldObject()), 1);
}

// --- references --------------------------------------------------------------------------

ResultCode ReadRef(Universe& universe, std::uint32_t ref, int expected, ObjectBase** out,
                   std::int16_t build = 0, std::int16_t major = 4, std::int16_t minor = 5) {
  Bytes bytes;
  AppendU32(&bytes, ref);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  // The version defaults to 4.5.0. This helper takes the build before major and minor, while
  // setVersion wants major, minor, build, so arguments are easy to swap.
  reader.setVersion(major, minor, build, 0);
  return universe.ReadObjectRef(reader, expected, out);
}

TEST_F(UniverseTest, ObjectRefsResolveWithAKindCheck) {
  WorldObject material(kClassMaterial, {48});
  // The two lists run in parallel: the reference at a position resolves to the object at the same
  // position.
  factory.refs = {0x00010002u};
  factory.objects = {&material};
  // The output starts out non-null, so that a failed read has to clear it to pass the checks
  // below.
  ObjectBase* out = &material;
  EXPECT_EQ(ReadRef(universe, 0x00010002u, kClassObjectBase, &out), kOk);
  EXPECT_EQ(out, &material);
  // Code 48 is a further kind of the material, and a match on any such kind is enough.
  EXPECT_EQ(ReadRef(universe, 0x00010002u, 48, &out), kOk);
  // The reference itself is known, but the object is not of the expected kind. The read fails and
  // must not hand out the object.
  EXPECT_EQ(ReadRef(universe, 0x00010002u, kClassTransform, &out), kReadFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ReadRef(universe, 0x00010003u, kClassObjectBase, &out), kReadFailed);
  // All bits set is what WriteObjectRef stores for null. Reading it back is a failure, not a
  // successful null.
  EXPECT_EQ(ReadRef(universe, 0xFFFFFFFFu, kClassObjectBase, &out), kReadFailed);
  // A stream that ends before the reference.
  MemoryStreamReader empty(nullptr, 0);
  out = &material;
  EXPECT_EQ(universe.ReadObjectRef(empty, kClassObjectBase, &out), kReadFailed);
  EXPECT_EQ(out, nullptr);

  BinaryStreamWriter writer;
  // The writer stores the id the object already carries, so it has to be set before the reference
  // is written.
  material.setStreamObjectId(0x00010002);
  ASSERT_EQ(universe.WriteObjectRef(writer, &material), kOk);
  ASSERT_EQ(universe.WriteObjectRef(writer, nullptr), kOk);
  Bytes expected;
  AppendU32(&expected, 0x00010002u);
  AppendU32(&expected, 0xFFFFFFFFu);
  EXPECT_EQ(writer.bytes(), expected);
}

TEST(UniverseLifeTest, WithoutAnObjectTableOnlyTheRootClockResolves) {
  Universe universe(false, false);
  ASSERT_EQ(universe.Initialize(), kOk);
  ObjectBase* out = nullptr;
  // The root clock has a fixed reference and belongs to the universe itself, so it resolves even
  // though no factory supplied an object table. Another reference fails.
  EXPECT_EQ(ReadRef(universe, kRootClockObjectRef, kClassRootClockNode, &out), kOk);
  EXPECT_EQ(out, universe.GetRootClock());
  EXPECT_EQ(ReadRef(universe, 0x00020000u, kClassObjectBase, &out), kReadFailed);
}

// What a reference should resolve to: the particle system behind the animator, the animator
// itself, or a failed read.
enum class Resolved { kSystem, kAnimator, kNothing };

struct ParticleRow {
  const char* name;
  std::int16_t build;  // of version 1.0.build
  int expected;
  Resolved resolved;
};

TEST_F(UniverseTest, OldStreamsReferToTheParticleSystemOfAnAnimator) {
  WorldObject system(kClassParticleSystem, {22, 125});
  WorldNode animator(kClassParticleAnimator);
  // The link the old-stream rule follows: the table knows the animator, and its input leads to the
  // particle system.
  animator.input = &system;
  factory.refs = {0x00020004u};
  factory.objects = {&animator};
  // The rule changes between builds 835 and 836 of version 1.0. Up to 835 the animator is swapped
  // for its system before the kind check, so asking for the animator itself fails. From 836 the
  // animator is kept, so asking for the system fails.
  const ParticleRow rows[] = {
      {"OldStreamAsksForTheSystem", 835, kClassParticleSystem, Resolved::kSystem},
      {"OldStreamAsksForAnyObject", 835, kClassObjectBase, Resolved::kSystem},
      // The animator is not what an old stream meant.
      {"OldStreamAsksForTheAnimator", 835, kClassParticleAnimator, Resolved::kNothing},
      {"NewerStreamKeepsTheAnimator", 836, kClassParticleAnimator, Resolved::kAnimator},
      {"NewerStreamAsksForTheSystem", 836, kClassParticleSystem, Resolved::kNothing},
  };
  for (const ParticleRow& row : rows) {
    ObjectBase* out = nullptr;
    const ResultCode result = ReadRef(universe, 0x00020004u, row.expected, &out, row.build, 1, 0);
    switch (row.resolved) {
      case Resolved::kSystem:
        EXPECT_EQ(result, kOk) << row.name;
        EXPECT_EQ(out, &system) << row.name;
        break;
      case Resolved::kAnimator:
        EXPECT_EQ(result, kOk) << row.name;
        EXPECT_EQ(out, &animator) << row.name;
        break;
      case Resolved::kNothing:
        EXPECT_EQ(result, kReadFailed) << row.name;
        EXPECT_EQ(out, nullptr) << row.name;
        break;
    }
  }
  // An old animator without a particle system resolves to nothing.
  animator.input = nullptr;
  ObjectBase* out = nullptr;
  // Any object kind would do here, yet the read fails: the animator is not handed out as a
  // fallback when its system is absent.
  EXPECT_EQ(ReadRef(universe, 0x00020004u, kClassObjectBase, &out, 835, 1, 0), kReadFailed);
}

}  // namespace
}  // namespace kestrane::test
