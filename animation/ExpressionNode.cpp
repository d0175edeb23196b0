/*
 * Evaluates and stores the node tree of an expression. A node evaluates its children into the
 * caller's result or its own scratch values, combines them and returns a code telling whether
 * result holds a value, so a missing value travels up as a code. Inputs and outputs are numbered
 * across the tree by running sums, which InputCount and OutputCount must fill before GetInput and
 * GetOutput are asked. Records take two passes in the same child order: bodies build the tree,
 * then links follow. Nodes own their children.
 */
#include "animation/ExpressionNode.h"

#include "core/BinaryStream.h"
#include "core/DisplayUnits.h"
#include "core/ExpressionValueForms.h"
#include "core/ObjectBase.h"
#include "core/OwnString.h"
#include "core/RandomGenerator.h"
#include "platform/LocalTime.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"

#include <cfloat>
#include <cmath>

namespace kestrane {

namespace {

// The smallest nested record: a begin and an end tag.
constexpr std::int64_t kMinNodeRecordBytes = 4;

// Callers may pass null for an answer they do not want; the other one still gets a defined empty
// value.
void noInput(ObjectBase** outObject, PropertyId* outId) {
  if (outObject != nullptr) *outObject = nullptr;
  if (outId != nullptr) *outId = kWholeObject;
}

// The index of the child whose running sum first exceeds index, or -1.
int childForIndex(const std::vector<int>& prefix, int index) {
  // The strict comparison skips children that have no inputs. With 2, 0 and 3 inputs the sums are
  // 2, 2 and 5: index 1 belongs to child 0, and index 2 to child 2.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (index < prefix[i]) return static_cast<int>(i);
  }
  return -1;
}

// The cap concerns strings; a value of another type is not too long.
bool tooLongText(const ValueVariant& value) {
  return value.type() == ValueType::kString && NullSafeLength(value.text()) > kMaxExpressionTextLength;
}

// A String result over the cap becomes no value.
int capText(ValueVariant* result, int code) {
  // The code is checked first, since without a value the content of result means nothing.
  if (HasExpressionValue(code) && tooLongText(*result)) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  return code;
}

// A missing value counts as false. The conversion works on a copy because LogicalOperatorNode may
// return the tested value itself afterwards.
bool truthOf(const ValueVariant& value, int code) {
  if (!HasExpressionValue(code)) return false;
  if (value.type() == ValueType::kBool) return value.asBool();
  ValueVariant copy(value);
  copy.ConvertToBool();
  return copy.asBool();
}

}  // namespace

// --- ExpressionNode --------------------------------------------------------------------------

ExpressionNode::~ExpressionNode() { DeleteChildren(); }

// Lets go of the children without deleting them, so they need another owner by then.
// DeleteChildren is the one that frees them.
void ExpressionNode::Clear() {
  mChildren.clear();
  mChildren.shrink_to_fit();
  mInputPrefix.clear();
  mOutputPrefix.clear();
}

void ExpressionNode::DeleteChildren() {
  for (ExpressionNode* node : mChildren) delete node;
  mChildren.clear();
  mInputPrefix.clear();
  mOutputPrefix.clear();
}

// One empty child slot anywhere below makes the whole tree invalid; a node without children is
// valid.
bool ExpressionNode::IsValid() const {
  for (const ExpressionNode* node : mChildren) {
    if (node == nullptr || !node->IsValid()) return false;
  }
  return true;
}

// The type is found by evaluating, with the effects that has: a HistoryNode below stores a new
// previous value and a random function draws another number.
ValueType ExpressionNode::ResultType(Universe* context) {
  ValueVariant value;
  return HasExpressionValue(Evaluate(&value, context)) ? value.type() : ValueType::kNone;
}

void ExpressionNode::ResetState(Universe* context) {
  for (ExpressionNode* node : mChildren) {
    if (node != nullptr) node->ResetState(context);
  }
}

// Also fills the running sums that GetInput searches, so it has to be called again after the
// children or their inputs change. An empty slot adds nothing but keeps its place in the list.
int ExpressionNode::InputCount() {
  mInputPrefix.resize(mChildren.size());
  int sum = 0;
  for (std::size_t i = 0; i < mChildren.size(); ++i) {
    if (mChildren[i] != nullptr) sum += mChildren[i]->InputCount();
    mInputPrefix[i] = sum;
  }
  return sum;
}

bool ExpressionNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const {
  const int at = childForIndex(mInputPrefix, index);
  // The test for a negative index is needed as well, because childForIndex would give such an
  // index to the first child with a sum above it.
  if (at < 0 || index < 0 || mChildren[static_cast<std::size_t>(at)] == nullptr) {
    noInput(outObject, outId);
    return false;
  }
  // The child counts from its own zero. With sums 2, 2 and 5, index 3 goes to child 2 as index 3 -
  // 2 = 1.
  const int before = at > 0 ? mInputPrefix[static_cast<std::size_t>(at - 1)] : 0;
  return mChildren[static_cast<std::size_t>(at)]->GetInput(index - before, outObject, outId, context);
}

// The counterpart of InputCount: GetOutput depends on the sums filled here.
int ExpressionNode::OutputCount() {
  mOutputPrefix.resize(mChildren.size());
  int sum = 0;
  for (std::size_t i = 0; i < mChildren.size(); ++i) {
    if (mChildren[i] != nullptr) sum += mChildren[i]->OutputCount();
    mOutputPrefix[i] = sum;
  }
  return sum;
}

bool ExpressionNode::GetOutput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const {
  const int at = childForIndex(mOutputPrefix, index);
  if (at < 0 || index < 0 || mChildren[static_cast<std::size_t>(at)] == nullptr) {
    noInput(outObject, outId);
    return false;
  }
  const int before = at > 0 ? mOutputPrefix[static_cast<std::size_t>(at - 1)] : 0;
  return mChildren[static_cast<std::size_t>(at)]->GetOutput(index - before, outObject, outId, context);
}

ResultCode ExpressionNode::WriteBody(BinaryStreamWriter& writer) const { return writeChildren(writer); }

ResultCode ExpressionNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  // The node has to hold its number of children already. The size is taken as an argument before
  // readChildren deletes the old ones.
  return readChildren(reader, budget, static_cast<std::int64_t>(mChildren.size()));
}

// The second pass of saving, depth first. A node that holds a link overrides this; the base
// version passes the call on and returns the last child's result, or kNothingDone without
// children.
ResultCode ExpressionNode::WriteLinks(BinaryStreamWriter& writer, ObjectRefTable& table) const {
  ResultCode result = kNothingDone;
  for (const ExpressionNode* node : mChildren) {
    if (node == nullptr) continue;
    result = node->WriteLinks(writer, table);
    if (Failed(result)) return result;
  }
  return result;
}

// Needs the tree that ReadBody built, and must visit it in the order of WriteLinks, because the
// links carry no mark of the node they belong to.
ResultCode ExpressionNode::ReadLinks(BinaryStreamReader& reader, ObjectRefTable& table) {
  ResultCode result = kNothingDone;
  for (ExpressionNode* node : mChildren) {
    if (node == nullptr) continue;
    result = node->ReadLinks(reader, table);
    if (Failed(result)) return result;
  }
  return result;
}

ResultCode ExpressionNode::writeChildren(BinaryStreamWriter& writer) const {
  for (const ExpressionNode* node : mChildren) {
    // An empty slot has no record to write, and skipping it would shift the later children when
    // the tree is read back.
    if (node == nullptr) return kFailed;
    const ResultCode result = WriteExpressionNode(writer, *node);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode ExpressionNode::readChildren(BinaryStreamReader& reader, ExpressionReadBudget& budget,
                                        std::int64_t count) {
  DeleteChildren();
  if (count <= 0) return kOk;
  // For an argument list the count comes straight from the stream, so it is held against the bytes
  // left and the remaining node budget before memory is reserved for it.
  if (!reader.canRead(static_cast<std::uint64_t>(count), kMinNodeRecordBytes) ||
      count > kMaxExpressionNodes - budget.nodes) {
    return kReadFailed;
  }
  // The slots start as null so that a read that stops halfway leaves a list the destructor can
  // still delete.
  mChildren.assign(static_cast<std::size_t>(count), nullptr);
  mInputPrefix.assign(static_cast<std::size_t>(count), 0);
  mOutputPrefix.assign(static_cast<std::size_t>(count), 0);
  for (std::size_t i = 0; i < mChildren.size(); ++i) {
    ExpressionNode* node = nullptr;
    const ResultCode result = ReadExpressionNode(reader, budget, &node);
    // The children read so far stay in the list; ReadExpressionNode deletes them together with
    // this node.
    if (Failed(result)) return result;
    mChildren[i] = node;
  }
  return kOk;
}

int ExpressionNode::evaluateChild(ExpressionNode* node, ValueVariant* result, Universe* context) {
  // An empty slot behaves like a child without a value, which spares the operators a null check of
  // their own.
  if (node == nullptr) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  return node->Evaluate(result, context);
}

// --- FallbackNode ------------------------------------------------------------------------------

bool FallbackNode::IsKindOf(ClassCode code) const {
  return code == kClassFallbackNode || ExpressionNode::IsKindOf(code);
}

int FallbackNode::Evaluate(ValueVariant* result, Universe* context) {
  // Both children run whatever the outcome. The second writes straight into result, so a copy is
  // needed just when the first has to step in.
  const int first = evaluateChild(child(0), &mScratch, context);
  const int second = evaluateChild(child(1), result, context);
  if (HasExpressionValue(second)) return second;
  if (HasExpressionValue(first)) {
    result->Assign(mScratch);
    return first;
  }
  // Neither child has a value here, and the second one's code tells the caller why.
  return second;
}

ResultCode FallbackNode::WriteBody(BinaryStreamWriter& writer) const { return writeChildren(writer); }

ResultCode FallbackNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  return readChildren(reader, budget, 2);
}

// --- OperatorNode -----------------------------------------------------------------------------

ResultCode OperatorNode::WriteBody(BinaryStreamWriter& writer) const {
  // The maximum sets how the number is stored, so ReadBody has to pass the same one.
  const ResultCode result = writer.WriteSizedInt(opMaximum(), static_cast<std::uint32_t>(mOp));
  if (Failed(result)) return result;
  return writeChildren(writer);
}

ResultCode OperatorNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  std::uint32_t op = 0;
  const ResultCode result = reader.ReadSizedInt(opMaximum(), &op);
  if (Failed(result)) return result;
  // The op is taken as read. The unary, multiplicative, additive and relational nodes deal with a
  // value outside their range when they evaluate.
  mOp = static_cast<int>(op);
  return readChildren(reader, budget, operandCount());
}

// --- UnaryOperatorNode -------------------------------------------------------------------------

bool UnaryOperatorNode::IsKindOf(ClassCode code) const {
  return code == kClassUnaryOperatorNode || ExpressionNode::IsKindOf(code);
}

ValueType UnaryOperatorNode::ResultType(Universe* context) {
  // Known without evaluating, because this operator answers with a bool even for a missing
  // operand.
  if (mOp == kOperatorNot) return ValueType::kBool;
  return ExpressionNode::ResultType(context);
}

int UnaryOperatorNode::Evaluate(ValueVariant* result, Universe* context) {
  const int code = evaluateChild(child(0), result, context);
  switch (mOp) {
    case kOperatorPlus:
    case kOperatorMinus: {
      if (!HasExpressionValue(code)) return code;
      // The operator decides which type the operand has to become, and none means that it cannot
      // take this type.
      const ValueType type = UnaryOperatorResultType(mOp, result->type());
      if (type == ValueType::kNone) {
        result->SetType(ValueType::kNone);
        return kExpressionNoValue;
      }
      result->ConvertTo(type);
      if (mOp == kOperatorMinus) result->Scale(-1.0f);
      return code;
    }
    case kOperatorNot: {
      // A missing operand counts as false, so its negation is true and this branch does return a
      // value.
      const bool value = HasExpressionValue(code) ? truthOf(*result, code) : false;
      result->setBool(!value);
      return kExpressionValue;
    }
    default:
      result->SetType(ValueType::kNone);
      return kExpressionNoValue;
  }
}

// --- MultiplicativeOperatorNode and AdditiveOperatorNode ----------------------------------------

namespace {

// Evaluates both operands into left (the result) and right and converts
// them for the operator; the right child's code, or no value.
int binaryOperands(ExpressionNode* leftNode, ExpressionNode* rightNode, int op, ValueVariant* left,
                   ValueVariant* right, Universe* context, int (*eval)(ExpressionNode*, ValueVariant*, Universe*)) {
  // Both sides are evaluated before either code is looked at, so history in the right operand
  // moves on even when the left has no value.
  const int leftCode = eval(leftNode, left, context);
  const int rightCode = eval(rightNode, right, context);
  if (!HasExpressionValue(leftCode) || !HasExpressionValue(rightCode)) return kExpressionNoValue;
  ValueType convertLeft = ValueType::kNone;
  ValueType convertRight = ValueType::kNone;
  // The two sides can be given different types, for example when a scalar meets a vector, so
  // callers must not expect them to match.
  if (BinaryOperatorTypes(op, left->type(), right->type(), &convertLeft, &convertRight) == ValueType::kNone) {
    return kExpressionNoValue;
  }
  left->ConvertTo(convertLeft);
  right->ConvertTo(convertRight);
  return rightCode;
}

}  // namespace

bool MultiplicativeOperatorNode::IsKindOf(ClassCode code) const {
  return code == kClassMultiplicativeOperatorNode || ExpressionNode::IsKindOf(code);
}

int MultiplicativeOperatorNode::Evaluate(ValueVariant* result, Universe* context) {
  if (mOp < 0 || mOp > 2) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  // mOp counts from zero within this group. Adding it to the first operator's code needs the
  // group's codes to stay consecutive and in the same order as the stored values.
  const int op = kOperatorMultiply + mOp;
  const int code = binaryOperands(child(0), child(1), op, result, &mScratch, context, &evaluateChild);
  if (!HasExpressionValue(code)) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  if (op == kOperatorMultiply) {
    // The vector has to be the one multiplied, since it carries the result type: 2 * v is worked
    // out as v * 2 and then swapped into result.
    if (!IsVectorValueType(result->type()) && IsVectorValueType(mScratch.type())) {
      mScratch.Multiply(*result);
      std::swap(*result, mScratch);
    } else {
      result->Multiply(mScratch);
    }
  } else if (op == kOperatorDivide) {
    result->Divide(mScratch);
  } else {
    result->Modulo(mScratch);
    // Modulo reports an operand pair it cannot handle by leaving none in result, which must be
    // turned into the matching code.
    if (result->isNone()) return kExpressionNoValue;
  }
  return code;
}

bool AdditiveOperatorNode::IsKindOf(ClassCode code) const {
  return code == kClassAdditiveOperatorNode || ExpressionNode::IsKindOf(code);
}

int AdditiveOperatorNode::Evaluate(ValueVariant* result, Universe* context) {
  if (mOp < 0 || mOp > 1) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  // As in the multiplicative node, this relies on subtract following add directly.
  const int op = kOperatorAdd + mOp;
  const int code = binaryOperands(child(0), child(1), op, result, &mScratch, context, &evaluateChild);
  if (!HasExpressionValue(code)) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  if (IsVectorValueType(result->type()) || !IsVectorValueType(mScratch.type())) {
    if (op == kOperatorAdd) result->Add(mScratch);
    else result->Subtract(mScratch);
  } else {
    // Scalar left, vector right: the vector carries the result type.
    if (op == kOperatorSubtract) mScratch.Scale(-1.0f);
    // With the vector already negated for a subtraction, a - b becomes (-b) + a, and the swap puts
    // the vector into result.
    mScratch.Add(*result);
    std::swap(*result, mScratch);
  }
  // Adding two strings joins them, and the joined text may pass the length cap although both parts
  // were within it.
  return capText(result, code);
}

// --- RelationalOperatorNode, EqualityOperatorNode -------------------------------------------------

bool RelationalOperatorNode::IsKindOf(ClassCode code) const {
  return code == kClassRelationalOperatorNode || ExpressionNode::IsKindOf(code);
}

int RelationalOperatorNode::Evaluate(ValueVariant* result, Universe* context) {
  const int leftCode = evaluateChild(child(0), result, context);
  const int rightCode = evaluateChild(child(1), &mScratch, context);
  bool answer = false;
  // A side without a value makes the comparison false for all four operators, and the node still
  // returns a value.
  if (HasExpressionValue(leftCode) && HasExpressionValue(rightCode) && mOp >= 0 && mOp <= 3) {
    // The comparison needs one type on both sides. Without a common type the answer stays false.
    const ValueType common = CommonValueType(result->type(), mScratch.type());
    if (common != ValueType::kNone) {
      result->ConvertTo(common);
      mScratch.ConvertTo(common);
    }
    // The types are compared again because a conversion might not have arrived at the common type.
    if (common != ValueType::kNone && result->type() == mScratch.type()) {
      const int order = ValueVariant::Compare(*result, mScratch);
      switch (mOp) {
        case 0: answer = order < 0; break;
        case 1: answer = order > 0; break;
        case 2: answer = order <= 0; break;
        default: answer = order >= 0; break;
      }
    }
  }
  result->setBool(answer);
  return kExpressionValue;
}

bool EqualityOperatorNode::IsKindOf(ClassCode code) const {
  return code == kClassEqualityOperatorNode || ExpressionNode::IsKindOf(code);
}

int EqualityOperatorNode::Evaluate(ValueVariant* result, Universe* context) {
  const int leftCode = evaluateChild(child(0), result, context);
  const int rightCode = evaluateChild(child(1), &mScratch, context);
  // This start value stands when a side has no value: op 1 then answers false and the other op
  // true.
  bool equal = true;
  if (HasExpressionValue(leftCode) && HasExpressionValue(rightCode)) {
    const ValueType common = CommonValueType(result->type(), mScratch.type());
    // Values that share no common type are unequal, unlike a missing value.
    if (common == ValueType::kNone) {
      equal = false;
    } else {
      result->ConvertTo(common);
      mScratch.ConvertTo(common);
      equal = result->type() == mScratch.type() && result->Equals(mScratch);
    }
  }
  result->setBool(mOp == 1 ? !equal : equal);
  return kExpressionValue;
}

// --- LogicalOperatorNode, ConditionalNode, EmptyNode ------------------------------------------------

bool LogicalOperatorNode::IsKindOf(ClassCode code) const {
  return code == kClassLogicalOperatorNode || ExpressionNode::IsKindOf(code);
}

int LogicalOperatorNode::Evaluate(ValueVariant* result, Universe* context) {
  const int leftCode = evaluateChild(child(0), result, context);
  const bool truth = truthOf(*result, leftCode);
  // The operand itself is returned, not a bool: for op 0 a left value of 5 gives 5. The right
  // child is then not evaluated, so its history stands still.
  if (mOp == 0 && truth) return leftCode;
  if (mOp == 1 && !truth) return leftCode;
  // The left value is dropped before the right child uses the same result.
  result->SetType(ValueType::kNone);
  return evaluateChild(child(1), result, context);
}

bool ConditionalNode::IsKindOf(ClassCode code) const {
  return code == kClassConditionalNode || ExpressionNode::IsKindOf(code);
}

int ConditionalNode::Evaluate(ValueVariant* result, Universe* context) {
  const int code = evaluateChild(child(0), result, context);
  // A missing condition counts as false and picks child 2.
  const bool condition = truthOf(*result, code);
  result->SetType(ValueType::kNone);
  // Just the chosen branch is evaluated. A HistoryNode in the other one keeps its old value until
  // that branch is chosen again.
  return evaluateChild(child(condition ? 1 : 2), result, context);
}

ResultCode ConditionalNode::WriteBody(BinaryStreamWriter& writer) const { return writeChildren(writer); }

ResultCode ConditionalNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  return readChildren(reader, budget, 3);
}

bool EmptyNode::IsKindOf(ClassCode code) const {
  return code == kClassEmptyNode || ExpressionNode::IsKindOf(code);
}

// Stands for an absent operand; parents see the same outcome as from an empty child slot.
int EmptyNode::Evaluate(ValueVariant* result, Universe*) {
  result->SetType(ValueType::kNone);
  return kExpressionNoValue;
}

// --- VectorConstructorNode -----------------------------------------------------------------------

bool VectorConstructorNode::IsKindOf(ClassCode code) const {
  return code == kClassVectorConstructorNode || ExpressionNode::IsKindOf(code);
}

namespace {
int vectorSizeOf(ValueType type) {
  switch (type) {
    case ValueType::kVector2: return 2;
    case ValueType::kVector3: return 3;
    case ValueType::kVector4: return 4;
    default: return 0;
  }
}
}  // namespace

int VectorConstructorNode::Evaluate(ValueVariant* result, Universe* context) {
  // For these types the constant is the whole literal and children play no part.
  switch (mConstant.type()) {
    case ValueType::kBool:
    case ValueType::kFloat:
    case ValueType::kInt:
    case ValueType::kString: result->Assign(mConstant); return kExpressionValue;
    default: break;
  }
  // For a vector the constant's type merely gives the size; the components come from the children,
  // and the constant's own value is not used.
  const int size = vectorSizeOf(mConstant.type());
  if (size == 0 || childCount() < size) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  float c[4] = {};
  for (int i = 0; i < size; ++i) {
    const int code = evaluateChild(child(i), &mScratch, context);
    // One missing or unconvertible component makes the whole vector have no value, so no partly
    // filled vector gets out.
    if (!HasExpressionValue(code) || !CanConvertValueType(mScratch.type(), ValueType::kFloat)) {
      result->SetType(ValueType::kNone);
      return kExpressionNoValue;
    }
    mScratch.ConvertToFloat();
    c[i] = mScratch.asFloat();
  }
  if (size == 2) result->SetVector2(Vector2(c[0], c[1]));
  else if (size == 3) result->SetVector3(Vector3(c[0], c[1], c[2]));
  else result->SetVector4(Vector4(c[0], c[1], c[2], c[3]));
  return kExpressionValue;
}

ResultCode VectorConstructorNode::WriteBody(BinaryStreamWriter& writer) const {
  const ResultCode result = mConstant.Write(writer);
  if (Failed(result)) return result;
  return writeChildren(writer);
}

ResultCode VectorConstructorNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  const ResultCode result = mConstant.Read(reader);
  if (Failed(result)) return result;
  // A text read from a record is held to the same cap as a computed one.
  if (tooLongText(mConstant)) return kReadFailed;
  // The child count is not stored but follows from the constant's type: a scalar gives 0, a
  // 3-vector gives 3. The constant therefore has to be read first.
  return readChildren(reader, budget, vectorSizeOf(mConstant.type()));
}

// --- PropertyValueNode ----------------------------------------------------------------------------

bool PropertyValueNode::IsKindOf(ClassCode code) const {
  return code == kClassPropertyValueNode || ExpressionNode::IsKindOf(code);
}

void PropertyValueNode::Clear() {
  // The link goes as well, so the node no longer reads its property.
  ExpressionNode::Clear();
  mLink.Release();
}

namespace {

// The selector applied to the value in place; false when it gives no value.
bool selectComponent(ValueVariant* value, int selector) {
  const ValueType type = value->type();
  switch (selector) {
    case 0:
    case 11: return true;
    // Passes a float through unchanged and refuses other types.
    case 10: return type == ValueType::kFloat;
    case 1:
      // The first component of a 4-vector has its own selector, because selectors 2 to 7 start at
      // y for this type.
      if (type != ValueType::kVector4) return false;
      value->setFloat(value->asVector4().x);
      return true;
    case 2: case 3: case 4: case 5: case 6: case 7: {
      // Two runs of three selectors share the axes: 2 and 5 give axis 0, 3 and 6 axis 1, 4 and 7
      // axis 2. Selector 6, for example, gives (6 - 2) % 3 = 1.
      const int axis = (selector - 2) % 3;
      float component = 0.0f;
      switch (type) {
        case ValueType::kVector2: {
          // A 2-vector has no third component, so selectors 4 and 7 give no value.
          if (axis == 2) return false;
          const Vector2 v = value->asVector2();
          component = axis == 0 ? v.x : v.y;
          break;
        }
        case ValueType::kVector3: {
          const Vector3 v = value->asVector3();
          component = axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
          break;
        }
        case ValueType::kColor: {
          const RgbaColor c = value->asColor();
          component = axis == 0 ? c.r : (axis == 1 ? c.g : c.b);
          break;
        }
        case ValueType::kRotation: {
          // A rotation is split into its Euler angles, so the component is an angle and not a
          // stored number of the rotation.
          const Vector3 e = value->eulerAngles();
          component = axis == 0 ? e.x : (axis == 1 ? e.y : e.z);
          break;
        }
        case ValueType::kVector4: {
          const Vector4 v = value->asVector4();
          // Shifted by one: axis 0 is y and axis 2 is w.
          component = axis == 0 ? v.y : (axis == 1 ? v.z : v.w);
          break;
        }
        default: return false;
      }
      value->setFloat(component);
      return true;
    }
    case 8:
    case 9:
    case 12:
    case 13:
    case 14: {
      // These selectors ask for the angle or an axis, which just a rotation has.
      if (type != ValueType::kRotation) return false;
      const Rotation& r = value->rotation();
      if (selector == 9) {
        value->setFloat(r.GetAngle());
        return true;
      }
      // The axis is copied into a local first, because r refers into value and SetVector3
      // overwrites that.
      Vector3 axis;
      if (selector == 8) {
        float angle = 0.0f;
        r.GetAxisAngle(&axis, &angle);
      } else {
        // Selectors 12, 13 and 14 become axis numbers 0, 1 and 2.
        axis = r.GetAxis(selector - 12);
      }
      value->SetVector3(axis);
      return true;
    }
    default: return false;
  }
}

}  // namespace

int PropertyValueNode::Evaluate(ValueVariant* result, Universe*) {
  ObjectBase* object = mLink.target();
  // The type is asked for at each evaluation. An object that is gone, or one that does not know
  // the property, gives none and so no value.
  const ValueType type = object != nullptr ? object->PropertyType(mLink.propertyId()) : ValueType::kNone;
  if (type == ValueType::kNone) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  // The tag set here spares the getter a second type lookup.
  if (result->type() != type) result->SetType(type);
  // The order matters: selectComponent reads the type of the fetched value, so it must not run
  // after a failed or empty fetch.
  if (Failed(object->GetPropertyValueAt(mLink.propertyId(), mLink.elementIndex(), result)) ||
      result->isNone() || !selectComponent(result, mSelector)) {
    result->SetType(ValueType::kNone);
    return kExpressionNoValue;
  }
  // The conversion comes after the selector and so works on the picked component. The axis from
  // selector 8 is left as it is.
  if (mDisplayUnit != 0 && mSelector != 8) {
    ConvertToDisplayUnits(*result, static_cast<DisplayUnitCode>(mDisplayUnit));
  }
  return kExpressionValue;
}

bool PropertyValueNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId, Universe*) const {
  // The node reads one property, so 0 is the one index that can succeed.
  if (index != 0 || !mLink.isBound()) {
    noInput(outObject, outId);
    return false;
  }
  if (outObject != nullptr) *outObject = mLink.target();
  if (outId != nullptr) *outId = mLink.propertyId();
  return true;
}

ResultCode PropertyValueNode::WriteLinks(BinaryStreamWriter& writer, ObjectRefTable& table) const {
  ResultCode result = mLink.Write(writer, table);
  if (Failed(result)) return result;
  // The maxima 15 and 10 must match those in ReadLinks, or the fields after them are read from the
  // wrong place.
  result = writer.WriteSizedInt(15, static_cast<std::uint32_t>(mSelector));
  if (Failed(result)) return result;
  result = writer.WriteSizedInt(10, static_cast<std::uint32_t>(mDisplayUnit));
  if (Failed(result)) return result;
  // The two extra numbers exist in this format alone, and ReadLinks tests the format too.
  if (writer.format() == 1) {
    result = writer.WriteInt32(mExtraA);
    if (Failed(result)) return result;
    result = writer.WriteInt32(mExtraB);
  }
  return result;
}

ResultCode PropertyValueNode::ReadLinks(BinaryStreamReader& reader, ObjectRefTable& table) {
  ResultCode result = mLink.Read(reader, table);
  if (Failed(result)) return result;
  std::uint32_t value = 0;
  // Fields joined the record over time. For a record older than a field, nothing is read and the
  // member keeps the value it had.
  if (reader.IsVersionAtLeast(1, 5, 105)) {
    result = reader.ReadSizedInt(15, &value);
    if (Failed(result)) return result;
    mSelector = static_cast<int>(value);
  }
  if (reader.IsVersionAtLeast(1, 0, 813)) {
    result = reader.ReadSizedInt(10, &value);
    if (Failed(result)) return result;
    mDisplayUnit = static_cast<int>(value);
  }
  // Both tests are needed: another format lacks these numbers, and so do older records of this
  // one.
  if (reader.format() == 1 && reader.IsVersionAtLeast(1, 5, 109)) {
    result = reader.ReadInt32(&mExtraA);
    if (Failed(result)) return result;
    result = reader.ReadInt32(&mExtraB);
  }
  return result;
}

// --- HistoryNode ---------------------------------------------------------------------------------

bool HistoryNode::IsKindOf(ClassCode code) const {
  return code == kClassHistoryNode || ExpressionNode::IsKindOf(code);
}

namespace {
// Without a world or clock the time stands at 0, so no time passes and the rates below come out as
// zero.
float clockTime(Universe* context) {
  if (context == nullptr || context->GetRootClock() == nullptr) return 0.0f;
  return context->GetRootClock()->value();
}
}  // namespace

int HistoryNode::Evaluate(ValueVariant* result, Universe* context) {
  const int code = evaluateChild(child(0), result, context);
  const bool has = HasExpressionValue(code);
  // Has to be noted before the cases below overwrite the stored value.
  const bool hadPrevious = !mPrevious.isNone();
  switch (mOp) {
    // Gives the value of the evaluation before, or the current one the first time: inputs 3, 5, 7
    // give 3, 3, 5. Without a current value the stored one is returned and kept.
    case 0: {
      if (!has && !hadPrevious) return kExpressionNoValue;
      if (hadPrevious) {
        // The result and the stored value change places: no copy of a text.
        std::swap(*result, mPrevious);
        // The swap moved the empty result into mPrevious, so the old value is put back for next
        // time.
        if (!has) mPrevious.Assign(*result);
      } else {
        mPrevious.Assign(*result);
      }
      return kExpressionValue;
    }
    // Gives the change since the evaluation before: 3, 5, 9 give 0, 2, 4. A first value or a
    // change of type gives zero.
    case 1: {
      if (!has) return kExpressionNoValue;
      result->ConvertToNumber(true);
      mScratch.Assign(*result);
      // Subtracting the copy of the value from itself gives a zero of the right type, also for a
      // vector.
      if (hadPrevious && mPrevious.type() == result->type()) result->Subtract(mPrevious);
      else result->Subtract(mScratch);
      mPrevious.Assign(mScratch);
      return kExpressionValue;
    }
    case 2:
    case 3: {
      if (!has) return kExpressionNoValue;
      const float t = clockTime(context);
      result->ConvertToNumber(false);
      mScratch.Assign(*result);
      // Divides the change by the clock time that passed. From 4 at time 1.0 to 10 at time 1.5 it
      // is 6 scaled by 1 / 0.5, so 12; op 2 returns its magnitude, op 3 keeps the type.
      const float dt = t - mPreviousTime;
      // The test on dt prevents a division by zero when the clock stood still, and a reversed rate
      // when it was set back.
      if (hadPrevious && mPrevious.type() == result->type() && dt > 0.0f) {
        result->Subtract(mPrevious);
        result->Scale(1.0f / dt);
        if (mOp == 2) result->setFloat(result->Magnitude());
      } else if (mOp == 3) {
        result->Subtract(mScratch);
      } else {
        result->setFloat(0.0f);
      }
      // The stored value is the number before subtraction, which is why it was copied to mScratch.
      // Value and time are renewed together, or the next rate would mix two evaluations.
      mPrevious.Assign(mScratch);
      mPreviousTime = t;
      return kExpressionValue;
    }
    default:
      result->SetType(ValueType::kNone);
      return kExpressionNoValue;
  }
}

void HistoryNode::ResetState(Universe* context) {
  // With no previous value the next evaluation counts as a first one, so a jump over the pause
  // does not show up as a change.
  mPrevious.SetType(ValueType::kNone);
  mPreviousTime = 0.0f;
  ExpressionNode::ResetState(context);
}

// --- FunctionCallNode ----------------------------------------------------------------------------

bool FunctionCallNode::IsKindOf(ClassCode code) const {
  return code == kClassFunctionCallNode || ExpressionNode::IsKindOf(code);
}

// ReadBody reads as many children as this gives, so a changed count makes stored records
// unreadable. The ranges are tested in order: 37 gives 3, 39 falls through to 1, and 41 is out of
// range and gives 0.
int FunctionCallNode::ArgumentCountFor(int code) {
  if ((code >= 1 && code <= 5) || code == 17 || code == 25) return 2;
  if (code >= 6 && code <= 12) return 0;
  if (code >= 34 && code <= 38) return 3;
  if (code > 40 || code < 0) return 0;
  return 1;
}

int FunctionCallNode::InputCount() {
  // The clock is counted even when there is none; GetInput then returns false and the caller has
  // to skip the entry.
  if (mFunction == kTime) return 1;
  return ExpressionNode::InputCount();
}

bool FunctionCallNode::GetInput(int index, ObjectBase** outObject, PropertyId* outId, Universe* context) const {
  if (mFunction != kTime) return ExpressionNode::GetInput(index, outObject, outId, context);
  if (index != 0 || context == nullptr || context->GetRootClock() == nullptr) {
    noInput(outObject, outId);
    return false;
  }
  // Naming the clock as an input lets the expression's users follow the time like any other
  // property they read.
  if (outObject != nullptr) *outObject = context->GetRootClock();
  if (outId != nullptr) *outId = kPropertyClockValue;
  return true;
}

ResultCode FunctionCallNode::WriteBody(BinaryStreamWriter& writer) const {
  const ResultCode result = writer.WriteSizedInt(41, static_cast<std::uint32_t>(mFunction));
  if (Failed(result)) return result;
  return writeChildren(writer);
}

ResultCode FunctionCallNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  std::uint32_t code = 0;
  const ResultCode result = reader.ReadSizedInt(41, &code);
  if (Failed(result)) return result;
  // A code above 40 gets no children here, and Evaluate gives no value for it.
  mFunction = static_cast<int>(code);
  return readChildren(reader, budget, ArgumentCountFor(mFunction));
}

namespace {

int noValue(ValueVariant* result) {
  result->SetType(ValueType::kNone);
  return kExpressionNoValue;
}

// Converts the passed value itself and not a copy, so the argument has lost its old type
// afterwards.
float toFloat(ValueVariant& value) {
  value.ConvertToFloat();
  return value.asFloat();
}

std::int32_t toInt(ValueVariant& value) {
  value.ConvertToInt();
  return value.asInt();
}

}  // namespace

int FunctionCallNode::evaluateMinMax(ValueVariant* result, Universe* context, bool largest) {
  ExpressionNode* list = child(0);
  // Takes one child, a list node, and goes through that node's children itself because the list
  // has no value of its own.
  if (list == nullptr || !list->IsKindOf(kClassArgumentListNode)) return noValue(result);
  if (list->childCount() == 0) {
    // The neutral start of the search: any ordinary float is at least as large as -FLT_MAX, or at
    // most as large as FLT_MAX.
    result->setFloat(largest ? -FLT_MAX : FLT_MAX);
    return kExpressionValue;
  }
  ValueVariant& element = mArguments[0];
  int code = kExpressionValue;
  for (int i = 0; i < list->childCount(); ++i) {
    // The first element goes straight into result, which then holds the best so far; later ones
    // use the scratch value.
    const int elementCode = evaluateChild(list->child(i), i == 0 ? result : &element, context);
    // One element without a value ends the whole call with that element's code.
    if (!HasExpressionValue(elementCode)) {
      if (i == 0) result->SetType(ValueType::kNone);
      return elementCode;
    }
    if (i == 0) {
      result->ConvertToNumber(true);
      code = elementCode;
      continue;
    }
    const ValueType common = CommonValueType(result->type(), element.type());
    // An element that cannot be compared with the best so far is passed over, and the call goes
    // on.
    if (common == ValueType::kNone) continue;
    result->ConvertTo(common);
    element.ConvertTo(common);
    if (result->type() != element.type()) continue;
    const int order = ValueVariant::Compare(element, *result);
    // For the largest of 2, 5, 3 the result goes from 2 to 5, and 3 leaves it. An equal element
    // does not replace the earlier one.
    if (largest ? order > 0 : order < 0) std::swap(*result, element);
  }
  return code;
}

int FunctionCallNode::evaluateText(ValueVariant* result, Universe* context) {
  const int count = ArgumentCountFor(mFunction);
  // The arguments are evaluated before the texts are taken, and one without a value ends the call.
  for (int i = 0; i < count; ++i) {
    if (!HasExpressionValue(evaluateChild(child(i), &mArguments[i], context))) return noValue(result);
  }
  OwnString a;
  mArguments[0].GetText(&a, true);
  switch (mFunction) {
    case 34:
    case 35: {
      OwnString b;
      mArguments[1].GetText(&b, true);
      // The third argument is the position both searches start from.
      const std::int32_t start = toInt(mArguments[2]);
      result->setInt(mFunction == 34 ? a.Find(b.textOrEmpty(), start) : a.FindLast(b.textOrEmpty(), start));
      return kExpressionValue;
    }
    case 36: {
      OwnString b;
      OwnString c;
      mArguments[1].GetText(&b, true);
      mArguments[2].GetText(&c, true);
      // An empty search text would match everywhere, so the text is left unchanged.
      if (!b.empty()) a.ReplaceAll(b.text(), c.textOrEmpty());
      break;
    }
    case 37:
    case 38: {
      const std::int32_t b = toInt(mArguments[1]);
      const std::int32_t c = toInt(mArguments[2]);
      // The piece is cut from a's own characters, so it is built apart and then moved into a.
      OwnString part;
      if (mFunction == 37) part.AssignRange(a.text(), b, c);
      else part.AssignSubstring(a.text(), b, c);
      a = std::move(part);
      break;
    }
    case 39: a.ToLower(); break;
    case 40: a.ToUpper(); break;
    default: return noValue(result);
  }
  // A replacement can make the text longer than its arguments, so the cap is applied to the
  // finished text. The searches return a number and have left before this.
  if (a.length() > kMaxExpressionTextLength) return noValue(result);
  result->SetText(a.textOrEmpty());
  return kExpressionValue;
}

int FunctionCallNode::Evaluate(ValueVariant* result, Universe* context) {
  const int code = mFunction;
  // Codes read from a record may lie outside the table; later lines, such as the index into parts,
  // rely on the range.
  if (code < 0 || code > 40) return noValue(result);
  if (code == kMax || code == kMin) return evaluateMinMax(result, context, code == kMax);
  if (code >= 34) return evaluateText(result, context);
  if (code >= 6 && code <= 11) {
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    // The order follows the codes: 6 is the year and 11 the second, so code 8 picks parts[2], the
    // day.
    const int parts[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    result->setInt(parts[code - 6]);
    return kExpressionValue;
  }
  if (code == kTime) {
    // Without a clock there is no value, unlike the history functions, which count the time as 0.
    if (context == nullptr || context->GetRootClock() == nullptr) return noValue(result);
    result->setFloat(context->GetRootClock()->value());
    return kExpressionValue;
  }

  // Functions of one or two evaluated arguments.
  const int count = ArgumentCountFor(code);
  ValueVariant& b = mArguments[1];
  const int first = evaluateChild(child(0), result, context);
  // The second argument is not evaluated when the first has no value, so history in it does not
  // advance, unlike with the binary operators.
  if (!HasExpressionValue(first)) return noValue(result);
  if (count == 2 && !HasExpressionValue(evaluateChild(child(1), &b, context))) return noValue(result);

  switch (code) {
    case 0:
    case 13:
    case 18:
    case 21:
    case 26: {
      // The argument is first brought to a type the function can take; none means there is no such
      // type.
      const ValueType type = FunctionArgumentType(code, result->type());
      if (type == ValueType::kNone) return noValue(result);
      result->ConvertTo(type);
      switch (code) {
        case 0: result->AssignMagnitude(*result); break;
        case 13: result->Abs(*result); break;
        case 18: result->Ceil(*result); break;
        case 21: result->Floor(*result); break;
        default: result->Round(*result); break;
      }
      // The function may refuse the value by leaving none, and the returned code has to agree with
      // that.
      if (result->isNone()) return kExpressionNoValue;
      return kExpressionValue;
    }
    case 1: result->SetFromFloat(toFloat(b)); return kExpressionValue;
    case 2: {
      ValueType convertA = ValueType::kNone;
      ValueType convertB = ValueType::kNone;
      // Uses the subtraction rules, because the result is the magnitude of the difference: 3 and 7
      // give -4 and then 4.
      if (BinaryOperatorTypes(kOperatorSubtract, result->type(), b.type(), &convertA, &convertB) ==
          ValueType::kNone) {
        return noValue(result);
      }
      result->ConvertTo(convertA);
      b.ConvertTo(convertB);
      result->Subtract(b);
      result->setFloat(result->Magnitude());
      return kExpressionValue;
    }
    case 3:
    case 4: {
      // The dot and cross products take 3-vectors as they are, and other types are not converted.
      // For (1,0,0) and (0,1,0) code 3 gives 0 and code 4 gives (0,0,1).
      if (result->type() != ValueType::kVector3 || b.type() != ValueType::kVector3) return noValue(result);
      const Vector3 u = result->asVector3();
      const Vector3 v = b.asVector3();
      if (code == 3) result->setFloat(u.x * v.x + u.y * v.y + u.z * v.z);
      else result->SetVector3(Vector3(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x));
      return kExpressionValue;
    }
    case 5: {
      const float low = toFloat(*result);
      const float high = toFloat(b);
      const float r = static_cast<float>(NextRandom());
      // The random number is scaled to 0 to 1 and laid over the range: 10 and 20 with a draw of
      // one half give 15. Swapped bounds work too, since the difference is then negative.
      result->setFloat(low + r / static_cast<float>(kRandomMax) * (high - low));
      return kExpressionValue;
    }
    case 17: {
      const float y = toFloat(*result);
      // The first argument is y and the second x. y is read before setFloat overwrites result.
      result->setFloat(std::atan2(y, toFloat(b)));
      return kExpressionValue;
    }
    case 25: {
      const float base = toFloat(*result);
      const float exponent = toFloat(b);
      // A negative base has a real power for whole exponents alone: -2 to the 3 is -8, while an
      // exponent of 0.5 gives no value in place of NaN.
      if (base < 0.0f && exponent != std::floor(exponent)) return noValue(result);
      // The power would be infinite here, so the largest float stands in for it.
      if (base == 0.0f && exponent < 0.0f) {
        result->setFloat(FLT_MAX);
        return kExpressionValue;
      }
      result->setFloat(std::pow(base, exponent));
      return kExpressionValue;
    }
    case 30: result->ConvertToBool(); return kExpressionValue;
    case 31: result->ConvertToInt(); return kExpressionValue;
    case 32: result->ConvertToNumber(true); return kExpressionValue;
    case 33:
      result->ConvertToString(false);
      // A conversion to text can produce a string over the cap, just as joining can.
      return capText(result, kExpressionValue);
    default: break;
  }

  // The one-argument float functions.
  const float x = toFloat(*result);
  float y = 0.0f;
  switch (code) {
    case 14:
    case 15:
      // Written as a negated range test so that NaN fails it as well; outside -1 to 1 there is no
      // real angle.
      if (!(x >= -1.0f && x <= 1.0f)) return noValue(result);
      y = code == 14 ? std::acos(x) : std::asin(x);
      break;
    case 16: y = std::atan2(x, 1.0f); break;
    case 19: y = std::cos(x); break;
    case 20: y = std::exp(x); break;
    case 22:
      if (x < 0.0f || std::isnan(x)) return noValue(result);
      // The logarithm of zero would be minus infinity and becomes the lowest finite float instead.
      y = x == 0.0f ? -FLT_MAX : std::log(x);
      break;
    case 27: y = std::sin(x); break;
    case 28:
      // A root of a negative number or of NaN gives no value, so NaN does not spread through the
      // tree.
      if (x < 0.0f || std::isnan(x)) return noValue(result);
      y = std::sqrt(x);
      break;
    case 29: y = std::tan(x); break;
    default: return noValue(result);
  }
  result->setFloat(y);
  return kExpressionValue;
}

// --- ArgumentListNode ---------------------------------------------------------------------------

bool ArgumentListNode::IsKindOf(ClassCode code) const {
  return code == kClassArgumentListNode || ExpressionNode::IsKindOf(code);
}

// A list is no value in itself and says so with its own code; evaluateMinMax reads the children
// instead.
int ArgumentListNode::Evaluate(ValueVariant* result, Universe*) {
  result->SetType(ValueType::kNone);
  return kExpressionArgumentList;
}

ResultCode ArgumentListNode::WriteBody(BinaryStreamWriter& writer) const {
  // This node stores its child count, since no operator or function code fixes it.
  const ResultCode result = writer.WriteInt32(childCount());
  if (Failed(result)) return result;
  return writeChildren(writer);
}

ResultCode ArgumentListNode::ReadBody(BinaryStreamReader& reader, ExpressionReadBudget& budget) {
  std::int32_t count = 0;
  const ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // A negative count reads as an empty list, and one that is too large is refused in readChildren.
  return readChildren(reader, budget, count);
}

// --- the factory and records --------------------------------------------------------------------

ExpressionNode* CreateExpressionNode(ClassCode code) {
  switch (code) {
    case kClassFallbackNode: return new FallbackNode();
    case kClassUnaryOperatorNode: return new UnaryOperatorNode();
    case kClassMultiplicativeOperatorNode: return new MultiplicativeOperatorNode();
    case kClassAdditiveOperatorNode: return new AdditiveOperatorNode();
    case kClassRelationalOperatorNode: return new RelationalOperatorNode();
    case kClassEqualityOperatorNode: return new EqualityOperatorNode();
    case kClassLogicalOperatorNode: return new LogicalOperatorNode();
    case kClassConditionalNode: return new ConditionalNode();
    case kClassEmptyNode: return new EmptyNode();
    case kClassVectorConstructorNode: return new VectorConstructorNode();
    case kClassPropertyValueNode: return new PropertyValueNode();
    case kClassHistoryNode: return new HistoryNode();
    case kClassFunctionCallNode: return new FunctionCallNode();
    case kClassArgumentListNode: return new ArgumentListNode();
    default: return nullptr;
  }
}

int ExpressionNodeCodeForTag(std::uint16_t tag) {
  // Each tag has to equal the BeginTag of its class, because that is what WriteExpressionNode puts
  // in front of the body.
  switch (tag) {
    case 20402: return kClassFallbackNode;
    case 20444: return kClassUnaryOperatorNode;
    case 20442: return kClassMultiplicativeOperatorNode;
    case 20440: return kClassAdditiveOperatorNode;
    case 20446: return kClassRelationalOperatorNode;
    case 20448: return kClassEqualityOperatorNode;
    case 20450: return kClassLogicalOperatorNode;
    case 20452: return kClassConditionalNode;
    case 20480: return kClassEmptyNode;
    case 20482: return kClassVectorConstructorNode;
    case 20484: return kClassPropertyValueNode;
    case 20490: return kClassHistoryNode;
    case 20492: return kClassFunctionCallNode;
    case 20404: return kClassArgumentListNode;
    default: return kNotHandled;
  }
}

ResultCode WriteExpressionNode(BinaryStreamWriter& writer, const ExpressionNode& node) {
  // The two tags of two bytes each are the least a record can take, which is what
  // kMinNodeRecordBytes counts on.
  ResultCode result = writer.WriteInt16(static_cast<std::int16_t>(node.BeginTag()));
  if (Failed(result)) return result;
  result = node.WriteBody(writer);
  if (Failed(result)) return result;
  return writer.WriteInt16(static_cast<std::int16_t>(node.EndTag()));
}

ResultCode ReadExpressionNode(BinaryStreamReader& reader, ExpressionReadBudget& budget, ExpressionNode** outNode) {
  *outNode = nullptr;
  // depth limits the nesting, and with it the recursion of reading and evaluating; nodes limits
  // the size of the whole tree. Both are tested before anything is read.
  if (budget.depth >= kMaxExpressionDepth || budget.nodes >= kMaxExpressionNodes) return kReadFailed;
  std::uint16_t tag = 0;
  ResultCode result = reader.ReadInt16(&tag);
  if (Failed(result)) return result;
  const int code = ExpressionNodeCodeForTag(tag);
  if (code < 0) return kNotHandled;
  ExpressionNode* node = CreateExpressionNode(code);
  if (node == nullptr) return kNotHandled;
  // nodes keeps growing over the tree, while depth goes back after the body so that siblings start
  // at the same level.
  ++budget.nodes;
  ++budget.depth;
  result = node->ReadBody(reader, budget);
  --budget.depth;
  if (!Failed(result)) {
    std::uint16_t endTag = 0;
    result = reader.ReadInt16(&endTag);
    // A wrong end tag shows that the body read more or less than was written, so the node is not
    // used.
    if (!Failed(result) && endTag != node->EndTag()) result = kReadFailed;
  }
  // Deleting the node also frees the children read so far, and the caller's pointer stays null.
  if (Failed(result)) {
    delete node;
    return result;
  }
  *outNode = node;
  return kOk;
}

}  // namespace kestrane
