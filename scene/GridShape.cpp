/*
 * Builds a flat mesh of quads, 10 units on a side and centred on the origin, from a column count,
 * a row count and a plane code. Property writes go through the setters, which record a parameter
 * change only when a value really changes, and BuildMesh later regenerates the mesh from these
 * fields. WriteBody and ReadBody carry them after the Shape part, in matching order.
 */
#include "scene/GridShape.h"

#include "scene/PrimitiveCounts.h"
#include "core/BinaryStream.h"

namespace kestrane {

namespace {

GridShape& asGrid(ObjectBase& object) { return static_cast<GridShape&>(object); }

}  // namespace

// The count setters return kOk even when a frozen grid ignores the value or it is limited, so read
// it back to learn the result.
const PropertyDescriptor GridShape::kProperties[] = {
    {kPropertyGridColumns, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asGrid(o).columns());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGrid(o).setColumns(v.asInt());
       return kOk;
     }},
    {kPropertyGridRows, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asGrid(o).rows());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGrid(o).setRows(v.asInt());
       return kOk;
     }},
};

const PropertyDescriptor* GridShape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return Shape::findProperty(id);
}

// A new primitive builds its mesh at the first read.
GridShape::GridShape() { requestRebuild(); }

GridShape::~GridShape() = default;

bool GridShape::IsKindOf(ClassCode code) const { return code == kClassGridShape || Shape::IsKindOf(code); }

void GridShape::CopyFrom(const ObjectBase& other) {
  Shape::CopyFrom(other);
  // A source of another class still passes on its Shape part; the grid fields then keep their
  // values.
  if (!other.IsKindOf(kClassGridShape)) return;
  const auto& grid = static_cast<const GridShape&>(other);
  mColumns = grid.mColumns;
  mRows = grid.mRows;
  mPlane = grid.mPlane;
}

bool GridShape::IsPropertyWritable(PropertyId id) const {
  if (id == kPropertyGridColumns || id == kPropertyGridRows) return !isFrozen();
  return Shape::IsPropertyWritable(id);
}

void GridShape::setColumns(int columns) {
  if (isFrozen()) return;
  // Limited against the current row count before the comparison, so a request that ends at the
  // present value opens no change.
  columns = limitPrimitiveCount(columns, 1, mRows);
  if (columns == mColumns) return;
  BeginChange(change::kParameters);
  mColumns = columns;
  EndChange();
}

void GridShape::setRows(int rows) {
  if (isFrozen()) return;
  rows = limitPrimitiveCount(rows, 1, mColumns);
  if (rows == mRows) return;
  BeginChange(change::kParameters);
  mRows = rows;
  EndChange();
}

void GridShape::setPlane(int plane) {
  if (isFrozen() || plane < 0 || plane > kPlaneMaximum || plane == mPlane) return;
  BeginChange(change::kParameters);
  mPlane = plane;
  EndChange();
}

void GridShape::BuildMesh() {
  BeginChange(change::kRegenerate);
  ClearMesh();
  const int columns = mColumns;
  const int rows = mRows;
  const int across = columns + 1;
  // With kNoPlane the cleared mesh stays empty.
  if (mPlane != kNoPlane && columns > 0 && rows > 0 && InsertVertices(across * (rows + 1), 0) == kOk &&
      AddQuadSlots(columns * rows) == kOk) {
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c <= columns; ++c) {
        // Maps 0..columns onto -5..5: with 4 columns, c = 1 gives 10 / 4 - 5 = -2.5.
        const float u = static_cast<float>(c) * 10.0f / static_cast<float>(columns) - 5.0f;
        const float v = static_cast<float>(r) * 10.0f / static_cast<float>(rows) - 5.0f;
        Vector3 p(u, v, 0.0f);
        // Negating v keeps the unflipped quads counter-clockwise seen from +Y, as they are from +Z
        // in the default plane and from +X in plane 2.
        if (mPlane == 1) p = {u, 0.0f, -v};
        if (mPlane == 2) p = {0.0f, u, v};
        SetVertexPosition(r * across + c, p);
      }
    }
    int q = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const int i = r * across + c;
        // Corners run around the cell: with 2 columns and i = 0 they are 0, 1, 4, 3, since a row
        // holds 3 vertices.
        SetQuad(q++, i, i + 1, i + columns + 2, i + columns + 1, isFlipped());
      }
    }
  }
  EndChange();
}

ResultCode GridShape::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = Shape::WriteBody(writer);
  if (!Failed(result)) result = writer.WriteInt32(mColumns);
  if (!Failed(result)) result = writer.WriteInt32(mRows);
  if (!Failed(result)) result = writer.WriteSizedInt(kPlaneMaximum, static_cast<std::uint32_t>(mPlane));
  return result;
}

ResultCode GridShape::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = Shape::ReadBody(reader);
  // Read into locals so that a failure leaves the grid's own fields untouched, though the Shape
  // part may already be read.
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::uint32_t plane = 0;
  if (!Failed(result)) result = reader.ReadInt32(&columns);
  if (!Failed(result)) result = reader.ReadInt32(&rows);
  if (!Failed(result)) result = reader.ReadSizedInt(kPlaneMaximum, &plane);
  if (Failed(result)) return result;
  if (plane > kNoPlane) {
    reader.markFailed();
    return kReadFailed;
  }
  // Both counts come from the stream, so they are limited together rather than one against an old
  // value.
  limitPrimitiveCounts(&columns, 1, &rows, 1);
  mColumns = columns;
  mRows = rows;
  mPlane = static_cast<std::int32_t>(plane);
  return kOk;
}

}  // namespace kestrane
