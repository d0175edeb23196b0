/*
 * Adds the resource class code to the kind test and detaches the resource when it is destroyed.
 */
#include "scene/ResourceBase.h"

namespace kestrane {

ResourceBase::ResourceBase() = default;

ResourceBase::~ResourceBase() { ResourceBase::Detach(); }

bool ResourceBase::IsKindOf(ClassCode code) const {
  return code == kClassResourceBase || LinkedObject::IsKindOf(code);
}

void ResourceBase::Detach() { LinkedObject::Detach(); }

}  // namespace kestrane
