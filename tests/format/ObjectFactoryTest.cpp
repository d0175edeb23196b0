#include "format/ObjectFactory.h"

#include "core/ObjectBase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace kestrane::test {
namespace {

// The highest class code of the object model.
constexpr ClassCode kLastClassCode = 221;

using ClassFactory = ObjectBase* (*)(ClassCode);
using StreamFactory = ResultCode (*)(int, ObjectBase**);

ClassFactory classFactoryOf(int family) {
  switch (family) {
    case kCategoryVisualItems:
      return &CreateFamilyAObject;
    case kCategoryAttributes:
      return &CreateFamilyBObject;
    case kCategoryNodes:
      return &CreateNodeObject;
    case kCategoryResources:
      return &CreateResourceObject;
    case kCategoryActions:
      return &CreateActionObject;
    case kCategoryTriggers:
      return &CreateTriggerObject;
    default:
      return nullptr;
  }
}

StreamFactory streamFactoryOf(int family) {
  switch (family) {
    case kCategoryVisualItems:
      return &CreateByStreamTypeA;
    case kCategoryAttributes:
      return &CreateByStreamTypeB;
    case kCategoryNodes:
      return &CreateByStreamTypeC;
    case kCategoryResources:
      return &CreateByStreamTypeD;
    case kCategoryActions:
      return &CreateByStreamTypeE;
    case kCategoryTriggers:
      return &CreateByStreamTypeF;
    default:
      return nullptr;
  }
}

ObjectBase* createByCode(const ObjectClassRow& row) {
  if (row.family == kCategoryTriggerActionGroups) return CreateTriggerActionGroupObject();
  ClassFactory factory = classFactoryOf(row.family);
  return factory != nullptr ? factory(row.code) : nullptr;
}

// The codes a class answers IsKindOf for: its type code and every base up the
// parent column.
std::set<ClassCode> kindChain(ClassCode typeCode, std::string* problem) {
  std::set<ClassCode> chain;
  for (ClassCode code = typeCode; code != 0;) {
    if (!chain.insert(code).second) {
      *problem = "cycle at " + std::to_string(code);
      break;
    }
    const ObjectClassRow* row = findClassRow(code);
    if (row == nullptr) {
      *problem = "no row for " + std::to_string(code);
      break;
    }
    if (row->parent == 0 && code != 1) {
      *problem = "the base of " + std::string(row->name) + " is not recorded";
      break;
    }
    code = row->parent;
  }
  return chain;
}

// Every class whose constructor is in the table: its type code, its kinds
// (exactly the chain of the table, for every code), its tags, and both ways
// of making it.
TEST(ObjectFactoryTest, EveryBuiltClassMatchesItsRow) {
  int built = 0;
  for (const ObjectClassRow& row : objectClassTable()) {
    if (row.construct == nullptr) continue;
    ++built;
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.family, kNoFamily);
    std::unique_ptr<ObjectBase> object(createByCode(row));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->TypeCode(), row.typeCode);
    EXPECT_EQ(object->Self(), object.get());
    std::string problem;
    const std::set<ClassCode> chain = kindChain(row.typeCode, &problem);
    EXPECT_EQ(problem, "");
    for (ClassCode code = 1; code <= kLastClassCode; ++code) {
      EXPECT_EQ(object->IsKindOf(code), chain.count(code) == 1) << "IsKindOf(" << code << ")";
    }
    EXPECT_EQ(object->BeginTag(), row.beginTag);
    const std::uint16_t endTag = row.beginTag <= kTagRunTimeOnly ? row.beginTag : row.beginTag + 1;
    EXPECT_EQ(object->EndTag(), endTag);

    // The trigger-action group has no stream-type function: the section
    // reader makes it itself.
    if (streamFactoryOf(row.family) == nullptr) {
      EXPECT_EQ(row.family, kCategoryTriggerActionGroups);
    } else if (row.streamType > kTagRunTimeOnly && row.rule == StreamTypeRule::kRefuse) {
      // Made by class code only (the settings group): its stream type is refused.
      ObjectBase* made = nullptr;
      EXPECT_EQ(streamFactoryOf(row.family)(row.streamType, &made), kNotHandled);
      EXPECT_EQ(made, nullptr);
    } else if (row.streamType > kTagRunTimeOnly) {
      ObjectBase* made = nullptr;
      EXPECT_EQ(streamFactoryOf(row.family)(row.streamType, &made), kOk);
      std::unique_ptr<ObjectBase> byType(made);
      ASSERT_NE(byType, nullptr);
      EXPECT_EQ(byType->TypeCode(), row.typeCode);
      // The same type as its signed 16-bit pattern.
      if (row.streamType > 32767) {
        made = nullptr;
        EXPECT_EQ(streamFactoryOf(row.family)(row.streamType - 65536, &made), kOk);
        std::unique_ptr<ObjectBase> bySigned(made);
        ASSERT_NE(bySigned, nullptr);
        EXPECT_EQ(bySigned->TypeCode(), row.typeCode);
      }
    }
    // No other family makes it.
    for (int family : {0, 1, 2, 3, 7, 8}) {
      if (family == row.family) continue;
      EXPECT_EQ(classFactoryOf(family)(row.code), nullptr) << "family " << family;
    }
  }
  EXPECT_GE(built, 1);
}

TEST(ObjectFactoryTest, TheTableIsConsistent) {
  std::set<ClassCode> codes;
  std::set<std::pair<int, std::uint16_t>> streamTypes;
  for (const ObjectClassRow& row : objectClassTable()) {
    SCOPED_TRACE(row.name != nullptr ? row.name : "?");
    ASSERT_NE(row.name, nullptr);
    if (row.code != 0) {
      EXPECT_LE(row.code, kLastClassCode);
      // The first row of a code is its class row.
      if (codes.insert(row.code).second) {
        EXPECT_EQ(findClassRow(row.code), &row);
      }
      if (row.parent != 0) {
        EXPECT_NE(findClassRow(row.parent), nullptr) << row.parent;
      }
      std::string problem;
      kindChain(row.code, &problem);
      EXPECT_EQ(problem.rfind("cycle", 0), std::string::npos) << problem;
    }
    if (row.family == kNoFamily) {
      EXPECT_EQ(row.construct, nullptr);
      EXPECT_EQ(row.streamType, 0);
    }
    if (row.streamType > kTagRunTimeOnly) {
      EXPECT_TRUE(streamTypes.insert({row.family, row.streamType}).second)
          << "stream type " << row.streamType << " twice in family " << row.family;
      EXPECT_EQ(findStreamTypeRow(row.family, row.streamType), &row);
    }
  }
  // The classes that the factories list, the abstract and run-time ones, and
  // the two that answer another code.
  EXPECT_EQ(findClassRow(34)->typeCode, 25);
  EXPECT_EQ(findClassRow(34)->beginTag, 20210);
  EXPECT_EQ(findClassRow(15)->typeCode, 9);
  EXPECT_EQ(findClassRow(96)->beginTag, kTagRunTimeOnly);
  EXPECT_EQ(findClassRow(187)->beginTag, kTagNeverStreamed);
  EXPECT_EQ(findClassRow(48)->family, kNoFamily);
  EXPECT_EQ(findClassRow(0), nullptr);
  EXPECT_EQ(findClassRow(2), nullptr);
}

struct StreamTypeRow {
  const char* name;
  int family;
  int streamType;
  ClassCode expectedCode;
};

// Which class each stream type names, whether or not the class is built.
TEST(ObjectFactoryTest, StreamTypesMapToTheirClasses) {
  const StreamTypeRow rows[] = {
      // The order of stream types does not follow the order of codes.
      {"RotationAnimator", kCategoryNodes, 10606, 83},
      {"FloatAnimator", kCategoryNodes, 10604, 84},
      {"ShapeGroupMode1", kCategoryVisualItems, 102, 9},
      {"ShapeGroupMode2", kCategoryVisualItems, 104, 9},
      {"PlaySoundActionUnsigned", kCategoryActions, 40100, 176},
      {"PlaySoundActionSigned", kCategoryActions, -25436, 176},
      {"SelectionTrigger", kCategoryTriggers, 40512, 216},
      {"Transform", kCategoryAttributes, 4002, 49},
      {"AnchorPointSet", kCategoryAttributes, 4200, 51},
      {"RootClock", kCategoryNodes, 10000, 59},
      {"NamedExpression", kCategoryResources, 20400, 156},
  };
  for (const StreamTypeRow& entry : rows) {
    std::uint16_t pattern = 0;
    ASSERT_TRUE(streamTypePattern(entry.streamType, &pattern)) << entry.name;
    const ObjectClassRow* row = findStreamTypeRow(entry.family, pattern);
    ASSERT_NE(row, nullptr) << entry.name;
    EXPECT_EQ(row->code, entry.expectedCode) << entry.name;
  }
  // A shape group made from the mode-2 type writes itself under that type.
  EXPECT_EQ(findStreamTypeRow(kCategoryVisualItems, 104)->beginTag, 104);
  std::uint16_t pattern = 0;
  EXPECT_FALSE(streamTypePattern(65536, &pattern));
  EXPECT_FALSE(streamTypePattern(-32769, &pattern));
}

struct AnswerRow {
  const char* name;
  StreamFactory factory;
  int streamType;
  ResultCode expected;
  bool outputTouched;
};

void PrintTo(const AnswerRow& row, std::ostream* os) { *os << row.name; }

class ObjectFactoryAnswerTest : public testing::TestWithParam<AnswerRow> {};

TEST_P(ObjectFactoryAnswerTest, AnswersAndOutput) {
  const AnswerRow& row = GetParam();
  auto* const sentinel = reinterpret_cast<ObjectBase*>(0x10);
  ObjectBase* out = sentinel;
  EXPECT_EQ(row.factory(row.streamType, &out), row.expected);
  if (row.outputTouched) {
    EXPECT_EQ(out, nullptr);
  } else {
    EXPECT_EQ(out, sentinel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ObjectFactoryAnswerTest,
    testing::Values(
        // The root clock record and 20202 succeed without an object.
        AnswerRow{"RootClockRecord", &CreateByStreamTypeA, 100, kOk, false},
        AnswerRow{"ResourceWithoutClass", &CreateByStreamTypeD, 20202, kOk, false},
        // Refused: the output is left alone.
        AnswerRow{"SettingsGroup", &CreateByStreamTypeA, 106, kNotHandled, false},
        AnswerRow{"Type3002", &CreateByStreamTypeA, 3002, kNotHandled, false},
        // Unknown types, types of another family, the run-time marks and
        // classes not built yet: null and kNotHandled.
        AnswerRow{"UnknownVisual", &CreateByStreamTypeA, 7777, kNotHandled, true},
        AnswerRow{"NodeTypeInResources", &CreateByStreamTypeD, 10000, kNotHandled, true},
        AnswerRow{"RootClockRecordInNodes", &CreateByStreamTypeC, 100, kNotHandled, true},
        AnswerRow{"RunTimeMark", &CreateByStreamTypeC, 1, kNotHandled, true},
        AnswerRow{"NeverStreamedMark", &CreateByStreamTypeE, 0, kNotHandled, true},
        AnswerRow{"OutOfRange", &CreateByStreamTypeE, 70000, kNotHandled, true},
        AnswerRow{"ChainGroupNotBuilt", &CreateByStreamTypeA, 3150, kNotHandled, true},
        AnswerRow{"ActionNotBuilt", &CreateByStreamTypeE, -25430, kNotHandled, true},
        AnswerRow{"UnknownTrigger", &CreateByStreamTypeF, 40414, kNotHandled, true}),
    [](const testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

TEST(ObjectFactoryTest, ClassCodeFactoriesKnowOnlyTheirFamily) {
  // Family B knows only 49, 50 and 51.
  for (ClassCode code = 0; code <= kLastClassCode + 1; ++code) {
    const ObjectClassRow* row = findClassRow(code);
    const bool listed = row != nullptr && row->family == kCategoryAttributes;
    EXPECT_EQ(listed, code == 49 || code == 50 || code == 51) << code;
  }
  EXPECT_EQ(CreateFamilyBObject(48), nullptr);
  EXPECT_EQ(CreateFamilyAObject(-3), nullptr);
  EXPECT_EQ(CreateNodeObject(60), nullptr);  // abstract
  EXPECT_EQ(CreateResourceObject(59), nullptr);
}

}  // namespace
}  // namespace kestrane::test
