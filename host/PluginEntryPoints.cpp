/*
 * Carries calls both ways between an NPAPI browser and the player. Browser calls arrive at the NPP
 * functions, where the PluginInstance is found through the browser's pdata slot. Calls the other
 * way go through the NPN wrappers, which read a private copy of the browser's function table and
 * answer failure when an entry is null. NP_Initialize has to make that copy first, because the
 * host services and the version gates are read through it. NP_Shutdown puts back the new-handler
 * and resets the platform services that were installed.
 */
#include "host/PluginEntryPoints.h"

#include "host/DownloadRequest.h"
#include "host/ElementParameters.h"
#include "host/MessageBox.h"
#include "host/PluginInstance.h"
#include "world/GlobalPlayer.h"
#include "format/StreamSink.h"
#include "core/FilePath.h"
#include "platform/MessageBoxService.h"
#include "platform/MonotonicClock.h"
#include "platform/NpapiHostServices.h"
#include "platform/NpapiWindowSystem.h"
#include "platform/TimerService.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace kestrane {

using namespace platform;

namespace {

// Zeroed at start, so a wrapper called before NP_Initialize finds a null entry and answers
// failure.
NPNetscapeFuncs sBrowser{};
// Has meaning while sNewHandlerInstalled is true. Null is also a legal previous handler, so the
// flag is needed to tell the two cases apart.
std::new_handler sPreviousNewHandler = nullptr;
bool sNewHandlerInstalled = false;
// Lets removeHostServices leave the services alone when installHostServices returned early.
bool sHostServicesInstalled = false;

// _exit skips atexit handlers and static destructors, so no cleanup code runs while memory is
// exhausted.
void exitProcess(int status) { _exit(status); }
ProcessExit sProcessExit = &exitProcess;

// Built on first use and kept for the life of the library, so the pointer VersionCheckUrl hands
// out stays valid between calls.
const std::string& versionCheckUrl() {
  static const std::string sUrl = std::string(kMakerWebServer) + kVersionCheckPath;
  return sUrl;
}

// An exact text comparison: the same address with an added query or different letter case counts
// as an ordinary stream.
bool isVersionCheckStream(const NPStream* stream) {
  return stream->url != nullptr && versionCheckUrl() == stream->url;
}

// An entry is there when it lies within the table's stated size and is set.
template <class Entry>
Entry entryOf(Entry NPNetscapeFuncs::*member) {
  // CopyBrowserFunctions has already applied the size test, so null here means either an entry
  // past the table's end or one the browser left unset.
  return sBrowser.*member;
}

// Looks at the minor version alone: a version word of 0x000E gives 14 and passes, 0x000D gives 13
// and does not.
bool scriptingAvailable() { return BrowserMinorVersion() >= kScriptingMinorVersion; }

// pdata is filled at the end of a successful NPP_New and cleared by NPP_Destroy, so null means
// there is no live instance to call.
PluginInstance* instanceOf(NPP instance) {
  return instance != nullptr ? static_cast<PluginInstance*>(instance->pdata) : nullptr;
}

constexpr const char* kOutOfMemoryBoxText =
    "Application is running out of memory\n"
    "Close other applications and press RETRY\n"
    "ABORT will close the application.  All data will be lost.";
constexpr const char* kOutOfMemoryBoxTitle = "Kestrane 3D Viewer - Error";

// When a new-handler returns, operator new tries the allocation again. Answer 1 therefore means
// retry, while answer 0 has to become an exception or the handler would be called again without
// end.
void newHandlerTrampoline() {
  if (OutOfMemoryNewHandler() == 0) throw std::bad_alloc();
}

// Asks with a null instance because none exists yet during NP_Initialize. The question goes
// through NPN_GetValue, so the browser's table must be copied before this runs.
void installHostServices() {
  NpapiHostServices* services = nullptr;
  // A services table smaller than the one compiled here is refused whole, so no field below is
  // read past its end.
  if (NPN_GetValue(nullptr, NPNVhostPlatformServices, &services) != NPERR_NO_ERROR ||
      services == nullptr || services->size < sizeof(NpapiHostServices)) {
    return;
  }
  // A null slot leaves the current service in place, so a host may supply just some of the four.
  if (services->timers != nullptr) SetTimerService(services->timers);
  if (services->clock != nullptr) SetMonotonicClock(services->clock);
  if (services->messageBoxes != nullptr) SetMessageBoxService(services->messageBoxes);
  if (services->windows != nullptr) SetWindowSystem(services->windows);
  sHostServicesInstalled = true;
}

// Resets all four services, including those whose slot was null, so that no pointer into the
// host's memory is kept after shutdown.
void removeHostServices() {
  if (!sHostServicesInstalled) return;
  SetTimerService(nullptr);
  SetMonotonicClock(nullptr);
  SetMessageBoxService(nullptr);
  SetWindowSystem(nullptr);
  sHostServicesInstalled = false;
}

}  // namespace

// --- the copy of the browser's table -----------------------------------------------------

const NPNetscapeFuncs& BrowserFunctions() { return sBrowser; }
// The version word holds the major number in its high byte and the minor in its low byte: 0x001B
// is major 0, minor 27.
int BrowserMajorVersion() { return (sBrowser.version >> 8) & 0xFF; }
int BrowserMinorVersion() { return sBrowser.version & 0xFF; }
const char* VersionCheckUrl() { return versionCheckUrl().c_str(); }

bool CopyBrowserFunctions(const NPNetscapeFuncs* table) {
  // Cleared first, so entries of an earlier, longer table cannot survive under a shorter one, and
  // a null table leaves no entries at all.
  ClearBrowserFunctions();
  if (table == nullptr) return false;
  // Entry by entry, and only what the browser says its table holds: an
  // older browser's shorter table is never read past its end.
  const std::size_t stated = table->size;
  auto* to = reinterpret_cast<unsigned char*>(&sBrowser);
  const auto* from = reinterpret_cast<const unsigned char*>(table);
  constexpr std::size_t kFirst = offsetof(NPNetscapeFuncs, geturl);
  // An entry is copied when it fits whole in both tables. With 8-byte pointers and the first entry
  // at offset 8, a stated size of 32 copies offsets 8, 16 and 24 and stops at 32.
  for (std::size_t offset = kFirst; offset + sizeof(void*) <= sizeof(NPNetscapeFuncs) &&
                                    offset + sizeof(void*) <= stated;
       offset += sizeof(void*)) {
    // Treats the table as a run of pointer-sized slots. A field of another size placed after
    // geturl would break this.
    std::memcpy(to + offset, from + offset, sizeof(void*));
  }
  // The size as the browser states it, which may exceed this structure's own, so it does not tell
  // how many entries were copied.
  sBrowser.size = table->size;
  sBrowser.version = table->version;
  return true;
}

void ClearBrowserFunctions() { sBrowser = NPNetscapeFuncs{}; }

// --- browser calls -----------------------------------------------------------------------

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) {
  // StartDownload treats this error like any other refusal and finishes the request itself, since
  // no notification will follow.
  if (BrowserMinorVersion() < 9) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  const auto call = entryOf(&NPNetscapeFuncs::geturlnotify);
  return call != nullptr ? call(instance, url, target, notifyData) : NPERR_GENERIC_ERROR;
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
  const auto call = entryOf(&NPNetscapeFuncs::geturl);
  return call != nullptr ? call(instance, url, target) : NPERR_GENERIC_ERROR;
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (BrowserMinorVersion() < 8) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  const auto call = entryOf(&NPNetscapeFuncs::destroystream);
  return call != nullptr ? call(instance, stream, reason) : NPERR_GENERIC_ERROR;
}

// The memory belongs to the browser's allocator and must not be given to delete or free.
void* NPN_MemAlloc(std::uint32_t size) {
  const auto call = entryOf(&NPNetscapeFuncs::memalloc);
  return call != nullptr ? call(size) : nullptr;
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
  const auto call = entryOf(&NPNetscapeFuncs::getvalue);
  return call != nullptr ? call(instance, variable, value) : NPERR_GENERIC_ERROR;
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value) {
  const auto call = entryOf(&NPNetscapeFuncs::setvalue);
  return call != nullptr ? call(instance, variable, value) : NPERR_GENERIC_ERROR;
}

void NPN_InvalidateRect(NPP instance, NPRect* rect) {
  // There is no way to report failure here: without the entry the request is silently dropped.
  if (const auto call = entryOf(&NPNetscapeFuncs::invalidaterect)) call(instance, rect);
}

void NPN_ForceRedraw(NPP instance) {
  if (const auto call = entryOf(&NPNetscapeFuncs::forceredraw)) call(instance);
}

// A null identifier may be passed straight to NPN_GetProperty, which then answers false, so
// callers can nest the two calls without a test between them.
NPIdentifier NPN_GetStringIdentifier(const char* name) {
  const auto call = entryOf(&NPNetscapeFuncs::getstringidentifier);
  return call != nullptr && scriptingAvailable() ? call(name) : nullptr;
}

NPObject* NPN_CreateObject(NPP instance, NPClass* aClass) {
  const auto call = entryOf(&NPNetscapeFuncs::createobject);
  return call != nullptr && scriptingAvailable() ? call(instance, aClass) : nullptr;
}

// Null means that no reference was added, so the caller must not hand the object on as if it were
// retained.
NPObject* NPN_RetainObject(NPObject* object) {
  const auto call = entryOf(&NPNetscapeFuncs::retainobject);
  return call != nullptr && scriptingAvailable() ? call(object) : nullptr;
}

void NPN_ReleaseObject(NPObject* object) {
  const auto call = entryOf(&NPNetscapeFuncs::releaseobject);
  if (call != nullptr && scriptingAvailable() && object != nullptr) call(object);
}

// When the entry or the scripting version is missing, result is left untouched, so callers should
// pass in an initialised variant.
bool NPN_Evaluate(NPP instance, NPObject* object, NPString* script, NPVariant* result) {
  const auto call = entryOf(&NPNetscapeFuncs::evaluate);
  return call != nullptr && scriptingAvailable() && call(instance, object, script, result);
}

bool NPN_GetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result) {
  const auto call = entryOf(&NPNetscapeFuncs::getproperty);
  return call != nullptr && scriptingAvailable() && name != nullptr &&
         call(instance, object, name, result);
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
  const auto call = entryOf(&NPNetscapeFuncs::releasevariantvalue);
  if (call != nullptr && scriptingAvailable() && variant != nullptr) call(variant);
}

void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor) {
  *pluginMajor = NP_VERSION_MAJOR;
  *pluginMinor = NP_VERSION_MINOR;
  *browserMajor = BrowserMajorVersion();
  *browserMinor = BrowserMinorVersion();
}

int MapStreamReason(NPReason reason) {
  if (reason == NPRES_DONE) return kFinishDone;
  if (reason == NPRES_USER_BREAK) return kFinishUserBreak;
  return kFinishError;
}

// --- plug-in entry points ----------------------------------------------------------------

NPError NPP_New(NPMIMEType, NPP instance, std::uint16_t mode, std::int16_t argc, char* argn[],
                char* argv[], NPSavedData*) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    auto parameters = std::make_unique<ElementParameters>();
    // A negative argc gives no rounds and missing arrays end the loop at once. The parameter set
    // is then empty and the lookups fall back to their defaults.
    for (int i = 0; i < argc && argn != nullptr && argv != nullptr; ++i) {
      parameters->Insert(argn[i], argv[i]);
    }
    // Read before the instance exists, because the browser has to be told about the window mode
    // while NPP_New is still running.
    const bool windowless = parameters->GetBool("Windowless", false);
    if (windowless) {
      // With this minor version the flag is passed as the address of a byte; otherwise the
      // pointer's own value is the flag. The bytes are static so that their addresses stay valid
      // after this call.
      if (BrowserMinorVersion() == kQuirkMinorVersion) {
        static unsigned char sFalse = 0;
        static unsigned char sTrue = 1;
        NPN_SetValue(instance, NPPVpluginWindowBool, &sFalse);
        NPN_SetValue(instance, NPPVpluginTransparentBool, &sTrue);
      } else {
        NPN_SetValue(instance, NPPVpluginWindowBool, reinterpret_cast<void*>(std::uintptr_t{0}));
        NPN_SetValue(instance, NPPVpluginTransparentBool, reinterpret_cast<void*>(std::uintptr_t{1}));
      }
    }
    auto plugin = std::make_unique<PluginInstance>(instance, mode, *parameters);
    // The constructor reads what it needs and keeps no reference to the parameters, so they can go
    // before Initialize creates the universe.
    parameters.reset();
    // A failed instance never reaches pdata. The unique_ptr deletes it on return, and the
    // destructor's second Stop finds the work already done.
    if (plugin->Initialize(windowless) != kOk) {
      plugin->Stop();
      return NPERR_GENERIC_ERROR;
    }
    // Ownership passes to the browser's slot here, and NPP_Destroy takes it back.
    instance->pdata = plugin.release();
    return NPERR_NO_ERROR;
  } catch (...) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstance* plugin = instanceOf(instance);
  // Nothing to tear down, as after a failed NPP_New; this is not an error.
  if (plugin == nullptr) return NPERR_NO_ERROR;
  try {
    // Stop runs while pdata still points at the instance, because destroying open streams can make
    // the browser call NPP_DestroyStream, which looks the instance up there.
    plugin->Stop();
    instance->pdata = nullptr;
    delete plugin;
    return NPERR_NO_ERROR;
  } catch (...) {
    instance->pdata = nullptr;
    return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    // A null window is passed on too: the instance takes it as the loss of its window and stops.
    plugin->SetWindow(window);
    return NPERR_NO_ERROR;
  } catch (...) {
    // Any exception is handled as lack of memory, after which the instance takes no more messages.
    plugin->ReportOutOfMemory();
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream* stream, NPBool, std::uint16_t* stype) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (stream == nullptr) return NPERR_INVALID_PARAM;
  try {
    // The version check is not part of this player: its stream never
    // reaches the loader.
    PlayerStreamSink* sink = isVersionCheckStream(stream) ? nullptr : plugin->AcceptStream(stream);
    // A refused stream is ended here and still answered with no error, so the browser sees a user
    // break and not a failed call as well.
    if (sink == nullptr) {
      NPN_DestroyStream(instance, stream, NPRES_USER_BREAK);
      return NPERR_NO_ERROR;
    }
    // NP_ASFILEONLY has the browser save the data and pass a path to NPP_StreamAsFile; NP_NORMAL
    // pushes the bytes through NPP_Write.
    const bool wantsFile = sink->request() != nullptr && sink->request()->wantsLocalFile();
    if (stype != nullptr) *stype = wantsFile ? NP_ASFILEONLY : NP_NORMAL;
    // The calls that follow look the sink up with SinkOfStream and do not read it back from this
    // pointer.
    stream->pdata = sink;
    return NPERR_NO_ERROR;
  } catch (...) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

std::int32_t NPP_WriteReady(NPP instance, NPStream* stream) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr || stream == nullptr) return -1;
  // Answers the stream's stated length before the sink is looked up, so on this path the sink's
  // state is first tested in NPP_Write.
  if (BrowserMinorVersion() == kQuirkMinorVersion) return static_cast<std::int32_t>(stream->end);
  PlayerStreamSink* sink = plugin->SinkOfStream(stream);
  if (sink == nullptr) return -1;
  const int state = sink->sinkState();
  if (state == kSinkDone || state == kSinkFailed) return -1;
  const std::size_t wanted = sink->wantedSize();
  // The wanted size is a size_t and could turn negative in 32 bits, which the browser would read
  // as a failure.
  if (wanted > static_cast<std::size_t>(INT32_MAX)) return INT32_MAX;
  // Zero would mean that no data can be taken now. Offering one byte keeps NPP_Write being called
  // when the sink names no amount.
  return wanted == 0 ? 1 : static_cast<std::int32_t>(wanted);
}

std::int32_t NPP_Write(NPP instance, NPStream* stream, std::int32_t, std::int32_t len,
                       void* buffer) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr || stream == nullptr) return -1;
  try {
    // Only the sink of this stream's own request takes its bytes.
    PlayerStreamSink* sink = plugin->SinkOfStream(stream);
    // A zero length is accepted even with a null buffer; a negative length or missing data ends
    // the stream.
    if (sink == nullptr || len < 0 || (len > 0 && buffer == nullptr)) return -1;
    const int state = sink->sinkState();
    if (state == kSinkDone || state == kSinkFailed) return -1;
    std::size_t consumed = 0;
    const ResultCode result = sink->ProcessData(static_cast<std::size_t>(len), buffer, &consumed);
    // Marking the sink failed makes later writes stop at the state test above, and the repaint
    // lets the element show the new state.
    if (Failed(result)) {
      sink->MarkFailed(false);
      plugin->InvalidateRect(nullptr, false);
      return -1;
    }
    sink->ReportProgress();
    // This may be less than len, in which case the browser offers the remaining bytes again.
    return static_cast<std::int32_t>(consumed);
  } catch (...) {
    plugin->ReportOutOfMemory();
    return -1;
  }
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (stream == nullptr) return NPERR_INVALID_PARAM;
  try {
    // The version check stream never got a sink, so it counts as loaded without asking the
    // instance.
    const bool loaded = isVersionCheckStream(stream) || plugin->StreamEnded(stream, reason);
    stream->pdata = nullptr;
    // The browser learns that a stream it thinks done did not load.
    return loaded ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
  } catch (...) {
    plugin->ReportOutOfMemory();
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr || stream == nullptr || fname == nullptr) return;
  try {
    PlayerStreamSink* sink = plugin->SinkOfStream(stream);
    if (sink == nullptr) return;
    const int state = sink->sinkState();
    DownloadRequest* request = sink->request();
    if (state == kSinkDone || state == kSinkFailed || request == nullptr ||
        !request->wantsLocalFile()) {
      return;
    }
    FilePath path;
    if (!path.AssignText(fname, false)) return;
    plugin->OnLocalFileReady(request, path);
  } catch (...) {
    plugin->ReportOutOfMemory();
  }
}

void NPP_Print(NPP instance, NPPrint* platformPrint) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr || platformPrint == nullptr) return;
  try {
    if (platformPrint->mode == NP_FULL) {
      // Zero tells the browser that the plug-in did not print the full page itself, so the browser
      // goes on to ask for an embedded print.
      platformPrint->print.fullPrint.pluginPrinted = 0;
      return;
    }
    const NPWindow& window = platformPrint->print.embedPrint.window;
    // The platformPrint field is read as a PixelSurface, so the host has to supply exactly that
    // type.
    plugin->Print(static_cast<PixelSurface*>(platformPrint->print.embedPrint.platformPrint),
                  window.x, window.y, static_cast<int>(window.width),
                  static_cast<int>(window.height));
  } catch (...) {
    plugin->ReportOutOfMemory();
  }
}

std::int16_t NPP_HandleEvent(NPP instance, void* event) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr || event == nullptr) return 0;
  try {
    const auto* message = static_cast<const NPEvent*>(event);
    bool handled = true;
    plugin->HandleMessage(message->event, message->wParam,
                          static_cast<std::intptr_t>(message->lParam), &handled);
    return handled ? 1 : 0;
  } catch (...) {
    plugin->ReportOutOfMemory();
    return 0;
  }
}

void NPP_URLNotify(NPP instance, const char*, NPReason reason, void* notifyData) {
  PluginInstance* plugin = instanceOf(instance);
  // Only a request the browser holds for this instance: a late or foreign
  // notification touches nothing else.
  if (plugin == nullptr || !plugin->holdsBrowserRequest(notifyData)) return;
  try {
    // The cast relies on the test above: the address was found in the instance's list, whose
    // reference keeps the request alive.
    plugin->OnRequestFinished(static_cast<DownloadRequest*>(notifyData), MapStreamReason(reason));
  } catch (...) {
    plugin->ReportOutOfMemory();
  }
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  PluginInstance* plugin = instanceOf(instance);
  if (plugin == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      // The object arrives with a reference added for the browser, which has to release it.
      NPObject* object = plugin->GetScriptableObject();
      if (object == nullptr) return NPERR_GENERIC_ERROR;
      *static_cast<NPObject**>(value) = object;
      return NPERR_NO_ERROR;
    }
    default: return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_SetValue(NPP instance, NPNVariable, void*) {
  return instance == nullptr ? NPERR_INVALID_INSTANCE_ERROR : NPERR_NO_ERROR;
}

// --- out of memory -----------------------------------------------------------------------

int OutOfMemoryNewHandler() {
  GlobalPlayer* player = GlobalPlayer::GetInstance();
  // The universes are held while the box waits for an answer, and are resumed below unless the
  // process ends.
  if (player != nullptr) player->SuspendAll();
  // Button 2 of Abort/Retry/Ignore is Retry, so the default key does not throw the user's work
  // away.
  const int answer = ShowMessageBoxRaw(
      kOutOfMemoryBoxText, kOutOfMemoryBoxTitle,
      kBoxAbortRetryIgnore | kBoxDefaultButton2 | kBoxIconExclamation | kBoxSystemModal |
          kBoxTopMost);
  if (answer == kAnswerNone || answer == kAnswerAbort) {
    // A failure status: the user gave up on the work.
    sProcessExit(1);
    // Reached when setProcessExit has put in a function that returns; the 0 then becomes
    // std::bad_alloc in newHandlerTrampoline.
    return 0;
  }
  // Retry and Ignore are treated alike: both resume and let the allocation be tried again.
  if (player != nullptr) player->ResumeAll();
  return 1;
}

void InstallNewHandler() {
  const std::new_handler previous = std::set_new_handler(&newHandlerTrampoline);
  // A second install gets our own trampoline back as the previous handler. Saving that would make
  // RemoveNewHandler restore a pointer into a library about to be unloaded.
  if (!sNewHandlerInstalled) sPreviousNewHandler = previous;
  sNewHandlerInstalled = true;
}

void RemoveNewHandler() {
  if (!sNewHandlerInstalled) return;
  std::set_new_handler(sPreviousNewHandler);
  sPreviousNewHandler = nullptr;
  sNewHandlerInstalled = false;
}

void setProcessExit(ProcessExit exitFunction) {
  sProcessExit = exitFunction != nullptr ? exitFunction : &exitProcess;
}

}  // namespace kestrane

// --- the exports -------------------------------------------------------------------------

using namespace kestrane;
using namespace kestrane::platform;

extern "C" NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
  if (pluginFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // A size of zero is taken as an unfilled field and set to ours. A smaller non-zero size is
  // refused, because the assignments below would write past the end of the browser's table.
  if (pluginFuncs->size == 0) pluginFuncs->size = kPluginFuncsSize;
  if (pluginFuncs->size < kPluginFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  pluginFuncs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  pluginFuncs->newp = &kestrane::NPP_New;
  pluginFuncs->destroy = &kestrane::NPP_Destroy;
  pluginFuncs->setwindow = &kestrane::NPP_SetWindow;
  pluginFuncs->newstream = &kestrane::NPP_NewStream;
  pluginFuncs->destroystream = &kestrane::NPP_DestroyStream;
  pluginFuncs->asfile = &kestrane::NPP_StreamAsFile;
  pluginFuncs->writeready = &kestrane::NPP_WriteReady;
  pluginFuncs->write = &kestrane::NPP_Write;
  pluginFuncs->print = &kestrane::NPP_Print;
  pluginFuncs->event = &kestrane::NPP_HandleEvent;
  pluginFuncs->urlnotify = &kestrane::NPP_URLNotify;
  pluginFuncs->javaClass = nullptr;
  pluginFuncs->getvalue = &kestrane::NPP_GetValue;
  pluginFuncs->setvalue = &kestrane::NPP_SetValue;
  return NPERR_NO_ERROR;
}

extern "C" NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) {
  if (browserFuncs == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  // Just the major number is compared here; differences in the minor number are handled call by
  // call in the wrappers.
  if ((browserFuncs->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  CopyBrowserFunctions(browserFuncs);
  try {
    // Needs the table copied above, as the services are requested through NPN_GetValue.
    installHostServices();
    InstallNewHandler();
  } catch (...) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  return NPERR_NO_ERROR;
}

extern "C" NPError NP_Shutdown() {
  // Everything else ends with its instance; what the process keeps for us
  // is given back before the library can be unloaded.
  RemoveNewHandler();
  removeHostServices();
  return NPERR_NO_ERROR;
}
