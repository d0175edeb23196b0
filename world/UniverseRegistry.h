// UniverseRegistry: the universe's index of world sections. It keeps each
// section's root group at the section's source index, remembers the current
// section, files registered objects into their section's category lists
// (stamping their table index with the source index), holds the root clock
// node and reads and writes the root clock record of the universe block.
// Also here: RegistrySection, the lists that each root group carries (the
// settings group implements it), and MediaObjectLists.
#pragma once

#include "format/ObjectFactory.h"
#include "core/ClassCode.h"
#include "core/IntArray.h"
#include "core/PointerArray.h"
#include "core/PropertyId.h"
#include "core/ResultCode.h"
#include "core/TypedObject.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class ObjectBase;
class RootClockNode;

inline constexpr ClassCode kClassUniverseRegistry = 3;

// Table indexes with a meaning of their own.
inline constexpr int kNoSourceIndex = 4095;
inline constexpr int kFreeStandingIndex = 4094;

// Node flag bit 3 of a visual item: it carries an AnchorPointSet.
inline constexpr PropertyId kPropertyMovableObject = 30000015;

// Root clock record tags in the universe block.
inline constexpr std::uint16_t kRootClockRecordBeginTag = 100;
inline constexpr std::uint16_t kRootClockRecordEndTag = 101;
// The root clock node's stream object id: source 4093, category 2, index 0.
inline constexpr std::uint32_t kRootClockObjectRef = 0xFFD20000u;

// The lists of one world section, by ObjectCategory, carried by the
// section's root group. Each append stores the object and gives it the
// group's own table index; a visual item that carries an AnchorPointSet is
// also added to the anchored objects.
class RegistrySection {
 public:
  virtual ~RegistrySection() = default;

  // The root group itself.
  [[nodiscard]] virtual ObjectBase* sectionGroup() = 0;

  virtual bool AppendTriggerActionGroup(ObjectBase* group) = 0;
  virtual bool AppendTrigger(ObjectBase* trigger) = 0;
  virtual bool AppendAction(ObjectBase* action) = 0;
  virtual bool AppendNode(ObjectBase* node) = 0;
  virtual bool AppendVisualItem(ObjectBase* item) = 0;
  virtual bool AppendAttribute(ObjectBase* attribute) = 0;
  virtual bool AppendResource(ObjectBase* resource) = 0;
  virtual void AddAnchoredObject(ObjectBase* item) = 0;
  virtual void RemoveAnchoredObject(ObjectBase* item) = 0;
  // The last node whose TypeCode is the code, or null.
  [[nodiscard]] virtual ObjectBase* FindLastNodeOfClass(ClassCode code) = 0;

  // The list of one of the seven categories (null for any other value), and
  // the anchored objects.
  [[nodiscard]] virtual PointerArray* sectionList(ObjectCategory category) = 0;
  [[nodiscard]] virtual PointerArray* anchoredObjects() = 0;
  // Room for n more entries in a category's list; nothing for n <= 0.
  virtual void reserveList(ObjectCategory category, int n) = 0;
};

// The world's movie textures and embedded data objects, matched when
// downloads arrive. Neither list owns its objects.
class MediaObjectLists {
 public:
  MediaObjectLists() = default;
  MediaObjectLists(const MediaObjectLists&) = delete;
  MediaObjectLists& operator=(const MediaObjectLists&) = delete;

  bool addMovieTexture(ObjectBase* texture);
  bool addDataObject(ObjectBase* data);
  void removeMovieTexture(ObjectBase* texture);
  void removeDataObject(ObjectBase* data);
  // The first embedded data object whose name (EmbeddedData::GetName)
  // equals the text exactly, or null.
  [[nodiscard]] ObjectBase* findDataObjectByName(const char* name) const;
  // The first movie texture whose URL equals the text among those taken
  // from a URL, or (byName) whose source equals it among the others; null.
  [[nodiscard]] ObjectBase* findMovieTexture(const char* text, bool byName) const;
  void clear();

  [[nodiscard]] const PointerArray& movieTextures() const { return mMovieTextures; }
  [[nodiscard]] const PointerArray& dataObjects() const { return mDataObjects; }

 private:
  PointerArray mMovieTextures;
  PointerArray mDataObjects;
};

class UniverseRegistry : public TypedObject {
 public:
  UniverseRegistry();
  ~UniverseRegistry() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassUniverseRegistry; }
  [[nodiscard]] TypedObject* Self() override { return this; }

  // --- roots -----------------------------------------------------------------------------

  // Appends the group, gives it its position as table index and makes it
  // current when there is no current section; answers the position, or -1
  // for a null group or when memory runs out.
  int AddRoot(RegistrySection* group);
  // Removes the group from its position (its table index, or where it is
  // found) and resets its table index; when it was current, index 0 becomes
  // current (none when no root is left). Later roots keep their indexes: roots
  // are removed only when the whole world goes or the last source is unloaded.
  void RemoveRoot(RegistrySection* group);
  // The root at the current index, or null.
  [[nodiscard]] RegistrySection* GetCurrentRoot() const;
  // The root at a source index, or null for an index out of range.
  [[nodiscard]] RegistrySection* rootAt(int sourceIndex) const;
  [[nodiscard]] int rootCount() const { return mRoots.count(); }
  [[nodiscard]] int currentIndex() const { return mCurrentIndex; }
  // A source index below rootCount, or kNoSourceIndex; false (nothing
  // changed) for any other value.
  bool setCurrentIndex(int sourceIndex);

  // --- per-category lists ----------------------------------------------------------------

  // The root at the source index files the object and stamps its table index
  // with the source index; false (nothing done) for a source index without a
  // root or a null object.
  bool AddTriggerActionGroup(ObjectBase* group, int sourceIndex);
  bool AddTrigger(ObjectBase* trigger, int sourceIndex);
  bool AddAction(ObjectBase* action, int sourceIndex);
  bool AddNode(ObjectBase* node, int sourceIndex);
  bool AddVisualItem(ObjectBase* item, int sourceIndex);
  bool AddAttribute(ObjectBase* attribute, int sourceIndex);
  bool AddResource(ObjectBase* resource, int sourceIndex);
  // The object leaves that list of the root named by its table index (a
  // visual item that carries an AnchorPointSet also leaves the anchored
  // objects); its table index becomes kNoSourceIndex even when it was not
  // listed.
  void RemoveTriggerActionGroup(ObjectBase* group);
  void RemoveTrigger(ObjectBase* trigger);
  void RemoveAction(ObjectBase* action);
  void RemoveNode(ObjectBase* node);
  void RemoveVisualItem(ObjectBase* item);
  void RemoveAttribute(ObjectBase* attribute);
  void RemoveResource(ObjectBase* resource);
  // Room for n more entries in a category's list of a source.
  void reserve(ObjectCategory category, int sourceIndex, int n);

  // --- objects that belong to no section -------------------------------------------------

  // Appended unless present; table index kFreeStandingIndex. Answers the
  // object's index in the list (-1 for null or when memory runs out).
  int addFreeStanding(ObjectBase* object);
  // Removed from the list; table index kNoSourceIndex.
  void removeFreeStanding(ObjectBase* object);
  // The first listed object whose TypeCode is the code, or null.
  [[nodiscard]] ObjectBase* findFreeStanding(ClassCode code) const;
  [[nodiscard]] const PointerArray& freeStandingObjects() const { return mFreeStanding; }

  // --- root clock ------------------------------------------------------------------------

  void setRootClock(RootClockNode* node) { mRootClock = node; }
  void clearRootClock() { mRootClock = nullptr; }
  [[nodiscard]] RootClockNode* rootClock() const { return mRootClock; }

  // Begin tag 100, the record length, the root clock node's body (read with
  // keepTime as its merge flag), end tag 101. kReadFailed for other tags, a
  // body that does not fill the record exactly, or a failed read.
  [[nodiscard]] ResultCode ReadRootClockRecord(BinaryStreamReader& reader, bool keepTime);
  // The same record; the node's stream object id becomes kRootClockObjectRef.
  ResultCode WriteRootClockRecord(BinaryStreamWriter& writer);

  // Forgets every root, the current index, the free-standing objects and the
  // root clock node (nothing is deleted: the universe owns the objects).
  void Clear();

 private:
  bool addToSection(ObjectCategory category, ObjectBase* object, int sourceIndex);
  void removeFromSection(ObjectCategory category, ObjectBase* object);

  IntArray mRoots;  // RegistrySection*, by source index, not owned
  int mCurrentIndex = kNoSourceIndex;
  RootClockNode* mRootClock = nullptr;
  PointerArray mFreeStanding;  // ObjectBase*, not owned
};

}  // namespace kestrane
