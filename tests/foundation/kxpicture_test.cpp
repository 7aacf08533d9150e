#include "foundation/kxpicture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <string>

#include "foundation/axuiproperty.h"
#include "platform/base/call_scope.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/recording.h"
#include "support/canned_http_server.h"
#include "support/ui_properties.h"

namespace {

// A PNG of width by height pixels of one opaque colour (0xRRGGBB).
std::string SolidPng(int width, int height, uint32_t rgb) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF000000 | rgb);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A white memory canvas that records what is drawn on it.
struct Canvas {
    Canvas(int width, int height)
        : dc(platform::CreateCompatibleDC(nullptr)),
          bitmap(platform::CreateBitmap(width, height, 1, 32, nullptr)),
          select(dc.get(), bitmap.get()) {
        platform::PatBlt(dc.get(), 0, 0, width, height, WHITENESS);
        platform::RecordDrawing(dc.get(), recorder);
    }
    COLORREF At(int x, int y) const { return platform::GetPixel(dc.get(), x, y); }

    platform::UniqueDC dc;
    platform::UniqueGdiObject<HBITMAP> bitmap;
    platform::ScopedSelectObject select;
    std::shared_ptr<platform::DrawingRecorder> recorder = std::make_shared<platform::DrawingRecorder>();
};

std::u16string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::u16string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < count ? static_cast<uint8_t>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            out += k <= count ? static_cast<char16_t>(kAlphabet[(group >> (18 - 6 * k)) & 63]) : u'=';
    }
    return out;
}

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 200, 0);

class PictureCacheTest : public ::testing::Test {
protected:
    PictureCacheTest() {
        limits_ = CurrentPictureFetchLimits();
        SetPictureFetchLimits({1000, std::chrono::milliseconds(300)});
    }
    ~PictureCacheTest() override {
        SetPictureFetchLimits(limits_);
        testsupport::ExpectNoApplicationLeft();
    }

    const std::string png_ = SolidPng(4, 2, 0x00C800);
    testsupport::CannedHttpServer server_{[this](const std::string& path) -> std::optional<std::string> {
        if (path == "/icon.png") return testsupport::CannedHttpServer::Reply(png_);
        if (path == "/unsized.png") return testsupport::CannedHttpServer::ReplyUntilClose(png_);
        if (path == "/big.png") return testsupport::CannedHttpServer::Reply(std::string(1001, 'x'));
        if (path == "/endless.png")
            return testsupport::CannedHttpServer::ReplyUntilClose(std::string(5000, 'x'));
        if (path == "/missing.png") return testsupport::CannedHttpServer::Reply("gone", "text/plain", 404);
        if (path == "/text") return testsupport::CannedHttpServer::Reply("not a picture", "text/plain");
        return std::nullopt;  // "/silent": never answers
    }};
    PictureFetchLimits limits_;
};

TEST_F(PictureCacheTest, FetchesEachUrlOnceAndDrawsThePictureCentred) {
    Canvas canvas(20, 10);
    CKXPictureCache cache;
    const std::u16string url = server_.Url("/icon.png");
    cache.DrawPicture(url, canvas.dc.get(), {2, 2, 12, 8});
    cache.DrawPicture(url, canvas.dc.get(), {2, 2, 12, 8});
    EXPECT_EQ(1, server_.RequestCount("/icon.png"));
    EXPECT_EQ(1u, cache.size());

    // A 4 by 2 picture centred in (2, 2)-(12, 8): from (5, 4) to (9, 6).
    EXPECT_EQ(kWhite, canvas.At(4, 4));
    EXPECT_EQ(kGreen, canvas.At(5, 4));
    EXPECT_EQ(kGreen, canvas.At(8, 5));
    EXPECT_EQ(kWhite, canvas.At(9, 5));
    EXPECT_EQ(kWhite, canvas.At(6, 6));
    const auto drawn = canvas.recorder->Calls("DrawPicture");
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ((RECT{5, 4, 9, 6}), drawn[0].rect);
}

TEST_F(PictureCacheTest, TheRequestCarriesNoCookiesOrCredentials) {
    Canvas canvas(4, 4);
    CKXPictureCache cache;
    cache.DrawPicture(
        platform::FromUtf8("http://user:secret@127.0.0.1:" + std::to_string(server_.port()) + "/icon.png"),
        canvas.dc.get(), {0, 0, 4, 4});
    ASSERT_EQ(1, server_.RequestCount("/icon.png"));
    const std::string head = server_.LastRequestHead();
    EXPECT_EQ(0u, head.rfind("GET /icon.png HTTP/1.1", 0));
    EXPECT_EQ(std::string::npos, head.find("Authorization"));
    EXPECT_EQ(std::string::npos, head.find("Cookie"));
}

TEST_F(PictureCacheTest, AReplyWithoutContentLengthIsReadToItsEnd) {
    CKXPicture picture;
    EXPECT_TRUE(picture.Load(server_.Url("/unsized.png")));
    ASSERT_TRUE(picture.HasImage());
    EXPECT_EQ(4, picture.m_pImage->width());
}

TEST_F(PictureCacheTest, FailedFetchesGiveNoPictureAndAreNotRepeated) {
    Canvas canvas(4, 4);
    CKXPictureCache cache;
    for (const char* path : {"/big.png", "/endless.png", "/missing.png", "/text"}) {
        const std::u16string url = server_.Url(path);
        CKXPicture picture;
        EXPECT_TRUE(picture.Load(url)) << path << ": the request was made";
        EXPECT_FALSE(picture.HasImage()) << path;
        cache.DrawPicture(url, canvas.dc.get(), {0, 0, 4, 4});
        cache.DrawPicture(url, canvas.dc.get(), {0, 0, 4, 4});
        EXPECT_EQ(2, server_.RequestCount(path)) << path << ": once by the picture, once by the cache";
    }
    EXPECT_EQ(4u, cache.size());
    EXPECT_TRUE(canvas.recorder->Calls("DrawPicture").empty());
}

// The pictures that one call draws (the paint of a list whose rows each name a picture of their own) wait
// together no longer than one fetch may: a server that never answers holds the thread for one time-out, not
// for one a picture. Those the call did not ask for are not taken for missing: a later call asks for them.
TEST_F(PictureCacheTest, ThePicturesOneCallDrawsWaitTogetherForOneTimeOutAtMost) {
    Canvas canvas(4, 4);
    CKXPictureCache cache;
    const auto started = std::chrono::steady_clock::now();
    {
        const platform::CallScope paint;
        for (int row = 0; row < 6; ++row)
            cache.DrawPicture(server_.Url("/silent?" + std::to_string(row)), canvas.dc.get(), {0, 0, 4, 4});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3 * CurrentPictureFetchLimits().timeout);
    EXPECT_EQ(1u, cache.size()) << "the pictures past the call's time were asked for, or taken for missing";
    cache.DrawPicture(server_.Url("/icon.png"), canvas.dc.get(), {0, 0, 4, 4});
    EXPECT_EQ(1, server_.RequestCount("/icon.png"));
    EXPECT_EQ(1u, canvas.recorder->Calls("DrawPicture").size());
}

TEST_F(PictureCacheTest, OnlyHttpAndHttpsAreFetched) {
    Canvas canvas(4, 4);
    CKXPictureCache cache;
    for (std::u16string_view url :
         {u"file:///etc/passwd", u"ftp://127.0.0.1/icon.png", u"javascript:alert(1)", u"icon.png", u""}) {
        CKXPicture picture;
        EXPECT_FALSE(picture.Load(url)) << std::string(url.begin(), url.end());
        cache.DrawPicture(url, canvas.dc.get(), {0, 0, 4, 4});
    }
    EXPECT_EQ(5u, cache.size());
    EXPECT_TRUE(canvas.recorder->Operations().empty());
}

TEST_F(PictureCacheTest, AServerThatNeverAnswersRunsIntoTheTimeOut) {
    CKXPicture picture;
    EXPECT_FALSE(picture.Load(server_.Url("/silent")));
    EXPECT_FALSE(picture.HasImage());
    EXPECT_EQ(1, server_.RequestCount("/silent"));
}

TEST_F(PictureCacheTest, OnARightToLeftPageThePictureIsMirroredWithinTheDrawingArea) {
    CKXAxUIProperty::SetProperty(u"IsInRTLMode", u"TRUE");
    Canvas canvas(30, 10);
    CKXPictureCache cache;
    cache.DrawPicture(server_.Url("/icon.png"), canvas.dc.get(), {2, 2, 12, 8});
    // x = width 30 - right 12 - picture width 4.
    const auto drawn = canvas.recorder->Calls("DrawPicture");
    ASSERT_EQ(1u, drawn.size());
    EXPECT_EQ((RECT{14, 4, 18, 6}), drawn[0].rect);
    EXPECT_EQ(kGreen, canvas.At(14, 4));
}

TEST_F(PictureCacheTest, InlinePicturesRenderCentredAtTheirSize) {
    const std::u16string text = u"base64," + Base64(png_);
    CKXPicture picture;
    picture.LoadFromBase64(text);
    ASSERT_TRUE(picture.HasPicture());
    Canvas canvas(10, 10);
    picture.Render(canvas.dc.get(), {0, 0, 10, 10});
    EXPECT_EQ(kGreen, canvas.At(3, 4));
    EXPECT_EQ(kWhite, canvas.At(2, 4));
    EXPECT_EQ(kWhite, canvas.At(3, 6));

    CKXPicture shortText;
    shortText.LoadFromBase64(u"base64,");
    EXPECT_FALSE(shortText.HasPicture());
    shortText.LoadFromBase64(u"base64,QUJD");
    EXPECT_FALSE(shortText.HasPicture());
}

TEST(ExtractAttributeValueTest, TakesTheSourceByNameAndStepsOverOtherValues) {
    const struct {
        std::u16string_view html;
        std::u16string_view value;
    } cases[] = {
        {u"<img src=\"images/icon.gif\" alt=\"x\">", u"images/icon.gif"},
        {u"<img alt=\"Open\" src=\"icon.gif\">", u"icon.gif"},
        {u"<IMG ALT='src=\"no.gif\"' title=x SRC = \"yes.gif\">", u"yes.gif"},
        {u"<a href=\"go.htm\">Go</a> src=\"text.gif\" <img src=\"a.gif\">", u"a.gif"},
        {u"<img data-src=\"lazy.gif\" srcset=\"2x.gif\">", u""},
        {u"src=\"bare.gif\"", u"bare.gif"},
        {u"<img src=images/icon.gif>", u""},
        {u"<img src=\"unterminated>", u""},
        {u"<img alt=\"unterminated src=\"x.gif\">", u""},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, ExtractAttributeValue(c.html)) << platform::ToUtf8(c.html);
    EXPECT_EQ(u"Open", ExtractAttributeValue(u"<img alt=\"Open\" src=\"icon.gif\">", u"alt"));
}

}  // namespace
