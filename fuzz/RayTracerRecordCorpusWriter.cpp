// Writes the seed corpus of ray_tracer_record_fuzzer:
//   ray_tracer_record_corpus_writer <fuzz/corpus directory>
// The fuzz target's boxes traced into scene trees (surface-area and simple
// builds, all objects and a few), each written alone (reader byte 1) and as
// the tracer's whole record by RayTracer::Write (reader byte 0).
#include "core/BinaryStream.h"
#include "fuzz/RayTracerRecordInput.h"
#include "raytracer/KdTree.h"
#include "raytracer/RayTracer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool save(const std::filesystem::path& path, std::uint8_t reader, const kestrane::BinaryStreamWriter& writer) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const auto size = static_cast<std::size_t>(writer.size());
  bool ok = std::fwrite(&reader, 1, 1, file) == 1 && std::fwrite(writer.data(), 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "ray_tracer_record_fuzzer";
  std::filesystem::create_directories(dir);
  fuzz::RecordWorld world;
  for (const int sah : {1, 0}) {
    for (const int objects : {fuzz::TracedBoxes::kCount, 2}) {
      fuzz::TracedBoxes boxes(world, true);
      std::vector<KdSceneItem> items = boxes.items();
      items.resize(static_cast<std::size_t>(objects));
      KdTreeBuildParams params;
      params.useSah = sah;
      params.minFaces = 1;
      params.leafSize = 0;
      params.maxBadSplits = 2;
      KdTree scene;
      scene.ResetForScene();
      if (scene.BuildScene(items, params, nullptr) != kOk) return 1;
      BinaryStreamWriter tree;
      if (scene.Write(tree, &world) != kOk) return 1;
      const std::string name = std::string(sah ? "sah" : "simple") + "_objects" + std::to_string(objects);
      if (!save(dir / ("scene_" + name), 1, tree)) return 1;
      // The tracer keeps no setter for its objects: its record is composed
      // as it writes one, read in, and written by the tracer itself.
      BinaryStreamWriter composed;
      (void)composed.WriteInt32(objects);
      for (const KdSceneItem& item : items) (void)world.WriteObjectRef(composed, item.node);
      (void)scene.Write(composed, &world);
      for (int i = 0; i < objects; ++i) (void)boxes.boxes[i].WriteKdTree(composed);
      RayTracer tracer;
      tracer.Attach(&world);
      MemoryStreamReader reader(composed.data(), static_cast<std::size_t>(composed.size()));
      if (tracer.Read(reader) != kOk) return 1;
      BinaryStreamWriter record;
      if (tracer.Write(record) != kOk) return 1;
      if (!save(dir / ("tracer_" + name), 0, record)) return 1;
    }
  }
  // A tracer with nothing traced.
  RayTracer empty;
  empty.Attach(&world);
  BinaryStreamWriter record;
  if (empty.Write(record) != kOk || !save(dir / "tracer_empty", 0, record)) return 1;
  return 0;
}
