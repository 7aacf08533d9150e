// CKXJGenCtrl (coclass KXJGenCtrl): the generic field control, one applet field drawn and edited natively
// inside the page. It draws its own frame, background and button bitmap and puts standard child windows
// (EDIT, BUTTON, STATIC, SCROLLBAR) inside for the editing; it keeps the field's value as text, opens its
// drop list or a popup control below itself, and reports what the user does to its owner through
// IKXControlUI. The list control uses one as its in-place cell editor and drives it through the direct
// operations below as well as through IKXJGenCtrl.
//
// Everything runs on the browser's user-interface thread; the control takes no locks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fieldctrl/axrtc.h"
#include "foundation/axconsttables.h"
#include "foundation/axprops.h"
#include "foundation/kxpicture.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/ikxjgenctrl.h"
#include "foundation/typelib/popups.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/gdi/gdi_types.h"
#include "platform/kernel/file_mapping.h"
#include "platform/page/editing_browser.h"
#include "platform/page/html_dom.h"
#include "platform/ui/ime.h"
#include "platform/ui/listview.h"
#include "platform/ui/windowed_control.h"
#include "platform/ui/wintypes.h"

// The control-type codes; the code decides the children, the popup and the style class.
enum KXControlType : int32_t {
    CTRL_NONE = 0,
    CTRL_TEXT = 1,
    CTRL_COMBO = 2,
    CTRL_PICKLIST = 3,
    CTRL_CHECKBOX = 4,
    CTRL_RADIO = 5,
    CTRL_SELECT = 6,
    CTRL_NUMBER = 7,
    CTRL_CURRENCY = 8,
    CTRL_DATE = 9,
    CTRL_TIME = 10,
    CTRL_DATETIME = 11,
    CTRL_UTCDATETIME = 12,
    CTRL_TEXTAREA = 13,
    CTRL_PASSWORD = 14,
    CTRL_MVG = 15,
    CTRL_RICHTEXT = 16,
    CTRL_INKDATA_TABLET = 17,
    CTRL_INKDATA = 18,
    CTRL_EDFIELD = 19,
};

// Results of firing an event: the owner stopped the default action (or the call failed), or the control
// goes on (the owner agreed, nobody was asked, or the event was skipped).
enum FireResult : int { FIRE_FAILED = 0, FIRE_STOPPED = 1, FIRE_PROCEED = 2 };

// Child window identifiers.
inline constexpr UINT kDropButtonId = 202;
inline constexpr UINT kTextareaScrollBarId = 203;
inline constexpr UINT kTextareaEditId = 204;
inline constexpr UINT kPopupControlId = 210;

// The name of the field control's window class.
inline constexpr std::u16string_view kFieldControlWindowClass = u"KarvelFieldControl";
// The title of the top-level window that hosts a popup control.
inline constexpr std::u16string_view kPopupHostTitle = u"Karvel control popup";
// The section through which field controls share the UI property set.
inline constexpr std::u16string_view kSharedUIPropertyMapping = u"KarvelFileMappingIE8";

class CKXTextEditor;

class CKXJGenCtrl final : public platform::WindowedControl<CKXJGenCtrl, platform::DispatchImpl<IKXJGenCtrl>,
                                                           IKXControlUI, IKXAutomation, IOleInPlaceObject,
                                                           IOleInPlaceActiveObject, IAxRTCOwner> {
public:
    CKXJGenCtrl();
    ~CKXJGenCtrl() override;

    // IKXJGenCtrl
    HRESULT SetCallbackInterface(IKXControlUI* callback, int16_t callbackId) override;
    HRESULT ClearCallbackInterface() override;
    HRESULT GetAttribute(JGC_ATTRIBUTE attribute, VARIANT* value) override;
    HRESULT SetAttribute(JGC_ATTRIBUTE attribute, const VARIANT& value) override;
    HRESULT SetAutomationProperties(IKXApp* application, IKXAutomation* parent, const BSTR& props) override;
    HRESULT get_ControlType(BSTR* type) override;
    HRESULT put_ControlType(const BSTR& type) override;
    HRESULT get_value(BSTR* value) override;
    HRESULT put_value(const BSTR& value) override;
    HRESULT get_Dirty(VARIANT_BOOL* dirty) override;
    HRESULT put_Dirty(VARIANT_BOOL dirty) override;
    HRESULT HasFocus(VARIANT_BOOL* hasFocus) override;
    HRESULT SetFocus(VARIANT_BOOL focus) override;
    HRESULT GetSelText(BSTR* text) override;
    HRESULT SetUpDblClick() override;
    HRESULT ShowPopup() override;
    HRESULT HidePopup() override;
    HRESULT SetComboValues(const BSTR& values, const BSTR& displayValues) override;
    HRESULT GetComboValues(BSTR* values) override;
    HRESULT UpdateCurrencyInfo(int32_t infoType, const BSTR& data) override;
    HRESULT FreeResources() override;
    HRESULT FireRecorderEvent(AUTO_REQID eventId) override;
    HRESULT put_DisplayText(const BSTR& text) override;
    HRESULT get_DisplayText(BSTR* text) override;
    HRESULT SetMSFTPaintReqd(VARIANT_BOOL required) override;

    // IKXControlUI: the events of the popups this control opened.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

    // IKXAutomation: one field as test tools see and drive it (genctrl_auto.cpp).
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // IOleObject: leaving the host lets the popups and the hosting element go.
    HRESULT SetClientSite(IOleClientSite* site) override;

    // IOleInPlaceActiveObject: the keys the page's browser offers before it dispatches them. A plain field
    // keeps the editing keys for its child window; a rich-text field lets its document's browser carry out
    // its shortcuts first and moves the focus between the document and the find or replace bar with Tab.
    HRESULT TranslateAccelerator(MSG* message) override;
    // Back in the browser's window, the field that had the focus there takes it to its window again,
    // unless it lies inside already.
    HRESULT OnFrameWindowActivate(bool activate) override;

    // The control window, made in place by its host (the page's site, the list for its editor, the currency
    // popup for its rows): a child of `parent` at `rect` with the control id `id`. False when it exists
    // already or cannot be made.
    bool CreateControlWindow(HWND parent, const RECT& rect, UINT id = 0);
    // IOleInPlaceObject: the container's position changes; the control window follows, except where the old
    // browser places a right-to-left field itself.
    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
    HRESULT GetWindow(HWND* window) override { return AnswerControlWindow(m_hWnd, window); }
    // The EDIT, BUTTON or STATIC child (for a radio group, the checked button); null before the layout.
    HWND GetChildWindow() const { return m_hWndChild; }
    HWND GetDropListWindow() const { return m_hWndDropList; }
    HWND GetPopupHostWindow() const { return m_hWndPopupHost; }
    IKXDatePopup* GetDatePopup() const { return m_spDatePopup.Get(); }
    const std::vector<HWND>& GetRadioButtons() const { return m_radioButtons; }

    // Operations that the list control and the popups call directly.
    static bool ParseControlType(std::u16string_view name, int32_t& code, bool& textOnly);
    bool SetControlTypeCode(int32_t code);
    int32_t GetControlTypeCode() const { return m_controlType; }
    COLORREF GetBackgroundColor() const;
    void SetBackgroundColor(COLORREF color);
    void SetTextAlignment(int alignment);
    void SetNumberFormat(int32_t fractionDigits, uint16_t first, uint16_t second, uint16_t third,
                         int32_t groupSize, int32_t value);
    bool SetCurrencyCode(std::u16string_view code);
    bool SetExchangeDate(std::u16string_view date);
    bool SetValueText(std::u16string_view text);
    const std::u16string& GetValueText();
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetMaxLength(int32_t length);
    bool IsDirty() const { return m_bDirty; }
    bool SetDirtyFlag(bool dirty);
    void InvalidateControl(const RECT* rect = nullptr);
    void ReleaseChildWindows();
    bool FocusEditWindow(bool restoreSelection);
    bool HasFocusWithin() const;
    bool IsPopupOpen() const;
    bool IsCurrencyPopupOpen() const;
    bool CanOpenPopup() const;
    void OpenPopup();
    void ClosePopup();
    void ReleasePopups();
    // The popups released and their host window destroyed.
    void ReleasePopupWindows();
    // The caret of the child, made afresh (not for check boxes, radio groups and ink).
    void ShowEditCaret();
    // The child's selection kept across focus changes, restored by FocusEditWindow(true).
    void SetSavedSelection(DWORD start, DWORD end);
    // A click on an mvg field's button asked that the next field to take the focus selects all its text.
    static bool SelectAllPending();
    bool NeedsLayout() const { return m_bRelayout; }
    const RECT& GetTextRect() const { return m_rcText; }
    const RECT& GetDropButtonRect() const { return m_rcDropButton; }
    const RECT& GetEditorButtonRect() const { return m_rcEditorButton; }

    // Input methods (genctrl_ime.cpp). The wish for a keyboard layout and an IME mode, applied while the
    // edit window has the focus: "IMEOFF", or a layout name with the mode words after a ":".
    void SetInputMethod(std::u16string_view text);
    // Takes a composition still being typed into the text, and gives the user's layout and mode back.
    void CommitImeComposition();
    // There is no text-services library on this platform: always E_FAIL.
    static HRESULT SetInputScope(HWND hwnd, int32_t scope);

    // The layout and the painting (both also run from WM_PAINT).
    void ZORCreateWindow(HDC hdc);
    void Paint(HDC hdc, bool printChildren);

    // Rich text (genctrl_rtc.cpp).
    // The bars of a rich-text field, by number: 1 main, 2 palette, 3 find, 4 replace.
    enum : int { RTC_NONE = 0, RTC_MAIN = 1, RTC_PALETTE = 2, RTC_FIND = 3, RTC_REPLACE = 4 };
    HWND GetRTCHostWindow() const { return m_hWndRTCHost; }
    CKXAxRTCToolbar* GetRTCToolbar(int toolbar) const;
    // The bars shown in row 0 and row 1.
    int GetRTCToolbarRow(int row) const { return row == 0 ? m_rtcRow0 : m_rtcRow1; }
    IHTMLDocument2* GetRTCDocument() const { return m_spRTCDocument.Get(); }
    void OnRTCDocumentReady();
    // The tooltip of a rich-text command; empty for none.
    static std::u16string GetRTCTooltip(int command);
    // The text of a rich-text value with its tags and entities turned into plain text.
    static std::u16string HTMLToText(std::u16string_view html);
    // The folder that exports go to, made on first use; removed when the host unloads the module.
    static std::u16string RTCExportFolder();
    static void RemoveRTCExportFolder();
    // IAxRTCOwner
    HWND GetRTCOwnerWindow() override { return m_hWnd; }
    bool OnRTCFocusMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // The pre-translation of a key while the rich-text document, its window and browser exist.
    HRESULT TranslateRTCAccelerator(MSG& message);

    // The process-wide events-enabled flag: cleared while a control moves the focus itself or rebuilds its
    // windows, so that the focus messages this causes fire no events.
    static bool EventsEnabled();
    // The process's cached user-agent text (empty until the first WM_COMMAND reached a field control).
    static const std::u16string& CachedUserAgent();
    // Whether this process wrote or read the shared UI property set.
    static bool SharedSetHandled();
    // A test starts from a process that has, or has not yet, shared the set.
    static void SetSharedSetHandledForTesting(bool handled);

private:
    friend class FieldControlWindows;
    struct EventsOff;

    // Events (genctrl_events.cpp).
    FireResult FireControlEvent(EVENTTYPE event, VARIANT data);
    bool Busy(EVENTTYPE event) const;
    FireResult FireBlur();
    FireResult FireCallZor(const VARIANT& request);
    FireResult FireContextMenu(LPARAM screenPoint);
    FireResult FireEditField();
    FireResult FireEnterKey();
    FireResult FireFocus();
    FireResult FireListSelect();
    FireResult FirePick();
    FireResult FireTab(bool forward);
    FireResult FireDoubleClick(POINT screenPoint);
    FireResult FireNewDate(const VARIANT& data);

    // Windows and drawing (genctrl_draw.cpp).
    static LRESULT ChildWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    LRESULT HandleControlMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallPreviousProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Subclass(HWND hwnd);
    void Unsubclass(HWND hwnd);
    HWND CreateEditWindow(std::u16string_view className, std::u16string_view text, DWORD style,
                          const RECT& rect, UINT id);
    void CreateChildren(HDC hdc, int insetTop);
    // The buttons of a radio group, stacked; the height the group takes, 0 without buttons.
    int CreateRadioButtons(HDC hdc);
    void EnsureFonts(HDC hdc);
    void DropFonts();
    HBRUSH BackgroundBrush();
    void DropBrush();
    void UpdateScrollBar();
    void OnVScroll(WPARAM wParam);
    LRESULT OnCtlColor(HDC hdc);
    LRESULT OnSetCursor();
    bool OverDropButton(POINT point) const;
    void OnPaint();
    void PaintInkPicture(HWND hwnd);
    void PaintSelectText(HWND hwnd);
    void ApplyEditLimit();
    void ApplyTextDirection();

    // Keys, mouse and focus (genctrl_input.cpp).
    LRESULT OnAcceleratorMessage(WPARAM key, LPARAM keyMessage, bool& handled);
    LRESULT OnChildMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnChildSetFocus(HWND hwnd, WPARAM wParam, LPARAM lParam);
    LRESULT OnChildKillFocus(HWND hwnd, WPARAM wParam, LPARAM lParam);
    LRESULT OnChildAccelerator(HWND hwnd, WPARAM key, LPARAM keyMessage);
    void OnLButtonDown(POINT point);
    void OnLButtonUp(POINT point);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    void OnRadioClicked(HWND button);
    void ToggleCheck();
    void RefuseBlur();
    bool PopupBeingClosed() const;
    void OpenPopupAfterPick();

    // Input methods (genctrl_ime.cpp).
    void PrepareInputMethod();
    void ApplyImeMode(platform::HIMC context);

    // Automation and recording (genctrl_auto.cpp).
    bool AutomationSetUp() const { return m_bAutomationEnabled && m_spApp; }
    // One recorder event with `arguments` (name and value pairs), or empty arguments.
    void Record(AUTO_REQID request, std::initializer_list<std::u16string_view> arguments = {});
    // Records the user's change of the value, when there is one (also run as the focus leaves).
    void RecordValue();
    // The value as test tools and the recorder may see it: an encrypted or password field shows a mask.
    std::u16string VisibleValue();
    bool IsEncrypted() const;
    bool AutomationProperty(size_t index, std::u16string& text) const;
    HRESULT CarryOutAutoRequest(AUTO_REQID request, const VARIANT& param);
    void ClickDropButton();
    void ClickAt(HWND hwnd, POINT point, bool doubleClick);

    // Popups (genctrl_popup.cpp).
    void ShowListPopup();
    void HideListPopup();
    void OpenTextEditor();
    bool CreatePopupHost(const RECT& rect);
    bool CreatePopupControl(const RECT& client);
    // Gives the new popup its owner and settings; false when the popup went meanwhile.
    bool ConfigurePopup();
    void GivePopupValue();
    LRESULT OnDropListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnPopupWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void CommitListSelection(UINT message, WPARAM key);
    // The open drop list's preview in the box: the first entry that the text typed into the list begins
    // with (the part not typed selected), or the typed text itself when none does; the entry a key moved
    // to, all of it selected. Dropped, the box shows the field's own text again.
    void PreviewTyped(HWND list, bool typedBefore);
    void PreviewEntry(HWND list, int entry);
    void ShowPreview(std::u16string text, size_t selectFrom);
    void DropListPreview();
    // A key that moves through the open list moves the preview with it.
    void MoveInList(HWND list, UINT key, LPARAM keyMessage);
    // The drop list goes (new values, new windows): its preview goes with it and the field keeps its text.
    void DestroyDropList();
    // While the list is open the box shows its selection, though the list has the focus.
    void ShowBoxSelection(bool show);
    bool WithinRefusalGrace() const;
    std::u16string PopupValue();

    // Values (genctrl_value.cpp).
    void UpdateWindowText();
    void SetDisplayValues(const std::vector<std::u16string>& values, bool trim);
    void WriteChildText(std::u16string text, bool markSettingText);
    void ReadStyleKeys();

    // The shared UI property set (genctrl_share.cpp).
    void ShareUIProperties();

    // The page (genctrl_page.cpp). The document of the client site's container; null without one.
    platform::ComPtr<IHTMLDocument2> PageDocument() const;
    // The user agent of the browser showing the page; "User Agent Unknown", reported, when it cannot be
    // read.
    std::u16string GetUAStr() const;
    // The OBJECT element of the page that hosts this control, found once; null when there is none.
    platform::ComPtr<IHTMLElement> FindHostElement();
    void FocusHostElement();
    // Gives the hosting element this pixel height; true when the height changed.
    bool FitHostHeight(int height);
    // The border of the hosting element that shows a highlighted check box, or its removal.
    void ShowHighlightBorder();

    // Rich text (genctrl_rtc.cpp).
    class RTCBrowserSink;
    void CreateRTCControl();
    void ReleaseRTCControl(bool destroyWindow);
    // The document's browser no longer reports to the field.
    void DropRTCEvents();
    void ShowRTCSelectionState();
    void CreateRTCToolbars();
    // The text area's bottom row (0), where the main bar shows, and the row above it (1), where the palette,
    // find and replace bars do.
    // Where a bar goes: the main bar at the bottom of the text area, a bar of row 1 above it, each as
    // high as the lines its buttons take at the area's width.
    RECT RTCToolbarRect(int toolbar) const;
    int RTCBarHeight(int toolbar) const;
    // The text area has a new size: the bars go to their rows and the document fills the rest.
    void PlaceRTCControl();
    void ShowRTCToolbar(int row, int toolbar, bool relayout);
    void LayoutRTC();
    void OnRTCToolbarDropDown(int command);
    bool OnRTCCommand(int command);
    void OnRTCSelectColor(int index);
    void OnRTCSwitchFindReplace();
    void OnRTCFontSelChange(HWND combo, int id);
    void FindReplaceRTC();
    bool ExportRTCToTempFile();
    bool ImportRTCFile();
    static bool LoadRTCTooltips();
    HRESULT ExecRTC(DWORD command, DWORD options, VARIANT* in);
    bool HandleRTCCommand(WORD id, WORD code, HWND from);
    LRESULT OnRTCNotify(NMHDR& header, bool& handled);
    LRESULT OnToolbarCustomDraw(NMTBCUSTOMDRAW& draw);
    void OnToolTipText(NMTTDISPINFOW& request);
    int RTCMessageBox(std::u16string_view text, UINT type);
    void ConvertHTMLToText();
    void OnStripButtonReleased();
    // The value as the document body's HTML, in and out.
    void WriteRTCValue();
    // The window that shows the document and takes its keys; null before the browser exists.
    HWND RTCServerWindow() const;
    // Gives the document the focus; false before it is ready.
    bool FocusRTCDocument();
    void ReadRTCValue();

    HWND m_hWndRTCHost = nullptr;
    platform::ComPtr<IWebBrowser2> m_spRTCBrowser;
    platform::ComPtr<IOleCommandTarget> m_spRTCCommandTarget;
    platform::ComPtr<IWebBrowserEventSource> m_spRTCEvents;
    platform::ComPtr<IWebBrowserEvents> m_spRTCSink;
    RTCBrowserSink* m_pRTCSink = nullptr;  // m_spRTCSink, to cut it off from this control
    DWORD m_rtcEventCookie = 0;
    platform::ComPtr<IHTMLDocument2> m_spRTCDocument;
    platform::ComPtr<IHTMLWindow2> m_spRTCDocWindow;
    std::unique_ptr<CKXAxRTCToolbar> m_rtcToolbars[4];
    // The document's browser windows whose focus changes are the field's.
    std::unique_ptr<CKXAxRTCMessageListener> m_rtcListeners[2];
    int m_rtcRow0 = RTC_NONE;
    int m_rtcRow1 = RTC_NONE;
    COLORREF m_rtcColor = 0;
    std::u16string m_rtcFindBookmark;

    // Owner and automation.
    platform::ComPtr<IKXControlUI> m_spOwner;
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXAutomation> m_spAutoParent;
    IKXAutomation* m_pSelfAutomation = nullptr;  // this object: not counted, or it would never go
    std::vector<std::u16string> m_autoProps;
    platform::ComPtr<IHTMLElement> m_spHostElement;
    uint16_t m_callbackId = 0;
    uint32_t m_popupOpenTime = 0;
    bool m_bBlurRefused = false;  // m_popupOpenTime holds a refusal

    // Model.
    int32_t m_controlType = CTRL_NONE;
    bool m_bAutoPopup = false;
    bool m_bDirty = false;
    bool m_bReadOnly = false;
    bool m_bReadOnlyLock = false;
    std::u16string m_value;
    int32_t m_maxLength = -1;
    LRESULT m_defaultEditLimit = -1;
    int32_t m_visibleListRows = 0;
    COLORREF m_bgColor = 0xFFFFFF;
    COLORREF m_highlightColor = 0xCCFFFF;
    COLORREF m_readOnlyBgColor = 0xDEDEDE;
    COLORREF m_disabledBgColor = 0xDEDEDE;
    COLORREF m_textColor = 0x000000;
    COLORREF m_requiredColor = 0xC0C0C0;
    int m_borderStyle = 2;
    COLORREF m_borderColor = 0xC0C0C0;
    COLORREF m_savedBorderColor = 0xC0C0C0;
    HBRUSH m_hBgBrush = nullptr;
    int m_textAlignment = 1;
    std::vector<std::u16string> m_comboValues;
    std::u16string m_displayText;
    std::u16string m_pickOnlyDisplayText;
    bool m_bSettingText = false;
    bool m_bQueryMode = false;
    bool m_bHighlighted = false;
    bool m_bTriState = false;
    CKXAxPropertySet m_radioInfo;
    std::vector<HWND> m_radioButtons;
    int m_checkedRadio = -1;
    std::vector<std::u16string> m_displayValues;
    bool m_bTrimDisplayValues = false;
    // What the open drop list shows in the box before anything is taken: the text typed into the list and
    // the entry shown (-1: the typed text itself); `shown` while the box shows it in place of the field's
    // own text.
    struct ListPreview {
        std::u16string typed;
        int entry = -1;
        bool shown = false;
    };
    ListPreview m_listPreview;
    KXPopupNumberFormat m_numberFormat;
    std::u16string m_currencyCode;
    std::u16string m_exchangeDate;
    std::u16string m_displayFormat;
    std::u16string m_searchString;
    bool m_bPendingFocus = false;
    bool m_bPendingFocusRestore = false;
    std::u16string m_fontName = u"Arial";
    std::u16string m_watermarkText;
    std::u16string m_shownWatermark;
    double m_fontSize = 8.0;
    bool m_bItalic = false;
    int m_fontWeight = 400;
    HFONT m_hFont = nullptr;
    HFONT m_hBoldFont = nullptr;
    RECT m_rcControl;
    RECT m_rcText;
    RECT m_rcDropButton;
    RECT m_rcEditorButton;
    RECT m_rcStripButton;
    bool m_bRelayout = true;
    bool m_bDropButtonShown = false;
    bool m_bTextOnly = false;
    bool m_bCreatingPopup = false;
    int m_textareaLines = 0;
    std::optional<uint32_t> m_dblClickTime;  // set by SetUpDblClick until the next press
    bool m_bDropPressed = false;
    bool m_bStripPressed = false;
    POINT m_pressPoint;
    uint32_t m_busyMask = 0;
    bool m_bRightToLeft = false;
    bool m_bTextRtl = false;
    bool m_bWatermarkEnabled = false;
    DWORD m_savedSelStart = 0;
    DWORD m_savedSelEnd = static_cast<DWORD>(-1);
    HBITMAP m_hButtonBitmap = nullptr;
    bool m_bRtcEmbedImage = false;
    bool m_bRtcEmbedLink = false;
    bool m_bRtcLaunchPad = false;
    bool m_bRtcAlwaysShowToolbars = false;
    bool m_bAutomationEnabled = false;
    bool m_bPickOnly = false;
    bool m_bCheckChanged = false;
    HWND m_hWndStripTooltip = nullptr;
    std::u16string m_stripConfirmText = u"UIF_Remove HTML formatting";
    int32_t m_tabletContext = 0;
    bool m_bImeHandling = false;
    bool m_bImeOff = false;
    std::u16string m_inputLocale;
    std::u16string m_imeModeText;
    platform::HKL m_savedLayout = nullptr;
    bool m_bSavedImeClosed = false;
    DWORD m_savedConversion = 0;
    DWORD m_savedSentence = 0;
    bool m_bPdqControl = false;
    bool m_bMSFTPaintRequired = true;
    std::shared_ptr<platform::FileMapping> m_sharedMapping;
    std::unique_ptr<CKXPicture> m_pInkPicture;     // an InkData value, shown as a picture
    std::unique_ptr<CKXTextEditor> m_pTextEditor;  // a textarea's, made on first use

    // Windows.
    HWND m_hWndChild = nullptr;
    HWND m_hWndDropList = nullptr;
    HWND m_hWndPopup = nullptr;
    HWND m_hWndScrollBar = nullptr;
    HWND m_hWndPopupHost = nullptr;
    std::unordered_map<HWND, WNDPROC> m_previousProcs;

    // Popups.
    platform::ComPtr<IKXCurcyPopup> m_spCurcyPopup;
    platform::ComPtr<IKXDatePopup> m_spDatePopup;
    platform::ComPtr<IKXCalcPopup> m_spCalcPopup;
    platform::ComPtr<IKXPopupControl> m_spPopupControl;
};

// The creator of the module's object map.
HRESULT CreateFieldControl(const IID& iid, void** object);
