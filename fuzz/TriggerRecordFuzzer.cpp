// libFuzzer target: the record readers of the triggers and their bindings
// over a memory reader: the common trigger body and links (events, their
// 24-byte bindings and names), the touch, key and notify triggers' bodies
// and links, and one binding record alone. References are indexes into a
// small world (actions of several kinds, a composite holding one of them, a
// watched object, a trigger that is not an action). What was read is then
// used as the player uses it (every event fired both ways, with and
// without modifier keys, presses, keys and notifications), and what read
// without fault writes, reads back and writes the same bytes again.
//
// The polled and selection triggers (readers 5 to 15) read in a small
// universe whose references are the same objects and two transforms, an
// expression reading one of them and a selection group; they then run
// their per-frame check over a moving root clock, moving transforms and
// changing properties, and the selection trigger takes clicks and bands.
//
// Input: byte 0 picks the stream version, byte 1 the reader (0 trigger,
// 1 touch trigger, 2 key trigger, 3 notify trigger, 4 binding record,
// 5 two-object proximity, 6 point proximity, 7 transform match, 8 object
// state, 9 property change, 10 property compare, 11 expression condition,
// 12 time list, 13 periodic timer, 14 frame rate, 15 selection); the rest is
// the body and then the links (the binding record alone for 4).
#include "animation/ActionBase.h"
#include "animation/ActionBinding.h"
#include "animation/KeyTrigger.h"
#include "animation/NamedEvent.h"
#include "animation/NotifyTrigger.h"
#include "animation/ExpressionConditionTrigger.h"
#include "animation/PeriodicTimerTrigger.h"
#include "animation/PolledTrigger.h"
#include "animation/PropertyChangeTrigger.h"
#include "animation/SelectionTrigger.h"
#include "animation/TimeListTrigger.h"
#include "animation/TouchTrigger.h"
#include "animation/TriggerBase.h"
#include "core/BinaryStream.h"
#include "scene/SelectableGroup.h"
#include "scene/Transform.h"
#include "world/RootClockNode.h"
#include "world/TriggerManager.h"
#include "world/Universe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{1, 0, 829}, {1, 0, 830}, {1, 5, 105}, {1, 5, 110},
                                         {1, 5, 114}, {1, 5, 115}, {1, 5, 123}, {3, 0, 50}};

// Round trips are written and read back at the newest version, the only
// one the player writes.
constexpr std::uint8_t kNewest = std::size(kVersions) - 1;

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[versionByte % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat(2);
  stream.setPass(kPassBodies | kPassLinks);
}

// An action that accepts every binding setting and starts nothing.
class FuzzAction : public ActionBase {
 public:
  explicit FuzzAction(int defaultEnd) : mDefaultEnd(defaultEnd) {}
  ClassCode TypeCode() const override { return 180; }
  TypedObject* Self() override { return this; }
  bool AcceptsTriggerMode(int) const override { return true; }
  bool AcceptsPlayMode(int) const override { return true; }
  bool AcceptsEndBehaviour(int value) const override { return value == mDefaultEnd; }
  int DefaultEndBehaviour() const override { return mDefaultEnd; }
  bool IsPaused() const override { return paused; }
  void Pause() override { paused = true; }
  void Resume() override { paused = false; }
  bool paused = false;

 private:
  int mDefaultEnd;
};

// A composite that fires its bindings when started or stopped; it holds a
// binding to itself and one to an action, so that firings come round.
class FuzzComposite : public FuzzAction, public BindingOwner {
 public:
  FuzzComposite() : FuzzAction(2) {}
  ~FuzzComposite() override { FuzzComposite::Detach(); }
  ClassCode TypeCode() const override { return 175; }
  void Detach() override {
    while (!mBindings.empty()) RemoveBinding(mBindings.back());
    FuzzAction::Detach();
  }
  void Start(float overshoot) override {
    const std::vector<ActionBinding*> bindings = mBindings;
    for (ActionBinding* binding : bindings) (void)binding->FireForward(overshoot);
  }
  void Stop() override {
    const std::vector<ActionBinding*> bindings = mBindings;
    for (ActionBinding* binding : bindings) (void)binding->FireBackward(0.0f);
  }
  void hold(ActionBase* target) {
    auto* binding = new ActionBinding();
    binding->Initialise(target, this);
    mBindings.push_back(binding);
    (void)target->AddUser(this, nullptr);
  }
  int IndexOfBinding(const ActionBinding* binding) const override {
    for (std::size_t i = 0; i < mBindings.size(); ++i) {
      if (mBindings[i] == binding) return static_cast<int>(i);
    }
    return -1;
  }
  void RemoveBinding(ActionBinding* binding) override {
    const int index = IndexOfBinding(binding);
    if (index < 0) return;
    mBindings.erase(mBindings.begin() + index);
    if (ActionBase* target = binding->action()) {
      const int holder = target->findUser(this);
      if (holder >= 0) (void)target->RemoveUserAt(holder);
    }
    binding->Detach();
    delete binding;
  }
  bool IsEvent() const override { return false; }
  int IndexInTrigger() const override { return 0; }

 private:
  std::vector<ActionBinding*> mBindings;
};

class WatchedObject : public LinkedObject {
 public:
  ClassCode TypeCode() const override { return 900; }
  TypedObject* Self() override { return this; }
  bool IsTrigger() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsSceneNode() const override { return false; }
  bool IsSpatialNode() const override { return false; }
  bool IsAttribute() const override { return false; }
  bool IsResource() const override { return false; }
  bool IsTriggerActionGroup() const override { return false; }
  bool IsFamilyReserved() const override { return false; }
};

class FuzzTrigger : public TriggerBase {
 public:
  ClassCode TypeCode() const override { return 250; }
  TypedObject* Self() override { return this; }
};

// Object references are indexes into the world's list:
// 0 stopping action, 1 page-link-like action, 2 composite, 3 held action,
// 4 watched object, 5 a trigger (not an action).
class World : public UniverseServices {
 public:
  World() {
    composite.hold(&composite);
    composite.hold(&held);
    objects = {&stopping, &linkLike, &composite, &held, &watched, &other};
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i]->SetOwner(this);
  }
  ~World() override {
    for (ObjectBase* object : objects) object->Detach();
  }

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass,
                           ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    if (!object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  void ActivateNode(SceneNode*) override {}
  void DeactivateNode(SceneNode*) override {}

  FuzzAction stopping{2};
  FuzzAction linkLike{4};
  FuzzComposite composite;
  FuzzAction held{6};
  WatchedObject watched;
  FuzzTrigger other;
  std::vector<ObjectBase*> objects;
};

std::vector<std::uint8_t> written(BinaryStreamWriter& writer) {
  if (Failed(writer.status())) std::abort();  // what was read must write
  return writer.bytes();
}

std::unique_ptr<TriggerBase> makeTrigger(int kind) {
  switch (kind) {
    case 1:
      return std::make_unique<TouchTrigger>();
    case 2:
      return std::make_unique<KeyTrigger>();
    case 3:
      return std::make_unique<NotifyTrigger>();
    default:
      return std::make_unique<FuzzTrigger>();
  }
}

ResultCode readTrigger(TriggerBase& trigger, const std::uint8_t* data, std::size_t size,
                       std::uint8_t versionByte) {
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  const ResultCode result = trigger.ReadBody(reader);
  if (Failed(result)) return result;
  return trigger.ReadLinks(reader);
}

std::vector<std::uint8_t> writeTrigger(TriggerBase& trigger, std::uint8_t versionByte) {
  BinaryStreamWriter writer;
  configure(writer, versionByte);
  if (Failed(trigger.WriteBody(writer)) || Failed(trigger.WriteLinks(writer))) std::abort();
  return written(writer);
}

// Everything the trigger manager would do with the trigger.
void exercise(TriggerBase& trigger, int kind) {
  const int events = trigger.GetEventCount();
  for (int i = 0; i < events && i < 64; ++i) {
    (void)trigger.GetEventName(i);
    (void)trigger.eventAt(i)->IndexInTrigger();
    for (int j = 0; j < trigger.GetBindingCount(i) && j < 16; ++j) {
      ActionBinding* binding = trigger.GetBinding(j, i);
      (void)binding->GetEventName();
      (void)trigger.GetBindingTarget(j, i);
    }
    for (std::uint32_t modifiers : {0u, 1u, 3u, 7u}) {
      (void)trigger.FireEventForModifiers(i, true, modifiers, 0.5f);
    }
    (void)trigger.FireEvent(i, false, 0.0f);
    (void)trigger.FireEvent(i, true, 100.0f);
  }
  switch (kind) {
    case 1: {
      auto& touch = static_cast<TouchTrigger&>(trigger);
      for (int button = -1; button <= 3; ++button) {
        (void)touch.OnMouseButton(button, true);
        (void)touch.OnMouseButton(button, false);
      }
      (void)touch.OnPointerOver(true);
      (void)touch.OnPointerOver(false);
      (void)touch.GetWatched(0);
      break;
    }
    case 2: {
      auto& key = static_cast<KeyTrigger&>(trigger);
      for (int code : {65, 90, 38, 53, 105, 111, 123, 27, 34, 300}) {
        (void)key.OnKey(code, true);
        (void)key.OnKey(code, false);
      }
      break;
    }
    case 3:
      for (int n = -1; n <= 2; ++n) (void)static_cast<NotifyTrigger&>(trigger).FireByNumber(n);
      break;
    default:
      break;
  }
}

void fuzzTrigger(int kind, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  World world;
  std::unique_ptr<TriggerBase> trigger = makeTrigger(kind);
  trigger->SetOwner(&world);
  const ResultCode result = readTrigger(*trigger, data, size, versionByte);
  exercise(*trigger, kind);
  if (Failed(result)) return;

  // The trigger writes, reads back, and writes the same bytes.
  const std::vector<std::uint8_t> first = writeTrigger(*trigger, kNewest);
  std::unique_ptr<TriggerBase> copy = makeTrigger(kind);
  copy->SetOwner(&world);
  if (Failed(readTrigger(*copy, first.data(), first.size(), kNewest))) std::abort();
  if (writeTrigger(*copy, kNewest) != first) std::abort();
  copy->Detach();
  trigger->Detach();
}

void fuzzBinding(const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  World world;
  ObjectEvent event;
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  auto* binding = new ActionBinding();
  if (Failed(binding->readRecord(reader, world, &event)) || !event.adoptBinding(binding)) {
    binding->Detach();
    delete binding;
    return;
  }
  (void)binding->FireForward(0.0f);
  (void)binding->FireBackward(0.0f);
  (void)event.Fire(true, 0.25f, nullptr);
  (void)event.Fire(false, 0.0f, nullptr);
  BinaryStreamWriter writer;
  configure(writer, kNewest);
  if (Failed(binding->writeRecord(writer, world))) std::abort();
  const std::vector<std::uint8_t> first = written(writer);
  MemoryStreamReader again(first.data(), first.size());
  configure(again, kNewest);
  ActionBinding copy;
  if (Failed(copy.readRecord(again, world, &event))) std::abort();
  BinaryStreamWriter second;
  configure(second, kNewest);
  if (Failed(copy.writeRecord(second, world))) std::abort();
  if (written(second) != first) std::abort();
  copy.Detach();
}


// --- the polled and selection triggers ------------------------------------------------------

// References 0 to 5 as in World; 6 and 7 transforms, 8 an expression that
// reads the first transform's x, 9 a selection group.
class PolledWorld final : public Universe {
 public:
  PolledWorld() : Universe(false, false) {
    if (Initialize() != kOk) std::abort();
    GetRootClock()->setRunning(true);
    if (TriggerManager* manager = triggerManager()->asTriggerManager()) manager->Start();
  }

  ResultCode WriteObjectRef(BinaryStreamWriter& writer, const ObjectBase* object) override {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return writer.WriteInt32(static_cast<std::int32_t>(i));
    }
    return writer.WriteInt32(-1);
  }
  ResultCode ReadObjectRef(BinaryStreamReader& reader, int expectedClass, ObjectBase** outObject) override {
    *outObject = nullptr;
    std::int32_t ref = 0;
    const ResultCode result = reader.ReadInt32(&ref);
    if (Failed(result)) return result;
    if (ref < 0 || static_cast<std::size_t>(ref) >= objects.size()) return kReadFailed;
    ObjectBase* object = objects[static_cast<std::size_t>(ref)];
    if (!object->IsKindOf(expectedClass)) return kReadFailed;
    *outObject = object;
    return kOk;
  }
  // Timed links of the last input go with it.
  void reset() {
    if (TriggerManager* manager = triggerManager()->asTriggerManager()) {
      manager->Stop();
      manager->Start();
    }
    GetRootClock()->setRunning(true);
    GetRootClock()->setForward(true);
    GetRootClock()->SetTime(0.0f);
  }

  std::vector<ObjectBase*> objects;
};

PolledWorld& polledWorld() {
  static PolledWorld* world = new PolledWorld();  // lives as long as the process
  return *world;
}

// The per-input objects of the polled readers.
struct PolledObjects {
  explicit PolledObjects(PolledWorld& universe) : world(universe) {
    composite.hold(&composite);
    composite.hold(&held);
    auto* node = new PropertyValueNode();
    node->setLink(&first, kPropertyTransformPositionX, 0);
    expression.SetRoot(node);
    world.objects = {&stopping, &linkLike, &composite, &held, &watched, &other,
                     &first, &second, &expression, &group};
    for (ObjectBase* object : world.objects) object->SetOwner(&world);
  }
  ~PolledObjects() {
    for (ObjectBase* object : world.objects) object->Detach();
    world.objects.clear();
    world.reset();
  }

  PolledWorld& world;
  FuzzAction stopping{2};
  FuzzAction linkLike{4};
  FuzzComposite composite;
  FuzzAction held{6};
  WatchedObject watched;
  FuzzTrigger other;
  Transform first;
  Transform second;
  NamedExpression expression;
  SelectableGroup group;
};

std::unique_ptr<TriggerBase> makePolled(int kind) {
  switch (kind) {
    case 5: return std::make_unique<TwoObjectProximityTrigger>();
    case 6: return std::make_unique<PointProximityTrigger>();
    case 7: return std::make_unique<TransformMatchTrigger>();
    case 8: return std::make_unique<ObjectStateTrigger>();
    case 9: return std::make_unique<PropertyChangeTrigger>();
    case 10: return std::make_unique<PropertyCompareTrigger>();
    case 11: return std::make_unique<ExpressionConditionTrigger>();
    case 12: return std::make_unique<TimeListTrigger>();
    case 13: return std::make_unique<PeriodicTimerTrigger>();
    case 14: return std::make_unique<RateThresholdTrigger>();
    default: return std::make_unique<SelectionTrigger>();
  }
}

// Frames of a clock that runs, jumps, stops and runs back, with the
// transforms and their properties moving.
void runFrames(TriggerBase& trigger, PolledObjects& objects) {
  RootClockNode& clock = *objects.world.GetRootClock();
  constexpr float kTimes[] = {0.0f, 0.5f, 1.7f, 35.0f, 3.0f, 119.0f, 60.0f, 60.05f, 200.0f};
  int frame = 0;
  for (float t : kTimes) {
    clock.SetTime(t);
    if (frame == 5) clock.setForward(false);
    if (frame == 6) clock.setForward(true);
    if (frame == 7) clock.setRunning(false);
    if (frame == 8) clock.setRunning(true);
    objects.first.SetPositionXyz(t * 0.1f, 0.0f, 0.0f);
    if (frame % 2 == 0) objects.second.MarkChanged(); else objects.second.clearChanged();
    trigger.Update();
    ++frame;
  }
}

void exerciseSelection(SelectionTrigger& selection, PolledObjects& objects) {
  selection.setEnabled(true);
  PointerArray band;
  band.append(&objects.first);
  band.append(&objects.watched);
  for (int button = -1; button <= 2; ++button) {
    (void)selection.OnMouseDown(button, nullptr);
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    (void)selection.GetRubberBand(&x, &y, &w, &h);
    (void)selection.OnMouseUp(button, band);
    (void)selection.OnMouseDown(button, &objects.watched);
  }
  selection.ClearSelection();
}

void fuzzPolled(int kind, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  PolledObjects objects(polledWorld());
  std::unique_ptr<TriggerBase> trigger = makePolled(kind);
  trigger->SetOwner(&objects.world);
  const ResultCode result = readTrigger(*trigger, data, size, versionByte);
  exercise(*trigger, 0);
  if (kind == 15) {
    exerciseSelection(static_cast<SelectionTrigger&>(*trigger), objects);
  } else {
    runFrames(*trigger, objects);
  }
  (void)trigger->GetWatchedCount();
  for (int i = -1; i < 3; ++i) (void)trigger->GetWatched(i);
  (void)trigger->IsOperational();
  if (Failed(result) || !trigger->IsSaved()) {
    trigger->Detach();
    return;
  }
  const std::vector<std::uint8_t> first = writeTrigger(*trigger, kNewest);
  std::unique_ptr<TriggerBase> copy = makePolled(kind);
  copy->SetOwner(&objects.world);
  if (Failed(readTrigger(*copy, first.data(), first.size(), kNewest))) std::abort();
  if (writeTrigger(*copy, kNewest) != first) std::abort();
  copy->Detach();
  trigger->Detach();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const std::uint8_t versionByte = data[0];
  const int reader = data[1] % 16;
  if (reader == 4) {
    fuzzBinding(data + 2, size - 2, versionByte);
  } else if (reader >= 5) {
    fuzzPolled(reader, data + 2, size - 2, versionByte);
  } else {
    fuzzTrigger(reader, data + 2, size - 2, versionByte);
  }
  return 0;
}
