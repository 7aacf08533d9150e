// The interfaces of the application's COM face (coclass CKXCoApp) and of the objects that register with it:
// IKXAppScript for page script (K_App), IKXApp for native controls, popups, menus and the command manager,
// IKXAppCC for the controls' narrow needs, IKXAppEvents for an object that takes over the application's
// message boxes, and IKXCAS, the test tool's automation object that receives recorder events.
#pragma once

#include <cstdint>

#include "foundation/typelib/enums.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

struct IAxLocale;
struct IAxTimer;
struct IKXAppEvents;
struct IKXCommandManager;
struct IKXExtObject;
struct IKXMenu;
struct IKXPropertySet;
struct IKXPropertySetScript;
struct IKXService;
struct IKXThreadBar;
struct IKXToolbar;
struct IKXView;

// Custom; its own methods carry the dispids 0xb to 0x30 after the four of IKXObjectBase.
struct IKXApp : platform::Interface<IKXObjectBase, "{06275D0B-9284-4D13-8439-1E72D2D84F49}"> {
    virtual HRESULT CallZORAsString(const BSTR& request, VARIANT_BOOL isQueryText, BSTR* reply) = 0;
    virtual HRESULT CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) = 0;
    virtual HRESULT ClosePopup(VARIANT_BOOL* closed) = 0;
    virtual HRESULT NewPropertySet(IKXPropertySet** set) = 0;
    virtual HRESULT GetCommandMgr(IKXCommandManager** commandManager) = 0;
    virtual HRESULT GetLocale(IAxLocale** locale) = 0;
    virtual HRESULT GetMainView(IKXView** view) = 0;
    virtual HRESULT GetService(const BSTR& name, IKXService** service) = 0;
    // `target` is the frame window to navigate, null for none.
    virtual HRESULT GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, IDispatch* target,
                             VARIANT_BOOL* done) = 0;
    virtual HRESULT InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT IsRecording(VARIANT_BOOL* recording) = 0;
    virtual HRESULT SetCAS(IDispatch* automation) = 0;
    virtual HRESULT SetDefaultRPCArgs(IKXPropertySet* args) = 0;
    virtual HRESULT OpenPopup(const BSTR& url, int16_t height, int16_t width, VARIANT_BOOL fullWindow,
                              VARIANT_BOOL freeWindow) = 0;
    virtual HRESULT EnableRecording(VARIANT_BOOL enable) = 0;
    virtual HRESULT FireRecorderEvent(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                      IKXPropertySet* args) = 0;
    virtual HRESULT RegisterExtObject(const BSTR& id, IKXExtObject* object) = 0;
    virtual HRESULT UnregisterExtObject(const BSTR& id) = 0;
    virtual HRESULT SetPopupVisible(VARIANT_BOOL show, VARIANT_BOOL* done) = 0;
    virtual HRESULT IsPopupStarted(VARIANT_BOOL* started) = 0;
    virtual HRESULT GetTimer(IAxTimer** timer) = 0;
    virtual HRESULT DumpState(IKXPropertySet** dump) = 0;
    virtual HRESULT PreFireAccelerator(VARIANT_BOOL* proceed) = 0;
    // `args` is empty or an array of name and value pairs.
    virtual HRESULT FireRecorderEvent2(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                       const VARIANT& args) = 0;
    virtual HRESULT NotifyOnIdle(IKXExtObject* object) = 0;
    virtual HRESULT NotifyTimer(int16_t type) = 0;
    virtual HRESULT SetPuloId(const BSTR& id) = 0;
    virtual HRESULT RegisterMsgSuppressionObject(IKXAppEvents* object) = 0;
    virtual HRESULT ClearMsgSuppressionObject() = 0;
    virtual HRESULT HandleFormSubmitBusyCount(VARIANT_BOOL increment) = 0;
    virtual HRESULT SetRefreshTB() = 0;
    virtual HRESULT GetLogoffOnDmnChgCfgParam(VARIANT_BOOL* logoff) = 0;
    virtual HRESULT GotoURL(const BSTR& url, VARIANT_BOOL leaveView, VARIANT_BOOL* done) = 0;
    virtual HRESULT IsPlayback(VARIANT_BOOL* playback) = 0;
    virtual HRESULT GetUserAgentName(BSTR* userAgent) = 0;
    virtual HRESULT GetLogoffOnTabCloseCfgParam(VARIANT_BOOL* logoff) = 0;
    virtual HRESULT GetIgnoreInEvent(VARIANT_BOOL* ignore) = 0;
    // The command manager tells of a navigation of the page's windows that ended in an HTTP error or no
    // page at all (`status`, 0 when the browser gave none): a page the application waits for may not come.
    virtual HRESULT OnNavigateError(IDispatch* browser, const BSTR& url, int32_t status) = 0;
    // The command manager tells that a navigation of the page's windows has ended otherwise: its page has
    // loaded (`url`), or its answer was a file to save and the window kept its page (an empty `url`).
    virtual HRESULT OnNavigationEnded(IDispatch* browser, const BSTR& url) = 0;
};

// Custom, dispids 1 to 8.
struct IKXAppCC : platform::Interface<IUnknown, "{EB3B954D-6D51-46F2-9463-2937A29A6B11}"> {
    virtual HRESULT GetLocale(IAxLocale** locale) = 0;
    virtual HRESULT GetLocalString(const BSTR& key, BSTR* text) = 0;
    virtual HRESULT GetStringFromCache(int32_t index, BSTR* text) = 0;
    virtual HRESULT NewPropertySet(IKXPropertySet** set) = 0;
    virtual HRESULT IsRecording(VARIANT_BOOL* recording) = 0;
    virtual HRESULT FireRecorderEvent(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                      IKXPropertySet* args) = 0;
    virtual HRESULT GetCLSID(CLSTYPE type, CLSID* clsid) = 0;
    virtual HRESULT IsInRTLMode(VARIANT_BOOL* rtl) = 0;
};

// The application's default, dual interface. Window, frame, form and element arguments are page objects
// handed over as IDispatch.
struct IKXAppScript : platform::Interface<IDispatch, "{CF9D8793-85E5-4243-840E-6E5C48D04F59}"> {
    virtual HRESULT GetMainView(IDispatch** view) = 0;
    virtual HRESULT GetService(const BSTR& name, IDispatch** service) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetLocalString(const BSTR& key, BSTR* text) = 0;
    // `target` is a window object, or null or a number for none; left out, it is refused.
    virtual HRESULT GotoView(const BSTR& view, const BSTR& zone, const BSTR& url, const VARIANT& target,
                             VARIANT_BOOL* done) = 0;
    virtual HRESULT AddToolbar(IDispatch* toolbar) = 0;
    virtual HRESULT ClosePopup(VARIANT_BOOL* closed) = 0;
    virtual HRESULT GetBusObj(const BSTR& name, IDispatch** busObj) = 0;
    virtual HRESULT GetPageURL(BSTR* url) = 0;
    virtual HRESULT GetProfileAttr(const BSTR& name, BSTR* value) = 0;
    virtual HRESULT GetToolbarAt(int16_t index, IKXToolbar** toolbar) = 0;
    virtual HRESULT GetToolbarByName(const BSTR& name, IKXToolbar** toolbar) = 0;
    virtual HRESULT GetView(const BSTR& zone, IDispatch** view) = 0;
    virtual HRESULT GetViewFrame(IDispatch** frame) = 0;
    virtual HRESULT GotoURL(const BSTR& url, IDispatch* target, VARIANT_BOOL leaveView,
                            VARIANT_BOOL* done) = 0;
    virtual HRESULT HideBrowserFrame(const BSTR& frame, VARIANT_BOOL* done) = 0;
    virtual HRESULT OnUnload(VARIANT_BOOL logOut) = 0;
    virtual HRESULT ProcessRPCInfo(const BSTR& reply, VARIANT_BOOL* done) = 0;
    virtual HRESULT InvokeAppletMethod(const BSTR& viewId, const BSTR& applet, const BSTR& method,
                                       IKXPropertySetScript* input, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT InvokeControlMethod(const BSTR& viewId, const BSTR& applet, const BSTR& control,
                                        VARIANT_BOOL* succeeded) = 0;
    // `input` is a property set object, or empty or null for none.
    virtual HRESULT InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT PreloadLayout(const BSTR& layoutType, const BSTR& name, int32_t cacheId,
                                  VARIANT_BOOL* done) = 0;
    virtual HRESULT SetAlarmMgr(IDispatch* alarmManager) = 0;
    virtual HRESULT SetHistoryNavInProgress(int16_t position) = 0;
    virtual HRESULT SetLayoutLoaded(const BSTR& layoutType, const BSTR& name, IDispatch* frame,
                                    const BSTR& extraInfo) = 0;
    virtual HRESULT SetLayoutUnloaded(const BSTR& layoutType, const BSTR& name) = 0;
    virtual HRESULT SetMenu(IKXMenu* menu) = 0;
    virtual HRESULT SetProfileAttr(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) = 0;
    virtual HRESULT SetPopupVisible(VARIANT_BOOL show, VARIANT_BOOL* done) = 0;
    virtual HRESULT SetThreadbar(IKXThreadBar* threadbar) = 0;
    virtual HRESULT get_shadow(IDispatch** shadow) = 0;
    virtual HRESULT put_shadow(IDispatch* shadow) = 0;
    // `rows` and `columns` are frameset size texts.
    virtual HRESULT ShowBrowserFrame(const BSTR& frame, const BSTR& rows, const BSTR& columns,
                                     VARIANT_BOOL* done) = 0;
    virtual HRESULT SubmitForm(IDispatch* form, VARIANT_BOOL setUpOnly, VARIANT_BOOL* done) = 0;
    virtual HRESULT get_ZORCount(int32_t* count) = 0;
    virtual HRESULT put_ZORCount(int32_t count) = 0;
    virtual HRESULT NewPropertySet(IKXPropertySetScript** set) = 0;
    virtual HRESULT OpenPopup(const BSTR& url, int16_t height, int16_t width, VARIANT_BOOL fullWindow,
                              VARIANT_BOOL freeWindow) = 0;
    virtual HRESULT GetTimer(IDispatch** timer) = 0;
    virtual HRESULT ShowMessage(const BSTR& type, const BSTR& text, VARIANT_BOOL* result) = 0;
    virtual HRESULT GetCommandMgr(IDispatch** commandManager) = 0;
    virtual HRESULT SetThreadbarSpan(IDispatch* span) = 0;
    virtual HRESULT GetLocale(IDispatch** locale) = 0;
    virtual HRESULT ClearMessage() = 0;
    virtual HRESULT ShowModalDialog(const BSTR& url, const VARIANT& argument, const VARIANT& options,
                                    VARIANT* result) = 0;
    virtual HRESULT HandleFormSubmitBusyCount(VARIANT_BOOL increment) = 0;
    // `category` is the trace level.
    virtual HRESULT KrvlTrace(int32_t category, const BSTR& message) = 0;
    virtual HRESULT DoRefresh() = 0;
    virtual HRESULT RegisterMsgSuppressionObject(IKXAppEvents* object) = 0;
    virtual HRESULT ClearMsgSuppressionObject() = 0;

    static const platform::DispatchTable& TypeInfo();
};

// An object that answers the application's message boxes in their place (a test tool's): `type` is the
// message box type, `button` the button it stands for having pressed.
struct IKXAppEvents : platform::Interface<IDispatch, "{F2A2EEB6-90DC-4211-BF83-3C38B10013EA}"> {
    virtual HRESULT OnAlert(const BSTR& text, int32_t type, int32_t* button) = 0;

    static const platform::DispatchTable& TypeInfo();
};

// The test tool's automation object. The application calls only OnUnload and OnRecorderEvent; the first
// slot is the tool's own.
struct IKXCAS : platform::Interface<IDispatch, "{F38A9AB5-8447-4124-890B-3144F455228E}"> {
    virtual HRESULT Reserved() = 0;
    virtual HRESULT OnUnload() = 0;
    // `args` is read-only, or null for none.
    virtual HRESULT OnRecorderEvent(AUTO_REQID eventId, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                    IKXPropertySet* args) = 0;

    static const platform::DispatchTable& TypeInfo();
};
