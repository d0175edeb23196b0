/*
 * Generates a sphere mesh from a radius, a column count and a band count, and edits, copies and
 * streams those three values. Property writes end in the setters, which drop the change on a
 * frozen shape and otherwise store it between BeginChange and EndChange. BuildMesh replaces the
 * whole mesh from the stored values. The record holds the parameters after the base body, in the
 * order in which ReadBody takes them back.
 */
#include "scene/SphereShape.h"

#include "scene/PrimitiveCounts.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"

namespace kestrane {

namespace {

SphereShape& asSphere(ObjectBase& object) { return static_cast<SphereShape&>(object); }

}  // namespace

// Writes go through the setters, so kOk only says that the value was handed over: a count may have
// been limited, or the write dropped on a frozen shape.
const PropertyDescriptor SphereShape::kProperties[] = {
    {kPropertySphereRadius, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asSphere(o).radius());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSphere(o).setRadius(v.asFloat());
       return kOk;
     }},
    {kPropertySphereSlices, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSphere(o).slices());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSphere(o).setSlices(v.asInt());
       return kOk;
     }},
    {kPropertySphereStacks, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asSphere(o).stacks());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asSphere(o).setStacks(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* SphereShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

// A new primitive builds its mesh at the first read.
SphereShape::SphereShape() { requestRebuild(); }

SphereShape::~SphereShape() = default;

bool SphereShape::IsKindOf(ClassCode code) const { return code == kClassSphereShape || Shape::IsKindOf(code); }

void SphereShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  if (!other.IsKindOf(kClassSphereShape)) return;
  const auto& sphere = static_cast<const SphereShape&>(other);
  mRadius = sphere.mRadius;
  mSlices = sphere.mSlices;
  mStacks = sphere.mStacks;
}

bool SphereShape::IsPropertyWritable(PropertyId id) const {
  // The range test relies on the three ids being consecutive.
  if (id >= kPropertySphereRadius && id <= kPropertySphereStacks) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

void SphereShape::setRadius(float radius) {
  if (isFrozen() || FloatsEqual(radius, mRadius)) return;
  BeginChange(change::kParameters);
  mRadius = radius;
  EndChange();
}

void SphereShape::setSlices(int slices) {
  if (isFrozen()) return;
  // The upper limit depends on the other count, so the order of two calls matters. By the limit
  // 10000 / (2 x other), 12 stacks allow 416 slices, and 416 slices then leave room for only 12
  // stacks.
  slices = limitPrimitiveCount(slices, 2, mStacks);
  if (slices == mSlices) return;
  BeginChange(change::kParameters);
  mSlices = slices;
  EndChange();
}

void SphereShape::setStacks(int stacks) {
  if (isFrozen()) return;
  stacks = limitPrimitiveCount(stacks, 2, mSlices);
  if (stacks == mStacks) return;
  BeginChange(change::kParameters);
  mStacks = stacks;
  EndChange();
}

void SphereShape::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  const int slices = mSlices;
  const int stacks = mStacks;
  const int ring = stacks - 1;
  // Each column has one vertex per inner ring and the two poles are shared: 12 slices and 12
  // stacks give 12 * 11 + 2 = 134 vertices, 24 fan triangles and 120 quads. Two stacks leave a
  // single ring and no quads.
  const int count = slices * ring + 2;
  if (slices >= 2 && stacks >= 2 && InsertVertices(count, 0) == kOk && AddTriangleSlots(2 * slices) == kOk &&
      AddQuadSlots(slices * (stacks - 2)) == kOk) {
    const float r = mRadius;
    const float turn = primitiveStep(kTwoPi, slices);
    const float band = primitiveStep(kPi, stacks);
    const float middle = static_cast<float>(stacks) / 2.0f;
    SetVertexPosition(0, {0.0f, r, 0.0f});
    for (int j = 0; j < slices; ++j) {
      const float t = static_cast<float>(j) * turn;
      for (int k = 1; k <= ring; ++k) {
        // Latitude in bands above the equator: with 12 stacks the factor runs from 5 at ring 1
        // through 0 at ring 6 to -5 at ring 11.
        const float p = (middle - static_cast<float>(k)) * band;
        SetVertexPosition(1 + j * ring + (k - 1),
                          {r * std::cos(p) * std::cos(t), r * std::sin(p), r * std::cos(p) * std::sin(t)});
      }
    }
    const int south = count - 1;
    SetVertexPosition(south, {0.0f, -r, 0.0f});
    auto vertexAt = [ring](int j, int k) { return 1 + j * ring + (k - 1); };
    const bool flipped = isFlipped();
    auto setTriangle = [this, flipped](int t, int a, int b, int c) {
      SetTriangleCorner(t, 0, a);
      SetTriangleCorner(t, 1, flipped ? c : b);
      SetTriangleCorner(t, 2, flipped ? b : c);
    };
    // The modulo joins the last column to the first without duplicate seam vertices. This fan
    // names the next column before the current one and the south fan does the reverse, so that
    // both face outwards for a positive radius when not flipped.
    for (int j = 0; j < slices; ++j) setTriangle(j, 0, vertexAt((j + 1) % slices, 1), vertexAt(j, 1));
    int q = 0;
    for (int k = 1; k <= stacks - 2; ++k) {
      for (int j = 0; j < slices; ++j) {
        const int a = vertexAt(j, k);
        const int b = vertexAt((j + 1) % slices, k);
        // A column's vertices are contiguous, so a + 1 is the vertex one ring below a.
        SetQuad(q++, a + 1, a, b, b + 1, flipped);
      }
    }
    for (int j = 0; j < slices; ++j) {
      setTriangle(slices + j, south, vertexAt(j, ring), vertexAt((j + 1) % slices, ring));
    }
  }
  // Reached also when a count is too small or a slot request fails, so that the change begun above
  // is closed.
  EndChange();
}

ResultCode SphereShape::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Shape::WriteBody(writer);
  if (!Failed(result)) result = writeFloat(writer, mRadius);
  if (!Failed(result)) result = writer.WriteInt32(mSlices);
  if (!Failed(result)) result = writer.WriteInt32(mStacks);
  return result;
}

ResultCode SphereShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Shape::ReadBody(reader);
  // Read into locals so that a record that breaks off leaves the three parameters as they were.
  float radius = 0.0f;
  std::int32_t slices = 0;
  std::int32_t stacks = 0;
  if (!Failed(result)) result = readFloat(reader, &radius);
  if (!Failed(result)) result = reader.ReadInt32(&slices);
  if (!Failed(result)) result = reader.ReadInt32(&stacks);
  if (Failed(result)) return result;
  if (!std::isfinite(radius)) {
    reader.markFailed();
    return kReadFailed;
  }
  limitPrimitiveCounts(&slices, 2, &stacks, 2);
  mRadius = radius;
  mSlices = slices;
  mStacks = stacks;
  return kOk;
}

}  // namespace kestrane
