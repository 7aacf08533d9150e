// The field control as test tools drive it and as the recorder hears the user: its automation properties,
// the requests that act as a user would, and the recorder events of the user's own actions, with the real
// popups and an application that writes down what it is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldctrl/curcypop.h"
#include "fieldctrl/genctrl.h"
#include "foundation/axutil.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "popup_fixture.h"
#include "support/interface_stubs.h"

namespace {

using platform::ComPtr;

// One recorder event: the request and its argument texts.
struct Recorded {
    // Kept as the bare request number, since it is compared and never interpreted here.
    AUTO_REQID request;
    // The argument array flattened in order, so a named argument takes two entries, its name and
    // then its value: {"SetValue", "abc"}. Empty when the event carried no array.
    std::vector<std::u16string> arguments;
    // Compares both members, so that one EXPECT_EQ on a vector of events checks their number,
    // order and arguments together.
    bool operator==(const Recorded&) const = default;
};

// The application as the field reaches it: it writes down the recorder events and the timer brackets in
// the order they come, and answers the popups' locale.
class RecordingApp final : public platform::ComObject<RecordingApp, testsupport::AppStub> {
public:
    // The application keeps its own reference to the locale, besides the one the fixture holds.
    explicit RecordingApp(ComPtr<IAxLocale> locale) : locale_(std::move(locale)) {}

    HRESULT GetLocale(IAxLocale** locale) override { return locale_.CopyTo(locale); }
    // Recording is on for every caller, so a test that finds no event knows that the field chose
    // to send none.
    HRESULT IsRecording(VARIANT_BOOL* recording) override {
        *recording = VARIANT_TRUE;
        return S_OK;
    }
    // Checks on each event that it names a control and passes an object, so the tests need to
    // compare only the request and its arguments.
    HRESULT FireRecorderEvent2(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                               const VARIANT& args) override {
        EXPECT_EQ(type, OBJTYPE_CONTROL);
        EXPECT_NE(object, nullptr);
        Recorded event{request, {}};
        // An event without arguments has no array here; its list stays empty and equals a Recorded
        // written with {}.
        if (const SAFEARRAY* array = args.parray()) {
            // Reads a one-dimensional array from index 0 and takes each element as a string. An
            // element of another type does not belong in a recorder event here.
            for (int32_t i = 0; i < static_cast<int32_t>(array->ElementCount()); ++i) {
                VARIANT item;
                array->GetElement({i}, &item);
                event.arguments.push_back(item.bstrVal().Text());
            }
        }
        events.push_back(std::move(event));
        return S_OK;
    }
    // Notes the type and how many events had come by then, which places the events against the
    // bracket. Counts of 0 at the opening and 1 at the closing mean that the one event fell
    // between them.
    HRESULT NotifyTimer(int16_t type) override {
        timer.push_back(type);
        timerEventsSeen.push_back(events.size());
        return S_OK;
    }

    // Grows over the whole test, including what a field sends while it is being made; a test
    // clears it just before the step whose events it compares.
    std::vector<Recorded> events;
    std::vector<int16_t> timer;
    // Entry i belongs to entry i of timer only while both are cleared together.
    std::vector<size_t> timerEventsSeen;

private:
    ComPtr<IAxLocale> locale_;
};

// Adds nothing to the stub: the tests need only an object whose pointer they can hand in and
// recognise again.
class ParentAutomation final : public platform::ComObject<ParentAutomation, testsupport::AutomationStub> {};

// Uses the program's own encoder, so the tests do not depend on how the items are packed into one
// string.
std::u16string Encoded(const CKXAtlStringArray& items) {
    std::u16string text;
    CKXAxUtil::EncodeStringArray(items, text);
    return text;
}

// A scalar VARIANT as text with its type, to compare answers in one expectation.
std::string Shown(const VARIANT& value) {
    // The type number comes first so that equal values of different types differ: a 16-bit 0 gives
    // "2:0", a 32-bit 0 "3:0" and a false VARIANT_BOOL "11:0".
    std::string text = std::to_string(value.vt()) + ":";
    switch (value.vt()) {
        case VT_BSTR:
            return text + platform::ToUtf8(value.bstrVal().Text());
        case VT_I2:
            return text + std::to_string(value.iVal());
        case VT_I4:
            return text + std::to_string(value.lVal());
        case VT_BOOL:
            return text + std::to_string(value.boolVal());
        default:
            // Any other type shows its number alone, so an empty VARIANT is "0:". Arrays would
            // compare by type and not by content.
            return text;
    }
}

// Wraps one value as a request's argument list: an array of VARIANTs with one element at index 0.
// The element keeps its own type, which is how a number can be offered where a text is wanted.
VARIANT Argument(VARIANT element) {
    SAFEARRAY array(VT_VARIANT, 1);
    array.PutElement({0}, element);
    return VARIANT(std::move(array));
}

// Holds one field with a recording application and a parent. A test normally calls Make, acts
// through the driver or Request, and then compares the field's answers with the events in app_.
class FieldAutomationTest : public popuptest::PopupTest {
protected:
    // The application is given the locale and registered before the field is created, so it is in
    // place whenever the field asks for it.
    FieldAutomationTest() {
        platform::CreateComObject(&locale_);
        platform::CreateComObject(&app_, ComPtr<IAxLocale>(locale_.Get()));
        platform::CreateComObject(&parent_);
        SetAxApp(app_.Get());
        platform::CreateComObject(&field_);
    }
    // The field is released first, while the application is still registered. Left to the member's
    // own destruction it would go after this body, with the application already withdrawn.
    ~FieldAutomationTest() override {
        field_.Reset();
        SetAxApp(nullptr);
    }

    // A field of the type in the page, laid out, with the automation of an applet's field "Name".
    void Make(std::u16string_view type, std::u16string_view encrypted = u"N", RECT rect = {10, 10, 160, 34}) {
        // The type is set before the window is created, and the automation items come last, on a
        // field that already has its window.
        ASSERT_EQ(field_->put_ControlType(BSTR(type)), S_OK);
        ASSERT_TRUE(field_->CreateControlWindow(page_, rect));
        // Seven items told apart by position: control name, display name, required flag, data
        // type, HTML id, object type and encrypted flag. The property test below reads each of
        // them back.
        ASSERT_EQ(field_->SetAutomationProperties(
                      app_.Get(), parent_.Get(),
                      BSTR(Encoded({u"NameCtl", u"Name", u"y", u"DTYPE_TEXT", u"s_1_name", u"OBJTYPE_CONTROL",
                                    std::u16string(encrypted)}))),
                  S_OK);
        // Lets the work queued by the creation finish, so that it does not run in the middle of a
        // test's first step.
        driver_.PumpUntilIdle();
    }
    // Checks the result code against the expected one and hands back the value; a caller that
    // expects a failure ignores what is returned.
    VARIANT Property(std::u16string_view name, HRESULT expected = S_OK) {
        VARIANT value;
        EXPECT_EQ(field_->GetProperty(BSTR(name), VARIANT(), 0, &value), expected) << platform::ToUtf8(name);
        return value;
    }
    // Reads the field directly and not through the "Value" property, which gives asterisks for a
    // password or encrypted field.
    std::u16string Value() {
        BSTR value;
        field_->get_value(&value);
        return value.Text();
    }
    // Passes no place for a result, so the tests see only the return code and the effect on the
    // field.
    HRESULT Request(AUTO_REQID request, VARIANT param = VARIANT()) {
        return field_->HandleAutoRequest(request, param, nullptr);
    }

    // Makes the currency popup creatable by class for the length of each test. Being declared
    // before field_, it is destroyed after it, so the class stays registered as long as a field
    // exists.
    platform::ScopedClassRegistration currency_{CLSID_KXCurcyPopup, PROGID_KXCurcyPopup,
                                                CKXCurcyPopup::CreateInstance};
    ComPtr<popuptest::FakeLocale> locale_;
    ComPtr<RecordingApp> app_;
    ComPtr<ParentAutomation> parent_;
    // Tests that run several types reset and create it anew for each, as Make expects a field
    // without a window.
    ComPtr<CKXJGenCtrl> field_;
};

// A refused call must leave the field as it was, so the refusals come first and the accepted call
// follows on the same field.
TEST_F(FieldAutomationTest, AutomationNeedsBothTheApplicationAndTheParent) {
    ASSERT_EQ(field_->put_ControlType(BSTR(u"text")), S_OK);
    // One item is enough for the call to succeed; the other six may be left out.
    const BSTR props(Encoded({u"NameCtl"}));
    EXPECT_EQ(field_->SetAutomationProperties(nullptr, parent_.Get(), props), E_INVALIDARG);
    EXPECT_EQ(field_->SetAutomationProperties(app_.Get(), nullptr, props), E_INVALIDARG);
    // Each of the two refusals raises one assert.
    EXPECT_EQ(asserts_.count(), 2u);
    // Nothing was kept: no parent, no properties, nothing recorded.
    ComPtr<IKXAutomation> parent;
    EXPECT_EQ(field_->GetParent(parent.Receive()), E_FAIL);
    Property(u"Name", E_INVALIDARG);
    // Without an application the call still reports success and simply records nothing.
    EXPECT_EQ(field_->FireRecorderEvent(REQID_ENTER_KEY_END), S_OK);
    EXPECT_TRUE(app_->events.empty());

    EXPECT_EQ(field_->SetAutomationProperties(app_.Get(), parent_.Get(), props), S_OK);
    ASSERT_EQ(field_->GetParent(parent.Receive()), S_OK);
    // Both sides are brought to the same interface, since pointers to different interfaces of one
    // object may differ.
    EXPECT_EQ(parent.Get(), static_cast<IKXAutomation*>(parent_.Get()));
}

// The same questions are put first to a field without automation items and then to one with them.
TEST_F(FieldAutomationTest, PropertiesAnswerFromTheAutomationItemsAndTheField) {
    // Without automation items, the items fail and everything else answers.
    ASSERT_EQ(field_->put_ControlType(BSTR(u"text")), S_OK);
    ASSERT_TRUE(field_->CreateControlWindow(page_, RECT{10, 10, 160, 34}));
    driver_.PumpUntilIdle();
    Property(u"Name", E_INVALIDARG);
    EXPECT_EQ(Property(u"CalcValue").bstrVal().Text(), u"");
    EXPECT_EQ(Property(u"Month").bstrVal().Text(), u"");
    // An unknown name gets a different code from a known one whose item is missing, so the two can
    // be told apart.
    Property(u"Colour", OLE_E_WRONGCOMPOBJ);
    VARIANT table;
    ASSERT_EQ(field_->GetAllProperties(&table), S_OK);
    std::vector<std::u16string> names;
    // The table has two columns, with the name in column 0, and ElementCount counts all cells: 32
    // cells make 16 rows.
    for (int32_t row = 0; row < static_cast<int32_t>(table.parray()->ElementCount() / 2); ++row) {
        VARIANT name;
        table.parray()->GetElement({row, 0}, &name);
        names.push_back(name.bstrVal().Text());
    }
    const std::vector<std::u16string> answered{
        u"Type",          u"IsReadOnly",   u"Value",        u"LOVItems", u"HasPopupApplet", u"IsPopupOpen",
        u"CalcValue",     u"Month",        u"Day",          u"Year",     u"Time",           u"TimeZone",
        u"TimeZoneNames", u"CurrencyCode", u"ExchangeDate", u"Amount"};
    // Compares the order as well as the names, so a property added or moved in the table must be
    // changed here too.
    EXPECT_EQ(names, answered);

    field_.Reset();
    platform::CreateComObject(&field_);
    Make(u"text");
    struct Case {
        std::u16string_view name;
        VARIANT expected;
    };
    const Case cases[] = {
        {u"Name", VARIANT(u"NameCtl")},
        {u"DisplayName", VARIANT(u"Name")},
        {u"Type", VARIANT(u"text")},
        {u"IsReadOnly", VARIANT(int16_t{0})},
        {u"IsRequired", VARIANT(int16_t{-1})},  // "y" counts as "Y"
        {u"DataType", VARIANT(u"DTYPE_TEXT")},
        {u"ObjType", VARIANT(int32_t{OBJTYPE_CONTROL})},
        {u"HtmlID", VARIANT(u"s_1_name")},
        {u"IsEncrypted", VARIANT(int16_t{0})},
        {u"IsPopupOpen", VARIANT(VARIANT_FALSE)},
        {u"HasFocus", VARIANT(int16_t{0})},
        {u"LOVItems", VARIANT()},
    };
    // Compared through Shown, so the type counts: IsPopupOpen must be a VARIANT_BOOL, while
    // HasFocus must be a 16-bit integer.
    for (const Case& c : cases) {
        const VARIANT value = Property(c.name);
        EXPECT_EQ(Shown(value), Shown(c.expected)) << platform::ToUtf8(c.name);
    }
    ASSERT_EQ(field_->GetAllProperties(&table), S_OK);
    // Two cells for each of 23 rows, seven more than the 16 a field without items gives.
    EXPECT_EQ(table.parray()->ElementCount(), 2u * 23u);
}

TEST_F(FieldAutomationTest, APasswordOrEncryptedFieldNeverHandsOutItsText) {
    struct Case {
        std::u16string_view type;
        std::u16string_view encrypted;
        std::u16string_view shown;
    };
    // The password type hides the text even with the flag at N, and the flag at Y hides it in a
    // plain text field. The last row shows that the text does appear when neither applies.
    const Case cases[] = {
        {u"password", u"N", u"********"},
        {u"text", u"Y", u"********"},
        {u"text", u"N", u"secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.type) + " " + platform::ToUtf8(c.encrypted));
        field_.Reset();
        platform::CreateComObject(&field_);
        // Cleared before Make, so the count of three below also requires that making the field
        // records nothing.
        app_->events.clear();
        Make(c.type, c.encrypted);
        platform::SetFocus(field_->GetChildWindow());
        driver_.Type(u"secret");
        driver_.PumpUntilIdle();
        platform::SetFocus(page_);
        driver_.PumpUntilIdle();
        // The field itself still holds the typed text; only what goes to tools and the recorder is
        // replaced.
        EXPECT_EQ(Value(), u"secret");
        EXPECT_EQ(Property(u"Value").bstrVal().Text(), c.shown);
        // Focus, value and loss of focus, which puts the value at index 1.
        ASSERT_EQ(app_->events.size(), 3u);
        EXPECT_EQ(app_->events[1], (Recorded{REQID_SETVALUE, {u"SetValue", std::u16string(c.shown)}}));
    }
}

TEST_F(FieldAutomationTest, RecordedEventsFollowTheUser) {
    Make(u"text");
    HWND child = field_->GetChildWindow();
    // Typed and left; then entered and left again without a change.
    platform::SetFocus(child);
    // The value is recorded once, when the focus leaves, and not for each key. The second visit
    // changes nothing and so gives only the two focus events.
    driver_.Type(u"abc");
    driver_.PumpUntilIdle();
    platform::SetFocus(page_);
    platform::SetFocus(child);
    platform::SetFocus(page_);
    driver_.PumpUntilIdle();
    // Enter and a double-click go to the recorder around the owner's event.
    platform::SendMessage(field_->GetControlWindow(),
                          platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR"), VK_RETURN, WM_KEYDOWN);
    // Sent straight to the edit window. The field is no list, and its event gives row -1 with its
    // own name as the column.
    platform::SendMessage(child, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2, 2));
    const std::vector<Recorded> expected{
        {REQID_SETFOCUS, {}},
        {REQID_SETVALUE, {u"SetValue", u"abc"}},
        {REQID_CLEARFOCUS, {}},
        {REQID_SETFOCUS, {}},
        {REQID_CLEARFOCUS, {}},
        {REQID_ENTER_KEY, {}},
        {REQID_ENTER_KEY_END, {}},
        {REQID_DOUBLE_CLICK, {u"Row", u"-1", u"ColumnName", u"NameCtl", u"Area", u"GENCTRL"}},
    };
    // Compares the whole list, so an extra event fails the test as much as a missing one.
    EXPECT_EQ(app_->events, expected);

    // The owner's own events: those it may record, and the rest refused.
    app_->events.clear();
    EXPECT_EQ(field_->FireRecorderEvent(REQID_ENTER_KEY_END), S_OK);
    EXPECT_EQ(field_->FireRecorderEvent(REQID_SETVALUE), S_OK);  // nothing modified since: nothing
    // Losing the focus is the field's own event to report, and the owner may not record it.
    EXPECT_EQ(field_->FireRecorderEvent(REQID_CLEARFOCUS), E_INVALIDARG);
    EXPECT_EQ(app_->events, (std::vector<Recorded>{{REQID_ENTER_KEY_END, {}}}));
}

TEST_F(FieldAutomationTest, ARichTextFieldRecordsItsHtmlWhenTheFocusLeavesIt) {
    Make(u"rtcembedded", u"N", {10, 10, 400, 140});
    ASSERT_NE(field_->GetRTCDocument(), nullptr);
    ASSERT_EQ(field_->SetFocus(VARIANT_TRUE), S_OK);
    driver_.PumpUntilIdle();
    driver_.Type(u"hi");
    driver_.PumpUntilIdle();
    // Drops the events of entering and typing, so that what follows shows only what leaving the
    // field records.
    app_->events.clear();
    // The focus going to the field's own bar is no blur.
    const HWND combo = platform::GetDlgItem(field_->GetRTCToolbar(CKXJGenCtrl::RTC_MAIN)->Window(), 214);
    // The bar belongs to the field, so moving there must neither record the value nor report the
    // focus as lost.
    platform::SetFocus(combo);
    driver_.PumpUntilIdle();
    EXPECT_TRUE(app_->events.empty());
    platform::SetFocus(page_);
    driver_.PumpUntilIdle();
    BSTR html;
    ASSERT_EQ(field_->get_value(&html), S_OK);
    // The expected event below is built from this same text, so the exact markup does not matter;
    // this line makes sure that the typed letters are in it.
    EXPECT_NE(html.Text().find(u"hi"), std::u16string::npos);
    const std::vector<Recorded> expected{{REQID_SETVALUE, {u"SetValue", html.Text()}},
                                         {REQID_CLEARFOCUS, {}}};
    EXPECT_EQ(app_->events, expected);
    EXPECT_EQ(asserts_.count(), 0u);
}

TEST_F(FieldAutomationTest, RequestsActAsTheUserWithinTheTimerBracket) {
    Make(u"text");
    // The number is not converted to text: a value must come as a string.
    EXPECT_EQ(Request(REQID_SETVALUE, Argument(VARIANT(int32_t{5}))), E_INVALIDARG);
    EXPECT_EQ(Request(REQID_SETVALUE, Argument(VARIANT(u"typed by the tool"))), S_OK);
    EXPECT_EQ(Value(), u"typed by the tool");
    // Two requests, each opened with 0 and closed with 1. The refused one is bracketed as well.
    EXPECT_EQ(app_->timer, (std::vector<int16_t>{0, 1, 0, 1}));

    // A request the field does not carry out, and one it only records, are refused loudly.
    asserts_.Clear();
    for (AUTO_REQID refused : {REQID_ENTER_KEY_END, REQID_SORTCOLUMN, REQID_SHOWMESSAGEBOX})
        EXPECT_EQ(Request(refused), E_INVALIDARG) << refused;
    // One assert for each of the three refusals.
    EXPECT_EQ(asserts_.count(), 3u);

    // The focus request clicks into the edit window, which the recorder hears as the user's focus.
    app_->events.clear();
    // The list of types is not compared again, so only the counts are cleared.
    app_->timerEventsSeen.clear();
    EXPECT_EQ(Request(REQID_SETFOCUS), S_OK);
    EXPECT_EQ(platform::GetFocus(), field_->GetChildWindow());
    EXPECT_EQ(Property(u"HasFocus").iVal(), -1);
    EXPECT_EQ(app_->events, (std::vector<Recorded>{{REQID_SETFOCUS, {}}}));
    EXPECT_EQ(app_->timerEventsSeen, (std::vector<size_t>{0, 1}));  // inside the bracket
    EXPECT_EQ(Request(REQID_CLEARFOCUS), S_OK);
    // The focus then rests on no window at all; it does not pass to the page.
    EXPECT_EQ(platform::GetFocus(), nullptr);

    // A read-only field takes only the focus and keys; a select list takes no typed value.
    field_->SetReadOnly(true);
    // The request reports success although nothing is set, so only the value shows that it had no
    // effect. The select list below answers with an error instead.
    EXPECT_EQ(Request(REQID_SETVALUE, Argument(VARIANT(u"refused"))), S_OK);
    EXPECT_EQ(Value(), u"typed by the tool");
    field_.Reset();
    platform::CreateComObject(&field_);
    Make(u"select");
    EXPECT_EQ(Request(REQID_SETVALUE, Argument(VARIANT(u"x"))), OLE_E_STATIC);
}

TEST_F(FieldAutomationTest, ATestToolPicksFromTheListAsAUserWould) {
    Make(u"combo");
    // Each entry is written as its length, an asterisk and the text, so "5*Alpha4*Beta" is Alpha
    // and Beta. The first list holds the values and the second the texts shown, matched by
    // position: Gamma stands for C.
    field_->SetComboValues(BSTR(u"1*A1*B1*C"), BSTR(u"5*Alpha4*Beta5*Gamma"));
    VARIANT items = Property(u"LOVItems");
    ASSERT_EQ(items.vt(), VT_ARRAY | VT_BSTR);
    EXPECT_EQ(items.parray()->ElementCount(), 3u);
    // Reading the items must not have opened the list.
    EXPECT_FALSE(field_->IsPopupOpen());

    struct Case {
        std::u16string_view asked;
        std::u16string_view value;
        std::u16string_view recorded;
    };
    const Case cases[] = {
        {u"Gamma", u"C", u"Gamma"}, {u"Delta", u"A", u"Alpha"},  // not in the list: the first entry
    };
    // Both cases use the same field in this order: Gamma leaves C in it, so the A after Delta is a
    // real choice and not a value left over.
    for (const Case& c : cases) {
        app_->events.clear();
        // The list is opened before each choice, because choosing closes it.
        EXPECT_EQ(Request(REQID_SHOWLOVS), S_OK);
        ASSERT_TRUE(field_->IsPopupOpen());
        EXPECT_EQ(Request(REQID_SELECTLOVITEM, Argument(VARIANT(BSTR(c.asked)))), S_OK);
        EXPECT_FALSE(field_->IsPopupOpen());
        EXPECT_EQ(Value(), c.value);
        ASSERT_FALSE(app_->events.empty());
        // The event carries the shown text of the entry really chosen, Alpha when Delta was asked
        // for, and not its value. Opening the list may record events before it, hence the last one
        // is compared.
        EXPECT_EQ(app_->events.back(),
                  (Recorded{REQID_SELECTLOVITEM, {u"SelectLOVItem", std::u16string(c.recorded)}}));
    }
}

TEST_F(FieldAutomationTest, TheOpenCurrencyPopupsRowsAreTheFieldsChildren) {
    Make(u"currency");
    app_->events.clear();
    // Reading the field brings up nothing: it has no list, and its drop button opens the popup.
    EXPECT_EQ(Property(u"LOVItems").vt(), VT_EMPTY);
    VARIANT all;
    EXPECT_EQ(field_->GetAllProperties(&all), S_OK);
    // Runs whatever the reading may have queued, so that a popup opened late would be seen by the
    // check below.
    driver_.PumpUntilIdle();
    EXPECT_FALSE(field_->IsPopupOpen());
    EXPECT_TRUE(app_->events.empty());
    ComPtr<IKXAutomation> child;
    // The rows exist as children only while the popup is open. Before that, both asking for one
    // and asking for their names fail with this code.
    EXPECT_EQ(field_->GetChild(OBJTYPE_SUBCONTROL, BSTR(u"Amount"), child.Receive()),
              OLE_E_PROMPTSAVECANCELLED);
    VARIANT names;
    EXPECT_EQ(field_->GetChildNames(OBJTYPE_SUBCONTROL, &names), OLE_E_PROMPTSAVECANCELLED);

    ASSERT_EQ(Request(REQID_SHOWPOPUP), S_OK);
    driver_.PumpUntilIdle();
    ASSERT_TRUE(field_->IsPopupOpen());
    // The names with which a tool asks for a row; two contain a space, unlike the field's own
    // CurrencyCode and ExchangeDate properties.
    for (std::u16string_view name : {u"Currency Code", u"Exchange Date", u"Amount"}) {
        ComPtr<IKXAutomation> row;
        EXPECT_EQ(field_->GetChild(OBJTYPE_SUBCONTROL, BSTR(name), row.Receive()), S_OK)
            << platform::ToUtf8(name);
        EXPECT_TRUE(row) << platform::ToUtf8(name);
    }
    ASSERT_EQ(field_->GetChildNames(OBJTYPE_SUBCONTROL, &names), S_OK);
    EXPECT_EQ(names.parray()->ElementCount(), 3u);
    EXPECT_EQ(Property(u"CurrencyCode").vt(), VT_BSTR);

    // The popup's cancel is recorded as the user's (then its rows lose the focus).
    app_->events.clear();
    VARIANT_BOOL proceed = VARIANT_FALSE;
    // Hands the field the popup's cancel event directly, in place of a click on its button.
    field_->OnControlEvent(EVENT_CUR_CANCEL, VARIANT(), 0, &proceed);
    EXPECT_FALSE(field_->IsPopupOpen());
    ASSERT_FALSE(app_->events.empty());
    // The first event is compared and not the last, since the rows' loss of focus follows it.
    EXPECT_EQ(app_->events.front(), (Recorded{REQID_CANCELPOPUP, {}}));
}

}  // namespace
