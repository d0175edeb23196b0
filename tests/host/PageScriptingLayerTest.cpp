/*
 * Sends page commands to the layer as pairs of text and checks three things: the answer text, the
 * result code and the effect on the scene objects. A name is either a Z command, a path from the
 * root's children down to a property, or the name of a published handle. A failure is returned and
 * also stored until ZLastError reads it, so the order of the calls inside a test matters. Tests
 * that need a scene build their own PageWorld and use its object pointers to confirm what a page
 * command changed.
 */
#include "host/PageScriptingLayer.h"

#include "behaviours/BehaviourBase.h"
#include "core/PropertyReference.h"
#include "scene/Light.h"
#include "scene/MeshNode.h"
#include "scene/ScreenNode.h"
#include "scene/ShapeGroup.h"
#include "scene/SpatialNode.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "world/Universe.h"
#include "tests/host/PageScriptingLayerTestSupport.h"
#include "tests/support/TestPicture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kestrane::test {
namespace {

// --- the last-error convention ------------------------------------------------------------

TEST(PageScriptingLayerTest, LastErrorReadsTheFailureOnceThenSeven) {
  PageWorld world;
  // No object has this name, so the set fails with kNoMatch; the failure is also stored, and
  // ZLastError gives it as the text -12345.
  EXPECT_EQ(world.set("Nowhere.Visible", "No"), kNoMatch);
  int code = 0;
  EXPECT_EQ(world.get("ZLastError", &code), "-12345");
  EXPECT_EQ(code, kOk);
  // The first read used up the stored failure, so this one finds 7. Both reads answer kOk
  // themselves: the code of a ZLastError read says nothing about the earlier failure, which is
  // only in the text.
  EXPECT_EQ(world.get("ZLastError", &code), "7");
  EXPECT_EQ(code, kOk);
}

// With reporting off a failed set returns 0 in place of its code, but the code is still stored for
// ZLastError.
TEST(PageScriptingLayerTest, ErrorReportOffAnswersZeroAndKeepsTheCode) {
  PageWorld world;
  EXPECT_EQ(world.set("ZFunction", "StopErrorReport"), kOk);
  EXPECT_FALSE(world.layer->errorReport());
  // A computed property cannot be set.
  EXPECT_EQ(world.set("Door.ZPID_30000007", "1 1 1"), 0);
  // The door and its property were found and only the write was refused, hence -5 here against
  // -12345 for the unknown name below.
  EXPECT_EQ(world.get("ZLastError"), "-5");
  EXPECT_EQ(world.set("Nowhere", "1"), 0);
  EXPECT_EQ(world.get("ZLastError"), "-12345");
  // Success is still kOk with reporting off, so a page can tell it from the 0 of a failure.
  EXPECT_EQ(world.set("Door.Visible", "Yes"), kOk);
  EXPECT_EQ(world.set("ZFunction", "Frobnicate"), 0);
  EXPECT_EQ(world.get("ZLastError"), "-9999");
  EXPECT_EQ(world.set("ZFunction", "StartErrorReport"), kOk);
  // The same command that gave 0 above gives its real code again once reporting is back on.
  EXPECT_EQ(world.set("Nowhere", "1"), kNoMatch);
}

// The families that are not part of this player answer as unknown commands
// through the same convention.
TEST(PageScriptingLayerTest, LaterFamiliesAnswerUnknownCommand) {
  PageWorld world;
  const char* const kSetNames[] = {"ZFunctionSetImageQuality", "ZFunctionInitImageServerMode",
                                   "ZMO_UnselectAll", "ZMO[1].Visible",
                                   "ZMeasurements_SetProperties"};
  for (const char* name : kSetNames) {
    EXPECT_EQ(world.set(name, "High"), kUnknownCommand) << name;
    // The read also uses up the stored code, so each row proves its own failure and not one left
    // over from the row before.
    EXPECT_EQ(world.get("ZLastError"), "-9999") << name;
  }
  // Command texts are compared with case.
  EXPECT_EQ(world.set("ZFunction", "stoperrorreport"), kUnknownCommand);
  // The state is checked as well as the answer: the lower-case command must not have switched
  // reporting off.
  EXPECT_TRUE(world.layer->errorReport());
  const char* const kGetNames[] = {"ZLastGeneratedImage_JPEG", "ZGetImageStream_JPEG(64,64)",
                                   "ZMO[0].Selected", "ZMeasurements_GetPrintImage"};
  for (const char* name : kGetNames) {
    int code = 0;
    // A refused read has empty text, so the reason is only in the code.
    EXPECT_EQ(world.get(name, &code), "") << name;
    EXPECT_EQ(code, kUnknownCommand) << name;
  }
}

// Texts beyond the result buffer's size are refused whole, never cut.
TEST(PageScriptingLayerTest, OverlongTextsAreRefusedWithBadArgument) {
  PageWorld world;
  const std::string longName(PageScriptingLayer::kMaxPageTextLength + 1, 'D');
  // Three characters over the limit, with a start that reads as Yes. If the layer cut the text
  // instead of refusing it, the door would be shown; it is hidden first so that this would be
  // noticed.
  const std::string longValue = "Yes" + std::string(PageScriptingLayer::kMaxPageTextLength, ' ');
  world.door->SetVisibleFlag(false);
  EXPECT_EQ(world.set("Door.Visible", longValue), kBadArgument);
  EXPECT_FALSE(world.door->GetBool(kPropertyVisible, 0));
  // This failure reads as a positive number, so a negative ZLastError is not the only sign of one.
  EXPECT_EQ(world.get("ZLastError"), "255");
  int code = 0;
  EXPECT_EQ(world.get(longName, &code), "");
  EXPECT_EQ(code, kBadArgument);
  EXPECT_EQ(world.set("ZDownloadKVS_URL", "file:" + std::string(2000, 'a')), kBadArgument);
  // The refused URL of 2005 characters is not stored in part either.
  EXPECT_STREQ(world.layer->streamDownloadUrl(), "");
  // The longest text that fits is taken.
  const std::string fitting = "Yes" + std::string(PageScriptingLayer::kMaxPageTextLength - 3, ' ');
  // 3 + (kMaxPageTextLength - 3) characters is exactly the limit, so the limit itself is allowed,
  // and the trailing spaces do not stop Yes from being read.
  EXPECT_EQ(world.set("Door.Visible", fitting), kOk);
  EXPECT_TRUE(world.door->GetBool(kPropertyVisible, 0));
}

// --- simple values ------------------------------------------------------------------------

TEST(PageScriptingLayerTest, SimpleValues) {
  PageWorld world;
  int code = 0;
  EXPECT_EQ(world.get("ZGetCurRenderBox", &code), "0.01 0.00 0.00 -0.01 0.00 0.00");
  EXPECT_EQ(code, kOk);
  // The value changes with the build, so only its shape is checked. The first place of the day may
  // be a space, as __DATE__ writes days below ten.
  const std::regex buildDate("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_TRUE(std::regex_match(world.get("ZBuildDate", &code), buildDate));
  EXPECT_EQ(world.get("ZPerformanceStats", &code), "none");
  EXPECT_EQ(world.get("ZIsDownloadInProgress", &code), "No");
  // Nothing has been requested, yet both headings are still written.
  EXPECT_EQ(world.get("ZGetDownloadRequests", &code), "[StartedRequests][NonStartedRequests]");
  // No group was added, which is a count of 0 and not a failure.
  EXPECT_EQ(world.get("ZWPG.length", &code), "0");
  // No active view: a failure.
  EXPECT_EQ(world.get("ZHardwareAccel", &code), "");
  EXPECT_EQ(code, kFailed);
  EXPECT_EQ(world.get("ZLastError"), "-1");
}

// --- property paths -----------------------------------------------------------------------

struct PathRow {
  // The path as a page writes it: object names joined by dots, then a property name or a ZPID_
  // number.
  const char* name;
  const char* text;  // the answer text of GetWebParam
  int code;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the path of a failing row
// instead of the struct's bytes. For that it has to stay in the namespace of PathRow.
void PrintTo(const PathRow& row, std::ostream* out) { *out << row.name; }

class PropertyPathGetTest : public ::testing::TestWithParam<PathRow> {};

TEST_P(PropertyPathGetTest, AnswersTheValueText) {
  PageWorld world;
  const PathRow& row = GetParam();
  int code = 0;
  EXPECT_EQ(world.get(row.name, &code), row.text);
  EXPECT_EQ(code, row.code);
}

// Door names two groups: index 0 is the visible one, 1 the hidden one, and 5 or -1 matches
// nothing. Panel.Material_ZPID_20001007 reaches the material by its role and
// Panel.Paint.ZPID_20001007 by its own name, with the same result. Names are compared with case,
// so lamp.Visible and Lamp.visible both fail. A number with a tail is refused whole: 30000002x
// does not answer as 30000002 does.
INSTANTIATE_TEST_SUITE_P(
    Paths, PropertyPathGetTest,
    ::testing::Values(
        PathRow{"Door.Visible", "Yes", kOk}, PathRow{"Door[0].Visible", "Yes", kOk},
        PathRow{"Door[1].Visible", "No", kOk}, PathRow{"Door[5].Visible", "", kNoMatch},
        PathRow{"Door[-1].Visible", "", kNoMatch},
        // Orientation in degrees (display unit 2), position as it is.
        PathRow{"Lamp.Orientation", "30.00 0.00 90.00", kOk},
        PathRow{"Lamp.Ori", "30.00 0.00 90.00", kOk},
        PathRow{"Lamp.Position", "1.00 2.00 3.00", kOk}, PathRow{"Lamp.Pos", "1.00 2.00 3.00", kOk},
        PathRow{"Lamp.Scale", "1.00 1.00 1.00", kOk},
        PathRow{"Lamp.Scaling", "1.00 1.00 1.00", kOk},
        PathRow{"Lamp.Scl", "1.00 1.00 1.00", kOk},
        PathRow{"Lamp.ZPID_30000002", "Yes", kOk},
        PathRow{"Group.Inner.Visible", "Yes", kOk},
        PathRow{"Group.Inner.Position", "0.00 0.00 0.00", kOk},
        // Only the direct members are searched.
        PathRow{"Inner.Visible", "", kNoMatch},
        PathRow{"Panel.Material_ZPID_20001007", "0.00", kOk},
        PathRow{"Panel.Paint.ZPID_20001007", "0.00", kOk},
        PathRow{"Panel.Geometry_ZPID_10307001", "1.00", kOk},
        PathRow{"Panel.Board.ZPID_10307002", "1.00", kOk},
        PathRow{"Panel.Texture_ZPID_1", "", kNoMatch},
        PathRow{"Group.Geometry_ZPID_1", "", kNoMatch},
        PathRow{"Lamp.Material_ZPID_20001007", "", kNoMatch},
        PathRow{"Lamp.ZPID_999", "", kNoMatch}, PathRow{"Lamp.ZPID_", "", kNoMatch},
        PathRow{"Lamp.ZPID_30000002x", "", kNoMatch},
        PathRow{"Lamp.ZPID_99999999999", "", kNoMatch}, PathRow{"Lamp.Colour", "", kNoMatch},
        PathRow{"lamp.Visible", "", kNoMatch}, PathRow{"Lamp.visible", "", kNoMatch},
        PathRow{"Lamp.", "", kNoMatch}, PathRow{".Visible", "", kNoMatch},
        PathRow{"Lamp..Visible", "", kNoMatch}, PathRow{"", "", kNoMatch},
        // Without "]" the index is 0; text after the "]" is not read.
        PathRow{"Door[1.Visible", "Yes", kOk}, PathRow{"Door[1]].Visible", "No", kOk},
        PathRow{"Door[99999999999999999999].Visible", "", kNoMatch}));

// A texture with one integer property, for the paths that reach a texture.
class PathTexture : public TestPicture {
 public:
  // The table below is searched before the one of TestPicture, so a number that both use would
  // hide the base class's property.
  static constexpr PropertyId kSide = 10299999;
  PathTexture() : TestPicture(4, 4) {}

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override {
    // Static because the caller receives a pointer into the table, which has to outlive the call.
    static const PropertyDescriptor kTable[] = {{kSide, ValueType::kInt, 0,
                                                 [](ObjectBase&, int, ValueVariant* out) {
                                                   out->setInt(4);
                                                   return kOk;
                                                 },
                                                 nullptr}};
    if (const PropertyDescriptor* entry = findPropertyIn(kTable, id)) return entry;
    // Other numbers go on to the base class, so a PathTexture keeps the properties of a
    // TestPicture.
    return TestPicture::findProperty(id);
  }
};

TEST(PageScriptingLayerTest, PathsReachAScreenNodesTexture) {
  PageWorld world;
  // The cast is not checked at run time: the class code and the type in the cast have to be
  // changed together.
  auto* badge = static_cast<ScreenNode*>(world.universe.CreateVisual(kClassScreenNode));
  ASSERT_NE(badge, nullptr);
  badge->SetName("Badge");
  auto* place = static_cast<Transform*>(world.universe.CreateAttribute(kClassTransform));
  // The transform, the badge and the texture are all added with index 0, the source that the test
  // without a current root unloads.
  world.universe.AddAttributeAt(place, 0);
  badge->SetTransform(place);
  world.universe.AddVisualAt(badge, 0);
  world.root->AppendChild(badge, nullptr);
  auto* picture = new PathTexture;
  // The texture is made with new and not by the universe, so its owner is set by hand.
  picture->SetOwner(&world.universe);
  picture->SetName("Picture");
  world.universe.AddResourceAt(picture, 0);
  badge->SetTexture(picture);
  int code = 0;
  EXPECT_EQ(world.get("Badge.Texture_ZPID_10299999", &code), "4");
  EXPECT_EQ(code, kOk);
  EXPECT_EQ(world.get("Badge.Picture.ZPID_10299999", &code), "4") << "the texture is the node's child";
  EXPECT_EQ(code, kOk);
  // One below kSide: the texture is found but has no such property, which answers just as a
  // missing object does.
  EXPECT_EQ(world.get("Badge.Texture_ZPID_10299998", &code), "");
  EXPECT_EQ(code, kNoMatch);
}

// A behaviour of no particular class that writes a transform node.
class DrivingBehaviour : public BehaviourBase {
 public:
  ClassCode TypeCode() const override { return 1061; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 1; }
  std::uint16_t EndTag() const override { return 1; }
  // The test needs only the link between node and behaviour, so no value is driven.
  ResultCode Evaluate() override { return kNothingDone; }
};

// The behaviours that drive an object's transform nodes are its children.
TEST(PageScriptingLayerTest, PathsReachTheBehavioursThatDriveAnObject) {
  PageWorld world;
  // The path finds the behaviour in steps: from the lamp to its transform, to the node of that
  // transform, to the node's output dependants.
  TransformNode* node = world.universe.FindOrCreateTransformNode(world.lamp->transform(), 1000, true);
  ASSERT_NE(node, nullptr);
  DrivingBehaviour driver;
  driver.SetName("Driver");
  node->AddOutputDependant(&driver);
  int code = 0;
  EXPECT_EQ(world.get("Lamp.Driver.ZPID_40001000", &code), "1.00");
  EXPECT_EQ(code, kOk);
  EXPECT_EQ(world.set("Lamp.Driver.ZPID_40001000", "0.5"), kOk);
  // Read through the named constant, to show that the number 40001000 in the path reaches this
  // same property.
  EXPECT_FLOAT_EQ(driver.GetFloat(kPropertyBehaviourWeight, 0), 0.5f);
  // The node was made for the lamp's transform. The door has another transform, so Driver is not
  // among its children.
  EXPECT_EQ(world.get("Door.Driver.ZPID_40001000", &code), "");
  EXPECT_EQ(code, kNoMatch);
  // The driver is a local declared after world and is destroyed before it. Without this call the
  // node would still point at the dead object while the world is torn down.
  node->RemoveOutputDependant(&driver);
}

TEST(PageScriptingLayerTest, SetsAddressTheFirstOrTheNthMatch) {
  PageWorld world;
  EXPECT_EQ(world.set("Door.Visible", "No"), kOk);
  EXPECT_FALSE(world.door->GetBool(kPropertyVisible, 0));
  EXPECT_FALSE(world.secondDoor->GetBool(kPropertyVisible, 0));
  // Matches are counted from 0, so this is the second door; the first keeps the No written above.
  EXPECT_EQ(world.set("Door[1].Visible", "Yes"), kOk);
  EXPECT_TRUE(world.secondDoor->GetBool(kPropertyVisible, 0));
  EXPECT_FALSE(world.door->GetBool(kPropertyVisible, 0));
  EXPECT_EQ(world.set("Door[5].Visible", "Yes"), kNoMatch);
  // Object and property are found, but the text is no value of the property's type, so the code is
  // kReadFailed and not kNoMatch.
  EXPECT_EQ(world.set("Door.Visible", "maybe"), kReadFailed);
  EXPECT_EQ(world.get("ZLastError"), "-4");
  EXPECT_EQ(world.set("Panel.Material_ZPID_20001007", "0.5"), kOk);
  // Numbers are written with two decimals, so 0.5 comes back as 0.50.
  EXPECT_EQ(world.get("Panel.Material_ZPID_20001007"), "0.50");
}

// A page write to a placement moves the object: the answer 7 is not given
// for a value that was dropped.
TEST(PageScriptingLayerTest, PlacementWritesMoveTheObject) {
  PageWorld world;
  EXPECT_EQ(world.set("Lamp.Position", "4 5 6"), kOk);
  EXPECT_EQ(world.get("Lamp.Position"), "4.00 5.00 6.00");
  // Degrees go in and degrees come out; the value passes through the stored rotation and has to
  // survive both conversions to two decimals.
  EXPECT_EQ(world.set("Lamp.Orientation", "0 0 45"), kOk);
  EXPECT_EQ(world.get("Lamp.Orientation"), "0.00 0.00 45.00");
}

TEST(PageScriptingLayerTest, PathHandlesAreNotKept) {
  PageWorld world;
  // Counted before the commands, so a reference left behind by one shows up as a difference. The
  // number itself depends on how the world holds the transform and is not asserted.
  const int referrers = world.lamp->transform()->referrerCount();
  EXPECT_EQ(world.get("Lamp.Position"), "1.00 2.00 3.00");
  EXPECT_EQ(world.set("Lamp.Visible", "Yes"), kOk);
  EXPECT_EQ(world.lamp->transform()->referrerCount(), referrers);
  // Nothing was published here, so path commands must leave the list of published handles empty.
  EXPECT_EQ(world.layer->parameterHandleCount(), 0);
}

TEST(PageScriptingLayerTest, WithoutCurrentRootNoPathResolves) {
  PageWorld world;
  // Takes away the root where path searches begin, so even a name that was there finds nothing.
  // From here on the test uses names only and not the world's object pointers.
  world.universe.UnloadSource(0);
  EXPECT_EQ(world.set("Door.Visible", "No"), kNoMatch);
  EXPECT_EQ(world.get("Door.Visible"), "");
}

// The result is the number after the first "[", and cut is the length of the name before it.
// Without a bracket cut is the whole length: Door gives 0 and 4. A missing or unreadable number
// counts as 0, a leading space is skipped, and text after the first pair is ignored, so Door[1][2]
// gives 1 and 4. A negative index is handed on as it is, because -1 has a meaning for published
// handles.
TEST(PageScriptingLayerTest, ParseBracketIndex) {
  const struct {
    const char* text;
    long index;
    int cut;
  } kRows[] = {{"Door", 0, 4},       {"Door[1]", 1, 4},  {"Door[-1]", -1, 4}, {"Door[", 0, 4},
               {"Door[7", 0, 4},     {"[3]", 3, 0},      {"Door[x]", 0, 4},   {"Door[ 2]", 2, 4},
               {"Door[2]tail", 2, 4}, {"Door[1][2]", 1, 4}};
  for (const auto& row : kRows) {
    // No row expects -1, so a call that leaves cut unset fails.
    int cut = -1;
    EXPECT_EQ(PageScriptingLayer::ParseBracketIndex(row.text, &cut), row.index) << row.text;
    EXPECT_EQ(cut, row.cut) << row.text;
  }
}

// --- published parameters -----------------------------------------------------------------

class PublishedParameterTest : public ::testing::Test {
 protected:
  // Publishes five handles under three names. The order of the calls gives the index within a
  // name, so speedB is Speed[1] and openB is Open[1].
  void SetUp() override {
    world.publish("Speed", world.lamp, kPropertyLightIntensity);
    speedB = world.publish("Speed", world.inner, kPropertyLightIntensity);
    world.publish("Turn", world.lamp->transform(), kPropertyTransformOrientation);
    world.publish("Open", world.door, kPropertyVisible);
    openB = world.publish("Open", world.secondDoor, kPropertyVisible);
    // Group 0 stays empty, group 1 gets speedB and group 2 gets openB; the tests rely on these
    // places.
    for (int g = 0; g < 3; ++g) groups[g] = world.layer->addParameterGroup();
    PageScriptingLayer::addGroupMember(groups[1], speedB);
    PageScriptingLayer::addGroupMember(groups[2], openB);
    // The second door is hidden by the world already. With both hidden, a later Yes proves that
    // the write arrived.
    world.door->SetVisibleFlag(false);
  }

  float intensity(SpatialNode* light) { return light->GetFloat(kPropertyLightIntensity, 0); }

  PageWorld world;
  PropertyReference* speedB = nullptr;
  PropertyReference* openB = nullptr;
  PointerArray* groups[3] = {};
};

TEST_F(PublishedParameterTest, AllHandlesOfANameAreSetWithMinusOne) {
  // Here -1 means all handles of the name, while in a scene path such as Door[-1].Visible it
  // matches nothing.
  EXPECT_EQ(world.set("Speed[-1]", "2"), kOk);
  EXPECT_EQ(intensity(world.lamp), 2.0f);
  EXPECT_EQ(intensity(world.inner), 2.0f);
  EXPECT_EQ(world.set("Open[-1]", "Yes"), kOk);
  EXPECT_TRUE(world.door->GetBool(kPropertyVisible, 0));
  EXPECT_TRUE(world.secondDoor->GetBool(kPropertyVisible, 0));
  // The published handles stay.
  EXPECT_EQ(world.layer->parameterHandleCount(), 5);
}

TEST_F(PublishedParameterTest, OneHandleByIndex) {
  // No index means index 0, so this writes the lamp alone, and Speed[1] then writes the inner
  // light alone.
  EXPECT_EQ(world.set("Speed", "4"), kOk);
  EXPECT_EQ(world.set("Speed[1]", "3"), kOk);
  EXPECT_EQ(intensity(world.lamp), 4.0f);
  EXPECT_EQ(intensity(world.inner), 3.0f);
  EXPECT_EQ(world.get("Speed[1]"), "3.00");
  EXPECT_EQ(world.get("Speed[0]"), "4.00");
  int code = 0;
  // Two handles have this name, so 2 is the first index past the end.
  EXPECT_EQ(world.get("Speed[2]", &code), "");
  EXPECT_EQ(code, kNoMatch);
  EXPECT_EQ(world.set("Speed[3]", "1"), kNoMatch);
  EXPECT_EQ(world.set("speed", "1"), kNoMatch);
  // A rotation is published with degrees as its display unit, so the handle gives the same text as
  // the path Lamp.Orientation.
  EXPECT_EQ(world.get("Turn"), "30.00 0.00 90.00");
  EXPECT_EQ(world.get("Open"), "No");
}

TEST_F(PublishedParameterTest, GroupMembers) {
  int code = 0;
  EXPECT_EQ(world.get("ZWPG.length", &code), "3");
  // Only the group's own members are searched: the second door is plain Open here, though it is
  // Open[1] among all handles.
  EXPECT_EQ(world.get("ZWPG[2].Open", &code), "No");
  EXPECT_EQ(code, kOk);
  EXPECT_EQ(world.set("ZWPG[2].Open", "Yes"), kOk);
  EXPECT_TRUE(world.secondDoor->GetBool(kPropertyVisible, 0));
  // The first door has a handle of the same name outside the group and must not change.
  EXPECT_FALSE(world.door->GetBool(kPropertyVisible, 0));
  EXPECT_EQ(world.set("ZWPG[1].Speed", "5"), kOk);
  EXPECT_EQ(intensity(world.inner), 5.0f);
  // The ways to miss, all kNoMatch: a group index outside 0 to 2, an empty group, and a name the
  // group does not hold. For groups -1 does not mean all of them.
  EXPECT_EQ(world.set("ZWPG[7].Speed", "1"), kNoMatch);
  EXPECT_EQ(world.get("ZWPG[0].Speed", &code), "");
  EXPECT_EQ(code, kNoMatch);
  EXPECT_EQ(world.set("ZWPG[-1].Speed", "1"), kNoMatch);
  EXPECT_EQ(world.set("ZWPG[1].Open", "Yes"), kNoMatch);
}

// A set of several handles goes on after a failure; the first failure wins.
TEST_F(PublishedParameterTest, FirstFailureWinsAndLaterHandlesAreStillSet) {
  world.publish("Mixed", world.door, 30000007);  // computed: not writable
  world.publish("Mixed", world.secondDoor, kPropertyVisible);
  // The door was published first and fails first. The kOk of the second handle must not replace
  // that code, and the failure must not keep the second door from being set.
  EXPECT_EQ(world.set("Mixed[-1]", "Yes"), kWriteFailed);
  EXPECT_TRUE(world.secondDoor->GetBool(kPropertyVisible, 0));
}

TEST_F(PublishedParameterTest, PruneDropsHandlesOfDeletedObjects) {
  world.universe.DeleteVisualItem(world.secondDoor, false);
  // The object is deleted, so the pointer is cleared before anything can use it.
  world.secondDoor = nullptr;
  world.layer->PruneParameterHandles();
  // Only openB referred to the deleted door. It leaves the list, from five to four, and also group
  // 2, while group 1 keeps speedB.
  EXPECT_EQ(world.layer->parameterHandleCount(), 4);
  EXPECT_EQ(world.layer->parameterGroupAt(1)->count(), 1);
  EXPECT_EQ(world.layer->parameterGroupAt(2)->count(), 0);
  int code = 0;
  // One handle named Open is left, at index 0.
  EXPECT_EQ(world.get("Open[1]", &code), "");
  EXPECT_EQ(code, kNoMatch);
}

// --- forwarding to the host ---------------------------------------------------------------

TEST(PageScriptingLayerTest, ForwardsToTheHost) {
  PageWorld world;
  // Empty and null scripts answer 0 and are not passed on: the host's record below holds go()
  // alone.
  EXPECT_EQ(world.layer->EvaluateScript("", false), 0);
  EXPECT_EQ(world.layer->EvaluateScript(nullptr, false), 0);
  EXPECT_EQ(world.layer->EvaluateScript("go()", false), kOk);
  EXPECT_EQ(world.layer->OpenUrl("http://a/b", true, nullptr), kOk);
  world.layer->SetKeyboardFocus(true);
  world.layer->ReloadUniverse();
  char text[8];
  EXPECT_EQ(world.layer->CopyText("abc", text, sizeof text), kOk);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(world.host.scripts, (std::vector<std::string>{"go()"}));
  EXPECT_EQ(world.host.opened, (std::vector<std::string>{"http://a/b _blank"}));
  // Asked for by nothing a stream carried: judged with no stream URL.
  EXPECT_EQ(world.host.streamUrls, (std::vector<std::string>{"-"}));
  EXPECT_EQ(world.host.focus, (std::vector<bool>{true}));
  EXPECT_EQ(world.host.reloads, 1);

  // Without a host, commands that have an answer give kFailed. A reload has none and is dropped,
  // so the count stays at 1.
  world.layer->ClearHost();
  EXPECT_EQ(world.layer->EvaluateScript("go()", false), kFailed);
  EXPECT_EQ(world.layer->OpenUrl("http://a/b", false, nullptr), kFailed);
  EXPECT_EQ(world.layer->CopyText("abc", text, sizeof text), kFailed);
  world.layer->ReloadUniverse();
  EXPECT_EQ(world.host.reloads, 1);
}

TEST(PageScriptingLayerTest, ResultBufferNeverShrinksAndGoesAtShutdown) {
  PageWorld world;
  EXPECT_EQ(world.layer->resultCapacity(), PageScriptingLayer::kResultBufferBytes);
  EXPECT_TRUE(world.layer->EnsureResultBuffer(4096));
  EXPECT_EQ(world.layer->resultCapacity(), 4096);
  // Asking for less than is there changes nothing; a smaller reserve must not undo the growth to
  // 4096.
  world.layer->ReserveResultBuffer(1024);
  EXPECT_EQ(world.layer->resultCapacity(), 4096);
  // Shutdown gives up the buffer that answers are written to, so after it even ZLastError fails,
  // with empty text.
  world.layer->Shutdown();
  EXPECT_EQ(world.layer->resultCapacity(), 0);
  int code = 0;
  EXPECT_EQ(world.get("ZLastError", &code), "");
  EXPECT_EQ(code, kFailed);
}

}  // namespace
}  // namespace kestrane::test
