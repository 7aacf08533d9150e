/*
 * Checks the control helpers for drawing, fonts and colours, locale values, base64, text
 * direction, scrolling and tooltips against exact results, with null, empty and malformed input
 * among the cases. Buffers and outputs are often prefilled with a marker value, so a test can tell
 * what was written from what was left alone. Direction and scrolling tests go through a chain of
 * fakes: the site hands out its container, and the container passes interface queries on to the
 * page's document. Some helpers also depend on named values in CKXAxUIProperty, so the order of
 * calls inside those tests matters.
 */
#include "foundation/ctrlutil.h"

#include <gtest/gtest.h>

#include "foundation/axuiproperty.h"
#include "platform/com/com_object.h"
#include "platform/gdi/gdi.h"
#include "platform/page/document.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"
#include "support/host_fakes.h"
#include "support/page_fixture.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;

class CtrlUtilTest : public ::testing::Test {
protected:
    // Runs after the destructors of derived fixtures and their members, so pages and windows held
    // by a test are already gone when this check is made.
    ~CtrlUtilTest() override { testsupport::ExpectNoApplicationLeft(); }
};

// ---- Drawing ----

// A memory canvas of the given size.
struct TestCanvas {
    TestCanvas(int width, int height)
        : dc(platform::CreateCompatibleDC(nullptr)),
          bitmap(platform::CreateBitmap(width, height, 1, 32, nullptr)),
          select(dc.get(), bitmap.get()) {}
    // Reads back one pixel from the bitmap selected into the memory context.
    COLORREF At(int x, int y) const { return platform::GetPixel(dc.get(), x, y); }

    // The order of these three members matters. The selection needs both the context and the
    // bitmap, and because members are destroyed in reverse, the bitmap is deselected before it and
    // the context are deleted.
    platform::UniqueDC dc;
    platform::UniqueGdiObject<HBITMAP> bitmap;
    platform::ScopedSelectObject select;
};

TEST_F(CtrlUtilTest, FillSolidRectFillsExactlyTheRectangle) {
    TestCanvas canvas(6, 6);
    // Right and bottom are exclusive: {1, 2, 4, 5} covers x 1 to 3 and y 2 to 4, so nine of the 36
    // pixels are filled. The loop visits the whole canvas to catch an edge that is one pixel off.
    FillSolidRect(canvas.dc.get(), {1, 2, 4, 5}, RGB(10, 20, 30));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
            EXPECT_EQ(inside ? RGB(10, 20, 30) : RGB(0, 0, 0), canvas.At(x, y)) << x << "," << y;
        }
}

TEST_F(CtrlUtilTest, DrawTransparentBitmapKeepsTheTargetUnderTheKeyColourAndLeavesTheBitmapAsItWas) {
    // A checkered target and a 4 by 2 bitmap: red and green pixels, the rest the key colour magenta.
    TestCanvas target(8, 6);
    // Neither checker colour occurs in the bitmap, so a wrong pixel shows whether it came from the
    // target or from the bitmap.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            platform::SetPixel(target.dc.get(), x, y, (x + y) % 2 ? RGB(0, 0, 255) : RGB(255, 255, 0));
    constexpr COLORREF kKey = RGB(255, 0, 255);
    const COLORREF pixels[2][4] = {{RGB(255, 0, 0), kKey, kKey, RGB(0, 128, 0)},
                                   {kKey, RGB(1, 2, 3), kKey, kKey}};
    platform::Bitmap source(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            source.SetPixel(x, y, pixels[y][x]);
    platform::UniqueGdiObject<HBITMAP> bitmap(platform::CreateBitmapFrom(source));

    DrawTransparentBitmap(target.dc.get(), bitmap.get(), 3, 2, kKey);

    // Walks the whole target, including the border around the bitmap placed at (3, 2). For example
    // (3, 2) is pixels[0][0] and turns red, (4, 2) is a key pixel and stays yellow because 4 + 2
    // is even, and (4, 3) takes RGB(1, 2, 3) from pixels[1][1].
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool onBitmap = x >= 3 && x < 7 && y >= 2 && y < 4;
            const COLORREF checker = (x + y) % 2 ? RGB(0, 0, 255) : RGB(255, 255, 0);
            const COLORREF expected =
                onBitmap && pixels[y - 2][x - 3] != kKey ? pixels[y - 2][x - 3] : checker;
            EXPECT_EQ(expected, target.At(x, y)) << x << "," << y;
        }
    // Drawing with a mask can easily blacken the key pixels of the source. Reading the bitmap back
    // proves that magenta is still there and that the same bitmap can be drawn again.
    const auto after = platform::GetBitmapPixels(bitmap.get());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[y][x], after->GetPixel(x, y));
}

TEST_F(CtrlUtilTest, DrawTransparentBitmapDoesNothingWithoutAContextOrBitmap) {
    TestCanvas canvas(2, 2);
    // The first call lacks both handles, the second only the bitmap. The black pixel afterwards
    // shows that the second call painted nothing at the origin.
    DrawTransparentBitmap(nullptr, nullptr, 0, 0, 0);
    DrawTransparentBitmap(canvas.dc.get(), nullptr, 0, 0, 0);
    EXPECT_EQ(RGB(0, 0, 0), canvas.At(0, 0));
}

// ---- Colours and fonts ----

TEST_F(CtrlUtilTest, FontWeightNames) {
    struct Case {
        bool italic;
        int weight;
        std::u16string_view name;
    };
    // The names change halfway between the hundreds: 149 is still thin while 150 is extralight,
    // and 449 is normal while 450 is medium. Italic only adds a suffix to the weight's name.
    for (const Case& c :
         {Case{false, 0, u"thin"}, Case{false, 149, u"thin"}, Case{false, 150, u"extralight"},
          Case{false, 449, u"normal"}, Case{false, 450, u"medium"}, Case{false, 700, u"bold"},
          Case{false, 949, u"heavy"}, Case{false, 950, u"black"}, Case{true, 400, u"normal italic"}})
        EXPECT_EQ(c.name, FontWeightToString(c.italic, c.weight)) << c.weight;
}

TEST_F(CtrlUtilTest, ParseFontStyleCases) {
    struct Case {
        std::u16string_view text;
        bool ok;
        bool italic;
        int weight;
    };
    // Words may come in any case and order, separated by spaces or tabs. Empty text means upright
    // 400, and a later weight replaces an earlier one, so "bold light" gives 300. Only whole known
    // words count: "bolder" and "bol" both fail.
    for (const Case& c : {Case{u"", true, false, 400}, Case{u"bold italic", true, true, 700},
                          Case{u"  Oblique\tLIGHT ", true, true, 300}, Case{u"bold light", true, false, 300},
                          Case{u"bolder", false, false, 0}, Case{u"bol", false, false, 0},
                          Case{u"italic x", false, false, 0}}) {
        bool italic = false;
        int weight = 0;
        EXPECT_EQ(c.ok, ParseFontStyle(c.text, italic, weight)) << std::string(c.text.begin(), c.text.end());
        // The outputs are compared only after success, so these cases promise nothing about their
        // values when parsing fails.
        if (c.ok) {
            EXPECT_EQ(c.italic, italic);
            EXPECT_EQ(c.weight, weight);
        }
    }
}

TEST_F(CtrlUtilTest, HtmlColours) {
    // The text puts red first, while a COLORREF keeps red in its lowest byte, so the bytes must be
    // taken out one by one rather than printing the number as it is.
    EXPECT_EQ(u"#FF0000", ColorToHTMLString(RGB(255, 0, 0)));
    EXPECT_EQ(u"#0A0B0C", ColorToHTMLString(RGB(10, 11, 12)));
    struct Case {
        std::u16string_view text;
        bool ok;
        COLORREF color;  // what the colour holds afterwards (it starts as 0x123456)
    };
    // A digit that is not hexadecimal counts as zero, so "#GG1020" succeeds as RGB(0, 16, 32).
    // Failure has two outcomes: "#FFF" and the unknown name "red" set the colour to black, while
    // blank text leaves the starting value untouched.
    for (const Case& c :
         {Case{u"#FF8000", true, RGB(255, 128, 0)}, Case{u"  #00ff7f  ", true, RGB(0, 255, 127)},
          Case{u"#GG1020", true, RGB(0, 16, 32)}, Case{u"#FFF", false, RGB(0, 0, 0)},
          Case{u"Silver", true, RGB(192, 192, 192)}, Case{u"GRAY", true, RGB(128, 128, 128)},
          Case{u"red", false, RGB(0, 0, 0)}, Case{u"   ", false, 0x123456}}) {
        COLORREF color = 0x123456;
        EXPECT_EQ(c.ok, ParseHTMLColor(c.text, color)) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(c.color, color) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(CtrlUtilTest, SelectAvailableFontFamilyTakesTheFirstInstalledOne) {
    EXPECT_EQ(u" No Such Face ", SelectAvailableFontFamily(u" No Such Face ", ANSI_CHARSET))
        << "no comma: as it is";
    // With a comma present, each name is trimmed before the lookup. If none is installed, the
    // first name is returned, also trimmed, as the next case shows. These cases need DejaVu Sans
    // to be installed and the other names in front of it not to be.
    EXPECT_EQ(u"DejaVu Sans",
              SelectAvailableFontFamily(u"No Such Face,  DejaVu Sans , DejaVu Serif", ANSI_CHARSET));
    EXPECT_EQ(u"No Such Face", SelectAvailableFontFamily(u" No Such Face , Nor This", ANSI_CHARSET));
}

// ---- Locale settings ----

TEST_F(CtrlUtilTest, LocaleSettingsAreReadWhole) {
    // Only the settings listed here have a value. Others used below, such as LOCALE_SCURRENCY and
    // LOCALE_INEGNUMBER, are left out on purpose to reach the defaults.
    platform::ScopedUserLocale locale({{platform::LOCALE_SGROUPING, u"3;0"},
                                       {platform::LOCALE_IFIRSTDAYOFWEEK, u"6"},
                                       {platform::LOCALE_ICURRDIGITS, u"12345"},
                                       {platform::LOCALE_IDIGITS, u"2x"},
                                       {platform::LOCALE_SDATE, u"  ."},
                                       {platform::LOCALE_STIME, u"   "},
                                       {platform::LOCALE_SENGCURRNAME, u"US Dollar"},
                                       {platform::LOCALE_IDAYLZERO, u"1"}});
    // The number ends at the semicolon, so "3;0" reads as 3. A letter directly after the digits,
    // as in "2x", rejects the whole value and gives the default instead.
    EXPECT_EQ(3, GetLocaleInfoInt(platform::LOCALE_SGROUPING, 0));
    EXPECT_EQ(6, GetLocaleInfoInt(platform::LOCALE_IFIRSTDAYOFWEEK, 0));
    EXPECT_EQ(12345, GetLocaleInfoInt(platform::LOCALE_ICURRDIGITS, 2)) << "longer than three characters";
    EXPECT_EQ(7, GetLocaleInfoInt(platform::LOCALE_IDIGITS, 7)) << "a letter after the number";
    EXPECT_EQ(7, GetLocaleInfoInt(platform::LOCALE_INEGNUMBER, 7)) << "not set";
    // Leading blanks are skipped to find the separator. A value made only of blanks still counts
    // as set and gives a space, not the default.
    EXPECT_EQ(u'.', GetLocaleInfoChar(platform::LOCALE_SDATE, u'/'));
    EXPECT_EQ(u' ', GetLocaleInfoChar(platform::LOCALE_STIME, u':'));
    EXPECT_EQ(u'-', GetLocaleInfoChar(platform::LOCALE_SNEGATIVESIGN, u'-'));
    EXPECT_EQ(std::u16string(u"US Dollar"), GetLocaleInfoStringDup(platform::LOCALE_SENGCURRNAME, u"USD"));
    EXPECT_EQ(std::u16string(u"$"), GetLocaleInfoStringDup(platform::LOCALE_SCURRENCY, u"$"));
    // An empty default and a null one both come back as no string at all, so callers can't tell
    // them apart.
    EXPECT_EQ(std::nullopt, GetLocaleInfoStringDup(platform::LOCALE_SCURRENCY, u""));
    EXPECT_EQ(std::nullopt, GetLocaleInfoStringDup(platform::LOCALE_SCURRENCY, nullptr));
    std::u16string text;
    // The result tells whether the setting was found, not whether the text is usable: on false the
    // text still receives the default.
    EXPECT_FALSE(GetLocaleInfoString(platform::LOCALE_SCURRENCY, text, u"EUR"));
    EXPECT_EQ(u"EUR", text);
    EXPECT_TRUE(GetLocaleInfoBool(platform::LOCALE_IDAYLZERO, false));
    EXPECT_TRUE(GetLocaleInfoBool(platform::LOCALE_IMONLZERO, true));
}

TEST_F(CtrlUtilTest, WcsAppendLeavesTheCursorOnTheTerminator) {
    // Filled with x so that a missing terminator would show up as extra characters in the final
    // comparison.
    char16_t buffer[16] = u"xxxxxxxxxxxxxxx";
    char16_t* cursor = buffer;
    WcsAppend(cursor, u"ab");
    // Null and empty text must leave the cursor where it is, on the terminator, so that the next
    // append continues right after "ab".
    WcsAppend(cursor, nullptr);
    WcsAppend(cursor, u"");
    WcsAppend(cursor, u"cd");
    EXPECT_EQ(buffer + 4, cursor);
    EXPECT_EQ(std::u16string(u"abcd"), std::u16string(buffer));
}

// ---- Base64 ----

std::vector<uint8_t> Decode(std::u16string_view text, size_t size, bool* ok = nullptr) {
    // The 0xEE filling marks bytes the decoder never wrote.
    std::vector<uint8_t> buffer(size, 0xEE);
    const bool decoded = Base64Decode(text, buffer);
    if (ok) *ok = decoded;
    return buffer;
}

TEST_F(CtrlUtilTest, Base64DecodesTheAlphabetAndItsAlternatives) {
    bool ok = false;
    // Up to two zero bytes follow the decoded data where there is room: in six bytes the text
    // takes three, two become zero and the last keeps its 0xEE.
    EXPECT_EQ((std::vector<uint8_t>{'M', 'a', 'n', 0, 0, 0xEE}), Decode(u"TWFu", 6, &ok));
    EXPECT_TRUE(ok);
    // Plus is 62 and slash is 63, so the four groups 111110 111111 111110 111111 regroup into FB
    // FF BF. The next case shows that the asterisk and the apostrophe stand for the same two
    // values.
    EXPECT_EQ((std::vector<uint8_t>{0xFB, 0xFF, 0xBF, 0, 0}), Decode(u"+/+/", 5));
    EXPECT_EQ((std::vector<uint8_t>{0xFB, 0xFF, 0xBF, 0, 0}), Decode(u"*'*'", 5));
    // Q is 16, so the bits are 010000 010000 followed by zeros: 0x41, then two zero bytes. Padding
    // therefore does not shorten the output, and "!" is accepted in the same role as "=".
    EXPECT_EQ((std::vector<uint8_t>{'A', 0, 0, 0, 0}), Decode(u"QQ==", 5)) << "padding decodes as zero bits";
    EXPECT_EQ((std::vector<uint8_t>{'A', 0, 0}), Decode(u"QQ!!", 3));
    EXPECT_EQ((std::vector<uint8_t>{'M', 'a', 'n', 'M', 'a', 'n', 0}),
              Decode(u" TW\r\nFu\u3000TWFu \n", 7, &ok))
        << "white space between characters";
    EXPECT_TRUE(ok);
    // A full buffer counts as success even in the middle of a group, so a true result does not
    // prove that the whole text was decoded.
    EXPECT_EQ((std::vector<uint8_t>{'M', 'a'}), Decode(u"TWFuTWFu", 2, &ok))
        << "stops when the buffer is full";
    EXPECT_TRUE(ok);
    // Failures are empty text, a count of characters that is not a multiple of four, a character
    // outside the alphabet, and one above the 8-bit range, which must not be cut down to its low
    // byte.
    for (std::u16string_view bad : {u"", u"TWF", u"TWFuT", u"TW-u", u"TW\u0100u"}) {
        Decode(bad, 8, &ok);
        EXPECT_FALSE(ok) << std::string(bad.begin(), bad.end());
    }
}

TEST_F(CtrlUtilTest, UnicodeSpaces) {
    // The values sit at the edges of the ranges: U+200A is a space but U+200B is not, and U+2029
    // is but U+2030 is not. The byte order mark U+FEFF is not a space either.
    for (char16_t c : {u'\t', u'\r', u' ', u'\u0085', u'\u00A0', u'\u2000', u'\u200A', u'\u2029', u'\u3000'})
        EXPECT_TRUE(IsUnicodeSpace(c)) << static_cast<int>(c);
    for (char16_t c : {u'a', u'\u200B', u'\u0008', u'\u2030', u'\uFEFF'})
        EXPECT_FALSE(IsUnicodeSpace(c));
}

// ---- Right to left, ANSI controls ----

// The container of a control: answers for the document it stands for.
class DocumentContainer final : public IOleContainer {
public:
    explicit DocumentContainer(IUnknown* document) : document_(document) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
        // Only these two interfaces belong to the container itself. Every other query goes to the
        // document, which is how code holding just a site can reach the page.
        if (iid == IUnknown::kIid || iid == IOleContainer::kIid) {
            AddRef();
            *object = static_cast<IOleContainer*>(this);
            return S_OK;
        }
        // Without a document the query fails, which is how a test obtains a site that leads to no
        // page.
        return document_ ? document_->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references_; }
    // The count left is saved before the deletion, since the member can't be read afterwards. The
    // private destructor keeps other code from deleting the container or putting it on the stack.
    uint32_t Release() override {
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~DocumentContainer() = default;
    ComPtr<IUnknown> document_;
    // Starts at zero, so a new container has no owner until the first AddRef, and the first
    // pointer that takes it must count its reference.
    uint32_t references_ = 0;
};

// Gives the host fake helper a way to build this container around a document. Being at namespace
// scope, it is set up before main runs.
const testsupport::HostFake kCtrlUtilContainerChecked(
    testsupport::HostObject::Document, "ctrlutil DocumentContainer", [](platform::Document& document) {
        return testsupport::Counted(
            static_cast<IOleContainer*>(new DocumentContainer(static_cast<IHTMLDocument2*>(&document))));
    });

// Owns its container for its whole life, so repeated GetContainer calls lead to the same object.
class FakeSite final : public platform::ComObject<FakeSite, IOleClientSite> {
public:
    explicit FakeSite(IUnknown* document) : container_(new DocumentContainer(document)) {}
    HRESULT GetContainer(IOleContainer** container) override { return container_.CopyTo(container); }

private:
    ComPtr<IOleContainer> container_;
};

const testsupport::HostFake kCtrlUtilSiteChecked(
    testsupport::HostObject::Site, "ctrlutil FakeSite", [](platform::Document& document) {
        ComPtr<FakeSite> site;
        (void)platform::CreateComObject(&site, static_cast<IHTMLDocument2*>(&document));
        return testsupport::Counted(static_cast<IOleClientSite*>(site.Get()));
    });

// Wraps a document in a new site. The returned pointer is built while the local one still holds
// the site, so the site outlives this function.
ComPtr<IOleClientSite> SiteOf(platform::Document& document) {
    ComPtr<IUnknown> unknown;
    platform::QueryInterfaceTo(static_cast<IHTMLDocument2*>(&document), &unknown);
    ComPtr<FakeSite> site;
    platform::CreateComObject(&site, unknown.Get());
    return ComPtr<IOleClientSite>(site.Get());
}

class RightToLeftTest : public CtrlUtilTest {
protected:
    testsupport::PageFixture page_;
};

TEST_F(RightToLeftTest, TheDocumentsDirectionDecidesOnceAndIsKept) {
    platform::Document& document = page_.Document(u"");
    static_cast<IHTMLDocument3&>(document).put_dir(BSTR(u"rtl"));
    const ComPtr<IOleClientSite> site = SiteOf(document);
    // This call must come first. It also shows that an answer reached without a site is not kept,
    // or the next call would give false as well.
    EXPECT_FALSE(IsInRTLMode(nullptr)) << "no site and no property";
    EXPECT_TRUE(IsInRTLMode(site.Get()));
    std::u16string value;
    // The answer is stored as text in the property of this name. That is why changing the
    // direction to ltr no longer matters, and why even a null site now gives true.
    ASSERT_TRUE(CKXAxUIProperty::GetProperty(u"IsInRTLMode", value));
    EXPECT_EQ(u"TRUE", value);
    static_cast<IHTMLDocument3&>(document).put_dir(BSTR(u"ltr"));
    EXPECT_TRUE(IsInRTLMode(site.Get())) << "the kept answer";
    EXPECT_TRUE(IsInRTLMode(nullptr));
}

TEST_F(RightToLeftTest, OnlyTheExactDirectionRtlCounts) {
    platform::Document& document = page_.Document(u"");
    // The comparison is case-sensitive: upper case "RTL" is treated as left to right.
    static_cast<IHTMLDocument3&>(document).put_dir(BSTR(u"RTL"));
    EXPECT_FALSE(IsInRTLMode(SiteOf(document).Get()));
}

TEST_F(RightToLeftTest, ASiteWithoutADocumentIsReported) {
    testsupport::AssertRecorder asserts;
    const ComPtr<IOleClientSite> site = [] {
        ComPtr<FakeSite> fake;
        // The null document makes the container refuse the query for a document interface, so both
        // helpers must report the problem and return false rather than use a missing pointer.
        platform::CreateComObject(&fake, nullptr);
        return ComPtr<IOleClientSite>(fake.Get());
    }();
    EXPECT_FALSE(IsInRTLMode(site.Get()));
    EXPECT_TRUE(asserts.Saw("IsInRTLMode: can not get IHTMLDocument3!"));
    EXPECT_FALSE(ScrollHostElementIntoView(site.Get(), u"x"));
    EXPECT_TRUE(asserts.Saw("Error: Failed to get HTML Document interface"));
}

TEST_F(RightToLeftTest, ScrollHostElementIntoViewScrollsTheElementOfThatId) {
    platform::Document& document = page_.Document(u"_zorclient._zormsg");
    const ComPtr<IOleClientSite> site = SiteOf(document);
    // Entries made while the page was set up are dropped, so the count below covers only the
    // scrolling.
    page_.Browser().ClearJournal();
    EXPECT_TRUE(ScrollHostElementIntoView(site.Get(), u"MsgLayer"));
    ASSERT_EQ(1u, page_.Browser().Journal().size());
    EXPECT_NE(std::u16string::npos, page_.Browser().Journal()[0].find(u"scrollIntoView"));
    // An unknown id still returns true but adds no journal entry: the result says that the
    // document was reached, not that anything scrolled.
    EXPECT_TRUE(ScrollHostElementIntoView(site.Get(), u"NoSuchElement"));
    EXPECT_EQ(1u, page_.Browser().Journal().size());
}

TEST_F(CtrlUtilTest, TildesAreMappedOnlyForAnsiControls) {
    std::u16string text = u"a\u301Cb\uFF5E";
    // With the property not yet set, the call must leave both characters alone.
    MapWaveDashToFullwidthTilde(text);
    EXPECT_EQ(u"a\u301Cb\uFF5E", text);
    CKXAxUIProperty::SetProperty(u"UseANSIControls", u"TRUE");
    MapWaveDashToFullwidthTilde(text);
    EXPECT_EQ(u"a\uFF5Eb\uFF5E", text);
    // The round trip loses information: the first mapping turns both characters into U+FF5E, so
    // the way back makes both U+301C, including the one that began as a fullwidth tilde.
    MapFullwidthTildeToWaveDash(text);
    EXPECT_EQ(u"a\u301Cb\u301C", text);
}

TEST_F(CtrlUtilTest, TheDisplayColourModeOfATrueColourScreenIsTwo) { EXPECT_EQ(2, GetDisplayColorMode()); }

// ---- Windows ----

class CtrlUtilWindowTest : public CtrlUtilTest {
protected:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    }
    CtrlUtilWindowTest() { platform::RegisterClass({0, &Proc, nullptr, u"CtrlUtilTestWindow"}); }
    // Runs before the base fixture's destructor, so the windows are destroyed before the check for
    // leftovers.
    ~CtrlUtilWindowTest() override {
        for (HWND hwnd : windows_)
            platform::DestroyWindow(hwnd);
    }
    HWND Create(DWORD style, HWND parent = nullptr, DWORD exStyle = 0) {
        HWND hwnd =
            platform::CreateWindowEx(exStyle, u"CtrlUtilTestWindow", u"", style, 0, 0, 200, 100, parent);
        // Each handle is noted here so that tests need not destroy their windows themselves.
        windows_.push_back(hwnd);
        return hwnd;
    }
    std::vector<HWND> windows_;
};

TEST_F(CtrlUtilWindowTest, SetWindowRtlLayoutAddsTheLayoutOnce) {
    HWND hwnd = Create(WS_POPUP);
    SetWindowRTLLayout(hwnd);
    EXPECT_TRUE(platform::GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    // The second call guards against an implementation that toggles the style bit, which would
    // take the layout away again.
    SetWindowRTLLayout(hwnd);
    EXPECT_TRUE(platform::GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
}

TEST_F(CtrlUtilWindowTest, CreateToolTipMakesTheTooltipOnceAndAddsOrUpdatesTheTool) {
    HWND parent = Create(WS_POPUP | WS_VISIBLE);
    HWND tooltip = nullptr;
    // A null handle makes the function create the window and store it in the variable. The last
    // two arguments ask for right-to-left layout and left-to-right text.
    ASSERT_TRUE(CreateToolTip(tooltip, u"Remove formatting", 7, {0, 0, 10, 10}, parent, parent, true, true));
    ASSERT_TRUE(platform::IsWindow(tooltip));
    // This window was not made through Create, so it has to be added by hand to be destroyed with
    // the others.
    windows_.push_back(tooltip);
    EXPECT_EQ(u"tooltips_class32", platform::GetClassName(tooltip));
    EXPECT_TRUE(platform::GetWindowLongPtr(tooltip, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    EXPECT_FALSE(platform::GetWindowLongPtr(tooltip, GWL_EXSTYLE) & WS_EX_RTLREADING) << "left-to-right text";
    EXPECT_EQ(300, platform::SendMessage(tooltip, platform::TTM_GETMAXTIPWIDTH, 0, 0));

    HWND same = tooltip;
    // The handle is already set and the tool has the same parent and id 7, so the existing tool is
    // updated: the count stays at one. Passing false for left-to-right text now adds the
    // reading-order style that was missing before.
    ASSERT_TRUE(CreateToolTip(same, u"Changed", 7, {5, 5, 20, 20}, parent, parent, true, false));
    EXPECT_EQ(tooltip, same);
    EXPECT_TRUE(platform::GetWindowLongPtr(tooltip, GWL_EXSTYLE) & WS_EX_RTLREADING);
    EXPECT_EQ(1, platform::SendMessage(tooltip, platform::TTM_GETTOOLCOUNT, 0, 0));
    platform::TOOLINFO info;
    // The owner window and the id together name the tool to look up, so both must be filled in
    // before the message is sent.
    info.hwnd = parent;
    info.uId = 7;
    ASSERT_TRUE(
        platform::SendMessage(tooltip, platform::TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(u"Changed", info.text);
    EXPECT_EQ((RECT{5, 5, 20, 20}), info.rect);
    EXPECT_EQ(platform::TTF_SUBCLASS | platform::TTF_TRANSPARENT, info.uFlags);
}

}  // namespace
