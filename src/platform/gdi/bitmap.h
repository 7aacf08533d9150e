// A bitmap: a block of pixels that device contexts draw into and copy between. Every pixel is 32 bits,
// 0x00RRGGBB as a number (blue, green, red, unused in memory, the layout of a top-down 32-bit DIB), so a
// control's bits can be read and written directly and cairo can draw on them as they are. A monochrome
// bitmap keeps the same layout and holds only black and white; what is drawn into it is reduced to those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/gdi/gdi_types.h"

namespace platform {

constexpr uint32_t PixelFromColor(COLORREF color) {
    return (static_cast<uint32_t>(GetRValue(color)) << 16) | (static_cast<uint32_t>(GetGValue(color)) << 8) |
           GetBValue(color);
}
constexpr COLORREF ColorFromPixel(uint32_t pixel) {
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

constexpr uint32_t kBlackPixel = 0x000000;
constexpr uint32_t kWhitePixel = 0xFFFFFF;

class Bitmap {
public:
    enum class Format { Color, Monochrome };

    // Negative sizes count as 0. A colour bitmap starts black, a monochrome one black (all bits 0), unless
    // a first pixel is given.
    Bitmap(int width, int height, Format format = Format::Color);
    Bitmap(int width, int height, Format format, uint32_t pixel);
    ~Bitmap();
    Bitmap(const Bitmap& other);
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(const Bitmap& other);
    Bitmap& operator=(Bitmap&& other) noexcept;

    int width() const { return width_; }
    int height() const { return height_; }
    bool monochrome() const { return format_ == Format::Monochrome; }
    Format format() const { return format_; }
    int stride() const { return width_ * 4; }

    std::span<uint32_t> pixels() {
        Write();
        return {pixels_.get(), count_};
    }
    std::span<const uint32_t> pixels() const {
        Write();
        return {pixels_.get(), count_};
    }
    uint32_t* row(int y) {
        Write();
        return pixels_.get() + static_cast<size_t>(y) * width_;
    }
    const uint32_t* row(int y) const {
        Write();
        return pixels_.get() + static_cast<size_t>(y) * width_;
    }

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // Pixels outside the bitmap read as CLR_INVALID and are not written.
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF color);
    // Filling the whole bitmap before anything else has read or drawn on it only changes the pixel it
    // starts with.
    void Fill(const RECT& rect, uint32_t pixel);
    // For a caller that writes every pixel of the rectangle next, reading none of them: a new bitmap
    // that it covers whole is not written with its first pixel before.
    void Overwrite(const RECT& rect);

    // The colour a monochrome bitmap stores for a pixel drawn into it: white for light colours.
    static uint32_t ToMonochrome(uint32_t pixel);
    // Reduces the pixels of the rectangle to black and white (after cairo drew into a monochrome bitmap).
    void Reduce(const RECT& rect);

private:
    // A new bitmap's pixels are written with the pixel it starts with only when first read or drawn on:
    // most new bitmaps (a window's surface, a control's drawing buffer) are filled whole before anything
    // else, and writing them twice costs as much as the drawing.
    void Write() const {
        if (unwritten_) WriteFirstPixel();
    }
    void WriteFirstPixel() const;

    int width_;
    int height_;
    Format format_;
    size_t count_;
    std::unique_ptr<uint32_t[]> pixels_;
    mutable bool unwritten_ = false;
    uint32_t firstPixel_ = kBlackPixel;
};

// Writes the bitmap as an 8-bit RGB PNG file; false when the file cannot be written.
bool WritePng(const Bitmap& bitmap, const std::filesystem::path& path);

}  // namespace platform
