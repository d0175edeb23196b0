// PropertyId: the signed 32-bit number by which a property of an object is
// reached, family digit x 10,000,000 + group x 1,000 + index (families: 1
// resources, 2 attributes and frames, 3 visual items and lights, 4 nodes and
// behaviours, 5 actions, 6 triggers, 7 other objects). Holds the ids that the
// object model itself uses. Any file may include this header.
#pragma once

#include <cstdint>

namespace kestrane {

using PropertyId = std::int32_t;

// Stands for any property in queries and matches.
inline constexpr PropertyId kAnyProperty = -2;
// An ObjectLink on the whole object rather than one property.
inline constexpr PropertyId kWholeObject = -1;

// Scene nodes.
inline constexpr PropertyId kPropertyActive = 40000001;
inline constexpr PropertyId kPropertyNodeFlag = 40000003;

// Transforms: position, orientation (Euler angles), scale.
inline constexpr PropertyId kPropertyTransformPosition = 20002000;
inline constexpr PropertyId kPropertyTransformOrientation = 20002004;
inline constexpr PropertyId kPropertyTransformScale = 20002005;

// Written through a property reference even where the target does not say
// that it is writable.
inline constexpr PropertyId kPropertyAlwaysSettable = 50000001;

// Ids rewritten for links of old streams.
inline constexpr PropertyId kPropertyMaterialMainColor = 20001005;
inline constexpr PropertyId kPropertyLegacyParticleColor = 40301003;
inline constexpr PropertyId kPropertyParticleAnimatorActive = 40301015;

// Dynamic (custom) properties live above kCustomPropertyFloor, up to and
// including kCustomPropertyCeiling.
inline constexpr PropertyId kCustomPropertyFloor = 10499999;
inline constexpr PropertyId kCustomPropertyCeiling = 10600000;

[[nodiscard]] constexpr bool isCustomPropertyId(PropertyId id) {
  return id > kCustomPropertyFloor && id <= kCustomPropertyCeiling;
}

}  // namespace kestrane
