/*
 * Splits, joins and tests path texts, turns file URLs into local paths and reads whole files.
 * FilePath holds its text in a fixed array inside the object, and its methods lean on the free
 * functions further down, which find the file name and the extension by scanning the text. Both
 * '/' and '\' separate folders. Texts that do not fit are refused, not cut, so a path is never
 * silently shortened to a different one.
 */
#include "core/FilePath.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace kestrane {

namespace {

// The largest file ReadWholeFile takes into memory.
constexpr std::int64_t kMaxWholeFileBytes = std::int64_t{256} << 20;

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the text without its trailing separators; a text made only of
// separators that begins with '/' keeps that root.
std::size_t trimmedLength(const char* text, std::size_t length) {
  // "dir//" gives 3, "///" gives 1 for the root, and a text of backslashes alone gives 0.
  std::size_t end = length;
  while (end > 0 && isSeparator(text[end - 1])) --end;
  if (end == 0 && length > 0 && text[0] == '/') end = 1;
  return end;
}

// Length of the directory part of a text: cut at the file-name start,
// separators that end it removed, the root kept.
std::size_t directoryLength(const char* text) {
  // For "a/b/c.txt" the name starts at 4, and trimming "a/b/" leaves 3. For "/c.txt" the root
  // remains, with length 1.
  const std::size_t start = static_cast<std::size_t>(FindFileNameStart(text));
  return trimmedLength(text, start);
}

// Value of a hexadecimal digit, or -1 for anything else, the terminating NUL included.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- FilePath ---

const char* FilePath::GetFileName() const { return mText + FindFileNameStart(mText); }

// Points at the dot itself, or at the terminating NUL when the name has none, so the result is an
// empty text and not null.
const char* FilePath::GetExtension() const { return mText + FindExtensionDot(mText); }

// The caller owns the stream and must close it.
std::FILE* FilePath::Open(const char* mode) const {
  if (!IsSet() || mode == nullptr) return nullptr;
  return std::fopen(mText, mode);
}

bool FilePath::Remove() const { return IsSet() && std::remove(mText) == 0; }

// Answers 0 for a missing file, a folder and an empty file alike, so 0 does not tell them apart.
std::int64_t FilePath::GetFileSize() const {
  std::FILE* file = Open("rb");
  if (file == nullptr) return 0;
  struct stat info {};
  // Only a regular file has a size to read; a folder opens but answers junk.
  const bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  std::fclose(file);
  return ok ? static_cast<std::int64_t>(info.st_size) : 0;
}

// Also true for a folder; it says nothing about whether the path can be read.
bool FilePath::Exists() const { return IsSet() && access(mText, F_OK) == 0; }

bool FilePath::AssignPath(const FilePath& other, bool directoryOnly) {
  if (directoryOnly) return CopyDirectoryPart(other.mText, sizeof mText, mText);
  // memcpy must not be given overlapping memory, so copying a path to itself is skipped.
  if (&other != this) std::memcpy(mText, other.mText, sizeof mText);
  return true;
}

// A null text clears the path and counts as success; a text that is too long clears it and fails.
// Trailing separators are dropped before the length is checked.
bool FilePath::AssignText(const char* text, bool directoryOnly) {
  if (text == nullptr) {
    Clear();
    return true;
  }
  if (directoryOnly) {
    if (!CopyDirectoryPart(text, sizeof mText, mText)) {
      Clear();
      return false;
    }
    return true;
  }
  const std::size_t end = trimmedLength(text, std::strlen(text));
  if (end > static_cast<std::size_t>(kMaxLength)) {
    Clear();
    return false;
  }
  // The text may point into mText itself, so the copy has to allow overlap.
  std::memmove(mText, text, end);
  mText[end] = '\0';
  return true;
}

// Joins "dir", "a" and ".txt" to "dir/a.txt", 3 + 1 + 1 + 4 = 9 characters. An empty directory
// adds no separator, which keeps the name relative.
bool FilePath::SetJoined(const FilePath& directory, const char* name, const char* suffix) {
  if (name == nullptr) name = "";
  if (suffix == nullptr) suffix = "";
  const std::size_t dirLength = std::strlen(directory.mText);
  const std::size_t nameLength = std::strlen(name);
  const std::size_t suffixLength = std::strlen(suffix);
  const bool needsSeparator = dirLength > 0 && directory.mText[dirLength - 1] != '/';
  const std::size_t total = dirLength + (needsSeparator ? 1 : 0) + nameLength + suffixLength;
  if (total > static_cast<std::size_t>(kMaxLength)) {
    Clear();
    return false;
  }
  // Built apart from mText, because the directory, name or suffix may be this very object's text
  // and must stay intact until all are read.
  char joined[kMaxLength + 1];
  char* out = joined;
  std::memcpy(out, directory.mText, dirLength);
  out += dirLength;
  if (needsSeparator) *out++ = '/';
  std::memcpy(out, name, nameLength);
  out += nameLength;
  std::memcpy(out, suffix, suffixLength);
  out += suffixLength;
  *out = '\0';
  std::memcpy(mText, joined, total + 1);
  return true;
}

// --- text functions ---

int FindFileNameStart(const char* text) {
  if (text == nullptr) return 0;
  int start = 0;
  for (int i = 0; text[i] != '\0'; ++i) {
    if (isSeparator(text[i])) start = i + 1;
  }
  return start;
}

// Index of the last dot in the file name, or of the terminating NUL when there is none: "x.tar.gz"
// gives 5 and "a.b/c" also gives 5, its end.
int FindExtensionDot(const char* text) {
  if (text == nullptr) return 0;
  // Only the file name has an extension: a dot in a folder name is not one.
  const int start = FindFileNameStart(text);
  int dot = -1;
  int i = start;
  for (; text[i] != '\0'; ++i) {
    if (text[i] == '.') dot = i;
  }
  return dot >= 0 ? dot : i;
}

// The length must leave room for the NUL; otherwise the output is empty and the answer false. The
// output may be the input buffer, as FilePath::AssignPath relies on.
bool CopyDirectoryPart(const char* text, std::size_t size, char* out) {
  if (out == nullptr || size == 0) return false;
  if (text == nullptr) {
    out[0] = '\0';
    return true;
  }
  const std::size_t length = directoryLength(text);
  if (length > size - 1) {
    out[0] = '\0';
    return false;
  }
  std::memmove(out, text, length);
  out[length] = '\0';
  return true;
}

bool CopyFileName(const char* path, std::size_t size, char* out) {
  if (out == nullptr || size == 0) return false;
  if (path == nullptr) {
    out[0] = '\0';
    return true;
  }
  const char* name = path + FindFileNameStart(path);
  const std::size_t length = std::strlen(name);
  if (length > size - 1) {
    out[0] = '\0';
    return false;
  }
  std::memmove(out, name, length + 1);
  return true;
}

// A single leading '/' still counts as relative; two slashes, a backslash, a drive letter or one
// of the listed schemes do not. The empty text is not relative either.
bool IsRelativePath(const char* text) {
  if (text == nullptr || text[0] == '\0') return false;
  if (text[0] == '/' && text[1] == '/') return false;
  if (text[0] == '\\') return false;
  if (isLetter(text[0]) && text[1] == ':') return false;
  static const char* const kSchemes[] = {"file:", "ftp:", "http:", "https:"};
  for (const char* scheme : kSchemes) {
    if (strncasecmp(text, scheme, std::strlen(scheme)) == 0) return false;
  }
  return true;
}

// kNotHandled means the text is not a local file URL, so the caller can try something else;
// kFailed means it is one but cannot be turned into a path.
ResultCode FileUrlToLocalPath(const char* url, FilePath* outPath) {
  if (url == nullptr || outPath == nullptr || strncasecmp(url, "file://", 7) != 0) {
    return kNotHandled;
  }
  const char* rest = url + 7;
  if (strncasecmp(rest, "localhost/", 10) == 0) rest += 9;
  bool drive = false;
  if (rest[0] == '/') {
    // file:///C|/dir names a drive: the slash before the letter goes.
    if (isLetter(rest[1]) && (rest[2] == '|' || rest[2] == ':') &&
        (rest[3] == '/' || rest[3] == '\0')) {
      ++rest;
      drive = true;
    }
  } else if (isLetter(rest[0]) && (rest[1] == '|' || rest[1] == ':')) {
    drive = true;
  } else {
    return kNotHandled;  // a file on another host is not a local file
  }

  char path[FilePath::kMaxLength + 1];
  std::size_t n = 0;
  for (const char* p = rest; *p != '\0'; ++p) {
    char c = *p;
    // The second digit is looked at only if the first is valid, so a '%' at the end of the text
    // never reads past the NUL. An incomplete escape is kept as it stands.
    if (c == '%' && hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a space. A decoded NUL is refused because it would end the
      // path early.
      c = static_cast<char>(hexValue(p[1]) * 16 + hexValue(p[2]));
      if (c == '\0') return kFailed;
      p += 2;
    }
    if (n >= static_cast<std::size_t>(FilePath::kMaxLength)) return kFailed;
    path[n++] = c;
  }
  path[n] = '\0';
  // "C|/dir" becomes "C:/dir".
  if (drive && n > 1 && path[1] == '|') path[1] = ':';
  return outPath->AssignText(path, false) ? kOk : kFailed;
}

ResultCode ReadWholeFile(const FilePath& path, std::int64_t* outSize,
                         std::unique_ptr<std::uint8_t[]>* outBuffer) {
  *outSize = 0;
  // Both outputs are reset first, so every failure leaves size 0 and no buffer.
  outBuffer->reset();
  const std::int64_t size = path.GetFileSize();
  // An empty file fails here too, since its size is the same 0 as that of a missing one.
  if (size <= 0 || size > kMaxWholeFileBytes) return kFailed;
  std::FILE* file = path.Open("rb");
  if (file == nullptr) return kFailed;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  // A failed allocation gives a null buffer, tested before the read. A file that shrank since it
  // was measured gives a short read and fails.
  const bool ok = buffer && std::fread(buffer.get(), 1, static_cast<std::size_t>(size), file) ==
                                static_cast<std::size_t>(size);
  std::fclose(file);
  if (!ok) return kFailed;
  *outSize = size;
  *outBuffer = std::move(buffer);
  return kOk;
}

}  // namespace kestrane
