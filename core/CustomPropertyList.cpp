/*
 * Keeps a list of heap-allocated entries, each tying an id to a typed value and an optional name,
 * and finds them by linear search. Entries arrive through Read, which replaces the list, or
 * CopyFrom, which appends; Get and Set then work on what is there, and Set cannot change an
 * entry's type. Deletion takes two paths: Clear tells the owner about each id, while Reset, Read
 * and the destructor delete silently.
 */
#include "core/CustomPropertyList.h"

#include "core/BinaryStream.h"
#include "core/ObjectBase.h"

#include <cstring>

namespace kestrane {

namespace {

std::unique_ptr<char[]> copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

// The least bytes an entry takes: id, type word and a one-byte payload.
constexpr std::uint64_t kSmallestEntryBytes = 9;

}  // namespace

// Works byte by byte, so the length stays the same and a multi-byte UTF-8 character becomes
// several underscores.
void MakeIdentifier(char* text) {
  if (text == nullptr) return;
  for (char* c = text; *c != '\0'; ++c) {
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    const bool digit = *c >= '0' && *c <= '9';
    if (!letter && !digit) *c = '_';
  }
}

CustomPropertyList::CustomPropertyList(ObjectBase* owner) : mOwner(owner) {}

CustomPropertyList::~CustomPropertyList() { deleteEntries(); }

bool CustomPropertyList::IsKindOf(ClassCode code) const {
  return code == kClassCustomPropertyList || TypedObject::IsKindOf(code);
}

const CustomPropertyList::Entry* CustomPropertyList::entryAt(int index) const {
  if (index < 0 || index >= mEntries.count()) return nullptr;
  return mEntries.getAs<Entry>(index);
}

// The first match wins, so a later entry with a duplicate id is never reached. Null means no entry
// has the id.
CustomPropertyList::Entry* CustomPropertyList::findMutable(PropertyId id) const {
  for (int i = 0; i < mEntries.count(); ++i) {
    Entry* entry = mEntries.getAs<Entry>(i);
    if (entry->id == id) return entry;
  }
  return nullptr;
}

const CustomPropertyList::Entry* CustomPropertyList::findEntry(PropertyId id) const {
  return findMutable(id);
}

ValueType CustomPropertyList::PropertyType(PropertyId id) const {
  const Entry* entry = findEntry(id);
  return entry != nullptr ? entry->value.type() : ValueType::kNone;
}

bool CustomPropertyList::Get(PropertyId id, ValueVariant* value) const {
  const Entry* entry = findEntry(id);
  if (entry == nullptr || value == nullptr) return false;
  value->Assign(entry->value);
  return true;
}

bool CustomPropertyList::Set(PropertyId id, const ValueVariant& value) {
  Entry* entry = findMutable(id);
  if (entry == nullptr || entry->value.type() != value.type()) return false;
  // The entry keeps its own type word; only the value is taken.
  const int elementIndex = entry->value.elementIndex();
  entry->value.Assign(value);
  entry->value.setElementIndex(elementIndex);
  return true;
}

void CustomPropertyList::SetName(Entry* entry, const char* text) {
  if (entry == nullptr || text == nullptr || *text == '\0') return;
  entry->name = copyText(text);
  entry->identifier = copyText(text);
  // Only the second copy is rewritten: "Door 1" stays as the name and gives the identifier
  // "Door_1".
  MakeIdentifier(entry->identifier.get());
}

void CustomPropertyList::deleteEntries() {
  for (int i = 0; i < mEntries.count(); ++i) delete mEntries.getAs<Entry>(i);
  mEntries.Clear();
}

void CustomPropertyList::Clear() {
  // Each entry leaves the list before its owner is told, so that whatever the
  // owner's dependants do meanwhile never meets a half-deleted list.
  while (!mEntries.empty()) {
    // The count is read afresh each round, so the loop still holds if the owner's call changes the
    // list.
    const int last = mEntries.count() - 1;
    Entry* entry = mEntries.getAs<Entry>(last);
    mEntries.RemoveAt(last);
    if (mOwner != nullptr) mOwner->ForgetProperty(entry->id);
    delete entry;
  }
  mEntries.Clear();
}

void CustomPropertyList::Reset() {
  deleteEntries();
  mOwner = nullptr;
}

void CustomPropertyList::CopyFrom(const CustomPropertyList& other) {
  // Without this test a self-copy would append a duplicate of every entry.
  if (&other == this) return;
  const int count = other.mEntries.count();
  mEntries.Reserve(count);
  for (int i = 0; i < count; ++i) {
    const Entry* source = other.mEntries.getAs<Entry>(i);
    auto* copy = new Entry;
    copy->id = source->id;
    copy->name = copyText(source->name.get());
    copy->identifier = copyText(source->identifier.get());
    copy->value.Assign(source->value);
    // The list owns an entry only once append succeeds, so a refused copy is deleted here; those
    // appended earlier stay.
    if (!mEntries.append(copy)) {
      delete copy;
      return;
    }
  }
}

ResultCode CustomPropertyList::Write(BinaryStreamWriter& writer) const {
  ResultCode result = writer.WriteInt32(mEntries.count());
  if (Failed(result)) return result;
  for (int i = 0; i < mEntries.count(); ++i) {
    const Entry* entry = mEntries.getAs<Entry>(i);
    result = writer.WriteInt32(entry->id);
    if (Failed(result)) return result;
    // Read makes the same format test; the two must agree or every later field is read from the
    // wrong place. The identifier is not written, as SetName rebuilds it from the name.
    if (writer.format() == 1) {
      result = writer.WriteString(entry->name.get());
      if (Failed(result)) return result;
    }
    result = entry->value.Write(writer);
    if (Failed(result)) return result;
  }
  return kOk;
}

ResultCode CustomPropertyList::Read(BinaryStreamReader& reader) {
  deleteEntries();
  std::int32_t count = 0;
  ResultCode result = reader.ReadInt32(&count);
  if (Failed(result)) return result;
  // The sign is tested before the cast, which would turn -1 into a huge unsigned count. Three
  // entries, for example, need at least 27 bytes.
  if (count < 0 || !reader.canRead(static_cast<std::uint64_t>(count), kSmallestEntryBytes)) {
    reader.markFailed();
    return kReadFailed;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    // Owned here until the list accepts it, so each early return, and the skip of a foreign id,
    // frees the entry.
    auto entry = std::make_unique<Entry>();
    std::int32_t id = 0;
    result = reader.ReadInt32(&id);
    if (Failed(result)) return result;
    entry->id = id;
    if (reader.format() == 1) {
      const char* name = nullptr;
      result = reader.ReadString(&name);
      if (Failed(result)) return result;
      SetName(entry.get(), name);
    }
    result = entry->value.Read(reader);
    if (Failed(result)) return result;
    // Tested only after the value is read, so that the stream already stands at the next entry.
    if (!isCustomPropertyId(id)) continue;  // read and dropped
    if (!mEntries.append(entry.get())) return kFailed;
    entry.release();
  }
  return kOk;
}

}  // namespace kestrane
