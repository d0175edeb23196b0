/*
 * Shows a GIF as ready-made 24-bit frames picked by time. OpenFile decodes everything at once
 * through GifFile, stretches each image to a power-of-two frame and notes its delay; OpenMemory
 * does the same by way of a temporary file. SetTime then only chooses an index, and GetFrameBits
 * returns that frame's pixels. mSerial goes up on a successful open and when SetTime lands on
 * another frame.
 */
#include "media/GifPlayer.h"

#include "media/GifFile.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

namespace {

// A folder only this user can enter: $XDG_RUNTIME_DIR/kestrane, else
// /tmp/kestrane-<uid>. Empty when it cannot be made or is not ours.
std::string PrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (runtime != nullptr && runtime[0] == '/')
                           ? std::string(runtime) + "/kestrane"
                           : "/tmp/kestrane-" + std::to_string(getuid());
  // The result is ignored because the folder may exist already; the test below decides. lstat does
  // not follow a symbolic link, so a link in the folder's place is refused.
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  // write may take fewer bytes than asked, so the rest is tried again. A result of 0 counts as
  // failure, which keeps the loop from running forever.
  while (size > 0) {
    const ssize_t done = write(fd, bytes, size);
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

// The next power of two, capped at 512: 100 gives 128, 2000 gives 512, and sizes below 1 give 0.
int MediaFrameSide(int size) {
  if (size < 1) return 0;
  int side = 1;
  while (side < size && side < 512) side <<= 1;
  return side;
}

ResultCode GifPlayer::OpenFile(const char* path) {
  Close();
  GifFile file;
  if (file.Read(path) <= 0 || file.overBudget) return kFailed;
  const int frameWidth = MediaFrameSide(file.width);
  const int frameHeight = MediaFrameSide(file.height);
  if (frameWidth == 0 || frameHeight == 0) return kFailed;
  const std::size_t frameBytes = static_cast<std::size_t>(frameWidth) * frameHeight * 3;
  // The frames take their own budget, as the images did.
  if (static_cast<std::uint64_t>(frameBytes) * file.frames.size() >
      GifMemoryBudget(file.inputSize)) {
    return kFailed;
  }
  mWidth = file.width;
  mHeight = file.height;
  // The frame size has to be set before StretchFrame runs, which reads it from these fields.
  mFrameWidth = frameWidth;
  mFrameHeight = frameHeight;
  mFrames.resize(file.frames.size());
  mDelays.resize(file.frames.size());
  mDuration = 0.0f;
  for (std::size_t i = 0; i < file.frames.size(); ++i) {
    mFrames[i].resize(frameBytes);
    StretchFrame(file.frames[i], mFrames[i].data());
    const int delayMs = file.frames[i].delayMs;
    // A missing delay counts as 0.1 s, so every frame has a share of mDuration.
    mDelays[i] = delayMs == 0 ? 0.1f : static_cast<float>(delayMs) * 0.001f;
    mDuration += mDelays[i];
  }
  mCurrent = 0;
  ++mSerial;
  return kOk;
}

void GifPlayer::StretchFrame(const GifFrame& source, std::uint8_t* target) const {
  for (int y = 0; y < mFrameHeight; ++y) {
    // Bottom row first: frame row y shows the source row counted from the top.
    const int topRow = mFrameHeight - 1 - y;
    // With 2 source rows and 4 frame rows, y = 0 has topRow 3 and takes row 3 * 2 / 4 = 1, the
    // lowest one.
    const int sourceRow = static_cast<int>(static_cast<std::int64_t>(topRow) * source.height /
                                           mFrameHeight);
    const std::uint8_t* row = source.pixels.data() + static_cast<std::size_t>(sourceRow) *
                                                         source.stride;
    std::uint8_t* out = target + static_cast<std::size_t>(y) * mFrameWidth * 3;
    for (int x = 0; x < mFrameWidth; ++x) {
      const int sourceColumn =
          static_cast<int>(static_cast<std::int64_t>(x) * source.width / mFrameWidth);
      // Palette entries take four bytes; the first three are copied, so the frame is in blue,
      // green, red order.
      const std::uint8_t* colour = source.palette.data() + row[sourceColumn] * 4;
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      out += 3;
    }
  }
}

ResultCode GifPlayer::OpenMemory(std::int32_t length, const std::uint8_t* bytes, int kind) {
  if (kind != kMediaKindGif) return kReadFailed;
  if (length < 0 || (bytes == nullptr && length > 0)) return kFailed;
  const std::string folder = PrivateFolder();
  if (folder.empty()) return kFailed;
  std::string name = folder + "/gif-XXXXXX";
  // mkstemp replaces the X letters in name itself, so name is the real path afterwards.
  const int fd = mkstemp(name.data());
  if (fd < 0) return kFailed;
  const bool written = WriteAll(fd, bytes, static_cast<std::size_t>(length));
  close(fd);
  const ResultCode code = written ? OpenFile(name.c_str()) : kFailed;
  // The file goes on success and failure alike; OpenFile has read all of it by then.
  unlink(name.c_str());
  return code;
}

void GifPlayer::Close() {
  // OpenFile sets no field before its last check has passed, so without frames there is nothing to
  // reset.
  if (mFrames.empty()) return;
  Stop();
  mFrames.clear();
  mFrames.shrink_to_fit();
  mDelays.clear();
  mDelays.shrink_to_fit();
  mWidth = mHeight = mFrameWidth = mFrameHeight = 0;
  mDuration = 0.0f;
  mLoop = false;
  mPlaying = false;
  mCurrent = 0;
}

const std::uint8_t* GifPlayer::GetFrameBits() {
  if (mFrames.empty()) return nullptr;
  return mFrames[static_cast<std::size_t>(mCurrent)].data();
}

// The start time of the current frame, which is the sum of the delays before it.
float GifPlayer::GetTime() {
  float time = 0.0f;
  for (int i = 0; i < mCurrent; ++i) time += mDelays[static_cast<std::size_t>(i)];
  return time;
}

void GifPlayer::SetTime(float seconds) {
  if (mFrames.empty()) return;
  const int before = mCurrent;
  SelectFrame(seconds);
  if (mCurrent != before) ++mSerial;
}

void GifPlayer::SelectFrame(float seconds) {
  if (!(seconds > 0.0f)) {  // NaN counts as 0
    mCurrent = 0;
    return;
  }
  const int last = static_cast<int>(mFrames.size()) - 1;
  if (seconds >= mDuration) {
    mCurrent = last;
    return;
  }
  float reached = 0.0f;
  for (int i = 0; i <= last; ++i) {
    reached += mDelays[static_cast<std::size_t>(i)];
    if (reached >= seconds) {
      mCurrent = i;
      return;
    }
  }
  mCurrent = last;
}

}  // namespace kestrane
