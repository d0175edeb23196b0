// Writes the seed corpus of material_record_fuzzer, byte by byte from the
// documented layouts (tests/scene/MaterialRecordBuilder.h, not the player's
// own writer):
//   material_record_corpus_writer <fuzz/corpus directory>
// The checked-in seeds are this program's output.
#include "fuzz/MaterialRecordInput.h"
#include "tests/scene/MaterialRecordBuilder.h"
#include "tests/support/StreamBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrane::test::Bytes;
using kestrane::test::MaterialBodyPlan;
using kestrane::test::RecordBuilder;
using kestrane::test::Version3;
namespace fuzz = kestrane::fuzz;

// True only if every byte was written and the close succeeded. fclose is the left operand, so it
// runs after a short write as well.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

struct Seed {
  std::string name;
  Bytes bytes;
};

// Puts the two selector bytes in front of the built record. The fuzz target reduces both by
// modulo, so a kind or index that lies within its table comes through unchanged.
Bytes withHeader(fuzz::MaterialRecordKind kind, int version, const RecordBuilder& body) {
  Bytes out = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(version)};
  const Bytes bytes = body.Build();
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Turns a table index into a file name part: index 0 gives 1_0_700.
std::string versionName(int index) {
  const auto& v = fuzz::kMaterialRecordVersions[index];
  return std::to_string(v[0]) + "_" + std::to_string(v[1]) + "_" + std::to_string(v[2]);
}

}  // namespace

// Collects all seeds in memory first and touches the disk only afterwards. Each of the 22 versions
// gives two material bodies and one texture block, and the links add three and four more, 73 seeds
// in total. Seed names must differ, because a later file of the same name would overwrite the
// earlier one.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::vector<Seed> seeds;
  for (int i = 0; i < fuzz::kMaterialRecordVersionCount; ++i) {
    const auto& t = fuzz::kMaterialRecordVersions[i];
    const Version3 version{t[0], t[1], t[2]};
    // The flag also switches the colour model and the texture mode, so the two bodies of a version
    // differ in more than their colours.
    for (bool explicitColors : {false, true}) {
      MaterialBodyPlan plan;
      plan.version = version;
      plan.explicitColors = explicitColors;
      plan.nameStored = true;
      plan.name = "Seed";
      plan.colorModel = explicitColors ? 3 : 1;
      plan.texture.mode = explicitColors ? 1 : 2;
      RecordBuilder body;
      appendMaterialBody(&body, plan);
      seeds.push_back({std::string("material_") + versionName(i) + (explicitColors ? "_explicit" : ""),
                       withHeader(fuzz::kMaterialBody, i, body)});
    }
    RecordBuilder block;
    kestrane::test::TextureBlockPlan texture;
    texture.scale[0] = 2.0f;
    texture.scale[1] = 0.5f;
    texture.rotation = 0.5f;
    appendTextureBlock(&block, version, texture);
    seeds.push_back({"texture_block_" + versionName(i), withHeader(fuzz::kTextureBlock, i, block)});
  }
  // Link records are seeded for the last table entry only, unlike the bodies and blocks above.
  const int current = fuzz::kCurrentMaterialRecordVersion;
  // Links of a material: no texture, the texture, a reference of the wrong class.
  for (const auto& [name, ref] : std::vector<std::pair<std::string, std::int32_t>>{
           {"none", -2}, {"texture", fuzz::kRefTexture}, {"wrong_class", fuzz::kRefShape}}) {
    RecordBuilder links;
    // Here -2 is a local mark for no reference at all and is never written: the record is then a
    // single 0 byte. Otherwise a 1 byte comes first and the four-byte reference follows.
    if (ref == -2) {
      links.U8(0);
    } else {
      links.U8(1).I32(ref);
    }
    seeds.push_back({"material_links_" + name, withHeader(fuzz::kMaterialLinks, current, links)});
  }
  // Links of a mesh node: transform, flags (first user, material), geometry, material.
  struct NodeLinks {
    const char* name;
    std::uint8_t flags;
    std::int32_t geometry;
    std::int32_t material;
  };
  for (const NodeLinks& n : {NodeLinks{"first_user_material", 0x03, fuzz::kRefShape, fuzz::kRefMaterial},
                             NodeLinks{"geometry_only", 0x00, fuzz::kRefShape, -1},
                             NodeLinks{"wrong_geometry", 0x01, fuzz::kRefTexture, -1},
                             NodeLinks{"wrong_material", 0x02, fuzz::kRefShape, fuzz::kRefTransform}}) {
    RecordBuilder links;
    links.I32(fuzz::kRefTransform).U8(n.flags).I32(n.geometry);
    // The material reference is present only when flag 0x02 is set. So geometry_only is 9 bytes
    // long (4 + 1 + 4) and first_user_material 13, and the -1 entries in the table above never
    // reach a file.
    if ((n.flags & 0x02) != 0) links.I32(n.material);
    seeds.push_back({std::string("mesh_links_") + n.name, withHeader(fuzz::kMeshNodeLinks, current, links)});
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "material_record_fuzzer";
  std::error_code error;
  // The overload with an error code reports failure through the exit status instead of throwing.
  std::filesystem::create_directories(dir, error);
  if (error) return 1;
  for (const Seed& seed : seeds) {
    if (!writeFile(dir / seed.name, seed.bytes)) return 1;
  }
  std::printf("%zu seeds in %s\n", seeds.size(), dir.c_str());
  return 0;
}
