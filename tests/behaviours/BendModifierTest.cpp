/*
 * Checks a bend deformation on a small mesh: where the vertices end up, when a new evaluation is
 * due, how settings are limited, how progress follows a clock, and how records survive writing and
 * reading. The fixture binds a modifier to the test world's node, and the deformation tests copy
 * the vertices before and after Evaluate and compare the two lists. Time comes from a manual clock
 * handed to the platform layer, so progress moves only when a test advances it. The record tests
 * write the fixture's modifier and read the bytes into fresh ones.
 */
#include "behaviours/BendModifier.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/behaviours/MeshModifierTestWorld.h"
#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kestrane::test {
namespace {

class BendTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetMonotonicClock(&clock);
    bend = std::make_unique<BendModifier>();
    bend->SetOwner(&world);
    bend->SetTarget(&world.node);
  }
  // The modifier goes first, while its owner, target and clock still exist. The platform must then
  // let go of the clock, which dies with the fixture.
  void TearDown() override {
    bend.reset();
    platform::SetMonotonicClock(nullptr);
  }
  // Returns copies, because Evaluate writes into the grid's own vertices: a list taken before it
  // stays as the undeformed reference.
  std::vector<Vector3> positions() const {
    std::vector<Vector3> out;
    for (int i = 0; i < world.grid.vertexCount(); ++i) out.push_back(world.grid.vertices()[i].position());
    return out;
  }

  platform::ManualClock clock{1000};
  ModifierRefWorld world;
  std::unique_ptr<BendModifier> bend;
};

TEST_F(BendTest, TargetTakesTheBoxTopAsLength) {
  // Nothing set a length here: SetTarget in SetUp took it from the target. That call was given the
  // node, yet the target reported below is the grid.
  EXPECT_FLOAT_EQ(bend->length(), 5.0f);
  EXPECT_EQ(bend->GetTarget(), &world.grid);
  EXPECT_EQ(bend->referenceTransform(), &world.place);
}

TEST_F(BendTest, PointsGoOntoTheArcAndBeyondMoveRigidly) {
  const float length = 3.0f;
  const float angle = 1.0f;
  bend->SetLength(length);
  bend->SetAngle(angle);
  const std::vector<Vector3> before = positions();
  ASSERT_EQ(bend->Evaluate(), kOk);
  const std::vector<Vector3> after = positions();
  // An angle of 1 radian over a length of 3 gives a circle of radius 3 / 1 = 3, centred at x = 3,
  // y = 0.
  const float r = length / angle;
  std::vector<int> beyond;
  int onArc = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Vector3 p = before[i];
    if (p.y <= 0.0f) {
      // Compared without a tolerance: points at or below y = 0 lie before the bend and keep their
      // exact values.
      EXPECT_EQ(after[i].x, p.x);
      EXPECT_EQ(after[i].y, p.y);
      EXPECT_EQ(after[i].z, p.z);
      continue;
    }
    if (p.y < length) {
      // On the circle about (r, 0) through the point's x, the arc length kept.
      const float radius = std::fabs(r - p.x);
      const Vector3 q = after[i];
      EXPECT_NEAR(std::hypot(q.x - r, q.y), radius, 1e-4f) << i;
      if (p.x == 0.0f) {
        ++onArc;
        // The angle at the circle's centre times r gives back the old height. For example (0, 1.5)
        // turns by 1.5 / 3 = 0.5 and lands near (0.367, 1.438); atan2(1.438, 2.633) x 3 is 1.5
        // again.
        EXPECT_NEAR(std::atan2(q.y, r - q.x) * r, p.y, 1e-4f) << i;
      }
    } else {
      beyond.push_back(static_cast<int>(i));
    }
  }
  // Without these two counts the test could pass on a grid that has no vertex at x = 0 or too few
  // past the bend's end.
  EXPECT_GT(onArc, 0);
  ASSERT_GT(beyond.size(), 2u);
  for (std::size_t a = 0; a + 1 < beyond.size(); ++a) {
    const auto i = static_cast<std::size_t>(beyond[a]);
    const auto j = static_cast<std::size_t>(beyond[a + 1]);
    const float was = before[i].minus(before[j]).length();
    // A rigid motion keeps distances, so neighbours in the list must stay as far apart as they
    // were, wherever the end of the arc carried them.
    EXPECT_NEAR(after[i].minus(after[j]).length(), was, 1e-4f);
  }
}

TEST_F(BendTest, TinyAnglesWriteNothing) {
  for (const float angle : {0.0f, 0.0009f, -0.0009f}) {
    bend->SetAngle(angle);
    const std::int32_t changes = world.grid.positionChanges();
    const std::vector<Vector3> before = positions();
    ASSERT_EQ(bend->Evaluate(), kOk);
    // The change counter shows that no write took place at all, which equal vertex values alone
    // would not prove.
    EXPECT_EQ(world.grid.positionChanges(), changes) << angle;
    const std::vector<Vector3> after = positions();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].y, before[i].y);
  }
}

TEST_F(BendTest, AppliedStateNeedsNoSecondEvaluation) {
  bend->SetAngle(0.5f);
  EXPECT_TRUE(bend->NeedsEvaluation());
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_FALSE(bend->NeedsEvaluation());
  bend->SetAngle(0.6f);
  EXPECT_TRUE(bend->NeedsEvaluation());
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_FALSE(bend->NeedsEvaluation());
  // A change to the mesh made by someone else also makes the applied state stale, though no
  // setting of the modifier has moved.
  world.grid.BeginChange(0x101);
  world.grid.EndChange();
  EXPECT_TRUE(bend->NeedsEvaluation());
  BendModifier lone;
  // With no target there is nothing to deform, so a fresh modifier never asks to be evaluated.
  EXPECT_FALSE(lone.NeedsEvaluation());
}

TEST_F(BendTest, DirectionCodes) {
  struct Case {
    int code;
    Vector3 z;
  };
  // Codes 0 to 2 are the positive axes and 3 to 5 the negative ones. Codes outside 0 to 6, here 9
  // and -1, are accepted but act as 2.
  const Case cases[] = {{0, {1, 0, 0}}, {1, {0, 1, 0}}, {2, {0, 0, 1}}, {3, {-1, 0, 0}},
                        {4, {0, -1, 0}}, {5, {0, 0, -1}}, {9, {0, 0, 1}}, {-1, {0, 0, 1}}};
  for (const Case& c : cases) {
    EXPECT_EQ(bend->SetInt(kPropertyBendDirectionCode, 0, c.code), kOk);
    Vector3 z;
    ASSERT_EQ(bend->GetVector3(kPropertyBendDirection, 0, &z), kOk);
    EXPECT_TRUE(z.IsNear(c.z, 1e-5f)) << c.code;
    EXPECT_EQ(bend->GetInt(kPropertyBendDirectionCode, 0), c.code >= 0 && c.code < 6 ? c.code : 2);
  }
  // 6 leaves the axes for (1, 1, 1), and then changes nothing.
  bend->SetInt(kPropertyBendDirectionCode, 0, 6);
  const float third = 1.0f / std::sqrt(3.0f);
  EXPECT_TRUE(bend->bendPose().rotation.GetZAxis().IsNear(Vector3{third, third, third}, 1e-5f));
  EXPECT_EQ(bend->GetInt(kPropertyBendDirectionCode, 0), 6);
  bend->SetBendDirection(Vector3{0.0f, 1.0f, 2.0f});
  const Vector3 before = bend->bendPose().rotation.GetZAxis();
  bend->SetInt(kPropertyBendDirectionCode, 0, 6);
  EXPECT_TRUE(bend->bendPose().rotation.GetZAxis().IsNear(before, 1e-6f));
  // A zero direction is ignored.
  bend->SetVector3(kPropertyBendDirection, 0, Vector3{});
  EXPECT_TRUE(bend->bendPose().rotation.GetZAxis().IsNear(before, 1e-6f));
}

TEST_F(BendTest, RangesAndOriginFrames) {
  // The end is set first, so that the start of 2 lies past it and is pulled back to 1.
  bend->SetFloat(kPropertyBendRangeEnd, 0, 1.0f);
  bend->SetFloat(kPropertyBendRangeStart, 0, 2.0f);
  EXPECT_EQ(bend->rangeStart(), 1.0f);
  bend->SetFloat(kPropertyBendRangeStart, 0, -1.0f);
  // The range is now -1 to 1, so angles of 3 and -3 stop at its two ends.
  bend->SetFloat(kPropertyBendAngle, 0, 3.0f);
  EXPECT_EQ(bend->angle(), 1.0f);
  bend->SetFloat(kPropertyBendAngle, 0, -3.0f);
  EXPECT_EQ(bend->angle(), -1.0f);
  bend->SetFloat(kPropertyBendLength, 0, -2.0f);
  EXPECT_EQ(bend->length(), 0.0f);
  EXPECT_EQ(bend->GetDisplayUnit(kPropertyBendAngle), BendModifier::kAngleUnit);
  EXPECT_EQ(bend->GetDisplayUnit(kPropertyBendOrigin), BendModifier::kOriginUnit);
  EXPECT_TRUE(bend->SecondPropertyTest(kPropertyBendDirectionCode));
  EXPECT_FALSE(bend->SecondPropertyTest(kAnyProperty));

  world.place.SetPosition(Vector3{1.0f, 2.0f, 3.0f});
  ASSERT_EQ(bend->SetVector3(kPropertyBendOrigin, BendModifier::kParentFrame, Vector3{2.0f, 2.0f, 2.0f}), kOk);
  // The place is only moved, so its local frame is a plain subtraction: (2, 2, 2) - (1, 2, 3) =
  // (1, 0, -1). The pose keeps the local value, and reading in the parent frame adds the place
  // again.
  EXPECT_TRUE(bend->bendPose().position.IsNear(Vector3{1.0f, 0.0f, -1.0f}, 1e-5f));
  Vector3 out;
  ASSERT_EQ(bend->GetVector3(kPropertyBendOrigin, BendModifier::kParentFrame, &out), kOk);
  EXPECT_TRUE(out.IsNear(Vector3{2.0f, 2.0f, 2.0f}, 1e-5f));
  ASSERT_EQ(bend->GetVector3(kPropertyBendOrigin, 0, &out), kOk);
  EXPECT_TRUE(out.IsNear(Vector3{1.0f, 0.0f, -1.0f}, 1e-5f));
  bend->SetVector3(kPropertyBendOrigin, 0, Vector3{4.0f, 4.0f, 4.0f});
  EXPECT_TRUE(bend->bendPose().position.IsNear(Vector3{4.0f, 4.0f, 4.0f}, 1e-6f));
}

TEST_F(BendTest, ProgressRunsOnTheWallClock) {
  bend->SetForwardRate(0.5f);
  bend->SetBackwardRate(0.25f);
  EXPECT_TRUE(bend->StartReverse());  // nothing to undo
  EXPECT_TRUE(bend->finished());
  bend->StartForward();
  EXPECT_FALSE(bend->finished());
  ASSERT_EQ(bend->Evaluate(), kOk);  // starts the clock
  EXPECT_EQ(bend->progress(), 0.0f);
  clock.Advance(1000);
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_NEAR(bend->progress(), 0.5f, 1e-6f);
  // At 0.5 a second, 5 more seconds would bring progress to 0.5 + 2.5 = 3; it stops at 1.
  clock.Advance(5000);
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_EQ(bend->progress(), 1.0f);
  // False means that there is a way back to run, unlike the true above at progress 0. At 0.25 a
  // second, each 2000 ms step below takes off 0.5.
  EXPECT_FALSE(bend->StartReverse());
  EXPECT_TRUE(bend->returning());
  clock.Advance(2000);
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_NEAR(bend->progress(), 0.5f, 1e-6f);
  clock.Advance(2000);
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_EQ(bend->progress(), 0.0f);
  EXPECT_TRUE(bend->finished());
  EXPECT_FALSE(bend->returning());
}

TEST_F(BendTest, TheClockWrapKeepsMilliseconds) {
  // This is 256 ms before a 32-bit counter wraps. After the advance it reads 0x100, and 0x100 -
  // 0xFFFFFF00 is 0x200 only in unsigned 32-bit arithmetic.
  clock.Set(0xFFFFFF00u);
  bend->SetForwardRate(1.0f);
  bend->StartForward();
  ASSERT_EQ(bend->Evaluate(), kOk);
  clock.Advance(0x200);  // across the wrap: 512 ms
  ASSERT_EQ(bend->Evaluate(), kOk);
  EXPECT_NEAR(bend->progress(), 0.512f, 1e-5f);
}

TEST_F(BendTest, RecordRoundTripsAndOldStreamsCarryOneMoreValue) {
  bend->SetBendDirection(Vector3{1.0f, 0.0f, 0.0f});
  bend->SetOrigin(0, Vector3{0.5f, -1.0f, 2.0f});
  // The range goes in before the angle, so that 1.25 already lies inside it when it is set.
  bend->SetRangeStart(-2.0f);
  bend->SetRangeEnd(2.5f);
  bend->SetAngle(1.25f);
  bend->SetLength(4.0f);
  auto current = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(bend->WriteBody(*current), kOk);
  auto old = makeBehaviourRecordWriter(1, 0, 803);
  ASSERT_EQ(bend->WriteBody(*old), kOk);
  const Bytes currentBytes = current->takeBytes();
  const Bytes oldBytes = old->takeBytes();
  EXPECT_EQ(oldBytes.size(), currentBytes.size() + 4);
  struct Case {
    const Bytes* bytes;
    std::int16_t major, minor, build;
  };
  // Each reader gets the version its bytes were written for, as the layout depends on it: the
  // older record is 4 bytes longer.
  for (const Case& c : {Case{&currentBytes, 4, 5, 0}, Case{&oldBytes, 1, 0, 803}}) {
    BehaviourRecordReader reader(*c.bytes, c.major, c.minor, c.build);
    BendModifier again;
    ASSERT_EQ(again.ReadBody(reader.get()), kOk);
    EXPECT_EQ(again.angle(), 1.25f);
    EXPECT_EQ(again.rangeStart(), -2.0f);
    EXPECT_EQ(again.rangeEnd(), 2.5f);
    EXPECT_EQ(again.length(), 4.0f);
    EXPECT_TRUE(again.bendPose().position.IsNear(Vector3{0.5f, -1.0f, 2.0f}, 1e-6f));
    EXPECT_EQ(again.GetDirectionCode(), 0);
  }
  // Cut short anywhere: the read fails.
  for (std::size_t n = 0; n < currentBytes.size(); n += 3) {
    const Bytes cut(currentBytes.begin(), currentBytes.begin() + static_cast<std::ptrdiff_t>(n));
    BehaviourRecordReader reader(cut, 4, 5, 0);
    BendModifier again;
    EXPECT_TRUE(Failed(again.ReadBody(reader.get()))) << n;
  }
}

TEST_F(BendTest, LinksTakeTheFirstUsersTransform) {
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(bend->WriteLinks(*writer), kOk);
  BehaviourRecordReader reader(writer->takeBytes(), 4, 5, 0);
  BendModifier again;
  again.SetOwner(&world);
  ASSERT_EQ(again.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(again.GetTarget(), &world.grid);
  EXPECT_EQ(again.referenceTransform(), &world.place);

  RecordBuilder bad;
  // A link must name the geometry. The node's index is refused here, although SetTarget accepts
  // the node itself, and the target stays null.
  bad.I32(world.indexOf(&world.node));
  BehaviourRecordReader badReader(bad.Build(), 4, 5, 0);
  BendModifier third;
  third.SetOwner(&world);
  EXPECT_EQ(third.ReadLinks(badReader.get()), kReadFailed);
  EXPECT_EQ(third.GetTarget(), nullptr);
}

}  // namespace
}  // namespace kestrane::test
