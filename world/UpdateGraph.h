// UpdateGraph: the order in which a world's active scene nodes and
// behaviours are evaluated. Each node declares the (object, property) pairs
// it reads and writes; the graph links every writer to the active nodes that
// read what it writes, orders them (breaking cycles by a fixed rule),
// evaluates them in that order, and arbitrates between them and the one
// run-time interaction behaviour the user drives (the interaction target).
// It also counts running animations, queues one-shot behaviours for deletion
// and has a stored form. Also here: UpdateGraphNode, one per node.
#pragma once

#include "core/PropertyId.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Constraint;
class ObjectBase;
class SceneNode;
class Universe;

// The class whose nodes the first ordering pass holds back.
inline constexpr int kClassMeshRefreshModifier = 113;

class UpdateGraphNode {
 public:
  explicit UpdateGraphNode(SceneNode* object) : mObject(object) {}
  UpdateGraphNode(const UpdateGraphNode&) = delete;
  UpdateGraphNode& operator=(const UpdateGraphNode&) = delete;

  // Null once the node was removed while the graph evaluates.
  [[nodiscard]] SceneNode* object() const { return mObject; }
  // Nodes evaluated after this one (strong), and all with the weak ones.
  [[nodiscard]] const std::vector<UpdateGraphNode*>& strongSuccessors() const {
    return mStrongSuccessors;
  }
  [[nodiscard]] const std::vector<UpdateGraphNode*>& strongPredecessors() const {
    return mStrongPredecessors;
  }
  [[nodiscard]] const std::vector<UpdateGraphNode*>& allSuccessors() const {
    return mAllSuccessors;
  }
  [[nodiscard]] const std::vector<UpdateGraphNode*>& allPredecessors() const {
    return mAllPredecessors;
  }
  [[nodiscard]] bool isLinked() const { return mLinked; }
  [[nodiscard]] bool isInOrder() const { return mInOrder; }
  [[nodiscard]] bool isCoupled() const { return mCoupled; }
  [[nodiscard]] bool isSuspended() const { return mSuspended; }
  // Evaluated in the intermediate sub-steps too: set for objects with their
  // own time step when the node is linked.
  [[nodiscard]] bool isSubStep() const { return mSubStep; }
  [[nodiscard]] int orderIndex() const { return mOrderIndex; }
  [[nodiscard]] int satisfiedCount() const { return mSatisfied; }
  [[nodiscard]] UpdateGraphNode* nextInList() const { return mListNext; }
  [[nodiscard]] UpdateGraphNode* nextInOrder() const { return mOrderNext; }

 private:
  friend class UpdateGraph;

  SceneNode* mObject;
  std::vector<UpdateGraphNode*> mStrongSuccessors;
  std::vector<UpdateGraphNode*> mStrongPredecessors;
  std::vector<UpdateGraphNode*> mAllSuccessors;
  std::vector<UpdateGraphNode*> mAllPredecessors;
  bool mLinked = false;
  UpdateGraphNode* mListPrev = nullptr;
  UpdateGraphNode* mListNext = nullptr;
  UpdateGraphNode* mOrderPrev = nullptr;
  UpdateGraphNode* mOrderNext = nullptr;
  bool mInOrder = false;
  int mSatisfied = 0;
  UpdateGraphNode* mCoupledPrev = nullptr;
  UpdateGraphNode* mCoupledNext = nullptr;
  bool mCoupled = false;
  int mStoredIndex = -1;
  int mOrderIndex = -1;
  // Where the node stands in the graph's order array.
  int mOrderSlot = -1;
  bool mSubStep = false;
  bool mSuspended = false;
};

// The object flags the graph reads and writes live on SceneNode: active; the
// exclusive-interaction byte (the one after Active); skip when not
// interactive (the streamed evaluation flag); evaluate every step (the
// forced-evaluation byte); needs update (the changed byte).
class UpdateGraph {
 public:
  // The universe gives interactivity, removal and deletion of one-shot
  // behaviours and the references of the stored form; null in a graph that
  // stands alone (never interactive, one-shot behaviours deleted directly).
  explicit UpdateGraph(Universe* universe);
  // Frees every node; the objects forget their nodes.
  ~UpdateGraph();
  UpdateGraph(const UpdateGraph&) = delete;
  UpdateGraph& operator=(const UpdateGraph&) = delete;

  // --- objects -------------------------------------------------------------------------

  // Unless frozen: an activation-locked object becomes the interaction target
  // when there is none, else a one-shot one is queued for deletion. The
  // object gets a node (before the insertion cursor, or at the end) unless
  // it is one-shot, or activation-locked without the exclusive-interaction
  // byte, without UsesUpdateGraph and without a behaviour's scheduled flag.
  void AddObject(SceneNode* object);
  // The node is unlinked and freed (also while frozen, so that no object is
  // left behind); the interaction target and queued one-shots let go of it.
  void RemoveObject(SceneNode* object);
  // Unless frozen. The object becomes active; a node is linked and the
  // order recomputed at the next evaluation.
  void Activate(SceneNode* object);
  void Deactivate(SceneNode* object);
  // Unless frozen: the node's edges are computed afresh.
  void NodeChanged(SceneNode* object);
  // The node is evaluated before the given one when objects are added; null:
  // at the end.
  void setInsertionCursor(SceneNode* before);

  // --- evaluation ----------------------------------------------------------------------

  // A full step.
  void Evaluate();
  // How many evaluations (the root clock's aside) answered that something
  // changed since the last call; the count starts again.
  [[nodiscard]] int takeChanges() {
    const int changes = mChanges;
    mChanges = 0;
    return changes;
  }
  // An intermediate sub-step: only the nodes with the sub-step byte.
  void EvaluateSubStep();
  // The one-shot interaction target and the queued one-shots leave the world
  // and are deleted.
  void ReleasePendingObjects();
  // The output and input dependants of the object need an update.
  void MarkReferrersChanged(ObjectBase* object);
  // Recomputes the evaluation order.
  void SortNodes();

  // --- stored form ---------------------------------------------------------------------

  // The length, the present byte, and when frozen in a format-2 stream the
  // nodes, the order, the edges and the coupling flags. A graph whose node
  // has more than 65535 successors of one kind is not stored (present 0).
  ResultCode Write(BinaryStreamWriter& writer);
  // The stored graph is taken only into an empty, frozen graph from a
  // format-2 stream, and only after every part of it was checked: indexes
  // below the node count and resolved, no object twice, no node twice in
  // the order, counts within the length. Otherwise it is skipped by its
  // length (kOk). kReadFailed when the length itself cannot be read or
  // passes the end of the stream.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader);

  // --- flags and counters --------------------------------------------------------------

  [[nodiscard]] SceneNode* interactionTarget() const { return mTarget; }
  [[nodiscard]] bool hasInteractionTarget() const { return mTarget != nullptr; }
  [[nodiscard]] bool isInteractionInProgress() const { return mInteractionInProgress; }
  void setInteractionInProgress(bool on) { mInteractionInProgress = on; }
  [[nodiscard]] bool isPublishing() const { return mPublishing; }
  void setPublishing(bool on) { mPublishing = on; }
  [[nodiscard]] bool isFrozen() const { return mFrozen; }
  void setFrozen(bool on) { mFrozen = on; }
  // Never below 0.
  [[nodiscard]] int runningAnimations() const { return mRunningAnimations; }
  void changeRunningAnimations(int delta);
  [[nodiscard]] int couplingFlags() const { return mCouplingFlags; }
  void setCouplingFlags(int flags) {
    mCouplingFlags = flags;
    mCouplingValid = false;
  }

  [[nodiscard]] int nodeCount() const { return mNodeCount; }
  [[nodiscard]] int activeNodeCount() const { return mActiveNodes; }
  [[nodiscard]] int timeStepNodeCount() const { return mTimeStepNodes; }
  [[nodiscard]] int linkedNodeCount() const { return mLinkedNodes; }
  [[nodiscard]] UpdateGraphNode* firstNode() const { return mFirst; }
  [[nodiscard]] UpdateGraphNode* firstInOrder() const { return mOrderFirst; }
  [[nodiscard]] int orderCount() const { return mOrderCount; }
  [[nodiscard]] bool isOrderValid() const { return mOrderValid; }
  [[nodiscard]] bool areSuspensionsApplied() const { return mSuspensionsApplied; }
  // The objects of the order, of the coupled list, and of the queued
  // one-shots.
  [[nodiscard]] std::vector<SceneNode*> orderedObjects() const;
  [[nodiscard]] std::vector<SceneNode*> coupledObjects() const;
  [[nodiscard]] const std::vector<SceneNode*>& queuedOneShots() const { return mQueued; }
  // True when an output of the node writes what an output of the target
  // writes, at an order not below the target's; extended: also when the two
  // outputs name two different transform nodes that drive the same object.
  [[nodiscard]] static bool conflicts(SceneNode* target, SceneNode* node, bool extended);

 private:
  struct StoredNode;

  bool isInteractive() const;
  void insertNode(UpdateGraphNode* node);
  void unlistNode(UpdateGraphNode* node);
  void freeNode(UpdateGraphNode* node);
  void linkNode(UpdateGraphNode* node);
  void unlinkNode(UpdateGraphNode* node);
  void addEdge(UpdateGraphNode* from, UpdateGraphNode* to, bool strong);
  // The graph nodes that read the output (object, id), other than `self`.
  template <class Visit>
  void forEachReader(ObjectBase* object, UpdateGraphNode* self, Visit&& visit);
  template <class Visit>
  void forEachWriter(ObjectBase* object, UpdateGraphNode* self, Visit&& visit);
  void appendToOrder(UpdateGraphNode* node);
  void releaseInOrder(UpdateGraphNode* node);
  void removeFromOrder(UpdateGraphNode* node);
  void clearOrder();
  const std::vector<UpdateGraphNode*>& listedNodes();
  void addCoupled(UpdateGraphNode* node);
  void removeCoupled(UpdateGraphNode* node);
  void clearCoupled();
  void rebuildCoupled();
  void collectDependants();
  void liftSuspensions();
  void applySuspensions();
  void evaluateInteractionTarget();
  // After a drag step that changed something: the driven objects' active
  // sticky constraints let go, unless they refuse.
  void deactivateStickyConstraints(SceneNode& target);
  void evaluate(bool subStep);
  void beginEvaluation() { ++mEvaluating; }
  void endEvaluation();
  void clearQueued(SceneNode* object);
  void setTarget(SceneNode* object);
  ResultCode readStored(BinaryStreamReader& reader, std::int64_t end,
                        std::vector<StoredNode>* outNodes, std::vector<int>* outOrder,
                        int* outCouplingFlags);

  // The node list, the order and the coupled list are intrusive lists that
  // differ only in their link fields.
  using NodeLink = UpdateGraphNode* UpdateGraphNode::*;
  template <NodeLink Prev, NodeLink Next>
  static void appendLinked(UpdateGraphNode** first, UpdateGraphNode** last, UpdateGraphNode* node);
  template <NodeLink Prev, NodeLink Next>
  static void unlinkLinked(UpdateGraphNode** first, UpdateGraphNode** last, UpdateGraphNode* node);

  Universe* mUniverse;
  UpdateGraphNode* mFirst = nullptr;
  UpdateGraphNode* mLast = nullptr;
  UpdateGraphNode* mCursor = nullptr;
  int mNodeCount = 0;
  int mTimeStepNodes = 0;
  int mRunningAnimations = 0;
  std::vector<UpdateGraphNode*> mDependants;
  UpdateGraphNode* mOrderFirst = nullptr;
  UpdateGraphNode* mOrderLast = nullptr;
  int mOrderCount = 0;
  // The order and the node list again as arrays: walking the linked nodes
  // one by one stalls on every load once they outgrow the caches. Order
  // slots of nodes that left are null; the list array is rebuilt after the
  // list changed.
  std::vector<UpdateGraphNode*> mOrder;
  std::vector<UpdateGraphNode*> mListed;
  bool mListedValid = false;
  UpdateGraphNode* mCoupledFirst = nullptr;
  UpdateGraphNode* mCoupledLast = nullptr;
  int mCouplingFlags = 0;
  SceneNode* mTarget = nullptr;
  std::vector<SceneNode*> mQueued;
  // Scratch of the sticky constraints a drag step lets go of.
  std::vector<Constraint*> mSticky;
  bool mLinksValid = true;
  bool mOrderValid = true;
  bool mCouplingValid = true;
  bool mDependantsValid = false;
  bool mSuspensionsApplied = false;
  bool mInteractionInProgress = false;
  int mActiveNodes = 0;
  bool mPublishing = false;
  bool mFrozen = false;
  int mLinkedNodes = 0;
  // Nodes removed while an evaluation runs are freed when it ends.
  int mEvaluating = 0;
  int mChanges = 0;
  std::vector<UpdateGraphNode*> mRemoved;
  std::vector<UpdateGraphNode*> mSnapshot;
};

}  // namespace kestrane
