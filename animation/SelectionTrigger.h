// SelectionTrigger (class code 216): the world's selection trigger as the
// universe, the trigger manager and the views reach it: the built-in set-up
// (cursor 7, the events "OnSelectionChanged" and "OnSelectionCleared",
// disabled), the left-button hooks the trigger manager calls, the
// rubber-band rectangle of a drag, and the drawing of the band. The click
// and band selection rules are not part of this player: the hooks select
// nothing and no drag starts unless a subclass starts one.
#pragma once

#include "animation/TriggerBase.h"
#include "core/PointerArray.h"
#include "core/RgbaColor.h"

#include <cstdint>

namespace kestrane {

class RenderContext;
class Renderer;
class SelectableGroup;

inline constexpr ClassCode kClassSelectionTrigger = 216;

class SelectionTrigger : public TriggerBase {
 public:
  static constexpr int kDefaultCursor = 7;
  // The band is never thinner than this many pixels either way.
  static constexpr int kMinBandSize = 4;

  SelectionTrigger();
  ~SelectionTrigger() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSelectionTrigger; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 40512; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 40513; }
  // Stops watching the group and forgets it, then the trigger detach.
  void Detach() override;
  [[nodiscard]] int GetWatchedCount() const override { return 1; }
  [[nodiscard]] LinkedObject* GetWatched(int index) const override;

  // Marks the trigger changed; cursor 7, the band colour (1, 1, 0, 1); the
  // group becomes the watched selection group; appends the two events and
  // leaves the trigger disabled.
  void InitBuiltIn(SelectableGroup* group);
  // A left press on the picked object (or null); answers whether the
  // trigger acted. Nothing here.
  virtual bool OnMouseDown(int button, ObjectBase* picked);
  // A left release with the objects inside the band (ObjectBase pointers);
  // answers whether a drag ended. Nothing here.
  virtual bool OnMouseUp(int button, const PointerArray& hits);
  // While enabled and dragging: the band between the drag start and the
  // cursor, centre in integer pixels, each side at least 4 pixels.
  bool GetRubberBand(int* outCentreX, int* outCentreY, int* outWidth, int* outHeight) const;
  // While enabled and the drag is active: the band outline in pixel
  // coordinates over the view, at overlay depth 3; the matrices are
  // restored and the colour left black.
  void DrawRubberBand(RenderContext& context, Renderer& renderer);

  [[nodiscard]] SelectableGroup* selectionGroup() const { return mGroup; }
  [[nodiscard]] int cursor() const { return mCursor; }
  [[nodiscard]] const RgbaColor& bandColor() const { return mBandColor; }
  [[nodiscard]] bool isDragging() const { return mDragging != 0; }
  // The three drag-state fields all set: the view draws the band.
  [[nodiscard]] bool isBandActive() const {
    return mDragStarted != 0 && mBandShown != 0 && mDragging != 0;
  }

 protected:
  // The cursor position of the world, (0, 0) without one.
  void pointerPosition(int* outX, int* outY) const;

  std::uint8_t mDragStarted = 0;
  std::uint8_t mBandShown = 0;
  std::uint8_t mDragging = 0;
  std::int16_t mDragStartX = 0;
  std::int16_t mDragStartY = 0;

 private:
  void setGroup(SelectableGroup* group);

  SelectableGroup* mGroup = nullptr;  // not owned; watched
  int mCursor = kDefaultCursor;
  RgbaColor mBandColor{1.0f, 1.0f, 0.0f, 1.0f};
};

}  // namespace kestrane
