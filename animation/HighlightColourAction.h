// HighlightColourAction (class code 187, never streamed): sets the main
// colour of a material on Start and puts the colour it replaced back on
// Stop. Made only by class code (the pointer-over highlight of objects).
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/RgbaColor.h"

namespace kestrane {

class Material;

inline constexpr ClassCode kClassHighlightColourAction = 187;

class HighlightColourAction : public ActionBase {
 public:
  HighlightColourAction();
  ~HighlightColourAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassHighlightColourAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 0; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 0; }
  [[nodiscard]] bool IsSaved() const override { return false; }
  // Leaves the material's driving list and forgets it, then the action
  // detach.
  void Detach() override;

  // The first start saves the material's colour; another before a stop
  // keeps it.
  void Start(float overshoot) override;
  void Stop() override;
  [[nodiscard]] bool IsComplete() const override { return mMaterial.isBound(); }
  [[nodiscard]] int GetTargetCount() const override { return 1; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mMaterial.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }

  [[nodiscard]] Material* material() const;
  // Joins the material's driving list (and leaves the old one's).
  void setMaterial(Material* material);
  [[nodiscard]] const RgbaColor& highlightColour() const { return mHighlight; }
  void setHighlightColour(const RgbaColor& colour) { mHighlight = colour; }
  [[nodiscard]] const RgbaColor& savedColour() const { return mSavedColour; }

 private:
  ObjectLink mMaterial;
  RgbaColor mHighlight{0.2f, 0.2f, 0.2f, 1.0f};
  RgbaColor mSavedColour{0.2f, 0.2f, 0.2f, 1.0f};
  bool mSaved = false;
};

}  // namespace kestrane
