// AnchorSetBuilder: the bytes of an anchor-point-set body by its documented
// layout (the ObjectBase bools from 3.0.39, flags, texts, sources, targets,
// entry-number map), for the record tests and the fuzz seeds.
#pragma once

#include "tests/support/StreamBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::test {

struct AnchorEntryPlan {
  std::uint8_t flags = 0;  // bit 0: target
  std::string snapTypes;
  std::uint8_t nature = 1;
  std::vector<std::uint8_t> parameters;  // as many as the nature has
  float pose[3] = {0.0f, 0.0f, 0.0f};   // nature 7
  float euler[3] = {0.0f, 0.0f, 0.0f};  // nature 7, the Rotation record's Euler form
  float snapDist = 1.0f;
  float distRange = 1.0f;
  float unsnapDist = 1.0f;
};

struct AnchorSetPlan {
  int build = 46;  // version 3.0.build
  std::uint8_t flags = 0x11;
  std::string snapTypes;
  std::string translationModes;
  std::string rotationModes;
  std::vector<AnchorEntryPlan> sources;
  std::vector<AnchorEntryPlan> targets;
  // Empty: 0 .. entries - 1.
  std::vector<std::int32_t> map;
  bool defaultMap = true;
  // Overrides of the count fields (-1: the list's size).
  std::int32_t sourceCount = -1;
  std::int32_t targetCount = -1;
};

Bytes anchorSetBody(const AnchorSetPlan& plan);

}  // namespace kestrane::test
