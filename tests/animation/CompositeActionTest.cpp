/*
 * Fires composite actions over recording actions and checks which bindings run, when they run, and
 * what stays linked afterwards. The fixture's build() puts the composite into a test world, binds
 * the actions in index order and sets the selection mode last. A test then starts or stops the
 * composite, and fired() turns the actions' logs into one text and empties them, so two firings
 * are not mixed up. Further tests cover delays on the root clock, property answers, detaching, the
 * limit on nested firings and the binary record, whose references depend on the order in which
 * objects joined the world.
 */
#include "animation/CompositeAction.h"

#include "core/RandomGenerator.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A composite in the test world over three or four recording actions.
class CompositeActionTest : public testing::Test {
 protected:
  // Keeps the index in actions equal to the binding index, which fired() and the currentIndex()
  // checks rely on. The composite joins the world first, so the actions get references from 2
  // upwards. It returns void because ASSERT_NE can't be used in a function with a result.
  void build(int mode, int count) {
    world.add(&composite);
    for (int i = 0; i < count; ++i) {
      actions.push_back(std::make_unique<RecordingAction>());
      world.add(actions.back().get());
      ASSERT_NE(composite.AddBinding(actions.back().get()), nullptr);
    }
    composite.setSelectionMode(mode);
  }
  // Which actions the last firing reached, and how.
  std::string fired() {
    std::string text;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      // The index stands before the entry and a space follows it, as in "0Start(0) 1Start(0) ".
      // Entries are grouped by action, so the text doesn't show the order in which different
      // actions were reached.
      for (const std::string& entry : actions[i]->log) text += std::to_string(i) + entry + " ";
      actions[i]->log.clear();
    }
    return text;
  }

  // Declared first and so destroyed last, after the actions and the composite it refers to.
  TestWorld world;
  CompositeAction composite;
  std::vector<std::unique_ptr<RecordingAction>> actions;
};

// Uses its own world and composite per row, because the current index carries over from one start
// to the next and must begin fresh.
TEST(CompositeActionModesTest, SelectionModesOverSuccessiveStarts) {
  struct Row {
    int mode;
    int count;
    std::vector<std::string> starts;
  };
  // Next mode runs out: the fourth start over three bindings reaches nothing. Cycle mode wraps
  // instead, so its fourth start is binding 0 of three but binding 3 of four.
  const Row rows[] = {
      {CompositeAction::kModeAll, 3, {"0Start(0) 1Start(0) 2Start(0) ", "0Start(0) 1Start(0) 2Start(0) "}},
      {CompositeAction::kModeNext, 3, {"0Start(0) ", "1Start(0) ", "2Start(0) ", ""}},
      {CompositeAction::kModeCycle, 3, {"0Start(0) ", "1Start(0) ", "2Start(0) ", "0Start(0) "}},
      {CompositeAction::kModeCycle, 4, {"0Start(0) ", "1Start(0) ", "2Start(0) ", "3Start(0) "}},
  };
  for (const Row& row : rows) {
    TestWorld world;
    std::vector<std::unique_ptr<RecordingAction>> actions;
    CompositeAction composite;
    world.add(&composite);
    for (int i = 0; i < row.count; ++i) {
      actions.push_back(std::make_unique<RecordingAction>());
      world.add(actions.back().get());
      composite.AddBinding(actions.back().get());
    }
    composite.setSelectionMode(row.mode);
    for (std::size_t n = 0; n < row.starts.size(); ++n) {
      composite.Start(0.0f);
      std::string text;
      for (std::size_t i = 0; i < actions.size(); ++i) {
        for (const std::string& entry : actions[i]->log) text += std::to_string(i) + entry + " ";
        actions[i]->log.clear();
      }
      EXPECT_EQ(text, row.starts[n]) << "mode " << row.mode << " over " << row.count << ", start " << n;
    }
    // Drops the links to the actions while these are still alive.
    composite.Detach();
  }
}

TEST_F(CompositeActionTest, AStopInCycleModeAdvancesAndFiresBackward) {
  build(CompositeAction::kModeCycle, 3);
  composite.Start(0.0f);
  EXPECT_EQ(fired(), "0Start(0) ");
  // Stop selects a binding just as Start does: the index moves from 0 to 1, and binding 1 gets the
  // Stop although binding 0 was the one started.
  composite.Stop();
  EXPECT_EQ(fired(), "1Stop ");
  EXPECT_EQ(composite.currentIndex(), 1);
}

TEST_F(CompositeActionTest, RandomModeWithOneBindingPicksIt) {
  build(CompositeAction::kModeRandom, 1);
  // Makes the draws repeatable. With a single binding the seed can't change the result, since
  // index 0 is the one choice, even several times in a row.
  SeedRandom(7);
  for (int i = 0; i < 5; ++i) {
    composite.Start(0.0f);
    EXPECT_EQ(fired(), "0Start(0) ");
    EXPECT_EQ(composite.currentIndex(), 0);
  }
}

TEST_F(CompositeActionTest, ADelayedBindingIsScheduledOnTheRootClock) {
  build(CompositeAction::kModeAll, 2);
  world.setClock(5.0f);
  ASSERT_EQ(composite.bindingAt(1)->SetFloat(kPropertyBindingDelay, 0, 1.0f), kOk);
  composite.Start(0.0f);
  EXPECT_EQ(fired(), "0Start(0) ");
  ASSERT_EQ(world.timedLinks().size(), 1u);
  EXPECT_EQ(world.timedLinks()[0].binding, composite.bindingAt(1));
  // Clock 5 plus delay 1, with no lateness to take off, gives 6. Binding 0 has no delay and has
  // already started directly.
  EXPECT_FLOAT_EQ(world.timedLinks()[0].time, 6.0f);
  EXPECT_TRUE(world.timedLinks()[0].value);
  // A late firing takes the lateness off the delay.
  composite.Start(1.5f);
  // A lateness of 1.5 exceeds the delay of 1, so binding 1 is overdue and starts at once with the
  // remaining 0.5. Binding 0 gets the full 1.5.
  EXPECT_EQ(fired(), "0Start(1.5) 1Start(0.5) ");
}

TEST_F(CompositeActionTest, PropertiesAndAnswers) {
  build(CompositeAction::kModeAll, 2);
  // Values outside the range are accepted with kOk but replaced by 1, so a caller can't tell from
  // the code that its mode was not kept.
  for (int mode : {0, 5, -1}) {
    EXPECT_EQ(composite.SetInt(kPropertyCompositeSelectionMode, 0, mode), kOk);
    EXPECT_EQ(composite.GetInt(kPropertyCompositeSelectionMode, 0), 1) << mode;
  }
  EXPECT_EQ(composite.PropertyType(kPropertyActionRun), ValueType::kBool);
  EXPECT_TRUE(composite.HoldsActions());
  EXPECT_TRUE(composite.AllowedWithExternalInput());
  EXPECT_TRUE(composite.AcceptsEndBehaviour(2));
  EXPECT_FALSE(composite.AcceptsEndBehaviour(1));
  EXPECT_EQ(composite.bindingAt(0)->endBehaviour(), 2);
  EXPECT_EQ(actions[0]->findUser(&composite), 0);
  EXPECT_EQ(composite.IndexOfBindingTo(actions[1].get()), 1);
  (void)composite.bindingAt(1)->SetFloat(kPropertyBindingDelay, 0, 2.0f);
  // The delay counts towards the length: binding 1 starts at 2, and the composite lasts until
  // then.
  EXPECT_FLOAT_EQ(composite.GetDuration(), 2.0f);
  // A composite that holds itself answers its queries once.
  composite.AddBinding(&composite);
  // Without a guard against re-entry the query would call itself endlessly. The binding to itself
  // adds nothing, so the duration stays 2.
  EXPECT_FLOAT_EQ(composite.GetDuration(), 2.0f);
  EXPECT_FALSE(composite.IsPlaying());
}

TEST_F(CompositeActionTest, DeletingABoundActionOrTheCompositeLeavesNoBinding) {
  build(CompositeAction::kModeAll, 3);
  // Detaching the bound action removes the binding from the composite's side; detaching the
  // composite below clears the actions' side.
  actions[1]->Detach();
  EXPECT_EQ(composite.bindingCount(), 2);
  EXPECT_EQ(composite.IndexOfBindingTo(actions[1].get()), -1);
  composite.Detach();
  for (const auto& action : actions) {
    EXPECT_EQ(action->boundBindingCount(), 0);
    EXPECT_EQ(action->userCount(), 0);
  }
}

// Composites two bindings wide and thirty deep: one firing would run 2^30
// bindings.
TEST_F(CompositeActionTest, OneFiringRunsABoundedNumberOfBindings) {
  std::vector<std::unique_ptr<CompositeAction>> levels;
  for (int i = 0; i < 30; ++i) {
    levels.push_back(std::make_unique<CompositeAction>());
    world.add(levels.back().get());
  }
  auto leaf = std::make_unique<RecordingAction>();
  world.add(leaf.get());
  for (int i = 0; i < 30; ++i) {
    // Both bindings of a level lead to the same next level, and those of the last level to the
    // leaf. The cast gives the two branches one common pointer type.
    ActionBase* next = i + 1 < 30 ? static_cast<ActionBase*>(levels[i + 1].get()) : leaf.get();
    levels[i]->AddBinding(next);
    levels[i]->AddBinding(next);
  }
  levels[0]->Start(0.0f);
  // The budget must not be used up before the recursion gets down to the leaf, hence the lower
  // bound as well.
  EXPECT_GT(leaf->log.size(), 0u);
  EXPECT_LE(leaf->log.size(), static_cast<std::size_t>(CompositeAction::kMaxFiringsPerRun));
  // The budget is per firing: the next one runs again.
  leaf->log.clear();
  levels[0]->Start(0.0f);
  EXPECT_GT(leaf->log.size(), 0u);
  // The leaf is destroyed before the levels, so the bindings to it must go first.
  for (auto& level : levels) level->Detach();
}

TEST_F(CompositeActionTest, RecordRoundTripAndClampedIndex) {
  build(CompositeAction::kModeCycle, 2);
  // Body: object body, mode, current index 9 (beyond the two bindings).
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  bytes.push_back(4);
  appendI32(&bytes, 9);
  appendI32(&bytes, 2);
  // References count from 1 in the order of joining the world: the composite is 1 and the two
  // actions are 2 and 3.
  appendBinding(&bytes, {.action = 2});
  appendBinding(&bytes, {.action = 3});
  TestReader reader(bytes, 4, 5, 0);
  CompositeAction copy;
  world.add(&copy);
  ASSERT_EQ(copy.ReadBody(reader.get()), kOk);
  // The binding count follows the index in the record, so 9 can be clamped to the last binding, 1,
  // after the count is known.
  ASSERT_EQ(copy.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(copy.selectionMode(), 4);
  EXPECT_EQ(copy.currentIndex(), 1);
  ASSERT_EQ(copy.bindingCount(), 2);
  EXPECT_EQ(copy.bindingTarget(0), actions[0].get());
  EXPECT_EQ(actions[1]->findUser(&copy), 1);
  auto writer = makeWriter(4, 5, 0);
  ASSERT_EQ(copy.WriteBody(*writer), kOk);
  ASSERT_EQ(copy.WriteLinks(*writer), kOk);
  // The written object body carries the empty name; the index is clamped.
  Bytes expected{0x01, 0x00};
  expected.insert(expected.end(), bytes.begin() + 1, bytes.end());
  // The written object body takes two bytes instead of one, which puts the mode at offset 2 and
  // the index at 3 to 6, low byte first.
  expected[3] = 1;
  expected[4] = expected[5] = expected[6] = 0;
  EXPECT_EQ(writer->bytes(), expected);

  // A mode out of range reads as 1; a count past the bytes, or a binding
  // that does not resolve, fails and leaves no binding behind.
  const auto failing = [&](Bytes record) {
    TestReader bad(record, 4, 5, 0);
    CompositeAction other;
    world.add(&other);
    // The links are read after a successful body pass, since the second call depends on where the
    // first left the reader.
    const bool ok = other.ReadBody(bad.get()) == kOk && other.ReadLinks(bad.get()) == kOk;
    EXPECT_EQ(other.bindingCount(), 0);
    other.Detach();
    return ok;
  };
  Bytes tooMany;
  appendEmptyObjectBody(&tooMany);
  tooMany.push_back(6);
  appendI32(&tooMany, -1);
  appendI32(&tooMany, 1000000);
  EXPECT_FALSE(failing(tooMany));
  Bytes unresolved;
  appendEmptyObjectBody(&unresolved);
  unresolved.push_back(1);
  appendI32(&unresolved, -1);
  appendI32(&unresolved, 2);
  appendBinding(&unresolved, {.action = 2});
  // The first binding resolves and the second doesn't, so a link already made has to be undone.
  appendBinding(&unresolved, {.action = 77});
  EXPECT_FALSE(failing(unresolved));
  // Would be 3 if the failed read had left its first binding joined to this action.
  EXPECT_EQ(actions[0]->userCount(), 2);  // the composite and the copy
  copy.Detach();
}

}  // namespace
}  // namespace kestrane::test
