/*
 * Pins down how the null-safe C string helpers, OwnString and StringList treat null, empty, cut
 * and overlapping text. A recurring rule is that a string without a buffer differs from an empty
 * one with a buffer, so many tests check hasBuffer() and capacity() beside the text. Several cases
 * pass a string its own text() as the source, which an operation must survive while it changes
 * that same buffer. Most edge cases sit in row tables, where SCOPED_TRACE names the failing row.
 */
#include "core/OwnString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/BinaryStream.h"

namespace kestrane {
namespace {

// Null gets a visible marker, so a missing buffer never compares equal to an empty text, and
// std::string is not built from a null pointer.
std::string textOf(const OwnString& s) { return s.text() != nullptr ? s.text() : "<null>"; }

TEST(NullSafeText, LengthAndCompare) {
  EXPECT_EQ(NullSafeLength(nullptr), 0);
  EXPECT_EQ(NullSafeLength("abc"), 3);
  const char* same = "x";
  // Results are compared exactly with -1, 0 and 1, not just by sign. Null sorts before the empty
  // text. Byte 0xE9 is 233 and 'z' is 122, which gives 1; as a signed char it would be -23 and
  // sort first.
  struct Row {
    const char* a;
    const char* b;
    int expected;
  } rows[] = {
      {nullptr, nullptr, 0}, {same, same, 0},     {nullptr, "", -1},   {"", nullptr, 1},
      {"abc", "abd", -1},    {"abd", "abc", 1},   {"ab", "abc", -1},   {"abc", "abc", 0},
      {"\xe9", "z", 1},  // bytes compare unsigned
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a ? row.a : "<null>") + " vs " + (row.b ? row.b : "<null>"));
    EXPECT_EQ(NullSafeCompare(row.a, row.b), row.expected);
  }
}

TEST(NullSafeText, CopiesAlwaysTerminateWithinTheirSize) {
  char buffer[6];
  // Filled with 'x' so that a missing terminator or missing padding shows up in the checks.
  std::memset(buffer, 'x', sizeof buffer);
  // Six bytes hold five characters and the terminator, hence "abcde".
  EXPECT_EQ(NullSafeCopy(buffer, "abcdefgh", sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "abcde");
  NullSafeCopy(buffer, nullptr);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(NullSafeCopy(nullptr, "a", 4), nullptr);

  std::memset(buffer, 'x', sizeof buffer);
  NullSafeCopyN(buffer, "ab", sizeof buffer);
  EXPECT_EQ(std::memcmp(buffer, "ab\0\0\0\0", 6), 0);  // padded with zero bytes
  NullSafeCopyN(buffer, "abcdefgh", sizeof buffer);
  EXPECT_STREQ(buffer, "abcde");  // a long source is cut, not left open

  char target[8] = "abc";
  AppendCString(target, "def");
  EXPECT_STREQ(target, "abcdef");
  // Six of the eight bytes are in use and one is kept for the terminator, so only the 'g' fits.
  AppendCString(target, "ghij");
  EXPECT_STREQ(target, "abcdefg");
  AppendCString(target, nullptr);
  EXPECT_STREQ(target, "abcdefg");
  char open[3] = {'a', 'b', 'c'};  // no terminator within its size: left alone
  AppendCString(open, "d", sizeof open);
  EXPECT_EQ(std::memcmp(open, "abc", 3), 0);
}

TEST(OwnString, BufferRulesOfEmptyAndNullTexts) {
  OwnString none;
  EXPECT_FALSE(none.hasBuffer());
  EXPECT_TRUE(none.Equals(nullptr));
  EXPECT_FALSE(none.Equals(""));

  OwnString empty("");
  EXPECT_TRUE(empty.hasBuffer());
  // Capacity counts the terminator, so even the empty text needs one byte.
  EXPECT_EQ(empty.capacity(), 1);
  EXPECT_TRUE(empty.Equals(""));
  EXPECT_FALSE(empty.Equals(nullptr));

  OwnString s("hello");
  s.AssignN("abc", 0);
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.capacity(), 6);  // the larger buffer is reused
  OwnString t;
  t.AssignN("abc", 0);
  EXPECT_EQ(t.capacity(), 1);
  // A null source drops the buffer, whereas a zero count from a real text just above kept one of
  // size 1.
  t.AssignN(nullptr, 0);
  EXPECT_FALSE(t.hasBuffer());
  EXPECT_EQ(t.capacity(), 0);

  OwnString u("abcdef");
  // A null pointer to another string and a pointer to a string without a buffer are different
  // cases: the first keeps the 7-byte buffer, the second gives it up.
  u.AssignFrom(nullptr);  // emptied, buffer kept
  EXPECT_TRUE(u.hasBuffer());
  EXPECT_EQ(u.capacity(), 7);
  EXPECT_TRUE(u.Equals(""));
  u.AssignFrom(&none);  // a buffer-less other clears
  EXPECT_FALSE(u.hasBuffer());
}

TEST(OwnString, GrowsExactlyAndAppends) {
  OwnString s;
  s.Append("ab");
  // Growth leaves no slack: two characters plus terminator make 3, and four make 5 after the next
  // append.
  EXPECT_EQ(s.capacity(), 3);
  s.AppendN("cdef", 2);
  EXPECT_EQ(textOf(s), "abcd");
  EXPECT_EQ(s.capacity(), 5);
  s.AppendInt(-42);
  EXPECT_EQ(textOf(s), "abcd-42");
  s.AppendN("x", 0);
  s.AppendN(nullptr, 3);
  EXPECT_EQ(s.length(), 7);
  // The source points into the buffer that has to grow, so its characters must be copied before
  // the old memory goes away.
  s.Append(s.text());  // its own text
  EXPECT_EQ(textOf(s), "abcd-42abcd-42");
  s.AssignPrefix("xyz", 10);
  EXPECT_EQ(textOf(s), "xyz");
  s.AssignPrefix("xyz", 2);
  EXPECT_EQ(textOf(s), "xy");
}

TEST(OwnString, AssignRangeAndSubstring) {
  // A negative range end counts back from the length: for "abcdef", 1 and -1 mean 1 up to 5,
  // giving "bcde". A negative begin is clamped to 0 instead, so -5 up to 3 gives "abc". A negative
  // substring position does count from the end, so -2 starts at 4 and gives "ef", while -99 stops
  // at 0.
  struct Row {
    const char* text;
    int a;
    int b;
    bool range;  // AssignRange(a = begin, b = end), else AssignSubstring(a = position, b = count)
    const char* expected;
  } rows[] = {
      {"abcdef", 1, -1, true, "bcde"},  {"abc", 2, 2, true, ""},      {"abcdef", -5, 3, true, "abc"},
      {"abcdef", 2, 99, true, "cdef"},  {"abcdef", 0, -10, true, ""}, {"", 0, 1, true, ""},
      {"abcdef", -2, 5, false, "ef"},   {"abc", 3, 1, false, ""},     {"abcdef", -99, 2, false, "ab"},
      {"abcdef", 1, -3, false, ""},     {"abcdef", 4, 99, false, "ef"}, {nullptr, 0, 3, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text ? row.text : "<null>") + " " + std::to_string(row.a) + " " +
                 std::to_string(row.b));
    // Starting with text proves that old characters are replaced and that even a null source
    // leaves the buffer in place.
    OwnString s("keep");
    if (row.range) {
      s.AssignRange(row.text, row.a, row.b);
    } else {
      s.AssignSubstring(row.text, row.a, row.b);
    }
    EXPECT_EQ(textOf(s), row.expected);
    EXPECT_EQ(s.length(), static_cast<int>(std::strlen(row.expected)));
    EXPECT_TRUE(s.hasBuffer());  // emptying keeps the buffer
  }
}

TEST(OwnString, RangeOfItsOwnText) {
  OwnString s("abcdef");
  // Source and destination overlap: characters 2 to 4 move to the front of the same buffer, and
  // the second call then takes "de" out of "cde".
  s.AssignRange(s.text(), 2, 5);
  EXPECT_EQ(textOf(s), "cde");
  s.AssignSubstring(s.text(), 1, 2);
  EXPECT_EQ(textOf(s), "de");
}

TEST(OwnString, FindAndFindLast) {
  // For FindLast, start is the highest index where a match may begin: "ab" in "abab" is found at 2
  // from 99, but at 0 from 1. An empty or null search text matches at start, limited to the
  // length, so 7 in "abcde" gives 5. Find treats a negative start as 0.
  struct Row {
    const char* in;
    const char* what;
    int start;
    bool last;
    int expected;
  } rows[] = {
      {"abcde", "", 7, false, 5},      {"", "x", 0, false, -1},        {"abab", "ab", 99, true, 2},
      {"abab", "ab", 1, true, 0},      {"abab", "ab", 1, false, 2},    {"abab", "ab", -3, false, 0},
      {"abab", "ba", 0, false, 1},     {"abab", "x", 0, false, -1},    {"abab", nullptr, 3, true, 3},
      {"abab", "abab", 4, true, 0},    {"ab", "abc", 2, true, -1},     {"aaa", "aa", 2, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.in) + " / " + (row.what ? row.what : "<null>"));
    const OwnString s(row.in);
    EXPECT_EQ(row.last ? s.FindLast(row.what, row.start) : s.Find(row.what, row.start),
              row.expected);
  }
}

TEST(OwnString, ReplaceAll) {
  // Matches are taken from left to right without overlap, so "aaaa" with "aa" replaced by "b"
  // gives "bb". A null replacement deletes the matches, and an empty search text changes nothing.
  struct Row {
    const char* in;
    const char* find;
    const char* with;
    const char* expected;
  } rows[] = {
      {"a&&b&&", "&&", "\n\n", "a\n\nb\n\n"},
      {"a&&b&&", "&&", nullptr, "ab"},
      {"xaxbx", "x", "yy", "yyayybyy"},
      {"aaaa", "aa", "b", "bb"},
      {"abc", "z", "y", "abc"},
      {"abc", "", "y", "abc"},
      {"abc", "abc", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    OwnString s(row.in);
    s.ReplaceAll(row.find, row.with);
    const std::string expected = row.expected;
    EXPECT_EQ(textOf(s), expected);
    EXPECT_EQ(s.length(), static_cast<int>(expected.size()));
  }
  OwnString self("abab");
  // The search text is the second "ab" of the string itself, so writing the first replacement must
  // not alter what is searched for next.
  self.ReplaceAll(self.text() + 2, "x");  // the find text lives in the buffer
  EXPECT_EQ(textOf(self), "xx");
  OwnString empty;
  empty.ReplaceAll("a", "b");
  EXPECT_FALSE(empty.hasBuffer());
}

TEST(OwnString, CaseAndParseInt) {
  OwnString s("Ab1-Z\xc4");
  // Only ASCII letters change case; the digit, the dash and byte 0xC4 pass through both ways.
  s.ToUpper();
  EXPECT_EQ(textOf(s), "AB1-Z\xc4");
  s.ToLower();
  EXPECT_EQ(textOf(s), "ab1-z\xc4");

  // Leading spaces and a sign are accepted and parsing stops at the first non-digit, so "  -7xyz"
  // gives -7. At least one digit is required. Values out of range are clamped to the int limits
  // and still count as success.
  struct Row {
    const char* text;
    bool ok;
    int value;
  } rows[] = {
      {"42", true, 42},           {"  -7xyz", true, -7},      {"+3", true, 3},
      {"", false, 0},             {"abc", false, 0},          {"-", false, 0},
      {"99999999999", true, INT_MAX}, {"-99999999999", true, INT_MIN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The preset value shows that a failed parse leaves the output untouched.
    int value = 12345;
    EXPECT_EQ(OwnString(row.text).ParseInt(&value), row.ok);
    EXPECT_EQ(value, row.ok ? row.value : 12345);
  }
  int value = 0;
  EXPECT_FALSE(OwnString().ParseInt(&value));
}

TEST(OwnString, WritesAndReadsItsText) {
  BinaryStreamWriter writer;
  ASSERT_EQ(OwnString("hi").Write(writer), kOk);
  ASSERT_EQ(OwnString().Write(writer), kOk);  // no buffer: the empty text
  // Two characters plus two further bytes: the string without a buffer still writes a record,
  // which the second read below consumes.
  ASSERT_EQ(writer.size(), 4);
  MemoryStreamReader reader(writer.data(), static_cast<std::size_t>(writer.size()));
  OwnString a;
  OwnString b("old");
  EXPECT_EQ(a.Read(reader), kOk);
  EXPECT_EQ(textOf(a), "hi");
  EXPECT_EQ(b.Read(reader), kOk);
  EXPECT_FALSE(b.hasBuffer());  // an empty text clears the string
  OwnString c("keep");
  // Both texts have been consumed, so this read meets the end of the data and must leave the old
  // text in place.
  EXPECT_EQ(c.Read(reader), kReadFailed);
  EXPECT_EQ(textOf(c), "keep");
}

TEST(OwnString, CopyAndMove) {
  OwnString a("abc");
  OwnString b(a);
  EXPECT_EQ(textOf(b), "abc");
  // Each copy owns its own buffer; a shared one would be released twice.
  EXPECT_NE(a.text(), b.text());
  OwnString c(std::move(a));
  EXPECT_EQ(textOf(c), "abc");
  b = OwnString();
  EXPECT_FALSE(b.hasBuffer());
}

std::vector<std::string> itemsOf(const StringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.count(); ++i) items.push_back(textOf(*list.at(i)));
  return items;
}

TEST(StringList, Split) {
  using Items = std::vector<std::string>;
  // A maximum of -1 means no limit. Otherwise splitting stops after that many items and drops the
  // rest, so "a&b&c" with 2 gives "a" and "b", not "b&c". An empty text still yields one empty
  // item, a null text none, and a trailing delimiter adds an empty item.
  struct Row {
    const char* text;
    const char* delimiter;
    int maximum;
    Items expected;
  } rows[] = {
      {"a&b&", "&", -1, {"a", "b", ""}},
      {"a&&b", "&", -1, {"a", "", "b"}},
      {"", "&", -1, {""}},
      {"a&b", nullptr, -1, {"a&b"}},
      {"a&b", "", -1, {"a&b"}},
      {"a&b&c", "&", 2, {"a", "b"}},
      {"a&b&c", "&", 1, {"a"}},
      {"a&b&c", "&", -1, {"a", "b", "c"}},
      {"a&b&c", "&", 3, {"a", "b", "c"}},
      {"a&b&c", "&", 0, {}},
      {nullptr, "&", -1, {}},
      {"x<>y<>", "<>", -1, {"x", "y", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text ? row.text : "<null>") + " max " + std::to_string(row.maximum));
    StringList list;
    // An item left from before shows that Split replaces the contents, even when the result is
    // empty.
    list.appendText("stale");
    EXPECT_EQ(list.Split(row.text, row.delimiter, row.maximum),
              static_cast<int>(row.expected.size()));
    EXPECT_EQ(itemsOf(list), row.expected);
  }
}

TEST(StringList, JoinCompareAndSort) {
  StringList list("b,a,,c", ",", -1);
  OwnString joined("old");
  // Join overwrites the "old" text and does not append to it; the empty third item leaves two
  // separators side by side.
  list.Join("+", &joined);
  EXPECT_EQ(textOf(joined), "b+a++c");
  list.Join(nullptr, &joined);
  EXPECT_EQ(textOf(joined), "bac");
  list.sortAll();
  EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"", "a", "b", "c"}));
  OwnString bare;
  OwnString empty("");
  // Compare takes the addresses of two array slots, as a sort callback does, so each string
  // pointer is first put in an Element.
  PointerArray::Element x = &bare;
  PointerArray::Element y = &empty;
  // This differs from NullSafeCompare, which places null before the empty text.
  EXPECT_EQ(list.Compare(&x, &y), 0);  // no buffer counts as the empty text
  list.Clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_GT(list.capacity(), 0);  // the element array stays
}

}  // namespace
}  // namespace kestrane
