// Our own declarations of the Netscape plug-in interface as this player uses
// it: the instance, stream, window, print and event records, the script
// variant, object and class, the variable numbers, and the plug-in and
// browser function tables in their interface order. Sizes are those of
// these declarations on the machine (64-bit pointers). Shared by the plug-in
// and by the stand-in browser; standard types only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane::platform {

// --- basic types and codes ----------------------------------------------------------------

using NPError = std::int16_t;
using NPReason = std::int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;
using NPUTF8 = char;
using NPIdentifier = void*;

// Zero is the one success code, so a caller can test a result against NPERR_NO_ERROR alone. The
// numbers cross the boundary between browser and plug-in and must keep their values.
inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
inline constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
inline constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
inline constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
inline constexpr NPError NPERR_INVALID_PARAM = 9;

// Why a stream or a URL request ended, as passed to destroystream and urlnotify. Only NPRES_DONE
// means that it ran to its end. NPReason and NPError are the same 16-bit type, so the compiler
// does not notice one used for the other.
inline constexpr NPReason NPRES_DONE = 0;
inline constexpr NPReason NPRES_NETWORK_ERR = 1;
inline constexpr NPReason NPRES_USER_BREAK = 2;

// Stream types.
inline constexpr std::uint16_t NP_NORMAL = 1;
// newstream answers one of the stream types through stype, and that choice decides which calls
// follow.
inline constexpr std::uint16_t NP_SEEK = 2;
inline constexpr std::uint16_t NP_ASFILE = 3;
// With NP_ASFILE the data comes through write and also as a file; with NP_ASFILEONLY just the file
// name is handed over, through asfile.
inline constexpr std::uint16_t NP_ASFILEONLY = 4;

// Instance modes.
inline constexpr std::uint16_t NP_EMBED = 1;
// The mode argument of newp and the mode field of NPPrint use these two values.
inline constexpr std::uint16_t NP_FULL = 2;

// Interface version: high byte major, low byte minor.
inline constexpr int NP_VERSION_MAJOR = 0;
// Packed as described, 0 and 14 give (0 << 8) | 14 = 14 for the version fields of the function
// tables.
inline constexpr int NP_VERSION_MINOR = 14;

// Variables the plug-in answers (NPP_GetValue) or sets (NPN_SetValue).
enum NPPVariable : int {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVjavaClass = 5,
  NPPVpluginWindowSize = 6,
  NPPVpluginTimerInterval = 7,
  // The values jump from 7 to 15, so this one must stay explicit. NPNVWindowNPObject is 15 as
  // well: the number alone does not tell the two enums apart, only the function it is passed to
  // does.
  NPPVpluginScriptableNPObject = 15,
};

// Variables the browser answers (NPN_GetValue).
enum NPNVariable : int {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4,
  NPNVasdEnabledBool = 5,
  NPNVisOfflineBool = 6,
  // Answered as an NPObject* that carries a reference for the caller, who gives it back through
  // releaseobject.
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
  // A browser-specific variable of the stand-in browser: its platform
  // services (NpapiHostServices*), which stand for the window system that a
  // browser and its plug-ins share. A browser that does not know it refuses.
  NPNVhostPlatformServices = 0x4B560001,
};

// --- records ------------------------------------------------------------------------------

struct NPP_t {
  void* pdata;  // the plug-in's
  void* ndata;  // the browser's
};
using NPP = NPP_t*;

// One stream as both sides see it. As in NPP_t, pdata is the plug-in's and ndata the browser's.
// The record is good from newstream until destroystream returns, so a plug-in copies what it needs
// for longer.
struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  // The length in bytes, or 0 when the browser does not know it: 0 must not be taken for an empty
  // stream.
  std::uint32_t end;
  std::uint32_t lastmodified;
  // The pointer the plug-in gave to geturlnotify or posturlnotify, handed back unchanged so that
  // it can match the stream to its request.
  void* notifyData;
  const char* headers;
};

// A list for requestread, ended by a null next. offset is signed because a negative one counts
// back from the end: offset -10 with length 10 asks for the last ten bytes.
struct NPByteRange {
  std::int32_t offset;
  std::uint32_t length;
  NPByteRange* next;
};

// State that outlives an instance: destroy may hand it out through save, and a later newp may get
// it back as saved. The browser frees it, so it has to come from the browser's memalloc.
struct NPSavedData {
  std::int32_t len;
  void* buf;
};

// Four edges, not a position and a size, with top before left. An area 20 wide and 10 high at x 5,
// y 3 is {3, 5, 13, 25}. The fields are unsigned, so negative edges have to be clipped to 0 first.
struct NPRect {
  std::uint16_t top;
  std::uint16_t left;
  std::uint16_t bottom;
  std::uint16_t right;
};

enum NPWindowType : int {
  NPWindowTypeWindow = 1,
  NPWindowTypeDrawable = 2,
};

// window: the window handle, or (windowless) the device context: here a
// PixelSurface of the browser.
struct NPWindow {
  void* window;
  std::int32_t x;
  std::int32_t y;
  std::uint32_t width;
  std::uint32_t height;
  NPRect clipRect;
  void* ws_info;
  // Tells how to read the window pointer, so it has to be checked before that pointer is cast.
  NPWindowType type;
};

struct NPFullPrint {
  NPBool pluginPrinted;
  NPBool printOne;
  void* platformPrint;
};

struct NPEmbedPrint {
  NPWindow window;
  void* platformPrint;
};

// mode names the live union member: fullPrint for NP_FULL, embedPrint for NP_EMBED. The two
// overlap, so reading the wrong one takes the flags of one for part of a pointer of the other.
struct NPPrint {
  std::uint16_t mode;
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
};

// Events in the window system's message form.
struct NPEvent {
  std::uint16_t event;
  std::uintptr_t wParam;
  std::uintptr_t lParam;
};

// --- script values and objects ------------------------------------------------------------

struct NPString {
  // Counted in bytes by UTF8Length and not necessarily ended by a zero byte, so functions for C
  // strings must not be used on it.
  const NPUTF8* UTF8Characters;
  std::uint32_t UTF8Length;
};

enum NPVariantType : int {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

// Declared ahead because the types form a ring: NPVariant points to NPObject, NPObject to NPClass,
// and the function types in NPClass take both.
struct NPObject;

// type is the tag for the union, so both have to be set together; Void and Null use no member. A
// result that holds a string or an object owns it until releasevariantvalue is called.
struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    std::int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP npp, struct NPClass* aClass);
using NPDeallocateFunctionPtr = void (*)(NPObject* npobj);
using NPInvalidateFunctionPtr = void (*)(NPObject* npobj);
using NPHasMethodFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPInvokeFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                     std::uint32_t argCount, NPVariant* result);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject* npobj, const NPVariant* args,
                                            std::uint32_t argCount, NPVariant* result);
using NPHasPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPGetPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name, NPVariant* result);
using NPSetPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name,
                                          const NPVariant* value);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);

inline constexpr std::uint32_t NP_CLASS_STRUCT_VERSION = 1;

// A class of structure version 1.
struct NPClass {
  // Tells a reader how far the table goes. Version 1 ends with removeProperty, so a field added
  // behind it also needs a higher number.
  std::uint32_t structVersion;
  // May be null, and then the browser allocates a bare NPObject. A class whose objects carry more
  // data needs its own allocate with a matching deallocate.
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  // Called when the instance goes away, although references to the object may remain; from then on
  // the object must not reach back into the instance.
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
};

// The common head of script objects. A class with data of its own places NPObject first in a
// larger struct, so that the NPObject* can be cast to it.
struct NPObject {
  NPClass* _class;
  // Starts at 1 in createobject. It is changed through retainobject and releaseobject, and the
  // latter deallocates the object when the count reaches 0.
  std::uint32_t referenceCount;
};

// --- the plug-in's function table ---------------------------------------------------------

using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, std::uint16_t mode,
                                   std::int16_t argc, char* argn[], char* argv[],
                                   NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream,
                                         NPBool seekable, std::uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = std::int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = std::int32_t (*)(NPP instance, NPStream* stream, std::int32_t offset,
                                          std::int32_t len, void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = std::int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason,
                                      void* notifyData);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);

// Filled in by the plug-in and called by the browser. Slots are found by position, so a member
// inserted or moved here breaks each side built with the former order.
struct NPPluginFuncs {
  std::uint16_t size;
  std::uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  // Not a function, but it holds its place so that getvalue and setvalue keep their offsets.
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  // Takes an NPNVariable while getvalue takes an NPPVariable: the type follows the side that owns
  // the variable. The browser's table crosses them the same way.
  NPP_SetValueProcPtr setvalue;
};

// The size the plug-in asks for: the table up to and including setvalue.
inline constexpr std::uint16_t kPluginFuncsSize =
    static_cast<std::uint16_t>(offsetof(NPPluginFuncs, setvalue) + sizeof(void*));
// Stops the build when a member is added behind setvalue. With 8-byte pointers both sides are 8 +
// 14 * 8 = 120; one more pointer would make the struct 128.
static_assert(kPluginFuncsSize == sizeof(NPPluginFuncs));

// --- the browser's function table ---------------------------------------------------------

using NPN_GetURLProcPtr = NPError (*)(NPP instance, const char* url, const char* window);
using NPN_PostURLProcPtr = NPError (*)(NPP instance, const char* url, const char* window,
                                       std::uint32_t len, const char* buf, NPBool file);
using NPN_RequestReadProcPtr = NPError (*)(NPStream* stream, NPByteRange* rangeList);
using NPN_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, const char* window,
                                         NPStream** stream);
using NPN_WriteProcPtr = std::int32_t (*)(NPP instance, NPStream* stream, std::int32_t len,
                                          void* buffer);
using NPN_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPN_StatusProcPtr = void (*)(NPP instance, const char* message);
using NPN_UserAgentProcPtr = const char* (*)(NPP instance);
using NPN_MemAllocProcPtr = void* (*)(std::uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* ptr);
using NPN_MemFlushProcPtr = std::uint32_t (*)(std::uint32_t size);
using NPN_ReloadPluginsProcPtr = void (*)(NPBool reloadPages);
using NPN_GetJavaEnvProcPtr = void* (*)();
using NPN_GetJavaPeerProcPtr = void* (*)(NPP instance);
using NPN_GetURLNotifyProcPtr = NPError (*)(NPP instance, const char* url, const char* target,
                                            void* notifyData);
using NPN_PostURLNotifyProcPtr = NPError (*)(NPP instance, const char* url, const char* target,
                                             std::uint32_t len, const char* buf, NPBool file,
                                             void* notifyData);
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_SetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPN_InvalidateRectProcPtr = void (*)(NPP instance, NPRect* rect);
using NPN_InvalidateRegionProcPtr = void (*)(NPP instance, void* region);
using NPN_ForceRedrawProcPtr = void (*)(NPP instance);
using NPN_GetStringIdentifierProcPtr = NPIdentifier (*)(const NPUTF8* name);
using NPN_GetStringIdentifiersProcPtr = void (*)(const NPUTF8** names, std::int32_t nameCount,
                                                 NPIdentifier* identifiers);
using NPN_GetIntIdentifierProcPtr = NPIdentifier (*)(std::int32_t intid);
using NPN_IdentifierIsStringProcPtr = bool (*)(NPIdentifier identifier);
using NPN_UTF8FromIdentifierProcPtr = NPUTF8* (*)(NPIdentifier identifier);
using NPN_IntFromIdentifierProcPtr = std::int32_t (*)(NPIdentifier identifier);
using NPN_CreateObjectProcPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPN_RetainObjectProcPtr = NPObject* (*)(NPObject* obj);
using NPN_ReleaseObjectProcPtr = void (*)(NPObject* obj);
using NPN_InvokeProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                   const NPVariant* args, std::uint32_t argCount,
                                   NPVariant* result);
using NPN_InvokeDefaultProcPtr = bool (*)(NPP npp, NPObject* obj, const NPVariant* args,
                                          std::uint32_t argCount, NPVariant* result);
using NPN_EvaluateProcPtr = bool (*)(NPP npp, NPObject* obj, NPString* script,
                                     NPVariant* result);
using NPN_GetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                        NPVariant* result);
using NPN_SetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                        const NPVariant* value);
using NPN_RemovePropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName);
using NPN_HasPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName);
using NPN_HasMethodProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName);
using NPN_ReleaseVariantValueProcPtr = void (*)(NPVariant* variant);
using NPN_SetExceptionProcPtr = void (*)(NPObject* obj, const NPUTF8* message);

// The browser's table from geturl up to and including setexception.
struct NPNetscapeFuncs {
  // In bytes, to be compared before a late slot is used: with 8-byte pointers setexception starts
  // at 320, so it is there only when size is at least 328.
  std::uint16_t size;
  std::uint16_t version;
  NPN_GetURLProcPtr geturl;
  NPN_PostURLProcPtr posturl;
  NPN_RequestReadProcPtr requestread;
  NPN_NewStreamProcPtr newstream;
  NPN_WriteProcPtr write;
  NPN_DestroyStreamProcPtr destroystream;
  NPN_StatusProcPtr status;
  NPN_UserAgentProcPtr uagent;
  // Memory that changes owner between browser and plug-in comes from here and goes back through
  // memfree, since the two may use different heaps.
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  NPN_ReloadPluginsProcPtr reloadplugins;
  NPN_GetJavaEnvProcPtr getJavaEnv;
  NPN_GetJavaPeerProcPtr getJavaPeer;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_InvalidateRegionProcPtr invalidateregion;
  NPN_ForceRedrawProcPtr forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_GetIntIdentifierProcPtr getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  // The string answered belongs to the caller, who frees it with memfree.
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  NPN_IntFromIdentifierProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_EvaluateProcPtr evaluate;
  NPN_GetPropertyProcPtr getproperty;
  NPN_SetPropertyProcPtr setproperty;
  NPN_RemovePropertyProcPtr removeproperty;
  NPN_HasPropertyProcPtr hasproperty;
  NPN_HasMethodProcPtr hasmethod;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  NPN_SetExceptionProcPtr setexception;
};

// With 8-byte pointers this is 8 bytes for size, version and padding plus 40 slots of 8, so 328.
inline constexpr std::uint16_t kNetscapeFuncsSize =
    static_cast<std::uint16_t>(sizeof(NPNetscapeFuncs));

// The three exports of a plug-in library.
using NP_GetEntryPointsFunc = NPError (*)(NPPluginFuncs* pluginFuncs);
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs* browserFuncs);
using NP_ShutdownFunc = NPError (*)();

}  // namespace kestrane::platform
