// Shape: surface coordinates, closest surface points, the ray tests the ray
// tracer calls (face by face, or through the shape's KdTree once one is
// built) and the filling of a hit's normal, texture coordinates and
// surface derivatives, with the management of the shape's tree.
#include "scene/Shape.h"

#include "scene/Transform.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/GeometryQueries.h"
#include "raytracer/KdTree.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

constexpr std::uint32_t kSurfaceWord = 0x1001;
// ClosestSurfacePoint, IntersectRay and IntersectRayAny all pass this word to BeginChange, so a
// change here affects all three.
constexpr std::uint32_t kClosestWord = 0x1005;
// Normals of every kind and the texture coordinates, for the hit filling.
constexpr std::uint32_t kHitWord = change::kPositions | change::kVertexNormals | change::kFaceNormals |
                                   change::kCornerNormals | change::kTexCoords;

// A surface index from a float: false for a non-finite or negative value
// and one beyond the int range.
bool surfaceIndex(float x, std::int64_t* out) {
  // The bound is 2^31, one past the largest int and exact as a float. The finite test has to come
  // before the cast, which is undefined for NaN and out-of-range values. The cast drops the
  // fraction, so 7.9 gives index 7.
  if (!std::isfinite(x) || x < 0.0f || x >= 2147483648.0f) return false;
  *out = static_cast<std::int64_t>(x);
  return true;
}

}  // namespace

// --- surface coordinates --------------------------------------------------------------------

void Shape::PointAtSurfaceCoordinates(const Vector3& suv, Vector3* out) {
  *out = Vector3();
  std::int64_t s = 0;
  // A rejected index returns before BeginChange, so there is no EndChange to match and the caller
  // gets the default vector.
  if (!surfaceIndex(suv.x, &s)) return;
  BeginChange(kSurfaceWord);
  int corners[3] = {-1, -1, -1};
  bool found = false;
  if (s < triangleCount()) {
    const TriangleCorners& c = mTriangles[static_cast<std::size_t>(s)];
    corners[0] = c.v[0];
    corners[1] = c.v[1];
    corners[2] = c.v[2];
    found = true;
  } else {
    // Triangles take the first indices and each quad takes two after them. With 10 triangles,
    // index 13 gives half 3, which is quad 1 (3 / 2) and its second half (3 % 2 = 1), with corners
    // 0, 2 and 3.
    const std::int64_t half = s - triangleCount();
    if (half / 2 < quadCount()) {
      const QuadCorners& c = mQuads[static_cast<std::size_t>(half / 2)];
      corners[0] = c.v[0];
      corners[1] = c.v[half % 2 == 0 ? 1 : 2];
      corners[2] = c.v[half % 2 == 0 ? 2 : 3];
      found = true;
    }
  }
  // A face whose corners do not all name existing vertices leaves the default vector in place
  // instead of reading outside the vertex array.
  if (found && corners[0] >= 0 && corners[1] >= 0 && corners[2] >= 0 && corners[0] < vertexCount() &&
      corners[1] < vertexCount() && corners[2] < vertexCount()) {
    const Vector3 a = vertices()[corners[0]].position();
    const Vector3 b = vertices()[corners[1]].position();
    const Vector3 c = vertices()[corners[2]].position();
    *out = a.plus(b.minus(a).times(suv.y)).plus(c.minus(a).times(suv.z));
  }
  EndChange();
}

// Measures every face until one lies at distance zero and returns (surface index, u, v) in the
// form PointAtSurfaceCoordinates takes. If no face has valid corners the index stays -1, which
// that method rejects as negative.
void Shape::ClosestSurfacePoint(const Vector3& point, Vector3* out) {
  *out = {-1.0f, 0.0f, 0.0f};
  BeginChange(kClosestWord);
  float best = 0.0f;
  bool any = false;
  auto consider = [&](std::int64_t s, int a, int b, int c, const Vector3& normal) {
    if (a < 0 || b < 0 || c < 0 || a >= vertexCount() || b >= vertexCount() || c >= vertexCount()) return;
    Vector2 uv;
    const float d = ClosestPointOnTriangle(point, vertices()[a].position(), vertices()[b].position(),
                                           vertices()[c].position(), normal, &uv);
    // The any flag is needed because best starts at 0, which no distance could undercut. The
    // strict comparison keeps the earlier face on a tie, so a point equally far from two faces
    // gets the lower index.
    if (!any || d < best) {
      best = d;
      any = true;
      *out = {static_cast<float>(s), uv.x, uv.y};
    }
  };
  // A distance of zero cannot be improved on, so the search ends there.
  for (int t = 0; t < triangleCount() && (!any || best > 0.0f); ++t) {
    const TriangleCorners& c = mTriangles[static_cast<std::size_t>(t)];
    consider(t, c.v[0], c.v[1], c.v[2], mTriangleAttributes[static_cast<std::size_t>(t)].normal);
  }
  for (int q = 0; q < quadCount() && (!any || best > 0.0f); ++q) {
    const QuadCorners& c = mQuads[static_cast<std::size_t>(q)];
    const QuadAttributes& a = mQuadAttributes[static_cast<std::size_t>(q)];
    // The same numbering as in PointAtSurfaceCoordinates: with 10 triangles, quad 2 has the
    // indices 14 and 15. The sum is made in 64 bits so that doubling the quad index cannot
    // overflow.
    const std::int64_t s = static_cast<std::int64_t>(triangleCount()) + 2 * static_cast<std::int64_t>(q);
    consider(s, c.v[0], c.v[1], c.v[2], a.normal);
    // The first half may already have reached distance zero; the loop condition would notice only
    // after the second half had been measured.
    if (any && !(best > 0.0f)) break;
    consider(s + 1, c.v[0], c.v[2], c.v[3], a.secondNormal);
  }
  EndChange();
}

// --- ray tests --------------------------------------------------------------------------------

bool Shape::rejectedByRayType(const Ray& ray, const Vector3& normal) const {
  // Rejection applies to single-sided shapes only, and a ray type can switch it off.
  if (!mSingleSided || ray.type == kRayTypeNoBackFaceRejection) return false;
  const float d = normal.dot(ray.direction);
  if (ray.type == kRayTypeReversedRejection) return !(d > 0.0f);
  // Both comparisons are negated so that a zero or NaN product rejects the face, whichever side is
  // wanted. For the normal (0,0,1), a ray along (0,0,-1) gives -1: it passes here and is rejected
  // under the reversed type.
  return !(d < 0.0f);
}

// kinds receives the face-corner slots of the three corners (for per-face
// data), corners the vertices.
bool Shape::faceRefCorners(std::uint32_t faceRef, int* outCorners, int* outKinds) const {
  const std::uint32_t index = faceRef & faceref::kIndexMask;
  if ((faceRef & faceref::kTriangle) != 0) {
    // A triangle has no second half, so a reference with both bits set is malformed and is
    // refused.
    if ((faceRef & faceref::kSecondHalf) != 0 || index >= static_cast<std::uint32_t>(triangleCount())) return false;
    const TriangleCorners& c = mTriangles[index];
    for (int k = 0; k < 3; ++k) {
      outCorners[k] = c.v[k];
      outKinds[k] = k;
    }
  } else {
    if (index >= static_cast<std::uint32_t>(quadCount())) return false;
    const QuadCorners& c = mQuads[index];
    const bool second = (faceRef & faceref::kSecondHalf) != 0;
    // A quad is split along the diagonal from corner 0 to corner 2: the first half uses slots 0,
    // 1, 2 and the second 0, 2, 3. Every method here that handles quads relies on this same split.
    const int slots[3] = {0, second ? 2 : 1, second ? 3 : 2};
    for (int k = 0; k < 3; ++k) {
      outCorners[k] = c.v[slots[k]];
      outKinds[k] = slots[k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    // The output arrays are already filled when this check fails, so callers must not use them
    // after a false return.
    if (outCorners[k] < 0 || outCorners[k] >= vertexCount()) return false;
  }
  return true;
}

// Tests the faces in order, triangles before quads, and shortens ray.nearest on a hit. It does not
// call BeginChange itself; IntersectRay and IntersectRayAny do so around their calls. Both hit and
// tests may be null.
bool Shape::IntersectAllFaces(Ray& ray, bool closest, RayHit* hit, std::uint64_t* tests) {
  bool found = false;
  std::uint64_t made = 0;
  const auto n = static_cast<std::uint32_t>(vertexCount());
  const VertexRecord* records = vertices();
  // Worked out once, so that a shape without rejection skips the call and its dot product for each
  // face.
  const bool culling = mSingleSided && ray.type != kRayTypeNoBackFaceRejection;
  const std::uint32_t startFace = ray.startFace;
  // One face or half; true on a hit.
  // The ray and the hit are worked on in locals, so that the compiler need
  // not reload the ray after every store into the hit.
  Ray local = ray;
  RayHit best;
  auto test = [&](std::uint32_t ref, std::int32_t a, std::int32_t b, std::int32_t c, const Vector3& normal) {
    // Negative corners become large unsigned values and fail the same test.
    if (std::max({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(c)}) >= n ||
        ref == startFace || (culling && rejectedByRayType(local, normal))) {
      return false;
    }
    // Counts only the real triangle tests; faces dropped for bad corners, as the start face or by
    // their side are left out.
    ++made;
    Vector2 uv;
    if (!IntersectRayTriangle(local, records[a].position(), records[b].position(), records[c].position(), &uv)) {
      return false;
    }
    // Each hit overwrites the one before. The closest search therefore depends on
    // IntersectRayTriangle accepting a face only when it is nearer than local.nearest, and on it
    // updating that value.
    found = true;
    best.face = ref;
    best.u = uv.x;
    best.v = uv.y;
    return true;
  };
  const int triangles = triangleCount();
  const int quads = quadCount();
  const TriangleCorners* triangleCorners = mTriangles.data();
  const TriangleAttributes* triangleAttributes = mTriangleAttributes.data();
  const QuadCorners* quadCorners = mQuads.data();
  const QuadAttributes* quadAttributes = mQuadAttributes.data();
  if (closest) {
    // The return value is ignored because every face has to be tried; the last accepted hit is the
    // answer.
    for (int t = 0; t < triangles; ++t) {
      const std::int32_t* c = triangleCorners[t].v;
      test(static_cast<std::uint32_t>(t) | faceref::kTriangle, c[0], c[1], c[2], triangleAttributes[t].normal);
    }
    for (int q = 0; q < quads; ++q) {
      const std::int32_t* c = quadCorners[q].v;
      const auto ref = static_cast<std::uint32_t>(q);
      test(ref, c[0], c[1], c[2], quadAttributes[q].normal);
      test(ref | faceref::kSecondHalf, c[0], c[2], c[3], quadAttributes[q].secondNormal);
    }
  } else {
    // The first hit ends the search.
    for (int t = 0; t < triangles && !found; ++t) {
      const std::int32_t* c = triangleCorners[t].v;
      test(static_cast<std::uint32_t>(t) | faceref::kTriangle, c[0], c[1], c[2], triangleAttributes[t].normal);
    }
    for (int q = 0; q < quads && !found; ++q) {
      const std::int32_t* c = quadCorners[q].v;
      const auto ref = static_cast<std::uint32_t>(q);
      // The second half is tried only if the first missed, since the loop condition is not checked
      // between the two.
      if (!test(ref, c[0], c[1], c[2], quadAttributes[q].normal)) {
        test(ref | faceref::kSecondHalf, c[0], c[2], c[3], quadAttributes[q].secondNormal);
      }
    }
  }
  // Only the distance goes back to the caller's ray, and this happens even when no hit record was
  // asked for.
  ray.nearest = local.nearest;
  if (found && hit != nullptr) {
    hit->face = best.face;
    hit->extraA = -1;
    hit->extraB = -1;
    hit->u = best.u;
    hit->v = best.v;
  }
  // Added to the caller's count, not assigned, so one counter can run over several calls.
  if (tests != nullptr) *tests += made;
  return found;
}

// Tests a single face or quad half, given by its reference, under the same conditions as
// IntersectAllFaces: not the start face, valid corners, and a side the ray type accepts.
bool Shape::IntersectFaceRef(Ray& ray, std::uint32_t faceRef, Vector2* outUv) {
  int corners[3];
  int kinds[3];
  if (faceRef == ray.startFace || !faceRefCorners(faceRef, corners, kinds)) return false;
  const std::uint32_t index = faceRef & faceref::kIndexMask;
  Vector3 normal;
  if ((faceRef & faceref::kTriangle) != 0) {
    normal = mTriangleAttributes[index].normal;
  } else {
    normal = (faceRef & faceref::kSecondHalf) != 0 ? mQuadAttributes[index].secondNormal : mQuadAttributes[index].normal;
  }
  if (rejectedByRayType(ray, normal)) return false;
  return IntersectRayTriangle(ray, vertices()[corners[0]].position(), vertices()[corners[1]].position(),
                              vertices()[corners[2]].position(), outUv);
}

bool Shape::IntersectRay(Ray& ray, RayHit* hit) {
  BeginChange(kClosestWord);
  // The tree is built on the first ray that needs it. A tree object whose build failed still
  // counts as present here, so the build is not tried again for every ray.
  if (!mKdTree && mKdParams && faceCount() >= mKdParams->minFaces) PrepareKdTree(true, mKdParams.get(), mKdContext);
  bool found = false;
  // A tree that exists but is not built cannot answer, so the faces are tested one by one.
  if (mKdTree && mKdTree->isBuilt()) {
    found = mKdTree->IntersectClosestCulled(ray, hit);
  } else {
    found = IntersectAllFaces(ray, true, hit, nullptr);
  }
  EndChange();
  return found;
}

// Works like IntersectRay, including the delayed build, but accepts the first hit found, which
// need not be the nearest.
bool Shape::IntersectRayAny(Ray& ray, RayHit* hit) {
  BeginChange(kClosestWord);
  if (!mKdTree && mKdParams && faceCount() >= mKdParams->minFaces) PrepareKdTree(true, mKdParams.get(), mKdContext);
  bool found = false;
  if (mKdTree && mKdTree->isBuilt()) {
    found = mKdTree->IntersectAnyCulled(ray, hit);
  } else {
    found = IntersectAllFaces(ray, false, hit, nullptr);
  }
  EndChange();
  return found;
}

// --- hit surface ------------------------------------------------------------------------------

void Shape::FillHitSurface(RayHit* hit, const Ray& ray, bool texCoords, bool derivatives, const Transform* transform) {
  // Without smoothing the face normal is used as it stands and the derivatives are left as default
  // vectors.
  fillHit(hit, ray, texCoords, derivatives, transform, nullptr, false);
}

void Shape::InterpolateHit(RayHit* hit, const Ray& ray, bool texCoords, bool derivatives, const Transform* transform,
                           const RayHit* previous) {
  // With smoothing the normal can be blended from the corners, and derivatives already worked out
  // for previous can be reused.
  fillHit(hit, ray, texCoords, derivatives, transform, previous, true);
}

// Fills the hit in three stages: normal, texture coordinates, derivatives. Every return after
// BeginChange needs its own EndChange, so a new early exit must add one.
void Shape::fillHit(RayHit* hit, const Ray& ray, bool texCoords, bool derivatives, const Transform* transform,
                    const RayHit* previous, bool smooth) {
  if (hit == nullptr) return;
  BeginChange(kHitWord);
  int corners[3];
  int slots[3];
  if (!faceRefCorners(hit->face, corners, slots)) {
    EndChange();
    return;
  }
  const std::uint32_t index = hit->face & faceref::kIndexMask;
  const bool triangle = (hit->face & faceref::kTriangle) != 0;
  const bool second = !triangle && (hit->face & faceref::kSecondHalf) != 0;
  // These arrays are indexed by the slot within the face, not by vertex, and may be null when the
  // face has no data of its own.
  const Vector3* ownNormals = triangle ? mTriangleAttributes[index].cornerNormals.get()
                                       : mQuadAttributes[index].cornerNormals.get();
  const Vector2* ownTexCoords = triangle ? mTriangleAttributes[index].cornerTexCoords.get()
                                         : mQuadAttributes[index].cornerTexCoords.get();
  const std::uint8_t faceFlagBits = triangle ? mTriangleAttributes[index].flags : mQuadAttributes[index].flags;
  const float u = hit->u;
  const float v = hit->v;
  // The weight of corner 0, while u and v weigh corners 1 and 2: u = 0.25 and v = 0.25 leave 0.5
  // for corner 0.
  const float w = 1.0f - u - v;

  // Normal.
  Vector3 normal = triangle ? mTriangleAttributes[index].normal
                            : (second ? mQuadAttributes[index].secondNormal : mQuadAttributes[index].normal);
  if (smooth && mSmoothingMode == kSmoothingSmooth) {
    normal = vertices()[corners[0]].normal().times(w)
                 .plus(vertices()[corners[1]].normal().times(u))
                 .plus(vertices()[corners[2]].normal().times(v));
    // A weighted sum of unit normals is shorter than one unless they all agree, so it has to be
    // normalized again.
    normal.Normalize();
  } else if (smooth && mSmoothingMode == kSmoothingCrease && ownNormals != nullptr) {
    normal = ownNormals[slots[0]].times(w).plus(ownNormals[slots[1]].times(u)).plus(ownNormals[slots[2]].times(v));
    normal.Normalize();
  }
  // Kept in local space because the fallback below crosses it with an edge that is also local.
  const Vector3 localNormal = normal;
  if (transform != nullptr) {
    transform->LocalToParentNormal(localNormal, &normal);
    normal.Normalize();
    // On a two-sided shape the normal is turned to oppose the ray; a single-sided shape keeps the
    // side its face defines.
    if (!mSingleSided && normal.dot(ray.direction) > 0.0f) normal = normal.negated();
  }
  hit->normal = normal;

  if (!texCoords) {
    EndChange();
    return;
  }
  // Texture coordinates.
  int mode = mTexCoordMode;
  // In mixed mode each face decides by its own flag, so two neighbouring faces may take their
  // coordinates from different places.
  if (mode == kTexCoordsMixed) mode = (faceFlagBits & facemark::kOwnTexCoords) != 0 ? kTexCoordsPerFace : kTexCoordsAuto;
  Vector2 t[3];
  for (int k = 0; k < 3; ++k) {
    if (mode == kTexCoordsAuto) {
      t[k] = {vertices()[corners[k]].u, vertices()[corners[k]].v};
    } else if (mode == kTexCoordsPerFace && ownTexCoords != nullptr) {
      t[k] = ownTexCoords[slots[k]];
    }
  }
  hit->texCoord = {w * t[0].x + u * t[1].x + v * t[2].x, w * t[0].y + u * t[1].y + v * t[2].y};

  // Derivatives.
  if (!smooth || !derivatives) {
    hit->derivativeU = Vector3();
    hit->derivativeV = Vector3();
    EndChange();
    return;
  }
  // With usable texture coordinates the derivatives depend on the corners and the transform, not
  // on u and v, so a second hit on the same face half can copy them. The previous hit must have
  // been filled with derivatives under the same transform.
  if (previous != nullptr && previous->face == hit->face) {
    hit->derivativeU = previous->derivativeU;
    hit->derivativeV = previous->derivativeV;
    EndChange();
    return;
  }
  const Vector3 a = vertices()[corners[0]].position();
  const Vector3 e1 = vertices()[corners[1]].position().minus(a);
  const Vector3 e2 = vertices()[corners[2]].position().minus(a);
  Matrix2 m;
  // The rows hold the texture steps along the two edges, so the inverse turns edges into position
  // change per texture unit. With steps (2,0) and (0,4), du is half of e1 and dv a quarter of e2.
  m[0] = t[1].x - t[0].x;
  m[1] = t[1].y - t[0].y;
  m[2] = t[2].x - t[0].x;
  m[3] = t[2].y - t[0].y;
  Vector3 du;
  Vector3 dv;
  if (m.Invert()) {
    du = e1.times(m[0]).plus(e2.times(m[1]));
    dv = e1.times(m[2]).plus(e2.times(m[3]));
  } else {
    // Texture coordinates that span no area have no inverse. The first edge and its cross product
    // with the normal then serve as a perpendicular pair.
    du = e1;
    du.Normalize();
    dv = localNormal.cross(du);
  }
  if (transform != nullptr) {
    transform->MapDirection(du, &hit->derivativeU);
    transform->MapDirection(dv, &hit->derivativeV);
  } else {
    hit->derivativeU = du;
    hit->derivativeV = dv;
  }
  EndChange();
}

// --- the tree ---------------------------------------------------------------------------------

void Shape::PrepareKdTree(bool buildNow, const KdTreeBuildParams* params, void* context) {
  // A generated shape that is not frozen keeps its parameters even with too few faces, because its
  // count can still grow. Other shapes below minFaces drop them, while an existing tree is left
  // alone.
  const bool keep = params != nullptr && ((IsGenerated() && !isFrozen()) || faceCount() >= params->minFaces);
  if (!keep) {
    mKdParams.reset();
    mKdContext = nullptr;
    return;
  }
  // The ray queries pass the shape's own stored parameters back in; the test spares a needless
  // copy of them.
  if (mKdParams.get() != params) mKdParams = std::make_unique<KdTreeBuildParams>(*params);
  mKdContext = context;
  // The face count is checked again because a generated shape gets this far with too few faces. A
  // later ray query builds the tree once there are enough.
  if (!buildNow || mKdTree || faceCount() < mKdParams->minFaces) return;
  mKdTree = std::make_unique<KdTree>();
  mKdTree->ResetForMesh(this);
  // An unbuilt tree stays: the queries then go face by face.
  (void)mKdTree->BuildFromMesh(*mKdParams, mKdContext);
}

ResultCode Shape::WriteKdTree(BinaryStreamWriter& writer) {
  // The tree of a generated, unfrozen shape is left out and marked with a 0 byte, which ReadKdTree
  // takes as the end of the record.
  const bool present = mKdTree && mKdTree->isBuilt() && !(IsGenerated() && !isFrozen());
  ResultCode result = writer.WriteByte(present ? 1 : 0);
  if (Failed(result) || !present) return result;
  return mKdTree->Write(writer, universe());
}

ResultCode Shape::ReadKdTree(BinaryStreamReader& reader) {
  std::uint8_t present = 0;
  const ResultCode result = reader.ReadByte(&present);
  // A zero byte is a success and leaves any tree the shape already has in place.
  if (Failed(result) || present == 0) return result;
  if (!mKdTree) mKdTree = std::make_unique<KdTree>();
  const ResultCode loaded = mKdTree->ReadForMesh(reader, this, universe());
  // A tree that was only partly read is dropped, so that the queries do not find it and a later
  // one can build afresh.
  if (Failed(loaded)) mKdTree.reset();
  return loaded;
}

}  // namespace kestrane
