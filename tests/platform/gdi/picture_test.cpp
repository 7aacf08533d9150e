/*
 * Tests how pictures are decoded, written and drawn. Small encoders built on libpng, libjpeg and
 * giflib return whole files as byte vectors, which go to DecodePicture intact or cut short; one
 * GIF resource serves for animation. The writing tests go the other way, saving a bitmap or a
 * device context as a PNG in a temporary folder and reading the file back. Decoded pixels are
 * 0xAARRGGBB, while colours made by RGB have red in the low byte, so the same colour looks
 * different on the two sides.
 */
#include "platform/gdi/picture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <jpeglib.h>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A PNG of the given pixels (0xAARRGGBB), made with libpng.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // Given no buffer, libpng just works out the number of bytes needed and puts it in size. The
    // second call fills a vector of that length and sets size to what it wrote, so the vector is
    // then trimmed to it.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, uint8_t grey) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output itself with malloc. Once
    // jpeg_finish_compress has flushed the last bytes, the buffer is the caller's to copy and
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults are derived from in_color_space, so that has to be set first; they also reset
    // the quality, so that is set after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(width, grey);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(PictureTest, DecodesPngWithItsTransparency) {
    const std::vector<uint32_t> pixels = {0xFFFF0000, 0x00000000, 0x8000FF00, 0xFF0000FF};
    const auto picture = DecodePicture(EncodePng(2, 2, pixels));
    ASSERT_TRUE(picture);
    EXPECT_EQ(2, picture->width());
    EXPECT_EQ(2, picture->height());
    EXPECT_EQ(0xFFFF0000u, picture->Pixel(0, 0));
    EXPECT_EQ(0u, picture->Pixel(1, 0) >> 24);
    EXPECT_EQ(0x80u, picture->Pixel(0, 1) >> 24);
    EXPECT_EQ(0xFF0000FFu, picture->Pixel(1, 1));
}

// Pictures written again come from the bytes kept of the last ones: each file still holds its own picture,
// byte for byte what writing it afresh gives.
TEST(PictureTest, APngWrittenReadsBackAsItsOwnPictureWhateverWasWrittenBefore) {
    testsupport::TempDir dir;
    // The fill is a pixel value, 0xRRGGBB, whereas SetPixel takes an RGB colour. The bitmaps
    // differ in their very last pixel alone, so a comparison that stopped early would take them
    // for the same picture.
    Bitmap first(40, 30, Bitmap::Format::Color, 0x336699);
    Bitmap second(first);
    second.SetPixel(39, 29, RGB(255, 0, 0));
    // This order brings a bitmap back after a different one (0 and 2, 1 and 3) and also writes one
    // twice running (3 and 4).
    const Bitmap* written[] = {&first, &second, &first, &second, &second};
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(written); ++i) {
        const auto path = dir / ("picture" + std::to_string(i) + ".png");
        ASSERT_TRUE(WritePng(*written[i], path));
        files.push_back(testsupport::ReadFile(path));
        const auto picture = DecodePicture(
            std::span(reinterpret_cast<const uint8_t*>(files.back().data()), files.back().size()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Pixel(39, 29) & 0xFFFFFF, written[i] == &first ? 0x336699u : 0xFF0000u) << i;
        EXPECT_EQ(picture->Pixel(0, 0) & 0xFFFFFF, 0x336699u) << i;
    }
    EXPECT_EQ(files[0], files[2]);
    EXPECT_EQ(files[1], files[4]);
    EXPECT_NE(files[0], files[1]);
    EXPECT_FALSE(WritePng(first, dir / "no such folder" / "picture.png"));
}

TEST(PictureTest, DecodesJpeg) {
    // JPEG is lossy even at quality 95, so grey 200 may come back as 197 to 203. It carries no
    // transparency, so the pixel must be opaque.
    const auto picture = DecodePicture(EncodeJpeg(8, 4, 200));
    ASSERT_TRUE(picture);
    EXPECT_EQ(8, picture->width());
    EXPECT_EQ(4, picture->height());
    const uint32_t pixel = picture->Pixel(3, 2);
    EXPECT_EQ(0xFFu, pixel >> 24);
    EXPECT_NEAR(200, static_cast<int>(pixel & 0xFF), 3);
}

TEST(PictureTest, DecodesTheAnimatedGifResourceFrameByFrame) {
    const auto data = LoadResourceData(u"GIFTYPE", 310);
    ASSERT_TRUE(data);
    // The signature takes 6 bytes and the logical screen descriptor 7. In byte 10 the top bit
    // announces a global colour table and the low three bits n give it 2^(n+1) entries, so 4 means
    // 32.
    ASSERT_GE(data->size(), 13u);
    EXPECT_EQ("GIF89a", std::string(data->begin(), data->begin() + 6));
    EXPECT_EQ(0x80 | 4, (*data)[10] & 0x87) << "a global colour table of 32 entries";

    const std::optional<GifAnimation> gif = DecodeGifAnimation(*data);
    ASSERT_TRUE(gif);
    EXPECT_EQ(262, gif->width);
    EXPECT_EQ(7, gif->height);
    ASSERT_EQ(12u, gif->frames.size());
    EXPECT_EQ(262, gif->frames[0].picture->width());
    for (size_t i = 0; i < gif->frames.size(); ++i) {
        EXPECT_EQ(7, gif->frames[i].delay);
        EXPECT_EQ(1, gif->frames[i].disposal);
    }
    EXPECT_LT(gif->frames[1].picture->width(), 262);
    EXPECT_LT(gif->frames[1].left, gif->frames[2].left);
    EXPECT_EQ(0u, gif->frames[1].picture->Pixel(0, 0) >> 24) << "index 18 is transparent";

    const auto still = DecodePicture(*data);
    ASSERT_TRUE(still);
    EXPECT_EQ(262, still->width());
}

TEST(PictureTest, BrokenOrUnknownDataGivesNoPicture) {
    std::vector<uint8_t> png = EncodePng(4, 4, std::vector<uint32_t>(16, 0xFF123456));
    std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    std::vector<uint8_t> jpeg = EncodeJpeg(16, 16, 9);
    std::vector<uint8_t> cutJpeg(jpeg.begin(), jpeg.begin() + 40);
    std::vector<uint8_t> gif = *LoadResourceData(u"GIFTYPE", 310);
    // Thirty bytes end inside the colour table, which fills the 96 bytes after the 13-byte header.
    std::vector<uint8_t> cutGif(gif.begin(), gif.begin() + 30);
    // A GIF header that announces a logical screen of 65535 by 65535.
    std::vector<uint8_t> hugeGif = Bytes(std::string("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13));
    for (const auto& bytes : {std::vector<uint8_t>{}, Bytes("not a picture"), cut, cutJpeg, cutGif, hugeGif})
        EXPECT_FALSE(DecodePicture(bytes));
    EXPECT_FALSE(DecodeGifAnimation(cutGif));
}

// A one-image GIF, made with giflib: row y of the image is all colour index y % 4 of a palette of four
// colours, stored in the four passes when `interlaced`.
std::vector<uint8_t> EncodeStripedGif(int width, int height, bool interlaced) {
    std::vector<uint8_t> out;
    // giflib hands over its output in pieces. UserData is the pointer passed to EGifOpen, here the
    // vector, and returning the full count tells giflib that the piece was written.
    const auto write = [](GifFileType* file, const GifByteType* bytes, int count) {
        auto* target = static_cast<std::vector<uint8_t>*>(file->UserData);
        target->insert(target->end(), bytes, bytes + count);
        return count;
    };
    int error = 0;
    GifFileType* file = EGifOpen(&out, write, &error);
    const GifColorType colors[4] = {{0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0xFF, 0xFF, 0xFF}};
    ColorMapObject* palette = GifMakeMapObject(4, colors);
    EXPECT_EQ(EGifPutScreenDesc(file, width, height, 2, 0, palette), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(file, 0, 0, width, height, interlaced, nullptr), GIF_OK);
    std::vector<int> order;
    if (interlaced) {
        // giflib stores lines in the order it receives them, so the passes are laid out here.
        // Eleven rows go 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9.
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < height; y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
    }
    for (int y : order) {
        std::vector<GifPixelType> row(static_cast<size_t>(width), static_cast<GifPixelType>(y % 4));
        EXPECT_EQ(EGifPutLine(file, row.data(), width), GIF_OK);
    }
    // Closing writes the trailer and frees file, so the bytes are complete from here on. giflib
    // made its own copy of the palette, which leaves this one to be freed here.
    EXPECT_EQ(EGifCloseFile(file, &error), GIF_OK);
    GifFreeMapObject(palette);
    return out;
}

TEST(PictureTest, GifRowsComeOutInPlaceInterlacedOrNot) {
    constexpr uint32_t kColors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        // A decoder that took interlaced lines in file order would put row 8, of colour 0, at row
        // 1, where colour 1 is due.
        const std::vector<uint8_t> bytes = EncodeStripedGif(3, 11, interlaced);
        const auto picture = DecodePicture(bytes);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->height(), 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(picture->Pixel(x, y), kColors[y % 4]) << x << "," << y;
        // Cut inside the image data: no picture, however large the image it claims.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 6);
        // The six bytes dropped include the trailer, the zero that ends the data blocks and the
        // tail of the compressed rows.
        EXPECT_FALSE(DecodePicture(cut));
    }
}

TEST(PictureTest, HimetricSizeAtNinetySixPixelsPerInch) {
    // At 96 pixels to the inch, 96 pixels are 2540 hundredths of a millimetre and 48 are half
    // that.
    Picture picture(96, 48, {});
    EXPECT_EQ((SIZE{2540, 1270}), picture.HimetricSize(96));
}

TEST(PictureTest, DrawingScalesAndBlendsByAlpha) {
    UniqueDC dc(CreateCompatibleDC(nullptr));
    UniqueGdiObject<HBITMAP> bitmap(CreateBitmap(4, 2, 1, 32, nullptr));
    ScopedSelectObject select(dc.get(), bitmap.get());
    PatBlt(dc.get(), 0, 0, 4, 2, WHITENESS);
    Picture picture(2, 1, {0xFF0000FF, 0x00000000});
    ASSERT_TRUE(DrawPicture(dc.get(), picture, {0, 0, 4, 2}));
    // Scaled from 2 by 1 to 4 by 2, a source pixel covers two columns. The points checked lie in
    // the outer columns, away from the seam where smoothing could mix the two.
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(dc.get(), 0, 1));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc.get(), 3, 1));
}

TEST(PictureTest, APngWrittenFromAContextOpensAsThatPicture) {
    testsupport::TempDir temp;
    UniqueDC dc(CreateCompatibleDC(nullptr));
    UniqueGdiObject<HBITMAP> bitmap(CreateBitmap(40, 30, 1, 32, nullptr));
    ScopedSelectObject select(dc.get(), bitmap.get());
    PatBlt(dc.get(), 0, 0, 40, 30, WHITENESS);
    SetPixel(dc.get(), 5, 6, RGB(10, 20, 30));
    const auto path = temp / "canvas.png";
    ASSERT_TRUE(WriteDCToPng(dc.get(), path));

    const std::string file = testsupport::ReadFile(path);
    // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 make 24 bytes, so the reads
    // below stay inside the file.
    ASSERT_GT(file.size(), 24u);
    EXPECT_EQ("\x89PNG\r\n\x1a\n", file.substr(0, 8));
    auto bigEndian = [&](size_t at) {
        return (static_cast<uint8_t>(file[at]) << 24) | (static_cast<uint8_t>(file[at + 1]) << 16) |
               (static_cast<uint8_t>(file[at + 2]) << 8) | static_cast<uint8_t>(file[at + 3]);
    };
    EXPECT_EQ("IHDR", file.substr(12, 4));
    EXPECT_EQ(40, bigEndian(16));
    EXPECT_EQ(30, bigEndian(20));
    const auto picture = DecodePicture(std::vector<uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(0xFF0A141Eu, picture->Pixel(5, 6));
}

}  // namespace
}  // namespace platform
