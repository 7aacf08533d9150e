// A money field's currency popup with the client's own locale: the field control, its popup and the popup's
// rows are the real ones, and the owner answers the popup's question for its currency information at once,
// as the application does with the web engine's reply.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "busdata/axlocale.h"
#include "fieldctrl/curcypop.h"
#include "fieldctrl/genctrl.h"
#include "fieldctrl/popup_fixture.h"
#include "foundation/axutil.h"
#include "foundation/fake_app.h"
#include "foundation/typelib/classids.h"
#include "platform/com/class_registry.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "support/locale_data.h"

namespace {

using platform::ComPtr;

// An owner that answers the field's question for its popup's editor with the record's currency and raw
// amount, as the web engine sends them: the amount line names no format of its own.
class CurrencyOwner final : public platform::ComObject<CurrencyOwner, testsupport::ControlUIStub> {
public:
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT&, int16_t, VARIANT_BOOL* proceed) override {
        *proceed = VARIANT_TRUE;
        if (event == EVENT_ONEDITFIELD && field) {
            // The context (view, applet twice, input, record and unused), the currency and amount lines, the
            // record currency's symbol.
            CKXAtlStringArray items{u"Amount", u"View", u"Applet", u"Applet", u"s_amount", u"1-A"};
            for (const std::u16string& line : std::initializer_list<std::u16string>{
                     u"", u"", u"", u"", u"1|USD|true||Code||", u"3|" + amount + u"|true||Amount||", u"$"})
                items.Add(line);
            std::u16string info;
            CKXAxUtil::EncodeStringArray(items, info);
            (void)field->UpdateCurrencyInfo(0, BSTR(info));
        }
        return S_OK;
    }

    CKXJGenCtrl* field = nullptr;
    std::u16string amount;
};

class CurrencyPopupLocaleTest : public popuptest::PopupTest {
protected:
    CurrencyPopupLocaleTest() {
        EXPECT_EQ(S_OK, CKXAxLocale::Create(&locale_));
        locale_->ProcessObjectInfo(testsupport::LocaleData().ToObjectInfo());
        platform::CreateComObject(&app_, ComPtr<IAxLocale>(locale_.Get()));
        SetAxApp(app_.Get());
        platform::CreateComObject(&currencyOwner_);
        platform::CreateComObject(&field_);
        currencyOwner_->field = field_.Get();
    }
    ~CurrencyPopupLocaleTest() override {
        currencyOwner_->field = nullptr;
        field_->ClearCallbackInterface();
        field_.Reset();
        SetAxApp(nullptr);
    }

    std::u16string Value() {
        BSTR value;
        field_->get_value(&value);
        return value.Text();
    }
    HWND SubControl(UINT id) {
        return platform::GetDlgItem(platform::GetDlgItem(field_->GetPopupHostWindow(), kPopupControlId),
                                    static_cast<int>(id));
    }

    platform::ScopedClassRegistration currency_{CLSID_KXCurcyPopup, PROGID_KXCurcyPopup,
                                                [this](const IID& iid, void** object) {
                                                    ComPtr<CKXCurcyPopup> popup;
                                                    platform::CreateComObject(&popup);
                                                    popup_ = popup.Get();
                                                    return popup->QueryInterface(iid, object);
                                                }};
    ComPtr<CKXAxLocale> locale_;
    ComPtr<testsupport::FakeApp> app_;
    ComPtr<CurrencyOwner> currencyOwner_;
    ComPtr<CKXJGenCtrl> field_;
    CKXCurcyPopup* popup_ = nullptr;
};

// A unit price shown with more decimals than its currency's: the popup shows every decimal of the amount,
// and the field keeps them when the popup opens and closes with OK, or takes another currency.
TEST_F(CurrencyPopupLocaleTest, ThePopupKeepsEveryDecimalOfTheAmount) {
    ASSERT_EQ(field_->put_ControlType(BSTR(u"currency")), S_OK);
    ASSERT_TRUE(field_->CreateControlWindow(page_, RECT{10, 10, 160, 34}));
    field_->SetCallbackInterface(currencyOwner_.Get(), 7);
    currencyOwner_->amount = u"1.2345";
    ASSERT_EQ(field_->put_value(BSTR(u"$1.2345")), S_OK);
    driver_.PumpUntilIdle();

    ASSERT_EQ(field_->ShowPopup(), S_OK);
    driver_.PumpUntilIdle();
    ASSERT_NE(popup_, nullptr);
    EXPECT_EQ(popup_->Amount(), u"$1.2345");
    EXPECT_EQ(Value(), u"$1.2345");

    // OK, as the command manager's hook hands Enter to the row that has the focus.
    platform::SendMessage(SubControl(CKXCurcyPopup::kCurrencyCodeId),
                          platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR"), VK_RETURN, WM_KEYDOWN);
    driver_.PumpUntilIdle();
    EXPECT_FALSE(field_->IsPopupOpen());
    EXPECT_EQ(Value(), u"$1.2345");

    // Another currency chosen in the currency pick applet takes the same amount.
    ASSERT_EQ(field_->ShowPopup(), S_OK);
    driver_.PumpUntilIdle();
    CKXAtlStringArray change{u"", u"", u"", u"", u"", u"EUR", u"\u20AC"};
    std::u16string info;
    CKXAxUtil::EncodeStringArray(change, info);
    ASSERT_EQ(field_->UpdateCurrencyInfo(1, BSTR(info)), S_OK);
    EXPECT_EQ(popup_->Amount(), u"\u20AC1.2345");
    EXPECT_EQ(Value(), u"\u20AC1.2345");
}

}  // namespace
