// The field control with the real popups the product makes for it: the date, calculator and currency
// popups, created through the class registry as the module registers them, driven through their windows
// (which the field subclasses) and their sub-controls.
#include <gtest/gtest.h>

#include <functional>

#include "fieldctrl/calcpop.h"
#include "fieldctrl/curcypop.h"
#include "fieldctrl/datepop.h"
#include "fieldctrl/genctrl.h"
#include "foundation/fake_app.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/ui/combobox.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "popup_fixture.h"

namespace {

using platform::ComPtr;

class RealPopupTest : public popuptest::PopupTest {
protected:
    RealPopupTest() {
        platform::CreateComObject(&locale_);
        platform::CreateComObject(&app_, ComPtr<IAxLocale>(locale_.Get()));
        SetAxApp(app_.Get());
        platform::CreateComObject(&field_);
    }
    ~RealPopupTest() override {
        field_->ClearCallbackInterface();
        field_.Reset();
        SetAxApp(nullptr);
    }

    // A field of the type in the page with the recording owner, laid out.
    void Make(std::u16string_view type, RECT rect = {10, 10, 160, 34}, bool owned = true) {
        ASSERT_EQ(field_->put_ControlType(BSTR(type)), S_OK);
        ASSERT_TRUE(field_->CreateControlWindow(page_, rect));
        if (owned) field_->SetCallbackInterface(owner_.Get(), 7);
        driver_.PumpUntilIdle();
    }
    std::u16string Value() {
        BSTR value;
        field_->get_value(&value);
        return value.Text();
    }
    // The popup's own window, which the field hosts and subclasses.
    HWND PopupWindow() { return platform::GetDlgItem(field_->GetPopupHostWindow(), kPopupControlId); }
    void Accelerator(HWND hwnd, UINT key) {
        platform::SendMessage(hwnd, platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR"), key,
                              WM_KEYDOWN);
    }
    // The edit window of the currency popup's sub-control `id`.
    HWND SubControlEdit(UINT id) {
        HWND control = platform::GetDlgItem(PopupWindow(), static_cast<int>(id));
        return control ? platform::GetWindow(control, GW_CHILD) : nullptr;
    }

    platform::ScopedClassRegistration date_{CLSID_KXDatePopup, PROGID_KXDatePopup,
                                            [this](const IID& iid, void** object) {
                                                ComPtr<CKXDatePopup> popup;
                                                platform::CreateComObject(&popup);
                                                datePopup_ = popup.Get();
                                                return popup->QueryInterface(iid, object);
                                            }};
    platform::ScopedClassRegistration calc_{CLSID_KXCalcPopup, PROGID_KXCalcPopup,
                                            CKXCalcPopup::CreateInstance};
    platform::ScopedClassRegistration currency_{CLSID_KXCurcyPopup, PROGID_KXCurcyPopup,
                                                [this](const IID& iid, void** object) {
                                                    ComPtr<CKXCurcyPopup> popup;
                                                    platform::CreateComObject(&popup);
                                                    currencyPopup_ = popup.Get();
                                                    return popup->QueryInterface(iid, object);
                                                }};
    CKXCurcyPopup* currencyPopup_ = nullptr;
    CKXDatePopup* datePopup_ = nullptr;
    ComPtr<popuptest::FakeLocale> locale_;
    ComPtr<testsupport::FakeApp> app_;
    ComPtr<CKXJGenCtrl> field_;
};

TEST_F(RealPopupTest, EachPopupGivesItsValueBackToTheField) {
    struct Case {
        const char* type;
        // The user's input in the open popup, up to the event that hands the value over.
        std::function<void()> input;
        EVENTTYPE handover;
        // Whether the owner may veto the handover; a vetoed value leaves the field and the popup as they
        // were.
        bool vetoable;
        std::u16string_view value;
    };
    const Case cases[] = {
        {"date", [this] { Accelerator(PopupWindow(), VK_RETURN); }, EVENT_NEWDATE, true, u"UIF_03/05/2024"},
        {"number",
         [this] {
             for (UINT key : {UINT{'1'}, UINT{'2'}, UINT{VK_ADD}, UINT{'3'}, UINT{VK_RETURN}})
                 platform::SendMessage(PopupWindow(), WM_KEYDOWN, key, 0);
         },
         EVENT_CALC_EQUAL, false, u"15"},
        {"currency",
         [this] {
             HWND amount = SubControlEdit(CKXCurcyPopup::kAmountId);
             ASSERT_NE(amount, nullptr);
             platform::SetFocus(amount);
             driver_.Type(u"12.5");
             driver_.PumpUntilIdle();
             platform::SetFocus(SubControlEdit(CKXCurcyPopup::kCurrencyCodeId));
             driver_.PumpUntilIdle();
         },
         EVENT_CUR_AMOUNT, false, u"12.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        field_.Reset();
        platform::CreateComObject(&field_);
        owner_->events.clear();
        Make(platform::FromUtf8(c.type));
        ASSERT_EQ(field_->ShowPopup(), S_OK);
        driver_.PumpUntilIdle();
        ASSERT_TRUE(field_->IsPopupOpen());
        ASSERT_NE(PopupWindow(), nullptr);
        if (c.vetoable) {
            owner_->answers[c.handover] = VARIANT_FALSE;
            c.input();
            EXPECT_TRUE(field_->IsPopupOpen());
            EXPECT_EQ(Value(), u"");
            owner_->answers.erase(c.handover);
        }
        c.input();
        EXPECT_EQ(Value(), c.value);
        if (c.handover != EVENT_CUR_AMOUNT) {
            EXPECT_FALSE(field_->IsPopupOpen());
        }
        field_->ClearCallbackInterface();
    }
}

TEST_F(RealPopupTest, TheCurrencyPopupsRowsAreLiveFieldControls) {
    Make(u"currency");
    ASSERT_EQ(field_->ShowPopup(), S_OK);
    driver_.PumpUntilIdle();
    ASSERT_NE(currencyPopup_, nullptr);
    for (UINT id :
         {CKXCurcyPopup::kCurrencyCodeId, CKXCurcyPopup::kExchangeDateId, CKXCurcyPopup::kAmountId}) {
        HWND row = platform::GetDlgItem(PopupWindow(), static_cast<int>(id));
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(platform::GetClassName(row), kFieldControlWindowClass) << id;
        EXPECT_NE(SubControlEdit(id), nullptr) << id;
    }

    // A code typed into its row reaches the popup when the row loses the focus; Enter in a row closes.
    HWND code = SubControlEdit(CKXCurcyPopup::kCurrencyCodeId);
    platform::SetFocus(code);
    driver_.Type(u"eur");
    driver_.PumpUntilIdle();
    platform::SetFocus(SubControlEdit(CKXCurcyPopup::kAmountId));
    driver_.PumpUntilIdle();
    EXPECT_EQ(currencyPopup_->CurrencyCode(), u"EUR");
    EXPECT_EQ(currencyPopup_->CurrencySymbol(), u"\u20AC");
    // Enter, as the command manager's hook hands it to the field control that has the focus.
    Accelerator(platform::GetDlgItem(PopupWindow(), static_cast<int>(CKXCurcyPopup::kCurrencyCodeId)),
                VK_RETURN);
    driver_.PumpUntilIdle();
    EXPECT_FALSE(field_->IsPopupOpen());
}

TEST_F(RealPopupTest, DownOpensTheDatePopupBelowTheFieldWithoutAnOwner) {
    Make(u"date", {20, 20, 170, 44}, false);
    HWND child = field_->GetChildWindow();
    platform::SetFocus(child);
    field_->put_value(BSTR(u"12/01/2026"));
    Accelerator(child, VK_DOWN);
    ASSERT_TRUE(field_->IsPopupOpen());
    HWND host = field_->GetPopupHostWindow();
    EXPECT_EQ(platform::GetWindowText(host), kPopupHostTitle);
    RECT hostRect;
    platform::GetWindowRect(host, &hostRect);
    EXPECT_EQ(hostRect.right - hostRect.left, 152);
    EXPECT_EQ(hostRect.top, 20 + 24 - 1);
    EXPECT_EQ(hostRect.right, 20 + 150 - 1);
    ASSERT_NE(PopupWindow(), nullptr);

    Accelerator(PopupWindow(), VK_ESCAPE);
    EXPECT_FALSE(field_->IsPopupOpen());
    EXPECT_EQ(Value(), u"12/01/2026");
}

// The calendar shows the field's month however it opens, by the user's Down or a test tool's request, and
// whichever year the date lies in: a birth date long before the years the calendar's attributes take too.
TEST_F(RealPopupTest, TheCalendarShowsTheFieldsMonthHoweverItOpens) {
    struct Case {
        std::u16string_view value;
        std::u16string_view read;  // as the locale reads it
        int year;
        int month;
    };
    const Case cases[] = {
        {u"06/28/1961", u"06-28-1961", 1961, 6},
        {u"06/21/1996", u"06-21-1996", 1996, 6},
        {u"02/02/2044", u"02-02-2044", 2044, 2},
    };
    const std::pair<const char*, std::function<void()>> openings[] = {
        {"Down", [this] { Accelerator(field_->GetChildWindow(), VK_DOWN); }},
        {"a test tool", [this] { field_->HandleAutoRequest(REQID_SHOWPOPUP, VARIANT(BSTR(u"")), nullptr); }},
    };
    for (const auto& [how, open] : openings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(how) + " " + platform::ToUtf8(c.value));
            field_.Reset();
            platform::CreateComObject(&field_);
            Make(u"date", {10, 10, 160, 34}, false);  // no owner: the field opens its calendar itself
            field_->put_value(BSTR(c.value));
            locale_->dateTimeForms = {{u"MM-DD-YYYY", std::u16string(c.read)}, {u"HH:mm:ssp", u"00:00:00"}};
            platform::SetFocus(field_->GetChildWindow());
            datePopup_ = nullptr;
            open();
            driver_.PumpUntilIdle();
            ASSERT_TRUE(field_->IsPopupOpen());
            ASSERT_NE(datePopup_, nullptr);
            EXPECT_EQ(datePopup_->DisplayedYear(), c.year);
            EXPECT_EQ(datePopup_->DisplayedMonth(), c.month);
        }
    }
}

// The calendar's month or year chooser closes, and its loop ends, when the field closes the calendar or
// makes its windows again, or when the field or its page goes; the focus stays where the field put it.
TEST_F(RealPopupTest, TheCalendarsChooserClosesWithItsCalendarItsFieldOrItsPage) {
    const std::pair<const char*, std::function<void(HWND page)>> leavings[] = {
        {"the field closes its calendar", [this](HWND) { field_->HidePopup(); }},
        {"the field makes its windows again", [this](HWND) { field_->ReleaseChildWindows(); }},
        {"the field leaves its page",
         [this](HWND) {
             field_->SetClientSite(nullptr);
             field_.Reset();
         }},
        {"the page goes", [](HWND page) { platform::DestroyWindow(page); }},
    };
    for (const auto& [name, leave] : leavings) {
        SCOPED_TRACE(name);
        HWND page =
            platform::CreateWindowEx(0, u"Static", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr);
        field_.Reset();
        platform::CreateComObject(&field_);
        ASSERT_EQ(field_->put_ControlType(BSTR(u"date")), S_OK);
        ASSERT_TRUE(field_->CreateControlWindow(page, {10, 10, 160, 34}));
        driver_.PumpUntilIdle();
        const HWND child = field_->GetChildWindow();
        platform::SetFocus(child);
        Accelerator(child, VK_DOWN);
        ASSERT_TRUE(field_->IsPopupOpen());
        driver_.PumpUntilIdle();
        ASSERT_NE(datePopup_, nullptr);
        const RECT caption = datePopup_->TitleText(2);
        driver_.WhenModalWaits([&] {
            ASSERT_NE(platform::FindWindow(u"KarvelDateScroller", u""), nullptr);
            leave(page);
        });
        driver_.Click(PopupWindow(),
                      {(caption.left + caption.right) / 2, (caption.top + caption.bottom) / 2});
        driver_.PumpUntilIdle();
        EXPECT_EQ(driver_.PendingModalSteps(), 0u);
        EXPECT_EQ(platform::FindWindow(u"KarvelDateScroller", u""), nullptr);
        if (std::string_view(name) == "the field closes its calendar") {
            EXPECT_FALSE(field_->IsPopupOpen());
            EXPECT_EQ(platform::GetFocus(), child);
        }
        if (platform::IsWindow(page)) platform::DestroyWindow(page);
    }
}

TEST_F(RealPopupTest, ANewDateComesBackQuotedInQueryModeUnlessTheOwnerRefuses) {
    Make(u"datetime");
    field_->SetAttribute(JGC_ATTR_QUERYMODE, VARIANT(VARIANT_TRUE));
    field_->SetAttribute(JGC_ATTR_AUTOPOPUP, VARIANT(VARIANT_TRUE));
    EXPECT_EQ(field_->ShowPopup(), S_OK);
    ASSERT_TRUE(field_->IsPopupOpen());

    owner_->answers[EVENT_NEWDATE] = VARIANT_FALSE;
    Accelerator(PopupWindow(), VK_RETURN);
    EXPECT_TRUE(field_->IsPopupOpen());
    EXPECT_EQ(Value(), u"");

    owner_->answers.erase(EVENT_NEWDATE);
    Accelerator(PopupWindow(), VK_RETURN);
    EXPECT_FALSE(field_->IsPopupOpen());
    const std::u16string value = Value();
    ASSERT_GE(value.size(), 2u);
    EXPECT_EQ(value.front(), u'"');
    EXPECT_EQ(value.back(), u'"');
}

TEST_F(RealPopupTest, HidePopupWaitsFiftyMillisecondsAfterARefusedBlur) {
    Make(u"date");
    HWND other = platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 200, 50, 20, page_);
    platform::SetFocus(field_->GetChildWindow());
    owner_->answers[EVENT_ONBLUR] = VARIANT_FALSE;
    platform::SetFocus(other);
    field_->ShowPopup();
    ASSERT_TRUE(field_->IsPopupOpen());
    field_->HidePopup();
    EXPECT_TRUE(field_->IsPopupOpen());
    clock_.Advance(50);
    field_->HidePopup();
    EXPECT_FALSE(field_->IsPopupOpen());
}

// The field's window goes on its own (its element leaves the page, the field stays): the calendar or the
// drop list that it showed goes with it, even in the moments after a refused blur, when hiding is put off.
TEST_F(RealPopupTest, APopupGoesWithTheFieldsWindow) {
    const struct {
        const char16_t* type;
        bool blurRefused;
    } cases[] = {{u"date", false}, {u"combo", false}, {u"date", true}, {u"combo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.type) + (c.blurRefused ? " after a refused blur" : ""));
        field_.Reset();
        platform::CreateComObject(&field_);
        owner_->answers.clear();
        Make(c.type);
        field_->SetComboValues(BSTR(u"1*A1*B"), BSTR(u"5*Alpha4*Beta"));
        const HWND other =
            platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 200, 50, 20, page_);
        platform::SetFocus(field_->GetChildWindow());
        if (c.blurRefused) {
            owner_->answers[EVENT_ONBLUR] = VARIANT_FALSE;
            platform::SetFocus(other);
        }
        field_->ShowPopup();
        ASSERT_TRUE(field_->IsPopupOpen());
        const HWND popup = c.type == std::u16string_view(u"date") ? field_->GetPopupHostWindow()
                                                                  : field_->GetDropListWindow();
        platform::DestroyWindow(field_->GetControlWindow());
        driver_.PumpUntilIdle();
        EXPECT_FALSE(platform::IsWindow(popup));
        EXPECT_FALSE(field_->IsPopupOpen());
        platform::DestroyWindow(other);
    }
}

}  // namespace

namespace {

HWND ChildOfClass(HWND parent, std::u16string_view className) {
    HWND found = nullptr;
    platform::EnumChildWindows(parent, [&](HWND child) {
        if (platform::ToUpper(platform::GetClassName(child)) == platform::ToUpper(className)) found = child;
        return found == nullptr;
    });
    return found;
}

TEST_F(RealPopupTest, AUserSetsTheTimeAndPicksAZoneByMouseAndByKeysAndTheFieldTakesBoth) {
    CKXAxUIProperty::SetProperty(u"TimezoneList",
                                 u"(GMT-05:00) East|300|(GMT-08:00) Pacific|480|(GMT+01:00) Paris|-60|");
    CKXAxUIProperty::SetProperty(u"TimezoneName", u"(GMT-08:00) Pacific");
    Make(u"utcdatetime");
    ASSERT_EQ(field_->ShowPopup(), S_OK);
    driver_.PumpUntilIdle();
    HWND picker = ChildOfClass(PopupWindow(), u"SysDateTimePick32");
    HWND zone = ChildOfClass(PopupWindow(), u"ComboBox");
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(zone, nullptr);

    driver_.Click(picker, {4, 8});
    driver_.PumpUntilIdle();
    driver_.Type(u"1745");
    driver_.PumpUntilIdle();

    // The zone list drops; the host gives it room for long names.
    driver_.Click(zone, {10, 8});
    driver_.PumpUntilIdle();
    HWND list = platform::ComboBoxDropList(zone);
    ASSERT_TRUE(platform::IsWindowVisible(list));
    const int row = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    RECT dropped;
    platform::GetWindowRect(list, &dropped);
    EXPECT_EQ(dropped.right - dropped.left, 20 * row);
    EXPECT_EQ(dropped.bottom - dropped.top, 5 * row);
    driver_.Click(list, {10, 2 * row + row / 2});
    driver_.PumpUntilIdle();
    EXPECT_EQ(platform::GetWindowText(zone), u"(GMT+01:00) Paris");
    EXPECT_TRUE(field_->IsPopupOpen()) << "choosing a zone does not close the popup";
    platform::SetFocus(zone);
    driver_.PressKey(VK_UP);
    driver_.PumpUntilIdle();

    Accelerator(PopupWindow(), VK_RETURN);
    driver_.PumpUntilIdle();
    // The field shows the picked value as the locale shows its UTC date-times, read back from the zone it
    // was picked in (the fake locale marks what it shows with angle brackets).
    EXPECT_EQ(Value(), u"<UIF_03/05/2024 17:45:30 [(GMT-08:00) Pacific]>");
    EXPECT_FALSE(field_->IsPopupOpen());
}

}  // namespace
