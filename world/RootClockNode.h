// RootClockNode: the world's clock. Its value in seconds advances while it
// runs, forwards or backwards, between a start and an end, optionally
// wrapping around; the engine clock feeds it each frame's elapsed time, and
// page commands and clock actions run, stop and seek it through its
// properties. Every universe has exactly one, kept by its registry.
#pragma once

#include "core/SceneNode.h"

namespace kestrane {

inline constexpr ClassCode kClassRootClockNode = 59;

// Root clock properties.
inline constexpr PropertyId kPropertyClockValue = 40002000;
inline constexpr PropertyId kPropertyClockStart = 40002001;
inline constexpr PropertyId kPropertyClockEnd = 40002002;
inline constexpr PropertyId kPropertyClockRunning = 40002003;
inline constexpr PropertyId kPropertyClockForward = 40002004;
inline constexpr PropertyId kPropertyClockLoop = 40002005;

class RootClockNode : public SceneNode {
 public:
  static constexpr std::uint16_t kBeginTag = 10000;

  RootClockNode();
  ~RootClockNode() override;

  // --- object operations -----------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassRootClockNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }

  // The scene-node body, then value, rate, running, forward, loop, start, end.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Read without merging.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- update graph ----------------------------------------------------------------------
  // One output, the node itself on every property, so that whatever reads the
  // clock depends on it.
  [[nodiscard]] int GetOutputCount() const override { return 1; }
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  // Advance.
  ResultCode Evaluate() override { return Advance(); }

  // --- clock -----------------------------------------------------------------------------

  // value := t, raised to start, then lowered to end; the pending step
  // becomes 0. A non-finite t is ignored.
  void SetTime(float t);
  // RoundToTenth(v); ignored below 0 or when not finite; at most end - 1.
  void SetStart(float v);
  // RoundToTenth(v); ignored below 1 or when not finite; at least start + 1.
  void SetEnd(float v);
  // v to the nearest tenth, halves away from zero. NaN gives 0, and values
  // beyond +-2e8 (where a float has no tenths left) are clamped first.
  [[nodiscard]] static float RoundToTenth(float v);
  // Not running: kNothingDone, nothing changes. Otherwise the value moves by
  // rate x pending step in the clock's direction, wrapping by the overshoot
  // when looping, and is clamped to [start, end]; pending step 0; kOk.
  ResultCode Advance();
  // The record body without the tags. Without merge every field is read into
  // the node and then held to the setters' bounds; with merge only the bounds
  // widen (start lower, end higher). The pending step becomes 0 either way.
  // Non-finite values fail the read with kReadFailed, changing none of the
  // clock fields.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader, bool merge);

  // Starts or stops the clock when that changes its state, zeroing the pending
  // step; answers the previous state.
  bool setRunning(bool running);

  [[nodiscard]] float value() const { return mValue; }
  [[nodiscard]] float pendingStep() const { return mPendingStep; }
  // The frame step stores the elapsed time here.
  void setPendingStep(float step) { mPendingStep = step; }
  [[nodiscard]] float rate() const { return mRate; }
  void setRate(float rate) { mRate = rate; }
  [[nodiscard]] bool isRunning() const { return mRunning; }
  [[nodiscard]] bool isForward() const { return mForward; }
  void setForward(bool forward) { mForward = forward; }
  [[nodiscard]] bool isLooping() const { return mLoop; }
  void setLooping(bool loop) { mLoop = loop; }
  [[nodiscard]] float start() const { return mStart; }
  [[nodiscard]] float end() const { return mEnd; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  struct Record;

  static const PropertyDescriptor kProperties[];

  float mValue = 0.0f;
  float mPendingStep = 0.0f;
  float mRate = 1.0f;
  bool mRunning = false;
  bool mForward = true;
  bool mLoop = true;
  float mStart = 0.0f;
  float mEnd = 120.0f;
};

}  // namespace kestrane
