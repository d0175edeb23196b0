/*
 * Keeps a growable block of integers in one heap allocation. Additions go through InsertSlots,
 * which asks growTo for room, moves the tail up and zeroes the gap, after which the adding method
 * stores its value there. Removals close the gap but keep the capacity; Clear and the destructor
 * free the block.
 */
#include "core/IntArray.h"

#include <climits>
#include <cstring>
#include <new>

namespace kestrane {

IntArray::~IntArray() { Clear(); }

void IntArray::Clear() {
  delete[] mData;
  mData = nullptr;
  mCount = 0;
  mCapacity = 0;
}

int IntArray::Find(Element value) const {
  for (int i = 0; i < mCount; ++i) {
    if (mData[i] == value) return i;
  }
  return -1;
}

bool IntArray::growTo(int needed, bool exact) {
  if (needed <= mCapacity) return true;
  long long grown = needed;
  if (!exact) {
    // Growth is by half and to at least 4: single appends from empty give capacities 4, 6, 9, 13.
    // The sum is 64-bit because one and a half times a large capacity exceeds an int.
    grown = static_cast<long long>(mCapacity) + mCapacity / 2;
    if (grown < needed) grown = needed;
    if (grown < 4) grown = 4;
    if (grown > INT_MAX) grown = INT_MAX;
  }
  // The new block is obtained before the old one is freed, so a failure leaves the array as it
  // was.
  Element* fresh = new (std::nothrow) Element[static_cast<std::size_t>(grown)];
  if (fresh == nullptr) return false;
  if (mCount > 0) std::memcpy(fresh, mData, static_cast<std::size_t>(mCount) * sizeof(Element));
  delete[] mData;
  mData = fresh;
  mCapacity = static_cast<int>(grown);
  return true;
}

bool IntArray::InsertSlots(int n, int index) {
  if (n <= 0 || index < 0 || index > mCount) return false;
  // Written as a subtraction because mCount + n could itself overflow.
  if (n > INT_MAX - mCount) return false;
  if (!growTo(mCount + n, false)) return false;
  std::memmove(mData + index + n, mData + index,
               static_cast<std::size_t>(mCount - index) * sizeof(Element));
  std::memset(mData + index, 0, static_cast<std::size_t>(n) * sizeof(Element));
  mCount += n;
  return true;
}

void IntArray::RemoveAt(int index) {
  if (index < 0 || index >= mCount) return;
  std::memmove(mData + index, mData + index + 1,
               static_cast<std::size_t>(mCount - index - 1) * sizeof(Element));
  --mCount;
}

void IntArray::RemoveValue(Element value) {
  const int index = Find(value);
  if (index >= 0) RemoveAt(index);
}

bool IntArray::InsertSorted(Element value, bool unique, int* outIndex) {
  int i = 0;
  while (i < mCount) {
    if (unique && mData[i] == value) {
      if (outIndex != nullptr) *outIndex = -1;
      return false;
    }
    // Only a larger element stops the scan: 5 put into 2, 5, 5, 9 lands at index 3.
    if (value < mData[i]) break;
    ++i;
  }
  if (!InsertSlots(1, i)) {
    if (outIndex != nullptr) *outIndex = -1;
    return false;
  }
  mData[i] = value;
  if (outIndex != nullptr) *outIndex = i;
  return true;
}

bool IntArray::append(Element value) {
  if (!InsertSlots(1, mCount)) return false;
  mData[mCount - 1] = value;
  return true;
}

bool IntArray::reserve(int n) {
  if (n < 0 || n > INT_MAX - mCount) return false;
  return growTo(mCount + n, true);
}

}  // namespace kestrane
