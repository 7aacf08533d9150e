// CKXCoApp: the COM class the page creates first ("Karvel.App.1", the page script's K_App), and the only way
// into the client from outside. Page script calls IKXAppScript; native controls, popups, menus and the
// command manager call IKXApp and IKXAppCC; test tools walk it through IKXAutomation; the hosting page hands
// it its client site through IOleObject. It owns the application object: its final construction creates
// CKXAxApp and its final release deletes it. Almost every method checks that the face is still bound to
// the application, converts its arguments and forwards; methods with a boolean result answer success and
// put the operation's success into the out value, so page script tests the value, not the HRESULT.
//
// The application keeps a counted reference to its face until the page unloads it (OnUnload), so the face,
// and with it the application, lives at least as long as the page.
#pragma once

#include <optional>
#include <string>

#include "app/coobjectbase.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/ole_control.h"

class CKXAxApp;
class CKXAxObjectBase;

class CKXCoApp final : public ScriptFace<CKXCoApp, platform::DispatchImpl<IKXAppScript>, IKXApp, IKXAppCC,
                                         IKXAutomation, IOleObject> {
public:
    // The class's creator in the module's object map: a new application queried for `iid`.
    static HRESULT Create(const IID& iid, void** object);

    // ----- IKXApp (and the members of IKXAppCC and IKXAppScript that share its signatures) -----
    HRESULT CallZORAsString(const BSTR& request, VARIANT_BOOL isQueryText, BSTR* reply) override;
    HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) override;
    HRESULT ClosePopup(VARIANT_BOOL* closed) override;
    HRESULT NewPropertySet(IKXPropertySet** set) override;
    HRESULT GetCommandMgr(IKXCommandManager** commandManager) override;
    HRESULT GetLocale(IAxLocale** locale) override;
    HRESULT GetMainView(IKXView** view) override;
    HRESULT GetService(const BSTR& name, IKXService** service) override;
    HRESULT GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, IDispatch* target,
                     VARIANT_BOOL* done) override;
    HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) override;
    HRESULT IsRecording(VARIANT_BOOL* recording) override;
    HRESULT SetCAS(IDispatch* automation) override;
    HRESULT SetDefaultRPCArgs(IKXPropertySet* args) override;
    HRESULT OpenPopup(const BSTR& url, int16_t height, int16_t width, VARIANT_BOOL fullWindow,
                      VARIANT_BOOL freeWindow) override;
    HRESULT EnableRecording(VARIANT_BOOL enable) override;
    HRESULT FireRecorderEvent(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                              IKXPropertySet* args) override;
    HRESULT RegisterExtObject(const BSTR& id, IKXExtObject* object) override;
    HRESULT UnregisterExtObject(const BSTR& id) override;
    HRESULT SetPopupVisible(VARIANT_BOOL show, VARIANT_BOOL* done) override;
    HRESULT IsPopupStarted(VARIANT_BOOL* started) override;
    HRESULT GetTimer(IAxTimer** timer) override;
    HRESULT DumpState(IKXPropertySet** dump) override;
    HRESULT PreFireAccelerator(VARIANT_BOOL* proceed) override;
    HRESULT FireRecorderEvent2(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                               const VARIANT& args) override;
    HRESULT NotifyOnIdle(IKXExtObject* object) override;
    HRESULT NotifyTimer(int16_t type) override;
    HRESULT SetPuloId(const BSTR& id) override;
    HRESULT RegisterMsgSuppressionObject(IKXAppEvents* object) override;
    HRESULT ClearMsgSuppressionObject() override;
    HRESULT HandleFormSubmitBusyCount(VARIANT_BOOL increment) override;
    HRESULT SetRefreshTB() override;
    HRESULT GetLogoffOnDmnChgCfgParam(VARIANT_BOOL* logoff) override;
    HRESULT GotoURL(const BSTR& url, VARIANT_BOOL leaveView, VARIANT_BOOL* done) override;
    HRESULT IsPlayback(VARIANT_BOOL* playback) override;
    HRESULT GetUserAgentName(BSTR* userAgent) override;
    HRESULT GetLogoffOnTabCloseCfgParam(VARIANT_BOOL* logoff) override;
    HRESULT GetIgnoreInEvent(VARIANT_BOOL* ignore) override;
    HRESULT OnNavigateError(IDispatch* browser, const BSTR& url, int32_t status) override;
    HRESULT OnNavigationEnded(IDispatch* browser, const BSTR& url) override;

    // ----- IKXAppCC -----
    HRESULT GetLocalString(const BSTR& key, BSTR* text) override;
    HRESULT GetStringFromCache(int32_t index, BSTR* text) override;
    HRESULT GetCLSID(CLSTYPE type, CLSID* clsid) override;
    HRESULT IsInRTLMode(VARIANT_BOOL* rtl) override;

    // ----- IKXAppScript -----
    HRESULT GetMainView(IDispatch** view) override;
    HRESULT GetService(const BSTR& name, IDispatch** service) override;
    HRESULT GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, const VARIANT& target,
                     VARIANT_BOOL* done) override;
    HRESULT AddToolbar(IDispatch* toolbar) override;
    HRESULT GetBusObj(const BSTR& name, IDispatch** busObj) override;
    HRESULT GetPageURL(BSTR* url) override;
    HRESULT GetProfileAttr(const BSTR& name, BSTR* value) override;
    HRESULT GetToolbarAt(int16_t index, IKXToolbar** toolbar) override;
    HRESULT GetToolbarByName(const BSTR& name, IKXToolbar** toolbar) override;
    HRESULT GetView(const BSTR& zone, IDispatch** view) override;
    HRESULT GetViewFrame(IDispatch** frame) override;
    HRESULT GotoURL(const BSTR& url, IDispatch* target, VARIANT_BOOL leaveView, VARIANT_BOOL* done) override;
    HRESULT HideBrowserFrame(const BSTR& frame, VARIANT_BOOL* done) override;
    HRESULT OnUnload(VARIANT_BOOL logOut) override;
    HRESULT ProcessRPCInfo(const BSTR& reply, VARIANT_BOOL* done) override;
    HRESULT InvokeAppletMethod(const BSTR& viewId, const BSTR& applet, const BSTR& method,
                               IKXPropertySetScript* input, VARIANT_BOOL* succeeded) override;
    HRESULT InvokeControlMethod(const BSTR& viewId, const BSTR& applet, const BSTR& control,
                                VARIANT_BOOL* succeeded) override;
    HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) override;
    HRESULT PreloadLayout(const BSTR& layoutType, const BSTR& name, int32_t cacheId,
                          VARIANT_BOOL* done) override;
    HRESULT SetAlarmMgr(IDispatch* alarmManager) override;
    HRESULT SetHistoryNavInProgress(int16_t position) override;
    HRESULT SetLayoutLoaded(const BSTR& layoutType, const BSTR& name, IDispatch* frame,
                            const BSTR& extraInfo) override;
    HRESULT SetLayoutUnloaded(const BSTR& layoutType, const BSTR& name) override;
    HRESULT SetMenu(IKXMenu* menu) override;
    HRESULT SetProfileAttr(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) override;
    HRESULT SetThreadbar(IKXThreadBar* threadbar) override;
    HRESULT get_shadow(IDispatch** shadow) override;
    HRESULT put_shadow(IDispatch* shadow) override;
    HRESULT ShowBrowserFrame(const BSTR& frame, const BSTR& rows, const BSTR& columns,
                             VARIANT_BOOL* done) override;
    HRESULT SubmitForm(IDispatch* form, VARIANT_BOOL setUpOnly, VARIANT_BOOL* done) override;
    HRESULT get_ZORCount(int32_t* count) override;
    HRESULT put_ZORCount(int32_t count) override;
    HRESULT NewPropertySet(IKXPropertySetScript** set) override;
    HRESULT GetTimer(IDispatch** timer) override;
    HRESULT ShowMessage(const BSTR& type, const BSTR& text, VARIANT_BOOL* result) override;
    HRESULT GetCommandMgr(IDispatch** commandManager) override;
    HRESULT SetThreadbarSpan(IDispatch* span) override;
    HRESULT GetLocale(IDispatch** locale) override;
    HRESULT ClearMessage() override;
    HRESULT ShowModalDialog(const BSTR& url, const VARIANT& argument, const VARIANT& options,
                            VARIANT* result) override;
    HRESULT KrvlTrace(int32_t category, const BSTR& message) override;
    HRESULT DoRefresh() override;

    // ----- IKXAutomation -----
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;

    // ----- IOleObject -----
    // Hands the application the document that holds the control and the site; the site is not kept.
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoApp() = default;
    ~CKXCoApp() override = default;

    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    // The application; null once it is gone.
    CKXAxApp* App() const;

    // A flag of the application answered to script, once the scope and `out` are checked.
    HRESULT Answer(VARIANT_BOOL* out, bool (CKXAxApp::*read)() const) const;
    // Why a recorder event cannot go out, as the answer to give: recording is off (E_FAIL) or no test
    // automation object is set (`withoutCAS`); nothing when it can.
    std::optional<HRESULT> RecorderRefusal(HRESULT withoutCAS) const;
    // The script face of a client object asked for `iid`; success with none for a missing object or one
    // without a face.
    static HRESULT FaceOf(CKXAxObjectBase* object, const IID& iid, void** face);
    // The operation runs with the command manager busy.
    template <typename F>
    bool WhileBusy(F&& operation);

    // The test tool's automation object, kept beside the application's own for the face's recorder events;
    // from SetCAS to OnUnload.
    platform::ComPtr<IKXCAS> m_spCAS;
};
