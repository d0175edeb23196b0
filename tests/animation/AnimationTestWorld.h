// The test world of the animation tests: a universe whose trigger manager
// records timed links and whose input dispatcher says whether the world is
// interactive or under an outside input handler, with object references as
// indexes into a list of the test's objects; an action that records what
// its bindings tell it and answers the acceptance tests it is given; a
// trigger of its own class; and the byte builders of the trigger records.
#pragma once

#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"
#include "animation/TriggerBase.h"
#include "core/BinaryStream.h"
#include "core/ValueVariant.h"
#include "scene/TriggerActionGroup.h"
#include "tests/support/StreamBuilder.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseMembers.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrane::test {

struct TimedLink {
  ActionBinding* binding;
  float time;
  bool value;
};

class RecordingTriggerManager : public TriggerManagerInterface {
 public:
  void Stop() override {}
  void registerObject(ObjectBase*) override {}
  void unregisterObject(ObjectBase*) override {}
  ObjectBase* selectionTrigger() override { return nullptr; }
  ObjectBase* screenSwitchNode() override { return nullptr; }
  ObjectBase* mainTriggerActionGroup() override { return nullptr; }
  bool isManipulated(ObjectBase*) override { return false; }
  void addTimedLink(ActionBinding* binding, float time, const ValueVariant& value) override {
    links.push_back({binding, time, value.asBool()});
  }

  std::vector<TimedLink> links;
};

class SwitchableInputDispatcher : public InputDispatcherInterface {
 public:
  void Stop() override {}
  bool routesInputToTriggers() const override { return interactive; }
  bool externalHandlerOn() const override { return external; }
  void setCameraChanged() override {}
  void AddUpdateListener(ObjectBase*) override {}
  int RemoveUpdateListener(ObjectBase*) override { return kOk; }
  int queueUpdateNotice(ObjectBase*) override { return 0; }

  bool interactive = true;
  bool external = false;
};

// A render manager with one view whose camera is whatever was set last.
class OneViewRenderManager : public RenderManagerInterface {
 public:
  void Stop() override {}
  void RegisterView(TypedObject*) override {}
  void UnregisterView(TypedObject*) override {}
  void AddMaterial(ObjectBase*) override {}
  void RemoveMaterial(ObjectBase*) override {}
  void AddImageTexture(ObjectBase*) override {}
  void RemoveImageTexture(ObjectBase*) override {}
  void AddTextTexture(ObjectBase*) override {}
  void RemoveTextTexture(ObjectBase*) override {}
  void queueTextureDeletion(int, bool) override {}
  void queueDisplayListDeletion(int, bool) override {}
  ObjectBase* activeCamera() override { return camera; }
  TypedObject* activeViewDevice() override { return nullptr; }
  float activeViewFrameRate() override { return 0.0f; }
  void activeViewportSize(int* w, int* h) override { *w = *h = 0; }
  ObjectBase* pickingCamera() override { return nullptr; }
  bool isCameraShown(ObjectBase* c) override { return c == camera; }
  bool setActiveViewCamera(ObjectBase* c) override {
    camera = c;
    return true;
  }
  ObjectBase* defaultMaterial() override { return nullptr; }
  int RefreshNode(ObjectBase*, bool) override { return 0; }
  void OnGeometryChanged(ObjectBase*, ObjectBase*) override {}
  int RefreshMaterialUsers(ObjectBase*) override { return 0; }
  int RefreshCameraIfRegistered(ObjectBase*) override { return 0; }
  int RefreshRayTracedCameras() override { return 0; }

  ObjectBase* camera = nullptr;
};

class TestMemberFactory : public UniverseMemberFactory {
 public:
  std::unique_ptr<RenderManagerInterface> createRenderManager(Universe& universe,
                                                              OverlayHandler* overlays) override;
  std::unique_ptr<TriggerManagerInterface> createTriggerManager(Universe&) override;
  std::unique_ptr<InputDispatcherInterface> createInputDispatcher(Universe&,
                                                                  ExternalInputHandler*) override;

  RecordingTriggerManager* triggerManager = nullptr;
  SwitchableInputDispatcher* inputDispatcher = nullptr;
  // Set before the world initialises: a one-view render manager instead of
  // the real one.
  bool oneView = false;
  OneViewRenderManager* renderManager = nullptr;
};

// Object references are 1-based indexes into `objects` (0 and -1: none).
class TestWorld : public Universe {
 public:
  // With oneView the world's active view is a OneViewRenderManager's.
  explicit TestWorld(bool oneView = false);
  ~TestWorld() override;

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override;
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass,
                           ObjectBase** outObject) override;

  // Owner set to this world; answers the object's reference.
  std::int32_t add(ObjectBase* object);
  void setClock(float t) { GetRootClock()->SetTime(t); }
  void setModifiers(std::uint32_t keys) { GetModifierKeys()->noteKeysDown(keys); }
  void setInteractive(bool on) { mFactory.inputDispatcher->interactive = on; }
  void setExternalInput(bool on) { mFactory.inputDispatcher->external = on; }
  std::vector<TimedLink>& timedLinks() { return mFactory.triggerManager->links; }
  OneViewRenderManager* oneView() { return mFactory.renderManager; }

  std::vector<ObjectBase*> objects;

 private:
  TestMemberFactory mFactory;
};

// An action that writes each call its bindings make into `log` and answers
// the acceptance tests and defaults it is given (the base answers unless
// changed).
class RecordingAction : public ActionBase {
 public:
  static constexpr ClassCode kCode = 180;

  ClassCode TypeCode() const override { return kCode; }
  TypedObject* Self() override { return this; }
  void Start(float overshoot) override;
  void Resume() override { log.push_back("Resume"); }
  void ResumeReverse() override { log.push_back("ResumeReverse"); }
  void Stop() override { log.push_back("Stop"); }
  void Pause() override {
    log.push_back("Pause");
    paused = true;
  }
  void Rewind() override { log.push_back("Rewind"); }
  void GoToEnd() override { log.push_back("GoToEnd"); }
  bool IsPaused() const override { return paused; }
  bool AcceptsTriggerMode(int mode) const override {
    return anyTriggerMode ? !refusedTriggerModes.count(mode) : ActionBase::AcceptsTriggerMode(mode);
  }
  bool AcceptsPlayMode(int mode) const override {
    return anyPlayMode || ActionBase::AcceptsPlayMode(mode);
  }
  bool AcceptsEndBehaviour(int value) const override {
    return endBehaviours.empty() ? ActionBase::AcceptsEndBehaviour(value)
                                 : endBehaviours.count(value) > 0;
  }
  int DefaultTriggerMode() const override { return defaultTriggerMode; }
  int DefaultActionCode() const override { return defaultActionCode; }
  int DefaultEndBehaviour() const override { return defaultEndBehaviour; }
  bool AllowedWithExternalInput() const override { return allowedWithExternalInput; }

  std::string joinedLog() const;

  std::vector<std::string> log;
  bool paused = false;
  bool anyTriggerMode = true;
  std::set<int> refusedTriggerModes;
  bool anyPlayMode = true;
  std::set<int> endBehaviours{1, 2, 3, 4, 5, 6};
  int defaultTriggerMode = 0;
  int defaultActionCode = 1;
  int defaultEndBehaviour = 2;
  bool allowedWithExternalInput = true;
};

// A composite action as far as the base needs one: it owns bindings to
// other actions (and is their holder) and fires them all on Start and Stop.
class TestComposite : public RecordingAction, public BindingOwner {
 public:
  static constexpr ClassCode kCode = 175;

  ~TestComposite() override;
  ClassCode TypeCode() const override { return kCode; }
  void Detach() override;
  void Start(float overshoot) override;
  void Stop() override;
  bool HoldsActions() const override { return !mBindings.empty(); }
  int bindingCount() const override { return static_cast<int>(mBindings.size()); }
  ActionBase* bindingTarget(int index) const override;

  // A binding to the target, owned by this composite.
  ActionBinding* hold(ActionBase* target);

  int IndexOfBinding(const ActionBinding* binding) const override;
  void RemoveBinding(ActionBinding* binding) override;
  bool IsEvent() const override { return false; }
  int IndexInTrigger() const override { return 0; }
  ActionBase* GetOwnerAction() const override { return const_cast<TestComposite*>(this); }

  int starts = 0;

 private:
  std::vector<ActionBinding*> mBindings;
};

// A trigger of no particular class.
class PlainTrigger : public TriggerBase {
 public:
  ClassCode TypeCode() const override { return 250; }
  TypedObject* Self() override { return this; }
  std::uint16_t BeginTag() const override { return 40590; }
  std::uint16_t EndTag() const override { return 40591; }
};

// A group holding the trigger and the actions, so that bindings are allowed.
void groupTogether(TriggerActionGroup* group, TriggerBase* trigger,
                   std::initializer_list<ActionBase*> actions);

// Byte builders of the records' fields (little-endian, as the stream has them).
struct BindingFields {
  std::uint8_t triggerMode = 1;
  std::uint8_t actionCode = 1;
  std::uint8_t playMode = 1;
  std::uint8_t endBehaviour = 2;
  std::int32_t modifierFilter = 0;
  std::int32_t repeatLimit = 100000;
  float delay = 0.0f;
  float minimumInterval = 0.0f;
  std::int32_t action = 1;
};
void appendBinding(Bytes* out, const BindingFields& fields);
void appendI32(Bytes* out, std::int32_t v);
void appendF32(Bytes* out, float v);
void appendText(Bytes* out, const std::string& text);
// The ObjectBase body with no name and no dynamic properties (a single
// packed-bools byte), as every stream from 1.5.123 on has it.
void appendEmptyObjectBody(Bytes* out);

// A reader over bytes with a version, format 2 and both passes.
class TestReader {
 public:
  TestReader(const Bytes& bytes, std::int16_t major, std::int16_t minor, std::int16_t build);
  BinaryStreamReader& get() { return *mReader; }

 private:
  Bytes mBytes;
  std::unique_ptr<MemoryStreamReader> mReader;
};

// A writer with a version, format 2 and both passes.
std::unique_ptr<BinaryStreamWriter> makeWriter(std::int16_t major, std::int16_t minor,
                                               std::int16_t build);

// The body and links of `from` written with the version and stream format,
// then read into `to`; answers the first failing read, else kOk.
ResultCode roundTripRecord(ObjectBase& from, ObjectBase& to, std::int16_t major, std::int16_t minor,
                           std::int16_t build, int format = 2);

}  // namespace kestrane::test
