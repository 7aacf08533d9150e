/*
 * Tests the currency popup with fake sub-controls in place of its three editors. The fixture
 * installs an application with a locale and a factory that hands out the fakes, then creates and
 * shows the popup; each fake is found again by its window id. A test feeds the popup through
 * Update or writes text into a fake as if typed, then sends the matching control event. The
 * outcome is read from the popup, the fakes and the events the owner recorded.
 */
#include "fieldctrl/curcypop.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/axutil.h"
#include "foundation/fake_app.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "popup_fixture.h"

namespace {

using platform::ComPtr;

// The COM side of a sub-control: its value, its callback and the calls it saw.
class FakeFieldControl final : public platform::ComObject<FakeFieldControl, IKXJGenCtrl, IKXAutomation> {
public:
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetCallbackInterface(IKXControlUI* owner, int16_t id) override {
        callback = owner;
        callbackId = id;
        return S_OK;
    }
    HRESULT ClearCallbackInterface() override {
        callback.Reset();
        return S_OK;
    }
    HRESULT GetAttribute(JGC_ATTRIBUTE, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetAttribute(JGC_ATTRIBUTE, const VARIANT&) override { return E_NOTIMPL; }
    HRESULT SetAutomationProperties(IKXApp*, IKXAutomation*, const BSTR& props) override {
        automation = props.Text();
        return S_OK;
    }
    HRESULT get_ControlType(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ControlType(const BSTR&) override { return E_NOTIMPL; }
    HRESULT get_value(BSTR* value) override {
        *value = BSTR(text);
        return S_OK;
    }
    HRESULT put_value(const BSTR& value) override {
        text = value.Text();
        return S_OK;
    }
    HRESULT get_Dirty(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_Dirty(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT HasFocus(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetFocus(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT GetSelText(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetUpDblClick() override { return E_NOTIMPL; }
    HRESULT ShowPopup() override {
        ++popups;
        return S_OK;
    }
    HRESULT HidePopup() override { return E_NOTIMPL; }
    HRESULT SetComboValues(const BSTR&, const BSTR&) override { return E_NOTIMPL; }
    HRESULT GetComboValues(BSTR*) override { return E_NOTIMPL; }
    HRESULT UpdateCurrencyInfo(int32_t, const BSTR&) override { return E_NOTIMPL; }
    HRESULT FreeResources() override { return E_NOTIMPL; }
    HRESULT FireRecorderEvent(AUTO_REQID) override { return E_NOTIMPL; }
    HRESULT put_DisplayText(const BSTR&) override { return E_NOTIMPL; }
    HRESULT get_DisplayText(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetMSFTPaintReqd(VARIANT_BOOL) override { return E_NOTIMPL; }
    // IKXAutomation is only asked for by the popup's GetChild.
    HRESULT GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetChildNames(AUTO_OBJECTTYPE, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetParent(IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetProperty(const BSTR&, const VARIANT&, int16_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetAllProperties(VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorCode(int16_t*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorText(BSTR*) override { return E_NOTIMPL; }

    ComPtr<IKXControlUI> callback;
    int16_t callbackId = -1;
    // The one value behind both sides: get_value and put_value use it here, SetValueText and
    // GetValueText in FakeSubControl, and tests write it directly to stand for typing.
    std::u16string text;
    std::u16string automation;
    int popups = 0;
};

// The field-control side of a sub-control, with a real child window.
class FakeSubControl final : public CurrencySubControl {
public:
    FakeSubControl(HWND parent, UINT id) {
        platform::CreateComObject(&control);
        window = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, id);
    }
    IKXJGenCtrl* Control() override { return control.Get(); }
    HWND Window() override { return window; }
    void SetControlTypeCode(int32_t code) override { type = code; }
    bool SetValueText(std::u16string_view text) override {
        control->text = text;
        return true;
    }
    bool GetValueText(std::u16string& text) override {
        text = control->text;
        return true;
    }
    void SetReadOnly(bool value) override { readOnly = value; }
    // Counts every request whatever its argument. The total is not reset, so tests expect 1 for
    // the first focus and 2 for the next.
    void FocusEditWindow(bool) override { ++focused; }
    bool HasFocusWithin() override { return false; }
    void SetNumberFormat(int32_t precisionValue, char16_t, char16_t, char16_t, int32_t,
                         int32_t sign) override {
        precision = precisionValue;
        signPosition = sign;
    }

    ComPtr<FakeFieldControl> control;
    HWND window = nullptr;
    int32_t type = 0;
    bool readOnly = false;
    int focused = 0;
    int32_t precision = -1;
    int32_t signPosition = 0;
};

class CurrencyPopupTest : public popuptest::PopupTest {
protected:
    CurrencyPopupTest() {
        platform::CreateComObject(&locale_);
        platform::CreateComObject(&app_, ComPtr<IAxLocale>(locale_.Get()));
        // The application is global, and it is in place before the popup is created so that the
        // popup can reach the locale from the start.
        SetAxApp(app_.Get());
        // The factory is static and captures this fixture, so the destructor has to remove it
        // before the fixture is gone.
        CKXCurcyPopup::SetSubControlFactory([this](HWND parent, UINT id) {
            auto control = std::make_unique<FakeSubControl>(parent, id);
            // Only a borrowed pointer is kept; the returned unique_ptr passes ownership to the
            // caller of the factory. A second control with the same id replaces the entry.
            subControls_[id] = control.get();
            return control;
        });
        platform::CreateComObject(&popup_);
        popup_->SetCallbackInterface(owner_.Get());
        window_ = Show(*popup_, {250, 80});
    }
    ~CurrencyPopupTest() override {
        // The fixture's reference to the popup goes first, while the factory and the application
        // are still installed.
        popup_.Reset();
        CKXCurcyPopup::SetSubControlFactory(nullptr);
        SetAxApp(nullptr);
    }

    // at() throws for an id the factory was not asked for, where operator[] would add a null
    // pointer to be dereferenced.
    FakeSubControl& Sub(UINT id) { return *subControls_.at(id); }
    void Event(EVENTTYPE event, int16_t id, const VARIANT& data = VARIANT()) {
        VARIANT_BOOL proceed = VARIANT_FALSE;
        popup_->OnControlEvent(event, data, id, &proceed);
    }
    // The pairs of the last request fired, as a map.
    std::map<std::u16string, std::u16string> LastRequest() {
        std::map<std::u16string, std::u16string> pairs;
        // Goes back from the newest event to the last EVENT_CUR_CALLZOR; without one the map stays
        // empty, and a name looked up in vain then reads as an empty text.
        for (auto it = owner_->events.rbegin(); it != owner_->events.rend(); ++it) {
            if (it->first != EVENT_CUR_CALLZOR) continue;
            CKXAtlStringArray items;
            CKXAxUtil::DecodeStringArray(it->second.bstrVal().Text(), items);
            // The decoded list runs name, value, name, value: four items give two pairs, an odd
            // last item is dropped, and a repeated name keeps its last value.
            for (size_t i = 0; i + 1 < items.GetCount(); i += 2)
                pairs[items[i]] = items[i + 1];
            break;
        }
        return pairs;
    }
    // Builds the encoded text Update takes: ten leading items, then the row lines, then a closing
    // "$". A single line is thus item 10 and the "$" item 11, counted from 0. Tests find item 1
    // again as ZORView and item 5 as the row id. Within a line, bars separate the fields: row
    // number first, value second, field name fifth, pick method sixth.
    static std::u16string Info(std::initializer_list<std::u16string> lines) {
        CKXAtlStringArray items{u"", u"View", u"", u"Applet", u"", u"1-ROW", u"ZP", u"", u"", u""};
        for (const std::u16string& line : lines)
            items.Add(line);
        items.Add(u"$");
        std::u16string text;
        CKXAxUtil::EncodeStringArray(items, text);
        return text;
    }

    ComPtr<popuptest::FakeLocale> locale_;
    ComPtr<testsupport::FakeApp> app_;
    std::map<UINT, FakeSubControl*> subControls_;
    ComPtr<CKXCurcyPopup> popup_;
    HWND window_ = nullptr;
};

TEST_F(CurrencyPopupTest, TheFirstPaintConfiguresTheThreeSubControls) {
    EXPECT_EQ(Sub(CKXCurcyPopup::kCurrencyCodeId).type, 3);
    EXPECT_EQ(Sub(CKXCurcyPopup::kExchangeDateId).type, 9);
    EXPECT_EQ(Sub(CKXCurcyPopup::kAmountId).type, 7);
    // The callback id is the row number, the same id the tests pass to OnControlEvent.
    EXPECT_EQ(Sub(CKXCurcyPopup::kAmountId).control->callbackId, 2);
    EXPECT_EQ(Sub(CKXCurcyPopup::kCurrencyCodeId).focused, 1);
    // The default 250 by 80 layout with a 1-pixel border.
    const RECT date = popup_->RowRect(CKXCurcyPopup::kExchangeDateId);
    EXPECT_EQ(date.left, 100);
    EXPECT_EQ(date.top, 28);
    EXPECT_EQ(date.bottom, 51);
    EXPECT_EQ(date.right, 247);
}

TEST_F(CurrencyPopupTest, AClickGoesToTheRowsSubControlInItsOwnCoordinates) {
    LPARAM seen = 0;
    HWND date = Sub(CKXCurcyPopup::kExchangeDateId).window;
    // A lambda that captures cannot become a window procedure, so the result goes out through a
    // static pointer, set again on each run.
    static LPARAM* s_seen = nullptr;
    s_seen = &seen;
    // The replacement procedure notes the click and answers 0 to every message; the unary plus
    // turns the lambda into the plain function pointer that the cast needs.
    platform::SetWindowLongPtr(
        date, GWL_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message == WM_LBUTTONDOWN) *s_seen = lParam;
            return 0;
        }));
    // The date row starts at (100, 28), so the point (150, 40) in the popup becomes (50, 12) in
    // the child.
    platform::SendMessage(window_, WM_LBUTTONDOWN, 0, popup_detail::MakePoint(150, 40));
    EXPECT_EQ(seen, popup_detail::MakePoint(50, 12));
    EXPECT_EQ(Sub(CKXCurcyPopup::kExchangeDateId).focused, 1);
}

TEST_F(CurrencyPopupTest, CommittingTheCurrencyCode) {
    popup_->SetCurrencyCode(u"USD");
    popup_->SetCurrencySymbol(u"$");
    popup_->SetAmount(u"12.50", false);
    EXPECT_EQ(popup_->Amount(), u"$12.50");
    owner_->events.clear();

    Sub(CKXCurcyPopup::kCurrencyCodeId).control->text = u"eur";  // typed in lower case
    // On the blur the popup reads the control: the code is put in upper case, the symbol follows
    // it, and the amount keeps its digits behind the new symbol.
    Event(EVENT_ONBLUR, 0);
    EXPECT_EQ(popup_->CurrencyCode(), u"EUR");
    EXPECT_EQ(popup_->Amount(), u"\u20AC12.50");
    EXPECT_EQ(popup_->CurrencySymbol(), u"\u20AC");
    EXPECT_EQ(owner_->Events(), std::vector<EVENTTYPE>{EVENT_CUR_EXCHDATE});

    owner_->events.clear();
    Event(EVENT_ONBLUR, 0);  // the same code again
    EXPECT_TRUE(owner_->events.empty());

    Sub(CKXCurcyPopup::kCurrencyCodeId).control->text = u"XXX";  // unknown: the old code comes back
    Event(EVENT_ONBLUR, 0);
    EXPECT_TRUE(owner_->events.empty());
    EXPECT_EQ(Sub(CKXCurcyPopup::kCurrencyCodeId).control->text, u"EUR");
}

TEST_F(CurrencyPopupTest, EnterInAnySubControlCommitsTheCodeAndCloses) {
    Sub(CKXCurcyPopup::kCurrencyCodeId).control->text = u"JPY";
    // Id 2 is the amount row, yet the currency code is committed as well, and its event comes
    // before the close.
    Event(EVENT_ONENTERKEY, 2);
    EXPECT_EQ(popup_->CurrencyCode(), u"JPY");
    EXPECT_EQ(owner_->Events(), (std::vector<EVENTTYPE>{EVENT_CUR_EXCHDATE, EVENT_CUR_CLOSE}));
}

TEST_F(CurrencyPopupTest, ClosingSendsWriteAfterAChangeAndCloseOtherwise) {
    popup_->Update(0, BSTR(Info({u"1|USD|true||CodeField|PickCurrency|",
                                 u"2|01/02/2024|true|false|DateField||", u"3|10|true||AmountField||fmt"})));
    // Nothing differs from the values Update brought, so FinishEdit returns false and the request
    // names CloseApplet. The amount goes out as shown, "$10", not as the "10" received.
    EXPECT_FALSE(popup_->FinishEdit());
    auto request = LastRequest();
    EXPECT_EQ(request[u"ZORMethod"], u"CloseApplet");
    EXPECT_EQ(request[u"ZORView"], u"View");
    EXPECT_EQ(request[u"ZORRowIds:ZORRowId0"], u"1-ROW");
    EXPECT_EQ(request[u"AmountField"], u"$10");

    Sub(CKXCurcyPopup::kAmountId).control->text = u"$25";
    // The blur delivers the typed amount to the popup, after which FinishEdit returns true and
    // sends WriteRecord.
    Event(EVENT_ONBLUR, 2);
    EXPECT_TRUE(popup_->FinishEdit());
    EXPECT_EQ(LastRequest()[u"ZORMethod"], u"WriteRecord");
    EXPECT_FALSE(popup_->FinishEdit());  // the snapshot was taken
    EXPECT_EQ(LastRequest()[u"ZORMethod"], u"CloseApplet");
}

TEST_F(CurrencyPopupTest, APendingPickSendsNothingOnClose) {
    popup_->Update(
        0, BSTR(Info({u"1|USD|true||CodeField|PickCurrency|", u"2|01/02/2024|true|false|DateField||"})));
    // The pick sends the method and field named in the row's own line, and sets the request flag;
    // FinishEdit then stays silent.
    Event(EVENT_ONPICK, 0);
    auto request = LastRequest();
    EXPECT_EQ(request[u"ZORMethod"], u"PickCurrency");
    EXPECT_EQ(request[u"ZORField"], u"CodeField");
    EXPECT_TRUE(popup_->GetRequestFlag());
    owner_->events.clear();
    EXPECT_FALSE(popup_->FinishEdit());
    EXPECT_TRUE(owner_->events.empty());
    // The first reshow after a pick only clears the flag; EVENT_CUR_EDITFIELD is fired by the next
    // one, which finds it clear.
    popup_->OnReshow();
    EXPECT_FALSE(popup_->GetRequestFlag());
    EXPECT_TRUE(owner_->events.empty());
    popup_->OnReshow();
    EXPECT_EQ(owner_->Events(), std::vector<EVENTTYPE>{EVENT_CUR_EDITFIELD});
}

TEST_F(CurrencyPopupTest, InformationWithoutADateLineHidesTheDateRow) {
    struct Case {
        std::u16string info;
        bool hidden;
    };
    // The row is hidden if its line is absent or if the fourth field of the line is true.
    const Case cases[] = {
        {Info({u"1|USD|true||CodeField|Pick|"}), true},
        {Info({u"2|01/02/2024|true|true|DateField||"}), true},
        {Info({u"2|01/02/2024|true|false|DateField||"}), false},
    };
    for (const Case& c : cases) {
        // A new popup for each case, so none starts from the state another left. It is not shown,
        // as Update alone settles the row.
        ComPtr<CKXCurcyPopup> popup;
        platform::CreateComObject(&popup);
        popup->Update(0, BSTR(c.info));
        EXPECT_EQ(popup->IsExchangeDateHidden(), c.hidden);
    }
    ComPtr<CKXCurcyPopup> small;
    platform::CreateComObject(&small);
    small->Update(0, BSTR(u"1*a1*b"));
    EXPECT_TRUE(small->IsExchangeDateHidden());
}

TEST_F(CurrencyPopupTest, HidingTheDateRowShrinksTheHost) {
    HWND host = platform::CreateWindowEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 10, 10, 250, 80, nullptr);
    // The host has to be known before the row is hidden, since its height changes at that moment:
    // 80 less 25 gives 55.
    popup_->SetHostWindow(host);
    popup_->HideExchangeDate();
    RECT rect;
    platform::GetWindowRect(host, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 55);
    platform::DestroyWindow(host);
}

TEST_F(CurrencyPopupTest, EscapePutsTheSavedValuesBackBeforeCancelling) {
    popup_->Update(0, BSTR(Info({u"1|USD|true||CodeField|Pick|", u"2|01/02/2024|true|false|DateField||",
                                 u"3|10|true||AmountField||"})));
    Sub(CKXCurcyPopup::kAmountId).control->text = u"$99";
    // The blur changes the popup's amount but not the values saved by Update, which Escape brings
    // back.
    Event(EVENT_ONBLUR, 2);
    EXPECT_EQ(popup_->Amount(), u"$99");
    // Registering the same name gives the same message number, so test and popup agree on it. The
    // popup answers a key it handles with that number and others, like 'A', with 0.
    const UINT accelerator = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    EXPECT_EQ(platform::SendMessage(window_, accelerator, VK_ESCAPE, WM_KEYDOWN),
              static_cast<LRESULT>(accelerator));
    EXPECT_EQ(popup_->Amount(), u"$10");
    EXPECT_EQ(popup_->ExchangeDate(), u"<01/02/2024>");
    EXPECT_EQ(owner_->Events().back(), EVENT_CUR_CANCEL);
    EXPECT_EQ(platform::SendMessage(window_, accelerator, 'A', WM_KEYDOWN), 0);
}

TEST_F(CurrencyPopupTest, TabMovesBetweenTheRows) {
    // VARIANT_TRUE moves down a row and VARIANT_FALSE up: from row 0 to the date, then from row 2
    // back to it.
    Event(EVENT_ONTAB, 0, VARIANT(VARIANT_TRUE));
    EXPECT_EQ(Sub(CKXCurcyPopup::kExchangeDateId).focused, 1);
    Event(EVENT_ONTAB, 2, VARIANT(VARIANT_FALSE));
    EXPECT_EQ(Sub(CKXCurcyPopup::kExchangeDateId).focused, 2);
    popup_->HideExchangeDate();
    Event(EVENT_ONTAB, 2, VARIANT(VARIANT_FALSE));
    // With the date row hidden, going up from the amount lands on the code. The count is 2 because
    // opening the popup had already focused the code once.
    EXPECT_EQ(Sub(CKXCurcyPopup::kCurrencyCodeId).focused, 2);
}

TEST_F(CurrencyPopupTest, AttributesAndAutomation) {
    EXPECT_EQ(popup_->SetAttribute(CURR_ATTR_FONTSIZE, VARIANT(0.5)), E_INVALIDARG);
    EXPECT_EQ(popup_->SetAttribute(CURR_ATTR_FONTSIZE, VARIANT(1.0)), S_OK);
    // A negative width is accepted and stored as 0, whereas the font size 0.5 above is refused.
    EXPECT_EQ(popup_->SetAttribute(CURR_ATTR_BORDERWIDTH, VARIANT(int32_t{-5})), S_OK);
    EXPECT_EQ(popup_->SetAttribute(CURR_ATTR_NULL, VARIANT(int32_t{1})), E_INVALIDARG);
    EXPECT_EQ(popup_->SetAttribute(CURR_ATTR_TEXTCOLOR, VARIANT::Null()), E_POINTER);
    VARIANT width;
    popup_->GetAttribute(CURR_ATTR_BORDERWIDTH, &width);
    EXPECT_EQ(width.lVal(), 0);

    ComPtr<IKXAutomation> child;
    EXPECT_EQ(popup_->GetChild(OBJTYPE_SUBCONTROL, BSTR(u"Amount"), child.Receive()), S_OK);
    EXPECT_EQ(child.Get(), static_cast<IKXAutomation*>(Sub(CKXCurcyPopup::kAmountId).control.Get()));
    EXPECT_EQ(popup_->GetChild(static_cast<AUTO_OBJECTTYPE>(7), BSTR(u"Amount"), child.Receive()),
              OLE_E_PROMPTSAVECANCELLED);
}

}  // namespace
