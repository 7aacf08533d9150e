// Pictures: PNG, JPEG and GIF files decoded into plain pixel buffers, and drawn into device contexts with
// their transparency. Decoding keeps no state between calls and needs no start-up or shut-down; every
// limit is checked before memory is taken, so a malformed or hostile file gives no picture rather than a
// crash. The cancel dialog's animated GIF takes its frames, with their places and delays, from here too.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

// Pixels 0xAARRGGBB with straight (not premultiplied) alpha, rows top-down.
class Picture {
public:
    Picture(int width, int height, std::vector<uint32_t> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    std::span<const uint32_t> pixels() const { return pixels_; }
    uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // The size in hundredths of a millimetre at a resolution in pixels per inch, as picture objects
    // report it.
    SIZE HimetricSize(int pixelsPerInch) const;

    // The pixels with premultiplied alpha, as cairo draws them. A small picture (an icon, an image list's
    // image) keeps them after its first draw, for it is drawn again with every paint; a larger one makes
    // them for each draw rather than hold its pixels twice. `scratch` holds them when they are not kept.
    std::span<const uint32_t> PremultipliedPixels(std::vector<uint32_t>& scratch) const;
    // What the picture holds once drawn: its pixels, and the premultiplied ones a small picture keeps.
    size_t HeldBytes() const {
        return sizeof(uint32_t) *
               (pixels_.size() + (pixels_.size() > kMaxKeptPremultiplied ? 0 : pixels_.size()));
    }

private:
    static constexpr size_t kMaxKeptPremultiplied = 256 * 256;

    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
    mutable std::once_flag premultipliedOnce_;
    mutable std::vector<uint32_t> premultiplied_;
};

// The largest picture decoded, in pixels; anything larger is refused before its pixels are allocated.
inline constexpr int64_t kMaxPicturePixels = 40'000'000;

// Decodes a PNG, JPEG or GIF (its first image on the logical screen) by its signature; null for another
// format or broken data.
std::shared_ptr<const Picture> DecodePicture(std::span<const uint8_t> bytes);

// The images of a GIF, each decoded on its own (not composed), with what its graphic control extension
// says of it.
struct GifFrame {
    std::shared_ptr<const Picture> picture;
    int left = 0;
    int top = 0;
    int delay = -1;    // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;  // 0 to 7
};
struct GifAnimation {
    int width = 0;  // the logical screen
    int height = 0;
    std::vector<GifFrame> frames;
};
std::optional<GifAnimation> DecodeGifAnimation(std::span<const uint8_t> bytes);

// Draws the picture scaled into the logical rectangle, blended over what is there by its alpha.
bool DrawPicture(HDC hdc, const Picture& picture, const RECT& rect);

}  // namespace platform
