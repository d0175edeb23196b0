/*
 * Ties each link to one entry in its target's referrer list. Binding goes through bind, which
 * gives up the old entry before it asks for a new one, and the destructor gives up the last. The
 * fields are set only after registration has worked, so a non-null mTarget stands for a registered
 * link. Reading restores the three fields from a stream and upgrades old ids before it binds, and
 * two helpers turn pointer lists into vectors of links.
 */
#include "core/ObjectLink.h"

#include "core/BinaryStream.h"
#include "core/ClassCode.h"
#include "core/ObjectBase.h"
#include "core/PointerArray.h"

namespace kestrane {

ObjectLink::ObjectLink(ObjectBase* target) { bind(target, kWholeObject, 0); }

ObjectLink::ObjectLink(ObjectBase* target, PropertyId id, int elementIndex) {
  bind(target, id, elementIndex);
}

ObjectLink::ObjectLink(const ObjectLink& other) { Assign(other); }

ObjectLink& ObjectLink::operator=(const ObjectLink& other) {
  Assign(other);
  return *this;
}

ObjectLink::~ObjectLink() { Release(); }

ResultCode ObjectLink::Release() {
  if (mTarget == nullptr) return 0;
  ObjectBase* target = mTarget;
  int slot = mReferrerSlot;
  // The slot is kept by the target; look the link up only when someone else
  // rewrote the list.
  if (slot < 0 || slot >= target->referrerCount() || target->referrerAt(slot) != this) {
    slot = target->findReferrer(this);
  }
  const ResultCode result = slot >= 0 ? target->RemoveReferrerAt(slot) : kFailed;
  // The fields are reset even when the removal failed, so a second call finds nothing bound and
  // answers 0.
  mTarget = nullptr;
  mPropertyId = kWholeObject;
  mElementIndex = 0;
  mReferrerSlot = -1;
  return result;
}

void ObjectLink::bind(ObjectBase* target, PropertyId id, int elementIndex) {
  // The old binding goes first and is not restored: if registration with the new target fails, the
  // link ends up unbound.
  Release();
  if (target == nullptr) return;
  int slot = -1;
  if (Failed(target->AddReferrer(this, &slot))) return;  // out of memory: stays unbound
  mTarget = target;
  mPropertyId = id;
  mElementIndex = elementIndex;
  mReferrerSlot = slot;
}

void ObjectLink::SetTarget(ObjectBase* target) { bind(target, kWholeObject, 0); }

void ObjectLink::SetTargetProperty(ObjectBase* target, PropertyId id) { bind(target, id, 0); }

void ObjectLink::Set(ObjectBase* target, PropertyId id, int elementIndex) {
  bind(target, id, elementIndex);
}

void ObjectLink::Assign(const ObjectLink& other) {
  // Copy first: the other may be this link.
  ObjectBase* const target = other.mTarget;
  const PropertyId id = other.mPropertyId;
  const int index = other.mElementIndex;
  bind(target, id, index);
}

bool ObjectLink::Equals(const ObjectLink& other) const {
  return mTarget == other.mTarget && mPropertyId == other.mPropertyId &&
         mElementIndex == other.mElementIndex;
}

ResultCode ObjectLink::Write(BinaryStreamWriter& writer, ObjectRefTable& table) const {
  ResultCode result = table.WriteObjectRef(writer, mTarget);
  if (Failed(result)) return result;
  result = writer.WriteInt32(mPropertyId);
  if (Failed(result)) return result;
  return writer.WriteInt32(mElementIndex);
}

ResultCode ObjectLink::Read(BinaryStreamReader& reader, ObjectRefTable& table) {
  Release();
  ObjectBase* target = nullptr;
  ResultCode result = table.ReadObjectRef(reader, kClassObjectBase, &target);
  if (Failed(result)) {
    // A reference to an object that the load did not create is dropped; one
    // that could not be read at all ends the record.
    if (reader.failed()) return result;
    target = nullptr;
  }
  // Both integers are read even when the target was dropped, which leaves the stream at the start
  // of the next record.
  std::int32_t id = kWholeObject;
  std::int32_t index = 0;
  result = reader.ReadInt32(&id);
  if (Failed(result)) return result;
  result = reader.ReadInt32(&index);
  if (Failed(result)) return result;
  if (target != nullptr) {
    // The upgrade may replace the target as well as the id, so it has to run before the link
    // registers.
    UpgradeLegacyPropertyId(reader, &target, &id);
    bind(target, id, index);
  }
  return kOk;
}

namespace {
// While this is null, a link to the old particle colour keeps its target and id.
ObjectBase* (*sLegacyParticleColourHook)(ObjectBase& system) = nullptr;
}  // namespace

void setLegacyParticleColourHook(ObjectBase* (*materialOf)(ObjectBase& system)) {
  sLegacyParticleColourHook = materialOf;
}

void UpgradeLegacyPropertyId(const BinaryStream& stream, ObjectBase** target, PropertyId* id) {
  if (!stream.IsNotNewerThan(1, 0, 835)) return;
  if (*target == nullptr || !(*target)->IsKindOf(kClassParticleSystem)) return;
  if (*id == kPropertyActive) {
    *id = kPropertyParticleAnimatorActive;
  } else if (*id == kPropertyLegacyParticleColor && sLegacyParticleColourHook != nullptr) {
    if (ObjectBase* material = sLegacyParticleColourHook(**target)) {
      *target = material;
      *id = kPropertyMaterialMainColor;
    }
  }
}

std::vector<ObjectLink> linksToObjects(const PointerArray& objects) {
  std::vector<ObjectLink> links;
  // Room for all entries is reserved up front, since a growing vector would copy its links, and
  // each copy registers with the target again.
  links.reserve(static_cast<std::size_t>(objects.count()));
  for (int i = 0; i < objects.count(); ++i) {
    if (ObjectBase* object = objects.getAs<ObjectBase>(i)) links.emplace_back(object);
  }
  return links;
}

std::vector<ObjectLink> linksToTargets(const PointerArray& links) {
  std::vector<ObjectLink> targets;
  targets.reserve(static_cast<std::size_t>(links.count()));
  for (int i = 0; i < links.count(); ++i) {
    const auto* link = links.getAs<ObjectLink>(i);
    // Null entries and unbound links are both skipped. The new link names the whole target object;
    // the property and element of the source link are not carried over.
    if (ObjectBase* object = link != nullptr ? link->target() : nullptr) targets.emplace_back(object);
  }
  return targets;
}

}  // namespace kestrane
