// The anchor-point set: keyword parsing, the entry property table, the
// face and edge rules, stable entry numbers, element marks, and its record
// at the stream versions that change it, bad rows and a byte-identical
// round trip.
#include "behaviours/AnchorPointSet.h"

#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/support/AnchorSetBuilder.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Entry ids lie 100 apart per entry number, so number 2 with k 23 is the base plus 223. The number
// is the stable one, a position in entryNumbers(), and not the entry's index in the list.
PropertyId entryId(int number, int k) { return kPropertyEntryBase + 100 * number + k; }

// --- keywords ------------------------------------------------------------------------------

struct KeywordCase {
  // codes is the whole expected result in order, so a dropped word, a repeated code or a leftover
  // value each makes the comparison fail.
  const char* text;
  bool rotation;
  std::vector<int> codes;
};

TEST(ParseKeywordCodesTest, TableOfTexts) {
  // In the first row X-Axis and the number 3 both stand for code 3, which is listed once, and Foo
  // gives nothing. The next to last row does the same with a repeated name: Back/Front is 14
  // already, so three words leave one code.
  const KeywordCase cases[] = {
      {"Free X-Axis 3 Foo 14", false, {1, 3, 14}},
      {"Tilt or Turn", true, {9, 10}},
      {"13", true, {13}},
      {"  Horizontal  Vertical ", false, {9, 10}},
      {"free 99 -3 X-Axis", false, {3}},  // names are exact; numbers outside the table are skipped
      {"Back/Front Back/Front 14", false, {14}},
      {"", false, {}},
  };
  for (const KeywordCase& c : cases) {
    // The vector starts with a stray 42, so the row with empty text also proves that the parser
    // clears the old contents before it fills in new ones.
    std::vector<int> codes{42};
    if (c.rotation) {
      ParseKeywordCodes(c.text, kRotationModeNames, kRotationModeCodes, 8, &codes);
    } else {
      ParseKeywordCodes(c.text, kTranslationModeNames, kTranslationModeCodes, 8, &codes);
    }
    EXPECT_EQ(codes, c.codes) << c.text;
  }
  // Both lookups answer a position in the table, not a code: code 14 stands at position 3. A name
  // that differs only in letter case is not found and gives -1.
  EXPECT_EQ(IndexOfName("Turn", kRotationModeNames, 8), 2);
  EXPECT_EQ(IndexOfName("turn", kRotationModeNames, 8), -1);
  EXPECT_EQ(IndexOfValue(14, kTranslationModeCodes, 8), 3);
}

struct EntryKeywordCase {
  const char* name;
  // Offset of the property inside an entry's block of ids; -1 stands for a text that is no entry
  // keyword.
  int k;
  ValueType type;
};

// The page's entry keywords name the set's entry properties: each k's type
// is the one the set answers for that entry id.
TEST(SnapEntryKeywordTest, NamesGiveTheirKAndType) {
  // The spellings mix upper and lower case on purpose: unlike the mode names, entry keywords match
  // whatever their case. "Snap" shows that the start of a keyword is not enough.
  const EntryKeywordCase cases[] = {
      {"SnapType", 0, ValueType::kString},    {"nature", 1, ValueType::kInt},
      {"BBOXFACE", 2, ValueType::kInt},       {"EdgeDir", 3, ValueType::kInt},
      {"BBoxFace1", 4, ValueType::kInt},      {"bboxface2", 5, ValueType::kInt},
      {"PointPos", 6, ValueType::kVector3},   {"PointOri", 7, ValueType::kRotation},
      {"OriOnly", 8, ValueType::kBool},       {"Sticky", 20, ValueType::kBool},
      {"Mandatory", 21, ValueType::kBool},    {"FarSearch", 22, ValueType::kBool},
      {"SnapDist", 23, ValueType::kFloat},    {"DistRange", 24, ValueType::kFloat},
      {"UnsnapDist", 25, ValueType::kFloat},  {"Snap", -1, ValueType::kNone},
      {"", -1, ValueType::kNone},             {nullptr, -1, ValueType::kNone},
  };
  AnchorPointSet set;
  // Entry number 0 has to exist, because the set answers kNone for the ids of a number that has no
  // entry.
  set.AddSnapEntry(false, nullptr);
  for (const EntryKeywordCase& c : cases) {
    const int k = SnapEntryKeywordOf(c.name);
    EXPECT_EQ(k, c.k) << (c.name != nullptr ? c.name : "(null)");
    // Without a k there is no entry id to ask about; entryId(0, -1) would fall just before the
    // entry's block.
    if (k < 0) continue;
    EXPECT_EQ(SnapEntryValueType(k), c.type) << c.name;
    EXPECT_EQ(set.PropertyType(entryId(0, k)), c.type) << c.name;
  }
  // The ks are not continuous: 0 to 8 and 20 to 25 are in use, and both the gap and the first k
  // past the end must have no type.
  for (int k = 9; k <= 19; ++k) EXPECT_EQ(SnapEntryValueType(k), ValueType::kNone) << k;
  EXPECT_EQ(SnapEntryValueType(26), ValueType::kNone);
}

// An unknown or null nature name gives 0, which is outside the table of natures 1 to 12. Face and
// direction names fall back to kNoParameter instead, because 0 is a real value there.
TEST(SnapEntryKeywordTest, NatureFaceAndDirectionNames) {
  EXPECT_EQ(SnapNatureOfName("Point_AllCorners"), 1);
  EXPECT_EQ(SnapNatureOfName("point_custom"), 7);
  EXPECT_EQ(SnapNatureOfName("FACE_SINGLEFACE"), 12);
  EXPECT_EQ(SnapNatureOfName("Point"), 0);
  EXPECT_EQ(SnapNatureOfName(nullptr), 0);
  // Faces count +X, +Y, +Z, -X, -Y, -Z from 0 to 5, so two faces three apart share an axis. A face
  // name needs its sign and an edge direction must not have one, as "X" and "+Z" show below.
  EXPECT_EQ(BoxFaceOfName("+X"), 0);
  EXPECT_EQ(BoxFaceOfName("-z"), 5);
  EXPECT_EQ(BoxFaceOfName("X"), SnapEntry::kNoParameter);
  EXPECT_EQ(EdgeDirectionOfName("y"), 1);
  EXPECT_EQ(EdgeDirectionOfName("Z"), 2);
  EXPECT_EQ(EdgeDirectionOfName("+Z"), SnapEntry::kNoParameter);
}

TEST(AnchorPointSetTest, ModesAndSnapTypesThroughProperties) {
  AnchorPointSet set;
  EXPECT_EQ(set.SetString(kPropertyTranslationModes, 0, "Free X-Axis 3 Foo 14"), kOk);
  EXPECT_EQ(set.translationCodes(), (std::vector<int>{1, 3, 14}));
  EXPECT_EQ(set.moveModeCount(), 3);
  // The getter returns the text as it was set, including the word Foo and the repeated 3 that left
  // no code behind.
  EXPECT_STREQ(set.GetString(kPropertyTranslationModes, 0), "Free X-Axis 3 Foo 14");
  set.SetRotationModes("Tilt or Turn");
  EXPECT_EQ(set.rotationCodes(), (std::vector<int>{9, 10}));
  set.SetSnapTypes("Shelf Box");
  // One shared word is enough for a match and letter case counts. A set that names types refuses
  // an empty list, while a set without types accepts it.
  EXPECT_TRUE(set.MatchesSnapTypes({"Box"}));
  EXPECT_FALSE(set.MatchesSnapTypes({"box"}));
  EXPECT_FALSE(set.MatchesSnapTypes({}));
  set.SetSnapTypes(nullptr);
  EXPECT_TRUE(set.MatchesSnapTypes({}));
}

// --- entry properties ------------------------------------------------------------------------

struct KCase {
  int k;
  ValueType type;
  bool writable;
  // Expected answer of SecondPropertyTest. Among these rows the nature, k 1, is the only one that
  // is writable and yet fails this test.
  bool second;
};

TEST(AnchorPointSetTest, EntryPropertyTable) {
  AnchorPointSet set;
  ASSERT_NE(set.AddSnapEntry(false, nullptr), nullptr);
  const KCase cases[] = {
      {0, ValueType::kString, true, true},    {1, ValueType::kInt, true, false},
      {2, ValueType::kInt, true, true},       {5, ValueType::kInt, true, true},
      {6, ValueType::kVector3, true, true},   {7, ValueType::kRotation, true, true},
      {8, ValueType::kBool, true, true},      {9, ValueType::kNone, false, false},
      {19, ValueType::kNone, false, false},   {20, ValueType::kBool, true, true},
      {22, ValueType::kBool, true, true},     {23, ValueType::kFloat, true, true},
      {25, ValueType::kFloat, true, true},
  };
  for (const KCase& c : cases) {
    EXPECT_EQ(set.PropertyType(entryId(0, c.k)), c.type) << c.k;
    EXPECT_EQ(set.IsPropertyWritable(entryId(0, c.k)), c.writable) << c.k;
    EXPECT_EQ(set.SecondPropertyTest(entryId(0, c.k)), c.second) << c.k;
  }
  // Number 1 has no entry: its ids are not the set's.
  EXPECT_EQ(set.PropertyType(entryId(1, 1)), ValueType::kNone);
  EXPECT_EQ(set.PropertyType(kPropertyAnchorSlot), ValueType::kInt);
  EXPECT_FALSE(set.IsPropertyWritable(kPropertySelected));
  EXPECT_EQ(set.PropertyElementCountOf(kPropertySnapEntries), 1);
  // Typed getters that do not fit the k.
  EXPECT_STREQ(set.GetString(entryId(0, 1), 0), "<Unknown>");
  EXPECT_EQ(set.GetInt(entryId(0, 23), 0), 0);
  // Filled with 5 so that a write would show: for a k that is no vector, GetVector3 must leave the
  // caller's value alone.
  Vector3 untouched{5.0f, 5.0f, 5.0f};
  set.GetVector3(entryId(0, 2), 0, &untouched);
  EXPECT_EQ(untouched.x, 5.0f);
}

// Only a target takes the sticky bit, and a target refuses the mandatory bit. Refused writes are
// dropped quietly, so the test reads each value back. A distance of -2 on the source becomes 0,
// and one written as NaN reads back as 1, never as NaN.
TEST(AnchorPointSetTest, SourceAndTargetOnlyProperties) {
  AnchorPointSet set;
  set.AddSnapEntry(false, nullptr);
  set.AddSnapEntry(true, nullptr);
  // Source: number 0; target: number 1.
  set.SetBool(entryId(0, 20), 0, true);
  set.SetBool(entryId(1, 20), 0, true);
  set.SetBool(entryId(1, 21), 0, true);
  set.SetFloat(entryId(0, 23), 0, -2.0f);
  set.SetFloat(entryId(1, 23), 0, 5.0f);
  set.SetFloat(entryId(0, 24), 0, kNaN);
  EXPECT_FALSE(set.GetBool(entryId(0, 20), 0));
  EXPECT_TRUE(set.GetBool(entryId(1, 20), 0));
  EXPECT_FALSE(set.GetBool(entryId(1, 21), 0));
  EXPECT_EQ(set.GetFloat(entryId(0, 23), 0), 0.0f);
  EXPECT_EQ(set.GetFloat(entryId(1, 23), 0), 1.0f);
  EXPECT_EQ(set.GetFloat(entryId(0, 24), 0), 1.0f);
  // Run-time bits and the slot ignore writes.
  set.SetBool(kPropertySelected, 0, true);
  set.SetInt(kPropertyAnchorSlot, 0, 9);
  EXPECT_FALSE(set.GetBool(kPropertySelected, 0));
  EXPECT_EQ(set.GetInt(kPropertyAnchorSlot, 0), -1);
}

// The steps build on each other, since each write is judged against the face and edge left by the
// one before. When two parameters would share an axis, the one that gives way is the edge
// direction or the second face.
TEST(AnchorPointSetTest, FaceAndEdgeStayOnDifferentAxes) {
  AnchorPointSet set;
  set.AddSnapEntry(false, nullptr);
  const PropertyId nature = entryId(0, 1);
  set.SetInt(nature, 0, 4);  // face and edge direction
  // Choosing nature 4 fills in its parameters with a pair that already obeys the rule: face 0 is
  // +X and direction 1 is Y.
  EXPECT_EQ(set.GetInt(entryId(0, 2), 0), 0);
  EXPECT_EQ(set.GetInt(entryId(0, 3), 0), 1);
  set.SetInt(entryId(0, 2), 0, 4);  // -Y while the edge runs along Y
  // Face 4 lies on the Y axis, where the edge ran, so the edge has moved on from 1 to 2 without
  // being written.
  EXPECT_EQ(set.GetInt(entryId(0, 3), 0), 2);
  set.SetInt(entryId(0, 3), 0, 1);  // along the face's own axis: moved on
  EXPECT_EQ(set.GetInt(entryId(0, 3), 0), 2);
  set.SetInt(entryId(0, 3), 0, 9);  // clamped to Z
  EXPECT_EQ(set.GetInt(entryId(0, 3), 0), 2);
  // Nature 4 has no pair of faces, so the k of the first face answers kNoParameter and not a stale
  // number.
  EXPECT_EQ(set.GetInt(entryId(0, 4), 0), SnapEntry::kNoParameter);

  set.SetInt(nature, 0, 5);  // two faces
  set.SetInt(entryId(0, 4), 0, 3);  // -X
  set.SetInt(entryId(0, 5), 0, 0);  // +X: same axis
  // Faces 3 and 0 are both on X, so the second face is moved on from 0 to 1, which is +Y.
  EXPECT_EQ(set.GetInt(entryId(0, 5), 0), 1);
  set.SetInt(nature, 0, 13);  // outside the table
  // A nature outside 1 to 12 is ignored and not clamped, unlike the edge direction above, so 5 is
  // still in force.
  EXPECT_EQ(set.GetInt(nature, 0), 5);
}

// The pose belongs to nature 7 alone. Changing the nature drops it, after which a write is refused
// with kNothingDone and a later return to the old point is not possible through this entry.
TEST(AnchorPointSetTest, CustomPointGoesWithItsNature) {
  AnchorPointSet set;
  set.AddSnapEntry(false, nullptr);
  set.SetInt(entryId(0, 1), 0, 7);
  EXPECT_EQ(set.SetVector3(entryId(0, 6), 0, {1.0f, 2.0f, 3.0f}), kOk);
  Vector3 p;
  set.GetVector3(entryId(0, 6), 0, &p);
  EXPECT_EQ(p.y, 2.0f);
  set.SetInt(entryId(0, 1), 0, 2);
  EXPECT_EQ(set.entryAt(0)->pose(), nullptr);
  // p still holds 2 in y from the earlier read, so the 0 below shows that the getter writes zeros
  // when the entry has no pose, where for a k of another type it writes nothing.
  set.GetVector3(entryId(0, 6), 0, &p);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(set.SetVector3(entryId(0, 6), 0, {1.0f, 2.0f, 3.0f}), kNothingDone);
}

// --- numbering ---------------------------------------------------------------------------------

TEST(AnchorPointSetTest, EntryNumbersStayAndAreReused) {
  AnchorPointSet set;
  for (int i = 0; i < 3; ++i) set.AddSnapEntry(false, nullptr);
  set.SetString(entryId(0, 0), 0, "zero");
  set.SetString(entryId(2, 0), 0, "two");
  set.RemoveSnapEntry(1);
  // The list is indexed by entry number and holds the entry's index, with -1 for a free number.
  // RemoveSnapEntry takes an index: taking out index 1 frees number 1 and lowers number 2 from
  // index 2 to index 1, while its id still finds "two".
  EXPECT_EQ(set.entryNumbers(), (std::vector<std::int32_t>{0, -1, 1}));
  EXPECT_STREQ(set.GetString(entryId(0, 0), 0), "zero");
  EXPECT_STREQ(set.GetString(entryId(2, 0), 0), "two");
  EXPECT_EQ(set.PropertyType(entryId(1, 0)), ValueType::kNone);
  int index = -1;
  set.AddSnapEntry(true, &index);
  EXPECT_EQ(index, 2);
  // The new entry takes the free number 1 before the list grows, and as a target it goes to the
  // end, at index 2.
  EXPECT_EQ(set.entryNumbers(), (std::vector<std::int32_t>{0, 2, 1}));
  EXPECT_TRUE(set.entryAt(2)->isTarget());
  // A new source goes before the target: the target's index moves up.
  set.AddSnapEntry(false, &index);
  EXPECT_EQ(index, 2);
  // No number was free, so the list grows by number 3, which points to index 2. Number 1, the
  // target, now points to index 3 although its ids are unchanged.
  EXPECT_EQ(set.entryNumbers(), (std::vector<std::int32_t>{0, 3, 1, 2}));
  EXPECT_STREQ(set.GetString(entryId(2, 0), 0), "two");
  // Removing the holder of the last map element shrinks the map.
  set.RemoveSnapEntry(2);
  EXPECT_EQ(set.entryNumbers(), (std::vector<std::int32_t>{0, 2, 1}));
  // Index 7 does not exist, and the call must leave the three entries as they are.
  set.RemoveSnapEntry(7);
  EXPECT_EQ(set.entryCount(), 3);
}

TEST(AnchorPointSetTest, FullSetRefusesEntries) {
  AnchorPointSet set;
  // Sources and targets alternate, which shows that the limit covers both kinds together.
  for (int i = 0; i < AnchorPointSet::kMaxEntries; ++i) ASSERT_NE(set.AddSnapEntry(i % 2 == 0, nullptr), nullptr);
  // Starts at 0, a valid index, so that the -1 can only come from the refused call.
  int index = 0;
  EXPECT_EQ(set.AddSnapEntry(false, &index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(AnchorPointSetTest, ElementMarksAndCopies) {
  AnchorPointSet set;
  set.AddSnapEntry(false, nullptr);
  set.AddSnapEntry(true, nullptr);
  EXPECT_FALSE(set.HasMarkedProperties());
  set.MarkPropertyAt(kPropertySnapEntries, 1);
  // There is no element 5, so this mark must be ignored. If it were kept, HasMarkedProperties
  // would still be true once element 1 is unmarked.
  set.MarkPropertyAt(kPropertySnapEntries, 5);
  EXPECT_TRUE(set.IsPropertyMarkedAt(kPropertySnapEntries, 1));
  EXPECT_FALSE(set.IsPropertyMarkedAt(kPropertySnapEntries, 0));
  EXPECT_FALSE(set.IsPropertyMarkedAt(kPropertySnapEntries, 5));
  EXPECT_TRUE(set.HasMarkedProperties());
  set.UnmarkPropertyAt(kPropertySnapEntries, 1);
  EXPECT_FALSE(set.HasMarkedProperties());

  set.SetSnapTypes("A");
  set.SetInt(entryId(1, 1), 0, 7);
  set.SetVector3(entryId(1, 6), 0, {0.0f, 4.0f, 0.0f});
  AnchorPointSet copy;
  // The copy gets an entry of its own first, so the count of 2 below proves that SubstituteFrom
  // replaces the entries and does not append to them.
  copy.AddSnapEntry(false, nullptr);
  copy.SubstituteFrom(set);
  ASSERT_EQ(copy.entryCount(), 2);
  EXPECT_TRUE(copy.entryAt(1)->isTarget());
  ASSERT_NE(copy.entryAt(1)->pose(), nullptr);
  // The pose is copied and not shared. With a shared pointer, a change of nature in one set would
  // take the custom point away from the other.
  EXPECT_NE(copy.entryAt(1)->pose(), set.entryAt(1)->pose());
  EXPECT_EQ(copy.entryAt(1)->pose()->position.y, 4.0f);
  EXPECT_TRUE(copy.MatchesSnapTypes({"A"}));
}

// --- records ------------------------------------------------------------------------------------

AnchorSetPlan samplePlan(int build) {
  AnchorSetPlan plan;
  plan.build = build;
  plan.flags = 0x11 | 0x06 | 0x20;  // selected and colliding are not kept
  plan.snapTypes = "Shelf";
  plan.translationModes = "Free X-Axis";
  plan.rotationModes = "Turn";
  AnchorEntryPlan corners;
  corners.snapDist = 0.5f;
  corners.distRange = 0.25f;
  corners.unsnapDist = 0.75f;
  AnchorEntryPlan edge;
  edge.nature = 9;
  edge.parameters = {2, 0};
  edge.flags = 4 | 0x80;  // mandatory; the property mark is not kept
  AnchorEntryPlan custom;
  custom.nature = 7;
  custom.pose[1] = 2.0f;
  custom.euler[2] = 0.5f;
  AnchorEntryPlan face;
  face.flags = 1 | 2;  // sticky target
  face.nature = 12;
  face.parameters = {5};
  AnchorEntryPlan shared;
  shared.flags = 1;
  shared.nature = 10;
  shared.parameters = {0, 4};
  plan.sources = {corners, edge, custom};
  plan.targets = {face, shared};
  plan.defaultMap = false;
  plan.map = {4, -1, 0, 1, 2, 3};
  return plan;
}

// What a reader must find at each build of the same plan. Distances are read from build 37 on and
// modes from build 40 on. Until the record has its own unsnap distance, that value follows the
// snap distance: build 40 gives 0.5 for both, build 46 gives 0.5 and 0.75.
struct VersionCase {
  int build;
  bool modes;
  float snapDist;
  float unsnapDist;
};

// Googletest finds this by argument-dependent lookup and prints the version when a case fails, in
// place of the raw bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "3.0." << c.build; }

class AnchorSetVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(AnchorSetVersionTest, ReadsTheBody) {
  const VersionCase& c = GetParam();
  BehaviourRecordReader reader(anchorSetBody(samplePlan(c.build)), 3, 0, static_cast<std::int16_t>(c.build));
  AnchorPointSet set;
  ASSERT_EQ(set.ReadBody(reader.get()), kOk);
  // The body must be used up exactly. A field read or skipped at the wrong build would leave bytes
  // over or run out of them.
  EXPECT_EQ(reader.get().Remaining(), 0);
  // The plan's flags add up to 0x37, and the read drops the two bits of 0x06.
  EXPECT_EQ(set.flags(), 0x31);
  EXPECT_TRUE(set.MatchesSnapTypes({"Shelf"}));
  EXPECT_EQ(set.moveModeCount(), c.modes ? 2 : 0);
  EXPECT_EQ(set.rotationModeCount(), c.modes ? 1 : 0);
  ASSERT_EQ(set.sourceCount(), 3);
  ASSERT_EQ(set.targetCount(), 2);
  EXPECT_EQ(set.entryNumbers(), (std::vector<std::int32_t>{4, -1, 0, 1, 2, 3}));
  // Entry number 2 is index 0, the corners source.
  EXPECT_EQ(set.GetFloat(entryId(2, 23), 0), c.snapDist);
  EXPECT_EQ(set.GetFloat(entryId(2, 25), 0), c.unsnapDist);
  EXPECT_EQ(set.GetInt(entryId(3, 2), 0), 2);
  EXPECT_EQ(set.GetInt(entryId(3, 3), 0), 0);
  EXPECT_TRUE(set.GetBool(entryId(3, 21), 0));
  EXPECT_FALSE(set.IsPropertyMarkedAt(kPropertySnapEntries, 1));
  Vector3 pos;
  set.GetVector3(entryId(4, 6), 0, &pos);
  EXPECT_EQ(pos.y, 2.0f);
  // Number 5 is index 3, the face target; number 0 index 4, the edge target.
  EXPECT_TRUE(set.GetBool(entryId(5, 20), 0));
  EXPECT_EQ(set.GetInt(entryId(5, 2), 0), 5);
  EXPECT_EQ(set.GetInt(entryId(0, 4), 0), 0);
  EXPECT_EQ(set.GetInt(entryId(0, 5), 0), 4);
}

INSTANTIATE_TEST_SUITE_P(Versions, AnchorSetVersionTest,
                         testing::Values(VersionCase{36, false, 1.0f, 1.0f}, VersionCase{37, false, 0.5f, 0.5f},
                                         VersionCase{39, false, 0.5f, 0.5f}, VersionCase{40, true, 0.5f, 0.5f},
                                         VersionCase{46, true, 0.5f, 0.75f}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // dotted form that PrintTo gives cannot serve here.
                           return "Build" + std::to_string(info.param.build);
                         });

struct BadCase {
  // Also becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  void (*edit)(AnchorSetPlan*);
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class AnchorSetBadRowTest : public testing::TestWithParam<BadCase> {};

TEST_P(AnchorSetBadRowTest, FailsWithMinusFour) {
  // Build 46 is the latest one these tests use and its record carries all the fields that the rows
  // damage.
  AnchorSetPlan plan = samplePlan(46);
  GetParam().edit(&plan);
  BehaviourRecordReader reader(anchorSetBody(plan), 3, 0, 46);
  AnchorPointSet set;
  // An entry from before the read, so that a failed read which had already cleared or replaced the
  // list would be noticed.
  set.AddSnapEntry(false, nullptr);
  EXPECT_EQ(set.ReadBody(reader.get()), kReadFailed);
  // The set keeps what it had.
  EXPECT_EQ(set.entryCount(), 1);
  EXPECT_EQ(set.entryNumbers(), (std::vector<std::int32_t>{0}));
}

// Each row spoils one thing in a body that otherwise reads well. Of the two large counts, 900 is
// within the limit but far more than the bytes can hold, and 1001 is over it. The five entries
// have indices 0 to 4, so 5 is out of range in the map, a second 4 is a duplicate, and the
// shortened map leaves index 3 without a number.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnchorSetBadRowTest,
    testing::Values(
        BadCase{"NatureZero", [](AnchorSetPlan* p) { p->sources[0].nature = 0; }},
        BadCase{"NatureThirteen", [](AnchorSetPlan* p) { p->sources[0].nature = 13; }},
        BadCase{"FaceSix", [](AnchorSetPlan* p) { p->targets[0].parameters = {6}; }},
        BadCase{"EdgeThree", [](AnchorSetPlan* p) { p->sources[1].parameters = {2, 3}; }},
        BadCase{"NaNDistance", [](AnchorSetPlan* p) { p->sources[0].distRange = kNaN; }},
        BadCase{"NaNPose", [](AnchorSetPlan* p) { p->sources[2].pose[0] = kNaN; }},
        BadCase{"NaNPoseRotation", [](AnchorSetPlan* p) { p->sources[2].euler[1] = kNaN; }},
        BadCase{"NegativeCount", [](AnchorSetPlan* p) { p->sourceCount = -1 - 0x7fff; }},
        BadCase{"CountBeyondBytes", [](AnchorSetPlan* p) { p->targetCount = 900; }},
        BadCase{"CountOverThousand", [](AnchorSetPlan* p) { p->sourceCount = 1001; }},
        BadCase{"MapValueOutOfRange", [](AnchorSetPlan* p) { p->map[1] = 5; }},
        BadCase{"MapValueTwice", [](AnchorSetPlan* p) { p->map[1] = 4; }},
        BadCase{"EntryWithoutNumber", [](AnchorSetPlan* p) { p->map = {4, -1, 0, 1, 2}; }},
        BadCase{"MapBelowMinusOne", [](AnchorSetPlan* p) { p->map[1] = -2; }}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Some odd values are repaired and not refused. A negative distance becomes 0, where NaN fails the
// read, and an edge along its face's axis is moved on from 1 to 2, just as the property setters
// do.
TEST(AnchorSetRecordTest, NegativeDistancesReadAsZeroAndSecondParameterKeepsOffTheAxis) {
  AnchorSetPlan plan = samplePlan(46);
  plan.sources[0].snapDist = -3.0f;
  plan.sources[1].parameters = {1, 1};  // +Y with an edge along Y
  BehaviourRecordReader reader(anchorSetBody(plan), 3, 0, 46);
  AnchorPointSet set;
  ASSERT_EQ(set.ReadBody(reader.get()), kOk);
  EXPECT_EQ(set.GetFloat(entryId(2, 23), 0), 0.0f);
  EXPECT_EQ(set.GetInt(entryId(3, 3), 0), 2);
}

// Tries each proper prefix of a good body, from no bytes at all to one byte short. None may read
// as success, so no trailing field of this build is optional.
TEST(AnchorSetRecordTest, TruncatedBodiesFail) {
  const Bytes whole = anchorSetBody(samplePlan(46));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    BehaviourRecordReader reader(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), 3, 0, 46);
    AnchorPointSet set;
    EXPECT_EQ(set.ReadBody(reader.get()), kReadFailed) << n;
  }
}

TEST(AnchorSetRecordTest, WriteReadWriteIsByteIdentical) {
  AnchorSetPlan plan = samplePlan(46);
  // The plan must hold only what a read keeps. The run-time bits in 0x37 and the 0x80 on the edge
  // source would be dropped, and the written bytes would then differ from the fixture.
  plan.flags = 0x31;
  plan.sources[1].flags = 4;
  const Bytes fixture = anchorSetBody(plan);
  BehaviourRecordReader reader(fixture, 3, 0, 46);
  AnchorPointSet first;
  ASSERT_EQ(first.ReadBody(reader.get()), kOk);
  auto writer = makeBehaviourRecordWriter(3, 0, 46);
  ASSERT_EQ(first.WriteBody(*writer), kOk);
  const Bytes written = writer->takeBytes();
  EXPECT_EQ(written, fixture);
  // The second pass starts from the set's own output, which shows that reading and writing again
  // changes nothing further.
  BehaviourRecordReader again(written, 3, 0, 46);
  AnchorPointSet second;
  ASSERT_EQ(second.ReadBody(again.get()), kOk);
  auto rewriter = makeBehaviourRecordWriter(3, 0, 46);
  ASSERT_EQ(second.WriteBody(*rewriter), kOk);
  EXPECT_EQ(rewriter->takeBytes(), written);
}

}  // namespace
}  // namespace kestrane::test
