/*
 * Places a screen switch node and its entry transforms from the cursor position, the active camera
 * and a list of anchored transforms. RegisterDependencies records the objects it registers with in
 * two lists, and UnregisterDependencies works from those lists instead of the present links.
 * GetInput and GetOutput name the objects to the update graph, and Evaluate does the placing.
 * ReleaseInput drops a camera or anchored transform that is going away, while ReadLinks restores
 * the links and registers at the end. Anchored transform i is paired with entry i purely by index,
 * so removing one means removing the other.
 */
#include "scene/CameraAnchor.h"

#include "core/BinaryStream.h"
#include "core/LinkedObject.h"
#include "scene/Camera.h"
#include "scene/ScreenSwitchNode.h"
#include "scene/Transform.h"
#include "world/CursorObject.h"
#include "world/UniverseMembers.h"
#include "world/Universe.h"

#include <algorithm>

namespace kestrane {

namespace {

// Inputs 0 and 1 (camera, its transform) are not ordered; the anchored
// transforms come before the anchor.
constexpr int kUnorderedInput = 1000000;

// Dependants can be registered only on a LinkedObject, so null and other kinds both come back as
// null for the callers to skip.
LinkedObject* asLinked(ObjectBase* object) {
  return object != nullptr && object->IsKindOf(kClassLinkedObject) ? static_cast<LinkedObject*>(object) : nullptr;
}

}  // namespace

CameraAnchor::CameraAnchor() = default;

// The links and lists are still whole at this point, so Detach can unregister before the members
// are destroyed. An override in a derived class is not reached from here.
CameraAnchor::~CameraAnchor() { CameraAnchor::Detach(); }

bool CameraAnchor::IsKindOf(ClassCode code) const { return code == kClassCameraAnchor || SceneNode::IsKindOf(code); }

void CameraAnchor::Detach() {
  // Without this step the registered objects would keep this node as a dependant after it has let
  // go of them.
  UnregisterDependencies();
  mSwitchNode.Release();
  mCamera.Release();
  mAnchored.clear();
  SceneNode::Detach();
}

// The link hands out a plain ObjectBase, so the kind is checked on every call before the cast.
// camera() and anchoredTransform() work the same way, and their callers have to expect null each
// time.
ScreenSwitchNode* CameraAnchor::screenSwitchNode() const {
  ObjectBase* target = mSwitchNode.target();
  return target != nullptr && target->IsKindOf(kClassScreenSwitchNode) ? static_cast<ScreenSwitchNode*>(target)
                                                                       : nullptr;
}

Camera* CameraAnchor::camera() const {
  ObjectBase* target = mCamera.target();
  return target != nullptr && target->IsKindOf(kClassCamera) ? static_cast<Camera*>(target) : nullptr;
}

Transform* CameraAnchor::anchoredTransform(int index) const {
  if (index < 0 || index >= anchoredCount()) return nullptr;
  // Every slot holds an ObjectLink, bound or not, so only the target needs a null test.
  ObjectBase* target = mAnchored[static_cast<std::size_t>(index)]->target();
  return target != nullptr && target->IsKindOf(kClassTransform) ? static_cast<Transform*>(target) : nullptr;
}

// Only the link changes here. Dependant relations stay as they were until RegisterDependencies
// runs again.
void CameraAnchor::setScreenSwitchNode(ScreenSwitchNode* node) {
  if (node == nullptr) {
    mSwitchNode.Release();
  } else {
    mSwitchNode.SetTarget(node);
  }
}

// A null transform still takes a slot, which keeps later transforms at the index that pairs them
// with their entries.
void CameraAnchor::addAnchoredTransform(Transform* transform) {
  mAnchored.push_back(transform != nullptr ? std::make_unique<ObjectLink>(transform) : std::make_unique<ObjectLink>());
}

// --- dependencies ------------------------------------------------------------------------------

void CameraAnchor::dependOn(LinkList* list, ObjectBase* object, bool input) {
  LinkedObject* linked = asLinked(object);
  // Null is accepted so that callers can pass a missing transform without testing it first.
  if (linked == nullptr) return;
  if (input) {
    linked->AddInputDependant(this);
  } else {
    linked->AddOutputDependant(this);
  }
  // Recorded only once the relation is made, so the list names nothing that was not registered
  // with.
  list->push_back(std::make_unique<ObjectLink>(object));
}

void CameraAnchor::stopDependingOn(LinkList* list, ObjectBase* object, bool input) {
  if (object == nullptr) return;
  bool found = false;
  for (auto it = list->begin(); it != list->end();) {
    if ((*it)->target() == object) {
      found = true;
      // erase returns the element after the removed one, so the iterator is stepped by hand only
      // when nothing was erased.
      it = list->erase(it);
    } else {
      ++it;
    }
  }
  // An object that is not in this list was not registered through it, so no relation is touched.
  if (!found) return;
  // One object can stand twice (an anchored transform that is also the
  // camera's): the relation goes with its last entry.
  for (const auto& link : *list) {
    if (link->target() == object) return;
  }
  if (LinkedObject* linked = asLinked(object)) {
    if (input) {
      linked->RemoveInputDependant(this);
    } else {
      linked->RemoveOutputDependant(this);
    }
  }
}

void CameraAnchor::RegisterDependencies() {
  // Leaving the earlier registrations first lets this be called again after the links change
  // without adding a second set.
  UnregisterDependencies();
  if (Camera* eye = camera()) {
    dependOn(&mInputsRegistered, eye, true);
    dependOn(&mInputsRegistered, eye->transform(), true);
  }
  for (int i = 0; i < anchoredCount(); ++i) dependOn(&mInputsRegistered, anchoredTransform(i), true);
  ScreenSwitchNode* node = screenSwitchNode();
  if (node == nullptr) return;
  dependOn(&mInputsRegistered, node, true);
  dependOn(&mOutputsRegistered, node->transform(), false);
  // Only complete pairs count: with 3 anchored transforms and 2 entries n is 2, and the third
  // transform drives nothing.
  const int n = std::min(anchoredCount(), node->entryCount());
  for (int i = 0; i < n; ++i) dependOn(&mOutputsRegistered, node->entryTransform(i), false);
}

void CameraAnchor::UnregisterDependencies() {
  // Only the objects registered with, and only those still there.
  LinkList inputs = std::move(mInputsRegistered);
  // Both lists move into locals before any outside call, so the members are already empty if such
  // a call leads back here.
  LinkList outputs = std::move(mOutputsRegistered);
  mInputsRegistered.clear();
  mOutputsRegistered.clear();
  for (const auto& link : inputs) {
    if (LinkedObject* linked = asLinked(link->target())) linked->RemoveInputDependant(this);
  }
  for (const auto& link : outputs) {
    if (LinkedObject* linked = asLinked(link->target())) linked->RemoveOutputDependant(this);
  }
}

void CameraAnchor::refresh() {
  UniverseServices* services = owner();
  if (Universe* world = services != nullptr ? services->asUniverse() : nullptr) world->RefreshNode(this);
}

void CameraAnchor::SetCamera(Camera* next) {
  // The old relations have to go before the link is retargeted, because camera() reads that link
  // and would then give the new camera.
  if (Camera* old = camera()) {
    ObjectBase* oldTransform = old->transform();
    stopDependingOn(&mInputsRegistered, old, true);
    stopDependingOn(&mInputsRegistered, oldTransform, true);
  }
  if (next == nullptr) {
    mCamera.Release();
  } else {
    mCamera.SetTarget(next);
    dependOn(&mInputsRegistered, next, true);
    dependOn(&mInputsRegistered, next->transform(), true);
  }
  refresh();
}

// --- the update graph --------------------------------------------------------------------------

int CameraAnchor::GetInputCount() const { return camera() == nullptr ? 0 : anchoredCount() + 2; }

// Index 0 is the camera, 1 its transform, and the anchored transforms follow. With 2 of them the
// count is 4 and index 3 gives anchored transform 1. Outside the range the out parameters are left
// untouched.
void CameraAnchor::GetInput(int index, ObjectBase** outObject, PropertyId* outId) const {
  Camera* eye = camera();
  if (eye == nullptr || index < 0 || index >= GetInputCount()) return;
  if (index == 0) {
    *outObject = eye;
    *outId = kAnyProperty;
  } else if (index == 1) {
    *outObject = eye->transform();
    *outId = kPropertyTransformPositionOrientation;
  } else {
    *outObject = anchoredTransform(index - 2);
    *outId = kPropertyTransformPosition;
  }
}

// Anchored transforms get the order just below the anchor's own: an anchor at order 5 reports 4
// for them.
int CameraAnchor::GetInputOrder(int index) const { return index < 2 ? kUnorderedInput : EvaluationOrder() - 1; }

int CameraAnchor::GetOutputCount() const {
  const ScreenSwitchNode* node = screenSwitchNode();
  if (camera() == nullptr) return 0;
  // The extra one is the switch node's own transform at index 0. With 3 entries the count is 4,
  // and output 3 is entry 2. Without a switch node the single output has a null object.
  return (node != nullptr ? node->entryCount() : 0) + 1;
}

void CameraAnchor::GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const {
  if (index < 0 || index >= GetOutputCount()) return;
  const ScreenSwitchNode* node = screenSwitchNode();
  *outObject = node == nullptr ? nullptr : index == 0 ? node->transform() : node->entryTransform(index - 1);
  *outId = kPropertyTransformPositionOrientation;
}

bool CameraAnchor::ReadsProperty(ObjectBase* object, PropertyId id) const {
  if (object != nullptr && object == mCamera.target()) return false;
  for (const auto& link : mAnchored) {
    if (object != nullptr && link->target() == object) return false;
  }
  // For other objects, only a question about the whole object is answered with true.
  return id == kAnyProperty;
}

void CameraAnchor::ReleaseInput(ObjectBase* object, PropertyId id) {
  if (id != kAnyProperty || object == nullptr) return;
  if (object == mCamera.target()) {
    Camera* eye = camera();
    // The camera's transform is reached through the camera, so this has to come before the link is
    // released.
    stopDependingOn(&mInputsRegistered, eye != nullptr ? eye->transform() : nullptr, true);
    stopDependingOn(&mInputsRegistered, object, true);
    mCamera.Release();
    refresh();
    return;
  }
  if (!object->IsKindOf(kClassTransform)) return;
  for (int b = 0; b < anchoredCount(); ++b) {
    if (mAnchored[static_cast<std::size_t>(b)]->target() != object) continue;
    stopDependingOn(&mInputsRegistered, object, true);
    ScreenSwitchNode* node = screenSwitchNode();
    // The entry's transform is looked up while index b still names it; after RemoveEntry the same
    // index may name another entry.
    if (node != nullptr) stopDependingOn(&mOutputsRegistered, node->entryTransform(b), false);
    mAnchored.erase(mAnchored.begin() + b);
    // Both lists lose index b so the pairs stay matched. When b is 1 out of 3, anchored transform
    // 2 becomes number 1 and has to meet its old entry there.
    if (node != nullptr) node->RemoveEntry(b);
    refresh();
    return;
  }
}

// A missing owner, universe or render manager ends the chain with null, which Evaluate answers
// with kNothingDone.
Renderer* CameraAnchor::activeRenderer() const {
  UniverseServices* services = owner();
  Universe* world = services != nullptr ? services->asUniverse() : nullptr;
  RenderManagerInterface* manager = world != nullptr ? world->renderManager() : nullptr;
  return manager != nullptr ? manager->activeViewRenderer() : nullptr;
}

ResultCode CameraAnchor::Evaluate() {
  // Step 1: only while the camera is the one shown.
  Camera* eye = camera();
  UniverseServices* services = owner();
  Universe* world = services != nullptr ? services->asUniverse() : nullptr;
  if (eye == nullptr || world == nullptr || world->GetActiveCamera() != eye) return kNothingDone;
  Renderer* device = activeRenderer();
  const Transform* eyePlacement = eye->transform();
  ScreenSwitchNode* node = screenSwitchNode();
  if (device == nullptr || eyePlacement == nullptr || node == nullptr) return kNothingDone;
  CursorObject* cursor = world->GetCursor() != nullptr ? world->GetCursor()->asCursorObject() : nullptr;
  if (cursor == nullptr) return kNothingDone;

  // Steps 2 and 3: the camera's turn and the near-plane point under the cursor.
  Rotation turn;
  eyePlacement->GetRotation(&turn);
  Vector3 c;
  // This is the last check before anything moves, so kNothingDone means that no transform was
  // touched.
  if (!eye->PixelToWorldOnRenderer(static_cast<float>(cursor->x()), static_cast<float>(cursor->y()), *device, &c)) {
    return kNothingDone;
  }

  // Step 4: the switch node itself.
  if (Transform* own = node->transform()) {
    own->SetPosition(c);
    own->SetOrientation(turn);
  }

  // Step 5: each entry on the viewing line, over the shorter list.
  const int n = std::min(anchoredCount(), node->entryCount());
  for (int i = 0; i < n; ++i) {
    const Transform* anchored = anchoredTransform(i);
    Transform* entry = node->entryTransform(i);
    if (anchored == nullptr || entry == nullptr) continue;
    Vector3 p = anchored->GetPosition();
    const float t = node->depthFactor(i);
    // The factor scales the distance from the cursor point c to the anchored position. With c at z
    // 1, p at z 11 and t 0.5, the difference 10 becomes 5 and p ends at z 6. A factor of exactly 1
    // leaves p as it is, without rounding.
    if (!(t >= 1.0f && t <= 1.0f)) p = c.plus(p.minus(c).times(t));
    Vector3 u;
    // An entry whose point cannot be projected keeps its earlier placement, and the loop goes on
    // to the next one.
    if (!eye->ProjectOntoViewPlane(c, p, &u)) continue;
    entry->SetPosition(u);
    entry->SetOrientation(turn);
  }
  return kOk;
}

// --- record ------------------------------------------------------------------------------------

ResultCode CameraAnchor::WriteLinks(BinaryStreamWriter& writer) {
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  // ReadLinks expects this same order. After a failure each later step is skipped, so the first
  // failing code is the one returned.
  ResultCode result = table->WriteObjectRef(writer, mSwitchNode.target());
  if (!Failed(result)) result = table->WriteObjectRef(writer, mCamera.target());
  if (!Failed(result)) result = writer.WriteInt32(anchoredCount());
  for (int i = 0; i < anchoredCount() && !Failed(result); ++i) {
    // An empty slot is written as a null reference, so the number of references agrees with the
    // count before them.
    result = table->WriteObjectRef(writer, anchoredTransform(i));
  }
  return Failed(result) ? result : kOk;
}

ResultCode CameraAnchor::ReadLinks(BinaryStreamReader& reader) {
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  ResultCode result = table->ReadObjectRef(reader, kClassScreenSwitchNode, &object);
  if (Failed(result)) return result;
  if (object == nullptr || !object->IsKindOf(kClassScreenSwitchNode)) return kReadFailed;
  mSwitchNode.SetTarget(object);
  object = nullptr;
  // A camera that does not resolve leaves none; the read goes on.
  if (table->ReadObjectRef(reader, kClassCamera, &object) == kOk && object != nullptr &&
      object->IsKindOf(kClassCamera)) {
    mCamera.SetTarget(object);
  }
  std::int32_t n = 0;
  result = reader.ReadInt32(&n);
  if (Failed(result)) return result;
  // The count is checked before any slot is made, so a damaged value cannot cause a huge
  // allocation. With 40 bytes left, at most 10 is accepted.
  if (n < 0 || n > reader.Remaining() / 4) return kReadFailed;
  // New slots go after those already present, so the loop below needs this offset to fill its own.
  const std::size_t start = mAnchored.size();
  // All slots exist before the first reference is read, so a read that stops early still leaves n
  // slots, the unread ones unbound.
  for (int i = 0; i < n; ++i) mAnchored.push_back(std::make_unique<ObjectLink>());
  for (int i = 0; i < n; ++i) {
    object = nullptr;
    result = table->ReadObjectRef(reader, kClassTransform, &object);
    if (Failed(result) || object == nullptr || !object->IsKindOf(kClassTransform)) {
      return Failed(result) ? result : kReadFailed;
    }
    mAnchored[start + static_cast<std::size_t>(i)]->SetTarget(object);
  }
  // Registration waits until here because it walks the camera, switch node and anchored links that
  // were just read.
  RegisterDependencies();
  return kOk;
}

}  // namespace kestrane
