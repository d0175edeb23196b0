// The render manager's tracers: one per view plus a spare one that a stream
// filled while no view was active, ray tracing switched on and off through
// the active camera, and the tracer's stored data in the universe block.
#include "world/RenderManager.h"

#include "raytracer/RayTracer.h"
#include "scene/Camera.h"
#include "world/Universe.h"
#include "world/View.h"
#include "core/BinaryStream.h"

#include <memory>
#include <new>

namespace kestrane {

namespace {

constexpr int kRenderModeRayTraced = 6;
constexpr int kRenderModeAfterRayTracing = 5;

// Stored tracer data larger than this is passed over unread.
constexpr std::int64_t kMaxTracerDataBytes = std::int64_t{256} << 20;

}  // namespace

// Gives null when memory runs out, and the callers pass that on or skip their work.
RayTracer* RenderManager::newRayTracer() {
  auto* tracer = new (std::nothrow) RayTracer();
  if (tracer != nullptr) tracer->Attach(mUniverse);
  return tracer;
}

// The tracer is halted before its data is released, so that it is not working on what is being
// freed. The caller must clear its own pointer, as the view slot and mSpareTracer show.
void RenderManager::deleteRayTracer(RayTracer* tracer) {
  if (tracer == nullptr) return;
  tracer->Halt();
  tracer->ReleaseAll();
  delete tracer;
}

// mRayTracers runs parallel to the views, slot i belonging to view i. Null means either an unknown
// view or one whose tracer has not been made; nothing is created here.
RayTracer* RenderManager::GetRayTracer(const View* view) const {
  const int index = indexOfView(view);
  return index >= 0 ? mRayTracers.getAs<RayTracer>(index) : nullptr;
}

RayTracer* RenderManager::GetOrCreateRayTracer(View* view) {
  const int index = indexOfView(view);
  if (index < 0) return nullptr;
  if (auto* tracer = mRayTracers.getAs<RayTracer>(index)) return tracer;
  // The spare tracer goes to the first view that needs one, which is how data read before any view
  // was active reaches a view. Clearing mSpareTracer leaves the slot as the sole owner.
  RayTracer* tracer = mSpareTracer;
  mSpareTracer = nullptr;
  if (tracer == nullptr) tracer = newRayTracer();
  // After a failed allocation this stores null, so the next call simply tries again.
  mRayTracers.set(index, tracer);
  return tracer;
}

void RenderManager::DeleteViewRayTracer(View* view) {
  const int index = indexOfView(view);
  if (index < 0) return;
  deleteRayTracer(mRayTracers.getAs<RayTracer>(index));
  // The slot is emptied rather than removed, which keeps the later slots lined up with their
  // views.
  mRayTracers.set(index, nullptr);
}

// Without a tracer the setting is lost: none is created to hold it.
void RenderManager::SetRayTracingDataPersistence(View* view, bool on) {
  if (RayTracer* tracer = GetRayTracer(view)) tracer->setPersistData(on);
}

void RenderManager::EnableRayTracing() {
  Camera* camera = mActiveView != nullptr ? mActiveView->camera() : nullptr;
  if (camera != nullptr && camera->renderMode() != kRenderModeRayTraced) {
    camera->SetRenderMode(kRenderModeRayTraced);
  }
}

// The mode in use before ray tracing is not remembered; the camera goes to
// kRenderModeAfterRayTracing whatever it was. A camera in another mode is left alone.
void RenderManager::DisableRayTracing() {
  Camera* camera = mActiveView != nullptr ? mActiveView->camera() : nullptr;
  if (camera != nullptr && camera->renderMode() == kRenderModeRayTraced) {
    camera->SetRenderMode(kRenderModeAfterRayTracing);
  }
}

// --- stored data -------------------------------------------------------------------------

bool RenderManager::storesTracerData(const RayTracer& tracer) const {
  return tracer.state() == kTracerFinished && tracer.persistsData();
}

ResultCode RenderManager::writeTracerData(RayTracer& tracer, BinaryStreamWriter& writer) {
  return tracer.Write(writer);
}

ResultCode RenderManager::readTracerData(RayTracer& tracer, BinaryStreamReader& reader) {
  return tracer.Read(reader);
}

// Writes a flag of 1 or 0 and, after a 1, a length and the tracer's data. Only the active view's
// tracer is considered, so the spare one is not stored.
ResultCode RenderManager::WriteRayTracingData(BinaryStreamWriter& writer) {
  RayTracer* tracer = GetRayTracer(GetActiveView());
  const bool stored = tracer != nullptr && storesTracerData(*tracer);
  ResultCode result = writer.WriteInt32(stored ? 1 : 0);
  if (result != kOk || !stored) return result;
  // Taken before the placeholder 0 is written, so that PatchLength can find the length field once
  // the data is out.
  const std::int64_t lengthAt = writer.position();
  result = writer.WriteInt32(0);
  if (result != kOk) return result;
  result = writeTracerData(*tracer, writer);
  if (Failed(result)) return result;
  return writer.PatchLength(lengthAt);
}

ResultCode RenderManager::ReadRayTracingData(BinaryStreamReader& reader) {
  bool present = false;
  std::int32_t length = 0;
  if (readRayTracingHeader(reader, &present, &length) != kOk) return kReadFailed;
  if (!present) return kOk;
  // Fixed before any data is read, so the seek below lands behind the block however much of it was
  // consumed, and the rest of the stream stays in step.
  const std::int64_t end = reader.position() + length;

  // The tracer's own reads stay inside the stored length.
  const std::uint8_t* bytes = nullptr;
  std::unique_ptr<std::uint8_t[]> copy;
  if (length <= kMaxTracerDataBytes) {
    bytes = reader.ReadInPlace(static_cast<std::size_t>(length));
    // A reader that cannot lend its bytes in place gives null with a good status; the data is then
    // copied. The copy lives until the method returns, because bytes points into it.
    if (bytes == nullptr && reader.status() == kOk && length > 0) {
      copy.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
      if (copy != nullptr &&
          reader.ReadBytes(copy.get(), static_cast<std::size_t>(length)) == kOk) {
        bytes = copy.get();
      }
    }
  }
  if (reader.status() != kOk || reader.SeekRead(end) != kOk) return kReadFailed;
  if (bytes == nullptr && length > 0) return kOk;  // too large or no memory: passed over

  View* view = GetActiveView();
  RayTracer* tracer = nullptr;
  if (view != nullptr) {
    tracer = GetOrCreateRayTracer(view);
  } else {
    // A spare tracer that already exists is filled again rather than replaced, so there is at most
    // one.
    if (mSpareTracer == nullptr) mSpareTracer = newRayTracer();
    tracer = mSpareTracer;
  }
  // Having no tracer is not a read failure: the stream already stands behind the block.
  if (tracer == nullptr) return kOk;

  MemoryStreamReader data(bytes, static_cast<std::size_t>(length));
  data.copySettingsFrom(reader);
  data.setPass(reader.pass());
  if (Failed(readTracerData(*tracer, data))) {
    // Data the tracer refuses is dropped with the tracer; the world loads on.
    if (view != nullptr) {
      DeleteViewRayTracer(view);
    } else {
      deleteRayTracer(mSpareTracer);
      mSpareTracer = nullptr;
    }
  }
  return kOk;
}

}  // namespace kestrane
