// SelectionTrigger (class code 216, stream type 40512): turns left clicks
// and rubber-band drags in the view into changes of the world's selection
// (its SelectableGroup) by a selection mode (0 replace, 1 toggle, 2 add)
// and fires "OnSelectionChanged" (event 0) or "OnSelectionCleared" (1).
// The trigger manager calls its left-button hooks and asks it for the band
// rectangle to pick; the views let it draw the band. Every world with a
// selection group has a built-in one (InitBuiltIn), which starts disabled.
#pragma once

#include "animation/TriggerBase.h"
#include "core/ObjectLink.h"
#include "core/PointerArray.h"
#include "core/RgbaColor.h"

#include <cstdint>

namespace kestrane {

class RenderContext;
class Renderer;
class SelectableGroup;

inline constexpr ClassCode kClassSelectionTrigger = 216;

inline constexpr PropertyId kPropertySelectionBandsAllowed = 60009000;
inline constexpr PropertyId kPropertySelectionMode = 60009001;
inline constexpr PropertyId kPropertySelectionCursor = 60009002;
inline constexpr PropertyId kPropertySelectionBandColor = 60009003;

class SelectionTrigger : public TriggerBase {
 public:
  static constexpr int kDefaultCursor = 7;
  static constexpr int kMinCursor = 1;
  static constexpr int kMaxCursor = 19;
  static constexpr int kMaxMode = 2;
  static constexpr int kEventChanged = 0;
  static constexpr int kEventCleared = 1;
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

  // Body: mode, cursor, bands allowed, band colour; read as stored, then a
  // mode beyond 2 is 0 and a cursor outside 1..19 is 7.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  // Links: the trigger links, then the selection group, which it watches.
  ResultCode WriteLinks(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadLinks(BinaryStreamReader& reader) override;

  // Marks the trigger changed; cursor 7, the band colour (1, 1, 0, 1); the
  // group becomes the watched selection group; appends the two events and
  // leaves the trigger disabled.
  void InitBuiltIn(SelectableGroup* group);
  // A left press of an enabled trigger on the picked object (or null): a
  // click selection when the object has a selectable ancestor (true);
  // otherwise mode 0 clears the selection, and a band drag starts at the
  // cursor when bands are allowed (true). Other buttons: false.
  virtual bool OnMouseDown(int button, ObjectBase* picked);
  // A left release with the objects inside the band (ObjectBase pointers):
  // the band selects them (enabled, bands allowed, dragging), the drag
  // ends; answers whether one was in progress. Other buttons: false.
  virtual bool OnMouseUp(int button, const PointerArray& hits);
  // Empties the selection, by the firing rule.
  void ClearSelection();
  // While enabled and dragging: the band between the drag start and the
  // cursor, centre in integer pixels, each side at least 4 pixels.
  bool GetRubberBand(int* outCentreX, int* outCentreY, int* outWidth, int* outHeight) const;
  // While enabled and the drag is active: the band outline in pixel
  // coordinates over the view, at overlay depth 3; the matrices are
  // restored and the colour left black.
  void DrawRubberBand(RenderContext& context, Renderer& renderer);

  [[nodiscard]] SelectableGroup* selectionGroup() const;
  // Watches the group (null forgets).
  void setSelectionGroup(SelectableGroup* group) { setGroup(group); }
  [[nodiscard]] int cursor() const { return mCursor; }
  // Stored for 1..19, else ignored.
  void setCursor(int cursor);
  [[nodiscard]] int selectionMode() const { return mMode; }
  // Stored for 0..2, else ignored.
  void setSelectionMode(int mode);
  [[nodiscard]] bool bandsAllowed() const { return mBandsAllowed; }
  void setBandsAllowed(bool on) { mBandsAllowed = on; }
  [[nodiscard]] const RgbaColor& bandColor() const { return mBandColor; }
  // The four components as given, without clamping.
  void setBandColor(const RgbaColor& color);
  [[nodiscard]] bool isDragging() const { return mDragging != 0; }
  // The three drag-state fields all set: the view draws the band.
  [[nodiscard]] bool isBandActive() const {
    return mDragStarted != 0 && mBandShown != 0 && mDragging != 0;
  }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // The cursor position of the world, (0, 0) without one.
  void pointerPosition(int* outX, int* outY) const;
  // The one dragging flag of the trigger, kept in the three fields the
  // views test.
  void setDragging(bool on);

  std::uint8_t mDragStarted = 0;
  std::uint8_t mBandShown = 0;
  std::uint8_t mDragging = 0;
  std::int16_t mDragStartX = 0;
  std::int16_t mDragStartY = 0;

 private:
  static const PropertyDescriptor kProperties[];

  void setGroup(SelectableGroup* group);
  // The click rule: false when the object has no selectable ancestor.
  bool clickSelect(ObjectBase* picked);
  void bandSelect(const PointerArray& objects);
  // The firing rule around one change of the selection (0 one object, 1 a
  // list, 2 clear).
  void changeSelection(int how, ObjectBase* object, const PointerArray* list);

  // Bound while a group is watched, so that a group deleted under the
  // trigger leaves nothing dangling.
  ObjectLink mGroup;
  int mMode = 0;
  bool mBandsAllowed = true;
  int mCursor = kDefaultCursor;
  RgbaColor mBandColor{1.0f, 1.0f, 0.0f, 1.0f};
};

}  // namespace kestrane
