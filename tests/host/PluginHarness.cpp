/*
 * Plays the browser around one plug-in instance. The constructor installs a manual clock, timers
 * and recorded message boxes and initialises the plug-in with a table of fakes; create() then
 * makes the instance and gives it its window, and streams go through openStream and write. The
 * destructor takes it all down in the opposite direction. The log and the services are
 * process-wide, so only one harness can be in use at a time.
 */
#include "tests/host/PluginHarness.h"

#include <cstdlib>
#include <cstring>

namespace kestrane::test {

using namespace platform;

namespace {

BrowserLog sLog;

NPError tGetUrl(NPP, const char* url, const char* target) {
  sLog.calls.push_back(std::string("geturl ") + url + " " + (target ? target : ""));
  return NPERR_NO_ERROR;
}
// Nothing is fetched. The data pointer is kept so that a test can hand it back through openStream
// and NPP_URLNotify.
NPError tGetUrlNotify(NPP, const char* url, const char*, void* data) {
  sLog.calls.push_back(std::string("geturlnotify ") + url);
  sLog.notifyRequests.emplace_back(url, data);
  return NPERR_NO_ERROR;
}
// Only records the stream and does not call NPP_DestroyStream, so a test decides when that call
// arrives.
NPError tDestroyStream(NPP, NPStream* stream, NPReason) {
  sLog.calls.push_back("destroystream");
  sLog.destroyed.push_back(stream);
  return NPERR_NO_ERROR;
}
void* tMemAlloc(std::uint32_t size) { return std::malloc(size); }
void tMemFree(void* p) { std::free(p); }
NPError tGetValue(NPP, NPNVariable variable, void*) {
  sLog.calls.push_back("getvalue " + std::to_string(variable));
  return NPERR_GENERIC_ERROR;
}
NPError tSetValue(NPP, NPPVariable variable, void* value) {
  sLog.calls.push_back("setvalue " + std::to_string(variable));
  // For this variable the boolean is the pointer itself: null means no window of its own, recorded
  // as 1. The log's initial -1 means the plug-in never said.
  if (variable == NPPVpluginWindowBool) sLog.windowlessValue = value == nullptr ? 1 : 0;
  return NPERR_NO_ERROR;
}
void tInvalidateRect(NPP, NPRect*) { sLog.calls.push_back("invalidaterect"); }
void tForceRedraw(NPP) { sLog.calls.push_back("forceredraw"); }
NPIdentifier tGetStringIdentifier(const NPUTF8*) {
  sLog.calls.push_back("getstringidentifier");
  return nullptr;
}
NPObject* tCreateObject(NPP, NPClass*) {
  sLog.calls.push_back("createobject");
  return nullptr;
}

}  // namespace

BrowserLog& browserLog() { return sLog; }

// Entries are set whatever the size and minor say, so a test can state a smaller table and see
// that the entries beyond it stay unused. Minors below 256 leave the major version 0.
NPNetscapeFuncs makeBrowserTable(int minor, std::uint16_t size) {
  NPNetscapeFuncs table{};
  table.size = size;
  table.version = static_cast<std::uint16_t>(minor);
  table.geturl = &tGetUrl;
  table.geturlnotify = &tGetUrlNotify;
  table.destroystream = &tDestroyStream;
  table.memalloc = &tMemAlloc;
  table.memfree = &tMemFree;
  table.getvalue = &tGetValue;
  table.setvalue = &tSetValue;
  table.invalidaterect = &tInvalidateRect;
  table.forceredraw = &tForceRedraw;
  table.getstringidentifier = &tGetStringIdentifier;
  table.createobject = &tCreateObject;
  return table;
}

PluginHarness::PluginHarness(int width, int height)
    : mTable(makeBrowserTable(NP_VERSION_MINOR, kNetscapeFuncsSize)) {
  // The log is emptied and the services are installed before NP_Initialize, so nothing started
  // from there on reaches the real ones or adds to an old log.
  sLog = BrowserLog{};
  SetMonotonicClock(&mClock);
  SetTimerService(&mTimers);
  SetMessageBoxService(&mBoxes);
  NP_Initialize(&mTable);
  mPixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  // Rows are packed at 4 bytes a pixel: 160 by 120 gives a stride of 640 and 76800 bytes. The
  // surface points into mPixels, which must not be resized afterwards.
  mSurface = PixelSurface{mPixels.data(), width, height, width * 4, false};
  mWindow.window = &mSurface;
  mWindow.width = static_cast<std::uint32_t>(width);
  mWindow.height = static_cast<std::uint32_t>(height);
  mWindow.type = NPWindowTypeDrawable;
}

PluginHarness::~PluginHarness() {
  // The instance goes while the browser table and services still work; the services are unhooked
  // last, before the members they point to die.
  destroy();
  NP_Shutdown();
  SetMessageBoxService(nullptr);
  SetTimerService(nullptr);
  SetMonotonicClock(nullptr);
}

NPError PluginHarness::create(std::vector<std::pair<std::string, std::string>> parameters) {
  bool given = false;
  // The name is compared exactly, so a pair spelled "windowless" does not count and the default is
  // added after it.
  for (const auto& [name, value] : parameters) given = given || name == "Windowless";
  if (!given) parameters.emplace_back("Windowless", "true");
  std::vector<char*> names;
  std::vector<char*> values;
  // The pointers are taken after the last emplace_back, which could move the strings. They are
  // valid only during this call.
  for (auto& [name, value] : parameters) {
    names.push_back(name.data());
    values.push_back(value.data());
  }
  const NPError made = NPP_New(nullptr, &mInstance, NP_EMBED, static_cast<std::int16_t>(names.size()),
                               names.data(), values.data(), nullptr);
  // mMade stays false here, so no NPP_Destroy follows a failed NPP_New. After a good one the
  // answer is that of NPP_SetWindow.
  if (made != NPERR_NO_ERROR) return made;
  mMade = true;
  return NPP_SetWindow(&mInstance, &mWindow);
}

NPStream* PluginHarness::openStream(const char* url, void* notifyData) {
  // Streams are kept until the harness goes, so a test may still pass one that has ended. The url
  // is stored as a pointer and must live as long.
  auto stream = std::make_unique<NPStream>();
  stream->url = url;
  stream->notifyData = notifyData;
  std::uint16_t type = NP_NORMAL;
  NPP_NewStream(&mInstance, nullptr, stream.get(), 0, &type);
  mStreams.push_back(std::move(stream));
  return mStreams.back().get();
}

// Writes no more than the plug-in says it can take: with 16 ready each time, 40 bytes go as 16, 16
// and 8. A write may also take less than offered, and the loop goes on from what was taken.
std::int32_t PluginHarness::write(NPStream* stream, const std::uint8_t* bytes, std::size_t count) {
  std::size_t offset = 0;
  while (offset < count) {
    const std::int32_t ready = NPP_WriteReady(&mInstance, stream);
    // Zero also ends the write; waiting for more room would loop forever here.
    if (ready <= 0) return -1;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(ready), count - offset);
    const std::int32_t written = NPP_Write(&mInstance, stream, static_cast<std::int32_t>(offset),
                                           static_cast<std::int32_t>(n),
                                           const_cast<std::uint8_t*>(bytes + offset));
    if (written <= 0) return -1;
    offset += static_cast<std::size_t>(written);
  }
  return static_cast<std::int32_t>(offset);
}

int PluginHarness::deliverElementStream(const std::vector<std::uint8_t>& bytes, std::size_t chunk,
                                        const char* url) {
  NPStream* stream = openStream(url, nullptr);
  std::size_t offset = 0;
  // With chunk 7, 100 bytes go as 14 writes of 7 and one of 2. The chunk must be at least 1, as 0
  // would never move the offset. Empty input goes straight to NPP_DestroyStream.
  while (offset < bytes.size()) {
    const std::size_t n = std::min(chunk, bytes.size() - offset);
    if (write(stream, bytes.data() + offset, n) < 0) {
      NPP_DestroyStream(&mInstance, stream, NPRES_NETWORK_ERR);
      return -1;
    }
    offset += n;
  }
  return NPP_DestroyStream(&mInstance, stream, NPRES_DONE);
}

void PluginHarness::paint() {
  NPEvent event{0x000F, reinterpret_cast<std::uintptr_t>(&mSurface), 0};
  NPP_HandleEvent(&mInstance, &event);
}

void PluginHarness::frames(int n) {
  for (int i = 0; i < n; ++i) {
    // The clock moves first, so the timer callbacks see the new time. 50 ms is one frame at 20 a
    // second.
    mClock.Advance(50);
    mTimers.FireAll();
  }
}

void PluginHarness::destroy() {
  if (!mMade) return;
  // Cleared so that the destructor does not destroy an instance the test has already destroyed.
  mMade = false;
  NPP_Destroy(&mInstance, nullptr);
}

// There is no bounds check, so x and y must lie on the surface. At width 160, pixel (50, 60)
// starts at byte 60 * 640 + 200 = 38600.
void PluginHarness::pixel(int x, int y, int* r, int* g, int* b) const {
  const std::uint8_t* p = mSurface.pixels + static_cast<std::ptrdiff_t>(y) * mSurface.stride + x * 4;
  *b = p[0];
  *g = p[1];
  *r = p[2];
}

}  // namespace kestrane::test
