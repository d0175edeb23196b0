/*
 * Gives objects their name, the list of links that point at them, marks on properties, optional
 * dynamic properties and the stream record. The referrer list and each link's mReferrerSlot
 * describe the same pairing from two sides and must change together. When a property or element
 * goes away, the notify walks release the links on it and renumber those behind it. Writing and
 * reading follow the same field order, steered by the stream's format and pass, and stop at the
 * first failure.
 */
#include "core/ObjectBase.h"

#include "core/BinaryStream.h"
#include "core/CustomPropertyList.h"

#include <cstring>
#include <limits>

namespace kestrane {

namespace {

// Null stays null, so having no name and having an empty one remain distinct. The copy includes
// the terminator and is freed with delete[] by its holder.
char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

bool sameText(const char* a, const char* b) {
  // This also makes two null texts equal.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::strcmp(a, b) == 0;
}

// Element indexes come from streams: moving them never overflows.
int saturatingAdd(int a, int b) {
  // The sum is formed in a wider type, so it can be compared with the int limits before it is
  // narrowed: the largest int plus 1 stays the largest int.
  const long long sum = static_cast<long long>(a) + b;
  if (sum > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (sum < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(sum);
}

// Clears the expected tags of a stream when a record operation ends.
class ExpectedTagsScope {
 public:
  explicit ExpectedTagsScope(BinaryStream& stream) : mStream(stream) {}
  // Running in a destructor, this covers the early returns after a failed write as well as the
  // normal end.
  ~ExpectedTagsScope() { mStream.clearExpectedTags(); }
  ExpectedTagsScope(const ExpectedTagsScope&) = delete;
  ExpectedTagsScope& operator=(const ExpectedTagsScope&) = delete;

 private:
  BinaryStream& mStream;
};

}  // namespace

// A linear search in which the first entry with the id wins. The result points into the table, so
// it is valid only as long as the table's storage; null means no such id.
const PropertyDescriptor* findPropertyIn(std::span<const PropertyDescriptor> table, PropertyId id) {
  for (const PropertyDescriptor& entry : table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

long ObjectBase::sLiveObjects = 0;

ObjectBase::ObjectBase() { ++sLiveObjects; }

ObjectBase::~ObjectBase() {
  // Cleans up even when nobody called Detach before. After an earlier Detach it does no harm,
  // because the pointers are null and the referrer list is empty.
  ObjectBase::Detach();
  --sLiveObjects;
}

bool ObjectBase::IsKindOf(ClassCode code) const {
  return code == kClassObjectBase || TypedObject::IsKindOf(code);
}

// --- ObjectIdentity ------------------------------------------------------------

void ObjectBase::SetOwner(UniverseServices* universe) { mOwner = universe; }

void ObjectBase::SetTableIndex(int index) { mTableIndex = index; }

void ObjectBase::SetName(const char* text) {
  // This test must come before the delete: passing the object's own name pointer returns here
  // instead of freeing the text that is about to be copied. A null text removes the name.
  if (sameText(text, mName)) return;
  delete[] mName;
  mName = copyText(text);
}

// --- ReferrerList ----------------------------------------------------------------

ResultCode ObjectBase::AddReferrer(ObjectLink* link, int* outIndex) {
  if (link == nullptr || !mReferrers.appendPointer(link)) return kFailed;
  // The new slot number is reported but not written into the link; keeping mReferrerSlot in step
  // is left to the side that added the link.
  if (outIndex != nullptr) *outIndex = mReferrers.count() - 1;
  return kOk;
}

ResultCode ObjectBase::SetReferrerAt(int index, ObjectLink* link) {
  if (index < 0 || index >= mReferrers.count()) return kFailed;
  // A null link is allowed and leaves an empty slot, which is why the walks over the referrers
  // test for null.
  mReferrers.set(index, reinterpret_cast<IntArray::Element>(link));
  if (link != nullptr) link->mReferrerSlot = index;
  return kOk;
}

// With links A, B, C, D, removing index 1 leaves A, D, C, and D's slot becomes 1. The order of the
// referrers therefore means nothing, and a slot number taken earlier may be out of date after a
// removal. The removed link's own slot field is not touched.
ResultCode ObjectBase::RemoveReferrerAt(int index) {
  const int last = mReferrers.count() - 1;
  if (index < 0 || index > last) return kFailed;
  // The last link moves into the gap, so releasing any link costs the same.
  if (index != last) {
    ObjectLink* moved = mReferrers.getPointer<ObjectLink>(last);
    mReferrers.set(index, reinterpret_cast<IntArray::Element>(moved));
    // Without this the moved link would later remove whatever then stands in its old slot.
    if (moved != nullptr) moved->mReferrerSlot = index;
  }
  // Being the last element, it leaves without any others having to move down.
  mReferrers.RemoveAt(last);
  return kOk;
}

void ObjectBase::ReleaseAllReferrers() {
  while (!mReferrers.empty()) {
    const int before = mReferrers.count();
    ObjectLink* link = mReferrers.getPointer<ObjectLink>(before - 1);
    if (link != nullptr) link->Release();
    // Releasing a link is expected to shorten the list. If it did not, or the slot was null, the
    // last entry is dropped here, so each turn makes progress and the loop ends.
    if (mReferrers.count() >= before) mReferrers.RemoveAt(mReferrers.count() - 1);
  }
  mReferrers.Clear();
}

ObjectLink* ObjectBase::referrerAt(int index) const {
  if (index < 0 || index >= mReferrers.count()) return nullptr;
  return mReferrers.getPointer<ObjectLink>(index);
}

// --- object operations ---------------------------------------------------------------

void ObjectBase::Detach() {
  // The links go first, while the name and the dynamic properties still exist. Each pointer below
  // is nulled after its delete, which makes a second Detach harmless. Marks, part flags and load
  // class stay as they are.
  ReleaseAllReferrers();
  delete[] mName;
  mName = nullptr;
  if (mDynamic != nullptr) {
    mDynamic->Reset();
    delete mDynamic;
    mDynamic = nullptr;
  }
  freeCachedText();
}

bool ObjectBase::IsSubstitutable() const { return false; }

// Takes over part flags, load class and dynamic properties; name, referrers and marks stay this
// object's own. When the other object has no dynamic list, a list already present here is kept
// unchanged.
void ObjectBase::CopyFrom(const ObjectBase& other) {
  if (&other == this) return;
  mPartFlags = other.mPartFlags;
  mLoadClass = other.mLoadClass;
  if (other.mDynamic != nullptr) {
    if (mDynamic == nullptr) mDynamic = new CustomPropertyList(this);
    mDynamic->CopyFrom(*other.mDynamic);
  }
}

void ObjectBase::SubstituteFrom(ObjectBase&) {}

// Decides whether WriteBody stores a name and whether ReadBody keeps the one it finds.
bool ObjectBase::HasStoredName() const { return true; }

std::uint16_t ObjectBase::BeginTag() const { return 0; }

std::uint16_t ObjectBase::EndTag() const { return 0; }

bool ObjectBase::HasPart(int n) const {
  // The range check comes before the shift because shifting by a negative count is undefined. With
  // flags 6, binary 110, parts 1 and 2 are present and the others are not.
  if (n < 0 || n > 7) return false;
  return ((mPartFlags >> n) & 1u) != 0;
}

void ObjectBase::setLoadClass(int loadClass) {
  // Clamped before it is narrowed to a byte: 256 becomes 3, where the cast alone would give 0.
  mLoadClass = static_cast<std::uint8_t>(loadClass < 0 ? 0 : (loadClass > 3 ? 3 : loadClass));
}

void ObjectBase::freeCachedText() {
  delete[] mCachedText;
  mCachedText = nullptr;
}

// --- marked properties and notifications ------------------------------------------------

void ObjectBase::MarkProperty(PropertyId id) {
  // kAnyProperty is kept as a flag apart from the list of ids. Setting or clearing it leaves the
  // single marks alone, and IsPropertyMarked for a particular id looks at the list only.
  if (id == kAnyProperty) {
    mAllMarked = true;
    return;
  }
  // An id is listed once however often it is marked, so a single unmark is enough to clear it.
  if (mMarked.Find(id) < 0) mMarked.append(id);
}

void ObjectBase::UnmarkProperty(PropertyId id) {
  if (id == kAnyProperty) {
    mAllMarked = false;
    return;
  }
  mMarked.RemoveValue(id);
}

bool ObjectBase::IsPropertyMarked(PropertyId id) const {
  if (id == kAnyProperty) return mAllMarked;
  return mMarked.Find(id) >= 0;
}

bool ObjectBase::HasMarkedProperties() const { return mAllMarked || !mMarked.empty(); }

// At this level an element has no mark of its own: the index is ignored by these three methods,
// and marking one element marks the whole property.
void ObjectBase::MarkPropertyAt(PropertyId id, int) { MarkProperty(id); }

void ObjectBase::UnmarkPropertyAt(PropertyId id, int) { UnmarkProperty(id); }

bool ObjectBase::IsPropertyMarkedAt(PropertyId id, int) const { return IsPropertyMarked(id); }

void ObjectBase::DropDynamicProperties() {
  // Empties the list but keeps the list object, so later sets still have somewhere to go.
  if (mDynamic != nullptr) mDynamic->Clear();
}

// The walks below go from the last referrer to the first: a release moves the
// last link (already visited) into the released slot.

void ObjectBase::NotifyPropertyChangedAt(PropertyId id, int index) {
  for (int i = mReferrers.count() - 1; i >= 0; --i) {
    // One release can shorten the list by more than one entry, leaving i behind its end.
    if (i >= mReferrers.count()) continue;
    ObjectLink* link = mReferrers.getPointer<ObjectLink>(i);
    if (link == nullptr || link->mPropertyId != id) continue;
    // When element 3 is removed, a link on 3 is released, a link on 5 moves to 4 and a link on 2
    // stays, so the surviving links keep naming the same elements.
    if (link->mElementIndex == index) {
      link->Release();
    } else if (link->mElementIndex > index) {
      --link->mElementIndex;
    }
  }
}

void ObjectBase::NotifyPropertyChanged(PropertyId id) {
  for (int i = mReferrers.count() - 1; i >= 0; --i) {
    if (i >= mReferrers.count()) continue;
    ObjectLink* link = mReferrers.getPointer<ObjectLink>(i);
    // The element index plays no part here: links on any element of the property are released.
    if (link != nullptr && link->mPropertyId == id) link->Release();
  }
}

void ObjectBase::ForgetProperty(PropertyId id) {
  // The call is virtual, so in a LinkedObject the dependants are told as well before the links are
  // released.
  NotifyPropertyChanged(id);
  while (mMarked.Find(id) >= 0) mMarked.RemoveValue(id);
}

void ObjectBase::ShiftReferrerIndices(PropertyId id, int i) { ShiftReferrerIndicesBy(id, i, 1); }

// Makes room in the numbering when elements are inserted: with i = 2 and n = 3 a link on 2 moves
// to 5 and a link on 1 stays. The result is the number of all referrers, not of those shifted.
int ObjectBase::ShiftReferrerIndicesBy(PropertyId id, int i, int n) {
  for (int k = 0; k < mReferrers.count(); ++k) {
    ObjectLink* link = mReferrers.getPointer<ObjectLink>(k);
    if (link != nullptr && link->mPropertyId == id && link->mElementIndex >= i) {
      link->mElementIndex = saturatingAdd(link->mElementIndex, n);
    }
  }
  return mReferrers.count();
}

// Follows an element moved from a to b. For 1 to 3, links on 1, 2, 3 become 3, 1, 2; for 3 to 1
// they become 2, 3, 1. Indexes outside the span stay.
void ObjectBase::MoveReferrerIndex(PropertyId id, int a, int b) {
  if (a == b) return;
  for (int k = 0; k < mReferrers.count(); ++k) {
    ObjectLink* link = mReferrers.getPointer<ObjectLink>(k);
    if (link == nullptr || link->mPropertyId != id) continue;
    // The old index is read once, so the branches compare against the value from before the
    // change.
    const int c = link->mElementIndex;
    if (c == a) {
      link->mElementIndex = b;
    } else if (a < c && c <= b) {
      link->mElementIndex = c - 1;
    } else if (b <= c && c < a) {
      link->mElementIndex = c + 1;
    }
  }
}

// --- dynamic properties ---------------------------------------------------------------------

ResultCode ObjectBase::GetDynamicProperty(PropertyId id, ValueVariant* value) {
  // A missing list, a null target and an unknown id all give the same kNothingDone, so the caller
  // cannot tell them apart.
  if (mDynamic == nullptr || value == nullptr) return kNothingDone;
  return mDynamic->Get(id, value) ? kOk : kNothingDone;
}

ResultCode ObjectBase::SetDynamicProperty(PropertyId id, const ValueVariant& value) {
  // Setting a value does not create the list; without one the value is not stored.
  if (mDynamic == nullptr) return kNothingDone;
  return mDynamic->Set(id, value) ? kOk : kNothingDone;
}

// --- record ---------------------------------------------------------------------------------

ResultCode ObjectBase::WriteBody(BinaryStreamWriter& writer) {
  const bool nameStored = HasStoredName();
  // An empty list is stored as if there were none, so reading the record back does not create one.
  const bool dynamic = mDynamic != nullptr && mDynamic->count() > 0;
  ResultCode result = writer.WritePackedBools2(nameStored, dynamic);
  if (Failed(result)) return result;
  if (nameStored) {
    result = writer.WriteString(mName);
    if (Failed(result)) return result;
  }
  // This byte exists in format 1 only, between the name and the dynamic properties; ReadBody
  // expects it in the same place.
  if (writer.format() == 1) {
    result = writer.WriteBool(mFormat1Byte);
    if (Failed(result)) return result;
  }
  if (dynamic) {
    result = mDynamic->Write(writer);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode ObjectBase::ReadBody(BinaryStreamReader& reader) {
  bool nameStored = false;
  bool dynamic = false;
  // Streams before 1.5.123 carry the name flag alone, so dynamic keeps its false and no list is
  // looked for. A failure further down returns at once and leaves the fields read so far in place.
  ResultCode result = reader.IsVersionAtLeast(1, 5, 123)
                          ? reader.ReadPackedBools2(&nameStored, &dynamic)
                          : reader.ReadBool(&nameStored);
  if (Failed(result)) return result;
  if (nameStored) {
    const char* text = nullptr;
    result = reader.ReadString(&text);
    if (Failed(result)) return result;
    // The string is read in either case, to move the stream past it, even when this class does not
    // keep a name.
    if (HasStoredName()) SetName(text);
  }
  if (reader.format() == 1) {
    bool byte = false;
    result = reader.ReadBool(&byte);
    if (Failed(result)) return result;
    mFormat1Byte = byte;
  }
  if (dynamic) {
    // A list that already exists is reused, so the object never holds two.
    if (mDynamic == nullptr) mDynamic = new CustomPropertyList(this);
    result = mDynamic->Read(reader);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode ObjectBase::WriteLinks(BinaryStreamWriter&) { return kNothingDone; }

ResultCode ObjectBase::ReadLinks(BinaryStreamReader&) { return kNothingDone; }

bool ObjectBase::IsSaved() const { return true; }

ResultCode ObjectBase::WritePartData(BinaryStreamWriter&, int, bool*) { return kNothingDone; }

ResultCode ObjectBase::WritePartLinks(BinaryStreamWriter&, int) { return kNothingDone; }

ResultCode ObjectBase::ReadPartData(BinaryStreamReader&, int) { return kNothingDone; }

ResultCode ObjectBase::ReadPartLinks(BinaryStreamReader&, int) { return kNothingDone; }

// The order is begin tag, length, part flags, load class in format 1, body, links, end tag. The
// pass bits select body and links independently, so one pass may write either or both. ReadRecord
// must take the fields in this same order.
ResultCode ObjectBase::WriteRecord(BinaryStreamWriter& writer) {
  writer.setExpectedTags(static_cast<std::int16_t>(BeginTag()), EndTag());
  // Declared right after the tags are set, so they are cleared on each way out of the method.
  ExpectedTagsScope tags(writer);
  ResultCode result = writer.WriteInt16(static_cast<std::int16_t>(BeginTag()));
  if (Failed(result)) return result;
  result = writer.BeginRecordLength();
  if (Failed(result)) return result;
  result = writer.WriteByte(mPartFlags);
  if (Failed(result)) return result;
  if (writer.format() == 1) {
    result = writer.WriteSizedInt(3, mLoadClass);
    if (Failed(result)) return result;
  }
  if ((writer.pass() & kPassBodies) != 0) {
    result = WriteBody(writer);
    if (Failed(result)) return result;
  }
  if ((writer.pass() & kPassLinks) != 0) {
    result = WriteLinks(writer);
    if (Failed(result)) return result;
  }
  if (writer.recordLengths()) {
    // The length is closed before the end tag is written.
    result = writer.EndRecordLength();
    if (Failed(result)) return result;
  }
  return writer.WriteInt16(static_cast<std::int16_t>(EndTag()));
}

ResultCode ObjectBase::ReadRecord(BinaryStreamReader& reader) {
  reader.setExpectedTags(static_cast<std::int16_t>(BeginTag()), EndTag());
  ResultCode result = reader.ReadRecordLength();
  if (Failed(result)) return result;
  std::uint8_t flags = 0;
  result = reader.ReadByte(&flags);
  if (Failed(result)) return result;
  // Stored before the body is read, so HasPart answers from the stream's flags from here on;
  // ReadPart relies on that.
  mPartFlags = flags;
  if (reader.format() == 1) {
    std::uint32_t loadClass = 0;
    result = reader.ReadSizedInt(3, &loadClass);
    if (Failed(result)) return result;
    // The limit is applied while the value is unsigned: 4294967295 gives 3, but cast first it
    // would be negative and end as 0.
    setLoadClass(static_cast<int>(loadClass > 3 ? 3 : loadClass));
  }
  if ((reader.pass() & kPassBodies) != 0) {
    result = ReadBody(reader);
    if (Failed(result)) return result;
  }
  if ((reader.pass() & kPassLinks) != 0) {
    result = ReadLinks(reader);
    if (Failed(result)) return result;
  }
  return reader.ReadEndTag();
}

ResultCode ObjectBase::ReadRecordAndComplete(BinaryStreamReader& reader) {
  const ResultCode result = ReadRecord(reader);
  // Reached only when the whole record was read; after a failure the change is not announced.
  if (!Failed(result)) MarkChanged();
  return result;
}

ResultCode ObjectBase::ReadPart(BinaryStreamReader& reader, int n) {
  // This asks the flags held before the read, while the HasPart calls after ReadRecord see the
  // flags just read.
  if (!HasPart(n)) return kNothingDone;
  if (n == 1) {
    const ResultCode result = ReadRecord(reader);
    // The change is announced here only if neither part 2 nor part 3 is still to come, as the
    // object would otherwise be incomplete.
    if (!Failed(result) && !HasPart(2) && !HasPart(3)) MarkChanged();
    return result;
  }
  // Parts other than 1 have neither a length nor a flags byte: just data and links between the two
  // tags.
  reader.setExpectedTags(static_cast<std::int16_t>(BeginTag()), EndTag());
  ResultCode result = reader.ReadBeginTag();
  if (Failed(result)) return result;
  result = ReadPartData(reader, n);
  if (Failed(result)) return result;
  result = ReadPartLinks(reader, n);
  if (Failed(result)) return result;
  return reader.ReadEndTag();
}

ResultCode ObjectBase::WritePart(BinaryStreamWriter& writer, int n, bool* outStoreRaw) {
  if (!HasPart(n)) return kNothingDone;
  // Part 1 is the ordinary record. In that case outStoreRaw is not written, so the caller must
  // give it a value beforehand.
  if (n == 1) return WriteRecord(writer);
  writer.setExpectedTags(static_cast<std::int16_t>(BeginTag()), EndTag());
  ExpectedTagsScope tags(writer);
  ResultCode result = writer.WriteInt16(static_cast<std::int16_t>(BeginTag()));
  if (Failed(result)) return result;
  // Data goes before links, matching the order in ReadPart.
  result = WritePartData(writer, n, outStoreRaw);
  if (Failed(result)) return result;
  result = WritePartLinks(writer, n);
  if (Failed(result)) return result;
  return writer.WriteInt16(static_cast<std::int16_t>(EndTag()));
}

// The base has no property table, so no id is found at this level.
const PropertyDescriptor* ObjectBase::findProperty(PropertyId) const { return nullptr; }

}  // namespace kestrane
