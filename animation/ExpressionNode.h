// ExpressionNode and its node classes: the trees of NamedExpression. Nodes
// are not objects of the object table; each is framed by its own begin and
// end tag inside the expression's record and owns its children. Evaluation
// answers 0 (no value), an odd code (a value) or 6 (an argument list);
// missing values propagate and never fail. Values follow the expression
// rules of the value layer (ExpressionValueForms).
#pragma once

#include "core/ClassCode.h"
#include "core/ObjectLink.h"
#include "core/PropertyId.h"
#include "core/ResultCode.h"
#include "core/ValueVariant.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class ObjectBase;
class Universe;

inline constexpr ClassCode kClassExpressionNode = 157;
inline constexpr ClassCode kClassFallbackNode = 158;
inline constexpr ClassCode kClassUnaryOperatorNode = 159;
inline constexpr ClassCode kClassMultiplicativeOperatorNode = 160;
inline constexpr ClassCode kClassAdditiveOperatorNode = 161;
inline constexpr ClassCode kClassRelationalOperatorNode = 162;
inline constexpr ClassCode kClassEqualityOperatorNode = 163;
inline constexpr ClassCode kClassLogicalOperatorNode = 164;
inline constexpr ClassCode kClassConditionalNode = 165;
inline constexpr ClassCode kClassEmptyNode = 166;
inline constexpr ClassCode kClassVectorConstructorNode = 167;
inline constexpr ClassCode kClassPropertyValueNode = 168;
inline constexpr ClassCode kClassHistoryNode = 169;
inline constexpr ClassCode kClassFunctionCallNode = 170;
inline constexpr ClassCode kClassArgumentListNode = 171;

// Evaluation codes.
inline constexpr int kExpressionNoValue = 0;
inline constexpr int kExpressionValue = 1;
inline constexpr int kExpressionArgumentList = 6;
[[nodiscard]] inline bool HasExpressionValue(int code) { return (code & 1) != 0; }

// Limits of a tree read from a stream.
inline constexpr int kMaxExpressionDepth = 256;
inline constexpr int kMaxExpressionNodes = 65536;
// A string result longer than this gives no value, so that a binding that
// feeds its own text back cannot grow without end.
inline constexpr int kMaxExpressionTextLength = 65536;

// What a record read of a tree has used so far.
struct ExpressionReadBudget {
  int depth = 0;  // of the node being read, the root at 1
  int nodes = 0;
};

class ExpressionNode {
 public:
  ExpressionNode() = default;
  ExpressionNode(const ExpressionNode&) = delete;
  ExpressionNode& operator=(const ExpressionNode&) = delete;
  // Deletes the children.
  virtual ~ExpressionNode();

  [[nodiscard]] virtual bool IsKindOf(ClassCode code) const { return code == kClassExpressionNode; }
  [[nodiscard]] virtual ClassCode TypeCode() const = 0;
  [[nodiscard]] virtual std::uint16_t BeginTag() const = 0;
  [[nodiscard]] std::uint16_t EndTag() const { return static_cast<std::uint16_t>(BeginTag() + 1); }

  // Frees the child list without deleting the children (a property node
  // also releases its link).
  virtual void Clear();
  // Deletes every child (recursively) and frees the lists.
  void DeleteChildren();
  [[nodiscard]] virtual bool IsValid() const;
  // The type of the value the node produces now (by evaluating), kNone when none.
  [[nodiscard]] virtual ValueType ResultType(Universe* context);
  virtual int Evaluate(ValueVariant* result, Universe* context) = 0;
  // History nodes forget their previous values.
  virtual void ResetState(Universe* context);
  // The number of (object, property) pairs the tree reads; refreshes the
  // running sums that GetInput finds a child by.
  virtual int InputCount();
  // Input i (0 <= i < InputCount()); false, with null and -1, out of range.
  virtual bool GetInput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const;
  // No node class has outputs of its own; the sum over the children.
  virtual int OutputCount();
  virtual bool GetOutput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const;

  virtual ResultCode WriteBody(BinaryStreamWriter& writer) const;
  [[nodiscard]] virtual ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget);
  // Both forwarded to the children, stopping at the first negative answer;
  // kNothingDone without children.
  virtual ResultCode WriteLinks(BinaryStreamWriter& writer, ObjectRefTable& table) const;
  [[nodiscard]] virtual ResultCode ReadLinks(BinaryStreamReader& reader, ObjectRefTable& table);

  // --- children ----------------------------------------------------------------------------
  [[nodiscard]] int childCount() const { return static_cast<int>(mChildren.size()); }
  [[nodiscard]] ExpressionNode* child(int index) const {
    return index >= 0 && index < childCount() ? mChildren[static_cast<std::size_t>(index)] : nullptr;
  }
  // Takes ownership; a null child stands as an invalid slot.
  void addChild(ExpressionNode* node) { mChildren.push_back(node); }

 protected:
  // Writes each child as a nested record.
  ResultCode writeChildren(BinaryStreamWriter& writer) const;
  // Reads count nested child records; count is checked against the bytes
  // left (each child takes at least four). On a failure no further child is
  // read and the error is answered.
  ResultCode readChildren(BinaryStreamReader& reader, ExpressionReadBudget& budget, std::int64_t count);
  // The child's value and code; no value for a missing child.
  static int evaluateChild(ExpressionNode* node, ValueVariant* result, Universe* context);

  std::vector<ExpressionNode*> mChildren;  // owned
  std::vector<int> mInputPrefix;   // running sums, by InputCount
  std::vector<int> mOutputPrefix;  // running sums, by OutputCount
};

// --- the node classes ---------------------------------------------------------------------

// The second child's value when it has one, else the first's.
class FallbackNode final : public ExpressionNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassFallbackNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20402; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  ResultCode WriteBody(BinaryStreamWriter& writer) const override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) override;

 private:
  ValueVariant mScratch;
};

// An operator node: op (a sized byte) and its children.
class OperatorNode : public ExpressionNode {
 public:
  [[nodiscard]] int op() const { return mOp; }
  void setOp(int op) { mOp = op; }
  ResultCode WriteBody(BinaryStreamWriter& writer) const override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) override;

 protected:
  // The stored maximum of op and the number of children.
  [[nodiscard]] virtual std::uint32_t opMaximum() const = 0;
  [[nodiscard]] virtual int operandCount() const { return 2; }

  int mOp = 0;
  ValueVariant mScratch;  // the right operand
};

// Op 5 plus, 6 minus, 8 logical not.
class UnaryOperatorNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassUnaryOperatorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20444; }
  [[nodiscard]] ValueType ResultType(Universe* context) override;
  int Evaluate(ValueVariant* result, Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 9; }
  [[nodiscard]] int operandCount() const override { return 1; }
};

// Op 0 multiply, 1 divide, 2 modulo.
class MultiplicativeOperatorNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassMultiplicativeOperatorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20442; }
  int Evaluate(ValueVariant* result, Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 3; }
};

// Op 0 add, 1 subtract.
class AdditiveOperatorNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassAdditiveOperatorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20440; }
  int Evaluate(ValueVariant* result, Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 2; }
};

// Op 0 less, 1 greater, 2 less or equal, 3 greater or equal; always a Bool.
class RelationalOperatorNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassRelationalOperatorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20446; }
  [[nodiscard]] ValueType ResultType(Universe*) override { return ValueType::kBool; }
  int Evaluate(ValueVariant* result, Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 4; }
};

// Op 0 equal, 1 not equal; a missing operand counts as equal.
class EqualityOperatorNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassEqualityOperatorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20448; }
  [[nodiscard]] ValueType ResultType(Universe*) override { return ValueType::kBool; }
  int Evaluate(ValueVariant* result, Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 2; }
};

// Op 0 or, 1 and; short circuit, answering the deciding operand itself.
class LogicalOperatorNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassLogicalOperatorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20450; }
  int Evaluate(ValueVariant* result, Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 2; }
};

// condition ? second : third.
class ConditionalNode final : public ExpressionNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassConditionalNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20452; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  ResultCode WriteBody(BinaryStreamWriter& writer) const override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) override;
};

class EmptyNode final : public ExpressionNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassEmptyNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20480; }
  [[nodiscard]] ValueType ResultType(Universe*) override { return ValueType::kNone; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  ResultCode WriteBody(BinaryStreamWriter&) const override { return kNothingDone; }
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader&, ExpressionReadBudget&) override { return kNothingDone; }
};

// A constant (Bool, Float, Int, String), or a Vector2, Vector3 or four
// floats packed from its 2, 3 or 4 children.
class VectorConstructorNode final : public ExpressionNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassVectorConstructorNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20482; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  ResultCode WriteBody(BinaryStreamWriter& writer) const override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) override;

  [[nodiscard]] const ValueVariant& constant() const { return mConstant; }
  void setConstant(const ValueVariant& value) { mConstant.Assign(value); }

 private:
  ValueVariant mConstant;
  ValueVariant mScratch;
};

// A property of an object, optionally one component of it, optionally in
// display units.
class PropertyValueNode final : public ExpressionNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPropertyValueNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20484; }
  void Clear() override;
  [[nodiscard]] bool IsValid() const override { return mLink.isBound(); }
  int Evaluate(ValueVariant* result, Universe* context) override;
  int InputCount() override { return mLink.isBound() ? 1 : 0; }
  bool GetInput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const override;
  ResultCode WriteBody(BinaryStreamWriter&) const override { return kNothingDone; }
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader&, ExpressionReadBudget&) override { return kNothingDone; }
  ResultCode WriteLinks(BinaryStreamWriter& writer, ObjectRefTable& table) const override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader, ObjectRefTable& table) override;

  void setLink(ObjectBase* object, PropertyId id, int element) { mLink.Set(object, id, element); }
  [[nodiscard]] const ObjectLink& link() const { return mLink; }
  [[nodiscard]] int selector() const { return mSelector; }
  void setSelector(int selector) { mSelector = selector; }
  [[nodiscard]] int displayUnit() const { return mDisplayUnit; }
  void setDisplayUnit(int unit) { mDisplayUnit = unit; }
  [[nodiscard]] std::int32_t extraA() const { return mExtraA; }
  [[nodiscard]] std::int32_t extraB() const { return mExtraB; }
  void setExtras(std::int32_t a, std::int32_t b) {
    mExtraA = a;
    mExtraB = b;
  }

 private:
  ObjectLink mLink;
  int mSelector = 0;
  int mDisplayUnit = 0;
  std::int32_t mExtraA = 0;
  std::int32_t mExtraB = -1;
};

// Op 0 previous, 1 change, 2 speed, 3 velocity of its child's value.
class HistoryNode final : public OperatorNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassHistoryNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20490; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  void ResetState(Universe* context) override;

 protected:
  [[nodiscard]] std::uint32_t opMaximum() const override { return 4; }
  [[nodiscard]] int operandCount() const override { return 1; }

 private:
  ValueVariant mPrevious;
  float mPreviousTime = 0.0f;
};

// A built-in function by code (0..40); the children are its arguments.
class FunctionCallNode final : public ExpressionNode {
 public:
  static constexpr int kTime = 12;
  static constexpr int kMax = 23;
  static constexpr int kMin = 24;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassFunctionCallNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20492; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  int InputCount() override;
  bool GetInput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const override;
  ResultCode WriteBody(BinaryStreamWriter& writer) const override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) override;

  [[nodiscard]] int function() const { return mFunction; }
  void setFunction(int code) { mFunction = code; }
  // The number of arguments a record stores for the code.
  [[nodiscard]] static int ArgumentCountFor(int code);

 private:
  int evaluateMinMax(ValueVariant* result, Universe* context, bool largest);
  int evaluateText(ValueVariant* result, Universe* context);

  int mFunction = 0;
  ValueVariant mArguments[3];
};

// The elements of max and min; no value of its own.
class ArgumentListNode final : public ExpressionNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassArgumentListNode; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20404; }
  int Evaluate(ValueVariant* result, Universe* context) override;
  ResultCode WriteBody(BinaryStreamWriter& writer) const override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) override;
};

// --- the node factory and records -----------------------------------------------------------

// A new node of class 158..171, else null.
[[nodiscard]] ExpressionNode* CreateExpressionNode(ClassCode code);
// The class code for a begin tag; kNotHandled for any other tag.
[[nodiscard]] int ExpressionNodeCodeForTag(std::uint16_t tag);
// Begin tag (16 bits), the body, end tag (16 bits).
ResultCode WriteExpressionNode(BinaryStreamWriter& writer, const ExpressionNode& node);
// Reads one nested node record into *outNode (null on failure, with what was
// read freed): kNotHandled for an unknown tag, kReadFailed for a wrong end
// tag, a tree deeper than kMaxExpressionDepth or with more than
// kMaxExpressionNodes nodes, and the stream's own failures.
[[nodiscard]] ResultCode ReadExpressionNode(BinaryStreamReader& reader, ExpressionReadBudget& budget,
                                            ExpressionNode** outNode);

}  // namespace kestrane
