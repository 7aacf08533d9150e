// The application's state dump for test tools: one row per member of interest, in declaration order, with
// the business object and the main view adding their own rows. The dump changes nothing.
#include "app/axapp.h"
#include "app/iaxbusobj.h"
#include "app/iaxlocaleobject.h"
#include "app/iaxnavctrlmgr.h"
#include "app/iaxservice.h"
#include "app/iaxview.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/base/format.h"

namespace {

// Appends the rows of one owner: each row is a child of the owner's row.
class DumpRows {
public:
    // Keeps a reference to the owner's row and copies nothing, so that row must outlive the
    // writer. A nested level is made by wrapping the row that Owner returns in another DumpRows.
    explicit DumpRows(CKXAxPropertySet& row) : row_(row) {}

    // The other writers all come down to this call. The new row is returned so that Owner can hand
    // it on as a parent; writers of plain values discard it.
    CKXAxPropertySet& Text(std::u16string_view type, std::u16string_view id, std::u16string_view value) {
        return *CKXAxUtil::AddStateDumpMember(row_, type, id, value);
    }
    void Flag(std::u16string_view id, bool value) { (void)Text(u"bool", id, value ? u"TRUE" : u"FALSE"); }
    // Pointers, handles and interfaces are only reported as set or not.
    template <typename P>
    void Pointer(std::u16string_view type, std::u16string_view id, const P& pointer) {
        (void)Text(type, id, pointer ? u"TRUE" : u"FALSE");
    }
    // The 64-bit parameter takes int, long and the unsigned DWORD alike: a DWORD of 4294967295
    // arrives as that number and not as -1.
    void Number(std::u16string_view type, std::u16string_view id, int64_t value) {
        (void)Text(type, id, platform::Format(u"%d", value));
    }
    void String(std::u16string_view id, std::u16string_view value) { (void)Text(u"CAtlString", id, value); }
    // A row whose own rows follow as its children.
    CKXAxPropertySet& Owner(std::u16string_view type, std::u16string_view id) { return Text(type, id, u""); }
    // An enumeration by its enumerator's name; a value without a name is reported and gives no row.
    template <typename E, size_t N>
    void Enumerator(std::u16string_view type, std::u16string_view id, E value,
                    const std::pair<E, std::u16string_view> (&names)[N]) {
        // The array is taken by reference, so N is deduced and a table can grow without a change
        // here. With kPopupStates and PopupVisibleE, four entries fail to match and the fifth
        // writes the row with the value "PopupVisibleE".
        for (const auto& [enumerator, name] : names) {
            if (enumerator == value) {
                (void)Text(type, id, name);
                // Leaves the whole method, not just the loop, so that the assertion below is
                // reached only when no entry matched.
                return;
            }
        }
        KX_ASSERT_FAILED();
    }
    // The map's entries as rows of text.
    void TextMap(std::u16string_view id, const CKXAxPropertyMap<std::u16string>& map) {
        // The test has to come before Owner, which adds its row at once. An empty map therefore
        // shows as a missing row, not as a row without children.
        if (map.IsEmpty()) return;
        DumpRows entries(Owner(u"CKXAtlMapStringToString", id));
        for (const auto& entry : map)
            entries.String(entry.Key(), entry.Value());
    }
    // A copy of the set as the only child of its row.
    void Copy(std::u16string_view id, const CKXAxPropertySet& set) {
        (void)Owner(u"CKXAxPropertySet", id).AddChild(set);
    }

private:
    CKXAxPropertySet& row_;
};

// The order of the entries has no effect, as each is compared in turn. An enumerator added to the
// enumeration needs an entry here, or its row drops out of the dump with an assertion.
constexpr std::pair<AxPopupStateEnum, std::u16string_view> kPopupStates[] = {
    {PopupUnloadedE, u"PopupUnloadedE"}, {PopupHiddenE, u"PopupHiddenE"},   {PopupStartedE, u"PopupStartedE"},
    {PopupLoadedE, u"PopupLoadedE"},     {PopupVisibleE, u"PopupVisibleE"},
};

constexpr std::pair<AxLayoutTypeEnum, std::u16string_view> kLayoutTypes[] = {
    {AxLayoutTypeUnknownE, u"AxLayoutTypeUnknownE"}, {AxLayoutTypeViewE, u"AxLayoutTypeViewE"},
    {AxLayoutTypeViewPQE, u"AxLayoutTypeViewPQE"},   {AxLayoutTypePopupE, u"AxLayoutTypePopupE"},
    {AxLayoutTypePopupPQE, u"AxLayoutTypePopupPQE"}, {AxLayoutTypeScreenBarE, u"AxLayoutTypeScreenBarE"},
    {AxLayoutTypePDQE, u"AxLayoutTypePDQE"},
};

// The undefined operation is named as well, so that this value gives a row instead of an
// assertion.
constexpr std::pair<AsyncRPCOp, std::u16string_view> kAsyncRPCOps[] = {
    {ZOR_ASYNC_RPC_UNDEF, u"ZOR_ASYNC_RPC_UNDEF"},
    {ZOR_ASYNC_RPC_CONNECT, u"ZOR_ASYNC_RPC_CONNECT"},
    {ZOR_ASYNC_RPC_TERMINATE, u"ZOR_ASYNC_RPC_TERMINATE"},
};

}  // namespace

// Adds the application's row under the parent and returns it for the caller. Plain pointer members
// get a row either way, TRUE or FALSE, but a member shown with rows of its own is left out when
// its object is null or its collection is empty. A reader of the dump must take such a missing row
// as "null or empty".
CKXAxPropertySet* CKXAxApp::DumpState(CKXAxPropertySet& parent) {
    CKXAxPropertySet* row = parent.AddNewChild();
    row->SetType(u"CKXAxApp");
    DumpRows rows(*row);

    rows.String(u"m_name", m_name);
    rows.Pointer(u"IAxLocale", u"m_spLocale", m_spLocale);
    rows.Pointer(u"IAxTimer", u"m_spTimer", m_spTimer);
    // The locale's texts hang on this pointer, not on m_spLocale above. Unlike TextMap, this
    // branch writes the owner's row even when the string map is empty, so the row alone says that
    // the object exists.
    if (m_pLocale) {
        DumpRows texts(rows.Owner(u"CKXAxLocale", u"m_pLocale"));
        for (const auto& entry : m_pLocale->GetLocalStringMap())
            texts.String(entry.Key(), entry.Value());
    }
    // The timer again under its class's name, as test tools have always read it.
    rows.Pointer(u"CKXAxTimer", u"m_spTimer", m_spTimer);
    rows.Pointer(u"IHTMLWindow2", u"m_spPopupWin", m_spPopupWin);
    rows.String(u"m_htmlPopupName", m_htmlPopupName);
    // A state missing from kPopupStates costs just its own row; the flag and the two sizes still
    // follow.
    if (m_pPopup) {
        DumpRows popup(rows.Owner(u"CKXPopup", u"m_pPopup"));
        popup.Enumerator(u"AxPopupStateEnum", u"m_eState", m_pPopup->m_eState, kPopupStates);
        popup.Flag(u"m_bAutoResize", m_pPopup->m_bAutoResize);
        popup.Number(u"int", u"m_height", m_pPopup->m_height);
        popup.Number(u"int", u"m_width", m_pPopup->m_width);
    }
    rows.Flag(u"m_bEnableRecording", m_bEnableRecording);
    rows.Flag(u"m_bURLRefreshView", m_bURLRefreshView);
    rows.Flag(u"m_bHasViewShadow", m_bHasViewShadow);
    rows.Flag(u"m_bInitialized", m_bInitialized);
    rows.String(u"m_oldActCtrlName", m_oldActCtrlName);
    rows.String(u"m_oldActApltName", m_oldActApltName);
    if (!m_staticPickCache.IsEmpty()) {
        DumpRows lists(rows.Owner(u"CKXAtlMapStringToPtr", u"m_staticPickCache"));
        for (const auto& entry : m_staticPickCache) {
            // Made anew for each entry: a null list then shows as its key with an empty value and
            // cannot repeat the text of the list before it.
            std::u16string encoded;
            // The whole list is packed into one text, so that each pick list takes a single row.
            if (entry.Value()) CKXAxUtil::EncodeStringArray(*entry.Value(), encoded);
            lists.String(entry.Key(), encoded);
        }
    }
    if (m_pBusObj) m_pBusObj->DumpState(rows.Owner(u"CKXAxBusObj", u"m_pBusObj"));
    rows.Pointer(u"HWND", u"m_hAsyncWin", m_hAsyncWin);
    rows.Pointer(u"WNDPROC", u"m_pAsyncWinProc", m_pAsyncWinProc);
    if (m_pNavCtrlMgr) {
        DumpRows controls(rows.Owner(u"CKXAxNavCtrlMgr", u"m_pNavCtrlMgr"));
        // Two passes group the names, navigation controls first and then the other controls. The
        // type is not written to the rows, so their order is the one hint to it.
        for (AUTO_OBJECTTYPE type : {OBJTYPE_NAVCONTROL, OBJTYPE_CONTROL}) {
            CKXAtlStringArray names;
            m_pNavCtrlMgr->GetChildNames(type, names);
            // The name stands in the id column and the value stays empty.
            for (const std::u16string& name : names)
                controls.String(name, u"");
        }
    }
    if (m_pLayoutOnload) {
        DumpRows layout(rows.Owner(u"CKXLayoutOnload", u"m_pLayoutOnload"));
        layout.Enumerator(u"AxLayoutTypeEnum", u"m_eType", m_pLayoutOnload->m_eType, kLayoutTypes);
        layout.String(u"m_name", m_pLayoutOnload->m_name);
        layout.Pointer(u"IHTMLWindow2", u"m_spFrame", m_pLayoutOnload->m_spFrame);
        layout.String(u"m_extraInfo", m_pLayoutOnload->m_extraInfo);
    }
    rows.Flag(u"m_bObjectInfoLoaded", m_bObjectInfoLoaded);
    rows.Pointer(u"CComDispatchDriver", u"m_spAlarmMgr", m_spAlarmMgr);
    rows.Pointer(u"CComDispatchDriver", u"m_spShadow", m_spShadow);
    rows.Pointer(u"IKXCAS", u"m_spCAS", m_spCAS);
    rows.Pointer(u"IKXCommandManager", u"m_spCmdMgr", m_spCmdMgr);
    rows.Pointer(u"CKXAxLayoutHandler", u"m_pLayoutHandler", m_pLayoutHandler);
    rows.Pointer(u"CKXAxHistMgr", u"m_pHistoryMgr", m_pHistoryMgr);
    rows.Flag(u"m_bUseCookie", m_bUseCookie);
    rows.Flag(u"m_bSessionOK", m_bSessionOK);
    rows.String(u"m_strCookieName", m_strCookieName);
    rows.String(u"m_strSessionId", m_strSessionId);
    rows.Flag(u"m_bEnableURLToGo", m_bEnableURLToGo);
    rows.Flag(u"m_bGotoURL", m_bGotoURL);
    rows.String(u"m_strURL", m_strURL);
    rows.String(u"m_strURLViewName", m_strURLViewName);
    rows.String(u"m_strURLBusObjZone", m_strURLBusObjZone);
    rows.Pointer(u"IHTMLWindow2", u"m_spURLTarget", m_spURLTarget);
    rows.String(u"m_strZORCount", m_strZORCount);
    rows.String(u"m_strPageURL", m_strPageURL);
    rows.Flag(u"m_bIsRTL", m_bIsRTL);
    rows.Flag(u"m_bIsExtendedKB", m_bIsExtendedKB);
    rows.String(u"m_strMainViewFrameName", m_strMainViewFrameName);
    rows.String(u"m_strEditCaption", m_strEditCaption);
    rows.String(u"m_strEditCtlType", m_strEditCtlType);
    rows.String(u"m_strLoginTimestamp", m_strLoginTimestamp);
    rows.String(u"m_strScriptDir", m_strScriptDir);
    rows.TextMap(u"m_treeNodeCaptionMap", m_treeNodeCaptionMap);
    rows.TextMap(u"m_rowCounterTemplateMap", m_rowCounterTemplateMap);
    // Maps are registered under their own names, so the key is the map's name.
    const auto dumpMapNames = [&rows](std::u16string_view id, const auto& maps) {
        // The parameter is generic so that one body serves both maps of maps. Their entries are
        // all labelled CKXAxIconMap, those of m_hierBitmapMap too.
        if (maps.IsEmpty()) return;
        DumpRows entries(rows.Owner(u"CKXAtlMapStringToPtr", id));
        for (const auto& entry : maps) {
            // A null map is reported but keeps its row: the value repeats the key for a map that
            // is set and is empty for a null one. What the map holds is not written.
            if (!entry.Value()) KX_ASSERT_FAILED();
            (void)entries.Text(u"CKXAxIconMap", entry.Key(), entry.Value() ? entry.Key() : std::u16string());
        }
    };
    dumpMapNames(u"m_iconMapMap", m_iconMapMap);
    dumpMapNames(u"m_hierBitmapMap", m_hierBitmapMap);
    if (!m_stringCacheArray.IsEmpty()) {
        DumpRows strings(rows.Owner(u"CKXAtlStringArray", u"m_stringCacheArray"));
        for (const std::u16string& text : m_stringCacheArray) {
            // Empty texts are skipped and positions are not recorded: "a", "", "b" gives two rows,
            // "a" and "b". An array of nothing but empty texts gives the owner's row without
            // children.
            if (!text.empty()) strings.String(text, u"");
        }
    }
    rows.String(u"m_strViewFrameName", m_strViewFrameName);
    rows.Number(u"int", u"m_pendingViewShadowCnt", m_pendingViewShadowCnt);
    rows.Pointer(u"IHTMLWindow2", u"m_spViewFrame", m_spViewFrame);
    rows.Flag(u"m_bEnablePerfHooks", m_bEnablePerfHooks);
    rows.Pointer(u"IHTMLWindow2", u"m_spTopWindow", m_spTopWindow);
    rows.Pointer(u"IHTMLDocument2", u"m_spTopDoc", m_spTopDoc);
    if (!m_toolbarMap.IsEmpty()) {
        DumpRows toolbars(rows.Owner(u"CKXAtlMapStringToPtr", u"m_toolbarMap"));
        for (const auto& entry : m_toolbarMap) {
            // Declared inside the loop, so that a null toolbar cannot show the name of the one
            // before it.
            BSTR name;
            // The result is ignored on purpose of the row: a toolbar that gives no name is still
            // listed under its key.
            if (entry.Value()) (void)entry.Value()->GetName(&name);
            (void)toolbars.Text(u"IKXToolbar", entry.Key(), name.Text());
        }
    }
    if (!m_serviceMap.IsEmpty()) {
        DumpRows services(rows.Owner(u"CKXAtlMapStringToPtr", u"m_serviceMap"));
        for (const auto& entry : m_serviceMap)
            (void)services.Text(u"CKXAxService", entry.Key(), entry.Value() ? entry.Value()->GetName() : u"");
    }
    // The entries here are values, not pointers, so they need no null test as the services above
    // do.
    if (!m_altViewMap.IsEmpty()) {
        DumpRows frames(rows.Owner(u"CKXAtlMapStringToPtr", u"m_altViewMap"));
        for (const auto& entry : m_altViewMap)
            (void)frames.Text(u"CKXAxView", entry.Key(), entry.Value().m_rows);
    }
    if (m_pMainView) m_pMainView->DumpState(rows.Owner(u"CKXAxView", u"m_pMainView"));
    rows.Flag(u"m_bUnloaded", m_bUnloaded);
    rows.Number(u"long", u"m_nMsgTimer", m_nMsgTimer);
    rows.Flag(u"m_bUpdatingTB", m_bUpdatingTB);
    if (!m_preferencesMap.IsEmpty()) {
        DumpRows preferences(rows.Owner(u"CKXAtlMapStringToString", u"m_preferencesMap"));
        for (const auto& entry : m_preferencesMap)
            preferences.String(entry.Key(), entry.Value());
    }
    rows.Pointer(u"Irpcconnect", u"m_spRPC", m_spRPC);
    // The row is called m_spMenu, but what it reports is whether m_menuMap gives a menu under
    // "KarvMenu".
    rows.Pointer(u"IKXAppMenu", u"m_spMenu", m_menuMap.Find(u"KarvMenu"));
    rows.Pointer(u"IKXThreadBar", u"m_spThreadbar", m_spThreadbar);
    rows.Pointer(u"IHTMLWindow2", u"m_spViewShadowFrame", m_spViewShadowFrame);
    rows.Flag(u"m_bEventCancellationFlag", m_bEventCancellationFlag);
    rows.Number(u"int", u"m_deferObjectInfoCnt", m_deferObjectInfoCnt);
    // Nothing is written when no object info is held. Otherwise the set goes in as a copy, one
    // level below its row.
    if (const CKXAxPropertySet* held = GetHeldObjectInfo()) rows.Copy(u"m_pDeferredObjectInfo", *held);
    rows.String(u"m_title", m_title);
    rows.Flag(u"m_bAsyncRPCInitialized", m_bAsyncRPCInitialized);
    rows.Pointer(u"HANDLE", u"m_hAsyncRPCEvent", m_hAsyncRPCEvent);
    rows.Pointer(u"HANDLE", u"m_hAsyncRPCShutdownEvent", m_hAsyncRPCShutdownEvent);
    {
        // The enclosing block ends the lock's life before the remaining rows are written. The
        // arguments are dereferenced without a test, so they must exist whenever the state is
        // dumped.
        DumpRows job(rows.Owner(u"AsyncRPCArgs", u"m_asyncRPCArgs"));
        // While a job is out the worker thread writes its results: they are shown once it has cleared the
        // slot, which publishes them.
        AsyncRPCArgs& args = *m_asyncRPCArgs;
        // Held for the whole block, the copying of the reply included.
        const std::lock_guard guard(args.m_lock);
        // Read once into a local, so that the row for m_op and the decision about the results rest
        // on the same value even if the worker clears the slot meanwhile. The acquire order makes
        // visible what the worker wrote before a release store of the value read here.
        const AsyncRPCOp op = args.m_op.load(std::memory_order_acquire);
        // With ZOR_ASYNC_RPC_CONNECT in the slot, m_outPS gets no row and m_bRetVal shows FALSE
        // whatever they hold; with either of the other two operations both are read.
        const bool resultsReadable = op != ZOR_ASYNC_RPC_CONNECT;
        job.Enumerator(u"AsyncRPCOp", u"m_op", op, kAsyncRPCOps);
        // These four texts are shown for any operation, as they do not depend on resultsReadable.
        job.String(u"m_strQuery", args.m_strQuery);
        job.String(u"m_strPageURL", args.m_strPageURL);
        job.String(u"m_strSessionCookie", args.m_strSessionCookie);
        job.String(u"m_strUA", args.m_strUA);
        const CKXAxPropertySet& reply = args.m_outPS;
        // The flag is tested first, so that the reply is not touched while the worker may be
        // writing it; binding the reference above reads nothing. A reply without properties and
        // children gives no row.
        if (resultsReadable && (reply.GetPropertyCount() > 0 || reply.GetChildCount() > 0))
            job.Copy(u"m_outPS", reply);
        // FALSE can mean a failed job or results not yet readable; the m_op row tells which.
        job.Flag(u"m_bRetVal", resultsReadable && args.m_bRetVal);
    }
    rows.Flag(u"m_bStandaloneClient", m_bStandaloneClient);
    // Needs no block of its own, since no further row is added to the application's row after it.
    DumpRows systemInfo(rows.Owner(u"SYSTEM_INFO", u"m_systemInfo"));
    systemInfo.Number(u"DWORD", u"dwNumberOfProcessors", m_systemInfo.dwNumberOfProcessors);
    return row;
}
