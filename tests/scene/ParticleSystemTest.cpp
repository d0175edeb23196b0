/*
 * Tests a particle system together with an animator whose particle records are filled by hand.
 * Live records become vertices in the space of the mesh node that holds the system, and edited
 * vertices go back into the records through ComputeWorldPositions; drawing walks the same records.
 * Other tests cover the setters, which keep rate x longest lifetime x burst within 5000, the
 * integration of a single particle, the shape meshes, and body records of newer and older
 * versions. Several checks need a holder, since its transform and material decide where positions
 * and the old colour go.
 */
#include "scene/ParticleSystem.h"

#include "core/BinaryStream.h"
#include "core/ObjectLink.h"
#include "render/RecordingRenderer.h"
#include "scene/Camera.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/StreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrane {
namespace {

// Holds the particles as the particle animator does.
class TestAnimator : public ParticleAnimatorLink {
 public:
  explicit TestAnimator(int n) : records(static_cast<std::size_t>(n)) {}
  Particle* particles() override { return records.data(); }
  int capacity() const override { return static_cast<int>(records.size()); }
  bool reallocationPending() const override { return pending; }
  void setReadBack(bool on) override { readBackFlag = on; }
  bool readBack() const override { return readBackFlag; }
  // Does nothing but count, so a test can tell how often the setters asked.
  int CheckCapacity() override {
    ++checks;
    return 0;
  }
  int GetObstacleCount() const override { return static_cast<int>(obstacles.size()); }
  SpatialNode* GetObstacle(int i) override { return obstacles[static_cast<std::size_t>(i)]; }
  bool IsActive() const override { return active; }
  void SetActive(bool on) override { active = on; }

  std::vector<Particle> records;
  std::vector<SpatialNode*> obstacles;
  bool pending = false;
  bool readBackFlag = false;
  bool active = true;
  int checks = 0;
};

TEST(ParticleSystemTest, DefaultsAndTheParticleBudget) {
  ParticleSystem system;
  // Rate 100 x longest lifetime 5 x burst 1. Switching cone emission off changes nothing at a
  // burst of 1.
  EXPECT_EQ(system.GetMaxParticleCount(), 500);
  system.SetConeEmission(false);
  EXPECT_EQ(system.GetMaxParticleCount(), 500);
  system.SetConeEmission(true);
  system.SetBurstSize(3);
  EXPECT_EQ(system.GetMaxParticleCount(), 1500);

  struct Row {
    const char* name;
    float rate;
    float lifetime;
    PropertyId id;
    float value;
    float expected;
  };
  // Each row sets one property too high and expects the largest value that keeps the product
  // within 5000: 2000 x 5 would be 10000, so the rate becomes 5000 / 5 = 1000. In the last row
  // 5000 / 3500 is 1.43, cut to a burst of 1.
  const Row rows[] = {
      {"rate 2000 stores 5000 / 5", 100, 5, kPropertyEmissionRate, 2000, 1000},
      {"lifetime 100 stores 5000 / 100", 100, 5, kPropertyLifetimeMax, 100, 50},
      {"burst 20 stores 5000 / 500", 100, 5, kPropertyBurstSize, 20, 10},
      {"burst at rate 700 stores 1", 700, 5, kPropertyBurstSize, 20, 1},
  };
  for (const Row& row : rows) {
    ParticleSystem s;
    s.SetEmissionRate(row.rate);
    s.SetLifetimeMax(row.lifetime);
    if (row.id == kPropertyBurstSize) {
      s.SetInt(row.id, 0, static_cast<int>(row.value));
      EXPECT_EQ(s.burstSize(), static_cast<int>(row.expected)) << row.name;
    } else {
      s.SetFloat(row.id, 0, row.value);
      EXPECT_FLOAT_EQ(s.GetFloat(row.id, 0), row.expected) << row.name;
    }
    EXPECT_LE(s.GetMaxParticleCount(), 5001) << row.name;
  }
}

TEST(ParticleSystemTest, RangesAreRefusedOrClamped) {
  ParticleSystem s;
  // A limit that would cross its partner is refused and the old value stays: 6 is above the
  // longest lifetime of 5, 2 is below the shortest of 3, and the speeds 2.5 and 3 are kept in
  // order the same way.
  s.SetLifetimeMin(6.0f);
  EXPECT_EQ(s.lifetimeMin(), 3.0f);
  s.SetLifetimeMax(2.0f);
  EXPECT_EQ(s.lifetimeMax(), 5.0f);
  s.SetSpeedMax(1.0f);
  EXPECT_EQ(s.speedMax(), 3.0f);
  s.SetSpeedMin(4.0f);
  EXPECT_EQ(s.speedMin(), 2.5f);
  s.SetEmissionRate(-1.0f);
  s.SetEmissionRate(std::nanf(""));
  EXPECT_EQ(s.emissionRate(), 100.0f);
  // Shape kinds are clamped into 0 to 6 instead of refused, as the cone angle is to at most a full
  // turn and the size to zero or more.
  s.SetInt(kPropertyShapeKind, 0, 9);
  EXPECT_EQ(s.shapeKind(), 6);
  s.SetInt(kPropertyShapeKind, 0, -1);
  EXPECT_EQ(s.shapeKind(), 0);
  s.SetConeAngle(10.0f);
  EXPECT_FLOAT_EQ(s.coneAngle(), 6.2831855f);
  s.SetSize(-2.0f);
  EXPECT_EQ(s.size(), 0.0f);
  EXPECT_FALSE(s.GetBool(kPropertyAnimatorActive, 0)) << "no animator";
}

TEST(ParticleSystemTest, SettersAskTheAnimatorToCheckItsCapacity) {
  ParticleSystem s;
  TestAnimator animator(4);
  s.setAnimator(&animator);
  s.SetEmissionRate(200.0f);
  s.SetLifetimeMax(6.0f);
  s.SetBurstSize(2);
  // One check for each setter, since all three change how many particles can be alive at once.
  EXPECT_EQ(animator.checks, 3);
  s.SetBool(kPropertyAnimatorActive, 0, false);
  EXPECT_FALSE(animator.active);
}

TEST(ParticleSystemTest, IntegrateIsOneExplicitEulerStep) {
  Particle p;
  p.position = {2.0f, 0.0f, 0.0f};
  p.velocity = {1.0f, 0.0f, 0.0f};
  p.force = {0.0f, -1.0f, 0.0f};
  p.impulse = {0.0f, 0.0f, 4.0f};
  p.damping = 0.5f;
  p.angle = 359.0f;
  p.spinRate = 360.0f;
  // Damping acts after the force is added: x is 1 x 0.5 = 0.5, y is (0 - 1) x 0.5 = -0.5, and z is
  // (0 + 4 x 0.5) x 0.5 = 1. Force and impulse are cleared, so neither acts again in the next
  // step.
  p.Integrate(1.0f);
  EXPECT_FLOAT_EQ(p.position.x, 3.0f);
  EXPECT_FLOAT_EQ(p.position.y, 0.0f) << "the velocity before the step moves it";
  EXPECT_FLOAT_EQ(p.velocity.x, 0.5f);
  EXPECT_FLOAT_EQ(p.velocity.y, -0.5f);
  EXPECT_FLOAT_EQ(p.velocity.z, 1.0f) << "impulse x factor 0.5 joined the force";
  EXPECT_EQ(p.force.y, 0.0f);
  EXPECT_EQ(p.impulse.z, 0.0f);
  EXPECT_EQ(p.age, 1.0f);

  Particle up;
  up.angle = 359.0f;
  up.spinRate = 360.0f;
  // 359 + 3.6 = 362.6 wraps to 2.6. The downward turn below wraps at -360 and keeps its sign.
  up.Integrate(0.01f);
  EXPECT_NEAR(up.angle, 2.6f, 1e-3f);
  Particle down;
  down.angle = -359.0f;
  down.spinRate = -360.0f;
  down.Integrate(0.01f);
  EXPECT_NEAR(down.angle, -2.6f, 1e-3f);

  Particle copy;
  p.size = 3.0f;
  copy.CopyFrom(p);
  EXPECT_EQ(copy.position.x, p.position.x);
  EXPECT_EQ(copy.size, 1.0f) << "size is not copied";
  // A new particle's own angle: p started at 359 and made a full turn, so its angle was not copied
  // either.
  EXPECT_EQ(copy.angle, 15.0f);
}

// Signed volume of a closed triangle list (counter-clockwise from outside positive).
double signedVolume(const ParticleSystem& s) {
  double volume = 0.0;
  const auto* v = s.shapeVertices();
  const auto* idx = s.shapeIndices();
  for (int t = 0; t < s.shapeTriangleCount(); ++t) {
    const auto& a = v[idx[3 * t]];
    const auto& b = v[idx[3 * t + 1]];
    const auto& c = v[idx[3 * t + 2]];
    // One sixth of a . (b x c) is the signed volume of the tetrahedron between the origin and the
    // triangle. Over a closed surface the parts outside cancel, so where the origin lies does not
    // matter.
    volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
  }
  return volume;
}

TEST(ParticleSystemTest, ParticleShapesHaveTheirCountsAndWindings) {
  // Each count is three times the triangle count below it, such as 36 x 3 = 108.
  const int vertices[] = {3, 6, 6, 24, 36, 108, 48};
  const int triangles[] = {1, 2, 2, 8, 12, 36, 16};
  for (int kind = 0; kind < 7; ++kind) {
    ParticleSystem s;
    s.SetShapeKind(kind);
    s.BuildShapes();
    EXPECT_EQ(s.shapeVertexCount(), vertices[kind]) << kind;
    EXPECT_EQ(s.shapeTriangleCount(), triangles[kind]) << kind;
    EXPECT_FALSE(s.shapeStale());
    if (kind <= 3) {
      // Counter-clockwise seen from +z.
      const auto* v = s.shapeVertices();
      for (int t = 0; t < s.shapeTriangleCount(); ++t) {
        const auto& a = v[3 * t];
        const auto& b = v[3 * t + 1];
        const auto& c = v[3 * t + 2];
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f) << kind << " " << t;
      }
    }
  }
  ParticleSystem cube;
  cube.SetShapeKind(4);
  cube.BuildShapes();
  // The volume of a cube with an edge of 0.05. A face wound inwards would take volume away.
  EXPECT_NEAR(signedVolume(cube), 1.25e-4, 1e-9);
  ParticleSystem ball;
  ball.SetShapeKind(5);
  ball.BuildShapes();
  EXPECT_GT(signedVolume(ball), 0.0);
  ParticleSystem roof;
  roof.SetShapeKind(6);
  roof.BuildShapes();
  // The octagon faces into the roof: the two halves cancel.
  EXPECT_GT(signedVolume(roof), 0.0);
}

// A mesh node holding the system with a transform and a material.
struct Holder {
  Holder() {
    transform.SetPosition({1.0f, 2.0f, 3.0f});
    node.SetTransform(&transform);
    node.SetMaterial(&material, false);
  }
  // Unlinks while all members still exist. The geometry belongs to the test, not to this struct,
  // and can outlive it, so it must not stay tied to the node.
  ~Holder() {
    node.ReleaseGeometry();
    node.SetMaterial(nullptr, false);
    node.SetTransform(nullptr);
  }
  Transform transform;
  Material material;
  MeshNode node;
};

TEST(ParticleSystemTest, FillAndReadBackRoundTrip) {
  ParticleSystem s;
  TestAnimator animator(4);
  s.setAnimator(&animator);
  Holder holder;
  holder.node.SetGeometry(&s);
  animator.records[1].live = true;
  // With the emitter at (1, 2, 3) this becomes (4, 0, 0), and record 3 becomes (0, 5, 0).
  animator.records[1].position = {5.0f, 2.0f, 3.0f};
  animator.records[1].colour = RgbaColor(0.1f, 0.2f, 0.3f, 0.4f);
  animator.records[3].live = true;
  animator.records[3].position = {1.0f, 7.0f, 3.0f};
  s.Invalidate();
  Vector3 p;
  s.GetVector3At(kPropertyVertexPosition, 1, 0, &p);
  EXPECT_EQ(s.vertexCount(), 4);
  EXPECT_FLOAT_EQ(p.x, 4.0f) << "local to the emitter";
  // Sharing a live position keeps dead slots from stretching the bounds, while the vertex count
  // stays at the capacity of 4.
  s.GetVector3At(kPropertyVertexPosition, 0, 0, &p);
  EXPECT_FLOAT_EQ(p.x, 4.0f) << "a dead slot takes the first live position";
  s.GetVector3At(kPropertyVertexPosition, 3, 0, &p);
  EXPECT_FLOAT_EQ(p.y, 5.0f);
  EXPECT_FALSE(s.vertexDataStale());
  const int fills = s.fillCount();
  (void)s.GetBounds();
  EXPECT_EQ(s.fillCount(), fills) << "not stale: no refill";
  s.Invalidate();
  s.BeginChange(change::kVertexColours);
  s.EndChange();
  EXPECT_FLOAT_EQ(s.vertices()[1].g, 0.2f);

  // Someone else writes a position: the animator is told to read back.
  s.SetVector3At(kPropertyVertexPosition, 3, 0, {0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(animator.readBack());
  // The way back adds the emitter's position: the local origin becomes (1, 2, 3).
  s.ComputeWorldPositions();
  EXPECT_FLOAT_EQ(animator.records[3].position.x, 1.0f);
  EXPECT_FLOAT_EQ(animator.records[3].position.y, 2.0f);
  EXPECT_FLOAT_EQ(animator.records[3].position.z, 3.0f);
}

TEST(ParticleSystemTest, WithoutAnEmitterPositionsStayAsTheyAre) {
  ParticleSystem s;
  TestAnimator animator(2);
  s.setAnimator(&animator);
  animator.records[0].live = true;
  animator.records[0].position = {9.0f, 9.0f, 9.0f};
  s.Invalidate();
  // With no holder there is no transform to convert by: the arrays get their size, but the
  // position is neither filled in here nor written back below.
  s.FillVertexArrays(true, true, true);
  EXPECT_EQ(s.vertexCount(), 2);
  Vector3 p;
  s.GetVertexPosition(0, &p);
  EXPECT_EQ(p.x, 0.0f);
  s.ComputeWorldPositions();
  EXPECT_EQ(animator.records[0].position.x, 9.0f);
}

std::vector<std::string> withoutQueries(const RecordingRenderer& renderer) {
  std::vector<std::string> names;
  for (const std::string& name : renderer.callNames()) {
    if (name != "GetKind") names.push_back(name);
  }
  return names;
}

TEST(ParticleSystemTest, DrawsEveryLiveParticleAndKeepsTheStackBalanced) {
  ParticleSystem s;
  RecordingRenderer renderer;
  RenderContext context;
  s.DrawOutline(nullptr, context, renderer);
  EXPECT_TRUE(renderer.calls().empty()) << "no animator: nothing";

  TestAnimator animator(3);
  s.setAnimator(&animator);
  animator.records[0].live = true;
  animator.records[2].live = true;
  animator.records[2].size = 2.0f;
  for (bool withHolder : {true, false}) {
    // Holder's destructor releases the geometry at the end of each pass, so the second pass runs
    // with the system unattached.
    Holder holder;
    if (withHolder) holder.node.SetGeometry(&s);
    renderer.clearCalls();
    s.DrawOutline(withHolder ? &holder.node : nullptr, context, renderer);
    const std::vector<std::string> one = {"SetColor", "PushMatrix", "Translate", "Rotate",
                                          "Scale", "DrawIndexedTriangles", "PopMatrix"};
    std::vector<std::string> expected = {"SetPolygonMode", "SetVertexArray", "PopMatrix"};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), one.begin(), one.end());
    if (withHolder) {
      expected.push_back("PushMatrix");
      expected.push_back("MultiplyMatrix");
    } else {
      expected.push_back("PushMatrix");
    }
    const std::vector<std::string> got = withoutQueries(renderer);
    EXPECT_EQ(got, expected) << withHolder;
    EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix")) << withHolder;
  }
}

// An obstacle with a bounding sphere.
class Obstacle : public test::TestGroup {
 public:
  const BoundingSphere* GetBoundingSphere() override { return &sphere; }
  BoundingSphere sphere;
};

TEST(ParticleSystemTest, DebugModeDrawsTheObstacleSpheres) {
  ParticleSystem s;
  TestAnimator animator(1);
  s.setAnimator(&animator);
  Obstacle round;
  round.sphere.radius = 2.0f;
  // flat keeps its default radius and adds no sphere to the drawing; round is the one whose radius
  // is varied.
  Obstacle flat;
  animator.obstacles = {&round, &flat};
  RecordingRenderer renderer;
  RenderContext context;
  s.DrawOutline(nullptr, context, renderer);
  const int plain = static_cast<int>(renderer.calls().size());
  renderer.clearCalls();
  // Flag 8 switches the debug drawing on. The call counts are compared with the plain drawing, so
  // they do not depend on how many calls that takes.
  context.renderFlags = 8;
  s.DrawOutline(nullptr, context, renderer);
  EXPECT_EQ(renderer.countOf("PushMatrix"), renderer.countOf("PopMatrix"));
  EXPECT_GT(static_cast<int>(renderer.calls().size()), plain + 3) << "the sphere of positive radius";
  const int one = static_cast<int>(renderer.calls().size());
  round.sphere.radius = 0.0f;
  renderer.clearCalls();
  s.DrawOutline(nullptr, context, renderer);
  EXPECT_EQ(static_cast<int>(renderer.calls().size()), plain + 1) << "only the debug colour";
  EXPECT_LT(static_cast<int>(renderer.calls().size()), one);
}

TEST(ParticleSystemTest, RecordsRoundTripAndOldOnesCarryAColour) {
  ParticleSystem source;
  source.SetEmissionRate(50.0f);
  source.SetBurstSize(4);
  source.SetShapeKind(5);
  source.SetGravity({0.0f, -9.8f, 0.0f});
  BinaryStreamWriter writer;
  test::prepareWriter(&writer);
  ASSERT_EQ(source.WriteBody(writer), kOk);
  ParticleSystem copy;
  test::VersionedReader reader(writer.bytes(), 4, 5, 0);
  ASSERT_EQ(copy.ReadBody(reader), kOk);
  EXPECT_EQ(copy.emissionRate(), 50.0f);
  EXPECT_EQ(copy.burstSize(), 4);
  EXPECT_EQ(copy.shapeKind(), 5);
  EXPECT_FLOAT_EQ(copy.gravity().y, -9.8f);

  // 1.0.835: no geometry body, a colour after the lifetime maximum, and
  // raw values that break the budget and the shape range.
  auto legacy = [](float rate, std::int32_t burst, std::uint8_t kind, float size) {
    test::RecordBuilder b;
    // Rate, the two lifetimes, then the colour as four floats, whose red 0.25 and blue 0.75 are
    // looked for in the material further down.
    b.F32(rate).F32(3.0f).F32(5.0f).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f);
    b.F32(2.5f).F32(3.0f).F32(0.5f).U8(1).F32(0.5f).I32(burst).F32(size).F32(360.0f);
    b.F32(0.0f).F32(-1.0f).F32(0.0f).U8(kind);
    return b.Build();
  };
  ParticleSystem old;
  // 4000 x 5 x 100 is 400 times the budget, and 7 is one past the last shape kind; the read
  // accepts both and brings them into range.
  test::VersionedReader oldReader(legacy(4000.0f, 100, 7, 1.0f), 1, 0, 835);
  ASSERT_EQ(old.ReadBody(oldReader), kOk);
  EXPECT_EQ(old.shapeKind(), 6);
  EXPECT_LE(static_cast<double>(old.emissionRate()) * old.lifetimeMax() * old.burstSize(), 5000.0 * 1.000001);
  EXPECT_GE(old.burstSize(), 1);
  EXPECT_TRUE(old.colourPending()) << "no holder yet";
  // Just over the budget (5000.5) is pulled back too; rounding is all the slack.
  ParticleSystem nearly;
  test::VersionedReader nearlyReader(legacy(1000.1f, 1, 0, 1.0f), 1, 0, 835);
  ASSERT_EQ(nearly.ReadBody(nearlyReader), kOk);
  EXPECT_LE(static_cast<double>(nearly.emissionRate()) * nearly.lifetimeMax(), 5000.0 * 1.000001);
  EXPECT_LE(nearly.GetMaxParticleCount(), 5000);
  // The holder links later in the load; the colour reaches its material then.
  Holder holder;
  holder.node.SetGeometry(&old);
  EXPECT_FALSE(old.colourPending());
  const RgbaColor colour = holder.material.GetMainColor();
  EXPECT_FLOAT_EQ(colour.r, 0.25f);
  EXPECT_FLOAT_EQ(colour.b, 0.75f);

  ParticleSystem bad;
  // A NaN cannot be pulled into range as the values above were, so the whole read fails.
  test::VersionedReader badReader(legacy(std::nanf(""), 1, 0, 1.0f), 1, 0, 835);
  EXPECT_EQ(bad.ReadBody(badReader), kReadFailed);
  EXPECT_EQ(bad.emissionRate(), 100.0f) << "the old values stay";
}

TEST(ParticleSystemTest, OldColourLinksMoveToTheHoldersMaterial) {
  ParticleSystem s;
  Holder holder;
  holder.node.SetGeometry(&s);
  test::VersionedReader old(test::Bytes{}, 1, 0, 835);
  ObjectBase* target = &s;
  PropertyId id = kPropertyLegacyParticleColor;
  // The call may replace both the object and the property, so both are passed by address. It does
  // so for a link from 835, while the same link from 836 stays as it is.
  UpgradeLegacyPropertyId(old, &target, &id);
  EXPECT_EQ(target, &holder.material);
  EXPECT_EQ(id, kPropertyMaterialMainColor);
  test::VersionedReader newer(test::Bytes{}, 1, 0, 836);
  target = &s;
  id = kPropertyLegacyParticleColor;
  UpgradeLegacyPropertyId(newer, &target, &id);
  EXPECT_EQ(target, &s);
  EXPECT_EQ(id, kPropertyLegacyParticleColor);
}

TEST(ParticleSystemTest, MaxParticleCountSaturates) {
  ParticleSystem s;
  test::RecordBuilder b;
  test::VertexDataPlan plan;
  plan.dataBit = false;
  b.U8(0);
  test::AppendVertexData(&b, plan);
  // Each float is finite, so the read passes, but 3e38 x 3e38 x 2^30 is far past the largest int,
  // and even the first product overflows a float. Converting that to int unlimited would be
  // undefined, so the count must come out between 0 and kMaxParticles.
  b.F32(3e38f).F32(0.0f).F32(3e38f).F32(0.0f).F32(1.0f).F32(0.5f).U8(0).F32(0.5f).I32(1 << 30);
  b.F32(1.0f).F32(0.0f).F32(0.0f).F32(-1.0f).F32(0.0f).U8(0);
  test::VersionedReader reader(b.Build(), 4, 5, 0);
  ASSERT_EQ(s.ReadBody(reader), kOk);
  EXPECT_LE(s.GetMaxParticleCount(), ParticleSystem::kMaxParticles);
  EXPECT_GE(s.GetMaxParticleCount(), 0);
}

}  // namespace
}  // namespace kestrane
