/*
 * Builds small expression trees, evaluates them and compares the answer code, the value's type and
 * its text. A large table covers operators and functions through run(), which owns and frees the
 * tree it gets. Trees that must survive several evaluations, such as the random and history ones,
 * are held by their tests instead. The test world supplies the root clock, while the random
 * sequence and the wall clock are set by free functions, so tests that depend on them set them
 * first. The closing tests look at property selectors, the listing of inputs and the length limit
 * for texts.
 */
#include "animation/ExpressionNode.h"

#include "tests/animation/AnimationTestWorld.h"
#include "tests/animation/ExpressionTestTrees.h"
#include "core/OwnString.h"
#include "core/RandomGenerator.h"
#include "platform/LocalTime.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

namespace kestrane::test {
namespace {

// The answer of a tree as a code, a type and the value's text ("" without value).
struct Outcome {
  // Code 1 comes with a value and 0 without one. An argument list evaluated by itself answers 6,
  // which doesn't count as a value either.
  int code;
  ValueType type;
  std::string text;
};

// Takes ownership of the tree, so a caller passes a fresh one and must not use it afterwards.
Outcome run(ExpressionNode* tree, Universe* world) {
  std::unique_ptr<ExpressionNode> owned(tree);
  ValueVariant value;
  const int code = owned->Evaluate(&value, world);
  OwnString text;
  if (HasExpressionValue(code)) value.GetText(&text, false);
  // Without a value the type is forced to kNone and the text stays empty, whatever the evaluation
  // may have left in the variant.
  return {code, HasExpressionValue(code) ? value.type() : ValueType::kNone, text.textOrEmpty()};
}

class ExpressionNodeTest : public testing::Test {
 protected:
  TestWorld world;
};

struct Row {
  const char* name;
  // A function and not a finished tree, because run() frees what it gets. The tree is built when
  // its row is tested.
  ExpressionNode* (*make)();
  int code;
  ValueType type;
  // Null means that the text is not compared, just the code and the type. An empty string is a
  // real expectation, the one for rows without a value.
  const char* text;
};

constexpr ValueType B = ValueType::kBool;
constexpr ValueType F = ValueType::kFloat;
constexpr ValueType I = ValueType::kInt;
constexpr ValueType S = ValueType::kString;
constexpr ValueType V3 = ValueType::kVector3;
constexpr ValueType N = ValueType::kNone;

// A missing operand makes arithmetic give no value, but comparisons still answer: equality is
// true, while inequality and ordering are false. Logic hands back the deciding operand with its
// own type, so "or" over 0 and 2.5 is the Float 2.5. Int division by zero yields a value, modulo
// by zero none. Logarithm and power clamp an infinite result to the largest float, and arguments
// outside a function's domain give code 0.
const Row kRows[] = {
    // Arithmetic and its type rules.
    {"float plus vector", [] { return add(num(1), vec3(1, 2, 3)); }, 1, V3, "[2  3  4]"},
    {"float minus vector", [] { return sub(num(1), vec3(1, 2, 3)); }, 1, V3, "[0  -1  -2]"},
    {"float times vector", [] { return mul(num(2), vec3(1, 2, 3)); }, 1, V3, "[2  4  6]"},
    {"vector times float", [] { return mul(vec3(1, 2, 3), num(2)); }, 1, V3, "[2  4  6]"},
    {"int plus float", [] { return add(integer(2), num(0.5f)); }, 1, F, "2.5"},
    {"int divide", [] { return div(integer(7), integer(2)); }, 1, I, "3"},
    {"int divide by zero", [] { return div(integer(7), integer(0)); }, 1, I, nullptr},
    {"INT_MIN / -1", [] { return div(integer(INT_MIN), integer(-1)); }, 1, I, "-2147483648"},
    {"INT_MIN % -1", [] { return mod(integer(INT_MIN), integer(-1)); }, 1, I, "0"},
    {"modulo by zero", [] { return mod(integer(7), integer(0)); }, 0, N, ""},
    {"int overflow wraps", [] { return add(integer(INT_MAX), integer(1)); }, 1, I, "-2147483648"},
    {"missing left operand", [] { return add(empty(), num(1)); }, 0, N, ""},
    {"missing right operand", [] { return mul(num(1), empty()); }, 0, N, ""},
    {"text plus text", [] { return add(text("ab"), text("cd")); }, 1, S, nullptr},
    // Comparisons.
    {"less", [] { return rel(0, num(1), integer(2)); }, 1, B, "true"},
    {"greater or equal", [] { return rel(3, num(2), num(2)); }, 1, B, "true"},
    {"less without value", [] { return rel(0, empty(), num(2)); }, 1, B, "false"},
    {"equal without value", [] { return eq(0, empty(), num(2)); }, 1, B, "true"},
    {"not equal without value", [] { return eq(1, empty(), num(2)); }, 1, B, "false"},
    {"int equals float", [] { return eq(0, integer(2), num(2)); }, 1, B, "true"},
    // Logic returns the deciding operand.
    {"or gives the right operand", [] { return logic(0, integer(0), num(2.5f)); }, 1, F, "2.5"},
    {"or gives a true left operand", [] { return logic(0, integer(3), num(2.5f)); }, 1, I, "3"},
    {"and gives the right operand", [] { return logic(1, integer(5), integer(0)); }, 1, I, "0"},
    {"and gives a false left operand", [] { return logic(1, integer(0), num(1)); }, 1, I, "0"},
    {"not without value", [] { return unary(8, empty()); }, 1, B, "true"},
    {"not of true", [] { return unary(8, boolean(true)); }, 1, B, "false"},
    {"minus vector", [] { return unary(6, vec3(1, -2, 3)); }, 1, V3, "[-1  2  -3]"},
    {"unknown unary op", [] { return unary(7, num(1)); }, 0, N, ""},
    {"conditional true", [] { return cond(boolean(true), num(1), num(2)); }, 1, F, "1"},
    {"conditional without value", [] { return cond(empty(), num(1), num(2)); }, 1, F, "2"},
    {"fallback second", [] { return fallback(num(1), num(2)); }, 1, F, "2"},
    {"fallback first", [] { return fallback(num(1), empty()); }, 1, F, "1"},
    {"fallback none", [] { return fallback(empty(), empty()); }, 0, N, ""},
    {"vector of a text", [] { return vector(V3, {num(1), text("x"), num(3)}); }, 1, V3, nullptr},
    {"vector part missing", [] { return vector(V3, {num(1), empty(), num(3)}); }, 0, N, ""},
    // Functions.
    {"magnitude of text", [] { return call(0, {text("hello")}); }, 1, I, "5"},
    {"magnitude of vector", [] { return call(0, {vec3(3, 4, 0)}); }, 1, F, "5"},
    {"with magnitude", [] { return call(1, {vec3(3, 4, 0), num(10)}); }, 1, V3, "[6  8  0]"},
    {"distance", [] { return call(2, {vec3(1, 1, 1), vec3(4, 5, 1)}); }, 1, F, "5"},
    {"dot", [] { return call(3, {vec3(1, 2, 3), vec3(4, 5, 6)}); }, 1, F, "32"},
    {"dot of floats", [] { return call(3, {num(1), num(2)}); }, 0, N, ""},
    {"cross", [] { return call(4, {vec3(1, 0, 0), vec3(0, 1, 0)}); }, 1, V3, "[0  0  1]"},
    {"abs int", [] { return call(13, {integer(-4)}); }, 1, I, "4"},
    {"acos 2", [] { return call(14, {num(2)}); }, 0, N, ""},
    {"asin 1", [] { return call(15, {num(1)}); }, 1, F, "1.571"},
    {"atan 1", [] { return call(16, {num(1)}); }, 1, F, "0.7854"},
    {"atan2", [] { return call(17, {num(1), num(-1)}); }, 1, F, "2.356"},
    {"ceil", [] { return call(18, {num(1.2f)}); }, 1, F, "2"},
    {"cos 0", [] { return call(19, {num(0)}); }, 1, F, "1"},
    {"exp 1", [] { return call(20, {num(1)}); }, 1, F, "2.718"},
    {"floor", [] { return call(21, {num(-1.2f)}); }, 1, F, "-2"},
    {"ln 0", [] { return call(22, {num(0)}); }, 1, F, "-3.403e+38"},
    {"ln -1", [] { return call(22, {num(-1)}); }, 0, N, ""},
    {"ln 10", [] { return call(22, {num(10)}); }, 1, F, "2.303"},
    {"max", [] { return call(23, {list({num(1), integer(5), num(2)})}); }, 1, F, "5"},
    {"min", [] { return call(24, {list({num(1), integer(-5), num(2)})}); }, 1, F, "-5"},
    {"max of empty list", [] { return call(23, {list({})}); }, 1, F, "-3.403e+38"},
    {"min of empty list", [] { return call(24, {list({})}); }, 1, F, "3.403e+38"},
    {"max stops at a missing element", [] { return call(23, {list({num(1), empty(), num(9)})}); }, 0, N, ""},
    {"max of a non-list", [] { return call(23, {num(1)}); }, 0, N, ""},
    {"pow 0 -1", [] { return call(25, {num(0), num(-1)}); }, 1, F, "3.403e+38"},
    {"pow -8 0.5", [] { return call(25, {num(-8), num(0.5f)}); }, 0, N, ""},
    {"pow -2 3", [] { return call(25, {num(-2), num(3)}); }, 1, F, "-8"},
    {"round", [] { return call(26, {num(2.5f)}); }, 1, I, "3"},
    {"sin", [] { return call(27, {num(0.5f)}); }, 1, F, "0.4794"},
    {"sqrt -1", [] { return call(28, {num(-1)}); }, 0, N, ""},
    {"sqrt 2", [] { return call(28, {num(2)}); }, 1, F, "1.414"},
    {"tan", [] { return call(29, {num(1)}); }, 1, F, "1.557"},
    {"to bool", [] { return call(30, {integer(2)}); }, 1, B, "true"},
    {"to int", [] { return call(31, {num(2.7f)}); }, 1, I, nullptr},
    {"to int of NaN saturates nothing", [] { return call(31, {div(num(0), num(0))}); }, 1, I, nullptr},
    {"to number keeps ints", [] { return call(32, {boolean(true)}); }, 1, I, "1"},
    {"to string", [] { return call(33, {num(1234567)}); }, 1, S, "1.235e+06"},
    {"to string of vector", [] { return call(33, {vec3(0.5f, 1, 2)}); }, 1, S, "[0.5  1  2]"},
    {"find", [] { return call(34, {text("abcabc"), text("c"), integer(3)}); }, 1, I, "5"},
    {"find absent", [] { return call(34, {text("abc"), text("z"), integer(0)}); }, 1, I, "-1"},
    {"find past the end", [] { return call(34, {text("abc"), text("c"), integer(99)}); }, 1, I, "-1"},
    {"find last", [] { return call(35, {text("abcabc"), text("b"), integer(3)}); }, 1, I, "1"},
    {"replace", [] { return call(36, {text("a-b-c"), text("-"), text("+")}); }, 1, S, "a+b+c"},
    {"replace empty search", [] { return call(36, {text("abc"), text(""), text("x")}); }, 1, S, "abc"},
    {"range", [] { return call(37, {text("abcdef"), integer(1), integer(-1)}); }, 1, S, "bcde"},
    {"range clamped", [] { return call(37, {text("abc"), integer(-9), integer(99)}); }, 1, S, "abc"},
    {"substring", [] { return call(38, {text("abcdef"), integer(-3), integer(2)}); }, 1, S, "de"},
    {"substring clamped", [] { return call(38, {text("abc"), integer(1), integer(INT_MAX)}); }, 1, S, "bc"},
    {"lower", [] { return call(39, {text("AbC")}); }, 1, S, "abc"},
    {"upper", [] { return call(40, {num(1.5f)}); }, 1, S, "1.5"},
    {"code 41", [] { return call(41, {}); }, 0, N, ""},
    {"argument list alone", [] { return list({num(1)}); }, 6, N, ""},
};

// In text functions a negative index counts from the end. Substring -3, 2 of "abcdef" starts at 6
// - 3 = 3 and gives "de"; range 1, -1 ends before index 5 and gives "bcde". Find last starts at
// its index and goes backward, so the "b" at 4 is skipped for the one at 1.
TEST_F(ExpressionNodeTest, TreesGiveTheirCodeTypeAndValue) {
  for (const Row& row : kRows) {
    const Outcome got = run(row.make(), &world);
    EXPECT_EQ(got.code, row.code) << row.name;
    EXPECT_EQ(got.type, row.type) << row.name;
    if (row.text != nullptr) {
      // Floats are printed with four significant digits, so 1234567 becomes 1.235e+06 and smaller
      // differences don't show.
      EXPECT_EQ(got.text, row.text) << row.name;
    }
  }
}

TEST_F(ExpressionNodeTest, SpecialValuesAreDefined) {
  EXPECT_EQ(run(div(integer(7), integer(0)), &world).code, 1);  // defined by the value layer
  const Outcome cast = run(call(31, {num(3e9f)}), &world);
  // 3e9 lies above the int range and is held at its upper end instead of wrapping, unlike int
  // addition in the table.
  EXPECT_EQ(cast.text, "2147483647");
  // The table row for joining two texts leaves its text open; the result is checked here.
  const Outcome concat = run(add(text("ab"), text("cd")), &world);
  EXPECT_EQ(concat.text, "abcd");
}

TEST_F(ExpressionNodeTest, DateAndTimeFunctionsReadTheFixedClockAndZone) {
  // 2026-12-28 02:05:39 UTC, shown one hour east.
  platform::SetFixedEpochSeconds(1798423539);
  platform::SetFixedZoneOffset(3600);
  const char* expected[] = {"2026", "12", "28", "3", "5", "39"};
  // Codes 6 to 11 are year, month, day, hour, minute and second, in the order of the expected
  // texts.
  for (int code = 6; code <= 11; ++code) {
    const Outcome got = run(call(code, {}), &world);
    EXPECT_EQ(got.type, I) << code;
    EXPECT_EQ(got.text, expected[code - 6]) << code;
  }
  // Takes back the fixed time and zone, which would otherwise stay in force for later tests.
  platform::SetFixedEpochSeconds(-1);
  platform::ClearFixedZone();

  world.setClock(4.5f);
  EXPECT_EQ(run(call(12, {}), &world).text, "4.5");
  // Function 12 takes its time from the world's root clock, so without a world there is no value,
  // and no crash.
  EXPECT_EQ(run(call(12, {}), nullptr).code, 0);
}

TEST_F(ExpressionNodeTest, RandomDrawsFromTheSeededSequence) {
  SeedRandom(1);
  // Pins the start of the sequence for seed 1. A different generator would change the outcome of
  // seeded random expressions.
  const int first[] = {41, 18467, 6334, 26500};
  for (int r : first) EXPECT_EQ(NextRandom(), r);
  // The four draws above have moved the sequence on; seeding again makes the tree's first draw 41.
  SeedRandom(1);
  ValueVariant value;
  std::unique_ptr<ExpressionNode> tree(call(5, {num(10), num(20)}));
  EXPECT_EQ(tree->Evaluate(&value, &world), 1);
  // The draw is scaled by 32767 onto the span from 10 to 20: 41 / 32767 * 10 is about 0.0125,
  // which gives about 10.0125.
  EXPECT_FLOAT_EQ(value.asFloat(), 10.0f + 41.0f / 32767.0f * 10.0f);
  for (int i = 0; i < 1000; ++i) {
    tree->Evaluate(&value, &world);
    EXPECT_GE(value.asFloat(), 10.0f);
    // The upper bound is included, because a draw of 32767 would give exactly 20.
    EXPECT_LE(value.asFloat(), 20.0f);
  }
}

TEST_F(ExpressionNodeTest, HistoryNodesRememberAndForget) {
  world.setClock(1.0f);
  Transform transform;
  world.add(&transform);
  transform.SetPosition({1, 0, 0});
  // The first argument selects the kind: 0 the previous value, 1 the change, 2 the speed and 3 the
  // velocity. Selector 2 narrows the position to its x, so the first two work on a single float,
  // the others on the whole vector.
  std::unique_ptr<ExpressionNode> previous(history(0, property(&transform, kPropertyTransformPosition, 2)));
  std::unique_ptr<ExpressionNode> change(history(1, property(&transform, kPropertyTransformPosition, 2)));
  std::unique_ptr<ExpressionNode> speed(history(2, property(&transform, kPropertyTransformPosition)));
  std::unique_ptr<ExpressionNode> velocity(history(3, property(&transform, kPropertyTransformPosition)));
  ValueVariant v;
  // With nothing remembered yet, the previous value is the current one, and change and speed are
  // 0. The answers still have a value and the right type, so expressions built on them work from
  // the first step.
  EXPECT_EQ(previous->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.asFloat(), 1.0f);
  EXPECT_EQ(change->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.asFloat(), 0.0f);
  EXPECT_EQ(speed->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.type(), F);
  EXPECT_EQ(v.asFloat(), 0.0f);
  EXPECT_EQ(velocity->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.type(), V3);

  // The move is (3, 4, 0), which has length 5, and the clock goes from 1 to 3. The nodes saw the
  // old position at time 1, which is what they compare with.
  transform.SetPosition({4, 4, 0});
  world.setClock(3.0f);
  EXPECT_EQ(previous->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.asFloat(), 1.0f);
  EXPECT_EQ(change->Evaluate(&v, &world), 1);
  // Now x is 4 and was 1, so the change is 3.
  EXPECT_EQ(v.asFloat(), 3.0f);
  EXPECT_EQ(speed->Evaluate(&v, &world), 1);
  EXPECT_FLOAT_EQ(v.asFloat(), 2.5f);  // 5 units in 2 seconds
  EXPECT_EQ(velocity->Evaluate(&v, &world), 1);
  // Velocity keeps the direction: the x part is 3 units in 2 seconds, or 1.5, where speed gives
  // the length alone.
  EXPECT_FLOAT_EQ(v.asVector3().x, 1.5f);
  // The same time again: no dt, no speed.
  EXPECT_EQ(speed->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.asFloat(), 0.0f);

  previous->ResetState(&world);
  EXPECT_EQ(previous->Evaluate(&v, &world), 1);
  // The remembered x is gone, so this counts as a first evaluation again and returns the current
  // x.
  EXPECT_EQ(v.asFloat(), 4.0f);
}

TEST_F(ExpressionNodeTest, PropertySelectorsAndInputs) {
  Transform transform;
  world.add(&transform);
  transform.SetPosition({1, 2, 3});
  // Selectors 0 and 11 give the whole vector. The parts are not numbered in sequence: 2 is x, 3 is
  // y and 7 is z. The other selectors listed don't fit a position and give no value.
  struct Case {
    int selector;
    int code;
    const char* text;
  } cases[] = {{0, 1, "[1  2  3]"}, {2, 1, "1"}, {3, 1, "2"}, {7, 1, "3"},
               {1, 0, ""},          {8, 0, ""},  {10, 0, ""}, {11, 1, "[1  2  3]"}, {15, 0, ""}};
  for (const Case& c : cases) {
    const Outcome got = run(property(&transform, kPropertyTransformPosition, c.selector), &world);
    EXPECT_EQ(got.code, c.code) << c.selector;
    EXPECT_EQ(got.text, c.text) << c.selector;
  }
  EXPECT_EQ(run(property(&transform, 99999999), &world).code, 0);
  // A property the object doesn't have acts like the empty operands in the table: equality with it
  // is true and less-than is false.
  EXPECT_EQ(run(eq(0, property(&transform, 99999999), num(1)), &world).text, "true");
  EXPECT_EQ(run(rel(0, property(&transform, 99999999), num(1)), &world).text, "false");
  // Display units above the table convert nothing.
  EXPECT_EQ(run(property(&transform, kPropertyTransformPosition, 2, 11), &world).text, "1");

  std::unique_ptr<ExpressionNode> tree(
      add(property(&transform, kPropertyTransformPosition), mul(call(12, {}), property(&transform, 20002005))));
  // Inputs are numbered from left to right through the tree: the position is 0, function 12 is 1
  // and the second property is 2.
  EXPECT_EQ(tree->InputCount(), 3);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  // The clock function counts as an input, reported as the root clock and a property of it. The
  // world is passed in because the node itself doesn't name the clock object.
  ASSERT_TRUE(tree->GetInput(1, &object, &id, &world));
  EXPECT_EQ(object, world.GetRootClock());
  EXPECT_EQ(id, 40002000);
  ASSERT_TRUE(tree->GetInput(2, &object, &id, &world));
  EXPECT_EQ(object, &transform);
  EXPECT_EQ(id, 20002005);
  // An index equal to the count is refused, not treated as an error to stop on.
  EXPECT_FALSE(tree->GetInput(3, &object, &id, &world));
  EXPECT_EQ(tree->OutputCount(), 0);
}

TEST_F(ExpressionNodeTest, TextResultsAreCapped) {
  // One character more than half the limit: a single text fits, two of them together don't.
  std::string big(kMaxExpressionTextLength / 2 + 1, 'x');
  EXPECT_EQ(run(add(text(big.c_str()), text(big.c_str())), &world).code, 0);
  // Every x becomes two characters, so the result doubles and passes the limit, although each
  // argument is within it.
  EXPECT_EQ(run(call(36, {text(big.c_str()), text("x"), text("yy")}), &world).code, 0);
  // Upper case keeps the length, so the same text passes. The limit applies to the result, and a
  // long operand is not refused for itself.
  EXPECT_EQ(run(call(40, {text(big.c_str())}), &world).code, 1);
}

}  // namespace
}  // namespace kestrane::test
