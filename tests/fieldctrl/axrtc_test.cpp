#include "fieldctrl/axrtc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/combobox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "popup_fixture.h"
#include "support/reference_image.h"

namespace {

// A field control's window that notes the commands it receives and the focus messages it is told.
class FakeRTCOwner final : public IAxRTCOwner {
public:
    explicit FakeRTCOwner(HWND parent) {
        static const bool registered = [] {
            platform::WNDCLASS owner;
            owner.lpfnWndProc = Proc;
            owner.lpszClassName = u"FakeRTCOwner";
            return platform::RegisterClass(owner) != 0;
        }();
        (void)registered;
        window =
            platform::CreateWindowEx(0, u"FakeRTCOwner", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 60, parent);
        platform::SetWindowLongPtr(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    HWND GetRTCOwnerWindow() override { return window; }
    bool OnRTCFocusMessage(UINT message, WPARAM, LPARAM, LRESULT&) override {
        focusMessages.push_back(message);
        return false;
    }

    HWND window = nullptr;
    std::vector<int> commands;
    std::vector<UINT> focusMessages;

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<FakeRTCOwner*>(platform::GetWindowLongPtr(hwnd, GWL_USERDATA));
        if (self && message == WM_COMMAND) self->commands.push_back(static_cast<int>(wParam & 0xFFFF));
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    }
};

class RTCToolbarTest : public popuptest::PopupTest {
protected:
    RTCToolbarTest() : owner_(page_), bar_(false) {
        font_ = platform::CreateFontIndirect(&logFont_);
        bar_.Create(&owner_, {0, 0, 400, 24}, 213, 32769, font_, font_);
        platform::ShowWindow(bar_.Window(), SW_SHOW);
    }
    ~RTCToolbarTest() override { platform::DeleteObject(font_); }

    FakeRTCOwner owner_;
    CKXAxRTCToolbar bar_;
    LOGFONT logFont_;
    HFONT font_ = nullptr;
};

TEST_F(RTCToolbarTest, SkippedImagesKeepTheirCommandNumbers) {
    bar_.AddButtons(1, BTNS_DROPDOWN);
    bar_.AddSeparator();
    bar_.SkipImages(2);
    bar_.AddButtons(2, BTNS_BUTTON);
    const auto& items = bar_.Items();
    ASSERT_EQ(items.size(), 4u);
    struct Expected {
        int command;
        int image;
    };
    const Expected expected[] = {{32769, 0}, {0, -1}, {32772, 3}, {32773, 4}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].command, expected[i].command) << i;
        EXPECT_EQ(items[i].image, expected[i].image) << i;
    }
    EXPECT_EQ(items[0].style, BTNS_DROPDOWN);
    EXPECT_EQ(items[1].style, BTNS_SEP);
}

TEST_F(RTCToolbarTest, AClickOnAButtonSendsItsCommandToTheField) {
    bar_.AddButtons(3, BTNS_BUTTON);
    const RECT second = bar_.ItemRect(1);
    const LPARAM point = MAKELPARAM(second.left + 2, 5);
    platform::SendMessage(bar_.Window(), WM_LBUTTONDOWN, 0, point);
    platform::SendMessage(bar_.Window(), WM_LBUTTONUP, 0, point);
    EXPECT_EQ(owner_.commands, std::vector<int>{32770});
}

TEST_F(RTCToolbarTest, TheColourStripHoldsTheImagesThenTheSwatches) {
    std::array<COLORREF, 23> colours{};
    bar_.SetImageListWithColorMask(163, 19, 168, 167, colours);
    EXPECT_EQ(bar_.ImageStripWidth(), 714);
    // A second image list changes nothing.
    bar_.LoadImageList(164, 1);
    EXPECT_EQ(bar_.ImageStripWidth(), 714);
}

TEST_F(RTCToolbarTest, PlacedControlsWithAnIdAreListenedTo) {
    HWND label = bar_.AddLabel(u"Find:");
    HWND edit = bar_.AddEdit(20, 220);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(CKXAxRTCMessageListener::IsListening(label));
    EXPECT_TRUE(CKXAxRTCMessageListener::IsListening(edit));
    // Each control sits behind the previous one.
    RECT labelRect;
    RECT editRect;
    platform::GetWindowRect(label, &labelRect);
    platform::GetWindowRect(edit, &editRect);
    EXPECT_EQ(editRect.left - labelRect.left, labelRect.right - labelRect.left + 5);

    platform::SendMessage(edit, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(owner_.focusMessages, std::vector<UINT>{WM_SETFOCUS});
    platform::DestroyWindow(edit);
    EXPECT_FALSE(CKXAxRTCMessageListener::IsListening(edit));
}

TEST_F(RTCToolbarTest, DestroyingAListenedWindowPutsItsProcedureBack) {
    HWND edit = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, bar_.Window(), 221);
    const LONG_PTR before = platform::GetWindowLongPtr(edit, GWL_WNDPROC);
    CKXAxRTCMessageListener::Listen(edit, &owner_);
    EXPECT_NE(platform::GetWindowLongPtr(edit, GWL_WNDPROC), before);
    platform::SendMessage(edit, WM_DESTROY, 0, 0);
    EXPECT_EQ(platform::GetWindowLongPtr(edit, GWL_WNDPROC), before);
    platform::DestroyWindow(edit);
}

}  // namespace

namespace {

std::vector<std::u16string> Entries(HWND combo) {
    std::vector<std::u16string> entries;
    const int count = static_cast<int>(platform::SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::u16string text(static_cast<size_t>(platform::SendMessage(combo, CB_GETLBTEXTLEN, i, 0)), u'\0');
        platform::SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        entries.push_back(text);
    }
    return entries;
}

TEST_F(RTCToolbarTest, TheFontCombosOfferTheInstalledFamiliesOnceAndTheSizes) {
    HWND sizes = CreateFontSizeCombo(bar_.Window(), font_);
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(platform::GetDlgCtrlID(sizes), 215);
    EXPECT_EQ(Entries(sizes), (std::vector<std::u16string>{u"8", u"10", u"12", u"14", u"18", u"24", u"36"}));
    EXPECT_EQ(platform::GetWindowText(sizes), u"10");

    HWND names = CreateFontNameCombo(bar_.Window(), font_);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(platform::GetDlgCtrlID(names), 214);
    const std::vector<std::u16string> families = Entries(names);
    ASSERT_FALSE(families.empty());
    std::vector<std::u16string> sorted = families;
    std::sort(sorted.begin(), sorted.end(), [](const std::u16string& a, const std::u16string& b) {
        return platform::ToUpper(a) < platform::ToUpper(b);
    });
    EXPECT_EQ(families, sorted) << "sorted without regard to case";
    EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end()) << "each family once";
    EXPECT_NE(std::find(families.begin(), families.end(), u"DejaVu Sans"), families.end());
    const bool hasArial = std::find(families.begin(), families.end(), u"Arial") != families.end();
    EXPECT_EQ(platform::GetWindowText(names), hasArial ? u"Arial" : u"") << "Arial, where it is installed";

    bar_.AddControl(names);
    bar_.AddControl(sizes);
    EXPECT_TRUE(CKXAxRTCMessageListener::IsListening(names));
}

TEST_F(RTCToolbarTest, TheFormattingBarWithItsCombosMatchesItsReviewedPicture) {
    const std::array<COLORREF, 2> colours{RGB(0xFF, 0, 0), RGB(0, 0x80, 0)};
    bar_.SetImageListWithColorMask(163, 19, 168, 167, colours);
    LOGFONT small;
    small.lfHeight = -11;  // the bar's 8-point font
    platform::UniqueGdiObject<HFONT> font(platform::CreateFontIndirect(&small));
    bar_.AddControl(CreateFontNameCombo(bar_.Window(), font.get()));
    bar_.AddControl(CreateFontSizeCombo(bar_.Window(), font.get()));
    bar_.AddSeparator();
    bar_.AddButtons(3, BTNS_BUTTON);
    bar_.AddSeparator();
    bar_.SkipImages(16);
    bar_.AddButtons(2, BTNS_DROPDOWN);
    driver_.PumpUntilIdle();
    const auto shot = platform::SnapshotWindow(bar_.Window());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(
        *shot, std::filesystem::path(KARVEL_FIELDCTRL_TEST_DIR) / "data" / "rtc_format_bar.png",
        KARVEL_REVIEW_DIR));
}

}  // namespace
