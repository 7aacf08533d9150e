// The application's object info (type "api"): its keys configure the session and the page, its children
// fill the string cache, UI properties and messages and create the locale, layout handler, business
// object, main view, navigation controls and timer. The first one of the page completes the start-up.
#include "app/axapp.h"
#include "app/axappinternal.h"
#include "app/axclientfactory.h"
#include "app/iaxbusobj.h"
#include "app/iaxenvcheck.h"
#include "app/iaxhistmgr.h"
#include "app/iaxlayouthandler.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxview.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxtaskpane.h"
#include "foundation/typelib/ikxthreadbar.h"
#include "platform/base/codepage.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"

using axapp_detail::ReadDecimal;

namespace {

// Works on a view of the caller's text and copies nothing, so the result is valid only as long as
// that text is. Blank means the space and U+0009 to U+000D; other Unicode spaces stay. Text that
// is all blank comes back empty.
std::u16string_view Trim(std::u16string_view text) {
    const auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A child that must hold exactly one child reports any other count; the first child, when there is one.
CKXAxPropertySet* SingleChild(CKXAxPropertySet& set) {
    // Two children are reported, yet the first of them is still used; an empty set gives null,
    // which the callers test before they hand the info on.
    KX_ASSERT(set.GetChildCount() == 1);
    return set.GetChildCount() > 0 ? set.GetChild(0) : nullptr;
}

// What the installed factory makes; null, reported, when the module installed none.
template <typename Make>
auto MakeWithFactory(Make make) -> decltype(make(std::declval<IAxClientFactory&>())) {
    // The factory is asked for at each call and not kept. The return type is that of `make`, so it
    // has to be one that nullptr converts to, and each caller has to be ready for a null object.
    IAxClientFactory* factory = GetAxClientFactory();
    if (!factory) {
        KX_ASSERT_FAILED_MSG(u"No client factory is installed.");
        return nullptr;
    }
    return make(*factory);
}

}  // namespace

// Properties are read first, then the children in the order they came, then the start-up or the
// on-load state is finished. The order of the children matters: "msg" needs the locale that "nl"
// makes, "boi" the business object of "nbo", and "vi" the view of "nv".
void CKXAxApp::ProcessObjectInfo(CKXAxPropertySet& info) {
    // The client log settings ("clp") start tracing once per application and are no business of the
    // application's. Initialize does nothing once the mode is chosen; an application before this one in
    // the process ended its tracing at unload, which leaves the mode to choose again.
    CKXClientTracer& tracer = CKXClientTracer::GetInstance();
    (void)tracer.Initialize(info);
    // Left in place, the child would end in the unknown-type report of ProcessObjectInfoChild. It
    // goes before the loop, so the index noted there for "chc" still fits when CompleteStartUp
    // uses it.
    if (const int clientLog = info.FindChildByType(u"clp", 0); clientLog >= 0) info.RemoveChild(clientLog);

    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"*** CKXAxApp::ProcessObjectInfo() starts! ***");
    // CreateTimer, called for an "nt" child further down, makes the timer and switches the hooks
    // on. The info that brings the timer therefore has no start mark of its own.
    if (m_bEnablePerfHooks && m_spTimer) {
        int16_t ignored = 0;
        (void)m_spTimer->TimePopupApplet(BSTR(u""), BSTR(u"Process Object Info Start"), &ignored);
    }

    // An info of another type is reported and leaves m_bInitialized as it was, so the next "api"
    // info can still be the first one.
    if (info.GetType() != u"api") {
        KX_ASSERT_FAILED_MSG(u"Wrong propSet type in CKXAxApp::ProcessObjectInfo()");
    } else {
        // Read before the flag is set. The flag goes up before any child is processed, so an info
        // that arrived in the middle of this one would count as a later one and would not run the
        // start-up a second time.
        const bool first = !m_bInitialized;
        m_bInitialized = true;

        // The children build on these values: CreateTimer passes on the session id read from
        // "_sn", and the "up" branch looks at what "uac" decided about the ANSI controls.
        ProcessObjectInfoProperties(info);
        // Stays -1 when no "chc" child comes; CompleteStartUp then skips the browser check.
        int browserCheck = -1;
        for (int i = 0; i < info.GetChildCount(); ++i)
            ProcessObjectInfoChild(info, i, browserCheck);

        // The start-up waits for the children, because it uses what they created and may end by
        // unloading the application.
        if (first) {
            CompleteStartUp(info, browserCheck);
        } else {
            if (m_bEnablePerfHooks && m_spTimer) {
                int16_t ignored = 0;
                (void)m_spTimer->TimeGotoView(BSTR(u""), BSTR(u"Processed Object Info"), &ignored);
                (void)m_spTimer->TimePopupApplet(BSTR(u""), BSTR(u"Processed Object Info"), &ignored);
            }
            // A later info counts as loaded once the main view has an active applet or one that
            // becomes active on load. Without either, the on-load state is left alone.
            if (m_pMainView && (m_pMainView->GetActiveApplet() || m_pMainView->GetActiveAppletOnLoad())) {
                m_bObjectInfoLoaded = true;
                (void)UpdateOnloadState();
            }
        }
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"*** CKXAxApp::ProcessObjectInfo() ends! ***");
}

// A key that is absent leaves its member unchanged, so a later info may carry just what differs.
// With "dedup", the value "1" sets the flag, "0" or an empty value clears it, and a missing key
// keeps the earlier setting.
void CKXAxApp::ProcessObjectInfoProperties(const CKXAxPropertySet& info) {
    // One buffer serves all the reads below, so a value has to be used or copied before the next
    // key is read.
    std::u16string value;
    const auto read = [&](std::u16string_view key) { return info.GetProperty(key, value); };
    // The comparison is exact. "sdl" and "ieed" are switched on by "true" instead of "1", so
    // "True" or "1" would clear those two.
    const auto readFlag = [&](std::u16string_view key, bool& flag, std::u16string_view onValue = u"1") {
        if (read(key)) flag = value == onValue;
    };
    const auto readText = [&](std::u16string_view key, std::u16string& text) {
        if (read(key)) text = value;
    };

    readFlag(u"lodc", m_bLogoffOnDmnChg);
    readFlag(u"lotc", m_bLogoffOnTabClose);
    readFlag(u"dsti", m_bTabIcons);
    readText(u"ckn", m_strCookieName);
    readText(u"_sn", m_strSessionId);
    readText(u"KRN", m_strRequestNumber);
    readFlag(u"UC", m_bUseCookie);
    readFlag(u"USC", m_bUseSecureCookie);
    readText(u"pu", m_strPageURL);
    readText(u"calp", m_strCalp);
    readText(u"ui", m_strUserName);
    readText(u"n", m_name);
    readText(u"tt", m_title);
    // Right-to-left is never switched back off.
    if (read(u"dr") && platform::EqualsNoCase(value, u"RTL")) m_bIsRTL = true;
    readText(u"vfn", m_strViewFrameName);
    readFlag(u"dedup", m_bDedup);
    if (read(u"vsf")) {
        // The old frame is let go before the lookup, so a path that leads nowhere leaves no shadow
        // frame instead of the previous one.
        m_spViewShadowFrame.Reset();
        if (!CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), value, m_spViewShadowFrame.Receive()) ||
            !m_spViewShadowFrame) {
            KX_ASSERT_FAILED_MSG(u"Invalid View Shadow Frame name!");
        }
    }
    readFlag(u"iek", m_bIsExtendedKB);
    readText(u"ec", m_strEditCaption);
    readText(u"ect", m_strEditCtlType);
    readText(u"lt", m_strLoginTimestamp);
    readText(u"sdr", m_strScriptDir);
    readText(u"rqc", m_strZORCount);
    readFlag(u"sdl", m_bStandaloneClient, u"true");
    readText(u"phn", m_htmlPopupName);
    readFlag(u"pcs", m_bPopupOnClient);
    readFlag(u"phd", m_bPopupPlainFrame);
    readText(u"cks", m_strLayoutKeyPrefix);
    // A negative number keeps CompleteStartUp from setting up the cancelable requests; 0 still
    // sets them up.
    if (read(u"cqt")) m_cancelTimeout = ReadDecimal(value);
    if (read(u"sdf")) CKXAxUIProperty::SetProperty(u"StrictDateFormat", value);
    readFlag(u"ieed", m_bDayCheck, u"true");
    if (read(u"uac")) {
        // The server offers ANSI controls for one code page: the system's own.
        const int32_t codePage = ReadDecimal(value);
        uint32_t charSet = 0;
        // All three tests must pass before either property is written. A value of 1252 has an
        // effect only on a system whose ANSI code page is 1252 and for which a character set is
        // found; otherwise both properties keep what they had.
        if (codePage != 0 && static_cast<uint32_t>(codePage) == platform::GetACP() &&
            platform::CharSetFromCodePage(static_cast<uint32_t>(codePage), charSet)) {
            // This value is also the mark by which the "up" branch recognises that CharSet must
            // not be overwritten.
            CKXAxUIProperty::SetProperty(u"UseANSIControls", u"TRUE");
            CKXAxUIProperty::SetProperty(u"CharSet", platform::ToU16(charSet));
        }
    }
    if (read(u"plz")) {
        // The list is kept twice: as it came, for readers of the UI property, and split into the
        // map below.
        CKXAxUIProperty::SetProperty(u"PhoneLeadingZero", value);
        CKXAtlStringArray countries;
        CKXAxUtil::TokenizeString(value, u",", countries);
        // The map serves as a set of country codes, its values being empty. An entry " 39" becomes
        // "+39", "+7" stays as it is and a blank entry is dropped. Codes of earlier infos remain,
        // as nothing is cleared here.
        for (const std::u16string& country : countries) {
            std::u16string code(Trim(country));
            if (!code.empty() && code.front() != u'+') code.insert(0, u"+");
            m_phoneLeadingZeroMap.Set(code, u"");
        }
    }
    if (read(u"tb") && m_spThreadbarSpan) (void)m_spThreadbarSpan->put_innerHTML(BSTR(value));
}

// Dispatches on the child's type. A child with bad data is reported and skipped, and the caller's
// loop goes on with the next one, so one faulty entry does not stop the rest of the info.
void CKXAxApp::ProcessObjectInfoChild(CKXAxPropertySet& info, int index, int& browserCheck) {
    CKXAxPropertySet& child = *info.GetChild(index);
    const std::u16string type = child.GetType();
    std::u16string name;
    std::u16string value;

    if (type == u"lu") {
        platform::ComPtr<IHTMLWindow2> frame;
        // The frame is resolved before the address is looked at, and both must be there before
        // anything is navigated.
        if (!child.GetProperty(u"n", name) ||
            !CKXAxUtil::GetFrameByPath(m_spTopWindow.Get(), name, frame.Receive()) || !frame) {
            KX_ASSERT_FAILED_MSG(u"Invalid target frame in CKXAxApp::ProcessObjectInfo()");
        } else if (!child.GetProperty(u"v", value) || value.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid URL in CKXAxApp::ProcessObjectInfo()!");
        } else {
            (void)NavigateToURL(value, frame.Get());
        }
    } else if (type == u"ss") {
        if (child.GetProperty(u"v", value)) {
            (void)SetAxStyle(value);
        } else {
            KX_ASSERT_FAILED_MSG(u"Invalid CSS file name in CKXAxApp::ProcessObjectInfo()!");
        }
    } else if (type == u"tn") {
        // The same rule holds for "tn", "msg", "rct" and "up": the name must be present and not
        // empty, while the value must be present but may be empty.
        if (!child.GetProperty(u"n", name) || name.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid tree node name in CKXAxApp::ProcessObjectInfo()!");
        } else if (!child.GetProperty(u"v", value)) {
            KX_ASSERT_FAILED_MSG(u"Invalid tree node caption in CKXAxApp::ProcessObjectInfo()!");
        } else {
            m_treeNodeCaptionMap.Set(name, value);
        }
    } else if (type == u"msg") {
        if (!child.GetProperty(u"n", name) || name.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid message code in CKXAxApp::ProcessObjectInfo()!");
        } else if (!child.GetProperty(u"v", value)) {
            KX_ASSERT_FAILED_MSG(u"Invalid message text in CKXAxApp::ProcessObjectInfo()!");
        } else {
            // The text goes to the locale, so an "nl" child must have come first; without a locale
            // AddMessage drops the text.
            AddMessage(name, value);
        }
    } else if (type == u"rct") {
        if (!child.GetProperty(u"n", name) || name.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid row counter template name in CKXAxApp::ProcessObjectInfo()!");
        } else if (!child.GetProperty(u"v", value)) {
            KX_ASSERT_FAILED_MSG(u"Invalid row counter template in CKXAxApp::ProcessObjectInfo()!");
        } else {
            m_rowCounterTemplateMap.Set(name, value);
        }
    } else if (type == u"up") {
        if (!child.GetProperty(u"n", name) || name.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid UI property name in CKXAxApp::ProcessObjectInfo()!");
        } else if (!child.GetProperty(u"v", value)) {
            KX_ASSERT_FAILED_MSG(u"Invalid UI property in CKXAxApp::ProcessObjectInfo()!");
        } else {
            // The character set that "uac" chose for the ANSI controls stays.
            std::u16string ansiControls;
            // If "uac" stored the character set "128", a later "up" child with CharSet "0" is
            // ignored. Other names are set as usual, and so is CharSet while UseANSIControls is
            // not exactly "TRUE".
            const bool keepCharSet = name == u"CharSet" &&
                                     CKXAxUIProperty::GetProperty(u"UseANSIControls", ansiControls) &&
                                     ansiControls == u"TRUE";
            if (!keepCharSet) CKXAxUIProperty::SetProperty(name, value);
        }
    } else if (type == u"sc") {
        if (child.GetProperty(u"v", value)) {
            AppendStringCache(value);
        } else {
            KX_ASSERT_FAILED_MSG(u"Invalid string cache in CKXAxApp::ProcessObjectInfo()!");
        }
    } else if (type == u"ril") {
        ClearIconMaps();
    } else if (type == u"il") {
        CreateIconMap(child);
    } else if (type == u"hl") {
        CreateHierBitMap(child);
    } else if (type == u"ncm") {
        std::u16string size;
        if (!child.GetProperty(u"msz", size) || size.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid cache size in CKXAxApp::ProcessObjectInfo()!");
            // A missing size is reported but does not cost the page its layout handler, which is
            // then made with a cache size of 1.
            size = u"1";
        }
        m_pLayoutHandler = MakeWithFactory(
            [&](IAxClientFactory& factory) { return factory.CreateLayoutHandler(*this, ReadDecimal(size)); });
    } else if (type == u"nl") {
        // CreateLocale also returns true when a locale exists already. A second "nl" is reported,
        // yet its info still reaches the existing locale.
        if (CreateLocale()) {
            if (CKXAxPropertySet* localeInfo = SingleChild(child)) m_pLocale->ProcessObjectInfo(*localeInfo);
        }
    } else if (type == u"nbo") {
        // A main view that works on the old business object is cleared before the assignment below
        // replaces that object; otherwise it would go on using one that the application has given
        // up.
        if (m_pBusObj) {
            if (m_pMainView && m_pMainView->GetBusObj() == m_pBusObj.get()) {
                ClearMainView();
            } else {
                KX_ASSERT_FAILED_MSG(u"Main View and BusObj mismatch in CKXAxApp::ProcessObjectInfo()");
            }
        }
        m_pBusObj =
            MakeWithFactory([this](IAxClientFactory& factory) { return factory.CreateBusObj(*this); });
        // Called whether or not the object could be made, so a wrong number of children is
        // reported in both cases.
        CKXAxPropertySet* busObjInfo = SingleChild(child);
        if (m_pBusObj && busObjInfo) m_pBusObj->ProcessObjectInfo(*busObjInfo);
    } else if (type == u"boi") {
        // The value names the zone the update is meant for. A matching zone is processed, another
        // non-empty one is reported, and an empty one that does not match is passed over in
        // silence.
        value = child.GetValue();
        if (m_pBusObj && value == m_pBusObj->GetZone()) {
            m_pBusObj->ProcessObjectInfo(child);
        } else if (!value.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid BusObj zone!");
        }
    } else if (type == u"nv") {
        // The return ends this child only; the remaining children of the info are still processed.
        if (child.GetPropertyOrEmpty(u"imv") != u"1") {
            KX_ASSERT_FAILED_MSG(u"Can not support non Main View in CKXAxApp::ProcessObjectInfo()!");
            return;
        }
        if (m_pMainView) ClearMainView();
        m_pMainView =
            MakeWithFactory([this](IAxClientFactory& factory) { return factory.CreateView(*this); });
        CKXAxPropertySet* viewInfo = SingleChild(child);
        if (!m_pMainView) return;
        // Taken before the view processes its info, so it describes the layout as it stood when
        // the child arrived.
        const bool cached =
            m_pLayoutOnload && m_pLayoutHandler && m_pLayoutHandler->GetCacheSource(AxLayoutTypeViewE) == 1;
        // The view must have its info before it is asked below whether its layout may be cached
        // and what it is called.
        if (viewInfo) m_pMainView->ProcessObjectInfo(*viewInfo);
        // A layout that may not stay cached is shown anew instead of from the cache frame it came from.
        if (!m_pMainView->IsLayoutCacheable() && (m_bParallelLayoutLoad || cached)) {
            // The pending on-load work belongs to the layout being given up, so it goes before the
            // new one is requested. The layout is then marked as not cacheable ahead of
            // ShowLayout, so that the request already follows the new setting.
            m_pLayoutOnload.reset();
            if (m_pLayoutHandler) {
                const std::u16string viewName = m_pMainView->GetName();
                m_pLayoutHandler->SetLayoutCacheable(AxLayoutTypeViewE, viewName, nullptr, false);
                (void)m_pLayoutHandler->ShowLayout(AxLayoutTypeViewE, viewName, nullptr);
            }
        }
    } else if (type == u"vi") {
        // Works like "boi", but the zone is compared with that of the business object the main
        // view uses.
        value = child.GetValue();
        IAxBusObj* viewBusObj = m_pMainView ? m_pMainView->GetBusObj() : nullptr;
        if (viewBusObj && value == viewBusObj->GetZone()) {
            m_pMainView->ProcessObjectInfo(child);
        } else if (!value.empty()) {
            KX_ASSERT_FAILED_MSG(u"Invalid View info in CKXAxApp::ProcessObjectInfo()!");
        }
    } else if (type == u"nncm") {
        KX_ASSERT(!m_pNavCtrlMgr);
        m_pNavCtrlMgr =
            MakeWithFactory([this](IAxClientFactory& factory) { return factory.CreateNavCtrlMgr(*this); });
        CKXAxPropertySet* navInfo = SingleChild(child);
        if (m_pNavCtrlMgr && navInfo) m_pNavCtrlMgr->ProcessObjectInfo(*navInfo);
    } else if (type == u"nci") {
        if (m_pNavCtrlMgr) {
            m_pNavCtrlMgr->ProcessObjectInfo(child);
        } else {
            KX_ASSERT_FAILED();
        }
    } else if (type == u"ueoi") {
        // Each external object is asked in turn; a failing one does not keep the others from their
        // update.
        for (const auto& entry : m_extObjectMap) {
            if (entry.Value()) {
                (void)entry.Value()->UpdateExtObjectInfo();
            } else {
                KX_ASSERT_FAILED();
            }
        }
    } else if (type == u"eoi") {
        // An object that is not registered under this name is skipped without a report.
        const platform::ComPtr<IKXExtObject>* object = m_extObjectMap.Find(child.GetPropertyOrEmpty(u"eoi"));
        if (object && *object) {
            if (CKXAxPropertySet* objectInfo = SingleChild(child)) {
                platform::ComPtr<IKXPropertySet> readOnly;
                if (SUCCEEDED(CKXCoPropertySet::ShareConstDataWithNewCOM(*objectInfo, readOnly.Receive())))
                    (void)(*object)->ProcessObjectInfo(readOnly.Get());
            }
        }
    } else if (type == u"nt") {
        (void)CreateTimer(child);
    } else if (type == u"cmv") {
        ClearMainView();
    } else if (type == u"ssh") {
        CKXAxPropertySet::Position position;
        // The first call passes true to begin at the first property, the later ones false to go on
        // from `position`. The entries are added to those of earlier infos.
        for (bool more = child.GetNextProperty(true, name, value, position); more;
             more = child.GetNextProperty(false, name, value, position)) {
            m_serviceShadowMap.Set(name, value);
        }
    } else if (type == u"tblinks") {
        // Without a thread bar the links are ignored. Moving them takes them out of this child and
        // not out of the info, so the indexes of the caller's loop stay right.
        if (m_spThreadbar && child.GetChildCount() > 0) {
            platform::ComPtr<IKXPropertySet> links;
            if (SUCCEEDED(CKXCoPropertySet::MoveChildIntoNewCOM(child, 0, links.Receive()))) {
                (void)m_spThreadbar->ProcessObjectInfo(links.Get());
                (void)m_spThreadbar->UpdateThreadBar();
            }
        }
    } else if (type == u"chc") {
        // Just the index is noted, because the check has to wait for the end of the start-up. Of
        // several such children the last one counts, and a later info's is not run.
        browserCheck = index;
    } else {
        KX_ASSERT_FAILED_MSG(u"Unkown propSet type in CKXAxApp::ProcessObjectInfo()!");
    }
}

// Runs for the first info of the page, after its children. The browser check comes last, since its
// result decides between loading the file info and unloading the application.
void CKXAxApp::CompleteStartUp(CKXAxPropertySet& info, int browserCheck) {
    KX_ASSERT(!m_pHistoryMgr);
    m_pHistoryMgr =
        MakeWithFactory([this](IAxClientFactory& factory) { return factory.CreateHistMgr(*this); });
    if (m_pHistoryMgr) m_pHistoryMgr->Initialize();

    LoadLocaleUIProperties();
    // The popup code reads this member to tell browser versions and systems apart, so it has to be
    // filled before a popup is sized or closed.
    m_strUserAgent = GetUserAgent();

    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXApp> appInterface;
    if (FAILED(GetCOMObject(face.Receive())) || !face || FAILED(face.As(&appInterface))) KX_ASSERT_FAILED();
    // A command manager exists once the client site was set; without one there is nothing to initialise.
    if (m_spCmdMgr) {
        (void)m_spCmdMgr->Initialize(appInterface.Get(), VARIANT_FALSE);
    } else {
        KX_ASSERT_FAILED();
    }

    if (m_cancelTimeout >= 0) {
        const bool running = CreateCancelRPCAdmin();
        KX_ASSERT_MSG(running, u"Cancelable RPC ADMIN Threads and Events cannot be created");
    }

    // The start request tells the web engine the browser's window handles.
    CKXAxPropertySet request;
    // The handle travels as a decimal number: a window handle of 0x10A2C is sent as "68140".
    request.SetProperty(u"ZORBHWND",
                        platform::Format(u"%I64d", reinterpret_cast<intptr_t>(m_hTopLevelBrowserWnd)));
    request.SetProperty(u"ZORDIC", u"true");
    request.SetProperty(u"ZORTABWND",
                        platform::Format(u"%I64d", reinterpret_cast<intptr_t>(m_hShellBrowserWnd)));
    // The reply is not read, and a failed request does not hold up the start-up.
    CKXAxPropertySet reply;
    (void)CallZOR(this, request, reply);

    bool mayContinue = true;
    if (browserCheck >= 0 && browserCheck < info.GetChildCount()) {
        std::u16string version;
        if (!info.GetProperty(u"vs", version) || version.empty())
            KX_ASSERT_FAILED_MSG(u"Failed to retrieve Version string!");
        const CKXAxPropertySet& settings = *info.GetChild(browserCheck);
        std::unique_ptr<IAxEnvCheck> check = MakeWithFactory(
            [&](IAxClientFactory& factory) { return factory.CreateEnvCheck(*this, settings); });
        // A check that could not be created counts as passed; only one that ran and returned false
        // leads to the logoff.
        mayContinue = !check || check->Run(version, m_bIsRTL);
    }
    if (mayContinue) {
        LoadFileInfo();
    } else {
        UnloadApp(AxUnloadMode::Logoff);
    }
}

void CKXAxApp::AddMessage(std::u16string_view code, std::u16string_view text) {
    if (!m_pLocale) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApp::AddMessage - m_pLocale is NULL.");
        return;
    }
    m_pLocale->AddLocalString(code, text);
}

// Both members are set at the very end, so a failure on the way leaves m_pLocale null and a later
// "nl" child can try again.
bool CKXAxApp::CreateLocale() {
    if (m_pLocale) {
        KX_ASSERT_FAILED();
        return true;
    }
    platform::ComPtr<IAxLocale> locale;
    const HRESULT created =
        CoCreateInstance(CLSID_AxLocale, IAxLocale::kIid, reinterpret_cast<void**>(locale.Receive()));
    if (FAILED(created) || !locale) {
        KX_ASSERT_FAILED();
        return false;
    }
    IAxClientFactory* factory = GetAxClientFactory();
    IAxLocaleObject* localeObject = factory ? factory->GetLocaleObject(locale.Get()) : nullptr;
    if (!localeObject) {
        KX_ASSERT_FAILED();
        return false;
    }
    // Holds the reference to the COM object that belongs to m_pLocale, and so must stay set as
    // long as m_pLocale is used.
    m_spLocaleObject = locale;
    m_pLocale = localeObject;
    m_pLocale->SetApp(this);
    return true;
}

// Makes the one timer, gives it the hook settings, the application and the session id, and then
// switches the hooks on. A second request is refused and leaves the first timer working.
bool CKXAxApp::CreateTimer(const CKXAxPropertySet& settings) {
    if (m_spTimer) {
        KX_ASSERT_FAILED();
        return false;
    }
    std::u16string encoded;
    settings.EncodeAsString(encoded, false);
    const HRESULT created =
        CoCreateInstance(CLSID_AxTimer, IAxTimer::kIid, reinterpret_cast<void**>(m_spTimer.Receive()));
    if (FAILED(created) || !m_spTimer) {
        KX_ASSERT_FAILED();
        // Emptied so that the tests of m_spTimer elsewhere see no timer and a later "nt" child may
        // try again.
        m_spTimer.Reset();
        return false;
    }
    int16_t taken = 0;
    const HRESULT hooked = m_spTimer->CreateTimerHookMap(BSTR(encoded), &taken);
    KX_ASSERT(SUCCEEDED(hooked));
    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXApp> appInterface;
    if (SUCCEEDED(GetCOMObject(face.Receive())) && face) (void)face.As(&appInterface);
    const HRESULT applied = m_spTimer->SetApplication(appInterface.Get());
    KX_ASSERT(SUCCEEDED(applied));
    const HRESULT hr = m_spTimer->SetSessionId(BSTR(m_strSessionId));
    KX_ASSERT(SUCCEEDED(hr));
    m_bEnablePerfHooks = true;
    // Creation and this last call decide the result; a failure to set the hook map or the
    // application is reported but does not make it false.
    return SUCCEEDED(hr);
}

// Loads the UI properties from the top document's style sheets whose address contains `name`.
// Sheets are not added here: a name found in none of them loads nothing and still returns true.
bool CKXAxApp::SetAxStyle(std::u16string_view name) {
    if (!m_spTopDoc) {
        KX_ASSERT_FAILED();
        return true;
    }
    const auto fail = [](std::u16string_view message) {
        KX_ASSERT_FAILED_MSG(message);
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"%s", message);
        return false;
    };

    platform::ComPtr<IHTMLStyleSheetsCollection> sheets;
    if (FAILED(m_spTopDoc->get_styleSheets(sheets.Receive())) || !sheets)
        return fail(u"CKXAxApp::SetAxStyle - failed to retrieve the stylesheet object.");
    int32_t count = 0;
    if (FAILED(sheets->get_length(&count)))
        return fail(u"CKXAxApp::SetAxStyle - failed to retrieve the count of style sheets.");

    bool result = true;
    for (int32_t i = 0; i < count; ++i) {
        VARIANT item;
        if (FAILED(sheets->item(VARIANT(i), &item)))
            return fail(u"CKXAxApp::SetAxStyle - method call IHTMLStyleSheetsCollection::raw_item failed");
        platform::ComPtr<IHTMLStyleSheet> sheet;
        // The collection hands each sheet out as an IDispatch inside a VARIANT, so the type and
        // the pointer are tested before the sheet's interface is queried.
        if (item.vt() != VT_DISPATCH || !item.pdispVal() ||
            FAILED(platform::QueryInterfaceTo(item.pdispVal(), &sheet)))
            return fail(u"CKXAxApp::SetAxStyle - failed to retrieve the style sheet.");
        BSTR href;
        if (FAILED(sheet->get_href(&href)))
            return fail(u"CKXAxApp::SetAxStyle - failed to retrieve the HREF property of the style sheet");
        // The name may stand anywhere in the address, with matching case: "theme.css" finds a
        // sheet at "files/theme.css". If several sheets match, each is loaded and the last one
        // gives the result.
        if (href.Text().find(name) != std::u16string::npos)
            result = CKXAxUIProperty::LoadStyleSheet(sheet.Get());
    }
    return result;
}

void CKXAxApp::ClearIconMaps() { m_iconMapMap.Reset(); }
