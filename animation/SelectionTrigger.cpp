/*
 * Turns mouse presses and releases into selections in one SelectableGroup, and draws the band
 * while the user drags. OnMouseDown first tries the picked object through clickSelect and, failing
 * that, may begin a drag; OnMouseUp then passes the objects hit to bandSelect. Both routes, like
 * ClearSelection, end in changeSelection, which alters the group and fires the changed or cleared
 * event. Without a group selecting does nothing, and a disabled trigger starts no drag and draws
 * no band.
 */
#include "animation/SelectionTrigger.h"

#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "core/Vector3.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/SelectableGroup.h"
#include "world/CursorObject.h"
#include "world/SelectionSet.h"
#include "world/Universe.h"

#include <algorithm>
#include <cstdlib>

namespace kestrane {

namespace {

// The overlay layer the band is drawn on.
constexpr int kBandLayer = 3;
// The stored maxima of the mode and cursor bytes.
constexpr std::uint32_t kStoredModeMax = 3;
// WriteBody and ReadBody must pass the same maxima. These allow more than the setters do, so
// ReadBody checks the ranges again.
constexpr std::uint32_t kStoredCursorMax = 20;

SelectionTrigger& asSelection(ObjectBase& object) { return static_cast<SelectionTrigger&>(object); }

}  // namespace

const PropertyDescriptor SelectionTrigger::kProperties[] = {
    {kPropertySelectionBandsAllowed, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asSelection(o).bandsAllowed());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSelection(o).setBandsAllowed(v.asBool());
       return kOk;
     }},
    {kPropertySelectionMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSelection(o).selectionMode());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // A mode out of range is ignored by the setter, yet the write still reports kOk; the cursor
       // entry behaves the same way.
       asSelection(o).setSelectionMode(v.asInt());
       return kOk;
     }},
    {kPropertySelectionCursor, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSelection(o).cursor());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSelection(o).setCursor(v.asInt());
       return kOk;
     }},
    {kPropertySelectionBandColor, ValueType::kColor, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setColor(asSelection(o).bandColor());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSelection(o).setBandColor(v.asColor());
       return kOk;
     }},
};

const PropertyDescriptor* SelectionTrigger::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return TriggerBase::findProperty(id);
}

SelectionTrigger::SelectionTrigger() = default;

SelectionTrigger::~SelectionTrigger() { SelectionTrigger::Detach(); }

bool SelectionTrigger::IsKindOf(ClassCode code) const {
  return code == kClassSelectionTrigger || TriggerBase::IsKindOf(code);
}

void SelectionTrigger::Detach() {
  setGroup(nullptr);
  TriggerBase::Detach();
}

LinkedObject* SelectionTrigger::GetWatched(int) const { return selectionGroup(); }

SelectableGroup* SelectionTrigger::selectionGroup() const {
  // The cast relies on setGroup being what binds mGroup, since it accepts nothing but a
  // SelectableGroup.
  return static_cast<SelectableGroup*>(mGroup.target());
}

void SelectionTrigger::setGroup(SelectableGroup* group) {
  SelectableGroup* previous = selectionGroup();
  // Setting the same group again must not add this trigger to its watchers a second time.
  if (group == previous) return;
  if (previous != nullptr) (void)previous->RemoveWatchingTrigger(this);
  mGroup.Release();
  if (group == nullptr) return;
  mGroup.SetTarget(group);
  (void)group->AddWatchingTrigger(this);
}

void SelectionTrigger::setCursor(int cursor) {
  // Out of range values are dropped, not clamped, so the former cursor stays.
  if (cursor >= kMinCursor && cursor <= kMaxCursor) mCursor = cursor;
}

void SelectionTrigger::setSelectionMode(int mode) {
  if (mode >= 0 && mode <= kMaxMode) mMode = mode;
}

void SelectionTrigger::setBandColor(const RgbaColor& color) {
  mBandColor.r = color.r;
  mBandColor.g = color.g;
  mBandColor.b = color.b;
  mBandColor.a = color.a;
}

// The three flags change together. OnMouseUp and GetRubberBand go by mDragging.
void SelectionTrigger::setDragging(bool on) {
  const std::uint8_t flag = on ? 1 : 0;
  mDragStarted = flag;
  mBandShown = flag;
  mDragging = flag;
}

// --- record ----------------------------------------------------------------------------

ResultCode SelectionTrigger::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = TriggerBase::WriteBody(writer);
  if (Failed(result)) return result;
  (void)writer.WriteSizedInt(kStoredModeMax, static_cast<std::uint32_t>(mMode));
  (void)writer.WriteSizedInt(kStoredCursorMax, static_cast<std::uint32_t>(mCursor));
  (void)writer.WriteBool(mBandsAllowed);
  const float color[4] = {mBandColor.r, mBandColor.g, mBandColor.b, mBandColor.a};
  return writeFloats(writer, color, 4);
}

ResultCode SelectionTrigger::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = TriggerBase::ReadBody(reader);
  if (Failed(result)) return result;
  std::uint32_t mode = 0;
  std::uint32_t cursor = 0;
  bool bands = true;
  float color[4] = {};
  (void)reader.ReadSizedInt(kStoredModeMax, &mode);
  (void)reader.ReadSizedInt(kStoredCursorMax, &cursor);
  (void)reader.ReadBool(&bands);
  // The members of this class are assigned only after the colour has been read, so a failure here
  // leaves them as they were.
  result = readFloats(reader, color, 4);
  if (Failed(result)) return result;
  // The setters' ranges: the mode byte may hold 3, the cursor byte 0 or 20.
  mMode = mode <= static_cast<std::uint32_t>(kMaxMode) ? static_cast<int>(mode) : 0;
  // Unlike setCursor, which keeps the old value, a stored cursor out of range becomes the default,
  // just as a stored mode of 3 becomes 0.
  mCursor = cursor >= static_cast<std::uint32_t>(kMinCursor) && cursor <= static_cast<std::uint32_t>(kMaxCursor)
                ? static_cast<int>(cursor)
                : kDefaultCursor;
  mBandsAllowed = bands;
  mBandColor.r = color[0];
  mBandColor.g = color[1];
  mBandColor.b = color[2];
  mBandColor.a = color[3];
  return kOk;
}

ResultCode SelectionTrigger::WriteLinks(BinaryStreamWriter& writer) {
  const ResultCode result = TriggerBase::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  return table->WriteObjectRef(writer, selectionGroup());
}

ResultCode SelectionTrigger::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = TriggerBase::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  ObjectBase* object = nullptr;
  // A failed result has two causes, told apart by reader.failed(): a broken stream is passed on,
  // while a reference that merely could not be resolved lets the load continue.
  result = table->ReadObjectRef(reader, kClassSelectableGroup, &object);
  // A group the load did not make leaves the trigger without one.
  if (Failed(result)) return reader.failed() ? result : kOk;
  // The kind is checked before the cast; an object of another kind counts as no group.
  setGroup(object != nullptr && object->IsKindOf(kClassSelectableGroup) ? static_cast<SelectableGroup*>(object)
                                                                        : nullptr);
  return kOk;
}

void SelectionTrigger::InitBuiltIn(SelectableGroup* group) {
  MarkChanged();
  mCursor = kDefaultCursor;
  mBandColor = RgbaColor(1.0f, 1.0f, 0.0f, 1.0f);
  mMode = 0;
  mBandsAllowed = true;
  setGroup(group);
  AddEvent("OnSelectionChanged");
  AddEvent("OnSelectionCleared");
  // Starts disabled, so OnMouseDown ignores presses until something enables the trigger. The band
  // colour set above is opaque yellow.
  setEnabled(false);
}

// --- selecting ---------------------------------------------------------------------------

void SelectionTrigger::changeSelection(int how, ObjectBase* object, const PointerArray* list) {
  // The value of how decides which arguments count: 0 uses object, 1 uses list, which must then
  // not be null, and anything else clears and uses neither.
  SelectableGroup* group = selectionGroup();
  if (group == nullptr) return;
  // Comes before the selecting because the added and removed ids read below are taken as the
  // result of this one change.
  group->ClearChangeTexts();
  SelectionSet set(*group);
  switch (how) {
    case 0:
      set.Select(object, mMode);
      break;
    case 1:
      set.SelectList(*list, mMode);
      break;
    default:
      set.Clear();
      break;
  }
  // Cleared wins over changed, but only if something was really removed. Replacing one member by
  // another leaves a count of 1 and fires changed; clearing a group that was already empty fires
  // nothing.
  if (group->memberCount() == 0 && !group->removedIds().empty()) {
    (void)FireEvent(kEventCleared, true, 0.0f);
  } else if (!group->addedIds().empty() || !group->removedIds().empty()) {
    (void)FireEvent(kEventChanged, true, 0.0f);
  }
}

void SelectionTrigger::ClearSelection() { changeSelection(2, nullptr, nullptr); }

bool SelectionTrigger::clickSelect(ObjectBase* picked) {
  ObjectBase* target = SelectionSet::FindSelectableAncestor(picked);
  // False means that nothing selectable was under the pointer, which OnMouseDown treats as a press
  // on empty space.
  if (target == nullptr) return false;
  ObjectBase* selected = nullptr;
  // A click inside something already selected may be meant for another target, so it is resolved
  // again. If that gives null the selection stays, yet the result is still true and no drag
  // begins.
  if (SelectionSet::FindSelectedAncestor(target, &selected)) target = SelectionSet::ResolveClickTarget(target);
  if (target != nullptr) changeSelection(0, target, nullptr);
  return true;
}

void SelectionTrigger::bandSelect(const PointerArray& objects) {
  PointerArray targets;
  if (!objects.empty()) SelectionSet::CollectTopmostSelectable(objects, true, &targets);
  if (!targets.empty()) {
    changeSelection(1, nullptr, &targets);
  } else if (mMode == SelectionSet::kModeReplace) {
    ClearSelection();
  }
}

bool SelectionTrigger::OnMouseDown(int button, ObjectBase* picked) {
  if (button != 0 || !isEnabled()) return false;
  int x = 0;
  int y = 0;
  // Read before any selecting, so events fired below cannot shift the point where the drag starts.
  pointerPosition(&x, &y);
  if (clickSelect(picked)) return true;
  if (mMode == SelectionSet::kModeReplace) ClearSelection();
  // With bands off the press is reported as not handled, even if it has just cleared the
  // selection.
  if (!mBandsAllowed) return false;
  // The start is kept in 16 bits. Clamping turns 40000 into 32767, where a bare cast would wrap it
  // to -25536.
  mDragStartX = static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
  mDragStartY = static_cast<std::int16_t>(std::clamp(y, -32768, 32767));
  setDragging(true);
  return true;
}

bool SelectionTrigger::OnMouseUp(int button, const PointerArray& hits) {
  if (button != 0) return false;
  const bool wasDragging = mDragging != 0;
  // Selecting needs the trigger to be still enabled, but the drag ends below either way, so
  // disabling it in mid-drag leaves no band behind. Events fired from here still see the drag as
  // active.
  if (isEnabled() && mBandsAllowed && wasDragging) bandSelect(hits);
  setDragging(false);
  return wasDragging;
}

void SelectionTrigger::pointerPosition(int* outX, int* outY) const {
  *outX = 0;
  *outY = 0;
  // Without a world, a cursor or a CursorObject behind it, the position stays 0, 0.
  Universe* universe = world();
  CursorObjectInterface* cursor = universe != nullptr ? universe->GetCursor() : nullptr;
  if (CursorObject* object = cursor != nullptr ? cursor->asCursorObject() : nullptr) {
    *outX = object->x();
    *outY = object->y();
  }
}

// Gives the band as centre and size, whichever way the drag went. A start x of 100 and a pointer x
// of 40 give centre 70 and width 60; a pointer that has not moved gives kMinBandSize. When the
// result is false the outputs are not written.
bool SelectionTrigger::GetRubberBand(int* outCentreX, int* outCentreY, int* outWidth,
                                     int* outHeight) const {
  if (!isEnabled() || !mBandsAllowed || mDragging == 0) return false;
  int x = 0;
  int y = 0;
  pointerPosition(&x, &y);
  *outCentreX = (mDragStartX + x) / 2;
  *outCentreY = (mDragStartY + y) / 2;
  *outWidth = std::max(std::abs(x - mDragStartX), kMinBandSize);
  *outHeight = std::max(std::abs(y - mDragStartY), kMinBandSize);
  return true;
}

void SelectionTrigger::DrawRubberBand(RenderContext&, Renderer& renderer) {
  if (!isEnabled() || !mBandsAllowed || !isBandActive()) return;
  const int width = renderer.GetWidth();
  const int height = renderer.GetHeight();
  // The conversions below divide by both sizes.
  if (width <= 0 || height <= 0) return;
  int x = 0;
  int y = 0;
  pointerPosition(&x, &y);
  // Maps pixels to the range -1 to 1: at width 800, x of 0, 400 and 800 become -1, 0 and 1.
  const auto ndcX = [width](int px) { return 2.0f * static_cast<float>(px) / static_cast<float>(width) - 1.0f; };
  const auto ndcY = [height](int py) {
    // Pixel rows grow downwards and the target range upwards, hence height - py: at height 600,
    // row 0 becomes 1 and row 600 becomes -1.
    return 2.0f * static_cast<float>(height - py) / static_cast<float>(height) - 1.0f;
  };
  const float z = OverlayDepth(kBandLayer);
  // Both matrices are set to identity, so the vertices, already in the -1 to 1 range, are not
  // transformed further. Each is pushed first so that the scene's own can be restored.
  renderer.SelectProjectionMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.SelectModelviewMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.SetColor(mBandColor);
  renderer.BeginLineLoop();
  // Four corners are enough, as a line loop joins the last one to the first.
  renderer.Vertex(ndcX(mDragStartX), ndcY(mDragStartY), z);
  renderer.Vertex(ndcX(mDragStartX), ndcY(y), z);
  renderer.Vertex(ndcX(x), ndcY(y), z);
  renderer.Vertex(ndcX(x), ndcY(mDragStartY), z);
  renderer.End();
  // Leaves opaque black as the current colour, not the band's.
  renderer.SetColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The modelview matrix is still the selected one, so this pop belongs to it. The projection
  // needs selecting before its own pop, and modelview is selected again at the end for the drawing
  // that follows.
  renderer.PopMatrix();
  renderer.SelectProjectionMatrix();
  renderer.PopMatrix();
  renderer.SelectModelviewMatrix();
}

}  // namespace kestrane
