// CKXCurcyPopup (coclass KXCurcyPopup): the drop-down editor of a currency field. Three rows, each a label
// and a field control of its own (currency code, exchange date, amount); the popup keeps the three values,
// converts the amount through the application's locale when the currency changes, reports every change to
// the field control that opened it, and hands that field the request the web engine is to run when the
// popup closes (write, post changes, close or the currency pick).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fieldctrl/popupctrl.h"
#include "foundation/kxatlcoll.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "foundation/typelib/popups.h"

// The field-control operations the popup uses on each of its three sub-controls, besides their COM
// interface. The popup makes real field controls unless a test installs a factory of its own.
class CurrencySubControl {
public:
    virtual ~CurrencySubControl() = default;
    virtual IKXJGenCtrl* Control() = 0;
    virtual HWND Window() = 0;
    virtual void SetControlTypeCode(int32_t code) = 0;
    virtual bool SetValueText(std::u16string_view text) = 0;
    virtual bool GetValueText(std::u16string& text) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual void FocusEditWindow(bool restoreSelection) = 0;
    virtual bool HasFocusWithin() = 0;
    // Sign position: 1 leading, 2 trailing, 3 parentheses.
    virtual void SetNumberFormat(int32_t precision, char16_t decimalSymbol, char16_t negativeSign,
                                 char16_t groupSeparator, int32_t groupSize, int32_t signPosition) = 0;
};
// Makes the sub-control with dialog id `id` as a child of `parent`; null when it cannot.
using CurrencySubControlFactory = std::function<std::unique_ptr<CurrencySubControl>(HWND parent, UINT id)>;

class CKXCurcyPopup final
    : public PopupControl<CKXCurcyPopup, IKXCurcyPopup, IKXCurcyPopupControl, IKXControlUI> {
public:
    static constexpr UINT kAmountId = 207;
    static constexpr UINT kCurrencyCodeId = 208;
    static constexpr UINT kExchangeDateId = 209;

    CKXCurcyPopup();
    ~CKXCurcyPopup() override;

    // A test's own sub-controls; null goes back to real field controls.
    static void SetSubControlFactory(CurrencySubControlFactory factory);

    // IKXCurcyPopup
    HRESULT GetAttribute(CURR_ATTRIBUTE attribute, VARIANT* value) override;
    HRESULT SetAttribute(CURR_ATTRIBUTE attribute, const VARIANT& value) override;
    HRESULT get_value(BSTR* value) override;
    HRESULT put_value(const BSTR& value) override;
    HRESULT GetCurcySymbol(BSTR* symbol) override;
    HRESULT Update(int32_t infoType, const BSTR& data) override;
    HRESULT SetAutomationInterface(IKXApp* application, IKXAutomation* automation) override;

    // IKXControlUI: the three sub-controls report here, tagged with their callback ids 0, 1 and 2.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

    // IKXPopupControl and IKXCurcyPopupControl: the field control's direct calls.
    bool SetValueText(std::u16string_view text) override { return SetValue(text); }
    void SetReadOnly(bool readOnly) override;
    void SetHostWindow(HWND host) override;
    bool GetRequestFlag() override { return m_requestPending; }
    void ResetRequestFlag() override { OnReshow(); }
    void FinishPendingRequest() override { FinishEdit(); }
    void ClearAmount() override { SetValue({}); }
    void SetCurrencyCode(std::u16string_view code) override;
    void SetExchangeDate(std::u16string_view date) override;
    void SetQueryMode(bool queryMode) override { SetRawAmountMode(queryMode); }
    void SetNumberFormat(const KXPopupNumberFormat& format) override;

    bool SetPrecision(int32_t precision);
    bool SetDecimalSymbol(char16_t symbol);
    bool SetNegativeSign(char16_t sign);
    bool SetGrouping(char16_t separator, int32_t size);
    bool SetPositiveFormat(int32_t format);
    bool SetNegativeFormat(int32_t format);
    bool SetCurrencySymbol(std::u16string_view symbol);
    bool SetValue(std::u16string_view text);
    bool SetAmount(std::u16string_view text, bool fromDisplay);
    void SetRawAmountMode(bool raw) { m_rawAmount = raw; }
    void OnReshow();
    bool FinishEdit();
    void HideExchangeDate();

    // Automation of the test tools, forwarded by the field control.
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAutomationParent(IKXAutomation** parent);

    const std::u16string& CurrencyCode() const { return m_currencyCode; }
    const std::u16string& ExchangeDate() const { return m_exchangeDate; }
    const std::u16string& Amount() const { return m_amount; }
    const std::u16string& CurrencySymbol() const { return m_currencySymbol; }
    bool IsExchangeDateHidden() const { return m_exchangeDateHidden; }
    const RECT& RowRect(UINT id) const;

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    HRESULT OnDraw(HDC hdc, const RECT* bounds) override;
    void OnWindowCreated() override;
    LRESULT OnAccelerator(WPARAM key, LPARAM keyMessage) override;

private:
    static const Attribute kAttributes[];
    void RefreshSubControls();
    void TakeSnapshot();
    bool HasChanged() const;
    CKXAtlStringArray BaseRequest() const;
    void AppendValuePairs(CKXAtlStringArray& request);
    void FireRequest(const CKXAtlStringArray& request);
    void CommitCurrencyCode();
    void CommitExchangeDate();
    void CommitAmount();
    void CurrencyPick();
    void ProcessCurrencyInfo(const CKXAtlStringArray& items);
    void ProcessCurrencyChange(const CKXAtlStringArray& items);
    void ApplySettings(const CKXAtlStringArray& fields);
    void ConfigureSubControls();
    void ReleaseSubControls();
    void Layout(HDC hdc);
    LRESULT RouteMouse(UINT message, WPARAM wParam, int x, int y);
    std::u16string ControlText(CurrencySubControl* control) const;
    std::u16string WithoutSymbol(std::u16string text) const;

    // Number format of the amount.
    int32_t m_precision = 2;
    char16_t m_decimalSymbol = u'.';
    char16_t m_negativeSign = u'-';
    char16_t m_groupSeparator = 0;
    int32_t m_groupSize = 3;
    int32_t m_positivePattern = 1;
    int32_t m_negativePattern = 1;
    std::u16string m_currencySymbol;

    bool m_reconfigureAmount = false;
    bool m_subControlsConfigured = false;
    std::u16string m_currencyCode;
    std::u16string m_exchangeDate;
    std::u16string m_amount;
    bool m_bReadOnly = false;
    bool m_requestPending = false;
    bool m_exchangeDateHidden = false;
    std::u16string m_savedCode;
    std::u16string m_savedDate;
    std::u16string m_savedAmount;
    bool m_codeReadOnly = false;
    bool m_dateReadOnly = false;
    bool m_amountReadOnly = false;
    bool m_rawAmount = false;
    HWND m_hostWindow = nullptr;
    int m_fullHostHeight = 0;
    std::array<std::u16string, 10> m_context;
    std::u16string m_writeMethod = u"WriteRecord";
    std::u16string m_closeMethod = u"CloseApplet";
    std::u16string m_codeField;
    std::u16string m_dateField;
    std::u16string m_amountField;
    std::u16string m_pickMethod;
    std::u16string m_amountFormat;

    // Labels and geometry.
    std::u16string m_codeLabel;
    std::u16string m_dateLabel;
    std::u16string m_amountLabel;
    RECT m_client;
    RECT m_rcCode;
    RECT m_rcDate;
    RECT m_rcAmount;
    int m_labelWidth = 0;

    std::unique_ptr<CurrencySubControl> m_code;
    std::unique_ptr<CurrencySubControl> m_date;
    std::unique_ptr<CurrencySubControl> m_amountControl;
};

HRESULT CreateCurcyPopup(const IID& iid, void** object);
