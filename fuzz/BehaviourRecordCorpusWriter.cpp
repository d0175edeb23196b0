// Writes the seed corpus of behaviour_record_fuzzer from the documented
// record layout (the test builders, not the player's own writer):
//   behaviour_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

using kestrane::test::Bytes;
using kestrane::test::RecordBuilder;

// The close is tested before the write result, so the handle is released even when the write came
// up short, and a failed flush at close is reported as well.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table (byte 0) and readers (byte 1).
enum Version { k3_0_37, k3_0_38, k3_0_45, k3_0_46, k4_5_0 };
// The fuzzer takes byte 1 modulo 19. The values missing between 1 and 16 are the joints' (2 to 4)
// and the animators' (5 to 15), listed in their own enums below.
enum Reader { kBasicPair = 0, kExpressionBinding = 1, kWave = 16, kSineWave = 17, kBend = 18 };
// The modifiers' own version table (byte 0).
enum ModifierVersion { kM1_0_803, kM4_5_0 };
// The binding's own version table (byte 0).
enum BindingVersion { kB1_0_812, kB1_5_113, kB4_5_0 };
// The fuzzer world's reference indexes.
enum Ref : std::int32_t {
  // Each value is a position in the objects list of the fuzzer's World. Reordering that list
  // changes what the written seeds refer to, so the two must change together.
  kReference = 0,
  kNode = 1,
  kOther = 2,
  kExpression = 3,
  kDriven = 4,
  kFloats = 5,
  kBools = 6,
  kInts = 7,
  kVectors2 = 8,
  kVectors3 = 9,
  kRotations = 10,
  kPoints = 11,
  kColors = 12,
  kShape = 13,
  kTurning = 14,
  kMesh = 15,
  kGrid = 16,
};
// The joints' version table (byte 0) and readers (byte 1).
enum JointVersion { kJ1_0_813, kJ1_0_814, kJ4_5_0 };
enum JointReader { kHinge = 2, kBall = 3, kSlider = 4 };
// The animator readers (byte 1).
enum AnimatorReader : std::uint8_t {
  // Numbered on from 5 without gaps, up to kScale at 15, in the order of the fuzzer's makeAnimator
  // cases. animatorSeed relies on this order twice: to index its track table, and to tell the
  // transform animators, which are kPosition and above.
  kRotationProperty = 5,
  kFloatProperty,
  kVector2Property,
  kVector3Property,
  kBoolProperty,
  kColorProperty,
  kIntProperty,
  kVertexData,
  kPosition,
  kOrientation,
  kScale,
};

// The defaults describe a valid position animator, so an entry in main names only the fields it
// changes. Designated initializers must follow the declaration order here.
struct Animator {
  AnimatorReader reader = kPosition;
  float speed = 1.0f;
  float offset = 0.0f;
  std::uint8_t flags = 1;  // forward
  std::int32_t clockId = 20002001;  // the other transform's x; -1 the root clock
  std::uint8_t interpolation = 1;
  std::uint8_t afterEnd = 0;
  std::uint8_t beforeStart = 0;
  bool withReference = false;
  std::int32_t track = -1;   // -1: the class's own
  std::int32_t target = -1;  // -1: the class's own
};

// Writes the body first and then the links, with no separator between them, as the fuzzer reads
// both from one stream. Which optional fields appear depends on the reader, the clock id and
// withReference.
Bytes animatorSeed(const Animator& a) {
  // The matching track for each reader, indexed from kRotationProperty. kVertexData is 12, so its
  // index is 12 - 5 = 7, which gives kPoints. A new reader needs an entry at the same place.
  static const std::int32_t kTracks[] = {kRotations, kFloats, kVectors2, kVectors3, kBools, kColors,
                                         kInts,      kPoints, kVectors3, kRotations, kVectors3};
  const int index = a.reader - kRotationProperty;
  const bool transform = a.reader >= kPosition;
  RecordBuilder b;
  b.U8(k4_5_0).U8(a.reader);
  b.U8(0).U8(0).F32(1.0f);  // ObjectBase, SceneNode, weight
  b.F32(a.speed).F32(a.offset).U8(a.flags).I32(a.clockId).U8(a.interpolation).U8(a.afterEnd).U8(a.beforeStart);
  // The end of the body differs by class: transform animators store a reference flag, property
  // animators a property id, and the vertex data animator neither.
  if (transform) {
    b.U8(a.withReference ? 1 : 0);
  } else if (a.reader != kVertexData) {
    b.I32(20002001);  // the target's x position (any id the object serves)
    // Rotation, vector and colour properties carry one more byte after the id; float, bool and int
    // properties do not.
    if (a.reader != kFloatProperty && a.reader != kBoolProperty && a.reader != kIntProperty) b.U8(2);
  }
  // The links begin here. The root clock (-1) has no object to refer to, so its reference is left
  // out altogether and not written as -1.
  if (a.clockId != -1) b.I32(kOther);
  const std::int32_t track = a.track >= 0 ? a.track : kTracks[index];
  if (transform) {
    // Transform animators put the target before the track, with the optional reference between
    // them; the others write the track first. The reference flag appears a second time here, after
    // the one in the body.
    b.I32(a.target >= 0 ? a.target : (a.reader == kOrientation ? kTurning : kNode));
    b.U8(a.withReference ? 1 : 0);
    if (a.withReference) b.I32(kReference);
    b.I32(track);
  } else {
    b.I32(track).I32(a.target >= 0 ? a.target : (a.reader == kVertexData ? kShape : kOther));
  }
  return b.Build();
}

// The defaults give a valid record at the newest version with all three lock bits set (flags 7).
// Each seed in main overrides a few fields to reach one case.
struct Pair {
  Version version = k4_5_0;
  float weight = 1.0f;
  bool sticky = false;
  float snap = 0.5f;
  float unsnap = 0.75f;
  float position[3] = {1.0f, 0.0f, 0.0f};
  bool quaternion = false;  // the Rotation record's form
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  std::uint8_t flags = 7;
  std::int32_t reference = kReference;
  std::int32_t node = kNode;
};

// Lays out the constraint body and then its two references. The version comparisons work because
// the Version enum runs from oldest to newest.
Bytes seed(const Pair& p) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(p.version)).U8(kBasicPair);
  b.U8(0).U8(0).F32(p.weight);
  // The sticky flag starts with 3.0.38, the snap value follows only when it is set, and the unsnap
  // value needs 3.0.46. A sticky 3.0.45 seed therefore holds 0.5 alone, while a 3.0.46 one holds
  // 0.5 and 0.75.
  if (p.version >= k3_0_38) {
    b.U8(p.sticky ? 1 : 0);
    if (p.sticky) {
      b.F32(p.snap);
      if (p.version >= k3_0_46) b.F32(p.unsnap);
    }
  }
  b.F32(p.position[0]).F32(p.position[1]).F32(p.position[2]);
  // The leading byte gives the form of the rotation: 2 is followed by four floats, 1 by three. In
  // the second form rotation[3] is not written.
  if (p.quaternion) {
    b.U8(2).F32(p.rotation[0]).F32(p.rotation[1]).F32(p.rotation[2]).F32(p.rotation[3]);
  } else {
    b.U8(1).F32(p.rotation[0]).F32(p.rotation[1]).F32(p.rotation[2]);
  }
  b.F32(p.scale[0]).F32(p.scale[1]).F32(p.scale[2]).U8(p.flags);
  b.I32(p.reference).I32(p.node);
  return b.Build();
}

// An expression binding: the behaviour body, the expression, the target
// (flags 1: the node's position channel, 2: the other transform's
// position), the display unit.
Bytes bindingSeed(BindingVersion version, std::uint8_t flags) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(version)).U8(kExpressionBinding);
  b.U8(0).U8(0).F32(1.0f);
  b.I32(kExpression);
  // The newest version stores both target bits. The older ones store a single bool, where 1 means
  // the node and 0 the other transform, so they can name only one target.
  if (version == kB4_5_0) b.U8(flags);
  else b.U8((flags & 1) != 0 ? 1 : 0);
  if ((flags & 1) != 0) b.I32(kNode).I32(40400000);
  if ((flags & 2) != 0 || version != kB4_5_0) {
    // Older versions write the object only when the node was not chosen. With flags 1, 1.0.812
    // writes the node alone; with flags 2, 1.5.113 writes the object alone; with flags 3, 4.5.0
    // writes both, node first.
    if ((flags & 1) == 0 || version == kB4_5_0) b.I32(kOther).I32(20002000).I32(0);
  }
  // The display unit byte is absent at 1.0.812.
  if (version != kB1_0_812) b.U8(0);
  return b.Build();
}

// A wave modifier: hole radius, reach, depth, phase, ray origin and direction.
Bytes waveSeed(float phase, float originX, std::int32_t target) {
  // The target is a parameter so that a seed can name the grid where the others name the mesh
  // node. The ray starts at z 10 and points down z, so an originX of 100 moves it far to the side.
  RecordBuilder b;
  b.U8(kM4_5_0).U8(kWave).U8(0).U8(0);
  b.F32(0.2f).F32(0.2f).F32(0.2f).F32(phase);
  b.F32(originX).F32(0.0f).F32(10.0f).F32(0.0f).F32(0.0f).F32(-1.0f);
  b.I32(target);
  return b.Build();
}

// A sine-wave modifier: amplitude, speed, wavelength.
Bytes sineSeed(float wavelength) {
  // Only the wavelength varies, which lets one seed hold the zero value. The last field is the
  // link to the mesh node.
  RecordBuilder b;
  b.U8(kM4_5_0).U8(kSineWave).U8(0).U8(0).F32(0.35f).F32(0.2f).F32(wavelength).I32(kMesh);
  return b.Build();
}

// A bend modifier: the pose (origin, Euler rotation record), angle, range,
// the old streams' extra value, length; then the geometry.
Bytes bendSeed(ModifierVersion version, float angle, float length) {
  // Unlike the wave and sine seeds, this one links straight to the grid shape and not to the mesh
  // node that shows it.
  RecordBuilder b;
  b.U8(version).U8(kBend).U8(0).U8(0);
  b.F32(0.0f).F32(0.0f).F32(0.0f).U8(1).F32(0.0f).F32(0.0f).F32(0.0f);
  // The range is one full turn (2 pi) either way, so the angles used in main, 1.0, -0.5 and 0.001,
  // lie inside it.
  b.F32(angle).F32(-6.2831855f).F32(6.2831855f);
  if (version == kM1_0_803) b.I32(0);
  b.F32(length).I32(kGrid);
  return b.Build();
}

// A joint record: the prefix, the class's fields in their documented
// layout, then the three references.
struct JointSeed {
  JointReader reader = kHinge;
  JointVersion version = kJ4_5_0;
  bool jointSwitch = false;
  bool quaternion = false;  // the poses' Rotation records
  float rotation[4] = {0.5f, 0.0f, 0.0f, 0.0f};
  float value = 0.8f;  // angle or distance
  std::uint8_t follows = 1;
  std::uint8_t limitsOn = 1;
  float lower = -0.5f;  // the cone angle for the ball
  float upper = 0.5f;
  std::int32_t refs[3] = {-1, -1, -1};  // -1: the class's own order
};

// Shared by the joint layouts: the ball writes the same rotation into both of its poses, the hinge
// and slider write it once. The Euler form drops rotation[3].
void rotationRecord(RecordBuilder& b, const JointSeed& p) {
  if (p.quaternion) {
    b.U8(2).F32(p.rotation[0]).F32(p.rotation[1]).F32(p.rotation[2]).F32(p.rotation[3]);
  } else {
    b.U8(1).F32(p.rotation[0]).F32(p.rotation[1]).F32(p.rotation[2]);
  }
}

Bytes jointSeed(const JointSeed& p) {
  RecordBuilder b;
  b.U8(static_cast<std::uint8_t>(p.version)).U8(static_cast<std::uint8_t>(p.reader));
  b.U8(0).U8(0).F32(1.0f);
  // The joints' other two versions, 1.0.813 and 1.0.814, are older than 3.0.38, so only the 4.5.0
  // layout has this byte.
  if (p.version == kJ4_5_0) b.U8(0);  // sticky, read from 3.0.38 on
  b.U8(p.jointSwitch ? 1 : 0);
  if (p.reader == kBall) {
    b.F32(0.0f).F32(1.0f).F32(0.0f).F32(0.5f).F32(0.0f).F32(0.0f);
    rotationRecord(b, p);
    // The ball packs its switches into one byte: 1 for follows, 2 for the limits, and 4 always
    // set. The defaults give 1 + 2 + 4 = 7. The hinge and slider store the two switches as
    // separate bytes.
    b.U8(static_cast<std::uint8_t>((p.follows != 0 ? 1 : 0) | (p.limitsOn != 0 ? 2 : 0) | 4));
    rotationRecord(b, p);
    b.U8(0);  // the driven limit frame: no form
    // The cone angle comes first, then a range mirrored from upper. The ball_cone seed writes 1.0,
    // 0.25 and -0.25.
    b.F32(p.lower).F32(p.upper).F32(-p.upper);
    // The extra integer goes the opposite way in the two layouts: the ball has it in versions
    // after 1.0.813, the hinge and slider only at 1.0.813.
    if (p.version != kJ1_0_813) b.I32(0);
  } else {
    b.F32(1.0f).F32(0.0f).F32(0.0f);
    rotationRecord(b, p);
    b.F32(0.0f).F32(-1.0f).F32(0.0f).U8(0);
    b.F32(p.value);
    if (p.version == kJ1_0_813) b.I32(0);
    b.U8(p.follows).U8(p.limitsOn).F32(p.lower).F32(p.upper);
  }
  // The slider names the reference transform before the driven one, the hinge and ball the other
  // way round; the node is last for all. By default a slider ends with 0, 4, 1 and a hinge with 4,
  // 0, 1. An entry of refs that is not negative replaces only its own position.
  const bool referenceFirst = p.reader == kSlider;
  const std::int32_t first = p.refs[0] >= 0 ? p.refs[0] : (referenceFirst ? kReference : kDriven);
  const std::int32_t second = p.refs[1] >= 0 ? p.refs[1] : (referenceFirst ? kDriven : kReference);
  const std::int32_t node = p.refs[2] >= 0 ? p.refs[2] : kNode;
  b.I32(first).I32(second).I32(node);
  return b.Build();
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first file that cannot be written, leaving the seeds
// written before it in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "behaviour_record_fuzzer";
  // Makes missing parent directories too and accepts an existing one, so the program can be run
  // again over the same corpus. On an error this overload throws.
  std::filesystem::create_directories(dir);
  const float inf = std::numeric_limits<float>::infinity();
  struct Seed {
    const char* name;
    Pair pair;
  };
  // Mixes plain records with edge cases such as a zero weight and an infinite offset. The bad
  // reference, kOther + 5, is 7, the int track: an index World does hold, so it passes the range
  // check there and reaches the check of the object's kind.
  const Seed seeds[] = {
      {"pair_all_locks", {}},
      {"pair_3_0_37", {.version = k3_0_37}},
      {"pair_sticky_3_0_45", {.version = k3_0_45, .sticky = true}},
      {"pair_sticky_3_0_46", {.version = k3_0_46, .sticky = true}},
      {"pair_frame_16", {.flags = 16 | 7}},
      {"pair_frame_32_quaternion", {.quaternion = true, .rotation = {0.0f, 0.7071f, 0.0f, 0.7071f}, .flags = 32 | 3}},
      {"pair_frame_48_scale", {.scale = {0.001f, 2.0f, -3.0f}, .flags = 48 | 5}},
      {"pair_no_locks", {.flags = 0}},
      {"pair_zero_weight", {.weight = 0.0f}},
      {"pair_infinite_offset", {.position = {inf, 0.0f, 0.0f}}},
      {"pair_bad_reference", {.reference = kOther + 5}},
      {"pair_node_as_reference", {.reference = kNode, .node = kNode}},
  };
  for (const Seed& s : seeds) {
    if (!writeFile(dir / s.name, seed(s.pair))) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  // Holds finished bytes and not descriptions, because the binding, wave, sine and bend records
  // each come from a different function with its own arguments.
  const struct {
    const char* name;
    Bytes bytes;
  } bindings[] = {
      {"binding_node", bindingSeed(kB4_5_0, 1)},
      {"binding_object", bindingSeed(kB4_5_0, 2)},
      {"binding_both", bindingSeed(kB4_5_0, 3)},
      {"binding_1_5_113_object", bindingSeed(kB1_5_113, 2)},
      {"binding_1_0_812_node", bindingSeed(kB1_0_812, 1)},
      {"wave_dent", waveSeed(0.5f, 0.0f, kMesh)},
      {"wave_beside", waveSeed(1.0f, 100.0f, kMesh)},
      {"wave_grid_as_target", waveSeed(0.5f, 0.0f, kGrid)},
      {"sine", sineSeed(5.0f)},
      {"sine_zero_wavelength", sineSeed(0.0f)},
      {"bend", bendSeed(kM4_5_0, 1.0f, 3.0f)},
      {"bend_1_0_803", bendSeed(kM1_0_803, -0.5f, 5.0f)},
      {"bend_long_zone", bendSeed(kM4_5_0, 0.001f, 3.0e38f)},
  };
  for (const auto& s : bindings) {
    if (!writeFile(dir / s.name, s.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  // Some entries put the lower limit above the upper: hinge_across_pi runs from 2.5 to -2.5, and
  // slider_1_0_813 from 6 to 5. hinge_same_transforms names the driven transform for both ends.
  const struct {
    const char* name;
    JointSeed joint;
  } joints[] = {
      {"hinge_limits", {}},
      {"hinge_1_0_813", {.version = kJ1_0_813}},
      {"hinge_1_0_814_switch", {.version = kJ1_0_814, .jointSwitch = true}},
      {"hinge_across_pi", {.lower = 2.5f, .upper = -2.5f}},
      {"hinge_follows_off_quaternion", {.quaternion = true, .rotation = {0.0f, 0.0f, 0.0f, 1.0f}, .follows = 0}},
      {"hinge_zero_quaternion", {.quaternion = true, .rotation = {0.0f, 0.0f, 0.0f, 0.0f}}},
      {"hinge_same_transforms", {.refs = {kDriven, kDriven, kNode}}},
      {"ball_cone", {.reader = kBall, .lower = 1.0f, .upper = 0.25f}},
      {"ball_1_0_813", {.reader = kBall, .version = kJ1_0_813, .lower = 7.0f}},
      {"ball_wide_rotation", {.reader = kBall, .rotation = {3.0f, -1.0f, 2.0f, 0.0f}, .lower = 0.1f}},
      {"slider_range", {.reader = kSlider, .value = 3.0f, .lower = 0.0f, .upper = 5.0f}},
      {"slider_1_0_813", {.reader = kSlider, .version = kJ1_0_813, .value = 9.0f, .lower = 6.0f, .upper = 5.0f}},
      {"slider_limits_off", {.reader = kSlider, .value = -40.0f, .limitsOn = 0}},
      {"slider_node_as_transform", {.reader = kSlider, .refs = {kNode, kDriven, kNode}}},
  };
  for (const auto& s : joints) {
    if (!writeFile(dir / s.name, jointSeed(s.joint))) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  // Besides one entry or more for each animator class, these cover a track or target of the wrong
  // kind, a zero speed, the root clock without its reference, and mode values meant to be out of
  // range.
  const struct {
    const char* name;
    Animator animator;
  } animators[] = {
      {"animator_rotation_property", {.reader = kRotationProperty, .interpolation = 2}},
      {"animator_float_property", {.reader = kFloatProperty, .flags = 3}},
      {"animator_vector2_property", {.reader = kVector2Property, .interpolation = 3}},
      {"animator_vector3_property", {.reader = kVector3Property, .afterEnd = 2, .beforeStart = 2}},
      {"animator_bool_property", {.reader = kBoolProperty, .interpolation = 0}},
      {"animator_color_property", {.reader = kColorProperty, .flags = 3}},
      {"animator_int_property", {.reader = kIntProperty, .interpolation = 2}},
      {"animator_vertex_data", {.reader = kVertexData, .flags = 3}},
      {"animator_position", {}},
      {"animator_position_backward_reference", {.speed = 2.0f, .offset = 1.0f, .flags = 0, .withReference = true}},
      {"animator_orientation_smooth", {.reader = kOrientation, .interpolation = 2, .afterEnd = 5}},
      {"animator_scale_relative", {.reader = kScale, .flags = 3, .afterEnd = 5, .beforeStart = 5}},
      {"animator_zero_speed_loop", {.reader = kScale, .speed = 0.0f, .afterEnd = 2, .beforeStart = 2}},
      {"animator_root_clock", {.reader = kFloatProperty, .clockId = -1}},
      {"animator_wrong_track_kind", {.reader = kPosition, .track = kRotations}},
      {"animator_wrong_target_kind", {.reader = kVertexData, .target = kOther}},
      {"animator_modes_out_of_range", {.reader = kIntProperty, .interpolation = 5, .afterEnd = 6, .beforeStart = 6}},
  };
  for (const auto& s : animators) {
    if (!writeFile(dir / s.name, animatorSeed(s.animator))) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
