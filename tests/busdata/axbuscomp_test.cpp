// The business component: object info and field descriptors, the record cache, the sinks' cursors, reads
// of the cache with their errors, and the state dump.
#include "bus_fixture.h"
#include "busdata/axfield.h"
#include "foundation/axprops.h"
#include "platform/com/script_object.h"

namespace busdata_test {
namespace {

// Each test gets a fresh fixture, and with it the component "Account" as
// ObjectInfoBuildsFieldsAndRecordCache pins it down: seven fields, three records, active row 0.
// Many row numbers and field indexes expected further on rest on that data, so changing it means
// changing them too.
class BusCompTest : public BusDataTest {
protected:
    BusCompTest() { Start(); }

    // Applies more object info to the component "Account".
    void Update(const CKXAxPropertySet& info) {
        // The caller's set is const, so the id goes into a copy. The value "1" is the id of
        // "Account"; info that carries another id is refused, as
        // ObjectInfoOfAnotherTypeOrComponentChangesNothing shows with "2".
        CKXAxPropertySet copy(info);
        copy.SetValue(u"1");
        Account().ProcessObjectInfo(copy);
    }

    // Shared by the sinks a test creates. As a fixture member it outlives the sinks declared in a
    // test's body, which hold on to it.
    std::vector<std::string> log;
};

TEST_F(BusCompTest, NewComponentHasNoRowsAndEveryCapabilityButAssociation) {
    CKXAxBusComp busComp(*app);
    // -1 stands for "no row", since 0 is already the first row. The row count of 0 means little
    // here, because IsNumRowsKnown() is still false.
    EXPECT_EQ(-1, busComp.GetActiveRow());
    EXPECT_EQ(-1, busComp.GetCurRowNum());
    EXPECT_EQ(0, busComp.GetNumRows());
    EXPECT_FALSE(busComp.IsNumRowsKnown());
    EXPECT_FALSE(busComp.CanAssociate());
    EXPECT_TRUE(busComp.CanDelete() && busComp.CanInsert(false) && busComp.CanInsert(true) &&
                busComp.CanMerge() && busComp.CanQuery() && busComp.CanUpdate(false) &&
                busComp.CanUpdate(true));
    EXPECT_FALSE(busComp.IsCommitPending());
    EXPECT_EQ(0xffu, busComp.GetEventMask());
}

TEST_F(BusCompTest, ObjectInfoBuildsFieldsAndRecordCache) {
    CKXAxBusComp& account = Account();
    EXPECT_EQ(u"Account", account.GetName());
    EXPECT_EQ(&BusObj(), account.GetBusObj());
    ASSERT_EQ(7u, account.GetFieldCount());
    const CKXAxField* amount = account.FindField(u"Amount");
    ASSERT_NE(nullptr, amount);
    EXPECT_EQ(u"currency", amount->m_dataType);
    EXPECT_EQ(u"Currency|ExchDate", amount->m_currField);
    EXPECT_EQ(2, amount->m_scale);
    // Indexes count from 0 in the order of the field list: Id 0, Name 1, Amount 2, up to Created
    // 6. The same index picks the field's value out of a record.
    EXPECT_EQ(2u, amount->m_index);
    EXPECT_EQ(&account, amount->m_pBusComp);
    EXPECT_EQ(5, account.GetFieldIndex(u"Primary"));
    // Field names are matched with case, so "primary" does not find "Primary".
    EXPECT_EQ(-1, account.GetFieldIndex(u"primary"));

    EXPECT_EQ(3, account.GetRecordCount());
    // Record 1 is the second one. Its seven values line up with the fields, and empty ones keep
    // their place: ExchDate between EUR and N, and Created at the end.
    EXPECT_EQ("[1-B|Beta|20|EUR||N|]", Joined(account.GetRecord(1)));
    EXPECT_EQ(0, account.GetActiveRow());
    EXPECT_EQ(0, account.GetCurRowNum());
    EXPECT_EQ(3, account.GetNumRows());
    EXPECT_TRUE(account.IsNumRowsKnown());

    std::vector<std::u16string> names;
    // EnumFields(true) starts over and EnumFields(false) moves on until it returns null. The
    // position is kept in the component, not by the caller, so a second walk begun inside this
    // loop would disturb the first.
    for (CKXAxField* field = account.EnumFields(true); field; field = account.EnumFields(false))
        names.push_back(field->m_name);
    EXPECT_EQ((std::vector<std::u16string>{u"Id", u"Name", u"Amount", u"Currency", u"ExchDate", u"Primary",
                                           u"Created"}),
              names);
    EXPECT_EQ(0u, asserts.count());
}

// A row number or count beyond what the client counts with is an error of the reply: not used.
TEST_F(BusCompTest, RecordListRowNumbersBeyondTheClientsRangeAreNotUsed) {
    CKXAxBusComp busComp(*app);
    // Gives the counters good values first, so that the loop can tell a refused number, which
    // leaves 10 and 4 standing, from one that was wrapped, cut to the limit or read as 0.
    busComp.ProcessRecordList(Set(u"rl", {{u"nmr", u"10"}, {u"atr", u"0"}, {u"crnm", u"4"}}));
    // The accepted range is a thousand million either way, narrower than 32 bits: 1000000001 and
    // -2147483648 both fit an int32_t and are refused all the same. The next list shows that the
    // two limits themselves are taken.
    for (const char16_t* text : {u"2147483648", u"-2147483648", u"1000000001", u"-99999999999"}) {
        busComp.ProcessRecordList(Set(u"rl", {{u"nmr", text}, {u"atr", u"0"}, {u"crnm", text}}));
        EXPECT_EQ(busComp.GetNumRows(), 10) << Utf8(text);
        EXPECT_EQ(busComp.GetCurRowNum(), 4) << Utf8(text);
    }
    busComp.ProcessRecordList(
        Set(u"rl", {{u"nmr", u"-1000000000"}, {u"atr", u"0"}, {u"crnm", u"1000000000"}}));
    EXPECT_EQ(busComp.GetNumRows(), -1'000'000'000);
    EXPECT_EQ(busComp.GetCurRowNum(), 1'000'000'000);

    // An active row outside them names no row of the list.
    for (const char16_t* text : {u"2147483647", u"-2147483648", u"1000000001", u"-2", u"99999999999"}) {
        // Sets the active row back to 3 before each bad text, so the -1 that follows must come
        // from that text and not from the pass before. A bad active row thus ends as "none",
        // whereas a bad count keeps its old value. -2 is refused too, as only -1 means no row.
        busComp.ProcessRecordList(Set(u"rl", {{u"nmr", u"10"}, {u"atr", u"3"}, {u"crnm", u"4"}}));
        busComp.ProcessRecordList(Set(u"rl", {{u"nmr", u"10"}, {u"atr", text}, {u"crnm", u"4"}}));
        EXPECT_EQ(busComp.GetActiveRow(), -1) << Utf8(text);
    }
    // The largest row number is taken although the list tells of 10 rows and carries no record.
    // The active row is not checked against the cache here; a later read reports it, as
    // ShortRecordsAndRowsOutsideTheCacheAreReportedAndReadEmpty shows.
    busComp.ProcessRecordList(Set(u"rl", {{u"nmr", u"10"}, {u"atr", u"1000000000"}, {u"crnm", u"4"}}));
    EXPECT_EQ(busComp.GetActiveRow(), 1'000'000'000);
}

TEST_F(BusCompTest, RecordListReplacesTheCache) {
    struct Case {
        const char* name;
        CKXAxPropertySet list;
        std::vector<std::string> records;
        int32_t activeRow;
        int32_t numRows;
        bool numRowsKnown;
        // Messages that must be reported. An empty list is the stricter case: then no report may
        // come at all.
        std::vector<const char*> reported;
    };
    // The row count is what "nmr" says and not the number of records sent: 10 rows are known while
    // only two are in the cache.
    CKXAxPropertySet twoRecords =
        Set(u"rl", {{u"nmr", u"10"}, {u"inrk", u"1"}, {u"atr", u"1"}, {u"crnm", u"4"}});
    twoRecords.AddChild(Set(u"r", {{u"v", Encoded({u"2-A", u"A"})}}));
    twoRecords.AddChild(Set(u"r", {{u"v", Encoded({u"2-B", u"B"})}}));
    CKXAxPropertySet brokenFirst = Set(u"rl", {{u"nmr", u"5"}, {u"inrk", u"0"}, {u"atr", u"0"}});
    // This value cannot be decoded, so its record is dropped and leaves no gap: "2-C" becomes row
    // 0, and the active row 0 then names it.
    brokenFirst.AddChild(Set(u"r", {{u"v", u"3*ab"}}));
    brokenFirst.AddChild(Set(u"r", {{u"v", Encoded({u"2-C", u"C"})}}));
    brokenFirst.AddChild(Set(u"x", {}));
    // Without counters the record is still cached, but the component has no active row (-1), a
    // count of 0 and a count that is not known.
    CKXAxPropertySet noCounters(u"rl");
    noCounters.AddChild(Set(u"r", {{u"v", Encoded({u"2-D"})}}));

    Case cases[] = {
        {"two records", twoRecords, {"[2-A|A]", "[2-B|B]"}, 1, 10, true, {}},
        {"undecodable record and unknown child",
         brokenFirst,
         {"[2-C|C]"},
         0,
         5,
         false,
         {"CKXAxBusComp::ProcessRecordList - unknown child 'x' skipped."}},
        {"no counters",
         noCounters,
         {"[2-D]"},
         -1,
         0,
         false,
         {"the record list has no row count (\"nmr\").", "the record list has no active row (\"atr\")."}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        asserts.Clear();
        // A new component for each case, so that counters a list leaves out show their initial
        // values and not those of the case before.
        CKXAxBusComp busComp(*app);
        busComp.ProcessRecordList(c.list);
        std::vector<std::string> records;
        for (int32_t row = 0; row < busComp.GetRecordCount(); ++row)
            records.push_back(Joined(busComp.GetRecord(row)));
        EXPECT_EQ(c.records, records);
        EXPECT_EQ(c.activeRow, busComp.GetActiveRow());
        EXPECT_EQ(c.numRows, busComp.GetNumRows());
        EXPECT_EQ(c.numRowsKnown, busComp.IsNumRowsKnown());
        if (c.reported.empty()) {
            EXPECT_EQ(0u, asserts.count());
        }
        // Looks only for the listed messages; further reports in the same case would not fail it.
        for (const char* message : c.reported)
            EXPECT_TRUE(asserts.Saw(message)) << message;
    }
}

TEST_F(BusCompTest, TotalsRecordComesAndGoesWithTheRecordList) {
    CKXAxBusComp& account = Account();
    CKXAxPropertySet list = Set(u"rl", {{u"nmr", u"3"}, {u"atr", u"0"}, {u"bms", u"1"}});
    // The totals record has three values, so it covers indexes 0 to 2. Amount, at index 2, reads
    // 1254.5, while Created, at index 6, lies past the end.
    list.AddChild(Set(u"tr", {{u"v", Encoded({u"", u"", u"1254.5"})}}));
    account.ProcessRecordList(list);
    EXPECT_EQ("[||1254.5]", Joined(account.GetTotalsRecord()));
    EXPECT_TRUE(account.IsInMultiSelMode());

    std::u16string total;
    EXPECT_TRUE(account.GetTotalsFieldValue(u"Amount", total));
    EXPECT_EQ(u"1254.5", total);
    // A field past the end of the totals record is reported and reads as empty.
    EXPECT_FALSE(account.GetTotalsFieldValue(u"Created", total));
    EXPECT_EQ(u"", total);
    EXPECT_TRUE(asserts.Saw("Field index is '6' but totals array size is '3'."));
    // An empty name is refused with an error code on the component, whereas the short totals
    // record above was reported as an assert.
    EXPECT_FALSE(account.GetTotalsFieldValue(u"", total));
    EXPECT_EQ("BCErrInvalidFieldName", Errors(account));

    // Takes out the old totals child, so that the list carries just one whose value is empty. Such
    // a child leaves the component with no totals record, and the read then fails with its own
    // error code.
    list.RemoveChild(0);
    list.AddChild(Set(u"tr", {{u"v", u""}}));
    account.ProcessRecordList(list);
    EXPECT_EQ(nullptr, account.GetTotalsRecord());
    EXPECT_FALSE(account.GetTotalsFieldValue(u"Amount", total));
    EXPECT_EQ("BCErrNoTotalsRow", Errors(account));
}

TEST_F(BusCompTest, ObjectInfoKeysSetTheirMembersOnlyWhenPresent) {
    // "st" and "sh" carry numbers that stand for texts: "13" is read as "Name DESC" and "14" as
    // the search spec. The flags are chosen to differ from a new component's where the dump shows
    // them, such as "cdl", which turns CanDelete() off.
    Update(Set(u"bci", {{u"st", u"13"},
                        {u"sh", u"14"},
                        {u"cdl", u"0"},
                        {u"hac", u"1"},
                        {u"cac", u"1"},
                        {u"icp", u"1"},
                        {u"idp", u"1"},
                        {u"hhr", u"1"},
                        {u"itn", u"1"}}));
    CKXAxBusComp& account = Account();
    EXPECT_EQ(u"Name DESC", account.GetSortSpec());
    EXPECT_EQ(u"[Name] LIKE 'A*'", account.GetSearchSpec());
    EXPECT_FALSE(account.CanDelete());
    EXPECT_TRUE(account.HasAssocList() && account.CanAssociate() && account.IsDeletePending() &&
                account.IsHierarchyBusComp() && account.IsItn());
    EXPECT_TRUE(account.IsCommitPending());

    // Any text but "1" is false; absent keys leave the flags alone.
    Update(Set(u"bci", {{u"icp", u"true"}, {u"iqs", u"1"}}));
    // "icp" was "1" before and is now "true", which counts as false. "idp" is absent from the
    // second info, so the pending delete set by the first one stays.
    EXPECT_FALSE(account.IsCommitPending());
    EXPECT_TRUE(account.IsInQueryState());
    EXPECT_TRUE(account.IsDeletePending());
    EXPECT_EQ(u"Account", account.GetName());
    EXPECT_EQ(0u, asserts.count());
}

TEST_F(BusCompTest, ObjectInfoOfAnotherTypeOrComponentChangesNothing) {
    CKXAxBusComp& account = Account();
    CKXAxPropertySet otherType = Set(u"boi", {{u"n", u"Renamed"}});
    account.ProcessObjectInfo(otherType);
    EXPECT_TRUE(asserts.Saw("the object info is not of type \"bci\"."));

    CKXAxPropertySet otherId = Set(u"bci", {{u"n", u"Renamed"}});
    otherId.SetValue(u"2");
    // An "rfl" child would empty the field list if it were processed. That seven fields remain
    // shows that the id is checked before the children are.
    otherId.AddChild(Set(u"rfl", {}));
    account.ProcessObjectInfo(otherId);
    EXPECT_TRUE(asserts.Saw("the object info of BC '2' came to BC '1'."));
    EXPECT_EQ(u"Account", account.GetName());
    EXPECT_EQ(7u, account.GetFieldCount());
}

TEST_F(BusCompTest, FieldListsAppendUntilReplaced) {
    CKXAxPropertySet more(u"bci");
    CKXAxPropertySet* list = more.AddNewChild();
    // "fl" adds to the field list and "rfl" replaces it. The added field's name "1" is read as
    // "Name", which the list already has at index 1, so the count goes from 7 to 8 and the name
    // now leads to index 7.
    list->SetType(u"fl");
    list->AddChild(Set(u"f", {{u"n", u"1"}}));
    Update(more);
    CKXAxBusComp& account = Account();
    ASSERT_EQ(8u, account.GetFieldCount());
    // The name map keeps the newer descriptor of a name; both stay in the list.
    EXPECT_EQ(7, account.GetFieldIndex(u"Name"));

    Update(Set(u"bci", {}));
    CKXAxPropertySet replace(u"bci");
    // An empty replacement list leaves no fields, and the name map is emptied with it: a name left
    // there would still find a descriptor. The unknown child after it is reported and skipped.
    replace.AddChild(Set(u"rfl", {}));
    replace.AddChild(Set(u"zz", {}));
    Update(replace);
    EXPECT_EQ(0u, account.GetFieldCount());
    EXPECT_EQ(nullptr, account.FindField(u"Id"));
    EXPECT_TRUE(asserts.Saw("CKXAxBusComp::ProcessObjectInfo - unknown object info 'zz' skipped."));
}

TEST_F(BusCompTest, FieldDescriptorReadsItsObjectInfo) {
    struct Case {
        const char* name;
        CKXAxPropertySet info;
        std::u16string fieldName;
        std::u16string dataType;
        int32_t scale;
        int32_t textLen;
        bool readOnly;
        bool required;
        bool postChanges;
    };
    // Absent keys and text that is no number both read as 0: "l" is "x" in the third case and
    // gives a text length of 0. In the last case the type is wrong, so neither the name nor the
    // read-only flag is taken.
    Case cases[] = {
        {"only a name", Set(u"f", {{u"n", u"1"}}), u"Name", u"", 0, 0, false, false, false},
        {"flags are \"1\" only", Set(u"f", {{u"n", u"1"}, {u"iro", u"true"}, {u"irq", u"1"}, {u"ipc", u"1"}}),
         u"Name", u"", 0, 0, false, true, true},
        {"numbers", Set(u"f", {{u"t", u"8"}, {u"sc", u"3"}, {u"l", u"x"}}), u"", u"currency", 3, 0, false,
         false, false},
        {"another type", Set(u"g", {{u"n", u"1"}, {u"iro", u"1"}}), u"", u"", 0, 0, false, false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKXAxField field;
        field.m_pBusComp = &Account();
        field.ProcessObjectInfo(c.info);
        EXPECT_EQ(c.fieldName, field.m_name);
        EXPECT_EQ(c.dataType, field.m_dataType);
        EXPECT_EQ(c.scale, field.m_scale);
        EXPECT_EQ(c.textLen, field.m_textLen);
        EXPECT_EQ(c.readOnly, field.m_bIsReadOnly);
        EXPECT_EQ(c.required, field.m_bIsRequired);
        EXPECT_EQ(c.postChanges, field.m_bPostChanges);
        EXPECT_FALSE(field.m_bIsHidden || field.m_bIsCalculated || field.m_bBoundedPick);
    }
    // Nothing clears the reports inside the loop, so this is the sum over the four cases: exactly
    // one report among them.
    EXPECT_EQ(1u, asserts.count());
}

TEST_F(BusCompTest, CanUpdateFieldFollowsTheStaticFlagAndReadOnlyFields) {
    CKXAxBusComp& account = Account();
    account.FindField(u"Id")->m_bIsReadOnly = true;
    EXPECT_FALSE(account.CanUpdateField(u"Id"));
    EXPECT_TRUE(account.CanUpdateField(u"Name"));
    EXPECT_FALSE(account.CanUpdateField(u"Nope"));
    // With an empty name the question is about the component alone, without a field's read-only
    // flag. The notification below turns that answer to false.
    EXPECT_TRUE(account.CanUpdateField(u""));
    CKXAxPropertySet state = Set(u"", {{u"OP", u"sc"}, {u"state", u"cu"}, {u"value", u"0"}});
    account.ProcessNotification(state);
    EXPECT_FALSE(account.CanUpdateField(u""));
}

TEST_F(BusCompTest, AnnouncedShadowIsLoadedInTheViewShadowFrameAndHandsItselfOver) {
    CKXAxBusComp& account = Account();
    const std::u16string face =
        u"top._zor._zorapp.K_App.GetBusObj(\"Account BO\").GetBusCompByName(\"Account\")";
    // The script answer is registered under this exact text, so it must match what the client
    // builds character for character. The "1" in the window's key is the component's id, and the
    // catch branch hands over null when the constructor fails.
    const std::u16string construction = u"try { window[\"1_Shadow\"] = new AccountShadow (" + face +
                                        u") } catch (e) { " + face + u".shadow = null; } ";
    platform::ComPtr<platform::ScriptObject> shadow = platform::ScriptObject::Create();
    // The shadow's constructor hands the shadow to the component, as the page's script face does.
    page.Scripts().On(construction, [&](platform::Window&, const std::vector<std::u16string>&, VARIANT*) {
        account.SetShadow(shadow.Get());
        return S_OK;
    });
    page.Scripts().EvaluateReadyStateGuards();

    // The announcement lists the shadow's class first and then its script files in load order.
    // Loading waits for the browser's pending work, which is why HasShadow() is still false
    // straight after the update.
    Update(Set(u"bci", {{u"shd", Encoded({u"AccountShadow", u"shadows/base.js", u"shadows/account.js"})}}));
    EXPECT_FALSE(account.HasShadow());
    page.Browser().RunPendingWork();
    EXPECT_TRUE(account.HasShadow());
    const std::vector<std::u16string> files = page.Scripts().LoadedScripts();
    ASSERT_EQ(2u, files.size());
    // The files are compared by part of their address, and by position: the base script must come
    // before the one that builds on the list's order.
    EXPECT_NE(std::u16string::npos, files[0].find(u"shadows/base.js"));
    EXPECT_NE(std::u16string::npos, files[1].find(u"shadows/account.js"));
    EXPECT_EQ(0u, asserts.count());

    // The one announced shadow is in: another one finds nothing pending.
    account.SetShadow(shadow.Get());
    EXPECT_TRUE(asserts.Saw("No pending shadow to clear in CKXAxApp::SetShadowLoaded()!"));
}

TEST_F(BusCompTest, MissingShadowStillCountsAsArrived) {
    CKXAxBusComp& account = Account();
    Update(Set(u"bci", {{u"shd", Encoded({u"AccountShadow", u"account.js"})}}));
    // A null shadow is reported but still settles the pending announcement. The missing second
    // message proves it: had none been pending, or had it not been cleared as one, the application
    // would have complained.
    account.SetShadow(nullptr);
    EXPECT_TRUE(asserts.Saw("NULL shadow object set for buscomp"));
    EXPECT_FALSE(asserts.Saw("No pending shadow to clear in CKXAxApp::SetShadowLoaded()!"));
    EXPECT_FALSE(account.HasShadow());

    // Shadow information without a script file is refused.
    Update(Set(u"bci", {{u"shd", Encoded({u"AccountShadow"})}}));
    EXPECT_TRUE(asserts.Saw("Invalid shadow info in CKXAxApp::CreateJSShadow()!"));
}

// ----- Sink cursors -----

TEST_F(BusCompTest, WorksetCursorsStayInsideWorksetAndCache) {
    CKXAxBusComp& account = Account();
    RecordingSink sink("A", log);
    // The workset starts at cache row 1, and workset rows count from there: workset row 0 is cache
    // row 1 and workset row 1 is cache row 2, the last one.
    const int32_t id = account.RegisterNotify(&sink, 1);

    EXPECT_TRUE(account.FirstWorksetRow(id));
    // A workset of one row.
    EXPECT_FALSE(account.NextWorksetRow(id));
    EXPECT_EQ("BCErrAtEOF", Errors(account));
    EXPECT_EQ(0, account.GetWorksetRow(id));

    // Five rows would reach cache row 5, so from here on it is the end of the cache that stops the
    // cursor and no longer the workset's size.
    EXPECT_TRUE(account.SetWorksetSize(id, 5));
    EXPECT_TRUE(account.NextWorksetRow(id));
    EXPECT_EQ(1, account.GetWorksetRow(id));
    // The cache ends at row 2: the cursor stays, without an error.
    EXPECT_FALSE(account.NextWorksetRow(id));
    EXPECT_EQ("", Errors(account));
    EXPECT_EQ(1, account.GetWorksetRow(id));

    // Naming a row past the cache is an error, whereas stepping to it with NextWorksetRow() fails
    // quietly. Workset row 2 would be cache row 3, and the cache has rows 0 to 2.
    EXPECT_FALSE(account.SetWorksetRow(id, 2));
    EXPECT_EQ("BCErrAtEOF", Errors(account));
    EXPECT_TRUE(account.SetWorksetRow(id, 0));
    EXPECT_EQ(1, account.GetWorksetStart(id));

    // Shrinking the workset pulls the cursor back to its last row: size 3 allows rows 0 to 2, so 4
    // becomes 2. Only the size counts here, as workset row 2 lies past the cache.
    sink.m_curRow = 4;
    EXPECT_TRUE(account.SetWorksetSize(id, 3));
    EXPECT_EQ(2, account.GetWorksetRow(id));
}

TEST_F(BusCompTest, FirstWorksetRowOfAnEmptyCacheLeavesTheCursorBeforeIt) {
    CKXAxBusComp busComp(*app);
    RecordingSink sink("A", log);
    const int32_t id = busComp.RegisterNotify(&sink, 0);
    EXPECT_FALSE(busComp.FirstWorksetRow(id));
    // With the cursor at -1 the read below finds no row and gives empty text.
    EXPECT_EQ(-1, sink.m_curRow);
    EXPECT_EQ(u"BCErrAtEOF", busComp.GetErrorCode(0));
    EXPECT_EQ(u"", busComp.GetRowFieldValue(id, u"Id"));
}

TEST_F(BusCompTest, NotifyIdsThatNameNoSinkAreRefused) {
    CKXAxBusComp& account = Account();
    RecordingSink first("A", log);
    RecordingSink second("B", log);
    EXPECT_EQ(0, account.RegisterNotify(&first, 0));
    EXPECT_EQ(1, account.RegisterNotify(&second, 0));
    EXPECT_TRUE(account.UnregisterNotify(0));
    // Unregistering twice succeeds; the slot stays empty and is never handed out again.
    EXPECT_TRUE(account.UnregisterNotify(0));
    EXPECT_EQ(nullptr, account.GetNotify(0));
    EXPECT_EQ(&second, account.GetNotify(1));

    // A freed slot is refused with an error code only, and no assert is raised for it. Functions
    // that return a row answer -1, and yes-or-no ones answer false.
    EXPECT_EQ(u"", account.GetRowFieldValue(0, u"Name"));
    EXPECT_EQ("BCErrInvalidNtfyId[0]", Errors(account));
    EXPECT_EQ(-1, account.GetWorksetStart(0));
    EXPECT_FALSE(account.IsActiveRow(0));
    EXPECT_EQ(0u, asserts.count());

    // An id the registry never handed out is a caller's fault: reported, and refused like a free slot.
    EXPECT_FALSE(account.UnregisterNotify(2));
    EXPECT_EQ("BCErrInvalidNtfyId[2]", Errors(account));
    EXPECT_FALSE(account.SetWorksetSize(7, 3));
    EXPECT_EQ("BCErrInvalidNtfyId[7]", Errors(account));
    EXPECT_EQ(u"", account.GetRowFieldValue(-3, u"Name"));
    EXPECT_EQ("BCErrInvalidNtfyId[-3]", Errors(account));
    // The two slots include the freed one, because ids are positions in the registry and must not
    // shift when a sink leaves.
    EXPECT_TRUE(asserts.Saw("Notify id 7 is outside the sink registry of BC 'Account' (2 slots)."));
}

TEST_F(BusCompTest, SinkBaseUnregistersOnlyFromALivingComponent) {
    { RecordingSink neverRegistered("U", log); }
    // Held by pointer so that the component can be destroyed while a sink still lives.
    auto busComp = std::make_unique<CKXAxBusComp>(*app);
    {
        RecordingSink gone("A", log);
        EXPECT_EQ(0, busComp->RegisterNotify(&gone, 0));
    }
    // The sink's destructor at the end of the block has emptied its slot. The next sink therefore
    // gets id 1, not 0.
    EXPECT_EQ(nullptr, busComp->GetNotify(0));
    auto outliving = std::make_unique<RecordingSink>("B", log);
    EXPECT_EQ(1, busComp->RegisterNotify(outliving.get(), 0));
    busComp.reset();
    // The dying component clears the link in the sinks still registered. Without that, the sink's
    // destructor below would unregister from a destroyed component.
    EXPECT_EQ(nullptr, outliving->m_pBusComp);
    outliving.reset();
    EXPECT_TRUE(log.empty());
}

TEST_F(BusCompTest, IsActiveRowComparesTheSinksCurrentCacheRow) {
    CKXAxBusComp& account = Account();
    RecordingSink sink("A", log);
    // The sink stands on cache row 1 while the active row is 0, so the first answer is false; it
    // turns true once row 1 is made active.
    const int32_t id = account.RegisterNotify(&sink, 1);
    EXPECT_FALSE(account.IsActiveRow(id));
    EXPECT_TRUE(account.SetActiveRow(1));
    EXPECT_TRUE(account.IsActiveRow(id));
    // The three cached rows are 0 to 2, so 3 is refused. -1 is accepted and means that no row is
    // active.
    EXPECT_FALSE(account.SetActiveRow(3));
    EXPECT_TRUE(account.SetActiveRow(-1));
    EXPECT_FALSE(account.IsActiveRow(id));
}

// ----- Reads -----

TEST_F(BusCompTest, ReadsPreferTheQueuedValueOfTheActiveRow) {
    CKXAxBusComp& account = Account();
    RecordingSink onActive("A", log);
    RecordingSink onSecond("B", log);
    const int32_t active = account.RegisterNotify(&onActive, 0);
    const int32_t second = account.RegisterNotify(&onSecond, 1);
    // The new value is only queued for active row 0; the cache still holds the old one. The sink
    // on row 1 must therefore go on reading its own cached "Beta".
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Alpha Ltd"));

    EXPECT_EQ(u"Alpha Ltd", account.GetRowFieldValue(active, u"Name"));
    EXPECT_EQ(u"Beta", account.GetRowFieldValue(second, u"Name"));
    EXPECT_EQ(u"Alpha Ltd", account.GetActiveFieldValue(u"Name"));
    EXPECT_EQ(u"Alpha Ltd", account.GetFieldValue(u"Name"));
    EXPECT_EQ(u"1-A", account.GetActiveRowId());
}

TEST_F(BusCompTest, ReadsReportTheirErrors) {
    CKXAxBusComp& account = Account();
    RecordingSink sink("A", log);
    const int32_t id = account.RegisterNotify(&sink, 0);
    struct Case {
        const char* name;
        // Each read is stored as a function, so that it runs in the loop and its errors can be
        // checked right after it. The order matters: the good read comes last, after reads that
        // failed.
        std::function<std::u16string()> read;
        const char* errors;
    };
    const Case cases[] = {
        {"row read of an unknown field", [&] { return account.GetRowFieldValue(id, u"Nope"); },
         "BCErrNoSuchField[Nope]"},
        {"active read of an unknown field", [&] { return account.GetActiveFieldValue(u"Nope"); },
         "BCErrNoSuchField[Nope]"},
        {"active read without a name", [&] { return account.GetActiveFieldValue(u""); },
         "BCErrInvalidFieldName"},
        {"a good read clears them", [&] { return account.GetActiveFieldValue(u"Id"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string value = c.read();
        EXPECT_EQ(c.errors, Errors(account));
        if (*c.errors) {
            EXPECT_EQ(u"", value);
        }
    }

    ASSERT_TRUE(account.SetActiveRow(-1));
    EXPECT_EQ(u"", account.GetActiveFieldValue(u"Id"));
    EXPECT_EQ("BCErrNoActiveRow", Errors(account));
    EXPECT_EQ(u"", account.GetActiveRowId());
    EXPECT_EQ("BCErrNoActiveRow", Errors(account));
}

TEST_F(BusCompTest, ShortRecordsAndRowsOutsideTheCacheAreReportedAndReadEmpty) {
    CKXAxBusComp& account = Account();
    CKXAxPropertySet list = Set(u"rl", {{u"nmr", u"2"}, {u"atr", u"0"}});
    // Two values cover indexes 0 and 1, so Amount at index 2 is the first one past the end. The
    // row read and the active read each report this with their own text.
    list.AddChild(Set(u"r", {{u"v", Encoded({u"1-A", u"Alpha"})}}));
    account.ProcessRecordList(list);
    RecordingSink sink("A", log);
    const int32_t id = account.RegisterNotify(&sink, 0);

    EXPECT_EQ(u"", account.GetRowFieldValue(id, u"Amount"));
    EXPECT_TRUE(asserts.Saw(
        "Field index out of range - field [2], record [2], buscomp [Account], busobj [Account BO], "
        "applet[NULL], view [NULL]!"));
    EXPECT_EQ(u"", account.GetActiveFieldValue(u"Amount"));
    EXPECT_TRUE(
        asserts.Saw("Field index out of bound for BC 'Account' with BO 'Account BO'. Field index is '2' but "
                    "record count is '2'."));

    // The same list is sent again with only the active row changed: 4 is accepted although the
    // cache holds one record, and the read reports it. These faults of the reply are asserts and
    // leave no error code, as the last check shows.
    list.SetProperty(u"atr", u"4");
    account.ProcessRecordList(list);
    EXPECT_EQ(u"", account.GetActiveFieldValue(u"Name"));
    EXPECT_TRUE(
        asserts.Saw("Row index out of bound for BC 'Account' with BO 'Account BO'. Row index is '4' but "
                    "recordArray size is '1'."));
    EXPECT_EQ("", Errors(account));
}

// ----- State dump -----

TEST_F(BusCompTest, StateDumpListsTheMembersInOrder) {
    CKXAxBusComp& account = Account();
    RecordingSink sink("A", log);
    (void)account.RegisterNotify(&sink, 0);
    CKXAxPropertySet dump;
    ASSERT_TRUE(account.DumpState(dump));

    std::vector<std::string> rows;
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        const CKXAxPropertySet& row = *dump.GetConstChild(i);
        std::u16string id;
        row.GetProperty(u"ID", id);
        rows.push_back(Utf8(id + u"=" + row.GetValue()));
    }
    // The comparison is exact, so a member added to or moved in the dump must be changed here as
    // well. The fields under m_fieldNameMap come in the map's order, which is not that of the
    // field list.
    const std::vector<std::string> expected = {
        "m_name=Account",
        "m_varName=1",
        "m_pBusObj=Account BO",
        "m_bInsertPending=FALSE",
        "m_pUpdateArray=FALSE",
        "m_bClientOnly=FALSE",
        "m_fieldNameMap=",
        "Created=Created",
        "Amount=Amount",
        "Primary=Primary",
        "Currency=Currency",
        "Id=Id",
        "Name=Name",
        "ExchDate=ExchDate",
        "m_fieldArray=",
        "m_pSelectionArray=FALSE",
        "m_pTotalsRecord=FALSE",
        "m_activeRow=0",
        "m_curRowNum=0",
        "m_numRows=3",
        "m_bNumRowsKnown=TRUE",
        "m_enumFieldPos=0",
        "m_enumUpdatePos=0",
        "m_bCanAssociate=FALSE",
        "m_bCanDelete=TRUE",
        "m_bCanInsert=TRUE",
        "m_bCanInsertDynamic=TRUE",
        "m_bCanMerge=TRUE",
        "m_bCanQuery=TRUE",
        "m_bCanUpdate=TRUE",
        "m_bCanUpdateDynamic=TRUE",
        "m_bCommitPending=FALSE",
        "m_bDeletePending=FALSE",
        "m_bInMultiSelMode=FALSE",
        "m_bInQueryState=FALSE",
        "m_bHasAssocList=FALSE",
        "m_bHierarchyBusComp=FALSE",
        "m_enumUserPropPos=0",
        "m_searchSpec=",
        "m_sortSpec=",
        "m_updateMode=",
        "m_recordArray=",
        "m_notifyArray=",
        "m_pParentBC=",
        "m_spShadow=FALSE",
        "m_eventMask=255",
    };
    EXPECT_EQ(expected, rows);

    // Child 41 is m_recordArray and child 14, used below, is m_fieldArray, counted from 0 in the
    // list above. A new row placed before them shifts both numbers.
    const CKXAxPropertySet& records = *dump.GetConstChild(41);
    ASSERT_EQ(3, records.GetChildCount());
    std::u16string name;
    records.GetConstChild(1)->GetProperty(u"ID", name);
    // Record labels count from 1, so child 1 is RECORD_2. Its value is the whole record encoded
    // again in the form in which records arrive.
    EXPECT_EQ(u"RECORD_2", name);
    EXPECT_EQ(Encoded({u"1-B", u"Beta", u"20", u"EUR", u"", u"N", u""}),
              records.GetConstChild(1)->GetValue());
    const CKXAxPropertySet& amountRow = *dump.GetConstChild(14)->GetConstChild(2);
    EXPECT_EQ(u"CKXAxField", amountRow.GetType());
    ASSERT_EQ(16, amountRow.GetChildCount());
    EXPECT_EQ(u"Currency|ExchDate", amountRow.GetConstChild(3)->GetValue());
    // The field's link to its component is dumped as the component's name, in the last of the 16
    // rows.
    EXPECT_EQ(u"Account", amountRow.GetConstChild(15)->GetValue());
}

}  // namespace
}  // namespace busdata_test
