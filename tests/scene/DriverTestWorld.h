// A universe with one section for the tests of the nodes that drive
// transforms, and TestDriver, a scene node that names one channel of a
// driven node as its output and makes its contribution when evaluated.
#pragma once

#include "core/SceneNode.h"
#include "scene/GroupComponent.h"
#include "scene/SettingsGroup.h"
#include "scene/Transform.h"
#include "world/EngineClock.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "world/UpdateGraph.h"

#include <functional>
#include <utility>

namespace kestrane::test {

class TestDriver : public SceneNode {
 public:
  // A code of the tests' own, so that a driver can be told apart by IsKindOf.
  static constexpr ClassCode kClass = 950;

  // Registers with the target at once. A null target is allowed and gives a driver without an
  // output.
  TestDriver(LinkedObject* target, PropertyId channel, std::function<void()> contribute = {})
      : mTarget(target), mChannel(channel), mContribute(std::move(contribute)) {
    if (mTarget != nullptr) mTarget->AddOutputDependant(this);
  }
  ~TestDriver() override { TestDriver::Detach(); }

  // Undoes the registration made by the constructor and then clears the target, so a second call,
  // such as the one from the destructor, does not unregister twice.
  void Detach() override {
    if (mTarget != nullptr) mTarget->RemoveOutputDependant(this);
    mTarget = nullptr;
    SceneNode::Detach();
  }
  [[nodiscard]] bool IsKindOf(ClassCode code) const override {
    // Setting joint makes the driver answer to class code 65 as well, so one class can stand for
    // both sorts of driver.
    return code == kClass || (joint && code == 65) || SceneNode::IsKindOf(code);
  }
  [[nodiscard]] ClassCode TypeCode() const override { return kClass; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsTrigger() const override { return false; }
  [[nodiscard]] bool IsAction() const override { return false; }
  [[nodiscard]] bool IsSceneNode() const override { return true; }
  [[nodiscard]] bool IsSpatialNode() const override { return false; }
  [[nodiscard]] bool IsAttribute() const override { return false; }
  [[nodiscard]] bool IsResource() const override { return false; }
  [[nodiscard]] bool IsTriggerActionGroup() const override { return false; }
  [[nodiscard]] bool IsFamilyReserved() const override { return false; }
  [[nodiscard]] bool IsJointSwitchOn() const override { return jointSwitch; }
  [[nodiscard]] int EvaluationOrder() const override { return order; }
  // Drops to 0 after Detach, in step with the cleared target.
  [[nodiscard]] int GetOutputCount() const override { return mTarget != nullptr ? 1 : 0; }
  void GetOutput(int, ObjectBase** outObject, PropertyId* outId) const override {
    *outObject = mTarget;
    *outId = mChannel;
  }
  ResultCode Evaluate() override {
    // An empty function is skipped, because calling an empty std::function throws.
    if (mContribute) mContribute();
    return kOk;
  }

  // Tests set these three fields directly; they are read on each query, so a later change shows at
  // the next one.
  bool joint = false;
  bool jointSwitch = false;
  int order = 500;

 private:
  LinkedObject* mTarget;
  PropertyId mChannel;
  std::function<void()> mContribute;
};

class DriverTestWorld {
 public:
  DriverTestWorld() {
    (void)universe.Initialize();
    // The universe has to be initialized before it is asked to create anything.
    root = static_cast<SettingsGroup*>(universe.CreateVisual(kClassSettingsGroup));
    // AddRoot returns the index of the section, which AddTransform and AddDriver use, so it has to
    // run before either of them.
    source = universe.registry()->AddRoot(root);
    root->SetTransform(AddTransform());
    auto* component = static_cast<GroupComponent*>(universe.CreateResource(kClassGroupComponent));
    universe.AddResourceAt(component, source);
    root->attachComponent(component);
  }
  // Tears the universe down while all members still exist.
  ~DriverTestWorld() { universe.Teardown(); }
  // A copy would keep a root pointer into the universe of the first world.
  DriverTestWorld(const DriverTestWorld&) = delete;
  DriverTestWorld& operator=(const DriverTestWorld&) = delete;

  Transform* AddTransform() {
    // The universe creates the transform and it joins the section, so callers get a plain pointer
    // and do not delete it.
    auto* transform = static_cast<Transform*>(universe.CreateAttribute(kClassTransform));
    universe.AddAttributeAt(transform, source);
    return transform;
  }
  // A driver registered in the section, active.
  TestDriver* AddDriver(LinkedObject* target, PropertyId channel, std::function<void()> contribute = {}) {
    // Handed to the universe below; nothing in this class deletes it.
    auto* driver = new TestDriver(target, channel, std::move(contribute));
    // The owner is set before the node is added to the section.
    driver->SetOwner(&universe);
    universe.AddNodeAt(driver, source, true);
    return driver;
  }
  // The cast is unchecked and relies on the universe's engine clock being an EngineClock.
  [[nodiscard]] EngineClock* engine() const { return static_cast<EngineClock*>(universe.engineClock()); }
  [[nodiscard]] RootClockNode* clock() const { return universe.GetRootClock(); }
  // One full update-graph step.
  void Step() const { engine()->updateGraph()->Evaluate(); }

  Universe universe{false, false};
  SettingsGroup* root = nullptr;
  int source = 0;
};

}  // namespace kestrane::test
