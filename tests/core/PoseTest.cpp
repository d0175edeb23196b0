/*
 * Checks that a pose rotates before it moves, that its inverse undoes both, and that a stream
 * round trip restores position and rotation exactly.
 */
#include "core/Pose.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/BinaryStream.h"

namespace kestrane {
namespace {

TEST(PoseTest, TransformsAndTheirInverse) {
  Pose pose;
  pose.position = {1, 2, 3};
  pose.rotation.SetAxisAngle({0, 0, 1}, kPi / 2);
  Vector3 out;
  pose.RotateVector({1, 0, 0}, &out);
  EXPECT_TRUE(out.IsNear({0, 1, 0}, 1e-6f));
  // The turn comes first: {1, 0, 0} becomes {0, 1, 0}, and adding the position gives {1, 3, 3}.
  pose.TransformPoint({1, 0, 0}, &out);
  EXPECT_TRUE(out.IsNear({1, 3, 3}, 1e-6f));
  pose.InverseTransformPointInPlace(&out);
  EXPECT_TRUE(out.IsNear({1, 0, 0}, 1e-6f));
}

TEST(PoseTest, StreamRoundTripAndTruncation) {
  Pose pose;
  pose.position = {-1, 0.5f, 8};
  pose.rotation.SetEulerAngles(0.1f, 0.2f, 0.3f);
  BinaryStreamWriter writer;
  EXPECT_EQ(pose.Write(writer), kOk);
  const std::vector<std::uint8_t> bytes = writer.takeBytes();
  ASSERT_EQ(bytes.size(), 12u + 1u + 12u);
  MemoryStreamReader reader(bytes.data(), bytes.size());
  Pose read;
  EXPECT_EQ(read.Read(reader), kOk);
  EXPECT_TRUE(read.position.Equals(pose.position));
  EXPECT_TRUE(read.rotation.Equals(pose.rotation));
  // Every proper prefix, from 0 to 24 bytes, has to be reported as a failed read.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    MemoryStreamReader shortReader(bytes.data(), cut);
    EXPECT_EQ(read.Read(shortReader), kReadFailed) << cut;
  }
}

}  // namespace
}  // namespace kestrane
