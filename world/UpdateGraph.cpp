/*
 * Keeps the scene nodes that need regular updates in a graph and evaluates them so that a node
 * which writes a property runs before the nodes that read it. AddObject gives an object its graph
 * node, activation links that node to others by comparing outputs with inputs, and SortNodes turns
 * the strong edges into one order. Links, order, dependants and coupling each have a valid flag:
 * changes clear the flag, and the next evaluation rebuilds what it needs. An evaluation runs the
 * interaction target first if that has no graph node, then the due nodes from a snapshot of the
 * order, then deletes the finished one-shot objects. A frozen graph ignores additions and
 * activations and can be written to a stream and read back whole.
 */
#include "world/UpdateGraph.h"

#include "world/Universe.h"
#include "world/RootClockNode.h"
#include "behaviours/BehaviourBase.h"
#include "behaviours/Constraint.h"
#include "behaviours/MovableObjectRelations.h"
#include "core/BinaryStream.h"
#include "core/LinkedObject.h"
#include "core/ObjectLink.h"
#include "core/SceneNode.h"
#include "scene/TransformNode.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace kestrane {

namespace {

// The SceneNode bytes by their meaning to the graph.
bool isExclusive(const SceneNode* object) { return object->wantsOwnGraphNode(); }

// A behaviour run-time driver whose scheduled flag is set.
bool isScheduledBehaviour(const SceneNode* object) {
  // The kind test has to come first, because the cast itself checks nothing.
  return object->IsKindOf(kClassBehaviourBase) && static_cast<const BehaviourBase*>(object)->isScheduled();
}
bool skipsWhenNotInteractive(const SceneNode* object) { return object->evaluationFlag(); }
// Needs an update, is evaluated every step, or asks for every step.
bool isDue(SceneNode* object) {
  // The two flags are tested first, so NeedsEvaluation is called only when neither of them already
  // makes the object due.
  return object->graphChanged() || object->forcedEvaluation() || object->NeedsEvaluation();
}

// Removes each occurrence and keeps the order of the rest; a value that is not in the list changes
// nothing, so callers need not look first.
template <class T>
void eraseValue(std::vector<T*>& list, const T* value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

template <class T>
bool contains(const std::vector<T*>& list, const T* value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The object of the node's first output, or null.
ObjectBase* firstOutputObject(const SceneNode* node) {
  if (node->GetOutputCount() <= 0) return nullptr;
  ObjectBase* object = nullptr;
  PropertyId id = kWholeObject;
  node->GetOutput(0, &object, &id);
  return object;
}

// True when one of the reader's used inputs is (object, id).
bool readsOutput(const SceneNode* reader, ObjectBase* object, PropertyId id) {
  const int inputs = reader->GetInputCount();
  for (int j = 0; j < inputs; ++j) {
    if (!reader->IsInputUsed(j)) continue;
    ObjectBase* input = nullptr;
    PropertyId inputId = kWholeObject;
    reader->GetInput(j, &input, &inputId);
    // The object must not be null here: an input that is not set would compare equal to it, and
    // the match would then be asked through a null pointer. collectDependants skips null outputs
    // before it calls this.
    if (input == object && object->PropertyIdMatches(id, inputId)) return true;
  }
  return false;
}

// Edges are made only between linked nodes. When several nodes wait to be linked, the first finds
// no unlinked neighbour and adds no edge to it; the neighbour adds that edge on its own turn,
// since linkNode looks in both directions. Passing the node as self keeps it from getting an edge
// to itself.
bool isEligible(const UpdateGraphNode* node, const UpdateGraphNode* self) {
  return node != nullptr && node != self && node->isLinked() && node->object() != nullptr &&
         node->object()->isActive();
}

// The largest count an unsigned 16-bit field can hold. Weak and strong successors are both subsets
// of a node's full successor list, so checking the full list covers the two stored counts.
constexpr int kMaxStoredEdges = 65535;

}  // namespace

// The record of one node as the stored form gives it.
struct UpdateGraph::StoredNode {
  // Stays null when the stored reference does not resolve; readIndex then refuses any index that
  // points to this entry.
  SceneNode* object = nullptr;
  bool linked = false;
  // Read from the record but not restored: Read empties the coupled list and leaves it to be
  // rebuilt for the next target.
  bool coupled = false;
  bool subStep = false;
  bool active = false;
  bool everyStep = false;
  std::int32_t satisfied = 0;
  // Successors as positions in the stored node table, not pointers, because the graph nodes are
  // made only after the whole record has been checked.
  std::vector<int> weak;
  std::vector<int> strong;
};

UpdateGraph::UpdateGraph(Universe* universe) : mUniverse(universe) {}

// Frees the graph nodes but not the objects, whose back pointers are cleared so that none is left
// pointing at a freed node. Nodes in mRemoved have already left the node list, so no node is
// deleted twice.
UpdateGraph::~UpdateGraph() {
  UpdateGraphNode* node = mFirst;
  while (node != nullptr) {
    UpdateGraphNode* next = node->mListNext;
    if (node->mObject != nullptr) node->mObject->setUpdateGraphNode(nullptr);
    delete node;
    node = next;
  }
  for (UpdateGraphNode* removed : mRemoved) delete removed;
}

// A graph without a universe counts as not interactive, so evaluate skips the objects whose
// evaluation flag is set.
bool UpdateGraph::isInteractive() const { return mUniverse != nullptr && mUniverse->IsInteractive(); }

// --- the node list -----------------------------------------------------------------------

template <UpdateGraph::NodeLink Prev, UpdateGraph::NodeLink Next>
void UpdateGraph::appendLinked(UpdateGraphNode** first, UpdateGraphNode** last,
                               UpdateGraphNode* node) {
  // Prev and Next choose which pair of link fields is used. A node has a separate pair for the
  // node list, the order and the coupled list, so it can be in all three at once.
  node->*Next = nullptr;
  node->*Prev = *last;
  if (*last != nullptr) {
    (*last)->*Next = node;
  } else {
    *first = node;
  }
  *last = node;
}

// Takes a node out of a list without a search. The node must really be in that list: one outside
// it has null links, would be taken for the sole member, and both list ends would be set to null.
// mInOrder and mCoupled are tested by the callers for this reason.
template <UpdateGraph::NodeLink Prev, UpdateGraph::NodeLink Next>
void UpdateGraph::unlinkLinked(UpdateGraphNode** first, UpdateGraphNode** last,
                               UpdateGraphNode* node) {
  if (node->*Prev != nullptr) {
    (node->*Prev)->*Next = node->*Next;
  } else {
    *first = node->*Next;
  }
  if (node->*Next != nullptr) {
    (node->*Next)->*Prev = node->*Prev;
  } else {
    *last = node->*Prev;
  }
  node->*Prev = nullptr;
  node->*Next = nullptr;
}

// Puts the node in front of the cursor, or at the end when there is none. The cursor itself stays
// put, so a run of insertions keeps its order: with A, B, C and the cursor on C, adding X and then
// Y gives A, B, X, Y, C. The position matters because SortNodes visits nodes in list order.
void UpdateGraph::insertNode(UpdateGraphNode* node) {
  UpdateGraphNode* before = mCursor;
  if (before == nullptr) {
    appendLinked<&UpdateGraphNode::mListPrev, &UpdateGraphNode::mListNext>(&mFirst, &mLast, node);
  } else {
    node->mListNext = before;
    node->mListPrev = before->mListPrev;
    if (before->mListPrev != nullptr) {
      before->mListPrev->mListNext = node;
    } else {
      mFirst = node;
    }
    before->mListPrev = node;
  }
  ++mNodeCount;
  mListedValid = false;
}

void UpdateGraph::unlistNode(UpdateGraphNode* node) {
  // The cursor must not keep pointing at a node that leaves. Moving it to the next node keeps the
  // insertion place; after the last node it becomes null, which means appending.
  if (mCursor == node) mCursor = node->mListNext;
  unlinkLinked<&UpdateGraphNode::mListPrev, &UpdateGraphNode::mListNext>(&mFirst, &mLast, node);
  --mNodeCount;
  mListedValid = false;
}

void UpdateGraph::freeNode(UpdateGraphNode* node) {
  if (mEvaluating > 0) {
    // The running evaluation may still hold it: it is skipped there and
    // freed at the end.
    node->mObject = nullptr;
    mRemoved.push_back(node);
  } else {
    delete node;
  }
}

void UpdateGraph::endEvaluation() {
  // Removed nodes are freed only when the count is back to zero, since until then a running walk
  // may still hold pointers to them.
  if (--mEvaluating > 0) return;
  for (UpdateGraphNode* node : mRemoved) delete node;
  mRemoved.clear();
}

// A null object, or one without a graph node, clears the cursor, so later nodes are appended at
// the end.
void UpdateGraph::setInsertionCursor(SceneNode* before) {
  mCursor = before != nullptr ? before->updateGraphNode() : nullptr;
}

// --- objects -----------------------------------------------------------------------------

void UpdateGraph::setTarget(SceneNode* object) {
  // The dependants and the coupling were worked out from the previous target's outputs, so both
  // are marked stale along with the change.
  mTarget = object;
  mInteractionInProgress = false;
  mDependants.clear();
  mDependantsValid = false;
  mCouplingValid = false;
}

void UpdateGraph::clearQueued(SceneNode* object) { eraseValue(mQueued, object); }

// The first locked object to arrive becomes the interaction target while there is none. A later
// locked one-shot object is queued once beside it; other locked objects leave the target and the
// queue as they are.
void UpdateGraph::AddObject(SceneNode* object) {
  if (object == nullptr || mFrozen) return;
  const bool locked = object->IsActivationLocked();
  if (locked) {
    if (mTarget == nullptr) {
      setTarget(object);
    } else if (object->IsOneShot() && object != mTarget && !contains(mQueued, object)) {
      mQueued.push_back(object);
    }
  }
  // An object gets at most one graph node, and a one-shot object gets none: it is evaluated as the
  // target or from the queue, and ReleasePendingObjects deletes it afterwards.
  if (object->updateGraphNode() != nullptr || object->IsOneShot()) return;
  // A locked object normally stays outside the graph and is evaluated as the target. It gets a
  // node if it is exclusive, uses the update graph itself, or is a scheduled behaviour.
  if (locked && !isExclusive(object) && !object->UsesUpdateGraph() && !isScheduledBehaviour(object)) {
    return;
  }
  auto* node = new UpdateGraphNode(object);
  object->setUpdateGraphNode(node);
  insertNode(node);
  if (object->isActive()) {
    // Active before it joined: linked and ordered at the next evaluation.
    ++mActiveNodes;
    mLinksValid = false;
    mOrderValid = false;
  }
}

// Takes the object out of whatever can point to its node before the node is freed: edges, order,
// coupled list, node list and dependants. freeNode comes last, and during an evaluation it only
// empties the node, so the walk over the snapshot can still look at it.
void UpdateGraph::RemoveObject(SceneNode* object) {
  if (object == nullptr) return;
  if (object == mTarget) {
    mTarget = nullptr;
    mInteractionInProgress = false;
    // Nothing conflicts with a target that is gone.
    liftSuspensions();
    clearCoupled();
  }
  clearQueued(object);
  UpdateGraphNode* node = object->updateGraphNode();
  if (node == nullptr) return;
  if (node->mLinked) unlinkNode(node);
  removeFromOrder(node);
  removeCoupled(node);
  if (object->isActive() && mActiveNodes > 0) --mActiveNodes;
  unlistNode(node);
  // The list holds plain node pointers, so it is emptied before the node can be freed and is
  // collected again when next needed.
  mDependants.clear();
  mDependantsValid = false;
  mCouplingValid = false;
  object->setUpdateGraphNode(nullptr);
  freeNode(node);
}

void UpdateGraph::Activate(SceneNode* object) {
  if (object == nullptr || mFrozen) return;
  UpdateGraphNode* node = object->updateGraphNode();
  if (node == nullptr) {
    object->setActive(true);
    object->setGraphChanged(true);
    mCouplingValid = false;
  } else if (!object->isActive()) {
    object->setActive(true);
    // A suspended object is not told here, because liftSuspensions below finds it active and calls
    // OnActivated; otherwise it would be told twice.
    if (!node->mSuspended) object->OnActivated();
    ++mActiveNodes;
    if (!node->mLinked) linkNode(node);
    mOrderValid = false;
    mCouplingValid = false;
    mDependantsValid = false;
    // Besides waking the suspended nodes, this clears mSuspensionsApplied, so the next evaluation
    // looks for conflicts again with the new object among the candidates.
    liftSuspensions();
    object->setGraphChanged(true);
  }
  // When the target itself becomes active, the active nodes that write the same properties at its
  // order or later are told that a drag starts. For a target without a graph node, Deactivate
  // tells the conflicting nodes when it ends.
  if (object == mTarget) {
    for (UpdateGraphNode* other = mFirst; other != nullptr; other = other->mListNext) {
      SceneNode* candidate = other->mObject;
      if (candidate == nullptr || candidate == object || !candidate->isActive()) continue;
      if (conflicts(object, candidate, true)) candidate->OnDragStart();
    }
  }
  if (object->NeedsTimeStep()) changeRunningAnimations(1);
}

void UpdateGraph::Deactivate(SceneNode* object) {
  if (object == nullptr) return;
  UpdateGraphNode* node = object->updateGraphNode();
  if (node == nullptr) {
    object->setActive(false);
    if (object == mTarget) {
      for (UpdateGraphNode* other = mFirst; other != nullptr; other = other->mListNext) {
        SceneNode* candidate = other->mObject;
        if (candidate == nullptr || !candidate->isActive()) continue;
        if (conflicts(object, candidate, true)) candidate->OnDragEnd();
      }
    }
    clearCoupled();
    mCouplingValid = false;
    mDependantsValid = false;
    liftSuspensions();
  } else if (object->isActive()) {
    object->setActive(false);
    // applySuspensions has already sent OnDeactivated to a suspended object, so it is not sent
    // again. The object was set inactive just before, so liftSuspensions below clears its mark
    // without calling OnActivated.
    if (!node->mSuspended) object->OnDeactivated();
    if (mActiveNodes > 0) --mActiveNodes;
    if (node->mLinked) unlinkNode(node);
    removeFromOrder(node);
    removeCoupled(node);
    mOrderValid = false;
    mCouplingValid = false;
    mDependantsValid = false;
    liftSuspensions();
  }
  // Activate sets the changed flag again but not the forced one, so evaluation at every step has
  // to be asked for anew after a deactivation.
  object->setForcedEvaluation(false);
  object->setGraphChanged(false);
  if (object->NeedsTimeStep()) changeRunningAnimations(-1);
}

// To be called when an object's inputs or outputs change. Its edges describe the old connections,
// so an active node is unlinked and linked afresh. A target without a node has no edges, but its
// dependants were found through its outputs. Conflicts also depend on outputs, which is why
// suspensions are lifted and worked out again.
void UpdateGraph::NodeChanged(SceneNode* object) {
  if (object == nullptr || mFrozen) return;
  UpdateGraphNode* node = object->updateGraphNode();
  if (node != nullptr && object->isActive()) {
    if (node->mLinked) unlinkNode(node);
    linkNode(node);
    mOrderValid = false;
  } else if (node == nullptr && object == mTarget) {
    mDependantsValid = false;
  }
  mCouplingValid = false;
  liftSuspensions();
}

void UpdateGraph::changeRunningAnimations(int delta) {
  mRunningAnimations += delta;
  // The count stops at zero, so a surplus deactivation leaves 0 and not -1, and the next
  // activation still brings it to 1.
  if (mRunningAnimations < 0) mRunningAnimations = 0;
}

// Makes both the nodes that write to the object and the nodes that read from it due at the next
// evaluation. Objects that are not linked objects keep no dependants and are ignored.
void UpdateGraph::MarkReferrersChanged(ObjectBase* object) {
  if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) return;
  auto* linked = static_cast<LinkedObject*>(object);
  for (int i = 0; i < linked->outputDependantCount(); ++i) {
    if (SceneNode* node = linked->outputDependantAt(i)) node->setGraphChanged(true);
  }
  for (int i = 0; i < linked->inputDependantCount(); ++i) {
    if (SceneNode* node = linked->inputDependantAt(i)) node->setGraphChanged(true);
  }
}

// --- edges -------------------------------------------------------------------------------

template <class Visit>
void UpdateGraph::forEachReader(ObjectBase* object, UpdateGraphNode* self, Visit&& visit) {
  // When the object is itself an eligible graph node, that node is visited alone, and the
  // dependants registered on it are not walked. If it is inactive, not linked, or the node asking,
  // the walk goes on to its registered readers. Visitors compare the properties themselves, as a
  // visit only means that a connection is possible.
  if (object->IsSceneNode()) {
    UpdateGraphNode* node = static_cast<SceneNode*>(object)->updateGraphNode();
    if (isEligible(node, self)) {
      visit(node);
      return;
    }
  }
  if (!object->IsKindOf(kClassLinkedObject)) return;
  auto* linked = static_cast<LinkedObject*>(object);
  for (int k = 0; k < linked->inputDependantCount(); ++k) {
    SceneNode* reader = linked->inputDependantAt(k);
    UpdateGraphNode* node = reader != nullptr ? reader->updateGraphNode() : nullptr;
    if (isEligible(node, self)) visit(node);
  }
}

template <class Visit>
void UpdateGraph::forEachWriter(ObjectBase* object, UpdateGraphNode* self, Visit&& visit) {
  // The mirror of forEachReader: an eligible graph node stands for itself, otherwise the
  // registered output dependants are visited.
  if (object->IsSceneNode()) {
    UpdateGraphNode* node = static_cast<SceneNode*>(object)->updateGraphNode();
    if (isEligible(node, self)) {
      visit(node);
      return;
    }
  }
  if (!object->IsKindOf(kClassLinkedObject)) return;
  auto* linked = static_cast<LinkedObject*>(object);
  for (int k = 0; k < linked->outputDependantCount(); ++k) {
    SceneNode* writer = linked->outputDependantAt(k);
    UpdateGraphNode* node = writer != nullptr ? writer->updateGraphNode() : nullptr;
    if (isEligible(node, self)) visit(node);
  }
}

// Strong edges are listed twice, among all edges and among the strong ones; weak edges appear only
// in the first. If a pair is connected through several properties, one strong match is enough: an
// edge first added as weak is raised to strong, and a later weak match does not lower it.
// Searching the shorter side means that with 3 successors against 500 predecessors only the 3 are
// compared.
void UpdateGraph::addEdge(UpdateGraphNode* from, UpdateGraphNode* to, bool strong) {
  // One edge per pair: looked up on the shorter side.
  const bool known = from->mAllSuccessors.size() <= to->mAllPredecessors.size()
                         ? contains(from->mAllSuccessors, to)
                         : contains(to->mAllPredecessors, from);
  if (!known) {
    from->mAllSuccessors.push_back(to);
    to->mAllPredecessors.push_back(from);
  }
  if (!strong) return;
  const bool knownStrong = known && (from->mStrongSuccessors.size() <= to->mStrongPredecessors.size()
                                         ? contains(from->mStrongSuccessors, to)
                                         : contains(to->mStrongPredecessors, from));
  if (!knownStrong) {
    from->mStrongSuccessors.push_back(to);
    to->mStrongPredecessors.push_back(from);
  }
}

// Finds the node's edges by matching its outputs with the inputs of others, and its inputs with
// their outputs. The node must not be linked yet, or it would be counted twice; NodeChanged
// unlinks it first. The order is not updated here, so callers that add edges mark it stale.
void UpdateGraph::linkNode(UpdateGraphNode* node) {
  SceneNode* object = node->mObject;
  // 1. The active nodes that read what the object writes come after it.
  const int outputs = object->GetOutputCount();
  for (int i = 0; i < outputs; ++i) {
    ObjectBase* target = nullptr;
    PropertyId id = kWholeObject;
    object->GetOutput(i, &target, &id);
    if (target == nullptr) continue;
    const int outputOrder = object->GetOutputOrder(i);
    forEachReader(target, node, [&](UpdateGraphNode* reader) {
      SceneNode* readerObject = reader->mObject;
      const int inputs = readerObject->GetInputCount();
      for (int j = 0; j < inputs; ++j) {
        if (!readerObject->IsInputUsed(j)) continue;
        ObjectBase* input = nullptr;
        PropertyId inputId = kWholeObject;
        readerObject->GetInput(j, &input, &inputId);
        if (input != target || !target->PropertyIdMatches(id, inputId)) continue;
        // The edge is strong when the reader takes the value at or after the order at which it is
        // written. An output at order 2000 read at 5000 gives a strong edge; read at 1000 it gives
        // a weak one, which is recorded but does not constrain SortNodes.
        addEdge(node, reader, readerObject->GetInputOrder(j) >= outputOrder);
      }
    });
  }
  // 2. The active nodes that write what the object reads come before it.
  const int inputs = object->GetInputCount();
  for (int j = 0; j < inputs; ++j) {
    if (!object->IsInputUsed(j)) continue;
    ObjectBase* source = nullptr;
    PropertyId id = kWholeObject;
    object->GetInput(j, &source, &id);
    if (source == nullptr) continue;
    const int inputOrder = object->GetInputOrder(j);
    forEachWriter(source, node, [&](UpdateGraphNode* writer) {
      SceneNode* writerObject = writer->mObject;
      const int writerOutputs = writerObject->GetOutputCount();
      for (int i = 0; i < writerOutputs; ++i) {
        ObjectBase* output = nullptr;
        PropertyId outputId = kWholeObject;
        writerObject->GetOutput(i, &output, &outputId);
        if (output != source || !source->PropertyIdMatches(outputId, id)) continue;
        // The same comparison as above from the other end, so an edge has the same strength
        // whichever of the two nodes is linked first.
        addEdge(writer, node, inputOrder >= writerObject->GetOutputOrder(i));
      }
    });
  }
  // 3. The count of nodes with their own time step.
  node->mSubStep = object->HasOwnTimeStep();
  // The answer is kept in the node and unlinkNode goes by it, so the count stays matched even if
  // the object answers differently by then.
  if (node->mSubStep) ++mTimeStepNodes;
  node->mLinked = true;
  ++mLinkedNodes;
}

// Erases the node from the neighbours' lists first, while its own lists still name them, and then
// clears its own. Erasing from the strong lists does nothing for a weak edge. The place in the
// order is left alone: callers remove the node from it or mark it stale.
void UpdateGraph::unlinkNode(UpdateGraphNode* node) {
  for (UpdateGraphNode* successor : node->mAllSuccessors) {
    eraseValue(successor->mAllPredecessors, node);
    eraseValue(successor->mStrongPredecessors, node);
  }
  for (UpdateGraphNode* predecessor : node->mAllPredecessors) {
    eraseValue(predecessor->mAllSuccessors, node);
    eraseValue(predecessor->mStrongSuccessors, node);
  }
  node->mAllSuccessors.clear();
  node->mAllPredecessors.clear();
  node->mStrongSuccessors.clear();
  node->mStrongPredecessors.clear();
  if (node->mSubStep && mTimeStepNodes > 0) --mTimeStepNodes;
  node->mSubStep = false;
  node->mLinked = false;
}

// --- the order ---------------------------------------------------------------------------

void UpdateGraph::appendToOrder(UpdateGraphNode* node) {
  node->mInOrder = true;
  node->mOrderIndex = mOrderCount++;
  // The slot is the position in mOrder, which may hold empty entries after removals, so it comes
  // from the vector's size and not from mOrderCount.
  node->mOrderSlot = static_cast<int>(mOrder.size());
  mOrder.push_back(node);
  appendLinked<&UpdateGraphNode::mOrderPrev, &UpdateGraphNode::mOrderNext>(&mOrderFirst, &mOrderLast,
                                                                          node);
}

void UpdateGraph::removeFromOrder(UpdateGraphNode* node) {
  if (!node->mInOrder) return;
  unlinkLinked<&UpdateGraphNode::mOrderPrev, &UpdateGraphNode::mOrderNext>(&mOrderFirst, &mOrderLast,
                                                                          node);
  node->mInOrder = false;
  node->mOrderIndex = -1;
  // The entry is emptied and not erased, so the slots of the other nodes stay right: removing B
  // from A, B, C leaves A, null, C, and C keeps slot 2. evaluate skips the null entries, and they
  // go once the order is empty or rebuilt.
  mOrder[static_cast<std::size_t>(node->mOrderSlot)] = nullptr;
  node->mOrderSlot = -1;
  --mOrderCount;
  if (mOrderCount == 0) mOrder.clear();
}

// Goes through the whole node list and not just the order, because a node that never joined may
// still hold a satisfied count, and releaseInOrder counts up from zero.
void UpdateGraph::clearOrder() {
  for (UpdateGraphNode* node : listedNodes()) {
    node->mInOrder = false;
    node->mSatisfied = 0;
    node->mOrderIndex = -1;
    node->mOrderSlot = -1;
    node->mOrderPrev = nullptr;
    node->mOrderNext = nullptr;
  }
  mOrderFirst = nullptr;
  mOrderLast = nullptr;
  mOrderCount = 0;
  mOrder.clear();
}

// A flat copy of the node list for the repeated passes of sorting. insertNode and unlistNode mark
// it stale, and the returned reference shows the new contents only after another call.
const std::vector<UpdateGraphNode*>& UpdateGraph::listedNodes() {
  if (!mListedValid) {
    mListed.clear();
    mListed.reserve(static_cast<std::size_t>(mNodeCount));
    for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) mListed.push_back(node);
    mListedValid = true;
  }
  return mListed;
}

// Each strong successor counts one more satisfied predecessor; one whose
// predecessors are all satisfied joins the order and is released in turn,
// depth first. The walk keeps its own stack, so long chains cannot exhaust
// the thread's.
void UpdateGraph::releaseInOrder(UpdateGraphNode* node) {
  // With strong edges A to B, A to C and B to C, releasing A brings B to 1 of 1, so B joins and is
  // walked next. That brings C to 1 of 2; back at A, C reaches 2 of 2 and joins. The order is A,
  // B, C.
  std::vector<std::pair<UpdateGraphNode*, std::size_t>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    UpdateGraphNode* current = stack.back().first;
    const std::size_t next = stack.back().second;
    if (next >= current->mStrongSuccessors.size()) {
      stack.pop_back();
      continue;
    }
    // The position is saved before anything is pushed, since a push may move the stack's storage,
    // and the walk must later resume at the following successor.
    stack.back().second = next + 1;
    UpdateGraphNode* successor = current->mStrongSuccessors[next];
    ++successor->mSatisfied;
    // The node's own counts first: the object is read only for a node about
    // to join.
    if (!successor->mInOrder &&
        successor->mSatisfied == static_cast<int>(successor->mStrongPredecessors.size()) &&
        successor->mObject != nullptr && successor->mObject->isActive()) {
      appendToOrder(successor);
      stack.emplace_back(successor, 0);
    }
  }
}

void UpdateGraph::SortNodes() {
  // 1. Reset.
  clearOrder();
  const std::vector<UpdateGraphNode*>& listed = listedNodes();
  int active = 0;
  for (UpdateGraphNode* node : listed) {
    if (node->mObject != nullptr && node->mObject->isActive()) ++active;
  }
  // 2. and 3. The nodes without unsatisfied strong predecessors, in node-list
  // order; the first pass holds the mesh refresh modifiers back.
  for (int pass = 0; pass < 2; ++pass) {
    for (UpdateGraphNode* node : listed) {
      SceneNode* object = node->mObject;
      if (object == nullptr || !object->isActive() || node->mInOrder) continue;
      // For a node without strong predecessors this is 0 against 0, so it starts a chain. A node
      // still waiting for a predecessor is passed over and joins through releaseInOrder.
      if (node->mSatisfied != static_cast<int>(node->mStrongPredecessors.size())) continue;
      // Only the start from the list is put off, so that the other chains come first. A mesh
      // refresh modifier with strong predecessors may still join in this pass, when releaseInOrder
      // satisfies the last of them.
      if (pass == 0 && object->TypeCode() == kClassMeshRefreshModifier) continue;
      appendToOrder(node);
      releaseInOrder(node);
    }
  }
  // 4. Cycles: the unordered node with the most strong successors goes first
  // (the first in node-list order on a tie), or its first unordered
  // predecessor when it prefers that. The successor counts do not change
  // while sorting, so the candidates are ranked once.
  if (mOrderCount < active) {
    // In a cycle of A and B, each waits for the other and neither reaches 1 of 1. Placing A by
    // force and releasing it satisfies B, which then joins; the count B gives back to A has no
    // effect, as A is already in the order.
    std::vector<UpdateGraphNode*> candidates;
    for (UpdateGraphNode* node : listed) {
      if (node->mObject != nullptr && node->mObject->isActive() && !node->mInOrder) {
        candidates.push_back(node);
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const UpdateGraphNode* a, const UpdateGraphNode* b) {
                       return a->mStrongSuccessors.size() > b->mStrongSuccessors.size();
                     });
    std::size_t next = 0;
    while (mOrderCount < active) {
      while (next < candidates.size() && candidates[next]->mInOrder) ++next;
      // Ends the loop when no unordered candidate is left, so the index cannot run past the list.
      if (next == candidates.size()) break;
      UpdateGraphNode* chosen = candidates[next];
      // A transform node lets one of its unordered writers go first, so that it does not run ahead
      // of all of them. The candidate at the current position is then still unordered, unless the
      // release reached it, and is looked at again in the next round.
      if (chosen->mObject->IsTransformNode()) {
        for (UpdateGraphNode* predecessor : chosen->mStrongPredecessors) {
          if (predecessor != chosen && predecessor->mObject != nullptr &&
              predecessor->mObject->isActive() && !predecessor->mInOrder) {
            chosen = predecessor;
            break;
          }
        }
      }
      appendToOrder(chosen);
      releaseInOrder(chosen);
    }
  }
  // 5.
  mOrderValid = true;
}

// Follows the order links and not mOrder, so the result has no empty entries where nodes have
// left.
std::vector<SceneNode*> UpdateGraph::orderedObjects() const {
  std::vector<SceneNode*> objects;
  for (UpdateGraphNode* node = mOrderFirst; node != nullptr; node = node->mOrderNext) {
    objects.push_back(node->mObject);
  }
  return objects;
}

// --- interaction -------------------------------------------------------------------------

bool UpdateGraph::conflicts(SceneNode* target, SceneNode* node, bool extended) {
  // Two nodes conflict when the second writes a property of the target at the same order or a
  // later one, and so could replace the target's value. Against a target output at order 2000, a
  // node writing the same property at 1000 does not conflict, while one at 2000 or 5000 does.
  const int targetOutputs = target->GetOutputCount();
  const int nodeOutputs = node->GetOutputCount();
  for (int i = 0; i < targetOutputs; ++i) {
    ObjectBase* p = nullptr;
    PropertyId pid = kWholeObject;
    target->GetOutput(i, &p, &pid);
    if (p == nullptr) continue;
    const int targetOrder = target->GetOutputOrder(i);
    for (int j = 0; j < nodeOutputs; ++j) {
      ObjectBase* q = nullptr;
      PropertyId qid = kWholeObject;
      node->GetOutput(j, &q, &qid);
      if (q == nullptr || node->GetOutputOrder(j) < targetOrder) continue;
      if (p == q) {
        if (p->PropertyIdMatches(pid, qid)) return true;
        continue;
      }
      // The extended test also matches two different transform nodes whose first outputs name the
      // same object, so nodes that reach one object through separate transform nodes still
      // conflict. Suspension uses the plain test, dragging and coupling the extended one.
      if (!extended || !p->IsKindOf(kClassSceneNode) || !q->IsKindOf(kClassSceneNode)) continue;
      auto* pNode = static_cast<SceneNode*>(p);
      auto* qNode = static_cast<SceneNode*>(q);
      if (!pNode->IsTransformNode() || !qNode->IsTransformNode()) continue;
      ObjectBase* driven = firstOutputObject(pNode);
      if (driven != nullptr && driven == firstOutputObject(qNode) && p->PropertyIdMatches(pid, qid)) {
        return true;
      }
    }
  }
  return false;
}

void UpdateGraph::addCoupled(UpdateGraphNode* node) {
  if (node->mCoupled) return;
  node->mCoupled = true;
  appendLinked<&UpdateGraphNode::mCoupledPrev, &UpdateGraphNode::mCoupledNext>(
      &mCoupledFirst, &mCoupledLast, node);
}

void UpdateGraph::removeCoupled(UpdateGraphNode* node) {
  if (!node->mCoupled) return;
  unlinkLinked<&UpdateGraphNode::mCoupledPrev, &UpdateGraphNode::mCoupledNext>(
      &mCoupledFirst, &mCoupledLast, node);
  node->mCoupled = false;
}

void UpdateGraph::clearCoupled() {
  while (mCoupledFirst != nullptr) removeCoupled(mCoupledFirst);
}

std::vector<SceneNode*> UpdateGraph::coupledObjects() const {
  std::vector<SceneNode*> objects;
  for (UpdateGraphNode* node = mCoupledFirst; node != nullptr; node = node->mCoupledNext) {
    objects.push_back(node->mObject);
  }
  return objects;
}

// Picks the active nodes that conflict with the target and can follow its drag. Without a target
// the list ends up empty and still counts as valid.
void UpdateGraph::rebuildCoupled() {
  clearCoupled();
  SceneNode* target = mTarget;
  if (target != nullptr) {
    ObjectBase* firstObject = nullptr;
    PropertyId firstId = kWholeObject;
    if (target->GetOutputCount() > 0) target->GetOutput(0, &firstObject, &firstId);
    for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
      SceneNode* object = node->mObject;
      if (object == nullptr || object == target || !object->isActive()) continue;
      if (!object->CanFollowDrag() || !conflicts(target, object, true)) continue;
      if (object->AlwaysFollowsDrag()) {
        addCoupled(node);
        continue;
      }
      // Bit 1 of the flags couples animators and nodes that follow their group, bit 2 couples
      // whatever is not an animator. With flags 1 a conflicting animator is coupled, with 2 it is
      // not, and with 3 both kinds are. Nodes that always follow were taken above whatever the
      // flags say.
      if ((mCouplingFlags & 1) != 0) {
        if (object->IsKindOf(kClassAnimator)) {
          addCoupled(node);
        } else {
          // A node that follows its group: coupled with the predecessors
          // that write the property it maps the target's to.
          const PropertyId mapped = object->MapDependentProperty(1, firstId);
          if (mapped != kWholeObject) {
            const std::vector<UpdateGraphNode*> predecessors = node->mStrongPredecessors;
            for (UpdateGraphNode* predecessor : predecessors) {
              SceneNode* writer = predecessor->mObject;
              if (predecessor == node || writer == nullptr || !writer->isActive() ||
                  !writer->CanFollowDrag() || predecessor->mCoupled) {
                continue;
              }
              if (writer->FindOutputIndex(object, mapped) < 0) continue;
              // The writer goes in before the node that depends on it, because FollowDrag is
              // called in list order.
              addCoupled(predecessor);
              addCoupled(node);
            }
          }
        }
      }
      if ((mCouplingFlags & 2) != 0 && !object->IsKindOf(kClassAnimator)) addCoupled(node);
    }
  }
  mCouplingValid = true;
}

// Finds the nodes that read what the target or a queued one-shot object writes, since those
// sources may have no graph node and so no edges. There must be a target. A reader of several of
// these outputs is listed once, so it is not evaluated repeatedly for one change.
void UpdateGraph::collectDependants() {
  mDependants.clear();
  std::unordered_set<const UpdateGraphNode*> seen;
  const auto collect = [&](SceneNode* source) {
    const int outputs = source->GetOutputCount();
    for (int i = 0; i < outputs; ++i) {
      ObjectBase* object = nullptr;
      PropertyId id = kWholeObject;
      source->GetOutput(i, &object, &id);
      if (object == nullptr) continue;
      forEachReader(object, source->updateGraphNode(), [&](UpdateGraphNode* reader) {
        if (reader->mObject == source || !readsOutput(reader->mObject, object, id)) return;
        if (seen.insert(reader).second) mDependants.push_back(reader);
      });
    }
  };
  collect(mTarget);
  for (SceneNode* queued : mQueued) collect(queued);
  mDependantsValid = true;
}

// Silences the nodes that would write over an exclusive target. They stay active and keep their
// place in the order; evaluate passes them by while mSuspended is set. There must be a target.
void UpdateGraph::applySuspensions() {
  for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
    SceneNode* object = node->mObject;
    if (object == nullptr || object == mTarget || !object->isActive() || node->mSuspended) continue;
    if (!conflicts(mTarget, object, false)) continue;
    node->mSuspended = true;
    object->OnDeactivated();
  }
  mSuspensionsApplied = true;
}

void UpdateGraph::liftSuspensions() {
  if (!mSuspensionsApplied) return;
  // Cleared before the callbacks, so a call that comes back here from OnActivated returns at once.
  // An object deactivated while suspended loses its mark without being told that it is active.
  mSuspensionsApplied = false;
  for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
    if (!node->mSuspended) continue;
    node->mSuspended = false;
    if (node->mObject != nullptr && node->mObject->isActive()) node->mObject->OnActivated();
  }
}

void UpdateGraph::deactivateStickyConstraints(SceneNode& target) {
  if (mUniverse == nullptr) return;
  for (int i = 0; i < target.GetOutputCount(); ++i) {
    ObjectBase* output = nullptr;
    PropertyId id = kWholeObject;
    target.GetOutput(i, &output, &id);
    if (output == nullptr || !output->IsKindOf(kClassTransformNode)) continue;
    // The buffer is shared by the outputs, so it is emptied for each one; otherwise the
    // constraints of the previous transform would be handled again.
    mSticky.clear();
    CollectStickyConstraints(static_cast<TransformNode*>(output)->transform(), &mSticky);
    for (Constraint* constraint : mSticky) {
      if (constraint->isActive() && !constraint->IsActivationLocked()) mUniverse->DeactivateNode(constraint);
    }
  }
}

// Evaluates a target that has no graph node, then in turn the queued one-shot objects, the nodes
// that read their results, the sticky constraints and the coupled nodes. Callbacks can delete
// objects or change the target, which is why the target is compared again between the stages.
void UpdateGraph::evaluateInteractionTarget() {
  SceneNode* target = mTarget;
  if (!isDue(target)) return;
  const ObjectLink alive(target);
  const ResultCode result = target->Evaluate();
  if (result == kOk) ++mChanges;
  // The evaluation may have deleted or replaced the target. After that its pointer must not be
  // used, and the remaining steps would work for the wrong object.
  if (!alive.isBound() || mTarget != target) return;
  target->setGraphChanged(false);
  const std::vector<SceneNode*> queued = mQueued;
  for (SceneNode* oneShot : queued) {
    // Membership is tested before the object is touched: RemoveObject takes an object out of the
    // queue, so one missing from it may already be gone, and this loop runs over a copy.
    if (!contains(mQueued, oneShot) || !isDue(oneShot)) continue;
    const ObjectLink oneShotAlive(oneShot);
    oneShot->Evaluate();
    if (oneShotAlive.isBound()) oneShot->setGraphChanged(false);
  }
  if (mTarget != target) return;
  if (!mDependantsValid) collectDependants();
  // A copy, because an evaluation may clear mDependants. Its node pointers stay valid, as freeNode
  // keeps removed nodes until the evaluation ends and sets their object to null, which the loop
  // tests before and after each call.
  const std::vector<UpdateGraphNode*> dependants = mDependants;
  for (UpdateGraphNode* node : dependants) {
    SceneNode* object = node->mObject;
    if (object == nullptr || !object->isActive() || !isDue(object)) continue;
    object->Evaluate();
    if (node->mObject != nullptr) object->setGraphChanged(false);
  }
  // If the target did not evaluate successfully, its dependants have still been brought up to
  // date, but no constraint is switched off and nothing follows the drag.
  if (result != kOk || mTarget != target) return;
  deactivateStickyConstraints(*target);
  if (mTarget != target) return;
  // Checked after the constraints have been handled, since a deactivation there may mark the
  // coupling stale.
  if (!mCouplingValid) rebuildCoupled();
  ObjectBase* firstObject = nullptr;
  PropertyId firstId = kWholeObject;
  if (target->GetOutputCount() > 0) target->GetOutput(0, &firstObject, &firstId);
  const std::vector<SceneNode*> coupled = coupledObjects();
  for (SceneNode* object : coupled) {
    UpdateGraphNode* node = object != nullptr ? object->updateGraphNode() : nullptr;
    if (node == nullptr || !node->mCoupled) continue;
    object->FollowDrag(mCouplingFlags, firstId);
  }
}

// --- evaluation --------------------------------------------------------------------------

void UpdateGraph::Evaluate() { evaluate(false); }

// Goes through the same steps as Evaluate, including the target and the release of one-shot
// objects; only the walk over the order is limited to nodes linked with their own time step.
void UpdateGraph::EvaluateSubStep() { evaluate(true); }

void UpdateGraph::evaluate(bool subStep) {
  // An evaluation started from inside one (an immediate update asked for by
  // a node) has nothing to add.
  if (mEvaluating > 0) return;
  beginEvaluation();
  // 1.
  const bool interactive = isInteractive();
  // 2.
  if (!mLinksValid) {
    // Links the nodes that were already active when they joined. This has to come before sorting,
    // which counts strong predecessors.
    for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
      if (node->mObject != nullptr && node->mObject->isActive() && !node->mLinked) linkNode(node);
    }
    mLinksValid = true;
  }
  // 3.
  if (mTarget != nullptr && mTarget->updateGraphNode() == nullptr && !mInteractionInProgress) {
    // Only for a target outside the graph, and before the ordered walk, so that the ordered nodes
    // see its new values in the same evaluation. A target with a node of its own takes its turn in
    // the order.
    evaluateInteractionTarget();
  }
  // 4.
  if (!mOrderValid) SortNodes();
  // 5.
  if (!mSuspensionsApplied && mTarget != nullptr && isExclusive(mTarget) && !mInteractionInProgress) {
    applySuspensions();
  }
  // 6. Over a snapshot: nodes may leave (and objects be deleted) meanwhile.
  mSnapshot.assign(mOrder.begin(), mOrder.end());
  for (UpdateGraphNode* node : mSnapshot) {
    if (node == nullptr) continue;  // left the order before this step
    SceneNode* object = node->mObject;
    if (object == nullptr || node->mSuspended || !object->isActive()) continue;
    if (!interactive && skipsWhenNotInteractive(object)) continue;
    if (subStep && !node->mSubStep) continue;
    if (!isDue(object)) continue;
    // Asked before: the evaluation may delete the object.
    const bool clock = object->IsKindOf(kClassRootClockNode);
    // Counts successful evaluations as changes, except those of the root clock.
    if (object->Evaluate() == kOk && !clock) ++mChanges;
    // The node can still be read here even if its object was removed, since freeing is put off
    // while mEvaluating is above zero. The object may be used only if the node still names it.
    if (node->mObject != nullptr) object->setGraphChanged(false);
  }
  mSnapshot.clear();
  // 7.
  if (!mInteractionInProgress) ReleasePendingObjects();
  // Comes after the release of one-shot objects, so nodes removed by those deletions also wait in
  // mRemoved and are freed together here.
  endEvaluation();
}

void UpdateGraph::ReleasePendingObjects() {
  std::vector<SceneNode*> doomed;
  if (mTarget != nullptr && mTarget->IsOneShot()) doomed.push_back(mTarget);
  for (SceneNode* queued : mQueued) {
    if (queued != mTarget) doomed.push_back(queued);
  }
  // Emptied before the deletions, so that neither RemoveObject nor a nested call finds an object
  // that is about to go. A target that was also queued has been listed just once above.
  mQueued.clear();
  if (doomed.empty()) return;
  // Links, since one deletion may take another object with it.
  std::vector<ObjectLink> links(doomed.begin(), doomed.end());
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    if (!links[i].isBound()) continue;
    SceneNode* object = doomed[i];
    if (mUniverse != nullptr) mUniverse->RemoveNode(object);
    // Also needed after the universe has removed the node: it clears mTarget when this is the
    // target, and without a universe it is the only removal.
    RemoveObject(object);
    if (!links[i].isBound()) continue;
    object->Detach();
    if (mUniverse != nullptr) {
      mUniverse->DeleteObject(object);
    } else {
      delete object;
    }
  }
}

// --- stored form -------------------------------------------------------------------------

ResultCode UpdateGraph::Write(BinaryStreamWriter& writer) {
  // The length is written as zero and patched at the end, when the size of the record is known;
  // Read uses it to step over a graph it does not take.
  const std::int64_t lengthAt = writer.position();
  writer.WriteInt32(0);
  // The graph itself is stored only when frozen and in format 2. Otherwise, or when a node has too
  // many successors, the record holds just a zero byte after its length.
  bool present = mFrozen && writer.format() == 2;
  if (present) {
    if (!mLinksValid) {
      for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
        if (node->mObject->isActive() && !node->mLinked) linkNode(node);
      }
      mLinksValid = true;
    }
    if (!mOrderValid) SortNodes();
    // The stored counts are 16 bits wide.
    for (UpdateGraphNode* node = mFirst; node != nullptr && present; node = node->mListNext) {
      if (node->mAllSuccessors.size() > static_cast<std::size_t>(kMaxStoredEdges)) present = false;
    }
  }
  writer.WriteByte(present ? 1 : 0);
  if (present) {
    int index = 0;
    // Numbers the nodes by their place in the list. The order and the edges are stored as these
    // numbers, so they must be set before either is written.
    for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
      node->mStoredIndex = index++;
    }
    // Read makes the same choice from the node count. The short form keeps the 16 bits and ignores
    // the sign: index 40000 is written as -25536 and read back unsigned as 40000.
    const bool shortIndexes = mNodeCount < 65535;
    const auto writeIndex = [&](const UpdateGraphNode* node) {
      if (shortIndexes) {
        writer.WriteInt16(static_cast<std::int16_t>(node->mStoredIndex));
      } else {
        writer.WriteInt32(node->mStoredIndex);
      }
    };
    writer.WriteInt32(mNodeCount);
    for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
      SceneNode* object = node->mObject;
      if (mUniverse != nullptr) {
        mUniverse->WriteObjectRef(writer, object);
      } else {
        writer.WriteInt32(object->streamObjectId());
      }
      writer.WritePackedBools5(node->mLinked, node->mCoupled, node->mSubStep, object->isActive(),
                               object->forcedEvaluation());
      writer.WriteInt32(node->mSatisfied);
    }
    writer.WriteInt32(mOrderCount);
    for (UpdateGraphNode* node = mOrderFirst; node != nullptr; node = node->mOrderNext) {
      writeIndex(node);
    }
    writer.WriteInt32(mNodeCount);
    // Marks the strong successors of the node being written, so that the weak ones are found
    // without a search. With all successors 2, 5, 7 and 5 strong, the weak list is 2, 7 and the
    // counts are 2 and 1. The marks are taken back after each node, so the table is blank for the
    // next.
    std::vector<char> strong(static_cast<std::size_t>(mNodeCount), 0);
    std::vector<const UpdateGraphNode*> weak;
    for (UpdateGraphNode* node = mFirst; node != nullptr; node = node->mListNext) {
      for (const UpdateGraphNode* successor : node->mStrongSuccessors) {
        strong[static_cast<std::size_t>(successor->mStoredIndex)] = 1;
      }
      weak.clear();
      for (const UpdateGraphNode* successor : node->mAllSuccessors) {
        if (strong[static_cast<std::size_t>(successor->mStoredIndex)] == 0) weak.push_back(successor);
      }
      writer.WriteInt16(static_cast<std::int16_t>(weak.size()));
      writer.WriteInt16(static_cast<std::int16_t>(node->mStrongSuccessors.size()));
      for (const UpdateGraphNode* successor : weak) writeIndex(successor);
      for (const UpdateGraphNode* successor : node->mStrongSuccessors) {
        writeIndex(successor);
        strong[static_cast<std::size_t>(successor->mStoredIndex)] = 0;
      }
    }
    writer.WriteInt32(mCouplingFlags);
  }
  const ResultCode patched = writer.PatchLength(lengthAt);
  return Failed(patched) ? patched : writer.status();
}

// Reads the whole stored graph without changing the graph; kFailed for any
// fault, leaving the reader inside the record.
ResultCode UpdateGraph::readStored(BinaryStreamReader& reader, std::int64_t end,
                                   std::vector<StoredNode>* outNodes, std::vector<int>* outOrder,
                                   int* outCouplingFlags) {
  // Bytes left in this record, not in the stream; the counts and lists are held against it so that
  // they cannot reach into what follows.
  const auto left = [&]() { return end - reader.position(); };
  const auto readInt = [&](std::int32_t* out) {
    return left() >= 4 && reader.ReadInt32(out) == kOk;
  };
  std::int32_t count = 0;
  // Each node takes at least 9 bytes: its reference, flags and count.
  if (!readInt(&count) || count < 0 || static_cast<std::int64_t>(count) * 9 > left()) return kFailed;
  const bool shortIndexes = count < 65535;
  const int indexBytes = shortIndexes ? 2 : 4;
  const auto readIndex = [&](int* out) {
    if (shortIndexes) {
      std::uint16_t value = 0;
      if (left() < 2 || reader.ReadInt16(&value) != kOk) return false;
      *out = value;
    } else {
      std::int32_t value = 0;
      if (!readInt(&value)) return false;
      *out = value;
    }
    // An index must lie within the table and name an entry whose object was resolved. It can
    // therefore be used only after the node entries have been read.
    return *out >= 0 && *out < count && (*outNodes)[static_cast<std::size_t>(*out)].object != nullptr;
  };

  std::vector<StoredNode>& nodes = *outNodes;
  // The check on the count keeps this allocation in proportion to the record: 1000 nodes need at
  // least 9000 bytes left.
  nodes.resize(static_cast<std::size_t>(count));
  std::unordered_set<const SceneNode*> seen;
  for (StoredNode& stored : nodes) {
    if (left() < 9) return kFailed;
    ObjectBase* object = nullptr;
    if (mUniverse != nullptr) {
      const ResultCode ignored = mUniverse->ReadObjectRef(reader, kClassSceneNode, &object);
      (void)ignored;  // an unresolved reference leaves the entry empty
    } else {
      std::int32_t ref = 0;
      // Without a universe the reference cannot be resolved, so it is read only to keep the
      // position, and the entry stays empty.
      reader.ReadInt32(&ref);
    }
    if (reader.failed()) return kFailed;
    if (object != nullptr) {
      auto* node = static_cast<SceneNode*>(object);
      // No object with two nodes.
      if (node->updateGraphNode() != nullptr || !seen.insert(node).second) return kFailed;
      stored.object = node;
    }
    if (reader.ReadPackedBools5(&stored.linked, &stored.coupled, &stored.subStep, &stored.active,
                                &stored.everyStep) != kOk ||
        reader.ReadInt32(&stored.satisfied) != kOk) {
      return kFailed;
    }
  }

  std::int32_t orderCount = 0;
  if (!readInt(&orderCount) || orderCount < 0 || orderCount > count ||
      static_cast<std::int64_t>(orderCount) * indexBytes > left()) {
    return kFailed;
  }
  std::vector<char> ordered(static_cast<std::size_t>(count), 0);
  outOrder->reserve(static_cast<std::size_t>(orderCount));
  for (std::int32_t k = 0; k < orderCount; ++k) {
    int index = 0;
    // No node twice in the order.
    if (!readIndex(&index) || ordered[static_cast<std::size_t>(index)] != 0) return kFailed;
    ordered[static_cast<std::size_t>(index)] = 1;
    outOrder->push_back(index);
  }

  // The edges are given for every node that was made.
  std::int32_t edgeNodes = 0;
  const auto made = static_cast<std::int32_t>(
      std::count_if(nodes.begin(), nodes.end(), [](const StoredNode& n) { return n.object != nullptr; }));
  // The edge records carry no index of their own and are matched to the resolved entries by
  // position, so the two counts must agree exactly.
  if (!readInt(&edgeNodes) || edgeNodes != made) return kFailed;
  for (StoredNode& stored : nodes) {
    if (stored.object == nullptr) continue;
    std::uint16_t weakCount = 0;
    std::uint16_t strongCount = 0;
    if (left() < 4 || reader.ReadInt16(&weakCount) != kOk || reader.ReadInt16(&strongCount) != kOk) {
      return kFailed;
    }
    // Checked before the lists are sized: 3 weak and 2 strong edges with short indexes need 10
    // bytes.
    if ((static_cast<std::int64_t>(weakCount) + strongCount) * indexBytes > left()) return kFailed;
    stored.weak.resize(weakCount);
    stored.strong.resize(strongCount);
    for (int& index : stored.weak) {
      if (!readIndex(&index)) return kFailed;
    }
    for (int& index : stored.strong) {
      if (!readIndex(&index)) return kFailed;
    }
  }
  std::int32_t couplingFlags = 0;
  if (!readInt(&couplingFlags)) return kFailed;
  *outCouplingFlags = couplingFlags;
  return kOk;
}

// Fails only when the length, the presence byte or the jump to the end cannot be read. A stored
// graph that is unsound or not wanted is stepped over with success, and this graph stays as it
// was.
ResultCode UpdateGraph::Read(BinaryStreamReader& reader) {
  std::int32_t length = 0;
  if (reader.ReadInt32(&length) != kOk) return kReadFailed;
  if (length < 0 || length > reader.Remaining()) return kReadFailed;
  const std::int64_t end = reader.position() + length;
  const auto skip = [&]() { return reader.SeekRead(end) == kOk ? kOk : kReadFailed; };
  if (length == 0) return kOk;
  std::uint8_t present = 0;
  if (reader.ReadByte(&present) != kOk) return kReadFailed;
  // A stored graph is taken only into a frozen graph that has no nodes yet, because its indexes,
  // order and counts describe a complete graph and cannot be merged.
  if (present != 1 || !mFrozen || reader.format() != 2 || mNodeCount != 0) return skip();

  std::vector<StoredNode> stored;
  std::vector<int> order;
  int couplingFlags = 0;
  // Everything is read into temporaries first, so a fault halfway leaves no partly built graph.
  // Bytes left over in the record count as a fault too.
  if (readStored(reader, end, &stored, &order, &couplingFlags) != kOk || reader.position() != end) {
    return skip();
  }

  // Every part was sound: build the graph from it. A reference that did not
  // resolve leaves its index empty; nothing that was read refers to it.
  std::vector<UpdateGraphNode*> table(stored.size(), nullptr);
  // With no cursor the nodes are appended, which keeps the stored list order.
  mCursor = nullptr;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const StoredNode& entry = stored[i];
    SceneNode* object = entry.object;
    if (object == nullptr) continue;
    auto* node = new UpdateGraphNode(object);
    object->setUpdateGraphNode(node);
    insertNode(node);
    table[i] = node;
    node->mLinked = entry.linked;
    node->mSubStep = entry.subStep;
    node->mSatisfied = entry.satisfied;
    // Does the part of Activate that concerns the object itself. Activate cannot be used, since it
    // does nothing while the graph is frozen, and the edges come from the record.
    if (entry.active && !object->isActive()) {
      object->setActive(true);
      object->OnActivated();
      object->setGraphChanged(true);
      if (object->NeedsTimeStep()) changeRunningAnimations(1);
    }
    if (entry.everyStep) object->setForcedEvaluation(true);
    if (object->isActive()) ++mActiveNodes;
    // Counts just the linked nodes, to match unlinkNode, which lowers the count again for a node
    // with this mark.
    if (node->mSubStep && node->mLinked) ++mTimeStepNodes;
  }
  // The stored order is taken over as it stands, without sorting. The table entries used here are
  // not null, because readIndex refused indexes of unresolved entries.
  for (int index : order) appendToOrder(table[static_cast<std::size_t>(index)]);
  mOrderValid = true;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Index j in entry i means an edge from i to j, and addEdge fills in the predecessor side.
    // This needs a loop of its own, as an edge may lead to a node that comes later in the table.
    for (int index : stored[i].weak) addEdge(table[i], table[static_cast<std::size_t>(index)], false);
    for (int index : stored[i].strong) addEdge(table[i], table[static_cast<std::size_t>(index)], true);
  }
  mLinksValid = true;
  mCouplingFlags = couplingFlags;

  // The interaction state is not carried over: target, queue and coupling start empty and are
  // worked out again when a new target arrives.
  mDependants.clear();
  clearCoupled();
  mTarget = nullptr;
  mQueued.clear();
  mLinkedNodes = 0;
  mCouplingValid = false;
  mDependantsValid = false;
  mSuspensionsApplied = false;
  return kOk;
}

}  // namespace kestrane
