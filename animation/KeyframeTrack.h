// TrackBase, KeyframeTrack and the keys: a track is a resource holding keys
// sorted by strictly increasing time, each a time and a value of the track's
// type. KeyframeTrack owns the keys, finds the key at a time (cached for
// sequential play, binary search for jumps), moves keys in time with the
// links on their elements, keeps tangents up to date through the typed
// tracks' hooks, and reads and writes the track record.
#pragma once

#include "scene/ResourceBase.h"
#include "core/Quaternion.h"
#include "core/RgbaColor.h"
#include "core/Rotation.h"
#include "core/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

inline constexpr ClassCode kClassKeyframeTrack = 133;
inline constexpr ClassCode kClassKeyframe = 142;

inline constexpr PropertyId kPropertyTrackKind = 10100000;
inline constexpr PropertyId kPropertyKeyTimeValue = 10100001;
inline constexpr PropertyId kPropertyKeyTime = 10100002;
inline constexpr PropertyId kPropertyKeyValue = 10100003;
inline constexpr PropertyId kPropertyTrackTension = 10100004;

// EndMode values of the animators, also the tracks' neighbour rules.
inline constexpr int kEndHold = 0;
inline constexpr int kEndLoop = 2;
inline constexpr int kEndFinish = 5;
// Interpolation modes.
inline constexpr int kInterpolateStep = 0;
inline constexpr int kInterpolateLinear = 1;
inline constexpr int kInterpolateSmooth = 2;
inline constexpr int kInterpolateEased = 3;

class TrackBase : public ResourceBase {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] virtual float GetStartTime() const { return 0.0f; }
  [[nodiscard]] virtual float GetEndTime() const { return 0.0f; }
  [[nodiscard]] virtual float GetDuration() const { return 0.0f; }
};

// A key: its time, where its value lives (-1 in the key, -2 never set) and a
// mark flag. The value classes add the value.
class Keyframe : public TypedObject {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] TypedObject* Self() override { return this; }
  // shared false: the neutral value, sourceIndex -1; shared true: 0.
  virtual void InitValue(bool shared) { sourceIndex = shared ? 0 : -1; }
  virtual void ReleaseValue() { sourceIndex = -2; }
  // Time and sourceIndex; the value classes add their fields.
  virtual ResultCode Write(BinaryStreamWriter& writer);
  [[nodiscard]] virtual ResultCode Read(BinaryStreamReader& reader);

  float time = 0.0f;
  std::int32_t sourceIndex = -2;
  std::uint8_t flagged = 0;

 protected:
  // The value follows in the record: no value table exists, so a key that
  // names one keeps its neutral value and from now on holds it itself.
  [[nodiscard]] bool ownsValueAfterRead();
};

class KeyframeTrack : public TrackBase {
 public:
  KeyframeTrack();
  ~KeyframeTrack() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Clears the keys, then the resource detach.
  void Detach() override;

  [[nodiscard]] float GetStartTime() const override;
  [[nodiscard]] float GetEndTime() const override;
  [[nodiscard]] float GetDuration() const override;

  [[nodiscard]] bool SecondPropertyTest(PropertyId) const override { return false; }
  [[nodiscard]] int PropertyElementCountOf(PropertyId id) const override;
  // The marks of the key elements of 10100001..10100003: the key's flag byte.
  void MarkKey(int index, bool on);
  [[nodiscard]] bool IsKeyMarked(int index) const;

  // ObjectBase body, storedKind, tension, key count, the keys.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Counts are checked against the bytes left, times must be finite and
  // strictly increasing; any failure leaves the track empty.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- virtual operations --------------------------------------------------------------
  [[nodiscard]] virtual bool IsKeyIndexValid(PropertyId id, int index) const;
  [[nodiscard]] virtual Keyframe* CreateKey() = 0;
  virtual void DeleteKey(Keyframe* key) { delete key; }
  virtual void UpdateTangent(int) {}
  virtual void UpdateLoopOutTangent() {}
  virtual void UpdateLoopInTangent() {}

  // --- operations ----------------------------------------------------------------------
  // The last key whose time is <= t, or -1 (no keys, t before the first key
  // or not comparable).
  [[nodiscard]] int FindKey(float t);
  [[nodiscard]] float KeyTime(int index) const { return mKeys[static_cast<std::size_t>(index)]->time; }
  // False, changing nothing, when another key already has the time.
  bool SetKeyTime(int index, float t, bool snap);
  void SetTension(float value);
  void ClearKeys();
  [[nodiscard]] int PrevKeyIndex(int index, int mode) const;
  [[nodiscard]] int NextKeyIndex(int index, int mode) const;
  void UpdateAround(int index);
  void UpdateAfterInsert(int index);
  void UpdateAfterRemove(int index);
  void UpdateAll();
  void KeyMoved(int from, int to);
  // Appends a key with its own (neutral) value at a time after the last
  // key; null when the time is not after it or memory runs out.
  Keyframe* AppendKey(float t);

  [[nodiscard]] int keyCount() const { return static_cast<int>(mKeys.size()); }
  [[nodiscard]] Keyframe* keyAt(int index) const { return mKeys[static_cast<std::size_t>(index)]; }
  [[nodiscard]] float tension() const { return mTension; }
  // Stored unclamped, as a record carries it; no tangent update.
  void setStoredTension(float value) { mTension = value; }
  [[nodiscard]] int storedKind() const { return mStoredKind; }
  void setStoredKind(int kind) { mStoredKind = kind; }
  [[nodiscard]] int searchCache() const { return mSearchCache; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  std::vector<Keyframe*> mKeys;  // owned
  int mStoredKind = 0;
  float mTension = 0.25f;
  int mSearchCache = 0;
};

// --- keys --------------------------------------------------------------------------------

class FloatKey : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 143; }
  void InitValue(bool shared) override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  float value = 0.0f;
  float inTangent = 0.0f;
  float outTangent = 0.0f;
};

class BoolKey : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 144; }
  void InitValue(bool shared) override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  bool value = false;
};

class IntKey : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 145; }
  void InitValue(bool shared) override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  std::int32_t value = 0;
  std::int32_t inTangent = 0;
  std::int32_t outTangent = 0;
};

class RotationKey : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 146; }
  void InitValue(bool shared) override;
  void ReleaseValue() override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  // The key's rotation; identity for a key that holds none.
  [[nodiscard]] const Rotation& rotation() const;
  std::unique_ptr<Rotation> value;
  Quaternion control;
};

class Vector2Key : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 147; }
  void InitValue(bool shared) override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  Vector2 value;
  Vector2 inTangent;
  Vector2 outTangent;
};

class Vector3Key : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 148; }
  void InitValue(bool shared) override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  Vector3 value;
  Vector3 inTangent;
  Vector3 outTangent;
};

class VertexDataKey : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 149; }
  void InitValue(bool shared) override;
  void ReleaseValue() override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  // The point count is checked against the bytes left.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  [[nodiscard]] int pointCount() const { return static_cast<int>(points.size()); }
  std::vector<Vector3> points;
};

class ColorKey : public Keyframe {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return 150; }
  void InitValue(bool shared) override;
  ResultCode Write(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader) override;
  RgbaColor value;
};

}  // namespace kestrane
