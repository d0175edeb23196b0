/*
 * Builds the parts a universe runs on and supplies fallback stream code for two of them. Each
 * factory method hands its caller sole ownership through the interface type; some parts take the
 * universe in their constructor, others in an Initialize call made before they are returned. The
 * fallback writers emit the smallest section a reader accepts, and the fallback readers move the
 * stream to the end of a section without keeping its contents. The virtual forms simply forward to
 * static ones, so the same bytes are handled whether or not an object exists.
 */
#include "world/UniverseMembers.h"

#include "host/PageScriptingLayer.h"
#include "media/MediaPlayerTasks.h"
#include "world/CursorObject.h"
#include "world/EngineClock.h"
#include "world/InputDispatcher.h"
#include "world/TriggerManager.h"
#include "world/RenderManager.h"
#include "world/Universe.h"
#include "format/ObjectTable.h"
#include "core/BinaryStream.h"
#include "core/PropertyReference.h"

namespace kestrane {

// The members below are made by the classes that run them; until a class is
// part of the player, its member is left out and the universe does without.

std::unique_ptr<CursorObjectInterface> UniverseMemberFactory::createCursorObject(
    Universe& universe) {
  return std::make_unique<CursorObject>(&universe);
}

std::unique_ptr<RenderManagerInterface> UniverseMemberFactory::createRenderManager(
    Universe& universe, OverlayHandler* overlayHandler) {
  auto manager = std::make_unique<RenderManager>();
  manager->Initialize(&universe, overlayHandler);
  return manager;
}

std::unique_ptr<TriggerManagerInterface> UniverseMemberFactory::createTriggerManager(
    Universe& universe) {
  auto manager = std::make_unique<TriggerManager>();
  manager->Initialize(&universe);
  return manager;
}

// The universe is not needed here: the layer's calls that work on one receive it as an argument.
std::unique_ptr<PageScriptingLayerInterface> UniverseMemberFactory::createPageScriptingLayer(
    Universe&) {
  return std::make_unique<PageScriptingLayer>();
}

std::unique_ptr<InputDispatcherInterface> UniverseMemberFactory::createInputDispatcher(
    Universe& universe, ExternalInputHandler* externalHandler) {
  auto dispatcher = std::make_unique<InputDispatcher>();
  dispatcher->Initialize(&universe, externalHandler);
  return dispatcher;
}

std::unique_ptr<EngineClockInterface> UniverseMemberFactory::createEngineClock(
    Universe& universe, bool adaptiveFrameRate) {
  auto clock = std::make_unique<EngineClock>(adaptiveFrameRate);
  clock->Initialize(&universe);
  // The clock is given a pointer to the shared instance, not one made for this universe.
  clock->setMediaPlayerTasks(&MediaPlayerTasks::Shared());
  return clock;
}

std::unique_ptr<ObjectTableInterface> UniverseMemberFactory::createObjectTable(
    Universe& universe) {
  return std::make_unique<ObjectTable>(&universe);
}

// --- universe-block sections of members that are not built yet ----------------------------

ResultCode RenderManagerInterface::WriteRayTracingData(BinaryStreamWriter& writer) {
  return writeAbsentRayTracingData(writer);
}

ResultCode RenderManagerInterface::ReadRayTracingData(BinaryStreamReader& reader) {
  return passOverRayTracingData(reader);
}

ResultCode RenderManagerInterface::writeAbsentRayTracingData(BinaryStreamWriter& writer) {
  return writer.WriteInt32(0);
}

// The header read leaves the position just past the length field, so the seek target is counted
// from there. With a section starting at byte 100 and a length of 20, the header ends at 108 and
// reading resumes at 128.
ResultCode RenderManagerInterface::passOverRayTracingData(BinaryStreamReader& reader) {
  bool present = false;
  std::int32_t length = 0;
  if (readRayTracingHeader(reader, &present, &length) != kOk) return kReadFailed;
  if (!present) return kOk;
  return reader.SeekRead(reader.position() + length) == kOk ? kOk : kReadFailed;
}

ResultCode RenderManagerInterface::readRayTracingHeader(BinaryStreamReader& reader, bool* outPresent,
                                                        std::int32_t* outLength) {
  *outPresent = false;
  *outLength = 0;
  std::int32_t present = 0;
  if (reader.ReadInt32(&present) != kOk) return kReadFailed;
  // Any value but 1 means absent, and no length is read then: just four bytes are consumed.
  if (present != 1) return kOk;
  std::int32_t length = 0;
  if (reader.ReadInt32(&length) != kOk) return kReadFailed;
  // A length equal to the bytes left is accepted, since the section may end the stream. The
  // outputs are set after this check, so a failure leaves them at false and 0.
  if (length < 0 || length > reader.Remaining()) return kReadFailed;
  *outPresent = true;
  *outLength = length;
  return kOk;
}

ResultCode PageScriptingLayerInterface::WriteParameters(BinaryStreamWriter& writer, Universe&) {
  return writeEmptyParameters(writer);
}

ResultCode PageScriptingLayerInterface::ReadParameters(BinaryStreamReader& reader,
                                                       Universe& universe, int) {
  return passOverParameters(reader, universe);
}

ResultCode PageScriptingLayerInterface::writeEmptyParameters(BinaryStreamWriter& writer) {
  ResultCode result = writer.WriteInt32(0);
  // Older streams end after the handle count, so this returns kOk for them as well as passing on a
  // failed write. A newer stream gets 12 bytes in all: 0, 4, 0, where the 4 covers the group count
  // but not the length field itself.
  if (result != kOk || !writer.IsNewerThan(3, 0, 4)) return result;
  // The group section: its length, then a group count of 0.
  result = writer.WriteInt32(4);
  if (result == kOk) result = writer.WriteInt32(0);
  return result;
}

ResultCode PageScriptingLayerInterface::passOverParameters(BinaryStreamReader& reader,
                                                           Universe& universe) {
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (result != kOk) return result;
  // A handle record holds at least a name terminator, a unit byte and a
  // 12-byte link.
  constexpr std::int64_t kMinHandleBytes = 14;
  // Dividing avoids overflow from a huge count and refuses it before the loop starts. With 30
  // bytes left, 30 / 14 gives 2, so a count of 3 fails.
  if (count < 0 || count > reader.Remaining() / kMinHandleBytes) return kReadFailed;
  for (std::int32_t i = 0; i < count; ++i) {
    // The handles have no overall length to skip by, so each record must be parsed to find where
    // the next begins. The handle is dropped at the end of each pass.
    PropertyReference handle;
    result = handle.Read(reader, universe);
    if (Failed(result)) return result;
  }
  if (!reader.IsNewerThan(3, 0, 4)) return kOk;
  std::int32_t length = 0;
  if (reader.ReadInt32(&length) != kOk) return kReadFailed;
  if (length < 0 || length > reader.Remaining()) return kReadFailed;
  return reader.SeekRead(reader.position() + length) == kOk ? kOk : kReadFailed;
}

// The factory is built on the first call and holds no data of its own, so universes can share it.
UniverseMemberFactory& UniverseMemberFactory::defaultFactory() {
  static UniverseMemberFactory sFactory;
  return sFactory;
}

}  // namespace kestrane
