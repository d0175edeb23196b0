/*
 * Checks a renderer double that logs calls by name, with their arguments as doubles, and answers
 * queries from state left by the setters or from values a test plants. No graphics context is set
 * up here.
 */
#include "render/RecordingRenderer.h"

#include "core/ResultCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrane {
namespace {

TEST(Renderer, HasTheOperationsInSlotOrder) {
  // The deleting destructor comes first and is not in the table.
  EXPECT_EQ(std::size(kRendererOperationNames) + 1, 147u);
  // The table holds 146 names, and the destructor makes 147. Checking both ends catches an entry
  // added or lost there.
  EXPECT_STREQ(kRendererOperationNames[0], "IsCurrent");
  EXPECT_STREQ(kRendererOperationNames[std::size(kRendererOperationNames) - 1], "SetLineStipple");
}

TEST(RecordingRenderer, RecordsNamesAndNumericArguments) {
  RecordingRenderer r;
  r.SetUpdateRect(1, 2, 3, 4);
  r.SetColor(RgbaColor(0.25f, 0.5f, 0.75f, 1.0f));
  r.Translate(Vector3(1.0f, 2.0f, 3.0f));
  r.DrawIndexedTriangles(2, nullptr);
  r.End();
  ASSERT_EQ(r.calls().size(), 5u);
  EXPECT_EQ(r.calls()[0].name, "SetUpdateRect");
  EXPECT_EQ(r.calls()[0].arguments, (std::vector<double>{1, 2, 3, 4}));
  // These fractions are exact in binary, so widening from float to double keeps them equal without
  // a tolerance.
  EXPECT_EQ(r.calls()[1].arguments, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(r.calls()[2].arguments, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r.calls()[3].arguments, (std::vector<double>{2, 0})) << "a null pointer records 0";
  EXPECT_TRUE(r.calls()[4].arguments.empty());
  EXPECT_EQ(r.countOf("End"), 1);
}

TEST(RecordingRenderer, SwitchesAnswerWhatWasSet) {
  RecordingRenderer r;
  EXPECT_TRUE(r.IsDepthTestEnabled()) << "as after the state initialisation";
  EXPECT_FALSE(r.IsLightingEnabled());
  r.EnableLighting();
  r.DisableDepthTest();
  EXPECT_TRUE(r.IsLightingEnabled());
  EXPECT_FALSE(r.IsDepthTestEnabled());
  r.BindTexture(3);
  EXPECT_TRUE(r.IsTextureBound());
  r.SetLineWidth(2.5f);
  EXPECT_FLOAT_EQ(r.GetLineWidth(), 2.5f);
}

TEST(RecordingRenderer, NamesAreDistinctAndCodesDefaultToSuccess) {
  RecordingRenderer r;
  // Display lists and both kinds of texture must not reuse each other's names; a repeated value
  // would leave the set smaller than 3.
  std::set<double> names = {double(r.CreateDisplayList()), double(r.CreateTexture(1, 1, nullptr, 2, 3, false)),
                            double(r.CreateBgrTexture(1, 1, nullptr))};
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(r.MakeCurrent(), kOk);
  EXPECT_EQ(r.PushMatrix(), kOk);
  EXPECT_TRUE(r.HitTest(5, 5));
  EXPECT_EQ(r.GetWidth(), 0);
  // The planted answer is keyed by the method's name and replaces the default 0.
  r.SetAnswer("GetWidth", 640);
  EXPECT_EQ(r.GetWidth(), 640);
}

}  // namespace
}  // namespace kestrane
