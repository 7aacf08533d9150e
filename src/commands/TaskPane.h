// KXCoTaskPane (coclass KXCoTaskPane, "Karvel.TaskPane.1"): the task pane that guides the user through
// multi-step tasks. In its own small page it shows, in an owner-drawn tree list, the task list (groups of
// tasks and command items), the running task with its chapters and steps, or an error text. What it shows
// comes from the web engine as object info, through the application with which it registers as an
// external object; what the user starts, steps to, closes or opens goes back as methods of the business
// service "Task UI Service (ZOR)", and a command item runs its command through the command manager.
//
// Only the browser's user-interface thread calls the control; it takes no locks.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kxpicture.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/object_safety.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window_hook.h"
#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

class CKXAxPropertySet;
struct IHTMLDocument2;
struct IHTMLDocument3;
struct IKXService;

// What a node of the pane's tree stands for; the record is the node's lParam.
enum TaskItemType : int {
    TASKITEM_GROUP = 1,
    TASKITEM_TASK = 2,
    TASKITEM_COMMAND = 3,
    TASKITEM_TITLE = 4,
    TASKITEM_CHAPTER = 5,
    TASKITEM_STEP = 6,
    TASKITEM_ERROR = 7,
    TASKITEM_NOTASK = 8,
};

struct KXTaskItem {
    int type = 0;
    int chapter = -1;        // "cs" of chapters and steps
    int step = -1;           // "sn" of steps, tasks and command items
    std::u16string name;     // "tn"
    std::u16string group;    // "gn"
    std::u16string command;  // "edc"
    std::u16string stepName;
    std::u16string stepInstanceId;
    std::u16string text;  // the node's text, kept whole however long
};

class KXCoTaskPane final
    : public platform::ComObject<
          KXCoTaskPane, platform::DispatchImpl<IKXTaskPane>, IKXAutomation, IKXExtObject, IOleObject,
          IOleInPlaceObject, IOleInPlaceActiveObject,
          platform::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>>,
      public platform::WindowImpl {
public:
    // What the pane shows.
    enum Mode { ModeNothing = 0, ModeError = 1, ModeCurrentTask = 2, ModeTaskList = 3 };
    static constexpr UINT kTreeId = 211;
    static constexpr std::u16string_view kTaskService = u"Task UI Service (ZOR)";

    static HRESULT CreateInstance(const IID& iid, void** object);

    KXCoTaskPane();
    ~KXCoTaskPane() override;

    // ----- IKXTaskPane, with the methods IKXAutomation and IKXExtObject share -----
    HRESULT OnLoad(const BSTR& objectId) override;
    HRESULT OnUnload() override;
    HRESULT RecordEvent(const BSTR& eventName, const BSTR& arg) override;
    HRESULT ProcessObjectInfo(IKXPropertySet* info) override;
    HRESULT OnIdle() override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT HandleResize() override;
    HRESULT HandleClose() override;
    HRESULT HandleGotoInbox() override;
    HRESULT SetLocaleInfo(IKXPropertySet* locale) override;
    HRESULT ShowPaneInfo(const BSTR& pane) override;

    // ----- IKXExtObject -----
    HRESULT UpdateExtObjectInfo() override;

    // ----- IOleObject: a site makes the window at once, inside the site's window -----
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    // ----- IOleInPlaceObject: the tree always fills the control -----
    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
    HRESULT GetWindow(HWND* window) override { return AnswerControlWindow(m_hWnd, window); }
    // ----- IOleInPlaceActiveObject: the browser offers each key message to the active control before
    // dispatching it: the pane moves its hot item and answers S_FALSE, so that the key goes on. The
    // activation of the browser's window changes nothing in the pane.
    HRESULT TranslateAccelerator(MSG* msg) override;
    HRESULT OnFrameWindowActivate(bool /*activate*/) override { return S_OK; }

    // ----- State, for the tests' eyes -----
    HWND GetControlWindow() const { return m_hWnd; }
    HWND GetTreeWindow() const { return m_hWndTree; }
    int GetMode() const { return m_mode; }
    bool IsChapterMode() const { return m_bChapterMode; }
    int GetFontSize() const { return m_fontSize; }
    int GetTaskFontSize() const { return m_taskFontSize; }
    COLORREF GetTaskLinkColor() const { return m_crTaskLink; }
    HTREEITEM GetHotItem() const { return m_hHotItem; }
    const KXTaskItem* GetTaskItem(HTREEITEM item) const;
    const std::vector<int>& GetChapterExpanded() const { return m_chapterExpanded; }
    bool NeedsMeasuring() const { return m_bNeedsMeasuring; }

private:
    // Content.
    void ClearContent();
    HRESULT ProcessInfo(const CKXAxPropertySet& info);
    HRESULT ApplyLocaleInfo(const CKXAxPropertySet& locale);
    HRESULT SetLookAndFeel(const CKXAxPropertySet& look);
    HRESULT SetCurrentTask(const CKXAxPropertySet& task);
    HRESULT SetTaskContext(const CKXAxPropertySet& context);
    HRESULT SetErrorMessage(const CKXAxPropertySet& error);
    HTREEITEM InsertNode(HTREEITEM parent, KXTaskItem item);
    bool IsActiveStep(const KXTaskItem& item) const;
    bool IsCompletedStep(const KXTaskItem& item) const;

    // Service and commands.
    HRESULT RunTaskItem(const KXTaskItem& item);
    HRESULT FastNavigate(const KXTaskItem& item);
    HRESULT CallTaskUIService(std::u16string_view method);
    void Record(AUTO_REQID request, const std::vector<std::pair<std::u16string, std::u16string>>& args);

    // Window. Each message of the control window and of the tree holds the pane: a task it runs may take
    // the pane's page away.
    bool CreateControlWindow(HWND parent, const RECT& rect);
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    IUnknown* MessageHolder() override { return GetUnknown(); }
    bool OnTreeWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnCreate();
    LRESULT OnCustomDraw(NMTVCUSTOMDRAW& draw);
    void DrawItem(NMTVCUSTOMDRAW& draw);
    LRESULT OnTreeMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void ApplyFont();
    platform::UniqueGdiObject<HFONT> ItemFont(const KXTaskItem& item) const;
    void Measure();
    void MakeHot(HTREEITEM item);
    void DrawHotFrame(HDC hdc, HTREEITEM item, COLORREF color) const;
    RECT RowRect(HTREEITEM item) const;
    HTREEITEM HitItem(POINT point) const;
    bool OnDoubleClick();
    // The pane's keys (Up, Down, Enter): answers whether the key was one of them.
    bool OnPaneKey(UINT message, UINT key);
    void LayoutPage();

    // Content members.
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXService> m_spTaskService;
    platform::ComPtr<IHTMLDocument2> m_spDocument2;
    platform::ComPtr<IHTMLDocument3> m_spDocument3;
    platform::ComPtr<IOleClientSite> m_spClientSite;
    std::u16string m_objectId;
    std::u16string m_taskName;
    std::u16string m_groupName;
    std::u16string m_activeTaskName;
    int m_mode = ModeNothing;
    int m_activeChapter = -1;
    int m_activeStep = -1;
    int m_disabledChapter = -1;
    int m_disabledStep = -1;
    bool m_bChapterMode = false;
    std::vector<int> m_chapterExpanded;
    std::vector<std::u16string> m_taskDisplayNames;
    std::vector<std::u16string> m_stepDisplayNames;
    std::u16string m_stepName;
    std::u16string m_stepInstanceId;
    bool m_bFastNavigated = false;
    std::vector<std::unique_ptr<KXTaskItem>> m_items;

    // Look and feel (COLORREF 0x00BBGGRR).
    std::u16string m_fontName = u"Arial";
    int m_fontSize = 9;
    int m_taskFontSize = 8;
    COLORREF m_crTaskLink = 0xFF0000;
    COLORREF m_crTitle = 0x666666;
    COLORREF m_crText = 0x000000;
    COLORREF m_crCompleted = 0x808080;
    COLORREF m_crBackground = 0xFFFFFF;
    COLORREF m_crHighlight = 0xCCFFFF;
    COLORREF m_crFrame = 0xC0C0C0;

    // Window members.
    HWND m_hWndTree = nullptr;
    platform::WindowHook m_treeHook{this, &KXCoTaskPane::OnTreeWindowMessage, GetUnknown()};
    bool m_bNeedsMeasuring = false;
    int m_rowHeight = -1;
    LOGFONT m_baseFont;
    platform::UniqueGdiObject<HFONT> m_treeFont;
    HCURSOR m_hHandCursor = nullptr;
    HCURSOR m_hArrowCursor = nullptr;
    CKXPictureCache m_pictures;
    std::array<std::u16string, 4> m_pictureUrls;
    HTREEITEM m_hHotItem = nullptr;
    HTREEITEM m_hKeyboardStartItem = nullptr;
    bool m_bUIActive = false;
};
