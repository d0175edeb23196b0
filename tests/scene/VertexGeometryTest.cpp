/*
 * Tests a vertex mesh that is either plain, with its vertices set directly, or generated from
 * parameters. Strip is the generated example: changing its count opens and closes a change
 * bracket, and the mesh is built later, when a bracket with a read bit or a property read needs
 * it. Tests count those builds and the per-kind change counters to pin down when work is done, and
 * freezing a mesh stops it. Others cover properties, marks, links that follow vertices, base
 * positions and marker drawing. The record tests compare written bytes with a separately built
 * plan and read sound and damaged bodies back.
 */
#include "scene/VertexGeometry.h"

#include "core/BinaryStream.h"
#include "core/ObjectLink.h"
#include "core/ValueVariant.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// A generated geometry: `count` vertices along x, one unit apart, built
// from its parameter; it counts its builds.
class Strip : public VertexGeometry {
 public:
  static constexpr ClassCode kClass = 250;

  // Adds its own code and leaves the rest to the base class, so Strip still answers to all the
  // kinds of a VertexGeometry.
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    return code == kClass || VertexGeometry::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsGenerated() const override { return generated; }
  void DrawOutline(SpatialNode*, RenderContext&, Renderer&) override {}
  void BuildMesh() override {
    if (!generated) return;  // as Shape: only the primitives build
    ++builds;
    // The old mesh is cleared and the new one filled inside a single bracket, so the rebuild
    // counts as one change. Vertex i ends up at (i, 0, 0); with count 3 the last one is at x = 2.
    BeginChange(change::kRegenerate);
    ClearMesh();
    (void)InsertVertices(count, 0);
    for (int i = 0; i < count; ++i) SetVertexPosition(i, {static_cast<float>(i), 0.0f, 0.0f});
    EndChange();
  }
  void setCount(int n) {
    // The parameter is stored between the two calls, and closing the bracket records a parameter
    // change. No vertex is touched here, so the mesh lags behind count until the next read.
    BeginChange(change::kParameters);
    count = n;
    EndChange();
  }
  // A read bracket, as every reader opens one.
  void read(std::uint32_t word = change::kPositions) {
    // The body is empty because the bracket itself is the point: a word with a read bit brings a
    // stale mesh up to date. The default word asks for positions.
    BeginChange(word);
    EndChange();
  }

  int count = 3;
  // Counts completed passes through BuildMesh; calls that return early for a plain geometry are
  // left out.
  int builds = 0;
  // Tests that set vertices by hand turn this off before anything else, so that no build replaces
  // their data.
  bool generated = true;
};

// A plain (not generated) geometry with n vertices at (i, 2i, 3i).
void fill(VertexGeometry* g, int n) {
  // A fatal assertion in a helper leaves only the helper, not the calling test, which would go on
  // with an unfilled geometry.
  ASSERT_EQ(g->InsertVertices(n, 0), kOk);
  for (int i = 0; i < n; ++i) {
    g->SetVertexPosition(i, {static_cast<float>(i), 2.0f * static_cast<float>(i), 3.0f * static_cast<float>(i)});
  }
}

TEST(VertexGeometryTest, RecordIsOneElementOfAnInterleavedArray) {
  Strip g;
  g.generated = false;
  fill(&g, 2);
  VertexRecord& r = g.vertices()[1];
  r.u = 0.25f;
  r.v = 0.5f;
  r.r = 0.1f;
  r.g = 0.2f;
  r.b = 0.3f;
  r.a = 0.4f;
  r.setNormal({0.0f, 1.0f, 0.0f});
  // T2F_C4F_N3F_V3F with stride 52: the second element starts 52 bytes in.
  float element[12];
  // Copies the 12 floats of the second element, 48 of its 52 bytes. The remaining 4 bytes lie
  // outside the interleaved format and are not compared.
  std::memcpy(element, reinterpret_cast<const unsigned char*>(g.vertices()) + kVertexStride, sizeof element);
  // The order is texture coordinates, colour, normal, position. The final 1, 2, 3 is what fill
  // gave vertex 1.
  const float expected[12] = {0.25f, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 3.0f};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(element[i], expected[i]) << i;
  // Each vertex must get an extra record of its own; a shared or unset index would fail here.
  EXPECT_NE(g.vertices()[0].extra, kNoExtraRecord);
  EXPECT_NE(g.vertices()[0].extra, g.vertices()[1].extra);
}

TEST(VertexGeometryTest, EmptyGeometry) {
  Strip g;
  g.generated = false;
  EXPECT_TRUE(g.GetBounds().IsEmpty());
  EXPECT_TRUE(g.currentCentroid().Equals(Vector3()));
  EXPECT_EQ(g.currentVolume(), 0.0f);
  // With no vertices at all, index 0 is already out of range, and the getters answer with fixed
  // defaults: the z axis as normal and opaque black as colour.
  EXPECT_TRUE(g.GetVertexNormal(0).Equals({0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(g.GetVertexColour(0).Equals(RgbaColor(0, 0, 0, 1)));
  fill(&g, 3);
  // Colours are not in use: colour 0 reads (0, 0, 0, 1).
  EXPECT_TRUE(g.GetVertexColour(0).Equals(RgbaColor(0, 0, 0, 1)));
  EXPECT_TRUE(g.GetBounds().max.Equals({2.0f, 4.0f, 6.0f}));
  EXPECT_TRUE(g.currentCentroid().Equals({1.0f, 2.0f, 3.0f}));
  // The vertices are (0, 0, 0), (1, 2, 3) and (2, 4, 6), so the box measures 2 by 4 by 6 and the
  // volume is 48. This is the volume of the box, since three points on a line enclose nothing.
  EXPECT_EQ(g.currentVolume(), 2.0f * 4.0f * 6.0f);
}

TEST(VertexGeometryTest, TwoReadsAfterOneParameterChangeRebuildOnce) {
  Strip g;
  g.Refresh();
  ASSERT_EQ(g.builds, 1);
  ASSERT_EQ(g.vertexCount(), 3);
  // The revision is taken after the first build, so the later check measures just the one rebuild
  // that the parameter change caused.
  const int revision = g.buildRevision();
  g.setCount(5);
  EXPECT_EQ(g.builds, 1);  // nothing is built until something reads
  g.read();
  g.read();
  EXPECT_EQ(g.builds, 2);
  EXPECT_EQ(g.vertexCount(), 5);
  EXPECT_EQ(g.buildRevision(), revision + 1);
  // A rebuild opens brackets inside the reader's bracket. All of them must be closed again, or
  // later changes would be applied to the wrong word.
  EXPECT_EQ(g.openBrackets(), 0);
}

TEST(VertexGeometryTest, OnlyReadBitsRebuild) {
  // Each word is tried on a strip that is stale and has never been built, so the build count is 0
  // or 1. One read bit is enough: 0x2001 rebuilds because of its 0x1 part, whereas 0x8100 combines
  // two bits that do not rebuild alone either.
  const struct {
    std::uint32_t word;
    bool rebuilds;
  } rows[] = {
      {0x1, true},       {0x2, true},       {0x10, true},       {0x1000, true},     {0x4000, true},
      {0x20000, true},   {0x40000, true},   {0x2001, true},     {0x100, false},     {0x8000, false},
      {0x200000, false}, {0x20000000, false}, {0x80000000, false}, {0x8100, false},
  };
  for (const auto& row : rows) {
    Strip g;
    g.setCount(4);
    g.read(row.word);
    EXPECT_EQ(g.builds, row.rebuilds ? 1 : 0) << std::hex << row.word;
  }
}

TEST(VertexGeometryTest, RebuildRequestedForcesOneRebuild) {
  Strip g;
  g.Refresh();
  // No parameter has changed, so the request alone causes the second build. The first read uses it
  // up, and the second read builds nothing.
  g.requestRebuild();
  g.read();
  g.read();
  EXPECT_EQ(g.builds, 2);
}

TEST(VertexGeometryTest, FrozenGeometryIsNotRebuilt) {
  Strip g;
  g.Refresh();
  g.SetFrozen(true);
  // The new count is stored although the geometry is frozen. That is why the build after
  // unfreezing yields 6 vertices without setting the count again.
  g.setCount(6);
  g.read();
  EXPECT_EQ(g.builds, 1);
  // Unfreezing counts as a parameter change.
  g.SetFrozen(false);
  g.read();
  EXPECT_EQ(g.builds, 2);
  EXPECT_EQ(g.vertexCount(), 6);
}

// One bracket word and how far each counter must have moved after that bracket closes. boxStale
// says whether the cached bounds must be worked out again.
struct CounterRow {
  std::uint32_t word;
  int position, smoothing, topology, parameter, colour, texCoord, layout;
  bool boxStale;
};

TEST(VertexGeometryTest, EndChangeAdvancesTheCountersOfTheWriteBits) {
  // A counter moves once per bracket, however many of its bits are set: 0x500000 joins the two
  // colour bits 0x100000 and 0x400000 and still gives 1. 0x8100 moves positions and topology
  // together. 0x200, 0x400 and 0x800 count as position changes but leave the box valid, unlike
  // 0x100.
  const CounterRow rows[] = {
      {0x100, 1, 0, 0, 0, 0, 0, 0, true},     {0x200, 1, 0, 0, 0, 0, 0, 0, false},
      {0x400, 1, 0, 0, 0, 0, 0, 0, false},    {0x800, 1, 0, 0, 0, 0, 0, 0, false},
      {0x8000, 0, 0, 1, 0, 0, 0, 0, false},   {0x100000, 0, 0, 0, 0, 1, 0, 0, false},
      {0x400000, 0, 0, 0, 0, 1, 0, 0, false}, {0x500000, 0, 0, 0, 0, 1, 0, 0, false},
      {0x200000, 0, 0, 0, 0, 0, 1, 0, false}, {0x10000000, 0, 1, 0, 0, 0, 0, 0, false},
      {0x20000000, 0, 0, 0, 1, 0, 0, 0, false}, {0x40000000, 0, 0, 0, 0, 0, 0, 1, false},
      {0x80000000, 0, 0, 0, 0, 0, 0, 0, false}, {0x8100, 1, 0, 1, 0, 0, 0, 0, true},
      {0x7071001, 0, 0, 0, 0, 0, 0, 0, false},  {0x1, 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const CounterRow& row : rows) {
    Strip g;
    g.generated = false;
    fill(&g, 2);
    (void)g.GetBounds();
    // GetBounds has just refreshed the box, so a stale flag found later must come from the bracket
    // under test. The counters are still zero here as well: filling through InsertVertices and
    // SetVertexPosition does not advance them.
    ASSERT_EQ(g.geometryFlags() & VertexGeometry::kBoxStale, 0);
    g.BeginChange(row.word);
    EXPECT_EQ(g.EndChange(), kOk);
    EXPECT_EQ(g.positionChanges(), row.position) << std::hex << row.word;
    EXPECT_EQ(g.smoothingChanges(), row.smoothing) << std::hex << row.word;
    EXPECT_EQ(g.topologyChanges(), row.topology) << std::hex << row.word;
    EXPECT_EQ(g.parameterChanges(), row.parameter) << std::hex << row.word;
    EXPECT_EQ(g.colourChanges(), row.colour) << std::hex << row.word;
    EXPECT_EQ(g.texCoordChanges(), row.texCoord) << std::hex << row.word;
    EXPECT_EQ(g.layoutChanges(), row.layout) << std::hex << row.word;
    EXPECT_EQ((g.geometryFlags() & VertexGeometry::kBoxStale) != 0, row.boxStale) << std::hex << row.word;
  }
}

TEST(VertexGeometryTest, NestedBracketsApplyTheInnerWordFirst) {
  Strip g;
  g.generated = false;
  g.BeginChange(0x8000);
  g.BeginChange(0x100);
  // The current word belongs to the innermost bracket alone; the outer 0x8000 is not merged into
  // it. Each EndChange therefore applies just its own word.
  EXPECT_EQ(g.currentWord(), 0x100u);
  EXPECT_EQ(g.EndChange(), kOk);
  EXPECT_EQ(g.positionChanges(), 1);
  EXPECT_EQ(g.topologyChanges(), 0);
  EXPECT_EQ(g.EndChange(), kOk);
  EXPECT_EQ(g.topologyChanges(), 1);
  // A bracket end without a bracket is refused and changes nothing.
  EXPECT_EQ(g.EndChange(), kFailed);
  EXPECT_EQ(g.topologyChanges(), 1);
}

TEST(VertexGeometryTest, PositionSetFreezesAGeneratedGeometry) {
  Strip g;
  g.Refresh();
  // An edit by hand would be lost at the next rebuild, so the setter freezes the geometry. The new
  // count of 9 then has no effect on the mesh, and vertex 1 keeps (5, 6, 7).
  EXPECT_EQ(g.SetVector3At(kPropertyVertexPosition, 1, 0, {5.0f, 6.0f, 7.0f}), kOk);
  EXPECT_TRUE(g.isFrozen());
  EXPECT_TRUE(g.GetBool(kPropertyFrozen, 0));
  g.setCount(9);
  g.read();
  EXPECT_EQ(g.vertexCount(), 3);
  Vector3 p;
  ASSERT_EQ(g.GetVector3At(kPropertyVertexPosition, 1, 0, &p), kOk);
  EXPECT_TRUE(p.Equals({5.0f, 6.0f, 7.0f}));
  // Unfrozen, it is rebuilt from its parameters at the next read.
  EXPECT_EQ(g.SetBool(kPropertyFrozen, 0, false), kOk);
  // Asking for the count as a property is itself a read, so this call runs the pending build with
  // 9 and then answers. No separate read is needed.
  EXPECT_EQ(g.GetInt(kPropertyVertexCount, 0), 9);
}

TEST(VertexGeometryTest, TexCoordSetFreezesColourSetDoesNot) {
  Strip g;
  g.Refresh();
  g.EnableVertexColours();
  // Colours have to be in use before the set. A colour does not freeze the geometry, whereas
  // texture coordinates further down do.
  EXPECT_EQ(g.SetColorAt(kPropertyVertexColour, 0, 0, RgbaColor(1, 0, 0, 1)), kOk);
  EXPECT_FALSE(g.isFrozen());
  RgbaColor c;
  ASSERT_EQ(g.GetColorAt(kPropertyVertexColour, 0, 0, &c), kOk);
  EXPECT_TRUE(c.Equals(RgbaColor(1, 0, 0, 1)));
  // Without texture coordinates in use the set is ignored and freezes nothing.
  EXPECT_EQ(g.SetVector2At(kPropertyVertexTexCoords, 0, 0, {0.5f, 0.5f}), kOk);
  EXPECT_FALSE(g.isFrozen());
  g.EnableTexCoords();
  EXPECT_EQ(g.SetVector2At(kPropertyVertexTexCoords, 0, 0, {0.5f, 0.25f}), kOk);
  EXPECT_TRUE(g.isFrozen());
  Vector2 uv;
  ASSERT_EQ(g.GetVector2At(kPropertyVertexTexCoords, 0, 0, &uv), kOk);
  EXPECT_TRUE(uv.Equals({0.5f, 0.25f}));
}

TEST(VertexGeometryTest, NewVerticesAreGreyWhileColoursAreInUse) {
  Strip g;
  g.generated = false;
  // Colours are switched on before the vertex exists, because the grey is given when a vertex is
  // inserted.
  g.EnableVertexColours();
  fill(&g, 1);
  EXPECT_TRUE(g.GetVertexColour(0).Equals(RgbaColor(0.8f, 0.8f, 0.8f, 1.0f)));
}

// What the geometry must report for one property id: its type, whether it can be written, and the
// answer of SecondPropertyTest in the last field.
struct GeometryPropertyRow {
  PropertyId id;
  ValueType type;
  bool writable;
  bool second;
};

TEST(VertexGeometryTest, PropertyTable) {
  const GeometryPropertyRow rows[] = {
      {10300000, ValueType::kNone, true, true},     {10300001, ValueType::kInt, false, false},
      {10300002, ValueType::kVector3, true, true},  {10300003, ValueType::kNone, true, true},
      {10300004, ValueType::kColor, true, true},    {10300005, ValueType::kVector2, true, true},
      {10300006, ValueType::kPointList, true, true}, {10300010, ValueType::kBool, true, false},
      {10300011, ValueType::kInt, true, false},     {10300012, ValueType::kBool, true, false},
      {kAnyProperty, ValueType::kNone, true, true},
  };
  Strip g;
  g.generated = false;
  fill(&g, 4);
  for (const GeometryPropertyRow& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(g.PropertyType(row.id), row.type);
    EXPECT_EQ(g.IsPropertyWritable(row.id), row.writable);
    EXPECT_EQ(g.SecondPropertyTest(row.id), row.second);
    // Only position, colour and texture coordinates have one element per vertex, here 4. The list
    // of all positions, 10300006, counts as a single element because it is passed as one value.
    const bool perVertex = row.id == 10300002 || row.id == 10300004 || row.id == 10300005;
    EXPECT_EQ(g.PropertyElementCountOf(row.id), perVertex ? 4 : 1);
  }
  EXPECT_EQ(g.GetInt(kPropertyVertexCount, 0), 4);
  // The vertex count is a result and not a setting, so writing it fails and leaves the mesh as it
  // was.
  EXPECT_EQ(g.SetInt(kPropertyVertexCount, 0, 9), kWriteFailed);
  EXPECT_EQ(g.vertexCount(), 4);
  EXPECT_EQ(g.GetInt(kPropertySpareWord, 0), 0);
  EXPECT_EQ(g.SetInt(kPropertySpareWord, 0, 77), kOk);
  EXPECT_EQ(g.GetInt(kPropertySpareWord, 0), 77);
  EXPECT_FALSE(g.GetBool(kPropertyHasSecondPart, 0));
  // The property decides whether part 2 exists. Part 1 is present too.
  EXPECT_EQ(g.SetBool(kPropertyHasSecondPart, 0, true), kOk);
  EXPECT_TRUE(g.HasPart(2));
  EXPECT_TRUE(g.HasPart(1));
  EXPECT_STREQ(g.GetCodeTag(), "CodeToRemove");
  for (ClassCode code : {22, 125, 5, 4, 1}) EXPECT_TRUE(g.IsKindOf(code)) << code;
  EXPECT_TRUE(g.IsResource());
}

TEST(VertexGeometryTest, PropertyIdMatches) {
  // The ids ending in 2 to 5 match the id four higher, so 10300002 goes with 10300006 and 10300005
  // with 10300009, in either argument order where tested. The same distance means nothing outside
  // that range: 10300001 and 10300005 do not match, nor do 10300006 and 10300010. 10300000 matches
  // ids up to 10300009 but not 10300010.
  const struct {
    PropertyId a, b;
    bool match;
  } rows[] = {
      {10300002, 10300002, true}, {10300002, -2, true},       {-2, 10300009, true},
      {10300000, 10300009, true}, {10300007, 10300000, true}, {10300000, 10300010, false},
      {10300002, 10300006, true}, {10300007, 10300003, true}, {10300004, 10300008, true},
      {10300009, 10300005, true}, {10300002, 10300007, false}, {10300006, 10300010, false},
      {10300001, 10300005, false},
  };
  Strip g;
  for (const auto& row : rows) EXPECT_EQ(g.PropertyIdMatches(row.a, row.b), row.match) << row.a << " " << row.b;
}

TEST(VertexGeometryTest, OutOfRangeVerticesReadZerosAndIgnoreWrites) {
  Strip g;
  g.generated = false;
  fill(&g, 2);
  g.EnableVertexColours();
  g.EnableTexCoords();
  // The outputs start with values that differ from the expected defaults, so each check proves
  // that the getter wrote to them and did not just return kOk.
  Vector3 p{9.0f, 9.0f, 9.0f};
  EXPECT_EQ(g.GetVector3At(kPropertyVertexPosition, 5, 0, &p), kOk);
  EXPECT_TRUE(p.Equals(Vector3()));
  RgbaColor c(1, 1, 1, 0);
  EXPECT_EQ(g.GetColorAt(kPropertyVertexColour, -1, 0, &c), kOk);
  EXPECT_TRUE(c.Equals(RgbaColor(0, 0, 0, 1)));
  Vector2 uv{3.0f, 3.0f};
  // Index 2 is the first one past the end of two vertices, which catches a range check that is off
  // by one.
  EXPECT_EQ(g.GetVector2At(kPropertyVertexTexCoords, 2, 0, &uv), kOk);
  EXPECT_TRUE(uv.Equals(Vector2()));
  EXPECT_EQ(g.SetVector3At(kPropertyVertexPosition, 2, 0, {1, 1, 1}), kNothingDone);
  EXPECT_EQ(g.vertexCount(), 2);
  g.GetVertexPosition(7, &p);
  EXPECT_TRUE(p.Equals(Vector3()));
}

TEST(VertexGeometryTest, MarksCountEveryCallExceptTheWholeVertex) {
  Strip g;
  g.generated = false;
  fill(&g, 5);
  g.MarkProperty(kPropertyVertexPosition, 3);
  g.MarkProperty(kPropertyVertexPosition, 3);
  g.UnmarkProperty(kPropertyVertexPosition, 3);
  // Two marks and one unmark leave 2 - 1 = 1, although vertex 3 is no longer marked. The count
  // follows calls and not distinct marks, so it must not be taken as the number of marked
  // vertices.
  EXPECT_EQ(g.markCount(), 1);
  EXPECT_FALSE(g.IsPropertyMarked(kPropertyVertexPosition, 3));
  EXPECT_TRUE(g.HasMarkedProperties());
  g.MarkProperty(kPropertyVertex, 1);
  // Marking a whole vertex is recorded, as the next check shows, but stays out of the count.
  EXPECT_EQ(g.markCount(), 1);
  EXPECT_TRUE(g.IsPropertyMarked(kPropertyVertex, 1));
  EXPECT_FALSE(g.IsPropertyMarked(kPropertyVertex, 0));
  // Other ids go to the object's own marked list.
  g.MarkProperty(kPropertyFrozen, 0);
  // The property was marked at index 0 and is found at index 4: for a property that is not per
  // vertex the index is ignored.
  EXPECT_TRUE(g.IsPropertyMarked(kPropertyFrozen, 4));
  // Marks of vertices out of range are ignored.
  g.MarkProperty(kPropertyVertexColour, 9);
  EXPECT_EQ(g.markCount(), 1);
}

TEST(VertexGeometryTest, InsertAndRemoveKeepReferrersOnTheirVertices) {
  Strip g;
  g.generated = false;
  fill(&g, 6);
  ObjectLink onTwo(&g, kPropertyVertexPosition, 2);
  ObjectLink onFive(&g, kPropertyVertexPosition, 5);
  ObjectLink onFirst(&g, kPropertyVertex, 0);
  // Two vertices go in at index 1, so everything from 1 on moves up by two: the links at 2 and 5
  // become 4 and 7, and the one at 0 stays. Position 4 must then hold the old vertex 2, at (2, 4,
  // 6).
  ASSERT_EQ(g.InsertVertices(2, 1), kOk);
  EXPECT_EQ(g.vertexCount(), 8);
  EXPECT_EQ(onTwo.elementIndex(), 4);
  EXPECT_EQ(onFive.elementIndex(), 7);
  EXPECT_EQ(onFirst.elementIndex(), 0);
  Vector3 p;
  g.GetVertexPosition(4, &p);
  EXPECT_TRUE(p.Equals({2.0f, 4.0f, 6.0f}));
  g.MarkProperty(kPropertyVertexPosition, 4);
  // A link to the removed vertex is unbound and not moved to its neighbour, and the mark goes with
  // the vertex. The link at 7 drops to 6.
  g.RemoveVertex(4);
  EXPECT_FALSE(onTwo.isBound());
  EXPECT_EQ(onFive.elementIndex(), 6);
  EXPECT_EQ(g.markCount(), 0);
  g.ClearVertices();
  EXPECT_FALSE(onFive.isBound());
  EXPECT_FALSE(onFirst.isBound());
  EXPECT_EQ(g.vertexCount(), 0);
}

TEST(VertexGeometryTest, InsertionThatWouldReachTheCountLimitIsRefused) {
  Strip g;
  g.generated = false;
  fill(&g, 1);
  // One vertex exists, so the new total would be exactly INT_MAX, which is already refused. The
  // check has to avoid an overflowing sum. A negative count is refused with a different code.
  EXPECT_EQ(g.InsertVertices(INT_MAX - 1, 0), kReadFailed);
  EXPECT_EQ(g.vertexCount(), 1);
  EXPECT_EQ(g.InsertVertices(-1, 0), kFailed);
  int index = -1;
  EXPECT_EQ(g.AppendVertex({1.0f, 2.0f, 3.0f}, &index), kOk);
  EXPECT_EQ(index, 1);
  // The append counts as one topology change. The insertion made by fill and the two refused calls
  // add nothing.
  EXPECT_EQ(g.topologyChanges(), 1);
}

TEST(VertexGeometryTest, BasePositionsFollowSetsAndRestore) {
  Strip g;
  g.generated = false;
  fill(&g, 3);
  g.KeepBasePositions();
  ASSERT_NE(g.basePositions(), nullptr);
  // Writing straight to the record goes past the setter, so the base copy keeps (1, 2, 3) and can
  // be restored.
  g.vertices()[1].setPosition({9.0f, 9.0f, 9.0f});  // a deformer moves the vertex
  EXPECT_TRUE(g.basePositions()[1].Equals({1.0f, 2.0f, 3.0f}));
  g.RestoreBasePositions();
  Vector3 p;
  g.GetVertexPosition(1, &p);
  EXPECT_TRUE(p.Equals({1.0f, 2.0f, 3.0f}));
  // The setter, in contrast, writes the vertex and its base position. Restoring afterwards would
  // keep this edit.
  g.SetVertexPosition(2, {7.0f, 7.0f, 7.0f});
  EXPECT_TRUE(g.basePositions()[2].Equals({7.0f, 7.0f, 7.0f}));
  ASSERT_EQ(g.InsertVertices(1, 0), kOk);
  // The base positions are shifted along with the vertices: the entry for old vertex 2 is now at
  // index 3. Otherwise restoring would move the wrong vertices.
  EXPECT_TRUE(g.basePositions()[3].Equals({7.0f, 7.0f, 7.0f}));
  g.FreeBasePositions();
  EXPECT_EQ(g.basePositions(), nullptr);
  EXPECT_FALSE(g.keepsBasePositions());
}

TEST(VertexGeometryTest, PointListGetsAndSetsAllPositions) {
  Strip g;
  g.generated = false;
  fill(&g, 3);
  ValueVariant list;
  ASSERT_EQ(g.GetPropertyValue(kPropertyVertexPositions, &list), kOk);
  ASSERT_EQ(list.pointCount(), 3);
  EXPECT_TRUE(list.points()[2].Equals({2.0f, 4.0f, 6.0f}));
  ValueVariant shorter;
  const Vector3 points[] = {{-1.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}};
  shorter.setPoints(points, 2);
  const std::int32_t before = g.positionChanges();
  // A list shorter than the mesh changes just its leading vertices: two points replace vertices 0
  // and 1, and vertex 2 keeps (2, 4, 6). The whole list is set in one bracket, so the position
  // counter moves by one and not by two.
  ASSERT_EQ(g.SetPropertyValue(kPropertyVertexPositions, shorter), kOk);
  Vector3 p;
  g.GetVertexPosition(1, &p);
  EXPECT_TRUE(p.Equals({-2.0f, 0.0f, 0.0f}));
  g.GetVertexPosition(2, &p);
  EXPECT_TRUE(p.Equals({2.0f, 4.0f, 6.0f}));
  EXPECT_EQ(g.positionChanges(), before + 1);
}

TEST(VertexGeometryTest, CopyIsNotRegeneratedAtItsNextRead) {
  Strip source;
  source.count = 4;
  source.Refresh();
  source.EnableVertexColours();
  Strip copy;
  // The copy's own count field is still 3, as Strip adds no copying of its own. A rebuild would
  // leave 3 vertices and lose vertex 3, so the copied mesh must be treated as up to date.
  copy.CopyFrom(source);
  EXPECT_EQ(copy.vertexCount(), 4);
  EXPECT_TRUE(copy.vertexColoursInUse());
  copy.read();
  EXPECT_EQ(copy.builds, 0);
  Vector3 p;
  copy.GetVertexPosition(3, &p);
  EXPECT_TRUE(p.Equals({3.0f, 0.0f, 0.0f}));
}

TEST(VertexGeometryTest, DisplayColourIsGreyWithoutMaterial) {
  Strip g;
  EXPECT_EQ(g.GetCommonMaterial(), nullptr);
  // Without a material the display colour is a fixed grey of 0.7, not the 0.8 given to new
  // vertices.
  EXPECT_TRUE(g.GetDisplayColor().Equals(RgbaColor(0.7f, 0.7f, 0.7f, 1.0f)));
}

TEST(VertexGeometryTest, VertexMarkersColourByMark) {
  Strip g;
  g.Refresh();
  // The three vertices cover the three cases: 0 is marked as a whole and drawn orange, 1 has its
  // position marked and is drawn yellow, and 2 has no mark.
  g.MarkProperty(kPropertyVertex, 0);
  g.MarkProperty(kPropertyVertexPosition, 1);
  RecordingRenderer renderer;
  RenderContext context;
  g.DrawVertexMarkers(context, renderer, true);
  std::vector<std::vector<double>> colours;
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name == "SetColor") colours.push_back(call.arguments);
  }
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[0], (std::vector<double>{1.0, 0.5, 0.0, 1.0}));
  EXPECT_EQ(colours[1], (std::vector<double>{1.0, 1.0, 0.0, 1.0}));
  // An unmarked vertex of a live generated geometry is light blue.
  EXPECT_NEAR(colours[2][0], 0.2, 1e-6);
  // Compared with a tolerance because 0.2 and 0.7 have no exact float value and the recorder keeps
  // doubles. The components 0.5 and 1 above are exact.
  EXPECT_NEAR(colours[2][1], 0.7, 1e-6);
  EXPECT_EQ(renderer.countOf("Vertex"), 3);
  EXPECT_EQ(renderer.calls().front().name, "SetPointSize");
  // The last call carries 1.0, which puts the point size back so that later drawing is not
  // affected.
  EXPECT_EQ(renderer.calls().back().arguments, std::vector<double>{1.0});
  // In a pick pass of kind 2 every vertex is its own named point.
  renderer.clearCalls();
  context.passKind = 2;
  g.DrawVertexMarkers(context, renderer, false);
  // One name is pushed for the whole pass and then replaced for each vertex, hence three loads but
  // a single push and pop. The pair must balance, or the name stack would grow with each pass.
  EXPECT_EQ(renderer.countOf("LoadName"), 3);
  EXPECT_EQ(renderer.countOf("PushName"), 1);
  EXPECT_EQ(renderer.countOf("PopName"), 1);
}

// --- record ------------------------------------------------------------------------------

Bytes geometryBody(const VertexDataPlan& vertices) {
  // Assembles the expected body from a plan and not from the geometry's own writer, so an error
  // shared by writer and reader would still show up in the byte comparison.
  RecordBuilder b;
  b.U8(0x01).Text("");  // the name (empty), no dynamic properties
  AppendVertexData(&b, vertices);
  return b.Build();
}

// One combination of the five flags in the record. The name ends up in the test name and must be
// unique.
struct FlagRow {
  const char* name;
  bool colours, texCoords, keep, frozen, flipped;
};

class VertexFlagsTest : public ::testing::TestWithParam<FlagRow> {};

TEST_P(VertexFlagsTest, FlagBitsRoundTrip) {
  const FlagRow& row = GetParam();
  Strip source;
  source.generated = false;
  fill(&source, 3);
  if (row.colours) {
    source.EnableVertexColours();
    // Values that differ from the defaults, set in different vertices, so that a reader that skips
    // the colours or coordinates is noticed.
    source.vertices()[2].g = 0.5f;
  }
  if (row.texCoords) {
    source.EnableTexCoords();
    source.vertices()[1].u = 0.75f;
  }
  if (row.keep) source.KeepBasePositions();
  source.SetFrozen(row.frozen);
  source.setFlipped(row.flipped);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);

  // The writer follows the documented layout byte for byte.
  VertexDataPlan plan;
  plan.colours = row.colours;
  plan.texCoords = row.texCoords;
  plan.keepBase = row.keep;
  plan.frozen = row.frozen;
  plan.flipped = row.flipped;
  plan.vertexCount = 3;
  for (int i = 0; i < 3; ++i) {
    const VertexRecord& r = source.vertices()[i];
    // In the stream a vertex is position, then colour, then texture coordinates, while in memory
    // the position comes last. Optional parts are left out entirely, so an entry has 3, 5, 7 or 9
    // floats. Normals are not stored in it.
    plan.entries.insert(plan.entries.end(), {r.x, r.y, r.z});
    if (row.colours) plan.entries.insert(plan.entries.end(), {r.r, r.g, r.b, r.a});
    if (row.texCoords) plan.entries.insert(plan.entries.end(), {r.u, r.v});
  }
  EXPECT_EQ(writer.bytes(), geometryBody(plan));

  Strip copy;
  copy.generated = false;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  // Nothing may be left over: a reader that takes too little would misread whatever follows in a
  // longer stream.
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(copy.vertexColoursInUse(), row.colours);
  EXPECT_EQ(copy.texCoordsInUse(), row.texCoords);
  EXPECT_EQ(copy.keepsBasePositions(), row.keep);
  EXPECT_EQ(copy.isFrozen(), row.frozen);
  EXPECT_EQ(copy.isFlipped(), row.flipped);
  ASSERT_EQ(copy.vertexCount(), 3);
  // 48 bytes are the 12 floats of vertex 0. The extra index behind them is left out, as it need
  // not be equal in two geometries.
  EXPECT_EQ(std::memcmp(copy.vertices(), source.vertices(), 48), 0);
  if (row.colours) {
    EXPECT_EQ(copy.vertices()[2].g, 0.5f);
  }
  if (row.texCoords) {
    EXPECT_EQ(copy.vertices()[1].u, 0.75f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VertexFlagsTest,
                         ::testing::Values(FlagRow{"Plain", false, false, false, false, false},
                                           FlagRow{"Colours", true, false, false, false, false},
                                           FlagRow{"TexCoords", false, true, false, false, false},
                                           FlagRow{"Both", true, true, false, false, false},
                                           FlagRow{"KeepBase", false, false, true, false, false},
                                           FlagRow{"Frozen", false, false, false, true, false},
                                           FlagRow{"Flipped", false, false, false, false, true},
                                           FlagRow{"All", true, true, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VertexGeometryRecordTest, GeneratedGeometryCarriesOnlyItsFlags) {
  Strip source;
  source.Refresh();
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  VertexDataPlan plan;
  // A generated, unfrozen mesh can be rebuilt from its parameters, so its record holds no
  // vertices.
  plan.dataBit = false;
  EXPECT_EQ(writer.bytes(), geometryBody(plan));
  Strip copy;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  // Unlike the property read below, vertexCount() reports what is stored and does not start a
  // build, so the count is still 0 here.
  EXPECT_EQ(copy.vertexCount(), 0);
  // Built at its first read.
  EXPECT_EQ(copy.GetInt(kPropertyVertexCount, 0), 3);
  EXPECT_EQ(copy.builds, 1);
}

// countField is the number written into the record and entriesGiven the number of entries that
// really follow, so the two can be made to disagree.
struct CountRow {
  const char* name;
  std::int32_t countField;
  int entriesGiven;
  bool colours;
  ResultCode expected;
};

class VertexCountTest : public ::testing::TestWithParam<CountRow> {};

TEST_P(VertexCountTest, CountIsCheckedBeforeAnythingIsStored) {
  const CountRow& row = GetParam();
  VertexDataPlan plan;
  plan.colours = row.colours;
  plan.countField = row.countField;
  // Three floats for the position and four more for a colour. ColoursMakeItTooMany thus announces
  // 3 * 7 = 21 floats while 14 follow, so the check has to use the entry size set by the flags.
  const int floats = row.colours ? 7 : 3;
  plan.entries.assign(static_cast<std::size_t>(row.entriesGiven * floats), 0.5f);
  Strip g;
  g.generated = false;
  VersionedReader reader(geometryBody(plan), 4, 5, 0);
  EXPECT_EQ(g.ReadBody(reader), row.expected);
  if (row.expected != kOk) {
    // A refused count leaves the geometry empty, with no partly filled mesh.
    EXPECT_EQ(g.vertexCount(), 0);
  } else {
    EXPECT_EQ(g.vertexCount(), row.countField);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VertexCountTest,
    ::testing::Values(CountRow{"Exact", 2, 2, false, kOk}, CountRow{"Zero", 0, 0, false, kOk},
                      CountRow{"ExactWithColours", 3, 3, true, kOk},
                      CountRow{"Negative", -1, 0, false, kReadFailed},
                      CountRow{"MoreThanTheBytes", 3, 2, false, kReadFailed},
                      CountRow{"ColoursMakeItTooMany", 3, 2, true, kReadFailed},
                      CountRow{"Huge", INT_MAX, 1, false, kReadFailed},
                      CountRow{"AboveTheCap", VertexGeometry::kMaxStreamVertices + 1, 1, false, kReadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VertexGeometryRecordTest, PartDataReadsVerticesExactlyWhenNotGeneratedOrFrozen) {
  // The four rows cover all combinations: vertex data is skipped only for a mesh that is generated
  // and not frozen.
  const struct {
    bool generated, frozen, readsData;
  } rows[] = {{false, false, true}, {false, true, true}, {true, true, true}, {true, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.generated) + std::to_string(row.frozen));
    VertexDataPlan plan;
    plan.sevenBits = false;
    // The record's frozen flag is set here while g itself starts unfrozen, so the reader must
    // apply the flag before it decides whether vertices follow.
    plan.frozen = row.frozen;
    plan.writeData = row.readsData;
    plan.vertexCount = 1;
    plan.entries = {1.0f, 2.0f, 3.0f};
    RecordBuilder b;
    AppendVertexData(&b, plan);
    Strip g;
    g.generated = row.generated;
    VersionedReader reader(b.Build(), 4, 5, 0);
    ASSERT_EQ(g.ReadPartData(reader, 2), kOk);
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_EQ(g.vertexCount(), row.readsData ? 1 : 0);
    // Reading the part counts as one topology change, even in the row where no vertices come with
    // it.
    EXPECT_EQ(g.topologyChanges(), 1);
  }
  Strip g;
  VersionedReader reader(Bytes{0x00}, 4, 5, 0);
  // Part 3 is answered with kNothingDone, which differs from a read error.
  EXPECT_EQ(g.ReadPartData(reader, 3), kNothingDone);
}

TEST(VertexGeometryRecordTest, PartDataWritesSixBits) {
  Strip g;
  g.generated = false;
  fill(&g, 1);
  g.EnableTexCoords();
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(g.WritePartData(writer, 2, nullptr), kOk);
  VertexDataPlan plan;
  plan.sevenBits = false;
  plan.texCoords = true;
  plan.writeData = true;
  plan.vertexCount = 1;
  // Five floats for the single vertex: its position (0, 0, 0) and the texture coordinates (0, 0),
  // which were enabled but never set.
  plan.entries = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  RecordBuilder b;
  AppendVertexData(&b, plan);
  EXPECT_EQ(writer.bytes(), b.Build());
  EXPECT_EQ(g.WritePartData(writer, 1, nullptr), kNothingDone);
}

TEST(VertexGeometryRecordTest, TruncatedEntriesFail) {
  VertexDataPlan plan;
  plan.vertexCount = 2;
  plan.entries = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  Bytes bytes = geometryBody(plan);
  // Cuts the record in the middle of a value while the count still says 2. The read has to fail,
  // and the first vertex, whose bytes are complete, must not stay behind.
  bytes.resize(bytes.size() - 2);
  Strip g;
  g.generated = false;
  VersionedReader reader(bytes, 4, 5, 0);
  EXPECT_EQ(g.ReadBody(reader), kReadFailed);
  EXPECT_EQ(g.vertexCount(), 0);
}

}  // namespace
}  // namespace kestrane::test
