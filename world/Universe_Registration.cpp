// The universe's registration and deletion of world objects: the routing of
// the Add*At operations by kind, the removal of nodes, deleting objects with
// the dependants that need them, the queued deletions and additions of the
// frame step, and unloading a source.
#include "world/Universe.h"

#include "world/SelectionSet.h"
#include "world/UpdateGraph.h"
#include "animation/SelectionTrigger.h"
#include "animation/CompositeAction.h"
#include "animation/ExpressionBinding.h"
#include "animation/PropertyAnimator.h"
#include "animation/ExpressionConditionTrigger.h"
#include "animation/ExpressionRouteAction.h"
#include "animation/Animator.h"
#include "scene/GroupContents.h"
#include "media/Texture.h"
#include "scene/Material.h"
#include "scene/SelectableGroup.h"
#include "scene/MeshNode.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TriggerActionGroup.h"
#include "scene/VertexGeometry.h"
#include "core/LinkedObject.h"
#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

namespace kestrane {

namespace {

// The navigation animators, which the render manager follows.
constexpr ClassCode kClassPanAnimator = 98;
constexpr ClassCode kClassZoomAnimator = 99;
constexpr ClassCode kClassOrbitAnimator = 101;

// AddNodeAt and unregisterNode both ask this same test, so an animator that was handed to the
// render manager is also taken back from it. A kind added to one side alone would leave the two
// out of step.
bool isNavigationAnimator(const ObjectBase* node) {
  return node->IsKindOf(kClassPanAnimator) || node->IsKindOf(kClassZoomAnimator) ||
         node->IsKindOf(kClassOrbitAnimator);
}

// Filed in a section (not free-standing, not unregistered).
bool isRegistered(const ObjectBase* object) { return object->tableIndex() < kFreeStandingIndex; }

// Null and objects of another family both give null, so a caller needs a single test before it
// uses the node.
SpatialNode* asSpatial(ObjectBase* object) {
  return object != nullptr && object->IsSpatialNode() ? static_cast<SpatialNode*>(object) : nullptr;
}

// Links to the members of a list, taken before a walk that may delete them.
class LinkSnapshot {
 public:
  // The members in list order, or from the end with `reversed`.
  LinkSnapshot(const PointerArray& list, bool reversed) : mCount(list.count()) {
    // An empty list leaves mLinks null. at() must then not be called, which holds for walks
    // bounded by count().
    if (mCount == 0) return;
    mLinks.reset(new ObjectLink[static_cast<std::size_t>(mCount)]);
    for (int i = 0; i < mCount; ++i) {
      // With three members and `reversed`, i = 0, 1, 2 reads the list at 2, 1, 0.
      mLinks[i].SetTarget(list.getAs<ObjectBase>(reversed ? mCount - 1 - i : i));
    }
  }
  // The size of the list when the snapshot was taken. It does not shrink as members are deleted;
  // their places answer null instead.
  [[nodiscard]] int count() const { return mCount; }
  // The member, or null when it went away meanwhile.
  [[nodiscard]] ObjectBase* at(int i) const { return mLinks[i].target(); }

 private:
  int mCount;
  std::unique_ptr<ObjectLink[]> mLinks;
};

}  // namespace

// --- registration ------------------------------------------------------------------------

bool Universe::AddVisualAt(ObjectBase* item, int source) {
  // The registry decides first. An item it refuses is made known to no other manager, so nothing
  // has to be undone on failure.
  if (!mRegistry || !mRegistry->AddVisualItem(item, source)) return false;
  if (SpatialNode* node = asSpatial(item)) {
    // The last selectable group added becomes the current one. unregisterVisual clears the field
    // only when that same item leaves.
    if (node->IsSelectableGroup()) mSelectionGroup = item;
    if (mRenderManager) {
      // An item goes to one render list at most. unregisterVisual tests the kinds in the same
      // order, and the two chains have to be changed together.
      if (node->IsCamera()) {
        mRenderManager->AddCamera(item);
      } else if (node->IsLight()) {
        mRenderManager->AddLight(item);
      } else if (node->IsMeshNode()) {
        mRenderManager->addDrawable(item);
      }
    }
  }
  if (mTriggerManager) mTriggerManager->registerObject(item);
  return true;
}

bool Universe::AddVisual(ObjectBase* item) { return AddVisualAt(item, currentSource()); }

bool Universe::AddAttributeAt(ObjectBase* attribute, int source) {
  if (!mRegistry || !mRegistry->AddAttribute(attribute, source)) return false;
  // Of the attributes only materials are also listed with the render manager; DeleteAttribute and
  // UnloadSource take them off it again.
  if (attribute->TypeCode() == kClassMaterial && mRenderManager) {
    mRenderManager->AddMaterial(attribute);
  }
  return true;
}

bool Universe::AddAttribute(ObjectBase* attribute) {
  return AddAttributeAt(attribute, currentSource());
}

bool Universe::AddNodeAt(ObjectBase* node, int source, bool activate) {
  // Beyond this test the object is cast to SceneNode without another check. True from this method
  // means that the node is filed, even when the geometry rule and the channel locks are left for
  // later.
  if (node == nullptr || !node->IsSceneNode()) return false;
  if (!mRegistry || !mRegistry->AddNode(node, source)) return false;
  auto* sceneNode = static_cast<SceneNode*>(node);
  if (mEngineClock) {
    // With an engine clock the activation is left to it; without one the active flag is set
    // directly, so a node can be active either way.
    mEngineClock->AddObject(sceneNode, activate);
  } else if (activate) {
    sceneNode->setActive(true);
  }
  if (node->IsKindOf(kClassAnimator)) mAnimationLists->addAnimator(node);
  if (mTriggerManager) mTriggerManager->registerObject(node);
  // While a stream is merged or replaced the rest waits for the end of the
  // load.
  if (mEngineClock && mEngineClock->isGraphFrozen()) return true;
  // This comes after the activation above because applyGeometryRule counts active writers only;
  // run earlier, it would not count the new node.
  if (activate) applyGeometryRule(sceneNode, true);
  if (isNavigationAnimator(node) && mRenderManager) mRenderManager->addNavigationAnimator(node);
  refreshChannelLocks(node, kLocksAdded);
  return true;
}

bool Universe::AddNode(ObjectBase* node, bool activate) {
  return AddNodeAt(node, currentSource(), activate);
}

bool Universe::AddResourceAt(ObjectBase* resource, int source) {
  if (!mRegistry || !mRegistry->AddResource(resource, source)) return false;
  // Geometries and tracks are recognised by kind, the textures and media below by exact type code.
  // A resource may match here and in the switch as well, so these are separate tests and not one
  // chain. unregisterResourceSideLists has to mirror each of them.
  if (resource->IsKindOf(kClassVertexGeometry)) mGeometryRegistry->add(resource);
  if (resource->IsKindOf(kClassTrackBase)) mAnimationLists->addTrack(resource);
  switch (resource->TypeCode()) {
    case kClassImageTexture:
      if (mRenderManager) mRenderManager->AddImageTexture(resource);
      break;
    case kClassTextTexture:
      if (mRenderManager) mRenderManager->AddTextTexture(resource);
      break;
    case kClassMovieTexture:
      mMediaLists->addMovieTexture(resource);
      break;
    case kClassEmbeddedData:
      mMediaLists->addDataObject(resource);
      break;
    default:
      break;
  }
  return true;
}

bool Universe::AddActionAt(ObjectBase* action, int source) {
  // Actions are filed in the registry alone: no manager is told of them here, and DeleteAction has
  // none to tell either.
  return mRegistry && mRegistry->AddAction(action, source);
}

bool Universe::AddTriggerAt(ObjectBase* trigger, int source) {
  if (!mRegistry || !mRegistry->AddTrigger(trigger, source)) return false;
  if (mTriggerManager) mTriggerManager->registerObject(trigger);
  return true;
}

bool Universe::AddTriggerActionGroupAt(ObjectBase* group, int source) {
  if (!mRegistry || !mRegistry->AddTriggerActionGroup(group, source)) return false;
  if (mTriggerManager) mTriggerManager->registerObject(group);
  return true;
}

bool Universe::AddTriggerActionGroup(ObjectBase* group) {
  return AddTriggerActionGroupAt(group, currentSource());
}

void Universe::CreateSelectionGroup() {
  const int source = currentSource();
  // One selection group is enough for the universe, so a second call does nothing. Without a root
  // for the current source there is no section to file the parts in.
  if (mSelectionGroup != nullptr || !mRegistry || mRegistry->rootAt(source) == nullptr) return;
  auto* transform = static_cast<Transform*>(CreateAttribute(kClassTransform));
  auto* group = static_cast<SelectableGroup*>(CreateVisual(kClassSelectableGroup));
  // The built-in trigger is made here: streams bring no selection trigger
  // the factories would read.
  auto* trigger = static_cast<SelectionTrigger*>(adopt(new (std::nothrow) SelectionTrigger));
  auto* contents = static_cast<GroupContents*>(CreateNode(kClassGroupContents));
  // All four parts are made before any of them is filed. If one could not be made, the others are
  // still unregistered and can simply be destroyed.
  if (transform == nullptr || group == nullptr || trigger == nullptr || contents == nullptr) {
    // Destroyed in the reverse of the order they were made in. The missing ones are null, which
    // DeleteObject ignores.
    for (ObjectBase* object : {static_cast<ObjectBase*>(contents), static_cast<ObjectBase*>(trigger),
                               static_cast<ObjectBase*>(group), static_cast<ObjectBase*>(transform)}) {
      DeleteObject(object);
    }
    return;
  }
  transform->MarkChanged();
  AddAttributeAt(transform, source);
  // The group gets its transform before it is filed, so that the managers AddVisualAt informs meet
  // a complete node. AddVisualAt also sets mSelectionGroup, which stops the next call at the top.
  group->SetTransform(transform);
  AddVisualAt(group, source);
  trigger->InitBuiltIn(group);
  // The registry is called directly, not through AddTriggerAt, because the trigger manager should
  // hear of the trigger only after the step below has tried to give it an owner group.
  mRegistry->AddTrigger(trigger, source);
  // A trigger that filing left without an owner joins the first trigger-action group, if there is
  // one.
  if (trigger->ownerGroup() == nullptr) {
    if (ObjectBase* first = GetFirstTriggerActionGroup()) {
      static_cast<TriggerActionGroup*>(first)->AddTrigger(trigger);
    }
  }
  if (mTriggerManager) mTriggerManager->registerObject(trigger);
  // The group is set before the node is filed, since AddNodeAt activates it at once.
  contents->SetGroup(group);
  AddNodeAt(contents, source, true);
}

void Universe::unregisterNode(ObjectBase* node) {
  // Takes the node off every list but the registry's; RemoveNode and UnloadSource each do that
  // part themselves. The node must be a SceneNode, as it is cast for the engine clock.
  mAnimationLists->removeAnimator(node);
  if (mTriggerManager) mTriggerManager->unregisterObject(node);
  if (isNavigationAnimator(node) && mRenderManager) mRenderManager->removeNavigationAnimator(node);
  if (mEngineClock) mEngineClock->RemoveObject(static_cast<SceneNode*>(node));
}

void Universe::RemoveNode(ObjectBase* node) {
  if (!mRegistry || node == nullptr || !node->IsSceneNode()) return;
  // The engine clock deactivates what it lets go of.
  const bool wasActiveBefore = static_cast<SceneNode*>(node)->isActive();
  unregisterNode(node);
  mRegistry->RemoveNode(node);
  // The node drives nothing any more, though it is still registered with
  // what it wrote until it is detached: counted as inactive meanwhile.
  auto* sceneNode = static_cast<SceneNode*>(node);
  // Read a second time on purpose. wasActiveBefore is the state before the clock let go and
  // decides on the geometry rule; wasActive is the state the clock left behind and is what gets
  // restored at the end.
  const bool wasActive = sceneNode->isActive();
  sceneNode->setActive(false);
  // An inactive node was not counted among the geometry's modifiers or animators, so its removal
  // changes nothing there.
  if (wasActiveBefore) applyGeometryRule(sceneNode, false);
  // refreshLocksOf passes over inactive writers. The channels this node drove therefore become
  // locked again unless another active writer moves them.
  refreshChannelLocks(node, kLocksRemoved);
  sceneNode->setActive(wasActive);
}

void Universe::applyGeometryRule(SceneNode* node, bool activated) {
  // Settles how modifiers and vertex-data animators share one geometry. Take the writers A
  // (animator), M (modifier) and R (refresh modifier), in that order and active. Activation finds
  // two modifiers with one animator ahead: M and R are told of an animated base and R is
  // deactivated. When A later goes, one modifier and no animator are counted: M returns to its own
  // base and is recomputed, and R is activated again.
  const bool animator = node->IsKindOf(kClassVertexDataAnimator);
  ObjectBase* geometry = animator ? static_cast<PropertyAnimator*>(node)->GetTargetObject()
                                  : node->ModifiedGeometry();
  // Only a linked object has a list of dependants to walk. A node that touches no geometry ends
  // here, so callers need not test for it.
  if (geometry == nullptr || !geometry->IsKindOf(kClassLinkedObject)) return;
  auto* shape = static_cast<LinkedObject*>(geometry);
  // Links: activating or deactivating a refresh modifier may change the
  // geometry's dependants.
  const int count = shape->outputDependantCount();
  std::vector<ObjectLink> writers;
  writers.reserve(static_cast<std::size_t>(count));
  int modifiers = 0;
  int animatorsFirst = 0;
  for (int i = 0; i < count; ++i) {
    SceneNode* writer = shape->outputDependantAt(i);
    if (writer == nullptr) continue;
    // Inactive writers are kept too: a refresh modifier that was deactivated earlier has to be
    // found again when the animator goes.
    writers.emplace_back(writer);
    if (!writer->isActive()) continue;
    if (writer->ModifiedGeometry() == geometry) {
      // An animator counts only while no active modifier has been met. In the order modifier,
      // animator the count stays 0 and the geometry is treated as not animated.
      ++modifiers;
    } else if (modifiers == 0 && writer->IsKindOf(kClassVertexDataAnimator)) {
      ++animatorsFirst;
    }
  }
  // Without an active modifier on the geometry there is nobody to tell about an animated base.
  if (activated && modifiers == 0) return;
  const bool animated = animatorsFirst > 0;
  for (const ObjectLink& link : writers) {
    auto* writer = static_cast<SceneNode*>(link.target());
    // The link may have lost its writer through an activation or deactivation earlier in this
    // loop. Animators are passed over as well, because only modifiers are adjusted.
    if (writer == nullptr || writer->ModifiedGeometry() != geometry) continue;
    const bool refresh = writer->TypeCode() == kClassMeshRefreshModifier;
    if (activated) {
      if (writer->isActive() && animated) writer->SetAnimatedBase(true);
      if (refresh && animated && writer->isActive()) DeactivateNode(writer);
    } else {
      if (writer->isActive() && !animated) {
        writer->SetAnimatedBase(false);
        // The modifier has just lost its animated base, so what it computed from that base has to
        // be worked out anew.
        writer->MarkForRecompute();
      }
      // The refresh modifier is inactive and so not in the count itself: `modifiers > 0` means
      // that some other modifier was active when the writers were counted.
      if (refresh && !writer->isActive() && modifiers > 0 && !animated) ActivateNode(writer);
    }
  }
}

void Universe::RefreshNode(ObjectBase* node) {
  if (node == nullptr || !node->IsSceneNode()) return;
  // Rebinding runs first, so that the clock, the trigger manager and the locks all see the final
  // outputs. It notifies the clock and removes undriven transform nodes on the way, hence the
  // check that this node is still there.
  const ObjectLink alive(node);
  rebindTransformOutputs(node);
  if (!alive.isBound()) return;
  if (mEngineClock) mEngineClock->NotifyObjectChanged(static_cast<SceneNode*>(node));
  if (mTriggerManager) mTriggerManager->NodeChanged(node);
  refreshChannelLocks(node, kLocksRefreshed);
}

void Universe::unregisterVisual(ObjectBase* item) {
  // Undoes AddVisualAt, the registry entry included, so callers must not remove the item from the
  // registry again. mRegistry has to be set.
  if (SpatialNode* node = asSpatial(item); node != nullptr && mRenderManager) {
    if (node->IsCamera()) {
      mRenderManager->RemoveCamera(item);
    } else if (node->IsLight()) {
      mRenderManager->RemoveLight(item);
    } else if (node->IsMeshNode()) {
      mRenderManager->removeDrawable(item);
    }
  }
  if (mTriggerManager) mTriggerManager->unregisterObject(item);
  // The pointer is plain and not a link, so it has to be cleared before the item is destroyed;
  // ProcessDeferredDeletions reads it after its deletions.
  if (mSelectionGroup == item) mSelectionGroup = nullptr;
  mRegistry->RemoveVisualItem(item);
}

void Universe::unregisterResourceSideLists(ObjectBase* resource) {
  // The counterpart of the tests in AddResourceAt, kind for kind. A list missed here would go on
  // holding the address of a destroyed resource. The registry entry is left to the caller, which
  // removes it next.
  if (resource->IsKindOf(kClassVertexGeometry)) mGeometryRegistry->remove(resource);
  if (resource->IsKindOf(kClassTrackBase)) mAnimationLists->removeTrack(resource);
  switch (resource->TypeCode()) {
    case kClassImageTexture:
      if (mRenderManager) mRenderManager->RemoveImageTexture(resource);
      break;
    case kClassTextTexture:
      if (mRenderManager) mRenderManager->RemoveTextTexture(resource);
      break;
    case kClassMovieTexture:
      mMediaLists->removeMovieTexture(resource);
      break;
    case kClassEmbeddedData:
      mMediaLists->removeDataObject(resource);
      break;
    default:
      break;
  }
}

// --- deletion ----------------------------------------------------------------------------

void Universe::DeleteObject(ObjectBase* object) {
  // The last step of a deletion: it frees the object and neither unregisters nor detaches it. The
  // Delete* methods for each family do that first.
  if (object == nullptr) return;
  if (mObjectDeleter) {
    mObjectDeleter->DestroyObject(object);
  } else {
    delete object;
  }
}

bool Universe::beginDeletion(ObjectBase* object) {
  if (object == nullptr) return false;
  // Dependants may lead back to an object that is already being deleted. Refusing it here ends
  // such a circle: if A's deletion reaches B and B's reaches A, the second call for A returns at
  // once. A true result must be matched by one endDeletion; after false the caller must stop.
  if (std::find(mDeleting.begin(), mDeleting.end(), object) != mDeleting.end()) return false;
  if (mDeletionDepth >= kMaxDeletionDepth) {
    // Too deep to recurse further: the object is parked behind a link, once, and deleted when the
    // outermost deletion ends. The link tells by then whether something else has already deleted
    // it.
    const bool queued = std::any_of(mDeferredDeletions.begin(), mDeferredDeletions.end(),
                                    [object](const auto& link) { return link->target() == object; });
    if (!queued) mDeferredDeletions.push_back(std::make_unique<ObjectLink>(object));
    return false;
  }
  ++mDeletionDepth;
  mDeleting.push_back(object);
  return true;
}

void Universe::endDeletion(ObjectBase* object) {
  // The object is gone: its address is only compared.
  const auto it = std::find(mDeleting.begin(), mDeleting.end(), object);
  if (it != mDeleting.end()) mDeleting.erase(it);
  --mDeletionDepth;
  // Only the outermost deletion drains the queue. Deletions made by the drain also come back here
  // at depth 0; the flag sends them away, and the running loop picks up whatever they parked.
  if (mDeletionDepth > 0 || mDrainingDeletions) return;
  mDrainingDeletions = true;
  while (!mDeferredDeletions.empty()) {
    // Taken off the queue before the deletion runs, because that deletion may park more objects
    // and so change the vector. The newest entry goes first.
    std::unique_ptr<ObjectLink> link = std::move(mDeferredDeletions.back());
    mDeferredDeletions.pop_back();
    ObjectBase* target = link->target();
    // The link is dropped while its target still exists; from here on only the plain pointer is
    // used.
    link.reset();
    if (target != nullptr) deleteByFamily(target);
  }
  mDrainingDeletions = false;
}

void Universe::releaseActions(ObjectBase* object, PropertyId id) {
  // The object must be a LinkedObject, which ReleasePropertyDependants has checked. An action that
  // writes the property is deleted with it; one that merely reads it is told of the release and
  // stays.
  auto* linked = static_cast<LinkedObject*>(object);
  const int readers = linked->readingActionCount();
  const int writers = linked->writingActionCount();
  if (readers + writers == 0) return;
  // Both lists, over links: actions deleted on the way are skipped, and an
  // action in both lists is handled once.
  std::vector<ObjectLink> links;
  links.reserve(static_cast<std::size_t>(readers + writers));
  for (int i = 0; i < readers; ++i) links.emplace_back(linked->readingActionAt(i));
  for (int i = 0; i < writers; ++i) links.emplace_back(linked->writingActionAt(i));
  const ObjectLink alive(object);
  const ObjectLink released(object, id, 0);
  std::unordered_set<const ObjectBase*> seen;
  for (ObjectLink& link : links) {
    // Deleting an action can set off further deletions that reach the object itself, so it is
    // checked before each step.
    if (!alive.isBound()) return;
    ObjectBase* member = link.target();
    if (member == nullptr || !member->IsAction() || !seen.insert(member).second) continue;
    auto* action = static_cast<ActionBase*>(member);
    // The action is asked directly, since being in one list or the other does not settle whether
    // it writes this property.
    if (action->WritesProperty(object, id)) {
      DeleteAction(action);
    } else {
      action->OnWatchedPropertyReleased(released, true);
    }
  }
}

void Universe::releaseBehaviours(ObjectBase* object, PropertyId id, bool writers) {
  // `writers` selects the nodes that put values into the object, otherwise those that take values
  // from it. A node that cannot do without the property is deleted; the others lose only that
  // connection.
  auto* linked = static_cast<LinkedObject*>(object);
  const int count = writers ? linked->outputDependantCount() : linked->inputDependantCount();
  if (count == 0) return;
  std::unique_ptr<ObjectLink[]> links(new ObjectLink[static_cast<std::size_t>(count)]);
  std::vector<SceneNode*> members(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The plain pointers spare a cast, but they may be used only after the link at the same index
    // has been found bound.
    members[i] = writers ? linked->outputDependantAt(i) : linked->inputDependantAt(i);
    links[i].SetTarget(members[i]);
  }
  const ObjectLink alive(object);
  for (int i = 0; i < count && alive.isBound(); ++i) {
    if (!links[i].isBound()) continue;  // deleted on the way
    SceneNode* node = members[i];
    const bool needs = writers ? node->WritesProperty(object, id) : node->ReadsProperty(object, id);
    // A node whose deletion waits (or is under way) lets go of the object
    // now, so that it never reaches it once the object is gone.
    if (needs && deleteNode(node)) continue;
    if (!links[i].isBound()) continue;
    // Reached by a node that does not need the property, and by one whose deletion was refused as
    // already under way or too deep.
    if (writers) {
      node->ReleaseOutput(object, id);
    } else {
      node->ReleaseInput(object, id);
    }
  }
}

void Universe::releaseWatchingTriggers(ObjectBase* object, PropertyId id) {
  auto* linked = static_cast<LinkedObject*>(object);
  const int count = linked->watchingTriggerCount();
  if (count == 0) return;
  std::vector<ObjectLink> links;
  links.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) links.emplace_back(linked->watchingTriggerAt(i));
  const ObjectLink alive(object);
  const ObjectLink released(object, id, 0);
  for (const ObjectLink& link : links) {
    if (!alive.isBound()) return;
    ObjectBase* member = link.target();
    if (member == nullptr || !member->IsTrigger()) continue;  // deleted on the way
    auto* trigger = static_cast<TriggerBase*>(member);
    // As with the actions: a trigger that reads the property cannot go on without it and is
    // deleted, while any other one is only notified.
    if (trigger->ReadsProperty(object, id)) {
      DeleteTrigger(trigger);
    } else {
      trigger->OnWatchedPropertyReleased(released, true);
    }
  }
}

void Universe::ReleasePropertyDependants(ObjectBase* object, PropertyId first, PropertyId last) {
  // Both ends of the range are included. Deletions pass kAnyProperty for both, which makes a
  // single round. Triggers go first, then actions, then the nodes that write, then those that
  // read, with a check in between that the object has survived.
  if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) return;
  const ObjectLink alive(object);
  // The counter has 64 bits, so stepping past `last` cannot wrap round even if that is the highest
  // 32-bit id.
  for (std::int64_t id = first; id <= last && alive.isBound(); ++id) {
    // The triggers and actions that depend on the property answer through
    // their own classes; their links to the object are released when it goes.
    const auto property = static_cast<PropertyId>(id);
    releaseWatchingTriggers(object, property);
    if (!alive.isBound()) return;
    releaseActions(object, property);
    if (alive.isBound()) releaseBehaviours(object, property, true);
    if (alive.isBound()) releaseBehaviours(object, property, false);
  }
}

bool Universe::deleteNode(ObjectBase* node) {
  // False tells the caller that the node was not deleted by this call, so it may still exist;
  // releaseBehaviours relies on this to cut the connection itself. Otherwise the order is fixed:
  // dependants first while the node is whole, then links to what it shares, then unregistering,
  // detaching and freeing.
  if (!beginDeletion(node)) return false;
  ReleasePropertyDependants(node, kAnyProperty, kAnyProperty);
  // An expression binding's expression goes with its last user.
  ObjectLink expression(node->TypeCode() == kClassExpressionBinding
                            ? static_cast<ExpressionBinding*>(node)->expression()
                            : nullptr);
  // So does an animator's track.
  ObjectLink track(node->IsKindOf(kClassAnimator) ? static_cast<Animator*>(node)->GetTrack() : nullptr);
  if (node->IsSceneNode()) {
    // RemoveNode also settles the geometry rule and the locks. A node outside the sections skips
    // that, but the clock may still hold it and has to let go before it is freed.
    if (isRegistered(node)) {
      RemoveNode(node);
    } else if (mEngineClock) {
      mEngineClock->RemoveObject(static_cast<SceneNode*>(node));
    }
  }
  // Free-standing objects do not count as registered, so the branch above has not taken them off
  // the global list.
  if (node->tableIndex() == kFreeStandingIndex) UnregisterGlobalObject(node);
  node->Detach();
  DeleteObject(node);
  if (auto* shared = static_cast<NamedExpression*>(expression.target());
      shared != nullptr && shared->userCount() == 0) {
    expression.Release();
    DeleteResource(shared);
  }
  if (auto* played = static_cast<TrackBase*>(track.target()); played != nullptr && played->userCount() == 0) {
    track.Release();
    DeleteResource(played);
  }
  // Ended only now, so that the deletions of the expression and the track count as nested in this
  // one and parked objects wait for them too.
  endDeletion(node);
  return true;
}

void Universe::DeleteNode(ObjectBase* node) { deleteNode(node); }

void Universe::DeleteVisualItem(ObjectBase* item, bool /*withChildren*/) {
  if (!beginDeletion(item)) return;
  ReleasePropertyDependants(item, kAnyProperty, kAnyProperty);
  SpatialNode* node = asSpatial(item);
  // Links to the transform, geometry and material are taken while the item can still name them.
  // Whether they go is decided after it is destroyed, when it no longer counts as a user.
  ObjectLink transform(node != nullptr && node->transform() != nullptr
                           ? static_cast<ObjectBase*>(node->transform())
                           : nullptr);
  ObjectLink geometry;
  ObjectLink material;
  if (item->IsKindOf(kClassMeshNode)) {
    auto* mesh = static_cast<MeshNode*>(item);
    if (mesh->geometry() != nullptr) geometry.SetTarget(mesh->geometry());
    if (mesh->material() != nullptr) material.SetTarget(mesh->material());
  }
  if (isRegistered(item)) {
    // This clears mSelectionGroup as well; the other branch does it for a group that was never
    // filed.
    unregisterVisual(item);
  } else if (mSelectionGroup == item) {
    mSelectionGroup = nullptr;
  }
  if (item->tableIndex() == kFreeStandingIndex) UnregisterGlobalObject(item);
  item->Detach();
  DeleteObject(item);
  // A transform, geometry or material that another node still uses stays
  // with it; a material only goes in interactive mode.
  if (auto* placement = static_cast<Transform*>(transform.target());
      placement != nullptr && placement->userCount() == 0) {
    transform.Release();
    DeleteAttribute(placement);
  }
  if (auto* shape = static_cast<VertexGeometry*>(geometry.target());
      shape != nullptr && shape->userCount() == 0) {
    geometry.Release();
    // The shape may already be gone if deleting the transform took it along. The link then answers
    // null and this step is skipped.
    DeleteResource(shape);
  }
  if (auto* look = static_cast<Material*>(material.target());
      look != nullptr && look->userCount() == 0 && IsInteractive()) {
    material.Release();
    DeleteAttribute(look);
  }
  endDeletion(item);
}

void Universe::DeleteAttribute(ObjectBase* attribute) {
  if (!beginDeletion(attribute)) return;
  ReleasePropertyDependants(attribute, kAnyProperty, kAnyProperty);
  ObjectLink texture;
  if (attribute->TypeCode() == kClassMaterial) {
    // The texture has to be noted before the material is detached and freed, as afterwards nothing
    // leads to it.
    if (Texture* picture = static_cast<Material*>(attribute)->texture()) texture.SetTarget(picture);
  }
  if (isRegistered(attribute)) {
    if (attribute->TypeCode() == kClassMaterial && mRenderManager) {
      mRenderManager->RemoveMaterial(attribute);
    }
    mRegistry->RemoveAttribute(attribute);
  }
  attribute->Detach();
  DeleteObject(attribute);
  // In interactive mode the material's texture goes with its last user.
  if (auto* picture = static_cast<Texture*>(texture.target());
      picture != nullptr && picture->userCount() == 0 && IsInteractive()) {
    texture.Release();
    DeleteResource(picture);
  }
  endDeletion(attribute);
}

void Universe::DeleteResource(ObjectBase* resource) {
  // Deletes without regard to userCount(). The methods that let a shared expression, track,
  // geometry or texture go with its last user test the count before they call this.
  if (!beginDeletion(resource)) return;
  ReleasePropertyDependants(resource, kAnyProperty, kAnyProperty);
  if (isRegistered(resource)) {
    unregisterResourceSideLists(resource);
    mRegistry->RemoveResource(resource);
  }
  resource->Detach();
  DeleteObject(resource);
  endDeletion(resource);
}

void Universe::DeleteTrigger(ObjectBase* trigger) {
  if (!beginDeletion(trigger)) return;
  ReleasePropertyDependants(trigger, kAnyProperty, kAnyProperty);
  // A condition trigger's expression goes with its last user.
  ObjectLink expression(trigger->TypeCode() == kClassExpressionConditionTrigger
                            ? static_cast<ExpressionConditionTrigger*>(trigger)->expression()
                            : nullptr);
  // An unregistered trigger is known to neither the manager nor the registry through this class,
  // so it goes straight to detaching.
  if (isRegistered(trigger)) {
    if (mTriggerManager) mTriggerManager->unregisterObject(trigger);
    mRegistry->RemoveTrigger(trigger);
  }
  trigger->Detach();
  DeleteObject(trigger);
  if (auto* shared = static_cast<NamedExpression*>(expression.target());
      shared != nullptr && shared->userCount() == 0) {
    expression.Release();
    DeleteResource(shared);
  }
  endDeletion(trigger);
}

void Universe::DeleteAction(ObjectBase* action) {
  if (!beginDeletion(action)) return;
  // The bindings are deleted while the action is still filed and attached, before its own
  // dependants are released.
  if (action->TypeCode() == kClassCompositeAction) static_cast<CompositeAction*>(action)->DeleteBindings();
  ReleasePropertyDependants(action, kAnyProperty, kAnyProperty);
  // What only this action used goes with it: a route's expression, a
  // tween's (or any first target's) animator. Links, as the deletion may
  // take them first.
  ObjectLink expression;
  ObjectLink animator;
  if (action->IsKindOf(kClassAction)) {
    auto* asAction = static_cast<ActionBase*>(action);
    if (action->IsKindOf(kClassExpressionRouteAction)) {
      expression.SetTarget(static_cast<ExpressionRouteAction*>(action)->expression());
    }
    // The first target is preferred if it is an animator; otherwise the first used object takes
    // its place. With a transform as target and an animator as used object, the animator is
    // chosen. If there is no used object the transform stays in `used`, and the kind test below
    // turns it down.
    ObjectBase* used = asAction->GetTargetCount() > 0 ? asAction->GetTarget(0) : nullptr;
    if ((used == nullptr || !used->IsKindOf(kClassAnimator)) && asAction->GetUsedObjectCount() > 0) {
      used = asAction->GetUsedObject(0);
    }
    if (used != nullptr && used->IsKindOf(kClassAnimator)) animator.SetTarget(used);
  }
  if (isRegistered(action)) mRegistry->RemoveAction(action);
  action->Detach();
  DeleteObject(action);
  // Ended before the animator and the expression are looked at, so their deletion is not nested in
  // this one. Parked deletions may run here and take either of them; the links then answer null.
  endDeletion(action);
  if (auto* node = static_cast<LinkedObject*>(animator.target());
      node != nullptr && node->readingActionCount() == 0 && node->writingActionCount() == 0) {
    // Reached only when no action reads or writes the animator any more. One that another action
    // still plays stays.
    animator.Release();
    DeleteNode(node);
  }
  if (auto* resource = static_cast<NamedExpression*>(expression.target());
      resource != nullptr && resource->userCount() == 0) {
    expression.Release();
    DeleteResource(resource);
  }
}

void Universe::deleteIncompleteActions() {
  RegistrySection* section = mRegistry ? mRegistry->GetCurrentRoot() : nullptr;
  PointerArray* list = section != nullptr ? section->sectionList(kCategoryActions) : nullptr;
  if (list == nullptr || list->empty()) return;
  // Deleting an action changes the registry's list and may take other actions along, so the walk
  // goes over links and not over the list itself.
  const LinkSnapshot actions(*list, false);
  for (int i = 0; i < actions.count(); ++i) {
    ObjectBase* object = actions.at(i);
    if (object != nullptr && object->IsAction() && !static_cast<ActionBase*>(object)->IsComplete()) {
      DeleteAction(object);
    }
  }
}

void Universe::DeleteTriggerActionGroup(ObjectBase* group) {
  if (!beginDeletion(group)) return;
  ReleasePropertyDependants(group, kAnyProperty, kAnyProperty);
  if (isRegistered(group)) {
    if (mTriggerManager) mTriggerManager->unregisterObject(group);
    mRegistry->RemoveTriggerActionGroup(group);
  }
  group->Detach();
  DeleteObject(group);
  endDeletion(group);
}

bool Universe::deleteByFamily(ObjectBase* object) {
  // The result of deleteNode is passed on, whereas the other families answer true once the object
  // has been handed over, even if its deletion was put off. False otherwise means an object of no
  // known family.
  if (object->IsTriggerActionGroup()) {
    DeleteTriggerActionGroup(object);
  } else if (object->IsTrigger()) {
    DeleteTrigger(object);
  } else if (object->IsAction()) {
    DeleteAction(object);
  } else if (object->IsSceneNode()) {
    return deleteNode(object);
  } else if (object->IsSpatialNode()) {
    DeleteVisualItem(object, true);
  } else if (object->IsAttribute()) {
    DeleteAttribute(object);
  } else if (object->IsResource()) {
    DeleteResource(object);
  } else {
    return false;
  }
  return true;
}

// --- the queues of the frame step --------------------------------------------------------

void Universe::ProcessDeferredDeletions() {
  if (mPendingDeletions.empty()) return;
  // Objects queued while these are deleted wait for the next step.
  std::vector<ObjectLink*> links;
  links.reserve(static_cast<std::size_t>(mPendingDeletions.count()));
  for (int i = 0; i < mPendingDeletions.count(); ++i) {
    // The queue holds heap-allocated links. They pass to this vector, and the loop below frees
    // each one, whether or not its object still exists.
    links.push_back(mPendingDeletions.getAs<ObjectLink>(i));
  }
  mPendingDeletions.Clear();
  bool handled = false;
  for (ObjectLink* link : links) {
    ObjectBase* object = link->target();
    delete link;
    if (object == nullptr) continue;  // deleted meanwhile
    // If every queued object had vanished already, the sweeps below have nothing new to find and
    // are skipped.
    handled = true;
    deleteByFamily(object);
  }
  if (handled) {
    // Done once after the whole batch: the deletions may have left triggers that cannot work and
    // actions that lack a part.
    deleteInoperativeTriggers();
    deleteIncompleteActions();
  }
  if (handled && mPageLayer) mPageLayer->PruneParameterHandles();
  // Looked up only after the deletions, which may have cleared mSelectionGroup. asSpatial then
  // gives null and the pruning is skipped.
  if (SpatialNode* group = asSpatial(mSelectionGroup); handled && group != nullptr &&
                                                       group->IsSelectableGroup()) {
    SelectionSet(*static_cast<SelectableGroup*>(group)).PruneVanished();
  }
}

void Universe::deleteInoperativeTriggers() {
  RegistrySection* section = mRegistry ? mRegistry->rootAt(currentSource()) : nullptr;
  const PointerArray* list = section != nullptr ? section->sectionList(kCategoryTriggers) : nullptr;
  if (list == nullptr || list->empty()) return;
  // A snapshot, for the same reason as with the actions: DeleteTrigger takes entries out of this
  // very list.
  const LinkSnapshot members(*list, false);
  for (int i = 0; i < members.count(); ++i) {
    ObjectBase* member = members.at(i);
    if (member != nullptr && member->IsTrigger() && !static_cast<TriggerBase*>(member)->IsOperational()) {
      DeleteTrigger(member);
    }
  }
}

void Universe::addToWorld(ObjectBase* object) {
  const int source = currentSource();
  // The families are tested in the same order as in deleteByFamily, so an object is added and
  // deleted as the same kind. One that fits none is left alone.
  if (object->IsTriggerActionGroup()) {
    AddTriggerActionGroupAt(object, source);
  } else if (object->IsTrigger()) {
    AddTriggerAt(object, source);
  } else if (object->IsAction()) {
    AddActionAt(object, source);
  } else if (object->IsSceneNode()) {
    // Queued nodes become active as soon as they are filed.
    AddNodeAt(object, source, true);
  } else if (object->IsSpatialNode()) {
    AddVisualAt(object, source);
  } else if (object->IsAttribute()) {
    AddAttributeAt(object, source);
  } else if (object->IsResource()) {
    AddResourceAt(object, source);
  }
}

void Universe::addPendingObjects() {
  if (mPendingObjects.empty()) return;
  std::vector<ObjectLink*> links;
  links.reserve(static_cast<std::size_t>(mPendingObjects.count()));
  for (int i = 0; i < mPendingObjects.count(); ++i) {
    links.push_back(mPendingObjects.getAs<ObjectLink>(i));
  }
  // Emptied before anything is added, so that objects queued by the additions below stay for the
  // next call.
  mPendingObjects.Clear();
  for (ObjectLink* link : links) {
    ObjectBase* object = link->target();
    delete link;
    // An object that was filed by some other way since it was queued is passed over and not filed
    // a second time.
    if (object != nullptr && object->tableIndex() == ObjectBase::kNotRegistered) addToWorld(object);
  }
}

// --- unloading ---------------------------------------------------------------------------

void Universe::UnloadSource(int source) {
  // Unloading has two phases. Trigger-action groups, triggers and actions are deleted singly with
  // their dependants, so one may take others along. Nodes, visual items, attributes and resources
  // are then all unregistered, all detached and finally all destroyed, without following
  // dependants one by one.
  RegistrySection* section = mRegistry ? mRegistry->rootAt(source) : nullptr;
  if (section == nullptr) return;
  if (mPageLayer) mPageLayer->ClearParameters();

  // Trigger-action groups, triggers and actions, each list from its end:
  // released, unregistered, detached and deleted one by one.
  constexpr ObjectCategory kReleased[] = {kCategoryTriggerActionGroups, kCategoryTriggers,
                                          kCategoryActions};
  for (ObjectCategory category : kReleased) {
    PointerArray* list = section->sectionList(category);
    if (list == nullptr) continue;
    // The list is emptied before anything goes, so that each removal below
    // finds nothing to search: unloading stays linear in the section size.
    const LinkSnapshot members(*list, true);
    list->Clear();
    for (int i = 0; i < members.count(); ++i) {
      ObjectBase* object = members.at(i);
      // Null means that the deletion of an earlier member took this one along.
      if (object == nullptr || !beginDeletion(object)) continue;
      ReleasePropertyDependants(object, kAnyProperty, kAnyProperty);
      switch (category) {
        case kCategoryTriggerActionGroups:
          if (mTriggerManager) mTriggerManager->unregisterObject(object);
          mRegistry->RemoveTriggerActionGroup(object);
          break;
        case kCategoryTriggers:
          if (mTriggerManager) mTriggerManager->unregisterObject(object);
          mRegistry->RemoveTrigger(object);
          break;
        default:
          mRegistry->RemoveAction(object);
          break;
      }
      object->Detach();
      DeleteObject(object);
      endDeletion(object);
    }
    list->Clear();  // anything filed meanwhile
  }

  // The other lists, each from its end: every object is unregistered, and
  // every one is detached before any is deleted, so that no detach reaches
  // an object that is gone. An object listed twice is handled once.
  constexpr ObjectCategory kUnregistered[] = {kCategoryNodes, kCategoryVisualItems,
                                              kCategoryAttributes, kCategoryResources};
  std::vector<ObjectBase*> gone;
  // Shared by all four categories: an object found under two of them is unregistered under the
  // first and destroyed once.
  std::unordered_set<ObjectBase*> seen;
  if (PointerArray* anchored = section->anchoredObjects()) anchored->Clear();
  for (ObjectCategory category : kUnregistered) {
    PointerArray* list = section->sectionList(category);
    if (list == nullptr) continue;
    // Plain pointers are enough here, unlike the links above, because this loop destroys nothing;
    // that waits until every list has been walked.
    std::vector<ObjectBase*> members;
    members.reserve(static_cast<std::size_t>(list->count()));
    for (int i = list->count() - 1; i >= 0; --i) members.push_back(list->getAs<ObjectBase>(i));
    list->Clear();
    for (ObjectBase* object : members) {
      if (object == nullptr || !seen.insert(object).second) continue;
      switch (category) {
        case kCategoryNodes:
          // unregisterNode and not RemoveNode: the geometry rule and the channel locks need no
          // upkeep when the whole section is going.
          if (object->IsSceneNode()) unregisterNode(object);
          mRegistry->RemoveNode(object);
          break;
        case kCategoryVisualItems:
          // This removes the item from the registry too, so no separate call follows as in the
          // other cases.
          unregisterVisual(object);
          break;
        case kCategoryAttributes:
          if (object->TypeCode() == kClassMaterial && mRenderManager) {
            mRenderManager->RemoveMaterial(object);
          }
          mRegistry->RemoveAttribute(object);
          break;
        default:
          unregisterResourceSideLists(object);
          mRegistry->RemoveResource(object);
          break;
      }
      gone.push_back(object);
    }
    list->Clear();
  }
  if (PointerArray* anchored = section->anchoredObjects()) anchored->Clear();

  // Fetched before the root is removed, as the section is not used after that.
  ObjectBase* group = section->sectionGroup();
  mRegistry->RemoveRoot(section);
  for (ObjectBase* object : gone) object->Detach();
  group->Detach();
  // Destroyed directly, without beginDeletion: everything has been unregistered and detached by
  // now. The section's group comes last, after all that was filed in it.
  for (ObjectBase* object : gone) DeleteObject(object);
  DeleteObject(group);
}

}  // namespace kestrane
