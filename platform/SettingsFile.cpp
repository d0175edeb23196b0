/*
 * Keeps named byte values in small text files below a per-user root folder. Each public call works
 * out the root anew and splits the key path into checked parts before it touches the disk, so the
 * only state held between calls is the root override. Reading parses the whole file into a sorted
 * map; writing parses it, changes one entry and replaces the whole file. A key has to be made with
 * CreateKey before WriteValue accepts it.
 */
#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace kestrane::platform {

namespace {

// An empty string means no override. Being local to the function, it is built on first use,
// whatever order other statics start in.
std::string& rootOverride() {
  static std::string sRoot;
  return sRoot;
}

// The parts of a key path; empty parts and "." or ".." are refused, so a
// key never leaves the root.
bool splitKey(const std::string& keyPath, std::vector<std::string>* out) {
  out->clear();
  std::string part;
  // The added backslash closes the last part like the others: "A\B" gives A and B, while an empty
  // path or "A\" ends in an empty part and is refused.
  for (char c : keyPath + '\\') {
    if (c != '\\') {
      // A slash would add a folder level inside one part, and a zero byte would cut the path short
      // at c_str().
      if (c == '/' || c == '\0') return false;
      part += c;
      continue;
    }
    if (part.empty() || part == "." || part == "..") return false;
    out->push_back(part);
    part.clear();
  }
  return !out->empty();
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

using Values = std::map<std::string, std::vector<std::uint8_t>>;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file is small; anything beyond a sane size is not ours.
constexpr long kMaxFileBytes = 64 * 1024;

// An empty file is valid and yields no values, which is how a new key looks. On false the map may
// hold the lines parsed so far, so callers must drop it.
bool readValues(const std::string& path, Values* out) {
  out->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char chunk[1024];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
    if (static_cast<long>(text.size()) > kMaxFileBytes) {
      std::fclose(file);
      return false;
    }
  }
  std::fclose(file);
  std::istringstream lines(text);
  std::string line;
  // When a name occurs twice the later line wins.
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string name, type, hex;
    if (!(fields >> name >> type) || type != "binary") return false;
    // A value without bytes has no third field; the extraction then fails and leaves hex empty,
    // which gives an empty vector.
    fields >> hex;
    if (hex.size() % 2 != 0) return false;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = hexDigit(hex[i]);
      const int low = hexDigit(hex[i + 1]);
      if (high < 0 || low < 0) return false;
      // High digit first, so "3f" becomes 3 * 16 + 15 = 63.
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    (*out)[name] = bytes;
  }
  return true;
}

bool writeValues(const std::string& path, const Values& values) {
  std::string text;
  static const char kHex[] = "0123456789abcdef";
  for (const auto& [name, bytes] : values) {
    text += name + " binary ";
    for (std::uint8_t b : bytes) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    text += '\n';
  }
  // The new file lies in the same folder, so the rename stays on one filesystem and swaps old for
  // new in a single step.
  const std::string temporary = path + ".new";
  // O_TRUNC clears a leftover from an earlier attempt, and O_NOFOLLOW makes the open fail if the
  // name is a symbolic link.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A short write counts as failure, and close is checked too because it can report a late write
  // error. The rename then never runs and the old values stay.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Names are written bare and read back split at whitespace, so a blank inside one would shift the
// fields after it.
bool validName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0') return false;
  }
  return true;
}

}  // namespace

std::string SettingsFile::UserRoot() {
  if (!rootOverride().empty()) return rootOverride();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is passed over, and the search goes on to HOME.
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return {};
}

void SettingsFile::SetRootOverride(const std::string& root) { rootOverride() = root; }

// Works on text alone: root "/tmp/r" and key "A\B" give "/tmp/r/A/B", whether or not that exists.
std::string SettingsFile::PathOf(const std::string& keyPath) {
  const std::string root = UserRoot();
  std::vector<std::string> parts;
  if (root.empty() || !splitKey(keyPath, &parts)) return {};
  std::string path = root;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

bool SettingsFile::OpenRoot() {
  const std::string root = UserRoot();
  return !root.empty() && isDirectory(root);
}

bool SettingsFile::OpenKey(const std::string& keyPath) {
  const std::string root = UserRoot();
  std::vector<std::string> parts;
  if (root.empty() || !splitKey(keyPath, &parts)) return false;
  std::string path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path += "/" + parts[i];
    const bool last = i + 1 == parts.size();
    // The last key is the values file; a folder of the same name stands for
    // a key that has sub-keys but no values yet.
    if (last ? !(isFile(path) || isDirectory(path)) : !isDirectory(path)) return false;
  }
  return true;
}

// The root itself must already exist. Folders made on the way stay in place when a later step
// fails.
bool SettingsFile::CreateKey(const std::string& keyPath) {
  const std::string root = UserRoot();
  std::vector<std::string> parts;
  if (root.empty() || !splitKey(keyPath, &parts) || !isDirectory(root)) return false;
  std::string path = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path += "/" + parts[i];
    if (i + 1 < parts.size()) {
      if (!isDirectory(path) && mkdir(path.c_str(), 0700) != 0) return false;
      continue;
    }
    // An existing key is left as it is, so its values survive a repeated call.
    if (isFile(path) || isDirectory(path)) return true;
    return writeValues(path, Values{});
  }
  return false;
}

bool SettingsFile::ReadValue(const std::string& keyPath, const std::string& name,
                             SettingsValueType* outType, std::vector<std::uint8_t>* outBytes) {
  *outType = SettingsValueType::None;
  // Both outputs are reset before any check, so each false return leaves type None and no bytes.
  outBytes->clear();
  const std::string path = PathOf(keyPath);
  Values values;
  if (path.empty() || !isFile(path) || !readValues(path, &values)) return false;
  const auto it = values.find(name);
  if (it == values.end()) return false;
  *outType = SettingsValueType::Binary;
  *outBytes = it->second;
  return true;
}

bool SettingsFile::WriteValue(const std::string& keyPath, const std::string& name,
                              SettingsValueType type, const std::vector<std::uint8_t>& bytes) {
  if (type != SettingsValueType::Binary || !validName(name)) return false;
  const std::string path = PathOf(keyPath);
  if (path.empty()) return false;
  Values values;
  if (isFile(path)) {
    // The other values are loaded first so that they are written back; a malformed file is
    // refused, not overwritten.
    if (!readValues(path, &values)) return false;
  } else if (!OpenKey(keyPath)) {
    return false;
  }
  // A key that exists as a folder passes OpenKey but has no file to hold values.
  if (isDirectory(path)) return false;
  values[name] = bytes;
  return writeValues(path, values);
}

}  // namespace kestrane::platform
