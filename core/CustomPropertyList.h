// CustomPropertyList: the dynamic properties of an ObjectBase. An authoring
// tool can give an object extra named, typed values under ids above 10499999
// and not above 10600000; they travel in the object's record body and are
// read and set through the ordinary property protocol. The list fixes each
// property's type: a set of another type is ignored, and no property is
// created at run time. Also here: MakeIdentifier.
#pragma once

#include "core/PointerArray.h"
#include "core/PropertyId.h"
#include "core/ResultCode.h"
#include "core/TypedObject.h"
#include "core/ValueVariant.h"

#include <memory>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class ObjectBase;

class CustomPropertyList final : public TypedObject {
 public:
  struct Entry {
    PropertyId id = 0;
    std::unique_ptr<char[]> name;        // null when none
    std::unique_ptr<char[]> identifier;  // the name made an identifier
    ValueVariant value;
  };

  explicit CustomPropertyList(ObjectBase* owner);
  ~CustomPropertyList() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassCustomPropertyList; }
  [[nodiscard]] TypedObject* Self() override { return this; }

  // The entry's type tag; kNone when there is no entry.
  [[nodiscard]] ValueType PropertyType(PropertyId id) const;
  // With an entry, the variant is cleared and takes the entry's type word and
  // a copy of its value (true); without one nothing changes (false).
  bool Get(PropertyId id, ValueVariant* value) const;
  // With an entry of the variant's type, the entry's value becomes a copy of
  // the variant's (true); otherwise nothing happens (false).
  bool Set(PropertyId id, const ValueVariant& value);
  // A non-empty text becomes the name and its MakeIdentifier form the
  // identifier; an empty or null text changes nothing.
  static void SetName(Entry* entry, const char* text);
  // The owner forgets each property (links released, id unmarked), then the
  // entry is deleted.
  void Clear();
  // Deletes every entry without telling the owner and forgets the owner.
  void Reset();
  // Appends a copy of every entry of the other list.
  void CopyFrom(const CustomPropertyList& other);

  // Count, then per entry the id, in format 1 the name, and the value.
  ResultCode Write(BinaryStreamWriter& writer) const;
  // Deletes every entry (without telling the owner), then reads the entries.
  // Entries outside the custom id range are read and dropped. A count that
  // the bytes left cannot hold, or a failed entry, ends the list with the
  // failure; the entries read before stay.
  [[nodiscard]] ResultCode Read(BinaryStreamReader& reader);

  [[nodiscard]] ObjectBase* owner() const { return mOwner; }
  void setOwner(ObjectBase* owner) { mOwner = owner; }
  [[nodiscard]] int count() const { return mEntries.count(); }
  [[nodiscard]] const Entry* entryAt(int index) const;
  [[nodiscard]] const Entry* findEntry(PropertyId id) const;

 private:
  Entry* findMutable(PropertyId id) const;
  void deleteEntries();

  ObjectBase* mOwner;
  PointerArray mEntries;  // owned Entry pointers
};

// Replaces, in place, every character that is not an ASCII letter or digit
// with '_'. Null does nothing.
void MakeIdentifier(char* text);

}  // namespace kestrane
