// ObjectLink: {target, property id, element index}, the one record by which
// anything refers to an object, a property or one element of a list property.
// A bound link is registered exactly once in its target's referrer list, so a
// vanishing target or property releases it; an unbound link is {null, -1, 0}.
// Also: ObjectRefTable (how link records write and resolve their targets) and
// UpgradeLegacyPropertyId (the id rewrite of old streams).
#pragma once

#include "core/PropertyId.h"
#include "core/ResultCode.h"

#include <vector>

namespace kestrane {

class PointerArray;

class BinaryStream;
class BinaryStreamReader;
class BinaryStreamWriter;
class ObjectBase;

// The object table of a load or a write (or the universe in front of it):
// turns objects into the 32-bit ObjectRef of the stream and back.
class ObjectRefTable {
 public:
  virtual ~ObjectRefTable() = default;

  // Writes the object's stream object id, -1 for null.
  virtual ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) = 0;
  // Reads a reference and resolves it; kReadFailed for the all-ones value, a
  // reference that does not resolve and an object that is not of the
  // expected kind (IsKindOf), or the stream's own read failure. *outObject
  // is null whenever the answer is not kOk.
  [[nodiscard]] virtual ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass,
                                                 ObjectBase** outObject) = 0;
};

class ObjectLink {
 public:
  ObjectLink() = default;
  // Bound to the whole object.
  explicit ObjectLink(ObjectBase* target);
  ObjectLink(ObjectBase* target, PropertyId id, int elementIndex);
  // A copy is a second registration on the same target.
  ObjectLink(const ObjectLink& other);
  ObjectLink& operator=(const ObjectLink& other);
  ~ObjectLink();

  // Unregisters from the target and resets to {null, -1, 0}; answers the
  // removal's result, 0 when the link was not bound.
  ResultCode Release();
  // Each releases the current binding first, then registers with the new
  // target; the fields not given take -1 and 0. A null target leaves the
  // link unbound.
  void SetTarget(ObjectBase* target);
  void SetTargetProperty(ObjectBase* target, PropertyId id);
  void Set(ObjectBase* target, PropertyId id, int elementIndex);
  // Takes the other link's three fields; an unbound other unbinds this one.
  void Assign(const ObjectLink& other);
  // All three fields equal.
  [[nodiscard]] bool Equals(const ObjectLink& other) const;

  // The target as an ObjectRef, then the id and the element index as 32-bit
  // integers.
  ResultCode Write(BinaryStreamWriter& writer, ObjectRefTable& table) const;
  // Releases the current binding and reads the record. A reference that does
  // not resolve on a sound stream leaves the link unbound and answers kOk;
  // once the stream has failed the read answers kReadFailed. A resolved
  // target gets UpgradeLegacyPropertyId, then the link registers with it.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader, ObjectRefTable& table);

  [[nodiscard]] ObjectBase* target() const { return mTarget; }
  [[nodiscard]] PropertyId propertyId() const { return mPropertyId; }
  [[nodiscard]] int elementIndex() const { return mElementIndex; }
  [[nodiscard]] bool isBound() const { return mTarget != nullptr; }

 private:
  // The referrer list keeps each link's position in it, so that a release
  // finds its entry at once, and rewrites the element index when elements of
  // the property move.
  friend class ObjectBase;

  void bind(ObjectBase* target, PropertyId id, int elementIndex);

  ObjectBase* mTarget = nullptr;
  PropertyId mPropertyId = kWholeObject;
  int mElementIndex = 0;
  // Index of this link in the target's referrer list; -1 while unbound.
  int mReferrerSlot = -1;
};

// Rewrites the target and id of a link read from a stream not newer than
// 1.0.835 whose target is a particle system: id 40000001 becomes 40301015,
// and id 40301003 (the old particle colour) moves to the material of the
// system's first mesh-node user as 20001005 when there is one.
void UpgradeLegacyPropertyId(const BinaryStream& stream, ObjectBase** target, PropertyId* id);
// The particle system installs how its first user's material is found.
void setLegacyParticleColourHook(ObjectBase* (*materialOf)(ObjectBase& system));

// Links to the members of a list, taken before a walk whose steps may
// delete members: one that went meanwhile reads as null. The first form is
// over a list of objects, the second over a list of object links (their
// targets); empty entries are left out.
[[nodiscard]] std::vector<ObjectLink> linksToObjects(const PointerArray& objects);
[[nodiscard]] std::vector<ObjectLink> linksToTargets(const PointerArray& links);

}  // namespace kestrane
