/*
 * Computes the bounds and the helper drawing of one segment from the link points of the chain that
 * holds it, and stores its link kind in the record. The bounds and Draw first ask chain() for the
 * group and the segment's index, and fall back to a fixed answer when there is none. With a chain,
 * link kind 0 is handled as a single point in the local box and in Draw, and the other kinds as a
 * bone between two points. Editing is open only while the universe's host feature is on.
 */
#include "scene/ChainSegmentNode.h"

#include "behaviours/LinkedChainGroup.h"
#include "core/BinaryStream.h"
#include "render/HelperGeometry.h"
#include "render/Renderer.h"
#include "world/Universe.h"

#include <cmath>

namespace kestrane {

ChainSegmentNode::ChainSegmentNode() = default;

ChainSegmentNode::~ChainSegmentNode() = default;

bool ChainSegmentNode::IsKindOf(ClassCode code) const {
  return code == kClassChainSegmentNode || GroupNode::IsKindOf(code);
}

bool ChainSegmentNode::hostFeatureOn() const {
  const Universe* world = universe();
  return world != nullptr && world->IsHostFeatureOn();
}

bool ChainSegmentNode::IsPropertyWritable(PropertyId id) const {
  // Both conditions must hold: the host feature can close a property that GroupNode leaves open,
  // but cannot open one that GroupNode refuses.
  return hostFeatureOn() && GroupNode::IsPropertyWritable(id);
}

bool ChainSegmentNode::AllowsPositionChange() const { return hostFeatureOn(); }
bool ChainSegmentNode::AllowsOrientationChange() const { return hostFeatureOn(); }
bool ChainSegmentNode::AllowsScaleChange() const { return hostFeatureOn(); }

void ChainSegmentNode::setLinkKind(std::int32_t kind) {
  if (kind >= 0 && kind <= kMaxLinkKind) mLinkKind = kind;
}

// Looks only at the first holder. The index is written only on success, so callers must test the
// returned group before using it.
LinkedChainGroup* ChainSegmentNode::chain(int* outIndex) const {
  ObjectBase* holder = firstHolder();
  // A stream may put a segment under any group: only a chain answers the
  // link-point queries.
  if (holder == nullptr || !holder->IsKindOf(kClassLinkedChainGroup)) return nullptr;
  // The kind test above is what makes this cast valid.
  auto* group = static_cast<LinkedChainGroup*>(holder);
  const int index = group->indexOfChild(this);
  if (index < 0 || index >= group->childCount()) return nullptr;
  *outIndex = index;
  return group;
}

// --- bounds -------------------------------------------------------------------------------------

const BoundingBox* ChainSegmentNode::GetLocalBoundingBox() {
  int index = 0;
  const LinkedChainGroup* group = chain(&index);
  if (group == nullptr) {
    // Outside a chain there are no link points, so a unit cube around the local origin stands in.
    mBox.Set(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    return &mBox;
  }
  if (mLinkKind == 0) {
    Vector3 point;
    group->GetOutgoingLinkPoint(index, &point);
    // Half a unit each way gives a unit cube around the joint: a point at x 3 spans 2.5 to 3.5.
    mBox.Set(point.x - 0.5f, point.y - 0.5f, point.z - 0.5f, point.x + 0.5f, point.y + 0.5f, point.z + 0.5f);
    return &mBox;
  }
  Vector3 start;
  Vector3 end;
  group->GetLinkPoints(index, &start, &end);
  const float length = end.minus(start).length();
  // The corners are shifted by a tenth of the length in y and a twentieth in z, the offsets Draw
  // uses. For a bone from the origin to x 10 they are (0, 1, 0.5) and (10, -1, -0.5).
  mBox.SetFromPoints({start.x, start.y + 0.1f * length, start.z + 0.05f * length},
                     {end.x, end.y - 0.1f * length, end.z - 0.05f * length});
  return &mBox;
}

const BoundingSphere* ChainSegmentNode::GetExactBoundingSphere() {
  int index = 0;
  const LinkedChainGroup* group = chain(&index);
  if (group == nullptr) return nullptr;
  Vector3 start;
  Vector3 end;
  // World points are used here, unlike the local box. The result lives in a member, so the next
  // call overwrites what an earlier pointer shows.
  group->GetLinkPointsInWorld(index, &start, &end);
  mSphere.centre = start.plus(end).times(0.5f);
  mSphere.radius = 0.5f * end.minus(start).length();
  // The square is stored beside the radius and must be updated whenever the radius is.
  mSphere.radiusSquared = mSphere.radius * mSphere.radius;
  return &mSphere;
}

// --- drawing ------------------------------------------------------------------------------------

namespace {

void axisCrossAt(Renderer& renderer, const Vector3& point) {
  renderer.PushMatrix();
  // The push and pop around this keep the shift from reaching later drawing.
  renderer.Translate(point);
  DrawAxisCross(renderer);
  renderer.PopMatrix();
}

void lineLoop(Renderer& renderer, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  renderer.BeginLineLoop();
  renderer.Vertex(a.x, a.y, a.z);
  renderer.Vertex(b.x, b.y, b.z);
  renderer.Vertex(c.x, c.y, c.z);
  renderer.Vertex(d.x, d.y, d.z);
  renderer.End();
}

}  // namespace

void ChainSegmentNode::Draw(RenderContext&, Renderer& renderer) {
  int index = 0;
  const LinkedChainGroup* group = chain(&index);
  if (group == nullptr) {
    DrawAxisCross(renderer);
    return;
  }
  if (mLinkKind == 0) {
    Vector3 point;
    group->GetOutgoingLinkPoint(index, &point);
    axisCrossAt(renderer, point);
    return;
  }
  Vector3 s;
  Vector3 e;
  group->GetLinkPoints(index, &s, &e);
  const Vector3 along = e.minus(s);
  const float length = along.length();
  // The widest part of the bone sits a tenth of the way from the start. For a bone from the origin
  // to x 10, p is (1, 0, 0), a and b lie at y 1 and -1, and c and d at z -0.5 and 0.5.
  const Vector3 p = s.plus(along.times(0.1f));
  // Offsets along the group's axes, not along the bone.
  const Vector3 a = p.plus({0.0f, 0.1f * length, 0.0f});
  const Vector3 b = p.minus({0.0f, 0.1f * length, 0.0f});
  const Vector3 c = p.minus({0.0f, 0.0f, 0.05f * length});
  const Vector3 d = p.plus({0.0f, 0.0f, 0.05f * length});
  // Two loops run from start to end, one through the y offsets and one through the z offsets; the
  // third joins the four offset points as a ring.
  lineLoop(renderer, s, a, e, b);
  lineLoop(renderer, s, c, e, d);
  lineLoop(renderer, a, c, b, d);
  if (IsLinkKindTwoOrFour()) axisCrossAt(renderer, e);
}

// --- record -------------------------------------------------------------------------------------

ResultCode ChainSegmentNode::WriteBody(BinaryStreamWriter& writer) {
  const ResultCode result = GroupNode::WriteBody(writer);
  if (Failed(result)) return result;
  // ReadBody reads the kind with the same size argument, so the two have to change together.
  return writer.WriteSizedInt(6, static_cast<std::uint32_t>(mLinkKind));
}

ResultCode ChainSegmentNode::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = GroupNode::ReadBody(reader);
  if (Failed(result)) return result;
  std::uint32_t kind = 0;
  result = reader.ReadSizedInt(6, &kind);
  if (Failed(result)) return result;
  // The value is unsigned, so one upper bound covers the whole range. It is stored only after this
  // test, so a bad kind leaves mLinkKind as it was.
  if (kind > static_cast<std::uint32_t>(kMaxLinkKind)) return kReadFailed;
  mLinkKind = static_cast<std::int32_t>(kind);
  return kOk;
}

}  // namespace kestrane
