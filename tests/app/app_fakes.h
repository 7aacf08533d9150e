// Stand-ins for the objects of the layers above the application (views, applets, business objects and
// components, services, the history manager, layout handler, navigation-control manager, browser check
// and locale) and for the COM objects it creates by class id (command manager, locale), each recording
// what the application asked of it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "app/axclientfactory.h"
#include "app/iaxbusobj.h"
#include "app/iaxenvcheck.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxservice.h"
#include "app/iaxview.h"
#include "foundation/axprops.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/ole_control.h"
#include "support/interface_stubs.h"

namespace apptest {

// A business component that keeps the notifications it gets and reports whatever query state the
// test sets in inQueryState.
class FakeBusComp final : public IAxBusComp {
public:
    FakeBusComp(CKXAxApp& app, std::u16string name) : IAxBusComp(&app) { m_name = std::move(name); }

    void ProcessNotification(CKXAxPropertySet& notification) override {
        // Stores a copy in order of arrival; the caller's set is left as it was, although it comes
        // by non-const reference.
        notifications.push_back(notification);
    }
    bool IsInQueryState() const override { return inQueryState; }

    std::vector<CKXAxPropertySet> notifications;
    bool inQueryState = false;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
};

// A custom control of the page that answers the applet's notifications with `answer` and keeps them.
class FakeCustomControl final : public platform::ComObject<FakeCustomControl, IKXCustomControl> {
public:
    HRESULT Initialize(IKXAppletCC*, IKXControlUI*, IKXPropertySet*) override { return S_OK; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT Notify(int32_t operation, const VARIANT&) override {
        // The operation is noted before the answer is given, so a notification answered with a
        // failure still appears in the list. The value that came with it is dropped.
        notified.push_back(operation);
        return answer;
    }
    HRESULT GetValues(IKXPropertySet**) override { return E_NOTIMPL; }

    // Set a failure code here to play a control that refuses a notification.
    HRESULT answer = S_OK;
    std::vector<int32_t> notified;
};

// A control with no field control of its own: GetCtrl gives null, so whatever it offers comes
// through the custom control handed to the constructor.
class FakeControl final : public IAxControl {
public:
    // The parameter has the member's name and hides it inside the initialiser, so the move empties
    // the parameter and fills the member.
    FakeControl(CKXAxApp& app, platform::ComPtr<FakeCustomControl> custom)
        : IAxControl(&app), custom(std::move(custom)) {}

    IKXJGenCtrl* GetCtrl() const override { return nullptr; }
    // The pointer is borrowed from the member and is null for a control built without a custom
    // control.
    IKXCustomControl* GetCCCtrl() const override { return custom.Get(); }

    platform::ComPtr<FakeCustomControl> custom;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
};

// An applet whose behaviour is set through its public fields. It owns its controls; the business
// component and the popup and parent applets are plain pointers, which the test must keep alive
// while the applet is in use.
class FakeApplet final : public IAxApplet {
public:
    FakeApplet(CKXAxApp& app, std::u16string name) : IAxApplet(&app) { m_name = std::move(name); }

    // The order is record, hook, answer: onInvoke runs before the answers are looked up, so the
    // hook can still change the result of the call in progress. With answers holding Save as
    // false, Save returns false and an unlisted Delete returns true. Names must match exactly,
    // case included.
    bool InvokeMethod(std::u16string_view method, CKXAxPropertySet&) override {
        invoked.emplace_back(method);
        if (onInvoke) onInvoke(method);
        const auto answer = answers.find(std::u16string(method));
        return answer == answers.end() || answer->second;
    }
    bool RefocusActiveControl() override {
        // Reports success although GetActiveControl gives null; the count is what shows that the
        // application asked.
        ++refocused;
        return true;
    }
    IAxControl* GetActiveControl() override { return nullptr; }
    // The position is kept between calls. With two controls, a call with restart gives the first,
    // the next call without it the second, and later ones null until a restart. Two loops over the
    // same applet at once would share this position and disturb each other.
    IAxControl* EnumControls(bool restart) override {
        if (restart) nextControl = 0;
        return nextControl < controls.size() ? controls[nextControl++].get() : nullptr;
    }
    bool HasCC() const override {
        // The lambda's pointer serves as the condition: one control with a custom control is
        // enough, and an applet without controls answers false.
        return std::any_of(controls.begin(), controls.end(), [](const auto& c) { return c->GetCCCtrl(); });
    }
    // A control with a custom control of its own.
    FakeCustomControl& AddCustomControl() {
        platform::ComPtr<FakeCustomControl> custom;
        (void)platform::CreateComObject(&custom);
        // The cast holds because the constructor takes a CKXAxApp and passes that same object to
        // the base.
        controls.push_back(
            std::make_unique<FakeControl>(static_cast<CKXAxApp&>(*GetApp()), std::move(custom)));
        // The local pointer was emptied by the move, so the object is reached through the control
        // just added. The reference stays good when the list grows, because the list moves
        // pointers and not the controls.
        return *controls.back()->custom.Get();
    }
    bool ShowAppletMenu() override { return false; }
    bool GetAppletMenuElement(IHTMLElement2**) override { return false; }
    bool InvokeControlMethod(std::u16string_view) override { return false; }
    bool OnLayoutLoaded(IHTMLWindow2* frame) override {
        layoutFrames.emplace_back(frame);
        return true;
    }
    IAxApplet* GetPopupApplet() override { return popupApplet; }
    IAxApplet* GetParentApplet() override { return parentApplet; }
    // Keeps the last state and does not nest: two calls to disable followed by one to enable leave
    // updates on.
    void SetEnableUIUpdate(bool enable) override { uiUpdates = enable; }
    HRESULT GetShadow(IDispatch** out) override {
        // A null out pointer is refused; otherwise the result is that of the copy.
        if (!out) return E_POINTER;
        return shadow.CopyTo(out);
    }
    IAxBusComp* GetBusComp() override { return busComp; }
    // The title is the name, so text built from a title shows the applet's name.
    std::u16string GetTitle() const override { return m_name; }
    bool IsInShuttle() const override { return inShuttle; }
    std::u16string GetPopupBookmark() const override { return popupBookmark; }
    std::u16string GetIemFlag() const override { return iem; }

    std::vector<std::u16string> invoked;
    std::function<void(std::u16string_view)> onInvoke;
    std::map<std::u16string, bool> answers;  // a method's answer; true when not listed
    // Not owned; usually the address of a component that a FakeBusObj holds.
    IAxBusComp* busComp = nullptr;
    int refocused = 0;
    std::u16string popupBookmark;
    std::u16string iem;
    std::vector<platform::ComPtr<IHTMLWindow2>> layoutFrames;  // the layouts it was bound to
    IAxApplet* popupApplet = nullptr;
    IAxApplet* parentApplet = nullptr;
    bool inShuttle = false;
    bool uiUpdates = true;
    std::vector<std::unique_ptr<FakeControl>> controls;
    // Index of the control that EnumControls gives next; equal to the size of the list once the
    // controls have run out.
    size_t nextControl = 0;
    platform::ComPtr<IDispatch> shadow;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
};

// A business object that owns its components and finds them by name. It records the object infos
// it receives and keeps a plain pointer to its view, which FakeView sets when it takes the object
// as its own.
class FakeBusObj final : public IAxBusObj {
public:
    explicit FakeBusObj(CKXAxApp& app) : IAxBusObj(&app) {}

    // Takes its zone from the info's value.
    void ProcessObjectInfo(CKXAxPropertySet& info) override {
        infos.push_back(info);
        // The first value that is not empty stays: infos with Z1 and then Z2 leave the zone at Z1,
        // and a zone set by the test beforehand is not replaced.
        if (zone.empty()) zone = info.GetValue();
    }
    IAxBusComp* GetBusCompByVarName(std::u16string_view id) override {
        for (const auto& busComp : busComps) {
            // The comparison is exact, unlike the view's search for applets, which ignores case.
            if (busComp->GetName() == id) return busComp.get();
        }
        return nullptr;
    }
    void DumpState(CKXAxPropertySet&) override {}
    std::u16string GetZone() const override { return zone; }
    // Opens the base's name to tests, since the constructor sets none.
    void SetName(std::u16string name) { m_name = std::move(name); }
    IAxView* GetView() const override { return view; }

    FakeBusComp& AddBusComp(std::u16string name) {
        // emplace_back returns the new list entry, and the reference handed out is to the
        // component behind it, so adding more components does not invalidate it.
        return *busComps.emplace_back(std::make_unique<FakeBusComp>(static_cast<CKXAxApp&>(*GetApp()), name));
    }

    std::u16string zone;
    IAxView* view = nullptr;
    std::vector<std::unique_ptr<FakeBusComp>> busComps;
    std::vector<CKXAxPropertySet> infos;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
};

// A view that owns its applets and logs the calls made on it: infos, loads, unloads, applet steps
// and counts. What it answers comes from fields the test sets, such as releaseAllowed and
// layoutCacheable.
class FakeView final : public IAxView {
public:
    explicit FakeView(CKXAxApp& app) : IAxView(&app) {}

    // Takes its name from the info's "n" and the application's business object as its own.
    void ProcessObjectInfo(CKXAxPropertySet& info) override;
    bool SetActiveApplet(IAxApplet* applet, bool) override {
        // With releaseAllowed off the view plays one whose current applet will not let go: the
        // call fails and the active applet stays. Otherwise the applet is taken unchecked, null
        // included.
        if (!releaseAllowed) return false;
        activeApplet = applet;
        return true;
    }
    void RefreshApplets() override { ++refreshed; }
    IAxApplet* GetApplet(std::u16string_view name) override;
    std::u16string GetViewType() const override { return viewType; }
    std::u16string GetDisplayName() const override { return m_name; }
    void OnLoad(IHTMLWindow2* frame, std::u16string_view extraInfo) override {
        // The extra text arrives as a view of the caller's characters, so it is copied into a
        // string that outlives the call.
        loads.push_back({platform::ComPtr<IHTMLWindow2>(frame), std::u16string(extraInfo)});
    }
    void UnloadView(bool unload) override { unloads.push_back(unload); }
    bool NavigateApplets(bool backward) override {
        appletSteps.push_back(backward);
        return true;
    }
    void ClearPopup() override { ++popupsCleared; }
    // The caller's arrays stay as they were; the count alone shows the call.
    void SaveScrollParams(std::vector<int32_t>&, CKXAtlStringArray&) override { ++scrollSaves; }
    void DumpState(CKXAxPropertySet&) override {}
    IAxBusObj* GetBusObj() const override { return busObj; }
    // Called before the first object info, this keeps ProcessObjectInfo from asking the
    // application for a business object.
    void SetBusObj(IAxBusObj* object) override { busObj = object; }
    IAxApplet* GetActiveApplet() const override { return activeApplet; }
    // Separate from the active applet: SetActiveApplet does not change it, so a test sets the two
    // independently.
    IAxApplet* GetActiveAppletOnLoad() const override { return activeAppletOnLoad; }
    bool IsLayoutCacheable() const override { return layoutCacheable; }
    std::u16string GetDpqFlag() const override { return dpq; }

    FakeApplet& AddApplet(std::u16string name) {
        // The view keeps ownership through a pointer in the list, so references from earlier calls
        // stay good when more applets are added.
        return *applets.emplace_back(std::make_unique<FakeApplet>(static_cast<CKXAxApp&>(*GetApp()), name));
    }

    IAxBusObj* busObj = nullptr;
    IAxApplet* activeApplet = nullptr;
    std::vector<std::unique_ptr<FakeApplet>> applets;
    std::vector<CKXAxPropertySet> infos;
    std::u16string viewType;
    std::u16string dpq;
    bool layoutCacheable = true;
    bool releaseAllowed = true;
    int refreshed = 0;
    // Points to a flag of the test's, which must outlive the view; the destructor sets it, and so
    // shows when the application let the view go. Null means nobody is watching.
    bool* destroyed = nullptr;
    struct Load {
        platform::ComPtr<IHTMLWindow2> frame;
        std::u16string extraInfo;
    };
    std::vector<Load> loads;
    std::vector<bool> unloads;
    std::vector<bool> appletSteps;  // NavigateApplets: backward or not
    int popupsCleared = 0;
    int scrollSaves = 0;
    IAxApplet* activeAppletOnLoad = nullptr;

    // The flag is written here because the view's own fields can no longer be read once it is
    // gone.
    ~FakeView() override {
        if (destroyed) *destroyed = true;
    }

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
};

// A history manager that counts calls and holds two flags. It keeps no history, so going back
// changes nothing but a count.
class FakeHistMgr final : public IAxHistMgr {
public:
    void Initialize() override { ++initialized; }
    void ProcessNavInfo(CKXAxPropertySet& info) override { navInfos.push_back(info); }
    void GotoPreviousSelection() override { ++wentBack; }
    // The argument is ignored: any call clears the flag, whichever value is passed.
    void SetHistoryNavInProgress(int16_t) override { historyNavFlag = false; }
    void UpdateHistory() override { ++historyUpdates; }
    // Counts the mark and leaves formSubmitFlag as it is; that flag changes through
    // SetFormSubmitFlag or by the test's hand.
    void MarkFormSubmit() override { ++formSubmitsMarked; }
    bool GetHistoryNavFlag() const override { return historyNavFlag; }
    bool GetFormSubmitFlag() const override { return formSubmitFlag; }
    void SetFormSubmitFlag(bool submitted) override { formSubmitFlag = submitted; }

    int historyUpdates = 0;
    int formSubmitsMarked = 0;
    bool formSubmitFlag = false;
    int initialized = 0;
    int wentBack = 0;
    // Starts set, so GetHistoryNavFlag answers true until the flag is cleared.
    bool historyNavFlag = true;
    std::vector<CKXAxPropertySet> navInfos;
};

// A layout handler without real frames or a cache: the queries answer from fields, and the
// commands note the names, addresses or forms they were given. The layout type is ignored except
// in SetLayoutLoaded, which records it.
class FakeLayoutHandler final : public IAxLayoutHandler {
public:
    explicit FakeLayoutHandler(int size) : cacheSize(size) {}

    int GetCacheSource(int) override { return cacheSource; }
    int GetLayoutCacheSource(int, std::u16string_view) override { return layoutCacheSource; }
    std::u16string GetActiveLayoutName(int) override { return activeName; }
    int GetActiveLayoutState(int) override { return activeState; }
    bool GetActiveLayoutFrame(int, IHTMLWindow2** frame) override {
        *frame = nullptr;
        // The test for an active frame comes first, so without one the caller gets false and a
        // null frame. The caller must pass a valid frame pointer, as it is written to unchecked.
        return activeFrame && SUCCEEDED(activeFrame.CopyTo(frame));
    }
    bool IsPreloadDisabled(int) override { return preloadDisabled; }
    bool PreloadLayout(int, std::u16string_view, int) override { return true; }
    bool IsLayoutPreloading(int, std::u16string_view) override { return preloading; }
    void ResetLayoutPreloaded(int, std::u16string_view name, int) override {
        preloadsReset.emplace_back(name);
    }
    bool ShowLayout(int, std::u16string_view name, const std::u16string*) override {
        // The name is noted even when showSucceeds makes the call fail. The active layout name
        // does not follow; a test that needs it changed sets activeName itself.
        shown.emplace_back(name);
        return showSucceeds;
    }
    bool LoadPageInCache(int, std::u16string_view url) override {
        pagesLoaded.emplace_back(url);
        return true;
    }
    bool SubmitForm(int, IHTMLFormElement* form) override {
        formsSubmitted.emplace_back(form);
        return true;
    }
    void SetLayoutCacheable(int, std::u16string_view name, IHTMLWindow2*, bool) override {
        // The name is listed whatever the last argument says, so an entry alone does not tell
        // which value was passed.
        madeUncacheable.emplace_back(name);
    }
    void SetLayoutLoaded(int type, std::u16string_view name, IHTMLWindow2*, int isLoaded) override {
        loaded.push_back({type, std::u16string(name)});
        // The state follows just the active layout. With activeName at Account List View, a call
        // for that name with isLoaded 1 sets the state to 2 and one with 0 sets it to 0; a call
        // for another name is merely recorded. The recorded pair leaves out isLoaded, so the list
        // does not tell the two kinds of call apart.
        if (!activeName.empty() && name == activeName) activeState = isLoaded ? 2 : 0;
    }
    bool RefreshLayout(int, std::u16string_view name, IHTMLWindow2*, bool keyChanged) override {
        refreshed.push_back({std::u16string(name), keyChanged});
        return true;
    }

    // The size the application asked for when it created the handler; nothing here limits itself
    // to it.
    int cacheSize;
    int cacheSource = 0;
    int layoutCacheSource = 0;
    int activeState = 0;
    std::u16string activeName;
    platform::ComPtr<IHTMLWindow2> activeFrame;
    bool preloadDisabled = false;
    bool preloading = false;
    bool showSucceeds = true;
    std::vector<std::u16string> shown;
    std::vector<std::u16string> madeUncacheable;
    std::vector<std::u16string> preloadsReset;
    std::vector<std::pair<int, std::u16string>> loaded;
    std::vector<std::u16string> pagesLoaded;
    std::vector<platform::ComPtr<IHTMLFormElement>> formsSubmitted;
    std::vector<std::pair<std::u16string, bool>> refreshed;  // view, key changed
};

// A navigation-control manager that has no children to offer: GetChild fails and GetChildNames
// adds nothing. It records infos, view layouts and layout types.
class FakeNavCtrlMgr final : public IAxNavCtrlMgr {
public:
    void ProcessObjectInfo(CKXAxPropertySet& info) override { infos.push_back(info); }
    HRESULT GetChild(std::u16string_view, IKXAutomation**) override { return E_FAIL; }
    void GetChildNames(AUTO_OBJECTTYPE, CKXAtlStringArray&) override {}
    void FocusNavCtrl(int) override {}
    void SetViewLayoutLoaded(IHTMLDocument2* document) override { viewLayouts.emplace_back(document); }
    void SetViewLayoutUnloaded() override {}
    // The type is kept and the window dropped. Loads and unloads go to separate lists, so their
    // order relative to one another cannot be read back.
    void SetLayoutLoaded(int type, IHTMLWindow2*) override { layoutsLoaded.push_back(type); }
    void SetLayoutUnloaded(int type) override { layoutsUnloaded.push_back(type); }
    void ReleaseViewNavCtrls() override { ++viewCtrlsReleased; }

    std::vector<CKXAxPropertySet> infos;
    std::vector<platform::ComPtr<IHTMLDocument2>> viewLayouts;
    std::vector<int> layoutsLoaded;
    std::vector<int> layoutsUnloaded;
    int viewCtrlsReleased = 0;
};

// A service counted by its users. InvokeMethod goes through the application to the engine, while
// the name and the count are kept here.
class FakeService final : public IAxService {
public:
    // The name holds until SetName replaces it; Release uses whichever is current.
    explicit FakeService(CKXAxApp& app) : IAxService(&app) { m_name = u"Accounts Service"; }

    void SetName(std::u16string_view name) override { m_name = name; }
    void AddRef() override { ++useCount; }
    void Release() override {
        // The count starts at one for the creator. After one AddRef it is 2; the first Release
        // brings it to 1 and the second to 0, where the application is told to release the service
        // by name. Nothing here touches the object after that call, which may end its life.
        if (--useCount <= 0) static_cast<CKXAxApp*>(GetApp())->ReleaseService(m_name);
    }
    int32_t GetRefCount() const override { return useCount; }
    bool InvokeMethod(std::u16string_view method, CKXAxPropertySet& input, CKXAxPropertySet& output) override;

    int32_t useCount = 1;
    std::vector<std::u16string> invoked;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;
};

// The locale as the application sees it, with the COM interface it hands out.
class FakeLocale final : public platform::ComObject<FakeLocale, testsupport::LocaleStub>,
                         public IAxLocaleObject {
public:
    static platform::ComPtr<FakeLocale> Create();

    // Kept as a plain pointer, so a test can check which application the locale was tied to.
    void SetApp(CKXAxApp* application) override { app = application; }
    void ProcessObjectInfo(const CKXAxPropertySet& info) override { infos.push_back(info); }
    std::u16string LookupLocalString(std::u16string_view key) override {
        // Each key asked for is noted, found or not; a key that is missing gives an empty text.
        looked.emplace_back(key);
        const std::u16string* text = strings.Find(key);
        return text ? *text : std::u16string();
    }
    void AddLocalString(std::u16string_view key, std::u16string_view text) override {
        strings.Set(key, std::u16string(text));
    }
    std::u16string GetCurrencyListText() override { return u"USD,EUR"; }
    std::u16string GetTimeZoneListText() override { return u"zones"; }
    std::u16string GetTimeZoneNameText() override { return u"UTC"; }
    // One letter for each id, counted from A: id 0 gives pA and id 2 gives pC, so a test can see
    // which value was asked for.
    std::u16string GetProfileValue(int id) override { return u"p" + std::u16string(1, char16_t(u'A' + id)); }
    std::u16string GetMonthName(int month, bool) override {
        // A single character, the digit zero plus the month: month 3 gives M3. Past 9 it is the
        // next character in the code table, so month 10 gives M followed by a colon.
        return u"M" + std::u16string(1, char16_t(u'0' + month));
    }
    std::u16string GetDayName(int day, int type) override {
        // The day comes first, then the type: day 2 with type 1 gives D21.
        return u"D" + std::u16string(1, char16_t(u'0' + day)) + std::u16string(1, char16_t(u'0' + type));
    }
    const CKXAxPropertyMap<std::u16string>& GetLocalStringMap() const override { return strings; }
    // The same object under its COM interface; FakeClientFactory::GetLocaleObject goes the other
    // way.
    IAxLocale* GetLocaleInterface() override { return this; }

    // IAxLocale: only the localised texts answer.
    HRESULT GetLocalString(const BSTR& key, BSTR* value) override {
        if (!value) return E_POINTER;
        // Reads the same map as LookupLocalString but does not add to the looked-up keys. A
        // missing key is no error: the result is still S_OK.
        const std::u16string* text = strings.Find(key.Text());
        *value = text ? BSTR(*text) : BSTR(u"");
        return S_OK;
    }

    CKXAxApp* app = nullptr;
    CKXAxPropertyMap<std::u16string> strings;
    std::vector<std::u16string> looked;
    std::vector<CKXAxPropertySet> infos;
};

// The command manager: counts the busy state and records what the application tells it.
class FakeCommandManager final
    : public platform::ComObject<FakeCommandManager, platform::DispatchImpl<IKXCommandManager>, IOleObject> {
public:
    static platform::ComPtr<FakeCommandManager> Create();

    HRESULT SetBusy(int32_t busy) override {
        // Calls nest: two with 1 and one with 0 leave the count at 1, still busy. The count has no
        // lower limit, so an extra 0 takes it to -1 and the next 1 merely brings it back to 0, not
        // busy.
        busyCount += busy ? 1 : -1;
        busyCalls.push_back(busy != 0);
        return S_OK;
    }
    HRESULT IsBusy(VARIANT_BOOL* busy) override {
        *busy = platform::ToVariantBool(busyCount > 0);
        return S_OK;
    }
    HRESULT Initialize(IKXApp* application, VARIANT_BOOL isInPopup) override {
        ++initialized;
        // Notes whether an application was passed, not which one, and holds no reference to it.
        initializedWithApp = application != nullptr;
        initializedInPopup = isInPopup != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ProcessNotifications(IKXPropertySet* set) override;
    HRESULT Enable(int16_t enable) override {
        enabled = enable != 0;
        return S_OK;
    }
    HRESULT NotifyTimer(int16_t type) override {
        timerNotes.push_back(type);
        return S_OK;
    }
    HRESULT SetClientSite(IOleClientSite* site) override {
        // A failure set in siteResult is returned before the site is stored, so the earlier site
        // stays in place.
        if (FAILED(siteResult)) return siteResult;
        clientSite = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override { return clientSite.CopyTo(site); }

    // Commands and menus are not played: these methods answer E_NOTIMPL and leave their out
    // parameters unwritten, so a caller must check the result before reading them.
    HRESULT CancelEvent() override { return E_NOTIMPL; }
    HRESULT SetAccelerator(int16_t, int16_t, int16_t, int16_t) override { return E_NOTIMPL; }
    HRESULT SetupBarcode(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, IDispatch*,
                         const BSTR&) override {
        return E_NOTIMPL;
    }
    HRESULT CanInvokeCommand(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetCommandState(const BSTR&, IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT InvokeCommand(const BSTR&, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareAppletMenu(const BSTR&, IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT PrepareGlobalMenu(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT ProcessAccelerator(int32_t key, VARIANT_BOOL shift, VARIANT_BOOL control,
                               VARIANT_BOOL alt) override {
        // Without a hook the key counts as not implemented. With one, the key and its three
        // modifier flags are passed on unchanged and the call succeeds.
        if (!onAccelerator) return E_NOTIMPL;
        onAccelerator(key, shift, control, alt);
        return S_OK;
    }
    HRESULT ProcessMenu(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT UpdateBatchMethods(IKXPropertySet*) override { return E_NOTIMPL; }
    HRESULT GetInitializationInfo(IKXPropertySet**) override { return E_NOTIMPL; }
    HRESULT PrepareLinkMenu(const BSTR&, const BSTR&, const BSTR&, IKXPropertySet**) override {
        return E_NOTIMPL;
    }
    HRESULT InvokeTaskCommand(IKXAppScript*, const BSTR&, const BSTR&) override { return E_NOTIMPL; }
    HRESULT InvokeReportCommand(IKXAppScript*, const BSTR&, const BSTR&, const BSTR&, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT InvokeUtilityLinkCommand(IKXAppScript*, const BSTR&) override { return E_NOTIMPL; }
    HRESULT SetCursor(int16_t) override { return E_NOTIMPL; }
    HRESULT NotifyOnIdle(IKXExtObject*) override { return E_NOTIMPL; }
    HRESULT HoldBusy() override {
        // A refused hold is not counted, so holds and resumes can be compared: they are equal when
        // each hold that was granted has been resumed.
        if (SUCCEEDED(holdResult)) ++holds;
        return holdResult;
    }
    HRESULT ResumeBusy() override {
        ++resumes;
        return S_OK;
    }
    HRESULT GetLastOperationTime(int32_t*) override { return E_NOTIMPL; }
    HRESULT DisableKarvelImages(int32_t) override { return E_NOTIMPL; }
    HRESULT GetLastPaint(double*) override { return E_NOTIMPL; }

    int busyCount = 0;
    // The sequence of calls, true for busy; it shows a busy spell that has ended, which the count
    // alone would not.
    std::vector<bool> busyCalls;
    HRESULT holdResult = S_OK;
    int holds = 0;
    int resumes = 0;
    int initialized = 0;
    bool initializedWithApp = false;
    // Starts true, so that false proves Initialize was called with VARIANT_FALSE.
    bool initializedInPopup = true;
    std::vector<CKXAxPropertySet> notifications;
    bool enabled = true;
    std::vector<int16_t> timerNotes;
    platform::ComPtr<IOleClientSite> clientSite;
    HRESULT siteResult = S_OK;  // what SetClientSite answers when it fails
    std::function<void(int32_t, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL)> onAccelerator;
};

// The object that takes the application's message boxes in place of the user: it records each text and
// answers with the button given.
class FakeAppEvents final : public platform::ComObject<FakeAppEvents, platform::DispatchImpl<IKXAppEvents>> {
public:
    static platform::ComPtr<FakeAppEvents> Create();

    // Answers at once, without a window, so the application goes on as if the user had pressed the
    // button. The button pointer is written unchecked and must be valid.
    HRESULT OnAlert(const BSTR& text, int32_t type, int32_t* button) override {
        alerts.push_back(text.Text());
        types.push_back(type);
        *button = answer;
        return S_OK;
    }

    std::vector<std::u16string> alerts;
    // Runs in step with alerts: the entries at the same index belong to one message box.
    std::vector<int32_t> types;
    int32_t answer = 1;  // IDOK
};

// The test tool's automation object.
class FakeCAS final : public platform::ComObject<FakeCAS, platform::DispatchImpl<IKXCAS>> {
public:
    static platform::ComPtr<FakeCAS> Create();

    HRESULT Reserved() override { return S_OK; }
    // The unload is the one event counted; recorder events are accepted and dropped.
    HRESULT OnUnload() override {
        ++unloaded;
        return S_OK;
    }
    HRESULT OnRecorderEvent(AUTO_REQID, IKXAutomation*, AUTO_OBJECTTYPE, IKXPropertySet*) override {
        return S_OK;
    }

    int unloaded = 0;
};

// The performance timer: records the stages it is told.
class FakeTimer final : public platform::ComObject<FakeTimer, platform::DispatchImpl<IAxTimer>> {
public:
    static platform::ComPtr<FakeTimer> Create();

    // The timing methods end in Note, which lists them in order as text; the prefix tells which
    // method was called.
    HRESULT GetTimerAnalysis(int16_t* written) override { return Note(u"analysis", written); }
    HRESULT CreateTimerHookMap(const BSTR& encodedSet, int16_t* created) override {
        // Holds the last encoded set as it arrived, undecoded.
        hookMap = encodedSet.Text();
        return Note(u"hooks", created);
    }
    HRESULT TimeGeneric(const BSTR& stage, int16_t* result) override { return Note(stage.Text(), result); }
    HRESULT TimeGotoView(const BSTR& view, const BSTR& stage, int16_t* result) override {
        // For the view Account List View and the stage Start the entry reads GotoView Account List
        // View: Start.
        return Note(u"GotoView " + view.Text() + u": " + stage.Text(), result);
    }
    HRESULT TimeInvokeMethod(const BSTR&, const BSTR&, const BSTR&, const BSTR& stage,
                             int16_t* result) override {
        // The first three arguments are left out of the entry, so calls for different methods with
        // the same stage look alike.
        return Note(u"InvokeMethod: " + stage.Text(), result);
    }
    HRESULT TimePopupApplet(const BSTR& applet, const BSTR& stage, int16_t* result) override {
        return Note(u"PopupApplet " + applet.Text() + u": " + stage.Text(), result);
    }
    HRESULT TimeServerNotification(const BSTR& stage, int16_t* result) override {
        return Note(u"ServerNotification: " + stage.Text(), result);
    }
    HRESULT TimePopulateApplet(const BSTR&, const BSTR& stage, int16_t* result) override {
        return Note(u"PopulateApplet: " + stage.Text(), result);
    }
    HRESULT TimeRefreshView(const BSTR&, const BSTR&, const BSTR& stage, int16_t* result) override {
        return Note(u"RefreshView: " + stage.Text(), result);
    }
    HRESULT ShowTotal() override { return S_OK; }
    HRESULT SetSessionId(const BSTR& id) override {
        // Kept apart from the stages, so setting a session id does not shift the list a test
        // compares.
        sessionIds.push_back(id.Text());
        return S_OK;
    }
    HRESULT SetViewInfos(const BSTR& cacheMode, int32_t cacheable) override {
        // The word cacheable is added for any non-zero value; for zero the entry ends with the
        // cache mode.
        stages.push_back(u"ViewInfos: " + cacheMode.Text() + (cacheable ? u" cacheable" : u""));
        return S_OK;
    }
    // This and the three methods after it accept the call without recording it, so a test cannot
    // see them in the stages.
    HRESULT AddGotoViewFrame(const BSTR&, const BSTR&) override { return S_OK; }
    HRESULT TimeGotoViewHaveLayout(const BSTR&) override { return S_OK; }
    HRESULT SetOutputFileName(const BSTR&) override { return S_OK; }
    HRESULT SetApplication(IUnknown*) override { return S_OK; }

    std::vector<std::u16string> stages;
    std::vector<std::u16string> sessionIds;
    std::u16string hookMap;

private:
    // The text is taken by value and moved into the list. The result pointer may be null; when
    // given it receives 1, whatever the stage.
    HRESULT Note(std::u16string stage, int16_t* result) {
        stages.push_back(std::move(stage));
        if (result) *result = 1;
        return S_OK;
    }
};

// Creates the fakes above and keeps a pointer to the last of each kind.
class FakeClientFactory final : public IAxClientFactory {
public:
    std::unique_ptr<IAxView> CreateView(CKXAxApp& app) override;
    std::unique_ptr<IAxHistMgr> CreateHistMgr(CKXAxApp& app) override;
    std::unique_ptr<IAxLayoutHandler> CreateLayoutHandler(CKXAxApp& app, int cacheSize) override;
    std::unique_ptr<IAxNavCtrlMgr> CreateNavCtrlMgr(CKXAxApp& app) override;
    std::unique_ptr<IAxEnvCheck> CreateEnvCheck(CKXAxApp& app, const CKXAxPropertySet& settings) override;
    std::unique_ptr<IAxBusObj> CreateBusObj(CKXAxApp& app) override;
    std::unique_ptr<IAxService> CreateService(CKXAxApp& app) override;
    IAxLocaleObject* GetLocaleObject(IAxLocale* locale) override;

    // These pointers are borrowed: the application owns the objects, and a pointer is not reset
    // when its object goes. Each stays null until the application first asks for that kind.
    FakeView* view = nullptr;
    FakeHistMgr* histMgr = nullptr;
    FakeLayoutHandler* layoutHandler = nullptr;
    FakeNavCtrlMgr* navCtrlMgr = nullptr;
    FakeBusObj* busObj = nullptr;
    FakeService* service = nullptr;
    int servicesCreated = 0;
    // The browser check's answer, and what it was asked.
    bool envCheckPasses = true;
    // Filled when a check is created, whereas the versions are added when one runs, so a check
    // that was made and not run leaves the two lists different in length.
    std::vector<CKXAxPropertySet> envCheckSettings;
    std::vector<std::u16string> envCheckVersions;
};

}  // namespace apptest
