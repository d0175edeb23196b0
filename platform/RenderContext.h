// Rendering contexts in place of WGL: a RenderContext stands for one device
// context (a window's, or a memory bitmap's) with the pixel formats it offers
// and the OpenGL context made on it. RenderContextServiceEgl runs on Mesa's
// surfaceless EGL platform (pbuffers) and on EGL's X11 platform for windows
// when DISPLAY is set; RenderContextServiceNull answers from a script and logs
// every call, for tests of the callers' failure paths. Standard types only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrane::platform {

// An X11 window id; 0 is no window.
using NativeWindow = std::uintptr_t;

// What a pixel-format walk reads of one configuration of a device.
struct PixelFormatInfo {
  int number = 0;  // 1-based, in the order the device reports its formats
  int colorBits = 0;
  int redBits = 0;
  int greenBits = 0;
  int blueBits = 0;
  int alphaBits = 0;
  int depthBits = 0;
  int stencilBits = 0;
  int accumBits = 0;
  int accumRedBits = 0;
  int accumGreenBits = 0;
  int accumBlueBits = 0;
  bool rgba = false;
  bool supportsOpenGl = false;
  bool stereo = false;
  bool drawToWindow = false;
  bool doubleBuffer = false;
  bool drawToBitmap = false;
  bool supportsGdi = false;
  bool generic = false;  // a software rasteriser
  bool needsPalette = false;
};

enum class RenderDeviceKind { Window, Memory };

// One device with at most one OpenGL context. Operations answer false where
// the platform refuses. The context must be deleted (or the object destroyed)
// on the thread that made it current.
class RenderContext {
 public:
  virtual ~RenderContext() = default;

  virtual RenderDeviceKind kind() const = 0;
  // Colour bits of the device, which a format must match.
  virtual int BitsPerPixel() const = 0;
  // Every configuration of the device, numbered from 1.
  virtual std::vector<PixelFormatInfo> DescribePixelFormats() = 0;
  // 0 until a format is set. A window keeps its format for its whole life,
  // across devices: a second, different format is refused.
  virtual int GetPixelFormat() const = 0;
  virtual bool SetPixelFormat(int number) = 0;

  // Creates the context on the device's format. EGL shares lists and textures
  // only at creation, so the partner (or null) is given here; when sharing is
  // refused the context is made without it and sharesLists() answers false.
  virtual bool CreateContext(RenderContext* sharePartner) = 0;
  virtual void DeleteContext() = 0;
  virtual bool hasContext() const = 0;
  virtual bool sharesLists() const = 0;

  virtual bool MakeCurrent() = 0;
  // Makes no context current when this one is; true also when it was not.
  virtual bool ReleaseCurrent() = 0;
  virtual bool IsCurrent() const = 0;

  // Memory devices replace their surface; on failure the old one stays.
  virtual bool ResizeSurface(int width, int height) = 0;
  virtual bool SwapBuffers() = 0;
  virtual int surfaceWidth() const = 0;
  virtual int surfaceHeight() const = 0;
};

// Makes devices. The service in use is process-wide, like the display.
class RenderContextService {
 public:
  virtual ~RenderContextService() = default;
  // GetDC of a window: null when the window cannot be drawn into.
  virtual std::unique_ptr<RenderContext> OpenWindowDevice(NativeWindow window) = 0;
  // A memory device with a bitmap of the size; null for sizes outside 1..kMaxSurfaceSide.
  virtual std::unique_ptr<RenderContext> CreateMemoryDevice(int width, int height) = 0;

  static constexpr int kMaxSurfaceSide = 8192;
};

class RenderContextServiceEgl final : public RenderContextService {
 public:
  RenderContextServiceEgl();
  ~RenderContextServiceEgl() override;
  RenderContextServiceEgl(const RenderContextServiceEgl&) = delete;
  RenderContextServiceEgl& operator=(const RenderContextServiceEgl&) = delete;

  std::unique_ptr<RenderContext> OpenWindowDevice(NativeWindow window) override;
  std::unique_ptr<RenderContext> CreateMemoryDevice(int width, int height) override;

  // Whether off-screen contexts can be had at all (surfaceless EGL with
  // desktop OpenGL); tests skip on machines without it.
  bool offscreenAvailable();
  // Whether windows can be drawn into (DISPLAY set and EGL's X11 platform).
  bool windowsAvailable();
  // A mapped top-level X11 window for tests and the stand-in host; 0 without X11.
  NativeWindow createWindow(int width, int height);
  void destroyWindow(NativeWindow window);

  struct State;

 private:
  std::unique_ptr<State> mState;
};

// Scripted devices: every call is appended to log() as text ("SetPixelFormat 2"),
// and any operation named in failing (by its name, e.g. "MakeCurrent") answers
// false or null. No OpenGL context is ever made current.
class RenderContextServiceNull final : public RenderContextService {
 public:
  RenderContextServiceNull();

  std::unique_ptr<RenderContext> OpenWindowDevice(NativeWindow window) override;
  std::unique_ptr<RenderContext> CreateMemoryDevice(int width, int height) override;

  std::vector<PixelFormatInfo> formats;
  int bitsPerPixel = 32;
  std::set<std::string> failing;
  std::map<NativeWindow, int> windowFormats;

  std::vector<std::string>& log() { return mLog; }
  bool fails(const std::string& operation) const { return failing.count(operation) != 0; }
  void record(std::string line) { mLog.push_back(std::move(line)); }

 private:
  std::vector<std::string> mLog;
};

// The service in use; null restores the EGL service. The caller keeps
// ownership of what it installs.
RenderContextService& CurrentRenderContextService();
void SetRenderContextService(RenderContextService* service);
RenderContextServiceEgl& EglRenderContextService();

}  // namespace kestrane::platform
