// The application's registries of the things the page creates once and others look up by name: toolbars,
// menus, the thread bar, external objects, static pick lists, row-counter templates, tree-node captions and
// the icon maps; the toolbar refresh after a reply; and the application's children and requests for test
// tools.
#include <vector>

#include "app/axapp.h"
#include "app/iaxbusobj.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxview.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/com/safearray.h"

namespace {

constexpr std::u16string_view kApplicationMenu = u"KarvMenu";
constexpr std::u16string_view kReportsMenu = u"Reports";
// The thread bar is not looked up by this name: it sits in a single member, and GetChildNames
// hands the name out when that member is set.
constexpr std::u16string_view kThreadbarName = u"KarvThreadbar";

// The registered object asked for its automation interface; S_OK with none when nothing is registered.
template <typename T>
HRESULT AutomationOf(T* registered, IKXAutomation** child) {
    // The output is left untouched on this path, so the caller must have cleared it beforehand, as
    // GetChild does. On success the reference obtained by QueryInterface belongs to the caller.
    if (!registered) return S_OK;
    const HRESULT hr = registered->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(child));
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

// Gives a borrowed pointer, so a method that hands the object out must call AddRef itself. Null
// covers two cases that callers cannot tell apart: no entry under the name, and an entry whose
// pointer is null.
template <typename T>
T* Registered(const CKXAxPropertyMap<platform::ComPtr<T>>& map, std::u16string_view name) {
    const platform::ComPtr<T>* entry = map.Find(name);
    return entry ? entry->Get() : nullptr;
}

}  // namespace

// ----- Toolbars -----

void CKXAxApp::AddToolbar(IKXToolbar* toolbar) {
    // Every failure below leaves before the map is touched, so a toolbar that cannot take an index
    // or give its name is not registered, and one already held under that name stays in place.
    if (!toolbar) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::AddToolbar - in parameter pToolbar cannot be NULL.");
        return;
    }
    // The index is the count before insertion: with two toolbars registered, the new one gets 2.
    // This is provisional, since the name that decides between adding and replacing has not been
    // read yet.
    if (FAILED(toolbar->SetIndex(static_cast<int16_t>(m_toolbarMap.GetCount())))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::AddToolbar - failed to set toolbar index.");
        return;
    }
    BSTR name;
    if (FAILED(toolbar->GetName(&name))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::AddToolbar - failed to retrieve the Toolbar name.");
        return;
    }

    // A toolbar that replaces another of its name takes the old one's index, so the indices stay 0 to
    // count - 1 in the order the names were first registered.
    if (IKXToolbar* replaced = Registered(m_toolbarMap, name.Text())) {
        int16_t index = 0;
        if (FAILED(replaced->GetIndex(&index))) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::AddToolbar - failed to retrieve toolbar index.");
            return;
        }
        // With A, B and C at 0, 1 and 2, a new B was first given 3 and now takes 1. Only once this
        // has succeeded is the old B removed, so the count returns to 3 after the insertion below.
        if (FAILED(toolbar->SetIndex(index))) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::AddToolbar - failed to set toolbar index.");
            return;
        }
        (void)m_toolbarMap.Remove(name.Text());
    }
    m_toolbarMap.Set(name.Text(), platform::ComPtr<IKXToolbar>(toolbar));
}

// The position lives in the toolbar objects, not in the map, so the lookup asks each entry for its
// index until one matches. There is no status to return: the caller must test the output, which
// stays null when the index is refused or no toolbar reports it.
void CKXAxApp::GetToolbarAt(int16_t index, IKXToolbar** toolbar) {
    if (!toolbar) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetToolbarAt - out parameter ppToolbar cannot be NULL.");
        return;
    }
    *toolbar = nullptr;
    // The sign is tested first because a negative index cast to size_t would become a huge number.
    // With three toolbars, 0 to 2 pass and 3 is refused.
    if (index < 0 || static_cast<size_t>(index) >= m_toolbarMap.GetCount()) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetToolbarAt - in parameter index is out of range.");
        return;
    }
    for (const auto& entry : m_toolbarMap) {
        if (!entry.Value()) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetToolbarAt - invalid toolbar pointer in m_toolbarMap.");
            continue;
        }
        int16_t registeredIndex = -1;
        if (FAILED(entry.Value()->GetIndex(&registeredIndex))) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetToolbarAt - failed to retrieve toolbar index.");
            continue;
        }
        if (registeredIndex == index) {
            (void)entry.Value().CopyTo(toolbar);
            return;
        }
    }
}

// An unknown name is not asserted; the caller just finds null in the output. A toolbar that is
// found carries a reference the caller must release.
void CKXAxApp::GetToolbarByName(std::u16string_view name, IKXToolbar** toolbar) {
    if (!toolbar) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetToolbarByName - out parameter cannot be NULL.");
        return;
    }
    *toolbar = nullptr;
    if (IKXToolbar* registered = Registered(m_toolbarMap, name)) {
        registered->AddRef();
        *toolbar = registered;
    }
}

// Names are appended to whatever the array already holds. A toolbar that cannot give its name is
// skipped, so the result can be shorter than the map.
void CKXAxApp::GetToolbarNames(CKXAtlStringArray& names) {
    for (const auto& entry : m_toolbarMap) {
        if (!entry.Value()) {
            KX_ASSERT_FAILED();
            continue;
        }
        BSTR name;
        if (FAILED(entry.Value()->GetName(&name))) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetToolbarNames - failed to retrieve toolbar name.");
            continue;
        }
        names.Add(name.Text());
    }
}

// Returns false only for a call made while an update is already running; the outcome of the
// individual toolbar updates does not affect the result.
bool CKXAxApp::UpdateToolbars() {
    // A toolbar's own Update can come back here.
    if (m_bUpdatingTB) return false;
    m_bUpdatingTB = true;
    // Taken first: an update may register toolbars.
    std::vector<platform::ComPtr<IKXToolbar>> toolbars;
    // The copies also hold references, so a toolbar replaced in the map during the pass stays
    // alive until the loop is done. One registered during the pass is not updated until the next
    // call.
    for (const auto& entry : m_toolbarMap)
        toolbars.push_back(entry.Value());
    for (const platform::ComPtr<IKXToolbar>& toolbar : toolbars) {
        if (toolbar) {
            (void)toolbar->Update();
        } else {
            KX_ASSERT_FAILED();
        }
    }
    m_bUpdatingTB = false;
    return true;
}

// When a URL jump is both enabled and pending, the applets are not refreshed, and the toolbars are
// updated only if m_bRefreshTB asks for it. Without a pending jump, both are refreshed whatever
// that flag says.
void CKXAxApp::RefreshAfterReply() {
    const bool gotoURLAboutToRun = m_bEnableURLToGo && m_bGotoURL;
    if (!gotoURLAboutToRun) {
        if (m_pMainView) m_pMainView->RefreshApplets();
    } else if (!m_bRefreshTB) {
        return;
    }
    (void)UpdateToolbars();
    // The request is cleared even when UpdateToolbars declined because an update was already
    // running.
    m_bRefreshTB = false;
}

// ----- Menus -----

void CKXAxApp::SetMenu(IKXMenu* menu) {
    // The menu's key is its own Name property, read through the automation interface, so a menu
    // lacking that interface or a readable name is not registered.
    if (!menu) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetMenu - in parameter pMenu cannot be NULL.");
        return;
    }
    platform::ComPtr<IKXAutomation> automation;
    if (FAILED(platform::QueryInterfaceTo(menu, &automation))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetMenu - failed to retrieve the automation interface.");
        return;
    }
    VARIANT name;
    if (FAILED(automation->GetProperty(BSTR(u"Name"), VARIANT(), 0, &name))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetMenu - failed to retrieve the Menu name.");
        return;
    }
    // The property may come back as another variant type, so it is converted to text before being
    // used as a key.
    VARIANT nameText;
    if (FAILED(VariantChangeType(&nameText, name, VT_BSTR))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetMenu - failed to retrieve the Menu name.");
        return;
    }
    const std::u16string& menuName = nameText.bstrVal().Text();
    // An empty name is reported but does not stop the registration: the menu is then stored under
    // the empty key.
    if (menuName.empty()) KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetMenu - Empty menu name.");
    m_menuMap.Set(menuName, platform::ComPtr<IKXMenu>(menu));
}

bool CKXAxApp::GetMenuByName(std::u16string_view name, IKXMenu** menu) {
    if (!menu) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GetMenuByName - out parameter cannot be NULL.");
        return false;
    }
    *menu = nullptr;
    IKXMenu* registered = Registered(m_menuMap, name);
    if (!registered) return false;
    registered->AddRef();
    *menu = registered;
    return true;
}

// Returns false without an assertion when no application menu has been registered, but asserts
// when the registered one lacks the IKXAppMenu interface.
bool CKXAxApp::GotoApplicationMenu() {
    platform::ComPtr<IKXMenu> menu;
    if (!GetMenuByName(kApplicationMenu, menu.Receive())) return false;
    platform::ComPtr<IKXAppMenu> appMenu;
    if (FAILED(menu.As(&appMenu))) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::GotoApplicationMenu - failed to retrieve the IKXAppMenu interface.");
        return false;
    }
    return SUCCEEDED(appMenu->ShowAppMenu(-1, m_bIsRTL ? 1 : 0));
}

// ----- Thread bar -----

void CKXAxApp::SetThreadbar(IKXThreadBar* threadbar) {
    // Null is refused, so this method cannot be used to clear a thread bar set earlier. GetChild
    // and GetChildNames read the same member.
    if (!threadbar) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetThreadbar - in parameter pThreadbar cannot be NULL.");
        return;
    }
    m_spThreadbar = threadbar;
}

bool CKXAxApp::GetThreadbar(IKXThreadBar** threadbar) {
    if (!threadbar) return false;
    return SUCCEEDED(m_spThreadbar.CopyTo(threadbar));
}

void CKXAxApp::SetThreadbarSpan(IHTMLElement* span) {
    if (!span) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::SetThreadbarSpan - in parameter pThreadbarSpan cannot be NULL.");
        return;
    }
    m_spThreadbarSpan = span;
}

bool CKXAxApp::GetThreadbarSpan(IHTMLElement** span) {
    if (!span) return false;
    return SUCCEEDED(m_spThreadbarSpan.CopyTo(span));
}

// ----- External objects -----

HRESULT CKXAxApp::RegisterExtObject(std::u16string_view id, IKXExtObject* object) {
    // Unlike toolbars and menus, an external object does not replace one with the same id: the
    // second registration fails with E_INVALIDARG, and the id must be unregistered first.
    if (!object || m_extObjectMap.Find(id)) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    m_extObjectMap.Set(id, platform::ComPtr<IKXExtObject>(object));
    return S_OK;
}

HRESULT CKXAxApp::UnregisterExtObject(std::u16string_view id) {
    const platform::ComPtr<IKXExtObject>* registered = m_extObjectMap.Find(id);
    if (!registered) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    // An entry holding a null pointer is reported but still removed, which frees the id for a new
    // registration.
    if (!*registered) KX_ASSERT_FAILED();
    (void)m_extObjectMap.Remove(id);
    return S_OK;
}

void CKXAxApp::GetExtObject(std::u16string_view id, IKXExtObject** object) {
    if (!object) {
        KX_ASSERT_FAILED();
        return;
    }
    *object = nullptr;
    if (IKXExtObject* registered = Registered(m_extObjectMap, id)) {
        registered->AddRef();
        *object = registered;
    }
}

// The names added are the ids used at registration, not names read from the objects. Objects
// without an automation interface or a readable ObjType are passed over silently.
void CKXAxApp::GetExtObjectNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names) {
    for (const auto& entry : m_extObjectMap) {
        platform::ComPtr<IKXAutomation> automation;
        if (!entry.Value() || FAILED(entry.Value().As(&automation))) continue;
        VARIANT objectType;
        if (FAILED(automation->GetProperty(BSTR(u"ObjType"), VARIANT(), 0, &objectType))) continue;
        VARIANT number;
        // Converting to VT_I4 first lets an object report its type in another numeric variant form
        // and still match.
        if (SUCCEEDED(VariantChangeType(&number, objectType, VT_I4)) && number.lVal() == type)
            names.Add(entry.Key());
    }
}

// ----- Cached lists and texts -----

void CKXAxApp::AddStaticPickList(std::u16string_view name, std::unique_ptr<CKXAtlStringArray> list) {
    // The cache takes ownership of the list.
    m_staticPickCache.Set(name, std::move(list));
}

// The pointer is borrowed from the cache: callers must not delete it, nor keep it past
// ClearStaticPickCache. Null means no list is stored under the name.
CKXAtlStringArray* CKXAxApp::GetStaticPickList(std::u16string_view name) {
    std::unique_ptr<CKXAtlStringArray>* list = m_staticPickCache.Find(name);
    return list ? list->get() : nullptr;
}

void CKXAxApp::ClearStaticPickCache() { m_staticPickCache.Reset(); }

void CKXAxApp::GetRowCounterTemplate(std::u16string_view name, std::u16string& text) {
    // An unknown name leaves the text as it was, so a caller can preset a default.
    // GetTreeNodeCaption, by contrast, returns an empty string.
    if (const std::u16string* found = m_rowCounterTemplateMap.Find(name)) text = *found;
}

std::u16string CKXAxApp::GetTreeNodeCaption(std::u16string_view name) {
    const std::u16string* caption = m_treeNodeCaptionMap.Find(name);
    return caption ? *caption : std::u16string();
}

std::u16string CKXAxApp::GetStringFromCache(int32_t index) {
    // Must come before the cast: -1 would otherwise be looked up as 4294967295.
    if (index < 0) return {};
    return GetCachedString(static_cast<uint32_t>(index));
}

IAxBusObj* CKXAxApp::GetBusObjByName(std::u16string_view name) {
    IAxBusObj* busObj = m_pMainView ? m_pMainView->GetBusObj() : nullptr;
    if (!busObj) return nullptr;
    // An empty name asks for the main view's business object whatever it is called; any other name
    // must match exactly, including case.
    return name.empty() || name == busObj->GetName() ? busObj : nullptr;
}

// ----- Test tools -----

HRESULT CKXAxApp::GetChild(AUTO_OBJECTTYPE type, std::u16string_view name, IKXAutomation** child) {
    if (!child) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *child = nullptr;
    // A supported type with nothing registered under the name gives S_OK and a null child, so
    // callers must test both. The view and the thread bar ignore the name, as there is one of
    // each.
    switch (type) {
        case OBJTYPE_MENU:
            return AutomationOf(Registered(m_menuMap, name), child);
        case OBJTYPE_TOOLBAR:
            return AutomationOf(Registered(m_toolbarMap, name), child);
        case OBJTYPE_NAVCONTROL:
        case OBJTYPE_CONTROL:
            // The navigation controls exist once the object info has made their manager.
            return m_pNavCtrlMgr ? m_pNavCtrlMgr->GetChild(name, child) : S_OK;
        case OBJTYPE_VIEW:
            return GetMainViewObject(child);
        case OBJTYPE_THREADBAR:
            return AutomationOf(m_spThreadbar.Get(), child);
        case OBJTYPE_EXTOBJECT:
            return AutomationOf(Registered(m_extObjectMap, name), child);
        default:
            return OLE_E_PROMPTSAVECANCELLED;
    }
}

bool CKXAxApp::GetChildNames(AUTO_OBJECTTYPE type, CKXAtlStringArray& names) {
    switch (type) {
        case OBJTYPE_MENU:
            // Only these two menus are listed, although GetChild can find any registered menu by
            // name. A missing application menu is traced as an error, while a missing reports menu
            // is simply left out.
            if (m_menuMap.Find(kApplicationMenu)) {
                names.Add(std::u16string(kApplicationMenu));
            } else {
                KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"CKXAxApp::GetChildNames - No Application Menu");
            }
            if (m_menuMap.Find(kReportsMenu)) names.Add(std::u16string(kReportsMenu));
            return true;
        case OBJTYPE_TOOLBAR:
            GetToolbarNames(names);
            return true;
        case OBJTYPE_NAVCONTROL:
        case OBJTYPE_CONTROL:
            if (m_pNavCtrlMgr) m_pNavCtrlMgr->GetChildNames(type, names);
            return true;
        case OBJTYPE_VIEW:
            if (m_pMainView) names.Add(m_pMainView->GetName());
            return true;
        case OBJTYPE_THREADBAR:
            if (m_spThreadbar) names.Add(std::u16string(kThreadbarName));
            return true;
        case OBJTYPE_EXTOBJECT:
            GetExtObjectNames(OBJTYPE_EXTOBJECT, names);
            return true;
        default:
            return false;
    }
}

HRESULT CKXAxApp::HandleAccelRequest(AUTO_REQID request, const VARIANT& argument) {
    if (request != REQID_PROCESSACCELERATOR) {
        KX_ASSERT_FAILED();
        return OLE_E_STATIC;
    }
    // (key code, shift, control, alt), as an array of VARIANTs.
    constexpr uint32_t kArgumentCount = 4;
    const VARIANT& value = argument.Dereference();
    const SAFEARRAY* array = value.parray();
    int32_t lower = 0;
    // The order matters: the pointer is used only after the type and null tests have passed. More
    // than four elements are accepted and the extras ignored.
    if (value.vt() != (VT_ARRAY | VT_VARIANT) || !array || array->Dimensions() != 1 ||
        array->ElementCount() < kArgumentCount || FAILED(array->GetLBound(1, &lower))) {
        return DISP_E_TYPEMISMATCH;
    }
    VARIANT elements[kArgumentCount];
    for (uint32_t i = 0; i < kArgumentCount; ++i) {
        // Indices start from the array's own lower bound: if it is 1, elements 1 to 4 are read.
        if (FAILED(array->GetElement({lower + static_cast<int32_t>(i)}, &elements[i])))
            return DISP_E_TYPEMISMATCH;
    }
    // The types must match exactly, with no conversion: a key code sent as VT_I2 is refused.
    if (elements[0].vt() != VT_I4 || elements[1].vt() != VT_BOOL || elements[2].vt() != VT_BOOL ||
        elements[3].vt() != VT_BOOL) {
        return DISP_E_TYPEMISMATCH;
    }
    // Checked after the argument, so a malformed request reports a type mismatch even when there
    // is no command manager.
    if (!m_spCmdMgr) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    return m_spCmdMgr->ProcessAccelerator(elements[0].lVal(), elements[1].boolVal(), elements[2].boolVal(),
                                          elements[3].boolVal());
}
