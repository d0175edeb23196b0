/*
 * Checks a box shape that builds its mesh from three sizes, and the helper box derived from it
 * that also works out a screen rectangle. Setting a size leaves the mesh as it is until a property
 * read or a Refresh builds it. Editing a vertex or binding colours freezes the box, which then
 * keeps its mesh and ignores new sizes until it is unfrozen. The records follow the same split: an
 * unfrozen box stores its sizes, a frozen one the mesh as well. Screen rectangles are compared
 * with gluProject.
 */
#include "scene/BoxShape.h"

#include "core/BinaryStream.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/HelperBoxShape.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kestrane::test {
namespace {

// Opens and closes a change without altering anything between, so that the data named by the word
// is brought up to date before the test looks at it.
void read(Shape& shape, std::uint32_t word) {
  shape.BeginChange(word);
  shape.EndChange();
}

// The quad's own normal from its first three corners: counter-clockwise
// seen from outside gives the outward normal.
Vector3 windingNormal(const Shape& shape, int q) {
  Vector3 p[3];
  for (int k = 0; k < 3; ++k) shape.GetVertexPosition(shape.quads()[q].v[k], &p[k]);
  // For quad 0 of the 2 x 4 x 6 box the edges are (2, 0, 0) and (2, 4, 0); their cross product (0,
  // 0, 8) normalizes to (0, 0, 1), the front face's outward normal.
  Vector3 n = p[1].minus(p[0]).cross(p[2].minus(p[0]));
  n.Normalize();
  return n;
}

TEST(BoxShapeTest, EightVerticesAndSixCounterClockwiseQuads) {
  BoxShape box;
  // Sizes are full extents about the origin, so 2, 4 and 6 put the corners at 1, 2 and 3. Three
  // different values make a swapped axis show.
  box.setSize(0, 2.0f);
  box.setSize(1, 4.0f);
  box.setSize(2, 6.0f);
  ASSERT_EQ(box.GetInt(kPropertyVertexCount, 0), 8);
  const Vector3 corners[8] = {{-1, -2, 3}, {1, -2, 3}, {1, 2, 3}, {-1, 2, 3},
                              {-1, -2, -3}, {1, -2, -3}, {1, 2, -3}, {-1, 2, -3}};
  for (int i = 0; i < 8; ++i) {
    Vector3 p;
    box.GetVertexPosition(i, &p);
    EXPECT_TRUE(p.Equals(corners[i])) << i;
  }
  ASSERT_EQ(box.quadCount(), 6);
  EXPECT_EQ(box.triangleCount(), 0);
  const int quads[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4}, {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};
  const Vector3 outward[6] = {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  read(box, change::kFaceNormals);
  for (int q = 0; q < 6; ++q) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(box.quads()[q].v[k], quads[q][k]) << q;
    EXPECT_TRUE(windingNormal(box, q).IsNear(outward[q], 1e-6f)) << q;
    EXPECT_TRUE(box.GetFaceNormal(q).IsNear(outward[q], 1e-6f)) << q;
  }
  // Six quads have 24 sides, and in a closed box two quads share each edge, which leaves 12.
  EXPECT_EQ(box.GetInt(kPropertyEdgeCount, 0), 12);
  EXPECT_TRUE(box.GetBool(kPropertyClosed, 0));
  EXPECT_FALSE(box.texCoordsInUse());
  EXPECT_FALSE(box.vertexColoursInUse());
}

TEST(BoxShapeTest, FlippedBoxWindsInwards) {
  BoxShape box;
  box.setFlipped(true);
  box.Refresh();
  for (int q = 0; q < 6; ++q) {
    // The box is centred on the origin, so a face centre doubles as an outward direction and a
    // negative dot product means inward winding.
    Vector3 centre = box.GetFaceCentre(q);
    EXPECT_LT(windingNormal(box, q).dot(centre), 0.0f) << q;
  }
}

TEST(BoxShapeTest, ClassAndDefaults) {
  BoxShape box;
  EXPECT_EQ(box.TypeCode(), 26);
  EXPECT_EQ(box.BeginTag(), 20212);
  EXPECT_EQ(box.EndTag(), 20213);
  for (ClassCode code : {26, 25, 24, 22, 125, 5, 4, 1}) EXPECT_TRUE(box.IsKindOf(code)) << code;
  EXPECT_TRUE(box.IsGenerated());
  EXPECT_TRUE(box.UsesSingleQuadNormal());
  for (PropertyId id : {kPropertyBoxSizeX, kPropertyBoxSizeY, kPropertyBoxSizeZ}) {
    EXPECT_EQ(box.GetFloat(id, 0), 1.0f);
    EXPECT_EQ(box.PropertyType(id), ValueType::kFloat);
    EXPECT_TRUE(box.IsPropertyWritable(id));
  }
  // Nothing is built until a read after a parameter change (or a refresh).
  EXPECT_EQ(box.vertexCount(), 0);
}

TEST(BoxShapeTest, CountsReadAfterASizeChangeComeFromTheRebuiltMesh) {
  BoxShape box;
  EXPECT_EQ(box.SetFloat(kPropertyBoxSizeX, 0, 3.0f), kOk);
  // vertexCount() reports the mesh as it stands, while the GetInt reads below rebuild it first.
  // Code that uses the plain accessors after a size change has to refresh beforehand.
  EXPECT_EQ(box.vertexCount(), 0);
  EXPECT_EQ(box.GetInt(kPropertyQuadCount, 0), 6);
  EXPECT_EQ(box.GetInt(kPropertyFaceCount, 0), 6);
  EXPECT_EQ(box.GetBounds().max.x, 1.5f);
  const int revision = box.buildRevision();
  box.SetFloat(kPropertyBoxSizeX, 0, 3.0f);  // unchanged: nothing to rebuild
  EXPECT_EQ(box.GetInt(kPropertyQuadCount, 0), 6);
  EXPECT_EQ(box.buildRevision(), revision);
}

TEST(BoxShapeTest, APositionSetFreezesTheBox) {
  BoxShape box;
  box.Refresh();
  // Vertex 0 starts at (-0.5, -0.5, 0.5). Pulling it out bends the three quads that share it, so
  // one normal per quad no longer fits.
  EXPECT_EQ(box.SetVector3At(kPropertyVertexPosition, 0, 0, {-2.0f, -2.0f, 2.0f}), kOk);
  EXPECT_TRUE(box.isFrozen());
  EXPECT_FALSE(box.IsPropertyWritable(kPropertyBoxSizeY));
  // A size write on a frozen box reports kOk but leaves the size at 1, so the result code does not
  // tell whether the value was taken.
  EXPECT_EQ(box.SetFloat(kPropertyBoxSizeY, 0, 5.0f), kOk);
  EXPECT_EQ(box.size(1), 1.0f);
  EXPECT_EQ(box.GetBounds().min.x, -2.0f);
  EXPECT_FALSE(box.UsesSingleQuadNormal());
  // Unfrozen, it is rebuilt from its sizes, and the size can change again.
  box.SetBool(kPropertyFrozen, 0, false);
  EXPECT_EQ(box.GetBounds().min.x, -0.5f);
  box.SetFloat(kPropertyBoxSizeY, 0, 5.0f);
  EXPECT_EQ(box.GetBounds().max.y, 2.5f);
}

TEST(BoxShapeTest, ColourBindingFreezesAndUnfreezingDropsIt) {
  BoxShape box;
  box.Refresh();
  box.SetColourBinding(Shape::kBindingPerFace);
  EXPECT_TRUE(box.isFrozen());
  box.SetFrozen(false);
  EXPECT_EQ(box.colourBinding(), Shape::kBindingNone);
  EXPECT_EQ(box.faceColour(0), nullptr);
}

TEST(BoxShapeTest, UnfrozenRecordCarriesOnlyTheSizes) {
  BoxShape box;
  box.setSize(2, 7.0f);
  box.SetName("Crate");
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(box.WriteBody(writer), kOk);
  ShapeBodyPlan plan;
  plan.name = "Crate";
  // The sizes are enough to rebuild the mesh, so the expected body has no vertex data and no
  // faces; the three size floats follow it.
  plan.vertices.dataBit = false;
  plan.faces.present = false;
  RecordBuilder expected;
  AppendShapeBody(&expected, plan);
  expected.F32(1.0f).F32(1.0f).F32(7.0f);
  EXPECT_EQ(writer.bytes(), expected.Build());

  BoxShape copy;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(copy.size(2), 7.0f);
  EXPECT_FALSE(copy.isFrozen());
  // No mesh was stored, so this bound of 7 / 2 comes from one rebuilt out of the sizes.
  EXPECT_EQ(copy.GetBounds().max.z, 3.5f);
}

TEST(BoxShapeTest, FrozenRecordCarriesTheMesh) {
  BoxShape box;
  box.Refresh();
  box.SetFrozen(true);
  BinaryStreamWriter writer;
  prepareWriter(&writer);
  ASSERT_EQ(box.WriteBody(writer), kOk);
  ShapeBodyPlan plan = MakeCubeShapeBody();
  plan.nameStored = true;
  RecordBuilder expected;
  AppendShapeBody(&expected, plan);
  expected.F32(1.0f).F32(1.0f).F32(1.0f);
  EXPECT_EQ(writer.bytes(), expected.Build());

  BoxShape copy;
  VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  EXPECT_TRUE(copy.isFrozen());
  EXPECT_EQ(copy.vertexCount(), 8);
  EXPECT_EQ(copy.quadCount(), 6);
  // A revision of 0 shows that the mesh came from the record and was not generated.
  EXPECT_EQ(copy.buildRevision(), 0);
  EXPECT_TRUE(copy.GetBool(kPropertyClosed, 0));
}

TEST(BoxShapeTest, CopyTakesTheSizes) {
  BoxShape box;
  box.setSize(0, 4.0f);
  box.Refresh();
  BoxShape copy;
  copy.CopyFrom(box);
  EXPECT_EQ(copy.size(0), 4.0f);
  EXPECT_EQ(copy.vertexCount(), 8);
  EXPECT_EQ(copy.GetBounds().max.x, 2.0f);
}

// --- render box ----------------------------------------------------------------------------

// A mesh node that holds the render box, placed by its own transform.
struct PlacedBox {
  PlacedBox() {
    node.mesh = true;
    node.SetTransform(&transform);
    // The box has no placement of its own; it is projected through the transform of the node that
    // uses it.
    box.AddUser(&node, nullptr);
  }
  // Lets go of the transform while it is still alive; afterwards the members go in reverse order:
  // box, node, transform.
  ~PlacedBox() { node.SetTransform(nullptr); }

  Transform transform;
  TestNode node;
  HelperBoxShape box;
};

TEST(HelperBoxShapeTest, Class) {
  HelperBoxShape box;
  EXPECT_EQ(box.TypeCode(), 28);
  EXPECT_EQ(box.BeginTag(), 20216);
  EXPECT_EQ(box.EndTag(), 20217);
  for (ClassCode code : {28, 26, 25, 22, 125}) EXPECT_TRUE(box.IsKindOf(code)) << code;
  EXPECT_FALSE(box.HasStoredName());
  EXPECT_FALSE(box.IsSubstitutable());
  int minX = 0;
  int maxX = 0;
  int minY = 0;
  int maxY = 0;
  EXPECT_FALSE(box.GetScreenRect(&minX, &maxX, &minY, &maxY));
  EXPECT_EQ(minX, -1);
  EXPECT_EQ(maxY, -1);
}

TEST(HelperBoxShapeTest, OutlineIsRed) {
  HelperBoxShape box;
  box.Refresh();
  RecordingRenderer renderer;
  RenderContext context;
  box.DrawOutline(nullptr, context, renderer);
  ASSERT_FALSE(renderer.calls().empty());
  EXPECT_EQ(renderer.calls().front().name, "SetColor");
  EXPECT_EQ(renderer.calls().front().arguments, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(renderer.countOf("Vertex"), 24);
}

TEST(HelperBoxShapeTest, ScreenRectAgreesWithGluProject) {
  constexpr int kWidth = 200;
  constexpr int kHeight = 150;
  for (bool orthographic : {true, false}) {
    SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
    Transform eye;
    eye.SetPosition({0.5f, -0.25f, 12.0f});
    Camera camera;
    camera.SetTransform(&eye);
    camera.SetOrthographic(orthographic);
    if (orthographic) {
      camera.SetViewHeight(8.0f);
    } else {
      camera.SetFieldOfView(0.8f);
    }
    PlacedBox placed;
    placed.transform.SetPosition({1.0f, 0.5f, -2.0f});
    placed.transform.SetScale({2.0f, 1.0f, 1.5f});
    placed.box.Refresh();
    const PixelRect viewport{0, 0, kWidth, kHeight};
    placed.box.ComputeScreenRect(viewport, camera);

    // The same corners through GLU, with the same rounding rules.
    const Matrix4& projection = camera.GetProjection(&viewport);
    const Matrix4& view = eye.GetInverseMatrix();
    GLdouble model[16];
    GLdouble proj[16];
    // Elements are copied index by index, so Matrix4 must share the column-major layout that
    // gluProject expects.
    for (int i = 0; i < 16; ++i) {
      model[i] = view.m[i];
      proj[i] = projection.m[i];
    }
    const GLint glViewport[4] = {0, 0, kWidth, kHeight};
    // The start values lie outside the viewport, so the first projected corner replaces all four.
    double minX = kWidth + 1;
    double minY = kHeight + 1;
    double maxX = -1;
    double maxY = -1;
    for (int i = 0; i < 8; ++i) {
      Vector3 p;
      placed.box.GetVertexPosition(i, &p);
      placed.transform.TransformPoint(&p);
      GLdouble x = 0;
      GLdouble y = 0;
      GLdouble z = 0;
      ASSERT_EQ(gluProject(p.x, p.y, p.z, model, proj, glViewport, &x, &y, &z), GL_TRUE);
      if (x < minX) minX = std::trunc(x);
      if (x > maxX) maxX = std::trunc(x + 0.5);
      if (y < minY) minY = std::trunc(y);
      if (y > maxY) maxY = std::trunc(y + 0.5);
    }
    int ours[4] = {0, 0, 0, 0};
    ASSERT_TRUE(placed.box.GetScreenRect(&ours[0], &ours[1], &ours[2], &ours[3]));
    // Within a pixel of GLU's double arithmetic, and not a degenerate rectangle.
    EXPECT_NEAR(ours[0], minX, 1.0);
    EXPECT_NEAR(ours[1], maxX, 1.0);
    EXPECT_NEAR(ours[2], minY, 1.0);
    EXPECT_NEAR(ours[3], maxY, 1.0);
    // In the orthographic pass 150 rows over 8 units give 18.75 pixels a unit, so the placed box,
    // 2 units wide and 1 high, covers about 37 by 19 pixels.
    EXPECT_LT(ours[0] + 10, ours[1]);
    EXPECT_LT(ours[2] + 10, ours[3]);
    camera.SetTransform(nullptr);
  }
}

TEST(HelperBoxShapeTest, ALoneVertexSetsBothEnds) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  const PixelRect viewport{0, 0, kWidth, kHeight};
  // The two columns lie on either side of a half: a maximum is truncated after adding 0.5, so 10.7
  // gives 11 and 10.2 gives 10, while both minima truncate to 10.
  for (float target : {10.7f, 10.2f}) {
    SCOPED_TRACE(target);
    Transform eye;
    eye.SetPosition({0.0f, 0.0f, 10.0f});
    Camera camera;
    camera.SetTransform(&eye);
    // The world point under the pixel column, found through the camera itself.
    Vector3 world;
    ASSERT_TRUE(camera.PixelToWorld(target, 20.0f, viewport, &world));
    Vector3 pixel;
    ASSERT_TRUE(camera.WorldToPixel(world, viewport, &pixel));
    ASSERT_NEAR(pixel.x, target, 0.01f);
    PlacedBox placed;
    placed.box.Refresh();
    // Frozen before the mesh is cleared, so that the box does not build its eight corners again
    // over the single vertex.
    placed.box.SetFrozen(true);
    placed.box.BeginChange(change::kRegenerate);
    placed.box.ClearMesh();
    int index = -1;
    ASSERT_EQ(placed.box.AppendVertex(world, &index), kOk);
    placed.box.EndChange();
    placed.box.ComputeScreenRect(viewport, camera);
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
    ASSERT_TRUE(placed.box.GetScreenRect(&minX, &maxX, &minY, &maxY));
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(maxX, target > 10.5f ? 11 : 10);
    // The row is taken from the projected point and not from the 20 above: PixelToWorld counts
    // rows from the top and WorldToPixel from the bottom, so row 20 of 48 comes back as about 27.
    EXPECT_EQ(minY, static_cast<int>(pixel.y));
    EXPECT_EQ(maxY, static_cast<int>(pixel.y + 0.5f));
    // Clearing the mesh forgets the rectangle.
    placed.box.ClearMesh();
    EXPECT_FALSE(placed.box.GetScreenRect(&minX, &maxX, &minY, &maxY));
    camera.SetTransform(nullptr);
  }
}

TEST(HelperBoxShapeTest, NothingProjectsBehindTheCamera) {
  Transform eye;
  eye.SetPosition({0.0f, 0.0f, 10.0f});
  Camera camera;
  camera.SetTransform(&eye);
  PlacedBox placed;
  // The eye is at z = 10 looking down -z, so this box lies 40 units behind it.
  placed.transform.SetPosition({0.0f, 0.0f, 50.0f});
  placed.box.Refresh();
  placed.box.ComputeScreenRect(PixelRect{0, 0, 64, 48}, camera);
  int minX = 0;
  int maxX = 0;
  int minY = 0;
  int maxY = 0;
  EXPECT_FALSE(placed.box.GetScreenRect(&minX, &maxX, &minY, &maxY));
  // These are the untouched start values, width + 1, height + 1 and -1, which differ from the -1
  // minimum of a box whose rectangle was never computed.
  EXPECT_EQ(minX, 65);
  EXPECT_EQ(minY, 49);
  EXPECT_EQ(maxX, -1);
  camera.SetTransform(nullptr);
}

}  // namespace
}  // namespace kestrane::test
