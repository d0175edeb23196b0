/*
 * Checks a sine wave that travels along x over a flat grid, and the same wave on a path, then the
 * property limits, the record body and the links. The fixture's world supplies the grid, its mesh
 * node and the root clock. A test points the modifier at a node, sets amplitude, speed and
 * wavelength, and calls Evaluate itself, so time moves only where the clock's SetTime is called.
 * The record tests write and read with the same three numbers.
 */
#include "behaviours/SineWaveModifier.h"
#include "tests/behaviours/BehaviourTestWorld.h"
#include "tests/behaviours/MeshModifierTestWorld.h"
#include "scene/GridShape.h"
#include "scene/MeshNode.h"
#include "scene/PathCurve.h"
#include "world/RootClockNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kestrane::test {
namespace {

class SineWaveTest : public testing::Test {
 protected:
  void SetUp() override {
    sine = std::make_unique<SineWaveModifier>();
    sine->SetOwner(&world);
  }
  void TearDown() override { sine.reset(); }

  // The modifier is given a pointer to this world, so the world is declared first and outlives it.
  ModifierRefWorld world;
  std::unique_ptr<SineWaveModifier> sine;
};

TEST_F(SineWaveTest, GridFollowsTheTravellingWave) {
  sine->SetTarget(&world.node);
  sine->SetAmplitude(0.5f);
  sine->SetSpeed(0.25f);
  sine->SetWavelength(4.0f);
  ASSERT_NE(world.GetRootClock(), nullptr);
  for (const float t : {0.0f, 0.7f, 3.1f}) {
    // Each time starts again from the flat grid, so the heights hold the wave of this t alone and
    // not one laid over the last.
    world.resetGrid();
    world.GetRootClock()->SetTime(t);
    ASSERT_EQ(sine->Evaluate(), kOk);
    const VertexRecord* v = world.grid.vertices();
    ASSERT_GT(world.grid.vertexCount(), 0);
    // The time is read back from the clock, so the expected value uses what the clock holds rather
    // than the literal.
    const double tt = world.GetRootClock()->value();
    for (int i = 0; i < world.grid.vertexCount(); ++i) {
      // The phase is 2 pi (x / wavelength - speed * time). At time 0 the crest of 0.5 is at x = 1;
      // at time 1 it has moved to x = 2, since pi - pi / 2 is again pi / 2.
      const double expected = 0.5 * std::sin(v[i].x * (6.283185307179586 / 4.0) - 6.283185307179586 * 0.25 * tt);
      EXPECT_NEAR(v[i].z, expected, 1e-5) << "t " << t << " vertex " << i;
    }
  }
}

TEST_F(SineWaveTest, OtherGeometryTakesTheWaveAsItsHeight) {
  // A path has no faces to take normals from: z becomes the wave's height.
  PathCurve path;
  path.SetOwner(&world);
  // The starting heights are not 0, so a wave added to z would show. At x = 1.25 the wave is 2
  // sin(pi / 2) = 2, and it must replace the -2.
  for (const Vector3& p : {Vector3{0.0f, 1.0f, 3.0f}, Vector3{1.25f, -1.0f, -2.0f}, Vector3{2.0f, 0.5f, 7.0f}}) {
    ASSERT_EQ(path.AppendVertex(p, nullptr), kOk);
  }
  MeshNode holder;
  holder.SetOwner(&world);
  holder.SetGeometry(&path);
  sine->SetTarget(&holder);
  sine->SetAmplitude(2.0f);
  // Speed 0 takes time out of the phase, so the clock need not be set.
  sine->SetSpeed(0.0f);
  sine->SetWavelength(5.0f);
  ASSERT_EQ(sine->Evaluate(), kOk);
  for (int i = 0; i < path.vertexCount(); ++i) {
    const VertexRecord& v = path.vertices()[i];
    EXPECT_NEAR(v.z, 2.0 * std::sin(v.x * 6.283185307179586 / 5.0), 1e-5) << i;
  }
  EXPECT_FLOAT_EQ(path.vertices()[1].y, -1.0f);
  // The path and its holder end with this test, while the modifier lives until TearDown, so it
  // must let go of them here.
  sine->SetTarget(nullptr);
}

TEST_F(SineWaveTest, SettersClampAndTheRecordKeepsThem) {
  sine->SetFloat(kPropertySineAmplitude, 0, -1.0f);
  sine->SetFloat(kPropertySineSpeed, 0, -2.0f);
  sine->SetFloat(kPropertySineWavelength, 0, 0.0f);
  EXPECT_EQ(sine->GetFloat(kPropertySineAmplitude, 0), 0.0f);
  EXPECT_EQ(sine->GetFloat(kPropertySineSpeed, 0), 0.0f);
  EXPECT_EQ(sine->GetFloat(kPropertySineWavelength, 0), SineWaveModifier::kMinimumWavelength);
  EXPECT_EQ(sine->PropertyType(kPropertySineWavelength), ValueType::kFloat);

  sine->SetAmplitude(0.75f);
  sine->SetSpeed(1.5f);
  sine->SetWavelength(2.5f);
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(sine->WriteBody(*writer), kOk);
  const Bytes written = writer->takeBytes();
  BehaviourRecordReader reader(written, 4, 5, 0);
  SineWaveModifier again;
  ASSERT_EQ(again.ReadBody(reader.get()), kOk);
  EXPECT_EQ(again.amplitude(), 0.75f);
  EXPECT_EQ(again.speed(), 1.5f);
  EXPECT_EQ(again.wavelength(), 2.5f);
}

TEST_F(SineWaveTest, ARecordedZeroWavelengthIsRaised) {
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  SineWaveModifier source;
  // The qualified call skips the modifier's own override and writes the base part only; the three
  // floats appended below complete the body, the wavelength last.
  ASSERT_EQ(source.SceneNode::WriteBody(*writer), kOk);
  RecordBuilder tail;
  tail.F32(0.3f).F32(0.1f).F32(0.0f);
  Bytes bytes = writer->takeBytes();
  const Bytes extra = tail.Build();
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  BehaviourRecordReader reader(bytes, 4, 5, 0);
  ASSERT_EQ(sine->ReadBody(reader.get()), kOk);
  EXPECT_EQ(sine->wavelength(), SineWaveModifier::kMinimumWavelength);
  EXPECT_TRUE(std::isfinite(sine->wavelength()));
}

TEST_F(SineWaveTest, LinksResolveTheMeshNodeAndRegister) {
  sine->SetTarget(&world.node);
  auto writer = makeBehaviourRecordWriter(4, 5, 0);
  ASSERT_EQ(sine->WriteLinks(*writer), kOk);
  const Bytes links = writer->takeBytes();

  SineWaveModifier again;
  again.SetOwner(&world);
  BehaviourRecordReader reader(links, 4, 5, 0);
  ASSERT_EQ(again.ReadLinks(reader.get()), kOk);
  EXPECT_EQ(again.target(), &world.node);
  // The link names the mesh node, while GetTarget gives the geometry that node holds.
  EXPECT_EQ(again.GetTarget(), &world.grid);
  EXPECT_EQ(again.clock(), world.GetRootClock());
  EXPECT_EQ(again.GetInputCount(), 3);
  ObjectBase* object = nullptr;
  PropertyId id = 0;
  again.GetOutput(0, &object, &id);
  EXPECT_EQ(object, &world.grid);
  EXPECT_EQ(id, kAnyProperty);

  // A reference to something that is not a mesh node fails.
  RecordBuilder bad;
  bad.I32(world.indexOf(&world.grid));
  BehaviourRecordReader badReader(bad.Build(), 4, 5, 0);
  SineWaveModifier third;
  third.SetOwner(&world);
  EXPECT_EQ(third.ReadLinks(badReader.get()), kReadFailed);
  EXPECT_EQ(third.GetTarget(), nullptr);
}

TEST_F(SineWaveTest, KindAnswers) {
  for (const ClassCode code : {110, 109, 60, 5, 4, 1}) EXPECT_TRUE(sine->IsKindOf(code)) << code;
  EXPECT_FALSE(sine->IsKindOf(61));
  EXPECT_TRUE(sine->UsesUpdateGraph());
}

}  // namespace
}  // namespace kestrane::test
