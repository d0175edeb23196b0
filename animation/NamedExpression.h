// NamedExpression: the resource that owns an expression tree (and its source
// text, kept only for streams of mode 1). Its users (bindings, route
// actions, condition triggers) register in its UserList and hear through
// ExpressionUser before and after the tree changes. There is no parser:
// trees arrive in records or from the program's own builders.
#pragma once

#include "animation/ExpressionNode.h"
#include "scene/ResourceBase.h"

namespace kestrane {

inline constexpr ClassCode kClassNamedExpression = 156;

// Companion interface of an expression's users.
class ExpressionUser {
 public:
  virtual ~ExpressionUser() = default;
  // The tree is about to be replaced or relinked: leave its inputs.
  virtual void BeforeExpressionChange() = 0;
  // The new tree stands: join its inputs and tell the world.
  virtual void AfterExpressionChange() = 0;
  // The expression is going away: let go of it.
  virtual void ForgetExpression() = 0;
};

class NamedExpression final : public ResourceBase {
 public:
  static constexpr std::uint16_t kBeginTag = 20400;

  NamedExpression();
  ~NamedExpression() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassNamedExpression; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  // Users that are still there let go of it; then the text and the tree
  // are freed and it detaches as a resource.
  void Detach() override;

  // Text (mode 1 only), the has-tree byte and the nested root record; the
  // ObjectBase body is not part of the record.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // A refused tree leaves the expression as it was.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The root's links, only for a valid root (else kNothingDone).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // The users leave, the root's links are read, the users join again.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- the expression ----------------------------------------------------------------------
  [[nodiscard]] bool IsValid() const { return mRoot == nullptr || mRoot->IsValid(); }
  [[nodiscard]] bool HasRoot() const { return mRoot != nullptr; }
  [[nodiscard]] ExpressionNode* root() const { return mRoot; }
  [[nodiscard]] const char* text() const { return mText; }
  // A copy; null or empty leaves no text.
  void SetText(const char* text);
  // Takes the node (null: no tree). The users leave before and join after;
  // the old tree is deleted.
  void SetRoot(ExpressionNode* node);
  // The root's evaluation in the owner universe; 0 without root or universe.
  int Evaluate(ValueVariant* result);
  // Kept between changes of the tree, so that per-step queries do not walk it.
  int InputCount();
  bool GetInput(int index, ObjectBase** outObject, PropertyId* outId);
  int OutputCount();
  bool GetOutput(int index, ObjectBase** outObject, PropertyId* outId);
  // True when an input or output has the object and its PropertyIdMatches
  // holds for id and the input's id.
  bool Mentions(ObjectBase* object, PropertyId id);
  // The tree forgets its history.
  void ResetState();
  // The owner universe, or null.
  [[nodiscard]] Universe* universe() const;

 private:
  void usersBefore();
  void usersAfter();
  void countsChanged() { mInputCount = mOutputCount = -1; }

  char* mText = nullptr;
  ExpressionNode* mRoot = nullptr;  // owned
  int mInputCount = -1;   // -1: not counted since the tree changed
  int mOutputCount = -1;
};

}  // namespace kestrane
