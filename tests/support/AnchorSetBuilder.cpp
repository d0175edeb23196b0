/*
 * Serialises an anchor set plan field by field into record bytes, with the plan's build number
 * deciding which optional fields appear and one helper writing source and target entries alike.
 */
#include "tests/support/AnchorSetBuilder.h"

namespace kestrane::test {

namespace {

void appendEntry(RecordBuilder* b, const AnchorEntryPlan& e, int build) {
  b->U8(e.flags).Text(e.snapTypes).U8(e.nature);
  for (std::uint8_t p : e.parameters) b->U8(p);
  if (e.nature == 7) {
    b->F32(e.pose[0]).F32(e.pose[1]).F32(e.pose[2]);
    b->U8(1).F32(e.euler[0]).F32(e.euler[1]).F32(e.euler[2]);
  }
  // Bit 0 of the entry's own flags, not the list it sits in, ends the entry before the distances.
  if ((e.flags & 1) != 0) return;
  if (build >= 37) b->F32(e.snapDist).F32(e.distRange);
  if (build >= 46) b->F32(e.unsnapDist);
}

}  // namespace

Bytes anchorSetBody(const AnchorSetPlan& plan) {
  RecordBuilder b;
  if (plan.build >= 39) b.U8(0);  // ObjectBase: no name, no dynamic properties
  b.U8(plan.flags).Text(plan.snapTypes);
  if (plan.build >= 40) b.Text(plan.translationModes).Text(plan.rotationModes);
  // An override changes only the number written: sourceCount 5 with two sources writes 5, then two
  // entries.
  b.I32(plan.sourceCount != -1 ? plan.sourceCount : static_cast<std::int32_t>(plan.sources.size()));
  for (const AnchorEntryPlan& e : plan.sources) appendEntry(&b, e, plan.build);
  b.I32(plan.targetCount != -1 ? plan.targetCount : static_cast<std::int32_t>(plan.targets.size()));
  for (const AnchorEntryPlan& e : plan.targets) appendEntry(&b, e, plan.build);
  std::vector<std::int32_t> map = plan.map;
  // The default map replaces plan.map, so a custom map needs defaultMap false; 2 sources and 1
  // target give 0, 1, 2.
  if (plan.defaultMap) {
    map.clear();
    const std::size_t n = plan.sources.size() + plan.targets.size();
    for (std::size_t i = 0; i < n; ++i) map.push_back(static_cast<std::int32_t>(i));
  }
  b.I32(static_cast<std::int32_t>(map.size()));
  for (std::int32_t v : map) b.I32(v);
  return b.Build();
}

}  // namespace kestrane::test
