// LinkedChainGroup: the group that holds the segments of a linked chain
// (the one- and two-bone chains derive from it). What the chain segment
// nodes ask of it is declared here: the link points of member i, chosen by
// the member's own link kind, in the group's frame or in world coordinates.
// The chains keep the points themselves and hand them out through the two
// protected operations.
#pragma once

#include "core/Vector3.h"
#include "scene/ShapeGroup.h"

namespace kestrane {

inline constexpr ClassCode kClassLinkedChainGroup = 15;

class LinkedChainGroup : public ShapeGroup {
 public:
  LinkedChainGroup();
  ~LinkedChainGroup() override;

  // Answers 9 as its type code, as a shape group does.
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;

  // For a member of link kind 2 or 4 (0, 0, 0); for kinds 0, 1 and 3 the
  // member's outgoing link point as the chain keeps it. Any other kind, a
  // member that is no chain segment and an index out of range leave *out
  // unchanged.
  void GetOutgoingLinkPoint(int member, Vector3* out) const;
  // The member's incoming link point as start, GetOutgoingLinkPoint as end;
  // both unchanged for an index out of range.
  void GetLinkPoints(int member, Vector3* outStart, Vector3* outEnd) const;
  // GetLinkPoints mapped through the group's transform and those of the
  // groups above it.
  void GetLinkPointsInWorld(int member, Vector3* outStart, Vector3* outEnd) const;

 protected:
  // The points that the chain computed for member i (0 <= i < childCount()),
  // in the group's frame.
  [[nodiscard]] virtual Vector3 incomingLinkPointAt(int member) const = 0;
  [[nodiscard]] virtual Vector3 outgoingLinkPointAt(int member) const = 0;
};

}  // namespace kestrane
