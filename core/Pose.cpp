/*
 * Passes the stream to the position and then the rotation, stopping at the first failure; Write
 * and Read must keep the same order.
 */
#include "core/Pose.h"

#include "core/BinaryStream.h"

namespace kestrane {

ResultCode Pose::Write(BinaryStreamWriter& stream) const {
  const ResultCode result = position.Write(stream);
  if (Failed(result)) {
    return result;
  }
  return rotation.Write(stream);
}

ResultCode Pose::Read(BinaryStreamReader& stream) {
  const ResultCode result = position.Read(stream);
  if (Failed(result)) {
    return result;
  }
  return rotation.Read(stream);
}

}  // namespace kestrane
