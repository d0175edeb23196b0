// AnchorPointSet: the record that makes a visual node a movable object: its
// flag byte (selectable, selected, colliding, obstacle), its snap-type
// words, the drag and rotation modes the manipulator may use, and the snap
// sources and targets (SnapEntry) with stable entry numbers that the entry
// property ids carry. Also here: SnapEntry with its anchor geometry, and the
// keyword helpers ParseKeywordCodes, IndexOfValue and IndexOfName.
#pragma once

#include "core/Plane.h"
#include "core/Pose.h"
#include "core/SegmentPrimitive.h"
#include "core/Vector3.h"
#include "scene/AttributeBase.h"
#include "world/SelectionSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane {

class AnchorPointSet;
struct BoundingBox;
class SpatialNode;

// Property ids of the set.
inline constexpr PropertyId kPropertySetSnapType = 20003000;
inline constexpr PropertyId kPropertySelectable = 20003001;
inline constexpr PropertyId kPropertySelected = 20003002;
inline constexpr PropertyId kPropertyTranslationModes = 20003003;
inline constexpr PropertyId kPropertyRotationModes = 20003004;
inline constexpr PropertyId kPropertyObstacle = 20003005;
inline constexpr PropertyId kPropertySnapEntries = 20003006;
inline constexpr PropertyId kPropertyAnchorSlot = 20003007;
inline constexpr PropertyId kPropertyColliding = 20003008;
// Entry properties: base + 100 x entry number + k.
inline constexpr PropertyId kPropertyEntryBase = 20100000;

// The four corners of a box face with its plane and centre.
struct SnapFace {
  Plane plane;
  Vector3 corners[4];
  Vector3 centre;
  // Copies the corners; false when the Newell normal is zero.
  bool Set(const Vector3 corners[4]);
};

class SnapEntry {
 public:
  static constexpr std::uint8_t kTarget = 1u << 0;
  static constexpr std::uint8_t kSticky = 1u << 1;
  static constexpr std::uint8_t kMandatory = 1u << 2;
  static constexpr std::uint8_t kFarSearch = 1u << 3;
  static constexpr std::uint8_t kOriOnly = 1u << 4;
  static constexpr std::uint8_t kMarked = 1u << 7;
  // Parameter value of a parameter the nature lacks.
  static constexpr int kNoParameter = 7;

  explicit SnapEntry(bool target) : mFlags(target ? kTarget : 0) {}

  // Category of a nature: 0 no parameters, 1 a face, 2 face and edge
  // direction, 3 two faces, 4 a pose; -1 outside 1..12.
  [[nodiscard]] static int CategoryOf(int nature);

  // Ignores the current value and values outside 1..12.
  void SetNature(int nature);
  void SetSnapTypes(const char* text);
  [[nodiscard]] bool MatchesSnapTypes(const SnapEntry& other) const;
  // The face and edge setters keep parameter 2 off parameter 1's axis.
  void SetFace(int value);       // BBoxFace and BBoxFace1
  void SetSecondParameter(int value);  // EdgeDir and BBoxFace2
  // Getters answer kNoParameter when the nature lacks the parameter.
  [[nodiscard]] int face() const;
  [[nodiscard]] int edgeDirection() const;
  [[nodiscard]] int face1() const;
  [[nodiscard]] int face2() const;
  // Takes over the model's content (not its owner or geometry).
  void CopyContentFrom(const SnapEntry& model);
  // Entries already bound to the node keep their geometry.
  void Bind(SpatialNode* owner, AnchorPointSet* notifier);
  void FreeGeometry();

  [[nodiscard]] bool isTarget() const { return (mFlags & kTarget) != 0; }
  [[nodiscard]] std::uint8_t flags() const { return mFlags; }
  void setFlag(std::uint8_t bit, bool on) {
    mFlags = on ? static_cast<std::uint8_t>(mFlags | bit) : static_cast<std::uint8_t>(mFlags & ~bit);
  }
  [[nodiscard]] int nature() const { return mNature; }
  [[nodiscard]] int parameter1() const { return mParameter1; }
  [[nodiscard]] int parameter2() const { return mParameter2; }
  [[nodiscard]] const Pose* pose() const { return mPose.get(); }
  [[nodiscard]] Pose* pose() { return mPose.get(); }
  [[nodiscard]] const std::string& snapTypeText() const { return mSnapTypeText; }
  [[nodiscard]] const std::vector<std::string>& snapTypeWords() const { return mSnapTypeWords; }
  float snapDist = 1.0f;
  float unsnapDist = 1.0f;
  float distRange = 1.0f;
  [[nodiscard]] SpatialNode* owner() const { return mOwner; }

  // Anchor geometry, filled by BuildAnchorPoints.
  std::vector<Vector3> points;
  int pointCount = 0;
  std::vector<LinePrimitive> lines;
  int lineCount = 0;
  SnapFace snapFace;
  bool faceValid = false;

 private:
  friend class AnchorPointSet;
  void tellWithdrawn(PropertyId firstK, PropertyId lastK);

  std::string mSnapTypeText;
  std::vector<std::string> mSnapTypeWords;
  int mNature = 0;
  std::uint8_t mFlags = 0;
  int mParameter1 = 0;
  int mParameter2 = 0;
  std::unique_ptr<Pose> mPose;
  SpatialNode* mOwner = nullptr;          // not owned
  AnchorPointSet* mNotifier = nullptr;    // not owned
};

class AnchorPointSet : public AttributeBase, public MovableRecord {
 public:
  static constexpr std::uint8_t kSelectable = 1u << 0;
  static constexpr std::uint8_t kSelected = 1u << 1;
  static constexpr std::uint8_t kColliding = 1u << 2;
  static constexpr std::uint8_t kObstacle = 1u << 4;
  static constexpr int kMaxEntries = 1000;

  AnchorPointSet();
  ~AnchorPointSet() override;

  // --- TypedObject and ObjectBase ---------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override;
  TypedObject* Self() override { return this; }
  void Detach() override;
  [[nodiscard]] bool IsSubstitutable() const override { return true; }
  void CopyFrom(const ObjectBase& other) override;
  void SubstituteFrom(ObjectBase& other) override;
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 4200; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 4201; }
  [[nodiscard]] bool IsSaved() const override { return true; }
  MovableRecord* movableRecord() override { return this; }

  [[nodiscard]] ValueType PropertyType(PropertyId id) const override;
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] int PropertyElementCountOf(PropertyId id) const override;
  bool GetBool(PropertyId id, int sub) override;
  ResultCode SetBool(PropertyId id, int sub, bool value) override;
  std::int32_t GetInt(PropertyId id, int sub) override;
  ResultCode SetInt(PropertyId id, int sub, std::int32_t value) override;
  float GetFloat(PropertyId id, int sub) override;
  ResultCode SetFloat(PropertyId id, int sub, float value) override;
  ResultCode GetVector3(PropertyId id, int sub, Vector3* out) override;
  ResultCode SetVector3(PropertyId id, int sub, const Vector3& value) override;
  ResultCode GetRotation(PropertyId id, int sub, Rotation* out) override;
  ResultCode SetRotation(PropertyId id, int sub, const Rotation& value) override;
  const char* GetString(PropertyId id, int sub) override;
  ResultCode SetString(PropertyId id, int sub, const char* value) override;
  void MarkPropertyAt(PropertyId id, int element) override;
  void UnmarkPropertyAt(PropertyId id, int element) override;
  [[nodiscard]] bool IsPropertyMarkedAt(PropertyId id, int element) const override;
  [[nodiscard]] bool HasMarkedProperties() const override;
  void DropDynamicProperties() override;

  // Body: the ObjectBase body, flags, three texts, sources, targets and the
  // entry-number map. A bad count, map or entry fails with -4.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

  // --- MovableRecord -------------------------------------------------------------------------
  [[nodiscard]] int movableId() const override { return mAnchorSlot; }
  [[nodiscard]] std::uint8_t movableFlags() const override { return mFlags; }
  void setMovableFlags(std::uint8_t flags) override { mFlags = flags; }
  [[nodiscard]] int moveModeCount() const override { return static_cast<int>(mTranslationCodes.size()); }
  [[nodiscard]] int moveModeAt(int index) const override { return mTranslationCodes[static_cast<std::size_t>(index)]; }
  [[nodiscard]] int rotationModeCount() const override { return static_cast<int>(mRotationCodes.size()); }
  [[nodiscard]] int rotationModeAt(int index) const override { return mRotationCodes[static_cast<std::size_t>(index)]; }

  // --- operations ------------------------------------------------------------------------------
  void SetSnapTypes(const char* text);
  void SetSelectable(bool on) { setFlag(kSelectable, on); }
  void SetObstacle(bool on) { setFlag(kObstacle, on); }
  void SetSelectableAndObstacle();
  void SetTranslationModes(const char* text);
  void SetRotationModes(const char* text);
  // Null and -1 when the set is full.
  SnapEntry* AddSnapEntry(bool target, int* outIndex);
  SnapEntry* AddSnapEntryCopy(const SnapEntry& model, int* outIndex);
  // An index outside both lists does nothing.
  void RemoveSnapEntry(int index);
  // The node the set belongs to; the universe owner stays the base's.
  using ObjectBase::SetOwner;
  void SetOwner(SpatialNode* node);
  void RebuildAnchorPoints(const BoundingBox* box);
  [[nodiscard]] bool MatchesSnapTypes(const std::vector<std::string>& words) const;
  // The entry numbers' properties first + 100n .. last + 100n go away.
  void EntryPropertiesChanged(const SnapEntry* entry, PropertyId first, PropertyId last);

  [[nodiscard]] int entryCount() const { return static_cast<int>(mSources.size() + mTargets.size()); }
  [[nodiscard]] int sourceCount() const { return static_cast<int>(mSources.size()); }
  [[nodiscard]] int targetCount() const { return static_cast<int>(mTargets.size()); }
  // Sources first, then targets; null outside.
  [[nodiscard]] SnapEntry* entryAt(int index) const;
  [[nodiscard]] int indexOf(const SnapEntry* entry) const;
  // The entry number of an index, or -1.
  [[nodiscard]] int numberOf(int index) const;
  [[nodiscard]] const std::vector<std::int32_t>& entryNumbers() const { return mMap; }
  [[nodiscard]] std::uint8_t flags() const { return mFlags; }
  [[nodiscard]] bool isObstacle() const { return (mFlags & kObstacle) != 0; }
  [[nodiscard]] int anchorSlot() const { return mAnchorSlot; }
  // Kept by the registry.
  void setAnchorSlot(int slot) { mAnchorSlot = slot; }
  [[nodiscard]] const std::vector<std::string>& snapTypeWords() const { return mSnapTypeWords; }
  [[nodiscard]] const std::vector<int>& translationCodes() const { return mTranslationCodes; }
  [[nodiscard]] const std::vector<int>& rotationCodes() const { return mRotationCodes; }

 private:
  void setFlag(std::uint8_t bit, bool on) {
    mFlags = on ? static_cast<std::uint8_t>(mFlags | bit) : static_cast<std::uint8_t>(mFlags & ~bit);
  }
  // The entry and its k of an entry property id, or null.
  [[nodiscard]] SnapEntry* entryOfId(PropertyId id, int* outK) const;
  SnapEntry* insertEntry(std::unique_ptr<SnapEntry> entry, int* outIndex);
  void withdraw(int number, PropertyId firstK, PropertyId lastK);
  void clearEntries();
  void copyContent(const AnchorPointSet& other);
  [[nodiscard]] ResultCode readEntry(BinaryStreamReader& reader, std::unique_ptr<SnapEntry>* out);

  std::int32_t mAnchorSlot = -1;
  std::uint8_t mFlags = 0;
  std::string mSnapTypeText;
  std::vector<std::string> mSnapTypeWords;
  std::string mTranslationText;
  std::vector<int> mTranslationCodes;
  std::string mRotationText;
  std::vector<int> mRotationCodes;
  std::vector<std::unique_ptr<SnapEntry>> mSources;
  std::vector<std::unique_ptr<SnapEntry>> mTargets;
  std::vector<std::int32_t> mMap;
};

// The node's set when it is a movable object whose record is an
// AnchorPointSet, else null.
[[nodiscard]] AnchorPointSet* AnchorPointSetOf(const SpatialNode* node);

// Splits the text at blanks; numbers among the codes and names (exact) give
// their codes, once each, in order; anything else is skipped.
void ParseKeywordCodes(const char* text, const char* const* names, const int* codes, int count,
                       std::vector<int>* out);
[[nodiscard]] int IndexOfValue(int value, const int* values, int n);
[[nodiscard]] int IndexOfName(const char* text, const char* const* names, int n);

// The drag-mode keyword tables (eight rows each).
extern const char* const kTranslationModeNames[8];
extern const int kTranslationModeCodes[8];
extern const char* const kRotationModeNames[8];
extern const int kRotationModeCodes[8];

// The snap-entry keyword table: the page's names of the entry properties
// and their k (id = kPropertyEntryBase + 100 x entry number + k).
inline constexpr int kSnapEntryKeywordCount = 15;
extern const char* const kSnapEntryKeywordNames[kSnapEntryKeywordCount];
extern const int kSnapEntryKeywordKs[kSnapEntryKeywordCount];
// The k of a snap-entry keyword (case-insensitive), or -1.
[[nodiscard]] int SnapEntryKeywordOf(const char* name);
// The value type of entry property k; kNone for the unused k 9..19 and
// anything outside 0..25.
[[nodiscard]] ValueType SnapEntryValueType(int k);

// Nature names, nature n at n - 1 ("Point_AllCorners" .. "Face_SingleFace").
extern const char* const kSnapNatureNames[12];
// Face names "+X" "+Y" "+Z" "-X" "-Y" "-Z" (codes 0..5) and edge directions
// "X" "Y" "Z" (0..2).
extern const char* const kBoxFaceNames[6];
extern const char* const kEdgeDirectionNames[3];
// Case-insensitive lookups: the nature 1..12 or 0; the face or direction
// code, or SnapEntry::kNoParameter (7) for a word not in the table.
[[nodiscard]] int SnapNatureOfName(const char* name);
[[nodiscard]] int BoxFaceOfName(const char* name);
[[nodiscard]] int EdgeDirectionOfName(const char* name);

}  // namespace kestrane
