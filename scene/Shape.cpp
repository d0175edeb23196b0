// Shape: life, modes, face slots, properties, marks, outline and the
// placeholder. The derived data is in Shape_Derived.cpp, the record in
// Shape_Stream.cpp.
#include "scene/Shape.h"

#include "scene/Camera.h"
#include "world/Universe.h"
#include "format/ObjectFactory.h"
#include "core/MathConstants.h"
#include "raytracer/KdTree.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// The cast is unchecked, so the accessors in kProperties may only be handed an object that really
// is a Shape.
Shape& asShape(ObjectBase& object) { return static_cast<Shape&>(object); }

// Face slots beyond this would overflow the edge capacity 3T + 4Q.
constexpr std::int64_t kMaxFaceSlots = 1 << 28;

// The subtraction is done unsigned because signed underflow would be undefined. There is no stop
// at zero: a counter at 0 becomes -1.
void subtractOne(std::int32_t* counter) {
  *counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(*counter) - 1u);
}

// Makes a deep copy, so the two faces never share an array or a colour. The corner count must be
// the length of both faces' arrays, 3 for a triangle and 4 for a quad. What the source lacks is
// reset in the target, or the target would keep values of its former face. A quad's secondNormal
// is not covered here; copyFaces copies it itself.
template <class Attributes>
void copyAttributes(const Attributes& from, Attributes* to, int corners) {
  to->normal = from.normal;
  to->flags = from.flags;
  if (from.cornerNormals) {
    to->cornerNormals = std::make_unique<Vector3[]>(static_cast<std::size_t>(corners));
    std::copy(from.cornerNormals.get(), from.cornerNormals.get() + corners, to->cornerNormals.get());
  } else {
    to->cornerNormals.reset();
  }
  if (from.cornerTexCoords) {
    to->cornerTexCoords = std::make_unique<Vector2[]>(static_cast<std::size_t>(corners));
    std::copy(from.cornerTexCoords.get(), from.cornerTexCoords.get() + corners, to->cornerTexCoords.get());
  } else {
    to->cornerTexCoords.reset();
  }
  if (from.colour) {
    to->colour = std::make_unique<RgbaColor>(*from.colour);
  } else {
    to->colour.reset();
  }
}

}  // namespace

// --- properties ------------------------------------------------------------------------------

const PropertyDescriptor Shape::kProperties[] = {
    {kPropertySingleSided, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asShape(o).mSingleSided);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Written straight to the field, without a BeginChange bracket, unlike the smoothing and
       // binding setters below.
       asShape(o).mSingleSided = v.asBool();
       return kOk;
     }},
    {kPropertyFaceCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Shape& s = asShape(o);
       // The count is read inside the bracket, and the result of EndChange becomes the result of
       // the read. The other counted properties follow the same pattern.
       s.BeginChange(change::kCounts);
       out->setInt(s.faceCount());
       return s.EndChange();
     },
     nullptr},
    {kPropertySmoothingOn, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asShape(o).mSmoothingOn);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Goes through the setter, because the flag and mSmoothingMode have to change together and
       // the corner normal arrays depend on the mode.
       asShape(o).SetSmoothingOn(v.asBool());
       return kOk;
     }},
    {kPropertyCreaseOn, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asShape(o).mCreaseOn);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asShape(o).SetCreaseOn(v.asBool());
       return kOk;
     }},
    {kPropertyCreaseAngle, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setFloat(asShape(o).mCreaseAngle);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asShape(o).SetCreaseAngle(v.asFloat());
       return kOk;
     }},
    {kPropertyColourBinding, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asShape(o).mColourBinding);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // On a generated shape that is not frozen, a binding other than kBindingNone also freezes
       // the shape.
       asShape(o).SetColourBinding(v.asInt());
       return kOk;
     }},
    {kPropertyFaceColour, ValueType::kColor, kPropertyList,
     [](ObjectBase& o, int face, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kFaceColours);
       const RgbaColor* c = s.faceColour(face);
       // faceColour gives null for a face out of range and for any binding but per face; the
       // reader then gets a default colour, not an error.
       out->setColor(c != nullptr ? *c : RgbaColor());
       return s.EndChange();
     },
     [](ObjectBase& o, int face, const ValueVariant& v) {
       Shape& s = asShape(o);
       s.BeginChange(change::kSetFaceColours);
       // Without per-face binding, or for a face that does not exist, the value is dropped and the
       // result is still that of EndChange. The stored colour is clamped after the assignment, so
       // a later read can differ from what was written.
       if (s.mColourBinding == kBindingPerFace) {
         if (std::unique_ptr<RgbaColor>* slot = s.faceColourSlot(face); slot != nullptr && *slot) {
           **slot = v.asColor();
           (*slot)->Clamp();
         }
       }
       return s.EndChange();
     }},
    {kPropertyTexCoordMode, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asShape(o).mTexCoordMode);
       return kOk;
     },
     nullptr},
    {kPropertyCornerTexCoords, ValueType::kVector2, kPropertyList | kPropertyComputed,
     [](ObjectBase& o, int face, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kTexCoords | change::kCounts);
       // As a plain list this property shows corner 0 of each face only. The other corners are
       // reached through GetVector2AtEx, whose extra argument is the corner.
       out->SetVector2(s.cornerTexCoords(face, 0));
       return s.EndChange();
     },
     nullptr},
    {kPropertyFaceHasTexCoords, ValueType::kBool, kPropertyList | kPropertyComputed,
     [](ObjectBase& o, int face, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kTexCoords);
       const std::uint8_t* flags = s.faceFlags(face);
       // Tells whether the face has its own coordinates, not whether it has any: a face that falls
       // back on its vertices' u and v answers false.
       out->setBool(flags != nullptr && (*flags & facemark::kOwnTexCoords) != 0);
       return s.EndChange();
     },
     nullptr},
    {kPropertyShapeVertexCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asShape(o).countedVertices());
       return kOk;
     },
     nullptr},
    {kPropertyTriangleCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kCounts);
       out->setInt(s.triangleCount());
       return s.EndChange();
     },
     nullptr},
    {kPropertyQuadCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kCounts);
       out->setInt(s.quadCount());
       return s.EndChange();
     },
     nullptr},
    {kPropertyEdgeCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kEdges);
       out->setInt(s.edgeCount());
       return s.EndChange();
     },
     nullptr},
    {kPropertyShapeReserved17, ValueType::kInt, kPropertyComputed,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setInt(-1);
       return kOk;
     },
     nullptr},
    {kPropertyClosed, ValueType::kBool, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Shape& s = asShape(o);
       s.BeginChange(change::kEdges);
       // An open edge count of 0 is not enough, since a shape without edges has that too. A cube
       // of six quads with 12 shared edges and none open is closed; an empty shape is not.
       out->setBool(s.edgeCount() > 0 && s.mOpenEdgeCount == 0);
       return s.EndChange();
     },
     nullptr},
    {kPropertyShapeReserved19, ValueType::kBool, kPropertyComputed,
     [](ObjectBase&, int, ValueVariant* out) {
       out->setBool(false);
       return kOk;
     },
     nullptr},
};

// The shape's own table is searched first, so an id present in both tables resolves to the entry
// here.
const PropertyDescriptor* Shape::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return VertexGeometry::findProperty(id);
}

// Ids not refused here are left to the base class, even those that have a setter in kProperties. A
// new computed property has to be added to this list as well as to the table.
bool Shape::IsPropertyWritable(PropertyId id) const {
  switch (id) {
    case kPropertyFaceCount:
    case kPropertyTexCoordMode:
    case kPropertyCornerTexCoords:
    case kPropertyFaceHasTexCoords:
      return false;
    default:
      // The range test relies on the ids from kPropertyShapeVertexCount to
      // kPropertyShapeReserved19 being consecutive, with nothing writable among them.
      if (id >= kPropertyShapeVertexCount && id <= kPropertyShapeReserved19) return false;
      return VertexGeometry::IsPropertyWritable(id);
  }
}

// This is not the same list as IsPropertyWritable: the colour binding is refused here although the
// table has a setter for it, and the face colour is accepted outright.
bool Shape::SecondPropertyTest(PropertyId id) const {
  switch (id) {
    case kPropertySmoothingOn:
    case kPropertyCreaseOn:
    case kPropertyCreaseAngle:
    case kPropertyFaceColour:
      return true;
    case kPropertyFaceCount:
    case kPropertyColourBinding:
    case kPropertyTexCoordMode:
    case kPropertyCornerTexCoords:
    case kPropertyFaceHasTexCoords:
      return false;
    default:
      if (id >= kPropertyShapeVertexCount && id <= kPropertyShapeReserved19) return false;
      return VertexGeometry::SecondPropertyTest(id);
  }
}

// These three properties have one element per face, so their length is the face count, triangles
// and quads together. The const_cast is there because the count is read inside a change bracket,
// which a const object cannot open.
int Shape::PropertyElementCountOf(PropertyId id) const {
  if (id == kPropertyFaceColour || id == kPropertyCornerTexCoords || id == kPropertyFaceHasTexCoords) {
    auto* self = const_cast<Shape*>(this);
    self->BeginChange(change::kCounts);
    const int n = faceCount();
    self->EndChange();
    return n;
  }
  return VertexGeometry::PropertyElementCountOf(id);
}

// For corner coordinates the qualifier is a face number, and the answer is that face's corner
// count. With 2 triangles and 1 quad, qualifier 2 gives 4, while -1 or 3 falls outside the faces
// and gives the number of faces, 3.
int Shape::PropertyElementCount(PropertyId id, int qualifier) const {
  if (id == kPropertyCornerTexCoords) {
    const int faces = PropertyElementCountOf(id);
    if (qualifier >= 0 && qualifier < faces) return faceCorners(qualifier);
    return faces;
  }
  return VertexGeometry::PropertyElementCount(id, qualifier);
}

// A failed read of a face colour is turned into a default colour and kOk, so callers cannot tell a
// missing element from a default one by the result. GetBoolAt and GetVector2At do the same for
// their per-face properties.
ResultCode Shape::GetColorAt(PropertyId id, int index, int sub, RgbaColor* out) {
  const ResultCode result = VertexGeometry::GetColorAt(id, index, sub, out);
  if (result == kFailed && id == kPropertyFaceColour) {
    *out = RgbaColor();
    return kOk;
  }
  return result;
}

// A write has no default to fall back on, so a failure on the face colour is reported as
// kNothingDone and not as success.
ResultCode Shape::SetColorAt(PropertyId id, int index, int sub, const RgbaColor& value) {
  const ResultCode result = VertexGeometry::SetColorAt(id, index, sub, value);
  return result == kFailed && id == kPropertyFaceColour ? kNothingDone : result;
}

ResultCode Shape::GetBoolAt(PropertyId id, int index, int sub, bool* out) {
  const ResultCode result = VertexGeometry::GetBoolAt(id, index, sub, out);
  if (result == kFailed && id == kPropertyFaceHasTexCoords) {
    *out = false;
    return kOk;
  }
  return result;
}

ResultCode Shape::GetVector2AtEx(PropertyId id, int index, int extra, int sub, Vector2* out) {
  if (id != kPropertyCornerTexCoords) return VertexGeometry::GetVector2AtEx(id, index, extra, sub, out);
  // The index is the face and extra the corner within it. Values out of range need no test here,
  // because cornerTexCoords answers them with a default Vector2.
  BeginChange(change::kTexCoords | change::kCounts);
  *out = cornerTexCoords(index, extra);
  return EndChange();
}

ResultCode Shape::GetVector2At(PropertyId id, int index, int sub, Vector2* out) {
  const ResultCode result = VertexGeometry::GetVector2At(id, index, sub, out);
  if (result == kFailed && id == kPropertyCornerTexCoords) {
    *out = Vector2();
    return kOk;
  }
  return result;
}

// --- marks ------------------------------------------------------------------------------------

std::uint8_t* Shape::vertexMarkByte(int vertex) {
  // A vertex's marks live in its pooled face record, so a vertex without a record has no mark
  // byte. The pointer is good only as long as that record stays in place.
  VertexFaceRecord* record = vertexFaceRecord(vertex);
  return record != nullptr ? &record->flags : nullptr;
}

// Face colour marks are kept in the flag byte of the face, all others in the base class. The
// counter goes up on every call that finds the face, whatever the bit was before, so each mark has
// to be paired with one UnmarkProperty.
void Shape::MarkProperty(PropertyId id, int element) {
  if (id != kPropertyFaceColour) {
    VertexGeometry::MarkProperty(id, element);
    return;
  }
  std::uint8_t* flags = faceFlags(element);
  if (flags == nullptr) return;
  *flags |= facemark::kColour;
  bumpCounter(&mMarkedFaceCount);
}

void Shape::UnmarkProperty(PropertyId id, int element) {
  if (id != kPropertyFaceColour) {
    VertexGeometry::UnmarkProperty(id, element);
    return;
  }
  std::uint8_t* flags = faceFlags(element);
  if (flags == nullptr) return;
  *flags &= static_cast<std::uint8_t>(~facemark::kColour);
  subtractOne(&mMarkedFaceCount);
}

bool Shape::IsPropertyMarked(PropertyId id, int element) const {
  if (id != kPropertyFaceColour) return VertexGeometry::IsPropertyMarked(id, element);
  const std::uint8_t* flags = faceFlags(element);
  return flags != nullptr && (*flags & facemark::kColour) != 0;
}

// The counter spares a walk over all faces; it has to follow the colour bits wherever they are set
// or cleared.
bool Shape::HasMarkedProperties() const { return VertexGeometry::HasMarkedProperties() || mMarkedFaceCount != 0; }

// --- life --------------------------------------------------------------------------------------

Shape::Shape() = default;

// The call is qualified because virtual dispatch no longer reaches derived classes in a
// destructor. ReleasePlaceholder calls Detach before its delete, so Detach may run twice and each
// of its steps must accept a shape that is already empty.
Shape::~Shape() { Shape::Detach(); }

// Only kClassShape justifies a cast to Shape in this code; CopyFrom, CopyVertexRecords and
// CreatePlaceholder test for that code first.
bool Shape::IsKindOf(ClassCode code) const {
  return code == kClassShape || code == kClassSingleSidedGeometry || VertexGeometry::IsKindOf(code);
}

// The order matters. ReleaseFaces reaches the face records through the vertices, so it needs both.
// DestroyVertexRecords then takes the record handles out of the vertices before the base class
// detaches, so no vertex is left naming a record that is gone. The last Clear also empties the
// pool when there were no vertices.
void Shape::Detach() {
  mKdTree.reset();
  mKdParams.reset();
  mKdContext = nullptr;
  ReleaseFaces();
  ReleasePlaceholder();
  if (vertexCount() > 0) DestroyVertexRecords(0, vertexCount() - 1);
  mFaceRecords.Clear();
  VertexGeometry::Detach();
}

void Shape::DropDynamicProperties() {
  ReleaseFaces();
  VertexGeometry::DropDynamicProperties();
}

// Copied faces are appended, not substituted: a shape that has faces keeps them in front of the
// new ones. Use SubstituteFrom to drop them first. From a source that is not a Shape only the base
// class data is taken.
void Shape::CopyFrom(const ObjectBase& other) {
  // Has to be asked before the base copy, since the answer must describe the shape as it was.
  const bool hadMesh = vertexCount() > 0 || faceCount() > 0;
  VertexGeometry::CopyFrom(other);
  if (!other.IsKindOf(kClassShape)) return;
  const Shape& source = static_cast<const Shape&>(other);
  mSingleSided = source.mSingleSided;
  copyFaces(source);
  if (hadMesh) {
    // The copied lists number the other shape's faces: renumber ours.
    RebuildFaceLists();
    markAllDerivedStale();
  }
}

void Shape::copyFaces(const Shape& other) {
  // The modes are set directly and before any slot is added, because AddTriangleSlots and
  // AddQuadSlots look at them to decide which faces get a colour and corner normals.
  mSmoothingMode = other.mSmoothingMode;
  mColourBinding = other.mColourBinding;
  mTexCoordMode = other.mTexCoordMode;
  // Source face t lands in slot firstTriangle + t. With 2 triangles here and 3 in the source, the
  // copies fill slots 2 to 4. An empty source asks for 0 slots, which succeeds and copies nothing.
  const int firstTriangle = triangleCount();
  const int firstQuad = quadCount();
  if (AddTriangleSlots(other.triangleCount()) == kOk) {
    for (int t = 0; t < other.triangleCount(); ++t) {
      mTriangles[static_cast<std::size_t>(firstTriangle + t)] = other.mTriangles[static_cast<std::size_t>(t)];
      copyAttributes(other.mTriangleAttributes[static_cast<std::size_t>(t)],
                     &mTriangleAttributes[static_cast<std::size_t>(firstTriangle + t)], 3);
    }
  }
  if (AddQuadSlots(other.quadCount()) == kOk) {
    for (int q = 0; q < other.quadCount(); ++q) {
      mQuads[static_cast<std::size_t>(firstQuad + q)] = other.mQuads[static_cast<std::size_t>(q)];
      const QuadAttributes& from = other.mQuadAttributes[static_cast<std::size_t>(q)];
      QuadAttributes& to = mQuadAttributes[static_cast<std::size_t>(firstQuad + q)];
      copyAttributes(from, &to, 4);
      to.secondNormal = from.secondNormal;
    }
  }
  // Edges are worth copying only if the source has them up to date; otherwise they are emptied
  // here and stay marked stale by the flag copied below.
  if (!other.mEdgesStale) {
    mEdges = other.mEdges;
    mOpenEdgeCount = other.mOpenEdgeCount;
  } else {
    mEdges.clear();
    mOpenEdgeCount = 0;
    // The copied vertex records name the other shape's edges.
    for (int v = 0; v < vertexCount(); ++v) {
      if (VertexFaceRecord* record = vertexFaceRecord(v)) record->edges.clear();
    }
  }
  mCreaseAngle = other.mCreaseAngle;
  mSharpEdgeCount = other.mSharpEdgeCount;
  mSharpVertexCount = other.mSharpVertexCount;
  mSharpVertexFaceRefs = other.mSharpVertexFaceRefs;
  mSmoothingOn = other.mSmoothingOn;
  mCreaseOn = other.mCreaseOn;
  // The stale flags travel with the data they describe: whatever the source still had to compute
  // is still due here. CopyFrom overrides them when the shape already had a mesh.
  mFaceNormalsStale = other.mFaceNormalsStale;
  mVertexNormalsStale = other.mVertexNormalsStale;
  mCornerNormalsStale = other.mCornerNormalsStale;
  mAutoTexCoordsDue = other.mAutoTexCoordsDue;
  mEdgesStale = other.mEdgesStale;
  mSharpEdgesStale = other.mSharpEdgesStale;
  mSecondAngle = other.mSecondAngle;
  mMarkedFaceCount = other.mMarkedFaceCount;
}

// The faces must go first, or CopyFrom would append the source's faces to them.
void Shape::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  CopyFrom(other);
}

// --- vertex records ----------------------------------------------------------------------------

VertexFaceRecord* Shape::vertexFaceRecord(int vertex) {
  // Returns null for any vertex out of range, including the -1 a corner may hold.
  // SetTriangleCorner and SetQuadCorner count on this and pass corners in without a test.
  if (vertex < 0 || vertex >= vertexCount()) return nullptr;
  return mFaceRecords.find(vertices()[vertex].extra);
}

const VertexFaceRecord* Shape::vertexFaces(int vertex) const {
  return const_cast<Shape*>(this)->vertexFaceRecord(vertex);
}

// Both ends are clamped, so 0 to 1000 on 8 vertices covers 0 to 7, and a range that ends before it
// starts does nothing. The old handle is overwritten without a Release, so the vertices must not
// own records yet.
void Shape::CreateVertexRecords(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, vertexCount() - 1);
  for (int i = first; i <= last; ++i) vertices()[i].extra = mFaceRecords.Acquire();
}

void Shape::DestroyVertexRecords(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, vertexCount() - 1);
  // When the range covers all vertices, the pool is emptied in one step in place of one Release
  // per vertex. With no vertices at all, last becomes -1 and this branch is taken too.
  if (first == 0 && last == vertexCount() - 1) {
    for (int i = first; i <= last; ++i) vertices()[i].extra = kNoExtraRecord;
    mFaceRecords.Clear();
    return;
  }
  for (int i = first; i <= last; ++i) {
    mFaceRecords.Release(vertices()[i].extra);
    vertices()[i].extra = kNoExtraRecord;
  }
}

// Copies the contents of the records, not their handles, so each vertex keeps its own record. The
// lists then hold the source's face numbers, which are right only if the faces land at the same
// numbers; CopyFrom rebuilds the lists when they do not.
void Shape::CopyVertexRecords(const VertexGeometry& other) {
  if (!other.IsKindOf(kClassShape)) {
    VertexGeometry::CopyVertexRecords(other);
    return;
  }
  const Shape& source = static_cast<const Shape&>(other);
  const int n = std::min(vertexCount(), source.vertexCount());
  for (int i = 0; i < n; ++i) {
    VertexFaceRecord* to = vertexFaceRecord(i);
    const VertexFaceRecord* from = source.vertexFaces(i);
    if (to != nullptr && from != nullptr) *to = *from;
  }
}

void Shape::ClearMesh() {
  // Faces go before vertices, because ReleaseFaces clears the vertices' records by walking the
  // vertices.
  ReleaseFaces();
  ClearVertices();
}

// --- faces ---------------------------------------------------------------------------------------

int Shape::faceCorners(int f) const {
  // Faces share one numbering: triangles come first, then quads. With 5 triangles and 2 quads,
  // face 4 has 3 corners, face 6 has 4 and face 7 does not exist and gives 0, so loops over its
  // corners do nothing.
  if (f >= 0 && f < triangleCount()) return 3;
  if (f >= triangleCount() && f < faceCount()) return 4;
  return 0;
}

// Gives -1 for a face or corner out of range, and also when the corner itself holds -1, so callers
// cannot tell the two apart.
int Shape::faceCornerVertex(int f, int k) const {
  if (f < 0 || k < 0) return -1;
  if (f < triangleCount()) return k < 3 ? mTriangles[static_cast<std::size_t>(f)].v[k] : -1;
  const int q = f - triangleCount();
  if (q < quadCount()) return k < 4 ? mQuads[static_cast<std::size_t>(q)].v[k] : -1;
  return -1;
}

// The pointer leads into the attribute vectors; adding or releasing faces can move or free them,
// so it must not be kept across such calls.
std::uint8_t* Shape::faceFlags(int f) {
  if (f < 0) return nullptr;
  if (f < triangleCount()) return &mTriangleAttributes[static_cast<std::size_t>(f)].flags;
  const int q = f - triangleCount();
  if (q < quadCount()) return &mQuadAttributes[static_cast<std::size_t>(q)].flags;
  return nullptr;
}

const std::uint8_t* Shape::faceFlags(int f) const { return const_cast<Shape*>(this)->faceFlags(f); }

// Returns the slot, not the colour, so a null result means there is no such face, while a slot
// that holds null means the face has no colour.
std::unique_ptr<RgbaColor>* Shape::faceColourSlot(int f) {
  if (f < 0) return nullptr;
  if (f < triangleCount()) return &mTriangleAttributes[static_cast<std::size_t>(f)].colour;
  const int q = f - triangleCount();
  if (q < quadCount()) return &mQuadAttributes[static_cast<std::size_t>(q)].colour;
  return nullptr;
}

const RgbaColor* Shape::faceColour(int f) const {
  if (mColourBinding != kBindingPerFace) return nullptr;
  const std::unique_ptr<RgbaColor>* slot = const_cast<Shape*>(this)->faceColourSlot(f);
  return slot != nullptr ? slot->get() : nullptr;
}

// Resolves a corner in two steps: the face's own coordinates if it has them, else the u and v of
// its vertex. A bad face or corner, a missing vertex, or vertex coordinates that are not in use
// give a default Vector2.
Vector2 Shape::cornerTexCoords(int f, int k) {
  const int corners = faceCorners(f);
  if (corners == 0 || k < 0 || k >= corners) return {};
  const Vector2* own = f < triangleCount()
                           ? mTriangleAttributes[static_cast<std::size_t>(f)].cornerTexCoords.get()
                           : mQuadAttributes[static_cast<std::size_t>(f - triangleCount())].cornerTexCoords.get();
  const std::uint8_t flags = *faceFlags(f);
  // The mark and the array are both required: the mark decides, and the null test protects the
  // read.
  if ((flags & facemark::kOwnTexCoords) != 0 && own != nullptr) return own[k];
  const int v = faceCornerVertex(f, k);
  if (v < 0 || v >= vertexCount() || !texCoordsInUse()) return {};
  return {vertices()[v].u, vertices()[v].v};
}

// Appends n triangles whose corners the caller still has to set through SetTriangleCorner, which
// also enters them in the vertices' lists. Adding 0 is a success without effect; a negative count
// or one past the limit fails before anything has changed.
ResultCode Shape::AddTriangleSlots(int n) {
  if (n < 0) return kFailed;
  if (n == 0) return kOk;
  const int old = triangleCount();
  // The sum is formed in 64 bits because two ints could overflow. Triangles and quads are limited
  // separately: with both at 2^28, 3T + 4Q is 7 x 2^28 = 1879048192, which still fits in 32 signed
  // bits.
  if (static_cast<std::int64_t>(old) + n > kMaxFaceSlots) return kFailed;
  const std::size_t size = static_cast<std::size_t>(old) + static_cast<std::size_t>(n);
  // Grows geometrically only when full: reserving past the capacity on
  // every call would copy the whole array each time a few slots are added.
  if (mTriangles.capacity() < size) mTriangles.reserve(std::max(size, mTriangles.capacity() + mTriangles.capacity() / 2));
  // Both arrays are indexed by the same t, so they are grown together. If 100 slots are full and
  // one more is wanted, room is made for 150 in each.
  if (mTriangleAttributes.capacity() < mTriangles.capacity()) mTriangleAttributes.reserve(mTriangles.capacity());
  mTriangles.resize(size);
  mTriangleAttributes.resize(size);
  // Keeps two rules for new faces: with per-face binding every face owns a colour, and in crease
  // mode every face owns corner normals. The display colour is fetched once, and only if it is
  // needed.
  const bool colours = mColourBinding == kBindingPerFace;
  const RgbaColor display = colours ? GetDisplayColor() : RgbaColor();
  for (std::size_t t = static_cast<std::size_t>(old); t < size; ++t) {
    if (colours) mTriangleAttributes[t].colour = std::make_unique<RgbaColor>(display);
    if (mSmoothingMode == kSmoothingCrease) mTriangleAttributes[t].cornerNormals = std::make_unique<Vector3[]>(3);
  }
  // Quad q is face triangleCount() + q, so new triangles push all quads up. Adding 3 triangles to
  // 4 turns faces 4 and 5 into 7 and 8, and those who refer to faces by number must be told.
  ShiftReferrerIndicesBy(kPropertyFaceColour, old, n);
  return kOk;
}

ResultCode Shape::AddQuadSlots(int n) {
  if (n < 0) return kFailed;
  if (n == 0) return kOk;
  const int old = quadCount();
  if (static_cast<std::int64_t>(old) + n > kMaxFaceSlots) return kFailed;
  const std::size_t size = static_cast<std::size_t>(old) + static_cast<std::size_t>(n);
  // Grows geometrically only when full: reserving past the capacity on
  // every call would copy the whole array each time a few slots are added.
  if (mQuads.capacity() < size) mQuads.reserve(std::max(size, mQuads.capacity() + mQuads.capacity() / 2));
  if (mQuadAttributes.capacity() < mQuads.capacity()) mQuadAttributes.reserve(mQuads.capacity());
  mQuads.resize(size);
  mQuadAttributes.resize(size);
  const bool colours = mColourBinding == kBindingPerFace;
  const RgbaColor display = colours ? GetDisplayColor() : RgbaColor();
  for (std::size_t q = static_cast<std::size_t>(old); q < size; ++q) {
    if (colours) mQuadAttributes[q].colour = std::make_unique<RgbaColor>(display);
    if (mSmoothingMode == kSmoothingCrease) mQuadAttributes[q].cornerNormals = std::make_unique<Vector3[]>(4);
  }
  // Quads are the last faces, so the new ones start at triangleCount() + old and no existing face
  // changes its number.
  ShiftReferrerIndicesBy(kPropertyFaceColour, triangleCount() + old, n);
  return kOk;
}

namespace {

// Takes out one entry only. A face that uses the same vertex at two corners is listed twice there,
// and changing one corner must leave the other entry.
void removeFirst(std::vector<std::int32_t>* list, std::int32_t value) {
  const auto found = std::find(list->begin(), list->end(), value);
  if (found != list->end()) list->erase(found);
}

}  // namespace

// Keeps the corner and the vertices' face lists in step: the triangle leaves the old vertex's list
// and joins the new one's. Writing to mTriangles directly would need RebuildFaceLists afterwards.
// A vertex of -1 empties the corner, and arguments out of range are ignored.
void Shape::SetTriangleCorner(int t, int k, int v) {
  if (t < 0 || t >= triangleCount() || k < 0 || k > 2) return;
  if (v < -1 || v >= vertexCount()) return;
  std::int32_t& corner = mTriangles[static_cast<std::size_t>(t)].v[k];
  if (corner == v) return;
  if (VertexFaceRecord* old = vertexFaceRecord(corner)) removeFirst(&old->triangles, t);
  if (VertexFaceRecord* record = vertexFaceRecord(v)) record->triangles.push_back(t);
  corner = v;
}

// The record's quad list holds q, not the face number, so it stays right when triangles are added
// in front of the quads.
void Shape::SetQuadCorner(int q, int k, int v) {
  if (q < 0 || q >= quadCount() || k < 0 || k > 3) return;
  if (v < -1 || v >= vertexCount()) return;
  std::int32_t& corner = mQuads[static_cast<std::size_t>(q)].v[k];
  if (corner == v) return;
  if (VertexFaceRecord* old = vertexFaceRecord(corner)) removeFirst(&old->quads, q);
  if (VertexFaceRecord* record = vertexFaceRecord(v)) record->quads.push_back(q);
  corner = v;
}

// Reversing swaps the second and fourth corner, which turns the winding round but keeps the first
// corner: 0, 1, 2, 3 becomes 0, 3, 2, 1.
void Shape::SetQuad(int q, int a, int b, int c, int d, bool reversed) {
  SetQuadCorner(q, 0, a);
  SetQuadCorner(q, 1, reversed ? d : b);
  SetQuadCorner(q, 2, c);
  SetQuadCorner(q, 3, reversed ? b : d);
}

// The swap of the second and third pair matches a triangle whose corners were set in reversed
// order. The mark has to be set too, since cornerTexCoords ignores an array without it.
void Shape::SetTriangleTexCoords(int t, const Vector2& ta, const Vector2& tb, const Vector2& tc, bool reversed) {
  if (t < 0 || t >= triangleCount()) return;
  TriangleAttributes& attributes = mTriangleAttributes[static_cast<std::size_t>(t)];
  if (!attributes.cornerTexCoords) attributes.cornerTexCoords = std::make_unique<Vector2[]>(3);
  attributes.cornerTexCoords[0] = ta;
  attributes.cornerTexCoords[1] = reversed ? tc : tb;
  attributes.cornerTexCoords[2] = reversed ? tb : tc;
  attributes.flags |= facemark::kOwnTexCoords;
}

// Rebuilds the vertices' lists from the corners alone and leaves their edge lists untouched. A
// vertex used twice by one face is entered twice, just as SetTriangleCorner would do.
void Shape::RebuildFaceLists() {
  for (int v = 0; v < vertexCount(); ++v) {
    if (VertexFaceRecord* record = vertexFaceRecord(v)) {
      record->triangles.clear();
      record->quads.clear();
    }
  }
  for (int t = 0; t < triangleCount(); ++t) {
    for (const std::int32_t v : mTriangles[static_cast<std::size_t>(t)].v) {
      if (VertexFaceRecord* record = vertexFaceRecord(v)) record->triangles.push_back(t);
    }
  }
  for (int q = 0; q < quadCount(); ++q) {
    for (const std::int32_t v : mQuads[static_cast<std::size_t>(q)].v) {
      if (VertexFaceRecord* record = vertexFaceRecord(v)) record->quads.push_back(q);
    }
  }
}

// This is the plain mean of the corners, not weighted by area: corners at x = 0, 3 and 6 give 3. A
// face that does not exist has 0 corners and skips the division, which leaves the default vector.
Vector3 Shape::GetFaceCentre(int f) const {
  const int corners = faceCorners(f);
  Vector3 sum;
  for (int k = 0; k < corners; ++k) {
    Vector3 p;
    GetVertexPosition(faceCornerVertex(f, k), &p);
    sum.Add(p);
  }
  if (corners > 0) sum.Scale(1.0f / static_cast<float>(corners));
  return sum;
}

int Shape::CountLooseVertices() {
  BeginChange(change::kCounts);
  int loose = 0;
  for (int v = 0; v < vertexCount(); ++v) {
    const VertexFaceRecord* record = vertexFaceRecord(v);
    // A vertex without a record cannot be in any face list, so it counts as loose.
    if (record == nullptr || (record->triangles.empty() && record->quads.empty())) ++loose;
  }
  EndChange();
  return loose;
}

// The marks are dropped first, while the faces that carry them still exist, so that
// mMarkedFaceCount goes down with them. Vertices stay, and their records are emptied, not
// released.
void Shape::ReleaseFaces() {
  dropFaceColourMarks();
  releaseFaceTexCoords();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<TriangleCorners>().swap(mTriangles);
  std::vector<TriangleAttributes>().swap(mTriangleAttributes);
  std::vector<QuadCorners>().swap(mQuads);
  std::vector<QuadAttributes>().swap(mQuadAttributes);
  std::vector<EdgeRecord>().swap(mEdges);
  std::vector<std::int32_t>().swap(mTriangleEdges);
  std::vector<std::int32_t>().swap(mQuadEdges);
  mOpenEdgeCount = 0;
  // The vertices' lists named the faces and edges that went.
  for (int v = 0; v < vertexCount(); ++v) {
    if (VertexFaceRecord* record = vertexFaceRecord(v)) {
      record->triangles.clear();
      record->quads.clear();
      record->edges.clear();
    }
  }
  markAllDerivedStale();
}

void Shape::markAllDerivedStale() {
  mFaceNormalsStale = true;
  mVertexNormalsStale = true;
  mCornerNormalsStale = true;
  mEdgesStale = true;
  mEdgeIndicesStale = true;
  mSharpEdgesStale = true;
}

// Works only while the binding is still per face, so it must run before the binding is changed.
// The change is announced while the marks are still set; then each bit cleared takes one off the
// counter.
void Shape::dropFaceColourMarks() {
  if (mColourBinding != kBindingPerFace || faceCount() == 0) return;
  NotifyPropertyChanged(kPropertyFaceColour);
  for (int f = 0; f < faceCount(); ++f) {
    std::uint8_t* flags = faceFlags(f);
    if ((*flags & facemark::kColour) != 0) {
      *flags &= static_cast<std::uint8_t>(~facemark::kColour);
      subtractOne(&mMarkedFaceCount);
    }
  }
}

// Array and mark go together, so each corner falls back on its vertex's coordinates afterwards.
void Shape::releaseFaceTexCoords() {
  for (TriangleAttributes& a : mTriangleAttributes) {
    a.cornerTexCoords.reset();
    a.flags &= static_cast<std::uint8_t>(~facemark::kOwnTexCoords);
  }
  for (QuadAttributes& a : mQuadAttributes) {
    a.cornerTexCoords.reset();
    a.flags &= static_cast<std::uint8_t>(~facemark::kOwnTexCoords);
  }
}

void Shape::releaseFaceColours() {
  for (TriangleAttributes& a : mTriangleAttributes) a.colour.reset();
  for (QuadAttributes& a : mQuadAttributes) a.colour.reset();
}

// Arrays that exist are kept with their contents; only faces without one get a new array.
void Shape::createCornerNormalArrays() {
  for (TriangleAttributes& a : mTriangleAttributes) {
    if (!a.cornerNormals) a.cornerNormals = std::make_unique<Vector3[]>(3);
  }
  for (QuadAttributes& a : mQuadAttributes) {
    if (!a.cornerNormals) a.cornerNormals = std::make_unique<Vector3[]>(4);
  }
}

void Shape::releaseCornerNormalArrays() {
  for (TriangleAttributes& a : mTriangleAttributes) a.cornerNormals.reset();
  for (QuadAttributes& a : mQuadAttributes) a.cornerNormals.reset();
}

// --- modes -----------------------------------------------------------------------------------------

void Shape::SetSmoothingMode(int mode) {
  if (mode == mSmoothingMode) return;
  BeginChange(change::kNormalsStale);
  // Corner normal arrays belong to crease mode: those of the old mode go before the mode changes,
  // and those of the new one are made after.
  if (mSmoothingMode == kSmoothingCrease) releaseCornerNormalArrays();
  mSmoothingMode = mode;
  if (mode == kSmoothingCrease) createCornerNormalArrays();
  switch (mode) {
    case kSmoothingFaceted:
      // mCreaseOn is left as it is, on purpose for SetSmoothingOn: a shape in crease mode that is
      // switched to faceted and back returns to crease mode, not to smooth.
      mSmoothingOn = false;
      break;
    case kSmoothingSmooth:
      mSmoothingOn = true;
      mCreaseOn = false;
      break;
    case kSmoothingCrease:
      mSmoothingOn = true;
      mCreaseOn = true;
      break;
    default:
      break;
  }
  EndChange();
}

void Shape::SetSmoothingOn(bool on) {
  if (on == mSmoothingOn) return;
  if (!on) {
    SetSmoothingMode(kSmoothingFaceted);
  } else {
    SetSmoothingMode(mCreaseOn ? kSmoothingCrease : kSmoothingSmooth);
  }
}

// While smoothing is off the wish is only remembered; the mode stays faceted until
// SetSmoothingOn(true) reads the flag.
void Shape::SetCreaseOn(bool on) {
  if (on == mCreaseOn) return;
  if (mSmoothingOn) {
    SetSmoothingMode(on ? kSmoothingCrease : kSmoothingSmooth);
  } else {
    mCreaseOn = on;
  }
}

// The angle is in radians and held between 0 and pi, so 4.0 is stored as kPi. NaN is refused
// before clamping, since its comparisons are all false. An angle equal to the current one opens no
// change.
void Shape::SetCreaseAngle(float angle) {
  if (std::isnan(angle)) return;
  const float clamped = clampedFloat(angle, 0.0f, kPi);
  if (FloatsEqual(clamped, mCreaseAngle)) return;
  BeginChange(change::kSmoothing);
  mCreaseAngle = clamped;
  EndChange();
}

void Shape::SetColourBinding(int binding) {
  if (binding == mColourBinding) return;
  // Runs under the old binding, because dropFaceColourMarks does nothing unless the binding is
  // still per face.
  dropFaceColourMarks();
  BeginChange(change::kLayout | change::kSetFaceColours | change::kSetVertexColours | change::kCounts);
  if (mColourBinding == kBindingPerFace) releaseFaceColours();
  if (mColourBinding == kBindingPerVertex) DisableVertexColours();
  mColourBinding = binding;
  // Faces or vertices that gain colours all start with the display colour. Those of the old
  // binding are gone by now and are not converted.
  const RgbaColor display = binding == kBindingPerFace || binding == kBindingPerVertex ? GetDisplayColor() : RgbaColor();
  switch (binding) {
    case kBindingNone:
      DisableVertexColours();
      break;
    case kBindingPerFace:
      DisableVertexColours();
      for (TriangleAttributes& a : mTriangleAttributes) a.colour = std::make_unique<RgbaColor>(display);
      for (QuadAttributes& a : mQuadAttributes) a.colour = std::make_unique<RgbaColor>(display);
      break;
    case kBindingPerVertex:
      EnableVertexColours();
      for (int v = 0; v < vertexCount(); ++v) {
        VertexRecord& record = vertices()[v];
        record.r = display.r;
        record.g = display.g;
        record.b = display.b;
        record.a = display.a;
      }
      break;
    default:
      break;
  }
  EndChange();
  // SetFrozen(false) sets the binding back to none, so a generated shape with a binding has to be
  // frozen. That call asks for kBindingNone, which this test lets pass, so the two methods do not
  // call each other endlessly.
  if (binding != kBindingNone && IsGenerated() && !isFrozen()) SetFrozen(true);
  if (binding == kBindingPerFace) ShiftReferrerIndicesBy(kPropertyFaceColour, 0, faceCount());
}

void Shape::SetTexCoordMode(int mode) {
  if (mode == mTexCoordMode) return;
  // Coordinates owned by faces are dropped on each change of mode, even between per face and
  // mixed.
  releaseFaceTexCoords();
  BeginChange(change::kLayout | change::kSetTexCoords | change::kCounts);
  mTexCoordMode = mode;
  switch (mode) {
    case kTexCoordsAuto:
      EnableTexCoords();
      for (int v = 0; v < vertexCount(); ++v) {
        vertices()[v].u = 0.0f;
        vertices()[v].v = 0.0f;
      }
      break;
    case kTexCoordsMixed:
      EnableTexCoords();
      break;
    // Per-face mode ends here too: vertex coordinates are switched off, and a corner without
    // coordinates of its own reads as the default.
    default:
      DisableTexCoords();
      break;
  }
  if ((mode == kTexCoordsPerFace || mode == kTexCoordsMixed) && IsGenerated() && !isFrozen()) SetFrozen(true);
  EndChange();
  mAutoTexCoordsDue = true;
}

void Shape::SetFrozen(bool frozen) {
  VertexGeometry::SetFrozen(frozen);
  if (frozen) return;
  // Unfreezing gives up the colours and the per-face coordinates, which a generated shape may hold
  // only while frozen. Other coordinate modes are kept.
  SetColourBinding(kBindingNone);
  if (mTexCoordMode == kTexCoordsPerFace || mTexCoordMode == kTexCoordsMixed) SetTexCoordMode(kTexCoordsAuto);
}

// At most one of the three answers is true, and an unknown mode leaves all false. In crease mode
// the limits of the angle decide without looking at edges; between them the sharp edges are
// counted. Of 12 edges, 0 sharp is all smooth, 12 is all faceted and 4 is mixed. A shape without
// edges counts as smooth.
void Shape::GetSmoothingClass(bool* allSmooth, bool* allFaceted, bool* mixed) {
  *allSmooth = false;
  *allFaceted = false;
  *mixed = false;
  switch (mSmoothingMode) {
    case kSmoothingFaceted:
      *allFaceted = true;
      return;
    case kSmoothingSmooth:
      *allSmooth = true;
      return;
    case kSmoothingCrease:
      if (mCreaseAngle >= kPi) {
        *allSmooth = true;
      } else if (mCreaseAngle <= 0.0f) {
        *allFaceted = true;
      } else {
        // Both counts are compared inside the bracket, so that they belong to the same state of
        // the mesh.
        BeginChange(change::kEdges | change::kSharpEdges);
        if (mSharpEdgeCount <= 0) {
          *allSmooth = true;
        } else if (mSharpEdgeCount == edgeCount()) {
          *allFaceted = true;
        } else {
          *mixed = true;
        }
        EndChange();
      }
      return;
    default:
      return;
  }
}

void Shape::ResetSmoothingAndRebuild() {
  MarkChanged();
  SetSmoothingMode(kSmoothingFaceted);
  // Called explicitly, because SetSmoothingMode returns at once when the shape is already faceted.
  Rebuild();
}

// --- placeholder ----------------------------------------------------------------------------------

void Shape::CreatePlaceholder() {
  // The old placeholder goes first, so if creation fails the shape is left with none.
  ReleasePlaceholder();
  Universe* u = universe();
  ObjectBase* made = u != nullptr ? u->CreateResource(kClassPlainShape) : CreateResourceObject(kClassPlainShape);
  if (made == nullptr) return;
  // The class is checked before the cast; an object of another class is deleted here, as nobody
  // else has taken it.
  if (!made->IsKindOf(kClassShape)) {
    delete made;
    return;
  }
  auto* placeholder = static_cast<Shape*>(made);
  placeholder->Refresh();
  placeholder->BeginChange(change::kRegenerate);
  // The new shape keeps its object but loses its mesh, and is then set to no colours, no
  // coordinates and frozen before it is handed over.
  placeholder->ClearMesh();
  placeholder->EndChange();
  placeholder->SetColourBinding(kBindingNone);
  placeholder->SetTexCoordMode(kTexCoordsNone);
  placeholder->SetFrozen(true);
  if (keepsBasePositions()) placeholder->KeepBasePositions();
  setPlaceholder(placeholder);
}

void Shape::ReleasePlaceholder() {
  Shape* placeholder = placeholderShape();
  if (placeholder == nullptr) return;
  // The pointer is cleared before the teardown, so nothing that asks this shape for its
  // placeholder meanwhile can reach one that is being destroyed.
  setPlaceholder(nullptr);
  placeholder->Detach();
  delete placeholder;
}

// --- outline -----------------------------------------------------------------------------------------

void Shape::DrawOutline(SpatialNode*, RenderContext&, Renderer& renderer) {
  if (vertexCount() == 0) return;
  // One kind of device gets a closed loop per face, the others separate lines from the edge list.
  // For two triangles that share an edge the loops draw 6 segments, the shared one twice, while
  // the list draws 5.
  if (renderer.GetKind() == kFaceOutlineDeviceKind) {
    // The devices of this player have no mesh-begin operation to call first.
    BeginChange(change::kDraw);
    for (int f = 0; f < faceCount(); ++f) {
      renderer.BeginLineLoop();
      for (int k = 0; k < faceCorners(f); ++k) {
        Vector3 p;
        GetVertexPosition(faceCornerVertex(f, k), &p);
        renderer.Vertex(p.x, p.y, p.z);
      }
      renderer.End();
    }
    EndChange();
    return;
  }
  BeginChange(change::kDrawEdges);
  renderer.BeginLines();
  // mEdges is read only after BeginChange with kDrawEdges, since the list may be stale or empty
  // outside it. Each edge sends two vertices, as BeginLines expects pairs.
  for (const EdgeRecord& edge : mEdges) {
    Vector3 a;
    Vector3 b;
    GetVertexPosition(edge.lowVertex, &a);
    GetVertexPosition(edge.highVertex, &b);
    renderer.Vertex(a.x, a.y, a.z);
    renderer.Vertex(b.x, b.y, b.z);
  }
  renderer.End();
  EndChange();
}

// --- PlainShape ----------------------------------------------------------------------------------------

PlainShape::PlainShape() = default;

PlainShape::~PlainShape() = default;

}  // namespace kestrane
