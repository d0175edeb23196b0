/*
 * Exercises a selection whose members and id texts live in a SelectableGroup, with a SelectionSet
 * working on that group. The first tests change the selection by object, list and mode, then look
 * at the texts for current, added and removed ids. The next ones follow holder links upwards to
 * find what a click or a rubber band should select. The highlight tests record renderer calls and
 * compare their arguments. The last ones put the group and a SelectionTrigger into a small input
 * world, to see clicks and hovering reach the group's triggers and to measure the dragged band.
 */
#include "world/SelectionSet.h"

#include "tests/world/InputTestWorld.h"
#include "tests/world/WorldTestObjects.h"
#include "animation/SelectionTrigger.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/SelectableGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

using Mode = int;
constexpr Mode kReplace = SelectionSet::kModeReplace;
constexpr Mode kToggle = SelectionSet::kModeToggle;
constexpr Mode kAdd = SelectionSet::kModeAdd;

class SelectionSetTest : public testing::Test {
 protected:
  // The set is built on the group, so the group has to be declared before it. The items come last
  // and are therefore destroyed first, which means that the group outlives the objects it lists.
  SelectionSetTest() : set(group) {}

  // Makes an item that can be selected, with the id that shows up in the texts. The reference
  // stays valid when the vector grows, because only the owning pointers move, not the items.
  SelectItem& movable(int id, bool isGroup = false) {
    items.push_back(std::make_unique<SelectItem>(isGroup));
    items.back()->makeMovable(id);
    return *items.back();
  }
  static std::string text(const OwnString& s) { return s.textOrEmpty(); }
  std::string current() { return group.memberIds().textOrEmpty(); }
  std::string added() { return group.addedIds().textOrEmpty(); }
  std::string removed() { return group.removedIds().textOrEmpty(); }

  SelectableGroup group;
  SelectionSet set;
  std::vector<std::unique_ptr<SelectItem>> items;
};

TEST_F(SelectionSetTest, IdsFollowTheMembersInSelectionOrder) {
  SelectItem& a = movable(12);
  SelectItem& b = movable(7);
  set.Add(&a);
  set.Add(&b);
  set.Add(&a);  // a member already: nothing new
  EXPECT_EQ(current(), "12 7");
  EXPECT_EQ(added(), "12 7");
  EXPECT_TRUE(a.record->selected());
  set.Remove(&a);
  EXPECT_EQ(current(), "7");
  EXPECT_EQ(removed(), "12");
  EXPECT_FALSE(a.record->selected());
  EXPECT_EQ(group.memberCount(), 1);
  set.Clear();
  EXPECT_EQ(current(), "");
  // The removed text builds up over calls: 12 came from Remove and 7 from Clear. Tests that want
  // the effect of one call have to empty the texts first.
  EXPECT_EQ(removed(), "12 7");
  EXPECT_FALSE(b.record->selected());
  EXPECT_EQ(group.memberCount(), 0);
}

TEST_F(SelectionSetTest, ObjectsWithoutARecordAreNotSelected) {
  SelectItem plain;
  set.Add(&plain);
  set.Add(nullptr);
  EXPECT_EQ(group.memberCount(), 0);
  EXPECT_EQ(current(), "");
}

struct SelectRow {
  const char* name;
  Mode mode;
  bool preselectTarget;  // the target (id 2) is selected before
  std::string current;
  std::string removed;
};

class SelectModeTest : public SelectionSetTest, public testing::WithParamInterface<SelectRow> {};

TEST_P(SelectModeTest, SelectByMode) {
  const SelectRow& row = GetParam();
  SelectItem& other = movable(1);
  SelectItem& target = movable(2);
  set.Add(&other);
  if (row.preselectTarget) set.Add(&target);
  // Drops the ids that the setup has added, so the removed text shows the effect of Select alone.
  group.ClearChangeTexts();
  set.Select(&target, row.mode);
  EXPECT_EQ(current(), row.current);
  EXPECT_EQ(removed(), row.removed);
}

// Replace acts only if the target isn't selected yet: with 1 and 2 selected, replacing by 2 keeps
// both. Toggle in the same state removes 2 and leaves 1. Mode values outside the three constants
// change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectModeTest,
    testing::Values(SelectRow{"ReplaceSelectsOnlyTheTarget", kReplace, false, "2", "1"},
                    SelectRow{"ReplaceOfASelectedObjectChangesNothing", kReplace, true, "1 2", ""},
                    SelectRow{"ToggleAdds", kToggle, false, "1 2", ""},
                    SelectRow{"ToggleRemoves", kToggle, true, "1", "2"},
                    SelectRow{"AddAdds", kAdd, false, "1 2", ""},
                    SelectRow{"AddOfASelectedObjectChangesNothing", kAdd, true, "1 2", ""},
                    SelectRow{"OtherModeDoesNothing", 3, false, "1", ""},
                    SelectRow{"NegativeModeDoesNothing", -1, true, "1 2", ""}),
    [](const testing::TestParamInfo<SelectRow>& info) { return info.param.name; });

TEST_F(SelectionSetTest, SelectListByMode) {
  SelectItem& a = movable(1);
  SelectItem& b = movable(2);
  SelectItem& c = movable(3);
  PointerArray list;
  list.append(static_cast<ObjectBase*>(&b));
  list.append(static_cast<ObjectBase*>(&c));
  set.Add(&a);
  set.Add(&b);
  // With 1 and 2 selected and a list of 2 and 3, toggling handles each entry by itself: 2 goes, 3
  // comes, and 1, which isn't in the list, stays.
  set.SelectList(list, kToggle);
  EXPECT_EQ(current(), "1 3");
  set.SelectList(list, 7);
  EXPECT_EQ(current(), "1 3");
  // Unlike Select on a single selected object, a list replaces the selection even though 3 is a
  // member already, so 1 is dropped.
  set.SelectList(list, kReplace);
  EXPECT_EQ(current(), "2 3");
  EXPECT_FALSE(a.record->selected());
  set.SelectList(list, kAdd);
  EXPECT_EQ(current(), "2 3");
}

// The text holds the modes shared by all members, in a fixed order. b has no 9, so adding it
// removes Horizontal, and Vertical still comes before Free although b lists 1 before 10. Code 42
// is shared by both members but adds nothing to the text. The texts have to be worked out again on
// each Add, Remove and Clear.
TEST_F(SelectionSetTest, CommonModesKeepWhatEveryMemberAllowsInTableOrder) {
  SelectItem& a = movable(1);
  SelectItem& b = movable(2);
  a.record->moveModes = {9, 10, 1};
  b.record->moveModes = {1, 10};
  a.record->rotationModes = {1, 13, 11, 42};
  b.record->rotationModes = {11, 1, 13, 42};
  set.Add(&a);
  EXPECT_EQ(text(group.idText4200()), "Horizontal Vertical Free");
  set.Add(&b);
  EXPECT_EQ(text(group.idText4200()), "Vertical Free");
  EXPECT_EQ(text(group.idText4201()), "Roll Tilt or Turn Free") << "code 42 has no name";
  set.Remove(&a);
  EXPECT_EQ(text(group.idText4200()), "Vertical Free");
  set.Clear();
  EXPECT_EQ(text(group.idText4200()), "");
  EXPECT_EQ(text(group.idText4201()), "");
}

// Pruning leaves the texts alone while every member still exists. Once one has gone, the texts are
// emptied and not rebuilt from the survivors, so the count is 1 while the id text is empty.
// Callers can't take an empty text as proof of an empty selection.
TEST_F(SelectionSetTest, VanishedMembersArePrunedAndTheTextsEmptied) {
  SelectItem& a = movable(1);
  set.Add(&a);
  auto doomed = std::make_unique<SelectItem>();
  doomed->makeMovable(2);
  set.Add(doomed.get());
  set.PruneVanished();
  EXPECT_EQ(current(), "1 2") << "nothing went";
  doomed.reset();
  set.PruneVanished();
  EXPECT_EQ(group.memberCount(), 1);
  EXPECT_EQ(current(), "");
  EXPECT_EQ(added(), "");
}

// --- ancestor rules ----------------------------------------------------------------------

// An assembly: a selectable group holding a selectable part holding a
// plain piece.
class AncestorTest : public SelectionSetTest {
 protected:
  // The base class is constructed first, so movable() can already be used here. The references are
  // set in the order of their declaration, which gives the assembly id 1 and the part id 2.
  AncestorTest() : assembly(movable(1, true)), part(movable(2, true)) {
    part.holdIn(assembly);
    piece.holdIn(part);
  }

  SelectItem& assembly;
  SelectItem& part;
  SelectItem piece;
};

TEST_F(AncestorTest, SelectableAndSelectedAncestorsFollowTheFirstHolders) {
  EXPECT_EQ(SelectionSet::FindSelectableAncestor(&piece), &part);
  // The search starts with the object itself, so a selectable object is its own answer.
  EXPECT_EQ(SelectionSet::FindSelectableAncestor(&part), &part);
  EXPECT_EQ(SelectionSet::FindSelectableAncestor(nullptr), nullptr);
  // Starts as a non-null pointer to show that a failed search resets the result to null.
  ObjectBase* found = &piece;
  EXPECT_FALSE(SelectionSet::FindSelectedAncestor(&piece, &found));
  EXPECT_EQ(found, nullptr);
  set.Add(&assembly);
  EXPECT_TRUE(SelectionSet::FindSelectedAncestor(&piece, &found));
  EXPECT_EQ(found, &assembly);
  WorldObject notSpatial;
  EXPECT_FALSE(SelectionSet::FindSelectedAncestor(&notSpatial, &found));
  EXPECT_EQ(SelectionSet::FindSelectableAncestor(&notSpatial), nullptr);
}

// A click on the piece first gives the part, its nearest selectable holder. With the part selected
// the answer moves up to the assembly, and with both selected it falls back to the part, so a
// click always finds a target in this chain.
TEST_F(AncestorTest, ClickingAPartOfASelectedAssemblyClimbsAboveTheSelection) {
  EXPECT_EQ(SelectionSet::ResolveClickTarget(&piece), &part) << "nothing selected";
  set.Add(&part);
  // The part is selected: the next selectable ancestor above it.
  EXPECT_EQ(SelectionSet::ResolveClickTarget(&piece), &assembly);
  set.Add(&assembly);
  // Everything up is selected: the selectable ancestor itself.
  EXPECT_EQ(SelectionSet::ResolveClickTarget(&piece), &part);
}

// The part lies inside the assembly, so only the assembly and the loose item may remain. Both
// orders are tried because a group can turn up after its child is already in the result, and the
// child then has to give way. The checks use Find, which leaves the order of the result open.
TEST_F(AncestorTest, RubberBandKeepsTheOutermostGroup) {
  for (const bool childFirst : {true, false}) {
    SCOPED_TRACE(childFirst);
    PointerArray objects;
    PointerArray out;
    SelectItem& loose = movable(9);
    objects.append(static_cast<ObjectBase*>(childFirst ? &part : &assembly));
    objects.append(static_cast<ObjectBase*>(&loose));
    objects.append(static_cast<ObjectBase*>(childFirst ? &assembly : &part));
    objects.append(static_cast<ObjectBase*>(&piece));
    SelectionSet::CollectTopmostSelectable(objects, false, &out);
    ASSERT_EQ(out.count(), 2);
    EXPECT_GE(out.Find(static_cast<ObjectBase*>(&loose)), 0);
    EXPECT_GE(out.Find(static_cast<ObjectBase*>(&assembly)), 0);
  }
}

TEST_F(SelectionSetTest, HolderCyclesEnd) {
  SelectItem& a = movable(1);
  SelectItem b;
  b.holdIn(a);
  a.holdIn(b);
  // Without flags a is no longer selectable, so nothing in the loop of holders can end the search
  // early. The walk has to notice the cycle itself; otherwise this test would hang, not fail.
  a.record->flags = 0;
  EXPECT_EQ(SelectionSet::FindSelectableAncestor(&b), nullptr);
  ObjectBase* found = nullptr;
  EXPECT_FALSE(SelectionSet::FindSelectedAncestor(&b, &found));
  EXPECT_EQ(SelectionSet::ResolveClickTarget(&b), nullptr);
}

// --- highlight ---------------------------------------------------------------------------

class HighlightTest : public SelectionSetTest {
 protected:
  HighlightTest() {
    material.SetMainColor(RgbaColor(0.0f, 0.5f, 1.0f));
    material.SetLineWidth(2.0f);
    context.defaultMaterial = &material;
    // Sets the width that drawing has to restore later. The recorded calls are then cleared, so
    // the tests see only those made by the highlight.
    renderer.SetLineWidth(1.0f);
    renderer.clearCalls();
  }
  int count(const std::string& name) const { return renderer.countOf(name); }
  // Returns the arguments of the nth call with this name, counting from 0. The counter goes down
  // only on a matching name, because && skips its right side otherwise. If there are too few calls
  // the result is empty, so a comparison fails without reading past the end.
  std::vector<double> argumentsOf(const std::string& name, int nth = 0) const {
    for (const RecordedCall& call : renderer.calls()) {
      if (call.name == name && nth-- == 0) return call.arguments;
    }
    return {};
  }

  Material material;
  RenderContext context;
  RecordingRenderer renderer;
};

TEST_F(HighlightTest, NothingWithoutMembers) {
  set.DrawSelectionHighlight(context, renderer);
  EXPECT_TRUE(renderer.calls().empty());
}

TEST_F(HighlightTest, OneMemberIsOutlinedInTheMaterialColour) {
  SelectItem& a = movable(1);
  // The box from (0, 0, 0) to (2, 4, 6) has its centre at (1, 2, 3) and the size (2, 4, 6). These
  // are the translation and the scale expected below for a unit cube.
  a.box.min = {0.0f, 0.0f, 0.0f};
  a.box.max = {2.0f, 4.0f, 6.0f};
  set.Add(&a);
  group.Draw(context, renderer);  // the group's drawing hook
  EXPECT_EQ(argumentsOf("SetLineWidth"), (std::vector<double>{2.0}));
  EXPECT_EQ(argumentsOf("SetColor"), (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
  EXPECT_EQ(argumentsOf("Translate"), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(argumentsOf("Scale"), (std::vector<double>{2.0, 4.0, 6.0}));
  EXPECT_EQ(count("PushMatrix"), count("PopMatrix"));
  EXPECT_GT(count("Vertex"), 0);
  // The line width is put back.
  EXPECT_EQ(argumentsOf("SetLineWidth", 1), (std::vector<double>{1.0}));
  EXPECT_EQ(renderer.GetLineWidth(), 1.0f);
}

TEST_F(HighlightTest, SeveralMembersGetTheGroupBoxAndCornerBracketsAndTheSmoothPassWidens) {
  SelectItem& a = movable(1);
  SelectItem& b = movable(2);
  a.box.min = b.box.min = {0.0f, 0.0f, 0.0f};
  a.box.max = b.box.max = {1.0f, 1.0f, 1.0f};
  b.record->flags |= MovableRecord::kHighlighted;
  group.setSelectionColor(RgbaColor(1.0f, 0.0f, 0.0f));
  set.Add(&a);
  set.Add(&b);
  // Works out the group box from the two members before drawing; the group box drawn below depends
  // on it.
  set.UpdateBoundingBox();
  context.smoothLinePass = 1;
  set.DrawSelectionHighlight(context, renderer);
  const std::vector<double> width = argumentsOf("SetLineWidth");
  // The smooth pass widens the line from 2.0 to 2.6 and, unlike the normal pass, doesn't put the
  // old width back, so there is just one call.
  ASSERT_EQ(width.size(), 1u);
  EXPECT_NEAR(width[0], 2.6, 1e-6);
  // The group box, then one bracketed box per member: the material colour
  // twice and the selection colour for the highlighted member.
  EXPECT_EQ(argumentsOf("SetColor", 0), (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
  EXPECT_EQ(argumentsOf("SetColor", 1), (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
  EXPECT_EQ(argumentsOf("SetColor", 2), (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(count("Scale"), 1) << "only the group box is a scaled cube";

  // Without ShowGroupBox only the brackets; without ShowMemberBoxes only
  // the group box.
  renderer.clearCalls();
  group.setShowGroupBox(false);
  set.DrawSelectionHighlight(context, renderer);
  EXPECT_EQ(count("SetColor"), 2);
  EXPECT_EQ(count("Scale"), 0);
  renderer.clearCalls();
  group.setShowGroupBox(true);
  group.setShowMemberBoxes(false);
  set.DrawSelectionHighlight(context, renderer);
  EXPECT_EQ(count("SetColor"), 1);
  EXPECT_EQ(count("Scale"), 1);
}

TEST_F(HighlightTest, EmptyMemberBoxesAreSkipped) {
  SelectItem& a = movable(1);
  set.Add(&a);  // its box is empty
  set.DrawSelectionHighlight(context, renderer);
  EXPECT_EQ(count("Vertex"), 0);
  EXPECT_EQ(count("SetLineWidth"), 2) << "set and put back";
}

// --- the selection group in the trigger manager -------------------------------------------

class SelectionGroupDispatchTest : public testing::Test {
 protected:
  // The universe owns the group, hence the plain new and the reference. The trigger is a member of
  // the fixture and only registered with the world.
  SelectionGroupDispatchTest() : group(*new SelectableGroup) {
    section = new WorldSection();
    world.universe.registry()->AddRoot(section);
    group.SetOwner(&world.universe);
    world.universe.AddVisualAt(&group, 0);
    selection.SetOwner(&world.universe);
    selection.InitBuiltIn(&group);
    world.triggers->RegisterTrigger(&selection);
    piece.holdIn(member);
    member.makeMovable(5);
  }
  // Members are destroyed in reverse order, so the trigger goes before the world. It has to be
  // unregistered here, or the trigger manager would be left with a pointer to a destroyed object.
  ~SelectionGroupDispatchTest() override { world.triggers->UnregisterTrigger(&selection); }

  InputWorld world;
  WorldSection* section = nullptr;  // the universe's
  SelectableGroup& group;           // the universe's
  SelectionTrigger selection;
  SelectItem member;
  SelectItem piece;
};

TEST_F(SelectionGroupDispatchTest, TheBuiltInTriggerStartsDisabledWithItsEvents) {
  EXPECT_FALSE(selection.isEnabled());
  EXPECT_EQ(selection.cursor(), 7);
  ASSERT_EQ(selection.GetEventCount(), 2);
  EXPECT_STREQ(selection.GetEventName(0), "OnSelectionChanged");
  EXPECT_STREQ(selection.GetEventName(1), "OnSelectionCleared");
  EXPECT_EQ(selection.selectionGroup(), &group);
  EXPECT_EQ(selection.GetWatched(3), &group);
  EXPECT_EQ(world.universe.GetSelectionTrigger(), &selection);
  EXPECT_EQ(world.universe.selectionGroup(), &group);
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  EXPECT_FALSE(selection.GetRubberBand(&x, &y, &w, &h)) << "no drag";
}

TEST_F(SelectionGroupDispatchTest, HitsInsideTheSelectionReachTheGroupsTriggers) {
  world.touch("group", TouchTrigger::kAttachObject, &group, 11);
  // The hit is the piece, which has no record of its own. The press reaches the group's trigger
  // only through the piece's holder, once that holder is selected.
  world.access.nearest = &piece;
  EXPECT_FALSE(world.triggers->OnButton(0, true)) << "nothing selected yet";
  EXPECT_TRUE(world.log.empty());
  // Releases the button so that the press below counts as a new one.
  world.triggers->OnButton(0, false);

  // The set is a temporary, but the membership is kept in the group and so outlasts it.
  SelectionSet(group).Add(&member);
  selection.setEnabled(true);
  EXPECT_TRUE(world.triggers->OnButton(0, true));
  EXPECT_EQ(world.log, (std::vector<std::string>{"group+"}));
  // The selection trigger acted on the click too, so the group's trigger
  // takes the cursor.
  EXPECT_NE(world.triggers->cursorOwner(), nullptr);
  EXPECT_EQ(world.cursor->cursorId(), 11);
}

// The member is neither selected nor is the selection trigger enabled here: for hovering, a
// selectable holder is enough, whereas a press needs a selected one. The stranger has no record,
// so it reaches no trigger and the cursor goes back to 7.
TEST_F(SelectionGroupDispatchTest, HoverOverASelectableObjectReachesTheGroupsTriggers) {
  world.touch("group", TouchTrigger::kAttachObject, &group, 11);
  EXPECT_TRUE(world.triggers->OnPointerOver(&piece, true));
  EXPECT_EQ(world.log, (std::vector<std::string>{"group+"}));
  EXPECT_EQ(world.cursor->cursorId(), 11);
  SelectItem stranger;
  world.triggers->OnPointerOver(&piece, false);
  world.log.clear();
  EXPECT_FALSE(world.triggers->OnPointerOver(&stranger, true));
  EXPECT_TRUE(world.log.empty());
  EXPECT_EQ(world.cursor->cursorId(), 7);
}

// A selection trigger that is dragging a band.
class DraggingTrigger : public SelectionTrigger {
 public:
  // Puts the trigger straight into the middle of a drag, without sending button events. The other
  // corner of the band comes from the cursor position.
  void drag(int x, int y) {
    mDragStarted = mBandShown = mDragging = 1;
    mDragStartX = static_cast<std::int16_t>(x);
    mDragStartY = static_cast<std::int16_t>(y);
  }
};

TEST(SelectionTriggerTest, TheBandIsAtLeastFourPixelsAndIsDrawnInPixelCoordinates) {
  InputWorld world;
  DraggingTrigger trigger;
  trigger.SetOwner(&world.universe);
  trigger.InitBuiltIn(nullptr);
  trigger.setEnabled(true);
  RecordingRenderer renderer;
  renderer.SetAnswer("GetWidth", 100);
  renderer.SetAnswer("GetHeight", 50);
  RenderContext context;
  trigger.DrawRubberBand(context, renderer);
  EXPECT_TRUE(renderer.calls().empty()) << "no drag";

  trigger.drag(10, 10);
  world.cursor->SetPosition(12, 11, nullptr);
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  ASSERT_TRUE(trigger.GetRubberBand(&x, &y, &w, &h));
  // From (10, 10) to (12, 11) the band would be 2 by 1 pixels, so both sides are raised to 4. The
  // position is the midpoint in whole numbers: (10 + 12) / 2 = 11 and (10 + 11) / 2 = 10.
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({11, 10, 4, 4}));

  world.cursor->SetPosition(60, 35, nullptr);
  renderer.clearCalls();
  trigger.DrawRubberBand(context, renderer);
  std::vector<std::vector<double>> vertices;
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name == "Vertex") vertices.push_back(call.arguments);
  }
  // On a 100 by 50 surface, x runs from 10 / 100 * 2 - 1 = -0.8 to 60 / 100 * 2 - 1 = 0.2. Pixel
  // rows count downwards, so y is flipped: 1 - 10 / 50 * 2 = 0.6 and 1 - 35 / 50 * 2 = -0.4.
  const std::vector<std::vector<double>> expected{
      {-0.8, 0.6, -0.9995}, {-0.8, -0.4, -0.9995}, {0.2, -0.4, -0.9995}, {0.2, 0.6, -0.9995}};
  ASSERT_EQ(vertices.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(vertices[i][k], expected[i][k], 1e-6);
  }
  EXPECT_EQ(renderer.countOf("PushMatrix"), 2);
  EXPECT_EQ(renderer.countOf("PopMatrix"), 2);
  // Drawing must finish with the modelview matrix selected, or later matrix calls would change the
  // wrong one.
  EXPECT_EQ(renderer.callNames().back(), "SelectModelviewMatrix");
  trigger.setEnabled(false);
  EXPECT_FALSE(trigger.GetRubberBand(&x, &y, &w, &h));
}

}  // namespace
}  // namespace kestrane::test
