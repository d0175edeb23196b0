/*
 * Holds the tracer state of a view and moves its stored trace data to and from a stream, without
 * running a trace. Attach binds a universe, empties the object list and scene tree and copies the
 * section's settings; it must come before Write or Read, which fail without a universe. Setting
 * another camera or an image size goes through Halt, which alters the state only while it is 0 or
 * above. Write and readStored walk the same record in the same order, so a change to one needs the
 * matching change to the other.
 */
#include "raytracer/RayTracer.h"

#include "scene/SettingsGroup.h"
#include "scene/MeshNode.h"
#include "scene/Shape.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrane {

namespace {

// Idle, finished and halted are -3, -2 and -1, so the sign alone separates them from the running
// stages.
bool isRunning(int state) { return state >= 0; }

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

RayTracer::RayTracer() = default;

RayTracer::~RayTracer() { ReleaseAll(); }

// --- life --------------------------------------------------------------------------------

void RayTracer::Attach(Universe* universe) {
  mUniverse = universe;
  mState = kTracerIdle;
  mWorkDone = 0;
  mWorkTotal = 0;
  mPersistData = false;
  mImageDisplayable = false;
  mObjects.Clear();
  mSceneTree.ResetForScene();
  copySettings();
}

// Walks universe, registry, current root and section group; if one is missing or the group is of
// another class, mSettings keeps what it held before, which is the defaults on a first Attach.
void RayTracer::copySettings() {
  UniverseRegistry* registry = mUniverse != nullptr ? mUniverse->registry() : nullptr;
  RegistrySection* root = registry != nullptr ? registry->GetCurrentRoot() : nullptr;
  ObjectBase* group = root != nullptr ? root->sectionGroup() : nullptr;
  if (group == nullptr || !group->IsKindOf(kClassSettingsGroup)) return;
  const auto* section = static_cast<SettingsGroup*>(group);
  const RayTracingSettings& s = section->rayTracingSettings();
  mSettings.switchA = s.switchA;
  mSettings.levelA = s.levelA;
  mSettings.levelB = s.levelB;
  mSettings.choice = s.choice;
  mSettings.samplesPerPixel = s.samplesPerPixel;
  mSettings.threshold = clamp01(s.threshold);
  // Rounded from the clamped value, halves away from zero: 0.1 gives 25.5 and so 26, and the
  // result stays within 0 to 255.
  mSettings.threshold255 = static_cast<std::int32_t>(std::lround(mSettings.threshold * 255.0f));
  mSettings.reuseShadowMask = !s.switchB;
  mSettings.revision = s.tracerRevision;
  const RayTracerParameters& p = section->tracerParameters();
  mSettings.parametersEnabled = p.enabled;
  mSettings.parameterBudget = p.budget;
  mSettings.parameterCount = p.count;
  mSettings.factorA = clamp01(p.factorA);
  mSettings.factorB = clamp01(p.factorB);
  mSettings.offset = p.offset;
  mSettings.parameterRevision = p.revision;
}

int RayTracer::Halt() {
  if (!isRunning(mState)) return mState;
  mState = kTracerHalted;
  return mState;
}

void RayTracer::Reset() {
  Halt();
  mState = kTracerIdle;
  mWorkDone = 0;
  mWorkTotal = 0;
}

void RayTracer::ReleaseAll() {
  mUniverse = nullptr;
  mCamera = nullptr;
  mImage.Free();
  mImageDisplayable = false;
}

// --- binding -----------------------------------------------------------------------------

void RayTracer::Bind(int width, int height, Camera* camera) {
  SetCamera(camera);
  SetImageSize(width, height);
}

void RayTracer::SetCamera(Camera* camera) {
  if (camera == mCamera) return;
  Halt();
  mCamera = camera;
}

// Unlike SetCamera this does not compare first, so Bind halts a running trace even when camera and
// size are unchanged.
void RayTracer::SetImageSize(int width, int height) {
  Halt();
  mWidth = width;
  mHeight = height;
}

// --- tracing -----------------------------------------------------------------------------

int RayTracer::Begin(int, const std::uint8_t*) {
  if (isRunning(mState)) return kBusy;
  return kNothingDone;
}

int RayTracer::Continue(int) {
  if (mState == kTracerFinished) return kOk;
  return kFailed;
}

bool RayTracer::DetectChanges(std::uint8_t* outReason) {
  if (outReason != nullptr) *outReason = 0;
  return false;
}

bool RayTracer::CollectChangedObjects(PointerArray*) { return false; }

const char* RayTracer::FormatPerformanceStats(char* out, std::size_t bytes) const {
  if (out == nullptr || bytes == 0) return out;
  std::snprintf(out, bytes, "RT time=%.1fs - Elapsed time=%.1fs", static_cast<double>(mTraceTimeMs) * 0.001,
                static_cast<double>(mElapsedMs) * 0.001);
  return out;
}

float RayTracer::GetProgress() const {
  if (mWorkTotal == 0) return 0.0f;
  return static_cast<float>(mWorkDone) / static_cast<float>(mWorkTotal);
}

// --- stored data -------------------------------------------------------------------------

ResultCode RayTracer::Write(BinaryStreamWriter& writer) {
  if (mUniverse == nullptr) return kFailed;
  ResultCode r = writer.WriteInt32(mObjects.count());
  for (int i = 0; i < mObjects.count() && !Failed(r); ++i) r = mUniverse->WriteObjectRef(writer, mObjects.at(i).mesh());
  if (Failed(r)) return r;
  r = mSceneTree.Write(writer, mUniverse);
  for (int i = 0; i < mObjects.count() && !Failed(r); ++i) {
    MeshNode* node = mObjects.at(i).mesh();
    VertexGeometry* geometry = node != nullptr ? node->geometry() : nullptr;
    // A deleted node or a geometry that is no shape ends the write with kFailed, when the count,
    // references and scene tree are already in the stream.
    if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return kFailed;
    r = static_cast<Shape*>(geometry)->WriteKdTree(writer);
  }
  return r;
}

ResultCode RayTracer::Read(BinaryStreamReader& reader) {
  mObjects.Clear();
  mSceneTree.ResetForScene();
  const ResultCode r = readStored(reader);
  if (Failed(r)) {
    mObjects.Clear();
    mSceneTree.ResetForScene();
  }
  return r;
}

// Fills the list and tree as it goes and can leave them half filled on an error; Read, its caller,
// empties them again.
ResultCode RayTracer::readStored(BinaryStreamReader& reader) {
  if (mUniverse == nullptr || reader.status() != kOk) return kReadFailed;
  // Read as unsigned, so a stored -1 becomes 4294967295 and fails the limit check below.
  std::uint32_t n = 0;
  if (Failed(reader.ReadInt32(&n))) return kReadFailed;
  // Every reference takes four bytes.
  if (n > static_cast<std::uint32_t>(TracedObjectList::kMaxObjects) || !reader.canRead(n, 4)) return kReadFailed;
  for (std::uint32_t i = 0; i < n; ++i) {
    ObjectBase* object = nullptr;
    const ResultCode r = mUniverse->ReadObjectRef(reader, kClassMeshNode, &object);
    if (Failed(r)) return r;
    if (object == nullptr || !object->IsKindOf(kClassMeshNode)) return kReadFailed;
    (void)mObjects.AppendStored(static_cast<MeshNode*>(object));
  }
  ResultCode r = mSceneTree.Read(reader, mUniverse);
  if (Failed(r)) return r;
  // Shape trees are matched to objects by position alone, so the list order must be the one that
  // was written. A shape shared by two objects is stored once for each of them.
  for (int i = 0; i < mObjects.count(); ++i) {
    MeshNode* node = mObjects.at(i).mesh();
    VertexGeometry* geometry = node != nullptr ? node->geometry() : nullptr;
    if (geometry == nullptr || !geometry->IsKindOf(kClassShape)) return kFailed;
    r = static_cast<Shape*>(geometry)->ReadKdTree(reader);
    if (Failed(r)) return r;
  }
  return kOk;
}

}  // namespace kestrane
