/*
 * Keeps three edge lengths and generates a box mesh from them. The property table and setSize lead
 * to the same store, which is refused while the shape is frozen and otherwise reported as a
 * parameter change. BuildMesh replaces the whole mesh from the current sizes, and the stream
 * methods put the sizes after the Shape record.
 */
#include "scene/BoxShape.h"

#include "core/BinaryStream.h"
#include "core/MathConstants.h"

namespace kestrane {

namespace {

BoxShape& asBox(ObjectBase& object) { return static_cast<BoxShape&>(object); }

// The axis is a template argument, so the lambdas need no capture to know which size they serve.
template <int kAxis>
constexpr PropertyDescriptor sizeEntry(PropertyId id) {
  return {id, ValueType::kFloat, 0,
          [](ObjectBase& o, int, ValueVariant* out) {
            out->setFloat(asBox(o).size(kAxis));
            return kOk;
          },
          [](ObjectBase& o, int, const ValueVariant& v) {
            asBox(o).setSize(kAxis, v.asFloat());
            return kOk;
          }};
}

}  // namespace

const PropertyDescriptor BoxShape::kProperties[] = {
    sizeEntry<0>(kPropertyBoxSizeX),
    sizeEntry<1>(kPropertyBoxSizeY),
    sizeEntry<2>(kPropertyBoxSizeZ),
};

const PropertyDescriptor* BoxShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

BoxShape::BoxShape() = default;

BoxShape::~BoxShape() = default;

bool BoxShape::IsKindOf(ClassCode code) const { return code == kClassBoxShape || Shape::IsKindOf(code); }

void BoxShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  // Another kind of shape still gives its Shape part; the cast below is valid only after this
  // test.
  if (!other.IsKindOf(kClassBoxShape)) return;
  const auto& box = static_cast<const BoxShape&>(other);
  for (int axis = 0; axis < 3; ++axis) mSize[axis] = box.mSize[axis];
}

bool BoxShape::IsPropertyWritable(PropertyId id) const {
  // The range test relies on the three size ids being consecutive.
  if (id >= kPropertyBoxSizeX && id <= kPropertyBoxSizeZ) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

void BoxShape::setSize(int axis, float size) {
  if (axis < 0 || axis > 2 || isFrozen() || FloatsEqual(size, mSize[axis])) return;
  BeginChange(change::kParameters);
  mSize[axis] = size;
  EndChange();
}

void BoxShape::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  // If either allocation fails the mesh stays without the box, but EndChange below still closes
  // the change.
  if (InsertVertices(8, 0) == kOk && AddQuadSlots(6) == kOk) {
    // Half sizes centre the box: a size of 2 puts corners at -1 and +1.
    const float hx = 0.5f * mSize[0];
    const float hy = 0.5f * mSize[1];
    const float hz = 0.5f * mSize[2];
    const Vector3 corners[8] = {
        {-hx, -hy, +hz}, {+hx, -hy, +hz}, {+hx, +hy, +hz}, {-hx, +hy, +hz},
        {-hx, -hy, -hz}, {+hx, -hy, -hz}, {+hx, +hy, -hz}, {-hx, +hy, -hz},
    };
    for (int i = 0; i < 8; ++i) SetVertexPosition(i, corners[i]);
    // +z, +y, -z, -y, +x, -x.
    static constexpr int kQuads[6][4] = {
        {0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4}, {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7},
    };
    for (int q = 0; q < 6; ++q) {
      SetQuad(q, kQuads[q][0], kQuads[q][1], kQuads[q][2], kQuads[q][3], isFlipped());
    }
  }
  EndChange();
}

ResultCode BoxShape::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = Shape::WriteBody(writer);
  if (Failed(result)) return result;
  return writeFloats(writer, mSize, 3);
}

ResultCode BoxShape::ReadBody(BinaryStreamReader& reader) {
  const ResultCode result = Shape::ReadBody(reader);
  if (Failed(result)) return result;
  return readFloats(reader, mSize, 3);
}

}  // namespace kestrane
