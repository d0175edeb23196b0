// ElementParameters: the name/value pairs of an embedded element, kept while
// the plug-in instance is made. Names are matched without regard to ASCII
// case; the first of two names that differ only in case wins. Values are
// kept as given.
#pragma once

#include <memory>
#include <string>

namespace kestrane {

class ElementParameters {
 public:
  ElementParameters() = default;
  // Frees the tree without recursion: a browser may hand over many pairs.
  ~ElementParameters();
  ElementParameters(const ElementParameters&) = delete;
  ElementParameters& operator=(const ElementParameters&) = delete;

  // Stores the pair under the lower-cased name; a name already present (or a
  // null name) is dropped. Answers whether it was stored.
  bool Insert(const char* name, const char* value);
  // The value of the name, or null.
  [[nodiscard]] const char* Find(const char* name) const;
  // The value read as a number (its leading number, 0 when none), or the
  // default when the name is absent.
  [[nodiscard]] double GetFloat(const char* name, double defaultValue) const;
  // True exactly for the value "true" (with case), false for any other
  // value, the default when the name is absent.
  [[nodiscard]] bool GetBool(const char* name, bool defaultValue) const;
  [[nodiscard]] int count() const { return mCount; }

  // Lookups lower-case the name into a buffer of this size; longer names
  // match nothing.
  static constexpr int kLookupBufferSize = 256;

 private:
  struct Node {
    std::string name;
    std::string value;
    Node* left = nullptr;
    Node* right = nullptr;
  };

  Node* mRoot = nullptr;
  int mCount = 0;
};

}  // namespace kestrane
