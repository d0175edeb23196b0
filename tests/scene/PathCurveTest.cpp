#include "scene/PathCurve.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "format/ObjectFactory.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "tests/scene/MeshTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

void fill(PathCurve* path, const std::vector<Vector3>& points) {
  for (const Vector3& p : points) ASSERT_EQ(path->AppendVertex(p, nullptr), kOk);
}

Vector3 pointAt(PathCurve& path, float t) {
  Vector3 p;
  path.GetPointAt(t, &p);
  return p;
}

Vector3 pointAtControl(PathCurve& path, float u) {
  Vector3 p;
  path.GetPointAtControlParameter(u, &p);
  return p;
}

std::vector<Vector3> controlPoints(const PathCurve& path) {
  std::vector<Vector3> out;
  for (std::int32_t v : path.order()) {
    Vector3 p;
    path.GetVertexPosition(v, &p);
    out.push_back(p);
  }
  return out;
}

void expectNear(const Vector3& actual, const Vector3& expected, float tol = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

const std::vector<Vector3> kThreeInLine = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
const std::vector<Vector3> kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// --- samples and curve parameters ------------------------------------------------------------

TEST(PathCurveTest, ThreePointsOpenAndClosed) {
  struct Row {
    bool closed;
    int samples;
    float total;
    float t;
    Vector3 point;
  };
  const Row rows[] = {
      {false, 3, 2.0f, 0.25f, {0.5f, 0, 0}}, {false, 3, 2.0f, 1.5f, {3, 0, 0}},
      {false, 3, 2.0f, -0.5f, {-1, 0, 0}},   {false, 3, 2.0f, 1.0f, {2, 0, 0}},
      {true, 4, 4.0f, 1.25f, {1, 0, 0}},     {true, 4, 4.0f, 0.25f, {1, 0, 0}},
      {true, 4, 4.0f, -0.25f, {1, 0, 0}},    {true, 4, 4.0f, 0.875f, {0.5f, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.closed ? "closed" : "open") + " t=" + std::to_string(row.t));
    PathCurve path;
    fill(&path, kThreeInLine);
    path.SetClosed(row.closed);
    expectNear(pointAt(path, row.t), row.point);
    EXPECT_EQ(path.sampleCount(), row.samples);
    EXPECT_FLOAT_EQ(path.totalLength(), row.total);
  }
  PathCurve closed;
  fill(&closed, kThreeInLine);
  closed.SetClosed(true);
  (void)pointAt(closed, 0.0f);
  EXPECT_TRUE(closed.samples()[3].Equals(Vector3(0, 0, 0)));
}

TEST(PathCurveTest, TheFrameDoesNotExtrapolateBackwards) {
  PathCurve path;
  fill(&path, kThreeInLine);
  Vector3 p;
  Rotation r;
  path.EvaluateFrame(-0.5f, &p, &r);
  expectNear(p, {0, 0, 0});
  path.EvaluateFrame(1.5f, &p, &r);
  expectNear(p, {3, 0, 0});
}

TEST(PathCurveTest, LevelOneOnFourPointsUsesTheFirstPointTwice) {
  const std::vector<Vector3> points = {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 0, 2}};
  PathCurve path;
  fill(&path, points);
  path.SetSubdivisionLevel(1);
  (void)pointAt(path, 0.0f);
  ASSERT_EQ(path.sampleCount(), 7);
  auto mid = [](const Vector3& a, const Vector3& p, const Vector3& q, const Vector3& b) {
    return Vector3(-0.0625f * a.x + 0.5625f * p.x + 0.5625f * q.x - 0.0625f * b.x,
                   -0.0625f * a.y + 0.5625f * p.y + 0.5625f * q.y - 0.0625f * b.y,
                   -0.0625f * a.z + 0.5625f * p.z + 0.5625f * q.z - 0.0625f * b.z);
  };
  const Vector3* s = path.samples();
  EXPECT_TRUE(s[1].Equals(mid(points[0], points[0], points[1], points[2])));
  EXPECT_TRUE(s[3].Equals(mid(points[0], points[1], points[2], points[3])));
  EXPECT_TRUE(s[5].Equals(mid(points[1], points[2], points[3], points[3])));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(s[2 * i].Equals(points[static_cast<std::size_t>(i)])) << i;
}

// The four-point scheme reproduces cubics: midpoints away from the ends lie
// on the cubic through the samples.
TEST(PathCurveTest, TheFourPointSchemeReproducesCubics) {
  auto cubic = [](float s) { return 0.5f * s * s * s - 2.0f * s * s + s + 3.0f; };
  std::vector<Vector3> points;
  for (int i = 0; i < 8; ++i) points.emplace_back(static_cast<float>(i), cubic(static_cast<float>(i)), 0.0f);
  PathCurve path;
  fill(&path, points);
  path.SetSubdivisionLevel(1);
  (void)pointAt(path, 0.0f);
  ASSERT_EQ(path.sampleCount(), 15);
  for (int j = 1; j + 2 < 8; ++j) {
    const Vector3& s = path.samples()[2 * j + 1];
    EXPECT_FLOAT_EQ(s.x, static_cast<float>(j) + 0.5f);
    EXPECT_NEAR(s.y, cubic(static_cast<float>(j) + 0.5f), 1e-4f) << j;
  }
}

TEST(PathCurveTest, TangentSidesAtAnInnerSample) {
  PathCurve path;
  fill(&path, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  const float h = std::sqrt(0.5f);
  const Vector3 expected[3] = {{1, 0, 0}, {0, 1, 0}, {h, h, 0}};
  for (int side = 0; side < 3; ++side) {
    Vector3 t;
    path.GetTangentAt(0.5f, side, &t);
    expectNear(t, expected[side]);
    Vector3 p;
    path.GetPointAndTangentAtControlParameter(1.0f, side, &p, &t);
    expectNear(p, {1, 0, 0});
    expectNear(t, expected[side]);
  }
  // Degenerate paths answer the fixed tangent.
  PathCurve empty;
  Vector3 t;
  empty.GetTangentAt(0.5f, 2, &t);
  expectNear(t, {1, 0, 0});
  expectNear(pointAt(empty, 0.5f), {0, 0, 0});
}

TEST(PathCurveTest, NearestParametersOnTheSamples) {
  PathCurve path;
  fill(&path, kUnitSquare);
  path.SetClosed(true);
  float t = -1.0f;
  path.GetNearestParameter({1.5f, 0.5f, 0.0f}, &t);
  EXPECT_FLOAT_EQ(t, 0.375f);
  float u = -1.0f;
  path.GetNearestControlParameter({0.25f, 1.2f, 0.0f}, &u);
  EXPECT_FLOAT_EQ(u, 2.75f);
  path.SetSubdivisionLevel(3);
  path.GetNearestControlParameter(pointAtControl(path, 1.3f), &u);
  EXPECT_NEAR(u, 1.3f, 1e-4f);
  PathCurve single;
  fill(&single, {{1, 1, 1}});
  single.GetNearestParameter({0, 0, 0}, &t);
  EXPECT_EQ(t, 0.0f);
}

// --- control parameters ----------------------------------------------------------------------

TEST(PathCurveTest, MoveControlParameterCases) {
  struct Row {
    bool closed;
    float u;
    float distance;
    bool forward;
    float expected;
  };
  const Row rows[] = {
      {false, 0.5f, 1.5f, true, 2.0f},    {false, 1.5f, 1.5f, false, 0.0f}, {false, 1.5f, 2.5f, false, -1.0f},
      {false, 0.5f, 3.0f, true, 3.5f},    {false, 2.0f, 1.0f, true, 2.0f},  {false, 0.25f, 0.5f, true, 0.75f},
      {false, 1.0f, 0.0f, true, 1.0f},    {false, 1.0f, -2.0f, true, 1.0f}, {true, 2.5f, 1.0f, true, 0.0f},
      {true, 0.5f, 1.0f, false, 2.75f},    {true, -0.5f, 0.25f, true, 2.625f}, {true, 1.0f, 9.5f, true, 2.25f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.u) + (row.forward ? " + " : " - ") + std::to_string(row.distance));
    PathCurve path;
    fill(&path, kThreeInLine);
    path.SetClosed(row.closed);
    EXPECT_NEAR(path.MoveControlParameter(row.u, row.distance, row.forward), row.expected, 1e-5f);
  }
}

TEST(PathCurveTest, AClosedPathOfLengthZeroReturns) {
  PathCurve path;
  fill(&path, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  path.SetClosed(true);
  EXPECT_EQ(path.MoveControlParameter(0.5f, 3.0f, true), 0.5f);
  EXPECT_EQ(path.MoveControlParameter(1.5f, 3.0f, false), 1.5f);
  // A huge distance on a closed path of some length ends within one round.
  PathCurve square;
  fill(&square, kUnitSquare);
  square.SetClosed(true);
  const float u = square.MoveControlParameter(0.0f, 1e30f, true);
  EXPECT_GE(u, 0.0f);
  EXPECT_LE(u, 4.0f);
}

TEST(PathCurveTest, LengthBetweenOnAClosedSquare) {
  struct Row {
    float u1;
    float u2;
    bool forward;
    float expected;
  };
  const Row rows[] = {{3.5f, 0.5f, true, 1.0f}, {0.5f, 3.5f, true, 3.0f}, {0.5f, 3.5f, false, 1.0f},
                      {3.5f, 0.5f, false, 3.0f}, {1.25f, 1.75f, true, 0.5f}, {2.0f, 2.0f, true, 0.0f},
                      {0.0f, 2.0f, true, 2.0f},  {-0.5f, 0.5f, true, 1.0f}};
  PathCurve path;
  fill(&path, kUnitSquare);
  path.SetClosed(true);
  for (const Row& row : rows) {
    EXPECT_NEAR(path.GetLengthBetween(row.u1, row.u2, row.forward), row.expected, 1e-5f)
        << row.u1 << " " << row.u2 << " " << row.forward;
  }
  // Forward and backward together go once round.
  EXPECT_NEAR(path.GetLengthBetween(0.3f, 2.9f, true) + path.GetLengthBetween(0.3f, 2.9f, false), 4.0f, 1e-5f);
}

TEST(PathCurveTest, LengthBetweenAMoveIsItsDistance) {
  std::vector<Vector3> points;
  for (int i = 0; i < 12; ++i) {
    const float a = 0.5f * static_cast<float>(i);
    points.emplace_back(static_cast<float>(i), std::sin(a) * 2.0f, std::cos(a));
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> start(0.0f, 5.0f);
  std::uniform_real_distribution<float> step(0.01f, 4.0f);
  for (bool closed : {false, true}) {
    PathCurve path;
    fill(&path, points);
    path.SetSubdivisionLevel(3);
    path.SetClosed(closed);
    for (int k = 0; k < 40; ++k) {
      const float u = start(random);
      const float d = step(random);
      const float moved = path.MoveControlParameter(u, d, true);
      ASSERT_LT(moved, 11.0f);
      EXPECT_NEAR(path.GetLengthBetween(u, moved, true), d, 2e-4f * (1.0f + d)) << u << " " << d;
      const float back = path.MoveControlParameter(moved, d, false);
      EXPECT_NEAR(back, u, 1e-3f);
    }
  }
}

TEST(PathCurveTest, ControlParametersWrapOnClosedPaths) {
  PathCurve path;
  fill(&path, kUnitSquare);
  path.SetClosed(true);
  expectNear(pointAtControl(path, 0.5f), {0.5f, 0, 0});
  expectNear(pointAtControl(path, 4.5f), {0.5f, 0, 0});
  expectNear(pointAtControl(path, -0.5f), {0, 0.5f, 0});
  expectNear(pointAtControl(path, -1.0f), {0, 1, 0});
  expectNear(pointAtControl(path, 2.25f), {0.75f, 1, 0});
  // Saturated, not undefined, for parameters beyond the int range.
  (void)pointAtControl(path, 3e10f);
  (void)pointAtControl(path, -3e10f);
  (void)pointAtControl(path, std::nanf(""));
  // A closed path without vertices has nothing to wrap round.
  PathCurve empty;
  empty.SetClosed(true);
  expectNear(pointAtControl(empty, 1.5f), {0, 0, 0});
  EXPECT_EQ(empty.MoveControlParameter(1.5f, 1.0f, true), 1.5f);
  EXPECT_EQ(empty.GetLengthBetween(0.5f, 2.5f, true), 0.0f);
  PathCurve open;
  fill(&open, kThreeInLine);
  expectNear(pointAtControl(open, -0.5f), {-0.5f, 0, 0});
  expectNear(pointAtControl(open, 2.5f), {2.5f, 0, 0});
  expectNear(pointAtControl(open, 1.5f), {1.5f, 0, 0});
}

// --- frames and normals --------------------------------------------------------------------------

TEST(PathCurveTest, FramesOnACircleAreOrthonormalAndFollowTheCurve) {
  ArcPath arc;
  arc.SetSegments(32);
  arc.SetRadius(2.0f);
  for (float t : {0.0f, 0.1f, 0.33f, 0.5f, 0.99f}) {
    Vector3 p;
    Rotation r;
    arc.EvaluateFrame(t, &p, &r);
    EXPECT_NEAR(p.length(), 2.0f, 0.01f);
    const Matrix3& m = r.matrix();
    Vector3 axes[3];
    for (int c = 0; c < 3; ++c) m.GetColumn(c, &axes[c]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(axes[c].length(), 1.0f, 1e-4f);
    EXPECT_NEAR(axes[0].dot(axes[1]), 0.0f, 1e-4f);
    // Along the chord of a 32-gon the tangent is nearly perpendicular to the radius.
    EXPECT_NEAR(axes[0].dot(p), 0.0f, 0.2f);
    EXPECT_NEAR(std::fabs(axes[1].z), 1.0f, 1e-3f);
  }
  PathCurve empty;
  Vector3 p(5, 5, 5);
  Rotation r;
  empty.EvaluateFrame(0.5f, &p, &r);
  expectNear(p, {0, 0, 0});
  EXPECT_TRUE(r.matrix().IsIdentity());
}

TEST(PathCurveTest, TheNormalOfATiltedPlanarPolygonIsItsPlanes) {
  Rotation tilt;
  tilt.SetEulerAngles(0.4f, -0.7f, 1.1f);
  const Matrix3& m = tilt.matrix();
  auto turn = [&m](const Vector3& v) {
    return Vector3(m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z,
                   m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z,
                   m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z);
  };
  PathCurve path;
  for (int i = 0; i < 5; ++i) {
    const float a = kTwoPi * static_cast<float>(i) / 5.0f;
    ASSERT_EQ(path.AppendVertex(turn({std::cos(a) + 3.0f, std::sin(a) - 1.0f, 2.0f}), nullptr), kOk);
  }
  path.SetClosed(true);
  Vector3 n;
  path.GetNormal(&n);
  expectNear(n, turn({0, 0, 1}), 1e-4f);
  PathCurve line;
  fill(&line, kThreeInLine);
  line.GetNormal(&n);
  expectNear(n, {0, 0, 1});
}

// --- rebuilding --------------------------------------------------------------------------------

TEST(PathCurveTest, QueriesOnAnUnchangedPathRebuildNothing) {
  PathCurve path;
  fill(&path, kUnitSquare);
  path.SetSubdivisionLevel(2);
  (void)pointAt(path, 0.3f);
  const int rebuilds = path.sampleRebuilds();
  Vector3 p;
  Vector3 t;
  Rotation r;
  float f = 0.0f;
  for (int k = 0; k < 3; ++k) {
    path.GetTangentAt(0.2f, 1, &t);
    path.GetPointAndTangentAt(0.7f, 2, &p, &t);
    path.GetNearestParameter({1, 1, 1}, &f);
    path.GetNearestControlParameter({1, 1, 1}, &f);
    (void)pointAtControl(path, 1.5f);
    (void)path.MoveControlParameter(0.5f, 1.0f, true);
    (void)path.GetLengthBetween(0.5f, 2.5f, true);
    path.EvaluateFrame(0.4f, &p, &r);
    path.GetNormal(&p);
  }
  EXPECT_EQ(path.sampleRebuilds(), rebuilds);
  path.SetSubdivisionLevel(2);  // unchanged: nothing
  (void)pointAt(path, 0.3f);
  EXPECT_EQ(path.sampleRebuilds(), rebuilds);
  path.SetSubdivisionLevel(3);
  (void)pointAt(path, 0.3f);
  EXPECT_EQ(path.sampleRebuilds(), rebuilds + 1);
  EXPECT_EQ(path.sampleCount(), 3 * 8 + 1);
}

TEST(PathCurveTest, TheSampleCapLowersTheLevelButNotTheProperty) {
  PathCurve path;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(path.AppendVertex({static_cast<float>(i), static_cast<float>(i % 7), 0.0f}, nullptr), kOk);
  }
  ASSERT_EQ(path.SetInt(kPropertyPathLevel, 0, 10), kOk);
  (void)pointAt(path, 0.5f);
  EXPECT_EQ(path.builtLevel(), 9);
  EXPECT_EQ(path.sampleCount(), 4999 * 512 + 1);
  EXPECT_LE(path.sampleCount(), PathCurve::kMaxSamples);
  EXPECT_EQ(path.GetInt(kPropertyPathLevel, 0), 10);
  // Control parameters count the samples of the level that was built.
  expectNear(pointAtControl(path, 17.0f), {17.0f, 3.0f, 0.0f}, 1e-3f);
}

// --- properties --------------------------------------------------------------------------------

TEST(PathCurveTest, SettersClampAndFrozenGeometryRefuses) {
  struct Row {
    PropertyId id;
    bool isFloat;
    float value;
    float stored;
  };
  const Row rows[] = {
      {kPropertyPathLevel, false, 11, 10}, {kPropertyPathLevel, false, -3, 0},     {kPropertyPathLevel, false, 4, 4},
      {kPropertyArcSegments, false, 2, 3}, {kPropertyArcSegments, false, 20000, 10000},
      {kPropertyArcSweep, true, 7.0f, 6.2831855f}, {kPropertyArcSweep, true, -7.0f, -6.2831855f},
      {kPropertyArcRadius, true, -2.5f, -2.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ArcPath arc;
    if (row.isFloat) {
      EXPECT_EQ(arc.SetFloat(row.id, 0, row.value), kOk);
      EXPECT_FLOAT_EQ(arc.GetFloat(row.id, 0), row.stored);
    } else {
      EXPECT_EQ(arc.SetInt(row.id, 0, static_cast<int>(row.value)), kOk);
      EXPECT_EQ(arc.GetInt(row.id, 0), static_cast<int>(row.stored));
    }
  }
  ArcPath arc;
  arc.SetFrozen(true);
  EXPECT_FALSE(arc.IsPropertyWritable(kPropertyArcSegments));
  EXPECT_TRUE(arc.IsPropertyWritable(kPropertyPathLevel));
  arc.SetSegments(20);
  arc.SetRadius(3.0f);
  EXPECT_EQ(arc.segments(), 8);
  EXPECT_EQ(arc.radius(), 1.0f);
  RectanglePath rectangle;
  rectangle.SetFrozen(true);
  rectangle.SetWidth(9.0f);
  EXPECT_EQ(rectangle.width(), 4.0f);
  EXPECT_FALSE(rectangle.IsPropertyWritable(kPropertyRectangleHeight));
  EXPECT_TRUE(rectangle.IsKindOf(kClassAnyPath) && rectangle.IsKindOf(kClassPathCurve) &&
              rectangle.IsKindOf(kClassVertexGeometry) && !rectangle.IsKindOf(kClassArcPath));
  EXPECT_TRUE(arc.IsGenerated());
  EXPECT_FALSE(PathCurve().IsGenerated());
}

TEST(PathCurveTest, TheFactoryMakesEveryPath) {
  const struct {
    ClassCode code;
    std::uint16_t beginTag;
  } rows[] = {{kClassPathCurve, 20276}, {kClassArcPath, 20278}, {kClassRectanglePath, 20280}};
  for (const auto& row : rows) {
    std::unique_ptr<ObjectBase> made(CreateResourceObject(row.code));
    ASSERT_NE(made, nullptr) << row.code;
    EXPECT_EQ(made->TypeCode(), row.code);
    EXPECT_TRUE(made->IsKindOf(kClassAnyPath));
    EXPECT_TRUE(made->IsKindOf(kClassResourceBase));
    EXPECT_TRUE(made->IsSubstitutable());
    EXPECT_EQ(made->BeginTag(), row.beginTag);
    EXPECT_EQ(made->EndTag(), row.beginTag + 1);
    ObjectBase* streamed = nullptr;
    ASSERT_EQ(CreateByStreamTypeD(row.beginTag, &streamed), kOk);
    std::unique_ptr<ObjectBase> owned(streamed);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->TypeCode(), row.code);
  }
  EXPECT_EQ(CreateResourceObject(kClassAnyPath), nullptr);
}

// --- generation ---------------------------------------------------------------------------------

TEST(PathCurveTest, ArcsOfEightAndNinePoints) {
  ArcPath full;
  EXPECT_EQ(full.GetInt(kPropertyVertexCount, 0), 8);
  EXPECT_TRUE(full.IsClosed());
  ArcPath half;
  half.SetRadius(2.0f);
  half.SetSweep(kPi);
  EXPECT_EQ(half.GetInt(kPropertyVertexCount, 0), 9);
  EXPECT_FALSE(half.IsClosed());
  expectNear(controlPoints(half).back(), {-2, 0, 0}, 1e-5f);
  // An arc that was closed keeps its flag when its sweep shrinks.
  full.SetSweep(kPi);
  EXPECT_EQ(full.GetInt(kPropertyVertexCount, 0), 9);
  EXPECT_TRUE(full.IsClosed());
  // A flipped arc runs the other way.
  half.FlipFaces();
  half.SetRadius(1.0f);
  EXPECT_EQ(half.GetInt(kPropertyVertexCount, 0), 9);
  const std::vector<Vector3> flipped = controlPoints(half);
  ASSERT_EQ(flipped.size(), 9u);
  EXPECT_LT(flipped[1].y, 0.0f);
}

TEST(PathCurveTest, AnArcsLevelZeroLengthIsItsPolygons) {
  for (int n : {3, 8, 100}) {
    ArcPath arc;
    arc.SetSegments(n);
    arc.SetRadius(2.0f);
    (void)pointAt(arc, 0.0f);
    const double expected = 2.0 * n * 2.0 * std::sin(3.14159265358979 / n);
    EXPECT_NEAR(arc.totalLength(), expected, 1e-4 * expected) << n;
  }
}

TEST(PathCurveTest, RectangleOrderAndFlip) {
  RectanglePath rectangle;
  EXPECT_EQ(rectangle.GetInt(kPropertyVertexCount, 0), 4);
  const std::vector<Vector3> corners = controlPoints(rectangle);
  const Vector3 expected[4] = {{2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}, {2, -1, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(corners[static_cast<std::size_t>(i)].Equals(expected[i])) << i;
  EXPECT_TRUE(rectangle.IsClosed());
  rectangle.FlipFaces();
  const Vector3 reversed[4] = {{2, -1, 0}, {-2, -1, 0}, {-2, 1, 0}, {2, 1, 0}};
  std::vector<Vector3> after = controlPoints(rectangle);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(after[static_cast<std::size_t>(i)].Equals(reversed[i])) << i;
  rectangle.SetWidth(6.0f);
  after = controlPoints(rectangle);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(rectangle.GetInt(kPropertyVertexCount, 0), 4);
  after = controlPoints(rectangle);
  const Vector3 wider[4] = {{3, -1, 0}, {-3, -1, 0}, {-3, 1, 0}, {3, 1, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(after[static_cast<std::size_t>(i)].Equals(wider[i])) << i;
}

// --- editing ------------------------------------------------------------------------------------

TEST(PathCurveTest, RemovingTwoTwoZeroRemovesEachOnce) {
  PathCurve path;
  fill(&path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  path.FlipFaces();  // order 4 3 2 1 0
  IntArray list;
  for (int v : {2, 2, 0, 7, -1}) ASSERT_TRUE(list.append(v));
  path.RemoveVertices(list);
  ASSERT_EQ(path.vertexCount(), 3);
  EXPECT_EQ(path.order(), (std::vector<std::int32_t>{2, 1, 0}));
  const std::vector<Vector3> left = controlPoints(path);
  const Vector3 expected[3] = {{4, 0, 0}, {3, 0, 0}, {1, 0, 0}};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(left[static_cast<std::size_t>(i)].Equals(expected[i])) << i;
  expectNear(pointAt(path, 1.0f), {1, 0, 0});
}

// The one-pass removal tells the holders what removing the vertices one by
// one, from the largest index, tells them.
TEST(PathCurveTest, RemovalTellsTheHoldersOncePerVertex) {
  std::vector<std::pair<SpatialNode*, int>> reports[2];
  for (int way = 0; way < 2; ++way) {
    PathCurve path;
    fill(&path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    CountingGroup group;
    MeshNode node;
    group.add(&node);
    node.SetGeometry(&path);
    group.reports.clear();
    if (way == 0) {
      IntArray list;
      for (int v : {2, 0, 2}) ASSERT_TRUE(list.append(v));
      path.RemoveVertices(list);
    } else {
      path.RemoveVertex(2);
      path.RemoveVertex(0);
    }
    EXPECT_EQ(path.vertexCount(), 2);
    reports[way] = group.reports;
    node.ReleaseGeometry();
  }
  EXPECT_EQ(reports[0].size(), 2u);
  ASSERT_EQ(reports[0].size(), reports[1].size());
  for (std::size_t i = 0; i < reports[0].size(); ++i) EXPECT_EQ(reports[0][i].second, reports[1][i].second);
}

TEST(PathCurveTest, SimplifyKeepsEveryStepthCandidate) {
  struct Row {
    float percentage;
    bool answer;
    std::vector<std::int32_t> order;
  };
  const Row rows[] = {{50.0f, true, {0, 1, 2, 3}}, {0.0f, false, {0, 1, 2, 3, 4}}, {100.0f, true, {0, 1}},
                      {-5.0f, false, {0, 1, 2, 3, 4}}, {500.0f, true, {0, 1}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.percentage);
    PathCurve path;
    fill(&path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    EXPECT_EQ(path.Simplify(nullptr, 0.1f, row.percentage), row.answer);
    EXPECT_EQ(path.order(), row.order);
  }
  PathCurve path;
  fill(&path, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  ASSERT_EQ(path.Simplify(nullptr, 0.1f, 50.0f), true);
  const std::vector<Vector3> left = controlPoints(path);
  EXPECT_TRUE(left[2].Equals(Vector3(3, 0, 0)));
  // Only the listed vertices are candidates; the ends never are.
  PathCurve listed;
  fill(&listed, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  IntArray some;
  for (int v : {0, 3, 4, 9}) ASSERT_TRUE(some.append(v));
  EXPECT_TRUE(listed.Simplify(&some, 0.1f, 100.0f));
  EXPECT_EQ(listed.vertexCount(), 4);
  EXPECT_TRUE(controlPoints(listed)[3].Equals(Vector3(4, 0, 0)));
  EXPECT_TRUE(controlPoints(listed)[2].Equals(Vector3(2, 0, 0)));
  // A corner turning more than the angle stays.
  PathCurve corner;
  fill(&corner, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_FALSE(corner.Simplify(nullptr, 1.0f, 100.0f));
  EXPECT_TRUE(corner.Simplify(nullptr, 2.0f, 100.0f));
}

TEST(PathCurveTest, SubdivideInterleavesTheMidpoints) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    PathCurve path;
    fill(&path, kUnitSquare);
    path.SetClosed(closed);
    EXPECT_TRUE(path.CanSubdivide(nullptr));
    path.Subdivide(nullptr, 0);
    EXPECT_EQ(path.vertexCount(), 4);
    path.Subdivide(nullptr, 1);
    const int expected = closed ? 8 : 7;
    ASSERT_EQ(path.vertexCount(), expected);
    std::vector<std::int32_t> order = closed ? std::vector<std::int32_t>{0, 4, 1, 5, 2, 6, 3, 7}
                                             : std::vector<std::int32_t>{0, 4, 1, 5, 2, 6, 3};
    EXPECT_EQ(path.order(), order);
    // A closed square's midpoints sit outside its edges by 1/8.
    if (closed) expectNear(controlPoints(path)[1], {0.5f, -0.125f, 0.0f});
  }
  // With kept base positions the midpoints come from them.
  PathCurve kept;
  fill(&kept, kThreeInLine);
  kept.KeepBasePositions();
  kept.SetVertexPosition(1, {1, 0, 0});
  kept.vertices()[2].setPosition({2, 5, 0});  // a deformation the base positions do not see
  kept.Subdivide(nullptr, 1);
  ASSERT_EQ(kept.vertexCount(), 5);
  Vector3 mid;
  // The open ends repeat their end point: 7/16 and 25/16.
  kept.GetVertexPosition(3, &mid);
  expectNear(mid, {0.4375f, 0, 0});
  kept.GetVertexPosition(4, &mid);
  expectNear(mid, {1.5625f, 0, 0});
  ASSERT_NE(kept.basePositions(), nullptr);
  expectNear(kept.basePositions()[4], {1.5625f, 0, 0});
  PathCurve big;
  for (int i = 0; i < 5001; ++i) ASSERT_EQ(big.AppendVertex({static_cast<float>(i), 0, 0}, nullptr), kOk);
  EXPECT_FALSE(big.CanSubdivide(nullptr));
}

TEST(PathCurveTest, InsertionPointsAndInsertedOrder) {
  PathCurve path;
  fill(&path, kThreeInLine);
  (void)pointAt(path, 0.0f);
  struct Row {
    Vector3 point;
    int vertex;
    int position;
    bool before;
  };
  const Row rows[] = {{{-1, 0.2f, 0}, 0, 0, true},  {{0.3f, 0.1f, 0}, 0, 0, false}, {{0.8f, -1, 0}, 1, 1, true},
                      {{3, 0, 0}, 2, 2, false},     {{1.7f, 0, 0}, 2, 2, true}};
  for (const Row& row : rows) {
    int vertex = -1;
    int position = -1;
    bool before = false;
    path.FindInsertionPoint(row.point, &vertex, &position, &before);
    EXPECT_EQ(vertex, row.vertex) << row.point.x;
    EXPECT_EQ(position, row.position) << row.point.x;
    EXPECT_EQ(before, row.before) << row.point.x;
  }
  // New vertices are appended; their indexes enter the order where asked.
  ASSERT_EQ(path.InsertVertices(2, 1), kOk);
  EXPECT_EQ(path.order(), (std::vector<std::int32_t>{0, 3, 4, 1, 2}));
  PathCurve single;
  fill(&single, {{0, 0, 0}});
  int vertex = 9;
  int position = 9;
  bool before = true;
  single.FindInsertionPoint({1, 1, 1}, &vertex, &position, &before);
  EXPECT_EQ(vertex, 0);
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(before);
}

// --- records ------------------------------------------------------------------------------------

void configure(BinaryStream& stream) {
  stream.setVersion(4, 5, 0, 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

std::vector<std::uint8_t> bodyOf(PathCurve& path) {
  BinaryStreamWriter writer;
  configure(writer);
  EXPECT_EQ(path.WriteBody(writer), kOk);
  return writer.takeBytes();
}

ResultCode readBody(PathCurve& path, const std::vector<std::uint8_t>& bytes) {
  MemoryStreamReader reader(bytes.data(), bytes.size());
  configure(reader);
  return path.ReadBody(reader);
}

TEST(PathCurveTest, EachClassRoundTripsItsRecord) {
  PathCurve curve;
  fill(&curve, {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}});
  curve.FlipFaces();
  curve.SetSubdivisionLevel(3);
  curve.SetClosed(true);
  ArcPath arc;
  arc.SetSegments(12);
  arc.SetRadius(2.5f);
  arc.SetSweep(1.5f);
  arc.SetSubdivisionLevel(2);
  RectanglePath rectangle;
  // Flipped, then rebuilt: a generated path streams its parameters, and its
  // order follows from them.
  rectangle.FlipFaces();
  rectangle.SetWidth(3.0f);
  rectangle.SetHeight(5.0f);
  PathCurve* paths[] = {&curve, &arc, &rectangle};
  for (PathCurve* path : paths) {
    SCOPED_TRACE(path->TypeCode());
    const std::vector<std::uint8_t> bytes = bodyOf(*path);
    auto make = [](ClassCode code) -> std::unique_ptr<PathCurve> {
      if (code == kClassArcPath) return std::make_unique<ArcPath>();
      if (code == kClassRectanglePath) return std::make_unique<RectanglePath>();
      return std::make_unique<PathCurve>();
    };
    std::unique_ptr<PathCurve> copy = make(path->TypeCode());
    ASSERT_EQ(readBody(*copy, bytes), kOk);
    EXPECT_EQ(bodyOf(*copy), bytes);
    EXPECT_EQ(copy->subdivisionLevel(), path->subdivisionLevel());
    EXPECT_EQ(copy->IsClosed(), path->IsClosed());
    for (float t : {0.0f, 0.3f, 0.8f}) expectNear(pointAt(*copy, t), pointAt(*path, t));
    EXPECT_EQ(copy->order(), path->order());
    // A copy answers the same.
    std::unique_ptr<PathCurve> twin = make(path->TypeCode());
    twin->CopyFrom(*path);
    EXPECT_EQ(bodyOf(*twin), bytes);
  }
}

// A PathCurve body: no name, vertex data of the positions, then the path's fields.
Bytes curveBody(const std::vector<float>& positions, std::optional<std::int32_t> countField,
                const std::vector<std::int32_t>& order, std::int32_t level, std::uint8_t closed) {
  RecordBuilder b;
  b.U8(0);  // object flags: no name
  VertexDataPlan plan;
  plan.vertexCount = static_cast<std::int32_t>(positions.size() / 3);
  plan.entries = positions;
  AppendVertexData(&b, plan);
  b.I32(countField.value_or(static_cast<std::int32_t>(order.size())));
  for (std::int32_t entry : order) b.I32(entry);
  b.I32(level).U8(closed);
  return b.Build();
}

TEST(PathCurveTest, ReadOrderListsMustBePermutations) {
  const std::vector<float> three = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  struct Row {
    const char* name;
    Bytes bytes;
    ResultCode result;
  };
  const Row rows[] = {
      {"good", curveBody(three, std::nullopt, {2, 0, 1}, 2, 1), kOk},
      {"short", curveBody(three, std::nullopt, {0, 1}, 0, 0), kReadFailed},
      {"long", curveBody(three, std::nullopt, {0, 1, 2, 0}, 0, 0), kReadFailed},
      {"duplicate", curveBody(three, std::nullopt, {0, 1, 1}, 0, 0), kReadFailed},
      {"out of range", curveBody(three, std::nullopt, {0, 1, 3}, 0, 0), kReadFailed},
      {"negative", curveBody(three, std::nullopt, {0, -1, 2}, 0, 0), kReadFailed},
      {"huge count", curveBody(three, 0x7FFFFFFF, {0, 1, 2}, 0, 0), kReadFailed},
      {"negative count", curveBody(three, -3, {0, 1, 2}, 0, 0), kReadFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PathCurve path;
    EXPECT_EQ(readBody(path, row.bytes), row.result);
    if (row.result == kOk) {
      EXPECT_EQ(path.order(), (std::vector<std::int32_t>{2, 0, 1}));
      expectNear(pointAt(path, 0.0f), {2, 0, 0});
    } else {
      // What is left still answers.
      (void)pointAt(path, 0.5f);
      EXPECT_EQ(path.order().size(), static_cast<std::size_t>(path.vertexCount()));
    }
  }
}

TEST(PathCurveTest, ReadValuesGoThroughTheSettersRules) {
  PathCurve path;
  ASSERT_EQ(readBody(path, curveBody({0, 0, 0, 1, 0, 0}, std::nullopt, {0, 1}, 99, 7)), kOk);
  EXPECT_EQ(path.subdivisionLevel(), 10);
  EXPECT_TRUE(path.IsClosed());
  PathCurve empty;
  ASSERT_EQ(readBody(empty, curveBody({}, std::nullopt, {}, -5, 0)), kOk);
  EXPECT_EQ(empty.subdivisionLevel(), 0);
  // A record appends to the vertices there are: its order list must name them all.
  EXPECT_EQ(readBody(path, curveBody({}, std::nullopt, {}, 0, 0)), kReadFailed);

  ArcPath arc;
  arc.SetSegments(5);
  std::vector<std::uint8_t> bytes = bodyOf(arc);
  auto patch = [&bytes](std::size_t fromEnd, std::uint32_t word) {
    std::vector<std::uint8_t> out = bytes;
    for (int k = 0; k < 4; ++k) out[out.size() - fromEnd + static_cast<std::size_t>(k)] = (word >> (8 * k)) & 0xFF;
    return out;
  };
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ResultCode result;
    int segments;
    float sweep;
  };
  const Row rows[] = {
      {"segments 1", patch(12, 1), kOk, 3, kTwoPi},
      {"segments huge", patch(12, 0x7FFFFFFF), kOk, 10000, kTwoPi},
      {"sweep 7", patch(4, 0x40E00000), kOk, 5, kTwoPi},
      {"radius nan", patch(8, 0x7FC00000), kReadFailed, 0, 0},
      {"sweep infinite", patch(4, 0x7F800000), kReadFailed, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ArcPath read;
    EXPECT_EQ(readBody(read, row.bytes), row.result);
    if (row.result != kOk) continue;
    EXPECT_EQ(read.segments(), row.segments);
    EXPECT_FLOAT_EQ(read.sweep(), row.sweep);
  }
  RectanglePath rectangle;
  std::vector<std::uint8_t> rectangleBytes = bodyOf(rectangle);
  for (int k = 0; k < 4; ++k) rectangleBytes[rectangleBytes.size() - 8 + static_cast<std::size_t>(k)] = k == 3 ? 0x7F : (k == 2 ? 0x80 : 0);
  RectanglePath bad;
  EXPECT_EQ(readBody(bad, rectangleBytes), kReadFailed);
}

// --- drawing ------------------------------------------------------------------------------------

TEST(PathCurveTest, OutlineLineWidths) {
  struct Row {
    const char* name;
    float materialWidth;
    bool smooth;
    int renderMode;
    std::optional<double> width;
  };
  const Row rows[] = {{"material", 2.0f, false, 0, 2.0}, {"smooth", 2.0f, true, 0, 2.6},
                      {"thin", 0.5f, false, 0, 1.0},     {"thin smooth", 0.5f, true, 0, 1.3},
                      {"helpers", 3.0f, true, 4, std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PathCurve path;
    fill(&path, kThreeInLine);
    Material material;
    ASSERT_EQ(material.SetLineWidth(row.materialWidth), kOk);
    Camera camera;
    camera.SetRenderMode(row.renderMode);
    RenderContext context;
    context.camera = &camera;
    context.defaultMaterial = &material;
    context.smoothLinePass = row.smooth ? 1 : 0;
    RecordingRenderer renderer;
    renderer.SetAnswer("GetLineWidth", 1.5);
    path.DrawOutline(nullptr, context, renderer);
    std::vector<double> widths;
    int vertices = 0;
    for (const RecordedCall& call : renderer.calls()) {
      if (call.name == "SetLineWidth") widths.push_back(call.arguments.at(0));
      if (call.name == "Vertex") ++vertices;
    }
    EXPECT_EQ(vertices, 3);
    EXPECT_EQ(renderer.countOf("BeginLineStrip"), 1);
    if (row.width) {
      ASSERT_EQ(widths.size(), 2u);
      EXPECT_NEAR(widths[0], *row.width, 1e-6);
      EXPECT_EQ(widths[1], 1.5);
    } else {
      EXPECT_TRUE(widths.empty());
    }
  }
}

TEST(PathCurveTest, TheMeshNodesMaterialDrawsThePath) {
  PathCurve path;
  fill(&path, kThreeInLine);
  Material own;
  ASSERT_EQ(own.SetLineWidth(4.0f), kOk);
  Material fallback;
  MeshNode node;
  node.SetGeometry(&path);
  node.SetMaterial(&own, false);
  Camera camera;
  camera.SetRenderMode(0);
  RenderContext context;
  context.camera = &camera;
  context.defaultMaterial = &fallback;
  RecordingRenderer renderer;
  node.Draw(context, renderer);
  ASSERT_GE(renderer.countOf("SetLineWidth"), 1);
  for (const RecordedCall& call : renderer.calls()) {
    if (call.name == "SetLineWidth") {
      EXPECT_EQ(call.arguments.at(0), 4.0);
      break;
    }
  }
  EXPECT_EQ(renderer.countOf("Vertex"), 3);
  node.SetGeometry(nullptr);
  node.SetMaterial(nullptr, false);
}

std::vector<std::vector<double>> markerColours(PathCurve& path) {
  RecordingRenderer renderer;
  RenderContext context;
  path.DrawVertexMarkers(context, renderer, true);
  std::vector<std::vector<double>> colours;
  const std::vector<RecordedCall>& calls = renderer.calls();
  // The path's own points follow the last BeginPoints.
  std::size_t from = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "BeginPoints") from = i;
  }
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == "SetColor") colours.push_back(calls[i].arguments);
  }
  return colours;
}

TEST(PathCurveTest, MarkerColours) {
  const std::vector<double> green{0, 1, 0, 1};
  const std::vector<double> white{1, 1, 1, 1};
  const std::vector<double> magenta{1, 0, 1, 1};
  const std::vector<double> blue{0, 0, 1, 1};
  const std::vector<double> sky{0.2f, 0.7f, 1, 1};
  PathCurve open;
  fill(&open, kUnitSquare);
  EXPECT_EQ(markerColours(open), (std::vector<std::vector<double>>{green, blue, blue, magenta}));
  open.SetClosed(true);
  EXPECT_EQ(markerColours(open), (std::vector<std::vector<double>>{white, blue, blue, blue}));
  // A marked vertex is drawn by the geometry's markers, not here.
  open.MarkProperty(kPropertyVertexPosition, 2);
  EXPECT_EQ(markerColours(open), (std::vector<std::vector<double>>{white, blue, blue}));
  RectanglePath rectangle;
  EXPECT_EQ(markerColours(rectangle), (std::vector<std::vector<double>>{white, sky, sky, sky}));
  rectangle.SetFrozen(true);
  EXPECT_EQ(markerColours(rectangle), (std::vector<std::vector<double>>{white, blue, blue, blue}));
}

}  // namespace
}  // namespace kestrane::test
