// Web addresses as the page model needs them: split into the parts a location reports, and a reference
// resolved against a document's address (a frame's src, a link's href, a script's src).
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct Url {
    std::u16string scheme;    // lower case, without the ":"
    std::u16string host;      // without the port; lower case
    std::u16string port;      // as written; empty for the scheme's default
    std::u16string path;      // "/..." for an address with an authority; the rest for "about:blank"
    std::u16string query;     // "?..." or empty
    std::u16string fragment;  // "#..." or empty
    bool hasAuthority = false;

    // Parses an absolute address; a text without a scheme gives an empty scheme and the text as path.
    static Url Parse(std::u16string_view text);
    std::u16string ToString() const;

    std::u16string Protocol() const { return scheme.empty() ? std::u16string() : scheme + u":"; }
    std::u16string HostAndPort() const { return port.empty() ? host : host + u":" + port; }
    bool IsHttp() const { return scheme == u"http" || scheme == u"https"; }
};

// An absolute path ("/...") as a browser asks the server for it: its "." and ".." segments, also
// percent-encoded ("%2e", ".%2E"), taken away.
std::u16string RemoveDotSegments(std::u16string_view path);

// The reference resolved against the base address (both as text), with "." and ".." segments removed.
// An absolute reference is returned as it is; a base without an authority resolves nothing but fragments.
std::u16string ResolveUrl(std::u16string_view base, std::u16string_view reference);

// Whether going from the address `from` to `to` moves within the document `from` shows: `to` is the same
// address with another fragment, which a browser shows by scrolling, without loading the document again.
// The same address again (a reload) and one without a fragment load it.
bool IsFragmentMove(std::u16string_view from, std::u16string_view to);

}  // namespace platform
