/*
 * Exercises the path text functions and the FilePath class through GoogleTest, mostly with tables
 * of inputs and expected results. The PathText tests work on plain C strings and caller buffers,
 * while the FilePath tests store a path first and then query, join or open it. A table loop tags
 * its failures with the row's text through SCOPED_TRACE, and setup that later checks depend on
 * uses ASSERT so the test stops there. Only the last test needs a writable /tmp, since it creates,
 * truncates and removes a real file.
 */
#include "core/FilePath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kestrane {
namespace {

// Both functions return offsets. Without a separator the name starts at 0, and without an
// extension the dot offset is the text length, so it still indexes the terminator. Only the last
// name is searched: "/dir.d/file" gives 11, its length, not the 4 of the dot in "dir.d". With
// several dots the last counts, so "dir\b.tar.gz" gives 9.
TEST(PathText, FileNameStartAndExtensionDot) {
  struct Row {
    const char* text;
    int nameStart;
    int dot;
  } rows[] = {
      {"/home/u/a.kvs", 8, 9}, {"a.kvs", 0, 1},        {"dir\\b.tar.gz", 4, 9},
      {"/dir.d/file", 7, 11},  {"noext", 0, 5},        {"/", 1, 1},
      {"", 0, 0},              {"http://h/x/y.jpg", 11, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FindFileNameStart(row.text), row.nameStart);
    EXPECT_EQ(FindExtensionDot(row.text), row.dot);
  }
  EXPECT_EQ(FindFileNameStart(nullptr), 0);
  EXPECT_EQ(FindExtensionDot(nullptr), 0);
}

// The directory part loses its trailing separators, even doubled ones, but a path directly under
// the root keeps a single "/". An empty directory therefore means the text had no separator, which
// callers can tell apart from the root.
TEST(PathText, CopyDirectoryPartAndFileName) {
  struct Row {
    const char* text;
    const char* directory;
    const char* name;
  } rows[] = {
      {"a/b/c.kvs", "a/b", "c.kvs"},
      {"a\\b\\c.kvs", "a\\b", "c.kvs"},
      {"/a.kvs", "/", "a.kvs"},  // the root stays
      {"//a.kvs", "/", "a.kvs"},
      {"/home/u//x", "/home/u", "x"},
      {"c.kvs", "", "c.kvs"},
      {"/home/u/", "/home/u", ""},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char out[64];
    EXPECT_TRUE(CopyDirectoryPart(row.text, sizeof out, out));
    EXPECT_STREQ(out, row.directory);
    EXPECT_TRUE(CopyFileName(row.text, sizeof out, out));
    EXPECT_STREQ(out, row.name);
  }
  // Four bytes hold three characters and the terminator, so "abcd" fails while "abc" just fits.
  // The old "xyz" shows that a failed copy empties the buffer instead of leaving it untouched.
  char small[4] = "xyz";
  EXPECT_FALSE(CopyDirectoryPart("abcd/e", sizeof small, small));  // fails, never cut
  EXPECT_STREQ(small, "");
  std::strcpy(small, "xyz");
  EXPECT_TRUE(CopyDirectoryPart("abc/e", sizeof small, small));
  EXPECT_STREQ(small, "abc");
  EXPECT_FALSE(CopyFileName("/d/abcd", sizeof small, small));
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(CopyFileName(nullptr, sizeof small, small));
  EXPECT_STREQ(small, "");
}

// Relative here is not the usual POSIX sense: "/a.kvs" counts as relative, while a leading
// backslash, a double slash, a drive letter or a known scheme in either case does not. "httpx/a"
// and "1:/a" pass because neither starts with a real scheme or a letter drive. Empty and null text
// are not relative.
TEST(PathText, IsRelativePath) {
  struct Row {
    const char* text;
    bool relative;
  } rows[] = {
      {"models/a.kvs", true}, {"/a.kvs", true},           {"a.kvs", true},
      {"\\\\server\\a", false}, {"C:\\a", false},         {"FTP://host/a", false},
      {"//host/a", false},    {"http://h/a", false},      {"HTTPS://h/a", false},
      {"file:///a", false},   {"\\a", false},             {"", false},
      {nullptr, false},       {"httpx/a", true},          {"1:/a", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "<null>");
    EXPECT_EQ(IsRelativePath(row.text), row.relative);
  }
}

// kNotHandled means the text is no local file URL, including one that names another host, while
// kFailed means it is one but cannot be converted, as with an encoded zero byte. A drive written
// "/C|/" becomes "C:/" and loses its leading slash. Escapes decode to raw bytes, so %e4 becomes
// the single byte 0xe4.
TEST(PathText, FileUrlToLocalPath) {
  struct Row {
    const char* url;
    ResultCode result;
    const char* path;
  } rows[] = {
      {"file:///home/u/a.kvs", kOk, "/home/u/a.kvs"},  // the leading '/' stays
      {"file:///C|/My%20Files/a.kvs", kOk, "C:/My Files/a.kvs"},
      {"file://localhost/srv/x%23y.kvs", kOk, "/srv/x#y.kvs"},
      {"FILE:///tmp/%e4.kvs", kOk, "/tmp/\xe4.kvs"},
      {"file:///tmp/100%.kvs", kOk, "/tmp/100%.kvs"},  // a lone '%' is kept
      {"file:///", kOk, "/"},
      {"file:///tmp/dir/", kOk, "/tmp/dir"},
      {"file://server/share/a.kvs", kNotHandled, ""},
      {"http://host/a.kvs", kNotHandled, ""},
      {"/home/u/a.kvs", kNotHandled, ""},
      {"file:///tmp/a%00b", kFailed, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    FilePath path;
    EXPECT_EQ(FileUrlToLocalPath(row.url, &path), row.result);
    // The stored path is compared only on success; the empty strings in the other rows are
    // placeholders.
    if (row.result == kOk) {
      EXPECT_STREQ(path.GetText(), row.path);
    }
  }
  // The decoded path would be 301 characters, more than a FilePath can hold, so the conversion
  // fails instead of shortening it.
  const std::string longUrl = "file:///" + std::string(300, 'a');
  FilePath path;
  EXPECT_EQ(FileUrlToLocalPath(longUrl.c_str(), &path), kFailed);
  EXPECT_EQ(FileUrlToLocalPath(nullptr, &path), kNotHandled);
}

TEST(FilePath, AssignTextKeepsTheRootAndRefusesOverLongPaths) {
  struct Row {
    const char* text;
    bool directoryOnly;
    bool ok;
    const char* stored;
  } rows[] = {
      {"C:\\dir\\\\", false, true, "C:\\dir"},
      {"/home/u/dir//", false, true, "/home/u/dir"},
      {"/", false, true, "/"},
      {"///", false, true, "/"},
      {"rel/", false, true, "rel"},
      {nullptr, false, true, ""},
      {"/home/u/a.kvs", true, true, "/home/u"},
      {"/a.kvs", true, true, "/"},
      {"a.kvs", true, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "<null>");
    FilePath path;
    // Starting from "/old" proves that each assignment replaces earlier content, including the
    // null and "a.kvs" rows that end up empty.
    ASSERT_TRUE(path.AssignText("/old", false));
    EXPECT_EQ(path.AssignText(row.text, row.directoryOnly), row.ok);
    EXPECT_STREQ(path.GetText(), row.stored);
  }
  FilePath path;
  // kMaxLength counts characters without the terminator, so a text of exactly that length fits and
  // one more is refused. Trailing separators are dropped before the limit applies.
  const std::string fits(FilePath::kMaxLength, 'a');
  EXPECT_TRUE(path.AssignText(fits.c_str(), false));
  EXPECT_EQ(std::strlen(path.GetText()), static_cast<std::size_t>(FilePath::kMaxLength));
  const std::string tooLong = "/" + fits;
  EXPECT_FALSE(path.AssignText(tooLong.c_str(), false));
  EXPECT_FALSE(path.IsSet());  // empty, not a shorter path
  const std::string trailing = fits + "//";
  EXPECT_TRUE(path.AssignText(trailing.c_str(), false));  // only separators beyond the limit
}

// One '/' goes between directory and name, unless the directory is empty or is already the root. A
// null name or suffix adds nothing, yet the separator is still written, hence "rel/".
TEST(FilePath, SetJoinedUsesSlashAndFailsWhenTooLong) {
  struct Row {
    const char* directory;
    const char* name;
    const char* suffix;
    const char* joined;
  } rows[] = {
      {"/home/u", "a", ".kvs", "/home/u/a.kvs"},
      {"/", "a", nullptr, "/a"},
      {"", "a", ".kvs", "a.kvs"},  // no directory: not the root
      {"rel", nullptr, nullptr, "rel/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.directory);
    FilePath directory;
    ASSERT_TRUE(directory.AssignText(row.directory, false));
    FilePath path;
    EXPECT_TRUE(path.SetJoined(directory, row.name, row.suffix));
    EXPECT_STREQ(path.GetText(), row.joined);
  }
  FilePath directory;
  // 250 characters, the separator and a nine-character name make 260; a tenth character makes 261
  // and leaves the path empty.
  ASSERT_TRUE(directory.AssignText(std::string(250, 'd').c_str(), false));
  FilePath path;
  EXPECT_TRUE(path.SetJoined(directory, "123456789", nullptr));  // exactly 260
  EXPECT_FALSE(path.SetJoined(directory, "1234567890", nullptr));
  EXPECT_FALSE(path.IsSet());
  ASSERT_TRUE(path.AssignText("/srv", false));
  // The target is also the directory argument, so its old text must survive until the joined
  // result has been built.
  EXPECT_TRUE(path.SetJoined(path, "x", ".kvs"));  // joined onto itself
  EXPECT_STREQ(path.GetText(), "/srv/x.kvs");
}

TEST(FilePath, NamePartsAndAssignPath) {
  FilePath path;
  ASSERT_TRUE(path.AssignText("/srv/a.b/c.tar.gz", false));
  EXPECT_STREQ(path.GetFileName(), "c.tar.gz");
  // The extension includes its dot and starts at the last one, so only ".gz" is returned.
  EXPECT_STREQ(path.GetExtension(), ".gz");
  FilePath copy;
  EXPECT_TRUE(copy.AssignPath(path, false));
  EXPECT_STREQ(copy.GetText(), "/srv/a.b/c.tar.gz");
  EXPECT_TRUE(copy.AssignPath(path, true));
  EXPECT_STREQ(copy.GetText(), "/srv/a.b");
  // Source and target are the same object here, and each such call climbs one directory.
  EXPECT_TRUE(copy.AssignPath(copy, true));
  EXPECT_STREQ(copy.GetText(), "/srv");
  // An unset path is harmless to query: opening gives null, removing fails and the size is 0.
  FilePath empty;
  EXPECT_STREQ(empty.GetExtension(), "");
  EXPECT_EQ(empty.Open("rb"), nullptr);
  EXPECT_FALSE(empty.Remove());
  EXPECT_FALSE(empty.Exists());
  EXPECT_EQ(empty.GetFileSize(), 0);
}

TEST(FilePath, FileServicesAndReadWholeFile) {
  // mkstemp overwrites the X characters in place, so the name must be a writable array, not a
  // pointer to a literal.
  char name[] = "/tmp/kestrane-path-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hello", 5), 5);
  close(fd);
  FilePath path;
  ASSERT_TRUE(path.AssignText(name, false));
  EXPECT_TRUE(path.Exists());
  EXPECT_EQ(path.GetFileSize(), 5);

  std::int64_t size = -1;
  std::unique_ptr<std::uint8_t[]> buffer;
  ASSERT_EQ(ReadWholeFile(path, &size, &buffer), kOk);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(buffer.get(), "hello", 5), 0);

  // Opening with "wb" truncates the file to zero bytes but leaves it in place.
  std::FILE* file = path.Open("wb");  // now empty
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // An empty file counts as a failure. The size and buffer still hold the five bytes from the
  // earlier read, so these checks prove that a failed read clears both outputs.
  EXPECT_EQ(ReadWholeFile(path, &size, &buffer), kFailed);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buffer, nullptr);

  EXPECT_TRUE(path.Remove());
  EXPECT_FALSE(path.Exists());
  EXPECT_FALSE(path.Remove());
  EXPECT_EQ(ReadWholeFile(path, &size, &buffer), kFailed);

  // A folder exists but reports size 0, as an unset path does, so a zero size alone does not tell
  // callers that the path is missing.
  FilePath folder;
  ASSERT_TRUE(folder.AssignText("/tmp", false));
  EXPECT_TRUE(folder.Exists());
  EXPECT_EQ(folder.GetFileSize(), 0);  // a folder has no file size
  EXPECT_EQ(ReadWholeFile(folder, &size, &buffer), kFailed);
}

}  // namespace
}  // namespace kestrane
