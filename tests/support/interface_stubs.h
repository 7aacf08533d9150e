// Bases of test fakes: each implements one interface with every method answering E_NOTIMPL, so that a fake
// overrides only the few methods its test uses and a call it did not expect fails loudly.
//
//     class RecordingApp final : public platform::ComObject<RecordingApp, testsupport::AppStub> {
//         HRESULT IsRecording(VARIANT_BOOL* recording) override { ... }
//     };
#pragma once

#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/com/dispatch_table.h"

namespace testsupport {

// The stubs leave their output parameters untouched, so a caller that ignores the HRESULT goes on
// with whatever its variable held before. They do not look at the pointers either: a null one gets
// E_NOTIMPL, not E_POINTER. Since each method is marked override, a signature changed in the
// interface stops the build here. A pure method added to the interface needs a stub here too, or
// the fakes that do not define it become abstract.
class AppStub : public IKXApp {
public:
    using ImplementedInterface = IKXApp;

    // IKXObjectBase
    HRESULT AddErrorMsg(const BSTR&, const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    // This is a failure and not the answer "no", which would be success with VARIANT_FALSE. Code
    // that has to see "no" needs an override which sets the flag.
    HRESULT HasErrorMsg(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ProcessError() override { return E_NOTIMPL; }

    // IKXApp
    HRESULT CallZORAsString(const BSTR&, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
    HRESULT CanInvokeMethod(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ClosePopup(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT NewPropertySet(IKXPropertySet**) override { return E_NOTIMPL; }
    // No object is handed out, so there is nothing for the caller to release. By the COM rules an
    // override that does hand one out adds a reference for the caller.
    HRESULT GetCommandMgr(IKXCommandManager**) override { return E_NOTIMPL; }
    HRESULT GetLocale(IAxLocale**) override { return E_NOTIMPL; }
    HRESULT GetMainView(IKXView**) override { return E_NOTIMPL; }
    HRESULT GetService(const BSTR&, IKXService**) override { return E_NOTIMPL; }
    HRESULT GotoView(const BSTR&, const BSTR&, const BSTR&, IDispatch*, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    // The call is dropped as well as refused: neither the method name nor the arguments are kept,
    // so a fake that checks them must record them itself.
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
    // Takes no reference to the object and remembers no name. A fake that plays the registry must
    // hold the object itself and release it when it is unregistered.
    HRESULT RegisterExtObject(const BSTR&, IKXExtObject*) override { return E_NOTIMPL; }
    HRESULT UnregisterExtObject(const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetPopupVisible(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsPopupStarted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetTimer(IAxTimer**) override { return E_NOTIMPL; }
    HRESULT DumpState(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT PreFireAccelerator(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // A method separate from FireRecorderEvent, differing in its last parameter: a VARIANT here, a
    // property set there. Overriding one leaves the other refusing, so a fake that records events
    // needs whichever its code calls, or both.
    HRESULT FireRecorderEvent2(AUTO_REQID, IKXAutomation*, AUTO_OBJECTTYPE, const VARIANT&) override {
        return E_NOTIMPL;
    }
    // The object is not stored, so no idle call follows from here.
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
    HRESULT OnNavigateError(IDispatch*, const BSTR&, int32_t) override { return E_NOTIMPL; }
    HRESULT OnNavigationEnded(IDispatch*, const BSTR&) override { return E_NOTIMPL; }
};

// Stands for one automation object with no relatives and no properties; a fake tree needs
// overrides that link its nodes.
class AutomationStub : public IKXAutomation {
public:
    using ImplementedInterface = IKXAutomation;

    // A walk up the parents ends here with a failure, not with success and a null parent. Code
    // that tells the two apart needs an override for the root.
    HRESULT GetParent(IKXAutomation**) override { return E_NOTIMPL; }
    HRESULT GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation**) override { return E_NOTIMPL; }
    // The VARIANT is not even set to empty, so a caller that clears it afterwards must have
    // initialised it first.
    HRESULT GetChildNames(AUTO_OBJECTTYPE, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetProperty(const BSTR&, const VARIANT&, int16_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetAllProperties(VARIANT*) override { return E_NOTIMPL; }
    HRESULT HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
    // The error query fails as well, so a caller that asks why an earlier call was refused learns
    // nothing more from it.
    HRESULT GetLastErrorCode(int16_t*) override { return E_NOTIMPL; }
    HRESULT GetLastErrorText(BSTR*) override { return E_NOTIMPL; }
};

// The locale, with script reaching the methods a fake overrides through its type information.
class LocaleStub : public platform::DispatchImpl<IAxLocale> {
public:
    // Unlike the other stubs here, this one derives from DispatchImpl and not from the bare
    // interface, and it declares no ImplementedInterface of its own.
    HRESULT PreLoadLocale() override { return E_NOTIMPL; }
    HRESULT GetProfile(int32_t, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetCurrency(const BSTR&, IAxCurrData**) override { return E_NOTIMPL; }
    HRESULT GetCurrencyList(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetMonth(int16_t, int32_t, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetTimeZoneList(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetTimeZoneName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetUtcOffset(const BSTR&, int32_t, const BSTR&, int32_t*) override { return E_NOTIMPL; }
    // There is no fallback to the key: the caller gets a failure and no text.
    HRESULT GetLocalString(const BSTR&, BSTR*) override { return E_NOTIMPL; }
    // The number, currency, date and time marks are independent of one another. A fake for
    // formatting code must override each one that code reads, since none is derived from another
    // or from a default locale.
    HRESULT GetDispNumberSeparator(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispNumberDecimal(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispNumberScale(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetDispCurrencySeparator(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispCurrencyDecimal(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispDateSeparator(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispTimeSeparator(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispTimeAM(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDispTimePM(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDateFormat(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetTimeFormat(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetFuncCurrCode(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetScale(int32_t*) override { return E_NOTIMPL; }
    // Nothing is stored, so GetScale still fails after this call. A fake that lets a value be set
    // and read back needs both overrides and a field of its own.
    HRESULT SetScale(int32_t) override { return E_NOTIMPL; }
    HRESULT SetCurrencyCode(const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetExchDate(const BSTR&) override { return E_NOTIMPL; }
    HRESULT StringToFormatted(const BSTR&, const BSTR&, const BSTR&, BSTR*) override { return E_NOTIMPL; }
    // Has the same parameter types as StringToFormatted, so the compiler will not notice if a fake
    // mixes up the two directions.
    HRESULT FormattedToString(const BSTR&, const BSTR&, const BSTR&, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStringFromDateTime(const BSTR&, const BSTR&, const BSTR&, BSTR*) override { return E_NOTIMPL; }
    // The flag is an int32_t here but a VARIANT_BOOL in AppStub, so an override copied from one to
    // the other does not compile.
    HRESULT HasErrorMsg(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetErrorCode(BSTR*) override { return E_NOTIMPL; }
    HRESULT InitLocale(const BSTR&) override { return E_NOTIMPL; }
    HRESULT GetDayOfWeek(int16_t, AX_DAYTYPE, BSTR*) override { return E_NOTIMPL; }
    HRESULT IsPhoneLeadingZeroAllowed(const BSTR&, int32_t*) override { return E_NOTIMPL; }
};

// The owner a native control reports to.
class ControlUIStub : public IKXControlUI {
public:
    using ImplementedInterface = IKXControlUI;

    // The VARIANT_BOOL result stays as the control set it, so a control that reads it despite the
    // failure sees its own starting value.
    HRESULT OnControlEvent(EVENTTYPE, const VARIANT&, int16_t, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // Works on VARIANTs, unlike the BSTR method of the same name in LocaleStub, so one override
    // cannot serve both.
    HRESULT StringToFormatted(const VARIANT&, VARIANT*) override { return E_NOTIMPL; }
};

}  // namespace testsupport
