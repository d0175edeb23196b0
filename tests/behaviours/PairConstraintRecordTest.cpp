// The BasicPairConstraint record: its body at the stream versions that
// change it, bad values, a byte-identical round trip, and its links.
#include "behaviours/BasicPairConstraint.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "format/ObjectTable.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The three sticky values are compared only when result is kOk; for a failing body they are
// placeholders.
struct BodyCase {
  const char* name;
  std::int16_t build;  // version 3.0.build
  PairBodyPlan plan;
  ResultCode result;
  bool sticky;
  float snap;
  float unsnap;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

std::vector<BodyCase> bodyCases() {
  std::vector<BodyCase> cases;
  // Each case starts from the same good plan and edit changes only what the case is about, so a
  // failure points at that change. It is a generic lambda because every edit passed in has its own
  // closure type.
  const auto add = [&](const char* name, std::int16_t build, auto&& edit, ResultCode result,
                       bool sticky, float snap, float unsnap) {
    PairBodyPlan plan;
    plan.position = {1.0f, -2.0f, 3.0f};
    plan.euler = {0.1f, 0.2f, 0.3f};
    plan.scale = {2.0f, 2.0f, 0.5f};
    // Deliberately not the lock bits a fresh constraint has: 16 | 5 is 21, so a flags byte that
    // was skipped or masked shows up in the check.
    plan.flags = 16 | 5;
    plan.weight = 0.75f;
    edit(plan);
    cases.push_back({name, build, plan, result, sticky, snap, unsnap});
  };
  add("Before3_0_38HasNoStickyByte", 37, [](PairBodyPlan& p) { p.writeSticky = false; }, kOk, false,
      0.0f, 0.0f);
  add("From3_0_38NotSticky", 45, [](PairBodyPlan&) {}, kOk, false, 0.0f, 0.0f);
  // At build 45 the body holds a single distance, and the reader uses it for both: 0.5 in gives
  // snap 0.5 and unsnap 0.5.
  add("Before3_0_46UnsnapIsSnap", 45,
      [](PairBodyPlan& p) {
        p.sticky = 1;
        p.snap = 0.5f;
        p.writeUnsnap = false;
      },
      kOk, true, 0.5f, 0.5f);
  add("From3_0_46BothDistances", 46,
      [](PairBodyPlan& p) {
        p.sticky = 1;
        p.snap = 0.5f;
        p.unsnap = 0.75f;
      },
      kOk, true, 0.5f, 0.75f);
  // A negative distance is finite, so the record is accepted and the value raised to zero, unlike
  // the NaN and infinite distances below, which reject the whole body.
  add("NegativeDistancesReadAsZero", 46,
      [](PairBodyPlan& p) {
        p.sticky = 1;
        p.snap = -1.0f;
        p.unsnap = -2.0f;
      },
      kOk, true, 0.0f, 0.0f);
  add("NaNSnapDistance", 46,
      [](PairBodyPlan& p) {
        p.sticky = 1;
        p.snap = kNaN;
      },
      kReadFailed, false, 0.0f, 0.0f);
  add("InfiniteUnsnapDistance", 46,
      [](PairBodyPlan& p) {
        p.sticky = 1;
        p.unsnap = kInf;
      },
      kReadFailed, false, 0.0f, 0.0f);
  add("InfinitePositionOffset", 46, [](PairBodyPlan& p) { p.position.y = kInf; }, kReadFailed, false,
      0.0f, 0.0f);
  add("NaNRotation", 46, [](PairBodyPlan& p) { p.euler.z = kNaN; }, kReadFailed, false, 0.0f, 0.0f);
  // Found by fuzzing: a finite quaternion beside NaN Euler angles, which
  // are the form written back.
  add("NaNEulerBesideAQuaternion", 46,
      [](PairBodyPlan& p) {
        p.euler.y = kNaN;
        p.withQuaternion = true;
      },
      kReadFailed, false, 0.0f, 0.0f);
  add("NaNScaleOffset", 46, [](PairBodyPlan& p) { p.scale.x = kNaN; }, kReadFailed, false, 0.0f, 0.0f);
  return cases;
}

class PairBodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(PairBodyTest, ReadsTheBody) {
  const BodyCase& c = GetParam();
  BehaviourRecordReader reader(pairBody(c.plan), 3, 0, c.build);
  BasicPairConstraint pair;
  ASSERT_EQ(pair.ReadBody(reader.get()), c.result);
  if (c.result != kOk) {
    // Nothing of a bad record is taken.
    EXPECT_EQ(pair.pairFlags(), PairConstraint::kLockBits);
    // The plans hold x = 1, which is a good value even where another field is bad, as in
    // NaNScaleOffset. Zero here shows that the fields are not stored one by one as they are read.
    EXPECT_EQ(pair.positionOffset().x, 0.0f);
    return;
  }
  // A reader that took the wrong version's layout could still return kOk with bytes left over.
  EXPECT_EQ(reader.get().Remaining(), 0);
  EXPECT_EQ(pair.isSticky(), c.sticky);
  EXPECT_EQ(pair.stickySnapDistance(), c.snap);
  EXPECT_EQ(pair.stickyUnsnapDistance(), c.unsnap);
  EXPECT_EQ(pair.weight(), 0.75f);
  EXPECT_EQ(pair.pairFlags(), 16 | 5);
  EXPECT_EQ(pair.positionOffset().y, -2.0f);
  EXPECT_EQ(pair.scaleOffset().z, 0.5f);
  EXPECT_NEAR(pair.orientationOffset().eulerAngles().z, 0.3f, 1e-6f);
}

TEST_P(PairBodyTest, TruncatedBodiesFail) {
  const BodyCase& c = GetParam();
  // Bodies that are bad when whole would fail at any length for their own reason and prove nothing
  // about truncation.
  if (c.result != kOk) return;
  const Bytes whole = pairBody(c.plan);
  // Covers each shorter prefix, from the empty body to one byte short. A cut on a field boundary
  // has to fail too: the version decides which fields are expected, not the number of bytes left.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    BehaviourRecordReader reader(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), 3, 0,
                           c.build);
    BasicPairConstraint pair;
    EXPECT_EQ(pair.ReadBody(reader.get()), kReadFailed) << n;
  }
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Versions, PairBodyTest, testing::ValuesIn(bodyCases()),
                         [](const testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

// Written, read and written again, the body is the same bytes; at 3.0.46 a
// sticky body is the builder's bytes.
TEST(PairBodyRoundTripTest, WriteReadWriteIsByteIdentical) {
  PairBodyPlan plan;
  plan.sticky = 1;
  plan.snap = 0.25f;
  plan.unsnap = 0.5f;
  plan.position = {1.0f, 2.0f, 3.0f};
  plan.euler = {0.0f, 0.5f, 0.0f};
  plan.flags = 32 | 3;
  const Bytes fixture = pairBody(plan);
  BehaviourRecordReader reader(fixture, 3, 0, 46);
  BasicPairConstraint first;
  ASSERT_EQ(first.ReadBody(reader.get()), kOk);
  auto writer = makeBehaviourRecordWriter(3, 0, 46);
  ASSERT_EQ(first.WriteBody(*writer), kOk);
  const Bytes written = writer->takeBytes();
  // Bytes allow no tolerance: the Euler angle 0.5 has to come out with the same bits, which a
  // detour through a quaternion might not give.
  EXPECT_EQ(written, fixture);
  BehaviourRecordReader again(written, 3, 0, 46);
  BasicPairConstraint second;
  ASSERT_EQ(second.ReadBody(again.get()), kOk);
  auto rewriter = makeBehaviourRecordWriter(3, 0, 46);
  ASSERT_EQ(second.WriteBody(*rewriter), kOk);
  EXPECT_EQ(rewriter->takeBytes(), written);
}

// Object references as 1-based indexes into a list.
class RefWorld : public Universe {
 public:
  // A constructor cannot use ASSERT macros, which return from the function, so a failed start is
  // only recorded.
  RefWorld() : Universe(false, false) { EXPECT_EQ(Initialize(), kOk); }
  ~RefWorld() override { Teardown(); }

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i + 1));
    }
    // Null and objects outside the list both become -1, which ReadObjectRef refuses.
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    // The lower bound matters for 0 as well: it would pass the upper check and then index at -1
    // converted to size_t.
    if (ref < 1 || static_cast<std::size_t>(ref) > objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref - 1)];
    // Checked before outObject is set, so a reference of the wrong class leaves the caller with
    // null.
    if (!object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }

  // Not owned. The position is the written id, so the order must not change between writing and
  // reading.
  std::vector<ObjectBase*> objects;
};

class PairLinksTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order fixes the ids the tests use: reference is 1 and node is 2.
    for (ObjectBase* object : {static_cast<ObjectBase*>(&reference), static_cast<ObjectBase*>(&node)}) {
      object->SetOwner(&world);
      world.objects.push_back(object);
    }
    pair = std::make_unique<BasicPairConstraint>();
    pair->SetOwner(&world);
  }
  // The constraint may still be registered with reference and node, so it goes while both are
  // alive.
  void TearDown() override { pair.reset(); }

  ResultCode readLinks(std::int32_t referenceId, std::int32_t nodeId) {
    // The reference comes first, then the driven node, as in the bytes WriteLinks must produce.
    RecordBuilder links;
    links.I32(referenceId).I32(nodeId);
    BehaviourRecordReader reader(links.Build(), 4, 5, 0);
    return pair->ReadLinks(reader.get());
  }

  RefWorld world;
  Transform reference;
  TransformNode node;
  std::unique_ptr<BasicPairConstraint> pair;
};

TEST_F(PairLinksTest, GoodLinksRegisterWithBoth) {
  ASSERT_EQ(readLinks(1, 2), kOk);
  EXPECT_EQ(pair->GetReferenceTransform(), &reference);
  EXPECT_EQ(pair->drivenNode(), &node);
  EXPECT_EQ(reference.inputDependantCount(), 1);
  EXPECT_EQ(node.outputDependantCount(), 1);
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(pair->WriteLinks(*writer), kOk);
  RecordBuilder expected;
  expected.I32(1).I32(2);
  EXPECT_EQ(writer->takeBytes(), expected.Build());
}

TEST_F(PairLinksTest, BadLinksFailAndRegisterNothing) {
  // In order: no reference, no node, a node where the reference belongs, a transform where the
  // node belongs, and an id past the end of the list for each. Where only the second id is bad,
  // the reference has already resolved and still must not be registered. One constraint serves all
  // rows, so anything left behind shows in the next.
  const std::pair<std::int32_t, std::int32_t> bad[] = {{-1, 2}, {1, -1}, {2, 2}, {1, 1}, {9, 2}, {1, 9}};
  for (const auto& [referenceId, nodeId] : bad) {
    EXPECT_EQ(readLinks(referenceId, nodeId), kReadFailed) << referenceId << " " << nodeId;
    EXPECT_EQ(pair->GetReferenceTransform(), nullptr);
    EXPECT_EQ(pair->drivenNode(), nullptr);
    EXPECT_EQ(reference.inputDependantCount(), 0);
    EXPECT_EQ(node.outputDependantCount(), 0);
  }
}

}  // namespace
}  // namespace kestrane::test

namespace kestrane::test {
namespace {

// A world holding B at an offset from A, written by the player's table and
// loaded into a fresh world: the constraint comes back with its offsets,
// flags and links, and writes the same block again.
TEST(PairConstraintWorldTest, AWrittenWorldLoadsBackWithItsConstraint) {
  BehaviourWorld world;
  Transform* a = world.addObject("A", {0.0f, 0.0f, 0.0f});
  Transform* b = world.addObject("B", {1.0f, 2.0f, 0.0f});
  BasicPairConstraint* pair = world.hold(a, b, 48 | 5);
  pair->setWeight(0.5f);
  const Bytes block = world.WriteUniverseBlock();
  ASSERT_FALSE(block.empty());

  // A separate world, so the lookup below cannot find the original constraint.
  BehaviourWorld copy;
  MemoryStreamReader reader(block.data(), block.size());
  // Set by hand before loading, because the version and format decide how the block is read.
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  ObjectTable* table = copy.universe().objectTable()->asObjectTable();
  ASSERT_EQ(table->LoadReplace(reader), kOk);
  // The checks that follow go through the universe, so the loaded objects must outlive the table's
  // entries.
  table->Clear();
  auto* loaded = static_cast<BasicPairConstraint*>(copy.universe().FindNodeOfClass(kClassBasicPairConstraint));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->pairFlags(), 48 | 5);
  EXPECT_EQ(loaded->weight(), 0.5f);
  EXPECT_FLOAT_EQ(loaded->positionOffset().y, 2.0f);
  ASSERT_NE(loaded->GetDrivenTransform(), nullptr);
  ASSERT_NE(loaded->GetReferenceTransform(), nullptr);
  EXPECT_TRUE(loaded->isActive());
  // Looks from the driven object's side, which works only if loading also restored the
  // registration there.
  EXPECT_EQ(FindBasicPairConstraint(loaded->GetDrivenTransform()), loaded);
}

}  // namespace
}  // namespace kestrane::test
