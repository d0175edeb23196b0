/*
 * Checks a dent pushed into a grid around a ray, whose phase grows with time and can run back to
 * 0. The fixture installs a manual clock as the platform's monotonic clock, so the phase moves
 * only when a test advances that clock and evaluates again. grow() does this for the forward run;
 * StartReverse turns it round, and the modifier reports itself finished once the phase is back at
 * 0. Other tests cover coarse and resized grids, setter limits, the record body and the links.
 */
#include "behaviours/WaveModifier.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/behaviours/MeshModifierTestWorld.h"
#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kestrane::test {
namespace {

class WaveTest : public testing::Test {
 protected:
  void SetUp() override {
    // The platform keeps a pointer to the fixture's clock. It is installed before the modifier
    // exists and taken out after the modifier is gone.
    platform::SetMonotonicClock(&clock);
    wave = std::make_unique<WaveModifier>();
    wave->SetOwner(&world);
    wave->SetTarget(&world.node);
    wave->setRay(Vector3{0.0f, 0.0f, 10.0f}, Vector3{0.0f, 0.0f, -1.0f});
    const BoundingBox box = world.grid.GetBounds();
    // The diagonal of the grid's box. Depth and reach are fractions of it, so the expected
    // distances below are multiplied by it.
    size = box.max.minus(box.min).length();
  }
  void TearDown() override {
    wave.reset();
    platform::SetMonotonicClock(nullptr);
  }
  // Returns copies, so a rest state taken before an evaluation is not changed by it.
  std::vector<Vector3> positions() const {
    std::vector<Vector3> out;
    for (int i = 0; i < world.grid.vertexCount(); ++i) out.push_back(world.grid.vertices()[i].position());
    return out;
  }
  // Compares floats exactly, so it finds only vertices whose coordinates are exact, such as the
  // centre at 0, 0. Gives -1 when there is none, which callers must check before indexing.
  int vertexAt(float x, float y) const {
    for (int i = 0; i < world.grid.vertexCount(); ++i) {
      const VertexRecord& v = world.grid.vertices()[i];
      if (v.x == x && v.y == y) return i;
    }
    return -1;
  }
  // Starts forward and runs the wall clock ms milliseconds, one evaluation each end.
  void grow(std::uint32_t ms) {
    // The first evaluation fixes the moment the growth counts from, and the second sees the ms
    // that have passed. The grid is put back to rest in between so that the dent is measured from
    // flat. A failed ASSERT leaves only this helper; the calling test goes on.
    wave->StartForward();
    ASSERT_EQ(wave->Evaluate(), kOk);
    clock.Advance(ms);
    world.resetGrid();
    ASSERT_EQ(wave->Evaluate(), kOk);
  }

  platform::ManualClock clock{5000};
  ModifierRefWorld world;
  std::unique_ptr<WaveModifier> wave;
  float size = 0.0f;
};

TEST_F(WaveTest, DentDepthFollowsThePhase) {
  wave->SetForwardRate(0.5f);
  const std::vector<Vector3> rest = positions();
  grow(1000);
  EXPECT_NEAR(wave->phase(), 0.5f, 1e-6f);
  const int centre = vertexAt(0.0f, 0.0f);
  ASSERT_GE(centre, 0);
  const std::vector<Vector3> after = positions();
  // The push is size * depth * phase against the normal. With a diagonal of 10 it would be 10 *
  // 0.2 * 0.5 = 1. No depth is set in this test, so 0.2 is the value the modifier starts with.
  EXPECT_NEAR(after[static_cast<std::size_t>(centre)].z, -size * 0.2f * 0.5f, 1e-4f);
  EXPECT_NEAR(after[static_cast<std::size_t>(centre)].x, 0.0f, 1e-5f);
  const float reach = size * wave->reach();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    EXPECT_TRUE(std::isfinite(after[i].x) && std::isfinite(after[i].y) && std::isfinite(after[i].z));
    // From the reach outwards the height must be exactly the old one, not merely close to it.
    if (std::hypot(rest[i].x, rest[i].y) >= reach) {
      EXPECT_EQ(after[i].z, rest[i].z) << i;
    } else if (std::hypot(rest[i].x, rest[i].y) < 2.0f) {
      // The push falls to 0 at the ring's rim (the farthest vertex within reach).
      EXPECT_LT(after[i].z, 0.0f) << i;
    }
  }
}

TEST_F(WaveTest, NoFrontFaceNearTheRayLeavesTheMesh) {
  struct Case {
    Vector3 origin;
    Vector3 direction;
  };
  const Case cases[] = {{{0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}},   // from behind
                        {{100.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}}};  // beside
  wave->SetForwardRate(1.0f);
  for (const Case& c : cases) {
    wave->setRay(c.origin, c.direction);
    const std::int32_t changes = world.grid.positionChanges();
    const std::vector<Vector3> rest = positions();
    grow(500);
    EXPECT_GT(wave->phase(), 0.0f);
    // The phase grows even without a hit, but the mesh must not be reported as changed, which
    // equal coordinates alone would not show.
    EXPECT_EQ(world.grid.positionChanges(), changes);
    const std::vector<Vector3> after = positions();
    for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(after[i].z, rest[i].z);
  }
}

TEST_F(WaveTest, RatesZeroNeverGrowNorEnd) {
  wave->SetForwardRate(0.0f);
  grow(3000);
  EXPECT_EQ(wave->phase(), 0.0f);
  EXPECT_FALSE(wave->finished());

  wave->SetForwardRate(1.0f);
  grow(300);
  wave->SetBackwardRate(0.0f);
  // False means there is still a dent to undo. At rate 0 it is never undone: after three steps of
  // 10 seconds the phase is still 0.3 and the modifier is still returning.
  EXPECT_FALSE(wave->StartReverse());
  for (int i = 0; i < 3; ++i) {
    clock.Advance(10000);
    ASSERT_EQ(wave->Evaluate(), kOk);
  }
  EXPECT_NEAR(wave->phase(), 0.3f, 1e-6f);
  EXPECT_FALSE(wave->finished());
  EXPECT_TRUE(wave->returning());
}

TEST_F(WaveTest, RunningBackFinishes) {
  wave->SetForwardRate(1.0f);
  wave->SetBackwardRate(0.5f);
  EXPECT_TRUE(wave->StartReverse());  // nothing to undo
  grow(400);
  EXPECT_FALSE(wave->StartReverse());
  clock.Advance(400);
  ASSERT_EQ(wave->Evaluate(), kOk);
  // 400 ms forward at rate 1 gives 0.4, and 400 ms back at 0.5 takes off 0.2.
  EXPECT_NEAR(wave->phase(), 0.2f, 1e-6f);
  EXPECT_FALSE(wave->finished());
  // Another second would take off 0.5 from the 0.2 left; the phase stops at 0 and does not go
  // negative.
  clock.Advance(1000);
  ASSERT_EQ(wave->Evaluate(), kOk);
  EXPECT_EQ(wave->phase(), 0.0f);
  EXPECT_TRUE(wave->finished());
  EXPECT_FALSE(wave->returning());
}

TEST_F(WaveTest, ADeadCentreHitOnACoarseGridStaysFinite) {
  // Only the centre vertex lies within reach: the ring has no width.
  world.reshapeGrid(2, 2);
  wave->SetHoleRadius(0.5f);  // the face centres are far from the ray
  wave->SetForwardRate(1.0f);
  grow(1000);
  const int centre = vertexAt(0.0f, 0.0f);
  ASSERT_GE(centre, 0);
  for (const Vector3& p : positions()) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
  // Phase 1 gives the full depth. The size was measured before the reshape, so this also relies on
  // reshapeGrid keeping the grid's extent.
  EXPECT_NEAR(world.grid.vertices()[centre].z, -size * 0.2f, 1e-4f);
}

TEST_F(WaveTest, BuffersFollowTheVertexCount) {
  world.reshapeGrid(20, 20);
  wave->SetForwardRate(1.0f);
  grow(500);
  EXPECT_EQ(wave->bufferSize(), static_cast<std::size_t>(world.grid.vertexCount()));
  // The mesh shrinks in the middle of a run, without a new StartForward, so the evaluation itself
  // must fit the buffers to the new count.
  world.reshapeGrid(3, 3);
  clock.Advance(10);
  ASSERT_EQ(wave->Evaluate(), kOk);
  EXPECT_EQ(wave->bufferSize(), static_cast<std::size_t>(world.grid.vertexCount()));
}

TEST_F(WaveTest, SettersClampAndTheRecordRoundTrips) {
  wave->SetFloat(kPropertyWaveReach, 0, 0.05f);
  wave->SetFloat(kPropertyWaveHoleRadius, 0, -1.0f);
  wave->SetFloat(kPropertyWaveDepth, 0, -1.0f);
  EXPECT_EQ(wave->GetFloat(kPropertyWaveReach, 0), 0.1f);
  EXPECT_EQ(wave->GetFloat(kPropertyWaveHoleRadius, 0), 0.1f);
  EXPECT_EQ(wave->GetFloat(kPropertyWaveDepth, 0), 0.0f);
  EXPECT_TRUE(wave->IsActivationLocked());

  wave->SetReach(0.3f);
  wave->SetHoleRadius(0.25f);
  wave->SetDepth(0.4f);
  wave->setRay(Vector3{1.0f, 2.0f, 3.0f}, Vector3{0.0f, -1.0f, 0.0f});
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(wave->WriteBody(*writer), kOk);
  const Bytes written = writer->takeBytes();
  BehaviourRecordReader reader(written, 4, 5, 0);
  WaveModifier again;
  ASSERT_EQ(again.ReadBody(reader.get()), kOk);
  EXPECT_EQ(again.reach(), 0.3f);
  EXPECT_EQ(again.holeRadius(), 0.25f);
  EXPECT_EQ(again.depth(), 0.4f);
  EXPECT_TRUE(again.rayOrigin().IsNear(Vector3{1.0f, 2.0f, 3.0f}, 1e-6f));
  EXPECT_TRUE(again.rayDirection().IsNear(Vector3{0.0f, -1.0f, 0.0f}, 1e-6f));

  // Values a stream gives pass the same rules; a phase is kept to 0..1.
  auto head = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(again.SceneNode::WriteBody(*head), kOk);
  Bytes bytes = head->takeBytes();
  RecordBuilder tail;
  // Ten floats follow the base part: the first two are raised to 0.1 as hole radius and reach, the
  // depth of -1 becomes 0, the phase of 7 is held to 1, and the other six make up the ray.
  tail.F32(0.0f).F32(-3.0f).F32(-1.0f).F32(7.0f).F32(0).F32(0).F32(0).F32(0).F32(0).F32(-1);
  const Bytes extra = tail.Build();
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  BehaviourRecordReader odd(bytes, 4, 5, 0);
  WaveModifier third;
  ASSERT_EQ(third.ReadBody(odd.get()), kOk);
  EXPECT_EQ(third.holeRadius(), 0.1f);
  EXPECT_EQ(third.reach(), 0.1f);
  EXPECT_EQ(third.depth(), 0.0f);
  EXPECT_EQ(third.phase(), 1.0f);
  // Steps of 5 over four-byte floats put the cuts inside values as well as between them, starting
  // with an empty record. Every cut must fail.
  for (std::size_t n = 0; n < written.size(); n += 5) {
    const Bytes cut(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(n));
    BehaviourRecordReader short_(cut, 4, 5, 0);
    WaveModifier fourth;
    EXPECT_TRUE(Failed(fourth.ReadBody(short_.get()))) << n;
  }
}

TEST_F(WaveTest, LinksResolveTheMeshNode) {
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(wave->WriteLinks(*writer), kOk);
  BehaviourRecordReader reader(writer->takeBytes(), 4, 5, 0);
  WaveModifier again;
  again.SetOwner(&world);
  ASSERT_EQ(again.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(again.GetTarget(), &world.grid);
  EXPECT_EQ(again.transform(), &world.place);
  // Reading the links already sizes the buffers; no evaluation has run yet.
  EXPECT_EQ(again.bufferSize(), static_cast<std::size_t>(world.grid.vertexCount()));
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  again.GetInput(2, &object, &id);
  EXPECT_EQ(object, &world.place);

  RecordBuilder bad;
  // The index is that of a real object in the world, but a Transform and not a mesh node, so the
  // read fails and the target stays null.
  bad.I32(world.indexOf(&world.place));
  BehaviourRecordReader badReader(bad.Build(), 4, 5, 0);
  WaveModifier third;
  third.SetOwner(&world);
  EXPECT_EQ(third.ReadLinks(badReader.get()), kReadFailed);
  EXPECT_EQ(third.GetTarget(), nullptr);
}

}  // namespace
}  // namespace kestrane::test
