/*
 * Implements the shared behaviour of the script faces by forwarding calls to a client object that
 * the face does not own. Init supplies that object and Detach takes it away; in between, the name
 * and error methods read straight from it. AddChild and RemoveChild maintain the per-type maps
 * that GetChild and GetChildNames search. Those two lookups need a live client object, while the
 * two map updates run without checking for one.
 */
#include "app/coobjectbase.h"

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/cmcomcro.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"

// Map entries still present release their children here; the client object and the application are
// plain pointers and stay untouched.
CKXCoObjectBase::~CKXCoObjectBase() = default;

// The range test precedes the cast because a negative type such as -1 would turn into a huge
// unsigned index.
CKXCoObjectBase::ChildMap* CKXCoObjectBase::ChildrenOf(AUTO_OBJECTTYPE type) {
    if (type < 0 || type >= OBJTYPE_NUMTYPES) return nullptr;
    return &m_childMaps[static_cast<size_t>(type)];
}

// ----- IKXCoObjectInternal -----

HRESULT CKXCoObjectBase::Init(CKXAxObjectBase* clientObject, IAxObjectBaseHost* application) {
    m_pAxObject = clientObject;
    m_pApp = application;
    if (!clientObject || !application) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CKXCoObjectBase::Detach() {
    // Fails on a second call, and also before Init, since both states have a null client object.
    if (IsDetached()) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    // Dropping the maps releases the references held on child faces, so a face that script keeps
    // no longer holds its children.
    for (ChildMap& children : m_childMaps)
        children.Reset();
    m_pAxObject = nullptr;
    return S_OK;
}

// An unknown type stores nothing yet returns S_OK, so the result does not tell the caller whether
// the child was registered. A null child is reported but still stored under its name.
HRESULT CKXCoObjectBase::AddChild(AUTO_OBJECTTYPE type, const BSTR& name, IDispatch* child) {
    ChildMap* children = ChildrenOf(type);
    if (!children) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"Failed to get proper Automation Interface Map for given type [%d].", type));
        return S_OK;
    }
    if (!child) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"Attempt to add NULL child (type='%d' and name='%s') to Automation Interface Map.", type,
            name.Text()));
    }
    // Replacing an entry releases the face it held.
    children->Set(name.Text(), platform::ComPtr<IDispatch>(child));
    return S_OK;
}

// Removing a name that is not registered also succeeds, as the map's answer is dropped.
HRESULT CKXCoObjectBase::RemoveChild(AUTO_OBJECTTYPE type, const BSTR& name) {
    ChildMap* children = ChildrenOf(type);
    if (!children) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"Failed to get proper Automation Interface Map for given type [%d].", type));
        return S_OK;
    }
    (void)children->Remove(name.Text());
    return S_OK;
}

// ----- IKXObjectBase -----

HRESULT CKXCoObjectBase::AddErrorMsg(const BSTR& code, const BSTR& parameter, VARIANT_BOOL* added) {
    // Must come first: after Detach the pointer used below is null.
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, added);
    *added = platform::ToVariantBool(m_pAxObject->AddErrorMsg(code.Text(), parameter.Text()));
    return S_OK;
}

HRESULT CKXCoObjectBase::GetName(BSTR* name) {
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, name);
    *name = BSTR(m_pAxObject->GetName());
    return S_OK;
}

HRESULT CKXCoObjectBase::HasErrorMsg(VARIANT_BOOL* hasErrors) {
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, hasErrors);
    *hasErrors = platform::ToVariantBool(m_pAxObject->GetErrorCount() > 0);
    return S_OK;
}

HRESULT CKXCoObjectBase::ProcessError() {
    KX_CHECK_SCOPE(m_pAxObject);
    m_pAxObject->ProcessError();
    return S_OK;
}

// ----- IKXAutomation -----

HRESULT CKXCoObjectBase::GetLastErrorCode(int16_t* code) {
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, code);
    const size_t count = m_pAxObject->GetErrorCount();
    // With three pending errors this reads index 2. The count is unsigned, so the subtraction
    // happens only when it is above 0. A code text of "70000" ends up as 4464 in 16 bits.
    const std::u16string last = count > 0 ? m_pAxObject->GetErrorCode(static_cast<int>(count - 1)) : u"OK";
    *code = static_cast<int16_t>(platform::ParseLeadingInt32(last));
    return S_OK;
}

HRESULT CKXCoObjectBase::GetLastErrorText(BSTR* text) {
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, text);
    const size_t count = m_pAxObject->GetErrorCount();
    *text = BSTR(count > 0 ? m_pAxObject->GetErrorMsg(static_cast<int>(count - 1)) : std::u16string());
    return S_OK;
}

HRESULT CKXCoObjectBase::GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) {
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, child);
    const ChildMap* children = ChildrenOf(type);
    if (!children) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"Exception occurred while retrieving Automation Interface Map for given type [%d].", type));
        return OLE_E_PROMPTSAVECANCELLED;
    }
    const platform::ComPtr<IDispatch>* registered = children->Find(name.Text());
    // A null result means the name is missing; a pointer to an empty ComPtr means it was
    // registered with a null child, which yields S_OK without a query.
    if (!registered) return OLE_E_INVALIDRECT;
    if (!*registered) return S_OK;
    // Children are kept as IDispatch; the caller gets the automation interface of the same face.
    return (*registered)->QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(child));
}

HRESULT CKXCoObjectBase::GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) {
    KX_CHECK_SCOPE_AND_OUT(m_pAxObject, names);
    const ChildMap* children = ChildrenOf(type);
    if (!children) return E_INVALIDARG;
    if (children->IsEmpty()) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_OM,
                 u"CKXCoAppletBase::GetChildNames - No Children for Object Type [%d].\n", type);
        return S_OK;
    }
    // Filled locally and moved into the result only after each name is stored, so a failed
    // PutElement hands out no partial array.
    SAFEARRAY array(VT_BSTR, static_cast<uint32_t>(children->GetCount()));
    int32_t index = 0;
    for (const auto& entry : *children) {
        const HRESULT hr = array.PutElement({index++}, VARIANT(BSTR(entry.Key())));
        if (FAILED(hr)) return hr;
    }
    *names = VARIANT(std::move(array));
    return S_OK;
}
