#include "behaviours/MeshModifier.h"

#include "core/LinkedObject.h"
#include "world/Universe.h"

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
  mRegistered.push_back({std::make_unique<ObjectLink>(object), input});
}

void MeshModifier::leaveAll() {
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

}  // namespace kestrane
