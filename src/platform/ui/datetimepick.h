// The date and time picker of the common controls ("SysDateTimePick32", registered by InitCommonControlsEx
// with ICC_DATE_CLASSES) in its time kind (DTS_TIMEFORMAT): a field that shows a time in a format of hour,
// minute, second and AM/PM fields between literal texts, and lets the user edit one field at a time: the
// arrows step the field or move to the next one, digits type its value. Its window text is the time in its
// format; the parent hears DTN_DATETIMECHANGE after each change the user makes.
#pragma once

#include "platform/ui/listview.h"
#include "platform/ui/wintypes.h"

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

constexpr DWORD ICC_DATE_CLASSES = 0x00000100;

constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;  // DTS_UPDOWN | 0x0008

constexpr UINT DTM_GETSYSTEMTIME = 0x1001;  // lParam: SYSTEMTIME*; answers GDT_VALID, or GDT_ERROR
constexpr UINT DTM_SETSYSTEMTIME = 0x1002;  // wParam: GDT_VALID; lParam: SYSTEMTIME*; answers 0 when refused
// lParam: the format (null: "HH:mm:ss"). H and HH are the hour of 24, h and hh of 12, m and mm the minute,
// s and ss the second (the doubled letter with a leading zero), t and tt "A"/"P" and "AM"/"PM"; text
// between ' is shown as it is, '' being one '; any other character is shown as it is.
constexpr UINT DTM_SETFORMAT = 0x1032;
constexpr LRESULT GDT_ERROR = -1;
constexpr WPARAM GDT_VALID = 0;
constexpr WPARAM GDT_NONE = 1;

constexpr UINT DTN_DATETIMECHANGE = static_cast<UINT>(-759);
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags = 0;  // GDT_VALID
    SYSTEMTIME st;
};

namespace platform {

LRESULT DateTimePickerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
