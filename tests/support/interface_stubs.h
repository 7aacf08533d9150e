// Bases of test fakes: each implements one interface with every method answering E_NOTIMPL, so that a fake
// overrides only the few methods its test uses and a call it did not expect fails loudly.
//
//     class RecordingApp final : public platform::ComObject<RecordingApp, testsupport::AppStub> {
//         HRESULT IsRecording(VARIANT_BOOL* recording) override { ... }
//     };
#pragma once

#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"

namespace testsupport {

class AppStub : public IKXApp {
public:
    using ImplementedInterface = IKXApp;

    // IKXObjectBase
    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT HasErrorMsg(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ProcessError() override { return E_NOTIMPL; }

    // IKXApp
    HRESULT CallZORAsString(const BSTR&, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
    HRESULT CanInvokeMethod(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ClosePopup(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT NewPropertySet(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT GetCommandMgr(IKXCommandManager**) override { return E_NOTIMPL; }
    HRESULT GetLocale(IAxLocale**) override { return E_NOTIMPL; }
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
};

class AutomationStub : public IKXAutomation {
public:
    using ImplementedInterface = IKXAutomation;

    HRESULT GetParent(IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetChildNames(AUTO_OBJECTTYPE, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetProperty(const BSTR&, const VARIANT&, int16_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetAllProperties(VARIANT*) override { return E_NOTIMPL; }
    HRESULT HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorCode(int16_t*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorText(BSTR*) override { return E_NOTIMPL; }
};

}  // namespace testsupport
