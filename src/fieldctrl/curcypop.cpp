/*
 * Runs a popup window that edits an amount of money through three field controls: currency code,
 * exchange date and amount. Update decodes a string list from the container into the members, and
 * OnDraw runs Layout when needed, which configures and places the controls. Edits come back
 * through OnControlEvent, whose commit methods convert the text, keep it in display form and
 * refresh the rows. A snapshot of the three values decides whether FinishEdit asks for a write or
 * a plain close, and it is what Escape restores. Requests leave as encoded name and value lists
 * inside an event.
 */
#include "fieldctrl/curcypop.h"

#include <algorithm>

#include "fieldctrl/genctrl.h"

#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/geometry.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/locale_info.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

using namespace popup_detail;

namespace {

constexpr int32_t kTypePickList = 3;
constexpr int32_t kTypeNumber = 7;
constexpr int32_t kTypeDate = 9;
constexpr UINT kKeyEnter = 0x0D;
constexpr UINT kKeyEscape = 0x1B;
// RowRect returns a reference, so an unknown id needs a rectangle that outlives the call.
const RECT kNoRect{};

// The factory is a function-local static, built on first use and shared by the popups of the
// process. While it is empty, OnWindowCreated falls back to FieldSubControl::Create.
CurrencySubControlFactory& SubControlFactory() {
    static CurrencySubControlFactory factory;
    return factory;
}

// A row of the popup: a field control of its own in the popup window, as the dialog would host it.
class FieldSubControl final : public CurrencySubControl {
public:
    // The 100 by 100 size is provisional, because Layout later moves the window to its row. A
    // failure gives null and leaves the popup without that control, which is why the other methods
    // test the pointers.
    static std::unique_ptr<CurrencySubControl> Create(HWND parent, UINT id) {
        platform::ComPtr<CKXJGenCtrl> control;
        if (FAILED(platform::CreateComObject(&control)) ||
            !control->CreateControlWindow(parent, RECT{0, 0, 100, 100}, id))
            return nullptr;
        return std::unique_ptr<CurrencySubControl>(new FieldSubControl(std::move(control)));
    }

    IKXJGenCtrl* Control() override { return m_control.Get(); }
    HWND Window() override { return m_control->GetControlWindow(); }
    void SetControlTypeCode(int32_t code) override { m_control->SetControlTypeCode(code); }
    bool SetValueText(std::u16string_view text) override { return m_control->SetValueText(text); }
    bool GetValueText(std::u16string& text) override {
        text = m_control->GetValueText();
        return true;
    }
    void SetReadOnly(bool readOnly) override { m_control->SetReadOnly(readOnly); }
    void FocusEditWindow(bool restoreSelection) override { m_control->FocusEditWindow(restoreSelection); }
    bool HasFocusWithin() override { return m_control->HasFocusWithin(); }
    void SetNumberFormat(int32_t precision, char16_t decimalSymbol, char16_t negativeSign,
                         char16_t groupSeparator, int32_t groupSize, int32_t signPosition) override {
        m_control->SetNumberFormat(precision, decimalSymbol, negativeSign, groupSeparator, groupSize,
                                   signPosition);
    }

private:
    explicit FieldSubControl(platform::ComPtr<CKXJGenCtrl> control) : m_control(std::move(control)) {}

    platform::ComPtr<CKXJGenCtrl> m_control;
};

int32_t NegativePatternOf(int value) {
    switch (value) {
        case 1:
        case 9:
            return 2;
        case 2:
        case 12:
            return 3;
        case 3:
        case 11:
            return 4;
        case 4:
        case 15:
            return 5;
        case 5:
        case 8:
            return 6;
        case 6:
        case 13:
            return 7;
        case 7:
        case 10:
            return 8;
        default:
            return 1;
    }
}

// A row turns read-only just when its flag is the exact text false, so an absent or empty flag
// leaves it editable.
bool IsFalse(const CKXAtlStringArray& fields, size_t index) {
    return index < fields.GetCount() && fields[index] == u"false";
}

// Gives an empty string past the end, so ApplySettings can ask for field 6 of a line that has
// three.
std::u16string Field(const CKXAtlStringArray& fields, size_t index) {
    return index < fields.GetCount() ? fields[index] : std::u16string();
}

}  // namespace

// The flags tell what a change costs. Colors need a repaint, while the border width also moves the
// rows, since Layout computes them from it. The font entries add a relayout because Layout is
// where the font gets created.
const CKXCurcyPopup::Attribute CKXCurcyPopup::kAttributes[] = {
    Attribute::Color(CURR_ATTR_BGCOLOR, &CKXCurcyPopup::m_bgColor, kRepaint),
    Attribute::Color(CURR_ATTR_BORDERCOLOR, &CKXCurcyPopup::m_borderColor, kRepaint),
    Attribute::Look(CURR_ATTR_BORDERWIDTH, PopupAttributeKind::BorderWidth, kRelayout | kRepaint),
    Attribute::Look(CURR_ATTR_FONTNAME, PopupAttributeKind::FontName, kNewFont | kRelayout | kRepaint),
    Attribute::Look(CURR_ATTR_FONTSIZE, PopupAttributeKind::FontSize, kNewFont | kRelayout | kRepaint),
    Attribute::Look(CURR_ATTR_FONTSTYLE, PopupAttributeKind::FontStyle, kNewFont | kRelayout | kRepaint),
    Attribute::Color(CURR_ATTR_TEXTCOLOR, &CKXCurcyPopup::m_textColor, kRepaint),
};

// Starts from the user's locale, with a fallback for each setting, so that the popup can format an
// amount before the container sends anything. SetNumberFormat and Update later replace these
// values.
CKXCurcyPopup::CKXCurcyPopup()
    : PopupControl(
          PopupLook{RGB(0xFF, 0xFF, 0xFF), RGB(0x00, 0x33, 0x99), RGB(0, 0, 0), u"Arial", 8.5, 400}) {
    m_precision = GetLocaleInfoInt(platform::LOCALE_ICURRDIGITS, 2);
    m_decimalSymbol = GetLocaleInfoChar(platform::LOCALE_SMONDECIMALSEP, u'.');
    m_negativeSign = GetLocaleInfoChar(platform::LOCALE_SNEGATIVESIGN, u'-');
    m_groupSeparator = GetLocaleInfoChar(platform::LOCALE_SMONTHOUSANDSEP, 0);
    m_groupSize = GetLocaleInfoInt(platform::LOCALE_SMONGROUPING, 3);
    const int currency = GetLocaleInfoInt(platform::LOCALE_ICURRENCY, 0);
    // LOCALE_ICURRENCY 1 and 3 put the symbol after the number, without and with a space, and
    // become pattern 2. The prefix forms 0 and 2 become pattern 1.
    m_positivePattern = currency == 1 || currency == 3 ? 2 : 1;
    m_negativePattern = NegativePatternOf(GetLocaleInfoInt(platform::LOCALE_INEGCURR, 1));
    m_currencySymbol = GetLocaleInfoStringDup(platform::LOCALE_SCURRENCY, u"$").value_or(u"$");
    m_currencyCode = GetLocaleInfoStringDup(platform::LOCALE_SENGCURRNAME, u"USD").value_or(u"USD");
    m_codeLabel = UIProperty(u"IDS_CURCYCODE");
    m_dateLabel = UIProperty(u"IDS_EXCHDATE");
    m_amountLabel = UIProperty(u"IDS_AMOUNT");
    m_fontName = StyleFontFace(m_fontName);
    m_client = {0, 0, 250, 80};
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, CurcyPopupTraceTexts[0]);
}

// The controls go first, with their callbacks cleared, so that destroying the window cannot send
// their events into a popup that is half gone.
CKXCurcyPopup::~CKXCurcyPopup() {
    ReleaseSubControls();
    DestroyObjectWindow();
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, CurcyPopupTraceTexts[1]);
}

HRESULT CreateCurcyPopup(const IID& iid, void** object) { return CKXCurcyPopup::CreateInstance(iid, object); }

// Affects popups whose window is created afterwards, since the factory is read in OnWindowCreated.
// An empty factory brings the normal field controls back.
void CKXCurcyPopup::SetSubControlFactory(CurrencySubControlFactory factory) {
    SubControlFactory() = std::move(factory);
}

const RECT& CKXCurcyPopup::RowRect(UINT id) const {
    switch (id) {
        case kCurrencyCodeId:
            return m_rcCode;
        case kExchangeDateId:
            return m_rcDate;
        case kAmountId:
            return m_rcAmount;
        default:
            return kNoRect;
    }
}

// ---- IKXCurcyPopup

HRESULT CKXCurcyPopup::GetAttribute(CURR_ATTRIBUTE attribute, VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    std::optional<VARIANT> read = ReadAttribute(kAttributes, attribute);
    // An attribute that is not in the table leaves the caller's VARIANT untouched.
    if (!read) return E_INVALIDARG;
    *value = std::move(*read);
    return S_OK;
}

HRESULT CKXCurcyPopup::SetAttribute(CURR_ATTRIBUTE attribute, const VARIANT& value) {
    // A null VARIANT is refused like a null pointer, before the table is searched.
    if (value.vt() == VT_NULL) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    const std::optional<HRESULT> hr = WriteAttribute(kAttributes, attribute, value);
    if (!hr) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    return *hr;
}

HRESULT CKXCurcyPopup::get_value(BSTR* value) {
    // The amount goes out in display form, as SetAmount left it, not in the stored form.
    if (!value) return E_INVALIDARG;
    *value = BSTR(m_amount);
    return S_OK;
}

HRESULT CKXCurcyPopup::put_value(const BSTR& value) {
    // An empty value clears the amount without a currency conversion. Other text is taken to be in
    // display form.
    if (value.IsEmpty()) {
        SetValue({});
        return S_OK;
    }
    return SetAmount(value.Text(), true) ? S_OK : E_INVALIDARG;
}

HRESULT CKXCurcyPopup::GetCurcySymbol(BSTR* symbol) {
    if (!symbol) return E_INVALIDARG;
    *symbol = BSTR(m_currencySymbol);
    return S_OK;
}

HRESULT CKXCurcyPopup::Update(int32_t infoType, const BSTR& data) {
    CKXAtlStringArray items;
    CKXAxUtil::DecodeStringArray(data.Text(), items);
    // Type 0 brings the full description of the edited field, type 1 the currency that was chosen.
    // Other types change no value.
    if (infoType == 0)
        ProcessCurrencyInfo(items);
    else if (infoType == 1)
        ProcessCurrencyChange(items);
    // What the container has just sent becomes the baseline, so HasChanged does not report it as
    // the user's edit.
    TakeSnapshot();
    return S_OK;
}

HRESULT CKXCurcyPopup::SetAutomationInterface(IKXApp* application, IKXAutomation* automation) {
    return TakeAutomation(application, automation);
}

// ---- Sub-control events

HRESULT CKXCurcyPopup::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                      VARIANT_BOOL* proceed) {
    if (!proceed) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *proceed = VARIANT_TRUE;
    // The hold spans the whole handler because the events fired below run the container's code,
    // which may let go of the popup.
    const platform::CallHold hold(this);
    // The callback ids are those that ConfigureSubControls hands out: 0 for the code, 1 for the
    // date, 2 for the amount.
    switch (event) {
        case EVENT_ONBLUR:
            if (callbackId == 0)
                CommitCurrencyCode();
            else if (callbackId == 1)
                CommitExchangeDate();
            else if (callbackId == 2)
                CommitAmount();
            break;
        case EVENT_ONENTERKEY:
            CommitCurrencyCode();
            FireEvent(EVENT_CUR_CLOSE, VARIANT(int32_t{0}));
            break;
        case EVENT_ONPICK:
            // The code row has to ask the container for its list, while the date and amount
            // controls open a popup of their own. A read-only row ignores the request.
            if (callbackId == 0 && !m_codeReadOnly)
                CurrencyPick();
            else if (callbackId == 1 && !m_dateReadOnly && m_date)
                m_date->Control()->ShowPopup();
            else if (callbackId == 2 && !m_amountReadOnly && m_amountControl)
                m_amountControl->Control()->ShowPopup();
            break;
        case EVENT_ONTAB: {
            // Tab walks code, date, amount and wraps at both ends. With the date hidden, code and
            // amount lead to each other in both directions. Data that is not a boolean counts as
            // backward, so from the code row it leads to the amount.
            const bool forward = data.vt() == VT_BOOL && data.boolVal() == VARIANT_TRUE;
            CurrencySubControl* target = nullptr;
            const bool dateShown = !m_exchangeDateHidden && m_date;
            if (callbackId == 0)
                target = forward && dateShown ? m_date.get() : m_amountControl.get();
            else if (callbackId == 1)
                target = forward && m_amountControl ? m_amountControl.get() : m_code.get();
            else if (callbackId == 2)
                target = !forward && dateShown ? m_date.get() : m_code.get();
            if (target) target->FocusEditWindow(true);
            *proceed = VARIANT_FALSE;
            break;
        }
        default:
            break;
    }
    return S_OK;
}

HRESULT CKXCurcyPopup::StringToFormatted(const VARIANT&, VARIANT*) { return S_OK; }

std::u16string CKXCurcyPopup::ControlText(CurrencySubControl* control) const {
    std::u16string text;
    if (control) control->GetValueText(text);
    return text;
}

// Removes the first occurrence of the current symbol and leaves the spaces around it: with the
// symbol $, "$1,234.50" becomes "1,234.50". It must run before m_currencySymbol changes, or the
// old symbol stays in the text.
std::u16string CKXCurcyPopup::WithoutSymbol(std::u16string text) const {
    if (!m_currencySymbol.empty()) {
        const size_t at = text.find(m_currencySymbol);
        if (at != std::u16string::npos) text.erase(at, m_currencySymbol.size());
    }
    return text;
}

void CKXCurcyPopup::CommitCurrencyCode() {
    if (!m_code) return;
    BSTR value;
    m_code->Control()->get_value(&value);
    // An emptied row is no new currency: the popup keeps the code it has.
    if (value.IsEmpty()) return;
    // Codes are compared in upper case, so typing usd over USD counts as no change.
    const std::u16string code = platform::ToUpper(value.Text());
    if (code == m_currencyCode) return;
    std::u16string symbol;
    // A code without a known symbol is rejected, and the refresh puts the previous code back into
    // the row.
    if (!AxLocaleGetCurrencySymbol(code, symbol)) {
        RefreshSubControls();
        return;
    }
    // The order matters. The old symbol is taken off while it is still the current one, then the
    // code changes, and the bare amount is converted under the new code. The new symbol is set
    // last.
    if (!m_amount.empty()) {
        const std::u16string amount = WithoutSymbol(m_amount);
        SetCurrencyCode(code);
        SetAmount(amount, true);
    } else {
        SetCurrencyCode(code);
    }
    SetCurrencySymbol(symbol);
    FireEvent(EVENT_CUR_EXCHDATE,
              MakeVariantArray({VARIANT(int32_t{0}), VARIANT(int32_t{0}), VARIANT(int32_t{0})}));
}

void CKXCurcyPopup::CommitExchangeDate() {
    if (!m_date) return;
    BSTR value;
    m_date->Control()->get_value(&value);
    std::u16string stored;
    // The typed text goes to the stored form and SetExchangeDate turns it back into the display
    // form, so the row ends up in the locale's own format. Text that does not parse empties the
    // date.
    if (!AxLocaleFormattedToString(u"date", value.Text(), u"", stored)) stored.clear();
    SetExchangeDate(stored);
    FireEvent(EVENT_CUR_CURCYCODE, MakeVariantArray({VARIANT(BSTR())}));
}

void CKXCurcyPopup::CommitAmount() {
    if (!m_amountControl) return;
    BSTR value;
    m_amountControl->Control()->get_value(&value);
    // SetAmount also rewrites the row, so the text as typed has given way to its display form
    // before the event goes out.
    SetAmount(value.Text(), true);
    FireEvent(EVENT_CUR_AMOUNT, MakeVariantArray({VARIANT(0.0)}));
}

// ---- Values

void CKXCurcyPopup::SetCurrencyCode(std::u16string_view code) {
    m_currencyCode = code;
    // The decimals follow the currency. A change from a code with 2 decimals to one with 0
    // rewrites the rows here; with equal decimals they are not rewritten at this point. An empty
    // code counts as having 2.
    const int32_t precision = code.empty() ? 2 : AxLocaleGetCurrencyDecimals(code);
    if (precision != m_precision) {
        m_precision = precision;
        RefreshSubControls();
    }
    // The amount control receives its number format when it is configured, so it must be
    // configured again. The dirty flag makes the next OnDraw run Layout, which does that.
    m_reconfigureAmount = true;
    m_layoutDirty = true;
    Invalidate();
}

// Expects the stored form of a date and keeps its display form. A caller that already holds
// display text has to assign m_exchangeDate itself, as OnAccelerator does.
void CKXCurcyPopup::SetExchangeDate(std::u16string_view date) {
    std::u16string display;
    if (!AxLocaleStringToFormatted(u"date", date, u"", display)) display.clear();
    m_exchangeDate = display;
    RefreshSubControls();
}

bool CKXCurcyPopup::SetAmount(std::u16string_view text, bool fromDisplay) {
    // A raw amount skips both conversions and is kept exactly as given.
    if (m_rawAmount) {
        m_amount = text;
    } else {
        std::u16string stored(text);
        // Display text is first brought to the stored form, so that both kinds of input share the
        // conversion below. If it cannot be converted, the text itself is tried as the stored
        // form. Code and date take part in the conversion, so callers set them before the amount.
        if (fromDisplay && !AxLocaleConvertCurrency(u"FormattedCurcyToString", m_currencyCode, m_exchangeDate,
                                                    text, m_amountFormat, stored))
            stored = text;
        // Every decimal the amount has, so that what the popup shows and hands back is the amount the field
        // holds (a unit price of 1.2345 dollars).
        std::u16string display;
        // If this conversion fails too, the amount becomes empty and the row does not keep the
        // unreadable text.
        if (!AxLocaleConvertCurrency(u"StringToFormattedCurcy", m_currencyCode, m_exchangeDate, stored,
                                     m_amountFormat, display, kEveryDecimalScale))
            display.clear();
        m_amount = display;
    }
    RefreshSubControls();
    return true;
}

bool CKXCurcyPopup::SetValue(std::u16string_view text) {
    if (!text.empty()) return SetAmount(text, true);
    m_amount.clear();
    RefreshSubControls();
    return true;
}

bool CKXCurcyPopup::SetPrecision(int32_t precision) {
    if (precision != m_precision) {
        m_precision = precision;
        RefreshSubControls();
    }
    return true;
}

bool CKXCurcyPopup::SetDecimalSymbol(char16_t symbol) {
    // A zero character means that no symbol was given, and the current one stays.
    if (symbol == 0) return false;
    if (symbol != m_decimalSymbol) {
        m_decimalSymbol = symbol;
        RefreshSubControls();
    }
    return true;
}

bool CKXCurcyPopup::SetNegativeSign(char16_t sign) {
    if (sign == 0) return false;
    if (sign != m_negativeSign) {
        m_negativeSign = sign;
        RefreshSubControls();
    }
    return true;
}

bool CKXCurcyPopup::SetGrouping(char16_t separator, int32_t size) {
    // A group size of 1 or less is refused, and then neither the separator nor the size changes.
    if (size <= 1) return false;
    if (separator != m_groupSeparator || size != m_groupSize) {
        m_groupSeparator = separator;
        m_groupSize = size;
        RefreshSubControls();
    }
    return true;
}

bool CKXCurcyPopup::SetPositiveFormat(int32_t format) {
    if (format != m_positivePattern) {
        m_positivePattern = format;
        // The pattern concerns how an amount reads, so an empty amount needs no refresh.
        if (!m_amount.empty()) RefreshSubControls();
    }
    return true;
}

bool CKXCurcyPopup::SetNegativeFormat(int32_t format) {
    if (format != m_negativePattern) {
        m_negativePattern = format;
        if (!m_amount.empty()) RefreshSubControls();
    }
    return true;
}

// Takes over just the parts the field has set: a negative digit count or a zero character keeps
// the locale's value, while 0 digits is a real setting. The characters are, in order, decimal
// symbol, negative sign and group separator.
void CKXCurcyPopup::SetNumberFormat(const KXPopupNumberFormat& format) {
    if (format.fractionDigits >= 0) SetPrecision(format.fractionDigits);
    if (format.formatChars[0] != 0) SetDecimalSymbol(static_cast<char16_t>(format.formatChars[0]));
    if (format.formatChars[1] != 0) SetNegativeSign(static_cast<char16_t>(format.formatChars[1]));
    if (format.formatChars[2] != 0 && format.groupSize > 0)
        SetGrouping(static_cast<char16_t>(format.formatChars[2]), format.groupSize);
    // The field's sign position as the negative pattern that puts the sign there.
    if (format.formatValue == 1)
        SetNegativeFormat(2);
    else if (format.formatValue == 2)
        SetNegativeFormat(4);
    else if (format.formatValue == 3)
        SetNegativeFormat(1);
}

bool CKXCurcyPopup::SetCurrencySymbol(std::u16string_view symbol) {
    if (symbol.empty()) return false;
    if (symbol == m_currencySymbol) return true;
    m_currencySymbol = symbol;
    RefreshSubControls();
    return true;
}

void CKXCurcyPopup::SetReadOnly(bool readOnly) {
    // An unchanged popup-wide flag returns early and leaves the rows as their settings lines made
    // them. A changed one overrides the flags of the three rows, and controls that do not exist
    // yet pick them up in ConfigureSubControls.
    if (readOnly == m_bReadOnly) return;
    m_bReadOnly = m_codeReadOnly = m_dateReadOnly = m_amountReadOnly = readOnly;
    for (CurrencySubControl* control : {m_code.get(), m_date.get(), m_amountControl.get()})
        if (control) control->SetReadOnly(readOnly);
}

void CKXCurcyPopup::SetHostWindow(HWND host) {
    m_hostWindow = host;
    RECT rect;
    // The host's height at this moment is kept as the height for three rows, which
    // HideExchangeDate later reduces. If the rectangle cannot be read, the previous sizes stay.
    if (host && platform::GetWindowRect(host, &rect)) {
        m_client = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
        m_fullHostHeight = rect.bottom - rect.top;
    }
}

// Copies the members into the controls, so text that was typed but not yet committed is
// overwritten.
void CKXCurcyPopup::RefreshSubControls() {
    if (m_code) m_code->SetValueText(m_currencyCode);
    if (m_date) m_date->SetValueText(m_exchangeDate);
    if (m_amountControl) m_amountControl->SetValueText(m_amount);
    Invalidate();
}

// Sets the baseline for HasChanged and for Escape. The values are copied in display form, and the
// comparison in HasChanged is on that form as well.
void CKXCurcyPopup::TakeSnapshot() {
    m_savedCode = m_currencyCode;
    m_savedDate = m_exchangeDate;
    m_savedAmount = m_amount;
}

bool CKXCurcyPopup::HasChanged() const {
    return m_currencyCode != m_savedCode || m_exchangeDate != m_savedDate || m_amount != m_savedAmount;
}

void CKXCurcyPopup::OnReshow() {
    // When the popup comes back after a currency pick, the edit is still the same one, so no new
    // edit is announced. The flag is used up by this one showing.
    if (!m_requestPending) FireEvent(EVENT_CUR_EDITFIELD, VARIANT(int32_t{0}));
    m_requestPending = false;
}

// ---- Requests

CKXAtlStringArray CKXCurcyPopup::BaseRequest() const {
    // The list alternates names and values, and callers must append in pairs to keep it so. The
    // context entries come from the first ten items of ProcessCurrencyInfo, and entry 5, the row
    // id, is sent under two names.
    return CKXAtlStringArray{u"ZORCmd",
                             u"InvokeMethod",
                             u"ZORView",
                             m_context[1],
                             u"ZORApplet",
                             m_context[3],
                             u"ZORRowId",
                             m_context[5],
                             u"ZORRowIds:ZORRowId0",
                             m_context[5],
                             u"ZORReqRowId",
                             u"true",
                             u"ZORNeedContext",
                             u"false",
                             u"ZORDIC",
                             u"true",
                             u"ZORP",
                             m_context[6],
                             u"ZORSP",
                             u"true",
                             u"ZORActiveApplet",
                             u""};
}

// The values are read from the controls and not from the members, so the request carries what the
// rows show.
void CKXCurcyPopup::AppendValuePairs(CKXAtlStringArray& request) {
    request.Add(m_codeField);
    request.Add(ControlText(m_code.get()));
    request.Add(m_dateField);
    request.Add(ControlText(m_date.get()));
    std::u16string amount = ControlText(m_amountControl.get());
    // When the currency differs from the one in the snapshot, letter case aside, the amount goes
    // out without the symbol.
    if (!platform::EqualsNoCase(m_currencyCode, m_savedCode)) amount = WithoutSymbol(std::move(amount));
    request.Add(m_amountField);
    request.Add(amount);
}

void CKXCurcyPopup::FireRequest(const CKXAtlStringArray& request) {
    std::u16string text;
    CKXAxUtil::EncodeStringArray(request, text);
    FireEvent(EVENT_CUR_CALLZOR, VARIANT(BSTR(text)));
}

void CKXCurcyPopup::CurrencyPick() {
    // An engine that offers no currency pick list names no method for it, and the code is typed in its
    // row: a request for a method with no name could only fail, and would hide the popup for nothing.
    if (m_pickMethod.empty()) return;
    CKXAtlStringArray request = BaseRequest();
    request.Add(u"ZORMethod");
    request.Add(m_pickMethod);
    request.Add(u"ZORField");
    request.Add(m_codeField);
    FireRequest(request);
    // The flag is set before the window is hidden, so a FinishEdit that follows from the hiding
    // sends nothing and the edit stays open for the picked currency.
    m_requestPending = true;
    if (m_hostWindow) platform::ShowWindow(m_hostWindow, SW_HIDE);
}

bool CKXCurcyPopup::FinishEdit() {
    // While a currency pick is under way the edit is not over, and neither a write nor a close may
    // be sent.
    if (m_requestPending) return false;
    CKXAtlStringArray request = BaseRequest();
    AppendValuePairs(request);
    request.Add(u"ZORMethod");
    const bool changed = HasChanged();
    // Both outcomes send the same values and differ in the method: the write method if one of the
    // three values left the snapshot, otherwise the close method.
    request.Add(changed ? m_writeMethod : m_closeMethod);
    FireRequest(request);
    // The written values become the baseline, so a second call without further edits asks for a
    // close and not for another write.
    if (changed) TakeSnapshot();
    return changed;
}

// ---- Currency information

void CKXCurcyPopup::ProcessCurrencyInfo(const CKXAtlStringArray& items) {
    const size_t n = items.GetCount();
    // With five items or fewer there are no settings to read, and the date row goes. Six to nine
    // items set nothing. From ten on, items 0 to 9 are the context, the last is the symbol and
    // those between are lines of the form kind|value|more. With exactly ten, item 9 serves as both
    // context and symbol.
    if (n <= 5) {
        HideExchangeDate();
    } else if (n >= 10) {
        for (size_t i = 0; i < 10; ++i)
            m_context[i] = items[i];
        SetCurrencySymbol(items[n - 1]);
        bool dateLine = false;
        std::optional<size_t> amountLine;
        for (size_t i = 10; i + 1 < n; ++i) {
            CKXAtlStringArray fields;
            CKXAxUtil::SplitString(items[i], u'|', fields);
            if (fields.IsEmpty()) continue;
            // A line whose first field is no number gets kind 0 and falls through to the default.
            const int kind = platform::ParseInt32(fields[0]).value_or(0);
            // The split drops a trailing empty field, so a settings line may come shorter than its seven
            // fields: the missing ones count as empty. A line without its value is skipped.
            if (fields.GetCount() < 2) continue;
            switch (kind) {
                case 1:
                case 2:
                    ApplySettings(fields);
                    dateLine = dateLine || kind == 2;
                    break;
                case 3:
                    // The amount line is just remembered here. Its conversion needs the code and
                    // the date, which may stand further down the list. If there are several amount
                    // lines, the last one counts.
                    amountLine = i;
                    break;
                case 4:
                    m_writeMethod = fields[1];
                    break;
                case 5:
                    m_closeMethod = fields[1];
                    break;
                case 6:
                    // An empty label keeps the text that the constructor loaded.
                    if (!fields[1].empty()) m_codeLabel = fields[1];
                    break;
                case 7:
                    if (!fields[1].empty()) m_dateLabel = fields[1];
                    break;
                case 8:
                    if (!fields[1].empty()) m_amountLabel = fields[1];
                    break;
                default:
                    break;
            }
        }
        if (amountLine) {
            CKXAtlStringArray fields;
            CKXAxUtil::SplitString(items[*amountLine], u'|', fields);
            ApplySettings(fields);
        }
        // Without a date line the field has no exchange date to edit, and the popup shrinks to two
        // rows.
        if (!dateLine) HideExchangeDate();
    }
    if (m_hWnd) platform::GetClientRect(m_hWnd, &m_client);
}

// The fields have fixed positions: 1 value, 2 editable or not, 4 field name for requests, 5 pick
// method for the code, 6 display format for the amount. For example "1|USD|false||Code" sets USD,
// makes the row read-only and names the field Code; its pick method stays empty, so CurrencyPick
// does nothing.
void CKXCurcyPopup::ApplySettings(const CKXAtlStringArray& fields) {
    const int kind = platform::ParseInt32(fields[0]).value_or(0);
    if (kind == 1) {
        SetCurrencyCode(Field(fields, 1));
        m_codeReadOnly = IsFalse(fields, 2);
        m_codeField = Field(fields, 4);
        m_pickMethod = Field(fields, 5);
    } else if (kind == 2) {
        SetExchangeDate(Field(fields, 1));
        m_dateReadOnly = IsFalse(fields, 2);
        // The fourth field can hide the row even though the line is there. The date is still
        // stored, and the field name is still read for the requests.
        if (Field(fields, 3) == u"true") HideExchangeDate();
        m_dateField = Field(fields, 4);
    } else if (kind == 3) {
        // The amount converts with the previous display format, before this line's format is kept.
        SetAmount(Field(fields, 1), false);
        m_amountReadOnly = IsFalse(fields, 2);
        m_amountField = Field(fields, 4);
        m_amountFormat = Field(fields, 6);
    }
}

void CKXCurcyPopup::ProcessCurrencyChange(const CKXAtlStringArray& items) {
    // Items 5 and 6 hold the new code and symbol, so at least seven are needed.
    if (items.GetCount() <= 6 || !m_amountControl) return;
    // The amount is taken from the row and freed of the old symbol before the next lines replace
    // it. It is then converted under the new currency.
    const std::u16string amount = WithoutSymbol(ControlText(m_amountControl.get()));
    SetCurrencyCode(items[5]);
    SetCurrencySymbol(items[6]);
    SetAmount(amount, true);
    RefreshSubControls();
    // This compares with the snapshot from before the currency change. Choosing the currency the
    // popup already had, with the same amount, sends no request.
    if (HasChanged()) {
        CKXAtlStringArray request = BaseRequest();
        AppendValuePairs(request);
        request.Add(u"ZORMethod");
        request.Add(u"PostChanges");
        FireRequest(request);
        TakeSnapshot();
    }
}

// ---- Automation

HRESULT CKXCurcyPopup::GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (type != OBJTYPE_SUBCONTROL) return OLE_E_PROMPTSAVECANCELLED;
    // The names matched are the fixed ones that ConfigureSubControls describes to automation, not
    // the row labels, which Update can replace.
    CurrencySubControl* control = name.Text() == u"Currency Code"   ? m_code.get()
                                  : name.Text() == u"Exchange Date" ? m_date.get()
                                  : name.Text() == u"Amount"        ? m_amountControl.get()
                                                                    : nullptr;
    if (!control) return OLE_E_PROMPTSAVECANCELLED;
    return control->Control()->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(child));
}

HRESULT CKXCurcyPopup::GetChildNames(AUTO_OBJECTTYPE, VARIANT* names) {
    if (!names) return E_POINTER;
    SAFEARRAY array(VT_BSTR, 3);
    array.PutElement({0}, VARIANT(BSTR(m_codeLabel)));
    array.PutElement({1}, VARIANT(BSTR(m_dateLabel)));
    array.PutElement({2}, VARIANT(BSTR(m_amountLabel)));
    *names = VARIANT(std::move(array));
    return S_OK;
}

HRESULT CKXCurcyPopup::GetProperty(const BSTR& name, const VARIANT&, int16_t, VARIANT* value) {
    if (!value) return E_POINTER;
    const std::u16string& key = name.Text();
    if (key == u"CurrencyCode")
        *value = VARIANT(BSTR(m_currencyCode));
    else if (key == u"ExchangeDate")
        *value = VARIANT(BSTR(m_exchangeDate));
    else if (key == u"Amount")
        *value = VARIANT(BSTR(m_amount));
    else
        *value = VARIANT();
    return S_OK;
}

HRESULT CKXCurcyPopup::GetAutomationParent(IKXAutomation** parent) {
    if (!parent) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *parent = nullptr;
    // The popup has no automation parent of its own: it is asked of the callback, so without one
    // there is nothing to return.
    if (!m_spCallback) return E_NOINTERFACE;
    return m_spCallback->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(parent));
}

// ---- Window

void CKXCurcyPopup::OnWindowCreated() {
    // The mirrored layout comes before the controls are created, because Windows passes it on to
    // child windows at their creation.
    if (IsInRTLMode(nullptr)) SetWindowRTLLayout(m_hWnd);
    // The three field controls, made as the dialog would make them: code, date, amount.
    const CurrencySubControlFactory& testFactory = SubControlFactory();
    // A factory that returns null for a row leaves that row without a control.
    const CurrencySubControlFactory factory = testFactory ? testFactory : &FieldSubControl::Create;
    m_code = factory(m_hWnd, kCurrencyCodeId);
    m_date = factory(m_hWnd, kExchangeDateId);
    m_amountControl = factory(m_hWnd, kAmountId);
    platform::GetClientRect(m_hWnd, &m_client);
}

void CKXCurcyPopup::ReleaseSubControls() {
    for (std::unique_ptr<CurrencySubControl>* control : {&m_date, &m_code, &m_amountControl}) {
        // The callback is cleared before the popup lets go of the control, since someone else may
        // still hold a reference to it and it would go on sending events here. A second call finds
        // null pointers and does nothing, so WM_DESTROY and the destructor can both come here.
        if (*control && (*control)->Control()) (*control)->Control()->ClearCallbackInterface();
        control->reset();
    }
}

void CKXCurcyPopup::ConfigureSubControls() {
    auto describe = [](std::u16string_view name, const std::u16string& label, std::u16string_view uiType) {
        std::u16string text;
        CKXAxUtil::EncodeStringArray(
            CKXAtlStringArray{std::u16string(name), label, u"N", std::u16string(uiType), u"",
                              u"OBJTYPE_SUBCONTROL", u"N"},
            text);
        return text;
    };
    // Type, value, read-only state and focus are set before the callback is connected, so what
    // they trigger does not arrive in OnControlEvent as if the user had done it.
    auto configure = [&](CurrencySubControl& control, int32_t type, const std::u16string& value,
                         bool readOnly, int16_t callbackId, std::u16string_view name,
                         const std::u16string& label, std::u16string_view uiType) {
        control.SetControlTypeCode(type);
        control.SetValueText(value);
        control.SetReadOnly(readOnly);
        // The currency code is the first row, and editing starts there.
        if (callbackId == 0) control.FocusEditWindow(true);
        control.Control()->SetCallbackInterface(static_cast<IKXControlUI*>(this), callbackId);
        if (m_spAutomation) {
            platform::ComPtr<IKXAutomation> parent;
            GetAutomationParent(parent.Receive());
            control.Control()->SetAutomationProperties(m_spApp.Get(), parent.Get(),
                                                       BSTR(describe(name, label, uiType)));
        }
    };
    auto configureAmount = [&] {
        configure(*m_amountControl, kTypeNumber, m_amount, m_amountReadOnly, 2, u"Amount", m_amountLabel,
                  u"number");
        const int32_t p = m_negativePattern;
        // Reduces the eight patterns to three positions: 1 for a sign before the number, 2 for one
        // after it, 3 for parentheses. It undoes the mapping in the popup's own SetNumberFormat:
        // position 2 is kept there as pattern 4 and comes out here as 2 again.
        const int32_t signPosition = (p == 2 || p == 3 || p == 6) ? 1 : (p == 4 || p == 7 || p == 8) ? 2 : 3;
        m_amountControl->SetNumberFormat(m_precision, m_decimalSymbol, m_negativeSign, m_groupSeparator,
                                         m_groupSize, signPosition);
    };
    // Layout calls this on each pass, but the full setup runs once. Repeating it would take the
    // focus back to the code row at every resize.
    if (!m_subControlsConfigured) {
        m_subControlsConfigured = true;
        m_reconfigureAmount = false;
        if (m_code)
            configure(*m_code, kTypePickList, m_currencyCode, m_codeReadOnly, 0, u"Currency Code",
                      m_codeLabel, u"text");
        if (m_date)
            configure(*m_date, kTypeDate, m_exchangeDate, m_dateReadOnly, 1, u"Exchange Date", m_dateLabel,
                      u"date");
        if (m_amountControl) configureAmount();
    } else if (m_reconfigureAmount && m_amountControl) {
        m_reconfigureAmount = false;
        // The old connection is cut first, so that setting the value again raises no event in the
        // popup.
        m_amountControl->Control()->ClearCallbackInterface();
        configureAmount();
    }
}

void CKXCurcyPopup::Layout(HDC hdc) {
    const int W = m_client.right - m_client.left;
    const int H = m_client.bottom - m_client.top;
    // Returning with the dirty flag still set lets the next OnDraw try again once there is an
    // area.
    if (W <= 0 || H <= 0) return;
    if (!m_font) {
        // Turns points into a pixel height in whole numbers: 8.5 points at 96 dpi is 96 * 8500 /
        // 72000 = 11. The minus sign asks GDI for the character height without internal leading.
        const int height =
            -(platform::GetDeviceCaps(hdc, LOGPIXELSY) * static_cast<int>(m_fontSize * 1000) / 72000);
        m_font = CreatePopupFont(m_fontName, height, m_weight, m_italic);
    }
    const int B = m_borderWidth;
    const int rows = m_exchangeDateHidden ? 2 : 3;
    m_labelWidth = W - static_cast<int>(W * 0.6);
    const int L = m_labelWidth;
    // With W 250, H 80 and B 1 the labels get 250 - 150 = 100 pixels and three rows get (80 - 8 -
    // 2) / 3 = 23 each, so they run from 3 to 26, 28 to 51 and 53 to 76. The minimum of 10 keeps
    // rows visible in a very low window.
    const int h = std::max((H - (B + rows) * 2 - 2) / rows, 10);
    m_rcCode = {L, B + 2, W - B - 2, B + 2 + h};
    if (!m_exchangeDateHidden)
        m_rcDate = {L, m_rcCode.bottom + 2, W - B - 2, m_rcCode.bottom + 2 + h};
    else
        m_rcDate = {L, m_rcCode.bottom, L, m_rcCode.bottom};
    // A hidden date row has no height and starts at the bottom of the code row, so the amount
    // moves up into its place with the same 2 pixel gap.
    m_rcAmount = {L, m_rcDate.bottom + 2, W - B - 2, m_rcDate.bottom + 2 + h};

    // Configuring comes before placing, so the controls have their type by the time they are
    // sized.
    ConfigureSubControls();
    if (m_code && m_date && m_amountControl) {
        const std::pair<CurrencySubControl*, const RECT*> rows3[] = {
            {m_code.get(), &m_rcCode}, {m_date.get(), &m_rcDate}, {m_amountControl.get(), &m_rcAmount}};
        for (const auto& [control, rect] : rows3) {
            HWND window = control->Window();
            if (!window) continue;
            const int width = rect->right - rect->left;
            const int height = rect->bottom - rect->top;
            HWND parent = platform::GetParent(window);
            // A control that sits directly in the popup or the host moves to its row. If it has a
            // window of its own around it, that window takes the row and the control fills it from
            // 0, 0.
            if (parent == m_hWnd || parent == m_hostWindow) {
                platform::MoveWindow(window, rect->left, rect->top, width, height, true);
            } else {
                platform::MoveWindow(parent, rect->left, rect->top, width, height, false);
                platform::MoveWindow(window, 0, 0, width, height, true);
            }
        }
    }
    m_layoutDirty = false;
}

void CKXCurcyPopup::HideExchangeDate() {
    m_exchangeDateHidden = true;
    if (m_hostWindow) {
        const int B = m_borderWidth;
        // Takes one row and its gap off the full height: 80 with B 1 gives 80 - 23 - 2 = 55, where
        // Layout again finds rows of (55 - 6 - 2) / 2 = 23. Counting from m_fullHostHeight and not
        // from the current height keeps a second call from shrinking the window again.
        const int height = m_fullHostHeight - (m_fullHostHeight - 2 * B - 8) / 3 - 2;
        RECT host;
        platform::GetWindowRect(m_hostWindow, &host);
        if (host.bottom - host.top != height) {
            platform::MoveWindow(m_hostWindow, host.left, host.top, host.right - host.left, height, true);
            if (m_hWnd) platform::MoveWindow(m_hWnd, 0, 0, host.right - host.left, height, true);
        }
        m_client.bottom = m_client.top + height;
    }
    m_layoutDirty = true;
    Invalidate();
}

HRESULT CKXCurcyPopup::OnDraw(HDC hdc, const RECT* bounds) {
    if (!hdc || !bounds) return E_INVALIDARG;
    m_client = *bounds;
    // Layout waits for the drawing because it needs a device context to size the font.
    if (m_layoutDirty) Layout(hdc);
    FillSolidRect(hdc, m_client, m_bgColor);
    DrawBorder(hdc, m_client, m_borderWidth, m_borderColor);
    // The previous font is selected again at the end, since a font must not stay selected in a
    // device context that belongs to the caller.
    HGDIOBJ old = m_font ? platform::SelectObject(hdc, m_font) : nullptr;
    platform::SetTextColor(hdc, m_textColor);
    platform::SetBkColor(hdc, m_bgColor);
    platform::SetBkMode(hdc, OPAQUE);
    const std::pair<const std::u16string*, const RECT*> labels[] = {
        {&m_codeLabel, &m_rcCode}, {&m_dateLabel, &m_rcDate}, {&m_amountLabel, &m_rcAmount}};
    for (const auto& [label, row] : labels) {
        if (row == &m_rcDate && m_exchangeDateHidden) continue;
        // The label ends 4 pixels before its control: with a label width of 100, right-aligned
        // text stops at 96.
        RECT rect{m_client.left, row->top, m_labelWidth - 4, row->bottom};
        platform::DrawText(hdc, *label + u":", &rect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (old) platform::SelectObject(hdc, old);
    return S_OK;
}

// Hands a mouse message on the popup's own surface to the control of the row under it. Points
// outside the rows, and rows without a live window, are not forwarded.
LRESULT CKXCurcyPopup::RouteMouse(UINT message, WPARAM wParam, int x, int y) {
    const std::pair<CurrencySubControl*, const RECT*> rows[] = {
        {m_code.get(), &m_rcCode}, {m_date.get(), &m_rcDate}, {m_amountControl.get(), &m_rcAmount}};
    for (const auto& [control, rect] : rows) {
        if (!PointInRect(*rect, x, y) || !control || !control->Window() ||
            !platform::IsWindow(control->Window()))
            continue;
        // The focus moves before the click is forwarded, so the control already has it when it
        // handles the button.
        if (message == WM_LBUTTONDOWN && !control->HasFocusWithin()) control->FocusEditWindow(true);
        // The point is shifted to the row's corner: 110, 35 in a row that starts at 100, 28
        // arrives as 10, 7.
        return platform::SendMessage(control->Window(), message, wParam,
                                     MakePoint(x - rect->left, y - rect->top));
    }
    if (message == WM_MOUSEMOVE) platform::SetCursor(platform::LoadCursor(platform::IDC_ARROW));
    return 0;
}

LRESULT CKXCurcyPopup::OnAccelerator(WPARAM key, LPARAM keyMessage) {
    if (key != kKeyEnter && key != kKeyEscape) return 0;
    // The message number travels in the LPARAM. The action runs on the key press alone, but the
    // return value claims the other messages of these two keys as well, so they do not reach the
    // controls.
    if (static_cast<UINT>(keyMessage) == WM_KEYDOWN) {
        if (key == kKeyEscape) {
            const std::u16string code = m_savedCode;
            const std::u16string date = m_savedDate;
            const std::u16string amount = m_savedAmount;
            SetCurrencyCode(code);
            // The saved date is in display form already: converting it again could lose it.
            m_exchangeDate = date;
            SetAmount(amount, true);
            RefreshSubControls();
        }
        // Enter comes here too, without the restore above, so the current values stay in place.
        FireEvent(EVENT_CUR_CANCEL, VARIANT(int32_t{0}));
    }
    return m_acceleratorMessage;
}

bool CKXCurcyPopup::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Accelerator messages are picked out before the switch, so the cases below do not see them.
    if (RouteAccelerator(message, wParam, lParam, result)) return true;
    result = 0;
    switch (message) {
        case WM_SIZE:
            platform::GetClientRect(m_hWnd, &m_client);
            // The rows are not moved here: the flag leaves that to the next OnDraw.
            m_layoutDirty = true;
            Invalidate();
            return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
            result = RouteMouse(message, wParam, PointX(lParam), PointY(lParam));
            return true;
        case WM_ERASEBKGND: {
            // With no client area known yet, the default handling erases the background. Otherwise
            // the result of 1 tells Windows that it has been done.
            if (platform::IsRectEmpty(m_client)) return false;
            if (HDC hdc = reinterpret_cast<HDC>(wParam)) FillSolidRect(hdc, m_client, m_bgColor);
            result = 1;
            return true;
        }
        case WM_DESTROY:
            // The sub-controls hold this popup as their callback: they go with the window.
            ReleaseSubControls();
            return true;
        default:
            return false;
    }
}
