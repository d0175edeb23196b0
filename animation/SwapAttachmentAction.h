// SwapAttachmentAction (class code 189, stream type 40116) gives a mesh node
// another geometry and puts the old one back; SwapAppearanceAction (class
// code 190, stream type 40118), its sibling, does the same with the node's
// material. Both keep the replaced object as a link, so that a replaced
// object that goes away is simply not put back.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"

#include <cstdint>

namespace kestrane {

// Forward declarations are enough because the header names these types only in pointers; code that
// calls into what target() or newGeometry() returns needs the full definitions.
class Material;
class MeshNode;
class VertexGeometry;

inline constexpr ClassCode kClassSwapAttachmentAction = 189;
inline constexpr ClassCode kClassSwapAppearanceAction = 190;

// The whole state is three links: the node, the geometry to put on it and the geometry to put
// back. The node link alone decides whether the action counts as complete, so an action with a
// node but no new geometry still does.
class SwapAttachmentAction : public ActionBase {
 public:
  SwapAttachmentAction();
  ~SwapAttachmentAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSwapAttachmentAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40116; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40117; }
  void Detach() override;
  // Saving hangs on completeness: once the node link is no longer bound, the action stops counting
  // as one to be saved.
  [[nodiscard]] bool IsSaved() const override { return IsComplete(); }

  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  void Start(float overshoot) override;
  // Stopping and undoing are the same step here, so a change to Restore() also changes what a stop
  // does.
  void Stop() override { Restore(); }
  void Restore() override;
  [[nodiscard]] bool IsComplete() const override { return mTarget.isBound(); }
  [[nodiscard]] int GetUsedObjectCount() const override { return 1; }
  // GetUsedObjectCount() stays 1 even when the link is empty, so a caller walking the indexes must
  // be ready for null at index 0.
  [[nodiscard]] ObjectBase* GetUsedObject(int index) const override {
    return index == 0 ? mNew.target() : nullptr;
  }
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTarget.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  // The value accepted here and the one from DefaultEndBehaviour() must stay equal, or the action
  // would refuse its own default.
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  [[nodiscard]] MeshNode* target() const;
  [[nodiscard]] VertexGeometry* newGeometry() const;
  [[nodiscard]] ObjectBase* savedGeometry() const { return mSaved.target(); }
  // Joins the node's driving and the geometry's reading list.
  void setTargets(MeshNode* node, VertexGeometry* geometry);

 private:
  void leaveLists();

  // Read by IsComplete(), and through it by IsSaved().
  ObjectLink mTarget;
  ObjectLink mNew;
  ObjectLink mSaved;
};

// Built like SwapAttachmentAction, with one more piece of state: a flag for a node that had no
// material to save.
class SwapAppearanceAction : public ActionBase {
 public:
  SwapAppearanceAction();
  ~SwapAppearanceAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSwapAppearanceAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40118; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40119; }
  void Detach() override;
  [[nodiscard]] bool IsSaved() const override { return IsComplete(); }

  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  void Start(float overshoot) override;
  void Stop() override { Restore(); }
  void Restore() override;
  // The new material plays no part in this answer; a bound node is enough.
  [[nodiscard]] bool IsComplete() const override { return mTarget.isBound(); }
  [[nodiscard]] int GetUsedObjectCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetUsedObject(int index) const override {
    return index == 0 ? mNew.target() : nullptr;
  }
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTarget.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  [[nodiscard]] MeshNode* target() const;
  [[nodiscard]] Material* newMaterial() const;
  [[nodiscard]] ObjectBase* savedMaterial() const { return mSaved.target(); }
  [[nodiscard]] bool hadNoMaterial() const { return mHadNone; }
  void setTargets(MeshNode* node, Material* material);

 private:
  void leaveLists();

  ObjectLink mTarget;
  ObjectLink mNew;
  ObjectLink mSaved;
  // An empty mSaved is ambiguous: the node may have had no material, or the saved one may have
  // gone away since. This flag tells the two apart, so it has to be kept in step with mSaved.
  bool mHadNone = false;
};

}  // namespace kestrane
