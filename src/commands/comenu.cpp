/*
 * Builds and shows a native popup menu on behalf of a page script, and answers test tools about
 * it. Showing starts with a call to the script object, which receives this object as an argument
 * and can call back: CreatePopupMenu first, then AddMenuItems to fill the menu from a property
 * set, then ShowMenu to track it. The native menu, the record attached to each command item and
 * the background brush belong to this object and last until the next CreatePopupMenu or the final
 * release. Automation requests take the same route through the script, with a flag that tells it
 * so.
 */
#include "commands/comenu.h"

#include <algorithm>

#include "commands/cofaceutil.h"
#include "commands/menuitemdata.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_call.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/input.h"
#include "platform/ui/menu_tracking.h"
#include "platform/ui/window.h"

namespace {

// Item texts are held in a buffer of this many characters, the terminating zero included.
constexpr size_t kItemTextBuffer = 256;

void WriteProperty(IKXPropertySet* set, std::u16string_view name, std::u16string_view value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    (void)set->SetProperty(BSTR(name), BSTR(value), &done);
}

// One colour group: the hexadecimal digits at the start of up to two characters from `position`.
int ColorGroup(std::u16string_view digits, size_t position) {
    int value = 0;
    if (position < digits.size()) CKXAxUtil::ParseHex(digits.substr(position, 2), value);
    return value;
}

// A leading # is optional, and the digits are read as red, green, blue: #FF8000 gives RGB(255,
// 128, 0). A group that is missing counts as 0, so #FF gives RGB(255, 0, 0). A value that cannot
// be turned into text gives white.
COLORREF ParseBackgroundColor(const VARIANT& color) {
    VARIANT text;
    if (FAILED(VariantChangeType(&text, color, VT_BSTR))) return RGB(0xFF, 0xFF, 0xFF);
    std::u16string_view digits = text.bstrVal().Text();
    if (!digits.empty() && digits.front() == u'#') digits.remove_prefix(1);
    return RGB(ColorGroup(digits, 0), ColorGroup(digits, 2), ColorGroup(digits, 4));
}

// The last Win32 error as a failure HRESULT: the bare code would read as a success. A call that failed
// without setting one still fails.
HRESULT LastWin32Error() {
    // Error 5, for instance, becomes 0x80070005, which FAILED recognises, whereas a plain 5 would
    // pass as success.
    const DWORD error = platform::GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT CKXCoMenu::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoMenu>(iid, object);
}

// The private interface proves that the object is of this class, which makes the downcast valid.
// The query's reference is dropped on return, so the pointer is good only as long as the caller
// keeps `unknown` alive.
CKXCoMenu* CKXCoMenu::FromUnknown(IUnknown* unknown) {
    platform::ComPtr<ICKXCoMenuObject> identity;
    if (!unknown || FAILED(platform::QueryInterfaceTo(unknown, &identity))) return nullptr;
    return static_cast<CKXCoMenu*>(identity.Get());
}

// The native menu must go through DestroyNativeMenu here too, since destroying the handle alone
// would leak the item records.
void CKXCoMenu::FinalRelease() {
    if (m_hBkBrush) platform::DeleteObject(m_hBkBrush);
    m_hBkBrush = nullptr;
    DestroyNativeMenu();
    m_spJSObj.Reset();
    m_spImg.Reset();
    m_spApp.Reset();
    m_spParent.Reset();
}

// ----- IKXMenu -----

HRESULT CKXCoMenu::SetMenuName(const BSTR& menuType, const BSTR& menuName) {
    m_strMenuType = menuType.Text();
    m_strMenuName = menuName.Text();
    return S_OK;
}

// A null application is ignored, and the answer is S_OK even if the object offers no IKXApp. The
// other methods therefore check m_spApp before they use it.
HRESULT CKXCoMenu::SetApplication(IDispatch* application) {
    if (application) platform::QueryInterfaceTo(application, &m_spApp);
    return S_OK;
}

// An operation other than these three is still passed to the recorder, with REQID_NULL as its
// request.
HRESULT CKXCoMenu::RecordEvent(const BSTR& operation, IKXPropertySet* input) {
    AUTO_REQID request = REQID_NULL;
    if (platform::EqualsNoCase(operation.Text(), u"OpenMenu")) {
        request = REQID_OPENMENU;
    } else if (platform::EqualsNoCase(operation.Text(), u"CloseMenu")) {
        request = REQID_CLOSEMENU;
    } else if (platform::EqualsNoCase(operation.Text(), u"SelectMenuItem")) {
        request = REQID_SELECTMENUITEM;
    }
    commands::FireRecorderEventIfRecording(m_spApp.Get(), request, this, OBJTYPE_MENU, input);
    return S_OK;
}

HRESULT CKXCoMenu::IsRecording(VARIANT_BOOL* recording) {
    if (!recording) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *recording = VARIANT_FALSE;
    return m_spApp ? m_spApp->IsRecording(recording) : S_OK;
}

HRESULT CKXCoMenu::SetHtmlID(const BSTR& htmlId) {
    m_strHtmlID = htmlId.Text();
    return S_OK;
}

HRESULT CKXCoMenu::get_jsObj(IDispatch** menu) {
    if (!menu) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    return m_spJSObj.CopyTo(menu);
}

// Null does not clear the script object: the earlier one stays in use until another replaces it or
// the menu is released. put_img treats the image the same way.
HRESULT CKXCoMenu::put_jsObj(IDispatch* menu) {
    if (menu) m_spJSObj = platform::ComPtr<IDispatch>(menu);
    return S_OK;
}

HRESULT CKXCoMenu::get_img(IDispatch** image) {
    if (!image) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    return m_spImg.CopyTo(image);
}

HRESULT CKXCoMenu::put_img(IDispatch* image) {
    if (image) m_spImg = platform::ComPtr<IDispatch>(image);
    return S_OK;
}

// Must run before AddMenuItems, which fails without a menu handle. It starts afresh: the former
// menu goes first with its records, then the brush it was painted with. The reading direction is
// fixed here because both the items and the tracking flags depend on it.
HRESULT CKXCoMenu::CreatePopupMenu(const VARIANT& backgroundColor, VARIANT_BOOL rtlEnabled) {
    DestroyNativeMenu();
    if (m_hBkBrush) platform::DeleteObject(m_hBkBrush);
    m_hBkBrush = platform::CreateSolidBrush(ParseBackgroundColor(backgroundColor));
    m_hMenu = platform::CreatePopupMenu();
    // Only VARIANT_TRUE, which is -1, turns right-to-left on; a caller that passes 1 gets
    // left-to-right.
    m_bRTL = rtlEnabled == VARIANT_TRUE;
    return platform::IsMenu(m_hMenu) ? S_OK : LastWin32Error();
}

HRESULT CKXCoMenu::AddMenuItems(const BSTR& menuType, IKXPropertySet* menu) {
    if (!m_hMenu) {
        KX_ASSERT_FAILED_MSG(u"Error: Invalid Menu handle.");
        return E_FAIL;
    }
    if (!menu) {
        KX_ASSERT_FAILED_MSG(u"Error: NULL Menu Property Set pointer.");
        return E_FAIL;
    }
    // The toolbar name is read once from the top set and handed down, so commands in nested sub
    // menus get the same one.
    return FillMenu(m_hMenu, menuType, menu, BSTR(CKXAxUtil::GetPropertyFromCOM(menu, u"Toolbar")));
}

// Walks the children in order and calls itself for sub menus. A child that cannot be fetched, or
// whose type is none of the three, is skipped. A failed item is reported but does not stop the
// loop, so the remaining entries are still added.
HRESULT CKXCoMenu::FillMenu(HMENU menu, const BSTR& menuType, IKXPropertySet* set, const BSTR& toolbar) {
    HRESULT hr = S_OK;
    bool noItemYet = true;
    bool separatorPending = false;
    // A separator is written only when an item follows it. That drops separators at the start and
    // end of a menu and merges neighbouring ones: Separator, A, Separator, Separator, B, Separator
    // shows as A, separator, B.
    const auto appendPendingSeparator = [&] {
        if (separatorPending && !noItemYet && !platform::AppendMenu(menu, MF_SEPARATOR, 0, {})) {
            KX_ASSERT_FAILED_MSG(u"Error: Failed to append separator menu item!");
        }
    };
    int32_t count = 0;
    set->GetChildCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        platform::ComPtr<IKXPropertySet> child;
        if (FAILED(set->GetChild(i, child.Receive())) || !child) continue;
        const std::u16string type = CKXAxUtil::GetPropertyFromCOM(child.Get(), u"Type");
        if (type == u"Command") {
            appendPendingSeparator();
            WriteProperty(child.Get(), u"Toolbar", toolbar.Text());
            // A command without a Menu property gets its Command value there. This and the toolbar
            // are written into the property set before the item is inserted, because the record is
            // created from that set.
            if (CKXAxUtil::GetPropertyFromCOM(child.Get(), u"Menu").empty()) {
                WriteProperty(child.Get(), u"Menu", CKXAxUtil::GetPropertyFromCOM(child.Get(), u"Command"));
            }
            // The child index serves as position. Skipped children only make it larger than the
            // number of items so far, and Windows appends an item whose position lies past the
            // end, so the order holds: in Separator, A the item A is inserted at 1 into an empty
            // menu and lands at 0.
            hr = InsertCommandItem(menu, static_cast<UINT>(i), menuType, child.Get());
            if (FAILED(hr)) KX_ASSERT_FAILED_MSG(u"Error: Failed to insert menu item!");
            separatorPending = false;
            noItemYet = false;
        } else if (type == u"Separator") {
            separatorPending = !noItemYet;
        } else if (type == u"Menu") {
            appendPendingSeparator();
            // Once appended, the sub menu belongs to its parent, and destroying the parent
            // destroys it as well. Until then it has no owner, so a failed append has to destroy
            // it here.
            const HMENU subMenu = platform::CreatePopupMenu();
            if (!platform::AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(subMenu),
                                      CKXAxUtil::GetPropertyFromCOM(child.Get(), u"Caption"))) {
                KX_ASSERT_FAILED_MSG(u"Error: Failed to append sub menu!");
                platform::DestroyMenu(subMenu);
                hr = LastWin32Error();
            } else {
                hr = FillMenu(subMenu, menuType, child.Get(), toolbar);
                if (FAILED(hr)) KX_ASSERT_FAILED_MSG(u"Error: Failed to insert sub menu!");
            }
            separatorPending = false;
            noItemYet = false;
        }
    }
    return hr;
}

// The item is known by its record and not by a command id, so wID is 0 for each one. The record
// stays with the unique_ptr until the insertion succeeds; a failure frees it on return.
HRESULT CKXCoMenu::InsertCommandItem(HMENU menu, UINT position, const BSTR& menuType, IKXPropertySet* item) {
    const bool enabled = platform::EqualsNoCase(CKXAxUtil::GetPropertyFromCOM(item, u"Enabled"), u"TRUE");
    const bool checked = platform::EqualsNoCase(CKXAxUtil::GetPropertyFromCOM(item, u"Checked"), u"TRUE");
    auto record = std::make_unique<KXMenuItemData>(menuType.Text(), item);

    MENUITEMINFO info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_FTYPE;
    info.wID = 0;
    info.fType = MFT_STRING | (m_bRTL ? MFT_RIGHTORDER : 0);
    // An item is enabled only if its property says TRUE, in whatever case; a missing or different
    // value leaves it greyed.
    info.fState = (checked ? MFS_CHECKED : 0) | (enabled ? 0 : (MFS_DISABLED | MFS_GRAYED));
    info.dwItemData = reinterpret_cast<uintptr_t>(record.get());
    info.text = CKXAxUtil::GetPropertyFromCOM(item, u"Caption");
    // Longer captions are cut to 255 characters, which leaves room for the terminating zero.
    if (info.text.size() >= kItemTextBuffer) info.text.resize(kItemTextBuffer - 1);
    if (!platform::InsertMenuItem(menu, position, true, info)) return E_FAIL;
    (void)record.release();  // the menu owns it now
    return S_OK;
}

// Windows frees the menu items but knows nothing of the records their item data points to, so
// these are deleted by hand. An item holds either a record or a sub menu, into which the method
// descends; separators have neither. The item data dangles afterwards, so the menu must be
// destroyed right after this.
void CKXCoMenu::DeleteRecords(HMENU menu) {
    const int count = platform::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO info;
        info.fMask = MIIM_SUBMENU | MIIM_DATA;
        if (!platform::GetMenuItemInfo(menu, static_cast<UINT>(i), true, &info)) continue;
        if (const KXMenuItemData* record = KXMenuItemData::FromItemData(info.dwItemData)) {
            delete record;
        } else if (info.hSubMenu && platform::IsMenu(info.hSubMenu)) {
            DeleteRecords(info.hSubMenu);
        }
    }
}

// The records must go before the menu, since they can be reached only through its items. Clearing
// the handle makes a second call harmless and makes ShowMenu and AddMenuItems fail until a new
// menu is created.
void CKXCoMenu::DestroyNativeMenu() {
    if (!m_hMenu) return;
    DeleteRecords(m_hMenu);
    platform::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
}

// Tracks the menu that was built before, at screen position x, y. The call returns when the menu
// closes and reports only whether tracking worked: the chosen item is not returned but sent to the
// owner window.
HRESULT CKXCoMenu::ShowMenu(int16_t x, int16_t y) {
    m_trackResult = E_FAIL;
    if (!m_hMenu) return m_trackResult;

    MENUINFO info;
    info.fMask = MIM_APPLYTOSUBMENUS | MIM_STYLE | MIM_BACKGROUND;
    // With this style Windows sends WM_MENUCOMMAND with the item's position and menu in place of
    // WM_COMMAND with an id. The choice depends on it, because the items share the id 0.
    info.dwStyle = MNS_NOTIFYBYPOS;
    info.hbrBack = m_hBkBrush;
    platform::SetMenuInfo(m_hMenu, info);

    const HWND active = platform::GetActiveWindow();
    BSTR userAgent;
    if (m_spApp) m_spApp->GetUserAgentName(&userAgent);
    const std::u16string_view agent = userAgent.Text();
    const bool tabbedBrowser = agent.find(u"MSIE 7") != std::u16string_view::npos ||
                               agent.find(u"MSIE 8") != std::u16string_view::npos ||
                               agent.find(u"MSIE 9") != std::u16string_view::npos;
    if (tabbedBrowser) {
        // These browsers route the menu's messages through the tab window, so it must own the menu.
        m_uTrackFlags = m_bRTL ? TPM_RIGHTALIGN : 0;
        m_trackX = x;
        m_trackY = y;
        // Returning true moves on to the next child window and false ends the search, so the menu
        // is shown once, for the first tab window found. If there is none, the result stays at the
        // E_FAIL set on entry.
        platform::EnumChildWindows(active, [this](HWND child) {
            std::u16string className = platform::GetClassName(child);
            if (className.size() > 259) className.resize(259);
            if (className != u"TabWindowClass") return true;
            m_trackResult =
                platform::TrackPopupMenuEx(m_hMenu, m_uTrackFlags, m_trackX, m_trackY, child, nullptr)
                    ? S_OK
                    : LastWin32Error();
            return false;
        });
    } else {
        platform::SetForegroundWindow(active);
        m_trackResult = platform::TrackPopupMenuEx(m_hMenu, m_bRTL ? TPM_RIGHTALIGN : TPM_LEFTALIGN, x, y,
                                                   active, nullptr)
                            ? S_OK
                            : LastWin32Error();
    }
    return m_trackResult;
}

// All calls into the page script pass through here. The hold keeps the script object alive until
// the call is over, even if put_jsObj replaces it meanwhile.
HRESULT CKXCoMenu::CallScript(std::u16string_view method, std::initializer_list<VARIANT> args,
                              VARIANT* result) {
    const platform::CallHold script(m_spJSObj.Get());
    if (!script.Get()) return E_FAIL;
    return platform::InvokeByName(script.Get(), method, args, result);
}

// ----- IKXAppMenu, IKXAppletMenu -----

HRESULT CKXCoMenu::ShowAppMenu(int16_t index, int32_t isRTL) {
    if (FAILED(CallScript(u"ShowMenu", {VARIANT(index), VARIANT(isRTL)}))) {
        KX_ASSERT_FAILED_MSG(u"Error during the function ShowMenu invocation.");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKXCoMenu::ShowAppletMenu(const BSTR& menuName, int32_t isRTL) {
    platform::ComPtr<IDispatch> self;
    // The object implements several COM interfaces, so the cast picks one of them to query from.
    // The script receives the resulting IDispatch and can use it to build and show this very menu.
    HRESULT hr = platform::QueryInterfaceTo(static_cast<IKXMenu*>(this), &self);
    if (FAILED(hr)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"CKXCoMenu::ShowAppletMenu - QueryInterface IDispatch\n");
        return hr;
    }
    // True only while HandleAutoRequest is opening a menu; the script gets it as the last argument
    // and can tell a test tool's request from a user's click.
    const VARIANT automation(m_bAutomationInProgress ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(CallScript(u"ShowAppletMenu", {VARIANT(m_spImg.Get()), VARIANT(menuName), VARIANT(isRTL),
                                              VARIANT(self.Get()), automation}))) {
        KX_ASSERT_FAILED_MSG(u"Error during the function ShowAppletMenu Invocation!");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKXCoMenu::ShowContextMenu(int16_t x, int16_t y, const BSTR& menuName, int32_t isRTL) {
    platform::ComPtr<IDispatch> self;
    HRESULT hr = platform::QueryInterfaceTo(static_cast<IKXMenu*>(this), &self);
    if (FAILED(hr)) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"CKXCoMenu::ShowContextMenu - QueryInterface IDispatch\n");
        return hr;
    }
    if (FAILED(CallScript(u"ShowContextMenu", {VARIANT(x), VARIANT(y), VARIANT(menuName), VARIANT(isRTL),
                                               VARIANT(self.Get())}))) {
        KX_ASSERT_FAILED_MSG(u"Error during the function ShowContextMenu Invocation!");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKXCoMenu::SetParent(IKXAutomation* parent) {
    m_spParent = platform::ComPtr<IKXAutomation>(parent);
    return S_OK;
}

// ----- IKXAutomation -----

HRESULT CKXCoMenu::GetParent(IKXAutomation** parent) {
    if (!parent) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *parent = nullptr;
    if (!m_spApp) return E_FAIL;
    if (platform::EqualsNoCase(m_strMenuType, u"Application") ||
        platform::EqualsNoCase(m_strMenuType, u"Reports")) {
        return commands::GetApplicationAutomation(m_spApp.Get(), parent);
    }
    platform::ComPtr<IKXView> view;
    if (FAILED(m_spApp->GetMainView(view.Receive())) || !view) return E_FAIL;
    platform::ComPtr<IKXApplet> applet;
    if (FAILED(view->GetActiveApplet(applet.Receive())) || !applet) return E_FAIL;
    platform::ComPtr<IKXAutomation> automation;
    if (FAILED(platform::QueryInterfaceTo(applet.Get(), &automation)) || !automation) return E_FAIL;
    *parent = automation.Detach();
    return S_OK;
}

// A menu has no automation children; a null child with S_OK says so without signalling an error.
HRESULT CKXCoMenu::GetChild(AUTO_OBJECTTYPE /*type*/, const BSTR& /*name*/, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    return S_OK;
}

HRESULT CKXCoMenu::GetChildNames(AUTO_OBJECTTYPE /*type*/, VARIANT* /*names*/) { return S_OK; }

// The first four names must match exactly and are answered from fields. The three item properties
// match in any case and need the script, so they fail when no script object is set. Any other name
// gives OLE_E_WRONGCOMPOBJ.
HRESULT CKXCoMenu::GetProperty(const BSTR& name, const VARIANT& /*auxParams*/, int16_t /*auxCount*/,
                               VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    const std::u16string& property = name.Text();
    if (property == u"Name") {
        *value = VARIANT(platform::EqualsNoCase(m_strMenuType, u"Reports") ? u"Reports" : u"KarvMenu");
    } else if (property == u"MenuName") {
        *value = VARIANT(BSTR(m_strMenuName));
    } else if (property == u"ObjType") {
        *value = VARIANT(int32_t{OBJTYPE_MENU});
    } else if (property == u"HtmlID") {
        *value = VARIANT(BSTR(m_strHtmlID));
    } else if (platform::EqualsNoCase(property, u"MenuItemNames") ||
               platform::EqualsNoCase(property, u"MenuItemDisplayNames") ||
               platform::EqualsNoCase(property, u"MenuItemStates")) {
        return GetMenuItemsInfo(property, value);
    } else {
        return OLE_E_WRONGCOMPOBJ;
    }
    return S_OK;
}

// The script knows the items, so it is asked by menu name and property name, and its array is
// converted for the caller. An empty answer is valid and gives an empty value.
HRESULT CKXCoMenu::GetMenuItemsInfo(const std::u16string& property, VARIANT* value) {
    VARIANT answer;
    if (FAILED(CallScript(u"GetMenuItemsInfo", {VARIANT(BSTR(m_strMenuName)), VARIANT(BSTR(property))},
                          &answer))) {
        KX_ASSERT_FAILED_MSG(u"Error during the function GetMenuItemsInfo Invocation!");
        return E_FAIL;
    }
    return commands::ScriptArrayToSafeArray(answer, u"CallRPC must return an VT_DISPATCH", value);
}

// A single failing property fails the whole table, so this needs a script object that can answer
// the item properties.
HRESULT CKXCoMenu::GetAllProperties(VARIANT* properties) {
    return commands::GetAllAutomationProperties(
        this, {u"Name", u"ObjType", u"HtmlID", u"MenuItemNames", u"MenuItemDisplayNames", u"MenuItemStates"},
        properties);
}

// Arguments are checked before anything runs, and a wrong type or too few elements gives
// DISP_E_TYPEMISMATCH. Locals are destroyed in reverse order, so the timer's closing notice is
// sent while the menu is still held.
HRESULT CKXCoMenu::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    // The menu's flags are written after its script ran, which may let go of the menu.
    const platform::CallHold self(this);
    commands::AutoRequestTimer timer(m_spApp.Get());
    std::vector<std::u16string> args;
    const auto callScript = [this](std::u16string_view method, std::initializer_list<VARIANT> arguments,
                                   const char16_t* failure) {
        if (FAILED(CallScript(method, arguments))) {
            KX_ASSERT_FAILED_MSG(failure);
            return E_FAIL;
        }
        return S_OK;
    };
    switch (request) {
        case REQID_OPENMENU: {
            if (!commands::GetRequestStrings(param, 2, &args)) return DISP_E_TYPEMISMATCH;
            // Set before the script is called, because ShowAppletMenu reads it to fill its last
            // argument, and cleared after it. A return added between the two would leave later
            // clicks marked as automation.
            m_bAutomationInProgress = true;
            HRESULT hr = S_OK;
            // The first text is the menu's name and the second its kind. Applet and context menus
            // open the same way by name, while for Reports the kind itself serves as the name. An
            // unknown kind opens nothing and still answers S_OK.
            const std::u16string& kind = args[1];
            if (platform::EqualsNoCase(kind, u"Application")) {
                hr = callScript(u"OpenMenu", {VARIANT(BSTR(args[0])), VARIANT(VARIANT_TRUE)},
                                u"Error during the function OpenMenu invocation.");
            } else if (platform::EqualsNoCase(kind, u"Applet") || platform::EqualsNoCase(kind, u"Context")) {
                hr = ShowAppletMenu(BSTR(args[0]), m_bRTL ? 1 : 0);
            } else if (platform::EqualsNoCase(kind, u"Reports")) {
                hr = ShowAppletMenu(BSTR(kind), m_bRTL ? 1 : 0);
            }
            m_bAutomationInProgress = false;
            return hr;
        }
        case REQID_CLOSEMENU:
            return callScript(u"CloseMenu", {}, u"Error during the function CloseMenu invocation.");
        case REQID_SELECTMENUITEM:
            if (!commands::GetRequestStrings(param, 1, &args)) return DISP_E_TYPEMISMATCH;
            return callScript(u"SelectMenuItem", {VARIANT(BSTR(args[0]))},
                              u"Error during the function SelectMenuItem invocation.");
        default:
            KX_ASSERT_FAILED();
            return OLE_E_STATIC;
    }
}

// This object keeps no error state of its own: the code is 0, the text empty and HasErrorMsg
// false, whatever happened before. Failures show only in the HRESULT of the call that had them.
HRESULT CKXCoMenu::GetLastErrorCode(int16_t* code) {
    if (!code) return E_POINTER;
    *code = 0;
    return S_OK;
}

HRESULT CKXCoMenu::GetLastErrorText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = BSTR();
    return S_OK;
}

HRESULT CKXCoMenu::HasErrorMsg(VARIANT_BOOL* hasErrors) {
    if (!hasErrors) return E_POINTER;
    *hasErrors = VARIANT_FALSE;
    return S_OK;
}

HRESULT CKXCoMenu::ProcessError() { return E_NOTIMPL; }
