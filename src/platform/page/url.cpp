/*
 * Splits addresses by cutting delimited parts off a shrinking view, and joins them again by plain
 * concatenation. Resolution first settles the references that need no path work, then parses both
 * texts, merges their paths and removes the dot segments. Nothing here reports an error: text that
 * fits no part ends up in the path.
 */
#include "platform/page/url.h"

#include <vector>

#include "platform/base/text.h"

namespace platform {

namespace {

bool IsSchemeChar(char16_t c, bool first) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) return letter;
    return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The length of the scheme at the start of the text (before ":"), 0 when there is none.
size_t SchemeLength(std::u16string_view text) {
    // A character not allowed in a scheme before the first colon ends the search, so "a/b:c" has
    // no scheme. A leading colon also gives 0.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u':') return i;
        if (!IsSchemeChar(text[i], i == 0)) return 0;
    }
    return 0;
}

bool IsDotSegment(std::u16string_view segment) { return segment == u"." || EqualsNoCase(segment, u"%2e"); }

bool IsDotDotSegment(std::u16string_view segment) {
    return segment == u".." || EqualsNoCase(segment, u".%2e") || EqualsNoCase(segment, u"%2e.") ||
           EqualsNoCase(segment, u"%2e%2e");
}

}  // namespace

Url Url::Parse(std::u16string_view text) {
    Url url;
    // The fragment goes first, so a "?" or "/" inside it can't be taken for a query or path.
    const size_t hash = text.find(u'#');
    if (hash != std::u16string_view::npos) {
        url.fragment = std::u16string(text.substr(hash));
        text = text.substr(0, hash);
    }
    const size_t schemeLength = SchemeLength(text);
    if (schemeLength > 0) {
        url.scheme = ToLower(text.substr(0, schemeLength));
        text = text.substr(schemeLength + 1);
    }
    if (text.starts_with(u"//")) {
        url.hasAuthority = true;
        text = text.substr(2);
        const size_t authorityEnd = text.find_first_of(u"/?");
        const std::u16string_view authority = text.substr(0, authorityEnd);
        text = authorityEnd == std::u16string_view::npos ? std::u16string_view() : text.substr(authorityEnd);
        const size_t colon = authority.rfind(u':');
        // A "]" after the last colon means the colon belongs to a bracketed IPv6 host: "[::1]"
        // stays whole, while "[::1]:80" gives port "80".
        if (colon != std::u16string_view::npos && authority.find(u']', colon) == std::u16string_view::npos) {
            url.host = ToLower(authority.substr(0, colon));
            url.port = std::u16string(authority.substr(colon + 1));
        } else {
            url.host = ToLower(authority);
        }
    }
    const size_t question = text.find(u'?');
    if (question != std::u16string_view::npos) {
        url.query = std::u16string(text.substr(question));
        text = text.substr(0, question);
    }
    url.path = std::u16string(text);
    if (url.hasAuthority && url.path.empty()) url.path = u"/";
    return url;
}

// Query and fragment still carry their "?" and "#", so only the scheme, authority and port
// separators are put back.
std::u16string Url::ToString() const {
    std::u16string text;
    if (!scheme.empty()) text = scheme + u":";
    if (hasAuthority) text += u"//" + HostAndPort();
    return text + path + query + fragment;
}

std::u16string RemoveDotSegments(std::u16string_view path) {
    std::vector<std::u16string_view> segments;
    size_t start = 1;  // after the leading "/"
    bool trailingSlash = false;
    // "<=" lets a path ending in "/" yield a last empty segment, which keeps that slash: "/a/"
    // gives "a" and "", joined as "/a/".
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (IsDotSegment(segment)) {
            trailingSlash = last;
        } else if (IsDotDotSegment(segment)) {
            // A ".." at the root has nothing to take away and is dropped, so "/../a" gives "/a".
            if (!segments.empty()) segments.pop_back();
            trailingSlash = last;
        } else {
            segments.push_back(segment);
            trailingSlash = false;
        }
        start = end + 1;
    }
    std::u16string result;
    for (std::u16string_view segment : segments) {
        result += u'/';
        result += segment;
    }
    // A final dot segment names a directory: "/a/b/.." gives "/a/", not "/a". An empty path gives
    // "/".
    if (trailingSlash || result.empty()) result += u'/';
    return result;
}

std::u16string ResolveUrl(std::u16string_view base, std::u16string_view reference) {
    if (SchemeLength(reference) > 0) return std::u16string(reference);
    Url resolved = Url::Parse(base);
    if (reference.empty()) {
        resolved.fragment.clear();
        return resolved.ToString();
    }
    if (reference[0] == u'#') {
        resolved.fragment = std::u16string(reference);
        return resolved.ToString();
    }
    // Tested after the empty and "#" references, which therefore still work on a base such as
    // "about:blank".
    if (!resolved.hasAuthority) return std::u16string(reference);
    if (reference.starts_with(u"//")) {
        return resolved.scheme + u":" + std::u16string(reference);
    }
    const Url relative = Url::Parse(reference);
    resolved.fragment = relative.fragment;
    resolved.query = relative.query;
    if (relative.path.empty()) return resolved.ToString();  // "?query" keeps the base path
    if (relative.path[0] == u'/') {
        resolved.path = RemoveDotSegments(relative.path);
    } else {
        // The base's last segment is replaced: "c.html" against "/a/b.html" becomes "/a/c.html",
        // and "../c" becomes "/c".
        const size_t lastSlash = resolved.path.rfind(u'/');
        const std::u16string directory =
            lastSlash == std::u16string::npos ? u"/" : resolved.path.substr(0, lastSlash + 1);
        resolved.path = RemoveDotSegments(directory + relative.path);
    }
    return resolved.ToString();
}

bool IsFragmentMove(std::u16string_view from, std::u16string_view to) {
    const size_t hash = to.find(u'#');
    // The comparison is textual, so a difference in letter case alone counts as another address. A
    // `from` without "#" is compared whole, since substr accepts npos as its length.
    return hash != std::u16string_view::npos && from != to &&
           from.substr(0, from.find(u'#')) == to.substr(0, hash);
}

}  // namespace platform
