/*
 * Stores the vertices of a geometry and keeps what depends on them in step: mark bits, base
 * positions, holders, referrers' indices, and the box, volume and centroid. Work is bracketed by
 * BeginChange and EndChange: a word with read bits may first run Rebuild, and a word with write
 * bits raises change counters when it closes. A build copies the counters to their built twins,
 * and a later difference in the parameter counter asks for another build. Derived values are
 * computed on demand behind stale flags. The record holds the vertices, or just the flags when the
 * mesh can be generated again.
 */
#include "scene/VertexGeometry.h"

#include "scene/Camera.h"
#include "scene/Shape.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"
#include "core/PropertyId.h"
#include "render/Renderer.h"

#include <algorithm>

namespace kestrane {

// Shared by all geometries. The code here tests each hook for null before calling it, so geometry
// also works when none is set.
VertexGeometry::HolderHooks VertexGeometry::sHolderHooks;

namespace {

// The cast is unchecked: the accessors below expect an object whose findProperty handed out their
// descriptor.
VertexGeometry& asGeometry(ObjectBase& object) { return static_cast<VertexGeometry&>(object); }

// The mark bit of an id and whether its marks are counted; false for ids
// whose marks the base operations keep.
bool vertexMarkBit(PropertyId id, std::uint8_t* outBit, bool* outCounted) {
  // Marks on a whole vertex stay out of mMarkCount, so HasMarkedProperties does not see them
  // through that counter. The three list ids are counted.
  switch (id) {
    case kPropertyVertex:
      *outBit = vertexmark::kWhole;
      *outCounted = false;
      return true;
    case kPropertyVertexPosition:
      *outBit = vertexmark::kPosition;
      *outCounted = true;
      return true;
    case kPropertyVertexColour:
      *outBit = vertexmark::kColour;
      *outCounted = true;
      return true;
    case kPropertyVertexTexCoords:
      *outBit = vertexmark::kTexCoords;
      *outCounted = true;
      return true;
    default:
      return false;
  }
}

// Adds in unsigned arithmetic, because signed overflow is undefined in C++. A delta of -1 becomes
// 0xFFFFFFFF, and 5 plus that wraps round to 4.
void addToCounter(std::int32_t* counter, int delta) {
  *counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(*counter) +
                                       static_cast<std::uint32_t>(delta));
}

VertexRecord newVertexRecord(bool colours) {
  VertexRecord record;
  // Without colours in use the record keeps its default values.
  if (colours) {
    record.r = VertexGeometry::kNewVertexGrey;
    record.g = VertexGeometry::kNewVertexGrey;
    record.b = VertexGeometry::kNewVertexGrey;
  }
  return record;
}

}  // namespace

// --- properties -----------------------------------------------------------------------------

const PropertyDescriptor VertexGeometry::kProperties[] = {
    {kPropertyVertexCount, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asGeometry(o).countedVertices());
       return kOk;
     },
     nullptr},
    {kPropertyVertexPosition, ValueType::kVector3, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       VertexGeometry& g = asGeometry(o);
       // The change is opened before the read, because BeginChange may rebuild the mesh and with
       // it the vertex that the index refers to.
       g.BeginChange(change::kPositions);
       Vector3 p;
       g.GetVertexPosition(index, &p);
       out->SetVector3(p);
       return g.EndChange();
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kSetPositions);
       // The next build would overwrite a position set by hand, so a generated geometry is frozen
       // first; Rebuild leaves a frozen one alone.
       if (g.IsGenerated() && !g.isFrozen()) g.SetFrozen(true);
       g.SetVertexPosition(index, v.asVector3());
       return g.EndChange();
     }},
    {kPropertyVertexColour, ValueType::kColor, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kVertexColours);
       out->setColor(g.GetVertexColour(index));
       return g.EndChange();
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kSetVertexColours);
       // Writing a colour does not switch the colours on: while they are off the value is dropped
       // and the call still succeeds.
       if (g.vertexColoursInUse()) g.setVertexColour(index, v.asColor());
       return g.EndChange();
     }},
    {kPropertyVertexTexCoords, ValueType::kVector2, kPropertyList,
     [](ObjectBase& o, int index, ValueVariant* out) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kTexCoords);
       Vector2 uv;
       if (g.texCoordsInUse() && index < g.vertexCount()) {
         uv = {g.vertices()[index].u, g.vertices()[index].v};
       }
       out->SetVector2(uv);
       return g.EndChange();
     },
     [](ObjectBase& o, int index, const ValueVariant& v) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kSetTexCoords);
       if (g.texCoordsInUse() && index < g.vertexCount()) {
         if (g.IsGenerated() && !g.isFrozen()) g.SetFrozen(true);
         const Vector2 uv = v.asVector2();
         g.vertices()[index].u = uv.x;
         g.vertices()[index].v = uv.y;
       }
       return g.EndChange();
     }},
    {kPropertyVertexPositions, ValueType::kPointList, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kPositions);
       IntArray points;
       bool ok = points.reserve(g.vertexCount());
       for (int i = 0; ok && i < g.vertexCount(); ++i) {
         ok = points.appendPointer(new Vector3(g.vertices()[i].position()));
       }
       if (ok) out->SetPointList(points);
       // The points are heap copies that belong to this getter, and they are deleted after
       // SetPointList has used them. SetPointList must therefore not keep the pointers.
       for (int i = 0; i < points.count(); ++i) delete points.getPointer<Vector3>(i);
       const ResultCode result = g.EndChange();
       return ok ? result : kFailed;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       VertexGeometry& g = asGeometry(o);
       g.BeginChange(change::kSetPositions);
       // The shorter side decides. Four points given to ten vertices move the first four, and six
       // points given to four vertices lose the last two. The number of vertices does not change.
       const int n = std::min(g.vertexCount(), static_cast<int>(v.pointCount()));
       const Vector3* points = v.points();
       for (int i = 0; i < n; ++i) g.SetVertexPosition(i, points[i]);
       return g.EndChange();
     }},
    {kPropertyHasSecondPart, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(o.HasPart(2));
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // The bit for part 2 has the value 4; the other part flags are carried over as they are.
       const std::uint8_t bit = 1u << 2;
       o.setPartFlags(v.asBool() ? (o.partFlags() | bit) : (o.partFlags() & ~bit));
       return kOk;
     }},
    {kPropertySpareWord, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setInt(asGeometry(o).mSpareWord);
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       asGeometry(o).mSpareWord = v.asInt();
       return kOk;
     }},
    {kPropertyFrozen, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) {
       out->setBool(asGeometry(o).isFrozen());
       return kOk;
     },
     [](ObjectBase& o, int, const ValueVariant& v) {
       VertexGeometry& g = asGeometry(o);
       const bool frozen = v.asBool();
       if (!frozen && (g.IsKindOf(kClassRevolvedShape) || g.IsKindOf(kClassExtrudedShape))) {
         // Only a derived-mesh modifier can rebuild these shapes.
         const int found = g.FindOutputDependantIndex(kClassDerivedMeshModifier, kWholeObject, 0);
         // A negative index is itself the result code. It is returned before SetFrozen, so the
         // shape stays as it was.
         if (found < 0) return static_cast<ResultCode>(found);
       }
       g.SetFrozen(frozen);
       return kOk;
     }},
};

const PropertyDescriptor* VertexGeometry::findProperty(PropertyId id) const {
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ResourceBase::findProperty(id);
}

bool VertexGeometry::isVertexListId(PropertyId id) {
  return id == kPropertyVertexPosition || id == kPropertyVertexColour || id == kPropertyVertexTexCoords;
}

bool VertexGeometry::PropertyIdMatches(PropertyId a, PropertyId b) const {
  if (a == b || a == kAnyProperty || b == kAnyProperty) return true;
  // The vertex id stands for the whole block of ids from itself to nine above it, and the two
  // tests below make that hold whichever argument it is.
  auto inVertexIds = [](PropertyId id) { return id >= kPropertyVertex && id <= kPropertyVertex + 9; };
  if (a == kPropertyVertex) return inVertexIds(b);
  if (b == kPropertyVertex) return inVertexIds(a);
  // Sorting the pair makes the test the same in both directions. For a low id X between the
  // position and texture ids, X + 4 matches and X + 3 does not.
  const PropertyId low = std::min(a, b);
  const PropertyId high = std::max(a, b);
  if (low >= kPropertyVertexPosition && low <= kPropertyVertexTexCoords && high == low + 4) return true;
  return ResourceBase::PropertyIdMatches(a, b);
}

bool VertexGeometry::IsPropertyWritable(PropertyId id) const { return id != kPropertyVertexCount; }

bool VertexGeometry::SecondPropertyTest(PropertyId id) const {
  // The second test works on the numeric order of the ids, so an id added between those two would
  // be shut out as well.
  return id != kPropertyVertexCount && !(id >= kPropertyHasSecondPart && id <= kPropertyFrozen);
}

int VertexGeometry::PropertyElementCountOf(PropertyId id) const {
  // Goes through countedVertices, so asking for the size of a list can rebuild a stale mesh first.
  if (isVertexListId(id)) return countedVertices();
  return ResourceBase::PropertyElementCountOf(id);
}

// The base answers kFailed for an element out of range; these read zeros
// and ignore the write instead, as every vertex accessor does.
ResultCode VertexGeometry::GetVector3At(PropertyId id, int index, int sub, Vector3* out) {
  const ResultCode result = ResourceBase::GetVector3At(id, index, sub, out);
  // Just the position list gets zeros and kOk; for another id the failure goes back to the caller
  // unchanged.
  if (result == kFailed && id == kPropertyVertexPosition) {
    *out = Vector3();
    return kOk;
  }
  return result;
}

ResultCode VertexGeometry::SetVector3At(PropertyId id, int index, int sub, const Vector3& value) {
  const ResultCode result = ResourceBase::SetVector3At(id, index, sub, value);
  // A write past the end is reported as kNothingDone, so callers can tell it from a real failure
  // and from a write that took place.
  return result == kFailed && id == kPropertyVertexPosition ? kNothingDone : result;
}

ResultCode VertexGeometry::GetColorAt(PropertyId id, int index, int sub, RgbaColor* out) {
  const ResultCode result = ResourceBase::GetColorAt(id, index, sub, out);
  if (result == kFailed && id == kPropertyVertexColour) {
    *out = RgbaColor();
    return kOk;
  }
  return result;
}

ResultCode VertexGeometry::SetColorAt(PropertyId id, int index, int sub, const RgbaColor& value) {
  const ResultCode result = ResourceBase::SetColorAt(id, index, sub, value);
  return result == kFailed && id == kPropertyVertexColour ? kNothingDone : result;
}

ResultCode VertexGeometry::GetVector2At(PropertyId id, int index, int sub, Vector2* out) {
  const ResultCode result = ResourceBase::GetVector2At(id, index, sub, out);
  if (result == kFailed && id == kPropertyVertexTexCoords) {
    *out = Vector2();
    return kOk;
  }
  return result;
}

ResultCode VertexGeometry::SetVector2At(PropertyId id, int index, int sub, const Vector2& value) {
  const ResultCode result = ResourceBase::SetVector2At(id, index, sub, value);
  return result == kFailed && id == kPropertyVertexTexCoords ? kNothingDone : result;
}

// --- marks ------------------------------------------------------------------------------------

std::uint8_t* VertexGeometry::vertexMarkByte(int vertex) {
  if (vertex < 0 || vertex >= vertexCount()) return nullptr;
  // The mark bits live outside the vertex record, which holds a handle to them in its extra field.
  // A vertex whose handle finds no record gives null, and callers treat that as unmarked.
  VertexMarks* marks = mMarks.find(mVertices[static_cast<std::size_t>(vertex)].extra);
  return marks != nullptr ? &marks->flags : nullptr;
}

void VertexGeometry::MarkProperty(PropertyId id, int element) {
  std::uint8_t bit = 0;
  bool counted = false;
  if (!vertexMarkBit(id, &bit, &counted)) {
    // Ids without a vertex mark bit are marked for the object as a whole, so the element number is
    // not passed on.
    ObjectBase::MarkProperty(id);
    return;
  }
  std::uint8_t* mark = vertexMarkByte(element);
  if (mark == nullptr) return;
  *mark |= bit;
  if (counted) bumpCounter(&mMarkCount);
}

void VertexGeometry::UnmarkProperty(PropertyId id, int element) {
  std::uint8_t bit = 0;
  bool counted = false;
  if (!vertexMarkBit(id, &bit, &counted)) {
    ObjectBase::UnmarkProperty(id);
    return;
  }
  std::uint8_t* mark = vertexMarkByte(element);
  if (mark == nullptr) return;
  *mark &= static_cast<std::uint8_t>(~bit);
  if (counted) addToCounter(&mMarkCount, -1);
}

bool VertexGeometry::IsPropertyMarked(PropertyId id, int element) const {
  std::uint8_t bit = 0;
  bool counted = false;
  if (!vertexMarkBit(id, &bit, &counted)) return ObjectBase::IsPropertyMarked(id);
  const std::uint8_t* mark = vertexMarkByte(element);
  return mark != nullptr && (*mark & bit) != 0;
}

bool VertexGeometry::HasMarkedProperties() const {
  return ResourceBase::HasMarkedProperties() || mMarkCount != 0;
}

void VertexGeometry::clearMarkBit(int vertex, std::uint8_t bit, bool counted) {
  std::uint8_t* mark = vertexMarkByte(vertex);
  // Leaving early when the bit is clear means the counter is lowered just for a bit that was
  // really set, so the removal code may call this for vertices that have no mark.
  if (mark == nullptr || (*mark & bit) == 0) return;
  *mark &= static_cast<std::uint8_t>(~bit);
  if (counted) addToCounter(&mMarkCount, -1);
}

void VertexGeometry::clearMarkBitEverywhere(std::uint8_t bit, bool counted) {
  for (int i = 0; i < vertexCount(); ++i) clearMarkBit(i, bit, counted);
}

// --- life -----------------------------------------------------------------------------------

VertexGeometry::VertexGeometry() = default;

// The destructor uses this class's own Detach, which frees the placeholder and the mark records
// while the members still exist.
VertexGeometry::~VertexGeometry() { VertexGeometry::Detach(); }

bool VertexGeometry::IsKindOf(ClassCode code) const {
  return code == kClassVertexGeometry || ResourceBase::IsKindOf(code);
}

void VertexGeometry::Detach() {
  if (mPlaceholder != nullptr) {
    Shape* placeholder = mPlaceholder;
    // The member is cleared before the placeholder is taken apart, so code reached from its Detach
    // finds null here and not an object that is half gone.
    mPlaceholder = nullptr;
    placeholder->Detach();
    delete placeholder;
  }
  // The mark handles go back while the records that name them still exist. Swapping with an empty
  // vector then frees the memory, which clear() would keep. Holders and referrers are not told
  // here.
  if (!mVertices.empty()) DestroyVertexRecords(0, vertexCount() - 1);
  std::vector<VertexRecord>().swap(mVertices);
  std::vector<Vector3>().swap(mBasePositions);
  mMarks.Clear();
  ResourceBase::Detach();
}

void VertexGeometry::DropDynamicProperties() {
  // Unlike Detach, this goes through ClearVertices, which tells the holders and referrers that the
  // vertices go.
  ClearVertices();
  ResourceBase::DropDynamicProperties();
}

void VertexGeometry::CopyFrom(const ObjectBase& other) {
  ResourceBase::CopyFrom(other);
  if (other.IsKindOf(kClassVertexGeometry)) copyGeometry(static_cast<const VertexGeometry&>(other));
}

void VertexGeometry::copyGeometry(const VertexGeometry& other) {
  // The copied vertices are appended behind those already here: with 3 present and 4 to copy, the
  // new ones take the indices 3 to 6.
  const int first = vertexCount();
  const int n = other.vertexCount();
  if (n > 0 && InsertVertices(n, first) == kOk) {
    for (int i = 0; i < n; ++i) {
      VertexRecord& to = mVertices[static_cast<std::size_t>(first + i)];
      // The handle belongs to this geometry's own mark pool. Taking over the other one's handle
      // with the rest of the record would name a record in a different pool, so it is put back
      // after the assignment.
      const std::uint32_t extra = to.extra;
      to = other.mVertices[static_cast<std::size_t>(i)];
      to.extra = extra;
    }
    // The other geometry's base positions are preferred. If it keeps none, its present positions
    // serve as the base.
    if (keepsBasePositions()) {
      for (int i = 0; i < n; ++i) {
        mBasePositions[static_cast<std::size_t>(first + i)] =
            other.keepsBasePositions() && !other.mBasePositions.empty()
                ? other.mBasePositions[static_cast<std::size_t>(i)]
                : other.mVertices[static_cast<std::size_t>(i)].position();
      }
    }
  }
  CopyVertexRecords(other);
  mBounds = other.mBounds;
  mVolume = other.mVolume;
  mCentroid = other.mCentroid;
  // The stale bits travel with the values copied above, so a box that was out of date in the
  // source also counts as out of date here.
  mFlags = static_cast<std::uint8_t>((mFlags & ~kDerivedStale) | (other.mFlags & kDerivedStale));
  // The switches go through the Enable and Disable methods and not through the flag bits, because
  // those methods also inform the referrers.
  if (other.vertexColoursInUse()) {
    EnableVertexColours();
  } else {
    DisableVertexColours();
  }
  if (other.texCoordsInUse()) {
    EnableTexCoords();
  } else {
    DisableTexCoords();
  }
  mFrozen = other.mFrozen;
  if (mFrozen == 0) bumpCounter(&mParameterChanges);
  mFlipped = other.mFlipped;
  mMarkCount = other.mMarkCount;
  // Every counter moves and counts as built, so that the copy is not
  // regenerated at its next read.
  for (std::int32_t* counter : {&mPositionChanges, &mSmoothingChanges, &mTopologyChanges,
                                &mParameterChanges, &mColourChanges, &mTexCoordChanges,
                                &mLayoutChanges}) {
    bumpCounter(counter);
  }
  mBuiltPositionChanges = mPositionChanges;
  mBuiltTopologyChanges = mTopologyChanges;
  mBuiltParameterChanges = mParameterChanges;
  mBuiltColourChanges = mColourChanges;
  mBuiltTexCoordChanges = mTexCoordChanges;
}

// --- slots with base behaviour -------------------------------------------------------------

void VertexGeometry::RemoveVertices(const IntArray&) {}

void VertexGeometry::Subdivide(const IntArray*, int) {}

bool VertexGeometry::CanSubdivide(const IntArray*) { return true; }

bool VertexGeometry::Simplify(const IntArray*, float, float) { return false; }

void VertexGeometry::FlipFaces() {}

void VertexGeometry::BuildMeshFrom(ObjectBase*, ObjectBase*) {}

// With nothing to generate, Rebuild still runs its bookkeeping round this empty step and the
// vertices stay as they are.
void VertexGeometry::BuildMesh() {}

void VertexGeometry::ClearMesh() { ClearVertices(); }

void VertexGeometry::SetFrozen(bool frozen) {
  mFrozen = frozen ? 1 : 0;
  // Letting go of a frozen mesh makes the parameter counter differ from its built twin, so the
  // next change with read bits rebuilds it. Freezing needs no such step, because Rebuild returns
  // at once for a frozen mesh.
  if (!frozen) bumpCounter(&mParameterChanges);
}

// --- change protocol ----------------------------------------------------------------------

std::uint32_t VertexGeometry::currentWord() const {
  // Outside any change the word is 0, which has no bit set.
  if (mChangeStack.empty()) return 0;
  return static_cast<std::uint32_t>(mChangeStack.get(mChangeStack.count() - 1));
}

ResultCode VertexGeometry::BeginChange(std::uint32_t word) {
  // The word is pushed before a rebuild can start, so changes opened during the build lie above it
  // on the stack and are closed first.
  if (!mChangeStack.append(static_cast<IntArray::Element>(word))) return kFailed;
  // A rebuild needs a word that reads and either an explicit request or parameters changed since
  // the last build. The rebuilding flag stops a build that reads its own vertices from starting
  // another.
  if ((word & change::kReadBits) != 0 &&
      (mRebuildRequested != 0 || mParameterChanges != mBuiltParameterChanges) &&
      (mFlags & kRebuilding) == 0) {
    Rebuild();
  }
  return kOk;
}

ResultCode VertexGeometry::EndChange() {
  if (mChangeStack.empty()) return kFailed;
  // This is the innermost open change. Changes nest and each call closes the latest one, so every
  // BeginChange that succeeded needs its own EndChange.
  const std::uint32_t w = currentWord();
  // Counters move when the change closes, once for each kind in the word, so writing a thousand
  // positions in one change raises the position counter by one. A word without write bits raises
  // none.
  if ((w & change::kWriteBits) != 0) {
    if ((w & change::kSetPositions) != 0) mFlags |= kDerivedStale;
    if ((w & 0xF00) != 0) bumpCounter(&mPositionChanges);
    if ((w & change::kSmoothing) != 0) bumpCounter(&mSmoothingChanges);
    if ((w & change::kTopology) != 0) bumpCounter(&mTopologyChanges);
    if ((w & change::kParameters) != 0) bumpCounter(&mParameterChanges);
    if ((w & (change::kSetVertexColours | change::kSetFaceColours)) != 0) bumpCounter(&mColourChanges);
    if ((w & change::kSetTexCoords) != 0) bumpCounter(&mTexCoordChanges);
    if ((w & change::kLayout) != 0) bumpCounter(&mLayoutChanges);
  }
  // The word comes off after the counters have moved, because it decides which of them do.
  mChangeStack.RemoveAt(mChangeStack.count() - 1);
  return kOk;
}

int VertexGeometry::Rebuild() {
  // These two classes are not built here; RebuildWith has no such test and can build them from the
  // two objects it is given. The unchanged revision tells the caller that nothing was built.
  if (IsKindOf(kClassRevolvedShape) || IsKindOf(kClassExtrudedShape)) return mBuildRevision;
  if (mFrozen != 0 || (mFlags & kRebuilding) != 0) return mBuildRevision;
  // BuildMesh may open changes that read, and their BeginChange would come back here without this
  // flag.
  mFlags |= kRebuilding;
  BuildMesh();
  // The base positions must describe the new mesh; otherwise RestoreBasePositions would bring back
  // the shape from before the build.
  if (keepsBasePositions()) SaveBasePositions();
  // Copied after the build, so counters that the build itself raised count as built. Copied
  // earlier, they could leave a difference that makes the next read build again.
  mBuiltPositionChanges = mPositionChanges;
  mBuiltTopologyChanges = mTopologyChanges;
  mBuiltParameterChanges = mParameterChanges;
  mBuiltColourChanges = mColourChanges;
  mBuiltTexCoordChanges = mTexCoordChanges;
  mFlags &= static_cast<std::uint8_t>(~kRebuilding);
  mRebuildRequested = 0;
  bumpCounter(&mBuildRevision);
  return mBuildRevision;
}

int VertexGeometry::RebuildWith(ObjectBase* a, ObjectBase* b) {
  // The same guards as in Rebuild: a frozen mesh, or one that is being built, keeps its vertices
  // and its revision.
  if (mFrozen != 0 || (mFlags & kRebuilding) != 0) return mBuildRevision;
  mFlags |= kRebuilding;
  BuildMeshFrom(a, b);
  if (keepsBasePositions()) SaveBasePositions();
  mBuiltPositionChanges = mPositionChanges;
  mBuiltTopologyChanges = mTopologyChanges;
  mBuiltParameterChanges = mParameterChanges;
  mBuiltColourChanges = mColourChanges;
  mBuiltTexCoordChanges = mTexCoordChanges;
  mFlags &= static_cast<std::uint8_t>(~kRebuilding);
  mRebuildRequested = 0;
  bumpCounter(&mBuildRevision);
  return mBuildRevision;
}

int VertexGeometry::Refresh() {
  MarkChanged();
  // Rebuild does not compare the counters, so this builds even when nothing changed; a frozen mesh
  // is still left alone.
  return Rebuild();
}

int VertexGeometry::countedVertices() const {
  // Reading the count may rebuild the mesh, which alters the object, hence the cast in a const
  // method. The count is taken after BeginChange so that it is the new one.
  auto* self = const_cast<VertexGeometry*>(this);
  self->BeginChange(change::kCounts);
  const int n = vertexCount();
  self->EndChange();
  return n;
}

// --- vertices -------------------------------------------------------------------------------

ResultCode VertexGeometry::InsertVertices(int n, int at) {
  if (n < 0) return kFailed;
  if (n == 0) return kOk;
  const int count = vertexCount();
  // The sum is taken in 64 bits so that it cannot overflow an int before it is compared with the
  // limit.
  if (static_cast<std::int64_t>(count) + n >= kVertexCountLimit) return kReadFailed;
  // An index outside the list is moved to the nearest end, so a large one appends and a negative
  // one inserts at the front.
  at = std::clamp(at, 0, count);
  const std::size_t needed = static_cast<std::size_t>(count) + static_cast<std::size_t>(n);
  // Capacity at least doubles when it must grow: with room for 100 and 101 needed, 200 are
  // reserved. A run of single insertions then does not move the whole list each time.
  if (mVertices.capacity() < needed) mVertices.reserve(std::max(needed, mVertices.capacity() * 2));
  mVertices.insert(mVertices.begin() + at, static_cast<std::size_t>(n),
                   newVertexRecord(vertexColoursInUse()));
  if (keepsBasePositions()) {
    if (mBasePositions.size() != static_cast<std::size_t>(count)) {
      // Kept before the first vertex existed: start from the positions.
      mBasePositions.resize(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        // The new records are already in place, so old vertices from the insertion point on are
        // found n places later. With four old vertices and two inserted at 1, old vertex 0 is read
        // at 0 and old vertices 1 to 3 at 3 to 5.
        const int from = i < at ? i : i + n;
        mBasePositions[static_cast<std::size_t>(i)] = mVertices[static_cast<std::size_t>(from)].position();
      }
    }
    // The base entries of new vertices are zero until SetVertexPosition or a copy fills them.
    mBasePositions.insert(mBasePositions.begin() + at, static_cast<std::size_t>(n), Vector3());
  }
  mFlags |= kDerivedStale;
  // The insertion made n copies of one record, so each copy now gets a mark handle of its own.
  CreateVertexRecords(at, at + n - 1);
  tellHolders(n);
  // Referrers that store vertex indices must follow the shift. Colours and texture coordinates are
  // left out while they are off; EnableVertexColours and EnableTexCoords later report the whole
  // list at once.
  ShiftReferrerIndicesBy(kPropertyVertex, at, n);
  ShiftReferrerIndicesBy(kPropertyVertexPosition, at, n);
  if (vertexColoursInUse()) ShiftReferrerIndicesBy(kPropertyVertexColour, at, n);
  if (texCoordsInUse()) ShiftReferrerIndicesBy(kPropertyVertexTexCoords, at, n);
  return kOk;
}

void VertexGeometry::CreateVertexRecords(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, vertexCount() - 1);
  // The old handle is overwritten without being released, so the range must hold new records that
  // have none yet.
  for (int i = first; i <= last; ++i) mVertices[static_cast<std::size_t>(i)].extra = mMarks.Acquire();
}

void VertexGeometry::DestroyVertexRecords(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, vertexCount() - 1);
  for (int i = first; i <= last; ++i) {
    VertexRecord& record = mVertices[static_cast<std::size_t>(i)];
    mMarks.Release(record.extra);
    // The record forgets its handle, so it cannot reach a mark record that the pool may have given
    // to another vertex.
    record.extra = kNoExtraRecord;
  }
}

void VertexGeometry::CopyVertexRecords(const VertexGeometry& other) {
  const int n = std::min(vertexCount(), other.vertexCount());
  for (int i = 0; i < n; ++i) {
    std::uint8_t* to = vertexMarkByte(i);
    const std::uint8_t* from = other.vertexMarkByte(i);
    // Copies the bits alone. The counter is not touched here; copyGeometry sets it afterwards.
    if (to != nullptr && from != nullptr) *to = *from;
  }
}

void VertexGeometry::GetVertexPosition(int i, Vector3* out) const {
  *out = (i >= 0 && i < vertexCount()) ? mVertices[static_cast<std::size_t>(i)].position() : Vector3();
}

Vector3 VertexGeometry::GetVertexNormal(int i) const {
  // Out of range the answer is the unit vector along z and not zero, so a caller still gets a
  // direction of length one.
  if (i < 0 || i >= vertexCount()) return {0.0f, 0.0f, 1.0f};
  return mVertices[static_cast<std::size_t>(i)].normal();
}

RgbaColor VertexGeometry::GetVertexColour(int i) const {
  RgbaColor c;
  // While colours are off the default colour is returned, whatever the record still holds.
  if (i >= 0 && i < vertexCount() && vertexColoursInUse()) {
    const VertexRecord& record = mVertices[static_cast<std::size_t>(i)];
    c.r = record.r;
    c.g = record.g;
    c.b = record.b;
    c.a = record.a;
  }
  return c;
}

void VertexGeometry::setVertexColour(int i, const RgbaColor& c) {
  if (i < 0 || i >= vertexCount()) return;
  VertexRecord& record = mVertices[static_cast<std::size_t>(i)];
  RgbaColor clamped = c;
  // Clamped on a copy, so what enters the record is the limited colour and the caller's value
  // stays as it was.
  clamped.Clamp();
  record.r = clamped.r;
  record.g = clamped.g;
  record.b = clamped.b;
  record.a = clamped.a;
}

void VertexGeometry::SetVertexPosition(int i, const Vector3& p) {
  if (i < 0 || i >= vertexCount()) return;
  mVertices[static_cast<std::size_t>(i)].setPosition(p);
  // The base follows the edit, so RestoreBasePositions does not undo it. The size is tested
  // because the base list can be shorter than the vertex list.
  if (keepsBasePositions() && static_cast<std::size_t>(i) < mBasePositions.size()) {
    mBasePositions[static_cast<std::size_t>(i)] = p;
  }
}

ResultCode VertexGeometry::AppendVertex(const Vector3& p, int* outIndex) {
  BeginChange(change::kRegenerate);
  // Taken after BeginChange, which may have rebuilt the mesh and changed the count.
  const int index = vertexCount();
  const ResultCode inserted = InsertVertices(1, index);
  if (inserted == kOk) {
    SetVertexPosition(index, p);
    if (outIndex != nullptr) *outIndex = index;
  }
  // The change is closed even when the insertion failed, to keep the stack balanced. The
  // insertion's failure then takes precedence over the result of closing.
  const ResultCode ended = EndChange();
  return Failed(inserted) ? inserted : ended;
}

void VertexGeometry::RemoveVertex(int i) {
  if (i < 0 || i >= vertexCount()) return;
  // Holders and referrers are told while the vertex is still there. The marks are cleared after
  // the notices and before the handle is released, because without the handle the mark byte cannot
  // be reached and the counter could not be lowered.
  tellHolders(-1);
  NotifyPropertyChangedAt(kPropertyVertex, i);
  clearMarkBit(i, vertexmark::kWhole, false);
  NotifyPropertyChangedAt(kPropertyVertexPosition, i);
  clearMarkBit(i, vertexmark::kPosition, true);
  if (vertexColoursInUse()) {
    NotifyPropertyChangedAt(kPropertyVertexColour, i);
    clearMarkBit(i, vertexmark::kColour, true);
  }
  if (texCoordsInUse()) {
    NotifyPropertyChangedAt(kPropertyVertexTexCoords, i);
    clearMarkBit(i, vertexmark::kTexCoords, true);
  }
  // A referrer told above may have removed vertices itself.
  if (i >= vertexCount()) return;
  // The handle is released before the erase, which would otherwise drop the last reference to the
  // mark record.
  DestroyVertexRecords(i, i);
  mVertices.erase(mVertices.begin() + i);
  if (static_cast<std::size_t>(i) < mBasePositions.size()) mBasePositions.erase(mBasePositions.begin() + i);
  mFlags |= kDerivedStale;
}

bool VertexGeometry::removeFlaggedVertices(const std::vector<std::uint8_t>& removed) {
  const int n = vertexCount();
  // One flag byte for each vertex is required; another size changes nothing and answers false.
  if (removed.size() != static_cast<std::size_t>(n)) return false;
  // Runs from the last vertex down: removing a higher index does not renumber a lower one, so the
  // indices still to be told stay true. Nothing moves in the list until all notices are out.
  for (int i = n - 1; i >= 0; --i) {
    if (removed[static_cast<std::size_t>(i)] == 0) continue;
    tellHolders(-1);
    NotifyPropertyChangedAt(kPropertyVertex, i);
    clearMarkBit(i, vertexmark::kWhole, false);
    NotifyPropertyChangedAt(kPropertyVertexPosition, i);
    clearMarkBit(i, vertexmark::kPosition, true);
    if (vertexColoursInUse()) {
      NotifyPropertyChangedAt(kPropertyVertexColour, i);
      clearMarkBit(i, vertexmark::kColour, true);
    }
    if (texCoordsInUse()) {
      NotifyPropertyChangedAt(kPropertyVertexTexCoords, i);
      clearMarkBit(i, vertexmark::kTexCoords, true);
    }
  }
  // A referrer told above may have changed the vertices itself.
  if (vertexCount() != n) return false;
  const bool bases = mBasePositions.size() == mVertices.size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    // Closes the gaps in one pass. With the flags 0 1 0 1 0, vertex 2 moves to 1 and vertex 4 to
    // 2, and three remain. The target is never ahead of the source, so no vertex is overwritten
    // before it is read.
    if (removed[i] != 0) {
      DestroyVertexRecords(static_cast<int>(i), static_cast<int>(i));
      continue;
    }
    // The mark handle moves with the record, so a kept vertex keeps its marks under its new index.
    mVertices[kept] = mVertices[i];
    if (bases) mBasePositions[kept] = mBasePositions[i];
    ++kept;
  }
  // The cut tail holds released records or leftovers of records that moved forward, whose handles
  // are in use there; that is why nothing is released here.
  mVertices.resize(kept);
  if (bases) {
    mBasePositions.resize(kept);
  } else {
    // When the two lists differ in length the entries are erased one by one, from the back so that
    // the lower indices stay valid.
    for (int i = n - 1; i >= 0; --i) {
      if (removed[static_cast<std::size_t>(i)] != 0 && static_cast<std::size_t>(i) < mBasePositions.size()) {
        mBasePositions.erase(mBasePositions.begin() + i);
      }
    }
  }
  mFlags |= kDerivedStale;
  return true;
}

void VertexGeometry::ClearVertices() {
  const int n = vertexCount();
  if (n == 0) return;
  // The holders get one call for the whole list, with minus the old count, before anything is
  // taken away.
  tellHolders(-n);
  NotifyPropertyChanged(kPropertyVertex);
  clearMarkBitEverywhere(vertexmark::kWhole, false);
  NotifyPropertyChanged(kPropertyVertexPosition);
  clearMarkBitEverywhere(vertexmark::kPosition, true);
  if (vertexColoursInUse()) {
    NotifyPropertyChanged(kPropertyVertexColour);
    clearMarkBitEverywhere(vertexmark::kColour, true);
  }
  if (texCoordsInUse()) {
    NotifyPropertyChanged(kPropertyVertexTexCoords);
    clearMarkBitEverywhere(vertexmark::kTexCoords, true);
  }
  // The count is read again because a referrer told above may have changed it.
  DestroyVertexRecords(0, vertexCount() - 1);
  std::vector<VertexRecord>().swap(mVertices);
  std::vector<Vector3>().swap(mBasePositions);
  mMarks.Clear();
  mFlags |= kDerivedStale;
}

void VertexGeometry::KeepBasePositions() {
  mFlags |= kKeepBasePositions;
  // Also starts afresh when bases were kept before: the present positions replace them.
  mBasePositions.resize(mVertices.size());
  for (std::size_t i = 0; i < mVertices.size(); ++i) mBasePositions[i] = mVertices[i].position();
}

void VertexGeometry::FreeBasePositions() {
  std::vector<Vector3>().swap(mBasePositions);
  // With the flag off, InsertVertices stops adding base entries and the record is written from the
  // present positions.
  mFlags &= static_cast<std::uint8_t>(~kKeepBasePositions);
}

void VertexGeometry::SaveBasePositions() {
  // Without exactly one base for each vertex nothing is saved, so a list that does not fit is left
  // as it is.
  if (mVertices.empty() || mBasePositions.size() != mVertices.size()) return;
  for (std::size_t i = 0; i < mVertices.size(); ++i) mBasePositions[i] = mVertices[i].position();
}

void VertexGeometry::RestoreBasePositions() {
  if (mVertices.empty() || mBasePositions.size() != mVertices.size()) return;
  // Setting the positions inside a change makes EndChange mark the derived values stale and raise
  // the position counter; setPosition on a record does neither.
  BeginChange(change::kSetPositions);
  for (std::size_t i = 0; i < mVertices.size(); ++i) mVertices[i].setPosition(mBasePositions[i]);
  EndChange();
}

void VertexGeometry::EnableVertexColours() {
  if (vertexColoursInUse()) return;
  mFlags |= kVertexColoursInUse;
  // To the referrers, the colour list now appears with all its entries inserted at 0. Insertions
  // made while colours were off were not reported for this id.
  ShiftReferrerIndicesBy(kPropertyVertexColour, 0, vertexCount());
}

void VertexGeometry::DisableVertexColours() {
  if (!vertexColoursInUse()) return;
  // The flag goes first, so a referrer that reads a colour during the notice gets the default. The
  // values stay in the records and show again if colours are switched back on.
  mFlags &= static_cast<std::uint8_t>(~kVertexColoursInUse);
  if (vertexCount() > 0) {
    NotifyPropertyChanged(kPropertyVertexColour);
    clearMarkBitEverywhere(vertexmark::kColour, true);
  }
}

void VertexGeometry::EnableTexCoords() {
  if (texCoordsInUse()) return;
  mFlags |= kTexCoordsInUse;
  ShiftReferrerIndicesBy(kPropertyVertexTexCoords, 0, vertexCount());
}

void VertexGeometry::DisableTexCoords() {
  if (!texCoordsInUse()) return;
  // The flag alone is cleared; the coordinates stay in the records, as the colours do.
  mFlags &= static_cast<std::uint8_t>(~kTexCoordsInUse);
  if (vertexCount() > 0) {
    NotifyPropertyChanged(kPropertyVertexTexCoords);
    clearMarkBitEverywhere(vertexmark::kTexCoords, true);
  }
}

void VertexGeometry::tellHolders(int delta) {
  // The delta is signed: InsertVertices passes the number added, RemoveVertex passes -1. Users
  // that are not mesh nodes are passed over.
  if (sHolderHooks.vertexCountChanged == nullptr || delta == 0) return;
  for (int i = 0; i < userCount(); ++i) {
    ObjectBase* holder = userAt(i);
    if (holder != nullptr && holder->IsKindOf(kClassMeshNode)) {
      sHolderHooks.vertexCountChanged(*holder, *this, delta);
    }
  }
}

// --- derived data -------------------------------------------------------------------------

void VertexGeometry::ComputeBounds() {
  // Emptied first, because AddPoint can just extend the box and would keep the reach of vertices
  // that have moved inwards.
  mBounds.SetEmpty();
  for (const VertexRecord& record : mVertices) mBounds.AddPoint(record.x, record.y, record.z);
  mFlags &= static_cast<std::uint8_t>(~kBoxStale);
}

void VertexGeometry::ComputeVolume() {
  if ((mFlags & kBoxStale) != 0) ComputeBounds();
  Vector3 size;
  mBounds.GetSize(&size);
  // This is the volume of the bounding box and not of the shape inside it: a box of 2 by 3 by 4
  // gives 24. The box must be current, so it is computed first when stale.
  mVolume = std::fabs(size.x) * std::fabs(size.y) * std::fabs(size.z);
  mFlags &= static_cast<std::uint8_t>(~kVolumeStale);
}

void VertexGeometry::ComputeCentroid() {
  // Summed in double, because a float sum loses small coordinates once the total is large. The
  // result is the plain mean of the vertices: x values of 1, 2 and 6 give 3.
  double sum[3] = {0.0, 0.0, 0.0};
  for (const VertexRecord& record : mVertices) {
    sum[0] += record.x;
    sum[1] += record.y;
    sum[2] += record.z;
  }
  const double n = static_cast<double>(mVertices.size());
  // The division is reached just when there is a vertex; an empty geometry has its centroid at
  // zero.
  mCentroid = mVertices.empty() ? Vector3()
                                : Vector3(static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                                          static_cast<float>(sum[2] / n));
  mFlags &= static_cast<std::uint8_t>(~kCentroidStale);
}

const BoundingBox& VertexGeometry::GetBounds() {
  BeginChange(change::kPositions);
  // Tested after BeginChange, since a rebuild there can move vertices and make the box stale. The
  // reference returned shows later recomputations too.
  if ((mFlags & kBoxStale) != 0) ComputeBounds();
  EndChange();
  return mBounds;
}

float VertexGeometry::currentVolume() {
  BeginChange(change::kPositions);
  // A stale box is enough to recompute, because the volume is derived from it.
  if ((mFlags & kVolumeStale) != 0 || (mFlags & kBoxStale) != 0) ComputeVolume();
  EndChange();
  return mVolume;
}

Vector3 VertexGeometry::currentCentroid() {
  BeginChange(change::kPositions);
  if ((mFlags & kCentroidStale) != 0) ComputeCentroid();
  EndChange();
  return mCentroid;
}

// --- materials and markers ------------------------------------------------------------------

Universe* VertexGeometry::universe() const { return owner() != nullptr ? owner()->asUniverse() : nullptr; }

ObjectBase* VertexGeometry::GetCommonMaterial() {
  ObjectBase* common = nullptr;
  bool agreed = false;
  for (int i = 0; i < userCount(); ++i) {
    ObjectBase* holder = userAt(i);
    if (holder == nullptr || !holder->IsKindOf(kClassMeshNode)) continue;
    ObjectBase* material =
        sHolderHooks.material != nullptr ? sHolderHooks.material(*holder) : nullptr;
    // The first mesh node sets the candidate and later ones must agree. Nodes with materials M, M
    // and N give null at the third, and so does a node without a material; the loop then ends and
    // the default material is used.
    if (!agreed) {
      common = material;
      agreed = true;
    } else if (material != common) {
      common = nullptr;
    }
    if (common == nullptr) break;
  }
  if (agreed && common != nullptr) return common;
  Universe* u = universe();
  return u != nullptr ? u->GetDefaultMaterial() : nullptr;
}

RgbaColor VertexGeometry::GetDisplayColor() {
  if (ObjectBase* material = GetCommonMaterial()) {
    RgbaColor c;
    // A material that cannot give its main colour falls through to the light grey below.
    if (material->GetColor(kPropertyMaterialMainColor, 0, &c) == kOk) return c;
  }
  return RgbaColor(0.7f, 0.7f, 0.7f, 1.0f);
}

void VertexGeometry::DrawVertexMarkers(RenderContext& context, Renderer& renderer, bool firstHolder) {
  renderer.SetPointSize(6.0f);
  BeginChange(change::kPositions);
  if (context.passKind == 2) {
    // Pass 2 draws with names, the name of a point being its vertex index. A first name is pushed
    // so that LoadName has an entry to replace, and each point has its own Begin and End pair so
    // that the name changes between pairs.
    renderer.PushName(0xFFFFFFFFu);
    for (int i = 0; i < vertexCount(); ++i) {
      renderer.LoadName(static_cast<unsigned int>(i));
      renderer.BeginPoints();
      {
        const VertexRecord& record = mVertices[static_cast<std::size_t>(i)];
        renderer.Vertex(record.x, record.y, record.z);
      }
      renderer.End();
    }
    renderer.PopName();
  } else {
    const bool path = IsKindOf(kClassPathCurve);
    const bool live = IsGenerated() && !isFrozen();
    renderer.BeginPoints();
    for (int i = 0; i < vertexCount(); ++i) {
      const std::uint8_t* mark = vertexMarkByte(i);
      const std::uint8_t bits = mark != nullptr ? *mark : 0;
      // The whole-vertex mark outranks the others: a vertex with both kinds of mark is drawn
      // orange or red, not yellow or green. The first holder gets the orange and yellow pair.
      if ((bits & vertexmark::kWhole) != 0) {
        renderer.SetColor(firstHolder ? RgbaColor(1.0f, 0.5f, 0.0f, 1.0f) : RgbaColor(1.0f, 0.0f, 0.0f, 1.0f));
      } else if ((bits & vertexmark::kAll) != 0) {
        renderer.SetColor(firstHolder ? RgbaColor(1.0f, 1.0f, 0.0f, 1.0f) : RgbaColor(0.0f, 1.0f, 0.0f, 1.0f));
      } else {
        // On a path curve unmarked vertices are not drawn at all.
        if (path) continue;
        // Light blue shows a mesh that is still generated, plain blue one whose vertices stand by
        // themselves.
        renderer.SetColor(live ? RgbaColor(0.2f, 0.7f, 1.0f, 1.0f) : RgbaColor(0.0f, 0.0f, 1.0f, 1.0f));
      }
      {
        const VertexRecord& record = mVertices[static_cast<std::size_t>(i)];
        renderer.Vertex(record.x, record.y, record.z);
      }
    }
    renderer.End();
  }
  EndChange();
  // The size is put back to 1 so that points drawn later are not enlarged.
  renderer.SetPointSize(1.0f);
}

// --- record ---------------------------------------------------------------------------------

bool VertexGeometry::storedAsFrozen() const {
  // Rebuild does not generate these shapes, and without the modifier nothing is found that would,
  // so their vertices must go into the record as if frozen.
  return (IsKindOf(kClassRevolvedShape) || IsKindOf(kClassExtrudedShape)) &&
         FindOutputDependantIndex(kClassDerivedMeshModifier, kWholeObject, 0) < 0;
}

ResultCode VertexGeometry::writeVertexData(BinaryStreamWriter& writer, const VertexGeometry& source,
                                           bool sevenBits) {
  const bool colours = source.vertexColoursInUse();
  const bool texCoords = source.texCoordsInUse();
  const bool keep = source.keepsBasePositions();
  const bool frozen = source.isFrozen() || source.storedAsFrozen();
  // A generated mesh that is not frozen is stored as flags alone and built again after loading.
  const bool data = !source.IsGenerated() || frozen;
  ResultCode result = sevenBits
                          ? writer.WritePackedBools7(false, colours, texCoords, keep, frozen, source.isFlipped(), data)
                          : writer.WritePackedBools6(false, colours, texCoords, keep, frozen, source.isFlipped());
  if (Failed(result) || !data) return result;
  result = writer.WriteInt32(source.vertexCount());
  // The base positions are written in place of the present ones when there is one for each vertex,
  // so a deformation applied on top is not stored.
  const bool bases = keep && source.mBasePositions.size() == source.mVertices.size();
  for (int i = 0; i < source.vertexCount() && !Failed(result); ++i) {
    const VertexRecord& record = source.mVertices[static_cast<std::size_t>(i)];
    const Vector3 p = bases ? source.mBasePositions[static_cast<std::size_t>(i)] : record.position();
    result = p.Write(writer);
    if (!Failed(result) && colours) {
      const float c[4] = {record.r, record.g, record.b, record.a};
      result = writeFloats(writer, c, 4);
    }
    if (!Failed(result) && texCoords) {
      const float uv[2] = {record.u, record.v};
      result = writeFloats(writer, uv, 2);
    }
  }
  return result;
}

ResultCode VertexGeometry::readVertexData(BinaryStreamReader& reader, bool sevenBits) {
  bool unused = false;
  bool colours = false;
  bool texCoords = false;
  bool keep = false;
  bool frozen = false;
  bool flipped = false;
  bool data = false;
  ResultCode result = sevenBits
                          ? reader.ReadPackedBools7(&unused, &colours, &texCoords, &keep, &frozen, &flipped, &data)
                          : reader.ReadPackedBools6(&unused, &colours, &texCoords, &keep, &frozen, &flipped);
  if (Failed(result)) return result;
  // The form with six flags does not carry the data flag, so it is worked out by the writer's
  // rule. With seven flags this can turn the flag on but not off.
  if (!IsGenerated() || frozen) data = true;
  if (data) {
    std::int32_t n = 0;
    result = reader.ReadInt32(&n);
    if (Failed(result)) return result;
    // Bytes for one vertex: 12 for the position, 16 for a colour and 8 for texture coordinates.
    // With both channels an entry takes 36 bytes, so 1000 vertices need 36000 bytes left in the
    // stream.
    const std::uint64_t entryBytes = 12u + (colours ? 16u : 0u) + (texCoords ? 8u : 0u);
    // The count is checked before any record is made.
    if (n < 0 || n > kMaxStreamVertices || !reader.canRead(static_cast<std::uint64_t>(n), entryBytes)) {
      reader.markFailed();
      return kReadFailed;
    }
    // The vertices read are placed behind those already present.
    const int first = vertexCount();
    if (InsertVertices(n, first) != kOk) {
      reader.markFailed();
      return kReadFailed;
    }
    for (int i = 0; i < n; ++i) {
      VertexRecord& record = mVertices[static_cast<std::size_t>(first + i)];
      float p[3] = {0.0f, 0.0f, 0.0f};
      result = readFloats(reader, p, 3);
      record.setPosition({p[0], p[1], p[2]});
      if (!Failed(result) && colours) {
        RgbaColor c;
        result = c.Read(reader);
        record.r = c.r;
        record.g = c.g;
        record.b = c.b;
        record.a = c.a;
      }
      if (!Failed(result) && texCoords) {
        float uv[2] = {0.0f, 0.0f};
        result = readFloats(reader, uv, 2);
        record.u = uv[0];
        record.v = uv[1];
      }
      if (Failed(result)) return result;
    }
    mFlags |= kDerivedStale;
  } else {
    // No vertices came with the record, so the parameters are marked as changed and the next
    // change with read bits builds the mesh.
    bumpCounter(&mParameterChanges);
  }
  // Done after the loop so that the bases are copies of the positions just read.
  if (keep) KeepBasePositions();
  mFrozen = frozen ? 1 : 0;
  if (!frozen) bumpCounter(&mParameterChanges);
  mFlipped = flipped ? 1 : 0;
  // The channels are switched after the vertices are in, so the referrers are told about the full
  // list in one step.
  if (colours) {
    EnableVertexColours();
  } else {
    DisableVertexColours();
  }
  if (texCoords) {
    EnableTexCoords();
  } else {
    DisableTexCoords();
  }
  return kOk;
}

ResultCode VertexGeometry::WriteBody(BinaryStreamWriter& writer) {
  BeginChange(change::kWriteRecord);
  ResultCode result = ResourceBase::WriteBody(writer);
  if (!Failed(result)) {
    // In format 2 a geometry with a second part puts its placeholder's vertices into the body;
    // WritePartData writes its own vertices as part 2.
    const bool placeholder = writer.format() == 2 && HasPart(2) && mPlaceholder != nullptr;
    result = writeVertexData(writer, placeholder ? static_cast<const VertexGeometry&>(*mPlaceholder) : *this,
                             true);
  }
  const ResultCode ended = EndChange();
  // A failed write is reported ahead of the result of closing the change, which is closed in
  // either case.
  return Failed(result) ? result : ended;
}

ResultCode VertexGeometry::ReadBody(BinaryStreamReader& reader) {
  const ResultCode result = ResourceBase::ReadBody(reader);
  if (Failed(result)) return result;
  return readVertexData(reader, true);
}

ResultCode VertexGeometry::WritePartData(BinaryStreamWriter& writer, int part, bool*) {
  // Part 2 is the one part handled here; for another number nothing is written and no change is
  // opened.
  if (part != 2) return kNothingDone;
  BeginChange(change::kWriteRecord);
  // Uses the form with six flags, which ReadPartData must ask for in turn.
  const ResultCode result = writeVertexData(writer, *this, false);
  const ResultCode ended = EndChange();
  return Failed(result) ? result : ended;
}

ResultCode VertexGeometry::ReadPartData(BinaryStreamReader& reader, int part) {
  if (part != 2) return kNothingDone;
  // Old bases are dropped first, so the keep flag in the part decides whether new ones are made.
  if (keepsBasePositions()) FreeBasePositions();
  const ResultCode result = readVertexData(reader, false);
  if (Failed(result)) return result;
  // Runs after every successful read, also when the part held flags alone, so the box is computed
  // again at its next use.
  mFlags |= kBoxStale;
  bumpCounter(&mTopologyChanges);
  return kOk;
}

}  // namespace kestrane
