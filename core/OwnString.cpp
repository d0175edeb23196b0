/*
 * Implements the null-tolerant C-string helpers, the growable OwnString and the StringList built
 * on it. Assignments funnel into AssignN and appends into AppendN; their sibling methods mostly
 * work out which characters to pass on. While a buffer exists, mBuffer[mLength] is zero and
 * mCapacity is at least mLength + 1; without one, both numbers are 0. Clear gives the buffer up,
 * while emptyText keeps it for reuse. StringList holds heap-allocated OwnString items in its
 * PointerArray base, so it must delete them before dropping the slots.
 */
#include "core/OwnString.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/BinaryStream.h"

namespace kestrane {

namespace {

// The cap of INT_MAX - 1 leaves room for the terminator, so length + 1 still fits the int
// capacity.
int clampedLength(std::size_t n) { return n > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(n); }

// Copies the first n characters of text, zero-padding where the text is
// shorter, as a bounded copy does; source and target may overlap.
void copyPadded(char* target, const char* text, int n) {
  const std::size_t avail = strnlen(text, static_cast<std::size_t>(n));
  std::memmove(target, text, avail);
  if (avail < static_cast<std::size_t>(n)) {
    std::memset(target + avail, 0, static_cast<std::size_t>(n) - avail);
  }
}

}  // namespace

int NullSafeLength(const char* text) {
  return text == nullptr ? 0 : clampedLength(std::strlen(text));
}

int NullSafeCompare(const char* a, const char* b) {
  // This also settles the case of two null pointers, so at most one is null in the tests below.
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  const int r = std::strcmp(a, b);  // compares the bytes as unsigned char
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}

char* NullSafeCopy(char* target, const char* source, std::size_t size) {
  if (target == nullptr || size == 0) return target;
  if (source == nullptr) source = "";
  // One byte is held back for the terminator: with size 4, "hello" gives n = 3 and the target
  // becomes "hel".
  const std::size_t n = strnlen(source, size - 1);
  std::memmove(target, source, n);
  target[n] = '\0';
  return target;
}

char* NullSafeCopyN(char* target, const char* source, std::size_t size) {
  if (target == nullptr || size == 0) return target;
  if (source == nullptr) source = "";
  const std::size_t n = strnlen(source, size - 1);
  std::memmove(target, source, n);
  // n is at most size - 1, so at least one zero is written and the text ends up terminated.
  std::memset(target + n, 0, size - n);
  return target;
}

char* AppendCString(char* target, const char* source, std::size_t size) {
  if (target == nullptr || source == nullptr || size == 0) return target;
  const std::size_t used = strnlen(target, size);
  if (used >= size) return target;  // no terminator within the buffer
  // used is below size here, so the subtraction cannot wrap. With size 8, a target "abcd" and a
  // source "efghij", used is 4 and n is 3, giving "abcdefg".
  const std::size_t n = strnlen(source, size - 1 - used);
  std::memmove(target + used, source, n);
  target[used + n] = '\0';
  return target;
}

// --- OwnString ---

OwnString::OwnString(const char* text) { Assign(text); }

// A source without a buffer leaves the default members, so the copy has no buffer either.
// Otherwise the copy allocates for the source's length, not its capacity.
OwnString::OwnString(const OwnString& other) {
  if (other.mBuffer != nullptr) AssignN(other.mBuffer, other.mLength);
}

OwnString::OwnString(OwnString&& other) noexcept
    : mCapacity(std::exchange(other.mCapacity, 0)),
      mLength(std::exchange(other.mLength, 0)),
      mBuffer(std::exchange(other.mBuffer, nullptr)) {}

OwnString& OwnString::operator=(const OwnString& other) {
  if (this != &other) {
    if (other.mBuffer == nullptr) {
      Clear();
    } else {
      AssignN(other.mBuffer, other.mLength);
    }
  }
  return *this;
}

OwnString& OwnString::operator=(OwnString&& other) noexcept {
  if (this != &other) {
    // The old buffer must be freed before the pointer is overwritten. The source is left with no
    // buffer and zero sizes, so its destructor frees nothing.
    Clear();
    mCapacity = std::exchange(other.mCapacity, 0);
    mLength = std::exchange(other.mLength, 0);
    mBuffer = std::exchange(other.mBuffer, nullptr);
  }
  return *this;
}

OwnString::~OwnString() { Clear(); }

void OwnString::Clear() {
  delete[] mBuffer;
  mBuffer = nullptr;
  mCapacity = 0;
  mLength = 0;
}

void OwnString::emptyText() {
  if (mBuffer != nullptr) mBuffer[0] = '\0';
  mLength = 0;
}

// Reuses the buffer when n + 1 bytes fit and otherwise allocates exactly that many, so the
// capacity never shrinks here except through a null text. The length becomes n even if the text
// ends earlier; the gap is zero-filled. The text may be part of this string, as AssignRange on its
// own text would make it.
void OwnString::AssignN(const char* text, int n) {
  if (text == nullptr) {
    Clear();
    return;
  }
  if (n < 0) n = 0;
  if (n > INT_MAX - 1) n = INT_MAX - 1;
  if (mCapacity < n + 1) {
    char* fresh = new char[static_cast<std::size_t>(n) + 1];
    copyPadded(fresh, text, n);  // before the old buffer goes: text may live in it
    delete[] mBuffer;
    mBuffer = fresh;
    mCapacity = n + 1;
  } else {
    copyPadded(mBuffer, text, n);
  }
  // copyPadded writes exactly n bytes and no terminator, so it is added here.
  mBuffer[n] = '\0';
  mLength = n;
}

void OwnString::Assign(const char* text) { AssignN(text, NullSafeLength(text)); }

void OwnString::AssignPrefix(const char* text, int n) {
  if (text == nullptr) {
    Clear();
    return;
  }
  if (n < 0) n = 0;
  // strnlen stops at the terminator or after n characters, so the length handed on never exceeds
  // the real text and no padding arises.
  AssignN(text, static_cast<int>(strnlen(text, static_cast<std::size_t>(n))));
}

void OwnString::AssignFrom(const OwnString* other) {
  if (other == nullptr) {
    emptyText();
    return;
  }
  // A string without a buffer passes null here and so ends in Clear, whereas a null pointer to the
  // string keeps the buffer.
  AssignN(other->mBuffer, other->mLength);
}

void OwnString::growKeeping(int needed) {
  if (mCapacity >= needed) return;
  char* fresh = new char[static_cast<std::size_t>(needed)];
  if (mLength > 0) std::memcpy(fresh, mBuffer, static_cast<std::size_t>(mLength));
  fresh[mLength] = '\0';
  delete[] mBuffer;
  mBuffer = fresh;
  mCapacity = needed;
}

void OwnString::AppendN(const char* text, int n) {
  if (text == nullptr || n <= 0) return;
  // An append that would take the length past INT_MAX - 1 is dropped whole. Subtracting on this
  // side keeps the test itself from overflowing.
  if (n > INT_MAX - 1 - mLength) return;
  const int needed = mLength + n + 1;
  if (mCapacity < needed) {
    char* fresh = new char[static_cast<std::size_t>(needed)];
    if (mLength > 0) std::memcpy(fresh, mBuffer, static_cast<std::size_t>(mLength));
    copyPadded(fresh + mLength, text, n);  // text may live in the old buffer
    delete[] mBuffer;
    mBuffer = fresh;
    mCapacity = needed;
  } else {
    // copyPadded measures the text before it writes, so appending a string to itself works: "ab"
    // is measured as 2 characters, then copied behind itself to give "abab".
    copyPadded(mBuffer + mLength, text, n);
  }
  mLength += n;
  mBuffer[mLength] = '\0';
}

void OwnString::Append(const char* text) { AppendN(text, NullSafeLength(text)); }

void OwnString::AppendInt(int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  Append(digits);
}

// Clamps both ends to the text before copying. For "hello" with begin 1 and end -1, end becomes 4
// and the result is "ell". A negative begin means 0, not a count from the end, and an empty range
// empties the string but keeps its buffer.
void OwnString::AssignRange(const char* text, int begin, int end) {
  const int total = NullSafeLength(text);
  if (end < 0) end += total;
  if (end >= total) end = total;
  if (total > 0) {
    if (begin <= 0) begin = 0;
    if (begin < total && begin < end) {
      AssignN(text + begin, end - begin);
      return;
    }
  }
  emptyText();
}

// For "hello" with position -3 and count 10, position becomes 2 and count is cut to 3, giving
// "llo". A position still negative after adding the length starts at 0.
void OwnString::AssignSubstring(const char* text, int position, int count) {
  const int total = NullSafeLength(text);
  if (position < 0) {
    position += total;
    if (position < 0) position = 0;
  }
  if (position >= total) position = total;
  if (count < 0) count = 0;
  // Comparing with the remainder avoids adding position and count, which could overflow for a huge
  // count.
  if (count > total - position) count = total - position;
  if (total > 0 && position < total && count > 0) {
    AssignN(text + position, count);
  } else {
    emptyText();
  }
}

// The start is clamped into 0..mLength first, and an empty or null search text matches right
// there, even in an empty string.
int OwnString::Find(const char* text, int start) const {
  if (start < 0) start = 0;
  if (start > mLength) start = mLength;
  if (text == nullptr || text[0] == '\0') return start;
  if (mLength <= 0) return -1;
  const std::size_t at = std::string_view(mBuffer, static_cast<std::size_t>(mLength))
                             .find(text, static_cast<std::size_t>(start));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The start limits where a match may begin, not where it ends: in "abcabc", searching "abc" from 2
// gives 0 and from 3 gives 3.
int OwnString::FindLast(const char* text, int start) const {
  if (start < 0) start = 0;
  if (start > mLength) start = mLength;
  if (text == nullptr || text[0] == '\0') return start;
  if (mLength <= 0) return -1;
  const std::size_t at = std::string_view(mBuffer, static_cast<std::size_t>(mLength))
                             .rfind(text, static_cast<std::size_t>(start));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Replaces matches from left to right without overlap and does not search the inserted text again:
// "aaa" with "aa" replaced by "b" becomes "ba". A null replacement removes the matches. If the
// result would exceed INT_MAX - 1 characters, the string stays as it was.
void OwnString::ReplaceAll(const char* find, const char* replacement) {
  if (find == nullptr || find[0] == '\0' || mLength <= 0 || find == replacement) return;
  const std::string_view whole(mBuffer, static_cast<std::size_t>(mLength));
  const std::string_view what(find);
  if (whole.find(what) == std::string_view::npos) return;
  const std::string_view with =
      replacement != nullptr ? std::string_view(replacement) : std::string_view();

  // Built aside and copied in at the end, so that find and replacement may
  // point into this string's own buffer.
  std::size_t total = 0;
  // The first pass only adds up the final size. The second must walk the same matches, or the
  // allocation would not fit what it writes.
  for (std::size_t from = 0;;) {
    const std::size_t at = whole.find(what, from);
    if (at == std::string_view::npos) {
      total += whole.size() - from;
      break;
    }
    total += (at - from) + with.size();
    from = at + what.size();
  }
  if (total > static_cast<std::size_t>(INT_MAX - 1)) return;
  char* result = new char[total + 1];
  char* out = result;
  for (std::size_t from = 0;;) {
    const std::size_t at = whole.find(what, from);
    if (at == std::string_view::npos) {
      std::memcpy(out, whole.data() + from, whole.size() - from);
      out += whole.size() - from;
      break;
    }
    std::memcpy(out, whole.data() + from, at - from);
    out += at - from;
    if (!with.empty()) std::memcpy(out, with.data(), with.size());
    out += with.size();
    from = at + what.size();
  }
  *out = '\0';
  const int n = static_cast<int>(total);
  // The finished text is adopted as the new buffer only if the old one is too small; otherwise it
  // is copied back, which keeps the larger capacity.
  if (mCapacity < n + 1) {
    delete[] mBuffer;
    mBuffer = result;
    mCapacity = n + 1;
  } else {
    std::memcpy(mBuffer, result, total + 1);
    delete[] result;
  }
  mLength = n;
}

// A string without a buffer equals only a null text, not "".
bool OwnString::Equals(const char* text) const { return NullSafeCompare(mBuffer, text) == 0; }

void OwnString::ToLower() {
  for (int i = 0; i < mLength; ++i) {
    // Only ASCII letters change; bytes outside A to Z, such as those of UTF-8 sequences, stay as
    // they are.
    if (mBuffer[i] >= 'A' && mBuffer[i] <= 'Z') mBuffer[i] = static_cast<char>(mBuffer[i] + 32);
  }
}

void OwnString::ToUpper() {
  for (int i = 0; i < mLength; ++i) {
    if (mBuffer[i] >= 'a' && mBuffer[i] <= 'z') mBuffer[i] = static_cast<char>(mBuffer[i] - 32);
  }
}

// Leading white space and one sign are accepted, and text after the digits is ignored, so "12abc"
// gives 12. On failure *outValue is left untouched.
bool OwnString::ParseInt(int* outValue) const {
  if (mLength <= 0 || mBuffer == nullptr) return false;
  const char* p = mBuffer;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  // Parsing in the wider type lets values beyond the int range be seen and clamped below.
  long long value = std::strtoll(p, &end, 10);
  if (end == p) return false;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  if (outValue != nullptr) *outValue = static_cast<int>(value);
  return true;
}

ResultCode OwnString::Write(BinaryStreamWriter& stream) const {
  // A string without a buffer is written just like an empty one, so the stream does not keep that
  // difference.
  return stream.WriteString(mBuffer != nullptr ? mBuffer : "");
}

ResultCode OwnString::Read(BinaryStreamReader& stream) {
  const char* text = nullptr;
  std::int32_t length = 0;
  const ResultCode result = stream.ReadString(&text, &length);
  // The string changes only after a successful read.
  if (!Failed(result)) AssignN(text, length);
  return result;
}

// --- StringList ---

StringList::StringList(const char* text, const char* delimiter, int maximumCount) {
  Split(text, delimiter, maximumCount);
}

StringList::~StringList() { Clear(); }

void StringList::Clear() {
  // Deleting comes first, since truncate only lowers the count and would lose the pointers.
  for (int i = 0; i < count(); ++i) delete at(i);
  truncate(0);
}

bool StringList::appendText(const char* text) {
  auto* item = new OwnString(text);
  // The list owns the item only once append succeeds, so a failed append must delete it here.
  if (!append(item)) {
    delete item;
    return false;
  }
  return true;
}

// "a,,b" gives "a", "" and "b", and "a," gives "a" and "". A null text gives no elements, and an
// empty delimiter gives the whole text as one. The text must not lie in this list's own items,
// because Clear frees them first.
int StringList::Split(const char* text, const char* delimiter, int maximumCount) {
  Clear();
  if (text == nullptr || maximumCount == 0) return count();
  const char* rest = text;
  if (delimiter != nullptr && delimiter[0] != '\0') {
    const std::size_t step = std::strlen(delimiter);
    for (;;) {
      const char* hit = std::strstr(rest, delimiter);
      if (hit == nullptr) break;
      // With a maximum of 2, "a,b,c,d" stops here at "c,d", and the check after the loop drops
      // that rest.
      if (maximumCount >= 0 && count() >= maximumCount) break;
      auto* item = new OwnString();
      item->AssignN(rest, static_cast<int>(hit - rest));
      if (!append(item)) {
        delete item;
        return count();
      }
      rest = hit + step;
      if (rest[0] == '\0') break;
    }
  }
  if (maximumCount >= 0 && count() >= maximumCount) return count();
  appendText(rest);
  return count();
}

// The output is emptied but keeps its buffer, so repeated joins can reuse the memory. A null item
// adds no text but still gets its separator.
void StringList::Join(const char* separator, OwnString* out) const {
  if (out == nullptr) return;
  out->AssignFrom(nullptr);
  for (int i = 0; i < count(); ++i) {
    if (i > 0 && separator != nullptr) out->Append(separator);
    const OwnString* item = at(i);
    if (item != nullptr) out->Append(item->text());
  }
}

int StringList::Compare(const Element* a, const Element* b) const {
  const auto* x = static_cast<const OwnString*>(*a);
  const auto* y = static_cast<const OwnString*>(*b);
  // Null items and items without a buffer sort as empty texts, ahead of any text with characters.
  return NullSafeCompare(x != nullptr ? x->textOrEmpty() : "", y != nullptr ? y->textOrEmpty() : "");
}

}  // namespace kestrane
