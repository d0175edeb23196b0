// The plug-in library's boundary with the browser: the three exports
// (NP_GetEntryPoints, NP_Initialize, NP_Shutdown), the plug-in entry points
// that the table NP_GetEntryPoints fills leads to (NPP_*), the wrappers
// through which the player calls the browser (NPN_*, over the copy of the
// browser's table made at initialisation, each checking that its entry
// exists and its version gate), and the process-wide out-of-memory handler.
// Everything runs on the browser's thread; the entry points are the only
// places where exceptions are caught.
#pragma once

#include "platform/NpapiTypes.h"

#include <cstdint>

namespace kestrane {

// Names the plug-in reports.
inline constexpr const char* kPluginName = "Kestrane 3D Viewer";
inline constexpr const char* kPluginDescription = "Kestrane 3D Viewer - Mozilla Plug-In v4.5.0.0";
// The path of the version file on the maker's web server.
inline constexpr const char* kVersionCheckPath = "/Downloads/KOVAPlayerVersion";
// The browser minor version with the browser-specific paths.
inline constexpr int kQuirkMinorVersion = 12;
// The scripting entries need this browser minor version.
inline constexpr int kScriptingMinorVersion = 14;

// --- the copy of the browser's table -----------------------------------------------------

// The copy as made by NP_Initialize: entries beyond the stated size are null.
[[nodiscard]] const platform::NPNetscapeFuncs& BrowserFunctions();
[[nodiscard]] int BrowserMajorVersion();
[[nodiscard]] int BrowserMinorVersion();
// Copies the entries that lie within the table's stated size; the others
// stay null. Answers false for a null table.
bool CopyBrowserFunctions(const platform::NPNetscapeFuncs* table);
// Forgets the copy (every wrapper then answers failure).
void ClearBrowserFunctions();
// The full URL of the version file.
[[nodiscard]] const char* VersionCheckUrl();

// --- browser calls -----------------------------------------------------------------------
// Each answers failure (NPERR_GENERIC_ERROR, null, false or nothing) when its
// entry is missing.

platform::NPError NPN_GetURLNotify(platform::NPP instance, const char* url, const char* target,
                                   void* notifyData);
platform::NPError NPN_GetURL(platform::NPP instance, const char* url, const char* target);
platform::NPError NPN_DestroyStream(platform::NPP instance, platform::NPStream* stream,
                                    platform::NPReason reason);
void* NPN_MemAlloc(std::uint32_t size);
platform::NPError NPN_GetValue(platform::NPP instance, platform::NPNVariable variable,
                               void* value);
platform::NPError NPN_SetValue(platform::NPP instance, platform::NPPVariable variable,
                               void* value);
void NPN_InvalidateRect(platform::NPP instance, platform::NPRect* rect);
void NPN_ForceRedraw(platform::NPP instance);
platform::NPIdentifier NPN_GetStringIdentifier(const char* name);
platform::NPObject* NPN_CreateObject(platform::NPP instance, platform::NPClass* aClass);
platform::NPObject* NPN_RetainObject(platform::NPObject* object);
void NPN_ReleaseObject(platform::NPObject* object);
bool NPN_Evaluate(platform::NPP instance, platform::NPObject* object, platform::NPString* script,
                  platform::NPVariant* result);
bool NPN_GetProperty(platform::NPP instance, platform::NPObject* object,
                     platform::NPIdentifier name, platform::NPVariant* result);
void NPN_ReleaseVariantValue(platform::NPVariant* variant);
void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor);

// --- plug-in entry points ----------------------------------------------------------------

platform::NPError NPP_New(platform::NPMIMEType type, platform::NPP instance, std::uint16_t mode,
                          std::int16_t argc, char* argn[], char* argv[],
                          platform::NPSavedData* saved);
platform::NPError NPP_Destroy(platform::NPP instance, platform::NPSavedData** save);
platform::NPError NPP_SetWindow(platform::NPP instance, platform::NPWindow* window);
platform::NPError NPP_NewStream(platform::NPP instance, platform::NPMIMEType type,
                                platform::NPStream* stream, platform::NPBool seekable,
                                std::uint16_t* stype);
std::int32_t NPP_WriteReady(platform::NPP instance, platform::NPStream* stream);
std::int32_t NPP_Write(platform::NPP instance, platform::NPStream* stream, std::int32_t offset,
                       std::int32_t len, void* buffer);
platform::NPError NPP_DestroyStream(platform::NPP instance, platform::NPStream* stream,
                                    platform::NPReason reason);
void NPP_StreamAsFile(platform::NPP instance, platform::NPStream* stream, const char* fname);
void NPP_Print(platform::NPP instance, platform::NPPrint* platformPrint);
std::int16_t NPP_HandleEvent(platform::NPP instance, void* event);
void NPP_URLNotify(platform::NPP instance, const char* url, platform::NPReason reason,
                   void* notifyData);
platform::NPError NPP_GetValue(platform::NPP instance, platform::NPPVariable variable,
                               void* value);
platform::NPError NPP_SetValue(platform::NPP instance, platform::NPNVariable variable,
                               void* value);

// The browser's stream-end reason as the player's: done 3, user break 5,
// anything else 4.
[[nodiscard]] int MapStreamReason(platform::NPReason reason);

// --- out of memory -----------------------------------------------------------------------

// Suspends every universe, asks Abort/Retry/Ignore; Abort, or a box that
// cannot be shown, ends the process with a failure status. Otherwise resumes
// the universes and answers 1 (the allocation is tried again).
int OutOfMemoryNewHandler();
// Makes it the runtime's new-handler, remembering the one it replaces.
void InstallNewHandler();
// Puts the replaced handler back (before the library is unloaded).
void RemoveNewHandler();
// Tests replace the process exit of the handler; null restores it.
using ProcessExit = void (*)(int status);
void setProcessExit(ProcessExit exitFunction);

}  // namespace kestrane

extern "C" {
// The library's only exports.
__attribute__((visibility("default"))) kestrane::platform::NPError NP_GetEntryPoints(
    kestrane::platform::NPPluginFuncs* pluginFuncs);
__attribute__((visibility("default"))) kestrane::platform::NPError NP_Initialize(
    kestrane::platform::NPNetscapeFuncs* browserFuncs);
__attribute__((visibility("default"))) kestrane::platform::NPError NP_Shutdown();
}
