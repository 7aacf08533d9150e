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
#include "support/interface_stubs.h"

namespace testsupport {

// Handed to the faces as IDispatch, as the page hands them the application's object.
class MenusFakeApp final : public platform::ComObject<MenusFakeApp, AppStub, AutomationStub, IDispatch> {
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
    // IKXAutomation: only its identity matters to the faces.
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

inline HRESULT FakeScriptArray::Invoke(DISPID dispid, uint16_t, DISPPARAMS&, VARIANT* result) {
    if (dispid != DISPID_NEWENUM || !result) return DISP_E_MEMBERNOTFOUND;
    const platform::ComPtr<IEnumVARIANT> enumerator = platform::MakeEnumVariant(items_);
    if (!enumerator) return E_OUTOFMEMORY;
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
