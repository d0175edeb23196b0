// ChainSegmentNode: a member of a linked chain group. It has no geometry of
// its own and draws itself as a bone (three line loops between the link
// points the chain computes for it) or as a joint marker (an axis cross),
// by its link kind 0..4, which the chain group interprets. A segment that
// is not held by a chain group, or not found in it, draws an axis cross.
#pragma once

#include "core/BoundingBox.h"
#include "scene/SpatialNode.h"

#include <cstdint>

namespace kestrane {

class LinkedChainGroup;

inline constexpr ClassCode kClassChainSegmentNode = 14;

class ChainSegmentNode : public GroupNode {
 public:
  static constexpr std::uint16_t kBeginTag = 3154;
  static constexpr std::int32_t kMaxLinkKind = 4;

  ChainSegmentNode();
  ~ChainSegmentNode() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassChainSegmentNode; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  // The visual-node test while the host feature is on, else false.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  // --- family operations --------------------------------------------------------------------
  [[nodiscard]] bool IsChainSegmentNode() const override { return true; }
  // Recomputed on every call from the chain's link points.
  [[nodiscard]] const BoundingBox* GetLocalBoundingBox() override;
  // Midway between the world link points, half their distance; null
  // outside a chain.
  [[nodiscard]] const BoundingSphere* GetExactBoundingSphere() override;
  void Draw(RenderContext& context, Renderer& renderer) override;
  // Each answers the universe's host feature (false without a universe).
  [[nodiscard]] bool AllowsPositionChange() const override;
  [[nodiscard]] bool AllowsOrientationChange() const override;
  [[nodiscard]] bool AllowsScaleChange() const override;

  // --- operations ---------------------------------------------------------------------------
  // Kinds 2 and 4: joints with their own switch stay out of the driven-channel search.
  [[nodiscard]] bool IsLinkKindTwoOrFour() const { return mLinkKind == 2 || mLinkKind == 4; }

  // --- record -------------------------------------------------------------------------------
  // The visual-node body, then the link kind (one byte).
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // A link kind outside 0..4 fails the read with -4.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- fields -------------------------------------------------------------------------------
  [[nodiscard]] std::int32_t linkKind() const { return mLinkKind; }
  // Kinds outside 0..4 are ignored.
  void setLinkKind(std::int32_t kind);

 private:
  // The chain group that holds the node first, and the node's index in it;
  // null when there is none or the node is not among its members.
  LinkedChainGroup* chain(int* outIndex) const;
  bool hostFeatureOn() const;

  BoundingBox mBox;
  BoundingSphere mSphere;
  std::int32_t mLinkKind = 0;
};

}  // namespace kestrane
