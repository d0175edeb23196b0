/*
 * Maps cursor ids to built-in 16 by 16 drawings and keeps the pointer state that goes with them.
 * Choosing a shape and showing it are two steps: SetCursor only records the id, its image and a
 * changed mark, and ApplyCursor later hands the image to a window and clears the mark. The window
 * is looked up through the universe and its trigger manager at the time of showing, so no window
 * pointer is stored. Image handles point into a constant table, so nothing here is allocated or
 * freed. Positions and wheel deltas saturate instead of wrapping round.
 */
#include "world/CursorObject.h"

#include "world/TriggerManager.h"
#include "world/Universe.h"
#include "host/WindowServices.h"

#include <algorithm>
#include <climits>

namespace kestrane {

namespace {

// --- the cursor images --------------------------------------------------------------------
// The player's own drawings, one per resource of the cursor table.

constexpr int kShapeSize = 16;

// Resource 119 (hand), hot spot (5, 0).
constexpr const char* kShape119[kShapeSize] = {
    "     ##         ",
    "    #..#        ",
    "    #..#        ",
    "    #..#        ",
    "    #..###      ",
    "    #..#..###   ",
    " ## #..#..#..## ",
    "#..##.......#..#",
    "#...#..........#",
    " #.............#",
    "  #............#",
    "  #...........# ",
    "   #..........# ",
    "   #.........#  ",
    "    #........#  ",
    "    ##########  ",
};

// Resource 115 (open), hot spot (8, 8).
constexpr const char* kShape115[kShapeSize] = {
    "      ##        ",
    "   ## #.# ##    ",
    "  #..##..#..#   ",
    "  #..##..#..# # ",
    "   #..#..#..##.#",
    "   #..#..#..#..#",
    " ## #.......#..#",
    "#..##..........#",
    "#...#.........# ",
    " #............# ",
    "  #...........# ",
    "  #..........#  ",
    "   #.........#  ",
    "    #........#  ",
    "     #......#   ",
    "     ########   ",
};

// Resource 118 (closed), hot spot (8, 8).
constexpr const char* kShape118[kShapeSize] = {
    "                ",
    "                ",
    "                ",
    "    ## ## ##    ",
    "   #..#..#..##  ",
    "   #........#.# ",
    "    #..........#",
    "   ##..........#",
    "  #............#",
    "  #...........# ",
    "  #...........# ",
    "   #.........#  ",
    "    #........#  ",
    "     #......#   ",
    "     ########   ",
    "                ",
};

// Resource 202 (move), hot spot (7, 7).
constexpr const char* kShape202[kShapeSize] = {
    "       #        ",
    "      #.#       ",
    "     #...#      ",
    "    ###.###     ",
    "   #  #.#  #    ",
    "  ##  #.#  ##   ",
    " #.####.####.#  ",
    "#.............# ",
    " #.####.####.#  ",
    "  ##  #.#  ##   ",
    "   #  #.#  #    ",
    "    ###.###     ",
    "     #...#      ",
    "      #.#       ",
    "       #        ",
    "                ",
};

// Resource 201 (rotate), hot spot (7, 7).
constexpr const char* kShape201[kShapeSize] = {
    "     #####      ",
    "   ##.....##    ",
    "  #..#####..#   ",
    " #.##     ##.#  ",
    " #.#       #.#  ",
    "#.#         #.##",
    "#.#        #...#",
    "#.#       #.....",
    "#.#        #.#  ",
    "#.#        #.#  ",
    " #.#      #.#   ",
    " #.##    ##.#   ",
    "  #..####..#    ",
    "   ##....##     ",
    "     ####       ",
    "                ",
};

// Resource 113 (zoom), hot spot (6, 6).
constexpr const char* kShape113[kShapeSize] = {
    "   ####         ",
    "  #....#        ",
    " #.#### #       ",
    "#.#    #.#      ",
    "#.#    #.#      ",
    "#.#    #.#      ",
    "#.#    #.#      ",
    " #.####.#       ",
    "  #.....##      ",
    "   ######.#     ",
    "        #..#    ",
    "         #..#   ",
    "          #..#  ",
    "           #..# ",
    "            ##  ",
    "                ",
};

// Resource 116 (updown), hot spot (7, 7).
constexpr const char* kShape116[kShapeSize] = {
    "       #        ",
    "      #.#       ",
    "     #...#      ",
    "    #.....#     ",
    "   ####.####    ",
    "      #.#       ",
    "      #.#       ",
    "      #.#       ",
    "      #.#       ",
    "      #.#       ",
    "   ####.####    ",
    "    #.....#     ",
    "     #...#      ",
    "      #.#       ",
    "       #        ",
    "                ",
};

// Resource 109 (leftright), hot spot (7, 7).
constexpr const char* kShape109[kShapeSize] = {
    "                ",
    "                ",
    "                ",
    "                ",
    "    #     #     ",
    "   ##     ##    ",
    "  #.#######.#   ",
    " #...........#  ",
    "  #.#######.#   ",
    "   ##     ##    ",
    "    #     #     ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
};

// Resource 111 (diagonal1), hot spot (7, 7).
constexpr const char* kShape111[kShapeSize] = {
    "######          ",
    "#....#          ",
    "#...#           ",
    "#....#          ",
    "#.#...#         ",
    "##  #..#        ",
    "     #..#       ",
    "      #..#      ",
    "       #..#  ## ",
    "        #...#.# ",
    "         #....# ",
    "          #...# ",
    "         #....# ",
    "         ###### ",
    "                ",
    "                ",
};

// Resource 114 (diagonal2), hot spot (7, 7).
constexpr const char* kShape114[kShapeSize] = {
    "         ###### ",
    "          #...# ",
    "           #..# ",
    "          #...# ",
    "         #..#.# ",
    "        #..#  ##",
    "       #..#     ",
    "      #..#      ",
    " ##  #..#       ",
    " #.#...#        ",
    " #....#         ",
    " #...#          ",
    " #....#         ",
    " ######         ",
    "                ",
    "                ",
};

// Resource 112 (cross), hot spot (7, 7).
constexpr const char* kShape112[kShapeSize] = {
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "                ",
    "#####     ######",
    "                ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "                ",
    "                ",
};

// Resource 110 (noentry), hot spot (7, 7).
constexpr const char* kShape110[kShapeSize] = {
    "     #####      ",
    "   ##.....##    ",
    "  #..#####..#   ",
    " #.##     ##.#  ",
    " #.#     #..#.# ",
    "#.#     #..# .#.",
    "#.#    #..#  #.#",
    "#.#   #..#   #.#",
    "#.#  #..#    #.#",
    "#.# #..#     #.#",
    " #.#..#     #.# ",
    " #.#.#     ##.# ",
    "  #..#####..#   ",
    "   ##.....##    ",
    "     #####      ",
    "                ",
};

// Resource 120 (zoomin), hot spot (6, 6).
constexpr const char* kShape120[kShapeSize] = {
    "   ####         ",
    "  #....#        ",
    " #..##..#       ",
    "#...##...#      ",
    "#.######.#      ",
    "#.######.#      ",
    "#...##...#      ",
    " #..##..#       ",
    "  #.....##      ",
    "   ######.#     ",
    "        #..#    ",
    "         #..#   ",
    "          #..#  ",
    "           #..# ",
    "            ##  ",
    "                ",
};

// Resource 108 (target), hot spot (7, 7).
constexpr const char* kShape108[kShapeSize] = {
    "     #####      ",
    "   ##     ##    ",
    "  #         #   ",
    " #     #     #  ",
    " #     #     #  ",
    "#      #      # ",
    "#      #      # ",
    "#  #########  # ",
    "#      #      # ",
    "#      #      # ",
    " #     #     #  ",
    " #     #     #  ",
    "  #         #   ",
    "   ##     ##    ",
    "     #####      ",
    "                ",
};

// Resource 124 (zoomout), hot spot (6, 6).
constexpr const char* kShape124[kShapeSize] = {
    "   ####         ",
    "  #....#        ",
    " #......#       ",
    "#........#      ",
    "#.######.#      ",
    "#.######.#      ",
    "#........#      ",
    " #......#       ",
    "  #.....##      ",
    "   ######.#     ",
    "        #..#    ",
    "         #..#   ",
    "          #..#  ",
    "           #..# ",
    "            ##  ",
    "                ",
};

// Resource 125 (panhand), hot spot (8, 8).
constexpr const char* kShape125[kShapeSize] = {
    "       #        ",
    "      #.#       ",
    "     ## ##      ",
    "      ##        ",
    "   ## #.# ##    ",
    "  #..##..#..#   ",
    "# #..##..#..# # ",
    "##.#..#..#..#.##",
    "#..#..#..#..#..#",
    " #.............#",
    "  #...........# ",
    "  #..........#  ",
    "   #.........#  ",
    "    #........#  ",
    "     #......#   ",
    "     ########   ",
};

// Resource 126 (orbit), hot spot (7, 7).
constexpr const char* kShape126[kShapeSize] = {
    "                ",
    "    ########    ",
    "  ##........##  ",
    " #..##    ##..# ",
    " #.#        #.# ",
    "#.#    #     #.#",
    "#.#   #.#    #.#",
    "#.#  #...#   #.#",
    "#.#   #.#    #.#",
    "#.#    #     #.#",
    " #.#        #.# ",
    " #..##    ##.## ",
    "  ##........#.# ",
    "    #########..#",
    "             ## ",
    "                ",
};

// Resource 123 (help), hot spot (0, 0).
constexpr const char* kShape123[kShapeSize] = {
    "#          ###  ",
    "##        #...# ",
    "#.#      #.###.#",
    "#..#     #.# #.#",
    "#...#       #.# ",
    "#....#     #.#  ",
    "#.....#    #.#  ",
    "#......#   ###  ",
    "#.......#  #.#  ",
    "#....#####  #   ",
    "#.#..#          ",
    "##  #..#        ",
    "#   #..#        ",
    "     #..#       ",
    "     #..#       ",
    "      ##        ",
};

// Cursor ids 1..19 and their resources; id 7 is the system arrow, and id 15
// is shown at its own size.
struct ShapeEntry {
  int resource;
  // The hot spot counts columns from the left and rows from the top of the drawing, starting at 0.
  int hotX;
  int hotY;
  // Points at the first of the kShapeSize row strings. The array length is lost in this pointer,
  // so a reader has to take it from the image's height.
  const char* const* rows;
};

// The position in this table is the cursor id, so entries can't be reordered: id 10, for example,
// is the eleventh entry and gives resource 111. The two empty entries keep the ids after them in
// place.
constexpr ShapeEntry kShapes[CursorObject::kLastCursorId + 1] = {
    {0, 0, 0, nullptr},  // 0: the system arrow
    {119, 5, 0, kShape119},
    {115, 8, 8, kShape115},
    {118, 8, 8, kShape118},
    {202, 7, 7, kShape202},
    {201, 7, 7, kShape201},
    {113, 6, 6, kShape113},
    {0, 0, 0, nullptr},  // 7: the system arrow
    {116, 7, 7, kShape116},
    {109, 7, 7, kShape109},
    {111, 7, 7, kShape111},
    {114, 7, 7, kShape114},
    {112, 7, 7, kShape112},
    {110, 7, 7, kShape110},
    {120, 6, 6, kShape120},
    {108, 7, 7, kShape108},
    {124, 6, 6, kShape124},
    {125, 8, 8, kShape125},
    {126, 7, 7, kShape126},
    {123, 0, 0, kShape123},
};

// A cursor id, not a resource number: it selects the entry of resource 108.
constexpr int kOwnSizeCursor = 15;

// Builds the image of one id from its kShapes entry. It runs while kImages is being initialized at
// compile time, so an id outside the table stops the build instead of reading past the end. It is
// not meant for ids 0 and 7, whose entries have no rows.
constexpr CursorImage makeImage(int id) {
  CursorImage image;
  image.id = id;
  image.resource = kShapes[id].resource;
  image.width = kShapeSize;
  image.height = kShapeSize;
  image.hotX = kShapes[id].hotX;
  image.hotY = kShapes[id].hotY;
  image.ownSize = id == kOwnSizeCursor;
  // Only the pointer is copied; the row strings stay in the constant arrays above.
  image.rows = kShapes[id].rows;
  return image;
}

// The arrow has no drawing of its own: the systemArrow flag tells the window to use the
// platform's. Its id is 7 wherever it is used, so the image found for id 0 also reports id 7.
constexpr CursorImage makeArrow() {
  CursorImage image;
  image.id = CursorObject::kArrowCursor;
  image.systemArrow = true;
  return image;
}

// Has to be defined before kImages, which copies it into slots 0 and 7. Those slots are separate
// objects with equal contents, so compare the systemArrow flag and not the addresses.
constexpr CursorImage kArrowImage = makeArrow();

// Slot number and makeImage argument must agree, because imageForId indexes this table directly
// with the cursor id.
constexpr CursorImage kImages[CursorObject::kLastCursorId + 1] = {
    kArrowImage,  makeImage(1),  makeImage(2),  makeImage(3),  makeImage(4),
    makeImage(5), makeImage(6),  kArrowImage,   makeImage(8),  makeImage(9),
    makeImage(10), makeImage(11), makeImage(12), makeImage(13), makeImage(14),
    makeImage(15), makeImage(16), makeImage(17), makeImage(18), makeImage(19),
};

// Holds a coordinate at the nearest 16-bit limit. A value of 40000 becomes 32767, where a bare
// cast would wrap it to -25536 and put the cursor on the opposite side.
std::int16_t saturate16(int value) {
  return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

}  // namespace

// Stores the universe without using it. No image is loaded yet, so the handle stays null until
// SetCursor is given an id other than the default one.
CursorObject::CursorObject(Universe* universe) : mUniverse(universe) {}

// Release touches only this object's own fields, so neither the universe nor a window is called
// during destruction.
CursorObject::~CursorObject() { Release(); }

// Returns an address inside the constant table, so the result stays valid for the whole run and
// the same id gives the same pointer. Ids such as -1 or 20 fail the range check, which also
// protects the array index.
const CursorImage* CursorObject::imageForId(int id) {
  if (id < 0 || id > kLastCursorId) return nullptr;
  return &kImages[id];
}

// A repeated id returns the stored handle as it is and sets no changed mark, so asking for the
// same shape each frame costs no window call. Going from id 3 to id 25 does mark a change but
// leaves a null handle, and ApplyCursor then has nothing to show.
const CursorImage* CursorObject::SetCursor(int id) {
  if (id == mCursorId) return mCursorHandle;
  mCursorId = id;
  mShapeChanged = true;
  // The images belong to the player: dropping a handle only forgets it.
  mCursorHandle = imageForId(id);
  // Computed from the new handle, so it has to follow the assignment above. It is true for the
  // system arrow alone.
  mSharedHandle = mCursorHandle != nullptr && mCursorHandle->systemArrow;
  return mCursorHandle;
}

// EngineClock::PollCursor calls this without force, so a shape chosen between polls reaches the
// window at the next poll, and several choices in between show only the last one.
void CursorObject::ApplyCursor(bool force) {
  if ((mShapeChanged || force) && mCursorHandle != nullptr) {
    if (WindowServices* window = activeWindow()) {
      // Just one earlier shape is kept: each showing overwrites it with what the window answers.
      mPreviousCursor = window->SetCursorShape(mCursorHandle);
    }
  }
  // Cleared whether or not a window took the shape. After a call that found no window, showing the
  // same shape takes force.
  mShapeChanged = false;
}

// Clamping needs both the clamp flag and a rectangle; otherwise only the 16-bit limits apply.
void CursorObject::SetPosition(int x, int y, const ClientRect* clientRect) {
  if (mClamp && clientRect != nullptr) {
    // Both edges are inclusive: with left 0 and right 640, an x of 700 becomes 640. The outer max
    // makes the left edge win if the rectangle is inverted, so the result is defined there too.
    x = std::max(clientRect->left, std::min(x, clientRect->right));
    y = std::max(clientRect->top, std::min(y, clientRect->bottom));
  }
  // Saturation comes last because the rectangle's edges are plain ints and may themselves lie
  // beyond 16 bits.
  mX = saturate16(x);
  mY = saturate16(y);
}

// The position, wheel total, cursor id and changed mark survive this call. With the handle gone,
// even a forced ApplyCursor shows nothing until SetCursor loads another image.
void CursorObject::Release() {
  mLeftDown = false;
  mMiddleDown = false;
  mRightDown = false;
  mCursorHandle = nullptr;
  mPreviousCursor = nullptr;
  mSharedHandle = false;
}

void CursorObject::addWheelDelta(int delta) {
  // The sum is formed in the wider type because adding two ints could overflow, which is undefined
  // behaviour. A total 100 below INT_MAX plus a delta of 120 then ends at INT_MAX.
  const long long total = static_cast<long long>(mWheelTotal) + delta;
  mWheelTotal = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

// Uses the same numbering as setButtonDown; the two switches have to change together.
bool CursorObject::buttonDown(int button) const {
  switch (button) {
    case 0:
      return mLeftDown;
    case 1:
      return mMiddleDown;
    case 2:
      return mRightDown;
    default:
      return false;
  }
}

// Records the state it is told and nothing more: no event is raised, and an unknown button number
// is dropped without an error.
void CursorObject::setButtonDown(int button, bool down) {
  switch (button) {
    case 0:
      mLeftDown = down;
      break;
    case 1:
      mMiddleDown = down;
      break;
    case 2:
      mRightDown = down;
      break;
    default:
      break;
  }
}

// Walks from the universe to its trigger manager and on to the view, giving null at the first
// missing link.
WindowServices* CursorObject::activeWindow() const {
  TriggerManagerInterface* triggers = mUniverse != nullptr ? mUniverse->triggerManager() : nullptr;
  TriggerManager* manager = triggers != nullptr ? triggers->asTriggerManager() : nullptr;
  // The view has to be confirmed before its window services are asked for. The answer below may
  // still be null, which ApplyCursor tests.
  if (manager == nullptr || !manager->viewAccess().hasView()) return nullptr;
  return manager->viewAccess().windowServices();
}

}  // namespace kestrane
