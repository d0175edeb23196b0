/*
 * Covers a tagged value that can hold nothing, a number, a vector, a rotation, a colour, text, a
 * list of points or a box. The helpers sample and operand supply one value per type, and sameValue
 * compares two variants exactly, so most tests are tables run through them. The tests go from
 * lifetime and storage to arithmetic, comparison, text and stream form. The text tests run under
 * two locales, because the printed and parsed form must not depend on the decimal sign of the
 * locale. A new type has to be added to the helpers as well as to the tables.
 */
#include "core/ValueVariant.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/BinaryStream.h"
#include "core/IntArray.h"
#include "tests/support/StreamBuilder.h"

namespace kestrane {
namespace {

using test::AppendU32;
using test::Bytes;

// The largest finite float, which stands in for infinity when a number or vector is divided by
// zero.
constexpr float kFltMax = 3.4028235e38f;
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// The loops over types and type pairs cover just what is listed here, so a type left out is
// skipped without any failure.
constexpr ValueType kAllTypes[] = {
    ValueType::kNone,    ValueType::kBool,       ValueType::kFloat,    ValueType::kInt,   ValueType::kVector2,
    ValueType::kVector3, ValueType::kVector4,    ValueType::kQuaternion, ValueType::kRotation, ValueType::kColor,
    ValueType::kString,  ValueType::kPointList, ValueType::kBox,
};

// Used for trace messages only. The switch has no default, which lets a compiler warn when an
// enumerator is missing.
const char* typeName(ValueType t) {
  switch (t) {
    case ValueType::kNone: return "None";
    case ValueType::kBool: return "Bool";
    case ValueType::kFloat: return "Float";
    case ValueType::kInt: return "Int";
    case ValueType::kVector2: return "Vector2";
    case ValueType::kVector3: return "Vector3";
    case ValueType::kVector4: return "Vector4";
    case ValueType::kQuaternion: return "Quaternion";
    case ValueType::kRotation: return "Rotation";
    case ValueType::kColor: return "Color";
    case ValueType::kString: return "String";
    case ValueType::kPointList: return "PointList";
    case ValueType::kBox: return "Box";
  }
  return "?";
}

// The Euler angles stay the current form, so such a value is streamed as angles and prints the
// numbers given here.
Rotation eulerRotation(float x, float y, float z) {
  Rotation r;
  r.SetEulerAngles(x, y, z);
  return r;
}

// A quaternion turning by angle about one axis.
Quaternion turn(float angle, const Vector3& axis) { return QuaternionFromAxisAngle(axis, angle); }

ValueVariant pointList(std::initializer_list<Vector3> points) {
  ValueVariant v;
  std::vector<Vector3> copy(points);
  // The vector ends with this function, so the variant must take copies of the points and not keep
  // the pointer.
  v.setPoints(copy.data(), static_cast<std::int32_t>(copy.size()));
  return v;
}

// The left operand of the arithmetic table, one per type.
ValueVariant sample(ValueType t) {
  // The values are small and mostly exact in binary, and no two types share a meaning here: each
  // case only has to be valid and different from the result of any defined operation with its
  // operand.
  switch (t) {
    case ValueType::kNone: return ValueVariant();
    case ValueType::kBool: return ValueVariant::fromBool(true);
    case ValueType::kFloat: return ValueVariant::fromFloat(2.5f);
    case ValueType::kInt: return ValueVariant::fromInt(7);
    case ValueType::kVector2: return ValueVariant::fromVector2({1.0f, 2.0f});
    case ValueType::kVector3: return ValueVariant::fromVector3({1.0f, 2.0f, 3.0f});
    case ValueType::kVector4: return ValueVariant::fromVector4({1.0f, 2.0f, 3.0f, 4.0f});
    // Turns about x, while the matching operand turns about z. Turns about different axes do not
    // commute, so the order of a product is visible.
    case ValueType::kQuaternion: return ValueVariant::fromQuaternion(turn(1.0f, {1.0f, 0.0f, 0.0f}));
    case ValueType::kRotation: return ValueVariant::fromRotation(eulerRotation(0.1f, 0.2f, 0.3f));
    case ValueType::kColor: return ValueVariant::fromColor(RgbaColor(0.2f, 0.4f, 0.6f, 0.8f));
    case ValueType::kString: return ValueVariant::fromText("ab");
    case ValueType::kPointList: return pointList({{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}});
    // The unit cube, with its min corner at the origin.
    case ValueType::kBox: {
      BoundingBox b;
      b.Set(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
      return ValueVariant::fromBox(b);
    }
  }
  return ValueVariant();
}

// The right operand of the arithmetic table, chosen so that every defined
// operation changes the left operand.
ValueVariant operand(ValueType t) {
  switch (t) {
    // The sample is true and adding a bool takes over the other value, so the operand has to be
    // false to make a change.
    case ValueType::kBool: return ValueVariant::fromBool(false);
    case ValueType::kFloat: return ValueVariant::fromFloat(0.5f);
    case ValueType::kInt: return ValueVariant::fromInt(2);
    // Powers of two, so that multiplying and dividing by them adds no rounding.
    case ValueType::kVector2: return ValueVariant::fromVector2({2.0f, 4.0f});
    case ValueType::kVector3: return ValueVariant::fromVector3({2.0f, 4.0f, 8.0f});
    case ValueType::kVector4: return ValueVariant::fromVector4({2.0f, 4.0f, 8.0f, 16.0f});
    case ValueType::kQuaternion: return ValueVariant::fromQuaternion(turn(0.5f, {0.0f, 0.0f, 1.0f}));
    case ValueType::kRotation: return ValueVariant::fromRotation(eulerRotation(0.0f, 0.7f, 0.0f));
    case ValueType::kColor: return ValueVariant::fromColor(RgbaColor(0.1f, 0.1f, 0.1f, 0.1f));
    case ValueType::kString: return ValueVariant::fromText("cd");
    // The types left over, none, point list and box, have no arithmetic as a right operand; their
    // sample serves as well as any other value.
    default: return sample(t);
  }
}

// Compares bytes, so a NaN equals the same NaN and 0 differs from -0. The == operator would answer
// the opposite in both cases.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The floats of a vector, quaternion, colour, box or rotation value (a
// rotation's quaternion, then its Euler angles); answers how many.
int floatsOf(const ValueVariant& v, float* out) {
  // The caller must provide room for seven floats, the size of a rotation. Types without floats,
  // among them bool, int and text, answer 0 and leave the output alone.
  switch (v.type()) {
    case ValueType::kFloat: out[0] = v.asFloat(); return 1;
    case ValueType::kVector2: {
      const Vector2 a = v.asVector2();
      out[0] = a.x;
      out[1] = a.y;
      return 2;
    }
    case ValueType::kVector3: {
      const Vector3 a = v.asVector3();
      out[0] = a.x;
      out[1] = a.y;
      out[2] = a.z;
      return 3;
    }
    case ValueType::kVector4: {
      const Vector4 a = v.asVector4();
      out[0] = a.x;
      out[1] = a.y;
      out[2] = a.z;
      out[3] = a.w;
      return 4;
    }
    case ValueType::kQuaternion: {
      const Quaternion q = v.asQuaternion();
      out[0] = q.w;
      out[1] = q.x;
      out[2] = q.y;
      out[3] = q.z;
      return 4;
    }
    case ValueType::kColor: {
      const RgbaColor c = v.asColor();
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = c.a;
      return 4;
    }
    case ValueType::kBox: {
      const BoundingBox b = v.asBox();
      const float f[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
      std::memcpy(out, f, sizeof f);
      return 6;
    }
    case ValueType::kRotation: {
      // Reading both forms brings them up to date in the variant's own rotation, although the
      // variant is const. That changes the cached forms but not the value.
      const Quaternion q = v.rotation().quaternion();
      const Vector3 e = v.rotation().eulerAngles();
      const float f[7] = {q.w, q.x, q.y, q.z, e.x, e.y, e.z};
      std::memcpy(out, f, sizeof f);
      return 7;
    }
    default: return 0;
  }
}

// Exact, deep equality of two variants (NaN equals NaN bit for bit).
bool sameValue(const ValueVariant& a, const ValueVariant& b) {
  // The type word holds the tag and the element index, so two values with different indexes are
  // unequal. A value without storage also differs from one whose storage holds zeros, although
  // both read as zero.
  if (a.typeWord() != b.typeWord() || a.hasStorage() != b.hasStorage()) return false;
  switch (a.type()) {
    case ValueType::kBool: return a.asBool() == b.asBool();
    case ValueType::kInt: return a.asInt() == b.asInt();
    case ValueType::kString:
      // Handled before strcmp, which must not be given a null pointer. No text equals only no
      // text.
      if (a.text() == nullptr || b.text() == nullptr) return a.text() == b.text();
      return std::strcmp(a.text(), b.text()) == 0;
    case ValueType::kPointList:
      // The counts must agree before the bytes are compared, or memcmp would run past the shorter
      // list. Two empty lists are equal without looking at their pointers.
      return a.pointCount() == b.pointCount() &&
             (a.pointCount() == 0 ||
              std::memcmp(a.points(), b.points(), sizeof(Vector3) * static_cast<std::size_t>(a.pointCount())) == 0);
    case ValueType::kNone: return true;
    default: {
      // Eight leaves one spare beyond the seven floats of a rotation.
      float fa[8];
      float fb[8];
      // One count is enough, since the tags were found equal above.
      const int n = floatsOf(a, fa);
      floatsOf(b, fb);
      for (int i = 0; i < n; ++i) {
        // A rotation's forms are caches: compare them as numbers (0 and -0 alike).
        const bool same = a.type() == ValueType::kRotation ? fa[i] == fb[i] : sameBits(fa[i], fb[i]);
        if (!same) return false;
      }
      return true;
    }
  }
}

// Text for failure messages. Longer text is cut by ToText, which still ends it with a NUL. A
// quaternion or point list shows the placeholder for types that have no text form, so the type
// name in front carries the information.
std::string show(const ValueVariant& v) {
  char text[256];
  v.ToText(text, sizeof text, false);
  return std::string(typeName(v.type())) + "(" + text + ")";
}

void expectNearFloats(const float* actual, const float* expected, int n) {
  // The tolerance is 1e-6 for expected values up to 1 and grows with larger ones: for 5 it is
  // 5e-6.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f * std::fmax(1.0f, std::fabs(expected[i]))) << i;
}

void expectQuaternionNear(const Quaternion& actual, const Quaternion& expected) {
  // Walks four neighbouring floats from w, so it depends on w being the first of the four in the
  // struct. The sign counts too: -q fails against q, although both are the same turn.
  expectNearFloats(&actual.w, &expected.w, 4);
}

// --- lifecycle ----------------------------------------------------------------------

TEST(ValueVariantLifecycle, NewVariantIsEmpty) {
  ValueVariant v;
  EXPECT_EQ(v.type(), ValueType::kNone);
  EXPECT_EQ(v.typeWord(), 0u);
  EXPECT_FALSE(v.hasStorage());
}

TEST(ValueVariantLifecycle, SetTypeAndClearKeepTheElementIndex) {
  ValueVariant v = ValueVariant::fromVector3({1.0f, 2.0f, 3.0f});
  v.setElementIndex(513);
  // Gives up the storage and nothing else: tag and element index stay, and the variant is then a
  // vector without a value.
  v.Clear();
  EXPECT_EQ(v.type(), ValueType::kVector3);  // Clear keeps the whole type word
  EXPECT_FALSE(v.hasStorage());
  EXPECT_EQ(v.elementIndex(), 513);
  // Replaces the tag but not the index, and the new int starts at 0.
  v.SetType(ValueType::kInt);
  EXPECT_EQ(v.type(), ValueType::kInt);
  EXPECT_EQ(v.elementIndex(), 513);
  EXPECT_EQ(v.asInt(), 0);
  // The word has the element index in its upper 16 bits and the tag in the lower ones, here 513
  // and 3.
  EXPECT_EQ(v.typeWord(), (513u << 16) | 3u);
}

TEST(ValueVariantLifecycle, AllocatedStorageStartsAsThePartSays) {
  ValueVariant r(ValueType::kRotation);
  EXPECT_FALSE(r.hasStorage());
  // Storage starts in the natural state of the type and not as plain zeros: the identity for a
  // rotation, opaque for a colour, empty for a box.
  r.AllocateStorage();
  EXPECT_TRUE(r.hasStorage());
  EXPECT_TRUE(r.rotation().IsIdentity());
  ValueVariant c(ValueType::kColor);
  c.AllocateStorage();
  EXPECT_EQ(c.asColor().a, 1.0f);
  ValueVariant b(ValueType::kBox);
  b.AllocateStorage();
  EXPECT_TRUE(b.asBox().IsEmpty());
  ValueVariant p(ValueType::kPointList);
  p.AllocateStorage();
  EXPECT_TRUE(p.hasStorage());
  EXPECT_EQ(p.pointCount(), 0);
  // These types do not gain storage here. Numbers and bools live in the variant itself, and a text
  // gets its buffer when it is set.
  for (ValueType t : {ValueType::kNone, ValueType::kBool, ValueType::kFloat, ValueType::kInt, ValueType::kString}) {
    ValueVariant s(t);
    s.AllocateStorage();
    EXPECT_FALSE(s.hasStorage()) << typeName(t);
  }
}

TEST(ValueVariantLifecycle, AssignCopiesEveryTypeDeeply) {
  for (ValueType t : kAllTypes) {
    SCOPED_TRACE(typeName(t));
    ValueVariant original = sample(t);
    // The index is part of the comparison below, so this also shows that copying carries it along.
    original.setElementIndex(9);
    ValueVariant copy;
    // Gives the target a text buffer of its own, which the assignment has to replace whatever the
    // new type is.
    copy.SetText("old storage to free");
    copy.Assign(original);
    EXPECT_TRUE(sameValue(copy, original)) << show(copy);
    ValueVariant constructed(original);
    EXPECT_TRUE(sameValue(constructed, original));
    // An assignment that freed its storage first would lose the very value it is about to copy.
    copy.Assign(copy);  // self-assignment changes nothing
    EXPECT_TRUE(sameValue(copy, original));
  }
  // Heap values are copies, not shared.
  ValueVariant text = ValueVariant::fromText("abc");
  ValueVariant other(text);
  // Different addresses show that each variant owns its buffer; a shared one would be released
  // twice.
  EXPECT_NE(other.text(), text.text());
  ValueVariant points = sample(ValueType::kPointList);
  ValueVariant otherPoints(points);
  EXPECT_NE(otherPoints.points(), points.points());
}

TEST(ValueVariantLifecycle, AssignOfAVariantWithoutStorageGivesNoStorage) {
  ValueVariant none(ValueType::kVector3);
  ValueVariant copy = ValueVariant::fromVector3({1.0f, 1.0f, 1.0f});
  // The target had storage and the source has none. Keeping the old vector would make the copy
  // read as {1, 1, 1}, where the source reads as zero.
  copy.Assign(none);
  EXPECT_EQ(copy.type(), ValueType::kVector3);
  EXPECT_FALSE(copy.hasStorage());
  ValueVariant noText(ValueType::kString);
  copy.Assign(noText);
  // The same for text, and with a change of tag: the variant becomes a text that has no text.
  EXPECT_EQ(copy.type(), ValueType::kString);
  EXPECT_EQ(copy.text(), nullptr);
}

TEST(ValueVariantLifecycle, MoveTakesTheStorage) {
  ValueVariant text = ValueVariant::fromText("moved");
  const char* buffer = text.text();
  ValueVariant moved(std::move(text));
  // The same address as before the move: the buffer has changed owner and was not copied.
  EXPECT_EQ(moved.text(), buffer);
  // The source must give up its tag with its storage, or its destructor would release the buffer
  // that now belongs to the target.
  EXPECT_EQ(text.type(), ValueType::kNone);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  ValueVariant target = sample(ValueType::kPointList);
  // The target already owns a point list, which has to make way for the text.
  target = std::move(moved);
  EXPECT_STREQ(target.text(), "moved");
}

TEST(ValueVariantLifecycle, SetTextCopiesAndAcceptsItsOwnText) {
  ValueVariant v;
  v.SetText("hello");
  EXPECT_EQ(v.type(), ValueType::kString);
  EXPECT_STREQ(v.text(), "hello");
  // The argument points into the buffer that is about to be replaced, so the new copy must be made
  // before the old one is freed.
  v.SetText(v.text());
  EXPECT_STREQ(v.text(), "hello");
  // A null pointer means no text: the tag stays a string, but the storage is gone.
  v.SetText(nullptr);
  EXPECT_EQ(v.text(), nullptr);
  EXPECT_FALSE(v.hasStorage());
}

TEST(ValueVariantLifecycle, TypedSettersOfAnotherTagTakeTheirTag) {
  ValueVariant v = ValueVariant::fromText("text");
  v.setElementIndex(4);
  // Changing from text to vector has to release the text and allocate a vector. The element index
  // set above outlasts the change.
  v.SetVector3({1.0f, 2.0f, 3.0f});
  EXPECT_EQ(v.type(), ValueType::kVector3);
  EXPECT_EQ(v.elementIndex(), 4);
  EXPECT_EQ(v.asVector3().z, 3.0f);
  v.SetEulerAngles({0.5f, 0.0f, 0.0f});
  EXPECT_EQ(v.type(), ValueType::kRotation);
  EXPECT_EQ(v.rotation().eulerAngles().x, 0.5f);
  EXPECT_EQ(v.asVector3().x, 0.0f);  // a reader of another tag answers zero
}

TEST(ValueVariantLifecycle, PointListsCopyInAndOut) {
  Vector3 a{1.0f, 2.0f, 3.0f};
  Vector3 b{4.0f, 5.0f, 6.0f};
  IntArray in;
  // The array holds addresses of the two local vectors, not their values.
  in.appendPointer(&a);
  in.appendPointer(&b);
  ValueVariant v;
  v.SetPointList(in);
  EXPECT_EQ(v.type(), ValueType::kPointList);
  ASSERT_EQ(v.pointCount(), 2);
  a.x = 100.0f;  // the variant holds copies
  EXPECT_EQ(v.points()[0].x, 1.0f);

  IntArray out;
  // Fills the array with newly allocated points that belong to the caller, which is why the test
  // deletes each of them at its end.
  v.GetPointList(&out);
  ASSERT_EQ(out.count(), 2);
  EXPECT_EQ(out.getPointer<Vector3>(1)->y, 5.0f);
  // The pointer handed out must not lead into the variant's own block, because the caller is going
  // to delete it.
  EXPECT_NE(out.getPointer<Vector3>(1), v.points() + 1);
  for (int i = 0; i < out.count(); ++i) delete out.getPointer<Vector3>(i);
}

TEST(ValueVariantLifecycle, CopyValueFromKeepsTheOwnTag) {
  ValueVariant target(ValueType::kVector3);
  // The target has a tag but no storage, and this call does not allocate any, so the value has
  // nowhere to go and is dropped.
  target.CopyValueFrom(ValueVariant::fromVector3({1.0f, 2.0f, 3.0f}));
  EXPECT_FALSE(target.hasStorage());  // vector storage must already exist
  target.AllocateStorage();
  target.CopyValueFrom(ValueVariant::fromVector3({1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(target.asVector3().y, 2.0f);
  ValueVariant f = ValueVariant::fromFloat(1.0f);
  // The float keeps its own tag and asks the source for a float. An int answers 0 to that
  // question, so the 5 is not converted.
  f.CopyValueFrom(ValueVariant::fromInt(5));  // another tag reads as zero
  EXPECT_EQ(f.type(), ValueType::kFloat);
  EXPECT_EQ(f.asFloat(), 0.0f);
}

// --- arithmetic: the generated (type pair x operation) table --------------------------

enum Op { kAdd, kSubtract, kMultiply, kDivide };
// Indexed by Op, so the order must follow the enumeration.
const char* const kOpNames[] = {"Add", "Subtract", "Multiply", "Divide"};

// Turns an operation chosen from a table into the call on the variant, which is changed in place.
void apply(ValueVariant& v, Op op, const ValueVariant& other) {
  switch (op) {
    case kAdd: v.Add(other); break;
    case kSubtract: v.Subtract(other); break;
    case kMultiply: v.Multiply(other); break;
    case kDivide: v.Divide(other); break;
  }
}

// The type pairs that have arithmetic, and with which operations (A, S, M, D).
struct DefinedCell {
  ValueType self;
  ValueType other;
  // Letters from ASMD; an operation whose letter is missing must leave the left value as it is.
  const char* ops;
};
// The left type comes first and the order matters: a vector takes a float, but a float does not
// take a vector. A quaternion takes a float only as a power, in M and D, while a rotation also
// adds and subtracts one on its angles. A bool and a text know addition alone.
constexpr DefinedCell kDefinedCells[] = {
    {ValueType::kBool, ValueType::kBool, "A"},
    {ValueType::kFloat, ValueType::kFloat, "ASMD"},
    {ValueType::kInt, ValueType::kInt, "ASMD"},
    {ValueType::kVector2, ValueType::kFloat, "ASMD"},
    {ValueType::kVector3, ValueType::kFloat, "ASMD"},
    {ValueType::kVector4, ValueType::kFloat, "ASMD"},
    {ValueType::kVector2, ValueType::kVector2, "ASMD"},
    {ValueType::kVector3, ValueType::kVector3, "ASMD"},
    {ValueType::kVector4, ValueType::kVector4, "ASMD"},
    {ValueType::kQuaternion, ValueType::kFloat, "MD"},
    {ValueType::kQuaternion, ValueType::kQuaternion, "ASMD"},
    {ValueType::kQuaternion, ValueType::kRotation, "ASMD"},
    {ValueType::kRotation, ValueType::kFloat, "ASMD"},
    {ValueType::kRotation, ValueType::kQuaternion, "ASMD"},
    {ValueType::kRotation, ValueType::kRotation, "ASMD"},
    {ValueType::kColor, ValueType::kFloat, "ASMD"},
    {ValueType::kColor, ValueType::kColor, "ASMD"},
    {ValueType::kString, ValueType::kString, "A"},
};

bool isDefined(ValueType self, ValueType other, Op op) {
  for (const DefinedCell& cell : kDefinedCells) {
    // The operation picks its own letter by position, for example kMultiply, which is 2, picks M.
    // Each pair appears once in the table, so the first hit decides.
    if (cell.self == self && cell.other == other) return std::strchr(cell.ops, "ASMD"[op]) != nullptr;
  }
  return false;
}

TEST(ValueVariantArithmetic, ExactlyTheDefinedPairsChangeTheValue) {
  int defined = 0;
  for (ValueType self : kAllTypes) {
    for (ValueType other : kAllTypes) {
      for (Op op : {kAdd, kSubtract, kMultiply, kDivide}) {
        SCOPED_TRACE(std::string(typeName(self)) + " " + kOpNames[op] + " " + typeName(other));
        // Taken separately from the value that is changed, so the comparison below does not depend
        // on copying being right.
        const ValueVariant before = sample(self);
        ValueVariant v = sample(self);
        apply(v, op, operand(other));
        if (isDefined(self, other, op)) {
          ++defined;
          // A defined cell is only required to change the value here; whether the result is
          // correct is checked by the rows further down.
          EXPECT_FALSE(sameValue(v, before)) << show(v);
          EXPECT_EQ(v.type(), self);  // the four operators never change the tag
        } else {
          // Undefined pairs are silent: no error and no conversion, only an unchanged value,
          // including its tag and storage.
          EXPECT_TRUE(sameValue(v, before)) << show(v);
        }
      }
    }
  }
  // Of 13 * 13 * 4 = 676 combinations 64 have a meaning. The count is the sum of the letters in
  // the table, so adding or dropping a cell means changing this number too.
  EXPECT_EQ(defined, 64);
}

// One worked example: self op other must give expected.
struct ArithmeticRow {
  const char* name;
  ValueVariant self;
  Op op;
  ValueVariant other;
  ValueVariant expected;
};

std::vector<ArithmeticRow> arithmeticRows() {
  const Vector3 x{1.0f, 0.0f, 0.0f};
  const Vector3 z{0.0f, 0.0f, 1.0f};
  const Quaternion qx = turn(1.0f, x);
  const Quaternion qz = turn(0.5f, z);
  // In a product the right factor acts first, so this turns about x and then about z. It is the
  // expected result for adding or multiplying qz onto qx.
  Quaternion qxz = QuaternionProduct(qz, qx);
  qxz.Normalize();
  // The conjugate of a unit quaternion is its inverse. Here the inverse stands on the right and
  // acts before qx, which is what subtracting and dividing are expected to do.
  Quaternion qxConjZ = QuaternionProduct(qx, qz.conjugate());
  qxConjZ.Normalize();
  // Floats divided by zero give the largest finite float with the sign of the dividend. The sign
  // of the zero is ignored, so -2.5 / -0.0 is negative, and 0 / 0 counts as positive.
  auto F = ValueVariant::fromFloat;
  // Ints wrap modulo 2 to the 32nd instead of overflowing: 65536 * 65536 is exactly that number
  // and leaves 0. Division cuts towards zero, so -7 / 2 is -3. Dividing by zero gives the largest
  // or smallest int, by the sign of the dividend.
  auto I = ValueVariant::fromInt;
  auto V2 = ValueVariant::fromVector2;
  // Vectors work component by component, also when the other side is a vector. Each component
  // follows the float rule for zero: {1, -2, 0} / 0 gives {max, -max, max}.
  auto V3 = ValueVariant::fromVector3;
  auto V4 = ValueVariant::fromVector4;
  // A float acts as a power, which scales the angle: one radian to the power 0.5 is half a radian,
  // and dividing by 0.5 is the power 2, which makes two radians.
  auto Q = ValueVariant::fromQuaternion;
  // Colours are cut to the range 0 to 1 with alpha treated like the rest: 0.6 * 2 = 1.2 becomes 1,
  // and 0.2 - 0.5 becomes 0. Division by zero gives 1 in that component, not the largest float.
  auto C = [](float r, float g, float b, float a) { return ValueVariant::fromColor(RgbaColor(r, g, b, a)); };
  auto S = ValueVariant::fromText;
  return {
      {"bool add takes the other", ValueVariant::fromBool(true), kAdd, ValueVariant::fromBool(false),
       ValueVariant::fromBool(false)},
      {"float add", F(2.5f), kAdd, F(0.5f), F(3.0f)},
      {"float subtract", F(2.5f), kSubtract, F(0.5f), F(2.0f)},
      {"float multiply", F(2.5f), kMultiply, F(0.5f), F(1.25f)},
      {"float divide", F(2.5f), kDivide, F(0.5f), F(5.0f)},
      {"float divide by zero", F(2.5f), kDivide, F(0.0f), F(kFltMax)},
      {"float zero divide by zero", F(0.0f), kDivide, F(0.0f), F(kFltMax)},
      {"negative float divide by zero", F(-2.5f), kDivide, F(-0.0f), F(-kFltMax)},
      {"int add", I(7), kAdd, I(2), I(9)},
      {"int subtract", I(7), kSubtract, I(2), I(5)},
      {"int multiply", I(7), kMultiply, I(2), I(14)},
      {"int divide truncates", I(-7), kDivide, I(2), I(-3)},
      {"int divide by zero", I(7), kDivide, I(0), I(kIntMax)},
      {"int zero divide by zero", I(0), kDivide, I(0), I(kIntMax)},
      {"negative int divide by zero", I(-7), kDivide, I(0), I(kIntMin)},
      {"INT_MIN divide by -1 wraps", I(kIntMin), kDivide, I(-1), I(kIntMin)},
      {"int divide by -1", I(5), kDivide, I(-1), I(-5)},
      {"int add wraps", I(kIntMax), kAdd, I(1), I(kIntMin)},
      {"int subtract wraps", I(kIntMin), kSubtract, I(1), I(kIntMax)},
      {"int multiply wraps", I(65536), kMultiply, I(65536), I(0)},
      {"int multiply wraps negative", I(kIntMin), kMultiply, I(-1), I(kIntMin)},
      {"vector2 add float", V2({1.0f, 2.0f}), kAdd, F(0.5f), V2({1.5f, 2.5f})},
      {"vector3 add float", V3({1.0f, 2.0f, 3.0f}), kAdd, F(0.5f), V3({1.5f, 2.5f, 3.5f})},
      {"vector3 subtract float", V3({1.0f, 2.0f, 3.0f}), kSubtract, F(0.5f), V3({0.5f, 1.5f, 2.5f})},
      {"vector3 multiply float", V3({1.0f, 2.0f, 3.0f}), kMultiply, F(0.5f), V3({0.5f, 1.0f, 1.5f})},
      {"vector3 divide float", V3({1.0f, 2.0f, 3.0f}), kDivide, F(0.5f), V3({2.0f, 4.0f, 6.0f})},
      {"vector3 divide by zero", V3({1.0f, -2.0f, 0.0f}), kDivide, F(0.0f), V3({kFltMax, -kFltMax, kFltMax})},
      {"vector4 divide float", V4({1.0f, 2.0f, 3.0f, 4.0f}), kDivide, F(2.0f), V4({0.5f, 1.0f, 1.5f, 2.0f})},
      {"vector2 components", V2({1.0f, 2.0f}), kMultiply, V2({2.0f, 4.0f}), V2({2.0f, 8.0f})},
      {"vector3 add", V3({1.0f, 2.0f, 3.0f}), kAdd, V3({2.0f, 4.0f, 8.0f}), V3({3.0f, 6.0f, 11.0f})},
      {"vector3 subtract", V3({1.0f, 2.0f, 3.0f}), kSubtract, V3({2.0f, 4.0f, 8.0f}), V3({-1.0f, -2.0f, -5.0f})},
      {"vector3 divide", V3({1.0f, 2.0f, 3.0f}), kDivide, V3({2.0f, 4.0f, 8.0f}), V3({0.5f, 0.5f, 0.375f})},
      {"vector3 divide by zero components", V3({1.0f, -2.0f, 3.0f}), kDivide, V3({0.0f, 0.0f, 1.0f}),
       V3({kFltMax, -kFltMax, 3.0f})},
      {"vector4 subtract", V4({1.0f, 2.0f, 3.0f, 4.0f}), kSubtract, V4({1.0f, 1.0f, 1.0f, 1.0f}),
       V4({0.0f, 1.0f, 2.0f, 3.0f})},
      {"quaternion to a power", Q(qx), kMultiply, F(0.5f), Q(turn(0.5f, x))},
      {"quaternion to an inverse power", Q(qx), kDivide, F(0.5f), Q(turn(2.0f, x))},
      {"quaternion add premultiplies", Q(qx), kAdd, Q(qz), Q(qxz)},
      {"quaternion multiply premultiplies", Q(qx), kMultiply, Q(qz), Q(qxz)},
      {"quaternion subtract by conjugate", Q(qx), kSubtract, Q(qz), Q(qxConjZ)},
      {"quaternion divide by conjugate", Q(qx), kDivide, Q(qz), Q(qxConjZ)},
      {"quaternion with a rotation", Q(qx), kMultiply, ValueVariant::fromRotation([&] {
         // Wraps qz as a rotation, so the row must give the same result as multiplying by the
         // quaternion itself.
         Rotation r;
         r.SetQuaternion(qz);
         return r;
       }()),
       Q(qxz)},
      {"colour add float", C(0.2f, 0.2f, 0.2f, 0.4f), kAdd, F(0.5f), C(0.7f, 0.7f, 0.7f, 1.0f)},
      {"colour subtract float", C(0.2f, 0.2f, 0.2f, 0.4f), kSubtract, F(0.5f), C(0.0f, 0.0f, 0.0f, 0.0f)},
      {"colour multiply float", C(0.2f, 0.4f, 0.6f, 0.8f), kMultiply, F(2.0f), C(0.4f, 0.8f, 1.0f, 1.0f)},
      {"colour divide float", C(0.2f, 0.4f, 0.6f, 0.8f), kDivide, F(2.0f), C(0.1f, 0.2f, 0.3f, 0.4f)},
      {"colour divide by zero", C(0.2f, 0.4f, 0.6f, 0.8f), kDivide, F(0.0f), C(1.0f, 1.0f, 1.0f, 1.0f)},
      {"colour add", C(0.2f, 0.4f, 0.6f, 0.8f), kAdd, C(0.5f, 0.5f, 0.5f, 0.5f), C(0.7f, 0.9f, 1.0f, 1.0f)},
      {"colour divide by zero components", C(0.2f, 0.4f, 0.6f, 0.8f), kDivide, C(0.0f, 0.8f, 0.0f, 1.0f),
       C(1.0f, 0.5f, 1.0f, 0.8f)},
      {"text concatenation", S("ab"), kAdd, S("cd"), S("abcd")},
      {"no text counts as empty", ValueVariant(ValueType::kString), kAdd, S("cd"), S("cd")},
      {"adding no text changes nothing", S("ab"), kAdd, ValueVariant(ValueType::kString), S("ab")},
  };
}

TEST(ValueVariantArithmetic, DefinedCellsGiveTheirResults) {
  for (const ArithmeticRow& row : arithmeticRows()) {
    SCOPED_TRACE(row.name);
    // The row is const and the operators work in place, so they run on a copy.
    ValueVariant v(row.self);
    apply(v, row.op, row.other);
    // Stops this test on a wrong tag, since the comparisons below read the value by its type.
    ASSERT_EQ(v.type(), row.expected.type());
    // Quaternions and colours carry rounding from their computation and get a tolerance. The other
    // rows use values that are exact in binary or have a fixed result, so they are compared bit
    // for bit.
    switch (v.type()) {
      case ValueType::kQuaternion: expectQuaternionNear(v.asQuaternion(), row.expected.asQuaternion()); break;
      case ValueType::kColor: {
        float actual[8];
        float expected[8];
        floatsOf(v, actual);
        floatsOf(row.expected, expected);
        expectNearFloats(actual, expected, 4);
        break;
      }
      default: EXPECT_TRUE(sameValue(v, row.expected)) << show(v) << " expected " << show(row.expected);
    }
  }
}

TEST(ValueVariantArithmetic, RotationOperators) {
  const Rotation own = eulerRotation(0.1f, 0.2f, 0.3f);
  const Rotation other = eulerRotation(0.0f, 0.7f, 0.0f);

  ValueVariant add = ValueVariant::fromRotation(own);
  // A float is added to each of the three Euler angles: 0.1 + 0.5 = 0.6, and so on.
  add.Add(ValueVariant::fromFloat(0.5f));
  EXPECT_NEAR(add.rotation().eulerAngles().x, 0.6f, 1e-6f);
  EXPECT_NEAR(add.rotation().eulerAngles().y, 0.7f, 1e-6f);
  EXPECT_NEAR(add.rotation().eulerAngles().z, 0.8f, 1e-6f);

  ValueVariant scaled = ValueVariant::fromRotation(own);
  // Multiplying scales the turn as a whole, not its Euler angles. The magnitude of a rotation is
  // its angle, so it must be halved.
  scaled.Multiply(ValueVariant::fromFloat(0.5f));
  EXPECT_NEAR(scaled.Magnitude(), own.GetAngle() * 0.5f, 1e-6f);
  ValueVariant divided = ValueVariant::fromRotation(own);
  divided.Divide(ValueVariant::fromFloat(0.5f));
  // The angle of own is at most 0.1 + 0.2 + 0.3 = 0.6, so twice that is still below half a turn
  // and is not folded back.
  EXPECT_NEAR(divided.Magnitude(), own.GetAngle() * 2.0f, 1e-5f);
  ValueVariant byZero = ValueVariant::fromRotation(own);
  // Unlike a number or a colour, a rotation divided by zero keeps its value.
  byZero.Divide(ValueVariant::fromFloat(0.0f));
  EXPECT_TRUE(sameValue(byZero, ValueVariant::fromRotation(own)));

  // Add and Multiply apply the other after this one; Subtract and Divide undo it.
  Quaternion after = QuaternionProduct(other.quaternion(), own.quaternion());
  after.Normalize();
  // For a rotation on the left, adding and multiplying mean the same. The operand may be a
  // rotation or its quaternion, and both must lead to the same result.
  for (Op op : {kAdd, kMultiply}) {
    ValueVariant v = ValueVariant::fromRotation(own);
    apply(v, op, ValueVariant::fromRotation(other));
    expectQuaternionNear(v.rotation().quaternion(), after);
    ValueVariant q = ValueVariant::fromRotation(own);
    apply(q, op, ValueVariant::fromQuaternion(other.quaternion()));
    expectQuaternionNear(q.rotation().quaternion(), after);
  }
  // The inverse of other on the right, matching the rule for quaternions.
  Quaternion undone = QuaternionProduct(own.quaternion(), other.quaternion().conjugate());
  undone.Normalize();
  for (Op op : {kSubtract, kDivide}) {
    ValueVariant v = ValueVariant::fromRotation(own);
    apply(v, op, ValueVariant::fromRotation(other));
    expectQuaternionNear(v.rotation().quaternion(), undone);
  }

  // A rotation combined with itself.
  ValueVariant self = ValueVariant::fromRotation(own);
  // The operand is the target itself, so its value must be read completely before anything is
  // written. The result is no turn at all, within a tolerance.
  self.Subtract(self);
  EXPECT_NEAR(self.Magnitude(), 0.0f, 1e-3f);
}

TEST(ValueVariantArithmetic, ScaleByType) {
  // Ints go to the nearest whole number with halves towards the larger one, so 5 * 0.5 = 2.5 gives
  // 3 and -2.5 gives -2. Results outside the int range stop at its ends: scaling kIntMin by -1
  // would need 2147483648 and gives kIntMax. NaN gives 0. Bool and text ignore the factor.
  struct Row {
    ValueVariant value;
    float s;
    ValueVariant expected;
  } rows[] = {
      {ValueVariant::fromFloat(2.0f), 1.5f, ValueVariant::fromFloat(3.0f)},
      {ValueVariant::fromInt(5), 0.5f, ValueVariant::fromInt(3)},    // 2.5 rounds up
      {ValueVariant::fromInt(-5), 0.5f, ValueVariant::fromInt(-2)},  // -2.5 to even
      {ValueVariant::fromInt(7), -1.0f, ValueVariant::fromInt(-7)},
      {ValueVariant::fromInt(kIntMax), 2.0f, ValueVariant::fromInt(kIntMax)},  // saturates
      {ValueVariant::fromInt(kIntMin), -1.0f, ValueVariant::fromInt(kIntMax)},
      {ValueVariant::fromInt(3), std::nanf(""), ValueVariant::fromInt(0)},
      {ValueVariant::fromVector3({1.0f, 2.0f, 3.0f}), 2.0f, ValueVariant::fromVector3({2.0f, 4.0f, 6.0f})},
      {ValueVariant::fromVector2({1.0f, 2.0f}), -1.0f, ValueVariant::fromVector2({-1.0f, -2.0f})},
      {ValueVariant::fromColor(RgbaColor(0.2f, 0.4f, 0.6f, 0.5f)), 2.0f,
       ValueVariant::fromColor(RgbaColor(0.4f, 0.8f, 1.0f, 1.0f))},
      {ValueVariant::fromBool(true), 0.0f, ValueVariant::fromBool(true)},
      {ValueVariant::fromText("a"), 3.0f, ValueVariant::fromText("a")},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(show(row.value));
    row.value.Scale(row.s);
    EXPECT_TRUE(sameValue(row.value, row.expected)) << show(row.value);
  }
  ValueVariant q = ValueVariant::fromQuaternion(turn(1.0f, {0.0f, 1.0f, 0.0f}));
  // Scales the angle about the same axis, from 1 to 0.25 radians.
  q.Scale(0.25f);
  expectQuaternionNear(q.asQuaternion(), turn(0.25f, {0.0f, 1.0f, 0.0f}));
  ValueVariant r = ValueVariant::fromRotation(eulerRotation(0.0f, 0.0f, 1.0f));
  // Three radians are still just under half a turn, so the angle can be read back as it is.
  r.Scale(3.0f);
  EXPECT_NEAR(r.Magnitude(), 3.0f, 1e-5f);
}

TEST(ValueVariantArithmetic, Modulo) {
  // The remainder has the sign of the dividend: -7 by 3 gives -1 and 7 by -3 gives 1. An int
  // combined with a float in either order gives a float, so the left tag can change. A zero
  // divisor turns the value into the empty type. kIntMin by -1 gives 0, although the matching
  // division does not fit into an int. Types that are not numbers stay unchanged.
  struct Row {
    const char* name;
    ValueVariant self;
    ValueVariant other;
    ValueVariant expected;
  } rows[] = {
      {"int", ValueVariant::fromInt(7), ValueVariant::fromInt(3), ValueVariant::fromInt(1)},
      {"sign of the dividend", ValueVariant::fromInt(-7), ValueVariant::fromInt(3), ValueVariant::fromInt(-1)},
      {"negative divisor", ValueVariant::fromInt(7), ValueVariant::fromInt(-3), ValueVariant::fromInt(1)},
      {"INT_MIN by -1", ValueVariant::fromInt(kIntMin), ValueVariant::fromInt(-1), ValueVariant::fromInt(0)},
      {"int by zero", ValueVariant::fromInt(7), ValueVariant::fromInt(0), ValueVariant()},
      {"float by int", ValueVariant::fromFloat(5.5f), ValueVariant::fromInt(2), ValueVariant::fromFloat(1.5f)},
      {"int by float", ValueVariant::fromInt(7), ValueVariant::fromFloat(2.0f), ValueVariant::fromFloat(1.0f)},
      {"float by float", ValueVariant::fromFloat(-5.5f), ValueVariant::fromFloat(2.0f), ValueVariant::fromFloat(-1.5f)},
      {"float by zero", ValueVariant::fromFloat(5.5f), ValueVariant::fromFloat(0.0f), ValueVariant()},
      {"float by int zero", ValueVariant::fromFloat(5.5f), ValueVariant::fromInt(0), ValueVariant()},
      {"vector unchanged", ValueVariant::fromVector2({3.0f, 4.0f}), ValueVariant::fromFloat(2.0f),
       ValueVariant::fromVector2({3.0f, 4.0f})},
      {"bool unchanged", ValueVariant::fromBool(true), ValueVariant::fromInt(2), ValueVariant::fromBool(true)},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Works in place, which is why the rows are not const.
    row.self.Modulo(row.other);
    EXPECT_TRUE(sameValue(row.self, row.expected)) << show(row.self);
  }
  // Modulo by zero keeps the element index like SetType.
  ValueVariant indexed = ValueVariant::fromInt(7);
  indexed.setElementIndex(3);
  // Becoming empty drops the number but not the index.
  indexed.Modulo(ValueVariant::fromInt(0));
  EXPECT_EQ(indexed.type(), ValueType::kNone);
  EXPECT_EQ(indexed.elementIndex(), 3);
}

TEST(ValueVariantArithmetic, Magnitude) {
  // Numbers answer their absolute value, vectors their length, a rotation its angle and a text its
  // number of characters. A colour counts red, green and blue only: 0.6 and 0.8 give 1 whatever
  // the alpha. For kIntMin the answer is 2147483648, which a float can hold and an int cannot.
  // Quaternion, point list, box and the empty type answer 0.
  struct Row {
    ValueVariant value;
    float magnitude;
  } rows[] = {
      {ValueVariant::fromBool(true), 1.0f},
      {ValueVariant::fromBool(false), 0.0f},
      {ValueVariant::fromFloat(-2.5f), 2.5f},
      {ValueVariant::fromInt(-7), 7.0f},
      {ValueVariant::fromInt(kIntMin), 2147483648.0f},
      {ValueVariant::fromVector2({3.0f, 4.0f}), 5.0f},
      {ValueVariant::fromVector3({2.0f, 3.0f, 6.0f}), 7.0f},
      {ValueVariant::fromVector4({1.0f, 1.0f, 1.0f, 1.0f}), 2.0f},
      {ValueVariant::fromColor(RgbaColor(0.0f, 0.6f, 0.8f, 0.5f)), 1.0f},
      {ValueVariant::fromRotation(eulerRotation(0.0f, 0.0f, 0.5f)), 0.5f},
      {ValueVariant::fromText("abcd"), 4.0f},
      {ValueVariant(ValueType::kString), 0.0f},
      {ValueVariant::fromQuaternion(turn(1.0f, {1.0f, 0.0f, 0.0f})), 0.0f},
      {sample(ValueType::kPointList), 0.0f},
      {sample(ValueType::kBox), 0.0f},
      {ValueVariant(), 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.value));
    EXPECT_NEAR(row.value.Magnitude(), row.magnitude, 1e-6f);
  }
}

TEST(ValueVariantArithmetic, SetFromFloat) {
  ValueVariant b = ValueVariant::fromBool(false);
  // The sign is dropped first: 0.5 is just enough for true, and 0.49 below is not.
  b.SetFromFloat(-0.5f);
  EXPECT_TRUE(b.asBool());
  b.SetFromFloat(0.49f);
  EXPECT_FALSE(b.asBool());
  ValueVariant i = ValueVariant::fromInt(0);
  // The absolute value 2.5 is rounded up to 3.
  i.SetFromFloat(-2.5f);
  EXPECT_EQ(i.asInt(), 3);
  // Too large for an int, so it stops at the maximum; NaN below becomes 0.
  i.SetFromFloat(1e20f);
  EXPECT_EQ(i.asInt(), kIntMax);
  i.SetFromFloat(std::nanf(""));
  EXPECT_EQ(i.asInt(), 0);
  ValueVariant f = ValueVariant::fromFloat(1.0f);
  f.SetFromFloat(-4.0f);
  EXPECT_EQ(f.asFloat(), 4.0f);
  ValueVariant v = ValueVariant::fromVector3({3.0f, 0.0f, 4.0f});
  // Keeps the direction and sets the length: {3, 0, 4} has length 5, so a target of 10 doubles it
  // to {6, 0, 8}.
  v.SetFromFloat(10.0f);
  EXPECT_FLOAT_EQ(v.asVector3().x, 6.0f);
  EXPECT_FLOAT_EQ(v.asVector3().z, 8.0f);
  ValueVariant r = ValueVariant::fromRotation(eulerRotation(0.0f, 0.0f, 0.5f));
  // Sets the angle of the turn to 1.25 and keeps its axis.
  r.SetFromFloat(1.25f);
  EXPECT_NEAR(r.Magnitude(), 1.25f, 1e-5f);
  EXPECT_NEAR(r.rotation().GetZAxis().z, 1.0f, 1e-5f);  // same axis
  ValueVariant identity(ValueType::kRotation);
  // No turn means no axis, so an angle cannot be applied and the identity stays.
  identity.SetFromFloat(1.0f);
  EXPECT_TRUE(identity.rotation().IsIdentity());
  ValueVariant c = ValueVariant::fromColor(RgbaColor(0.3f, 0.0f, 0.4f, 0.5f));
  // The length of red, green and blue is already 0.5, so the factor is 1 and even alpha keeps its
  // value.
  c.SetFromFloat(0.5f);
  EXPECT_FLOAT_EQ(c.asColor().r, 0.3f);
  EXPECT_FLOAT_EQ(c.asColor().b, 0.4f);
  EXPECT_FLOAT_EQ(c.asColor().a, 0.5f);
}

TEST(ValueVariantArithmetic, AssignMagnitude) {
  // Whole-number types answer an int: bool, int and the length of a text. Floats, vectors and the
  // quaternion answer a float. The magnitude of kIntMin does not fit into an int and stops at
  // kIntMax. A box and the empty type have no magnitude and are copied as they are.
  struct Row {
    ValueVariant from;
    ValueVariant expected;
  } rows[] = {
      {ValueVariant::fromBool(true), ValueVariant::fromInt(1)},
      {ValueVariant::fromInt(-9), ValueVariant::fromInt(9)},
      {ValueVariant::fromInt(kIntMin), ValueVariant::fromInt(kIntMax)},
      {ValueVariant::fromText("hello"), ValueVariant::fromInt(5)},
      {ValueVariant::fromFloat(-1.5f), ValueVariant::fromFloat(1.5f)},
      {ValueVariant::fromVector2({3.0f, 4.0f}), ValueVariant::fromFloat(5.0f)},
      {ValueVariant::fromQuaternion(turn(1.0f, {1.0f, 0.0f, 0.0f})), ValueVariant::fromFloat(0.0f)},
      {sample(ValueType::kBox), sample(ValueType::kBox)},
      {ValueVariant(), ValueVariant()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.from));
    // The target starts as a text, so it has to drop its old buffer and take the tag of the
    // result.
    ValueVariant v = ValueVariant::fromText("old");
    v.AssignMagnitude(row.from);
    EXPECT_TRUE(sameValue(v, row.expected)) << show(v);
    ValueVariant self(row.from);
    self.AssignMagnitude(self);  // in place, as the expressions use it
    EXPECT_TRUE(sameValue(self, row.expected)) << show(self);
  }
}

TEST(ValueVariantArithmetic, AbsCeilFloorRound) {
  // Names the operation in the table; each runs twice, once into another variant and once onto
  // itself.
  enum Fn { kAbs, kCeil, kFloor, kRound };
  // Rounding a float gives an int, while rounding a vector or colour keeps its type. Halves go
  // towards the larger number: 2.5 gives 3, -2.5 gives -2 and -0.5 gives 0. Values beyond the int
  // range stop at its end, and NaN gives 0. A type without the operation is simply copied. The
  // comparison is bitwise, so the ceiling of -0.1 has to be written as -0.0.
  struct Row {
    const char* name;
    Fn fn;
    ValueVariant from;
    ValueVariant expected;
  } rows[] = {
      {"abs float", kAbs, ValueVariant::fromFloat(-2.5f), ValueVariant::fromFloat(2.5f)},
      {"abs int", kAbs, ValueVariant::fromInt(-3), ValueVariant::fromInt(3)},
      {"abs INT_MIN saturates", kAbs, ValueVariant::fromInt(kIntMin), ValueVariant::fromInt(kIntMax)},
      {"abs vector", kAbs, ValueVariant::fromVector3({-1.0f, 2.0f, -3.0f}), ValueVariant::fromVector3({1.0f, 2.0f, 3.0f})},
      {"abs colour is a copy", kAbs, ValueVariant::fromColor(RgbaColor(0.5f, 0.5f, 0.5f, 1.0f)),
       ValueVariant::fromColor(RgbaColor(0.5f, 0.5f, 0.5f, 1.0f))},
      {"ceil float", kCeil, ValueVariant::fromFloat(-2.5f), ValueVariant::fromFloat(-2.0f)},
      {"ceil int is a copy", kCeil, ValueVariant::fromInt(4), ValueVariant::fromInt(4)},
      {"ceil vector", kCeil, ValueVariant::fromVector2({0.1f, -0.1f}), ValueVariant::fromVector2({1.0f, -0.0f})},
      {"ceil colour", kCeil, ValueVariant::fromColor(RgbaColor(0.2f, 0.0f, 1.0f, 0.5f)),
       ValueVariant::fromColor(RgbaColor(1.0f, 0.0f, 1.0f, 1.0f))},
      {"floor float", kFloor, ValueVariant::fromFloat(-2.5f), ValueVariant::fromFloat(-3.0f)},
      {"floor vector4", kFloor, ValueVariant::fromVector4({1.5f, -1.5f, 0.0f, 2.0f}),
       ValueVariant::fromVector4({1.0f, -2.0f, 0.0f, 2.0f})},
      {"floor bool is a copy", kFloor, ValueVariant::fromBool(true), ValueVariant::fromBool(true)},
      {"round 2.5", kRound, ValueVariant::fromFloat(2.5f), ValueVariant::fromInt(3)},
      {"round -2.5", kRound, ValueVariant::fromFloat(-2.5f), ValueVariant::fromInt(-2)},
      {"round 3.5", kRound, ValueVariant::fromFloat(3.5f), ValueVariant::fromInt(4)},
      {"round huge saturates", kRound, ValueVariant::fromFloat(1e30f), ValueVariant::fromInt(kIntMax)},
      {"round NaN", kRound, ValueVariant::fromFloat(std::nanf("")), ValueVariant::fromInt(0)},
      {"round vector halves up", kRound, ValueVariant::fromVector2({0.5f, -0.5f}), ValueVariant::fromVector2({1.0f, 0.0f})},
      {"round colour", kRound, ValueVariant::fromColor(RgbaColor(0.5f, 0.49f, 0.0f, 1.0f)),
       ValueVariant::fromColor(RgbaColor(1.0f, 0.0f, 0.0f, 1.0f))},
      {"round text is a copy", kRound, ValueVariant::fromText("2.5"), ValueVariant::fromText("2.5")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ValueVariant v = ValueVariant::fromText("old");
    // The in-place copy must be made here, before the switch, because the row itself is const.
    ValueVariant self(row.from);
    switch (row.fn) {
      case kAbs: v.Abs(row.from); self.Abs(self); break;
      case kCeil: v.Ceil(row.from); self.Ceil(self); break;
      case kFloor: v.Floor(row.from); self.Floor(self); break;
      case kRound: v.Round(row.from); self.Round(self); break;
    }
    EXPECT_TRUE(sameValue(v, row.expected)) << show(v);
    EXPECT_TRUE(sameValue(self, row.expected)) << show(self);
  }
}

// --- comparisons ------------------------------------------------------------------------

TEST(ValueVariantCompare, EqualsNeedsTheSameTag) {
  for (ValueType t : kAllTypes) {
    SCOPED_TRACE(typeName(t));
    // The empty type, point lists and boxes are never equal through Equals, not even to an
    // identical value. Code that needs to compare them has to look at their contents itself, as
    // sameValue does.
    const bool comparable = t != ValueType::kNone && t != ValueType::kPointList && t != ValueType::kBox;
    EXPECT_EQ(sample(t).Equals(sample(t)), comparable);
    for (ValueType o : kAllTypes) {
      if (o != t) {
        // No conversion takes place: values with different tags are unequal even when their
        // numbers would agree.
        EXPECT_FALSE(sample(t).Equals(sample(o))) << typeName(o);
      }
    }
  }
  // Follows the usual float rule that NaN is unequal to itself, unlike the bitwise sameValue.
  EXPECT_FALSE(ValueVariant::fromFloat(std::nanf("")).Equals(ValueVariant::fromFloat(std::nanf(""))));
  EXPECT_TRUE(ValueVariant(ValueType::kString).Equals(ValueVariant(ValueType::kString)));
  EXPECT_FALSE(ValueVariant::fromText("").Equals(ValueVariant(ValueType::kString)));
  EXPECT_FALSE(sample(ValueType::kVector4).Equals(ValueVariant::fromVector4({1.0f, 2.0f, 3.0f, 4.5f})));
}

TEST(ValueVariantCompare, EqualsWithin) {
  // The limit is inclusive: 1.0 and 1.5 agree within 0.5. The distance between kIntMin and kIntMax
  // is 4294967295, which must be computed without wrapping; otherwise the pair would look close
  // together within 1e9. Bool and text ignore the tolerance and must match exactly. Different tags
  // fail, and so do boxes.
  struct Row {
    ValueVariant a;
    ValueVariant b;
    float tolerance;
    bool expected;
  } rows[] = {
      {ValueVariant::fromInt(5), ValueVariant::fromInt(6), 1.9f, true},
      {ValueVariant::fromInt(5), ValueVariant::fromInt(6), 0.9f, false},
      {ValueVariant::fromInt(kIntMin), ValueVariant::fromInt(kIntMax), 1e30f, true},
      {ValueVariant::fromInt(kIntMin), ValueVariant::fromInt(kIntMax), 1e9f, false},
      {ValueVariant::fromFloat(1.0f), ValueVariant::fromFloat(1.5f), 0.5f, true},
      {ValueVariant::fromFloat(1.0f), ValueVariant::fromFloat(1.5f), 0.4f, false},
      {ValueVariant::fromVector3({1.0f, 2.0f, 3.0f}), ValueVariant::fromVector3({1.1f, 2.0f, 3.0f}), 0.2f, true},
      {ValueVariant::fromVector3({1.0f, 2.0f, 3.0f}), ValueVariant::fromVector3({1.1f, 2.0f, 3.0f}), 0.05f, false},
      {ValueVariant::fromVector2({1.0f, 2.0f}), ValueVariant::fromVector2({1.0f, 2.3f}), 0.2f, false},
      {ValueVariant::fromVector4({1.0f, 2.0f, 3.0f, 4.0f}), ValueVariant::fromVector4({1.0f, 2.0f, 3.0f, 4.1f}), 0.2f, true},
      {ValueVariant::fromText("a"), ValueVariant::fromText("a"), 5.0f, true},
      {ValueVariant::fromText("a"), ValueVariant::fromText("b"), 5.0f, false},
      {ValueVariant::fromBool(true), ValueVariant::fromBool(false), 5.0f, false},
      {ValueVariant::fromRotation(eulerRotation(0.0f, 0.0f, 0.5f)),
       ValueVariant::fromRotation(eulerRotation(0.0f, 0.0f, 0.55f)), 0.1f, true},
      {ValueVariant::fromInt(5), ValueVariant::fromFloat(5.0f), 1.0f, false},
      {sample(ValueType::kBox), sample(ValueType::kBox), 1.0f, false},
      {ValueVariant::fromFloat(1.0f), ValueVariant::fromFloat(1.0f), 0.0f, true},  // tolerance 0: Equals
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.a) + " ~ " + show(row.b));
    EXPECT_EQ(row.a.EqualsWithin(row.b, row.tolerance), row.expected);
  }
}

TEST(ValueVariantCompare, IsInRange) {
  auto V4 = ValueVariant::fromVector4;
  // Each component has to lie between its own bounds. In the next line y = 3 is above 2, and that
  // alone fails the whole vector.
  EXPECT_TRUE(V4({1, 1, 1, 1}).IsInRange(V4({0, 0, 0, 0}), V4({2, 2, 2, 2})));
  EXPECT_FALSE(V4({1, 3, 1, 1}).IsInRange(V4({0, 0, 0, 0}), V4({2, 2, 2, 2})));
  // Both ends belong to the range, so a value equal to both bounds is inside.
  EXPECT_TRUE(ValueVariant::fromInt(2).IsInRange(ValueVariant::fromInt(2), ValueVariant::fromInt(2)));
  // A bound with another tag makes the answer false, although 0 to 5 would contain 2.
  EXPECT_FALSE(ValueVariant::fromInt(2).IsInRange(ValueVariant::fromFloat(0.0f), ValueVariant::fromInt(5)));
  EXPECT_TRUE(ValueVariant::fromFloat(0.5f).IsInRange(ValueVariant::fromFloat(0.0f), ValueVariant::fromFloat(1.0f)));
  // Text has no range, even where its alphabetical order would suggest one.
  EXPECT_FALSE(ValueVariant::fromText("b").IsInRange(ValueVariant::fromText("a"), ValueVariant::fromText("c")));
  EXPECT_FALSE(ValueVariant().IsInRange(ValueVariant(), ValueVariant()));

  // A box's min corner must lie in the first box, its max corner in the second.
  BoundingBox box, low, high;
  // The min corner {1, 1, 1} lies inside low, from 0 to 2, and the max corner {5, 5, 5} inside
  // high, from 4 to 6. With the two swapped the min corner falls outside.
  box.Set(1, 1, 1, 5, 5, 5);
  low.Set(0, 0, 0, 2, 2, 2);
  high.Set(4, 4, 4, 6, 6, 6);
  EXPECT_TRUE(ValueVariant::fromBox(box).IsInRange(ValueVariant::fromBox(low), ValueVariant::fromBox(high)));
  EXPECT_FALSE(ValueVariant::fromBox(box).IsInRange(ValueVariant::fromBox(high), ValueVariant::fromBox(low)));
}

TEST(ValueVariantCompare, Compare) {
  // The answer -1 has two meanings: smaller, or not comparable. An int and a float give -1 in both
  // orders, and an empty value, a point list or a box gives -1 even against its equal, so the sign
  // orders only values of one comparable type. Vectors compare by length, so 0 means equally long
  // and not identical. kIntMax against kIntMin shows that the order does not come from a wrapping
  // subtraction.
  struct Row {
    ValueVariant a;
    ValueVariant b;
    int expected;
  } rows[] = {
      {ValueVariant::fromInt(1), ValueVariant::fromFloat(1.0f), -1},
      {ValueVariant::fromFloat(1.0f), ValueVariant::fromInt(1), -1},
      {ValueVariant(), ValueVariant(), -1},
      {sample(ValueType::kPointList), sample(ValueType::kPointList), -1},
      {sample(ValueType::kBox), sample(ValueType::kBox), -1},
      {ValueVariant::fromBool(false), ValueVariant::fromBool(true), -1},
      {ValueVariant::fromBool(true), ValueVariant::fromBool(false), 1},
      {ValueVariant::fromBool(true), ValueVariant::fromBool(true), 0},
      {ValueVariant::fromFloat(1.0f), ValueVariant::fromFloat(2.0f), -1},
      {ValueVariant::fromFloat(2.0f), ValueVariant::fromFloat(1.0f), 1},
      {ValueVariant::fromFloat(2.0f), ValueVariant::fromFloat(2.0f), 0},
      {ValueVariant::fromInt(-5), ValueVariant::fromInt(3), -1},
      {ValueVariant::fromInt(kIntMax), ValueVariant::fromInt(kIntMin), 1},
      {ValueVariant::fromVector3({1, 0, 0}), ValueVariant::fromVector3({0, 2, 0}), -1},
      {ValueVariant::fromVector3({1, 0, 0}), ValueVariant::fromVector3({0, 1, 0}), 0},  // equal lengths
      {ValueVariant::fromColor(RgbaColor(1, 0, 0, 1)), ValueVariant::fromColor(RgbaColor(0, 1, 0, 1)), 0},
      {ValueVariant::fromText("abc"), ValueVariant::fromText("abd"), -1},
      {ValueVariant(ValueType::kString), ValueVariant::fromText(""), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.a) + " vs " + show(row.b));
    EXPECT_EQ(ValueVariant::Compare(row.a, row.b), row.expected);
  }
}

// --- text, once in the C locale and once under a comma-decimal locale ---------------------

class ValueText : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The call returns null for a locale that the system does not have. The test is then skipped
    // rather than failed, since nothing could be learned from it.
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) {
      GTEST_SKIP() << "locale " << GetParam() << " is not installed (scripts/bootstrap generates it)";
    }
  }
  // The locale belongs to the whole process, so leaving it changed would affect tests that run
  // later.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

INSTANTIATE_TEST_SUITE_P(Locales, ValueText, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // of the second locale, with its dot and hyphen, cannot be used.
                           return std::string(info.param[0] == 'C' ? "C" : "German");
                         });

TEST_P(ValueText, TheLocaleIsInForce) {
  char printed[16];
  // Checks the setup and not the variant: if printf did not write a comma here, passing the other
  // tests under this locale would prove nothing.
  std::snprintf(printed, sizeof printed, "%.2f", 1.5);
  EXPECT_STREQ(printed, GetParam()[0] == 'C' ? "1.50" : "1,50");
}

TEST_P(ValueText, ToText) {
  // Before it is filled, a box has a min above its max in x, 0.01 against -0.01, and prints just
  // these numbers.
  BoundingBox empty;
  // Floats get two decimals and a point in both locales. With hints on, a plus marks a value that
  // the two decimals do not give exactly: 0.1f gets one, 0.25 does not. Inside a vector an exact
  // component has a blank in that place, except at the end of the text. A colour prints as three
  // bytes without its alpha, so 0.5 gives 128, and a rotation as its Euler angles. A vector
  // without storage prints zeros.
  struct Row {
    ValueVariant value;
    bool hints;
    const char* text;
  } rows[] = {
      {ValueVariant::fromBool(true), false, "Yes"},
      {ValueVariant::fromBool(false), true, "No"},
      {ValueVariant::fromFloat(1.5f), false, "1.50"},
      {ValueVariant::fromFloat(1.5f), true, "1.50"},
      {ValueVariant::fromFloat(0.1f), true, "0.10+"},
      {ValueVariant::fromFloat(0.1f), false, "0.10"},
      {ValueVariant::fromFloat(0.25f), true, "0.25"},
      {ValueVariant::fromFloat(-2.345f), false, "-2.35"},  // -2.3450000286...
      {ValueVariant::fromFloat(0.125f), false, "0.12"},   // an exact half rounds to even
      {ValueVariant::fromFloat(2.675f), false, "2.67"},
      {ValueVariant::fromFloat(1e10f), false, "10000000000.00"},
      {ValueVariant::fromFloat(kFltMax), false, "340282346638528859811704183484516925440.00"},
      {ValueVariant::fromInt(-2147483647 - 1), false, "-2147483648"},
      {ValueVariant::fromInt(42), true, "42"},
      {ValueVariant::fromVector2({1.0f, 2.0f}), false, "1.00 2.00"},
      {ValueVariant::fromVector2({1.0f, 2.0f}), true, "1.00  2.00"},
      {ValueVariant::fromVector3({1.0f, 0.1f, 2.0f}), true, "1.00  0.10+ 2.00"},
      {ValueVariant::fromVector3({1.0f, 2.0f, 0.1f}), true, "1.00  2.00  0.10+"},
      {ValueVariant::fromVector3({-1.0f, 0.5f, 1234.5f}), false, "-1.00 0.50 1234.50"},
      {ValueVariant(ValueType::kVector3), false, "0.00 0.00 0.00"},
      {ValueVariant::fromVector4({1.0f, 2.0f, 3.0f, 4.0f}), false, "1.00 2.00 3.00 4.00"},
      {ValueVariant::fromRotation(eulerRotation(0.5f, 0.25f, -1.0f)), false, "0.50 0.25 -1.00"},
      {ValueVariant::fromColor(RgbaColor(1.0f, 0.5f, 0.0f, 0.3f)), false, "255 128 0"},
      {ValueVariant::fromColor(RgbaColor(0.3f, 0.2f, 0.1f, 1.0f)), true, "77 51 26"},
      {ValueVariant::fromText("hello world"), false, "hello world"},
      {ValueVariant(ValueType::kString), false, ""},
      {ValueVariant::fromBox(empty), false, "0.01 0.00 0.00 -0.01 0.00 0.00"},
      {ValueVariant::fromBox(empty), true, "0.01+ 0.00  0.00  -0.01+ 0.00  0.00"},
      {ValueVariant(), false, "<UNKNOWN VALUE TYPE>"},
      {ValueVariant::fromQuaternion(Quaternion()), false, "<UNKNOWN VALUE TYPE>"},
      {sample(ValueType::kPointList), true, "<UNKNOWN VALUE TYPE>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char buffer[128];
    // The answer says only whether the text fitted, so it is true for the types that print the
    // placeholder as well.
    EXPECT_TRUE(row.value.ToText(buffer, sizeof buffer, row.hints));
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST_P(ValueText, ToTextBufferRules) {
  char buffer[16];
  const ValueVariant f = ValueVariant::fromFloat(123.45f);
  // Six characters and the NUL need exactly seven bytes.
  EXPECT_TRUE(f.ToText(buffer, 7, false));
  EXPECT_STREQ(buffer, "123.45");
  std::memset(buffer, 'x', sizeof buffer);
  // One byte less: the text is cut to five characters, the NUL still fits, and the answer is
  // false. The x marks placed before the call show how far the write went.
  EXPECT_FALSE(f.ToText(buffer, 6, false));
  EXPECT_STREQ(buffer, "123.4");
  EXPECT_EQ(buffer[6], 'x');  // never beyond size bytes
  // With no room even for a NUL nothing may be written; a null buffer is refused in the same way.
  EXPECT_FALSE(f.ToText(buffer, 0, false));
  EXPECT_FALSE(f.ToText(nullptr, 16, false));

  const ValueVariant s = ValueVariant::fromText("abc");
  EXPECT_TRUE(s.ToText(buffer, 4, false));
  EXPECT_STREQ(buffer, "abc");
  // Text values are cut by the same rule as numbers, leaving two characters and the NUL.
  EXPECT_FALSE(s.ToText(buffer, 3, false));
  EXPECT_STREQ(buffer, "ab");
  const ValueVariant none(ValueType::kString);
  // No text still needs one byte for its NUL, so size 1 is enough and size 0 below is not.
  EXPECT_TRUE(none.ToText(buffer, 1, false));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(none.ToText(buffer, 0, false));

  const ValueVariant unknown;
  // The placeholder is cut like any other text: seven characters and the NUL.
  EXPECT_FALSE(unknown.ToText(buffer, 8, false));
  EXPECT_STREQ(buffer, "<UNKNOW");
}

// One text to be parsed into a variant of the given type. For a refused text the expected value is
// not looked at.
struct ParseRow {
  const char* name;
  ValueType type;
  const char* text;
  bool accepted;
  ValueVariant expected;  // for an accepted text
};

std::vector<ParseRow> parseRows() {
  // A bool is read from the words yes and no, their first letters in either case, or the numbers 1
  // and 0. The number may follow blanks and be followed by other characters, as in " 1abc", but a
  // word must start at once, so " yes" is refused. Other numbers are refused and not taken as
  // true.
  auto B = ValueVariant::fromBool;
  // Three whole numbers are bytes and three decimals are components, so 1 1 1 is nearly black and
  // 1.0 1.0 1.0 is white. Alpha is 1 unless a fourth number gives it. Hexadecimal needs exactly
  // six digits, with or without the # sign; a lone 800000 is therefore read as hexadecimal, giving
  // a red of 128.
  auto C = [](float r, float g, float b, float a) { return ValueVariant::fromColor(RgbaColor(r, g, b, a)); };
  // One byte step, 1 / 255, so that expected colours can be written as a byte times k.
  const float k = 0.003921569f;
  BoundingBox box;
  box.Set(0.0f, -1.0f, 0.5f, 1.0f, 2.0f, 3.0f);
  // Numbers are read from the front and what follows is ignored: 12abc gives 12, and 3.9 gives the
  // int 3. An int that is too large stops at the maximum, but a float out of range is refused, as
  // are nan, inf and hexadecimal floats. The decimal sign is the point in both locales, so 2,5
  // gives 2 and 1,2 is one number too few for a vector. Types with several numbers need all of
  // them.
  return {
      {"bool Yes", ValueType::kBool, "Yes", true, B(true)},
      {"bool y", ValueType::kBool, "y", true, B(true)},
      {"bool 1", ValueType::kBool, "1", true, B(true)},
      {"bool 1 and more", ValueType::kBool, " 1abc", true, B(true)},
      {"bool no", ValueType::kBool, "no", true, B(false)},
      {"bool 0", ValueType::kBool, "0", true, B(false)},
      {"bool N", ValueType::kBool, "N", true, B(false)},
      {"bool 2", ValueType::kBool, "2", false, {}},
      {"bool -1", ValueType::kBool, "-1", false, {}},
      {"bool true", ValueType::kBool, "true", false, {}},
      {"bool blank first", ValueType::kBool, " yes", false, {}},
      {"bool empty", ValueType::kBool, "", false, {}},
      {"int", ValueType::kInt, "12abc", true, ValueVariant::fromInt(12)},
      {"int negative", ValueType::kInt, "  -5", true, ValueVariant::fromInt(-5)},
      {"int from a decimal", ValueType::kInt, "3.9", true, ValueVariant::fromInt(3)},
      {"int too large", ValueType::kInt, "99999999999", true, ValueVariant::fromInt(kIntMax)},
      {"int letters", ValueType::kInt, "abc", false, {}},
      {"float", ValueType::kFloat, "1.5", true, ValueVariant::fromFloat(1.5f)},
      {"float exponent", ValueType::kFloat, "-0.25e1", true, ValueVariant::fromFloat(-2.5f)},
      {"float comma is no decimal point", ValueType::kFloat, "2,5", true, ValueVariant::fromFloat(2.0f)},
      {"float nan", ValueType::kFloat, "nan", false, {}},
      {"float inf", ValueType::kFloat, "inf", false, {}},
      {"float infinity", ValueType::kFloat, "-Infinity", false, {}},
      {"float hexadecimal", ValueType::kFloat, "0x1p3", false, {}},
      {"float beyond range", ValueType::kFloat, "1e39", false, {}},
      {"float letters", ValueType::kFloat, "abc", false, {}},
      {"vector2", ValueType::kVector2, "  3\t4 junk", true, ValueVariant::fromVector2({3.0f, 4.0f})},
      {"vector2 missing value", ValueType::kVector2, "1 x", false, {}},
      {"vector2 comma", ValueType::kVector2, "1,2", false, {}},
      {"vector3", ValueType::kVector3, "1 2 3", true, ValueVariant::fromVector3({1.0f, 2.0f, 3.0f})},
      {"vector3 short", ValueType::kVector3, "1 2", false, {}},
      {"vector3 nan", ValueType::kVector3, "1 nan 3", false, {}},
      {"vector4", ValueType::kVector4, "1 2 3 4", true, ValueVariant::fromVector4({1.0f, 2.0f, 3.0f, 4.0f})},
      {"rotation", ValueType::kRotation, "0.5 0.25 -1", true,
       ValueVariant::fromRotation(eulerRotation(0.5f, 0.25f, -1.0f))},
      {"rotation short", ValueType::kRotation, "1 2", false, {}},
      {"colour bytes", ValueType::kColor, "1 1 1", true, C(k, k, k, 1.0f)},
      {"colour bytes clamp", ValueType::kColor, "300 -5 255", true, C(1.0f, 0.0f, 255 * k, 1.0f)},
      {"colour floats", ValueType::kColor, "1.0 1.0 1.0", true, C(1.0f, 1.0f, 1.0f, 1.0f)},
      {"colour floats with alpha", ValueType::kColor, "0.2 0.4 0.6 0.5", true, C(0.2f, 0.4f, 0.6f, 0.5f)},
      {"colour hexadecimal", ValueType::kColor, "#FF8000", true, C(1.0f, 128 * k, 0.0f, 1.0f)},
      {"colour hexadecimal without #", ValueType::kColor, "ff8000", true, C(1.0f, 128 * k, 0.0f, 1.0f)},
      {"colour number as hexadecimal", ValueType::kColor, "800000", true, C(128 * k, 0.0f, 0.0f, 1.0f)},
      {"colour short hexadecimal", ValueType::kColor, "FF80", false, {}},
      {"colour long hexadecimal", ValueType::kColor, "#FF80001", false, {}},
      {"colour bad digit", ValueType::kColor, "#GG8000", false, {}},
      {"colour two numbers", ValueType::kColor, "1 2", false, {}},
      {"colour nan", ValueType::kColor, "nan nan nan", false, {}},
      {"colour empty", ValueType::kColor, "", false, {}},
      {"text", ValueType::kString, "any text", true, ValueVariant::fromText("any text")},
      {"no text", ValueType::kString, nullptr, true, ValueVariant(ValueType::kString)},
      {"box", ValueType::kBox, "0 -1 0.5 1 2 3", true, ValueVariant::fromBox(box)},
      {"box short", ValueType::kBox, "0 0 0 1 2", false, {}},
      {"none", ValueType::kNone, "1 2 3 4", false, {}},
      {"quaternion", ValueType::kQuaternion, "1 0 0 0", false, {}},
      {"point list", ValueType::kPointList, "1 2 3", false, {}},
      {"null float", ValueType::kFloat, nullptr, false, {}},
  };
}

TEST_P(ValueText, ParseText) {
  for (const ParseRow& row : parseRows()) {
    SCOPED_TRACE(row.name);
    // A variant with old contents, to see that a refusal keeps them.
    ValueVariant v(row.type);
    // Storage exists before the call, so a refused text must leave both the storage and its
    // contents as they were.
    v.AllocateStorage();
    // A value other than zero, so that a refusal which resets the float is noticed.
    if (row.type == ValueType::kFloat) v.setFloat(9.0f);
    const ValueVariant before(v);
    EXPECT_EQ(v.ParseText(row.text), row.accepted);
    if (!row.accepted) {
      // A refused text may not leave a half-read value behind, for instance the first number of 1
      // 2 in a vector of three.
      EXPECT_TRUE(sameValue(v, before)) << show(v);
      continue;
    }
    // Byte times k differs from the parsed component by rounding, so colours get a tolerance while
    // the other types must match exactly.
    if (row.type == ValueType::kColor) {
      ASSERT_EQ(v.type(), ValueType::kColor);
      float actual[8];
      float expected[8];
      floatsOf(v, actual);
      floatsOf(row.expected, expected);
      expectNearFloats(actual, expected, 4);
    } else {
      EXPECT_TRUE(sameValue(v, row.expected)) << show(v);
    }
  }
}

TEST_P(ValueText, ParseTextAllocatesStorageFirst) {
  ValueVariant v(ValueType::kVector3);
  // The text is refused, yet the vector has storage afterwards. A refusal thus keeps the value but
  // not the state of being without storage.
  EXPECT_FALSE(v.ParseText("1 x"));
  EXPECT_TRUE(v.hasStorage());
}

TEST_P(ValueText, PrintedValuesParseBack) {
  // These samples survive two decimals without loss, for example 2.0 as 2.00. A colour would not
  // come back whole, because its text leaves out the alpha.
  for (ValueType t : {ValueType::kBool, ValueType::kInt, ValueType::kVector2, ValueType::kVector3,
                      ValueType::kVector4, ValueType::kString}) {
    SCOPED_TRACE(typeName(t));
    const ValueVariant original = sample(t);
    char text[128];
    ASSERT_TRUE(original.ToText(text, sizeof text, false));
    // Only the tag is set, so the parser has to provide the storage itself.
    ValueVariant parsed(t);
    ASSERT_TRUE(parsed.ParseText(text)) << text;
    EXPECT_TRUE(parsed.Equals(original)) << text;
  }
}

// --- stream ---------------------------------------------------------------------------------

Bytes written(const ValueVariant& v, ResultCode* outResult = nullptr) {
  BinaryStreamWriter writer;
  const ResultCode result = v.Write(writer);
  // The bytes are returned even when writing fails, so a caller can look at the incomplete record
  // as well.
  if (outResult != nullptr) *outResult = result;
  return writer.bytes();
}

ResultCode readInto(const Bytes& bytes, ValueVariant* out) {
  // The reader looks at the caller's bytes directly, so they have to live through the call; a
  // temporary passed as the argument does.
  MemoryStreamReader reader(bytes.data(), bytes.size());
  return out->Read(reader);
}

TEST(ValueVariantStream, EveryTypeRoundTrips) {
  for (ValueType t : kAllTypes) {
    // These two types have no payload in the stream, and writing them reports a failure; a test
    // below covers them.
    if (t == ValueType::kNone || t == ValueType::kQuaternion) continue;
    SCOPED_TRACE(typeName(t));
    ValueVariant original = sample(t);
    // The index travels in the upper half of the type word, so it must come back along with the
    // value.
    original.setElementIndex(0x1234);
    // Starts as a failure, so that kOk can only come from the write.
    ResultCode result = kFailed;
    const Bytes bytes = written(original, &result);
    EXPECT_EQ(result, kOk);
    ValueVariant read;
    EXPECT_EQ(readInto(bytes, &read), kOk);
    EXPECT_TRUE(sameValue(read, original)) << show(read);
    EXPECT_EQ(read.elementIndex(), 0x1234);
  }
  // The empty text and no text have one stream form: the NUL alone, read as no text.
  for (const ValueVariant& text : {ValueVariant(ValueType::kString), ValueVariant::fromText("")}) {
    ValueVariant read;
    EXPECT_EQ(readInto(written(text), &read), kOk);
    EXPECT_EQ(read.type(), ValueType::kString);
    EXPECT_EQ(read.text(), nullptr);
  }
  // Two edge cases: a list with a count of 0 and no points, and a rotation in which no form was
  // ever set.
  for (const ValueVariant& extra : {pointList({}), ValueVariant::fromRotation(Rotation())}) {
    SCOPED_TRACE(show(extra));
    ValueVariant read;
    EXPECT_EQ(readInto(written(extra), &read), kOk);
    EXPECT_TRUE(sameValue(read, extra)) << show(read);
  }
}

TEST(ValueVariantStream, RecordLayout) {
  struct Row {
    const char* name;
    ValueVariant value;
    Bytes bytes;
  };
  // Starts a byte string with one 32-bit word, as each record starts with its type word.
  auto word = [](std::uint32_t w) {
    Bytes b;
    AppendU32(&b, w);
    return b;
  };
  ValueVariant indexedFloat = ValueVariant::fromFloat(1.5f);
  indexedFloat.setElementIndex(2);
  // Records are little-endian and begin with the type word: the tag in the lower 16 bits, then the
  // element index, so tag 2 with index 2 is 02 00 02 00. A bool takes one byte, an int or float
  // four, so -2 is FE FF FF FF. Text has no length field and ends with a NUL. A rotation adds its
  // own record, with the flag byte first.
  Row rows[] = {
      {"float with element index", indexedFloat, {0x02, 0x00, 0x02, 0x00, /* 1.5f */ 0x00, 0x00, 0xC0, 0x3F}},
      {"bool", ValueVariant::fromBool(true), {0x01, 0x00, 0x00, 0x00, 0x01}},
      {"int", ValueVariant::fromInt(-2), {0x03, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"text", ValueVariant::fromText("ab"), {0x16, 0x00, 0x00, 0x00, 'a', 'b', 0x00}},
      {"no text", ValueVariant(ValueType::kString), {0x16, 0x00, 0x00, 0x00, 0x00}},
      {"euler rotation", ValueVariant::fromRotation(eulerRotation(1.5f, 0.0f, 0.0f)),
       {0x14, 0x00, 0x00, 0x00, /* Euler angles follow */ 0x01, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(written(row.value), row.bytes);
  }
  Bytes points = word(23);
  // A point list has its count after the type word, then three floats for each point without
  // padding.
  AppendU32(&points, 1);
  // Appends the bit pattern of the float; converting the value to an integer would write 1 instead
  // of the bytes of 1.0f.
  for (float f : {1.0f, 2.0f, 3.0f}) AppendU32(&points, std::bit_cast<std::uint32_t>(f));
  EXPECT_EQ(written(pointList({{1.0f, 2.0f, 3.0f}})), points);
}

TEST(ValueVariantStream, NoneAndQuaternionHaveNoPayload) {
  for (ValueType t : {ValueType::kNone, ValueType::kQuaternion}) {
    SCOPED_TRACE(typeName(t));
    // Starts as kOk, so that the failure must come from the write.
    ResultCode result = kOk;
    const Bytes bytes = written(sample(t), &result);
    EXPECT_EQ(result, kFailed);
    EXPECT_EQ(bytes.size(), 4u);  // the type word alone
    ValueVariant read;
    // Reading fails with the same code, not with the one for a short stream, and the tag from the
    // type word is kept.
    EXPECT_EQ(readInto(bytes, &read), kFailed);
    EXPECT_EQ(read.type(), t);
  }
}

TEST(ValueVariantStream, UnknownTagsFail) {
  for (std::uint32_t tag : {4u, 13u, 17u, 18u, 25u, 0xFFu}) {
    SCOPED_TRACE(tag);
    Bytes bytes;
    // The index of 7 fills the upper half of the word, so only the lower half may be used to look
    // up the type.
    AppendU32(&bytes, tag | (7u << 16));
    // Four more bytes follow, so the failure is due to the tag and not to the end of the data.
    AppendU32(&bytes, 0);
    ValueVariant read = ValueVariant::fromText("old");
    EXPECT_EQ(readInto(bytes, &read), kReadFailed);
    // The old text is gone as well: after an unknown tag the variant is empty and does not keep
    // its former value.
    EXPECT_EQ(read.type(), ValueType::kNone);
  }
}

TEST(ValueVariantStream, PointCountIsCheckedAgainstTheBytesLeft) {
  // The count comes from the stream and has to be tested before memory is allocated for it:
  // 0x7FFFFFFF points of 12 bytes would be about 24 GiB. 0xFFFFFFFF is -1 as a signed count. In
  // the last row three points need 36 bytes and only 24 are there.
  struct Row {
    const char* name;
    std::uint32_t count;
    int pointsPresent;
  } rows[] = {
      {"huge count", 0x7FFFFFFFu, 1},
      {"negative count", 0xFFFFFFFFu, 1},
      {"one point short", 3, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes;
    AppendU32(&bytes, 23);
    AppendU32(&bytes, row.count);
    // Three floats for each point that is really present.
    for (int i = 0; i < row.pointsPresent * 3; ++i) AppendU32(&bytes, std::bit_cast<std::uint32_t>(1.0f));
    MemoryStreamReader reader(bytes.data(), bytes.size());
    ValueVariant read;
    EXPECT_EQ(read.Read(reader), kReadFailed);
    EXPECT_EQ(read.pointCount(), 0);
    std::int32_t after = 0;
    // The points are still unread behind the count, so there would be bytes for an int. The
    // failure stays with the reader, and later reads cannot carry on from the middle of a broken
    // record.
    EXPECT_EQ(reader.ReadInt32(&after), kReadFailed);  // the stream stays failed
  }
}

TEST(ValueVariantStream, TruncatedRecordsFailAtEveryLength) {
  for (ValueType t : kAllTypes) {
    if (t == ValueType::kNone || t == ValueType::kQuaternion) continue;
    SCOPED_TRACE(typeName(t));
    const Bytes whole = written(sample(t));
    // Runs from an empty stream to one byte short of the whole record. For text the last cut
    // removes only the NUL, and that too must fail instead of reading beyond the end.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      // A new variant for each length, so an earlier partial read cannot influence the next one.
      ValueVariant read;
      EXPECT_EQ(readInto(cut, &read), kReadFailed) << n << " bytes";
    }
  }
}

TEST(ValueVariantStream, ReadReplacesOldStorage) {
  ValueVariant v = sample(ValueType::kPointList);
  // The variant owns a point list and must replace it by the text; the second read goes the other
  // way, from text to points.
  EXPECT_EQ(readInto(written(ValueVariant::fromText("new")), &v), kOk);
  EXPECT_STREQ(v.text(), "new");
  EXPECT_EQ(readInto(written(sample(ValueType::kPointList)), &v), kOk);
  EXPECT_EQ(v.pointCount(), 2);
}

}  // namespace
}  // namespace kestrane
