// The constant tables the whole client shares: the control events with their trace names, the texts of
// recurring trace messages (format strings for KX_TRACE), and a few fixed words. One definition serves
// every file; the tables are constants, so they exist before any object does.
#pragma once

#include <array>
#include <string_view>

// The events a native control reports to its owner through IKXControlUI::OnControlEvent.
enum EVENTTYPE {
    EVENT_NULL = 0,
    EVENT_ONBLUR = 1,
    EVENT_ONCALLZOR = 2,
    EVENT_ONCONTEXTMENU = 3,
    EVENT_ONEDITFIELD = 4,
    EVENT_ONENTERKEY = 5,
    EVENT_ONFOCUS = 6,
    EVENT_ONLBSELECT = 7,
    EVENT_ONPICK = 8,
    EVENT_ONTAB = 9,
    EVENT_ONEMBED_OBJECT = 10,
    EVENT_ONCLICK = 11,
    EVENT_ONCLICKHIER = 12,
    EVENT_ONCLICKLINK = 13,
    EVENT_ONCLICKSORT = 14,
    EVENT_ONCOLREPOS = 15,
    EVENT_ONCOLRESIZE = 16,
    EVENT_ONCTRLBLUR = 17,
    EVENT_ONCTRLENTERKEY = 18,
    EVENT_ONCTRLFOCUS = 19,
    EVENT_ONCTRLPICK = 20,
    EVENT_ONDBLCLKROW = 21,
    EVENT_ONDROPBOOKMARK = 22,
    EVENT_ONFILEDROP = 23,
    EVENT_ONLAYOUT = 24,
    EVENT_ONROWFOCUS = 25,
    EVENT_ONROWSELECT = 26,
    EVENT_ONVSCROLL = 27,
    EVENT_COLLAPSEITEM = 28,
    EVENT_EXPANDITEM = 29,
    EVENT_NEXTITEM = 30,
    EVENT_PREVIOUSITEM = 31,
    EVENT_SELECTITEM = 32,
    EVENT_CANCEL = 33,
    EVENT_PREVMON = 34,
    EVENT_NEXTMON = 35,
    EVENT_CLICKDAY = 36,
    EVENT_NEWDATE = 37,
    EVENT_CALC_CANCEL = 38,
    EVENT_CALC_NEWVALUE = 39,
    EVENT_CALC_EQUAL = 40,
    EVENT_CALC_BUTTON = 41,
    EVENT_CUR_CANCEL = 42,
    EVENT_CUR_CLOSE = 43,
    EVENT_CUR_EXCHDATE = 44,
    EVENT_CUR_CURCYCODE = 45,
    EVENT_CUR_AMOUNT = 46,
    EVENT_CUR_CALLZOR = 47,
    EVENT_CUR_EDITFIELD = 48,
    EVENT_DROP = 49,
    EVENT_GETDATAOBJ = 50,
};

// The trace name of each event, indexed by EVENTTYPE.
inline constexpr std::array<std::u16string_view, 51> EventTypeNames = {
    u"EVENT_NULL",          u"EVENT_ONBLUR",        u"EVENT_ONCALLZOR",      u"EVENT_ONCONTEXTMENU",
    u"EVENT_ONEDITFIELD",   u"EVENT_ONENTERKEY",    u"EVENT_ONFOCUS",        u"EVENT_ONLBSELECT",
    u"EVENT_ONPICK",        u"EVENT_ONTAB",         u"EVENT_ONEMBED_OBJECT", u"EVENT_ONCLICK",
    u"EVENT_ONCLICKHIER",   u"EVENT_ONCLICKLINK",   u"EVENT_ONCLICKSORT",    u"EVENT_ONCOLREPOS",
    u"EVENT_ONCOLRESIZE",   u"EVENT_ONCTRLBLUR",    u"EVENT_ONCTRLENTERKEY", u"EVENT_ONCTRLFOCUS",
    u"EVENT_ONCTRLPICK",    u"EVENT_ONDBLCLKROW",   u"EVENT_ONDROPBOOKMARK", u"EVENT_ONFILEDROP",
    u"EVENT_ONLAYOUT",      u"EVENT_ONROWFOCUS",    u"EVENT_ONROWSELECT",    u"EVENT_ONVSCROLL",
    u"EVENT_COLLAPSEITEM",  u"EVENT_EXPANDITEM",    u"EVENT_NEXTITEM",       u"EVENT_PREVIOUSITEM",
    u"EVENT_SELECTITEM",    u"EVENT_CANCEL",        u"EVENT_PREVMON",        u"EVENT_NEXTMON",
    u"EVENT_CLICKDAY",      u"EVENT_NEWDATE",       u"EVENT_CALC_CANCEL",    u"EVENT_CALC_NEWVALUE",
    u"EVENT_CALC_EQUAL",    u"EVENT_CALC_BUTTON",   u"EVENT_CUR_CANCEL",     u"EVENT_CUR_CLOSE",
    u"EVENT_CUR_EXCHDATE",  u"EVENT_CUR_CURCYCODE", u"EVENT_CUR_AMOUNT",     u"EVENT_CUR_CALLZOR",
    u"EVENT_CUR_EDITFIELD", u"EVENT_DROP",          u"EVENT_GETDATAOBJ",
};
static_assert(EventTypeNames.size() == EVENT_GETDATAOBJ + 1);

// Trace texts of the layout cache, by where a view layout came from.
inline constexpr std::array<std::u16string_view, 4> LayoutCacheTraceTexts = {
    u"Accessing view layout for %s is not cached",
    u"Accessing view layout for %s from memory",
    u"Accessing view layout for %s from disk",
    u"Accessing view layout for %s from server",
};

inline constexpr std::array<std::u16string_view, 6> BrowserStateTraceTexts = {
    u"Entering Busy state", u"Entering Ready state", u"Browser minimized",
    u"Browser maximized",   u"Browser restored",     u"Browser moved",
};

inline constexpr std::array<std::u16string_view, 3> RPCTraceTexts = {
    u"Begin sending RPC query string",
    u"Completed RPC request",
    u"GET query string: %s",
};

inline constexpr std::array<std::u16string_view, 4> GotoViewTraceTexts = {
    u"PropertySet for Gotoview for serial layout loading: %s",
    u"PropertySet for Gotoview for parallel layout loading: %s",
    u"Queried view layout cache for view %s",
    u"Inserting value for view layout cache for view %s",
};

// Construction, destruction and set-up texts of the native classes, one table per class.
inline constexpr std::array<std::u16string_view, 1> PictureTraceTexts = {u"CKXPicture::Load() URL:%s"};

inline constexpr std::array<std::u16string_view, 5> GenCtrlTraceTexts = {
    u"CKXJGenCtrl()- RTCStripHTML :%s",
    u"CKXJGenCtrl::ZORCreateWindow(): Class name- %s  Window name- %s",
    u"CKXJGenCtrl::CreateRTCControl(): Creates RTC control",
    u"CKXJGenCtrl::GetValue() Value returned by control is %s",
    u"~CKXJGenCtrl() called",
};

inline constexpr std::array<std::u16string_view, 3> RTCToolbarTraceTexts = {
    u"CKXAxRTCToolbar() - m_bRTL value is %d",
    u"~CKXAxRTCToolbar()",
    u"ToolBar Created ",
};

inline constexpr std::array<std::u16string_view, 2> UIPropertyTraceTexts = {
    u"CKXAxUIProperty() ",
    u"~CKXAxUIProperty() ",
};

inline constexpr std::array<std::u16string_view, 2> CalcPopupTraceTexts = {u"CKXCalcPopup()",
                                                                           u"~CKXCalcPopup()"};

inline constexpr std::array<std::u16string_view, 2> RTCAmbientPropTraceTexts = {
    u"CKXCoRTCAmbientProp::FinalConstruct()",
    u"CKXCoRTCAmbientProp::FinalRelease()",
};

inline constexpr std::array<std::u16string_view, 2> CurcyPopupTraceTexts = {u"CKXCurcyPopup()",
                                                                            u"~CKXCurcyPopup()"};

inline constexpr std::array<std::u16string_view, 3> DateScrollTraceTexts = {
    u"CKXDateScroll()",
    u"~CKXDateScroll()",
    u"Creating CKXDateScroll Window",
};

inline constexpr std::array<std::u16string_view, 2> BriskListTraceTexts = {
    u"CKXBriskList() called",
    u"~CKXBriskList() called",
};

inline constexpr std::array<std::u16string_view, 3> TextEditorTraceTexts = {
    u"CKXTextEditor() called",
    u"~CKXTextEditor() called",
    u"CKXTextEditor::OnInitDialog()",
};

inline constexpr std::array<std::u16string_view, 2> TreeCtrlTraceTexts = {
    u"CKXTreeCtrl() called",
    u"~CKXTreeCtrl() called",
};

inline constexpr std::array<std::u16string_view, 3> ScrollTraceTexts = {
    u"CKXAxScroll() called",
    u"~CKXAxScroll() called",
    u"CKXAxScroll::DoCreate() Window Position Top:%d, Left:%d, Bottom:%d, Right:%d",
};

inline constexpr std::array<std::u16string_view, 3> NavDropTraceTexts = {
    u"CKXAxNavDrop() called",
    u"~CKXAxNavDrop() called",
    u"CKXAxNavDrop::DoCreate() Window Position Top:%d, Left:%d, Bottom:%d, Right:%d",
};

inline constexpr std::array<std::u16string_view, 3> UINavCtrlTraceTexts = {
    u"CKXCoUINavCtrl() called",
    u"~CKXCoUINavCtrl() called",
    u"CKXCoUINavCtrl::Initialize PropertySet %s",
};

// The property of a report menu item by which the web engine says that its report fix pack is applied
// ("TRUE"); the client and the stand-in web engine share it.
inline constexpr std::u16string_view ReportFixPackProperty = u"ReportFixPackApplied";

// The extension of a local attachment copy's metadata side file: the copy's path, ".", then this word.
inline constexpr std::u16string_view LocalFileInfoExtension = u"info";

// Placeholders of a date-time format, replaced by the locale's date format, time format and time format
// without seconds; a format that contains "TimeNoSec" has that replaced instead of "Time".
inline constexpr std::u16string_view DateFormatWord = u"Date";
inline constexpr std::u16string_view TimeFormatWord = u"Time";
inline constexpr std::u16string_view TimeNoSecFormatWord = u"TimeNoSec";
