#include "platform/gdi/bitmap.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The pixels of large bitmaps that went, for the next bitmap of the same size: windows and the bitmaps
// that controls draw into before they copy them to the screen come and go at the same few sizes, and new
// memory of that size costs a page fault for every few pixels when it is first written. Bounded, so that a
// process keeps little more than its bitmaps in use; any thread may make and drop bitmaps. What it hands
// out is not written: the bitmap writes its first pixel when it is first used.
class PixelPool {
public:
    static PixelPool& Get() {
        static PixelPool* pool = new PixelPool();  // bitmaps in static storage may go after it otherwise
        return *pool;
    }

    // Room for `count` pixels, their values unknown.
    std::unique_ptr<uint32_t[]> Take(size_t count) {
        if (count >= kSmallest) {
            std::lock_guard guard(mutex_);
            for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
                if (kept->count != count) continue;
                std::unique_ptr<uint32_t[]> pixels = std::move(kept->pixels);
                kept_.erase(std::next(kept).base());
                bytes_ -= count * sizeof(uint32_t);
                return pixels;
            }
        }
        return std::unique_ptr<uint32_t[]>(new uint32_t[count]);
    }

    void Give(std::unique_ptr<uint32_t[]>&& pixels, size_t count) {
        const size_t bytes = count * sizeof(uint32_t);
        if (!pixels || count < kSmallest || bytes > kMaxBytes) return;
        std::lock_guard guard(mutex_);
        // The oldest go first.
        while (!kept_.empty() && (kept_.size() >= kMaxCount || bytes_ + bytes > kMaxBytes)) {
            bytes_ -= kept_.front().count * sizeof(uint32_t);
            kept_.erase(kept_.begin());
        }
        bytes_ += bytes;
        kept_.push_back(Kept{std::move(pixels), count});
    }

private:
    static constexpr size_t kSmallest = 16 * 1024;  // below, the allocator serves from its own free lists
    static constexpr size_t kMaxCount = 16;
    static constexpr size_t kMaxBytes = 64 * 1024 * 1024;

    struct Kept {
        std::unique_ptr<uint32_t[]> pixels;
        size_t count;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
    size_t bytes_ = 0;
};

}  // namespace

Bitmap::Bitmap(int width, int height, Format format) : Bitmap(width, height, format, kBlackPixel) {}

Bitmap::Bitmap(int width, int height, Format format, uint32_t pixel)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      format_(format),
      count_(static_cast<size_t>(width_) * height_),
      pixels_(PixelPool::Get().Take(count_)),
      unwritten_(true),
      firstPixel_(format == Format::Monochrome ? ToMonochrome(pixel) : pixel) {}

Bitmap::~Bitmap() { PixelPool::Get().Give(std::move(pixels_), count_); }

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      count_(other.pixels_ ? other.count_ : 0),
      pixels_(PixelPool::Get().Take(count_)),
      unwritten_(other.unwritten_),
      firstPixel_(other.firstPixel_) {
    if (!unwritten_) std::copy_n(other.pixels_.get(), count_, pixels_.get());
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      count_(std::exchange(other.count_, 0)),
      pixels_(std::move(other.pixels_)),
      unwritten_(std::exchange(other.unwritten_, false)),
      firstPixel_(other.firstPixel_) {}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) *this = Bitmap(other);
    return *this;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this == &other) return *this;
    PixelPool::Get().Give(std::move(pixels_), count_);
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    count_ = other.count_;
    pixels_ = std::move(other.pixels_);
    unwritten_ = other.unwritten_;
    firstPixel_ = other.firstPixel_;
    other.count_ = 0;
    other.unwritten_ = false;
    return *this;
}

namespace {

// Writes the rows [from, to) of a bitmap `width` pixels wide as a copy of the row `model` (outside them).
void CopyPixelRow(uint32_t* pixels, size_t width, const uint32_t* model, int from, int to) {
    for (int y = from; y < to; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * width, model, width * sizeof(uint32_t));
}

}  // namespace

void Bitmap::WriteFirstPixel() const {
    unwritten_ = false;
    if (!pixels_ || count_ == 0) return;
    // One row pixel by pixel, the others copied from it whole, as Fill does.
    uint32_t* const pixels = pixels_.get();
    std::fill_n(pixels, width_, firstPixel_);
    CopyPixelRow(pixels, width_, pixels, 1, height_);
}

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
    if (unwritten_) {
        // The first pixel and the filled rectangle's written in one pass.
        if (area.left == 0 && area.top == 0 && area.right == width_ && area.bottom == height_) {
            firstPixel_ = pixel;
            return;
        }
        // A row of the rectangle and a row outside it are written pixel by pixel, the others copied from
        // them whole.
        unwritten_ = false;
        uint32_t* const pixels = pixels_.get();
        const size_t width = static_cast<size_t>(width_);
        uint32_t* const inside = pixels + static_cast<size_t>(area.top) * width;
        std::fill(inside, inside + area.left, firstPixel_);
        std::fill(inside + area.left, inside + area.right, pixel);
        std::fill(inside + area.right, inside + width, firstPixel_);
        CopyPixelRow(pixels, width, inside, area.top + 1, area.bottom);
        if (area.top == 0 && area.bottom == height_) return;
        uint32_t* const outside = pixels + (area.top > 0 ? 0 : static_cast<size_t>(area.bottom) * width);
        std::fill_n(outside, width, firstPixel_);
        const int outsideRow = area.top > 0 ? 0 : area.bottom;
        CopyPixelRow(pixels, width, outside, outsideRow + 1, area.top > 0 ? area.top : height_);
        if (area.top > 0) CopyPixelRow(pixels, width, outside, area.bottom, height_);
        return;
    }
    // One row is filled pixel by pixel and copied to the others whole: a window's background is most of
    // what a paint fills.
    const size_t width = static_cast<size_t>(area.right - area.left);
    uint32_t* const first = row(area.top) + area.left;
    std::fill_n(first, width, pixel);
    for (int y = area.top + 1; y < area.bottom; ++y)
        std::memcpy(row(y) + area.left, first, width * sizeof(uint32_t));
}

void Bitmap::Overwrite(const RECT& rect) {
    if (unwritten_ && rect.left <= 0 && rect.top <= 0 && rect.right >= width_ && rect.bottom >= height_)
        unwritten_ = false;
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

namespace {

// The pictures written last with their PNG bytes: a session that writes a picture after each of its steps
// writes the same picture again whenever a step changed nothing on the screen, and encoding is most of
// what writing costs.
class EncodedPictures {
public:
    static EncodedPictures& Get() {
        static EncodedPictures* pictures = new EncodedPictures();
        return *pictures;
    }

    std::optional<std::string> Find(const Bitmap& bitmap) {
        std::lock_guard guard(mutex_);
        for (const Encoded& encoded : kept_) {
            if (encoded.width == bitmap.width() && encoded.height == bitmap.height() &&
                std::equal(encoded.pixels.begin(), encoded.pixels.end(), bitmap.pixels().begin()))
                return encoded.bytes;
        }
        return std::nullopt;
    }

    void Keep(const Bitmap& bitmap, const std::string& bytes) {
        Encoded encoded{bitmap.width(), bitmap.height(),
                        std::vector<uint32_t>(bitmap.pixels().begin(), bitmap.pixels().end()), bytes};
        std::lock_guard guard(mutex_);
        if (kept_.size() >= kCount) kept_.erase(kept_.begin());
        kept_.push_back(std::move(encoded));
    }

private:
    static constexpr size_t kCount = 4;
    struct Encoded {
        int width;
        int height;
        std::vector<uint32_t> pixels;
        std::string bytes;
    };
    std::mutex mutex_;
    std::vector<Encoded> kept_;
};

void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

void FlushPngBytes(png_structp) {}

// Writes the rows into `png`; false when libpng failed. Nothing here needs unwinding when libpng jumps
// back out of a failed call.
bool WritePngRows(png_structp png, png_infop info, const Bitmap& bitmap, png_byte* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    const auto width = static_cast<png_uint_32>(bitmap.width());
    png_set_IHDR(png, info, width, static_cast<png_uint_32>(bitmap.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Screens are mostly runs of one colour, which the fastest deflate level packs about as small as the
    // default does with every row filter tried, at a sixth of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint32_t* pixels = bitmap.pixels().data() + static_cast<size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
            row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

std::optional<std::string> EncodePng(const Bitmap& bitmap) {
    std::vector<png_byte> row(static_cast<size_t>(bitmap.width()) * 3);
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        png_set_write_fn(png, &bytes, &AppendPngBytes, &FlushPngBytes);
        written = WritePngRows(png, info, bitmap, row.data());
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!written) return std::nullopt;
    return bytes;
}

}  // namespace

bool WritePng(const Bitmap& bitmap, const std::filesystem::path& path) {
    if (bitmap.width() == 0 || bitmap.height() == 0) return false;
    std::optional<std::string> bytes = EncodedPictures::Get().Find(bitmap);
    if (!bytes) {
        bytes = EncodePng(bitmap);
        if (!bytes) return false;
        EncodedPictures::Get().Keep(bitmap, *bytes);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    file.close();
    return !file.fail();
}

}  // namespace platform
