// SceneNode: LinkedObject plus what the update graph drives an object by: the
// Active flag (40000001) and the node flag (40000003), inputs and outputs as
// (object, property) pairs, evaluation order, time steps, per-step evaluation
// and the queries and notices that behaviours answer. Base of behaviours,
// constraints, animators, the root clock node and the transform-driving nodes.
#pragma once

#include "core/LinkedObject.h"

#include <cfloat>
#include <cstdint>

namespace kestrane {

class RenderContext;
class Renderer;
class UpdateGraphNode;

class SceneNode : public LinkedObject {
 public:
  SceneNode();
  ~SceneNode() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // 40000001 is writable only while the node is not activation-locked.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  // ObjectBase's body, then packed bools: the evaluation flag, the node flag.
  // Active is not streamed.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- queries and notices of the update graph ---------------------------------------
  // The defaults of a node that takes part in nothing special.

  // When true, Active (40000001) is not writable.
  [[nodiscard]] virtual bool IsActivationLocked() const { return false; }
  // The update graph couples only nodes that answer true with the
  // interaction target.
  [[nodiscard]] virtual bool CanFollowDrag() const { return false; }
  // A coupled-capable node that answers true is always coupled.
  [[nodiscard]] virtual bool AlwaysFollowsDrag() const { return false; }
  // Gets no update-graph node; as an interaction behaviour it is deleted once
  // no interaction is in progress.
  [[nodiscard]] virtual bool IsOneShot() const { return false; }
  // Prefers its predecessor in the update graph's cycle breaking and its
  // extended conflict test (the transform nodes answer true).
  [[nodiscard]] virtual bool IsTransformNode() const { return false; }
  [[nodiscard]] virtual bool ShowsSelectionBox() const { return false; }
  // Sent to the active nodes that conflict with the interaction target when
  // it is activated, and when it ends.
  virtual void OnDragStart() {}
  virtual void OnDragEnd() {}
  // An interaction behaviour that answers true still gets an update-graph node.
  [[nodiscard]] virtual bool UsesUpdateGraph() const { return false; }
  // The interaction target's dependants that answer true are evaluated in
  // every step.
  [[nodiscard]] virtual bool NeedsEvaluation() const { return true; }
  [[nodiscard]] virtual bool IsPropertyPrimary(PropertyId) const { return true; }
  [[nodiscard]] virtual bool IsComplete() const { return true; }
  virtual void DrawGizmo(RenderContext*, Renderer*) {}
  [[nodiscard]] virtual bool GetNodeFlag() const { return mNodeFlag; }
  // A joint answers its joint switch: the transform nodes' search for the
  // channels they drive can leave such joints out.
  [[nodiscard]] virtual bool IsJointSwitchOn() const { return false; }

  // Inputs and outputs as (object, property id) pairs.
  [[nodiscard]] virtual int GetInputCount() const { return 0; }
  [[nodiscard]] virtual int GetOutputCount() const { return 0; }
  // Nothing by default: the outputs are left as they are.
  virtual void GetInput(int, ObjectBase**, PropertyId*) const {}
  virtual void GetOutput(int, ObjectBase**, PropertyId*) const {}
  [[nodiscard]] virtual int EvaluationOrder() const { return 2000; }
  // 1000000: no constraint on the order.
  [[nodiscard]] virtual int GetInputOrder(int) const { return 1000000; }
  [[nodiscard]] virtual int GetOutputOrder(int) const { return EvaluationOrder(); }
  [[nodiscard]] virtual bool WritesProperty(ObjectBase*, PropertyId id) const {
    return id == kAnyProperty;
  }
  [[nodiscard]] virtual bool ReadsProperty(ObjectBase*, PropertyId id) const {
    return id == kAnyProperty;
  }
  // A property of an object that the node writes (or reads) was released and
  // the node does not write (read) it: forget that output (input).
  virtual void ReleaseOutput(ObjectBase*, PropertyId) {}
  virtual void ReleaseInput(ObjectBase*, PropertyId) {}
  // The update graph skips inputs that answer false.
  [[nodiscard]] virtual bool IsInputUsed(int) const { return true; }
  // The engine clock lists nodes that answer true as having their own time step.
  [[nodiscard]] virtual bool HasOwnTimeStep() const { return false; }
  // The engine clock's sub-stepping uses the smallest answer.
  [[nodiscard]] virtual float GetMaxTimeStep() const { return FLT_MAX; }
  [[nodiscard]] virtual bool NeedsTimeStep() const { return HasOwnTimeStep(); }
  // The node's object became active (or its suspended node resumed).
  virtual void OnActivated() {}
  // One evaluation step: kOk when something changed, kNothingDone otherwise.
  virtual ResultCode Evaluate() = 0;
  virtual void OnDeactivated() {}
  // Sent to each coupled node after the interaction target changed
  // something; the answer is not used.
  virtual bool FollowDrag(int, PropertyId) { return false; }
  // The node's own property that follows id (kind 1: coupling with its
  // group); kWholeObject for none.
  [[nodiscard]] virtual PropertyId MapDependentProperty(int, PropertyId) const {
    return kWholeObject;
  }

  // --- mesh modifiers ------------------------------------------------------------------
  // A mesh modifier recomputes a geometry from its base shape: it answers
  // that geometry here (null for every other node).
  [[nodiscard]] virtual ObjectBase* ModifiedGeometry() const { return nullptr; }
  // The base shape is animated by vertex-data animators evaluated before
  // the modifier.
  virtual void SetAnimatedBase(bool) {}
  // The modifier's result is recomputed at its next evaluation.
  virtual void MarkForRecompute() {}

  // --- operations that are not virtual ---------------------------------------------

  // The index of the first output (object', id') with object' = object and
  // object'.PropertyIdMatches(id, id'); -1 when none.
  [[nodiscard]] int FindOutputIndex(const ObjectBase* object, PropertyId id) const;

  // --- fields ----------------------------------------------------------------------------

  [[nodiscard]] bool isActive() const { return mActive; }
  // The universe's activation sets it; the property asks the universe.
  void setActive(bool active) { mActive = active; }
  [[nodiscard]] bool evaluationFlag() const { return mEvaluationFlag; }
  void setEvaluationFlag(bool on) { mEvaluationFlag = on; }
  [[nodiscard]] bool nodeFlag() const { return mNodeFlag; }
  void setNodeFlag(bool on) { mNodeFlag = on; }
  // Kept by the update graph.
  [[nodiscard]] UpdateGraphNode* updateGraphNode() const { return mUpdateGraphNode; }
  void setUpdateGraphNode(UpdateGraphNode* node) { mUpdateGraphNode = node; }
  [[nodiscard]] bool wantsOwnGraphNode() const { return mWantsOwnGraphNode; }
  void setWantsOwnGraphNode(bool on) { mWantsOwnGraphNode = on; }
  [[nodiscard]] bool forcedEvaluation() const { return mForcedEvaluation; }
  void setForcedEvaluation(bool on) { mForcedEvaluation = on; }
  [[nodiscard]] bool graphChanged() const { return mGraphChanged; }
  void setGraphChanged(bool on) { mGraphChanged = on; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  // Asks the owner universe to (de)activate the node; nothing without one
  // or when Active already has the value.
  ResultCode requestActive(bool active);

  static const PropertyDescriptor kProperties[];

  UpdateGraphNode* mUpdateGraphNode = nullptr;
  bool mActive = false;
  bool mWantsOwnGraphNode = false;
  bool mEvaluationFlag = false;
  bool mNodeFlag = false;
  bool mForcedEvaluation = false;
  bool mGraphChanged = false;
};

}  // namespace kestrane
