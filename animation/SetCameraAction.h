// SetCameraAction (class code 193, stream type 40130): makes its camera the
// camera of the active view, and on stop puts back the camera that was
// active when it started.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassSetCameraAction = 193;

class SetCameraAction : public ActionBase {
 public:
  SetCameraAction();
  ~SetCameraAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSetCameraAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Leaves the camera's driving list, forgets it and the saved camera.
  void Detach() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40130; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40131; }

  // Links pass only: the camera, then (stream mode 1 from 1.0.838) the
  // saved camera.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  void Start(float overshoot) override;
  void Stop() override { Restore(); }
  void Restore() override;
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? camera() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  // The camera becomes a driven object of the action.
  void setCamera(ObjectBase* camera);
  [[nodiscard]] ObjectBase* camera() const { return mCamera.target(); }
  [[nodiscard]] ObjectBase* savedCamera() const { return mSaved.target(); }

 private:
  ObjectLink mCamera;
  ObjectLink mSaved;
};

}  // namespace kestrane
