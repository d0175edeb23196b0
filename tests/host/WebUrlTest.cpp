/*
 * Runs tables of addresses through the four URL functions: normalising text, resolving a link,
 * resolving a fetch and comparing origins. The resolving tests give each address together with the
 * stream's own URL, which is the base for relative ones. Where a row expects null, the function
 * must refuse by returning an empty string.
 */
#include "host/WebUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

constexpr char kPage[] = "https://site.example/p/q/";
constexpr char kStreamS[] = "https://site.example/a/scene";
constexpr char kStreamX[] = "https://cdn.other.example/a/scene";

TEST(WebUrlTest, ReadsUrlsAsBrowsersDo) {
  // Blanks and control characters go from the ends, tabs and line breaks from the middle too. The
  // scheme is lowercased, while the host and path keep their case.
  const struct {
    const char* text;
    const char* normal;
  } rows[] = {{" JaVaScRiPt:x", "javascript:x"},
              {"java\tscr\nipt:alert(1)", "javascript:alert(1)"},
              {"\x01javascript:alert(1)", "javascript:alert(1)"},
              {"  HTTPS://Site.Example/A \r\n", "https://Site.Example/A"},
              {"../help.html", "../help.html"},
              {"", ""}};
  for (const auto& row : rows) EXPECT_EQ(NormalizeUrl(row.text), row.normal) << row.text;
}

TEST(WebUrlTest, PageLinksOpenOnlyWebUrls) {
  // A relative link resolves against the stream's folder: "../help.html" from /a/scene climbs out
  // of /a/ to /help.html. With no stream, or one from a file, it is refused, but an absolute web
  // URL needs no stream.
  const struct {
    const char* url;
    const char* stream;
    const char* opened;  // null: refused
  } rows[] = {
      {"javascript:alert(1)", kStreamS, nullptr},
      {" JaVaScRiPt:x", kStreamS, nullptr},
      {"java\tscript:alert(1)", kStreamS, nullptr},
      {"java\nscript:alert(1)", kStreamS, nullptr},
      {"\x01javascript:alert(1)", kStreamS, nullptr},
      {"vbscript:msgbox(1)", kStreamS, nullptr},
      {"about:blank", kStreamS, nullptr},
      {"chrome://settings", kStreamS, nullptr},
      {"view-source:https://site.example/", kStreamS, nullptr},
      {"blob:https://site.example/1", kStreamS, nullptr},
      {"mailto:a@site.example", kStreamS, nullptr},
      {"data:text/html,<script>1</script>", kStreamS, nullptr},
      {"file:///etc/passwd", kStreamS, nullptr},
      {"https:help.html", kStreamS, nullptr},
      {"../help.html", kStreamS, "https://site.example/help.html"},
      {"//evil.example/x", kStreamS, "https://evil.example/x"},
      {"HTTPS://other.example/x", kStreamS, "https://other.example/x"},
      {"https://site.example/help", nullptr, "https://site.example/help"},
      {"help.html", nullptr, nullptr},
      {"help.html", "file:///tmp/w.kvs", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(ResolveLinkUrl(row.url, row.stream), row.opened != nullptr ? row.opened : "");
  }
}

TEST(WebUrlTest, ScriptsNeedTheStreamToShareThePagesOrigin) {
  // Scheme, host and port must all agree with kPage. Host case does not count, and 443 is the
  // https default, so naming it changes nothing, while 8443 is another origin.
  const struct {
    const char* stream;
    bool same;
  } rows[] = {{kStreamS, true},
              {"https://SITE.example:443/b", true},
              {kStreamX, false},
              {"file:///tmp/scene.kvs", false},
              {"http://site.example/a/scene", false},
              {"https://site.example:8443/a/scene", false},
              {"", false}};
  for (const auto& row : rows) EXPECT_EQ(IsSameOrigin(row.stream, kPage), row.same) << row.stream;
  // A page and a stream read from local files (the stand-in browser's case).
  EXPECT_TRUE(IsSameOrigin("file:///tmp/a/scene.kvs", "file:///tmp/a/"));
}

TEST(WebUrlTest, LoadsFetchWebUrlsAndFilesOnlyFromFiles) {
  // A file URL is fetched only when the stream itself came from a file. "/root.kvs?x=1" replaces
  // the whole path on the stream's host and keeps its query.
  const struct {
    const char* url;
    const char* stream;
    const char* fetched;
  } rows[] = {{"part2.kvs", kStreamS, "https://site.example/a/part2.kvs"},
              {"/root.kvs?x=1", kStreamX, "https://cdn.other.example/root.kvs?x=1"},
              {"file:///etc/passwd", kStreamS, nullptr},
              {"javascript:alert(1)", kStreamS, nullptr},
              {"data:,x", kStreamS, nullptr},
              {"b.kvs", "file:///tmp/w/a.kvs", "file:///tmp/w/b.kvs"},
              {"file:///tmp/c.kvs", "file:///tmp/w/a.kvs", "file:///tmp/c.kvs"},
              {"part2.kvs", nullptr, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(ResolveFetchUrl(row.url, row.stream), row.fetched != nullptr ? row.fetched : "");
  }
}

}  // namespace
}  // namespace kestrane
