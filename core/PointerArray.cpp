/*
 * Manages one heap block of pointer-sized elements, with mCount slots in use out of mCapacity.
 * append and insertAt open a slot through InsertSlots, which grows the block by growTo, and then
 * store into it. A failed allocation leaves the array unchanged and is reported by the return
 * value. Sort orders the elements solely through the virtual Compare, so a derived class sets the
 * order.
 */
#include "core/PointerArray.h"

#include <climits>
#include <cstring>
#include <new>

namespace kestrane {

PointerArray::~PointerArray() { Clear(); }

void PointerArray::Clear() {
  delete[] mData;
  mData = nullptr;
  mCount = 0;
  mCapacity = 0;
}

void PointerArray::Destroy() { Clear(); }

int PointerArray::Find(const void* value) const {
  for (int i = 0; i < mCount; ++i) {
    if (mData[i] == value) return i;
  }
  return -1;
}

void PointerArray::RemoveAt(int index) {
  if (index < 0 || index >= mCount) return;
  // For the last element this moves zero bytes. The block keeps its size, and the object the
  // element pointed to is not deleted.
  std::memmove(mData + index, mData + index + 1,
               static_cast<std::size_t>(mCount - index - 1) * sizeof(Element));
  --mCount;
}

bool PointerArray::growTo(int needed) {
  if (needed <= mCapacity) return true;
  // Amortised growth keeps long runs of appends linear.
  long long grown = static_cast<long long>(mCapacity) + mCapacity / 2;
  // Growth is by half: a capacity of 8 that needs 9 becomes 12. From 0 or 1 half adds nothing, so
  // the needed size takes over.
  if (grown < needed) grown = needed;
  if (grown > INT_MAX) grown = INT_MAX;
  Element* fresh = new (std::nothrow) Element[static_cast<std::size_t>(grown)];
  if (fresh == nullptr) return false;
  if (mCount > 0) std::memcpy(fresh, mData, static_cast<std::size_t>(mCount) * sizeof(Element));
  delete[] mData;
  mData = fresh;
  mCapacity = static_cast<int>(grown);
  return true;
}

bool PointerArray::InsertSlots(int n, int index) {
  if (n <= 0 || index < 0 || index > mCount) return false;
  // Keeps mCount + n within int before it is computed.
  if (n > INT_MAX - mCount) return false;
  if (!growTo(mCount + n)) return false;
  std::memmove(mData + index + n, mData + index,
               static_cast<std::size_t>(mCount - index) * sizeof(Element));
  mCount += n;
  return true;
}

int PointerArray::Reserve(int n) {
  if (n <= 0 || n > INT_MAX - mCount) return mCapacity;
  const int needed = mCount + n;
  if (needed <= mCapacity) return mCapacity;
  // Allocates exactly the needed size, without the extra half that growTo adds.
  Element* fresh = new (std::nothrow) Element[static_cast<std::size_t>(needed)];
  if (fresh == nullptr) return mCapacity;
  if (mCount > 0) std::memcpy(fresh, mData, static_cast<std::size_t>(mCount) * sizeof(Element));
  delete[] mData;
  mData = fresh;
  mCapacity = needed;
  return mCapacity;
}

bool PointerArray::append(Element value) {
  if (!InsertSlots(1, mCount)) return false;
  // InsertSlots has already raised mCount, so the new slot is the last one.
  mData[mCount - 1] = value;
  return true;
}

bool PointerArray::insertAt(int index, Element value) {
  if (!InsertSlots(1, index)) return false;
  mData[index] = value;
  return true;
}

bool PointerArray::removeValue(const void* value) {
  const int index = Find(value);
  if (index < 0) return false;
  RemoveAt(index);
  return true;
}

int PointerArray::Compare(const Element* a, const Element* b) const {
  const auto x = reinterpret_cast<std::intptr_t>(*a);
  const auto y = reinterpret_cast<std::intptr_t>(*b);
  if (x < y) return -1;
  return x > y ? 1 : 0;
}

void PointerArray::swapElements(int i, int j) {
  Element t = mData[i];
  mData[i] = mData[j];
  mData[j] = t;
}

void PointerArray::Sort(int first, int last) {
  if (mData == nullptr) return;
  if (first < 0) first = 0;
  if (last >= mCount) last = mCount - 1;
  // The larger side is handled by the loop, the smaller by recursion, so the
  // stack stays logarithmic; the ranges are disjoint, so the result is the
  // same as recursing on both in order.
  while (first < last) {
    if (last == first + 1) {
      // Only a result of exactly 1 swaps here, so an override of Compare must return 1, not just
      // any positive number.
      if (Compare(&mData[first], &mData[last]) == 1) swapElements(first, last);
      return;
    }
    // The pivot is copied because the swaps below may move its element.
    const Element pivot = mData[first + (last - first) / 2];
    int lower = first - 1;
    int upper = last + 1;
    int i = first;
    // Elements up to lower are below the pivot, those between lower and i equal it, and those from
    // upper on are above it. 5,1,5,9,3 with pivot 5 becomes 1,3,5,5,9 with lower 1 and upper 4.
    while (i < upper) {
      const int r = Compare(&mData[i], &pivot);
      if (r < 0) {
        ++lower;
        if (i != lower) swapElements(i, lower);
        ++i;
      } else if (r == 0) {
        ++i;
      } else {
        --upper;
        if (i == upper) break;
        // i stays put, since the element swapped in has not been compared yet.
        swapElements(i, upper);
      }
    }
    // A Compare that does not find the pivot equal to itself could leave one
    // side as large as the whole range; stop rather than loop for ever.
    if (lower >= last || upper <= first) return;
    const bool lowerSmaller = (lower - first) < (last - upper);
    if (lowerSmaller) {
      if (first < lower) Sort(first, lower);
      first = upper;
    } else {
      if (upper < last) Sort(upper, last);
      last = lower;
    }
  }
}

}  // namespace kestrane
