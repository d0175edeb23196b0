// A pair constraint end to end: a world written with the player's writer in
// which B is held at (1, 0, 0) from A; kvs-host moves A from the page and B
// follows.
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/support/KvsHostProcess.h"
#include "behaviours/BasicPairConstraint.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane::test {
namespace {

TEST(PairConstraintKvsHostTest, AHeldObjectFollowsItsReferenceMovedByThePage) {
  std::vector<std::uint8_t> stream;
  {
    BehaviourWorld world;
    Transform* a = world.addObject("A", {0.0f, 0.0f, 0.0f});
    Transform* b = world.addObject("B", {1.0f, 0.0f, 0.0f});
    BasicPairConstraint* pair = world.hold(a, b, PairConstraint::kLockBits);
    ASSERT_FLOAT_EQ(pair->positionOffset().x, 1.0f);
    stream = packedStreamOf(world.universe());
  }
  ASSERT_FALSE(stream.empty());
  const std::string path = writeScratchFile("held.kvs", stream);
  const Lines lines = runKvsHostScript(KVS_HOST_PATH, path, {"set A.Position 5 0 0", "frames 2", "get B.Position"});
  EXPECT_EQ(linesStartingWith(lines, "result"), (Lines{"result B.Position = 6.00 0.00 0.00"}))
      << testing::PrintToString(lines);
}

}  // namespace
}  // namespace kestrane::test
