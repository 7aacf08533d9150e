/*
 * Turns PNG, JPEG and GIF bytes held in memory into Picture objects with pixels of the form
 * 0xAARRGGBB, and paints such pictures through cairo. DecodePicture picks a decoder by the leading
 * bytes, and the decoders check the claimed size against kMaxPicturePixels before they allocate
 * pixels. Failures come back as null or an empty optional, not as exceptions from the image
 * libraries. GIFs go through DecodeGif, which either stops at the first image, to be placed on its
 * logical screen, or collects the frames of an animation. DrawPicture takes the colours
 * premultiplied by alpha, scales them into the device rectangle and composes them straight into
 * the context's bitmap.
 */
#include "platform/gdi/picture.h"

#include <cairo.h>
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>

// libjpeg's header needs the C library's FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {
namespace {

// The 64-bit parameters keep the product exact where an int would overflow: 65536 by 65536 gives
// 4294967296. Testing the signs first stops two negative sizes from passing as a positive area.
bool WithinLimit(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// The length is compared first, so memcmp does not read past input shorter than the signature.
bool StartsWith(std::span<const uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

std::shared_ptr<const Picture> DecodePng(std::span<const uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return nullptr;
    if (!WithinLimit(image.width, image.height)) {
        // Once the header has been read, the image holds libpng's read state, so leaving before
        // the finishing call must release it.
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA;  // in memory B, G, R, A: the number 0xAARRGGBB
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    // A row stride of 0 means rows packed without gaps, which is how the vector is laid out. No
    // background colour is needed because the format keeps the alpha channel.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    return std::make_shared<Picture>(static_cast<int>(image.width), static_cast<int>(image.height),
                                     std::move(pixels));
}

// The manager must stay the first member: libjpeg passes back only a pointer to it, and
// OnJpegError casts that pointer to the whole JpegError to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that its error_exit handler does not return, and the default one ends the
// process. The jump lands at the setjmp in DecodeJpegInto instead.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces the default handler, which prints to stderr. Warnings do not stop the decoding, so a
// slightly damaged file can still give a picture.
void IgnoreJpegMessage(j_common_ptr) {}

// Only plain objects live in this frame, so that a jump out of libjpeg destroys nothing it should not.
bool DecodeJpegInto(std::span<const uint8_t> bytes, std::vector<uint32_t>& pixels, int& width, int& height) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = IgnoreJpegMessage;
    // setjmp gives 0 when first passed and 1 when OnJpegError jumps back. It has to come before
    // the first decoder call that can fail, since the jump needs a filled buffer.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !WithinLimit(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must follow jpeg_read_header, which sets the default output format, and precede
    // jpeg_start_decompress, which fixes it. The fourth byte of each pixel is only filler here.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    pixels.resize(static_cast<size_t>(width) * height);
    while (info.output_scanline < info.output_height) {
        // Each line is decoded directly into its final place; libjpeg advances output_scanline
        // itself, which moves the row pointer and ends the loop.
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(info.output_scanline) * width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::shared_ptr<const Picture> DecodeJpeg(std::span<const uint8_t> bytes) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!DecodeJpegInto(bytes, pixels, width, height)) return nullptr;
    // JPEG has no alpha, and the filler byte has no defined value, so every pixel is made opaque:
    // 0x00204060 becomes 0xFF204060.
    for (uint32_t& pixel : pixels)
        pixel |= 0xFF000000;
    return std::make_shared<Picture>(width, height, std::move(pixels));
}

struct GifReader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// giflib's input callback. With 10 bytes left and 255 asked for, it copies 10 and returns 10, and
// giflib takes the short count as a read error. As at never passes the end of bytes, the
// subtraction cannot wrap.
int ReadGif(GifFileType* file, GifByteType* buffer, int length) {
    auto& reader = *static_cast<GifReader*>(file->UserData);
    const size_t count = std::min(static_cast<size_t>(std::max(length, 0)), reader.bytes.size() - reader.at);
    std::memcpy(buffer, reader.bytes.data() + reader.at, count);
    reader.at += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* file) const { DGifCloseFile(file, nullptr); }
};

// Reads every image of a GIF with giflib's record interface, checking each image's size before its
// pixels are allocated.
std::optional<GifAnimation> DecodeGif(std::span<const uint8_t> bytes, bool firstOnly) {
    // Declared before the file because giflib keeps a pointer to it: locals are destroyed in
    // reverse order, so the reader outlives the handle.
    GifReader reader{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&reader, ReadGif, &error));
    if (!file || !WithinLimit(file->SWidth, file->SHeight)) return std::nullopt;
    GifAnimation animation;
    animation.width = file->SWidth;
    animation.height = file->SHeight;
    GifFrame pending;  // the graphic control extension seen before the next image
    int transparent = NO_TRANSPARENT_COLOR;
    int64_t decodedPixels = 0;  // all frames together stay within the limit of one picture
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        // A failure to read a record's start ends the loop and keeps the frames already decoded. A
        // failure within an extension's further blocks or an image's rows rejects the whole GIF.
        if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file.get(), &code, &block) == GIF_ERROR) break;
            // The first byte of a block is its length and the data follow it, hence the block + 1
            // below.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    pending.delay = control.DelayTime;
                    pending.disposal = control.DisposalMode;
                    transparent = control.TransparentColor;
                }
            }
            // The extension must be read to its end, where giflib sets block to null; otherwise
            // the next record type would be taken from the middle of its data.
            while (block) {
                if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) return std::nullopt;
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(file.get()) == GIF_ERROR) break;
            const GifImageDesc& desc = file->Image;
            decodedPixels += static_cast<int64_t>(desc.Width) * desc.Height;
            if (!WithinLimit(desc.Width, desc.Height) || decodedPixels > kMaxPicturePixels)
                return std::nullopt;
            // An image's own colour table goes before the one shared by the file. With neither,
            // the GIF is refused below.
            const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : file->SColorMap;
            // The rows in the order the file holds them. The storage grows with the rows actually read, so
            // that a short file claiming a large image costs what it holds, not what it claims.
            const auto width = static_cast<size_t>(desc.Width);
            std::vector<GifPixelType> rows;
            bool complete = true;
            for (int row = 0; row < desc.Height && complete; ++row) {
                rows.resize(rows.size() + width);
                // The row's address is worked out after each resize, since growing the vector may
                // move its storage.
                complete = DGifGetLine(file.get(), rows.data() + rows.size() - width, desc.Width) == GIF_OK;
            }
            if (!complete || !colors) return std::nullopt;
            // Where each stored row goes: in order, or by the four passes of an interlaced image.
            std::vector<int> rowPlace;
            rowPlace.reserve(static_cast<size_t>(desc.Height));
            if (desc.Interlace) {
                // For a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9,
                // so the fourth stored row belongs at row 2. Each row appears exactly once.
                constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                        rowPlace.push_back(y);
            } else {
                for (int y = 0; y < desc.Height; ++y)
                    rowPlace.push_back(y);
            }
            std::vector<uint32_t> pixels(rows.size());
            for (size_t row = 0; row < rowPlace.size(); ++row) {
                const GifPixelType* from = rows.data() + row * width;
                uint32_t* to = pixels.data() + static_cast<size_t>(rowPlace[row]) * width;
                for (size_t x = 0; x < width; ++x) {
                    const int index = from[x];
                    // An index beyond the colour table is treated like the transparent one, so the
                    // table is not read out of range; the pixel keeps the zero it was created
                    // with.
                    if (index == transparent || index >= colors->ColorCount) continue;  // transparent black
                    const GifColorType& c = colors->Colors[index];
                    to[x] = 0xFF000000u | (static_cast<uint32_t>(c.Red) << 16) |
                            (static_cast<uint32_t>(c.Green) << 8) | c.Blue;
                }
            }
            pending.picture = std::make_shared<Picture>(desc.Width, desc.Height, std::move(pixels));
            pending.left = desc.Left;
            pending.top = desc.Top;
            animation.frames.push_back(std::move(pending));
            // A control extension applies only to the next image, so its delay, disposal and
            // transparent index are cleared before another frame is read.
            pending = GifFrame();
            transparent = NO_TRANSPARENT_COLOR;
            if (firstOnly) break;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    // Success therefore means at least one frame, which DecodeGifPicture relies on when it takes
    // the front one.
    if (animation.frames.empty()) return std::nullopt;
    return animation;
}

std::shared_ptr<const Picture> DecodeGifPicture(std::span<const uint8_t> bytes) {
    std::optional<GifAnimation> gif = DecodeGif(bytes, true);
    if (!gif) return nullptr;
    // The first image in its place on the logical screen.
    const GifFrame& frame = gif->frames.front();
    // Starts out fully transparent, and parts of the screen the image does not cover stay so; the
    // file's background colour is not used.
    std::vector<uint32_t> pixels(static_cast<size_t>(gif->width) * gif->height);
    // Each row of the image as far as it lies on the screen, copied whole.
    const int columns = std::min(frame.picture->width(), gif->width - frame.left);
    // An image 30 rows high at top 90 on a screen of 100 gives 10 rows. At top 120 the count is
    // negative and the loop does not run.
    const int rows = std::min(frame.picture->height(), gif->height - frame.top);
    for (int y = 0; y < rows; ++y) {
        const uint32_t* from =
            frame.picture->pixels().data() + static_cast<size_t>(y) * frame.picture->width();
        std::copy_n(from, std::max(columns, 0),
                    pixels.data() + static_cast<size_t>(frame.top + y) * gif->width + frame.left);
    }
    return std::make_shared<Picture>(gif->width, gif->height, std::move(pixels));
}

}  // namespace

// The resize makes the pixel count match the size exactly: missing pixels become transparent
// black, surplus ones are dropped, and a negative side counts as 0.
Picture::Picture(int width, int height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
    pixels_.resize(static_cast<size_t>(std::max(width_, 0)) * std::max(height_, 0));
}

// The span points either into scratch, for pictures too large to keep a second copy of, or into
// the picture's own cached copy. The caller must keep both scratch and the picture alive while
// using it.
std::span<const uint32_t> Picture::PremultipliedPixels(std::vector<uint32_t>& scratch) const {
    const auto premultiply = [this](std::vector<uint32_t>& out) {
        out.assign(pixels_.begin(), pixels_.end());
        for (uint32_t& pixel : out) {
            const uint32_t a = pixel >> 24;
            // Adding 127 rounds to the nearest value: channel 201 at alpha 128 gives 25855 / 255 =
            // 101, where plain division would give 100.
            auto scale = [a](uint32_t channel) { return (channel * a + 127) / 255; };
            pixel = (a << 24) | (scale((pixel >> 16) & 0xFF) << 16) | (scale((pixel >> 8) & 0xFF) << 8) |
                    scale(pixel & 0xFF);
        }
    };
    if (pixels_.size() > kMaxKeptPremultiplied) {
        premultiply(scratch);
        return scratch;
    }
    // Lets several threads ask for the same picture at once: one builds the copy and the others
    // wait for it. If the building throws, a later call tries again.
    std::call_once(premultipliedOnce_, premultiply, std::ref(premultiplied_));
    return premultiplied_;
}

// Converts pixels to hundredths of a millimetre, 2540 to the inch, rounded to nearest: 100 pixels
// at 96 per inch give 254048 / 96 = 2646.
SIZE Picture::HimetricSize(int pixelsPerInch) const {
    if (pixelsPerInch <= 0) return {};
    return {static_cast<int>((static_cast<int64_t>(width_) * 2540 + pixelsPerInch / 2) / pixelsPerInch),
            static_cast<int>((static_cast<int64_t>(height_) * 2540 + pixelsPerInch / 2) / pixelsPerInch)};
}

std::shared_ptr<const Picture> DecodePicture(std::span<const uint8_t> bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return DecodePng(bytes);
    if (StartsWith(bytes, "\xFF\xD8\xFF")) return DecodeJpeg(bytes);
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return DecodeGifPicture(bytes);
    return nullptr;
}

// Frames keep their own sizes and offsets and are not composed; an offset may reach beyond the
// logical screen, so whoever draws them must clip.
std::optional<GifAnimation> DecodeGifAnimation(std::span<const uint8_t> bytes) {
    if (!StartsWith(bytes, "GIF87a") && !StartsWith(bytes, "GIF89a")) return std::nullopt;
    return DecodeGif(bytes, false);
}

bool DrawPicture(HDC hdc, const Picture& picture, const RECT& rect) {
    const auto dc = detail::FindDC(hdc);
    if (!dc) return false;
    // Recorded with the caller's rectangle before any clipping, so a call that ends up painting
    // nothing is still noted.
    if (dc->Recording()) {
        DrawOperation operation;
        operation.call = "DrawPicture";
        operation.rect = rect;
        operation.source = {0, 0, picture.width(), picture.height()};
        dc->Record(std::move(operation));
    }

    const RECT device = dc->ToDevice(rect);
    const RECT clip = IntersectRect(device, dc->DeviceClip());
    // Nothing to paint counts as success. The size test also keeps the scale factors below from
    // dividing by zero.
    if (IsRectEmpty(clip) || picture.width() == 0 || picture.height() == 0) return true;

    // cairo wants premultiplied alpha, and only reads the source.
    std::vector<uint32_t> scratch;
    const std::span<const uint32_t> premultiplied = picture.PremultipliedPixels(scratch);
    // cairo uses this memory in place without copying it, so scratch and the picture must last
    // until the surface is destroyed.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(premultiplied.data())), CAIRO_FORMAT_ARGB32,
        picture.width(), picture.height(), picture.width() * 4);
    Bitmap& target = dc->surface();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(target.pixels().data()), CAIRO_FORMAT_RGB24, target.width(),
        target.height(), target.stride());
    cairo_t* cr = cairo_create(surface);
    // The clip is set before the translation and scaling, so its coordinates are plain device
    // pixels.
    cairo_rectangle(cr, clip.left, clip.top, Width(clip), Height(clip));
    cairo_clip(cr);
    cairo_translate(cr, device.left, device.top);
    // The scale comes from the full device rectangle, not the clipped one, so a partly hidden
    // picture keeps its proportions: 16 pixels across 32 device pixels give a factor of 2.
    cairo_scale(cr, static_cast<double>(Width(device)) / picture.width(),
                static_cast<double>(Height(device)) / picture.height());
    cairo_set_source_surface(cr, source, 0, 0);
    // Setting a source creates a new pattern with the default filter, so this must come after it.
    // Nearest sampling keeps enlarged pixels as sharp blocks.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishes any pending drawing before the loop below touches the pixels directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(source);
    // cairo leaves the top byte of an RGB24 pixel undefined, while the bitmap's format is
    // 0x00RRGGBB, so it is cleared wherever painting was possible.
    for (int y = clip.top; y < clip.bottom; ++y)
        for (int x = clip.left; x < clip.right; ++x)
            target.row(y)[x] &= 0xFFFFFF;
    if (target.monochrome()) target.Reduce(clip);
    return true;
}

}  // namespace platform
