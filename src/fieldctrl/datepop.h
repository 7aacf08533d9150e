// CKXDatePopup (coclass KXDatePopup): the calendar that a date, date-time or UTC date-time field opens
// below itself. The user steps through months, picks a day and, for the kinds with time, sets the time and
// zone and saves; the popup reports every step to the field control through IKXControlUI and never closes
// itself. The field control reads the chosen value back as text through `value`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fieldctrl/popupctrl.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/popups.h"
#include "platform/ui/datetimepick.h"

class CKXDateScroll;

class CKXDatePopup final : public PopupControl<CKXDatePopup, IKXDatePopup, IKXDatePopupControl> {
public:
    CKXDatePopup();
    ~CKXDatePopup() override;

    // IKXDatePopup
    HRESULT GetAttribute(CLDR_ATTRIBUTE attribute, VARIANT* value) override;
    HRESULT SetAttribute(CLDR_ATTRIBUTE attribute, const VARIANT& value) override;
    HRESULT SetAutomationInterface(IKXAutomation* automation) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT get_value(BSTR* value) override;
    HRESULT put_value(const BSTR& value) override;

    // IKXPopupControl and IKXDatePopupControl: the field control's direct calls.
    bool SetValueText(std::u16string_view text) override;
    void SetReadOnly(bool readOnly) override { m_bReadOnly = readOnly; }
    void SetControlType(std::u16string_view type) override;
    void SetDisplayFormat(std::u16string_view format) override { SetDateFormat(format); }
    void SetCurrentDateTime() override { SetToNow(); }

    // Host settings kept for the field; nothing in the drawing or the value depends on them.
    bool SetFirstDayOfWeek(int day);
    bool SetDateOrder(int order);
    bool SetDateSeparator(char16_t separator);
    bool SetDayLeadingZero(bool leadingZero);
    bool SetMonthLeadingZero(bool leadingZero);

    bool SetDateFormat(std::u16string_view format);
    bool SetToNow();
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second);
    std::u16string GetValueText();

    static int DaysInMonth(int year, int month);

    // Geometry of the last layout, for the host and tests (client coordinates).
    struct DayCell {
        int day = 0;
        RECT rect;
        bool pressed = false;
    };
    const std::vector<DayCell>& Cells() const { return m_cells; }
    const RECT& TitleArea(int which) const { return which == 1 ? m_rcTitleArea1 : m_rcTitleArea2; }
    const RECT& TitleText(int which) const { return which == 1 ? m_rcTitleText1 : m_rcTitleText2; }
    const RECT& SaveButton() const { return m_rcSave; }
    const RECT& CancelButton() const { return m_rcCancel; }
    int DisplayedYear() const { return m_displayedYear; }
    int DisplayedMonth() const { return m_displayedMonth; }
    bool MonthFirst() const { return m_monthFirst; }
    std::u16string HeaderName(int column) const;
    // The month or year scroller while its loop runs over the title, else null.
    const CKXDateScroll* Scroller() const { return m_scroller; }

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    HRESULT OnDraw(HDC hdc, const RECT* bounds) override;
    void OnWindowCreated() override;
    void DropFonts() override;
    LRESULT OnAccelerator(WPARAM key, LPARAM keyMessage) override;

private:
    static const Attribute kAttributes[];
    struct HeaderEntry {
        const std::u16string* name = nullptr;
        int shown = 0;
        RECT rect;
        int dayIndex = 0;
    };

    int FireNewDate();
    void FireAutomationRecorder(AUTO_REQID request, std::u16string_view name, std::u16string_view value);

    void UpdateFontAndLayout(HDC hdc);
    void CalculateLayout(HDC hdc);
    void LayoutTimeControls(HDC hdc);
    RECT CalendarRect() const;
    void PaintCalendar(HDC hdc);
    void PaintTimeArea(HDC hdc);
    void EnsureFont(HDC hdc);
    void MarkDirty();

    // The setters of the date attributes; each refuses a value out of its range.
    HRESULT SetDisplayedMonth(int32_t month);
    HRESULT SetDisplayedYear(int32_t year);
    HRESULT SetSelectedYear(int32_t year);
    HRESULT SetSelectedMonth(int32_t month);
    HRESULT SetSelectedDay(int32_t day);

    bool OnSetCursor();
    bool OnMouseMove(int x, int y);
    bool OnLButtonDown(int x, int y);
    bool OnLButtonUp(int x, int y);
    bool OnLButtonDblClk(int x, int y);
    bool OnKeyDown(UINT key);

    void SelectDay(int day);
    void StepMonth(int direction);
    void MoveSelection(int delta);
    bool ShowScroller(int mode, const RECT& textRect);
    int ArrowZone(int x, int y) const;  // -1 back, +1 forward, 0 none
    DayCell* CellAt(int x, int y);
    DayCell* CellOfDay(int day);
    void InvalidateCell(const DayCell* cell);
    void ClickAt(int x, int y, bool post);

    // The time controls: made at the first layout of a popup with time, moved by later ones.
    void CreateTimePicker();
    void CreateZoneList();
    void ShowTimeInPicker();
    void ShowZoneInList();
    bool ReadPickerTime(SYSTEMTIME& time) const;
    bool ForwardClickToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
    bool ForwardClickToTimeControls(UINT message, WPARAM wParam, LPARAM lParam);
    void CycleFocus(bool backwards);
    // The replaced procedures of the two controls, which find their popup through the control's handle.
    static LRESULT TimePickerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT ZoneListWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Selected date and time; displayed month.
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    int m_displayedYear = 0;
    CKXDateScroll* m_scroller = nullptr;
    int m_displayedMonth = 0;

    std::array<std::u16string, 12> m_monthNames;
    std::array<std::u16string, 7> m_dayNames;
    int m_firstDayOfWeek = 0;
    int m_dateOrder = 1;
    char16_t m_dateSeparator = u'/';
    bool m_dayLeadingZero = false;
    bool m_monthLeadingZero = false;
    bool m_bReadOnly = false;
    bool m_bRTL = false;
    bool m_hasTime = false;
    bool m_hasZone = false;
    bool m_monthFirst = true;
    std::u16string m_type = u"date";
    std::u16string m_dateFormat;
    std::u16string m_zoneName;
    std::u16string m_saveLabel;
    std::u16string m_cancelLabel;

    // The look beyond the popups' common one.
    COLORREF m_monthBgColor;
    COLORREF m_monthTextColor;
    COLORREF m_selBgColor;
    COLORREF m_selBorderColor;
    COLORREF m_selTextColor;

    // Drawing resources.
    HFONT m_underlineFont = nullptr;
    HBITMAP m_arrowLeft = nullptr;
    HBITMAP m_arrowRight = nullptr;
    HBITMAP m_arrowDown = nullptr;
    int m_arrowWidth = 0;
    int m_arrowHeight = 0;

    // Geometry.
    RECT m_bounds;
    int m_textHeight = 0;
    RECT m_rcTitleArea1;
    RECT m_rcTitleArea2;
    RECT m_rcTitleText1;
    RECT m_rcTitleText2;
    int m_titleTop = 0;
    int m_titleBottom = 0;
    int m_headerTop = 0;
    std::array<HeaderEntry, 7> m_header;
    std::vector<DayCell> m_cells;
    RECT m_rcPicker;
    RECT m_rcZone;
    RECT m_rcSave;
    RECT m_rcCancel;

    // Mouse.
    bool m_tracking = false;
    int m_trackedDay = 0;
    int m_hoveredTitle = 0;

    bool m_automationSet = false;

    // The time controls and their previous procedures, kept per popup: two popups open at once never
    // record through each other's automation object.
    HWND m_hwndPicker = nullptr;
    HWND m_hwndZone = nullptr;
    WNDPROC m_pickerProc = nullptr;
    WNDPROC m_zoneProc = nullptr;
};

HRESULT CreateDatePopup(const IID& iid, void** object);
