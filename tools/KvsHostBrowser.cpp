/*
 * Plays the browser's side of the NPAPI plug-in interface for one instance and reports on standard
 * output. Run resolves the stream to a local path, loads the library, creates the instance, queues
 * the element's stream and calls turn until that delivery ends; then come the script, the frames
 * or seconds, and the snapshot. Each turn steps the deliveries, fires due timers and paints if
 * something was invalidated. The function table holds plain functions that reach the browser
 * through StandInBrowser::current, so one browser object must exist while the plug-in can call
 * back.
 */
#include "tools/KvsHostBrowser.h"

#include "platform/RenderContext.h"

#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

// Only the Mesa driver and D-Bus are named, so a leak of ours is always
// reported. SDL's audio start connects to D-Bus where a bus is there, and
// D-Bus keeps that connection's memory for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its fixed name, which is why it has C linkage. Each line
  // of the string is one suppression, matched against the names in a leak's stack.
  return "leak:swrast_dri.so\nleak:libdbus-1.so\n";
}

namespace kestrane::tools {

using namespace platform;

namespace {

// These numbers travel either in the 16-bit event field of an NPEvent or through the window
// service, depending on whether the element has a window.
constexpr std::uint32_t kPaint = 0x000F;
constexpr std::uint32_t kMouseMove = 0x0200;
constexpr std::uint32_t kKeyDown = 0x0100;
constexpr std::uint32_t kKeyUp = 0x0101;
// An array and not a pointer, so that sizeof counts the terminator; step sizes and fills its
// writable copy by it.
constexpr char kMimeType[] = "application/x-kestraneplayer-stream";
// The most writes one stream gets per turn of the loop.
constexpr int kWritesPerTurn = 64;
// A stream the plug-in takes nothing of for this many turns has failed.
constexpr int kMaxStalls = 1000;
// A snapshot paints what is pending at most this many times (a paint may
// invalidate again).
constexpr int kMaxPaintRounds = 8;

// The flush makes each line reach a pipe at once and keeps the lines already printed if the
// plug-in brings the process down.
void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Keeps a text with several lines on one output line: a line feed becomes a backslash and an n,
// and carriage returns are dropped.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// Accepts the text only when strtol used it up, so "12px" fails. The empty text needs its own
// test, because strtol would stop at the terminator and look successful. errno is cleared first
// since strtol sets it on overflow but does not reset it. On failure the output is left alone.
bool parseLong(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = value;
  return true;
}

// The classic locale makes the decimal point a dot whatever the user's settings are. Reaching the
// end of the text is required, so "1.5s" is refused, and so are values that are not finite.
bool parseDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0.0;
  if (!(in >> value) || !in.eof() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return path;
  return std::string(buffer) + "/" + path;
}

std::string folderOf(const std::string& url) { return url.substr(0, url.rfind('/') + 1); }

bool readFile(const std::string& path, std::vector<std::uint8_t>* out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  out->clear();
  std::uint8_t chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->insert(out->end(), chunk, chunk + got);
  // fread answers 0 at the end of the file and on an error alike, so ferror decides which it was.
  // After an error the output holds the part read so far.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool writePng(const std::string& path, const PixelSurface& surface) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    // Also reached when just the info struct is missing; the call accepts a null there.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(surface.width) * 3);
  // libpng reports an error by jumping back to this point, where setjmp then answers nonzero. The
  // row buffer is created before it, so the buffer exists on both ways through and is released on
  // return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width),
               static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < surface.height; ++y) {
    // PNG rows go from top to bottom. For a bottom-up surface of height 4, output row 0 reads
    // surface row 3.
    const int from = surface.bottomUp ? surface.height - 1 - y : y;
    const std::uint8_t* pixels = surface.pixels + static_cast<std::ptrdiff_t>(from) * surface.stride;
    for (int x = 0; x < surface.width; ++x) {
      // The surface stores four bytes a pixel with blue first. The PNG row wants red, green, blue,
      // so the outer two swap and the fourth byte is dropped.
      row[x * 3 + 0] = pixels[x * 4 + 2];
      row[x * 3 + 1] = pixels[x * 4 + 1];
      row[x * 3 + 2] = pixels[x * 4 + 0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only on closing, so a failed close counts as a failed write.
  return std::fclose(file) == 0;
}

// --- the page's objects ------------------------------------------------------------------

enum class PageObjectKind { Window, Document, Location };

// The header must stay the first member: the functions below cast between NPObject* and
// PageObject*, which works only while both have the same address.
struct PageObject {
  NPObject header;
  PageObjectKind kind;
};

NPObject* allocatePage(NPP, NPClass*) {
  auto* object = new PageObject{};
  return &object->header;
}
void deallocatePage(NPObject* object) { delete reinterpret_cast<PageObject*>(object); }
// An identifier is a pointer to a string made by StandInBrowser::identifier, so it can be read
// back as text. The document object answers no to every name.
bool hasPageProperty(NPObject* object, NPIdentifier name) {
  const auto* page = reinterpret_cast<PageObject*>(object);
  const std::string& text = *static_cast<const std::string*>(name);
  if (page->kind == PageObjectKind::Window) return text == "document" || text == "location";
  if (page->kind == PageObjectKind::Location) return text == "href";
  return false;
}
bool getPageProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  StandInBrowser* browser = StandInBrowser::current();
  if (browser == nullptr || !hasPageProperty(object, name)) return false;
  const auto* page = reinterpret_cast<PageObject*>(object);
  const std::string& text = *static_cast<const std::string*>(name);
  if (page->kind == PageObjectKind::Window) {
    NPObject* target = text == "document" ? browser->documentObject() : browser->locationObject();
    // The variant hands a reference to the caller, who gives it back through releasevariantvalue
    // or releaseobject. Without the increment that release would use up the browser's own
    // reference.
    ++target->referenceCount;
    result->type = NPVariantType_Object;
    result->value.objectValue = target;
    return true;
  }
  // Only "href" of the location gets this far, as hasPageProperty has turned down the other cases.
  // The copy comes from malloc because releaseVariant hands it to free.
  const std::string href = browser->pageUrl();
  auto* chars = static_cast<char*>(std::malloc(href.size() + 1));
  if (chars == nullptr) return false;
  std::memcpy(chars, href.c_str(), href.size() + 1);
  result->type = NPVariantType_String;
  result->value.stringValue = NPString{chars, static_cast<std::uint32_t>(href.size())};
  return true;
}

// The null slots stand for methods, property writes and removal. The table's entries test a slot
// before calling it and answer false when it is empty.
NPClass sPageClass = {NP_CLASS_STRUCT_VERSION, &allocatePage, &deallocatePage, nullptr, nullptr,
                      nullptr, nullptr, &hasPageProperty, &getPageProperty, nullptr, nullptr};

// The first reference belongs to the browser, which drops it in its destructor. The kind is set
// here because the allocator has no way to learn it.
NPObject* makePageObject(PageObjectKind kind) {
  NPObject* object = allocatePage(nullptr, &sPageClass);
  object->_class = &sPageClass;
  object->referenceCount = 1;
  reinterpret_cast<PageObject*>(object)->kind = kind;
  return object;
}

// Drops one reference and destroys the object at zero. An object whose class has no deallocate
// goes to free, which matches the malloc bCreateObject uses when the class has no allocate. A
// count that is already 0 is left alone, so it cannot wrap.
void releaseObject(NPObject* object) {
  if (object == nullptr || object->referenceCount == 0) return;
  if (--object->referenceCount > 0) return;
  if (object->_class != nullptr && object->_class->deallocate != nullptr) {
    object->_class->deallocate(object);
  } else {
    std::free(object);
  }
}

// Setting the type to void at the end makes a second release of the same variant do nothing. It
// must not be given a variant from stringVariant, whose characters belong to a std::string.
void releaseVariant(NPVariant* variant) {
  if (variant == nullptr) return;
  if (variant->type == NPVariantType_String) {
    std::free(const_cast<char*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    releaseObject(variant->value.objectValue);
  }
  variant->type = NPVariantType_Void;
}

// The string case goes by the stored length, since an NPString need not end in a zero byte.
// Doubles are printed with the stream's default six significant digits, so 0.1234567 reads
// 0.123457. Void and object values give an empty text.
std::string variantText(const NPVariant& variant) {
  switch (variant.type) {
    case NPVariantType_Bool: return variant.value.boolValue ? "true" : "false";
    case NPVariantType_Int32: return std::to_string(variant.value.intValue);
    case NPVariantType_Double: {
      std::ostringstream out;
      out.imbue(std::locale::classic());
      out << variant.value.doubleValue;
      return out.str();
    }
    case NPVariantType_String:
      return std::string(variant.value.stringValue.UTF8Characters != nullptr
                             ? variant.value.stringValue.UTF8Characters
                             : "",
                         variant.value.stringValue.UTF8Length);
    case NPVariantType_Null: return "null";
    default: return "";
  }
}

// Borrows the characters of the text without copying. The string must outlive the variant and stay
// unchanged meanwhile, so callers pass named strings and not temporaries.
NPVariant stringVariant(const std::string& text) {
  NPVariant variant{};
  variant.type = NPVariantType_String;
  variant.value.stringValue = NPString{text.c_str(), static_cast<std::uint32_t>(text.size())};
  return variant;
}

// --- the table's entries -----------------------------------------------------------------

StandInBrowser& browser() { return *StandInBrowser::current(); }

// Reports a table entry the host does not serve. It writes to standard error, which keeps such
// lines apart from the result lines on standard output.
void unexpected(const char* name) { std::fprintf(stderr, "kvs-host: unexpected call %s\n", name); }

NPError bGetUrl(NPP, const char* url, const char* window) { return browser().getUrl(url, window); }
NPError bPostUrl(NPP, const char*, const char*, std::uint32_t, const char*, NPBool) {
  unexpected("posturl");
  return NPERR_GENERIC_ERROR;
}
NPError bRequestRead(NPStream*, NPByteRange*) {
  unexpected("requestread");
  return NPERR_GENERIC_ERROR;
}
NPError bNewStream(NPP, NPMIMEType, const char*, NPStream**) {
  unexpected("newstream");
  return NPERR_GENERIC_ERROR;
}
std::int32_t bWrite(NPP, NPStream*, std::int32_t, void*) {
  unexpected("write");
  return -1;
}
NPError bDestroyStream(NPP, NPStream* stream, NPReason reason) {
  return browser().destroyStream(stream, reason);
}
void bStatus(NPP, const char*) {}
const char* bUserAgent(NPP) { return "kvs-host"; }
// Memory crosses the interface in both directions: strings the plug-in allocates here are released
// by releaseVariant with free, so this must stay on malloc.
void* bMemAlloc(std::uint32_t size) { return std::malloc(size); }
void bMemFree(void* pointer) { std::free(pointer); }
std::uint32_t bMemFlush(std::uint32_t) { return 0; }
void bReloadPlugins(NPBool) { unexpected("reloadplugins"); }
void* bGetJavaEnv() { return nullptr; }
void* bGetJavaPeer(NPP) { return nullptr; }
NPError bGetUrlNotify(NPP, const char* url, const char* target, void* data) {
  return browser().getUrlNotify(url, target, data);
}
NPError bPostUrlNotify(NPP, const char*, const char*, std::uint32_t, const char*, NPBool, void*) {
  unexpected("posturlnotify");
  return NPERR_GENERIC_ERROR;
}
NPError bGetValue(NPP, NPNVariable variable, void* value) {
  return browser().getValue(variable, value);
}
NPError bSetValue(NPP, NPPVariable variable, void* value) {
  return browser().setValue(variable, value);
}
// The rectangle is ignored, because paint redraws the whole element.
void bInvalidateRect(NPP, NPRect*) { browser().invalidate(); }
void bInvalidateRegion(NPP, void*) { browser().invalidate(); }
void bForceRedraw(NPP) { browser().forceRedraw(); }
NPIdentifier bGetStringIdentifier(const NPUTF8* name) { return browser().identifier(name); }
void bGetStringIdentifiers(const NPUTF8** names, std::int32_t count, NPIdentifier* out) {
  for (std::int32_t i = 0; i < count; ++i) out[i] = browser().identifier(names[i]);
}
// Numbers are kept as their decimal text, so 7 and "7" are the same identifier. That is why
// bIdentifierIsString can answer true throughout.
NPIdentifier bGetIntIdentifier(std::int32_t value) {
  return browser().identifier(std::to_string(value).c_str());
}
bool bIdentifierIsString(NPIdentifier) { return true; }
// The caller gets its own copy, to be released with memfree; the interned string itself must not
// be freed or changed.
NPUTF8* bUtf8FromIdentifier(NPIdentifier identifier) {
  if (identifier == nullptr) return nullptr;
  const std::string& text = *static_cast<const std::string*>(identifier);
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}
// Text that does not start with a number gives 0, as does a null identifier.
std::int32_t bIntFromIdentifier(NPIdentifier identifier) {
  return identifier != nullptr ? std::atoi(static_cast<const std::string*>(identifier)->c_str()) : 0;
}
// Class and count are written after the allocator has run, so they hold whatever it left in the
// header. The caller owns the one reference.
NPObject* bCreateObject(NPP npp, NPClass* aClass) {
  if (aClass == nullptr) return nullptr;
  NPObject* object = aClass->allocate != nullptr
                         ? aClass->allocate(npp, aClass)
                         : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  object->_class = aClass;
  object->referenceCount = 1;
  return object;
}
NPObject* bRetainObject(NPObject* object) {
  if (object != nullptr) ++object->referenceCount;
  return object;
}
void bReleaseObject(NPObject* object) { releaseObject(object); }
// Used from both sides: the plug-in calls it through the table, and runLine calls it on the
// plug-in's scriptable object. A missing object, class or invoke slot answers false and leaves the
// result untouched.
bool bInvoke(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, std::uint32_t count,
             NPVariant* result) {
  return object != nullptr && object->_class != nullptr && object->_class->invoke != nullptr &&
         object->_class->invoke(object, name, args, count, result);
}
bool bInvokeDefault(NPP, NPObject* object, const NPVariant* args, std::uint32_t count,
                    NPVariant* result) {
  return object != nullptr && object->_class != nullptr &&
         object->_class->invokeDefault != nullptr &&
         object->_class->invokeDefault(object, args, count, result);
}
bool bEvaluate(NPP, NPObject*, NPString* script, NPVariant* result) {
  return browser().evaluate(script, result);
}
bool bGetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
  return object != nullptr && object->_class != nullptr && object->_class->getProperty != nullptr &&
         object->_class->getProperty(object, name, result);
}
bool bSetProperty(NPP, NPObject* object, NPIdentifier name, const NPVariant* value) {
  return object != nullptr && object->_class != nullptr && object->_class->setProperty != nullptr &&
         object->_class->setProperty(object, name, value);
}
bool bRemoveProperty(NPP, NPObject* object, NPIdentifier name) {
  return object != nullptr && object->_class != nullptr &&
         object->_class->removeProperty != nullptr && object->_class->removeProperty(object, name);
}
bool bHasProperty(NPP, NPObject* object, NPIdentifier name) {
  return object != nullptr && object->_class != nullptr && object->_class->hasProperty != nullptr &&
         object->_class->hasProperty(object, name);
}
bool bHasMethod(NPP, NPObject* object, NPIdentifier name) {
  return object != nullptr && object->_class != nullptr && object->_class->hasMethod != nullptr &&
         object->_class->hasMethod(object, name);
}
void bReleaseVariantValue(NPVariant* variant) { releaseVariant(variant); }
void bSetException(NPObject*, const NPUTF8* message) {
  std::fprintf(stderr, "kvs-host: script exception %s\n", message != nullptr ? message : "");
}

// Under the leak checker the library stays loaded, so that what the GL
// driver keeps is still known by its module when the leaks are listed.
bool keepLibraryLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// Looks for the library beside the executable: /opt/k/kvs-host gives /opt/k/libkestraneplayer.so.
// readlink adds no terminator, hence the spare byte in the buffer. If the link cannot be read, the
// bare name leaves the search to the loader.
std::string pluginPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "libkestraneplayer.so";
  buffer[length] = '\0';
  std::string path(buffer);
  return path.substr(0, path.rfind('/') + 1) + "libkestraneplayer.so";
}

}  // namespace

// --- options -----------------------------------------------------------------------------

bool ParseHostOptions(int argc, char** argv, HostOptions* out, std::string* problem) {
  // Values are stored as they are met, so after a false answer the options may be partly filled
  // and only the problem text is of use.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so the main loop does
    // not see the value again. "--script --window" therefore names a script called "--window".
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) {
        *problem = arg + " needs a value";
        return false;
      }
      *into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--param") {
      if (!value(&text)) return false;
      // The first equals sign splits the text, so "a=b=c" is the name "a" with the value "b=c".
      // The value may be empty, the name may not.
      const std::size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0) {
        *problem = "--param wants NAME=VALUE";
        return false;
      }
      out->parameters.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    } else if (arg == "--size") {
      if (!value(&text)) return false;
      const std::size_t x = text.find('x');
      long w = 0;
      long h = 0;
      // The upper limit also keeps both sides within the 16-bit fields of the NPRect values built
      // from them later.
      if (x == std::string::npos || !parseLong(text.substr(0, x), &w) ||
          !parseLong(text.substr(x + 1), &h) || w < 1 || h < 1 || w > 4096 || h > 4096) {
        *problem = "--size wants WxH, each 1 to 4096";
        return false;
      }
      out->width = static_cast<int>(w);
      out->height = static_cast<int>(h);
    } else if (arg == "--windowless") {
      out->window = false;
    } else if (arg == "--window") {
      out->window = true;
    } else if (arg == "--page-url") {
      if (!value(&out->pageUrl)) return false;
    } else if (arg == "--virtual-time") {
      out->virtualTime = true;
    } else if (arg == "--chunk") {
      long chunk = 0;
      if (!value(&text)) return false;
      // The bound fits the 32-bit signed length that the plug-in's write takes.
      if (!parseLong(text, &chunk) || chunk < 1 || chunk > INT32_MAX) {
        *problem = "--chunk wants a positive byte count";
        return false;
      }
      out->chunk = chunk;
    } else if (arg == "--frames") {
      if (!value(&text)) return false;
      if (!parseLong(text, &out->frames) || out->frames < 0) {
        *problem = "--frames wants a count";
        return false;
      }
    } else if (arg == "--seconds") {
      if (!value(&text)) return false;
      // A day at most, which in milliseconds is 86400000 and so fits the 32-bit count in
      // runSeconds.
      if (!parseDouble(text, &out->seconds) || out->seconds < 0.0 || out->seconds > 86400.0) {
        *problem = "--seconds wants seconds";
        return false;
      }
    } else if (arg == "--script") {
      if (!value(&out->script)) return false;
    } else if (arg == "--snapshot") {
      if (!value(&out->snapshot)) return false;
    } else if (arg == "--answer") {
      if (!value(&out->answer)) return false;
      if (out->answer != "yes" && out->answer != "no") {
        *problem = "--answer wants yes or no";
        return false;
      }
    } else if (arg.rfind("--", 0) == 0) {
      *problem = "unknown option " + arg;
      return false;
    } else if (out->stream.empty()) {
      out->stream = arg;
    } else {
      *problem = "only one STREAM";
      return false;
    }
  }
  if (out->stream.empty()) {
    *problem = "no STREAM";
    return false;
  }
  return true;
}

// The configured answer applies to yes/no boxes alone. Other boxes, and yes/no boxes without a
// configured answer, get the first button, so a run does not wait for a person.
MessageBoxAnswer PrintingMessageBoxes::Show(const std::string& kind, const std::string& title,
                                            const std::string& text, MessageBoxButtons buttons) {
  say("message: " + kind + " " + title + ": " + oneLine(text));
  if (buttons == MessageBoxButtons::YesNo && mAnswer == "no") return MessageBoxAnswer::No;
  if (buttons == MessageBoxButtons::YesNo && mAnswer == "yes") return MessageBoxAnswer::Yes;
  return FirstButton(buttons);
}

// --- the browser -------------------------------------------------------------------------

StandInBrowser* StandInBrowser::sCurrent = nullptr;

// Makes everything the plug-in can ask for before the library is loaded. The services struct
// stores addresses of this object's members, so the browser must stay where it is until the
// plug-in has been shut down.
StandInBrowser::StandInBrowser(HostOptions options)
    : mOptions(std::move(options)), mMessageBoxes(mOptions.answer) {
  sCurrent = this;
  if (mOptions.virtualTime) {
    SetMonotonicClock(&mVirtualClock);
  } else {
    SetMonotonicClock(&mRealClock);
  }
  mServices.size = sizeof(NpapiHostServices);
  mServices.timers = &mLoop.timers();
  mServices.clock = mOptions.virtualTime ? static_cast<MonotonicClock*>(&mVirtualClock)
                                         : static_cast<MonotonicClock*>(&mRealClock);
  mServices.messageBoxes = &mMessageBoxes;
  mServices.windows = &mWindows;
  mWindowObject = makePageObject(PageObjectKind::Window);
  mDocument = makePageObject(PageObjectKind::Document);
  mLocation = makePageObject(PageObjectKind::Location);
}

// The order matters: the instance goes first, then the library's shutdown, then the library,
// because the first two run code inside it. The page objects and the native window follow, as the
// plug-in may use them until then. The flags let a run that failed half way skip the steps it
// never reached.
StandInBrowser::~StandInBrowser() {
  if (mInstanceMade && mPlugin.destroy != nullptr) mPlugin.destroy(&mInstance, nullptr);
  if (mInitialized && mShutdown != nullptr) mShutdown();
  if (mLibrary != nullptr && !keepLibraryLoaded()) dlclose(mLibrary);
  releaseObject(mWindowObject);
  releaseObject(mDocument);
  releaseObject(mLocation);
  if (mNativeWindow != 0) EglRenderContextService().destroyWindow(mNativeWindow);
  SetMonotonicClock(nullptr);
  sCurrent = nullptr;
}

// Turns a URL into a local path, with an empty answer for one that is not served.
std::string StandInBrowser::pathOfUrl(const std::string& url) const {
  if (url.rfind("file://", 0) == 0) {
    std::string rest = url.substr(7);
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    return rest.empty() || rest[0] != '/' ? std::string() : rest;
  }
  if (url.rfind("file:", 0) == 0) return url.substr(5);
  if (url.find(':') != std::string::npos) return {};  // not served here
  if (!url.empty() && url[0] == '/') return url;
  // Relative: against the page's folder when it is a local one.
  const std::string base = folderOf(mPageUrl);
  const std::string path = pathOfUrl(base);
  return path.empty() ? std::string() : path + url;
}

bool StandInBrowser::loadPlugin() {
  const std::string path = pluginPath();
  // RTLD_NOW resolves every function at load time, so a missing symbol shows up here as an error
  // and not as a crash in the middle of a run.
  mLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (mLibrary == nullptr) {
    say(std::string("error: cannot load the plug-in: ") + dlerror());
    return false;
  }
  mGetEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(mLibrary, "NP_GetEntryPoints"));
  mInitialize = reinterpret_cast<NP_InitializeFunc>(dlsym(mLibrary, "NP_Initialize"));
  mShutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(mLibrary, "NP_Shutdown"));
  if (mGetEntryPoints == nullptr || mInitialize == nullptr || mShutdown == nullptr) {
    say("error: the plug-in lacks its entry points");
    return false;
  }
  // The size tells the plug-in how large the table is before it fills it in. The newp entry is
  // checked at once because createInstance calls it without a test.
  mPlugin.size = sizeof(NPPluginFuncs);
  if (mGetEntryPoints(&mPlugin) != NPERR_NO_ERROR || mPlugin.newp == nullptr) {
    say("error: the plug-in refused its function table");
    return false;
  }
  buildBrowserTable();
  if (mInitialize(&mBrowser) != NPERR_NO_ERROR) {
    say("error: the plug-in did not initialise");
    return false;
  }
  // From here on the destructor owes the library a shutdown call.
  mInitialized = true;
  return true;
}

void StandInBrowser::buildBrowserTable() {
  mBrowser.size = kNetscapeFuncsSize;
  // The major version sits in the high byte and the minor in the low one. The minor comes from the
  // options, so it sets which interface version the plug-in believes it talks to.
  mBrowser.version = static_cast<std::uint16_t>((NP_VERSION_MAJOR << 8) | mOptions.browserMinor);
  mBrowser.geturl = &bGetUrl;
  mBrowser.posturl = &bPostUrl;
  mBrowser.requestread = &bRequestRead;
  mBrowser.newstream = &bNewStream;
  mBrowser.write = &bWrite;
  mBrowser.destroystream = &bDestroyStream;
  mBrowser.status = &bStatus;
  mBrowser.uagent = &bUserAgent;
  mBrowser.memalloc = &bMemAlloc;
  mBrowser.memfree = &bMemFree;
  mBrowser.memflush = &bMemFlush;
  mBrowser.reloadplugins = &bReloadPlugins;
  mBrowser.getJavaEnv = &bGetJavaEnv;
  mBrowser.getJavaPeer = &bGetJavaPeer;
  mBrowser.geturlnotify = &bGetUrlNotify;
  mBrowser.posturlnotify = &bPostUrlNotify;
  mBrowser.getvalue = &bGetValue;
  mBrowser.setvalue = &bSetValue;
  mBrowser.invalidaterect = &bInvalidateRect;
  mBrowser.invalidateregion = &bInvalidateRegion;
  mBrowser.forceredraw = &bForceRedraw;
  mBrowser.getstringidentifier = &bGetStringIdentifier;
  mBrowser.getstringidentifiers = &bGetStringIdentifiers;
  mBrowser.getintidentifier = &bGetIntIdentifier;
  mBrowser.identifierisstring = &bIdentifierIsString;
  mBrowser.utf8fromidentifier = &bUtf8FromIdentifier;
  mBrowser.intfromidentifier = &bIntFromIdentifier;
  mBrowser.createobject = &bCreateObject;
  mBrowser.retainobject = &bRetainObject;
  mBrowser.releaseobject = &bReleaseObject;
  mBrowser.invoke = &bInvoke;
  mBrowser.invokeDefault = &bInvokeDefault;
  mBrowser.evaluate = &bEvaluate;
  mBrowser.getproperty = &bGetProperty;
  mBrowser.setproperty = &bSetProperty;
  mBrowser.removeproperty = &bRemoveProperty;
  mBrowser.hasproperty = &bHasProperty;
  mBrowser.hasmethod = &bHasMethod;
  mBrowser.releasevariantvalue = &bReleaseVariantValue;
  mBrowser.setexception = &bSetException;
}

// Creates the instance and then gives it its drawing target. A false answer needs no cleanup here,
// since the destructor undoes whatever was made.
bool StandInBrowser::createInstance() {
  bool windowlessGiven = false;
  for (const auto& [name, value] : mOptions.parameters) {
    std::string lowered = name;
    // Parameter names are compared without regard to case, so an element's own "WINDOWLESS" also
    // counts and keeps the default below from being added. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "windowless") windowlessGiven = true;
  }
  // A copy, as the element's list gets additions here and newp wants writable characters. Both
  // additions must come before the pointers are collected, because a growing vector would move the
  // strings and leave the pointers dangling.
  auto parameters = mOptions.parameters;
  parameters.emplace_back("src", mStreamUrl);
  if (!windowlessGiven) parameters.emplace_back("Windowless", mOptions.window ? "false" : "true");
  std::vector<char*> names;
  std::vector<char*> values;
  for (auto& [name, value] : parameters) {
    names.push_back(name.data());
    values.push_back(value.data());
  }
  char type[] = "application/x-kestraneplayer-stream";
  const NPError made = mPlugin.newp(type, &mInstance, NP_EMBED,
                                    static_cast<std::int16_t>(names.size()), names.data(),
                                    values.data(), nullptr);
  if (made != NPERR_NO_ERROR) {
    say("error: the plug-in made no instance (" + std::to_string(made) + ")");
    return false;
  }
  // Set before the window is made, so that the destructor also destroys an instance whose window
  // setup fails below.
  mInstanceMade = true;

  const int w = mOptions.width;
  const int h = mOptions.height;
  mWindow = NPWindow{};
  mWindow.width = static_cast<std::uint32_t>(w);
  mWindow.height = static_cast<std::uint32_t>(h);
  // NPRect lists top, left, bottom, right, which puts the height before the width.
  mWindow.clipRect = NPRect{0, 0, static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(w)};
  if (mOptions.window) {
    RenderContextServiceEgl& egl = EglRenderContextService();
    if (!egl.windowsAvailable()) {
      say("error: --window needs a display (DISPLAY)");
      return false;
    }
    mNativeWindow = egl.createWindow(w, h);
    if (mNativeWindow == 0) {
      say("error: no window could be made");
      return false;
    }
    mWindow.window = reinterpret_cast<void*>(mNativeWindow);
    mWindow.type = NPWindowTypeWindow;
  } else {
    // Starts as opaque white, four bytes a pixel; 640 by 480 takes 1228800 bytes with a stride of
    // 2560. mSurface keeps a pointer into this vector, so it must not be resized while the plug-in
    // has the window.
    mPixels.assign(static_cast<std::size_t>(w) * h * 4, 0xFF);
    mSurface.pixels = mPixels.data();
    mSurface.width = w;
    mSurface.height = h;
    mSurface.stride = w * 4;
    mSurface.bottomUp = false;
    mWindow.window = &mSurface;
    mWindow.type = NPWindowTypeDrawable;
  }
  if (mPlugin.setwindow(&mInstance, &mWindow) != NPERR_NO_ERROR) {
    say("error: the plug-in refused its window");
    return false;
  }
  return true;
}

// --- browser functions -------------------------------------------------------------------

NPError StandInBrowser::getUrl(const char* url, const char* target) {
  // Only reports the request; no page is loaded.
  say(std::string("open: ") + (url != nullptr ? url : "") + " " + (target != nullptr ? target : ""));
  return NPERR_NO_ERROR;
}

// Without a target the plug-in wants the data itself. The request is merely queued, so newstream
// comes from a later step and not from inside this call. A URL that is not served is queued as
// well, with an empty path, and ends in an error notification.
NPError StandInBrowser::getUrlNotify(const char* url, const char* target, void* notifyData) {
  if (url == nullptr) return NPERR_INVALID_PARAM;
  if (target != nullptr) return getUrl(url, target);
  queueDelivery(url, pathOfUrl(url), notifyData, true, false);
  return NPERR_NO_ERROR;
}

// Only marks the delivery. The plug-in can call this from within newstream, writeready or write,
// where step still holds a reference to the delivery, so step sees the mark afterwards and does
// the finishing and removal. An unknown or already destroyed stream is an invalid parameter.
NPError StandInBrowser::destroyStream(NPStream* stream, NPReason reason) {
  for (Delivery& delivery : mDeliveries) {
    if (&delivery.stream == stream && !delivery.destroyed) {
      delivery.destroyed = true;
      delivery.reason = reason;
      return NPERR_NO_ERROR;
    }
  }
  return NPERR_INVALID_PARAM;
}

// Answers the few variables the host knows and gives a generic error for the rest. An element
// without a window reports the handle 1, the same value runLine gives setCursor, so the two agree.
NPError StandInBrowser::getValue(NPNVariable variable, void* value) {
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPNVnetscapeWindow:
      *static_cast<void**>(value) = reinterpret_cast<void*>(mNativeWindow != 0 ? mNativeWindow : 1);
      return NPERR_NO_ERROR;
    case NPNVWindowNPObject:
      // This reference is the caller's to release.
      ++mWindowObject->referenceCount;
      *static_cast<NPObject**>(value) = mWindowObject;
      return NPERR_NO_ERROR;
    case NPNVhostPlatformServices:
      *static_cast<NpapiHostServices**>(value) = &mServices;
      return NPERR_NO_ERROR;
    default: return NPERR_GENERIC_ERROR;
  }
}

NPError StandInBrowser::setValue(NPPVariable, void*) { return NPERR_NO_ERROR; }

// Paints at once, inside the plug-in's own call, even when nothing had been invalidated.
void StandInBrowser::forceRedraw() {
  mDirty = true;
  paint();
}

// Interns the name: inserting a text that is already there finds the first copy, so equal names
// give equal pointers and can be compared as such. The set must not move or drop its strings while
// identifiers are in use. The const_cast merely fits the pointer type; nothing writes through it.
NPIdentifier StandInBrowser::identifier(const char* name) {
  if (name == nullptr) return nullptr;
  const auto it = mIdentifiers.insert(name).first;
  return const_cast<std::string*>(&*it);
}

// No script is run. The text is printed and the plug-in is told it succeeded with a void result.
bool StandInBrowser::evaluate(NPString* script, NPVariant* result) {
  if (script == nullptr) return false;
  const std::string text(script->UTF8Characters != nullptr ? script->UTF8Characters : "",
                         script->UTF8Length);
  say("eval: " + oneLine(text));
  if (result != nullptr) result->type = NPVariantType_Void;
  return true;
}

// --- streams -----------------------------------------------------------------------------

void StandInBrowser::queueDelivery(const std::string& url, const std::string& path,
                                   void* notifyData, bool notify, bool element) {
  // The plug-in is given the address of the stream inside this entry and may queue further
  // requests while it is being served, so the container has to keep its elements in place when
  // others are added or erased.
  Delivery& delivery = mDeliveries.emplace_back();
  delivery.url = url;
  delivery.path = path;
  delivery.notifyData = notifyData;
  delivery.notify = notify;
  delivery.element = element;
}

// Ends a delivery in the order the plug-in expects: destroystream if newstream had succeeded, then
// urlnotify if it was asked for. The element counts as loaded when its stream was opened, ran to
// the end and destroystream reported no error. The caller erases the delivery afterwards, so each
// way out of step calls this once.
void StandInBrowser::finish(Delivery& delivery, NPReason reason) {
  NPError answer = NPERR_NO_ERROR;
  if (delivery.opened) answer = mPlugin.destroystream(&mInstance, &delivery.stream, reason);
  if (delivery.element) {
    mElementDone = true;
    mElementLoaded = delivery.opened && reason == NPRES_DONE && answer == NPERR_NO_ERROR;
    say(mElementLoaded ? "loaded" : "error: the stream could not be loaded");
  }
  if (delivery.notify) {
    mPlugin.urlnotify(&mInstance, delivery.url.c_str(), reason, delivery.notifyData);
  }
}

// Moves one delivery on and answers whether it stays in the queue; false means it has been
// finished and must be erased. The first call reads the file and opens the stream, and the writes
// start with the next call.
bool StandInBrowser::step(Delivery& delivery) {
  if (!delivery.opened) {
    if (delivery.path.empty() || !readFile(delivery.path, &delivery.bytes)) {
      if (delivery.element) say("error: cannot read " + delivery.url);
      finish(delivery, NPRES_NETWORK_ERR);
      return false;
    }
    delivery.stream.url = delivery.url.c_str();
    // The end field has 32 bits, so a larger size is capped.
    delivery.stream.end = static_cast<std::uint32_t>(std::min<std::size_t>(delivery.bytes.size(), UINT32_MAX));
    delivery.stream.notifyData = delivery.notify ? delivery.notifyData : nullptr;
    std::uint16_t type = NP_NORMAL;
    // newstream takes the type as writable characters, hence the copy.
    char mime[sizeof kMimeType];
    std::memcpy(mime, kMimeType, sizeof kMimeType);
    const NPError opened = mPlugin.newstream(&mInstance, mime, &delivery.stream, 0, &type);
    if (opened != NPERR_NO_ERROR) {
      finish(delivery, NPRES_NETWORK_ERR);
      return false;
    }
    delivery.opened = true;
    // The plug-in may have called destroystream from within newstream, in which case its own
    // reason is passed on.
    if (delivery.destroyed) {
      finish(delivery, delivery.reason);
      return false;
    }
    // In the file modes the plug-in gets the path of the source file itself, and nothing is
    // written to it.
    if (type == NP_ASFILEONLY || type == NP_ASFILE) {
      mPlugin.asfile(&mInstance, &delivery.stream, delivery.path.c_str());
      finish(delivery, delivery.destroyed ? delivery.reason : NPRES_DONE);
      return false;
    }
    return true;
  }
  for (int i = 0; i < kWritesPerTurn; ++i) {
    if (delivery.destroyed) {
      finish(delivery, delivery.reason);
      return false;
    }
    const std::size_t remaining = delivery.bytes.size() - delivery.offset;
    // Also true on the first pass for an empty file, which thus ends as done without a write.
    if (remaining == 0) {
      finish(delivery, NPRES_DONE);
      return false;
    }
    const std::int32_t ready = mPlugin.writeready(&mInstance, &delivery.stream);
    // Goes back to the test at the top of the loop, which finishes the delivery. On the last pass
    // the loop ends instead and the next turn does it.
    if (delivery.destroyed) continue;
    if (ready < 0) {
      finish(delivery, NPRES_NETWORK_ERR);
      return false;
    }
    if (ready == 0) {
      // Both a zero from writeready and a zero from write add to this count. Here the delivery
      // waits for the next turn, so that timers can run before the plug-in is asked again.
      if (++delivery.stalls > kMaxStalls) {
        finish(delivery, NPRES_NETWORK_ERR);
        return false;
      }
      return true;
    }
    // The smallest of three limits wins: with 65536 bytes ready, 100000 remaining and a chunk of
    // 4096, the write gets 4096.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(ready), remaining);
    if (mOptions.chunk > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(mOptions.chunk));
    const std::int32_t written =
        mPlugin.write(&mInstance, &delivery.stream, static_cast<std::int32_t>(delivery.offset),
                      static_cast<std::int32_t>(n), delivery.bytes.data() + delivery.offset);
    if (delivery.destroyed) continue;
    if (written < 0) {
      finish(delivery, NPRES_NETWORK_ERR);
      return false;
    }
    if (written == 0 && ++delivery.stalls > kMaxStalls) {
      finish(delivery, NPRES_NETWORK_ERR);
      return false;
    }
    // A plug-in may take less than it was given, and the rest is offered again. The cap at n keeps
    // the offset within the file even if it claims more; past the end the unsigned remainder would
    // wrap to a huge number.
    delivery.offset += std::min<std::size_t>(static_cast<std::size_t>(written), n);
  }
  return true;
}

void StandInBrowser::pumpDeliveries() {
  // Deliveries queued meanwhile wait for the next turn.
  const std::size_t count = mDeliveries.size();
  auto it = mDeliveries.begin();
  for (std::size_t i = 0; i < count && it != mDeliveries.end(); ++i) {
    if (step(*it)) {
      ++it;
    } else {
      // erase answers the following element, so the loop goes on without touching the removed one.
      it = mDeliveries.erase(it);
    }
  }
}

// --- the loop ----------------------------------------------------------------------------

void StandInBrowser::turn() {
  // Deliveries come before timers and the paint comes last, so that everything invalidated during
  // the turn is covered by a single paint.
  pumpDeliveries();
  TimerTable& timers = mLoop.timers();
  if (mOptions.virtualTime) {
    // The virtual clock jumps straight to the next timer: one due in 40 ms moves it by 40 and then
    // fires, without any real waiting.
    const int wait = timers.msUntilNextDue(mVirtualClock.NowMs());
    // Without timers time still moves, so that "wait" ends.
    mVirtualClock.Advance(static_cast<std::uint32_t>(wait >= 0 ? wait : 50));
    mTicks += timers.fireDue(mVirtualClock.NowMs());
  } else {
    // Sleeps for the shorter of 5 ms and the time to the next timer: due in 12 it sleeps 5, due in
    // 3 it sleeps 3. While deliveries are pending it does not sleep.
    const int wait = mDeliveries.empty() ? 5 : 0;
    const int due = timers.msUntilNextDue(TimeGetTime());
    if (due > 0 && wait > 0) usleep(static_cast<useconds_t>(std::min(due, wait)) * 1000);
    mTicks += timers.fireDue(TimeGetTime());
  }
  if (mDirty) paint();
}

void StandInBrowser::runFrames(long frames) {
  // Frames are counted by what fireDue reports, not by paints. The target is relative to the ticks
  // so far, so several "frames" lines add up.
  const long until = mTicks + frames;
  // A world without a timer has no frames: bounded by a minute of time.
  const std::uint32_t start = TimeGetTime();
  while (mTicks < until && TimeGetTime() - start < 60000) turn();
}

void StandInBrowser::runSeconds(double seconds) {
  const auto ms = static_cast<std::uint32_t>(seconds * 1000.0);
  // The unsigned difference stays right when the millisecond clock wraps past 32 bits.
  const std::uint32_t start = TimeGetTime();
  while (TimeGetTime() - start < ms) turn();
}

void StandInBrowser::paint() {
  // Cleared before the plug-in draws, so an invalidation made during the paint survives and leads
  // to another one.
  mDirty = false;
  // The plug-in can ask for a redraw while newp is still running, when there is no instance to
  // send it to.
  if (!mInstanceMade) return;
  if (mOptions.window) {
    mWindows.SendMessage(mNativeWindow, kPaint, 0, 0);
    return;
  }
  NPRect rect{0, 0, static_cast<std::uint16_t>(mOptions.height), static_cast<std::uint16_t>(mOptions.width)};
  // Without a window the paint event carries the surface and the rectangle as two addresses. The
  // rectangle is a local, so it is valid only during the call.
  NPEvent event{static_cast<std::uint16_t>(kPaint), reinterpret_cast<std::uintptr_t>(&mSurface),
                reinterpret_cast<std::uintptr_t>(&rect)};
  mPlugin.event(&mInstance, &event);
}

void StandInBrowser::paintPending() {
  // Each paint may set the flag again; the bound ends the loop for a plug-in that invalidates on
  // every paint.
  for (int round = 0; round < kMaxPaintRounds && mDirty; ++round) paint();
}

bool StandInBrowser::snapshot(const std::string& path) {
  // The world as the lines before left it: what the plug-in invalidated is
  // painted first, the clock left where it is.
  paintPending();
  // Without a window the plug-in draws straight into mSurface. One more paint is sent even if
  // nothing is pending, so the file shows a fresh drawing.
  if (!mOptions.window) {
    paint();
    return writePng(path, mSurface);
  }
  // A native window has no pixels the host can read, so the plug-in is asked to print itself into
  // a separate buffer. The position is set to 0 in the copy of the window record, which leaves
  // mWindow as it was.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(mOptions.width) * mOptions.height * 4, 0);
  PixelSurface printed{pixels.data(), mOptions.width, mOptions.height, mOptions.width * 4, false};
  NPPrint print{};
  print.mode = NP_EMBED;
  print.print.embedPrint.window = mWindow;
  print.print.embedPrint.window.x = 0;
  print.print.embedPrint.window.y = 0;
  print.print.embedPrint.platformPrint = &printed;
  mPlugin.print(&mInstance, &print);
  return writePng(path, printed);
}

// Takes the same two routes as paint: the window service for a native window, an NPEvent
// otherwise.
void StandInBrowser::sendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (mOptions.window) {
    mWindows.SendMessage(mNativeWindow, message, wParam, lParam);
    return;
  }
  NPEvent event{static_cast<std::uint16_t>(message), wParam, static_cast<std::uintptr_t>(lParam)};
  mPlugin.event(&mInstance, &event);
}

// The plug-in is asked once and a refusal is remembered too, so later lines do not ask again. The
// reference received is kept until Run releases it.
NPObject* StandInBrowser::scriptable() {
  if (!mScriptableAsked) {
    mScriptableAsked = true;
    NPObject* object = nullptr;
    if (mPlugin.getvalue(&mInstance, NPPVpluginScriptableNPObject, &object) == NPERR_NO_ERROR) {
      mScriptable = object;
    }
  }
  return mScriptable;
}

// Runs one script line. Blank lines and lines whose first word begins with # do nothing; a line
// that fits no command prints an error and the script goes on.
void StandInBrowser::runLine(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  if (!(in >> command) || command[0] == '#') return;
  std::vector<std::string> args;
  std::string word;
  while (in >> word) args.push_back(word);
  // Skips from + 1 words and gives the remainder without its leading blanks. For "set Name  a  b",
  // rest(1) passes over "set" and "Name" and gives "a  b", with the inner blanks that the word
  // list has lost.
  auto rest = [&](std::size_t from) {
    // The value of "set" keeps its blanks.
    std::istringstream again(line);
    std::string skipped;
    for (std::size_t i = 0; i <= from && again >> skipped;) ++i;
    std::string tail;
    std::getline(again, tail);
    const std::size_t first = tail.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : tail.substr(first);
  };
  // The limits are those of a signed 16-bit number, because lParamOf packs each coordinate into 16
  // bits.
  auto point = [&](long* x, long* y) {
    return args.size() >= 2 && parseLong(args[0], x) && parseLong(args[1], y) && *x >= -32768 &&
           *x <= 32767 && *y >= -32768 && *y <= 32767;
  };
  // y goes into the upper half and x into the lower: (10, 20) becomes 0x0014000A. The mask keeps a
  // negative x from spilling into y, so -1 is packed as 0xFFFF.
  auto lParamOf = [](long x, long y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(x & 0xFFFF));
  };
  if (command == "get" || command == "set" || command == "url") {
    NPObject* object = scriptable();
    if (object == nullptr || object->_class == nullptr) {
      say("error: not available");
      return;
    }
    NPVariant result{};
    if (command == "get" && args.size() == 1) {
      const NPVariant name = stringVariant(args[0]);
      const bool ok = bInvoke(&mInstance, object, identifier("GetWebParam"), &name, 1, &result);
      say(ok ? "result " + args[0] + " = " + variantText(result) : "error: GetWebParam " + args[0] + " failed");
    } else if (command == "set" && args.size() >= 2) {
      // Held in a variable because the variant below points at its characters during the call.
      const std::string value = rest(1);
      const NPVariant pair[2] = {stringVariant(args[0]), stringVariant(value)};
      const bool ok = bInvoke(&mInstance, object, identifier("SetWebParam"), pair, 2, &result);
      // SetWebParam answers nothing to the page; the line echoes what was set.
      say(ok ? "set " + args[0] + " -> " + value : "error: SetWebParam " + args[0] + " failed");
    } else if (command == "url" && args.empty()) {
      const bool ok = bGetProperty(&mInstance, object, identifier("UniverseURL"), &result);
      say(ok ? "result UniverseURL = " + variantText(result) : "error: UniverseURL cannot be read");
    } else if (command == "url") {
      const NPVariant value = stringVariant(args[0]);
      const bool ok = bSetProperty(&mInstance, object, identifier("UniverseURL"), &value);
      say(ok ? "set UniverseURL -> " + args[0] : "error: UniverseURL cannot be written");
    } else {
      say("error: bad line: " + line);
    }
    // The result began as void, so this is also right when the call failed or the line was bad.
    releaseVariant(&result);
    return;
  }
  long x = 0;
  long y = 0;
  double seconds = 0.0;
  // The conditions parse as they test, so a wrong count or an unreadable number falls through to
  // the "bad line" answer at the end.
  if (command == "frames" && args.size() == 1 && parseLong(args[0], &x) && x >= 0) {
    runFrames(x);
  } else if (command == "wait" && args.size() == 1 && parseDouble(args[0], &seconds) &&
             seconds >= 0.0 && seconds <= 3600.0) {
    runSeconds(seconds);
  } else if (command == "move" && point(&x, &y)) {
    // The cursor is placed before the message goes out, so that the window service and the message
    // tell of the same point.
    mWindows.setCursor(mOptions.window ? mNativeWindow : 1, static_cast<int>(x), static_cast<int>(y));
    sendMessage(kMouseMove, mButtons, lParamOf(x, y));
  } else if ((command == "down" || command == "up") && point(&x, &y)) {
    const std::string button = args.size() >= 3 ? args[2] : "left";
    std::uint32_t message = 0;
    std::uintptr_t bit = 0;
    if (button == "left") {
      message = command == "down" ? 0x0201 : 0x0202;
      bit = 0x0001;
    } else if (button == "right") {
      message = command == "down" ? 0x0204 : 0x0205;
      bit = 0x0002;
    } else if (button == "middle") {
      message = command == "down" ? 0x0207 : 0x0208;
      bit = 0x0010;
    } else {
      say("error: bad button: " + button);
      return;
    }
    // The message carries the state after the change: a press includes its own button, a release
    // does not. With left and right held the mask is 0x0003, and releasing left leaves 0x0002.
    // Later moves send the same mask.
    mButtons = command == "down" ? (mButtons | bit) : (mButtons & ~bit);
    mWindows.setCursor(mOptions.window ? mNativeWindow : 1, static_cast<int>(x), static_cast<int>(y));
    sendMessage(message, mButtons, lParamOf(x, y));
  } else if (command == "key" && args.size() == 1 && parseLong(args[0], &x) && x >= 0 && x <= 255) {
    // Press and release follow each other without a turn between them, so no timer of the host's
    // loop fires while the key is down.
    sendMessage(kKeyDown, static_cast<std::uintptr_t>(x), 1);
    sendMessage(kKeyUp, static_cast<std::uintptr_t>(x), 1);
  } else if (command == "snapshot" && args.size() == 1) {
    if (!snapshot(args[0])) say("error: cannot write " + args[0]);
  } else {
    say("error: bad line: " + line);
  }
}

bool StandInBrowser::runScript() {
  if (mOptions.script.empty()) return true;
  std::ifstream file;
  std::istream* in = &std::cin;
  if (mOptions.script != "-") {
    file.open(mOptions.script);
    if (!file) {
      say("error: cannot read " + mOptions.script);
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) runLine(line);
  return true;
}

int StandInBrowser::Run() {
  // A colon marks the argument as a URL; otherwise it is a path and is made absolute first.
  const std::string path = pathOfUrl(mOptions.stream.find(':') != std::string::npos
                                         ? mOptions.stream
                                         : absolutePath(mOptions.stream));
  if (path.empty()) {
    say("error: the stream must be a local path or a file: URL");
    return 1;
  }
  mStreamUrl = "file://" + path;
  // Without --page-url the page lies in the stream's folder, so the plug-in's relative requests
  // find files beside the stream.
  mPageUrl = mOptions.pageUrl.empty() ? folderOf(mStreamUrl) : mOptions.pageUrl;
  if (!loadPlugin() || !createInstance()) return 1;
  // The element's own stream has no notification; finish reports it through mElementDone and
  // mElementLoaded instead.
  queueDelivery(mStreamUrl, path, nullptr, false, true);
  // The element's stream first (bounded, so a plug-in that stops taking
  // bytes cannot hold the run).
  const std::uint32_t start = TimeGetTime();
  while (!mElementDone && TimeGetTime() - start < 600000) turn();
  if (!mElementLoaded) return 1;
  runScript();
  // A frame count, when given, takes precedence over seconds; with neither, the run lasts one
  // second.
  if (mOptions.frames >= 0) {
    runFrames(mOptions.frames);
  } else {
    runSeconds(mOptions.seconds >= 0.0 ? mOptions.seconds : 1.0);
  }
  if (!mOptions.snapshot.empty() && !snapshot(mOptions.snapshot)) {
    say("error: cannot write " + mOptions.snapshot);
  }
  // Released before the destructor runs, because the object's deallocate is the plug-in's code and
  // must run before the instance and the library are gone.
  if (mScriptable != nullptr) releaseObject(mScriptable);
  mScriptable = nullptr;
  return 0;
}

}  // namespace kestrane::tools
