// What the field control's popups (date, calculator, currency) share: the COM control with its owner and
// automation references, a window of its own inside the field's popup host, the look that their attributes
// set (colours, border, font) with one table per popup that reads and writes them, and the small protocol
// helpers through which they report to their owner and to the test recorder. Each popup keeps only what
// makes it that popup: its state, its drawing and its message map.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/axconsttables.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

namespace popup_detail {

// The years the calendar shows and steps through, by its arrows, keys and choosers: any the value text
// writes in its four digits.
inline constexpr int kFirstCalendarYear = 1;
inline constexpr int kLastCalendarYear = 9999;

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

// The kinds of attribute that the popups' tables hold.
enum class PopupAttributeKind {
    Color,        // a COLORREF member, as "#RRGGBB" text
    BorderWidth,  // VT_I4, a negative width kept as 0
    FontName,     // VT_BSTR
    FontSize,     // VT_R8 points, at least 1.0
    FontStyle,    // VT_BSTR of italic flag and weight
    Number,       // an int member read as VT_I4, written through the popup's own setter
};

// What a successful set does besides storing the value; the border width and the font size do it only when
// the value changed.
enum PopupAttributeEffect : unsigned {
    kStoreOnly = 0,
    kRepaint = 1,   // the popup repaints
    kRelayout = 2,  // the layout is made again at the next drawing
    kNewFont = 4,   // the font is made again at the next layout
};

// One attribute of a popup's table.
template <typename Popup>
struct PopupAttribute {
    int32_t id = 0;
    PopupAttributeKind kind = PopupAttributeKind::Color;
    unsigned effect = kStoreOnly;
    COLORREF Popup::*color = nullptr;
    int Popup::*number = nullptr;
    // Number: the setter, given a value of `setType` read as an integer.
    HRESULT (Popup::*setNumber)(int32_t) = nullptr;
    VARTYPE setType = VT_I4;

    static constexpr PopupAttribute Color(int32_t id, COLORREF Popup::*member, unsigned effect) {
        return {id, PopupAttributeKind::Color, effect, member};
    }
    static constexpr PopupAttribute Look(int32_t id, PopupAttributeKind kind, unsigned effect) {
        return {id, kind, effect};
    }
    static constexpr PopupAttribute Number(int32_t id, int Popup::*member, HRESULT (Popup::*set)(int32_t),
                                           VARTYPE setType = VT_I4) {
        return {id, PopupAttributeKind::Number, kStoreOnly, nullptr, member, set, setType};
    }
};

// The popup's defaults of its look.
struct PopupLook {
    COLORREF background = RGB(0xFF, 0xFF, 0xFF);
    COLORREF border = RGB(0x00, 0x33, 0x99);
    COLORREF text = RGB(0, 0, 0);
    std::u16string_view fontName = u"Arial";
    double fontSize = 8.0;
    int weight = 400;
};

// The part of every popup that does not depend on its interfaces.
class PopupControlBase : public platform::WindowImpl {
protected:
    explicit PopupControlBase(const PopupLook& look);
    ~PopupControlBase() override;

    // IKX*Popup: the owner, and the automation references.
    HRESULT AttachOwner(IKXControlUI* callback);
    HRESULT DetachOwner();
    // Each null argument is reported; either one refuses the call and nothing is kept.
    HRESULT TakeAutomation(IKXApp* application, IKXAutomation* automation);

    // IKXPopupControl::CreateControlWindow: the popup's window as a child of `parent` filling `rect`.
    HRESULT CreatePopupWindow(HWND parent, const RECT& rect, UINT id, HWND* window);
    // Runs once the window exists, before its handle goes to the host.
    virtual void OnWindowCreated() {}
    // Drawing, through the standard paint with the client rectangle as bounds.
    virtual HRESULT OnDraw(HDC hdc, const RECT* bounds) = 0;
    // The default handling of a popup window: reflected notifications go to the default procedure
    // unreflected, WM_PAINT draws through OnDraw.
    LRESULT DefaultWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Fires an event to the owner: 0 when the call fails, 1 when the owner did not answer VARIANT_TRUE, 2
    // when it did or when there is no owner.
    int FireEvent(EVENTTYPE event, VARIANT data);
    // The registered WM_KARVEL_ACCELERATOR that the command manager's hook sends with a key (wParam) and
    // the key message it saw (lParam): true for it, with OnAccelerator's answer in `result`.
    bool RouteAccelerator(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The registered message's id consumes the key, 0 leaves it.
    virtual LRESULT OnAccelerator(WPARAM key, LPARAM keyMessage) = 0;
    // Repaints the rectangle (the whole client area for null) with erasing.
    void Invalidate(const RECT* rect = nullptr);
    // Lets go of the fonts; the layout makes them again.
    virtual void DropFonts();

    // The attribute table's work, on the popup's own members resolved by the template below.
    VARIANT ReadLook(PopupAttributeKind kind, const COLORREF* color) const;
    HRESULT WriteLook(PopupAttributeKind kind, COLORREF* color, const VARIANT& value, bool& changed);
    void ApplyEffect(unsigned effect);

    platform::ComPtr<IKXControlUI> m_spCallback;
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXAutomation> m_spAutomation;
    UINT m_acceleratorMessage = 0;

    // The look.
    COLORREF m_bgColor;
    COLORREF m_borderColor;
    COLORREF m_textColor;
    int m_borderWidth = 1;
    std::u16string m_fontName;
    double m_fontSize;
    bool m_italic = false;
    int m_weight;
    HFONT m_font = nullptr;
    bool m_layoutDirty = true;

private:
    LRESULT PaintWindow();
};

// A popup control: `Script` is its dispatch interface, `Control` the interface of the field's direct calls
// (IKXPopupControl and its own), `More` whatever else it answers.
template <typename Derived, typename Script, typename Control, typename... More>
class PopupControl : public platform::ComObject<Derived, platform::DispatchImpl<Script>, Control, More...>,
                     public PopupControlBase {
public:
    // The creator of the module's object map.
    static HRESULT CreateInstance(const IID& iid, void** object) {
        return platform::CreateInstance<Derived>(iid, object);
    }

    HRESULT SetCallbackInterface(IKXControlUI* callback) override { return AttachOwner(callback); }
    HRESULT ClearCallbackInterface() override { return DetachOwner(); }

    HRESULT CreateControlWindow(HWND parent, const RECT& rect, UINT id, HWND* window) override {
        return CreatePopupWindow(parent, rect, id, window);
    }
    HWND GetControlWindow() override { return m_hWnd; }

protected:
    using PopupControlBase::PopupControlBase;
    using Attribute = PopupAttribute<Derived>;

    // The value of the table's attribute `id`; nothing when the table does not hold it.
    std::optional<VARIANT> ReadAttribute(std::span<const Attribute> table, int32_t id) const {
        const Attribute* attribute = Find(table, id);
        if (!attribute) return std::nullopt;
        const Derived& self = static_cast<const Derived&>(*this);
        if (attribute->kind == PopupAttributeKind::Number) return VARIANT(int32_t{self.*attribute->number});
        return ReadLook(attribute->kind, attribute->color ? &(self.*attribute->color) : nullptr);
    }
    // Sets the table's attribute `id` with its effects; nothing when the table does not hold it.
    std::optional<HRESULT> WriteAttribute(std::span<const Attribute> table, int32_t id,
                                          const VARIANT& value) {
        const Attribute* attribute = Find(table, id);
        if (!attribute) return std::nullopt;
        Derived& self = static_cast<Derived&>(*this);
        if (attribute->kind == PopupAttributeKind::Number) {
            int32_t number = 0;
            if (const HRESULT hr = popup_detail::ReadIntAttribute(value, attribute->setType, number);
                FAILED(hr))
                return hr;
            return (self.*attribute->setNumber)(number);
        }
        bool changed = false;
        const HRESULT hr = WriteLook(attribute->kind, attribute->color ? &(self.*attribute->color) : nullptr,
                                     value, changed);
        if (SUCCEEDED(hr) && changed) ApplyEffect(attribute->effect);
        return hr;
    }

    IUnknown* MessageHolder() override { return this->GetUnknown(); }

private:
    static const Attribute* Find(std::span<const Attribute> table, int32_t id) {
        for (const Attribute& attribute : table)
            if (attribute.id == id) return &attribute;
        return nullptr;
    }
};
