// Shape: the operations that change the topology of the mesh (vertex and
// face removal, flipping, quad splitting, subdivision, simplification) and
// the two triangulators the builders and the hole filling use. Removals
// run in one pass over each array, with remap tables, so that their cost
// stays linear in the size of the mesh.
#include "scene/Shape.h"

#include "core/GeometryQueries.h"
#include "core/MathConstants.h"
#include "core/Rotation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace kestrane {

namespace {

// Bracket words of the editing operations.
constexpr std::uint32_t kTopologyWord = 0x9000;
constexpr std::uint32_t kSubdivideWord = 0x9101;
constexpr std::uint32_t kSimplifyWord = 0xB107;
constexpr std::uint32_t kPolygonWord = 0x208001;
// Joined with OR to the subdivide and simplify words. A mesh has one colour binding at a time, so
// at most one of the two colour masks is added to a word.
constexpr std::uint32_t kVertexColourWords = 0x110000;
constexpr std::uint32_t kFaceColourWords = 0x440000;
// A subdivision step may leave at most this many faces.
constexpr std::int64_t kMaxSubdividedFaces = 10000;

// The caller's list in ascending order, each entry once, entries outside
// 0..limit-1 skipped.
std::vector<int> ascendingUnique(const IntArray& list, int limit) {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(list.count()));
  for (int i = 0; i < list.count(); ++i) {
    const IntArray::Element e = list.get(i);
    if (e >= 0 && e < limit) out.push_back(static_cast<int>(e));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The table of steps by which the ear clipper moves on: the first 100
// values of the runtime's generator from its initial seed 1, modulo 16,
// made once.
const std::uint8_t* earSteps() {
  // The unsigned arithmetic wraps, as the generator needs. The first round gives x = 2745024,
  // whose bits from 16 up are 41, and 41 % 16 = 9, so the table starts with 9. The table is
  // static, so the pointer handed out stays valid after the call.
  static const auto table = [] {
    std::array<std::uint8_t, 100> steps{};
    std::uint32_t x = 1;
    for (std::uint8_t& step : steps) {
      x = x * 214013u + 2531011u;
      step = static_cast<std::uint8_t>(((x >> 16) & 0x7FFFu) % 16u);
    }
    return steps;
  }();
  return table.data();
}

// The smaller end goes into the upper half, so the direction in which a face walks its edge does
// not matter: (7, 3) and (3, 7) both give 3 in the upper and 7 in the lower 32 bits.
std::uint64_t edgeKey(int a, int b) {
  const auto low = static_cast<std::uint32_t>(std::min(a, b));
  const auto high = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(low) << 32) | high;
}

// 1 / fraction truncated, saturated for a fraction so small that the
// quotient leaves the int range.
int everyKth(float fraction) {
  // The division is done in double and truncated, so the float's own rounding shows: 0.3f gives 3,
  // but 0.1f lies a little above 0.1 and gives 9, not 10.
  const double k = 1.0 / static_cast<double>(fraction);
  // The negated comparison also takes an infinite or NaN quotient into the saturated case, since
  // converting either to int would be undefined.
  if (!(k < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  return std::max(1, static_cast<int>(k));
}

}  // namespace

// --- removal ------------------------------------------------------------------------------------

void Shape::RemoveVertices(const IntArray& list) {
  // Works in three stages that share the flags: the faces at the removed vertices go, the
  // remaining corners are renumbered, and the vertices themselves are compacted last. An empty or
  // wholly out-of-range list returns before the change bracket opens.
  const std::vector<int> removed = ascendingUnique(list, vertexCount());
  if (removed.empty()) return;
  BeginChange(kTopologyWord);
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(vertexCount()), 0);
  for (const int v : removed) flags[static_cast<std::size_t>(v)] = 1;
  std::vector<std::uint8_t> deadTriangles(static_cast<std::size_t>(triangleCount()), 0);
  std::vector<std::uint8_t> deadQuads(static_cast<std::size_t>(quadCount()), 0);
  for (const int v : removed) {
    const VertexFaceRecord* record = vertexFaceRecord(v);
    if (record == nullptr) continue;
    for (const std::int32_t t : record->triangles) {
      if (t >= 0 && t < triangleCount()) deadTriangles[static_cast<std::size_t>(t)] = 1;
    }
    for (const std::int32_t q : record->quads) {
      if (q >= 0 && q < quadCount()) deadQuads[static_cast<std::size_t>(q)] = 1;
    }
  }
  // The order matters. The faces must go first, because renumbering assumes that no corner still
  // names a removed vertex. The vertices must go last, because the renumbering sizes its table by
  // the old vertex count.
  removeMarkedFaces(deadTriangles, deadQuads);
  renumberCornersFor(flags);
  removeFlaggedVertices(flags);
  EndChange();
}

// Uses the per-vertex face records rather than searching all faces. A face with several listed
// corners sets the same flag again and so is removed only once.
void Shape::RemoveFacesOfVertices(const IntArray& list) {
  const std::vector<int> listed = ascendingUnique(list, vertexCount());
  if (listed.empty()) return;
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(vertexCount()), 0);
  std::vector<std::uint8_t> deadTriangles(static_cast<std::size_t>(triangleCount()), 0);
  std::vector<std::uint8_t> deadQuads(static_cast<std::size_t>(quadCount()), 0);
  for (const int v : listed) {
    flags[static_cast<std::size_t>(v)] = 1;
    const VertexFaceRecord* record = vertexFaceRecord(v);
    if (record == nullptr) continue;
    for (const std::int32_t t : record->triangles) {
      if (t >= 0 && t < triangleCount()) deadTriangles[static_cast<std::size_t>(t)] = 1;
    }
    for (const std::int32_t q : record->quads) {
      if (q >= 0 && q < quadCount()) deadQuads[static_cast<std::size_t>(q)] = 1;
    }
  }
  removeMarkedFaces(deadTriangles, deadQuads);
  // The corners take the numbers they have once the listed vertices are out of the array. The
  // array itself is not touched here.
  renumberCornersFor(flags);
}

// Lowers each corner by the number of removed vertices before it. With vertices 1 and 3 of 5
// removed the table is 0, 0, 1, 1, 2, 2, so corner 2 becomes 1 and corner 4 becomes 2. No corner
// may still name a removed vertex: corner 3 would also become 2 and silently point at what was
// vertex 4.
void Shape::renumberCornersFor(const std::vector<std::uint8_t>& removed) {
  // below[c]: how many removed vertices have a lower index than c.
  const int n = vertexCount();
  std::vector<std::int32_t> below(static_cast<std::size_t>(n) + 1, 0);
  for (int v = 0; v < n; ++v) {
    // A flag list shorter than the vertex array is allowed; the vertices beyond its end count as
    // kept.
    below[static_cast<std::size_t>(v) + 1] =
        below[static_cast<std::size_t>(v)] + (static_cast<std::size_t>(v) < removed.size() && removed[static_cast<std::size_t>(v)] != 0 ? 1 : 0);
  }
  // Corners outside 0..n-1, such as negative ones, stay as they are; they have no entry of their
  // own in the table.
  auto renumber = [&](std::int32_t* corner) {
    if (*corner >= 0 && *corner < n) *corner -= below[static_cast<std::size_t>(*corner)];
  };
  for (TriangleCorners& t : mTriangles) {
    for (std::int32_t& c : t.v) renumber(&c);
  }
  for (QuadCorners& q : mQuads) {
    for (std::int32_t& c : q.v) renumber(&c);
  }
}

namespace {

// Builds the remap of one face kind: new index, or -1 for a removed face.
// Answers the number of faces kept.
int buildRemap(const std::vector<std::uint8_t>& dead, std::size_t count, std::vector<std::int32_t>* remap) {
  // Faces keep their relative order: flags 0, 1, 0 give the remap 0, -1, 1 and the answer 2. Faces
  // beyond the end of the flag list count as kept, which lets a caller pass an empty list for the
  // face kind it does not want to change.
  remap->assign(count, -1);
  int kept = 0;
  for (std::size_t f = 0; f < count; ++f) {
    if (f < dead.size() && dead[f] != 0) continue;
    (*remap)[f] = kept++;
  }
  return kept;
}

// Works in place: the write position never passes the read position, so no entry is overwritten
// before it is read. Entries of removed faces and entries outside the remap drop out, and the
// others keep their order.
void remapList(std::vector<std::int32_t>* list, const std::vector<std::int32_t>& remap) {
  std::size_t to = 0;
  for (const std::int32_t f : *list) {
    const std::int32_t mapped = f >= 0 && static_cast<std::size_t>(f) < remap.size() ? remap[static_cast<std::size_t>(f)] : -1;
    if (mapped >= 0) (*list)[to++] = mapped;
  }
  list->resize(to);
}

// Moves the kept faces down in place. A new index is never above the old one and the walk ascends,
// so a slot is overwritten only after its own face has been moved or dropped. Attributes are moved
// rather than copied because they own their colour, and a face that stays where it is is skipped
// to avoid a move onto itself. The caller cuts off the tail.
template <class Corners, class Attributes>
void compactFaces(std::vector<Corners>* corners, std::vector<Attributes>* attributes,
                  const std::vector<std::int32_t>& remap) {
  for (std::size_t f = 0; f < remap.size(); ++f) {
    const std::int32_t to = remap[f];
    if (to < 0 || static_cast<std::size_t>(to) == f) continue;
    (*corners)[static_cast<std::size_t>(to)] = (*corners)[f];
    (*attributes)[static_cast<std::size_t>(to)] = std::move((*attributes)[f]);
  }
}

}  // namespace

// The common end of all face removals here. Both remaps are built before anything changes, then
// applied to the face lists of the vertices and to the face arrays, so that the two agree again on
// return. Corners and vertices keep their numbers; a caller that drops vertices has to renumber
// afterwards.
void Shape::removeMarkedFaces(const std::vector<std::uint8_t>& triangles, const std::vector<std::uint8_t>& quads) {
  std::vector<std::int32_t> triangleRemap;
  std::vector<std::int32_t> quadRemap;
  const int keptTriangles = buildRemap(triangles, mTriangles.size(), &triangleRemap);
  const int keptQuads = buildRemap(quads, mQuads.size(), &quadRemap);
  const bool triangleChange = keptTriangles != triangleCount();
  const bool quadChange = keptQuads != quadCount();
  // With nothing marked the derived data stays valid, so the stale mark at the end is not reached.
  if (!triangleChange && !quadChange) return;
  for (int v = 0; v < vertexCount(); ++v) {
    VertexFaceRecord* record = vertexFaceRecord(v);
    if (record == nullptr) continue;
    if (triangleChange) {
      if (keptTriangles == 0) {
        record->triangles.clear();
      } else {
        remapList(&record->triangles, triangleRemap);
      }
    }
    if (quadChange) {
      if (keptQuads == 0) {
        record->quads.clear();
      } else {
        remapList(&record->quads, quadRemap);
      }
    }
  }
  if (triangleChange) {
    if (keptTriangles == 0) {
      // Swapping with an empty vector gives the storage back, which clear() or resize(0) would not
      // do.
      std::vector<TriangleCorners>().swap(mTriangles);
      std::vector<TriangleAttributes>().swap(mTriangleAttributes);
    } else {
      compactFaces(&mTriangles, &mTriangleAttributes, triangleRemap);
      mTriangles.resize(static_cast<std::size_t>(keptTriangles));
      mTriangleAttributes.resize(static_cast<std::size_t>(keptTriangles));
    }
  }
  if (quadChange) {
    if (keptQuads == 0) {
      std::vector<QuadCorners>().swap(mQuads);
      std::vector<QuadAttributes>().swap(mQuadAttributes);
    } else {
      compactFaces(&mQuads, &mQuadAttributes, quadRemap);
      mQuads.resize(static_cast<std::size_t>(keptQuads));
      mQuadAttributes.resize(static_cast<std::size_t>(keptQuads));
    }
  }
  markAllDerivedStale();
}

void Shape::RemoveTriangles(const IntArray& list) {
  // Only faces go; a vertex that loses its last face stays in the mesh.
  const std::vector<int> listed = ascendingUnique(list, triangleCount());
  if (listed.empty()) return;
  std::vector<std::uint8_t> dead(static_cast<std::size_t>(triangleCount()), 0);
  for (const int t : listed) dead[static_cast<std::size_t>(t)] = 1;
  // The empty quad list means that every quad is kept.
  removeMarkedFaces(dead, {});
}

void Shape::RemoveQuads(const IntArray& list) {
  const std::vector<int> listed = ascendingUnique(list, quadCount());
  if (listed.empty()) return;
  std::vector<std::uint8_t> dead(static_cast<std::size_t>(quadCount()), 0);
  for (const int q : listed) dead[static_cast<std::size_t>(q)] = 1;
  removeMarkedFaces({}, dead);
}

// Corner 0 stays in place and the others change order: a triangle 0, 1, 2 becomes 0, 2, 1 and a
// quad 0, 1, 2, 3 becomes 0, 3, 2, 1. A second call restores both the corners and the flipped
// flag.
void Shape::FlipFaces() {
  BeginChange(kTopologyWord);
  for (TriangleCorners& t : mTriangles) std::swap(t.v[1], t.v[2]);
  for (QuadCorners& q : mQuads) std::swap(q.v[1], q.v[3]);
  // The swaps write straight into the corner arrays instead of going through the corner setters,
  // so the face lists are made again as a whole.
  RebuildFaceLists();
  setFlipped(!isFlipped());
  EndChange();
}

// Splits each chosen quad along the diagonal from corner 0 to corner 2, which keeps the winding in
// both halves. A null list takes all quads. The new triangles follow the existing ones: with 10
// triangles before, the first quad in order gives 10 and 11, the second 12 and 13.
void Shape::ConvertQuadsToTriangles(const IntArray* list) {
  std::vector<int> order;
  if (list != nullptr) {
    // In list order, each quad once.
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(quadCount()), 0);
    for (int i = 0; i < list->count(); ++i) {
      const IntArray::Element e = list->get(i);
      if (e < 0 || e >= quadCount() || seen[static_cast<std::size_t>(e)] != 0) continue;
      seen[static_cast<std::size_t>(e)] = 1;
      order.push_back(static_cast<int>(e));
    }
  } else {
    order.resize(static_cast<std::size_t>(quadCount()));
    for (int q = 0; q < quadCount(); ++q) order[static_cast<std::size_t>(q)] = q;
  }
  if (order.empty()) return;
  BeginChange(kTopologyWord);
  const int first = triangleCount();
  if (AddTriangleSlots(2 * static_cast<int>(order.size())) == kOk) {
    int t = first;
    for (const int q : order) {
      const QuadCorners corners = mQuads[static_cast<std::size_t>(q)];
      SetTriangleCorner(t, 0, corners.v[0]);
      SetTriangleCorner(t, 1, corners.v[1]);
      SetTriangleCorner(t, 2, corners.v[2]);
      ++t;
      SetTriangleCorner(t, 0, corners.v[0]);
      SetTriangleCorner(t, 1, corners.v[2]);
      SetTriangleCorner(t, 2, corners.v[3]);
      ++t;
    }
    // The quads go only after all their triangles are written, since the loop above still reads
    // them by their old indices. If the slots cannot be added, neither step runs and the quads
    // remain.
    std::vector<std::uint8_t> dead(static_cast<std::size_t>(quadCount()), 0);
    for (const int q : order) dead[static_cast<std::size_t>(q)] = 1;
    removeMarkedFaces({}, dead);
  }
  EndChange();
}

// --- subdivision --------------------------------------------------------------------------------

void Shape::selectFaces(const IntArray* list, std::vector<int>* triangles, std::vector<int>* quads) const {
  // A null list selects every face. Otherwise the list only says where to look: a face is taken
  // when at least one of its corners is listed and all of its corners carry the vertex mark, so a
  // listed vertex without the mark selects nothing.
  triangles->clear();
  quads->clear();
  if (list == nullptr) {
    triangles->resize(static_cast<std::size_t>(triangleCount()));
    for (int t = 0; t < triangleCount(); ++t) (*triangles)[static_cast<std::size_t>(t)] = t;
    quads->resize(static_cast<std::size_t>(quadCount()));
    for (int q = 0; q < quadCount(); ++q) (*quads)[static_cast<std::size_t>(q)] = q;
    return;
  }
  auto marked = [this](int v) { return IsPropertyMarked(kPropertyVertex, v); };
  std::vector<std::uint8_t> triangleSeen(static_cast<std::size_t>(triangleCount()), 0);
  std::vector<std::uint8_t> quadSeen(static_cast<std::size_t>(quadCount()), 0);
  for (const int v : ascendingUnique(*list, vertexCount())) {
    const VertexFaceRecord* record = vertexFaces(v);
    if (record == nullptr) continue;
    // The seen flag is set only on acceptance. It stops a face from being added again through its
    // other listed corners; a refused face is simply tested again there.
    for (const std::int32_t t : record->triangles) {
      if (t < 0 || t >= triangleCount() || triangleSeen[static_cast<std::size_t>(t)] != 0) continue;
      const TriangleCorners& c = mTriangles[static_cast<std::size_t>(t)];
      if (marked(c.v[0]) && marked(c.v[1]) && marked(c.v[2])) {
        triangleSeen[static_cast<std::size_t>(t)] = 1;
        triangles->push_back(t);
      }
    }
    for (const std::int32_t q : record->quads) {
      if (q < 0 || q >= quadCount() || quadSeen[static_cast<std::size_t>(q)] != 0) continue;
      const QuadCorners& c = mQuads[static_cast<std::size_t>(q)];
      if (marked(c.v[0]) && marked(c.v[1]) && marked(c.v[2]) && marked(c.v[3])) {
        quadSeen[static_cast<std::size_t>(q)] = 1;
        quads->push_back(q);
      }
    }
  }
  // Midpoints are numbered in face order.
  std::sort(triangles->begin(), triangles->end());
  std::sort(quads->begin(), quads->end());
}

// Each divided face becomes four, a gain of three. For the whole mesh 2500 faces give exactly
// 10000 and pass, while 2501 would give 10004 and are refused. For a selection only the chosen
// faces gain: 100 chosen of 9700 make 300 + 9700 = 10000, which still passes. The 64-bit sums
// cannot overflow for int counts.
bool Shape::CanSubdivide(const IntArray* list) {
  const std::int64_t faces = faceCount();
  if (list == nullptr) return 4 * faces < kMaxSubdividedFaces + 1;
  std::vector<int> triangles;
  std::vector<int> quads;
  selectFaces(list, &triangles, &quads);
  const auto selected = static_cast<std::int64_t>(triangles.size() + quads.size());
  return 3 * selected + faces < kMaxSubdividedFaces + 1;
}

void Shape::Subdivide(const IntArray* list, int levels) {
  if (levels <= 0) return;
  std::uint32_t word = kSubdivideWord;
  if (colourBinding() == kBindingPerVertex) word |= kVertexColourWords;
  if (colourBinding() == kBindingPerFace) word |= kFaceColourWords;
  BeginChange(word);
  // Every level first asks whether it may run, so that no level count can
  // grow the mesh past the limit.
  for (int level = 0; level < levels && vertexCount() > 0 && faceCount() > 0 && CanSubdivide(list); ++level) {
    const int faces = faceCount();
    subdivideOnce(list);
    // The step reports nothing, so an unchanged face count is the sign that nothing was selected
    // or that room could not be added. Going on would only repeat the same attempt.
    if (faceCount() == faces) break;
  }
  if (smoothingMode() == kSmoothingCrease) createCornerNormalArrays();
  EndChange();
}

// Plans first and writes afterwards: the selected faces are walked to number all new vertices,
// these are inserted in one go, and then the faces are rewritten from the recorded numbers. Two
// triangles sharing an edge get 5 midpoints, not 6, so 4 vertices become 9 and 2 triangles become
// 8. A single quad gets 4 midpoints and a centre.
void Shape::subdivideOnce(const IntArray* list) {
  std::vector<int> selTriangles;
  std::vector<int> selQuads;
  selectFaces(list, &selTriangles, &selQuads);
  if (selTriangles.empty() && selQuads.empty()) return;

  // Midpoints: one per edge, shared by the faces of the edge; a centre per quad.
  struct NewVertex {
    int a, b, c, d;  // c and d are -1 for an edge midpoint
  };
  std::vector<NewVertex> made;
  std::unordered_map<std::uint64_t, int> midpointOf;
  midpointOf.reserve(selTriangles.size() * 3 + selQuads.size() * 4);
  const int base = vertexCount();
  auto midpoint = [&](int a, int b) {
    // The number offered is the one the vertex will have after insertion, because the new vertices
    // go to the end in the order of this list. An entry is added to the list only when the key is
    // new, which keeps the map and the list in step.
    const auto [found, inserted] = midpointOf.try_emplace(edgeKey(a, b), base + static_cast<int>(made.size()));
    if (inserted) made.push_back({a, b, -1, -1});
    return found->second;
  };
  std::vector<int> triangleMids;
  triangleMids.reserve(selTriangles.size() * 3);
  for (const int t : selTriangles) {
    const TriangleCorners c = mTriangles[static_cast<std::size_t>(t)];
    triangleMids.push_back(midpoint(c.v[0], c.v[1]));
    triangleMids.push_back(midpoint(c.v[1], c.v[2]));
    triangleMids.push_back(midpoint(c.v[2], c.v[0]));
  }
  std::vector<int> quadMids;
  // Five entries per quad: the midpoints of edges 0-1, 1-2, 2-3 and 3-0, then the centre. The face
  // loop below reads them back with the same stride, as it does with three per triangle.
  quadMids.reserve(selQuads.size() * 5);
  for (const int q : selQuads) {
    const QuadCorners c = mQuads[static_cast<std::size_t>(q)];
    quadMids.push_back(midpoint(c.v[0], c.v[1]));
    quadMids.push_back(midpoint(c.v[1], c.v[2]));
    quadMids.push_back(midpoint(c.v[2], c.v[3]));
    quadMids.push_back(midpoint(c.v[3], c.v[0]));
    // The centre is numbered before it is added. It has no key in the map because no other face
    // can share it.
    quadMids.push_back(base + static_cast<int>(made.size()));
    made.push_back({c.v[0], c.v[1], c.v[2], c.v[3]});
  }
  // Inserting at the end leaves the numbers of the existing vertices alone, so the corners read
  // above stay valid. On failure no face has been changed yet.
  if (InsertVertices(static_cast<int>(made.size()), base) != kOk) return;

  // Positions (and base positions while kept), and colours under per-vertex binding.
  const bool bases = keepsBasePositions() && basePositions() != nullptr;
  const bool colours = colourBinding() == kBindingPerVertex && vertexColoursInUse();
  auto mean = [](const Vector3* p, const NewVertex& m) {
    if (m.c < 0) return p[0].plus(p[1]).times(0.5f);
    return p[0].plus(p[1]).plus(p[2]).plus(p[3]).times(0.25f);
  };
  for (std::size_t i = 0; i < made.size(); ++i) {
    const NewVertex& m = made[i];
    const int ends[4] = {m.a, m.b, m.c, m.d};
    const int corners = m.c < 0 ? 2 : 4;
    Vector3 current[4];
    Vector3 original[4];
    // Only the ends in use are read: for an edge midpoint c and d are -1 and must not be used as
    // indices.
    for (int k = 0; k < corners; ++k) {
      current[k] = vertices()[ends[k]].position();
      if (bases) original[k] = basePositions()[ends[k]];
    }
    const int target = base + static_cast<int>(i);
    if (bases) SetVertexPosition(target, mean(original, m));
    // The current position is written directly and after the call above, so the mean of the
    // current positions is what remains, whatever that call does to the current position.
    vertices()[target].setPosition(mean(current, m));
    if (colours) {
      VertexRecord* records = vertices();
      auto colourOf = [records](int v) {
        return std::array<float, 4>{records[v].r, records[v].g, records[v].b, records[v].a};
      };
      std::array<float, 4> c;
      const std::array<float, 4> ca = colourOf(m.a);
      const std::array<float, 4> cb = colourOf(m.b);
      if (m.c < 0) {
        for (int k = 0; k < 4; ++k) c[static_cast<std::size_t>(k)] = 0.5f * (ca[static_cast<std::size_t>(k)] + cb[static_cast<std::size_t>(k)]);
      } else {
        const std::array<float, 4> cc = colourOf(m.c);
        const std::array<float, 4> cd = colourOf(m.d);
        // The mean of the two edge means gives each corner a weight of one quarter: a red value of
        // 1 at one corner and 0 at the other three gives 0.25 at the centre.
        for (std::size_t k = 0; k < 4; ++k) c[k] = 0.5f * (0.5f * (ca[k] + cb[k]) + 0.5f * (cc[k] + cd[k]));
      }
      VertexRecord& record = records[target];
      record.r = c[0];
      record.g = c[1];
      record.b = c[2];
      record.a = c[3];
    }
  }

  // Faces: each selected face keeps its slot for its first part and adds three.
  const int firstTriangle = triangleCount();
  const int firstQuad = quadCount();
  if (AddTriangleSlots(3 * static_cast<int>(selTriangles.size())) != kOk) return;
  if (AddQuadSlots(3 * static_cast<int>(selQuads.size())) != kOk) return;
  const bool faceColours = colourBinding() == kBindingPerFace;
  auto setTriangle = [this](int t, int a, int b, int c) {
    SetTriangleCorner(t, 0, a);
    SetTriangleCorner(t, 1, b);
    SetTriangleCorner(t, 2, c);
  };
  int next = firstTriangle;
  for (std::size_t i = 0; i < selTriangles.size(); ++i) {
    const int t = selTriangles[i];
    // This must be a copy. The first write below replaces corners of the same slot, and the later
    // parts still need the old corners 1 and 2.
    const TriangleCorners c = mTriangles[static_cast<std::size_t>(t)];
    const int ab = triangleMids[3 * i];
    const int bc = triangleMids[3 * i + 1];
    const int ca = triangleMids[3 * i + 2];
    setTriangle(t, c.v[0], ab, ca);
    // The middle part, made of the three midpoints alone. It and the three corner parts run in the
    // winding of the original. If the first free slot is 10, the first selected triangle fills its
    // own slot and 10, 11 and 12, the next one its own and 13 to 15.
    setTriangle(next, ab, bc, ca);
    setTriangle(next + 1, ab, c.v[1], bc);
    setTriangle(next + 2, bc, c.v[2], ca);
    // Each face owns its colour object, so every added part needs a copy of its own; the first
    // part keeps the one already in its slot.
    if (faceColours && mTriangleAttributes[static_cast<std::size_t>(t)].colour) {
      for (int k = 0; k < 3; ++k) {
        mTriangleAttributes[static_cast<std::size_t>(next + k)].colour =
            std::make_unique<RgbaColor>(*mTriangleAttributes[static_cast<std::size_t>(t)].colour);
      }
    }
    next += 3;
  }
  auto setQuad = [this](int q, int a, int b, int c, int d) {
    SetQuadCorner(q, 0, a);
    SetQuadCorner(q, 1, b);
    SetQuadCorner(q, 2, c);
    SetQuadCorner(q, 3, d);
  };
  next = firstQuad;
  for (std::size_t i = 0; i < selQuads.size(); ++i) {
    const int q = selQuads[i];
    const QuadCorners c = mQuads[static_cast<std::size_t>(q)];
    const int ab = quadMids[5 * i];
    const int bc = quadMids[5 * i + 1];
    const int cd = quadMids[5 * i + 2];
    const int da = quadMids[5 * i + 3];
    const int m = quadMids[5 * i + 4];
    // Each part keeps the original corner in the position it had in the whole quad: corner 1 is
    // again at position 1, corner 2 at 2 and corner 3 at 3. The winding is therefore unchanged.
    setQuad(q, c.v[0], ab, m, da);
    setQuad(next, ab, c.v[1], bc, m);
    setQuad(next + 1, m, bc, c.v[2], cd);
    setQuad(next + 2, da, m, cd, c.v[3]);
    if (faceColours && mQuadAttributes[static_cast<std::size_t>(q)].colour) {
      for (int k = 0; k < 3; ++k) {
        mQuadAttributes[static_cast<std::size_t>(next + k)].colour =
            std::make_unique<RgbaColor>(*mQuadAttributes[static_cast<std::size_t>(q)].colour);
      }
    }
    next += 3;
  }
  markAllDerivedStale();
}

// --- simplification -----------------------------------------------------------------------------

bool Shape::Simplify(const IntArray* list, float angle, float fraction) {
  // The negated test refuses zero, negative values and NaN alike, before the change bracket opens.
  if (!(fraction > 0.0f)) return false;
  if (fraction > 1.0f) fraction = 1.0f;
  // Folds an angle outside 0..pi back into it: -0.5 becomes 0.5, and 4.0 becomes about 0.858.
  // Within this range the cosine only falls, so a larger angle means a lower limit and more
  // vertices that pass.
  if (angle < 0.0f || angle > kPi) angle = std::fmod(std::fabs(angle), kPi);
  std::uint32_t word = kSimplifyWord;
  if (colourBinding() == kBindingPerVertex) word |= kVertexColourWords;
  if (colourBinding() == kBindingPerFace) word |= kFaceColourWords;
  // From here on each path has to reach EndChange, also when no vertex qualifies. The removal
  // below opens a bracket of its own inside this one.
  BeginChange(word);
  bool removedAny = false;
  if (vertexCount() > 0 && faceCount() > 0) {
    // Step 1: the candidates that are surrounded by faces and flat enough.
    std::vector<int> candidates;
    if (list != nullptr) {
      candidates = ascendingUnique(*list, vertexCount());
    } else {
      candidates.resize(static_cast<std::size_t>(vertexCount()));
      for (int v = 0; v < vertexCount(); ++v) candidates[static_cast<std::size_t>(v)] = v;
    }
    const float limit = std::cos(angle);
    const int k = everyKth(fraction);
    std::vector<int> chosen;
    int qualifying = 0;
    for (const int v : candidates) {
      const VertexFaceRecord* record = vertexFaces(v);
      if (record == nullptr) continue;
      // Around an enclosed vertex there are as many edges as faces, for instance 6 and 6. On an
      // open border there is one edge more, such as 4 edges for 3 triangles, and the vertex is
      // kept. A vertex with neither faces nor edges also matches, as 0 equals 0.
      if (record->triangles.size() + record->quads.size() != record->edges.size()) continue;
      bool flat = true;
      for (const std::int32_t e : record->edges) {
        if (e < 0 || e >= edgeCount()) continue;
        const EdgeRecord& edge = edges()[e];
        if (edge.secondFace < 0) continue;
        // The comparison is strict, so with angle 0 the limit is 1 and a product of exactly 1 is
        // not enough. Written as a negation, it also counts a NaN product as not flat.
        if (!(storedFaceNormal(edge.firstFace).dot(storedFaceNormal(edge.secondFace)) > limit)) {
          flat = false;
          break;
        }
      }
      if (!flat) continue;
      ++qualifying;
      // Takes every k-th qualifying vertex. A fraction of 0.5 gives k = 2, so of five qualifying
      // vertices the second and the fourth are chosen. Flatness is judged for all on the mesh
      // before any removal, and the list stays ascending, as removeFilledVertices needs.
      if (k == 1 || qualifying % k == 0) chosen.push_back(v);
    }
    // Step 2: from the last to the first.
    if (!chosen.empty()) {
      std::vector<std::uint8_t> deadTriangles(static_cast<std::size_t>(triangleCount()), 0);
      std::vector<std::uint8_t> deadQuads(static_cast<std::size_t>(quadCount()), 0);
      removeFilledVertices(chosen, &deadTriangles, &deadQuads);
      removedAny = true;
    }
    // Step 3.
    if (smoothingMode() == kSmoothingCrease) createCornerNormalArrays();
  }
  EndChange();
  return removedAny;
}

void Shape::RemoveVertexAndFill(int v) {
  if (v < 0 || v >= vertexCount()) return;
  // The flags must cover all faces at the start; the filling lengthens the triangle flags as it
  // adds triangles.
  std::vector<std::uint8_t> deadTriangles(static_cast<std::size_t>(triangleCount()), 0);
  std::vector<std::uint8_t> deadQuads(static_cast<std::size_t>(quadCount()), 0);
  removeFilledVertices({v}, &deadTriangles, &deadQuads);
}

// Fills from the highest vertex to the lowest, each as if the ones above it
// were gone already: their faces are only marked dead and skipped, and the
// vertices keep their numbers until one final pass removes the dead faces,
// renumbers the corners and compacts the vertices. The result is that of
// removing the vertices one by one.
void Shape::removeFilledVertices(const std::vector<int>& ascending, std::vector<std::uint8_t>* deadTriangles,
                                 std::vector<std::uint8_t>* deadQuads) {
  BeginChange(kTopologyWord);
  // A filling may use a lower vertex that is itself still to be removed. That vertex's turn comes
  // later and kills those triangles again. A vertex already handled is not picked up as a
  // neighbour, since its faces are dead.
  for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) fillAroundVertex(*it, deadTriangles, deadQuads);
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(vertexCount()), 0);
  for (const int v : ascending) flags[static_cast<std::size_t>(v)] = 1;
  removeMarkedFaces(*deadTriangles, *deadQuads);
  renumberCornersFor(flags);
  removeFlaggedVertices(flags);
  EndChange();
}

// Replaces the faces around one vertex by triangles that span its neighbours, without moving or
// removing a vertex. Six triangles around v leave a ring of six neighbours, which is filled with
// four. Old faces are only flagged, so face indices stay stable between calls.
void Shape::fillAroundVertex(int v, std::vector<std::uint8_t>* deadTriangles, std::vector<std::uint8_t>* deadQuads) {
  auto liveTriangle = [&](std::int32_t t) {
    // A triangle beyond the end of the flags counts as live, since it can only have been added
    // after they were sized.
    return t >= 0 && t < triangleCount() &&
           (static_cast<std::size_t>(t) >= deadTriangles->size() || (*deadTriangles)[static_cast<std::size_t>(t)] == 0);
  };
  auto liveQuad = [&](std::int32_t q) {
    return q >= 0 && q < quadCount() &&
           (static_cast<std::size_t>(q) >= deadQuads->size() || (*deadQuads)[static_cast<std::size_t>(q)] == 0);
  };
  // 1. Its quads become triangles (added at the end, in list order).
  {
    const VertexFaceRecord* record = vertexFaceRecord(v);
    if (record == nullptr) return;
    // The quads are gathered into a list of their own, so that the loop that adds faces does not
    // walk the vertex's record meanwhile.
    std::vector<int> quads;
    for (const std::int32_t q : record->quads) {
      if (liveQuad(q) && std::find(quads.begin(), quads.end(), q) == quads.end()) quads.push_back(q);
    }
    if (!quads.empty()) {
      int t = triangleCount();
      if (AddTriangleSlots(2 * static_cast<int>(quads.size())) == kOk) {
        // The flags grow with the array, and the new triangles start as live.
        deadTriangles->resize(static_cast<std::size_t>(triangleCount()), 0);
        for (const int q : quads) {
          const QuadCorners corners = mQuads[static_cast<std::size_t>(q)];
          SetTriangleCorner(t, 0, corners.v[0]);
          SetTriangleCorner(t, 1, corners.v[1]);
          SetTriangleCorner(t, 2, corners.v[2]);
          SetTriangleCorner(t + 1, 0, corners.v[0]);
          SetTriangleCorner(t + 1, 1, corners.v[2]);
          SetTriangleCorner(t + 1, 2, corners.v[3]);
          t += 2;
          (*deadQuads)[static_cast<std::size_t>(q)] = 1;
        }
      }
    }
  }
  // Fetched again after the split, so that the triangles just made from the quads are counted
  // among v's faces.
  const VertexFaceRecord* record = vertexFaceRecord(v);
  if (record == nullptr) return;
  // 2. The neighbours in order of first appearance, sorted by their angle
  // about v's normal: the mean of its live faces' normals, computed from the
  // positions (which no step here moves), as the vertex normal would be.
  std::vector<int> ring;
  std::vector<int> faces;
  auto addNeighbour = [&](int w) {
    if (w != v && w >= 0 && w < vertexCount() && std::find(ring.begin(), ring.end(), w) == ring.end()) ring.push_back(w);
  };
  Vector3 normal;
  for (const std::int32_t t : record->triangles) {
    if (!liveTriangle(t)) continue;
    faces.push_back(t);
    for (const std::int32_t w : mTriangles[static_cast<std::size_t>(t)].v) addNeighbour(w);
    normal.Add(triangleNormal(t));
  }
  // Finds something only when the split above got no slots; otherwise every live quad of v has
  // just been marked dead.
  for (const std::int32_t q : record->quads) {
    if (!liveQuad(q)) continue;
    for (const std::int32_t w : mQuads[static_cast<std::size_t>(q)].v) addNeighbour(w);
    normal.Add(quadNormal(q, false));
  }
  const bool anyFace = !faces.empty();
  if (!anyFace) {
    normal = {0.0f, 0.0f, 1.0f};
  } else {
    normal.Normalize();
  }
  // Fewer than three neighbours enclose no area, so there is nothing to fill, but the old faces
  // still go.
  if (ring.size() > 2) {
    const Vector3 centre = vertices()[v].position();
    Vector3 first;
    // The first neighbour's direction, flattened into the plane across the normal, is the zero
    // from which the angles of all the others are measured.
    PerpendicularPart(normal, vertices()[ring[0]].position().minus(centre), &first);
    std::vector<std::pair<float, int>> angles;
    angles.reserve(ring.size());
    angles.emplace_back(0.0f, ring[0]);
    for (std::size_t i = 1; i < ring.size(); ++i) {
      Vector3 direction;
      PerpendicularPart(normal, vertices()[ring[i]].position().minus(centre), &direction);
      angles.emplace_back(SignedAngleAbout(first, direction, normal), ring[i]);
    }
    // The sort is stable, so neighbours at equal angles stay in order of first appearance and the
    // filling comes out the same each time.
    std::stable_sort(angles.begin(), angles.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = angles[i].second;
    const int slot = triangleCount();
    const int count = static_cast<int>(ring.size());
    if (AddTriangleSlots(count - 2) == kOk) {
      // The filling may touch a vertex whose turn is still to come, and that turn will flag these
      // triangles by index, so the flags have to reach them.
      deadTriangles->resize(static_cast<std::size_t>(triangleCount()), 0);
      AddPolygon(slot, ring.data(), count, normal, false, nullptr);
    }
  }
  // 3. Its faces go (at the final pass).
  for (const int t : faces) (*deadTriangles)[static_cast<std::size_t>(t)] = 1;
}

// --- triangulation ------------------------------------------------------------------------------

void Shape::AddPolygon(int firstSlot, const int* corners, int count, const Vector3& normal, bool reversed,
                       const Vector2* texCoords) {
  // The caller must already have added the slots: the polygon fills exactly count - 2 of them from
  // firstSlot on, so 5 corners at slot 10 write 10, 11 and 12. If the slots do not exist or a
  // corner is no vertex, the call returns without writing anything.
  if (corners == nullptr || count < 3 || firstSlot < 0 || firstSlot + count - 2 > triangleCount()) return;
  for (int i = 0; i < count; ++i) {
    if (corners[i] < 0 || corners[i] >= vertexCount()) return;
  }
  BeginChange(kPolygonWord);
  // 1. The corners in the plane perpendicular to the normal.
  std::vector<Vector3> points(static_cast<std::size_t>(count));
  // While base positions are kept they decide the cut, so that the triangles do not depend on
  // where the vertices currently stand.
  const Vector3* bases = keepsBasePositions() ? basePositions() : nullptr;
  for (int i = 0; i < count; ++i) {
    points[static_cast<std::size_t>(i)] = bases != nullptr ? bases[corners[i]] : vertices()[corners[i]].position();
  }
  std::vector<Vector2> flat(static_cast<std::size_t>(count));
  bool clockwise = false;
  ProjectPolygonTo2D(count, points.data(), normal, flat.data(), &clockwise);

  int slot = firstSlot;
  auto emit = [&](int a, int b, int c) {
    // (a, b, c) in the polygon's winding; reversed swaps the last two.
    SetTriangleCorner(slot, 0, corners[a]);
    // The arguments a, b and c are positions within the polygon, not vertex numbers; the corner
    // array translates them. The texture coordinates are indexed by the same positions and passed
    // unswapped together with the flag.
    SetTriangleCorner(slot, 1, corners[reversed ? c : b]);
    SetTriangleCorner(slot, 2, corners[reversed ? b : c]);
    if (texCoords != nullptr) SetTriangleTexCoords(slot, texCoords[a], texCoords[b], texCoords[c], reversed);
    ++slot;
  };

  // 2. and 3. The corner list and the reflex list.
  std::vector<PolygonVertexNode> nodes(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    nodes[static_cast<std::size_t>(i)].index = i;
    nodes[static_cast<std::size_t>(i)].next = &nodes[static_cast<std::size_t>((i + 1) % count)];
    nodes[static_cast<std::size_t>(i)].previous = &nodes[static_cast<std::size_t>((i + count - 1) % count)];
  }
  // A corner in line with its two neighbours has orientation 0 and counts as reflex in either
  // winding.
  auto isReflex = [&](const PolygonVertexNode* node) {
    const int r = Orientation2D(flat[static_cast<std::size_t>(node->index)],
                                flat[static_cast<std::size_t>(node->previous->index)],
                                flat[static_cast<std::size_t>(node->next->index)]);
    return r == 0 || (r == 1 && clockwise) || (r == -1 && !clockwise);
  };
  // The reflex corners need nodes of their own, since a node carries one pair of links and those
  // of the polygon ring are in use. Corner i has entry i here, so it can be unlinked without a
  // search.
  std::vector<PolygonVertexNode> reflexNodes(static_cast<std::size_t>(count));
  std::vector<std::uint8_t> inReflex(static_cast<std::size_t>(count), 0);
  PolygonVertexNode* reflex = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!isReflex(&nodes[static_cast<std::size_t>(i)])) continue;
    PolygonVertexNode* r = &reflexNodes[static_cast<std::size_t>(i)];
    r->index = i;
    if (reflex == nullptr) {
      reflex = r;
      r->next = r;
      r->previous = r;
    } else {
      // Inserting before the first entry of a ring means appending at its end, so the list runs in
      // ascending corner order.
      r->next = reflex;
      r->previous = reflex->previous;
      reflex->previous->next = r;
      reflex->previous = r;
    }
    inReflex[static_cast<std::size_t>(i)] = 1;
  }
  auto leaveReflex = [&](int i) {
    PolygonVertexNode* r = &reflexNodes[static_cast<std::size_t>(i)];
    inReflex[static_cast<std::size_t>(i)] = 0;
    // A node linked to itself is the last one, and the list becomes empty. Otherwise it is
    // unlinked, and the list start moves on if it was this node.
    if (r->next == r) {
      reflex = nullptr;
      return;
    }
    r->previous->next = r->next;
    r->next->previous = r->previous;
    if (reflex == r) reflex = r->next;
  };

  // 4. Ear clipping.
  PolygonVertexNode* head = &nodes[0];
  PolygonVertexNode* current = &nodes[static_cast<std::size_t>(2 % count)];
  int left = count;
  int misses = 0;
  const std::uint8_t* steps = earSteps();
  // A polygon of 3 corners skips the loop, and the final step writes it as corners 2, 0, 1, which
  // is the same winding.
  while (left > 3) {
    PolygonVertexNode* p = current->previous;
    PolygonVertexNode* pp = p->previous;
    // The corner tested is the one before current, so the first candidate is corner 1. If it is an
    // ear, the triangle 2, 0, 1 is written and corner 1 leaves the ring.
    if (IsEarVertex(flat.data(), p, reflex, clockwise)) {
      emit(current->index, pp->index, p->index);
      pp->next = current;
      current->previous = pp;
      // The head must stay a corner that is still in the ring, because the fallback starts its
      // walk there.
      if (head == p) head = current;
      if (inReflex[static_cast<std::size_t>(p->index)] != 0) leaveReflex(p->index);
      --left;
      // Cutting off an ear narrows the angle at its two neighbours only. A reflex neighbour may
      // become convex and then leaves the list, while a convex one stays convex and needs no new
      // test.
      if (inReflex[static_cast<std::size_t>(current->index)] != 0 && !isReflex(current)) leaveReflex(current->index);
      if (inReflex[static_cast<std::size_t>(pp->index)] != 0 && !isReflex(pp)) leaveReflex(pp->index);
      misses = 0;
      // Moves on by a varying step, so that successive ears are not all cut at the same place.
      // After the first ear of a hexagon 5 corners are left, and entry 5 of the table is 12; 12 %
      // 5 = 2 moves current from corner 2 to corner 4, and corner 3 is tested next.
      for (int s = steps[left % 100] % left; s > 0; --s) current = current->next;
    } else {
      current = current->next;
      // As many misses in a row as corners are left means a full round without an ear, and without
      // this exit the loop would not end. The walk writes left - 2 triangles, which together with
      // the ears already cut makes count - 2, so each reserved slot is written.
      if (++misses >= left) {
        // Fallback: a fan walk from the head.
        PolygonVertexNode* corner = head;
        for (int t = 0; t < left - 2; ++t) {
          emit(corner->index, corner->next->index, corner->previous->index);
          corner = corner->next;
        }
        // This early return has to close the bracket itself.
        EndChange();
        return;
      }
    }
  }
  // 5. The last triangle.
  emit(current->index, current->next->index, current->previous->index);
  EndChange();
}

void Shape::TriangulateStrip(int firstSlot, const int* corners, int count, bool reversed, const Vector2* texCoords) {
  // Cuts the polygon in a zigzag from both ends by corner order alone, without looking at any
  // position. Six corners give (0, 1, 2), (0, 2, 5), (5, 2, 3) and (5, 3, 4), all in the polygon's
  // winding. As in AddPolygon, count - 2 slots must exist beforehand.
  if (corners == nullptr || count < 3 || firstSlot < 0 || firstSlot + count - 2 > triangleCount()) return;
  int e = 0;
  int i = 1;
  int d = 2;
  for (int step = 1; step <= count - 2; ++step) {
    const int t = firstSlot + step - 1;
    SetTriangleCorner(t, 0, corners[e]);
    SetTriangleCorner(t, 1, corners[reversed ? d : i]);
    SetTriangleCorner(t, 2, corners[reversed ? i : d]);
    if (texCoords != nullptr) SetTriangleTexCoords(t, texCoords[e], texCoords[i], texCoords[d], reversed);
    // The two sides advance in turn. After an odd step the third corner comes from the high end,
    // going down, where 0 wraps to count - 1; after an even step it comes from the low side, going
    // up.
    if (step % 2 == 1) {
      i = d;
      d = e == 0 ? count - 1 : e - 1;
    } else {
      e = d;
      d = i + 1;
    }
  }
}

}  // namespace kestrane
