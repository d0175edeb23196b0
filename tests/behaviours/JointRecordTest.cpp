// The joint records: the three bodies at the stream versions that change
// them (1.0.813 and 1.0.814), the clamps applied after reading, bad values,
// truncation, byte-identical round trips, and the links pass.
#include "behaviours/BallJoint.h"
#include "behaviours/HingeJoint.h"
#include "behaviours/SliderJoint.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "core/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace kestrane::test {
namespace {

// NaN compares false against everything, itself included, so an ordinary range comparison cannot
// be relied on to catch it. The cases below expect a read that meets it to fail instead of
// clamping it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A Rotation record: Euler angles, a quaternion (w, x, y, z), or neither.
struct RotationPlan {
  // The form is also the record's leading byte and decides how many floats follow it: 1 byte in
  // all for form 0, 13 for form 1, 17 for form 2.
  int form = 1;  // 0 none, 1 Euler, 2 quaternion
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The fourth float of an Euler plan is never written, so plans with form 1 leave it at zero.
void rotation(RecordBuilder& b, const RotationPlan& r) {
  b.U8(static_cast<std::uint8_t>(r.form));
  if (r.form == 1) b.F32(r.v[0]).F32(r.v[1]).F32(r.v[2]);
  if (r.form == 2) b.F32(r.v[0]).F32(r.v[1]).F32(r.v[2]).F32(r.v[3]);
}

struct PosePlan {
  Vector3 position;
  RotationPlan rotation;
};

// A pose is three position floats and then the rotation record, so it takes 25 bytes with Euler
// angles and 29 with a quaternion.
void pose(RecordBuilder& b, const PosePlan& p) {
  b.F32(p.position.x).F32(p.position.y).F32(p.position.z);
  rotation(b, p.rotation);
}

// The prefix of every joint body: ObjectBase and SceneNode bools, the
// weight, the sticky byte (written always, read from 3.0.38 on), the joint
// switch.
void jointPrefix(RecordBuilder& b, bool jointSwitch, bool current = false) {
  // Two bools and a float make 6 bytes. With the switch the prefix is 7 bytes long, or 8 when
  // current adds the sticky byte.
  b.U8(0).U8(0).F32(1.0f);
  if (current) b.U8(0);
  b.U8(jointSwitch ? 1 : 0);
}

// Hinge and slider share the layout: value is the angle or the distance.
struct LinearPlan {
  bool old = false;  // 1.0.813: a dropped 32-bit value after the value
  bool current = false;  // the writer's layout, read at 4.5.0
  bool jointSwitch = false;
  // The rotation turns by 0.5 about z alone, so the hinge test can expect GetAngle() to return
  // exactly that angle, within a tolerance.
  PosePlan reference{{1.0f, 2.0f, 3.0f}, {1, {0.0f, 0.0f, 0.5f, 0.0f}}};
  // The empty rotation plan still has form 1, so three zero Euler angles are written and the pose
  // reads back as the identity.
  PosePlan driven{{0.0f, -1.0f, 0.0f}, {}};
  float value = 0.75f;
  std::uint8_t follows = 1;
  std::uint8_t limitsOn = 1;
  float lower = -0.5f;
  float upper = 1.5f;
};

// With the default plan the body is 71 bytes: prefix 7, two poses of 25, the value 4, two flag
// bytes and two limits of 4 each. The old layout adds 4 bytes and the current one adds 1.
Bytes linearBody(const LinearPlan& p) {
  RecordBuilder b;
  jointPrefix(b, p.jointSwitch, p.current);
  pose(b, p.reference);
  pose(b, p.driven);
  b.F32(p.value);
  // A reader that did not skip this value would take its bytes for the flags and limits that
  // follow, and would leave four bytes unread at the end.
  if (p.old) b.I32(12345);
  b.U8(p.follows).U8(p.limitsOn).F32(p.lower).F32(p.upper);
  return b.Build();
}

struct BallPlan {
  bool old = false;  // 1.0.813: two flag bits and no reserved value
  Vector3 referencePivot{1.0f, 0.0f, 0.0f};
  Vector3 drivenPivot{0.0f, 0.5f, 0.0f};
  RotationPlan relative{1, {0.1f, 0.2f, 0.3f, 0.0f}};
  // Bit 0 is follows and bit 1 is limits on. Bit 2 is the reserved flag, which the ball test reads
  // back from the written bytes.
  std::uint8_t flags = 3;
  RotationPlan referenceLimit{};
  RotationPlan drivenLimit{2, {1.0f, 0.0f, 0.0f, 0.0f}};
  float cone = 1.0f;
  float second = 0.25f;
  float third = -0.25f;
  std::int32_t reserved = 9;
};

// The three rotation records vary in length with their form, so the offset of whatever follows
// them depends on the plan. The default plan gives 91 bytes, or 87 in the old layout, which has no
// reserved value.
Bytes ballBody(const BallPlan& p) {
  RecordBuilder b;
  jointPrefix(b, false);
  b.F32(p.referencePivot.x).F32(p.referencePivot.y).F32(p.referencePivot.z);
  b.F32(p.drivenPivot.x).F32(p.drivenPivot.y).F32(p.drivenPivot.z);
  rotation(b, p.relative);
  b.U8(p.flags);
  rotation(b, p.referenceLimit);
  rotation(b, p.drivenLimit);
  b.F32(p.cone).F32(p.second).F32(p.third);
  if (!p.old) b.I32(p.reserved);
  return b.Build();
}

std::int16_t buildOf(bool old) { return old ? 813 : 814; }

// The check is an EXPECT because a fatal GoogleTest assertion can stand only in a function
// returning void. The writer emits the sticky byte whatever build is passed, so these bytes must
// be read back at a version that expects it.
Bytes written(ObjectBase& object, std::int16_t build) {
  auto writer = makeBehaviourRecordWriter(1, 0, build);
  EXPECT_EQ(object.WriteBody(*writer), kOk);
  return writer->bytes();
}

// Every prefix of a good body fails to read.
template <typename T>
void expectTruncationsFail(const Bytes& whole, std::int16_t build) {
  // The count stops one short of the whole body, which would read successfully. A 71-byte hinge
  // body is therefore tried at lengths 0 to 70, with a fresh joint each time so that no state
  // carries over.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    BehaviourRecordReader reader(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), 1, 0, build);
    T joint;
    EXPECT_EQ(joint.ReadBody(reader.get()), kReadFailed) << n;
  }
}

// --- hinge -------------------------------------------------------------------------------------

struct HingeCase {
  const char* name;
  LinearPlan plan;
  ResultCode result;
  // The limits expected after the read, which differ from the plan's where the clamp applies.
  float lower;
  float upper;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const HingeCase& c, std::ostream* os) { *os << c.name; }

class HingeBodyTest : public testing::TestWithParam<HingeCase> {};

TEST_P(HingeBodyTest, ReadsTheBody) {
  const HingeCase& c = GetParam();
  BehaviourRecordReader reader(linearBody(c.plan), 1, 0, buildOf(c.plan.old));
  HingeJoint hinge;
  ASSERT_EQ(hinge.ReadBody(reader.get()), c.result);
  // A failed read must leave the joint at its defaults. In the InfiniteLimit case the good angle
  // 0.75 comes before the bad limit in the stream, so an angle still at 0 means nothing was stored
  // before the whole body had been checked.
  if (c.result != kOk) {
    EXPECT_EQ(hinge.angle(), 0.0f);
    EXPECT_TRUE(hinge.follows());
    return;
  }
  // Nothing may be left over, which proves that the old layout's extra value was consumed as well.
  EXPECT_EQ(reader.get().Remaining(), 0);
  EXPECT_FLOAT_EQ(hinge.angle(), c.plan.value);
  EXPECT_EQ(hinge.jointSwitch(), c.plan.jointSwitch);
  EXPECT_EQ(hinge.follows(), c.plan.follows != 0);
  EXPECT_EQ(hinge.limitsOn(), c.plan.limitsOn != 0);
  EXPECT_FLOAT_EQ(hinge.lowerLimit(), c.lower);
  EXPECT_FLOAT_EQ(hinge.upperLimit(), c.upper);
  EXPECT_FLOAT_EQ(hinge.referencePose().position.z, 3.0f);
  EXPECT_NEAR(hinge.referencePose().rotation.GetAngle(), 0.5f, 1e-5f);
  // This holds for the three forms the passing cases use: zero Euler angles, the quaternion (3, 0,
  // 0, 0) scaled to unit length, and no rotation at all.
  EXPECT_NEAR(hinge.drivenPose().rotation.quaternion().w, 1.0f, 1e-6f);
  if (!c.plan.old) expectTruncationsFail<HingeJoint>(linearBody(c.plan), 814);
}

std::vector<HingeCase> hingeCases() {
  std::vector<HingeCase> cases;
  // Each case starts from a fresh default plan and edit changes just the fields under test, so an
  // edit cannot leak into the next case.
  const auto add = [&](const char* name, auto&& edit, ResultCode result, float lower, float upper) {
    LinearPlan plan;
    edit(plan);
    cases.push_back({name, plan, result, lower, upper});
  };
  add("At1_0_814", [](LinearPlan&) {}, kOk, -0.5f, 1.5f);
  add("At1_0_813WithTheDroppedValue", [](LinearPlan& p) { p.old = true; }, kOk, -0.5f, 1.5f);
  // The three bools are flipped from their defaults together. The limits are still expected back
  // unchanged, because switching them off does not discard the stored values.
  add("SwitchSetFollowsOff",
      [](LinearPlan& p) {
        p.jointSwitch = true;
        p.follows = 0;
        p.limitsOn = 0;
      },
      kOk, -0.5f, 1.5f);
  // The hinge limits are held to two pi either way, so -10 becomes about -6.283 and 100 becomes
  // about 6.283.
  add("LimitsClampedToTwoTurns",
      [](LinearPlan& p) {
        p.lower = -10.0f;
        p.upper = 100.0f;
      },
      kOk, -kTwoPi, kTwoPi);
  add("QuaternionNormalised", [](LinearPlan& p) { p.driven.rotation = {2, {3.0f, 0.0f, 0.0f, 0.0f}}; }, kOk, -0.5f,
      1.5f);
  add("NoRotationFormIsTheIdentity", [](LinearPlan& p) { p.driven.rotation = {0, {}}; }, kOk, -0.5f, 1.5f);
  add("NaNAngle", [](LinearPlan& p) { p.value = kNaN; }, kReadFailed, 0.0f, 0.0f);
  add("InfiniteLimit", [](LinearPlan& p) { p.upper = std::numeric_limits<float>::infinity(); }, kReadFailed,
      0.0f, 0.0f);
  add("NaNPivot", [](LinearPlan& p) { p.reference.position.y = kNaN; }, kReadFailed, 0.0f, 0.0f);
  // A quaternion of length zero cannot be normalised, so the read fails, unlike the form 0 case
  // above, where an absent rotation means the identity.
  add("ZeroQuaternion", [](LinearPlan& p) { p.driven.rotation = {2, {0.0f, 0.0f, 0.0f, 0.0f}}; }, kReadFailed,
      0.0f, 0.0f);
  add("NaNEulerAngle", [](LinearPlan& p) { p.reference.rotation = {1, {kNaN, 0.0f, 0.0f, 0.0f}}; }, kReadFailed,
      0.0f, 0.0f);
  return cases;
}

// The case name becomes the last part of the test name, so names must be unique and contain no
// spaces or punctuation other than underscores.
INSTANTIATE_TEST_SUITE_P(Versions, HingeBodyTest, testing::ValuesIn(hingeCases()),
                         [](const testing::TestParamInfo<HingeCase>& info) { return info.param.name; });

// --- slider ------------------------------------------------------------------------------------

TEST(SliderBodyTest, ReadsAtBothVersionsAndKeepsTheRangeOrdered) {
  // The distance 2 lies inside 0..5, so no clamp interferes and the loop tests the two layouts
  // alone.
  for (const bool old : {true, false}) {
    LinearPlan plan;
    plan.old = old;
    plan.value = 2.0f;
    plan.lower = 0.0f;
    plan.upper = 5.0f;
    BehaviourRecordReader reader(linearBody(plan), 1, 0, buildOf(old));
    SliderJoint slider;
    ASSERT_EQ(slider.ReadBody(reader.get()), kOk) << old;
    EXPECT_EQ(reader.get().Remaining(), 0);
    EXPECT_FLOAT_EQ(slider.distance(), 2.0f);
    EXPECT_FLOAT_EQ(slider.maximum(), 5.0f);
  }
  struct Row {
    float distance, minimum, maximum;
    std::uint8_t limitsOn;
    float wantDistance, wantMinimum, wantMaximum;
  };
  // A minimum above the maximum is lowered to it; the maximum stays. In the first row 6..5 becomes
  // 5..5, and the distance 2 then has to move to 5, so the expected distance follows from the
  // corrected range.
  const Row rows[] = {
      {2.0f, 6.0f, 5.0f, 1, 5.0f, 5.0f, 5.0f},     // minimum above maximum
      {9.0f, 0.0f, 5.0f, 1, 5.0f, 0.0f, 5.0f},     // distance into the range
      {-3.0f, 0.0f, 5.0f, 1, 0.0f, 0.0f, 5.0f},
      {9.0f, 0.0f, 5.0f, 0, 9.0f, 0.0f, 5.0f},     // limits off: left as it is
  };
  for (const Row& row : rows) {
    LinearPlan plan;
    plan.value = row.distance;
    plan.lower = row.minimum;
    plan.upper = row.maximum;
    plan.limitsOn = row.limitsOn;
    BehaviourRecordReader reader(linearBody(plan), 1, 0, 814);
    SliderJoint slider;
    ASSERT_EQ(slider.ReadBody(reader.get()), kOk);
    EXPECT_FLOAT_EQ(slider.distance(), row.wantDistance) << row.distance;
    EXPECT_FLOAT_EQ(slider.minimum(), row.wantMinimum) << row.distance;
    EXPECT_FLOAT_EQ(slider.maximum(), row.wantMaximum) << row.distance;
  }
  LinearPlan good;
  expectTruncationsFail<SliderJoint>(linearBody(good), 814);
  LinearPlan bad;
  bad.driven.rotation = {2, {0.0f, 0.0f, 0.0f, 0.0f}};
  BehaviourRecordReader reader(linearBody(bad), 1, 0, 814);
  SliderJoint slider;
  EXPECT_EQ(slider.ReadBody(reader.get()), kReadFailed);
}

// --- ball --------------------------------------------------------------------------------------

TEST(BallBodyTest, ReadsAtBothVersions) {
  struct Row {
    const char* name;
    BallPlan plan;
    ResultCode result;
    bool reservedFlag;  // read back from the written flags byte
    float cone, second, third;
  };
  // The cone is held to 0..two pi and the other two angles to -pi..pi: 7 becomes about 6.283, -1
  // becomes 0, and 4 and -4 become about 3.142 and -3.142. The 1.0.813 rows expect the reserved
  // flag set although their stored flags, 3 and 1, lack bit 2, so the reader supplies it.
  const Row rows[] = {
      {"At1_0_814", {}, kOk, false, 1.0f, 0.25f, -0.25f},
      {"At1_0_814ReservedFlag", {.flags = 7}, kOk, true, 1.0f, 0.25f, -0.25f},
      {"At1_0_813TwoFlagsNoReservedValue", {.old = true, .flags = 3}, kOk, true, 1.0f, 0.25f, -0.25f},
      {"At1_0_813Bit2Ignored", {.old = true, .flags = 1}, kOk, true, 1.0f, 0.25f, -0.25f},
      {"AnglesClamped", {.cone = 7.0f, .second = 4.0f, .third = -4.0f}, kOk, false, kTwoPi, kPi, -kPi},
      {"NegativeCone", {.cone = -1.0f}, kOk, false, 0.0f, 0.25f, -0.25f},
      {"NaNCone", {.cone = kNaN}, kReadFailed, false, 0.0f, 0.0f, 0.0f},
      {"ZeroQuaternionLimitFrame", {.drivenLimit = {2, {0.0f, 0.0f, 0.0f, 0.0f}}}, kReadFailed, false, 0.0f, 0.0f,
       0.0f},
      {"InfinitePivot", {.drivenPivot = {0.0f, std::numeric_limits<float>::infinity(), 0.0f}}, kReadFailed, false,
       0.0f, 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    const std::int16_t build = buildOf(row.plan.old);
    BehaviourRecordReader reader(ballBody(row.plan), 1, 0, build);
    BallJoint ball;
    ASSERT_EQ(ball.ReadBody(reader.get()), row.result) << row.name;
    // Nothing further is checked after a rejected body, so the numbers in the failing rows are
    // placeholders.
    if (row.result != kOk) continue;
    EXPECT_EQ(reader.get().Remaining(), 0) << row.name;
    EXPECT_EQ(ball.follows(), (row.plan.flags & 1) != 0) << row.name;
    EXPECT_EQ(ball.limitsOn(), (row.plan.flags & 2) != 0) << row.name;
    EXPECT_FLOAT_EQ(ball.coneAngle(), row.cone) << row.name;
    EXPECT_FLOAT_EQ(ball.secondLimit(), row.second) << row.name;
    EXPECT_FLOAT_EQ(ball.thirdLimit(), row.third) << row.name;
    EXPECT_FLOAT_EQ(ball.drivenPivot().y, row.plan.drivenPivot.y) << row.name;
    const Bytes out = written(ball, 814);
    // The flags byte sits after the written prefix (8), two pivots (24) and
    // the relative rotation's Euler record (13).
    ASSERT_GT(out.size(), 45u);
    // Mask 4 picks bit 2. The offset 45 holds because the relative rotation was read in Euler form
    // and is written back so; a quaternion record would push the flags byte to 49.
    EXPECT_EQ((out[45] & 4) != 0, row.reservedFlag) << row.name;
  }
  expectTruncationsFail<BallJoint>(ballBody({}), 814);
}

// --- round trips -------------------------------------------------------------------------------

TEST(JointRoundTripTest, WriteReadWriteIsByteIdentical) {
  LinearPlan linear;
  // In w, x, y, z order this is a quarter turn about y, since the cosine and sine of 45 degrees
  // are both about 0.7071. It makes the round trip cover the quaternion form next to the reference
  // pose's Euler form.
  linear.driven.rotation = {2, {0.7071068f, 0.0f, 0.7071068f, 0.0f}};
  BallPlan ball;
  ball.flags = 7;
  struct Row {
    const char* name;
    std::unique_ptr<ObjectBase> first;
    std::unique_ptr<ObjectBase> second;
    Bytes body;
  };
  Row rows[3];
  rows[0] = {"hinge", std::make_unique<HingeJoint>(), std::make_unique<HingeJoint>(), linearBody(linear)};
  rows[1] = {"ball", std::make_unique<BallJoint>(), std::make_unique<BallJoint>(), ballBody(ball)};
  rows[2] = {"slider", std::make_unique<SliderJoint>(), std::make_unique<SliderJoint>(), linearBody(linear)};
  for (Row& row : rows) {
    BehaviourRecordReader reader(row.body, 1, 0, 814);
    ASSERT_EQ(row.first->ReadBody(reader.get()), kOk) << row.name;
    const Bytes once = written(*row.first, 814);
    // The first write added the sticky byte, so its bytes are read at 4.5.0; read at 1.0.814, the
    // fields after the weight would be one byte off. For the same reason the second write is
    // compared with the first and not with the original body.
    BehaviourRecordReader again(once, 4, 5, 0);
    ASSERT_EQ(row.second->ReadBody(again.get()), kOk) << row.name;
    EXPECT_EQ(written(*row.second, 814), once) << row.name;
  }
  // Euler-form records in the writer's layout come back as the builder's bytes.
  LinearPlan euler;
  // With the sticky byte included, the builder's layout equals the writer's, so here the output
  // can be compared directly with the input bytes.
  euler.current = true;
  HingeJoint hinge;
  BehaviourRecordReader reader(linearBody(euler), 4, 5, 0);
  ASSERT_EQ(hinge.ReadBody(reader.get()), kOk);
  EXPECT_EQ(written(hinge, 814), linearBody(euler));
}

// --- links -------------------------------------------------------------------------------------

// References are indexes: 0 and 1 transforms, 2 a transform node, 3 a
// second transform.
class LinkTable : public UniverseServices {
 public:
  // An object's place in the list is its reference number in the records, so reordering the list
  // would change what the rows of the links test mean.
  LinkTable() {
    node.Attach(&b, kJointEvaluationOrder);
    objects = {&a, &b, &node, &c};
    for (ObjectBase* object : objects) object->SetOwner(this);
  }
  // The destructor body runs before the members are destroyed, so the objects detach while the
  // table and the other objects still exist.
  ~LinkTable() override {
    for (ObjectBase* object : objects) object->Detach();
  }
  // An object that is not in the table, null included, is written as -1, the value that the read
  // below takes for no object.
  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i));
    }
    return writer.WriteInt32(-1);
  }
  // A -1 succeeds here with a null result, so refusing a missing link is left to the joint's
  // ReadLinks, as the MissingReference row expects. The range is checked before the index is used,
  // and the class after that.
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref == -1) return kOk;  // no object
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    if (!objects[static_cast<std::size_t>(ref)]->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = objects[static_cast<std::size_t>(ref)];
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  Transform a;
  Transform b;
  TransformNode node;
  Transform c;
  std::vector<ObjectBase*> objects;
};

TEST(JointLinksTest, OrderRegistrationAndFailures) {
  struct Row {
    const char* name;
    ClassCode code;
    // The references in stream order. Hinge and ball store the driven transform first, the slider
    // the reference transform first, and the node comes last for all three. A last value of -100
    // is never written; it marks the truncated record.
    std::int32_t refs[3];
    ResultCode result;
  };
  const Row rows[] = {
      {"HingeDrivenFirst", kClassHingeJoint, {1, 0, 2}, kOk},
      {"BallDrivenFirst", kClassBallJoint, {1, 0, 2}, kOk},
      {"SliderReferenceFirst", kClassSliderJoint, {0, 1, 2}, kOk},
      {"NodeWhereATransformBelongs", kClassHingeJoint, {2, 0, 2}, kReadFailed},
      {"TransformWhereTheNodeBelongs", kClassHingeJoint, {1, 0, 3}, kReadFailed},
      {"MissingReference", kClassHingeJoint, {1, -1, 2}, kReadFailed},
      {"OutOfRange", kClassSliderJoint, {0, 1, 40}, kReadFailed},
      {"Truncated", kClassBallJoint, {1, 0, -100}, kReadFailed},
  };
  for (const Row& row : rows) {
    // A fresh table for each row keeps the dependant counts independent of the rows before it.
    LinkTable table;
    std::unique_ptr<Joint> joint;
    if (row.code == kClassHingeJoint) joint = std::make_unique<HingeJoint>();
    if (row.code == kClassBallJoint) joint = std::make_unique<BallJoint>();
    if (row.code == kClassSliderJoint) joint = std::make_unique<SliderJoint>();
    // The owner must be set before the links are read, since this is how the joint gets hold of
    // the table that resolves its references.
    joint->SetOwner(&table);
    RecordBuilder b;
    b.I32(row.refs[0]).I32(row.refs[1]);
    if (row.refs[2] != -100) b.I32(row.refs[2]);
    // The count is taken before the read so that the failure check compares against whatever was
    // registered already. A link that fails on the third reference must not leave the joint
    // registered through the first two.
    const int readers = table.a.inputDependantCount();
    BehaviourRecordReader reader(b.Build(), 1, 0, 814);
    ASSERT_EQ(joint->ReadLinks(reader.get()), row.result) << row.name;
    if (row.result != kOk) {
      EXPECT_EQ(table.a.inputDependantCount(), readers) << row.name;
      EXPECT_EQ(table.node.outputDependantCount(), 0) << row.name;
      EXPECT_EQ(joint->GetDrivenTransform(), nullptr) << row.name;
      continue;
    }
    EXPECT_EQ(joint->GetReferenceTransform(), &table.a) << row.name;
    EXPECT_EQ(joint->GetDrivenTransform(), &table.b) << row.name;
    EXPECT_EQ(joint->outputNode(), &table.node) << row.name;
    EXPECT_EQ(table.node.outputDependantCount(), 1) << row.name;
    auto writer = makeBehaviourRecordWriter(1, 0, 814);
    ASSERT_EQ(joint->WriteLinks(*writer), kOk);
    // The links must be written in the order they were read, which differs between the joint
    // types, so a swapped pair would show up here.
    EXPECT_EQ(writer->bytes(), b.Build()) << row.name;
    // Detaching must take the joint off the node's dependants again, bringing the count from 1
    // back to 0.
    joint->Detach();
    EXPECT_EQ(table.node.outputDependantCount(), 0) << row.name;
  }
}

}  // namespace
}  // namespace kestrane::test
