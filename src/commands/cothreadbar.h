// CKXCoThreadBar: the native object beside the thread bar's markup, the row of links of the views and
// records the user went through. It takes the links of the current path as "tblinks" object info, finds
// their anchors ("k_tb_" and the link's position) in the page and keeps them by name, so that test tools
// can list the links and click one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/coobjectbase.h"
#include "foundation/axprops.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "platform/com/object_safety.h"
#include "platform/page/html_dom.h"

struct ICKXCoThreadBarObject : platform::Interface<IUnknown, "{96E0517F-4751-47EB-AB35-C924DC309343}"> {};

class CKXCoThreadBar final
    : public ScriptFace<
          CKXCoThreadBar, platform::DispatchImpl<IKXThreadBar>, IKXAutomation,
          platform::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>,
          ICKXCoThreadBarObject> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXThreadBar -----
    HRESULT AddThreadbarLink(const BSTR& name, IDispatch* link) override;
    HRESULT RemoveThreadbarLinks() override;
    HRESULT SetApplication(IDispatch* application) override;
    HRESULT RecordEvent(IKXPropertySet* input) override;
    HRESULT ProcessObjectInfo(IKXPropertySet* links) override;
    HRESULT SetDocument(IDispatch* document) override;
    HRESULT UpdateThreadBar() override;

    // ----- IKXAutomation -----
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // ----- The base's -----
    HRESULT HasErrorMsg(VARIANT_BOOL* hasErrors) override;
    HRESULT ProcessError() override;

protected:
    void FinalRelease() override;

private:
    // Clicks the link of the name; E_INVALIDARG when the bar has no such link.
    HRESULT ExecuteThreadbarLink(const std::u16string& name);

    std::map<std::u16string, platform::ComPtr<IDispatch>> m_mapLinks;
    std::vector<std::u16string> m_linkNames;
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IHTMLDocument3> m_spDoc;
    std::unique_ptr<CKXAxPropertySet> m_pLinkInfo;
};
