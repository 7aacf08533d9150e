/*
 * Drives a field control's toolbar and the listener put on its child windows against a fake field.
 * A click or a paint in the bar reaches the fake's window as WM_COMMAND or WM_NOTIFY, its window
 * procedure finds the fake through one shared static pointer, and the test compares the lists
 * noted there. Layout is read back from the bar's items and their rectangles, and drawing from the
 * pixels of a snapshot. Posted input and painting need the message queue pumped before a check,
 * while sent messages have done their work on return.
 */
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

// A field control's window that notes the commands it receives and the focus messages it is told. Counted
// as the field is, though the test keeps it for its length.
class FakeRTCOwner final : public IAxRTCOwner {
public:
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without ever deleting: the fake is a member of the test fixture and goes with it. The
    // count starts at 1, so a test can compare it before and after a call to see that AddRef and
    // Release balance.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }

    explicit FakeRTCOwner(HWND parent) {
        // A window class name can be registered once in a process, while a new fake is made for
        // each test. The static initialiser runs for the first of them and later ones find the
        // class in place.
        static const bool registered = [] {
            platform::WNDCLASS owner;
            owner.lpfnWndProc = Proc;
            owner.lpszClassName = u"FakeRTCOwner";
            return platform::RegisterClass(owner) != 0;
        }();
        (void)registered;
        window =
            platform::CreateWindowEx(0, u"FakeRTCOwner", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 60, parent);
        // Set after CreateWindowEx, so the messages sent during creation find no fake and go to
        // the default procedure. There is one pointer for the whole class, so two fakes alive at
        // once would not both receive their messages.
        current_ = this;
    }
    // Messages that still reach the window after this find no fake, and nothing is written to a
    // destroyed object.
    ~FakeRTCOwner() override { current_ = nullptr; }
    HWND GetRTCOwnerWindow() override { return window; }
    // Notes the message and answers false without touching the result.
    bool OnRTCFocusMessage(UINT message, WPARAM, LPARAM, LRESULT&) override {
        focusMessages.push_back(message);
        return false;
    }

    HWND window = nullptr;
    uint32_t references = 1;
    std::vector<int> commands;
    std::vector<UINT> focusMessages;
    std::vector<int> dropDowns;  // the commands of TBN_DROPDOWN
    // Custom draw: the answer to the prepaint, the button left to the field, and the stages seen.
    LRESULT prepaintAnswer = CDRF_DODEFAULT;
    int skippedCommand = 0;
    std::vector<std::pair<DWORD, uintptr_t>> drawStages;

private:
    // Acts for the fake when the window is the current one's. WM_COMMAND and notifications other
    // than custom draw are noted and still go on to the default procedure, whereas a custom draw
    // stage is answered here, because the bar reads the return value.
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        FakeRTCOwner* self = current_ && hwnd == current_->window ? current_ : nullptr;
        // The low word is the command number. The high word, which holds a notification code when
        // a control sends the message, is dropped.
        if (self && message == WM_COMMAND) self->commands.push_back(static_cast<int>(wParam & 0xFFFF));
        if (self && message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == TBN_DROPDOWN)
                self->dropDowns.push_back(reinterpret_cast<const NMTOOLBAR*>(lParam)->iItem);
            if (header->code == NM_CUSTOMDRAW) {
                const auto& draw = reinterpret_cast<const NMTBCUSTOMDRAW*>(lParam)->nmcd;
                self->drawStages.emplace_back(draw.dwDrawStage, draw.dwItemSpec);
                // This answer decides what follows: with CDRF_DODEFAULT a toolbar sends no further
                // stages for the paint, so item stages are seen after a test has set
                // CDRF_NOTIFYITEMDRAW.
                if (draw.dwDrawStage == CDDS_PREPAINT) return self->prepaintAnswer;
                // Button commands in these tests begin at 32769, so the initial skippedCommand of
                // 0 matches none of them.
                if (draw.dwDrawStage == CDDS_ITEMPREPAINT &&
                    static_cast<int>(draw.dwItemSpec) == self->skippedCommand)
                    return CDRF_SKIPDEFAULT;
                return CDRF_DODEFAULT;
            }
        }
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    }

    static inline FakeRTCOwner* current_ = nullptr;
};

// Gives each test a fresh, visible and still empty bar of 400 by 24 pixels. The fake field is
// declared before the bar, so it is built first and outlives it, which matters because the bar is
// handed a pointer to it.
class RTCToolbarTest : public popuptest::PopupTest {
protected:
    RTCToolbarTest() : owner_(page_), bar_(false) {
        font_ = platform::CreateFontIndirect(&logFont_);
        // 32769 is the command of the first button; the following ones count up from it, and the
        // expected numbers in the tests rest on that.
        bar_.Create(&owner_, {0, 0, 400, 24}, 213, 32769, font_, font_);
        platform::ShowWindow(bar_.Window(), SW_SHOW);
    }
    ~RTCToolbarTest() override { platform::DeleteObject(font_); }

    FakeRTCOwner owner_;
    CKXAxRTCToolbar bar_;
    LOGFONT logFont_;
    HFONT font_ = nullptr;
};

// Command and image numbers advance together. The first button takes 32769 with image 0, the
// separator takes neither and shows 0 and -1, and skipping two images passes over 32770 and 32771
// with images 1 and 2. The next buttons are therefore 32772 with image 3 and 32773 with image 4.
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
    // Two pixels inside the second button, whose command is 32769 + 1 = 32770. The press and the
    // release use the same point, so both fall on that button.
    const LPARAM point = MAKELPARAM(second.left + 2, 5);
    platform::SendMessage(bar_.Window(), WM_LBUTTONDOWN, 0, point);
    platform::SendMessage(bar_.Window(), WM_LBUTTONUP, 0, point);
    EXPECT_EQ(owner_.commands, std::vector<int>{32770});
}

// A bar narrower than what it holds goes on in a line below, breaking at a separator or before a placed
// control, never between a label and its control; a click on a button of that line is that button's, and
// the bar made wide enough takes everything back into one line.
TEST_F(RTCToolbarTest, ABarNarrowerThanItsItemsGoesOnInALineBelow) {
    // Makes eleven items: buttons at 0 to 2, a separator at 3, the label at 4, the edit at 5, a
    // separator at 6 and buttons at 7 to 10. The label and the edit use up no command number, so
    // the last four buttons run from 32772 to 32775.
    bar_.AddButtons(3, BTNS_BUTTON);
    bar_.AddSeparator();
    const HWND label = bar_.AddLabel(u"Find what:");
    const HWND edit = bar_.AddEdit(30, 220);
    bar_.AddSeparator();
    bar_.AddButtons(4, BTNS_BUTTON);
    const auto& items = bar_.Items();
    int wide = 0;
    for (const CKXAxRTCToolbar::Item& item : items)
        wide += item.width;
    // The limit is exact: a bar as wide as the sum of its items holds them in one line, and one
    // pixel less makes two.
    EXPECT_EQ(bar_.LinesFor(wide), 1);
    ASSERT_EQ(bar_.LinesFor(wide - 1), 2);

    // The line of the placed control's item.
    const auto line = [&](HWND window) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].window == window) return bar_.ItemRect(i).top / 24;
        return -1;
    };
    const auto click = [this](const RECT& rect) {
        // The height is taken from the middle of the button's own rectangle. With a fixed height
        // in the first line, a click meant for the second would land on whatever stands above it.
        const LPARAM point = MAKELPARAM(rect.left + 2, (rect.top + rect.bottom) / 2);
        platform::SendMessage(bar_.Window(), WM_LBUTTONDOWN, 0, point);
        platform::SendMessage(bar_.Window(), WM_LBUTTONUP, 0, point);
    };
    // Two lines of 24 pixels make the 48. The bar has to lay its items out again on the change of
    // size, as the rectangles are read right after it.
    platform::SetWindowPos(bar_.Window(), nullptr, 0, 0, wide - 1, 48, SWP_NOZORDER | SWP_NOACTIVATE);
    // Item 11 - 4 = 7 is the first button after the second separator. The break falls at that
    // separator, so the button stands at the left edge of the second line.
    const RECT below = bar_.ItemRect(items.size() - 4);
    EXPECT_EQ(below.left, 0) << "the separator that begins the line takes no room";
    EXPECT_EQ(below.top, 24);
    EXPECT_EQ(line(label), line(edit)) << "a label stays with its control";
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_LE(bar_.ItemRect(i).right, wide - 1) << i;
    click(below);
    click(bar_.ItemRect(0));
    // The button of the lower line was clicked first, hence 32772 before 32769. Had the bar looked
    // at the horizontal position alone, both clicks would have hit the same button.
    EXPECT_EQ(owner_.commands, (std::vector<int>{32772, 32769}));

    platform::SetWindowPos(bar_.Window(), nullptr, 0, 0, wide, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(bar_.ItemRect(items.size() - 1).top, 0);

    // Buttons with no separator among them, wider than a line: the first that no longer fits begins the next.
    CKXAxRTCToolbar colours(false);
    // A second bar with the same field but its own range of commands, starting at 32788.
    colours.Create(&owner_, {0, 0, 100, 24}, 216, 32788, font_, font_);
    colours.AddButtons(6, BTNS_BUTTON);
    const int button = colours.Items().front().width;
    EXPECT_EQ(colours.LinesFor(6 * button), 1);
    // Four of the six equal buttons fill the first line, so the fifth, at index 4, starts the
    // second at left 0 and top 24.
    EXPECT_EQ(colours.LinesFor(4 * button), 2);
    platform::SetWindowPos(colours.Window(), nullptr, 0, 0, 4 * button, 48, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(colours.ItemRect(4).left, 0);
    EXPECT_EQ(colours.ItemRect(4).top, 24);
}

// A label and the text in the edit box after it stand on one baseline, as the user reads them in a line.
TEST_F(RTCToolbarTest, AnEditsTextStandsOnItsLabelsBaseline) {
    platform::SetWindowPos(bar_.Window(), nullptr, 0, 0, 400, 27, SWP_NOZORDER | SWP_NOACTIVATE);
    const HWND label = bar_.AddLabel(u"Find:");
    const HWND edit = bar_.AddEdit(10, 220);
    platform::SetWindowText(edit, u"Find");
    // The controls must have been painted before the snapshot is taken.
    driver_.PumpUntilIdle();
    const auto shot = platform::SnapshotWindow(bar_.Window());
    ASSERT_TRUE(shot);
    // The lowest row of dark ink between the window's sides (inside its border for the edit).
    const auto baseline = [&](HWND window, int inset) {
        // Rows are scanned downwards without stopping at a find, so the last dark row wins, and -1
        // means there was no dark pixel. Neither "Find:" nor "Find" has a letter reaching below
        // the line, so the lowest ink is the baseline.
        RECT rect;
        platform::GetWindowRect(window, &rect);
        // GetWindowRect answers in screen coordinates, while the snapshot's pixels are counted
        // from the bar's own corner.
        platform::MapWindowPoints(nullptr, bar_.Window(), &rect);
        int lowest = -1;
        for (int y = rect.top + inset; y < rect.bottom - inset; ++y)
            for (int x = rect.left + inset; x < rect.right - inset; ++x)
                if (const COLORREF c = shot->GetPixel(x, y); GetRValue(c) < 0x80 && GetGValue(c) < 0x80)
                    lowest = y;
        return lowest;
    };
    const int labelBase = baseline(label, 0);
    // Without this check two texts that were not drawn at all would both give -1 and pass as
    // equal.
    ASSERT_GT(labelBase, 0);
    // The inset of 1 leaves out the edit's border, whose dark bottom row would otherwise count as
    // the lowest ink.
    EXPECT_EQ(baseline(edit, 1), labelBase);
}

TEST_F(RTCToolbarTest, TheColourStripHoldsTheImagesThenTheSwatches) {
    std::array<COLORREF, 23> colours{};
    bar_.SetImageListWithColorMask(163, 19, 168, 167, colours);
    // 19 images and 23 swatches make 42 places, and 42 * 17 pixels = 714.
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
    // The label was added without an id and is left alone; the edit has the id 220 and gets a
    // listener.
    EXPECT_FALSE(CKXAxRTCMessageListener::IsListening(label));
    EXPECT_TRUE(CKXAxRTCMessageListener::IsListening(edit));
    // Each control sits behind the previous one.
    RECT labelRect;
    RECT editRect;
    platform::GetWindowRect(label, &labelRect);
    platform::GetWindowRect(edit, &editRect);
    // The edit begins 5 pixels after the label's right edge, so the distance between the left
    // edges is the label's width plus 5.
    EXPECT_EQ(editRect.left - labelRect.left, labelRect.right - labelRect.left + 5);

    // Each focus message holds the field for its length.
    const uint32_t references = owner_.references;
    platform::SendMessage(edit, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(owner_.focusMessages, std::vector<UINT>{WM_SETFOCUS});
    // The count is back where it was, so whatever was taken for the message has been released
    // again. A missing Release would keep a real field alive for good.
    EXPECT_EQ(owner_.references, references);
    // The listener leaves the window's user data slot empty, so the slot stays free for others.
    EXPECT_EQ(platform::GetWindowLongPtr(edit, GWL_USERDATA), 0);
    // Destroying the window must also end the listening, since a later window could be given the
    // same handle.
    platform::DestroyWindow(edit);
    EXPECT_FALSE(CKXAxRTCMessageListener::IsListening(edit));
}

// The edit is made directly with CreateWindowEx, not through the bar, so the listener in the inner
// block is the one that changes its procedure. The block ends while the window still lives, which
// is when the old procedure has to be back: messages would otherwise go to a listener that no
// longer exists.
TEST_F(RTCToolbarTest, AListenerThatGoesPutsTheWindowsProcedureBack) {
    HWND edit = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 20, bar_.Window(), 221);
    const LONG_PTR before = platform::GetWindowLongPtr(edit, GWL_WNDPROC);
    {
        CKXAxRTCMessageListener listener(owner_);
        ASSERT_TRUE(listener.Listen(edit));
        EXPECT_NE(platform::GetWindowLongPtr(edit, GWL_WNDPROC), before);
        EXPECT_TRUE(CKXAxRTCMessageListener::IsListening(edit));
    }
    EXPECT_EQ(platform::GetWindowLongPtr(edit, GWL_WNDPROC), before);
    EXPECT_FALSE(CKXAxRTCMessageListener::IsListening(edit));
    platform::DestroyWindow(edit);
}

}  // namespace

namespace {

// Reads the list through combo box messages, in the order shown. CB_GETLBTEXTLEN leaves the
// closing null out of its count, and the null that CB_GETLBTEXT writes falls on the string's own
// terminator.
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
    // A copy is sorted by the upper-case form and compared with the list as offered, so the test
    // needs no fixed list of fonts.
    std::vector<std::u16string> sorted = families;
    std::sort(sorted.begin(), sorted.end(), [](const std::u16string& a, const std::u16string& b) {
        return platform::ToUpper(a) < platform::ToUpper(b);
    });
    EXPECT_EQ(families, sorted) << "sorted without regard to case";
    // Looking at neighbours is enough, because sorting has brought equal names together.
    EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end()) << "each family once";
    // The machine running the test must have DejaVu Sans installed.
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
    // A negative height asks for the height of the characters and not of the cell: 8 points at 96
    // dots an inch are 8 * 96 / 72 = 10.67, rounded to 11 pixels.
    LOGFONT small;
    small.lfHeight = -11;  // the bar's 8-point font
    platform::UniqueGdiObject<HFONT> font(platform::CreateFontIndirect(&small));
    bar_.AddControl(CreateFontNameCombo(bar_.Window(), font.get()));
    bar_.AddControl(CreateFontSizeCombo(bar_.Window(), font.get()));
    bar_.AddSeparator();
    bar_.SkipImages(9);
    bar_.AddButtons(3, BTNS_BUTTON);  // bold, italic, underline
    bar_.AddSeparator();
    // The nine images skipped before, the three buttons and these seven make 19, the number of
    // images in the strip. The two drop-down buttons therefore show places 19 and 20, which are
    // the red and the green swatch.
    bar_.SkipImages(7);
    bar_.AddButtons(2, BTNS_DROPDOWN);
    // The two combos are items 0 and 1 and the separator is item 2, so bold is item 3.
    const RECT bold = bar_.ItemRect(3);
    driver_.MoveMouse(bar_.Window(), {bold.left + 4, 10});  // the bold button under the mouse
    driver_.PumpUntilIdle();
    const auto shot = platform::SnapshotWindow(bar_.Window());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(
        *shot, std::filesystem::path(KARVEL_FIELDCTRL_TEST_DIR) / "data" / "rtc_format_bar.png",
        KARVEL_REVIEW_DIR));
}

TEST_F(RTCToolbarTest, ADropDownButtonsArrowAsksTheFieldAndTheHotButtonIsRaised) {
    bar_.AddButtons(1, BTNS_BUTTON);
    bar_.AddButtons(1, BTNS_DROPDOWN);
    const RECT plain = bar_.ItemRect(0);
    const RECT drop = bar_.ItemRect(1);
    // A drop-down button is a plain one with the arrow's width added on its right.
    EXPECT_EQ(drop.right - drop.left, plain.right - plain.left + kDropDownArrowWidth);
    struct Case {
        int x;
        std::vector<int> commands;
        std::vector<int> dropDowns;
    };
    // Three pixels from the left edge lie in the button part and three from the right edge in the
    // arrow part. The empty list in each case matters as much as the full one: a click must not
    // send both a command and a drop-down.
    const Case cases[] = {
        {plain.left + 3, {32769}, {}},
        {drop.left + 3, {32770}, {}},   // the button part sends the command
        {drop.right - 3, {}, {32770}},  // the arrow part asks for the choices
    };
    for (const Case& c : cases) {
        // The lists grow from click to click, so they are emptied to compare one case at a time.
        owner_.commands.clear();
        owner_.dropDowns.clear();
        driver_.Click(bar_.Window(), {c.x, 10});
        driver_.PumpUntilIdle();
        EXPECT_EQ(owner_.commands, c.commands) << c.x;
        EXPECT_EQ(owner_.dropDowns, c.dropDowns) << c.x;
    }

    // Under the mouse a button is raised: white above, black below.
    driver_.MoveMouse(bar_.Window(), {plain.left + 5, 10});
    driver_.PumpUntilIdle();
    auto shot = platform::SnapshotWindow(bar_.Window());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->GetPixel(plain.left + 5, plain.top), RGB(0xFF, 0xFF, 0xFF));
    // The bottom of a rectangle lies just outside it, so the last row drawn is bottom - 1.
    EXPECT_EQ(shot->GetPixel(plain.left + 5, plain.bottom - 1), RGB(0, 0, 0));
    EXPECT_EQ(shot->GetPixel(drop.left + 5, drop.top), CKXAxRTCToolbar::kMaskColor) << "the others are flat";
    // The button is held down while the picture is taken and let go after the check, since the
    // sunken edge belongs to the pressed state.
    driver_.ButtonDown(bar_.Window(), {plain.left + 5, 10});
    driver_.PumpUntilIdle();
    shot = platform::SnapshotWindow(bar_.Window());
    EXPECT_EQ(shot->GetPixel(plain.left + 5, plain.top), RGB(0, 0, 0)) << "pressed: sunken";
    driver_.ButtonUp(bar_.Window(), {plain.left + 5, 10});
    driver_.PumpUntilIdle();
}

// One image and one colour make a strip of two places, so the second button, with command 32770,
// is the swatch. The fake answers CDRF_SKIPDEFAULT for it, and the bar must then leave its place
// bare.
TEST_F(RTCToolbarTest, TheFieldMayDrawAButtonItselfThroughCustomDraw) {
    std::array<COLORREF, 1> colours{RGB(0xFF, 0, 0)};
    bar_.SetImageListWithColorMask(163, 1, 168, 167, colours);
    bar_.AddButtons(2, BTNS_BUTTON);
    // The first flag asks for a stage before each item and the second for one after the whole
    // paint.
    owner_.prepaintAnswer = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    owner_.skippedCommand = 32770;
    platform::InvalidateRect(bar_.Window(), nullptr, true);
    // The earlier stages are dropped before UpdateWindow, which sends WM_PAINT at once, so the
    // list then holds a single paint.
    owner_.drawStages.clear();
    platform::UpdateWindow(bar_.Window());
    EXPECT_EQ(owner_.drawStages, (std::vector<std::pair<DWORD, uintptr_t>>{{CDDS_PREPAINT, 0},
                                                                           {CDDS_ITEMPREPAINT, 32769},
                                                                           {CDDS_ITEMPREPAINT, 32770},
                                                                           {CDDS_POSTPAINT, 0}}));
    const auto shot = platform::SnapshotWindow(bar_.Window());
    ASSERT_TRUE(shot);
    const RECT swatch = bar_.ItemRect(1);
    bool untouched = true;
    // One row across the whole button is compared with the background, and a single differing
    // pixel makes the result false for good.
    for (int x = swatch.left; x < swatch.right; ++x)
        untouched = untouched && shot->GetPixel(x, 12) == CKXAxRTCToolbar::kMaskColor;
    EXPECT_TRUE(untouched) << "the skipped swatch is not drawn by the bar";
}

}  // namespace
