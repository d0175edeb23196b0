#include "animation/SelectionTrigger.h"

#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/SelectableGroup.h"
#include "world/CursorObject.h"
#include "world/Universe.h"

#include <algorithm>
#include <cstdlib>

namespace kestrane {

namespace {

// The overlay layer the band is drawn on.
constexpr int kBandLayer = 3;

}  // namespace

SelectionTrigger::SelectionTrigger() = default;

SelectionTrigger::~SelectionTrigger() { SelectionTrigger::Detach(); }

bool SelectionTrigger::IsKindOf(ClassCode code) const {
  return code == kClassSelectionTrigger || TriggerBase::IsKindOf(code);
}

void SelectionTrigger::Detach() {
  setGroup(nullptr);
  TriggerBase::Detach();
}

LinkedObject* SelectionTrigger::GetWatched(int) const { return mGroup; }

void SelectionTrigger::setGroup(SelectableGroup* group) {
  if (group == mGroup) return;
  if (mGroup != nullptr) mGroup->RemoveWatchingTrigger(this);
  mGroup = group;
  if (mGroup != nullptr) mGroup->AddWatchingTrigger(this);
}

void SelectionTrigger::InitBuiltIn(SelectableGroup* group) {
  MarkChanged();
  mCursor = kDefaultCursor;
  mBandColor = RgbaColor(1.0f, 1.0f, 0.0f, 1.0f);
  setGroup(group);
  AddEvent("OnSelectionChanged");
  AddEvent("OnSelectionCleared");
  setEnabled(false);
}

bool SelectionTrigger::OnMouseDown(int, ObjectBase*) { return false; }

bool SelectionTrigger::OnMouseUp(int, const PointerArray&) { return false; }

void SelectionTrigger::pointerPosition(int* outX, int* outY) const {
  *outX = 0;
  *outY = 0;
  Universe* universe = world();
  CursorObjectInterface* cursor = universe != nullptr ? universe->GetCursor() : nullptr;
  if (CursorObject* object = cursor != nullptr ? cursor->asCursorObject() : nullptr) {
    *outX = object->x();
    *outY = object->y();
  }
}

bool SelectionTrigger::GetRubberBand(int* outCentreX, int* outCentreY, int* outWidth,
                                     int* outHeight) const {
  if (!isEnabled() || mDragging == 0) return false;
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
  if (!isEnabled() || !isBandActive()) return;
  const int width = renderer.GetWidth();
  const int height = renderer.GetHeight();
  if (width <= 0 || height <= 0) return;
  int x = 0;
  int y = 0;
  pointerPosition(&x, &y);
  const auto ndcX = [width](int px) { return 2.0f * static_cast<float>(px) / static_cast<float>(width) - 1.0f; };
  const auto ndcY = [height](int py) {
    return 2.0f * static_cast<float>(height - py) / static_cast<float>(height) - 1.0f;
  };
  const float z = OverlayDepth(kBandLayer);
  renderer.SelectProjectionMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.SelectModelviewMatrix();
  renderer.PushMatrix();
  renderer.LoadIdentity();
  renderer.SetColor(mBandColor);
  renderer.BeginLineLoop();
  renderer.Vertex(ndcX(mDragStartX), ndcY(mDragStartY), z);
  renderer.Vertex(ndcX(mDragStartX), ndcY(y), z);
  renderer.Vertex(ndcX(x), ndcY(y), z);
  renderer.Vertex(ndcX(x), ndcY(mDragStartY), z);
  renderer.End();
  renderer.SetColor(0.0f, 0.0f, 0.0f, 1.0f);
  renderer.PopMatrix();
  renderer.SelectProjectionMatrix();
  renderer.PopMatrix();
  renderer.SelectModelviewMatrix();
}

}  // namespace kestrane
