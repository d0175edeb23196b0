/*
 * Builds a kd-tree over the faces of one mesh or the objects of a scene, walks it for closest-hit
 * and any-hit ray queries, and stores and reloads it. A build gathers an item word and a box per
 * item at the same index, then splits recursively into a flat word array whose nodes refer to
 * children by byte offset. A scene query turns the ray into each met object's space and asks that
 * shape's own tree. BuildFromMesh needs ResetForMesh first; the other ways of filling the tree
 * reset it themselves. Queries leave the tree unchanged.
 */
#include "raytracer/KdTree.h"

#include "scene/Shape.h"
#include "behaviours/BoxOperations.h"
#include "core/BinaryStream.h"
#include "core/ClassCode.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "world/Universe.h"
#include "core/GeometryQueries.h"
#include "core/Ray.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

float axisOf(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

void setAxis(Vector3* v, int axis, float value) {
  if (axis == 0) {
    v->x = value;
  } else if (axis == 1) {
    v->y = value;
  } else {
    v->z = value;
  }
}

// Ties go to the earlier axis, x before y before z, so equal input gives equal trees.
int longestAxis(const BoundingBox& box) {
  const float x = box.max.x - box.min.x;
  const float y = box.max.y - box.min.y;
  const float z = box.max.z - box.min.z;
  if (x >= y && x >= z) return 0;
  return y >= z ? 1 : 2;
}

std::uint32_t floatBits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float bitsFloat(std::uint32_t u) {
  float f = 0.0f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Also refuses an inverted box (min above max). A NaN fails the isfinite tests, so boxes that pass
// can be sorted and compared without special cases.
bool finiteBox(const BoundingBox& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y) && std::isfinite(b.max.z) && b.min.x <= b.max.x && b.min.y <= b.max.y &&
         b.min.z <= b.max.z;
}

// The three corners of a face reference, or false when it names no face of
// the shape or a corner is out of range.
bool faceCorners(const Shape& shape, std::uint32_t ref, const Vector3** a, const Vector3** b, const Vector3** c,
                 Vector3* normal, Vector3 positions[3]) {
  const std::uint32_t index = ref & faceref::kIndexMask;
  const std::int32_t* v = nullptr;
  int second = 0;
  if ((ref & faceref::kTriangle) != 0) {
    // A triangle has no second half, so a reference with both bits set names nothing.
    if ((ref & faceref::kSecondHalf) != 0 || index >= static_cast<std::uint32_t>(shape.triangleCount())) return false;
    v = shape.triangles()[index].v;
    *normal = shape.triangleAttributes()[index].normal;
  } else {
    if (index >= static_cast<std::uint32_t>(shape.quadCount())) return false;
    v = shape.quads()[index].v;
    second = (ref & faceref::kSecondHalf) != 0 ? 1 : 0;
    *normal = second ? shape.quadAttributes()[index].secondNormal : shape.quadAttributes()[index].normal;
  }
  // A quad is cut along the diagonal from corner 0 to corner 2: the first half takes corners 0, 1,
  // 2 and the second 0, 2, 3.
  const std::int32_t k[3] = {v[0], v[1 + second], v[2 + second]};
  const auto n = static_cast<std::uint32_t>(shape.vertexCount());
  for (int i = 0; i < 3; ++i) {
    // The cast turns a negative index into a huge one, so a single comparison refuses both ends of
    // the range.
    if (static_cast<std::uint32_t>(k[i]) >= n) return false;
    positions[i] = shape.vertices()[k[i]].position();
  }
  *a = &positions[0];
  *b = &positions[1];
  *c = &positions[2];
  // The three pointers aim into the caller's positions array, so they last only as long as that
  // array does.
  return true;
}

// The node's geometry when it is a shape (the only kind a scene item traces).
Shape* shapeOf(const MeshNode& node) {
  // The kind check is what makes the cast below valid; callers treat null as nothing to trace.
  VertexGeometry* geometry = node.geometry();
  if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return nullptr;
  return static_cast<Shape*>(geometry);
}

// A shape's built tree is only read, so scene queries may run side by side
// over prepared shapes; a shape without one answers through its own query.
bool closestOnShape(Shape& shape, Ray& ray, RayHit* hit) {
  const KdTree* tree = shape.kdTree();
  if (tree != nullptr && tree->isBuilt()) return tree->IntersectClosestCulled(ray, hit);
  return shape.IntersectRay(ray, hit);
}

bool anyOnShape(Shape& shape, Ray& ray, RayHit* hit) {
  const KdTree* tree = shape.kdTree();
  if (tree != nullptr && tree->isBuilt()) return tree->IntersectAnyCulled(ray, hit);
  return shape.IntersectRayAny(ray, hit);
}

// Applies the same index and flag rules as faceCorners but does not look at the vertex indices;
// those are checked each time a query fetches the corners.
bool validFaceRef(const Shape& shape, std::uint32_t ref) {
  const std::uint32_t index = ref & faceref::kIndexMask;
  if ((ref & faceref::kTriangle) != 0) {
    return (ref & faceref::kSecondHalf) == 0 && index < static_cast<std::uint32_t>(shape.triangleCount());
  }
  return index < static_cast<std::uint32_t>(shape.quadCount());
}

}  // namespace

// --- build ------------------------------------------------------------------------------------

// A split event packed for a plain integer sort: the position's bits in
// float order, then end, planar, start at equal positions, then the item.
struct KdTree::Event {
  // Types are 0 start, 1 planar, 2 end. Flipping negatives and setting the top bit of the others
  // makes unsigned order follow float order: -1 becomes 0x407FFFFF, 0 becomes 0x80000000 and 1
  // becomes 0xBF800000. The type is stored as 2 - type in bits 30 and 31, so ends sort first, and
  // the item must fit in the 30 bits below.
  static std::uint64_t Pack(float position, std::uint32_t item, std::uint32_t type) {
    if (position == 0.0f) position = 0.0f;  // -0 sorts with +0
    const std::uint32_t u = floatBits(position);
    const std::uint32_t ordered = (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
    return (static_cast<std::uint64_t>(ordered) << 32) | (static_cast<std::uint64_t>(2 - type) << 30) | item;
  }
  // Undoes Pack's mapping: a set top bit means the value was not negative and only the bit is
  // dropped, otherwise all bits are flipped back.
  static float Position(std::uint64_t key) {
    const auto ordered = static_cast<std::uint32_t>(key >> 32);
    return bitsFloat((ordered & 0x80000000u) != 0 ? (ordered & 0x7FFFFFFFu) : ~ordered);
  }
  static std::int32_t Type(std::uint64_t key) { return 2 - static_cast<std::int32_t>((key >> 30) & 3u); }
};

// The state of one build. Item numbers index both boxes and the tree's mItems, so the two must
// stay parallel. The event buffer is shared by all levels of the recursion, which works because a
// node has finished with it before its children are built.
struct KdTree::Builder {
  KdTree& tree;
  const std::vector<BoundingBox>& boxes;
  KdTreeBuildParams params;
  std::vector<std::uint64_t> events;
  std::vector<std::uint8_t> side;  // per item: bit 0 left, bit 1 right

  // Appends a pair of nodes; the byte offset of the left one.
  std::uint32_t appendPair() {
    // A node is two words, so a pair takes 16 bytes; the first pair lands at offset 16, behind the
    // unused node and the root. The insert may move the array, which is why nodes are passed
    // around as offsets and not as pointers.
    const auto offset = static_cast<std::uint32_t>(tree.mNodes.size() * 4);
    tree.mNodes.insert(tree.mNodes.end(), 4, 0u);
    return offset;
  }

  // Writes the leaf bit and the item count in the first word. A single item sits in the second
  // word itself; otherwise that word is the start of a run in mLeafLists. An empty leaf has count
  // 0 and adds nothing to the lists.
  void makeLeaf(std::uint32_t node, const std::vector<std::uint32_t>& items) {
    const std::size_t word = node / 4;
    tree.mNodes[word] = kLeafBit | static_cast<std::uint32_t>(items.size());
    if (items.size() == 1) {
      tree.mNodes[word + 1] = items[0];
    } else {
      tree.mNodes[word + 1] = static_cast<std::uint32_t>(tree.mLeafLists.size());
      tree.mLeafLists.insert(tree.mLeafLists.end(), items.begin(), items.end());
    }
  }

  // Turns the node into an inner one, then builds or closes both children and answers the height
  // of this subtree. Cost builds set recurseAlways and go on while a child exceeds leafSize.
  // Simple builds go on only while a child has more than one item and a different count from its
  // parent, since an unchanged count means the plane separated nothing.
  int split(std::uint32_t node, const std::vector<std::uint32_t>& items, const BoundingBox& box, int depth,
            int badSplits, int axis, float plane, std::vector<std::uint32_t>& left,
            std::vector<std::uint32_t>& right, bool recurseAlways) {
    const std::uint32_t children = appendPair();
    // Child offsets are multiples of 8, so their low bits are free to hold the axis.
    tree.mNodes[node / 4] = children | static_cast<std::uint32_t>(axis);
    tree.mNodes[node / 4 + 1] = floatBits(plane);
    BoundingBox leftBox = box;
    BoundingBox rightBox = box;
    setAxis(&leftBox.max, axis, plane);
    setAxis(&rightBox.min, axis, plane);
    int deepest = 1;
    const std::size_t parentCount = items.size();
    auto child = [&](std::uint32_t at, std::vector<std::uint32_t>& list, const BoundingBox& childBox) {
      const bool recurse = recurseAlways ? list.size() > static_cast<std::size_t>(params.leafSize)
                                         : (list.size() > 1 && list.size() != parentCount);
      // The depth and bad-split limits are not checked here; the child's own build call checks
      // them and may still end as a leaf.
      if (recurse) {
        deepest = std::max(deepest, params.useSah ? buildSah(at, list, childBox, depth + 1, badSplits)
                                                  : buildSimple(at, list, childBox, depth + 1));
      } else {
        makeLeaf(at, list);
      }
    };
    child(children, left, leftBox);
    // The left list is released before the right side is built, so finished lists do not pile up
    // along the recursion.
    left.clear();
    left.shrink_to_fit();
    child(children + 8, right, rightBox);
    return 1 + deepest;
  }

  // Picks the plane with the lowest estimated cost, where a child's share of the cost is its
  // surface area over the node's times its item count. Planes are tried only at the bounds of the
  // items. The items vector is emptied once a split is settled, so the caller must not use it
  // afterwards.
  int buildSah(std::uint32_t node, std::vector<std::uint32_t>& items, const BoundingBox& box, int depth,
               int badSplits) {
    const std::size_t count = items.size();
    const float ex = box.max.x - box.min.x;
    const float ey = box.max.y - box.min.y;
    const float ez = box.max.z - box.min.z;
    const float area = 2.0f * (ex * ey + ex * ez + ey * ez);
    const bool flat = !(ex > 0.0f) || !(ey > 0.0f) || !(ez > 0.0f);
    // A box without area gives no cost to compare.
    if (count <= static_cast<std::size_t>(params.leafSize) || depth >= params.maxDepth || (count == 1 && flat) ||
        !(area > 0.0f) || !std::isfinite(area)) {
      makeLeaf(node, items);
      return 1;
    }
    // What it costs to test every item here; the split costs below are measured against it.
    const float leafCost = params.intersectionCost * static_cast<float>(count);
    const float invArea = 1.0f / area;
    float best = 0.0f;
    bool haveBest = false;
    int bestAxis = 0;
    float bestPlane = 0.0f;
    bool bestLeftSide = false;
    const int first = longestAxis(box);
    for (int round = 0; round < 3; ++round) {
      const int axis = (first + round) % 3;
      // The longest axis goes first, and the others are tried only while no plane has beaten the
      // plain leaf.
      if (haveBest && best < leafCost) break;
      events.clear();
      for (const std::uint32_t i : items) {
        const float lo = axisOf(boxes[i].min, axis);
        const float hi = axisOf(boxes[i].max, axis);
        // A box flat on this axis gives one planar event instead of a start and an end, so that
        // its side can be chosen by cost.
        if (lo == hi) {
          events.push_back(Event::Pack(lo, i, 1));
        } else {
          events.push_back(Event::Pack(lo, i, 0));
          events.push_back(Event::Pack(hi, i, 2));
        }
      }
      std::sort(events.begin(), events.end());
      const float lo = axisOf(box.min, axis);
      const float hi = axisOf(box.max, axis);
      // The node's extents on the other two axes; both children share them, and only the extent
      // along the split axis changes with the plane.
      const float a = axis == 0 ? ey : ex;
      const float b = axis == 2 ? ey : ez;
      std::int64_t nLeft = 0;
      auto nRight = static_cast<std::int64_t>(count);
      std::int64_t planar = 0;
      for (const std::uint64_t key : events) {
        const float p = Event::Position(key);
        const std::int32_t type = Event::Type(key);
        // An item ending at p no longer counts on the right, so it leaves before the cost is
        // taken, while one starting at p joins the left only afterwards. With items 0..1 and 1..2,
        // the plane at 1 is therefore costed with one item on each side.
        if (type == 2) --nRight;
        if (type == 1) {
          planar = 1;
          ++nLeft;
        }
        // Item boxes are not clipped to the node, so p may lie outside it. A plane on the node's
        // own face counts only when both sides would hold items.
        const bool candidate = (p > lo && p < hi) || (nLeft > 0 && nRight > 0 && p >= lo && p <= hi);
        if (candidate) {
          const float areaLeft = 2.0f * (a * b + (a + b) * (p - lo));
          const float areaRight = 2.0f * (a * b + (a + b) * (hi - p));
          // The traversal cost is paid in full; the bonus scales only the intersection part. An
          // emptyBonus of 0.2, for instance, multiplies that part by 0.8.
          auto cost = [&](std::int64_t l, std::int64_t r, bool bonus) {
            return params.traversalCost + params.intersectionCost * invArea *
                                              (areaRight * static_cast<float>(r) + areaLeft * static_cast<float>(l)) *
                                              (1.0f - (bonus ? params.emptyBonus : 0.0f));
          };
          // Costs the plane with the planar item, if there is one, on the left. The bonus goes to
          // a plane that cuts off an empty side of real width.
          float c = cost(nLeft, nRight - planar, (nLeft == 0 && p > lo) || (nRight == planar && p < hi));
          bool leftSide = true;
          if (type == 1) {
            // The same plane with the planar item on the right. On equal cost the right side wins.
            const float onRight = cost(nLeft - 1, nRight, (nLeft == 1 && p > lo) || (nRight == 0 && p < hi));
            if (onRight <= c) {
              c = onRight;
              leftSide = false;
            }
          }
          // The strict comparison keeps the earlier plane on a tie, and so favours the longer
          // axis.
          if (std::isfinite(c) && (!haveBest || c < best)) {
            haveBest = true;
            best = c;
            bestAxis = axis;
            bestPlane = p;
            bestLeftSide = leftSide;
          }
        }
        if (type == 0) ++nLeft;
        if (type == 1) {
          // Only now does the planar item leave the right count; the costs above needed it there
          // for the second placement.
          planar = 0;
          --nRight;
        }
      }
    }
    if (!haveBest) {
      makeLeaf(node, items);
      return 1;
    }
    std::vector<std::uint32_t> left;
    std::vector<std::uint32_t> right;
    // An item that crosses the plane goes into both lists, and one that merely touches it goes
    // into one. With the plane at 1, 0..1 goes left, 1..2 goes right and 0.5..1.5 goes to both.
    for (const std::uint32_t i : items) {
      const float lo = axisOf(boxes[i].min, bestAxis);
      const float hi = axisOf(boxes[i].max, bestAxis);
      // An item lying flat in the plane meets neither comparison below and would be lost without
      // this case; it goes to the side that was costed cheaper.
      if (lo == hi && lo == bestPlane) {
        (bestLeftSide ? left : right).push_back(i);
        continue;
      }
      if (lo < bestPlane) left.push_back(i);
      if (hi > bestPlane) right.push_back(i);
    }
    int nextBad = badSplits;
    // Every plane costs more than a leaf. Such a split is still tried when both sides hold items,
    // because a later one may pay off, but it is counted.
    if (best > leafCost) {
      if (left.empty() || right.empty()) {
        makeLeaf(node, items);
        return 1;
      }
      // The count is handed down to both children and is not reset by a good split, so it limits
      // the bad splits on one path from the root.
      nextBad = badSplits + 1;
    }
    if (nextBad > params.maxBadSplits) {
      makeLeaf(node, items);
      return 1;
    }
    // The list is freed only here, after the last exit that still needed it for a leaf. split()
    // receives an empty list in its place, as it does not read the parent's count in this mode.
    items.clear();
    items.shrink_to_fit();
    std::vector<std::uint32_t> none;
    return split(node, none, box, depth, nextBad, bestAxis, bestPlane, left, right, true);
  }

  // Splits near the middle of the box without a cost model: each axis offers one plane, and the
  // one with the most even item counts wins. leafSize and the bad-split limit play no part here.
  int buildSimple(std::uint32_t node, std::vector<std::uint32_t>& items, const BoundingBox& box, int depth) {
    const std::size_t count = items.size();
    if (count == 1 || depth >= params.maxDepth) {
      makeLeaf(node, items);
      return 1;
    }
    const int first = longestAxis(box);
    bool have = false;
    std::int64_t bestBalance = 0;
    int bestAxis = 0;
    float bestPlane = 0.0f;
    side.resize(boxes.size());
    std::vector<std::uint8_t> bestSide(count);
    std::vector<std::uint8_t> trial(count);
    for (int round = 0; round < 3; ++round) {
      const int axis = (first + round) % 3;
      const float lo = axisOf(box.min, axis);
      const float hi = axisOf(box.max, axis);
      const float c = 0.5f * (lo + hi);
      std::int64_t below = 0;
      std::int64_t above = 0;
      for (const std::uint32_t i : items) {
        // Counts the items wholly on either side of the centre; the plane is then looked for on
        // the side that holds more of them.
        if (axisOf(boxes[i].max, axis) <= c) ++below;
        if (axisOf(boxes[i].min, axis) >= c) ++above;
      }
      const bool wantBelow = above < below;
      bool found = false;
      float plane = 0.0f;
      for (const std::uint32_t i : items) {
        // Takes the item bound nearest the centre on the chosen side. For a box 0..10 with items
        // 0..1, 2..3 and 8..9, two lie below 5 and one above, so the plane is 3, with two items
        // left and one right.
        for (const float f : {axisOf(boxes[i].min, axis), axisOf(boxes[i].max, axis)}) {
          if (!(f >= lo && f <= hi)) continue;
          if (wantBelow ? !(f < c) : !(f >= c)) continue;
          if (!found || std::fabs(f - c) < std::fabs(plane - c)) {
            plane = f;
            found = true;
          }
        }
      }
      // This axis has no item bound inside the box on the wanted side.
      if (!found) continue;
      std::int64_t nLeft = 0;
      std::int64_t nRight = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const float mn = axisOf(boxes[items[k]].min, axis);
        const float mx = axisOf(boxes[items[k]].max, axis);
        std::uint8_t s = 0;
        // A flat item in the plane goes to the side with fewer items so far, and to the right on a
        // tie. The outcome depends on item order, so the sides are recorded here and reused for
        // the final lists.
        if (mn == plane && mx == plane) {
          s = nLeft < nRight ? 1 : 2;
        } else {
          if (mn < plane) s |= 1;
          if (plane < mx) s |= 2;
        }
        if ((s & 1) != 0) ++nLeft;
        if ((s & 2) != 0) ++nRight;
        trial[k] = s;
      }
      // A plane that leaves one side empty is refused, since it would bring the build no nearer to
      // single items.
      if (nLeft == 0 || nRight == 0) continue;
      const std::int64_t balance = nLeft > nRight ? nLeft - nRight : nRight - nLeft;
      if (!have || balance < bestBalance) {
        have = true;
        bestBalance = balance;
        bestAxis = axis;
        bestPlane = plane;
        bestSide = trial;
      }
    }
    if (!have) {
      makeLeaf(node, items);
      return 1;
    }
    std::vector<std::uint32_t> left;
    std::vector<std::uint32_t> right;
    for (std::size_t k = 0; k < count; ++k) {
      if ((bestSide[k] & 1) != 0) left.push_back(items[k]);
      if ((bestSide[k] & 2) != 0) right.push_back(items[k]);
    }
    // The unsplit list goes along because split() compares each child's count with it to notice a
    // split that made no progress.
    return split(node, items, box, depth, 0, bestAxis, bestPlane, left, right, false);
  }
};

KdTree::~KdTree() { Clear(); }

std::uint32_t KdSceneItem::CodeFor(const MeshNode& node, std::uint32_t index) {
  std::uint32_t code = index & kIndexMask;
  const Material* material = node.material();
  if ((node.nodeFlags() & SpatialNode::kFlagBit5) != 0 && (material == nullptr || material->transparency() <= 0.5f)) {
    code |= kCastsShadows;
  }
  return code;
}

// Empties the built data but leaves the shape, the culling flag and the scene flag, so a failed
// build or read keeps the tree's mode.
void KdTree::freeTree() {
  mItems = {};
  mSceneItems = {};
  mNodes = {};
  mLeafLists = {};
  mDepth = 0;
  mBounds.SetEmpty();
  mTraversalBox.SetEmpty();
}

void KdTree::Clear() {
  freeTree();
  mShape = nullptr;
  mCulling = false;
  mScene = false;
}

// Leaves an unbuilt scene tree: queries answer false, and Write stores it as the empty scene
// record.
void KdTree::ResetForScene() {
  freeTree();
  mShape = nullptr;
  mCulling = false;
  mScene = true;
}

// Keeps the plain pointer, so the shape must outlive its use here. The single-sided setting is
// copied at this moment; changing it on the shape later does not reach the tree.
void KdTree::ResetForMesh(Shape* shape) {
  freeTree();
  mScene = false;
  mShape = shape;
  mCulling = shape != nullptr && shape->singleSided();
}

// Expects mItems to be filled, not empty, and parallel to boxes; both callers see to that. On
// failure the tree is emptied.
ResultCode KdTree::build(const std::vector<BoundingBox>& boxes, const KdTreeBuildParams& params) {
  const auto count = static_cast<std::uint32_t>(mItems.size());
  Builder builder{*this, boxes, params, {}, {}};
  if (params.maxDepth <= 0) {
    // The default depth grows with the logarithm of the item count: 100 items give e = 6 and 1.3 x
    // 7 = 9.1, so 9 levels. One item gives 1, which makes the root a leaf.
    const int e = static_cast<int>(std::floor(std::log2(static_cast<double>(count))));
    builder.params.maxDepth = static_cast<int>(1.3 * (e + 1));
  }
  // A hard limit even for a depth the caller asked for, because the walk's stack is sized by
  // kMaxDepth.
  builder.params.maxDepth = std::min(builder.params.maxDepth, kMaxDepth);
  builder.params.leafSize = std::max(builder.params.leafSize, 0);
  mBounds.SetEmpty();
  for (const BoundingBox& b : boxes) mBounds.Merge(b);
  if (!finiteBox(mBounds)) {
    freeTree();
    return kFailed;
  }
  // Queries clip the ray against this box, while mBounds is what gets stored; readBody enlarges it
  // again in the same way.
  mTraversalBox.SetEnlarged(mBounds, 1e-6f);
  mNodes.assign(4, 0u);  // the unused node 0 and the root
  mNodes.reserve(std::size_t{4} * count + 4);
  std::vector<std::uint32_t> all(count);
  for (std::uint32_t i = 0; i < count; ++i) all[i] = i;
  // Enough for every node: a child's list is no longer than the full one, and an item gives at
  // most two events.
  if (params.useSah) builder.events.reserve(std::size_t{2} * count);
  // Offset 8 is the root, and the root counts as depth 1.
  mDepth = params.useSah ? builder.buildSah(8, all, mBounds, 1, 0) : builder.buildSimple(8, all, mBounds, 1);
  mNodes.shrink_to_fit();
  mLeafLists.shrink_to_fit();
  return kOk;
}

// Builds over the shape given to ResetForMesh and fails without one or without faces. A context
// that is not null must point to a KdTreeBuildStats. The time is added to what is there already,
// so one object can total several builds; the early failures add nothing.
ResultCode KdTree::BuildFromMesh(const KdTreeBuildParams& params, void* context) {
  freeTree();
  if (mShape == nullptr || mShape->faceCount() == 0) return kFailed;
  const auto start = std::chrono::steady_clock::now();
  const Shape& shape = *mShape;
  std::vector<BoundingBox> boxes;
  // A quad counts twice, as each half is an item of its own: 10 triangles and 5 quads give room
  // for 20.
  const std::size_t total = static_cast<std::size_t>(shape.triangleCount()) + 2u * static_cast<std::size_t>(shape.quadCount());
  boxes.reserve(total);
  mItems.reserve(total);
  auto add = [&](std::uint32_t ref) {
    const Vector3* a = nullptr;
    const Vector3* b = nullptr;
    const Vector3* c = nullptr;
    Vector3 normal;
    Vector3 p[3];
    // A face with a bad corner is never hit by the face-by-face test either.
    if (!faceCorners(shape, ref, &a, &b, &c, &normal, p)) return;
    BoundingBox box;
    box.Set(a->x, a->y, a->z, a->x, a->y, a->z);
    box.AddPoint(*b);
    box.AddPoint(*c);
    if (!finiteBox(box)) return;
    // Box and reference are appended together, so a skipped face leaves no gap between the two
    // arrays.
    boxes.push_back(box);
    mItems.push_back(ref);
  };
  for (int t = 0; t < shape.triangleCount(); ++t) add(static_cast<std::uint32_t>(t) | faceref::kTriangle);
  for (int q = 0; q < shape.quadCount(); ++q) {
    add(static_cast<std::uint32_t>(q));
    add(static_cast<std::uint32_t>(q) | faceref::kSecondHalf);
  }
  // The build's sort keys hold an item index in 30 bits.
  if (mItems.empty() || mItems.size() >= (std::size_t{1} << 30)) {
    freeTree();
    return kFailed;
  }
  const ResultCode result = build(boxes, params);
  if (context != nullptr) {
    static_cast<KdTreeBuildStats*>(context)->buildMilliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return result;
}

// Builds over the items' boxes after their transforms, skipping items without a shape or a usable
// box. The items keep plain node pointers, so the nodes must outlive the tree's use. The boxes are
// fixed here while queries read the transforms anew, so a moved node needs a new build.
ResultCode KdTree::BuildScene(const std::vector<KdSceneItem>& items, const KdTreeBuildParams& params,
                              KdTreeBuildStats* stats) {
  ResetForScene();
  const auto start = std::chrono::steady_clock::now();
  std::vector<BoundingBox> boxes;
  boxes.reserve(items.size());
  mItems.reserve(items.size());
  mSceneItems.reserve(items.size());
  for (const KdSceneItem& item : items) {
    if (item.node == nullptr || shapeOf(*item.node) == nullptr) continue;
    const BoundingBox* local = item.node->GetLocalBoundingBox();
    if (local == nullptr || local->IsEmpty()) continue;
    BoundingBox world = *local;
    if (const Transform* transform = item.node->transform()) {
      TransformBox(*local, transform->GetMatrix(), &world);
      (void)transform->GetInverseMatrix();
    }
    if (!finiteBox(world)) continue;
    boxes.push_back(world);
    // The object number a query reports comes from this code and not from the slot, so skipped
    // items do not shift it.
    mItems.push_back(item.code);
    mSceneItems.push_back(item);
  }
  // The same 30-bit limit as for meshes. The reset keeps scene mode, so the tree then behaves as
  // an empty scene.
  if (mItems.empty() || mItems.size() >= (std::size_t{1} << 30)) {
    ResetForScene();
    return kFailed;
  }
  const ResultCode result = build(boxes, params);
  if (Failed(result)) ResetForScene();
  if (stats != nullptr) {
    stats->buildMilliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return result;
}

// --- queries ----------------------------------------------------------------------------------

// The walk shared by every query: test(item) answers whether the item was
// hit; the any-hit walks stop there. True when an any-hit walk stopped.
template <bool kAny, typename Test>
bool KdTree::walk(Ray& ray, Test& test) const {
  float tmin = 0.0f;
  float tmax = 0.0f;
  Ray clip = ray;
  // Nothing past a hit already known needs visiting, so the clip range ends at the nearer of the
  // two limits.
  clip.upper = std::min(ray.upper, ray.nearest);
  if (!mTraversalBox.IntersectRay(clip, &tmin, &tmax, nullptr)) return false;
  // The walk is the calling thread's own: the stack lives here and the tree
  // is only read, so queries may run side by side.
  struct Entry {
    std::uint32_t node;
    float tmin;
    float tmax;
  };
  // Going down pushes at most one entry per inner node on the path, and both the builder and
  // readBody hold the depth to kMaxDepth.
  Entry stack[kMaxDepth + 1];
  int fill = 0;
  const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const std::uint32_t* nodes = mNodes.data();
  std::uint32_t node = 8;
  for (;;) {
    // Nodes come off the stack from front to back, so once one starts beyond the nearest hit the
    // remaining ones do too.
    if (!kAny && tmin > ray.nearest) break;
    const std::uint32_t w0 = nodes[node / 4];
    if ((w0 & kLeafBit) == 0) {
      const int axis = static_cast<int>(w0 & 3u);
      const float plane = bitsFloat(nodes[node / 4 + 1]);
      const std::uint32_t left = w0 & ~3u;
      const std::uint32_t right = left + 8;
      const float o = origin[axis];
      const float d = direction[axis];
      if (d == 0.0f) {
        // Parallel to the plane: one side, or both for a ray lying in it.
        if (o < plane) {
          node = left;
        } else if (o > plane) {
          node = right;
        } else {
          // The ray may touch items on either side, so both are visited over the same range.
          stack[fill++] = {right, tmin, tmax};
          node = left;
        }
        continue;
      }
      const float t = (plane - o) * ray.reciprocal[axis];
      // The near side is the one holding the origin; for an origin on the plane it is the side the
      // ray heads into.
      const bool leftFirst = o < plane || (o == plane && d < 0.0f);
      const std::uint32_t nearNode = leftFirst ? left : right;
      const std::uint32_t farNode = leftFirst ? right : left;
      // The plane is behind the origin or beyond the range, so only the near side is crossed.
      // Writing the test as a negation sends a NaN here as well.
      if (!(t <= tmax) || t <= 0.0f) {
        node = nearNode;
      } else if (t < tmin) {
        node = farNode;
      } else {
        // The plane cuts the range. For 2..10 with t = 5, the near child is walked over 2..5 and
        // the far one waits with 5..10; t = 12 would take only the near side and t = 1 only the
        // far one.
        stack[fill++] = {farNode, t, tmax};
        tmax = t;
        node = nearNode;
      }
      continue;
    }
    const std::uint32_t count = w0 & ~kLeafBit;
    if (count == 1) {
      // A closest walk ignores the answer and goes on; its test records the hit itself.
      if (test(nodes[node / 4 + 1]) && kAny) return true;
    } else {
      const std::uint32_t* list = mLeafLists.data() + nodes[node / 4 + 1];
      for (std::uint32_t k = 0; k < count; ++k) {
        if (test(list[k]) && kAny) return true;
      }
    }
    if (fill == 0) break;
    --fill;
    node = stack[fill].node;
    tmin = stack[fill].tmin;
    tmax = stack[fill].tmax;
  }
  return false;
}

// Tests the mesh's faces through walk(). A scene tree has no shape and answers false. *hit is
// written only when something was hit, and hit may be null.
template <bool kAny>
bool KdTree::traverse(Ray& ray, RayHit* hit) const {
  if (!isBuilt() || mShape == nullptr) return false;
  const Shape& shape = *mShape;
  const bool culling = mCulling && ray.type != kRayTypeNoBackFaceRejection;
  bool found = false;
  RayHit best;
  auto testItem = [&](std::uint32_t item) {
    const std::uint32_t ref = mItems[item];
    // Only the very face the ray starts on is skipped; the other half of the same quad has its own
    // reference and is still tested.
    if (ref == ray.startFace) return false;
    const Vector3* a = nullptr;
    const Vector3* b = nullptr;
    const Vector3* c = nullptr;
    Vector3 normal;
    Vector3 p[3];
    // Corners are read from the shape at query time while the boxes date from the build, so a
    // shape whose vertices move needs a new build.
    if (!faceCorners(shape, ref, &a, &b, &c, &normal, p)) return false;
    if (culling) {
      const float d = normal.dot(ray.direction);
      // Normally only faces whose normal points against the ray count, and with reversed rejection
      // only those pointing along it. An edge-on face, with d = 0, is refused both ways.
      if (ray.type == kRayTypeReversedRejection ? !(d > 0.0f) : !(d < 0.0f)) return false;
    }
    Vector2 uv;
    if (!IntersectRayTriangle(ray, *a, *b, *c, &uv)) return false;
    found = true;
    // Each accepted face replaces the one before, so a closest query relies on
    // IntersectRayTriangle to accept only nearer hits. A face in several leaves may be tested more
    // than once.
    best.face = ref;
    best.u = uv.x;
    best.v = uv.y;
    return true;
  };
  (void)walk<kAny>(ray, testItem);
  if (found && hit != nullptr) {
    hit->face = best.face;
    hit->extraA = -1;
    hit->extraB = -1;
    hit->u = best.u;
    hit->v = best.v;
  }
  return found;
}

namespace {

// Per-thread mailboxes of the scene queries: an object that sits in several
// leaves is asked once a query. Stamps are query numbers of this thread, so
// one array serves every tree; it grows only to the largest tree queried.
struct SceneMailboxes {
  std::vector<std::uint32_t> stamps;
  std::uint32_t query = 0;

  // Starts a query and answers its number. New slots hold 0 and numbers start at 1, so a fresh
  // slot never looks visited. When the counter wraps to 0, old stamps could match numbers about to
  // be used again, so all are cleared and counting restarts at 1.
  std::uint32_t Begin(std::size_t items) {
    if (stamps.size() < items) stamps.resize(items, 0u);
    if (++query == 0) {
      std::fill(stamps.begin(), stamps.end(), 0u);
      query = 1;
    }
    return query;
  }
};

SceneMailboxes& sceneMailboxes() {
  thread_local SceneMailboxes boxes;
  return boxes;
}

}  // namespace

// Finds the nearest object hit and the face on it. ray.nearest shrinks as hits are found, which
// also ends the walk early; on a miss *hit and *outObject stay untouched.
bool KdTree::IntersectClosest(Ray& ray, std::int32_t startObject, RayHit* hit, std::int32_t* outObject) const {
  if (!mScene || !isBuilt()) return false;
  SceneMailboxes& mail = sceneMailboxes();
  const std::uint32_t query = mail.Begin(mSceneItems.size());
  // Taken after Begin, which may move the array when it grows.
  std::uint32_t* stamps = mail.stamps.data();
  bool found = false;
  std::int32_t bestObject = -1;
  RayHit best;
  auto testItem = [&](std::uint32_t item) {
    if (stamps[item] == query) return false;
    // Marked before the test, so an object that was missed is not asked again from another leaf
    // either.
    stamps[item] = query;
    const KdSceneItem& scene = mSceneItems[item];
    Shape* shape = shapeOf(*scene.node);
    if (shape == nullptr) return false;
    const Transform* transform = scene.node->transform();
    const auto object = static_cast<std::int32_t>(scene.code & KdSceneItem::kIndexMask);
    Ray local;
    if (transform != nullptr) {
      transform->ParentToLocalRay(ray, &local);
    } else {
      local = ray;
    }
    // A face reference means something only within its own shape, so on other objects the same
    // number must not hide a face.
    local.startFace = object == startObject ? ray.startFace : kNoFaceRef;
    RayHit h;
    if (!closestOnShape(*shape, local, &h)) return false;
    // The local distance is copied back as it is, which is right only while ParentToLocalRay keeps
    // the ray's parameter the same in both spaces.
    ray.nearest = local.nearest;
    best = h;
    bestObject = object;
    found = true;
    return true;
  };
  (void)walk<false>(ray, testItem);
  if (found) {
    if (hit != nullptr) *hit = best;
    if (outObject != nullptr) *outObject = bestObject;
  }
  return found;
}

// Answers whether any shadow-casting object blocks the ray, stopping at the first one found. That
// need not be the nearest, and the caller's ray.nearest is not updated here.
bool KdTree::IntersectAnyObject(Ray& ray, std::int32_t excludedObject, RayHit* hit) const {
  if (!mScene || !isBuilt()) return false;
  SceneMailboxes& mail = sceneMailboxes();
  const std::uint32_t query = mail.Begin(mSceneItems.size());
  std::uint32_t* stamps = mail.stamps.data();
  auto testItem = [&](std::uint32_t item) {
    if (stamps[item] == query) return false;
    stamps[item] = query;
    const KdSceneItem& scene = mSceneItems[item];
    if ((scene.code & KdSceneItem::kCastsShadows) == 0) return false;
    Shape* shape = shapeOf(*scene.node);
    if (shape == nullptr) return false;
    const Transform* transform = scene.node->transform();
    const auto object = static_cast<std::int32_t>(scene.code & KdSceneItem::kIndexMask);
    Ray local;
    if (transform != nullptr) {
      transform->ParentToLocalRay(ray, &local);
    } else {
      local = ray;
    }
    // The excluded object is not skipped: it is tested with reversed rejection and keeps its start
    // face, while the others are tested without back-face rejection and without a start face.
    local.type = object == excludedObject ? kRayTypeReversedRejection : kRayTypeNoBackFaceRejection;
    if (object != excludedObject) local.startFace = kNoFaceRef;
    return anyOnShape(*shape, local, hit);
  };
  return walk<true>(ray, testItem);
}

bool KdTree::IntersectClosestCulled(Ray& ray, RayHit* hit) const { return traverse<false>(ray, hit); }

bool KdTree::IntersectAnyCulled(Ray& ray, RayHit* hit) const { return traverse<true>(ray, hit); }

// --- stored form ------------------------------------------------------------------------------

ResultCode KdTree::Write(BinaryStreamWriter& writer, Universe* universe) const {
  if (!isBuilt() && mScene) {
    // A scene without traced objects: depth, zero bounds, no items, no nodes.
    for (int i = 0; i < 9; ++i) {
      const ResultCode r = writer.WriteInt32(0);
      if (Failed(r)) return r;
    }
    return kOk;
  }
  if (!isBuilt()) return kFailed;
  ResultCode r = writer.WriteInt32(mDepth);
  if (Failed(r)) return r;
  r = mBounds.Write(writer);
  if (Failed(r)) return r;
  // This result is checked at the top of the loops below, or after them when there are no items.
  r = writer.WriteInt32(static_cast<std::int32_t>(mItems.size()));
  if (mScene) {
    // Nodes are stored as object references, which only the universe can write.
    if (universe == nullptr) return kFailed;
    for (const KdSceneItem& item : mSceneItems) {
      if (Failed(r)) return r;
      r = universe->WriteObjectRef(writer, item.node);
      if (Failed(r)) return r;
      r = writer.WriteInt32(item.code);
    }
  } else {
    for (const std::uint32_t ref : mItems) {
      if (Failed(r)) return r;
      r = writer.WriteInt32(ref);
    }
  }
  if (Failed(r)) return r;
  // Two words a node, less the unused node 0: 8 words give 3 nodes.
  const std::size_t nodeCount = mNodes.size() / 2 - 1;
  r = writer.WriteInt32(static_cast<std::int32_t>(nodeCount));
  for (std::size_t n = 1; n <= nodeCount && !Failed(r); ++n) {
    const std::uint32_t w0 = mNodes[2 * n];
    const std::uint32_t w1 = mNodes[2 * n + 1];
    r = writer.WriteInt32(static_cast<std::int32_t>(w0));
    if (Failed(r)) return r;
    // An inner node takes two words. A leaf writes its count and then its items in place, so three
    // items take four words and an empty leaf one. Child offsets still refer to the array in
    // memory and not to positions in the stream.
    if ((w0 & kLeafBit) == 0) {
      r = writer.WriteInt32(static_cast<std::int32_t>(w1));
    } else {
      const std::uint32_t count = w0 & ~kLeafBit;
      if (count == 1) {
        r = writer.WriteInt32(static_cast<std::int32_t>(w1));
      } else {
        for (std::uint32_t k = 0; k < count && !Failed(r); ++k) {
          r = writer.WriteInt32(static_cast<std::int32_t>(mLeafLists[w1 + k]));
        }
      }
    }
  }
  return r;
}

// On any failure the tree is left empty but still bound to the shape, so it can be built afresh.
ResultCode KdTree::ReadForMesh(BinaryStreamReader& reader, Shape* shape, Universe* universe) {
  ResetForMesh(shape);
  const ResultCode r = shape == nullptr ? kReadFailed : readBody(reader, universe);
  if (Failed(r)) {
    freeTree();
    return r;
  }
  return kOk;
}

ResultCode KdTree::Read(BinaryStreamReader& reader, Universe* universe) {
  ResetForScene();
  const ResultCode r = universe == nullptr ? kReadFailed : readBody(reader, universe);
  if (Failed(r)) {
    freeTree();
    return r;
  }
  return kOk;
}

// Reads what Write stores and checks each index, offset and count, because the walk uses them
// unchecked. The caller must have set the mode and, for a mesh, the shape. A failure may leave the
// tree half filled; both callers then free it.
ResultCode KdTree::readBody(BinaryStreamReader& reader, Universe* universe) {
  std::uint32_t storedDepth = 0;
  if (Failed(reader.ReadInt32(&storedDepth))) return kReadFailed;
  BoundingBox bounds;
  if (Failed(bounds.Read(reader)) || !finiteBox(bounds)) return kReadFailed;
  std::uint32_t itemCount = 0;
  if (Failed(reader.ReadInt32(&itemCount))) return kReadFailed;
  if (mScene) {
    if (itemCount == 0) {
      // The empty scene's record: no nodes follow, and the tree stays unbuilt.
      std::uint32_t nodeCount = 0;
      if (Failed(reader.ReadInt32(&nodeCount)) || nodeCount != 0) return kReadFailed;
      return kOk;
    }
    // A reference and a code word an item.
    if (itemCount > kMaxSceneItems || !reader.canRead(itemCount, 8)) return kReadFailed;
    mItems.resize(itemCount);
    mSceneItems.resize(itemCount);
    for (std::uint32_t i = 0; i < itemCount; ++i) {
      ObjectBase* object = nullptr;
      const ResultCode r = universe->ReadObjectRef(reader, kClassMeshNode, &object);
      if (Failed(r)) return r;
      if (object == nullptr || !object->IsKindOf(kClassMeshNode)) return kReadFailed;
      auto* node = static_cast<MeshNode*>(object);
      std::uint32_t code = 0;
      if (Failed(reader.ReadInt32(&code)) || (code & KdSceneItem::kIndexMask) >= kMaxSceneItems) return kReadFailed;
      mItems[i] = code;
      mSceneItems[i] = {node, code};
    }
  } else {
    const std::uint64_t faceLimit =
        static_cast<std::uint64_t>(mShape->triangleCount()) + 2u * static_cast<std::uint64_t>(mShape->quadCount());
    // The count is held against the shape and the bytes left before anything is sized by it.
    if (itemCount == 0 || itemCount > kMaxNodes || itemCount > faceLimit || !reader.canRead(itemCount, 4)) {
      return kReadFailed;
    }
    mItems.resize(itemCount);
    for (std::uint32_t& ref : mItems) {
      if (Failed(reader.ReadInt32(&ref)) || !validFaceRef(*mShape, ref)) return kReadFailed;
    }
  }
  std::uint32_t nodeCount = 0;
  if (Failed(reader.ReadInt32(&nodeCount))) return kReadFailed;
  // Every node takes at least one word.
  if (nodeCount == 0 || nodeCount > kMaxNodes || !reader.canRead(nodeCount, 4)) return kReadFailed;
  // Counts the unused node 0 too, so it matches the byte offsets in the nodes. With 3 nodes it is
  // 32, and a root whose children start at 16 just fits.
  const std::uint64_t usedBytes = (static_cast<std::uint64_t>(nodeCount) + 1) * 8;
  mNodes.assign(2 * (static_cast<std::size_t>(nodeCount) + 1), 0u);
  std::vector<std::uint8_t> referenced(nodeCount + 1, 0);
  for (std::uint32_t n = 1; n <= nodeCount; ++n) {
    std::uint32_t w0 = 0;
    if (Failed(reader.ReadInt32(&w0))) return kReadFailed;
    mNodes[2 * n] = w0;
    if ((w0 & kLeafBit) == 0) {
      std::uint32_t w1 = 0;
      if (Failed(reader.ReadInt32(&w1))) return kReadFailed;
      const std::uint32_t axis = w0 & 3u;
      const std::uint64_t left = w0 & ~3u;
      // Children lie past their parent and inside the array: no cycles.
      if (axis > 2 || left % 8 != 0 || left <= std::uint64_t{n} * 8 || left + 16 > usedBytes ||
          !std::isfinite(bitsFloat(w1))) {
        return kReadFailed;
      }
      const auto child = static_cast<std::uint32_t>(left / 8);
      // A second parent for a node is refused, so the nodes form a tree and a shared branch cannot
      // multiply the work of a walk.
      if (referenced[child] != 0 || referenced[child + 1] != 0) return kReadFailed;
      referenced[child] = referenced[child + 1] = 1;
      mNodes[2 * n + 1] = w1;
      continue;
    }
    const std::uint32_t count = w0 & ~kLeafBit;
    if (!reader.canRead(count, 4)) return kReadFailed;
    if (count == 1) {
      std::uint32_t item = 0;
      if (Failed(reader.ReadInt32(&item)) || item >= itemCount) return kReadFailed;
      mNodes[2 * n + 1] = item;
      continue;
    }
    // The stream has no list positions, so the start is set anew from what has been read so far.
    mNodes[2 * n + 1] = static_cast<std::uint32_t>(mLeafLists.size());
    for (std::uint32_t k = 0; k < count; ++k) {
      std::uint32_t item = 0;
      if (Failed(reader.ReadInt32(&item)) || item >= itemCount) return kReadFailed;
      mLeafLists.push_back(item);
    }
  }
  if (referenced[1] != 0) return kReadFailed;
  // Depth from the nodes themselves (children follow their parents), not
  // from the stored word: it sizes the queries' stack.
  std::vector<std::uint8_t> depths(nodeCount + 1, 1);
  int deepest = 1;
  // Goes backwards because children have higher numbers, so their depths are final when the parent
  // is reached. With a root and two leaves, the leaves have 1 and the root gets 2.
  for (std::uint32_t n = nodeCount; n >= 1; --n) {
    const std::uint32_t w0 = mNodes[2 * n];
    if ((w0 & kLeafBit) == 0) {
      const std::uint32_t child = (w0 & ~3u) / 8;
      const int d = 1 + std::max(depths[child], depths[child + 1]);
      if (d > kMaxDepth) return kReadFailed;
      depths[n] = static_cast<std::uint8_t>(d);
    }
    if (n == 1) deepest = depths[1];
  }
  mDepth = deepest;
  mBounds = bounds;
  mTraversalBox.SetEnlarged(mBounds, 1e-6f);
  return kOk;
}

}  // namespace kestrane
