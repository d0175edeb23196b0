/*
 * Gives constraints their neutral defaults: no copy, both freedoms free, a gizmo frame at the
 * origin and an empty box. The record methods store the sticky flag and, only when it is set, the
 * two distances, so both must keep the same field order. The gizmo box is lazy: GetBoundingBox
 * calls the virtual RecomputeBoundingBox only while the stale flag is set.
 */
#include "behaviours/Constraint.h"

#include "core/BinaryStream.h"

#include <cmath>

namespace kestrane {

namespace {

// A sticky distance as the record holds it: finite, and not below 0.
ResultCode readDistance(BinaryStreamReader& reader, float* out) {
  float value = 0.0f;
  const ResultCode result = readFloat(reader, &value);
  if (Failed(result)) return result;
  // A NaN would slip through the test below, since NaN < 0 is false, so it has to be stopped here.
  if (!std::isfinite(value)) {
    reader.markFailed();
    return kReadFailed;
  }
  *out = value < 0.0f ? 0.0f : value;
  return kOk;
}

}  // namespace

Constraint::Constraint() { mBox.SetEmpty(); }

Constraint::~Constraint() = default;

bool Constraint::IsKindOf(ClassCode code) const {
  return code == kClassConstraint || BehaviourBase::IsKindOf(code);
}

ResultCode Constraint::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = BehaviourBase::WriteBody(writer);
  if (Failed(result)) return result;
  // Distances of a constraint that is not sticky are not stored, so they come back as 0.
  result = writer.WriteByte(mSticky ? 1 : 0);
  if (Failed(result) || !mSticky) return result;
  result = writeFloat(writer, mSnapDistance);
  if (Failed(result)) return result;
  return writeFloat(writer, mUnsnapDistance);
}

ResultCode Constraint::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = BehaviourBase::ReadBody(reader);
  if (Failed(result)) return result;
  bool sticky = false;
  float snap = 0.0f;
  float unsnap = 0.0f;
  if (reader.IsVersionAtLeast(3, 0, 38)) {
    std::uint8_t byte = 0;
    result = reader.ReadByte(&byte);
    if (Failed(result)) return result;
    sticky = byte != 0;
    if (sticky) {
      result = readDistance(reader, &snap);
      if (Failed(result)) return result;
      if (reader.IsVersionAtLeast(3, 0, 46)) {
        result = readDistance(reader, &unsnap);
        if (Failed(result)) return result;
      } else {
        unsnap = snap;
      }
    }
  }
  // These fields change only after every read has succeeded.
  mSticky = sticky;
  mSnapDistance = snap;
  mUnsnapDistance = unsnap;
  return kOk;
}

Constraint* Constraint::CreateCopyFor(Transform*) { return nullptr; }

void Constraint::GetGizmoPosition(Vector3* out) { *out = Vector3{0.0f, 0.0f, 0.0f}; }

void Constraint::GetGizmoOrientation(Rotation* out) { out->setIdentity(); }

int Constraint::GetRotationFreedom(ValueVariant* out) {
  out->SetType(ValueType::kNone);
  return kFreedomFree;
}

int Constraint::GetTranslationFreedom(ValueVariant* out) {
  out->SetType(ValueType::kNone);
  return kFreedomFree;
}

void Constraint::RecomputeBoundingBox() {
  // An override should call this version: the private stale flag is cleared here, and left set it
  // would force a rebuild on every GetBoundingBox.
  mBox.SetEmpty();
  mBoxStale = false;
}

const BoundingBox& Constraint::GetBoundingBox() {
  if (mBoxStale) RecomputeBoundingBox();
  return mBox;
}

}  // namespace kestrane
