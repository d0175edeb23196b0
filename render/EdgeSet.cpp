/*
 * Works out how far each face of a shape turns towards one camera and turns the edges that matter
 * into interleaved line vertices. BuildLines first runs ComputeFacing, then classifies each edge
 * by the signs of its two faces and has writeVertex fill the records, which take their normals and
 * coordinates from the per-corner readers. Two due flags cache the results: a call with its flag
 * clear returns at once, so a new camera, shape content or choice of lines shows only after
 * requestFacing or requestLines. UpdateState decides whether edges seen wholly from behind are
 * dropped.
 */
#include "render/EdgeSet.h"

#include "render/MeshDrawMode.h"
#include "scene/Camera.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "scene/Transform.h"

#include <cmath>
#include <cstring>

namespace kestrane {

// --- corner readers --------------------------------------------------------------------------------

int faceCornerCount(const Shape& shape, int face) {
  // A negative face would pass the triangle test below, so it is turned away first. With 10
  // triangles and 4 quads, face 12 is quad 2 and has 4 corners, while face 14 has none.
  if (face < 0) return 0;
  if (face < shape.triangleCount()) return 3;
  return face - shape.triangleCount() < shape.quadCount() ? 4 : 0;
}

// Neither face nor corner is checked here; both must lie within what faceCornerCount reports.
int faceCornerVertex(const Shape& shape, int face, int corner) {
  if (face < shape.triangleCount()) return shape.triangles()[face].v[corner];
  return shape.quads()[face - shape.triangleCount()].v[corner];
}

int faceCornerOf(const Shape& shape, int face, int vertex) {
  const int n = faceCornerCount(shape, face);
  for (int k = 0; k < n; ++k) {
    if (faceCornerVertex(shape, face, k) == vertex) return k;
  }
  return -1;
}

Vector3 faceCornerFaceNormal(const Shape& shape, int face, int corner) {
  if (face < shape.triangleCount()) return shape.triangleAttributes()[face].normal;
  const QuadAttributes& q = shape.quadAttributes()[face - shape.triangleCount()];
  return corner == 3 ? q.secondNormal : q.normal;
}

Vector3 faceCornerNormal(const Shape& shape, int face, int corner) {
  switch (shape.smoothingMode()) {
    case Shape::kSmoothingSmooth: {
      const int v = faceCornerVertex(shape, face, corner);
      // A corner with a vertex index out of range falls back to the face normal instead of reading
      // past the vertex array.
      if (v < 0 || v >= shape.vertexCount()) return faceCornerFaceNormal(shape, face, corner);
      return shape.vertices()[v].normal();
    }
    case Shape::kSmoothingCrease: {
      const Vector3* corners = face < shape.triangleCount()
                                   ? shape.triangleAttributes()[face].cornerNormals.get()
                                   : shape.quadAttributes()[face - shape.triangleCount()].cornerNormals.get();
      if (corners != nullptr) return corners[corner];
      return faceCornerFaceNormal(shape, face, corner);
    }
    default:
      return faceCornerFaceNormal(shape, face, corner);
  }
}

Vector2 faceCornerTexCoord(const Shape& shape, int face, int corner) {
  const Vector2* own = face < shape.triangleCount()
                           ? shape.triangleAttributes()[face].cornerTexCoords.get()
                           : shape.quadAttributes()[face - shape.triangleCount()].cornerTexCoords.get();
  if (own != nullptr) return own[corner];
  const int v = faceCornerVertex(shape, face, corner);
  if (v < 0 || v >= shape.vertexCount()) return {};
  return {shape.vertices()[v].u, shape.vertices()[v].v};
}

bool scaleNeedsNormalCorrection(const Vector3& scale) {
  return std::fabs(scale.x - 1.0f) > 0.001f || std::fabs(scale.y - 1.0f) > 0.001f ||
         std::fabs(scale.z - 1.0f) > 0.001f;
}

// OpenGL divides a normal by the scale once more, which cancels the final multiplication and
// leaves unit length. For n = (0.6, 0.8, 0) and s = (2, 1, 1) the quotient (0.3, 0.8, 0)
// normalises to about (0.351, 0.936, 0) and is returned as (0.702, 0.936, 0). No scale component
// may be zero.
Vector3 scaleCorrectedNormal(const Vector3& normal, const Vector3& scale) {
  Vector3 n(normal.x / scale.x, normal.y / scale.y, normal.z / scale.z);
  const float length = n.length();
  if (length > 0.0f) n.Scale(1.0f / length);
  return {n.x * scale.x, n.y * scale.y, n.z * scale.z};
}

// --- EdgeSet ---------------------------------------------------------------------------------------

namespace {

// The camera's eye and its +z axis (towards the viewer) in the node's frame.
void cameraInNodeFrame(const MeshNode& node, const Camera& camera, Vector3* outEye, Vector3* outAxis) {
  // Without a transform the camera sits at the origin with +z as its axis. The node's transform
  // then takes both from the parent frame to the local one, so camera and node must share that
  // parent frame.
  Vector3 eye;
  Vector3 axis(0.0f, 0.0f, 1.0f);
  if (const Transform* t = camera.transform()) {
    eye = t->GetPosition();
    t->rotation().matrix().GetColumn(2, &axis);
  }
  if (const Transform* t = node.transform()) {
    t->ParentToLocalPoint(eye, outEye);
    t->ParentToLocalDirection(axis, outAxis);
  } else {
    *outEye = eye;
    *outAxis = axis;
  }
}

constexpr std::uint32_t kFacingWord = change::kPositions | change::kFaceNormals;
// Beyond what the facing values need, lines read the edges with their sharp flags and, depending
// on the format, normals and coordinates.
constexpr std::uint32_t kLinesWord = change::kPositions | change::kFaceNormals | change::kVertexNormals |
                                     change::kCornerNormals | change::kEdges | change::kSharpEdges | change::kTexCoords;

}  // namespace

void EdgeSet::UpdateState(const Shape& shape) {
  // The flag reports a switch made by this very call; a second call with nothing changed clears it
  // again.
  mStateChanged = false;
  const bool qualifies = shape.singleSided() && mEnabled;
  if (qualifies && !mActive) {
    mActive = true;
    mStateChanged = true;
    mFacingDue = true;
  } else if (mActive && !qualifies) {
    mActive = false;
    mStateChanged = true;
  }
}

void EdgeSet::setNormals(bool on) {
  // The switch alters the record layout and stride, so lines already built no longer fit the
  // format.
  if (on != mNormals) mLinesDue = true;
  mNormals = on;
}

void EdgeSet::setTexCoords(bool on) {
  if (on != mTexCoords) mLinesDue = true;
  mTexCoords = on;
}

int EdgeSet::vertexFormat() const {
  if (mNormals && mTexCoords) return kInterleavedT2FN3FV3F;
  if (mNormals) return kInterleavedN3FV3F;
  if (mTexCoords) return kInterleavedT2FV3F;
  return kInterleavedV3F;
}

// The qualifier is needed because inside the class the plain name means the member function, which
// hides the free one.
int EdgeSet::stride() const { return kestrane::vertexFormat(vertexFormat()).stride; }

float EdgeSet::facing(int face) const {
  if (face < 0 || static_cast<std::size_t>(face) >= mFacing.size()) return 0.0f;
  return mFacing[static_cast<std::size_t>(face)];
}

const std::uint8_t* EdgeSet::otherLines() const {
  const std::size_t lineBytes = static_cast<std::size_t>(stride()) * 2;
  // Feature lines end flush with the buffer. With 10 edges of 64 bytes and 3 feature lines they
  // start at byte 640 - 192 = 448. The stride must still be that of the last build, so call this
  // after BuildLines when a switch has changed.
  return mLines.data() + mLines.size() - static_cast<std::size_t>(mOthers) * lineBytes;
}

void EdgeSet::Release() {
  mFacing.clear();
  // Clearing alone keeps the capacity; the shrink request is what lets the memory go. Both due
  // flags are then set so that the next use computes everything anew.
  mFacing.shrink_to_fit();
  mLines.clear();
  mLines.shrink_to_fit();
  mSilhouettes = 0;
  mOthers = 0;
  mFacingDue = true;
  mLinesDue = true;
}

void EdgeSet::ComputeFacing(const MeshNode& node, const Camera& camera, Shape& shape) {
  if (!mFacingDue) return;
  shape.BeginChange(kFacingWord);
  Vector3 eye;
  Vector3 axis;
  cameraInNodeFrame(node, camera, &eye, &axis);
  const bool orthographic = camera.isOrthographic();
  const int triangles = shape.triangleCount();
  const int quads = shape.quadCount();
  mFacing.assign(static_cast<std::size_t>(triangles) + static_cast<std::size_t>(quads), 0.0f);
  mFrontTriangles = 0;
  mFrontQuads = 0;
  const VertexRecord* vertices = shape.vertices();
  const int count = shape.vertexCount();
  // One vertex is enough for a flat face, since the dot product of its normal with eye minus point
  // is the same all over its plane. The vector is not normalised: a unit normal (0, 0, 1) at the
  // origin seen from (0, 0, 5) gives 5, from (0, 0, -5) it gives -5.
  auto towards = [&](int firstVertex) {
    if (orthographic) return axis;
    const Vector3 p = firstVertex >= 0 && firstVertex < count ? vertices[firstVertex].position() : Vector3();
    return eye.minus(p);
  };
  for (int t = 0; t < triangles; ++t) {
    const float f = shape.triangleAttributes()[t].normal.dot(towards(shape.triangles()[t].v[0]));
    mFacing[static_cast<std::size_t>(t)] = f;
    if (f > 0.0f) ++mFrontTriangles;
  }
  const bool planar = shape.UsesSingleQuadNormal();
  for (int q = 0; q < quads; ++q) {
    const QuadAttributes& a = shape.quadAttributes()[q];
    const Vector3 v = towards(shape.quads()[q].v[0]);
    float f = a.normal.dot(v);
    if (!planar) {
      const float second = a.secondNormal.dot(v);
      // A bent quad counts as front as soon as one half faces the camera: -0.2 and 0.3 give 0.3.
      if (second > f) f = second;
    }
    mFacing[static_cast<std::size_t>(triangles + q)] = f;
    if (f > 0.0f) ++mFrontQuads;
  }
  shape.EndChange();
  mFacingDue = false;
  ++mFacingComputations;
}

void EdgeSet::writeVertex(std::uint8_t* out, const Shape& shape, int vertex, int face, bool negate,
                          const Vector3& scale, bool correct) const {
  const VertexFormat& format = kestrane::vertexFormat(vertexFormat());
  // The corner is -1 when the supplying face does not use this vertex; the vertex's own normal and
  // coordinates then stand in.
  const int corner = faceCornerOf(shape, face, vertex);
  const VertexRecord& record = shape.vertices()[vertex];
  if (format.hasTexCoords()) {
    const Vector2 uv = corner >= 0 ? faceCornerTexCoord(shape, face, corner) : Vector2(record.u, record.v);
    const float t[2] = {uv.x, uv.y};
    std::memcpy(out + format.texCoordOffset, t, sizeof t);
  }
  if (format.hasNormals()) {
    Vector3 n = corner >= 0 ? faceCornerNormal(shape, face, corner) : record.normal();
    if (negate) n = n.negated();
    if (correct) n = scaleCorrectedNormal(n, scale);
    const float v[3] = {n.x, n.y, n.z};
    std::memcpy(out + format.normalOffset, v, sizeof v);
  }
  const float p[3] = {record.x, record.y, record.z};
  std::memcpy(out + format.positionOffset, p, sizeof p);
}

void EdgeSet::BuildLines(const MeshNode& node, const Camera& camera, Shape& shape, bool silhouettes,
                         bool features) {
  if (!mLinesDue) return;
  ComputeFacing(node, camera, shape);
  shape.BeginChange(kLinesWord);
  const int edgeCount = shape.edgeCount();
  const int lineBytes = stride() * 2;
  // Room for one line per edge. Each edge takes at most one slot, so silhouettes growing from the
  // front and features growing from the back cannot meet; unused slots stay zero in between.
  mLines.assign(static_cast<std::size_t>(edgeCount) * static_cast<std::size_t>(lineBytes), 0);
  mSilhouettes = 0;
  mOthers = 0;
  const Vector3 scale = node.transform() != nullptr ? node.transform()->GetScale() : Vector3(1.0f, 1.0f, 1.0f);
  const bool correct = scaleNeedsNormalCorrection(scale);
  const bool singleSided = shape.singleSided();
  const int faces = shape.faceCount();
  const int vertices = shape.vertexCount();
  for (int e = 0; e < edgeCount; ++e) {
    const EdgeRecord& edge = shape.edges()[e];
    // Such an edge would index outside the vertex or face arrays. A bad second face is tolerated
    // and makes the edge a boundary.
    if (edge.lowVertex < 0 || edge.lowVertex >= vertices || edge.highVertex < 0 || edge.highVertex >= vertices ||
        edge.firstFace < 0 || edge.firstFace >= faces) {
      continue;
    }
    const bool boundary = edge.secondFace < 0 || edge.secondFace >= faces;
    const float f1 = facing(edge.firstFace);
    const float f2 = boundary ? 0.0f : facing(edge.secondFace);
    const bool back1 = f1 <= 0.0f;
    const bool back2 = boundary ? true : f2 <= 0.0f;
    // An active set drops an edge when no face at it looks towards the camera; a value of exactly
    // 0 counts as facing away.
    if (mActive && (boundary ? back1 : (back1 && back2))) continue;
    // The face that supplies the normal: the one that faces the camera more
    // where the first is near edge-on or faces away.
    int supplier = edge.firstFace;
    if (!boundary) {
      // With f1 = 0.002 and f2 = 0.4 the second face supplies the normal, as it does for -0.5 and
      // 0.3. For -0.5 and -0.2 both face clearly away and the first stays.
      if ((!back1 && f1 < 0.005f && f2 > f1) || (back1 && (!back2 || f1 > -0.005f) && f2 > f1)) {
        supplier = edge.secondFace;
      }
    }
    // On a shape that is not single-sided, a supplier facing away has its normal turned round
    // towards the viewer.
    const bool negate = (supplier == edge.firstFace ? back1 : back2) && !singleSided;
    std::uint8_t* slot = nullptr;
    // Silhouettes are tested first, so a sharp edge that is also a silhouette is stored once. A
    // boundary edge moves to the feature lines when silhouettes are not wanted.
    if (silhouettes && (boundary || back1 != back2)) {
      slot = mLines.data() + static_cast<std::size_t>(mSilhouettes) * static_cast<std::size_t>(lineBytes);
      ++mSilhouettes;
    } else if (features && (boundary || (edge.flags & EdgeRecord::kSharp) != 0)) {
      ++mOthers;
      slot = mLines.data() + mLines.size() - static_cast<std::size_t>(mOthers) * static_cast<std::size_t>(lineBytes);
    } else {
      continue;
    }
    writeVertex(slot, shape, edge.lowVertex, supplier, negate, scale, correct);
    writeVertex(slot + stride(), shape, edge.highVertex, supplier, negate, scale, correct);
  }
  shape.EndChange();
  mLinesDue = false;
  ++mLineBuilds;
}

}  // namespace kestrane
