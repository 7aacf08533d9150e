// Fakes for the tests of the menus, toolbar and thread bar: an application that records what the faces
// tell it (recorder events, timer notices) and answers a user agent, and a script array with its enumerator.
#pragma once

#include <string>
#include <vector>

#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/com_object.h"
#include "platform/com/enum_variant.h"

namespace testsupport {

// Handed to the faces as IDispatch, as the page hands them the application's object.
class MenusFakeApp final : public platform::ComObject<MenusFakeApp, IKXApp, IKXAutomation, IDispatch> {
public:
    IDispatch* AsDispatch() { return this; }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    struct Recorded {
        AUTO_REQID request;
        IKXAutomation* object;
        AUTO_OBJECTTYPE type;
        IKXPropertySet* input;
    };

    bool recording = false;
    std::u16string userAgent;
    std::vector<Recorded> recorded;
    std::vector<int16_t> timerNotices;

    HRESULT IsRecording(VARIANT_BOOL* value) override {
        *value = recording ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT FireRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE type,
                              IKXPropertySet* input) override {
        recorded.push_back({request, object, type, input});
        return S_OK;
    }
    HRESULT NotifyTimer(int16_t type) override {
        timerNotices.push_back(type);
        return S_OK;
    }
    HRESULT GetUserAgentName(BSTR* agent) override {
        *agent = BSTR(userAgent);
        return S_OK;
    }
    HRESULT GetMainView(IKXView**) override { return E_FAIL; }
    HRESULT GetLocale(IAxLocale**) override { return E_NOTIMPL; }

    // IKXAutomation: only its identity matters to the faces.
    HRESULT GetParent(IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetChildNames(AUTO_OBJECTTYPE, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetProperty(const BSTR&, const VARIANT&, int16_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetAllProperties(VARIANT*) override { return E_NOTIMPL; }
    HRESULT HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorCode(int16_t*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorText(BSTR*) override { return E_NOTIMPL; }

    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ProcessError() override { return E_NOTIMPL; }
    HRESULT CallZORAsString(const BSTR&, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
    HRESULT CanInvokeMethod(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ClosePopup(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT NewPropertySet(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT GetCommandMgr(IKXCommandManager**) override { return E_NOTIMPL; }
    HRESULT GetService(const BSTR&, IKXService**) override { return E_NOTIMPL; }
    HRESULT GotoView(const BSTR&, const BSTR&, const BSTR&, IDispatch*, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT InvokeMethod(const BSTR&, IKXPropertySet*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCAS(IDispatch*) override { return E_NOTIMPL; }
    HRESULT SetDefaultRPCArgs(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT OpenPopup(const BSTR&, int16_t, int16_t, VARIANT_BOOL, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT EnableRecording(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT RegisterExtObject(const BSTR&, IKXExtObject*) override { return E_NOTIMPL; }
    HRESULT UnregisterExtObject(const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetPopupVisible(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsPopupStarted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetTimer(IAxTimer**) override { return E_NOTIMPL; }
    HRESULT DumpState(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT PreFireAccelerator(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT FireRecorderEvent2(AUTO_REQID, IKXAutomation*, AUTO_OBJECTTYPE, const VARIANT&) override {
        return E_NOTIMPL;
    }
    HRESULT NotifyOnIdle(IKXExtObject*) override { return E_NOTIMPL; }
    HRESULT SetPuloId(const BSTR&) override { return E_NOTIMPL; }
    HRESULT RegisterMsgSuppressionObject(IKXAppEvents*) override { return E_NOTIMPL; }
    HRESULT ClearMsgSuppressionObject() override { return E_NOTIMPL; }
    HRESULT HandleFormSubmitBusyCount(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT SetRefreshTB() override { return E_NOTIMPL; }
    HRESULT GetLogoffOnDmnChgCfgParam(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GotoURL(const BSTR&, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsPlayback(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetLogoffOnTabCloseCfgParam(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetIgnoreInEvent(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// A script array: DISPID_NEWENUM answers an enumerator over the items.
class FakeScriptArray final : public platform::ComObject<FakeScriptArray, IDispatch> {
public:
    explicit FakeScriptArray(std::vector<VARIANT> items) : items_(std::move(items)) {}

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID dispid, uint16_t, DISPPARAMS&, VARIANT* result) override;

private:
    std::vector<VARIANT> items_;
};

class FakeEnumVariant final : public platform::ComObject<FakeEnumVariant, IEnumVARIANT> {
public:
    explicit FakeEnumVariant(std::vector<VARIANT> items) : items_(std::move(items)) {}

    HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) override {
        uint32_t done = 0;
        while (done < count && next_ < items_.size())
            items[done++] = items_[next_++];
        if (fetched) *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        next_ += count;
        return next_ <= items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

private:
    std::vector<VARIANT> items_;
    size_t next_ = 0;
};

inline HRESULT FakeScriptArray::Invoke(DISPID dispid, uint16_t, DISPPARAMS&, VARIANT* result) {
    if (dispid != DISPID_NEWENUM || !result) return DISP_E_MEMBERNOTFOUND;
    platform::ComPtr<FakeEnumVariant> enumerator;
    const HRESULT hr = platform::CreateComObject(&enumerator, items_);
    if (FAILED(hr)) return hr;
    *result = VARIANT(static_cast<IUnknown*>(enumerator.Get()));
    return S_OK;
}

// A script array of texts, as a VARIANT the way script answers it.
inline VARIANT ScriptArrayOf(std::initializer_list<const char16_t*> texts) {
    std::vector<VARIANT> items;
    for (const char16_t* text : texts)
        items.emplace_back(text);
    platform::ComPtr<FakeScriptArray> array;
    (void)platform::CreateComObject(&array, std::move(items));
    return VARIANT(static_cast<IDispatch*>(array.Get()));
}

}  // namespace testsupport
