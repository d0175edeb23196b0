// ObjectFactory: the class table of the object model and the factories built
// on it. One row per class code (concrete and abstract) and per special
// stream type gives the class's base, stream type, begin tag, factory family
// and constructor; the seven factory functions and the six stream-type
// functions read it. A class joins the factories by putting its constructor
// (constructObject<T>) into its row; a row without one answers as unknown.
// Also here: ObjectCategory, the object-table list that a family fills.
#pragma once

#include "core/ClassCode.h"
#include "core/ResultCode.h"

#include <cstdint>
#include <new>
#include <span>

namespace kestrane {

class ObjectBase;

// The world's object lists, and so the factory families: A visual items, B
// attributes, C nodes and behaviours, D resources, E actions, F triggers,
// and the trigger-action groups.
enum ObjectCategory : int {
  kCategoryVisualItems = 0,
  kCategoryAttributes = 1,
  kCategoryNodes = 2,
  kCategoryResources = 3,
  kCategoryTriggerActionGroups = 5,
  kCategoryActions = 7,
  kCategoryTriggers = 8,
  kCategoryRoot = 14,
};

// Family of a class that no factory creates.
inline constexpr int kNoFamily = -1;

// Begin tags with a meaning of their own.
inline constexpr std::uint16_t kTagNeverStreamed = 0;
inline constexpr std::uint16_t kTagRunTimeOnly = 1;

// What a stream-type function does with a row's stream type.
enum class StreamTypeRule : std::uint8_t {
  kCreate,                 // create the row's class
  kAnswerOkWithoutObject,  // kOk, the output left untouched: no object to read into
  kRefuse,                 // kNotHandled, the output left untouched
};

// Makes a new object of the row's class, null when memory runs out. The
// stream type is the one the object is made for (0 when made by class code);
// a class with several stream types takes its variant from it.
using ObjectConstructor = ObjectBase* (*)(std::uint16_t streamType);

template <class T>
ObjectBase* constructObject(std::uint16_t /*streamType*/) {
  return new (std::nothrow) T();
}

struct ObjectClassRow {
  ClassCode code;  // 0 for a stream type that names no class
  const char* name;
  ClassCode parent;          // the direct base; 0 for the root or not yet recorded
  std::uint16_t streamType;  // the key of the stream-type functions; 0 or 1: none
  std::uint16_t beginTag;    // what the class's BeginTag answers
  int family;                // ObjectCategory of the factory, or kNoFamily
  StreamTypeRule rule;
  ClassCode typeCode;           // what the class's TypeCode answers
  ObjectConstructor construct;  // null while the class is not built
};

// Every row, in class-code order (special stream types after the codes).
[[nodiscard]] std::span<const ObjectClassRow> objectClassTable();
// The first row of the code (the class's main stream type), or null.
[[nodiscard]] const ObjectClassRow* findClassRow(ClassCode code);
// The row that the family's stream-type function uses for the type, or null.
// Types are compared as 16-bit patterns.
[[nodiscard]] const ObjectClassRow* findStreamTypeRow(int family, std::uint16_t streamType);
// A stream type given as a signed or unsigned 16-bit value, as its pattern;
// false for a value outside both ranges.
[[nodiscard]] bool streamTypePattern(int streamType, std::uint16_t* outPattern);

// The class-code factories: a new object of the code's class, not registered
// anywhere; null for a code the family does not list, a class that is not
// built, or when memory runs out.
[[nodiscard]] ObjectBase* CreateFamilyAObject(ClassCode code);
[[nodiscard]] ObjectBase* CreateFamilyBObject(ClassCode code);
[[nodiscard]] ObjectBase* CreateNodeObject(ClassCode code);
[[nodiscard]] ObjectBase* CreateResourceObject(ClassCode code);
[[nodiscard]] ObjectBase* CreateActionObject(ClassCode code);
[[nodiscard]] ObjectBase* CreateTriggerObject(ClassCode code);
// A new TriggerActionGroup (class 11), null while that class is not built.
[[nodiscard]] ObjectBase* CreateTriggerActionGroupObject();

// The stream-type factories. Creating: *out is the new object and kOk. A
// type the family does not list, or whose class is not built: *out null and
// kNotHandled. A refused type (106, 3002 in family A): kNotHandled with *out
// untouched. The root clock record type 100 (family A) and 20202 (family D)
// answer kOk with *out untouched: a caller sets *out to null first and must
// treat "kOk and no object" as kReadFailed, since such a record has no
// object to read it and no length to skip it by.
[[nodiscard]] ResultCode CreateByStreamTypeA(int streamType, ObjectBase** out);
[[nodiscard]] ResultCode CreateByStreamTypeB(int streamType, ObjectBase** out);
[[nodiscard]] ResultCode CreateByStreamTypeC(int streamType, ObjectBase** out);
[[nodiscard]] ResultCode CreateByStreamTypeD(int streamType, ObjectBase** out);
[[nodiscard]] ResultCode CreateByStreamTypeE(int streamType, ObjectBase** out);
[[nodiscard]] ResultCode CreateByStreamTypeF(int streamType, ObjectBase** out);

}  // namespace kestrane
