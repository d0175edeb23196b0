/*
 * Gives the render tests a display, a way to read pixels back and a pixel check. A window test
 * first calls ensureDisplay, which starts an X server at most once per process when DISPLAY is
 * unset or empty and publishes its number through DISPLAY. The server's pid lives in a static
 * object whose destructor stops it at exit. For pixel checks, readImage copies from the current GL
 * context, and regionIs compares the copy and saves it through saveImage at the first mismatch.
 */
#include "tests/render/GlTestSupport.h"

#include "platform/RenderContext.h"

#include <GL/gl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrane::test {

namespace {

// The Xvfb this process started, ended with the process.
struct OwnXServer {
  pid_t pid = 0;
  ~OwnXServer() {
    // With pid 0, kill would signal the whole process group, the test itself included.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

OwnXServer sOwnServer;

bool startXvfb() {
  const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
  const char* program = nullptr;
  for (const char* c : candidates) {
    // The loop does not stop at a match, so when both paths are executable the later one is used.
    if (access(c, X_OK) == 0) program = c;
  }
  if (!program) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string fd = std::to_string(fds[1]);
  // -displayfd lets the server pick a free display, so parallel tests never collide.
  char* argv[] = {const_cast<char*>(program), const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
                  const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("640x480x24"),
                  const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent's write end is closed, a server that exits early gives end of file below
  // instead of a read that blocks forever.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  // Stored before the number is read, so the server is also stopped when it never reports one.
  sOwnServer.pid = pid;
  char number[16] = {};
  std::size_t used = 0;
  // Reads a byte at a time up to the newline, keeping one place for the terminator: "99\n" becomes
  // ":99" in DISPLAY.
  while (used + 1 < sizeof number) {
    const ssize_t n = read(fds[0], number + used, 1);
    if (n <= 0 || number[used] == '\n') break;
    ++used;
  }
  close(fds[0]);
  number[used] = '\0';
  if (used == 0) return false;
  setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
  return true;
}

}  // namespace

bool offscreenGlAvailable() { return platform::EglRenderContextService().offscreenAvailable(); }

bool ensureDisplay() {
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    if (!(display && *display) && !startXvfb()) return false;
    return platform::EglRenderContextService().windowsAvailable();
  }();
  return available;
}

Image readImage(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  return image;
}

std::string saveImage(const Image& image, const std::string& name) {
  const std::string path = (std::filesystem::temp_directory_path() / (name + ".ppm")).string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return "(not saved)";
  std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
  // PPM stores the top row first and the image holds the bottom row first, so y runs downwards.
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) std::fwrite(image.at(x, y), 1, 3, file);
  }
  std::fclose(file);
  return path;
}

::testing::AssertionResult regionIs(const Image& image, int x0, int y0, int x1, int y1, int r, int g, int b,
                                    int tolerance) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (std::abs(p[0] - r) > tolerance || std::abs(p[1] - g) > tolerance || std::abs(p[2] - b) > tolerance) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "image";
        // Parameterised tests have slashes in their names, which would read as folders in the
        // path.
        for (char& c : name) c = (c == '/' ? '_' : c);
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2])
               << "), expected (" << r << ", " << g << ", " << b << "); image saved to "
               << saveImage(image, "kestrane-" + name);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kestrane::test
