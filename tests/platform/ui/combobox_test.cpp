// The drop-down list combo box as the zone list and the font combos use it: sorted entries, the selection
// as window text, the list that drops with WM_CTLCOLORLISTBOX, and every user choice reaching the combo
// box as its list's LBN_SELCHANGE before the parent hears CBN_SELCHANGE.
#include "platform/ui/combobox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/listbox.h"
#include "uitest.h"

namespace {

// The procedure that SetWindowLongPtr returned when SubclassProc took its place. Like
// g_seenBySubclass it is global because a window procedure is a plain function and can capture
// nothing from the test.
WNDPROC g_comboProc = nullptr;
// Points at a vector local to a test body, or is null when nothing is to be recorded.
std::vector<WORD>* g_seenBySubclass = nullptr;

// What a procedure that replaces the combo box's own sees of its list.
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The code is noted before the message is passed on, so the record shows what arrives whatever
    // the combo box's own procedure then does with it.
    if (message == WM_COMMAND && g_seenBySubclass) g_seenBySubclass->push_back(HIWORD(wParam));
    return platform::CallWindowProc(g_comboProc, hwnd, message, wParam, lParam);
}

// Gives each test a visible parent window that collects what its combo boxes tell it: notification
// codes in notified_, list handles in coloured_, both in order of arrival.
class ComboBoxTest : public uitest::UiTest {
protected:
    ComboBoxTest() {
        parent_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {100, 100, 400, 300});
        // The handler only listens: it answers every message with no result of its own.
        recorder_.Handle(parent_,
                         [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                             if (message == WM_COMMAND) notified_.push_back(HIWORD(wParam));
                             if (message == WM_CTLCOLORLISTBOX)
                                 coloured_.push_back(reinterpret_cast<HWND>(lParam));
                             return std::nullopt;
                         });
    }
    ~ComboBoxTest() override {
        // Cleared before the window goes: the vector died with the test body, yet a subclassed
        // combo box still runs SubclassProc while its parent is being destroyed.
        g_seenBySubclass = nullptr;
        platform::DestroyWindow(parent_);
    }

    // Adds the entries one by one through CB_ADDSTRING, so CBS_SORT in the style decides where
    // each lands; without it they keep the order given. The title passed at creation must not show
    // up later as the window text.
    HWND MakeCombo(DWORD style, std::initializer_list<const char16_t*> entries) {
        HWND combo = platform::CreateWindowEx(0, u"COMBOBOX", u"TimeZone",
                                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | style,
                                              10, 10, 150, 20, parent_, 5);
        for (const char16_t* entry : entries)
            platform::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        return combo;
    }
    static LRESULT Send(HWND combo, UINT message, WPARAM wParam, const char16_t* text) {
        return platform::SendMessage(combo, message, wParam, reinterpret_cast<LPARAM>(text));
    }

    HWND parent_ = nullptr;
    std::vector<WORD> notified_;
    std::vector<HWND> coloured_;
};

TEST_F(ComboBoxTest, EntriesAreFoundAndSelectedByTextAndTheSelectionIsTheWindowText) {
    // Sorted, the three read alaska, Mountain, Pacific, so Eastern goes in at 1. The unsorted box
    // below appends it at 3.
    HWND sorted = MakeCombo(CBS_SORT, {u"Pacific", u"alaska", u"Mountain"});
    EXPECT_EQ(Send(sorted, CB_ADDSTRING, 0, u"Eastern"), 1) << "its sorted place, without regard to case";
    EXPECT_EQ(platform::GetWindowText(sorted), u"") << "nothing selected yet";
    HWND plain = MakeCombo(0, {u"Pacific", u"alaska", u"Mountain"});
    EXPECT_EQ(Send(plain, CB_ADDSTRING, 0, u"Eastern"), 3);

    struct Case {
        UINT message;
        WPARAM after;
        const char16_t* text;
        LRESULT found;
        const char16_t* shown;  // the window text afterwards
    };
    // The cases run in order on one combo box, and each starts from the selection the last one
    // left. A failed CB_SELECTSTRING keeps Mountain, CB_FINDSTRINGEXACT searches for a whole entry
    // without selecting it, and CB_SETCURSEL with an index past the end clears the selection. An
    // after of -1 searches from the first entry.
    const Case cases[] = {
        {CB_SELECTSTRING, static_cast<WPARAM>(-1), u"mount", 2, u"Mountain"},
        {CB_SELECTSTRING, static_cast<WPARAM>(-1), u"Central", CB_ERR, u"Mountain"},
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"PACIFIC", 0, u"Mountain"},
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), u"Pac", CB_ERR, u"Mountain"},
        {CB_SETCURSEL, 1, nullptr, 1, u"alaska"},
        {CB_SETCURSEL, 9, nullptr, CB_ERR, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(plain, c.message, c.after, c.text), c.found) << c.message << " " << c.after;
        EXPECT_EQ(platform::GetWindowText(plain), c.shown) << c.message;
    }
    EXPECT_EQ(platform::SendMessage(plain, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(platform::SendMessage(plain, CB_LIMITTEXT, 4, 0), 1);
    EXPECT_TRUE(notified_.empty()) << "what the program selects is not told to the parent";
}

TEST_F(ComboBoxTest, AClickDropsTheListAndAClickOnAnEntryChoosesItAndClosesTheList) {
    HWND combo = MakeCombo(0, {u"(GMT-08:00) Pacific", u"(GMT-09:00) Alaska", u"(GMT-10:00) Hawaii"});
    // Installed before the first click, so that it sees everything the list sends.
    g_comboProc = reinterpret_cast<WNDPROC>(
        platform::SetWindowLongPtr(combo, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    std::vector<WORD> seen;
    g_seenBySubclass = &seen;

    driver_.Click(combo, {20, 10});
    driver_.PumpUntilIdle();
    HWND list = platform::ComboBoxDropList(combo);
    ASSERT_TRUE(platform::IsWindowVisible(list));
    EXPECT_EQ(platform::SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
    // Exactly one WM_CTLCOLORLISTBOX has come by now, and it named the drop-down list.
    EXPECT_EQ(coloured_, std::vector<HWND>{list}) << "the parent may size the list it is shown";
    RECT face;
    RECT dropped;
    platform::GetWindowRect(combo, &face);
    platform::GetWindowRect(list, &dropped);
    // Both rectangles are in screen coordinates, so they compare directly: the list hangs from the
    // face's lower edge, with left edges aligned.
    EXPECT_EQ(dropped.top, face.bottom);
    EXPECT_EQ(dropped.left, face.left);

    const int row = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    // One and a half row heights down is the middle of the second row: with rows of 16 pixels, y
    // is 24, inside 16 to 31.
    driver_.Click(list, {10, row + row / 2});
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetWindowText(combo), u"(GMT-09:00) Alaska");
    EXPECT_EQ(platform::SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(platform::IsWindowVisible(list));
    EXPECT_EQ(seen, std::vector<WORD>{LBN_SELCHANGE}) << "the choice reaches the combo box as its list's";
    // The order matters as well as the codes: the parent hears of the new selection before it
    // hears that the list has closed.
    EXPECT_EQ(notified_, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
}

TEST_F(ComboBoxTest, KeysOnTheFaceStepThroughTheEntriesAndEachChangeIsNotifiedOnce) {
    HWND combo = MakeCombo(0, {u"Arial", u"Courier", u"Comic", u"Times"});
    platform::SetFocus(combo);
    driver_.PumpUntilIdle();
    struct Case {
        UINT key;
        unsigned modifiers;
        const char16_t* shown;
        bool dropped;
    };
    // One combo box goes through all the steps. Nothing is selected at first, so the first VK_DOWN
    // picks entry 0 and does not skip to Courier. F4 and Alt+Down open the list, Return and Escape
    // close it, and none of these four changes the selection.
    const Case cases[] = {
        {VK_DOWN, testsupport::kNoModifiers, u"Arial", false},
        {VK_DOWN, testsupport::kNoModifiers, u"Courier", false},
        {VK_END, testsupport::kNoModifiers, u"Times", false},
        {VK_DOWN, testsupport::kNoModifiers, u"Times", false},  // stays on the last one, unnotified
        {VK_HOME, testsupport::kNoModifiers, u"Arial", false},
        {VK_F4, testsupport::kNoModifiers, u"Arial", true},
        {VK_DOWN, testsupport::kNoModifiers, u"Courier", true},  // the dropped list stays open
        {VK_RETURN, testsupport::kNoModifiers, u"Courier", false},
        {VK_DOWN, testsupport::kAlt, u"Courier", true},
        {VK_ESCAPE, testsupport::kNoModifiers, u"Courier", false},
    };
    for (const Case& c : cases) {
        driver_.PressKey(c.key, c.modifiers);
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::GetWindowText(combo), c.shown) << c.key;
        EXPECT_EQ(platform::SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), c.dropped ? 1 : 0) << c.key;
    }
    // The search goes on from the selected Courier at 1 and finds Comic at 2; starting from the
    // top again would stay on Courier.
    driver_.Type(u"c");
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetWindowText(combo), u"Comic") << "the next entry that starts with the character";
    std::vector<WORD> changes;
    // notified_ also holds the codes for opening and closing, so only the selection changes are
    // counted. Five come from the table (Arial, Courier, Times, Arial, Courier) and one from the
    // typed character.
    for (WORD code : notified_)
        if (code == CBN_SELCHANGE) changes.push_back(code);
    EXPECT_EQ(changes.size(), 6u);
}

}  // namespace
