// CKXCalcPopup (coclass KXCalcPopup): the four-function calculator that a number field opens below itself.
// The user computes with its buttons, the keyboard or the mouse; the number shows in a read-only EDIT
// child. "=" (or a click outside) reports the result to the field control, Esc abandons it; the popup
// never closes itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fieldctrl/popupctrl.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/popups.h"

class CKXCalcPopup final : public PopupControl<CKXCalcPopup, IKXCalcPopup, IKXCalcPopupControl> {
public:
    // Key ids: 1 to 10 are the digits 0 to 9.
    enum KeyId : int32_t {
        KEY_POINT = 11,
        KEY_SIGN = 12,
        KEY_ADD = 13,
        KEY_SUBTRACT = 14,
        KEY_MULTIPLY = 15,
        KEY_DIVIDE = 16,
        KEY_PERCENT = 17,
        KEY_CLEARENTRY = 19,
        KEY_CLEAR = 20,
        KEY_EQUALS = 21,
    };
    struct Key {
        int32_t id = 0;
        std::u16string_view label;
        RECT rect;
        bool pressed = false;
    };

    CKXCalcPopup();
    ~CKXCalcPopup() override;

    // IKXCalcPopup
    HRESULT GetAttribute(CALC_ATTRIBUTE attribute, VARIANT* value) override;
    HRESULT SetAttribute(CALC_ATTRIBUTE attribute, const VARIANT& value) override;
    HRESULT SetAutomationInterface(IKXApp* application, IKXAutomation* automation) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT get_value(BSTR* value) override;
    HRESULT put_value(const BSTR& value) override;

    // IKXPopupControl and IKXCalcPopupControl: the field control's direct calls.
    bool SetValueText(std::u16string_view text) override;
    void SetReadOnly(bool readOnly) override;
    void SetPendingState(int32_t state) override { SetErrorState(state != 0); }
    void SetValueZero() override { SetNumber(0); }
    void SetNumberFormat(const KXPopupNumberFormat& format) override;

    void SetErrorState(bool error) { m_error = error; }
    bool SetFractionDigits(int digits);
    bool SetNegativeSign(char16_t sign);
    bool SetNegativeFormat(int format);
    bool SetNumber(double number);

    // Number texts: plain ("-" and "."), display (the locale's separators and negative format) and double.
    std::string FormatValue(double value) const;
    std::u16string LocalizeText(std::string_view plain) const;
    std::optional<std::string> DelocalizeText(std::u16string_view display) const;
    std::optional<double> ParseDisplayText(std::u16string_view display) const;
    std::optional<std::u16string> GetDisplayText() const;

    // The key press state machine; `key` is one of the key table's entries.
    void PressKey(const Key& key);
    const Key* FindKey(int32_t id) const;

    HWND DisplayWindow() const { return m_display; }
    const std::array<Key, 20>& Keys() const { return m_keys; }
    double Value() const { return m_value; }
    bool HasError() const { return m_error; }

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    HRESULT OnDraw(HDC hdc, const RECT* bounds) override;
    LRESULT OnAccelerator(WPARAM key, LPARAM keyMessage) override;

private:
    static const Attribute kAttributes[];

    HRESULT SetFractionDigitsAttribute(int32_t digits);
    int FireEvent(EVENTTYPE event, VARIANT data);
    VARIANT TextData(std::u16string_view text) const;
    void CalculateLayout(HDC hdc);
    // The keys' labels in the popup's font, or in a smaller size of it where the widest label would fill
    // a key from edge to edge (the family standing in for the font's face may be wider than the face).
    void FitLabelFont(HDC hdc, int keyWidth);
    void DropFonts() override;
    void UpdateDisplay();
    double EntryValue() const;
    void Beep();
    void DivisionFailure();
    void PressWithFeedback(Key& key);
    Key* KeyAt(int x, int y);
    Key* KeyByLabel(std::u16string_view label);
    bool OnKeyDown(UINT key);
    bool OnSetCursor();
    void SetCursorFor(int x, int y);

    double m_value = 0;
    std::string m_entry;
    bool m_entryAllocated = false;
    double m_accumulator = 0;
    int32_t m_pending = 0;
    bool m_newEntry = true;
    bool m_error = false;
    int m_fractionDigits = -1;
    char16_t m_decimalSeparator = u'.';
    char16_t m_groupSeparator = 0;
    char16_t m_negativeSign = u'-';
    int m_groupSize = 3;
    int m_negativeFormat = 1;
    bool m_bReadOnly = false;
    HFONT m_labelFont = nullptr;  // null: the labels are in the popup's font

    // The look beyond the popups' common one.
    COLORREF m_buttonColor;
    COLORREF m_hilightColor;
    COLORREF m_shadowColor;

    RECT m_bounds;
    bool m_keysBuilt = false;
    int m_displayHeight = 0;
    RECT m_rcDisplay;
    HWND m_display = nullptr;
    std::array<Key, 20> m_keys;

    bool m_tracking = false;
    Key* m_trackedKey = nullptr;
};

HRESULT CreateCalcPopup(const IID& iid, void** object);
