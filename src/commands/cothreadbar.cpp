/*
 * Keeps the page's link elements by name so that automation can list them and click one. Link data
 * arrives in two steps: ProcessObjectInfo stores a copy of the property set and empties the old
 * links, then UpdateThreadBar looks up each child's element in the document that SetDocument
 * supplied. Two containers result: the map serves clicks, the name list serves the
 * ThreadbarlinkNames property, and a link may be in the first without being in the second. A
 * replayed request enters at HandleAutoRequest and ends in ExecuteThreadbarLink.
 */
#include "commands/cothreadbar.h"

#include "commands/cofaceutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/safearray.h"

HRESULT CKXCoThreadBar::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoThreadBar>(iid, object);
}

void CKXCoThreadBar::FinalRelease() {
    RemoveThreadbarLinks();
    m_pLinkInfo.reset();
    m_spDoc.Reset();
    m_spApp.Reset();
}

// ----- IKXThreadBar -----

HRESULT CKXCoThreadBar::AddThreadbarLink(const BSTR& name, IDispatch* link) {
    // A null link or a name already present trips an assertion but still returns S_OK, so the
    // result does not tell the caller whether the link was stored.
    if (!link) {
        KX_ASSERT_FAILED();
        return S_OK;
    }
    if (m_mapLinks.contains(name.Text())) {
        KX_ASSERT_FAILED();  // the first link of a name stays
        return S_OK;
    }
    m_mapLinks.emplace(name.Text(), platform::ComPtr<IDispatch>(link));
    return S_OK;
}

HRESULT CKXCoThreadBar::RemoveThreadbarLinks() {
    // m_pLinkInfo stays, so a later UpdateThreadBar can fill both containers again from the same
    // data.
    m_mapLinks.clear();
    m_linkNames.clear();
    return S_OK;
}

HRESULT CKXCoThreadBar::SetApplication(IDispatch* application) {
    if (!application) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    platform::QueryInterfaceTo(application, &m_spApp);
    // Link data taken earlier is dropped with the change of application: UpdateThreadBar does
    // nothing until ProcessObjectInfo supplies a new set.
    m_pLinkInfo.reset();
    return S_OK;
}

HRESULT CKXCoThreadBar::RecordEvent(IKXPropertySet* input) {
    // The request id is the one HandleAutoRequest accepts, so a recorded click can be replayed on
    // this object.
    commands::FireRecorderEventIfRecording(m_spApp.Get(), REQID_EXECUTETHREADBARLINK, this, OBJTYPE_THREADBAR,
                                           input);
    return S_OK;
}

HRESULT CKXCoThreadBar::ProcessObjectInfo(IKXPropertySet* links) {
    const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(links);
    if (!data) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to get property set class\n");
        return E_FAIL;
    }
    // The type is checked on the copy before anything is cleared, so a rejected set leaves the
    // present links and link data as they were.
    auto copy = std::make_unique<CKXAxPropertySet>(*data);
    if (copy->GetType() != u"tblinks") {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    RemoveThreadbarLinks();
    m_pLinkInfo = std::move(copy);
    return S_OK;
}

HRESULT CKXCoThreadBar::SetDocument(IDispatch* document) {
    if (!document) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    return platform::QueryInterfaceTo(document, &m_spDoc);
}

HRESULT CKXCoThreadBar::UpdateThreadBar() {
    if (!m_pLinkInfo) return S_OK;
    const int count = m_pLinkInfo->GetChildCount();
    // One slot per child is made up front and a skipped child fills none, so a name's index stays
    // its position in the thread.
    m_linkNames.assign(static_cast<size_t>(count), std::u16string());
    for (int i = 0; i < count; ++i) {
        const CKXAxPropertySet* child = m_pLinkInfo->GetConstChild(i);
        std::u16string view;
        std::u16string viewId;
        if (!child || !child->GetProperty(u"View", view) || !child->GetProperty(u"ViewId", viewId) ||
            view.empty() || viewId.empty() || !m_spDoc) {
            continue;
        }
        // With three children, ViewId "1" looks up k_tb_1 and puts the view's name in slot 1;
        // ViewId "5" with an element k_tb_5 can be clicked by name but fills no slot.
        platform::ComPtr<IHTMLElement> element;
        if (FAILED(m_spDoc->getElementById(BSTR(u"k_tb_" + viewId), element.Receive())) || !element) continue;
        AddThreadbarLink(BSTR(view), element.Get());
        // A position outside the thread keeps the link out of the name list but still clickable.
        const int position = platform::ParseInt32(viewId).value_or(0);
        if (position >= 0 && position < count) m_linkNames[static_cast<size_t>(position)] = view;
    }
    return S_OK;
}

HRESULT CKXCoThreadBar::ExecuteThreadbarLink(const std::u16string& name) {
    const auto found = m_mapLinks.find(name);
    if (found == m_mapLinks.end()) {
        KX_ASSERT_FAILED_MSG(u"CKXCoThreadBar::ExecuteThreadbarLink - the ThreadbarLink with name '" + name +
                             u"' does not exist.");
        return E_INVALIDARG;
    }
    // This local reference keeps the element alive through click(), whose page handlers may cause
    // m_mapLinks to be emptied.
    platform::ComPtr<IHTMLElement> element;
    if (FAILED(platform::QueryInterfaceTo(found->second.Get(), &element)) || !element) {
        KX_ASSERT_FAILED_MSG(u"CKXCoThreadBar::ExecuteThreadbarLink - QueryInterface failed.");
        return E_NOINTERFACE;
    }
    const HRESULT clicked = element->click();
    if (FAILED(clicked))
        KX_ASSERT_FAILED_MSG(u"CKXCoThreadBar::ExecuteThreadbarLink - click command failed.");
    return clicked;
}

// ----- IKXAutomation -----

HRESULT CKXCoThreadBar::GetParent(IKXAutomation** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    return commands::GetApplicationAutomation(m_spApp.Get(), parent);
}

HRESULT CKXCoThreadBar::GetChild(AUTO_OBJECTTYPE /*type*/, const BSTR& /*name*/, IKXAutomation** child) {
    // A thread bar has no automation children: the answer is success with a null child, so a
    // caller has to test the pointer.
    if (!child) return E_POINTER;
    *child = nullptr;
    return S_OK;
}

HRESULT CKXCoThreadBar::GetChildNames(AUTO_OBJECTTYPE /*type*/, VARIANT* /*names*/) { return S_OK; }

HRESULT CKXCoThreadBar::GetProperty(const BSTR& name, const VARIANT& /*auxParams*/, int16_t /*auxCount*/,
                                    VARIANT* value) {
    if (!value) return E_POINTER;
    // Names are compared exactly, apart from ThreadbarlinkNames, where case is ignored. An unknown
    // name leaves *value untouched.
    const std::u16string& property = name.Text();
    if (property == u"Name") {
        *value = VARIANT(u"KarvThreadbar");
    } else if (property == u"ObjType") {
        *value = VARIANT(int32_t{OBJTYPE_THREADBAR});
    } else if (property == u"HtmlID") {
        // The ids are counted off from the number of stored links, not taken from their ViewIds:
        // two links give k_tb, k_tb_0 and k_tb_1.
        std::vector<std::u16string> ids{u"k_tb"};
        for (size_t i = 0; i < m_mapLinks.size(); ++i)
            ids.push_back(platform::Format(u"k_tb_%d", static_cast<int>(i)));
        *value = platform::ToBstrArray(ids);
    } else if (platform::EqualsNoCase(property, u"ThreadbarlinkNames")) {
        *value = platform::ToBstrArray(m_linkNames);
    } else {
        return OLE_E_WRONGCOMPOBJ;
    }
    return S_OK;
}

HRESULT CKXCoThreadBar::GetAllProperties(VARIANT* properties) {
    return commands::GetAllAutomationProperties(this, {u"Name", u"ObjType", u"HtmlID", u"ThreadbarlinkNames"},
                                                properties);
}

HRESULT CKXCoThreadBar::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    commands::AutoRequestTimer timer(m_spApp.Get());
    if (request != REQID_EXECUTETHREADBARLINK) {
        KX_ASSERT_FAILED();
        return OLE_E_STATIC;
    }
    std::vector<std::u16string> args;
    if (!commands::GetRequestStrings(param, 1, &args)) return DISP_E_TYPEMISMATCH;
    // A replay names a link the bar shows; one it does not have is no click.
    return ExecuteThreadbarLink(args[0]);
}

HRESULT CKXCoThreadBar::GetLastErrorCode(int16_t* code) {
    if (!code) return E_POINTER;
    *code = 0;
    return S_OK;
}

HRESULT CKXCoThreadBar::GetLastErrorText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = BSTR();
    return S_OK;
}

HRESULT CKXCoThreadBar::HasErrorMsg(VARIANT_BOOL* hasErrors) {
    if (!hasErrors) return E_POINTER;
    *hasErrors = VARIANT_FALSE;
    return S_OK;
}

HRESULT CKXCoThreadBar::ProcessError() { return E_NOTIMPL; }
