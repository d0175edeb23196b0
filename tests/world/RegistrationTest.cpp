/*
 * Runs a real universe, with a real engine clock but spies for its other members, and checks what
 * happens to objects as they join, are linked to one another and leave. The fixture gives the
 * universe two root sections, and tests address them by source number 0 or 1. Evidence comes from
 * two shared channels: a log to which spies and graph nodes append text entries in call order, and
 * an integer that test objects raise as they are destroyed. Tests usually build a scene, clear the
 * log, perform one operation, then compare log entries, counts and section lists. Objects are
 * handed over as raw pointers and die through the universe, so a test must not touch one after the
 * step that deletes it.
 */
#include "world/Universe.h"

#include "animation/ExpressionConditionTrigger.h"
#include "animation/PropertyChangeTrigger.h"
#include "tests/world/WorldSpies.h"
#include "tests/world/WorldTestObjects.h"
#include "world/EngineClock.h"
#include "world/UpdateGraph.h"
#include "media/Texture.h"
#include "scene/BoxShape.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "platform/MonotonicClock.h"
#include "platform/TimerService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A visual item that answers the family queries it is given.
class TestVisual : public SpatialNode {
 public:
  // The counter may be null, in which case the destruction goes uncounted. Otherwise it must
  // outlive the item, because the destructor writes through it.
  explicit TestVisual(int* destroyed = nullptr, ClassCode code = 905) : mCode(code), mDestroyed(destroyed) {}
  ~TestVisual() override {
    if (mDestroyed != nullptr) ++*mDestroyed;
  }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  const BoundingBox* GetLocalBoundingBox() override { return nullptr; }
  bool IsCamera() const override { return camera; }
  bool IsLight() const override { return light; }
  bool IsMeshNode() const override { return mesh; }
  bool IsSelectableGroup() const override { return selectable; }

  bool camera = false;
  bool light = false;
  bool mesh = false;
  bool selectable = false;

 private:
  ClassCode mCode;
  int* mDestroyed;
};

// Counts its own destruction like the visual item above, but the pointer must not be null: the
// destructor increments through it without a test.
class CountedTransform : public Transform {
 public:
  explicit CountedTransform(int* destroyed) : mDestroyed(destroyed) {}
  ~CountedTransform() override { ++*mDestroyed; }

 private:
  int* mDestroyed;
};

// A universe with spy members and the real engine clock, with two sections.
class RegistrationTest : public testing::Test {
 protected:
  // The order matters: the clock and the timer service are installed before the universe is built,
  // and the factory is set before Initialize so that the spies are in place when it runs. The log
  // is cleared last, so a test sees only entries it caused itself.
  void SetUp() override {
    platform::SetMonotonicClock(&clock);
    platform::SetTimerService(&timers);
    universe = std::make_unique<Universe>(false, false);
    universe->setMemberFactory(&factory);
    ASSERT_EQ(universe->Initialize(), kOk);
    engine = static_cast<EngineClock*>(universe->engineClock());
    for (int i = 0; i < 2; ++i) {
      // The sections share the destruction counter with the objects in them, so unloading a source
      // adds one for its root. The vector only observes them: after UnloadSource(1) the pointer at
      // index 1 must not be used.
      sections.push_back(new WorldSection(&destroyed));
      universe->registry()->AddRoot(sections.back());
    }
    log.clear();
  }
  // The universe goes first, while the clock and timer service are still installed. The global
  // pointers are then cleared because both objects are members of this fixture and die with it.
  void TearDown() override {
    universe.reset();
    platform::SetTimerService(nullptr);
    platform::SetMonotonicClock(nullptr);
  }

  // Sets the owner before adding and returns a pointer that the universe disposes of. The name
  // becomes the prefix of the node's log entries, as in "writer.destroyed". Failure is reported
  // with EXPECT because ASSERT cannot be used in a function that returns a value.
  GraphNode* Node(const std::string& name, int source = 0, bool activate = true, ClassCode code = 902) {
    auto* node = new GraphNode(name, &log, code, {}, &destroyed);
    node->SetOwner(universe.get());
    EXPECT_TRUE(universe->AddNodeAt(node, source, activate));
    return node;
  }
  // The item has an owner but is in no section yet; the test sets its kind flags first and then
  // adds it.
  TestVisual* Visual() {
    auto* item = new TestVisual(&destroyed);
    item->SetOwner(universe.get());
    return item;
  }
  bool Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // With "render." it keeps "render.AddCamera" and passes over "trigger.register 903". The order
  // of the log is preserved, which lets tests compare whole sequences.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> calls;
    for (const std::string& entry : log) {
      if (entry.rfind(prefix, 0) == 0) calls.push_back(entry);
    }
    return calls;
  }

  platform::ManualClock clock{1000};
  platform::ManualTimerService timers;
  // Declared before the factory, which takes its address, and before the universe, so that the log
  // and the counter below still exist while objects report their destruction.
  SpyLog log;
  SpyFactory factory{&log};
  int destroyed = 0;
  std::unique_ptr<Universe> universe;
  EngineClock* engine = nullptr;
  std::vector<WorldSection*> sections;
};

// The flags must be set before AddVisualAt, since the route is chosen from what the item answers
// at that moment. A selectable group makes no render call and becomes the selection group instead,
// which is why four items give three render entries but four trigger entries.
TEST_F(RegistrationTest, VisualItemsAreRoutedByKind) {
  TestVisual* camera = Visual();
  TestVisual* light = Visual();
  TestVisual* mesh = Visual();
  TestVisual* group = Visual();
  camera->camera = true;
  light->light = true;
  mesh->mesh = true;
  group->selectable = true;
  for (TestVisual* item : {camera, light, mesh, group}) ASSERT_TRUE(universe->AddVisualAt(item, 0));
  EXPECT_EQ(Calls("render."), (std::vector<std::string>{"render.AddCamera", "render.AddLight",
                                                        "render.addDrawable"}));
  EXPECT_EQ(Calls("trigger.").size(), 4u);
  EXPECT_EQ(universe->selectionGroup(), group);

  log.clear();
  // Deleting mirrors adding: three render removals in the same order, the selection group cleared,
  // and four destructions, one for each item.
  for (TestVisual* item : {camera, light, mesh, group}) universe->DeleteVisualItem(item, true);
  EXPECT_EQ(Calls("render."), (std::vector<std::string>{"render.RemoveCamera", "render.RemoveLight",
                                                        "render.removeDrawable"}));
  EXPECT_EQ(universe->selectionGroup(), nullptr);
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(sections[0]->sectionList(kCategoryVisualItems)->count(), 0);
}

// The transform has its own counter so that its end can be told apart from that of the two items.
// Deleting the first item lowers its user count from 2 to 1 and it stays; deleting the second
// removes the last user and the transform goes too. The counter is a local, so the transform has
// to die before the test returns.
TEST_F(RegistrationTest, AMeshNodesTransformGoesWithItsLastUser) {
  int transforms = 0;
  auto* transform = new CountedTransform(&transforms);
  transform->SetOwner(universe.get());
  ASSERT_TRUE(universe->AddAttributeAt(transform, 0));
  TestVisual* first = Visual();
  TestVisual* second = Visual();
  first->mesh = true;
  second->mesh = true;
  first->SetTransform(transform);
  second->SetTransform(transform);
  universe->AddVisualAt(first, 0);
  universe->AddVisualAt(second, 0);

  universe->DeleteVisualItem(first, true);
  EXPECT_EQ(transforms, 0);
  EXPECT_EQ(second->transform(), transform);
  EXPECT_EQ(transform->userCount(), 1);
  universe->DeleteVisualItem(second, true);
  EXPECT_EQ(transforms, 1);
  EXPECT_EQ(sections[0]->sectionList(kCategoryAttributes)->count(), 0);
}

// A texture that has nothing to show.
class BlankTexture : public Texture {
 public:
  ClassCode TypeCode() const override { return 127; }
  TypedObject* Self() override { return this; }
  int Prepare() override { return kOk; }
  bool IsReady() override { return false; }
  bool IsLoaded() override { return false; }
  bool IsDownloading() override { return false; }
  int GetLoadState() override { return 0; }
  int GetWidth() override { return 0; }
  int GetHeight() override { return 0; }
  // Both results are filled in, so a caller that samples despite the false answers above reads
  // opaque white without alpha.
  void Sample(const Vector2&, bool, bool, bool, RgbaColor* out, bool* outHasAlpha) override {
    *out = RgbaColor{1.0f, 1.0f, 1.0f, 1.0f};
    *outHasAlpha = false;
  }
  int GetPixelFormat() override { return 0; }
  float GetMinOpacity() override { return 1.0f; }
  float GetMaxOpacity() override { return 1.0f; }
  void GetAverageColor(bool, RgbaColor* out) override { *out = RgbaColor{1.0f, 1.0f, 1.0f, 1.0f}; }
  bool Bind(Renderer&, int) override { return false; }
  void Unbind(Renderer&, int) override {}
};

struct SharedMeshCase {
  const char* name;
  // Copied into the factory's settings before anything is deleted.
  bool interactive;
  // The expected fate of the material and, through it, of the texture; the geometry goes in both
  // cases.
  bool materialGoes;
};

// The base fixture is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SharedMeshTest : public RegistrationTest, public testing::WithParamInterface<SharedMeshCase> {};

// Two meshes share a geometry and a material, and the material holds a texture. The geometry goes
// with the second mesh whatever the setting, while the material goes only in the interactive case
// and takes its texture along.
TEST_P(SharedMeshTest, SharedGeometryAndMaterialGoWithTheirLastUser) {
  factory.settings.interactive = GetParam().interactive;
  auto* geometry = new BoxShape();
  auto* material = new Material();
  auto* texture = new BlankTexture();
  for (ObjectBase* object : std::initializer_list<ObjectBase*>{geometry, material, texture}) {
    object->SetOwner(universe.get());
  }
  ASSERT_TRUE(universe->AddResourceAt(geometry, 0));
  ASSERT_TRUE(universe->AddAttributeAt(material, 0));
  ASSERT_TRUE(universe->AddResourceAt(texture, 0));
  material->AttachTexture(texture);
  MeshNode* meshes[2];
  // The loop variable is a reference to the pointer, so each new mesh is stored in the array for
  // the deletions below.
  for (MeshNode*& mesh : meshes) {
    mesh = new MeshNode();
    mesh->SetOwner(universe.get());
    mesh->SetGeometry(geometry);
    mesh->SetMaterial(material, false);
    ASSERT_TRUE(universe->AddVisualAt(mesh, 0));
  }
  // The links are taken while the objects live and become unbound when these are deleted. They let
  // the test ask about an object that may be gone without reading through a dangling pointer.
  const ObjectLink geometryAlive(geometry);
  const ObjectLink materialAlive(material);
  const ObjectLink textureAlive(texture);

  universe->DeleteVisualItem(meshes[0], true);
  EXPECT_TRUE(geometryAlive.isBound());
  EXPECT_TRUE(materialAlive.isBound());
  EXPECT_EQ(geometry->userCount(), 1);
  EXPECT_EQ(material->userCount(), 1);

  universe->DeleteVisualItem(meshes[1], true);
  EXPECT_FALSE(geometryAlive.isBound());
  EXPECT_TRUE(universe->geometryRegistry()->geometries().empty());
  EXPECT_EQ(materialAlive.isBound(), !GetParam().materialGoes);
  EXPECT_EQ(textureAlive.isBound(), !GetParam().materialGoes);
  EXPECT_EQ(sections[0]->sectionList(kCategoryVisualItems)->count(), 0);
  // Geometry and texture were the two resources of this section. The geometry is gone in both
  // cases, so the count is 0 when the texture followed its material and 1 when it stayed.
  EXPECT_EQ(sections[0]->sectionList(kCategoryResources)->count(), GetParam().materialGoes ? 0 : 1);
}

// The generator turns the name field into the suffix of the test name, so it must be unique in the
// table and made of characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, SharedMeshTest,
                         testing::Values(SharedMeshCase{"Interactive", true, true},
                                         SharedMeshCase{"NotInteractive", false, false}),
                         [](const testing::TestParamInfo<SharedMeshCase>& info) {
                           return std::string(info.param.name);
                         });

// Three nodes are tied to property 5 of one resource. Deleting the resource takes the writer and
// the reader with it, while the node marked independent only gives up its input.
TEST_F(RegistrationTest, DeletingAnObjectTakesTheBehavioursThatNeedIt) {
  auto* data = new WorldObject(25, {24, kClassVertexGeometry, 125}, &destroyed);
  data->SetOwner(universe.get());
  ASSERT_TRUE(universe->AddResourceAt(data, 0));
  GraphNode* writer = Node("writer");
  GraphNode* reader = Node("reader");
  GraphNode* bystander = Node("bystander");
  writer->addOutput(data, 5);
  reader->addInput(data, 5);
  bystander->addInput(data, 5);
  bystander->independent = true;
  // The links were added after the nodes had joined the world, so each node is refreshed to bring
  // the universe up to date with them.
  universe->RefreshNode(writer);
  universe->RefreshNode(reader);
  universe->RefreshNode(bystander);
  log.clear();

  universe->DeleteResource(data);
  EXPECT_TRUE(Logged("writer.destroyed"));
  EXPECT_TRUE(Logged("reader.destroyed"));
  EXPECT_TRUE(Logged("bystander.releaseInput -2"));
  EXPECT_FALSE(Logged("bystander.destroyed"));
  EXPECT_EQ(bystander->GetInputCount(), 0);
  // The resource, the writer and the reader make three; the bystander is the one node left in the
  // graph and in the section list.
  EXPECT_EQ(destroyed, 3);
  EXPECT_TRUE(universe->geometryRegistry()->geometries().empty());
  EXPECT_EQ(engine->updateGraph()->nodeCount(), 1);
  EXPECT_EQ(sections[0]->sectionList(kCategoryNodes)->count(), 1);
}

// Both nodes write to the same object, one to property 5 and one to property 6, and both need all
// their links. Releasing 5 destroys the first. The second is asked to release 5 as well, but has
// nothing there and keeps its single output.
TEST_F(RegistrationTest, ReleasingOnePropertyKeepsWhatNeedsOthers) {
  WorldObject data(900);
  GraphNode* five = Node("five");
  GraphNode* six = Node("six");
  five->needsAll = true;
  six->needsAll = true;
  five->addOutput(&data, 5);
  six->addOutput(&data, 6);
  log.clear();
  universe->ReleasePropertyDependants(&data, 5, 5);
  EXPECT_TRUE(Logged("five.destroyed"));
  EXPECT_TRUE(Logged("six.releaseOutput 5"));
  EXPECT_EQ(six->GetOutputCount(), 1);
  // The data object lives on the stack and dies before TearDown destroys the universe, so the
  // surviving node that points at it is deleted here.
  universe->DeleteNode(six);
}

// Three triggers depend on one transform in different ways: one watches x, one watches y, and one
// evaluates an expression whose value node reads y. The test releases x, then y, and follows each
// trigger through links, as the raw pointers may dangle.
TEST_F(RegistrationTest, TriggersThatReadAReleasedPropertyGoAndTheOthersForgetIt) {
  auto* transform = static_cast<Transform*>(universe->CreateAttribute(kClassTransform));
  ASSERT_TRUE(universe->AddAttributeAt(transform, 0));
  auto* change = static_cast<PropertyChangeTrigger*>(universe->CreateTrigger(kClassPropertyChangeTrigger));
  auto* compare = static_cast<PropertyCompareTrigger*>(universe->CreateTrigger(kClassPropertyCompareTrigger));
  auto* condition =
      static_cast<ExpressionConditionTrigger*>(universe->CreateTrigger(kClassExpressionConditionTrigger));
  auto* expression = static_cast<NamedExpression*>(universe->CreateResource(kClassNamedExpression));
  ASSERT_TRUE(universe->AddResourceAt(expression, 0));
  auto* node = new PropertyValueNode();
  node->setLink(transform, kPropertyTransformPositionY, 0);
  expression->SetRoot(node);
  change->setWatched(transform, kPropertyTransformPositionX, 0);
  compare->setWatched(transform, kPropertyTransformPositionY, 0);
  condition->SetExpression(expression);
  for (ObjectBase* trigger : std::initializer_list<ObjectBase*>{change, compare, condition}) {
    ASSERT_TRUE(universe->AddTriggerAt(trigger, 0));
  }
  ObjectLink changeLink(change);
  ObjectLink compareLink(compare);
  ObjectLink conditionLink(condition);
  ObjectLink expressionLink(expression);

  // Pass 1: the trigger that reads x goes; the compare trigger keeps y; the
  // condition trigger's expression drops its tree.
  universe->ReleasePropertyDependants(transform, kPropertyTransformPositionX, kPropertyTransformPositionX);
  EXPECT_FALSE(changeLink.isBound());
  EXPECT_TRUE(compareLink.isBound());
  EXPECT_TRUE(compare->IsOperational());
  EXPECT_TRUE(conditionLink.isBound());
  // The tree reads y and only x was released, yet the expression loses its root. The condition
  // trigger itself survives with an expression that has become empty.
  EXPECT_FALSE(expression->HasRoot());

  // y goes with its property: the compare trigger cannot work any more and
  // goes after the next deferred deletions.
  transform->NotifyPropertyChanged(kPropertyTransformPositionY);
  EXPECT_FALSE(compare->IsOperational());
  // An unrelated resource gives the deferred pass something to delete. The compare trigger is not
  // queued by the test, but has stopped being operational and is removed by the same pass.
  WorldObject* queued = new WorldObject(25, {24, kClassVertexGeometry, 125}, &destroyed);
  queued->SetOwner(universe.get());
  ASSERT_TRUE(universe->AddResourceAt(queued, 0));
  universe->QueueDeletion(queued);
  universe->ProcessDeferredDeletions();
  EXPECT_FALSE(compareLink.isBound());
  EXPECT_TRUE(conditionLink.isBound());

  // The condition trigger takes its expression along, being its last user.
  universe->DeleteTrigger(condition);
  EXPECT_FALSE(conditionLink.isBound());
  EXPECT_FALSE(expressionLink.isBound());
  universe->DeleteAttribute(transform);
}

// Each node is an input of the other, so deleting one reaches the second, which leads back to the
// first. The count of 2 shows that the cycle is cut and neither node is destroyed twice.
TEST_F(RegistrationTest, BehavioursThatNeedEachOtherAreDeletedOnce) {
  GraphNode* a = Node("a");
  GraphNode* b = Node("b");
  a->addInput(b, kAnyProperty);
  b->addInput(a, kAnyProperty);
  universe->DeleteNode(a);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(engine->updateGraph()->nodeCount(), 0);
  EXPECT_EQ(sections[0]->sectionList(kCategoryNodes)->count(), 0);
}

// Node i reads node i - 1, so deleting the first makes the whole chain of 400 fall. Deleting
// dependants by recursion would nest as deep as the chain is long. The nodes share one name, so
// the test relies on counts and not on the log.
TEST_F(RegistrationTest, ALongChainOfDependantsIsDeletedWithoutDeepRecursion) {
  constexpr int kCount = 400;
  std::vector<GraphNode*> chain;
  for (int i = 0; i < kCount; ++i) {
    chain.push_back(Node("n", 0, false));
    if (i > 0) chain.back()->addInput(chain[static_cast<std::size_t>(i - 1)], kAnyProperty);
  }
  universe->DeleteNode(chain.front());
  EXPECT_EQ(destroyed, kCount);
  EXPECT_EQ(sections[0]->sectionList(kCategoryNodes)->count(), 0);
}

// The queue receives one node twice and another that is deleted before the queue is processed.
// Neither may lead to a second deletion.
TEST_F(RegistrationTest, QueuedDeletionsHappenAtTheStartOfTheNextFullStep) {
  GraphNode* node = Node("node");
  TestVisual* item = Visual();
  ASSERT_TRUE(universe->AddVisualAt(item, 0));
  auto* transform = new CountedTransform(&destroyed);
  transform->SetOwner(universe.get());
  ASSERT_TRUE(universe->AddAttributeAt(transform, 0));
  GraphNode* gone = Node("gone");
  for (ObjectBase* object : std::initializer_list<ObjectBase*>{node, item, transform, node, gone}) {
    universe->QueueDeletion(object);
  }
  universe->DeleteNode(gone);  // deleted meanwhile: skipped
  EXPECT_EQ(destroyed, 1);
  // A step whose second argument is false leaves the queue alone, so the count stays at 1 for the
  // node deleted directly.
  engine->FrameStep(0.05f, false);
  EXPECT_EQ(destroyed, 1);
  log.clear();
  engine->FrameStep(0.05f, true);
  // The total of 4 is the node deleted directly plus node, item and transform; the duplicate entry
  // adds nothing. The handles are pruned once for the whole pass, not once per object.
  EXPECT_EQ(destroyed, 4);
  EXPECT_TRUE(universe->pendingDeletions().empty());
  EXPECT_EQ(Calls("page.PruneParameterHandles").size(), 1u);
  // Nothing queued: nothing pruned.
  log.clear();
  engine->FrameStep(0.05f, true);
  EXPECT_TRUE(Calls("page.PruneParameterHandles").empty());
}

// One queued object is new and the other is already in section 1. In a single full step the
// deletion comes first, then the new node joins section 0 and is activated, while the registered
// one keeps its place and is not reported again.
TEST_F(RegistrationTest, QueuedObjectsJoinTheWorldRightAfterTheDeletions) {
  GraphNode* doomed = Node("doomed");
  auto* joining = new GraphNode("joining", &log, 903, {}, &destroyed);
  joining->SetOwner(universe.get());
  GraphNode* registered = Node("registered", 1);
  universe->QueuePendingObject(joining);
  universe->QueuePendingObject(registered);
  universe->QueueDeletion(doomed);
  log.clear();
  engine->FrameStep(0.05f, true);
  // Gives the position of an entry, or the length of the log when it is absent. That is why both
  // entries are asserted to exist first: a missing registration would otherwise still compare as
  // later than the deletion.
  const auto at = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  ASSERT_TRUE(Logged("doomed.destroyed"));
  ASSERT_TRUE(Logged("trigger.register 903"));
  EXPECT_LT(at("doomed.destroyed"), at("trigger.register 903"));
  EXPECT_EQ(joining->tableIndex(), 0);
  EXPECT_TRUE(joining->isActive());
  EXPECT_EQ(registered->tableIndex(), 1);  // already in the world: left alone
  EXPECT_EQ(Calls("trigger.register").size(), 1u);
  EXPECT_TRUE(universe->pendingObjects().empty());
}

// A node of code 98 added while the graph is frozen makes no render call. The log is not cleared
// before the second node, so the single entry found afterwards belongs to that one: unfreezing
// alone does not announce the first.
TEST_F(RegistrationTest, NavigationAnimatorsWaitForTheEndOfALoad) {
  engine->SetGraphFrozen(true);
  GraphNode* pan = Node("pan", 0, false, 98);
  EXPECT_TRUE(Calls("render.").empty());
  engine->SetGraphFrozen(false);
  GraphNode* orbit = Node("orbit", 0, false, 101);
  EXPECT_EQ(Calls("render."), (std::vector<std::string>{"render.addNavigationAnimator"}));
  log.clear();
  // RemoveNode takes the node out of the world without destroying it, so the test still has to
  // delete it. The first node stays in its section and goes with the universe.
  universe->RemoveNode(orbit);
  EXPECT_EQ(Calls("render."), (std::vector<std::string>{"render.removeNavigationAnimator"}));
  universe->DeleteObject(orbit);
  (void)pan;
}

// The reader is created before the writer, so an order of creation would put it first. After the
// refresh has linked them through property 5 and the nodes have been sorted, the writer comes
// first. Both are deleted at the end because the data object is a local.
TEST_F(RegistrationTest, RefreshingANodeRelinksItAndTellsTheTriggerManager) {
  WorldObject data(900);
  GraphNode* reader = Node("reader");
  GraphNode* writer = Node("writer");
  reader->addInput(&data, 5);
  writer->addOutput(&data, 5);
  log.clear();
  universe->RefreshNode(writer);
  EXPECT_EQ(Calls("trigger."), (std::vector<std::string>{"trigger.NodeChanged 902"}));
  UpdateGraph* graph = engine->updateGraph();
  graph->SortNodes();
  EXPECT_EQ(graph->orderedObjects(), (std::vector<SceneNode*>{writer, reader}));
  universe->DeleteNode(writer);
  universe->DeleteNode(reader);
}

TEST_F(RegistrationTest, UnloadingASourceLeavesNothingBehind) {
  // Section 1: a trigger-action group, a trigger, an action, behaviours that
  // read one another, the trigger and a visual item, two visual items
  // sharing a transform, a material and a geometry.
  auto* group = new WorldObject(11, {}, &destroyed);
  auto* trigger = new WorldObject(201, {199}, &destroyed);
  auto* action = new WorldObject(180, {173}, &destroyed);
  ASSERT_TRUE(universe->AddTriggerActionGroupAt(group, 1));
  ASSERT_TRUE(universe->AddTriggerAt(trigger, 1));
  ASSERT_TRUE(universe->AddActionAt(action, 1));
  auto* transform = new CountedTransform(&destroyed);
  ASSERT_TRUE(universe->AddAttributeAt(transform, 1));
  TestVisual* first = Visual();
  TestVisual* second = Visual();
  first->SetTransform(transform);
  second->SetTransform(transform);
  ASSERT_TRUE(universe->AddVisualAt(first, 1));
  ASSERT_TRUE(universe->AddVisualAt(second, 1));
  ASSERT_TRUE(universe->AddAttributeAt(new WorldObject(kClassMaterial, {48}, &destroyed), 1));
  ASSERT_TRUE(universe->AddResourceAt(new WorldObject(25, {24, kClassVertexGeometry, 125}, &destroyed), 1));
  GraphNode* a = Node("a", 1);
  GraphNode* b = Node("b", 1);
  GraphNode* watcher = Node("watcher", 1);
  a->addInput(first, kAnyProperty);
  a->addOutput(transform, 20002000);
  b->addInput(a, kAnyProperty);
  a->addInput(b, kAnyProperty);
  watcher->addInput(trigger, kAnyProperty);
  // Section 0: a behaviour that reads the trigger of section 1 goes with it.
  GraphNode* outside = Node("outside", 0);
  outside->addInput(trigger, kAnyProperty);
  GraphNode* stays = Node("stays", 0);
  // All links are in place by now, so one refresh per node is enough for the graph to know them
  // before the source is unloaded.
  for (GraphNode* node : {a, b, watcher, outside, stays}) universe->RefreshNode(node);
  const int made = 11 + 1;  // the objects of section 1 and its root group
  log.clear();

  universe->UnloadSource(1);
  // Section 1 held three trigger objects, a transform, two visual items, a material, a geometry
  // and three nodes, which is 11, and its root makes 12. The node outside that reads the trigger
  // brings the total to 13. A higher count would mean that something in the cycle or among the
  // shared objects was destroyed twice.
  EXPECT_EQ(destroyed, made + 1);
  EXPECT_TRUE(Logged("outside.destroyed"));
  EXPECT_FALSE(Logged("stays.destroyed"));
  EXPECT_EQ(engine->updateGraph()->nodeCount(), 1);
  EXPECT_TRUE(universe->geometryRegistry()->geometries().empty());
  EXPECT_EQ(universe->registry()->rootCount(), 1);
  EXPECT_EQ(sections[0]->sectionList(kCategoryNodes)->count(), 1);
  EXPECT_EQ(Calls("page.ClearParameters").size(), 1u);
}

}  // namespace
}  // namespace kestrane::test
