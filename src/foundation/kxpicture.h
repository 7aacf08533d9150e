// Small pictures of the controls: list cells, tree items, field controls, the task pane and the navigation
// controls show icons and images named by URL in the web engine's HTML, or given inline as Base64 text.
// CKXPicture fetches a picture by URL (or decodes inline text) and draws it centred in a rectangle;
// CKXPictureCache keeps the pictures of one control by URL, so that each URL is fetched once for the
// life of that control.
//
// Fetching is deliberately narrow: http and https only, no cookies or credentials sent, a reply read to
// its end but never beyond a size limit, and the whole exchange bounded in time. A picture that cannot
// be fetched or decoded is simply empty; nothing reaches the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/picture.h"

namespace platform {
class HttpRequest;
}

// Limits of a picture fetch.
struct PictureFetchLimits {
    size_t maxBytes = 4 * 1024 * 1024;
    std::chrono::milliseconds timeout{20000};
};
PictureFetchLimits CurrentPictureFetchLimits();
void SetPictureFetchLimits(const PictureFetchLimits& limits);

// A value that may be copied: copies share the decoded pictures.
class CKXPicture {
public:
    // Fetches and decodes the picture at the URL. False when the request could not be made (a scheme other
    // than http or https, a malformed URL, no connection); true otherwise, also when the reply gave no
    // picture.
    bool Load(std::u16string_view url);
    // The same within `timeout` rather than the limits' own.
    bool Load(std::u16string_view url, std::chrono::milliseconds timeout);
    // Reads the reply of a request that was sent and decodes it into m_pImage, which stays empty when the
    // reply failed, was larger than the limit or was no picture.
    void NetFetch(platform::HttpRequest& request);
    // Decodes a picture file (PNG, JPEG or GIF) into m_spPicture; false when it is none.
    bool LoadFromStream(std::span<const uint8_t> bytes);
    // Inline text: a 7-character prefix ("base64,") and Base64 data.
    void LoadFromBase64(std::u16string_view text);

    // Draws m_spPicture at its size (through its size in hundredths of a millimetre at the context's
    // resolution), centred in the rectangle.
    void Render(HDC hdc, const RECT& rect) const;
    // Draws m_pImage at its size, centred in the rectangle; on a right-to-left page the position is
    // mirrored within the drawing surface (the control's own area), unless the context mirrors itself.
    void DrawImage(HDC hdc, const RECT& rect) const;

    bool HasPicture() const { return m_spPicture != nullptr; }
    bool HasImage() const { return m_pImage != nullptr; }

    std::shared_ptr<const platform::Picture> m_spPicture;  // inline or loaded from a stream
    std::shared_ptr<const platform::Picture> m_pImage;     // fetched by URL
};

class CKXPictureCache {
public:
    // Draws the picture of the URL, fetching it on the first call for that URL. A URL that gave no picture
    // stays in the cache and is not fetched again. The fetches of all caches in one call of the thread (a
    // paint, platform/base/call_scope.h) wait together no longer than one fetch may: past that a picture
    // not yet fetched is not drawn, and is fetched in a later call.
    void DrawPicture(std::u16string_view url, HDC hdc, const RECT& rect);

    size_t size() const { return m_pictures.size(); }

private:
    std::unordered_map<std::u16string, CKXPicture> m_pictures;
};

// The double-quoted value of the attribute `name` (any case) in the first tag of the HTML fragment that
// has it, the source of an image by default; empty when there is none. Other attributes' values are
// stepped over, so <img alt="Open" src="icon.gif"> gives "icon.gif".
std::u16string ExtractAttributeValue(std::u16string_view html, std::u16string_view name = u"src");
