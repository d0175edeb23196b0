// SettingsFile: the current user's registry values in place of the Windows
// registry. The root folder ($XDG_CONFIG_HOME, else ~/.config) stands for
// the user's "Software" key; a key path such as "Kestrane\KOVAPlayer" is a
// folder for each key but the last, and a small text file for the last one
// that holds its values, one a line ("NAME binary HEX"). Tests point the
// root at a temporary folder. Standard types only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::platform {

enum class SettingsValueType { None, Binary };

class SettingsFile {
 public:
  // The folder that stands for "Software": the override when one is set,
  // else $XDG_CONFIG_HOME, else $HOME/.config; empty when none is known.
  static std::string UserRoot();
  // Tests point the root elsewhere; an empty text restores the default.
  static void SetRootOverride(const std::string& root);

  // Whether the root itself exists ("Software" opens).
  static bool OpenRoot();
  // Whether the key exists (keyPath separated by '\').
  static bool OpenKey(const std::string& keyPath);
  // Opens or creates the key and the keys above it; false when it cannot be
  // made.
  static bool CreateKey(const std::string& keyPath);
  // Reads a value of an existing key; false when the key or the value is
  // missing or the file is malformed.
  static bool ReadValue(const std::string& keyPath, const std::string& name,
                        SettingsValueType* outType, std::vector<std::uint8_t>* outBytes);
  // Writes a value into an existing key (the file is replaced atomically,
  // mode 0600); false when the key does not exist or the write fails.
  static bool WriteValue(const std::string& keyPath, const std::string& name,
                         SettingsValueType type, const std::vector<std::uint8_t>& bytes);

  // The path of the key's folder or file; empty without a root.
  static std::string PathOf(const std::string& keyPath);
};

}  // namespace kestrane::platform
