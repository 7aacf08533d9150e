/*
 * Shows a drop-down calendar for picking a date and, when the control type asks for it, a time of
 * day and a time zone. It keeps a displayed month apart from the selected date; picking a day
 * makes the displayed month the selected one. Changes mark the layout dirty, and the next OnDraw
 * measures the text, creates the time controls and computes the rectangles that painting and hit
 * testing share, so these are valid only after a first paint. Mouse, keyboard and simulated
 * automation input pass through ProcessWindowMessage and reach the owner as events. The picker and
 * the zone list are child windows with replaced procedures, which find their popup through a
 * static window map.
 */
#include "fieldctrl/datepop.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "fieldctrl/dtscroll.h"
#include "fieldctrl/genctrl.h"

#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "foundation/kxatlcoll.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/geometry.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/kernel/locale_info.h"
#include "platform/ui/combobox.h"
#include "platform/ui/input.h"
#include "platform/ui/listview.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

using namespace popup_detail;

namespace {

constexpr int kMinYear = 1971;     // of the year attributes
constexpr int kMinSetYear = 1970;  // of SetDateTime
constexpr int kMaxYear = 2037;     // of SetDateTime and the year attributes
// A field's date (a birth date) may lie far before the years the attributes take.
constexpr int kFirstShownYear = kFirstCalendarYear;
// SetValueText, StepMonth and the year automation request use this wider range through
// IsShownDate, while the year attributes and SetDateTime keep to the limits above.
constexpr int kLastShownYear = kLastCalendarYear;
constexpr COLORREF kButtonPen = RGB(102, 102, 102);
constexpr COLORREF kButtonFill = RGB(222, 222, 222);
constexpr uint32_t kDateHandCursor = 201;

// An item of the zone property longer than this ends the filling of the list, so it and the zones
// after it are not offered.
constexpr int kMaxZoneItem = 511;
constexpr int kMaxControlText = 512;

// The popup of each time picker and zone list, for their replaced procedures.
std::unordered_map<HWND, CKXDatePopup*>& TimeControlOwners() {
    // An entry is added just before a control's procedure is replaced and erased on its
    // WM_NCDESTROY, so a handle that Windows uses again for another window does not lead to an old
    // popup.
    static std::unordered_map<HWND, CKXDatePopup*> owners;
    return owners;
}

// Null means that no popup has registered the window; the replaced procedures then fall back to
// the default window procedure.
CKXDatePopup* OwnerOf(HWND control) {
    auto found = TimeControlOwners().find(control);
    return found == TimeControlOwners().end() ? nullptr : found->second;
}

std::u16string ControlText(HWND control) {
    std::u16string text = platform::GetWindowText(control);
    // Longer text is cut without notice, which bounds what goes into the value text, the
    // automation properties and the recorder.
    if (text.size() > kMaxControlText) text.resize(kMaxControlText);
    return text;
}

// "LOCAL_TIME_FORMAT" in the picker's terms: "p" is "tt", and the separator is quoted.
std::u16string PickerTimeFormat() {
    std::u16string format = UIProperty(u"LOCAL_TIME_FORMAT");
    if (format.empty()) return u"HH:mm:ss";
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text, as ":" becoming "':'" does, is not replaced again without end.
    auto replaceAll = [](std::u16string& text, std::u16string_view from, std::u16string_view to) {
        for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    // With the separator ":" the format "HH:mm:ssp" becomes first "HH:mm:sstt" and then
    // "HH':'mm':'sstt". The quotes make the picker show the separator as literal text.
    replaceAll(format, u"p", u"tt");
    const std::u16string separator = UIProperty(u"LOCAL_TIME_SEPARATOR");
    // An apostrophe as separator needs a form of its own: inside a quoted part a doubled quote
    // stands for one, so four of them show a single apostrophe.
    if (!separator.empty())
        replaceAll(format, separator, separator == u"'" ? std::u16string(u"''''") : u"'" + separator + u"'");
    return format;
}

// 0 = Sunday, for the Gregorian calendar.
int WeekdayOf(int year, int month, int day) {
    // The table holds the weekday shift of each month. January and February count with the year
    // before, so that a leap day takes effect only after it has passed. For 1 February 2024 the
    // sum is 2023 + 505 - 20 + 5 + 3 + 1 = 2517, and 2517 % 7 = 4, a Thursday.
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The dates the calendar can show: real dates of its years.
bool IsShownDate(int year, int month, int day) {
    // The month is checked here because DaysInMonth answers 31 for a number that is no month. 29
    // February passes in 2024 and fails in 2023.
    return year >= kFirstShownYear && year <= kLastShownYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= CKXDatePopup::DaysInMonth(year, month);
}

// Hours run from 0 to 23, and a leap second, 60, is refused.
bool IsTimeOfDay(int hour, int minute, int second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

SIZE TextExtent(HDC hdc, std::u16string_view text) {
    SIZE size{0, 0};
    platform::GetTextExtentPoint32(hdc, text, &size);
    return size;
}

void DrawTextIn(HDC hdc, std::u16string_view text, RECT rect, UINT format) {
    platform::DrawText(hdc, text, &rect, format | DT_SINGLELINE | DT_NOPREFIX);
}

std::u16string Decimal(int value) { return platform::Format(u"%d", value); }

}  // namespace

// Maps each attribute id to its storage for GetAttribute and SetAttribute. Number entries name a
// setter beside the field, so a written number passes the setter's range check; color and look
// entries carry flags for the work that follows a change. Font entries need the relayout flag too,
// because only the layout creates the fonts again.
const CKXDatePopup::Attribute CKXDatePopup::kAttributes[] = {
    Attribute::Color(CLDR_ATTR_BGCOLOR, &CKXDatePopup::m_bgColor, kRepaint),
    Attribute::Color(CLDR_ATTR_BORDERCOLOR, &CKXDatePopup::m_borderColor, kRepaint),
    Attribute::Look(CLDR_ATTR_BORDERWIDTH, PopupAttributeKind::BorderWidth, kRelayout | kRepaint),
    Attribute::Number(CLDR_ATTR_DISPLAYEDMONTH, &CKXDatePopup::m_displayedMonth,
                      &CKXDatePopup::SetDisplayedMonth),
    Attribute::Number(CLDR_ATTR_DISPLAYEDYEAR, &CKXDatePopup::m_displayedYear,
                      &CKXDatePopup::SetDisplayedYear),
    Attribute::Look(CLDR_ATTR_FONTNAME, PopupAttributeKind::FontName, kNewFont | kRelayout | kRepaint),
    Attribute::Look(CLDR_ATTR_FONTSIZE, PopupAttributeKind::FontSize, kNewFont | kRelayout | kRepaint),
    Attribute::Look(CLDR_ATTR_FONTSTYLE, PopupAttributeKind::FontStyle, kNewFont | kRelayout | kRepaint),
    Attribute::Color(CLDR_ATTR_MONTHBGCOLOR, &CKXDatePopup::m_monthBgColor, kStoreOnly),
    Attribute::Color(CLDR_ATTR_MONTHTEXTCOLOR, &CKXDatePopup::m_monthTextColor, kStoreOnly),
    Attribute::Color(CLDR_ATTR_SELBGCOLOR, &CKXDatePopup::m_selBgColor, kRepaint),
    Attribute::Color(CLDR_ATTR_SELBORDERCOLOR, &CKXDatePopup::m_selBorderColor, kRepaint),
    Attribute::Number(CLDR_ATTR_SELECTEDDAY, &CKXDatePopup::m_day, &CKXDatePopup::SetSelectedDay),
    Attribute::Number(CLDR_ATTR_SELECTEDMONTH, &CKXDatePopup::m_month, &CKXDatePopup::SetSelectedMonth),
    Attribute::Number(CLDR_ATTR_SELECTEDYEAR, &CKXDatePopup::m_year, &CKXDatePopup::SetSelectedYear),
    Attribute::Color(CLDR_ATTR_SELTEXTCOLOR, &CKXDatePopup::m_selTextColor, kRepaint),
    Attribute::Color(CLDR_ATTR_TEXTCOLOR, &CKXDatePopup::m_textColor, kRepaint),
};

CKXDatePopup::CKXDatePopup()
    : PopupControl(PopupLook{RGB(0xFF, 0xFF, 0xFF), RGB(0x00, 0x33, 0x99), RGB(0, 0, 0), u"Arial", 8.0, 400}),
      m_monthBgColor(RGB(0x46, 0x67, 0xB4)),
      m_monthTextColor(RGB(0xFF, 0xFF, 0xFF)),
      m_selBgColor(RGB(0x33, 0x33, 0x99)),
      m_selBorderColor(RGB(0x33, 0x33, 0x99)),
      m_selTextColor(RGB(0xFF, 0xFF, 0xFF)) {
    // The popup starts on today's local date, both selected and displayed. The time of day is not
    // taken over here; SetToNow does that.
    const platform::SystemTime now = platform::CurrentClock().LocalTime();
    m_year = m_displayedYear = now.year;
    m_month = m_displayedMonth = now.month;
    m_day = now.day;
    // The locale counts weekdays from Monday as 0 to Sunday as 6, and m_firstDayOfWeek and
    // m_dayNames keep that numbering. WeekdayOf counts from Sunday instead, so CalculateLayout has
    // to convert between the two.
    m_firstDayOfWeek = GetLocaleInfoInt(platform::LOCALE_IFIRSTDAYOFWEEK, 0);
    if (m_firstDayOfWeek < 0 || m_firstDayOfWeek > 6) m_firstDayOfWeek = 0;
    m_dateOrder = GetLocaleInfoInt(platform::LOCALE_IDATE, 0) + 1;
    m_dateSeparator = GetLocaleInfoChar(platform::LOCALE_SDATE, u'/');
    m_dayLeadingZero = GetLocaleInfoBool(platform::LOCALE_IDAYLZERO, false);
    m_monthLeadingZero = GetLocaleInfoBool(platform::LOCALE_IMONLZERO, false);
    m_bRTL = IsInRTLMode(nullptr);
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CKXDatePopup()- RTL mode is:%d", m_bRTL ? 1 : 0);

    // This display mode replaces the month and selection colors with light backgrounds and black
    // selected text. It runs after the initializers, so it wins over the defaults, while
    // attributes set later still win over it.
    if (GetDisplayColorMode() == 1) {
        m_monthBgColor = RGB(0xC0, 0xC0, 0xC0);
        m_selBgColor = RGB(0xFF, 0xFF, 0x00);
        m_selTextColor = RGB(0, 0, 0);
    }

    // One shared value across the lookups: a failed lookup leaves the previous value in it, so the
    // fallbacks below only apply when nothing at all was found.
    std::u16string value;
    for (int month = 1; month <= 12; ++month)
        if (CKXAxUIProperty::GetProperty(platform::Format(u"month-%d", month), value))
            m_monthNames[month - 1] = value;
    if (value.empty()) {
        static constexpr std::u16string_view kMonths[] = {u"UIF_January", u"UIF_February",  u"UIF_March",
                                                          u"UIF_April",   u"UIF_May",       u"UIF_June",
                                                          u"UIF_July",    u"UIF_August",    u"UIF_September",
                                                          u"UIF_October", u"UIF_Novmember", u"UIF_Decmember"};
        for (int month = 0; month < 12; ++month)
            m_monthNames[month] = kMonths[month];
    }
    // The properties number the days from Sunday as 0, the array from Monday as 0. So "day-1" goes
    // to index 0 and "day-0", read last, to index 6.
    for (int day = 1; day <= 6; ++day)
        if (CKXAxUIProperty::GetProperty(platform::Format(u"day-%d", day), value))
            m_dayNames[day - 1] = value;
    if (CKXAxUIProperty::GetProperty(u"day-0", value)) m_dayNames[6] = value;
    if (value.empty()) {
        static constexpr std::u16string_view kLetters[] = {u"E", u"S", u"T", u"I", u"N", u"G", u"T"};
        for (int day = 0; day < 7; ++day)
            m_dayNames[day] = kLetters[day];
    }

    m_saveLabel = UIProperty(u"IDS_KXA_BUTTON_LABEL_SAVE");
    if (m_saveLabel.empty()) m_saveLabel = u"UIF_SAVE";
    m_cancelLabel = UIProperty(u"IDS_KXA_BUTTON_LABEL_CANCEL");
    if (m_cancelLabel.empty()) m_cancelLabel = u"UIF_CANCEL";
}

CKXDatePopup::~CKXDatePopup() {
    // The window goes first. Destroying it also ends the child controls, whose procedures still
    // use this object and its map entries, and which were given m_font by handle and would
    // otherwise be left with a deleted font.
    DestroyObjectWindow();
    DropFonts();
    for (HBITMAP bitmap : {m_arrowLeft, m_arrowRight, m_arrowDown})
        if (bitmap) platform::DeleteObject(bitmap);
}

HRESULT CreateDatePopup(const IID& iid, void** object) { return CKXDatePopup::CreateInstance(iid, object); }

// Static, so that a date can be checked without a popup. A century year is a leap year only when
// 400 divides it: February has 29 days in 2000 and 28 in 1900. A number outside 1 to 12 gives 31,
// so callers check the month themselves.
int CKXDatePopup::DaysInMonth(int year, int month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
        default:
            return 31;
    }
}

// Before the first layout an entry has no name, and the full day name is computed from the first
// day of the week: with 6, Sunday, column 0 gives index 6 and column 1 gives (6 + 1) % 7 = 0,
// Monday. After a layout the name comes back as shortened to fit its column.
std::u16string CKXDatePopup::HeaderName(int column) const {
    const HeaderEntry& entry = m_header[static_cast<size_t>(column)];
    if (!entry.name) return m_dayNames[static_cast<size_t>((m_firstDayOfWeek + column) % 7)];
    return entry.name->substr(0, static_cast<size_t>(entry.shown));
}

// ---- IKXDatePopup

HRESULT CKXDatePopup::GetAttribute(CLDR_ATTRIBUTE attribute, VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    // An empty optional means that the id is not in the table, which is a caller's error.
    std::optional<VARIANT> read = ReadAttribute(kAttributes, attribute);
    if (!read) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    *value = std::move(*read);
    return S_OK;
}

HRESULT CKXDatePopup::SetAttribute(CLDR_ATTRIBUTE attribute, const VARIANT& value) {
    // A null variant is refused before the table is searched, so it gives E_POINTER even for an
    // unknown attribute.
    if (value.vt() == VT_NULL) return E_POINTER;
    // Two results are folded into one here: no value means an unknown id, and a value is the
    // outcome of the write itself, such as E_INVALIDARG from a setter's range check.
    const std::optional<HRESULT> hr = WriteAttribute(kAttributes, attribute, value);
    if (!hr) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    return *hr;
}

namespace {

// A year the popup can show, reported when it is not.
HRESULT CheckYear(int32_t year) {
    // Stricter than what the calendar can display: a field's date may bring up 1950, yet 1950
    // cannot be written through a year attribute.
    if (year >= kMinYear && year <= kMaxYear) return S_OK;
    KX_ASSERT_FAILED();
    return E_INVALIDARG;
}

}  // namespace

// Changes only the month on view; the selected date stays until a day is picked. An unchanged
// month costs no new layout.
HRESULT CKXDatePopup::SetDisplayedMonth(int32_t month) {
    // A month out of range is ignored.
    if (month >= 1 && month <= 12 && month != m_displayedMonth) {
        m_displayedMonth = month;
        MarkDirty();
    }
    return S_OK;
}

HRESULT CKXDatePopup::SetDisplayedYear(int32_t year) {
    if (const HRESULT hr = CheckYear(year); FAILED(hr)) return hr;
    if (year != m_displayedYear) {
        m_displayedYear = year;
        MarkDirty();
    }
    return S_OK;
}

// Stores the year without moving the view or repainting. Year and month have to be set before the
// day, because SetSelectedDay checks against both.
HRESULT CKXDatePopup::SetSelectedYear(int32_t year) {
    if (const HRESULT hr = CheckYear(year); FAILED(hr)) return hr;
    m_year = year;
    return S_OK;
}

HRESULT CKXDatePopup::SetSelectedMonth(int32_t month) {
    if (month < 1 || month > 12) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    m_month = month;
    return S_OK;
}

// The day is checked against the year and month selected at this moment, so it is the last of the
// three to set: 31 is refused while April is selected, even if January is set right after.
HRESULT CKXDatePopup::SetSelectedDay(int32_t day) {
    if (day < 1 || day > DaysInMonth(m_year, m_month)) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    m_day = day;
    // Moving the selection changes no rectangle, so a repaint is enough, and none is needed while
    // another month is on view.
    if (m_year == m_displayedYear && m_month == m_displayedMonth) Invalidate();
    return S_OK;
}

HRESULT CKXDatePopup::SetAutomationInterface(IKXAutomation* automation) {
    if (!automation) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    // The old application is let go first. When none can be had the call still succeeds, but
    // m_automationSet is not raised here, and FireAutomationRecorder stays silent as long as it is
    // unset.
    m_spApp.Reset();
    if (!GetAxApp(m_spApp.Receive()) || !m_spApp) return S_OK;
    m_spAutomation = automation;
    m_automationSet = true;
    return S_OK;
}

// Runs a test tool's request, where possible as simulated input, so that it takes the same path as
// a user's click or key, including the recorder and the owner's events. Failures leave the switch
// with hr set instead of returning, so that the closing NotifyTimer call is reached.
HRESULT CKXDatePopup::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT*) {
    // The local reference keeps the application alive until the second NotifyTimer call, even if
    // handling the request replaces or releases m_spApp.
    platform::ComPtr<IKXApp> app = m_spApp;
    if (app) app->NotifyTimer(0);
    HRESULT hr = S_OK;
    auto center = [](const RECT& r) {
        return POINT{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
    };
    switch (request) {
        case REQID_CLOSEPOPUP:
            // Closing is posted, not sent, so the popup does not close while this call is still
            // running on it. With a time area the click goes to Save; a plain calendar gets the
            // Enter key instead.
            if (m_hasTime && !platform::IsRectEmpty(m_rcSave))
                ClickAt(m_rcSave.left + 2, m_rcSave.bottom - 1, true);
            else if (m_hWnd)
                platform::PostMessage(m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
            break;
        case REQID_SCROLLMONTHNEXT:
            ClickAt(m_rcTitleArea2.right - 2, m_rcTitleArea2.bottom - 1, false);
            break;
        case REQID_SCROLLMONTHPREV:
            ClickAt(m_rcTitleArea1.left + 2, m_rcTitleArea1.bottom - 1, false);
            break;
        case REQID_SELECTDAY: {
            if (param.vt() != VT_I4) {
                hr = E_INVALIDARG;
                break;
            }
            // Cells come from the last layout of the displayed month, so the request fails before
            // the first layout and for a day that month lacks, such as 31 in April.
            const DayCell* cell = CellOfDay(param.lVal());
            if (!cell) {
                hr = E_INVALIDARG;
                break;
            }
            const POINT point = center(cell->rect);
            ClickAt(point.x, point.y, false);
            break;
        }
        case REQID_SELECTMONTH:
        case REQID_SELECTYEAR: {
            if (param.vt() != VT_I4) {
                hr = E_INVALIDARG;
                break;
            }
            const int number = param.lVal();
            if (request == REQID_SELECTMONTH) {
                if (number < 1 || number > 12) {
                    hr = E_INVALIDARG;
                    break;
                }
                m_displayedMonth = number;
            } else {
                // The year is tried with the displayed month and day 1, so only the range of shown
                // years matters and not the selected day.
                if (!IsShownDate(number, m_displayedMonth, 1)) {
                    hr = E_INVALIDARG;
                    break;
                }
                m_displayedYear = number;
            }
            // Only the view has moved so far; the selected year and month follow when a day is
            // picked.
            MarkDirty();
            break;
        }
        case REQID_SETTIME: {
            if (param.vt() != VT_BSTR) {
                hr = E_INVALIDARG;
                break;
            }
            SYSTEMTIME time;
            if (!m_hwndPicker) {
                KX_ASSERT_FAILED_MSG(u"No time-picker window");
                break;
            }
            // The text is six digits without separators: "143005" is 14:30:05. The std::min calls
            // keep the start of substr within the text, since a start beyond its end throws; a
            // short text like "14" then gives empty parts and is refused by the length test.
            const std::u16string& text = param.bstrVal().Text();
            const auto hour = platform::ParseInt32(std::u16string_view(text).substr(0, 2));
            const auto minute =
                platform::ParseInt32(std::u16string_view(text).substr(std::min<size_t>(2, text.size()), 2));
            const auto second =
                platform::ParseInt32(std::u16string_view(text).substr(std::min<size_t>(4, text.size()), 2));
            // Reading the picker comes last in the test and fills the structure with its present
            // date, so that only the time fields are replaced below.
            if (text.size() < 6 || !hour || !minute || !second || !ReadPickerTime(time)) {
                hr = E_INVALIDARG;
                break;
            }
            time.wHour = static_cast<WORD>(*hour);
            time.wMinute = static_cast<WORD>(*minute);
            time.wSecond = static_cast<WORD>(*second);
            // The picker refuses a time of day that does not exist.
            if (!platform::SendMessage(m_hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID,
                                       reinterpret_cast<LPARAM>(&time)))
                hr = E_INVALIDARG;
            break;
        }
        case REQID_SELECTTIMEZONE: {
            if (param.vt() != VT_BSTR) {
                hr = E_INVALIDARG;
                break;
            }
            // Only a zone the list offers can be chosen.
            const LRESULT found =
                m_hwndZone ? platform::SendMessage(m_hwndZone, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(param.bstrVal().Text().c_str()))
                           : CB_ERR;
            if (found == CB_ERR) {
                hr = E_INVALIDARG;
                break;
            }
            // Choosing by message does not send the list's selection notification, so a replayed
            // request is not taken for a change by the user.
            platform::SendMessage(m_hwndZone, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
            break;
        }
        case REQID_ARROW_KEY:
            if (param.vt() != VT_I4) {
                hr = E_INVALIDARG;
                break;
            }
            if (m_hWnd) platform::SendMessage(m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(param.lVal()), 0);
            break;
        default:
            KX_ASSERT_FAILED();
            hr = E_INVALIDARG;
            break;
    }
    if (app) app->NotifyTimer(1);
    return hr;
}

// An unknown name, or the zone names of a popup without zones, gives S_OK with an empty variant.
// Month, day and year are those of the selection and not of the month on view.
HRESULT CKXDatePopup::GetProperty(const BSTR& name, const VARIANT&, int16_t, VARIANT* value) {
    if (!value) return E_POINTER;
    const std::u16string& key = name.Text();
    VARIANT result;
    if (key == u"Month") {
        result = VARIANT(int32_t{m_month});
    } else if (key == u"Day") {
        result = VARIANT(int32_t{m_day});
    } else if (key == u"Year") {
        result = VARIANT(int32_t{m_year});
    } else if (key == u"Time") {
        // Without a picker the time is an empty text. The zone below falls back to m_zoneName
        // instead, since a zone can be known before its list exists.
        result = VARIANT(BSTR(m_hwndPicker ? ControlText(m_hwndPicker) : std::u16string()));
    } else if (key == u"TimeZone") {
        result = VARIANT(BSTR(m_hwndZone ? ControlText(m_hwndZone) : m_zoneName));
    } else if (key == u"TimeZoneNames" && m_hasZone) {
        CKXAtlStringArray names;
        CKXAxUtil::SplitString(UIProperty(u"TimezoneList"), u'|', names);
        result = platform::ToBstrArray(names);
    }
    *value = std::move(result);
    return S_OK;
}

HRESULT CKXDatePopup::get_value(BSTR* value) {
    if (!value) return E_INVALIDARG;
    *value = BSTR(GetValueText());
    return S_OK;
}

// Any text that SetValueText cannot turn into a date and time is reported as an invalid argument.
HRESULT CKXDatePopup::put_value(const BSTR& value) {
    return SetValueText(value.Text()) ? S_OK : E_INVALIDARG;
}

void CKXDatePopup::OnWindowCreated() {
    if (m_bRTL) SetWindowRTLLayout(m_hWnd);
}

// ---- Direct operations

bool CKXDatePopup::SetFirstDayOfWeek(int day) {
    // Days count from Monday as 0 to Sunday as 6. A new first day moves the header and every cell,
    // so it needs a full layout.
    if (day < 0 || day > 6) return false;
    if (day != m_firstDayOfWeek) {
        m_firstDayOfWeek = day;
        MarkDirty();
    }
    return true;
}

bool CKXDatePopup::SetDateOrder(int order) {
    m_dateOrder = order;
    return true;
}

bool CKXDatePopup::SetDateSeparator(char16_t separator) {
    if (separator == 0) return false;
    m_dateSeparator = separator;
    return true;
}

bool CKXDatePopup::SetDayLeadingZero(bool leadingZero) {
    m_dayLeadingZero = leadingZero;
    return true;
}

bool CKXDatePopup::SetMonthLeadingZero(bool leadingZero) {
    m_monthLeadingZero = leadingZero;
    return true;
}

// The type decides which controls the layout creates: "utcdatetime" gets picker and zone list,
// "datetime" the picker, "date" neither. It is also handed to the locale when the value is
// formatted. Another type gets an empty date format.
void CKXDatePopup::SetControlType(std::u16string_view type) {
    m_type = type;
    std::u16string format;
    if (type == u"utcdatetime") {
        m_hasTime = m_hasZone = true;
        format = UIProperty(u"LOCAL_DATETIME_FORMAT");
    } else if (type == u"datetime") {
        m_hasTime = true;
        format = UIProperty(u"LOCAL_DATETIME_FORMAT");
    } else if (type == u"date") {
        format = UIProperty(u"LOCAL_DATE_FORMAT");
    }
    SetDateFormat(format);
}

bool CKXDatePopup::SetDateFormat(std::u16string_view format) {
    if (format == m_dateFormat) return true;
    m_dateFormat = format;
    // Upper case makes "yyyy" and "YYYY" equal. The first M counts, which is the month and not the
    // minutes as long as the date stands before the time.
    const std::u16string upper = platform::ToUpper(m_dateFormat);
    const size_t monthAt = upper.find(u'M');
    const size_t yearAt = upper.find(u'Y');
    const long long m = monthAt == std::u16string::npos ? -1 : static_cast<long long>(monthAt);
    const long long y = yearAt == std::u16string::npos ? -1 : static_cast<long long>(yearAt);
    // The title follows the order of the format. In "YYYY-MM-DD" the month is at 5 and the year at
    // 0, so the year is shown first; in "MM/DD/YYYY" 0 is not above 6 and nothing changes. The
    // flag affects only the title, including what a click on each text opens.
    if (m > y && m_monthFirst) {
        m_monthFirst = false;
        MarkDirty();
    }
    return true;
}

// Fails like any other date when the clock's year lies outside the range SetDateTime takes.
bool CKXDatePopup::SetToNow() {
    const platform::SystemTime now = platform::CurrentClock().LocalTime();
    return SetDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

bool CKXDatePopup::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Everything is checked before the first field is written, so a refused call leaves date, time
    // and view as they were.
    if (year < kMinSetYear || year > kMaxYear || !IsShownDate(year, month, day) ||
        !IsTimeOfDay(hour, minute, second))
        return false;
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    std::u16string zone;
    if (CKXAxUIProperty::GetProperty(u"TimezoneName", zone)) m_zoneName = zone;
    m_displayedYear = year;
    m_displayedMonth = month;
    ShowTimeInPicker();
    ShowZoneInList();
    MarkDirty();
    return true;
}

// Reads a field's text through the locale: the date is asked for in a fixed pattern, split and
// checked, then the time. With a day-first format "25/12/2024" comes back as "12-25-2024", giving
// month 12, day 25 and year 2024. An empty text is refused, and the popup keeps its date.
bool CKXDatePopup::SetValueText(std::u16string_view text) {
    if (text.empty()) return false;
    std::u16string converted;
    AxLocaleGetStringFromDateTime(text, m_dateFormat, u"MM-DD-YYYY", converted);
    if (converted.empty()) return false;
    CKXAtlStringArray parts;
    CKXAxUtil::SplitString(converted, u'-', parts);
    if (parts.GetCount() < 3) return false;
    // The locale's answer is outside input: a date the calendar cannot show is refused.
    const int month = platform::ParseInt32(parts[0]).value_or(0);
    const int day = platform::ParseInt32(parts[1]).value_or(0);
    const int year = platform::ParseInt32(parts[2]).value_or(0);
    if (!IsShownDate(year, month, day)) return false;
    m_month = month;
    m_day = day;
    m_year = year;

    std::u16string time;
    if (!AxLocaleGetStringFromDateTime(text, m_dateFormat, u"HH:mm:ssp", time)) time = converted;
    if (time.empty()) return false;
    std::u16string separator = UIProperty(u"LOCAL_TIME_SEPARATOR");
    if (separator.empty()) separator = u":";
    CKXAtlStringArray tokens;
    CKXAxUtil::TokenizeString(time, separator, tokens);
    if (tokens.GetCount() < 3) return false;
    const int hour = platform::ParseInt32(tokens[0]).value_or(0);
    const int minute = platform::ParseInt32(tokens[1]).value_or(0);
    const int second = platform::ParseInt32(tokens[2]).value_or(0);
    if (!IsTimeOfDay(hour, minute, second)) return false;
    m_hour = hour;
    m_minute = minute;
    m_second = second;

    std::u16string zone;
    if (CKXAxUIProperty::GetProperty(u"TimezoneName", zone)) m_zoneName = zone;
    // A zone in brackets at the end of the text, the form GetValueText writes, wins over the zone
    // property. Without a closing bracket the property's zone stays.
    const size_t open = text.find(u'[');
    if (open != std::u16string_view::npos) {
        const size_t close = text.find(u']', open + 1);
        if (close != std::u16string_view::npos) m_zoneName = text.substr(open + 1, close - open - 1);
    }
    m_displayedYear = m_year;
    m_displayedMonth = m_month;
    ShowTimeInPicker();
    ShowZoneInList();
    MarkDirty();
    return true;
}

// Builds the field's text in steps: a fixed "MM/DD/YYYY" value, the locale's form of it, the
// owner's form if the locale gives nothing, then a plain year-first text. The time comes from the
// picker and not from m_hour and its fellows, so the user's changes count; without a picker the
// text has no time.
std::u16string CKXDatePopup::GetValueText() {
    std::u16string value = platform::Format(u"%02d/%02d/%04d", m_month, m_day, m_year);
    SYSTEMTIME time;
    if (ReadPickerTime(time))
        value += platform::Format(u" %02d:%02d:%02d", time.wHour, time.wMinute, time.wSecond);
    std::u16string result;
    std::u16string monthName;
    // The first month's name serves as the test whether UI properties are there at all. Without
    // them no formatting is tried, and 25 December 2024 gives "UIF_12/25/2024".
    if (CKXAxUIProperty::GetProperty(u"month-1", monthName) && !monthName.empty()) {
        const bool shown = AxLocaleStringToFormatted(m_type, value, m_dateFormat, result);
        // The owner formats only where the field control shares the UI property set of the process. The
        // request is the field control's own, which its owners read as value, type and format.
        if (result.empty() && m_spCallback && CKXJGenCtrl::SharedSetHandled()) {
            VARIANT data =
                MakeVariantArray({VARIANT(BSTR(value)), VARIANT(BSTR(m_type)), VARIANT(BSTR(m_dateFormat))});
            VARIANT formatted;
            if (m_spCallback->StringToFormatted(data, &formatted) == S_OK) {
                VARIANT text;
                if (SUCCEEDED(VariantChangeType(&text, formatted, VT_BSTR))) result = text.bstrVal().Text();
            }
        }
        // The calendar offers years that no date value holds, which the locale refuses to show: the day
        // picked goes to the field as picked, not as an empty text that would clear it. Written year first,
        // it reads back in no pattern as another day, so the field's check takes it as this day or refuses
        // it with the locale's message, as the same text typed.
        if (!shown && result.empty()) {
            result = platform::Format(u"%04d-%02d-%02d", m_year, m_month, m_day);
            if (ReadPickerTime(time))
                result += platform::Format(u" %02d:%02d:%02d", time.wHour, time.wMinute, time.wSecond);
        }
    } else {
        result = u"UIF_" + value;
    }
    // The zone goes on after formatting, so the locale never sees the brackets. SetValueText finds
    // them again when the text comes back.
    if (m_hwndZone) result += u" [" + ControlText(m_hwndZone) + u"]";
    // The cut is made last and so covers the zone too; a very long zone name can lose its closing
    // bracket.
    if (result.size() > 127) result.resize(127);
    return result;
}

// ---- Events

int CKXDatePopup::FireNewDate() {
    // The event carries year, month and day, in that order. Time and zone are not part of it and
    // are found in the value text.
    return FireEvent(EVENT_NEWDATE, MakeVariantArray({VARIANT(int32_t{m_year}), VARIANT(int32_t{m_month}),
                                                      VARIANT(int32_t{m_day})}));
}

void CKXDatePopup::FireAutomationRecorder(AUTO_REQID request, std::u16string_view name,
                                          std::u16string_view value) {
    if (!m_automationSet) return;
    FireRecorderEvent(m_spApp.Get(), request, m_spAutomation.Get(), name, value);
}

// ---- Layout

void CKXDatePopup::MarkDirty() {
    // The rectangles are not computed here but in the next OnDraw, so mouse tests before that
    // paint still use the old ones. Code that needs the new cells at once calls
    // UpdateFontAndLayout itself, as MoveSelection does.
    m_layoutDirty = true;
    Invalidate();
}

// Drops both fonts together, because EnsureFont looks only at m_font and then creates the pair.
// Whoever drops them must also cause a new layout, since painting selects m_font without creating
// it.
void CKXDatePopup::DropFonts() {
    PopupControl::DropFonts();
    if (m_underlineFont) platform::DeleteObject(m_underlineFont);
    m_underlineFont = nullptr;
}

void CKXDatePopup::EnsureFont(HDC hdc) {
    if (m_font) return;
    m_fontName = StyleFontFace(m_fontName);
    // A negative height asks for the character height without the internal leading. Points become
    // pixels rounded up: 8 points at 96 dpi are 10.67, which gives -11.
    const int height =
        -static_cast<int>(std::ceil(platform::GetDeviceCaps(hdc, LOGPIXELSY) * m_fontSize / 72.0));
    m_font = CreatePopupFont(m_fontName, height, m_weight, m_italic);
    m_underlineFont = CreatePopupFont(m_fontName, height, m_weight, m_italic, true);
}

// The calendar takes the upper part of the popup and the time controls the rest. Of a height of
// 320 a popup with zone gives the calendar 200; of 300 a popup with time only gives it 218, cut
// down from 218.98.
RECT CKXDatePopup::CalendarRect() const {
    RECT rect = m_bounds;
    const int height = m_bounds.bottom - m_bounds.top;
    if (m_hasZone)
        rect.bottom = rect.top + static_cast<int>(height * 0.625);
    else if (m_hasTime)
        rect.bottom = rect.top + static_cast<int>(height * 0.7299270072992701);
    return rect;
}

void CKXDatePopup::UpdateFontAndLayout(HDC hdc) {
    // An empty popup returns with m_layoutDirty still set, which OnDraw reads as nothing to paint.
    if (m_bounds.right - m_bounds.left <= 0 || m_bounds.bottom - m_bounds.top <= 0) return;
    EnsureFont(hdc);
    // The font has to be in the device context before either layout runs, because both take their
    // sizes from measured text.
    HGDIOBJ old = platform::SelectObject(hdc, m_font);
    if (m_hasTime) LayoutTimeControls(hdc);
    CalculateLayout(hdc);
    platform::SelectObject(hdc, old);
}

// Stacks the picker, the zone list if there is one and the two buttons, with equal gaps. With a
// zone, an area 120 high and text 14 high, a control is 21 and a button 16, so the gap is (120 -
// 42 - 16) / 4 = 15: picker at 15, zone at 51, buttons at 87.
void CKXDatePopup::LayoutTimeControls(HDC hdc) {
    const RECT calendar = CalendarRect();
    const RECT area{m_bounds.left, calendar.bottom, m_bounds.right, m_bounds.bottom};
    const SIZE ay = TextExtent(hdc, u"Ay");
    const int aw = ay.cx;
    const int ah = ay.cy;
    const int ch = ah + ah / 2;
    const int bh = ah + 2;
    const int areaHeight = area.bottom - area.top;
    const int gap = m_hasZone ? (areaHeight - 2 * ch - bh) / 4 : (areaHeight - bh - ch) / 3;
    m_rcPicker = {area.left + aw / 2, area.top + gap, area.right - aw / 2, area.top + gap + ch};
    int lastBottom = m_rcPicker.bottom;
    if (m_hasZone) {
        m_rcZone = {m_rcPicker.left, m_rcPicker.bottom + gap, m_rcPicker.right, m_rcPicker.bottom + gap + ch};
        lastBottom = m_rcZone.bottom;
    }
    const DWORD placement = SWP_NOZORDER | SWP_NOACTIVATE;
    // The rectangle is ready by now, since creation uses it. A control is created once and
    // afterwards only moved and given the font, which leaves the user's time in place. If creation
    // fails, the next layout tries again.
    if (!m_hwndPicker) CreateTimePicker();
    if (m_hwndPicker) {
        platform::SetWindowPos(m_hwndPicker, nullptr, m_rcPicker.left, m_rcPicker.top,
                               m_rcPicker.right - m_rcPicker.left, ch, placement);
        platform::SendMessage(m_hwndPicker, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), 1);
    }
    if (m_hasZone) {
        if (!m_hwndZone) CreateZoneList();
        if (m_hwndZone) {
            platform::SetWindowPos(m_hwndZone, nullptr, m_rcZone.left, m_rcZone.top,
                                   m_rcZone.right - m_rcZone.left, ch, placement);
            platform::SendMessage(m_hwndZone, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), 1);
        }
    }
    const int top = lastBottom + gap;
    const int middle = m_rcPicker.left + (m_rcPicker.right - m_rcPicker.left) / 2;
    const RECT leftHalf{m_rcPicker.left, top, middle - aw / 4, top + bh};
    const RECT rightHalf{middle + aw / 4, top, m_rcPicker.right, top + bh};
    // Save stands on the side where reading starts. Painting and hit testing use only the two
    // rectangles and need no case for right-to-left.
    m_rcSave = m_bRTL ? rightHalf : leftHalf;
    m_rcCancel = m_bRTL ? leftHalf : rightHalf;
}

// Computes the title, the day headers and the day cells of the displayed month, in that order, as
// each part starts where the one before ends. The popup's font must be selected in hdc. An area
// without size returns early and leaves the layout dirty.
void CKXDatePopup::CalculateLayout(HDC hdc) {
    const RECT calendar = CalendarRect();
    const int L = calendar.left;
    const int T = calendar.top;
    const int Wd = calendar.right - calendar.left;
    const int Ht = calendar.bottom - calendar.top;
    if (Wd <= 0 || Ht <= 0) return;
    const int B = m_borderWidth;
    m_textHeight = TextExtent(hdc, u"Ay").cy;
    const int th = m_textHeight;
    // The arrow bitmaps are loaded once and kept until the destructor. Only the left one is
    // measured, and its size is used for all three.
    if (!m_arrowLeft) {
        m_arrowLeft = platform::LoadBitmap(123);
        if (m_arrowLeft) {
            BITMAP info;
            platform::GetObject(m_arrowLeft, &info);
            m_arrowWidth = info.bmWidth;
            m_arrowHeight = info.bmHeight;
        }
    }
    if (!m_arrowRight) m_arrowRight = platform::LoadBitmap(124);
    if (!m_arrowDown) m_arrowDown = platform::LoadBitmap(125);
    const int W = m_arrowWidth;
    const int H = m_arrowHeight;

    const std::u16string monthName =
        m_monthNames[static_cast<size_t>(std::clamp(m_displayedMonth, 1, 12) - 1)];
    const std::u16string yearText = Decimal(m_displayedYear);
    const std::u16string& text1 = m_monthFirst ? monthName : yearText;
    const std::u16string& text2 = m_monthFirst ? yearText : monthName;
    const int cx1 = TextExtent(hdc, text1).cx;
    const int cx2 = TextExtent(hdc, text2).cx;

    // What both texts, four arrow widths and the fixed margins leave is split in two. With width
    // 200, border 1, arrow 10 and texts 50 and 26 wide, 64 is left and g is 32. The first text
    // rectangle then runs from 49 to 109, exactly the text and one arrow width for its drop glyph.
    const int g = (Wd - 2 * B - 18 - 4 * W - cx1 - cx2) / 2;
    const int x = L + B + 3;
    const int tt = T + B + 1;
    // The title is as high as the taller of arrow and text, plus one pixel.
    const int tb = th + 1 <= H ? tt + H + 1 : tt + th + 1;
    const int R = m_bounds.right - B - 3;
    m_titleTop = tt;
    m_titleBottom = tb;
    if (!m_bRTL) {
        const int x1 = x + 2 * W + cx1 + 3 + g;
        m_rcTitleArea1 = {x, tt, x1, tb};
        m_rcTitleArea2 = {x1 + 6, tt, R, tb};
        m_rcTitleText1 = {L + B + W + 6 + g, tt, x1, tb};
        m_rcTitleText2 = {x1 + 6, tt, R - W - g - 3, tb};
    } else {
        const int x2 = x + 2 * W + cx2 + 3 + g;
        m_rcTitleArea2 = {x, tt, x2, tb};
        m_rcTitleArea1 = {x2 + 6, tt, R, tb};
        m_rcTitleText1 = {x2 + 6, tt, R - W - g - 3, tb};
        m_rcTitleText2 = {L + B + W + 6 + g, tt, x2, tb};
    }

    m_headerTop = tb + 1;
    const int gy = tb + 2 + th;
    // Seven columns with a gap of 1/64 of the width. For width 200 and border 1 the gap is 198 /
    // 64 = 3, a column (198 - 24) / 7 = 24, and the left margin (200 - 18 - 168) / 2 = 7. The
    // lower limits of 1 and 10 keep a narrow calendar from getting columns without width.
    const int s = std::max((Wd - 2 * B) / 64, 1);
    const int cw = std::max((Wd - 2 * B - 8 * s) / 7, 10);
    int x0 = std::max((Wd - 6 * s - 7 * cw) / 2, B);
    x0 += L;
    for (int i = 0; i < 7; ++i) {
        HeaderEntry& entry = m_header[static_cast<size_t>(i)];
        entry.dayIndex = (m_firstDayOfWeek + i) % 7;
        // The entry points into m_dayNames and owns nothing, so the array must stay in place as
        // long as the header is used.
        entry.name = &m_dayNames[static_cast<size_t>(entry.dayIndex)];
        entry.rect = {x0 + i * (cw + s), m_headerTop, x0 + i * (cw + s) + cw, T + Ht - B};
        entry.shown = static_cast<int>(entry.name->size());
        // The name loses characters from its end until it is narrower than the column, but keeps
        // at least one, even if that one does not fit.
        while (entry.shown >= 2 &&
               TextExtent(hdc, std::u16string_view(*entry.name).substr(0, static_cast<size_t>(entry.shown)))
                       .cx >= cw)
            --entry.shown;
    }

    const int n = DaysInMonth(m_displayedYear, m_displayedMonth);
    // This replaces all cells, so a DayCell pointer taken before a layout must not be used after
    // it. Mouse tracking remembers the day number for this reason.
    m_cells.assign(static_cast<size_t>(n), DayCell{});
    const int wd = WeekdayOf(m_displayedYear, m_displayedMonth, 1);
    // Counts the empty cells before day 1; the 6 turns the Sunday-based weekday into a
    // Monday-based one, and the 7 keeps the sum positive. February 2024 starts on a Thursday, 4:
    // with Monday first (4 - 0 + 13) % 7 = 3 cells stay empty, with Sunday first (4 - 6 + 13) % 7
    // = 4.
    const int c = (wd - m_firstDayOfWeek + 6 + 7) % 7;
    // Rounds up to whole weeks: 29 days after 3 empty cells give 38 / 7 = 5 rows. The number of
    // rows changes with the month, and the row height with it.
    const int rows = (n + 6 + c) / 7;
    int avail = (T + Ht - B) - gy;
    // About an eighth of the height goes into the gaps around the rows. With 150 pixels and 5 rows
    // a gap is 18 / 6 = 3, which leaves 132 and rows 26 high; half of the 2 left over moves the
    // grid down by 1.
    const int gy2 = std::max((avail / 8) / (rows + 1), 1);
    avail -= (rows + 1) * gy2;
    const int rh = std::max(avail / rows, 10);
    const int y0 = std::max((avail - rh * rows) / 2 + gy, gy);
    for (int d = 1; d <= n; ++d) {
        const int k = (c + d - 1) % 7;
        const int r = (c + d - 1) / 7;
        // Right-to-left only mirrors the column. Day 29 after 3 empty cells is at 31, so row 4 and
        // column 3, which is the middle either way; column 0 would become 6.
        const HeaderEntry& column = m_header[static_cast<size_t>(m_bRTL ? 6 - k : k)];
        DayCell& cell = m_cells[static_cast<size_t>(d - 1)];
        cell.day = d;
        cell.rect.top = y0 + gy2 + r * (rh + gy2);
        cell.rect.bottom = cell.rect.top + rh;
        cell.rect.left = column.rect.left;
        cell.rect.right = column.rect.right;
    }
    m_layoutDirty = false;
}

// ---- Drawing

HRESULT CKXDatePopup::OnDraw(HDC hdc, const RECT* bounds) {
    if (!bounds || !hdc) return E_INVALIDARG;
    // A new size makes all the rectangles outdated, also when no WM_SIZE came before the paint.
    if (bounds->right - bounds->left != m_bounds.right - m_bounds.left ||
        bounds->bottom - bounds->top != m_bounds.bottom - m_bounds.top)
        m_layoutDirty = true;
    m_bounds = *bounds;
    if (m_layoutDirty) UpdateFontAndLayout(hdc);
    if (m_layoutDirty) return S_OK;  // nothing to paint in an empty calendar
    HGDIOBJ old = platform::SelectObject(hdc, m_font);
    if (m_hasTime) PaintTimeArea(hdc);
    PaintCalendar(hdc);
    platform::SelectObject(hdc, old);
    return S_OK;
}

// Paints only the background and the two buttons. The picker and the zone list are windows and
// draw themselves.
void CKXDatePopup::PaintTimeArea(HDC hdc) {
    const RECT calendar = CalendarRect();
    const RECT area{m_bounds.left, calendar.bottom, m_bounds.right, m_bounds.bottom};
    FillSolidRect(hdc, area, m_monthBgColor);
    DrawBorder(hdc, area, m_borderWidth, m_borderColor);
    platform::SetBkMode(hdc, TRANSPARENT);
    platform::SetTextColor(hdc, RGB(0, 0, 0));
    for (const RECT* button : {&m_rcSave, &m_rcCancel}) {
        FillSolidRect(hdc, *button, kButtonFill);
        DrawOutline(hdc, *button, kButtonPen);
    }
    DrawTextIn(hdc, m_saveLabel, m_rcSave, DT_CENTER | DT_VCENTER);
    DrawTextIn(hdc, m_cancelLabel, m_rcCancel, DT_CENTER | DT_VCENTER);
}

void CKXDatePopup::PaintCalendar(HDC hdc) {
    const RECT calendar = CalendarRect();
    const int L = calendar.left;
    const int T = calendar.top;
    const int R = calendar.right;
    const int Bt = calendar.bottom;
    const int tt = m_titleTop;
    const int tb = m_titleBottom;
    const int W = m_arrowWidth;
    const int H = m_arrowHeight;
    FillSolidRect(hdc, {L, T, R, tb}, m_monthBgColor);
    FillSolidRect(hdc, {L, tb, R, Bt}, m_bgColor);
    DrawBorder(hdc, calendar, m_borderWidth, m_borderColor);

    // Title texts with their drop glyphs.
    platform::SetBkMode(hdc, OPAQUE);
    platform::SetBkColor(hdc, m_monthBgColor);
    platform::SetTextColor(hdc, m_monthTextColor);
    const std::u16string monthName =
        m_monthNames[static_cast<size_t>(std::clamp(m_displayedMonth, 1, 12) - 1)];
    const std::u16string yearText = Decimal(m_displayedYear);
    const std::u16string* texts[2] = {m_monthFirst ? &monthName : &yearText,
                                      m_monthFirst ? &yearText : &monthName};
    const RECT* rects[2] = {&m_rcTitleText1, &m_rcTitleText2};
    for (int i = 0; i < 2; ++i) {
        RECT rect = *rects[i];
        const bool hovered = m_hoveredTitle == i + 1;
        HGDIOBJ old = hovered ? platform::SelectObject(hdc, m_underlineFont) : nullptr;
        RECT narrowed = rect;
        // The text rectangle has one arrow width to spare for the drop glyph, so the text is
        // aligned against the narrowed edge and the glyph is drawn behind it.
        narrowed.right -= W;
        DrawTextIn(hdc, *texts[i], narrowed, DT_RIGHT | DT_VCENTER);
        if (old) platform::SelectObject(hdc, old);
        const int glyphX = m_bRTL ? rect.left - W - 1 : narrowed.right + 2;
        if (m_arrowDown)
            DrawTransparentBitmap(hdc, m_arrowDown, glyphX, T + (rect.bottom - rect.top) / 2, RGB(0, 0, 0));
    }

    // Arrows at both ends.
    const RECT& leftArea = m_bRTL ? m_rcTitleArea2 : m_rcTitleArea1;
    const RECT& rightArea = m_bRTL ? m_rcTitleArea1 : m_rcTitleArea2;
    const int arrowY = std::max(tt + (tb - H - tt) / 2, tt);
    if (m_arrowLeft) DrawTransparentBitmap(hdc, m_arrowLeft, leftArea.left, arrowY, RGB(0, 0, 0));
    if (m_arrowRight) DrawTransparentBitmap(hdc, m_arrowRight, rightArea.right - W, arrowY, RGB(0, 0, 0));

    // Day names.
    platform::SetBkColor(hdc, m_bgColor);
    platform::SetTextColor(hdc, m_textColor);
    for (int i = 0; i < 7; ++i) {
        const HeaderEntry& entry = m_header[static_cast<size_t>(i)];
        // The name comes from entry i and its place from the mirrored column, the same swap
        // CalculateLayout makes for the cells, so names and days stay in line.
        const HeaderEntry& column = m_header[static_cast<size_t>(m_bRTL ? 6 - i : i)];
        RECT rect{column.rect.left, entry.rect.top, column.rect.right, entry.rect.bottom};
        if (entry.name)
            DrawTextIn(hdc, std::u16string_view(*entry.name).substr(0, static_cast<size_t>(entry.shown)),
                       rect, DT_CENTER | DT_TOP);
    }

    // Separator lines.
    DrawLine(hdc, leftArea.left + W + 3, T, leftArea.left + W + 3, tb, m_borderColor);
    DrawLine(hdc, rightArea.right - W - 3, T, rightArea.right - W - 3, tb, m_borderColor);
    DrawLine(hdc, L, tb, R, tb, m_borderColor);
    const int underHeader = m_headerTop + m_textHeight + 1;
    DrawLine(hdc, m_header[0].rect.left, underHeader, m_header[6].rect.right, underHeader, m_borderColor);

    // Day cells.
    for (const DayCell& cell : m_cells) {
        // The selected day number is marked in whichever month is on view. This fits SelectDay,
        // which takes over the displayed year and month with the day.
        const bool selected = cell.day == m_day;
        COLORREF fill = m_bgColor;
        COLORREF text = m_textColor;
        if (selected) {
            fill = m_selBgColor;
            text = m_selTextColor;
            if (m_selBgColor != m_bgColor) FillSolidRect(hdc, cell.rect, m_selBgColor);
        }
        // A pressed cell gets the border only, a selected one border and fill. Both are left out
        // when their color is that of the background, where they would not be seen.
        if ((selected || cell.pressed) && m_selBorderColor != m_bgColor) {
            HPEN pen = platform::CreatePen(PS_SOLID, 1, m_selBorderColor);
            HGDIOBJ oldPen = platform::SelectObject(hdc, pen);
            platform::MoveToEx(hdc, cell.rect.left, cell.rect.top, nullptr);
            platform::LineTo(hdc, cell.rect.left, cell.rect.bottom - 1);
            platform::LineTo(hdc, cell.rect.right - 1, cell.rect.bottom - 1);
            platform::LineTo(hdc, cell.rect.right - 1, cell.rect.top);
            platform::LineTo(hdc, cell.rect.left, cell.rect.top);
            platform::SelectObject(hdc, oldPen);
            platform::DeleteObject(pen);
        }
        platform::SetBkColor(hdc, fill);
        platform::SetTextColor(hdc, text);
        RECT inner{cell.rect.left + 1, cell.rect.top + 1, cell.rect.right - 1, cell.rect.bottom - 1};
        DrawTextIn(hdc, Decimal(cell.day), inner, DT_CENTER | DT_VCENTER);
    }
}

// ---- Messages

bool CKXDatePopup::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Accelerator keys go first, as they may be consumed with a result of their own. The result is
    // reset afterwards, since the call had it by reference. Returning true ends the message here,
    // false leaves it to the window's own handling.
    if (RouteAccelerator(message, wParam, lParam, result)) return true;
    result = 0;
    switch (message) {
        case WM_SIZE:
            MarkDirty();
            return true;
        case WM_SETCURSOR:
            return OnSetCursor();
        case WM_MOUSEMOVE:
            return OnMouseMove(PointX(lParam), PointY(lParam));
        case WM_LBUTTONDOWN:
            // While the popup holds the mouse, clicks on the picker and zone list arrive here.
            // They have to be passed on before the calendar's own test sees them.
            if (ForwardClickToTimeControls(message, wParam, lParam)) return true;
            return OnLButtonDown(PointX(lParam), PointY(lParam));
        case WM_LBUTTONUP:
            if (ForwardClickToTimeControls(message, wParam, lParam)) return true;
            return OnLButtonUp(PointX(lParam), PointY(lParam));
        // In a quick series of clicks Windows sends every second press as a double click. Handling
        // it like a press keeps the month arrows from missing every other click.
        case WM_LBUTTONDBLCLK:
            return OnLButtonDblClk(PointX(lParam), PointY(lParam));
        case WM_KEYDOWN:
            return OnKeyDown(static_cast<UINT>(wParam));
        // Another window taking the mouse means the popup can no longer see clicks outside itself,
        // so it reports a cancel.
        case WM_CAPTURECHANGED:
            FireEvent(EVENT_CANCEL, VARIANT(int32_t{0}));
            return true;
        case WM_WINDOWPOSCHANGED:
            // A chooser open over the calendar closes with it: its loop may wait for a message that never
            // comes. The window's own handling follows.
            if (const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
                m_scroller && position && (position->flags & SWP_HIDEWINDOW))
                m_scroller->Cancel();
            return false;
        case WM_DESTROY:
            if (m_scroller) m_scroller->Cancel();
            return false;
        default:
            return false;
    }
}

// Gives the month step under the point: -1 for the month before, 1 for the next, 0 for no arrow.
// Right-to-left swaps both the areas and the meaning of the sides. The zone reaches one pixel past
// the arrow and out to the popup's edge.
int CKXDatePopup::ArrowZone(int x, int y) const {
    if (y < m_titleTop || y >= m_titleBottom) return 0;
    const RECT& leftArea = m_bRTL ? m_rcTitleArea2 : m_rcTitleArea1;
    const RECT& rightArea = m_bRTL ? m_rcTitleArea1 : m_rcTitleArea2;
    if (x < leftArea.left + m_arrowWidth + 1) return m_bRTL ? 1 : -1;
    if (x >= rightArea.right - m_arrowWidth - 1) return m_bRTL ? -1 : 1;
    return 0;
}

// Null for a point in a gap between cells or in the empty places before day 1.
CKXDatePopup::DayCell* CKXDatePopup::CellAt(int x, int y) {
    for (DayCell& cell : m_cells)
        if (PointInRect(cell.rect, x, y)) return &cell;
    return nullptr;
}

CKXDatePopup::DayCell* CKXDatePopup::CellOfDay(int day) {
    // Cells are stored in day order, so day d is at d - 1. Null before the first layout, for the 0
    // that stands for no tracked day, and for a day the displayed month lacks; callers test for
    // it.
    if (day < 1 || day > static_cast<int>(m_cells.size())) return nullptr;
    return &m_cells[static_cast<size_t>(day - 1)];
}

void CKXDatePopup::InvalidateCell(const DayCell* cell) {
    if (cell) Invalidate(&cell->rect);
}

bool CKXDatePopup::OnSetCursor() {
    // The cursor message carries no position, so the cursor is asked for it. OnMouseMove calls
    // this method as well, because Windows sends no cursor message while the mouse is captured.
    POINT point{0, 0};
    platform::GetCursorPos(&point);
    platform::ScreenToClient(m_hWnd, &point);
    bool hand = false;
    if (m_tracking) {
        const DayCell* tracked = CellOfDay(m_trackedDay);
        hand = tracked && PointInRect(tracked->rect, point.x, point.y);
    } else {
        hand = ArrowZone(point.x, point.y) != 0 || PointInRect(m_rcTitleText1, point.x, point.y) ||
               PointInRect(m_rcTitleText2, point.x, point.y);
        // A read-only popup still lets the user leaf through the months, so only the days lose the
        // hand cursor. The selected day has none either.
        if (!hand && !m_bReadOnly) {
            const DayCell* cell = CellAt(point.x, point.y);
            hand = cell && cell->day != m_day;
        }
    }
    HCURSOR cursor = hand ? platform::LoadCursor(kDateHandCursor) : nullptr;
    if (hand && !cursor) cursor = platform::LoadCursor(platform::IDC_HAND);
    if (!cursor) cursor = platform::LoadCursor(platform::IDC_ARROW);
    platform::SetCursor(cursor);
    return true;
}

bool CKXDatePopup::OnMouseMove(int x, int y) {
    OnSetCursor();
    if (m_tracking) {
        if (DayCell* tracked = CellOfDay(m_trackedDay)) {
            const bool inside = PointInRect(tracked->rect, x, y);
            // As with a button, a pressed day lets go when the mouse leaves it and is pressed
            // again on return. Only a change repaints, to avoid flicker on every move.
            if (inside != tracked->pressed) {
                tracked->pressed = inside;
                InvalidateCell(tracked);
            }
        }
    }
    const int hovered = PointInRect(m_rcTitleText1, x, y) ? 1 : PointInRect(m_rcTitleText2, x, y) ? 2 : 0;
    if (hovered != m_hoveredTitle) {
        m_hoveredTitle = hovered;
        RECT both{std::min(m_rcTitleText1.left, m_rcTitleText2.left),
                  std::min(m_rcTitleText1.top, m_rcTitleText2.top),
                  std::max(m_rcTitleText1.right, m_rcTitleText2.right),
                  std::max(m_rcTitleText1.bottom, m_rcTitleText2.bottom)};
        Invalidate(&both);
    }
    return true;
}

bool CKXDatePopup::OnLButtonDown(int x, int y) {
    // A press outside the popup arrives here through the mouse capture and accepts the selected
    // day in the month on view, as Save does.
    if (x < m_bounds.left || y < m_bounds.top || x >= m_bounds.right || y >= m_bounds.bottom) {
        SelectDay(m_day);
        FireNewDate();
        return true;
    }
    if (const int zone = ArrowZone(x, y)) {
        StepMonth(zone);
        return true;
    }
    if (PointInRect(m_rcTitleText1, x, y)) return ShowScroller(m_monthFirst ? 0 : 1, m_rcTitleText1);
    if (PointInRect(m_rcTitleText2, x, y)) return ShowScroller(m_monthFirst ? 1 : 0, m_rcTitleText2);
    // The test stands after arrows and titles on purpose: a read-only popup can be leafed through
    // but starts no day selection.
    if (m_bReadOnly) return true;
    platform::SetFocus(m_hWnd);
    if (DayCell* cell = CellAt(x, y)) {
        m_tracking = true;
        m_trackedDay = cell->day;
        cell->pressed = true;
        InvalidateCell(cell);
    }
    return true;
}

// A day counts only when the button goes up over the cell where it went down. In a popup with time
// the day is merely selected and Save reports it; without time the pick itself is reported at
// once.
bool CKXDatePopup::OnLButtonUp(int x, int y) {
    if (m_hasTime && PointInRect(m_rcCancel, x, y)) {
        FireEvent(EVENT_CANCEL, VARIANT(int32_t{0}));
    } else if (m_hasTime && PointInRect(m_rcSave, x, y)) {
        SelectDay(m_day);
        FireNewDate();
    } else if (m_tracking) {
        DayCell* tracked = CellOfDay(m_trackedDay);
        // Tracking ends before any event is fired, so a handler that causes further mouse messages
        // does not find a day still being tracked.
        m_tracking = false;
        m_trackedDay = 0;
        if (tracked) {
            if (tracked->pressed) {
                tracked->pressed = false;
                InvalidateCell(tracked);
            }
            if (PointInRect(tracked->rect, x, y)) {
                const int day = tracked->day;
                FireAutomationRecorder(REQID_SELECTDAY, u"Day", Decimal(day));
                SelectDay(day);
                if (!m_hasTime) FireNewDate();
            }
        }
    }
    m_tracking = false;
    return true;
}

bool CKXDatePopup::OnLButtonDblClk(int x, int y) {
    if (const int zone = ArrowZone(x, y)) {
        StepMonth(zone);
        return true;
    }
    return false;
}

bool CKXDatePopup::OnKeyDown(UINT key) {
    if (key == VK_ESCAPE) {
        FireEvent(EVENT_CANCEL, VARIANT(int32_t{0}));
        return true;
    }
    int delta = 0;
    switch (key) {
        case VK_LEFT:
            // Left and right follow the screen: in a mirrored calendar the cell to the left is the
            // next day. Up and down move by a week either way.
            delta = m_bRTL ? 1 : -1;
            break;
        case VK_RIGHT:
            delta = m_bRTL ? -1 : 1;
            break;
        case VK_UP:
            delta = -7;
            break;
        case VK_DOWN:
            delta = 7;
            break;
        default:
            return false;
    }
    FireAutomationRecorder(REQID_ARROW_KEY, u"KeyCode", Decimal(static_cast<int>(key)));
    MoveSelection(delta);
    return true;
}

LRESULT CKXDatePopup::OnAccelerator(WPARAM key, LPARAM keyMessage) {
    // What is returned to say that a key was used up; 0 leaves the key to others.
    const LRESULT consumed = m_acceleratorMessage;
    switch (key) {
        case VK_TAB:
            // Focus moves on the key press only, but the other messages of the Tab key are
            // consumed as well, so nobody else acts on them.
            if (static_cast<UINT>(keyMessage) == WM_KEYDOWN) CycleFocus(platform::GetKeyState(VK_SHIFT) < 0);
            return consumed;
        case VK_RETURN:
            FireNewDate();
            return consumed;
        case VK_ESCAPE:
            FireEvent(EVENT_CANCEL, VARIANT(int32_t{0}));
            return consumed;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (static_cast<UINT>(keyMessage) != WM_KEYDOWN) return 0;
            OnKeyDown(static_cast<UINT>(key));
            return consumed;
        default:
            return 0;
    }
}

// Takes the displayed year and month over into the selection together with the day. The old cell
// is invalidated before m_day changes, the new one after, so both are repainted. The day is not
// checked here.
void CKXDatePopup::SelectDay(int day) {
    InvalidateCell(CellOfDay(m_day));
    m_year = m_displayedYear;
    m_month = m_displayedMonth;
    m_day = day;
    InvalidateCell(CellOfDay(m_day));
}

// Moves one month on or back and carries into the year: December 2024 plus one is month 13, so
// January 2025. The selected year and month change before the event is fired; the month on view
// changes only when the owner's answer is 2.
void CKXDatePopup::StepMonth(int direction) {
    int year = m_displayedYear;
    int month = m_displayedMonth + (direction < 0 ? -1 : 1);
    if (month < 1) {
        month = 12;
        --year;
    } else if (month > 12) {
        month = 1;
        ++year;
    }
    // The calendar stops at the years it can show.
    if (!IsShownDate(year, month, 1)) return;
    m_year = year;
    m_month = month;
    const int result = FireEvent(direction < 0 ? EVENT_PREVMON : EVENT_NEXTMON,
                                 MakeVariantArray({VARIANT(int32_t{year}), VARIANT(int32_t{month})}));
    FireRecorderEventWhileRecording(direction < 0 ? REQID_SCROLLMONTHPREV : REQID_SCROLLMONTHNEXT,
                                    m_spAutomation.Get(), {}, {});
    if (result == 2) {
        m_displayedYear = year;
        m_displayedMonth = month;
        MarkDirty();
    }
}

void CKXDatePopup::MoveSelection(int delta) {
    const DayCell* cell = CellOfDay(m_day);
    // Without a cell for the selected day, as before the first layout, the arrow keys do nothing.
    if (!cell) return;
    InvalidateCell(cell);
    const int n = static_cast<int>(m_cells.size());
    // The position counts from 0, so a value below 0 or from n on lies in a neighboring month.
    const int i = (m_day - 1) + delta;
    auto relayout = [this] {
        if (!m_hWnd) {
            m_layoutDirty = true;
            return;
        }
        // The new month's cells are needed right away, for the repaint below and for the next key,
        // so the layout does not wait for a paint. Without a window there is nothing to measure
        // with, and it is only marked.
        HDC hdc = platform::GetDC(m_hWnd);
        UpdateFontAndLayout(hdc);
        platform::ReleaseDC(m_hWnd, hdc);
    };
    if (i < 0) {
        StepMonth(-1);
        relayout();
        const int length = DaysInMonth(m_displayedYear, m_displayedMonth);
        // From 3 March 2024 the Up key gives i = 2 - 7 = -5; February has 29 days, so the day is
        // -5 + 29 + 1 = 25. The length must be read after StepMonth, when the displayed month is
        // the earlier one.
        m_day = i + length + 1;
    } else if (i >= n) {
        StepMonth(1);
        relayout();
        // From 28 January the Down key gives i = 27 + 7 = 34; 34 - 31 + 1 is 4 February. Here n is
        // still the length of the month that was left.
        m_day = i - n + 1;
    } else {
        m_day += delta;
    }
    InvalidateCell(CellOfDay(m_day));
    // StepMonth changes the selected month even if the owner does not let the view follow, so the
    // selection is set to the displayed month again.
    m_year = m_displayedYear;
    m_month = m_displayedMonth;
}

// Opens the month chooser (mode 0) or the year chooser (mode 1) over a title text and waits for
// its result. Only the view changes; the selected date follows when a day is picked.
bool CKXDatePopup::ShowScroller(int mode, const RECT& textRect) {
    POINT center{textRect.left + (textRect.right - textRect.left) / 2,
                 textRect.top + (textRect.bottom - textRect.top) / 2};
    if (m_hWnd) platform::ClientToScreen(m_hWnd, &center);
    // The month box, 100 by 150, is centered on the text. The year box is 80 by 200 and lies
    // further left, from 65 before the center to 15 behind it.
    const RECT screen = mode == 0 ? RECT{center.x - 50, center.y - 75, center.x + 50, center.y + 75}
                                  : RECT{center.x - 65, center.y - 100, center.x + 15, center.y + 100};
    CKXDateScroll scroller(mode == 1);
    if (mode == 0)
        scroller.SetMonthInfo(&m_monthNames, m_displayedYear, m_displayedMonth, m_monthFirst);
    else
        scroller.SetYear(m_displayedYear);
    // The chooser lives on the stack, and Run keeps this method waiting. The pointer lets a hidden
    // or destroyed popup cancel it, and must be cleared right after, before the object ends. The
    // popup itself has to outlive the loop, as its members are used next.
    m_scroller = &scroller;
    const bool chosen = scroller.Create(m_hWnd, screen) && scroller.Run() == 1;
    m_scroller = nullptr;
    if (chosen) {
        // The year is taken in both modes, because the month chooser is given a year too and may
        // come back with another one.
        m_displayedYear = scroller.Year();
        if (mode == 0) {
            m_displayedMonth = scroller.Month();
            FireAutomationRecorder(REQID_SELECTMONTH, u"Month", Decimal(scroller.Month()));
        } else {
            FireAutomationRecorder(REQID_SELECTYEAR, u"Year", Decimal(scroller.Year()));
        }
        m_layoutDirty = true;
    }
    Invalidate();
    return true;
}

// Simulates a click in client coordinates. Sent messages are finished when the call returns;
// posted ones wait in the queue, as closing the popup requires. Without a window nothing happens.
void CKXDatePopup::ClickAt(int x, int y, bool post) {
    if (!m_hWnd) return;
    const LPARAM point = MakePoint(x, y);
    if (post) {
        platform::PostMessage(m_hWnd, WM_LBUTTONDOWN, 0, point);
        platform::PostMessage(m_hWnd, WM_LBUTTONUP, 0, point);
    } else {
        platform::SendMessage(m_hWnd, WM_LBUTTONDOWN, 0, point);
        platform::SendMessage(m_hWnd, WM_LBUTTONUP, 0, point);
    }
}

// ---- Time controls

void CKXDatePopup::CreateTimePicker() {
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_DATE_CLASSES;
    // Registers the picker's window class; without it the creation below can fail.
    platform::InitCommonControlsEx(&init);
    m_hwndPicker = platform::CreateWindowEx(m_bRTL ? WS_EX_LAYOUTRTL : 0, u"SysDateTimePick32", u"Time",
                                            WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, m_rcPicker.left,
                                            m_rcPicker.top, m_rcPicker.right - m_rcPicker.left,
                                            m_rcPicker.bottom - m_rcPicker.top, m_hWnd, 0);
    if (!m_hwndPicker) {
        KX_ASSERT_FAILED();
        return;
    }
    const std::u16string format = PickerTimeFormat();
    platform::SendMessage(m_hwndPicker, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(format.c_str()));
    ShowTimeInPicker();
    // The owner is entered before the procedure is replaced, since the new one looks it up for
    // every message and would otherwise pass them to the default procedure instead of the picker's
    // own.
    TimeControlOwners()[m_hwndPicker] = this;
    m_pickerProc = reinterpret_cast<WNDPROC>(platform::SetWindowLongPtr(
        m_hwndPicker, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CKXDatePopup::TimePickerWindowProc)));
}

void CKXDatePopup::CreateZoneList() {
    m_hwndZone = platform::CreateWindowEx(
        m_bRTL ? WS_EX_LAYOUTRTL : 0, u"COMBOBOX", u"TimeZone",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_AUTOHSCROLL | CBS_DROPDOWNLIST, m_rcZone.left, m_rcZone.top,
        m_rcZone.right - m_rcZone.left, m_rcZone.bottom - m_rcZone.top, m_hWnd, 0);
    if (!m_hwndZone) {
        KX_ASSERT_FAILED();
        return;
    }
    // The list holds names and offsets in turn; only the names are offered. Text after the last "|"
    // is no item.
    std::u16string list;
    if (CKXAxUIProperty::GetProperty(u"TimezoneList", list)) {
        const std::u16string current = UIProperty(u"TimezoneName");
        size_t start = 0;
        for (size_t position = 0, bar = list.find(u'|'); bar != std::u16string::npos;
             start = bar + 1, bar = list.find(u'|', start), ++position) {
            // Items at even positions are the names: of "A|1|B|2|" positions 0 and 2, A and B, are
            // offered. Counting goes by bars, so an empty item still takes a position.
            if (position % 2 != 0) continue;
            const std::u16string item = list.substr(start, bar - start);
            if (item.size() > kMaxZoneItem) break;
            const LRESULT at =
                platform::SendMessage(m_hwndZone, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
            if (item == current) platform::SendMessage(m_hwndZone, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
    }
    // A list property that offers no zone gives the two default ones.
    if (platform::SendMessage(m_hwndZone, CB_GETCOUNT, 0, 0) == 0) {
        for (const char16_t* item : {u"(GMT-08:00)UIF_Pacific Time", u"(GMT-09:00)UIF_Alaska"})
            platform::SendMessage(m_hwndZone, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        platform::SendMessage(m_hwndZone, CB_SETCURSEL, 1, 0);
    }
    // Comes after the selections above, so a zone already given to the popup wins over the
    // property's current one.
    ShowZoneInList();
    TimeControlOwners()[m_hwndZone] = this;
    m_zoneProc = reinterpret_cast<WNDPROC>(platform::SetWindowLongPtr(
        m_hwndZone, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CKXDatePopup::ZoneListWindowProc)));
}

// A time or zone given to the popup reaches its control at once; the user's changes to the controls
// are theirs and no layout puts the given ones back.
void CKXDatePopup::ShowTimeInPicker() {
    if (!m_hwndPicker) return;
    // The date goes along with the time, because the picker takes only a complete, valid date. The
    // zeros are the day of the week and the milliseconds.
    SYSTEMTIME time{static_cast<WORD>(m_year),
                    static_cast<WORD>(m_month),
                    0,
                    static_cast<WORD>(m_day),
                    static_cast<WORD>(m_hour),
                    static_cast<WORD>(m_minute),
                    static_cast<WORD>(m_second),
                    0};
    platform::SendMessage(m_hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

void CKXDatePopup::ShowZoneInList() {
    // An empty name would match any item of the list. The search compares beginnings, so the start
    // of a zone's name is enough, and without a match the selection stays.
    if (!m_hwndZone || m_zoneName.empty()) return;
    platform::SendMessage(m_hwndZone, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(m_zoneName.c_str()));
}

bool CKXDatePopup::ReadPickerTime(SYSTEMTIME& time) const {
    // False without a picker or when it holds no valid time, so callers can use it as the one test
    // for whether there is a time to show.
    return m_hwndPicker &&
           platform::SendMessage(m_hwndPicker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) ==
               static_cast<LRESULT>(GDT_VALID);
}

// The popup holds the mouse while it is open, so a click meant for a time control arrives here.
bool CKXDatePopup::ForwardClickToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!child || !platform::IsWindowVisible(child)) return false;
    POINT point{PointX(lParam), PointY(lParam)};
    platform::ClientToScreen(m_hWnd, &point);
    RECT rect;
    platform::GetWindowRect(child, &rect);
    if (!PointInRect(rect, point.x, point.y)) return false;
    // The control may have child windows of its own, and the click belongs to the innermost one. A
    // window that is no child of the control, which includes the control itself, falls back to the
    // control.
    HWND target = platform::WindowFromPoint(point);
    if (!target || !platform::IsChild(child, target)) target = child;
    // The point was in screen coordinates for the search, and the target expects its own client
    // coordinates.
    platform::ScreenToClient(target, &point);
    platform::SendMessage(target, message, wParam, MakePoint(point.x, point.y));
    return true;
}

bool CKXDatePopup::ForwardClickToTimeControls(UINT message, WPARAM wParam, LPARAM lParam) {
    return ForwardClickToChild(m_hwndPicker, message, wParam, lParam) ||
           ForwardClickToChild(m_hwndZone, message, wParam, lParam);
}

// Tab goes round the popup window, the picker and, with zone, the zone list; Shift+Tab the other way.
void CKXDatePopup::CycleFocus(bool backwards) {
    if (!m_hasTime || !m_hwndPicker) return;
    std::vector<HWND> ring{m_hWnd, m_hwndPicker};
    if (m_hasZone && m_hwndZone) ring.push_back(m_hwndZone);
    const HWND focus = platform::GetFocus();
    const auto at = std::find(ring.begin(), ring.end(), focus);
    // With the focus in a window outside the ring there is no place to go on from, so it stays.
    if (at == ring.end()) return;
    const size_t count = ring.size();
    const size_t index = static_cast<size_t>(at - ring.begin());
    // A step back is written as count - 1 forward, since the index is unsigned and must not go
    // below 0: with three windows, back from 0 is (0 + 2) % 3 = 2, the zone list.
    platform::SetFocus(ring[(index + (backwards ? count - 1 : 1)) % count]);
}

LRESULT CKXDatePopup::TimePickerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXDatePopup* popup = OwnerOf(hwnd);
    if (!popup) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    // Taken before the message is handled, so the last call needs nothing from the popup, not even
    // after the control has been let go.
    const WNDPROC previous = popup->m_pickerProc;
    // The time is recorded when the user leaves the picker, once and not for every key. 14:30:05
    // is written as "143005", the form REQID_SETTIME reads back.
    if (message == WM_KILLFOCUS) {
        SYSTEMTIME time;
        if (popup->ReadPickerTime(time))
            FireRecorderEventWhileRecording(
                REQID_SETTIME, popup->m_spAutomation.Get(), u"Time",
                platform::Format(u"%02d%02d%02d", time.wHour, time.wMinute, time.wSecond));
        else
            KX_ASSERT_FAILED_MSG(u"Failed to get time value");
    } else if (message == WM_NCDESTROY) {
        // This is the last message a window gets. Clearing the handle makes ReadPickerTime report
        // no time and lets a later layout create a new picker; the picker's own procedure still
        // gets the message below.
        TimeControlOwners().erase(hwnd);
        popup->m_hwndPicker = nullptr;
    }
    return platform::CallWindowProc(previous, hwnd, message, wParam, lParam);
}

LRESULT CKXDatePopup::ZoneListWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CKXDatePopup* popup = OwnerOf(hwnd);
    if (!popup) return platform::DefWindowProc(hwnd, message, wParam, lParam);
    const WNDPROC previous = popup->m_zoneProc;
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
        FireRecorderEventWhileRecording(REQID_SELECTTIMEZONE, popup->m_spAutomation.Get(), u"TimeZone",
                                        ControlText(hwnd));
    } else if (message == WM_NCDESTROY) {
        // The same farewell as for the picker: with the handle cleared, the value text carries no
        // zone and GetProperty falls back to m_zoneName.
        TimeControlOwners().erase(hwnd);
        popup->m_hwndZone = nullptr;
    }
    return platform::CallWindowProc(previous, hwnd, message, wParam, lParam);
}
