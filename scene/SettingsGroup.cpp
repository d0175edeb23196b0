/*
 * Holds the world's render and ray-tracing settings together with the section lists of objects
 * that belong to it. Values set through the property table or read from a record pass through the
 * rules in SettingsAccess, which clamp, snap or refuse them and raise a revision counter when the
 * stored value changes. Some properties are instead asked live from the universe that owns the
 * group. The append methods fill the lists and give each object the group's table index. Movable
 * visual items are also entered in two anchor lists, one of which hands out slot numbers that stay
 * fixed while items come and go.
 */
#include "scene/SettingsGroup.h"

#include "behaviours/AnchorPointSet.h"
#include "core/BinaryStream.h"
#include "core/MathConstants.h"
#include "world/Universe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrane {

namespace {

// Answers null for a null item, for one that is no spatial node, and for a node whose anchor
// points are absent or of another type. The dynamic_cast covers the last two.
AnchorPointSet* anchorSetOf(ObjectBase* item) {
  if (item == nullptr || !item->IsSpatialNode()) return nullptr;
  return dynamic_cast<AnchorPointSet*>(static_cast<SpatialNode*>(item)->anchorPoints());
}

}  // namespace

namespace {

// Must stay in ascending order: the tie rule in SnapSampleCount relies on meeting the smaller
// count first.
constexpr std::int32_t kSampleCounts[] = {1, 5, 9, 16, 256};
constexpr std::int32_t kMinTimeSlice = 50;
constexpr std::int32_t kMinBudget = 1000;
// The largest stored form of a camera render mode.
constexpr std::int32_t kLastRenderMode = 6;

float clampUnit(float value) {
  // Written as a negated comparison because each comparison with NaN is false. So -0.2 gives 0,
  // 0.4 stays and 1.5 gives 1.
  if (!(value >= 0.0f)) return 0.0f;  // NaN too
  return value > 1.0f ? 1.0f : value;
}

// These stored modes lie inside the valid range but cannot be set. publicRenderMode still has
// codes for them, 2 for mode 4 and 6 for mode 6.
bool isRefusedRenderMode(std::int32_t mode) { return mode == 4 || mode == 6; }

}  // namespace

// Rounds a requested sample count to the nearest listed one. For 7 both 5 and 9 are 2 away, so 5
// is chosen; 136 is 120 away from both 16 and 256 and gives 16, while 137 gives 256.
std::int32_t SnapSampleCount(std::int32_t n) {
  // Clamping first keeps the subtractions below from overflowing on extreme input.
  n = std::clamp(n, 0, 256);
  std::int32_t best = kSampleCounts[0];
  for (std::int32_t candidate : kSampleCounts) {
    // Strictly nearer only: on a tie the smaller candidate, met first, stays.
    if (std::abs(candidate - n) < std::abs(best - n)) best = candidate;
  }
  return best;
}

// The setters' rules, shared by the property table and the body reader.
// Each stores only a value that differs from the stored one, and counts the
// change in its record's revision.
struct SettingsAccess {
  // The cast is unchecked, so the object must be a SettingsGroup.
  static SettingsGroup& of(ObjectBase& object) { return static_cast<SettingsGroup&>(object); }
  static RayTracingSettings& settings(ObjectBase& object) { return of(object).mSettings; }
  static RayTracerParameters& parameters(ObjectBase& object) { return of(object).mParameters; }

  // The member pointer selects the field, so one routine serves the levels, the choice and the
  // sample count. It stores what it is given: range rules must be applied by the caller.
  static void tracerInt(ObjectBase& object, std::int32_t RayTracingSettings::*field, std::int32_t value) {
    RayTracingSettings& s = settings(object);
    if (s.*field == value) return;
    s.*field = value;
    ++s.tracerRevision;
  }
  static void tracerBool(ObjectBase& object, bool RayTracingSettings::*field, bool value) {
    RayTracingSettings& s = settings(object);
    if (s.*field == value) return;
    s.*field = value;
    ++s.tracerRevision;
  }
  // Same pattern as tracerBool but counted in displayRevision. A new switch must use the helper
  // whose counter matches what it affects.
  static void displayBool(ObjectBase& object, bool RayTracingSettings::*field, bool value) {
    RayTracingSettings& s = settings(object);
    if (s.*field == value) return;
    s.*field = value;
    ++s.displayRevision;
  }

  static void setLevel(ObjectBase& object, std::int32_t RayTracingSettings::*field, std::int32_t value) {
    // Levels are limited to 0 to 10, so 12 is stored as 10 and -3 as 0.
    tracerInt(object, field, std::clamp(value, 0, 10));
  }
  static void setChoice(ObjectBase& object, std::int32_t value) {
    // A value outside 1 to 3 is ignored, not clamped: after 2, a request for 7 leaves 2 and the
    // revision as they were.
    if (value >= 1 && value <= 3) tracerInt(object, &RayTracingSettings::choice, value);
  }
  static void setSamples(ObjectBase& object, std::int32_t value) {
    // Snapped before the comparison, so asking for 6 while 5 is stored is no change.
    tracerInt(object, &RayTracingSettings::samplesPerPixel, SnapSampleCount(value));
  }
  static void setThreshold(ObjectBase& object, float value) {
    RayTracingSettings& s = settings(object);
    value = clampUnit(value);
    // Compared after clamping and with FloatsEqual, so a difference that it takes as equal neither
    // stores the value nor raises the revision.
    if (FloatsEqual(s.threshold, value)) return;
    s.threshold = value;
    ++s.tracerRevision;
  }
  static void setTimeSlice(ObjectBase& object, std::int32_t value) {
    RayTracingSettings& s = settings(object);
    // There is a lower bound but no upper one: 10 becomes 50, 250 stays.
    value = std::max(value, kMinTimeSlice);
    if (s.timeSlice == value) return;
    s.timeSlice = value;
    ++s.displayRevision;
  }
  // A stored (not public) mode; false when it is refused or no mode.
  static bool setStoredRenderMode(ObjectBase& object, std::int32_t mode) {
    if (mode < 0 || mode > kLastRenderMode || isRefusedRenderMode(mode)) return false;
    RayTracingSettings& s = settings(object);
    // False also when the mode is already set, so that setPublicRenderMode refreshes the cameras
    // just for a real change.
    if (s.worldRenderMode == mode) return false;
    s.worldRenderMode = mode;
    ++s.displayRevision;
    return true;
  }

  // Takes no member pointer because enabled is the one switch of this record.
  static void paramBool(ObjectBase& object, bool value) {
    RayTracerParameters& p = parameters(object);
    if (p.enabled == value) return;
    p.enabled = value;
    ++p.revision;
  }
  // The parameters have a single revision of their own, apart from the two counters of the
  // settings.
  static void paramInt(ObjectBase& object, std::int32_t RayTracerParameters::*field, std::int32_t value) {
    RayTracerParameters& p = parameters(object);
    if (p.*field == value) return;
    p.*field = value;
    ++p.revision;
  }
  static void paramFloat(ObjectBase& object, float RayTracerParameters::*field, float value) {
    RayTracerParameters& p = parameters(object);
    if (FloatsEqual(p.*field, value)) return;
    p.*field = value;
    ++p.revision;
  }
  static void setBudget(ObjectBase& object, std::int32_t value) {
    // Raises small budgets to the minimum, so 500 is stored as 1000.
    paramInt(object, &RayTracerParameters::budget, std::max(value, kMinBudget));
  }
  static void setCount(ObjectBase& object, std::int32_t value) {
    // Zero and negative counts become 1.
    paramInt(object, &RayTracerParameters::count, std::max(value, 1));
  }
  static void setFactor(ObjectBase& object, float RayTracerParameters::*field, float value) {
    // Factors are fractions from 0 to 1, and NaN becomes 0 through clampUnit.
    paramFloat(object, field, clampUnit(value));
  }
  static void setOffset(ObjectBase& object, float value) {
    // Negative values and NaN become 0.
    paramFloat(object, &RayTracerParameters::offset, value >= 0.0f ? value : 0.0f);
  }

  // Null when the group has no owner or the owner is no universe, so callers must test the result.
  static Universe* universe(ObjectBase& object) {
    UniverseServices* services = object.owner();
    return services != nullptr ? services->asUniverse() : nullptr;
  }
};

namespace {

using A = SettingsAccess;

// Returns kOk along with storing the value, which lets a getter in the table be a single return
// statement.
ResultCode getInt(std::int32_t value, ValueVariant* out) {
  out->setInt(value);
  return kOk;
}
ResultCode getFloat(float value, ValueVariant* out) {
  out->setFloat(value);
  return kOk;
}
ResultCode getBool(bool value, ValueVariant* out) {
  out->setBool(value);
  return kOk;
}

}  // namespace

// Computed entries have no setter. The other setters answer kOk even when a rule has changed or
// ignored the value, so a caller learns the outcome by reading the property back.
const PropertyDescriptor SettingsGroup::kProperties[] = {
    // Live values of the universe: read only.
    {kPropertyViewportWidth, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       int width = 0;
       int height = 0;
       // Without a universe both sizes stay 0, and the property still reads successfully.
       if (Universe* world = A::universe(o)) world->GetViewportSize(&width, &height);
       return getInt(width, out);
     },
     nullptr},
    {kPropertyViewportHeight, ValueType::kInt, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       int width = 0;
       int height = 0;
       if (Universe* world = A::universe(o)) world->GetViewportSize(&width, &height);
       return getInt(height, out);
     },
     nullptr},
    {kPropertyViewFrameRate, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Universe* world = A::universe(o);
       // A group outside a universe reports 0 as its frame rate.
       return getFloat(world != nullptr ? world->GetActiveViewFrameRate() : 0.0f, out);
     },
     nullptr},
    {kPropertySectionValue, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFloat(A::of(o).sectionValue(), out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Limited by setSectionValue itself; no revision is counted for this value.
       A::of(o).setSectionValue(v.asFloat());
       return kOk;
     }},
    {kPropertyActiveCameraValue, ValueType::kFloat, kPropertyComputed,
     [](ObjectBase& o, int, ValueVariant* out) {
       Universe* world = A::universe(o);
       return getFloat(world != nullptr ? world->GetActiveCameraValue() : 0.0f, out);
     },
     nullptr},

    // Ray-tracing and display settings.
    {kPropertyTraceLevelA, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::settings(o).levelA, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setLevel(o, &RayTracingSettings::levelA, v.asInt());
       return kOk;
     }},
    {kPropertyTraceLevelB, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::settings(o).levelB, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setLevel(o, &RayTracingSettings::levelB, v.asInt());
       return kOk;
     }},
    {kPropertyTraceSwitchB, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getBool(A::settings(o).switchB, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::tracerBool(o, &RayTracingSettings::switchB, v.asBool());
       return kOk;
     }},
    {kPropertyShowChangedObjects, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getBool(A::settings(o).showChangedObjects, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::displayBool(o, &RayTracingSettings::showChangedObjects, v.asBool());
       return kOk;
     }},
    {kPropertyProgressBar, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getBool(A::settings(o).progressBar, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::displayBool(o, &RayTracingSettings::progressBar, v.asBool());
       return kOk;
     }},
    {kPropertyWorldRenderMode, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::of(o).publicRenderMode(), out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // The property speaks public codes, so both directions go through the translating methods
       // and not straight to the stored mode.
       A::of(o).setPublicRenderMode(v.asInt());
       return kOk;
     }},
    {kPropertyTraceTimeSlice, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::settings(o).timeSlice, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setTimeSlice(o, v.asInt());
       return kOk;
     }},
    {kPropertyTraceChoice, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::settings(o).choice, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Values other than 1, 2 and 3 are dropped by setChoice, yet the call reports success.
       A::setChoice(o, v.asInt());
       return kOk;
     }},
    {kPropertySamplesPerPixel, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::settings(o).samplesPerPixel, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setSamples(o, v.asInt());
       return kOk;
     }},
    {kPropertyTraceThreshold, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFloat(A::settings(o).threshold, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setThreshold(o, v.asFloat());
       return kOk;
     }},
    {kPropertyTraceSwitchC, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getBool(A::settings(o).switchC, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // Switch C counts as a display change, unlike switches A and B, which count as tracer
       // changes.
       A::displayBool(o, &RayTracingSettings::switchC, v.asBool());
       return kOk;
     }},
    {kPropertyTraceSwitchA, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getBool(A::settings(o).switchA, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::tracerBool(o, &RayTracingSettings::switchA, v.asBool());
       return kOk;
     }},

    // Ray-tracer parameters.
    {kPropertyTracerEnabled, ValueType::kBool, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getBool(A::parameters(o).enabled, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::paramBool(o, v.asBool());
       return kOk;
     }},
    {kPropertyTracerBudget, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::parameters(o).budget, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setBudget(o, v.asInt());
       return kOk;
     }},
    {kPropertyTracerCount, ValueType::kInt, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getInt(A::parameters(o).count, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       // At least 1 is stored, whatever is passed.
       A::setCount(o, v.asInt());
       return kOk;
     }},
    {kPropertyTracerFactorA, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFloat(A::parameters(o).factorA, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setFactor(o, &RayTracerParameters::factorA, v.asFloat());
       return kOk;
     }},
    {kPropertyTracerFactorB, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFloat(A::parameters(o).factorB, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setFactor(o, &RayTracerParameters::factorB, v.asFloat());
       return kOk;
     }},
    {kPropertyTracerOffset, ValueType::kFloat, 0,
     [](ObjectBase& o, int, ValueVariant* out) { return getFloat(A::parameters(o).offset, out); },
     [](ObjectBase& o, int, const ValueVariant& v) {
       A::setOffset(o, v.asFloat());
       return kOk;
     }},
};

const PropertyDescriptor* SettingsGroup::findProperty(PropertyId id) const {
  // Ids missing from this table are looked up in the base class, so an entry here takes precedence
  // over one there.
  if (const PropertyDescriptor* entry = findPropertyIn(kProperties, id)) return entry;
  return ShapeGroup::findProperty(id);
}

SettingsGroup::SettingsGroup() = default;

// Calls this class's Detach by its qualified name, so the slot list is emptied before the base
// parts are destroyed.
SettingsGroup::~SettingsGroup() { SettingsGroup::Detach(); }

bool SettingsGroup::IsKindOf(ClassCode code) const {
  return code == kClassSettingsGroup || ShapeGroup::IsKindOf(code);
}

void SettingsGroup::Detach() {
  mAnchorSlots.Clear();
  ShapeGroup::Detach();
}

// --- settings ---------------------------------------------------------------------------------

void SettingsGroup::setSectionValue(float value) {
  // The minimum is the lowest value kept: anything at or below it becomes the minimum itself.
  if (!(value > kMinSectionValue)) value = kMinSectionValue;  // NaN too
  mSectionValue = value;
}

std::int32_t SettingsGroup::publicRenderMode() const {
  // The inverse of the table in setPublicRenderMode, and the two must be changed together. Stored
  // mode 0 reads as code 4, and code 4 maps back to mode 0. Stored mode 2, and any value not
  // listed, reads as 0.
  switch (mSettings.worldRenderMode) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 5:
      return 5;
    case 6:
      return 6;
    default:
      return 0;
  }
}

void SettingsGroup::setPublicRenderMode(std::int32_t code) {
  constexpr std::int32_t kModeOfCode[] = {2, 3, 4, 1, 0, 5, 6};
  // Clamping keeps the index inside the seven entries. Code -1 is taken as 0 and gives mode 2;
  // code 9 is taken as 6, whose mode 6 is refused, so nothing changes.
  const std::int32_t mode = kModeOfCode[std::clamp(code, 0, kLastRenderMode)];
  // Code 3 gives mode 1, which is stored if it is new. Code 2 gives mode 4, which is refused, and
  // the method ends without a refresh.
  if (!SettingsAccess::setStoredRenderMode(*this, mode)) return;
  // A group without a universe still stores the mode; there are just no cameras to refresh.
  if (Universe* world = SettingsAccess::universe(*this)) world->RefreshRayTracedCameras();
}

// The values for records that hold none of these settings. They are assigned directly, so each has
// to obey the setters' rules by itself, such as a sample count from the list and a choice from 1
// to 3. The section value is left out because some of those records do carry it.
void SettingsGroup::applyOlderDefaults() {
  mSettings.switchA = true;
  mSettings.switchB = true;
  mSettings.showChangedObjects = true;
  mSettings.progressBar = false;
  mSettings.switchC = false;
  mSettings.levelA = 4;
  mSettings.levelB = 1;
  mSettings.choice = 2;
  mSettings.samplesPerPixel = 5;
  mSettings.threshold = 0.1f;
  mSettings.worldRenderMode = 5;
  mSettings.timeSlice = 250;
  mParameters.enabled = true;
  mParameters.budget = 20000;
  mParameters.count = 10;
  mParameters.factorA = 0.07f;
  mParameters.factorB = 0.5f;
  mParameters.offset = 0.0f;
}

// --- part flag and index ----------------------------------------------------------------------

void SettingsGroup::SetPartFlag(bool on) {
  for (int i = 0; i < mResources.count(); ++i) {
    auto* resource = mResources.getAs<ObjectBase>(i);
    // Of the resources, just embedded data takes the flag. TypeCode is compared exactly, so a
    // class derived from it would not match if it has its own code.
    if (resource == nullptr || resource->TypeCode() != kClassEmbeddedData) continue;
    const std::uint8_t flags = resource->partFlags();
    // Sets or clears one bit and keeps the others. The casts are needed because the bit operations
    // yield int.
    resource->setPartFlags(on ? static_cast<std::uint8_t>(flags | kPartFlagSecond)
                              : static_cast<std::uint8_t>(flags & ~kPartFlagSecond));
  }
  ShapeGroup::SetPartFlag(on);
}

void SettingsGroup::SetPartIndex(int value) {
  for (int i = 0; i < mResources.count(); ++i) {
    auto* resource = mResources.getAs<ObjectBase>(i);
    // Embedded data receives the value as its load class; the group's own index is set by the base
    // call below.
    if (resource != nullptr && resource->TypeCode() == kClassEmbeddedData) resource->setLoadClass(value);
  }
  ShapeGroup::SetPartIndex(value);
}

// --- section lists ----------------------------------------------------------------------------

bool SettingsGroup::appendTo(PointerArray& list, ObjectBase* object) {
  if (object == nullptr) return false;
  // Grows a full list in advance and gives up when the capacity answered has no room for one more
  // entry.
  if (list.count() == list.capacity() && list.Reserve(kListGrowth) < list.count() + 1) return false;
  if (!list.append(object)) return false;
  // Set after the append has succeeded, so an object that was not listed keeps its old index.
  object->SetTableIndex(tableIndex());
  return true;
}

// These wrappers differ just in the list they fill. None checks for duplicates, so appending the
// same object twice lists it twice.
bool SettingsGroup::AppendTriggerActionGroup(ObjectBase* group) { return appendTo(mTriggerActionGroups, group); }
bool SettingsGroup::AppendTrigger(ObjectBase* trigger) { return appendTo(mTriggers, trigger); }
bool SettingsGroup::AppendAction(ObjectBase* action) { return appendTo(mActions, action); }
bool SettingsGroup::AppendNode(ObjectBase* node) { return appendTo(mNodes, node); }
bool SettingsGroup::AppendAttribute(ObjectBase* attribute) { return appendTo(mAttributes, attribute); }
bool SettingsGroup::AppendResource(ObjectBase* resource) { return appendTo(mResources, resource); }

bool SettingsGroup::AppendVisualItem(ObjectBase* item) {
  if (item == nullptr) return false;
  // Repeats the growth step of appendTo because a visual item also has to be entered among the
  // anchored objects.
  if (mVisualItems.count() == mVisualItems.capacity() &&
      mVisualItems.Reserve(kListGrowth) < mVisualItems.count() + 1) {
    return false;
  }
  if (!mVisualItems.append(item)) return false;
  // IsSpatialNode is tested first because the cast is valid for spatial nodes alone. The result of
  // the anchoring does not affect the return value: the item is in the list either way.
  if (item->IsSpatialNode() && static_cast<SpatialNode*>(item)->isMovableObject()) AddAnchoredObject(item);
  item->SetTableIndex(tableIndex());
  return true;
}

void SettingsGroup::AddAnchoredObject(ObjectBase* item) {
  // Listed once: a second entry would outlive the object's removal.
  if (item == nullptr) return;
  // An item already listed skips both appends and goes on to the refresh of its slot number below.
  if (mAnchored.Find(item) < 0) {
    if (!mAnchored.append(item)) return;
    if (!mAnchorSlots.append(item)) {
      // Undoes the first append, so an item is never left in mAnchored without a slot.
      mAnchored.removeValue(item);
      return;
    }
  }
  // The slot is kept on the item's set (listing an item again refreshes it,
  // for a set bound after the item was listed).
  if (AnchorPointSet* set = anchorSetOf(item)) set->setAnchorSlot(mAnchorSlots.Find(item));
}

void SettingsGroup::RemoveAnchoredObject(ObjectBase* item) {
  if (item == nullptr) return;
  // This list is closed up by value, whereas the slot list below keeps its length.
  mAnchored.removeValue(item);
  AnchorPointSet* set = anchorSetOf(item);
  // The number kept on the set saves a search; -1 means none is known.
  int slot = set != nullptr ? set->anchorSlot() : -1;
  // The kept number is trusted just when the slot really holds this item; otherwise the list is
  // searched. This also covers items without a set.
  if (slot < 0 || slot >= mAnchorSlots.count() || mAnchorSlots.get(slot) != item) slot = mAnchorSlots.Find(item);
  // The slot is emptied, not removed, because other sets remember their own positions. With items
  // in slots 0, 1 and 2, removing the middle one leaves the last at 2; adding it again appends it
  // at slot 3.
  if (slot >= 0) mAnchorSlots.set(slot, nullptr);
  // Forgets the number, so the set does not point to an emptied slot.
  if (set != nullptr) set->setAnchorSlot(-1);
}

ObjectBase* SettingsGroup::FindLastNodeOfClass(ClassCode code) {
  // Searching from the end makes the node appended last win when several have the class. The class
  // code must match exactly, so derived classes with other codes are passed over.
  for (int i = mNodes.count() - 1; i >= 0; --i) {
    auto* node = mNodes.getAs<ObjectBase>(i);
    if (node != nullptr && node->TypeCode() == code) return node;
  }
  return nullptr;
}

PointerArray* SettingsGroup::sectionList(ObjectCategory category) {
  // Answers the group's own list, not a copy, so changes through the pointer take effect here. The
  // root category has no list and gives null.
  switch (category) {
    case kCategoryTriggerActionGroups:
      return &mTriggerActionGroups;
    case kCategoryTriggers:
      return &mTriggers;
    case kCategoryActions:
      return &mActions;
    case kCategoryNodes:
      return &mNodes;
    case kCategoryVisualItems:
      return &mVisualItems;
    case kCategoryAttributes:
      return &mAttributes;
    case kCategoryResources:
      return &mResources;
    case kCategoryRoot:
      break;
  }
  return nullptr;
}

void SettingsGroup::reserveList(ObjectCategory category, int n) {
  // Zero and negative sizes are ignored, as is a category without a list.
  if (n <= 0) return;
  if (PointerArray* list = sectionList(category)) list->Reserve(n);
}

// --- record -----------------------------------------------------------------------------------

ResultCode SettingsGroup::WriteBody(BinaryStreamWriter& writer) {
  // The field order below is the record format and must match the newest branch of ReadBody. The
  // tracer offset is not part of it.
  ResultCode result = ShapeGroup::WriteBody(writer);
  if (Failed(result)) return result;
  const RayTracingSettings& s = mSettings;
  const RayTracerParameters& p = mParameters;
  writeFloat(writer, mSectionValue);
  writer.WritePackedBools5(s.switchA, s.switchB, s.showChangedObjects, s.progressBar, s.switchC);
  writer.WriteInt32(s.levelA);
  writer.WriteInt32(s.levelB);
  writer.WriteInt32(s.timeSlice);
  // The stored mode is written, not the public code, and ReadBody hands it to the rule for stored
  // modes. The size arguments here and in the next line must equal those used when reading.
  writer.WriteSizedInt(8, static_cast<std::uint32_t>(s.worldRenderMode));
  writer.WriteSizedInt(4, static_cast<std::uint32_t>(s.choice));
  writer.WriteInt32(s.samplesPerPixel);
  writeFloat(writer, s.threshold);
  writer.WriteBool(p.enabled);
  writer.WriteInt32(p.budget);
  writer.WriteInt32(p.count);
  writeFloat(writer, p.factorA);
  writeFloat(writer, p.factorB);
  // The single writes are not checked one by one; the writer's status answers for them together.
  return writer.status();
}

ResultCode SettingsGroup::ReadBody(BinaryStreamReader& reader) {
  ResultCode result = ShapeGroup::ReadBody(reader);
  if (Failed(result)) return result;
  // The section value came with 3.0.47, before the other settings. It is stored at once, so it
  // remains even if a later read fails.
  if (reader.IsVersionAtLeast(3, 0, 47)) {
    float value = 0.0f;
    result = readFloat(reader, &value);
    if (Failed(result)) return result;
    setSectionValue(value);
  }
  // Records before 3.0.51 end here and take the fixed older values instead.
  if (!reader.IsVersionAtLeast(3, 0, 51)) {
    applyOlderDefaults();
    return kOk;
  }

  // Every value is read first, then handed to its setter's rule.
  bool switchA = mSettings.switchA;
  // Switches B, changed objects and progress are in each layout from here on, so plain false will
  // do. A and C start from the stored values because some layouts lack them.
  bool switchB = false;
  bool showChanged = false;
  bool progress = false;
  bool switchC = mSettings.switchC;
  // The packed group grew over time: three switches in 3.0.51 and 3.0.52, a fourth, C, from
  // 3.0.53, and A in front from 3.0.54. The matching call must be used, or the values land in the
  // wrong switches.
  if (reader.IsVersionAtLeast(3, 0, 54)) {
    reader.ReadPackedBools5(&switchA, &switchB, &showChanged, &progress, &switchC);
  } else if (reader.IsVersionAtLeast(3, 0, 53)) {
    reader.ReadPackedBools4(&switchB, &showChanged, &progress, &switchC);
  } else {
    reader.ReadPackedBools3(&switchB, &showChanged, &progress);
  }
  std::int32_t levelA = 0;
  std::int32_t levelB = 0;
  std::int32_t timeSlice = 0;
  std::int32_t mode = 0;
  reader.ReadInt32(&levelA);
  reader.ReadInt32(&levelB);
  reader.ReadInt32(&timeSlice);
  reader.ReadSizedInt(8, &mode);
  // Choice, sample count and threshold are present from 3.0.53 on. For older records the locals
  // keep the stored values, so their setters below find nothing to change.
  const bool full = reader.IsVersionAtLeast(3, 0, 53);
  std::int32_t choice = mSettings.choice;
  std::int32_t samples = mSettings.samplesPerPixel;
  float threshold = mSettings.threshold;
  if (full) {
    reader.ReadSizedInt(4, &choice);
    reader.ReadInt32(&samples);
    result = readFloat(reader, &threshold);
    if (Failed(result)) return result;
  }
  bool enabled = false;
  std::int32_t budget = 0;
  std::int32_t count = 0;
  float factorA = 0.0f;
  float factorB = 0.0f;
  reader.ReadBool(&enabled);
  reader.ReadInt32(&budget);
  reader.ReadInt32(&count);
  result = readFloat(reader, &factorA);
  if (Failed(result)) return result;
  result = readFloat(reader, &factorB);
  if (Failed(result)) return result;
  // Catches a failure in the reads whose results were not looked at, before any of these values is
  // stored. A broken record thus leaves the settings and parameters as they were.
  result = reader.status();
  if (Failed(result)) return result;

  using A = SettingsAccess;
  // Uses the same rules as the properties, so out-of-range numbers in a record are corrected: a
  // level of 15 becomes 10, a budget of 0 becomes 1000. The render mode goes through the
  // stored-mode rule, which does not refresh the cameras.
  A::tracerBool(*this, &RayTracingSettings::switchA, switchA);
  A::tracerBool(*this, &RayTracingSettings::switchB, switchB);
  A::displayBool(*this, &RayTracingSettings::showChangedObjects, showChanged);
  A::displayBool(*this, &RayTracingSettings::progressBar, progress);
  A::displayBool(*this, &RayTracingSettings::switchC, switchC);
  A::setLevel(*this, &RayTracingSettings::levelA, levelA);
  A::setLevel(*this, &RayTracingSettings::levelB, levelB);
  A::setTimeSlice(*this, timeSlice);
  // A mode that is no camera render mode, or one that is refused, leaves
  // the stored one.
  A::setStoredRenderMode(*this, mode);
  // A choice outside 1 to 3 leaves the stored one, unlike the levels, which are clamped.
  A::setChoice(*this, choice);
  A::setSamples(*this, samples);
  A::setThreshold(*this, threshold);
  A::paramBool(*this, enabled);
  A::setBudget(*this, budget);
  A::setCount(*this, count);
  A::setFactor(*this, &RayTracerParameters::factorA, factorA);
  A::setFactor(*this, &RayTracerParameters::factorB, factorB);
  // Reading a record counts as a change of it.
  ++mSettings.tracerRevision;
  // These steps come on top of those made by the setters, so the revisions move even when the
  // record holds the same values as before.
  ++mSettings.displayRevision;
  ++mParameters.revision;
  return kOk;
}

}  // namespace kestrane
