// IntArray: the minimal growable array of pointer-sized integers (or
// pointers stored as integers) used for referrer lists and small sorted sets.
// Growth is amortised; the elements in use are always [0, count).
#pragma once

#include <cstdint>

namespace kestrane {

class IntArray {
 public:
  using Element = std::intptr_t;

  IntArray() = default;
  ~IntArray();
  IntArray(const IntArray&) = delete;
  IntArray& operator=(const IntArray&) = delete;

  // Frees the elements: data null, count 0.
  void Clear();
  // Index of the first element equal to the value; -1 when absent.
  [[nodiscard]] int Find(Element value) const;
  // Opens n slots at the index (0..count); false, changing nothing, for a bad
  // n or index or when memory runs out. The new slots hold 0.
  bool InsertSlots(int n, int index);
  // Moves the later elements down by one; the index must be valid.
  void RemoveAt(int index);
  // Removes the first element equal to the value; nothing when absent.
  void RemoveValue(Element value);
  // Inserts into an ascending array behind any equal elements. With the unique
  // flag an equal element stops it: *outIndex = -1 and false. Otherwise
  // *outIndex (when given) receives the position.
  bool InsertSorted(Element value, bool unique, int* outIndex);

  [[nodiscard]] int count() const { return mCount; }
  [[nodiscard]] bool empty() const { return mCount == 0; }
  [[nodiscard]] Element* data() { return mData; }
  [[nodiscard]] const Element* data() const { return mData; }
  [[nodiscard]] Element get(int index) const { return mData[index]; }
  template <class T>
  [[nodiscard]] T* getPointer(int index) const {
    return reinterpret_cast<T*>(mData[index]);
  }
  void set(int index, Element value) { mData[index] = value; }
  bool append(Element value);
  bool appendPointer(const void* pointer) { return append(reinterpret_cast<Element>(pointer)); }
  [[nodiscard]] int findPointer(const void* pointer) const {
    return Find(reinterpret_cast<Element>(pointer));
  }
  // Makes room for n more elements at once (a caller that knows its count);
  // false when n is bad or memory runs out.
  bool reserve(int n);

 private:
  bool growTo(int needed, bool exact);

  Element* mData = nullptr;
  int mCount = 0;
  int mCapacity = 0;
};

}  // namespace kestrane
