// libFuzzer target: the record readers of the action classes over a memory
// reader: set-property, animate-property, keyframe-animation, composite,
// swap-attachment, swap-appearance, play-sound and set-text actions, body
// and links. References are indexes into a small world (a transform, a mesh
// node, a geometry, a material, a sound, a two-key animator, a plain
// action). What read without fault writes, reads back and writes the same
// bytes again; then both copies are played as bindings play them.
//
// Input: byte 0 picks the stream version (bit 7: stream mode 1, where the
// saved state is in the records), byte 1 the class; the rest is the body
// and then the links.
#include "animation/ActionBase.h"
#include "animation/AnimatePropertyAction.h"
#include "animation/CompositeAction.h"
#include "animation/KeyframeAnimationAction.h"
#include "animation/PlaySoundAction.h"
#include "animation/PropertyAnimator.h"
#include "animation/SetPropertyAction.h"
#include "animation/SetTextAction.h"
#include "animation/SwapAttachmentAction.h"
#include "animation/TypedTrack.h"
#include "media/EmbeddedData.h"
#include "scene/BoxShape.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/Transform.h"
#include "core/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kestrane {
namespace {

constexpr std::int16_t kVersions[][3] = {{1, 0, 808}, {1, 0, 809}, {1, 0, 815}, {1, 0, 816},
                                         {1, 0, 831}, {1, 0, 836}, {1, 0, 838}, {3, 0, 27},
                                         {4, 5, 0}};
constexpr std::uint8_t kNewest = std::size(kVersions) - 1;
constexpr int kClassCount = 8;

void configure(BinaryStream& stream, std::uint8_t versionByte) {
  const auto& version = kVersions[(versionByte & 0x7F) % std::size(kVersions)];
  stream.setVersion(version[0], version[1], version[2], 0);
  stream.setFormat((versionByte & 0x80) != 0 ? 1 : 2);
  stream.setPass(kPassBodies | kPassLinks);
}

class PlainAction : public ActionBase {
 public:
  ClassCode TypeCode() const override { return 196; }
  TypedObject* Self() override { return this; }
  bool AcceptsTriggerMode(int) const override { return true; }
  bool AcceptsEndBehaviour(int value) const override { return value == 2; }
  int DefaultEndBehaviour() const override { return 2; }
};

// Object references are indexes: 0 transform, 1 mesh node, 2 geometry,
// 3 material, 4 sound, 5 animator, 6 plain action.
class World : public UniverseServices {
 public:
  World() {
    static_cast<Vector3Key*>(track.AppendKey(0.0f))->value = Vector3{};
    static_cast<Vector3Key*>(track.AppendKey(1.0f))->value = Vector3{1.0f, 0.0f, 0.0f};
    track.UpdateAll();
    animator.SetTrackAndTarget(&track, &transform, kPropertyTransformPosition, 0);
    objects = {&transform, &mesh, &shape, &material, &sound, &animator, &plain};
    plain.SetOwner(this);
  }
  ~World() override {
    plain.Detach();
    animator.SetTrackAndTarget(nullptr, nullptr, -1);
    mesh.Detach();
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

  Transform transform;
  MeshNode mesh;
  BoxShape shape;
  Material material;
  EmbeddedData sound;
  Vector3Track track;
  Vector3PropertyAnimator animator;
  PlainAction plain;
  std::vector<ObjectBase*> objects;
};

std::unique_ptr<ActionBase> makeAction(int kind) {
  switch (kind) {
    case 0: return std::make_unique<SetPropertyAction>();
    case 1: return std::make_unique<AnimatePropertyAction>();
    case 2: return std::make_unique<KeyframeAnimationAction>();
    case 3: return std::make_unique<CompositeAction>();
    case 4: return std::make_unique<SwapAttachmentAction>();
    case 5: return std::make_unique<SwapAppearanceAction>();
    case 6: return std::make_unique<PlaySoundAction>();
    default: return std::make_unique<SetTextAction>();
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
  if (Failed(action.WriteBody(writer)) || Failed(action.WriteLinks(writer)) || Failed(writer.status())) {
    std::abort();  // what was read must write
  }
  return writer.bytes();
}

// What bindings and the world would do with the action.
void exercise(ActionBase& action) {
  action.Start(0.5f);
  action.Pause();
  action.Resume();
  action.ResumeReverse();
  action.StartReverse();
  action.GoToEnd();
  action.Rewind();
  action.Stop();
  action.Restore();
  action.OnClockStarted();
  action.OnClockStopped();
  (void)action.GetDuration();
  (void)action.IsPlaying();
  (void)action.IsComplete();
  for (int i = 0; i < action.GetTargetCount(); ++i) (void)action.GetTarget(i);
  for (int i = 0; i < action.GetUsedObjectCount(); ++i) (void)action.GetUsedObject(i);
}

void fuzzAction(int kind, const std::uint8_t* data, std::size_t size, std::uint8_t versionByte) {
  World world;
  std::unique_ptr<ActionBase> action = makeAction(kind);
  action->SetOwner(&world);
  if (Failed(readAction(*action, data, size, versionByte))) {
    exercise(*action);
    action->Detach();
    return;
  }
  const std::uint8_t newest = static_cast<std::uint8_t>((versionByte & 0x80) | kNewest);
  const std::vector<std::uint8_t> first = writeAction(*action, newest);
  std::unique_ptr<ActionBase> copy = makeAction(kind);
  copy->SetOwner(&world);
  if (Failed(readAction(*copy, first.data(), first.size(), newest))) std::abort();
  if (writeAction(*copy, newest) != first) std::abort();
  exercise(*action);
  exercise(*copy);
  copy->Detach();
  action->Detach();
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  kestrane::fuzzAction(data[1] % kestrane::kClassCount, data + 2, size - 2, data[0]);
  return 0;
}
