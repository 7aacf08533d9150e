// The applet state that object info, replies and notifications leave and that the applet offers no
// operation to read or set: the view tests check it, and set it up, through this one friend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "views/axapplet.h"

// Each member is a reference to the applet field of the same name, so a test reads the applet's
// current state and a write changes the applet at once. Nothing is copied, which means the object
// must not be used after its applet is gone. Having reference members, it cannot be assigned to
// another applet's insides; make a new one instead.
class CKXAxAppletInsides {
public:
    // Binding needs a non-const applet and access to its non-public fields, so the class name must
    // stay the one the applet declares as its friend. A new field needs both a member and an entry
    // here, in the same order.
    explicit CKXAxAppletInsides(CKXAxApplet& applet)
        : m_activeRow(applet.m_activeRow),
          m_bFocusDefaultControl(applet.m_bFocusDefaultControl),
          m_bIsEditable(applet.m_bIsEditable),
          m_bNoUpdate(applet.m_bNoUpdate),
          m_bNewRecordFocus(applet.m_bNewRecordFocus),
          m_bNewLayout(applet.m_bNewLayout),
          m_bReInitShadow(applet.m_bReInitShadow),
          m_bShowNewPage(applet.m_bShowNewPage),
          m_bInLongOperation(applet.m_bInLongOperation),
          m_bPrivateFieldsDirty(applet.m_bPrivateFieldsDirty),
          m_bInvokeDeclined(applet.m_bInvokeDeclined),
          m_bEnableUIUpdate(applet.m_bEnableUIUpdate),
          m_serverNtfyId(applet.m_serverNtfyId),
          m_defaultMethod(applet.m_defaultMethod),
          m_highlightClassActive(applet.m_highlightClassActive),
          m_highlightClassInactive(applet.m_highlightClassInactive),
          m_popupMethod(applet.m_popupMethod),
          m_popupControl(applet.m_popupControl),
          m_modeDefaultControlMap(applet.m_modeDefaultControlMap),
          m_cancelableMethodMap(applet.m_cancelableMethodMap),
          m_canInvokeByName(applet.m_canInvokeByName),
          m_canInvokeArray(applet.m_canInvokeArray),
          m_canUpdateByName(applet.m_canUpdateByName),
          m_canUpdateArray(applet.m_canUpdateArray),
          m_canNavigateMap(applet.m_canNavigateMap),
          m_privFieldMap(applet.m_privFieldMap),
          m_dloadFStat(applet.m_dloadFStat),
          m_pNotifyObj(applet.m_pNotifyObj),
          m_pToggle(applet.m_pToggle),
          m_spRowCounterSpan(applet.m_spRowCounterSpan) {}

    // The types must match the applet's fields exactly, since a non-const reference does not bind
    // to a converted value.
    int32_t& m_activeRow;
    bool& m_bFocusDefaultControl;
    bool& m_bIsEditable;
    bool& m_bNoUpdate;
    bool& m_bNewRecordFocus;
    bool& m_bNewLayout;
    bool& m_bReInitShadow;
    bool& m_bShowNewPage;
    bool& m_bInLongOperation;
    bool& m_bPrivateFieldsDirty;
    bool& m_bInvokeDeclined;
    bool& m_bEnableUIUpdate;
    int32_t& m_serverNtfyId;
    std::u16string& m_defaultMethod;
    std::u16string& m_highlightClassActive;
    std::u16string& m_highlightClassInactive;
    std::u16string& m_popupMethod;
    std::u16string& m_popupControl;
    CKXAtlMapStringToString& m_modeDefaultControlMap;
    CKXAtlMapStringToBool& m_cancelableMethodMap;
    CKXAtlMapStringToBool& m_canInvokeByName;
    CKXAtlStringArray& m_canInvokeArray;
    CKXAtlMapStringToBool& m_canUpdateByName;
    CKXAtlStringArray& m_canUpdateArray;
    CKXAtlMapStringToString& m_canNavigateMap;
    CKXAtlMapStringToPtr& m_privFieldMap;
    CKXAxDloadFileStatus& m_dloadFStat;
    // The applet keeps ownership: assigning or resetting through this reference destroys the
    // object it held, and moving from it leaves the applet without one.
    std::unique_ptr<CKXAxAppletNotify>& m_pNotifyObj;
    std::unique_ptr<CKXAxToggle, CKXAxToggleDeleter>& m_pToggle;
    platform::ComPtr<IHTMLElement>& m_spRowCounterSpan;
};
