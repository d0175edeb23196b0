#include "scene/MeshNode.h"

#include "core/BinaryStream.h"
#include "media/Texture.h"
#include "render/HelperGeometry.h"
#include "render/MeshDrawMode.h"
#include "render/PickingGlRenderer.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/ParticleSystem.h"
#include "scene/Transform.h"
#include "scene/VertexGeometry.h"
#include "world/Universe.h"

#include <cmath>
#include <limits>

namespace kestrane {

namespace {

// Count word of the geometry's change bracket.
constexpr std::uint32_t kCountWord = change::kCounts;
// The transform key of a node without a transform: not -1 (invalid).
constexpr std::int32_t kNoTransformKey = std::numeric_limits<std::int32_t>::min();

// The mesh node as the geometry sees its holders.
void holderCountChanged(ObjectBase& holder, VertexGeometry&, int delta) {
  MeshNode& node = static_cast<MeshNode&>(holder);
  if (!node.IsFirstUserOfGeometry()) return;
  for (int i = 0; i < node.userCount(); ++i) {
    ObjectBase* group = node.userAt(i);
    if (group == nullptr || !group->IsSpatialNode()) continue;
    SpatialNode* spatial = static_cast<SpatialNode*>(group);
    if (delta > 0) {
      spatial->AddVertexCount(&node, delta);
    } else {
      spatial->SubtractVertexCount(&node, -delta);
    }
  }
}

// An old stream's particle colour waits for the holder's material.
void tellParticleSystem(VertexGeometry* geometry) {
  if (geometry != nullptr && geometry->IsKindOf(kClassParticleSystem)) {
    static_cast<ParticleSystem*>(geometry)->OnHoldersLinked();
  }
}

ObjectBase* holderMaterial(ObjectBase& holder) { return static_cast<MeshNode&>(holder).material(); }

void installHolderHooks() {
  static const bool installed = [] {
    VertexGeometry::HolderHooks hooks;
    hooks.vertexCountChanged = &holderCountChanged;
    hooks.material = &holderMaterial;
    VertexGeometry::setHolderHooks(hooks);
    return true;
  }();
  (void)installed;
}

// The vertex count as the groups number it.
int countedVertexCount(VertexGeometry& geometry) {
  geometry.BeginChange(kCountWord);
  const int n = geometry.vertexCount();
  geometry.EndChange();
  return n;
}

// Tells every holder group of the node that n vertices joined (sign > 0) or
// left its leaf numbering.
void tellGroups(MeshNode& node, int n, int sign) {
  if (n == 0) return;
  for (int i = 0; i < node.userCount(); ++i) {
    ObjectBase* group = node.userAt(i);
    if (group == nullptr || !group->IsSpatialNode()) continue;
    SpatialNode* spatial = static_cast<SpatialNode*>(group);
    if (sign > 0) {
      spatial->AddVertexCount(&node, n);
    } else {
      spatial->SubtractVertexCount(&node, n);
    }
  }
}

void setPartBit(ObjectBase& object, bool on) {
  const std::uint8_t flags = object.partFlags();
  object.setPartFlags(on ? static_cast<std::uint8_t>(flags | MeshNode::kPartFlagLater)
                         : static_cast<std::uint8_t>(flags & ~MeshNode::kPartFlagLater));
}

// The sphere of a box: the midpoint of the two mapped extreme corners and
// the largest distance from it to the eight mapped corners.
void boundingSphereOfBox(const BoundingBox* box, const Transform* transform, BoundingSphere* out) {
  if (box == nullptr || box->min.x > box->max.x) {
    out->Clear();
    return;
  }
  auto map = [transform](const Vector3& p) {
    Vector3 q = p;
    if (transform != nullptr) transform->MapPoint(p, &q);
    return q;
  };
  const Vector3 a = map(box->min);
  const Vector3 b = map(box->max);
  const Vector3 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
  float largest = 0.0f;
  for (int k = 0; k < 8; ++k) {
    const Vector3 corner((k & 1) != 0 ? box->max.x : box->min.x, (k & 2) != 0 ? box->max.y : box->min.y,
                         (k & 4) != 0 ? box->max.z : box->min.z);
    const float d = map(corner).minus(centre).LengthSquared();
    if (d > largest) largest = d;
  }
  out->centre = centre;
  out->radiusSquared = largest;
  out->radius = std::sqrt(largest);
}

}  // namespace

// --- MeshNode -------------------------------------------------------------------------------------

MeshNode::MeshNode() { installHolderHooks(); }

MeshNode::~MeshNode() { MeshNode::Detach(); }

bool MeshNode::IsKindOf(ClassCode code) const { return code == kClassMeshNode || GroupNode::IsKindOf(code); }

bool MeshNode::isRegistered() const { return owner() != nullptr && tableIndex() != kNotRegistered; }

void MeshNode::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  if (other.IsSpatialNode()) {
    SubstituteNodeFrom(static_cast<const SpatialNode&>(other));
  } else {
    ObjectBase::CopyFrom(other);
  }
  resetSphereKeys();
}

void MeshNode::Detach() {
  leaveGeometry();
  if (mMaterial != nullptr) {
    const int index = mMaterial->findUser(this);
    if (index >= 0) mMaterial->RemoveUserAt(index);
    mMaterial = nullptr;
  }
  mViewModes.Clear();
  GroupNode::Detach();
}

void MeshNode::CopyFromWithTransform(const SpatialNode&, Transform*) {}

bool MeshNode::IsTextNode() const { return mGeometry != nullptr && mGeometry->IsKindOf(kClassTextShape); }

bool MeshNode::IsRasterText() const { return IsTextNode() && mGeometry->GetBool(kPropertyTextRaster, 0); }

bool MeshNode::AllowsPositionChange() const {
  return !(IsRasterText() && !mGeometry->GetBool(kPropertyTextRasterMovable, 0));
}

bool MeshNode::AllowsOrientationChange() const { return !IsRasterText(); }

bool MeshNode::AllowsScaleChange() const { return !IsRasterText(); }

const BoundingBox* MeshNode::GetLocalBoundingBox() {
  return mGeometry != nullptr ? &mGeometry->GetBounds() : nullptr;
}

float MeshNode::GetEffectiveTransparency() const {
  const float own = effectiveTransparency();
  const Material* material = mMaterial;
  if (material == nullptr) {
    Universe* u = universe();
    ObjectBase* fallback = u != nullptr ? u->GetDefaultMaterial() : nullptr;
    if (fallback != nullptr && fallback->IsKindOf(kClassMaterial)) material = static_cast<Material*>(fallback);
  }
  if (material == nullptr) return own;
  return material->transparency() > own ? material->transparency() : own;
}

// --- geometry -------------------------------------------------------------------------------------

bool MeshNode::IsFirstUserOfGeometry() const { return mGeometry != nullptr && mGeometry->userAt(0) == this; }

void MeshNode::leaveGeometry() {
  VertexGeometry* geometry = mGeometry;
  if (geometry == nullptr) return;
  const bool wasFirst = IsFirstUserOfGeometry();
  int n = 0;
  if (wasFirst) {
    n = countedVertexCount(*geometry);
    tellGroups(*this, n, -1);
  }
  const int index = geometry->findUser(this);
  if (index >= 0) geometry->RemoveUserAt(index);
  if (wasFirst && geometry->userCount() > 0) {
    ObjectBase* next = geometry->userAt(0);
    if (next != nullptr && next->IsKindOf(kClassMeshNode)) tellGroups(*static_cast<MeshNode*>(next), n, +1);
  }
  mGeometry = nullptr;
}

void MeshNode::SetGeometry(VertexGeometry* geometry) {
  if (geometry == mGeometry) return;
  VertexGeometry* old = mGeometry;
  leaveGeometry();
  if (geometry != nullptr) {
    ObjectBase* first = geometry->userAt(0);
    if (first != nullptr && first->IsKindOf(kClassMeshNode)) {
      geometry->AddUser(this, nullptr);
    } else {
      geometry->InsertUserAt(this, 0);
    }
  }
  mGeometry = geometry;
  resetSphereKeys();
  if (IsFirstUserOfGeometry()) tellGroups(*this, countedVertexCount(*geometry), +1);
  tellParticleSystem(mGeometry);
  if (isRegistered()) {
    if (Universe* u = universe()) u->OnGeometryChanged(this, old);
  }
}

void MeshNode::ReleaseGeometry() {
  VertexGeometry* old = mGeometry;
  leaveGeometry();
  resetSphereKeys();
  if (old != nullptr && isRegistered()) {
    if (Universe* u = universe()) u->OnGeometryChanged(this, old);
  }
}

void MeshNode::SetTransformAndGeometry(Transform* transform, VertexGeometry* geometry) {
  SetTransform(transform);
  SetGeometry(geometry);
}

void MeshNode::SetMaterial(Material* material, bool goingAway) {
  if (material == mMaterial) return;
  Material* old = mMaterial;
  if (old != nullptr && !goingAway) {
    const int index = old->findUser(this);
    if (index >= 0) old->RemoveUserAt(index);
  }
  if (material != nullptr) material->AddUser(this, nullptr);
  mMaterial = material;
  tellParticleSystem(mGeometry);
  if (isRegistered()) {
    if (Universe* u = universe()) u->RefreshDrawModes(this, false);
  }
}

// --- draw modes ----------------------------------------------------------------------------------

void MeshNode::SetViewRepresentation(int viewIndex, MeshDrawMode* mode) {
  if (viewIndex < 0) return;
  // Grown to the index asked for: after a compacting release the registry
  // may set an index beyond the end.
  while (mViewModes.count() <= viewIndex) {
    if (!mViewModes.append(nullptr)) return;
  }
  mViewModes.set(viewIndex, mode);
  if (mode != nullptr) {
    mode->setGeometry(mGeometry);
    mode->setDirty(MeshDrawMode::kDirtyAll);
  }
}

MeshDrawMode* MeshNode::GetViewRepresentation(int viewIndex) const {
  if (viewIndex < 0 || viewIndex >= mViewModes.count()) return nullptr;
  return mViewModes.getAs<MeshDrawMode>(viewIndex);
}

void MeshNode::RemoveViewRepresentationAt(int viewIndex) {
  if (viewIndex < 0 || viewIndex >= mViewModes.count()) return;
  mViewModes.RemoveAt(viewIndex);
}

void MeshNode::ClearViewRepresentations() { mViewModes.Clear(); }

// --- drawing ---------------------------------------------------------------------------------------

void MeshNode::Draw(RenderContext& context, Renderer& renderer) {
  const int index = context.camera != nullptr ? context.camera->viewIndex() : -1;
  if (MeshDrawMode* mode = GetViewRepresentation(index)) {
    mode->PrepareAndDraw(*this, context, renderer);
    return;
  }
  if (mGeometry != nullptr) mGeometry->DrawOutline(this, context, renderer);
}

void MeshNode::DrawGeometry(RenderContext& context, Renderer& renderer) {
  if (mGeometry == nullptr) return;
  const bool pick = context.passKind == 2;
  if (pick) {
    unsigned int name = 0;
    if (renderer.GetKind() == kRendererKindPicking) {
      name = static_cast<PickingGlRenderer&>(renderer).nameForObject(mGeometry);
    }
    renderer.PushName(name);
  }
  mGeometry->DrawVertexMarkers(context, renderer, IsFirstUserOfGeometry());
  if (pick) renderer.PopName();
}

void MeshNode::SetPartFlag(bool on) {
  setPartBit(*this, on);
  if (mGeometry != nullptr && mGeometry->IsKindOf(kClassShape)) setPartBit(*mGeometry, on);
  if (mMaterial != nullptr && mMaterial->texture() != nullptr) setPartBit(*mMaterial->texture(), on);
}

void MeshNode::SetPartIndex(int value) {
  setLoadClass(value);
  if (mGeometry != nullptr && mGeometry->IsKindOf(kClassShape)) mGeometry->setLoadClass(value);
  if (mMaterial != nullptr && mMaterial->texture() != nullptr) mMaterial->texture()->setLoadClass(value);
}

// --- spheres -----------------------------------------------------------------------------------------

void MeshNode::resetSphereKeys() {
  mExactGeometryKey = GeometryStamp();
  mExactTransformKey = -1;
  mExactScaleKey = -1;
  mBoxGeometryKey = GeometryStamp();
  mBoxTransformKey = -1;
}

MeshNode::GeometryStamp MeshNode::stampOf() const {
  GeometryStamp stamp;
  stamp.positions = mGeometry->positionChanges();
  stamp.topology = mGeometry->topologyChanges();
  stamp.build = mGeometry->buildRevision();
  stamp.count = mGeometry->vertexCount();
  return stamp;
}

void MeshNode::updateExactCentre() {
  const Transform* t = transform();
  if (t != nullptr) {
    t->MapPoint(mExactLocalCentre, &mExact.centre);
    mExactTransformKey = t->changeCounter();
  } else {
    mExact.centre = mExactLocalCentre;
    mExactTransformKey = kNoTransformKey;
  }
}

void MeshNode::computeExactSphere() {
  const Transform* t = transform();
  const int count = mGeometry->vertexCount();
  ++mSphereWalks;
  if (count == 0) {
    mExactLocalCentre = Vector3();
    mExact.centre = t != nullptr ? t->GetPosition() : Vector3();
    mExact.radius = 0.0f;
    mExact.radiusSquared = 0.0f;
    return;
  }
  const Vector3 scale = t != nullptr ? t->GetScale() : Vector3(1.0f, 1.0f, 1.0f);
  const bool uniform = FloatsEqual(scale.x, scale.y) && FloatsEqual(scale.y, scale.z);
  const VertexRecord* records = mGeometry->vertices();
  auto point = [&](int i) {
    const Vector3 p = records[i].position();
    if (uniform || t == nullptr) return p;
    Vector3 q;
    t->MapPoint(p, &q);
    return q;
  };

  // Extreme points per axis.
  Vector3 lo[3];
  Vector3 hi[3];
  const Vector3 first = point(0);
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = first;
  for (int i = 1; i < count; ++i) {
    const Vector3 p = point(i);
    for (int a = 0; a < 3; ++a) {
      if (p[a] < lo[a][a]) {
        lo[a] = p;
      } else if (p[a] > hi[a][a]) {
        hi[a] = p;
      }
    }
  }
  const float dx = hi[0].minus(lo[0]).LengthSquared();
  const float dy = hi[1].minus(lo[1]).LengthSquared();
  const float dz = hi[2].minus(lo[2]).LengthSquared();
  float d = dz;
  if (dx > dy && dx > dz) {
    d = dx;
  } else if (dy > dx && dy > dz) {
    d = dy;
  }
  Vector3 centre((lo[0].x + hi[0].x) * 0.5f, (lo[1].y + hi[1].y) * 0.5f, (lo[2].z + hi[2].z) * 0.5f);
  float radiusSquared = d / 4.0f;
  float radius = std::sqrt(radiusSquared);

  // Growth, visiting the first and the second half in turn.
  const int h = (count + 1) / 2;
  auto grow = [&](int i) {
    const Vector3 p = point(i);
    const float distanceSquared = p.minus(centre).LengthSquared();
    if (distanceSquared <= radiusSquared) return;
    const float distance = std::sqrt(distanceSquared);
    const float next = (distance + radius) * 0.5f;
    centre = centre.times(next).plus(p.times(distance - next)).times(1.0f / distance);
    radius = next;
    radiusSquared = next * next;
  };
  for (int i = 0; i < h; ++i) {
    grow(i);
    if (i + h < count) grow(i + h);
  }

  if (uniform) {
    mExactLocalCentre = centre;
    if (t != nullptr) {
      t->MapPoint(centre, &mExact.centre);
    } else {
      mExact.centre = centre;
    }
    mExact.radius = radius * std::fabs(scale.x);
  } else {
    mExact.centre = centre;
    t->ParentToLocalPoint(centre, &mExactLocalCentre);
    mExact.radius = radius;
  }
  mExact.radiusSquared = mExact.radius * mExact.radius;
}

const BoundingSphere* MeshNode::GetExactBoundingSphere() {
  if (mGeometry == nullptr) return nullptr;
  mGeometry->BeginChange(change::kPositions);
  const Transform* t = transform();
  const GeometryStamp stamp = stampOf();
  const std::int32_t scaleKey = t != nullptr ? t->scaleCounter() : kNoTransformKey;
  const std::int32_t transformKey = t != nullptr ? t->changeCounter() : kNoTransformKey;
  if (stamp == mExactGeometryKey && scaleKey == mExactScaleKey) {
    if (transformKey != mExactTransformKey) updateExactCentre();
  } else {
    computeExactSphere();
    mExactGeometryKey = stamp;
    mExactScaleKey = scaleKey;
    mExactTransformKey = transformKey;
  }
  mGeometry->EndChange();
  return &mExact;
}

const BoundingSphere* MeshNode::GetBoundingSphere() {
  if (mGeometry == nullptr) return nullptr;
  mGeometry->BeginChange(change::kPositions);
  const Transform* t = transform();
  const GeometryStamp stamp = stampOf();
  const std::int32_t scaleKey = t != nullptr ? t->scaleCounter() : kNoTransformKey;
  const std::int32_t transformKey = t != nullptr ? t->changeCounter() : kNoTransformKey;
  const BoundingSphere* answer = nullptr;
  if (stamp == mExactGeometryKey && scaleKey == mExactScaleKey) {
    if (transformKey != mExactTransformKey) updateExactCentre();
    answer = &mExact;
  } else if (stamp == mBoxGeometryKey && transformKey == mBoxTransformKey) {
    answer = &mBoxSphere;
  } else {
    boundingSphereOfBox(&mGeometry->GetBounds(), t, &mBoxSphere);
    mBoxGeometryKey = stamp;
    mBoxTransformKey = transformKey;
    answer = &mBoxSphere;
  }
  mGeometry->EndChange();
  return answer;
}

// --- record ----------------------------------------------------------------------------------------

ResultCode MeshNode::WriteLinks(BinaryStreamWriter& writer) {
  ResultCode result = GroupNode::WriteLinks(writer);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kWriteFailed;
  result = writer.WritePackedBools2(IsFirstUserOfGeometry(), mMaterial != nullptr);
  if (!Failed(result)) result = table->WriteObjectRef(writer, mGeometry);
  if (!Failed(result) && mMaterial != nullptr) result = table->WriteObjectRef(writer, mMaterial);
  return Failed(result) ? result : kOk;
}

ResultCode MeshNode::ReadLinks(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadLinks(reader);
  if (Failed(result)) return result;
  UniverseServices* table = owner();
  if (table == nullptr) return kReadFailed;
  bool firstUser = false;
  bool hasMaterial = false;
  result = reader.ReadPackedBools2(&firstUser, &hasMaterial);
  if (Failed(result)) return result;
  ObjectBase* object = nullptr;
  result = table->ReadObjectRef(reader, kClassVertexGeometry, &object);
  if (Failed(result) || object == nullptr || !object->IsKindOf(kClassVertexGeometry)) {
    return Failed(result) ? result : kReadFailed;
  }
  VertexGeometry* geometry = static_cast<VertexGeometry*>(object);
  if (geometry != mGeometry) {
    // The leaf counts are rebuilt by the section's root once it is loaded.
    if (mGeometry != nullptr) {
      const int index = mGeometry->findUser(this);
      if (index >= 0) mGeometry->RemoveUserAt(index);
    }
    if (firstUser) {
      geometry->InsertUserAt(this, 0);
    } else {
      geometry->AddUser(this, nullptr);
    }
    mGeometry = geometry;
    resetSphereKeys();
  }
  if (!hasMaterial) return kOk;
  object = nullptr;
  result = table->ReadObjectRef(reader, kClassMaterial, &object);
  if (Failed(result) || object == nullptr || !object->IsKindOf(kClassMaterial)) {
    return Failed(result) ? result : kReadFailed;
  }
  Material* material = static_cast<Material*>(object);
  if (material != mMaterial) {
    if (mMaterial != nullptr) {
      const int index = mMaterial->findUser(this);
      if (index >= 0) mMaterial->RemoveUserAt(index);
    }
    material->AddUser(this, nullptr);
    mMaterial = material;
  }
  return kOk;
}

// --- ShapeNode -------------------------------------------------------------------------------------

ShapeNode::ShapeNode() = default;

ShapeNode::~ShapeNode() = default;

bool ShapeNode::IsKindOf(ClassCode code) const { return code == kClassShapeNode || GroupNode::IsKindOf(code); }

void ShapeNode::SubstituteFrom(ObjectBase& other) {
  DropDynamicProperties();
  if (other.IsSpatialNode()) {
    SubstituteNodeFrom(static_cast<const SpatialNode&>(other));
  } else {
    ObjectBase::CopyFrom(other);
  }
}

void ShapeNode::Draw(RenderContext&, Renderer& renderer) { DrawAxisCross(renderer); }

}  // namespace kestrane
