/*
 * Holds a position, rotation and scale and maps points, directions, normals and rays between local
 * and parent space. Property accessors, setters and the record reader change the three values,
 * mark the matrix and its inverse stale and advance the counters; GetMatrix and GetInverseMatrix
 * compose them again when next asked, and the mapping and drawing methods go through those two.
 * The counters tell observers that something changed, and a TransformSnapshot lets a write that
 * ended at the same values be taken back. The users of a transform, typically spatial nodes,
 * decide which of its properties may change and are told when it goes away.
 */
#include "scene/Transform.h"

#include "core/BinaryStream.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "scene/SpatialNode.h"

#include <cmath>

namespace kestrane {

namespace {

// Display units of the transform's properties: lengths, orientations, scales.
constexpr DisplayUnitCode kUnitLength = 1;
constexpr DisplayUnitCode kUnitScale = 8;
constexpr DisplayUnitCode kUnitOrientation = 9;

// The permission checks treat all ids from here to kLastOwnId as the transform's own, and
// userAllows also relies on their numeric order.
constexpr PropertyId kFirstId = kPropertyTransformPosition;
constexpr PropertyId kLastOwnId = kPropertyTransformOrientationAlias;

// Counters wrap instead of overflowing.
std::int32_t nextCounter(std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
}

// The cast is unchecked, so the accessors in kProperties may be run only on an object that is a
// Transform.
Transform& asTransform(ObjectBase& object) { return static_cast<Transform&>(object); }

// Changes one axis of a copy and stores the whole vector, so SetPosition's equality test and
// counters apply: axis 1 set to 5 turns (1, 2, 3) into (1, 5, 3).
ResultCode setPositionComponent(ObjectBase& object, int axis, const ValueVariant& value) {
  Transform& transform = asTransform(object);
  Vector3 position = transform.GetPosition();
  position[axis] = value.asFloat();
  transform.SetPosition(position);
  return kOk;
}

// Works like setPositionComponent, but SetScale also clamps, so the component read back can differ
// from the value given.
ResultCode setScaleComponent(ObjectBase& object, int axis, const ValueVariant& value) {
  Transform& transform = asTransform(object);
  Vector3 scale = transform.GetScale();
  scale[axis] = value.asFloat();
  transform.SetScale(scale);
  return kOk;
}

// Groups of ids that match one another besides equal ids and -2 (row: the id
// range, then the ranges it also matches).
struct IdRange {
  // With first 0 and last -1 no id satisfies both bounds, so a default range matches nothing.
  PropertyId first = 0;
  PropertyId last = -1;  // empty unless given
};

// Slots a row doesn't list get the empty default range, so groupMatch can walk all five without a
// count.
struct MatchRow {
  IdRange ids;
  IdRange matches[5];
};

constexpr IdRange kNone{0, -1};

constexpr MatchRow kMatchTable[] = {
    {{20002000, 20002000}, {{20002001, 20002003}, {20002010, 20002011}, {20002023, 20002023}, kNone}},
    {{20002001, 20002003}, {{20002000, 20002000}, {20002010, 20002011}, {20002023, 20002023}, kNone}},
    {{20002004, 20002004}, {{20002010, 20002010}, {20002012, 20002012}, kNone, kNone}},
    {{20002005, 20002005}, {{20002006, 20002008}, {20002011, 20002012}, kNone, kNone}},
    {{20002006, 20002008}, {{20002005, 20002005}, {20002011, 20002012}, kNone, kNone}},
    {{20002010, 20002010}, {{20002000, 20002004}, {20002011, 20002012}, {20002023, 20002023}, kNone}},
    {{20002011, 20002011},
     {{20002000, 20002003}, {20002005, 20002008}, {20002010, 20002010}, {20002012, 20002012},
      {20002023, 20002023}}},
    {{20002012, 20002012}, {{20002004, 20002008}, {20002010, 20002011}, kNone, kNone}},
    {{20002020, 20002021}, {{20002022, 20002023}, kNone, kNone, kNone}},
    {{20002022, 20002022}, {{20002020, 20002021}, {20002023, 20002023}, kNone, kNone}},
    {{20002023, 20002023}, {{20002000, 20002003}, {20002010, 20002011}, {20002020, 20002021}, kNone}},
};

bool inRange(const IdRange& range, PropertyId id) { return id >= range.first && id <= range.last; }

// Looks up the rows holding a and tests b against their ranges, so a pair that is to match in both
// orders needs an entry on both sides. For a = 20002001 the second row accepts 20002000 but not
// 20002002: ids sharing a row do not match through it.
bool groupMatch(PropertyId a, PropertyId b) {
  for (const MatchRow& row : kMatchTable) {
    if (!inRange(row.ids, a)) continue;
    for (const IdRange& range : row.matches) {
      if (inRange(range, b)) return true;
    }
  }
  return false;
}

}  // namespace

Vector3 clampedScale(const Vector3& scale) {
  Vector3 out = scale;
  out.ClampAwayFromZero(Transform::kMinScale);
  for (int i = 0; i < 3; ++i) {
    // A NaN left in the scale would spread into the composed matrices.
    if (std::isnan(out[i])) out[i] = Transform::kMinScale;
  }
  return out;
}

// --- TransformSnapshot ------------------------------------------------------------------------

void TransformSnapshot::Capture(const Transform& transform) {
  // Takes the values together with both counters, since Matches compares the former and
  // RestoreCounters puts back the latter.
  position = transform.GetPosition();
  quaternion = transform.rotation().quaternion();
  scale = transform.GetScale();
  changeCounter = transform.changeCounter();
  scaleCounter = transform.scaleCounter();
}

// True when the counter has moved since Capture and yet the values are back within tolerance. An
// unmoved counter gives false, as there is nothing to take back.
bool TransformSnapshot::Matches(const Transform& transform) const {
  if (transform.changeCounter() == changeCounter) return false;
  return transform.GetPosition().IsNearRelative(position, 1e-6f) &&
         transform.GetScale().IsNearRelative(scale, 1e-6f) &&
         transform.rotation().quaternion().IsNear(quaternion, 1e-4f);
}

// --- Transform ----------------------------------------------------------------------------------

const PropertyDescriptor Transform::kProperties[] = {
    {kPropertyTransformPosition, ValueType::kVector3, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->SetVector3(asTransform(object).GetPosition());
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asTransform(object).SetPosition(value.asVector3());
       return kOk;
     }},
    {kPropertyTransformPositionX, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asTransform(object).GetPosition().x);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) { return setPositionComponent(object, 0, value); }},
    {kPropertyTransformPositionY, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asTransform(object).GetPosition().y);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) { return setPositionComponent(object, 1, value); }},
    {kPropertyTransformPositionZ, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asTransform(object).GetPosition().z);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) { return setPositionComponent(object, 2, value); }},
    {kPropertyTransformOrientation, ValueType::kRotation, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       Rotation rotation;
       // Goes through GetRotation and not rotation(), so the Euler angles are brought up to date
       // before the copy.
       asTransform(object).GetRotation(&rotation);
       out->SetRotation(rotation);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       asTransform(object).SetOrientation(value.rotation());
       return kOk;
     }},
    {kPropertyTransformScale, ValueType::kVector3, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->SetVector3(asTransform(object).GetScale());
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) {
       // A component too near zero is clamped and still reported as kOk.
       asTransform(object).SetScale(value.asVector3());
       return kOk;
     }},
    {kPropertyTransformScaleX, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asTransform(object).GetScale().x);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) { return setScaleComponent(object, 0, value); }},
    {kPropertyTransformScaleY, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asTransform(object).GetScale().y);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) { return setScaleComponent(object, 1, value); }},
    {kPropertyTransformScaleZ, ValueType::kFloat, 0,
     [](ObjectBase& object, int, ValueVariant* out) {
       out->setFloat(asTransform(object).GetScale().z);
       return kOk;
     },
     [](ObjectBase& object, int, const ValueVariant& value) { return setScaleComponent(object, 2, value); }},
};

Transform::Transform() = default;

// Detach has to run while the Transform part still exists, because it passes this to the nodes.
// The qualified name spells out that no override of a derived class is reached from here.
Transform::~Transform() { Transform::Detach(); }

// Lets go of the users from the last to the first, then detaches the base. A spatial node gets the
// chance to drop its own references through transformGone.
void Transform::Detach() {
  while (userCount() > 0) {
    const int count = userCount();
    ObjectBase* user = userAt(count - 1);
    if (user != nullptr && user->IsKindOf(kClassSpatialNode)) {
      // A node may hold the transform as something other than its own
      // (a screen switch node's entries): it decides what to let go.
      static_cast<SpatialNode*>(user)->transformGone(this);
    }
    // If the node has already removed itself, the count has dropped, say from 3 to 2, and removing
    // again would hit another user. Otherwise the entry is removed here, so the loop moves on.
    if (userCount() >= count) RemoveUserAt(count - 1);
  }
  AttributeBase::Detach();
}

bool Transform::IsKindOf(ClassCode code) const {
  return code == kClassTransform || AttributeBase::IsKindOf(code);
}

const PropertyDescriptor* Transform::findProperty(PropertyId id) const {
  // The own table is searched first, so its entries take precedence over the base's.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return AttributeBase::findProperty(id);
}

void Transform::CopyFrom(const ObjectBase& other) {
  if (&other == this) return;
  AttributeBase::CopyFrom(other);
  // The source may be another kind of object; then only the base part is copied. This test is what
  // makes the cast valid.
  if (other.IsKindOf(kClassTransform)) Assign(static_cast<const Transform&>(other));
}

void Transform::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  // The qualified call runs this class's copy even if a derived class overrides CopyFrom.
  Transform::CopyFrom(other);
}

// --- property protocol ------------------------------------------------------------------------

bool Transform::PropertyIdMatches(PropertyId a, PropertyId b) const {
  // The base's rules come first; the table can add matches but not take one away.
  if (AttributeBase::PropertyIdMatches(a, b)) return true;
  return groupMatch(a, b);
}

ValueType Transform::PropertyType(PropertyId id) const {
  // The alias has no entry in kProperties, so its type is answered here.
  if (id == kPropertyTransformOrientationAlias) return ValueType::kRotation;
  return AttributeBase::PropertyType(id);
}

// Asks the node using this transform whether the property may change. The answer counts only if
// outApplies is set, which takes exactly one user, and that a spatial node; with none or several
// the result is false and outApplies stays false.
bool Transform::userAllows(PropertyId id, bool* outApplies) const {
  *outApplies = false;
  if (id < kFirstId || id > kLastOwnId || userCount() != 1) return false;
  ObjectBase* user = userAt(0);
  if (user == nullptr || !user->IsKindOf(kClassSpatialNode)) return false;
  *outApplies = true;
  const SpatialNode* node = static_cast<const SpatialNode*>(user);
  // One comparison is enough because the range test above already excluded ids before the position
  // group.
  if (id <= kPropertyTransformPositionZ) return node->AllowsPositionChange();
  if (id == kPropertyTransformOrientation || id == kPropertyTransformOrientationAlias) {
    return node->AllowsOrientationChange();
  }
  // The ids left over here are treated as scale ids.
  return node->AllowsScaleChange();
}

// Permissive when no single node decides: a transform shared by two nodes reports its own ids as
// writable.
bool Transform::IsPropertyWritable(PropertyId id) const {
  if (id >= kFirstId && id <= kLastOwnId) {
    bool applies = false;
    const bool allowed = userAllows(id, &applies);
    return applies ? allowed : true;
  }
  return AttributeBase::IsPropertyWritable(id);
}

// The strict counterpart of IsPropertyWritable: for own ids it needs a single node that says yes,
// so the same shared transform gives false here.
bool Transform::SecondPropertyTest(PropertyId id) const {
  if (id >= kFirstId && id <= kLastOwnId) {
    bool applies = false;
    const bool allowed = userAllows(id, &applies);
    return applies && allowed;
  }
  return AttributeBase::SecondPropertyTest(id);
}

DisplayUnitCode Transform::GetDisplayUnit(PropertyId id) const {
  if (id >= kPropertyTransformPosition && id <= kPropertyTransformPositionZ) return kUnitLength;
  if (id == kPropertyTransformOrientation || id == kPropertyTransformOrientationAlias) {
    return kUnitOrientation;
  }
  if (id >= kPropertyTransformScale && id <= kPropertyTransformScaleZ) return kUnitScale;
  return AttributeBase::GetDisplayUnit(id);
}

// --- record ------------------------------------------------------------------------------------

ResultCode Transform::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = AttributeBase::WriteBody(writer);
  if (Failed(result)) return result;
  result = mPosition.Write(writer);
  if (Failed(result)) return result;
  // One flag stands for both auxiliary records. Testing the first alone suffices because
  // createAuxiliaryRecords makes them as a pair.
  const bool auxiliary = mAuxiliary != nullptr;
  result = writer.WriteByte(auxiliary ? 1 : 0);
  if (Failed(result)) return result;
  if (auxiliary) {
    result = mAuxiliary->Write(writer);
    if (Failed(result)) return result;
  }
  result = mRotation.Write(writer);
  if (Failed(result)) return result;
  result = mScale.Write(writer);
  if (Failed(result)) return result;
  // The second record comes after the scale, not next to the first; ReadBody expects this order.
  if (auxiliary) {
    result = mSecondAuxiliary->Write(writer);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode Transform::ReadBody(BinaryStreamReader& reader) {
  // The reading sits in a lambda so that its early returns leave only the lambda, and the clamp
  // and change notice below run after a failure too.
  auto read = [&]() -> ResultCode {
    ResultCode result = AttributeBase::ReadBody(reader);
    if (Failed(result)) return result;
    result = mPosition.Read(reader);
    if (Failed(result)) return result;
    std::uint8_t flag = 0;
    result = reader.ReadByte(&flag);
    if (Failed(result)) return result;
    // Other values are refused before the bytes that follow could be read with the wrong layout.
    if (flag > 1) return kReadFailed;
    if (flag == 1) {
      // The boxes must exist before their Read calls; existing ones are reused.
      createAuxiliaryRecords();
      result = mAuxiliary->Read(reader);
      if (Failed(result)) return result;
    }
    result = mRotation.Read(reader);
    if (Failed(result)) return result;
    result = mScale.Read(reader);
    if (Failed(result)) return result;
    if (flag == 1) {
      result = mSecondAuxiliary->Read(reader);
      if (Failed(result)) return result;
    }
    return kOk;
  };
  const ResultCode result = read();
  // Read fills mScale directly, past SetScale, so the limit has to be enforced here.
  mScale = clampedScale(mScale);
  // Fields read before a failure have already replaced the old ones, so the matrices and both
  // counters must follow whatever the result.
  changed(true);
  return result;
}

// --- setters --------------------------------------------------------------------------------------

void Transform::bumpChangeCounter() {
  // Counts on from the last number issued, not from the current one, which RestoreCounters can set
  // back. If a write moved 5 to 6 and was restored to 5, the next change gives 7, so an observer
  // that saw 6 still notices.
  mChangeCounterIssued = nextCounter(mChangeCounterIssued);
  mChangeCounter = mChangeCounterIssued;
}

void Transform::bumpScaleCounter() {
  // Same scheme as the change counter, kept apart so that observers can follow scale changes
  // alone.
  mScaleCounterIssued = nextCounter(mScaleCounterIssued);
  mScaleCounter = mScaleCounterIssued;
}

// Every change makes both matrices stale; the argument only decides whether the scale counter
// moves as well.
void Transform::changed(bool scale) {
  mMatrixStale = true;
  mInverseStale = true;
  bumpChangeCounter();
  if (scale) bumpScaleCounter();
}

void Transform::SetPosition(const Vector3& position) {
  // Setting an equal value must not move the counter or discard composed matrices.
  if (position.Equals(mPosition)) return;
  mPosition = position;
  changed(false);
}

void Transform::SetOrientation(const Rotation& rotation) {
  if (rotation.Equals(mRotation)) return;
  mRotation.Assign(rotation);
  changed(false);
}

// Compares after clamping, so asking again for a scale that was clamped before is no change. The
// returned scale counter is the current one whether or not it moved.
std::int32_t Transform::SetScale(const Vector3& scale) {
  const Vector3 clamped = clampedScale(scale);
  if (!clamped.Equals(mScale)) {
    mScale = clamped;
    changed(true);
  }
  return mScaleCounter;
}

void Transform::ScaleBy(const Vector3& factors) {
  Vector3 scale = mScale;
  scale.MultiplyComponents(factors);
  // Going through SetScale clamps the product, so a factor of 0 leaves a small nonzero scale.
  SetScale(scale);
}

void Transform::Translate(const Vector3& offset) {
  if (offset.IsZero()) return;
  // The offset is added in parent space; the transform's own rotation and scale do not act on it.
  SetPosition(mPosition.plus(offset));
}

void Transform::Assign(const Transform& other) {
  if (&other == this) {
    // Assigning to itself still counts as a change: both matrices go stale and both counters move.
    changed(true);
    return;
  }
  mPosition = other.mPosition;
  // Brings the source's angles up to date first, so that the copy starts with current ones.
  other.mRotation.UpdateEulerAngles();
  mRotation.Assign(other.mRotation);
  mScale = other.mScale;
  // The matrices travel with their stale flags, which saves composing them again. Calling
  // changed() here would throw that away, hence the two separate bumps.
  mMatrix = other.mMatrix;
  mInverse = other.mInverse;
  bumpChangeCounter();
  bumpScaleCounter();
  mMatrixStale = other.mMatrixStale;
  mInverseStale = other.mInverseStale;
}

// Multiplies the transform's matrix by the given one and splits the product back into position,
// rotation and scale. The three setters store the parts, so the change counter can move up to
// three times, or not at all.
void Transform::ApplyParentMatrix(const Matrix4& matrix, const Vector3* factors) {
  // A copy, so the multiplication leaves the cached matrix alone.
  Matrix4 product = GetMatrix();
  product.PostMultiply(matrix);
  // Decompose gets the expected scale as a reference because a matrix doesn't settle the signs: a
  // scale of (-1, -1, 1) and a half turn around z give the same matrix.
  Vector3 reference = mScale;
  if (factors != nullptr) reference.MultiplyComponents(*factors);
  Vector3 position;
  Rotation rotation;
  Vector3 scale;
  product.Decompose(&position, &rotation, &scale, &reference);
  SetPosition(position);
  SetOrientation(rotation);
  SetScale(scale);
}

// Takes back the counter moves of a write that left the values as they were. The snapshot must
// date from just before the write, which the comparison with counterBeforeWrite checks, and
// Matches must hold.
bool Transform::RestoreCounters(const TransformSnapshot& snapshot, std::int32_t counterBeforeWrite) {
  if (snapshot.changeCounter != counterBeforeWrite || !snapshot.Matches(*this)) return false;
  // The issued counters stay where they are, so numbers used in between are not handed out again.
  mChangeCounter = snapshot.changeCounter;
  mScaleCounter = snapshot.scaleCounter;
  return true;
}

// --- getters -----------------------------------------------------------------------------------------

void Transform::GetRotation(Rotation* out) const {
  mRotation.UpdateEulerAngles();
  out->Assign(mRotation);
}

// Composes on demand, even though it is const. The reference is to the cached member, so its
// contents change when the matrix is composed again after a later edit; copy it to keep it.
const Matrix4& Transform::GetMatrix() const {
  if (mMatrixStale) {
    mMatrix.Compose(mPosition, mRotation, mScale);
    mMatrixStale = false;
  }
  return mMatrix;
}

const Matrix4& Transform::GetInverseMatrix() const {
  if (mInverseStale) {
    // Composed from the three parts with its own stale flag, so it doesn't depend on GetMatrix
    // having run. The clamp on the scale keeps the inverse defined.
    mInverse.ComposeInverse(mPosition, mRotation, mScale);
    mInverseStale = false;
  }
  return mInverse;
}

// --- mapping -------------------------------------------------------------------------------------------

void Transform::TransformPoint(Vector3* point) const { point->TransformPoint(GetMatrix()); }

void Transform::MapPoint(const Vector3& point, Vector3* out) const {
  out->SetTransformedPoint(point, GetMatrix());
}

void Transform::TransformDirection(Vector3* vector) const { vector->TransformDirection(GetMatrix()); }

void Transform::MapDirection(const Vector3& vector, Vector3* out) const {
  out->SetTransformedDirection(vector, GetMatrix());
}

void Transform::ParentToLocalPoint(const Vector3& point, Vector3* out) const {
  out->SetTransformedPoint(point, GetInverseMatrix());
}

void Transform::ParentToLocalPointInPlace(Vector3* point) const { point->TransformPoint(GetInverseMatrix()); }

void Transform::ParentToLocalDirection(const Vector3& vector, Vector3* out) const {
  out->SetTransformedDirection(vector, GetInverseMatrix());
}

void Transform::ParentToLocalDirectionInPlace(Vector3* vector) const {
  vector->TransformDirection(GetInverseMatrix());
}

// Normals need the transposed inverse to stay perpendicular to a surface. With scale (2, 1, 1) the
// tangent (1, -1, 0) becomes (2, -1, 0) and the normal (1, 1, 0) becomes (0.5, 1, 0) up to length;
// their dot product is still 0.
void Transform::LocalToParentNormal(const Vector3& normal, Vector3* out) const {
  out->SetTransposedDirection(GetInverseMatrix(), normal);
}

// Goes from the other transform's local space through the parent space to this one's, so both
// transforms must share a parent. The intermediate vector allows out to be the input point.
void Transform::MapPointFrom(const Vector3& point, const Transform& other, Vector3* out) const {
  Vector3 parent;
  other.MapPoint(point, &parent);
  ParentToLocalPoint(parent, out);
}

void Transform::MapNormalFrom(Vector3* normal, const Transform& other) const {
  Vector3 parent;
  other.LocalToParentNormal(*normal, &parent);
  // Going down to local space the roles swap: the inverse of the inverse is the matrix itself, so
  // its transpose is what a normal needs.
  normal->SetTransposedDirection(GetMatrix(), parent);
}

void Transform::ParentToLocalRay(const Ray& ray, Ray* out) const {
  Vector3 origin;
  Vector3 direction;
  ParentToLocalPoint(ray.origin, &origin);
  ParentToLocalDirection(ray.direction, &direction);
  // Read before out is written, so these values survive when out is the same ray.
  const float nearest = ray.nearest;
  const std::uint32_t startFace = ray.startFace;
  const std::int32_t type = ray.type;
  // The bounds are passed on unscaled: an affine map takes origin + t * direction to the mapped
  // origin + t * the mapped direction, so t keeps its meaning while the direction is not
  // normalized.
  out->set(origin, direction, ray.lower, ray.upper);
  out->nearest = nearest;
  out->startFace = startFace;
  out->type = type;
}

// --- drawing --------------------------------------------------------------------------------------------

void Transform::PushMatrix(Renderer& renderer) const {
  // Saving the current matrix before multiplying lets PopMatrix restore it, so the two calls must
  // be paired.
  renderer.PushMatrix();
  renderer.MultiplyMatrix(GetMatrix());
}

void Transform::PopMatrix(Renderer& renderer) const { renderer.PopMatrix(); }

void Transform::DrawAxes(Renderer& renderer) const {
  bool marked = IsPropertyMarked(kAnyProperty);
  if (!marked) {
    // The axes also show as marked when the first user is; a null user counts as unmarked.
    const ObjectBase* user = userAt(0);
    marked = user != nullptr && user->IsPropertyMarked(kAnyProperty);
  }
  DrawAxisTripod(renderer, 1.0f, marked ? 0.5f : 0.0f, marked);
}

// --- auxiliary records ------------------------------------------------------------------------------------

void Transform::createAuxiliaryRecords() {
  // The two tests are separate so that an existing box keeps its contents. Both boxes exist
  // afterwards, which WriteBody relies on.
  if (!mAuxiliary) {
    mAuxiliary = std::make_unique<BoundingBox>();
    mAuxiliary->SetZero();
  }
  if (!mSecondAuxiliary) {
    mSecondAuxiliary = std::make_unique<BoundingBox>();
    mSecondAuxiliary->SetZero();
  }
}

// Makes both records, as does CreateSecondAuxiliaryRecord, because one without the other would
// break the shared flag in the record.
void Transform::CreateAuxiliaryRecord() { createAuxiliaryRecords(); }

void Transform::CreateSecondAuxiliaryRecord() { createAuxiliaryRecords(); }

}  // namespace kestrane
