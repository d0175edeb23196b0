/*
 * Keeps name/value pairs in an unbalanced binary search tree ordered by the lower-cased name.
 * Insert and Find fold names with the same function and descend by the same comparison, so the two
 * must change together. GetFloat and GetBool build on Find and use their default only when it
 * answers null. Stored nodes are not changed or removed before the destructor, so a pointer from
 * Find lasts as long as the object.
 */
#include "host/ElementParameters.h"

#include "core/OwnString.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrane {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The standard conversion's leading number in the C locale: the
// player's numbers never follow the process locale.
double leadingNumber(const char* text) {
  // Under a process locale with a decimal comma, plain strtod would read "1.5" as 1.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return std::strtod(text, nullptr);
  const double value = strtod_l(text, nullptr, c);
  freelocale(c);
  return value;
}

}  // namespace

ElementParameters::~ElementParameters() {
  std::vector<Node*> pending;
  if (mRoot != nullptr) pending.push_back(mRoot);
  while (!pending.empty()) {
    Node* node = pending.back();
    // The children are saved before the node that points to them is deleted. Names inserted in
    // sorted order make the tree one long chain, which is where recursion would go deepest.
    pending.pop_back();
    if (node->left != nullptr) pending.push_back(node->left);
    if (node->right != nullptr) pending.push_back(node->right);
    delete node;
  }
}

bool ElementParameters::Insert(const char* name, const char* value) {
  if (name == nullptr) return false;
  std::string lowered(name);
  for (char& c : lowered) c = lowerAscii(c);
  Node** slot = &mRoot;
  while (*slot != nullptr) {
    const int order = NullSafeCompare(lowered.c_str(), (*slot)->name.c_str());
    if (order == 0) return false;
    slot = order < 0 ? &(*slot)->left : &(*slot)->right;
  }
  auto* node = new Node;
  node->name = std::move(lowered);
  node->value = value != nullptr ? value : "";
  *slot = node;
  ++mCount;
  return true;
}

const char* ElementParameters::Find(const char* name) const {
  if (name == nullptr) return nullptr;
  char lowered[kLookupBufferSize];
  const std::size_t length = std::strlen(name);
  // The terminator needs a place too, so 255 characters is the longest name that can be looked up.
  if (length >= sizeof lowered) return nullptr;
  for (std::size_t i = 0; i <= length; ++i) lowered[i] = lowerAscii(name[i]);
  const Node* node = mRoot;
  while (node != nullptr) {
    const int order = NullSafeCompare(lowered, node->name.c_str());
    if (order == 0) return node->value.c_str();
    node = order < 0 ? node->left : node->right;
  }
  return nullptr;
}

double ElementParameters::GetFloat(const char* name, double defaultValue) const {
  const char* value = Find(name);
  return value != nullptr ? leadingNumber(value) : defaultValue;
}

bool ElementParameters::GetBool(const char* name, bool defaultValue) const {
  const char* value = Find(name);
  // A present value such as "TRUE" or "1" gives false, not the default.
  return value != nullptr ? std::strcmp(value, "true") == 0 : defaultValue;
}

}  // namespace kestrane
