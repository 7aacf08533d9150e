/*
 * Tests the date popup in its date, datetime and utcdatetime forms. A test sets a date, opens the
 * popup in a window and drives it with key messages, clicks, accelerator messages or the requests
 * of the test tools. It then reads the selection from the attributes, the text from get_value and
 * the commits from the events the owner recorded. The application and the UI properties are
 * global, so they have to be set before the popup that depends on them is created or opened. A
 * second fixture adds the time picker and the zone list.
 */
#include "fieldctrl/datepop.h"

#include <gtest/gtest.h>

#include <set>

#include "fieldctrl/genctrl.h"
#include "foundation/copropertyset.h"
#include "foundation/fake_app.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/combobox.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window_surface.h"
#include "popup_fixture.h"
#include "shared_set_state.h"
#include "support/interface_stubs.h"
#include "support/reference_image.h"
#include "support/ui_properties.h"

namespace {

using platform::ComPtr;
using popuptest::RecordingOwner;

class DatePopupTest : public popuptest::PopupTest {
protected:
    // The popup is created before the test body runs, so a test that wants day, month or zone
    // names in place at creation makes another popup after setting them.
    DatePopupTest() { platform::CreateComObject(&popup_); }

    HWND Open(std::u16string_view type = u"date", SIZE size = {152, 152}) {
        // Callback and type are set before the window is shown, so the popup opens in its final
        // form with an owner to tell.
        popup_->SetCallbackInterface(owner_.Get());
        popup_->SetControlType(type);
        window_ = Show(*popup_, size);
        return window_;
    }
    int Attribute(CLDR_ATTRIBUTE attribute) {
        VARIANT value;
        popup_->GetAttribute(attribute, &value);
        return value.lVal();
    }
    std::u16string Value() {
        BSTR value;
        popup_->get_value(&value);
        return value.Text();
    }
    // Goes straight to the popup's window, whatever has the focus, and is handled before the call
    // returns. Open must have run first.
    void Key(UINT key) { platform::SendMessage(window_, WM_KEYDOWN, key, 0); }

    ComPtr<CKXDatePopup> popup_;
    HWND window_ = nullptr;
};

TEST_F(DatePopupTest, WithoutUIPropertiesTheNamesFallBack) {
    popup_->SetFirstDayOfWeek(0);
    Open();
    EXPECT_EQ(popup_->HeaderName(0), u"E");
    std::u16string header;
    // First day 6 puts day-0 in column 0, as the June 2024 test shows, so first day 0 starts with
    // day-1 and ends with day-0. The fallback letters T, E, S, T, I, N, G in day order therefore
    // read ESTINGT from column 0 to 6.
    for (int column = 0; column < 7; ++column)
        header += popup_->HeaderName(column);
    EXPECT_EQ(header, u"ESTINGT");
    VARIANT month;
    EXPECT_EQ(popup_->GetAttribute(CLDR_ATTR_DISPLAYEDMONTH, &month), S_OK);
    EXPECT_EQ(month.lVal(), 3);
}

TEST_F(DatePopupTest, MonthNamesWithoutDayNamesLeaveTheHeaderEmpty) {
    // A single month name is enough to turn off the fallback letters for the days too, and day
    // names that are not set then read as empty.
    CKXAxUIProperty::SetProperty(u"month-1", u"January");
    ComPtr<CKXDatePopup> popup;
    platform::CreateComObject(&popup);
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(popup->HeaderName(column), u"") << column;
}

TEST_F(DatePopupTest, SundayFirstStartsTheHeaderWithSundayAndAMonthStartingSaturdayTakesSixRows) {
    for (int day = 0; day < 7; ++day)
        CKXAxUIProperty::SetProperty(platform::Format(u"day-%d", day), platform::Format(u"D%d", day));
    // Replaces the fixture's popup, which was created before the day names were set.
    platform::CreateComObject(&popup_);
    popup_->SetFirstDayOfWeek(6);
    popup_->SetDateTime(2024, 6, 1, 0, 0, 0);  // the 1st of June 2024 is a Saturday
    Open();
    EXPECT_EQ(popup_->HeaderName(0), u"D0");
    // Cells on one row share their top, so the distinct tops count the rows. With Sunday first,
    // the 1st stands alone in the last column, the next four rows hold days 2 to 29 and the 30th
    // needs a sixth row: 1 + 28 + 1 = 30 cells, with none for the days of other months.
    std::set<int> rows;
    for (const auto& cell : popup_->Cells())
        rows.insert(cell.rect.top);
    EXPECT_EQ(popup_->Cells().size(), 30u);
    EXPECT_EQ(rows.size(), 6u);
}

TEST_F(DatePopupTest, ValueTextWithoutUIProperties) {
    Open(u"datetime", {170, 178});
    ASSERT_TRUE(popup_->SetDateTime(2024, 3, 5, 9, 8, 7));
    EXPECT_EQ(Value(), u"UIF_03/05/2024 09:08:07");

    // This popup has no window and its type was not set; get_value still works and leaves out the
    // time.
    ComPtr<CKXDatePopup> date;
    platform::CreateComObject(&date);
    date->SetDateTime(2024, 3, 5, 0, 0, 0);
    BSTR value;
    date->get_value(&value);
    EXPECT_EQ(value.Text(), u"UIF_03/05/2024");
}

TEST_F(DatePopupTest, SetDateTimeTakesTheYear1970ThatTheAttributesRefuse) {
    // SetDateTime takes the years 1970 to 2037 and checks the day against the month, so the 29th
    // of February fails in 2023. The displayed-year attribute starts later and refuses 1970.
    EXPECT_TRUE(popup_->SetDateTime(1970, 1, 1, 0, 0, 0));
    EXPECT_FALSE(popup_->SetDateTime(1969, 12, 31, 0, 0, 0));
    EXPECT_FALSE(popup_->SetDateTime(2038, 1, 1, 0, 0, 0));
    EXPECT_FALSE(popup_->SetDateTime(2023, 2, 29, 0, 0, 0));
    EXPECT_EQ(popup_->SetAttribute(CLDR_ATTR_DISPLAYEDYEAR, VARIANT(int32_t{1970})), E_INVALIDARG);
}

TEST_F(DatePopupTest, SetAttributeRefusals) {
    struct Case {
        CLDR_ATTRIBUTE attribute;
        VARIANT value;
        HRESULT expected;
    };
    // The result tells the kind of refusal: a null value gives E_POINTER, a wrong type
    // DISP_E_TYPEMISMATCH, and the right type with an unusable content or an unknown attribute
    // E_INVALIDARG. A displayed month of 13 is the exception, as it reports success.
    const Case cases[] = {
        {CLDR_ATTR_BGCOLOR, VARIANT::Null(), E_POINTER},
        {CLDR_ATTR_BGCOLOR, VARIANT(int32_t{1}), DISP_E_TYPEMISMATCH},
        {CLDR_ATTR_BGCOLOR, VARIANT(u"#12345"), E_INVALIDARG},
        {CLDR_ATTR_FONTSIZE, VARIANT(0.5), E_INVALIDARG},
        {CLDR_ATTR_FONTSTYLE, VARIANT(u"bold wobbly"), E_INVALIDARG},
        {CLDR_ATTR_SELECTEDMONTH, VARIANT(int32_t{13}), E_INVALIDARG},
        {CLDR_ATTR_SELECTEDDAY, VARIANT(int32_t{32}), E_INVALIDARG},
        {CLDR_ATTR_DISPLAYEDMONTH, VARIANT(int32_t{13}), S_OK},  // ignored
        {CLDR_ATTR_DISPLAYEDYEAR, VARIANT(int32_t{2038}), E_INVALIDARG},
        {static_cast<CLDR_ATTRIBUTE>(18), VARIANT(int32_t{1}), E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popup_->SetAttribute(c.attribute, c.value), c.expected) << c.attribute;
    // The month 13 was reported as accepted, but the popup still shows the month it started with.
    EXPECT_EQ(Attribute(CLDR_ATTR_DISPLAYEDMONTH), 3);

    // A negative width is clamped to 0 and not refused.
    EXPECT_EQ(popup_->SetAttribute(CLDR_ATTR_BORDERWIDTH, VARIANT(int32_t{-5})), S_OK);
    EXPECT_EQ(Attribute(CLDR_ATTR_BORDERWIDTH), 0);
    EXPECT_EQ(popup_->SetAttribute(CLDR_ATTR_FONTSTYLE, VARIANT(u"bold italic")), S_OK);
    VARIANT style;
    popup_->GetAttribute(CLDR_ATTR_FONTSTYLE, &style);
    EXPECT_EQ(style.bstrVal().Text(), u"bold italic");
}

TEST_F(DatePopupTest, ArrowKeysMoveAcrossMonths) {
    struct Case {
        int year, month, day;
        UINT key;
        int expectedMonth, expectedDay;
    };
    const Case cases[] = {
        {2024, 3, 1, VK_LEFT, 2, 29},  // into a leap February
        {2023, 3, 3, VK_UP, 2, 24},    // a week back into a 28-day February
        {2024, 1, 28, VK_DOWN, 2, 4},  // a week on into February
        {2024, 3, 15, VK_RIGHT, 3, 16},
    };
    for (const Case& c : cases) {
        // Each case gets its own popup, put into popup_ because Open, Key and Attribute work on
        // the members. Up from the 3rd of March 2023 is 3 - 7 = -4, counted back from February's
        // 28 to the 24th; down from the 28th of January is 35 - 31 = 4. The grid follows the
        // selection into the new month.
        ComPtr<CKXDatePopup> popup;
        platform::CreateComObject(&popup);
        popup_ = popup;
        popup_->SetDateTime(c.year, c.month, c.day, 0, 0, 0);
        Open();
        Key(c.key);
        EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDMONTH), c.expectedMonth) << c.day;
        EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDDAY), c.expectedDay) << c.day;
        EXPECT_EQ(popup_->DisplayedMonth(), c.expectedMonth);
        platform::DestroyWindow(window_);
    }
}

TEST_F(DatePopupTest, AnOwnerRefusingTheStepKeepsTheGrid) {
    // The owner is asked before the grid moves. With the answer VARIANT_FALSE the grid stays on
    // March, while the selected month has already gone to 2, so for a while the two differ.
    owner_->answers[EVENT_PREVMON] = VARIANT_FALSE;
    popup_->SetDateTime(2024, 3, 1, 0, 0, 0);
    Open();
    popup_->HandleAutoRequest(REQID_SCROLLMONTHPREV, VARIANT(), nullptr);
    EXPECT_EQ(popup_->DisplayedMonth(), 3);
    EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDMONTH), 2);  // already stepped, until the next selection

    Key(VK_LEFT);  // the 1st goes to the last day of the month still shown
    EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDMONTH), 3);
    EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDDAY), 31);
    ASSERT_FALSE(owner_->events.empty());
    // The event carries the year and month the popup wants to go to, not those it is showing.
    const auto data = RecordingOwner::Elements(owner_->events[0].second);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].lVal(), 2024);
    EXPECT_EQ(data[1].lVal(), 2);
}

TEST_F(DatePopupTest, StepsBackFromJanuary1971ToDecember1970) {
    popup_->SetDateTime(1971, 1, 10, 0, 0, 0);
    Open();
    // A step back from January also takes the year down, and reaches 1970 although the year
    // attribute refuses it. The two steps on go through January 1971 to February, each with its
    // own event.
    popup_->HandleAutoRequest(REQID_SCROLLMONTHPREV, VARIANT(), nullptr);
    EXPECT_EQ(popup_->DisplayedYear(), 1970);
    EXPECT_EQ(popup_->DisplayedMonth(), 12);
    popup_->HandleAutoRequest(REQID_SCROLLMONTHNEXT, VARIANT(), nullptr);
    popup_->HandleAutoRequest(REQID_SCROLLMONTHNEXT, VARIANT(), nullptr);
    EXPECT_EQ(popup_->DisplayedMonth(), 2);
    EXPECT_EQ(owner_->Events(), (std::vector<EVENTTYPE>{EVENT_PREVMON, EVENT_NEXTMON, EVENT_NEXTMON}));
}

TEST_F(DatePopupTest, DatesAndYearsTheCalendarCannotShowAreRefused) {
    ComPtr<popuptest::FakeLocale> locale;
    platform::CreateComObject(&locale);
    ComPtr<testsupport::FakeApp> app;
    platform::CreateComObject(&app, ComPtr<IAxLocale>(locale.Get()));
    // SetValueText takes its date and time from the locale's reading, so the application that
    // supplies the locale has to be in place first.
    SetAxApp(app.Get());
    Open(u"datetime", {170, 178});

    // The locale's reading of a value, as month-day-year and as a time of day. A refused time leaves the
    // date already taken, as the host then sets the popup to now anyway.
    struct Case {
        std::u16string_view date;
        std::u16string_view time;
        std::u16string_view shown;
    };
    const Case refused[] = {
        {u"13-01-2024", u"10:00:00", u"UIF_03/05/2024 09:08:07"},
        {u"00-01-2024", u"10:00:00", u"UIF_03/05/2024 09:08:07"},
        {u"02-30-2024", u"10:00:00", u"UIF_03/05/2024 09:08:07"},
        {u"01-01-0000", u"10:00:00", u"UIF_03/05/2024 09:08:07"},
        {u"01-01-10000", u"10:00:00", u"UIF_03/05/2024 09:08:07"},
        {u"01-01-2147483647", u"10:00:00", u"UIF_03/05/2024 09:08:07"},
        {u"06-15-2024", u"24:00:00", u"UIF_06/15/2024 09:08:07"},
        {u"06-15-2024", u"10:60:00", u"UIF_06/15/2024 09:08:07"},
        {u"06-15-2024", u"10:00:-1", u"UIF_06/15/2024 09:08:07"},
    };
    for (const Case& c : refused) {
        // Starting each round from the same value shows what a refused call left behind: a bad
        // date changes nothing, while a bad time leaves the 15th of June with the old 09:08:07.
        ASSERT_TRUE(popup_->SetDateTime(2024, 3, 5, 9, 8, 7));
        // The fake locale gives these readings for whatever text it is asked about, which is why
        // "anything" will do as the value.
        locale->dateTimeForms = {{u"MM-DD-YYYY", std::u16string(c.date)},
                                 {u"HH:mm:ssp", std::u16string(c.time)}};
        EXPECT_FALSE(popup_->SetValueText(u"anything"))
            << platform::ToUtf8(c.date) << " " << platform::ToUtf8(c.time);
        EXPECT_EQ(Value(), c.shown);
    }
    // A field's date far from the years the attributes take (a birth date) is shown, not refused.
    for (std::u16string_view date : {u"06-28-1961", u"01-01-1969", u"01-01-2038"}) {
        locale->dateTimeForms = {{u"MM-DD-YYYY", std::u16string(date)}, {u"HH:mm:ssp", u"23:59:59"}};
        EXPECT_TRUE(popup_->SetValueText(u"anything")) << platform::ToUtf8(date);
    }
    // The last date of the loop is now shown, in a year that SetDateTime itself would refuse.
    EXPECT_EQ(popup_->DisplayedYear(), 2038);
    locale->dateTimeForms = {{u"MM-DD-YYYY", u"12-31-9999"}, {u"HH:mm:ssp", u"23:59:59"}};
    EXPECT_TRUE(popup_->SetValueText(u"anything"));
    EXPECT_EQ(Value(), u"UIF_12/31/9999 23:59:59");

    // The year chooser of the test tools, and stepping past the last month.
    for (int32_t year : {0, 10000, 2147483647, -2147483647 - 1})
        EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTYEAR, VARIANT(year), nullptr), E_INVALIDARG) << year;
    // Choosing a year keeps the month, so the popup stands in December 9999 after the second call.
    // One more step would need the year 10000: nothing moves and the owner is not asked.
    EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTYEAR, VARIANT(int32_t{1961}), nullptr), S_OK);
    EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTYEAR, VARIANT(int32_t{9999}), nullptr), S_OK);
    owner_->events.clear();
    popup_->HandleAutoRequest(REQID_SCROLLMONTHNEXT, VARIANT(), nullptr);
    EXPECT_EQ(popup_->DisplayedYear(), 9999);
    EXPECT_EQ(popup_->DisplayedMonth(), 12);
    EXPECT_TRUE(owner_->events.empty());
    SetAxApp(nullptr);
}

TEST_F(DatePopupTest, TheOwnerFormatsOnlyForAProcessSharingTheUIPropertiesAndOnlyWithAText) {
    ComPtr<popuptest::FakeLocale> locale;
    platform::CreateComObject(&locale);
    // With the locale giving no text, the value can only come from the owner.
    locale->formatsValues = false;
    ComPtr<testsupport::FakeApp> app;
    platform::CreateComObject(&app, ComPtr<IAxLocale>(locale.Get()));
    SetAxApp(app.Get());
    CKXAxUIProperty::SetProperty(u"month-1", u"January");
    Open();
    ASSERT_TRUE(popup_->SetDateTime(2024, 3, 5, 0, 0, 0));
    struct Case {
        bool shared;
        HRESULT answer;
        std::u16string_view value;
        int requests;
    };
    // Without the shared set the owner is not asked at all. With it the owner is asked once, and
    // its text counts only for S_OK: S_FALSE and E_FAIL give an empty value even though formatText
    // is filled in.
    const Case cases[] = {
        {false, S_OK, u"", 0},
        {true, S_OK, u"5 March 2024", 1},
        {true, S_FALSE, u"", 1},
        {true, E_FAIL, u"", 1},
    };
    const fieldtest::FreshSharedSet sharedSet;
    for (const Case& c : cases) {
        CKXJGenCtrl::SetSharedSetHandledForTesting(c.shared);
        owner_->formatAnswer = c.answer;
        owner_->formatText = u"5 March 2024";
        owner_->formatRequests = 0;
        EXPECT_EQ(Value(), c.value) << c.shared << " " << c.answer;
        EXPECT_EQ(owner_->formatRequests, c.requests);
    }
    SetAxApp(nullptr);
}

TEST_F(DatePopupTest, PickingADayCommitsADateButOnlySelectsInADateTime) {
    popup_->SetDateTime(2024, 3, 5, 0, 0, 0);
    Open();
    // In a plain date popup the pick is the commit, and its event holds year, month and day in
    // that order.
    EXPECT_EQ(popup_->HandleAutoRequest(REQID_SELECTDAY, VARIANT(int32_t{15}), nullptr), S_OK);
    ASSERT_EQ(owner_->Events(), std::vector<EVENTTYPE>{EVENT_NEWDATE});
    const auto data = RecordingOwner::Elements(owner_->events[0].second);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[2].lVal(), 15);

    ComPtr<CKXDatePopup> dateTime;
    platform::CreateComObject(&dateTime);
    // Open and Attribute work on popup_, so the second popup has to take the place of the first.
    // Both report to the same owner, hence the cleared list.
    popup_ = dateTime;
    owner_->events.clear();
    popup_->SetDateTime(2024, 3, 5, 0, 0, 0);
    Open(u"datetime", {170, 178});
    popup_->HandleAutoRequest(REQID_SELECTDAY, VARIANT(int32_t{20}), nullptr);
    EXPECT_TRUE(owner_->events.empty());
    EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDDAY), 20);
    // Save commits.
    const RECT save = popup_->SaveButton();
    // The click lands 2 pixels inside the button's lower left corner. The driver's input has to be
    // pumped before the event can be checked.
    driver_.Click(window_, {save.left + 2, save.bottom - 2});
    driver_.PumpUntilIdle();
    EXPECT_EQ(owner_->Events(), std::vector<EVENTTYPE>{EVENT_NEWDATE});
}

TEST_F(DatePopupTest, ReadOnlyBlocksPickingButNotTheKeyboard) {
    popup_->SetDateTime(2024, 3, 5, 0, 0, 0);
    Open();
    popup_->SetReadOnly(true);
    // The cells start with the 1st at index 0, so index 9 is the 10th. A click on its centre would
    // select it if the popup were not read-only.
    const auto& cell = popup_->Cells()[9];
    driver_.Click(window_, {(cell.rect.left + cell.rect.right) / 2, (cell.rect.top + cell.rect.bottom) / 2});
    driver_.PumpUntilIdle();
    EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDDAY), 5);
    Key(VK_RIGHT);
    EXPECT_EQ(Attribute(CLDR_ATTR_SELECTEDDAY), 6);
}

TEST_F(DatePopupTest, KeysThroughTheAccelerator) {
    Open();
    const UINT accelerator = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    // Return is taken when the key goes up and Escape when it goes down. The message number as the
    // answer means the key was used; 0 leaves it to others, as for an arrow going up or a letter.
    EXPECT_EQ(platform::SendMessage(window_, accelerator, VK_RETURN, WM_KEYUP),
              static_cast<LRESULT>(accelerator));
    EXPECT_EQ(platform::SendMessage(window_, accelerator, VK_ESCAPE, WM_KEYDOWN),
              static_cast<LRESULT>(accelerator));
    EXPECT_EQ(platform::SendMessage(window_, accelerator, VK_LEFT, WM_KEYUP), 0);
    EXPECT_EQ(platform::SendMessage(window_, accelerator, 'A', WM_KEYDOWN), 0);
    EXPECT_EQ(owner_->Events(), (std::vector<EVENTTYPE>{EVENT_NEWDATE, EVENT_CANCEL}));
}

TEST_F(DatePopupTest, AClickOutsideCommitsTheDisplayedMonthWithTheSelectedDay) {
    popup_->SetDateTime(2024, 3, 5, 0, 0, 0);
    Open();
    popup_->HandleAutoRequest(REQID_SCROLLMONTHNEXT, VARIANT(), nullptr);
    owner_->events.clear();
    // The point lies left of and below the 152 by 152 window, and its x is negative, so the
    // coordinates must be read as signed. The commit joins the month on display, April, with the
    // selected day, the 5th, although no day of April was picked.
    platform::SendMessage(window_, WM_LBUTTONDOWN, 0, popup_detail::MakePoint(-5, 300));
    ASSERT_EQ(owner_->Events(), std::vector<EVENTTYPE>{EVENT_NEWDATE});
    const auto data = RecordingOwner::Elements(owner_->events[0].second);
    EXPECT_EQ(data[1].lVal(), 4);
    EXPECT_EQ(data[2].lVal(), 5);
}

TEST_F(DatePopupTest, PaintsTheSelectedDayInTheSelectionColour) {
    popup_->SetDateTime(2024, 3, 5, 0, 0, 0);
    Open();
    const auto pixels = platform::SnapshotWindow(window_);
    ASSERT_TRUE(pixels);
    // Index 4 is the 5th, the selected day, and index 10 the 11th. Pixels 2 in from the cell's
    // corner show the background colour.
    const RECT selected = popup_->Cells()[4].rect;
    const RECT other = popup_->Cells()[10].rect;
    EXPECT_EQ(pixels->GetPixel(selected.left + 2, selected.top + 2), RGB(0x33, 0x33, 0x99));
    EXPECT_EQ(pixels->GetPixel(other.left + 2, other.top + 2), RGB(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(pixels->GetPixel(0, 0), RGB(0x00, 0x33, 0x99));  // the border
}

TEST_F(DatePopupTest, PropertiesOfTheTestTools) {
    popup_->SetDateTime(2024, 3, 5, 0, 0, 0);
    struct Case {
        std::u16string_view name;
        VARTYPE type;
    };
    // Names are matched with their case, and one the popup has no value for still succeeds with an
    // empty variant. A caller has to look at the type, not at the result.
    for (const Case& c : {Case{u"Month", VT_I4}, Case{u"Day", VT_I4}, Case{u"TimeZone", VT_BSTR},
                          Case{u"TimeZoneNames", VT_EMPTY}, Case{u"month", VT_EMPTY}}) {
        VARIANT value;
        EXPECT_EQ(popup_->GetProperty(BSTR(c.name), VARIANT(), 0, &value), S_OK);
        EXPECT_EQ(value.vt(), c.type) << platform::ToUtf8(c.name);
    }
    EXPECT_EQ(popup_->GetProperty(BSTR(u"Day"), VARIANT(), 0, nullptr), E_POINTER);
}

}  // namespace

namespace {

// Serves by its identity alone: tests compare its address with the object in each recorded event.
class Automation final : public platform::ComObject<Automation, testsupport::AutomationStub> {};

// The application as a recorder sees it: recording, with real property sets, writing down each event.
class DateRecordingApp final : public platform::ComObject<DateRecordingApp, testsupport::AppStub> {
public:
    struct Event {
        AUTO_REQID request;
        // Held without a reference, so it is for comparing addresses only.
        IKXAutomation* object;
        std::u16string name;
        std::u16string value;
    };
    std::vector<Event> events;

    HRESULT IsRecording(VARIANT_BOOL* value) override {
        *value = VARIANT_TRUE;
        return S_OK;
    }
    // The set has to be a real one, because FireRecorderEvent below reads the values back out of
    // it.
    HRESULT NewPropertySet(IKXPropertySet** set) override { return CKXCoPropertySet::NewCOMPropertySet(set); }
    HRESULT NotifyTimer(int16_t) override { return S_OK; }
    HRESULT FireRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE,
                              IKXPropertySet* args) override {
        Event event{request, object, {}, {}};
        // An event is expected to carry one of the two names. If both were present, TimeZone would
        // win as the later one; with neither, or without a property set, name and value stay empty
        // and the event is still counted.
        for (const char16_t* name : {u"Time", u"TimeZone"}) {
            VARIANT_BOOL exists = VARIANT_FALSE;
            if (args && SUCCEEDED(args->PropertyExists(BSTR(name), &exists)) && exists == VARIANT_TRUE) {
                BSTR value;
                args->GetProperty(BSTR(name), &value);
                event.name = name;
                event.value = value.Text();
            }
        }
        events.push_back(event);
        return S_OK;
    }
};

class TimeAreaTest : public DatePopupTest {
protected:
    // A UTC date-time popup for the 5th of March 2024 at 10:20:30.
    void OpenUtc() {
        // The date comes first, so the picker shows 10:20:30 when it appears. The child windows
        // can only be looked up after Open.
        popup_->SetDateTime(2024, 3, 5, 10, 20, 30);
        Open(u"utcdatetime", {170, 210});
        picker_ = Child(u"SysDateTimePick32");
        zone_ = Child(u"COMBOBOX");
        ASSERT_NE(picker_, nullptr);
        ASSERT_NE(zone_, nullptr);
    }
    HWND Child(std::u16string_view className) {
        HWND found = nullptr;
        platform::EnumChildWindows(window_, [&](HWND child) {
            // Window class names ignore case, so both sides are compared in upper case. Returning
            // false at the first match ends the enumeration; without a match the result is null.
            if (platform::ToUpper(platform::GetClassName(child)) == platform::ToUpper(className))
                found = child;
            return found == nullptr;
        });
        return found;
    }
    std::vector<std::u16string> ZoneItems() {
        std::vector<std::u16string> items;
        const int count = static_cast<int>(platform::SendMessage(zone_, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // CB_GETLBTEXTLEN does not count the closing null, but CB_GETLBTEXT writes it. It
            // lands on the null that the string keeps behind its last character.
            std::u16string text(static_cast<size_t>(platform::SendMessage(zone_, CB_GETLBTEXTLEN, i, 0)),
                                u'\0');
            platform::SendMessage(zone_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            items.push_back(text);
        }
        return items;
    }
    HRESULT Request(AUTO_REQID request, const VARIANT& param) {
        return popup_->HandleAutoRequest(request, param, nullptr);
    }

    HWND picker_ = nullptr;
    HWND zone_ = nullptr;
};

TEST_F(TimeAreaTest, TheZoneListOffersTheNamesOfTheListPropertyAndSelectsTheValuesZone) {
    struct Case {
        const char16_t* list;  // null: no "TimezoneList"
        const char16_t* current;
        std::vector<std::u16string> items;
        const char16_t* selected;
    };
    // The list is a run of name and number, each ended by a bar, so "A|1|B" yields A alone. In the
    // sample zones the number is minutes with the sign turned round: GMT-05:00 goes with 300,
    // GMT+01:00 with -60. An absent or an empty list gives the two built-in zones, and a current
    // name may be just the start of an item.
    const Case cases[] = {
        {u"A|1|B|2|", u"B", {u"A", u"B"}, u"B"},
        {u"A|1|B", nullptr, {u"A"}, u""},  // text after the last bar is no item
        {u"(GMT-05:00) East|300|(GMT+01:00) Paris|-60|",
         u"(GMT+01:00) Paris",
         {u"(GMT-05:00) East", u"(GMT+01:00) Paris"},
         u"(GMT+01:00) Paris"},
        {nullptr,
         nullptr,
         {u"(GMT-08:00)UIF_Pacific Time", u"(GMT-09:00)UIF_Alaska"},
         u"(GMT-09:00)UIF_Alaska"},
        {u"",
         u"(GMT-08:00)UIF_Pac",
         {u"(GMT-08:00)UIF_Pacific Time", u"(GMT-09:00)UIF_Alaska"},
         u"(GMT-08:00)UIF_Pacific Time"},  // then the value's zone, by its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.list ? c.list : u"none"));
        // Clears what the case before has set, since a case with a null list or name sets nothing
        // itself.
        testsupport::ResetUIProperties();
        if (c.list) CKXAxUIProperty::SetProperty(u"TimezoneList", c.list);
        if (c.current) CKXAxUIProperty::SetProperty(u"TimezoneName", c.current);
        platform::CreateComObject(&popup_);
        OpenUtc();
        EXPECT_EQ(ZoneItems(), c.items);
        EXPECT_EQ(platform::GetWindowText(zone_), c.selected);
        platform::DestroyWindow(window_);
    }
}

TEST_F(TimeAreaTest, TheValueCarriesThePickersTimeAndTheListsZone) {
    CKXAxUIProperty::SetProperty(u"LOCAL_TIME_FORMAT", u"hh:mm:ss p");
    CKXAxUIProperty::SetProperty(u"LOCAL_TIME_SEPARATOR", u":");
    OpenUtc();
    // The locale's pattern has been turned into a picker format, with the separators quoted and p
    // written as tt. The value below uses the 24-hour clock and puts the zone in brackets.
    EXPECT_EQ(platform::GetWindowText(picker_), u"10:20:30 AM") << "hh':'mm':'ss tt";
    EXPECT_EQ(Value(), u"UIF_03/05/2024 10:20:30 [(GMT-09:00)UIF_Alaska]");

    // The user types a time and picks the other zone; a new layout keeps both.
    driver_.Click(picker_, {4, 8});
    driver_.PumpUntilIdle();
    // The click put the caret in the hour field. "09" fills it and moves on to the minutes, "15"
    // moves on to the seconds, and the down key takes 30 to 29.
    driver_.Type(u"0915");
    driver_.PressKey(VK_DOWN);  // the seconds field is next
    driver_.PumpUntilIdle();
    platform::SetFocus(zone_);
    driver_.PressKey(VK_UP);
    driver_.PumpUntilIdle();
    // Showing June lays the popup out again but leaves the selected 5th of March in the value.
    Request(REQID_SELECTMONTH, VARIANT(int32_t{6}));
    platform::UpdateWindow(window_);
    EXPECT_EQ(Value(), u"UIF_03/05/2024 09:15:29 [(GMT-08:00)UIF_Pacific Time]");
    VARIANT time;
    popup_->GetProperty(BSTR(u"Time"), VARIANT(), 0, &time);
    EXPECT_EQ(time.bstrVal().Text(), u"09:15:29 AM");

    struct Case {
        AUTO_REQID request;
        VARIANT param;
        HRESULT result;
        const char16_t* value;
    };
    // The cases build on each other: a refused request has to leave the value of the case before.
    // A time is six digits, so "231502" is 23:15:02, while four digits or the hour 25 are refused.
    // A zone is chosen by its text, not by a number.
    const Case cases[] = {
        {REQID_SETTIME, VARIANT(u"231502"), S_OK, u"UIF_03/05/2024 23:15:02 [(GMT-08:00)UIF_Pacific Time]"},
        {REQID_SETTIME, VARIANT(u"2460"), E_INVALIDARG,
         u"UIF_03/05/2024 23:15:02 [(GMT-08:00)UIF_Pacific Time]"},
        {REQID_SETTIME, VARIANT(u"250000"), E_INVALIDARG,
         u"UIF_03/05/2024 23:15:02 [(GMT-08:00)UIF_Pacific Time]"},
        {REQID_SELECTTIMEZONE, VARIANT(u"(GMT-09:00)UIF_Alaska"), S_OK,
         u"UIF_03/05/2024 23:15:02 [(GMT-09:00)UIF_Alaska]"},
        {REQID_SELECTTIMEZONE, VARIANT(u"Mars"), E_INVALIDARG,
         u"UIF_03/05/2024 23:15:02 [(GMT-09:00)UIF_Alaska]"},
        {REQID_SELECTTIMEZONE, VARIANT(int32_t{1}), E_INVALIDARG,
         u"UIF_03/05/2024 23:15:02 [(GMT-09:00)UIF_Alaska]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Request(c.request, c.param), c.result) << c.request;
        EXPECT_EQ(Value(), c.value) << c.request;
    }

    // A field text ending in a zone in brackets selects the item that starts with it.
    ASSERT_TRUE(popup_->SetDateTime(2024, 3, 5, 1, 2, 3));
    ComPtr<popuptest::FakeLocale> locale;
    platform::CreateComObject(&locale);
    locale->dateTimeForms = {{u"MM-DD-YYYY", u"03-06-2024"}, {u"HH:mm:ssp", u"04:05:06"}};
    ComPtr<testsupport::FakeApp> app;
    platform::CreateComObject(&app, ComPtr<IAxLocale>(locale.Get()));
    SetAxApp(app.Get());
    EXPECT_TRUE(popup_->SetValueText(u"anything [(GMT-08:00)UIF_Pac]"));
    EXPECT_EQ(Value(), u"UIF_03/06/2024 04:05:06 [(GMT-08:00)UIF_Pacific Time]");
    SetAxApp(nullptr);
}

TEST_F(TimeAreaTest, TabGoesRoundThePopupThePickerAndTheZoneList) {
    OpenUtc();
    const UINT accelerator = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    platform::SetFocus(window_);
    struct Case {
        bool shift;
        HWND focus;
    };
    const Case cases[] = {{false, picker_}, {false, zone_}, {false, window_}, {true, zone_}, {true, picker_}};
    for (const Case& c : cases) {
        // The accelerator message carries no Shift state, so the key is really held down, and the
        // input is pumped before Tab is sent.
        if (c.shift) driver_.KeyDown(VK_SHIFT);
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::SendMessage(window_, accelerator, VK_TAB, WM_KEYDOWN),
                  static_cast<LRESULT>(accelerator));
        if (c.shift) driver_.KeyUp(VK_SHIFT);
        driver_.PumpUntilIdle();
        EXPECT_EQ(platform::GetFocus(), c.focus);
    }
    // With the focus outside the popup, Tab is still answered as used but moves nothing.
    platform::SetFocus(page_);
    EXPECT_EQ(platform::SendMessage(window_, accelerator, VK_TAB, WM_KEYDOWN),
              static_cast<LRESULT>(accelerator));
    EXPECT_EQ(platform::GetFocus(), page_) << "the focus elsewhere stays";
}

TEST_F(TimeAreaTest, LeavingThePickerAndChoosingAZoneAreRecordedWithThePopupsOwnAutomationObject) {
    ComPtr<DateRecordingApp> app;
    platform::CreateComObject(&app);
    SetAxApp(app.Get());
    OpenUtc();
    ComPtr<Automation> automation;
    platform::CreateComObject(&automation);
    ASSERT_EQ(popup_->SetAutomationInterface(automation.Get()), S_OK);
    // A second popup with its own automation object, open at the same time.
    ComPtr<CKXDatePopup> other;
    // If the popups shared the automation object, the events would name this one, whose object was
    // set last.
    platform::CreateComObject(&other);
    other->SetControlType(u"utcdatetime");
    HWND otherWindow = Show(*other, {170, 210});
    ComPtr<Automation> otherAutomation;
    platform::CreateComObject(&otherAutomation);
    other->SetAutomationInterface(otherAutomation.Get());

    platform::SetFocus(picker_);
    EXPECT_EQ(Request(REQID_SETTIME, VARIANT(u"081500")), S_OK);
    platform::SetFocus(zone_);
    driver_.PumpUntilIdle();
    driver_.PressKey(VK_UP);
    driver_.PumpUntilIdle();
    // One event for the time and one for the zone, in the order of the actions and each with the
    // new value.
    ASSERT_EQ(app->events.size(), 2u);
    EXPECT_EQ(app->events[0].request, REQID_SETTIME);
    EXPECT_EQ(app->events[0].value, u"081500");
    EXPECT_EQ(app->events[1].request, REQID_SELECTTIMEZONE);
    EXPECT_EQ(app->events[1].value, u"(GMT-08:00)UIF_Pacific Time") << "the zone just chosen";
    for (const auto& event : app->events)
        EXPECT_EQ(event.object, automation.Get());
    platform::DestroyWindow(otherWindow);
    SetAxApp(nullptr);
}

TEST_F(TimeAreaTest, TheUtcPopupWithItsPickerAndZoneListMatchesItsReviewedPicture) {
    // Zones and selection are set here so that the picture does not depend on the built-in list.
    // The popup is then created anew to start with them.
    CKXAxUIProperty::SetProperty(u"TimezoneList", u"(GMT-05:00) East|300|(GMT+01:00) Paris|-60|");
    CKXAxUIProperty::SetProperty(u"TimezoneName", u"(GMT+01:00) Paris");
    platform::CreateComObject(&popup_);
    OpenUtc();
    // The focus shows in the picture, so it is put in a fixed place, and the pending paints are
    // pumped before the snapshot.
    platform::SetFocus(picker_);
    driver_.PumpUntilIdle();
    const auto shot = platform::SnapshotWindow(window_);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(
        *shot, std::filesystem::path(KARVEL_FIELDCTRL_TEST_DIR) / "data" / "datepop_utc.png",
        KARVEL_REVIEW_DIR));
}

}  // namespace
