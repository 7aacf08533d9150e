// The enumerations of the type library that the controls' attribute methods, the applet's custom-control
// interface and the application's class lookup take. The values are part of the page contract: page script
// passes them as plain numbers. The control events (EVENTTYPE) live with their trace names in
// foundation/axconsttables.h, the automation kinds and requests with IKXAutomation, and the locale's day-name
// forms with IAxLocale.
#pragma once

// Attributes of the field control (IKXJGenCtrl::GetAttribute and SetAttribute) and of the tree control,
// which accepts none of them.
enum JGC_ATTRIBUTE {
    JGC_ATTR_AUTOPOPUP = 1,
    JGC_ATTR_BGCOLOR = 2,
    JGC_ATTR_BORDERCOLOR = 3,
    JGC_ATTR_BORDERSTYLE = 4,
    JGC_ATTR_CURRCODE = 5,
    JGC_ATTR_CURRSUBCTRL = 6,
    JGC_ATTR_DISABLED = 7,
    JGC_ATTR_DISABLEDCOLOR = 8,
    JGC_ATTR_DISPLAYFORMAT = 9,
    JGC_ATTR_EXCHANGEDATE = 10,
    JGC_ATTR_FONTNAME = 11,
    JGC_ATTR_FONTSIZE = 12,
    JGC_ATTR_FONTSTYLE = 13,
    JGC_ATTR_FONTWEIGHT = 14,
    JGC_ATTR_MAXLENGTH = 15,
    JGC_ATTR_QUERYMODE = 16,
    JGC_ATTR_READONLY = 17,
    JGC_ATTR_READONLYCOLOR = 18,
    JGC_ATTR_ROFROMCTRLPROPERTY = 19,
    JGC_ATTR_ROWS = 20,
    JGC_ATTR_SEARCHSTRING = 21,
    JGC_ATTR_TARGETFOCUS = 22,
    JGC_ATTR_TEXTALIGNMENT = 23,
    JGC_ATTR_TEXTCOLOR = 24,
    JGC_ATTR_RTC_EMBED_IMAGE_ENABLED = 25,
    JGC_ATTR_RTC_EMBED_LINK_ENABLED = 26,
    JGC_ATTR_RTC_LAUNCHPAD_ENABLED = 27,
    JGC_ATTR_RTC_ALWAYS_SHOW_TOOLBARS = 28,
    JGC_ATTR_HIGHLIGHT = 29,
    JGC_ATTR_RADIOINFO = 30,
    JGC_ATTR_TEXTRTL = 31,
    JGC_ATTR_PICKONLY = 32,
    JGC_ATTR_INPUTMETHOD = 33,
    JGC_ATTR_TRISTATECHECKBOX = 34,
    JGC_ATTR_WATERMARKTEXT = 35,
    JGC_ATTR_TABLET_CTRL_CONTEXT = 36,
    JGC_ATTR_PDQ_CNTRL = 37,
};

// Attributes of the list control as a whole (IKXBriskList::GetAttribute and SetAttribute).
enum JLC_ATTRIBUTE {
    JLC_ATTR_NULL = 0,
    JLC_ATTR_COLS = 1,
    JLC_ATTR_DISPLAYROWS = 2,
    JLC_ATTR_HEADING = 3,
    JLC_ATTR_HIERARCHY = 4,
    JLC_ATTR_MULTISELMODE = 5,
    JLC_ATTR_ROWS = 6,
    JLC_ATTR_QUERYMODE = 7,
    JLC_ATTR_TOTALSROW = 8,
    JLC_ATTR_BOOKMARK_ROW = 9,
    JLC_ATTR_POPUPSTARTED = 10,
};

// Attributes of one list column (IKXBriskList::GetColAttribute and SetColAttribute).
enum JLC_COL_ATTRIBUTE {
    JLC_COL_ATTR_NULL = 0,
    JLC_COL_ATTR_HIGHLIGHT = 1,
    JLC_COL_ATTR_TEXTRTL = 2,
    JLC_COL_ATTR_INPUTMETHOD = 3,
};

// Attributes of one list row (IKXBriskList::GetRowAttribute and SetRowAttribute): there are none yet.
enum JLC_ROW_ATTRIBUTE {
    JLC_ROW_ATTR_NULL = 0,
};

// Attributes of the calculator popup (IKXCalcPopup). The ids 0, 5, 6 and 12 to 19 belong to the
// enumeration without a name of their own; the calculator accepts and ignores them.
enum CALC_ATTRIBUTE {
    CALC_ATTR_BGCOLOR = 1,
    CALC_ATTR_BORDERCOLOR = 2,
    CALC_ATTR_BORDERWIDTH = 3,
    CALC_ATTR_BUTTONCOLOR = 4,
    CALC_ATTR_FONTNAME = 7,
    CALC_ATTR_FONTSIZE = 8,
    CALC_ATTR_FONTSTYLE = 9,
    CALC_ATTR_FRACTIONDIGITS = 10,
    CALC_ATTR_HILIGHTCOLOR = 11,
    CALC_ATTR_SHADOWCOLOR = 20,
    CALC_ATTR_TEXTCOLOR = 21,
};

// Attributes of the currency popup (IKXCurcyPopup).
enum CURR_ATTRIBUTE {
    CURR_ATTR_NULL = 0,
    CURR_ATTR_BGCOLOR = 1,
    CURR_ATTR_BORDERCOLOR = 2,
    CURR_ATTR_BORDERWIDTH = 3,
    CURR_ATTR_FONTNAME = 4,
    CURR_ATTR_FONTSIZE = 5,
    CURR_ATTR_FONTSTYLE = 6,
    CURR_ATTR_TEXTCOLOR = 7,
};

// Attributes of the date popup's calendar (IKXDatePopup).
enum CLDR_ATTRIBUTE {
    CLDR_ATTR_BGCOLOR = 1,
    CLDR_ATTR_BORDERCOLOR = 2,
    CLDR_ATTR_BORDERWIDTH = 3,
    CLDR_ATTR_DISPLAYEDMONTH = 4,
    CLDR_ATTR_DISPLAYEDYEAR = 5,
    CLDR_ATTR_FONTNAME = 6,
    CLDR_ATTR_FONTSIZE = 7,
    CLDR_ATTR_FONTSTYLE = 8,
    CLDR_ATTR_MONTHBGCOLOR = 9,
    CLDR_ATTR_MONTHTEXTCOLOR = 10,
    CLDR_ATTR_SELBGCOLOR = 11,
    CLDR_ATTR_SELBORDERCOLOR = 12,
    CLDR_ATTR_SELECTEDDAY = 13,
    CLDR_ATTR_SELECTEDMONTH = 14,
    CLDR_ATTR_SELECTEDYEAR = 15,
    CLDR_ATTR_SELTEXTCOLOR = 16,
    CLDR_ATTR_TEXTCOLOR = 17,
};

// The native controls whose class id the application hands out (IKXAppCC::GetCLSID).
enum CLSTYPE {
    GEN_CTRL = 0,
    LIST_CTRL = 1,
    TREE_CTRL = 2,
};

// The UI properties of an applet that a custom control may ask for (IKXAppletCC): none is defined.
enum AppletPropEnum {
    AppletPropNullE = 0,
};
