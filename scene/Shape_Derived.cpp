// Shape: the change protocol and the derived data it keeps current (face
// and vertex normals, the edge list with its per-face indices, the sharp
// edges, the crease-angle corner normals and the automatic texture
// coordinates). Each is computed only when a bracket's word asks for it.
#include "scene/Shape.h"

#include "core/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestrane {

// --- change protocol ------------------------------------------------------------------------

ResultCode Shape::BeginChange(std::uint32_t w) {
  const ResultCode result = VertexGeometry::BeginChange(w);
  if (Failed(result)) return result;
  // The order of these steps matters, because each one reads what earlier ones stored. Vertex
  // normals sum the stored face normals, the sharp-edge pass needs face normals and the edge list,
  // and corner normals need the sharp flags. Both bits of 0x18 also lie in 0x1E and 0x2018, so a
  // word that asks for the sharp pass first refreshes stale face normals and edges.
  if ((w & 0x1E) != 0 && mFaceNormalsStale) computeFaceNormals();
  if ((w & change::kVertexNormals) != 0 && mVertexNormalsStale) computeVertexNormals(false);
  const bool indices = (w & change::kEdgeIndices) != 0;
  // The per-face indices have a stale flag of their own, since a build without them leaves them
  // out of date. Asking for them later runs the whole edge build again, even when the edge list
  // itself is current.
  if (((w & 0x2018) != 0 && mEdgesStale) || (indices && mEdgeIndicesStale)) computeEdges(indices);
  if ((w & 0x18) != 0 && mSharpEdgesStale) classifySharpEdges();
  if ((w & change::kCornerNormals) != 0 && mCornerNormalsStale && mSmoothingMode == kSmoothingCrease) {
    computeCornerNormals();
  }
  if ((w & change::kTexCoords) != 0 && mTexCoordMode != kTexCoordsNone && mAutoTexCoordsDue) {
    computeAutoTexCoords();
  }
  return result;
}

// Only marks derived data stale, from the bits of the word; nothing is recomputed here. The work
// waits for a later BeginChange whose word asks for it, so several edits in a row cost one
// rebuild. Fails without touching the flags when no bracket is open.
ResultCode Shape::EndChange() {
  if (openBrackets() == 0) return kFailed;
  const std::uint32_t w = currentWord();
  if ((w & change::kTopology) != 0) {
    mEdgesStale = true;
    mEdgeIndicesStale = true;
    mAutoTexCoordsDue = true;
  }
  if ((w & 0x80008100) != 0) {
    mFaceNormalsStale = true;
    mVertexNormalsStale = true;
    mCornerNormalsStale = true;
    mSharpEdgesStale = true;
  }
  if ((w & change::kSmoothing) != 0) {
    mCornerNormalsStale = true;
    mSharpEdgesStale = true;
  }
  // Must follow the topology test: a bracket that changes the topology and also sets texture
  // coordinates ends with the automatic ones not due, so the coordinates just set are not
  // overwritten.
  if ((w & change::kSetTexCoords) != 0 && mTexCoordMode != kTexCoordsNone) mAutoTexCoordsDue = false;
  return VertexGeometry::EndChange();
}

// --- faces ------------------------------------------------------------------------------------

bool Shape::validTriangle(int t) const {
  const int n = vertexCount();
  for (const std::int32_t v : mTriangles[static_cast<std::size_t>(t)].v) {
    if (v < 0 || v >= n) return false;
  }
  return true;
}

// Guards the raw indexing into vertices(). Faces with a corner out of range stay in the arrays,
// and the normal, edge and corner passes skip them or give them a default normal.
bool Shape::validQuad(int q) const {
  const int n = vertexCount();
  for (const std::int32_t v : mQuads[static_cast<std::size_t>(q)].v) {
    if (v < 0 || v >= n) return false;
  }
  return true;
}

// (C - B) x (A - B): counter-clockwise corners seen from the front give
// the front normal.
Vector3 Shape::triangleNormal(int t) const {
  if (!validTriangle(t)) return {};
  const TriangleCorners& c = mTriangles[static_cast<std::size_t>(t)];
  const Vector3 a = vertices()[c.v[0]].position();
  const Vector3 b = vertices()[c.v[1]].position();
  const Vector3 cc = vertices()[c.v[2]].position();
  // With A (0,0,0), B (1,0,0) and C (0,1,0), C - B is (-1,1,0) and A - B is (-1,0,0), which gives
  // (0,0,1).
  Vector3 n = cc.minus(b).cross(a.minus(b));
  n.Normalize();
  return n;
}

// Treats the quad as two triangles split along the diagonal from corner 0 to corner 2: the first
// uses corners 0, 1, 2, the second corners 0, 2, 3. On a flat convex quad both give the same
// normal; on a bent one they differ.
Vector3 Shape::quadNormal(int q, bool second) const {
  if (!validQuad(q)) return {};
  const QuadCorners& c = mQuads[static_cast<std::size_t>(q)];
  const Vector3 a = vertices()[c.v[0]].position();
  Vector3 n;
  if (!second) {
    n = vertices()[c.v[1]].position().minus(a).cross(vertices()[c.v[2]].position().minus(a));
  } else {
    n = vertices()[c.v[2]].position().minus(a).cross(vertices()[c.v[3]].position().minus(a));
  }
  n.Normalize();
  return n;
}

// Faces share one numbering, triangles first and quads after them: with 10 triangles, face 12 is
// quad 2. There is no range or staleness check, so the caller must pass a valid face and have the
// stored normals current. A quad answers with the normal of its first half.
const Vector3& Shape::storedFaceNormal(int f) const {
  if (f < triangleCount()) return mTriangleAttributes[static_cast<std::size_t>(f)].normal;
  return mQuadAttributes[static_cast<std::size_t>(f - triangleCount())].normal;
}

void Shape::computeFaceNormals() {
  ++mDerivedCounts.faceNormals;
  for (int t = 0; t < triangleCount(); ++t) mTriangleAttributes[static_cast<std::size_t>(t)].normal = triangleNormal(t);
  const bool single = UsesSingleQuadNormal();
  for (int q = 0; q < quadCount(); ++q) {
    QuadAttributes& a = mQuadAttributes[static_cast<std::size_t>(q)];
    a.normal = quadNormal(q, false);
    // A shape that uses a single quad normal still gets secondNormal filled, with a copy, so
    // readers of either field find a value.
    a.secondNormal = single ? a.normal : quadNormal(q, true);
  }
  mFaceNormalsStale = false;
}

// Works outside a bracket too: while the stored normals are stale it computes the one asked for
// from the current positions and stores nothing, so the stale flag stays as it was.
Vector3 Shape::GetFaceNormal(int f) const {
  if (f < 0 || f >= faceCount()) return {};
  if (!mFaceNormalsStale) return storedFaceNormal(f);
  return f < triangleCount() ? triangleNormal(f) : quadNormal(f - triangleCount(), false);
}

// The read-only counterpart of computeVertexNormals for one vertex. While the stored normals are
// stale it sums the face normals through GetFaceNormal, which in turn uses stored or fresh values.
// A vertex out of range or without faces gets (0,0,1).
Vector3 Shape::GetComputedVertexNormal(int v) const {
  if (v < 0 || v >= vertexCount()) return {0.0f, 0.0f, 1.0f};
  if (!mVertexNormalsStale) return vertices()[v].normal();
  const VertexFaceRecord* record = vertexFaces(v);
  if (record == nullptr || (record->triangles.empty() && record->quads.empty())) return {0.0f, 0.0f, 1.0f};
  Vector3 sum;
  for (const std::int32_t t : record->triangles) sum.Add(GetFaceNormal(t));
  // The record holds quad numbers counted from 0, while GetFaceNormal expects face numbers, hence
  // the offset.
  for (const std::int32_t q : record->quads) sum.Add(GetFaceNormal(triangleCount() + q));
  sum.Normalize();
  return sum;
}

// Unweighted: every face counts the same, whatever its area or angle.
void Shape::computeVertexNormals(bool onlySmoothVertices) {
  ++mDerivedCounts.vertexNormals;
  for (int v = 0; v < vertexCount(); ++v) {
    const VertexFaceRecord* record = vertexFaceRecord(v);
    if (record == nullptr) continue;
    // The corner-normal pass never reads the vertex normal of a sharp vertex, so the partial run
    // leaves those as they are.
    if (onlySmoothVertices && (record->flags & VertexFaceRecord::kSharp) != 0) continue;
    Vector3 sum;
    if (record->triangles.empty() && record->quads.empty()) {
      sum = {0.0f, 0.0f, 1.0f};
    } else {
      // Reads the stored normals directly, so the face normals must have been brought up to date
      // before this runs.
      for (const std::int32_t t : record->triangles) sum.Add(mTriangleAttributes[static_cast<std::size_t>(t)].normal);
      for (const std::int32_t q : record->quads) sum.Add(mQuadAttributes[static_cast<std::size_t>(q)].normal);
      sum.Normalize();
    }
    vertices()[v].setNormal(sum);
  }
  // After a partial run the sharp vertices still hold old normals, so the flag stays set and a
  // full request recomputes them all.
  if (!onlySmoothVertices) mVertexNormalsStale = false;
}

// --- edges ---------------------------------------------------------------------------------------

namespace {

// The edges of the vertices that are the lower end of very many edges (the
// centre of a fan): found through a hash table on the higher vertex instead
// of a walk over the vertex's list, so that no mesh makes the edge build
// quadratic. Every other vertex keeps the plain walk of its short list.
class HubEdges {
 public:
  static constexpr std::size_t kScanLimit = 32;

  [[nodiscard]] bool isHub(std::int32_t vertex) const {
    // The per-vertex table is allocated with the first hub, so a mesh without hubs pays only for
    // this empty test.
    return !mHubOf.empty() && mHubOf[static_cast<std::size_t>(vertex)] >= 0;
  }
  // The edge from the hub to `high`, -1 when there is none.
  [[nodiscard]] std::int32_t find(std::int32_t hub, std::int32_t high) const {
    const Table& table = mTables[static_cast<std::size_t>(mHubOf[static_cast<std::size_t>(hub)])];
    const std::size_t mask = table.slots.size() - 1;
    // Linear probing that ends at the first empty slot. There always is one, because insert keeps
    // the table at most half full; the mask works because sizes start at 64 and only double.
    for (std::size_t i = slotOf(high, mask);; i = (i + 1) & mask) {
      const std::uint64_t slot = table.slots[i];
      if (slot == 0) return -1;
      if (keyOf(slot) == high) return static_cast<std::int32_t>(slot & 0xFFFFFFFFu);
    }
  }
  // Does not look for an existing entry, so the caller must have tried find first. The table
  // doubles before it would pass half full: 64 slots take 32 entries, and the 33rd grows them to
  // 128.
  void insert(std::int32_t hub, std::int32_t high, std::int32_t edge) {
    Table& table = mTables[static_cast<std::size_t>(mHubOf[static_cast<std::size_t>(hub)])];
    if ((table.used + 1) * 2 > table.slots.size()) grow(&table);
    place(&table, pack(high, edge));
    ++table.used;
  }
  // Turns the vertex into a hub holding every edge of `edges` whose lower end it is.
  void makeHub(std::int32_t vertex, int vertexCount, const std::vector<std::int32_t>& list,
               const std::vector<EdgeRecord>& edges) {
    if (mHubOf.empty()) mHubOf.assign(static_cast<std::size_t>(vertexCount), -1);
    mHubOf[static_cast<std::size_t>(vertex)] = static_cast<std::int32_t>(mTables.size());
    mTables.emplace_back();
    mTables.back().slots.assign(64, 0);
    for (const std::int32_t e : list) {
      const EdgeRecord& edge = edges[static_cast<std::size_t>(e)];
      // The vertex's list also holds edges whose higher end it is. Those belong to the other
      // vertex and are left out.
      if (edge.lowVertex == vertex) insert(vertex, edge.highVertex, e);
    }
  }

 private:
  struct Table {
    std::vector<std::uint64_t> slots;  // 0 empty, else (high + 1) << 32 | edge
    std::size_t used = 0;
  };

  // The key is stored plus one so that no entry equals 0, the mark of an empty slot: vertex 0 with
  // edge 0 becomes 1 << 32. The casts to unsigned keep the edge out of the upper half.
  static std::uint64_t pack(std::int32_t high, std::int32_t edge) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high) + 1u) << 32) |
           static_cast<std::uint32_t>(edge);
  }
  static std::int32_t keyOf(std::uint64_t slot) { return static_cast<std::int32_t>((slot >> 32) - 1u); }
  static std::size_t slotOf(std::int32_t high, std::size_t mask) {
    // The low bits of a product depend only on the low bits of its factors, so the shift takes
    // higher bits, which spread vertex numbers that agree in their low bits.
    return (static_cast<std::size_t>(static_cast<std::uint32_t>(high)) * 0x9E3779B97F4A7C15ull >> 17) & mask;
  }
  static void place(Table* table, std::uint64_t entry) {
    const std::size_t mask = table->slots.size() - 1;
    std::size_t i = slotOf(keyOf(entry), mask);
    while (table->slots[i] != 0) i = (i + 1) & mask;
    table->slots[i] = entry;
  }
  static void grow(Table* table) {
    std::vector<std::uint64_t> old(table->slots.size() * 2, 0);
    // After the swap old holds the previous entries and the table the empty, doubled array. Each
    // entry must be placed anew because its slot depends on the mask; used stays the same.
    old.swap(table->slots);
    for (const std::uint64_t entry : old) {
      if (entry != 0) place(table, entry);
    }
  }

  std::vector<std::int32_t> mHubOf;  // table per vertex, -1 for none; empty until the first hub
  std::vector<Table> mTables;
};

}  // namespace

void Shape::computeEdges(bool withIndices) {
  ++mDerivedCounts.edges;
  mEdges.clear();
  mOpenEdgeCount = 0;
  // The upper bound, reached when no two faces share an edge. Reserving it keeps the list from
  // reallocating while it is built.
  const std::size_t capacity = 3 * static_cast<std::size_t>(triangleCount()) + 4 * static_cast<std::size_t>(quadCount());
  if (mEdges.capacity() < capacity) mEdges.reserve(capacity);
  if (withIndices) {
    // Faces skipped below for a bad corner keep -1 in their entries.
    mTriangleEdges.assign(3 * static_cast<std::size_t>(triangleCount()), -1);
    mQuadEdges.assign(4 * static_cast<std::size_t>(quadCount()), -1);
  }
  for (int v = 0; v < vertexCount(); ++v) {
    // These lists hold indices into mEdges, which was just emptied, so they have to be rebuilt
    // together with it.
    if (VertexFaceRecord* record = vertexFaceRecord(v)) record->edges.clear();
  }
  HubEdges hubs;
  // Looks the edge up among the lower vertex's edges; a new edge joins both lists.
  auto addEdge = [this, &hubs](std::int32_t a, std::int32_t b, std::int32_t face) -> std::int32_t {
    // Neighbouring faces usually run along a shared edge in opposite directions. Ordering the ends
    // makes 2 to 1 and 1 to 2 the same edge.
    const std::int32_t low = std::min(a, b);
    const std::int32_t high = std::max(a, b);
    VertexFaceRecord* lowRecord = vertexFaceRecord(low);
    VertexFaceRecord* highRecord = vertexFaceRecord(high);
    if (lowRecord == nullptr || highRecord == nullptr) return -1;
    std::int32_t found = -1;
    if (hubs.isHub(low)) {
      found = hubs.find(low, high);
    } else {
      for (const std::int32_t e : lowRecord->edges) {
        const EdgeRecord& edge = mEdges[static_cast<std::size_t>(e)];
        if (edge.lowVertex == low && edge.highVertex == high) {
          found = e;
          break;
        }
      }
    }
    if (found >= 0) {
      EdgeRecord& edge = mEdges[static_cast<std::size_t>(found)];
      // An edge records two faces at most. A third face on it still gets its index back but leaves
      // no trace in the record.
      if (edge.secondFace == -1) edge.secondFace = face;
      return found;
    }
    const auto index = static_cast<std::int32_t>(mEdges.size());
    mEdges.push_back({low, high, face, -1, 0});
    lowRecord->edges.push_back(index);
    // A face that repeats a corner gives an edge from a vertex to itself, which must join that
    // vertex's list only once.
    if (high != low) highRecord->edges.push_back(index);
    // The two branches must stay exclusive: makeHub reads the list that already contains the new
    // edge, so inserting as well would enter it twice. The switch comes when a new edge brings the
    // lower vertex's list to 33 or more entries.
    if (hubs.isHub(low)) {
      hubs.insert(low, high, index);
    } else if (lowRecord->edges.size() > HubEdges::kScanLimit) {
      hubs.makeHub(low, vertexCount(), lowRecord->edges, mEdges);
    }
    return index;
  };
  for (int t = 0; t < triangleCount(); ++t) {
    if (!validTriangle(t)) continue;
    const TriangleCorners& c = mTriangles[static_cast<std::size_t>(t)];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t e = addEdge(c.v[k], c.v[(k + 1) % 3], t);
      // Entry k is the edge from corner k to the next one, wrapping round. Triangles (0,1,2) and
      // (2,1,3) give the edges 0-1, 1-2, 0-2, 1-3, 2-3 and the entries 0, 1, 2, 1, 3, 4; only 1-2
      // has two faces, so four edges count as open.
      if (withIndices) mTriangleEdges[3 * static_cast<std::size_t>(t) + static_cast<std::size_t>(k)] = e;
    }
  }
  for (int q = 0; q < quadCount(); ++q) {
    if (!validQuad(q)) continue;
    const QuadCorners& c = mQuads[static_cast<std::size_t>(q)];
    for (int k = 0; k < 4; ++k) {
      const std::int32_t e = addEdge(c.v[k], c.v[(k + 1) % 4], triangleCount() + q);
      if (withIndices) mQuadEdges[4 * static_cast<std::size_t>(q) + static_cast<std::size_t>(k)] = e;
    }
  }
  for (const EdgeRecord& edge : mEdges) {
    if (edge.secondFace == -1) ++mOpenEdgeCount;
  }
  mEdgesStale = false;
  if (withIndices) {
    // Swapping with an empty vector releases the storage, which clear would keep.
    if (triangleCount() == 0) std::vector<std::int32_t>().swap(mTriangleEdges);
    if (quadCount() == 0) std::vector<std::int32_t>().swap(mQuadEdges);
    mEdgeIndicesStale = false;
  }
}

void Shape::markVertexSharp(int vertex) {
  VertexFaceRecord* record = vertexFaceRecord(vertex);
  // Called once for each sharp edge at the vertex; the flag test makes it count only the first
  // time.
  if (record == nullptr || (record->flags & VertexFaceRecord::kSharp) != 0) return;
  record->flags |= VertexFaceRecord::kSharp;
  bumpCounter(&mSharpVertexCount);
  // The addition is done unsigned so that a huge total wraps instead of being a signed overflow,
  // which is undefined.
  mSharpVertexFaceRefs = static_cast<std::int32_t>(static_cast<std::uint32_t>(mSharpVertexFaceRefs) +
                                                   static_cast<std::uint32_t>(record->triangles.size()) +
                                                   static_cast<std::uint32_t>(record->quads.size()));
}

void Shape::classifySharpEdges() {
  ++mDerivedCounts.sharpEdges;
  mSharpEdgeCount = 0;
  mSharpVertexCount = 0;
  mSharpVertexFaceRefs = 0;
  // The flags must go before any marking: the counters restart at 0, and markVertexSharp passes
  // over a vertex whose flag is still set.
  for (int v = 0; v < vertexCount(); ++v) {
    if (VertexFaceRecord* record = vertexFaceRecord(v)) {
      record->flags &= static_cast<std::uint8_t>(~VertexFaceRecord::kSharp);
    }
  }
  const bool crease = mSmoothingOn && mCreaseOn;
  // Three cases: an angle strictly between 0 and pi compares the faces at each edge; smoothing
  // off, or a crease angle of 0 or less, makes everything sharp; smoothing without crease, or an
  // angle of pi or more, makes nothing sharp.
  if (crease && mCreaseAngle > 0.0f && mCreaseAngle < kPi) {
    const float c = std::cos(mCreaseAngle);
    for (EdgeRecord& edge : mEdges) {
      edge.flags &= static_cast<std::uint8_t>(~EdgeRecord::kSharp);
      // An open edge has no second face to compare with, so here it is never sharp. Its old flag
      // has already been cleared above.
      if (edge.secondFace == -1) continue;
      // Cosine falls as the angle grows, so a dot product at or below c means the normals are at
      // least the crease angle apart. At 0.5 radians c is about 0.878: perpendicular faces (0) are
      // sharp, coplanar ones (1) are not.
      if (storedFaceNormal(edge.firstFace).dot(storedFaceNormal(edge.secondFace)) <= c) {
        edge.flags |= EdgeRecord::kSharp;
        bumpCounter(&mSharpEdgeCount);
        markVertexSharp(edge.lowVertex);
        markVertexSharp(edge.highVertex);
      }
    }
  } else if (!mSmoothingOn || (crease && mCreaseAngle <= 0.0f)) {
    mSharpEdgeCount = edgeCount();
    for (EdgeRecord& edge : mEdges) edge.flags |= EdgeRecord::kSharp;
    // Goes over the vertices, not the edge ends, so vertices that no edge touches are marked too.
    for (int v = 0; v < vertexCount(); ++v) markVertexSharp(v);
  } else {
    for (EdgeRecord& edge : mEdges) edge.flags &= static_cast<std::uint8_t>(~EdgeRecord::kSharp);
  }
  mSharpEdgesStale = false;
}

// --- corner normals -------------------------------------------------------------------------------

void Shape::computeCornerNormals() {
  ++mDerivedCounts.cornerNormals;
  // Smooth vertices take their corner normals from the vertex normal, so it must be current for
  // them. When every vertex is sharp nothing would read it and the pass is skipped.
  if (mVertexNormalsStale && mSharpVertexCount < vertexCount()) computeVertexNormals(true);
  const float c = std::cos(mCreaseAngle);
  const bool faceted = mCreaseAngle <= 0.0f;
  // The crease sum at a sharp vertex costs (its faces)^2. Once the sharp
  // vertices of a mesh would cost more than kCreaseWorkBudget, those past the
  // budget (in vertex order) take the face normal, so that no mesh can stall
  // the drawing; ordinary meshes stay far below it.
  std::vector<std::uint8_t> overBudget;
  std::uint64_t work = 0;
  for (int v = 0; v < vertexCount() && !faceted; ++v) {
    const VertexFaceRecord* record = vertexFaceRecord(v);
    if (record == nullptr || (record->flags & VertexFaceRecord::kSharp) == 0) continue;
    const std::uint64_t faces = record->triangles.size() + record->quads.size();
    work += faces * faces;
    // The sum never shrinks, so once it passes the budget every later sharp vertex is over it too.
    // A vertex with 6 faces adds 36, one with 1000 adds a million.
    if (work > kCreaseWorkBudget) {
      if (overBudget.empty()) overBudget.assign(static_cast<std::size_t>(vertexCount()), 0);
      overBudget[static_cast<std::size_t>(v)] = 1;
    }
  }
  auto cornerNormal = [&](int face, const Vector3& n, std::int32_t v) {
    Vector3 result;
    const VertexFaceRecord* record = vertexFaceRecord(v);
    if (faceted || record == nullptr || (!overBudget.empty() && overBudget[static_cast<std::size_t>(v)] != 0)) {
      result = n;
    } else if ((record->flags & VertexFaceRecord::kSharp) == 0) {
      result = vertices()[v].normal();
    } else {
      // Starts from the corner's own face, which therefore always counts, and the loops skip that
      // face so it is not added twice.
      result = n;
      for (const std::int32_t t : record->triangles) {
        if (t == face) continue;
        const Vector3& other = mTriangleAttributes[static_cast<std::size_t>(t)].normal;
        // The strict test complements the one for sharp edges: a pair of faces that makes an edge
        // sharp is not blended here. With c at 0.878, a cube corner keeps its own face normal,
        // while a neighbour tilted by 0.2 radians (0.98) is added.
        if (other.dot(n) > c) result.Add(other);
      }
      for (const std::int32_t q : record->quads) {
        if (triangleCount() + q == face) continue;
        const Vector3& other = mQuadAttributes[static_cast<std::size_t>(q)].normal;
        if (other.dot(n) > c) result.Add(other);
      }
    }
    result.Normalize();
    return result;
  };
  for (int t = 0; t < triangleCount(); ++t) {
    TriangleAttributes& a = mTriangleAttributes[static_cast<std::size_t>(t)];
    // Allocated before the validity test, so that even a triangle with a bad corner owns an array;
    // later runs reuse it.
    if (!a.cornerNormals) a.cornerNormals = std::make_unique<Vector3[]>(3);
    if (!validTriangle(t)) continue;
    for (int k = 0; k < 3; ++k) a.cornerNormals[k] = cornerNormal(t, a.normal, mTriangles[static_cast<std::size_t>(t)].v[k]);
  }
  for (int q = 0; q < quadCount(); ++q) {
    QuadAttributes& a = mQuadAttributes[static_cast<std::size_t>(q)];
    if (!a.cornerNormals) a.cornerNormals = std::make_unique<Vector3[]>(4);
    if (!validQuad(q)) continue;
    for (int k = 0; k < 4; ++k) {
      a.cornerNormals[k] = cornerNormal(triangleCount() + q, a.normal, mQuads[static_cast<std::size_t>(q)].v[k]);
    }
  }
  mCornerNormalsStale = false;
}

// --- automatic texture coordinates -------------------------------------------------------------------

void Shape::computeAutoTexCoords() {
  ++mDerivedCounts.autoTexCoords;
  // Cleared before the early returns, so a mode without automatic coordinates or an empty box also
  // settles the request until the topology changes again.
  mAutoTexCoordsDue = false;
  if (mTexCoordMode != kTexCoordsAuto && mTexCoordMode != kTexCoordsMixed) return;
  const BoundingBox& box = GetBounds();
  if (box.IsEmpty()) return;
  // The factors favour x over y and y over z when sizes are close. A 10 x 10 x 10 box weighs 12,
  // 11, 10 and gives u along x, v along y; a 1 x 2 x 5 box weighs 1.2, 2.2, 5 and gives u along z,
  // v along y.
  const float ex = 1.2f * (box.max.x - box.min.x);
  const float ey = 1.1f * (box.max.y - box.min.y);
  const float ez = box.max.z - box.min.z;
  int uAxis = 0;
  int vAxis = 1;
  if (ez > ex && ez > ey) {
    uAxis = 2;
    vAxis = ey > ex ? 1 : 0;
  } else if (ey > ex && ey > ez) {
    uAxis = 1;
    vAxis = ez > ex ? 2 : 0;
  } else {
    uAxis = 0;
    vAxis = ez > ey ? 2 : 1;
  }
  // The weights only choose the axes; the scaling uses the true extents.
  const float uExtent = box.max[uAxis] - box.min[uAxis];
  const float vExtent = box.max[vAxis] - box.min[vAxis];
  for (int i = 0; i < vertexCount(); ++i) {
    VertexRecord& record = vertices()[i];
    const Vector3 p = record.position();
    // Maps the box's low side to 0 and its high side to 1: from 2 to 6, a position of 3 gives
    // 0.25. A flat extent gives 0 instead of a division by zero.
    record.u = uExtent > 0.0f ? (p[uAxis] - box.min[uAxis]) / uExtent : 0.0f;
    record.v = vExtent > 0.0f ? (p[vAxis] - box.min[vAxis]) / vExtent : 0.0f;
  }
}

}  // namespace kestrane
