/*
 * Decides which URL a link or load carried by a stream may use. A text is normalised first, then
 * made absolute against the stream's URL if it has no scheme, and only then judged by its scheme
 * and by whether "//" follows it. Refusal is an empty string, which has no scheme and so stays
 * refused in the later checks. The functions keep no state.
 */
#include "host/WebUrl.h"

#include <vector>

namespace kestrane {

namespace {

// The path keeps the query and fragment. When valid is false the URL had no scheme and the other
// fields are unset.
struct UrlParts {
  std::string scheme;     // lower case, without ':'
  std::string authority;  // host and port, lower case
  std::string path;       // from the first '/' after the authority
  bool hasAuthority = false;
  bool valid = false;
};

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

UrlParts splitUrl(const std::string& url) {
  UrlParts parts;
  parts.scheme = UrlScheme(url);
  if (parts.scheme.empty()) return parts;
  std::string rest = url.substr(parts.scheme.size() + 1);
  if (rest.rfind("//", 0) == 0) {
    rest = rest.substr(2);
    const std::size_t slash = rest.find_first_of("/?#");
    parts.authority = lowerAscii(rest.substr(0, slash));
    parts.path = slash == std::string::npos ? "/" : rest.substr(slash);
    parts.hasAuthority = true;
  } else {
    parts.path = rest;
  }
  parts.valid = true;
  return parts;
}

// host:port with the scheme's default port made explicit, without user info.
std::string originAuthority(const UrlParts& parts) {
  std::string authority = parts.authority;
  // The last '@' ends the user info, so "a@b@host" is compared as "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  // An IPv6 host has colons of its own inside the brackets, so a colon counts as the port
  // separator only after ']': "[::1]" has no port, "[::1]:81" has one.
  const bool bracketed = !authority.empty() && authority[0] == '[';
  const std::size_t colon = authority.rfind(':');
  const bool hasPort = colon != std::string::npos && (!bracketed || authority.find(']') < colon);
  if (!hasPort || colon + 1 == authority.size()) {
    // An empty port counts as the default one: for http, "host:" loses its colon and becomes
    // "host:80".
    if (hasPort) authority.pop_back();
    if (parts.scheme == "http") return authority + ":80";
    if (parts.scheme == "https") return authority + ":443";
    return authority + ":";
  }
  return authority;
}

// Removes "." and ".." segments of an absolute path.
std::string removeDotSegments(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  // The bound includes path.size() so that a trailing slash yields a last, empty segment: "/a/"
  // stays "/a/". A ".." at the root has nothing to remove, so "/../x" gives "/x".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      // A final ".." names a directory, so an empty segment keeps the slash: "/a/b/.." becomes
      // "/a/".
      if (end == path.size()) segments.emplace_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    } else if (end == path.size()) {
      segments.emplace_back();
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& segment : segments) out += "/" + segment;
  return out.empty() ? "/" : out;
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The normalised URL, made absolute against the stream's URL; empty when a
// relative URL has no base to resolve against.
std::string absoluteUrl(const std::string& url, const char* streamUrl) {
  const std::string text = NormalizeUrl(url);
  if (text.empty()) return {};
  if (!UrlScheme(text).empty()) return text;
  if (streamUrl == nullptr) return {};
  return ResolveUrl(text, NormalizeUrl(streamUrl));
}

}  // namespace

std::string NormalizeUrl(const std::string& text) {
  // The trimming compares unsigned bytes; as signed chars, UTF-8 bytes from 0x80 up would be
  // negative and be trimmed too.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.push_back(c);
  }
  // The scheme is read only after tabs and newlines are gone; otherwise "ht", newline, "tp:" would
  // pass for a relative URL. Lower case has the same length, so the rest of the text does not
  // move.
  const std::string scheme = UrlScheme(out);
  if (!scheme.empty()) out.replace(0, scheme.size(), scheme);
  return out;
}

std::string UrlScheme(const std::string& url) {
  // The first character must be a letter, and any character not allowed in a scheme before the
  // colon makes the URL relative: "a/b:c" stops at '/' and has none.
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':') return i > 0 ? lowerAscii(url.substr(0, i)) : std::string();
    if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
      return {};
    }
  }
  return {};
}

std::string ResolveUrl(const std::string& relative, const std::string& base) {
  const UrlParts parts = splitUrl(base);
  if (!parts.valid || !parts.hasAuthority || parts.path.empty() || parts.path[0] != '/') return {};
  if (parts.authority.empty() && parts.scheme != "file") return {};
  if (relative.rfind("//", 0) == 0) return parts.scheme + ":" + relative;
  const std::string basePath = parts.path.substr(0, parts.path.find_first_of("?#"));
  std::string path;
  std::string tail;
  // The query and fragment are set aside so that dots inside them are not taken for path segments.
  const std::size_t query = relative.find_first_of("?#");
  const std::string relativePath = relative.substr(0, query);
  if (query != std::string::npos) tail = relative.substr(query);
  if (relativePath.empty()) {
    path = basePath;
  } else if (relativePath[0] == '/') {
    path = relativePath;
  } else {
    path = basePath.substr(0, basePath.rfind('/') + 1) + relativePath;
  }
  return parts.scheme + "://" + parts.authority + removeDotSegments(path) + tail;
}

bool IsSameOrigin(const std::string& a, const std::string& b) {
  const UrlParts pa = splitUrl(NormalizeUrl(a));
  const UrlParts pb = splitUrl(NormalizeUrl(b));
  if (!pa.valid || !pb.valid || pa.scheme != pb.scheme) return false;
  return originAuthority(pa) == originAuthority(pb);
}

std::string ResolveLinkUrl(const std::string& url, const char* streamUrl) {
  std::string target = absoluteUrl(url, streamUrl);
  if (!isWebScheme(UrlScheme(target))) return {};
  // "https:x" names no host: a browser would read it against the page.
  if (!splitUrl(target).hasAuthority) return {};
  return target;
}

std::string ResolveFetchUrl(const std::string& url, const char* streamUrl) {
  std::string target = absoluteUrl(url, streamUrl);
  const std::string scheme = UrlScheme(target);
  if (isWebScheme(scheme)) return splitUrl(target).hasAuthority ? target : std::string();
  // A relative URL in a file: stream has become a file: URL by now and passes here as well.
  if (scheme == "file" && streamUrl != nullptr && UrlScheme(NormalizeUrl(streamUrl)) == "file") {
    return target;
  }
  return {};
}

}  // namespace kestrane
