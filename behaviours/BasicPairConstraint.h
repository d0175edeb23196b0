// BasicPairConstraint: the pair constraint that holds a movable object
// relative to a parent at evaluation order 1000. Its offsets and locks are
// not writable through property paths (the page's movable-object commands
// edit them directly), and the universe keeps its locks so that it holds
// only the channels no other active driver moves. Also here:
// FindBasicPairConstraint.
#pragma once

#include "behaviours/PairConstraint.h"

namespace kestrane {

inline constexpr ClassCode kClassBasicPairConstraint = 66;

class BasicPairConstraint : public PairConstraint {
 public:
  static constexpr int kEvaluationOrder = 1000;
  static constexpr std::uint16_t kBeginTag = 10220;

  BasicPairConstraint();
  ~BasicPairConstraint() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassBasicPairConstraint; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return kBeginTag; }
  [[nodiscard]] std::uint16_t EndTag() const override { return kBeginTag + 1; }
  // False for 40206000..40206007.
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;

  [[nodiscard]] bool AlwaysFollowsDrag() const override { return true; }
  [[nodiscard]] bool GetNodeFlag() const override { return false; }
  [[nodiscard]] int EvaluationOrder() const override { return kEvaluationOrder; }

  // A new constraint on the object's order-1000 transform node (made when
  // missing) with this reference, frame and locks, its offsets captured in
  // that frame from the present placement, added to the world active.
  Constraint* CreateCopyFor(Transform* object) override;
};

// The BasicPairConstraint that writes the transform's order-1000 transform
// node, or null.
[[nodiscard]] BasicPairConstraint* FindBasicPairConstraint(const Transform* transform);

}  // namespace kestrane
