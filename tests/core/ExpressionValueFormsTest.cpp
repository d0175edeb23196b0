/*
 * Pins the rules an expression evaluator needs for typed values: which type an operator or
 * function works in, how a value of one type turns into another, and how a value is printed. The
 * type rules are written as text tables, parsed by a small helper here and compared cell by cell
 * with the functions. The conversion tests take one source value through the target types that
 * have a defined result. The printing tests run under two locales, so that a decimal comma in the
 * process locale cannot leak into the text.
 */
#include "core/ExpressionValueForms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/OwnString.h"

namespace kestrane {
namespace {

// The largest finite float, used by the printing rows because the pretty form shows it as
// "Infinity".
constexpr float kFltMax = 3.4028235e38f;
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Many loops below run over this list, so a type missing here would go untested by the rules that
// must hold for each type.
constexpr ValueType kAllTypes[] = {
    ValueType::kNone,    ValueType::kBool,       ValueType::kFloat,    ValueType::kInt,   ValueType::kVector2,
    ValueType::kVector3, ValueType::kVector4,    ValueType::kQuaternion, ValueType::kRotation, ValueType::kColor,
    ValueType::kString,  ValueType::kPointList, ValueType::kBox,
};

// The abbreviations of the type tables; "-" (and "0") is "not allowed".
ValueType typeFromName(const std::string& name) {
  // Both "None" and "-" map to kNone, which is also what the rule functions return for a
  // combination that is not allowed. A table cell can therefore be compared directly with a
  // result.
  static const std::map<std::string, ValueType> names = {
      {"B", ValueType::kBool},     {"F", ValueType::kFloat},    {"I", ValueType::kInt},
      {"V2", ValueType::kVector2}, {"V3", ValueType::kVector3}, {"V4", ValueType::kVector4},
      {"Q", ValueType::kQuaternion}, {"R", ValueType::kRotation}, {"C", ValueType::kColor},
      {"S", ValueType::kString},   {"None", ValueType::kNone},  {"PL", ValueType::kPointList},
      {"Box", ValueType::kBox},    {"-", ValueType::kNone},
  };
  const auto found = names.find(name);
  // This has to be EXPECT: the ASSERT forms return without a value, which does not compile in a
  // function that returns one. A misspelt name is reported and then read as kNone.
  EXPECT_NE(found, names.end()) << name;
  return found == names.end() ? ValueType::kNone : found->second;
}

std::string nameOf(ValueType t) {
  // Indexed by the enum value, so it relies on kNone, kBool, kFloat and kInt being 0 to 3 in this
  // order.
  static const char* const names[] = {"None", "B", "F", "I"};
  switch (t) {
    case ValueType::kNone:
    case ValueType::kBool:
    case ValueType::kFloat:
    case ValueType::kInt: return names[static_cast<int>(t)];
    case ValueType::kVector2: return "V2";
    case ValueType::kVector3: return "V3";
    case ValueType::kVector4: return "V4";
    case ValueType::kQuaternion: return "Q";
    case ValueType::kRotation: return "R";
    case ValueType::kColor: return "C";
    case ValueType::kString: return "S";
    case ValueType::kPointList: return "PL";
    case ValueType::kBox: return "Box";
  }
  return "?";
}

// A table as printed in the rule description: a header row of column types,
// then rows "A | cell cell ...".
struct TypeTable {
  // The types of the header row without its first word, so cell i of a row belongs to column i.
  std::vector<ValueType> columns;
  std::vector<std::pair<ValueType, std::vector<ValueType>>> rows;
};

TypeTable parseTable(const char* text) {
  TypeTable table;
  std::istringstream lines(text);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    // The raw strings begin with a line break and end with an indented empty line; both are
    // skipped here, so that neither is taken for the header or a row.
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    std::istringstream cells(line);
    std::string cell;
    std::vector<std::string> words;
    while (cells >> cell) {
      // Bars are only there for the eye: a cell is whatever stands between spaces.
      if (cell != "|") words.push_back(cell);
    }
    if (header) {
      // Starts at 1 because the first word is the corner label, such as "op" or "A\B", and names
      // no type.
      for (std::size_t i = 1; i < words.size(); ++i) table.columns.push_back(typeFromName(words[i]));
      header = false;
      continue;
    }
    std::vector<ValueType> values;
    for (std::size_t i = 1; i < words.size(); ++i) values.push_back(typeFromName(words[i]));
    // A lost or doubled cell would shift the rest of the row under the wrong types, so the length
    // is checked for each row.
    EXPECT_EQ(values.size(), table.columns.size()) << line;
    // Row labels are types, or operator and function codes (read as None).
    const bool numeric = words[0].find_first_not_of("0123456789") == std::string::npos;
    table.rows.emplace_back(numeric ? ValueType::kNone : typeFromName(words[0]), values);
  }
  return table;
}

// --- type rules ------------------------------------------------------------------------

TEST(ExpressionTypeRules, VectorTypes) {
  for (ValueType t : kAllTypes) {
    // Colour, rotation and quaternion count as vectors here; box and point list do not, although
    // they hold coordinates too.
    const bool vector = t == ValueType::kVector2 || t == ValueType::kVector3 || t == ValueType::kVector4 ||
                        t == ValueType::kQuaternion || t == ValueType::kRotation || t == ValueType::kColor;
    EXPECT_EQ(IsVectorValueType(t), vector) << nameOf(t);
  }
}

TEST(ExpressionTypeRules, UnaryOperators) {
  const TypeTable table = parseTable(R"(
    op | None B F I V2 V3 V4 Q R C S PL Box
    5  | -    I F I V2 V3 V4 Q R C F -  -
    6  | -    I F I V2 V3 V4 Q R C F -  -
    8  | B    B B B B  B  B  B B B B B  B
  )");
  // One code for each table row, in the same order. Code 8 gives a Bool for every type but None,
  // while 5 and 6 turn a Bool into an Int and a text into a Float.
  const int ops[] = {5, 6, 8};
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      SCOPED_TRACE("op " + std::to_string(ops[r]) + " on " + nameOf(table.columns[c]));
      EXPECT_EQ(UnaryOperatorResultType(ops[r], table.columns[c]), table.rows[r].second[c]);
    }
  }
  // Codes next to and between the known ones must be refused for every type, and so must a
  // negative one.
  for (int op : {0, 1, 4, 7, 9, -1}) {
    for (ValueType t : kAllTypes) EXPECT_EQ(UnaryOperatorResultType(op, t), ValueType::kNone) << op;
  }
}

TEST(ExpressionTypeRules, BinaryOperatorsOnTwoVectorTypes) {
  // The wider vector wins: V2 with V4 gives V4. Rotation and colour turn into V3 unless both sides
  // match, and a quaternion goes together only with another quaternion or a rotation.
  const TypeTable table = parseTable(R"(
    A\B | V2 | V3 | V4 | Q | R | C
    V2 | V2 | V3 | V4 | - | V3 | V3
    V3 | V3 | V3 | V4 | - | V3 | V3
    V4 | V4 | V4 | V4 | - | V4 | V4
    Q | - | - | - | Q | Q | -
    R | V3 | V3 | V4 | Q | R | V3
    C | V3 | V3 | V4 | - | V3 | C
  )");
  ASSERT_EQ(table.rows.size(), 6u);
  for (const auto& [a, cells] : table.rows) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const ValueType b = table.columns[c];
      for (int op = kOperatorAdd; op <= kOperatorModulo; ++op) {
        SCOPED_TRACE(nameOf(a) + " op " + std::to_string(op) + " " + nameOf(b));
        // Box is never an expected answer here, so an output that the function forgot to set shows
        // up as a mismatch.
        ValueType convertA = ValueType::kBox;
        ValueType convertB = ValueType::kBox;
        const ValueType result = BinaryOperatorTypes(op, a, b, &convertA, &convertB);
        // The table holds for add, subtract, multiply and divide. Modulo refuses each pair of
        // vector types, and the two conversion types must then be kNone as well.
        const ValueType expected = op == kOperatorModulo ? ValueType::kNone : cells[c];
        EXPECT_EQ(result, expected);
        EXPECT_EQ(convertA, expected);  // both operands go to the result type
        EXPECT_EQ(convertB, expected);
      }
    }
  }
}

TEST(ExpressionTypeRules, BinaryOperatorRows) {
  // Rows with at least one operand that is no vector, or with an operator that is not known. Add
  // with a text joins texts, whatever the other side is, but the remaining operators read a text
  // as a Float. A scalar beside a vector becomes a Float and is not widened: F times V3 converts
  // to F and V3. Order matters for division: V3 by F is allowed, F by V3 is not.
  struct Row {
    int op;
    const char* a;
    const char* b;
    const char* result;
    const char* convertA;
    const char* convertB;
  } rows[] = {
      {kOperatorAdd, "S", "Box", "S", "S", "S"},
      {kOperatorAdd, "None", "S", "S", "S", "S"},
      {kOperatorAdd, "S", "V3", "S", "S", "S"},
      {kOperatorSubtract, "S", "I", "F", "F", "F"},
      {kOperatorMultiply, "S", "S", "F", "F", "F"},
      {kOperatorMultiply, "F", "V3", "V3", "F", "V3"},
      {kOperatorMultiply, "S", "V3", "V3", "F", "V3"},
      {kOperatorAdd, "B", "C", "C", "F", "C"},
      {kOperatorDivide, "F", "V3", "-", "-", "-"},
      {kOperatorModulo, "I", "V3", "-", "-", "-"},
      {kOperatorDivide, "V3", "F", "V3", "V3", "F"},
      {kOperatorDivide, "Q", "I", "Q", "Q", "F"},
      {kOperatorSubtract, "R", "S", "R", "R", "F"},
      {kOperatorModulo, "V2", "F", "-", "-", "-"},
      {kOperatorModulo, "I", "I", "I", "I", "I"},
      {kOperatorModulo, "B", "F", "F", "F", "F"},
      {kOperatorAdd, "B", "B", "I", "I", "I"},
      {kOperatorDivide, "B", "I", "I", "I", "I"},
      {kOperatorSubtract, "I", "F", "F", "F", "F"},
      {kOperatorAdd, "None", "I", "-", "-", "-"},
      {kOperatorAdd, "PL", "PL", "-", "-", "-"},
      {kOperatorMultiply, "Box", "F", "-", "-", "-"},
      {kOperatorMultiply, "V3", "None", "-", "-", "-"},
      {5, "F", "F", "-", "-", "-"},
      {-1, "F", "F", "-", "-", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " op " + std::to_string(row.op) + " " + row.b);
    // Starting from Box shows that refused combinations also write both outputs, as kNone.
    ValueType convertA = ValueType::kBox;
    ValueType convertB = ValueType::kBox;
    EXPECT_EQ(BinaryOperatorTypes(row.op, typeFromName(row.a), typeFromName(row.b), &convertA, &convertB),
              typeFromName(row.result));
    EXPECT_EQ(convertA, typeFromName(row.convertA));
    EXPECT_EQ(convertB, typeFromName(row.convertB));
  }
}

TEST(ExpressionTypeRules, CommonValueTypeCellByCell) {
  // Unlike the operators, this rule mostly narrows: V2 with V3 gives V2 here but V3 in an
  // addition. Any scalar beside a vector gives F. The table is not symmetric, so rows are the
  // first argument and columns the second.
  const TypeTable table = parseTable(R"(
    A\B | B | F | I | V2 | V3 | V4 | Q | R | C | S
    B | B | F | I | F | F | F | F | F | F | F
    F | F | F | F | F | F | F | F | F | F | F
    I | I | F | I | F | F | F | F | F | F | F
    V2 | F | F | F | V2 | V2 | V2 | - | V2 | V2 | F
    V3 | F | F | F | V2 | V3 | V3 | - | V3 | V3 | F
    V4 | F | F | F | V2 | V3 | V4 | - | V3 | V3 | F
    Q | F | F | F | - | - | - | Q | Q | - | F
    R | F | F | F | V2 | V3 | V4 | Q | R | V3 | F
    C | F | F | F | V2 | V3 | V3 | - | V3 | C | F
    S | F | F | F | F | F | F | F | F | F | S
  )");
  ASSERT_EQ(table.rows.size(), 10u);
  for (const auto& [a, cells] : table.rows) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      EXPECT_EQ(CommonValueType(a, table.columns[c]), cells[c]) << nameOf(a) << " with " << nameOf(table.columns[c]);
    }
  }
  for (ValueType t : kAllTypes) {
    // These types have no common type even with themselves: Box with Box gives kNone.
    for (ValueType never : {ValueType::kNone, ValueType::kPointList, ValueType::kBox}) {
      EXPECT_EQ(CommonValueType(t, never), ValueType::kNone);
      EXPECT_EQ(CommonValueType(never, t), ValueType::kNone);
    }
  }
  // The one pair whose answer depends on the order, stated again so that making the function
  // symmetric fails with a clear message.
  EXPECT_EQ(CommonValueType(ValueType::kRotation, ValueType::kVector4), ValueType::kVector4);
  EXPECT_EQ(CommonValueType(ValueType::kVector4, ValueType::kRotation), ValueType::kVector3);
}

TEST(ExpressionTypeRules, FunctionArgumentTypes) {
  // Three patterns show up: code 0 keeps each type but turns a quaternion into a rotation, the
  // next four keep vectors but send both rotation forms to V3, and the rest reduce whatever they
  // accept to a Float.
  const TypeTable table = parseTable(R"(
    code | None B F I V2 V3 V4 Q  R  C  S  PL Box
    0    | -    B F I V2 V3 V4 R  R  C  S  -  -
    13   | -    I F I V2 V3 V4 V3 V3 C  F  -  -
    18   | -    I F I V2 V3 V4 V3 V3 C  F  -  -
    21   | -    I F I V2 V3 V4 V3 V3 C  F  -  -
    26   | -    I F I V2 V3 V4 V3 V3 C  F  -  -
    14   | -    F F F F  F  F  F  F  F  F  -  -
    15   | -    F F F F  F  F  F  F  F  F  -  -
    16   | -    F F F F  F  F  F  F  F  F  -  -
    19   | -    F F F F  F  F  F  F  F  F  -  -
    20   | -    F F F F  F  F  F  F  F  F  -  -
    22   | -    F F F F  F  F  F  F  F  F  -  -
    27   | -    F F F F  F  F  F  F  F  F  -  -
    28   | -    F F F F  F  F  F  F  F  F  -  -
    29   | -    F F F F  F  F  F  F  F  F  -  -
  )");
  // The parser drops the numeric labels, so this list must follow the table from top to bottom,
  // including the place of 14 after 26.
  const int codes[] = {0, 13, 18, 21, 26, 14, 15, 16, 19, 20, 22, 27, 28, 29};
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      EXPECT_EQ(FunctionArgumentType(codes[r], table.columns[c]), table.rows[r].second[c])
          << "function " << codes[r] << " on " << nameOf(table.columns[c]);
    }
  }
  for (int code : {1, 12, 17, 23, 25, 30, 33, -1}) {
    for (ValueType t : kAllTypes) EXPECT_EQ(FunctionArgumentType(code, t), ValueType::kNone) << code;
  }
}

TEST(ExpressionTypeRules, CanConvertValueType) {
  // Row: from; columns: to. 'x' allowed.
  const char* const rows[] = {
      //      B F I 2 3 4 Q R C S
      /* B */ "x x x x x x . x x x",
      /* F */ "x x x x x x . x x x",
      /* I */ "x x x x x x . x x x",
      /* V2 */ "x x x x x x . x x x",
      /* V3 */ "x x x x x x x x x x",
      /* V4 */ "x x x x x x . x x x",
      /* Q */ "x x x . x . x x . x",
      /* R */ "x x x x x x x x x x",
      /* C */ "x x x x x x . x x x",
      /* S */ "x x x x x x . x x x",
  };
  // The same order as the rows and columns of the text above; both loops use it to turn a position
  // into a type.
  const ValueType types[] = {ValueType::kBool,    ValueType::kFloat,      ValueType::kInt,
                             ValueType::kVector2, ValueType::kVector3,    ValueType::kVector4,
                             ValueType::kQuaternion, ValueType::kRotation, ValueType::kColor,
                             ValueType::kString};
  for (int from = 0; from < 10; ++from) {
    for (int to = 0; to < 10; ++to) {
      // Cells are one character with one space between them, so column n is at position 2n. For V3
      // to Q that is position 12, an x.
      EXPECT_EQ(CanConvertValueType(types[from], types[to]), rows[from][2 * to] == 'x')
          << nameOf(types[from]) << " to " << nameOf(types[to]);
    }
  }
  for (ValueType t : kAllTypes) {
    for (ValueType never : {ValueType::kNone, ValueType::kPointList, ValueType::kBox}) {
      // A box cannot be converted even to a box: the answer is false although source and target
      // match.
      EXPECT_FALSE(CanConvertValueType(t, never));
      EXPECT_FALSE(CanConvertValueType(never, t));
    }
  }
}

// --- conversions -----------------------------------------------------------------------

Quaternion turnAboutZ(float angle) { return QuaternionFromAxisAngle({0.0f, 0.0f, 1.0f}, angle); }

Rotation eulerRotation(float x, float y, float z) {
  Rotation r;
  r.SetEulerAngles(x, y, z);
  return r;
}

// One source value and what it converts to, column by column of the conversion table.
struct ConversionRow {
  const char* name;
  ValueVariant source;
  bool toBool;
  // Floats are cut towards zero and limited to the int range; a colour gives its red part as a
  // byte instead.
  std::int32_t toInt;
  // For most vectors this is the first component, but a Vector4 gives its second one and a
  // quaternion its w.
  float toFloat;
  Vector2 toVector2;
  Vector3 toVector3;
  Vector4 toVector4;
  RgbaColor toColor;
  Quaternion rotationQuaternion;  // of the rotation it converts to
  // The identity for each source that CanConvertValueType refuses to turn into a quaternion; only
  // a Vector3, a quaternion and a rotation carry something over.
  Quaternion toQuaternion;
};

std::vector<ConversionRow> conversionRows() {
  // A default quaternion is no turn at all, with w = 1 and the rest 0, so its conversion to Bool
  // is false while its Float is 1.
  const Quaternion identity;
  // One radian about z. Its Vector3 form is the Euler angles {0, 0, 1}, and its Float is w, about
  // 0.88, which is cut to the Int 0.
  const Quaternion qz = turnAboutZ(1.0f);
  const Quaternion euler123 = QuaternionFromEuler({0.1f, 0.2f, 0.3f});
  // A scalar source becomes the x angle of a rotation, so the rows for 5 and 12.5 expect turns
  // about x by that many radians.
  auto eulerQ = [](float x, float y, float z) { return QuaternionFromEuler({x, y, z}); };
  BoundingBox box;
  box.Set(1, 2, 3, 4, 5, 6);
  // Some results are easy to get wrong. A colour is limited to 0 to 1 with alpha 1, so -2.7 gives
  // black and 5 full red. A text is true when it is not empty, so "abc" is true although its
  // number is 0. Red 0.5 gives the Int 128, since 127.5 rounds to the even number. "nan" counts as
  // a text without a number.
  return {
      {"bool", ValueVariant::fromBool(true), true, 1, 1.0f, {1, 0}, {1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1},
       eulerQ(1, 0, 0), identity},
      {"false", ValueVariant::fromBool(false), false, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1},
       identity, identity},
      {"float", ValueVariant::fromFloat(-2.7f), true, -2, -2.7f, {-2.7f, 0}, {-2.7f, 0, 0}, {-2.7f, 0, 0, 0},
       {0, 0, 0, 1}, eulerQ(-2.7f, 0, 0), identity},
      {"huge float", ValueVariant::fromFloat(1e30f), true, kIntMax, 1e30f, {1e30f, 0}, {1e30f, 0, 0},
       {1e30f, 0, 0, 0}, {1, 0, 0, 1}, eulerQ(1e30f, 0, 0), identity},
      {"int", ValueVariant::fromInt(5), true, 5, 5.0f, {5, 0}, {5, 0, 0}, {5, 0, 0, 0}, {1, 0, 0, 1},
       eulerQ(5, 0, 0), identity},
      {"vector2", ValueVariant::fromVector2({1, 2}), true, 1, 1.0f, {1, 2}, {1, 2, 0}, {1, 2, 0, 0}, {1, 1, 0, 1},
       eulerQ(1, 2, 0), identity},
      {"vector3", ValueVariant::fromVector3({0.1f, 0.2f, 0.3f}), true, 0, 0.1f, {0.1f, 0.2f}, {0.1f, 0.2f, 0.3f},
       {0.1f, 0.2f, 0.3f, 0}, {0.1f, 0.2f, 0.3f, 1}, euler123, euler123},
      {"zero vector3", ValueVariant::fromVector3({0, 0, 0}), false, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 1}, identity, identity},
      {"vector4", ValueVariant::fromVector4({1, 2, 3, 4}), true, 2, 2.0f, {1, 2}, {1, 2, 3}, {1, 2, 3, 4},
       {1, 1, 1, 1}, eulerQ(1, 2, 3), identity},
      {"quaternion", ValueVariant::fromQuaternion(qz), true, 0, qz.w, {0, 0}, {0, 0, 1}, {0, 0, 0, 0},
       {0, 0, 0, 1}, qz, qz},
      {"identity quaternion", ValueVariant::fromQuaternion(identity), false, 1, 1.0f, {0, 0}, {0, 0, 0},
       {0, 0, 0, 0}, {0, 0, 0, 1}, identity, identity},
      {"rotation", ValueVariant::fromRotation(eulerRotation(0.1f, 0.2f, 0.3f)), true, 0, 0.1f, {0.1f, 0.2f},
       {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 0}, {0.1f, 0.2f, 0.3f, 1}, euler123, euler123},
      {"colour", ValueVariant::fromColor(RgbaColor(0.5f, 0, 0, 1)), true, 128, 0.5f, {0.5f, 0}, {0.5f, 0, 0},
       {0.5f, 0, 0, 0}, {0.5f, 0, 0, 1}, eulerQ(0.5f, 0, 0), identity},
      {"black", ValueVariant::fromColor(RgbaColor(0, 0, 0, 1)), false, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 1}, identity, identity},
      {"text with a number", ValueVariant::fromText("12.5xyz"), true, 12, 12.5f, {12.5f, 0}, {12.5f, 0, 0},
       {12.5f, 0, 0, 0}, {1, 0, 0, 1}, eulerQ(12.5f, 0, 0), identity},
      {"text without a number", ValueVariant::fromText("abc"), true, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 1}, identity, identity},
      {"text nan", ValueVariant::fromText("nan"), true, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1},
       identity, identity},
      {"empty text", ValueVariant::fromText(""), false, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1},
       identity, identity},
      {"none", ValueVariant(), false, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, identity, identity},
      {"box", ValueVariant::fromBox(box), false, 0, 0.0f, {0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, identity,
       identity},
  };
}

void expectNear(float actual, float expected) {
  // The tolerance is absolute up to 1 and relative above it; for 1e30 a fixed 2e-6 would demand an
  // exact match.
  EXPECT_NEAR(actual, expected, 2e-6f * std::fmax(1.0f, std::fabs(expected)));
}

void expectQuaternionNear(const Quaternion& a, const Quaternion& b) {
  // q and -q are the same rotation.
  const float sign = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0.0f ? -1.0f : 1.0f;
  expectNear(a.w, sign * b.w);
  expectNear(a.x, sign * b.x);
  expectNear(a.y, sign * b.y);
  expectNear(a.z, sign * b.z);
}

TEST(ExpressionConversions, ConversionTable) {
  for (const ConversionRow& row : conversionRows()) {
    SCOPED_TRACE(row.name);
    auto converted = [&](ValueType target) {
      // A fresh copy for each target, because ConvertTo works in place and a chain of conversions
      // would lose parts of the source.
      ValueVariant v(row.source);
      v.setElementIndex(6);
      v.ConvertTo(target);
      EXPECT_EQ(v.elementIndex(), 6);  // the element index travels with the value
      return v;
    };
    // A Bool source already has this type, so there would be no conversion to look at.
    if (row.source.type() != ValueType::kBool) {
      const ValueVariant b = converted(ValueType::kBool);
      EXPECT_EQ(b.type(), ValueType::kBool);
      EXPECT_EQ(b.asBool(), row.toBool);
    }
    const ValueVariant i = converted(ValueType::kInt);
    EXPECT_EQ(i.type(), ValueType::kInt);
    EXPECT_EQ(i.asInt(), row.toInt);
    const ValueVariant f = converted(ValueType::kFloat);
    EXPECT_EQ(f.type(), ValueType::kFloat);
    expectNear(f.asFloat(), row.toFloat);
    const ValueVariant v2 = converted(ValueType::kVector2);
    EXPECT_EQ(v2.type(), ValueType::kVector2);
    expectNear(v2.asVector2().x, row.toVector2.x);
    expectNear(v2.asVector2().y, row.toVector2.y);
    const ValueVariant v3 = converted(ValueType::kVector3);
    EXPECT_EQ(v3.type(), ValueType::kVector3);
    expectNear(v3.asVector3().x, row.toVector3.x);
    expectNear(v3.asVector3().y, row.toVector3.y);
    expectNear(v3.asVector3().z, row.toVector3.z);
    const ValueVariant v4 = converted(ValueType::kVector4);
    EXPECT_EQ(v4.type(), ValueType::kVector4);
    const Vector4 v4Value = v4.asVector4();
    expectNear(v4Value.x, row.toVector4.x);
    expectNear(v4Value.y, row.toVector4.y);
    expectNear(v4Value.z, row.toVector4.z);
    expectNear(v4Value.w, row.toVector4.w);
    const ValueVariant c = converted(ValueType::kColor);
    EXPECT_EQ(c.type(), ValueType::kColor);
    const RgbaColor colour = c.asColor();
    expectNear(colour.r, row.toColor.r);
    expectNear(colour.g, row.toColor.g);
    expectNear(colour.b, row.toColor.b);
    expectNear(colour.a, row.toColor.a);
    const ValueVariant r = converted(ValueType::kRotation);
    EXPECT_EQ(r.type(), ValueType::kRotation);
    expectQuaternionNear(r.rotation().quaternion(), row.rotationQuaternion);
    const ValueVariant q = converted(ValueType::kQuaternion);
    if (row.source.type() == ValueType::kRotation) {
      EXPECT_EQ(q.type(), ValueType::kRotation);  // a rotation keeps its type
      // The flag is read before quaternion() is called, so this sees the state that ConvertTo
      // itself left: the type stays Rotation, but the quaternion must be up to date.
      EXPECT_EQ(q.rotation().staleFlags() & Rotation::kQuaternionStale, 0);
      expectQuaternionNear(q.rotation().quaternion(), row.toQuaternion);
    } else {
      EXPECT_EQ(q.type(), ValueType::kQuaternion);
      expectQuaternionNear(q.asQuaternion(), row.toQuaternion);
    }
  }
}

TEST(ExpressionConversions, FloatToIntIsDefinedForEveryFloat) {
  struct Row {
    float value;
    std::int32_t expected;
  } rows[] = {
      {-2.7f, -2},          {2.7f, 2},
      {2147483520.0f, 2147483520}, {2147483648.0f, kIntMax},
      {-2147483648.0f, kIntMin},   {-1e30f, kIntMin},
      {std::numeric_limits<float>::infinity(), kIntMax},
      {-std::numeric_limits<float>::infinity(), kIntMin},
      {std::nanf(""), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    ValueVariant v = ValueVariant::fromFloat(row.value);
    v.ConvertToInt();
    EXPECT_EQ(v.asInt(), row.expected);
  }
  // Only red counts: 1.0 becomes 255, and the green of 0.5 has no influence.
  ValueVariant colour = ValueVariant::fromColor(RgbaColor(1.0f, 0.5f, 0.0f, 1.0f));
  colour.ConvertToInt();
  EXPECT_EQ(colour.asInt(), 255);
  // Leading spaces are skipped, and a number too small for an int stops at the minimum.
  ValueVariant text = ValueVariant::fromText("  -99999999999");
  text.ConvertToInt();
  EXPECT_EQ(text.asInt(), kIntMin);
}

TEST(ExpressionConversions, ConvertToOtherTargetsChangesNothing) {
  for (ValueType target : {ValueType::kNone, ValueType::kPointList, ValueType::kBox}) {
    ValueVariant v = ValueVariant::fromFloat(1.5f);
    // The return type gives no sign of a refusal, so the caller has to look at the type afterwards
    // to learn whether a value was converted.
    v.ConvertTo(target);
    EXPECT_EQ(v.type(), ValueType::kFloat);
    EXPECT_EQ(v.asFloat(), 1.5f);
  }
  ValueVariant same = ValueVariant::fromVector3({1, 2, 3});
  same.ConvertTo(ValueType::kVector3);
  EXPECT_EQ(same.asVector3().y, 2.0f);
}

TEST(ExpressionConversions, ConvertToNumber) {
  struct Row {
    ValueVariant value;
    // Decides what a Bool or an Int turns into: Int when true, Float when false. A text becomes a
    // Float even when integers are allowed.
    bool allowIntegers;
    ValueType type;
    float number;
  } rows[] = {
      {ValueVariant::fromBool(true), true, ValueType::kInt, 1},
      {ValueVariant::fromBool(true), false, ValueType::kFloat, 1},
      {ValueVariant::fromInt(4), true, ValueType::kInt, 4},
      {ValueVariant::fromInt(4), false, ValueType::kFloat, 4},
      {ValueVariant::fromText("2.5"), true, ValueType::kFloat, 2.5f},
      {ValueVariant::fromFloat(0.5f), true, ValueType::kFloat, 0.5f},
      {ValueVariant::fromVector2({1, 2}), false, ValueType::kVector2, 0},
  };
  for (Row& row : rows) {
    row.value.ConvertToNumber(row.allowIntegers);
    EXPECT_EQ(row.value.type(), row.type);
    // The number is compared only for Int and Float results. The Vector2 row stays a Vector2, so
    // its 0 is a filler.
    if (row.type == ValueType::kInt) {
      EXPECT_EQ(row.value.asInt(), static_cast<std::int32_t>(row.number));
    }
    if (row.type == ValueType::kFloat) {
      EXPECT_EQ(row.value.asFloat(), row.number);
    }
  }
}

// --- expression texts, in the C locale and under a comma-decimal locale --------------------

class ExpressionText : public ::testing::TestWithParam<const char*> {
 protected:
  // The locale belongs to the whole process, not to the test. When it is not installed, setlocale
  // returns null and changes nothing, and the test is skipped rather than run under the wrong
  // locale.
  void SetUp() override {
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) {
      GTEST_SKIP() << "locale " << GetParam() << " is not installed (scripts/bootstrap generates it)";
    }
  }
  // Restores the C locale after each test, also after a skipped one, so that later tests in the
  // same process do not print with a decimal comma.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

INSTANTIATE_TEST_SUITE_P(Locales, ExpressionText, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The locale name holds a dot and a hyphen, which test names do not
                           // allow, so a plain word replaces it.
                           return std::string(info.param[0] == 'C' ? "C" : "German");
                         });

TEST_P(ExpressionText, Ints) {
  // In pretty form the two limits of the int range stand for infinity. The row with size 10 shows
  // that grouping asks for its worst case: "1,234,567" with its terminator would just fit, yet the
  // plain form is used.
  struct Row {
    std::int32_t value;
    bool pretty;
    int size;
    const char* text;
  } rows[] = {
      {1234567, false, 64, "1234567"},
      {1234567, true, 64, "1,234,567"},
      {-1234, true, 64, "-1,234"},
      {0, true, 64, "0"},
      {kIntMax, true, 64, "Infinity"},
      {kIntMin, true, 64, "-Infinity"},
      {kIntMax, false, 64, "2147483647"},
      {kIntMin, false, 64, "-2147483648"},
      {1234567, true, 10, "1234567"},  // too small for the groups: "%d"
      {1234567, false, 4, "123"},
      {kIntMax, true, 4, "Inf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    FormatExpressionInt(row.value, buffer, row.size, row.pretty);
    EXPECT_STREQ(buffer, row.text);
    // The last byte is zero even after a short text in a large buffer filled with x, so the
    // formatter has to set it itself, apart from the terminator behind the text.
    EXPECT_EQ(buffer[row.size - 1], '\0');
  }
}

TEST_P(ExpressionText, Floats) {
  // The plain form has four significant digits, so 1234.25 prints as "1234". The pretty form uses
  // grouped fixed point where the size allows it: 49999998976 is written out, while 99999997952
  // and 1e-7 fall back to the short form. With up to six decimals the fixed form needs 36 bytes,
  // so a buffer of 20 takes the short form too.
  struct Row {
    float value;
    bool pretty;
    int size;
    const char* text;
  } rows[] = {
      {1234.25f, true, 64, "1,234.25"},
      {1234.25f, false, 64, "1234"},
      {0.1f, true, 64, "0.1"},
      {0.1f, false, 64, "0.1"},
      {-0.5f, true, 64, "-0.5"},
      {2.5e-6f, true, 64, "0.000002"},  // six decimals, truncated
      {1e-7f, true, 64, "1e-07"},
      {0.0f, true, 64, "0"},
      {49999998976.0f, true, 64, "49,999,998,976"},
      {99999997952.0f, true, 64, "1e+11"},
      {kFltMax, true, 64, "Infinity"},
      {-kFltMax, true, 64, "-Infinity"},
      {kFltMax, false, 64, "3.403e+38"},
      {std::numeric_limits<float>::infinity(), true, 64, "Infinity"},
      {std::numeric_limits<float>::infinity(), false, 64, "inf"},
      {std::nanf(""), true, 64, "nan"},
      {1234.25f, true, 20, "1234"},  // too small for the fixed form: "%.4g"
      {1234.25f, false, 3, "12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    FormatExpressionFloat(row.value, buffer, row.size, row.pretty);
    EXPECT_STREQ(buffer, row.text);
    EXPECT_EQ(buffer[row.size - 1], '\0');
  }
}

TEST_P(ExpressionText, Values) {
  BoundingBox box;
  box.Set(0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f);
  // Components are separated by two spaces, and the pretty flag acts on each number alone. A
  // quaternion starts with w, a rotation shows its angles in radians, a colour shows three bytes
  // and leaves out alpha, and a box always has two decimals.
  struct Row {
    ValueVariant value;
    bool pretty;
    const char* text;
  } rows[] = {
      {ValueVariant::fromBool(true), false, "true"},
      {ValueVariant::fromBool(false), true, "false"},
      {ValueVariant::fromInt(1234), true, "1,234"},
      {ValueVariant::fromFloat(1234.25f), true, "1,234.25"},
      {ValueVariant::fromVector2({1, 2}), false, "[1  2]"},
      {ValueVariant::fromVector2({1, 2}), true, "[1  2]"},
      {ValueVariant::fromVector3({1.5f, -2, 1234.5f}), false, "[1.5  -2  1234]"},
      {ValueVariant::fromVector3({1.5f, -2, 1234.5f}), true, "[1.5  -2  1,234.5]"},
      {ValueVariant::fromVector4({1, 2, 3, 4}), false, "[1  2  3  4]"},
      {ValueVariant::fromQuaternion(Quaternion()), false, "[1  0  0  0]"},
      {ValueVariant::fromRotation(eulerRotation(0.5f, 0.25f, 0.0f)), false, "[0.5  0.25  0]"},
      {ValueVariant::fromColor(RgbaColor(1.0f, 0.5f, 0.0f, 0.2f)), false, "[255  128  0]"},
      {ValueVariant::fromColor(RgbaColor(1.0f, 0.5f, 0.0f, 0.2f)), true, "[255  128  0]"},
      {ValueVariant::fromText("some text"), true, "some text"},
      {ValueVariant(ValueType::kString), false, ""},
      {ValueVariant(), false, "<UNKNOWN VALUE TYPE>"},
      {ValueVariant::fromBox(box), true, "0.00 0.50 1.00 2.00 3.00 4.00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char buffer[128];
    // Three routes lead to the same text: into a caller's buffer, into an owned string, and by
    // converting the value itself. They must agree for each row.
    FormatExpressionValue(row.value, buffer, sizeof buffer, row.pretty);
    EXPECT_STREQ(buffer, row.text);
    OwnString text;
    row.value.GetText(&text, row.pretty);
    // An empty result may be held as a null pointer, which EXPECT_STREQ tells apart from an empty
    // string, so null is mapped to "" first.
    EXPECT_STREQ(text.text() != nullptr ? text.text() : "", row.text);
    ValueVariant converted(row.value);
    converted.ConvertToString(row.pretty);
    EXPECT_EQ(converted.type(), ValueType::kString);
    EXPECT_STREQ(converted.text() != nullptr ? converted.text() : "", row.text);
  }
}

TEST_P(ExpressionText, ValuesAreCutToTheBuffer) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  FormatExpressionValue(ValueVariant::fromVector3({1, 2, 3}), buffer, sizeof buffer, false);
  // Eight bytes leave room for seven characters, so the text stops in the middle of the list and
  // gets no closing bracket.
  EXPECT_STREQ(buffer, "[1  2  ");
  FormatExpressionValue(ValueVariant::fromText("a longer text"), buffer, sizeof buffer, false);
  EXPECT_STREQ(buffer, "a longe");
  FormatExpressionValue(ValueVariant::fromBool(false), buffer, 3, false);
  // The size passed in counts, not the size of the array: with 3 only two characters and the
  // terminator are written.
  EXPECT_STREQ(buffer, "fa");
}

TEST(ExpressionText, TextKeepsItsOwnForm) {
  ValueVariant s = ValueVariant::fromText("stays");
  // A value that is already a text is left as it is; the pretty flag has no number to act on.
  s.ConvertToString(true);
  EXPECT_STREQ(s.text(), "stays");
  ValueVariant big = ValueVariant::fromVector4({1234567.0f, 2, 3, 4});
  big.setElementIndex(2);
  big.ConvertToString(true);
  EXPECT_STREQ(big.text(), "[1,234,567  2  3  4]");
  // The element index belongs to the variant and not to its type, so replacing the vector by a
  // text must not reset it.
  EXPECT_EQ(big.elementIndex(), 2);
}

}  // namespace
}  // namespace kestrane
