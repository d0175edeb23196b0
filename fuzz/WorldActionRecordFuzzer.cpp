// libFuzzer target: the record readers of the actions that act on the world
// as a whole and on single objects: set-camera, seek-clock, load-stream,
// clock-run, page-link, expression-route, object-command and transform-tween
// actions, body and links over a memory reader. References are indexes into
// a small world (a camera, an expression, a transform, a two-key position
// animator, a plain object, an action that is none of these). What was read
// is then played (start, stop, restore, the listener side of a load) and
// what read without fault writes, reads back and writes the same bytes.
//
// Input: byte 0 picks the stream version (bit 7: stream format 1, which
// carries saved state), byte 1 the action class (0..7 in the order above);
// the rest is the body and then the links.
#include "animation/ExpressionRouteAction.h"
#include "animation/LoadStreamAction.h"
#include "animation/ObjectCommandAction.h"
#include "animation/PageLinkAction.h"
#include "animation/SeekClockAction.h"
#include "animation/SetCameraAction.h"
#include "animation/TransformAnimator.h"
#include "animation/TransformTweenAction.h"
#include "animation/TypedTrack.h"
#include "core/BinaryStream.h"
#include "scene/Camera.h"
#include "scene/Transform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{1, 0, 826}, {1, 0, 827}, {1, 0, 838}, {1, 5, 109},
                                         {1, 5, 115}, {1, 5, 120}, {3, 0, 10}, {3, 0, 11},
                                         {3, 0, 26}, {3, 0, 27}, {3, 0, 50}};
constexpr std::uint8_t kNewest = std::size(kVersions) - 1;

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[(versionByte & 0x7f) % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat((versionByte & 0x80) != 0 ? 1 : 2);
  stream.setPass(kPassBodies | kPassLinks);
}

class PlainObject : public LinkedObject {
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

class OtherAction : public ActionBase {
 public:
  ClassCode TypeCode() const override { return 180; }
  TypedObject* Self() override { return this; }
};

// References: 0 camera, 1 expression, 2 transform, 3 animator, 4 plain
// object, 5 another action.
class World : public UniverseServices {
 public:
  World() {
    static_cast<Vector3Key*>(track.AppendKey(0.0f))->value = {};
    static_cast<Vector3Key*>(track.AppendKey(1.0f))->value = {1.0f, 0.0f, 0.0f};
    track.UpdateAll();
    animator.SetTrackAndTarget(&track, nullptr);
    expression.SetRoot(nullptr);
    objects = {&camera, &expression, &transform, &animator, &plain, &other};
    for (ObjectBase* object : objects) object->SetOwner(this);
  }
  ~World() override {
    animator.SetTrackAndTarget(nullptr, nullptr);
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

  Camera camera;
  NamedExpression expression;
  Transform transform;
  Vector3Track track;
  PositionAnimator animator;
  PlainObject plain;
  OtherAction other;
  std::vector<ObjectBase*> objects;
};

std::unique_ptr<ActionBase> makeAction(int kind) {
  switch (kind) {
    case 0: return std::make_unique<SetCameraAction>();
    case 1: return std::make_unique<SeekClockAction>();
    case 2: return std::make_unique<LoadStreamAction>();
    case 3: return std::make_unique<ClockRunAction>();
    case 4: return std::make_unique<PageLinkAction>();
    case 5: return std::make_unique<ExpressionRouteAction>();
    case 6: return std::make_unique<ObjectCommandAction>();
    default: return std::make_unique<TransformTweenAction>();
  }
}

ResultCode readAction(ActionBase& action, const std::uint8_t* data, std::size_t size,
                      std::uint8_t versionByte) {
  MemoryStreamReader reader(data, size);
  configure(reader, versionByte);
  const ResultCode result = action.ReadBody(reader);
  if (Failed(result)) return result;
  return action.ReadLinks(reader);
}

std::vector<std::uint8_t> writeAction(ActionBase& action, std::uint8_t versionByte) {
  BinaryStreamWriter writer;
  configure(writer, versionByte);
  if (Failed(action.WriteBody(writer)) || Failed(action.WriteLinks(writer))) std::abort();
  if (Failed(writer.status())) std::abort();  // what was read must write
  return writer.bytes();
}

// What bindings and the loader would do with the action.
void exercise(ActionBase& action, World& world) {
  (void)action.IsComplete();
  (void)action.GetDuration();
  (void)action.WritesProperty(&world.plain, kAnyProperty);
  for (int i = 0; i < action.GetTargetCount(); ++i) (void)action.GetTarget(i);
  action.Start(0.5f);
  action.Start(0.0f);
  action.Stop();
  action.Restore();
  action.Start(0.0f);
  if (action.IsKindOf(kClassLoadStreamAction)) {
    auto& load = static_cast<LoadStreamAction&>(action);
    load.OnProgress(0.5f);
    ObjectLink link;
    load.ReleaseLink(&link);
    load.HoldLink(&world.plain);
    load.OnFinished(3);
  }
  if (action.IsKindOf(kClassTransformTweenAction)) {
    static_cast<TransformTweenAction&>(action).OnObjectFinished(&world.animator);
  }
  action.OnPropertyChanged(&world.plain, kAnyProperty);
}

void fuzzAction(int kind, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  World world;
  std::unique_ptr<ActionBase> action = makeAction(kind);
  action->SetOwner(&world);
  const ResultCode result = readAction(*action, data, size, versionByte);
  if (Failed(result)) {
    exercise(*action, world);
    action->Detach();
    return;
  }
  // Round trip at the version read and at the newest, before playing moves
  // anything.
  const std::uint8_t format = versionByte & 0x80;
  for (std::uint8_t version : {versionByte, static_cast<std::uint8_t>(kNewest | format)}) {
    const std::vector<std::uint8_t> first = writeAction(*action, version);
    std::unique_ptr<ActionBase> copy = makeAction(kind);
    copy->SetOwner(&world);
    if (Failed(readAction(*copy, first.data(), first.size(), version))) std::abort();
    if (writeAction(*copy, version) != first) std::abort();
    copy->Detach();
  }
  exercise(*action, world);
  action->Detach();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  kestrane::fuzzAction(data[1] % 8, data + 2, size - 2, data[0]);
  return 0;
}
