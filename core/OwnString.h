// OwnString: the player's owned, growable character string; StringList: a
// list of owned strings made by splitting a text; and the null-safe C-string
// functions beside them. Copies into caller buffers take the buffer's size
// and always leave a terminated text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/PointerArray.h"
#include "core/ResultCode.h"

namespace kestrane {

class BinaryStreamReader;
class BinaryStreamWriter;

// Length of the text; 0 for null.
[[nodiscard]] int NullSafeLength(const char* text);
// Byte-wise order of two texts (bytes unsigned): -1, 0 or 1. The same pointer
// (both null included) is equal; a null text orders before any other.
[[nodiscard]] int NullSafeCompare(const char* a, const char* b);
// Copies the source (null: the empty text) into a target of size bytes, cut to
// size - 1 characters and terminated. Nothing for a null target or size 0.
char* NullSafeCopy(char* target, const char* source, std::size_t size);
// As NullSafeCopy, and the rest of the size bytes are zero-filled.
char* NullSafeCopyN(char* target, const char* source, std::size_t size);
// Appends the source to the text in a target of size bytes, cut to fit and
// terminated. Nothing when either is null or the target has no terminator
// within size.
char* AppendCString(char* target, const char* source, std::size_t size);

template <std::size_t N>
char* NullSafeCopy(char (&target)[N], const char* source) {
  return NullSafeCopy(target, source, N);
}
template <std::size_t N>
char* AppendCString(char (&target)[N], const char* source) {
  return AppendCString(target, source, N);
}

class OwnString {
 public:
  OwnString() = default;
  explicit OwnString(const char* text);
  OwnString(const OwnString& other);
  OwnString(OwnString&& other) noexcept;
  OwnString& operator=(const OwnString& other);
  OwnString& operator=(OwnString&& other) noexcept;
  ~OwnString();

  // Frees the buffer; capacity, length 0 and no buffer.
  void Clear();
  // Takes n characters of the text (null: Clear). n must be within the text.
  void AssignN(const char* text, int n);
  void Assign(const char* text);
  // Takes at most n characters of the text (null: Clear).
  void AssignPrefix(const char* text, int n);
  // Copies the other string; a null other empties the text, keeping the buffer.
  void AssignFrom(const OwnString* other);
  void AppendN(const char* text, int n);
  void Append(const char* text);
  void AppendInt(int value);
  // Characters [begin, end) of the text; a negative end counts from its end.
  void AssignRange(const char* text, int begin, int end);
  // count characters from position; a negative position counts from the end.
  void AssignSubstring(const char* text, int position, int count);
  // Index of the first occurrence at or after start, or -1.
  [[nodiscard]] int Find(const char* text, int start) const;
  // Index of the last occurrence starting at or before start, or -1.
  [[nodiscard]] int FindLast(const char* text, int start) const;
  void ReplaceAll(const char* find, const char* replacement);
  [[nodiscard]] bool Equals(const char* text) const;
  void ToLower();
  void ToUpper();
  // Reads a decimal int ("%d"); false when empty or not a number. Values
  // beyond the int range saturate.
  [[nodiscard]] bool ParseInt(int* outValue) const;
  [[nodiscard]] ResultCode Write(BinaryStreamWriter& stream) const;
  [[nodiscard]] ResultCode Read(BinaryStreamReader& stream);

  // The text, or null when there is no buffer.
  [[nodiscard]] const char* text() const { return mBuffer; }
  // The text, or "" when there is no buffer.
  [[nodiscard]] const char* textOrEmpty() const { return mBuffer != nullptr ? mBuffer : ""; }
  [[nodiscard]] int length() const { return mLength; }
  [[nodiscard]] int capacity() const { return mCapacity; }
  [[nodiscard]] bool hasBuffer() const { return mBuffer != nullptr; }
  [[nodiscard]] bool empty() const { return mLength == 0; }

 private:
  void emptyText();
  // Makes the buffer hold at least needed bytes, keeping the text.
  void growKeeping(int needed);

  int mCapacity = 0;
  int mLength = 0;
  char* mBuffer = nullptr;
};

// A list of owned strings; Compare orders them by text.
class StringList : public PointerArray {
 public:
  StringList() = default;
  StringList(const char* text, const char* delimiter, int maximumCount);
  ~StringList() override;

  // Splits the text on the delimiter into at most maximumCount elements (a
  // negative maximum: no limit); the rest beyond the maximum is dropped.
  // Answers the count.
  int Split(const char* text, const char* delimiter, int maximumCount);
  // Every element's text, with the separator between elements.
  void Join(const char* separator, OwnString* out) const;
  // Deletes every element; the element array stays.
  void Clear();
  int Compare(const Element* a, const Element* b) const override;

  [[nodiscard]] OwnString* at(int index) const { return getAs<OwnString>(index); }
  // Appends an owned copy of the text.
  bool appendText(const char* text);
};

}  // namespace kestrane
