/*
 * Implements two kinds of keyframe track, one for rotations and one for lists of vertex positions,
 * with helpers that pack a key's time and value into one vector. Both find the key for a time with
 * FindKey and then either hold that key or blend it with the next one. Rotations can also follow a
 * smooth curve through control quaternions that are computed ahead of time, so these must be
 * refreshed when a key changes. Vertex keys are written straight into a geometry, replacing its
 * positions or adding to them.
 */
#include "animation/TypedTrack.h"

#include "scene/VertexGeometry.h"
#include "core/IntArray.h"

namespace kestrane {

// Any size other than 2 or 3 is handled as 4, so v must then hold four floats.
void PutCombined(ValueVariant* out, const float* v, int floats) {
  if (floats == 2) {
    out->SetVector2({v[0], v[1]});
  } else if (floats == 3) {
    out->SetVector3({v[0], v[1], v[2]});
  } else {
    out->SetVector4({v[0], v[1], v[2], v[3]});
  }
}

// The variant's type must match the size exactly; nothing is converted. On false, out is left
// untouched.
bool TakeCombined(const ValueVariant& value, float* out, int floats) {
  if (value.type() != CombinedKeyType(floats)) return false;
  if (floats == 2) {
    const Vector2 v = value.asVector2();
    out[0] = v.x;
    out[1] = v.y;
  } else if (floats == 3) {
    const Vector3 v = value.asVector3();
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
  } else {
    const Vector4 v = value.asVector4();
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
  }
  return true;
}

// --- RotationTrack -----------------------------------------------------------------------

namespace {

RotationTrack& asRotationTrack(ObjectBase& o) { return static_cast<RotationTrack&>(o); }
VertexDataTrack& asVertexTrack(ObjectBase& o) { return static_cast<VertexDataTrack&>(o); }

// Only compared with another squared distance, so no square root is needed.
float distanceSquared(const Quaternion& a, const Quaternion& b) {
  const float dw = a.w - b.w, dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dw * dw + dx * dx + dy * dy + dz * dz;
}

}  // namespace

// The combined form is the time followed by the three Euler angles, the order that SetKeyTimeValue
// takes apart. A value of another type is answered with kNothingDone.
const PropertyDescriptor RotationTrack::kProperties[] = {
    {kPropertyKeyTimeValue, ValueType::kVector4, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       RotationTrack& track = asRotationTrack(o);
       const Vector3& e = track.key(index).rotation().eulerAngles();
       out->SetVector4({track.KeyTime(index), e.x, e.y, e.z});
       return kOk;
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       float values[4];
       if (!TakeCombined(v, values, 4)) return kNothingDone;
       return asRotationTrack(o).SetKeyTimeValue(index, values) ? kOk : kNothingDone;
     }},
    {kPropertyKeyValue, ValueType::kRotation, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       out->SetRotation(asRotationTrack(o).key(index).rotation());
       return kOk;
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       return asRotationTrack(o).SetKeyValue(index, v.rotation()) ? kOk : kNothingDone;
     }},
};

RotationTrack::RotationTrack() { setStoredTension(1.0f); }

RotationTrack::~RotationTrack() { RotationTrack::Detach(); }

bool RotationTrack::IsKindOf(ClassCode code) const {
  return code == kClassRotationTrack || KeyframeTrack::IsKindOf(code);
}

ValueType RotationTrack::PropertyType(PropertyId id) const {
  if (id == kPropertyTrackKind) return ValueType::kInt;
  return KeyframeTrack::PropertyType(id);
}

const PropertyDescriptor* RotationTrack::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return KeyframeTrack::findProperty(id);
}

// An empty track gives the identity rotation, as LastValue and ValueAt do too.
void RotationTrack::FirstValue(Rotation* out) const {
  if (keyCount() == 0) {
    out->setIdentity();
  } else {
    out->Assign(key(0).rotation());
  }
}

void RotationTrack::LastValue(Rotation* out) const {
  if (keyCount() == 0) {
    out->setIdentity();
  } else {
    out->Assign(key(keyCount() - 1).rotation());
  }
}

void RotationTrack::ValueAt(float t, int mode, int beforeStartMode, int afterEndMode, Rotation* out) {
  if (keyCount() == 0) {
    out->setIdentity();
    return;
  }
  const int i = FindKey(t);
  if (i < 0) {
    FirstValue(out);
    return;
  }
  const RotationKey& a = key(i);
  // Holds key i when t falls exactly on it, when no key follows, or when the mode is neither
  // smooth nor linear. The last-key test also keeps key(i + 1) below in range.
  if (t == a.time || i == keyCount() - 1 || (mode != kInterpolateSmooth && !IsLinearMode(mode))) {
    out->Assign(a.rotation());
    return;
  }
  const RotationKey& b = key(i + 1);
  // The fraction of the way from a to b: with keys at 2 and 4, t = 2.5 gives 0.25.
  const float u = (t - a.time) / (b.time - a.time);
  if (mode == kInterpolateSmooth) {
    // When looping, the first key's outgoing and the last key's incoming control come from the
    // loop versions. In a track of two keys the only segment can use both, as i is 0 and i + 1 is
    // the last index.
    const Quaternion& ca = (beforeStartMode == kEndLoop && i == 0) ? mLoopOut : a.control;
    const Quaternion& cb = (afterEndMode == kEndLoop && i + 1 == keyCount() - 1) ? mLoopIn : b.control;
    Quaternion q;
    q.SetSquad(a.rotation().quaternion(), ca, cb, b.rotation().quaternion(), u);
    out->SetQuaternion(q);
    return;
  }
  out->SetInterpolatedTurns(a.rotation(), b.rotation(), InterpolationFraction(mode, u));
}

// Computes the squad control quaternion q * exp(-(log(q⁻¹n) + log(q⁻¹p)) / 4), with the
// exponential raised to the tension. For turns of 0, 10 and 40 degrees about one axis, the steps
// from the middle key are -10 and +30; their sum over -4 is -5, so at tension 1 the control lies
// at 5 degrees. Evenly spaced keys cancel out and give q itself.
Quaternion RotationTrack::ControlPoint(const Quaternion& pIn, const Quaternion& q, const Quaternion& nIn,
                                       float tension) {
  Quaternion p = pIn;
  Quaternion n = nIn;
  // A quaternion and its negative are the same rotation. Taking the sign nearer to q makes the
  // logarithms measure the short way round: for q = (1,0,0,0) and p = (-1,0,0,0) the squared
  // distances are 4 and 0, so p is flipped.
  if (distanceSquared(q, p) > distanceSquared(q, p.negated())) p = p.negated();
  if (distanceSquared(q, n) > distanceSquared(q, n.negated())) n = n.negated();
  // The conjugate equals the inverse only for unit quaternions, so the keys must be normalized.
  const Quaternion inverse = q.conjugate();
  Quaternion logNext;
  logNext.SetLog(QuaternionProduct(inverse, n));
  Quaternion logPrev;
  logPrev.SetLog(QuaternionProduct(inverse, p));
  const Quaternion sum(-(logNext.w + logPrev.w) / 4.0f, -(logNext.x + logPrev.x) / 4.0f,
                       -(logNext.y + logPrev.y) / 4.0f, -(logNext.z + logPrev.z) / 4.0f);
  Quaternion c;
  c.SetExp(sum);
  Quaternion powered;
  // Tension 1 leaves c unchanged; tension 0 makes it the identity, which puts the control on q.
  powered.SetPower(c, tension);
  return QuaternionProduct(q, powered);
}

// Takes the neighbours for end mode 0. The loop versions for the first and last key are kept apart
// in mLoopOut and mLoopIn, so ValueAt can choose between them by its mode arguments.
void RotationTrack::UpdateTangent(int i) {
  if (i < 0 || i >= keyCount()) return;
  key(i).control = ControlPoint(quaternionOf(PrevKeyIndex(i, 0)), quaternionOf(i),
                                quaternionOf(NextKeyIndex(i, 0)), tension());
}

void RotationTrack::UpdateLoopOutTangent() {
  if (keyCount() == 0) return;
  mLoopOut = ControlPoint(quaternionOf(PrevKeyIndex(0, kEndLoop)), quaternionOf(0),
                          quaternionOf(NextKeyIndex(0, kEndLoop)), tension());
}

void RotationTrack::UpdateLoopInTangent() {
  if (keyCount() == 0) return;
  const int last = keyCount() - 1;
  mLoopIn = ControlPoint(quaternionOf(PrevKeyIndex(last, kEndLoop)), quaternionOf(last),
                         quaternionOf(NextKeyIndex(last, kEndLoop)), tension());
}

bool RotationTrack::SetKeyValue(int i, const Rotation& value) {
  // A key whose sourceIndex is not -1 does not accept a value of its own.
  if (i < 0 || i >= keyCount() || key(i).sourceIndex != -1) return false;
  RotationKey& k = key(i);
  if (!k.value) k.value = std::make_unique<Rotation>();
  k.value->Assign(value);
  // Must follow the assignment, since the controls are computed from the quaternions of a key and
  // its neighbours.
  UpdateAround(i);
  return true;
}

// The value is set first, while i is certain to name this key. Its result is ignored, so a key
// that refuses the value still gets the new time, and the answer is that of SetKeyTime alone.
bool RotationTrack::SetKeyTimeValue(int i, const float* values) {
  if (i < 0 || i >= keyCount()) return false;
  Rotation r;
  r.SetEulerAngles(values[1], values[2], values[3]);
  SetKeyValue(i, r);
  return SetKeyTime(i, values[0], true);
}

// --- VertexDataTrack ---------------------------------------------------------------------

const PropertyDescriptor VertexDataTrack::kProperties[] = {
    {kPropertyKeyValue, ValueType::kPointList, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       const VertexDataKey& key = asVertexTrack(o).key(index);
       out->setPoints(key.points.data(), key.pointCount());
       return kOk;
     },
     nullptr},
};

VertexDataTrack::VertexDataTrack() = default;

VertexDataTrack::~VertexDataTrack() { VertexDataTrack::Detach(); }

bool VertexDataTrack::IsKindOf(ClassCode code) const {
  return code == kClassVertexDataTrack || KeyframeTrack::IsKindOf(code);
}

ValueType VertexDataTrack::PropertyType(PropertyId id) const {
  if (id == kPropertyTrackKind) return ValueType::kInt;
  // This track offers no combined time and value, unlike the rotation track.
  if (id == kPropertyKeyTimeValue) return ValueType::kNone;
  return KeyframeTrack::PropertyType(id);
}

const PropertyDescriptor* VertexDataTrack::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return KeyframeTrack::findProperty(id);
}

// Overwrites points but never resizes the key: a key of 8 points refuses a list of 7. A null entry
// in the list leaves that point as it was.
bool VertexDataTrack::SetKeyPoints(int i, const IntArray& points) {
  if (i < 0 || i >= keyCount()) return false;
  VertexDataKey& k = key(i);
  if (k.sourceIndex != -1 || points.count() != k.pointCount()) return false;
  for (int p = 0; p < points.count(); ++p) {
    if (const Vector3* point = points.getPointer<Vector3>(p)) k.points[static_cast<std::size_t>(p)] = *point;
  }
  return true;
}

// With add, each vertex is read back and the key's point is added, so the effect accumulates: a
// coordinate of 1 and a key value of 2 give 3, and a second call gives 5. Vertices beyond the
// key's points stay as they are.
void VertexDataTrack::ApplyKey(int i, bool add, VertexGeometry* geometry) {
  if (geometry == nullptr || i < 0 || i >= keyCount()) return;
  const VertexDataKey& k = key(i);
  geometry->BeginChange(add ? 257 : 256);
  const int n = std::min(k.pointCount(), geometry->vertexCount());
  for (int v = 0; v < n; ++v) {
    Vector3 p = k.points[static_cast<std::size_t>(v)];
    if (add) {
      Vector3 current;
      geometry->GetVertexPosition(v, &current);
      p = p.plus(current);
    }
    geometry->SetVertexPosition(v, p);
  }
  geometry->EndChange();
}

void VertexDataTrack::ApplyFirst(bool add, VertexGeometry* geometry) {
  if (keyCount() > 0) ApplyKey(0, add, geometry);
}

void VertexDataTrack::ApplyLast(bool add, VertexGeometry* geometry) {
  if (keyCount() > 0) ApplyKey(keyCount() - 1, add, geometry);
}

void VertexDataTrack::ApplyAt(float t, int mode, bool add, VertexGeometry* geometry) {
  if (geometry == nullptr || keyCount() == 0) return;
  const int i = FindKey(t);
  if (i < 0) {
    ApplyFirst(add, geometry);
    return;
  }
  // Only modes that IsLinearMode accepts are blended; any other holds key i. Past this test key(i
  // + 1) exists.
  if (t == key(i).time || i == keyCount() - 1 || !IsLinearMode(mode)) {
    ApplyKey(i, add, geometry);
    return;
  }
  const VertexDataKey& a = key(i);
  const VertexDataKey& b = key(i + 1);
  const float f = InterpolationFraction(mode, (t - a.time) / (b.time - a.time));
  geometry->BeginChange(add ? 257 : 256);
  // The smallest of the three counts keeps every access in range: 12 vertices with keys of 10 and
  // 8 points change only the first 8.
  const int n = std::min({geometry->vertexCount(), a.pointCount(), b.pointCount()});
  for (int v = 0; v < n; ++v) {
    const Vector3& pa = a.points[static_cast<std::size_t>(v)];
    const Vector3& pb = b.points[static_cast<std::size_t>(v)];
    // Moves from pa towards pb by f: 2 and 6 with f = 0.25 give 3.
    Vector3 p = pa.plus(track_math::scaledDifference(pa, pb, f));
    if (add) {
      Vector3 current;
      geometry->GetVertexPosition(v, &current);
      p = p.plus(current);
    }
    geometry->SetVertexPosition(v, p);
  }
  geometry->EndChange();
}

}  // namespace kestrane
