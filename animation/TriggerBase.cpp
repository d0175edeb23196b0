#include "animation/TriggerBase.h"

#include "scene/TriggerActionGroup.h"

namespace kestrane {

const PropertyDescriptor TriggerBase::kProperties[] = {
    {kPropertyTriggerEnabled, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(static_cast<TriggerBase&>(o).isEnabled());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       static_cast<TriggerBase&>(o).setEnabled(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* TriggerBase::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return LinkedObject::findProperty(id);
}

TriggerBase::TriggerBase() = default;

TriggerBase::~TriggerBase() { TriggerBase::Detach(); }

bool TriggerBase::IsKindOf(ClassCode code) const {
  return code == kClassTrigger || LinkedObject::IsKindOf(code);
}

void TriggerBase::Detach() {
  if (mOwnerGroup != nullptr) mOwnerGroup->RemoveTrigger(this);
  mOwnerGroup = nullptr;
  LinkedObject::Detach();
}

}  // namespace kestrane
