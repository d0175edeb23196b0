/*
 * Builds a cone mesh from a height, a diameter, a side count and a segment count, and exposes
 * these four values as properties and in the record. The property table leads to the setters,
 * which refuse changes while the shape is frozen and wrap accepted ones in BeginChange and
 * EndChange. BuildMesh clears the mesh and makes it again from the stored values. Reading and
 * copying assign the fields directly instead of going through the setters.
 */
#include "scene/ConeShape.h"

#include "scene/PrimitiveCounts.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <vector>

namespace kestrane {

namespace {

// The cast is unchecked, so the table's functions must be called only with a ConeShape.
ConeShape& asCone(ObjectBase& object) { return static_cast<ConeShape&>(object); }

}  // namespace

const PropertyDescriptor ConeShape::kProperties[] = {
    {kPropertyConeHeight, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asCone(o).height());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // The answer is kOk even when the setter changes nothing, as with a frozen shape or an
       // equal value. The other three entries behave the same.
       asCone(o).setHeight(v.asFloat());
       return kOk;
     }},
    {kPropertyConeDiameter, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asCone(o).diameter());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCone(o).setDiameter(v.asFloat());
       return kOk;
     }},
    {kPropertyConeSides, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asCone(o).sides());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCone(o).setSides(v.asInt());
       return kOk;
     }},
    {kPropertyConeSegments, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asCone(o).segments());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCone(o).setSegments(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* ConeShape::findProperty(PropertyId id) const {
  // The cone's own table is searched first, so an id listed there takes precedence over the same
  // id in Shape.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

// A new primitive builds its mesh at the first read.
ConeShape::ConeShape() { requestRebuild(); }

ConeShape::~ConeShape() = default;

bool ConeShape::IsKindOf(ClassCode code) const { return code == kClassConeShape || Shape::IsKindOf(code); }

void ConeShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  // A source of another kind gives only its Shape part, and the cone's own values stay.
  if (!other.IsKindOf(kClassConeShape)) return;
  const auto& cone = static_cast<const ConeShape&>(other);
  mHeight = cone.mHeight;
  mDiameter = cone.mDiameter;
  mSides = cone.mSides;
  mSegments = cone.mSegments;
}

bool ConeShape::IsPropertyWritable(PropertyId id) const {
  // The range test relies on the cone ids lying between height and segments; a new cone property
  // needs an id inside it to follow the frozen state.
  if (id >= kPropertyConeHeight && id <= kPropertyConeSegments) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

void ConeShape::setHeight(float height) {
  if (isFrozen() || FloatsEqual(height, mHeight)) return;
  BeginChange(change::kParameters);
  mHeight = height;
  EndChange();
}

void ConeShape::setDiameter(float diameter) {
  if (isFrozen() || FloatsEqual(diameter, mDiameter)) return;
  BeginChange(change::kParameters);
  mDiameter = diameter;
  EndChange();
}

void ConeShape::setSides(int sides) {
  if (isFrozen()) return;
  // The present segment count goes into the limit too. The comparison comes after it, so a request
  // that is limited back to the current count starts no change.
  sides = limitPrimitiveCount(sides, 2, mSegments);
  if (sides == mSides) return;
  BeginChange(change::kParameters);
  mSides = sides;
  EndChange();
}

void ConeShape::setSegments(int segments) {
  if (isFrozen()) return;
  segments = limitPrimitiveCount(segments, 1, mSides);
  if (segments == mSegments) return;
  BeginChange(change::kParameters);
  mSegments = segments;
  EndChange();
}

void ConeShape::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  const int sides = mSides;
  const int segments = mSegments;
  // A polygon with n corners splits into n - 2 triangles. Two sides enclose no base, so none are
  // made.
  const int baseTriangles = sides > 2 ? sides - 2 : 0;
  // Vertices are one apex plus one per side and segment. With 4 sides and 2 segments that is 9
  // vertices, 4 + 2 triangles and 4 quads. If a request fails, the later ones are not tried and
  // nothing is filled in, but EndChange still runs.
  if (sides >= 2 && segments >= 1 && InsertVertices(1 + sides * segments, 0) == kOk &&
      AddTriangleSlots(sides + baseTriangles) == kOk && AddQuadSlots(sides * (segments - 1)) == kOk) {
    const float turn = primitiveStep(kTwoPi, sides);
    const float drop = primitiveStep(mHeight, segments);
    const float widen = primitiveStep(mDiameter / 2.0f, segments);
    SetVertexPosition(0, {0.0f, mHeight / 2.0f, 0.0f});
    // Vertices of one side are stored together from top to bottom, after the apex at 0. k starts
    // at 1: with 3 segments, side 2 and ring 1 give 1 + 6 + 0 = 7.
    auto vertexAt = [segments](int j, int k) { return 1 + j * segments + (k - 1); };
    for (int j = 0; j < sides; ++j) {
      const float t = static_cast<float>(j) * turn;
      for (int k = 1; k <= segments; ++k) {
        // Radius and drop both grow by a fixed step for each ring, which keeps the slope straight
        // from the apex to the base.
        const float radius = static_cast<float>(k) * widen;
        SetVertexPosition(vertexAt(j, k),
                          {radius * std::cos(t), mHeight / 2.0f - static_cast<float>(k) * drop, radius * std::sin(t)});
      }
    }
    const bool flipped = isFlipped();
    for (int j = 0; j < sides; ++j) {
      // The remainder joins the last side to the first: with 4 sides, side 3 takes side 0 as its
      // neighbour.
      const int next = vertexAt((j + 1) % sides, 1);
      const int here = vertexAt(j, 1);
      SetTriangleCorner(j, 0, 0);
      // Swapping these two corners reverses the winding, so a flipped shape faces the other way.
      SetTriangleCorner(j, 1, flipped ? here : next);
      SetTriangleCorner(j, 2, flipped ? next : here);
    }
    int q = 0;
    // Quads fill the bands below the apex triangles. With one segment there are none, and the loop
    // does not run.
    for (int k = 1; k <= segments - 1; ++k) {
      for (int j = 0; j < sides; ++j) {
        const int a = vertexAt(j, k);
        const int b = vertexAt((j + 1) % sides, k);
        // Because a side's vertices are consecutive, a + 1 and b + 1 are the points directly below
        // a and b.
        SetQuad(q++, a + 1, a, b, b + 1, flipped);
      }
    }
    if (baseTriangles > 0) {
      std::vector<int> ring(static_cast<std::size_t>(sides));
      // Collects the lowest vertex of each side in order around the base, as the outline to be
      // filled.
      for (int j = 0; j < sides; ++j) ring[static_cast<std::size_t>(j)] = vertexAt(j, segments);
      TriangulateStrip(sides, ring.data(), sides, flipped, nullptr);
    }
  }
  EndChange();
}

ResultCode ConeShape::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Shape::WriteBody(writer);
  if (!Failed(result)) result = writeFloat(writer, mHeight);
  if (!Failed(result)) result = writeFloat(writer, mDiameter);
  if (!Failed(result)) result = writer.WriteInt32(mSides);
  if (!Failed(result)) result = writer.WriteInt32(mSegments);
  return result;
}

ResultCode ConeShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Shape::ReadBody(reader);
  // Values are read into locals and reach the fields only after every check, so a failed read
  // leaves the cone's own values unchanged.
  float height = 0.0f;
  float diameter = 0.0f;
  std::int32_t sides = 0;
  std::int32_t segments = 0;
  if (!Failed(result)) result = readFloat(reader, &height);
  if (!Failed(result)) result = readFloat(reader, &diameter);
  if (!Failed(result)) result = reader.ReadInt32(&sides);
  if (!Failed(result)) result = reader.ReadInt32(&segments);
  if (Failed(result)) return result;
  // An infinite or NaN size would spread into the vertex positions, so the record is rejected and
  // the reader marked as failed.
  if (!std::isfinite(height) || !std::isfinite(diameter)) {
    reader.markFailed();
    return kReadFailed;
  }
  // Counts out of limits are adjusted instead of failing the read, with the same minimums the
  // setters use: 2 sides and 1 segment.
  limitPrimitiveCounts(&sides, 2, &segments, 1);
  mHeight = height;
  mDiameter = diameter;
  mSides = sides;
  mSegments = segments;
  return kOk;
}

}  // namespace kestrane
