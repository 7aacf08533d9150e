#include "platform/page/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "../ui/uitest.h"
#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/recording.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_images.h"
#include "platform/page/layout_view.h"
#include "platform/page/style.h"
#include "platform/page/window.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

constexpr COLORREF kControlColor = RGB(0, 128, 0);

// A control hosted in the page, as the layout sees one: it moves its window (a child of the tab window,
// painted in one colour) where the page puts it.
struct IFakeControl : Interface<IDispatch, "{5C3A1E52-7A0F-4C1B-9E57-0A4C2D9B6F11}"> {};

class FakeControl final : public ComObject<FakeControl, IFakeControl, IOleInPlaceObject> {
public:
    explicit FakeControl(HWND window) : window_(window) {}

    HRESULT GetTypeInfoCount(uint32_t* count) override { return AnswerNoTypeInfo(count); }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return AnswerNoNames(names, dispids);
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override {
        placed.push_back(position);
        lastClip = clip;
        SetWindowPos(window_, nullptr, position.left, position.top, position.right - position.left,
                     position.bottom - position.top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (onPlaced) onPlaced();
        return S_OK;
    }

    HRESULT GetWindow(HWND* window) override { return AnswerControlWindow(window_, window); }
    HWND Window() const { return window_; }

    std::vector<RECT> placed;
    RECT lastClip;
    // The control's own code, run each time the page places it.
    std::function<void()> onPlaced;

private:
    HWND window_;
};

class PageLayoutTest : public uitest::UiTest {
protected:
    static constexpr std::u16string_view kPage = u"http://karvel.test/page.html";

    PageLayoutTest() {
        browser_->SetResourceLoader([this](std::u16string_view url) -> std::optional<std::u16string> {
            const auto found = pages_.find(std::u16string(url));
            if (found == pages_.end()) return std::nullopt;
            return found->second;
        });
        frame_ = CreateWindowEx(0, u"Static", u"browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 340,
                                nullptr);
        tab_ = CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame_);
        browser_->MainWebBrowser().SetWindowHandles(frame_, tab_);
        browser_->MainWebBrowser().ShowPage();
    }

    void Show(std::u16string html) {
        pages_[std::u16string(kPage)] = std::move(html);
        browser_->Top().Navigate(kPage, false);
        driver_.PumpUntilIdle();
    }

    // The texts the page draws when its window is painted afresh, in the order drawn.
    std::vector<std::u16string> DrawnTexts() {
        auto recorder = std::make_shared<DrawingRecorder>();
        RecordWindowDrawing(tab_, recorder);
        InvalidateRect(tab_, nullptr, true);
        driver_.PumpUntilIdle();
        std::vector<std::u16string> texts;
        for (const DrawOperation& operation : recorder->Operations())
            if (!operation.text.empty()) texts.push_back(operation.text);
        return texts;
    }

    // Hosts a fake control in the OBJECT element of that id (in the window's document).
    FakeControl& Host(std::u16string_view id, Window* window = nullptr) {
        Element* object = (window ? window : &browser_->Top())->GetDocument()->GetElementById(id);
        EXPECT_TRUE(object) << "no element " << ToUtf8(id);
        HWND hwnd = recorder_.Create(WS_CHILD | WS_VISIBLE, tab_, {0, 0, 1, 1});
        recorder_.Handle(hwnd, [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT) return std::nullopt;
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            UniqueGdiObject<HBRUSH> brush(CreateSolidBrush(kControlColor));
            FillRect(paint.hdc, &client, brush.get());
            EndPaint(window, &paint);
            return 0;
        });
        ComPtr<FakeControl> control;
        EXPECT_EQ(CreateComObject(&control, hwnd), S_OK);
        controls_.push_back(control);
        object->SetHostedObject(control.Get());
        return *control;
    }

    // The browser window as written to a PNG and read back: the page with the controls' windows over it.
    std::shared_ptr<const Picture> Screenshot() {
        testsupport::TempDir dir;
        EXPECT_TRUE(WriteBrowserWindowToPng(browser_->MainWebBrowser(), dir / "shot.png"));
        const std::string bytes = testsupport::ReadFile(dir / "shot.png");
        return DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    // The pixels of the layout painted at the tab window's size.
    static std::vector<uint32_t> Painted(const PageLayout& layout) {
        UniqueGdiObject<HBITMAP> bitmap(CreateBitmapFrom(Bitmap(400, 300)));
        UniqueDC dc(CreateCompatibleDC(nullptr));
        {
            ScopedSelectObject select(dc.get(), bitmap.get());
            layout.Paint(dc.get());
        }
        const std::shared_ptr<Bitmap> pixels = GetBitmapPixels(bitmap.get());
        std::vector<uint32_t> all;
        for (int y = 0; pixels && y < pixels->height(); ++y)
            all.insert(all.end(), pixels->row(y), pixels->row(y) + pixels->width());
        return all;
    }

    RECT WindowPlace(HWND hwnd) const {
        RECT rect;
        GetWindowRect(hwnd, &rect);
        MapWindowPoints(nullptr, tab_, &rect);
        return rect;
    }

    std::map<std::u16string, std::u16string> pages_;
    std::shared_ptr<Browser> browser_ = Browser::Create();
    std::vector<ComPtr<FakeControl>> controls_;
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
};

TEST(FrameSetSplit, PartsFillTheTotalByKind) {
    struct Case {
        std::u16string_view spec;
        int total;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {u"*", 300, {300}},
        {u"100,*", 300, {100, 200}},
        {u"0, *", 300, {0, 300}},
        {u"20%,*,2*", 300, {60, 80, 160}},
        {u"*,*,*", 100, {33, 33, 34}},
        {u"50,50", 300, {150, 150}},         // no relative part: scaled to fill
        {u"200,30%,*", 300, {200, 90, 10}},  // what is left goes to the relative part
        {u"400,*", 300, {400, 0}},           // fixed parts larger than the total keep their size
        {u"abc", 300, {300}},                // a part that is no number takes all
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitFrameSet(c.spec, c.total), c.sizes) << ToUtf8(c.spec);
}

TEST_F(PageLayoutTest, AControlSitsAtItsObjectsBoxAndMovesWhenThePageChangesOrTheWindowIsResized) {
    Show(
        uR"(<body style="margin:8px"><div id=top style="height:50px"></div>
             <object id=ctl style="display:block" width="50%" height=40></object></body>)");
    FakeControl& control = Host(u"ctl");
    const HWND window = control.Window();
    // The control came after the first layout: it is placed at once from the box the element kept.
    EXPECT_EQ(WindowPlace(window), (RECT{8, 58, 8 + 192, 98}));

    // Script changes the page: the page is laid out again once the message loop comes round.
    ComPtr<IHTMLStyle> style;
    ASSERT_EQ(browser_->Top().GetDocument()->GetElementById(u"top")->get_style(style.Receive()), S_OK);
    ASSERT_EQ(style->put_pixelHeight(80), S_OK);
    EXPECT_EQ(WindowPlace(window).top, 58) << "not before the loop comes round";
    driver_.PumpUntilIdle();
    EXPECT_EQ(WindowPlace(window), (RECT{8, 88, 8 + 192, 128}));

    // The tab window is resized: laid out again at once.
    SetWindowPos(tab_, nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(WindowPlace(window), (RECT{8, 88, 8 + 142, 128}));
    EXPECT_EQ(control.lastClip, (RECT{8, 88, 8 + 142, 128}));

    // Taken out of the tree: no more boxes for it.
    const size_t placements = control.placed.size();
    Element* object = browser_->Top().GetDocument()->GetElementById(u"ctl");
    ComPtr<Element> held(object);
    object->Parent()->RemoveChildren();
    driver_.PumpUntilIdle();
    EXPECT_EQ(control.placed.size(), placements);
}

// What script reads of an element's box is where the page put it: offsets from the offset parent's
// padding edge (from the page's origin under the body), sizes with and without the border, the content's
// extent; an inline element is the lines its text was set in, and a hidden one reads 0.
TEST_F(PageLayoutTest, ScriptReadsEachElementsBoxAsLaidOut) {
    Show(
        uR"(<body style="margin:8px"><div id=head style="height:30px"></div>
             <div id=box style="position:relative; margin-left:10px; width:200px; padding:5px;
                                border:2px solid black">
               <div id=inner style="height:300px"></div></div>
             <div><span id=word>Word</span></div>
             <div style="display:none"><div id=hidden style="height:10px"></div></div>
             <p id=plain>text</p></body>)");
    Document& document = *browser_->Top().GetDocument();
    const auto layout = [&document](std::u16string_view id) {
        return document.GetElementById(id)->CurrentLayout();
    };

    const ElementLayout box = layout(u"box");
    EXPECT_EQ(box.offsetLeft, 18);
    EXPECT_EQ(box.offsetTop, 38);
    EXPECT_EQ(box.offsetWidth, 214);
    EXPECT_EQ(box.offsetHeight, 314);
    EXPECT_EQ(box.clientWidth, 210);
    EXPECT_EQ(box.clientHeight, 310);
    EXPECT_EQ(box.scrollHeight, 310);
    const ElementLayout inner = layout(u"inner");
    EXPECT_EQ(inner.offsetLeft, 5) << "from the positioned parent's padding edge";
    EXPECT_EQ(inner.offsetTop, 5);

    const ElementLayout word = layout(u"word");
    EXPECT_EQ(word.offsetLeft, 8);
    EXPECT_EQ(word.offsetTop, 38 + 314);
    EXPECT_GT(word.offsetWidth, 0);
    EXPECT_GT(word.offsetHeight, 0);
    EXPECT_EQ(layout(u"hidden").offsetHeight, 0);

    // A size script gives an element written without a style attribute reaches the page.
    ComPtr<IHTMLStyle> style;
    ASSERT_EQ(document.GetElementById(u"plain")->get_style(style.Receive()), S_OK);
    ASSERT_EQ(style->put_pixelHeight(77), S_OK);
    EXPECT_EQ(layout(u"plain").offsetHeight, 77);
}

TEST_F(PageLayoutTest, AnObjectThatIsNotShownGetsAnEmptyBox) {
    Show(
        uR"(<body><object id=none style="display:none" width=50 height=20></object>
             <div style="display:none"><object id=inside width=50 height=20></object></div>
             <object id=hidden style="visibility:hidden" width=50 height=20></object>
             <object id=shown width=50 height=20></object></body>)");
    for (std::u16string_view id : {u"none", u"inside", u"hidden"}) {
        const auto& placement = browser_->Top().GetDocument()->GetElementById(id)->ObjectPlacement();
        ASSERT_TRUE(placement) << ToUtf8(id);
        EXPECT_EQ(placement->position, RECT{}) << ToUtf8(id);
    }
    const RECT shown = browser_->Top().GetDocument()->GetElementById(u"shown")->ObjectPlacement()->position;
    EXPECT_EQ(shown.right - shown.left, 50);
    EXPECT_EQ(shown.bottom - shown.top, 20);
}

TEST_F(PageLayoutTest, TabAndShiftTabMoveTheFocusThroughThePagesControlsInTabOrder) {
    Show(
        uR"(<body><object id=a width=50 height=20></object>
             <object id=skipped tabindex=-1 width=50 height=20></object>
             <object id=keeps width=50 height=20></object>
             <object id=none style="display:none" width=50 height=20></object>
             <object id=b width=50 height=20></object>
             <object id=first tabindex=1 width=50 height=20></object></body>)");
    std::map<std::u16string, HWND> windows;
    for (std::u16string_view id : {u"a", u"skipped", u"keeps", u"none", u"b", u"first"})
        windows[std::u16string(id)] = Host(id).Window();
    // A control that uses Tab itself (a text area, a grid) keeps it.
    recorder_.Handle(windows[u"keeps"], [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_GETDLGCODE) return DLGC_WANTTAB;
        return std::nullopt;
    });
    driver_.PumpUntilIdle();

    struct Case {
        std::u16string_view from;
        bool shift;
        std::u16string_view to;
    };
    const Case cases[] = {
        {u"first", false, u"a"},      // a positive tabindex first, then document order
        {u"a", false, u"keeps"},      // tabindex=-1 is left out
        {u"keeps", false, u"keeps"},  // the control keeps Tab
        {u"b", false, u"first"},      // round from the last to the first
        {u"a", true, u"first"},      {u"first", true, u"b"},  // round from the first to the last
        {u"b", true, u"keeps"},                               // an element that is not shown is left out
    };
    for (const Case& c : cases) {
        SetFocus(windows[std::u16string(c.from)]);
        driver_.PressKey(VK_TAB, c.shift ? testsupport::kShift : testsupport::kNoModifiers);
        driver_.PumpUntilIdle();
        EXPECT_EQ(GetFocus(), windows[std::u16string(c.to)])
            << (c.shift ? "Shift+Tab from " : "Tab from ") << ToUtf8(c.from);
    }
}

TEST_F(PageLayoutTest, ObjectsInFramesAreInTheTopWindowsCoordinates) {
    pages_[u"http://karvel.test/head.html"] = u"<body><object id=a width=10 height=10></object></body>";
    pages_[u"http://karvel.test/cache.html"] = u"<body><object id=c width=10 height=10></object></body>";
    pages_[u"http://karvel.test/main.html"] =
        uR"(<body style="margin:0"><div style="height:20px"></div>
            <iframe name=inner src="inner.html" style="display:block; margin-left:30px; border:2px solid black"
                    width=200 height=100></iframe></body>)";
    pages_[u"http://karvel.test/inner.html"] =
        uR"(<body style="margin:5px"><object id=b style="display:block" width=40 height=10></object></body>)";
    Show(
        uR"(<frameset rows="60,*"><frameset cols="0,*"><frame name=cache src="cache.html">
             <frame name=head src="head.html"></frameset><frame name=main src="main.html"></frameset>)");

    Window& top = browser_->Top();
    const auto place = [&](std::u16string_view path, std::u16string_view id) {
        return top.FrameAt(path)->GetDocument()->GetElementById(id)->ObjectPlacement().value().position;
    };
    EXPECT_EQ(place(u"cache", u"c"), RECT{}) << "a frame of no width shows nothing";
    const RECT head = place(u"head", u"a");
    EXPECT_EQ(head.left, 8);  // body margin within the frame at x 0
    const RECT inner = place(u"main.inner", u"b");
    // Frame at y 60; inline frame's content box at (30 + 2, 60 + 20 + 2); body margin 5.
    EXPECT_EQ(inner, (RECT{37, 87, 77, 97}));
}

TEST_F(PageLayoutTest, TheScreenshotShowsThePageWithTheNativeWindowsOverIt) {
    Show(
        uR"(<body style="margin:0; padding:10px; background:#ffff00">
             <object id=ctl style="display:block; border:3px solid #0000ff" width=40 height=20>
             </object></body>)");
    Host(u"ctl");
    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 400);
    EXPECT_EQ(picture->height(), 300);
    const auto rgb = [&](int x, int y) { return picture->Pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(5, 5), 0xFFFF00u) << "the page's background";
    EXPECT_EQ(rgb(11, 11), 0x0000FFu) << "the object's border, painted by the page";
    EXPECT_EQ(rgb(13 + 20, 13 + 10), 0x008000u) << "the control's window over its box";
    EXPECT_EQ(rgb(200, 200), 0xFFFF00u);
}

// The bottom right pixel of a 400 by 300 view whose page is larger both ways, left of and above its scroll
// bars.
std::pair<int, int> LastPixelBesideTheBars() {
    return {400 - GetSystemMetrics(SM_CXVSCROLL) - 1, 300 - GetSystemMetrics(SM_CYHSCROLL) - 1};
}

// An 8 by 8 picture repeated over a box far larger than the window is drawn as many times as what shows
// needs, however large the box, in its place: its columns alternate red and blue from its left edge, put 3
// pixels in and 10 above the box.
TEST_F(PageLayoutTest, ARepeatedBackgroundPictureIsDrawnWhereItShows) {
    Show(
        u"<body style=\"margin:0\"><div style=\"width: 4000px; height: 4000px; background: url('data:image/"
        u"png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAE0lEQVR42mP4zwAE/zFJhqElAQDpMD/BsDD3xgAA"
        u"AABJRU5ErkJggg==') repeat 3px -10px\">x</div></body>");
    auto recorder = std::make_shared<DrawingRecorder>();
    RecordWindowDrawing(tab_, recorder);
    InvalidateRect(tab_, nullptr, true);
    driver_.PumpUntilIdle();
    constexpr size_t kShownTiles = (400 / 8 + 1) * (300 / 8 + 2);
    EXPECT_LE(recorder->Calls("DrawPicture").size(), kShownTiles);

    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    const auto [lastX, lastY] = LastPixelBesideTheBars();
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{3, 0}, std::pair{4, 7}, std::pair{250, 150}, std::pair{lastX, lastY}}) {
        const uint32_t column = static_cast<uint32_t>(x + 8 - 3) % 8;
        EXPECT_EQ(picture->Pixel(x, y) & 0xFFFFFF, column % 2 ? 0x0000FFu : 0xFF0000u) << x << "," << y;
    }
}

// A one-pixel picture repeated over the window is drawn in pieces of many of its repeats, not once per
// pixel, and still covers every pixel that shows.
TEST_F(PageLayoutTest, ATinyRepeatedPictureIsDrawnInFewPieces) {
    Show(
        u"<body style=\"margin:0\"><div style=\"width: 4000px; height: 4000px; background: url('data:image/"
        u"png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/"
        u"pLvAAAAAElFTkSuQmCC') "
        u"repeat 5px 3px\">x</div></body>");
    auto recorder = std::make_shared<DrawingRecorder>();
    RecordWindowDrawing(tab_, recorder);
    InvalidateRect(tab_, nullptr, true);
    driver_.PumpUntilIdle();
    EXPECT_LE(recorder->Calls("DrawPicture").size(), size_t{(400 / 64 + 2) * (300 / 64 + 2)});

    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    const auto [lastX, lastY] = LastPixelBesideTheBars();
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{4, 2}, std::pair{200, 150}, std::pair{lastX, lastY}})
        EXPECT_EQ(picture->Pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
}

// A data address of a PNG of one colour, its bytes percent-encoded.
std::u16string PngAddress(int width, int height, COLORREF color) {
    testsupport::TempDir dir;
    EXPECT_TRUE(WritePng(Bitmap(width, height, Bitmap::Format::Color, PixelFromColor(color)), dir / "p.png"));
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string address = u"data:image/png,";
    for (const char byte : testsupport::ReadFile(dir / "p.png")) {
        const auto value = static_cast<unsigned char>(byte);
        address += {u'%', kHex[value >> 4], kHex[value & 15]};
    }
    return address;
}

// A repeated picture costs what shows, whatever its size or the size it is drawn at: one drawn a pixel
// small (once a draw per pixel) or a column a million pixels tall (once copied whole with its repeats on
// every paint) is drawn in pieces no larger than the window, and covers every pixel that shows.
TEST_F(PageLayoutTest, ARepeatedBackgroundCostsThePixelsThatShow) {
    const struct {
        const char* name;
        std::u16string background;
    } cases[] = {
        {"an 8 by 8 picture drawn 1 by 1",
         u"url('" + PngAddress(8, 8, RGB(255, 0, 0)) + u"') repeat; background-size: 1px 1px"},
        {"a 1 by 1,000,000 picture repeated across",
         u"url('" + PngAddress(1, 1'000'000, RGB(255, 0, 0)) + u"') repeat-x"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Show(u"<body style=\"margin:0\"><div style=\"width: 4000px; height: 4000px; background: " +
             test.background + u"\">x</div></body>");
        auto recorder = std::make_shared<DrawingRecorder>();
        RecordWindowDrawing(tab_, recorder);
        InvalidateRect(tab_, nullptr, true);
        driver_.PumpUntilIdle();
        size_t pixels = 0;
        for (const DrawOperation& draw : recorder->Calls("DrawPicture"))
            pixels += static_cast<size_t>(Width(draw.source)) * static_cast<size_t>(Height(draw.source));
        EXPECT_LE(pixels, size_t{400 * 300});

        const auto picture = Screenshot();
        ASSERT_TRUE(picture);
        const auto [lastX, lastY] = LastPixelBesideTheBars();
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{200, 150}, std::pair{lastX, lastY}})
            EXPECT_EQ(picture->Pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
    }
}

// A control taller than its frame, as a tree sized to all its rows, ends at the frame's edge: the frame
// below shows its own page, and a click there is not the control's.
TEST_F(PageLayoutTest, AControlIsCutOffWhereItsFrameEnds) {
    pages_[u"http://karvel.test/main.html"] =
        uR"(<body style="margin:0"><object id=tall style="display:block" width=100 height=400></object></body>)";
    pages_[u"http://karvel.test/bar.html"] = uR"(<body style="margin:0; background:#ffff00"></body>)";
    Show(
        uR"(<frameset rows="*,40"><frame name=main src="main.html"><frame name=bar src="bar.html"></frameset>)");
    const HWND control = Host(u"tall", browser_->Top().FrameAt(u"main")).Window();
    driver_.PumpUntilIdle();

    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    const auto rgb = [&](int x, int y) { return picture->Pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(50, 250), 0x008000u) << "the control inside its frame";
    EXPECT_EQ(rgb(50, 280), 0xFFFF00u) << "the frame below, where the control's window also lies";

    const auto windowAt = [&](POINT point) {
        ClientToScreen(tab_, &point);
        return WindowFromPoint(point);
    };
    EXPECT_EQ(windowAt({50, 250}), control);
    EXPECT_EQ(windowAt({50, 280}), tab_);

    // Laid out where the frame shows all of it, the control is whole again.
    ASSERT_TRUE(SetWindowPos(frame_, nullptr, 0, 0, 420, 640, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(SetWindowPos(tab_, nullptr, 0, 0, 400, 600, SWP_NOMOVE | SWP_NOZORDER));
    driver_.PumpUntilIdle();
    EXPECT_EQ(windowAt({50, 380}), control);
}

// A frameset row given no height, as the layout cache gives the frames it does not show, takes its page's
// controls out of sight with it; given its height back, they are placed again.
TEST_F(PageLayoutTest, TheControlsOfAFrameThatIsNoLongerShownGoOutOfSight) {
    pages_[u"http://karvel.test/view.html"] =
        uR"(<body style="margin:0"><object id=field style="display:block" width=100 height=20></object></body>)";
    pages_[u"http://karvel.test/other.html"] = uR"(<body style="margin:0; background:#ffff00"></body>)";
    Show(
        uR"(<frameset id=rows rows="*,0"><frame name=view src="view.html"><frame name=other src="other.html">
             </frameset>)");
    FakeControl& field = Host(u"field", browser_->Top().FrameAt(u"view"));
    driver_.PumpUntilIdle();
    ASSERT_FALSE(field.placed.empty());
    EXPECT_FALSE(IsRectEmpty(field.placed.back()));

    for (const char16_t* rows : {u"0,*", u"*,0"}) {
        ASSERT_EQ(browser_->Top().GetDocument()->GetElementById(u"rows")->put_rows(BSTR(rows)), S_OK);
        driver_.PumpUntilIdle();
        EXPECT_EQ(IsRectEmpty(field.placed.back()), rows[0] == u'0') << ToUtf8(rows);
    }
}

// Each frame's content is drawn where its frame is, not only the frame at the window's corner.
TEST_F(PageLayoutTest, EveryFrameOfAFrameSetShowsItsContent) {
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
        pages_[std::u16string(u"http://karvel.test/") + name + u".html"] =
            uR"(<body style="margin:0; background:#ffffff"><div style="width:20px; height:20px;
                background:#ff0000"></div></body>)";
    Show(
        uR"(<frameset cols="200,*"><frameset rows="150,*"><frame src="a.html"><frame src="b.html">
             </frameset><frameset rows="*,20"><frame src="c.html"><frame src="d.html"></frameset></frameset>)");
    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    const POINT corners[] = {{0, 0}, {0, 150}, {200, 0}, {200, 280}};
    for (const POINT& corner : corners) {
        EXPECT_EQ(picture->Pixel(corner.x + 5, corner.y + 5) & 0xFFFFFF, 0xFF0000u)
            << "the frame at " << corner.x << "," << corner.y;
    }
}

// A layout takes from the one before it every frame whose page is as it was: only a frame whose page
// changed (or whose elements are others, even written alike) is laid out again, and only the part of its
// box that it paints otherwise needs painting again.
TEST_F(PageLayoutTest, OnlyTheFramesWhosePageChangedAreLaidOutAndPaintedAgain) {
    const std::u16string box =
        uR"(<body style="margin:0"><div id="box" style="width:20px; height:20px;
        background:#ff0000"></div></body>)";
    pages_[u"http://karvel.test/a.html"] = box;
    pages_[u"http://karvel.test/b.html"] = box;
    Show(uR"(<frameset cols="200,*"><frame src="a.html"><frame src="b.html"></frameset>)");
    Window& top = browser_->Top();
    Element* frames[2] = {top.GetDocument()->Body()->Children()[0].element.Get(),
                          top.GetDocument()->Body()->Children()[1].element.Get()};
    Document* a = frames[0]->ContentWindow()->GetDocument();
    Document* b = frames[1]->ContentWindow()->GetDocument();
    const auto width = [](Document& document) {
        int32_t width = 0;
        document.GetElementById(u"box")->get_offsetWidth(&width);
        return width;
    };

    PageImages images;
    PageLayoutCache cache;
    auto last = std::make_unique<PageLayout>(top, SIZE{400, 300}, images, &cache);
    EXPECT_THAT(last->ChangedSince(nullptr), ElementsAre(RECT{0, 0, 400, 300}));
    ASSERT_EQ(last->Sources().size(), 2u);
    EXPECT_NE(last->Sources()[1].html.find("width:20px"), std::string::npos);
    const auto next = [&] {
        auto layout = std::make_unique<PageLayout>(top, SIZE{400, 300}, images, &cache);
        std::vector<RECT> changed = layout->ChangedSince(last.get());
        last = std::move(layout);
        return changed;
    };
    EXPECT_THAT(next(), ElementsAre());

    b->GetElementById(u"box")->SetAttribute(u"style", u"width:30px; height:20px; background:#0000ff");
    EXPECT_THAT(next(), ElementsAre(RECT{200, 0, 230, 20}));
    EXPECT_EQ(width(*b), 30);
    EXPECT_EQ(width(*a), 20);

    // The same HTML from another element: the new element is measured.
    Element* body = a->Body();
    body->RemoveChildren();
    body->AppendChild(
        a->CreateElement(uR"(<div id="box" style="width:20px; height:20px;
        background:#ff0000"></div>)"));
    EXPECT_THAT(next(), ElementsAre()) << "it paints as the element before it did";
    EXPECT_EQ(width(*a), 20);

    // The view paints the frame that changed, and the picture is the page's as it is now.
    b->GetElementById(u"box")->SetAttribute(u"style", u"width:20px; height:20px; background:#00ff00");
    driver_.PumpUntilIdle();
    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(picture->Pixel(205, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture->Pixel(235, 5) & 0xFFFFFF, 0xFFFFFFu);

    EXPECT_THAT(std::make_unique<PageLayout>(top, SIZE{300, 300}, images, &cache)->ChangedSince(last.get()),
                ElementsAre(RECT{0, 0, 300, 300}));
}

// A change of an element's inline style, its class or the text of an element that holds text alone is
// taken by the laid-out document in place: the element and what it holds apply the page's sheets again. A
// change the engine cannot take so (a table's parts, an attribute a rule reads) has the page parsed again.
// Either way the page paints and measures as a layout made afresh does.
TEST_F(PageLayoutTest, AChangeOfStyleClassOrTextLaysOutAsAFreshLayoutDoes) {
    Show(
        uR"(<head><style>.on { color: #ff0000; font-weight: bold } .x span { color: #00ff00 }
             .gone { display: none } .wide { width: 120px; border: 2px solid #0000ff }
             [title] { background-color: #ffff00 } [onclick] span { font-size: 30px }
             #c:not([accesskey]) { border-left: 6px solid #ff00ff }</style></head>
             <body style="margin:4px"><div id=a>first line of text</div>
             <table cellpadding=2 border=1><tr><td id=cell>cell</td><td>other</td>
             <td><span id=inner>in</span></td></tr></table>
             <div id=b class=x style="padding:2px">second <span id=word>word</span></div>
             <div id=c>third</div></body>)");
    Document& document = *browser_->Top().GetDocument();
    const std::u16string_view ids[] = {u"a", u"cell", u"inner", u"b", u"word", u"c"};
    const auto boxes = [&] {
        std::vector<std::array<int32_t, 4>> all;
        for (std::u16string_view id : ids) {
            const ElementLayout& box = document.GetElementById(id)->CurrentLayout();
            all.push_back({box.offsetLeft, box.offsetTop, box.offsetWidth, box.offsetHeight});
        }
        return all;
    };
    constexpr std::u16string_view kText = u"#text";
    constexpr std::u16string_view kRemoved = u"#removed";  // the attribute taken away
    const struct {
        std::u16string_view id;
        std::u16string_view name;  // an attribute, or kText for the element's text
        std::u16string_view value;
        bool inPlace;
    } changes[] = {
        {u"a", u"style", u"height: 40px", true},                                 // where there was none
        {u"a", u"style", u"height: 40px; color: #ff0000", true},                 // inherited by the text
        {u"b", u"style", u"padding:2px; border: 3px solid #0000ff", true},       // after the element's own
        {u"cell", u"style", u"width: 120px; background-color: #00ff00", false},  // the table's grid keeps it
        {u"a", u"style", u"height: 20px; color: #ff0000", true},                 // a changed value
        {u"c", u"style", u"display: none", true},                                // out of the page
        {u"b", u"style", u"padding:2px", true},                                  // a dropped declaration
        {u"c", u"style", u"", true},                                             // back in
        {u"a", u"class", u"on", true},                                           // a rule of the sheet
        {u"a", u"class", u"on wide", true},                                      // two, one sizing the box
        {u"b", u"class", u"", true},                      // what it holds loses a rule through it
        {u"word", kText, u"  two   words &amp; ", true},  // other words
        {u"a", u"tabindex", u"3", true},                  // read by no rule
        {u"c", u"accesskey", u"k", true},                 // read by a rule inside :not()
        {u"c", u"accesskey", kRemoved, true},             // and no longer
        {u"c", u"class", u"gone", true},                  // out by a rule
        {u"a", kText, u"", true},                         // emptied
        {u"cell", kText, u"a longer cell", false},        // the grid again
        {u"inner", kText, u"in a cell", true},            // in a row written without its body
        {u"a", u"title", u"a tip", true},                 // no box reads it, a rule does
        {u"b", u"onclick", u"go()", true},                // what it holds takes a rule through it
        {u"b", u"onclick", kRemoved, true},               // and loses it
        {u"a", u"title", kRemoved, true},                 // the rule no longer matches
        {u"b", u"hidden", u"", false},                    // read by a rule
    };
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view);
    for (const auto& change : changes) {
        const std::string what = ToUtf8(change.id) + " " + ToUtf8(change.name) + ": " + ToUtf8(change.value);
        Element* element = document.GetElementById(change.id);
        if (change.name == kText) {
            element->RemoveChildren();
            element->AppendText(change.value);
        } else if (change.value == kRemoved) {
            VARIANT_BOOL removed = VARIANT_FALSE;
            ASSERT_EQ(element->removeAttribute(BSTR(change.name), 0, &removed), S_OK);
            ASSERT_EQ(removed, VARIANT_TRUE) << what;
        } else {
            element->SetAttribute(change.name, change.value);
        }
        driver_.PumpUntilIdle();
        ASSERT_TRUE(view->Layout());
        EXPECT_EQ(view->Layout()->Parsed(), change.inPlace ? 0 : 1) << what;
        const std::vector<uint32_t> shown = Painted(*view->Layout());
        const auto measured = boxes();
        PageImages images;
        const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images);
        const std::vector<uint32_t> afresh = Painted(fresh);
        EXPECT_TRUE(shown == afresh) << what;
        // The window repainted only where the page paints otherwise, and shows what a whole paint does.
        const std::optional<Bitmap> window = SnapshotWindow(tab_);
        ASSERT_TRUE(window) << what;
        std::vector<uint32_t> onScreen;
        for (int y = 0; y < window->height(); ++y)
            onScreen.insert(onScreen.end(), window->row(y), window->row(y) + window->width());
        EXPECT_TRUE(onScreen == afresh) << what;
        EXPECT_EQ(measured, boxes()) << what;
    }
    EXPECT_EQ(document.GetElementById(u"a")->CurrentLayout().offsetWidth, 120 + 4);
    EXPECT_EQ(document.GetElementById(u"c")->CurrentLayout().offsetHeight, 0);
}

// Script that puts elements in or takes them out, as a page's script fills its parts as the page is built,
// has the content of the element that holds them parsed anew, not the page: the page looks and measures
// as a fresh layout of it does. Content the engine makes apart (a table's grid, a control's box) parses
// the page.
TEST_F(PageLayoutTest, ElementsPutInOrTakenOutLayOutAsAFreshLayoutDoes) {
    Show(
        uR"(<head><style>.x span { color: #00ff00; padding: 3px } .on { font-weight: bold }
             .wide { border: 2px solid #0000ff } b { font-size: 20px }</style></head>
             <body style="margin:4px"><div id=a class=x><span id=empty></span></div>
             <div id=b>one <b>two</b> three</div><div id=c>last</div>
             <div id=d><span>gone</span><i>soon</i></div>
             <object id=ctl style="display:block" width=40 height=20></object></body>)");
    Host(u"ctl");
    Document& document = *browser_->Top().GetDocument();
    const auto inner = [&document](std::u16string_view id, std::u16string_view html) {
        EXPECT_EQ(document.GetElementById(id)->put_innerHTML(BSTR(html)), S_OK) << ToUtf8(html);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool inPlace;
    } changes[] = {
        {"an empty element filled", [&] { inner(u"empty", uR"(<span class=on><a href="#">New</a></span>)"); },
         true},
        {"filled again, and a later element's class",
         [&] {
             inner(u"empty", u"<span>Query</span> <span class=on>Go</span>");
             document.GetElementById(u"c")->SetAttribute(u"class", u"wide");
         },
         true},
        {"text between elements", [&] { inner(u"b", u"one <b>two</b> four and more"); }, true},
        {"an element taken out", [&] { document.GetElementById(u"d")->RemoveChildAt(0); }, true},
        {"an element put in",
         [&] {
             document.GetElementById(u"d")->AppendChild(document.CreateElement(u"<span class=on>new</span>"));
         },
         true},
        {"two contents and a text at once",
         [&] {
             inner(u"b", u"<i>x</i> y");
             inner(u"c", u"last <b class=on>bold</b>");
             inner(u"empty", u"words alone");
         },
         true},
        {"a button", [&] { inner(u"a", uR"(<input id=go type=button value="Go on">)"); }, true},
        {"emptied", [&] { inner(u"a", u""); }, true},
        {"a positioned element put in",
         [&] { inner(u"c", uR"(<span style="position:absolute;left:50px;top:60px">far</span>)"); }, true},
        {"a list", [&] { inner(u"c", u"<ol><li>one</li><li style=\"float:right\">two</li></ol>"); }, true},
        {"a paragraph", [&] { inner(u"c", u"<p id=p>para</p><pre id=pre>x</pre>"); }, true},
        {"a block in the paragraph", [&] { inner(u"p", u"<div>block</div> after"); }, false},
        {"a leading line in preformatted text", [&] { inner(u"pre", u"\nfirst <b>bold</b>"); }, true},
        {"a link", [&] { inner(u"c", uR"(<a href="#x"><span id=ls>link</span></a>)"); }, true},
        {"a link in the link", [&] { inner(u"ls", uR"(<a href="#y">inner</a>)"); }, false},
        {"hidden while filled",
         [&] {
             inner(u"d", u"<u>under</u>");
             document.GetElementById(u"d")->SetAttribute(u"style", u"display:none");
         },
         true},
        {"shown again while emptied",
         [&] {
             inner(u"d", u"   ");
             document.GetElementById(u"d")->SetAttribute(u"style", u"");
         },
         true},
        {"a button again", [&] { inner(u"c", uR"(<input id=in type=button value="Go">)"); }, true},
        {"the button's caption",
         [&] { document.GetElementById(u"in")->SetAttribute(u"value", u"Go on further"); }, false},
        {"another button in its place", [&] { inner(u"c", uR"(<input type=button value="Stop">)"); }, false},
        {"a table", [&] { inner(u"b", u"<table border=1><tr><td>cell</td></tr></table>"); }, false},
        {"a control", [&] { inner(u"c", u"<object width=30 height=10></object>"); }, false},
    };
    const auto boxes = [&] {
        std::vector<std::array<int32_t, 4>> all;
        for (Element* element : document.Body()->Descendants()) {
            const ElementLayout& box = element->CurrentLayout();
            all.push_back({box.offsetLeft, box.offsetTop, box.offsetWidth, box.offsetHeight});
        }
        return all;
    };
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view);
    for (const auto& change : changes) {
        change.change();
        driver_.PumpUntilIdle();
        ASSERT_TRUE(view->Layout());
        EXPECT_EQ(view->Layout()->Parsed(), change.inPlace ? 0 : 1) << change.what;
        const std::vector<uint32_t> shown = Painted(*view->Layout());
        const auto measured = boxes();
        PageImages images;
        const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images);
        EXPECT_TRUE(shown == Painted(fresh)) << change.what;
        EXPECT_EQ(measured, boxes()) << change.what;
        const std::vector<ObjectBox>& objects = view->Layout()->Objects();
        ASSERT_EQ(objects.size(), fresh.Objects().size()) << change.what;
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i].element.Get(), fresh.Objects()[i].element.Get()) << change.what;
            EXPECT_EQ(objects[i].position, fresh.Objects()[i].position) << change.what;
        }
    }
}

// A page loaded again before its script fills it restyles the document laid out for its filled copy,
// though a page between them showed bars it does not need.
TEST_F(PageLayoutTest, APageLoadedAgainUnfilledRestylesItsFilledCopyBesideTheBarsItNeeds) {
    const auto page = [](std::u16string_view buttons) {
        return uR"(<head><style>.button span { padding: 2px }</style></head><body style="margin:0">
                   <h1>Accounts</h1><div class=button id=buttons>)" +
               std::u16string(buttons) + u"</div><div id=rows>rows</div></body>";
    };
    Show(page(uR"(<span><a href="#">New</a></span>)"));
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view && view->Layout());
    ASSERT_FALSE(view->Layout()->Documents()[0].Scrolls());
    Show(u"<body><div style=\"height:2000px\">a long page</div></body>");
    ASSERT_TRUE(view->Layout()->Documents()[0].Scrolls());

    Show(page(u""));
    ASSERT_TRUE(view->Layout());
    EXPECT_EQ(view->Layout()->Parsed(), 0);
    EXPECT_FALSE(view->Layout()->Documents()[0].Scrolls());
    PageImages images;
    const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images, nullptr,
                           PageScrolling::Documents);
    EXPECT_TRUE(Painted(*view->Layout()) == Painted(fresh));
    Element* rows = browser_->Top().GetDocument()->GetElementById(u"rows");
    const int32_t top = rows->CurrentLayout().offsetTop;

    rows->SetAttribute(u"class", u"filled");
    browser_->Top()
        .GetDocument()
        ->GetElementById(u"buttons")
        ->AppendChild(browser_->Top().GetDocument()->CreateElement(u"<span>Query</span>"));
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->Layout()->Parsed(), 0);
    EXPECT_GT(rows->CurrentLayout().offsetTop, top);
}

// A page that goes through the same states again and again (loaded bare, filled by its script, left for
// another page and loaded again) comes to keep a laid-out document for each state: then neither state
// parses the page or any content anew, and each looks as a fresh layout of it does.
TEST_F(PageLayoutTest, APageThatGoesThroughTheSameStatesAgainKeepsADocumentForEach) {
    const std::u16string page =
        uR"(<head><style>.button span { padding: 2px }</style></head><body style="margin:0">
            <h1>Accounts</h1><div class=button id=buttons></div><div id=rows>rows</div></body>)";
    PageView* view = browser_->MainWebBrowser().View();
    const auto laidOut = [&](const char* what, int round) {
        ASSERT_TRUE(view && view->Layout());
        if (round >= 3) {
            EXPECT_EQ(view->Layout()->Parsed(), 0) << what << " in round " << round;
            EXPECT_EQ(view->Layout()->Rebuilt(), 0) << what << " in round " << round;
        }
        PageImages images;
        const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images, nullptr,
                               PageScrolling::Documents);
        EXPECT_TRUE(Painted(*view->Layout()) == Painted(fresh)) << what << " in round " << round;
    };
    for (int round = 0; round < 5; ++round) {
        Show(page);
        view = browser_->MainWebBrowser().View();
        laidOut("bare", round);
        Document& document = *browser_->Top().GetDocument();
        document.GetElementById(u"buttons")
            ->AppendChild(document.CreateElement(uR"(<span><a href="#">New</a></span> <span>Query</span>)"));
        driver_.PumpUntilIdle();
        laidOut("filled", round);
        Show(u"<body>another page</body>");
    }
}

TEST_F(PageLayoutTest, AnInputButtonShowsItsValueOrElseTheCaptionOfItsType) {
    Show(
        uR"(<body style="margin:0"><form><input id=named type=submit value="Sign on"><input id=submit
             type=SUBMIT><input id=reset type=reset><input id=bare type=button><input id=check
             type=checkbox></form></body>)");
    const std::vector<std::u16string> texts = DrawnTexts();
    EXPECT_THAT(texts, ElementsAre(u"Sign on", u"Submit", u"Reset"));
    // Each as wide as its caption, not as a text box.
    Document& document = *browser_->Top().GetDocument();
    EXPECT_LT(document.GetElementById(u"reset")->CurrentLayout().offsetWidth,
              document.GetElementById(u"named")->CurrentLayout().offsetWidth);
    EXPECT_LT(document.GetElementById(u"bare")->CurrentLayout().offsetWidth,
              document.GetElementById(u"reset")->CurrentLayout().offsetWidth);
}

// A text box shows its value within its box, a password box a dot a character; a box the value overflows
// shows its start, and nothing past its edge.
TEST_F(PageLayoutTest, ATextBoxShowsItsValueWithinItsBox) {
    Show(
        uR"(<body style="margin:0"><form><input id=name value="Negotiation deal"><input id=word type=password
             value="abc"><input id=hidden type=hidden value=no><input id=long type=TEXT value=")" +
        std::u16string(200, u'w') + uR"("></form></body>)");
    const std::vector<std::u16string> texts = DrawnTexts();
    EXPECT_THAT(texts, ElementsAre(u"Negotiation deal", u"\u2022\u2022\u2022", std::u16string(200, u'w')));
    Document& document = *browser_->Top().GetDocument();
    const auto& name = document.GetElementById(u"name")->CurrentLayout();
    const auto& word = document.GetElementById(u"word")->CurrentLayout();
    const auto& overflowing = document.GetElementById(u"long")->CurrentLayout();
    EXPECT_EQ(word.offsetWidth, name.offsetWidth);
    EXPECT_EQ(overflowing.offsetWidth, name.offsetWidth);
    EXPECT_EQ(overflowing.offsetHeight, name.offsetHeight);
    // Past the overflowing box's right edge the page is as bare as at the window's far side.
    const std::optional<Bitmap> window = SnapshotWindow(tab_);
    ASSERT_TRUE(window);
    const int y = overflowing.offsetTop + overflowing.offsetHeight / 2;
    const uint32_t bare = window->row(y)[window->width() - 1];
    for (int x = overflowing.offsetLeft + overflowing.offsetWidth; x < window->width(); ++x)
        ASSERT_EQ(window->row(y)[x], bare) << x;
}

// A page loaded again, as it was but for a class, restyles the document laid out for its first copy: the
// engine's elements then stand for the new copy's, its control among them.
TEST_F(PageLayoutTest, APageLoadedAgainRestylesTheDocumentLaidOutForItBefore) {
    const auto page = [](std::u16string_view name) {
        return uR"(<head><style>.red { color: #ff0000 } .tall { height: 40px }</style></head>
                   <body style="margin:0"><div id=t class=)" +
               std::u16string(name) +
               uR"(>text</div>
                   <object id=ctl style="display:block" width=40 height=20></object></body>)";
    };
    Show(page(u"red"));
    Host(u"ctl");
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view && view->Layout());
    Show(u"<body>another page</body>");
    EXPECT_EQ(view->Layout()->Parsed(), 1);

    Show(page(u"tall"));
    FakeControl& control = Host(u"ctl");
    driver_.PumpUntilIdle();
    ASSERT_TRUE(view->Layout());
    EXPECT_EQ(view->Layout()->Parsed(), 0);
    PageImages images;
    const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images);
    EXPECT_TRUE(Painted(*view->Layout()) == Painted(fresh));
    ASSERT_EQ(view->Layout()->Objects().size(), 1u);
    EXPECT_EQ(view->Layout()->Objects()[0].element.Get(),
              browser_->Top().GetDocument()->GetElementById(u"ctl"));
    EXPECT_EQ(WindowPlace(control.Window()), (RECT{0, 40, 40, 60}));
}

// Script that writes the page many times has it laid out once, when something reads it: what it reads
// after its writes is the new layout's. The controls move to their new boxes once the loop comes round,
// not in the midst of the script that read.
TEST_F(PageLayoutTest, ManyWritesCostOneLayoutAndAReadSeesTheirResult) {
    Show(
        uR"(<head><style>.narrow { width: 50px } .wide { width: 80px }</style></head>
             <body style="margin:0"><div id=box class=narrow style="height:10px"></div>
             <object id=ctl style="display:block" width=20 height=20></object></body>)");
    FakeControl& control = Host(u"ctl");
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view);
    Element* box = browser_->Top().GetDocument()->GetElementById(u"box");
    const uint64_t layouts = view->LayoutCount();
    const size_t placements = control.placed.size();

    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(box->put_className(BSTR(i % 2 ? u"narrow" : u"wide")), S_OK);
        ComPtr<IHTMLStyle> style;
        ASSERT_EQ(box->get_style(style.Receive()), S_OK);
        ASSERT_EQ(style->put_pixelHeight(10 + i), S_OK);
    }
    EXPECT_EQ(view->LayoutCount(), layouts) << "no layout at a write";
    int32_t width = 0;
    int32_t top = 0;
    ASSERT_EQ(box->get_offsetWidth(&width), S_OK);
    ASSERT_EQ(browser_->Top().GetDocument()->GetElementById(u"ctl")->get_offsetTop(&top), S_OK);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(top, 18);
    EXPECT_EQ(view->LayoutCount(), layouts + 1);
    EXPECT_EQ(control.placed.size(), placements) << "not placed while script reads";

    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 1) << "the loop lays out no more";
    EXPECT_EQ(WindowPlace(control.Window()), (RECT{0, 18, 20, 38}));

    // Writing what the style holds already changes nothing.
    ComPtr<IHTMLStyle> style;
    ASSERT_EQ(box->get_style(style.Receive()), S_OK);
    ASSERT_EQ(style->put_pixelHeight(18), S_OK);
    ASSERT_EQ(style->put_pixelWidth(80), S_OK);
    ASSERT_EQ(style->put_display(BSTR(u"block")), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 2) << "a new declaration lays out";
    ASSERT_EQ(style->put_pixelHeight(18), S_OK);
    ASSERT_EQ(style->put_pixelWidth(80), S_OK);
    ASSERT_EQ(style->put_display(BSTR(u"block")), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 2) << "the same declarations again lay out no more";
    ASSERT_EQ(style->put_pixelWidth(81), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 3) << "another value lays out";
}

// Script that reads a box of one frame while another frame's page waits for its layout has that frame
// laid out alone: it reads its document as it is, and the page is laid out once, when the view's queue
// comes round, taking the documents laid out so. Where the frame may have moved or changed its size (its
// frame set changed), the page is laid out whole before script reads.
TEST_F(PageLayoutTest, AReadInOneFrameLaysOutThatFrameAloneWhereItsPlaceStays) {
    pages_[u"http://karvel.test/bar.html"] =
        uR"(<body style="margin:0"><span id=crumb>Accounts</span></body>)";
    pages_[u"http://karvel.test/main.html"] = uR"(<body style="margin:0"><div id=rows></div></body>)";
    Show(uR"(<frameset id=set rows="40,*"><frame src="bar.html"><frame src="main.html"></frameset>)");
    Document& top = *browser_->Top().GetDocument();
    Document& bar = *top.Body()->Children()[0].element->ContentWindow()->GetDocument();
    Document& main = *top.Body()->Children()[1].element->ContentWindow()->GetDocument();
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view && view->Layout());
    const uint64_t layouts = view->LayoutCount();
    const auto read = [](Element& element, HRESULT (Element::*metric)(int32_t*)) {
        int32_t value = 0;
        EXPECT_EQ((element.*metric)(&value), S_OK);
        return value;
    };
    Element& crumb = *bar.GetElementById(u"crumb");
    const int32_t narrow = read(crumb, &Element::get_offsetWidth);

    main.GetElementById(u"rows")->SetAttribute(u"style", u"height:300px");
    crumb.RemoveChildren();
    crumb.AppendText(u"Accounts > Contacts");
    EXPECT_GT(read(crumb, &Element::get_offsetWidth), narrow);
    EXPECT_EQ(read(*main.GetElementById(u"rows"), &Element::get_offsetHeight), 300);
    EXPECT_EQ(view->LayoutCount(), layouts) << "each frame read was laid out alone";
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 1);
    EXPECT_EQ(view->Layout()->Parsed(), 0) << "the page took the documents laid out alone";
    PageImages images;
    const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images, nullptr,
                           PageScrolling::Documents);
    EXPECT_TRUE(Painted(*view->Layout()) == Painted(fresh));

    top.GetElementById(u"set")->SetAttribute(u"rows", u"80,*");
    EXPECT_EQ(read(*bar.Body(), &Element::get_clientHeight), 80);
    EXPECT_EQ(view->LayoutCount(), layouts + 2) << "the frame set changed: the page is laid out whole";
}

// A read in a frame whose page, and every page around it, is as the view's layout laid it out needs no
// layout at all, whatever other page waits for one: not even of the inline frames it holds, whose own pages
// are laid out when script reads them.
TEST_F(PageLayoutTest, AReadInAFrameUnchangedSinceTheLayoutLaysNothingOut) {
    pages_[u"http://karvel.test/list.html"] =
        uR"(<body style="margin:0"><div id=title>Accounts</div>
             <iframe id=detail src="detail.html" width=80 height=60></iframe></body>)";
    pages_[u"http://karvel.test/detail.html"] =
        uR"(<body style="margin:0"><div id=row style="height:20px">row</div></body>)";
    Show(uR"(<frameset rows="*"><frame src="list.html"></frameset>)");
    Document& top = *browser_->Top().GetDocument();
    Document& list = *top.Body()->Children()[0].element->ContentWindow()->GetDocument();
    Element& row = *list.GetElementById(u"detail")->ContentWindow()->GetDocument()->GetElementById(u"row");
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view && view->Layout());
    const uint64_t layouts = view->LayoutCount();
    ASSERT_EQ(row.Layout().offsetHeight, 20);

    row.SetAttribute(u"style", u"height:50px");
    int32_t width = 0;
    EXPECT_EQ(list.GetElementById(u"title")->get_offsetWidth(&width), S_OK);
    EXPECT_GT(width, 0);
    EXPECT_EQ(row.Layout().offsetHeight, 20) << "the frame it holds waits for a read of its own";
    int32_t height = 0;
    EXPECT_EQ(row.get_offsetHeight(&height), S_OK);
    EXPECT_EQ(height, 50);
    EXPECT_EQ(view->LayoutCount(), layouts);
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 1);
    EXPECT_EQ(view->Layout()->Parsed(), 0) << "the page took the frame laid out alone";
}

// An inline frame's page holds its boxes while the page around it is scrolled out of view: script in a frame
// that frame holds reads what it changed, however the view is scrolled.
TEST_F(PageLayoutTest, AFrameInAFrameScrolledOutOfViewIsLaidOut) {
    pages_[u"http://karvel.test/list.html"] =
        uR"(<body style="margin:0"><iframe id=detail src="detail.html" width=80 height=40></iframe></body>)";
    pages_[u"http://karvel.test/detail.html"] = uR"(<body style="margin:0"><div id=row>row</div></body>)";
    Show(
        uR"(<body style="margin:0"><div style="height:50px"></div>
             <iframe id=list src="list.html" width=200 height=100 style="display:block"></iframe>
             <div style="height:900px"></div></body>)");
    Document& top = *browser_->Top().GetDocument();
    Document& list = *top.GetElementById(u"list")->ContentWindow()->GetDocument();
    Element& row = *list.GetElementById(u"detail")->ContentWindow()->GetDocument()->GetElementById(u"row");
    const auto height = [&row] {
        int32_t value = 0;
        EXPECT_EQ(row.get_offsetHeight(&value), S_OK);
        return value;
    };
    for (const int32_t scrolled : {0, 400}) {
        SCOPED_TRACE(scrolled);
        ASSERT_EQ(top.Body()->put_scrollTop(scrolled), S_OK);
        driver_.PumpUntilIdle();
        row.SetAttribute(u"style", u"height:" + std::u16string(scrolled ? u"90" : u"70") + u"px");
        EXPECT_EQ(height(), scrolled ? 90 : 70);
        driver_.PumpUntilIdle();
        EXPECT_EQ(height(), scrolled ? 90 : 70) << "laid out with the page";
    }
}

// Controls that fit their boxes in the page to what they show as they first paint (a tab strip's height,
// a label's width), each in its own paint: one layout takes what they all changed, and places them as a
// fresh layout does.
TEST_F(PageLayoutTest, ControlsThatSizeTheirBoxesAsTheyPaintCostOneLayoutTogether) {
    Show(
        uR"(<body style="margin:0"><div id=a style="height:10px"><object id=ca style="display:block"
             width=20 height=10></object></div><div id=b style="width:20px"><object id=cb
             style="display:block" width=20 height=10></object></div></body>)");
    Document& document = *browser_->Top().GetDocument();
    const auto fitting = [&](std::u16string_view id, std::u16string_view box, bool height) {
        FakeControl& control = Host(id);
        recorder_.Handle(
            control.Window(),
            [&document, box, height](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_PAINT) return std::nullopt;
                PAINTSTRUCT paint;
                BeginPaint(window, &paint);
                ComPtr<IHTMLStyle> style;
                EXPECT_EQ(document.GetElementById(box)->get_style(style.Receive()), S_OK);
                EXPECT_EQ(height ? style->put_pixelHeight(40) : style->put_pixelWidth(60), S_OK);
                EndPaint(window, &paint);
                return 0;
            });
        return &control;
    };
    FakeControl* tall = fitting(u"ca", u"a", true);
    FakeControl* wide = fitting(u"cb", u"b", false);
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view);
    const uint64_t layouts = view->LayoutCount();
    driver_.PumpUntilIdle();
    EXPECT_EQ(view->LayoutCount(), layouts + 1) << "one layout takes what both changed";
    EXPECT_EQ(WindowPlace(tall->Window()), (RECT{0, 0, 20, 10}));
    EXPECT_EQ(WindowPlace(wide->Window()), (RECT{0, 40, 20, 50}));
    PageImages images;
    const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images);
    EXPECT_TRUE(Painted(*view->Layout()) == Painted(fresh));
    EXPECT_EQ(document.GetElementById(u"b")->CurrentLayout().offsetWidth, 60);
}

// The tab window's paints, counted by a procedure over the view's.
struct TabPaints {
    static inline WNDPROC viewProc = nullptr;
    static inline int count = 0;
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PAINT) ++count;
        return CallWindowProc(viewProc, hwnd, message, wParam, lParam);
    }
};

// A control placed by a new layout that fits its box as it first paints changes the page before the page
// paints: the page paints once, as the layout that took the change has it, and not first as it was.
TEST_F(PageLayoutTest, TheControlsOfANewLayoutPaintBeforeThePageWhichPaintsOnceAtTheirBoxes) {
    Show(
        uR"(<head><style>.bold { font-weight: bold }</style></head><body style="margin:0"><div id=strip
             style="height:10px"><object id=tabs style="display:block" width=20 height=10></object></div>
             <div id=text>text below</div></body>)");
    Document& document = *browser_->Top().GetDocument();
    FakeControl& tabs = Host(u"tabs");
    recorder_.Handle(tabs.Window(),
                     [&document](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                         if (message != WM_PAINT) return std::nullopt;
                         PAINTSTRUCT paint;
                         BeginPaint(window, &paint);
                         ComPtr<IHTMLStyle> style;
                         EXPECT_EQ(document.GetElementById(u"strip")->get_style(style.Receive()), S_OK);
                         EXPECT_EQ(style->put_pixelHeight(30), S_OK);
                         EndPaint(window, &paint);
                         return 0;
                     });
    PageView* view = browser_->MainWebBrowser().View();
    ASSERT_TRUE(view);
    TabPaints::count = 0;
    TabPaints::viewProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(tab_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TabPaints::Proc)));
    const uint64_t layouts = view->LayoutCount();
    // The next layout draws the page otherwise, and places the control, which has not painted yet.
    ASSERT_EQ(document.GetElementById(u"text")->put_className(BSTR(u"bold")), S_OK);
    driver_.PumpUntilIdle();
    SetWindowLongPtr(tab_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(TabPaints::viewProc));
    EXPECT_EQ(view->LayoutCount(), layouts + 2) << "one to place the control, one for what it changed";
    EXPECT_EQ(TabPaints::count, 1);
    EXPECT_EQ(document.GetElementById(u"text")->CurrentLayout().offsetTop, 30);
    PageImages images;
    const PageLayout fresh(browser_->Top(), view->Layout()->Viewport(), images);
    const std::shared_ptr<const Picture> shot = Screenshot();
    ASSERT_TRUE(shot);
    const std::vector<uint32_t> painted = Painted(fresh);
    // The page as the fresh layout paints it, where no control's window covers it.
    for (int y = 40; y < 300; y += 7)
        for (int x = 0; x < 400; x += 5)
            ASSERT_EQ(shot->Pixel(x, y) & 0xFFFFFF, painted[static_cast<size_t>(y) * 400 + x] & 0xFFFFFF)
                << x << "," << y;
}

TEST_F(PageLayoutTest, WithoutATabWindowTheScreenshotIsThePageAloneAtTheWindowsSize) {
    browser_->MainWebBrowser().SetWindowHandles(nullptr, nullptr);
    EXPECT_FALSE(browser_->MainWebBrowser().View());
    Show(u"<body style=\"background:#00ff00\">x</body>");
    browser_->Top().Geometry() = WindowGeometry{0, 0, 64, 48, 0, 0};
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteBrowserWindowToPng(browser_->MainWebBrowser(), dir / "page.png"));
    const std::string bytes = testsupport::ReadFile(dir / "page.png");
    const auto picture =
        DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 64);
    EXPECT_EQ(picture->Pixel(60, 40) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(PageLayoutTest, PagesThatAreOddOrBrokenStillLayOut) {
    const std::u16string_view pages[] = {
        u"",
        u"<frameset rows=\"*,*\"></frameset>",
        u"<table><tr><td><div><span>unclosed <b>tags <table><td>x",
        u"<body><object></object><iframe></iframe><img src=\"file:///etc/passwd\"><img></body>",
        u"<style>@import url(missing.css); body { width: -5px; font-size: 0; color: nonsense }</style>x",
        // Sheets that import themselves, or each other.
        u"<style>@import url(self.css); p { margin: 1px }</style><link rel=\"stylesheet\" "
        u"href=\"a.css\"><p>x",
        // Lengths past what the engine's int holds, whose sums it gives back as any number; boxes far larger
        // than the window, whose drawing in pieces (dots, rows of a list marker) is as long as what shows.
        u"<p style=\"padding: 99999999999999999999px\">x</p>",
        u"<p style=\"margin-left: -3000000000px; border-left: 3000000000px solid\">x</p>",
        u"<div style=\"margin-left: 2147483000px\">x <span style=\"padding-left: 2000px\">y</span>"
        u"<object width=10 height=10 style=\"margin-left: 2000px\"></object></div>",
        u"<ul style=\"margin-left: 2147483000px\"><li style=\"text-decoration: overline\">x</ul>",
        u"<ul><li style=\"font-size: 100000000px\">x</ul>",
        u"<div style=\"border: 1px dotted; width: 1000000000px; height: 1000000000px\">x</div>",
        // The same in every unit: those the engine gives the container to convert (pt, pc, in, cm, mm) in
        // and past the int's range, and those it converts itself.
        u"<p style=\"margin-left: -30000000pt; border-left: 3000000000pt solid\">x</p>",
        u"<p style=\"padding: 30000000pc 100000000in 1000000000cm 1000000000mm\">x</p>",
        u"<p style=\"padding: -1e30pt 1e30in; font-size: 3000000000pt\">x</p>",
        u"<p style=\"font-size: 30000000px; padding: 1000em 1e30ex 1e30% 1e30rem\">x</p>",
        u"<p style=\"width: 1e30vw; height: 1e30vh; margin: 1e30vmin 1e30vmax\">x</p>",
    };
    pages_[u"http://karvel.test/self.css"] = u"@import url(self.css); p { color: red }";
    pages_[u"http://karvel.test/a.css"] = u"@import url(b.css); p { padding: 1px }";
    pages_[u"http://karvel.test/b.css"] = u"@import \"a.css\"; p { border: 1px solid }";
    for (std::u16string_view page : pages) {
        Show(std::u16string(page));
        ASSERT_TRUE(browser_->MainWebBrowser().View()->Layout()) << ToUtf8(page);
        testsupport::TempDir dir;
        EXPECT_TRUE(WriteBrowserWindowToPng(browser_->MainWebBrowser(), dir / "odd.png")) << ToUtf8(page);
    }
}

// A document larger than its part of the page shows the bars it needs and is laid out in what they leave;
// a frame or a body that says so shows none, and a part too small for a bar's arrows shows none either.
TEST_F(PageLayoutTest, ADocumentLargerThanItsViewShowsTheScrollBarsItNeeds) {
    struct Case {
        const char* what;
        std::u16string_view page;
        bool vertical;
        bool horizontal;
    };
    const Case cases[] = {
        {"fits", uR"(<body style="margin:0"><div style="height:300px"></div></body>)", false, false},
        {"taller", uR"(<body style="margin:0"><div style="height:301px"></div></body>)", true, false},
        {"wider", uR"(<body style="margin:0"><div style="width:401px; height:10px"></div></body>)", false,
         true},
        {"both", uR"(<body style="margin:0"><div style="width:900px; height:900px"></div></body>)", true,
         true},
        // Only as wide as the vertical bar leaves: it asks for the horizontal bar too.
        {"wider beside the bar",
         uR"(<body style="margin:0"><div style="width:390px; height:900px"></div></body>)", true, true},
        {"its body says no", uR"(<body scroll=no style="margin:0"><div style="height:900px"></div></body>)",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(std::u16string(c.page));
        const PageView* view = browser_->MainWebBrowser().View();
        ASSERT_TRUE(view && view->Layout());
        const DocumentPane* pane = view->Layout()->DocumentOf(browser_->Top());
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->verticalBar.has_value(), c.vertical);
        EXPECT_EQ(pane->horizontalBar.has_value(), c.horizontal);
        // Script reads the part the document shows in.
        const ElementLayout& body = browser_->Top().GetDocument()->Body()->CurrentLayout();
        EXPECT_EQ(body.clientWidth, 400 - (c.vertical ? 17 : 0));
        EXPECT_EQ(body.clientHeight, 300 - (c.horizontal ? 17 : 0));
    }

    pages_[u"http://karvel.test/tall.html"] =
        uR"(<body style="margin:0"><div style="height:900px"></div></body>)";
    Show(
        uR"(<frameset rows="40,40,*"><frame name=strip src="tall.html"><frame name=fixed src="tall.html"
             scrolling=no><frame name=main src="tall.html"></frameset>)");
    const PageLayout& layout = *browser_->MainWebBrowser().View()->Layout();
    EXPECT_FALSE(layout.DocumentOf(*browser_->Top().FrameAt(u"strip"))->Scrolls())
        << "no room for the arrows";
    EXPECT_FALSE(layout.DocumentOf(*browser_->Top().FrameAt(u"fixed"))->Scrolls()) << "scrolling=no";
    EXPECT_TRUE(layout.DocumentOf(*browser_->Top().FrameAt(u"main"))->verticalBar);
}

// The user scrolls a document by the wheel over it, by the keys while the page has the focus, and by its
// bar's arrows, shaft and thumb; the page's controls move with it and are cut off where it ends, and the
// picture shows the part scrolled to with its bar.
TEST_F(PageLayoutTest, TheWheelTheKeysAndTheBarScrollTheDocumentAndItsControls) {
    Show(
        uR"(<body style="margin:0"><div style="height:500px"></div>
             <object id=ctl style="display:block" width=60 height=40></object>
             <div style="height:1460px; background:#ffff00"></div></body>)");
    FakeControl& control = Host(u"ctl");
    driver_.PumpUntilIdle();
    Element& body = *browser_->Top().GetDocument()->Body();
    const auto position = [&body] { return body.CurrentLayout().scrollTop; };
    // The document is 2000 high in a view 300 high: it scrolls 1700; a page is the view less a line, and
    // the thumb's travel is the shaft (300 less the arrows, 34) less the thumb (266 * 300 / 2000 = 39).
    struct Case {
        const char* what;
        std::function<void()> act;
        int32_t position;
    };
    const Case cases[] = {
        {"a notch of the wheel",
         [&] {
             driver_.Wheel(tab_, {100, 100}, -120);
         },
         60},
        {"the down arrow",
         [&] {
             driver_.Click(tab_, {391, 290});
         },
         80},
        {"the shaft below the thumb",
         [&] {
             driver_.Click(tab_, {391, 250});
         },
         360},
        {"the up arrow",
         [&] {
             driver_.Click(tab_, {391, 5});
         },
         340},
        {"Page Down", [&] { driver_.PressKey(VK_NEXT); }, 620},
        {"Up", [&] { driver_.PressKey(VK_UP); }, 600},
        {"End", [&] { driver_.PressKey(VK_END); }, 1700},
        {"the wheel past the end",
         [&] {
             driver_.Wheel(tab_, {100, 100}, -360);
         },
         1700},
        {"Home", [&] { driver_.PressKey(VK_HOME); }, 0},
        {"the thumb dragged down 227, its whole travel",
         [&] {
             driver_.ButtonDown(tab_, {391, 30});
             driver_.MoveMouse(tab_, {391, 257});
             driver_.ButtonUp(tab_, {391, 257});
         },
         1700},
    };
    SetFocus(tab_);
    for (const Case& c : cases) {
        c.act();
        driver_.PumpUntilIdle();
        EXPECT_EQ(position(), c.position) << c.what;
    }
    EXPECT_EQ(GetCapture(), nullptr) << "the thumb let go";

    ASSERT_EQ(body.put_scrollTop(450), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(WindowPlace(control.Window()), (RECT{0, 50, 60, 90})) << "the control moved up with the page";
    const auto picture = Screenshot();
    ASSERT_TRUE(picture);
    const auto rgb = [&](int x, int y) { return picture->Pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(30, 70), 0x008000u) << "the control";
    EXPECT_EQ(rgb(100, 150), 0xFFFF00u) << "the part of the page scrolled to";
    EXPECT_EQ(rgb(100, 20), 0xFFFFFFu);
    const auto system = [](int index) {
        const COLORREF colour = GetSysColor(index);
        return static_cast<uint32_t>((colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF));
    };
    // The thumb, 39 long, 450 / 1700 of its travel of 227 down.
    EXPECT_EQ(rgb(391, 17 + 60 + 20), system(COLOR_BTNFACE)) << "the bar's thumb";
    EXPECT_EQ(rgb(391, 17 + 60 + 50), system(COLOR_3DLIGHT)) << "the bar's shaft";

    // Scrolled past, the control keeps its size and is cut off whole.
    ASSERT_EQ(body.put_scrollTop(600), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(WindowPlace(control.Window()), (RECT{0, -100, 60, -60}));
    EXPECT_TRUE(IsRectEmpty(control.lastClip));
}

// Tab gives the focus to a control past the frame's edge as to any other, and the frame scrolls as little
// as brings it into sight; Shift+Tab back scrolls back.
TEST_F(PageLayoutTest, TabScrollsTheControlItGivesTheFocusIntoSight) {
    Show(
        uR"(<body style="margin:0"><object id=a style="display:block" width=50 height=20></object>
             <div style="height:600px"></div>
             <object id=b style="display:block" width=50 height=20></object></body>)");
    const HWND a = Host(u"a").Window();
    const HWND b = Host(u"b").Window();
    driver_.PumpUntilIdle();
    SetFocus(a);
    driver_.PressKey(VK_TAB);
    driver_.PumpUntilIdle();
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(WindowPlace(b), (RECT{0, 280, 50, 300})) << "at the view's bottom edge";
    driver_.PressKey(VK_TAB, testsupport::kShift);
    driver_.PumpUntilIdle();
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(WindowPlace(a), (RECT{0, 0, 50, 20}));
}

// The wheel scrolls the innermost frame under it that can scroll that way; a frame that cannot passes it
// to none, and script's position is held to what the document allows.
TEST_F(PageLayoutTest, TheWheelScrollsTheFrameUnderItAndScriptIsHeldToTheDocument) {
    pages_[u"http://karvel.test/tall.html"] =
        uR"(<body style="margin:0"><div style="height:900px"></div></body>)";
    pages_[u"http://karvel.test/short.html"] =
        uR"(<body style="margin:0"><div style="height:10px"></div></body>)";
    Show(
        uR"(<frameset cols="*,*"><frame name=left src="tall.html"><frame name=right src="short.html"></frameset>)");
    Element& left = *browser_->Top().FrameAt(u"left")->GetDocument()->Body();
    Element& right = *browser_->Top().FrameAt(u"right")->GetDocument()->Body();
    // The wheel goes to the focus: the page has it, as after a click on it.
    SetFocus(tab_);
    driver_.Wheel(tab_, {300, 100}, -120);
    driver_.PumpUntilIdle();
    EXPECT_EQ(left.CurrentLayout().scrollTop, 0);
    EXPECT_EQ(right.CurrentLayout().scrollTop, 0);
    driver_.Wheel(tab_, {100, 100}, -120);
    driver_.PumpUntilIdle();
    EXPECT_EQ(left.CurrentLayout().scrollTop, 60);

    const struct {
        int32_t asked;
        int32_t held;
    } cases[] = {{5000, 600}, {-10, 0}, {250, 250}};
    for (const auto& c : cases) {
        ASSERT_EQ(left.put_scrollTop(c.asked), S_OK);
        int32_t read = -1;
        ASSERT_EQ(left.get_scrollTop(&read), S_OK);
        EXPECT_EQ(read, c.held) << c.asked;
    }
}

// Script brings an element into view: its top to the view's top, or its bottom to the view's bottom, and
// an inline frame that holds it into its own window's view as well.
TEST_F(PageLayoutTest, ScrollIntoViewBringsTheElementAndTheFramesThatHoldItIntoView) {
    pages_[u"http://karvel.test/inner.html"] =
        uR"(<body style="margin:0"><div style="height:400px"></div><div id=deep style="height:20px"></div>
            <div style="height:400px"></div></body>)";
    Show(
        uR"(<body style="margin:0"><div style="height:700px"></div><div id=near style="height:30px"></div>
             <iframe name=inner src="inner.html" style="display:block; border:0" width=300 height=200></iframe>
             <div style="height:700px"></div></body>)");
    Element& body = *browser_->Top().GetDocument()->Body();
    Element& near = *browser_->Top().GetDocument()->GetElementById(u"near");
    ASSERT_EQ(near.scrollIntoView(VARIANT()), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(body.CurrentLayout().scrollTop, 700);
    ASSERT_EQ(near.scrollIntoView(VARIANT(VARIANT_FALSE)), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(body.CurrentLayout().scrollTop, 730 - 300);

    Window& inner = *browser_->Top().FrameAt(u"inner");
    ASSERT_EQ(inner.GetDocument()->GetElementById(u"deep")->scrollIntoView(VARIANT(VARIANT_TRUE)), S_OK);
    driver_.PumpUntilIdle();
    EXPECT_EQ(inner.GetDocument()->Body()->CurrentLayout().scrollTop, 400);
    EXPECT_EQ(body.CurrentLayout().scrollTop, 730) << "the frame's top at the view's top";
    const std::optional<RECT> shown =
        browser_->MainWebBrowser().View()->ElementArea(*inner.GetDocument()->GetElementById(u"deep"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, (RECT{0, 0, 300 - 17, 20}));
}

// A control's code runs as a scroll places it and scrolls the page in turn: to where it is, elsewhere, to
// an element, or with the tab window taken away. Each scroll comes to rest after a placement or two, where
// the control put it, and nothing of the view is used after its window went.
TEST_F(PageLayoutTest, AControlThatScrollsThePageAsAScrollPlacesItLetsTheScrollRest) {
    Show(
        uR"(<body style="margin:0"><object id=ctl style="display:block" width=60 height=40></object>
             <div style="height:960px"></div><div id=far style="height:20px"></div>
             <div style="height:980px"></div></body>)");
    FakeControl& control = Host(u"ctl");
    driver_.PumpUntilIdle();
    Element& body = *browser_->Top().GetDocument()->Body();
    Element& far = *browser_->Top().GetDocument()->GetElementById(u"far");
    struct Case {
        const char* what;
        std::function<void()> onPlaced;
        int32_t position;
    };
    const Case cases[] = {
        {"writes the position it is at",
         [&] {
             int32_t top = 0;
             (void)body.get_scrollTop(&top);
             (void)body.put_scrollTop(top);
         },
         60},
        {"scrolls the page back to its top", [&] { (void)body.put_scrollTop(0); }, 0},
        {"brings an element to the view's top", [&] { (void)far.scrollIntoView(VARIANT(VARIANT_TRUE)); },
         1000},
        {"takes the tab window away", [&] { DestroyWindow(tab_); }, 60},
    };
    SetFocus(tab_);
    for (const Case& c : cases) {
        control.onPlaced = nullptr;
        ASSERT_EQ(body.put_scrollTop(0), S_OK);
        driver_.PumpUntilIdle();
        control.placed.clear();
        // A control that scrolled the page at every placement without end is let go after fifty.
        control.onPlaced = [&control, &c] {
            if (control.placed.size() < 50) c.onPlaced();
        };
        driver_.Wheel(tab_, {100, 100}, -120);
        driver_.PumpUntilIdle();
        EXPECT_LE(control.placed.size(), 3u) << c.what;
        EXPECT_EQ(body.CurrentLayout().scrollTop, c.position) << c.what;
    }
    control.onPlaced = nullptr;
}

// A user's clicks on the bars bring any part of a document into view, a page at a time while it is far
// and a line at a time near it; one the view shows asks for none.
TEST_F(PageLayoutTest, ClicksOnTheBarsBringAnAreaIntoView) {
    Show(uR"(<body style="margin:0"><div style="width:1500px; height:3000px"></div></body>)");
    PageView& view = *browser_->MainWebBrowser().View();
    Window& top = browser_->Top();
    // The view is 383 by 283 beside the bars; a page is a view less a line.
    const struct {
        RECT area;  // in the document
        int clicks;
    } cases[] = {
        {{100, 2500, 160, 2520}, 8 + 7},   // far below: pages, then lines
        {{10, 40, 20, 60}, 8 + 5},         // back up
        {{1200, 100, 1300, 120}, 2 + 10},  // across
        {{10, 10, 20, 20}, (2 + 10) + 2},  // back across, and a little up
        {{0, 1000, 50, 1900}, 3},          // longer than the view: its start comes into sight
    };
    for (const auto& c : cases) {
        int clicks = 0;
        for (; clicks < 40; ++clicks) {
            const DocumentPane& pane = *view.Layout()->DocumentOf(top);
            const std::optional<POINT> at =
                view.ScrollClickToward(top, OffsetRect(c.area, -pane.position.x, -pane.position.y));
            if (!at) break;
            driver_.Click(tab_, *at);
            driver_.PumpUntilIdle();
            clock_.Advance(1000);  // no two clicks in one place make a double click
        }
        EXPECT_EQ(clicks, c.clicks) << c.area.top;
        const DocumentPane& pane = *view.Layout()->DocumentOf(top);
        const RECT area = OffsetRect(c.area, -pane.position.x, -pane.position.y);
        EXPECT_GE(area.top, pane.view.top) << c.area.top;
        EXPECT_GE(area.left, pane.view.left) << c.area.top;
        EXPECT_LE(area.right, pane.view.right) << c.area.top;
        EXPECT_LE(c.area.bottom - c.area.top > 283 ? area.top : area.bottom, pane.view.bottom) << c.area.top;
    }
    EXPECT_FALSE(view.ScrollClickToward(top, RECT{10, 10, 20, 20})) << "on show";
}

TEST(PageResources, OnlyDataAndWebAddressesGiveBytes) {
    struct Case {
        std::u16string_view url;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {u"data:text/plain;base64,SGk=", "Hi"},
        {u"DATA:;BASE64,SGk\nh", "Hi!"},
        {u"data:,a%20b", "a b"},
        {u"data:;base64,S*k=", std::nullopt},  // not Base64
        {u"data:no-comma", std::nullopt},
        {u"file:///etc/hostname", std::nullopt},
        {u"javascript:alert(1)", std::nullopt},
        {u"ftp://karvel.test/a.png", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::vector<uint8_t>> bytes = FetchPageResource(c.url);
        EXPECT_EQ(bytes.has_value(), c.bytes.has_value()) << ToUtf8(c.url);
        if (bytes && c.bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes) << ToUtf8(c.url);
        }
    }
    EXPECT_FALSE(FetchPageResource(u"data:,abcdef", PageResourceLimits{4, {}})) << "larger than the limit";
}

TEST(PageResources, EachPictureIsFetchedOnceAndAMissingOneIsRemembered) {
    std::vector<std::u16string> fetched;
    PageImages images([&](std::u16string_view url) -> std::optional<std::vector<uint8_t>> {
        fetched.emplace_back(url);
        return std::vector<uint8_t>{'n', 'o', 't'};
    });
    EXPECT_FALSE(images.Get(u"http://karvel.test/a.png"));
    EXPECT_FALSE(images.Get(u"http://karvel.test/a.png"));
    EXPECT_THAT(fetched, ElementsAre(u"http://karvel.test/a.png"));
}

}  // namespace
}  // namespace platform
