// The selection trigger in the world's input road: presses and bands reach
// it through the trigger manager, and its two events run logging actions.
#include "animation/SelectionTrigger.h"

#include "scene/Camera.h"
#include "render/HelperGeometry.h"
#include "render/RecordingRenderer.h"
#include "scene/SelectableGroup.h"
#include "tests/world/InputTestWorld.h"
#include "tests/world/WorldTestObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// Every test starts with the left-button trigger enabled, both actions bound to their events, and
// a and b carrying ids 1 and 2. That is why the expected selections below can be written as plain
// strings such as "1 2".
class SelectionTriggerWorldTest : public testing::Test {
 protected:
  // The group is allocated here but belongs to the universe once AddVisualAt has taken it, so the
  // fixture keeps only a reference and has no delete for it.
  SelectionTriggerWorldTest() : group(*new SelectableGroup) {
    world.universe.registry()->AddRoot(new WorldSection());
    group.SetOwner(&world.universe);
    world.universe.AddVisualAt(&group, 0);
    selection.SetOwner(&world.universe);
    selection.InitBuiltIn(&group);
    selection.setEnabled(true);
    for (LogAction* action : {&changed, &cleared}) {
      action->SetOwner(&world.universe);
      world.group.AddAction(action);
    }
    world.group.AddTrigger(&selection);
    selection.AddBinding(&changed, SelectionTrigger::kEventChanged);
    selection.AddBinding(&cleared, SelectionTrigger::kEventCleared);
    world.triggers->RegisterTrigger(&selection);
    a.makeMovable(1);
    b.makeMovable(2);
    // A press on piece has to be resolved upwards to a: piece carries no id of its own, and a row
    // that presses it expects id 1.
    piece.holdIn(a);
  }
  // The body runs before any member is destroyed. The manager holds a plain pointer to selection,
  // and selection goes before world does, so it has to be unregistered here while both still
  // exist.
  ~SelectionTriggerWorldTest() override {
    world.triggers->UnregisterTrigger(&selection);
    selection.Detach();
  }

  // Sets what the next pick will find, then sends the press through the manager instead of
  // straight to the trigger. The value of nearest stays in place after the call, so a later
  // release still sees it.
  bool press(ObjectBase* hit, int button = 0) {
    world.access.nearest = hit;
    return world.triggers->OnButton(button, true);
  }
  // Replaces the whole band content before releasing. With the default argument the band is empty,
  // so a plain release() cannot pick up objects left from an earlier call.
  bool release(std::vector<ObjectBase*> band = {}, int button = 0) {
    world.access.band = std::move(band);
    return world.triggers->OnButton(button, false);
  }
  // Joins the entries with single spaces and empties the log, so each call reports only what ran
  // since the last one. That lets a test check the press and the release separately.
  std::string log() {
    std::string text;
    for (const std::string& entry : world.log) text += (text.empty() ? "" : " ") + entry;
    world.log.clear();
    return text;
  }
  std::string selected() { return group.memberIds().textOrEmpty(); }

  // Declared first so that the log exists before changed and cleared are given its address, and so
  // that it is destroyed after everything that points into it.
  InputWorld world;
  SelectableGroup& group;  // the universe's
  SelectionTrigger selection;
  LogAction changed{"changed", &world.log};
  LogAction cleared{"cleared", &world.log};
  SelectItem a;
  SelectItem b;
  InputItem piece;    // inside a
  InputItem nothing;  // not selectable
};

// One press and release with the events and selection expected from it. The logs are in the form
// log() returns, so an empty string means that neither action ran. The ids are in the form
// selected() returns.
struct FiringRow {
  const char* name;
  int mode;
  bool aSelected;
  // "a", "piece", "nothing" or "none" (empty space) for the press; with a
  // band, what lies in it.
  const char* pressOn;
  std::vector<const char*> band;
  const char* pressLog;
  const char* releaseLog;
  const char* ids;  // the selection afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// message. Without it the struct would be shown as raw bytes.
void PrintTo(const FiringRow& row, std::ostream* os) { *os << row.name; }

class SelectionFiringTest : public SelectionTriggerWorldTest, public testing::WithParamInterface<FiringRow> {
 protected:
  // Any name not listed gives nullptr, which is how "none" comes to mean empty space. A misspelled
  // name in a row would therefore count as empty space too, without an error.
  ObjectBase* named(const char* name) {
    const std::string n = name;
    if (n == "a") return &a;
    if (n == "b") return &b;
    if (n == "piece") return &piece;
    if (n == "nothing") return &nothing;
    return nullptr;
  }
};

TEST_P(SelectionFiringTest, PressAndRelease) {
  const FiringRow& row = GetParam();
  // Fills the selection directly, not through a press. AddSelected expects an empty press log, so
  // this Add must not run either action.
  if (row.aSelected) SelectionSet(group).Add(&a);
  ASSERT_EQ(selection.SetInt(kPropertySelectionMode, 0, row.mode), kOk);
  press(named(row.pressOn));
  EXPECT_EQ(log(), row.pressLog);
  std::vector<ObjectBase*> band;
  for (const char* name : row.band) band.push_back(named(name));
  release(band);
  EXPECT_EQ(log(), row.releaseLog);
  EXPECT_FALSE(selection.isDragging());
  EXPECT_EQ(selected(), row.ids);
}

// In ToggleEmptyBand a starts selected and the press on nothing leaves it so. The band then holds
// b and piece: b is switched on, piece stands for a and switches it off, which leaves "2" and a
// single changed+. In ReplaceEmptyBand the press already empties the selection, so the release
// only adds b and logs changed+.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionFiringTest,
    testing::Values(
        // A press on an object that is not selected.
        FiringRow{"ReplaceHit", 0, false, "piece", {}, "changed+", "", "1"},
        FiringRow{"ToggleHit", 1, false, "a", {}, "changed+", "", "1"},
        FiringRow{"AddHit", 2, false, "a", {}, "changed+", "", "1"},
        // A press on the selected object.
        FiringRow{"ReplaceSelected", 0, true, "a", {}, "", "", "1"},
        FiringRow{"ToggleSelected", 1, true, "piece", {}, "cleared+", "", ""},
        FiringRow{"AddSelected", 2, true, "a", {}, "", "", "1"},
        // Empty space: mode 0 clears at once; then the band.
        FiringRow{"ReplaceEmptyBand", 0, true, "none", {"b", "nothing"}, "cleared+", "changed+", "2"},
        FiringRow{"ToggleEmptyBand", 1, true, "nothing", {"b", "piece"}, "", "changed+", "2"},
        FiringRow{"AddEmptyBand", 2, true, "none", {"b"}, "", "changed+", "1 2"},
        // A band with nothing selectable in it.
        FiringRow{"ReplaceEmptyBandNothing", 0, true, "none", {"nothing"}, "cleared+", "", ""},
        FiringRow{"ToggleEmptyBandNothing", 1, true, "none", {}, "", "", "1"},
        FiringRow{"AddEmptyBandNothing", 2, false, "none", {"nothing"}, "", "", ""}),
    [](const testing::TestParamInfo<FiringRow>& info) { return std::string(info.param.name); });

TEST_F(SelectionTriggerWorldTest, OnlyTheLeftButtonSelects) {
  // The trigger is called directly here, so the results are its own answers and not those of the
  // manager, which may come from another trigger.
  for (int button : {1, 2}) {
    EXPECT_FALSE(selection.OnMouseDown(button, &a)) << button;
    EXPECT_FALSE(selection.OnMouseUp(button, PointerArray())) << button;
  }
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(log(), "");
  // A disabled trigger takes no press either.
  selection.setEnabled(false);
  EXPECT_FALSE(selection.OnMouseDown(0, &a));
  EXPECT_EQ(selected(), "");
}

TEST_F(SelectionTriggerWorldTest, ATinyBandIsFourPixelsEachWay) {
  world.cursor->SetPosition(10, 20, nullptr);
  ASSERT_TRUE(press(nullptr));
  EXPECT_TRUE(selection.isBandActive());
  // From (10, 20) to (12, 21) the centre is (22 / 2, 41 / 2), which integer division makes (11,
  // 20). The real size of 2 by 1 is raised to 4 by 4.
  world.cursor->SetPosition(12, 21, nullptr);
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  ASSERT_TRUE(selection.GetRubberBand(&x, &y, &w, &h));
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{11, 20, 4, 4}));
  release();
  // The release must search the same rectangle that GetRubberBand reported, so what is drawn and
  // what is selected agree. Afterwards the band is gone and GetRubberBand returns false.
  EXPECT_EQ(world.access.lastBand, (std::vector<int>{11, 20, 4, 4}));
  EXPECT_FALSE(selection.GetRubberBand(&x, &y, &w, &h));
  // Without bands a press on empty space starts nothing.
  selection.setBandsAllowed(false);
  EXPECT_FALSE(selection.OnMouseDown(0, nullptr));
  EXPECT_FALSE(selection.isDragging());
}

TEST_F(SelectionTriggerWorldTest, TheBandIsDrawnBetweenTheDragStartAndTheCursor) {
  RecordingRenderer renderer;
  // The band is converted with the renderer's size, so 200 by 100 fixes the expected numbers: x 50
  // becomes 2 * 50 / 200 - 1 = -0.5, and y 25 becomes 1 - 2 * 25 / 100 = 0.5.
  renderer.SetAnswer("GetWidth", 200);
  renderer.SetAnswer("GetHeight", 100);
  RenderContext context;
  world.cursor->SetPosition(50, 25, nullptr);
  ASSERT_TRUE(press(nullptr));
  world.cursor->SetPosition(150, 75, nullptr);
  selection.DrawRubberBand(context, renderer);
  std::vector<std::vector<double>> vertices;
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name == "Vertex") vertices.push_back(call.arguments);
  }
  // Pixels to device coordinates, y pointing up; at the overlay depth.
  ASSERT_EQ(vertices.size(), 4u);
  // The corners start at the drag start and go down, across and up again, so the order of the
  // vertices matters as well as their values.
  EXPECT_EQ(vertices[0], (std::vector<double>{-0.5, 0.5, OverlayDepth(3)}));
  EXPECT_EQ(vertices[1], (std::vector<double>{-0.5, -0.5, OverlayDepth(3)}));
  EXPECT_EQ(vertices[2], (std::vector<double>{0.5, -0.5, OverlayDepth(3)}));
  EXPECT_EQ(vertices[3], (std::vector<double>{0.5, 0.5, OverlayDepth(3)}));
  // Drawing must leave the matrix stack as deep as it found it, or whatever is drawn next would
  // use the wrong matrix.
  EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix"));
}

TEST_F(SelectionTriggerWorldTest, PropertiesAndRecordKeepTheirRanges) {
  // A mode outside 0 to 2 is not reported as an error: the call returns kOk and the mode reads 0.
  // Callers cannot learn from the result that 3 was not kept.
  EXPECT_EQ(selection.SetInt(kPropertySelectionMode, 0, 3), kOk);
  EXPECT_EQ(selection.selectionMode(), 0);
  (void)selection.SetInt(kPropertySelectionMode, 0, 2);
  EXPECT_EQ(selection.GetInt(kPropertySelectionMode, 0), 2);
  (void)selection.SetInt(kPropertySelectionCursor, 0, 20);
  // The cursor number behaves the same way, with 7 as the value read back: 20 is not kept, while
  // 19 is.
  EXPECT_EQ(selection.cursor(), 7);
  (void)selection.SetInt(kPropertySelectionCursor, 0, 19);
  EXPECT_EQ(selection.cursor(), 19);
  (void)selection.SetColor(kPropertySelectionBandColor, 0, RgbaColor(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(selection.bandColor().b, 0.75f);
  (void)selection.SetBool(kPropertySelectionBandsAllowed, 0, false);
  EXPECT_FALSE(selection.bandsAllowed());

  // Body: the object body, enabled, mode 3, cursor 0, bands, colour.
  const Bytes body = RecordBuilder()
                         .U8(0x00)
                         .U8(1)
                         .U8(3)
                         .U8(0)
                         .U8(1)
                         .F32(2.0f)
                         .F32(-1.0f)
                         .F32(0.5f)
                         .F32(1.0f)
                         .Build();
  // Version, format and pass are set before ReadBody, since the reader carries them into the call.
  MemoryStreamReader reader(body.data(), body.size());
  reader.setVersion(3, 0, 50, 0);
  reader.setFormat(2);
  reader.setPass(kPassBodies | kPassLinks);
  SelectionTrigger read;
  ASSERT_EQ(read.ReadBody(reader), kOk);
  // The body is five single bytes and four floats, 21 bytes in all. Nothing may be left over, or
  // the record following it would be read from the wrong place.
  EXPECT_EQ(reader.Remaining(), 0);
  // Stored numbers obey the same ranges as the setters: mode 3 reads as 0 and cursor 0 as 7, and
  // the load still succeeds.
  EXPECT_EQ(read.selectionMode(), 0);
  EXPECT_EQ(read.cursor(), 7);
  EXPECT_TRUE(read.bandsAllowed());
  // The band colour is stored as read, unclamped.
  EXPECT_EQ(read.bandColor().r, 2.0f);
  EXPECT_EQ(read.bandColor().g, -1.0f);
}

}  // namespace
}  // namespace kestrane::test
