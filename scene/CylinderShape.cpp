/*
 * Turns height, diameter, sides, segments and two cap switches into the mesh of an upright
 * cylinder. Access by property id goes through kProperties to the public getters and setters; a
 * setter skips a frozen shape or an unchanged value and otherwise assigns its field between
 * BeginChange and EndChange. BuildMesh derives vertices, caps and quads from these fields.
 * WriteBody and ReadBody carry the fields in one fixed order, and both counts are limited against
 * each other because their product sets the mesh size.
 */
#include "scene/CylinderShape.h"

#include "scene/PrimitiveCounts.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"

#include <vector>

namespace kestrane {

namespace {

// The cast is unchecked: the table entries below may only be given a CylinderShape, which holds
// when they are found through its own findProperty.
CylinderShape& asCylinder(ObjectBase& object) { return static_cast<CylinderShape&>(object); }

}  // namespace

// The write entries answer kOk even when the setter ignores the value, so whether a write can take
// effect has to be asked of IsPropertyWritable.
const PropertyDescriptor CylinderShape::kProperties[] = {
    {kPropertyCylinderHeight, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asCylinder(o).height());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCylinder(o).setHeight(v.asFloat());
       return kOk;
     }},
    {kPropertyCylinderDiameter, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asCylinder(o).diameter());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCylinder(o).setDiameter(v.asFloat());
       return kOk;
     }},
    {kPropertyCylinderSides, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asCylinder(o).sides());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCylinder(o).setSides(v.asInt());
       return kOk;
     }},
    {kPropertyCylinderSegments, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asCylinder(o).segments());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCylinder(o).setSegments(v.asInt());
       return kOk;
     }},
    {kPropertyCylinderTopCap, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asCylinder(o).topCap());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCylinder(o).setTopCap(v.asBool());
       return kOk;
     }},
    {kPropertyCylinderBottomCap, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asCylinder(o).bottomCap());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asCylinder(o).setBottomCap(v.asBool());
       return kOk;
     }},
};

const PropertyDescriptor* CylinderShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

// A new primitive builds its mesh at the first read.
CylinderShape::CylinderShape() { requestRebuild(); }

CylinderShape::~CylinderShape() = default;

bool CylinderShape::IsKindOf(ClassCode code) const { return code == kClassCylinderShape || Shape::IsKindOf(code); }

// Assigns the fields directly, past the setters' frozen test and limits; both counts come from one
// cylinder, so they already fit each other. Another kind of object passes on only its Shape part.
void CylinderShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  if (!other.IsKindOf(kClassCylinderShape)) return;
  const auto& cylinder = static_cast<const CylinderShape&>(other);
  mHeight = cylinder.mHeight;
  mDiameter = cylinder.mDiameter;
  mSides = cylinder.mSides;
  mSegments = cylinder.mSegments;
  mTopCap = cylinder.mTopCap;
  mBottomCap = cylinder.mBottomCap;
}

bool CylinderShape::IsPropertyWritable(PropertyId id) const {
  // A range test, so the cylinder ids must stay consecutive from height to bottom cap.
  if (id >= kPropertyCylinderHeight && id <= kPropertyCylinderBottomCap) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

void CylinderShape::setHeight(float height) {
  if (isFrozen() || FloatsEqual(height, mHeight)) return;
  BeginChange(change::kParameters);
  mHeight = height;
  EndChange();
}

void CylinderShape::setDiameter(float diameter) {
  if (isFrozen() || FloatsEqual(diameter, mDiameter)) return;
  BeginChange(change::kParameters);
  mDiameter = diameter;
  EndChange();
}

void CylinderShape::setSides(int sides) {
  if (isFrozen()) return;
  // Limited before the comparison, so a request that ends at the present value changes nothing:
  // with 4 segments the top is 10000 / 8 = 1250, and asking for 2000 twice makes one change.
  sides = limitPrimitiveCount(sides, 2, mSegments);
  if (sides == mSides) return;
  BeginChange(change::kParameters);
  mSides = sides;
  EndChange();
}

void CylinderShape::setSegments(int segments) {
  if (isFrozen()) return;
  segments = limitPrimitiveCount(segments, 1, mSides);
  if (segments == mSegments) return;
  BeginChange(change::kParameters);
  mSegments = segments;
  EndChange();
}

void CylinderShape::setTopCap(bool on) {
  if (isFrozen() || on == mTopCap) return;
  BeginChange(change::kParameters);
  mTopCap = on;
  EndChange();
}

void CylinderShape::setBottomCap(bool on) {
  if (isFrozen() || on == mBottomCap) return;
  BeginChange(change::kParameters);
  mBottomCap = on;
  EndChange();
}

// Assigns the caps without the setters' frozen test, and before Rebuild, so that the new mesh
// already has them.
void CylinderShape::EnableCapsAndRebuild() {
  MarkChanged();
  mTopCap = true;
  mBottomCap = true;
  SetCreaseOn(true);
  requestRebuild();
  Rebuild();
}

// Each side owns a column of segments + 1 vertices, numbered j * column + k with k = 0 at the top;
// caps and quads below rely on this numbering. The defaults of 12 sides and 1 segment give 24
// vertices and 12 quads, and each cap adds 10 triangles.
void CylinderShape::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  const int sides = mSides;
  const int segments = mSegments;
  const int column = segments + 1;
  // Two sides enclose no area, so no cap is built and no triangle slot is asked for.
  const bool caps = sides > 2;
  const int capTriangles = caps ? (mTopCap ? sides - 2 : 0) + (mBottomCap ? sides - 2 : 0) : 0;
  // Room for vertices, triangles and quads is made before anything is filled in; the first failure
  // skips the filling but still reaches EndChange.
  if (sides >= 2 && segments >= 1 && InsertVertices(sides * column, 0) == kOk &&
      AddTriangleSlots(capTriangles) == kOk && AddQuadSlots(sides * segments) == kOk) {
    const float radius = mDiameter / 2.0f;
    const float turn = primitiveStep(kTwoPi, sides);
    const float drop = primitiveStep(mHeight, segments);
    for (int j = 0; j < sides; ++j) {
      const float t = static_cast<float>(j) * turn;
      for (int k = 0; k <= segments; ++k) {
        SetVertexPosition(j * column + k,
                          {radius * std::cos(t), mHeight / 2.0f - static_cast<float>(k) * drop, radius * std::sin(t)});
      }
    }
    const bool flipped = isFlipped();
    int slot = 0;
    std::vector<int> ring(static_cast<std::size_t>(sides));
    if (caps && mTopCap) {
      for (int j = 0; j < sides; ++j) ring[static_cast<std::size_t>(j)] = j * column;
      // Both rings run in the same direction, so the top cap takes the opposite flip to the bottom
      // one to face away from it.
      TriangulateStrip(slot, ring.data(), sides, !flipped, nullptr);
      // Advances only when a top cap was built, so a bottom cap on its own starts at slot 0.
      slot += sides - 2;
    }
    if (caps && mBottomCap) {
      for (int j = 0; j < sides; ++j) ring[static_cast<std::size_t>(j)] = j * column + segments;
      TriangulateStrip(slot, ring.data(), sides, flipped, nullptr);
    }
    int q = 0;
    for (int k = 0; k < segments; ++k) {
      for (int j = 0; j < sides; ++j) {
        const int a = j * column + k;
        // The last side wraps to column 0 instead of a duplicate seam column: with 12 sides and 1
        // segment, j = 11 gives a = 22, b = 0 and the quad 23, 22, 0, 1.
        const int b = ((j + 1) % sides) * column + k;
        SetQuad(q++, a + 1, a, b, b + 1, flipped);
      }
    }
  }
  EndChange();
}

ResultCode CylinderShape::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Shape::WriteBody(writer);
  if (!Failed(result)) result = writeFloat(writer, mHeight);
  if (!Failed(result)) result = writeFloat(writer, mDiameter);
  if (!Failed(result)) result = writer.WriteInt32(mSides);
  if (!Failed(result)) result = writer.WriteInt32(mSegments);
  if (!Failed(result)) result = writer.WriteBool(mTopCap);
  if (!Failed(result)) result = writer.WriteBool(mBottomCap);
  return result;
}

// Reads into locals first, so a failure leaves the cylinder's own parameters as they were. The
// order must match WriteBody.
ResultCode CylinderShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Shape::ReadBody(reader);
  float height = 0.0f;
  float diameter = 0.0f;
  std::int32_t sides = 0;
  std::int32_t segments = 0;
  bool top = false;
  bool bottom = false;
  if (!Failed(result)) result = readFloat(reader, &height);
  if (!Failed(result)) result = readFloat(reader, &diameter);
  if (!Failed(result)) result = reader.ReadInt32(&sides);
  if (!Failed(result)) result = reader.ReadInt32(&segments);
  if (!Failed(result)) result = reader.ReadBool(&top);
  if (!Failed(result)) result = reader.ReadBool(&bottom);
  if (Failed(result)) return result;
  if (!std::isfinite(height) || !std::isfinite(diameter)) {
    reader.markFailed();
    return kReadFailed;
  }
  // The counts limit each other, so they are adjusted as a pair; passing them singly through the
  // setters would measure one against the old value of the other.
  limitPrimitiveCounts(&sides, 2, &segments, 1);
  mHeight = height;
  mDiameter = diameter;
  mSides = sides;
  mSegments = segments;
  mTopCap = top;
  mBottomCap = bottom;
  return kOk;
}

}  // namespace kestrane
