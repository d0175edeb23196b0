// SetTextAction (class code 192, stream type 40126): shows a text as the
// label of a scene node, with a text and a background colour, on Start, and
// removes the label on Stop.
#pragma once

#include "animation/ActionBase.h"
#include "core/ObjectLink.h"
#include "core/RgbaColor.h"

#include <cstdint>
#include <memory>

namespace kestrane {

class SpatialNode;

inline constexpr ClassCode kClassSetTextAction = 192;
inline constexpr PropertyId kPropertySetTextLabel = 50002000;
inline constexpr PropertyId kPropertySetTextColour = 50002001;
inline constexpr PropertyId kPropertySetTextBackground = 50002002;

class SetTextAction : public ActionBase {
 public:
  SetTextAction();
  ~SetTextAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSetTextAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40126; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40127; }
  // Frees the text, leaves the target's driving list, then the action
  // detach.
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  void Start(float overshoot) override;
  // Removes the label, with or without a text.
  void Stop() override;
  [[nodiscard]] int GetTargetCount() const override { return mTarget.isBound() ? 1 : 0; }
  [[nodiscard]] ObjectBase* GetTarget(int index) const override {
    return index == 0 ? mTarget.target() : nullptr;
  }
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultTriggerMode() const override { return 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }

  [[nodiscard]] SpatialNode* target() const;
  void setTarget(SpatialNode* node);
  // Null for no text.
  [[nodiscard]] const char* text() const { return mText.get(); }
  // A copy; null or empty clears it.
  void setText(const char* text);
  [[nodiscard]] const RgbaColor& textColour() const { return mTextColour; }
  void setTextColour(const RgbaColor& colour) { mTextColour = colour; }
  [[nodiscard]] const RgbaColor& backgroundColour() const { return mBackground; }
  void setBackgroundColour(const RgbaColor& colour) { mBackground = colour; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  ObjectLink mTarget;
  std::unique_ptr<char[]> mText;
  RgbaColor mTextColour{0.0f, 0.0f, 0.0f, 1.0f};
  RgbaColor mBackground{1.0f, 1.0f, 0.8824f, 1.0f};
};

}  // namespace kestrane
