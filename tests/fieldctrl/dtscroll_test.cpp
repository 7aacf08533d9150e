// The month and year scroller as the user meets it while its modal loop runs: choosing a row, stepping
// with the keys, resting on an arrow strip, clicking away; and dropped from a caption of the real date
// popup, whose month or year then follows the choice.
#include "fieldctrl/dtscroll.h"

#include <gtest/gtest.h>

#include <functional>

#include "fieldctrl/datepop.h"
#include "platform/base/format.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "popup_fixture.h"
#include "support/reference_image.h"

namespace {

using platform::ComPtr;

class DateScrollTest : public popuptest::PopupTest {
protected:
    DateScrollTest() {
        for (int month = 1; month <= 12; ++month)
            names_[static_cast<size_t>(month - 1)] = platform::Format(u"M%d", month);
    }

    // A scroller at the page's origin, 100 by 150 as the popup places it.
    void Create(CKXDateScroll& scroller) {
        ASSERT_TRUE(scroller.Create(page_, RECT{200, 50, 300, 200}));
        ASSERT_GT(scroller.VisibleRows(), 2);
    }
    // The same on a year, or on a month, of its list.
    void Create(CKXDateScroll& scroller, bool yearOnly, int year, int month) {
        if (yearOnly)
            scroller.SetYear(year);
        else
            scroller.SetMonthInfo(&names_, year, month, true);
        Create(scroller);
    }
    // The row's centre in the list box.
    POINT RowCentre(const CKXDateScroll& scroller, int row) {
        RECT rect;
        platform::SendMessage(scroller.List(), LB_GETITEMRECT, static_cast<WPARAM>(row),
                              reinterpret_cast<LPARAM>(&rect));
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    // "Mm yyyy" of the month `steps` months from March 2000.
    static std::u16string MonthFromMarch2000(int steps) {
        const int index = 2000 * 12 + 2 + steps;
        return platform::Format(u"M%d %d", index % 12 + 1, index / 12);
    }

    std::array<std::u16string, 12> names_;
};

TEST_F(DateScrollTest, TheMiddleRowIsTheCurrentMonthAndChoosingTheTopRowMovesBackHalfTheRows) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named);
        CKXDateScroll scroller(false);
        scroller.SetMonthInfo(named ? &names_ : nullptr, 2000, 3, true);
        Create(scroller);
        const int half = scroller.VisibleRows() / 2;
        EXPECT_EQ(scroller.RowText(half), named ? u"M3 2000" : u"");
        EXPECT_EQ(scroller.RowText(0), named ? MonthFromMarch2000(-half) : u"");
        driver_.WhenModalWaits([&] { driver_.Click(scroller.List(), RowCentre(scroller, 0)); });
        EXPECT_EQ(scroller.Run(), 1);
        const int index = 2000 * 12 + 2 - half;
        EXPECT_EQ(scroller.Year(), index / 12);
        EXPECT_EQ(scroller.Month(), index % 12 + 1);
        EXPECT_EQ(scroller.Window(), nullptr) << "closing destroys the window";
    }
    CKXDateScroll yearFirst(false);
    yearFirst.SetMonthInfo(&names_, 2000, 3, false);
    EXPECT_EQ(yearFirst.RowText(0), u"2000 M3") << "no window: no rows, the value itself";
}

TEST_F(DateScrollTest, KeysAndTheArrowStripsStepOneMonthOrYearAtATime) {
    struct Case {
        bool yearOnly;
        int year, month;
        std::function<void(testsupport::UiDriver&, CKXDateScroll&)> user;
        int result, expectedYear, expectedMonth;
    };
    const Case cases[] = {
        // Down then Return: the next value is in the middle row, which is chosen.
        {true, 2000, 1,
         [](testsupport::UiDriver& d, CKXDateScroll&) {
             d.PressKey(VK_DOWN);
             d.PressKey(VK_RETURN);
         },
         1, 2001, 1},
        {false, 2000, 12,
         [](testsupport::UiDriver& d, CKXDateScroll&) {
             d.PressKey(VK_DOWN);
             d.PressKey(VK_RETURN);
         },
         1, 2001, 1},
        {false, 2000, 1,
         [](testsupport::UiDriver& d, CKXDateScroll&) {
             d.PressKey(VK_UP);
             d.PressKey(VK_RETURN);
         },
         1, 1999, 12},
        // A second resting on the bottom strip: four ticks of a quarter second, then Esc.
        {false, 2000, 3,
         [](testsupport::UiDriver& d, CKXDateScroll& s) {
             RECT client;
             platform::GetClientRect(s.Window(), &client);
             d.MoveMouse(s.Window(), {client.right / 2, client.bottom - 3});
             d.AdvanceInModalLoop(1000);
         },
         -2, 2000, 7},
        {true, 2000, 3,
         [](testsupport::UiDriver& d, CKXDateScroll& s) {
             d.MoveMouse(s.Window(), {50, 3});  // the top strip goes back
             d.AdvanceInModalLoop(1000);
         },
         -2, 1996, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yearOnly << " " << c.year << "-" << c.month);
        CKXDateScroll scroller(c.yearOnly);
        Create(scroller, c.yearOnly, c.year, c.month);
        driver_.WhenModalWaits([&] { c.user(driver_, scroller); });
        if (c.result == -2) {
            // The list has moved while it is open; Esc then cancels.
            driver_.WhenModalWaits([&] {
                EXPECT_EQ(scroller.Year(), c.expectedYear);
                EXPECT_EQ(scroller.Month(), c.expectedMonth);
                driver_.PressKey(VK_ESCAPE);
            });
            EXPECT_EQ(scroller.Run(), 2);
            continue;
        }
        EXPECT_EQ(scroller.Run(), c.result);
        EXPECT_EQ(scroller.Year(), c.expectedYear);
        EXPECT_EQ(scroller.Month(), c.expectedMonth);
    }
}

// The chooser offers the calendar's years only, 1 to 9999: keys and the arrow strips stop at them, the rows
// past them are empty and a click there chooses nothing, and a row the strips moved past them while it was
// highlighted chooses the nearest year offered.
TEST_F(DateScrollTest, TheChooserOffersOnlyTheCalendarsYears) {
    using User = std::function<void(testsupport::UiDriver&, CKXDateScroll&)>;
    const auto keyThenReturn = [](UINT key) -> User {
        return [key](testsupport::UiDriver& d, CKXDateScroll&) {
            d.PressKey(key);
            d.PressKey(VK_RETURN);
        };
    };
    // A click on the top or the bottom row, which is empty, then Escape.
    const auto clickEmptyRow = [this](bool bottom) -> User {
        return [this, bottom](testsupport::UiDriver& d, CKXDateScroll& s) {
            const int row = bottom ? s.VisibleRows() - 1 : 0;
            EXPECT_EQ(s.RowText(row), u"");
            d.Click(s.List(), RowCentre(s, row));
            d.PressKey(VK_ESCAPE);
        };
    };
    struct Case {
        const char* name;
        bool yearOnly;
        int year, month;
        User user;
        int result, expectedYear, expectedMonth;
    };
    const Case cases[] = {
        {"Up from year 1", true, 1, 1, keyThenReturn(VK_UP), 1, 1, 1},
        {"Up from January 1", false, 1, 1, keyThenReturn(VK_UP), 1, 1, 1},
        {"Down from December 9999", false, 9999, 12, keyThenReturn(VK_DOWN), 1, 9999, 12},
        {"the top strip at year 3", true, 3, 1,
         [](testsupport::UiDriver& d, CKXDateScroll& s) {
             d.MoveMouse(s.Window(), {50, 3});
             d.AdvanceInModalLoop(1000);
             d.WhenModalWaits([&d] { d.PressKey(VK_RETURN); });
         },
         1, 1, 1},
        {"a click on the empty top row at year 1", true, 1, 1, clickEmptyRow(false), 2, 1, 1},
        {"a click on the empty bottom row at December 9999", false, 9999, 12, clickEmptyRow(true), 2, 9999,
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKXDateScroll scroller(c.yearOnly);
        Create(scroller, c.yearOnly, c.year, c.month);
        driver_.WhenModalWaits([&] { c.user(driver_, scroller); });
        EXPECT_EQ(scroller.Run(), c.result);
        EXPECT_EQ(scroller.Year(), c.expectedYear);
        EXPECT_EQ(scroller.Month(), c.expectedMonth);
    }

    // The top row highlighted, then carried past year 1 by the top strip: it chooses year 1.
    CKXDateScroll scroller(true);
    scroller.SetYear(6);
    Create(scroller);
    const int half = scroller.VisibleRows() / 2;
    scroller.SetYear(half + 2);
    driver_.WhenModalWaits([&] { driver_.MoveMouse(scroller.List(), RowCentre(scroller, 0)); });
    driver_.WhenModalWaits([&] {
        EXPECT_EQ(platform::SendMessage(scroller.List(), LB_GETCURSEL, 0, 0), 0);
        driver_.MoveMouse(scroller.Window(), {50, 3});
        driver_.AdvanceInModalLoop(1000);
    });
    driver_.WhenModalWaits([&] {
        EXPECT_EQ(scroller.RowText(0), u"");
        driver_.PressKey(VK_RETURN);
    });
    EXPECT_EQ(scroller.Run(), 1);
    EXPECT_EQ(scroller.Year(), 1);
}

TEST_F(DateScrollTest, AQuitEndsTheLoopAndIsPostedAgainForTheLoopOutside) {
    CKXDateScroll scroller(true);
    scroller.SetYear(2000);
    Create(scroller);
    driver_.WhenModalWaits([] { platform::PostQuitMessage(3); });
    EXPECT_EQ(scroller.Run(), -1);
    MSG message;
    ASSERT_TRUE(platform::PeekMessage(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_EQ(CKXDateScroll(false).Run(), 2) << "no window";
}

class DateCaptionTest : public popuptest::PopupTest {
protected:
    void Open(std::u16string_view format) {
        platform::CreateComObject(&popup_);
        popup_->SetCallbackInterface(owner_.Get());
        popup_->SetDateFormat(format);
        popup_->SetDateTime(2000, 3, 15, 0, 0, 0);
        window_ = Show(*popup_, {152, 152});
    }
    void ClickCaption(int which) {
        const RECT text = popup_->TitleText(which);
        driver_.Click(window_, {(text.left + text.right) / 2, (text.top + text.bottom) / 2});
        driver_.PumpUntilIdle();
    }
    static HWND Scroller() { return platform::FindWindow(u"KarvelDateScroller", u""); }

    ComPtr<CKXDatePopup> popup_;
    HWND window_ = nullptr;
};

TEST_F(DateCaptionTest, ACaptionDropsItsChooserAndTheChoiceOrACancelReachesThePopup) {
    struct Case {
        std::u16string_view format;
        int caption;  // 1: the first, 2: the second
        UINT key;     // stepped with before the user chooses or leaves
        bool clickAway;
        int year, month;
    };
    const Case cases[] = {
        {u"MM/DD/YYYY", 1, VK_DOWN, false, 2000, 4},  // the month caption first
        {u"MM/DD/YYYY", 2, VK_UP, false, 1999, 3},    // then the year
        {u"YYYY-MM-DD", 1, VK_DOWN, false, 2001, 3},  // year first
        {u"MM/DD/YYYY", 2, VK_DOWN, true, 2000, 3},   // a click outside leaves both as they were
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caption << " " << c.clickAway);
        Open(c.format);
        driver_.WhenModalWaits([&] {
            ASSERT_NE(Scroller(), nullptr);
            driver_.PressKey(c.key);
            // A click outside reaches the scroller through the command manager's capture stack.
            if (c.clickAway)
                platform::SendMessage(Scroller(), WM_LBUTTONDOWN, 0, MAKELPARAM(500, 500));
            else
                driver_.PressKey(VK_RETURN);
        });
        ClickCaption(c.caption);
        EXPECT_EQ(driver_.PendingModalSteps(), 0u);
        EXPECT_EQ(Scroller(), nullptr);
        EXPECT_EQ(popup_->DisplayedYear(), c.year);
        EXPECT_EQ(popup_->DisplayedMonth(), c.month);
        platform::DestroyWindow(window_);
    }
}

// The calendar's month and year stay within its years through its choosers too.
TEST_F(DateCaptionTest, TheChoosersKeepTheCalendarWithinItsYears) {
    struct Case {
        const char* name;
        int year, month;
        int caption;  // of MM/DD/YYYY: 1 the month, 2 the year
        UINT key;
        int expectedYear, expectedMonth;
    };
    const Case cases[] = {
        {"the month before January 1", 1, 1, 1, VK_UP, 1, 1},
        {"the year before 1", 1, 6, 2, VK_UP, 1, 6},
        {"the month after December 9999", 9999, 12, 1, VK_DOWN, 9999, 12},
        {"the year after 9999", 9999, 12, 2, VK_DOWN, 9999, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(u"MM/DD/YYYY");
        ASSERT_EQ(popup_->HandleAutoRequest(REQID_SELECTYEAR, VARIANT(int32_t{c.year}), nullptr), S_OK);
        ASSERT_EQ(popup_->HandleAutoRequest(REQID_SELECTMONTH, VARIANT(int32_t{c.month}), nullptr), S_OK);
        platform::UpdateWindow(window_);
        driver_.WhenModalWaits([&] {
            driver_.PressKey(c.key);
            driver_.PressKey(VK_RETURN);
        });
        ClickCaption(c.caption);
        EXPECT_EQ(driver_.PendingModalSteps(), 0u);
        EXPECT_EQ(popup_->DisplayedYear(), c.expectedYear);
        EXPECT_EQ(popup_->DisplayedMonth(), c.expectedMonth);
        platform::DestroyWindow(window_);
    }
}

// The chooser belongs to its calendar: when the calendar is hidden or goes, the chooser closes and its
// loop ends, choosing nothing, whether the user pressed a key before or nothing follows at all.
TEST_F(DateCaptionTest, TheChooserClosesWhenItsCalendarIsHiddenOrGoes) {
    const struct {
        const char* name;
        bool keyBefore;
        std::function<void(HWND)> leave;
    } leavings[] = {
        {"hidden after a key", true, [](HWND calendar) { platform::ShowWindow(calendar, SW_HIDE); }},
        {"destroyed after a key", true, [](HWND calendar) { platform::DestroyWindow(calendar); }},
        {"hidden, nothing following", false, [](HWND calendar) { platform::ShowWindow(calendar, SW_HIDE); }},
        {"destroyed, nothing following", false, [](HWND calendar) { platform::DestroyWindow(calendar); }},
    };
    for (const auto& [name, keyBefore, leave] : leavings) {
        SCOPED_TRACE(name);
        Open(u"MM/DD/YYYY");
        driver_.WhenModalWaits([&] {
            ASSERT_NE(Scroller(), nullptr);
            if (keyBefore) driver_.PressKey(VK_DOWN);
            leave(window_);
        });
        ClickCaption(2);
        EXPECT_EQ(driver_.PendingModalSteps(), 0u);
        EXPECT_EQ(Scroller(), nullptr);
        EXPECT_EQ(popup_->DisplayedYear(), 2000);
        if (platform::IsWindow(window_)) platform::DestroyWindow(window_);
    }
}

TEST_F(DateScrollTest, TheMonthListMatchesItsReviewedPicture) {
    CKXDateScroll scroller(false);
    scroller.SetMonthInfo(&names_, 2000, 3, true);
    Create(scroller);
    driver_.WhenModalWaits([&] {
        const auto shot = platform::SnapshotWindow(scroller.Window());
        ASSERT_TRUE(shot);
        EXPECT_TRUE(testsupport::MatchesReference(
            *shot, std::filesystem::path(KARVEL_FIELDCTRL_TEST_DIR) / "data" / "dtscroll_months.png",
            KARVEL_REVIEW_DIR));
        driver_.PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(scroller.Run(), 2);
}

}  // namespace
