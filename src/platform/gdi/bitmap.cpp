#include "platform/gdi/bitmap.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace platform {

Bitmap::Bitmap(int width, int height, Format format)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      format_(format),
      pixels_(static_cast<size_t>(width_) * height_, kBlackPixel) {}

COLORREF Bitmap::GetPixel(int x, int y) const {
    return Contains(x, y) ? ColorFromPixel(row(y)[x]) : CLR_INVALID;
}

void Bitmap::SetPixel(int x, int y, COLORREF color) {
    if (!Contains(x, y)) return;
    const uint32_t pixel = PixelFromColor(color);
    row(y)[x] = monochrome() ? ToMonochrome(pixel) : pixel;
}

void Bitmap::Fill(const RECT& rect, uint32_t pixel) {
    const RECT area = IntersectRect(rect, {0, 0, width_, height_});
    if (IsRectEmpty(area)) return;
    if (monochrome()) pixel = ToMonochrome(pixel);
    // One row is filled pixel by pixel and copied to the others whole: a window's background is most of
    // what a paint fills.
    const size_t width = static_cast<size_t>(area.right - area.left);
    uint32_t* const first = row(area.top) + area.left;
    std::fill_n(first, width, pixel);
    for (int y = area.top + 1; y < area.bottom; ++y)
        std::memcpy(row(y) + area.left, first, width * sizeof(uint32_t));
}

uint32_t Bitmap::ToMonochrome(uint32_t pixel) {
    const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // Perceived brightness in per-mille weights; the middle grey (128, 128, 128) is light.
    return (r * 299 + g * 587 + b * 114) >= 128 * 1000 ? kWhitePixel : kBlackPixel;
}

void Bitmap::Reduce(const RECT& rect) {
    const RECT area = IntersectRect(rect, {0, 0, width_, height_});
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            row(y)[x] = ToMonochrome(row(y)[x]);
}

bool WritePng(const Bitmap& bitmap, const std::filesystem::path& path) {
    if (bitmap.width() == 0 || bitmap.height() == 0) return false;
    std::vector<png_byte> rgb(static_cast<size_t>(bitmap.width()) * bitmap.height() * 3);
    size_t at = 0;
    for (uint32_t pixel : bitmap.pixels()) {
        rgb[at++] = static_cast<png_byte>(pixel >> 16);
        rgb[at++] = static_cast<png_byte>(pixel >> 8);
        rgb[at++] = static_cast<png_byte>(pixel);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width());
    image.height = static_cast<png_uint_32>(bitmap.height());
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace platform
