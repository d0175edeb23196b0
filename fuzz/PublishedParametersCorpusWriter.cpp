// Writes the seed corpus of published_parameters_fuzzer, byte by byte from
// the documented layout (not with the player's own writer):
//   published_parameters_corpus_writer <fuzz/corpus/published_parameters_fuzzer directory>
// The checked-in seeds are this program's output.
#include "fuzz/PageCommandInput.h"
#include "tests/host/PageScriptingLayerSectionBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using kestrane::test::BuildParameterSection;
using kestrane::test::Bytes;
using kestrane::test::ParameterSectionPlan;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The fuzzer's version table: 0 is 3.0.4 (no group section), 2 is 4.5.0.
constexpr std::uint8_t kOldVersion = 0;
constexpr std::uint8_t kCurrentVersion = 2;

Bytes withHead(std::uint8_t mode, std::uint8_t version, std::uint8_t options, const Bytes& body) {
  Bytes out = {mode, version, options};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Handles on the fuzz world's objects by name only: their references do not
// resolve outside a load, so the links stay unbound.
ParameterSectionPlan basicPlan() {
  ParameterSectionPlan plan;
  plan.handles = {{"Speed", 0, 0x00300000u, 30100005, 0},
                  {"Turn", 2, 0x00200001u, 20002004, 0},
                  {"Open", 0, 0xFFFFFFFFu, 30000002, 0}};
  plan.groups = {{2, 0}, {}, {1}};
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  bool ok = true;
  const auto put = [&](const std::string& name, const Bytes& bytes) {
    ok = writeFile(dir / name, bytes) && ok;
  };

  const Bytes basic = BuildParameterSection(basicPlan());
  for (std::uint8_t mode = 0; mode < kestrane::fuzz::kParameterModeCount; ++mode) {
    put("section_mode" + std::to_string(mode),
        withHead(mode, kCurrentVersion, kestrane::fuzz::kInteractiveWorld, basic));
  }
  put("section_not_interactive", withHead(2, kCurrentVersion, 0, basic));
  ParameterSectionPlan old = basicPlan();
  old.groupSection = false;
  put("section_old_version", withHead(1, kOldVersion, 1, BuildParameterSection(old)));
  put("section_empty", withHead(1, kCurrentVersion, 1, BuildParameterSection({})));

  ParameterSectionPlan hostile = basicPlan();
  hostile.handleCountField = 0x7FFFFFFF;
  put("hostile_handle_count", withHead(1, kCurrentVersion, 1, BuildParameterSection(hostile)));
  hostile = basicPlan();
  hostile.groupLengthField = 0xFFFFFFF0u;
  put("hostile_group_length", withHead(1, kCurrentVersion, 1, BuildParameterSection(hostile)));
  hostile = basicPlan();
  hostile.groupCountField = 0x10000000;
  put("hostile_group_count", withHead(1, kCurrentVersion, 1, BuildParameterSection(hostile)));
  hostile = basicPlan();
  hostile.groups = {{-1, 3, 7, 0x7FFFFFFF}};
  put("hostile_member_indices", withHead(1, kCurrentVersion, 1, BuildParameterSection(hostile)));
  hostile = basicPlan();
  hostile.handles[1].unit = 200;
  put("hostile_unit", withHead(1, kCurrentVersion, 1, BuildParameterSection(hostile)));
  return ok ? 0 : 1;
}
