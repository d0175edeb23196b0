/*
 * Keeps one owned expression tree and answers evaluation, input and output queries by handing them
 * to the root together with the owner universe. Users that implement ExpressionUser are called
 * before and after SetRoot or ReadLinks changes the tree, so they can leave the old inputs and
 * join the new ones. Counts of inputs and outputs are cached and dropped at each such change.
 * Loading takes two passes: ReadBody builds the nodes, then ReadLinks connects them and needs an
 * owner.
 */
#include "animation/NamedExpression.h"

#include "core/BinaryStream.h"
#include "core/ObjectBase.h"
#include "world/Universe.h"

#include <cstring>

namespace kestrane {

NamedExpression::NamedExpression() = default;

// An explicit Detach may have run before; the second pass then finds no text or tree left to free.
NamedExpression::~NamedExpression() { NamedExpression::Detach(); }

bool NamedExpression::IsKindOf(ClassCode code) const {
  return code == kClassNamedExpression || ResourceBase::IsKindOf(code);
}

void NamedExpression::Detach() {
  // Each user removes itself from the list.
  for (int guard = userCount(); userCount() > 0 && guard > 0; --guard) {
    // Works from the end of the list. The guard starts at the initial user count, so the loop ends
    // even if a callback registers new users.
    ObjectBase* holder = userAt(userCount() - 1);
    if (auto* user = dynamic_cast<ExpressionUser*>(holder)) {
      user->ForgetExpression();
    }
    // A holder that is not an ExpressionUser, or that did not remove itself, is still last and is
    // taken out here. The comparison keeps a different user that has moved into last place from
    // being dropped without its callback.
    if (userCount() > 0 && userAt(userCount() - 1) == holder) RemoveUserAt(userCount() - 1);
  }
  SetText(nullptr);
  delete mRoot;
  mRoot = nullptr;
  countsChanged();
  ResourceBase::Detach();
}

void NamedExpression::SetText(const char* text) {
  delete[] mText;
  mText = nullptr;
  // Null and empty text both end as a null mText, which WriteBody stores as an empty string.
  if (text == nullptr || text[0] == '\0') return;
  const std::size_t n = std::strlen(text);
  mText = new char[n + 1];
  std::memcpy(mText, text, n + 1);
}

Universe* NamedExpression::universe() const {
  UniverseServices* services = owner();
  return services != nullptr ? services->asUniverse() : nullptr;
}

void NamedExpression::usersBefore() {
  for (int i = 0; i < userCount(); ++i) {
    if (auto* user = dynamic_cast<ExpressionUser*>(userAt(i))) user->BeforeExpressionChange();
  }
}

void NamedExpression::usersAfter() {
  for (int i = 0; i < userCount(); ++i) {
    if (auto* user = dynamic_cast<ExpressionUser*>(userAt(i))) user->AfterExpressionChange();
  }
}

void NamedExpression::SetRoot(ExpressionNode* node) {
  // The old tree must still be in place here, since users look up the inputs they leave through
  // this object. The counts are dropped before usersAfter so that users joining again count the
  // new tree.
  usersBefore();
  ExpressionNode* old = mRoot;
  mRoot = node;
  countsChanged();
  delete old;
  usersAfter();
}

int NamedExpression::Evaluate(ValueVariant* result) {
  Universe* world = universe();
  if (mRoot == nullptr || world == nullptr) return kExpressionNoValue;
  return mRoot->Evaluate(result, world);
}

int NamedExpression::InputCount() {
  if (mRoot == nullptr) return 0;
  // A negative count means the tree has not been walked since it last changed.
  if (mInputCount < 0) mInputCount = mRoot->InputCount();
  return mInputCount;
}

bool NamedExpression::GetInput(int index, ObjectBase** outObject, PropertyId* outId) {
  if (index < 0 || index >= InputCount()) {
    // A failed lookup still fills the outputs, so callers never read stale values from an earlier
    // call.
    if (outObject != nullptr) *outObject = nullptr;
    if (outId != nullptr) *outId = kWholeObject;
    return false;
  }
  return mRoot->GetInput(index, outObject, outId, universe());
}

int NamedExpression::OutputCount() {
  if (mRoot == nullptr) return 0;
  if (mOutputCount < 0) mOutputCount = mRoot->OutputCount();
  return mOutputCount;
}

bool NamedExpression::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) {
  if (index < 0 || index >= OutputCount()) {
    if (outObject != nullptr) *outObject = nullptr;
    if (outId != nullptr) *outId = kWholeObject;
    return false;
  }
  return mRoot->GetOutput(index, outObject, outId, universe());
}

bool NamedExpression::Mentions(ObjectBase* object, PropertyId id) {
  if (mRoot == nullptr || object == nullptr) return false;
  ObjectBase* other = nullptr;
  PropertyId otherId = kWholeObject;
  const int inputs = InputCount();
  for (int i = 0; i < inputs; ++i) {
    // The match is decided by the object itself, which compares the asked id with the one the tree
    // reports.
    if (GetInput(i, &other, &otherId) && other == object && object->PropertyIdMatches(id, otherId)) return true;
  }
  const int outputs = OutputCount();
  for (int i = 0; i < outputs; ++i) {
    if (GetOutput(i, &other, &otherId) && other == object && object->PropertyIdMatches(id, otherId)) return true;
  }
  return false;
}

void NamedExpression::ResetState() {
  if (mRoot != nullptr) mRoot->ResetState(universe());
}

ResultCode NamedExpression::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = kOk;
  if (writer.format() == 1) {
    result = writer.WriteString(mText != nullptr ? mText : "");
    if (Failed(result)) return result;
  }
  // An invalid tree is recorded as absent. WriteLinks applies the same test, so both passes agree
  // on whether a tree is there.
  const bool hasTree = mRoot != nullptr && mRoot->IsValid();
  result = writer.WriteBool(hasTree);
  if (Failed(result) || !hasTree) return result;
  return WriteExpressionNode(writer, *mRoot);
}

ResultCode NamedExpression::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = kOk;
  if (reader.format() == 1) {
    const char* text = nullptr;
    result = reader.ReadString(&text);
    if (Failed(result)) return result;
    SetText(text);
  }
  bool hasTree = false;
  result = reader.ReadBool(&hasTree);
  if (Failed(result)) return result;
  if (!hasTree) return kOk;
  // One budget is passed in for the whole nested read, starting from the root.
  ExpressionReadBudget budget;
  ExpressionNode* node = nullptr;
  result = ReadExpressionNode(reader, budget, &node);
  if (Failed(result)) return result;
  // The old tree is freed only once the new one has been read in full.
  delete mRoot;
  mRoot = node;
  countsChanged();
  return kOk;
}

ResultCode NamedExpression::WriteLinks(BinaryStreamWriter& writer) {
  if (mRoot == nullptr || !mRoot->IsValid()) return kNothingDone;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return mRoot->WriteLinks(writer, *table);
}

ResultCode NamedExpression::ReadLinks(BinaryStreamReader& reader) {
  if (mRoot == nullptr) return kNothingDone;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  // Users leave before the links change what the tree refers to, and usersAfter runs even when the
  // read failed, so they are not left disconnected.
  usersBefore();
  const ResultCode result = mRoot->ReadLinks(reader, *table);
  countsChanged();
  usersAfter();
  return result;
}

}  // namespace kestrane
