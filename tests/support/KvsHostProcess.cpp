/*
 * Runs shell commands, collects what they print and prepares the files they read. The main path
 * saves a page script, runs the host on it through runCommand and keeps the lines after the load
 * marker. Files go into one folder made on the first call; the script and error text have fixed
 * names there, so each run overwrites those of the run before.
 */
#include "tests/support/KvsHostProcess.h"

#include "core/BinaryStream.h"
#include "format/StreamExporter.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kestrane::test {

CommandOutcome runCommand(const std::string& command) {
  CommandOutcome result;
  const std::string errorPath = scratchFolder() + "/stderr.txt";
  // A shell parses the string, and the redirect applies to its last command only.
  std::FILE* pipe = popen((command + " 2>" + errorPath).c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // pclose waits for the child, so the error file is complete before it is read below.
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream errors(errorPath, std::ios::binary);
  result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return result;
}

const std::string& scratchFolder() {
  static const std::string sFolder = [] {
    char pattern[] = "/tmp/kvstest-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return sFolder;
}

std::string writeScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = scratchFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string writeScratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  return writeScratchFile(name, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> packedStreamOf(Universe& universe) {
  StreamExporter exporter(&universe);
  BinaryStreamWriter unpacked;
  std::vector<std::uint8_t> result;
  if (exporter.WriteFile(unpacked, true, 0, 0) == kOk) {
    // Kept in a named local so that the pointer given to the reader stays valid through PackFile.
    const std::vector<std::uint8_t> bytes = unpacked.takeBytes();
    MemoryStreamReader reader(bytes.data(), bytes.size());
    BinaryStreamWriter packed;
    if (exporter.PackFile(reader, packed, true) == kOk) result = packed.takeBytes();
  }
  // Stands outside the ifs, so a failed write or pack reaches it too, before the exporter is
  // destroyed.
  exporter.forgetUniverse();
  return result;
}

Lines runKvsHostScript(const std::string& hostPath, const std::string& stream, const Lines& script,
                       int* outStatus) {
  std::string text;
  for (const std::string& line : script) text += line + "\n";
  const std::string scriptPath = writeScratchFile("script.txt", text);
  const CommandOutcome outcome = runCommand(hostPath + " --virtual-time --size 160x120 --frames 2 --script " +
                                            scriptPath + " " + stream);
  if (outStatus != nullptr) *outStatus = outcome.status;
  // A failed run's own words are what explains the failed check after it.
  if (outcome.status != 0) std::fprintf(stderr, "kvs-host exited with %d:\n%s", outcome.status, outcome.errors.c_str());
  Lines lines;
  std::istringstream in(outcome.output);
  bool loaded = false;
  for (std::string line; std::getline(in, line);) {
    // Testing before updating leaves the marker itself out: "a", "loaded", "b" gives just "b".
    // Output without the marker gives no lines.
    if (loaded) lines.push_back(line);
    loaded = loaded || line == "loaded";
  }
  return lines;
}

Lines linesStartingWith(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const std::string& line : lines) {
    // With position 0, rfind can match only at the start of the line; an empty prefix keeps every
    // line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace kestrane::test
