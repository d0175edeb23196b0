// The joints at work: the angle functions, the hinge's limit states, the
// placement invariants of the three joints over seeded random poses, the
// degenerate cases, drag following, reversal and rebinding, axis presets,
// and the gizmo colours.
#include "behaviours/BallJoint.h"
#include "behaviours/HingeJoint.h"
#include "behaviours/SliderJoint.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "render/RecordingRenderer.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/MathConstants.h"
#include "core/ObjectLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace kestrane::test {
namespace {

// The check needs all three components because std::isfinite is false for NaN and for both
// infinities, so one bad component is enough to fail the vector.
bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finite(const Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// The axis is passed on at whatever length the caller gives; rotation() in the random-pose fixture
// hands in axes that are not of unit length.
Rotation about(const Vector3& axis, float angle) {
  Rotation r;
  r.SetAxisAngle(axis, angle);
  return r;
}

// --- angle functions -------------------------------------------------------------------------

TEST(JointAngleFunctionsTest, Tables) {
  struct Row {
    const char* name;
    float actual;
    float expected;
  };
  // The calls run while the table is being built, so all results exist before the first
  // comparison. Wrap(7.0f) shows why the clamp matters: 7 is first cut to two pi and then brought
  // to 0, where a plain wrap would give about 0.717.
  const Row rows[] = {
      {"Wrap inside", Wrap(1.0f), 1.0f},
      {"Wrap above pi", Wrap(4.0f), 4.0f - kTwoPi},
      {"Wrap below -pi", Wrap(-4.0f), -4.0f + kTwoPi},
      {"Wrap clamps to two pi first", Wrap(7.0f), 0.0f},
      {"ToLimitSide positive range", ToLimitSide(-1.0f, 0.0f, 3.0f), -1.0f + kTwoPi},
      {"ToLimitSide negative range", ToLimitSide(1.0f, -3.0f, 0.0f), 1.0f - kTwoPi},
      {"ToLimitSide range across 0", ToLimitSide(1.0f, -1.0f, 1.0f), 1.0f},
      {"ToLimitSide clamps to pi", ToLimitSide(5.0f, 0.0f, 6.0f), kPi},
      {"Unwrap 0 near 0", Unwrap(0.0f, 0.1f), 0.0f},
      {"Unwrap 0 near two pi", Unwrap(0.0f, 6.0f), kTwoPi},
      {"Unwrap 0 near minus two pi", Unwrap(0.0f, -6.0f), -kTwoPi},
      {"Unwrap 0 below halfway", Unwrap(0.0f, 3.0f), 0.0f},
      // Float pi lies above the true half turn.
      {"Unwrap 0 at float pi", Unwrap(0.0f, kPi), kTwoPi},
      {"Unwrap across pi", Unwrap(3.0f, -3.0f), 3.0f - kTwoPi},
      {"Unwrap across minus pi", Unwrap(-3.0f, 3.0f), -3.0f + kTwoPi},
      {"Unwrap near", Unwrap(1.0f, 0.0f), 1.0f},
      {"Unwrap clamps x", Unwrap(4.0f, 0.0f), kPi},
  };
  for (const Row& row : rows) EXPECT_NEAR(row.actual, row.expected, 1e-5f) << row.name;

  struct Arc {
    float a, lo, hi;
    bool inside;
  };
  // A lower end greater than the upper one means an arc through pi: 2.5..-2.5 covers 2.5 up to pi
  // and -pi up to -2.5, so 3 and -3 are inside and 0 is outside. The ends belong to the arc, which
  // is why 1..1 still contains 1.
  const Arc arcs[] = {{0.0f, -1.0f, 1.0f, true},   {2.0f, -1.0f, 1.0f, false}, {3.0f, 2.5f, -2.5f, true},
                      {-3.0f, 2.5f, -2.5f, true},  {0.0f, 2.5f, -2.5f, false}, {kPi, 2.5f, -2.5f, true},
                      {-kPi, 2.5f, -2.5f, true},   {1.0f, 1.0f, 1.0f, true}};
  for (const Arc& arc : arcs) {
    EXPECT_EQ(InArc(arc.a, arc.lo, arc.hi), arc.inside) << arc.a << " in " << arc.lo << ".." << arc.hi;
  }
}

TEST(JointAngleFunctionsTest, AxisPresets) {
  // The match has a tolerance: 0.9995 along y still counts as the y preset, while (0.7, 0.7, 0) is
  // too far from every axis and falls to kAxisPresetOther. The negative axes have numbers of their
  // own, 5 for -z and 4 for -y.
  EXPECT_EQ(axisPresetOf({0.0f, 0.9995f, 0.0f}), 1);
  EXPECT_EQ(axisPresetOf({0.0f, 0.0f, -1.0f}), 5);
  EXPECT_EQ(axisPresetOf({0.7f, 0.7f, 0.0f}), kAxisPresetOther);
  const Vector3 other = axisPresetDirection(kAxisPresetOther);
  EXPECT_NEAR(other.x, 1.0f / std::sqrt(3.0f), 1e-6f);
  // A tolerance of zero demands exactly -1, so the preset direction must come out without
  // rounding.
  EXPECT_NEAR(axisPresetDirection(4).y, -1.0f, 0.0f);
}

// --- a world with two objects and joints between them ----------------------------------------

class JointRig : public testing::Test {
 protected:
  // Both objects start at the origin, so with a joint's pivots also there, the driven object's
  // position or turn can be read directly as the joint's value.
  void SetUp() override {
    reference = world.addObject("Frame", {0.0f, 0.0f, 0.0f});
    driven = world.addObject("Door", {0.0f, 0.0f, 0.0f});
  }

  // The cast is unchecked, so code must name the class T. The joint is bound to its two objects
  // and to the driven object's transform node before it joins the universe, so it is never added
  // half set up. Each call makes another joint.
  template <typename T>
  T* make(ClassCode code, Transform* ref, Transform* drv) {
    auto* joint = static_cast<T*>(world.universe().CreateNode(code));
    joint->SetObjects(ref, drv, world.nodeOf(drv, kJointEvaluationOrder));
    world.universe().AddNode(joint, true);
    return joint;
  }
  HingeJoint* hinge() { return make<HingeJoint>(kClassHingeJoint, reference, driven); }
  BallJoint* ball() { return make<BallJoint>(kClassBallJoint, reference, driven); }
  SliderJoint* slider() { return make<SliderJoint>(kClassSliderJoint, reference, driven); }

  // One evaluation of the joint at weight 1, applied to the driven object.
  void apply(Joint* joint) {
    // The joint's Evaluate leaves its result pending on the output node, and the node's own
    // Evaluate then moves the object, so the order matters. A failed ASSERT returns from this
    // helper only; the calling test goes on.
    ASSERT_EQ(joint->Evaluate(), kOk);
    ASSERT_EQ(joint->outputNode()->Evaluate(), kOk);
  }

  BehaviourWorld world;
  Transform* reference = nullptr;
  Transform* driven = nullptr;
};

using HingeLimitTest = JointRig;

// The door turned about the hinge axis (x) by each angle in turn; what the
// measurement makes of it.
TEST_F(HingeLimitTest, LimitStates) {
  // One measurement: turn is the door's absolute angle about x, while angle and atLimit are what
  // the hinge must report for it.
  struct Step {
    float turn;
    float angle;
    bool atLimit;
  };
  struct Case {
    const char* name;
    float lower, upper;
    std::vector<Step> steps;
  };
  // In the first case 0.8 is beyond 0.5, so the hinge reports 0.5 and stays there until 0.2 brings
  // it back inside. The range -4..4 spans 8 radians, more than a full turn, so nothing is cut. For
  // -1.0 against -0.5..0.5 the lower end is 0.5 away and the upper one 1.5, so the lower wins.
  const Case cases[] = {
      {"HeldAtTheLimitWhileOutside", -0.5f, 0.5f, {{0.8f, 0.5f, true}, {0.8f, 0.5f, true}, {0.2f, 0.2f, false}}},
      {"ArcAcrossPi", 2.5f, -2.5f, {{3.0f, 3.0f, false}, {-3.0f, -3.0f, false}, {0.0f, -2.5f, true}}},
      {"FullTurnRangeTakesEverything", -4.0f, 4.0f, {{3.0f, 3.0f, false}, {-2.0f, -2.0f, false}}},
      {"LowerLimitNearest", -0.5f, 0.5f, {{-1.0f, -0.5f, true}}},
  };
  for (const Case& c : cases) {
    // The door goes back to no turn before the next hinge is made, so a case does not start from
    // the last step of the one before it.
    driven->SetOrientation(Rotation());
    HingeJoint* h = hinge();
    h->setLimitsOn(true);
    h->SetLowerLimit(c.lower);
    h->SetUpperLimit(c.upper);
    for (const Step& step : c.steps) {
      // The turn replaces the previous one and does not add to it. The hinge itself lives through
      // all steps of a case, so its limit state carries over from one measurement to the next.
      driven->SetOrientation(about({1.0f, 0.0f, 0.0f}, step.turn));
      h->Measure();
      EXPECT_NEAR(h->angle(), step.angle, 1e-4f) << c.name << " turn " << step.turn;
      EXPECT_EQ(h->atLimit(), step.atLimit) << c.name << " turn " << step.turn;
    }
    // The hinge leaves the universe, then lets go of its transforms, and is freed last. Otherwise
    // the next case would run with an old hinge on the same door, or with pointers to freed
    // memory.
    world.universe().RemoveNode(h);
    h->Detach();
    delete h;
  }
}

TEST_F(HingeLimitTest, SetAngleAndReverse) {
  HingeJoint* h = hinge();
  h->setLimitsOn(true);
  h->SetLowerLimit(3.0f);
  h->SetUpperLimit(5.0f);
  h->SetAngle(4.0f);
  // The door still stands unturned, so reading it would not give 4. That the angle survives shows
  // that a value just set takes precedence over the object's pose in the next measurement.
  h->Measure();
  EXPECT_FLOAT_EQ(h->angle(), 4.0f);
  // Inside [-pi, pi] the value goes to the limits' side of the turn.
  h->SetAngle(-2.0f);
  // -2 is outside 3..5, but the same direction one turn further on, -2 + 6.283 = 4.283, is inside.
  EXPECT_NEAR(h->angle(), -2.0f + kTwoPi, 1e-5f);

  h->SetLowerLimit(-1.0f);
  h->SetUpperLimit(2.0f);
  // Reversing makes the old reference the driven object, so the node handed over has to be one
  // that drives the reference.
  TransformNode* node = world.nodeOf(reference, kJointEvaluationOrder);
  // Seen from the other object the same turn has the opposite sign, so the limits change sign and
  // swap places: -1..2 becomes -2..1. Negating without swapping would leave the lower limit above
  // the upper.
  h->Reverse(node);
  EXPECT_FLOAT_EQ(h->lowerLimit(), -2.0f);
  EXPECT_FLOAT_EQ(h->upperLimit(), 1.0f);
  EXPECT_EQ(h->GetDrivenTransform(), reference);
  EXPECT_EQ(h->GetReferenceTransform(), driven);
  EXPECT_EQ(h->outputNode(), node);
  // Limits stay in range, and a change leaves the limit.
  h->SetUpperLimit(9.0f);
  EXPECT_FLOAT_EQ(h->upperLimit(), kTwoPi);
}

TEST_F(HingeLimitTest, TurnedByTheUserReportsTheTurn) {
  HingeJoint* h = hinge();
  // A new hinge follows its object: the door turned by 0.5 is read as the angle and is not turned
  // back.
  driven->SetOrientation(about({1.0f, 0.0f, 0.0f}, 0.5f));
  apply(h);
  EXPECT_NEAR(h->angle(), 0.5f, 1e-5f);
  // Follows off: the stored angle holds the object.
  h->SetFollows(false);
  h->SetAngle(0.25f);
  // The door is turned to 1.0 behind the hinge's back; since it no longer follows, evaluating must
  // bring the door back to 0.25 and leave the stored angle alone.
  driven->SetOrientation(about({1.0f, 0.0f, 0.0f}, 1.0f));
  apply(h);
  EXPECT_NEAR(h->angle(), 0.25f, 1e-6f);
  Vector3 axis;
  float angle = 0.0f;
  driven->rotation().GetAxisAngle(&axis, &angle);
  EXPECT_NEAR(angle, 0.25f, 1e-4f);
  EXPECT_EQ(h->GetOutputCount(), 1);
}

// --- invariants over seeded random poses -----------------------------------------------------

class JointInvariantTest : public JointRig {
 protected:
  // Elements of a braced list are evaluated from left to right, so x, y and z take their numbers
  // from the generator in a fixed order.
  Vector3 point(float range) { return {uniform(-range, range), uniform(-range, range), uniform(-range, range)}; }
  Rotation rotation() {
    Vector3 axis = point(1.0f);
    // An axis of almost no length gives no usable direction, so z takes its place.
    if (axis.IsNearZero(1e-3f)) axis = {0.0f, 0.0f, 1.0f};
    return about(axis, uniform(-kPi, kPi));
  }
  // The distribution is made anew for each number, so the generator holds all the state. The
  // standard leaves the distribution's algorithm open, so the same seed can give other poses with
  // another standard library.
  float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); }
  // Gives both objects a random place, turn and scale. The reference is scaled evenly, which keeps
  // its mapped directions parallel to the merely rotated ones that the tests compare with; the
  // driven object gets a different factor for each axis, so its pivot must be met through an
  // uneven scale.
  void placeBoth() {
    reference->SetPosition(point(2.0f));
    reference->SetOrientation(rotation());
    const float s = uniform(0.5f, 2.0f);
    reference->SetScale({s, s, s});
    driven->SetPosition(point(2.0f));
    driven->SetOrientation(rotation());
    driven->SetScale({uniform(0.5f, 2.0f), uniform(0.5f, 2.0f), uniform(0.5f, 2.0f)});
  }

  // The fixture is built anew for each test, so each test starts the sequence from the same seed.
  // An added or moved draw changes all poses after it in that test.
  std::mt19937 random{41};
};

TEST_F(JointInvariantTest, HingePivotsMeetAndAxesAlign) {
  HingeJoint* h = hinge();
  for (int i = 0; i < 100; ++i) {
    // Odd rounds run with limits and even rounds without, so one loop covers both paths. Both
    // poses are written straight into the joint through the references it returns.
    const bool limits = i % 2 == 1;
    h->referencePose() = {point(1.0f), rotation()};
    h->drivenPose() = {point(1.0f), rotation()};
    h->setLimitsOn(limits);
    h->SetLowerLimit(-0.5f);
    h->SetUpperLimit(1.0f);
    placeBoth();
    apply(h);
    Vector3 a;
    reference->MapPoint(h->referencePose().position, &a);
    Vector3 b;
    driven->MapPoint(h->drivenPose().position, &b);
    // The tolerance grows with the distance from the origin because float steps do: a pivot 3
    // units out may miss by 4e-5.
    EXPECT_LT(Distance(a, b), 1e-5f * (1.0f + a.length())) << i;
    Rotation q;
    q.SetProduct(reference->rotation(), h->referencePose().rotation);
    Rotation p;
    p.SetProduct(driven->rotation(), h->drivenPose().rotation);
    // A dot product this close to 1 leaves about 0.0045 radians between the axes and also rules
    // out opposite directions. The axes are built from rotations alone, so the scales play no
    // part.
    EXPECT_GT(q.GetXAxis().dot(p.GetXAxis()), 1.0f - 1e-5f) << i;
    if (limits) {
      EXPECT_GE(h->angle(), -0.5f - 1e-6f) << i;
      EXPECT_LE(h->angle(), 1.0f + 1e-6f) << i;
    }
    // The angle placed is the angle measured again.
    const float placed = h->angle();
    // Measuring the object where the joint has just put it must give the same angle again, or the
    // joint would creep with each evaluation. The wider tolerance leaves room for the way through
    // rotations and back.
    h->Measure();
    EXPECT_NEAR(h->angle(), placed, 1e-3f) << i;
  }
}

TEST_F(JointInvariantTest, BallPivotsMeetAndTheAxisStaysInTheCone) {
  BallJoint* b = ball();
  b->setLimitsOn(true);
  // The cone angle is the full opening: 1.0 lets the axis lean by 0.5 to any side, which is the
  // bound checked at the end of the loop.
  b->SetConeAngle(1.0f);
  for (int i = 0; i < 100; ++i) {
    b->referencePivot() = point(1.0f);
    b->drivenPivot() = point(1.0f);
    b->referenceLimitFrame().Assign(rotation());
    b->drivenLimitFrame().Assign(rotation());
    placeBoth();
    apply(b);
    Vector3 a;
    reference->MapPoint(b->referencePivot(), &a);
    Vector3 p;
    driven->MapPoint(b->drivenPivot(), &p);
    EXPECT_LT(Distance(a, p), 1e-5f * (1.0f + a.length())) << i;
    Vector3 c;
    // The cone's axis belongs to the reference, so it is taken into the scene through that
    // transform before it is compared with the driven object's limit axis.
    reference->MapDirection(b->referenceLimitFrame().GetXAxis(), &c);
    Rotation limit;
    limit.SetProduct(driven->rotation(), b->drivenLimitFrame());
    EXPECT_LE(AngleBetween(c, limit.GetXAxis()), 0.5f + 1e-4f) << i;
  }
}

TEST_F(JointInvariantTest, SliderStaysOnTheRail) {
  SliderJoint* s = slider();
  for (int i = 0; i < 100; ++i) {
    // Here the even rounds are the limited ones, so the first pose already runs into the limits'
    // path.
    const bool limits = i % 2 == 0;
    s->referencePose() = {point(1.0f), rotation()};
    s->drivenPose() = {point(1.0f), rotation()};
    s->SetLimitsOn(limits);
    s->SetMinimum(-1.0f);
    s->SetMaximum(1.5f);
    placeBoth();
    apply(s);
    Vector3 pr;
    reference->MapPoint(s->referencePose().position, &pr);
    Vector3 pd;
    driven->MapPoint(s->drivenPose().position, &pd);
    Vector3 rail;
    s->GetSceneRail(&rail);
    // With a rail of unit length, the cross product's length is how far the driven pivot lies off
    // the rail, and the dot product is how far along it lies. The distance must equal the latter
    // in scene units, whatever the reference's scale.
    const Vector3 gap = pd.minus(pr);
    EXPECT_LT(gap.cross(rail).length(), 1e-4f) << i;
    EXPECT_NEAR(gap.dot(rail), s->distance(), 1e-4f) << i;
    if (limits) {
      // No slack is given: a clamped distance must not pass its limit even by rounding.
      EXPECT_GE(s->distance(), -1.0f);
      EXPECT_LE(s->distance(), 1.5f);
    }
  }
}

// --- the Parts' worked cases -----------------------------------------------------------------

TEST_F(JointRig, BallConeTurnsTheDragBackOntoTheCone) {
  BallJoint* b = ball();
  b->setLimitsOn(true);
  b->SetConeAngle(1.0f);
  // Turning about z by 0.8 tilts the x axis by the same 0.8. The cone of 1.0 allows 0.5, so the
  // measured rotation comes out at 0.5.
  driven->SetOrientation(about({0.0f, 0.0f, 1.0f}, 0.8f));
  b->Measure();
  EXPECT_NEAR(b->relativeRotation().GetAngle(), 0.5f, 1e-5f);
  // Limits off: the drag is taken over.
  b->setLimitsOn(false);
  b->Measure();
  EXPECT_NEAR(b->relativeRotation().GetAngle(), 0.8f, 1e-5f);
  // The cone angle is kept within 0 and two pi: 7 is cut to two pi and -1 is raised to 0.
  b->SetConeAngle(7.0f);
  EXPECT_FLOAT_EQ(b->coneAngle(), kTwoPi);
  b->SetConeAngle(-1.0f);
  EXPECT_FLOAT_EQ(b->coneAngle(), 0.0f);
}

TEST_F(JointRig, BallSetRotationIsUsedOnceThenMeasuredAgain) {
  BallJoint* b = ball();
  driven->SetOrientation(about({0.0f, 1.0f, 0.0f}, 0.3f));
  // The rotation set differs from the door's in both axis and size, so the 1.0 after evaluation
  // can only come from the set value and not from the measured 0.3.
  ASSERT_EQ(b->SetRotation(kPropertyBallRelativeRotation, 0, about({1.0f, 0.0f, 0.0f}, 1.0f)), kOk);
  apply(b);
  EXPECT_NEAR(driven->rotation().GetAngle(), 1.0f, 1e-4f);
  // The door is moved again by hand. The value set earlier has been used up, so this evaluation
  // must report the 0.3 it finds and not go back to 1.0.
  driven->SetOrientation(about({0.0f, 1.0f, 0.0f}, 0.3f));
  apply(b);
  EXPECT_NEAR(b->relativeRotation().GetAngle(), 0.3f, 1e-4f);
}

TEST_F(JointRig, SliderRangeAndProjection) {
  SliderJoint* s = slider();
  // Both pivots are at the origin and the rail runs along x, so x is the distance. A new slider
  // already has limits on with its maximum at 5, so 7 is cut to 5.
  driven->SetPosition({7.0f, 0.0f, 0.0f});
  apply(s);
  EXPECT_FLOAT_EQ(s->distance(), 5.0f);
  EXPECT_NEAR(driven->GetPosition().x, 5.0f, 1e-5f);
  // A minimum above the maximum is held at the maximum, 6 becoming 5, so the range never turns
  // over.
  s->SetMinimum(6.0f);
  EXPECT_FLOAT_EQ(s->minimum(), 5.0f);
  // The range is opened again before the next step; with the minimum left at 5, the distance 2
  // would be pushed up to 5.
  s->SetMinimum(0.0f);
  // Sideways off the rail: the projection, and back onto the rail.
  driven->SetPosition({2.0f, 1.0f, -1.0f});
  apply(s);
  EXPECT_NEAR(s->distance(), 2.0f, 1e-5f);
  EXPECT_NEAR(driven->GetPosition().y, 0.0f, 1e-5f);
  // Limits off: without bound; follows off: held at the stored distance.
  s->SetLimitsOn(false);
  driven->SetPosition({40.0f, 0.0f, 0.0f});
  apply(s);
  EXPECT_NEAR(s->distance(), 40.0f, 1e-4f);
  s->SetFollows(false);
  // The object is left at 1 while 3 is stored, so ending at 3 shows that the stored distance
  // drives it.
  s->SetDistance(3.0f);
  driven->SetPosition({1.0f, 0.0f, 0.0f});
  apply(s);
  EXPECT_NEAR(driven->GetPosition().x, 3.0f, 1e-5f);
  EXPECT_EQ(s->GetOutputCount(), 1);
}

TEST_F(JointRig, AxisPresetsOfTheHinge) {
  HingeJoint* h = hinge();
  // The hinge axis is set slightly off y, by 0.0004 in z, and still has to be recognised as preset
  // 1.
  h->referencePose().rotation.AlignAxis(0, {0.0f, 1.0f, 0.0004f});
  EXPECT_EQ(h->GetInt(kPropertyHingeAxisPreset, 0), 1);
  // Choosing 6 while the axis matches a preset has to move it to a direction that matches none,
  // the diagonal with 1/sqrt(3), about 0.577, in each component.
  ASSERT_EQ(h->SetInt(kPropertyHingeAxisPreset, 0, 6), kOk);
  Vector3 axis;
  ASSERT_EQ(h->GetVector3(kPropertyHingeSceneAxis, 0, &axis), kOk);
  EXPECT_NEAR(axis.x, 1.0f / std::sqrt(3.0f), 1e-5f);
  EXPECT_NEAR(axis.z, 1.0f / std::sqrt(3.0f), 1e-5f);
  // Already none of the presets: 6 changes nothing; 9 is ignored.
  ASSERT_EQ(h->SetInt(kPropertyHingeAxisPreset, 0, 6), kOk);
  ASSERT_EQ(h->SetInt(kPropertyHingeAxisPreset, 0, 9), kOk);
  ASSERT_EQ(h->GetVector3(kPropertyHingeSceneAxis, 0, &axis), kOk);
  EXPECT_NEAR(axis.y, 1.0f / std::sqrt(3.0f), 1e-5f);
  ASSERT_EQ(h->SetInt(kPropertyHingeAxisPreset, 0, 2), kOk);
  EXPECT_EQ(h->GetInt(kPropertyHingeAxisPreset, 0), 2);
}

// --- degenerate cases ------------------------------------------------------------------------

TEST_F(JointRig, DegenerateCasesContributeOnlyFiniteValues) {
  // The edit is a plain function pointer, so the lambdas below can capture nothing and have to
  // work on the joint and objects passed to them.
  struct Case {
    const char* name;
    ClassCode code;
    void (*edit)(Joint*, Transform* reference, Transform* driven);
  };
  const Case cases[] = {
      {"HingeZeroAxis", kClassHingeJoint,
       [](Joint* j, Transform*, Transform*) {
         j->SetVector3(kPropertyHingeSceneAxis, 0, {0.0f, 0.0f, 0.0f});
         j->SetVector3(kPropertyHingeAxis, 0, {0.0f, 0.0f, 0.0f});
       }},
      {"HingeCoincidentPivots", kClassHingeJoint,
       [](Joint* j, Transform*, Transform* d) {
         // The driven pivot is 1 along x in an object standing at -1, so it falls on the origin,
         // exactly on the reference's pivot, and the vector between the two has no length.
         static_cast<HingeJoint*>(j)->drivenPose().position = {1.0f, 0.0f, 0.0f};
         d->SetPosition({-1.0f, 0.0f, 0.0f});
       }},
      {"BallAntiparallelCone", kClassBallJoint,
       [](Joint* j, Transform*, Transform* d) {
         auto* b = static_cast<BallJoint*>(j);
         b->setLimitsOn(true);
         b->SetConeAngle(1.0f);
         // Half a turn about z points the limit axis straight away from the cone's axis. Their
         // cross product vanishes, so it gives no axis about which to turn back.
         d->SetOrientation(about({0.0f, 0.0f, 1.0f}, kPi));
       }},
      {"SliderZeroRail", kClassSliderJoint,
       [](Joint* j, Transform*, Transform*) { j->SetVector3(kPropertySliderSceneRail, 0, {0.0f, 0.0f, 0.0f}); }},
      {"HingeNaNAngle", kClassHingeJoint,
       [](Joint* j, Transform*, Transform*) { j->SetFloat(kPropertyHingeAngle, 0, std::nanf("")); }},
  };
  for (const Case& c : cases) {
    driven->SetPosition({0.0f, 0.0f, 0.0f});
    driven->SetOrientation(Rotation());
    // These joints are bound but not added to the universe; the test evaluates them by hand, and
    // Detach and delete are enough to end them.
    auto* joint = static_cast<Joint*>(world.universe().CreateNode(c.code));
    joint->SetObjects(reference, driven, world.nodeOf(driven, kJointEvaluationOrder));
    c.edit(joint, reference, driven);
    EXPECT_EQ(joint->Evaluate(), kOk) << c.name;
    TransformNode* node = joint->outputNode();
    // The pending values are checked before the node runs, so a NaN is caught at the joint and not
    // only after it has reached the object.
    EXPECT_TRUE(finite(node->pendingPosition())) << c.name;
    EXPECT_TRUE(finite(node->pendingOrientation().quaternion())) << c.name;
    (void)node->Evaluate();
    EXPECT_TRUE(finite(driven->GetPosition())) << c.name;
    if (c.code == kClassBallJoint) {
      // The antiparallel axis ends on the cone's surface.
      Rotation limit;
      limit.SetProduct(driven->rotation(), static_cast<BallJoint*>(joint)->drivenLimitFrame());
      EXPECT_NEAR(AngleBetween({1.0f, 0.0f, 0.0f}, limit.GetXAxis()), 0.5f, 1e-4f) << c.name;
    }
    joint->Detach();
    delete joint;
  }
  // Driven and reference the same, or links missing: nothing.
  auto* same = static_cast<HingeJoint*>(world.universe().CreateNode(kClassHingeJoint));
  TransformNode* node = world.nodeOf(driven, kJointEvaluationOrder);
  // The count before binding is the measure for the next checks. One transform in both roles adds
  // one reader, not two, and Detach has to take exactly that one away again.
  const int readers = driven->inputDependantCount();
  same->SetObjects(driven, driven, node);
  EXPECT_EQ(driven->inputDependantCount(), readers + 1);
  EXPECT_EQ(same->Evaluate(), kNothingDone);
  same->Detach();
  EXPECT_EQ(driven->inputDependantCount(), readers);
  delete same;
  // A released link: the joint lets go of all three.
  HingeJoint* released = hinge();
  // Only the reference is released, yet the driven link must go as well, so a joint is either
  // fully bound or not bound at all.
  released->ReleaseInput(reference, kAnyProperty);
  EXPECT_EQ(released->GetDrivenTransform(), nullptr);
  EXPECT_EQ(released->Evaluate(), kNothingDone);
  // This slider never had objects set; evaluating it and offering it a drag must both return
  // quietly and not reach through the empty links.
  SliderJoint unbound;
  EXPECT_EQ(unbound.Evaluate(), kNothingDone);
  EXPECT_FALSE(unbound.FollowDrag(2, kChannelAbsolutePosition));
}

// --- drag following ---------------------------------------------------------------------------

TEST_F(JointRig, FollowDragModes) {
  HingeJoint* h = hinge();
  // Bit 0: the drag becomes the value.
  driven->SetOrientation(about({1.0f, 0.0f, 0.0f}, 0.4f));
  EXPECT_TRUE(h->FollowDrag(1, kChannelAbsoluteOrientation));
  EXPECT_NEAR(h->angle(), 0.4f, 1e-5f);
  // The property reported as changed depends on the mode: bit 0 changes only the angle, bit 1
  // moves the attachment and so concerns the whole object.
  EXPECT_EQ(h->MapDependentProperty(1, kAnyProperty), kPropertyHingeAngle);
  EXPECT_EQ(h->MapDependentProperty(2, kAnyProperty), kWholeObject);
  // Bit 1: a free turn and move re-attach the driven pose where it now is.
  driven->SetOrientation(about({0.0f, 1.0f, 0.0f}, 0.3f));
  driven->SetPosition({0.5f, 0.0f, 0.0f});
  EXPECT_TRUE(h->FollowDrag(2, kChannelAbsolutePositionOrientation));
  // The orientation is copied before the evaluation, which writes to the same transform.
  // Evaluating must then leave the object where the drag put it.
  const Rotation dragged = driven->rotation();
  apply(h);
  EXPECT_TRUE(driven->rotation().IsNear(dragged, 1e-4f));
  EXPECT_NEAR(driven->GetPosition().x, 0.5f, 1e-5f);
  // Neither bit, or the switch set: nothing.
  EXPECT_FALSE(h->FollowDrag(0, kChannelAbsolutePosition));
  h->setJointSwitch(true);
  EXPECT_FALSE(h->FollowDrag(2, kChannelAbsolutePosition));
  // The slider does not look at the switch.
  SliderJoint* s = make<SliderJoint>(kClassSliderJoint, driven, reference);
  s->setJointSwitch(true);
  EXPECT_TRUE(s->FollowDrag(2, kChannelAbsolutePosition));
}

TEST_F(JointRig, TheSwitchHidesTheJointFromTheDrivenChannels) {
  HingeJoint* h = hinge();
  bool position = false, orientation = false, scale = false;
  // With true as the first argument a joint whose switch is set is passed over; with false it
  // still counts, as the last query here shows.
  h->outputNode()->FindDrivenChannels(true, &position, &orientation, &scale);
  EXPECT_TRUE(position && orientation);
  h->setJointSwitch(true);
  // The flags still hold true from the first query, so they are cleared to make sure that false is
  // the second query's own answer.
  position = orientation = scale = false;
  h->outputNode()->FindDrivenChannels(true, &position, &orientation, &scale);
  EXPECT_FALSE(position || orientation);
  h->outputNode()->FindDrivenChannels(false, &position, &orientation, &scale);
  EXPECT_TRUE(position && orientation);
}

// --- rebinding ---------------------------------------------------------------------------------

TEST_F(JointRig, RebindingHangsTheChainFromTheMovedObjectAndStopsOnACycle) {
  Transform* third = world.addObject("Handle", {2.0f, 0.0f, 0.0f});
  // frame <- door <- handle: the handle is moved.
  HingeJoint* first = make<HingeJoint>(kClassHingeJoint, reference, driven);
  SliderJoint* second = make<SliderJoint>(kClassSliderJoint, driven, third);
  // The handle was the end of the chain and has to become its start: the slider turns round so
  // that the handle drives the door, and the hinge turns round so that the door drives the frame.
  rebindJointsForMove(third);
  EXPECT_EQ(second->GetDrivenTransform(), driven);
  EXPECT_EQ(second->GetReferenceTransform(), third);
  EXPECT_EQ(first->GetDrivenTransform(), reference);
  EXPECT_EQ(first->GetReferenceTransform(), driven);
  // A cycle frame <- handle closes the loop: the walk ends.
  BallJoint* closing = make<BallJoint>(kClassBallJoint, third, reference);
  rebindJointsForMove(reference);
  std::vector<Joint*> joints;
  // Each joint touches two of the three objects, so collecting from all three meets it twice. A
  // count of 3 and not 6 shows that a joint already in the list is not added again.
  collectJointsOf(reference, &joints);
  collectJointsOf(driven, &joints);
  collectJointsOf(third, &joints);
  EXPECT_EQ(joints.size(), 3u);
  EXPECT_NE(closing->GetDrivenTransform(), nullptr);
}

// --- gizmos ------------------------------------------------------------------------------------

int colorCount(const RecordingRenderer& renderer, float r, float g, float b) {
  // Counts how often exactly this colour was set, not how much was drawn with it. Calls with fewer
  // than three arguments are skipped before their components are read.
  int n = 0;
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name != "SetColor" || call.arguments.size() < 3) continue;
    if (std::fabs(call.arguments[0] - r) < 1e-6 && std::fabs(call.arguments[1] - g) < 1e-6 &&
        std::fabs(call.arguments[2] - b) < 1e-6) {
      ++n;
    }
  }
  return n;
}

TEST_F(JointRig, GizmoColours) {
  HingeJoint* h = hinge();
  h->setLimitsOn(true);
  RecordingRenderer renderer;
  h->DrawGizmo(nullptr, &renderer);
  EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix"));
  EXPECT_GT(colorCount(renderer, 0.5f, 1.0f, 1.0f), 0);
  EXPECT_GT(colorCount(renderer, 1.0f, 0.5f, 1.0f), 0);
  EXPECT_EQ(colorCount(renderer, 1.0f, 1.0f, 0.0f), 3);
  EXPECT_EQ(colorCount(renderer, 1.0f, 0.5f, 0.0f), 0);
  // Marking the lower limit turns one of the three yellow parts orange, hence 1 and 2 after the 3
  // and 0 before.
  h->MarkProperty(kPropertyHingeLowerLimit);
  renderer.clearCalls();
  h->DrawGizmo(nullptr, &renderer);
  EXPECT_EQ(colorCount(renderer, 1.0f, 0.5f, 0.0f), 1);
  EXPECT_EQ(colorCount(renderer, 1.0f, 1.0f, 0.0f), 2);
  // The switch hides the axis and the ring.
  const int lines = renderer.countOf("Vertex");
  h->setJointSwitch(true);
  renderer.clearCalls();
  h->DrawGizmo(nullptr, &renderer);
  EXPECT_LT(renderer.countOf("Vertex"), lines);

  BallJoint* b = make<BallJoint>(kClassBallJoint, driven, reference);
  b->setLimitsOn(true);
  b->SetConeAngle(1.0f);
  renderer.clearCalls();
  b->DrawGizmo(nullptr, &renderer);
  EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix"));
  EXPECT_EQ(colorCount(renderer, 1.0f, 1.0f, 0.0f), 11);
  SliderJoint* s = make<SliderJoint>(kClassSliderJoint, driven, reference);
  renderer.clearCalls();
  s->DrawGizmo(nullptr, &renderer);
  EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix"));
  EXPECT_EQ(colorCount(renderer, 1.0f, 1.0f, 0.0f), 2);
  EXPECT_EQ(colorCount(renderer, 1.0f, 0.5f, 1.0f), 1);
  // The slider's default range reaches 5 along x, and its box has to extend past both ends of
  // 0..5, or parts of the gizmo would lie outside it.
  const BoundingBox& box = s->GetBoundingBox();
  EXPECT_LT(box.min.x, 0.0f);
  EXPECT_GT(box.max.x, 5.0f);
}

TEST_F(JointRig, CopiesAndFreedoms) {
  HingeJoint* h = hinge();
  h->SetAngle(0.3f);
  Transform* other = world.addObject("Other", {3.0f, 0.0f, 0.0f});
  // The copy keeps the reference and the stored angle but drives the other object. The ball joint
  // further down offers no copy and returns null, so callers have to test for it.
  Constraint* copy = h->CreateCopyFor(other);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDrivenTransform(), other);
  EXPECT_EQ(copy->GetReferenceTransform(), reference);
  EXPECT_FLOAT_EQ(static_cast<HingeJoint*>(copy)->angle(), 0.3f);
  ValueVariant value;
  // The hinge and the slider answer in mirror image: the hinge is free to turn about one axis and
  // fixed in place, the slider is free to move along one axis and fixed in turn.
  EXPECT_EQ(h->GetRotationFreedom(&value), kFreedomOneAxis);
  EXPECT_EQ(h->GetTranslationFreedom(&value), kFreedomFixed);
  EXPECT_EQ(ball()->CreateCopyFor(other), nullptr);
  SliderJoint* s = slider();
  EXPECT_EQ(s->GetTranslationFreedom(&value), kFreedomOneAxis);
  EXPECT_EQ(s->GetRotationFreedom(&value), kFreedomFixed);
  EXPECT_NE(s->CreateCopyFor(other), nullptr);
  EXPECT_TRUE(h->IsPropertyWritable(kPropertyHingeAngle));
  EXPECT_FALSE(h->IsPropertyPrimary(kPropertyHingeDrivenOrientation));
  EXPECT_EQ(h->GetInputOrder(2), 9999);
  EXPECT_EQ(h->EvaluationOrder(), 10000);
}

}  // namespace
}  // namespace kestrane::test

namespace kestrane::test {
namespace {

// Deleting the reference takes the joint with it; the next step runs.
TEST_F(JointRig, DeletingAnObjectTakesItsJointsAlong) {
  // The reference object has a different role in each joint, reference of the hinge and driven
  // object of the slider, so both kinds of link are put to the test.
  HingeJoint* h = hinge();
  SliderJoint* s = make<SliderJoint>(kClassSliderJoint, driven, reference);
  // The links notice when their targets are deleted, which the raw pointers cannot. After the
  // deletion h, s and reference dangle and must not be used.
  const ObjectLink hingeAlive(h);
  const ObjectLink sliderAlive(s);
  world.step();
  world.universe().DeleteAttribute(reference);
  EXPECT_FALSE(hingeAlive.isBound());
  EXPECT_FALSE(sliderAlive.isBound());
  world.step();
  EXPECT_TRUE(finite(driven->GetPosition()));
}

}  // namespace
}  // namespace kestrane::test
