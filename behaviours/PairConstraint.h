// PairConstraint: the abstract constraint that keeps a driven object at
// captured offsets (position, orientation, scale) from a reference
// Transform. Each offset applies while its lock bit is set; the position
// offset is expressed in one of four frames of the reference (full frame,
// scaled not rotated, rotated not scaled, translated only). It adopts a drag
// of its driven object (FollowDrag re-captures) instead of pulling it back.
#pragma once

#include "behaviours/Constraint.h"

#include <cstdint>

namespace kestrane {

class TransformNode;

inline constexpr ClassCode kClassPairConstraint = 64;

inline constexpr PropertyId kPropertyPairPositionOffset = 40206000;
inline constexpr PropertyId kPropertyPairOrientationOffset = 40206001;
inline constexpr PropertyId kPropertyPairScaleOffset = 40206002;
inline constexpr PropertyId kPropertyPairPositionLocked = 40206003;
inline constexpr PropertyId kPropertyPairOrientationLocked = 40206004;
inline constexpr PropertyId kPropertyPairScaleLocked = 40206005;
inline constexpr PropertyId kPropertyPairFollowsRotation = 40206006;
inline constexpr PropertyId kPropertyPairFollowsScale = 40206007;

// The sub argument of the Vector3 and Rotation accessors that reads and
// writes 40206000 and 40206001 in the scene frame.
inline constexpr int kSceneFrameQualifier = 3;

class PairConstraint : public Constraint {
 public:
  // Pair-flag bits.
  static constexpr std::uint8_t kPositionLocked = 1;
  static constexpr std::uint8_t kOrientationLocked = 2;
  static constexpr std::uint8_t kScaleLocked = 4;
  static constexpr std::uint8_t kLockBits = 7;
  // The position frame (flags & kFrameBits).
  static constexpr std::uint8_t kFrameFull = 0;
  static constexpr std::uint8_t kFrameScaled = 16;   // ignores the reference rotation
  static constexpr std::uint8_t kFrameRotated = 32;  // ignores the reference scale
  static constexpr std::uint8_t kFrameTranslated = 48;
  static constexpr std::uint8_t kFrameBits = 48;

  PairConstraint();
  ~PairConstraint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Releases both registrations and both references.
  void Detach() override;

  // 40206000 and 40206001 with sub 3 work in the scene frame; the other
  // accessors and ids are the table's.
  ResultCode GetVector3(PropertyId id, int sub, Vector3* out) override;
  ResultCode SetVector3(PropertyId id, int sub, const Vector3& value) override;
  ResultCode GetRotation(PropertyId id, int sub, Rotation* out) override;
  ResultCode SetRotation(PropertyId id, int sub, const Rotation& value) override;

  // The Constraint body, the three offsets and the pair-flag byte.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Non-finite offsets fail the record; the scale offset is kept away from
  // 0 as its setter keeps it.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // The reference (class 49), then the driven node (class 120).
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- the update graph ----------------------------------------------------------------------
  [[nodiscard]] bool CanFollowDrag() const override { return true; }
  // 2 while any lock is set: (this, any) and (reference, by locks and frame).
  [[nodiscard]] int GetInputCount() const override;
  [[nodiscard]] int GetOutputCount() const override { return 1; }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // (driven node, the channel of the locks).
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // Each locked channel's target goes to the driven node with the weight;
  // kNothingDone without a lock.
  ResultCode Evaluate() override;
  // Re-captures each locked offset whose channel matches id; the mode flags
  // are not used.
  bool FollowDrag(int modeFlags, PropertyId id) override;
  bool ReplaceOutput(ObjectBase* oldOutput, ObjectBase* newOutput) override;

  // --- constraint operations -----------------------------------------------------------------
  [[nodiscard]] Transform* GetDrivenTransform() const override;
  [[nodiscard]] Transform* GetReferenceTransform() const override { return mReference; }
  // Position locked: kFreedomFixed with the target position; else free.
  int GetTranslationFreedom(ValueVariant* out) override;
  void RecaptureOffsets() override { CaptureAllOffsets(); }

  // --- operations ----------------------------------------------------------------------------
  // Stores both and registers with them; all three locks on, full frame;
  // with capture, every offset is taken from the present placement.
  void SetObjects(Transform* reference, TransformNode* driven, bool capture);
  // The position offset that puts the target position at p (scene frame).
  void CapturePositionOffset(const Vector3& p);
  void CaptureOrientationOffset();
  void CaptureScaleOffset();
  // Position, orientation, scale, from the driven transform's present values.
  void CaptureAllOffsets();
  // The offsets that a change of that driven Transform property invalidates
  // are re-captured, whatever the locks.
  void OnDrivenPropertyChanged(PropertyId id);
  // Nothing when unchanged; switching on captures that offset first; the
  // universe is told either way.
  void SetPositionLocked(bool on);
  void SetOrientationLocked(bool on);
  void SetScaleLocked(bool on);
  // Nothing when unchanged; else the frame bit changes and, while the
  // position is locked, its offset is re-captured in the new frame.
  void SetFollowsRotation(bool on);
  void SetFollowsScale(bool on);
  // The target position in the scene frame from the position offset.
  void ComputeTargetPosition(Vector3* out) const;

  // --- fields --------------------------------------------------------------------------------
  [[nodiscard]] TransformNode* drivenNode() const { return mDriven; }
  [[nodiscard]] const Vector3& positionOffset() const { return mPositionOffset; }
  [[nodiscard]] const Rotation& orientationOffset() const { return mOrientationOffset; }
  [[nodiscard]] const Vector3& scaleOffset() const { return mScaleOffset; }
  void setPositionOffset(const Vector3& offset) { mPositionOffset = offset; }
  void setOrientationOffset(const Rotation& offset) { mOrientationOffset.Assign(offset); }
  // Components below 0.01 in magnitude become +-0.01.
  void setScaleOffset(const Vector3& offset);
  [[nodiscard]] std::uint8_t pairFlags() const { return mFlags; }
  // The whole byte as stored, nothing captured.
  void setPairFlags(std::uint8_t flags) { mFlags = flags; }
  [[nodiscard]] bool isLocked(std::uint8_t bit) const { return (mFlags & bit) != 0; }
  [[nodiscard]] std::uint8_t frame() const { return mFlags & kFrameBits; }

  // The channel id on the driven node for a lock set (bits 0-2); -1 for none.
  [[nodiscard]] static PropertyId OutputChannelFor(std::uint8_t locks);
  // The reference property read for a lock set and a frame.
  [[nodiscard]] static PropertyId ReferencePropertyFor(std::uint8_t locks, std::uint8_t frame);

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void releaseReference();
  void releaseDriven();
  void setLockBit(std::uint8_t bit, bool on);
  void setFrameBit(std::uint8_t bit, bool set);
  // The driven node's transform moved to the universe: re-read the graph.
  void tellUniverse();

  Transform* mReference = nullptr;  // not owned
  TransformNode* mDriven = nullptr;  // not owned
  Vector3 mPositionOffset;
  Rotation mOrientationOffset;
  Vector3 mScaleOffset{1.0f, 1.0f, 1.0f};
  std::uint8_t mFlags = kLockBits;
};

}  // namespace kestrane
