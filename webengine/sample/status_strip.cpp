/*
 * Shows one field of the applet's record as a row of equal segments, one for each choice, and lets
 * the user pick by click or arrow key. ReadField brings the field's value into m_value; Choose
 * puts the user's pick there instead and sets m_pending, which GetValues looks at and the next
 * successful ReadField clears. Initialize supplies the applet, the names and the choices,
 * SetClientSite makes the window and SetObjectRects places it. New values and highlights end in
 * Show, which does nothing while there is no window.
 */
#include "webengine/sample/status_strip.h"

#include <algorithm>

#include "foundation/copropertyset.h"
#include "platform/com/class_registry.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace sample {

namespace {

constexpr std::u16string_view kWindowClass = u"KarvelSampleStatusStrip";
constexpr COLORREF kChosen = RGB(0x4a, 0x78, 0xb0);
constexpr COLORREF kOther = RGB(0xee, 0xee, 0xee);
constexpr COLORREF kBorder = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kHighlight = RGB(0xe0, 0x8a, 0x00);

// "Open|Closed" gives two choices and an empty text none. An empty part between bars is kept as a
// choice, but a bar at the very end adds nothing.
std::vector<std::u16string> SplitChoices(std::u16string_view text) {
    std::vector<std::u16string> choices;
    while (!text.empty()) {
        const size_t bar = text.find(u'|');
        choices.emplace_back(text.substr(0, bar));
        text = bar == std::u16string_view::npos ? std::u16string_view() : text.substr(bar + 1);
    }
    return choices;
}

// A missing set and a failed read both give an empty text, which Initialize then treats as a
// missing argument.
std::u16string Property(IKXPropertySet* set, std::u16string_view name) {
    BSTR value;
    if (!set || FAILED(set->GetProperty(BSTR(name), &value))) return {};
    return value.Text();
}

}  // namespace

void RegisterStatusStrip() {
    platform::ClassRegistry::Instance().Register(
        CLSID_StatusStrip, u"KarvelSample.StatusStrip.1", [](const IID& iid, void** object) {
            // The local pointer holds its own reference while QueryInterface takes the caller's,
            // so a strip that lacks the requested interface is released on return.
            platform::ComPtr<StatusStrip> strip;
            const HRESULT hr = platform::CreateComObject(&strip);
            return FAILED(hr) ? hr : strip->QueryInterface(iid, object);
        });
}

HRESULT StatusStrip::GetTypeInfoCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT StatusStrip::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    // Each id is filled in even though the call fails, since IDispatch callers may look at the
    // array to see which names were unknown.
    std::fill_n(dispids, names.size(), DISPID_UNKNOWN);
    return DISP_E_UNKNOWNNAME;
}

HRESULT StatusStrip::Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }

HRESULT StatusStrip::Initialize(IKXAppletCC* applet, IKXControlUI* /*control*/, IKXPropertySet* args) {
    if (!applet) return E_INVALIDARG;
    m_spApplet = applet;
    m_field = Property(args, kStatusStripField);
    m_inputName = Property(args, kStatusStripInput);
    m_choices = SplitChoices(Property(args, kStatusStripChoices));
    // All three are needed: the field to read from, the input name to send a choice under, and at
    // least one choice to draw.
    if (m_field.empty() || m_inputName.empty() || m_choices.empty()) return E_INVALIDARG;
    ReadField();
    return S_OK;
}

HRESULT StatusStrip::Refresh() {
    ReadField();
    return S_OK;
}

HRESULT StatusStrip::Notify(int32_t operation, const VARIANT& value) {
    switch (operation) {
        case 1:  // the applet renders its record
            ReadField();
            break;
        case 2:  // the control is to take the focus
            if (m_hWnd) platform::SetFocus(m_hWnd);
            break;
        case 4:  // a field changed: a written choice comes back as the field's value
            // Changes of other fields are passed over, so they do not cost the user a choice that
            // is still pending.
            if (value.vt() == VT_BSTR && value.bstrVal().Text() == m_field) ReadField();
            break;
        case 7:
            // Anything but a true boolean switches the highlight off.
            m_highlight = value.vt() == VT_BOOL && value.boolVal() == VARIANT_TRUE;
            Show();
            break;
        default:  // 3: the choice is handed over with the request anyway; 5, 6: nothing to show
            break;
    }
    return S_OK;
}

HRESULT StatusStrip::GetValues(IKXPropertySet** values) {
    if (!values) return E_POINTER;
    // Only a choice of the user's: the current value sent along would become a query's criterion.
    CKXAxPropertySet set;
    if (m_pending) set.SetProperty(m_inputName, m_value);
    // With nothing pending the caller still receives a property set, just an empty one.
    return CKXCoPropertySet::MoveDataIntoNewCOM(set, values);
}

HRESULT StatusStrip::SetClientSite(IOleClientSite* site) {
    m_spSite = site;
    if (!site) {
        // Out of its page: the applet and the window go with it.
        m_spApplet.Reset();
        DestroyObjectWindow();
        return S_OK;
    }
    platform::ComPtr<IOleWindow> siteWindow;
    HWND parent = nullptr;
    // The window is made once, with an empty rectangle until SetObjectRects gives it a place. If
    // the site offers no parent window the call still succeeds, and the strip keeps its value
    // without showing it.
    if (!m_hWnd && SUCCEEDED(platform::QueryInterfaceTo(site, &siteWindow)) &&
        SUCCEEDED(siteWindow->GetWindow(&parent)) && parent)
        (void)CreateObjectWindow({kWindowClass, 0}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{}, parent);
    return S_OK;
}

HRESULT StatusStrip::SetObjectRects(const RECT& position, const RECT& /*clip*/) {
    if (m_hWnd)
        platform::MoveWindow(m_hWnd, position.left, position.top, position.right - position.left,
                             position.bottom - position.top, true);
    return S_OK;
}

HRESULT StatusStrip::GetWindow(HWND* window) { return AnswerControlWindow(m_hWnd, window); }

// If the applet, the business component or the value cannot be had, the shown value and a pending
// choice stay as they were. A successful read replaces both, so the record wins over an unsent
// choice.
void StatusStrip::ReadField() {
    platform::ComPtr<IKXBusCompCC> busComp;
    BSTR value;
    if (!m_spApplet || FAILED(m_spApplet->GetBusComp(busComp.Receive())) || !busComp ||
        FAILED(busComp->GetFieldValue(BSTR(m_field), &value)))
        return;
    m_value = value.Text();
    m_pending = false;
    Show();
}

void StatusStrip::Choose(size_t index) {
    // Picking the status already shown is no change and must not set m_pending, or GetValues would
    // send the current value along.
    if (index >= m_choices.size() || m_choices[index] == m_value) return;
    m_value = m_choices[index];
    m_pending = true;
    Show();
}

void StatusStrip::Show() {
    if (!m_hWnd) return;
    // The window's text is the status it shows, for whoever reads the screen.
    platform::SetWindowText(m_hWnd, m_value);
    platform::InvalidateRect(m_hWnd, nullptr, true);
}

void StatusStrip::Paint() {
    platform::PAINTSTRUCT paint;
    // BeginPaint also marks the window's area as painted; without it WM_PAINT would keep coming.
    if (!platform::BeginPaint(m_hWnd, &paint)) return;
    RECT client{};
    platform::GetClientRect(m_hWnd, &client);
    const HDC dc = paint.hdc;
    const platform::ScopedSelectObject font(dc, platform::GetStockObject(DEFAULT_GUI_FONT));
    platform::SetBkMode(dc, TRANSPARENT);
    const platform::UniqueGdiObject<HBRUSH> chosen(platform::CreateSolidBrush(kChosen));
    const platform::UniqueGdiObject<HBRUSH> other(platform::CreateSolidBrush(kOther));
    const platform::UniqueGdiObject<HBRUSH> border(
        platform::CreateSolidBrush(m_highlight ? kHighlight : kBorder));
    const int count = static_cast<int>(m_choices.size());
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing lets neighbours share an edge and the last segment reach the
        // border: 100 pixels and 3 choices give 0-33, 33-66 and 66-100.
        RECT segment{client.left + (client.right - client.left) * i / count, client.top,
                     client.left + (client.right - client.left) * (i + 1) / count, client.bottom};
        // A field value that is not among the choices leaves all segments in the plain colour.
        const bool isChosen = m_choices[static_cast<size_t>(i)] == m_value;
        platform::FillRect(dc, &segment, isChosen ? chosen.get() : other.get());
        platform::FrameRect(dc, &segment, border.get());
        platform::SetTextColor(dc, isChosen ? RGB(0xff, 0xff, 0xff) : RGB(0, 0, 0));
        platform::DrawText(dc, m_choices[static_cast<size_t>(i)], &segment,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The keys move the chosen status: with the focus, it shows the focus mark.
        if (isChosen && platform::GetFocus() == m_hWnd) {
            const RECT mark{segment.left + 3, segment.top + 3, segment.right - 3, segment.bottom - 3};
            platform::DrawFocusRect(dc, &mark);
        }
    }
    platform::EndPaint(m_hWnd, &paint);
}

// True means the message is dealt with and result holds the answer; false leaves it to further
// handling.
bool StatusStrip::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_PAINT:
            Paint();
            result = 0;
            return true;
        case WM_LBUTTONDOWN: {
            platform::SetFocus(m_hWnd);
            RECT client{};
            platform::GetClientRect(m_hWnd, &client);
            const int width = client.right - client.left;
            // The width test guards the division. At x = 50 in a strip 100 wide with 3 choices,
            // 150 / 100 picks index 1; the clamp keeps the index within the list.
            if (width > 0 && !m_choices.empty())
                Choose(static_cast<size_t>(
                    std::clamp(GET_X_LPARAM(lParam) * static_cast<int>(m_choices.size()) / width, 0,
                               static_cast<int>(m_choices.size()) - 1)));
            result = 0;
            return true;
        }
        case WM_KEYDOWN: {
            // A value outside the choices gives current == size, and then neither arrow does
            // anything. At either end the choice stops instead of wrapping round.
            const auto current = static_cast<size_t>(std::find(m_choices.begin(), m_choices.end(), m_value) -
                                                     m_choices.begin());
            if (wParam == VK_RIGHT && current + 1 < m_choices.size()) Choose(current + 1);
            if (wParam == VK_LEFT && current > 0 && current < m_choices.size()) Choose(current - 1);
            result = 0;
            // Other keys are reported as not handled, so they keep their usual effect.
            return wParam == VK_RIGHT || wParam == VK_LEFT;
        }
        case WM_GETDLGCODE:
            // Asks for the arrow keys, which dialog-style keyboard navigation would otherwise use
            // to move between controls.
            result = DLGC_WANTARROWS;
            return true;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Paint draws the focus mark only while the window has the focus, so gaining and
            // losing it both need a repaint. Erasing is not needed, as the segments cover the
            // client area.
            platform::InvalidateRect(m_hWnd, nullptr, false);
            return false;
        default:
            return false;
    }
}

}  // namespace sample
