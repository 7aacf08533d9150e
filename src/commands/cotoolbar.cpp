/*
 * Passes native calls on to the toolbar's script object by method name and answers automation
 * queries about the toolbar and its items. put_jsObj has to supply the script object first; the
 * calls then go through CallScript, while item lists are fetched by GetToolbarItemNames. The
 * drop-down menu is a separate object: CreatePopupMenu makes it, and AddMenuItems and ShowMenu
 * fail until it has. Page script can call back into the toolbar during a call, so the object in
 * use is held until the call returns.
 */
#include "commands/cotoolbar.h"

#include "commands/cofaceutil.h"
#include "commands/comenu.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_call.h"

HRESULT CKXCoToolbar::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoToolbar>(iid, object);
}

void CKXCoToolbar::FinalRelease() {
    m_spMenu.Reset();
    m_spApp.Reset();
    m_spJSObj.Reset();
}

// Every failure comes back as E_FAIL; the code that InvokeByName gave is not passed on.
HRESULT CKXCoToolbar::CallScript(std::u16string_view method, std::initializer_list<VARIANT> args,
                                 const char16_t* failure) {
    if (!m_spJSObj) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    // The page's handler may give the toolbar another script object, letting this one go.
    const platform::CallHold script(m_spJSObj.Get());
    if (FAILED(platform::InvokeByName(script.Get(), method, args))) {
        KX_ASSERT_FAILED_MSG(failure);
        return E_FAIL;
    }
    return S_OK;
}

// ----- IKXToolbar -----

HRESULT CKXCoToolbar::SetName(const BSTR& name) {
    KX_ASSERT(!name.IsNull());
    m_strName = name.Text();
    return S_OK;
}

HRESULT CKXCoToolbar::SetHtmlID(const BSTR& htmlId) {
    KX_ASSERT(!htmlId.IsNull());
    m_strHtmlID = htmlId.Text();
    return S_OK;
}

HRESULT CKXCoToolbar::GoToItem(const BSTR& item) {
    // Only a null string is refused here; whether the item exists is left to the script object.
    if (item.IsNull()) return E_POINTER;
    return CallScript(u"GoToItem", {VARIANT(item)}, u"Error during the function GoToItem invocation.");
}

HRESULT CKXCoToolbar::SetIndex(int16_t index) {
    // The index is written after the page's handler ran, which may let go of the toolbar.
    const platform::CallHold self(this);
    // The new index is kept only when the script's SetIndex succeeded, so GetIndex answers the
    // last accepted value, or 0 before the first.
    const HRESULT hr =
        CallScript(u"SetIndex", {VARIANT(index)}, u"Error during the function SetIndex invocation.");
    if (SUCCEEDED(hr)) m_index = index;
    return hr;
}

HRESULT CKXCoToolbar::GetIndex(int16_t* index) {
    if (!index) return E_POINTER;
    *index = m_index;
    return S_OK;
}

HRESULT CKXCoToolbar::GetName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = BSTR(m_strName);
    return S_OK;
}

HRESULT CKXCoToolbar::Update() {
    return CallScript(u"Update", {}, u"Error during the function update invocation.");
}

HRESULT CKXCoToolbar::HandleEvent(int16_t index, IDispatch* event) {
    return CallScript(u"HandleEvent", {VARIANT(index), VARIANT(event)},
                      u"Error during the function HandleEvent invocation.");
}

HRESULT CKXCoToolbar::Draw(IDispatch* span) {
    return CallScript(u"Draw", {VARIANT(span)}, u"Error during the function Draw invocation.");
}

HRESULT CKXCoToolbar::SetApplication(IDispatch* application) {
    // A null application is ignored and the earlier one stays, still with S_OK.
    if (application) platform::QueryInterfaceTo(application, &m_spApp);
    return S_OK;
}

HRESULT CKXCoToolbar::RecordEvent(const BSTR& operation, IKXPropertySet* input) {
    // GoToItem, in any letter case, is the one operation with a request id of its own and the one
    // HandleAutoRequest can replay. Anything else is reported as REQID_NULL.
    const AUTO_REQID request =
        platform::EqualsNoCase(operation.Text(), u"GoToItem") ? REQID_GOTOITEM : REQID_NULL;
    commands::FireRecorderEventIfRecording(m_spApp.Get(), request, this, OBJTYPE_TOOLBAR, input);
    return S_OK;
}

HRESULT CKXCoToolbar::IsRecording(VARIANT_BOOL* recording) {
    if (!recording) return E_POINTER;
    *recording = VARIANT_FALSE;
    // Without an application the answer is VARIANT_FALSE with S_OK, not an error.
    return m_spApp ? m_spApp->IsRecording(recording) : S_OK;
}

HRESULT CKXCoToolbar::get_jsObj(IDispatch** toolbar) {
    if (!toolbar) return E_POINTER;
    return m_spJSObj.CopyTo(toolbar);
}

HRESULT CKXCoToolbar::put_jsObj(IDispatch* toolbar) {
    // Null does not clear the script object: it can be replaced here, but only FinalRelease lets
    // go of it without a successor.
    if (toolbar) m_spJSObj = platform::ComPtr<IDispatch>(toolbar);
    return S_OK;
}

HRESULT CKXCoToolbar::CreatePopupMenu(const VARIANT& backgroundColor, VARIANT_BOOL rtlEnabled) {
    // The old menu goes first, so if the new object cannot be made the toolbar has no menu, and
    // AddMenuItems and ShowMenu return E_FAIL.
    m_spMenu.Reset();
    platform::ComPtr<CKXCoMenu> menu;
    if (FAILED(platform::CreateComObject(&menu)) || !menu) return E_FAIL;
    if (FAILED(platform::QueryInterfaceTo(menu.Get()->GetUnknown(), &m_spMenu))) return E_FAIL;
    return m_spMenu->CreatePopupMenu(backgroundColor, rtlEnabled);
}

HRESULT CKXCoToolbar::AddMenuItems(const BSTR& menuType, IKXPropertySet* menu) {
    return m_spMenu ? m_spMenu->AddMenuItems(menuType, menu) : E_FAIL;
}

HRESULT CKXCoToolbar::ShowMenu(int16_t x, int16_t y) {
    // While the menu is shown the page's script runs, and may give the toolbar a new menu in its place.
    const platform::CallHold menu(m_spMenu.Get());
    return menu.Get() ? menu->ShowMenu(x, y) : E_FAIL;
}

// ----- IKXAutomation -----

HRESULT CKXCoToolbar::GetParent(IKXAutomation** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    return commands::GetApplicationAutomation(m_spApp.Get(), parent);
}

HRESULT CKXCoToolbar::GetChild(AUTO_OBJECTTYPE /*type*/, const BSTR& /*name*/, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    return S_OK;
}

HRESULT CKXCoToolbar::GetChildNames(AUTO_OBJECTTYPE /*type*/, VARIANT* /*names*/) { return S_OK; }

HRESULT CKXCoToolbar::GetProperty(const BSTR& name, const VARIANT& /*auxParams*/, int16_t /*auxCount*/,
                                  VARIANT* value) {
    if (!value) return E_POINTER;
    // Name and type are answered from this object's own state; the item lists need the script
    // object and give E_FAIL without it.
    const std::u16string& property = name.Text();
    if (property == u"Name") {
        *value = VARIANT(BSTR(m_strName));
        return S_OK;
    }
    if (property == u"ObjType") {
        *value = VARIANT(int32_t{OBJTYPE_TOOLBAR});
        return S_OK;
    }
    // The toolbar's "HtmlID" is the list of its items' ids.
    if (property == u"HtmlID") return GetToolbarItemNames(u"ToolbarItemHtmlIDs", value);
    if (property == u"ToolbarItemDisplayNames" || property == u"ToolbarItemStates") {
        return GetToolbarItemNames(property, value);
    }
    return OLE_E_WRONGCOMPOBJ;
}

HRESULT CKXCoToolbar::GetToolbarItemNames(std::u16string_view list, VARIANT* value) {
    // The script's method gets the name of the wanted list as its one argument. It answers with a
    // script array, which is converted to a SAFEARRAY for automation callers.
    VARIANT answer;
    // Held for the call, since the page may set another script object while its method runs.
    const platform::CallHold script(m_spJSObj.Get());
    if (!script.Get() || FAILED(platform::InvokeByName(script.Get(), u"GetToolbarItemNames",
                                                       {VARIANT(BSTR(list))}, &answer))) {
        KX_ASSERT_FAILED_MSG(u"Error during the function GetToolbarItemNames invocation.");
        return E_FAIL;
    }
    return commands::ScriptArrayToSafeArray(answer, u"GetToolbarItemNames must return an VT_DISPATCH", value);
}

HRESULT CKXCoToolbar::GetAllProperties(VARIANT* properties) {
    return commands::GetAllAutomationProperties(
        this, {u"Name", u"ObjType", u"HtmlID", u"ToolbarItemDisplayNames", u"ToolbarItemStates"}, properties);
}

HRESULT CKXCoToolbar::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    commands::AutoRequestTimer timer(m_spApp.Get());
    if (request != REQID_GOTOITEM) {
        KX_ASSERT_FAILED();
        return OLE_E_STATIC;
    }
    std::vector<std::u16string> args;
    if (!commands::GetRequestStrings(param, 1, &args)) return DISP_E_TYPEMISMATCH;
    // A replay takes the same path as a native GoToItem call, so it too needs the script object to
    // be set.
    return GoToItem(BSTR(args[0]));
}

HRESULT CKXCoToolbar::GetLastErrorCode(int16_t* code) {
    // No error state is kept in this object, so the code is 0 and the text empty whenever they are
    // asked for.
    if (!code) return E_POINTER;
    *code = 0;
    return S_OK;
}

HRESULT CKXCoToolbar::GetLastErrorText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = BSTR();
    return S_OK;
}

HRESULT CKXCoToolbar::HasErrorMsg(VARIANT_BOOL* hasErrors) {
    if (!hasErrors) return E_POINTER;
    *hasErrors = VARIANT_FALSE;
    return S_OK;
}

HRESULT CKXCoToolbar::ProcessError() { return E_NOTIMPL; }
