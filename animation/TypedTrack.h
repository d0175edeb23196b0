// The typed keyframe tracks: FloatTrack, BoolTrack, IntTrack, Vector2Track,
// Vector3Track, ColorTrack (one template over a value traits class),
// RotationTrack (squad through control quaternions) and VertexDataTrack
// (applies point lists to a geometry). Each gives its keys a value type,
// exposes time and value per key as properties, keeps tangents where it
// interpolates smoothly, and evaluates itself at a time for the animators.
#pragma once

#include "animation/KeyframeTrack.h"
#include "core/CurveFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace kestrane {

class VertexGeometry;

// The eight codes have to stay distinct: besides answering TypeCode and IsKindOf, Traits::kCode
// picks the float, bool and color branches inside ValueTrack::ValueAt.
inline constexpr ClassCode kClassFloatTrack = 134;
inline constexpr ClassCode kClassBoolTrack = 135;
inline constexpr ClassCode kClassIntTrack = 136;
inline constexpr ClassCode kClassVector2Track = 137;
inline constexpr ClassCode kClassVector3Track = 138;
inline constexpr ClassCode kClassRotationTrack = 139;
inline constexpr ClassCode kClassVertexDataTrack = 140;
inline constexpr ClassCode kClassColorTrack = 141;

// The fraction a mode puts between two keys: eased for 3, u otherwise.
[[nodiscard]] inline float InterpolationFraction(int mode, float u) {
  return mode == kInterpolateEased ? EaseCurve(u) : u;
}
// Modes 1, 3 and 4 interpolate linearly (3 through the ease curve).
[[nodiscard]] inline bool IsLinearMode(int mode) { return mode == 1 || mode == 3 || mode == 4; }

// --- value arithmetic ----------------------------------------------------------------------

namespace track_math {

// Ints are computed wide and saturate to 32 bits.
[[nodiscard]] inline std::int32_t saturate(double v) {
  // Only NaN differs from itself. It has to go first because it would pass both range tests below,
  // and converting it to an integer is undefined in C++.
  if (!(v == v)) return 0;
  // Out-of-range values are caught before the cast for the same reason, so 3e9 gives 2147483647
  // and -3e9 gives -2147483648.
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);  // truncates towards zero
}

inline float plus(float a, float b) { return a + b; }
inline Vector2 plus(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vector3 plus(const Vector3& a, const Vector3& b) { return a.plus(b); }
// A double holds any sum of two 32-bit ints exactly, so the only loss is the clamp: 2147483647 + 1
// gives 2147483647 instead of overflowing.
inline std::int32_t plus(std::int32_t a, std::int32_t b) { return saturate(double(a) + double(b)); }

inline float minus(float a, float b) { return a - b; }
inline Vector2 minus(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vector3 minus(const Vector3& a, const Vector3& b) { return a.minus(b); }
inline std::int32_t minus(std::int32_t a, std::int32_t b) { return saturate(double(a) - double(b)); }

// f x (b - a) with the ints' difference taken wide and truncated.
inline float scaledDifference(float a, float b, float f) { return f * (b - a); }
inline Vector2 scaledDifference(const Vector2& a, const Vector2& b, float f) {
  return {f * (b.x - a.x), f * (b.y - a.y)};
}
inline Vector3 scaledDifference(const Vector3& a, const Vector3& b, float f) {
  return {f * (b.x - a.x), f * (b.y - a.y), f * (b.z - a.z)};
}
inline std::int32_t scaledDifference(std::int32_t a, std::int32_t b, float f) {
  // The float overloads multiply in float; this one widens first, since b - a can need 33 bits.
  // With a = 3, b = 10 and f = 0.5 it gets 3.5, cut to 3.
  return saturate(double(f) * (double(b) - double(a)));
}

// a + f x (b - a); ints wide, truncated, saturated once.
template <class V>
V lerp(const V& a, const V& b, float f) {
  return plus(a, scaledDifference(a, b, f));
}
inline std::int32_t lerp(std::int32_t a, std::int32_t b, float f) {
  // The step is cut before a is added, so the rounding doesn't depend on the sign of the sum: -5
  // to 2 at 0.5 gives -5 + 3 = -2, where cutting the sum would give -1. The step itself isn't
  // clamped: -2e9 to 2e9 at 0.75 steps by 3e9 and lands on 1e9, while a step clamped to 2147483647
  // would land on 147483647.
  return saturate(double(a) + std::trunc(double(f) * (double(b) - double(a))));
}

// v -/+ tension x (n - p), the ints' d truncated and both sums saturated.
template <class V>
void tangents(const V& v, const V& p, const V& n, float tension, V* in, V* out) {
  // The results are control values on either side of v, not slopes. With v = 5, p = 2, n = 10 and
  // tension 0.25, d is 2, so in is 3 and out is 7.
  const V d = scaledDifference(p, n, tension);
  *in = minus(v, d);
  *out = plus(v, d);
}
inline void tangents(std::int32_t v, std::int32_t p, std::int32_t n, float tension, std::int32_t* in,
                     std::int32_t* out) {
  // d stays a double so that it can exceed 32 bits without being clamped, and the same truncated d
  // serves both sides: p = 2 and n = 9 at tension 0.5 give 3.5, cut to 3, so v = 5 has in 2 and
  // out 8.
  const double d = std::trunc(double(tension) * (double(n) - double(p)));
  *in = saturate(double(v) - d);
  *out = saturate(double(v) + d);
}

inline float bezier(float v0, float c0, float c1, float v1, const float* w) {
  return w[0] * v0 + w[1] * c0 + w[2] * c1 + w[3] * v1;
}
inline Vector2 bezier(const Vector2& v0, const Vector2& c0, const Vector2& c1, const Vector2& v1,
                      const float* w) {
  return {bezier(v0.x, c0.x, c1.x, v1.x, w), bezier(v0.y, c0.y, c1.y, v1.y, w)};
}
inline Vector3 bezier(const Vector3& v0, const Vector3& c0, const Vector3& c1, const Vector3& v1,
                      const float* w) {
  return {bezier(v0.x, c0.x, c1.x, v1.x, w), bezier(v0.y, c0.y, c1.y, v1.y, w),
          bezier(v0.z, c0.z, c1.z, v1.z, w)};
}
inline std::int32_t bezier(std::int32_t v0, std::int32_t c0, std::int32_t c1, std::int32_t v1,
                           const float* w) {
  // Here the whole weighted sum is cut once, unlike the int lerp, which cuts the step before
  // adding.
  return saturate(double(w[0]) * v0 + double(w[1]) * c0 + double(w[2]) * c1 + double(w[3]) * v1);
}

}  // namespace track_math

// --- traits of the value tracks ------------------------------------------------------------

struct FloatTrackTraits {
  using Value = float;
  using Key = FloatKey;
  static constexpr ClassCode kCode = kClassFloatTrack;
  // BeginTag answers this number and EndTag the next one, so a track uses up a pair, here 20100
  // and 20101. A new track needs a pair that no other one has.
  static constexpr std::uint16_t kTag = 20100;
  static constexpr ValueType kValueType = ValueType::kFloat;
  // Counts the floats of the value alone; ValueTrack adds one for the time when it builds the
  // combined property.
  static constexpr int kComponents = 1;
  // Compiles in the smooth mode and the tangent updates. It may be true only if Key has inTangent
  // and outTangent and track_math has overloads that fit Value.
  static constexpr bool kTangents = true;
  static void put(ValueVariant* out, float v) { out->setFloat(v); }
  static float take(const ValueVariant& v) { return v.asFloat(); }
  static void toFloats(float v, float* out) { out[0] = v; }
  static float fromFloats(const float* in) { return in[0]; }
  // What an empty track answers, and what the float track, unlike the others, answers before its
  // first key.
  static float neutral() { return 0.0f; }
};

struct IntTrackTraits {
  using Value = std::int32_t;
  using Key = IntKey;
  static constexpr ClassCode kCode = kClassIntTrack;
  static constexpr std::uint16_t kTag = 20112;
  static constexpr ValueType kValueType = ValueType::kInt;
  static constexpr int kComponents = 1;
  static constexpr bool kTangents = true;
  static void put(ValueVariant* out, std::int32_t v) { out->setInt(v); }
  static std::int32_t take(const ValueVariant& v) { return v.asInt(); }
  // Ints pass through float in the combined property, which is exact only up to 16777216 in
  // magnitude; 16777217 comes back as 16777216. kPropertyKeyValue goes through put and take and
  // keeps the full int.
  static void toFloats(std::int32_t v, float* out) { out[0] = static_cast<float>(v); }
  // Truncates and saturates, so 2.9 gives 2, 1e10 gives 2147483647 and NaN gives 0.
  static std::int32_t fromFloats(const float* in) { return track_math::saturate(in[0]); }
  static std::int32_t neutral() { return 0; }
};

struct BoolTrackTraits {
  using Value = bool;
  using Key = BoolKey;
  static constexpr ClassCode kCode = kClassBoolTrack;
  static constexpr std::uint16_t kTag = 20108;
  static constexpr ValueType kValueType = ValueType::kBool;
  static constexpr int kComponents = 1;
  // A bool has nothing between its two values, so ValueAt holds the earlier key whatever the mode.
  static constexpr bool kTangents = false;
  static void put(ValueVariant* out, bool v) { out->setBool(v); }
  static bool take(const ValueVariant& v) { return v.asBool(); }
  static void toFloats(bool v, float* out) { out[0] = v ? 1.0f : 0.0f; }
  static bool fromFloats(const float* in) { return in[0] != 0.0f; }
  static bool neutral() { return false; }
};

struct Vector2TrackTraits {
  using Value = Vector2;
  using Key = Vector2Key;
  static constexpr ClassCode kCode = kClassVector2Track;
  static constexpr std::uint16_t kTag = 20114;
  static constexpr ValueType kValueType = ValueType::kVector2;
  static constexpr int kComponents = 2;
  static constexpr bool kTangents = true;
  static void put(ValueVariant* out, const Vector2& v) { out->SetVector2(v); }
  static Vector2 take(const ValueVariant& v) { return v.asVector2(); }
  static void toFloats(const Vector2& v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
  }
  static Vector2 fromFloats(const float* in) { return {in[0], in[1]}; }
  static Vector2 neutral() { return {}; }
};

struct Vector3TrackTraits {
  using Value = Vector3;
  using Key = Vector3Key;
  static constexpr ClassCode kCode = kClassVector3Track;
  static constexpr std::uint16_t kTag = 20106;
  static constexpr ValueType kValueType = ValueType::kVector3;
  static constexpr int kComponents = 3;
  static constexpr bool kTangents = true;
  static void put(ValueVariant* out, const Vector3& v) { out->SetVector3(v); }
  static Vector3 take(const ValueVariant& v) { return v.asVector3(); }
  static void toFloats(const Vector3& v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
  }
  static Vector3 fromFloats(const float* in) { return {in[0], in[1], in[2]}; }
  static Vector3 neutral() { return {}; }
};

struct ColorTrackTraits {
  using Value = RgbaColor;
  using Key = ColorKey;
  static constexpr ClassCode kCode = kClassColorTrack;
  static constexpr std::uint16_t kTag = 20110;
  static constexpr ValueType kValueType = ValueType::kColor;
  // Alpha is left out, so a color and its time fit in four floats; fromFloats puts 1 back for it.
  static constexpr int kComponents = 3;
  static constexpr bool kTangents = false;
  static void put(ValueVariant* out, const RgbaColor& v) { out->setColor(v); }
  static RgbaColor take(const ValueVariant& v) { return v.asColor(); }
  static void toFloats(const RgbaColor& v, float* out) {
    out[0] = v.r;
    out[1] = v.g;
    out[2] = v.b;
  }
  static RgbaColor fromFloats(const float* in) {
    RgbaColor c;
    c.Set(in[0], in[1], in[2], 1.0f);
    // Clamped here as in the kPropertyKeyValue setter, so both ways of writing a key through
    // properties store colors in the same range.
    c.Clamp();
    return c;
  }
  static RgbaColor neutral() {
    RgbaColor c;
    c.Clamp();
    return c;
  }
};

// The value type of 10100001 for n floats (time first).
[[nodiscard]] constexpr ValueType CombinedKeyType(int floats) {
  // The count includes the time: 2 for the float, int and bool tracks, 3 for Vector2Track, 4 for
  // Vector3Track and ColorTrack.
  return floats == 2 ? ValueType::kVector2 : floats == 3 ? ValueType::kVector3 : ValueType::kVector4;
}
void PutCombined(ValueVariant* out, const float* values, int floats);
// False when the variant has not that many components.
bool TakeCombined(const ValueVariant& value, float* out, int floats);

template <class Traits>
class ValueTrack : public KeyframeTrack {
 public:
  using Value = typename Traits::Value;
  using Key = typename Traits::Key;

  ValueTrack() = default;
  // The call names its class because a virtual call in a destructor can't reach a further derived
  // override anyway.
  ~ValueTrack() override { ValueTrack::Detach(); }

  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == Traits::kCode || KeyframeTrack::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return Traits::kCode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return Traits::kTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return Traits::kTag + 1; }
  // Null when memory runs out, because of std::nothrow. The cast in key() rests on this override:
  // it holds only while the track's keys are of type Key.
  [[nodiscard]] Keyframe* CreateKey() override { return new (std::nothrow) Key(); }
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override {
    if (id == kPropertyTrackKind) return ValueType::kInt;
    return KeyframeTrack::PropertyType(id);
  }

  // Checks neither the range nor a null key, so i has to lie between 0 and keyCount() - 1.
  [[nodiscard]] Key& key(int i) const { return *static_cast<Key*>(keyAt(i)); }

  [[nodiscard]] Value FirstValue() const { return keyCount() > 0 ? key(0).value : Traits::neutral(); }
  [[nodiscard]] Value LastValue() const {
    return keyCount() > 0 ? key(keyCount() - 1).value : Traits::neutral();
  }

  // Before the first key (or for a time that compares with nothing) the
  // float track answers 0 and the others their first value; at and after
  // the last key, the last value.
  [[nodiscard]] Value ValueAt(float t, int mode, int beforeStartMode, int afterEndMode) {
    if (keyCount() == 0) return Traits::neutral();
    const int i = FindKey(t);
    if (i < 0) return Traits::kCode == kClassFloatTrack ? Traits::neutral() : FirstValue();
    const Key& a = key(i);
    // An exact hit needs no arithmetic, and the last key has no successor, so leaving here also
    // keeps key(i + 1) below inside the track.
    if (t == a.time || i == keyCount() - 1) return a.value;
    if constexpr (Traits::kCode == kClassBoolTrack) {
      return a.value;
    } else {
      const Key& b = key(i + 1);
      // Runs from 0 at a to 1 at b: for keys at 10 and 20, time 12.5 gives 0.25.
      const float u = (t - a.time) / (b.time - a.time);
      if constexpr (Traits::kTangents) {
        if (mode == kInterpolateSmooth) {
          // The loop tangents replace the keys' own only at the two outer ends of the track:
          // mLoopOut leaves the first key and mLoopIn enters the last. With two keys both ends are
          // in the same segment, so both can apply at once.
          const Value& out = (beforeStartMode == kEndLoop && i == 0) ? mLoopOut : a.outTangent;
          const Value& in = (afterEndMode == kEndLoop && i + 1 == keyCount() - 1) ? mLoopIn : b.inTangent;
          float w[4];
          CubicBernsteinWeights(u, &w[0], &w[1], &w[2], &w[3]);
          return track_math::bezier(a.value, out, in, b.value, w);
        }
      }
      // Other modes hold the earlier key's value until the next key. Mode 2 also ends up here on a
      // color track, which has no tangents to follow.
      if (!IsLinearMode(mode)) return a.value;
      const float f = InterpolationFraction(mode, u);
      if constexpr (Traits::kCode == kClassColorTrack) {
        RgbaColor c;
        c.Set(a.value.r + f * (b.value.r - a.value.r), a.value.g + f * (b.value.g - a.value.g),
              a.value.b + f * (b.value.b - a.value.b), 1.0f);
        c.Clamp();
        return c;
      } else {
        return track_math::lerp(a.value, b.value, f);
      }
    }
  }

  void UpdateTangent(int i) override {
    if constexpr (Traits::kTangents) {
      if (i < 0 || i >= keyCount()) return;
      Key& k = key(i);
      // The key's own tangents use neighbours found with end mode 0. The looped versions go to
      // mLoopOut and mLoopIn, so ValueAt can choose between them by end mode without recomputing
      // anything.
      track_math::tangents(k.value, key(PrevKeyIndex(i, 0)).value, key(NextKeyIndex(i, 0)).value,
                           tension(), &k.inTangent, &k.outTangent);
    }
  }
  void UpdateLoopOutTangent() override {
    if constexpr (Traits::kTangents) {
      if (keyCount() == 0) return;
      Value unused;
      // Only the out half is kept, because the curve leaves key 0 and enters the last key, which
      // UpdateLoopInTangent handles.
      track_math::tangents(key(0).value, key(PrevKeyIndex(0, kEndLoop)).value,
                           key(NextKeyIndex(0, kEndLoop)).value, tension(), &unused, &mLoopOut);
    }
  }
  void UpdateLoopInTangent() override {
    if constexpr (Traits::kTangents) {
      if (keyCount() == 0) return;
      const int last = keyCount() - 1;
      // v_last + tension x (v_p - v_n): the out form with the neighbours swapped.
      Value unused;
      // For v = 5, p = 2, n = 10 at tension 0.25 the swap turns d from 2 into -2, so the out
      // result is 3, which is the in tangent.
      track_math::tangents(key(last).value, key(NextKeyIndex(last, kEndLoop)).value,
                           key(PrevKeyIndex(last, kEndLoop)).value, tension(), &unused, &mLoopIn);
    }
  }

  // The key's own value; false for a key without one (or out of range).
  bool SetKeyValue(int i, const Value& v) {
    if (i < 0 || i >= keyCount() || key(i).sourceIndex != -1) return false;
    key(i).value = v;
    // A key's value also enters its neighbours' tangents, so those have to be renewed along with
    // its own.
    if constexpr (Traits::kTangents) UpdateAround(i);
    return true;
  }
  // The value from the trailing components, then the key moves to the time.
  bool SetKeyTimeValue(int i, const float* values) {
    if (i < 0 || i >= keyCount()) return false;
    // The result isn't used: a key whose sourceIndex isn't -1 refuses the value but is still
    // moved. The value goes first because i names this key only while the order of the keys
    // stands.
    SetKeyValue(i, Traits::fromFloats(values + 1));
    return SetKeyTime(i, values[0], true);
  }

  [[nodiscard]] const Value& loopOut() const { return mLoopOut; }
  [[nodiscard]] const Value& loopIn() const { return mLoopIn; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override {
    // The track's own table is searched first, so an entry here wins over one with the same id
    // further up.
    if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
    return KeyframeTrack::findProperty(id);
  }

 private:
  static constexpr int kFloats = Traits::kComponents + 1;
  // The table's functions are captureless lambdas stored as plain pointers, so the object comes in
  // as an argument. The cast holds because findProperty hands out this table only for tracks of
  // this instantiation.
  static ValueTrack& self(ObjectBase& o) { return static_cast<ValueTrack&>(o); }

  static inline const PropertyDescriptor kProperties[] = {
      {kPropertyKeyTimeValue, CombinedKeyType(kFloats), kPropertyList,
       [](ObjectBase& o, int index, ValueVariant* out) {
         float values[kFloats];
         values[0] = self(o).KeyTime(index);
         Traits::toFloats(self(o).key(index).value, values + 1);
         PutCombined(out, values, kFloats);
         return kOk;
       },
       [](ObjectBase& o, int index, const ValueVariant& v) {
         float values[kFloats];
         // A value with the wrong number of components is turned away before the key is touched.
         if (!TakeCombined(v, values, kFloats)) return kNothingDone;
         return self(o).SetKeyTimeValue(index, values) ? kOk : kNothingDone;
       }},
      {kPropertyKeyValue, Traits::kValueType, kPropertyList,
       [](ObjectBase& o, int index, ValueVariant* out) {
         Traits::put(out, self(o).key(index).value);
         return kOk;
       },
       [](ObjectBase& o, int index, const ValueVariant& v) {
         Value value = Traits::take(v);
         if constexpr (Traits::kCode == kClassColorTrack) value.Clamp();
         return self(o).SetKeyValue(index, value) ? kOk : kNothingDone;
       }},
  };

  // One pair per track is enough, as only the first and last key can need a looped tangent. They
  // are as fresh as the last calls of UpdateLoopOutTangent and UpdateLoopInTangent.
  Value mLoopOut = Traits::neutral();
  Value mLoopIn = Traits::neutral();
};

using FloatTrack = ValueTrack<FloatTrackTraits>;
using BoolTrack = ValueTrack<BoolTrackTraits>;
using IntTrack = ValueTrack<IntTrackTraits>;
using Vector2Track = ValueTrack<Vector2TrackTraits>;
using Vector3Track = ValueTrack<Vector3TrackTraits>;
using ColorTrack = ValueTrack<ColorTrackTraits>;

// --- RotationTrack -------------------------------------------------------------------------

class RotationTrack : public KeyframeTrack {
 public:
  static constexpr std::uint16_t kTag = 20104;

  RotationTrack();
  ~RotationTrack() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassRotationTrack; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kTag + 1; }
  [[nodiscard]] Keyframe* CreateKey() override { return new (std::nothrow) RotationKey(); }
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  // As in ValueTrack, the cast relies on CreateKey making the matching key type, and i has to be
  // in range.
  [[nodiscard]] RotationKey& key(int i) const { return *static_cast<RotationKey*>(keyAt(i)); }
  void FirstValue(Rotation* out) const;
  void LastValue(Rotation* out) const;
  // Squad for mode 2, whole-turn interpolation for 1, 3 and 4, else steps.
  void ValueAt(float t, int mode, int beforeStartMode, int afterEndMode, Rotation* out);

  void UpdateTangent(int i) override;
  void UpdateLoopOutTangent() override;
  void UpdateLoopInTangent() override;

  bool SetKeyValue(int i, const Rotation& value);
  bool SetKeyTimeValue(int i, const float* values);

  [[nodiscard]] const Quaternion& loopOut() const { return mLoopOut; }
  [[nodiscard]] const Quaternion& loopIn() const { return mLoopIn; }
  // The squad control of q between its neighbours p and n, at a tension.
  static Quaternion ControlPoint(const Quaternion& p, const Quaternion& q, const Quaternion& n,
                                 float tension);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
  [[nodiscard]] const Quaternion& quaternionOf(int i) const { return key(i).rotation().quaternion(); }

  Quaternion mLoopOut;
  Quaternion mLoopIn;
};

// --- VertexDataTrack -----------------------------------------------------------------------

class VertexDataTrack : public KeyframeTrack {
 public:
  static constexpr std::uint16_t kTag = 20102;

  VertexDataTrack();
  ~VertexDataTrack() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassVertexDataTrack; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kTag + 1; }
  [[nodiscard]] Keyframe* CreateKey() override { return new (std::nothrow) VertexDataKey(); }
  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;

  [[nodiscard]] VertexDataKey& key(int i) const { return *static_cast<VertexDataKey*>(keyAt(i)); }
  // The key's points on the geometry's first vertices (added with add).
  void ApplyKey(int i, bool add, VertexGeometry* geometry);
  void ApplyFirst(bool add, VertexGeometry* geometry);
  void ApplyLast(bool add, VertexGeometry* geometry);
  void ApplyAt(float t, int mode, bool add, VertexGeometry* geometry);

  // Copies the points when their count is the key's.
  bool SetKeyPoints(int i, const IntArray& points);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
};

}  // namespace kestrane
