/*
 * Ties registered objects to world sections through one number, the object's table index. Adding a
 * root yields its position; the Add methods take that position, hand the object to that root's
 * list and stamp the position on it, and the Remove methods find the section again from the stamp
 * alone. A root therefore has to be added before its objects, and the stamp must stay untouched
 * while an object is listed. Free-standing objects carry a reserved index instead. The root clock
 * record is read and written with temporary stream settings, and the media lists are a separate
 * lookup by text.
 */
#include "world/UniverseRegistry.h"

#include "world/RootClockNode.h"
#include "media/EmbeddedData.h"
#include "media/MovieTexture.h"
#include "core/BinaryStream.h"
#include "core/ObjectBase.h"

#include <cstring>

namespace kestrane {

namespace {

// The spatial test comes first, so the property is read only from spatial nodes; an item that does
// not answer the property counts as 0, not anchored.
bool carriesAnchorPointSet(ObjectBase& item) {
  return item.IsSpatialNode() && item.GetBool(kPropertyMovableObject, 0);
}

// Restores the stream's record-length switch and expected tags on every way
// out of a root clock record.
class RootClockRecordScope {
 public:
  // The caller's length setting is captured in the initializer list, before the body switches
  // lengths on; reading it any later would save true and lose the old value.
  explicit RootClockRecordScope(BinaryStream& stream)
      : mStream(stream), mLengths(stream.recordLengths()) {
    mStream.setExpectedTags(static_cast<std::int16_t>(kRootClockRecordBeginTag),
                            kRootClockRecordEndTag);
    mStream.setRecordLengths(true);
  }
  ~RootClockRecordScope() {
    mStream.clearExpectedTags();
    mStream.setRecordLengths(mLengths);
  }
  // A copy would run the destructor's reset a second time, possibly in the middle of another
  // record.
  RootClockRecordScope(const RootClockRecordScope&) = delete;
  RootClockRecordScope& operator=(const RootClockRecordScope&) = delete;

 private:
  BinaryStream& mStream;
  bool mLengths;
};

}  // namespace

// --- MediaObjectLists --------------------------------------------------------------------

bool MediaObjectLists::addMovieTexture(ObjectBase* texture) {
  return texture != nullptr && mMovieTextures.append(texture);
}

bool MediaObjectLists::addDataObject(ObjectBase* data) {
  return data != nullptr && mDataObjects.append(data);
}

void MediaObjectLists::removeMovieTexture(ObjectBase* texture) {
  mMovieTextures.removeValue(texture);
}

void MediaObjectLists::removeDataObject(ObjectBase* data) { mDataObjects.removeValue(data); }

ObjectBase* MediaObjectLists::findDataObjectByName(const char* name) const {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < mDataObjects.count(); ++i) {
    auto* object = static_cast<ObjectBase*>(mDataObjects.get(i));
    // The class code is checked before the downcast, because the list holds plain ObjectBase
    // pointers and GetName is reached through EmbeddedData.
    if (object == nullptr || object->TypeCode() != kClassEmbeddedData) continue;
    const char* own = static_cast<EmbeddedData*>(object)->GetName();
    if (own != nullptr && std::strcmp(own, name) == 0) return object;
  }
  return nullptr;
}

ObjectBase* MediaObjectLists::findMovieTexture(const char* text, bool byName) const {
  if (text == nullptr) return nullptr;
  for (int i = 0; i < mMovieTextures.count(); ++i) {
    auto* object = static_cast<ObjectBase*>(mMovieTextures.get(i));
    if (object == nullptr || object->TypeCode() != kClassMovieTextureClass) continue;
    auto* movie = static_cast<MovieTexture*>(object);
    // Skips textures of the wrong kind: with byName true, one whose fromUrl() is true is passed
    // over and the others are compared by source; with byName false, only those with fromUrl()
    // true remain and are compared by url.
    if (movie->fromUrl() == byName) continue;
    const char* own = byName ? movie->source() : movie->url();
    if (own != nullptr && std::strcmp(own, text) == 0) return object;
  }
  return nullptr;
}

void MediaObjectLists::clear() {
  mMovieTextures.Clear();
  mDataObjects.Clear();
}

// --- UniverseRegistry: roots -------------------------------------------------------------

UniverseRegistry::UniverseRegistry() = default;
UniverseRegistry::~UniverseRegistry() = default;

bool UniverseRegistry::IsKindOf(ClassCode code) const {
  return code == kClassUniverseRegistry || TypedObject::IsKindOf(code);
}

int UniverseRegistry::AddRoot(RegistrySection* group) {
  // A failed append returns before the group is stamped, so its table index and the current
  // section stay as they were.
  if (group == nullptr || !mRoots.appendPointer(group)) return -1;
  const int position = mRoots.count() - 1;
  group->sectionGroup()->SetTableIndex(position);
  // Only the first root added while nothing is current takes this branch; with section 0 current,
  // a root added at position 1 leaves the current index at 0.
  if (mCurrentIndex == kNoSourceIndex) mCurrentIndex = position;
  return position;
}

void UniverseRegistry::RemoveRoot(RegistrySection* group) {
  if (group == nullptr) return;
  ObjectBase* object = group->sectionGroup();
  // The position comes from the table index, which is reset only afterwards;
  // a stale index falls back to a search.
  int position = object->tableIndex();
  if (position < 0 || position >= mRoots.count() ||
      mRoots.getPointer<RegistrySection>(position) != group) {
    position = mRoots.findPointer(group);
  }
  // Done before the not-found exit, so a group that was never listed also ends up with
  // kNoSourceIndex.
  object->SetTableIndex(kNoSourceIndex);
  if (position < 0) return;
  mRoots.RemoveAt(position);
  if (position == mCurrentIndex) mCurrentIndex = mRoots.empty() ? kNoSourceIndex : 0;
}

RegistrySection* UniverseRegistry::GetCurrentRoot() const { return rootAt(mCurrentIndex); }

// With three roots, 0 to 2 resolve and 3 gives null. The reserved values 4094 and 4095 also give
// null as long as the root count stays below them, which is how free-standing and unfiled objects
// come out as having no section.
RegistrySection* UniverseRegistry::rootAt(int sourceIndex) const {
  if (sourceIndex < 0 || sourceIndex >= mRoots.count()) return nullptr;
  return mRoots.getPointer<RegistrySection>(sourceIndex);
}

bool UniverseRegistry::setCurrentIndex(int sourceIndex) {
  // kNoSourceIndex is let through explicitly, since rootAt would turn it down like an index
  // without a root.
  if (sourceIndex != kNoSourceIndex && rootAt(sourceIndex) == nullptr) return false;
  mCurrentIndex = sourceIndex;
  return true;
}

// --- UniverseRegistry: per-category lists ------------------------------------------------

bool UniverseRegistry::addToSection(ObjectCategory category, ObjectBase* object, int sourceIndex) {
  RegistrySection* section = rootAt(sourceIndex);
  if (section == nullptr || object == nullptr) return false;
  bool appended = false;
  switch (category) {
    case kCategoryTriggerActionGroups:
      appended = section->AppendTriggerActionGroup(object);
      break;
    case kCategoryTriggers:
      appended = section->AppendTrigger(object);
      break;
    case kCategoryActions:
      appended = section->AppendAction(object);
      break;
    case kCategoryNodes:
      appended = section->AppendNode(object);
      break;
    case kCategoryVisualItems:
      appended = section->AppendVisualItem(object);
      break;
    case kCategoryAttributes:
      appended = section->AppendAttribute(object);
      break;
    case kCategoryResources:
      appended = section->AppendResource(object);
      break;
    // Root groups have no category list; they enter through AddRoot, so this category falls
    // through to false.
    case kCategoryRoot:
      break;
  }
  // Stamped only after a successful append: removeFromSection trusts this index to name the
  // section that lists the object.
  if (appended) object->SetTableIndex(sourceIndex);
  return appended;
}

void UniverseRegistry::removeFromSection(ObjectCategory category, ObjectBase* object) {
  if (object == nullptr) return;
  if (RegistrySection* section = rootAt(object->tableIndex())) {
    // A section being unloaded has emptied its anchored objects already.
    PointerArray* anchored = section->anchoredObjects();
    // The item itself is queried last, so when the section's anchored objects are already emptied
    // no property is read from it.
    if (category == kCategoryVisualItems && anchored != nullptr && !anchored->empty() &&
        carriesAnchorPointSet(*object)) {
      section->RemoveAnchoredObject(object);
    }
    if (PointerArray* list = section->sectionList(category)) list->removeValue(object);
  }
  // Reset last, because the section lookup above depends on the old index.
  object->SetTableIndex(kNoSourceIndex);
}

bool UniverseRegistry::AddTriggerActionGroup(ObjectBase* group, int sourceIndex) {
  return addToSection(kCategoryTriggerActionGroups, group, sourceIndex);
}
bool UniverseRegistry::AddTrigger(ObjectBase* trigger, int sourceIndex) {
  return addToSection(kCategoryTriggers, trigger, sourceIndex);
}
bool UniverseRegistry::AddAction(ObjectBase* action, int sourceIndex) {
  return addToSection(kCategoryActions, action, sourceIndex);
}
bool UniverseRegistry::AddNode(ObjectBase* node, int sourceIndex) {
  return addToSection(kCategoryNodes, node, sourceIndex);
}
bool UniverseRegistry::AddVisualItem(ObjectBase* item, int sourceIndex) {
  return addToSection(kCategoryVisualItems, item, sourceIndex);
}
bool UniverseRegistry::AddAttribute(ObjectBase* attribute, int sourceIndex) {
  return addToSection(kCategoryAttributes, attribute, sourceIndex);
}
bool UniverseRegistry::AddResource(ObjectBase* resource, int sourceIndex) {
  return addToSection(kCategoryResources, resource, sourceIndex);
}

// Each Remove method searches one category only, so it has to match the Add method used. With the
// wrong one the object would stay in its real list while its table index is reset, and a later
// correct call could no longer find the section.
void UniverseRegistry::RemoveTriggerActionGroup(ObjectBase* group) {
  removeFromSection(kCategoryTriggerActionGroups, group);
}
void UniverseRegistry::RemoveTrigger(ObjectBase* trigger) {
  removeFromSection(kCategoryTriggers, trigger);
}
void UniverseRegistry::RemoveAction(ObjectBase* action) {
  removeFromSection(kCategoryActions, action);
}
void UniverseRegistry::RemoveNode(ObjectBase* node) { removeFromSection(kCategoryNodes, node); }
void UniverseRegistry::RemoveVisualItem(ObjectBase* item) {
  removeFromSection(kCategoryVisualItems, item);
}
void UniverseRegistry::RemoveAttribute(ObjectBase* attribute) {
  removeFromSection(kCategoryAttributes, attribute);
}
void UniverseRegistry::RemoveResource(ObjectBase* resource) {
  removeFromSection(kCategoryResources, resource);
}

// An index without a root is ignored silently; reserving is only preparation for later appends.
void UniverseRegistry::reserve(ObjectCategory category, int sourceIndex, int n) {
  if (RegistrySection* section = rootAt(sourceIndex)) section->reserveList(category, n);
}

// --- UniverseRegistry: free-standing objects ---------------------------------------------

int UniverseRegistry::addFreeStanding(ObjectBase* object) {
  if (object == nullptr) return -1;
  // Adding an object again returns its existing position, for example 2 for the third entry,
  // instead of listing it twice.
  int index = mFreeStanding.Find(object);
  if (index < 0) {
    if (!mFreeStanding.append(object)) return -1;
    index = mFreeStanding.count() - 1;
  }
  // This replaces a section's stamp, so an object filed in a section has to be removed there
  // first; afterwards its section can't be found from the index.
  object->SetTableIndex(kFreeStandingIndex);
  return index;
}

void UniverseRegistry::removeFreeStanding(ObjectBase* object) {
  if (object == nullptr) return;
  mFreeStanding.removeValue(object);
  object->SetTableIndex(kNoSourceIndex);
}

ObjectBase* UniverseRegistry::findFreeStanding(ClassCode code) const {
  for (int i = 0; i < mFreeStanding.count(); ++i) {
    ObjectBase* object = mFreeStanding.getAs<ObjectBase>(i);
    // No null check is needed, as addFreeStanding refuses null objects.
    if (object->TypeCode() == code) return object;
  }
  return nullptr;
}

// --- UniverseRegistry: root clock record -------------------------------------------------

ResultCode UniverseRegistry::ReadRootClockRecord(BinaryStreamReader& reader, bool keepTime) {
  RootClockRecordScope scope(reader);
  ResultCode result = reader.ReadBeginTag();
  if (result == kOk) result = reader.ReadRecordLength();
  if (result != kOk) return kReadFailed;
  // Fixed before the body is read, as the yardstick for the check below: a record start of 200 and
  // a length of 60 mean the body must stop at exactly 260.
  const std::int64_t recordEnd = reader.recordStart() + reader.recordLength();
  if (mRootClock != nullptr) {
    result = mRootClock->Read(reader, keepTime);
    // Failure codes pass through unchanged, while a non-failure code other than kOk becomes
    // kReadFailed, so callers see either kOk or a failure.
    if (result != kOk) return Failed(result) ? result : kReadFailed;
    // The body is written between the length and the end tag, so it fills
    // the record exactly; anything else is not a root clock record.
    if (reader.position() != recordEnd) return kReadFailed;
  } else if (reader.SkipToRecordEnd() != kOk) {
    return kReadFailed;
  }
  return reader.ReadEndTag() == kOk ? kOk : kReadFailed;
}

ResultCode UniverseRegistry::WriteRootClockRecord(BinaryStreamWriter& writer) {
  // Checked before the first write, so a missing node leaves the stream untouched.
  if (mRootClock == nullptr) return kFailed;
  RootClockRecordScope scope(writer);
  ResultCode result = writer.WriteInt16(static_cast<std::int16_t>(kRootClockRecordBeginTag));
  if (result == kOk) result = writer.BeginRecordLength();
  if (result != kOk) return result;
  // Set before the body is written and left on the node afterwards. In 0xFFD20000 the leading
  // digits FFD are source 4093, the next digit is category 2 and the rest is index 0; as a signed
  // 32-bit value it is negative.
  mRootClock->setStreamObjectId(static_cast<std::int32_t>(kRootClockObjectRef));
  result = mRootClock->WriteBody(writer);
  if (Failed(result)) return result;
  // The length is closed before the end tag goes out, so it covers the body alone;
  // ReadRootClockRecord relies on this when it compares its position with the record end.
  result = writer.EndRecordLength();
  if (result == kOk) result = writer.WriteInt16(static_cast<std::int16_t>(kRootClockRecordEndTag));
  return result;
}

// The objects keep their old table indexes. Until new roots are added, a Remove call on one of
// them finds no section and just resets its index.
void UniverseRegistry::Clear() {
  mRoots.Clear();
  mCurrentIndex = kNoSourceIndex;
  mFreeStanding.Clear();
  mRootClock = nullptr;
}

}  // namespace kestrane
