// Spies for the frame step and the update graph: a scene node whose inputs,
// outputs, answers and notices are set by the test and whose calls go into
// a log, views and member spies that log what the engine clock asks of them,
// and a member factory that makes the spies with the real engine clock.
#pragma once

#include "world/Universe.h"
#include "world/UniverseMembers.h"
#include "core/ObjectLink.h"
#include "core/SceneNode.h"

#include <cfloat>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {

using SpyLog = std::vector<std::string>;

// A scene node made to measure. Its ports register it as an input or output
// dependant of their objects and follow them by links.
class GraphNode : public SceneNode {
 public:
  explicit GraphNode(std::string name, SpyLog* log = nullptr, ClassCode code = 902,
                     std::initializer_list<ClassCode> kinds = {}, int* destroyed = nullptr);
  ~GraphNode() override;

  // An input (object, id) with the order it needs; an output with its order.
  void addInput(ObjectBase* object, PropertyId id, int order = 1000000);
  void addOutput(ObjectBase* object, PropertyId id, int order = 2000);
  // Leaves the dependant lists of its ports' objects, then the base.
  void Detach() override;

  bool IsKindOf(ClassCode code) const override;
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return true; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }

  bool IsActivationLocked() const override { return locked; }
  bool IsOneShot() const override { return oneShot; }
  bool IsTransformNode() const override { return transformNode; }
  bool CanFollowDrag() const override { return canFollow; }
  bool AlwaysFollowsDrag() const override { return alwaysFollows; }
  bool UsesUpdateGraph() const override { return usesGraph; }
  bool NeedsEvaluation() const override { return everyStep; }
  bool HasOwnTimeStep() const override { return timeStep < FLT_MAX; }
  float GetMaxTimeStep() const override { return timeStep; }
  int GetInputCount() const override { return static_cast<int>(mInputs.size()); }
  int GetOutputCount() const override { return static_cast<int>(mOutputs.size()); }
  void GetInput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  void GetOutput(int index, ObjectBase** outObject, PropertyId* outId) const override;
  int GetInputOrder(int index) const override;
  int GetOutputOrder(int index) const override;
  int EvaluationOrder() const override { return 2000; }
  bool WritesProperty(ObjectBase* object, PropertyId id) const override;
  bool ReadsProperty(ObjectBase* object, PropertyId id) const override;
  void ReleaseOutput(ObjectBase* object, PropertyId id) override;
  void ReleaseInput(ObjectBase* object, PropertyId id) override;
  PropertyId MapDependentProperty(int kind, PropertyId id) const override;
  void OnActivated() override { note("activated"); }
  void OnDeactivated() override { note("deactivated"); }
  void OnDragStart() override { note("dragStart"); }
  void OnDragEnd() override { note("dragEnd"); }
  bool FollowDrag(int flags, PropertyId id) override;
  // Logs the name, runs onEvaluate when set and answers its result (else
  // `result`).
  ResultCode Evaluate() override;

  const std::string name;
  // Answers that the test sets.
  bool locked = false;
  bool oneShot = false;
  bool transformNode = false;
  bool canFollow = false;
  bool alwaysFollows = false;
  bool usesGraph = false;
  bool everyStep = false;
  float timeStep = FLT_MAX;
  // When set, the node needs (and is deleted with) every property it
  // reads or writes, not only the whole object.
  bool needsAll = false;
  // When set, the node needs nothing: it is told to forget instead.
  bool independent = false;
  PropertyId mappedProperty = kWholeObject;
  ResultCode result = kNothingDone;
  std::function<ResultCode()> onEvaluate;
  int evaluations = 0;

 private:
  struct Port {
    ObjectLink object;
    PropertyId id;
    int order;
  };

  void note(const std::string& call);
  void leavePorts();

  std::vector<Port> mInputs;
  std::vector<Port> mOutputs;
  SpyLog* mLog;
  ClassCode mCode;
  std::vector<ClassCode> mKinds;
  int* mDestroyed;
};

// A view that logs its redraws as "<name>.Render".
class SpyView : public FrameViewInterface {
 public:
  SpyView(std::string name, SpyLog* log, float period = 0.05f, ClassCode code = kClassView);

  bool IsKindOf(ClassCode code) const override;
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  bool IsActive() override { return active && suspended <= 0; }
  void Suspend() override { ++suspended; }
  int Resume() override;
  ResultCode Render(bool frameFlag1, bool frameFlag2, bool erase) override;
  float framePeriod() const override { return period; }
  float redrawAccumulator() const override { return accumulator; }
  void setRedrawAccumulator(float seconds) override { accumulator = seconds; }
  bool statisticsStarted() const override { return statistics; }
  void CountFrame() override { ++counted; }
  bool isActiveView() const override { return activeView; }
  bool IsRefining() override { return refining; }
  bool cursorPosition(int* outX, int* outY) override;
  bool clientRect(ClientRect* out) override;

  const std::string name;
  float period;
  float accumulator = FLT_MAX;
  bool active = true;
  int suspended = 0;
  bool statistics = false;
  int counted = 0;
  bool activeView = false;
  bool refining = false;
  bool hasWindow = false;
  int renders = 0;
  std::function<void()> onRender;

 private:
  SpyLog* mLog;
  ClassCode mCode;
};

// The spies' switches, read by the members the factory makes.
struct SpySettings {
  bool interactive = true;
  bool waitingDownloads = false;
  bool triggersRunning = true;
  bool timedLinks = false;
  FrameViewInterface* activeView = nullptr;
  // Objects that the object table resolves: refs[i] gives objects[i].
  std::vector<std::uint32_t> refs;
  std::vector<ObjectBase*> objects;
};

// Makes spy members that log "<member>.<call>" and the real engine clock.
class SpyFactory : public UniverseMemberFactory {
 public:
  explicit SpyFactory(SpyLog* log) : mLog(log) {}

  std::unique_ptr<CursorObjectInterface> createCursorObject(Universe& universe) override;
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe& universe,
                                                              OverlayHandler*) override;
  std::unique_ptr<TriggerManagerInterface> createTriggerManager(Universe& universe) override;
  std::unique_ptr<PageScriptingLayerInterface> createPageScriptingLayer(
      Universe& universe) override;
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe& universe,
                                                                  ExternalInputHandler*) override;
  std::unique_ptr<ObjectTableInterface> createObjectTable(Universe& universe) override;

  SpySettings settings;

 private:
  SpyLog* mLog;
};

// The media players' update as a spy.
class SpyMediaTasks : public MediaPlayerTasksInterface {
 public:
  explicit SpyMediaTasks(SpyLog* log) : mLog(log) {}
  void UpdatePlayers(const MediaObjectLists&) override { mLog->push_back("media.UpdatePlayers"); }

 private:
  SpyLog* mLog;
};

}  // namespace kestrane::test
