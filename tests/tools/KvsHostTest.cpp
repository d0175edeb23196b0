// kvs-host as a process: the demo stream played end to end, delivered whole
// and a byte at a time, bad streams, the page lines, the window mode.
#include "tools/DemoWorld.h"
#include "tests/support/KvsHostProcess.h"

#include <gtest/gtest.h>

#include <png.h>

#include <fstream>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using test::CommandOutcome;
using test::runCommand;
using test::scratchFolder;
using test::writeScratchFile;

// Plays streams through the kvs-host executable and judges it from outside, by exit status,
// printed text and the PNG snapshots it writes. demo() builds the demo stream on its first call
// and returns the same bytes afterwards, so tests that damage the stream work on copies. A test
// writes its bytes to a scratch file, appends options to host(), runs the command, then passes the
// snapshot through readPng and expectDemoColours. The sampled positions assume the 160x120 picture
// that host() asks for.
const std::vector<std::uint8_t>& demo() {
  static const std::vector<std::uint8_t> sBytes = WriteDemoStream();
  return sBytes;
}

// The trailing space lets callers append options or a path directly.
std::string host() { return std::string(KVS_HOST_PATH) + " --virtual-time --size 160x120 "; }

// RGB rows of a PNG file; empty when it cannot be read.
std::vector<std::uint8_t> readPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A failed read leaves width and height as the caller set them, so callers that start from 0
  // stop at their size assertion before any pixel is indexed.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format has to be set before PNG_IMAGE_SIZE, which depends on it: three bytes a pixel make
  // 57600 bytes for 160x120.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

// Indexes without bounds checks, so the picture's size must be asserted first. The coloured points
// get loose limits, while the background must match exactly.
void expectDemoColours(const std::vector<std::uint8_t>& pixels, int width) {
  // For x 50, y 60 and width 160, red sits at (60 * 160 + 50) * 3 = 28950 and green at 28951.
  auto at = [&](int x, int y, int c) { return pixels[static_cast<std::size_t>(y * width + x) * 3 + c]; };
  EXPECT_GT(at(50, 60, 0), 100);
  EXPECT_LT(at(50, 60, 1), 60);
  EXPECT_GT(at(80, 60, 1), 100);
  EXPECT_LT(at(80, 60, 0), 60);
  EXPECT_GT(at(110, 60, 2), 100);
  EXPECT_LT(at(110, 60, 1), 60);
  EXPECT_EQ(at(5, 5, 0), kDemoBackgroundLevel);
}

TEST(KvsHost, TheDemoPlaysAndTheSnapshotShowsItsColours) {
  const std::string stream = writeScratchFile("demo.kvs", demo());
  std::vector<std::uint8_t> pictures[2];
  const char* chunks[] = {"", "--chunk 1 "};
  for (int i = 0; i < 2; ++i) {
    const std::string png = scratchFolder() + "/demo" + std::to_string(i) + ".png";
    const CommandOutcome result = runCommand(host() + chunks[i] + "--frames 5 --snapshot " + png + " " + stream);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "loaded\n");
    int width = 0;
    int height = 0;
    pictures[i] = readPng(png, &width, &height);
    ASSERT_EQ(width, 160);
    ASSERT_EQ(height, 120);
    expectDemoColours(pictures[i], width);
  }
  // Delivery in pieces must not change a single pixel, which the few sampled points alone would
  // not show.
  EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(KvsHost, BadStreamsEndWithAFailureStatus) {
  std::vector<std::uint8_t> truncated(demo().begin(), demo().begin() + 100);
  std::vector<std::uint8_t> corrupted = demo();
  // XOR with a non-zero value changes each byte it touches; the first 120 stay intact.
  for (std::size_t i = 120; i < corrupted.size(); ++i) corrupted[i] ^= 0x5A;
  std::vector<std::uint8_t> old = demo();
  // Six bytes change and the rest stays good, so this row gets its own message before the general
  // error.
  old[16] = 1, old[17] = 0, old[18] = 0, old[19] = 0, old[20] = 0x1F, old[21] = 0x03;
  const struct {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    const char* output;
  } rows[] = {
      {"truncated.kvs", &truncated, "error: the stream could not be loaded\n"},
      {"corrupted.kvs", &corrupted, "error: the stream could not be loaded\n"},
      {"old.kvs", &old,
       "message: error Kestrane 3D Viewer: The version of the file you are trying to load is no "
       "longer supported by the Kestrane 3D Viewer.\nerror: the stream could not be loaded\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandOutcome result = runCommand(host() + writeScratchFile(row.name, *row.bytes));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, row.output);
  }
  const CommandOutcome missing = runCommand(host() + scratchFolder() + "/absent.kvs");
  EXPECT_EQ(missing.status, 1);
  // Skips host(), which already passes a --size. Status 2 sets a bad command line apart from a
  // stream that fails with 1.
  EXPECT_EQ(runCommand(std::string(KVS_HOST_PATH) + " --size 0x0 x.kvs").status, 2);
}

TEST(KvsHost, PageLinesRunOnceTheStreamHasLoaded) {
  const std::string stream = writeScratchFile("lines.kvs", demo());
  const std::string script = scratchFolder() + "/lines.txt";
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes the
  // script before the host opens it.
  std::ofstream(script) << "frames 2\nmove 10 10\ndown 10 10\nup 10 10 left\nkey 65\nwait 0.2\n"
                        << "snapshot " << scratchFolder() << "/lines.png\nbogus line\n";
  const CommandOutcome result = runCommand(host() + "--frames 1 --script " + script + " " + stream);
  EXPECT_EQ(result.status, 0);
  // The seven good lines print nothing, and the bad one is reported without turning the exit
  // status into a failure.
  EXPECT_EQ(result.output, "loaded\nerror: bad line: bogus line\n");
  int width = 0;
  int height = 0;
  EXPECT_FALSE(readPng(scratchFolder() + "/lines.png", &width, &height).empty());
}

// A snapshot right after a set shows the moved box: the picture equals the
// one taken after the next frame, and taking it again changes nothing.
TEST(KvsHost, ASnapshotAfterASetShowsTheWorldAsItStands) {
  const std::string stream = writeScratchFile("moved.kvs", demo());
  const std::string folder = scratchFolder();
  // Starts at -1 so that a status that was never filled in cannot pass for success.
  int status = -1;
  const test::Lines lines = test::runKvsHostScript(
      KVS_HOST_PATH, stream,
      {"snapshot " + folder + "/before.png", "set RedBox.Position 0 1 0", "snapshot " + folder + "/set.png",
       "snapshot " + folder + "/again.png", "frames 1", "snapshot " + folder + "/frame.png"},
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines, test::Lines{"set RedBox.Position -> 0 1 0"});
  std::vector<std::uint8_t> pictures[4];
  const char* names[] = {"before", "set", "again", "frame"};
  for (int i = 0; i < 4; ++i) {
    int width = 0;
    int height = 0;
    pictures[i] = readPng(folder + "/" + names[i] + ".png", &width, &height);
    ASSERT_EQ(width, 160) << names[i];
  }
  expectDemoColours(pictures[0], 160);
  // Without this check a set that had no effect would satisfy both equalities below.
  EXPECT_NE(pictures[1], pictures[0]);
  EXPECT_EQ(pictures[2], pictures[1]);
  EXPECT_EQ(pictures[3], pictures[1]);
}

TEST(KvsHost, TheWindowModeRunsUnderAVirtualDisplay) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  const std::string stream = writeScratchFile("window.kvs", demo());
  const std::string png = scratchFolder() + "/window.png";
  // With -a, xvfb-run picks a free display number, so a display already in use does not make the
  // run fail.
  const CommandOutcome result = runCommand("xvfb-run -a " + host() + "--window --frames 3 --snapshot " + png + " " +
                         stream);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "loaded\n");
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> pixels = readPng(png, &width, &height);
  ASSERT_EQ(width, 160);
  expectDemoColours(pixels, width);
}

}  // namespace
}  // namespace kestrane
