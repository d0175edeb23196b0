// FilePath: a local file path of at most 260 characters in a fixed buffer,
// with the file services the player uses (open, remove, size, exists), and
// the plain path and URL text functions beside it. Paths are in POSIX form:
// joined with '/', the root '/' is kept, and a result over the limit fails
// instead of being cut. '\' also ends a directory part, for names written
// on other systems.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/ResultCode.h"

namespace kestrane {

class FilePath {
 public:
  static constexpr int kMaxLength = 260;

  FilePath() = default;

  [[nodiscard]] bool IsSet() const { return mText[0] != '\0'; }
  void Clear() { mText[0] = '\0'; }
  [[nodiscard]] const char* GetText() const { return mText; }
  // The text after the last separator.
  [[nodiscard]] const char* GetFileName() const;
  // The last '.', or the terminating NUL when there is none.
  [[nodiscard]] const char* GetExtension() const;
  // fopen with the mode; null for an empty path.
  [[nodiscard]] std::FILE* Open(const char* mode) const;
  // Deletes the file; false for an empty path or a failed removal.
  bool Remove() const;
  // Size of a regular file in bytes; 0 when empty, missing or not a file.
  [[nodiscard]] std::int64_t GetFileSize() const;
  // Path set and the file (or folder) present.
  [[nodiscard]] bool Exists() const;
  // Copies the other path, or with directoryOnly its directory part.
  bool AssignPath(const FilePath& other, bool directoryOnly);
  // Copies the text (null: empty) without trailing separators (the root stays
  // "/"), or with directoryOnly its directory part. A text over the limit
  // leaves the path empty and answers false.
  bool AssignText(const char* text, bool directoryOnly);
  // directory + '/' + name + suffix (null parts empty; an empty directory
  // gives name + suffix). Over the limit: the path is empty, false.
  bool SetJoined(const FilePath& directory, const char* name, const char* suffix);

 private:
  char mText[kMaxLength + 1] = {};
};

// Offset just after the last '/' or '\'; 0 for none or a null text.
[[nodiscard]] int FindFileNameStart(const char* text);
// Offset of the last '.', else the text's length.
[[nodiscard]] int FindExtensionDot(const char* text);
// The directory part of the text into out (size bytes, terminated): the text
// cut at its file-name start, without the separators ending it, the root "/"
// kept. A bare file name gives "". A directory part that does not fit in
// size - 1 characters gives "" and false.
bool CopyDirectoryPart(const char* text, std::size_t size, char* out);
// The part after the last separator into out (size bytes, terminated); ""
// for an empty or null path. A name that does not fit gives "" and false.
bool CopyFileName(const char* path, std::size_t size, char* out);
// False for an empty text and for texts that name a location outright: "//",
// a leading '\', a drive letter and ':', or the schemes file:, ftp:, http:,
// https: (any case). A single leading '/' counts as relative to the host.
[[nodiscard]] bool IsRelativePath(const char* text);
// file:///path (or file://localhost/path) to the local path /path, decoding
// %XX escapes; a drive form file:///C|/x gives C:/x. kNotHandled for any
// other text or a remote host; kFailed for a bad escape or an over-long path.
[[nodiscard]] ResultCode FileUrlToLocalPath(const char* url, FilePath* outPath);
// The whole file in a new buffer. kOk when every byte was read; otherwise
// kFailed with size 0 and no buffer (an empty file included).
[[nodiscard]] ResultCode ReadWholeFile(const FilePath& path, std::int64_t* outSize,
                                       std::unique_ptr<std::uint8_t[]>* outBuffer);

}  // namespace kestrane
