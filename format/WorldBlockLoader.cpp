/*
 * Loads the blocks of one download into a live world. The universe block goes through the
 * universe's object table in the way the download mode asks, and leaves behind a base count, an
 * index map and, for substitution, a substitution map. Later object-data blocks use that state to
 * turn a stream reference into a resource of the current section, which then reads its part from
 * the stream. The universe block must therefore come first, the same loader must serve the whole
 * download, and the resource list must keep its order between blocks.
 */
#include "format/WorldBlockLoader.h"

#include "host/MessageBox.h"
#include "scene/ResourceBase.h"
#include "scene/Shape.h"
#include "scene/VertexGeometry.h"
#include "world/GlobalPlayer.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "format/ObjectTable.h"
#include "core/BinaryStream.h"
#include "core/LinkedObject.h"
#include "core/SceneNode.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace kestrane {

namespace {

// Record lengths in object-data blocks come with streams newer than 1.5.115.
bool hasRecordLengths(const BinaryStream& stream) { return stream.IsNewerThan(1, 5, 115); }

// A name counts only when it is stored and not empty; otherwise unnamed resources would match one
// another during substitution. The null test must precede the look at the first character.
bool hasName(const ObjectBase* object) {
  return object->HasStoredName() && object->name() != nullptr && object->name()[0] != '\0';
}

}  // namespace

// --- the seam ----------------------------------------------------------------------------

ResultCode WorldBlockLoader::loadBlockContent(StreamHeader& header, BinaryStreamReader& reader,
                                              int kind, Universe* universe,
                                              DownloadListener* listener) {
  mDownloadMode = header.downloadMode();
  mLimits = header.limits();
  // The stream bytes taken in up to the universe block: what the objects it
  // makes are held to.
  mInputBytes = 0;
  // The universe block's own size is included, since the loop stops after adding it. Stored sizes
  // of 40, 500 (kind 1) and 300 give 540.
  for (std::uint32_t i = 0; i < header.blockCount(); ++i) {
    const BlockTableEntry* entry = header.entry(i);
    if (entry == nullptr) break;
    mInputBytes += entry->storedSize;
    if (entry->kind == 1) break;
  }
  // Objects read from the stream keep its URL; a replaced world's section
  // keeps it for names set later.
  if (universe != nullptr) universe->SetLoadingStreamUrl(header.streamUrl());
  const ResultCode result = LoadBlockContent(reader, kind, universe, listener);
  if (universe != nullptr) {
    // The loading URL is valid for this one block only, so it is withdrawn on failure too.
    universe->SetLoadingStreamUrl(nullptr);
    // Only a replaced world takes the stream's URL as its source. This waits until after the load,
    // so that currentIndex names the section that is current by then.
    if (result == kOk && kind == 1 && mDownloadMode == 0 && universe->registry() != nullptr) {
      universe->SetSourceUrl(universe->registry()->currentIndex(), header.streamUrl());
    }
  }
  return result;
}

void WorldBlockLoader::restartFrameClock(Universe& universe) {
  if (EngineClockInterface* clock = universe.engineClock()) {
    clock->ResetFrameStatistics();
    clock->RestartTimer();
  }
}

// --- blocks ------------------------------------------------------------------------------

PointerArray* WorldBlockLoader::resourceList(Universe* universe) {
  UniverseRegistry* registry = universe != nullptr ? universe->registry() : nullptr;
  RegistrySection* section = registry != nullptr ? registry->GetCurrentRoot() : nullptr;
  return section != nullptr ? section->sectionList(kCategoryResources) : nullptr;
}

ResultCode WorldBlockLoader::LoadBlockContent(BinaryStreamReader& reader, int kind,
                                              Universe* universe, DownloadListener* listener) {
  if (universe == nullptr) return kFailed;
  if (kind != 1) return LoadObjectDataBlock(reader, kind, universe);

  // The count is taken before the load, while the list still holds only older resources; what the
  // download appends starts at this position.
  if (const PointerArray* resources = resourceList(universe)) mBaseCount = resources->count();
  // An unknown mode leaves before the table is touched. This range test is also why the default
  // case below can only be mode 4.
  if (mDownloadMode < 0 || mDownloadMode > 4) return kOk;
  ObjectTableInterface* member = universe->objectTable();
  ObjectTable* table = member != nullptr ? member->asObjectTable() : nullptr;
  if (table == nullptr) return kFailed;
  table->setLimits(mLimits);
  table->setInputBytes(mInputBytes);
  ResultCode result = kOk;
  switch (mDownloadMode) {
    case 0:
      result = table->LoadReplace(reader);
      if (!universe->isSharedList()) table->Clear();
      break;
    case 1:
      result = table->LoadMerge(reader, false, false, &mIndexMap);
      break;
    case 2:
      result = table->LoadSubstitute(reader, &mIndexMap);
      break;
    case 3:
      // Differs from mode 1 only in the third argument.
      result = table->LoadMerge(reader, false, true, &mIndexMap);
      break;
    default:
      result = table->LoadForListener(reader, false, listener, &mIndexMap);
      break;
  }
  // The table belongs to the universe, not to this download, so the byte count is taken back
  // whether or not the load succeeded.
  table->setInputBytes(0);
  if (mDownloadMode != 0 && !Failed(result)) {
    // Must run before SubstituteByName, which splits the list into old and new resources at the
    // base count.
    rebaseMergedResources(universe);
    if (mDownloadMode == 2) {
      UniverseRegistry* registry = universe->registry();
      (void)SubstituteByName(universe, registry != nullptr ? registry->GetCurrentRoot() : nullptr);
    }
  }
  return result;
}

void WorldBlockLoader::rebaseMergedResources(Universe* universe) {
  // The merged resources end the list, in stream order. A load that also
  // deleted older resources (a replaced node's geometry) moved them down:
  // the base count follows, so that later blocks still find them.
  const PointerArray* list = resourceList(universe);
  if (list == nullptr) return;
  int merged = 0;
  for (int i = 0; i < mIndexMap.count(); ++i) {
    // Negative map entries stand for stream resources that were not appended. With 10 older
    // resources, 4 appended and 2 older ones deleted, the list holds 12 and the base count drops
    // from 10 to 8.
    if (mIndexMap.get(i) >= 0) ++merged;
  }
  if (merged <= list->count()) mBaseCount = list->count() - merged;
}

ObjectBase* WorldBlockLoader::findResource(std::uint32_t ref, Universe* universe) const {
  switch (mDownloadMode) {
    case 0: {
      // In a replaced world the stream's resource index is the list index, so no map is needed.
      if (ObjectRefCategory(ref) != kCategoryResources) return nullptr;
      const PointerArray* list = resourceList(universe);
      const int index = ObjectRefIndex(ref);
      if (list == nullptr || index >= list->count()) return nullptr;
      return list->getAs<ObjectBase>(index);
    }
    case 2:
      return FindSubstitutedResource(ref, universe);
    case 1:
    case 3:
    case 4:
      return FindMergedResource(ref, universe);
    default:
      return nullptr;
  }
}

ResultCode WorldBlockLoader::LoadObjectDataBlock(BinaryStreamReader& reader, int part,
                                                 Universe* universe) {
  const bool lengths = hasRecordLengths(reader);
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (result != kOk) return result;
  // Dividing by the smallest entry size refuses a count that the data cannot hold: with 80 bytes
  // left, at most 10 entries are accepted.
  if (count < 0 || count > reader.Remaining() / kMinDataEntryBytes) return kReadFailed;
  EngineClockInterface* clock = universe != nullptr ? universe->engineClock() : nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t ref = 0;
    result = reader.ReadInt32(&ref);
    if (result != kOk) return result;
    std::int64_t end = -1;
    if (lengths) {
      std::int32_t length = 0;
      result = reader.ReadInt32(&length);
      if (result != kOk) return result;
      // This bound keeps end within the data, so the seeks that skip an entry stay inside it. The
      // length counts from just after its own field: at position 20 a length of 12 gives end 32.
      if (length < 0 || length > reader.Remaining()) return kReadFailed;
      end = reader.position() + length;
    }
    ObjectBase* object = findResource(ref, universe);
    if (object == nullptr) {
      // Without a length nothing tells where the next entry starts.
      if (!lengths) return kFailed;
      result = reader.SeekRead(end);
      if (result != kOk) return result;
      continue;
    }
    if (!object->IsKindOf(kClassResourceBase)) return kFailed;
    result = object->ReadPart(reader, part);
    if (Failed(result)) return result;
    if (result == kNothingDone) {
      // The object has no such part: its record is passed over by its length.
      if (!lengths) return kFailed;
      result = reader.SeekRead(end);
      if (result != kOk) return result;
      continue;
    }
    // A record that reads too little or too much would put the next entry's reference at the wrong
    // place, so the block stops here.
    if (lengths && reader.position() != end) return kReadFailed;
    // Other objects may already refer to this geometry, so the clock is told once its new part is
    // in.
    if (object->IsKindOf(kClassVertexGeometry) && clock != nullptr) {
      clock->MarkReferrersChanged(object);
    }
  }
  return kOk;
}

ObjectBase* WorldBlockLoader::FindMergedResource(std::uint32_t ref, Universe* universe) const {
  if (ObjectRefCategory(ref) != kCategoryResources) return nullptr;
  const int index = ObjectRefIndex(ref);
  if (index >= mIndexMap.count()) return nullptr;
  const IntArray::Element i = mIndexMap.get(index);
  if (i < 0) return nullptr;
  const PointerArray* list = resourceList(universe);
  // With base count 8 and index map {0, -1, 1}, stream index 2 gives position 9, while index 1
  // gives null. The sum is made in 64 bits so that a large value fails the range check instead of
  // wrapping.
  const std::int64_t position = static_cast<std::int64_t>(mBaseCount) + i;
  if (list == nullptr || position < 0 || position >= list->count()) return nullptr;
  return list->getAs<ObjectBase>(static_cast<int>(position));
}

ObjectBase* WorldBlockLoader::FindSubstitutedResource(std::uint32_t ref,
                                                      Universe* universe) const {
  if (ObjectRefCategory(ref) != kCategoryResources) return nullptr;
  const int index = ObjectRefIndex(ref);
  if (index >= mIndexMap.count()) return nullptr;
  const IntArray::Element i = mIndexMap.get(index);
  if (i < 0 || i >= static_cast<IntArray::Element>(mSubstitutionMap.size())) return nullptr;
  // The first map gives the place among the appended resources, the second the list position that
  // now stands for it: the older resource's after a match, otherwise the new resource's own.
  const int j = mSubstitutionMap[static_cast<std::size_t>(i)];
  const PointerArray* list = resourceList(universe);
  if (list == nullptr || j < 0 || j >= list->count()) return nullptr;
  return list->getAs<ObjectBase>(j);
}

// --- substitution by name ----------------------------------------------------------------

void WorldBlockLoader::showMessage(Universe* universe, const std::string& text) const {
  EngineClockInterface* clock = universe != nullptr ? universe->engineClock() : nullptr;
  // The timer stands still while the message is up and resumes on the same clock afterwards.
  if (clock != nullptr) clock->SuspendTimer();
  ShowMessageBox(kMessageInformation, text.c_str(), kSubstitutionTitle);
  if (clock != nullptr) clock->ResumeTimer();
}

bool WorldBlockLoader::SubstituteByName(Universe* universe, RegistrySection* root) {
  mSubstitutionMap.clear();
  PointerArray* list = root != nullptr ? root->sectionList(kCategoryResources) : nullptr;
  const int now = list != nullptr ? list->count() : 0;
  // The base count is clamped to the list, so the size now - old below cannot be negative. Without
  // a section both are 0 and the map stays empty.
  const int old = mBaseCount < 0 ? 0 : (mBaseCount > now ? now : mBaseCount);
  mSubstitutionMap.resize(static_cast<std::size_t>(now - old));
  // Each new resource first stands for itself: base count 5 and 8 resources give {5, 6, 7}. A
  // match overwrites its entry.
  for (int k = 0; k < now - old; ++k) mSubstitutionMap[static_cast<std::size_t>(k)] = old + k;

  const GlobalPlayer* player = GlobalPlayer::GetInstance();
  const bool reporting = player != nullptr && player->HasSharedModeUniverses();
  EngineClockInterface* clock = universe != nullptr ? universe->engineClock() : nullptr;

  // The old resources by name, each name's entries in index order: one look
  // per new resource instead of a walk over all old ones.
  std::unordered_map<std::string_view, std::vector<int>> oldByName;
  for (int e = 0; e < old; ++e) {
    const auto* object = list->getAs<ObjectBase>(e);
    // The key is a view of the object's own name, not a copy, so that name must stay in place
    // while the map is in use.
    if (object != nullptr && hasName(object)) oldByName[object->name()].push_back(e);
  }

  bool matched = false;
  int clashes = 0;
  for (int k = 0; k < now - old; ++k) {
    auto* s = list->getAs<ObjectBase>(old + k);
    if (s == nullptr || !hasName(s)) continue;
    const auto found = oldByName.find(s->name());
    if (found == oldByName.end()) continue;
    // Each older namesake is treated in turn. If those at 2 and 7 both match, both are
    // substituted, but the map keeps 7, so later blocks load into that one.
    for (int index : found->second) {
      auto* e = list->getAs<ObjectBase>(index);
      if (e == nullptr) continue;
      if (s->IsSubstitutable() && e->TypeCode() == s->TypeCode()) {
        mSubstitutionMap[static_cast<std::size_t>(k)] = index;
        e->SubstituteFrom(*s);
        matched = true;
      } else if (s->IsSubstitutable() && s->IsKindOf(kClassShape) && e->IsKindOf(kClassShape)) {
        // A derived-mesh modifier that drives a revolved or extruded shape
        // would overwrite the mesh that the substitution brings.
        const ClassCode code = e->TypeCode();
        if ((code == kClassExtrudedShape || code == kClassRevolvedShape) && clock != nullptr) {
          SceneNode* modifier = static_cast<LinkedObject*>(e)->FindOutputDependant(
              kClassDerivedMeshModifier, kAnyProperty);
          if (modifier != nullptr) clock->DeactivateObject(modifier);
        }
        mSubstitutionMap[static_cast<std::size_t>(k)] = index;
        // The new shape is rebuilt first because the substitution on the next statement takes from
        // it.
        static_cast<Shape*>(s)->Rebuild();
        // The shape-level substitution, not the old shape's own override.
        static_cast<Shape*>(e)->Shape::SubstituteFrom(*s);
        matched = true;
      } else if (reporting) {
        // The name is text: it is joined to the message, never formatted.
        if (clashes == 0) showMessage(universe, std::string(s->name()) + kSubstitutionClashText);
        // Counts pairs, not names. The first clash is shown by name and the rest as a number at
        // the end, so 3 clashes give a second message that says 2.
        ++clashes;
      }
    }
  }
  if (reporting && clashes > 1) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", clashes - 1);
    showMessage(universe, std::string(number) + kSubstitutionMoreClashesText);
  }
  // Clashes do not count as matches, so a download with clashes only shows this message as well.
  if (reporting && !matched) showMessage(universe, kSubstitutionNoMatchText);
  return matched;
}

}  // namespace kestrane
