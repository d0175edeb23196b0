// PointerArray: the growable, sortable array of pointer-sized elements that
// the player keeps its lists in (pointers in most uses, sometimes integers).
// Owners derive from it to give the array their own Compare. It does not own
// what its elements point to; owners delete elements before Clear.
#pragma once

#include <cstdint>

namespace kestrane {

class PointerArray {
 public:
  using Element = void*;

  PointerArray() = default;
  virtual ~PointerArray();
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  // Frees the element array: data null, count and capacity 0.
  void Clear();
  // The same as Clear; the element clean-up of arrays of arrays.
  void Destroy();
  // Index of the first element equal to the value; -1 when absent.
  [[nodiscard]] int Find(const void* value) const;
  // Moves the later elements down by one; the index must be valid.
  void RemoveAt(int index);
  // Opens n uninitialised slots at the index (0..count), moving the elements
  // from there on behind them; the caller stores into the slots. Answers
  // false, changing nothing, for a bad n or index or when memory runs out.
  bool InsertSlots(int n, int index);
  // Makes room for n more elements at once; answers the capacity, which is
  // below count + n only when memory ran out or n was bad.
  int Reserve(int n);
  // Three-way quicksort of the inclusive index range by Compare; not stable.
  void Sort(int first, int last);
  // Orders two elements given by their addresses: -1 before, 0 equal, 1 after.
  // The default compares the elements as signed integers.
  virtual int Compare(const Element* a, const Element* b) const;

  [[nodiscard]] int count() const { return mCount; }
  [[nodiscard]] int capacity() const { return mCapacity; }
  [[nodiscard]] bool empty() const { return mCount == 0; }
  [[nodiscard]] Element* data() { return mData; }
  [[nodiscard]] const Element* data() const { return mData; }
  [[nodiscard]] Element get(int index) const { return mData[index]; }
  template <class T>
  [[nodiscard]] T* getAs(int index) const {
    return static_cast<T*>(mData[index]);
  }
  void set(int index, Element value) { mData[index] = value; }
  // Appends one element (InsertSlots at the end, then a store).
  bool append(Element value);
  bool insertAt(int index, Element value);
  // Removes the first element equal to the value; false when absent.
  bool removeValue(const void* value);
  void sortAll() { Sort(0, mCount - 1); }
  // Drops the elements from the index on, keeping the memory.
  void truncate(int newCount) {
    if (newCount >= 0 && newCount < mCount) mCount = newCount;
  }

 private:
  void swapElements(int i, int j);
  bool growTo(int needed);

  Element* mData = nullptr;
  int mCount = 0;
  int mCapacity = 0;
};

}  // namespace kestrane
