// SettingsGroup: the root group of one world section. It is the section's
// root ShapeGroup, its RegistrySection (the lists in which the universe files
// every object of the section by category, with the anchored objects and
// their slots), and the holder of the section's settings: the section value,
// the ray-tracing and display settings that the views and the ray tracer
// read, and the ray-tracer parameters, each record with its revision count.
// Also here: RayTracingSettings, RayTracerParameters, SnapSampleCount.
#pragma once

#include "core/PointerArray.h"
#include "scene/ShapeGroup.h"
#include "world/UniverseRegistry.h"

#include <cstdint>

namespace kestrane {

inline constexpr ClassCode kClassSettingsGroup = 10;

// Settings group properties.
inline constexpr PropertyId kPropertyViewportWidth = 30003001;
inline constexpr PropertyId kPropertyViewportHeight = 30003002;
inline constexpr PropertyId kPropertyViewFrameRate = 30003003;
// kPropertySectionValue (30003004) is declared with the universe.
inline constexpr PropertyId kPropertyActiveCameraValue = 30003005;
inline constexpr PropertyId kPropertyTraceLevelA = 30003101;
inline constexpr PropertyId kPropertyTraceLevelB = 30003102;
inline constexpr PropertyId kPropertyTraceSwitchB = 30003103;
inline constexpr PropertyId kPropertyShowChangedObjects = 30003104;
inline constexpr PropertyId kPropertyProgressBar = 30003105;
inline constexpr PropertyId kPropertyWorldRenderMode = 30003106;
inline constexpr PropertyId kPropertyTraceTimeSlice = 30003107;
inline constexpr PropertyId kPropertyTraceChoice = 30003108;
inline constexpr PropertyId kPropertySamplesPerPixel = 30003109;
inline constexpr PropertyId kPropertyTraceThreshold = 30003110;
inline constexpr PropertyId kPropertyTraceSwitchC = 30003111;
inline constexpr PropertyId kPropertyTraceSwitchA = 30003112;
inline constexpr PropertyId kPropertyTracerEnabled = 30003201;
inline constexpr PropertyId kPropertyTracerBudget = 30003202;
inline constexpr PropertyId kPropertyTracerCount = 30003203;
inline constexpr PropertyId kPropertyTracerFactorA = 30003204;
inline constexpr PropertyId kPropertyTracerFactorB = 30003205;
inline constexpr PropertyId kPropertyTracerOffset = 30003206;

// The ray-tracing and display settings of a section, in record order.
struct RayTracingSettings {
  bool switchA = true;
  std::int32_t levelA = 4;   // 0 to 10
  std::int32_t levelB = 1;   // 0 to 10
  std::int32_t choice = 2;   // 1 to 3
  std::int32_t samplesPerPixel = 5;  // one of 1, 5, 9, 16, 256
  float threshold = 0.1f;    // 0 to 1
  bool switchB = true;
  bool showChangedObjects = true;  // over the traced image
  bool progressBar = false;
  std::int32_t worldRenderMode = 5;  // a camera render mode, stored form
  std::int32_t timeSlice = 500;      // milliseconds, at least 50
  bool switchC = true;
  // Raised by every stored change of the settings that the tracer copies,
  // and of those that the views read.
  std::int32_t tracerRevision = 0;
  std::int32_t displayRevision = 0;
};

// The parameters of the tracer's light pass.
struct RayTracerParameters {
  bool enabled = true;
  std::int32_t budget = 20000;  // at least 1000
  std::int32_t count = 4;       // at least 1
  float factorA = 0.07f;        // 0 to 1
  float factorB = 0.5f;         // 0 to 1
  float offset = 0.0f;          // at least 0; not streamed
  std::int32_t revision = 0;
};

// The nearest of 1, 5, 9, 16 and 256 (a tie goes to the smaller), after
// negative values count as 0 and values above 256 as 256.
[[nodiscard]] std::int32_t SnapSampleCount(std::int32_t n);

class SettingsGroup : public ShapeGroup, public RegistrySection {
 public:
  // Each section list grows by this many entries when it is full.
  static constexpr int kListGrowth = 64;
  static constexpr float kMinSectionValue = 0.0001f;

  SettingsGroup();
  // Detaches, then frees the nine lists.
  ~SettingsGroup() override;

  // --- object operations --------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassSettingsGroup; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  // Empties the anchor-slot list, then the group detach.
  void Detach() override;
  // Its name is never streamed.
  [[nodiscard]] bool HasStoredName() const override { return false; }
  [[nodiscard]] std::uint16_t BeginTag() const override { return 106; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 107; }

  // --- family operations --------------------------------------------------------------------
  [[nodiscard]] bool IsSettingsGroup() const override { return true; }
  [[nodiscard]] bool AllowsPositionChange() const override { return false; }
  [[nodiscard]] bool AllowsOrientationChange() const override { return false; }
  [[nodiscard]] bool AllowsScaleChange() const override { return false; }
  // The section's embedded data objects first, then the group's members.
  void SetPartFlag(bool on) override;
  void SetPartIndex(int value) override;

  // --- RegistrySection ----------------------------------------------------------------------
  [[nodiscard]] ObjectBase* sectionGroup() override { return this; }
  // Each appends the object (the list growing by kListGrowth when full) and
  // gives it the group's table index; false for null or when memory runs out.
  bool AppendTriggerActionGroup(ObjectBase* group) override;
  bool AppendTrigger(ObjectBase* trigger) override;
  bool AppendAction(ObjectBase* action) override;
  bool AppendNode(ObjectBase* node) override;
  // An item that carries an AnchorPointSet (node flag bit 3) also joins the
  // anchored objects.
  bool AppendVisualItem(ObjectBase* item) override;
  bool AppendAttribute(ObjectBase* attribute) override;
  bool AppendResource(ObjectBase* resource) override;
  // Appended to the anchored objects and to the anchor slots (nothing when
  // it is anchored already).
  void AddAnchoredObject(ObjectBase* item) override;
  // Leaves the anchored objects; its slot becomes null (the slot list keeps
  // its length).
  void RemoveAnchoredObject(ObjectBase* item) override;
  [[nodiscard]] ObjectBase* FindLastNodeOfClass(ClassCode code) override;
  [[nodiscard]] PointerArray* sectionList(ObjectCategory category) override;
  [[nodiscard]] PointerArray* anchoredObjects() override { return &mAnchored; }
  void reserveList(ObjectCategory category, int n) override;
  // The same object by slot; an emptied slot holds null.
  [[nodiscard]] const PointerArray& anchorSlots() const { return mAnchorSlots; }

  // --- settings -----------------------------------------------------------------------------
  [[nodiscard]] float sectionValue() const { return mSectionValue; }
  // Values not above kMinSectionValue (and NaN) become kMinSectionValue.
  void setSectionValue(float value);
  [[nodiscard]] const RayTracingSettings& rayTracingSettings() const { return mSettings; }
  [[nodiscard]] const RayTracerParameters& tracerParameters() const { return mParameters; }
  // The world render mode in its public code: mode 0 reads 4, 1 reads 3,
  // 3 reads 1, 4 reads 2, 5 and 6 themselves, any other mode 0.
  [[nodiscard]] std::int32_t publicRenderMode() const;
  // Clamped to 0..6 and mapped to a mode (1 -> 3, 2 -> 4, 3 -> 1, 4 -> 0,
  // 0 -> 2, 5 and 6 themselves); modes 4 and 6 are refused. A new mode is
  // stored (the display revision goes up) and the universe refreshes its
  // ray-traced cameras.
  void setPublicRenderMode(std::int32_t code);

  // --- record -------------------------------------------------------------------------------
  // The visual-node body, then the section value and the two records.
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // The section value from 3.0.47, the records from 3.0.51 (older streams
  // get the older defaults); every value read goes through its setter's rule.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];
  // The setters' rules, shared by the property table and the body reader.
  friend struct SettingsAccess;

  bool appendTo(PointerArray& list, ObjectBase* object);
  void applyOlderDefaults();

  // The section lists, by category.
  PointerArray mTriggerActionGroups;
  PointerArray mTriggers;
  PointerArray mActions;
  PointerArray mNodes;
  PointerArray mVisualItems;
  PointerArray mAttributes;
  PointerArray mResources;
  PointerArray mAnchored;
  PointerArray mAnchorSlots;
  float mSectionValue = 0.01f;
  RayTracingSettings mSettings;
  RayTracerParameters mParameters;
};

}  // namespace kestrane
