// The application's state dump: its rows in declaration order, the optional ones only when their member
// holds something, and the value forms of each kind of member.
#include "app_fixture.h"
#include "face_fakes.h"
#include "foundation/axutil.h"

namespace apptest {
namespace {

// Dump() builds a new property set from the app as it stands at the call. A test therefore takes
// it after its setup, and holds it in a local while reading rows through the pointers FindRow
// returns.
class DumpTest : public AppTest {
protected:
    CKXAxPropertySet Dump() { return DumpOf(*app); }
};

// Start() is not called here, so the app has been given no object info and the optional rows must
// be absent.
TEST_F(DumpTest, BeforeAnyObjectInfoOnlyTheFixedRowsAreWritten) {
    CKXAxPropertySet dump = Dump();

    // The comparison covers order as well as presence. A member added to the fixed part of the
    // dump has to be entered here at the same position, and m_spTimer stands twice because the
    // dump writes two rows for it.
    const std::vector<std::u16string> expected = {
        u"m_name",
        u"m_spLocale",
        u"m_spTimer",
        u"m_spTimer",
        u"m_spPopupWin",
        u"m_htmlPopupName",
        u"m_pPopup",
        u"m_bEnableRecording",
        u"m_bURLRefreshView",
        u"m_bHasViewShadow",
        u"m_bInitialized",
        u"m_oldActCtrlName",
        u"m_oldActApltName",
        u"m_hAsyncWin",
        u"m_pAsyncWinProc",
        u"m_bObjectInfoLoaded",
        u"m_spAlarmMgr",
        u"m_spShadow",
        u"m_spCAS",
        u"m_spCmdMgr",
        u"m_pLayoutHandler",
        u"m_pHistoryMgr",
        u"m_bUseCookie",
        u"m_bSessionOK",
        u"m_strCookieName",
        u"m_strSessionId",
        u"m_bEnableURLToGo",
        u"m_bGotoURL",
        u"m_strURL",
        u"m_strURLViewName",
        u"m_strURLBusObjZone",
        u"m_spURLTarget",
        u"m_strZORCount",
        u"m_strPageURL",
        u"m_bIsRTL",
        u"m_bIsExtendedKB",
        u"m_strMainViewFrameName",
        u"m_strEditCaption",
        u"m_strEditCtlType",
        u"m_strLoginTimestamp",
        u"m_strScriptDir",
        u"m_strViewFrameName",
        u"m_pendingViewShadowCnt",
        u"m_spViewFrame",
        u"m_bEnablePerfHooks",
        u"m_spTopWindow",
        u"m_spTopDoc",
        u"m_bUnloaded",
        u"m_nMsgTimer",
        u"m_bUpdatingTB",
        u"m_spRPC",
        u"m_spMenu",
        u"m_spThreadbar",
        u"m_spViewShadowFrame",
        u"m_bEventCancellationFlag",
        u"m_deferObjectInfoCnt",
        u"m_title",
        u"m_bAsyncRPCInitialized",
        u"m_hAsyncRPCEvent",
        u"m_hAsyncRPCShutdownEvent",
        u"m_asyncRPCArgs",
        u"m_bStandaloneClient",
        u"m_systemInfo",
    };
    EXPECT_EQ(RowIds(dump), expected);

    // The popup's row has rows of its own. An enum member shows the enumerator's name as its value
    // and the enum's name as its type.
    CKXAxPropertySet* popup = FindRow(dump, u"m_pPopup");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetType(), u"CKXPopup");
    EXPECT_EQ(RowValue(*popup, u"m_eState"), u"PopupUnloadedE");
    EXPECT_EQ(FindRow(*popup, u"m_eState")->GetType(), u"AxPopupStateEnum");

    // Interfaces are reported as set or not; the timer twice, under both its types.
    EXPECT_EQ(RowValue(dump, u"m_spTopWindow"), u"TRUE");
    EXPECT_EQ(RowValue(dump, u"m_spCAS"), u"FALSE");
    EXPECT_EQ(RowValue(dump, u"m_bEnableURLToGo"), u"TRUE");
    // Two rows share the ID m_spTimer, so a lookup by ID cannot tell them apart. The loop walks
    // the children and collects both types in row order.
    std::vector<std::u16string> timerTypes;
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        std::u16string id;
        if (dump.GetChild(i)->GetProperty(u"ID", id) && id == u"m_spTimer")
            timerTypes.push_back(dump.GetChild(i)->GetType());
    }
    EXPECT_EQ(timerTypes, (std::vector<std::u16string>{u"IAxTimer", u"CKXAxTimer"}));

    CKXAxPropertySet* job = FindRow(dump, u"m_asyncRPCArgs");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(RowValue(*job, u"m_op"), u"ZOR_ASYNC_RPC_UNDEF");
    EXPECT_EQ(RowValue(*job, u"m_outPS"), u"<no row>");  // nothing came back yet
    CKXAxPropertySet* systemInfo = FindRow(dump, u"m_systemInfo");
    ASSERT_NE(systemInfo, nullptr);
    // The processor count differs between machines, so the test asks for at least 1. If the text
    // is no number, value_or(0) turns it into 0 and the check fails.
    EXPECT_GE(platform::ParseInt32(RowValue(*systemInfo, u"dwNumberOfProcessors")).value_or(0), 1);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(DumpTest, TheStringCacheShowsItsNonEmptyStringsInOrder) {
    CKXAxPropertySet info = FirstObjectInfo();
    CKXAtlStringArray strings;
    // The empty string sits between two filled ones, which shows that it is skipped and does not
    // end the list.
    for (const char16_t* text : {u"Account", u"", u"Contact"})
        strings.Add(text);
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(strings, encoded);
    // The string cache reaches the app as a child of type sc with the encoded array in v. It must
    // be in place before Start(info) hands the object info over.
    CKXAxPropertySet* cache = info.AddNewChild();
    cache->SetType(u"sc");
    cache->SetProperty(u"v", encoded);
    Start(info);

    CKXAxPropertySet dump = Dump();
    CKXAxPropertySet* row = FindRow(dump, u"m_stringCacheArray");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetType(), u"CKXAtlStringArray");
    // Each cached string becomes the ID of a row with an empty value, so three strings go in and
    // two rows come out.
    EXPECT_EQ(RowIds(*row), (std::vector<std::u16string>{u"Account", u"Contact"}));
    EXPECT_EQ(RowValue(*row, u"Account"), u"");
}

TEST_F(DumpTest, RegisteredObjectsAreDumpedUnderTheirRegistrationNames) {
    Start();
    auto toolbar = FakeToolbar::Create(u"Own Name");
    app->AddToolbar(toolbar.Get());
    // The rename comes after registration on purpose. The row keeps the key taken by AddToolbar,
    // Own Name, while its value shows the toolbar's present name, Renamed.
    toolbar->name = u"Renamed";
    auto list = std::make_unique<CKXAtlStringArray>();
    list->Add(u"Open");
    list->Add(u"Closed");
    // The app takes ownership of the list, so the local pointer is null from here on.
    app->AddStaticPickList(u"Status", std::move(list));
    app->SetMenu(FakeMenu::Create(u"KarvMenu").Get());

    CKXAxPropertySet dump = Dump();

    CKXAxPropertySet* toolbars = FindRow(dump, u"m_toolbarMap");
    ASSERT_NE(toolbars, nullptr);
    EXPECT_EQ(RowValue(*toolbars, u"Own Name"), u"Renamed");
    EXPECT_EQ(FindRow(*toolbars, u"Own Name")->GetType(), u"IKXToolbar");
    CKXAxPropertySet* lists = FindRow(dump, u"m_staticPickCache");
    ASSERT_NE(lists, nullptr);
    // A pick list is shown as one encoded text in which each string follows its length and a star.
    // Open has 4 characters and Closed has 6, which gives 4*Open6*Closed with no separator between
    // them.
    EXPECT_EQ(RowValue(*lists, u"Status"), u"4*Open6*Closed");
    EXPECT_EQ(RowValue(dump, u"m_spMenu"), u"TRUE");
    // The layout handler and the locale came with the object info.
    EXPECT_EQ(RowValue(dump, u"m_pLayoutHandler"), u"TRUE");
    EXPECT_NE(FindRow(dump, u"m_pLocale"), nullptr);
}

TEST_F(DumpTest, ATakenDumpChangesNothing) {
    Start();
    // Nothing touches the app between the two dumps, so a difference could come only from taking
    // the first one.
    CKXAxPropertySet first = Dump();
    CKXAxPropertySet second = Dump();
    std::u16string a;
    std::u16string b;
    // Both sets are encoded with the same flag, which makes the two texts comparable as a whole.
    first.EncodeAsString(a, false);
    second.EncodeAsString(b, false);
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace apptest
