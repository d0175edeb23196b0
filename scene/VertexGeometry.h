// VertexGeometry: the abstract base of every drawable geometry (shapes and
// primitives, paths, 3D text, particle systems). It owns the 52-byte vertex
// records, their box, volume and centroid, and runs the change protocol:
// readers and writers bracket their work with BeginChange (the read bits
// bring stale data up to date, a stale generated mesh is rebuilt first) and
// EndChange (the write bits mark data stale and advance the counters).
// Also here: VertexRecord (read in place by the draw modes as an interleaved
// T2F_C4F_N3F_V3F array of stride 52), the VertexMarks extra record and the
// pool that keeps the extra records a vertex refers to by index.
#pragma once

#include "core/BoundingBox.h"
#include "core/IntArray.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "scene/ResourceBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane {

class RenderContext;
class Renderer;
class SpatialNode;
class Shape;

inline constexpr ClassCode kClassSingleSidedGeometry = 24;
inline constexpr ClassCode kClassShape = 25;
inline constexpr ClassCode kClassPlainShape = 34;

// Property ids of the geometry.
inline constexpr PropertyId kPropertyVertex = 10300000;
inline constexpr PropertyId kPropertyVertexCount = 10300001;
inline constexpr PropertyId kPropertyVertexPosition = 10300002;
inline constexpr PropertyId kPropertyVertexSlot3 = 10300003;
inline constexpr PropertyId kPropertyVertexColour = 10300004;
inline constexpr PropertyId kPropertyVertexTexCoords = 10300005;
inline constexpr PropertyId kPropertyVertexPositions = 10300006;
inline constexpr PropertyId kPropertyHasSecondPart = 10300010;
inline constexpr PropertyId kPropertySpareWord = 10300011;
inline constexpr PropertyId kPropertyFrozen = 10300012;

// Change words: read bits name what the caller will read, write bits what
// it changed.
namespace change {
inline constexpr std::uint32_t kPositions = 0x1;
inline constexpr std::uint32_t kVertexNormals = 0x2;
inline constexpr std::uint32_t kFaceNormals = 0x4;
inline constexpr std::uint32_t kCornerNormals = 0x8;
inline constexpr std::uint32_t kSharpEdges = 0x10;
inline constexpr std::uint32_t kSetPositions = 0x100;
inline constexpr std::uint32_t kCountedPositions = 0xE00;  // 0x200, 0x400, 0x800
inline constexpr std::uint32_t kCounts = 0x1000;
inline constexpr std::uint32_t kEdges = 0x2000;
inline constexpr std::uint32_t kEdgeIndices = 0x4000;
inline constexpr std::uint32_t kTopology = 0x8000;
inline constexpr std::uint32_t kVertexColours = 0x10000;
inline constexpr std::uint32_t kTexCoords = 0x20000;
inline constexpr std::uint32_t kFaceColours = 0x40000;
inline constexpr std::uint32_t kSetVertexColours = 0x100000;
inline constexpr std::uint32_t kSetTexCoords = 0x200000;
inline constexpr std::uint32_t kSetFaceColours = 0x400000;
inline constexpr std::uint32_t kSmoothing = 0x10000000;
inline constexpr std::uint32_t kParameters = 0x20000000;
inline constexpr std::uint32_t kLayout = 0x40000000;
inline constexpr std::uint32_t kNormalsStale = 0x80000000;
// Any of these makes BeginChange rebuild a stale generated mesh.
inline constexpr std::uint32_t kReadBits = 0x7701F;
// Any of these makes EndChange look at the word.
inline constexpr std::uint32_t kWriteBits = 0xF0708F00;
// Words used by more than one caller.
inline constexpr std::uint32_t kRegenerate = 0x8100;
inline constexpr std::uint32_t kDraw = 0x1001;
inline constexpr std::uint32_t kDrawEdges = 0x2001;
inline constexpr std::uint32_t kWriteRecord = 0x7071001;
}  // namespace change

// Extra-record index of a vertex that has none.
inline constexpr std::uint32_t kNoExtraRecord = 0xFFFFFFFFu;

// One vertex: the first 48 bytes are one element of an interleaved
// texture-colour-normal-position array; then the index of the vertex's
// extra record in its geometry's pool.
struct VertexRecord {
  float u = 0.0f;
  float v = 0.0f;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  float nx = 0.0f;
  float ny = 0.0f;
  float nz = 0.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::uint32_t extra = kNoExtraRecord;

  [[nodiscard]] Vector3 position() const { return {x, y, z}; }
  void setPosition(const Vector3& p) {
    x = p.x;
    y = p.y;
    z = p.z;
  }
  [[nodiscard]] Vector3 normal() const { return {nx, ny, nz}; }
  void setNormal(const Vector3& n) {
    nx = n.x;
    ny = n.y;
    nz = n.z;
  }
};
// The draw modes hand the array to OpenGL as it is.
inline constexpr int kVertexStride = 52;
static_assert(sizeof(VertexRecord) == kVertexStride);
static_assert(offsetof(VertexRecord, u) == 0);
static_assert(offsetof(VertexRecord, r) == 8);
static_assert(offsetof(VertexRecord, nx) == 24);
static_assert(offsetof(VertexRecord, x) == 36);
static_assert(offsetof(VertexRecord, extra) == 48);

// Per-vertex property marks: bit 0 the whole vertex, bit 1 position, bit 2
// id 10300003, bit 3 colour, bit 4 texture coordinates.
namespace vertexmark {
inline constexpr std::uint8_t kWhole = 1u << 0;
inline constexpr std::uint8_t kPosition = 1u << 1;
inline constexpr std::uint8_t kSlot3 = 1u << 2;
inline constexpr std::uint8_t kColour = 1u << 3;
inline constexpr std::uint8_t kTexCoords = 1u << 4;
inline constexpr std::uint8_t kAll = 0x1F;
}  // namespace vertexmark

struct VertexMarks {
  std::uint8_t flags = 0;
};

// The extra records of a geometry's vertices; a vertex holds the index of
// its own. Indexes of released records are handed out again.
template <class Record>
class ExtraRecordPool {
 public:
  std::uint32_t Acquire() {
    if (!mFree.empty()) {
      const std::uint32_t index = mFree.back();
      mFree.pop_back();
      return index;
    }
    mRecords.emplace_back();
    return static_cast<std::uint32_t>(mRecords.size() - 1);
  }
  // The record goes back to its constructed state.
  void Release(std::uint32_t index) {
    if (index >= mRecords.size()) return;
    mRecords[index] = Record();
    mFree.push_back(index);
  }
  void Clear() {
    mRecords.clear();
    mFree.clear();
  }
  // Null for kNoExtraRecord or an index that the pool never gave out.
  [[nodiscard]] Record* find(std::uint32_t index) {
    return index < mRecords.size() ? &mRecords[index] : nullptr;
  }
  [[nodiscard]] const Record* find(std::uint32_t index) const {
    return index < mRecords.size() ? &mRecords[index] : nullptr;
  }

 private:
  std::vector<Record> mRecords;
  std::vector<std::uint32_t> mFree;
};

class VertexGeometry : public ResourceBase {
 public:
  // Flag bits.
  static constexpr std::uint8_t kBoxStale = 1u << 0;
  static constexpr std::uint8_t kVolumeStale = 1u << 1;
  static constexpr std::uint8_t kCentroidStale = 1u << 2;
  static constexpr std::uint8_t kRebuilding = 1u << 4;
  static constexpr std::uint8_t kKeepBasePositions = 1u << 5;
  static constexpr std::uint8_t kVertexColoursInUse = 1u << 6;
  static constexpr std::uint8_t kTexCoordsInUse = 1u << 7;
  static constexpr std::uint8_t kDerivedStale = kBoxStale | kVolumeStale | kCentroidStale;
  // A vertex count that a geometry never reaches: InsertVertices refuses.
  static constexpr std::int64_t kVertexCountLimit = 0x7FFFFFFF;
  // The most vertices a stream record may bring: the record array and a
  // shape's per-vertex face records each stay well under the 256 MiB that
  // one input-controlled allocation may take.
  static constexpr std::int32_t kMaxStreamVertices = 1 << 21;
  // New vertices take this colour while vertex colours are in use.
  static constexpr float kNewVertexGrey = 0.8f;

  // How a holder that keeps vertex counts (the mesh node, for its groups'
  // running vertex numbering) hears that the count of a geometry it holds
  // changed by delta, and which material it draws with. The class that
  // keeps such counts installs the hooks; until then no holder keeps counts.
  struct HolderHooks {
    void (*vertexCountChanged)(ObjectBase& holder, VertexGeometry& geometry, int delta) = nullptr;
    ObjectBase* (*material)(ObjectBase& holder) = nullptr;
  };
  static void setHolderHooks(const HolderHooks& hooks) { sHolderHooks = hooks; }

  VertexGeometry();
  ~VertexGeometry() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  // Frees the records, the vertex array and the base positions, then
  // detaches as a resource.
  void Detach() override;
  // The base copy, then CopyGeometry.
  void CopyFrom(const ObjectBase& other) override;
  // ClearVertices, then the base operation.
  void DropDynamicProperties() override;

  // --- operations added by the geometry, in slot order ----------------------------------
  virtual void RemoveVertices(const IntArray& vertices);
  virtual void DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) = 0;
  // Every vertex as a point of size 6, coloured by its marks.
  virtual void DrawVertexMarkers(RenderContext& context, Renderer& renderer, bool firstHolder);
  virtual void Subdivide(const IntArray* vertices, int levels);
  [[nodiscard]] virtual bool CanSubdivide(const IntArray* vertices);
  virtual bool Simplify(const IntArray* vertices, float angle, float fraction);
  virtual void FlipFaces();
  // Pushes the word; a read bit rebuilds a stale generated mesh first.
  virtual ResultCode BeginChange(std::uint32_t word);
  // Applies the write bits of the innermost word and pops it; kFailed when
  // no bracket is open.
  virtual ResultCode EndChange();
  // True when the mesh is built from parameters.
  [[nodiscard]] virtual bool IsGenerated() const { return false; }
  // Unfreezing counts as a parameter change.
  virtual void SetFrozen(bool frozen);
  [[nodiscard]] virtual const char* GetCodeTag() const { return "CodeToRemove"; }
  // n new vertices at `at` (clamped to 0..count). kReadFailed, changing
  // nothing, when the count would reach 2^31 - 1 or memory runs out.
  virtual ResultCode InsertVertices(int n, int at);
  virtual void CreateVertexRecords(int first, int last);
  virtual void DestroyVertexRecords(int first, int last);
  virtual void CopyVertexRecords(const VertexGeometry& other);
  virtual void ComputeBounds();
  virtual void ComputeVolume();
  virtual void ComputeCentroid();
  virtual void ClearMesh();
  virtual void BuildMeshFrom(ObjectBase* a, ObjectBase* b);
  virtual void BuildMesh();

  // --- other operations --------------------------------------------------------------------
  [[nodiscard]] const BoundingBox& GetBounds();
  // The volume and centroid, brought up to date as GetBounds does.
  [[nodiscard]] float currentVolume();
  [[nodiscard]] Vector3 currentCentroid();
  // (0, 0, 0) for an index out of range; no bracket.
  void GetVertexPosition(int i, Vector3* out) const;
  [[nodiscard]] Vector3 GetVertexNormal(int i) const;
  [[nodiscard]] RgbaColor GetVertexColour(int i) const;
  // Also the base position while kept; ignored out of range.
  void SetVertexPosition(int i, const Vector3& p);
  ResultCode AppendVertex(const Vector3& p, int* outIndex);
  void RemoveVertex(int i);
  // Removes every vertex whose flag is set (removed has vertexCount()
  // entries) with the notices RemoveVertex gives, from the largest index to
  // the smallest, and compacts the records once. False, removing nothing,
  // when a notice changed the vertex count.
  bool removeFlaggedVertices(const std::vector<std::uint8_t>& removed);
  void ClearVertices();
  void KeepBasePositions();
  void FreeBasePositions();
  void SaveBasePositions();
  void RestoreBasePositions();
  void EnableVertexColours();
  void DisableVertexColours();
  void EnableTexCoords();
  void DisableTexCoords();
  // The material of every mesh-node holder when they agree, else the
  // universe's default material (null possible).
  [[nodiscard]] ObjectBase* GetCommonMaterial();
  // The common material's main colour, else grey (0.7, 0.7, 0.7, 1).
  [[nodiscard]] RgbaColor GetDisplayColor();
  // Each answers buildRevision.
  int Rebuild();
  int RebuildWith(ObjectBase* a, ObjectBase* b);
  int Refresh();

  // --- property protocol ---------------------------------------------------------------------
  [[nodiscard]] bool PropertyIdMatches(PropertyId a, PropertyId b) const override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] int PropertyElementCountOf(PropertyId id) const override;
  // Out-of-range vertices read zero values and ignore writes.
  ResultCode GetVector3At(PropertyId id, int index, int sub, Vector3* out) override;
  ResultCode SetVector3At(PropertyId id, int index, int sub, const Vector3& value) override;
  ResultCode GetColorAt(PropertyId id, int index, int sub, RgbaColor* out) override;
  ResultCode SetColorAt(PropertyId id, int index, int sub, const RgbaColor& value) override;
  ResultCode GetVector2At(PropertyId id, int index, int sub, Vector2* out) override;
  ResultCode SetVector2At(PropertyId id, int index, int sub, const Vector2& value) override;

  // Marks of one element (a vertex; a face in Shape). The whole-vertex mark
  // leaves markCount alone; the position, colour and texture-coordinate
  // marks count every call. Other ids go to the base operations.
  using ObjectBase::IsPropertyMarked;
  using ObjectBase::MarkProperty;
  using ObjectBase::UnmarkProperty;
  virtual void MarkProperty(PropertyId id, int element);
  virtual void UnmarkProperty(PropertyId id, int element);
  [[nodiscard]] virtual bool IsPropertyMarked(PropertyId id, int element) const;
  [[nodiscard]] bool HasMarkedProperties() const override;

  // --- record ---------------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // The vertex count is checked against the bytes left and kMaxStreamVertices
  // before anything is made.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;

  // --- fields ---------------------------------------------------------------------------------
  [[nodiscard]] int vertexCount() const { return static_cast<int>(mVertices.size()); }
  // The records, read in place with stride kVertexStride; null when empty.
  [[nodiscard]] VertexRecord* vertices() { return mVertices.empty() ? nullptr : mVertices.data(); }
  [[nodiscard]] const VertexRecord* vertices() const {
    return mVertices.empty() ? nullptr : mVertices.data();
  }
  [[nodiscard]] const Vector3* basePositions() const {
    return mBasePositions.empty() ? nullptr : mBasePositions.data();
  }
  [[nodiscard]] std::uint8_t geometryFlags() const { return mFlags; }
  [[nodiscard]] bool vertexColoursInUse() const { return (mFlags & kVertexColoursInUse) != 0; }
  [[nodiscard]] bool texCoordsInUse() const { return (mFlags & kTexCoordsInUse) != 0; }
  [[nodiscard]] bool keepsBasePositions() const { return (mFlags & kKeepBasePositions) != 0; }
  [[nodiscard]] bool isFrozen() const { return mFrozen != 0; }
  [[nodiscard]] bool isFlipped() const { return mFlipped != 0; }
  void setFlipped(bool flipped) { mFlipped = flipped ? 1 : 0; }
  [[nodiscard]] std::int32_t positionChanges() const { return mPositionChanges; }
  [[nodiscard]] std::int32_t smoothingChanges() const { return mSmoothingChanges; }
  [[nodiscard]] std::int32_t topologyChanges() const { return mTopologyChanges; }
  [[nodiscard]] std::int32_t parameterChanges() const { return mParameterChanges; }
  [[nodiscard]] std::int32_t colourChanges() const { return mColourChanges; }
  [[nodiscard]] std::int32_t texCoordChanges() const { return mTexCoordChanges; }
  [[nodiscard]] std::int32_t layoutChanges() const { return mLayoutChanges; }
  [[nodiscard]] std::int32_t buildRevision() const { return mBuildRevision; }
  [[nodiscard]] std::int32_t markCount() const { return mMarkCount; }
  [[nodiscard]] int openBrackets() const { return mChangeStack.count(); }
  // The innermost open word, 0 when none is open.
  [[nodiscard]] std::uint32_t currentWord() const;
  void requestRebuild() { mRebuildRequested = 1; }
  [[nodiscard]] Shape* placeholderShape() const { return mPlaceholder; }

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;
  // The mark byte of the vertex's extra record, null when it has none.
  [[nodiscard]] virtual std::uint8_t* vertexMarkByte(int vertex);
  [[nodiscard]] const std::uint8_t* vertexMarkByte(int vertex) const {
    return const_cast<VertexGeometry*>(this)->vertexMarkByte(vertex);
  }
  // True for the revolved and extruded shapes that no derived-mesh modifier
  // drives: their mesh is stored as if frozen.
  [[nodiscard]] bool storedAsFrozen() const;
  // The vertex count inside a count bracket (a stale generated mesh is
  // rebuilt first); the bracket is why a const query may change the mesh.
  [[nodiscard]] int countedVertices() const;
  // The universe that owns the geometry, or null.
  [[nodiscard]] Universe* universe() const;
  // Tells every holder that keeps counts that the vertex count changed.
  void tellHolders(int delta);
  // For a geometry whose volume is known without computing it.
  void storeVolume(float volume) {
    mVolume = volume;
    mFlags &= static_cast<std::uint8_t>(~kVolumeStale);
  }
  // The box is recomputed at its next read.
  void markBoxStale() { mFlags |= kBoxStale; }
  // A box computed by the geometry itself (screen-space text).
  void storeBounds(const BoundingBox& box) {
    mBounds = box;
    mFlags &= static_cast<std::uint8_t>(~kBoxStale);
  }
  [[nodiscard]] bool boxStale() const { return (mFlags & kBoxStale) != 0; }
  // The placeholder is owned here and set by the shape that makes it.
  void setPlaceholder(Shape* placeholder) { mPlaceholder = placeholder; }
  // The vertex-data part of the record: the packed flags, then N and the
  // entries when data follows. The source gives flags and data.
  ResultCode writeVertexData(BinaryStreamWriter& writer, const VertexGeometry& source, bool sevenBits);
  ResultCode readVertexData(BinaryStreamReader& reader, bool sevenBits);

 private:
  static const PropertyDescriptor kProperties[];
  static HolderHooks sHolderHooks;

  // The ids whose elements are vertices.
  [[nodiscard]] static bool isVertexListId(PropertyId id);
  void setVertexColour(int i, const RgbaColor& c);
  // Clears one mark bit on every vertex; markCount loses one per bit that was set.
  void clearMarkBitEverywhere(std::uint8_t bit, bool counted);
  // Clears the vertex's mark bit; counted marks lower markCount when set.
  void clearMarkBit(int vertex, std::uint8_t bit, bool counted);
  void copyGeometry(const VertexGeometry& other);

  BoundingBox mBounds;
  float mVolume = 0.0f;
  Vector3 mCentroid;
  Shape* mPlaceholder = nullptr;  // owned
  std::vector<VertexRecord> mVertices;
  std::vector<Vector3> mBasePositions;  // empty unless kept
  IntArray mChangeStack;
  std::uint8_t mFlags = kDerivedStale;
  std::uint8_t mFrozen = 0;
  std::uint8_t mFlipped = 0;
  std::int32_t mPositionChanges = 0;
  std::int32_t mSmoothingChanges = 0;
  std::int32_t mTopologyChanges = 0;
  std::int32_t mParameterChanges = 0;
  std::int32_t mColourChanges = 0;
  std::int32_t mTexCoordChanges = 0;
  std::int32_t mLayoutChanges = 0;
  std::int32_t mBuildRevision = 0;
  std::uint8_t mRebuildRequested = 0;
  std::int32_t mBuiltPositionChanges = 0;
  std::int32_t mBuiltTopologyChanges = 0;
  std::int32_t mBuiltParameterChanges = 0;
  std::int32_t mBuiltColourChanges = 0;
  std::int32_t mBuiltTexCoordChanges = 0;
  std::int32_t mMarkCount = 0;
  std::int32_t mSpareWord = 0;
  ExtraRecordPool<VertexMarks> mMarks;
};

// Counters wrap instead of overflowing.
inline void bumpCounter(std::int32_t* counter) {
  *counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(*counter) + 1u);
}

}  // namespace kestrane
