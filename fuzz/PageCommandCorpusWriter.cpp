// Writes the seed corpus of page_command_fuzzer: page script sequences of
// the commands, values, property paths and download commands:
//   page_command_corpus_writer <fuzz/corpus/page_command_fuzzer directory>
// The checked-in seeds are this program's output.
#include "fuzz/PageCommandInput.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrane::fuzz::kFrameOperation;
using kestrane::fuzz::kGetOperation;
using kestrane::fuzz::kSetOperation;

// Writes by size rather than as a C string, because the script contains NULs that would cut it
// short. A failed close is reported like a short write.
bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// One input: the operations, each token followed by a NUL.
class Script {
 public:
  // The operation character is glued to the name, and the value is a token of its own. Setting
  // Speed[-1] to 2 thus gives 13 bytes: the operation, nine of name, a NUL, the 2 and a NUL.
  Script& set(const std::string& name, const std::string& value) {
    return token(std::string(1, kSetOperation) + name).token(value);
  }
  // A get has no value token, so the next token starts a new operation.
  Script& get(const std::string& name) { return token(std::string(1, kGetOperation) + name); }
  Script& frame(char reason) { return token(std::string(1, kFrameOperation) + reason); }
  // The reference is valid only as long as the script lives. The temporaries built in main last
  // until the put call that takes them has returned.
  [[nodiscard]] const std::string& bytes() const { return mBytes; }

 private:
  // An empty text still adds its NUL. Commands set to "" need that, since without it the following
  // operation would stand where the value belongs.
  Script& token(const std::string& text) {
    mBytes += text;
    mBytes.push_back('\0');
    return *this;
  }
  std::string mBytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  bool ok = true;
  // Tries the write before looking at the earlier result, so one failure doesn't keep the
  // remaining seeds from being written.
  const auto put = [&](const std::string& name, const Script& script) {
    ok = writeFile(dir / name, script.bytes()) && ok;
  };

  // Mixes plain names, indexed names and ZPID suffixes, the latter both as a whole path part and
  // attached to a name.
  put("paths", Script()
                   .get("Door.Visible")
                   .set("Door.Visible", "No")
                   .get("Door[0].Lamp.Position")
                   .get("Lamp[1].Orientation")
                   .get("Door.Lamp.ZPID_30100005")
                   .set("Lamp.Scale", "1 2 3")
                   .get("Door.Geometry_ZPID_30002008")
                   .get("Lamp.Material_ZPID_20001007"));
  // Uses a negative index in a set and a positive one in a get, then reaches parameters by
  // position through ZWPG as well as by name.
  put("parameters", Script()
                        .set("Speed[-1]", "2")
                        .get("Speed[1]")
                        .set("Open", "Yes")
                        .get("ZWPG.length")
                        .get("ZWPG[0].Open")
                        .set("ZWPG[7].Speed", "1"));
  // The last error is read twice in a row, then once more after a set on Nowhere.Visible. That set
  // comes between StopErrorReport and StartErrorReport, so the order of these steps is what the
  // seed is about.
  put("values", Script()
                    .get("ZLastError")
                    .get("ZLastError")
                    .get("ZBuildDate")
                    .get("ZHardwareAccel")
                    .get("ZPerformanceStats")
                    .get("ZGetCurRenderBox")
                    .get("ZIsDownloadInProgress")
                    .set("ZFunction", "StopErrorReport")
                    .set("Nowhere.Visible", "1")
                    .get("ZLastError")
                    .set("ZFunction", "StartErrorReport"));
  // The callbacks, priority, URL and mode come before the first start. The second start changes
  // just the priority and gives no new URL or mode, so it depends on what the earlier commands
  // left behind. Requests are queried before the frame, progress after it.
  put("downloads", Script()
                       .set("ZDownload_SuccessCallback", "done()")
                       .set("ZDownload_ErrorCallback", "failed()")
                       .set("ZDownload_EmptyBufferCallback", "empty()")
                       .set("ZDownload_Priority", "High")
                       .set("ZDownloadKVS_URL", "part.kvs")
                       .set("ZDownloadKVS_Mode", "Merge")
                       .set("ZDownloadKVS_Start", "")
                       .set("ZDownload_Priority", "Low")
                       .set("ZDownloadKVS_Start", "")
                       .get("ZGetDownloadRequests")
                       .frame('1')
                       .get("ZIsDownloadInProgress"));
  // The start falls between enabling and disabling buffering, with one frame while it is on and
  // another once it is off.
  put("buffering", Script()
                       .set("ZDownload_EnableBufferingMode", "")
                       .set("ZDownloadKVS_URL", "held.kvs")
                       .set("ZDownloadKVS_Mode", "Replace")
                       .set("ZDownloadKVS_Start", "")
                       .frame('a')
                       .get("ZIsDownloadInProgress")
                       .set("ZDownload_DisableBufferingMode", "")
                       .frame('b'));
  put("later_families", Script()
                            .set("ZFunctionSetImageQuality", "High")
                            .set("ZMO_UnselectAll", "")
                            .get("ZMO[1].Selected")
                            .set("ZMeasurements_SetProperties", "Width=10")
                            .get("ZGetImageStream_JPEG(64,64)"));
  // Malformed paths, all sent as gets. The twenty-digit indexes exceed what 64 bits can hold in
  // either direction, two brackets are never closed, and the last two paths contain no name at
  // all.
  put("brackets", Script()
                      .get("Door[99999999999999999999].Visible")
                      .get("Speed[-99999999999999999999]")
                      .get("Door[1.Visible")
                      .get("ZWPG[.Open")
                      .get("..")
                      .get("[]"));
  // Returns 1 if any seed failed, though the others have been attempted by then.
  return ok ? 0 : 1;
}
