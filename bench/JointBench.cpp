// Per-frame cost of joints: one update step of worlds of 10^3 and 10^4
// joint pairs (hinge, ball and slider in turn), each driven object hung
// from one moving reference and measured from where it is, against a
// hand-written loop doing the same quaternion and matrix products into the
// same transforms ("ratio" = ours / the loop, per step). "allocs/op" counts
// this program's heap allocations per step: the steady state makes none.
#include "bench/PairedTiming.h"
#include "behaviours/BallJoint.h"
#include "behaviours/HingeJoint.h"
#include "behaviours/SliderJoint.h"
#include "world/EngineClock.h"
#include "world/UpdateGraph.h"
#include "scene/GroupComponent.h"
#include "scene/MeshNode.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Grows from program start, so only the difference between two readings means anything. It is a
// plain integer, exact as long as one thread allocates.
std::size_t sAllocations = 0;

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++sAllocations;
  // malloc(0) may return null, while operator new must return a usable pointer even for size 0,
  // hence the one byte.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Goes through the scalar form, so an array allocation is counted once.
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
// Memory from the replaced new comes from malloc, so each delete form has to end in free; the
// sized ones ignore the size.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kestrane {
namespace {

Rotation aboutX(float angle) {
  Rotation r;
  r.SetQuaternion(QuaternionFromAxisAngle({1.0f, 0.0f, 0.0f}, angle));
  return r;
}

// The driven pose placed by the hand loop: the target of each joint kind.
void placeHinge(const Transform& r, Transform& d, const Pose& ref, const Pose& drv) {
  Rotation q;
  // q is the reference's joint frame in the world: the object's rotation combined with the pose
  // stored relative to it.
  q.SetProduct(r.rotation(), ref.rotation);
  Rotation swing;
  pivotSwing(ref.position, r, drv.position, d, &swing);
  Rotation p;
  // p is the driven object's joint frame in the world once the swing has been applied to its
  // present rotation.
  p.SetProduct(swing, d.rotation());
  p.PostMultiply(drv.rotation);
  // Brings p's X axis onto q's. With the hinge axes together, what still separates the frames is a
  // turn about that axis.
  Rotation align;
  align.SetBetweenVectors(p.GetXAxis(), q.GetXAxis());
  p.PreMultiply(align);
  // That remaining turn is the hinge's one freedom. It is measured between the Y axes about the
  // shared X axis and carried over into the target.
  const float angle = SignedAngleAbout(q.GetYAxis(), p.GetYAxis(), q.GetXAxis());
  Rotation target = q;
  target.PostMultiply(aboutX(angle));
  // Takes the driven pose's own rotation back out, so that the object's new rotation combined with
  // drv.rotation gives q turned by the angle.
  Rotation inverse;
  inverse.SetInverse(drv.rotation);
  target.PostMultiply(inverse);
  Vector3 offset = drv.position;
  // The pivot is stored in the object's unscaled space, so it is scaled first and rotated
  // afterwards.
  offset.MultiplyComponents(d.GetScale());
  Vector3 turned;
  target.TransformVector(offset, &turned);
  Vector3 position;
  r.MapPoint(ref.position, &position);
  // Subtracting the turned offset makes the pivots coincide. With no turn, scale 1 and pivot (0.5,
  // 0, 0), the object lands 0.5 short of the reference pivot along x.
  position.Subtract(turned);
  // d is input as well as output, so it is written only after its old rotation and scale have been
  // read.
  d.SetPosition(position);
  d.SetOrientation(target);
}

// A ball joint constrains only the position: the swing is applied to the old rotation, no axis is
// aligned, and the object is then shifted until the pivots meet.
void placeBall(const Transform& r, Transform& d, const Vector3& refPivot, const Vector3& drvPivot) {
  Rotation swing;
  pivotSwing(refPivot, r, drvPivot, d, &swing);
  Rotation target;
  target.SetProduct(swing, d.rotation());
  Vector3 offset = drvPivot;
  offset.MultiplyComponents(d.GetScale());
  Vector3 turned;
  target.TransformVector(offset, &turned);
  Vector3 position;
  r.MapPoint(refPivot, &position);
  position.Subtract(turned);
  d.SetPosition(position);
  d.SetOrientation(target);
}

void placeSlider(const Transform& r, Transform& d, const Pose& ref, const Pose& drv) {
  Vector3 a;
  // The driven pivot is taken from the pose before this step, because the distance along the rail
  // is measured from where the object is.
  d.MapPoint(drv.position, &a);
  Vector3 b;
  r.MapPoint(ref.position, &b);
  Rotation frame;
  frame.SetProduct(r.rotation(), ref.rotation);
  const Vector3 rail = frame.GetXAxis();
  // Projecting onto the rail keeps the travel along it and drops the rest: a gap of (2, 1, 0) on a
  // rail along x gives 2, and the pivot lands at b + (2, 0, 0).
  const float distance = rail.dot(a.minus(b));
  Rotation inverse;
  inverse.SetInverse(drv.rotation);
  Rotation target;
  // Unlike the hinge, no angle survives here: the rotation follows entirely from the reference
  // frame and the driven pose.
  target.SetProduct(frame, inverse);
  Vector3 offset = drv.position;
  offset.MultiplyComponents(d.GetScale());
  Vector3 turned;
  target.TransformVector(offset, &turned);
  Vector3 position = b.plus(rail.times(distance));
  position.Subtract(turned);
  d.SetPosition(position);
  d.SetOrientation(target);
}

// One section whose root holds the reference and n driven objects, each on
// a joint of its own.
class JointWorld {
 public:
  explicit JointWorld(int n) {
    universe.Initialize();
    auto* root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
    // The index of this root is the section that every later transform, mesh and component is
    // added to.
    const int source = universe.registry()->AddRoot(root);
    universe.registry()->setCurrentIndex(source);
    root->SetTransform(addTransform(source, {0.0f, 0.0f, 0.0f}));
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    root->attachComponent(component);
    reference = addObject(root, source, {0.0f, 0.0f, 0.0f});
    Rotation turn;
    turn.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.3f);
    reference->SetOrientation(turn);
    // The order has to match the switch in handStep, which picks the placing function by the same
    // i % 3.
    const ClassCode codes[3] = {kClassHingeJoint, kClassBallJoint, kClassSliderJoint};
    for (int i = 0; i < n; ++i) {
      // A grid 100 wide with steps of 0.1: i = 250 sits at x = 5.0, y = 0.2, z = 1.
      const Vector3 at{static_cast<float>(i % 100) * 0.1f, static_cast<float>(i / 100) * 0.1f, 1.0f};
      Transform* driven = addObject(root, source, at);
      TransformNode* node = universe.FindOrCreateTransformNode(driven, kJointEvaluationOrder, true);
      auto* joint = static_cast<Joint*>(universe.CreateNode(codes[i % 3]));
      joint->SetObjects(reference, driven, node);
      Pose ref{at, Rotation()};
      Pose drv{{0.5f, 0.0f, 0.0f}, Rotation()};
      if (auto* hinge = dynamic_cast<HingeJoint*>(joint)) {
        hinge->referencePose() = ref;
        hinge->drivenPose() = drv;
      } else if (auto* ball = dynamic_cast<BallJoint*>(joint)) {
        ball->referencePivot() = at;
        ball->drivenPivot() = drv.position;
      } else if (auto* slider = dynamic_cast<SliderJoint*>(joint)) {
        slider->referencePose() = ref;
        slider->drivenPose() = drv;
        // placeSlider does not clamp its distance, so with limits on the two sides would be doing
        // different work.
        slider->SetLimitsOn(false);
      }
      universe.AddNode(joint, true);
      // The four vectors run in parallel: entry i of each belongs to the same joint, and handStep
      // depends on it.
      drivens.push_back(driven);
      joints.push_back(joint);
      referencePoses.push_back(ref);
      drivenPoses.push_back(drv);
    }
    // Borrowed from the universe's clock, so it is not to be deleted here.
    graph = static_cast<EngineClock*>(universe.engineClock())->updateGraph();
    graph->Evaluate();
  }
  ~JointWorld() {
    // The joints are detached while the universe still stands, since the stored pointers are not
    // owned by this class.
    for (Joint* joint : joints) joint->Detach();
    universe.Teardown();
  }

  // The reference turns a little, so that every joint has work.
  void moveReference() {
    // The sign flips on each call, so the angle alternates between 0.299 and 0.301. The reference
    // changes at every step yet never drifts, however many iterations run.
    mPhase = -mPhase;
    Rotation turn;
    turn.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.3f + mPhase);
    reference->SetOrientation(turn);
  }
  void step() {
    moveReference();
    graph->Evaluate();
  }
  void handStep() {
    // The same move as in step(), so its cost falls on both sides of the ratio, and the shared
    // phase gives this side a changed reference too.
    moveReference();
    for (std::size_t i = 0; i < drivens.size(); ++i) {
      switch (i % 3) {
        case 0:
          placeHinge(*reference, *drivens[i], referencePoses[i], drivenPoses[i]);
          break;
        case 1:
          placeBall(*reference, *drivens[i], referencePoses[i].position, drivenPoses[i].position);
          break;
        default:
          placeSlider(*reference, *drivens[i], referencePoses[i], drivenPoses[i]);
          break;
      }
    }
  }

  Universe universe{false, false};
  Transform* reference = nullptr;
  std::vector<Transform*> drivens;
  std::vector<Joint*> joints;
  std::vector<Pose> referencePoses;
  std::vector<Pose> drivenPoses;
  UpdateGraph* graph = nullptr;

 private:
  Transform* addTransform(int source, const Vector3& position) {
    auto* place = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    place->SetPosition(position);
    universe.AddAttributeAt(place, source);
    return place;
  }
  Transform* addObject(SettingsGroup* root, int source, const Vector3& position) {
    Transform* place = addTransform(source, position);
    auto* mesh = static_cast<MeshNode*>(universe.CreateVisual(kClassMeshNode));
    mesh->SetTransform(place);
    universe.AddVisualAt(mesh, source);
    root->AppendChild(mesh, nullptr);
    return place;
  }

  float mPhase = 0.001f;
};

void BM_JointStep(benchmark::State& state) {
  JointWorld world(static_cast<int>(state.range(0)));
  // Two steps, one for each sign of the phase, so that storage grown on first use is not counted
  // below.
  world.step();
  world.step();
  // Counted apart from the timed pairs, whose harness keeps a list.
  constexpr int kCountedSteps = 4;
  const std::size_t before = sAllocations;
  for (int i = 0; i < kCountedSteps; ++i) world.step();
  // The conversion to double comes before the division, so 2 allocations over 4 steps show as 0.5
  // and not as 0.
  state.counters["allocs/op"] = static_cast<double>(sAllocations - before) / kCountedSteps;
  const bench::PairedSeconds total = bench::runInterleaved(
      state, [&] { world.step(); }, [&] { world.handStep(); }, "ratio");
  const double steps = static_cast<double>(state.iterations());
  if (steps > 0) {
    // Seconds to nanoseconds, then per step and per joint: 0.5 s over 100 steps of 1000 joints is
    // 5000 ns.
    state.counters["ns/joint"] = total.ours * 1e9 / steps / static_cast<double>(state.range(0));
  }
  // Complexity() fits its growth curve over this n, from the runs with 1000 and 10000 joints.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_JointStep)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
