// The time picker as the date popup uses it: the format decides the window text, and the user edits one
// field at a time with the arrows and digits, each change told to the parent.
#include "platform/ui/datetimepick.h"

#include <gtest/gtest.h>

#include <vector>

#include "uitest.h"

namespace {

class TimePickerTest : public uitest::UiTest {
protected:
    TimePickerTest() {
        INITCOMMONCONTROLSEX init;
        init.dwICC = ICC_DATE_CLASSES;
        platform::InitCommonControlsEx(&init);
        parent_ = recorder_.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 300, 100});
        recorder_.Handle(parent_,
                         [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                             if (message == WM_NOTIFY &&
                                 reinterpret_cast<const NMHDR*>(lParam)->code == DTN_DATETIMECHANGE)
                                 changes_.push_back(reinterpret_cast<const NMDATETIMECHANGE*>(lParam)->st);
                             return std::nullopt;
                         });
        picker_ =
            platform::CreateWindowEx(0, u"SysDateTimePick32", u"Time", WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT,
                                     10, 10, 150, 20, parent_, 0);
    }
    ~TimePickerTest() override { platform::DestroyWindow(parent_); }

    bool SetTime(WORD hour, WORD minute, WORD second) {
        SYSTEMTIME time{2024, 3, 2, 5, hour, minute, second, 0};
        return platform::SendMessage(picker_, DTM_SETSYSTEMTIME, GDT_VALID,
                                     reinterpret_cast<LPARAM>(&time)) != 0;
    }
    void SetFormat(const char16_t* format) {
        platform::SendMessage(picker_, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(format));
    }
    SYSTEMTIME Time() {
        SYSTEMTIME time;
        EXPECT_EQ(platform::SendMessage(picker_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)),
                  static_cast<LRESULT>(GDT_VALID));
        return time;
    }

    HWND parent_ = nullptr;
    HWND picker_ = nullptr;
    std::vector<SYSTEMTIME> changes_;
};

TEST_F(TimePickerTest, TheWindowTextIsTheTimeInTheFormat) {
    ASSERT_TRUE(picker_);
    ASSERT_TRUE(SetTime(21, 5, 9));
    struct Case {
        const char16_t* format;
        const char16_t* text;
    };
    const Case cases[] = {
        {nullptr, u"21:05:09"},
        {u"HH:mm:ss", u"21:05:09"},
        {u"hh':'mm':'ss tt", u"09:05:09 PM"},
        {u"h.m.s t", u"9.5.9 P"},
        {u"H 'h''s' mm", u"21 h's 05"},  // a doubled quote inside a literal is a
                                         // quote
        {u"hh''mm", u"09'05"},
        {u"hh''''mm", u"09'05"},  // a quoted quote, as a quote separator is given
    };
    for (const Case& c : cases) {
        SetFormat(c.format);
        EXPECT_EQ(platform::GetWindowText(picker_), c.text) << (c.format ? "" : "default");
    }
    EXPECT_FALSE(SetTime(24, 0, 0)) << "a time that does not exist is refused";
    EXPECT_EQ(Time().wHour, 21);
    EXPECT_EQ(platform::SendMessage(picker_, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
    EXPECT_TRUE(changes_.empty()) << "what the program sets is not told to the parent";
}

TEST_F(TimePickerTest, TheUserEditsOneFieldAtATimeWithArrowsAndDigits) {
    SetFormat(u"hh':'mm':'ss tt");
    ASSERT_TRUE(SetTime(11, 59, 30));
    driver_.Click(picker_, {4, 10});  // on the hour
    driver_.PumpUntilIdle();
    struct Case {
        UINT key;  // 0: type `typed` instead
        const char16_t* typed;
        const char16_t* shown;
    };
    const Case cases[] = {
        {VK_UP, nullptr, u"12:59:30 PM"},  // 11 AM + 1 hour: the half of the day follows the hour
        {VK_DOWN, nullptr, u"11:59:30 AM"},
        {0, u"0", u"11:59:30 AM"},  // a leading zero waits for the second digit
        {0, u"7", u"07:59:30 AM"},  // two digits: on to the minutes
        {0, u"4", u"07:04:30 AM"},
        {0, u"5", u"07:45:30 AM"},  // then the seconds
        {VK_UP, nullptr, u"07:45:31 AM"},
        {VK_RIGHT, nullptr, u"07:45:31 AM"},
        {0, u"p", u"07:45:31 PM"},
        {VK_LEFT, nullptr, u"07:45:31 PM"},
        {VK_DOWN, nullptr, u"07:45:30 PM"},
        {0, u"7", u"07:45:07 PM"},  // 7 cannot take a second digit below 60: on to AM/PM
        {VK_DOWN, nullptr, u"07:45:07 AM"},
    };
    for (const Case& c : cases) {
        if (c.key)
            driver_.PressKey(c.key);
        else
            driver_.Type(c.typed);
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::GetWindowText(picker_), c.shown) << (c.key ? c.key : c.typed[0]);
    }
    const SYSTEMTIME time = Time();
    EXPECT_EQ(time.wHour, 7);
    EXPECT_EQ(time.wMinute, 45);
    EXPECT_EQ(time.wSecond, 7);
    EXPECT_EQ(time.wDay, 5) << "the date is kept";
    ASSERT_FALSE(changes_.empty());
    EXPECT_EQ(changes_.back().wHour, 7);

    ASSERT_TRUE(SetTime(0, 0, 59));
    driver_.Click(picker_, {4, 10});
    driver_.PumpUntilIdle();
    driver_.PressKey(VK_RIGHT);
    driver_.PressKey(VK_RIGHT);
    driver_.PressKey(VK_UP);
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetWindowText(picker_), u"12:00:00 AM") << "a field wraps round alone";
}

}  // namespace
