// What the field control's popups (date, calculator, currency) share: a window of their own inside the
// field's popup host, routed to the popup object, and the small protocol helpers through which they report
// to their owner and to the test recorder. Each popup keeps its state and draws itself; this base only
// owns the window and hands it messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/axconsttables.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/com/variant.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

// A popup's window: a WS_CHILD window of its own class whose messages go to ProcessWindowMessage, and
// whose WM_PAINT draws through OnDraw with the client rectangle as bounds.
class PopupWindow {
public:
    PopupWindow() = default;
    virtual ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    HWND Window() const { return m_hWnd; }

protected:
    bool CreatePopupWindow(HWND parent, const RECT& rect, UINT id);
    void DestroyPopupWindow();

    // True when the message was handled; `result` is then its result.
    virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    virtual HRESULT OnDraw(HDC hdc, const RECT* bounds) = 0;
    // Keeps the object alive while one of its messages runs.
    virtual void HoldForMessage() = 0;
    virtual void ReleaseAfterMessage() = 0;

    // Repaints the rectangle (the whole client area for null) with erasing.
    void Invalidate(const RECT* rect = nullptr);
    // The standard paint: OnDraw with the client rectangle.
    LRESULT PaintWindow();

    HWND m_hWnd = nullptr;

private:
    bool m_windowDestroying = false;

    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace popup_detail {

// The reflected notifications (0x2000 plus a child's notification) go to the default procedure unreflected.
bool IsReflectedNotification(UINT message);

// Fires an event to the owner: 0 when the call fails, 1 when the owner did not answer VARIANT_TRUE, 2 when
// it did or when there is no owner. The data is cleared afterwards.
int FireToOwner(IKXControlUI* owner, EVENTTYPE event, VARIANT& data);

// A one-dimensional array (lower bound 0) of the given VARIANTs, as VT_ARRAY | VT_VARIANT.
VARIANT MakeVariantArray(std::initializer_list<VARIANT> items);

// Tells the test recorder about a user action of a popup: a new property set from the application with one
// property `name` = `value` (none for an empty name), sent with OBJTYPE_SUBCONTROL.
void FireRecorderEvent(IKXApp* app, AUTO_REQID request, IKXAutomation* automation, std::u16string_view name,
                       std::u16string_view value);
// The same through the process-wide current application, only while it records.
void FireRecorderEventWhileRecording(AUTO_REQID request, IKXAutomation* automation, std::u16string_view name,
                                     std::u16string_view value);

// The face name of a popup font: the style sheet's "JFONT-FAMILY" of ".clsJGCTextBox3D" when it names an
// installed family, else `fallback`.
std::u16string StyleFontFace(std::u16string_view fallback);
// The integer value of the UI property "CharSet", 0 when missing.
BYTE UICharSet();
// A font of the popups: `height` in logical units (negative: character height), weight, italic.
HFONT CreatePopupFont(std::u16string_view face, int height, int weight, bool italic, bool underline = false);

// A UI property's value, empty when missing.
std::u16string UIProperty(std::u16string_view name);

// The attribute setters shared by the popups: each checks the VARIANT type (VT_NULL: E_POINTER, another
// type: DISP_E_TYPEMISMATCH) and the value (E_INVALIDARG), asserting on every failure.
HRESULT ReadColorAttribute(const VARIANT& value, COLORREF& color);
HRESULT ReadFontStyleAttribute(const VARIANT& value, bool& italic, int& weight);
HRESULT ReadFontSizeAttribute(const VARIANT& value, double& size);
HRESULT ReadIntAttribute(const VARIANT& value, VARTYPE type, int32_t& number);
HRESULT ReadTextAttribute(const VARIANT& value, std::u16string& text);

// Outline of a rectangle with a 1-pixel pen: (left, top) to (right-1, top) to (right-1, bottom-1) to
// (left, bottom-1) and back.
void DrawOutline(HDC hdc, const RECT& rect, COLORREF color);
// A border of `width`: an outline for 1, four filled bands for more, nothing for 0.
void DrawBorder(HDC hdc, const RECT& rect, int width, COLORREF color);
void DrawLine(HDC hdc, int x1, int y1, int x2, int y2, COLORREF color);

bool PointInRect(const RECT& rect, int x, int y);
inline int PointX(LPARAM lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
inline int PointY(LPARAM lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }
inline LPARAM MakePoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                               static_cast<uint16_t>(x));
}

}  // namespace popup_detail
