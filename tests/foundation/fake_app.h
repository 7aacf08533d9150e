// An application for tests of the layers below it: it answers GetLocale with the locale it was given
// (E_FAIL without one) and counts the requests; every other method answers E_NOTIMPL.
#pragma once

#include "foundation/typelib/enums.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/com_object.h"

namespace testsupport {

class FakeApp final : public platform::ComObject<FakeApp, IKXApp> {
public:
    explicit FakeApp(platform::ComPtr<IAxLocale> locale = nullptr) : locale_(std::move(locale)) {}

    int localeRequests = 0;

    HRESULT GetLocale(IAxLocale** locale) override {
        ++localeRequests;
        if (!locale) return E_POINTER;
        *locale = nullptr;
        return locale_ ? locale_.CopyTo(locale) : E_FAIL;
    }

    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ProcessError() override { return E_NOTIMPL; }
    HRESULT CallZORAsString(const BSTR&, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
    HRESULT CanInvokeMethod(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ClosePopup(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT NewPropertySet(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT GetCommandMgr(IKXCommandManager**) override { return E_NOTIMPL; }
    HRESULT GetMainView(IKXView**) override { return E_NOTIMPL; }
    HRESULT GetService(const BSTR&, IKXService**) override { return E_NOTIMPL; }
    HRESULT GotoView(const BSTR&, const BSTR&, const BSTR&, IDispatch*, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT InvokeMethod(const BSTR&, IKXPropertySet*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsRecording(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCAS(IDispatch*) override { return E_NOTIMPL; }
    HRESULT SetDefaultRPCArgs(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT OpenPopup(const BSTR&, int16_t, int16_t, VARIANT_BOOL, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT EnableRecording(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT FireRecorderEvent(AUTO_REQID, IKXAutomation*, AUTO_OBJECTTYPE, IKXPropertySet*) override {
        return E_NOTIMPL;
    }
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
    HRESULT NotifyTimer(int16_t) override { return E_NOTIMPL; }
    HRESULT SetPuloId(const BSTR&) override { return E_NOTIMPL; }
    HRESULT RegisterMsgSuppressionObject(IKXAppEvents*) override { return E_NOTIMPL; }
    HRESULT ClearMsgSuppressionObject() override { return E_NOTIMPL; }
    HRESULT HandleFormSubmitBusyCount(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT SetRefreshTB() override { return E_NOTIMPL; }
    HRESULT GetLogoffOnDmnChgCfgParam(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GotoURL(const BSTR&, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsPlayback(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetUserAgentName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetLogoffOnTabCloseCfgParam(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetIgnoreInEvent(VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    platform::ComPtr<IAxLocale> locale_;
};

}  // namespace testsupport
