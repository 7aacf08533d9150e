/*
 * Presses the keys of a calculator popup and checks its display, its value and the events it
 * fires. Input comes by key label, mouse, keyboard or automation request; the text is read back
 * from the display window, and the events from a recording owner whose answers can also refuse a
 * key. The fixture shows a new popup for each test, but the owner stays when a test makes another
 * popup, and the application object is global and has to be cleared at the end.
 */
#include "fieldctrl/calcpop.h"

#include <gtest/gtest.h>

#include "foundation/axuiproperty.h"
#include "foundation/fake_app.h"
#include "platform/base/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "popup_fixture.h"

namespace {

using platform::ComPtr;
using popuptest::RecordingOwner;

class CalcPopupTest : public popuptest::PopupTest {
protected:
    CalcPopupTest() { Make(); }
    // The application object is global, so one set by a test would otherwise still be there for
    // the next.
    ~CalcPopupTest() override { SetAxApp(nullptr); }

    // Replaces the popup, so no pending operation or error is carried over. The owner is set
    // before the popup is shown and keeps the events it has already noted.
    void Make() {
        popup_.Reset();
        platform::CreateComObject(&popup_);
        popup_->SetCallbackInterface(owner_.Get());
        window_ = Show(*popup_, {125, 125});
    }
    // Presses the keys of `keys` by their labels; "n" stands for the sign key.
    void Press(std::u16string_view keys) {
        // A character is looked up as a whole label, so one that matches no key presses nothing,
        // and a label of two letters such as "CE" cannot be reached from here.
        for (char16_t c : keys) {
            const std::u16string label = c == u'n' ? std::u16string(u"\u00B1") : std::u16string(1, c);
            for (const auto& key : popup_->Keys())
                if (key.label == label) popup_->PressKey(key);
        }
    }
    std::u16string Display() { return platform::GetWindowText(popup_->DisplayWindow()); }

    ComPtr<CKXCalcPopup> popup_;
    HWND window_ = nullptr;
};

TEST_F(CalcPopupTest, Sequences) {
    struct Case {
        std::u16string_view keys;
        std::u16string_view display;
    };
    // The percent key first finishes the pending operation: 200 + 10 = 210, then 210 / 100 = 2.1.
    // After "=" a digit starts a new number, so "5+=2=" ends at 2. "C" drops everything, while
    // "CE" drops just the 6, leaving 7 * 2 = 14. Of thirteen digits typed twelve are kept, and a
    // second decimal point is ignored.
    const Case cases[] = {
        {u"5+3=", u"8"},
        {u"1+2+", u"3"},
        {u"1+2+3=", u"6"},
        {u"5+=", u"5"},
        {u"5+=2=", u"2"},
        {u"200+10%", u"2.1"},
        {u"1/3=", u"0.333333"},
        {u"5/2=", u"2.5"},
        {u"5+n", u"-"},
        {u"12-20=", u"-8"},
        {u"7*6C", u"0"},
        {u"7*6E2=", u"14"},
        {u"1234567890123", u"123456789012"},
        {u"1.5.2", u"1.52"},
    };
    for (const Case& c : cases) {
        // A fresh popup for each case, as most of them leave a result or an open operation behind.
        Make();
        // "E" stands for "CE" here.
        for (char16_t key : c.keys) {
            if (key == u'E') {
                for (const auto& entry : popup_->Keys())
                    if (entry.label == u"CE") popup_->PressKey(entry);
            } else {
                Press(std::u16string(1, key));
            }
        }
        EXPECT_EQ(Display(), c.display) << platform::ToUtf8(c.keys);
    }
}

TEST_F(CalcPopupTest, EqualsFiresTheNewValueThenTheResult) {
    Press(u"5+3=");
    const std::vector<EVENTTYPE> events = owner_->Events();
    // The last two events are read by position, so there must be at least two; the ones before
    // them are not compared.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], EVENT_CALC_NEWVALUE);
    EXPECT_EQ(events.back(), EVENT_CALC_EQUAL);
    EXPECT_EQ(RecordingOwner::Elements(owner_->events.back().second)[0].bstrVal().Text(), u"8");
    BSTR value;
    EXPECT_EQ(popup_->get_value(&value), S_OK);
    EXPECT_EQ(value.Text(), u"8");
}

TEST_F(CalcPopupTest, FractionDigitsRoundTheDisplay) {
    popup_->SetFractionDigits(2);
    Press(u"1/3=");
    EXPECT_EQ(Display(), u"0.33");
}

TEST_F(CalcPopupTest, DivisionByZeroShowsTheLocalTextAndBlocksDigits) {
    ComPtr<popuptest::FakeLocale> locale;
    platform::CreateComObject(&locale);
    locale->localStrings[u"IDS_CLIENT_ERROR_CALC_DIVIDEBYZERO"] = u"Cannot divide by zero";
    ComPtr<testsupport::FakeApp> app;
    platform::CreateComObject(&app, ComPtr<IAxLocale>(locale.Get()));
    // The popup was made before the application object was set, so it has to look the error text
    // up later than its own creation.
    SetAxApp(app.Get());

    Press(u"10/0=");
    EXPECT_EQ(Display(), u"Cannot divide by zero");
    EXPECT_TRUE(popup_->HasError());
    Press(u"7");
    EXPECT_EQ(Display(), u"Cannot divide by zero");
    owner_->events.clear();
    Press(u"=");
    // In the error state "=" still reports the button and the result, but no new value comes
    // between them.
    EXPECT_EQ(owner_->Events(), (std::vector<EVENTTYPE>{EVENT_CALC_BUTTON, EVENT_CALC_EQUAL}));
    BSTR value;
    EXPECT_EQ(popup_->get_value(&value), E_FAIL);
    // "C" ends the error, and the digit after it is accepted again.
    Press(u"C4");
    EXPECT_EQ(Display(), u"4");
}

TEST_F(CalcPopupTest, AnOwnerRefusingTheButtonBlocksEveryKey) {
    // The owner is asked once for each of the three keys. Each refusal leaves the display at 0,
    // yet Escape still cancels the popup.
    owner_->answers[EVENT_CALC_BUTTON] = VARIANT_FALSE;
    Press(u"12+");
    EXPECT_EQ(Display(), u"0");
    EXPECT_EQ(owner_->Events(),
              (std::vector<EVENTTYPE>{EVENT_CALC_BUTTON, EVENT_CALC_BUTTON, EVENT_CALC_BUTTON}));
    platform::SendMessage(window_, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(owner_->Events().back(), EVENT_CALC_CANCEL);
}

TEST_F(CalcPopupTest, NumberTexts) {
    CKXAxUIProperty::SetProperty(u"LOCAL_CURRENCY_SEPARATOR", u",");
    CKXAxUIProperty::SetProperty(u"LOCAL_CURRENCY_DECIMAL", u".");
    ComPtr<CKXCalcPopup> calc;
    platform::CreateComObject(&calc);
    struct Case {
        int format;
        std::u16string_view display;
    };
    // The three formats put the minus in front, put it behind, or use brackets in its place. Each
    // text is also parsed back, so writing and reading must agree.
    for (const Case& c : {Case{1, u"-1,234,567.5"}, Case{2, u"1,234,567.5-"}, Case{3, u"(1,234,567.5)"}}) {
        calc->SetNegativeFormat(c.format);
        EXPECT_EQ(calc->LocalizeText("-1234567.5"), c.display);
        EXPECT_EQ(calc->ParseDisplayText(c.display), -1234567.5);
    }
    EXPECT_EQ(calc->LocalizeText("123"), u"123");
    EXPECT_EQ(calc->ParseDisplayText(u"abc"), std::nullopt);
    // A hundred digits would still fit the range of a double, about 1.1e99, but the text is
    // refused all the same.
    EXPECT_EQ(calc->ParseDisplayText(std::u16string(100, u'1')), std::nullopt);
    // Large values are written out without an exponent and closing zeros are dropped. In the last
    // case .567 is cut to .56, where rounding would give .57.
    EXPECT_EQ(calc->FormatValue(1e17), "100000000000000000");
    EXPECT_EQ(calc->FormatValue(2.50), "2.5");
    EXPECT_EQ(calc->FormatValue(12345678901234.567), "12345678901234.56");
}

TEST_F(CalcPopupTest, ValueInAndOut) {
    EXPECT_EQ(popup_->put_value(BSTR(u"42.5")), S_OK);
    EXPECT_EQ(Display(), u"42.5");
    EXPECT_EQ(popup_->put_value(BSTR(u"")), E_INVALIDARG);
    EXPECT_EQ(popup_->put_value(BSTR(u"--")), E_INVALIDARG);
    VARIANT value;
    popup_->GetProperty(BSTR(u"CalcValue"), VARIANT(), 0, &value);
    // Both refused texts have left the earlier 42.5 in place, and here it comes as a number
    // instead of text.
    EXPECT_EQ(value.dblVal(), 42.5);
}

TEST_F(CalcPopupTest, MouseKeyboardAndReadOnly) {
    // Key number 8 is the one labelled 7, as the display shows after the click.
    const auto* seven = popup_->FindKey(8);
    ASSERT_NE(seven, nullptr);
    const POINT center{(seven->rect.left + seven->rect.right) / 2,
                       (seven->rect.top + seven->rect.bottom) / 2};
    driver_.Click(window_, center);
    driver_.PumpUntilIdle();
    EXPECT_EQ(Display(), u"7");

    // The keyboard goes on with the number entered by mouse: 7 + 2 = 9.
    platform::SendMessage(window_, WM_KEYDOWN, VK_ADD, 0);
    platform::SendMessage(window_, WM_KEYDOWN, '2', 0);
    platform::SendMessage(window_, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Display(), u"9");

    popup_->SetReadOnly(true);
    // Two clicks on one point in quick succession can count as a double-click; a second apart they
    // stay single.
    clock_.Advance(1000);
    driver_.Click(window_, center);
    driver_.PumpUntilIdle();
    EXPECT_EQ(Display(), u"9");
    // A click outside still presses "=".
    owner_->events.clear();
    platform::SendMessage(window_, WM_LBUTTONDOWN, 0, popup_detail::MakePoint(200, 10));
    EXPECT_EQ(owner_->Events().back(), EVENT_CALC_EQUAL);
}

TEST_F(CalcPopupTest, TheDisplayIsReadOnlyUntilSetReadOnlyChangesIt) {
    auto readOnly = [this] {
        return (platform::GetWindowLongPtr(popup_->DisplayWindow(), GWL_STYLE) & ES_READONLY) != 0;
    };
    // Read-only from the start, before any call, so typing into the display takes an explicit
    // SetReadOnly(false).
    EXPECT_TRUE(readOnly());
    popup_->SetReadOnly(true);
    EXPECT_TRUE(readOnly());
    popup_->SetReadOnly(false);
    EXPECT_FALSE(readOnly());
}

TEST_F(CalcPopupTest, AutomationClicksAKeyByItsLabel) {
    const VARIANT label = popup_detail::MakeVariantArray({VARIANT(u"9")});
    EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTCALCKEY, label, nullptr), S_OK);
    EXPECT_EQ(Display(), u"9");
    // The label must come inside an array: the bare text is refused although the key exists, and
    // so is an array naming a label that no key has.
    EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTCALCKEY, VARIANT(u"9"), nullptr), E_INVALIDARG);
    EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTCALCKEY, popup_detail::MakeVariantArray({VARIANT(u"?")}),
                                        nullptr),
              E_INVALIDARG);
}

}  // namespace
