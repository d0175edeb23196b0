/*
 * Picks the link points of a chain member by its link kind and carries them from the group's frame
 * out to world coordinates. The points come from the derived chain through two virtual operations,
 * and nothing is stored here.
 */
#include "behaviours/LinkedChainGroup.h"

#include "scene/ChainSegmentNode.h"
#include "scene/Transform.h"

namespace kestrane {

LinkedChainGroup::LinkedChainGroup() = default;

LinkedChainGroup::~LinkedChainGroup() = default;

bool LinkedChainGroup::IsKindOf(ClassCode code) const {
  return code == kClassLinkedChainGroup || ShapeGroup::IsKindOf(code);
}

void LinkedChainGroup::GetOutgoingLinkPoint(int member, Vector3* out) const {
  const SpatialNode* child = childAt(member);
  if (child == nullptr || !child->IsChainSegmentNode()) return;
  switch (static_cast<const ChainSegmentNode*>(child)->linkKind()) {
    case 2:
    case 4:
      *out = Vector3();
      break;
    case 0:
    case 1:
    case 3:
      *out = outgoingLinkPointAt(member);
      break;
    default:
      break;
  }
}

void LinkedChainGroup::GetLinkPoints(int member, Vector3* outStart, Vector3* outEnd) const {
  // Tested first because incomingLinkPointAt may be asked only for members from 0 up to
  // childCount() - 1.
  if (member < 0 || member >= childCount()) return;
  *outStart = incomingLinkPointAt(member);
  GetOutgoingLinkPoint(member, outEnd);
}

void LinkedChainGroup::GetLinkPointsInWorld(int member, Vector3* outStart, Vector3* outEnd) const {
  GetLinkPoints(member, outStart, outEnd);
  const SpatialNode* node = this;
  // The group's own transform is applied first and the outer ones after it, since each maps into
  // the frame that the next one starts from. The depth limit ends the walk if holders form a
  // cycle.
  for (int depth = 0; node != nullptr && depth < kMaxHolderDepth; ++depth) {
    if (const Transform* placement = node->transform()) {
      placement->TransformPoint(outStart);
      placement->TransformPoint(outEnd);
    }
    const ObjectBase* holder = node->firstHolder();
    node = holder != nullptr && holder->IsSpatialNode() ? static_cast<const SpatialNode*>(holder) : nullptr;
  }
}

}  // namespace kestrane
