/*
 * Writes expression trees to a versioned binary stream, reads them back and checks that structure,
 * value and bytes agree, then feeds the node reader damaged or oversized records. Whole
 * expressions go through NamedExpression, body first and links second on both sides. Single trees
 * go through nodeBytes and readNode, which carry neither the leading has-tree byte nor the links.
 * Writer and reader must be given the same version and format, since these decide which fields are
 * in the stream.
 */
#include "animation/NamedExpression.h"

#include "tests/animation/AnimationTestWorld.h"
#include "tests/animation/ExpressionTestTrees.h"
#include "core/BinaryStream.h"
#include "core/OwnString.h"
#include "scene/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using ByteList = std::vector<std::uint8_t>;

std::unique_ptr<BinaryStreamWriter> writerAt(int major, int minor, int build, int format = 2) {
  auto writer = std::make_unique<BinaryStreamWriter>();
  writer->setVersion(static_cast<std::int16_t>(major), static_cast<std::int16_t>(minor),
                     static_cast<std::int16_t>(build), 0);
  writer->setFormat(format);
  return writer;
}

// Keeps the bytes next to the stream that reads them. Open gets a pointer into bytes, so bytes is
// declared before reader: it is constructed first and destroyed last.
struct Reader {
  Reader(ByteList data, int major, int minor, int build, int format = 2) : bytes(std::move(data)) {
    reader.Open(bytes.data(), bytes.size());
    reader.setVersion(static_cast<std::int16_t>(major), static_cast<std::int16_t>(minor),
                      static_cast<std::int16_t>(build), 0);
    reader.setFormat(format);
  }
  ByteList bytes;
  MemoryStreamReader reader;
};

// Body and links of the expression, one after the other.
ByteList writeExpression(NamedExpression& expression, int major, int minor, int build, int format = 2) {
  auto writer = writerAt(major, minor, build, format);
  EXPECT_FALSE(Failed(expression.WriteBody(*writer)));
  EXPECT_FALSE(Failed(expression.WriteLinks(*writer)));
  return writer->takeBytes();
}

class ExpressionRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    world.add(&transform);
    transform.SetPosition({1, 2, 3});
  }

  // The tree written, read back into a second expression, evaluated by both.
  void roundTrip(ExpressionNode* tree, const char* name) {
    NamedExpression first;
    world.add(&first);
    // first takes the tree over and must stay alive as long as the comparisons below still read
    // tree.
    first.SetRoot(tree);
    const ByteList bytes = writeExpression(first, 4, 5, 0);
    NamedExpression second;
    world.add(&second);
    Reader in(bytes, 4, 5, 0);
    ASSERT_FALSE(Failed(second.ReadBody(in.reader))) << name;
    ASSERT_FALSE(Failed(second.ReadLinks(in.reader))) << name;
    EXPECT_EQ(in.reader.Remaining(), 0) << name;
    ASSERT_TRUE(second.HasRoot()) << name;
    EXPECT_EQ(second.root()->TypeCode(), tree->TypeCode()) << name;
    ValueVariant a;
    ValueVariant b;
    EXPECT_EQ(first.Evaluate(&a), second.Evaluate(&b)) << name;
    OwnString ta;
    OwnString tb;
    a.GetText(&ta, false);
    b.GetText(&tb, false);
    EXPECT_STREQ(ta.textOrEmpty(), tb.textOrEmpty()) << name;
    // Writing the copy again also catches stored fields whose loss would not change the evaluated
    // text.
    EXPECT_EQ(writeExpression(second, 4, 5, 0), bytes) << name;
    // first and second are the last two objects added and are about to go out of scope, so the
    // world must drop their pointers; transform, added in SetUp, stays registered for the next
    // tree.
    world.objects.pop_back();
    world.objects.pop_back();
  }

  TestWorld world;
  Transform transform;
};

TEST_F(ExpressionRecordTest, EveryNodeClassRoundTrips) {
  roundTrip(fallback(num(1), empty()), "fallback");
  roundTrip(unary(6, num(2)), "unary");
  roundTrip(mul(num(2), integer(3)), "multiplicative");
  roundTrip(sub(num(2), integer(3)), "additive");
  roundTrip(rel(2, num(2), integer(3)), "relational");
  roundTrip(eq(1, text("a"), text("b")), "equality");
  roundTrip(logic(1, boolean(true), num(3)), "logical");
  roundTrip(cond(boolean(false), num(1), num(2)), "conditional");
  roundTrip(vector(ValueType::kVector4, {num(1), num(2), num(3), num(4)}), "vector");
  roundTrip(property(&transform, kPropertyTransformPosition, 3, 0), "property");
  roundTrip(history(1, num(3)), "history");
  roundTrip(call(36, {text("abc"), text("b"), text("x")}), "function");
  roundTrip(call(23, {list({num(1), num(7), integer(3)})}), "argument list");
  roundTrip(call(12, {}), "time");
}

TEST_F(ExpressionRecordTest, TextIsStoredOnlyInMode1) {
  NamedExpression expression;
  world.add(&expression);
  expression.SetText("1 + 2");
  expression.SetRoot(add(num(1), num(2)));
  const ByteList mode2 = writeExpression(expression, 4, 5, 0, 2);
  const ByteList mode1 = writeExpression(expression, 4, 5, 0, 1);
  // The text "1 + 2" has five characters and costs one byte more, which makes the 6.
  EXPECT_EQ(mode1.size(), mode2.size() + 6);
  NamedExpression back;
  world.add(&back);
  Reader in(mode1, 4, 5, 0, 1);
  ASSERT_FALSE(Failed(back.ReadBody(in.reader)));
  EXPECT_STREQ(back.text(), "1 + 2");
  EXPECT_FALSE(back.HasStoredName());
}

// The property node's links at each version gate: what is read and where
// the reader stands afterwards.
TEST_F(ExpressionRecordTest, PropertyLinksFollowTheVersionGates) {
  // The rows sit on either side of a gate: the unit byte is absent at 1.0.812 and present at
  // 1.0.813, and the two extra integers need both build 109 of 1.5 and format 1, so 1.5.109 in
  // format 2 and 1.5.108 in format 1 lack them.
  struct Gate {
    int major, minor, build, format;
    bool selector, unit, extras;
  } gates[] = {
      {1, 0, 812, 2, false, false, false}, {1, 0, 813, 2, false, true, false},
      {1, 5, 105, 2, true, true, false},   {1, 5, 109, 2, true, true, false},
      {1, 5, 108, 1, true, true, false},   {1, 5, 109, 1, true, true, true},
  };
  for (const Gate& g : gates) {
    auto writer = writerAt(g.major, g.minor, g.build, g.format);
    ASSERT_EQ(world.WriteObjectRef(*writer, &transform), kOk);
    writer->WriteInt32(kPropertyTransformPosition);
    writer->WriteInt32(0);
    if (g.selector) writer->WriteByte(3);
    if (g.unit) writer->WriteByte(2);
    if (g.extras) {
      writer->WriteInt32(11);
      writer->WriteInt32(12);
    }
    Reader in(writer->takeBytes(), g.major, g.minor, g.build, g.format);
    PropertyValueNode node;
    ASSERT_FALSE(Failed(node.ReadLinks(in.reader, world))) << g.build;
    // A field read at the wrong version would leave bytes over or run out of them, so this also
    // covers the second extra integer, which has no check of its own.
    EXPECT_EQ(in.reader.Remaining(), 0) << g.build;
    EXPECT_EQ(node.selector(), g.selector ? 3 : 0) << g.build;
    EXPECT_EQ(node.displayUnit(), g.unit ? 2 : 0) << g.build;
    EXPECT_EQ(node.extraA(), g.extras ? 11 : 0) << g.build;
    EXPECT_EQ(node.link().target(), &transform);
  }
}

ByteList nodeBytes(const ExpressionNode& node) {
  auto writer = writerAt(4, 5, 0);
  EXPECT_EQ(WriteExpressionNode(*writer, node), kOk);
  return writer->takeBytes();
}

ResultCode readNode(const ByteList& bytes, std::unique_ptr<ExpressionNode>* out) {
  Reader in(bytes, 4, 5, 0);
  ExpressionReadBudget budget;
  ExpressionNode* node = nullptr;
  const ResultCode result = ReadExpressionNode(in.reader, budget, &node);
  // Runs on failure too: node starts as null, so a refused record that hands nothing out leaves
  // *out empty, and the tree it held before is freed.
  out->reset(node);
  return result;
}

TEST_F(ExpressionRecordTest, FunctionCodesAbove40CarryNoChildren) {
  // The end tag follows the code byte at once, so the reader must not look for children after code
  // 41.
  const ByteList bytes = {0x0C, 0x50, 41, 0x0D, 0x50};  // tag 20492, code 41, end 20493
  std::unique_ptr<ExpressionNode> node;
  ASSERT_EQ(readNode(bytes, &node), kOk);
  EXPECT_EQ(node->childCount(), 0);
  ValueVariant v;
  EXPECT_EQ(node->Evaluate(&v, &world), 0);
}

// A chain of unary minus nodes `depth` deep around a constant.
ExpressionNode* chain(int depth) {
  ExpressionNode* node = num(1);
  // Starting at 1 counts the constant as a level: chain(256) is 255 minus nodes around num(1), and
  // the odd number of signs gives -1.
  for (int i = 1; i < depth; ++i) node = unary(6, node);
  return node;
}

TEST_F(ExpressionRecordTest, NestingIsLimitedTo256Levels) {
  std::unique_ptr<ExpressionNode> deep(chain(256));
  std::unique_ptr<ExpressionNode> back;
  ASSERT_EQ(readNode(nodeBytes(*deep), &back), kOk);
  ValueVariant v;
  EXPECT_EQ(back->Evaluate(&v, &world), 1);
  EXPECT_EQ(v.asFloat(), -1.0f);  // 255 minus signs

  std::unique_ptr<ExpressionNode> deeper(chain(257));
  EXPECT_EQ(readNode(nodeBytes(*deeper), &back), kReadFailed);
  EXPECT_EQ(back, nullptr);
}

TEST_F(ExpressionRecordTest, BadRecordsAreRefusedAndFreed) {
  std::unique_ptr<ExpressionNode> tree(
      cond(rel(0, property(&transform, 20002000, 2), num(2)), call(23, {list({num(1), num(2)})}), text("no")));
  const ByteList whole = nodeBytes(*tree);
  // Every truncation of the body fails without a leak.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::unique_ptr<ExpressionNode> back;
    // n stops one short of the full size, so each prefix lacks at least one byte, from the empty
    // record up to one cut inside the end tag.
    EXPECT_TRUE(Failed(readNode(ByteList(whole.begin(), whole.begin() + static_cast<long>(n)), &back))) << n;
    EXPECT_EQ(back, nullptr);
  }
  std::unique_ptr<ExpressionNode> back;
  ByteList wrongEnd = whole;
  wrongEnd.back() ^= 1;
  EXPECT_EQ(readNode(wrongEnd, &back), kReadFailed);
  ByteList unknown = whole;
  // A begin tag without a node class answers kNotHandled, not kReadFailed.
  unknown[0] = 0x00;
  EXPECT_EQ(readNode(unknown, &back), kNotHandled);
  // An argument list that announces more children than bytes are left.
  const ByteList huge = {0xB4, 0x4F, 0xFF, 0xFF, 0xFF, 0x7F, 0xB5, 0x4F};
  EXPECT_EQ(readNode(huge, &back), kReadFailed);
  const ByteList negative = {0xB4, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xB5, 0x4F};
  EXPECT_EQ(readNode(negative, &back), kOk);
  EXPECT_EQ(back->childCount(), 0);
}

TEST_F(ExpressionRecordTest, NodeCountIsCapped) {
  // A wide list of empties within the byte budget but over the node cap.
  ByteList bytes = {0xB4, 0x4F};
  // One child more than the cap, before the list node itself is counted. Each child takes four
  // bytes, tag 20480 and end 20481, so the refusal does not come from missing data.
  const std::int32_t count = kMaxExpressionNodes + 1;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  for (int i = 0; i < count; ++i) {
    bytes.insert(bytes.end(), {0x00, 0x50, 0x01, 0x50});
  }
  bytes.insert(bytes.end(), {0xB5, 0x4F});
  std::unique_ptr<ExpressionNode> back;
  EXPECT_EQ(readNode(bytes, &back), kReadFailed);
}

TEST_F(ExpressionRecordTest, ARefusedTreeLeavesTheExpression) {
  NamedExpression expression;
  world.add(&expression);
  expression.SetRoot(num(5));
  ByteList bytes = {1};  // has tree
  // The temporary unique_ptr lives until the end of the full expression, so the chain exists while
  // nodeBytes reads it and is freed right after.
  const ByteList deep = nodeBytes(*std::unique_ptr<ExpressionNode>(chain(300)));
  bytes.insert(bytes.end(), deep.begin(), deep.end());
  Reader in(bytes, 4, 5, 0);
  EXPECT_EQ(expression.ReadBody(in.reader), kReadFailed);
  ValueVariant v;
  // The read fails because 300 levels exceed the limit of 256, yet the old root still evaluates: a
  // failed read must not replace the tree.
  EXPECT_EQ(expression.Evaluate(&v), 1);
  EXPECT_EQ(v.asFloat(), 5.0f);
}

}  // namespace
}  // namespace kestrane::test
