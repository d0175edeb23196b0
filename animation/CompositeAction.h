// CompositeAction (class code 175, stream type 40134; "AttachmentAction" in
// the class table): owns bindings to other actions and, when started or
// stopped, fires all of them, one chosen at random, the next one in order
// (stopping at the last), or the next one cyclically. Each bound action
// lists the composite among its holders.
#pragma once

#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"

#include <cstdint>
#include <vector>

namespace kestrane {

inline constexpr ClassCode kClassCompositeAction = 175;
inline constexpr PropertyId kPropertyCompositeSelectionMode = 50000500;

class CompositeAction : public ActionBase, public BindingOwner {
 public:
  static constexpr int kModeAll = 1;
  static constexpr int kModeRandom = 2;
  static constexpr int kModeNext = 3;
  static constexpr int kModeCycle = 4;
  // Bindings that one firing from outside may run, all composites it
  // reaches together: a chain of composites two bindings wide and thirty
  // deep would otherwise run for ever within one frame.
  static constexpr int kMaxFiringsPerRun = 1024;

  CompositeAction();
  // Detaches, then frees the binding array.
  ~CompositeAction() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassCompositeAction; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40134; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40135; }
  // DeleteBindings, then the action detach.
  void Detach() override;

  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // A mode outside 1..4 reads as 1; the current index is clamped to the
  // bindings once they are read.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  // The count is checked against the bytes left; on any failure the
  // bindings read so far are deleted again.
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // --- action ------------------------------------------------------------------------
  [[nodiscard]] bool HoldsActions() const override { return true; }
  void Start(float overshoot) override { Run(true, overshoot); }
  void Stop() override { Run(false, 0.0f); }
  [[nodiscard]] float GetDuration() const override;
  [[nodiscard]] bool IsPlaying() const override;
  [[nodiscard]] bool AcceptsTriggerMode(int) const override { return true; }
  [[nodiscard]] bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  [[nodiscard]] int DefaultEndBehaviour() const override { return 2; }
  [[nodiscard]] bool AllowedWithExternalInput() const override { return true; }
  [[nodiscard]] int bindingCount() const override { return static_cast<int>(mBindings.size()); }
  [[nodiscard]] ActionBase* bindingTarget(int index) const override;
  void releaseHeldTarget(ActionBase* target) override;

  // --- BindingOwner --------------------------------------------------------------------
  [[nodiscard]] int IndexOfBinding(const ActionBinding* binding) const override;
  void RemoveBinding(ActionBinding* binding) override;
  [[nodiscard]] bool IsEvent() const override { return false; }
  [[nodiscard]] int IndexInTrigger() const override { return 0; }
  [[nodiscard]] ActionBase* GetOwnerAction() const override {
    return const_cast<CompositeAction*>(this);
  }

  // --- operations ----------------------------------------------------------------------
  // Fires by the selection mode; `elapsed` is how late the firing is.
  void Run(bool value, float elapsed);
  void FireBinding(int index, bool value, float elapsed);
  // A new binding to the action, owned here; null for null or no memory.
  ActionBinding* AddBinding(ActionBase* action);
  void RemoveBindingAt(int index);
  [[nodiscard]] int IndexOfBindingTo(const ActionBase* action) const;
  // Every binding, first to last, with its holder entry.
  void DeleteBindings();
  [[nodiscard]] ActionBinding* bindingAt(int index) const;

  // --- fields ------------------------------------------------------------------------
  [[nodiscard]] int selectionMode() const { return mSelectionMode; }
  // 1..4; other values are ignored.
  void setSelectionMode(int mode);
  [[nodiscard]] int currentIndex() const { return mCurrentIndex; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
  // Bindings run since the outermost Run began, and how deep Run is nested.
  static int sFiredInRun;
  static int sRunDepth;

  void clampCurrentIndex();

  std::vector<ActionBinding*> mBindings;  // owned
  int mSelectionMode = kModeAll;
  int mCurrentIndex = -1;
  // Set while a query walks the bound actions: a composite reached again
  // (one that holds itself) answers nothing.
  mutable bool mQuerying = false;
};

}  // namespace kestrane
