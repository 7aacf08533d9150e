#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "explore_steps.h"
#include "platform/base/text.h"
#include "sample_fixture.h"
#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/rows.h"
#include "webengine/sample/values.h"

namespace sample_test {
namespace {

using RecordList = std::vector<std::vector<std::u16string>>;

// The notifications of a reply for one component, as their opcodes in order.
std::vector<std::u16string> Opcodes(const CKXAxPropertySet& reply) {
    std::vector<std::u16string> opcodes;
    const int index = reply.FindChildByType(u"Notifications", 0);
    if (index < 0) return opcodes;
    for (int i = 0; i < reply.GetConstChild(index)->GetChildCount(); ++i)
        opcodes.push_back(Get(*reply.GetConstChild(index)->GetConstChild(i), u"OP"));
    return opcodes;
}

const CKXAxPropertySet* Note(const CKXAxPropertySet& reply, std::u16string_view op,
                             std::u16string_view busComp = u"1") {
    const CKXAxPropertySet& notes = Child(reply, u"Notifications");
    for (int i = 0; i < notes.GetChildCount(); ++i) {
        const CKXAxPropertySet& note = *notes.GetConstChild(i);
        if (Get(note, u"OP") == op && Get(note, u"bc") == busComp) return &note;
    }
    return nullptr;
}

// The last state change of component "1" that tells the client its count of records.
const CKXAxPropertySet* RowCountNote(const CKXAxPropertySet& reply) {
    const CKXAxPropertySet& notes = Child(reply, u"Notifications");
    const CKXAxPropertySet* count = nullptr;
    for (int i = 0; i < notes.GetChildCount(); ++i) {
        const CKXAxPropertySet& note = *notes.GetConstChild(i);
        if (Get(note, u"OP") == u"sc" && Get(note, u"state") == u"numRows" && Get(note, u"bc") == u"1")
            count = &note;
    }
    return count;
}

// The records that a reply's notifications put in the client's cache for a component.
RecordList Inserted(const CKXAxPropertySet& reply, std::u16string_view busComp = u"1") {
    RecordList records;
    const CKXAxPropertySet& notes = Child(reply, u"Notifications");
    for (int i = 0; i < notes.GetChildCount(); ++i) {
        const CKXAxPropertySet& note = *notes.GetConstChild(i);
        if (Get(note, u"OP") == u"iw" && Get(note, u"bc") == busComp)
            records.push_back(DecodedList(Get(Child(note, u"FieldValues"), u"ValueArray")));
    }
    return records;
}

std::vector<std::string> Ids(const RecordList& records) {
    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(U8(record[0]));
    return ids;
}

// An applet's method permissions ("cik") in a view's object info: each method's name, by the string cache
// of the first reply, and its flag.
using Permissions = std::vector<std::pair<std::u16string, std::u16string>>;

Permissions ObjectInfoPermissions(const CKXAxPropertySet& view, std::u16string_view applet,
                                  const std::vector<std::u16string>& strings) {
    const CKXAxPropertySet& info = Child(Child(Child(view, u"api"), u"nv"), u"vi");
    for (int i = 0; i < info.GetChildCount(); ++i) {
        const int ai = info.GetConstChild(i)->FindChildByType(u"ai", 0);
        if (ai < 0) continue;
        const CKXAxPropertySet& found = *info.GetConstChild(i)->GetConstChild(ai);
        if (Get(found, u"n") != applet) continue;
        const std::vector<std::u16string> pairs = DecodedList(Get(found, u"cik"));
        Permissions permissions;
        for (size_t k = 0; k + 1 < pairs.size(); k += 2)
            permissions.emplace_back(strings.at(std::stoul(U8(pairs[k]))), pairs[k + 1]);
        return permissions;
    }
    ADD_FAILURE() << "no object info for " << U8(applet);
    return {};
}

// The arguments of the reply's "ZORICanInvokeMethod" notes for an applet, one list per note.
std::vector<std::vector<std::u16string>> InvokeNotes(const CKXAxPropertySet& reply,
                                                     std::u16string_view applet) {
    std::vector<std::vector<std::u16string>> found;
    const int index = reply.FindChildByType(u"Notifications", 0);
    if (index < 0) return found;
    const CKXAxPropertySet& notes = *reply.GetConstChild(index);
    for (int i = 0; i < notes.GetChildCount(); ++i) {
        const CKXAxPropertySet& note = *notes.GetConstChild(i);
        if (Get(note, u"OP") != u"g" || Get(note, u"type") != u"ZORICanInvokeMethod") continue;
        std::vector<std::u16string> args = DecodedList(Get(note, u"ArgsArray"));
        if (!args.empty() && args[0] == applet) found.push_back(std::move(args));
    }
    return found;
}

class SampleDataTest : public SampleEngineTest {
protected:
    SampleDataTest() : client(SignedOn()) {}

    CKXAxPropertySet Open(std::u16string_view view = u"Account List View") {
        CKXAxPropertySet reply = GotoView(client, view);
        zone = Zone(reply);
        return reply;
    }

    CKXAxPropertySet BusComp(std::u16string_view method, const CKXAxPropertySet& input,
                             std::u16string_view busComp = u"1", Client* who = nullptr) {
        return (who ? *who : client)
            .Invoke(method, input, {{u"ZORVI", zone}, {u"ZORBusComp", std::u16string(busComp)}});
    }

    // A write of field changes through the component, as CKXAxBusComp::WriteRecord sends it.
    CKXAxPropertySet Write(std::u16string_view rowId, const std::vector<std::u16string>& fields,
                           const std::vector<std::u16string>& values, Client* who = nullptr) {
        CKXAxPropertySet input = Set(u"WriteRecord", {{u"r", std::u16string(rowId)}});
        input.AddChild(Set(u"FieldValues",
                           {{u"FieldArray", EncodedList(fields)}, {u"ValueArray", EncodedList(values)}}));
        return BusComp(u"WriteRecord", input, u"1", who);
    }

    Client client;
    std::u16string zone;
};

TEST_F(SampleDataTest, AViewBringsItsObjectInfoAndTheFirstPageOfRecords) {
    const CKXAxPropertySet reply = Open();
    EXPECT_EQ(Get(reply, u"Status"), u"NewLayout");
    EXPECT_EQ(Get(reply, u"View"), u"Account List View");
    const CKXAxPropertySet& view = Child(Child(Child(reply, u"api"), u"nv"), u"vi");
    EXPECT_EQ(view.GetValue(), zone);
    EXPECT_EQ(Get(Child(view, u"aa"), u"n"), u"Account List Applet");
    EXPECT_EQ(Children(view, u"nla").size(), 1u);
    EXPECT_EQ(Children(view, u"na").size(), 1u);

    // The first page is what SQL gives for the component's sort, field values in the client's forms.
    const RecordList records = Records(reply, u"Account");
    EXPECT_EQ(Ids(records), QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 10"));
    const auto revenue =
        QueryColumn("SELECT annual_revenue FROM accounts WHERE id = ?1", {U8(records[0][0])});
    EXPECT_DOUBLE_EQ(std::stod(U8(records[0][11])), std::stod(revenue[0]));
    EXPECT_TRUE(std::regex_match(U8(records[0][12]), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")));
    const CKXAxPropertySet& list =
        Child(Child(Child(Child(Child(reply, u"api"), u"nbo"), u"boi"), u"nbc"), u"bci");
    EXPECT_EQ(Get(Child(list, u"rl"), u"nmr"), u"1000");
}

TEST_F(SampleDataTest, TheLayoutHoldsAnElementForEveryControlTheObjectInfoNames) {
    const CKXAxPropertySet reply = Open(u"Account Detail View");
    const std::string layout = FetchPage(client, u"ZORCmd=GetViewLayout&ZORView=Account%20Detail%20View");
    const CKXAxPropertySet& view = Child(Child(Child(reply, u"api"), u"nv"), u"vi");
    std::vector<std::u16string> ids;
    for (const char16_t* kind : {u"na", u"nla"}) {
        for (const CKXAxPropertySet* created : Children(view, kind)) {
            const CKXAxPropertySet& applet = Child(*created, u"ai");
            const std::u16string id = Get(applet, u"i");
            ids.push_back(u"k_" + id + u"_rc");
            // A list shows its columns in the list control; a form has an element per control.
            if (std::u16string_view(kind) == u"nla") ids.push_back(u"k_" + id + u"_l");
            const CKXAxPropertySet& controls = Child(applet, u"cl");
            for (int i = 0; i < controls.GetChildCount(); ++i)
                ids.push_back(Get(*controls.GetConstChild(i), u"sp"));
        }
    }
    ASSERT_GT(ids.size(), 15u);
    for (const std::u16string& id : ids)
        EXPECT_NE(layout.find("id=\"" + U8(id) + "\""), std::string::npos) << U8(id);
    EXPECT_NE(layout.find("SetLayoutLoaded('View', 'Account Detail View', window, '')"), std::string::npos);
}

// A query by name, as the list applet's "ExecuteQuery" sends it: the criterion under the column's input
// name and the query row 0. The rows are exactly those SQL finds.
TEST_F(SampleDataTest, AQueryByNameReturnsExactlyTheRowsSqlReturns) {
    Open();
    const CKXAxPropertySet started = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                                  {u"ZORMethod", u"NewQuery"},
                                                  {u"ZORView", u"Account List View"},
                                                  {u"ZORApplet", u"Account List Applet"}});
    // The query form shows no record: the client drops those it holds, and counts none.
    EXPECT_EQ(Opcodes(started), (std::vector<std::u16string>{u"bq", u"sc", u"dw", u"sc", u"sc", u"sc", u"nq",
                                                             u"nd", u"g", u"g"}));
    const CKXAxPropertySet* none = RowCountNote(started);
    ASSERT_TRUE(none);
    EXPECT_EQ(Get(*none, u"value"), u"0");
    const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                                {u"ZORMethod", u"ExecuteQuery"},
                                                {u"ZORView", u"Account List View"},
                                                {u"ZORApplet", u"Account List Applet"},
                                                {u"a1_c1_Name0", u"Summit*"},
                                                {u"PageSize", u"1000"}});
    ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
    const std::vector<std::string> expected =
        QueryColumn("SELECT id FROM accounts WHERE name LIKE 'Summit%' ORDER BY name, id LIMIT 10");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Ids(Inserted(reply)), expected);
    const CKXAxPropertySet* count = RowCountNote(reply);
    ASSERT_TRUE(count);
    EXPECT_EQ(U8(Get(*count, u"value")),
              std::to_string(QueryInt("SELECT count(*) FROM accounts WHERE name LIKE 'Summit%'")));
}

TEST_F(SampleDataTest, SearchAndSortSpecificationsBecomeParameterisedSql) {
    Open();
    struct Case {
        const char16_t* search;
        const char16_t* sort;
        const char* sql;
    };
    const Case cases[] = {
        {u"[City] = 'Paris' AND [Annual Revenue] >= 1000000", u"Name (DESCENDING)",
         "SELECT id FROM accounts WHERE city = 'Paris' AND annual_revenue >= 1000000 ORDER BY name DESC, id"},
        {u"[Name] LIKE 'a*' OR ([Status] = \"Partner\" AND NOT [Industry] = 'Retail')", u"City, Name",
         "SELECT id FROM accounts WHERE name LIKE 'a%' OR (status = 'Partner' AND NOT industry = 'Retail') "
         "ORDER BY city, name, id"},
        // Quotes inside a value are a value: no text of a request reaches the statement.
        {u"[Name] = 'x'' OR ''1''=''1'", u"",
         "SELECT id FROM accounts WHERE name = 'x'' OR ''1''=''1' ORDER BY name, id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const CKXAxPropertySet reply = BusComp(
            u"ExecuteQuery",
            Set(u"ExecuteQuery", {{u"SearchSpec", c.search}, {u"SortSpec", c.sort}, {u"PageSize", u"50"}}));
        ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
        EXPECT_EQ(Ids(Inserted(reply)), QueryColumn(std::string(c.sql) + " LIMIT 50"));
    }
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts"), 1000);
}

TEST_F(SampleDataTest, AMalformedQueryIsRefusedAndKeepsTheLastOne) {
    Open();
    BusComp(u"ExecuteQuery", Set(u"ExecuteQuery", {{u"SearchSpec", u"[City] = 'Tokyo'"}}));
    // Longer than the store takes in a statement: refused too, not kept to fail every read after.
    std::u16string manyConditions = u"[City] = 'x'";
    std::u16string manySortFields = u"Name";
    for (int i = 0; i < 3000; ++i) {
        manyConditions += u" OR [City] = 'x'";
        manySortFields += u", Name";
    }
    const std::pair<std::u16string, std::u16string> bad[] = {{u"[Nope] = 1", u""},
                                                             {u"[City] = 'Tokyo", u""},
                                                             {u"[Created] < 'yesterday'", u""},
                                                             {u"[City] ~ 'x'", u""},
                                                             {u"[Annual Revenue] LIKE '1*'", u""},
                                                             {u"(((([City] = 'x')", u""},
                                                             {manyConditions, u""},
                                                             {u"[City] = 'Tokyo'", manySortFields}};
    for (const auto& [spec, sort] : bad) {
        SCOPED_TRACE(U8(spec.substr(0, 40) + u" / " + sort.substr(0, 20)));
        const CKXAxPropertySet reply =
            BusComp(u"ExecuteQuery", Set(u"ExecuteQuery", {{u"SearchSpec", spec}, {u"SortSpec", sort}}));
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), u"SampleErrBadQuery");
    }
    const CKXAxPropertySet next = BusComp(u"Home", Set(u"Home"));
    EXPECT_EQ(Ids(Inserted(next)),
              QueryColumn("SELECT id FROM accounts WHERE city = 'Tokyo' ORDER BY name, id LIMIT 10"));
}

TEST_F(SampleDataTest, PagesAreBoundedWhateverTheClientAsks) {
    Open();
    const CKXAxPropertySet all = BusComp(u"ExecuteQuery", Set(u"ExecuteQuery", {{u"PageSize", u"1000000"}}));
    EXPECT_EQ(Inserted(all).size(), 1000u);  // the server's maximum, which the data set just fills
    const CKXAxPropertySet small = BusComp(u"ExecuteQuery", Set(u"ExecuteQuery", {{u"PageSize", u"-5"}}));
    EXPECT_EQ(Inserted(small).size(), 1u);
    const CKXAxPropertySet next = BusComp(u"NextSet", Set(u"NextSet"));
    EXPECT_EQ(Ids(Inserted(next)), QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1 OFFSET 1"));
}

// A field edit written through the component reaches the store in one transaction, and the reply's
// notifications carry the record as the store now holds it.
// A view tab asks to keep the context: a view of the same business object goes on with the user's query,
// on the current record, in the page of the whole result that holds it, also when its own page of records
// would not hold it; a record that a drill-down showed alone is that view's, not a query of the next.
// Without the request the view opens on the first record.
TEST_F(SampleDataTest, AViewTabKeepsTheQueryAndTheCurrentRecordOfTheBusinessObject) {
    struct Shown {
        std::string current;
        std::string count;
        std::string number;
    };
    const auto shown = [](const CKXAxPropertySet& reply) {
        const CKXAxPropertySet& busObj = Child(Child(Child(reply, u"api"), u"nbo"), u"boi");
        for (const CKXAxPropertySet* created : Children(busObj, u"nbc")) {
            const CKXAxPropertySet& info = Child(*created, u"bci");
            if (Get(info, u"n") != u"Account") continue;
            const std::vector<std::vector<std::u16string>> records = Records(reply, u"Account");
            const CKXAxPropertySet& list = Child(info, u"rl");
            const size_t active = std::stoul(U8(Get(list, u"atr")));
            return Shown{active < records.size() ? U8(records[active][0]) : std::string("none"),
                         U8(Get(list, u"nmr")), U8(Get(list, u"crnm"))};
        }
        return Shown{"no Account", "", ""};
    };
    const auto ordered = [&](int offset) {
        return QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1 OFFSET ?1", {int64_t{offset}})
            .at(0);
    };
    const auto keep = [&](std::u16string_view view, std::u16string_view pageSize) {
        return client.Call({{u"ZORCmd", u"GotoView"},
                            {u"ZORView", std::u16string(view)},
                            {u"PageSize", std::u16string(pageSize)},
                            {u"ZORKeepContext", u"1"}});
    };
    const std::string all = std::to_string(QueryInt("SELECT count(*) FROM accounts"));

    Open();
    // The 18th account: the eighth of the list's second page of ten. Pages of five: the page the list
    // showed from the 11th account does not hold the 18th.
    ASSERT_EQ(Get(BusComp(u"NextSet", Set(u"NextSet")), u"Status"), u"Completed");
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(Get(BusComp(u"NextRecord", Set(u"NextRecord")), u"Status"), u"Completed");
    Shown next = shown(keep(u"Account Detail View", u"5"));
    EXPECT_EQ(next.current, ordered(17));
    EXPECT_EQ(next.count, all);
    EXPECT_EQ(next.number, "18");

    // A save that moves the first account to the end of the order: the next view shows it among all.
    const std::string first = ordered(0);
    Open();
    ASSERT_EQ(Get(Write(platform::FromUtf8(first), {u"Name"}, {u"Zz Renamed Works"}), u"Status"),
              u"Completed");
    next = shown(keep(u"Account Detail View", u"10"));
    EXPECT_EQ(next.current, first);
    EXPECT_EQ(next.count, all);
    EXPECT_EQ(next.number, all);

    // The card that a name's drill-down opens shows that account alone; the directory a tab brings next
    // shows every account again, on that one.
    Open(u"Account Directory View");
    const CKXAxPropertySet card = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                               {u"ZORMethod", u"Drilldown"},
                                               {u"ZORView", u"Account Directory View"},
                                               {u"ZORApplet", u"Account Directory List Applet"},
                                               {u"ZORField", u"a1_c1_Name1"}});
    ASSERT_EQ(Get(card, u"View"), u"Account Card View") << U8(Encoded(card));
    EXPECT_EQ(shown(card).current, ordered(1));
    EXPECT_EQ(shown(card).count, "1");
    next = shown(keep(u"Account Directory View", u"8"));
    EXPECT_EQ(next.current, ordered(1));
    EXPECT_EQ(next.count, all);
    EXPECT_EQ(next.number, "2");

    // The user's own query goes on in the next view.
    Open();
    ASSERT_EQ(Get(BusComp(u"ExecuteQuery", Set(u"ExecuteQuery", {{u"SearchSpec", u"[City] = 'Tokyo'"}})),
                  u"Status"),
              u"Completed");
    next = shown(keep(u"Account Detail View", u"10"));
    EXPECT_EQ(next.count, std::to_string(QueryInt("SELECT count(*) FROM accounts WHERE city = 'Tokyo'")));

    EXPECT_EQ(shown(GotoView(client, u"Account List View")).current, ordered(0));
}

TEST_F(SampleDataTest, AWriteIsCommittedAndItsNotificationCarriesTheStoredRecord) {
    const CKXAxPropertySet view = Open();
    const std::u16string rowId = Records(view, u"Account")[0][0];
    const CKXAxPropertySet reply =
        Write(rowId, {u"Name", u"Annual Revenue"}, {u"Zeta Works Ltd.", u"1250000.5"});
    ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
    EXPECT_EQ(QueryColumn("SELECT name || '|' || annual_revenue FROM accounts WHERE id = ?1", {U8(rowId)})[0],
              "Zeta Works Ltd.|1250000.5");
    const CKXAxPropertySet* data = Note(reply, u"nrdw");
    ASSERT_TRUE(data);
    const std::vector<std::u16string> values = DecodedList(Get(Child(*data, u"FieldValues"), u"ValueArray"));
    EXPECT_EQ(values[0], rowId);
    EXPECT_EQ(values[1], u"Zeta Works Ltd.");
    EXPECT_EQ(values[11], u"1250000.5");
    const CKXAxPropertySet* committed = Note(reply, u"sc");
    ASSERT_TRUE(committed);
    EXPECT_EQ(Get(*committed, u"state"), u"bCommitPending");
    EXPECT_EQ(Get(*committed, u"value"), u"0");
}

TEST_F(SampleDataTest, AFailedWriteReportsWhyAndChangesNothing) {
    const CKXAxPropertySet view = Open();
    const std::u16string rowId = Records(view, u"Account")[0][0];
    const std::string before = QueryColumn(
        "SELECT name || '|' || city || '|' || annual_revenue || '|' || industry "
        "FROM accounts WHERE id = ?1",
        {U8(rowId)})[0];
    struct Case {
        std::vector<std::u16string> fields;
        std::vector<std::u16string> values;
        const char16_t* code;
    };
    const Case cases[] = {
        // The good change of City must not be kept when Name is left empty.
        {{u"City", u"Name"}, {u"Oslo", u"   "}, u"SampleErrRequired"},
        {{u"City", u"Annual Revenue"}, {u"Oslo", u"a lot"}, u"SampleErrBadValue"},
        {{u"Industry"}, {u"Astrology"}, u"SampleErrNotInList"},
        {{u"Created"}, {u"01/01/2020 00:00:00"}, u"BCErrCantUpdate"},
        {{u"Shoe Size"}, {u"42"}, u"BCErrNoSuchField"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.code));
        const CKXAxPropertySet reply = Write(rowId, c.fields, c.values);
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), c.code);
        EXPECT_EQ(reply.FindChildByType(u"Notifications", 0), -1);
    }
    EXPECT_EQ(QueryColumn("SELECT name || '|' || city || '|' || annual_revenue || '|' || industry "
                          "FROM accounts WHERE id = ?1",
                          {U8(rowId)})[0],
              before);
    // A write for a record that is not the active one is refused too.
    EXPECT_EQ(Get(Write(u"999999", {u"City"}, {u"Oslo"}), u"Status"), u"Error");
}

// A new record lives only in its session until it is written; another session sees it after the commit.
TEST_F(SampleDataTest, TwoSessionsDoNotSeeEachOthersUncommittedChanges) {
    Open(u"Account Detail View");
    Client other = SignedOn(u"alex");
    const auto contactsOfFirstAccount = [&](Client& who) {
        const CKXAxPropertySet reply = GotoView(who, u"Account Detail View");
        return Records(reply, u"Contact").size();
    };
    const size_t contacts = contactsOfFirstAccount(other);

    const CKXAxPropertySet created = BusComp(u"NewRecord", Set(u"NewRecord", {{u"Before", u"Y"}}), u"2");
    ASSERT_EQ(Get(created, u"Status"), u"Completed") << U8(Encoded(created));
    const std::u16string provisional = Inserted(created, u"2")[0][0];
    CKXAxPropertySet held =
        Set(u"SetFieldValue", {{u"FieldName", u"Last Name"}, {u"FieldValue", u"Pending"}});
    EXPECT_EQ(Get(BusComp(u"SetFieldValue", held, u"2"), u"Status"), u"Completed");
    EXPECT_EQ(contactsOfFirstAccount(other), contacts);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE last_name = 'Pending'"), 0);

    CKXAxPropertySet write = Set(u"WriteRecord", {{u"r", provisional}});
    write.AddChild(Set(u"FieldValues", {{u"FieldArray", EncodedList({u"First Name"})},
                                        {u"ValueArray", EncodedList({u"Ida"})}}));
    const CKXAxPropertySet written = BusComp(u"WriteRecord", write, u"2");
    ASSERT_EQ(Get(written, u"Status"), u"Completed") << U8(Encoded(written)) << U8(provisional);
    const std::vector<std::string> stored =
        QueryColumn("SELECT id FROM contacts WHERE last_name = 'Pending' AND first_name = 'Ida'");
    ASSERT_EQ(stored.size(), 1u);
    // The notification gives the client the record's real id in place of the provisional one.
    const CKXAxPropertySet* data = Note(written, u"nrdw", u"2");
    ASSERT_TRUE(data);
    EXPECT_EQ(U8(DecodedList(Get(Child(*data, u"FieldValues"), u"ValueArray"))[0]), stored[0]);
    EXPECT_EQ(contactsOfFirstAccount(other), contacts + 1);
}

// The page, its count and the calculated fields come from one read: the last page after a move past the
// end, and the parent account's name beside each record, are what SQL gives.
TEST_F(SampleDataTest, TheLastPageAndItsLookedUpNamesAreWhatSqlGives) {
    Open();
    const CKXAxPropertySet reply = BusComp(u"End", Set(u"End"));
    ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
    const int64_t total = QueryInt("SELECT count(*) FROM accounts");
    const RecordList records = Inserted(reply);
    EXPECT_EQ(Ids(records), QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 10 OFFSET ?1",
                                        {(total - 1) / 10 * 10}));
    size_t withParent = 0;
    for (const auto& record : records) {
        const std::vector<std::string> parent = QueryColumn(
            "SELECT coalesce(p.name, '') FROM accounts a LEFT JOIN accounts p ON p.id = a.parent_id "
            "WHERE a.id = ?1",
            {U8(record[0])});
        ASSERT_EQ(parent.size(), 1u);
        EXPECT_EQ(U8(record[14]), parent[0]) << U8(record[0]);
        if (!parent[0].empty()) ++withParent;
    }
    EXPECT_GT(withParent, 0u);
    const CKXAxPropertySet* count = RowCountNote(reply);
    ASSERT_TRUE(count);
    EXPECT_EQ(U8(Get(*count, u"value")), std::to_string(total));
}

// A search that reads a looked-up name counts the rows of the join; one that reads only the component's
// own fields counts its table alone. Both counts and pages are what SQL gives.
TEST_F(SampleDataTest, ASearchOnALookedUpNameCountsAndReadsWhatSqlGives) {
    Open();
    struct Case {
        const char16_t* search;
        std::string where;
    };
    const std::vector<Case> cases = {
        {u"[Parent Account] LIKE 'A*'", "WHERE p.name LIKE 'A%'"},
        {u"[Parent Account] LIKE 'A*' OR [City] = 'Paris'", "WHERE p.name LIKE 'A%' OR a.city = 'Paris'"},
        {u"[City] = 'Paris'", "WHERE a.city = 'Paris'"},
    };
    for (const Case& c : cases) {
        const std::string from = "FROM accounts a LEFT JOIN accounts p ON p.id = a.parent_id " + c.where;
        const int64_t total = QueryInt("SELECT count(*) " + from);
        ASSERT_GT(total, 5) << U8(c.search);
        const CKXAxPropertySet reply =
            BusComp(u"ExecuteQuery", Set(u"ExecuteQuery", {{u"SearchSpec", c.search}, {u"PageSize", u"5"}}));
        ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
        EXPECT_EQ(Ids(Inserted(reply)), QueryColumn("SELECT a.id " + from + " ORDER BY a.name, a.id LIMIT 5"))
            << U8(c.search);
        const CKXAxPropertySet* count = RowCountNote(reply);
        ASSERT_TRUE(count);
        EXPECT_EQ(U8(Get(*count, u"value")), std::to_string(total)) << U8(c.search);
    }
}

// The reply of a query, written straight into its text: its notes in order, every record as the store
// holds it (texts the store got from elsewhere, not only ASCII and not always valid UTF-8, as the client's
// converters read them; an empty value where the last page had one), the count, and a page boundary
// where the next page is shorter than the one before.
TEST_F(SampleDataTest, AQuerysReplyCarriesTheStoresRecordsInOrderAndItsCounts) {
    Open();
    // Written by another program: a name beyond ASCII and a broken sequence.
    application->store().db().Execute(
        "UPDATE accounts SET name = 'Zo\xC3\xAB \xE2\x98\x83 \xF0\x9F\x98\x80 Paris', annual_revenue = NULL "
        "WHERE id = 3; UPDATE accounts SET name = 'Br\xC3\x28ken Paris' WHERE id = 4");
    const std::string where = "WHERE city = 'Paris' OR name LIKE '%Paris'";
    const std::string sql =
        "SELECT id FROM accounts " + where + " ORDER BY annual_revenue DESC, name, id LIMIT 7 OFFSET ?1";
    const int64_t total = QueryInt("SELECT count(*) FROM accounts " + where);
    ASSERT_GT(total % 7, 0);
    const auto expectRecords = [&](const CKXAxPropertySet& reply, int64_t offset) {
        ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
        const RecordList records = Inserted(reply);
        const std::vector<std::string> ids = QueryColumn(sql, {offset});
        ASSERT_EQ(Ids(records), ids);
        for (const auto& record : records) {
            const std::vector<std::string> names =
                QueryColumn("SELECT name FROM accounts WHERE id = ?1", {U8(record[0])});
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(record[1], platform::FromUtf8(names[0])) << U8(record[0]);
            EXPECT_EQ(record.size(), 15u);
        }
        // The component's own notes, in order (its children's follow), beside those that tell its applets
        // what they may invoke now.
        std::vector<std::u16string> opcodes(records.size() + 2, u"iw");
        opcodes[0] = u"bn";
        opcodes[1] = u"dw";
        for (const char16_t* op : {u"sc", u"sc", u"sc", u"sc", u"sc", u"nd", u"g", u"en"})
            opcodes.push_back(op);
        std::vector<std::u16string> sent;
        for (const CKXAxPropertySet* note : Children(Child(reply, u"Notifications"), u"n")) {
            if (Get(*note, u"bc") == u"1" && Get(*note, u"type") != u"ZORICanInvokeMethod")
                sent.push_back(Get(*note, u"OP"));
        }
        sent.erase(sent.begin(), std::find(sent.begin(), sent.end(), u"bn"));
        EXPECT_EQ(sent, opcodes);
        const CKXAxPropertySet* count = RowCountNote(reply);
        ASSERT_TRUE(count);
        EXPECT_EQ(U8(Get(*count, u"value")), std::to_string(total));
    };
    const CKXAxPropertySet first = BusComp(
        u"ExecuteQuery", Set(u"ExecuteQuery", {{u"SearchSpec", u"[City] = 'Paris' OR [Name] LIKE '*Paris'"},
                                               {u"SortSpec", u"Annual Revenue (DESCENDING), Name"},
                                               {u"PageSize", u"7"}}));
    expectRecords(first, 0);
    CKXAxPropertySet last = first;
    for (int64_t offset = 7; offset < total; offset += 7)
        expectRecords(last = BusComp(u"NextSet", Set(u"NextSet")), offset);
    // The last page: shorter, and the record without a revenue last, its value empty where the page
    // before had one.
    const RecordList records = Inserted(last);
    EXPECT_EQ(static_cast<int64_t>(records.size()), total % 7);
    EXPECT_EQ(records.back()[0], u"3");
    EXPECT_EQ(records.back()[11], u"");
    EXPECT_EQ(records.back()[1], u"Zo\u00EB \u2603 \U0001F600 Paris");
}

// A record's text reaches the client as the store holds it whatever its length and wherever it leaves ASCII:
// at its first or last byte, in a short text or in the last bytes of a long one.
TEST_F(SampleDataTest, ARecordsTextArrivesWhateverItsLengthAndWhereItLeavesAscii) {
    Open();
    std::map<std::string, std::string> names;  // by id
    int64_t id = 10;
    for (const size_t length : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u}) {
        for (const bool last : {false, true}) {
            // "Zz", ASCII letters, and one "\xC3\xA9" at the start or end of the rest.
            std::string rest(length, 'q');
            rest.replace(last ? length - 1 : 0, 1, "\xC3\xA9");
            const std::string name = "Zz" + rest;
            application->store()
                .db()
                .Prepare("UPDATE accounts SET name = ?1 WHERE id = ?2")
                .Bind(1, name)
                .Bind(2, id)
                .Run();
            names[std::to_string(id++)] = name;
        }
    }
    const CKXAxPropertySet reply =
        BusComp(u"ExecuteQuery",
                Set(u"ExecuteQuery", {{u"SearchSpec", u"[Name] LIKE 'Zz*'"}, {u"PageSize", u"100"}}));
    ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
    const RecordList records = Inserted(reply);
    ASSERT_EQ(records.size(), names.size());
    for (const auto& record : records)
        EXPECT_EQ(record[1], platform::FromUtf8(names.at(U8(record[0])))) << U8(record[0]);
}

// A page read into the lists its rows go to the client as gives back the values it was given, and the
// same lists as rows of the same values built one by one; a row changed afterwards is in its list. Values
// beyond ASCII (a broken sequence too) in the middle, first and last of a row, and a value with a
// three-digit length.
TEST(SampleRows, APageReadIntoListsGivesBackItsValuesAndTheListsOfTheSameValues) {
    const std::vector<sample::Values> page = {
        {"1", "", "Acme", std::string(120, 'x'), "12345678"},
        {"2", "Zo\xC3\xAB \xE2\x98\x83", "Paris", "Br\xC3\x28ken", "1234567"},
        {"3", "\xF0\x9F\x98\x80", "", "Lyon", "\xC3\xA9"},
        {"4", "Oslo", "Norway", "N", "0"},
    };
    sample::Rows read, built;
    read.BeginPage(page.size());
    for (const sample::Values& row : page) {
        read.BeginRow();
        for (const std::string& value : row)
            read.AddValue(value);
        read.EndRow();
        built.push_back(row);
    }
    const auto lists = read.Lists();
    const auto expected = built.Lists();
    ASSERT_EQ(lists->size(), page.size());
    for (size_t i = 0; i < page.size(); ++i) {
        EXPECT_EQ(lists->List(i), expected->List(i)) << i;
        EXPECT_EQ(lists->Units(i), expected->Units(i)) << i;
        EXPECT_EQ(std::as_const(read)[i], page[i]) << i;
    }
    read[3][1] = "Bergen";
    EXPECT_EQ(read.Lists()->List(3), "1*46*Bergen6*Norway1*N1*0");
    EXPECT_EQ(std::vector<sample::Values>(read.begin(), read.end()),
              (std::vector<sample::Values>{page[0], page[1], page[2], {"4", "Bergen", "Norway", "N", "0"}}));
    // The lists the reply holds stay as they were read.
    EXPECT_EQ(lists->List(3), expected->List(3));
}

// A number goes to the client as "%.6f" writes it, without the zeros after its point (nor the point when
// nothing is left after it): whole amounts, fractions, the smallest and largest, and negative zero.
TEST(SampleValues, ANumberIsWhatSixDecimalsGiveWithoutTrailingZeros) {
    sample::Database db(":memory:");
    sample::FieldDef field;
    field.type = sample::FieldType::Currency;
    for (const double value :
         {24810000.0, -5.0, 0.0, -0.0, 1250000.5, 0.1, -0.25, 1e-7, -1e-7, 999999999999999.0, 1e15, -1e15 - 2,
          9007199254740993.0, 1e20, 123456.1234567}) {
        char printed[400];
        std::snprintf(printed, sizeof(printed), "%.6f", value);
        std::string expected = printed;
        expected.erase(expected.find_last_not_of('0') + 1);
        if (expected.back() == '.') expected.pop_back();
        if (expected == "-0") expected = "0";
        sample::Statement select = db.Prepare("SELECT ?1");
        select.Bind(1, value);
        ASSERT_TRUE(select.Step());
        EXPECT_EQ(sample::ToClientValue(field, select, 0), expected) << printed;
    }
}

// A statement is prepared once: the next use of its text gets it back reset and unbound, and two uses at
// once get two statements.
TEST(SampleDatabase, AStatementDoneWithComesBackUnboundAndTwoAtOnceStayApart) {
    sample::Database db(":memory:");
    {
        sample::Statement first = db.Prepare("SELECT ?1");
        first.Bind(1, int64_t{5});
        ASSERT_TRUE(first.Step());
        EXPECT_EQ(first.Int(0), 5);
    }
    sample::Statement again = db.Prepare("SELECT ?1");
    ASSERT_TRUE(again.Step());
    EXPECT_TRUE(again.IsNull(0));
    sample::Statement other = db.Prepare("SELECT ?1");
    other.Bind(1, int64_t{7});
    again.Reset();
    again.Bind(1, int64_t{6});
    ASSERT_TRUE(again.Step() && other.Step());
    EXPECT_EQ(again.Int(0), 6);
    EXPECT_EQ(other.Int(0), 7);
}

TEST_F(SampleDataTest, DeletingARecordRemovesItAndTellsTheClientWhichRow) {
    const CKXAxPropertySet view = Open(u"Account Detail View");
    const std::u16string accountId = Records(view, u"Account")[0][0];
    ASSERT_GT(QueryInt("SELECT count(*) FROM contacts WHERE account_id = ?1", {U8(accountId)}), 0);
    const CKXAxPropertySet reply = BusComp(u"DeleteRecord", Set(u"DeleteRecord", {{u"r", accountId}}));
    ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE id = ?1", {U8(accountId)}), 0);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM contacts WHERE account_id = ?1", {U8(accountId)}), 0);
    const CKXAxPropertySet* removed = Note(reply, u"dw");
    ASSERT_TRUE(removed);
    EXPECT_EQ(Get(*removed, u"index"), u"0");
    EXPECT_EQ(Get(*removed, u"nr"), u"1");
    // The next account's contacts replace the deleted one's.
    EXPECT_EQ(
        Ids(Inserted(reply, u"2")),
        QueryColumn(
            "SELECT id FROM contacts WHERE account_id = (SELECT id FROM accounts ORDER BY name, id LIMIT 1) "
            "ORDER BY last_name, first_name, id LIMIT 10"));
}

// The user leaves an unsaved new record for another and deletes that one: the new record is still the one
// to be written, not a stored record with an id it never had.
TEST_F(SampleDataTest, ANewRecordStaysNewWhenAnotherRecordIsDeleted) {
    Open();
    const CKXAxPropertySet created = BusComp(u"NewRecord", Set(u"NewRecord", {{u"Before", u"Y"}}));
    const std::u16string provisional = Inserted(created)[0][0];
    const CKXAxPropertySet next = BusComp(u"NextRecord", Set(u"NextRecord"));
    ASSERT_EQ(Get(next, u"Status"), u"Completed") << U8(Encoded(next));
    const std::string deleted = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 1")[0];
    const CKXAxPropertySet removed =
        BusComp(u"DeleteRecord", Set(u"DeleteRecord", {{u"r", platform::FromUtf8(deleted)}}));
    ASSERT_EQ(Get(removed, u"Status"), u"Completed") << U8(Encoded(removed));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE id = ?1", {deleted}), 0);
    const CKXAxPropertySet prior = BusComp(u"PriorRecord", Set(u"PriorRecord"));
    ASSERT_EQ(Get(prior, u"Status"), u"Completed") << U8(Encoded(prior));
    const CKXAxPropertySet written = Write(provisional, {u"Name"}, {u"Aardvark Holdings"});
    ASSERT_EQ(Get(written, u"Status"), u"Completed") << U8(Encoded(written));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name = 'Aardvark Holdings'"), 1);
}

// Another page comes from the store, which has no unwritten new record: every move to another page is
// refused while the user's new record is unsaved, as a second new record is, and the record stays to be
// written. Moves within the page leave it new, as before.
TEST_F(SampleDataTest, PagingOffAnUnsavedNewRecordIsRefusedAndKeepsIt) {
    Open();
    ASSERT_GT(QueryInt("SELECT count(*) FROM accounts"), 30);
    const CKXAxPropertySet second = BusComp(u"NextSet", Set(u"NextSet"));
    ASSERT_EQ(Get(second, u"Status"), u"Completed") << U8(Encoded(second));
    const std::vector<std::string> page = Ids(Inserted(second));
    ASSERT_EQ(page.size(), 10u);
    const CKXAxPropertySet created = BusComp(u"NewRecord", Set(u"NewRecord", {{u"Before", u"N"}}));
    ASSERT_EQ(Get(created, u"Status"), u"Completed") << U8(Encoded(created));
    const std::u16string provisional = Inserted(created)[0][0];
    const auto positionOn = [&](const std::u16string& rowId) {
        const CKXAxPropertySet reply = BusComp(u"PositionById", Set(u"PositionById", {{u"r", rowId}}));
        ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
    };

    struct Case {
        const char16_t* method;
        std::string from;  // the record the move starts on; the new record when empty
    };
    const Case cases[] = {
        {u"NextSet", ""}, {u"PriorSet", ""},        {u"Home", ""},
        {u"End", ""},     {u"NextRecord", page[9]}, {u"PriorRecord", page[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.method));
        positionOn(c.from.empty() ? provisional : platform::FromUtf8(c.from));
        const CKXAxPropertySet reply = BusComp(c.method, Set(c.method));
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        const int errors = reply.FindChildByType(u"Errors", 0);
        ASSERT_GE(errors, 0) << U8(Encoded(reply));
        EXPECT_EQ(Get(Child(*reply.GetConstChild(errors), u"Error"), u"ErrCode"), u"SampleErrNewPending");
    }

    positionOn(provisional);
    const CKXAxPropertySet written = Write(provisional, {u"Name"}, {u"Aardvark Paging"});
    ASSERT_EQ(Get(written, u"Status"), u"Completed") << U8(Encoded(written));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name = 'Aardvark Paging'"), 1);
    EXPECT_EQ(Get(BusComp(u"Home", Set(u"Home")), u"Status"), u"Completed");
}

// A move off a record writes what the user changed there first: the cell's text the list posts with its
// keys' methods, or the value the component holds. Every move, through the list or the component, a new
// record, and every new query of the records shown (a sort, the component's query), lands on the store; the
// reply says the record was written before it tells of the move.
TEST_F(SampleDataTest, AMoveWritesWhatTheUserChangedOnTheRecordItLeaves) {
    Open();
    const std::vector<std::string> ids = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 20");
    const auto listMove = [&](std::u16string_view method, const std::u16string& row,
                              const std::u16string& value, std::u16string_view argument) {
        CKXAxPropertySet request = Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                                             {u"ZORMethod", std::u16string(method)},
                                             {u"ZORView", u"Account List View"},
                                             {u"ZORApplet", u"Account List Applet"},
                                             {u"a1_c2_Location" + row, value}});
        if (const size_t equals = argument.find(u'='); equals != std::u16string_view::npos)
            request.SetProperty(argument.substr(0, equals), argument.substr(equals + 1));
        return client.Call(request);
    };
    const auto held = [&](std::u16string_view method, const std::u16string& value,
                          Properties arguments = {}) {
        const CKXAxPropertySet set = BusComp(
            u"SetFieldValue", Set(u"SetFieldValue", {{u"FieldName", u"Location"}, {u"FieldValue", value}}));
        EXPECT_EQ(Get(set, u"Status"), u"Completed") << U8(Encoded(set));
        return BusComp(method, Set(method, arguments));
    };
    const auto positionOn = [&](const std::string& id) {
        ASSERT_EQ(
            Get(BusComp(u"PositionById", Set(u"PositionById", {{u"r", platform::FromUtf8(id)}})), u"Status"),
            u"Completed");
    };
    struct Case {
        const char16_t* method;
        int from;  // the account the move leaves, in name order; 10 and on are on the second page
        bool list;
        std::u16string_view argument = {};  // "name=value" the list's request adds
    };
    // The queries keep the order of the names: they come after the moves.
    const Case cases[] = {
        {u"GotoNext", 0, true},
        {u"GotoPrevious", 1, true},
        {u"GotoNextSet", 2, true},
        {u"GotoPreviousSet", 13, true},
        {u"GotoFirstSet", 14, true},
        {u"GotoLastSet", 3, true},
        {u"NextRecord", 4, false},
        {u"PriorRecord", 5, false},
        {u"NextSet", 6, false},
        {u"PriorSet", 15, false},
        {u"Home", 16, false},
        {u"End", 7, false},
        {u"PositionById", 8, false},
        {u"ExecuteQuery", 12, false},
        {u"SortAscending", 17, true, u"ZORField=a1_c1_Name0"},
        // The new record stays to be written: the last.
        {u"NewRecord", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.method));
        ASSERT_EQ(Get(BusComp(u"Home", Set(u"Home")), u"Status"), u"Completed");
        if (c.from >= 10) {
            ASSERT_EQ(Get(BusComp(u"NextSet", Set(u"NextSet")), u"Status"), u"Completed");
        }
        positionOn(ids[static_cast<size_t>(c.from)]);
        const std::u16string typed = u"Moved by " + std::u16string(c.method);
        const CKXAxPropertySet reply =
            c.list ? listMove(c.method, platform::FromUtf8(std::to_string(c.from % 10)), typed, c.argument)
                   : held(c.method, typed, {{u"r", platform::FromUtf8(ids[9])}});
        ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
        EXPECT_EQ(
            QueryColumn("SELECT location FROM accounts WHERE id = ?1", {ids[static_cast<size_t>(c.from)]})[0],
            U8(typed));
        const std::vector<std::u16string> opcodes = Opcodes(reply);
        ASSERT_FALSE(opcodes.empty());
        EXPECT_EQ(opcodes.front(), u"nrdw");
    }
}

// A change the store refuses keeps the user on the record, with the store's message, and nothing is
// written; the corrected change is then written to that record.
TEST_F(SampleDataTest, AMoveWhoseChangeTheStoreRefusesStaysOnTheRecord) {
    Open();
    const std::vector<std::string> ids = QueryColumn("SELECT id FROM accounts ORDER BY name, id LIMIT 2");
    const std::string before = QueryColumn("SELECT name FROM accounts WHERE id = ?1", {ids[0]})[0];
    for (const char16_t* method : {u"GotoNext", u"GotoNextSet"}) {
        SCOPED_TRACE(U8(method));
        const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                                    {u"ZORMethod", method},
                                                    {u"ZORView", u"Account List View"},
                                                    {u"ZORApplet", u"Account List Applet"},
                                                    {u"a1_c1_Name0", u"   "}});
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        const CKXAxPropertySet& error = Child(Child(reply, u"Errors"), u"Error");
        EXPECT_EQ(Get(error, u"ErrCode"), u"SampleErrRequired");
        EXPECT_EQ(U8(Get(error, u"ErrMsg")), "The field \"Name\" needs a value.");
        EXPECT_EQ(reply.FindChildByType(u"Notifications", 0), -1);
        EXPECT_EQ(QueryColumn("SELECT name FROM accounts WHERE id = ?1", {ids[0]})[0], before);
    }
    const CKXAxPropertySet written = Write(platform::FromUtf8(ids[0]), {u"Name"}, {u"Aardvark Mended"});
    ASSERT_EQ(Get(written, u"Status"), u"Completed") << U8(Encoded(written));
    EXPECT_EQ(QueryColumn("SELECT name FROM accounts WHERE id = ?1", {ids[0]})[0], "Aardvark Mended");
}

// A value out of its field's range is refused before the write with a message naming the field and the
// range, which the explorer takes as the answer to the user's mistake; the record keeps its value, and the
// range's ends are written.
TEST_F(SampleDataTest, AValueOutOfItsFieldsRangeIsRefusedByNameAndRange) {
    const std::u16string rowId = Records(Open(u"Opportunity List View"), u"Opportunity").at(0).at(0);
    const auto stored = [&] {
        return QueryColumn("SELECT probability FROM opportunities WHERE id = ?1", {U8(rowId)})[0];
    };
    const std::string before = stored();
    for (const char16_t* value : {u"-25", u"101"}) {
        SCOPED_TRACE(U8(value));
        const CKXAxPropertySet reply = Write(rowId, {u"Probability"}, {value});
        ASSERT_EQ(Get(reply, u"Status"), u"Error");
        const std::string message = U8(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrMsg"));
        EXPECT_EQ(message, "The field \"Probability\" takes a value from 0 to 100.");
        EXPECT_TRUE(karvel::IsUsersMistake(message));
        EXPECT_EQ(stored(), before);
    }
    for (const char16_t* value : {u"0", u"100"}) {
        ASSERT_EQ(Get(Write(rowId, {u"Probability"}, {value}), u"Status"), u"Completed");
        EXPECT_EQ(stored(), U8(value));
    }
}

// A control's pick list, as the applet asks for it when its drop-down opens.
TEST_F(SampleDataTest, APickListComesAsTheGenericNotificationTheAppletReads) {
    Open();
    const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                                {u"ZORMethod", u"GetQuickPickInfo"},
                                                {u"ZORView", u"Account List View"},
                                                {u"ZORApplet", u"Account Form Applet"},
                                                {u"ZORField", u"a2_c3_Industry"}});
    const CKXAxPropertySet* note = Note(reply, u"g");
    ASSERT_TRUE(note) << U8(Encoded(reply));
    EXPECT_EQ(Get(*note, u"type"), u"GetQuickPickInfo");
    std::vector<std::u16string> expected = {
        u"ACCOUNT_INDUSTRY", u"Account List View", u"Account Form Applet", u"a2_c3_Industry", u"true",
        u"ACCOUNT_INDUSTRY"};
    for (const std::string& value :
         QueryColumn("SELECT value FROM list_of_values WHERE type = 'ACCOUNT_INDUSTRY' ORDER BY sequence"))
        expected.push_back(platform::FromUtf8(value));
    EXPECT_EQ(DecodedList(Get(*note, u"ArgsArray")), expected);
    // A control without a pick list has none to give.
    const CKXAxPropertySet none = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                               {u"ZORMethod", u"GetQuickPickInfo"},
                                               {u"ZORView", u"Account List View"},
                                               {u"ZORApplet", u"Account Form Applet"},
                                               {u"ZORField", u"a2_c1_Name"}});
    EXPECT_EQ(Get(none, u"Status"), u"Error");
    // The layout of one applet, for a popup frame.
    const std::string layout = FetchPage(client, u"ZORCmd=GetLayout&ZORApplet=Account%20Form%20Applet");
    EXPECT_NE(layout.find("id=\"a2_c3_Industry\""), std::string::npos);
    EXPECT_NE(layout.find("SetLayoutLoaded('Popup', 'Account Form Applet', window, '')"), std::string::npos);
}

// A form names the control of its field's popup by the control's input name, a list by that name and the
// row the cell shows: the pick list and the currency popup answer either, and a name that is neither is
// refused.
TEST_F(SampleDataTest, APopupsRequestNamesItsControlAsItsFormOrListDoes) {
    Open();
    struct Case {
        const char16_t* applet;
        const char16_t* field;
        const char16_t* method;
        const char16_t* note;  // the generic notification's type; null for a refusal
    };
    const Case cases[] = {
        {u"Account Form Applet", u"a2_c3_Industry", u"GetQuickPickInfo", u"GetQuickPickInfo"},
        {u"Account List Applet", u"a1_c3_Industry1", u"GetQuickPickInfo", u"GetQuickPickInfo"},
        {u"Account List Applet", u"a1_c3_Industry", u"GetQuickPickInfo", nullptr},
        {u"Account Form Applet", u"a2_c3_Industry1", u"GetQuickPickInfo", nullptr},
        {u"Account Form Applet", u"a2_c10_Annual_Revenue", u"EditField", u"GetCurrencyCalcInfo"},
        {u"Account List Applet", u"a1_c5_Annual_Revenue0", u"EditField", u"GetCurrencyCalcInfo"},
        {u"Account List Applet", u"a1_c5_Annual_Revenue0x", u"EditField", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.field));
        const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                                    {u"ZORMethod", c.method},
                                                    {u"ZORView", u"Account List View"},
                                                    {u"ZORApplet", c.applet},
                                                    {u"ZORField", c.field}});
        if (!c.note) {
            EXPECT_EQ(Get(reply, u"Status"), u"Error");
            continue;
        }
        const CKXAxPropertySet* note = Note(reply, u"g");
        ASSERT_TRUE(note) << U8(Encoded(reply));
        EXPECT_EQ(Get(*note, u"type"), c.note);
    }
}

TEST_F(SampleDataTest, MalformedOrUnknownRequestsGetErrorReplies) {
    Open();
    struct Case {
        const char* name;
        CKXAxPropertySet request;
        const char16_t* code;
    };
    const Case cases[] = {
        {"unknown command", Set(u"", {{u"ZORCmd", u"Teleport"}}), u"SampleErrUnknownCommand"},
        {"unknown view", Set(u"", {{u"ZORCmd", u"GotoView"}, {u"ZORView", u"Secret View"}}),
         u"SampleErrNoSuchView"},
        {"input that does not decode",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                   {u"ZORMethod", u"GetProfileAttr"},
                   {u"ZORIPS", u"@0*0*99*garbage"}}),
         u"SampleErrBadRequest"},
        {"unknown application method",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"}, {u"ZORMethod", u"FormatDisk"}}), u"SampleErrNoSuchMethod"},
        {"unknown service",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"}, {u"ZORService", u"Mail"}, {u"ZORMethod", u"Send"}}),
         u"SampleErrNoSuchService"},
        {"stale zone",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                   {u"ZORMethod", u"Home"},
                   {u"ZORBusComp", u"1"},
                   {u"ZORVI", u"77"}}),
         u"SampleErrStaleView"},
        {"unknown component",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                   {u"ZORMethod", u"Home"},
                   {u"ZORBusComp", u"9"},
                   {u"ZORVI", zone}}),
         u"SampleErrNoSuchBusComp"},
        {"unknown applet",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                   {u"ZORMethod", u"NewRecord"},
                   {u"ZORApplet", u"Ghost"},
                   {u"ZORView", u"Account List View"}}),
         u"SampleErrNoSuchApplet"},
        {"unknown applet method",
         Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                   {u"ZORMethod", u"Explode"},
                   {u"ZORApplet", u"Account Form Applet"},
                   {u"ZORView", u"Account List View"}}),
         u"SampleErrNoSuchMethod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CKXAxPropertySet reply = client.Call(c.request);
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), c.code);
    }
    // The engine and the session still work.
    EXPECT_EQ(Get(BusComp(u"Home", Set(u"Home")), u"Status"), u"Completed");
}

// An alphabet tab's query takes only the tabs the engine offers: "All" or one capital letter.
TEST_F(SampleDataTest, AnAlphabetTabQueryTakesOnlyTheTabsOnOffer) {
    const auto query = [&](std::u16string_view view, std::u16string_view applet, std::u16string_view tab) {
        return client.Call(Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                                     {u"ZORMethod", u"ExecuteAlphaTabQuery"},
                                     {u"ZORView", std::u16string(view)},
                                     {u"ZORApplet", std::u16string(applet)},
                                     {u"atid", std::u16string(tab)}}));
    };
    Open();
    EXPECT_EQ(
        Get(Child(Child(query(u"Account List View", u"Account List Applet", u"B"), u"Errors"), u"Error"),
            u"ErrCode"),
        u"SampleErrNoAlphaTabs");

    Open(u"Account Directory View");
    constexpr std::u16string_view kDirectory = u"Account Directory View";
    constexpr std::u16string_view kList = u"Account Directory List Applet";
    for (const std::u16string_view tab : {u"b", u"BC", u"", u"%", u"*"}) {
        SCOPED_TRACE(U8(tab));
        EXPECT_EQ(Get(Child(Child(query(kDirectory, kList, tab), u"Errors"), u"Error"), u"ErrCode"),
                  u"SampleErrNoSuchAlphaTab");
    }
    const CKXAxPropertySet letter = query(kDirectory, kList, u"B");
    EXPECT_EQ(Get(letter, u"Status"), u"Completed");
    const RecordList records = Inserted(letter);
    ASSERT_FALSE(records.empty());
    for (const auto& record : records)
        EXPECT_EQ(record.at(1).substr(0, 1), u"B");
}

// An applet's "cik" names every method the client's buttons, menus and keys ask about, with the answer a
// request would get in the component's state; a request that changes the state brings, for each applet of
// the component, one note of exactly the answers it changed, and a request that changes none brings none.
TEST_F(SampleDataTest, TheClientIsToldWhatItMayInvokeAndEachChangeOfIt) {
    const std::vector<std::u16string> strings =
        DecodedList(Get(Child(Child(client.Call({{u"ZORCmd", u"Start"}}), u"api"), u"sc"), u"v"));
    const CKXAxPropertySet view = Open();
    constexpr std::u16string_view kForm = u"Account Form Applet";
    constexpr std::u16string_view kList = u"Account List Applet";
    std::map<std::u16string_view, Permissions> told;
    const auto asked = [&](std::u16string_view applet) {
        std::vector<std::u16string> flags;
        for (const auto& [method, flag] : told[applet]) {
            const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"CanInvokeMethod"},
                                                        {u"ZORView", u"Account List View"},
                                                        {u"ZORApplet", std::u16string(applet)},
                                                        {u"ZORMethod", method}});
            flags.push_back(Get(reply, u"Result") == u"true" ? u"1" : u"0");
        }
        return flags;
    };
    const auto flagOf = [&](std::u16string_view applet, std::u16string_view method) {
        for (const auto& [name, flag] : told[applet])
            if (name == method) return flag;
        ADD_FAILURE() << U8(method) << " is not in the cik of " << U8(applet);
        return std::u16string();
    };
    for (const std::u16string_view applet : {kForm, kList}) {
        told[applet] = ObjectInfoPermissions(view, applet, strings);
        std::vector<std::u16string> flags;
        for (const auto& [method, flag] : told[applet])
            flags.push_back(flag);
        EXPECT_EQ(flags, asked(applet)) << U8(applet);
    }
    for (const char16_t* method : {u"NewRecord", u"WriteRecord", u"UndoRecord", u"DeleteRecord", u"NewQuery",
                                   u"ExecuteQuery", u"UndoQuery", u"GotoNextSet", u"GotoPrevious"})
        EXPECT_FALSE(flagOf(kList, method).empty()) << U8(method);
    EXPECT_EQ(flagOf(kForm, u"WriteRecord"), u"1");
    EXPECT_EQ(flagOf(kForm, u"ExecuteQuery"), u"0");

    struct Step {
        const char16_t* method;
        bool changes;
    };
    for (const Step& step : {Step{u"NewQuery", true}, Step{u"MakeActive", false}, Step{u"UndoQuery", true},
                             Step{u"GotoNext", true}, Step{u"GotoNext", false}}) {
        SCOPED_TRACE(U8(step.method));
        const CKXAxPropertySet reply = client.Call({{u"ZORCmd", u"InvokeMethod"},
                                                    {u"ZORMethod", step.method},
                                                    {u"ZORView", u"Account List View"},
                                                    {u"ZORApplet", std::u16string(kForm)}});
        ASSERT_EQ(Get(reply, u"Status"), u"Completed") << U8(Encoded(reply));
        int changed = 0;
        for (const std::u16string_view applet : {kForm, kList}) {
            Permissions& permissions = told[applet];
            const std::vector<std::u16string> now = asked(applet);
            std::vector<std::u16string> expected = {std::u16string(applet)};
            for (size_t i = 0; i < permissions.size(); ++i) {
                if (permissions[i].second == now[i]) continue;
                expected.push_back(platform::FromUtf8(std::to_string(i)));
                expected.push_back(now[i]);
                permissions[i].second = now[i];
            }
            changed += expected.size() > 1 ? 1 : 0;
            const std::vector<std::vector<std::u16string>> notes = InvokeNotes(reply, applet);
            if (expected.size() == 1) {
                EXPECT_TRUE(notes.empty()) << U8(applet);
                continue;
            }
            ASSERT_EQ(notes.size(), 1u) << U8(applet);
            EXPECT_EQ(notes[0], expected) << U8(applet);
        }
        EXPECT_EQ(changed > 0, step.changes);
        if (std::u16string_view(step.method) == u"NewQuery") {
            EXPECT_EQ(flagOf(kForm, u"WriteRecord"), u"0");
            EXPECT_EQ(flagOf(kForm, u"ExecuteQuery"), u"1");
        }
    }
}

}  // namespace
}  // namespace sample_test
