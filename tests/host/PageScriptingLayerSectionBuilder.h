// The bytes of the published-parameter section of a universe block, field
// by field as the documented layout has them (handle count, handle records,
// then the group section with its length), for the tests and the fuzz seeds.
// Counted fields can be overridden to make corrupt input.
#pragma once

#include "tests/support/StreamBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::test {

struct ParameterHandlePlan {
  std::string name;
  std::uint8_t unit = 0;
  std::uint32_t objectRef = 0xFFFFFFFFu;
  std::int32_t propertyId = 0;
  std::int32_t element = 0;
};

struct ParameterSectionPlan {
  std::vector<ParameterHandlePlan> handles;
  bool groupSection = true;  // streams newer than 3.0.4
  std::vector<std::vector<std::int32_t>> groups;
  // Overrides of the counted fields (the bytes stay as the plan has them).
  std::int64_t handleCountField = -1;
  std::int64_t groupLengthField = -1;
  std::int64_t groupCountField = -1;
};

// The handle count, the handle records (name, unit byte, link record) and
// the group section with its length.
inline Bytes BuildParameterSection(const ParameterSectionPlan& plan) {
  RecordBuilder b;
  b.U32(plan.handleCountField >= 0 ? static_cast<std::uint32_t>(plan.handleCountField)
                                   : static_cast<std::uint32_t>(plan.handles.size()));
  for (const ParameterHandlePlan& handle : plan.handles) {
    b.Text(handle.name).U8(handle.unit).U32(handle.objectRef);
    b.I32(handle.propertyId).I32(handle.element);
  }
  if (plan.groupSection) {
    RecordBuilder groups;
    groups.U32(plan.groupCountField >= 0 ? static_cast<std::uint32_t>(plan.groupCountField)
                                         : static_cast<std::uint32_t>(plan.groups.size()));
    for (const auto& group : plan.groups) {
      groups.U32(static_cast<std::uint32_t>(group.size()));
      for (std::int32_t index : group) groups.I32(index);
    }
    const Bytes body = groups.Build();
    b.U32(plan.groupLengthField >= 0 ? static_cast<std::uint32_t>(plan.groupLengthField)
                                     : static_cast<std::uint32_t>(body.size()));
    b.Raw(body);
  }
  return b.Build();
}

}  // namespace kestrane::test
