// PropertyAnimator: the animators that play a typed track into one property
// of any object through the typed accessors (float, int, bool, 2- and
// 3-vector, rotation, colour), and VertexDataAnimator, which plays point
// lists into a geometry's vertices. Absolute or, where the class has one, a
// relative form that combines the value with the property's current value.
#pragma once

#include "animation/Animator.h"
#include "animation/TypedTrack.h"

#include <cstdint>

namespace kestrane {

class VertexGeometry;

// TypeCode returns these and IsKindOf compares against them, so each must stay distinct from the
// other class codes.
inline constexpr ClassCode kClassRotationPropertyAnimator = 83;
inline constexpr ClassCode kClassFloatPropertyAnimator = 84;
inline constexpr ClassCode kClassVector2PropertyAnimator = 85;
inline constexpr ClassCode kClassVector3PropertyAnimator = 86;
inline constexpr ClassCode kClassBoolPropertyAnimator = 87;
inline constexpr ClassCode kClassColorPropertyAnimator = 88;
inline constexpr ClassCode kClassIntPropertyAnimator = 89;
inline constexpr ClassCode kClassVertexDataAnimator = 90;

// The value classes: codes, track and how a value is read, combined with
// the current one and written.
struct FloatAnimatorTraits {
  using Track = FloatTrack;
  using Value = float;
  static constexpr ClassCode kCode = kClassFloatPropertyAnimator;
  // Opens the object's section in the stream; EndTag is this plus one. Each class therefore takes
  // two numbers, here 10604 and 10605, and a new tag must avoid both.
  static constexpr std::uint16_t kTag = 10604;
  // Must be the class code of the Track alias above, because ApplyAt casts the stored track to
  // that type on the strength of a check against this code.
  static constexpr ClassCode kTrackKind = kClassFloatTrack;
  // kHasElement decides whether the body carries an element, so changing it changes the stream
  // layout. The other two switch on the id upgrade and the smooth-to-linear replacement in
  // ReadLinks.
  static constexpr bool kHasElement = false, kLegacyIds = false, kSmoothAsLinear = false;
  // The first narrows the modes AcceptsInterpolation allows; the second compiles the relative step
  // of ApplyAt in or out.
  static constexpr bool kOnlyStepLinearEased = false, kRelative = true;
  static constexpr int kDefaultInterpolation = 1;
  // Starts from 0, so if the getter leaves the variable alone, the relative sum is just the
  // track's value.
  static float get(ObjectBase& o, PropertyId id, int) {
    float v = 0.0f;
    o.GetFloatAt(id, 0, 0, &v);
    return v;
  }
  // The element parameter exists only so that ApplyAt can call every traits class alike; this
  // class passes 0 instead.
  static void set(ObjectBase& o, PropertyId id, int, float v) { o.SetFloatAt(id, 0, 0, v); }
  static float combine(float value, float current) { return value + current; }
};

struct IntAnimatorTraits {
  using Track = IntTrack;
  using Value = std::int32_t;
  static constexpr ClassCode kCode = kClassIntPropertyAnimator;
  static constexpr std::uint16_t kTag = 10612;
  static constexpr ClassCode kTrackKind = kClassIntTrack;
  static constexpr bool kHasElement = false, kLegacyIds = false, kSmoothAsLinear = false;
  static constexpr bool kOnlyStepLinearEased = false, kRelative = true;
  static constexpr int kDefaultInterpolation = 1;
  // As for float, 0 is the neutral start if the getter writes nothing.
  static std::int32_t get(ObjectBase& o, PropertyId id, int) {
    std::int32_t v = 0;
    o.GetIntAt(id, 0, 0, &v);
    return v;
  }
  static void set(ObjectBase& o, PropertyId id, int, std::int32_t v) { o.SetIntAt(id, 0, 0, v); }
  static std::int32_t combine(std::int32_t value, std::int32_t current) {
    return track_math::plus(value, current);
  }
};

struct BoolAnimatorTraits {
  using Track = BoolTrack;
  using Value = bool;
  static constexpr ClassCode kCode = kClassBoolPropertyAnimator;
  static constexpr std::uint16_t kTag = 10610;
  static constexpr ClassCode kTrackKind = kClassBoolTrack;
  // Bool and colour are the two classes whose stored ids go through the legacy upgrade.
  static constexpr bool kHasElement = false, kLegacyIds = true, kSmoothAsLinear = false;
  // With kRelative false, ApplyAt always writes the track's value as it is, whatever relative()
  // says.
  static constexpr bool kOnlyStepLinearEased = false, kRelative = false;
  // Mode 0 is the starting mode only here; the other value classes start in mode 1.
  static constexpr int kDefaultInterpolation = 0;
  // ApplyAt's only calls to get and combine are compiled out for this class, so the constant
  // result never reaches a property.
  static bool get(ObjectBase&, PropertyId, int) { return false; }
  static void set(ObjectBase& o, PropertyId id, int, bool v) { o.SetBoolAt(id, 0, 0, v); }
  static bool combine(bool value, bool) { return value; }
};

struct Vector2AnimatorTraits {
  using Track = Vector2Track;
  using Value = Vector2;
  static constexpr ClassCode kCode = kClassVector2PropertyAnimator;
  static constexpr std::uint16_t kTag = 10624;
  static constexpr ClassCode kTrackKind = kClassVector2Track;
  // The element is streamed and handed to the accessors, unlike in the scalar classes, which pass
  // 0.
  static constexpr bool kHasElement = true, kLegacyIds = false, kSmoothAsLinear = false;
  static constexpr bool kOnlyStepLinearEased = false, kRelative = true;
  static constexpr int kDefaultInterpolation = 1;
  static Vector2 get(ObjectBase& o, PropertyId id, int element) {
    Vector2 v;
    o.GetVector2At(id, 0, element, &v);
    return v;
  }
  static void set(ObjectBase& o, PropertyId id, int element, const Vector2& v) {
    o.SetVector2At(id, 0, element, v);
  }
  static Vector2 combine(const Vector2& value, const Vector2& current) {
    return track_math::plus(value, current);
  }
};

struct Vector3AnimatorTraits {
  using Track = Vector3Track;
  using Value = Vector3;
  static constexpr ClassCode kCode = kClassVector3PropertyAnimator;
  static constexpr std::uint16_t kTag = 10608;
  static constexpr ClassCode kTrackKind = kClassVector3Track;
  static constexpr bool kHasElement = true, kLegacyIds = false, kSmoothAsLinear = false;
  static constexpr bool kOnlyStepLinearEased = false, kRelative = true;
  static constexpr int kDefaultInterpolation = 1;
  static Vector3 get(ObjectBase& o, PropertyId id, int element) {
    Vector3 v;
    o.GetVector3At(id, 0, element, &v);
    return v;
  }
  // Takes the same id and element as get, so a relative animation writes back to the very slot it
  // read.
  static void set(ObjectBase& o, PropertyId id, int element, const Vector3& v) {
    o.SetVector3At(id, 0, element, v);
  }
  static Vector3 combine(const Vector3& value, const Vector3& current) { return value.plus(current); }
};

struct ColorAnimatorTraits {
  using Track = ColorTrack;
  using Value = RgbaColor;
  static constexpr ClassCode kCode = kClassColorPropertyAnimator;
  static constexpr std::uint16_t kTag = 10614;
  static constexpr ClassCode kTrackKind = kClassColorTrack;
  static constexpr bool kHasElement = true, kLegacyIds = true, kSmoothAsLinear = false;
  // Accepts modes 0, 1 and 3 only, as the rotation class does.
  static constexpr bool kOnlyStepLinearEased = true, kRelative = true;
  static constexpr int kDefaultInterpolation = 1;
  static RgbaColor get(ObjectBase& o, PropertyId id, int element) {
    RgbaColor c;  // alpha 1 when the getter leaves it
    o.GetColorAt(id, 0, element, &c);
    return c;
  }
  static void set(ObjectBase& o, PropertyId id, int element, const RgbaColor& v) {
    o.SetColorAt(id, 0, element, v);
  }
  // Works on a copy because Add and Clamp change the object they are called on. Clamping comes
  // last since two valid colours can add up to too much: red 0.8 plus 0.5 is 1.3.
  static RgbaColor combine(const RgbaColor& value, const RgbaColor& current) {
    RgbaColor sum = value;
    sum.Add(current);
    sum.Clamp();
    return sum;
  }
};

// The rotation class works through a Rotation held by the animator.
struct RotationAnimatorTraits {
  using Track = RotationTrack;
  using Value = Rotation;
  // There is no get, set or combine here: ApplyAt has a separate branch, chosen by this code, that
  // calls the rotation accessors directly.
  static constexpr ClassCode kCode = kClassRotationPropertyAnimator;
  static constexpr std::uint16_t kTag = 10606;
  static constexpr ClassCode kTrackKind = kClassRotationTrack;
  // The only class with kSmoothAsLinear set, so ReadLinks changes a stored smooth mode to linear
  // before anything plays.
  static constexpr bool kHasElement = true, kLegacyIds = false, kSmoothAsLinear = true;
  static constexpr bool kOnlyStepLinearEased = true, kRelative = true;
  static constexpr int kDefaultInterpolation = 1;
};

// Keeps the link between one track and one target property. It stays abstract: a concrete class
// names the kinds it accepts, and those answers steer both the checks and the stream layout.
// Reading runs body first, then links.
class PropertyAnimator : public Animator {
 public:
  PropertyAnimator();
  ~PropertyAnimator() override;

  // Disconnects and drops track and target.
  void Detach() override;

  // The animator body, then the target property id and, for the classes
  // with one, the target element.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The animator links, the track, the target; reading ends with Connect.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // The first two inputs are the base class's and the track. A relative animator also depends on
  // the property's current value, so the target becomes a third input and the count follows the
  // relative flag.
  [[nodiscard]] int GetInputCount() const override { return 2 + (relative() ? 1 : 0); }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  [[nodiscard]] int GetOutputCount() const override { return 1; }
  // The index is ignored, as there is a single output: the target property.
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;

  [[nodiscard]] TrackBase* GetTrack() const override { return mTrack; }
  [[nodiscard]] ObjectBase* GetTargetObject() const override { return mTarget; }
  [[nodiscard]] PropertyId GetTargetPropertyId() const override { return mTargetPropertyId; }

  // --- the concrete classes' part ------------------------------------------------------
  [[nodiscard]] virtual ClassCode TrackKind() const = 0;
  // ReadLinks casts the checked object to LinkedObject, so an override must name a kind derived
  // from it. Returning 22 also makes the base class leave the property id alone.
  [[nodiscard]] virtual ClassCode TargetKind() const { return 5; }
  // Asked by both WriteBody and ReadBody, so the answer must be fixed for a class; if it varied,
  // the reader would lose its place in the stream.
  [[nodiscard]] virtual bool HasTargetElement() const { return false; }
  // Streams up to 1.0.835 name some properties by their old ids.
  [[nodiscard]] virtual bool UpgradesLegacyId() const { return false; }
  // A stored smooth interpolation plays as linear.
  [[nodiscard]] virtual bool ReadsSmoothAsLinear() const { return false; }

  // Stores track, target and property and connects (run-time creation).
  void SetTrackAndTarget(KeyframeTrack* track, LinkedObject* target, PropertyId id, int element = 2);

  // Null until a track of the right kind is set, and again after Detach; ApplyAt tests for this
  // first.
  [[nodiscard]] KeyframeTrack* track() const { return mTrack; }
  [[nodiscard]] LinkedObject* target() const { return mTarget; }
  [[nodiscard]] int targetElement() const { return mTargetElement; }

 protected:
  // Changes only the number and does not reconnect, unlike SetTrackAndTarget. The vertex animator
  // uses it in its constructor and while reading its body.
  void setTargetPropertyId(PropertyId id) { mTargetPropertyId = id; }

 private:
  // Either null or of kind TrackKind(), which the casts in ApplyAt depend on. Replace it only
  // after Disconnect, as the inputs are reported from it.
  KeyframeTrack* mTrack = nullptr;  // not owned
  LinkedObject* mTarget = nullptr;  // not owned
  // -1 stands for no property chosen; Detach returns to it.
  PropertyId mTargetPropertyId = -1;
  // Matches the default argument of SetTrackAndTarget. A value set at run time is kept unclamped;
  // the limit of 0 to 7 applies when streaming.
  int mTargetElement = 2;
};

// A property animator of one value class (the traits above).
template <class Traits>
class ValuePropertyAnimator : public PropertyAnimator {
 public:
  ValuePropertyAnimator();
  // Detaches at this level, while this class's overrides still take effect; in the base
  // destructor, virtual calls would no longer reach them.
  ~ValuePropertyAnimator() override;

  // Matches its own code, then asks the base, so the animator also answers to the codes of the
  // classes above it.
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == Traits::kCode || PropertyAnimator::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return Traits::kCode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return Traits::kTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return Traits::kTag + 1; }
  [[nodiscard]] ClassCode TrackKind() const override { return Traits::kTrackKind; }
  [[nodiscard]] bool HasTargetElement() const override { return Traits::kHasElement; }
  [[nodiscard]] bool UpgradesLegacyId() const override { return Traits::kLegacyIds; }
  [[nodiscard]] bool ReadsSmoothAsLinear() const override { return Traits::kSmoothAsLinear; }
  // The restricted classes refuse mode 2, for example, while the others take 0 to 4; negative
  // modes are refused by both.
  [[nodiscard]] bool AcceptsInterpolation(int mode) const override {
    return Traits::kOnlyStepLinearEased ? (mode == 0 || mode == 1 || mode == 3) : (mode >= 0 && mode < 5);
  }
  void ApplyAt(float t, int beforeStartMode, int afterEndMode) override;

 private:
  // Working storage that ApplyAt fills from the track before combining and writing; the other
  // value classes never touch it.
  Rotation mRotation;  // the rotation class's value
};

using FloatPropertyAnimator = ValuePropertyAnimator<FloatAnimatorTraits>;
using IntPropertyAnimator = ValuePropertyAnimator<IntAnimatorTraits>;
using BoolPropertyAnimator = ValuePropertyAnimator<BoolAnimatorTraits>;
using Vector2PropertyAnimator = ValuePropertyAnimator<Vector2AnimatorTraits>;
using Vector3PropertyAnimator = ValuePropertyAnimator<Vector3AnimatorTraits>;
using ColorPropertyAnimator = ValuePropertyAnimator<ColorAnimatorTraits>;
using RotationPropertyAnimator = ValuePropertyAnimator<RotationAnimatorTraits>;

// Plays whole point lists instead of single values, so it bypasses the traits template and fixes
// its target property itself.
class VertexDataAnimator : public PropertyAnimator {
 public:
  // The section ends with 10617, so that number is taken as well.
  static constexpr std::uint16_t kBeginTag = 10616;
  VertexDataAnimator();
  ~VertexDataAnimator() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassVertexDataAnimator; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  [[nodiscard]] ClassCode TrackKind() const override { return kClassVertexDataTrack; }
  // The geometry cast in ApplyAt relies on this kind having been checked when the target was
  // stored.
  [[nodiscard]] ClassCode TargetKind() const override { return 22; }
  [[nodiscard]] bool AcceptsInterpolation(int mode) const override {
    return mode == 0 || mode == 1 || mode == 3;
  }
  // No body fields of its own: the target property is always the vertices.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Always three, so the target counts as an input even when the animation is not relative.
  [[nodiscard]] int GetInputCount() const override { return 3; }
  void ApplyAt(float t, int beforeStartMode, int afterEndMode) override;
};

}  // namespace kestrane
