// Server notifications: each opcode applied to a cache of three records with a queued change, the sinks
// called in registration order, and server input that breaks the cache's rules.
#include <memory>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "busdata/axfield.h"
#include "foundation/axprops.h"

namespace busdata_test {
namespace {

// Drives the notification handling of one business component and compares what its sinks hear, and
// what is left in its record cache and update queue, with expected text. The fixture registers two
// recording sinks that write into one shared log, then Reset() loads a known cache and queues a
// change. A test builds a property set with Notification(), adds a "FieldValues" child where the
// opcode carries values, and hands it over with Apply(). Heard(), Cache() and Column() then turn
// the outcome into strings. Log, reports and queue carry over between steps, so table tests reset
// or clear them for each case, and the order of those calls matters.
class NotificationTest : public BusDataTest {
protected:
    NotificationTest() {
        // Account() is used right below, so the application has to be started first. Registering A
        // before B gives them the ids 0 and 1; later tests count on the next id being 2.
        Start();
        // The page's text of the notice that a change went with its record.
        app->AddMessage(u"BCErrChangesNotKept", u"Not kept");
        Account().RegisterNotify(&sinkA, 0);
        Account().RegisterNotify(&sinkB, 0);
        Reset();
    }

    // Three records, the first active, with a queued change of "Name"; the log emptied.
    void Reset() {
        // Loads the list before queuing, because the change belongs to the record active at that
        // moment. ClearUpdates() drops what an earlier case left in the queue. The queued value
        // stays out of the record itself: Name still reads "n" in the cache while the queue holds
        // "Queued", which is how the tests tell a server write from the user's change.
        CKXAxBusComp& account = Account();
        // "nmr" matches the number of "r" children added below, and "atr" is the zero-based active
        // row.
        CKXAxPropertySet list = Set(u"rl", {{u"nmr", u"3"}, {u"atr", u"0"}});
        for (const char16_t* id : {u"1-A", u"1-B", u"1-C"})
            list.AddChild(Set(u"r", {{u"v", Encoded({id, u"n", u"", u"", u"", u"N", u""})}}));
        account.ProcessRecordList(list);
        account.ClearUpdates();
        EXPECT_TRUE(account.SetFieldValue(u"Name", u"Queued"));
        // Emptied last, so that nothing the load or the queued change caused is counted against
        // the case that follows.
        log.clear();
        asserts.Clear();
    }

    void Apply(CKXAxPropertySet notification) { Account().ProcessNotification(notification); }

    // An empty op leaves "OP" out altogether. Such a notification can still carry "ar", which
    // moves the active row without an event, and several tests use it for just that.
    static CKXAxPropertySet Notification(std::u16string_view op, Properties properties = {}) {
        CKXAxPropertySet notification = Set(u"", properties);
        notification.SetProperty(u"bc", u"1");
        if (!op.empty()) notification.SetProperty(u"OP", op);
        return notification;
    }

    // Row and field values travel in a child set, not among the notification's own properties;
    // without the child, "iw" and "ndw" are ignored.
    static CKXAxPropertySet WithFieldValues(CKXAxPropertySet notification, Properties values) {
        notification.AddChild(Set(u"FieldValues", values));
        return notification;
    }

    // The cached records by id, the active one marked with "*", then the queued fields.
    std::string Cache() {
        // Gives, for example, "1-A*,1-B,1-C queue:Name". An empty cache gives " queue:" with its
        // leading space, and no "*" appears when there is no active row. Names of several queued
        // fields would run together, as no separator is put between them.
        CKXAxBusComp& account = Account();
        std::string text;
        for (int32_t row = 0; row < account.GetRecordCount(); ++row) {
            text += (row == 0 ? "" : ",") + Utf8(account.GetRecord(row)->GetAt(0));
            if (row == account.GetActiveRow()) text += "*";
        }
        text += " queue:";
        // Passing true starts the enumeration over and false goes on from there, until a null
        // entry ends it.
        for (CKXUpdateField* entry = account.EnumUpdateFields(true); entry;
             entry = account.EnumUpdateFields(false))
            text += Utf8(entry->m_pField->m_name);
        return text;
    }

    // One column of every record.
    std::string Column(std::u16string_view field) {
        CKXAxBusComp& account = Account();
        // The index is looked up once and applied to each record, so the field has to exist and
        // the records have to reach that far.
        const int32_t index = account.GetFieldIndex(field);
        std::string text;
        for (int32_t row = 0; row < account.GetRecordCount(); ++row)
            text += (row == 0 ? "" : ",") + Utf8(account.GetRecord(row)->GetAt(static_cast<size_t>(index)));
        return text;
    }

    // What sink A heard, checking that sink B heard the same right after it.
    std::vector<std::string> Heard() {
        // Works on the log as it stands and does not empty it, so a test that calls it again has
        // to clear the log in between or expect the earlier events too.
        std::vector<std::string> heardByA;
        for (size_t i = 0; i < log.size(); ++i) {
            // Entries that are not A's are passed over here; the count below accounts for them.
            if (log[i].rfind("A ", 0) != 0) continue;
            heardByA.push_back(log[i].substr(2));
            EXPECT_TRUE(i + 1 < log.size() && log[i + 1] == "B " + log[i].substr(2)) << log[i];
        }
        // Catches an entry of B that has no partner: A and B hearing one event make two entries, a
        // stray third breaks the equality. A third sink would break it as well, so tests that add
        // one compare the log directly.
        EXPECT_EQ(2 * heardByA.size(), log.size());
        return heardByA;
    }

    // Declared before the sinks because they are constructed with it and write to it; members are
    // destroyed in reverse order, so it also outlives them.
    std::vector<std::string> log;
    RecordingSink sinkA{"A", log};
    RecordingSink sinkB{"B", log};
};

// Holds one value for each of the seven fields, so inserting it raises no report about a short
// record.
const std::u16string kRecordD = Encoded({u"1-D", u"Delta", u"", u"", u"", u"N", u""});

// A move of the active row to another record empties the queue, while naming the same row again
// keeps it. "bq" and "eq" empty it too. Numbered properties such as f0, f1, f3 are read up to the
// first gap, so "nafl" reports two fields and not the third.
TEST_F(NotificationTest, EachOpcodeChangesTheCacheAndTellsTheSinks) {
    struct Case {
        const char* name;
        CKXAxPropertySet notification;
        // The events in the order told; an empty list means the notification was ignored as far as
        // the sinks go.
        std::vector<std::string> heard;
        std::string cache;
        // The string-array decoder reports text it cannot read.
        size_t reports = 0;
    };
    // What Reset() leaves behind, as Cache() writes it.
    const std::string unchanged = "1-A*,1-B,1-C queue:Name";
    // For "dw", a count of -1 means up to the end: index 0 in a cache of 3 is told as (0,3). The
    // sinks get the removed record only when exactly one row went, otherwise null. Index 3, just
    // past the last row, is still told with 0 rows, but index 5 is ignored. For "iw", an index
    // outside the cache, such as 99 or -1, appends, so the sinks hear row 3. Inserting at the
    // active row 0 puts the new record before it and the active row becomes 1.
    const Case cases[] = {
        {"bn", Notification(u"bn"), {"BeginNotifications"}, unchanged},
        {"en", Notification(u"en"), {"EndNotifications"}, unchanged},
        {"g",
         Notification(u"g", {{u"type", u"Alarm"}, {u"ArgsArray", Encoded({u"a", u"b c"})}}),
         {"Generic(Alarm,[a|b c])"},
         unchanged},
        {"g without arguments", Notification(u"g", {{u"type", u"Alarm"}}), {"Generic(Alarm,[])"}, unchanged},
        {"ns", Notification(u"ns", {{u"bSelected", u"true"}}), {"NewSelection(true)"}, unchanged},
        {"ns other than \"true\"",
         Notification(u"ns", {{u"bSelected", u"TRUE"}}),
         {"NewSelection(false)"},
         unchanged},
        {"nar", Notification(u"nar", {{u"ar", u"2"}}), {"NewActiveRow"}, "1-A,1-B,1-C* queue:"},
        {"nar without ar", Notification(u"nar"), {}, unchanged},
        {"nar past the cache", Notification(u"nar", {{u"ar", u"3"}}), {}, unchanged},
        {"nfd", Notification(u"nfd", {{u"f", u"Name"}}), {"NewFieldData(Name)"}, unchanged},
        {"nfd without a field", Notification(u"nfd", {{u"f", u""}}), {}, unchanged},
        {"bq", Notification(u"bq"), {"BeginQuery"}, "1-A*,1-B,1-C queue:"},
        {"cs", Notification(u"cs"), {"ChangeSelection"}, unchanged},
        {"dr",
         Notification(u"dr", {{u"bSetup", u"true"}, {u"bUp", u"1"}}),
         {"DeleteRecord(true,false)"},
         unchanged},
        {"eq", Notification(u"eq"), {"EndQuery"}, "1-A*,1-B,1-C queue:"},
        {"e", Notification(u"e", {{u"srt", u"Name"}}), {"Execute"}, unchanged},
        {"lop", Notification(u"lop", {{u"progress", u"40%"}}), {"LongOperationProgress(40%)"}, unchanged},
        {"naf without a field", Notification(u"naf"), {"NewActiveField()"}, unchanged},
        {"nafl",
         Notification(u"nafl", {{u"f0", u"Name"}, {u"f1", u"Id"}, {u"f3", u"Amount"}}),
         {"NewActiveField(Name)", "NewActiveField(Id)"},
         unchanged},
        {"nd", Notification(u"nd"), {"NewData"}, unchanged},
        {"nd with a new active row",
         Notification(u"nd", {{u"ar", u"2"}}),
         {"NewData"},
         "1-A,1-B,1-C* queue:"},
        {"nd with the same active row", Notification(u"nd", {{u"ar", u"0"}}), {"NewData"}, unchanged},
        {"ar -1 removes the active row",
         Notification(u"nd", {{u"ar", u"-1"}}),
         {"NewData"},
         "1-A,1-B,1-C queue:"},
        {"ar past the cache is ignored", Notification(u"nd", {{u"ar", u"3"}}), {"NewData"}, unchanged},
        {"ar alone fires nothing", Notification(u"", {{u"ar", u"1"}}), {}, "1-A,1-B*,1-C queue:"},
        {"nfl", Notification(u"nfl"), {"NewFieldList"}, unchanged},
        {"nr", Notification(u"nr", {{u"bInsertBefore", u"true"}}), {"NewRecord(true)"}, unchanged},
        {"nrd", Notification(u"nrd"), {"NewRecordData"}, unchanged},
        {"pr", Notification(u"pr"), {"PageRefresh"}, unchanged},
        {"sd", Notification(u"sd", {{u"bUp", u"true"}}), {"ScrollData(true)"}, unchanged},
        {"smc",
         Notification(u"smc", {{u"bInMultiSelMode", u"true"}}),
         {"SelectionModeChange(true)"},
         unchanged},
        {"an unknown opcode", Notification(u"zz"), {}, unchanged},
        {"opcodes compare exactly", Notification(u"ND"), {}, unchanged},
        {"dw of the whole cache",
         Notification(u"dw", {{u"index", u"0"}, {u"nr", u"-1"}}),
         {"DeleteWorksetRows(0,3,null)"},
         " queue:"},
        {"dw of one row after the active one",
         Notification(u"dw", {{u"index", u"1"}, {u"nr", u"1"}}),
         {"DeleteWorksetRows(1,1,[1-B|n||||N|])"},
         "1-A*,1-C queue:Name"},
        {"dw of two rows",
         Notification(u"dw", {{u"index", u"1"}, {u"nr", u"2"}}),
         {"DeleteWorksetRows(1,2,null)"},
         "1-A* queue:Name"},
        {"dw at the end of the cache",
         Notification(u"dw", {{u"index", u"3"}, {u"nr", u"-1"}}),
         {"DeleteWorksetRows(3,0,null)"},
         unchanged},
        {"dw of no rows",
         Notification(u"dw", {{u"index", u"0"}, {u"nr", u"0"}}),
         {"DeleteWorksetRows(0,0,null)"},
         unchanged},
        {"dw past the cache", Notification(u"dw", {{u"index", u"5"}, {u"nr", u"1"}}), {}, unchanged},
        {"iw far past the end",
         WithFieldValues(Notification(u"iw", {{u"index", u"99"}}), {{u"ValueArray", kRecordD}}),
         {"InsertWorksetRow(3,[1-D|Delta||||N|])"},
         "1-A*,1-B,1-C,1-D queue:Name"},
        {"iw before the start",
         WithFieldValues(Notification(u"iw", {{u"index", u"-1"}}), {{u"ValueArray", kRecordD}}),
         {"InsertWorksetRow(3,[1-D|Delta||||N|])"},
         "1-A*,1-B,1-C,1-D queue:Name"},
        {"iw at the active row",
         WithFieldValues(Notification(u"iw", {{u"index", u"0"}}), {{u"ValueArray", kRecordD}}),
         {"InsertWorksetRow(0,[1-D|Delta||||N|])"},
         "1-D,1-A*,1-B,1-C queue:Name"},
        {"iw without values", Notification(u"iw", {{u"index", u"1"}}), {}, unchanged},
        {"iw with undecodable values",
         WithFieldValues(Notification(u"iw", {{u"index", u"0"}}), {{u"ValueArray", u"9*x"}}),
         {},
         unchanged,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases change the cache, the queue and the active row, so each starts from a fresh load.
        Reset();
        Apply(c.notification);
        EXPECT_EQ(c.heard, Heard());
        EXPECT_EQ(c.cache, Cache());
        // Checked for cases that expect none as well, so a notification that is merely ignored
        // must not be reported as an error.
        EXPECT_EQ(c.reports, asserts.count());
    }
}

// The records a deletion removed take the rows the notifications insert next (their strings reused): each
// inserted row holds its own values alone, whatever the record it took held before.
TEST_F(NotificationTest, RowsInsertedAfterADeletionHoldTheirOwnValuesAlone) {
    // Too long for the buffer inside a string object, so its characters need allocated storage,
    // which is what a reused record might carry over.
    const std::u16string longName = u"A name longer than any a short string keeps in place";
    struct Case {
        const char* name;
        std::vector<CKXAxPropertySet> notifications;
        std::string records;
        size_t reports = 0;
    };
    // Builds an "iw" notification for one row from already encoded values.
    const auto insert = [](std::u16string_view index, std::u16string values) {
        return WithFieldValues(Notification(u"iw", {{u"index", std::u16string(index)}}),
                               {{u"ValueArray", std::move(values)}});
    };
    // A two-value record must read "[1-S|Short]"; had the removed record's length survived, the
    // old "N" would show further on. Seven empty values read "[||||||]", so no long name may shine
    // through. An insertion at row 1 pushes the earlier one down, which is why 1-E, inserted
    // second, stands before 1-D. Values that cannot be decoded add no row, and the good insertion
    // after them must still come out whole.
    const Case cases[] = {
        {"fewer values than the removed record",
         {Notification(u"dw", {{u"index", u"0"}, {u"nr", u"-1"}}), insert(u"0", Encoded({u"1-S", u"Short"}))},
         "[1-S|Short]",
         1},
        {"longer values than the removed record",
         {Notification(u"dw", {{u"index", u"0"}, {u"nr", u"1"}}),
          insert(u"0", Encoded({u"1-D", longName, u"x", u"", u"", u"Y", u"9"}))},
         "[1-D|" + Utf8(longName) + "|x|||Y|9][1-B|n||||N|][1-C|n||||N|]"},
        {"empty values over full ones",
         {insert(u"0", Encoded({u"1-L", longName, longName, longName, longName, longName, longName})),
          Notification(u"dw", {{u"index", u"0"}, {u"nr", u"-1"}}),
          insert(u"0", Encoded({u"", u"", u"", u"", u"", u"", u""}))},
         "[||||||]"},
        {"more rows than were removed, in the order inserted",
         {Notification(u"dw", {{u"index", u"1"}, {u"nr", u"1"}}), insert(u"1", kRecordD),
          insert(u"1", Encoded({u"1-E", u"Echo", u"", u"", u"", u"N", u""}))},
         "[1-A|n||||N|][1-E|Echo||||N|][1-D|Delta||||N|][1-C|n||||N|]"},
        {"undecodable values, then good ones",
         {Notification(u"dw", {{u"index", u"0"}, {u"nr", u"-1"}}), insert(u"0", u"9*x"),
          insert(u"0", kRecordD)},
         "[1-D|Delta||||N|]",
         1},
        {"after the end of the notifications",
         {Notification(u"dw", {{u"index", u"0"}, {u"nr", u"-1"}}), Notification(u"en"),
          insert(u"0", kRecordD)},
         "[1-D|Delta||||N|]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // The whole sequence runs on one cache without a reset, since the reuse being tested
        // happens between its steps.
        for (const CKXAxPropertySet& notification : c.notifications)
            Apply(notification);
        std::string records;
        for (int32_t row = 0; row < Account().GetRecordCount(); ++row)
            records += Joined(Account().GetRecord(row));
        EXPECT_EQ(c.records, records);
        // Counts the reports of the whole sequence, not of its last notification.
        EXPECT_EQ(c.reports, asserts.count());
    }
}

// The active row follows its record through rows inserted and removed before it, and so does the change
// the user made there: a write sends it to its record. A note that takes the record away, or names no
// record, loses the change: the user is told, and the write answers that it was not kept, sending nothing.
TEST_F(NotificationTest, TheActiveRowFollowsItsRecordUntilTheServerNamesAnother) {
    // Lets a write succeed, so that a false answer from WriteRecord() below can only come from the
    // lost change.
    engine.OnMethod(u"WriteRecord",
                    [](const webengine::Request&) { return webengine::Reply::Rpc().Status(u"Completed"); });
    struct Case {
        const char* name;
        CKXAxPropertySet notification;
        std::string cache;  // the second record, 1-B, active before each case
        // True when the change goes with its record; it decides the alert, the answer of the write
        // and whether a request is sent.
        bool lost = false;
        size_t reports = 0;
    };
    // With row 1 active, inserting at 0 or 1 moves the active row to 2, and inserting at 2 leaves
    // it at 1. Deleting row 0 moves it to 0, while deleting zero rows there must not shift it. In
    // "sc", -1 is the valid way to name no record, but -2 and 3 lie outside a cache of 3 and are
    // refused with a report. That differs from "nar", where a row past the cache is ignored
    // without one.
    const Case cases[] = {
        {"iw before it",
         WithFieldValues(Notification(u"iw", {{u"index", u"0"}}), {{u"ValueArray", kRecordD}}),
         "1-D,1-A,1-B*,1-C queue:Name"},
        {"iw at it", WithFieldValues(Notification(u"iw", {{u"index", u"1"}}), {{u"ValueArray", kRecordD}}),
         "1-A,1-D,1-B*,1-C queue:Name"},
        {"iw after it", WithFieldValues(Notification(u"iw", {{u"index", u"2"}}), {{u"ValueArray", kRecordD}}),
         "1-A,1-B*,1-D,1-C queue:Name"},
        {"dw before it", Notification(u"dw", {{u"index", u"0"}, {u"nr", u"1"}}), "1-B*,1-C queue:Name"},
        {"dw of no rows before it", Notification(u"dw", {{u"index", u"0"}, {u"nr", u"0"}}),
         "1-A,1-B*,1-C queue:Name"},
        {"dw of it", Notification(u"dw", {{u"index", u"1"}, {u"nr", u"1"}}), "1-A,1-C queue:", true},
        {"dw of it and those before", Notification(u"dw", {{u"index", u"0"}, {u"nr", u"-1"}}),
         " queue:", true},
        {"dw after it", Notification(u"dw", {{u"index", u"2"}, {u"nr", u"1"}}), "1-A,1-B* queue:Name"},
        {"sc activeRow past the cache", Notification(u"sc", {{u"state", u"activeRow"}, {u"value", u"3"}}),
         "1-A,1-B*,1-C queue:Name", false, 1},
        {"sc ar below none", Notification(u"sc", {{u"state", u"ar"}, {u"value", u"-2"}}),
         "1-A,1-B*,1-C queue:Name", false, 1},
        // The change belongs to the record the server no longer names.
        {"sc ar of none", Notification(u"sc", {{u"state", u"ar"}, {u"value", u"-1"}}),
         "1-A,1-B,1-C queue:", true},
        {"nar of another", Notification(u"nar", {{u"ar", u"2"}}), "1-A,1-B,1-C* queue:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Moving to row 1 drops the change Reset() queued on row 0, so the change has to be queued
        // again for 1-B.
        Apply(Notification(u"", {{u"ar", u"1"}}));
        ASSERT_TRUE(Account().SetFieldValue(u"Name", u"Queued"));
        log.clear();
        // Alerts and requests from the preparation are discarded too, leaving only what the
        // notification and the write cause.
        alerts->alerts.clear();
        (void)TakeRequests();
        Apply(c.notification);
        EXPECT_EQ(c.cache, Cache());
        EXPECT_EQ(c.reports, asserts.count());
        // Holds in both directions: a refused row is told to nobody, and each accepted case, even
        // a deletion of no rows, leaves something in the log.
        EXPECT_EQ(c.reports != 0, log.empty()) << "a refused row reaches no sink";
        EXPECT_EQ(c.lost ? std::vector<std::u16string>{u"Not kept\n"} : std::vector<std::u16string>{},
                  alerts->alerts);
        // The write comes after the alert check, so the user must have been told when the change
        // was lost and not only on trying to save.
        EXPECT_EQ(!c.lost, Account().WriteRecord());
        const std::vector<webengine::Request> requests = TakeRequests();
        if (c.lost) {
            // The error carries the bare text, while the alert above ends in a line break.
            EXPECT_EQ("Not kept", Errors(Account()));
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(1u, requests.size());
            // The request has to name the record by its id. After an insertion at row 0 the record
            // sits in row 2, and a write tied to the old row number would reach 1-A.
            EXPECT_EQ(u"1-B", InputOf(requests[0]).GetPropertyOrEmpty(u"r"));
        }
        // Said once: the next write has nothing to answer for.
        EXPECT_TRUE(Account().WriteRecord());
    }
}

TEST_F(NotificationTest, ExecuteAndNewQueryTakeTheSpecifications) {
    CKXAxBusComp& account = Account();
    // A criterion set on the field itself, apart from the component's search specification, to
    // show which notifications clear it.
    account.FindField(u"Name")->SetSearchSpec(u"A*");
    // "srt" becomes the sort specification and "s" the search specification.
    Apply(Notification(u"e", {{u"srt", u"Name"}, {u"s", u"[Id] > 5"}}));
    EXPECT_EQ(u"Name", account.GetSortSpec());
    EXPECT_EQ(u"[Id] > 5", account.GetSearchSpec());

    // A query with its own specification replaces the component's and leaves the criteria of the
    // fields alone.
    Apply(Notification(u"nq", {{u"s", u"[Id] > 6"}}));
    EXPECT_EQ(u"[Id] > 6", account.GetSearchSpec());
    EXPECT_EQ(u"A*", account.FindField(u"Name")->GetSearchSpec());
    // An empty query clears every field's criterion too.
    Apply(Notification(u"nq"));
    EXPECT_EQ(u"", account.GetSearchSpec());
    EXPECT_EQ(u"", account.FindField(u"Name")->GetSearchSpec());
    // Without "srt" the sort specification becomes empty; the one set by the first "e" does not
    // linger.
    Apply(Notification(u"e"));
    EXPECT_EQ(u"", account.GetSortSpec());
    // The log was never cleared here, so this covers the four notifications in order.
    EXPECT_EQ((std::vector<std::string>{"Execute", "NewQuery", "NewQuery", "Execute"}), Heard());
}

// The cases run on one component without a reset, so each state set stays in force for those after
// it.
TEST_F(NotificationTest, StateChangesSetTheirMembersAndReachTheSinks) {
    CKXAxBusComp& account = Account();
    struct Case {
        std::u16string state;
        std::u16string value;
        // Reads the member the state should have changed, and is called only after the
        // notification has been applied.
        std::function<bool()> changed;
    };
    // Short and long names are both accepted. A flag is set by a non-zero number, as "7" shows.
    // Moving the active row comes last, and it leaves no commit pending.
    const Case cases[] = {
        {u"bCanAssociate", u"1", [&] { return account.CanAssociate(); }},
        {u"cd", u"0", [&] { return !account.CanDelete(); }},
        {u"ci", u"0", [&] { return !account.CanInsert(false); }},
        {u"bCanInsertDynamic", u"0", [&] { return !account.CanInsert(true); }},
        {u"cm", u"0", [&] { return !account.CanMerge(); }},
        {u"bCanQuery", u"0", [&] { return !account.CanQuery(); }},
        {u"cu", u"0", [&] { return !account.CanUpdate(false); }},
        {u"cud", u"0", [&] { return !account.CanUpdate(true); }},
        {u"dp", u"1", [&] { return account.IsDeletePending(); }},
        {u"bHasAssocList", u"7", [&] { return account.HasAssocList(); }},
        {u"cr", u"41", [&] { return account.GetCurRowNum() == 41; }},
        {u"numRows", u"120", [&] { return account.GetNumRows() == 120; }},
        {u"nrk", u"0", [&] { return !account.IsNumRowsKnown(); }},
        {u"ms", u"1", [&] { return account.IsInMultiSelMode(); }},
        {u"bInQueryState", u"1", [&] { return account.IsInQueryState(); }},
        // The change queued on the first record stays with it.
        {u"ar", u"2", [&] { return account.GetActiveRow() == 2 && !account.IsCommitPending(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.state));
        Apply(Notification(u"sc", {{u"state", c.state}, {u"value", c.value}}));
        EXPECT_TRUE(c.changed());
        // The sinks receive the state's name exactly as the server sent it, short or long, with
        // its value: "cr" and "41" give "StateChange(cr,41)".
        EXPECT_EQ(std::vector<std::string>{"StateChange(" + Utf8(c.state) + "," + Utf8(c.value) + ")"},
                  Heard());
        log.clear();
    }
}

// A row number or count beyond what the client counts with is an error of the reply: not used, not told.
TEST_F(NotificationTest, RowNumbersBeyondTheClientsRangeAreNotUsed) {
    CKXAxBusComp& account = Account();
    // Known values are stored first, so that one wrongly taken over would show in the checks at
    // the end.
    Apply(Notification(u"sc", {{u"state", u"cr"}, {u"value", u"41"}}));
    Apply(Notification(u"sc", {{u"state", u"numRows"}, {u"value", u"120"}}));
    log.clear();
    // Both names of each number are tried. 2147483648 is one more than a signed 32-bit integer
    // holds, but -2147483648 and 1000000001 would fit and are refused all the same, so the
    // accepted range is narrower than the type.
    for (const char16_t* state : {u"cr", u"curRowNum", u"nr", u"numRows"}) {
        for (const char16_t* value : {u"2147483648", u"-2147483648", u"1000000001", u"-99999999999"})
            Apply(Notification(u"sc", {{u"state", state}, {u"value", value}}));
    }
    EXPECT_EQ(account.GetCurRowNum(), 41);
    EXPECT_EQ(account.GetNumRows(), 120);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(NotificationTest, CommitPendingClearedByTheServerDropsTheQueue) {
    CKXAxBusComp& account = Account();
    // Setting the flag leaves the queue as it is; only clearing it drops the queued change.
    Apply(Notification(u"sc", {{u"state", u"cp"}, {u"value", u"1"}}));
    EXPECT_EQ("1-A*,1-B,1-C queue:Name", Cache());
    Apply(Notification(u"sc", {{u"state", u"bCommitPending"}, {u"value", u"0"}}));
    EXPECT_EQ("1-A*,1-B,1-C queue:", Cache());
    EXPECT_FALSE(account.IsCommitPending());

    // States the component keeps nothing of still reach the sinks; a nameless one reaches nobody.
    log.clear();
    // The value is passed on as a number, so the "x" sent with "bogus" reaches the sinks as 0.
    Apply(Notification(u"sc", {{u"state", u"numSelected"}, {u"value", u"4"}}));
    Apply(Notification(u"sc", {{u"state", u"bogus"}, {u"value", u"x"}}));
    Apply(Notification(u"sc", {{u"value", u"1"}}));
    EXPECT_EQ((std::vector<std::string>{"StateChange(numSelected,4)", "StateChange(bogus,0)"}), Heard());
}

// Writes go to the active record, here row 0. A queued change survives when the server sends the
// same value and is dropped when it sends another.
TEST_F(NotificationTest, NewDataWritesServerValuesIntoTheActiveRecord) {
    struct Case {
        const char* name;
        CKXAxPropertySet notification;
        std::vector<std::string> heard;
        std::string names;
        std::string queue;
        size_t reports = 0;
    };
    // The event names the last field written, not the one in "f": indexes 1, 9, 5 end in Primary,
    // with 9 skipped because no field has that number. If nothing is written, as with an empty
    // first index, the name from "f" stands. An empty FieldArray assigns values by position, and
    // the eighth value finds no field. "ndw" needs both "f" and the values child to be told at
    // all, while "nrdw" does without "f".
    const Case cases[] = {
        {"ndw by field index",
         WithFieldValues(Notification(u"ndw", {{u"f", u"Name"}}),
                         {{u"FieldArray", Encoded({u"1", u"9", u"5"})},
                          {u"ValueArray", Encoded({u"Queued", u"lost", u"Y"})}}),
         {"NewDataWorkset(Primary)"},
         "Queued,n,n",
         "Name"},
        {"ndw drops a queued change that differs",
         WithFieldValues(Notification(u"ndw", {{u"f", u"Name"}}),
                         {{u"FieldArray", Encoded({u"1"})}, {u"ValueArray", Encoded({u"Server"})}}),
         {"NewDataWorkset(Name)"},
         "Server,n,n",
         ""},
        {"ndw by position",
         WithFieldValues(
             Notification(u"ndw", {{u"f", u"Id"}}),
             {{u"FieldArray", u""}, {u"ValueArray", Encoded({u"1-A", u"P", u"", u"", u"", u"", u"", u"x"})}}),
         {"NewDataWorkset(Created)"},
         "P,n,n",
         ""},
        {"an empty field index ends the values",
         WithFieldValues(Notification(u"ndw", {{u"f", u"Id"}}),
                         {{u"FieldArray", Encoded({u"", u"1"})}, {u"ValueArray", Encoded({u"x", u"y"})}}),
         {"NewDataWorkset(Id)"},
         "n,n,n",
         "Name"},
        {"undecodable lists write nothing",
         WithFieldValues(Notification(u"ndw", {{u"f", u"Id"}}),
                         {{u"FieldArray", u"4*x"}, {u"ValueArray", u""}}),
         {"NewDataWorkset(Id)"},
         "n,n,n",
         "Name",
         1},
        {"ndw without a field",
         WithFieldValues(Notification(u"ndw"), {{u"ValueArray", Encoded({u"x"})}}),
         {},
         "n,n,n",
         "Name"},
        {"ndw without values", Notification(u"ndw", {{u"f", u"Id"}}), {}, "n,n,n", "Name"},
        {"nrdw",
         WithFieldValues(Notification(u"nrdw"),
                         {{u"FieldArray", Encoded({u"1"})}, {u"ValueArray", Encoded({u"R"})}}),
         {"NewRecordDataWorkset"},
         "R,n,n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Apply(c.notification);
        EXPECT_EQ(c.heard, Heard());
        // Only the first entry may differ from "n", which shows that the other records were not
        // touched.
        EXPECT_EQ(c.names, Column(u"Name"));
        EXPECT_EQ("1-A*,1-B,1-C queue:" + c.queue, Cache());
        EXPECT_EQ(c.reports, asserts.count());
    }

    // Without an active row nothing is written.
    Reset();
    // With no active row there is no target; written by position, the "y" would otherwise have
    // ended up in a Name.
    Apply(Notification(u"", {{u"ar", u"-1"}}));
    Apply(WithFieldValues(Notification(u"nrdw"),
                          {{u"FieldArray", u""}, {u"ValueArray", Encoded({u"x", u"y"})}}));
    EXPECT_EQ("n,n,n", Column(u"Name"));
}

TEST_F(NotificationTest, FieldQuerySpecFromTheServer) {
    CKXAxBusComp& account = Account();
    // Removes the change queued by Reset(), so the two criteria set below are all the queue holds.
    Apply(Notification(u"bq"));
    // In the query state a value set on a field is a search criterion.
    Apply(Notification(u"sc", {{u"state", u"qs"}, {u"value", u"1"}}));
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"A*"));
    ASSERT_TRUE(account.SetFieldValue(u"Id", u"1-*"));
    log.clear();

    // An "err" property makes the notification count for nothing although its field exists; the
    // next one fails on an unknown field. Name keeps "A*" through both.
    Apply(Notification(u"nfq", {{u"err", u"bad"}, {u"f", u"Name"}, {u"v", u"B*"}}));
    Apply(Notification(u"nfq", {{u"f", u"Nope"}, {u"v", u"B*"}}));
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(u"A*", account.GetFieldValue(u"Name"));

    // "B*" differs from the queued "A*", so the queued criterion gives way; for Id the server
    // repeats "1-*".
    Apply(Notification(u"nfq", {{u"f", u"Name"}, {u"v", u"B*"}}));
    Apply(Notification(u"nfq", {{u"f", u"Id"}, {u"v", u"1-*"}}));
    EXPECT_EQ((std::vector<std::string>{"NewFieldQuerySpec(Name)", "NewFieldQuerySpec(Id)"}), Heard());
    EXPECT_EQ(u"B*", account.FindField(u"Name")->GetSearchSpec());
    EXPECT_EQ(u"B*", account.GetFieldValue(u"Name"));
    // The queued criterion that matched the server's stays.
    EXPECT_EQ("1-A*,1-B,1-C queue:Id", Cache());
}

// The active record gets "Y" and the others "N", so the mark exists at most once.
TEST_F(NotificationTest, NewPrimaryMarksTheActiveRecordOnly) {
    Apply(Notification(u"", {{u"ar", u"1"}}));
    Apply(Notification(u"np", {{u"f", u"Primary"}}));
    EXPECT_EQ("N,Y,N", Column(u"Primary"));
    EXPECT_EQ(1, Account().GetActiveRow());
    // Without a field the notification is not told, so the single event below comes from the one
    // before it.
    Apply(Notification(u"np"));
    EXPECT_EQ(std::vector<std::string>{"NewPrimary(Primary)"}, Heard());

    // Calls the component's method directly with no active row: the "Y" in row 1 is taken back and
    // no row receives it.
    CKXAxPropertySet notification = Notification(u"np", {{u"f", u"Primary"}});
    Apply(Notification(u"", {{u"ar", u"-1"}}));
    Account().SetNewPrimary(notification);
    EXPECT_EQ("N,N,N", Column(u"Primary"));
}

TEST_F(NotificationTest, SelectionIdsReplaceTheSelection) {
    CKXAxBusComp& account = Account();
    // Ids are read from r0 up to the first missing number. With r2 absent, r3 is never reached and
    // 1-B stays out.
    Apply(Notification(u"nsi", {{u"r0", u"1-A"}, {u"r1", u"1-C"}, {u"r3", u"1-B"}}));
    EXPECT_EQ("[1-A|1-C]", Joined(account.GetSelectionArray()));
    // Starting at r1 means r0 is missing, so the list is empty; the old selection is then replaced
    // by none, not kept.
    Apply(Notification(u"nsi", {{u"r1", u"1-B"}}));
    EXPECT_EQ(nullptr, account.GetSelectionArray());
    EXPECT_EQ((std::vector<std::string>{"NewSelectionIds([1-A|1-C])", "NewSelectionIds(null)"}), Heard());
}

TEST_F(NotificationTest, TotalsChangeWritesKnownFieldsAndTellsEveryPair) {
    CKXAxBusComp& account = Account();
    // Amount is field number 2, hence the third place in the totals record. X is no field of the
    // component, so nothing is stored for it, yet the sinks are told the pair.
    Apply(Notification(u"tc", {{u"type", u"sum"},
                               {u"FieldArray", Encoded({u"Amount", u"X"})},
                               {u"ValueArray", Encoded({u"1", u"2"})}}));
    EXPECT_EQ("[||1||||]", Joined(account.GetTotalsRecord()));
    // Field names that cannot be decoded leave no pairs, but the change is still told, with an
    // empty list.
    Apply(
        Notification(u"tc", {{u"type", u"sum"}, {u"FieldArray", u"3*ab"}, {u"ValueArray", Encoded({u"1"})}}));
    EXPECT_EQ((std::vector<std::string>{"TotalsChange(sum,[Amount|1|X|2])", "TotalsChange(sum,[])"}),
              Heard());
}

// ----- The sinks -----

TEST_F(NotificationTest, SinksAreCalledInRegistrationOrder) {
    RecordingSink sinkC("C", log);
    // The ids 0 and 1 belong to the fixture's sinks.
    const int32_t idC = Account().RegisterNotify(&sinkC, 0);
    EXPECT_EQ(2, idC);
    Apply(Notification(u"nd"));
    // Compares the raw log, since the pairing check in Heard() allows for two sinks only.
    EXPECT_EQ((std::vector<std::string>{"A NewData", "B NewData", "C NewData"}), log);
}

TEST_F(NotificationTest, SinksMayRegisterAndUnregisterWhileTheyAreCalled) {
    CKXAxBusComp& account = Account();
    RecordingSink late("L", log);
    // Runs inside the component's pass over its sinks, so the list changes while it is being
    // walked.
    sinkA.onCall = [&](const std::string&) {
        // B goes before its turn; L comes in and is reached in the same pass.
        if (sinkB.m_pBusComp) (void)account.UnregisterNotify(sinkB.m_ntfyId);
        if (!late.m_pBusComp) (void)account.RegisterNotify(&late, 0);
    };
    Apply(Notification(u"nd"));
    EXPECT_EQ((std::vector<std::string>{"A NewData", "L NewData"}), log);
    EXPECT_EQ(0, sinkA.m_ntfyId);
    // L gets 2 although B's id 1 has just become free, so ids are not handed out again here.
    EXPECT_EQ(2, late.m_ntfyId);
    // The callback refers to locals of this test while sinkA lives on in the fixture, so it is
    // taken off before they go.
    sinkA.onCall = nullptr;
}

TEST_F(NotificationTest, ASinkRegisteredTwiceHearsOnceAndLeavesNoSlotBehind) {
    CKXAxBusComp& account = Account();
    {
        // The inner scope destroys the sink while it is still registered, without a call to
        // UnregisterNotify().
        RecordingSink again("R", log);
        EXPECT_EQ(2, account.RegisterNotify(&again, 0));
        // The second registration gives a new id and a new workset start, and replaces the first:
        // the sink is heard once per event, not once per id.
        EXPECT_EQ(3, account.RegisterNotify(&again, 1));  // the applet initialised again
        EXPECT_EQ(1, again.m_worksetStart);
        Apply(Notification(u"nd"));
        EXPECT_EQ((std::vector<std::string>{"A NewData", "B NewData", "R NewData"}), log);
    }
    // The sink is gone; neither of its ids may reach it.
    log.clear();
    Apply(Notification(u"nd"));
    EXPECT_EQ((std::vector<std::string>{"A NewData", "B NewData"}), log);

    // A sink unregistered by hand forgets the component, which may then end first.
    auto unregistered = std::make_unique<RecordingSink>("U", log);
    account.RegisterNotify(unregistered.get(), 0);
    // The sink itself keeps the id that registration gave it, so the returned one is not needed.
    EXPECT_TRUE(account.UnregisterNotify(unregistered->m_ntfyId));
    // The application goes first on purpose. The sink's destructor then runs after the component
    // has ended and must not reach back to it.
    app.reset();
    unregistered.reset();
}

// ----- Server input that breaks the cache's rules -----

TEST_F(NotificationTest, DeletingPastTheEndRemovesWhatIsThere) {
    // Five rows from row 1 of 3 come down to rows 1 and 2. The sinks hear the 2 that were removed,
    // not the 5 asked for.
    Apply(Notification(u"dw", {{u"index", u"1"}, {u"nr", u"5"}}));
    EXPECT_EQ("1-A*", Cache().substr(0, 4));
    EXPECT_EQ(1, Account().GetRecordCount());
    EXPECT_EQ(std::vector<std::string>{"DeleteWorksetRows(1,2,null)"}, Heard());
    EXPECT_TRUE(
        asserts.Saw("Notification 'dw' for BC 'Account': 5 rows from row 1 of a cache of 3; the rows there "
                    "are removed."));

    // Of two rows asked for, one is there: the sinks see it.
    Reset();
    Apply(Notification(u"dw", {{u"index", u"2"}, {u"nr", u"2"}}));
    EXPECT_EQ(std::vector<std::string>{"DeleteWorksetRows(2,1,[1-C|n||||N|])"}, Heard());
}

TEST_F(NotificationTest, ShortRecordsTakeNoValuesBeyondTheirEnd) {
    CKXAxBusComp& account = Account();
    // The record is accepted with the two values it has and is not padded to seven.
    Apply(WithFieldValues(Notification(u"iw", {{u"index", u"0"}}),
                          {{u"ValueArray", Encoded({u"1-S", u"Short"})}}));
    EXPECT_TRUE(
        asserts.Saw("Notification 'iw' for BC 'Account': the inserted record has 2 values for 7 fields."));
    // The active row follows its record, and the change with it; the server then makes the inserted one
    // active.
    EXPECT_EQ("1-S,1-A*,1-B,1-C queue:Name", Cache());
    // The change was made on 1-A, so it is dropped when 1-S becomes the active record.
    Apply(Notification(u"", {{u"ar", u"0"}}));
    EXPECT_EQ("1-S*,1-A,1-B,1-C queue:", Cache());

    asserts.Clear();
    // Index 5 lies beyond a record of two values, so it is reported and skipped; index 1 after it
    // is still written.
    Apply(WithFieldValues(
        Notification(u"ndw", {{u"f", u"Name"}}),
        {{u"FieldArray", Encoded({u"5", u"1"})}, {u"ValueArray", Encoded({u"Y", u"Longer"})}}));
    EXPECT_EQ("[1-S|Longer]", Joined(account.GetRecord(0)));
    EXPECT_TRUE(
        asserts.Saw("CKXAxBusComp::SetActiveRecordValue - the active record of BC 'Account' has 2 values; "
                    "field 'Primary' is number 5."));
    log.clear();
    // The short record has no place for the Primary mark and does not grow to take it. The others
    // are still set to "N", and the sinks are told as usual.
    Apply(Notification(u"np", {{u"f", u"Primary"}}));
    EXPECT_EQ("[1-S|Longer]", Joined(account.GetRecord(0)));
    for (int32_t row = 1; row < 4; ++row)
        EXPECT_EQ(u"N", account.GetRecord(row)->GetAt(5));
    EXPECT_EQ(std::vector<std::string>{"NewPrimary(Primary)"}, Heard());
}

TEST_F(NotificationTest, MoreValuesThanNamesAreLeftOut) {
    CKXAxBusComp& account = Account();
    // One name meets three values: the first pair is used, and the surplus is reported once and
    // never reaches the sinks.
    Apply(Notification(u"tc", {{u"type", u"sum"},
                               {u"FieldArray", Encoded({u"Amount"})},
                               {u"ValueArray", Encoded({u"1", u"2", u"3"})}}));
    EXPECT_EQ(std::vector<std::string>{"TotalsChange(sum,[Amount|1])"}, Heard());
    EXPECT_TRUE(asserts.Saw(
        "Notification 'tc' for BC 'Account': more values than field names; the rest is left out."));

    // A totals record shorter than the field list keeps its length.
    CKXAxPropertySet list = Set(u"rl", {{u"nmr", u"0"}, {u"atr", u"-1"}});
    list.AddChild(Set(u"tr", {{u"v", Encoded({u"", u""})}}));
    account.ProcessRecordList(list);
    Apply(Notification(u"tc", {{u"type", u"sum"},
                               {u"FieldArray", Encoded({u"Name", u"Amount"})},
                               {u"ValueArray", Encoded({u"n", u"1"})}}));
    // Name is field 1 and fits; Amount is field 2, just past the end, so its value is reported and
    // not stored.
    EXPECT_EQ("[|n]", Joined(account.GetTotalsRecord()));
    EXPECT_TRUE(
        asserts.Saw("Notification 'tc' for BC 'Account': the totals record has no value for the field "
                    "'Amount'."));

    asserts.Clear();
    // The list above left the cache empty, so the three records and an active row are needed
    // again.
    Reset();
    // The first value goes to the one index given, and the second has no index to go to.
    Apply(
        WithFieldValues(Notification(u"ndw", {{u"f", u"Name"}}),
                        {{u"FieldArray", Encoded({u"1"})}, {u"ValueArray", Encoded({u"Queued", u"more"})}}));
    EXPECT_EQ("Queued,n,n", Column(u"Name"));
    EXPECT_TRUE(
        asserts.Saw("Notification 'ndw' for BC 'Account': more values than field indexes; the rest is left "
                    "out."));
}

}  // namespace
}  // namespace busdata_test
