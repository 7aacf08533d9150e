/*
 * Turns the address of a page's picture into a decoded picture and remembers the answer by
 * address. The scheme, compared in lower case, picks the way to the bytes: "data" addresses are
 * decoded from their own text, http and https go through a GET request, and other schemes give
 * nothing. The lookup charges the page's memory twice, for the address before the fetch and for
 * the pixels after decoding, and while a page load is set it also holds network fetches to that
 * load's allowance and deadline.
 */
#include "platform/page/layout_images.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/base/text.h"
#include "platform/net/http.h"
#include "platform/net/url.h"

namespace platform {

namespace {

// What an address kept holds besides its text.
constexpr size_t kEntryBytes = 64;

// The six-bit value of a Base64 digit, or -1 for a character outside the alphabet, which makes the
// caller reject the whole address.
int Base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// "data:[<type>][;base64],<data>": Base64 (blanks allowed, "=" padding) or percent-encoded bytes.
std::optional<std::vector<uint8_t>> DecodeDataUrl(std::u16string_view url) {
    const size_t comma = url.find(u',');
    if (comma == std::u16string_view::npos) return std::nullopt;
    // The caller matched "data" as the text before the first colon, so a comma found here lies at
    // index 5 or later and the length cannot wrap below zero.
    const std::u16string header = ToLower(url.substr(5, comma - 5));
    const std::u16string_view data = url.substr(comma + 1);
    std::vector<uint8_t> bytes;
    if (header.ends_with(u";base64")) {
        uint32_t bits = 0;
        int count = 0;
        for (char16_t c : data) {
            if (c == u'=' || c == u' ' || c == u'\r' || c == u'\n' || c == u'\t') continue;
            const int value = Base64Value(c);
            if (value < 0) return std::nullopt;
            // Only the low `count` bits are still to be written; older ones may shift out of the
            // top. "TW" gives 19 and 22, so bits is 1238 with count 12: the byte is 1238 >> 4 = 77
            // ("M"), and 4 bits wait for the next digit. Fewer than 8 bits left at the end are
            // dropped.
            bits = (bits << 6) | static_cast<uint32_t>(value);
            count += 6;
            if (count >= 8) {
                count -= 8;
                bytes.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
            }
        }
        return bytes;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        // A "%" without two hex digits after it falls to the next branch and stands for itself;
        // "%41" becomes the one byte 0x41.
        if (data[i] == u'%' && i + 2 < data.size() && HexValue(data[i + 1]) >= 0 &&
            HexValue(data[i + 2]) >= 0) {
            bytes.push_back(static_cast<uint8_t>(HexValue(data[i + 1]) * 16 + HexValue(data[i + 2])));
            i += 2;
        } else if (data[i] < 0x80) {
            bytes.push_back(static_cast<uint8_t>(data[i]));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> FetchOverHttp(std::u16string_view url, const PageResourceLimits& limits) {
    UrlComponents parts;
    if (CrackUrl(url, parts) != 0) return std::nullopt;
    const InternetSession session(u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)");
    HttpConnection connection(session, parts.host, parts.port);
    HttpRequest request(connection, u"GET", parts.pathAndQuery, parts.secure ? kHttpRequestSecure : 0);
    request.SetTimeout(limits.timeout);
    if (request.Send({}) != 0 || request.StatusCode() != 200) return std::nullopt;
    std::vector<uint8_t> bytes;
    std::array<char, 16384> buffer;
    for (;;) {
        size_t read = 0;
        if (request.Read(buffer, read) != 0) return std::nullopt;
        if (read == 0) return bytes;
        // Tested before the bytes are added, so the buffer never grows past the limit; a reply of
        // exactly maxBytes passes.
        if (bytes.size() + read > limits.maxBytes) return std::nullopt;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> FetchPageResource(std::u16string_view url,
                                                      const PageResourceLimits& limits) {
    // Without a colon, find gives npos and the minimum takes the whole text as the scheme.
    const std::u16string scheme = ToLower(url.substr(0, std::min(url.find(u':'), url.size())));
    if (scheme == u"data") {
        std::optional<std::vector<uint8_t>> bytes = DecodeDataUrl(url);
        if (bytes && bytes->size() > limits.maxBytes) return std::nullopt;
        return bytes;
    }
    if (scheme == u"http" || scheme == u"https") return FetchOverHttp(url, limits);
    return std::nullopt;
}

PageImages::PageImages(Fetcher fetcher, std::shared_ptr<MemoryAccount> memory)
    : fetcher_(std::move(fetcher)), held_(std::move(memory)) {}

std::shared_ptr<const Picture> PageImages::Get(std::u16string_view url) {
    if (const auto found = pictures_.find(url); found != pictures_.end()) return found->second;
    // An address the page has no room to remember is not: it is asked again, and refused again.
    if (!held_.Take(kEntryBytes + TextBytes(url.size()))) return nullptr;
    std::shared_ptr<const Picture> picture;
    PageResourceLimits limits;
    const std::u16string scheme = ToLower(url.substr(0, std::min(url.find(u':'), url.size())));
    if (load_ && (scheme == u"http" || scheme == u"https")) {
        // Remembered as no picture, as one that did not come in time is.
        if (!load_->Open() || !load_->TakeFetch())
            return pictures_.emplace(std::u16string(url), nullptr).first->second;
        // The wait shrinks to what is left of the load: with 5000 ms to go, the default 20000
        // becomes 5000. At least 1 ms is kept, as the deadline may pass between the check above
        // and this subtraction.
        limits.timeout = std::min(limits.timeout, std::chrono::milliseconds(std::max<int64_t>(
                                                      load_->DeadlineMs() - PageLoad::NowMs(), 1)));
    }
    // A fetcher given to the constructor gets the address alone, so the size and time limits here
    // bind only FetchPageResource.
    if (const std::optional<std::vector<uint8_t>> bytes =
            fetcher_ ? fetcher_(url) : FetchPageResource(url, limits))
        picture = DecodePicture(*bytes);
    // A picture too large for the account is dropped, but its address is still stored below with
    // null, so later asks do not fetch it again.
    if (picture && !held_.Take(picture->HeldBytes())) picture.reset();
    pictures_.emplace(std::u16string(url), picture);
    return picture;
}

}  // namespace platform
