// Shape: the stream record (after the geometry body: single-sided byte,
// modes, angles, the two switches and the face block) and the part data of
// progressive streams. Counts and corners from a stream are checked before
// a face is stored; modes outside their ranges take their defaults.
#include "scene/Shape.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <cmath>
#include <vector>

namespace kestrane {

namespace {

// The largest values the sized mode fields can hold.
constexpr std::uint32_t kSmoothingFieldMax = 3;
// The writing and reading sides pass the same bounds for these fields and must go on doing so, or
// the two would disagree about the record.
constexpr std::uint32_t kModeFieldMax = 4;

// Streams up to this version carry only the colour of a face entry.
bool colourOnlyEntries(const BinaryStream& stream) { return stream.IsNotNewerThan(1, 0, 808); }

// One face's entry and corners as read, before anything is stored.
struct FaceRead {
  RgbaColor colour;
  bool ownTexCoords = false;
  Vector2 texCoords[4];
  // Triangles use the first three entries only; the fourth then stays -1 and is not looked at.
  std::int32_t corners[4] = {-1, -1, -1, -1};
};

}  // namespace

// Faces are left out of the stream only for a generated shape that is neither frozen nor stored as
// frozen.
bool Shape::facesPresent() const { return !IsGenerated() || isFrozen() || storedAsFrozen(); }

// --- writing ---------------------------------------------------------------------------------

ResultCode Shape::writeFaceBlock(BinaryStreamWriter& writer, const Shape& source) {
  // The flag is written even when it is false, as readFaceBlock always reads it first. The order
  // after it is count, all entries, all corners, for triangles and then for quads.
  const bool present = source.facesPresent();
  ResultCode result = writer.WriteBool(present);
  if (Failed(result) || !present) return result;
  const bool colourOnly = colourOnlyEntries(writer);
  const bool colours = source.mColourBinding == kBindingPerFace;
  auto writeEntry = [&](const RgbaColor* colour, std::uint8_t flags, const Vector2* texCoords, int corners) {
    ResultCode r = kOk;
    // A face without a colour still writes a default one, because the reader expects a colour in
    // every entry once the binding is per face.
    if (colours) r = (colour != nullptr ? *colour : RgbaColor()).Write(writer);
    if (Failed(r) || colourOnly) return r;
    // Both the flag and the array are required, so a flag without data is written as false and no
    // coordinates follow.
    const bool own = (flags & facemark::kOwnTexCoords) != 0 && texCoords != nullptr;
    r = writer.WriteBool(own);
    for (int k = 0; own && k < corners && !Failed(r); ++k) r = texCoords[k].Write(writer);
    return r;
  };
  result = writer.WriteInt32(source.triangleCount());
  for (int t = 0; t < source.triangleCount() && !Failed(result); ++t) {
    const TriangleAttributes& a = source.mTriangleAttributes[static_cast<std::size_t>(t)];
    result = writeEntry(a.colour.get(), a.flags, a.cornerTexCoords.get(), 3);
  }
  for (int t = 0; t < source.triangleCount() && !Failed(result); ++t) {
    for (int k = 0; k < 3 && !Failed(result); ++k) result = writer.WriteInt32(source.mTriangles[static_cast<std::size_t>(t)].v[k]);
  }
  if (!Failed(result)) result = writer.WriteInt32(source.quadCount());
  for (int q = 0; q < source.quadCount() && !Failed(result); ++q) {
    const QuadAttributes& a = source.mQuadAttributes[static_cast<std::size_t>(q)];
    result = writeEntry(a.colour.get(), a.flags, a.cornerTexCoords.get(), 4);
  }
  for (int q = 0; q < source.quadCount() && !Failed(result); ++q) {
    for (int k = 0; k < 4 && !Failed(result); ++k) result = writer.WriteInt32(source.mQuads[static_cast<std::size_t>(q)].v[k]);
  }
  return result;
}

// Writes the modes in the order ReadBody reads them. With modes false only the binding, the
// texture mode and the faces are written, which is what ReadPartData expects.
ResultCode Shape::writeModesAndFaces(BinaryStreamWriter& writer, const Shape& source, bool modes) {
  ResultCode result = kOk;
  if (modes) {
    result = writer.WriteBool(mSingleSided);
    if (!Failed(result)) result = writer.WriteSizedInt(kSmoothingFieldMax, static_cast<std::uint32_t>(mSmoothingMode));
  }
  // These two come from source, not from this shape, because they describe the entries in the face
  // block that follows; the reader needs the binding to know whether colours are there.
  if (!Failed(result)) result = writer.WriteSizedInt(kModeFieldMax, static_cast<std::uint32_t>(source.mColourBinding));
  if (!Failed(result)) result = writer.WriteSizedInt(kModeFieldMax, static_cast<std::uint32_t>(source.mTexCoordMode));
  if (modes) {
    if (!Failed(result)) result = writeFloat(writer, mCreaseAngle);
    if (!Failed(result)) result = writeFloat(writer, mSecondAngle);
    if (!Failed(result)) result = writer.WritePackedBools2(mSmoothingOn, mCreaseOn);
  }
  if (!Failed(result)) result = writeFaceBlock(writer, source);
  return result;
}

ResultCode Shape::WriteBody(BinaryStreamWriter& writer) {
  // A progressive stream carries an empty mesh here and the real one in part 2.
  const bool progressive = writer.format() == 2 && HasPart(2);
  // The placeholder has to exist before the base class writes its part and until the faces are
  // written. It is released below on failure too.
  if (progressive) CreatePlaceholder();
  ResultCode result = VertexGeometry::WriteBody(writer);
  if (!Failed(result)) {
    // If there is no placeholder, the shape's own faces are written instead.
    const Shape* placeholder = progressive ? placeholderShape() : nullptr;
    result = writeModesAndFaces(writer, placeholder != nullptr ? *placeholder : *this, true);
  }
  if (progressive) ReleasePlaceholder();
  return result;
}

ResultCode Shape::WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) {
  // Part 2 is the only one with shape data; for others nothing is written and the caller is told
  // so.
  if (part != 2) return kNothingDone;
  const ResultCode result = VertexGeometry::WritePartData(writer, part, outStoreRaw);
  if (Failed(result)) return result;
  return writeModesAndFaces(writer, *this, false);
}

// --- reading ---------------------------------------------------------------------------------

void Shape::applyModesAfterRead() {
  // Runs after the mode members are set and before the faces are read, because readFaceBlock
  // decides from mColourBinding whether entries hold colours.
  if (mSmoothingMode < kSmoothingFaceted || mSmoothingMode > kSmoothingCrease) mSmoothingMode = kSmoothingSmooth;
  if (mColourBinding < kBindingNone || mColourBinding > kBindingPerVertex) mColourBinding = kBindingNone;
  if (mTexCoordMode < kTexCoordsNone || mTexCoordMode > kTexCoordsMixed) mTexCoordMode = kTexCoordsNone;
  // The two switches are views of the smoothing mode.
  if (mSmoothingMode == kSmoothingFaceted) {
    mSmoothingOn = false;
  } else {
    mSmoothingOn = true;
    mCreaseOn = mSmoothingMode == kSmoothingCrease;
  }
  // NaN has to be replaced first, since every ordered comparison with it is false and a clamp
  // built on them would let it through.
  if (std::isnan(mCreaseAngle)) mCreaseAngle = kDefaultCreaseAngle;
  ClampFloat(&mCreaseAngle, 0.0f, kPi);
  // Per-face storage exists exactly as the modes require.
  if (mColourBinding == kBindingPerFace) {
    // Only missing colours are filled in, with the display colour; faces that already have one
    // keep it.
    const RgbaColor display = GetDisplayColor();
    for (TriangleAttributes& a : mTriangleAttributes) {
      if (!a.colour) a.colour = std::make_unique<RgbaColor>(display);
    }
    for (QuadAttributes& a : mQuadAttributes) {
      if (!a.colour) a.colour = std::make_unique<RgbaColor>(display);
    }
  } else {
    releaseFaceColours();
  }
  if (mSmoothingMode == kSmoothingCrease) {
    createCornerNormalArrays();
  } else {
    releaseCornerNormalArrays();
  }
}

// Adds the stream's faces behind those already in the shape. The vertices must have been read
// first, since every corner is checked against their count.
ResultCode Shape::readFaceBlock(BinaryStreamReader& reader) {
  bool present = false;
  ResultCode result = reader.ReadBool(&present);
  if (Failed(result) || !present) return result;
  const bool colourOnly = colourOnlyEntries(reader);
  const bool colours = mColourBinding == kBindingPerFace;
  const int vertices = vertexCount();

  // Reads one kind of face: the count, the entries and the corners, all
  // checked before a single face is stored.
  auto readFaces = [&](int corners, std::vector<FaceRead>* out) -> ResultCode {
    std::int32_t n = 0;
    ResultCode r = reader.ReadInt32(&n);
    if (Failed(r)) return r;
    // The fewest bytes one face can take: 16 for a colour, 1 for the flag and 4 for each corner. A
    // coloured triangle needs 16 + 1 + 12 = 29. Own texture coordinates are optional and not
    // counted.
    const std::uint64_t least = (colours ? 16u : 0u) + (colourOnly ? 0u : 1u) + 4u * static_cast<std::uint64_t>(corners);
    // Checked before the resize, so that a damaged count cannot ask for a huge amount of memory.
    if (n < 0 || n > kMaxStreamFaces || !reader.canRead(static_cast<std::uint64_t>(n), least)) {
      reader.markFailed();
      return kReadFailed;
    }
    out->resize(static_cast<std::size_t>(n));
    for (FaceRead& face : *out) {
      if (colours) r = face.colour.Read(reader);
      if (!Failed(r) && !colourOnly) {
        r = reader.ReadBool(&face.ownTexCoords);
        for (int k = 0; face.ownTexCoords && k < corners && !Failed(r); ++k) r = face.texCoords[k].Read(reader);
      }
      if (Failed(r)) return r;
    }
    // The corners follow all the entries instead of sitting beside each one, hence the second
    // pass.
    for (FaceRead& face : *out) {
      for (int k = 0; k < corners; ++k) {
        r = reader.ReadInt32(&face.corners[k]);
        if (Failed(r)) return r;
        if (face.corners[k] < 0 || face.corners[k] >= vertices) {
          reader.markFailed();
          return kReadFailed;
        }
      }
    }
    return kOk;
  };

  std::vector<FaceRead> triangles;
  result = readFaces(3, &triangles);
  if (Failed(result)) return result;
  std::vector<FaceRead> quads;
  result = readFaces(4, &quads);
  if (Failed(result)) return result;
  // Existing faces count too, and the limit is on corners, not faces: 2 triangles and 3 quads make
  // 6 + 12 = 18.
  const std::int64_t corners = 3 * static_cast<std::int64_t>(triangleCount() + triangles.size()) +
                               4 * static_cast<std::int64_t>(quadCount() + quads.size());
  if (corners > kMaxStreamCorners) {
    reader.markFailed();
    return kReadFailed;
  }

  // Taken before the slots are added, as the counts change then and the new faces start at these
  // indices.
  const int firstTriangle = triangleCount();
  const int firstQuad = quadCount();
  if (AddTriangleSlots(static_cast<int>(triangles.size())) != kOk ||
      AddQuadSlots(static_cast<int>(quads.size())) != kOk) {
    reader.markFailed();
    return kReadFailed;
  }
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const FaceRead& face = triangles[i];
    const std::size_t t = static_cast<std::size_t>(firstTriangle) + i;
    TriangleAttributes& a = mTriangleAttributes[t];
    for (int k = 0; k < 3; ++k) mTriangles[t].v[k] = face.corners[k];
    if (colours && a.colour) *a.colour = face.colour;
    if (face.ownTexCoords) {
      // The array and the flag are set together, because writeFaceBlock needs both before it
      // writes the coordinates out again, and the mixed mode of fillHit chooses by the flag.
      a.cornerTexCoords = std::make_unique<Vector2[]>(3);
      for (int k = 0; k < 3; ++k) a.cornerTexCoords[k] = face.texCoords[k];
      a.flags |= facemark::kOwnTexCoords;
    }
  }
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const FaceRead& face = quads[i];
    const std::size_t q = static_cast<std::size_t>(firstQuad) + i;
    QuadAttributes& a = mQuadAttributes[q];
    for (int k = 0; k < 4; ++k) mQuads[q].v[k] = face.corners[k];
    if (colours && a.colour) *a.colour = face.colour;
    if (face.ownTexCoords) {
      // Four entries here, one for each quad corner, so that both halves can index them by slot.
      a.cornerTexCoords = std::make_unique<Vector2[]>(4);
      for (int k = 0; k < 4; ++k) a.cornerTexCoords[k] = face.texCoords[k];
      a.flags |= facemark::kOwnTexCoords;
    }
  }
  return kOk;
}

// Reads the base geometry, then the modes, then the faces. The members are assigned only after
// every mode field has been read, so a failure among them leaves the old modes in place.
ResultCode Shape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = VertexGeometry::ReadBody(reader);
  if (Failed(result)) return result;
  bool singleSided = true;
  std::uint32_t smoothing = 0;
  std::uint32_t binding = 0;
  std::uint32_t texCoords = 0;
  float crease = 0.0f;
  float second = 0.0f;
  bool smoothingOn = false;
  bool creaseOn = false;
  (void)reader.ReadBool(&singleSided);
  (void)reader.ReadSizedInt(kSmoothingFieldMax, &smoothing);
  (void)reader.ReadSizedInt(kModeFieldMax, &binding);
  (void)reader.ReadSizedInt(kModeFieldMax, &texCoords);
  (void)readFloat(reader, &crease);
  (void)readFloat(reader, &second);
  (void)reader.ReadPackedBools2(&smoothingOn, &creaseOn);
  // The single results above are ignored because the reader keeps its failure, and one check here
  // covers them all.
  result = reader.status();
  if (Failed(result)) return result;
  mSingleSided = singleSided;
  mSmoothingMode = static_cast<std::int32_t>(smoothing);
  mColourBinding = static_cast<std::int32_t>(binding);
  mTexCoordMode = static_cast<std::int32_t>(texCoords);
  mCreaseAngle = crease;
  mSecondAngle = second;
  mSmoothingOn = smoothingOn;
  mCreaseOn = creaseOn;
  applyModesAfterRead();
  result = readFaceBlock(reader);
  // The earlier call in applyModesAfterRead came before the faces existed, so the new ones still
  // need their arrays.
  if (mSmoothingMode == kSmoothingCrease) createCornerNormalArrays();
  // This and the next step also run when the face block failed; its result is still what the
  // caller gets.
  RebuildFaceLists();
  markAllDerivedStale();
  return result;
}

ResultCode Shape::ReadPartData(BinaryStreamReader& reader, int part) {
  if (part != 2) return kNothingDone;
  // readFaceBlock appends, so the old mesh has to go first or the faces of this part would be
  // added to it.
  ClearMesh();
  ResultCode result = VertexGeometry::ReadPartData(reader, part);
  if (!Failed(result)) {
    std::uint32_t binding = 0;
    std::uint32_t texCoords = 0;
    (void)reader.ReadSizedInt(kModeFieldMax, &binding);
    (void)reader.ReadSizedInt(kModeFieldMax, &texCoords);
    result = reader.status();
    if (!Failed(result)) {
      mColourBinding = static_cast<std::int32_t>(binding);
      mTexCoordMode = static_cast<std::int32_t>(texCoords);
      // The smoothing mode and angles are not in this part; they keep their present values and are
      // checked again along with the two modes just read.
      applyModesAfterRead();
      result = readFaceBlock(reader);
    }
  }
  // As in ReadBody, the corner normals are made once the faces are there, but here these steps are
  // skipped after a failure.
  if (!Failed(result)) {
    if (mSmoothingMode == kSmoothingCrease) createCornerNormalArrays();
    RebuildFaceLists();
    if (!IsKindOf(kClassTextShape)) MarkChanged();
  }
  // Needed on failure as well, since ClearMesh has already changed the shape by then.
  markAllDerivedStale();
  return result;
}

}  // namespace kestrane
