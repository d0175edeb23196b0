// Shape: the generic polygon mesh, a VertexGeometry whose vertices are
// joined into triangles and quads, with per-face normals, crease-angle
// corner normals, per-face colours and texture coordinates, per-vertex
// lists of the faces and edges that use each vertex, and an edge list with
// the sharp edges marked. All derived data is lazy: Shape::BeginChange
// computes exactly what the word asks for, Shape::EndChange marks stale
// what the word says changed. Also here: the face attribute records, the
// vertex face record, the edge record, and PlainShape (the placeholder of
// progressive streams).
#pragma once

#include "core/BoundingBox.h"
#include "core/Ray.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "scene/VertexGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrane {

class KdTree;
class Transform;
struct KdTreeBuildParams;

// Property ids of the shape.
inline constexpr PropertyId kPropertySingleSided = 10304000;
inline constexpr PropertyId kPropertyFaceCount = 10305000;
inline constexpr PropertyId kPropertySmoothingOn = 10305001;
inline constexpr PropertyId kPropertyCreaseOn = 10305002;
inline constexpr PropertyId kPropertyCreaseAngle = 10305003;
inline constexpr PropertyId kPropertyColourBinding = 10305004;
inline constexpr PropertyId kPropertyFaceColour = 10305005;
inline constexpr PropertyId kPropertyTexCoordMode = 10305007;
inline constexpr PropertyId kPropertyCornerTexCoords = 10305010;
inline constexpr PropertyId kPropertyFaceHasTexCoords = 10305011;
inline constexpr PropertyId kPropertyShapeVertexCount = 10305013;
inline constexpr PropertyId kPropertyTriangleCount = 10305014;
inline constexpr PropertyId kPropertyQuadCount = 10305015;
inline constexpr PropertyId kPropertyEdgeCount = 10305016;
inline constexpr PropertyId kPropertyShapeReserved17 = 10305017;
inline constexpr PropertyId kPropertyClosed = 10305018;
inline constexpr PropertyId kPropertyShapeReserved19 = 10305019;

// Face flag bits.
namespace facemark {
inline constexpr std::uint8_t kWhole = 1u << 0;
inline constexpr std::uint8_t kColour = 1u << 1;
inline constexpr std::uint8_t kOwnTexCoords = 1u << 2;
}  // namespace facemark

struct TriangleAttributes {
  Vector3 normal;
  std::unique_ptr<Vector3[]> cornerNormals;    // 3, only in smoothing mode 2
  std::unique_ptr<Vector2[]> cornerTexCoords;  // 3, when the face has its own
  std::unique_ptr<RgbaColor> colour;           // only under colour binding 1
  std::uint8_t flags = 0;
};

struct QuadAttributes {
  Vector3 normal;        // of (q0, q1, q2)
  Vector3 secondNormal;  // of (q0, q2, q3)
  std::unique_ptr<Vector3[]> cornerNormals;    // 4
  std::unique_ptr<Vector2[]> cornerTexCoords;  // 4
  std::unique_ptr<RgbaColor> colour;
  std::uint8_t flags = 0;
};

struct TriangleCorners {
  std::int32_t v[3] = {-1, -1, -1};
};

struct QuadCorners {
  std::int32_t v[4] = {-1, -1, -1, -1};
};

// Face references of the ray queries: a triangle carries kFaceRefTriangle,
// a quad's second half kFaceRefSecondHalf, and the face index fills the low
// 30 bits (a shape holds at most 2^28 faces of each kind), so every face of
// any shape is named exactly.
namespace faceref {
inline constexpr std::uint32_t kTriangle = 0x80000000u;
inline constexpr std::uint32_t kSecondHalf = 0x40000000u;
inline constexpr std::uint32_t kIndexMask = 0x3FFFFFFFu;
}  // namespace faceref

// The extra record of a shape's vertex: the VertexMarks bits (0..4), bit 6
// for a vertex on a sharp edge, and the faces and edges that use the vertex.
struct VertexFaceRecord {
  static constexpr std::uint8_t kSharp = 1u << 6;

  std::uint8_t flags = 0;
  std::vector<std::int32_t> triangles;
  std::vector<std::int32_t> quads;
  std::vector<std::int32_t> edges;
};

struct EdgeRecord {
  static constexpr std::uint8_t kSharp = 1u << 0;

  std::int32_t lowVertex = -1;
  std::int32_t highVertex = -1;
  std::int32_t firstFace = -1;
  std::int32_t secondFace = -1;  // -1 for an open edge
  std::uint8_t flags = 0;
};

class Shape : public VertexGeometry {
 public:
  static constexpr int kSmoothingFaceted = 0;
  static constexpr int kSmoothingSmooth = 1;
  static constexpr int kSmoothingCrease = 2;
  static constexpr int kBindingNone = 0;
  static constexpr int kBindingPerFace = 1;
  static constexpr int kBindingPerVertex = 2;
  static constexpr int kTexCoordsNone = 0;
  static constexpr int kTexCoordsAuto = 1;
  static constexpr int kTexCoordsPerFace = 2;
  static constexpr int kTexCoordsMixed = 3;
  static constexpr float kDefaultCreaseAngle = 1.0471976f;  // 60 degrees
  static constexpr float kDefaultSecondAngle = 0.5235988f;  // 30 degrees
  // The most triangles, or quads, a stream record may bring, and the most
  // corners (3 per triangle, 4 per quad) of both together: the face, edge
  // and vertex-list arrays then stay well under 256 MiB each.
  static constexpr std::int32_t kMaxStreamFaces = 1 << 21;
  static constexpr std::int64_t kMaxStreamCorners = 1 << 23;
  // Dot products the crease normals may spend at the sharp vertices of one
  // mesh before the costliest fall back to their face normals.
  static constexpr std::uint64_t kCreaseWorkBudget = 1ull << 28;
  // Device kind whose outline is drawn face by face.
  static constexpr int kFaceOutlineDeviceKind = 9;

  Shape();
  ~Shape() override;

  // --- object operations ------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // The geometry copy and singleSided, then the modes, faces, current
  // edges, angles, sharp counts, switches and stale flags.
  void CopyFrom(const ObjectBase& other) override;
  // Drops this shape's dynamic properties and mesh, then copies.
  void SubstituteFrom(ObjectBase& other) override;
  // Releases faces, edges and the placeholder, then the geometry detach.
  void Detach() override;
  // Releases the faces, then the geometry operation.
  void DropDynamicProperties() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20210; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20211; }

  // --- geometry overrides -------------------------------------------------------------------
  // Line loops per face on a face-outline device, else one line batch of the edges.
  void DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) override;
  // The geometry bracket, then the derived data the word asks for, in order.
  ResultCode BeginChange(std::uint32_t word) override;
  // Marks stale what the word changed, then the geometry bracket end.
  ResultCode EndChange() override;
  // Unfreezing also drops per-face colours and per-face texture coordinates.
  void SetFrozen(bool frozen) override;
  void CreateVertexRecords(int first, int last) override;
  void DestroyVertexRecords(int first, int last) override;
  void CopyVertexRecords(const VertexGeometry& other) override;
  // ReleaseFaces, then the vertices.
  void ClearMesh() override;

  // --- operations added by the shape ---------------------------------------------------------
  // A generated shape that is not frozen gives both halves of a quad one normal.
  [[nodiscard]] virtual bool UsesSingleQuadNormal() const { return IsGenerated() && !isFrozen(); }
  // An empty, frozen PlainShape from the universe (or the factory without one).
  virtual void CreatePlaceholder();
  virtual void ReleasePlaceholder();

  void SetSmoothingMode(int mode);
  void SetSmoothingOn(bool on);
  void SetCreaseOn(bool on);
  // Clamped to [0, pi]; NaN is ignored.
  void SetCreaseAngle(float angle);
  void SetColourBinding(int binding);
  void SetTexCoordMode(int mode);
  // New slots hold -1 corners and empty attributes; kFailed, adding
  // nothing, when the count would pass kMaxStreamFaces x 4 or memory runs out.
  ResultCode AddTriangleSlots(int n);
  ResultCode AddQuadSlots(int n);
  // Corners of faces out of range, and vertices out of range, are ignored.
  void SetTriangleCorner(int t, int k, int v);
  void SetQuadCorner(int q, int k, int v);
  void SetQuad(int q, int a, int b, int c, int d, bool reversed);
  void SetTriangleTexCoords(int t, const Vector2& ta, const Vector2& tb, const Vector2& tc, bool reversed);
  void RebuildFaceLists();
  [[nodiscard]] Vector3 GetFaceNormal(int f) const;
  [[nodiscard]] Vector3 GetComputedVertexNormal(int v) const;
  [[nodiscard]] Vector3 GetFaceCentre(int f) const;
  int CountLooseVertices();
  void GetSmoothingClass(bool* allSmooth, bool* allFaceted, bool* mixed);
  void ResetSmoothingAndRebuild();
  void ReleaseFaces();

  // --- editing (Shape_Edit.cpp) ----------------------------------------------------------------
  // Caller lists (vertices, faces, quads) skip entries out of range and
  // count repeats once.
  void RemoveVertices(const IntArray& vertices) override;
  // Every face corner renumbered for the removal of the listed vertices,
  // whose faces are removed; the vertices themselves stay.
  void RemoveFacesOfVertices(const IntArray& vertices);
  void RemoveTriangles(const IntArray& triangles);
  void RemoveQuads(const IntArray& quads);
  void FlipFaces() override;
  // Null converts every quad.
  void ConvertQuadsToTriangles(const IntArray* quads);
  [[nodiscard]] bool CanSubdivide(const IntArray* vertices) override;
  // Each level runs only while CanSubdivide allows it.
  void Subdivide(const IntArray* vertices, int levels) override;
  bool Simplify(const IntArray* vertices, float angle, float fraction) override;
  // Removes v and fills the hole its faces leave with a fan of new triangles.
  void RemoveVertexAndFill(int v);
  // count - 2 triangles into the slots from firstSlot on, which the caller
  // has added; texCoords (one per corner) may be null.
  void AddPolygon(int firstSlot, const int* corners, int count, const Vector3& normal, bool reversed,
                  const Vector2* texCoords);
  void TriangulateStrip(int firstSlot, const int* corners, int count, bool reversed, const Vector2* texCoords);

  // --- surface queries (Shape_Query.cpp) -------------------------------------------------------
  // (s, u, v) in x, y, z; out stays (0, 0, 0) for an index out of range or non-finite.
  void PointAtSurfaceCoordinates(const Vector3& suv, Vector3* out);
  // (s, u, v) of the closest surface point, (-1, 0, 0) without faces.
  void ClosestSurfacePoint(const Vector3& point, Vector3* out);
  bool IntersectRay(Ray& ray, RayHit* hit);
  bool IntersectRayAny(Ray& ray, RayHit* hit);
  // tests, when given, counts the triangle tests made.
  bool IntersectAllFaces(Ray& ray, bool closest, RayHit* hit, std::uint64_t* tests);
  // False for a reference that names no face of this shape.
  bool IntersectFaceRef(Ray& ray, std::uint32_t faceRef, Vector2* outUv);
  void FillHitSurface(RayHit* hit, const Ray& ray, bool texCoords, bool derivatives, const Transform* transform);
  void InterpolateHit(RayHit* hit, const Ray& ray, bool texCoords, bool derivatives, const Transform* transform,
                      const RayHit* previous);
  void PrepareKdTree(bool buildNow, const KdTreeBuildParams* params, void* context);
  ResultCode WriteKdTree(BinaryStreamWriter& writer);
  [[nodiscard]] ResultCode ReadKdTree(BinaryStreamReader& reader);
  [[nodiscard]] KdTree* kdTree() const { return mKdTree.get(); }

  // --- property protocol ----------------------------------------------------------------------
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] int PropertyElementCount(PropertyId id, int qualifier) const override;
  [[nodiscard]] int PropertyElementCountOf(PropertyId id) const override;
  ResultCode GetColorAt(PropertyId id, int index, int sub, RgbaColor* out) override;
  ResultCode SetColorAt(PropertyId id, int index, int sub, const RgbaColor& value) override;
  ResultCode GetBoolAt(PropertyId id, int index, int sub, bool* out) override;
  // 10305010 takes the face as index and the corner as the extra argument.
  ResultCode GetVector2AtEx(PropertyId id, int index, int extra, int sub, Vector2* out) override;
  ResultCode GetVector2At(PropertyId id, int index, int sub, Vector2* out) override;
  using VertexGeometry::IsPropertyMarked;
  using VertexGeometry::MarkProperty;
  using VertexGeometry::UnmarkProperty;
  // 10305005 marks the face's colour and counts every call.
  void MarkProperty(PropertyId id, int element) override;
  void UnmarkProperty(PropertyId id, int element) override;
  [[nodiscard]] bool IsPropertyMarked(PropertyId id, int element) const override;
  [[nodiscard]] bool HasMarkedProperties() const override;

  // --- record ------------------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Triangle and quad counts are checked against the bytes left and every
  // corner against the vertex count before a face is stored; modes outside
  // their ranges take their defaults.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;

  // --- fields ------------------------------------------------------------------------------------
  [[nodiscard]] bool singleSided() const { return mSingleSided; }
  void setSingleSided(bool on) { mSingleSided = on; }
  [[nodiscard]] int triangleCount() const { return static_cast<int>(mTriangles.size()); }
  [[nodiscard]] int quadCount() const { return static_cast<int>(mQuads.size()); }
  [[nodiscard]] int faceCount() const { return triangleCount() + quadCount(); }
  [[nodiscard]] const TriangleCorners* triangles() const { return mTriangles.data(); }
  [[nodiscard]] const QuadCorners* quads() const { return mQuads.data(); }
  [[nodiscard]] const TriangleAttributes* triangleAttributes() const { return mTriangleAttributes.data(); }
  [[nodiscard]] const QuadAttributes* quadAttributes() const { return mQuadAttributes.data(); }
  [[nodiscard]] int edgeCount() const { return static_cast<int>(mEdges.size()); }
  [[nodiscard]] int openEdgeCount() const { return mOpenEdgeCount; }
  [[nodiscard]] const EdgeRecord* edges() const { return mEdges.data(); }
  // Three (four) edge indexes per triangle (quad) in corner order; null
  // until built with the edge indices, or without faces of that kind.
  [[nodiscard]] const std::int32_t* triangleEdges() const {
    return mTriangleEdges.empty() ? nullptr : mTriangleEdges.data();
  }
  [[nodiscard]] const std::int32_t* quadEdges() const { return mQuadEdges.empty() ? nullptr : mQuadEdges.data(); }
  // The vertex's face record, null out of range.
  [[nodiscard]] const VertexFaceRecord* vertexFaces(int vertex) const;
  [[nodiscard]] int smoothingMode() const { return mSmoothingMode; }
  [[nodiscard]] int colourBinding() const { return mColourBinding; }
  [[nodiscard]] int texCoordMode() const { return mTexCoordMode; }
  [[nodiscard]] float creaseAngle() const { return mCreaseAngle; }
  [[nodiscard]] float secondAngle() const { return mSecondAngle; }
  [[nodiscard]] bool smoothingOn() const { return mSmoothingOn; }
  [[nodiscard]] bool creaseOn() const { return mCreaseOn; }
  [[nodiscard]] std::int32_t sharpEdgeCount() const { return mSharpEdgeCount; }
  [[nodiscard]] std::int32_t sharpVertexCount() const { return mSharpVertexCount; }
  [[nodiscard]] std::int32_t sharpVertexFaceRefs() const { return mSharpVertexFaceRefs; }
  [[nodiscard]] std::int32_t markedFaceCount() const { return mMarkedFaceCount; }
  [[nodiscard]] bool faceNormalsStale() const { return mFaceNormalsStale; }
  [[nodiscard]] bool vertexNormalsStale() const { return mVertexNormalsStale; }
  [[nodiscard]] bool cornerNormalsStale() const { return mCornerNormalsStale; }
  [[nodiscard]] bool autoTexCoordsDue() const { return mAutoTexCoordsDue; }
  [[nodiscard]] bool edgesStale() const { return mEdgesStale; }
  [[nodiscard]] bool edgeIndicesStale() const { return mEdgeIndicesStale; }
  [[nodiscard]] bool sharpEdgesStale() const { return mSharpEdgesStale; }
  // The face's colour record (binding 1), null otherwise.
  [[nodiscard]] const RgbaColor* faceColour(int f) const;
  // How many times each kind of derived data was computed; for tests and benchmarks.
  struct DerivedCounts {
    int faceNormals = 0;
    int vertexNormals = 0;
    int edges = 0;
    int sharpEdges = 0;
    int cornerNormals = 0;
    int autoTexCoords = 0;
  };
  [[nodiscard]] const DerivedCounts& derivedCounts() const { return mDerivedCounts; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  [[nodiscard]] std::uint8_t* vertexMarkByte(int vertex) override;
  [[nodiscard]] VertexFaceRecord* vertexFaceRecord(int vertex);
  // Every kind of derived data goes stale (after the faces were replaced).
  void markAllDerivedStale();

 private:
  static const PropertyDescriptor kProperties[];

  // --- derived data (Shape_Derived.cpp) ---
  void computeFaceNormals();
  void computeVertexNormals(bool onlySmoothVertices);
  void computeEdges(bool withIndices);
  void classifySharpEdges();
  void computeCornerNormals();
  void computeAutoTexCoords();
  [[nodiscard]] Vector3 triangleNormal(int t) const;
  [[nodiscard]] Vector3 quadNormal(int q, bool second) const;
  [[nodiscard]] bool validTriangle(int t) const;
  [[nodiscard]] bool validQuad(int q) const;
  // Face f's first normal (a quad's first) as stored.
  [[nodiscard]] const Vector3& storedFaceNormal(int f) const;
  void markVertexSharp(int vertex);

  // --- record (Shape_Stream.cpp) ---
  ResultCode writeModesAndFaces(BinaryStreamWriter& writer, const Shape& source, bool modes);
  ResultCode writeFaceBlock(BinaryStreamWriter& writer, const Shape& source);
  ResultCode readFaceBlock(BinaryStreamReader& reader);
  // The stored modes made consistent with the setters' rules and the
  // per-face storage that the modes require.
  void applyModesAfterRead();
  // Whether the face block carries the faces.
  [[nodiscard]] bool facesPresent() const;

  // --- helpers ---
  [[nodiscard]] int faceCorners(int f) const;
  [[nodiscard]] int faceCornerVertex(int f, int k) const;
  [[nodiscard]] std::uint8_t* faceFlags(int f);
  [[nodiscard]] const std::uint8_t* faceFlags(int f) const;
  [[nodiscard]] std::unique_ptr<RgbaColor>* faceColourSlot(int f);
  [[nodiscard]] Vector2 cornerTexCoords(int f, int k);
  void releaseFaceTexCoords();
  void releaseFaceColours();
  void dropFaceColourMarks();
  void createCornerNormalArrays();
  void releaseCornerNormalArrays();
  void copyFaces(const Shape& other);

  // --- editing helpers (Shape_Edit.cpp) ---
  // Removes the marked faces of each kind in one pass each, renumbering
  // every vertex's lists through a remap table.
  void removeMarkedFaces(const std::vector<std::uint8_t>& triangles, const std::vector<std::uint8_t>& quads);
  // Corners renumbered for the removal of the marked vertices; then the
  // vertices leave in one compaction (highest first for the notices).
  void renumberCornersFor(const std::vector<std::uint8_t>& removed);
  // One vertex's hole filled, its faces marked dead instead of removed.
  void fillAroundVertex(int v, std::vector<std::uint8_t>* deadTriangles, std::vector<std::uint8_t>* deadQuads);
  void removeFilledVertices(const std::vector<int>& ascending, std::vector<std::uint8_t>* deadTriangles,
                            std::vector<std::uint8_t>* deadQuads);
  void subdivideOnce(const IntArray* vertices);
  void selectFaces(const IntArray* vertices, std::vector<int>* triangles, std::vector<int>* quads) const;
  // --- query helpers (Shape_Query.cpp) ---
  // The three corners of a face reference; false when it names no face.
  bool faceRefCorners(std::uint32_t faceRef, int* outCorners, int* outKinds) const;
  [[nodiscard]] bool rejectedByRayType(const Ray& ray, const Vector3& normal) const;
  void fillHit(RayHit* hit, const Ray& ray, bool texCoords, bool derivatives, const Transform* transform,
               const RayHit* previous, bool smooth);

  bool mSingleSided = true;
  std::vector<TriangleCorners> mTriangles;
  std::vector<TriangleAttributes> mTriangleAttributes;
  std::vector<QuadCorners> mQuads;
  std::vector<QuadAttributes> mQuadAttributes;
  std::int32_t mOpenEdgeCount = 0;
  std::vector<EdgeRecord> mEdges;
  std::vector<std::int32_t> mTriangleEdges;
  std::vector<std::int32_t> mQuadEdges;
  std::int32_t mSmoothingMode = kSmoothingSmooth;
  std::int32_t mColourBinding = kBindingNone;
  std::int32_t mTexCoordMode = kTexCoordsNone;
  float mCreaseAngle = kDefaultCreaseAngle;
  std::int32_t mSharpEdgeCount = -1;
  std::int32_t mSharpVertexCount = -1;
  std::int32_t mSharpVertexFaceRefs = -1;
  bool mSmoothingOn = true;
  bool mCreaseOn = false;
  bool mFaceNormalsStale = true;
  bool mVertexNormalsStale = true;
  bool mCornerNormalsStale = true;
  bool mAutoTexCoordsDue = false;
  bool mEdgesStale = true;
  bool mEdgeIndicesStale = true;
  bool mSharpEdgesStale = true;
  float mSecondAngle = kDefaultSecondAngle;
  std::int32_t mMarkedFaceCount = 0;
  ExtraRecordPool<VertexFaceRecord> mFaceRecords;
  DerivedCounts mDerivedCounts;
  std::unique_ptr<KdTree> mKdTree;
  std::unique_ptr<KdTreeBuildParams> mKdParams;
  void* mKdContext = nullptr;
};

// The factory's class code 34: a Shape with nothing of its own, reporting
// class code 25 and Shape's stream type; the placeholder of progressive streams.
class PlainShape : public Shape {
 public:
  PlainShape();
  ~PlainShape() override;
};

}  // namespace kestrane
