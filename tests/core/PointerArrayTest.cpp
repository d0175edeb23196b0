/*
 * Exercises two growable arrays, one of pointer-sized elements sorted through a virtual Compare,
 * the other of integers with sorted insertion. Small integers are cast to pointers and back so
 * that contents can be compared as plain number lists. Subclasses replace Compare to count calls,
 * to make many elements equal or to give answers that form no order, which shows how the sort
 * behaves at its limits.
 */
#include "core/PointerArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/IntArray.h"

namespace kestrane {
namespace {

using Element = PointerArray::Element;

// The number itself becomes the address, so such an element may be compared and copied but not
// dereferenced.
Element el(std::intptr_t v) { return reinterpret_cast<Element>(v); }
std::intptr_t val(Element e) { return reinterpret_cast<std::intptr_t>(e); }

std::vector<std::intptr_t> contents(const PointerArray& a) {
  std::vector<std::intptr_t> out;
  for (int i = 0; i < a.count(); ++i) out.push_back(val(a.get(i)));
  return out;
}

// A failed append leaves only this helper, since ASSERT_TRUE returns from the enclosing function;
// the calling test carries on with a short array.
void fill(PointerArray& a, const std::vector<std::intptr_t>& values) {
  a.Clear();
  for (std::intptr_t v : values) ASSERT_TRUE(a.append(el(v)));
}

// Orders by the low byte only, so many elements compare equal while their
// full values still show where they went.
class LowByteArray : public PointerArray {
 public:
  int Compare(const Element* a, const Element* b) const override {
    ++calls;
    const auto x = val(*a) & 0xFF;
    const auto y = val(*b) & 0xFF;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Mutable because Compare is const yet has to count; a test resets it before measuring.
  mutable long calls = 0;
};

// Answers a fixed value whatever it is asked.
class FixedAnswerArray : public PointerArray {
 public:
  explicit FixedAnswerArray(int answer) : mAnswer(answer) {}
  int Compare(const Element*, const Element*) const override { return mAnswer; }

 private:
  int mAnswer;
};

TEST(PointerArray, InsertRemoveFindAndReserve) {
  PointerArray a;
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.Find(el(1)), -1);
  fill(a, {1, 2, 3});
  // The count comes before the index: two slots open at 1, and the old 2 and 3 move up to
  // positions 3 and 4.
  ASSERT_TRUE(a.InsertSlots(2, 1));
  a.set(1, el(10));
  a.set(2, el(11));
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{1, 10, 11, 2, 3}));
  // A count of zero, a negative index and an index past the count of 5 are refused, and the array
  // stays as it was.
  EXPECT_FALSE(a.InsertSlots(0, 0));
  EXPECT_FALSE(a.InsertSlots(1, -1));
  EXPECT_FALSE(a.InsertSlots(1, 6));
  EXPECT_EQ(a.count(), 5);
  a.RemoveAt(0);
  // The first removal shifted everything down, so position 3 now holds the 3.
  a.RemoveAt(3);
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{10, 11, 2}));
  EXPECT_EQ(a.Find(el(2)), 2);
  EXPECT_TRUE(a.removeValue(el(11)));
  EXPECT_FALSE(a.removeValue(el(11)));

  // The argument is extra room on top of the current count, while the result is the total
  // capacity: 2 + 100 = 102.
  const int capacity = a.Reserve(100);
  EXPECT_EQ(capacity, a.count() + 100);  // exactly what was asked for
  EXPECT_EQ(a.Reserve(10), capacity);    // room already there
  EXPECT_EQ(a.Reserve(-1), capacity);
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{10, 2}));
  a.Clear();
  // Clear gives the storage back as well, not just the count.
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
}

TEST(PointerArray, ElementsArePointerSized) {
  PointerArray a;
  int x = 0;
  ASSERT_TRUE(a.append(&x));
  EXPECT_EQ(a.getAs<int>(0), &x);
  // Needs more than 32 bits, so an element narrowed to an int would come back changed. The cast
  // precedes the multiplication, which would overflow an int.
  const std::intptr_t big = static_cast<std::intptr_t>(0x7FFFFFFF) * 16;
  ASSERT_TRUE(a.append(el(big)));
  EXPECT_EQ(val(a.get(1)), big);
}

TEST(PointerArray, SortAgreesWithStdSortOnRandomData) {
  // The fixed seed makes a failing round repeatable. Lengths run from 0 to 59 and at most 20
  // distinct values occur, so empty arrays and duplicates are covered too.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    const int n = static_cast<int>(rng() % 60);
    const int range = 1 + static_cast<int>(rng() % 20);
    std::vector<std::intptr_t> values;
    for (int i = 0; i < n; ++i) values.push_back(static_cast<std::intptr_t>(rng() % range) - 5);
    PointerArray a;
    fill(a, values);
    a.sortAll();
    std::sort(values.begin(), values.end());
    ASSERT_EQ(contents(a), values) << "round " << round;
  }
}

TEST(PointerArray, SortOfPartRangeLeavesTheRest) {
  PointerArray a;
  fill(a, {9, 5, 4, 3, 0});
  // Both bounds are inclusive: positions 1 to 3 are sorted, 9 and 0 stay.
  a.Sort(1, 3);
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{9, 3, 4, 5, 0}));
}

TEST(PointerArray, SortWithEqualElementsGroupsThem) {
  LowByteArray a;
  std::vector<std::intptr_t> values;
  // The low byte is the sort key and the higher bits keep each value unique: i = 4 gives 0x401,
  // key 1.
  for (int i = 0; i < 300; ++i) values.push_back((i << 8) | (i % 3));
  fill(a, values);
  a.sortAll();
  for (int i = 1; i < a.count(); ++i) {
    ASSERT_LE(val(a.get(i - 1)) & 0xFF, val(a.get(i)) & 0xFF);
  }
  std::vector<std::intptr_t> sorted = contents(a);
  std::sort(sorted.begin(), sorted.end());
  std::sort(values.begin(), values.end());
  EXPECT_EQ(sorted, values);  // a permutation: nothing lost or doubled

  // Splitting 1000 equal elements again and again would take around 1000 x log2(1000), about 10000
  // calls, far above the bound below.
  fill(a, std::vector<std::intptr_t>(1000, 7));
  a.calls = 0;
  a.sortAll();
  EXPECT_LT(a.calls, 1100);  // all equal: one partition pass
}

TEST(PointerArray, TwoElementRangeSwapsOnlyOnExactlyOne) {
  struct Row {
    int answer;
    // The pair is swapped for the answer 1 only, not for just any positive one, so an override of
    // Compare that returns 2 for "greater" would leave it unsorted.
    bool swapped;
  } rows[] = {{1, true}, {0, false}, {-1, false}, {2, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    FixedAnswerArray a(row.answer);
    fill(a, {1, 2});
    a.sortAll();
    EXPECT_EQ(contents(a), row.swapped ? (std::vector<std::intptr_t>{2, 1})
                                       : (std::vector<std::intptr_t>{1, 2}));
  }
}

TEST(PointerArray, SortEndsWithACompareThatIsNotAnOrder) {
  for (int answer : {-1, 0, 1, 5, -5}) {
    SCOPED_TRACE(answer);
    FixedAnswerArray a(answer);
    std::vector<std::intptr_t> values;
    for (int i = 0; i < 50; ++i) values.push_back(i);
    fill(a, values);
    a.sortAll();
    // A constant answer defines no order, so the result is sorted again before comparing: the sort
    // just has to end and keep every element.
    std::vector<std::intptr_t> sorted = contents(a);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, values);
  }
}

TEST(PointerArray, SortsLongOrderedRuns) {
  PointerArray a;
  std::vector<std::intptr_t> values;
  // Descending input is the classic bad case for a quicksort that picks an end element as pivot:
  // about 20 billion compares here and recursion as deep as the array is long.
  for (int i = 0; i < 200000; ++i) values.push_back(200000 - i);
  fill(a, values);
  a.sortAll();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(contents(a), values);
}

std::vector<std::intptr_t> contents(const IntArray& a) {
  // An empty array has a null data pointer; adding a count of 0 to it is allowed and gives an
  // empty vector.
  return std::vector<std::intptr_t>(a.data(), a.data() + a.count());
}

TEST(IntArray, InsertSorted) {
  struct Row {
    std::vector<std::intptr_t> before;
    std::intptr_t value;
    bool unique;
    // -1 stands for a refused insertion, so this field also yields the expected return value. A
    // permitted duplicate goes after its equal: 5 into {1, 5, 9} lands at 2.
    int index;
    std::vector<std::intptr_t> after;
  } rows[] = {
      {{1, 5, 9}, 5, false, 2, {1, 5, 5, 9}},
      {{1, 5, 9}, 5, true, -1, {1, 5, 9}},
      {{1, 5, 9}, 0, true, 0, {0, 1, 5, 9}},
      {{1, 5, 9}, 10, false, 3, {1, 5, 9, 10}},
      {{}, 3, true, 0, {3}},
      {{-4, -2}, -3, false, 1, {-4, -3, -2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    IntArray a;
    for (auto v : row.before) ASSERT_TRUE(a.append(v));
    // 99 is no expected index, so a refusal has to write -1 over it.
    int index = 99;
    EXPECT_EQ(a.InsertSorted(row.value, row.unique, &index), row.index >= 0);
    EXPECT_EQ(index, row.index);
    EXPECT_EQ(contents(a), row.after);
  }
  IntArray a;
  EXPECT_TRUE(a.InsertSorted(1, false, nullptr));
}

TEST(IntArray, SlotsRemovalAndPointers) {
  IntArray a;
  EXPECT_EQ(a.Find(3), -1);
  EXPECT_EQ(a.data(), nullptr);
  ASSERT_TRUE(a.InsertSlots(3, 0));
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{0, 0, 0}));
  a.set(1, 7);
  // An index equal to the count is valid and adds at the end; with four elements, index 5 below is
  // out of range.
  ASSERT_TRUE(a.InsertSlots(1, 3));
  a.set(3, 8);
  EXPECT_FALSE(a.InsertSlots(1, 5));
  EXPECT_FALSE(a.InsertSlots(-1, 0));
  // Only the first match goes: {0, 7, 0, 8} keeps its second zero.
  a.RemoveValue(0);
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{7, 0, 8}));
  // Removing a value that is absent changes nothing.
  a.RemoveValue(42);
  a.RemoveAt(1);
  EXPECT_EQ(contents(a), (std::vector<std::intptr_t>{7, 8}));
  int x = 0;
  ASSERT_TRUE(a.appendPointer(&x));
  EXPECT_EQ(a.findPointer(&x), 2);
  EXPECT_EQ(a.getPointer<int>(2), &x);
  a.Clear();
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.data(), nullptr);
}

TEST(IntArray, ManyAppendsKeepOrder) {
  IntArray a;
  ASSERT_TRUE(a.reserve(10));
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(a.append(i));
  EXPECT_EQ(a.count(), 100000);
  EXPECT_EQ(a.get(99999), 99999);
  EXPECT_EQ(a.Find(500), 500);
}

}  // namespace
}  // namespace kestrane
