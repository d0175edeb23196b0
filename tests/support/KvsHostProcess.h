// Runs the stand-in browser as a process for the end-to-end tests: scratch
// files in one private folder a run, a command's exit status and output, and
// the output lines after "loaded" for a page script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {
class Universe;
}

namespace kestrane::test {

using Lines = std::vector<std::string>;

struct CommandOutcome {
  int status = -1;
  std::string output;
  std::string errors;
};

// The command's standard output, standard error (kept apart, so output
// lines stay parseable, and shown when a check fails) and exit status (-1
// when it did not exit).
CommandOutcome runCommand(const std::string& command);

// One private folder per test process, made on first use.
const std::string& scratchFolder();
// Writes the bytes to the scratch folder; answers the file's path.
std::string writeScratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes);
std::string writeScratchFile(const std::string& name, const std::string& bytes);

// The universe's world as a packed stream file; empty when writing fails.
std::vector<std::uint8_t> packedStreamOf(Universe& universe);

// kvs-host's output lines after "loaded" for the script, played on the
// stream at 160 x 120 with virtual time.
Lines runKvsHostScript(const std::string& hostPath, const std::string& stream, const Lines& script,
                       int* outStatus = nullptr);

// Only the lines that start with the prefix.
Lines linesStartingWith(const Lines& lines, const std::string& prefix);

}  // namespace kestrane::test
