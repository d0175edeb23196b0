// WebUrl: the URL rules of texts that a stream carries. A URL is read as a
// browser reads it (outer controls and spaces trimmed, tabs and newlines
// dropped, scheme in lower case) before it is judged, and resolved against
// the URL of the stream that carried it: page links open only http and https
// URLs; stream and file loads fetch http and https URLs, and file: URLs only
// for a stream that is itself a file: URL.
#pragma once

#include <string>

namespace kestrane {

// The text as a browser's URL parser sees it.
[[nodiscard]] std::string NormalizeUrl(const std::string& text);
// The lower-case scheme of an absolute URL (without ':'), empty when the URL
// is relative.
[[nodiscard]] std::string UrlScheme(const std::string& url);
// A relative URL resolved against an absolute base with a path (a file: base
// may have no host); empty when it cannot be.
[[nodiscard]] std::string ResolveUrl(const std::string& relative, const std::string& base);
// Same scheme, host (in any case) and port (the default one made explicit).
[[nodiscard]] bool IsSameOrigin(const std::string& a, const std::string& b);
// The URL a page link of the stream opens; empty when it is refused.
[[nodiscard]] std::string ResolveLinkUrl(const std::string& url, const char* streamUrl);
// The URL a stream load of the stream fetches; empty when it is refused.
[[nodiscard]] std::string ResolveFetchUrl(const std::string& url, const char* streamUrl);

}  // namespace kestrane
