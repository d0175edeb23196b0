/*
 * Feeds hand-built blocks and small worlds to a WorldBlockLoader and checks what reaches the
 * objects. The data-block tests run a table of rows: prepareMaps sets the loader up for a row's
 * mode, dataBlock writes the bytes, and the values of three PartResources show which entries
 * landed. The universe tests write a whole world, read it back and compare the two descriptions.
 * The substitution tests file old resources, take the base count, file new ones and then run
 * SubstituteByName, so the order of these steps decides what counts as new.
 */
#include "format/WorldBlockLoader.h"

#include "tests/format/TestWorld.h"
#include "tests/support/StreamBuilder.h"
#include "format/ObjectTable.h"
#include "platform/MessageBoxService.h"
#include "scene/BoxShape.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "world/GlobalPlayer.h"
#include "core/BinaryStream.h"
#include "core/SceneNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// --- object-data blocks ------------------------------------------------------------------

// One entry of an object-data block: a reference and the part-2 value of a
// PartResource record (its tags and one 32-bit value).
struct Entry {
  // In mode 0 the index in the reference is a place in the resource list; in modes 1 to 4 it is a
  // stream index that goes through the loader's index map.
  std::uint32_t ref;
  std::int32_t value;
  // The record length written, when lengths are on; -1: the record's own.
  std::int32_t length = -1;
};

// Writes the count, then for each entry its reference, the length when lengths are on, and the
// record. A record is 2 + 4 + 2 = 8 bytes: begin tag, value, end tag. One entry thus makes a block
// of 4 + 4 + 4 + 8 = 20 bytes with its length, or 16 without.
Bytes dataBlock(const std::vector<Entry>& entries, bool lengths) {
  RecordBuilder b;
  b.U32(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    b.U32(entry.ref);
    const Bytes record = RecordBuilder().Record(PartResource::kTag).I32(entry.value).End().Build();
    if (lengths) {
      b.U32(static_cast<std::uint32_t>(entry.length >= 0 ? entry.length
                                                          : static_cast<std::int32_t>(record.size())));
    }
    b.Raw(record);
  }
  return b.Build();
}

// The first argument is fixed at 0, yet it does not select a section: DataBlockLookupTest finds
// its object in section 1 with such a reference.
constexpr std::uint32_t resourceRef(int index) { return MakeObjectRef(0, kCategoryResources, index); }

// The world of these tests: resource 0 is the root's component (it has no
// part 2 and declines), 1 to 3 are PartResources "Alpha", "Beta", "Gamma"
// (values 10, 20, 30) and 4 is a transform filed among the resources.
class DataBlockWorld {
 public:
  DataBlockWorld() {
    root = world.AddSection();
    parts[0] = world.AddPartResource("Alpha", 0, 10);
    parts[1] = world.AddPartResource("Beta", 0, 20);
    parts[2] = world.AddPartResource("Gamma", 0, 30);
    // The transform is appended to the resource list directly, because AddAttribute would file it
    // under the attributes.
    notAResource = world.universe.CreateAttribute(kClassTransform);
    root->AppendResource(notAResource);
  }

  [[nodiscard]] std::vector<std::int32_t> values() const {
    return {parts[0]->value, parts[1]->value, parts[2]->value};
  }

  TestWorld world;
  SettingsGroup* root = nullptr;
  PartResource* parts[3] = {};
  ObjectBase* notAResource = nullptr;
};

struct DataBlockRow {
  const char* name;
  int mode;
  bool lengths;
  std::vector<Entry> entries;
  ResultCode expected;
  std::vector<std::int32_t> values;  // of Alpha, Beta, Gamma afterwards
};

// Modes 1, 3 and 4 map stream index 0 to the third appended resource and 1
// to the first; mode 2 goes on through the substitution map (Beta stands
// for Gamma). The base count is 1: the component came before the download.
void prepareMaps(WorldBlockLoader* loader, DataBlockWorld* world, int mode) {
  loader->setDownloadMode(mode);
  if (mode == 0) return;
  // Base count plus map entry gives the place in the list: stream index 0 gives 1 + 2 = 3, Gamma,
  // and stream index 1 gives 1 + 0 = 1, Alpha.
  loader->setBaseCount(1);
  IntArray& map = loader->indexMap();
  map.append(2);
  map.append(0);
  map.append(-1);
  if (mode == 2) {
    // Gamma is renamed Beta and counts as downloaded: substitution maps it
    // onto the older Beta. The transform after it stands for itself.
    world->parts[2]->SetName("Beta");
    // Resources 0 to 2 now count as old, and 3 and 4 as downloaded. The substitution map gets one
    // entry for each of the latter, so {2, 4} sends resource 3 to the old Beta at 2 and leaves 4
    // where it is.
    loader->setBaseCount(3);
    ASSERT_TRUE(loader->SubstituteByName(&world->world.universe, world->root));
    ASSERT_EQ(loader->substitutionMap(), (std::vector<int>{2, 4}));
    // The entries made for the merge modes must go first. Then stream index 0 gives entry 0 of the
    // substitution map, which is resource 2, while stream index 1 gives 5, past that map's two
    // entries. Stream index 2 lies beyond the index map itself.
    map.Clear();
    map.append(0);  // Gamma, now standing in Beta's place
    map.append(5);  // beyond the substitution map
  }
}

std::vector<DataBlockRow> dataBlockRows() {
  std::vector<DataBlockRow> rows;
  // The rows are made once with lengths and once without, because that decides what an entry
  // without a target does. With a length its record can be skipped and the next entry loads;
  // without one the start of the next entry is unknown, so the load fails and later entries stay
  // unread.
  for (const bool lengths : {true, false}) {
    const std::string suffix = lengths ? "WithLengths" : "WithoutLengths";
    const auto name = [&](const char* base) {
      static std::vector<std::string> names;
      names.push_back(base + suffix);
      return names.back().c_str();
    };
    rows.push_back({name("Mode0AllFound"), 0, lengths,
                    {{resourceRef(1), 11}, {resourceRef(3), 33}}, kOk, {11, 20, 33}});
    // Index 9 is past the five resources. With lengths Beta still gets 22 from the second entry;
    // without them it keeps 20.
    rows.push_back({name("Mode0NotFound"), 0, lengths,
                    {{resourceRef(9), 99}, {resourceRef(2), 22}}, lengths ? kOk : kFailed,
                    {10, lengths ? 22 : 20, 30}});
    rows.push_back({name("Mode0OtherCategoryIsNotFound"), 0, lengths,
                    {{MakeObjectRef(0, kCategoryAttributes, 1), 99}, {resourceRef(2), 22}},
                    lengths ? kOk : kFailed, {10, lengths ? 22 : 20, 30}});
    // The component has no part 2: with a length its record is passed over.
    rows.push_back({name("Mode0Declined"), 0, lengths,
                    {{resourceRef(0), 99}, {resourceRef(2), 22}}, lengths ? kOk : kFailed,
                    {10, lengths ? 22 : 20, 30}});
    // Here an object is found but is not a resource. That fails the load even with lengths, unlike
    // an entry whose object is not found.
    rows.push_back({name("Mode0NotAResource"), 0, lengths, {{resourceRef(4), 99}}, kFailed,
                    {10, 20, 30}});
    // These three modes share one set of rows, since they resolve a reference the same way:
    // through the index map, without the substitution map.
    for (const int mode : {1, 3, 4}) {
      static std::vector<std::string> names;
      names.push_back("Mode" + std::to_string(mode) + "Merged" + suffix);
      rows.push_back({names.back().c_str(), mode, lengths,
                      {{resourceRef(0), 31}, {resourceRef(1), 11}}, kOk, {11, 20, 31}});
      names.push_back("Mode" + std::to_string(mode) + "UnmappedIndex" + suffix);
      rows.push_back({names.back().c_str(), mode, lengths,
                      {{resourceRef(2), 99}, {resourceRef(1), 11}}, lengths ? kOk : kFailed,
                      {lengths ? 11 : 10, 20, 30}});
    }
    // Beta took Gamma's value (30) in the substitution.
    rows.push_back({name("Mode2Substituted"), 2, lengths, {{resourceRef(0), 21}}, kOk,
                    {10, 21, 30}});
    // Without lengths Beta stays at 30 here, not at 20, because the substitution in prepareMaps
    // has already given it Gamma's value.
    rows.push_back({name("Mode2BeyondTheMap"), 2, lengths,
                    {{resourceRef(1), 99}, {resourceRef(0), 22}}, lengths ? kOk : kFailed,
                    {10, lengths ? 22 : 30, 30}});
    rows.push_back({name("Mode2BeyondTheIndexMap"), 2, lengths,
                    {{resourceRef(2), 99}, {resourceRef(0), 22}}, lengths ? kOk : kFailed,
                    {10, lengths ? 22 : 30, 30}});
  }
  return rows;
}

class DataBlockTest : public testing::TestWithParam<DataBlockRow> {};

TEST_P(DataBlockTest, LoadsFoundPartsAndPassesOverTheRest) {
  const DataBlockRow& row = GetParam();
  DataBlockWorld world;
  WorldBlockLoader loader;
  prepareMaps(&loader, &world, row.mode);
  const Bytes block = dataBlock(row.entries, row.lengths);
  MemoryStreamReader reader(block.data(), block.size());
  // The version tells the loader whether lengths are present: 1.5.116 has them and 1.5.115 does
  // not. It has to agree with the block made from row.lengths.
  reader.setVersion(1, 5, row.lengths ? 116 : 115, 0);
  reader.setFormat(2);
  EXPECT_EQ(loader.LoadObjectDataBlock(reader, 2, &world.world.universe), row.expected);
  EXPECT_EQ(world.values(), row.values);
  // After success the reader must stand at the end of the block, so skipped records have to be
  // passed over in full.
  if (row.expected == kOk) {
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(block.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DataBlockTest, testing::ValuesIn(dataBlockRows()),
                         [](const testing::TestParamInfo<DataBlockRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(DataBlockLengthTest, ARecordThatDoesNotEndAtItsLengthIsBadData) {
  // The record is 8 bytes long: 7 ends inside its end tag, 9 runs one byte past it, and 1 << 20
  // reaches beyond the whole block.
  for (const std::int32_t length : {7, 9, 1 << 20}) {
    DataBlockWorld world;
    WorldBlockLoader loader;
    const Bytes block = dataBlock({{resourceRef(1), 11, length}}, true);
    MemoryStreamReader reader(block.data(), block.size());
    reader.setVersion(4, 5, 0, 0);
    EXPECT_EQ(loader.LoadObjectDataBlock(reader, 2, &world.world.universe), kReadFailed) << length;
  }
}

TEST(DataBlockLengthTest, AnEntryCountTheBlockCannotHoldIsBadData) {
  DataBlockWorld world;
  WorldBlockLoader loader;
  // The block claims 0x10000000 entries, about 268 million, but holds 12 bytes: the count, one
  // reference and one length.
  const Bytes block = RecordBuilder().U32(0x10000000).U32(resourceRef(1)).U32(8).Build();
  MemoryStreamReader reader(block.data(), block.size());
  reader.setVersion(4, 5, 0, 0);
  EXPECT_EQ(loader.LoadObjectDataBlock(reader, 2, &world.world.universe), kReadFailed);
}

TEST(DataBlockLookupTest, TheBaseCountAndTheLookupsUseTheCurrentSection) {
  TestWorld world;
  world.AddSection();
  PartResource* first = world.AddPartResource("First", 0, 1);
  world.AddSection();
  PartResource* second = world.AddPartResource("Second", 1, 2);
  ASSERT_TRUE(world.universe.registry()->setCurrentIndex(1));

  WorldBlockLoader loader;
  loader.setDownloadMode(7);  // a mode without a load: only the base count is taken
  const Bytes none;
  MemoryStreamReader empty(none.data(), 0);
  EXPECT_EQ(loader.LoadBlockContent(empty, 1, &world.universe, nullptr), kOk);
  EXPECT_EQ(loader.baseCount(), 2);

  loader.setDownloadMode(0);
  // Both sections have a resource at index 1, First and Second, so the value that changes below
  // shows which section the lookup used.
  const Bytes block = dataBlock({{resourceRef(1), 5}}, true);
  MemoryStreamReader reader(block.data(), block.size());
  reader.setVersion(4, 5, 0, 0);
  ASSERT_EQ(loader.LoadObjectDataBlock(reader, 2, &world.universe), kOk);
  EXPECT_EQ(second->value, 5);
  EXPECT_EQ(first->value, 1);
}

// --- universe blocks ---------------------------------------------------------------------

TEST(UniverseBlockTest, AReplaceDownloadLoadsTheWorldAndClearsTheTable) {
  TestWorld source;
  source.AddRichSection();
  const Bytes block = source.WriteUniverseBlock();
  for (const bool shared : {false, true}) {
    Universe universe(shared, false);
    ASSERT_EQ(universe.Initialize(), kOk);
    StreamHeader header;
    header.setDownloadMode(0);
    WorldBlockLoader loader;
    MemoryStreamReader reader(block.data(), block.size());
    reader.setVersion(4, 5, 0, 0);
    reader.setFormat(2);
    ASSERT_EQ(loader.loadBlockContent(header, reader, 1, &universe, nullptr), kOk);
    EXPECT_EQ(DescribeWorld(universe), source.Describe());
    // A universe of the shared-list mode keeps the table's lists.
    const PointerArray* visuals =
        universe.objectTable()->asObjectTable()->categoryList(kCategoryVisualItems);
    // The three visuals are Eye, Lamp and Group; the section root is not among them.
    EXPECT_EQ(visuals->count(), shared ? 3 : 0);
    universe.Teardown();
  }
}

// The merge-type modes join a section that is there already: into an empty
// world they load nothing.
TEST(UniverseBlockTest, TheMergeTypeModesNeedACurrentSection) {
  TestWorld source;
  source.AddRichSection();
  const Bytes block = source.WriteUniverseBlock();
  for (const int mode : {1, 2, 3, 4}) {
    TestWorld target;
    WorldBlockLoader loader;
    loader.setDownloadMode(mode);
    MemoryStreamReader reader(block.data(), block.size());
    reader.setVersion(4, 5, 0, 0);
    reader.setFormat(2);
    EXPECT_EQ(loader.LoadBlockContent(reader, 1, &target.universe, nullptr), kFailed) << mode;
    EXPECT_EQ(target.universe.registry()->rootCount(), 0);
  }
}

// --- substitution by name ----------------------------------------------------------------

// A shape class of its own code that counts calls of its own substitution.
class RecordingShape final : public Shape {
 public:
  explicit RecordingShape(ClassCode code) : mCode(code) {}
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == mCode || Shape::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return mCode; }
  // The count rises when the loader goes through the virtual call. A direct call of
  // Shape::SubstituteFrom leaves it alone, which is how a test tells the two ways apart.
  void SubstituteFrom(ObjectBase& other) override {
    ++ownSubstitutions;
    Shape::SubstituteFrom(other);
  }
  int ownSubstitutions = 0;

 private:
  ClassCode mCode;
};

// A node that stands for a derived-mesh modifier driving a shape.
class ModifierNode final : public SceneNode {
 public:
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClassDerivedMeshModifier || SceneNode::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClassDerivedMeshModifier; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  ResultCode Evaluate() override { return kNothingDone; }
  // It writes the whole of its shape.
  [[nodiscard]] int GetOutputCount() const override { return target != nullptr ? 1 : 0; }
  // The index is ignored, which is enough because GetOutputCount answers at most 1. Both out
  // pointers are written without a check and must not be null.
  void GetOutput(int, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = target;
    *outId = kAnyProperty;
  }

  ObjectBase* target = nullptr;
};

class SubstitutionTest : public testing::Test {
 protected:
  // The message service is set for the whole process, so TearDown has to take the recorder out
  // again before this fixture and its messages member go away.
  void SetUp() override {
    platform::SetMessageBoxService(&messages);
    root = world.AddSection();
  }
  void TearDown() override {
    if (shared != nullptr) GlobalPlayer::GetStaticInstance().DestroyUniverse(shared);
    platform::SetMessageBoxService(nullptr);
  }

  // The messages are shown only while a universe of the shared-list mode exists.
  void reportClashes() {
    shared = GlobalPlayer::GetStaticInstance().CreateUniverse(true, false, WindowHandle{});
  }
  template <class T>
  T* file(T* object, const char* name) {
    // The resource goes to the end of the list, so calling this before or after startDownload
    // decides whether it counts as old or new.
    object->SetOwner(&world.universe);
    object->SetName(name);
    root->AppendResource(object);
    return object;
  }
  // The resources before this count came before the download.
  void startDownload() { loader.setBaseCount(root->sectionList(kCategoryResources)->count()); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& shown : messages.shown()) {
      EXPECT_EQ(shown.title, kSubstitutionTitle);
      out.push_back(shown.text);
    }
    return out;
  }

  platform::MessageBoxServiceRecording messages;
  TestWorld world;
  SettingsGroup* root = nullptr;
  WorldBlockLoader loader;
  Universe* shared = nullptr;
};

TEST_F(SubstitutionTest, ANewResourceOfTheSameClassGivesItsContentToTheOldOne) {
  PartResource* old = file(new PartResource, "Door");
  startDownload();
  PartResource* fresh = file(new PartResource, "Door");
  fresh->value = 42;
  EXPECT_TRUE(loader.SubstituteByName(&world.universe, root));
  EXPECT_EQ(old->value, 42);
  EXPECT_EQ(old->substitutedFrom, std::vector<std::string>{"Door"});
  EXPECT_EQ(loader.substitutionMap(), std::vector<int>{root->sectionList(kCategoryResources)->Find(old)});
  // Later part blocks for the new resource go to the old one.
  loader.setDownloadMode(2);
  // Stream index 0 leads to entry 0 of the index map, then to entry 0 of the substitution map,
  // which names the old Door.
  loader.indexMap().append(0);
  EXPECT_EQ(loader.FindSubstitutedResource(resourceRef(0), &world.universe), old);
}

TEST_F(SubstitutionTest, EveryOldNamesakeIsSubstitutedAndTheMapKeepsTheLast) {
  PartResource* first = file(new PartResource, "Twin");
  PartResource* second = file(new PartResource, "Twin");
  startDownload();
  file(new PartResource, "Twin")->value = 7;
  file(new PartResource, "Alone");
  EXPECT_TRUE(loader.SubstituteByName(&world.universe, root));
  EXPECT_EQ(first->value, 7);
  EXPECT_EQ(second->value, 7);
  const PointerArray* list = root->sectionList(kCategoryResources);
  // The old Twins are resources 1 and 2, the new one is 3 and Alone is 4. The map is {2, 4}: the
  // later old Twin wins, and Alone, without a namesake, stands for itself.
  EXPECT_EQ(loader.substitutionMap(), (std::vector<int>{list->Find(second), list->count() - 1}));
}

TEST_F(SubstitutionTest, ANewShapeTakesAnOldShapesPlaceThroughTheShapeLevel) {
  auto* old = file(new RecordingShape(kClassExtrudedShape), "Hull");
  ModifierNode modifier;
  modifier.target = old;
  modifier.setActive(true);
  ASSERT_EQ(old->AddOutputDependant(&modifier), kOk);
  startDownload();
  auto* fresh = file(new Shape, "Hull");
  ASSERT_EQ(fresh->InsertVertices(3, 0), kOk);
  EXPECT_TRUE(loader.SubstituteByName(&world.universe, root));
  // The class codes differ, so the loader uses the Shape level and the override in the old
  // object's class is not called.
  EXPECT_EQ(old->ownSubstitutions, 0);
  EXPECT_EQ(old->vertexCount(), 3);
  EXPECT_FALSE(modifier.isActive());
  EXPECT_EQ(loader.substitutionMap(), std::vector<int>{root->sectionList(kCategoryResources)->Find(old)});
  // The modifier is a local that ends with the test, while the shape lives on in the fixture's
  // world, so the link must be taken off first.
  old->RemoveOutputDependant(&modifier);
}

TEST_F(SubstitutionTest, ANewShapeNamedLikeAnOldBoxStandsInTheBoxsPlace) {
  ObjectBase* box = world.AddResource(kClassBoxShape, "Crate", 0);
  startDownload();
  file(new Shape, "Crate");
  EXPECT_TRUE(loader.SubstituteByName(&world.universe, root));
  EXPECT_EQ(loader.substitutionMap(), std::vector<int>{root->sectionList(kCategoryResources)->Find(box)});
  EXPECT_TRUE(messages.shown().empty());
}

TEST_F(SubstitutionTest, ASameClassShapeUsesItsOwnSubstitution) {
  auto* old = file(new RecordingShape(991), "Hull");
  startDownload();
  file(new RecordingShape(991), "Hull");
  EXPECT_TRUE(loader.SubstituteByName(&world.universe, root));
  // Both carry code 991, so here the override runs, in contrast to the extruded shape above.
  EXPECT_EQ(old->ownSubstitutions, 1);
}

TEST_F(SubstitutionTest, ClashesAreCountedAndReportedOnlyWithASharedListUniverse) {
  // The silent run has to come first, because the universe made by reportClashes lives until
  // TearDown.
  for (const bool reporting : {false, true}) {
    messages.clear();
    if (reporting) reportClashes();
    TestWorld fresh;
    root = fresh.AddSection();
    auto place = [&](ObjectBase* object, const char* name) {
      object->SetOwner(&fresh.universe);
      object->SetName(name);
      root->AppendResource(object);
    };
    auto* oldA = new PartResource;
    // An old resource with a class code other than the newcomer's 990 clashes with it over the
    // shared name.
    oldA->typeCode = 992;
    place(oldA, "%s%n%x");
    auto* oldB = new PartResource;
    oldB->typeCode = 993;
    place(oldB, "Gate");
    place(new PartResource, "Wall");
    startDownload();
    place(new PartResource, "%s%n%x");
    place(new PartResource, "Gate");
    place(new PartResource, "Wall");
    auto* stranger = new PartResource;
    // This is the third clash, after the two names with different class codes: it shares Wall's
    // name and class but refuses substitution. One clash is named in the first message and the
    // remaining 3 - 1 = 2 are counted in the second.
    stranger->substitutable = false;
    place(stranger, "Wall");
    EXPECT_TRUE(loader.SubstituteByName(&fresh.universe, root));
    if (!reporting) {
      EXPECT_TRUE(messages.shown().empty());
      continue;
    }
    // The first clash names its element; the name is text, not a format.
    // The box shows each "&&" as an empty line.
    std::vector<std::string> expected = {
        std::string("%s%n%x") + kSubstitutionClashText,
        std::string("2") + kSubstitutionMoreClashesText,
    };
    // An expected text must contain "&&": without it find gives npos and replace throws
    // std::out_of_range.
    for (std::string& text : expected) text.replace(text.find("&&"), 2, "\n\n");
    EXPECT_EQ(texts(), expected);
  }
}

TEST_F(SubstitutionTest, NothingMatchedIsReportedEvenWithoutNewResources) {
  reportClashes();
  file(new PartResource, "Old");
  startDownload();
  EXPECT_FALSE(loader.SubstituteByName(&world.universe, root));
  EXPECT_EQ(texts(), std::vector<std::string>{kSubstitutionNoMatchText});
  EXPECT_TRUE(loader.substitutionMap().empty());

  messages.clear();
  file(new PartResource, "New");
  EXPECT_FALSE(loader.SubstituteByName(&world.universe, root));
  EXPECT_EQ(texts(), std::vector<std::string>{kSubstitutionNoMatchText});
  // New is unmatched but still gets its entry in the map.
  EXPECT_EQ(loader.substitutionMap().size(), 1u);
}

}  // namespace
}  // namespace kestrane::test
