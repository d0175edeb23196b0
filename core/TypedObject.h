// TypedObject: the root of the class-code scheme. Every class answers its own
// code (TypeCode) and the codes of itself and its bases (IsKindOf); callers
// test identity this way, never through run-time type information. Small
// classes (property references, custom property lists, events) derive from
// it directly; world objects through ObjectBase.
#pragma once

#include "core/ClassCode.h"

namespace kestrane {

class TypedObject {
 public:
  TypedObject() = default;
  TypedObject(const TypedObject&) = delete;
  TypedObject& operator=(const TypedObject&) = delete;
  // The deleting destructor: every class is destroyed through it.
  virtual ~TypedObject();

  // True for the class's own code and the codes of its bases; the root
  // answers true only for kClassTypedObject.
  [[nodiscard]] virtual bool IsKindOf(ClassCode code) const;
  // The class code of the concrete class.
  [[nodiscard]] virtual ClassCode TypeCode() const = 0;
  // The object itself.
  [[nodiscard]] virtual TypedObject* Self() = 0;
};

}  // namespace kestrane
