// Animators inside a universe: every class written with its world and read
// back, the track that goes with its last animator, transform animators that
// follow a movable object a load puts in another's place, the geometry rule
// between vertex-data animators and mesh modifiers, and squad against GLM.
#include "animation/PropertyAnimator.h"
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "format/ObjectTable.h"
#include "scene/BoxShape.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UpdateGraph.h"
#include "core/BinaryStream.h"
#include "core/ObjectLink.h"

#include <gtest/gtest.h>

#if __has_include(<glm/glm.hpp>)
// Defined only when the GLM header can be found. Without it the squad comparison at the end of the
// file is skipped and the other tests still build.
#define KESTRANE_HAS_GLM 1
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#endif

#include <cmath>
#include <string>

namespace kestrane::test {
namespace {

// Keys at 0, 1 and 2 with values that differ by key, of any track class.
void fillKeys(KeyframeTrack* track) {
  // The track's class code decides which key type the cast may use, so a new track class needs its
  // own case here; without one its keys keep their default values. With v = k + 1, a float track
  // gets 1, 2, 3, an int track 0, 3, 6 and a bool track false, true, false.
  for (int k = 0; k < 3; ++k) {
    Keyframe* key = track->AppendKey(static_cast<float>(k));
    const auto v = static_cast<float>(k + 1);
    switch (track->TypeCode()) {
      case kClassFloatTrack:
        static_cast<FloatKey*>(key)->value = v;
        break;
      case kClassBoolTrack:
        static_cast<BoolKey*>(key)->value = (k % 2) != 0;
        break;
      case kClassIntTrack:
        static_cast<IntKey*>(key)->value = 3 * k;
        break;
      case kClassVector2Track:
        static_cast<Vector2Key*>(key)->value = {v, -v};
        break;
      case kClassVector3Track:
        static_cast<Vector3Key*>(key)->value = {v, 2.0f * v, 0.5f};
        break;
      case kClassRotationTrack:
        // A rotation key reaches its rotation through a pointer, so the angles are set on the
        // object it already has instead of being assigned over it.
        static_cast<RotationKey*>(key)->value->SetEulerAngles(0.1f * v, 0.0f, 0.2f);
        break;
      case kClassColorTrack:
        static_cast<ColorKey*>(key)->value = RgbaColor(0.1f * v, 0.2f, 0.3f, 1.0f);
        break;
      case kClassVertexDataTrack:
        // Every key has the same number of points, two, so that the points of neighbouring keys
        // pair up.
        static_cast<VertexDataKey*>(key)->points = {{v, 0.0f, 0.0f}, {0.0f, v, 0.0f}};
        break;
      default:
        break;
    }
  }
  // Runs after the loop because what a track works out for a key can depend on its neighbours'
  // values, as the squad controls of a rotation track do.
  track->UpdateAll();
}

// Writes just the animator's own record, at version 4.5.0, and copies the bytes out before the
// writer goes. Two animators with equal settings can then be compared byte by byte.
Bytes bodyOf(Animator& animator) {
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  EXPECT_EQ(animator.WriteBody(*writer), kOk);
  return Bytes(writer->bytes().begin(), writer->bytes().end());
}

// One row of the round trip: the animator class, a track class whose keys it can play, and an
// interpolation that its setter keeps unchanged.
struct AnimatorCase {
  ClassCode animator;
  ClassCode track;
  int interpolation;  // one the class accepts
};

// GoogleTest needs names that are unique and made of letters, digits and underscores. The class
// code gives both, as long as an animator class appears in one row only.
std::string caseName(const testing::TestParamInfo<AnimatorCase>& info) {
  return "Class" + std::to_string(info.param.animator);
}

// The interpolation must survive SetInt, which the test asserts before writing. Orientation and
// colour animators would turn 2 into 1, so their rows use 3.
const AnimatorCase kAnimatorCases[] = {
    {kClassPositionAnimator, kClassVector3Track, 2},
    {kClassOrientationAnimator, kClassRotationTrack, 3},
    {kClassScaleAnimator, kClassVector3Track, 4},
    {kClassRotationPropertyAnimator, kClassRotationTrack, 3},
    {kClassFloatPropertyAnimator, kClassFloatTrack, 2},
    {kClassVector2PropertyAnimator, kClassVector2Track, 3},
    {kClassVector3PropertyAnimator, kClassVector3Track, 0},
    {kClassBoolPropertyAnimator, kClassBoolTrack, 0},
    {kClassColorPropertyAnimator, kClassColorTrack, 3},
    {kClassIntPropertyAnimator, kClassIntTrack, 4},
    {kClassVertexDataAnimator, kClassVertexDataTrack, 3},
};

class AnimatorRoundTripTest : public testing::TestWithParam<AnimatorCase> {};

// Each class with its track, a clock that is not the root clock and
// non-default settings: the world written, read into a fresh world and
// written again gives the same bytes, and the animator comes back bound.
TEST_P(AnimatorRoundTripTest, AWrittenWorldReadsBackWithItsAnimator) {
  const AnimatorCase& c = GetParam();
  BehaviourWorld world;
  Universe& universe = world.universe();
  Transform* box = world.addObject("Box", {1.0f, 2.0f, 3.0f});
  Transform* pacer = world.addObject("Pacer", {0.0f, 0.0f, 0.0f});
  auto* track = static_cast<KeyframeTrack*>(universe.CreateResource(c.track));
  ASSERT_NE(track, nullptr);
  fillKeys(track);
  ASSERT_TRUE(universe.AddResourceAt(track, world.source()));
  auto* animator = static_cast<Animator*>(universe.CreateNode(c.animator));
  ASSERT_NE(animator, nullptr);
  // The clock: another object's x position.
  animator->SetClock(pacer, kPropertyTransformPositionX);
  // The three branches follow what each kind of animator drives. Transform animators need the node
  // of their own evaluation order, 5000 for orientation and 2000 for position and scale; the
  // vertex-data animator takes a whole geometry with property id -1; the rest write a single
  // property of the box.
  if (animator->IsKindOf(kClassTransformAnimator)) {
    const int order = c.animator == kClassOrientationAnimator ? 5000 : 2000;
    static_cast<TransformAnimator*>(animator)->SetTrackAndTarget(track, world.nodeOf(box, order));
  } else if (c.animator == kClassVertexDataAnimator) {
    auto* shape = universe.CreateResource(kClassBoxShape);
    // The shape joins the same source as the track, so that the animator's target is written with
    // the world.
    ASSERT_TRUE(universe.AddResourceAt(shape, world.source()));
    static_cast<PropertyAnimator*>(animator)->SetTrackAndTarget(track, static_cast<LinkedObject*>(shape), -1);
  } else {
    static_cast<PropertyAnimator*>(animator)->SetTrackAndTarget(track, box, kPropertyTransformPositionY, 1);
  }
  // Each setting differs from what a new animator has, so a field lost in writing or reading shows
  // up as a default in the copy. The end mode set here covers both ends, which is why both are
  // checked as 2 later.
  animator->SetSpeed(2.0f);
  animator->SetOffset(0.5f);
  animator->SetForward(false);
  animator->SetInt(kPropertyAnimatorEndMode, 0, 2);
  animator->SetInt(kPropertyAnimatorInterpolation, 0, c.interpolation);
  // Stops here if the setter replaced the value, since the comparison after loading would
  // otherwise be made against the wrong expectation.
  ASSERT_EQ(animator->interpolation(), c.interpolation);
  ASSERT_TRUE(universe.AddNode(animator, true));
  const Bytes block = world.WriteUniverseBlock();
  ASSERT_FALSE(block.empty());

  BehaviourWorld copy;
  MemoryStreamReader reader(block.data(), block.size());
  // The version and format have to be set before the load, because the reader cannot parse the
  // records correctly without knowing which layout they were written in.
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  ObjectTable* table = copy.universe().objectTable()->asObjectTable();
  ASSERT_EQ(table->LoadReplace(reader), kOk);
  // The table is emptied once loading is done. The animator is then looked up through the
  // universe, which shows that it lives on without the table's entries.
  table->Clear();
  // The animator is the one node of this class put into the written world, so a search by class is
  // enough to find it.
  auto* loaded = static_cast<Animator*>(copy.universe().FindNodeOfClass(c.animator));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->isActive());
  EXPECT_FLOAT_EQ(loaded->speed(), 2.0f);
  EXPECT_FLOAT_EQ(loaded->offset(), 0.5f);
  EXPECT_FALSE(loaded->forward());
  EXPECT_EQ(loaded->GetAfterEndMode(), 2);
  EXPECT_EQ(loaded->GetBeforeStartMode(), 2);
  // Smooth is stored and comes back as linear for the rotation classes.
  EXPECT_EQ(loaded->interpolation(), c.interpolation);
  ASSERT_NE(loaded->keyframeTrack(), nullptr);
  EXPECT_EQ(loaded->keyframeTrack()->TypeCode(), c.track);
  EXPECT_EQ(loaded->keyframeTrack()->keyCount(), 3);
  // The binding has to run both ways: the animator knows its track, and the track lists the
  // animator among its users. The deletion of unused tracks relies on that list.
  EXPECT_GE(loaded->keyframeTrack()->findUser(loaded), 0);
  ASSERT_NE(loaded->GetTargetObject(), nullptr);
  ASSERT_NE(loaded->clockObject(), nullptr);
  EXPECT_EQ(loaded->clockObject()->TypeCode(), kClassTransform);
  EXPECT_EQ(loaded->clockPropertyId(), kPropertyTransformPositionX);
  // Its record reads back as it was written.
  EXPECT_EQ(bodyOf(*loaded), bodyOf(*animator));
}

INSTANTIATE_TEST_SUITE_P(EveryClass, AnimatorRoundTripTest, testing::ValuesIn(kAnimatorCases), caseName);

// The root clock is stored as no reference and read back as the copy's own.
TEST(AnimatorRoundTripRootClockTest, TheRootClockIsBoundOnReading) {
  BehaviourWorld world;
  Universe& universe = world.universe();
  Transform* box = world.addObject("Box", {});
  auto* track = static_cast<KeyframeTrack*>(universe.CreateResource(kClassVector3Track));
  fillKeys(track);
  universe.AddResourceAt(track, world.source());
  auto* animator = static_cast<PositionAnimator*>(universe.CreateNode(kClassPositionAnimator));
  animator->SetClock(universe.GetRootClock(), kPropertyClockValue);
  animator->SetTrackAndTarget(track, world.nodeOf(box, 2000));
  universe.AddNode(animator, true);
  const Bytes block = world.WriteUniverseBlock();

  BehaviourWorld copy;
  MemoryStreamReader reader(block.data(), block.size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  ObjectTable* table = copy.universe().objectTable()->asObjectTable();
  ASSERT_EQ(table->LoadReplace(reader), kOk);
  table->Clear();
  auto* loaded = static_cast<Animator*>(copy.universe().FindNodeOfClass(kClassPositionAnimator));
  ASSERT_NE(loaded, nullptr);
  // This compares identity: the copy's root clock is a different object from the one given to
  // SetClock above, so a pointer carried over from the first world would fail.
  EXPECT_EQ(loaded->clockObject(), copy.universe().GetRootClock());
  EXPECT_EQ(loaded->clockPropertyId(), kPropertyClockValue);
  EXPECT_EQ(bodyOf(*loaded), bodyOf(*animator));
}

// --- deletion ----------------------------------------------------------------------------------

TEST(AnimatorDeletionTest, ATrackGoesWithItsLastAnimator) {
  BehaviourWorld world;
  Universe& universe = world.universe();
  Transform* box = world.addObject("Box", {});
  auto* track = static_cast<Vector3Track*>(universe.CreateResource(kClassVector3Track));
  fillKeys(track);
  universe.AddResourceAt(track, world.source());
  // The link watches the track without keeping it alive, so it can tell whether the track still
  // exists when the raw pointer can no longer be used.
  const ObjectLink trackLink(track);
  Animator* animators[2] = {};
  // The loop variable is a reference to the array slot, so the assignment at the end of the body
  // fills the array for the deletions below.
  for (Animator*& animator : animators) {
    auto* position = static_cast<PositionAnimator*>(universe.CreateNode(kClassPositionAnimator));
    position->SetClock(universe.GetRootClock(), kPropertyClockValue);
    position->SetTrackAndTarget(track, world.nodeOf(box, 2000));
    universe.AddNode(position, true);
    animator = position;
  }
  ASSERT_EQ(track->userCount(), 2);
  universe.DeleteNode(animators[0]);
  // Has to be an ASSERT: the next line dereferences the track, which is valid only while the link
  // is bound.
  ASSERT_TRUE(trackLink.isBound());
  EXPECT_EQ(track->userCount(), 1);
  universe.DeleteNode(animators[1]);
  // From here the raw track pointer must not be used, as the second deletion brought the user
  // count from 1 to 0 and the track went with it. Only the link and the universe's track list are
  // asked.
  EXPECT_FALSE(trackLink.isBound());
  EXPECT_EQ(universe.animationLists()->tracks().count(), 0);
}

// --- retargeting ---------------------------------------------------------------------------------

TEST(RetargetTransformAnimatorsTest, AnimatorsOfTheOldObjectTakeTheMovableNewOneAsReference) {
  BehaviourWorld world;
  Universe& universe = world.universe();
  Transform* oldPlace = world.addObject("Old", {});
  Transform* newPlace = world.addObject("New", {5.0f, 0.0f, 0.0f});
  // The first user of each transform is the mesh node that addObject made for it. Retargeting
  // takes these nodes, while the reference it sets is the transform behind the new one.
  auto* oldNode = static_cast<MeshNode*>(oldPlace->userAt(0));
  auto* newNode = static_cast<MeshNode*>(newPlace->userAt(0));
  auto* vectors = static_cast<Vector3Track*>(universe.CreateResource(kClassVector3Track));
  fillKeys(vectors);
  universe.AddResourceAt(vectors, world.source());
  auto* rotations = static_cast<RotationTrack*>(universe.CreateResource(kClassRotationTrack));
  fillKeys(rotations);
  universe.AddResourceAt(rotations, world.source());
  // One animator on the 2000 node and one on the 5000 node, so the test covers retargeting of
  // animators that hang on different transform nodes of the same object.
  auto* mover = static_cast<PositionAnimator*>(universe.CreateNode(kClassPositionAnimator));
  mover->SetClock(universe.GetRootClock(), kPropertyClockValue);
  mover->SetTrackAndTarget(vectors, world.nodeOf(oldPlace, 2000));
  universe.AddNode(mover, true);
  auto* turner = static_cast<OrientationAnimator*>(universe.CreateNode(kClassOrientationAnimator));
  turner->SetClock(universe.GetRootClock(), kPropertyClockValue);
  turner->SetTrackAndTarget(rotations, world.nodeOf(oldPlace, 5000));
  universe.AddNode(turner, true);

  // Not a movable object: nothing changes.
  universe.RetargetTransformAnimators(oldNode, newNode);
  EXPECT_EQ(mover->reference(), nullptr);
  EXPECT_EQ(turner->reference(), nullptr);

  newNode->SetMovableObject(true);
  // Being movable is what gives the node its anchor points; the same call that changed nothing
  // before now takes effect.
  ASSERT_NE(newNode->anchorPoints(), nullptr);
  universe.RetargetTransformAnimators(oldNode, newNode);
  EXPECT_EQ(mover->reference(), newPlace);
  EXPECT_EQ(turner->reference(), newPlace);
  // The reference must also be reported as something the animator reads, since the update order is
  // built from such answers: the new object's transform has to be up to date before the mover
  // runs.
  EXPECT_TRUE(mover->ReadsProperty(newPlace, kAnyProperty));
  // Still driving the old object's nodes.
  EXPECT_EQ(mover->targetNode(), world.nodeOf(oldPlace, 2000));
}

// --- the geometry rule ---------------------------------------------------------------------------

// A mesh modifier as far as the rule needs one: it writes its geometry and
// notes what the rule tells it.
class TestMeshModifier : public BehaviourBase {
 public:
  explicit TestMeshModifier(ClassCode code) : mCode(code) {}
  // The qualified name calls this class's own Detach while its members still exist. The geometry
  // must not be left with a dependant that is gone.
  ~TestMeshModifier() override { TestMeshModifier::Detach(); }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 1; }
  std::uint16_t EndTag() const override { return 1; }
  // Together with the output reported below, this ties the modifier to its geometry; it is null
  // before modify() and after Detach().
  ObjectBase* ModifiedGeometry() const override { return mGeometry; }
  void SetAnimatedBase(bool on) override { animatedBase = on; }
  void MarkForRecompute() override { ++recomputes; }
  // The output exists only while a geometry is set. GetOutput can therefore ignore its index, and
  // callers must check the count before asking.
  int GetOutputCount() const override { return mGeometry != nullptr ? 1 : 0; }
  void GetOutput(int, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = mGeometry;
    *outId = 10300006;
  }
  ResultCode Evaluate() override { return kOk; }
  // Undoes modify() and clears the pointer, so a second call, such as the one from the destructor
  // after an earlier detach, does not remove the dependant twice. The base class part runs in
  // either case.
  void Detach() override {
    if (mGeometry != nullptr) mGeometry->RemoveOutputDependant(this);
    mGeometry = nullptr;
    BehaviourBase::Detach();
  }
  // Call this on a modifier that has no geometry yet: it registers with the new geometry without
  // leaving an earlier one. Detach() is the matching call.
  void modify(LinkedObject* geometry) {
    mGeometry = geometry;
    geometry->AddOutputDependant(this);
  }

  bool animatedBase = false;
  int recomputes = 0;

 private:
  ClassCode mCode;
  LinkedObject* mGeometry = nullptr;
};

class GeometryRuleTest : public testing::Test {
 protected:
  void SetUp() override {
    Universe& universe = world.universe();
    shape = static_cast<LinkedObject*>(universe.CreateResource(kClassBoxShape));
    universe.AddResourceAt(shape, world.source());
    points = static_cast<VertexDataTrack*>(universe.CreateResource(kClassVertexDataTrack));
    fillKeys(points);
    universe.AddResourceAt(points, world.source());
    // The animator writes the geometry before the modifiers do.
    animator = static_cast<VertexDataAnimator*>(universe.CreateNode(kClassVertexDataAnimator));
    animator->SetClock(universe.GetRootClock(), kPropertyClockValue);
    animator->SetTrackAndTarget(points, shape, -1);
    // Added inactive, so each test chooses when to activate it, but added before the modifiers so
    // that it comes ahead of them in the order. Both points matter to the rule under test.
    universe.AddNode(animator, false);
    // The two modifiers are the same test class and differ only in the code they report. The rule
    // has to tell them apart by that code: this one gets its base marked as animated, the
    // refresher is switched off.
    modifier = addModifier(109);
    refresher = addModifier(kClassMeshRefreshModifier);
  }

  TestMeshModifier* addModifier(ClassCode code) {
    // Made with new instead of by the universe's factory, so the owner is set by hand. The
    // geometry comes before AddNode, so the modifier already reports its output when it joins
    // active.
    auto* made = new TestMeshModifier(code);
    made->SetOwner(&world.universe());
    made->modify(shape);
    world.universe().AddNode(made, true);
    return made;
  }

  BehaviourWorld world;
  LinkedObject* shape = nullptr;
  VertexDataTrack* points = nullptr;
  VertexDataAnimator* animator = nullptr;
  TestMeshModifier* modifier = nullptr;
  TestMeshModifier* refresher = nullptr;
};

TEST_F(GeometryRuleTest, AnActiveAnimatorBeforeTheModifiersAnimatesTheirBase) {
  // The starting state: an animator that is present but inactive must not affect either modifier.
  EXPECT_FALSE(modifier->animatedBase);
  EXPECT_TRUE(refresher->isActive());

  world.universe().ActivateNode(animator);
  EXPECT_TRUE(modifier->animatedBase);
  // The refresh modifier stands aside while the base is animated.
  EXPECT_FALSE(refresher->isActive());

  // Deactivation reverses both effects and also asks the modifier to recompute, since its last
  // result was built on animated points.
  world.universe().DeactivateNode(animator);
  EXPECT_FALSE(modifier->animatedBase);
  EXPECT_GE(modifier->recomputes, 1);
  EXPECT_TRUE(refresher->isActive());
}

TEST_F(GeometryRuleTest, RemovingTheActiveAnimatorAppliesTheDeactivationRule) {
  world.universe().ActivateNode(animator);
  // Makes sure the rule was in force before the deletion; otherwise the final checks would pass
  // without anything having been undone.
  ASSERT_FALSE(refresher->isActive());
  // Deleting an active animator must have the same effect as deactivating it first. The fixture's
  // animator pointer is not used after this.
  world.universe().DeleteNode(animator);
  EXPECT_FALSE(modifier->animatedBase);
  EXPECT_TRUE(refresher->isActive());
}

// Same geometry and same track as the fixture's animator, and active at once; only its place
// differs. The fixture's own animator stays inactive, so any change seen here would come from the
// late one.
TEST_F(GeometryRuleTest, AnAnimatorAfterTheModifiersLeavesThemAlone) {
  Universe& universe = world.universe();
  auto* late = static_cast<VertexDataAnimator*>(universe.CreateNode(kClassVertexDataAnimator));
  late->SetClock(universe.GetRootClock(), kPropertyClockValue);
  late->SetTrackAndTarget(points, shape, -1);
  universe.AddNode(late, true);
  EXPECT_FALSE(modifier->animatedBase);
  EXPECT_TRUE(refresher->isActive());
}

// --- squad against GLM -------------------------------------------------------------------------

TEST(RotationTrackGlmTest, SmoothPlayMatchesGlmSquadOverInnerKeys) {
#ifndef KESTRANE_HAS_GLM
  // Reports the test as skipped, so a build without GLM does not pass for one that made the
  // comparison.
  GTEST_SKIP() << "GLM is not installed";
#else
  // Four keys in one hemisphere, about different axes.
  const float euler[4][3] = {{0.0f, 0.0f, 0.0f}, {0.4f, 0.1f, 0.0f}, {0.5f, 0.6f, 0.2f}, {0.1f, 0.9f, 0.7f}};
  RotationTrack track;
  glm::quat keys[4];
  for (int k = 0; k < 4; ++k) {
    auto* key = static_cast<RotationKey*>(track.AppendKey(static_cast<float>(k)));
    key->value->SetEulerAngles(euler[k][0], euler[k][1], euler[k][2]);
    const Quaternion& q = key->value->quaternion();
    // The glm::quat constructor takes w first, so the parts are named one by one. Both sides then
    // start from exactly the same key rotations.
    keys[k] = glm::quat(q.w, q.x, q.y, q.z);
  }
  track.UpdateAll();  // tension 1: the plain squad controls
  // GLM's squad has no tension setting, so the two curves can be compared only while the track's
  // tension is 1.
  ASSERT_FLOAT_EQ(track.tension(), 1.0f);
  // The controls for keys 1 and 2 each need a neighbour on either side. That is why the test uses
  // four keys and compares only the span between the middle two.
  const glm::quat a = glm::intermediate(keys[0], keys[1], keys[2]);
  const glm::quat b = glm::intermediate(keys[1], keys[2], keys[3]);
  for (const float u : {0.0f, 0.2f, 0.5f, 0.75f, 0.95f}) {
    Rotation out;
    // Keys stand at whole times, so u = 0.5 means track time 1.5, halfway from key 1 to key 2. GLM
    // takes the same u as a fraction of that span because the span is 1 long.
    track.ValueAt(1.0f + u, 2, 5, 5, &out);
    const Quaternion& ours = out.quaternion();
    const glm::quat expected = glm::squad(keys[1], keys[2], a, b, u);
    // q and -q are one rotation.
    const float dot = ours.w * expected.w + ours.x * expected.x + ours.y * expected.y + ours.z * expected.z;
    // For unit quaternions the dot product is 1 when they are equal and -1 when they are negated,
    // and both mean the same rotation, so the absolute value is compared.
    EXPECT_NEAR(std::fabs(dot), 1.0f, 2e-5f) << "u = " << u;
  }
#endif
}

}  // namespace
}  // namespace kestrane::test
