// Writes the seed corpus of expression_record_fuzzer from the test trees:
//   expression_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "animation/NamedExpression.h"
#include "tests/animation/ExpressionTestTrees.h"
#include "core/BinaryStream.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kestrane;
using namespace kestrane::test;

// Body and links are always written in the 4.5.0 layout, while versionIndex only tells the fuzzer
// which version to read them as; index 2, for example, makes it parse the same bytes as 1.5.109.
// Returns false if the tree cannot be serialised or the file cannot be opened, fully written or
// closed.
bool writeSeed(const std::filesystem::path& dir, int index, ExpressionNode* tree, std::uint8_t versionIndex) {
  NamedExpression expression;
  expression.SetRoot(tree);
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  if (Failed(expression.WriteBody(writer))) return false;
  // The second byte is the options byte; zero there selects format 2, which has to agree with the
  // setFormat call on the writer above.
  std::vector<std::uint8_t> bytes = {versionIndex, 0};
  const std::vector<std::uint8_t> body = writer.takeBytes();
  bytes.insert(bytes.end(), body.begin(), body.end());
  // A property link that does not resolve: reference, id, element, selector, unit.
  for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F, 0xD0, 0x2A, 0x31, 0x01, 0, 0, 0, 0, 2, 0}) bytes.push_back(b);
  const std::filesystem::path path = dir / ("seed-" + std::to_string(index));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first in the expression so that it runs after a short write too, and its
  // result counts because buffered bytes may only reach the disk here.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "expression_record_fuzzer";
  std::filesystem::create_directories(dir);
  int n = 0;
  bool ok = true;
  // The &= does not short-circuit, so a failed seed still lets the later ones be written. File
  // names follow the position in this list, so a new seed belongs at the end.
  ok &= writeSeed(dir, n++, add(num(1), vec3(1, 2, 3)), 3);
  ok &= writeSeed(dir, n++, cond(rel(0, call(12, {}), num(2)), boolean(true), boolean(false)), 3);
  ok &= writeSeed(dir, n++, call(23, {list({num(1), integer(4), num(2)})}), 3);
  ok &= writeSeed(dir, n++, call(36, {text("a-b"), text("-"), text("+")}), 3);
  ok &= writeSeed(dir, n++, history(2, property(nullptr, 20002000, 2)), 2);
  ok &= writeSeed(dir, n++, fallback(logic(0, integer(0), num(2.5f)), unary(8, empty())), 1);
  ok &= writeSeed(dir, n++, mod(div(integer(7), integer(-1)), call(25, {num(-8), num(0.5f)})), 0);
  ok &= writeSeed(dir, n++, eq(1, call(33, {vector(ValueType::kVector2, {num(1), num(2)})}), text("x")), 3);
  return ok ? 0 : 1;
}
