/*
 * Keeps a node's snap points as two lists of entries, sources and targets, seen from outside as
 * one sequence with the sources first. mMap gives an entry a lasting number, from which its
 * property ids are formed, so ids stay put while indices shift as entries come and go. Property
 * calls resolve an id through entryOfId and act on the entry, or fall back to AttributeBase. An
 * entry reports a change of nature to the set, which withdraws the ids concerned.
 * RebuildAnchorPoints computes the geometry, and ReadBody checks the whole record before it
 * replaces any entry.
 */
#include "behaviours/AnchorPointSet.h"

#include "behaviours/AnchorGeometry.h"
#include "core/BinaryStream.h"
#include "core/BoundingBox.h"
#include "core/ClassCode.h"
#include "scene/SpatialNode.h"
#include "world/Universe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kestrane {

// Names and codes are parallel arrays: the text at i stands for the code at i, so "Free" at 7 is
// code 1 in both pairs. ParseKeywordCodes takes either form.
const char* const kTranslationModeNames[8] = {"Horizontal", "Vertical", "Front/Back", "Back/Front",
                                               "X-Axis",     "Y-Axis",   "Z-Axis",     "Free"};
const int kTranslationModeCodes[8] = {9, 10, 11, 14, 3, 4, 5, 1};
const char* const kRotationModeNames[8] = {"Roll", "Tilt", "Turn", "Tilt or Turn", "X", "Y", "Z", "Free"};
const int kRotationModeCodes[8] = {11, 9, 10, 13, 3, 4, 5, 1};

const char* const kSnapEntryKeywordNames[kSnapEntryKeywordCount] = {
    "SnapType", "Nature",  "BBoxFace",  "EdgeDir",   "BBoxFace1", "BBoxFace2", "PointPos",  "PointOri",
    "OriOnly",  "Sticky",  "Mandatory", "FarSearch", "SnapDist",  "DistRange", "UnsnapDist"};
// The offsets jump from 8 to 20, so a keyword's place in the list isn't its offset: "Sticky"
// stands at 9 and has offset 20. Offsets 9 to 19 have no keyword.
const int kSnapEntryKeywordKs[kSnapEntryKeywordCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 22, 23, 24, 25};

// In order of nature, which counts from 1: the name at i is nature i + 1, so "Point_Custom" at 6
// is nature 7.
const char* const kSnapNatureNames[12] = {
    "Point_AllCorners",  "Point_FaceCorners", "Point_FaceMidEdges4", "Point_FaceMidEdges2",
    "Point_SingleMidEdge", "Point_FaceCenter", "Point_Custom",       "Line_FaceEdges4",
    "Line_FaceEdges2",   "Line_SingleEdge",   "Line_FaceMiddleEdge", "Face_SingleFace"};
// The order matters: face % 3 is the axis, so +Y at 1 and -Y at 4 both give 1. SetFace and
// SetSecondParameter rely on it.
const char* const kBoxFaceNames[6] = {"+X", "+Y", "+Z", "-X", "-Y", "-Z"};
const char* const kEdgeDirectionNames[3] = {"X", "Y", "Z"};

namespace {

constexpr int kLastK = 25;
constexpr std::uint32_t kNatureMaximum = 13;
constexpr std::uint32_t kParameterMaximum = 8;
// flags, an empty text and the nature: the least an entry sub-record takes.
constexpr std::uint64_t kMinEntryBytes = 3;

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool isFinite(const Rotation& r) {
  const Quaternion& q = r.quaternion();
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         isFinite(r.eulerAngles());
}

void splitWords(const std::string& text, std::vector<std::string>* out) {
  out->clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    // Runs of spaces and spaces at either end make no empty words. Stepping to end + 1 also ends
    // the loop, since after the last word start is past the size.
    if (end > start) out->emplace_back(text, start, end - start);
    start = end + 1;
  }
}

bool wordsMatch(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Two sides without types match each other, but a side without types doesn't match one that has
  // some. Otherwise one shared word is enough, compared with case.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  for (const std::string& x : a) {
    for (const std::string& y : b) {
      if (x == y) return true;
    }
  }
  return false;
}

int clampInt(int value, int low, int high) { return std::min(std::max(value, low), high); }

ResultCode readText(BinaryStreamReader& reader, std::string* out) {
  const char* text = nullptr;
  const ResultCode result = reader.ReadString(&text);
  if (Failed(result)) return result;
  out->assign(text != nullptr ? text : "");
  return kOk;
}

ResultCode readDistance(BinaryStreamReader& reader, float* out) {
  const ResultCode result = readFloat(reader, out);
  if (Failed(result)) return result;
  if (!std::isfinite(*out)) return kReadFailed;
  if (*out < 0.0f) *out = 0.0f;
  return kOk;
}

}  // namespace

AnchorPointSet* AnchorPointSetOf(const SpatialNode* node) {
  if (node == nullptr || !node->isMovableObject()) return nullptr;
  // Another attribute class may answer the record's class code.
  return dynamic_cast<AnchorPointSet*>(node->anchorPoints());
}

// --- keyword helpers --------------------------------------------------------------------------------

int IndexOfValue(int value, const int* values, int n) {
  for (int i = 0; i < n; ++i) {
    if (values[i] == value) return i;
  }
  return -1;
}

int IndexOfName(const char* text, const char* const* names, int n) {
  if (text == nullptr) return -1;
  for (int i = 0; i < n; ++i) {
    if (names[i] == text || (names[i] != nullptr && std::strcmp(names[i], text) == 0)) return i;
  }
  return -1;
}

void ParseKeywordCodes(const char* text, const char* const* names, const int* codes, int count,
                       std::vector<int>* out) {
  out->clear();
  if (text == nullptr) return;
  std::vector<std::string> words;
  splitWords(text, &words);
  for (const std::string& word : words) {
    const char* begin = word.c_str();
    char* end = nullptr;
    // strtol reports overflow through errno but doesn't clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long number = std::strtol(begin, &end, 10);
    int code = -1;
    if (end != begin) {
      // Clamping before the narrowing keeps a large number from turning into a valid code: where
      // long has 64 bits, 4294967305 cut to an int would be 9, but it is clamped to 100000, which
      // is in neither mode table.
      if (errno == 0 && IndexOfValue(static_cast<int>(std::clamp(number, -1L, 100000L)), codes, count) >= 0) {
        code = static_cast<int>(number);
      }
    } else {
      const int index = IndexOfName(begin, names, count);
      if (index >= 0) code = codes[index];
    }
    // A code goes in once, in order of first appearance, and a word that gives no code is passed
    // over. "Horizontal 9 X-Axis" yields 9 and 3.
    if (code >= 0 && std::find(out->begin(), out->end(), code) == out->end()) out->push_back(code);
  }
}

namespace {

int indexOfNameIgnoringCase(const char* text, const char* const* names, int n) {
  if (text == nullptr) return -1;
  for (int i = 0; i < n; ++i) {
    if (strcasecmp(names[i], text) == 0) return i;
  }
  return -1;
}

}  // namespace

int SnapEntryKeywordOf(const char* name) {
  const int index = indexOfNameIgnoringCase(name, kSnapEntryKeywordNames, kSnapEntryKeywordCount);
  return index >= 0 ? kSnapEntryKeywordKs[index] : -1;
}

ValueType SnapEntryValueType(int k) {
  if (k == 0) return ValueType::kString;
  if (k >= 1 && k <= 5) return ValueType::kInt;
  if (k == 6) return ValueType::kVector3;
  if (k == 7) return ValueType::kRotation;
  if (k == 8 || (k >= 20 && k <= 22)) return ValueType::kBool;
  if (k >= 23 && k <= 25) return ValueType::kFloat;
  return ValueType::kNone;
}

// An unknown name gives -1 + 1 = 0, which no nature uses and SetNature ignores.
int SnapNatureOfName(const char* name) { return indexOfNameIgnoringCase(name, kSnapNatureNames, 12) + 1; }

int BoxFaceOfName(const char* name) {
  const int index = indexOfNameIgnoringCase(name, kBoxFaceNames, 6);
  return index >= 0 ? index : SnapEntry::kNoParameter;
}

int EdgeDirectionOfName(const char* name) {
  const int index = indexOfNameIgnoringCase(name, kEdgeDirectionNames, 3);
  return index >= 0 ? index : SnapEntry::kNoParameter;
}

// --- SnapFace ---------------------------------------------------------------------------------------

bool SnapFace::Set(const Vector3 input[4]) {
  Vector3 normal;
  centre = {};
  for (int i = 0; i < 4; ++i) {
    corners[i] = input[i];
    centre.Add(input[i]);
  }
  centre.Scale(0.25f);
  for (int i = 0; i < 4; ++i) {
    const Vector3& a = input[i];
    const Vector3& b = input[(i + 1) % 4];
    // Newell's sum over the four edges: it uses all corners, so a quad that isn't quite flat or
    // has two equal corners can still give a normal. For the square (0,0), (1,0), (1,1), (0,1) at
    // z = 0 only the third edge adds to normal.z: (1 - 0) x (1 + 1) = 2, twice the area, pointing
    // to +z.
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  const bool valid = normal.x != 0.0f || normal.y != 0.0f || normal.z != 0.0f;
  // A face without area still gets a plane, with z as its normal; the false result is what tells
  // the two cases apart, and BuildAnchorPoints stores it in faceValid.
  plane.Set(corners[0], valid ? normal : Vector3{0.0f, 0.0f, 1.0f}, true);
  return valid;
}

// --- SnapEntry --------------------------------------------------------------------------------------

int SnapEntry::CategoryOf(int nature) {
  // Groups natures by what they need besides the box: 0 nothing, 1 a face, 2 a face and an edge
  // direction, 3 two faces, 4 a pose. Nature 9 gives 2, for instance. Slot 0 only fills the place
  // of the unused nature 0.
  static constexpr int kCategories[13] = {-1, 0, 1, 1, 2, 3, 1, 4, 1, 2, 3, 2, 1};
  return nature >= 1 && nature <= 12 ? kCategories[nature] : -1;
}

void SnapEntry::tellWithdrawn(PropertyId firstK, PropertyId lastK) {
  // Passes the ids as entry number 0 would have them; the set adds the offset for the entry's real
  // number in withdraw. Without a notifier nothing is told.
  if (mNotifier != nullptr) mNotifier->EntryPropertiesChanged(this, kPropertyEntryBase + firstK, kPropertyEntryBase + lastK);
}

void SnapEntry::SetNature(int nature) {
  if (nature == mNature || nature < 1 || nature > 12) return;
  // The range covers the faces, the edge direction and the pose, whose meaning hangs on the
  // nature, and is withdrawn before the entry changes.
  tellWithdrawn(2, 8);
  if (mNature == 7) mPose.reset();
  FreeGeometry();
  switch (CategoryOf(nature)) {
    case 1: mParameter1 = 0; break;
    case 2:
    case 3:
      // Categories 2 and 3 both need the second parameter on another axis than the first. 0 and 1
      // meet that: face +X with direction Y, or faces +X and +Y.
      mParameter1 = 0;
      mParameter2 = 1;
      break;
    case 4:
      mPose = std::make_unique<Pose>();
      mPose->rotation.setIdentity();
      break;
    default: break;
  }
  mNature = nature;
}

void SnapEntry::SetSnapTypes(const char* text) {
  mSnapTypeText.assign(text != nullptr ? text : "");
  splitWords(mSnapTypeText, &mSnapTypeWords);
}

bool SnapEntry::MatchesSnapTypes(const SnapEntry& other) const { return wordsMatch(mSnapTypeWords, other.mSnapTypeWords); }

void SnapEntry::SetFace(int value) {
  value = clampInt(value, 0, 5);
  if (value == mParameter1) return;
  mParameter1 = value;
  // A face has no edge along its own normal, and two faces of one axis share no edge, so the
  // second parameter moves to the next axis. With the second parameter at 1, setting face 4 (-Y,
  // axis 1) makes it 2.
  if (mParameter1 % 3 == mParameter2 % 3) mParameter2 = (mParameter1 % 3 + 1) % 3;
}

void SnapEntry::SetSecondParameter(int value) {
  if (value == mParameter2) return;
  // The first parameter wins: with face 0, asking for 3 (-X, the same axis) gives 1. The value
  // isn't clamped here, so callers do it; SetInt allows 0 to 2 for a direction and 0 to 5 for a
  // face.
  mParameter2 = mParameter1 % 3 == value % 3 ? (mParameter1 % 3 + 1) % 3 : value;
}

int SnapEntry::face() const {
  const int c = CategoryOf(mNature);
  // The four accessors answer kNoParameter when the nature's category doesn't use the value,
  // although mParameter1 and mParameter2 may still hold an old one.
  return c == 1 || c == 2 ? mParameter1 : kNoParameter;
}
int SnapEntry::edgeDirection() const { return CategoryOf(mNature) == 2 ? mParameter2 : kNoParameter; }
int SnapEntry::face1() const { return CategoryOf(mNature) == 3 ? mParameter1 : kNoParameter; }
int SnapEntry::face2() const { return CategoryOf(mNature) == 3 ? mParameter2 : kNoParameter; }

void SnapEntry::CopyContentFrom(const SnapEntry& model) {
  FreeGeometry();
  mFlags = model.mFlags;
  mSnapTypeText = model.mSnapTypeText;
  mSnapTypeWords = model.mSnapTypeWords;
  mNature = model.mNature;
  mParameter1 = model.mParameter1;
  mParameter2 = model.mParameter2;
  // The pose is cloned, so the two entries don't share one. Owner and notifier stay as they are;
  // insertEntry binds a copy to its own set.
  mPose = model.mPose != nullptr ? std::make_unique<Pose>(*model.mPose) : nullptr;
  snapDist = model.snapDist;
  unsnapDist = model.unsnapDist;
  distRange = model.distRange;
}

void SnapEntry::Bind(SpatialNode* owner, AnchorPointSet* notifier) {
  if (owner == mOwner && notifier == mNotifier) return;
  mOwner = owner;
  mNotifier = notifier;
  // Points and lines were mapped through the old owner's Transform, so they are of no use to a new
  // one.
  FreeGeometry();
}

void SnapEntry::FreeGeometry() {
  points.clear();
  // clear() alone keeps the capacity; shrink_to_fit asks for it back. snapFace stays as it was, so
  // faceValid is what tells whether it counts.
  points.shrink_to_fit();
  pointCount = 0;
  lines.clear();
  lines.shrink_to_fit();
  lineCount = 0;
  faceValid = false;
}

// --- AnchorPointSet ---------------------------------------------------------------------------------

AnchorPointSet::AnchorPointSet() = default;

AnchorPointSet::~AnchorPointSet() { AnchorPointSet::Detach(); }

bool AnchorPointSet::IsKindOf(ClassCode code) const {
  return code == kClassAnchorPointSet || AttributeBase::IsKindOf(code);
}

ClassCode AnchorPointSet::TypeCode() const { return kClassAnchorPointSet; }

void AnchorPointSet::Detach() {
  clearEntries();
  AttributeBase::Detach();
}

void AnchorPointSet::clearEntries() {
  mSources.clear();
  mTargets.clear();
  mMap.clear();
}

void AnchorPointSet::copyContent(const AnchorPointSet& other) {
  SetSnapTypes(other.mSnapTypeText.c_str());
  SetTranslationModes(other.mTranslationText.c_str());
  SetRotationModes(other.mRotationText.c_str());
  mFlags = other.mFlags;
  // Copying onto itself would add to the very lists being walked, so it ends here.
  if (&other == this) return;
  // The copies are added to whatever entries the set already has, and insertEntry gives them
  // numbers of their own, so their property ids can differ from those in other.
  for (const auto& e : other.mSources) AddSnapEntryCopy(*e, nullptr);
  for (const auto& e : other.mTargets) AddSnapEntryCopy(*e, nullptr);
}

void AnchorPointSet::CopyFrom(const ObjectBase& other) {
  ObjectBase::CopyFrom(other);
  const auto* set = dynamic_cast<const AnchorPointSet*>(&other);
  if (set != nullptr && set != this) copyContent(*set);
}

void AnchorPointSet::SubstituteFrom(ObjectBase& other) {
  if (&other == this) return;
  // Has to precede the copy: it withdraws the old entries' ids and clears the lists that
  // copyContent would otherwise add to.
  DropDynamicProperties();
  CopyFrom(other);
}

void AnchorPointSet::SetSnapTypes(const char* text) {
  mSnapTypeText.assign(text != nullptr ? text : "");
  splitWords(mSnapTypeText, &mSnapTypeWords);
}

void AnchorPointSet::SetSelectableAndObstacle() {
  MarkChanged();
  mFlags = static_cast<std::uint8_t>(mFlags | kSelectable | kObstacle);
}

void AnchorPointSet::SetTranslationModes(const char* text) {
  mTranslationText.assign(text != nullptr ? text : "");
  ParseKeywordCodes(mTranslationText.c_str(), kTranslationModeNames, kTranslationModeCodes, 8, &mTranslationCodes);
}

void AnchorPointSet::SetRotationModes(const char* text) {
  mRotationText.assign(text != nullptr ? text : "");
  ParseKeywordCodes(mRotationText.c_str(), kRotationModeNames, kRotationModeCodes, 8, &mRotationCodes);
}

bool AnchorPointSet::MatchesSnapTypes(const std::vector<std::string>& words) const {
  return wordsMatch(mSnapTypeWords, words);
}

SnapEntry* AnchorPointSet::entryAt(int index) const {
  if (index < 0) return nullptr;
  const auto i = static_cast<std::size_t>(index);
  if (i < mSources.size()) return mSources[i].get();
  if (i - mSources.size() < mTargets.size()) return mTargets[i - mSources.size()].get();
  return nullptr;
}

int AnchorPointSet::indexOf(const SnapEntry* entry) const {
  for (std::size_t i = 0; i < mSources.size(); ++i) {
    if (mSources[i].get() == entry) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < mTargets.size(); ++i) {
    if (mTargets[i].get() == entry) return static_cast<int>(mSources.size() + i);
  }
  return -1;
}

int AnchorPointSet::numberOf(int index) const {
  // Without this test -1, the answer of indexOf for a foreign entry, would match a free slot in
  // mMap.
  if (index < 0) return -1;
  for (std::size_t n = 0; n < mMap.size(); ++n) {
    if (mMap[n] == index) return static_cast<int>(n);
  }
  return -1;
}

SnapEntry* AnchorPointSet::insertEntry(std::unique_ptr<SnapEntry> entry, int* outIndex) {
  ObjectBase* first = userAt(0);
  // The node is the set's first user when that is a spatial node; otherwise the entry has no owner
  // and BuildAnchorPoints frees its geometry.
  entry->Bind(first != nullptr && first->IsSpatialNode() ? static_cast<SpatialNode*>(first) : nullptr, this);
  int index = 0;
  SnapEntry* raw = entry.get();
  if (entry->isTarget()) {
    index = entryCount();
    mTargets.push_back(std::move(entry));
  } else {
    index = sourceCount();
    mSources.push_back(std::move(entry));
  }
  ShiftReferrerIndices(kPropertySnapEntries, index);
  // A new source goes in ahead of the targets and pushes their indices up by one. With one source
  // and one target mMap is [0, 1]; adding a source at index 1 makes it [0, 2], then [0, 2, 1], so
  // the target keeps number 1 and its ids.
  for (std::int32_t& value : mMap) {
    if (value >= index) ++value;
  }
  // A slot left free by RemoveSnapEntry is used again before the map, and with it the range of
  // ids, grows.
  auto freeSlot = std::find(mMap.begin(), mMap.end(), -1);
  if (freeSlot != mMap.end()) {
    *freeSlot = index;
  } else {
    mMap.push_back(index);
  }
  if (outIndex != nullptr) *outIndex = index;
  return raw;
}

SnapEntry* AnchorPointSet::AddSnapEntry(bool target, int* outIndex) {
  if (outIndex != nullptr) *outIndex = -1;
  if (entryCount() >= kMaxEntries) return nullptr;
  auto entry = std::make_unique<SnapEntry>(target);
  entry->SetNature(1);
  return insertEntry(std::move(entry), outIndex);
}

SnapEntry* AnchorPointSet::AddSnapEntryCopy(const SnapEntry& model, int* outIndex) {
  if (outIndex != nullptr) *outIndex = -1;
  if (entryCount() >= kMaxEntries) return nullptr;
  auto entry = std::make_unique<SnapEntry>(model.isTarget());
  entry->CopyContentFrom(model);
  return insertEntry(std::move(entry), outIndex);
}

void AnchorPointSet::withdraw(int number, PropertyId first, PropertyId last) {
  if (number < 0) return;
  // An entry owns a block of 100 ids, so for number 3 the offsets 2 to 8 become base + 302 to base
  // + 308.
  const PropertyId offset = static_cast<PropertyId>(100 * number);
  // Dependants are released over the range in one call, then the ids are forgotten one by one.
  // Without a universe only the second step is done.
  if (UniverseServices* services = owner()) {
    if (Universe* world = services->asUniverse()) world->ReleasePropertyDependants(this, first + offset, last + offset);
  }
  for (PropertyId id = first; id <= last; ++id) ForgetProperty(id + offset);
}

void AnchorPointSet::EntryPropertiesChanged(const SnapEntry* entry, PropertyId first, PropertyId last) {
  withdraw(numberOf(indexOf(entry)), first, last);
}

void AnchorPointSet::RemoveSnapEntry(int index) {
  SnapEntry* entry = entryAt(index);
  if (entry == nullptr) return;
  NotifyPropertyChangedAt(kPropertySnapEntries, index);
  // The number is looked up and the ids withdrawn while mMap still resolves them; once the map has
  // shifted, another entry may hold this index.
  const int n = numberOf(index);
  withdraw(n, kPropertyEntryBase, kPropertyEntryBase + kLastK);
  for (std::int32_t& value : mMap) {
    if (value > index) --value;
  }
  if (n >= 0) {
    // Only the last slot can be cut off; one in the middle becomes -1, since closing the gap would
    // renumber later entries and change their ids. With [0, 2, 1], removing index 2 leaves [0, -1,
    // 1].
    if (static_cast<std::size_t>(n) + 1 == mMap.size()) {
      mMap.pop_back();
    } else {
      mMap[static_cast<std::size_t>(n)] = -1;
    }
  }
  auto& list = static_cast<std::size_t>(index) < mSources.size() ? mSources : mTargets;
  list.erase(std::find_if(list.begin(), list.end(), [entry](const auto& e) { return e.get() == entry; }));
}

void AnchorPointSet::SetOwner(SpatialNode* node) {
  // ReadBody puts entries in place without binding them, so this is where they get their node and
  // their notifier.
  for (auto& e : mSources) e->Bind(node, this);
  for (auto& e : mTargets) e->Bind(node, this);
}

void AnchorPointSet::RebuildAnchorPoints(const BoundingBox* box) {
  for (auto& e : mSources) BuildAnchorPoints(*e, box);
  for (auto& e : mTargets) BuildAnchorPoints(*e, box);
}

void AnchorPointSet::DropDynamicProperties() {
  NotifyPropertyChanged(kPropertySnapEntries);
  for (std::size_t n = 0; n < mMap.size(); ++n) {
    // Goes by number, not index, and passes over free slots. It has to come before clearEntries,
    // which empties the map that the loop reads.
    if (mMap[n] >= 0) withdraw(static_cast<int>(n), kPropertyEntryBase, kPropertyEntryBase + kLastK);
  }
  clearEntries();
  SetSnapTypes(nullptr);
  SetTranslationModes(nullptr);
  SetRotationModes(nullptr);
  AttributeBase::DropDynamicProperties();
}

// --- properties ---------------------------------------------------------------------------------------

SnapEntry* AnchorPointSet::entryOfId(PropertyId id, int* outK) const {
  if (id < kPropertyEntryBase) return nullptr;
  // The inverse of withdraw's arithmetic: 320 past the base is number 3, offset 20. A free slot
  // holds -1, for which entryAt gives null, and outK is written only if an entry is found.
  const PropertyId rel = id - kPropertyEntryBase;
  const PropertyId n = rel / 100;
  const int k = static_cast<int>(rel % 100);
  if (k > kLastK || static_cast<std::size_t>(n) >= mMap.size()) return nullptr;
  SnapEntry* entry = entryAt(mMap[static_cast<std::size_t>(n)]);
  if (entry != nullptr) *outK = k;
  return entry;
}

ValueType AnchorPointSet::PropertyType(PropertyId id) const {
  switch (id) {
    case kPropertySetSnapType:
    case kPropertyTranslationModes:
    case kPropertyRotationModes: return ValueType::kString;
    case kPropertySelectable:
    case kPropertySelected:
    case kPropertyObstacle:
    case kPropertyColliding: return ValueType::kBool;
    case kPropertyAnchorSlot: return ValueType::kInt;
    default: break;
  }
  int k = 0;
  if (entryOfId(id, &k) == nullptr) return AttributeBase::PropertyType(id);
  return SnapEntryValueType(k);
}

bool AnchorPointSet::IsPropertyWritable(PropertyId id) const {
  switch (id) {
    case kPropertySelected:
    case kPropertyAnchorSlot:
    case kPropertyColliding: return false;
    case kPropertySetSnapType:
    case kPropertySelectable:
    case kPropertyTranslationModes:
    case kPropertyRotationModes:
    case kPropertyObstacle: return true;
    default: break;
  }
  int k = 0;
  if (entryOfId(id, &k) == nullptr) return AttributeBase::IsPropertyWritable(id);
  // Offsets 9 to 19 resolve to an entry but carry no value. A true answer doesn't mean that the
  // setter will accept: SetBool, SetInt and SetFloat also look at the entry's kind or category.
  return k < 9 || k > 19;
}

bool AnchorPointSet::SecondPropertyTest(PropertyId id) const {
  int k = 0;
  if (entryOfId(id, &k) == nullptr) {
    if (id >= kPropertySetSnapType && id <= kPropertyColliding && id != kPropertySnapEntries) return IsPropertyWritable(id);
    return AttributeBase::SecondPropertyTest(id);
  }
  // For an entry this differs from IsPropertyWritable only in the nature, offset 1, which is
  // writable but fails here.
  return k != 1 && (k < 9 || k > 19);
}

int AnchorPointSet::PropertyElementCountOf(PropertyId id) const {
  if (id == kPropertySnapEntries) return entryCount();
  return AttributeBase::PropertyElementCountOf(id);
}

bool AnchorPointSet::GetBool(PropertyId id, int sub) {
  switch (id) {
    case kPropertySelectable: return (mFlags & kSelectable) != 0;
    case kPropertySelected: return (mFlags & kSelected) != 0;
    case kPropertyObstacle: return (mFlags & kObstacle) != 0;
    case kPropertyColliding: return (mFlags & kColliding) != 0;
    default: break;
  }
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::GetBool(id, sub);
  switch (k) {
    case 8: return (entry->flags() & SnapEntry::kOriOnly) != 0;
    case 20: return (entry->flags() & SnapEntry::kSticky) != 0;
    case 21: return (entry->flags() & SnapEntry::kMandatory) != 0;
    case 22: return (entry->flags() & SnapEntry::kFarSearch) != 0;
    default: return false;
  }
}

ResultCode AnchorPointSet::SetBool(PropertyId id, int sub, bool value) {
  switch (id) {
    case kPropertySelectable: SetSelectable(value); return kOk;
    case kPropertyObstacle: SetObstacle(value); return kOk;
    case kPropertySelected:
    case kPropertyColliding: return kNothingDone;
    default: break;
  }
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::SetBool(id, sub, value);
  const bool target = entry->isTarget();
  // Sticky belongs to targets, the other three flags to sources; on the wrong kind the flag stays
  // as it is and kNothingDone comes back.
  switch (k) {
    case 8: if (target) return kNothingDone; entry->setFlag(SnapEntry::kOriOnly, value); return kOk;
    case 20: if (!target) return kNothingDone; entry->setFlag(SnapEntry::kSticky, value); return kOk;
    case 21: if (target) return kNothingDone; entry->setFlag(SnapEntry::kMandatory, value); return kOk;
    case 22: if (target) return kNothingDone; entry->setFlag(SnapEntry::kFarSearch, value); return kOk;
    default: return kNothingDone;
  }
}

std::int32_t AnchorPointSet::GetInt(PropertyId id, int sub) {
  if (id == kPropertyAnchorSlot) return mAnchorSlot;
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::GetInt(id, sub);
  switch (k) {
    case 1: return entry->nature();
    case 2: return entry->face();
    case 3: return entry->edgeDirection();
    case 4: return entry->face1();
    case 5: return entry->face2();
    default: return 0;
  }
}

ResultCode AnchorPointSet::SetInt(PropertyId id, int sub, std::int32_t value) {
  if (id == kPropertyAnchorSlot) return kNothingDone;
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::SetInt(id, sub, value);
  const int category = SnapEntry::CategoryOf(entry->nature());
  switch (k) {
    case 1: entry->SetNature(value); return kOk;
    // Offsets 2 and 4 share mParameter1, and 3 and 5 share mParameter2, so the category test keeps
    // a two-face entry, say, from being written through the edge direction's narrower range.
    case 2: if (category != 1 && category != 2) return kNothingDone; entry->SetFace(value); return kOk;
    case 3: if (category != 2) return kNothingDone; entry->SetSecondParameter(clampInt(value, 0, 2)); return kOk;
    case 4: if (category != 3) return kNothingDone; entry->SetFace(value); return kOk;
    case 5: if (category != 3) return kNothingDone; entry->SetSecondParameter(clampInt(value, 0, 5)); return kOk;
    default: return kNothingDone;
  }
}

float AnchorPointSet::GetFloat(PropertyId id, int sub) {
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::GetFloat(id, sub);
  switch (k) {
    case 23: return entry->snapDist;
    case 24: return entry->distRange;
    case 25: return entry->unsnapDist;
    default: return 0.0f;
  }
}

ResultCode AnchorPointSet::SetFloat(PropertyId id, int sub, float value) {
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::SetFloat(id, sub, value);
  // Only sources take distances. NaN has to be refused before the max, because std::max(NaN, 0)
  // returns NaN.
  if (entry->isTarget() || k < 23 || !std::isfinite(value)) return kNothingDone;
  value = std::max(value, 0.0f);
  if (k == 23) entry->snapDist = value;
  if (k == 24) entry->distRange = value;
  if (k == 25) entry->unsnapDist = value;
  return kOk;
}

ResultCode AnchorPointSet::GetVector3(PropertyId id, int sub, Vector3* out) {
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::GetVector3(id, sub, out);
  if (k != 6) return kNothingDone;
  *out = entry->pose() != nullptr ? entry->pose()->position : Vector3{};
  return kOk;
}

ResultCode AnchorPointSet::SetVector3(PropertyId id, int sub, const Vector3& value) {
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::SetVector3(id, sub, value);
  if (k != 6 || entry->pose() == nullptr || !isFinite(value)) return kNothingDone;
  entry->pose()->position = value;
  // The stored point was computed from the old position, so it is dropped until BuildAnchorPoints
  // runs again.
  entry->FreeGeometry();
  return kOk;
}

ResultCode AnchorPointSet::GetRotation(PropertyId id, int sub, Rotation* out) {
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::GetRotation(id, sub, out);
  if (k != 7) return kNothingDone;
  if (entry->pose() != nullptr) {
    out->Assign(entry->pose()->rotation);
  } else {
    out->setIdentity();
  }
  return kOk;
}

ResultCode AnchorPointSet::SetRotation(PropertyId id, int sub, const Rotation& value) {
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::SetRotation(id, sub, value);
  if (k != 7 || entry->pose() == nullptr || !isFinite(value)) return kNothingDone;
  // The geometry can stay, because BuildAnchorPoints uses only the position of the pose.
  entry->pose()->rotation.Assign(value);
  return kOk;
}

const char* AnchorPointSet::GetString(PropertyId id, int sub) {
  switch (id) {
    // The pointers lead into the set's own strings and hold only until the text is next changed.
    case kPropertySetSnapType: return mSnapTypeText.c_str();
    case kPropertyTranslationModes: return mTranslationText.c_str();
    case kPropertyRotationModes: return mRotationText.c_str();
    default: break;
  }
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::GetString(id, sub);
  return k == 0 ? entry->snapTypeText().c_str() : "<Unknown>";
}

ResultCode AnchorPointSet::SetString(PropertyId id, int sub, const char* value) {
  switch (id) {
    case kPropertySetSnapType: SetSnapTypes(value); return kOk;
    case kPropertyTranslationModes: SetTranslationModes(value); return kOk;
    case kPropertyRotationModes: SetRotationModes(value); return kOk;
    default: break;
  }
  int k = 0;
  SnapEntry* entry = entryOfId(id, &k);
  if (entry == nullptr) return AttributeBase::SetString(id, sub, value);
  if (k != 0) return kNothingDone;
  entry->SetSnapTypes(value);
  return kOk;
}

void AnchorPointSet::MarkPropertyAt(PropertyId id, int element) {
  if (id != kPropertySnapEntries) return AttributeBase::MarkPropertyAt(id, element);
  // Marks live in the entry's own flags, so they move with it when indices shift.
  if (SnapEntry* entry = entryAt(element)) entry->setFlag(SnapEntry::kMarked, true);
}

void AnchorPointSet::UnmarkPropertyAt(PropertyId id, int element) {
  if (id != kPropertySnapEntries) return AttributeBase::UnmarkPropertyAt(id, element);
  if (SnapEntry* entry = entryAt(element)) entry->setFlag(SnapEntry::kMarked, false);
}

bool AnchorPointSet::IsPropertyMarkedAt(PropertyId id, int element) const {
  if (id != kPropertySnapEntries) return AttributeBase::IsPropertyMarkedAt(id, element);
  const SnapEntry* entry = entryAt(element);
  return entry != nullptr && (entry->flags() & SnapEntry::kMarked) != 0;
}

bool AnchorPointSet::HasMarkedProperties() const {
  if (AttributeBase::HasMarkedProperties()) return true;
  for (int i = 0; i < entryCount(); ++i) {
    if ((entryAt(i)->flags() & SnapEntry::kMarked) != 0) return true;
  }
  return false;
}

// --- record ------------------------------------------------------------------------------------------

namespace {

ResultCode writeEntry(BinaryStreamWriter& writer, const SnapEntry& entry) {
  // The flags go first because their kTarget bit tells readEntry which kind to make and whether
  // distances follow.
  ResultCode result = writer.WriteByte(entry.flags());
  if (!Failed(result)) result = writer.WriteString(entry.snapTypeText().c_str());
  if (!Failed(result)) result = writer.WriteSizedInt(kNatureMaximum, static_cast<std::uint32_t>(entry.nature()));
  if (Failed(result)) return result;
  switch (SnapEntry::CategoryOf(entry.nature())) {
    case 1: result = writer.WriteSizedInt(kParameterMaximum, static_cast<std::uint32_t>(entry.parameter1())); break;
    case 2:
    case 3:
      result = writer.WriteSizedInt(kParameterMaximum, static_cast<std::uint32_t>(entry.parameter1()));
      if (!Failed(result)) result = writer.WriteSizedInt(kParameterMaximum, static_cast<std::uint32_t>(entry.parameter2()));
      break;
    case 4:
      if (entry.pose() != nullptr) {
        // Writes x, y and z through a pointer to x, so the three members have to lie next to each
        // other in that order.
        result = writeFloats(writer, &entry.pose()->position.x, 3);
        if (!Failed(result)) result = entry.pose()->rotation.Write(writer);
      }
      break;
    default: break;
  }
  // A target's record ends here; readEntry reads the distances under the same condition.
  if (Failed(result) || entry.isTarget()) return result;
  result = writeFloat(writer, entry.snapDist);
  if (!Failed(result)) result = writeFloat(writer, entry.distRange);
  if (!Failed(result)) result = writeFloat(writer, entry.unsnapDist);
  return result;
}

}  // namespace

ResultCode AnchorPointSet::WriteBody(BinaryStreamWriter& writer) {
  ResultCode result = ObjectBase::WriteBody(writer);
  // A step runs only if those before it went well, so the first failure is what the caller gets.
  // The order of the fields is the format that ReadBody follows.
  if (!Failed(result)) result = writer.WriteByte(mFlags);
  if (!Failed(result)) result = writer.WriteString(mSnapTypeText.c_str());
  if (!Failed(result)) result = writer.WriteString(mTranslationText.c_str());
  if (!Failed(result)) result = writer.WriteString(mRotationText.c_str());
  if (!Failed(result)) result = writer.WriteInt32(sourceCount());
  for (std::size_t i = 0; !Failed(result) && i < mSources.size(); ++i) result = writeEntry(writer, *mSources[i]);
  if (!Failed(result)) result = writer.WriteInt32(targetCount());
  for (std::size_t i = 0; !Failed(result) && i < mTargets.size(); ++i) result = writeEntry(writer, *mTargets[i]);
  // The map is stored with its free slots, so entries keep their numbers, and with them their
  // property ids, across saving and loading.
  if (!Failed(result)) result = writer.WriteInt32(static_cast<std::int32_t>(mMap.size()));
  for (std::size_t i = 0; !Failed(result) && i < mMap.size(); ++i) result = writer.WriteInt32(mMap[i]);
  return result;
}

ResultCode AnchorPointSet::readEntry(BinaryStreamReader& reader, std::unique_ptr<SnapEntry>* out) {
  std::uint8_t flags = 0;
  ResultCode result = reader.ReadByte(&flags);
  if (Failed(result)) return result;
  auto entry = std::make_unique<SnapEntry>((flags & SnapEntry::kTarget) != 0);
  entry->mFlags = static_cast<std::uint8_t>(flags & ~SnapEntry::kMarked);
  std::string text;
  result = readText(reader, &text);
  if (Failed(result)) return result;
  entry->SetSnapTypes(text.c_str());
  std::int32_t nature = 0;
  result = reader.ReadSizedInt(kNatureMaximum, &nature);
  if (Failed(result)) return result;
  const int category = SnapEntry::CategoryOf(nature);
  if (category < 0) return kReadFailed;
  // Sets the category's starting parameters and, for nature 7, makes the pose that is filled in
  // below.
  entry->SetNature(nature);
  if (category >= 1 && category <= 3) {
    std::int32_t p1 = 0;
    result = reader.ReadSizedInt(kParameterMaximum, &p1);
    if (Failed(result)) return result;
    if (p1 < 0 || p1 > 5) return kReadFailed;
    entry->mParameter1 = p1;
    if (category != 1) {
      std::int32_t p2 = 0;
      result = reader.ReadSizedInt(kParameterMaximum, &p2);
      if (Failed(result)) return result;
      if (p2 < 0 || p2 > (category == 2 ? 2 : 5)) return kReadFailed;
      // Keeps the second parameter off the first one's axis, as the setters do.
      entry->mParameter2 = -1;
      // With -1 in place the setter can't leave early on an equal value. SetNature starts the pair
      // at 0 and 1; for a record with 1 and 1 the setter would otherwise find 1 already there and
      // keep both on one axis, whereas now it moves the second to 2.
      entry->SetSecondParameter(p2);
    }
  } else if (category == 4) {
    Vector3 position;
    result = readFloats(reader, &position.x, 3);
    if (Failed(result)) return result;
    Rotation rotation;
    result = rotation.Read(reader);
    if (Failed(result)) return result;
    if (!isFinite(position) || !isFinite(rotation)) return kReadFailed;
    entry->mPose->position = position;
    entry->mPose->rotation.Assign(rotation);
  }
  if (!entry->isTarget()) {
    // Records before 3.0.37 lack these two fields and keep the entry's starting values. unsnapDist
    // is stored only from 3.0.46 on, and before that it follows snapDist.
    if (reader.IsVersionAtLeast(3, 0, 37)) {
      result = readDistance(reader, &entry->snapDist);
      if (!Failed(result)) result = readDistance(reader, &entry->distRange);
      if (Failed(result)) return result;
    }
    if (reader.IsVersionAtLeast(3, 0, 46)) {
      result = readDistance(reader, &entry->unsnapDist);
      if (Failed(result)) return result;
    } else {
      entry->unsnapDist = entry->snapDist;
    }
  }
  *out = std::move(entry);
  return kOk;
}

ResultCode AnchorPointSet::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = kOk;
  if (reader.IsVersionAtLeast(3, 0, 39)) {
    result = ObjectBase::ReadBody(reader);
    if (Failed(result)) return result;
  }
  std::uint8_t flags = 0;
  result = reader.ReadByte(&flags);
  if (Failed(result)) return result;
  std::string snapTypes;
  std::string translation;
  std::string rotation;
  result = readText(reader, &snapTypes);
  if (Failed(result)) return result;
  if (reader.IsVersionAtLeast(3, 0, 40)) {
    result = readText(reader, &translation);
    if (!Failed(result)) result = readText(reader, &rotation);
    if (Failed(result)) return result;
  }
  // The entries are kept apart until the whole body checks out, so that a
  // bad record leaves no entry without a number.
  std::vector<std::unique_ptr<SnapEntry>> lists[2];
  for (int list = 0; list < 2; ++list) {
    std::int32_t count = 0;
    result = reader.ReadInt32(&count);
    if (Failed(result)) return result;
    // Added in 64 bits, since a large count could overflow 32. On the first pass lists[0] is empty
    // and on the second it holds the sources, so the limit applies to both lists together. canRead
    // goes before reserve, so a false count can't ask for memory that the record doesn't back.
    const std::int64_t total = static_cast<std::int64_t>(lists[0].size()) + count;
    if (count < 0 || total > kMaxEntries || !reader.canRead(static_cast<std::uint64_t>(count), kMinEntryBytes)) {
      return kReadFailed;
    }
    lists[list].reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      std::unique_ptr<SnapEntry> entry;
      result = readEntry(reader, &entry);
      if (Failed(result)) return result;
      lists[list].push_back(std::move(entry));
    }
  }
  const std::int32_t entries = static_cast<std::int32_t>(lists[0].size() + lists[1].size());
  std::int32_t mapCount = 0;
  result = reader.ReadInt32(&mapCount);
  if (Failed(result)) return result;
  // An entry needs a slot of its own, so the map can't be shorter than the entries; it may be
  // longer because of free slots.
  if (mapCount < entries || mapCount > kMaxEntries || !reader.canRead(static_cast<std::uint64_t>(mapCount), 4)) {
    return kReadFailed;
  }
  std::vector<std::int32_t> map(static_cast<std::size_t>(mapCount));
  std::vector<bool> numbered(static_cast<std::size_t>(entries), false);
  for (std::int32_t& value : map) {
    result = reader.ReadInt32(&value);
    if (Failed(result)) return result;
    if (value == -1) continue;
    // No index may be out of range or appear twice. With two entries [0, -1, 1] passes and [0, 0]
    // fails at the second value.
    if (value < 0 || value >= entries || numbered[static_cast<std::size_t>(value)]) return kReadFailed;
    numbered[static_cast<std::size_t>(value)] = true;
  }
  // Catches an entry without a number: [0, -1] for two entries is long enough and has no
  // duplicate, but leaves index 1 out, and no property id would reach it.
  if (std::find(numbered.begin(), numbered.end(), false) != numbered.end()) return kReadFailed;

  // The checks are over, so the old entries are dropped only now. kSelected and kColliding aren't
  // taken from the record.
  clearEntries();
  mFlags = static_cast<std::uint8_t>(flags & ~(kSelected | kColliding));
  SetSnapTypes(snapTypes.c_str());
  SetTranslationModes(translation.c_str());
  SetRotationModes(rotation.c_str());
  mSources = std::move(lists[0]);
  mTargets = std::move(lists[1]);
  mMap = std::move(map);
  return kOk;
}

}  // namespace kestrane
