/*
 * Tests the ray tracing kd-tree against slow reference answers. A tree over the faces of one shape
 * is compared with the shape's own face-by-face query, and a tree over whole objects with a loop
 * that takes the ray into each object's space. The usual path is to build geometry, freshen its
 * normals, build the tree and send seeded random rays through both sides. Other tests cover depth
 * limits, the stored form with its malformed variants, and queries from several threads. A hit
 * shortens the ray's nearest value, so rays are copied before each query that is compared.
 */
#include "raytracer/KdTree.h"

#include "core/BinaryStream.h"
#include "core/Ray.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"
#include "tests/scene/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace kestrane {
namespace {

using test::buildShape;
using test::QuadCorners4;
using test::TriangleCorners3;

// A UV sphere: triangle fans at the poles, quads between.
void buildSphere(Shape* shape, int slices, int stacks) {
  // Point 0 is the north pole, then come stacks - 1 rings of slices points each, and the south
  // pole is last. For 24 slices and 12 stacks that makes 1 + 11 x 24 + 1 = 266 points.
  std::vector<Vector3> p;
  p.push_back({0, 0, 1});
  for (int s = 1; s < stacks; ++s) {
    const float theta = 3.14159265f * static_cast<float>(s) / static_cast<float>(stacks);
    for (int k = 0; k < slices; ++k) {
      const float phi = 6.2831853f * static_cast<float>(k) / static_cast<float>(slices);
      p.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  p.push_back({0, 0, -1});
  const int south = static_cast<int>(p.size()) - 1;
  // Gives the index of point k on ring s, with rings counted from 1. The modulo closes the ring: k
  // = slices leads back to its first point, so the seam shares its points.
  auto ring = [&](int s, int k) { return 1 + (s - 1) * slices + (k % slices); };
  std::vector<TriangleCorners3> t;
  std::vector<QuadCorners4> q;
  for (int k = 0; k < slices; ++k) {
    t.push_back({0, ring(1, k), ring(1, k + 1)});
    // The south fan takes its ring points in the opposite order to the north fan, so that both
    // wind the same way seen from outside.
    t.push_back({south, ring(stacks - 1, k + 1), ring(stacks - 1, k)});
    // Ring s is joined to ring s + 1, which makes stacks - 2 bands; with 2 stacks only the fans
    // remain.
    for (int s = 1; s + 1 < stacks; ++s) q.push_back({ring(s, k), ring(s + 1, k), ring(s + 1, k + 1), ring(s, k + 1)});
  }
  buildShape(shape, p, t, q);
}

// n x n unit quads in z = 0.
void buildGrid(Shape* shape, int n) {
  std::vector<Vector3> p;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) p.push_back({static_cast<float>(x), static_cast<float>(y), 0.0f});
  }
  std::vector<QuadCorners4> q;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Points lie in rows of n + 1, so the point above a is a + n + 1. For n = 4 and x = y = 1, a
      // is 6 and the quad is 6, 7, 12, 11.
      const int a = y * (n + 1) + x;
      q.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  }
  buildShape(shape, p, {}, q);
}

// Small random triangles in the unit cube; coplanar puts them all in z = 0.5.
void buildRandom(Shape* shape, int n, bool coplanar, unsigned seed) {
  // A given seed repeats the same shape on every run, though the distributions may differ between
  // standard libraries.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::uniform_real_distribution<float> d(-0.05f, 0.05f);
  std::vector<Vector3> p;
  std::vector<TriangleCorners3> t;
  for (int i = 0; i < n; ++i) {
    const Vector3 c(u(rng), u(rng), coplanar ? 0.5f : u(rng));
    for (int k = 0; k < 3; ++k) p.push_back({c.x + d(rng), c.y + d(rng), coplanar ? 0.5f : c.z + d(rng)});
    // Each triangle owns its three points, so no edges are shared and triangle i uses points 3i to
    // 3i + 2.
    t.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  buildShape(shape, p, t, {});
}

// The face normals the back-face rule reads are made inside the shape's
// own query bracket; one face-by-face query brings them up to date.
void freshen(Shape* shape) {
  // Only the side effect counts here, so the ray is arbitrary and the answer is dropped.
  Ray ray;
  ray.set({0, 0, 0}, {1, 0, 0}, 0.0f, 1.0f);
  (void)shape->IntersectRay(ray, nullptr);
}

KdTreeBuildParams meshParams(bool sah) {
  KdTreeBuildParams params;
  params.useSah = sah ? 1 : 0;
  return params;
}

std::vector<Ray> randomRays(const BoundingBox& box, int n, unsigned seed) {
  std::mt19937 rng(seed);
  // Fractions from -0.5 to 1.5 put origins up to half an extent outside the box as well as in it,
  // so rays start on both sides of the bounds.
  std::uniform_real_distribution<float> u(-0.5f, 1.5f);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<Ray> rays;
  // A flat box still gets origins off its plane.
  const float ex = std::max(box.max.x - box.min.x, 1.0f);
  const float ey = std::max(box.max.y - box.min.y, 1.0f);
  const float ez = std::max(box.max.z - box.min.z, 1.0f);
  for (int i = 0; i < n; ++i) {
    const Vector3 o(box.min.x + u(rng) * ex, box.min.y + u(rng) * ey, box.min.z + u(rng) * ez);
    Vector3 dir(d(rng), d(rng), d(rng));
    // Some rays run along an axis plane, where the splits lie.
    if (i % 7 == 0) dir.z = 0.0f;
    // This wins over the step above where both apply, as at i = 77. The sign alternates: ray 11
    // points down and ray 22 points up.
    if (i % 11 == 0) dir = {0.0f, 0.0f, i % 2 == 0 ? 1.0f : -1.0f};
    if (dir.IsZero()) dir = {1, 0, 0};
    Ray ray;
    ray.set(o, dir, 0.0f, 100.0f);
    // Cycles through type 0, no back-face rejection and reversed rejection, so one set of rays
    // covers all three cases.
    ray.type = i % 3 == 0 ? 0 : (i % 3 == 1 ? kRayTypeNoBackFaceRejection : kRayTypeReversedRejection);
    rays.push_back(ray);
  }
  return rays;
}

// The tree's answers against the face-by-face ones for every ray.
void expectSameAsBruteForce(Shape& shape, const KdTree& tree, const std::vector<Ray>& rays, const char* label) {
  int hits = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    // Both queries write the hit distance into the ray. With one shared copy the first hit would
    // limit the second search.
    Ray a = rays[i];
    Ray b = rays[i];
    RayHit ha;
    RayHit hb;
    const bool fa = shape.IntersectAllFaces(a, true, &ha, nullptr);
    const bool fb = tree.IntersectClosestCulled(b, &hb);
    // ASSERT_EQ needs a function that returns void, and it leaves only this helper; the calling
    // test goes on.
    ASSERT_EQ(fa, fb) << label << " ray " << i;
    hits += fa ? 1 : 0;
    if (fa) {
      // Distances are compared exactly and without a tolerance, which relies on the tree and the
      // shape doing the same arithmetic for a face. A change to just one of them shows up here.
      EXPECT_EQ(a.nearest, b.nearest) << label << " ray " << i;
      if (ha.face != hb.face) {
        // Two faces at the same distance (a shared edge): the tree's must hit there too.
        Ray c = rays[i];
        Vector2 uv;
        EXPECT_TRUE(shape.IntersectFaceRef(c, hb.face, &uv) && c.nearest == b.nearest) << label << " ray " << i;
      } else {
        EXPECT_EQ(ha.u, hb.u);
        EXPECT_EQ(ha.v, hb.v);
      }
    }
    Ray e = rays[i];
    Ray f = rays[i];
    // An any-hit query may stop at whichever face it meets first, so only the yes or no is
    // compared.
    EXPECT_EQ(shape.IntersectAllFaces(e, false, nullptr, nullptr), tree.IntersectAnyCulled(f, nullptr))
        << label << " any, ray " << i;
  }
  // If all rays missed, the comparisons above would pass without a single face being hit.
  EXPECT_GT(hits, 0) << label;
}

TEST(KdTree, QueriesEqualTheFaceByFaceTestsOverEveryBuild) {
  struct Case {
    const char* label;
    void (*make)(Shape*);
  };
  const Case cases[] = {
      {"sphere", [](Shape* s) { buildSphere(s, 24, 12); }},
      {"grid", [](Shape* s) { buildGrid(s, 16); }},
      {"random", [](Shape* s) { buildRandom(s, 600, false, 7); }},
      {"coplanar", [](Shape* s) { buildRandom(s, 300, true, 9); }},
  };
  for (const Case& c : cases) {
    // Four shapes, two culling settings and two split methods make 16 trees, each compared over
    // 1500 rays.
    for (bool singleSided : {false, true}) {
      for (bool sah : {true, false}) {
        Shape shape;
        c.make(&shape);
        // Must come before ResetForMesh, which takes the tree's culling from the shape.
        shape.setSingleSided(singleSided);
        freshen(&shape);
        KdTree tree;
        tree.ResetForMesh(&shape);
        ASSERT_EQ(tree.BuildFromMesh(meshParams(sah), nullptr), kOk) << c.label;
        ASSERT_TRUE(tree.isBuilt());
        // A depth above 1 shows that the build split the faces and didn't put them all into one
        // leaf.
        EXPECT_GT(tree.depth(), 1) << c.label;
        EXPECT_LE(tree.depth(), KdTree::kMaxDepth);
        const std::string label = std::string(c.label) + (sah ? " sah" : " simple") + (singleSided ? " culled" : "");
        expectSameAsBruteForce(shape, tree, randomRays(tree.bounds(), 1500, 3), label.c_str());
      }
    }
  }
}

TEST(KdTree, AShapeOfSeventyThousandTrianglesIsTracedWithItsOwnFaceIndexes) {
  Shape shape;
  // With 70000 triangles a 16-bit face index would wrap: 69999 would come out as 4463.
  buildRandom(&shape, 70000, false, 11);
  freshen(&shape);
  KdTree tree;
  tree.ResetForMesh(&shape);
  KdTreeBuildStats stats;
  ASSERT_EQ(tree.BuildFromMesh(meshParams(true), &stats), kOk);
  EXPECT_GT(stats.buildMilliseconds, 0.0);
  expectSameAsBruteForce(shape, tree, randomRays(tree.bounds(), 100, 5), "70000");
  // A ray straight at the last triangle names it, past any 16-bit index.
  const Vector3 c = shape.GetFaceCentre(69999);
  const Vector3 n = shape.GetFaceNormal(69999);
  Ray ray;
  // Starts 0.001 off the last triangle along its normal and looks back at it. Another random
  // triangle may lie in between, so the expected face comes from the brute-force query and isn't
  // written down as 69999.
  ray.set(c.plus(n.times(1e-3f)), n.negated(), 0.0f, 100.0f);
  ray.type = kRayTypeNoBackFaceRejection;
  RayHit hit;
  Ray brute = ray;
  RayHit bruteHit;
  ASSERT_TRUE(shape.IntersectAllFaces(brute, true, &bruteHit, nullptr));
  ASSERT_TRUE(tree.IntersectClosestCulled(ray, &hit));
  EXPECT_EQ(hit.face, bruteHit.face);
  // A face reference carries flag bits beside the index, so these are masked off before the
  // comparison.
  EXPECT_GT(hit.face & faceref::kIndexMask, 65535u);
}

TEST(KdTree, TheFaceARayStartsOnIsNotHitAgain) {
  Shape shape;
  buildGrid(&shape, 4);
  freshen(&shape);
  KdTree tree;
  tree.ResetForMesh(&shape);
  ASSERT_EQ(tree.BuildFromMesh(meshParams(true), nullptr), kOk);
  Ray ray;
  // The point (1.25, 1.5) is clear of the quad's edges and of both its diagonals, so just one face
  // is hit however the quad is split.
  ray.set({1.25f, 1.5f, -1.0f}, {0, 0, 1}, 0.0f, 100.0f);
  ray.type = kRayTypeNoBackFaceRejection;
  RayHit hit;
  ASSERT_TRUE(tree.IntersectClosestCulled(ray, &hit));
  Ray again;
  again.set({1.25f, 1.5f, -1.0f}, {0, 0, 1}, 0.0f, 100.0f);
  again.type = kRayTypeNoBackFaceRejection;
  // Apart from this the ray is the same. The grid is flat, so once this face is left out nothing
  // else lies on the ray and both queries must miss.
  again.startFace = hit.face;
  EXPECT_FALSE(tree.IntersectClosestCulled(again, nullptr));
  EXPECT_FALSE(tree.IntersectAnyCulled(again, nullptr));
}

TEST(KdTree, DepthLimitsAndTheSingleItemLeaf) {
  Shape one;
  buildShape(&one, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {});
  KdTree single;
  single.ResetForMesh(&one);
  ASSERT_EQ(single.BuildFromMesh(meshParams(true), nullptr), kOk);
  // Nodes take two words each and the root sits at words 2 and 3, so a lone leaf makes four words.
  // Its first word is the leaf bit combined with the item count, here 1.
  ASSERT_EQ(single.nodeWords().size(), 4u);
  EXPECT_EQ(single.nodeWords()[2], KdTree::kLeafBit | 1u);
  EXPECT_EQ(single.nodeWords()[3], 0u) << "the item itself";
  EXPECT_EQ(single.depth(), 1);

  // 100 faces with maxDepth 0: trunc(1.3 x 7) = 9 levels at most.
  for (bool sah : {true, false}) {
    Shape shape;
    buildRandom(&shape, 100, false, 4);
    KdTree tree;
    tree.ResetForMesh(&shape);
    KdTreeBuildParams params = meshParams(sah);
    params.leafSize = 0;
    params.maxBadSplits = 5;
    ASSERT_EQ(tree.BuildFromMesh(params, nullptr), kOk);
    EXPECT_LE(tree.depth(), 9);
    // The lower bound shows that the depth limit isn't met merely because the build hardly split
    // at all.
    EXPECT_GT(tree.depth(), 3);
  }

  // A shape without faces can't be built. Queries on such a tree must report no hit and leave the
  // ray's nearest value at 10.
  Shape empty;
  KdTree none;
  none.ResetForMesh(&empty);
  EXPECT_EQ(none.BuildFromMesh(meshParams(true), nullptr), kFailed);
  Ray ray;
  ray.set({0, 0, 1}, {0, 0, -1}, 0.0f, 10.0f);
  EXPECT_FALSE(none.IntersectClosestCulled(ray, nullptr));
  EXPECT_FALSE(none.IntersectAnyCulled(ray, nullptr));
  EXPECT_EQ(ray.nearest, 10.0f);
}

std::vector<std::uint8_t> writeTree(const KdTree& tree) {
  BinaryStreamWriter writer;
  // An ASSERT can't be used here because the helper returns a value.
  EXPECT_EQ(tree.Write(writer, nullptr), kOk);
  return writer.bytes();
}

TEST(KdTree, WriteThenReadKeepsNodeWordsAndItemOrder) {
  for (bool sah : {true, false}) {
    Shape shape;
    buildSphere(&shape, 16, 8);
    freshen(&shape);
    KdTree tree;
    tree.ResetForMesh(&shape);
    ASSERT_EQ(tree.BuildFromMesh(meshParams(sah), nullptr), kOk);
    const std::vector<std::uint8_t> bytes = writeTree(tree);
    MemoryStreamReader reader(bytes.data(), bytes.size());
    KdTree back;
    ASSERT_EQ(back.ReadForMesh(reader, &shape, nullptr), kOk);
    // Nothing may be left over: the reader has to take exactly what the writer produced.
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_EQ(back.items(), tree.items());
    EXPECT_EQ(back.depth(), tree.depth());
    // Leaf lists may be laid out apart; the written form is the same.
    EXPECT_EQ(writeTree(back), bytes);
    std::vector<std::uint32_t> inner;
    // Walks the nodes from the root at word 2. In an inner node both words must match; in a leaf
    // only the first, because the second may give the place of a list that was laid out elsewhere.
    for (std::size_t w = 2; w < tree.nodeWords().size(); w += 2) {
      EXPECT_EQ(back.nodeWords()[w], tree.nodeWords()[w]);
      if ((tree.nodeWords()[w] & KdTree::kLeafBit) == 0) {
        EXPECT_EQ(back.nodeWords()[w + 1], tree.nodeWords()[w + 1]);
      }
    }
    expectSameAsBruteForce(shape, back, randomRays(tree.bounds(), 300, 8), "read back");
  }
}

// Word offsets of the stored form of the tree over a two-triangle shape
// built as a root split with two leaves.
struct StoredTree {
  std::vector<std::uint32_t> words;
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
  }
};

// Copying the bytes gives the float's bit pattern without breaking the aliasing rules.
std::uint32_t bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

// depth, bounds, 2 items, 3 nodes: root split at x = 1 into two leaves.
StoredTree goodTree() {
  // Word 0 is the depth, 1 to 6 the bounds, 7 the item count, 8 and 9 the items, 10 the node
  // count, 11 and 12 the root, 13 to 16 the leaves, each a count and an item position. The root's
  // 16 is its first child's offset at 8 bytes a node, so node 2, with node 3 beside it; the low
  // two bits hold the axis, here 0 for x. In an item the top bit marks a triangle; without it the
  // value names a quad.
  return {{3, bits(0), bits(0), bits(0), bits(2), bits(1), bits(0), 2, 0x80000000u, 0x80000001u, 3, 16, bits(1.0f),
           0x80000001u, 0, 0x80000001u, 1}};
}

TEST(KdTree, ReadRejectsEveryMalformedTree) {
  Shape shape;
  buildShape(&shape, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}}, {{0, 1, 2}, {1, 3, 4}}, {});
  freshen(&shape);
  {
    const std::vector<std::uint8_t> bytes = goodTree().bytes();
    MemoryStreamReader reader(bytes.data(), bytes.size());
    KdTree tree;
    ASSERT_EQ(tree.ReadForMesh(reader, &shape, nullptr), kOk);
    EXPECT_EQ(tree.depth(), 2) << "walked, not the stored 3";
    Ray ray;
    // The point (1.8, 0.5) lies beyond the split at x = 1 and inside triangle 1 with its corners
    // (1, 0), (2, 0) and (2, 1), so the hit has to come from the second leaf.
    ray.set({1.8f, 0.5f, 1.0f}, {0, 0, -1}, 0.0f, 10.0f);
    RayHit hit;
    ASSERT_TRUE(tree.IntersectClosestCulled(ray, &hit));
    EXPECT_EQ(hit.face, 0x80000001u);
  }
  struct Case {
    const char* label;
    std::size_t word;
    std::uint32_t value;
  };
  const float nan = std::nanf("");
  // Each case changes one word of the good tree, so a rejection can be put down to that word. In
  // word 11, an offset of 8 is the root itself, and 24 would need nodes 3 and 4 where only three
  // nodes exist. In word 13, the low bits claim 256 items that the stream can't hold.
  const Case cases[] = {
      {"NaN bound", 1, bits(nan)},
      {"infinite bound", 4, bits(INFINITY)},
      {"inverted bounds", 4, bits(-1.0f)},
      {"no items", 7, 0},
      {"more items than bytes", 7, 1000000},
      {"more items than faces", 7, 3},
      {"face past the triangles", 9, 0x80000002u},
      {"triangle flagged as second half", 9, 0xC0000001u},
      {"quad face without quads", 9, 0},
      {"no nodes", 10, 0},
      {"more nodes than bytes", 10, 0x10000000u},
      {"axis 3", 11, 16 | 3},
      {"child offset not a multiple of 8", 11, 20},
      {"child at its parent (a cycle)", 11, 8},
      {"children beyond the array", 11, 24},
      {"NaN split", 12, bits(nan)},
      {"infinite split", 12, bits(-INFINITY)},
      {"leaf item past the items", 14, 2},
      {"leaf of more items than bytes", 13, 0x80000100u},
  };
  for (const Case& c : cases) {
    StoredTree stored = goodTree();
    stored.words[c.word] = c.value;
    const std::vector<std::uint8_t> bytes = stored.bytes();
    MemoryStreamReader reader(bytes.data(), bytes.size());
    KdTree tree;
    EXPECT_EQ(tree.ReadForMesh(reader, &shape, nullptr), kReadFailed) << c.label;
    EXPECT_FALSE(tree.isBuilt()) << c.label;
    Ray ray;
    // Aimed at triangle 0, which a tree kept from a half-finished read could still report.
    ray.set({0.2f, 0.2f, 1.0f}, {0, 0, -1}, 0.0f, 10.0f);
    EXPECT_FALSE(tree.IntersectClosestCulled(ray, nullptr)) << c.label;
  }
  // The good tree is 17 words or 68 bytes long. Cuts at 0, 3, 6 and so on up to 66 end the stream
  // both between words and inside them.
  for (std::size_t cut = 0; cut < goodTree().words.size() * 4; cut += 3) {
    std::vector<std::uint8_t> bytes = goodTree().bytes();
    bytes.resize(cut);
    MemoryStreamReader reader(bytes.data(), bytes.size());
    KdTree tree;
    EXPECT_EQ(tree.ReadForMesh(reader, &shape, nullptr), kReadFailed) << "cut at " << cut;
  }

  // A chain deeper than the stack allows: each inner node's right child is
  // the next inner node; the left ones are empty leaves.
  StoredTree deep;
  deep.words = {1, bits(0), bits(0), bits(0), bits(2), bits(1), bits(0), 1, 0x80000000u};
  // Two inner nodes more than the depth limit. Each brings one empty leaf, and one more leaf
  // closes the chain, which makes 2 x inner + 1 nodes.
  const int inner = KdTree::kMaxDepth + 2;
  deep.words.push_back(static_cast<std::uint32_t>(2 * inner + 1));
  // Node by node: each inner one's children are an empty leaf and the next inner one.
  std::vector<std::vector<std::uint32_t>> nodes(static_cast<std::size_t>(2 * inner + 2));
  // The variable at is the inner node being written and next is the first of its two children. In
  // the first round node 1 points to byte 16, node 2 becomes an empty leaf and node 3 the next
  // inner node; then next moves on to 4.
  int next = 2;
  int at = 1;
  for (int i = 0; i < inner; ++i) {
    nodes[static_cast<std::size_t>(at)] = {static_cast<std::uint32_t>(next * 8), bits(1.0f)};
    nodes[static_cast<std::size_t>(next)] = {0x80000000u};
    at = next + 1;
    next += 2;
  }
  nodes[static_cast<std::size_t>(at)] = {0x80000000u};
  // Stored nodes differ in length: an inner node takes two words, an empty leaf only its count
  // word. Child offsets therefore count nodes at 8 bytes each and aren't positions in the stream.
  // Entry 0 is unused, as numbering starts at 1.
  for (int n = 1; n <= 2 * inner + 1; ++n) {
    for (const std::uint32_t w : nodes[static_cast<std::size_t>(n)]) deep.words.push_back(w);
  }
  const std::vector<std::uint8_t> bytes = deep.bytes();
  MemoryStreamReader reader(bytes.data(), bytes.size());
  KdTree tree;
  EXPECT_EQ(tree.ReadForMesh(reader, &shape, nullptr), kReadFailed) << "too deep";

  // Two parents naming one pair of children is no tree.
  StoredTree shared;
  // Nodes 2 and 3 both give offset 32, which means nodes 4 and 5. The offsets are in range and
  // form no cycle, so checks for those two alone would let this through.
  shared.words = {2,           bits(0),     bits(0), bits(0),     bits(2),     bits(1),     bits(0), 1, 0x80000000u, 5,
                  16,          bits(1.0f),  32,      bits(1.0f),  32,          bits(1.0f),  0x80000000u, 0x80000000u};
  const std::vector<std::uint8_t> sharedBytes = shared.bytes();
  MemoryStreamReader sharedReader(sharedBytes.data(), sharedBytes.size());
  EXPECT_EQ(tree.ReadForMesh(sharedReader, &shape, nullptr), kReadFailed) << "shared children";
}

TEST(KdTree, ConcurrentQueriesAgree) {
  Shape shape;
  buildSphere(&shape, 32, 16);
  freshen(&shape);
  KdTree tree;
  tree.ResetForMesh(&shape);
  ASSERT_EQ(tree.BuildFromMesh(meshParams(true), nullptr), kOk);
  const std::vector<Ray> rays = randomRays(tree.bounds(), 2000, 21);
  auto run = [&](std::vector<float>* out) {
    for (const Ray& r : rays) {
      // The list of rays is shared between threads, so each query works on its own copy. A miss is
      // recorded as -1, which can't clash with a distance because these lie between 0 and 100.
      Ray ray = r;
      out->push_back(tree.IntersectClosestCulled(ray, nullptr) ? ray.nearest : -1.0f);
    }
  };
  std::vector<float> expected;
  // The answers of a single thread are taken first and serve as the reference.
  run(&expected);
  // Sized before the threads start, so the pointers to its elements stay valid and each thread
  // writes to its own vector.
  std::vector<std::vector<float>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(run, &r);
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(KdTree, ResetForMeshCullsSingleSidedShapes) {
  for (bool singleSided : {false, true}) {
    Shape shape;
    shape.setSingleSided(singleSided);
    KdTree tree;
    tree.ResetForMesh(&shape);
    EXPECT_EQ(tree.shape(), &shape);
    EXPECT_EQ(tree.culling(), singleSided);
    tree.Clear();
    EXPECT_EQ(tree.shape(), nullptr);
  }
}

// A field of traced objects: spheres of one shape and grids of another,
// each under its own placed and scaled transform.
struct SceneField {
  struct Object {
    Transform transform;
    MeshNode node;
  };

  explicit SceneField(int n, unsigned seed) {
    buildSphere(&sphere, 12, 8);
    buildGrid(&grid, 3);
    freshen(&sphere);
    freshen(&grid);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    std::uniform_real_distribution<float> s(0.3f, 1.2f);
    for (int i = 0; i < n; ++i) objects.push_back(std::make_unique<Object>());
    for (int i = 0; i < n; ++i) {
      Object& o = *objects[static_cast<std::size_t>(i)];
      o.transform.SetPositionXyz(u(rng), u(rng), u(rng));
      o.transform.SetScaleXyz(s(rng), s(rng), s(rng));
      // Objects 3, 7, 11 and so on are grids and the rest spheres, so a field of fewer than four
      // objects holds spheres only.
      o.node.SetTransformAndGeometry(&o.transform, i % 4 == 3 ? static_cast<Shape*>(&grid) : &sphere);
      // Every fifth object casts no shadow.
      o.node.SetNodeFlagBit5(i % 5 != 4);
    }
  }
  // The shapes and transforms are members here and the nodes only refer to them, so each node is
  // detached before those members are destroyed.
  ~SceneField() {
    for (auto& owned : objects) {
      Object& o = *owned;
      o.node.SetMaterial(nullptr, false);
      o.node.ReleaseGeometry();
      o.node.SetTransform(nullptr);
    }
  }

  std::vector<KdSceneItem> items() {
    std::vector<KdSceneItem> list;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // The code carries the object's index, and bruteAny pairs list[i] with objects[i], so the
      // list must keep the order of the objects.
      list.push_back({&objects[i]->node, KdSceneItem::CodeFor(objects[i]->node, static_cast<std::uint32_t>(i))});
    }
    return list;
  }

  // Object by object through each shape's own query.
  bool bruteClosest(Ray& ray, std::int32_t startObject, std::int32_t* object) {
    bool found = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Object& o = *objects[i];
      Ray local;
      o.transform.ParentToLocalRay(ray, &local);
      // Many objects share one shape, so a face reference alone doesn't tell which object it lies
      // on. It is passed on for the start object only.
      local.startFace = static_cast<std::int32_t>(i) == startObject ? ray.startFace : kNoFaceRef;
      auto* shape = static_cast<Shape*>(o.node.geometry());
      if (shape->IntersectAllFaces(local, true, nullptr, nullptr)) {
        // The local distance is taken over without scaling, as it counts along the same ray in
        // both spaces. It also shortens the ray for the objects that follow, so a later one wins
        // only if it is nearer.
        ray.nearest = local.nearest;
        *object = static_cast<std::int32_t>(i);
        found = true;
      }
    }
    return found;
  }
  bool bruteAny(const Ray& ray, std::int32_t excluded, const std::vector<KdSceneItem>& list) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if ((list[i].code & KdSceneItem::kCastsShadows) == 0) continue;
      Ray local;
      objects[i]->transform.ParentToLocalRay(ray, &local);
      const bool self = static_cast<std::int32_t>(i) == excluded;
      // The excluded object is still tested, but with reversed rejection and with the ray's start
      // face kept. The others are tested from both sides and without a start face.
      local.type = self ? kRayTypeReversedRejection : kRayTypeNoBackFaceRejection;
      if (!self) local.startFace = kNoFaceRef;
      if (static_cast<Shape*>(objects[i]->node.geometry())->IntersectAllFaces(local, false, nullptr, nullptr)) return true;
    }
    return false;
  }

  Shape sphere;
  Shape grid;
  // Held by pointer so that a transform keeps the address its node was given.
  std::vector<std::unique_ptr<Object>> objects;
};

KdTreeBuildParams sceneParams(bool sah, int objects) {
  KdTreeBuildParams params;
  params.useSah = sah ? 1 : 0;
  // For 48 objects log2 is about 5.58, which gives 2 x 5 + 2 = 12 levels; one object gives 2. The
  // count must be at least 1, since the logarithm of 0 isn't finite.
  params.maxDepth = 2 * static_cast<int>(std::floor(std::log2(static_cast<double>(objects)))) + 2;
  params.minFaces = 1;
  params.leafSize = 0;
  params.maxBadSplits = 2;
  params.traversalCost = 10.0f;
  params.intersectionCost = 20.0f;
  return params;
}

TEST(KdTreeScene, QueriesEqualObjectByObjectTests) {
  struct Case {
    const char* label;
    int objects;
    bool sah;
  };
  const Case cases[] = {{"one object", 1, true}, {"few, sah", 7, true}, {"many, sah", 48, true},
                        {"many, simple", 48, false}};
  for (const Case& c : cases) {
    SceneField field(c.objects, 5);
    const std::vector<KdSceneItem> items = field.items();
    KdTree tree;
    KdTreeBuildStats stats;
    ASSERT_EQ(tree.BuildScene(items, sceneParams(c.sah, c.objects), &stats), kOk) << c.label;
    EXPECT_TRUE(tree.isScene());
    EXPECT_EQ(tree.sceneItems().size(), items.size());
    const std::vector<Ray> rays = randomRays(tree.bounds(), 500, 9);
    int hits = 0;
    int shadowed = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      Ray a = rays[i];
      Ray b = rays[i];
      std::int32_t objectA = -1;
      std::int32_t objectB = -1;
      RayHit hit;
      const bool fa = field.bruteClosest(a, -1, &objectA);
      const bool fb = tree.IntersectClosest(b, -1, &hit, &objectB);
      ASSERT_EQ(fa, fb) << c.label << " ray " << i;
      if (fa) {
        ++hits;
        EXPECT_EQ(a.nearest, b.nearest) << c.label << " ray " << i;
        // Two objects meeting at the hit point may answer either.
        if (objectA != objectB) {
          Ray check = rays[i];
          std::int32_t unused = -1;
          EXPECT_TRUE(field.bruteClosest(check, -1, &unused) && check.nearest == b.nearest);
        }
      }
      // Lets each object take its turn as the excluded one: with 7 objects, ray 9 excludes object
      // 2.
      const std::int32_t excluded = static_cast<std::int32_t>(i % static_cast<std::size_t>(c.objects));
      Ray e = rays[i];
      Ray f = rays[i];
      const bool any = field.bruteAny(e, excluded, items);
      EXPECT_EQ(any, tree.IntersectAnyObject(f, excluded, nullptr)) << c.label << " any, ray " << i;
      shadowed += any ? 1 : 0;
    }
    EXPECT_GT(hits, 0) << c.label;
    EXPECT_GT(shadowed, 0) << c.label;
  }
}

TEST(KdTreeScene, AHitNamesItsFaceAndObjectApartAndSkipsTheStartFaceOnItsObjectOnly) {
  SceneField field(2, 1);
  // In a field of two, both objects are unit spheres. Placed at z = 0 and z = -3, they put
  // surfaces near z = 1, -1, -2 and -4 on a ray down the z axis, which gives the distances
  // expected below.
  field.objects[0]->transform.SetPositionXyz(0, 0, 0);
  field.objects[0]->transform.SetScaleXyz(1, 1, 1);
  field.objects[1]->transform.SetPositionXyz(0, 0, -3);
  field.objects[1]->transform.SetScaleXyz(1, 1, 1);
  KdTree tree;
  ASSERT_EQ(tree.BuildScene(field.items(), sceneParams(true, 2), nullptr), kOk);
  Ray ray;
  // The small offsets in x and y keep the ray off the pole, where twelve triangles meet in one
  // point.
  ray.set({0.01f, 0.02f, 5}, {0, 0, -1}, 0.0f, 100.0f);
  ray.type = kRayTypeNoBackFaceRejection;
  RayHit first;
  std::int32_t object = -1;
  ASSERT_TRUE(tree.IntersectClosest(ray, -1, &first, &object));
  EXPECT_EQ(object, 0);
  // The flat faces lie slightly inside the true sphere, hence the tolerance.
  EXPECT_NEAR(ray.nearest, 4.0f, 0.05f);
  // From the hit on, leaving its face: the far side of the same sphere.
  Ray on;
  on.set(ray.origin.plus(ray.direction.times(ray.nearest)), {0, 0, -1}, 0.0f, 100.0f);
  on.type = kRayTypeNoBackFaceRejection;
  on.startFace = first.face;
  RayHit second;
  ASSERT_TRUE(tree.IntersectClosest(on, 0, &second, &object));
  EXPECT_EQ(object, 0);
  EXPECT_NE(second.face, first.face);
  EXPECT_NEAR(on.nearest, 2.0f, 0.05f);
  // The same face reference on another object is no start face there.
  Ray below;
  below.set({0.01f, 0.02f, -1.5f}, {0, 0, -1}, 0.0f, 100.0f);
  below.type = kRayTypeNoBackFaceRejection;
  // Both objects share the sphere shape, and this ray enters object 1 at the same local spot as
  // the first ray entered object 0. The reference therefore names the very face that has to be hit
  // here.
  below.startFace = first.face;
  ASSERT_TRUE(tree.IntersectClosest(below, 0, nullptr, &object));
  EXPECT_EQ(object, 1);
  EXPECT_NEAR(below.nearest, 0.5f, 0.05f);
}

TEST(KdTreeScene, TheShadowBitFollowsTheFlagAndTheMaterialsTransparency) {
  struct Case {
    bool castsShadows;
    float transparency;  // below 0: no material
    bool expected;
  };
  // The limit lies between 0.5, which still casts a shadow, and 0.51, which doesn't. Without the
  // node's flag even an opaque material casts none.
  const Case cases[] = {{true, -1.0f, true}, {false, -1.0f, false}, {true, 0.5f, true},
                        {true, 0.51f, false}, {false, 0.0f, false}};
  for (const Case& c : cases) {
    SceneField field(1, 3);
    Material material;
    MeshNode& node = field.objects[0]->node;
    node.SetNodeFlagBit5(c.castsShadows);
    if (c.transparency >= 0.0f) {
      (void)material.SetTransparency(c.transparency);
      // Makes sure the material took the value unchanged; otherwise the case would test another
      // transparency than it names.
      ASSERT_EQ(material.transparency(), c.transparency);
      node.SetMaterial(&material, false);
    }
    // 77 has nothing to do with the object's place in the field, which shows that the index is
    // stored as given beside the shadow bit.
    const std::uint32_t code = KdSceneItem::CodeFor(node, 77);
    EXPECT_EQ(code & KdSceneItem::kIndexMask, 77u);
    EXPECT_EQ((code & KdSceneItem::kCastsShadows) != 0, c.expected) << c.transparency;
    // A shadow ray through the object finds it only when it casts shadows.
    field.objects[0]->transform.SetPositionXyz(0, 0, 0);
    KdTree tree;
    ASSERT_EQ(tree.BuildScene({{&node, code}}, sceneParams(true, 1), nullptr), kOk);
    Ray ray;
    ray.set({0.01f, 0.02f, 5}, {0, 0, -1}, 0.0f, 100.0f);
    EXPECT_EQ(tree.IntersectAnyObject(ray, -1, nullptr), c.expected);
    // The material is declared after the field and so is destroyed before it. The node has to drop
    // it first, or it would keep a pointer to a dead object.
    node.SetMaterial(nullptr, false);
  }
}

TEST(KdTreeScene, ObjectsWithoutAShapeAreLeftOutAndAnEmptySceneAnswersNoHit) {
  KdTree tree;
  EXPECT_EQ(tree.BuildScene({}, sceneParams(true, 1), nullptr), kFailed);
  EXPECT_FALSE(tree.isBuilt());
  MeshNode bare;
  // One node has no geometry and the other entry is null, so nothing remains to build from.
  EXPECT_EQ(tree.BuildScene({{&bare, 0}, {nullptr, 1}}, sceneParams(true, 1), nullptr), kFailed);
  Ray ray;
  ray.set({0, 0, 5}, {0, 0, -1}, 0.0f, 100.0f);
  EXPECT_FALSE(tree.IntersectClosest(ray, -1, nullptr, nullptr));
  EXPECT_FALSE(tree.IntersectAnyObject(ray, -1, nullptr));
  // A mesh tree answers no scene query.
  SceneField field(1, 2);
  KdTree mesh;
  mesh.ResetForMesh(&field.sphere);
  ASSERT_EQ(mesh.BuildFromMesh(meshParams(true), nullptr), kOk);
  EXPECT_FALSE(mesh.IntersectClosest(ray, -1, nullptr, nullptr));
}

TEST(KdTreeScene, ASceneTreeIsReadOnlyThroughAUniverse) {
  SceneField field(3, 4);
  KdTree tree;
  ASSERT_EQ(tree.BuildScene(field.items(), sceneParams(true, 3), nullptr), kOk);
  BinaryStreamWriter writer;
  EXPECT_EQ(tree.Write(writer, nullptr), kFailed) << "object references need the universe";
  const std::uint8_t bytes[64] = {};
  MemoryStreamReader reader(bytes, sizeof bytes);
  EXPECT_EQ(tree.Read(reader, nullptr), kReadFailed);
  // The scene built earlier is gone as well: a failed read leaves no old tree behind.
  EXPECT_FALSE(tree.isBuilt());
}

TEST(KdTreeScene, ConcurrentSceneQueriesAgreeOverPreparedShapes) {
  SceneField field(60, 8);
  // The tracer builds the shapes' trees before any scene query.
  const KdTreeBuildParams mesh = meshParams(true);
  // Both shapes are shared by the field's 60 objects, so their trees are made ready here, before
  // several threads query them at once.
  field.sphere.PrepareKdTree(true, &mesh, nullptr);
  field.grid.PrepareKdTree(true, &mesh, nullptr);
  ASSERT_TRUE(field.sphere.kdTree() != nullptr && field.sphere.kdTree()->isBuilt());
  ASSERT_TRUE(field.grid.kdTree() != nullptr && field.grid.kdTree()->isBuilt());
  KdTree tree;
  ASSERT_EQ(tree.BuildScene(field.items(), sceneParams(true, 60), nullptr), kOk);
  const std::vector<Ray> rays = randomRays(tree.bounds(), 1500, 17);
  auto run = [&](std::vector<float>* out) {
    for (const Ray& r : rays) {
      Ray ray = r;
      std::int32_t object = -1;
      // Packs the object and the distance into one float. Distances stay within 100, so steps of
      // 1000 keep the objects apart: object 3 at 2.5 gives 3002.5.
      out->push_back(tree.IntersectClosest(ray, -1, nullptr, &object) ? ray.nearest + 1000.0f * object : -1.0f);
    }
  };
  std::vector<float> expected;
  run(&expected);
  std::vector<std::vector<float>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(run, &r);
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace kestrane
