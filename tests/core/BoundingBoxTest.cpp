/*
 * Checks the axis-aligned box and the small sphere type against hand-worked values, mostly in
 * tables of named rows. The helpers box() and rayOf() build the inputs, and expectVector()
 * compares the results. Many cases turn on the empty box, which is marked by a lower x above its
 * upper x and still has stored corners that must not leak into results. Face windings are checked
 * against PolygonNormal and AxisDirectionVector, ray hits against points sampled along the ray,
 * and storage by a round trip through the binary streams.
 */
#include "core/BoundingBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/BinaryStream.h"
#include "core/GeometryQueries.h"

namespace kestrane {
namespace {

// Compares with the few-ULP tolerance of EXPECT_FLOAT_EQ. Failures are reported at these lines and
// not at the caller's.
void expectVector(const Vector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// Takes the lower corner first, then the upper one. EmptyBoxRules passes y and z the other way
// round to show that they do not affect emptiness.
BoundingBox box(float x0, float y0, float z0, float x1, float y1, float z1) {
  BoundingBox b;
  b.Set(x0, y0, z0, x1, y1, z1);
  return b;
}

TEST(BoundingBoxTest, EmptyBoxRules) {
  BoundingBox b;
  EXPECT_TRUE(b.IsEmpty());
  expectVector(b.min, 0.01f, 0, 0);
  expectVector(b.max, -0.01f, 0, 0);
  // The nines show that size and centre are really written. Subtracting the stored corners would
  // give a size of -0.02 in x, but an empty box must report zero.
  Vector3 size{9, 9, 9};
  b.GetSize(&size);
  expectVector(size, 0, 0, 0);
  Vector3 centre{9, 9, 9};
  b.GetCenter(&centre);
  expectVector(centre, 0, 0, 0);

  // The first point replaces the stored corners. Growing from them would leave the minimum at
  // (0.01, 0, 0).
  b.AddPoint(1, 2, 3);
  EXPECT_FALSE(b.IsEmpty());
  expectVector(b.min, 1, 2, 3);
  expectVector(b.max, 1, 2, 3);
  b.GetSize(&size);
  expectVector(size, 0, 0, 0);

  // A zero box is a single point at the origin and not empty, since its lower and upper x are
  // equal.
  b.SetZero();
  EXPECT_FALSE(b.IsEmpty());
  b.SetEmpty();
  EXPECT_TRUE(b.IsEmpty());
  // Only the x components decide.
  EXPECT_FALSE(box(0, 5, 5, 1, 0, 0).IsEmpty());
}

TEST(BoundingBoxTest, AddPointGrowsPerAxis) {
  BoundingBox b;
  b.AddPoint({0, 0, 0});
  b.AddPoint(2, -1, 0.5f);
  b.AddPoint(-1, 3, 0.25f);
  expectVector(b.min, -1, -1, 0);
  expectVector(b.max, 2, 3, 0.5f);
  float x = 0, y = 0, z = 0;
  b.GetSizeXyz(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 3);
  EXPECT_FLOAT_EQ(y, 4);
  EXPECT_FLOAT_EQ(z, 0.5f);
  // Sorts the two points on each axis and drops the previous box; otherwise the lower x would
  // still be -1.
  b.SetFromPoints({3, 0, 1}, {1, 2, -1});
  expectVector(b.min, 1, 0, -1);
  expectVector(b.max, 3, 2, 1);
}

TEST(BoundingBoxTest, MergeRules) {
  struct Row {
    const char* name;
    BoundingBox target;
    BoundingBox other;
    bool empty;
    Vector3 min;
    Vector3 max;
  };
  const Row rows[] = {
      {"both empty", BoundingBox(), BoundingBox(), true, {0.01f, 0, 0}, {-0.01f, 0, 0}},
      {"into empty", BoundingBox(), box(1, 1, 1, 2, 2, 2), false, {1, 1, 1}, {2, 2, 2}},
      // An empty other box must not pull its stored corners (+-0.01, 0, 0) in.
      {"empty other", box(1, 1, 1, 2, 2, 2), BoundingBox(), false, {1, 1, 1}, {2, 2, 2}},
      {"disjoint", box(0, 0, 0, 1, 1, 1), box(2, -1, 0.5f, 3, 0.5f, 4), false, {0, -1, 0}, {3, 1, 4}},
      {"inside", box(0, 0, 0, 4, 4, 4), box(1, 1, 1, 2, 2, 2), false, {0, 0, 0}, {4, 4, 4}},
  };
  for (const Row& row : rows) {
    // Merge changes its target, so it works on a copy of the constant row.
    BoundingBox b = row.target;
    b.Merge(row.other);
    EXPECT_EQ(b.IsEmpty(), row.empty) << row.name;
    EXPECT_TRUE(b.min.Equals(row.min)) << row.name;
    EXPECT_TRUE(b.max.Equals(row.max)) << row.name;
  }
}

// Touching counts as overlapping, while OverlapsBy also asks for a minimum depth: the shallow pair
// shares 1 - 0.95 = 0.05 in x, less than 0.1. The empty rows use a large box around the origin,
// because a plain comparison with the stored corners at 0.01 and -0.01 would report an overlap
// there.
TEST(BoundingBoxTest, OverlapRules) {
  struct Row {
    const char* name;
    BoundingBox a;
    BoundingBox b;
    bool overlaps;
    bool overlapsByTenth;
  };
  const Row rows[] = {
      {"touching faces", box(0, 0, 0, 1, 1, 1), box(1, 0, 0, 2, 1, 1), true, false},
      {"deep", box(0, 0, 0, 1, 1, 1), box(0.5f, 0.5f, 0.5f, 2, 2, 2), true, true},
      {"apart in z", box(0, 0, 0, 1, 1, 1), box(0, 0, 1.5f, 1, 1, 2), false, false},
      {"empty a", BoundingBox(), box(-1, -1, -1, 1, 1, 1), false, false},
      {"empty b", box(-1, -1, -1, 1, 1, 1), BoundingBox(), false, false},
      {"shallow", box(0, 0, 0, 1, 1, 1), box(0.95f, 0, 0, 2, 1, 1), true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.a.Overlaps(row.b), row.overlaps) << row.name;
    EXPECT_EQ(row.b.Overlaps(row.a), row.overlaps) << row.name;
    EXPECT_EQ(row.a.OverlapsBy(row.b, 0.1f), row.overlapsByTenth) << row.name;
  }
}

// Two empty boxes are near each other, but an empty and a real one are not. The tolerance is no
// absolute distance: corners at 10 and 10.1 differ by 0.1 and still pass with 0.05, whereas 10 and
// 12 do not.
TEST(BoundingBoxTest, IsNearRules) {
  EXPECT_TRUE(BoundingBox().IsNear(BoundingBox(), 0.1f));
  EXPECT_FALSE(BoundingBox().IsNear(box(0, 0, 0, 1, 1, 1), 0.1f));
  EXPECT_FALSE(box(0, 0, 0, 1, 1, 1).IsNear(BoundingBox(), 0.1f));
  EXPECT_TRUE(box(10, 10, 10, 20, 20, 20).IsNear(box(10.1f, 10, 10, 20, 20, 20.1f), 0.05f));
  EXPECT_FALSE(box(10, 10, 10, 20, 20, 20).IsNear(box(12, 10, 10, 20, 20, 20), 0.05f));
}

TEST(BoundingBoxTest, SetEnlargedKeepsTheCentre) {
  BoundingBox b = box(0, 0, 0, 2, 4, 6);
  BoundingBox e;
  // The amount is a share of the size, half of it added on each side. For x the size is 2, so an
  // amount of 1 moves 0 to -1 and 2 to 3, and -0.5 halves the box to 0.5 and 1.5.
  e.SetEnlarged(b, 1.0f);
  expectVector(e.min, -1, -2, -3);
  expectVector(e.max, 3, 6, 9);
  e.SetEnlarged(b, -0.5f);
  expectVector(e.min, 0.5f, 1, 1.5f);
  expectVector(e.max, 1.5f, 3, 4.5f);
  // Shrinking by the whole size gives an empty box and not a single point at the centre.
  e.SetEnlarged(b, -1.0f);
  EXPECT_TRUE(e.IsEmpty());
  // Source and target may be the same box, so the source has to be read before its corners are
  // overwritten.
  b.SetEnlarged(b, 1.0f);  // in place
  expectVector(b.min, -1, -2, -3);
  // Shrinking an empty box's stored corners would turn it into a real box.
  BoundingBox empty;
  empty.SetEnlarged(BoundingBox(), -0.5f);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(BoundingBoxTest, CornersAndFaces) {
  const BoundingBox b = box(0, 0, 0, 1, 2, 3);
  Vector3 corners[8];
  b.GetCorners(corners);
  // The bits of the index choose the corner: bit 0 takes the upper x and bit 1 the upper y, so
  // index 1 is (1, 0, 0), index 2 is (0, 2, 0) and index 7 is the upper corner.
  expectVector(corners[0], 0, 0, 0);
  expectVector(corners[1], 1, 0, 0);
  expectVector(corners[2], 0, 2, 0);
  expectVector(corners[7], 1, 2, 3);
  Vector3 c{9, 9, 9};
  // An index out of range leaves the output as it was.
  b.GetCorner(8, &c);
  expectVector(c, 9, 9, 9);

  Vector3 centre;
  b.GetCenter(&centre);
  for (int code = 0; code < 6; ++code) {
    Vector3 face[4];
    b.GetFace(code, face);
    Vector3 normal;
    // The normal follows from the order of the four points, so this pins the winding of each face
    // as well as its position.
    ASSERT_TRUE(PolygonNormal(4, face, &normal));
    Vector3 expected;
    AxisDirectionVector(code, &expected);
    EXPECT_TRUE(normal.IsNear(expected, 1e-6f)) << "face " << code;
    Vector3 faceCentre;
    Centroid(4, face, &faceCentre);
    // A second check for outward normals that does not use AxisDirectionVector: the way from the
    // box centre to the face centre must agree with the normal.
    EXPECT_GT(faceCentre.minus(centre).dot(normal), 0.0f) << "face " << code;
  }
  Vector3 untouched[4] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  b.GetFace(6, untouched);
  expectVector(untouched[0], 9, 9, 9);
}

// The four points are two parallel edges, 0 to 1 and 2 to 3, and not a loop around the face. Both
// run towards the larger coordinate whatever the sign of the direction, so directions 1 and 4 are
// held to the same rule.
TEST(BoundingBoxTest, FaceQuadEdgesRunAlongTheDirection) {
  const BoundingBox b = box(0, 0, 0, 1, 2, 3);
  for (int face = 0; face < 6; ++face) {
    for (int direction = 0; direction < 6; ++direction) {
      Vector3 q[4];
      b.GetFaceQuadOrdered(face, direction, q);
      const int faceAxis = face % 3;
      int axis = direction % 3;
      if (axis == faceAxis) {
        // Along the face's own axis the second of the face's two orders holds.
        axis = faceAxis == 2 ? 1 : 2;
      }
      for (int edge = 0; edge < 2; ++edge) {
        const Vector3 d = q[2 * edge + 1].minus(q[2 * edge]);
        for (int k = 0; k < 3; ++k) {
          if (k == axis) {
            EXPECT_GT(d[k], 0.0f) << face << " " << direction;
          } else {
            EXPECT_FLOAT_EQ(d[k], 0.0f) << face << " " << direction;
          }
        }
        // Codes 0 to 2 lie on the upper sides and 3 to 5 on the lower ones. Checking the start of
        // each edge is enough, because the edge was just found not to move along the face's axis.
        const float fixed = face < 3 ? b.max[faceAxis] : b.min[faceAxis];
        EXPECT_FLOAT_EQ(q[2 * edge][faceAxis], fixed);
      }
    }
  }
  // Pins which edge comes first, which the loop leaves open: here the one at z = 3 before the one
  // at z = 0.
  Vector3 exact[4];
  b.GetFaceQuadOrdered(0, 1, exact);
  expectVector(exact[0], 1, 0, 3);
  expectVector(exact[1], 1, 2, 3);
  expectVector(exact[2], 1, 0, 0);
  expectVector(exact[3], 1, 2, 0);
}

TEST(BoundingBoxTest, SharedEdges) {
  const BoundingBox b = box(0, 0, 0, 1, 1, 1);
  Vector3 edge[2];
  // Face 0 has x = 1 and face 1 has y = 1, so they meet in a line along z, given from its lower to
  // its upper end. Swapping the faces keeps the same starting point.
  b.GetSharedEdge(0, 1, edge);
  expectVector(edge[0], 1, 1, 0);
  expectVector(edge[1], 1, 1, 1);
  b.GetSharedEdge(1, 0, edge);
  expectVector(edge[0], 1, 1, 0);
  b.GetSharedEdge(5, 3, edge);
  expectVector(edge[0], 0, 0, 0);
  expectVector(edge[1], 0, 1, 0);
  Vector3 untouched[2] = {{9, 9, 9}, {9, 9, 9}};
  // Opposite faces, a face with itself and an unknown code have no shared edge, and the output is
  // left alone.
  b.GetSharedEdge(0, 3, untouched);
  b.GetSharedEdge(2, 2, untouched);
  b.GetSharedEdge(0, 7, untouched);
  expectVector(untouched[0], 9, 9, 9);
}

// The last two arguments bound the parameter t along the ray. The direction is not normalised: the
// diagonal ray below enters at t = 1 and not at the square root of 3.
Ray rayOf(Vector3 origin, Vector3 direction, float lower, float upper) {
  Ray ray;
  ray.set(origin, direction, lower, upper);
  return ray;
}

// The face is the one where the ray leaves the box: going along +x it enters at t = 5 and leaves
// at t = 6 through face 0. A ray that starts inside gets the lower bound of its range as the near
// value. If the range ends inside, the far value is cut to 5.5 and the face is 7, as no side was
// reached. On the diagonal three sides tie and face 0 is reported.
TEST(BoundingBoxTest, IntersectRaySlabTable) {
  const BoundingBox unit = box(0, 0, 0, 1, 1, 1);
  struct Row {
    const char* name;
    Ray ray;
    bool hit;
    float tNear;
    float tFar;
    int face;
  };
  const Row rows[] = {
      {"along +x", rayOf({-5, 0.5f, 0.5f}, {1, 0, 0}, 0, 100), true, 5, 6, 0},
      {"along -y", rayOf({0.5f, 3, 0.5f}, {0, -1, 0}, 0, 100), true, 2, 3, 4},
      {"from inside", rayOf({0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0, 100), true, 0, 0.5f, 2},
      {"range ends inside", rayOf({-5, 0.5f, 0.5f}, {1, 0, 0}, 0, 5.5f), true, 5, 5.5f, 7},
      {"range ends before", rayOf({-5, 0.5f, 0.5f}, {1, 0, 0}, 0, 4), false, 0, 0, 0},
      {"miss", rayOf({-5, 2, 0.5f}, {1, 0, 0}, 0, 100), false, 0, 0, 0},
      {"behind", rayOf({5, 0.5f, 0.5f}, {1, 0, 0}, 0, 100), false, 0, 0, 0},
      {"diagonal", rayOf({-1, -1, -1}, {1, 1, 1}, 0, 100), true, 1, 2, 0},
  };
  for (const Row& row : rows) {
    float tNear = -1;
    float tFar = -1;
    int face = -1;
    EXPECT_EQ(unit.IntersectRay(row.ray, &tNear, &tFar, &face), row.hit) << row.name;
    // On a miss the outputs are not compared, so the zeros in those rows promise nothing.
    if (row.hit) {
      EXPECT_FLOAT_EQ(tNear, row.tNear) << row.name;
      EXPECT_FLOAT_EQ(tFar, row.tFar) << row.name;
      EXPECT_EQ(face, row.face) << row.name;
    }
  }
  float tNear = 0;
  float tFar = 0;
  // The face output is optional and may be null.
  EXPECT_TRUE(unit.IntersectRay(rows[0].ray, &tNear, &tFar, nullptr));
}

// The slab test against a brute-force walk along the ray.
TEST(BoundingBoxTest, IntersectRayAgreesWithSampling) {
  // The fixed seed makes a failing index repeatable with the same standard library.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
  const BoundingBox unit = box(-1, -1, -1, 1, 1, 1);
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    const Vector3 origin{coordinate(random), coordinate(random), coordinate(random)};
    Vector3 direction{coordinate(random), coordinate(random), coordinate(random)};
    const Ray ray = rayOf(origin, direction, 0, 10);
    float tNear = 0;
    float tFar = 0;
    const bool hit = unit.IntersectRay(ray, &tNear, &tFar, nullptr);
    bool sampled = false;
    for (int k = 0; k <= 2000 && !sampled; ++k) {
      // Steps t by 0.005 up to the ray's limit of 10. A ray that only clips a corner can pass
      // between two samples, so a sampled point demands a hit but a hit without samples is no
      // error. The slightly smaller box keeps rounding at the surface from counting as inside.
      const Vector3 p = origin.plus(direction.times(10.0f * static_cast<float>(k) / 2000.0f));
      sampled = p.IsBetween({-0.999f, -0.999f, -0.999f}, {0.999f, 0.999f, 0.999f});
    }
    if (sampled) {
      EXPECT_TRUE(hit) << i;
      ++hits;
    }
    // Covers the other direction: as the box is convex, the middle between entry and exit must lie
    // in it, apart from rounding.
    if (hit) {
      const Vector3 mid = origin.plus(direction.times((tNear + tFar) / 2.0f));
      EXPECT_TRUE(mid.IsBetween({-1.0001f, -1.0001f, -1.0001f}, {1.0001f, 1.0001f, 1.0001f})) << i;
    }
  }
  // Guards against a run where hardly any ray meets the box and the checks above prove little.
  EXPECT_GT(hits, 50);
}

TEST(BoundingBoxTest, StreamRoundTrip) {
  BinaryStreamWriter writer;
  const BoundingBox b = box(-1, -2, -3, 4, 5, 6);
  EXPECT_EQ(b.Write(writer), kOk);
  EXPECT_EQ(BoundingBox().Write(writer), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  // Two boxes of six 4-byte floats each. The empty box is stored at full length like any other.
  ASSERT_EQ(bytes.size(), 48u);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  BoundingBox r;
  // Starts as a real box, so its being empty afterwards must come from the stream.
  BoundingBox e = box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(r.Read(reader), kOk);
  EXPECT_EQ(e.Read(reader), kOk);
  EXPECT_TRUE(r.min.Equals(b.min));
  EXPECT_TRUE(r.max.Equals(b.max));
  EXPECT_TRUE(e.IsEmpty());
  // One box needs 24 bytes. The cuts leave nothing, end inside the first corner, right after it,
  // and one byte before the end.
  for (std::size_t cut : {0u, 11u, 12u, 23u}) {
    MemoryStreamReader shortReader(bytes.data(), cut);
    EXPECT_EQ(r.Read(shortReader), kReadFailed) << cut;
  }
}

TEST(BoundingSphereTest, ClearAndCopy) {
  BoundingSphere s;
  EXPECT_TRUE(s.centre.IsZero());
  EXPECT_FLOAT_EQ(s.radius, 0.0f);
  s.centre = {1, 2, 3};
  s.radius = 2;
  // The squared radius is a field of its own, set here by hand to match radius 2. CopyFrom has to
  // carry it along and Clear has to reset it.
  s.radiusSquared = 4;
  BoundingSphere t;
  t.CopyFrom(s);
  EXPECT_FLOAT_EQ(t.radiusSquared, 4.0f);
  t.Clear();
  EXPECT_TRUE(t.centre.IsZero());
  EXPECT_FLOAT_EQ(t.radius, 0.0f);
  EXPECT_FLOAT_EQ(t.radiusSquared, 0.0f);
}

}  // namespace
}  // namespace kestrane
