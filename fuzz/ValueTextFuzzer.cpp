// libFuzzer target of the value layer's two readers of untrusted input:
// ValueVariant::ParseText (page and stream texts) and ValueVariant::Read over a
// memory reader. Every value that either produces is then printed, converted,
// combined and written, and a written value must read back to the same bytes.
//
// Input: byte 0 selects the reader. Bit 7 clear: ParseText with the tag chosen
// by byte 0 modulo 13, of the text in the remaining bytes (up to a NUL). Bit 7
// set: a sequence of value records in the remaining bytes.
#include "core/BinaryStream.h"
#include "core/DisplayUnits.h"
#include "core/ExpressionValueForms.h"
#include "core/OwnString.h"
#include "core/ValueVariant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kestrane::BinaryStreamWriter;
using kestrane::Failed;
using kestrane::MemoryStreamReader;
using kestrane::ValueType;
using kestrane::ValueVariant;

constexpr ValueType kTags[] = {
    ValueType::kNone,    ValueType::kBool,       ValueType::kFloat,    ValueType::kInt,   ValueType::kVector2,
    ValueType::kVector3, ValueType::kVector4,    ValueType::kQuaternion, ValueType::kRotation, ValueType::kColor,
    ValueType::kString,  ValueType::kPointList, ValueType::kBox,
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Prints, converts and rescales the value in every way a caller may.
void exercise(const ValueVariant& value) {
  char buffer[512];
  for (int size : {0, 1, 7, 64, 512}) {
    for (bool hints : {false, true}) {
      value.ToText(buffer, size, hints);
      if (size > 0) check(buffer[size - 1] == '\0');
    }
  }
  for (bool pretty : {false, true}) {
    kestrane::FormatExpressionValue(value, buffer, sizeof buffer, pretty);
    check(buffer[sizeof buffer - 1] == '\0');
    kestrane::OwnString text;
    value.GetText(&text, pretty);
  }
  for (ValueType target : kTags) {
    ValueVariant converted(value);
    converted.ConvertTo(target);
  }
  for (kestrane::DisplayUnitCode code : {2u, 3u, 4u, 6u, 7u, 8u, 9u}) {
    ValueVariant shown(value);
    kestrane::ConvertToDisplayUnits(shown, code);
    kestrane::ConvertFromDisplayUnits(shown, code);
  }
  ValueVariant scratch(value);
  scratch.Scale(-1.5f);
  scratch.SetFromFloat(value.Magnitude());
  scratch.AssignMagnitude(scratch);
  scratch.Abs(value);
  scratch.Ceil(value);
  scratch.Floor(value);
  scratch.Round(value);
  scratch.ConvertToNumber(true);
}

void combine(const ValueVariant& a, const ValueVariant& b) {
  ValueVariant r(a);
  r.Add(b);
  r.Assign(a);
  r.Subtract(b);
  r.Assign(a);
  r.Multiply(b);
  r.Assign(a);
  r.Divide(b);
  r.Assign(a);
  r.Modulo(b);
  (void)a.Equals(b);
  (void)a.EqualsWithin(b, 0.5f);
  (void)a.IsInRange(a, b);
  (void)ValueVariant::Compare(a, b);
  ValueType convertA = ValueType::kNone;
  ValueType convertB = ValueType::kNone;
  for (int op = 0; op <= 4; ++op) (void)kestrane::BinaryOperatorTypes(op, a.type(), b.type(), &convertA, &convertB);
}

// A value written and read back writes the same bytes again.
void checkStreamRoundTrip(const ValueVariant& value) {
  BinaryStreamWriter first;
  if (Failed(value.Write(first))) return;
  MemoryStreamReader reader(first.data(), static_cast<std::size_t>(first.size()));
  ValueVariant reread;
  check(reread.Read(reader) == kestrane::kOk);
  check(reader.Remaining() == 0);
  BinaryStreamWriter second;
  check(reread.Write(second) == kestrane::kOk);
  check(first.bytes() == second.bytes());
}

void fuzzText(const std::uint8_t* data, std::size_t size, std::uint8_t mode) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const ValueType tag = kTags[mode % 13];
  ValueVariant value(tag);
  const bool accepted = value.ParseText(text.c_str());
  exercise(value);
  checkStreamRoundTrip(value);
  if (!accepted) return;
  // What ParseText accepted prints as a text that it accepts again.
  char printed[512];
  if (value.ToText(printed, sizeof printed, false) && tag != ValueType::kNone) {
    ValueVariant again(tag);
    check(again.ParseText(printed));
  }
}

void fuzzStream(const std::uint8_t* data, std::size_t size) {
  MemoryStreamReader reader(data, size);
  std::vector<ValueVariant> values;
  for (int i = 0; i < 64; ++i) {
    ValueVariant value;
    if (Failed(value.Read(reader))) break;
    exercise(value);
    checkStreamRoundTrip(value);
    if (!values.empty()) {
      combine(values.back(), value);
      combine(value, values.back());
    }
    values.push_back(std::move(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 0x80) != 0) {
    fuzzStream(data + 1, size - 1);
  } else {
    fuzzText(data + 1, size - 1, data[0]);
  }
  return 0;
}
