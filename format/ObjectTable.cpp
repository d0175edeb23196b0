// The object table's references and lists, and the reading of a universe
// block: the sections of each group block and the Replace load. The writing
// side is ObjectTable_Write.cpp.
#include "format/ObjectTable.h"

#include "animation/ActionBase.h"
#include "animation/TriggerBase.h"
#include "scene/SettingsGroup.h"
#include "scene/ShapeGroup.h"
#include "scene/TriggerActionGroup.h"
#include "scene/VertexGeometry.h"
#include "world/RootClockNode.h"
#include "world/Universe.h"
#include "world/UniverseRegistry.h"
#include "core/BinaryStream.h"
#include "core/ObjectLink.h"
#include "core/PropertyReference.h"
#include "core/SceneNode.h"

#include <new>
#include <unordered_map>
#include <unordered_set>

namespace kestrane {

namespace {

// The code of TransformNode in the class table; registerCategories uses it to pick the nodes that
// join the world first.
constexpr ClassCode kClassTransformNode = 120;

// The smallest group block (its source id, the section counts of the older
// layout and a group record of tags and part flags alone).
constexpr std::int64_t kMinGroupBytes = 32;

// Stream types below this number are no object records.
constexpr std::uint16_t kFirstObjectType = 100;

// The graph flag and the stored update graph come with 3.0.4.
bool hasGraph(const BinaryStream& stream) { return stream.IsVersionAtLeast(3, 0, 4); }

// The group layout with trigger-action-group sections.
bool hasGroupSections(const BinaryStream& stream) { return stream.IsNewerThan(1, 5, 109); }

// Sets the stream's expected tags and record lengths for one record and puts
// them back when it ends.
class RecordFrameScope {
 public:
  // Remembers the record-length setting before switching it on, so that the destructor can put it
  // back on every way out, early returns included.
  RecordFrameScope(BinaryStream& stream, std::uint16_t beginTag, std::uint16_t endTag)
      : mStream(stream), mLengths(stream.recordLengths()) {
    mStream.setExpectedTags(static_cast<std::int16_t>(beginTag), endTag);
    mStream.setRecordLengths(true);
  }
  ~RecordFrameScope() {
    // The tags are cleared, not put back to earlier values, so one of these scopes inside another
    // would leave the outer one without its tags.
    mStream.clearExpectedTags();
    mStream.setRecordLengths(mLengths);
  }
  // A copy would run the destructor's clean-up a second time on the same stream.
  RecordFrameScope(const RecordFrameScope&) = delete;
  RecordFrameScope& operator=(const RecordFrameScope&) = delete;

 private:
  // Held by reference: the stream must outlive the scope.
  BinaryStream& mStream;
  bool mLengths;
};

// The root clock record passed over: tags, length and whatever it holds.
ResultCode passOverClockRecord(BinaryStreamReader& reader) {
  // The tags and the length setting must be in place before the begin tag is read, and stay so
  // until the end tag has been checked.
  RecordFrameScope scope(reader, kRootClockRecordBeginTag, kRootClockRecordEndTag);
  ResultCode result = reader.ReadBeginTag();
  if (result == kOk) result = reader.ReadRecordLength();
  if (result == kOk) result = reader.SkipToRecordEnd();
  if (result == kOk) result = reader.ReadEndTag();
  // Whatever went wrong, even a result other than kOk that is not a failure code, comes out as
  // kReadFailed, since the stream's position can no longer be relied on.
  return result == kOk ? kOk : kReadFailed;
}

// A count read from the stream that the bytes left can hold at `entryBytes`
// or more bytes an entry.
bool countFits(const BinaryStreamReader& reader, std::int32_t count, std::int64_t entryBytes) {
  // Dividing the bytes left, rather than multiplying the count, avoids overflow with a huge count.
  // With 100 bytes left and 32 an entry, 100 / 32 = 3, so a count of 4 is refused. entryBytes must
  // not be 0.
  return count >= 0 && count <= reader.Remaining() / entryBytes;
}

// The stored update graph, for a universe without an engine clock: its
// 32-bit length and what it covers.
ResultCode passOverGraph(BinaryStreamReader& reader) {
  std::int32_t length = 0;
  if (reader.ReadInt32(&length) != kOk) return kReadFailed;
  // The length is from the file: a negative one would move the position backwards, and one beyond
  // the bytes left would leave the stream.
  if (length < 0 || length > reader.Remaining()) return kReadFailed;
  return reader.SeekRead(reader.position() + length) == kOk ? kOk : kReadFailed;
}

}  // namespace

// The root clock as it stood before a Replace load, so that a failed load
// leaves it as it was: its record body in memory.
struct ObjectTable::ClockState {
  // Must run before the universe block is read, since that read changes the clock. If the body
  // cannot be written, saved stays false and restore leaves the clock alone.
  void save(RootClockNode* clock) {
    if (clock == nullptr) return;
    BinaryStreamWriter writer;
    // Version and format decide the body's layout, so these two settings must match the ones in
    // restore.
    writer.setVersion(4, 5, 0, 0);
    writer.setFormat(2);
    if (clock->WriteBody(writer) == kOk) {
      bytes = writer.takeBytes();
      saved = true;
    }
  }
  // Reads the saved body back into the same clock. Without a clock or a saved body there is
  // nothing to do; the result of the read is dropped, as the load has failed already and reports
  // its own error.
  void restore(RootClockNode* clock) const {
    if (clock == nullptr || !saved) return;
    MemoryStreamReader reader(bytes.data(), bytes.size());
    reader.setVersion(4, 5, 0, 0);
    reader.setFormat(2);
    (void)clock->Read(reader, false);
  }

  std::vector<std::uint8_t> bytes;
  bool saved = false;
};

// --- lists -------------------------------------------------------------------------------

ObjectTable::ObjectTable(Universe* universe) : mUniverse(universe) {}

// Frees the link entries. The loaded objects themselves are deleted by other methods, or live on
// in the world after a load.
ObjectTable::~ObjectTable() { Clear(); }

// Maps the category numbers 0, 1, 2, 3, 5, 7 and 8 to the list positions 0 to 6. It takes an int
// because references can bring in other numbers; those, and the root category 14, give -1, which
// callers must test before indexing.
int ObjectTable::listIndex(int category) {
  switch (category) {
    case kCategoryVisualItems:
      return 0;
    case kCategoryAttributes:
      return 1;
    case kCategoryNodes:
      return 2;
    case kCategoryResources:
      return 3;
    case kCategoryTriggerActionGroups:
      return 4;
    case kCategoryActions:
      return 5;
    case kCategoryTriggers:
      return 6;
    default:
      return -1;
  }
}

PointerArray* ObjectTable::listOf(ObjectCategory category) {
  const int i = listIndex(category);
  return i >= 0 ? &mLists[i] : nullptr;
}

const PointerArray* ObjectTable::categoryList(ObjectCategory category) const {
  const int i = listIndex(category);
  return i >= 0 ? &mLists[i] : nullptr;
}

// Null has two meanings here: the index lies outside the list, or the link's object has gone away
// since it was added.
ObjectBase* ObjectTable::objectAt(ObjectCategory category, int index) const {
  const PointerArray* list = categoryList(category);
  if (list == nullptr || index < 0 || index >= list->count()) return nullptr;
  return list->getAs<ObjectLink>(index)->target();
}

// Counts entries, not living objects: a link whose object has gone still counts. Root groups and
// converted objects are included, so a load is charged for everything it made.
int ObjectTable::objectCount() const {
  int total = mRootGroups.count();
  for (const PointerArray& list : mLists) total += list.count();
  for (const PointerArray& list : mConverted) total += list.count();
  return total;
}

std::int64_t ObjectTable::objectBudget(const BinaryStreamReader& reader) const {
  // Every object costs memory that its record's few bytes do not show: a
  // load makes no more of them than the stream's memory budget can hold.
  const std::uint64_t input =
      mInputBytes != 0 ? mInputBytes : static_cast<std::uint64_t>(reader.size());
  // The factor is widened to 64 bits before the multiplication. With the default limits, 1 MiB of
  // input gives 16 MiB + 64 MiB = 80 MiB, and at 512 bytes an object that allows 163840 of them.
  const std::uint64_t budget = std::uint64_t{mLimits.inflateMemoryFactor} * input +
                               mLimits.inflateMemoryBase;
  // A byte size of 0 counts as 1, to avoid dividing by zero.
  const std::uint64_t objects = budget / (mLimits.worldObjectBytes > 0 ? mLimits.worldObjectBytes : 1);
  // The fixed cap of 1048576 takes over once the input reaches 28 MiB, because 16 x 28 + 64 = 512
  // MiB and 512 MiB / 512 is just that number.
  return static_cast<std::int64_t>(objects < mLimits.worldObjectMax ? objects : mLimits.worldObjectMax);
}

namespace {

// Adds a link that this table owns, not the object. On false nothing was added and the object is
// still the caller's to delete.
bool appendLink(PointerArray& list, ObjectBase* object) {
  if (object == nullptr) return false;
  auto* link = new (std::nothrow) ObjectLink(object);
  if (link == nullptr) return false;
  if (!list.append(link)) {
    delete link;
    return false;
  }
  return true;
}

void clearLinks(PointerArray& list) {
  // The list holds plain pointers, so the links have to be deleted before the list forgets them.
  for (int i = 0; i < list.count(); ++i) delete list.getAs<ObjectLink>(i);
  list.Clear();
}

}  // namespace

// A category without a list, such as the root, gives false, like a null object or a lack of
// memory.
bool ObjectTable::appendToCategory(ObjectCategory category, ObjectBase* object) {
  PointerArray* list = listOf(category);
  return list != nullptr && appendLink(*list, object);
}

bool ObjectTable::appendConverted(ConversionList list, ObjectBase* object) {
  return appendLink(mConverted[list], object);
}

// Forgets the objects without deleting them, so code that still has to delete them must copy their
// pointers or links first. The load mode and the group count are left as they are.
void ObjectTable::Clear() {
  for (PointerArray& list : mLists) clearLinks(list);
  for (PointerArray& list : mConverted) clearLinks(list);
  clearLinks(mRootGroups);
  for (int& base : mGroupBase) base = 0;
  mActiveBytes.clear();
  mSourceId = kNoSourceIndex;
  mRootGroup = nullptr;
  mRootSection = nullptr;
}

// --- references --------------------------------------------------------------------------

ObjectBase* ObjectTable::Resolve(int source, int category, int index) const {
  if (category == kCategoryRoot) {
    // In a merge the file's root group stands for the section that is current in the world, so
    // references to the root lead there; the source is ignored.
    if (mLoadMode == kLoadMerge) {
      RegistrySection* current =
          mUniverse != nullptr && mUniverse->registry() != nullptr
              ? mUniverse->registry()->GetCurrentRoot()
              : nullptr;
      return current != nullptr ? current->sectionGroup() : nullptr;
    }
    // Outside a merge a root reference holds for the group being read alone; one that names
    // another source gives null.
    return source == mSourceId ? mRootGroup : nullptr;
  }
  // The root clock is in none of the lists, so it is recognised by its own source number and index
  // 0 before the ordinary lookup.
  if (category == kCategoryNodes && source == kRootClockSource && index == 0) {
    return mUniverse != nullptr ? mUniverse->GetRootClock() : nullptr;
  }
  const int i = listIndex(category);
  if (i < 0 || source != mSourceId) return nullptr;
  // The lists grow across groups while the file counts from 0 in each group. If earlier groups
  // brought 5 resources, index 2 of this group is entry 7. objectAt gives null for an entry past
  // the end.
  return objectAt(static_cast<ObjectCategory>(category), mGroupBase[i] + index);
}

ObjectBase* ObjectTable::ResolveRef(std::uint32_t ref) {
  // The value for "no reference" is tested first, so that it is not taken apart into a source, a
  // category and an index.
  if (ref == kNoObjectRef) return nullptr;
  return Resolve(ObjectRefSource(ref), ObjectRefCategory(ref), ObjectRefIndex(ref));
}

// --- the sections of a group block -------------------------------------------------------

ResultCode ObjectTable::createForSection(ObjectCategory category, std::uint16_t type,
                                         ObjectBase** out) {
  *out = nullptr;
  // Actions, triggers and trigger-action groups skip the lower bound on the type; for actions and
  // triggers an unknown number is left to the creating call.
  const bool testsType = category == kCategoryResources || category == kCategoryNodes ||
                         category == kCategoryAttributes || category == kCategoryVisualItems;
  if (testsType && type < kFirstObjectType) return kFailed;
  switch (category) {
    case kCategoryResources:
      return mUniverse->CreateResourceByStreamType(type, out);
    case kCategoryNodes:
      return mUniverse->CreateNodeByStreamType(type, out);
    case kCategoryAttributes:
      return mUniverse->CreateAttributeByStreamType(type, out);
    case kCategoryVisualItems:
      return mUniverse->CreateVisualByStreamType(type, out);
    case kCategoryActions:
      return mUniverse->CreateActionByStreamType(type, out);
    case kCategoryTriggers:
      return mUniverse->CreateTriggerByStreamType(type, out);
    case kCategoryTriggerActionGroups:
      *out = mUniverse->CreateTriggerActionGroup();
      // The type is not used for this category. A wrong one shows up in pass two, where it is
      // compared with the object's begin tag.
      return *out != nullptr ? kOk : kNotHandled;
    default:
      return kFailed;
  }
}

// mFormat2 is set at the start of LoadReplace, so it has to be right before a record is read.
ResultCode ObjectTable::readRecordOf(BinaryStreamReader& reader, ObjectBase* object) {
  return mFormat2 ? object->ReadPart(reader, 1) : object->ReadRecordAndComplete(reader);
}

// Reads a count and then, for each entry, a type and a record, and adds the new object to the
// category's list. The objects' order in the list is their index in the file's references, so no
// entry may be skipped.
ResultCode ObjectTable::readPassOneSection(BinaryStreamReader& reader, ObjectCategory category,
                                           std::uint16_t pass) {
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (result != kOk) return result;
  // The count comes from the file: it must fit the bytes left and the cap
  // before anything is reserved for it.
  if (!countFits(reader, count, kMinSectionEntryBytes)) return kReadFailed;
  // The objects made so far count too, so many small sections cannot add up to more than one large
  // one could hold.
  if (static_cast<std::int64_t>(objectCount()) + count > objectBudget(reader)) return kReadFailed;
  PointerArray* list = listOf(category);
  list->Reserve(count);
  reader.setPass(pass);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint16_t type = 0;
    result = reader.ReadInt16(&type);
    if (result != kOk) return result;
    ObjectBase* object = nullptr;
    result = createForSection(category, type, &object);
    if (Failed(result)) return result;
    // A type answered without an object has no record reader and no length
    // to be passed over by.
    if (object == nullptr) return kReadFailed;
    // Set again for each record, so that a change to the pass during creation or an earlier record
    // does not carry over.
    reader.setPass(pass);
    result = readRecordOf(reader, object);
    // The object is not in a list yet, so the clean-up of a failed load would not find it; it has
    // to be deleted here. The same holds when adding it fails.
    if (Failed(result)) {
      mUniverse->DeleteObject(object);
      return result;
    }
    if (!appendToCategory(category, object)) {
      mUniverse->DeleteObject(object);
      return kFailed;
    }
  }
  return kOk;
}

// Pass two names no index: its records come in the order of pass one, and the type is the check
// that both are still in step.
ResultCode ObjectTable::readPassTwoRecord(BinaryStreamReader& reader, ObjectBase* object,
                                          bool checkType) {
  std::uint16_t type = 0;
  const ResultCode result = reader.ReadInt16(&type);
  if (result != kOk) return result;
  if (checkType && type < kFirstObjectType) return kFailed;
  // The entry's object went away during the load, or the bytes belong to
  // another record: nothing can read them.
  if (object == nullptr || type != object->BeginTag()) return kReadFailed;
  reader.setPass(kPassLinks);
  return object->ReadRecord(reader);
}

ResultCode ObjectTable::readVisualSection(BinaryStreamReader& reader) {
  // The section's own range is taken before and after pass one, so that visual items of earlier
  // groups are not read a second time.
  const int first = mLists[listIndex(kCategoryVisualItems)].count();
  ResultCode result = readPassOneSection(reader, kCategoryVisualItems, kPassBodies);
  if (Failed(result)) return result;
  const int end = mLists[listIndex(kCategoryVisualItems)].count();
  for (int i = first; i < end; ++i) {
    result = readPassTwoRecord(reader, objectAt(kCategoryVisualItems, i), true);
    if (Failed(result)) return result;
  }
  return kOk;
}

// Fills the group that readWorldList has already created. Nothing is made here, so a tag that does
// not match the group's own ends the load.
ResultCode ObjectTable::readGroupRecord(BinaryStreamReader& reader) {
  std::uint16_t tag = 0;
  const ResultCode result = reader.ReadInt16(&tag);
  if (result != kOk) return result;
  if (tag != mRootGroup->BeginTag()) return kFailed;
  // The group has a single record in the block, so bodies and links are read from it together.
  reader.setPass(kPassBodies | kPassLinks);
  return readRecordOf(reader, mRootGroup);
}

ResultCode ObjectTable::readResourceLinks(BinaryStreamReader& reader) {
  const int i0 = listIndex(kCategoryResources);
  // Starts at this group's base, since entries below it belong to groups that have had their links
  // read.
  for (int i = mGroupBase[i0]; i < mLists[i0].count(); ++i) {
    bool present = false;
    ResultCode result = reader.ReadBool(&present);
    if (result != kOk) return result;
    // A resource without a second record has the flag alone, with no type after it.
    if (!present) continue;
    result = readPassTwoRecord(reader, objectAt(kCategoryResources, i), true);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode ObjectTable::readNodeLinks(BinaryStreamReader& reader) {
  const int i0 = listIndex(kCategoryNodes);
  const int count = mLists[i0].count();
  // Kept parallel to the node list. resize leaves the flags of earlier groups in place and adds
  // zeros for the new nodes.
  mActiveBytes.resize(static_cast<std::size_t>(count), 0);
  for (int i = mGroupBase[i0]; i < count; ++i) {
    ResultCode result = readPassTwoRecord(reader, objectAt(kCategoryNodes, i), true);
    if (Failed(result)) return result;
    // The flag follows the node's link record and is kept until registerCategories hands it to the
    // world.
    bool active = false;
    result = reader.ReadBool(&active);
    if (result != kOk) return result;
    mActiveBytes[static_cast<std::size_t>(i)] = active ? 1 : 0;
  }
  return kOk;
}

ResultCode ObjectTable::readPlainLinks(BinaryStreamReader& reader, ObjectCategory category) {
  const int i0 = listIndex(category);
  for (int i = mGroupBase[i0]; i < mLists[i0].count(); ++i) {
    // Without the type check a number below 100 is still refused, by the comparison with the begin
    // tag, but as kReadFailed and not kFailed.
    const ResultCode result = readPassTwoRecord(reader, objectAt(category, i), false);
    if (Failed(result)) return result;
  }
  return kOk;
}

// Walks the group tree depth first with its own stack and refuses it if a group contains itself at
// some depth.
ResultCode ObjectTable::checkGroupGraph() const {
  // The child lists come from the file. A group that holds itself, however
  // deep, would send every walk over the tree round for ever: refuse it
  // here, before the first walk. Iterative, so that depth costs no stack.
  if (mRootGroup == nullptr || !mRootGroup->IsSpatialNode()) return kOk;
  // Two marks are needed to tell sharing from a cycle. If A holds B and C and both hold D, D is
  // done when C reaches it and passes. If A holds B and B holds A, A is still on the path and the
  // load fails.
  enum class Mark : std::uint8_t { kOnPath, kDone };
  std::unordered_map<const ShapeGroup*, Mark> marks;
  struct Frame {
    const ShapeGroup* group;
    int next;
  };
  std::vector<Frame> path;
  const auto* root = static_cast<const SpatialNode*>(mRootGroup);
  if (!root->IsShapeGroup()) return kOk;
  path.push_back({static_cast<const ShapeGroup*>(root), 0});
  marks[path.back().group] = Mark::kOnPath;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next >= frame.group->childCount()) {
      marks[frame.group] = Mark::kDone;
      path.pop_back();
      continue;
    }
    // The index moves on before the push below, because push_back may move the frames and leave
    // this reference dangling; frame must not be used after it.
    const SpatialNode* child = frame.group->childAt(frame.next++);
    // Items that are not shape groups are passed by without a mark; groups alone lengthen the
    // path.
    if (child == nullptr || !child->IsShapeGroup()) continue;
    const auto* group = static_cast<const ShapeGroup*>(child);
    const auto it = marks.find(group);
    if (it == marks.end()) {
      marks[group] = Mark::kOnPath;
      path.push_back({group, 0});
    } else if (it->second == Mark::kOnPath) {
      return kReadFailed;
    }
  }
  return kOk;
}

ResultCode ObjectTable::readGroupBlock(BinaryStreamReader& reader) {
  ResultCode result = kOk;
  // Keeps the latest result and tells whether to go on. With the && chains below, the first
  // failure stops the reading and is the one returned.
  const auto step = [&result](ResultCode next) {
    result = next;
    return !Failed(result);
  };
  if (hasGroupSections(reader)) {
    // The order is the file's. Objects of all categories exist before the link records are read,
    // so a link may point to an object that stands later in the block.
    const bool read = step(readPassOneSection(reader, kCategoryResources, kPassBodies)) &&
                      step(readPassOneSection(reader, kCategoryNodes, kPassBodies)) &&
                      step(readPassOneSection(reader, kCategoryActions, kPassBodies)) &&
                      step(readPassOneSection(reader, kCategoryTriggers, kPassBodies)) &&
                      step(readPassOneSection(reader, kCategoryTriggerActionGroups, kPassBodies)) &&
                      step(readPassOneSection(reader, kCategoryAttributes, kPassBodies | kPassLinks)) &&
                      step(readVisualSection(reader)) && step(readGroupRecord(reader)) &&
                      step(readResourceLinks(reader)) && step(readNodeLinks(reader)) &&
                      step(readPlainLinks(reader, kCategoryActions)) &&
                      step(readPlainLinks(reader, kCategoryTriggers)) &&
                      step(readPlainLinks(reader, kCategoryTriggerActionGroups));
    if (!read) return result;
  } else {
    // The older layout: no trigger-action groups, and nodes, actions and
    // triggers each read at once with their links.
    const bool read = step(readPassOneSection(reader, kCategoryResources, kPassBodies)) &&
                      step(readPassOneSection(reader, kCategoryAttributes, kPassBodies | kPassLinks)) &&
                      step(readVisualSection(reader)) && step(readGroupRecord(reader)) &&
                      step(readPassOneSection(reader, kCategoryNodes, kPassBodies)) &&
                      step(readNodeLinks(reader)) &&
                      step(readPassOneSection(reader, kCategoryActions, kPassBodies)) &&
                      step(readPlainLinks(reader, kCategoryActions)) &&
                      step(readPassOneSection(reader, kCategoryTriggers, kPassBodies | kPassLinks));
    if (!read) return result;
    // Streams up to 1.0.811 end here; reading links from them would take bytes that belong to what
    // follows the block.
    if (reader.IsNewerThan(1, 0, 811)) {
      result = readResourceLinks(reader);
      if (Failed(result)) return result;
    }
  }
  // Must come before the refresh below, so that no work on the tree starts while it may contain a
  // cycle.
  result = checkGroupGraph();
  if (Failed(result)) return result;
  auto* group = static_cast<ShapeGroup*>(mRootGroup);
  group->RefreshLeafIndex();
  group->ClearInheritedTransparency();
  return kOk;
}

// --- the universe block ------------------------------------------------------------------

ResultCode ObjectTable::readWorldList(BinaryStreamReader& reader, int* outGroups) {
  *outGroups = 0;
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (result != kOk) return result;
  // Refuses a count that the bytes left cannot hold: 320 bytes allow at most 10 groups of 32
  // bytes.
  if (!countFits(reader, count, kMinGroupBytes)) return kReadFailed;
  for (std::int32_t g = 0; g < count; ++g) {
    std::int32_t source = 0;
    result = reader.ReadInt32(&source);
    if (result != kOk) return result;
    // Made by class code, because the stream-type factory refuses this class's type 106.
    ObjectBase* group = mUniverse->CreateVisual(kClassSettingsGroup);
    if (group == nullptr) return kFailed;
    // Linked before its block is read, so that a failure further on finds the group in mRootGroups
    // and deletes it.
    if (!appendLink(mRootGroups, group)) {
      mUniverse->DeleteObject(group);
      return kFailed;
    }
    // The group's records resolve references while they are read, so source, group and bases must
    // be set before readGroupBlock.
    mSourceId = source;
    mRootGroup = group;
    mRootSection = static_cast<SettingsGroup*>(group);
    // What the lists hold now belongs to earlier groups; this group's index 0 starts here.
    for (int i = 0; i < kListCount; ++i) mGroupBase[i] = mLists[i].count();
    ++*outGroups;
    result = readGroupBlock(reader);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode ObjectTable::readRayTracingData(BinaryStreamReader& reader) {
  RenderManagerInterface* manager = mUniverse->renderManager();
  // Without a manager the data is still read past, since the page parameters follow it in the
  // stream.
  return manager != nullptr ? manager->ReadRayTracingData(reader)
                            : RenderManagerInterface::passOverRayTracingData(reader);
}

ResultCode ObjectTable::readPageParameters(BinaryStreamReader& reader, int downloadMode) {
  PageScriptingLayerInterface* layer = mUniverse->pageLayer();
  return layer != nullptr
             ? layer->ReadParameters(reader, *mUniverse, downloadMode)
             : PageScriptingLayerInterface::passOverParameters(reader, *mUniverse);
}

ResultCode ObjectTable::ReadUniverseBlock(BinaryStreamReader& reader, bool skipClock,
                                          bool keepTime, int* outCurrentIndex) {
  *outCurrentIndex = kNoSourceIndex;
  // Tested once for the steps below, which use the universe without asking again.
  if (mUniverse == nullptr || mUniverse->registry() == nullptr) return kFailed;
  // A skipped clock record must still be read past, because the world list comes right after it.
  ResultCode result = skipClock ? passOverClockRecord(reader)
                                : mUniverse->registry()->ReadRootClockRecord(reader, keepTime);
  if (Failed(result)) return result;
  result = readWorldList(reader, &mGroupsRead);
  if (Failed(result)) return result;
  // The index is taken as the file gives it and not checked here; LoadReplace compares it with the
  // sections that will exist.
  std::int32_t current = 0;
  result = reader.ReadInt32(&current);
  if (result != kOk) return result;
  *outCurrentIndex = current;
  result = readRayTracingData(reader);
  if (Failed(result)) return result;
  // The page layer reads by the loader's download mode.
  return readPageParameters(reader, mDownloadMode);
}

// --- the Replace load --------------------------------------------------------------------

bool ObjectTable::registerObject(ObjectCategory category, ObjectBase* object, int source,
                                 bool active) {
  if (object == nullptr) return true;  // went away during the load
  bool added = false;
  switch (category) {
    case kCategoryResources:
      added = mUniverse->AddResourceAt(object, source);
      break;
    case kCategoryAttributes:
      added = mUniverse->AddAttributeAt(object, source);
      break;
    case kCategoryVisualItems:
      added = mUniverse->AddVisualAt(object, source);
      break;
    case kCategoryNodes:
      // Nodes are the one category that uses the active flag; the others ignore it.
      added = mUniverse->AddNodeAt(object, source, active);
      break;
    case kCategoryActions:
      added = mUniverse->AddActionAt(object, source);
      break;
    case kCategoryTriggers:
      added = mUniverse->AddTriggerAt(object, source);
      break;
    case kCategoryTriggerActionGroups:
      added = mUniverse->AddTriggerActionGroupAt(object, source);
      break;
    default:
      break;
  }
  if (!added) {
    // Nothing in the world would ever delete it.
    object->Detach();
    mUniverse->DeleteObject(object);
  }
  // On false the object has been deleted, so a caller must not touch it again.
  return added;
}

void ObjectTable::registerCategories(int source, bool merge) {
  // The count covers the resources of all groups read, since registration below runs from entry 0
  // and not from a group's base.
  mUniverse->ReserveResources(source, mLists[listIndex(kCategoryResources)].count());
  const auto add = [&](ObjectCategory category, ObjectBase* object) {
    if (merge) {
      registerMergedObject(category, object, source);
    } else {
      registerObject(category, object, source, false);
    }
  };
  constexpr ObjectCategory kFirst[] = {kCategoryResources, kCategoryAttributes,
                                       kCategoryVisualItems};
  // Resources and attributes join before the visual items, and these before nodes, actions and
  // triggers.
  for (ObjectCategory category : kFirst) {
    const int n = mLists[listIndex(category)].count();
    for (int i = 0; i < n; ++i) add(category, objectAt(category, i));
  }
  // Transform nodes first, so that the nodes they drive find them in place.
  const int nodes = mLists[listIndex(kCategoryNodes)].count();
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < nodes; ++i) {
      ObjectBase* node = objectAt(kCategoryNodes, i);
      // Pass 0 takes the transform nodes and pass 1 the others: a node is skipped when its kind
      // does not fit the pass, so each living node is registered once.
      if (node == nullptr || node->IsKindOf(kClassTransformNode) != (pass == 0)) continue;
      // A node without a stored flag counts as inactive; the size test keeps a shorter flag list
      // from being read past its end.
      const bool active = static_cast<std::size_t>(i) < mActiveBytes.size() &&
                          mActiveBytes[static_cast<std::size_t>(i)] != 0;
      // Nodes go this way in a merge too, because add has no place for the active flag.
      registerObject(kCategoryNodes, node, source, active);
    }
  }
  mActiveBytes.clear();
  constexpr ObjectCategory kLast[] = {kCategoryActions, kCategoryTriggers,
                                      kCategoryTriggerActionGroups};
  for (ObjectCategory category : kLast) {
    const int n = mLists[listIndex(category)].count();
    for (int i = 0; i < n; ++i) add(category, objectAt(category, i));
  }
  constexpr struct {
    ConversionList list;
    ObjectCategory category;
  } kConverted[] = {{kConvertedResources, kCategoryResources},
                    {kConvertedAttributes, kCategoryAttributes},
                    {kConvertedVisuals, kCategoryVisualItems}};
  for (const auto& entry : kConverted) {
    const PointerArray& list = mConverted[entry.list];
    // The conversion's own objects join the world as they are.
    for (int i = 0; i < list.count(); ++i) {
      registerObject(entry.category, list.getAs<ObjectLink>(i)->target(), source, false);
    }
  }
}

void ObjectTable::deleteLoadedObjects() {
  // Every object first lets go of the others, then all are deleted, so that
  // no detach reaches an object that is gone.
  std::vector<ObjectBase*> objects;
  // An object can stand in more than one list, for instance as loaded and as converted; the set
  // makes sure it is deleted once.
  std::unordered_set<ObjectBase*> seen;
  const auto collect = [&](const PointerArray& list) {
    for (int i = 0; i < list.count(); ++i) {
      ObjectBase* object = list.getAs<ObjectLink>(i)->target();
      if (object != nullptr && seen.insert(object).second) objects.push_back(object);
    }
  };
  constexpr ObjectCategory kOrder[] = {kCategoryTriggerActionGroups, kCategoryTriggers,
                                       kCategoryActions,             kCategoryNodes,
                                       kCategoryVisualItems,         kCategoryAttributes,
                                       kCategoryResources};
  for (ObjectCategory category : kOrder) collect(mLists[listIndex(category)]);
  for (const PointerArray& list : mConverted) collect(list);
  collect(mRootGroups);
  // The links go while their objects still exist; from here on the local vector is all that knows
  // them.
  Clear();
  // Two loops on purpose: with one, a later Detach could reach an object that has been deleted
  // already.
  for (ObjectBase* object : objects) object->Detach();
  for (ObjectBase* object : objects) mUniverse->DeleteObject(object);
}

// For objects that the world already knows: each goes through the delete call of its kind, where
// deleteLoadedObjects deletes directly.
void ObjectTable::deleteLoadedObjectsFromWorld() {
  // Links, not pointers: a deletion takes the objects that only it used
  // with it, and their entries then simply resolve to null.
  std::vector<ObjectLink> links;
  const auto collect = [&](const PointerArray& list) {
    for (int i = 0; i < list.count(); ++i) {
      if (ObjectBase* object = list.getAs<ObjectLink>(i)->target()) links.emplace_back(object);
    }
  };
  constexpr ObjectCategory kOrder[] = {kCategoryTriggerActionGroups, kCategoryTriggers,
                                       kCategoryActions,             kCategoryNodes,
                                       kCategoryVisualItems,         kCategoryAttributes,
                                       kCategoryResources};
  // Must come before Clear, after which the count would be 0. It is an upper bound, as entries
  // whose object has gone are not collected.
  links.reserve(static_cast<std::size_t>(objectCount()));
  for (ObjectCategory category : kOrder) collect(mLists[listIndex(category)]);
  for (const PointerArray& list : mConverted) collect(list);
  collect(mRootGroups);
  Clear();
  mActiveBytes.clear();
  for (ObjectLink& link : links) {
    ObjectBase* object = link.target();
    // An earlier deletion in this loop may have taken this object with it.
    if (object == nullptr) continue;
    // The link lets go before the deletion, so that it does not hold on to an object that is about
    // to go.
    link.Release();
    if (object->IsTriggerActionGroup()) {
      mUniverse->DeleteTriggerActionGroup(object);
    } else if (object->IsTrigger()) {
      mUniverse->DeleteTrigger(object);
    } else if (object->IsAction()) {
      mUniverse->DeleteAction(object);
    } else if (object->IsSceneNode()) {
      mUniverse->DeleteNode(object);
    } else if (object->IsSpatialNode()) {
      mUniverse->DeleteVisualItem(object, false);
    } else if (object->IsAttribute()) {
      mUniverse->DeleteAttribute(object);
    } else if (object->IsResource()) {
      mUniverse->DeleteResource(object);
    } else {
      object->Detach();
      mUniverse->DeleteObject(object);
    }
  }
}

void ObjectTable::gatherLooseTriggersAndActions(TriggerActionGroup& group, RegistrySection& section) {
  if (const PointerArray* triggers = section.sectionList(kCategoryTriggers)) {
    for (int i = 0; i < triggers->count(); ++i) {
      // A section's lists hold the objects themselves, not ObjectLink entries as the lists of this
      // table do.
      auto* object = triggers->getAs<ObjectBase>(i);
      if (object == nullptr || !object->IsKindOf(kClassTrigger)) continue;
      auto* trigger = static_cast<TriggerBase*>(object);
      // A trigger that has a group already keeps it; taking it as well would put it into two
      // groups.
      if (trigger->ownerGroup() == nullptr) group.AddTrigger(trigger);
    }
  }
  if (const PointerArray* actions = section.sectionList(kCategoryActions)) {
    for (int i = 0; i < actions->count(); ++i) {
      auto* object = actions->getAs<ObjectBase>(i);
      if (object == nullptr || !object->IsKindOf(kClassAction)) continue;
      // An action that another one holds comes with that one.
      auto* action = static_cast<ActionBase*>(object);
      if (action->userCount() == 0) group.AddAction(action);
    }
  }
}

void ObjectTable::applyFixUps(BinaryStreamReader& reader) {
  // Streams up to 1.5.109 have no trigger-action groups: one internal group
  // collects the triggers and actions that no group holds.
  if (reader.IsNotNewerThan(1, 5, 109)) {
    // If the group cannot be made, the load goes on without it and the triggers and actions stay
    // ungrouped.
    ObjectBase* object = mUniverse->CreateTriggerActionGroup();
    if (object != nullptr) {
      auto* group = static_cast<TriggerActionGroup*>(object);
      group->SetInternal(true);
      if (mUniverse->AddTriggerActionGroup(group)) {
        // Relies on LoadReplace having set the current index already, so that this is the section
        // the file names.
        RegistrySection* section = mUniverse->registry()->GetCurrentRoot();
        if (section != nullptr) gatherLooseTriggersAndActions(*group, *section);
      } else {
        group->Detach();
        mUniverse->DeleteObject(group);
      }
    }
  }
  // Streams up to 3.0.38 have no selection group of their own.
  if (reader.IsNotNewerThan(3, 0, 38)) mUniverse->CreateSelectionGroup();
}

// Work that needs the whole world in place: generated geometry is rebuilt once its links are read
// and it is registered.
void ObjectTable::finishLoad() {
  GeometryRegistry* geometries = mUniverse->geometryRegistry();
  if (geometries != nullptr) {
    // A rebuild may change the registry's list: walk a copy of it.
    std::vector<VertexGeometry*> generated;
    const IntArray& list = geometries->geometries();
    for (int i = 0; i < list.count(); ++i) {
      // The registry keeps the pointers as integers in an IntArray, so they are turned back here.
      auto* geometry = reinterpret_cast<VertexGeometry*>(list.get(i));
      if (geometry->IsGenerated() && !geometry->isFrozen()) generated.push_back(geometry);
    }
    for (VertexGeometry* geometry : generated) geometry->Rebuild();
  }
  if (EngineClockInterface* clock = mUniverse->engineClock()) clock->RequestUpdate();
}

// Reads a universe block and adds its last group as a new section. Before AddRoot succeeds a
// failure deletes the loaded objects directly; after it they belong to the world and are taken out
// through UnloadSource.
ResultCode ObjectTable::LoadReplace(BinaryStreamReader& reader) {
  if (mUniverse == nullptr || mUniverse->registry() == nullptr) return kFailed;
  UniverseRegistry* registry = mUniverse->registry();
  EngineClockInterface* clock = mUniverse->engineClock();
  Clear();
  mLoadMode = kLoadReplace;
  mDownloadMode = 0;
  mGroupsRead = 0;
  // The number of sections before the load turns the file's index into one of the registry's.
  const int remembered = registry->rootCount();
  const int previousCurrent = registry->currentIndex();
  mFormat2 = reader.format() == 2;
  ClockState clockState;
  // Taken before ReadUniverseBlock, which overwrites the clock in place.
  clockState.save(mUniverse->GetRootClock());
  bool frozen = false;

  // For failures before registration only: it deletes the objects without telling the world, which
  // does not know them yet.
  const auto fail = [&](ResultCode result) {
    deleteLoadedObjects();
    clockState.restore(mUniverse->GetRootClock());
    // Undone only if this load froze the graph.
    if (frozen && clock != nullptr) clock->SetGraphFrozen(false);
    mLoadMode = kLoadIdle;
    return result;
  };

  int current = kNoSourceIndex;
  ResultCode result = ReadUniverseBlock(reader, false, false, &current);
  if (Failed(result)) return fail(result);
  if (hasGraph(reader)) {
    bool graphFlag = false;
    result = reader.ReadBool(&graphFlag);
    if (result != kOk) return fail(result);
    if (graphFlag && clock != nullptr && clock->IsEmptyGraphPass(reader.format())) {
      clock->SetGraphFrozen(true);
      frozen = true;
    }
  }
  // The current index counts from the sections that were there before; the
  // file must name one that will exist.
  const std::int64_t absolute = static_cast<std::int64_t>(current) + remembered;
  // However many groups were read, one section is added. With 2 sections before and 3 groups read,
  // 3 exist afterwards: the file's index 0 becomes 2 and is accepted, while 1 becomes 3 and is
  // refused.
  const int rootsAfter = remembered + (mGroupsRead > 0 ? 1 : 0);
  // A block with neither groups nor a current index leaves the world's choice of section as it
  // was.
  const bool keepCurrent = mGroupsRead == 0 && current == kNoSourceIndex;
  if (!keepCurrent && (absolute < 0 || absolute >= rootsAfter)) return fail(kReadFailed);

  // The last group read becomes the section; the groups before it are never
  // registered, so they go now.
  int source = kNoSourceIndex;
  if (mGroupsRead > 0) {
    source = registry->AddRoot(mRootSection);
    if (source < 0) return fail(kFailed);
    // The section now belongs to the registry, so its entry leaves the list before the loop below
    // gathers the other groups for deletion.
    ObjectLink* last = mRootGroups.getAs<ObjectLink>(mRootGroups.count() - 1);
    delete last;
    mRootGroups.truncate(mRootGroups.count() - 1);
    // The pointers are copied so that the links can go before their objects do.
    std::vector<ObjectBase*> earlier;
    for (int i = 0; i < mRootGroups.count(); ++i) {
      if (ObjectBase* group = mRootGroups.getAs<ObjectLink>(i)->target()) earlier.push_back(group);
    }
    clearLinks(mRootGroups);
    for (ObjectBase* group : earlier) {
      group->Detach();
      mUniverse->DeleteObject(group);
    }
    mSourceId = 0;
    // Registers the contents of all groups read under the new section, not just those of the last
    // one.
    registerCategories(source, false);
  }
  if (!keepCurrent) registry->setCurrentIndex(static_cast<int>(absolute));

  if (hasGraph(reader)) {
    // Read last, because the stored graph describes nodes that have to be registered by then.
    // Without a clock its bytes are still consumed.
    result = clock != nullptr ? clock->ReadGraph(reader) : passOverGraph(reader);
    if (Failed(result)) {
      // The section is taken out again as a whole, with what it registered.
      if (source != kNoSourceIndex) mUniverse->UnloadSource(source);
      registry->setCurrentIndex(previousCurrent);
      // Unloading has dealt with the objects; the table has only its links left to drop.
      Clear();
      clockState.restore(mUniverse->GetRootClock());
      if (clock != nullptr) clock->SetGraphFrozen(false);
      mLoadMode = kLoadIdle;
      return result;
    }
  }
  // Without a condition, since a graph that this load did not freeze is meant to end up unfrozen
  // as well.
  if (clock != nullptr) clock->SetGraphFrozen(false);
  // A load that brought no group has no new section to mend.
  if (source != kNoSourceIndex) applyFixUps(reader);
  finishLoad();
  mLoadMode = kLoadIdle;
  // On success the lists keep their links to the loaded objects until the next Clear.
  return kOk;
}

}  // namespace kestrane
