// Builders of expression trees for the expression tests, the fuzz corpus
// and the benchmark: each answers a new node that owns its children.
#pragma once

#include "animation/ExpressionNode.h"

#include <initializer_list>

namespace kestrane::test {

// A literal is a VectorConstructorNode with its constant set and no children; the typed helpers
// below differ only in the variant they pass.
inline ExpressionNode* constant(const ValueVariant& value) {
  auto* node = new VectorConstructorNode();
  node->setConstant(value);
  return node;
}
inline ExpressionNode* num(float f) { return constant(ValueVariant::fromFloat(f)); }
inline ExpressionNode* integer(int i) { return constant(ValueVariant::fromInt(i)); }
inline ExpressionNode* boolean(bool b) { return constant(ValueVariant::fromBool(b)); }
inline ExpressionNode* text(const char* t) { return constant(ValueVariant::fromText(t)); }
inline ExpressionNode* empty() { return new EmptyNode(); }

// Hands each child to the node in list order, which fixes the operand positions: in sub(a, b), a
// is child 0 and b is child 1. The node owns them afterwards, so a built tree may be given to one
// parent only.
template <typename Node>
ExpressionNode* withChildren(Node* node, std::initializer_list<ExpressionNode*> children) {
  for (ExpressionNode* c : children) node->addChild(c);
  return node;
}

// A code has a meaning only within its node class: 0 is add for AdditiveOperatorNode but multiply
// for MultiplicativeOperatorNode.
template <typename Node>
ExpressionNode* op(int code, std::initializer_list<ExpressionNode*> children) {
  auto* node = new Node();
  node->setOp(code);
  return withChildren(node, children);
}
inline ExpressionNode* add(ExpressionNode* a, ExpressionNode* b) { return op<AdditiveOperatorNode>(0, {a, b}); }
inline ExpressionNode* sub(ExpressionNode* a, ExpressionNode* b) { return op<AdditiveOperatorNode>(1, {a, b}); }
inline ExpressionNode* mul(ExpressionNode* a, ExpressionNode* b) {
  return op<MultiplicativeOperatorNode>(0, {a, b});
}
inline ExpressionNode* div(ExpressionNode* a, ExpressionNode* b) {
  return op<MultiplicativeOperatorNode>(1, {a, b});
}
inline ExpressionNode* mod(ExpressionNode* a, ExpressionNode* b) {
  return op<MultiplicativeOperatorNode>(2, {a, b});
}
inline ExpressionNode* rel(int code, ExpressionNode* a, ExpressionNode* b) {
  return op<RelationalOperatorNode>(code, {a, b});
}
inline ExpressionNode* eq(int code, ExpressionNode* a, ExpressionNode* b) {
  return op<EqualityOperatorNode>(code, {a, b});
}
inline ExpressionNode* logic(int code, ExpressionNode* a, ExpressionNode* b) {
  return op<LogicalOperatorNode>(code, {a, b});
}
// Code 6 is the minus sign that the nesting tests stack up.
inline ExpressionNode* unary(int code, ExpressionNode* a) { return op<UnaryOperatorNode>(code, {a}); }
inline ExpressionNode* history(int code, ExpressionNode* a) { return op<HistoryNode>(code, {a}); }
inline ExpressionNode* cond(ExpressionNode* c, ExpressionNode* a, ExpressionNode* b) {
  return withChildren(new ConditionalNode(), {c, a, b});
}
inline ExpressionNode* fallback(ExpressionNode* a, ExpressionNode* b) {
  return withChildren(new FallbackNode(), {a, b});
}
// args may be empty: call(12, {}) is a node with a function code and no children.
inline ExpressionNode* call(int code, std::initializer_list<ExpressionNode*> args) {
  auto* node = new FunctionCallNode();
  node->setFunction(code);
  return withChildren(node, args);
}
inline ExpressionNode* list(std::initializer_list<ExpressionNode*> items) {
  return withChildren(new ArgumentListNode(), items);
}
inline ExpressionNode* vector(ValueType type, std::initializer_list<ExpressionNode*> parts) {
  // The variant is built from the type alone; the components come from the children. The downcast
  // holds because constant always creates a VectorConstructorNode.
  auto* node = static_cast<VectorConstructorNode*>(constant(ValueVariant(type)));
  return withChildren(node, parts);
}
inline ExpressionNode* vec3(float x, float y, float z) { return vector(ValueType::kVector3, {num(x), num(y), num(z)}); }
// The node links to object rather than owning it; the tests pass addresses of their own fixture
// members. Selector and unit default to 0, the same values a node has after reading a stream too
// old to store them.
inline ExpressionNode* property(ObjectBase* object, PropertyId id, int selector = 0, int unit = 0) {
  auto* node = new PropertyValueNode();
  node->setLink(object, id, 0);
  node->setSelector(selector);
  node->setDisplayUnit(unit);
  return node;
}

}  // namespace kestrane::test
