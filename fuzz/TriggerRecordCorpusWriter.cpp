// Writes the seed corpus of trigger_record_fuzzer from the documented record
// layout (the test builders, not the player's own writer):
//   trigger_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;

// Success needs a full write and a successful close; the close runs even when the write came up
// short, so no handle is left open.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0) and readers (byte 1).
enum Version { k1_0_829, k1_0_830, k1_5_105, k1_5_110, k1_5_114, k1_5_115, k1_5_123, k3_0_50 };
// Indexed by Version, so both lists must keep the same order. Each entry is major * 1000000 +
// minor * 1000 + build, for example 1.5.105 as 1005105, which lets the layout checks below compare
// a version as one number.
constexpr long kVersionNumbers[] = {1000829, 1000830, 1005105, 1005110, 1005114, 1005115, 1005123, 3000050};
enum Reader {
  kTrigger = 0, kTouch = 1, kKey = 2, kNotify = 3, kBinding = 4,
  kTwoObject = 5, kPoint = 6, kMatch = 7, kObjectState = 8, kPropertyChange = 9,
  kPropertyCompare = 10, kCondition = 11, kTimeList = 12, kPeriodic = 13, kRate = 14,
  kSelection = 15
};

// The fuzzer world's reference indexes.
enum Ref : std::int32_t {
  kStopping = 0, kLinkLike = 1, kComposite = 2, kHeld = 3, kWatched = 4, kOther = 5,
  kFirstTransform = 6, kSecondTransform = 7, kExpression = 8, kSelectionGroup = 9
};

// The defaults form a complete binding, so an empty {} in the event lists below stands for one
// that refers to kStopping. Designated initialisers rely on the declaration order of these fields.
struct Binding {
  std::uint8_t triggerMode = 1;
  std::uint8_t actionCode = 1;
  std::uint8_t playMode = 1;
  std::uint8_t endBehaviour = 2;
  std::int32_t modifiers = 0;
  std::int32_t repeatLimit = 100000;
  float delay = 0.0f;
  float interval = 0.0f;
  std::int32_t action = kStopping;
};

void binding(RecordBuilder* b, const Binding& f) {
  // The order is the record layout: four single bytes, then five four-byte fields, 24 bytes a
  // binding.
  b->U8(f.triggerMode).U8(f.actionCode).U8(f.playMode).U8(f.endBehaviour);
  b->I32(f.modifiers).I32(f.repeatLimit).F32(f.delay).F32(f.interval).I32(f.action);
}

// An initializer_list does not own its elements, so an Event is valid only within the call whose
// braces created it; storing one for later would leave its bindings dangling.
struct Event {
  std::initializer_list<Binding> bindings;
  const char* name;
};

// Each event is its binding count, the bindings and then the name, so a reader must get through
// every binding before it finds the name. An event without bindings still writes a zero count and
// its name.
void links(RecordBuilder* b, std::initializer_list<Event> events) {
  b->I32(static_cast<std::int32_t>(events.size()));
  for (const Event& event : events) {
    b->I32(static_cast<std::int32_t>(event.bindings.size()));
    for (const Binding& f : event.bindings) binding(b, f);
    b->Text(event.name);
  }
}

// The object body (no name, no dynamic properties), then the enabled byte
// where the version has it.
void triggerBody(RecordBuilder* b, Version version, bool enabled) {
  b->U8(0x00);
  // 1.5.110 is the last version in the table without this byte: the trigger_1_5_110 seed goes
  // straight from the object body to the event count, while touch_background_1_5_114 has the byte.
  if (kVersionNumbers[version] > 1005110) b->U8(enabled ? 1 : 0);
}

// The version given here only fills the header byte. rest must already be built for the same
// version, or the header would announce a layout that the body does not have.
Bytes seed(Version version, Reader reader, const RecordBuilder& rest) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(version)).U8(static_cast<std::uint8_t>(reader)).Raw(rest.Build());
  return b.Build();
}

// Three events with two, one and one bindings; the second event has an empty name, and the
// bindings refer to three different objects.
RecordBuilder plainTrigger(Version version) {
  RecordBuilder b;
  triggerBody(&b, version, true);
  links(&b, {{{{}, {.triggerMode = 2, .actionCode = 3, .modifiers = 1, .delay = 0.5f}}, "OnClick"},
             {{{.triggerMode = 3, .actionCode = 8, .action = kComposite}}, ""},
             {{{.actionCode = 5, .endBehaviour = 4, .action = kLinkLike}}, "OnOther"}});
  return b;
}

RecordBuilder touchTrigger(Version version, std::uint8_t cursor, std::uint8_t mode) {
  RecordBuilder b;
  triggerBody(&b, version, true);
  b.U8(cursor).U8(mode);
  // From 1.5.115 on, one more byte follows the mode. The 1.5.114 and 1.5.115 touch seeds stand on
  // either side of this switch.
  if (kVersionNumbers[version] >= 1005115) b.U8(1);
  links(&b, {{{{}}, "Left"},
             {{}, "Middle"},
             {{{.actionCode = 4, .endBehaviour = 6, .action = kHeld}}, "Right"},
             {{{.modifiers = 2, .interval = 1.0f}}, "Over"}});
  // The reference comes after the links and only in mode 1; the seeds with modes 2, 3 and 9 end at
  // the last event name.
  if (mode == 1) b.I32(kWatched);
  return b;
}

RecordBuilder keyTrigger(Version version, int events, std::uint8_t group) {
  RecordBuilder b;
  triggerBody(&b, version, true);
  // 1.0.829 has no group byte, so its three key seeds ignore the group argument and differ only in
  // the event count: 26, 4 and 7.
  if (kVersionNumbers[version] > 1000829) b.U8(group);
  b.I32(events);
  for (int i = 0; i < events; ++i) {
    // Only the seventeenth event, named Q, gets a binding, so the seeds with 26 events contain one
    // and those with 15, 7 or 4 contain none.
    if (i == 16) {
      b.I32(1);
      binding(&b, {.modifiers = 2});
    } else {
      b.I32(0);
    }
    b.Text(std::string(1, static_cast<char>('A' + i % 26)));
  }
  return b;
}

// The only builder here that writes the enabled byte as 0.
RecordBuilder notifyTrigger(Version version) {
  RecordBuilder b;
  triggerBody(&b, version, false);
  links(&b, {{{{.action = kComposite}}, "StreamLoaded"}, {{{.repeatLimit = 1}}, "WorldStarted"}});
  return b;
}

// The body of a polled trigger (the trigger body, then `fields`), then its
// links with `events` events (the first bound), then `refs`.
RecordBuilder polled(const RecordBuilder& fields, int events, const RecordBuilder& refs) {
  // The body is fixed at 3.0.50, so a seed built from this must pass k3_0_50 to seed() too. The
  // references go last, after the links, which is why they come in apart from the fields.
  RecordBuilder b;
  triggerBody(&b, k3_0_50, true);
  b.Raw(fields.Build());
  b.I32(events);
  for (int i = 0; i < events; ++i) {
    if (i == 0) {
      b.I32(1);
      binding(&b, {.delay = 0.2f});
    } else {
      b.I32(0);
    }
    b.Text(i == 0 ? "AtTime" : "Event");
  }
  b.Raw(refs.Build());
  return b;
}

// A bare binding, with no object body, event count or name around it.
RecordBuilder bindingRecord(const Binding& f) {
  RecordBuilder b;
  binding(&b, f);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "trigger_record_fuzzer";
  std::filesystem::create_directories(dir);

  // Announces 0x7fffffff events but holds only one, with no bindings and an empty name, so the
  // bytes run out long before the count does.
  RecordBuilder badCount;
  triggerBody(&badCount, k3_0_50, true);
  badCount.I32(0x7fffffff).I32(0).Text("");

  struct Seed {
    const char* name;
    Bytes bytes;
  };
  const Seed seeds[] = {
      {"trigger_3_0_50", seed(k3_0_50, kTrigger, plainTrigger(k3_0_50))},
      {"trigger_1_5_110", seed(k1_5_110, kTrigger, plainTrigger(k1_5_110))},
      {"trigger_1_5_105", seed(k1_5_105, kTrigger, plainTrigger(k1_5_105))},
      {"trigger_event_count_too_large", seed(k3_0_50, kTrigger, badCount)},
      {"touch_attached", seed(k3_0_50, kTouch, touchTrigger(k3_0_50, 12, 1))},
      {"touch_view_wide", seed(k3_0_50, kTouch, touchTrigger(k3_0_50, 7, 2))},
      {"touch_background_1_5_114", seed(k1_5_114, kTouch, touchTrigger(k1_5_114, 3, 3))},
      {"touch_1_5_115", seed(k1_5_115, kTouch, touchTrigger(k1_5_115, 19, 1))},
      {"touch_out_of_range", seed(k1_5_123, kTouch, touchTrigger(k1_5_123, 20, 9))},
      {"key_letters", seed(k3_0_50, kKey, keyTrigger(k3_0_50, 26, 1))},
      {"key_pad", seed(k1_0_830, kKey, keyTrigger(k1_0_830, 15, 4))},
      {"key_old_letters", seed(k1_0_829, kKey, keyTrigger(k1_0_829, 26, 0))},
      {"key_old_arrows", seed(k1_0_829, kKey, keyTrigger(k1_0_829, 4, 0))},
      {"key_old_other_count", seed(k1_0_829, kKey, keyTrigger(k1_0_829, 7, 0))},
      {"notify", seed(k3_0_50, kNotify, notifyTrigger(k3_0_50))},
      {"binding", seed(k3_0_50, kBinding, bindingRecord({.triggerMode = 2, .actionCode = 4, .delay = 0.3f}))},
      {"binding_old_end_2", seed(k1_5_105, kBinding, bindingRecord({.endBehaviour = 2, .action = kComposite}))},
      {"binding_wrong_kind", seed(k3_0_50, kBinding, bindingRecord({.action = kOther}))},
      {"two_object_proximity",
       seed(k3_0_50, kTwoObject,
            polled(RecordBuilder().F32(0.5f).U8(0), 2, RecordBuilder().I32(kFirstTransform).I32(kSecondTransform)))},
      {"point_proximity",
       seed(k3_0_50, kPoint,
            polled(RecordBuilder().F32(1.0f).F32(0.0f).F32(0.0f).F32(0.5f).U8(1), 2,
                   RecordBuilder().I32(kFirstTransform)))},
      {"transform_match",
       seed(k3_0_50, kMatch,
            polled(RecordBuilder().U8(1).F32(0.0f).F32(6.2831855f).F32(0.0f).F32(0.1f).U8(0), 2,
                   RecordBuilder().I32(kFirstTransform)))},
      {"object_state", seed(k3_0_50, kObjectState, polled(RecordBuilder(), 1, RecordBuilder().I32(kSecondTransform)))},
      {"property_change",
       seed(k3_0_50, kPropertyChange,
            polled(RecordBuilder().F32(0.05f), 1, RecordBuilder().I32(kFirstTransform).I32(20002001).I32(0)))},
      {"property_compare",
       seed(k3_0_50, kPropertyCompare,
            polled(RecordBuilder().I32(2).F32(0.1f).I32(2).F32(0.5f), 2,
                   RecordBuilder().I32(kFirstTransform).I32(20002001).I32(0)))},
      {"expression_condition", seed(k3_0_50, kCondition, polled(RecordBuilder(), 3, RecordBuilder().I32(kExpression)))},
      {"time_list",
       seed(k3_0_50, kTimeList, polled(RecordBuilder().I32(3).F32(1.0f).F32(2.0f).F32(3.0f), 3, RecordBuilder()))},
      {"periodic_timer",
       seed(k3_0_50, kPeriodic, polled(RecordBuilder().F32(0.0f).F32(100.0f).F32(10.0f).U8(0), 4, RecordBuilder()))},
      {"periodic_timer_tiny_period",
       seed(k3_0_50, kPeriodic, polled(RecordBuilder().F32(0.0f).F32(120.0f).F32(1e-30f).U8(0), 4, RecordBuilder()))},
      {"rate_threshold", seed(k3_0_50, kRate, polled(RecordBuilder().F32(20.0f), 2, RecordBuilder()))},
      {"selection",
       seed(k3_0_50, kSelection,
            polled(RecordBuilder().U8(1).U8(7).U8(1).F32(1.0f).F32(1.0f).F32(0.0f).F32(1.0f), 2,
                   RecordBuilder().I32(kSelectionGroup)))},
  };
  // The records are already complete in memory here. The first failed write ends the run, and
  // seeds written before it stay on disk.
  for (const Seed& s : seeds) {
    if (!writeFile(dir / s.name, s.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
