// ScriptableObject: the script object of one embedded element, which the
// browser hands to page script. It offers the methods GetWebParam (name)
// and SetWebParam (name, value) and the property UniverseURL, and turns the
// browser's script values into the texts of the page-command layer and back.
// The record starts with the browser's object header, so that the browser's
// NPObject pointer and the record are one; its class is scriptClass().
#pragma once

#include "platform/NpapiTypes.h"

#include <type_traits>

namespace kestrane {

class PluginInstance;

class ScriptableObject {
 public:
  // The value texts of SetWebParam are printed into a buffer of this size;
  // a value that does not fit is refused.
  static constexpr int kValueTextBytes = 1024;

  // The class, structure version 1, whose entries are the functions below.
  [[nodiscard]] static platform::NPClass* scriptClass();
  // The record behind an object of scriptClass(); null for any other object.
  [[nodiscard]] static ScriptableObject* from(platform::NPObject* object);
  // A new object of the class through the browser, bound to the instance;
  // null when the browser makes none.
  [[nodiscard]] static platform::NPObject* Create(platform::NPP npp, PluginInstance* instance);
  // Binds (or, with null, unbinds) the object's instance; nothing for an
  // object of another class.
  static void SetInstance(platform::NPObject* object, PluginInstance* instance);

  // --- the class entries --------------------------------------------------------------------
  // A new record with no instance and the three identifiers.
  static platform::NPObject* allocate(platform::NPP npp, platform::NPClass* aClass);
  static void deallocate(platform::NPObject* object);
  // The element went away: the instance is forgotten, every call answers false.
  static void invalidate(platform::NPObject* object);
  static bool hasMethod(platform::NPObject* object, platform::NPIdentifier name);
  static bool invoke(platform::NPObject* object, platform::NPIdentifier name,
                     const platform::NPVariant* args, std::uint32_t argCount,
                     platform::NPVariant* result);
  static bool invokeDefault(platform::NPObject* object, const platform::NPVariant* args,
                            std::uint32_t argCount, platform::NPVariant* result);
  static bool hasProperty(platform::NPObject* object, platform::NPIdentifier name);
  static bool getProperty(platform::NPObject* object, platform::NPIdentifier name,
                          platform::NPVariant* result);
  static bool setProperty(platform::NPObject* object, platform::NPIdentifier name,
                          const platform::NPVariant* value);
  static bool removeProperty(platform::NPObject* object, platform::NPIdentifier name);

  // --- fields, in the record's order --------------------------------------------------------
  platform::NPObject header;  // the browser's: class and reference count
  PluginInstance* instance;   // null after invalidation
  platform::NPIdentifier getWebParamId;
  platform::NPIdentifier setWebParamId;
  platform::NPIdentifier universeUrlId;
};

static_assert(std::is_standard_layout_v<ScriptableObject>,
              "the browser's object header must start the record");

}  // namespace kestrane
