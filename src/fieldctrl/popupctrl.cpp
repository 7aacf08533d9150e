/*
 * Gives a field's popups their window, their owner and a look that is read and set by attribute.
 * Messages that reach DefaultWindowMessage go to the default procedure, except a paint, which
 * becomes a call of the popup's OnDraw. A new look value goes through WriteLook, which checks and
 * stores it and reports whether it changed; ApplyEffect then drops the font, marks the layout
 * dirty or repaints. Events run the other way, from FireEvent to the attached owner, whose answer
 * comes back as a number. The helpers in popup_detail hold no state of their own.
 */
#include "fieldctrl/popupctrl.h"

#include <algorithm>
#include <cmath>

#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/ctrlutil.h"
#include "foundation/kxatlcoll.h"
#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace {

constexpr std::u16string_view kPopupWindowClass = u"KarvelPopupControl";
constexpr UINT kReflectionBase = 0x2000;

}  // namespace

PopupControlBase::PopupControlBase(const PopupLook& look)
    : m_bgColor(look.background),
      m_borderColor(look.border),
      m_textColor(look.text),
      m_fontName(look.fontName),
      m_fontSize(look.fontSize),
      m_weight(look.weight) {
    // RegisterWindowMessage gives the same number to whoever registers this text, so sender and
    // popup agree without a shared constant. A failed registration leaves 0, which
    // RouteAccelerator tests for.
    m_acceleratorMessage = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
}

PopupControlBase::~PopupControlBase() {
    // A popup destroys its window first thing in its own destructor; this one only lets go of the font.
    DestroyObjectWindow();
    // A call of the virtual DropFonts from here would run the base version, not a popup's
    // override, so fonts that a popup adds are that popup's to delete.
    if (m_font) platform::DeleteObject(m_font);
}

// The assert expects no owner yet, so a change of owner needs DetachOwner in between. Null is
// refused before m_spCallback is touched.
HRESULT PopupControlBase::AttachOwner(IKXControlUI* callback) {
    if (!callback) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    KX_ASSERT(!m_spCallback);
    m_spCallback = callback;
    return S_OK;
}

HRESULT PopupControlBase::DetachOwner() {
    KX_ASSERT(m_spCallback);
    m_spCallback.Reset();
    return S_OK;
}

HRESULT PopupControlBase::TakeAutomation(IKXApp* application, IKXAutomation* automation) {
    if (!application) KX_ASSERT_FAILED();
    if (!automation) KX_ASSERT_FAILED();
    // Both pointers are tested before either is stored, so a refused call leaves the earlier pair
    // in place.
    if (!application || !automation) return E_INVALIDARG;
    m_spApp = application;
    m_spAutomation = automation;
    return S_OK;
}

// The out parameter is null from the start, so after E_FAIL the caller holds no stale handle.
HRESULT PopupControlBase::CreatePopupWindow(HWND parent, const RECT& rect, UINT id, HWND* window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    if (!CreateObjectWindow({kPopupWindowClass, CS_DBLCLKS}, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect,
                            parent, id))
        return E_FAIL;
    OnWindowCreated();
    *window = m_hWnd;
    return S_OK;
}

LRESULT PopupControlBase::DefaultWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The default procedure knows the plain number only: 0x2111 less 0x2000 is 0x0111, WM_COMMAND.
    if (popup_detail::IsReflectedNotification(message))
        return platform::DefWindowProc(hwnd, message - kReflectionBase, wParam, lParam);
    // The handle is compared too because PaintWindow works on m_hWnd; a paint meant for another
    // window must not begin one here.
    if (message == WM_PAINT && hwnd == m_hWnd) return PaintWindow();
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT PopupControlBase::PaintWindow() {
    platform::PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without it WM_PAINT would keep coming. When it
    // fails there is no device context to draw on and no EndPaint is owed.
    if (!platform::BeginPaint(m_hWnd, &paint)) return 0;
    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    OnDraw(paint.hdc, &client);
    platform::EndPaint(m_hWnd, &paint);
    return 0;
}

bool PopupControlBase::RouteAccelerator(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // 0 is also the number of WM_NULL, so after a failed registration the comparison alone would
    // take that message for an accelerator. `result` is left untouched when the answer is false.
    if (message != m_acceleratorMessage || m_acceleratorMessage == 0) return false;
    result = OnAccelerator(wParam, lParam);
    return true;
}

// Takes the VARIANT by value, since FireToOwner clears what it is given.
int PopupControlBase::FireEvent(EVENTTYPE event, VARIANT data) {
    return popup_detail::FireToOwner(m_spCallback.Get(), event, data);
}

void PopupControlBase::Invalidate(const RECT* rect) {
    // On Windows a null handle asks InvalidateRect to repaint all windows. The test prevents that
    // when an attribute is set before the popup has its window.
    if (m_hWnd) platform::InvalidateRect(m_hWnd, rect, true);
}

void PopupControlBase::DropFonts() {
    if (m_font) platform::DeleteObject(m_font);
    // Null marks the font as gone, so neither a second call nor the destructor deletes the handle
    // again.
    m_font = nullptr;
}

VARIANT PopupControlBase::ReadLook(PopupAttributeKind kind, const COLORREF* color) const {
    switch (kind) {
        case PopupAttributeKind::Color:
            // This kind alone reads through `color`, which must not be null here.
            return VARIANT(BSTR(ColorToHTMLString(*color)));
        case PopupAttributeKind::BorderWidth:
            return VARIANT(int32_t{m_borderWidth});
        case PopupAttributeKind::FontName:
            return VARIANT(BSTR(m_fontName));
        case PopupAttributeKind::FontSize:
            return VARIANT(m_fontSize);
        case PopupAttributeKind::FontStyle:
            return VARIANT(BSTR(FontWeightToString(m_italic, m_weight)));
        // ReadAttribute answers Number attributes itself, so here the kind ends in an empty
        // VARIANT.
        case PopupAttributeKind::Number:
            break;
    }
    return VARIANT();
}

HRESULT PopupControlBase::WriteLook(PopupAttributeKind kind, COLORREF* color, const VARIANT& value,
                                    bool& changed) {
    using namespace popup_detail;
    // A colour, font name or font style counts as changed whenever it is stored, even with the
    // same value. After a failure the flag means nothing for these kinds, so the caller tests the
    // HRESULT first.
    changed = true;
    switch (kind) {
        case PopupAttributeKind::Color:
            return ReadColorAttribute(value, *color);
        case PopupAttributeKind::BorderWidth: {
            int32_t width = 0;
            const HRESULT hr = ReadIntAttribute(value, VT_I4, width);
            // The width is compared in the form it is stored in: with 0 kept, a new -3 becomes
            // max(-3, 0) = 0 and is no change.
            changed = SUCCEEDED(hr) && std::max(width, 0) != m_borderWidth;
            if (changed) m_borderWidth = std::max(width, 0);
            return hr;
        }
        case PopupAttributeKind::FontName:
            return ReadTextAttribute(value, m_fontName);
        case PopupAttributeKind::FontSize: {
            // Starts from the current size, so the assignment below puts the same value back when
            // the read fails.
            double size = m_fontSize;
            const HRESULT hr = ReadFontSizeAttribute(value, size);
            changed = SUCCEEDED(hr) && size != m_fontSize;
            m_fontSize = size;
            return hr;
        }
        case PopupAttributeKind::FontStyle:
            return ReadFontStyleAttribute(value, m_italic, m_weight);
        case PopupAttributeKind::Number:
            break;
    }
    changed = false;
    return E_INVALIDARG;
}

void PopupControlBase::ApplyEffect(unsigned effect) {
    if (effect & kNewFont) DropFonts();
    // kNewFont does not mark the layout dirty by itself; a table entry that needs both must carry
    // both flags.
    if (effect & kRelayout) m_layoutDirty = true;
    if (effect & kRepaint) Invalidate();
}

namespace popup_detail {

bool IsReflectedNotification(UINT message) {
    // Smaller numbers leave here first, because the unsigned subtraction below would wrap around
    // for them.
    if (message < kReflectionBase) return false;
    const UINT plain = message - kReflectionBase;
    switch (plain) {
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_DELETEITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
        case WM_NOTIFY:
        case WM_COMMAND:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_PARENTNOTIFY:
            return true;
        default:
            // The WM_CTLCOLOR messages are numbered consecutively, so one range covers them.
            return plain >= WM_CTLCOLORMSGBOX && plain <= WM_CTLCOLORSTATIC;
    }
}

int FireToOwner(IKXControlUI* owner, EVENTTYPE event, VARIANT& data) {
    int result = 2;
    if (owner) {
        // An owner that succeeds without writing an answer leaves VARIANT_FALSE, which gives 1.
        VARIANT_BOOL proceed = VARIANT_FALSE;
        // Holds a reference of its own during the call, because the handler may lead to
        // DetachOwner, which lets go of the popup's reference.
        platform::ComPtr<IKXControlUI> hold(owner);
        const HRESULT hr = owner->OnControlEvent(event, data, 0, &proceed);
        if (FAILED(hr))
            result = 0;
        else
            result = proceed == VARIANT_TRUE ? 2 : 1;
    }
    data.Clear();
    return result;
}

VARIANT MakeVariantArray(std::initializer_list<VARIANT> items) {
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(items.size()));
    int32_t index = 0;
    for (const VARIANT& item : items)
        array.PutElement({index++}, item);
    return VARIANT(std::move(array));
}

void FireRecorderEvent(IKXApp* app, AUTO_REQID request, IKXAutomation* automation, std::u16string_view name,
                       std::u16string_view value) {
    if (!app) return;
    platform::ComPtr<IKXPropertySet> arguments;
    app->NewPropertySet(arguments.Receive());
    // The event goes out even without a property set or a name; it then carries null or a set to
    // which nothing was added.
    if (arguments && !name.empty()) {
        VARIANT_BOOL set = VARIANT_FALSE;
        arguments->SetProperty(BSTR(name), BSTR(value), &set);
        KX_ASSERT(set == VARIANT_TRUE);
    }
    app->FireRecorderEvent(request, automation, OBJTYPE_SUBCONTROL, arguments.Get());
}

void FireRecorderEventWhileRecording(AUTO_REQID request, IKXAutomation* automation, std::u16string_view name,
                                     std::u16string_view value) {
    platform::ComPtr<IKXApp> app;
    if (!GetAxApp(app.Receive()) || !app) return;
    VARIANT_BOOL recording = VARIANT_FALSE;
    // A failed query counts as not recording. The test comes first, so no property set is made
    // outside a recording.
    if (FAILED(app->IsRecording(&recording)) || recording != VARIANT_TRUE) return;
    FireRecorderEvent(app.Get(), request, automation, name, value);
}

std::u16string StyleFontFace(std::u16string_view fallback) {
    std::u16string families;
    if (CKXAxUIProperty::GetStyleProperty(CKXAtlStringArray{u".clsJGCTextBox3D", u"JFONT-FAMILY"},
                                          families) &&
        !families.empty())
        return SelectAvailableFontFamily(families, UICharSet());
    return std::u16string(fallback);
}

BYTE UICharSet() {
    std::u16string text;
    if (!CKXAxUIProperty::GetProperty(u"CharSet", text)) return 0;
    // Text that is not a number gives 0. A number is cut to its low eight bits, so 257 becomes 1.
    return static_cast<BYTE>(platform::ParseInt32(text).value_or(0));
}

HFONT CreatePopupFont(std::u16string_view face, int height, int weight, bool italic, bool underline) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    font.lfUnderline = underline ? 1 : 0;
    font.lfCharSet = UICharSet();
    // Cuts a long name so that it cannot overrun lfFaceName and the last element stays free for
    // the terminator.
    const size_t length = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), length, font.lfFaceName);
    return platform::CreateFontIndirect(&font);
}

std::u16string UIProperty(std::u16string_view name) {
    std::u16string value;
    CKXAxUIProperty::GetProperty(name, value);
    return value;
}

namespace {

HRESULT CheckType(const VARIANT& value, VARTYPE type) {
    if (value.vt() == VT_NULL) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    // The type must match exactly, as nothing is converted: a VT_I2 is refused where VT_I4 is
    // asked for.
    if (value.vt() != type) {
        KX_ASSERT_FAILED();
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

}  // namespace

HRESULT ReadColorAttribute(const VARIANT& value, COLORREF& color) {
    if (const HRESULT hr = CheckType(value, VT_BSTR); FAILED(hr)) return hr;
    // Parsing works on a copy, so a refused text leaves the caller's colour as it was.
    COLORREF parsed = color;
    if (!ParseHTMLColor(value.bstrVal().Text(), parsed)) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    color = parsed;
    return S_OK;
}

HRESULT ReadFontStyleAttribute(const VARIANT& value, bool& italic, int& weight) {
    if (const HRESULT hr = CheckType(value, VT_BSTR); FAILED(hr)) return hr;
    // Parsing starts from upright and 400, not from the current style. Both results are stored
    // together after success, so a refused text cannot change one without the other.
    bool newItalic = false;
    int newWeight = 400;
    if (!ParseFontStyle(value.bstrVal().Text(), newItalic, newWeight)) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    italic = newItalic;
    weight = newWeight;
    return S_OK;
}

HRESULT ReadFontSizeAttribute(const VARIANT& value, double& size) {
    if (const HRESULT hr = CheckType(value, VT_R8); FAILED(hr)) return hr;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value.dblVal() >= 1.0 && value.dblVal() <= kMaxFontPoints)) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    size = value.dblVal();
    return S_OK;
}

HRESULT ReadIntAttribute(const VARIANT& value, VARTYPE type, int32_t& number) {
    if (const HRESULT hr = CheckType(value, type); FAILED(hr)) return hr;
    // Any type but VT_I2 is read as a 32-bit value, so callers pass VT_I2 or VT_I4. The range is
    // left to the caller.
    number = type == VT_I2 ? value.iVal() : value.lVal();
    return S_OK;
}

HRESULT ReadTextAttribute(const VARIANT& value, std::u16string& text) {
    if (const HRESULT hr = CheckType(value, VT_BSTR); FAILED(hr)) return hr;
    text = value.bstrVal().Text();
    return S_OK;
}

// LineTo leaves out its end point: a line from (2, 5) to (6, 5) paints x = 2 to 5.
void DrawLine(HDC hdc, int x1, int y1, int x2, int y2, COLORREF color) {
    HPEN pen = platform::CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = platform::SelectObject(hdc, pen);
    platform::MoveToEx(hdc, x1, y1, nullptr);
    platform::LineTo(hdc, x2, y2);
    platform::SelectObject(hdc, old);
    platform::DeleteObject(pen);
}

void DrawOutline(HDC hdc, const RECT& rect, COLORREF color) {
    HPEN pen = platform::CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = platform::SelectObject(hdc, pen);
    platform::MoveToEx(hdc, rect.left, rect.top, nullptr);
    platform::LineTo(hdc, rect.right - 1, rect.top);
    platform::LineTo(hdc, rect.right - 1, rect.bottom - 1);
    platform::LineTo(hdc, rect.left, rect.bottom - 1);
    platform::LineTo(hdc, rect.left, rect.top);
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    platform::SelectObject(hdc, old);
    platform::DeleteObject(pen);
}

void DrawBorder(HDC hdc, const RECT& rect, int width, COLORREF color) {
    if (width == 1) {
        DrawOutline(hdc, rect, color);
    } else if (width > 1) {
        // The bands lie inside the rectangle and overlap at the corners. For width 3 in (0, 0, 20,
        // 10) they cover x 0 to 3 and 17 to 20, then y 0 to 3 and 7 to 10, with the right and
        // bottom edges left out.
        FillSolidRect(hdc, {rect.left, rect.top, rect.left + width, rect.bottom}, color);
        FillSolidRect(hdc, {rect.right - width, rect.top, rect.right, rect.bottom}, color);
        FillSolidRect(hdc, {rect.left, rect.top, rect.right, rect.top + width}, color);
        FillSolidRect(hdc, {rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
    }
}

// The right and bottom edges are outside, so a point on the border of two adjoining rectangles
// belongs to one of them.
bool PointInRect(const RECT& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace popup_detail
