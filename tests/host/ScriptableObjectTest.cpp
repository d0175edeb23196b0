/*
 * Drives the scriptable object as a page's script would, through the function pointers of its
 * class, against a small browser written here that supplies identifiers, reference counts and
 * memory. A call goes from the object to its instance and on to the page layer of the instance's
 * universe, and text comes back as a string in browser memory that the caller frees. The fixture
 * installs the browser table before it makes the object and clears it only after the object and
 * instance are gone.
 */
#include "host/ScriptableObject.h"

#include "host/ElementParameters.h"
#include "host/PageScriptingLayer.h"
#include "host/PluginEntryPoints.h"
#include "host/PluginInstance.h"
#include "world/Universe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace kestrane::test {
namespace {

using platform::NPIdentifier;
using platform::NPObject;
using platform::NPVariant;

// --- a browser with the scripting entries ---------------------------------------------------

std::map<std::string, std::unique_ptr<std::string>>& identifierTable() {
  // Lives for the whole run, so an identifier kept from one test is still valid in the next.
  static std::map<std::string, std::unique_ptr<std::string>> sTable;
  return sTable;
}

// Identifiers are compared by address, so equal names must give the same pointer. The first
// request for a name makes its string and later ones find it.
NPIdentifier getStringIdentifier(const platform::NPUTF8* name) {
  auto& slot = identifierTable()[name];
  if (slot == nullptr) slot = std::make_unique<std::string>(name);
  return slot.get();
}

// Paired with std::free in memFree and releaseVariantValue; a change to one needs the same change
// in the others.
void* memAlloc(std::uint32_t size) { return std::malloc(size); }
void memFree(void* pointer) { std::free(pointer); }

// The class only allocates. The browser sets the class pointer and the count afterwards, and the
// first reference belongs to the caller.
NPObject* createObject(platform::NPP npp, platform::NPClass* aClass) {
  NPObject* object = aClass->allocate(npp, aClass);
  object->_class = aClass;
  object->referenceCount = 1;
  return object;
}

NPObject* retainObject(NPObject* object) {
  ++object->referenceCount;
  return object;
}

void releaseObject(NPObject* object) {
  // The object's memory came from its class, so the class must free it. This browser does not call
  // invalidate first.
  if (--object->referenceCount == 0) object->_class->deallocate(object);
}

// For strings the plug-in returned, which are heap memory. The argument values built below point
// to text they do not own and must never be passed here. The type becomes void, so a second
// release does nothing.
void releaseVariantValue(NPVariant* variant) {
  if (variant->type == platform::NPVariantType_String) {
    std::free(const_cast<char*>(variant->value.stringValue.UTF8Characters));
  }
  variant->type = platform::NPVariantType_Void;
}

// The separate length allows text with a zero byte inside, which the strlen form would cut short.
NPVariant stringValue(const char* text, std::uint32_t length) {
  NPVariant variant{};
  variant.type = platform::NPVariantType_String;
  variant.value.stringValue.UTF8Characters = text;
  variant.value.stringValue.UTF8Length = length;
  return variant;
}
// The text must outlive the value.
NPVariant stringValue(const char* text) {
  return stringValue(text, static_cast<std::uint32_t>(std::strlen(text)));
}
// Borrows the string's buffer, so the string must stay alive and unchanged while the value is
// used.
NPVariant stringValue(const std::string& text) {
  return stringValue(text.c_str(), static_cast<std::uint32_t>(text.size()));
}
NPVariant boolValue(bool value) {
  NPVariant variant{};
  variant.type = platform::NPVariantType_Bool;
  variant.value.boolValue = value;
  return variant;
}
NPVariant intValue(std::int32_t value) {
  NPVariant variant{};
  variant.type = platform::NPVariantType_Int32;
  variant.value.intValue = value;
  return variant;
}
NPVariant doubleValue(double value) {
  NPVariant variant{};
  variant.type = platform::NPVariantType_Double;
  variant.value.doubleValue = value;
  return variant;
}
// The payload is all zero; for an object value the caller must still set the pointer.
NPVariant typedValue(platform::NPVariantType type) {
  NPVariant variant{};
  variant.type = type;
  return variant;
}

// One element with its instance and the object the browser made for it.
class ScriptableObjectTest : public ::testing::Test {
 protected:
  // Each step needs the one before: creating the object goes through the browser table, the
  // instance must be initialised to have a universe, and the layer is reached through that
  // universe.
  void SetUp() override {
    platform::NPNetscapeFuncs table{};
    table.size = platform::kNetscapeFuncsSize;
    // Above minor 14, from which the wrappers let the scripting calls through.
    table.version = 27;
    table.memalloc = &memAlloc;
    table.memfree = &memFree;
    table.getstringidentifier = &getStringIdentifier;
    table.createobject = &createObject;
    table.retainobject = &retainObject;
    table.releaseobject = &releaseObject;
    table.releasevariantvalue = &releaseVariantValue;
    ASSERT_TRUE(CopyBrowserFunctions(&table));
    instance = std::make_unique<PluginInstance>(&npp, platform::NP_EMBED, parameters);
    ASSERT_EQ(instance->Initialize(true), kOk);
    object = ScriptableObject::Create(&npp, instance.get());
    ASSERT_NE(object, nullptr);
    // The cast is not checked at run time and relies on the universe holding a PageScriptingLayer.
    layer = static_cast<PageScriptingLayer*>(instance->universe()->pageLayer());
  }

  void TearDown() override {
    // The object holds a link to the instance, so it goes first; the table is cleared last because
    // both may still call the browser while they are torn down.
    releaseObject(object);
    instance.reset();
    ClearBrowserFunctions();
  }

  NPIdentifier id(const char* name) { return getStringIdentifier(name); }

  bool invoke(const char* method, std::initializer_list<NPVariant> args, NPVariant* result) {
    // With no arguments the count is 0 and the data pointer may be null, so it must not be read.
    const std::vector<NPVariant> list(args);
    return object->_class->invoke(object, id(method), list.data(),
                                  static_cast<std::uint32_t>(list.size()), result);
  }

  // SetWebParam ("ZDownloadKVS_URL", value): the layer keeps the text it got.
  std::string urlTextOf(const NPVariant& value, bool* outAnswer) {
    // Set directly on the layer, so that finding "before" afterwards proves that the refused value
    // never got there.
    layer->SetWebParam("ZDownloadKVS_URL", "before", instance->universe());
    NPVariant result{};
    *outAnswer = invoke("SetWebParam", {stringValue("ZDownloadKVS_URL"), value}, &result);
    EXPECT_EQ(result.type, platform::NPVariantType_Void);
    return layer->streamDownloadUrl();
  }

  // GetWebParam (name): the answer and its text.
  bool get(const char* name, std::string* outText) {
    NPVariant result{};
    const bool answer = invoke("GetWebParam", {stringValue(name)}, &result);
    // Cleared first, so a result that is not a string leaves empty text instead of the previous
    // answer.
    outText->clear();
    if (result.type == platform::NPVariantType_String) {
      const auto& text = result.value.stringValue;
      outText->assign(text.UTF8Characters, text.UTF8Length);
      // The returned text must also end in a zero byte, which its length does not count.
      EXPECT_EQ(text.UTF8Characters[text.UTF8Length], '\0');
      releaseVariantValue(&result);
    }
    return answer;
  }

  // The instance is built with this record's address, so the record must outlive it.
  platform::NPP_t npp{};
  ElementParameters parameters;
  std::unique_ptr<PluginInstance> instance;
  NPObject* object = nullptr;
  PageScriptingLayer* layer = nullptr;
};

TEST_F(ScriptableObjectTest, TheClassAndItsMembers) {
  EXPECT_EQ(object->_class->structVersion, 1u);
  EXPECT_TRUE(object->_class->hasMethod(object, id("GetWebParam")));
  EXPECT_TRUE(object->_class->hasMethod(object, id("SetWebParam")));
  EXPECT_FALSE(object->_class->hasMethod(object, id("UniverseURL")));
  EXPECT_TRUE(object->_class->hasProperty(object, id("UniverseURL")));
  EXPECT_FALSE(object->_class->hasProperty(object, id("GetWebParam")));
  // The property exists and still cannot be removed.
  EXPECT_FALSE(object->_class->removeProperty(object, id("UniverseURL")));
  // Starts as an integer, so the void found afterwards was written by the call.
  NPVariant result = intValue(5);
  EXPECT_TRUE(object->_class->invokeDefault(object, nullptr, 0, &result));
  EXPECT_EQ(result.type, platform::NPVariantType_Void);
  EXPECT_FALSE(invoke("Other", {stringValue("ZLastError")}, &result));
}

// The value reaches the layer as text: "%.2f" of the float for a double,
// "%d" for an integer, "Yes" or "No" for a bool, a string as it is.
TEST_F(ScriptableObjectTest, SetWebParamValueConversions) {
  // A double always gets two decimals, so 3.0 becomes "3.00" and differs from the integer's "3",
  // and 0.126 is rounded to "0.13". 1e300 is beyond a float and is held at the largest one, whose
  // digits are the long text, instead of becoming infinity.
  const struct {
    const char* label;
    NPVariant value;
    const char* text;
  } kRows[] = {{"double 0.126", doubleValue(0.126), "0.13"},
               {"int 3", intValue(3), "3"},
               {"double 3", doubleValue(3.0), "3.00"},
               {"int -7", intValue(-7), "-7"},
               {"true", boolValue(true), "Yes"},
               {"false", boolValue(false), "No"},
               {"string", stringValue("part.kvs"), "part.kvs"},
               {"huge double", doubleValue(1e300), "340282346638528859811704183484516925440.00"}};
  for (const auto& row : kRows) {
    bool answer = false;
    EXPECT_EQ(urlTextOf(row.value, &answer), row.text) << row.label;
    EXPECT_TRUE(answer) << row.label;
  }
}

TEST_F(ScriptableObjectTest, SetWebParamRefusesOtherValuesWithoutReachingTheLayer) {
  // This object has no class, so the argument must be refused by its type without being looked
  // into.
  NPObject other{};
  NPVariant objectArgument = typedValue(platform::NPVariantType_Object);
  objectArgument.value.objectValue = &other;
  // The limit counts the closing zero byte, so text of exactly that length is one byte too long
  // and one byte less still fits.
  const std::string overlong(ScriptableObject::kValueTextBytes, 'u');
  // Passed with length 3. It must be refused whole and not be cut to "a".
  const char withNul[] = {'a', '\0', 'b'};
  const NPVariant kValues[] = {objectArgument, typedValue(platform::NPVariantType_Null),
                               typedValue(platform::NPVariantType_Void), stringValue(overlong),
                               stringValue(withNul, 3)};
  for (const NPVariant& value : kValues) {
    // Starts as the opposite of what is expected, so an answer that was never set would show.
    bool answer = true;
    EXPECT_EQ(urlTextOf(value, &answer), "before") << value.type;
    EXPECT_FALSE(answer) << value.type;
  }
  // The longest value that fits is passed.
  bool answer = false;
  const std::string fitting(ScriptableObject::kValueTextBytes - 1, 'u');
  EXPECT_EQ(urlTextOf(stringValue(fitting), &answer), fitting);
  EXPECT_TRUE(answer);
}

TEST_F(ScriptableObjectTest, ArgumentShapes) {
  NPVariant result = intValue(1);
  // GetWebParam takes exactly one argument. A refused call still sets the result to void, so the
  // caller never reads its old content as an answer.
  EXPECT_FALSE(invoke("GetWebParam", {stringValue("ZLastError"), stringValue("x")}, &result));
  EXPECT_EQ(result.type, platform::NPVariantType_Void);
  EXPECT_FALSE(invoke("GetWebParam", {intValue(3)}, &result));
  EXPECT_FALSE(invoke("GetWebParam", {}, &result));
  // SetWebParam needs a name and a value, and the name must be a string.
  EXPECT_FALSE(invoke("SetWebParam", {stringValue("ZDownload_Priority")}, &result));
  EXPECT_FALSE(invoke("SetWebParam", {intValue(1), stringValue("High")}, &result));
  const char withNul[] = {'Z', 'L', '\0', 'x'};
  EXPECT_FALSE(invoke("GetWebParam", {stringValue(withNul, 4)}, &result));
  EXPECT_EQ(result.type, platform::NPVariantType_Void);
}

TEST_F(ScriptableObjectTest, GetWebParamAnswersTheLayersText) {
  std::string text;
  EXPECT_TRUE(get("ZLastError", &text));
  // What a fresh layer answers, before any command here has failed.
  EXPECT_EQ(text, "7");
  // A failed command answers false; its code stays readable.
  EXPECT_FALSE(get("Nowhere.Visible", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(get("ZLastError", &text));
  // Reading the code is itself a command that succeeds, and it does not wipe the code.
  EXPECT_EQ(text, "-12345");
  // Refused as too long: false as well.
  EXPECT_FALSE(get(std::string(2000, 'n').c_str(), &text));
  EXPECT_TRUE(get("ZLastError", &text));
  // The refusal of the long name has a code of its own, which replaces the earlier one.
  EXPECT_EQ(text, "255");
  // With error report off a failing command answers 0, so invoke is true.
  NPVariant result{};
  EXPECT_TRUE(invoke("SetWebParam", {stringValue("ZFunction"), stringValue("StopErrorReport")},
                     &result));
  // The same command answered false above. Now only the answer is silenced: the code is still
  // recorded, as the last check shows.
  EXPECT_TRUE(get("Nowhere.Visible", &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(invoke("SetWebParam", {stringValue("Nowhere"), intValue(1)}, &result));
  EXPECT_TRUE(get("ZLastError", &text));
  EXPECT_EQ(text, "-12345");
}

TEST_F(ScriptableObjectTest, UniverseUrlIsReadAndWritten) {
  NPVariant result{};
  ASSERT_TRUE(object->_class->getProperty(object, id("UniverseURL"), &result));
  ASSERT_EQ(result.type, platform::NPVariantType_String);
  // Before any URL is set the property is an empty string, not void or null.
  EXPECT_EQ(result.value.stringValue.UTF8Length, 0u);
  releaseVariantValue(&result);

  const NPVariant url = stringValue("file:///worlds/demo.kvs");
  EXPECT_TRUE(object->_class->setProperty(object, id("UniverseURL"), &url));
  ASSERT_TRUE(object->_class->getProperty(object, id("UniverseURL"), &result));
  EXPECT_EQ(std::string(result.value.stringValue.UTF8Characters), "file:///worlds/demo.kvs");
  releaseVariantValue(&result);

  const NPVariant number = intValue(4);
  // The property takes only strings; an integer is not turned into text as SetWebParam would do.
  EXPECT_FALSE(object->_class->setProperty(object, id("UniverseURL"), &number));
  EXPECT_FALSE(object->_class->setProperty(object, id("GetWebParam"), &url));
  EXPECT_FALSE(object->_class->getProperty(object, id("Other"), &result));
}

// After the element is gone (the browser's invalidate, or the instance
// letting go first) every call answers false.
TEST_F(ScriptableObjectTest, WithoutInstanceEveryCallAnswersFalse) {
  // Both ways leave the object itself alive, since a page may go on holding references to it, and
  // each call must notice that the instance is gone.
  for (int way = 0; way < 2; ++way) {
    if (way == 0) {
      object->_class->invalidate(object);
    } else {
      ScriptableObject::SetInstance(object, nullptr);
    }
    // Set anew in each round, so the void checked after the refused call cannot be left over from
    // the first.
    NPVariant result = intValue(1);
    EXPECT_FALSE(invoke("GetWebParam", {stringValue("ZLastError")}, &result));
    EXPECT_EQ(result.type, platform::NPVariantType_Void);
    EXPECT_FALSE(invoke("SetWebParam", {stringValue("ZFunction"), stringValue("x")}, &result));
    EXPECT_FALSE(object->_class->getProperty(object, id("UniverseURL"), &result));
    const NPVariant url = stringValue("file:///a.kvs");
    EXPECT_FALSE(object->_class->setProperty(object, id("UniverseURL"), &url));
    // Linked again so that the second round starts from a working object.
    ScriptableObject::SetInstance(object, instance.get());
  }
  EXPECT_EQ(ScriptableObject::from(nullptr), nullptr);
  // Its class pointer is null, so the conversion has to check the class before it treats the
  // object as one of ours.
  NPObject stranger{};
  EXPECT_EQ(ScriptableObject::from(&stranger), nullptr);
}

}  // namespace
}  // namespace kestrane::test
