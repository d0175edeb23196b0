/*
 * Provides OpenGL contexts in two ways: through EGL, on X11 windows or offscreen pbuffers, and
 * through a scripted service that only records calls and fails on request. A service opens a
 * device; the caller then sets a pixel format, creates the context, makes it current and swaps.
 * Pixel formats are numbered from 1 and index the display's configurations. Devices keep plain
 * pointers into their service, which must outlive them. The current service is the EGL one unless
 * another has been set.
 */
#include "platform/RenderContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrane::platform {

namespace {

// The caller owns the flag, so each complaint is printed once however often the display is asked
// for again.
void logOnce(bool* logged, const char* text) {
  if (*logged) return;
  *logged = true;
  std::fprintf(stderr, "render context: %s\n", text);
}

// Matches whole words in a space-separated list: "EGL_EXT_platform" is not found in
// "EGL_EXT_platform_base". A null list, which EGL returns when a query fails, counts as empty. The
// word must not be empty, since the search advances by its length.
bool hasWord(const char* list, const char* word) {
  if (!list) return false;
  const std::size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
    const bool startOk = p == list || p[-1] == ' ';
    const bool endOk = p[n] == '\0' || p[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// One EGL display with its configurations as pixel formats.
struct EglDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  // Set as setup starts, so a display that failed is not tried again.
  bool tried = false;
  // Becomes true only at the very end of initDisplay; each early return leaves it false.
  bool usable = false;
  bool software = true;
  // Runs parallel to formats: configs[i] is described by formats[i], whose number is i + 1.
  std::vector<EGLConfig> configs;
  std::vector<PixelFormatInfo> formats;
};

// A failed query reads as 0, which the callers take as "no bits" or "not supported".
int configAttrib(EGLDisplay display, EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  if (!eglGetConfigAttrib(display, config, attribute, &value)) return 0;
  return value;
}

// "Accelerated" means a renderer that is not a software rasteriser; EGL does
// not say so per configuration, so a probe context reads the renderer string.
bool probeSoftware(EglDisplay& d) {
  using GetStringFn = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetStringFn>(eglGetProcAddress("glGetString"));
  // Every way out before the renderer string has been read answers "software", so acceleration is
  // reported only when it was seen.
  if (!getString || d.configs.empty()) return true;
  EGLConfig config = nullptr;
  for (std::size_t i = 0; i < d.formats.size(); ++i) {
    // The probe draws into a pbuffer, so it needs a configuration with both OpenGL and pbuffer
    // support.
    if (d.formats[i].supportsOpenGl && d.formats[i].drawToBitmap) {
      config = d.configs[i];
      break;
    }
  }
  if (!config) return true;
  const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(d.display, config, size);
  EGLContext context = eglCreateContext(d.display, config, EGL_NO_CONTEXT, nullptr);
  bool software = true;
  // The caller may have a context current while a display is first set up. Its whole binding is
  // saved, with its display, because it can belong to another display than the one probed.
  EGLDisplay oldDisplay = eglGetCurrentDisplay();
  EGLContext oldContext = eglGetCurrentContext();
  EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface oldRead = eglGetCurrentSurface(EGL_READ);
  if (surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
      eglMakeCurrent(d.display, surface, surface, context)) {
    const char* renderer = reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */));
    // A missing string counts as software, as do the names of Mesa's software rasterisers.
    software = !renderer || std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
               std::strstr(renderer, "swrast") || std::strstr(renderer, "Software Rasterizer");
    // Unbound before the destroy calls below, since EGL puts off destroying a context or surface
    // that is still current.
    eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (oldContext != EGL_NO_CONTEXT) eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
  if (context != EGL_NO_CONTEXT) eglDestroyContext(d.display, context);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(d.display, surface);
  return software;
}

// Opens the display, lists its configurations and probes the renderer. The order matters: the
// probe searches the finished format list, and usable is set last.
void initDisplay(EglDisplay& d, EGLenum platform, void* native) {
  d.tried = true;
  // Client extensions are asked for without a display; an EGL that does not support this returns
  // null, and hasWord then gives false.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay || !hasWord(clientExtensions, "EGL_EXT_platform_base")) return;
  d.display = getPlatformDisplay(platform, native, nullptr);
  if (d.display == EGL_NO_DISPLAY) return;
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(d.display, &major, &minor)) {
    d.display = EGL_NO_DISPLAY;
    return;
  }
  // EGL creates contexts for the API bound on the calling thread, which is OpenGL ES by default;
  // the probe below needs desktop OpenGL.
  if (!eglBindAPI(EGL_OPENGL_API)) return;
  EGLint count = 0;
  // With a null array the call only reports how many configurations there are.
  if (!eglGetConfigs(d.display, nullptr, 0, &count) || count <= 0) return;
  d.configs.resize(static_cast<std::size_t>(count));
  if (!eglGetConfigs(d.display, d.configs.data(), count, &count)) count = 0;
  // The second call may return fewer entries than the first promised, or fail; the list is cut to
  // what was really written.
  d.configs.resize(static_cast<std::size_t>(count));
  for (EGLint i = 0; i < count; ++i) {
    EGLConfig c = d.configs[static_cast<std::size_t>(i)];
    PixelFormatInfo f;
    f.number = i + 1;
    // The buffer size is the sum of the colour and alpha bits: 8 + 8 + 8 + 8 gives 32.
    f.colorBits = configAttrib(d.display, c, EGL_BUFFER_SIZE);
    f.redBits = configAttrib(d.display, c, EGL_RED_SIZE);
    f.greenBits = configAttrib(d.display, c, EGL_GREEN_SIZE);
    f.blueBits = configAttrib(d.display, c, EGL_BLUE_SIZE);
    f.alphaBits = configAttrib(d.display, c, EGL_ALPHA_SIZE);
    f.depthBits = configAttrib(d.display, c, EGL_DEPTH_SIZE);
    f.stencilBits = configAttrib(d.display, c, EGL_STENCIL_SIZE);
    // EGL has no accumulation buffers: every count stays 0.
    const bool floatComponents =
        hasWord(eglQueryString(d.display, EGL_EXTENSIONS), "EGL_EXT_pixel_format_float") &&
        configAttrib(d.display, c, EGL_COLOR_COMPONENT_TYPE_EXT) == EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT;
    // Luminance and floating-point configurations are not offered as plain RGBA. The component
    // type is only queried when the extension that defines it is present.
    f.rgba = configAttrib(d.display, c, EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER && !floatComponents;
    f.supportsOpenGl = (configAttrib(d.display, c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) != 0;
    const int surfaces = configAttrib(d.display, c, EGL_SURFACE_TYPE);
    // A configuration without a native visual cannot be matched to an X window, even if its window
    // bit is set.
    f.drawToWindow = (surfaces & EGL_WINDOW_BIT) != 0 &&
                     configAttrib(d.display, c, EGL_NATIVE_VISUAL_ID) != 0;
    f.doubleBuffer = f.drawToWindow;  // EGL window surfaces are back-buffered
    // Pbuffers take the place of bitmaps here, so one bit decides both this flag and supportsGdi.
    f.drawToBitmap = (surfaces & EGL_PBUFFER_BIT) != 0;
    f.supportsGdi = f.drawToBitmap;
    d.formats.push_back(f);
  }
  d.software = probeSoftware(d);
  // The probe looked at one configuration, but its answer is applied to every format of the
  // display.
  for (PixelFormatInfo& f : d.formats) f.generic = d.software;
  d.usable = true;
}

}  // namespace

// Shared by a service and its devices. The two displays are independent and each is set up on
// first use, so offscreen work never opens an X connection.
struct RenderContextServiceEgl::State {
  EglDisplay offscreen;
  EglDisplay x11;
  Display* xDisplay = nullptr;
  bool xTried = false;
  // A window keeps the format that was first set on it.
  std::map<NativeWindow, int> windowFormats;
  bool loggedNoOffscreen = false;
  bool loggedNoWindows = false;

  EglDisplay* offscreenDisplay() {
    if (!offscreen.tried) initDisplay(offscreen, EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    if (!offscreen.usable) {
      logOnce(&loggedNoOffscreen, "surfaceless EGL with desktop OpenGL is not available");
      return nullptr;
    }
    return &offscreen;
  }

  EglDisplay* windowDisplay() {
    // x11.tried would not be enough as a guard: it stays false when no X connection could be
    // opened, and the connection would be attempted on each call.
    if (!xTried) {
      xTried = true;
      const char* name = std::getenv("DISPLAY");
      // XOpenDisplay(nullptr) reads DISPLAY itself; the check spares the attempt when it is unset
      // or empty.
      if (name && *name) xDisplay = XOpenDisplay(nullptr);
      if (xDisplay) initDisplay(x11, EGL_PLATFORM_X11_KHR, xDisplay);
    }
    // Also false when the X server answered but EGL setup on the connection failed.
    if (!x11.usable) {
      logOnce(&loggedNoWindows, "no X11 display for window targets (DISPLAY unset or refused)");
      return nullptr;
    }
    return &x11;
  }
};

namespace {

// One drawing target with at most one context. Until CreateContext succeeds it holds just a size
// and a format; surface and context are then created and destroyed together.
class RenderContextEgl final : public RenderContext {
 public:
  RenderContextEgl(RenderContextServiceEgl::State* state, EglDisplay* display, RenderDeviceKind kind,
                   NativeWindow window, int width, int height)
      : mState(state), mDisplay(display), mKind(kind), mWindow(window), mWidth(width), mHeight(height) {}

  ~RenderContextEgl() override { DeleteContext(); }

  RenderDeviceKind kind() const override { return mKind; }
  int BitsPerPixel() const override { return 32; }
  std::vector<PixelFormatInfo> DescribePixelFormats() override { return mDisplay->formats; }

  // Returns 0 while no format is set. For a window the answer comes from the service's map, so a
  // second device on the same window sees the format set through the first.
  int GetPixelFormat() const override {
    if (mKind == RenderDeviceKind::Window) {
      auto it = mState->windowFormats.find(mWindow);
      return it == mState->windowFormats.end() ? 0 : it->second;
    }
    return mFormat;
  }

  bool SetPixelFormat(int number) override {
    if (number < 1 || static_cast<std::size_t>(number) > mDisplay->configs.size()) return false;
    const int existing = GetPixelFormat();
    // A format can be set once. After 3 was set, setting 3 again succeeds and setting 4 fails,
    // leaving 3 in place.
    if (existing != 0) return existing == number;
    if (mKind == RenderDeviceKind::Window) {
      mState->windowFormats[mWindow] = number;
    } else {
      mFormat = number;
    }
    return true;
  }

  // Needs a format and no existing context. On failure the device is left without surface or
  // context, so the call can be repeated.
  bool CreateContext(RenderContext* sharePartner) override {
    if (mContext != EGL_NO_CONTEXT) return false;
    const int format = GetPixelFormat();
    if (format == 0) return false;
    EGLConfig config = mDisplay->configs[static_cast<std::size_t>(format - 1)];
    if (!makeSurface(config, mWidth, mHeight, &mSurface)) return false;
    // The API binding belongs to the calling thread, which need not be the one that set up the
    // display.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext share = EGL_NO_CONTEXT;
    auto* partner = dynamic_cast<RenderContextEgl*>(sharePartner);
    // Sharing is asked for only between devices on the same EGL display. The cast yields null for
    // a device of another service, and a partner without a context gives EGL_NO_CONTEXT, so both
    // lead to an unshared context.
    if (partner && partner != this && partner->mDisplay == mDisplay) share = partner->mContext;
    mContext = eglCreateContext(mDisplay->display, config, share, nullptr);
    // Worked out before the retry below, so a context that had to be created without its partner
    // reports that it shares nothing.
    mShared = share != EGL_NO_CONTEXT && mContext != EGL_NO_CONTEXT;
    // A refused share is not fatal: the caller gets a separate context and can learn this from
    // sharesLists.
    if (mContext == EGL_NO_CONTEXT && share != EGL_NO_CONTEXT) {
      mContext = eglCreateContext(mDisplay->display, config, EGL_NO_CONTEXT, nullptr);
    }
    if (mContext == EGL_NO_CONTEXT) {
      eglDestroySurface(mDisplay->display, mSurface);
      mSurface = EGL_NO_SURFACE;
      return false;
    }
    // ResizeSurface needs the same configuration, so that the new surface fits the existing
    // context.
    mConfig = config;
    return true;
  }

  // Releases first, then destroys, then clears the handles, which makes a repeated call do
  // nothing. The chosen format is kept, so CreateContext can follow again. A context current on
  // another thread is not released here.
  void DeleteContext() override {
    if (IsCurrent()) ReleaseCurrent();
    if (mContext != EGL_NO_CONTEXT) eglDestroyContext(mDisplay->display, mContext);
    if (mSurface != EGL_NO_SURFACE) eglDestroySurface(mDisplay->display, mSurface);
    mContext = EGL_NO_CONTEXT;
    mSurface = EGL_NO_SURFACE;
    mShared = false;
  }

  bool hasContext() const override { return mContext != EGL_NO_CONTEXT; }
  bool sharesLists() const override { return mShared; }

  bool MakeCurrent() override {
    if (mContext == EGL_NO_CONTEXT) return false;
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(mDisplay->display, mSurface, mSurface, mContext) == EGL_TRUE;
  }

  bool ReleaseCurrent() override {
    // Not being current counts as success, and another device's context on this thread is left
    // alone.
    if (!IsCurrent()) return true;
    return eglMakeCurrent(mDisplay->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
  }

  bool IsCurrent() const override {
    // EGL answers for the calling thread, so this is false for a context current elsewhere.
    return mContext != EGL_NO_CONTEXT && eglGetCurrentContext() == mContext;
  }

  bool ResizeSurface(int width, int height) override {
    // Only pbuffers have a size of their own to change; a window surface takes its size from the
    // window.
    if (mKind != RenderDeviceKind::Memory) return false;
    if (width < 1 || height < 1 || width > RenderContextService::kMaxSurfaceSide ||
        height > RenderContextService::kMaxSurfaceSide) {
      return false;
    }
    // Without a surface there is nothing to replace; CreateContext will use the recorded size.
    if (mContext == EGL_NO_CONTEXT) {
      mWidth = width;
      mHeight = height;
      return true;
    }
    // The new surface is created while the old one still exists, so a failure leaves the device
    // drawing as before. The old contents are not copied.
    EGLSurface fresh = EGL_NO_SURFACE;
    if (!makeSurface(mConfig, width, height, &fresh)) return false;
    // A current context must move to the new surface before the old one is destroyed, or it would
    // stay bound to the old one.
    if (IsCurrent() && !eglMakeCurrent(mDisplay->display, fresh, fresh, mContext)) {
      eglDestroySurface(mDisplay->display, fresh);
      return false;
    }
    eglDestroySurface(mDisplay->display, mSurface);
    mSurface = fresh;
    mWidth = width;
    mHeight = height;
    return true;
  }

  bool SwapBuffers() override {
    if (mSurface == EGL_NO_SURFACE) return false;
    // On the pbuffer of a memory device eglSwapBuffers has no visible effect.
    return eglSwapBuffers(mDisplay->display, mSurface) == EGL_TRUE;
  }

  // Asks EGL while a surface exists, since a window may have been resized after the device was
  // opened; otherwise returns the recorded size.
  int surfaceWidth() const override { return querySurface(EGL_WIDTH, mWidth); }
  int surfaceHeight() const override { return querySurface(EGL_HEIGHT, mHeight); }

 private:
  // Width and height matter for pbuffers only.
  bool makeSurface(EGLConfig config, int width, int height, EGLSurface* outSurface) {
    if (mKind == RenderDeviceKind::Window) {
      *outSurface = eglCreateWindowSurface(mDisplay->display, config,
                                           static_cast<EGLNativeWindowType>(mWindow), nullptr);
    } else {
      const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
      *outSurface = eglCreatePbufferSurface(mDisplay->display, config, size);
    }
    return *outSurface != EGL_NO_SURFACE;
  }

  int querySurface(EGLint attribute, int fallback) const {
    EGLint value = 0;
    if (mSurface == EGL_NO_SURFACE || !eglQuerySurface(mDisplay->display, mSurface, attribute, &value)) {
      return fallback;
    }
    return value;
  }

  // Borrowed from the service, like mDisplay.
  RenderContextServiceEgl::State* mState;
  EglDisplay* mDisplay;
  RenderDeviceKind mKind;
  NativeWindow mWindow;
  int mWidth;
  int mHeight;
  // Used by memory devices only, with 0 for "not set"; windows keep theirs in windowFormats.
  int mFormat = 0;
  EGLConfig mConfig = nullptr;
  EGLSurface mSurface = EGL_NO_SURFACE;
  EGLContext mContext = EGL_NO_CONTEXT;
  bool mShared = false;
};

// Both services share this check, so the scripted one refuses the same sizes as the EGL one.
bool validSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= RenderContextService::kMaxSurfaceSide &&
         height <= RenderContextService::kMaxSurfaceSide;
}

}  // namespace

RenderContextServiceEgl::RenderContextServiceEgl() : mState(std::make_unique<State>()) {}

RenderContextServiceEgl::~RenderContextServiceEgl() {
  if (mState->xDisplay) XCloseDisplay(mState->xDisplay);
}

std::unique_ptr<RenderContext> RenderContextServiceEgl::OpenWindowDevice(NativeWindow window) {
  if (window == 0) return nullptr;
  // Must come before the attribute query, as this call opens xDisplay.
  EglDisplay* display = mState->windowDisplay();
  if (!display) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(mState->xDisplay, static_cast<Window>(window), &attributes)) return nullptr;
  return std::make_unique<RenderContextEgl>(mState.get(), display, RenderDeviceKind::Window, window,
                                            attributes.width, attributes.height);
}

std::unique_ptr<RenderContext> RenderContextServiceEgl::CreateMemoryDevice(int width, int height) {
  if (!validSize(width, height)) return nullptr;
  EglDisplay* display = mState->offscreenDisplay();
  if (!display) return nullptr;
  return std::make_unique<RenderContextEgl>(mState.get(), display, RenderDeviceKind::Memory, 0, width,
                                            height);
}

// Asking sets the display up on first use, so the first call can be slow and may log.
bool RenderContextServiceEgl::offscreenAvailable() { return mState->offscreenDisplay() != nullptr; }

bool RenderContextServiceEgl::windowsAvailable() { return mState->windowDisplay() != nullptr; }

NativeWindow RenderContextServiceEgl::createWindow(int width, int height) {
  if (!validSize(width, height) || !mState->windowDisplay()) return 0;
  Display* x = mState->xDisplay;
  Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0);
  if (window == 0) return 0;
  XMapWindow(x, window);
  // Waits until the server has handled the create and map requests before the id is handed out.
  XSync(x, False);
  return static_cast<NativeWindow>(window);
}

void RenderContextServiceEgl::destroyWindow(NativeWindow window) {
  if (window == 0 || !mState->xDisplay) return;
  // X may give the same id to a later window, which would otherwise start with this one's format
  // fixed.
  mState->windowFormats.erase(window);
  XDestroyWindow(mState->xDisplay, static_cast<Window>(window));
  XSync(mState->xDisplay, False);
}

// ---- Scripted devices ------------------------------------------------------

namespace {

// Keeps the state rules of the EGL device without any graphics. Calls are recorded before they are
// checked, so a refused call shows up in the record too.
class RenderContextNull final : public RenderContext {
 public:
  RenderContextNull(RenderContextServiceNull* service, RenderDeviceKind kind, NativeWindow window,
                    int width, int height)
      : mService(service), mKind(kind), mWindow(window), mWidth(width), mHeight(height) {}

  ~RenderContextNull() override {
    // Clears the shared pointer so it cannot dangle; unlike DeleteContext, this records nothing.
    if (sCurrent == this) sCurrent = nullptr;
  }

  RenderDeviceKind kind() const override { return mKind; }
  int BitsPerPixel() const override { return mService->bitsPerPixel; }

  std::vector<PixelFormatInfo> DescribePixelFormats() override {
    mService->record("DescribePixelFormats");
    if (mService->fails("DescribePixelFormats")) return {};
    return mService->formats;
  }

  int GetPixelFormat() const override {
    if (mKind == RenderDeviceKind::Window) {
      auto it = mService->windowFormats.find(mWindow);
      return it == mService->windowFormats.end() ? 0 : it->second;
    }
    return mFormat;
  }

  bool SetPixelFormat(int number) override {
    mService->record("SetPixelFormat " + std::to_string(number));
    if (mService->fails("SetPixelFormat") || number < 1 ||
        static_cast<std::size_t>(number) > mService->formats.size()) {
      return false;
    }
    const int existing = GetPixelFormat();
    if (existing != 0) return existing == number;
    if (mKind == RenderDeviceKind::Window) {
      mService->windowFormats[mWindow] = number;
    } else {
      mFormat = number;
    }
    return true;
  }

  bool CreateContext(RenderContext* sharePartner) override {
    mService->record(sharePartner ? "CreateContext shared" : "CreateContext");
    // Checked before anything changes, so a scripted failure leaves the device as it was.
    if (mService->fails("CreateContext") || GetPixelFormat() == 0 || mHasContext) return false;
    mHasContext = true;
    auto* partner = dynamic_cast<RenderContextNull*>(sharePartner);
    // The record says "shared" whenever a partner was passed, but the flag is set only if that
    // partner has a context.
    mShared = partner && partner->mHasContext;
    return true;
  }

  void DeleteContext() override {
    // Without a context nothing is recorded, so the record holds real deletions only.
    if (!mHasContext) return;
    mService->record("DeleteContext");
    if (sCurrent == this) sCurrent = nullptr;
    mHasContext = false;
    mShared = false;
  }

  bool hasContext() const override { return mHasContext; }
  bool sharesLists() const override { return mShared; }

  bool MakeCurrent() override {
    mService->record("MakeCurrent");
    if (mService->fails("MakeCurrent") || !mHasContext) return false;
    sCurrent = this;
    return true;
  }

  bool ReleaseCurrent() override {
    mService->record("ReleaseCurrent");
    // Comes before the scripted failure, so releasing a device that is not current succeeds even
    // when failure is requested.
    if (sCurrent != this) return true;
    if (mService->fails("ReleaseCurrent")) return false;
    sCurrent = nullptr;
    return true;
  }

  bool IsCurrent() const override { return mHasContext && sCurrent == this; }

  bool ResizeSurface(int width, int height) override {
    // The size goes into the record, as in "ResizeSurface 64x32".
    mService->record("ResizeSurface " + std::to_string(width) + "x" + std::to_string(height));
    if (mService->fails("ResizeSurface") || mKind != RenderDeviceKind::Memory || !validSize(width, height)) {
      return false;
    }
    mWidth = width;
    mHeight = height;
    return true;
  }

  bool SwapBuffers() override {
    mService->record("SwapBuffers");
    return !mService->fails("SwapBuffers") && mHasContext;
  }

  int surfaceWidth() const override { return mWidth; }
  int surfaceHeight() const override { return mHeight; }

 private:
  // One pointer for all scripted devices, whichever service or thread they belong to, whereas EGL
  // tracks the current context per thread.
  static inline RenderContextNull* sCurrent = nullptr;

  RenderContextServiceNull* mService;
  RenderDeviceKind mKind;
  NativeWindow mWindow;
  int mWidth;
  int mHeight;
  int mFormat = 0;
  bool mHasContext = false;
  bool mShared = false;
};

}  // namespace

RenderContextServiceNull::RenderContextServiceNull() {
  // One software format that serves windows and bitmaps, as a plain driver offers.
  PixelFormatInfo f;
  f.number = 1;
  f.colorBits = 32;
  f.redBits = f.greenBits = f.blueBits = f.alphaBits = 8;
  f.depthBits = 24;
  f.rgba = f.supportsOpenGl = f.drawToWindow = f.doubleBuffer = f.drawToBitmap = f.supportsGdi = true;
  f.generic = true;
  formats.push_back(f);
}

std::unique_ptr<RenderContext> RenderContextServiceNull::OpenWindowDevice(NativeWindow window) {
  record("OpenWindowDevice");
  if (window == 0 || fails("OpenWindowDevice")) return nullptr;
  // No real window is looked up, so its size is recorded as 0 by 0.
  return std::make_unique<RenderContextNull>(this, RenderDeviceKind::Window, window, 0, 0);
}

std::unique_ptr<RenderContext> RenderContextServiceNull::CreateMemoryDevice(int width, int height) {
  record("CreateMemoryDevice " + std::to_string(width) + "x" + std::to_string(height));
  if (!validSize(width, height) || fails("CreateMemoryDevice")) return nullptr;
  return std::make_unique<RenderContextNull>(this, RenderDeviceKind::Memory, 0, width, height);
}

namespace {
// Null selects the EGL service.
RenderContextService* sCurrentService = nullptr;
}  // namespace

RenderContextServiceEgl& EglRenderContextService() {
  // Never destroyed: contexts may outlive static destruction order.
  static RenderContextServiceEgl* service = new RenderContextServiceEgl();
  return *service;
}

RenderContextService& CurrentRenderContextService() {
  // The EGL service is not even constructed while a replacement is set.
  return sCurrentService ? *sCurrentService : EglRenderContextService();
}

// Does not take ownership: the service must live until it is replaced, and null brings the EGL one
// back. Devices already open stay with the service that made them.
void SetRenderContextService(RenderContextService* service) { sCurrentService = service; }

}  // namespace kestrane::platform
