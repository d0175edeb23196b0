/*
 * Answers kind queries for the attribute family; destruction runs its own Detach, which forwards
 * to LinkedObject.
 */
#include "scene/AttributeBase.h"

namespace kestrane {

AttributeBase::AttributeBase() = default;

AttributeBase::~AttributeBase() { AttributeBase::Detach(); }

bool AttributeBase::IsKindOf(ClassCode code) const {
  return code == kClassAttributeBase || LinkedObject::IsKindOf(code);
}

void AttributeBase::Detach() { LinkedObject::Detach(); }

}  // namespace kestrane
