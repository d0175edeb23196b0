/*
 * Checks how mesh nodes are drawn, from the mode tables through the registry to the single draw
 * modes and finally real pixels. The registry gives a node one draw mode per camera, stored at the
 * camera's view index, and marks it dirty when something it depends on changes. A draw mode's
 * Prepare turns geometry, material, camera and lights into records, and Draw sends them out for
 * the pass set in the RenderContext. Most mode tests draw into a RecordingRenderer and look at its
 * calls, while DirectGlState counts the state that is set past the renderer.
 */
#include "render/MeshDrawMode.h"

#include "render/BandedDrawMode.h"
#include "render/DrawModeRegistry.h"
#include "render/EdgeSet.h"
#include "render/FrameLight.h"
#include "render/ImageGlRenderer.h"
#include "render/LineDrawMode.h"
#include "render/RecordingRenderer.h"
#include "render/ShadedDrawMode.h"
#include "scene/Camera.h"
#include "scene/HelperBoxShape.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/PointLight.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "tests/render/GlTestSupport.h"
#include "tests/scene/MeshTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::test {
namespace {

// --- the tables ------------------------------------------------------------------------------------

struct EffectiveRow {
  int camera;
  int world;
  int material;
  int expected;
};

TEST(MeshDrawModeTest, EffectiveDrawModeTable) {
  // Camera modes 1, 2, 3 and 5 win outright, 4 gives 1, and 0 takes the material's mode. Under
  // camera mode 6 the world's mode applies unless it is 0, so (6, 5, 2) gives 5 and (6, 0, 2)
  // gives 2; a material of mode 1 stays 1 even then, as (6, 5, 1) shows. Mode 7 and the values out
  // of range, 9 and -1, give 7.
  const EffectiveRow rows[] = {
      {0, 5, 3, 3}, {0, 0, 1, 1}, {4, 5, 3, 1}, {4, 0, 2, 1}, {1, 5, 3, 1}, {2, 5, 3, 2}, {3, 0, 2, 3},
      {5, 2, 1, 5}, {6, 0, 2, 2}, {6, 5, 2, 5}, {6, 3, 2, 3}, {6, 0, 3, 3}, {6, 5, 1, 1}, {7, 5, 2, 7},
      {9, 5, 2, 7}, {-1, 5, 2, 7},
  };
  for (const EffectiveRow& row : rows) {
    EXPECT_EQ(EffectiveDrawMode(row.camera, row.world, row.material), row.expected)
        << row.camera << " " << row.world << " " << row.material;
  }
}

TEST(MeshDrawModeTest, VertexFormatsAndTailOffsets) {
  // code, bytes, padding, stride, texture, colour, normal, position
  const int rows[9][8] = {{0, 12, 20, 32, -1, -1, -1, 0}, {1, 24, 8, 32, -1, -1, 0, 12},
                          {2, 16, 0, 16, -1, 0, -1, 4},   {3, 40, 24, 64, -1, 0, 16, 28},
                          {4, 20, 12, 32, 0, -1, -1, 8},  {5, 32, 0, 32, 0, -1, 8, 20},
                          {6, 24, 8, 32, 0, 8, -1, 12},   {7, 48, 16, 64, 0, 8, 24, 36},
                          {8, 0, 0, 0, -1, -1, -1, -1}};
  for (const auto& row : rows) {
    // An offset of -1 means that the format lacks the attribute. The position comes last, so in
    // formats 0 to 7 its offset plus 12 is the vertex size. Format 7 holds the texture coordinates
    // in bytes 0 to 8, the colour to 24, the normal to 36 and the position to 48, then 16 bytes of
    // padding up to its stride of 64.
    const VertexFormat& f = vertexFormat(row[0]);
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(f.vertexBytes, row[1]);
    EXPECT_EQ(f.padding, row[2]);
    EXPECT_EQ(f.stride, row[3]);
    EXPECT_EQ(f.vertexBytes + f.padding, f.stride);
    EXPECT_EQ(f.texCoordOffset, row[4]);
    EXPECT_EQ(f.colorOffset, row[5]);
    EXPECT_EQ(f.normalOffset, row[6]);
    EXPECT_EQ(f.positionOffset, row[7]);
  }
  // Format 2 packs its colour into four bytes, whereas format 7 spends four floats on it. That
  // difference decides below which built records can stand in for another format.
  EXPECT_EQ(vertexFormat(2).colorBytes, 4);
  EXPECT_EQ(vertexFormat(7).colorBytes, 16);
  // An unknown code gets the empty format 8 instead of an access past the table.
  EXPECT_EQ(vertexFormat(99).code, 8);
  // Tails: V3F of every format, N3F_V3F of 3, 5, 7, C4UB_V3F of 6, C4F_N3F_V3F of 7.
  EXPECT_EQ(vertexFormatTailOffset(7, 0), 36);
  // A tail is the end of a record that forms a complete smaller format. Format 5 read from byte 8
  // skips the texture coordinates and leaves a normal and a position, so the same records can be
  // drawn as format 1 with only the start moved and the stride kept.
  EXPECT_EQ(vertexFormatTailOffset(5, 1), 8);
  EXPECT_EQ(vertexFormatTailOffset(3, 1), 16);
  EXPECT_EQ(vertexFormatTailOffset(7, 1), 24);
  EXPECT_EQ(vertexFormatTailOffset(6, 2), 8);
  EXPECT_EQ(vertexFormatTailOffset(7, 3), 8);
  EXPECT_EQ(vertexFormatTailOffset(4, 4), 0);
  // The result is -1 when the wanted attributes are not at the end of the record or not there at
  // all: format 1 has no colour, format 6 no normal, format 2 no texture coordinates, and format 8
  // is empty.
  EXPECT_EQ(vertexFormatTailOffset(1, 3), -1);
  EXPECT_EQ(vertexFormatTailOffset(6, 1), -1);
  EXPECT_EQ(vertexFormatTailOffset(2, 6), -1);
  EXPECT_EQ(vertexFormatTailOffset(8, 1), -1);
}

TEST(MeshDrawModeTest, CreateDrawModeMakesOneClassPerMode) {
  DrawModeRegistry registry;
  const struct {
    int mode;
    ClassCode code;
  } rows[] = {{1, 56}, {2, 54}, {3, 57}, {5, 58}};
  for (const auto& row : rows) {
    MeshDrawMode* mode = registry.CreateDrawMode(row.mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->TypeCode(), row.code);
    EXPECT_TRUE(mode->IsKindOf(52));
    EXPECT_TRUE(mode->IsKindOf(1));
    EXPECT_EQ(mode->GetMode(), row.mode);
    EXPECT_TRUE(mode->AcceptsMode(row.mode));
    // A new draw mode starts with all eight dirty bits set, so its first Prepare has to build
    // everything.
    EXPECT_EQ(mode->dirty(), 0xFF);
    EXPECT_EQ(registry.head(), mode) << "newest first";
  }
  EXPECT_TRUE(registry.head()->AcceptsMode(5));
  // Only modes 1, 2, 3 and 5 have a class. The other numbers can be set on a camera but must be
  // resolved to one of these before a draw mode is created.
  for (int mode : {0, 4, 6, 7, -1}) EXPECT_EQ(registry.CreateDrawMode(mode), nullptr) << mode;
  EXPECT_EQ(registry.drawModeCount(), 4);
  // AcceptsMode is wider than creation: plain also accepts 4 and shaded also accepts 6, though
  // CreateDrawMode returns null for both.
  PlainDrawMode plain;
  EXPECT_TRUE(plain.AcceptsMode(4));
  EXPECT_TRUE(plain.IsPlain());
  ShadedDrawMode shaded;
  EXPECT_TRUE(shaded.AcceptsMode(6));
  EXPECT_FALSE(shaded.AcceptsMode(3));
  registry.Clear();
  EXPECT_EQ(registry.drawModeCount(), 0);
}

// --- the registry ----------------------------------------------------------------------------------

// A text shape drawn as a screen raster when the test says so.
class FakeTextShapeForRegistry : public Shape {
 public:
  // Answering to class code 40 makes the registry treat the shape as text; the other codes still
  // go to Shape, so it also counts as an ordinary shape.
  [[nodiscard]] bool IsKindOf(ClassCode code) const override { return code == 40 || Shape::IsKindOf(code); }
  bool GetBool(PropertyId id, int sub) override {
    return id == kPropertyTextRaster ? raster : Shape::GetBool(id, sub);
  }
  // Has to be set before a camera is added, because that is when the registry decides whether the
  // node gets an entry.
  bool raster = false;
};

// A section whose visual-item list the registry walks.
class ItemSection : public TestSection {
 public:
  // Only the visual items have a list here. The other categories return null, which callers have
  // to expect.
  PointerArray* sectionList(ObjectCategory category) override {
    return category == kCategoryVisualItems ? &items : nullptr;
  }
  PointerArray items;
};

// A world section with mesh nodes on their own shapes.
class RegistryTest : public testing::Test {
 protected:
  // Three nodes with a cube each, so every camera that is added accounts for three draw modes in
  // the counts below.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      shapes.push_back(std::make_unique<Shape>());
      buildUnitCube(shapes.back().get());
      addNode(shapes.back().get());
    }
  }
  // The registry goes first, while the nodes that refer to its draw modes still exist. After that
  // the nodes let go of their geometry and material.
  void TearDown() override {
    registry.Clear();
    for (auto& node : nodes) {
      node->ReleaseGeometry();
      node->SetMaterial(nullptr, false);
    }
  }
  // Each node is allocated on its own, so the pointer returned here and the one in the section's
  // list stay valid when the vector grows.
  MeshNode* addNode(VertexGeometry* geometry) {
    nodes.push_back(std::make_unique<MeshNode>());
    nodes.back()->SetGeometry(geometry);
    section.items.append(nodes.back().get());
    return nodes.back().get();
  }
  std::unique_ptr<Camera> makeCamera(int renderMode) {
    auto camera = std::make_unique<Camera>();
    camera->SetRenderMode(renderMode);
    return camera;
  }

  ItemSection section;
  // Declared before the nodes and therefore destroyed after them, so no node outlives its shape.
  std::vector<std::unique_ptr<Shape>> shapes;
  std::vector<std::unique_ptr<MeshNode>> nodes;
  DrawModeRegistry registry;
};

TEST_F(RegistryTest, CamerasBuildEntriesByTheRule) {
  HelperBoxShape helper;
  MeshNode* helperNode = addNode(&helper);
  FakeTextShapeForRegistry text;
  text.raster = true;
  MeshNode* textNode = addNode(&text);
  Material banded;
  // The colour model has its own numbering: 1 selects the banded mode, and further down 2 selects
  // plain and 3 lines, whereas the draw modes themselves are numbered 3, 1 and 5.
  banded.SetInt(kPropertyMaterialColorModel, 0, 1);
  nodes[1]->SetMaterial(&banded, false);
  auto camera = makeCamera(0);
  // Camera mode 0 leaves the choice to each node's material, so one camera can give its nodes
  // different draw modes.
  registry.AddCamera(camera.get(), nullptr, &section);
  EXPECT_EQ(camera->viewIndex(), 0);
  EXPECT_EQ(nodes[0]->GetViewRepresentation(0)->GetMode(), kDrawModeShaded) << "no material: shaded";
  EXPECT_EQ(nodes[1]->GetViewRepresentation(0)->GetMode(), kDrawModeBanded) << "the material's mode";
  EXPECT_EQ(helperNode->GetViewRepresentation(0), nullptr) << "helper boxes have none";
  EXPECT_EQ(textNode->GetViewRepresentation(0), nullptr) << "nor has raster text";
  auto plain = makeCamera(4);
  registry.AddCamera(plain.get(), nullptr, &section);
  EXPECT_EQ(plain->viewIndex(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nodes[static_cast<std::size_t>(i)]->GetViewRepresentation(1)->GetMode(), 1);
  // Three ordinary nodes times two cameras makes 6; the helper box and the raster text add nothing
  // for either camera.
  EXPECT_EQ(registry.drawModeCount(), 6);
  registry.AddCamera(plain.get(), nullptr, &section);
  EXPECT_EQ(registry.referencesOf(plain.get()), 2);
  EXPECT_EQ(registry.drawModeCount(), 6) << "a second reference builds nothing";
  // Both shapes are locals of this test and would be gone before TearDown runs, so their nodes let
  // go of them here.
  helperNode->ReleaseGeometry();
  textNode->ReleaseGeometry();
}

TEST_F(RegistryTest, ReleasingTheFirstOfThreeCamerasRenumbersTheRest) {
  auto a = makeCamera(2);
  auto b = makeCamera(3);
  auto c = makeCamera(5);
  // Three cameras on three nodes give nine draw modes, and each node's array is in the order in
  // which the cameras were added.
  for (Camera* camera : {a.get(), b.get(), c.get()}) registry.AddCamera(camera, nullptr, &section);
  for (auto& node : nodes) EXPECT_EQ(node->viewRepresentationCount(), 3);
  // Releasing the camera removes entry 0 from every node and moves the later entries down by one.
  // The view indices of the remaining cameras drop by the same step, which keeps index and entry
  // matched: the banded camera goes from 1 to 0 and the line camera from 2 to 1. Of the 9 draw
  // modes 6 are left.
  registry.ReleaseCamera(a.get(), &section);
  EXPECT_EQ(a->viewIndex(), -1);
  EXPECT_EQ(b->viewIndex(), 0);
  EXPECT_EQ(c->viewIndex(), 1);
  EXPECT_EQ(registry.cameraCount(), 2);
  EXPECT_EQ(registry.cameraAt(0), b.get());
  for (auto& node : nodes) {
    EXPECT_EQ(node->viewRepresentationCount(), 2) << "every array is shorter";
    EXPECT_EQ(node->GetViewRepresentation(0)->GetMode(), kDrawModeBanded);
    EXPECT_EQ(node->GetViewRepresentation(1)->GetMode(), kDrawModeLines);
  }
  EXPECT_EQ(registry.drawModeCount(), 6) << "the released camera's draw modes were deleted";
  // A new camera goes behind the others.
  auto d = makeCamera(1);
  registry.AddCamera(d.get(), nullptr, &section);
  // The next free index is the number of cameras already registered, here 2, so no existing entry
  // has to move.
  EXPECT_EQ(d->viewIndex(), 2);
  EXPECT_EQ(nodes[0]->GetViewRepresentation(2)->GetMode(), kDrawModePlain);
}

TEST_F(RegistryTest, RefreshReplacesOnlyWhatNoLongerFits) {
  Material material;
  for (auto& node : nodes) node->SetMaterial(&material, false);
  auto camera = makeCamera(0);
  registry.AddCamera(camera.get(), nullptr, &section);
  MeshDrawMode* before = nodes[0]->GetViewRepresentation(0);
  // Cleared first, so that the bits seen after the refresh are those the refresh itself has set.
  before->setDirty(0);
  registry.RefreshNode(nodes[0].get(), nullptr);
  EXPECT_EQ(nodes[0]->GetViewRepresentation(0), before);
  // An entry whose mode still fits is kept and gets only the confirmed bit, not the full set of a
  // new draw mode.
  EXPECT_EQ(before->dirty(), MeshDrawMode::kDirtyConfirmed);
  material.SetInt(kPropertyMaterialColorModel, 0, 3);  // lines
  // Finds the nodes through their material and checks every entry. Each one was shaded and no
  // longer fits, so it is replaced by a line mode.
  registry.RefreshMaterialUsers(&material, nullptr, &section);
  for (auto& node : nodes) EXPECT_EQ(node->GetViewRepresentation(0)->GetMode(), kDrawModeLines);
  // The count stays at one per node, so the replaced draw modes were deleted and not just
  // unhooked.
  EXPECT_EQ(registry.drawModeCount(), 3);
  // The default material's users are the items without a material.
  Material fallback;
  nodes[2]->SetMaterial(nullptr, false);
  fallback.SetInt(kPropertyMaterialColorModel, 0, 2);  // plain
  // Passing the same material as the changed one and as the default brings in the nodes that have
  // none. Node 2 therefore turns plain, while nodes 0 and 1 keep the lines of their own material.
  registry.RefreshMaterialUsers(&fallback, &fallback, &section);
  EXPECT_EQ(nodes[2]->GetViewRepresentation(0)->GetMode(), kDrawModePlain);
  EXPECT_EQ(nodes[1]->GetViewRepresentation(0)->GetMode(), kDrawModeLines);
  // A camera's render mode.
  camera->SetRenderMode(4);
  // Camera mode 4 overrides the materials, so the line modes of nodes 0 and 1 are replaced too,
  // although no material has changed.
  registry.RefreshCameraIfRegistered(camera.get(), &fallback, &section);
  for (auto& node : nodes) EXPECT_EQ(node->GetViewRepresentation(0)->GetMode(), kDrawModePlain);
  EXPECT_EQ(registry.drawModeCount(), 3);
}

TEST_F(RegistryTest, GeometryChangesKeepSwapOrDropTheEntries) {
  auto camera = makeCamera(2);
  registry.AddCamera(camera.get(), nullptr, &section);
  MeshNode* node = nodes[0].get();
  MeshDrawMode* mode = node->GetViewRepresentation(0);
  mode->setDirty(0);
  Shape other;
  buildUnitCube(&other);
  VertexGeometry* old = node->geometry();
  node->SetGeometry(&other);
  // The node already holds the new geometry when this is called, so the old one has to be passed
  // along for the registry to compare the two.
  registry.OnGeometryChanged(node, old, nullptr);
  EXPECT_EQ(node->GetViewRepresentation(0), mode) << "shape to shape keeps the object";
  EXPECT_EQ(mode->geometry(), &other);
  // Every bit is set, since all built records came from the other shape's vertices.
  EXPECT_EQ(mode->dirty(), 0xFF);
  HelperBoxShape helper;
  node->SetGeometry(&helper);
  registry.OnGeometryChanged(node, &other, nullptr);
  EXPECT_EQ(node->GetViewRepresentation(0), nullptr) << "no longer a shape";
  // The slot stays in the array as null. Closing the gap would shift the entries of later cameras
  // away from their view indices.
  EXPECT_EQ(node->viewRepresentationCount(), 1) << "not compacted";
  node->SetGeometry(&other);
  // On the way back to a drawable shape the empty slot is filled again, with the mode that the
  // camera asks for.
  registry.OnGeometryChanged(node, &helper, nullptr);
  ASSERT_NE(node->GetViewRepresentation(0), nullptr);
  EXPECT_EQ(node->GetViewRepresentation(0)->GetMode(), kDrawModeShaded);
  // Unlike a change of geometry, removal empties the array, since no camera refers to this node
  // any more.
  registry.OnNodeRemoved(node);
  EXPECT_EQ(node->viewRepresentationCount(), 0);
  node->ReleaseGeometry();
}

TEST_F(RegistryTest, UpdateMarksWhatMoved) {
  Transform eyeA;
  Transform eyeB;
  Transform lamp;
  auto a = makeCamera(2);
  auto b = makeCamera(2);
  a->SetTransform(&eyeA);
  b->SetTransform(&eyeB);
  registry.AddCamera(a.get(), nullptr, &section);
  registry.AddCamera(b.get(), nullptr, &section);
  // Walks the registry's own list, which links the draw modes of all nodes and cameras, so nothing
  // keeps an old bit.
  auto clearAll = [this] {
    for (MeshDrawMode* m = registry.head(); m != nullptr; m = m->next()) m->setDirty(0);
  };
  clearAll();
  // Update compares with the state it saw last, and adding a camera already records that state. A
  // first call without any movement therefore marks nothing.
  registry.Update(&section, nullptr);
  for (MeshDrawMode* m = registry.head(); m != nullptr; m = m->next()) EXPECT_EQ(m->dirty(), 0) << "nothing moved";
  eyeA.SetPosition({1.0f, 0.0f, 0.0f});
  registry.Update(&section, nullptr);
  for (auto& node : nodes) {
    EXPECT_EQ(node->GetViewRepresentation(0)->dirty(), MeshDrawMode::kDirtyRebuild);
    EXPECT_EQ(node->GetViewRepresentation(1)->dirty(), 0) << "only the moved camera's entries";
  }
  clearAll();
  // One camera moves and the other only changes its near distance. Both have to count, since built
  // records can depend on the projection as well as on the eye.
  eyeA.SetPosition({2.0f, 0.0f, 0.0f});
  b->SetNearDistance(2.0f);
  registry.Update(&section, nullptr);
  for (MeshDrawMode* m = registry.head(); m != nullptr; m = m->next()) {
    EXPECT_EQ(m->dirty(), MeshDrawMode::kDirtyRebuild) << "every camera changed";
  }
  // Lights: a move and a change of settings.
  PointLight light;
  light.SetTransform(&lamp);
  registry.AddLight(&light);
  EXPECT_EQ(registry.lightCount(), 1);
  clearAll();
  Material material;
  // Gives the material an up-to-date ramp first, so that its dirty flag can show which kind of
  // light change touches it.
  material.UpdateShadingRamp(nullptr, 0);
  PointerArray materials;
  materials.append(&material);
  lamp.SetPosition({0.0f, 3.0f, 0.0f});
  // The materials are passed in so that Update can reach their ramps. A light that merely moves
  // gets its own dirty bit and leaves them alone.
  registry.Update(&section, &materials);
  for (MeshDrawMode* m = registry.head(); m != nullptr; m = m->next()) EXPECT_EQ(m->dirty(), MeshDrawMode::kDirtyLightMoved);
  EXPECT_FALSE(material.shadingRamp()->isDirty()) << "a move leaves the ramps";
  clearAll();
  light.SetIntensity(0.5f);
  // A change of intensity sets a different bit and also makes the ramps dirty, because they depend
  // on the settings of the lights and not on their position.
  registry.Update(&section, &materials);
  for (MeshDrawMode* m = registry.head(); m != nullptr; m = m->next()) EXPECT_EQ(m->dirty(), MeshDrawMode::kDirtyLightChanged);
  EXPECT_TRUE(material.shadingRamp()->isDirty());
  registry.RemoveLight(&light);
  EXPECT_EQ(registry.lightCount(), 0);
  light.SetTransform(nullptr);
  a->SetTransform(nullptr);
  b->SetTransform(nullptr);
}

// --- shaded ------------------------------------------------------------------------------------------

class ShadedTest : public testing::Test {
 protected:
  // No registry is involved here, so the node's entry and the camera's view index are joined by
  // hand, both at 0.
  void SetUp() override {
    buildUnitCube(&shape);
    node.SetTransform(&transform);
    node.SetGeometry(&shape);
    node.SetMaterial(&material, false);
    camera.SetTransform(&eye);
    eye.SetPosition({0.0f, 0.0f, 5.0f});
    context.camera = &camera;
    node.SetViewRepresentation(0, &mode);
    camera.setViewIndex(0);
  }
  // Cuts the links between the members while both ends still exist.
  void TearDown() override {
    node.ReleaseGeometry();
    node.SetMaterial(nullptr, false);
    node.SetTransform(nullptr);
    camera.SetTransform(nullptr);
  }
  Shape shape;
  Transform transform;
  Transform eye;
  Material material;
  MeshNode node;
  Camera camera;
  RenderContext context;
  ShadedDrawMode mode;
  RecordingRenderer renderer;
};

TEST_F(ShadedTest, FormatsFollowLightingColoursAndTexture) {
  // The format number is a sum: 1 for lighting, which needs normals, 2 for vertex colours and 4
  // for a usable texture. Lit with colours and texture is 1 + 2 + 4 = 7, and unlit with texture
  // alone is 4.
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, false), 0);
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, true), 1);
  shape.EnableVertexColours();
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, false), 2);
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, true), 3);
  shape.EnableTexCoords();
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, true), 3) << "no texture on the material";
  FakeTexture texture;
  // Texture coordinates on the shape are not enough: the material also needs a texture, and its
  // texture block has to be enabled, as the last check shows.
  material.AttachTexture(&texture);
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, true), 7);
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, false), 6);
  shape.DisableVertexColours();
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, true), 5);
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, false), 4);
  material.SetBool(kPropertyTextureEnabled, 0, false);
  EXPECT_EQ(ShadedDrawMode::NeededFormat(shape, &material, false), 0) << "a disabled block is no texture";
  // The material belongs to the fixture and outlives this local texture, so it must not keep
  // pointing at it.
  material.DetachTexture(&texture, false);
}

TEST_F(ShadedTest, PrepareBuildsOncePerChangeAndReusesTails) {
  renderer.EnableLighting();
  mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(mode.rebuildCount(), 1);
  EXPECT_EQ(mode.builtFormat(), 1);
  EXPECT_EQ(mode.stride(), 32);
  // Corners are not shared between faces: 6 quads times 4 corners give 24 records.
  EXPECT_EQ(mode.quadRecords(), 24);
  EXPECT_EQ(mode.triangleRecords(), 0);
  for (int i = 0; i < 10; ++i) mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(mode.rebuildCount(), 1) << "steady frames rebuild nothing";
  renderer.DisableLighting();
  mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(mode.rebuildCount(), 1) << "V3F is a tail of N3F_V3F";
  EXPECT_EQ(mode.drawFormat(), 0);
  // The built records hold a normal in bytes 0 to 12 and the position after it. Unlit drawing
  // needs only the position, so it starts 12 bytes in and reuses them without a rebuild.
  EXPECT_EQ(mode.drawOffset(), 12);
  renderer.clearCalls();
  mode.Draw(node, context, renderer);
  const auto& calls = renderer.calls();
  auto it = std::find_if(calls.begin(), calls.end(), [](const RecordedCall& c) { return c.name == "SetInterleavedArrays"; });
  ASSERT_NE(it, calls.end());
  // The first argument is the format that is drawn, 0, but the last is the stride of the records
  // as built, 32. The 12 bytes of a bare position would step into the wrong data.
  EXPECT_EQ(it->arguments, (std::vector<double>{0, 1, 32}));
  EXPECT_EQ(renderer.countOf("DrawQuads"), 1);
  EXPECT_EQ(renderer.countOf("DrawTriangles"), 0) << "no triangles";
  renderer.EnableLighting();
  shape.SetVertexPosition(0, {-0.6f, -0.5f, 0.5f});
  shape.BeginChange(change::kSetPositions);
  shape.EndChange();
  mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(mode.rebuildCount(), 2) << "a geometry change rebuilds";
  shape.EnableVertexColours();
  shape.BeginChange(change::kSetVertexColours);
  shape.EndChange();
  mode.PrepareAndDraw(node, context, renderer);
  // Lighting plus colours needs format 3, which the records of format 1 do not contain, so this is
  // the third build.
  EXPECT_EQ(mode.builtFormat(), 3);
  renderer.DisableLighting();
  mode.PrepareAndDraw(node, context, renderer);
  // Unlit colours are stored as bytes, whereas the built format 3 holds them as floats. No offset
  // into the old records can supply them, so a fourth build follows.
  EXPECT_EQ(mode.rebuildCount(), 4) << "C4UB_V3F is no tail of C4F_N3F_V3F";
  EXPECT_EQ(mode.builtFormat(), 2);
  EXPECT_EQ(mode.stride(), 16);
  node.SetTransparency(0.5f);
  mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(mode.rebuildCount(), 5) << "the colour bytes carry the transparency";
  std::uint8_t rgba[4];
  std::memcpy(rgba, mode.records(), 4);
  // The colour is at offset 0 of format 2, so these are the first four bytes. A transparency of
  // 0.5 leaves an alpha of 0.5 x 255 = 127.5, rounded to 128.
  EXPECT_EQ(rgba[3], 128);
}

TEST_F(ShadedTest, NormalsHaveUnitLengthAfterANonUniformScale) {
  // A sheared-looking fold: normals that a scale changes in direction.
  Shape fold;
  buildShape(&fold, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {{0, 1, 2}}, {});
  // With faceted smoothing all three corners carry the face's normal, so one expected value serves
  // for each of them.
  fold.SetSmoothingMode(Shape::kSmoothingFaceted);
  node.SetGeometry(&fold);
  node.SetViewRepresentation(0, &mode);
  const Vector3 scale(2.0f, 0.5f, 3.0f);
  transform.SetScale(scale);
  renderer.EnableLighting();
  // The mode scales the normals in advance so that they have unit length after GL has transformed
  // them. The face normal is (0, -0.707, 0.707); divided by the scale it becomes (0, -1.414,
  // 0.236) with length 1.434. The stored normal is thus the face normal divided by 1.434.
  mode.Prepare(node, context, renderer);
  ASSERT_EQ(mode.builtFormat(), 1);
  const Vector3 faceNormal = fold.GetFaceNormal(0);
  for (int k = 0; k < 3; ++k) {
    float n[3];
    std::memcpy(n, mode.records() + k * mode.stride(), sizeof n);
    // What the model-view's inverse transpose makes of it.
    const Vector3 eyeNormal(n[0] / scale.x, n[1] / scale.y, n[2] / scale.z);
    EXPECT_NEAR(eyeNormal.length(), 1.0f, 1e-5f) << k;
    Vector3 expected(faceNormal.x / scale.x, faceNormal.y / scale.y, faceNormal.z / scale.z);
    expected.Normalize();
    EXPECT_TRUE(eyeNormal.IsNear(expected, 1e-5f)) << k;
  }
  // Close to a scale of 1 the correction is skipped, so the normals have to come out as the shape
  // has them. This prepare also shows that a new scale alone leads to new records.
  transform.SetScale({1.0005f, 1.0f, 1.0f});
  mode.Prepare(node, context, renderer);
  float n[3];
  std::memcpy(n, mode.records(), sizeof n);
  EXPECT_TRUE(Vector3(n[0], n[1], n[2]).IsNear(faceNormal, 1e-6f)) << "within 0.001 of 1: stored as they are";
  // The shape is local to this test, so the fixture's node has to let go of it here.
  node.ReleaseGeometry();
}

TEST_F(ShadedTest, DoubleSidedMirroredGeometryLightsBothSidesAndTurnsTheWinding) {
  shape.setSingleSided(false);
  // A negative scale on one axis mirrors the cube and reverses the order of the corners on screen.
  // Front faces then have to be declared clockwise, or GL would take them for back faces.
  transform.SetScale({-1.0f, 1.0f, 1.0f});
  renderer.EnableLighting();
  // Switched on beforehand, so that the test can see the mode turn it off and on again. Left on,
  // GL would take the material's colour from the current colour.
  renderer.EnableColorMaterial();
  renderer.clearCalls();
  DirectGlState::resetCounts();
  mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(renderer.countOf("EnableTwoSidedLighting"), 1);
  // State that is switched on for one node has to be switched off again, or the next node would
  // inherit it.
  EXPECT_EQ(renderer.countOf("DisableTwoSidedLighting"), 1);
  EXPECT_EQ(DirectGlState::counts().clockwise, 1);
  EXPECT_EQ(DirectGlState::counts().counterClockwise, 1) << "restored";
  EXPECT_EQ(DirectGlState::counts().offsetOn, 0) << "not smoothed";
  EXPECT_EQ(renderer.countOf("DisableColorMaterial"), 1) << "no colours in the arrays";
  EXPECT_EQ(renderer.countOf("EnableColorMaterial"), 1) << "and back on";
}

TEST_F(ShadedTest, SmoothedNodesArePushedBackAndDrawTheirEdgesInTheSmoothLinePass) {
  // Antialias mode 0 makes the node a smoothed one, and mode 2 further down takes that away again.
  camera.setAntialiasMode(0);
  material.SetFloat(kPropertyMaterialOffsetFactor, 0, 0.5f);
  DirectGlState::resetCounts();
  mode.PrepareAndDraw(node, context, renderer);
  EXPECT_EQ(DirectGlState::counts().offsetOn, 1);
  EXPECT_EQ(DirectGlState::counts().offsetOff, 1);
  EXPECT_FLOAT_EQ(DirectGlState::counts().lastFactor, 3.5f);
  EXPECT_FLOAT_EQ(DirectGlState::counts().lastUnits, 1.0f);
  // The cube seen head-on: the side faces are edge-on and count as facing
  // away, so the front face's four edges are the silhouettes and the edges
  // between faces that face away are dropped (the set is active).
  EXPECT_EQ(mode.edgeSet().silhouetteCount(), 4);
  EXPECT_EQ(mode.edgeSet().otherCount(), 0);
  renderer.clearCalls();
  RenderContext lines = context;
  // Works on a copy, so that the pass flag does not leak into the fixture's context.
  lines.smoothLinePass = 1;
  mode.Draw(node, lines, renderer);
  EXPECT_EQ(renderer.countOf("DrawQuads"), 0) << "lines only";
  EXPECT_EQ(renderer.countOf("DrawLines"), 1);
  std::vector<double> widths;
  for (const RecordedCall& c : renderer.calls()) {
    if (c.name == "SetLineWidth") widths.push_back(c.arguments[0]);
  }
  // Exactly two widths are set: the thin one for the edges, then 1 to put the renderer back.
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_FLOAT_EQ(static_cast<float>(widths[0]), 0.1f);
  EXPECT_DOUBLE_EQ(widths[1], 1.0);
  camera.setAntialiasMode(2);
  renderer.clearCalls();
  mode.Draw(node, lines, renderer);
  EXPECT_TRUE(renderer.calls().empty()) << "not smoothed: nothing in the smooth-line pass";
}

TEST_F(ShadedTest, APickPassDrawsPositionsFromTheBuiltRecords) {
  renderer.EnableLighting();
  mode.PrepareAndDraw(node, context, renderer);
  // Lighting is still on, yet a pick pass needs only positions. It reads them as a tail of the lit
  // records, so switching between drawing and picking costs no rebuild.
  RenderContext pick = context;
  pick.passKind = 1;
  renderer.clearCalls();
  mode.PrepareAndDraw(node, pick, renderer);
  EXPECT_EQ(mode.rebuildCount(), 1);
  const auto& calls = renderer.calls();
  auto it = std::find_if(calls.begin(), calls.end(), [](const RecordedCall& c) { return c.name == "SetInterleavedArrays"; });
  ASSERT_NE(it, calls.end());
  // Format 0 with the stride of 32 shows that the lit records are used again.
  EXPECT_EQ(it->arguments, (std::vector<double>{0, 1, 32}));
  EXPECT_EQ(renderer.countOf("EnableTwoSidedLighting"), 0);
  EXPECT_EQ(renderer.countOf("BindTexture"), 0);
}

// --- edge sets ----------------------------------------------------------------------------------------

TEST(EdgeSetTest, FacingOfAPerspectiveFaceSeenEdgeOnIsBack) {
  Shape shape;
  // A quad in the plane x = 0 and a triangle facing +z.
  buildShape(&shape, {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, {{3, 4, 5}},
             {{0, 1, 2, 2}});
  MeshNode node;
  node.SetGeometry(&shape);
  Camera camera;
  camera.SetOrthographic(false);
  Transform eye;
  eye.SetPosition({0.0f, 0.0f, 10.0f});
  camera.SetTransform(&eye);
  EdgeSet set;
  // Faces are numbered with the triangles first and the quads after them, so the triangle is face
  // 0 and the quad face 1, whatever their order in space.
  set.ComputeFacing(node, camera, shape);
  // In perspective the sign tells on which side of the face's plane the eye lies. The triangle
  // lies in z = 0 and faces +z, and the eye is at z = 10, which gives a positive value.
  EXPECT_GT(set.facing(0), 0.0f) << "the triangle faces the eye";
  EXPECT_FLOAT_EQ(set.facing(1), 0.0f) << "the eye lies in the quad's plane";
  EXPECT_EQ(set.frontTriangles(), 1);
  EXPECT_EQ(set.frontQuads(), 0) << "f = 0 counts as back-facing";
  EXPECT_EQ(set.facingComputations(), 1);
  // A repeated call keeps the stored values unless a new computation has been requested, so the
  // counter stays at 1.
  set.ComputeFacing(node, camera, shape);
  EXPECT_EQ(set.facingComputations(), 1) << "only when asked";
  // The set is active for this single-sided shape and goes inactive once it is double-sided. The
  // changed flag compares with the previous update only, which is why the third call clears it.
  set.UpdateState(shape);
  EXPECT_TRUE(set.active());
  EXPECT_TRUE(set.stateChanged());
  shape.setSingleSided(false);
  set.UpdateState(shape);
  EXPECT_FALSE(set.active());
  EXPECT_TRUE(set.stateChanged());
  set.UpdateState(shape);
  EXPECT_FALSE(set.stateChanged());
  EXPECT_EQ(set.vertexFormat(), 0);
  // The edges use the same numbering as the faces: 1 for normals plus 4 for texture coordinates
  // makes format 5.
  set.setNormals(true);
  set.setTexCoords(true);
  EXPECT_EQ(set.vertexFormat(), 5);
  camera.SetTransform(nullptr);
  node.ReleaseGeometry();
}

// --- banded ----------------------------------------------------------------------------------------------

// The unit cube seen from the (1, 1, 1) corner direction.
class BandedTest : public testing::Test {
 protected:
  void SetUp() override {
    buildUnitCube(&shape);
    shape.SetCreaseOn(true);  // the cube's edges are hard
    node.SetGeometry(&shape);
    node.SetMaterial(&material, false);
    // The camera looks along its negative z axis, so z points from the cube to the eye. The cross
    // product of the up vector with z has length 0.816 and must be normalised; y is then the
    // product of two perpendicular unit vectors and needs no such step.
    const Vector3 z = Vector3(1.0f, 1.0f, 1.0f).times(1.0f / std::sqrt(3.0f));
    Vector3 x = Vector3(0.0f, 1.0f, 0.0f).cross(z);
    x.Normalize();
    const Vector3 y = z.cross(x);
    Rotation rotation;
    rotation.SetAxes(x, y, z);
    eye.SetOrientation(rotation);
    eye.SetPosition(z.times(5.0f));
    camera.SetTransform(&eye);
    camera.SetFarDistance(50.0f);
    // The cube's diagonal is about 1.73, so a view of height 4 holds it completely and no vertex
    // gets an outcode unless a test narrows the view.
    camera.SetViewHeight(4.0f);
    context.camera = &camera;
  }
  void TearDown() override {
    node.ReleaseGeometry();
    node.SetMaterial(nullptr, false);
    camera.SetTransform(nullptr);
  }
  Shape shape;
  Material material;
  MeshNode node;
  Transform eye;
  Camera camera;
  RenderContext context;
  BandedDrawMode mode;
  RecordingRenderer renderer;
};

TEST_F(BandedTest, ACubeFromItsCornerHasSixSilhouettesInBothProjections) {
  for (bool orthographic : {true, false}) {
    SCOPED_TRACE(orthographic);
    camera.SetOrthographic(orthographic);
    if (!orthographic) camera.SetFieldOfView(1.0f);
    // No registry watches this camera, so the change of projection is announced by hand.
    mode.setDirty(MeshDrawMode::kDirtyAll);
    mode.Prepare(node, context, renderer);
    int back = 0;
    for (int f = 0; f < 6; ++f) back += mode.backFacing(f) ? 1 : 0;
    // From the corner three faces look towards the eye and three away. Of the 12 edges 6 lie
    // between a front and a back face, which are the silhouettes; 3 lie between front faces and 3
    // between back faces.
    EXPECT_EQ(back, 3);
    EXPECT_EQ(mode.silhouetteCount(), 6);
    // The silhouette is a closed hexagon: every end point used twice.
    std::multiset<std::uint32_t> ends(mode.silhouetteIndices(), mode.silhouetteIndices() + 12);
    for (std::uint32_t e : ends) EXPECT_EQ(ends.count(e), 2u);
    // The count is 6 quads x 2 triangles x 3 indices = 36, so faces that look away are kept in the
    // list as well.
    EXPECT_EQ(mode.triangleIndices().size(), 36u) << "every face inside, two triangles a quad";
    for (int i = 0; i < mode.entryCount(); ++i) EXPECT_EQ(mode.outcode(i), 0) << i;
    EXPECT_FALSE(mode.lit());
  }
}

TEST_F(BandedTest, OutcodesCullFacesOutsideOnePlane) {
  camera.SetOrthographic(true);
  Transform moved;
  moved.SetPosition({0.0f, 0.0f, 0.0f});
  node.SetTransform(&moved);
  // Far to the right of the view, half out through the near plane: the
  // faces wholly right of the view go, the others stay.
  camera.SetViewHeight(1.0f);
  eye.SetOrientation(Rotation());
  eye.SetPosition({0.0f, 0.0f, 0.7f});
  camera.SetNearDistance(0.5f);
  // The records hold positions relative to the eye. With a view of height 1 the right border is at
  // x = 0.5 and the near plane at z = -0.5. The cube's own corners at x = 0.5 lie on the border
  // and do not count as outside.
  mode.Prepare(node, context, renderer);
  bool sawNear = false;
  for (int i = 0; i < mode.entryCount(); ++i) {
    const std::uint8_t code = mode.outcode(i);
    const float* r = mode.records() + i * BandedDrawMode::kRecordFloats;
    EXPECT_EQ((code & BandedDrawMode::kInFrontOfNear) != 0, r[2] > -0.5f) << i;
    EXPECT_EQ((code & BandedDrawMode::kRightOf) != 0, r[0] > 0.5f) << i;
    sawNear = sawNear || (code & BandedDrawMode::kInFrontOfNear) != 0;
  }
  // Makes sure that the comparison above really met corners in front of the near plane.
  EXPECT_TRUE(sawNear);
  // The +z face (z = 0.5, eye z = -0.2) lies wholly before the near plane.
  EXPECT_EQ(mode.triangleIndices().size(), 30u);
  // The cube now spans x from 4.5 to 5.5, so every corner has the same outcode bit and every face
  // goes, with its edges. A face is dropped only when all its corners are outside the same plane:
  // before the move, the side faces had just two corners in front of the near plane and stayed.
  moved.SetPosition({5.0f, 0.0f, 0.0f});
  mode.Prepare(node, context, renderer);
  EXPECT_TRUE(mode.triangleIndices().empty()) << "wholly right of the view";
  EXPECT_EQ(mode.silhouetteCount() + mode.hardEdgeCount(), 0);
  renderer.clearCalls();
  mode.Draw(node, context, renderer);
  EXPECT_TRUE(renderer.calls().empty()) << "nothing without triangles";
  node.SetTransform(nullptr);
}

TEST_F(BandedTest, LightsGiveRampCoordinatesAwayFromTheThresholds) {
  camera.SetOrthographic(true);
  PointLight lamp;
  FrameLight light;
  light.light = &lamp;
  light.directional = 1;
  // The light travels along the view direction, so the surfaces that face the eye most directly
  // are the brightest.
  light.eyeDirection = {0.0f, 0.0f, -1.0f};
  for (int k = 0; k < 3; ++k) light.diffuse[k] = 1.0f;
  context.lights = &light;
  context.lightsUsed = 1;
  mode.Prepare(node, context, renderer);
  ASSERT_TRUE(mode.lit());
  ASSERT_NE(material.shadingRamp(), nullptr);
  float low = 0.0f;
  float high = 0.0f;
  // The ramp changes its shade at these two values. The mode keeps every coordinate at least 0.001
  // away from both, and the 1e-6 in the checks allows for float rounding.
  material.GetShadingRampThresholds(&low, &high);
  for (int i = 0; i < mode.entryCount(); ++i) {
    // After the three position floats comes the coordinate into the ramp, and then a second one
    // that is constantly 1.
    const float s = mode.records()[i * BandedDrawMode::kRecordFloats + 3];
    EXPECT_GE(s, 0.0f);
    EXPECT_LE(s, 1.0f);
    EXPECT_GE(std::fabs(s - low), 0.001f - 1e-6f);
    EXPECT_GE(std::fabs(s - high), 0.001f - 1e-6f);
    EXPECT_FLOAT_EQ(mode.records()[i * BandedDrawMode::kRecordFloats + 4], 1.0f);
  }
  // A vertex normal facing the light has N.L = 1: a coordinate near 1.
  float best = 0.0f;
  for (int i = 0; i < mode.entryCount(); ++i) best = std::max(best, mode.records()[i * 5 + 3]);
  EXPECT_GT(best, 0.7f);
  renderer.clearCalls();
  mode.Draw(node, context, renderer);
  EXPECT_EQ(renderer.countOf("SetTexCoordVertexArrays"), 1);
  EXPECT_EQ(renderer.countOf("BindTexture"), 1) << "the ramp";
  EXPECT_EQ(renderer.countOf("DrawIndexedTriangles"), 1);
  // The records are already relative to the eye, so applying the node's matrix to them again would
  // place them wrongly. The mode therefore draws under a matrix of its own and gives the caller's
  // back afterwards.
  EXPECT_EQ(renderer.countOf("PushMatrix"), 1);
  EXPECT_EQ(renderer.countOf("PopMatrix"), 1);
  EXPECT_EQ(renderer.countOf("DrawIndexedLines"), 2) << "silhouettes and hard edges";
  // Points are drawn for the same two groups as the lines and round off their ends.
  EXPECT_EQ(renderer.countOf("DrawIndexedPoints"), 2);
}

TEST_F(BandedTest, TheSmoothLinePassDrawsThinLinedFacesAsLines) {
  camera.SetOrthographic(true);
  // Widths below 0.1 count as no outline at all. In the smooth-line pass the faces themselves are
  // then drawn as lines.
  material.SetFloat(kPropertyMaterialLineWidth, 0, 0.05f);
  mode.Prepare(node, context, renderer);
  RenderContext lines = context;
  lines.smoothLinePass = 1;
  renderer.clearCalls();
  mode.Draw(node, lines, renderer);
  const auto& calls = renderer.calls();
  std::vector<double> modes;
  for (const RecordedCall& c : calls) {
    if (c.name == "SetPolygonMode") modes.push_back(c.arguments[0]);
  }
  EXPECT_EQ(modes, (std::vector<double>{1, 2})) << "lines, then fill again";
  EXPECT_EQ(renderer.countOf("DrawIndexedTriangles"), 1);
  EXPECT_EQ(renderer.countOf("DrawIndexedLines"), 0) << "w below 0.1 draws no outlines";
  // There is no Prepare after this change, so the test also shows that the line width is read
  // while drawing and is not part of the records.
  material.SetFloat(kPropertyMaterialLineWidth, 0, 2.0f);
  renderer.clearCalls();
  mode.Draw(node, lines, renderer);
  EXPECT_EQ(renderer.countOf("DrawIndexedTriangles"), 0) << "faces skipped";
  EXPECT_EQ(renderer.countOf("DrawIndexedLines"), 2);
}

// --- lines ---------------------------------------------------------------------------------------------

class LineModeTest : public BandedTest {
 protected:
  // Inherits the cube seen from its corner, so the edge counts worked out for the banded mode hold
  // here as well.
  LineDrawMode lineMode;
};

// Keeps only the calls that set a size or draw with it, in their order. A comparison with the
// result therefore shows which width was in force for each batch.
std::vector<std::pair<std::string, std::vector<double>>> sizes(const RecordingRenderer& renderer) {
  std::vector<std::pair<std::string, std::vector<double>>> out;
  for (const RecordedCall& c : renderer.calls()) {
    if (c.name == "SetLineWidth" || c.name == "SetPointSize" || c.name == "DrawLines" || c.name == "DrawPoints") {
      out.emplace_back(c.name, c.arguments);
    }
  }
  return out;
}

TEST_F(LineModeTest, WidthsOfSilhouettesAndFeatureLines) {
  material.SetFloat(kPropertyMaterialLineWidth, 0, 3.0f);
  lineMode.Prepare(node, context, renderer);
  EXPECT_EQ(lineMode.edgeSet().silhouetteCount(), 6);
  // The three hard edges between faces that look away are dropped while the shape is single-sided:
  // 12 - 6 - 3 = 3.
  EXPECT_EQ(lineMode.edgeSet().otherCount(), 3) << "the hard edges between the faces that face the eye";
  EXPECT_EQ(lineMode.quadRecords(), 12) << "the three faces that face away are left out";
  RenderContext linePass = context;
  linePass.styledPass = 1;
  renderer.clearCalls();
  lineMode.Draw(node, linePass, renderer);
  using Call = std::pair<std::string, std::vector<double>>;
  // Silhouettes get the full width of 3 and other edges half of it, 1.5. The points at the line
  // ends are smaller, 0.7 and 0.35 times the width, and there are two for each line: 12 for 6
  // lines and 6 for 3. Both sizes go back to 1 at the end. The products are written in float
  // because the comparison is exact.
  EXPECT_EQ(sizes(renderer), (std::vector<Call>{{"SetLineWidth", {3}},
                                                {"DrawLines", {6}},
                                                {"SetPointSize", {3 * 0.7f}},
                                                {"DrawPoints", {12}},
                                                {"SetLineWidth", {1.5}},
                                                {"DrawLines", {3}},
                                                {"SetPointSize", {3 * 0.35f}},
                                                {"DrawPoints", {6}},
                                                {"SetLineWidth", {1}},
                                                {"SetPointSize", {1}}}));
  // Double-sided: the hard edges between the faces that face away too.
  shape.setSingleSided(false);
  lineMode.setDirty(MeshDrawMode::kDirtyAll);
  lineMode.Prepare(node, context, renderer);
  EXPECT_EQ(lineMode.edgeSet().silhouetteCount(), 6);
  // Now the hidden hard edges count too, 3 + 3 = 6, and all 6 quads supply 24 records, since a
  // back face may be seen.
  EXPECT_EQ(lineMode.edgeSet().otherCount(), 6);
  EXPECT_EQ(lineMode.quadRecords(), 24);
  // Without the silhouette switch the silhouettes are feature lines.
  material.SetBool(kPropertyMaterialSilhouette, 0, false);
  lineMode.setDirty(MeshDrawMode::kDirtyAll);
  lineMode.Prepare(node, context, renderer);
  EXPECT_EQ(lineMode.edgeSet().silhouetteCount(), 0);
  // The edges are not lost but change groups: the 6 former silhouettes join the 6 hard edges, so
  // all 12 are drawn at the width of feature lines.
  EXPECT_EQ(lineMode.edgeSet().otherCount(), 12);
  // Without rounded ends no points; a width of 1 neither.
  material.SetBool(kPropertyMaterialRoundedEnds, 0, false);
  renderer.clearCalls();
  // Rounded ends and width are looked up during the draw, so neither change needs a Prepare.
  lineMode.Draw(node, linePass, renderer);
  EXPECT_EQ(renderer.countOf("DrawPoints"), 0);
  material.SetBool(kPropertyMaterialRoundedEnds, 0, true);
  material.SetFloat(kPropertyMaterialLineWidth, 0, 1.0f);
  renderer.clearCalls();
  lineMode.Draw(node, linePass, renderer);
  EXPECT_EQ(renderer.countOf("DrawPoints"), 0);
}

TEST_F(LineModeTest, AThinLineWidthDrawsSurfacesOnly) {
  material.SetFloat(kPropertyMaterialLineWidth, 0, 0.05f);
  DirectGlState::resetCounts();
  lineMode.Prepare(node, context, renderer);
  renderer.clearCalls();
  lineMode.Draw(node, context, renderer);
  // The surfaces belong to the ordinary pass and the lines to the styled pass, which therefore
  // stays empty at this width.
  EXPECT_EQ(renderer.countOf("DrawQuads"), 1);
  EXPECT_EQ(DirectGlState::counts().offsetOn, 0) << "no lines, no offset";
  EXPECT_EQ(renderer.countOf("EnableBackFaceCulling"), 0) << "the active set culls by itself";
  RenderContext linePass = context;
  linePass.styledPass = 1;
  renderer.clearCalls();
  lineMode.Draw(node, linePass, renderer);
  EXPECT_TRUE(renderer.calls().empty());
  material.SetFloat(kPropertyMaterialLineWidth, 0, 1.0f);
  material.SetFloat(kPropertyMaterialOffsetFactor, 0, 1.0f);
  // With a visible width the surfaces have to be pushed back, or the lines lying on them would
  // fight with them for the same depth. The offset is switched on once and off once.
  lineMode.Prepare(node, context, renderer);
  lineMode.Draw(node, context, renderer);
  EXPECT_EQ(DirectGlState::counts().offsetOn, 1);
  EXPECT_EQ(DirectGlState::counts().offsetOff, 1);
  EXPECT_FLOAT_EQ(DirectGlState::counts().lastFactor, 6.0f);
}

// --- plain -----------------------------------------------------------------------------------------------

TEST(PlainDrawModeTest, OneColourAndTheMaterialsLineWidth) {
  Shape shape;
  buildUnitCube(&shape);
  MeshNode node;
  node.SetGeometry(&shape);
  Material material;
  material.SetFloat(kPropertyMaterialLineWidth, 0, 0.5f);
  node.SetMaterial(&material, false);
  node.SetTransparency(0.25f);
  Camera camera;
  camera.SetRenderMode(1);
  RenderContext context;
  context.camera = &camera;
  RecordingRenderer renderer;
  // Sets a width other than the default, so that restoring it can be told apart from resetting it.
  // The calls are cleared so that this one is not counted.
  renderer.SetLineWidth(2.0f);
  renderer.clearCalls();
  PlainDrawMode plain;
  plain.PrepareAndDraw(node, context, renderer);
  const auto& calls = renderer.calls();
  ASSERT_FALSE(calls.empty());
  std::vector<double> widths;
  for (const RecordedCall& c : calls) {
    if (c.name == "SetLineWidth") widths.push_back(c.arguments[0]);
  }
  // The material's 0.5 is raised to the minimum of 1 for the drawing, and the 2 that was in force
  // comes back afterwards.
  EXPECT_EQ(widths, (std::vector<double>{1.0, 2.0})) << "at least 1, then restored";
  EXPECT_EQ(renderer.countOf("BeginLines"), 1) << "the geometry's own drawing";
  context.smoothLinePass = 1;
  material.SetFloat(kPropertyMaterialLineWidth, 0, 2.0f);
  renderer.clearCalls();
  plain.Draw(node, context, renderer);
  // In the smooth-line pass the material's width of 2 goes out as 2.6. Index 1 is the second
  // recorded call, so this check depends on the order in which the mode sets its style.
  EXPECT_NEAR(renderer.calls()[1].arguments[0], 2.6, 1e-6);
  camera.SetRenderMode(4);
  renderer.clearCalls();
  plain.Draw(node, context, renderer);
  EXPECT_EQ(renderer.countOf("SetLineWidth"), 0) << "camera mode 4 keeps the current style";
  EXPECT_EQ(renderer.countOf("SetColor"), 0);
  node.ReleaseGeometry();
  node.SetMaterial(nullptr, false);
}

// --- rendered images on llvmpipe ---------------------------------------------------------------------------

class DrawModeGlTest : public testing::Test {
 protected:
  // With a view of height 2 one unit covers 64 / 2 = 32 pixels, so the front face of the unit cube
  // fills pixels 16 to 48 in both directions. The regions in the tests below are chosen around
  // that square.
  static constexpr int kSize = 64;
  void SetUp() override {
    // A skip here leaves out the test body, but TearDown still runs and then meets a node and a
    // camera to which nothing was attached.
    if (!offscreenGlAvailable()) GTEST_SKIP() << "no EGL context";
    ASSERT_EQ(renderer.Create(kSize, kSize, nullptr, nullptr), kOk);
    ASSERT_EQ(renderer.MakeCurrent(), kOk);
    buildUnitCube(&shape);
    shape.SetSmoothingMode(Shape::kSmoothingFaceted);  // one normal a face
    node.SetTransform(&transform);
    node.SetGeometry(&shape);
    node.SetMaterial(&material, false);
    eye.SetPosition({0.0f, 0.0f, 5.0f});
    camera.SetTransform(&eye);
    camera.SetViewHeight(2.0f);
    // No registry hands out indices here, so the camera is given the slot in which the tests put
    // their draw mode.
    camera.setViewIndex(0);
    context.camera = &camera;
    material.SetColor(kPropertyMaterialMainColor, 0, RgbaColor(0.8f, 0.4f, 0.2f));
  }
  void TearDown() override {
    node.ReleaseGeometry();
    node.SetMaterial(nullptr, false);
    node.SetTransform(nullptr);
    camera.SetTransform(nullptr);
  }
  // One frame of the node through the draw mode: projection, view, a
  // directional light travelling along (0, -0.8, -0.6), the node's matrix.
  Image render(MeshDrawMode& mode, bool lighting) {
    renderer.SetClearColor(0.0f, 0.0f, 0.0f);
    renderer.Clear(nullptr, false);
    camera.PushProjection(renderer, true);
    renderer.LoadIdentity();
    camera.ApplyViewMatrix(renderer);
    // GL transforms a light's direction by the model-view matrix in force when the light is set.
    // It therefore has to come after the view matrix and before the node's matrix, or the light
    // would turn with the node.
    if (lighting) {
      LightRecord light;
      light.directional = true;
      light.direction = {0.0f, -0.8f, -0.6f};
      light.ambient = RgbaColor(0.0f, 0.0f, 0.0f);
      light.diffuse = RgbaColor(1.0f, 1.0f, 1.0f);
      light.specular = RgbaColor(0.0f, 0.0f, 0.0f);
      renderer.SetLight(0, light);
      renderer.EnableLight(0);
      renderer.EnableLighting();
    } else {
      renderer.DisableLighting();
    }
    // The matrices are taken off in the reverse order, so the next frame starts from the same
    // stacks.
    transform.PushMatrix(renderer);
    mode.PrepareAndDraw(node, context, renderer);
    transform.PopMatrix(renderer);
    camera.PopProjection(renderer);
    renderer.Finish();
    return readImage(kSize, kSize);
  }
  ImageGlRenderer renderer;
  Shape shape;
  Transform transform;
  Transform eye;
  Material material;
  MeshNode node;
  Camera camera;
  RenderContext context;
};

TEST_F(DrawModeGlTest, ALitCubeShowsItsFrontFaceColour) {
  ShadedDrawMode mode;
  node.SetViewRepresentation(0, &mode);
  // Front face normal (0, 0, 1), light from (0, 0.8, 0.6): N.L = 0.6; no
  // ambient and no specular light, so the face is diffuse x 0.6.
  const Image image = render(mode, true);
  // The face comes out as 0.8 x 0.6 x 255 = 122, 0.4 x 0.6 x 255 = 61 and 0.2 x 0.6 x 255 = 31.
  // The region keeps four pixels away from the edges of the face, and 2 is the tolerance per
  // channel.
  EXPECT_TRUE(regionIs(image, 20, 20, 44, 44, 122, 61, 31, 2));
  EXPECT_TRUE(regionIs(image, 0, 0, 12, 12, 0, 0, 0, 0)) << "the background";
  // Starts with the opposite of the expected value, so a query that wrote nothing would be
  // noticed. This and the front-face check confirm that the draw left GL in its usual state.
  GLboolean offset = GL_TRUE;
  glGetBooleanv(GL_POLYGON_OFFSET_FILL, &offset);
  EXPECT_EQ(offset, GL_FALSE);
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CCW);
}

TEST_F(DrawModeGlTest, AStretchedCubeKeepsItsShadingWithoutGlNormalize) {
  ShadedDrawMode mode;
  node.SetViewRepresentation(0, &mode);
  // Stretched along z the front face stays a square; without the normal
  // correction its normal would shrink to 1/3 and the face darken to 0.2.
  transform.SetScale({1.0f, 1.0f, 3.0f});
  const Image image = render(mode, true);
  EXPECT_TRUE(regionIs(image, 20, 20, 44, 44, 122, 61, 31, 2));
}

TEST_F(DrawModeGlTest, LineModeDrawsTheSurfaceColourInsideBlackSilhouettes) {
  LineDrawMode mode;
  node.SetViewRepresentation(0, &mode);
  material.SetFloat(kPropertyMaterialLineWidth, 0, 3.0f);
  renderer.SetClearColor(1.0f, 1.0f, 1.0f);
  renderer.Clear(nullptr, false);
  camera.PushProjection(renderer, true);
  renderer.LoadIdentity();
  camera.ApplyViewMatrix(renderer);
  transform.PushMatrix(renderer);
  mode.PrepareAndDraw(node, context, renderer);
  // The surface and its outlines come from two passes that need the same matrices. That is why the
  // frame is written out here: the fixture's render function takes its matrices off after a single
  // pass.
  RenderContext linePass = context;
  linePass.styledPass = 1;
  mode.Draw(node, linePass, renderer);
  transform.PopMatrix(renderer);
  camera.PopProjection(renderer);
  renderer.Finish();
  const Image image = readImage(kSize, kSize);
  // Without lighting the material's colour appears unchanged: 0.8, 0.4 and 0.2 times 255 are 204,
  // 102 and 51. The region stays well inside the outline.
  EXPECT_TRUE(regionIs(image, 24, 24, 40, 40, 204, 102, 51, 1)) << "the flat surface colour";
  // The outer half of each silhouette lies beside the face.
  EXPECT_TRUE(regionIs(image, 24, 15, 40, 16, 0, 0, 0, 1)) << "below the face's lower edge";
  // The edge is at pixel 16 and the line of width 3 is centred on it, covering about 14.5 to 17.5,
  // so the column at 15 is black although the face does not reach it.
  EXPECT_TRUE(regionIs(image, 15, 24, 16, 40, 0, 0, 0, 1)) << "left of its left edge";
  EXPECT_TRUE(regionIs(image, 0, 0, 8, 8, 255, 255, 255, 0)) << "the background";
}

TEST_F(DrawModeGlTest, AMeshAboveSixtyFiveThousandVerticesDrawsItsOwnFaces) {
  // 70,000 vertices far outside the view but the last three, which make a
  // triangle over the centre. An index cut to 16 bits would name vertex
  // 69,997 - 65,536 = 4,461, outside the view, and the centre would stay empty.
  Shape big;
  const int count = 70000;
  // The view reaches only from -1 to 1, so everything at (5, 5) is invisible and only the last
  // three vertices can colour a pixel.
  std::vector<Vector3> positions(static_cast<std::size_t>(count), Vector3(5.0f, 5.0f, 0.0f));
  positions[count - 3] = {-0.8f, -0.8f, 0.0f};
  positions[count - 2] = {0.8f, -0.8f, 0.0f};
  positions[count - 1] = {0.0f, 0.8f, 0.0f};
  buildShape(&big, positions, {{count - 3, count - 2, count - 1}}, {});
  node.SetGeometry(&big);
  BandedDrawMode mode;
  node.SetViewRepresentation(0, &mode);
  const Image image = render(mode, false);
  // Checks the full indices in the mode's own list, while the pixels below show that the draw call
  // also receives them uncut.
  EXPECT_EQ(mode.triangleIndices(),
            (std::vector<std::uint32_t>{static_cast<std::uint32_t>(count - 3), static_cast<std::uint32_t>(count - 2),
                                        static_cast<std::uint32_t>(count - 1)}));
  EXPECT_TRUE(regionIs(image, 28, 28, 36, 36, 204, 102, 51, 1));
  // The large shape is a local and ends before TearDown, so the node releases it here.
  node.ReleaseGeometry();
}

}  // namespace
}  // namespace kestrane::test
