/*
 * Connects page script to the player through the browser's scripting interface. The browser calls
 * the static functions listed in sClass; those that act on an object turn the NPObject pointer
 * back into the record with from() and compare the requested name with the identifiers stored by
 * allocate. Method calls and property accesses then go to the bound PluginInstance, with script
 * values converted to text on the way in and results copied into browser memory on the way out.
 * The instance pointer is the state that matters: Create binds it after the browser has allocated
 * the record, and invalidate clears it while script may still hold the object.
 */
#include "host/ScriptableObject.h"

#include "core/ResultCode.h"
#include "core/ValueVariant.h"
#include "host/PluginEntryPoints.h"
#include "host/PluginInstance.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace kestrane {

using platform::NPClass;
using platform::NPIdentifier;
using platform::NPObject;
using platform::NPP;
using platform::NPVariant;

namespace {

// The initialiser is positional, so the functions must stay in the order of NPClass's members. The
// address of this table also serves as the type tag that from() compares.
NPClass sClass = {
    platform::NP_CLASS_STRUCT_VERSION, &ScriptableObject::allocate,
    &ScriptableObject::deallocate,     &ScriptableObject::invalidate,
    &ScriptableObject::hasMethod,      &ScriptableObject::invoke,
    &ScriptableObject::invokeDefault,  &ScriptableObject::hasProperty,
    &ScriptableObject::getProperty,    &ScriptableObject::setProperty,
    &ScriptableObject::removeProperty,
};

// Gives the caller a defined result before anything can fail; a caller that wants no result may
// pass null.
void setVoid(NPVariant* variant) {
  if (variant == nullptr) return;
  variant->type = platform::NPVariantType_Void;
  variant->value.objectValue = nullptr;
}

// A copy in browser memory (length + 1 bytes, NUL-terminated); false when
// the browser gives no memory.
bool toBrowserString(const char* text, std::size_t length, NPVariant* out) {
  // The terminating NUL needs one byte more than the text, and that sum must still fit 32 bits: a
  // length of UINT32_MAX would turn into a request for 0 bytes.
  if (out == nullptr || length >= UINT32_MAX) return false;
  auto* copy = static_cast<char*>(NPN_MemAlloc(static_cast<std::uint32_t>(length + 1)));
  if (copy == nullptr) return false;
  // An empty text may come with a null pointer, which memcpy must not be given even for 0 bytes.
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  out->type = platform::NPVariantType_String;
  // From here the copy belongs to the variant, and whoever releases the variant frees it. That is
  // why it comes from NPN_MemAlloc and not from new.
  out->value.stringValue.UTF8Characters = copy;
  out->value.stringValue.UTF8Length = static_cast<std::uint32_t>(length);
  return true;
}

// The text of a string value. False for any other value, and for a text
// with a NUL inside, which the layer would see cut.
bool textOf(const NPVariant& variant, std::string* out) {
  if (variant.type != platform::NPVariantType_String) return false;
  const platform::NPString& string = variant.value.stringValue;
  // A null pointer is accepted only as the empty string; with a length above 0 the value is
  // malformed and refused.
  if (string.UTF8Characters == nullptr) {
    out->clear();
    return string.UTF8Length == 0;
  }
  // Browser strings carry a length and need not end in NUL, so the length decides how much is
  // copied. The callers pass the result on through c_str(), where an inner NUL would end the text
  // early.
  out->assign(string.UTF8Characters, string.UTF8Length);
  return out->find('\0') == std::string::npos;
}

// A double as the single-precision value the layer prints; finite values
// beyond the float range saturate.
float narrow(double value) {
  // Converting a finite double outside the float range is undefined, so it is clamped first: 1e300
  // becomes FLT_MAX and -1e300 becomes -FLT_MAX. Infinities and NaN skip the clamp and keep their
  // kind in the cast.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value > 0 ? FLT_MAX : -FLT_MAX;
  return static_cast<float>(value);
}

// A command answered with a failure or refused as a bad argument.
bool refused(int code) { return Failed(code) || code == kBadArgument; }

}  // namespace

// --- the record ---------------------------------------------------------------------------

NPClass* ScriptableObject::scriptClass() { return &sClass; }

ScriptableObject* ScriptableObject::from(NPObject* object) {
  // The class pointer must be checked before the cast, because an object of another class has no
  // fields of ours behind its header.
  if (object == nullptr || object->_class != &sClass) return nullptr;
  return reinterpret_cast<ScriptableObject*>(object);
}

NPObject* ScriptableObject::Create(NPP npp, PluginInstance* instance) {
  // The browser calls allocate through sClass in here, so the record exists with a null instance
  // before it is bound. If no object was made, from() answers null and SetInstance does nothing.
  NPObject* object = NPN_CreateObject(npp, &sClass);
  SetInstance(object, instance);
  return object;
}

void ScriptableObject::SetInstance(NPObject* object, PluginInstance* instance) {
  if (ScriptableObject* self = from(object)) self->instance = instance;
}

// --- the class entries --------------------------------------------------------------------

NPObject* ScriptableObject::allocate(NPP, NPClass* aClass) {
  // A failed allocation is reported as null, since an exception must not travel through the
  // browser's call.
  auto* self = new (std::nothrow) ScriptableObject;
  if (self == nullptr) return nullptr;
  self->header._class = aClass;
  self->header.referenceCount = 1;
  self->instance = nullptr;
  // The browser gives the same identifier for the same name each time, so the entries below can
  // compare identifiers instead of strings.
  self->getWebParamId = NPN_GetStringIdentifier("GetWebParam");
  self->setWebParamId = NPN_GetStringIdentifier("SetWebParam");
  self->universeUrlId = NPN_GetStringIdentifier("UniverseURL");
  return &self->header;
}

void ScriptableObject::deallocate(NPObject* object) {
  // Pairs with the new in allocate. The instance is only pointed to, not owned, and is left alone.
  delete reinterpret_cast<ScriptableObject*>(object);
}

// Script can keep a reference after the element is gone. With the instance null, invoke,
// getProperty and setProperty answer false before touching the player, while hasMethod and
// hasProperty still answer by name alone.
void ScriptableObject::invalidate(NPObject* object) { SetInstance(object, nullptr); }

bool ScriptableObject::hasMethod(NPObject* object, NPIdentifier name) {
  const ScriptableObject* self = from(object);
  return self != nullptr && name != nullptr &&
         (name == self->getWebParamId || name == self->setWebParamId);
}

bool ScriptableObject::invoke(NPObject* object, NPIdentifier name, const NPVariant* args,
                              std::uint32_t argCount, NPVariant* result) {
  setVoid(result);
  ScriptableObject* self = from(object);
  if (self == nullptr || self->instance == nullptr || name == nullptr) return false;
  if (argCount > 0 && args == nullptr) return false;
  std::string paramName;

  if (name == self->getWebParamId) {
    if (argCount != 1 || !textOf(args[0], &paramName)) return false;
    char* text = nullptr;
    int length = 0;
    const int code = self->instance->GetWebParam(paramName.c_str(), &text, &length);
    if (refused(code)) return false;
    // A null text or a negative length becomes the empty string, so script gets "" and not a
    // failed call. Without this a length of -1 would turn into a huge size_t.
    if (text == nullptr || length < 0) length = 0;
    return toBrowserString(text, static_cast<std::size_t>(length), result);
  }

  if (name == self->setWebParamId) {
    if (argCount != 2 || !textOf(args[0], &paramName)) return false;
    ValueVariant value;
    const NPVariant& given = args[1];
    // Only booleans, numbers and strings have a text form here; void, null and objects are refused
    // before the player is called.
    switch (given.type) {
      case platform::NPVariantType_Bool:
        value.setBool(given.value.boolValue);
        break;
      case platform::NPVariantType_Int32:
        value.setInt(given.value.intValue);
        break;
      case platform::NPVariantType_Double:
        value.setFloat(narrow(given.value.doubleValue));
        break;
      case platform::NPVariantType_String: {
        std::string text;
        if (!textOf(given, &text)) return false;
        value.SetText(text.c_str());
        break;
      }
      default:
        return false;
    }
    char text[kValueTextBytes];
    if (!value.ToText(text, sizeof text, false)) return false;
    // On success the result stays void, as set at the top, so script sees undefined.
    return !refused(self->instance->SetWebParam(paramName.c_str(), text));
  }
  return false;
}

bool ScriptableObject::invokeDefault(NPObject*, const NPVariant*, std::uint32_t,
                                     NPVariant* result) {
  // Calling the object itself as a function succeeds and yields undefined.
  setVoid(result);
  return true;
}

bool ScriptableObject::hasProperty(NPObject* object, NPIdentifier name) {
  const ScriptableObject* self = from(object);
  return self != nullptr && name != nullptr && name == self->universeUrlId;
}

bool ScriptableObject::getProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  const ScriptableObject* self = from(object);
  if (self == nullptr || self->instance == nullptr || name == nullptr ||
      name != self->universeUrlId) {
    return false;
  }
  const char* url = self->instance->streamUrl();
  // A stream without a URL reads as the empty string, and the null check keeps strlen from a null
  // pointer.
  return toBrowserString(url, url != nullptr ? std::strlen(url) : 0, result);
}

bool ScriptableObject::setProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  ScriptableObject* self = from(object);
  if (self == nullptr || self->instance == nullptr || name == nullptr ||
      name != self->universeUrlId || value == nullptr) {
    return false;
  }
  std::string url;
  if (!textOf(*value, &url)) return false;
  // Assigning the property starts a load and stores nothing in the record; a later read asks the
  // instance for its stream URL again.
  return !Failed(self->instance->LoadUrl(url.c_str()));
}

bool ScriptableObject::removeProperty(NPObject*, NPIdentifier) { return false; }

}  // namespace kestrane
