// ObjectBase: the root of every object of a world and of a stream: identity
// (owner, table index, name), the typed property protocol (typed accessors by
// PropertyId over each class's constexpr PropertyDescriptor table and the
// dynamic properties, variant dispatch), the referrer list of the ObjectLinks
// on it, and the object record (framing, part flags, bodies and links passes).
// Also: ObjectIdentity, ReferrerList, and UniverseServices (what it asks of its owner).
#pragma once

#include "core/DisplayUnits.h"
#include "core/IntArray.h"
#include "core/ObjectLink.h"
#include "core/PropertyId.h"
#include "core/ResultCode.h"
#include "core/TypedObject.h"
#include "core/ValueVariant.h"

#include <cstdint>
#include <span>

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;
class CustomPropertyList;
class ObjectBase;
class SceneNode;
class Universe;

// The owner universe as the objects of its world see it. The universe
// implements it; tests install fakes.
class UniverseServices : public ObjectRefTable {
 public:
  ~UniverseServices() override = default;

  // Make the node active or inactive in the world's update graph; each sets
  // the node's Active byte.
  virtual void ActivateNode(SceneNode* node) = 0;
  virtual void DeactivateNode(SceneNode* node) = 0;
  // The whole universe behind these services, for the scene content that
  // needs more of it; null for stand-ins that are not a Universe.
  [[nodiscard]] virtual Universe* asUniverse() { return nullptr; }
};

// Companion interface: who owns an object and under what name.
class ObjectIdentity {
 public:
  virtual ~ObjectIdentity() = default;

  virtual void SetOwner(UniverseServices* universe) = 0;
  virtual void SetTableIndex(int index) = 0;
  // Nothing when the text equals the current name (two nulls are equal);
  // otherwise the old name is freed and a copy stored (null: no name).
  virtual void SetName(const char* text) = 0;
};

// Companion interface: the links that point at an object. Only ObjectLink
// and the object itself change the list.
class ReferrerList {
 public:
  virtual ~ReferrerList() = default;

  // Appends the link; *outIndex (when given) receives its index.
  virtual ResultCode AddReferrer(ObjectLink* link, int* outIndex) = 0;
  // kFailed for an index out of range.
  virtual ResultCode SetReferrerAt(int index, ObjectLink* link) = 0;
  // The last entry takes the place of the removed one. kFailed for an index
  // out of range.
  virtual ResultCode RemoveReferrerAt(int index) = 0;
  // Releases every link (the last first) and empties the list.
  virtual void ReleaseAllReferrers() = 0;
};

// One property of a class as its constexpr table lists it. `get` fills the
// variant (tag and value); `set` stores a variant of the property's type. A
// null `set` makes the property read-only. The element index reaches get and
// set only for kPropertyList entries, already checked against
// PropertyElementCountOf.
struct PropertyDescriptor {
  PropertyId id;
  ValueType type;
  std::uint8_t flags;
  ResultCode (*get)(ObjectBase& object, int index, ValueVariant* out);
  ResultCode (*set)(ObjectBase& object, int index, const ValueVariant& value);
};

// The element index addresses one element of a list property.
inline constexpr std::uint8_t kPropertyList = 1;
// Computed from other state: SecondPropertyTest answers false.
inline constexpr std::uint8_t kPropertyComputed = 2;

// The entry for the id in a class table, or null.
[[nodiscard]] const PropertyDescriptor* findPropertyIn(std::span<const PropertyDescriptor> table,
                                                        PropertyId id);

class ObjectBase : public TypedObject, public ObjectIdentity, public ReferrerList {
 public:
  // Table index of an object that no section holds.
  static constexpr int kNotRegistered = 4095;
  // Part-flag bit of the main record.
  static constexpr std::uint8_t kMainPart = 1 << 1;

  ObjectBase();
  // Detaches (releasing every link on the object) and frees what is left.
  ~ObjectBase() override;

  // --- TypedObject ---------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;

  // --- ObjectIdentity ----------------------------------------------------------
  void SetOwner(UniverseServices* universe) override;
  void SetTableIndex(int index) override;
  void SetName(const char* text) override;

  // --- ReferrerList --------------------------------------------------------------
  ResultCode AddReferrer(ObjectLink* link, int* outIndex) override;
  ResultCode SetReferrerAt(int index, ObjectLink* link) override;
  ResultCode RemoveReferrerAt(int index) override;
  void ReleaseAllReferrers() override;

  // --- object operations -----------------------------------------------------------

  // Releases every link on the object, frees the name, resets and deletes the
  // dynamic properties and frees the cached text. Derived classes first let go
  // of what they hold, then call their base; every destructor calls its own
  // class's Detach, so detaching twice is harmless.
  virtual void Detach();
  // True for classes that can take over a same-named downloaded element.
  [[nodiscard]] virtual bool IsSubstitutable() const;
  // Copies part flags, load class and the dynamic properties.
  virtual void CopyFrom(const ObjectBase& other);
  virtual void SubstituteFrom(ObjectBase& other);

  // Family queries: every class answers them.
  [[nodiscard]] virtual bool IsTrigger() const = 0;
  [[nodiscard]] virtual bool IsAction() const = 0;
  [[nodiscard]] virtual bool IsSceneNode() const = 0;
  [[nodiscard]] virtual bool IsSpatialNode() const = 0;
  [[nodiscard]] virtual bool IsAttribute() const = 0;
  [[nodiscard]] virtual bool IsResource() const = 0;
  [[nodiscard]] virtual bool IsTriggerActionGroup() const = 0;
  [[nodiscard]] virtual bool IsFamilyReserved() const = 0;

  // The name is written and read with the record body.
  [[nodiscard]] virtual bool HasStoredName() const;
  // Record tags: the stream type and stream type + 1; 0 for classes that are
  // never streamed, 1 for run-time classes that are never saved.
  [[nodiscard]] virtual std::uint16_t BeginTag() const;
  [[nodiscard]] virtual std::uint16_t EndTag() const;
  // Bit n of the part flags (false for n outside 0..7).
  [[nodiscard]] virtual bool HasPart(int n) const;

  // --- property protocol ------------------------------------------------------------

  // a = b, or either is kAnyProperty.
  [[nodiscard]] virtual bool PropertyIdMatches(PropertyId a, PropertyId b) const;
  // The value type of the property: the class table's, else the dynamic
  // property's; kNone when there is none.
  [[nodiscard]] virtual ValueType PropertyType(PropertyId id) const;
  // True for every id but kAnyProperty, except read-only table entries.
  [[nodiscard]] virtual bool IsPropertyWritable(PropertyId id) const;
  // True for every id but kAnyProperty, except computed table entries.
  [[nodiscard]] virtual bool SecondPropertyTest(PropertyId id) const;
  [[nodiscard]] virtual int PropertyElementCount(PropertyId id, int qualifier) const;
  // 1 unless a class says otherwise for its list properties.
  [[nodiscard]] virtual int PropertyElementCountOf(PropertyId id) const;

  // Variant dispatch. The getters take the variant's tag, or PropertyType
  // when the tag is kNone, and fill the variant through the matching typed
  // getter (sub-index 0). A property that does not exist answers kFailed,
  // tags without a typed getter (the box among them) kNothingDone, a getter's
  // failure its code; the variant is changed only on kOk.
  virtual ResultCode GetPropertyValueAt(PropertyId id, int index, ValueVariant* value);
  virtual ResultCode GetPropertyValue(PropertyId id, ValueVariant* value);
  // By the variant's own tag to the matching typed setter; other tags (the
  // box among them) answer kNothingDone and change nothing.
  virtual ResultCode SetPropertyValueAt(PropertyId id, int index, const ValueVariant& value);
  virtual ResultCode SetPropertyValue(PropertyId id, const ValueVariant& value);

  // Typed accessors. The plain forms take (id, sub-index); the indexed forms
  // (id, element index, sub-index). The defaults read and write the class
  // table's entry for the id, else the dynamic property; a missing property
  // reads as false, 0, 0.0 or zeros. Indexed forms of list properties check
  // the element index and answer kFailed out of range; for other properties
  // they drop it. Setters answer kOk, kNothingDone when nothing was stored, or
  // a negative code (kWriteFailed for a read-only property).
  virtual ResultCode GetBoolAt(PropertyId id, int index, int sub, bool* out);
  virtual bool GetBool(PropertyId id, int sub);
  virtual ResultCode SetBoolAt(PropertyId id, int index, int sub, bool value);
  virtual ResultCode SetBool(PropertyId id, int sub, bool value);
  virtual ResultCode GetIntAt(PropertyId id, int index, int sub, std::int32_t* out);
  virtual std::int32_t GetInt(PropertyId id, int sub);
  virtual ResultCode SetIntAt(PropertyId id, int index, int sub, std::int32_t value);
  virtual ResultCode SetInt(PropertyId id, int sub, std::int32_t value);
  virtual ResultCode GetFloatAt(PropertyId id, int index, int sub, float* out);
  virtual float GetFloat(PropertyId id, int sub);
  virtual ResultCode SetFloatAt(PropertyId id, int index, int sub, float value);
  virtual ResultCode SetFloat(PropertyId id, int sub, float value);
  // The Ex forms drop their third argument.
  virtual ResultCode GetVector2AtEx(PropertyId id, int index, int extra, int sub, Vector2* out);
  virtual ResultCode GetVector2At(PropertyId id, int index, int sub, Vector2* out);
  virtual ResultCode GetVector2(PropertyId id, int sub, Vector2* out);
  virtual ResultCode SetVector2AtEx(PropertyId id, int index, int extra, int sub, const Vector2& value);
  virtual ResultCode SetVector2At(PropertyId id, int index, int sub, const Vector2& value);
  virtual ResultCode SetVector2(PropertyId id, int sub, const Vector2& value);
  virtual ResultCode GetVector3At(PropertyId id, int index, int sub, Vector3* out);
  virtual ResultCode GetVector3(PropertyId id, int sub, Vector3* out);
  virtual ResultCode SetVector3At(PropertyId id, int index, int sub, const Vector3& value);
  virtual ResultCode SetVector3(PropertyId id, int sub, const Vector3& value);
  virtual ResultCode GetVector4At(PropertyId id, int index, int sub, Vector4* out);
  virtual ResultCode GetVector4(PropertyId id, int sub, Vector4* out);
  virtual ResultCode SetVector4At(PropertyId id, int index, int sub, const Vector4& value);
  virtual ResultCode SetVector4(PropertyId id, int sub, const Vector4& value);
  // Quaternion properties exist only where a class gives them: the defaults
  // do nothing and answer kNothingDone.
  virtual ResultCode GetQuaternionAt(PropertyId id, int index, int sub, Quaternion* out);
  virtual ResultCode GetQuaternion(PropertyId id, int sub, Quaternion* out);
  virtual ResultCode SetQuaternionAt(PropertyId id, int index, int sub, const Quaternion& value);
  virtual ResultCode SetQuaternion(PropertyId id, int sub, const Quaternion& value);
  virtual ResultCode GetRotationAt(PropertyId id, int index, int sub, Rotation* out);
  virtual ResultCode GetRotation(PropertyId id, int sub, Rotation* out);
  virtual ResultCode SetRotationAt(PropertyId id, int index, int sub, const Rotation& value);
  virtual ResultCode SetRotation(PropertyId id, int sub, const Rotation& value);
  virtual ResultCode GetColorAt(PropertyId id, int index, int sub, RgbaColor* out);
  virtual ResultCode GetColor(PropertyId id, int sub, RgbaColor* out);
  virtual ResultCode SetColorAt(PropertyId id, int index, int sub, const RgbaColor& value);
  virtual ResultCode SetColor(PropertyId id, int sub, const RgbaColor& value);
  // The text is copied into the object's cached text, which is answered
  // (null for no text); it stays valid until the next GetString on the object.
  virtual ResultCode GetStringAt(PropertyId id, int index, int sub, const char** out);
  virtual const char* GetString(PropertyId id, int sub);
  virtual ResultCode SetStringAt(PropertyId id, int index, int sub, const char* value);
  virtual ResultCode SetString(PropertyId id, int sub, const char* value);
  // Point lists travel as IntArrays of Vector3 pointers. The getters clear
  // *out and fill it with new heap copies that the caller owns.
  virtual ResultCode GetPointListAt(PropertyId id, int index, int sub, IntArray* out);
  virtual ResultCode GetPointList(PropertyId id, int sub, IntArray* out);
  virtual ResultCode SetPointListAt(PropertyId id, int index, int sub, const IntArray& points);
  virtual ResultCode SetPointList(PropertyId id, int sub, const IntArray& points);
  // The display unit of the property; kDisplayUnitNone by default.
  [[nodiscard]] virtual DisplayUnitCode GetDisplayUnit(PropertyId id) const;
  // Box properties exist only where a class gives them: the defaults do
  // nothing and answer kNothingDone.
  virtual ResultCode GetBoxAt(PropertyId id, int index, int sub, BoundingBox* out);
  virtual ResultCode GetBox(PropertyId id, int sub, BoundingBox* out);
  virtual ResultCode SetBoxAt(PropertyId id, int index, int sub, const BoundingBox& value);
  virtual ResultCode SetBox(PropertyId id, int sub, const BoundingBox& value);

  // Marked properties (shown highlighted); kAnyProperty works on the
  // all-marked flag only.
  virtual void MarkProperty(PropertyId id);
  virtual void UnmarkProperty(PropertyId id);
  [[nodiscard]] virtual bool IsPropertyMarked(PropertyId id) const;
  [[nodiscard]] virtual bool HasMarkedProperties() const;
  // The element forms: one element of a list property. The defaults drop the
  // element and work on the whole property.
  virtual void MarkPropertyAt(PropertyId id, int element);
  virtual void UnmarkPropertyAt(PropertyId id, int element);
  [[nodiscard]] virtual bool IsPropertyMarkedAt(PropertyId id, int element) const;

  // Clears the dynamic properties, telling the object of each.
  virtual void DropDynamicProperties();
  // Element `index` of the property was removed: links on it are released,
  // links on higher elements move down by one (the last link first).
  virtual void NotifyPropertyChangedAt(PropertyId id, int index);
  // The property went away or was replaced: every link on it is released.
  virtual void NotifyPropertyChanged(PropertyId id);
  // The dynamic property's value into the variant (its tag and value);
  // kNothingDone, with the variant unchanged, when there is none.
  virtual ResultCode GetDynamicProperty(PropertyId id, ValueVariant* value);
  // Stores into an existing dynamic property of the same type; kNothingDone
  // otherwise (no property is created at run time).
  virtual ResultCode SetDynamicProperty(PropertyId id, const ValueVariant& value);

  // --- record ------------------------------------------------------------------------

  // The body of every object: packed bools (name stored, dynamic properties
  // present), the name, in format 1 the format-1 byte, the dynamic properties.
  virtual ResultCode WriteBody(BinaryStreamWriter& writer);
  // Streams before 1.5.123 carry only the name bool and no dynamic properties.
  [[nodiscard]] virtual ResultCode ReadBody(BinaryStreamReader& reader);
  // The links pass: kNothingDone for classes without links.
  virtual ResultCode WriteLinks(BinaryStreamWriter& writer);
  [[nodiscard]] virtual ResultCode ReadLinks(BinaryStreamReader& reader);
  [[nodiscard]] virtual bool IsSaved() const;
  // Later parts (2 and 3) of progressive streams: kNothingDone by default.
  // *outStoreRaw (when given) tells the writer that the part's bytes are
  // compressed already.
  virtual ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw);
  virtual ResultCode WritePartLinks(BinaryStreamWriter& writer, int part);
  [[nodiscard]] virtual ResultCode ReadPartData(BinaryStreamReader& reader, int part);
  [[nodiscard]] virtual ResultCode ReadPartLinks(BinaryStreamReader& reader, int part);

  // --- operations that are not virtual ---------------------------------------------------

  // Setters call it before they change the object.
  void MarkChanged() { mChanged = true; }
  // Reads the property, adds the value (ValueVariant::Add) and writes the sum.
  ResultCode AddToPropertyValue(PropertyId id, int index, const ValueVariant& value);
  // NotifyPropertyChanged, then the id leaves the marked list.
  void ForgetProperty(PropertyId id);

  // Referrer maintenance for links bound to exactly the given id.
  // One element inserted at i: links on elements >= i move up by one.
  void ShiftReferrerIndices(PropertyId id, int i);
  // n elements inserted at i; answers the referrer count.
  int ShiftReferrerIndicesBy(PropertyId id, int i, int n);
  // The element at a moved to b: links follow it, links between shift.
  void MoveReferrerIndex(PropertyId id, int a, int b);

  // The object record: begin tag, [record length], part flags, [load class
  // in format 1], body when the pass has bit 0, links when it has bit 1, end
  // tag. The reader's section code has read the begin tag already.
  ResultCode WriteRecord(BinaryStreamWriter& writer);
  [[nodiscard]] ResultCode ReadRecord(BinaryStreamReader& reader);
  // ReadRecord, then the changed flag (the object is complete).
  [[nodiscard]] ResultCode ReadRecordAndComplete(BinaryStreamReader& reader);
  // Part n of the object: 1 is the record, others are framed by the tags and
  // carry part data and part links. kNothingDone when the object has no part n.
  [[nodiscard]] ResultCode ReadPart(BinaryStreamReader& reader, int n);
  ResultCode WritePart(BinaryStreamWriter& writer, int n, bool* outStoreRaw = nullptr);

  // --- fields -------------------------------------------------------------------------------

  [[nodiscard]] UniverseServices* owner() const { return mOwner; }
  [[nodiscard]] int tableIndex() const { return mTableIndex; }
  [[nodiscard]] const char* name() const { return mName; }
  [[nodiscard]] int referrerCount() const { return mReferrers.count(); }
  [[nodiscard]] ObjectLink* referrerAt(int index) const;
  // Index of the link in the referrer list, -1 when absent.
  [[nodiscard]] int findReferrer(const ObjectLink* link) const { return mReferrers.findPointer(link); }
  [[nodiscard]] CustomPropertyList* dynamicProperties() const { return mDynamic; }
  [[nodiscard]] std::int32_t streamObjectId() const { return mStreamObjectId; }
  void setStreamObjectId(std::int32_t id) { mStreamObjectId = id; }
  [[nodiscard]] std::uint8_t partFlags() const { return mPartFlags; }
  void setPartFlags(std::uint8_t flags) { mPartFlags = flags; }
  // 0..3; larger values are stored as 3.
  [[nodiscard]] int loadClass() const { return mLoadClass; }
  void setLoadClass(int loadClass);
  [[nodiscard]] bool format1Byte() const { return mFormat1Byte; }
  [[nodiscard]] bool savedFlag() const { return mSaved; }
  void setSavedFlag(bool saved) { mSaved = saved; }
  [[nodiscard]] bool isChanged() const { return mChanged; }
  void clearChanged() { mChanged = false; }

  // Objects of the object model alive in the process; tests count them to
  // see that a failed load leaves none of its objects behind.
  [[nodiscard]] static long liveObjectCount() { return sLiveObjects; }

 protected:
  // The class-table entry for the id, searched from the concrete class up:
  // a class with a table answers its own entry, else its base's.
  [[nodiscard]] virtual const PropertyDescriptor* findProperty(PropertyId id) const;

 private:
  // Reads the property into *out (a new variant) by the class table or the
  // dynamic property. With `indexed`, a list entry gets the element index
  // checked; otherwise element 0. A wrong type leaves *out empty and answers
  // kNothingDone.
  ResultCode readProperty(PropertyId id, bool indexed, int index, int sub, ValueType type,
                          ValueVariant* out);
  // Stores a variant of the accessor's type by the class table or into the
  // dynamic property.
  ResultCode writeProperty(PropertyId id, bool indexed, int index, int sub,
                           const ValueVariant& value);
  // True when the class table lists the id as a list property.
  [[nodiscard]] bool isListProperty(PropertyId id) const;
  // The text (copied) becomes the cached text, which is answered.
  const char* cacheText(const char* text);
  void freeCachedText();

  int mTableIndex = kNotRegistered;
  UniverseServices* mOwner = nullptr;
  IntArray mReferrers;  // ObjectLink pointers, not owned
  char* mName = nullptr;
  CustomPropertyList* mDynamic = nullptr;
  IntArray mMarked;  // property ids
  bool mAllMarked = false;
  bool mFormat1Byte = true;
  std::int32_t mStreamObjectId = -1;
  std::uint8_t mPartFlags = kMainPart;
  std::uint8_t mLoadClass = 0;
  bool mSaved = true;
  bool mChanged = false;
  char* mCachedText = nullptr;

  static long sLiveObjects;
};

}  // namespace kestrane
