/*
 * Exercises actions that replace something on a node or a material while they run and put it back
 * on Stop: geometry, material, main colour and label text. The swap and highlight actions save the
 * old state on the first Start, and Stop uses it up; the text action saves nothing and its stop
 * just removes the label. Saved state can also travel in a record, so a copy that has been read
 * can undo what the original did. The tests release node links and detach actions at their end,
 * because the objects belong to the fixture and outlive the local actions.
 */
#include "animation/SwapAttachmentAction.h"

#include "animation/HighlightColourAction.h"
#include "animation/NamedEvent.h"
#include "animation/SetTextAction.h"
#include "scene/BoxShape.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "tests/animation/AnimationTestWorld.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

class SwapActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Adding in this order gives the references used in the records: node 1, oldShape 2, newShape
    // 3, oldLook 4, newLook 5.
    for (ObjectBase* object : {static_cast<ObjectBase*>(&node), static_cast<ObjectBase*>(&oldShape),
                               static_cast<ObjectBase*>(&newShape), static_cast<ObjectBase*>(&oldLook),
                               static_cast<ObjectBase*>(&newLook)}) {
      world.add(object);
    }
  }

  TestWorld world;
  MeshNode node;
  BoxShape oldShape;
  BoxShape newShape;
  Material oldLook;
  Material newLook;
};

TEST_F(SwapActionsTest, GeometrySwapAndRestore) {
  node.SetGeometry(&oldShape);
  SwapAttachmentAction swap;
  world.add(&swap);
  swap.setTargets(&node, &newShape);
  // The node is counted as written to and the new shape as read from, so both ends know about the
  // action before it starts.
  EXPECT_EQ(node.writingActionCount(), 1);
  EXPECT_EQ(newShape.readingActionCount(), 1);
  swap.Start(0.0f);
  EXPECT_EQ(node.geometry(), &newShape);
  swap.Start(0.0f);  // a second start keeps the first saved geometry
  // Had the second start saved again, it would have stored newShape and this stop would not bring
  // oldShape back.
  swap.Stop();
  EXPECT_EQ(node.geometry(), &oldShape);
  EXPECT_EQ(swap.savedGeometry(), nullptr);
  swap.Detach();
  EXPECT_EQ(node.writingActionCount(), 0);
  EXPECT_EQ(newShape.readingActionCount(), 0);
  // Members are destroyed in reverse order, so oldShape goes before node. The node lets go of it
  // here while both exist.
  node.ReleaseGeometry();
}

TEST_F(SwapActionsTest, MaterialSwapOnANodeWithAndWithoutMaterial) {
  SwapAppearanceAction swap;
  world.add(&swap);
  swap.setTargets(&node, &newLook);
  // Without material: the swap gives one, the stop takes it away again.
  swap.Start(0.0f);
  EXPECT_EQ(node.material(), &newLook);
  // An empty saved link alone could also mean that nothing was started. The flag records that the
  // node had no material, so the stop knows to remove the new one.
  EXPECT_TRUE(swap.hadNoMaterial());
  swap.Stop();
  EXPECT_EQ(node.material(), nullptr);
  EXPECT_FALSE(swap.hadNoMaterial());
  // With one: the old material comes back.
  node.SetMaterial(&oldLook, false);
  swap.Start(0.0f);
  EXPECT_EQ(node.material(), &newLook);
  EXPECT_EQ(swap.savedMaterial(), &oldLook);
  swap.Stop();
  EXPECT_EQ(node.material(), &oldLook);
  // oldLook is destroyed before node, so the node must not keep it.
  node.SetMaterial(nullptr, false);
  swap.Detach();
}

TEST_F(SwapActionsTest, SavedLinksRoundTripInStreamModeOne) {
  node.SetMaterial(&oldLook, false);
  SwapAppearanceAction swap;
  world.add(&swap);
  swap.setTargets(&node, &newLook);
  // The start fills the saved link with oldLook, which gives the record something to carry.
  swap.Start(0.0f);
  auto writer = makeWriter(1, 0, 838);
  writer->setFormat(1);
  ASSERT_EQ(swap.WriteLinks(*writer), kOk);
  // node 1, material 5, had-none 0, has saved 1, link {4, -1, 0}.
  Bytes expected;
  appendI32(&expected, 1);
  appendI32(&expected, 5);
  expected.push_back(0);
  expected.push_back(1);
  // The saved link begins with reference 4, which is oldLook.
  appendI32(&expected, 4);
  appendI32(&expected, -1);
  appendI32(&expected, 0);
  EXPECT_EQ(writer->bytes(), expected);
  TestReader reader(expected, 1, 0, 838);
  reader.get().setFormat(1);
  SwapAppearanceAction copy;
  world.add(&copy);
  ASSERT_EQ(copy.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(copy.target(), &node);
  EXPECT_EQ(copy.newMaterial(), &newLook);
  EXPECT_EQ(copy.savedMaterial(), &oldLook);
  // The copy was never started. It can restore oldLook because the saved link came from the
  // record.
  copy.Stop();
  EXPECT_EQ(node.material(), &oldLook);
  // Before 1.0.838 the saved state is not in the record.
  TestReader older(expected, 1, 0, 837);
  // The bytes are the same as before, but build 837 makes the reader stop before the saved part.
  older.get().setFormat(1);
  SwapAppearanceAction plain;
  world.add(&plain);
  ASSERT_EQ(plain.ReadLinks(older.get()), kOk);
  EXPECT_EQ(plain.savedMaterial(), nullptr);
  node.SetMaterial(nullptr, false);
  // The casts give the list one element type, which the range loop needs to deduce it.
  for (ActionBase* action : {static_cast<ActionBase*>(&swap), static_cast<ActionBase*>(&copy),
                             static_cast<ActionBase*>(&plain)}) {
    action->Detach();
  }
}

TEST_F(SwapActionsTest, HighlightKeepsTheSavedColourOverASecondStart) {
  oldLook.SetMainColor({0.5f, 0.25f, 0.125f, 1.0f});
  HighlightColourAction highlight;
  world.add(&highlight);
  highlight.setMaterial(&oldLook);
  highlight.setHighlightColour({1.0f, 1.0f, 0.0f, 1.0f});
  highlight.Start(0.0f);
  // The original blue is 0.125 and the highlight has none, so this channel shows which colour is
  // in place.
  EXPECT_FLOAT_EQ(oldLook.GetMainColor().b, 0.0f);
  // The material already shows the highlight here. Saving again would make the stop bring back
  // blue 0 instead of 0.125.
  highlight.Start(0.0f);
  highlight.Stop();
  EXPECT_FLOAT_EQ(oldLook.GetMainColor().r, 0.5f);
  EXPECT_FLOAT_EQ(oldLook.GetMainColor().b, 0.125f);
  EXPECT_EQ(highlight.BeginTag(), 0);
  highlight.Detach();
  EXPECT_EQ(oldLook.writingActionCount(), 0);
}

TEST_F(SwapActionsTest, LabelsOnTrueAndFalse) {
  SetTextAction text;
  world.add(&text);
  text.setTarget(&node);
  // A binding takes trigger mode 2 and end behaviour 2.
  ObjectEvent event;
  // The binding takes its trigger mode and end behaviour from what the action accepts, and no
  // values are passed in.
  ActionBinding* binding = event.AddBinding(&text);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->triggerMode(), 2);
  EXPECT_EQ(binding->endBehaviour(), 2);
  // Without text nothing shows, but a stop still removes a label.
  node.SetLabelText("old");
  (void)binding->FireForward(0.0f);
  // The forward fire ran with no text set, so it neither replaced nor removed the label that was
  // there.
  EXPECT_STREQ(node.labelText(), "old");
  (void)binding->FireBackward(0.0f);
  EXPECT_EQ(node.labelText(), nullptr);
  ASSERT_EQ(text.SetString(kPropertySetTextLabel, 0, "Hello"), kOk);
  ASSERT_EQ(text.SetColor(kPropertySetTextColour, 0, {0.7f, 0.0f, 0.0f, 1.0f}), kOk);
  (void)binding->FireForward(0.0f);
  EXPECT_STREQ(node.labelText(), "Hello");
  EXPECT_FLOAT_EQ(node.labelTextColor().r, 0.7f);
  // No background colour was set, so this value is the action's default.
  EXPECT_FLOAT_EQ(node.labelBackgroundColor().b, 0.8824f);
  (void)binding->FireBackward(0.0f);
  EXPECT_EQ(node.labelText(), nullptr);
  // The bindings point at the local action, so they are removed before it is detached.
  event.ClearBindings();
  text.Detach();
}

TEST_F(SwapActionsTest, TextRecordRoundTrip) {
  Bytes bytes;
  appendEmptyObjectBody(&bytes);
  appendText(&bytes, "Label");
  // Eight floats follow the text in the body. The reference after them belongs to the links, which
  // are read by the second call from the same reader.
  for (float f : {0.1f, 0.2f, 0.3f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f}) appendF32(&bytes, f);
  appendI32(&bytes, 1);
  TestReader reader(bytes, 4, 5, 0);
  SetTextAction text;
  world.add(&text);
  ASSERT_EQ(text.ReadBody(reader.get()), kOk);
  ASSERT_EQ(text.ReadLinks(reader.get()), kOk);
  EXPECT_STREQ(text.text(), "Label");
  EXPECT_EQ(text.target(), &node);
  auto writer = makeWriter(4, 5, 0);
  ASSERT_EQ(text.WriteBody(*writer), kOk);
  ASSERT_EQ(text.WriteLinks(*writer), kOk);
  // The written object body carries the empty name.
  Bytes expected{0x01, 0x00};
  // The input's one-byte object body is replaced by the two bytes above. Everything behind it must
  // come out byte for byte as it was read.
  expected.insert(expected.end(), bytes.begin() + 1, bytes.end());
  EXPECT_EQ(writer->bytes(), expected);
  // A text without its terminator fails.
  Bytes cut(bytes.begin(), bytes.begin() + 4);
  TestReader short_(cut, 4, 5, 0);
  SetTextAction bad;
  EXPECT_LT(bad.ReadBody(short_.get()), 0);
  text.Detach();
}

}  // namespace
}  // namespace kestrane::test
