// CursorObject: the universe's cursor state: the cursor position in the
// active view's client coordinates, the mouse-button states as last seen,
// the wheel total, and the cursor shape (cursor ids 1..19 map to the
// player's own cursor images, 0 and 7 to the system arrow, 20 and above to
// nothing), shown through the active view's window services.
#pragma once

#include "world/UniverseMembers.h"

#include <cstdint>

namespace kestrane {

struct CursorImage;
class Universe;
class WindowServices;

class CursorObject final : public CursorObjectInterface {
 public:
  // The default cursor: the system arrow.
  static constexpr int kArrowCursor = 7;
  // Ids 1..kLastCursorId have images of their own.
  static constexpr int kLastCursorId = 19;

  // The universe is where the active view, and so the window, is found;
  // null: shapes are kept but shown nowhere.
  explicit CursorObject(Universe* universe);
  ~CursorObject() override;
  CursorObject(const CursorObject&) = delete;
  CursorObject& operator=(const CursorObject&) = delete;

  // Nothing when the id is the current one. Otherwise stores it, marks the
  // shape changed, drops the old handle and loads the new one: ids 0 and 7
  // the system arrow (shared), 1..19 their images, anything else nothing.
  // Answers the handle, null when nothing was loaded.
  const CursorImage* SetCursor(int id);
  // When the shape changed, or with force, and a handle exists: the window
  // shows it and the shape it showed before is remembered. Clears the
  // changed mark.
  void ApplyCursor(bool force) override;
  // With clamp on and a rectangle, x is held to [left, right] and y to
  // [top, bottom]; then stored (saturated to 16 bits).
  void SetPosition(int x, int y, const ClientRect* clientRect) override;
  // Clears the button states and forgets handle and previous cursor.
  void Release();
  void releaseCursor() override { Release(); }
  [[nodiscard]] CursorObject* asCursorObject() override { return this; }

  // The image of a cursor id: the system arrow for 0 and 7, null for ids
  // without one.
  [[nodiscard]] static const CursorImage* imageForId(int id);

  // --- fields -----------------------------------------------------------------------------
  [[nodiscard]] std::int16_t x() const { return mX; }
  [[nodiscard]] std::int16_t y() const { return mY; }
  [[nodiscard]] int wheelTotal() const { return mWheelTotal; }
  // Adds a wheel delta (120 per notch); the total saturates.
  void addWheelDelta(int delta);
  [[nodiscard]] int cursorId() const { return mCursorId; }
  [[nodiscard]] bool shapeChanged() const { return mShapeChanged; }
  [[nodiscard]] bool leftDown() const { return mLeftDown; }
  [[nodiscard]] bool middleDown() const { return mMiddleDown; }
  [[nodiscard]] bool rightDown() const { return mRightDown; }
  // Button 0 left, 1 middle, 2 right; other buttons read up and are not
  // stored.
  [[nodiscard]] bool buttonDown(int button) const;
  void setButtonDown(int button, bool down);
  [[nodiscard]] bool anyButtonDown() const { return mLeftDown || mMiddleDown || mRightDown; }
  [[nodiscard]] bool clamp() const { return mClamp; }
  void setClamp(bool on) { mClamp = on; }
  [[nodiscard]] const CursorImage* cursorHandle() const { return mCursorHandle; }
  [[nodiscard]] const CursorImage* previousCursor() const { return mPreviousCursor; }
  [[nodiscard]] bool sharedHandle() const { return mSharedHandle; }

 private:
  // The window services of the universe's active view (as the trigger
  // manager reaches it), or null.
  WindowServices* activeWindow() const;

  std::int16_t mX = 0;
  std::int16_t mY = 0;
  int mWheelTotal = 0;
  int mCursorId = kArrowCursor;
  bool mShapeChanged = false;
  bool mLeftDown = false;
  bool mMiddleDown = false;
  bool mRightDown = false;
  bool mClamp = false;
  // The images are the player's own and live as long as it; "destroying" a
  // handle only forgets it.
  const CursorImage* mCursorHandle = nullptr;
  const CursorImage* mPreviousCursor = nullptr;
  bool mSharedHandle = false;
  Universe* mUniverse;  // not owned
};

}  // namespace kestrane
