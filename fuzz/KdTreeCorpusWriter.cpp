// Writes the seed corpus of kd_tree_fuzzer:
//   kd_tree_corpus_writer <fuzz/corpus directory>
// The surface-area and simple trees over the fuzz target's sphere, as
// written by the tree itself.
#include "core/BinaryStream.h"
#include "fuzz/KdTreeInput.h"
#include "raytracer/KdTree.h"

#include <cstdio>
#include <filesystem>

// Builds one tree for each mix of the two settings, which gives four files: sah_leaf0, sah_leaf2,
// simple_leaf0 and simple_leaf2. The first build, write or file error ends the run with 1 and
// leaves the files already written in place; a wrong argument count gives 2.
int main(int argc, char** argv) {
  using namespace kestrane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "kd_tree_fuzzer";
  std::filesystem::create_directories(dir);
  Shape shape;
  fuzz::buildKdTreeShape(&shape);
  for (const int sah : {1, 0}) {
    for (const int leafSize : {0, 2}) {
      KdTree tree;
      tree.ResetForMesh(&shape);
      KdTreeBuildParams params;
      params.useSah = sah;
      params.leafSize = leafSize;
      if (tree.BuildFromMesh(params, nullptr) != kOk) return 1;
      BinaryStreamWriter writer;
      if (tree.Write(writer, nullptr) != kOk) return 1;
      const std::filesystem::path path =
          dir / (std::string(sah ? "sah" : "simple") + "_leaf" + std::to_string(leafSize));
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) return 1;
      // The result is kept instead of returned at once, so that the file is closed after a short
      // write too. Closing flushes buffered bytes and can itself fail, so both results count.
      const bool ok = std::fwrite(writer.data(), 1, static_cast<std::size_t>(writer.size()), file) ==
                      static_cast<std::size_t>(writer.size());
      if (std::fclose(file) != 0 || !ok) return 1;
    }
  }
  return 0;
}
