// RayTracer: the progressive tracer that a view runs in time slices while its
// camera is in render mode 6, one per view, kept by the render manager. This
// one never traces: it stays idle (kTracerIdle), keeps no picture and makes
// no progress, so a view in mode 6 always draws its own fallback frame. Its
// stored data (traced objects, scene tree and the shapes' trees) is written
// and read.
// Also here: the tracer state codes.
#pragma once

#include "core/ResultCode.h"
#include "raytracer/KdTree.h"
#include "raytracer/TracedObjects.h"
#include "render/ImageBuffer.h"

#include <cstddef>
#include <cstdint>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class Camera;
class PointerArray;
class Universe;

// Tracer states: idle, finished, halted; 0 to 8 are the running stages.
inline constexpr int kTracerIdle = -3;
inline constexpr int kTracerFinished = -2;
inline constexpr int kTracerHalted = -1;
// Above this stage the primary pass is done; above kTracerStageRefinement + 1
// the picture is complete for rendering into memory.
inline constexpr int kTracerStagePrimary = 5;
inline constexpr int kTracerStageRefinement = 6;

class RayTracer {
 public:
  RayTracer();
  // Frees what ReleaseAll left.
  ~RayTracer();
  RayTracer(const RayTracer&) = delete;
  RayTracer& operator=(const RayTracer&) = delete;

  // --- life ------------------------------------------------------------------------------
  // Binds the world and copies the current section's ray-tracing settings;
  // the state becomes idle and the persistence flag is cleared.
  void Attach(Universe* universe);
  // Stops a running trace (state halted) and answers kTracerHalted; any
  // other state is answered unchanged.
  int Halt();
  // Halt, then idle with the progress counters cleared.
  void Reset();
  // Forgets universe and camera and frees the picture.
  void ReleaseAll();

  // --- binding ---------------------------------------------------------------------------
  // SetCamera, then SetImageSize.
  void Bind(int width, int height, Camera* camera);
  // A different camera halts a run.
  void SetCamera(Camera* camera);
  // Halts a run and keeps the size; no picture is made here.
  void SetImageSize(int width, int height);

  // --- tracing ---------------------------------------------------------------------------
  // kBusy while running; otherwise kNothingDone: no trace is started and the
  // state stays idle.
  int Begin(int budgetMs, const std::uint8_t* seedImage);
  // kOk when finished, kFailed when not started (always here).
  int Continue(int budgetMs);
  // The change detectors: nothing is traced, so nothing changes (false, reason 0).
  bool DetectChanges(std::uint8_t* outReason);
  // No traced object moved: the list is left as it is and false answered.
  bool CollectChangedObjects(PointerArray* list);
  // Done over total; 0 when the total is 0.
  [[nodiscard]] float GetProgress() const;
  // "RT time=%.1fs - Elapsed time=%.1fs" from the two timers, cut to the
  // buffer; answers out.
  const char* FormatPerformanceStats(char* out, std::size_t bytes) const;

  // --- stored data -----------------------------------------------------------------------
  // The traced objects' count and references, the scene tree, then each
  // object's shape tree; the first negative result.
  ResultCode Write(BinaryStreamWriter& writer);
  // The same record: at most 16383 objects and no more than the bytes left
  // allow (kReadFailed), each a mesh node over a shape (kFailed otherwise).
  // A failed read leaves the list and the scene tree empty.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader);
  [[nodiscard]] const TracedObjectList& tracedObjects() const { return mObjects; }
  [[nodiscard]] const KdTree& sceneTree() const { return mSceneTree; }

  // --- fields ----------------------------------------------------------------------------
  [[nodiscard]] int state() const { return mState; }
  [[nodiscard]] bool persistsData() const { return mPersistData; }
  void setPersistData(bool on) { mPersistData = on; }
  [[nodiscard]] Universe* universe() const { return mUniverse; }
  [[nodiscard]] Camera* camera() const { return mCamera; }
  [[nodiscard]] int width() const { return mWidth; }
  [[nodiscard]] int height() const { return mHeight; }
  [[nodiscard]] std::int32_t workDone() const { return mWorkDone; }
  [[nodiscard]] std::int32_t workTotal() const { return mWorkTotal; }
  // Milliseconds spent inside Begin and Continue since Begin, and from
  // Begin to the last call or to Halt; never advanced here.
  [[nodiscard]] std::int32_t traceTimeMs() const { return mTraceTimeMs; }
  [[nodiscard]] std::int32_t elapsedMs() const { return mElapsedMs; }
  // The picture the view draws (RGB rows bottom-up), and whether it may be
  // shown yet; empty and false here.
  [[nodiscard]] const ImageBuffer& image() const { return mImage; }
  [[nodiscard]] bool imageDisplayable() const { return mImageDisplayable; }

  // The settings copied at Attach, as the tracer keeps them.
  struct Settings {
    bool switchA = true;
    std::int32_t levelA = 4;
    std::int32_t levelB = 1;
    std::int32_t choice = 2;
    std::int32_t samplesPerPixel = 5;
    float threshold = 0.1f;
    std::int32_t threshold255 = 26;
    bool reuseShadowMask = false;  // switch B, inverted
    std::int32_t revision = -1;
    bool parametersEnabled = true;
    std::int32_t parameterBudget = 20000;
    std::int32_t parameterCount = 4;
    float factorA = 0.07f;  // 0 to 1
    float factorB = 0.5f;   // 0 to 1
    float offset = 0.0f;
    std::int32_t parameterRevision = -1;
  };
  [[nodiscard]] const Settings& settings() const { return mSettings; }

 private:
  void copySettings();
  ResultCode readStored(BinaryStreamReader& reader);

  Universe* mUniverse = nullptr;
  Camera* mCamera = nullptr;
  int mWidth = 0;
  int mHeight = 0;
  int mState = kTracerIdle;
  std::int32_t mWorkDone = 0;
  std::int32_t mWorkTotal = 0;
  std::int32_t mTraceTimeMs = 0;
  std::int32_t mElapsedMs = 0;
  bool mPersistData = false;
  bool mImageDisplayable = false;
  ImageBuffer mImage;
  Settings mSettings;
  TracedObjectList mObjects;
  KdTree mSceneTree;
};

}  // namespace kestrane
