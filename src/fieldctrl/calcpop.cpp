/*
 * Runs a calculator popup: it turns mouse, keyboard and automation input into key presses,
 * computes with them and tells its host through events. The input paths end in PressKey, which
 * edits the typed text m_entry, combines it with m_accumulator under the operator in m_pending,
 * and stores the outcome in m_value. Numbers exist in three forms, a double, a plain text with "-"
 * and ".", and a localized display text; FormatValue and LocalizeText lead towards the display,
 * DelocalizeText and ParseDisplayText back. The first OnDraw with a usable size runs
 * CalculateLayout, which creates the display window and fills the key array, so key lookups find
 * nothing before that. Later size changes only mark the layout dirty, and the next draw recomputes
 * it.
 */
#include "fieldctrl/calcpop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/locale_info.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

using namespace popup_detail;

namespace {

constexpr DWORD kEditAutoHScroll = 0x0080;
constexpr DWORD kEditRight = 0x0002;
constexpr UINT kEditSetSel = 0x00B1;
// The room between the display's number and its border, and beside a key's label within its edges.
constexpr int kDisplayMargin = 3;
constexpr int kLabelMargin = 2;
constexpr UINT kHandCursor = 201;
constexpr uint32_t kPressFeedbackMs = 100;
// Compared with the length of the whole entry text, so a "-" and a "." use up places too:
// "-12345678.90" is full at twelve characters.
constexpr size_t kMaxDigits = 12;
// Display texts of this length or longer are refused by ParseDisplayText before any conversion.
constexpr size_t kMaxEntry = 100;

// The key grid, row by row.
constexpr std::array<std::pair<int32_t, std::u16string_view>, 20> kKeyTable{{
    {8, u"7"}, {9, u"8"},       {10, u"9"}, {16, u"/"}, {19, u"CE"},  //
    {5, u"4"}, {6, u"5"},       {7, u"6"},  {15, u"*"}, {20, u"C"},   //
    {2, u"1"}, {3, u"2"},       {4, u"3"},  {14, u"-"}, {17, u"%"},   //
    {1, u"0"}, {12, u"\u00B1"}, {11, u"."}, {13, u"+"}, {21, u"="},
}};

// The label of the decimal point key, read once per process.
std::u16string_view PointLabel() {
    // Static because the returned view is kept in Key::label, so the string must outlive the
    // popups that point into it.
    static const std::u16string label = [] {
        std::u16string text;
        CKXAxUIProperty::GetProperty(u"LOCAL_NUMBER_DECIMAL", text);
        return text.empty() ? std::u16string(u".") : text;
    }();
    return label;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Each row ties an attribute id to a member or a look setting, with flags for what a change must
// redo. The fraction digits go through a setter instead, because negative input has to be
// normalized and the display text rewritten.
const CKXCalcPopup::Attribute CKXCalcPopup::kAttributes[] = {
    Attribute::Color(CALC_ATTR_BGCOLOR, &CKXCalcPopup::m_bgColor, kRepaint),
    Attribute::Color(CALC_ATTR_BORDERCOLOR, &CKXCalcPopup::m_borderColor, kRepaint),
    Attribute::Look(CALC_ATTR_BORDERWIDTH, PopupAttributeKind::BorderWidth, kRelayout | kRepaint),
    Attribute::Color(CALC_ATTR_BUTTONCOLOR, &CKXCalcPopup::m_buttonColor, kRepaint),
    Attribute::Look(CALC_ATTR_FONTNAME, PopupAttributeKind::FontName, kNewFont | kRelayout | kRepaint),
    Attribute::Look(CALC_ATTR_FONTSIZE, PopupAttributeKind::FontSize, kNewFont | kRelayout),
    Attribute::Look(CALC_ATTR_FONTSTYLE, PopupAttributeKind::FontStyle, kNewFont | kRelayout),
    Attribute::Number(CALC_ATTR_FRACTIONDIGITS, &CKXCalcPopup::m_fractionDigits,
                      &CKXCalcPopup::SetFractionDigitsAttribute, VT_I2),
    Attribute::Color(CALC_ATTR_HILIGHTCOLOR, &CKXCalcPopup::m_hilightColor, kRepaint),
    Attribute::Color(CALC_ATTR_SHADOWCOLOR, &CKXCalcPopup::m_shadowColor, kRepaint),
    Attribute::Color(CALC_ATTR_TEXTCOLOR, &CKXCalcPopup::m_textColor, kRepaint),
};

CKXCalcPopup::CKXCalcPopup()
    : PopupControl(PopupLook{RGB(0xFF, 0xFF, 0xFF), RGB(0x00, 0x33, 0x99), RGB(0x00, 0x33, 0x99), u"Tahoma",
                             9.0, 700}),
      m_buttonColor(RGB(0xCE, 0xDB, 0xEF)),
      m_hilightColor(RGB(0xFF, 0xFF, 0xFF)),
      m_shadowColor(RGB(0x00, 0x33, 0x99)) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, CalcPopupTraceTexts[0]);
    // The member initializers set the blue scheme; this display mode replaces three of those
    // colors with grey and black.
    if (GetDisplayColorMode() == 1) {
        m_bgColor = RGB(0xC0, 0xC0, 0xC0);
        m_buttonColor = RGB(0xC0, 0xC0, 0xC0);
        m_shadowColor = RGB(0, 0, 0);
    }
    // These separators shape the number in the display. The point key's label comes from a
    // different property, so the two characters can differ; m_entry holds "." in either case.
    std::u16string text;
    if (CKXAxUIProperty::GetProperty(u"LOCAL_CURRENCY_DECIMAL", text) && !text.empty())
        m_decimalSeparator = text[0];
    if (CKXAxUIProperty::GetProperty(u"LOCAL_CURRENCY_SEPARATOR", text) && !text.empty())
        m_groupSeparator = text[0];
    m_negativeSign = GetLocaleInfoChar(platform::LOCALE_SNEGATIVESIGN, u'-');
    m_groupSize = GetLocaleInfoInt(platform::LOCALE_SGROUPING, 3);
    const int negative = GetLocaleInfoInt(platform::LOCALE_INEGNUMBER, 1);
    // Reduces the locale's five negative styles to the three LocalizeText can write: 3 is
    // parentheses, 2 a trailing sign, 1 a leading sign. The locale styles with a space between
    // sign and number (2 and 4) lose that space.
    m_negativeFormat = negative == 0 ? 3 : (negative == 3 || negative == 4) ? 2 : 1;
}

CKXCalcPopup::~CKXCalcPopup() {
    // The display goes with the popup's window, which no longer reaches this object from here on.
    DestroyObjectWindow();
    // The label font is a second font owned by this class, apart from the popup's m_font, so it
    // needs its own release.
    if (m_labelFont) platform::DeleteObject(m_labelFont);
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, CalcPopupTraceTexts[1]);
}

HRESULT CreateCalcPopup(const IID& iid, void** object) { return CKXCalcPopup::CreateInstance(iid, object); }

// ---- IKXCalcPopup

HRESULT CKXCalcPopup::GetAttribute(CALC_ATTRIBUTE attribute, VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *value =
        ReadAttribute(kAttributes, attribute).value_or(VARIANT());  // the ids without a meaning read empty
    return S_OK;
}

HRESULT CKXCalcPopup::SetAttribute(CALC_ATTRIBUTE attribute, const VARIANT& value) {
    // A null variant is refused before the table is consulted, so no attribute can be set to null.
    if (value.vt() == VT_NULL) return E_POINTER;
    return WriteAttribute(kAttributes, attribute, value).value_or(S_OK);  // the others: accepted and ignored
}

HRESULT CKXCalcPopup::SetFractionDigitsAttribute(int32_t digits) {
    // Any negative count becomes -1, the mark for the free format in FormatValue that shows as
    // many decimals as the number needs.
    SetFractionDigits(digits < 0 ? -1 : digits);
    return S_OK;
}

HRESULT CKXCalcPopup::SetAutomationInterface(IKXApp* application, IKXAutomation* automation) {
    return TakeAutomation(application, automation);
}

// Plays a recorded key by sending a real click to the middle of the key whose label is the first
// array element. The label must match exactly, including the localized point. Before the first
// layout the keys have no ids, so the request ends in E_INVALIDARG. S_OK means the click was sent,
// not that the press was accepted.
HRESULT CKXCalcPopup::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT*) {
    if (request != REQID_CLOSEPOPUP && request != REQID_SELECTCALCKEY) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    if (param.vt() != (VT_ARRAY | VT_VARIANT) || !param.parray()) return E_INVALIDARG;
    // The local reference keeps the application alive while the click runs event handlers, and
    // makes both NotifyTimer calls reach the same object. From here on there is no early return,
    // so the call with 0 is matched by the call with 1.
    platform::ComPtr<IKXApp> app = m_spApp;
    if (app) app->NotifyTimer(0);
    HRESULT hr = E_INVALIDARG;
    VARIANT first;
    if (SUCCEEDED(param.parray()->GetElement({0}, &first)) && first.vt() == VT_BSTR) {
        if (const Key* key = KeyByLabel(first.bstrVal().Text()); key && m_hWnd) {
            const LPARAM point = MakePoint(key->rect.left + (key->rect.right - key->rect.left) / 2,
                                           key->rect.top + (key->rect.bottom - key->rect.top) / 2);
            // Both messages are needed: the button down only starts tracking the key, and the
            // button up performs the press.
            platform::SendMessage(m_hWnd, WM_LBUTTONDOWN, 0, point);
            platform::SendMessage(m_hWnd, WM_LBUTTONUP, 0, point);
            hr = S_OK;
        }
    }
    if (app) app->NotifyTimer(1);
    return hr;
}

HRESULT CKXCalcPopup::GetProperty(const BSTR& name, const VARIANT&, int16_t, VARIANT* value) {
    if (!value) return E_POINTER;
    *value = name.Text() == u"CalcValue" ? VARIANT(m_value) : VARIANT();
    return S_OK;
}

HRESULT CKXCalcPopup::get_value(BSTR* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    const std::optional<std::u16string> text = GetDisplayText();
    // In the error state there is no number to report, so the caller gets a failure rather than
    // the last value.
    if (!text) return E_FAIL;
    *value = BSTR(*text);
    return S_OK;
}

HRESULT CKXCalcPopup::put_value(const BSTR& value) {
    return SetValueText(value.Text()) ? S_OK : E_INVALIDARG;
}

// ---- Direct operations

bool CKXCalcPopup::SetValueText(std::u16string_view text) {
    if (text.empty()) return false;
    const std::optional<double> number = ParseDisplayText(text);
    if (!number) return false;
    return SetNumber(*number);
}

void CKXCalcPopup::SetReadOnly(bool readOnly) {
    if (readOnly == m_bReadOnly) return;
    m_bReadOnly = readOnly;
    if (!m_display) return;
    LONG_PTR style = platform::GetWindowLongPtr(m_display, GWL_STYLE);
    style = readOnly ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY));
    platform::SetWindowLongPtr(m_display, GWL_STYLE, style);
}

// Each field has a value that means "keep the current setting": a negative digit count, a zero
// sign character, a format outside 1 to 3.
void CKXCalcPopup::SetNumberFormat(const KXPopupNumberFormat& format) {
    if (format.fractionDigits >= 0) SetFractionDigits(format.fractionDigits);
    if (format.formatChars[1] != 0) SetNegativeSign(static_cast<char16_t>(format.formatChars[1]));
    if (format.formatValue >= 1 && format.formatValue <= 3) SetNegativeFormat(format.formatValue);
}

bool CKXCalcPopup::SetFractionDigits(int digits) {
    if (digits != m_fractionDigits) {
        m_fractionDigits = digits;
        UpdateDisplay();
    }
    return true;
}

bool CKXCalcPopup::SetNegativeSign(char16_t sign) {
    if (sign == 0) return false;
    if (sign != m_negativeSign) {
        m_negativeSign = sign;
        UpdateDisplay();
    }
    return true;
}

bool CKXCalcPopup::SetNegativeFormat(int format) {
    if (format != m_negativeFormat) {
        m_negativeFormat = format;
        UpdateDisplay();
    }
    return true;
}

// Puts in a number from outside. The operator waiting and the typed text are dropped, since they
// belonged to the previous calculation; with m_entry empty the display shows the formatted
// m_value.
bool CKXCalcPopup::SetNumber(double number) {
    m_value = number;
    m_pending = 0;
    m_accumulator = 0;
    m_entry.clear();
    UpdateDisplay();
    return true;
}

// ---- Number texts

std::string CKXCalcPopup::FormatValue(double value) const {
    // Wide enough for the longest "%f" text of a finite double: a sign, 309 integer digits, the
    // point and six decimals.
    char buffer[512];
    if (m_fractionDigits >= 0) {
        std::snprintf(buffer, sizeof buffer, "%.*f", m_fractionDigits, value);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%f", value);
    std::string text = buffer;
    // At most 16 significant digits once the point is reached; the integer part is never cut.
    int digits = 0;
    bool pointSeen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') pointSeen = true;
        if (IsDigit(text[i])) ++digits;
        // Cuts without rounding. 123456789012.345678 has twelve integer digits, so four decimals
        // survive: 123456789012.3456. With more than 16 integer digits the cut falls on the point
        // itself and the whole number is left.
        if (pointSeen && digits > 16) {
            text.resize(i);
            break;
        }
    }
    // Only a text that still has its point may lose zeros; without this test 100 would shrink to
    // 1.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// Turns plain text into display text: the point is replaced, group separators are inserted into
// the integer part, and the "-" is rewritten in the chosen negative format. It works on
// characters, so a half-typed "1." keeps its point.
std::u16string CKXCalcPopup::LocalizeText(std::string_view plain) const {
    const bool negative = !plain.empty() && plain.front() == '-';
    int integerDigits = 0;
    for (char c : plain) {
        if (c == '.') break;
        if (c != '-') ++integerDigits;
    }
    bool grouping = m_groupSize >= 2 && m_groupSeparator != 0 && integerDigits > m_groupSize;
    // Shifts the count so that groups line up from the right. For 1234567 in groups of 3 the
    // offset is 3 - 1 = 2, so separators fall before index 1 and index 4, giving 1,234,567.
    const int offset = grouping ? m_groupSize - (integerDigits % m_groupSize) : 0;
    std::u16string text;
    if (negative) {
        if (m_negativeFormat == 3) text += u'(';
        if (m_negativeFormat == 1) text += m_negativeSign;
    }
    int index = 0;
    for (char c : plain) {
        if (c == '-') continue;
        if (c == '.') {
            text += m_decimalSeparator;
            // Decimals are not grouped.
            grouping = false;
            continue;
        }
        // The test for index 0 prevents a leading separator: 123456 has offset 3, which is already
        // a multiple of the group size at the first digit.
        if (grouping && index > 0 && (offset + index) % m_groupSize == 0) text += m_groupSeparator;
        text += static_cast<char16_t>(static_cast<unsigned char>(c));
        if (grouping) ++index;
    }
    if (negative) {
        if (m_negativeFormat == 3) text += u')';
        if (m_negativeFormat == 2) text += m_negativeSign;
    }
    return text;
}

// The reverse of LocalizeText, but tolerant: a "(" or the negative sign anywhere makes the number
// negative, and characters other than digits and the decimal separator are dropped. With "," as
// decimal separator "1.234,50-" becomes "-1234.50". A text without a digit gives no result.
std::optional<std::string> CKXCalcPopup::DelocalizeText(std::u16string_view display) const {
    std::string plain;
    if (display.find(u'(') != std::u16string_view::npos ||
        display.find(m_negativeSign) != std::u16string_view::npos)
        plain += '-';
    bool digit = false;
    for (char16_t c : display) {
        if (c == m_decimalSeparator) {
            plain += '.';
        } else if (c >= u'0' && c <= u'9') {
            plain += static_cast<char>(c);
            digit = true;
        }
    }
    if (!digit) return std::nullopt;
    return plain;
}

std::optional<double> CKXCalcPopup::ParseDisplayText(std::u16string_view display) const {
    if (display.size() >= kMaxEntry) return std::nullopt;
    const std::optional<std::string> plain = DelocalizeText(display);
    if (!plain) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(plain->c_str(), &end);
    // The whole text must convert. Two decimal separators, as in "1.2.3", stop strtod early and
    // the text is refused.
    if (end != plain->c_str() + plain->size()) return std::nullopt;
    return number;
}

std::optional<std::u16string> CKXCalcPopup::GetDisplayText() const {
    if (m_error) return std::nullopt;
    // Built from m_value and not from the typed entry, so the text has the set fraction digits
    // even while the user is still typing.
    return LocalizeText(FormatValue(m_value));
}

void CKXCalcPopup::UpdateDisplay() {
    if (!m_display) return;
    // While an entry is being typed its own text is shown, so "1." or "1.50" stays as entered;
    // otherwise the formatted value is.
    platform::SetWindowText(m_display, LocalizeText(m_entry.empty() ? FormatValue(m_value) : m_entry));
}

double CKXCalcPopup::EntryValue() const {
    char* end = nullptr;
    const double number = std::strtod(m_entry.c_str(), &end);
    // An entry that is not yet a number, such as "-" or ".", counts as 0. "5." converts completely
    // and gives 5.
    return end == m_entry.c_str() + m_entry.size() ? number : 0.0;
}

// ---- Keys

const CKXCalcPopup::Key* CKXCalcPopup::FindKey(int32_t id) const {
    for (const Key& key : m_keys)
        if (key.id == id) return &key;
    return nullptr;
}

CKXCalcPopup::Key* CKXCalcPopup::KeyByLabel(std::u16string_view label) {
    for (Key& key : m_keys)
        if (key.id != 0 && key.label == label) return &key;
    return nullptr;
}

CKXCalcPopup::Key* CKXCalcPopup::KeyAt(int x, int y) {
    for (Key& key : m_keys)
        if (key.id != 0 && PointInRect(key.rect, x, y)) return &key;
    return nullptr;
}

int CKXCalcPopup::FireEvent(EVENTTYPE event, VARIANT data) {
    // The calculator only tells agreement (2) from anything else (0).
    return PopupControl::FireEvent(event, std::move(data)) == 2 ? 2 : 0;
}

VARIANT CKXCalcPopup::TextData(std::u16string_view text) const {
    return MakeVariantArray({VARIANT(BSTR(text))});
}

void CKXCalcPopup::Beep() { platform::MessageBeep(MB_ICONEXCLAMATION); }

// Enters the error state: the message takes the place of the number and the waiting operation is
// dropped. Until m_error is lifted GetDisplayText returns nothing and PressKey refuses most keys.
// Without an application or its locale the message stays empty.
void CKXCalcPopup::DivisionFailure() {
    std::u16string message;
    platform::ComPtr<IKXApp> app;
    platform::ComPtr<IAxLocale> locale;
    if (GetAxApp(app.Receive()) && app && SUCCEEDED(app->GetLocale(locale.Receive())) && locale) {
        BSTR text;
        locale->GetLocalString(BSTR(u"IDS_CLIENT_ERROR_CALC_DIVIDEBYZERO"), &text);
        message = text.Text();
    } else {
        KX_ASSERT_FAILED();
    }
    // Written straight to the window, because UpdateDisplay would put a number there.
    if (m_display) platform::SetWindowText(m_display, message);
    m_accumulator = 0;
    m_error = true;
    m_pending = 0;
    m_newEntry = true;
    Beep();
}

// The calculation proper. m_entry is the text being typed, m_newEntry says that the next digit
// starts a new number, and m_pending is the operator waiting for its right operand, with the left
// one in m_accumulator. Operators run strictly in order of entry: 2 + 3 * 4 = gives 20.
void CKXCalcPopup::PressKey(const Key& key) {
    const int32_t id = key.id;
    // The host is asked first and can veto the press: with any answer but 2 nothing has been
    // changed or recorded.
    if (FireEvent(EVENT_CALC_BUTTON, TextData(key.label)) != 2) return;
    FireRecorderEventWhileRecording(REQID_SELECTCALCKEY, m_spAutomation.Get(), u"SelectCalcKey", key.label);
    m_entryAllocated = true;
    // An empty entry means the number shown is the operand. After 12 was set from outside,
    // pressing + takes 12 as the left side.
    if (m_entry.empty()) m_entry = FormatValue(m_value);

    if (m_error) {
        // "=" reports an empty text instead of a number and leaves the error standing; only CE and
        // C get past this block.
        if (id == KEY_EQUALS) {
            FireEvent(EVENT_CALC_EQUAL, TextData(u""));
            if (m_display) platform::SendMessage(m_display, WM_CLEAR, 0, 0);
            return;
        }
        if (id != KEY_CLEARENTRY && id != KEY_CLEAR) return;
        m_error = false;
    }
    auto startEntry = [this] {
        // After an operator, "=", "%", CE or C the old text goes and the key begins a new number;
        // otherwise the key adds to what is there.
        if (m_newEntry) {
            m_entry.clear();
            m_newEntry = false;
        }
    };
    if (id >= 1 && id <= 10) {
        startEntry();
        if (m_entry.size() >= kMaxDigits) {
            Beep();
            return;
        }
        // Digit ids are one above their digit, so id 8 adds "7".
        m_entry += static_cast<char>('0' + id - 1);
    } else if (id == KEY_SIGN) {
        startEntry();
        // The sign is toggled in the text, so it may come before or after the digits: both 5 ± and
        // ± 5 give "-5".
        if (!m_entry.empty() && m_entry.front() == '-')
            m_entry.erase(0, 1);
        else
            m_entry.insert(0, 1, '-');
    } else if (id == KEY_POINT) {
        startEntry();
        // A number has one point at most, so a second one is rejected with a beep and the entry
        // stays as it was.
        if (m_entry.find('.') != std::string::npos || m_entry.size() >= kMaxEntry) {
            Beep();
            return;
        }
        m_entry += '.';
    } else if (id == KEY_CLEARENTRY) {
        // Drops the typed number only. The left operand and its operator stay, so 5 + 3 CE 4 =
        // gives 9.
        m_entry = "0";
        m_newEntry = true;
    } else {
        if (m_pending != 0) {
            // No right operand has been typed since the last operator, so the new key replaces it:
            // 5 + * 3 = gives 15.
            if (m_newEntry) {
                m_pending = id;
            } else {
                const double x = EntryValue();
                // Starts as the typed number because m_pending can also hold "=" or "%", put there
                // by the replacement above. Those have no case below, and the typed number is then
                // the result.
                double result = x;
                switch (m_pending) {
                    case KEY_ADD:
                        result = x + m_accumulator;
                        break;
                    case KEY_SUBTRACT:
                        result = m_accumulator - x;
                        break;
                    case KEY_MULTIPLY:
                        result = x * m_accumulator;
                        break;
                    case KEY_DIVIDE:
                        // C must reset the calculator even when the divisor is 0, so it does not
                        // run into the error; the quotient is set to 0 and discarded further down.
                        if (x == 0 && id != KEY_CLEAR) {
                            DivisionFailure();
                            return;
                        }
                        result = x == 0 ? 0 : m_accumulator / x;
                        break;
                    default:
                        break;
                }
                // The result passes through its text, so each step is rounded to the shown
                // decimals. With two fraction digits 1 / 3 is kept as 0.33, and * 3 = then gives
                // 0.99.
                m_entry = FormatValue(result);
                m_accumulator = 0;
                m_pending = 0;
            }
        }
        // The range test relies on the four operator ids being consecutive, from KEY_ADD (13) to
        // KEY_DIVIDE (16).
        if (id >= KEY_ADD && id <= KEY_DIVIDE) {
            m_accumulator = EntryValue();
            m_pending = id;
        } else if (id == KEY_PERCENT) {
            // A waiting operation has been settled above, so the hundredth is taken of its result:
            // 50 * 10 % makes 500 and then 5.
            m_entry = FormatValue(EntryValue() * 0.01);
        } else if (id == KEY_CLEAR) {
            m_entry = "0";
            m_accumulator = 0;
            m_pending = 0;
        }
        m_newEntry = true;
    }

    // m_value follows every accepted key, digits included. The entry must be read before it is
    // cleared, and cleared before UpdateDisplay, which then shows the formatted value.
    m_value = EntryValue();
    if (m_newEntry) m_entry.clear();
    UpdateDisplay();
    const std::u16string display = GetDisplayText().value_or(u"");
    FireEvent(EVENT_CALC_NEWVALUE, TextData(display));
    // The new value is announced first, so a handler of the "=" event can count on the value event
    // having come before it.
    if (id == KEY_EQUALS) FireEvent(EVENT_CALC_EQUAL, TextData(display));
}

// Shows a press that has no button-up of its own, from the keyboard or a double click. The window
// is painted at once, because the pause below holds up the message loop and a queued repaint would
// come too late to be seen.
void CKXCalcPopup::PressWithFeedback(Key& key) {
    key.pressed = true;
    Invalidate(&key.rect);
    if (m_hWnd) platform::UpdateWindow(m_hWnd);
    PressKey(key);
    platform::CurrentClock().Sleep(kPressFeedbackMs);
    key.pressed = false;
    Invalidate(&key.rect);
    // The handle is tested again because the event handlers called by PressKey may have closed the
    // window.
    if (m_hWnd) platform::UpdateWindow(m_hWnd);
}

// ---- Layout and drawing

void CKXCalcPopup::CalculateLayout(HDC hdc) {
    const int W = m_bounds.right - m_bounds.left;
    const int H = m_bounds.bottom - m_bounds.top;
    if (W <= 0 || H <= 0) return;
    const int B = m_borderWidth;
    if (!m_font) {
        m_fontName = StyleFontFace(m_fontName);
        // Points to pixels; the negative sign asks for character height rather than cell height. 9
        // points at 96 dpi give -12.
        const int height = -static_cast<int>(platform::GetDeviceCaps(hdc, LOGPIXELSY) * m_fontSize / 72.0);
        m_font = CreatePopupFont(m_fontName, height, m_weight, m_italic);
    }
    HGDIOBJ old = platform::SelectObject(hdc, m_font);
    SIZE ay{0, 0};
    platform::GetTextExtentPoint32(hdc, u"Ay", &ay);
    platform::SelectObject(hdc, old);
    const int th = ay.cy;
    const int b1 = B + 1;
    // The text height with the border and one free pixel above and below. A border of 1 and a text
    // height of 15 make 19, and the display lies from 2 to 17.
    m_displayHeight = 2 * b1 + th;
    m_rcDisplay = {b1, b1, W - b1, b1 + th};
    // The window can only be made here, since its height depends on the measured font. Later
    // layouts move the existing one.
    if (!m_display && m_hWnd) {
        m_display =
            platform::CreateWindowEx(0, u"Edit", LocalizeText(FormatValue(m_value)),
                                     WS_CHILD | WS_VISIBLE | ES_READONLY | kEditAutoHScroll | kEditRight,
                                     m_rcDisplay.left, m_rcDisplay.top, m_rcDisplay.right - m_rcDisplay.left,
                                     m_rcDisplay.bottom - m_rcDisplay.top, m_hWnd);
    } else if (m_display) {
        platform::MoveWindow(m_display, m_rcDisplay.left, m_rcDisplay.top,
                             m_rcDisplay.right - m_rcDisplay.left, m_rcDisplay.bottom - m_rcDisplay.top,
                             true);
    }
    if (m_display) {
        // Sent with each layout, because a changed font attribute may have given m_font a new
        // handle.
        platform::SendMessage(m_display, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), 1);
        // The number keeps clear of the display's border.
        platform::SendMessage(m_display, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                              MAKELONG(kDisplayMargin, kDisplayMargin));
    }
    if (!m_keysBuilt) {
        for (size_t i = 0; i < m_keys.size(); ++i) {
            m_keys[i].id = kKeyTable[i].first;
            m_keys[i].label = kKeyTable[i].first == KEY_POINT ? PointLabel() : kKeyTable[i].second;
        }
        m_keysBuilt = true;
    }
    // Five columns need six gaps and four rows need five, counting the outer ones. With W = 200
    // and B = 1, w is 198, the gap 5 and the key width 168 / 5 = 33. The minimums keep gaps and
    // keys from vanishing in a very small popup.
    const int w = W - 2 * B;
    const int h = H - m_displayHeight - B;
    const int gx = std::max(w / 36, 1);
    const int gy = std::max(h / 30, 1);
    const int kw = std::max((w - 6 * gx) / 5, 3);
    const int kh = std::max((h - 5 * gy) / 4, 3);
    // Has to follow the setup of the keys, whose labels it measures, and the key width.
    FitLabelFont(hdc, kw);
    // The division leaves a few pixels over, and half of them go in front to center the grid: in
    // the same example 3 / 2 = 1.
    const int x0 = B + std::max((w - 6 * gx - 5 * kw) / 2, 0);
    const int y0 = std::max(m_displayHeight + (h - 4 * kh - 5 * gy) / 2, m_displayHeight);
    for (int r = 0; r < 4; ++r) {
        for (int j = 0; j < 5; ++j) {
            Key& key = m_keys[static_cast<size_t>(r * 5 + j)];
            const int left = x0 + gx + j * (gx + kw);
            const int top = y0 + gy + r * (gy + kh);
            key.rect = {left, top, left + kw, top + kh};
        }
    }
    m_layoutDirty = false;
}

void CKXCalcPopup::FitLabelFont(HDC hdc, int keyWidth) {
    if (m_labelFont) platform::DeleteObject(m_labelFont);
    m_labelFont = nullptr;
    LOGFONT font;
    // The scaling below assumes a negative height, that is, character height; with any other font
    // the labels stay in the popup's font.
    if (!m_font || !platform::GetObject(m_font, &font) || font.lfHeight >= 0) return;
    const auto widest = [&](HFONT labels) {
        const HGDIOBJ old = platform::SelectObject(hdc, labels);
        int width = 0;
        for (const Key& key : m_keys) {
            SIZE size{0, 0};
            platform::GetTextExtentPoint32(hdc, key.label, &size);
            width = std::max(width, static_cast<int>(size.cx));
        }
        platform::SelectObject(hdc, old);
        return width;
    };
    // The label's own room: the key within its edges, and a margin on either side.
    const int room = keyWidth - 2 - 2 * kLabelMargin;
    const int width = widest(m_font);
    // The labels fit, or there is no room to scale to; m_labelFont stays null and OnDraw falls
    // back to m_font.
    if (width <= room || room <= 0) return;
    // Shrinks in proportion: a width of 36 in a room of 27 takes -12 to -9. The limit of -1 avoids
    // 0, which would ask for a default height. The product is formed in 64 bits so that it cannot
    // overflow.
    font.lfHeight = std::min(-1, static_cast<int>(font.lfHeight * static_cast<int64_t>(room) / width));
    m_labelFont = platform::CreateFontIndirect(&font);
}

void CKXCalcPopup::DropFonts() {
    // The base drops its own fonts; the label font was derived from them and must go too, or
    // labels would keep the old face.
    PopupControlBase::DropFonts();
    if (m_labelFont) platform::DeleteObject(m_labelFont);
    m_labelFont = nullptr;
}

HRESULT CKXCalcPopup::OnDraw(HDC hdc, const RECT* bounds) {
    if (!bounds || !hdc) return E_INVALIDARG;
    // Only a change of size needs a new layout; a draw at another position with the same size does
    // not.
    if (bounds->right - bounds->left != m_bounds.right - m_bounds.left ||
        bounds->bottom - bounds->top != m_bounds.bottom - m_bounds.top)
        m_layoutDirty = true;
    m_bounds = *bounds;
    // Must come before painting, which uses the display height and key rectangles computed there.
    if (m_layoutDirty) CalculateLayout(hdc);
    const RECT& b = m_bounds;
    // The band behind the display gets the window color, so the free pixels around the EDIT child
    // blend in with it.
    FillSolidRect(hdc, {b.left, b.top, b.right, b.top + m_displayHeight},
                  platform::GetSysColor(COLOR_WINDOW));
    FillSolidRect(hdc, {b.left, b.top + m_displayHeight, b.right, b.bottom}, m_bgColor);
    if (m_borderWidth == 1) {
        DrawOutline(hdc, b, m_borderColor);
        DrawLine(hdc, b.left, b.top + m_displayHeight - 1, b.right, b.top + m_displayHeight - 1,
                 m_borderColor);
    } else if (m_borderWidth > 1) {
        DrawBorder(hdc, b, m_borderWidth, m_borderColor);
        FillSolidRect(hdc, {b.left, m_displayHeight - m_borderWidth, b.right, m_displayHeight},
                      m_borderColor);
    }
    // The display and the keys come from the layout; without the window only the background and
    // border are drawn.
    if (!m_display) return S_OK;
    const HFONT labels = m_labelFont ? m_labelFont : m_font;
    HGDIOBJ old = labels ? platform::SelectObject(hdc, labels) : nullptr;
    platform::SetBkMode(hdc, OPAQUE);
    for (const Key& key : m_keys) {
        const RECT& r = key.rect;
        if (m_buttonColor != m_bgColor) FillSolidRect(hdc, r, m_buttonColor);
        // Swapping the light and dark edges makes a pressed key look sunken.
        const COLORREF topLeft = key.pressed ? m_shadowColor : m_hilightColor;
        const COLORREF bottomRight = key.pressed ? m_hilightColor : m_shadowColor;
        DrawLine(hdc, r.left, r.bottom - 1, r.left, r.top, topLeft);
        DrawLine(hdc, r.left, r.top, r.right - 1, r.top, topLeft);
        DrawLine(hdc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, bottomRight);
        DrawLine(hdc, r.right - 1, r.bottom - 1, r.right - 1, r.top, bottomRight);
        platform::SetTextColor(hdc, m_textColor);
        platform::SetBkColor(hdc, m_buttonColor);
        RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        platform::DrawText(hdc, key.label, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The font must leave the device context before anyone deletes it.
    if (old) platform::SelectObject(hdc, old);
    return S_OK;
}

// ---- Messages

LRESULT CKXCalcPopup::OnAccelerator(WPARAM key, LPARAM keyMessage) {
    if (key != VK_ESCAPE) return 0;
    // Only the key-down cancels, so one stroke of Esc fires a single event here; other messages
    // for the key get the same return value without the event.
    if (static_cast<UINT>(keyMessage) == WM_KEYDOWN) {
        if (m_error) {
            m_entry.clear();
            m_error = false;
        }
        FireEvent(EVENT_CALC_CANCEL, VARIANT(int32_t{0}));
    }
    return m_acceleratorMessage;
}

bool CKXCalcPopup::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (RouteAccelerator(message, wParam, lParam, result)) return true;
    result = 0;
    // The coordinates are read as unsigned, so a point left of or above the window turns into a
    // large number: -1 becomes 65535. It then lies in no key and counts as beyond the right or
    // bottom edge.
    const int x = static_cast<uint16_t>(lParam & 0xFFFF);
    const int y = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
    switch (message) {
        case WM_SIZE:
            // The layout waits for the next draw, which supplies the device context needed to
            // measure text.
            m_layoutDirty = true;
            Invalidate();
            if (m_display) platform::InvalidateRect(m_display, nullptr, true);
            return true;
        case WM_ERASEBKGND: {
            RECT client;
            platform::GetClientRect(m_hWnd, &client);
            HDC hdc = reinterpret_cast<HDC>(wParam);
            if (hdc) {
                FillSolidRect(hdc, {client.left, client.top, client.right, client.top + m_displayHeight},
                              platform::GetSysColor(COLOR_WINDOW));
                FillSolidRect(hdc, {client.left, client.top + m_displayHeight, client.right, client.bottom},
                              m_bgColor);
            }
            // Tells Windows that the background is done, so it is not erased a second time.
            result = 1;
            return true;
        }
        // Windows sends this message for a read-only EDIT control, which the display is from its
        // creation.
        case WM_CTLCOLORSTATIC:
            result = reinterpret_cast<LRESULT>(
                platform::GetSysColorBrush(m_bReadOnly ? COLOR_BTNFACE : COLOR_WINDOW));
            return true;
        case WM_SETCURSOR:
            return OnSetCursor();
        case WM_MOUSEMOVE:
            SetCursorFor(x, y);
            if (m_tracking && m_trackedKey) {
                const bool inside = PointInRect(m_trackedKey->rect, x, y);
                // Repaints only when the pointer crosses the key's edge, not on every move inside
                // or outside it.
                if (inside != m_trackedKey->pressed) {
                    m_trackedKey->pressed = inside;
                    Invalidate(&m_trackedKey->rect);
                }
                return true;
            }
            return false;
        case WM_LBUTTONDOWN: {
            // A click outside counts as "=" and so confirms the number. Two comparisons are
            // enough, because the unsigned coordinates put points left and above beyond these
            // limits as well.
            if (x >= m_bounds.right || y >= m_bounds.bottom) {
                if (const Key* equals = FindKey(KEY_EQUALS); equals && equals->id != 0) PressKey(*equals);
                return true;
            }
            if (PointInRect(m_rcDisplay, x, y) && m_display) {
                platform::SetFocus(m_display);
                platform::SendMessage(m_display, kEditSetSel, 0, -1);
                return true;
            }
            // Comes after the display test, so in a read-only popup the number can still be
            // focused and selected while clicks on keys are left unhandled.
            if (m_bReadOnly) return false;
            platform::SetFocus(m_hWnd);
            if (Key* key = KeyAt(x, y)) {
                m_tracking = true;
                m_trackedKey = key;
                key->pressed = true;
                Invalidate(&key->rect);
                return true;
            }
            return false;
        }
        case WM_LBUTTONUP:
            if (m_tracking && m_trackedKey) {
                Key* key = m_trackedKey;
                // Tracking ends before PressKey, whose events run the host's handlers; a mouse
                // message arriving during them finds no key being tracked.
                m_tracking = false;
                m_trackedKey = nullptr;
                // Releasing outside the key abandons the press, so the user can still change their
                // mind after pressing down.
                if (PointInRect(key->rect, x, y)) PressKey(*key);
                key->pressed = false;
                Invalidate(&key->rect);
            }
            m_tracking = false;
            return true;
        // Windows sends this in place of the second button-down of a fast pair. Without it two
        // quick clicks on "1" would enter a single 1. No tracking is started, so the button-up
        // that follows does not press again.
        case WM_LBUTTONDBLCLK:
            if (Key* key = KeyAt(x, y)) {
                PressWithFeedback(*key);
                return true;
            }
            return false;
        case WM_KEYDOWN:
            return OnKeyDown(static_cast<UINT>(wParam));
        default:
            return false;
    }
}

// Translates a virtual key into a key id and presses that key. Keys without a meaning here return
// false and are left to the caller.
bool CKXCalcPopup::OnKeyDown(UINT key) {
    const bool shift = platform::GetKeyState(VK_SHIFT) < 0;
    int32_t id = 0;
    if (key == VK_ESCAPE) {
        FireEvent(EVENT_CALC_CANCEL, VARIANT(int32_t{0}));
        return true;
    }
    if (key == VK_RETURN) {
        id = KEY_EQUALS;
    } else if (key >= '0' && key <= '9') {
        // The shifted digits follow the US layout, where Shift+5 is "%" and Shift+8 is "*". With
        // Shift held, the other digits still count as digits. '7' gives id 8.
        id = shift && key == '5'   ? KEY_PERCENT
             : shift && key == '8' ? KEY_MULTIPLY
                                   : static_cast<int32_t>(key - '0' + 1);
    } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) {
        id = static_cast<int32_t>(key - VK_NUMPAD0 + 1);
    } else if (key == 'C') {
        id = shift ? KEY_CLEARENTRY : KEY_CLEAR;
    } else if (key == VK_MULTIPLY) {
        id = KEY_MULTIPLY;
    } else if (key == VK_ADD) {
        id = KEY_ADD;
    } else if (key == VK_SUBTRACT || key == VK_OEM_MINUS) {
        id = KEY_SUBTRACT;
    } else if (key == VK_DECIMAL || key == VK_OEM_PERIOD) {
        id = KEY_POINT;
    } else if (key == VK_DIVIDE || key == VK_OEM_2) {
        id = KEY_DIVIDE;
    } else if (key == VK_OEM_PLUS) {
        // On the US layout this key is "=" and, with Shift, "+".
        id = shift ? KEY_ADD : KEY_EQUALS;
    }
    if (id == 0) return false;
    for (Key& entry : m_keys) {
        if (entry.id == id) {
            PressWithFeedback(entry);
            return true;
        }
    }
    // Before the first layout the keys have no place yet; the press still counts.
    for (const auto& [tableId, label] : kKeyTable)
        if (tableId == id) PressKey(Key{id, id == KEY_POINT ? PointLabel() : label, {}, false});
    return true;
}

void CKXCalcPopup::SetCursorFor(int x, int y) {
    uint32_t cursorId = platform::IDC_ARROW;
    // While a key is held the hand shows over that key only; other keys get the arrow, since
    // releasing there does nothing.
    if (m_tracking && m_trackedKey) {
        if (PointInRect(m_trackedKey->rect, x, y)) cursorId = kHandCursor;
    } else if (PointInRect(m_rcDisplay, x, y)) {
        cursorId = platform::IDC_IBEAM;
    } else if (!m_bReadOnly && KeyAt(x, y)) {
        cursorId = kHandCursor;
    }
    HCURSOR cursor = platform::LoadCursor(cursorId);
    // Falls back to the arrow where the chosen cursor cannot be loaded, so the pointer does not
    // disappear.
    if (!cursor) cursor = platform::LoadCursor(platform::IDC_ARROW);
    platform::SetCursor(cursor);
}

bool CKXCalcPopup::OnSetCursor() {
    // This message carries no client coordinates, so the position is fetched from the system and
    // converted.
    POINT point{0, 0};
    platform::GetCursorPos(&point);
    platform::ScreenToClient(m_hWnd, &point);
    SetCursorFor(point.x, point.y);
    return true;
}
