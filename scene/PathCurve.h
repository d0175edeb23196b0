// PathCurve: a curve in the local frame of the mesh node that shows it. Its
// vertices are the control points and an order list says in which order the
// curve visits them; repeated four-point subdivision turns them into a
// dense polyline of samples, on which every query (points, tangents,
// frames, nearest parameters, lengths, moves along the curve) is answered.
// Also here the two generated paths, ArcPath and RectanglePath, whose
// control points are rebuilt from a few parameters. Editing, generation and
// drawing live in PathCurve_Edit.cpp.
//
// t is a curve parameter: 0 at the start, 1 at the end, proportional to the
// length along the samples. u is a control parameter: its integer part is a
// control segment, its fraction a share of that segment's length. A side
// chooses which tangent is taken exactly at a sample: 0 the segment before
// it, 1 the segment after it, 2 the mean of both.
#pragma once

#include "core/Rotation.h"
#include "scene/VertexGeometry.h"

#include <cstdint>
#include <vector>

namespace kestrane {

// Answered by IsKindOf of every path; the type code of no class.
inline constexpr ClassCode kClassAnyPath = 35;
inline constexpr ClassCode kClassArcPath = 37;
inline constexpr ClassCode kClassRectanglePath = 38;

inline constexpr PropertyId kPropertyPathLevel = 10303000;
inline constexpr PropertyId kPropertyPathClosed = 10303001;
inline constexpr PropertyId kPropertyArcSegments = 10303100;
inline constexpr PropertyId kPropertyArcRadius = 10303101;
inline constexpr PropertyId kPropertyArcSweep = 10303102;
inline constexpr PropertyId kPropertyRectangleWidth = 10303200;
inline constexpr PropertyId kPropertyRectangleHeight = 10303201;

// Change words of the paths over the geometry's change protocol.
namespace pathchange {
inline constexpr std::uint32_t kEvaluate = 0x80000;            // rebuild stale samples first
inline constexpr std::uint32_t kEvaluateControl = 0x80001;     // and regenerate a generated path
inline constexpr std::uint32_t kRebuildSamples = 0x800001;
inline constexpr std::uint32_t kRemoveVertices = 0x8000;
inline constexpr std::uint32_t kFlip = 0x9000;
inline constexpr std::uint32_t kSubdivide = 0x9101;
inline constexpr std::uint32_t kSimplify = 0xF101;
inline constexpr std::uint32_t kLevel = 0x10000000;
inline constexpr std::uint32_t kParameter = 0x20000000;
inline constexpr std::uint32_t kClosed = 0x20008000;
inline constexpr std::uint32_t kCanSubdivide = 0x1000;
inline constexpr std::uint32_t kControlPolygon = 1;
// Any of these in an ended word makes samples and normal stale.
inline constexpr std::uint32_t kStaleBits = 0x30008100;
}  // namespace pathchange

// One round of the four-point scheme: m points become 2m - 1 in out (which
// must hold them); the even places keep the points, an odd place 2j + 1
// gets -1/16 P[j-1] + 9/16 P[j] + 9/16 P[j+1] - 1/16 P[j+2]. At the ends a
// closed array (whose last point repeats its first) takes its neighbours
// across the seam, an open one repeats its end point.
void fourPointRound(const Vector3* p, int m, bool closed, Vector3* out);

class PathCurve : public VertexGeometry {
 public:
  static constexpr int kMaxLevel = 10;
  // One path's samples never exceed this; a rebuild past it takes the
  // highest level that fits.
  static constexpr std::int64_t kMaxSamples = std::int64_t{1} << 22;
  // One control-point subdivision gives at most this many control points.
  static constexpr int kMaxSubdividedPoints = 10000;

  PathCurve();
  ~PathCurve() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassPathCurve; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Frees samples, lengths and order list, then the geometry's detach.
  void Detach() override;
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  // The geometry copy, then the order list, level and closed flag.
  void CopyFrom(const ObjectBase& other) override;
  void SubstituteFrom(ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20276; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20277; }
  void DropDynamicProperties() override;
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // The order list must hold each vertex index once (kReadFailed otherwise);
  // the level is clamped as its setter does.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- geometry operations ----------------------------------------------------------------
  // Each listed index once (out-of-range ones ignored); the order list follows.
  void RemoveVertices(const IntArray& vertices) override;
  // A line strip through the samples.
  void DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) override;
  // The geometry's markers, then the control points coloured by place.
  void DrawVertexMarkers(RenderContext& context, Renderer& renderer, bool firstHolder) override;
  // One four-point round on the control points; the selection is not used.
  void Subdivide(const IntArray* vertices, int levels) override;
  [[nodiscard]] bool CanSubdivide(const IntArray* vertices) override;
  // Removes inner control points whose turning angle is at most the angle,
  // every e-th of them for e = 100 / percentage; true when any was removed.
  bool Simplify(const IntArray* vertices, float angle, float percentage) override;
  // Reverses the order list and toggles `flipped`.
  void FlipFaces() override;
  ResultCode BeginChange(std::uint32_t word) override;
  ResultCode EndChange() override;
  // Appends the vertices; their indexes enter the order list at position.
  ResultCode InsertVertices(int n, int position) override;
  // A path has no volume.
  void ComputeVolume() override;
  void ClearMesh() override;

  // --- queries ------------------------------------------------------------------------------
  virtual void GetPointAt(float t, Vector3* outPoint);
  virtual void GetTangentAt(float t, int side, Vector3* outTangent);
  virtual void GetPointAndTangentAt(float t, int side, Vector3* outPoint, Vector3* outTangent);
  virtual void GetNearestParameter(const Vector3& point, float* outT);
  virtual void GetPointAtControlParameter(float u, Vector3* outPoint);
  virtual void GetTangentAtControlParameter(float u, int side, Vector3* outTangent);
  virtual void GetPointAndTangentAtControlParameter(float u, int side, Vector3* outPoint, Vector3* outTangent);
  virtual void GetNearestControlParameter(const Vector3& point, float* outU);
  // The control parameter reached by travelling the distance; u unchanged
  // for a distance not above 0 and on a closed path of length 0, and a
  // closed path is walked round at most once.
  virtual float MoveControlParameter(float u, float distance, bool forward);
  virtual float GetLengthBetween(float u1, float u2, bool forward);
  // Unit normal of the control polygon by Newell's method, cached.
  virtual void GetNormal(Vector3* outNormal);
  [[nodiscard]] virtual bool IsClosed() const { return mClosed != 0; }

  // Point and frame (tangent, normal, binormal as the rotation's columns) at t.
  void EvaluateFrame(float t, Vector3* outPoint, Rotation* outRotation);
  // Where a new control point near the point belongs: the vertex and order
  // position to insert at, and whether before it.
  void FindInsertionPoint(const Vector3& point, int* outVertex, int* outPosition, bool* outBefore);
  void RebuildSamples(int level);
  void FreeSamples();
  // Clamped to [0, 10]; nothing when unchanged.
  void SetSubdivisionLevel(int level);
  // Stored as given, no equality test.
  void SetClosed(bool closed);
  // The sum of the sample lengths of control segments a .. b - 1.
  [[nodiscard]] float GetControlLength(int a, int b) const;

  // --- fields -------------------------------------------------------------------------------
  [[nodiscard]] int subdivisionLevel() const { return mLevel; }
  // The level the samples were built with (lower than the property past the cap).
  [[nodiscard]] int builtLevel() const { return mBuiltLevel; }
  [[nodiscard]] const std::vector<std::int32_t>& order() const { return mOrder; }
  [[nodiscard]] int sampleCount() const { return static_cast<int>(mSamples.size()); }
  [[nodiscard]] const Vector3* samples() const { return mSamples.empty() ? nullptr : mSamples.data(); }
  [[nodiscard]] const std::vector<float>& segmentLengths() const { return mLengths; }
  [[nodiscard]] float totalLength() const { return mTotalLength; }
  [[nodiscard]] bool samplesStale() const { return mSamplesStale != 0; }
  // Sample rebuilds since construction.
  [[nodiscard]] int sampleRebuilds() const { return mSampleRebuilds; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // Position of control point i (vertex order[i]); (0, 0, 0) for an entry
  // that names no vertex.
  [[nodiscard]] Vector3 controlPoint(int i) const;
  // Control points the order list names: the vertex count, or fewer when
  // the list is shorter.
  [[nodiscard]] int controlCount() const;
  void markStale() {
    mSamplesStale = 1;
    mNormalStale = 1;
  }

 private:
  static const PropertyDescriptor kProperties[];

  // First segment i with d <= (length before i) + length(i), and the length
  // before it; sample count - 1 and the total past the last segment.
  void findSegmentAtLength(float d, int* outSegment, float* outStart) const;
  [[nodiscard]] Vector3 pointAtLength(float d, int segment, float start) const;
  [[nodiscard]] Vector3 tangentAtLength(float d, int segment, float start, int side) const;
  // t moved into [0, 1) on a closed path.
  [[nodiscard]] float wrapCurveParameter(float t) const;
  // u moved into [0, vertex count) on a closed path.
  [[nodiscard]] float wrapControlParameter(float u) const;
  void locateControlParameter(float u, int* outSegment, float* outStart, float* outDistance) const;
  // The nearest point of the sample polyline and its segment.
  void nearestSamplePoint(const Vector3& p, Vector3* outPoint, int* outSegment) const;
  // Sum of the lengths of segments first .. last - 1 (indexes clamped).
  [[nodiscard]] float sumLengths(std::int64_t first, std::int64_t last) const;
  [[nodiscard]] int controlSegments() const;
  [[nodiscard]] std::int64_t samplesPerSegment() const { return std::int64_t{1} << mBuiltLevel; }
  void freeOrder();

  std::vector<std::int32_t> mOrder;
  std::vector<Vector3> mSamples;
  std::vector<float> mLengths;
  // mBefore[i]: the lengths of segments 0 .. i - 1 added one by one, as a
  // walk from the first sample adds them.
  std::vector<float> mBefore;
  float mTotalLength = 0.0f;
  Vector3 mNormal{0.0f, 0.0f, 1.0f};
  std::int32_t mLevel = 0;
  std::int32_t mBuiltLevel = 0;
  std::uint8_t mClosed = 0;
  std::uint8_t mSamplesStale = 1;
  std::uint8_t mNormalStale = 1;
  std::uint8_t mRebuilding = 0;
  std::int32_t mSampleRebuilds = 0;
  // Scratch rounds of the rebuild, kept between rebuilds.
  std::vector<Vector3> mScratch;
};

// An arc or circle of `segments` segments about the origin in the xy plane.
class ArcPath : public PathCurve {
 public:
  static constexpr int kMinSegments = 3;
  static constexpr int kMaxSegments = 10000;

  ArcPath();
  ~ArcPath() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassArcPath; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20278; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20279; }
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // The parameters go through the setters' rules; a non-finite one fails.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  [[nodiscard]] bool IsGenerated() const override { return true; }
  void BuildMesh() override;

  // Each ignored while frozen.
  void SetSegments(int segments);
  void SetRadius(float radius);
  void SetSweep(float sweep);
  [[nodiscard]] int segments() const { return mSegments; }
  [[nodiscard]] float radius() const { return mRadius; }
  [[nodiscard]] float sweep() const { return mSweep; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  std::int32_t mSegments = 8;
  float mRadius = 1.0f;
  float mSweep = 6.2831855f;
};

// A closed rectangle of width by height about the origin in the xy plane.
class RectanglePath : public PathCurve {
 public:
  RectanglePath();
  ~RectanglePath() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassRectanglePath; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20280; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20281; }
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  [[nodiscard]] bool IsGenerated() const override { return true; }
  void BuildMesh() override;

  // Each ignored while frozen.
  void SetWidth(float width);
  void SetHeight(float height);
  [[nodiscard]] float width() const { return mWidth; }
  [[nodiscard]] float height() const { return mHeight; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  float mWidth = 4.0f;
  float mHeight = 2.0f;
};

}  // namespace kestrane
