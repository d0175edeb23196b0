/*
 * Checks keyframe tracks on their own, without a world: key lookup, interpolation by mode,
 * tangents, moving keys, and reading and writing records. Tests append keys and write values into
 * them; where tangents matter, UpdateAll or SetTension then recomputes them before the result is
 * read. The record tests build bytes by hand or with the writer and pass them to ReadBody through
 * one helper with a fixed version and format. A failed read must leave the track empty.
 */
#include "animation/KeyframeTrack.h"

#include "animation/TypedTrack.h"
#include "tests/support/StreamBuilder.h"
#include "core/BinaryStream.h"
#include "core/CurveFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kestrane::test {
namespace {

// Fills the track the caller passes in and hands the same pointer back; ownership stays with the
// caller. UpdateAll has to come last so that the tangents match the values written after
// AppendKey.
FloatTrack* floatTrack(std::initializer_list<std::pair<float, float>> keys, FloatTrack* track) {
  for (const auto& [t, v] : keys) static_cast<FloatKey*>(track->AppendKey(t))->value = v;
  track->UpdateAll();
  return track;
}

// Keys (0, 0), (1, 10), (2, 0) at the default tension 0.25.
class FloatTrackTest : public testing::Test {
 protected:
  void SetUp() override { floatTrack({{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 0.0f}}, &track); }
  FloatTrack track;
};

// Half way between 0 and 10, mode 0 holds the first key, 1 is linear, 2 smooth, 3 and 4 eased, and
// 7 gives the same as 0. Mode 2 works out as 2.5 × 3/8 + 10 × 3/8 + 10 × 1/8 = 5.9375. Easing
// gives 5 here just as linear does, so mode 3 is probed again at a quarter.
TEST_F(FloatTrackTest, ModesAtHalfAKey) {
  struct Row {
    int mode;
    float expected;
  };
  // Smooth: Bernstein weights 1/8, 3/8, 3/8, 1/8 on 0, 2.5, 10, 10.
  const Row rows[] = {{0, 0.0f}, {1, 5.0f}, {2, 5.9375f}, {3, 5.0f}, {4, 5.0f}, {7, 0.0f}};
  for (const Row& row : rows) {
    EXPECT_NEAR(track.ValueAt(0.5f, row.mode, 5, 5), row.expected, 1e-5f) << "mode " << row.mode;
  }
  // Eased a quarter of the way: the ease curve, not u.
  EXPECT_NEAR(track.ValueAt(0.25f, 3, 5, 5), 10.0f * EaseCurve(0.25f), 1e-5f);
  // Outside the keys the nearest key's value holds: 7.0 is past the last key and -1.0 before the
  // first. NaN compares false with each key time but still has to give a defined result, here 0.
  EXPECT_FLOAT_EQ(track.ValueAt(7.0f, 1, 5, 5), 0.0f);
  EXPECT_FLOAT_EQ(track.ValueAt(1.0f, 1, 5, 5), 10.0f);
  EXPECT_FLOAT_EQ(track.ValueAt(-1.0f, 1, 5, 5), 0.0f);
  EXPECT_FLOAT_EQ(track.ValueAt(std::numeric_limits<float>::quiet_NaN(), 1, 5, 5), 0.0f);
}

// Tangents are stored as absolute control values, not as slopes. Key 0 has 0 ± 0.25 × 10, hence
// -2.5 and 2.5; key 1 has equal neighbours, so both of its tangents sit at its own value, 10.
TEST_F(FloatTrackTest, TangentsAndTension) {
  EXPECT_FLOAT_EQ(track.key(0).inTangent, -2.5f);
  EXPECT_FLOAT_EQ(track.key(0).outTangent, 2.5f);
  EXPECT_FLOAT_EQ(track.key(1).inTangent, 10.0f);
  EXPECT_FLOAT_EQ(track.key(1).outTangent, 10.0f);
  // Tension is limited to 1, and the setter recomputes the tangents itself: key 0's out tangent
  // becomes 0 + 1 × 10 with no UpdateAll call.
  track.SetTension(1.7f);
  EXPECT_FLOAT_EQ(track.tension(), 1.0f);
  EXPECT_FLOAT_EQ(track.key(0).outTangent, 10.0f);
  // Loop tangents: key 0's neighbours are keys 1 and count-2 (= 1).
  EXPECT_FLOAT_EQ(track.loopOut(), 0.0f);
}

// Times snap before the clash check: 1.04 becomes 1.0, which key 1 holds, so the move is refused.
// 1.46 becomes 1.5 and the key passes its neighbour, so index 0 now names the key at 1.0 and index
// 1 the moved one. An index held across a successful move may therefore point to another key.
TEST_F(FloatTrackTest, SetKeyTimeSnapsAndMovesLinks) {
  EXPECT_FALSE(track.SetKeyTime(0, 1.04f, true));  // 1.0 is taken
  EXPECT_FLOAT_EQ(track.KeyTime(0), 0.0f);
  EXPECT_TRUE(track.SetKeyTime(0, 1.46f, true));
  ASSERT_EQ(track.keyCount(), 3);
  EXPECT_FLOAT_EQ(track.KeyTime(0), 1.0f);
  EXPECT_FLOAT_EQ(track.KeyTime(1), 1.5f);
  EXPECT_FLOAT_EQ(track.key(1).value, 0.0f);
  EXPECT_FLOAT_EQ(track.KeyTime(2), 2.0f);
  // Negative times go to 0, which is free again.
  EXPECT_TRUE(track.SetKeyTime(2, -3.0f, true));
  EXPECT_FLOAT_EQ(track.KeyTime(0), 0.0f);
  // The time-and-value property stores the value even when the time is refused.
  FloatTrack other;
  floatTrack({{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 0.0f}}, &other);
  EXPECT_NE(other.SetVector2At(kPropertyKeyTimeValue, 0, 0, {1.04f, 7.0f}), kOk);
  EXPECT_FLOAT_EQ(other.key(0).value, 7.0f);
  EXPECT_FLOAT_EQ(other.KeyTime(0), 0.0f);
  Vector2 got;
  ASSERT_EQ(other.GetVector2At(kPropertyKeyTimeValue, 1, 0, &got), kOk);
  EXPECT_FLOAT_EQ(got.x, 1.0f);
  EXPECT_FLOAT_EQ(got.y, 10.0f);
}

// FindKey gives the index of the last key at or before the probe, or -1 before the first key,
// which equals upper_bound's position minus one. The fixed seed keeps runs repeatable, and gaps of
// at least 0.01 keep the times rising.
TEST(KeyframeTrackTest, FindKeyAgreesWithUpperBound) {
  std::mt19937 random(26);
  std::uniform_real_distribution<float> gap(0.01f, 2.0f);
  FloatTrack track;
  std::vector<float> times;
  float t = -5.0f;
  for (int i = 0; i < 500; ++i) {
    t += gap(random);
    times.push_back(t);
    ASSERT_NE(track.AppendKey(t), nullptr);
  }
  std::uniform_real_distribution<float> anywhere(-10.0f, t + 10.0f);
  // Begins below the first key, so the small steps also cover the -1 result. One probe in three
  // jumps at random, which tests the cached position when it is far from the answer.
  float sequential = -6.0f;
  for (int i = 0; i < 5000; ++i) {
    // Alternating jumps and small steps.
    const float probe = (i % 3 == 0) ? anywhere(random) : (sequential += 0.05f);
    const auto after = std::upper_bound(times.begin(), times.end(), probe);
    const int expected = static_cast<int>(after - times.begin()) - 1;
    const int cacheBefore = track.searchCache();
    const int found = track.FindKey(probe);
    ASSERT_EQ(found, expected) << probe;
    // A miss before the first key must not store -1 as the starting point of the next search.
    if (expected < 0) {
      EXPECT_EQ(track.searchCache(), cacheBefore);
    }
  }
  FloatTrack empty;
  EXPECT_EQ(empty.FindKey(0.0f), -1);
  EXPECT_FLOAT_EQ(empty.GetStartTime(), 0.0f);
  EXPECT_FLOAT_EQ(empty.GetDuration(), 0.0f);
}

TEST(TypedTrackTest, IntColorBoolVector) {
  IntTrack ints;
  static_cast<IntKey*>(ints.AppendKey(0.0f))->value = 0;
  static_cast<IntKey*>(ints.AppendKey(1.0f))->value = 3;
  ints.UpdateAll();
  // Half way from 0 to 3 is 1.5; the integer track drops the fraction.
  EXPECT_EQ(ints.ValueAt(0.5f, 1, 5, 5), 1);
  // Differences and tangents are taken wide and saturate.
  IntTrack wide;
  static_cast<IntKey*>(wide.AppendKey(0.0f))->value = std::numeric_limits<std::int32_t>::min();
  static_cast<IntKey*>(wide.AppendKey(1.0f))->value = std::numeric_limits<std::int32_t>::max();
  // SetTension also computes the tangents here. The keys differ by 2^32 - 1, which does not fit 32
  // bits, and adding that to the maximum would overflow again; the tangent stops at the maximum
  // instead.
  wide.SetTension(1.0f);
  EXPECT_EQ(wide.key(1).outTangent, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(wide.ValueAt(1.0f - 1e-6f, 1, 5, 5) > 2000000000, true);

  ColorTrack colours;
  static_cast<ColorKey*>(colours.AppendKey(0.0f))->value = RgbaColor(0.0f, 0.0f, 0.0f, 0.2f);
  static_cast<ColorKey*>(colours.AppendKey(1.0f))->value = RgbaColor(1.0f, 0.5f, 0.0f, 0.2f);
  // The keys carry alpha 0.2, but the interpolated colour comes out with alpha 1, so a key's alpha
  // does not reach the result.
  const RgbaColor mid = colours.ValueAt(0.5f, 1, 5, 5);
  EXPECT_FLOAT_EQ(mid.r, 0.5f);
  EXPECT_FLOAT_EQ(mid.a, 1.0f);
  EXPECT_FLOAT_EQ(colours.ValueAt(0.5f, 2, 5, 5).r, 0.0f);  // smooth steps

  BoolTrack bools;
  static_cast<BoolKey*>(bools.AppendKey(0.0f))->value = true;
  static_cast<BoolKey*>(bools.AppendKey(1.0f))->value = false;
  // A bool cannot be blended, so modes 0 to 4 alike hold the earlier key until the time of the
  // next one is reached.
  for (int mode = 0; mode < 5; ++mode) EXPECT_TRUE(bools.ValueAt(0.9f, mode, 5, 5));
  EXPECT_FALSE(bools.ValueAt(1.0f, 1, 5, 5));

  Vector3Track vectors;
  static_cast<Vector3Key*>(vectors.AppendKey(0.0f))->value = {0.0f, 0.0f, 0.0f};
  static_cast<Vector3Key*>(vectors.AppendKey(2.0f))->value = {2.0f, 4.0f, -2.0f};
  // 0.5 in a span of 2 is a quarter of the way: y = 4 × 0.25 = 1 and z = -2 × 0.25 = -0.5.
  const Vector3 v = vectors.ValueAt(0.5f, 1, 5, 5);
  EXPECT_FLOAT_EQ(v.y, 1.0f);
  EXPECT_FLOAT_EQ(v.z, -0.5f);
  // Before the first key the typed tracks answer their first value.
  EXPECT_FLOAT_EQ(vectors.ValueAt(-1.0f, 1, 5, 5).y, 0.0f);
}

// Angles of 0 and 1 about one axis make the resulting angle equal to the fraction of the way, so
// the probes can be compared with it directly. 5.0 lies past the last key and gives that key's
// rotation.
TEST(TypedTrackTest, RotationSquadStaysOnTheArcOfTwoKeys) {
  RotationTrack track;
  auto* a = static_cast<RotationKey*>(track.AppendKey(0.0f));
  auto* b = static_cast<RotationKey*>(track.AppendKey(1.0f));
  a->value->SetAxisAngle({0.0f, 0.0f, 1.0f}, 0.0f);
  b->value->SetAxisAngle({0.0f, 0.0f, 1.0f}, 1.0f);
  track.UpdateAll();
  Rotation out;
  // Two keys about one axis: the controls lie on the arc and squad at u
  // turns by about u of the angle.
  track.ValueAt(0.5f, 2, 5, 5, &out);
  Vector3 axis;
  float angle = 0.0f;
  out.GetAxisAngle(&axis, &angle);
  EXPECT_NEAR(angle, 0.5f, 1e-3f);
  track.ValueAt(0.25f, 1, 5, 5, &out);
  EXPECT_NEAR(out.GetAngle(), 0.25f, 1e-3f);
  track.ValueAt(5.0f, 2, 5, 5, &out);
  EXPECT_NEAR(out.GetAngle(), 1.0f, 1e-4f);
}

// --- records ---------------------------------------------------------------------------------

Bytes trackBody(float tension, std::int32_t count, const std::vector<std::vector<float>>& keys,
                std::int32_t sourceIndex = -1) {
  RecordBuilder body;
  body.U8(0);  // ObjectBase: no name, no dynamic properties
  body.U8(3);  // storedKind
  body.F32(tension);
  // The count is passed apart from the keys, so a record can announce more keys than it holds.
  body.I32(count);
  for (const std::vector<float>& key : keys) {
    // A key's first number is its time; the source index goes in behind it as an integer, and the
    // remaining numbers follow as floats.
    body.F32(key[0]).I32(sourceIndex);
    for (std::size_t i = 1; i < key.size(); ++i) body.F32(key[i]);
  }
  return body.Build();
}

// Version 4.5 and format 2 match what the round-trip test gives its writer, so both sides agree on
// the layout.
ResultCode readTrack(KeyframeTrack& track, const Bytes& bytes) {
  MemoryStreamReader reader(bytes.data(), bytes.size());
  reader.setVersion(4, 5, 0, 0);
  reader.setFormat(2);
  reader.setPass(kPassBodies | kPassLinks);
  return track.ReadBody(reader);
}

TEST(TrackRecordTest, RoundTripKeepsKeysAndRecomputesTangents) {
  FloatTrack track;
  floatTrack({{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 0.0f}}, &track);
  track.setStoredKind(4);
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ASSERT_EQ(track.WriteBody(writer), kOk);
  const Bytes bytes = writer.bytes();
  FloatTrack copy;
  ASSERT_EQ(readTrack(copy, bytes), kOk);
  ASSERT_EQ(copy.keyCount(), 3);
  EXPECT_EQ(copy.storedKind(), 4);
  EXPECT_FLOAT_EQ(copy.key(1).value, 10.0f);
  EXPECT_FLOAT_EQ(copy.key(0).outTangent, 2.5f);

  VertexDataTrack points;
  auto* key = static_cast<VertexDataKey*>(points.AppendKey(0.5f));
  key->points = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
  BinaryStreamWriter pointWriter;
  pointWriter.setVersion(4, 5, 0, 0);
  pointWriter.setFormat(2);
  ASSERT_EQ(points.WriteBody(pointWriter), kOk);
  VertexDataTrack pointCopy;
  ASSERT_EQ(readTrack(pointCopy, pointWriter.bytes()), kOk);
  ASSERT_EQ(pointCopy.keyCount(), 1);
  EXPECT_EQ(pointCopy.key(0).pointCount(), 2);
  EXPECT_FLOAT_EQ(pointCopy.key(0).points[1].z, 6.0f);
}

// Each track starts with one key, so a count of 0 shows that the failed read cleared it instead of
// leaving old or half-read keys. NaN needs its own row because it compares false with everything,
// and a test for falling times alone could let it through. The truncated row ends after the second
// key's in tangent.
TEST(TrackRecordTest, MalformedRecordsFailAndLeaveTheTrackEmpty) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* name;
    Bytes bytes;
  };
  // Float keys: time, sourceIndex, in, out, value.
  const Row rows[] = {
      {"negative count", trackBody(0.25f, -1, {})},
      {"count beyond the bytes", trackBody(0.25f, 1000000, {{0, 0, 0, 1}})},
      {"equal times", trackBody(0.25f, 2, {{1, 0, 0, 1}, {1, 0, 0, 2}})},
      {"falling times", trackBody(0.25f, 2, {{2, 0, 0, 1}, {1, 0, 0, 2}})},
      {"time not finite", trackBody(0.25f, 2, {{0, 0, 0, 1}, {nan, 0, 0, 2}})},
      {"truncated key", trackBody(0.25f, 2, {{0, 0, 0, 1}, {1, 0}})},
  };
  for (const Row& row : rows) {
    FloatTrack track;
    floatTrack({{0.0f, 5.0f}}, &track);
    EXPECT_EQ(readTrack(track, row.bytes), kReadFailed) << row.name;
    EXPECT_EQ(track.keyCount(), 0) << row.name;
  }
  // A vertex key whose point count the bytes cannot hold.
  RecordBuilder points;
  // Announces one key with 1 << 28 points, about 3 GB at 12 bytes each, and then supplies a single
  // float.
  points.U8(0).U8(0).F32(0.25f).I32(1).F32(0.0f).I32(-1).I32(1 << 28).F32(1.0f);
  VertexDataTrack vertexTrack;
  EXPECT_EQ(readTrack(vertexTrack, points.Build()), kReadFailed);
  EXPECT_EQ(vertexTrack.keyCount(), 0);
}

// A source index of 0 or more means the value lives in a table, so the record holds none; -1 marks
// a value stored with the key. With no table the key gets 0 for floats or the identity for
// rotations, and its index goes back to -1. The read still succeeds.
TEST(TrackRecordTest, KeyNamingAValueTableGetsItsNeutralValue) {
  // sourceIndex 3: the record carries no value (4 fields), and there is no table.
  FloatTrack track;
  ASSERT_EQ(readTrack(track, trackBody(0.25f, 2, {{0, 9, 9}, {1, 9, 9}}, 3)), kOk);
  ASSERT_EQ(track.keyCount(), 2);
  EXPECT_EQ(track.key(0).sourceIndex, -1);
  EXPECT_FLOAT_EQ(track.key(0).value, 0.0f);
  RotationTrack rotations;
  RecordBuilder body;
  body.U8(0).U8(0).F32(1.0f).I32(1).F32(0.0f).I32(0);
  ASSERT_EQ(readTrack(rotations, body.Build()), kOk);
  Rotation out;
  rotations.ValueAt(0.0f, 2, 5, 5, &out);
  EXPECT_TRUE(out.IsIdentity());
}

// 7 becomes 1 and -2 becomes 0, as with SetTension. NaN would slip through the comparisons of a
// plain clamp, so it has a result of its own, the default 0.25. Exact comparison works because the
// four expected values are representable in binary.
TEST(TrackRecordTest, AStoredTensionKeepsTheSettersLimits) {
  const struct {
    float stored;
    float read;
  } table[] = {{0.5f, 0.5f}, {7.0f, 1.0f}, {-2.0f, 0.0f}, {std::nanf(""), 0.25f}};
  for (const auto& row : table) {
    FloatTrack track;
    ASSERT_EQ(readTrack(track, trackBody(row.stored, 1, {{0, 0, 0, 1}})), kOk) << row.stored;
    EXPECT_EQ(track.tension(), row.read) << row.stored;
  }
}

}  // namespace
}  // namespace kestrane::test
