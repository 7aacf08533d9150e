// CKXAxApplet: the client mirror of one applet of the view, a region of the page bound to one business
// component. It owns its controls in page order, its private fields, its method and control permissions
// and the sink through which its business component tells it what changed; it runs the applet's methods
// (on the client or as requests to the web engine), follows the focus through its fields, shows field
// values in the page's native controls or as HTML, and reports failures to the user.
//
// The form applet is this class; the list, tree and playbar applets derive from it and override the
// virtual operations, which are declared in the order of the applet's operation table (after those of
// the client-object base), so that every derived applet keeps the same slots.
//
// One class, one source file per concern: axapplet.cpp (model, life, object info, activation, refresh,
// errors, state dump), axappletinvoke.cpp (methods and replies), axappletfield.cpp (keys, the active
// field, modes and popup editors), axappletrender.cpp (controls, values and rendering), axappletpage.cpp
// (script events, focus, elements, menus, highlight, popup closing) and axappletnotify.cpp (the sink).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/axfile.h"
#include "app/iaxview.h"
#include "busdata/axbuscomp.h"
#include "foundation/axpropmap.h"
#include "foundation/axprops.h"
#include "foundation/axshadowquestion.h"
#include "foundation/kxatlcoll.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxmenu.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/page/html_dom.h"
#include "views/axcaninvokecache.h"
#include "views/axcontrol.h"

class CKXAxApp;
class CKXAxApplet;
class CKXAxToggle;
class CKXAxView;

using CKXAtlMapStringToBool = CKXAxPropertyMap<bool>;

// A value the applet keeps on the client for a control that no business-component field backs.
struct CKXAxPrivateField {
    // The first item is the field's value; an empty list is an empty value.
    CKXAtlStringArray m_values;
    bool m_bDirty = false;
    // The value is a whole list (object-info group "pco").
    bool m_bList = false;
    std::u16string m_text;

    std::u16string Value() const { return m_values.IsEmpty() ? std::u16string() : m_values[0]; }
};

using CKXAtlMapStringToPtr = CKXAxPropertyMap<std::unique_ptr<CKXAxPrivateField>>;

// The applet's open attachment copies (newest last) and the row they belong to.
struct CKXAxDloadFileStatus {
    std::vector<std::unique_ptr<CKXAxLocalFile>> m_openFiles;
    std::u16string m_rowId = u"-1";
};

// The toggle is owned by the applet and lives in its own file.
struct CKXAxToggleDeleter {
    void operator()(CKXAxToggle* toggle) const;
};

// The applet's observer of its business component: it turns the component's notifications into marks
// (data or buttons to refresh on the next refresh) and small immediate reactions.
class CKXAxAppletNotify : public CKXAxBusCompNotify {
public:
    explicit CKXAxAppletNotify(CKXAxApplet* applet) : m_pApplet(applet) {}

    void NotifyBeginNotifications() override;
    void NotifyBeginQuery() override;
    void NotifyChangeSelection() override;
    void NotifyDeleteRecord(bool bSetup, bool bUp) override;
    void NotifyDeleteWorksetRows(int32_t index, int32_t count, const CKXAxRecord* removed) override;
    void NotifyEndNotifications() override;
    void NotifyGeneric(const std::u16string& type, const CKXAtlStringArray& args) override;
    void NotifyInsertWorksetRow(int32_t index, const CKXAxRecord* record) override;
    void NotifyLongOperationProgress(const std::u16string& progress) override;
    void NotifyNewActiveField(const std::u16string& field) override;
    void NotifyNewActiveRow() override;
    void NotifyNewData() override;
    void NotifyNewFieldData(const std::u16string& field) override;
    void NotifyNewFieldList() override;
    void NotifyNewFieldQuerySpec(const std::u16string& field) override;
    void NotifyNewRecord(bool bInsertBefore) override;
    void NotifyNewRecordData() override;
    void NotifyNewSelection(bool bSelected) override;
    void NotifyPageRefresh() override;
    void NotifyScrollData(bool bUp) override;
    void NotifyRecordChanged() override;
    void NotifySelectionModeChange(bool bInMultiSelMode) override;
    void NotifyStateChange(const std::u16string& state, int32_t value) override;

    CKXAxApplet* m_pApplet;
    bool m_bEnabled = true;
    bool m_bButtonsDirty = false;
    bool m_bDataDirty = false;

private:
    // The view's refresh of the whole page: "?ZORCmd=Refresh", `arguments`, the view and active applet.
    void RefreshPage(std::u16string_view arguments);
};

class CKXAxApplet : public IAxApplet {
public:
    // Kinds of applet, kept in m_appletKind.
    enum Kind { kFormApplet = 0, kListApplet = 1, kTreeApplet = 2, kPlaybarApplet = 3 };
    // The most rounds a long operation runs before the applet gives up on it.
    static constexpr int kMaxLongOperationRounds = 50;

    CKXAxApplet(CKXAxApp& app, int kind);
    CKXAxApplet(const CKXAxApplet&) = delete;
    CKXAxApplet& operator=(const CKXAxApplet&) = delete;

    // ----- Virtual operations, in the order of the applet's table (slots 0 to 3 are the base's) -----

    ~CKXAxApplet() override;
    bool HasParent() override { return m_pParentApplet != nullptr; }
    void ProcessError() override;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

public:
    virtual bool IsPlaybarApplet() { return false; }
    virtual bool DumpState(CKXAxPropertySet& dump);
    virtual std::u16string GetAppletType() { return u"Form"; }
    virtual void NotifyGeneric(const std::u16string& name, const CKXAtlStringArray& args);
    virtual bool OnFieldChanged(const std::u16string& field);
    virtual bool SetControlValueByName(std::u16string_view name, std::u16string_view value);
    virtual void SetMultiSelMode(bool /*bMulti*/) {}
    virtual bool ShowContextMenu(int32_t x, int32_t y);
    virtual bool CanInvokeMethod(std::u16string_view method);
    virtual bool ClearPrivateFieldsDirty();
    virtual void GetControlValues(CKXAxPropertySet& values);
    virtual void SetFocusOnControl(std::u16string_view name);
    virtual void RefreshIfDirty();
    virtual bool FocusFirstControl();
    virtual CKXAxControl* GetControl(std::u16string_view name);
    virtual CKXAxControl* GetControlByInputName(std::u16string_view inputName);
    virtual void GetFieldValue(CKXAxControl* control, std::u16string& value);
    virtual void GetControlValue(CKXAxControl* control, bool bFormatted, std::u16string& value);
    virtual bool OnEscapeKey();
    virtual bool OnEnterKey();
    virtual bool InvokeDefaultMethod();
    virtual bool Init();
    virtual bool DoInvokeMethod(std::u16string_view method, CKXAxPropertySet& input);
    virtual bool BindControls();
    virtual bool PostChangeToBC(bool bWriteRecord, std::u16string_view field, bool bPostField);
    virtual bool RenderControls();
    virtual void ProcessObjectInfo(CKXAxPropertySet& info);
    virtual void DoProcessObjectChildPropSet(CKXAxPropertySet& child);
    virtual void RefreshFieldControls(std::u16string_view field);
    virtual void FocusActiveControl();
    virtual bool DoSetAppletActive(bool bActive, CKXAxApplet* other);
    virtual bool SetControlHighlight(std::u16string_view name, bool bOn);
    virtual bool SetControlValue(CKXAxControl* control, std::u16string_view value);
    virtual bool UndoPendingChanges();
    virtual void UpdateRowCounter();
    virtual bool SetDefaultFocus();
    virtual std::u16string GetControlText(CKXAxControl* control);
    virtual void SetCanUpdateFlags(const std::u16string& name, const CKXAtlStringArray& args);
    virtual void OnControlDefChanged(const std::u16string& name, const CKXAtlStringArray& args);
    virtual void OnLoseFocus() {}
    virtual void SetAppletToDelayPost(CKXAxApplet* /*applet*/) {}
    virtual bool ShowsCsqWatermark(std::u16string_view /*columnValue*/) { return true; }
    // The native control the user types into while the applet names no active control; null when there is
    // none. A form has none: its fields' focus names them.
    virtual platform::ComPtr<IKXJGenCtrl> UnnamedEditor() { return {}; }
    CKXAxControl* EnumControls(bool restart) override;

    // ----- Lifecycle and activation (axapplet.cpp) -----

    bool BindAndInit();
    bool OnLayoutLoaded(IHTMLWindow2* frame) override;
    bool SetAppletActive(bool bActive, CKXAxApplet* other, bool bKeepChanges);
    bool CanLeaveApplet(bool bActive, CKXAxApplet* other, bool bKeepChanges);
    bool PopulateApplet();
    void UpdateButtons();
    bool ChangeControlDefinition(std::u16string_view control, std::u16string_view displayName, bool bEditable,
                                 std::u16string_view uiType);
    void InitializeCustomControl(CKXAxControl* control);
    bool GetNativeControlType(std::u16string_view uiType, std::u16string& controlType);
    bool SetCanNavigateEntry(std::u16string_view control, std::u16string_view flags);

    // ----- Methods and replies (axappletinvoke.cpp) -----

    bool InvokeMethod(std::u16string_view method, CKXAxPropertySet& input) override;
    bool SendInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input, CKXAxPropertySet& reply);
    void AddRequestValues(CKXAxPropertySet& input);
    bool AddBusCompValues(CKXAxPropertySet& input);
    bool InvokeControlMethod(std::u16string_view control) override;
    bool ShowLongOperationProgress(std::u16string_view completed, std::u16string_view total,
                                   std::u16string_view message, std::u16string_view method,
                                   const CKXAxPropertySet& input);
    bool ConfirmMethod(std::u16string_view method);
    // The one road by which a method asks the user before it runs: a question that cannot be put (no
    // text, no box) or is not answered OK declines the method, which is recorded so that nobody takes the
    // method for done; false then.
    bool Confirm(std::u16string_view question);
    // The decline of that road, for a question of its own kind (Yes, No or Cancel): recorded, and false.
    bool Decline();
    bool InvokeBusCompMethod(std::u16string_view method);
    void MarkCancelable(std::u16string_view method, CKXAxPropertySet& input);
    bool WriteBeforeNew();
    bool CloseFilesForMethod(std::u16string_view method);
    bool FillQuickPickFromCache(const CKXAxPropertySet& input);
    void SetCanInvokeFlags(const CKXAtlStringArray& args);
    void SetCanNavigateFlags(const CKXAtlStringArray& args);
    void UpdatePrivateFields(const CKXAtlStringArray& args);

    // ----- Keys, the active field, modes and popup editors (axappletfield.cpp) -----

    bool SetActiveControl(CKXAxControl* control);
    bool LeaveField(CKXAxControl* control, bool bKeepActive);
    void GetDisplayValue(CKXAxControl* control, bool bRowValue, std::u16string& value);
    bool ShowEditPopup();
    void EditField();
    bool GetQuickPickInfo();
    bool EmbedRTCObject(std::u16string_view control);
    void OnStateChange(std::u16string_view state, int32_t value);
    void FocusModeButton(bool bForce);
    bool SetFirstButtonFocus();
    void UpdateCsqWatermark();
    bool UpdateControlHighlight(CKXAxControl* control, bool bOn);
    std::u16string GetRowCounter();
    bool GetButtonProperty(std::u16string_view property, CKXAtlStringArray& list);
    void ClosePopupApplet();
    bool AssociateUIControl(std::u16string_view control);

    // ----- Controls, values and rendering (axappletrender.cpp) -----

    void CreateGenControl(CKXAxControl* control);
    void ShowControlValue(CKXAxControl* control, std::u16string_view value);
    bool UpdateControlValue(CKXAxControl* control, std::u16string_view value);
    std::u16string GetControlValueByName(std::u16string_view name);
    bool GetControlElement(std::u16string_view name, IHTMLElement** element);
    void GetFieldOrQueryValue(CKXAxControl* control, std::u16string& value);
    void ComposeControlValue(CKXAxControl* control, std::u16string& value);
    bool NeedsPost(std::u16string_view field, bool bWriteRecord);
    int32_t GetLastRowNumber();
    void RefreshRowCounter();
    void ShowQueryMessage(bool bShow);
    bool CanUpdateControl(std::u16string_view name);
    void SetControlEditable(CKXAxControl* control, bool bEditable);
    bool CanNavigate(std::u16string_view name);
    bool GetElementById(std::u16string_view id, IHTMLElement** element);
    bool IsPostChangesControl(CKXAxControl* control);
    static CKXAxControl* FindControl(std::u16string_view name,
                                     const std::vector<std::unique_ptr<CKXAxControl>>& controls);
    static CKXAxControl* FindControlByInputName(std::u16string_view inputName,
                                                const std::vector<std::unique_ptr<CKXAxControl>>& controls);
    CKXAxControl* FindControl(std::u16string_view name) { return FindControl(name, m_controlArray); }
    CKXAxControl* FindControlByInputName(std::u16string_view inputName) {
        return FindControlByInputName(inputName, m_controlArray);
    }
    void AddControl(std::unique_ptr<CKXAxControl> control);
    void DeleteControls();
    bool IsPrivateField(std::u16string_view name) const { return m_privFieldMap.Find(name) != nullptr; }
    CKXAxPrivateField* GetPrivateField(std::u16string_view name);
    void SetComboValues(std::u16string_view inputName, const CKXAtlStringArray& values, size_t first);
    bool SetStaticComboValues(std::u16string_view inputName, std::u16string_view pickList);
    void OnQuickPickInfo(const CKXAtlStringArray& args);
    void UpdateCurrencyInfo(int32_t infoType, const CKXAtlStringArray& args);
    std::u16string GetSortDirection(std::u16string_view field);
    bool CollectRowIds(bool bIncludeOwn, CKXAtlStringArray& rowIds);
    std::u16string GetRowIdsString();
    // The first row's record number as the row counter shows it.
    int32_t GetFirstRowNumber();

    // ----- Script events, focus, elements, menus, highlight, popup closing (axappletpage.cpp) -----

    void SetShadow(IDispatch* shadow);
    HRESULT GetShadow(IDispatch** shadow) override;
    bool HasShadow() const { return m_bShadowDeclared && m_spShadow; }
    // False when the shadow's handler cannot answer (the page's script task is past its deadline): the
    // method must not run.
    bool FireOnPreInvokeMethod(std::u16string_view method, CKXAxPropertySet& input, bool& bCancel);
    void FireOnInvokeMethod(std::u16string_view method, CKXAxPropertySet& input);
    void FireOnChangeFieldValue(std::u16string_view field, std::u16string_view value);
    void FireOnChangeRecord();
    bool RefocusActiveControl() override;
    void FocusControlOrButton(std::u16string_view name);
    void FocusControlOrButton(CKXAxControl& control);
    void FocusTopHidden();
    bool SetActiveCtrlValue();
    bool GetAppletMenuElement(IHTMLElement2** element) override;
    bool ShowAppletMenu() override;
    bool DisassociateUIControl(std::u16string_view control);
    void SetHighlightInfo(std::u16string_view elementId, std::u16string_view activeClass,
                          std::u16string_view inactiveClass);
    void UpdateHighlight(bool bActive, bool bSet);
    void SetSelectedControl(CKXAxControl* control);
    // Closes this popup applet and hands it over: the view lets it go (null when it held it not).
    std::unique_ptr<CKXAxApplet> Close();
    void ProcessAppletInfo(CKXAxPropertySet& info);
    void OnBeginRow(const CKXAtlStringArray& args);
    void UpdateLayoutCacheability(std::u16string_view method);
    std::u16string GetActiveMode();
    std::u16string GetUAStr();
    static int GetIEMajorVersion(std::u16string_view userAgent);
    void TimeInvokeMethod(std::u16string_view view, std::u16string_view applet, std::u16string_view method,
                          std::u16string_view stage);
    void TimePopulateApplet();
    void TimePopupApplet(std::u16string_view applet, std::u16string_view stage);

    // ----- Attachments, custom controls, Java applets and the toggle, in their own files -----

    bool NewFileAttachment();
    bool DownloadFile(const CKXAxPropertySet& reply);
    // Offers to send back the changed copies, then deletes every copy; false when the user cancelled.
    bool CloseFiles();
    // Deletes every local copy of the open-file list, newest first, and empties it.
    void DeleteLocalCopies();
    void AddOpenFile(const CKXAxLocalFile& file);
    // Finds the newest copy of the same attachment; its version goes into `file`.
    bool FindOpenFile(CKXAxLocalFile& file) const;
    // Cleans up the copies of a record that is no longer the active one.
    void CleanUpOpenFiles();
    // Opens the local copy with the desktop's program for its type; runnable types are refused.
    bool OpenLocalFile(std::u16string_view fileName);
    bool GetLastErrorText(std::u16string& text);
    void CreateCustomControl(CKXAxControl* control);
    void InitJavaControl(CKXAxControl* control);
    bool InitJavaApplet(std::u16string_view inputName);
    void ProcessToggleInfo(CKXAxPropertySet& info);
    void BindToggle();
    void ShowToggleSelection();
    void DumpToggle(CKXAxPropertySet& dump);
    // The native control of the applet's toggle; null without a toggle or before it is bound.
    IKXJGenCtrl* GetToggleControl() const;

    // ----- Accessors -----

    CKXAxApp& GetAxApp() const;
    CKXAxBusComp* GetBusComp() override { return m_pBusComp; }
    CKXAxView* GetView() const { return m_pView; }
    CKXAxControl* GetActiveControl() override { return m_pActiveControl; }
    CKXAxApplet* GetParentApplet() override { return m_pParentApplet; }
    CKXAxApplet* GetPopupApplet() override { return m_pPopupApplet; }
    CKXAxApplet* GetTopParentApplet();
    bool IsEditable() const { return m_bIsEditable; }
    void SetParentApplet(CKXAxApplet* applet) { m_pParentApplet = applet; }
    void SetPopupApplet(CKXAxApplet* applet) { m_pPopupApplet = applet; }
    void SetFocusDefaultControl(bool bFocus) { m_bFocusDefaultControl = bFocus; }
    void SetEnableUIUpdate(bool bEnable) override;
    bool IsActiveApplet() const;
    bool IsActiveAppletOnLoad() const;
    bool IsUIReady() const { return m_bEnableUIUpdate && m_spDoc; }
    bool HasOpenFiles() const { return !m_dloadFStat.m_openFiles.empty(); }
    // The application's local-file object: the folder of the applet's attachment copies.
    CKXAxFile* GetAppFile() const;
    bool ClearPrivateFieldsDirtyIfEnabled() { return m_bClearPFDirtyFlags && ClearPrivateFieldsDirty(); }
    bool HasCC() const override { return m_bHasCC; }
    std::u16string GetTitle() const override { return m_title; }
    bool IsInShuttle() const override { return m_bIsInShuttle; }
    std::u16string GetPopupBookmark() const override { return m_popupBookmark; }
    std::u16string GetIemFlag() const override { return m_iemFlag; }
    const std::u16string& GetId() const { return m_id; }
    const std::u16string& GetVarName() const { return m_varName; }
    int GetAppletKind() const { return m_appletKind; }

    // ----- What the view, the controls and the sinks ask of the applet -----

    // The view that holds the applet, and the document its layout is shown in: attaching one lets the
    // applet update its page, detaching stops it.
    void SetView(CKXAxView* view) { m_pView = view; }
    // An applet of the view goes: this applet no longer names it as its parent or popup.
    void ForgetApplet(const CKXAxApplet* gone);
    void AttachDocument(IHTMLDocument2* document);
    void DetachDocument();
    IHTMLDocument2* GetDocument() const { return m_spDoc.Get(); }
    // The active row in the workset (0-based; -1 for none) and the applet's notification id with its
    // business component.
    int32_t GetActiveRow() const { return m_activeRow; }
    int32_t GetNotifyId() const { return m_ntfyId; }
    // While the applet moves the focus itself (closing an editor on a row change), the blur that its
    // control gets is not a user leaving the field; the control's next focus or ignored blur ends it.
    void SetIgnoreBlur(bool ignore) { m_bIgnoreBlur = ignore; }
    bool IsIgnoringBlur() const { return m_bIgnoreBlur; }
    // The start of the drill-down link HTML that every field of the applet shares, made once by the first
    // control that draws a link; empty until then.
    const std::u16string& GetDrilldownLinkPrefix() const { return m_PrefixFmtHtml; }
    void SetDrilldownLinkPrefix(std::u16string prefix) { m_PrefixFmtHtml = std::move(prefix); }
    // The page element whose class shows whether the applet is active.
    const std::u16string& GetHighlightElementId() const { return m_highlightElementID; }

protected:
    // The texts of this applet's localised messages, "%1" replaced; an empty text is reported and kept.
    std::u16string LocalMessage(std::u16string_view key, std::u16string_view argument);
    // Records a failure for the user: the code "NOTOK" and the localised text.
    void AddNotOkError(std::u16string_view key, std::u16string_view argument);
    // Describes the control's native control for test automation and adds it to the face as a child.
    void AddAutomationChild(CKXAxControl& control);

private:
    void ApplyPermissions(std::u16string_view value, CKXAtlStringArray& names, CKXAtlMapStringToBool& flags);
    void ProcessPrivateFields(CKXAxPropertySet& info);
    void ProcessParentInfo(CKXAxPropertySet& info);
    // The reaction to the reply's status; `activeAtEntry` is the control active when the method began.
    bool HandleReply(std::u16string_view method, CKXAxPropertySet& input, CKXAxPropertySet& reply,
                     CKXAxControl* activeAtEntry);
    // Gives the focus back to the control active when a method began, else to the default control.
    void RestoreFocus(CKXAxControl* control);
    // What may have changed the server's answers: the business component's count of notifications and
    // object infos (0 without a component) and the application's count of requests whose reply was lost.
    uint64_t ServerChangeCount() const;
    // The shadow's handler for `event` with the arguments, asked by the shadows' one policy; a handler
    // that fails by itself is dropped (its bit cleared). Not asked while the event is off or the applet
    // has no shadow.
    ShadowAnswer FireShadowEvent(uint32_t bit, std::u16string_view event, std::span<const VARIANT> args);
    ShadowAnswer FireWithPropertySet(uint32_t bit, std::u16string_view event, std::u16string_view method,
                                     CKXAxPropertySet& input);
    // The locale's interface from the application; null (after the assertion) without one.
    platform::ComPtr<IAxLocale> GetLocaleOrAssert(std::u16string_view message);
    void WriteButtonHTML(CKXAxControl& control, IHTMLElement* element, bool bEnabled);
    // The row counter's first record number and the sink's workset size.
    void GetRowCounterRange(int32_t& first, int32_t& size);
    // The custom control's notification (render, focus, hand over, field changed, active, inactive,
    // highlight).
    static void NotifyCustomControl(CKXAxControl& control, int32_t operation, const VARIANT& value);

protected:
    // ----- The state the list, tree and playbar applets share: first what the state dump writes, in its
    // order, then what it leaves out -----

    CKXAxBusComp* m_pBusComp = nullptr;
    CKXAxApplet* m_pPopupApplet = nullptr;
    std::u16string m_title;
    bool m_bFocusDefaultControl = false;
    bool m_bIsEditable = false;
    CKXAxView* m_pView = nullptr;
    CKXAxApplet* m_pParentApplet = nullptr;
    CKXAxControl* m_pActiveControl = nullptr;
    int32_t m_activeRow = 0;
    std::u16string m_id;
    int32_t m_ntfyId = 0;
    platform::ComPtr<IHTMLDocument2> m_spDoc;
    bool m_bIgnoreBlur = false;
    bool m_bPrivateFieldsDirty = false;
    bool m_bShowNewPage = false;
    std::u16string m_fieldValue;
    std::u16string m_pendingValue;
    std::unique_ptr<CKXAxAppletNotify> m_pNotifyObj;
    int32_t m_startBeginRow = -1;
    CKXAtlMapStringToString m_canNavigateMap;
    bool m_bNewLayout = false;
    CKXAxControl* m_pSelectedControl = nullptr;
    int32_t m_appletSequence = 0;
    bool m_bInvokeDeclined = false;
    std::u16string m_drilldownColumn;

private:
    // Lets the tests read and set the state that object info, replies and notifications leave.
    friend class CKXAxAppletInsides;

    // ----- The applet's own state, in the order of the state dump -----

    std::u16string m_defaultMethod;
    std::u16string m_dblclkMethod;
    int32_t m_serverNtfyId = -1;
    bool m_bNoUpdate = false;
    std::u16string m_popupBookmark;
    bool m_bIsInShuttle = false;
    std::u16string m_PrefixFmtHtml;
    CKXAtlMapStringToString m_controlTypeMap;
    bool m_bEnableUIUpdate = false;
    bool m_bHasCC = false;
    std::vector<std::unique_ptr<CKXAxControl>> m_controlArray;
    std::u16string m_popupMethod;
    CKXAtlMapStringToPtr m_privFieldMap;
    platform::ComPtr<IDispatch> m_spShadow;
    int32_t m_querySubMode = 0;
    bool m_bClosed = false;
    std::u16string m_popupControl;
    CKXAtlMapStringToBool m_canInvokeByName;
    CKXAtlMapStringToBool m_canUpdateByName;
    CKXAtlStringArray m_canUpdateArray;
    CKXAxControl* m_pNextActiveControl = nullptr;
    CKXAxApplet* m_pNextActiveApplet = nullptr;
    bool m_bClearPFDirtyFlags = true;
    platform::ComPtr<IHTMLElement> m_spRowCounterSpan;
    uint32_t m_eventMask = 15;
    std::u16string m_highlightElementID;
    std::u16string m_highlightClassActive;
    std::u16string m_highlightClassInactive;
    std::u16string m_oldHighlightState;
    std::u16string m_currSrcField;
    size_t m_enumCtrlPos = 0;
    std::u16string m_docName;
    std::u16string m_varName;
    CKXAxDloadFileStatus m_dloadFStat;
    platform::ComPtr<IKXAppletMenu> m_spMenu;

    // ----- Members the dump leaves out -----

    const int m_appletKind;
    std::u16string m_queryDefaultMethod;
    bool m_bTrackSelectedControl = false;
    CKXAtlMapStringToString m_modeDefaultControlMap;
    bool m_bShadowDeclared = false;
    bool m_bNoQueryCancel = false;
    CKXAtlStringArray m_canInvokeArray;
    // The server's answers to CanInvokeMethod for the methods the tables do not hold.
    CKXAxCanInvokeCache m_canInvokeAnswers;
    CKXAtlMapStringToBool m_cancelableMethodMap;
    CKXAtlMapStringToString m_confirmMethodMap;
    std::unique_ptr<CKXAxToggle, CKXAxToggleDeleter> m_pToggle;
    std::u16string m_firstButtonName;
    bool m_bReInitShadow = false;
    bool m_bNewRecordFocus = false;
    // The object-info flag "iem", which the application reads.
    std::u16string m_iemFlag;
    // A long operation runs its method again while the replies ask for it: the loop is running, the last
    // reply asked for one more round, and the progress message it brought.
    bool m_bInLongOperation = false;
    bool m_bLongOperationAgain = false;
    std::u16string m_longOperationMessage;
};

namespace views {

// Reads KARVEL_USE_TEXT_ALIGNMENT, which decides which native controls get their text alignment: unset or
// "t" (any case) all of them, any other value only "JText" controls. The module reads it once at start-up.
void LoadTextAlignmentSetting();

}  // namespace views
