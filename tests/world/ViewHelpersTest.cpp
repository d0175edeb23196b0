// The helpers pass of a View on a recording target: the interaction
// target's gizmo, and for a constraint with marked properties the selection
// box of its gizmo frame.
#include "world/View.h"

#include "tests/world/ViewTestSupport.h"
#include "behaviours/Constraint.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// An activation-locked constraint (no streamed one is) whose gizmo box is
// the unit cube around its gizmo position; it counts box rebuilds.
class LockedConstraint : public Constraint {
 public:
  ClassCode TypeCode() const override { return 1063; }
  TypedObject* Self() override { return this; }
  bool IsActivationLocked() const override { return true; }
  ResultCode Evaluate() override { return kNothingDone; }
  Transform* GetDrivenTransform() const override { return nullptr; }
  Transform* GetReferenceTransform() const override { return nullptr; }
  void GetGizmoPosition(Vector3* out) override { *out = {2.0f, 0.0f, 0.0f}; }
  void RecomputeBoundingBox() override {
    Constraint::RecomputeBoundingBox();
    box().Set(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    ++rebuilds;
  }
  void DrawGizmo(RenderContext*, Renderer* renderer) override { renderer->SetPointSize(7.0f); }

  int rebuilds = 0;
};

class ViewHelpersTest : public testing::Test {
 protected:
  void SetUp() override {
    world.bind(&target, 1);
    constraint = new LockedConstraint;
    ASSERT_TRUE(world.universe->AddNodeAt(constraint, 0, true));
    ASSERT_EQ(world.universe->engineClock()->interactionTarget(), constraint);
    context.renderFlags = View::kRenderFlagSelectionBoxes;
    context.frameFlag2 = 1;  // helpers shown
    target.clearCalls();
  }

  // The calls between the matrix push and pop that frame the box.
  std::vector<std::string> boxCalls() const {
    std::vector<std::string> names = target.callNames();
    const auto push = std::find(names.begin(), names.end(), "PushMatrix");
    if (push == names.end()) return {};
    const auto pop = std::find(push, names.end(), "PopMatrix");
    return {push, pop == names.end() ? names.end() : pop + 1};
  }

  ViewWorld world;
  RecordingRenderer target;
  LockedConstraint* constraint = nullptr;
  RenderContext context;
};

TEST_F(ViewHelpersTest, AMarkedConstraintGetsItsBoxInItsGizmoFrameThenItsGizmo) {
  constraint->MarkProperty(40206000);
  world.view.DrawHelpers(context);
  const std::vector<std::string> box = boxCalls();
  ASSERT_GE(box.size(), 4u);
  EXPECT_EQ(box[1], "MultiplyMatrix");
  EXPECT_GT(target.countOf("SetLineWidth"), 0);
  // Highlighted (yellow) while the whole-object mark is clear.
  bool yellow = false;
  for (const RecordedCall& call : target.calls()) {
    if (call.name == "SetColor" && call.arguments.size() >= 3 && call.arguments[0] == 1.0 &&
        call.arguments[1] == 1.0 && call.arguments[2] == 0.0) {
      yellow = true;
    }
  }
  EXPECT_TRUE(yellow);
  EXPECT_EQ(target.countOf("SetPointSize"), 1) << "the gizmo is drawn after the box";
}

TEST_F(ViewHelpersTest, TheWholeObjectMarkDrawsTheBoxUnhighlighted) {
  constraint->MarkProperty(kAnyProperty);
  constraint->MarkProperty(40206000);
  world.view.DrawHelpers(context);
  bool orange = false;
  for (const RecordedCall& call : target.calls()) {
    if (call.name == "SetColor" && call.arguments.size() >= 3 && call.arguments[0] == 1.0 &&
        call.arguments[1] == 0.5 && call.arguments[2] == 0.0) {
      orange = true;
    }
  }
  EXPECT_TRUE(orange);
}

TEST_F(ViewHelpersTest, NoBoxWithoutMarksFlagOrHelpers) {
  world.view.DrawHelpers(context);
  EXPECT_TRUE(boxCalls().empty()) << "no marked properties";
  EXPECT_EQ(target.countOf("SetPointSize"), 1);

  constraint->MarkProperty(40206000);
  target.clearCalls();
  RenderContext noFlag = context;
  noFlag.renderFlags = 0;
  world.view.DrawHelpers(noFlag);
  EXPECT_TRUE(boxCalls().empty()) << "selection boxes off";
  EXPECT_EQ(target.countOf("SetPointSize"), 1);
}

// The box is rebuilt when the constraint marks it stale (each evaluation
// does), not only once.
TEST_F(ViewHelpersTest, AStaleBoxIsRebuiltWhenDrawn) {
  constraint->MarkProperty(40206000);
  world.view.DrawHelpers(context);
  world.view.DrawHelpers(context);
  EXPECT_EQ(constraint->rebuilds, 1);
  constraint->markBoxStale();
  world.view.DrawHelpers(context);
  EXPECT_EQ(constraint->rebuilds, 2);
}

}  // namespace
}  // namespace kestrane::test
