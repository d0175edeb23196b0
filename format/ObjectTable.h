// ObjectTable: the universe's index of the objects that a universe block is
// bringing in. It reads the block (root clock record, world list with one
// group block per world section, current index, ray-tracing data, page
// parameters, graph flag), keeps the objects read so far per ObjectCategory
// so that stored ObjectRefs resolve to them, and hands them to the world by
// the download mode: Replace, Merge and MergeAndConnect, substitution, and
// the load for a listener; it also writes the block from the world. Also
// here: WorldListWriter, the writer of the world list.
#pragma once

#include "world/UniverseMembers.h"
#include "world/UniverseRegistry.h"
#include "format/Limits.h"
#include "format/ObjectFactory.h"
#include "core/PointerArray.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <vector>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class DownloadListener;
class IntArray;
class ObjectBase;
class RegistrySection;
class ShapeGroup;
class SpatialNode;
class TriggerActionGroup;
class TriggerBase;
class Universe;

// ObjectRef fields and values with a meaning of their own.
inline constexpr std::uint32_t kNoObjectRef = 0xFFFFFFFFu;
inline constexpr int kRootClockSource = 4093;
// The index of a world group's own reference (category 14).
inline constexpr int kGroupSelfIndex = 0xFFFE;

[[nodiscard]] constexpr int ObjectRefSource(std::uint32_t ref) { return static_cast<int>(ref >> 20); }
[[nodiscard]] constexpr int ObjectRefCategory(std::uint32_t ref) {
  return static_cast<int>((ref >> 16) & 0xFu);
}
[[nodiscard]] constexpr int ObjectRefIndex(std::uint32_t ref) { return static_cast<int>(ref & 0xFFFFu); }
[[nodiscard]] constexpr std::uint32_t MakeObjectRef(int source, int category, int index) {
  return (static_cast<std::uint32_t>(source & 0xFFF) << 20) |
         (static_cast<std::uint32_t>(category & 0xF) << 16) |
         static_cast<std::uint32_t>(index & 0xFFFF);
}

// The table's load modes.
enum ObjectTableLoadMode : int {
  kLoadIdle = 0,
  kLoadReplace = 1,
  kLoadMerge = 2,  // Merge and MergeAndConnect
  kLoadSubstitute = 3,
  kLoadForListener = 4,
};

class ObjectTable final : public ObjectTableInterface {
 public:
  // Index of each category's list in the table.
  static constexpr int kListCount = 7;
  // The conversion lists (objects that the legacy node conversion makes).
  enum ConversionList : int { kConvertedResources = 0, kConvertedAttributes = 1, kConvertedVisuals = 2 };
  // The smallest record a section entry can hold: a 16-bit type, the part
  // flags and the end tag. Section counts are held to the bytes left by it.
  static constexpr std::int64_t kMinSectionEntryBytes = 5;

  explicit ObjectTable(Universe* universe);
  // Clears the lists (the objects stay with whoever holds them).
  ~ObjectTable() override;
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // --- references ------------------------------------------------------------------------

  // Categories 0, 1, 2, 3, 5, 7, 8: the object at the index among the
  // current group's objects of that list when the source is the table's
  // source id (null otherwise, out of range, or for an entry whose object
  // went away). Category 2 with source 4093 and index 0: the root clock
  // node. Category 14: the registry's current root group in load mode 2,
  // else the table's root group when the source matches. Null otherwise.
  [[nodiscard]] ObjectBase* Resolve(int source, int category, int index) const;
  [[nodiscard]] ObjectBase* ResolveRef(std::uint32_t ref) override;
  void clearUniverse() override { mUniverse = nullptr; }
  [[nodiscard]] ObjectTable* asObjectTable() override { return this; }

  // Binds a new link to the object and appends it to the category's list;
  // false for a category without a list or when memory runs out.
  bool appendToCategory(ObjectCategory category, ObjectBase* object);
  bool appendConverted(ConversionList list, ObjectBase* object);
  // Unbinds and frees every entry of every list; source id 4095, no root group.
  void Clear();

  // --- reading ---------------------------------------------------------------------------

  // Items 1 to 5 of the universe block: the root clock record (passed over
  // with skipClock, else read into the root clock node with keepTime as its
  // merge flag), the world list, the current index (into *outCurrentIndex),
  // the ray-tracing data and the page parameters. The first negative result
  // ends it.
  [[nodiscard]] ResultCode ReadUniverseBlock(BinaryStreamReader& reader, bool skipClock,
                                             bool keepTime, int* outCurrentIndex);
  // Download mode 0. On success the last group read becomes a new section
  // root, the objects are registered in it and the current index becomes
  // the one the block names (counted from the sections there before; one
  // that names no section is kReadFailed). On failure every object the load
  // made is deleted, root groups included, the root clock gets its state
  // back and nothing else of the world changes. The lists stay filled after
  // a success (Clear is the caller's). Older streams get what they lack: up
  // to 1.5.109 an internal trigger-action group collecting the loose
  // triggers and actions, up to 3.0.38 the world's selection group.
  [[nodiscard]] ResultCode LoadReplace(BinaryStreamReader& reader);
  // Download modes 1 (Merge) and 3 (MergeAndConnect, with connect): the
  // block joins the current section. The root clock record is passed over
  // (so keepTime changes nothing) and the graph stays unfrozen; the objects
  // are registered in Merge form, the children of the block's root group
  // move into the current root group (ReparentNewRoot) and, with connect,
  // ConnectByName runs over them. On success the index map is filled and
  // the table cleared. Without a current section nothing is read and the
  // answer is kFailed. On any failure the index map is cleared, every object
  // the load made is deleted and the world is left as it was.
  [[nodiscard]] ResultCode LoadMerge(BinaryStreamReader& reader, bool keepTime, bool connect,
                                     IntArray* indexMap);
  // Download mode 2: only the resources join the current section (Merge
  // form); every other object the block made is taken out again, a mesh
  // node letting go of its geometry first. On success the index map is
  // filled and the table cleared, for the substitution by name that
  // follows; on failure as LoadMerge.
  [[nodiscard]] ResultCode LoadSubstitute(BinaryStreamReader& reader, IntArray* indexMap);
  // Download mode 4: as LoadMerge without connect; then the listener hands
  // over the object it holds and is given the last child of the current
  // root group that the block brought. When the old object was a visual
  // node, the new one takes its place: its placement, its parent, its
  // material for mesh nodes without one, and the old node is deleted.
  // Without a listener the block is read and everything it made deleted
  // again (kOk); a block that brings no child leaves the listener alone.
  [[nodiscard]] ResultCode LoadForListener(BinaryStreamReader& reader, bool keepTime,
                                           DownloadListener* listener, IntArray* indexMap);

  // --- connecting merged objects --------------------------------------------------------

  // For each entry of the resource list: its position among the entries
  // whose object still exists, -1 for one whose object went.
  void BuildIndexMap(IntArray* indexMap) const;
  // MergeAndConnect: each child of the current root group from index start
  // on that only the root group holds and that keeps a non-empty stored
  // name takes the placement of the first child before start of that name
  // (and its parent, when that one sits deeper), and the names of it and of
  // its whole subtree get the prefix "_". Names are looked up in a hash, so
  // the cost is linear in the children.
  void ConnectByName(int start);
  // The Merge form of registration over what the lists hold, with the
  // current section's source: resources, attributes (internal materials
  // deleted), visual items (discarded cameras, stored lights, screen switch
  // nodes and selectable groups deleted), nodes, actions, triggers (a
  // notify trigger of a world that has one gives its bindings to that one,
  // a second selection trigger and touch triggers of attach modes 2 and 3
  // are deleted) and trigger-action groups (whose triggers and top-level
  // actions join the world's main group). The merge loads call it after
  // reading; false without a current section.
  bool registerMerged();

  // --- writing ---------------------------------------------------------------------------

  // The root clock record, the world list, the current index, the
  // ray-tracing data, the page parameters and, from 3.0.4, the graph flag
  // and the update graph.
  ResultCode WriteUniverseBlock(BinaryStreamWriter& writer);

  // --- state -----------------------------------------------------------------------------

  [[nodiscard]] int loadMode() const { return mLoadMode; }
  [[nodiscard]] int sourceId() const { return mSourceId; }
  [[nodiscard]] ObjectBase* rootGroup() const { return mRootGroup; }
  [[nodiscard]] bool format2() const { return mFormat2; }
  // The category's list (heap ObjectLinks), null for a category without one.
  [[nodiscard]] const PointerArray* categoryList(ObjectCategory category) const;
  [[nodiscard]] const PointerArray& conversionList(ConversionList list) const {
    return mConverted[list];
  }
  [[nodiscard]] const Limits& limits() const { return mLimits; }
  void setLimits(const Limits& limits) { mLimits = limits; }
  // The stream bytes that the block came with, which the objects a load may
  // make are held to (Limits); 0 counts the block's own size.
  void setInputBytes(std::uint64_t bytes) { mInputBytes = bytes; }

 private:
  struct ClockState;

  [[nodiscard]] static int listIndex(int category);
  [[nodiscard]] PointerArray* listOf(ObjectCategory category);
  [[nodiscard]] ObjectBase* objectAt(ObjectCategory category, int index) const;
  [[nodiscard]] int objectCount() const;
  // The most objects that a load from the reader may make.
  [[nodiscard]] std::int64_t objectBudget(const BinaryStreamReader& reader) const;

  // Reading, step by step.
  [[nodiscard]] ResultCode readWorldList(BinaryStreamReader& reader, int* outGroups);
  [[nodiscard]] ResultCode readGroupBlock(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readPassOneSection(BinaryStreamReader& reader, ObjectCategory category,
                                              std::uint16_t pass);
  [[nodiscard]] ResultCode readVisualSection(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readGroupRecord(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readResourceLinks(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readNodeLinks(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readPlainLinks(BinaryStreamReader& reader, ObjectCategory category);
  [[nodiscard]] ResultCode readPassTwoRecord(BinaryStreamReader& reader, ObjectBase* object,
                                             bool checkType);
  [[nodiscard]] ResultCode createForSection(ObjectCategory category, std::uint16_t type,
                                            ObjectBase** out);
  [[nodiscard]] ResultCode readRecordOf(BinaryStreamReader& reader, ObjectBase* object);
  [[nodiscard]] ResultCode checkGroupGraph() const;
  [[nodiscard]] ResultCode readRayTracingData(BinaryStreamReader& reader);
  [[nodiscard]] ResultCode readPageParameters(BinaryStreamReader& reader, int downloadMode);

  // The Replace load's end; with merge, the Merge form.
  void registerCategories(int source, bool merge);
  bool registerObject(ObjectCategory category, ObjectBase* object, int source, bool active);
  void deleteLoadedObjects();
  // Registered or not: every object the lists still hold, through the
  // universe's delete operations by family, then the lists are cleared.
  void deleteLoadedObjectsFromWorld();

  // The merge loads (ObjectTable_Merge.cpp, ObjectTable_Listener.cpp).
  // The current section's root group, or null.
  [[nodiscard]] ShapeGroup* currentRootGroup() const;
  // Reads the block for a merge-type load mode and registers it in Merge
  // form (resources only for substitution), up to the graph; answers the
  // first failure, after which everything the load made is gone again.
  [[nodiscard]] ResultCode readAndRegisterMerged(BinaryStreamReader& reader, int loadMode,
                                                 int downloadMode);
  // Ends a failed merge-type load: the index map cleared, idle again.
  ResultCode failMerged(ResultCode result, IntArray* indexMap);
  // One object of a category in Merge form: deleted by the rules, or added.
  void registerMergedObject(ObjectCategory category, ObjectBase* object, int source);
  void mergeTrigger(TriggerBase* trigger, int source);
  void mergeTriggerActionGroup(TriggerActionGroup* group, int source);
  // The children of every root group the block brought move, last to
  // first, to the end of the current root group; the root groups go, with
  // their transforms and components when nothing else holds them.
  void ReparentNewRoot();
  // The objects of a substitution that are not resources leave again.
  void removeSubstitutedObjects();
  // The listener load's replacement of the old node by the new one.
  void ReplaceNodeForListener(SpatialNode* oldNode, SpatialNode* newNode);
  void applyFixUps(BinaryStreamReader& reader);
  // Into the group: every trigger of the section without a group and every
  // action that no other action holds.
  void gatherLooseTriggersAndActions(TriggerActionGroup& group, RegistrySection& section);
  void finishLoad();

  // Writing.
  ResultCode writeRayTracingData(BinaryStreamWriter& writer);
  ResultCode writePageParameters(BinaryStreamWriter& writer);
  ResultCode writeGraph(BinaryStreamWriter& writer);

  Universe* mUniverse;
  std::vector<std::uint8_t> mActiveBytes;  // one per entry of the node list
  bool mFormat2 = false;
  int mLoadMode = kLoadIdle;
  int mDownloadMode = 0;  // of the load under way
  int mSourceId = kNoSourceIndex;
  int mGroupsRead = 0;  // groups of the block being read
  ObjectBase* mRootGroup = nullptr;
  RegistrySection* mRootSection = nullptr;
  PointerArray mLists[kListCount];  // heap ObjectLinks, by listIndex
  PointerArray mConverted[3];       // heap ObjectLinks
  // The root groups made by the load, the last one being mRootGroup.
  PointerArray mRootGroups;  // heap ObjectLinks
  // Where the current group's objects start in each list: references count
  // from the group's first object.
  int mGroupBase[kListCount] = {};
  Limits mLimits;
  std::uint64_t mInputBytes = 0;
};

// Writes the world list of a universe block: the group count, then per
// saved section root its source id and its group block in the layout of
// streams newer than 1.5.109. Every object written gets its stream object
// id, (source << 20) | (category << 16) | its index among the written
// objects of its list, and counts that skipped objects would make wrong are
// patched.
class WorldListWriter {
 public:
  explicit WorldListWriter(Universe& universe) : mUniverse(universe) {}

  ResultCode Write(BinaryStreamWriter& writer);

 private:
  // Whether the object goes into the stream: IsSaved and, in the stream-file
  // format, the saved flag and part 1.
  [[nodiscard]] bool writes(const ObjectBase* object) const;
  ResultCode writeRecord(BinaryStreamWriter& writer, ObjectBase* object);
  ResultCode writeGroup(BinaryStreamWriter& writer, RegistrySection& section, int source);
  // The pass-1 (or pass-3) section of one list: count, records, ids.
  ResultCode writeSection(BinaryStreamWriter& writer, RegistrySection& section,
                          ObjectCategory category, std::uint16_t pass, int source,
                          std::vector<ObjectBase*>* outWritten);
  ResultCode writeLinks(BinaryStreamWriter& writer, ObjectCategory category,
                        const std::vector<ObjectBase*>& written);

  Universe& mUniverse;
  bool mFormat2 = false;
};

}  // namespace kestrane
