// The two interfaces every typed script face and every automation object begins with: IKXObjectBase, the
// error and name methods of a client object's face, and IKXAutomation, the walk of test-automation tools,
// with the enumerations of that walk and of the recorder events: the kinds of automation objects
// (AUTO_OBJECTTYPE) and the requests a test tool replays or a recorder receives (AUTO_REQID). Both
// interfaces are custom: native code and test tools call them directly, and page script reaches a face's
// methods through the face's own script interface.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// The kinds of automation objects; each script face keeps one map of child faces per kind.
enum AUTO_OBJECTTYPE : int32_t {
    OBJTYPE_NULL = 0,
    OBJTYPE_APPLICATION = 1,
    OBJTYPE_MENU = 2,
    OBJTYPE_TOOLBAR = 3,
    OBJTYPE_NAVCONTROL = 4,
    OBJTYPE_VIEW = 5,
    OBJTYPE_APPLET = 6,
    OBJTYPE_CONTROL = 7,
    OBJTYPE_LISTCONTROL = 8,
    OBJTYPE_TREECONTROL = 9,
    OBJTYPE_CHARTCONTROL = 10,
    OBJTYPE_SUBCONTROL = 11,
    OBJTYPE_THREADBAR = 12,
    OBJTYPE_EXTOBJECT = 13,
    OBJTYPE_PLAYBARCONTROL = 14,
    OBJTYPE_ALPHATABCONTROL = 15,
    OBJTYPE_NUMTYPES = 16,
};

// The requests of test tools (HandleAutoRequest) and the events of the recorder. The values travel to and
// from test tools as numbers; the gaps are requests no part of the client names.
enum AUTO_REQID : int32_t {
    REQID_NULL = 0,
    REQID_PROCESSACCELERATOR = 1,
    REQID_NAVCONTROL_GOTOSCREEN = 3,
    REQID_NAVCONTROL_GOTODETAILVIEW = 4,
    REQID_NAVCONTROL_GOTOVIEW = 5,
    REQID_ALPHATAB_CLICK = 6,
    REQID_SETFOCUS = 7,
    REQID_BUTTONCLICK = 8,
    REQID_OPENMENU = 9,
    REQID_CLOSEMENU = 10,
    REQID_SELECTMENUITEM = 11,
    REQID_GOTOITEM = 12,
    REQID_CHARTDRILLDOWN = 13,
    REQID_EXECUTETHREADBARLINK = 14,
    REQID_CLEARFOCUS = 15,
    REQID_SETVALUE = 16,
    REQID_SHOWPOPUPAPPLET = 17,
    REQID_SHOWPOPUP = 18,
    REQID_CANCELPOPUP = 19,
    REQID_CLOSEPOPUP = 20,
    REQID_SELECTLOVITEM = 21,
    REQID_SHOWLOVS = 22,
    REQID_SELECTRBITEM = 23,
    REQID_SETROWFOCUS = 24,
    REQID_SELECTROW = 25,
    REQID_SORTCOLUMN = 26,
    REQID_SETCELLFOCUS = 27,
    SETCELREQID_LVALUE = 28,
    REQID_CLICKHIERARCHYNODE = 29,
    REQID_SCROLLUP = 30,
    REQID_SCROLLDOWN = 31,
    REQID_SCROLLLEFT = 32,
    REQID_SCROLLRIGHT = 33,
    REQID_DRILLDOWNCOL = 34,
    REQID_NEXTROWSET = 35,
    REQID_PREVROWSET = 36,
    REQID_NEXTROW = 37,
    REQID_PREVROW = 38,
    REQID_EXPANDITEM = 39,
    REQID_COLLAPSEITEM = 40,
    REQID_SELECTITEM = 41,
    REQID_GOTONEXTPAGE = 42,
    REQID_GOTOPREVPAGE = 43,
    REQID_SELECTCALCKEY = 44,
    REQID_SCROLLMONTHNEXT = 52,
    REQID_SCROLLMONTHPREV = 53,
    REQID_SELECTDAY = 54,
    REQID_SELECTMONTH = 55,
    REQID_SELECTYEAR = 56,
    REQID_SETTIME = 57,
    REQID_SELECTTIMEZONE = 58,
    REQID_TASKCLOSE = 61,
    REQID_TASKSTART = 64,
    REQID_TASKGOTOINBOX = 68,
    // The flow chart, funnel chart and rules designer applets of the Java automation bridge.
    REQID_FLO_ADD_CONNECTOR = 72,
    REQID_FLO_SELECTION_CHANGED = 73,
    REQID_FLO_ADD_SHAPE = 74,
    REQID_FLO_DELETE_OBJECT = 75,
    REQID_FLO_DOUBLE_CLICK = 76,
    REQID_FLO_GRID_TOGGLE = 77,
    REQID_FLO_MOVE_OBJECT = 78,
    REQID_FLO_SELECT_OBJECT = 79,
    REQID_FLO_CONNECT_SHAPE = 80,
    REQID_FLO_PRINT = 81,
    REQID_FLO_SNAPTOGRID = 82,
    REQID_FLO_ZOOM = 83,
    REQID_FLO_HOTSPOTS = 84,
    REQID_FLO_AUTOSIZE = 85,
    REQID_FLO_SIZEDEFAULT = 86,
    REQID_FLO_MOVERIGHT1 = 87,  // to REQID_FLO_REDO: the move, expand, undo and redo steps
    REQID_FLO_REDO = 104,
    REQID_FLO_RESIZE = 105,
    REQID_FLO_ALIGNLEFTS = 106,  // to REQID_FLO_SAMESIZEBOTH: the alignments and sizings
    REQID_FLO_SAMESIZEBOTH = 114,
    REQID_FLO_ADD_INFLUENCE = 115,
    REQID_FLO_ADD_REPORT_TO = 116,
    REQID_FUN_PRINT = 117,
    REQID_RUL_CLICK_BUTTON = 118,
    REQID_RUL_SELECT_ITEM = 119,
    REQID_RUL_SET_EXPRESSION = 120,
    REQID_RUL_CLEAR_EXPRESSION = 121,
    REQID_RUL_IS_BUTTON_ENABLED = 122,
    REQID_RUL_ITEM_COUNT = 123,
    REQID_RUL_ENUMERATE_ITEM = 124,
    REQID_ENTER_KEY = 125,
    REQID_ENTER_KEY_END = 126,
    REQID_DOUBLE_CLICK = 127,
    REQID_ARROW_KEY = 128,
    REQID_SHOWMESSAGEBOX = 129,
};

// Dispids 1 to 4; typed face interfaces number their own methods from 11.
struct IKXObjectBase : platform::Interface<IUnknown, "{93674303-179B-4036-A7F5-FC84DF52C64D}"> {
    virtual HRESULT AddErrorMsg(const BSTR& code, const BSTR& parameter, VARIANT_BOOL* added) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT HasErrorMsg(VARIANT_BOOL* hasErrors) = 0;
    virtual HRESULT ProcessError() = 0;
};

// Dispids 1 to 8, in slot order.
struct IKXAutomation : platform::Interface<IUnknown, "{DB8D45CB-381A-4ABB-9E92-BDAD9AD86664}"> {
    virtual HRESULT GetParent(IKXAutomation** parent) = 0;
    virtual HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) = 0;
    virtual HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) = 0;
    // `auxParams` holds `auxCount` further arguments of the property, for the objects that read them.
    virtual HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                VARIANT* value) = 0;
    virtual HRESULT GetAllProperties(VARIANT* properties) = 0;
    virtual HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) = 0;
    virtual HRESULT GetLastErrorCode(int16_t* code) = 0;
    virtual HRESULT GetLastErrorText(BSTR* text) = 0;
};
