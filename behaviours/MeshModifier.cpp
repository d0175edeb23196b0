/*
 * Keeps a modifier's registrations with the linked objects it depends on, finds the cursor's world
 * point through the active camera, and advances a pointer-driven phase by elapsed milliseconds.
 * Registrations go through one list, which Detach empties before the base class detaches. The
 * cursor lookup and the finished notice both reach the universe through the owner and do nothing
 * without one.
 */
#include "behaviours/MeshModifier.h"

#include "core/LinkedObject.h"
#include "core/Vector3.h"
#include "platform/MonotonicClock.h"
#include "scene/Camera.h"
#include "world/CursorObject.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"

#include <algorithm>

namespace kestrane {

MeshModifier::MeshModifier() = default;

MeshModifier::~MeshModifier() { MeshModifier::Detach(); }

bool MeshModifier::IsKindOf(ClassCode code) const { return code == kClassMeshModifier || SceneNode::IsKindOf(code); }

void MeshModifier::Detach() {
  leaveAll();
  SceneNode::Detach();
}

void MeshModifier::dependOn(ObjectBase* object, bool input) {
  if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) return;
  auto* linked = static_cast<LinkedObject*>(object);
  if (input) {
    linked->AddInputDependant(this);
  } else {
    linked->AddOutputDependant(this);
  }
  // Each call adds its own entry, so an object registered both as input and as output is left once
  // in each role. The link is asked for its target again on leaving, and an entry whose target is
  // null by then is skipped.
  mRegistered.push_back({std::make_unique<ObjectLink>(object), input});
}

void MeshModifier::leaveAll() {
  // The list is moved out before the loop, so a removal that leads back into this modifier finds
  // it empty and cannot disturb the iteration.
  std::vector<Registration> registered = std::move(mRegistered);
  mRegistered.clear();
  for (const Registration& entry : registered) {
    ObjectBase* object = entry.link->target();
    if (object == nullptr || !object->IsKindOf(kClassLinkedObject)) continue;
    auto* linked = static_cast<LinkedObject*>(object);
    if (entry.input) {
      linked->RemoveInputDependant(this);
    } else {
      linked->RemoveOutputDependant(this);
    }
  }
}

Universe* MeshModifier::universe() const {
  UniverseServices* services = owner();
  return services != nullptr ? services->asUniverse() : nullptr;
}

bool MeshModifier::pointerOnNearPlane(Vector3* outPoint, Camera** outCamera) const {
  Universe* world = universe();
  if (world == nullptr) return false;
  ObjectBase* active = world->GetActiveCamera();
  if (active == nullptr || !active->IsKindOf(kClassCamera)) return false;
  auto* eye = static_cast<Camera*>(active);
  RenderManagerInterface* manager = world->renderManager();
  Renderer* device = manager != nullptr ? manager->activeViewRenderer() : nullptr;
  CursorObject* cursor = world->GetCursor() != nullptr ? world->GetCursor()->asCursorObject() : nullptr;
  if (device == nullptr || cursor == nullptr) return false;
  if (!eye->PixelToWorldOnRenderer(static_cast<float>(cursor->x()), static_cast<float>(cursor->y()), *device,
                                   outPoint)) {
    return false;
  }
  *outCamera = eye;
  return true;
}

void MeshModifier::queueFinished() {
  if (Universe* world = universe()) world->QueueUpdateNotice(this);
}

bool WallClockStep::Advance(float rate, float* value) {
  const std::uint32_t now = platform::TimeGetTime();
  if (!started) {
    started = true;
    lastMs = now;
    return false;
  }
  // With lastMs 4294967290 and now 10 the difference is 16. With lastMs 100 and now 95 it is
  // 4294967291, which the test below takes for a clock gone back; lastMs has moved to 95 by then,
  // so the next step counts from there.
  const std::uint32_t elapsed = now - lastMs;
  lastMs = now;
  // A clock that stood still, or one that went back, gives no step.
  if (elapsed == 0 || elapsed >= 0x80000000u) return false;
  const float p = static_cast<float>(elapsed) * 0.001f * rate + *value;
  if (p > 0.0f) {
    *value = std::min(p, 1.0f);
    return false;
  }
  // At rate -2, 250 ms take a value of 0.25 to -0.25: it is stored as 0 and the answer is true.
  // The next call starts from 0 and answers false, so the end of a run back is told once.
  const bool wasAbove = *value > 0.0f;
  *value = 0.0f;
  return wasAbove;
}

}  // namespace kestrane
