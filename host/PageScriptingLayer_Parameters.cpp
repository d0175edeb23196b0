// The world's published parameters: the named property references that a
// world stream carries for the page, their groups, and their section of the
// universe block (handle records, then from 3.0.5 on the group section with
// its length).
#include "host/PageScriptingLayer.h"

#include "core/BinaryStream.h"
#include "core/PropertyReference.h"
#include "world/Universe.h"

#include <cstdint>
#include <new>

namespace kestrane {

namespace {

// A handle record holds at least a name terminator, a unit byte and a
// 12-byte link.
constexpr std::int64_t kMinHandleRecordBytes = 14;
constexpr std::int64_t kIntBytes = 4;

// The download modes that read the section's groups, and that gather the
// handles read into one new group.
constexpr int kModeReadingGroups = 1;
constexpr int kModeGatheringHandles = 2;

}  // namespace

// --- the lists ----------------------------------------------------------------------------

PropertyReference* PageScriptingLayer::parameterHandleAt(int index) const {
  return index >= 0 && index < mHandles.count() ? mHandles.getAs<PropertyReference>(index)
                                                : nullptr;
}

const PointerArray* PageScriptingLayer::parameterGroupAt(int index) const {
  return index >= 0 && index < mGroups.count() ? mGroups.getAs<PointerArray>(index) : nullptr;
}

bool PageScriptingLayer::addParameterHandle(PropertyReference* handle) {
  return handle != nullptr && mHandles.append(handle);
}

PointerArray* PageScriptingLayer::addParameterGroup() {
  auto* group = new (std::nothrow) PointerArray;
  if (group == nullptr) return nullptr;
  if (!mGroups.append(group)) {
    delete group;
    return nullptr;
  }
  return group;
}

bool PageScriptingLayer::addGroupMember(PointerArray* group, PropertyReference* handle) {
  return group != nullptr && handle != nullptr && group->append(handle);
}

void PageScriptingLayer::ClearParameters() {
  for (int i = 0; i < mGroups.count(); ++i) delete mGroups.getAs<PointerArray>(i);
  mGroups.Clear();
  for (int i = 0; i < mHandles.count(); ++i) {
    PropertyReference* handle = mHandles.getAs<PropertyReference>(i);
    handle->Clear();
    delete handle;
  }
  mHandles.Clear();
}

void PageScriptingLayer::PruneParameterHandles() {
  const auto gone = [](const PropertyReference* handle) {
    return handle->link().target() == nullptr;
  };
  for (int g = 0; g < mGroups.count(); ++g) {
    PointerArray* group = mGroups.getAs<PointerArray>(g);
    for (int i = group->count() - 1; i >= 0; --i) {
      if (gone(group->getAs<PropertyReference>(i))) group->RemoveAt(i);
    }
  }
  for (int i = mHandles.count() - 1; i >= 0; --i) {
    PropertyReference* handle = mHandles.getAs<PropertyReference>(i);
    if (!gone(handle)) continue;
    mHandles.RemoveAt(i);
    handle->Clear();
    delete handle;
  }
}

// --- the section --------------------------------------------------------------------------

ResultCode PageScriptingLayer::WriteParameters(BinaryStreamWriter& writer, Universe& universe) {
  PruneParameterHandles();
  ResultCode result = writer.WriteInt32(mHandles.count());
  for (int i = 0; result == kOk && i < mHandles.count(); ++i) {
    result = mHandles.getAs<PropertyReference>(i)->Write(writer, universe);
  }
  if (Failed(result)) return result;
  if (!writer.IsNewerThan(3, 0, 4)) return kOk;

  const std::int64_t lengthAt = writer.position();
  result = writer.WriteInt32(0);
  // Groups live only in interactive worlds; the count written is the count
  // of groups that follow.
  const int groups = universe.IsInteractive() ? mGroups.count() : 0;
  if (result == kOk) result = writer.WriteInt32(groups);
  for (int g = 0; result == kOk && g < groups; ++g) {
    const PointerArray* group = mGroups.getAs<PointerArray>(g);
    result = writer.WriteInt32(group->count());
    // Each member as its own index in the handle list.
    for (int i = 0; result == kOk && i < group->count(); ++i) {
      const int index = mHandles.Find(group->get(i));
      if (index < 0) return kFailed;
      result = writer.WriteInt32(index);
    }
  }
  if (result == kOk) result = writer.PatchLength(lengthAt);
  return result;
}

ResultCode PageScriptingLayer::ReadParameters(BinaryStreamReader& reader, Universe& universe,
                                              int downloadMode) {
  const int firstRead = mHandles.count();
  const int groupsBefore = mGroups.count();
  // A failed read takes back what it added and fails the stream.
  const auto fail = [&](ResultCode code) {
    rollBackParameters(firstRead, groupsBefore);
    reader.markFailed();
    return code;
  };

  std::int32_t count = 0;
  if (reader.ReadInt32(&count) != kOk) return fail(kReadFailed);
  if (count < 0 || count > reader.Remaining() / kMinHandleRecordBytes) return fail(kReadFailed);
  PointerArray* gathering = nullptr;
  if (downloadMode == kModeGatheringHandles && universe.IsInteractive()) {
    gathering = addParameterGroup();
    if (gathering == nullptr) return fail(kFailed);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    auto* handle = new (std::nothrow) PropertyReference;
    if (handle == nullptr) return fail(kFailed);
    const ResultCode result = handle->Read(reader, universe);
    if (Failed(result) || !addParameterHandle(handle)) {
      delete handle;
      return fail(Failed(result) ? result : kFailed);
    }
    if (gathering != nullptr && !addGroupMember(gathering, handle)) return fail(kFailed);
  }
  const int handlesRead = mHandles.count() - firstRead;
  if (!reader.IsNewerThan(3, 0, 4)) return kOk;

  std::int32_t length = 0;
  if (reader.ReadInt32(&length) != kOk) return fail(kReadFailed);
  if (length < 0 || length > reader.Remaining()) return fail(kReadFailed);
  const std::int64_t end = reader.position() + length;
  if (downloadMode == kModeReadingGroups) {
    // Every count is checked against what is left of the section. Member
    // indices count the handles of this section; others are skipped.
    const auto left = [&] { return end - reader.position(); };
    std::int32_t groups = 0;
    if (left() < kIntBytes || reader.ReadInt32(&groups) != kOk) return fail(kReadFailed);
    if (groups < 0 || groups > left() / kIntBytes) return fail(kReadFailed);
    for (std::int32_t g = 0; g < groups; ++g) {
      std::int32_t members = 0;
      if (left() < kIntBytes || reader.ReadInt32(&members) != kOk) return fail(kReadFailed);
      if (members < 0 || members > left() / kIntBytes) return fail(kReadFailed);
      PointerArray* group = addParameterGroup();
      if (group == nullptr) return fail(kFailed);
      for (std::int32_t m = 0; m < members; ++m) {
        std::int32_t index = 0;
        if (reader.ReadInt32(&index) != kOk) return fail(kReadFailed);
        if (index < 0 || index >= handlesRead) continue;
        if (!addGroupMember(group, mHandles.getAs<PropertyReference>(firstRead + index))) {
          return fail(kFailed);
        }
      }
    }
  }
  if (reader.SeekRead(end) != kOk) return fail(kReadFailed);
  return kOk;
}

void PageScriptingLayer::rollBackParameters(int handleCount, int groupCount) {
  while (mGroups.count() > groupCount) {
    delete mGroups.getAs<PointerArray>(mGroups.count() - 1);
    mGroups.RemoveAt(mGroups.count() - 1);
  }
  // Older groups never hold the handles of this read.
  while (mHandles.count() > handleCount) {
    PropertyReference* handle = mHandles.getAs<PropertyReference>(mHandles.count() - 1);
    mHandles.RemoveAt(mHandles.count() - 1);
    handle->Clear();
    delete handle;
  }
}

}  // namespace kestrane
