/*
 * Defines the root's destructor and the base answer to IsKindOf.
 */
#include "core/TypedObject.h"

namespace kestrane {

TypedObject::~TypedObject() = default;

bool TypedObject::IsKindOf(ClassCode code) const { return code == kClassTypedObject; }

}  // namespace kestrane
