// The engine's side of the tree, toggle and playbar applets and of the predefined queries: what their
// requests answer, and what a wrong request gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "sample_fixture.h"
#include "webengine/sample/database.h"
#include "webengine/sample/store.h"

namespace sample_test {
namespace {

// The records of a tree update stream ("<length> <record>" one after the other).
std::vector<std::u16string> TreeRecords(std::u16string_view stream) {
    // The length counts the UTF-16 units after the one space, so a record may hold spaces itself.
    // In "2 da4 dc 1" the first space is at 1, which gives "da" and moves on to 4; there the
    // length 4 gives "dc 1" and the stream ends at 10. A length that is not a number makes
    // std::stoul throw, which fails the test.
    std::vector<std::u16string> records;
    size_t at = 0;
    while (at < stream.size()) {
        const size_t space = stream.find(u' ', at);
        const size_t length = std::stoul(U8(stream.substr(at, space - at)));
        records.emplace_back(stream.substr(space + 1, length));
        at = space + 1 + length;
    }
    return records;
}

class SampleKindsTest : public SampleEngineTest {
protected:
    // The base constructor has started the engine by the time this signs on, so each test begins
    // with the demo user's session.
    SampleKindsTest() : client(SignedOn()) {}

    // Names both view and applet in the request and puts the extra keys in last. A refusal by the
    // engine comes back as a reply with an error status, not as an exception, so callers look at
    // the reply.
    CKXAxPropertySet AppletCall(std::u16string_view view, std::u16string_view applet,
                                std::u16string_view method, Properties keys = {}) {
        CKXAxPropertySet request = Set(u"", {{u"ZORCmd", u"InvokeMethod"},
                                             {u"ZORMethod", std::u16string(method)},
                                             {u"ZORApplet", std::u16string(applet)},
                                             {u"ZORView", std::u16string(view)}});
        for (const auto& [name, value] : keys)
            request.SetProperty(name, value);
        return client.Call(request);
    }

    Client client;
};

TEST_F(SampleKindsTest, TheTreeShowsTheTopAccountsOpensOneAndMakesTheChosenChildTheRecord) {
    const CKXAxPropertySet view = GotoView(client, u"Account Hierarchy View");
    const CKXAxPropertySet& info = Child(Child(Child(Child(view, u"api"), u"nv"), u"vi"), u"nta");
    const std::vector<std::u16string> top = TreeRecords(Get(Child(info, u"ai"), u"upd"));
    // The accounts at the top in the order of the names: the first is the tree's root, the others go in at
    // the top level, folders when they have children (which can be opened) and leaves when not.
    std::vector<std::u16string> expected = {u"da"};
    // Counts the top accounts from 1, leaves included. For A with children, B without and C with
    // children the stream is "da", "sr |A", "ad 0 0 |", "up 1", "ad 2 0 |B", "up 1", "ad 1 0 |C",
    // "po 3", "ad 0 0 |": C is numbered 3 although it is the second folder.
    int place = 0;
    for (const std::string& id :
         QueryColumn("SELECT id FROM accounts WHERE parent_id IS NULL ORDER BY name, id")) {
        const std::u16string name =
            platform::FromUtf8(QueryColumn("SELECT name FROM accounts WHERE id = ?1", {std::stoll(id)})[0]);
        const bool children =
            QueryInt("SELECT count(*) FROM accounts WHERE parent_id = ?1", {std::stoll(id)}) > 0;
        if (++place == 1) {
            expected.push_back(u"sr |" + name);
        } else {
            expected.push_back(u"up 1");
            expected.push_back((children ? u"ad 1 0 |" : u"ad 2 0 |") + name);
            if (children) expected.push_back(u"po " + platform::FromUtf8(std::to_string(place)));
        }
        // Holds for the root too: an account with children is followed by an entry without a name.
        // The children themselves are not in this stream; they come with "ExpandTreeItem".
        if (children) expected.push_back(u"ad 0 0 |");
    }
    EXPECT_EQ(top, expected);

    // The same order as above makes this account the tree's item 1, and its children, sorted
    // alike, the items 1.1, 1.2 and so on.
    const std::string head =
        QueryColumn("SELECT id FROM accounts WHERE parent_id IS NULL ORDER BY name, id")[0];
    const std::vector<std::string> children =
        QueryColumn("SELECT id FROM accounts WHERE parent_id = ?1 ORDER BY name, id", {std::stoll(head)});
    // Item 1.2 is chosen further down and compared with children[1], so the test stops here if
    // there are fewer than two.
    ASSERT_GE(children.size(), 2u);
    const CKXAxPropertySet expanded = AppletCall(u"Account Hierarchy View", u"Account Tree Applet",
                                                 u"ExpandTreeItem", {{u"ZORTreeItem", u"1"}});
    const CKXAxPropertySet& note = Child(Child(expanded, u"Notifications"), u"n");
    EXPECT_EQ(Get(note, u"type"), u"GetPage");
    const std::vector<std::u16string> arguments = DecodedList(Get(note, u"ArgsArray"));
    // Has to stop the test on a mismatch, as the fourth argument, the update stream, is read next.
    ASSERT_EQ(arguments.size(), 4u);
    const std::vector<std::u16string> page = TreeRecords(arguments[3]);
    EXPECT_EQ(page.front(), u"dc 1");
    EXPECT_EQ(page.back(), u"ex 1");
    // A child gives one such record, "ad 1" as a folder or "ad 2" as a leaf. The nameless "ad 0"
    // entries that go with folders are left out, or the sum would exceed the number of children.
    EXPECT_EQ(std::count_if(
                  page.begin(), page.end(),
                  [](const std::u16string& r) { return r.starts_with(u"ad 1") || r.starts_with(u"ad 2"); }),
              static_cast<long>(children.size()));

    const CKXAxPropertySet selected = AppletCall(u"Account Hierarchy View", u"Account Tree Applet",
                                                 u"SelectTreeItem", {{u"ZORTreeItem", u"1.2"}});
    EXPECT_EQ(Get(selected, u"Status"), u"Completed");
    // Looks through the notifications for an "iw" one of component "1" and compares its first
    // value, the row id, with the second child's id. If several match, the last one decides; if
    // none does, the check fails.
    bool shown = false;
    for (const CKXAxPropertySet* n : Children(Child(selected, u"Notifications"), u"n")) {
        if (Get(*n, u"OP") == u"iw" && Get(*n, u"bc") == u"1")
            shown = DecodedList(Get(Child(*n, u"FieldValues"), u"ValueArray"))[0] ==
                    platform::FromUtf8(children[1]);
    }
    EXPECT_TRUE(shown) << "the chosen child is not the account's one record";
}

// The hierarchical list's rows: the row id and the four hierarchy fields, which end each record.
struct OutlineRow {
    std::string id;
    // The path from the top, counted from 1 at each level, such as "1.2.1".
    std::u16string number;
    // One digit per level of the path, '1' where the row or its ancestor at that level is the last
    // of its siblings. For "1.2.1" the value "001" means that only the row itself is a last child.
    std::u16string lastChild;
    // This and the next field hold "Y" or "N".
    std::u16string hasChildren;
    std::u16string expanded;

    bool operator==(const OutlineRow&) const = default;
};

// The hierarchy fields are counted from the end, so the number of ordinary fields before them does
// not matter: with 9 values they are r[5] to r[8]. A record must have at least four values, since
// the indexes are unsigned.
std::vector<OutlineRow> OutlineRows(const std::vector<std::vector<std::u16string>>& records) {
    std::vector<OutlineRow> rows;
    for (const auto& r : records) {
        const size_t n = r.size();
        rows.push_back({U8(r[0]), r[n - 4], r[n - 3], r[n - 2], r[n - 1]});
    }
    return rows;
}

// googletest prints rows with this when a comparison fails. It finds the operator through the
// namespace of OutlineRow, so the two must stay together.
std::ostream& operator<<(std::ostream& out, const OutlineRow& row) {
    return out << row.id << " " << U8(row.number) << " " << U8(row.lastChild) << " " << U8(row.hasChildren)
               << U8(row.expanded);
}

TEST_F(SampleKindsTest, TheHierarchicalListShowsItsOutlineAndKeepsWhatTheUserExpanded) {
    constexpr std::u16string_view kView = u"Account Organization View";
    constexpr std::u16string_view kList = u"Account Organization List Applet";
    const CKXAxPropertySet view = GotoView(client, kView);
    std::u16string busComp;
    for (const CKXAxPropertySet* created :
         Children(Child(Child(Child(view, u"api"), u"nbo"), u"boi"), u"nbc")) {
        const CKXAxPropertySet& info = Child(*created, u"bci");
        if (Get(info, u"n") != u"Account Organization") continue;
        // Later notifications name the component by this id and not by its name, so it is taken
        // from the view's reply before any row is expanded.
        busComp = info.GetValue();
        EXPECT_EQ(Get(info, u"hhr"), u"1");
    }
    ASSERT_FALSE(busComp.empty());
    // The rows a reply's notifications give the list.
    const auto shown = [&](const CKXAxPropertySet& reply) {
        // The message is built only when the check fails, so a completed reply needs no "Errors"
        // child, for which Child would throw.
        EXPECT_EQ(Get(reply, u"Status"), u"Completed")
            << U8(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrMsg"));
        std::vector<std::vector<std::u16string>> records;
        for (const CKXAxPropertySet* n : Children(Child(reply, u"Notifications"), u"n")) {
            if (Get(*n, u"OP") == u"iw" && Get(*n, u"bc") == busComp)
                records.push_back(DecodedList(Get(Child(*n, u"FieldValues"), u"ValueArray")));
        }
        return OutlineRows(records);
    };
    // An empty parent is bound as NULL and asks for the top accounts. This needs IS, because in
    // SQL a comparison with NULL by = matches no row.
    const auto children = [&](const std::string& parent) {
        return QueryColumn("SELECT id FROM accounts WHERE parent_id IS ?1 ORDER BY name, id",
                           {parent.empty() ? sample::SqlValue() : sample::SqlValue(std::stoll(parent))});
    };
    const auto yesNo = [&](const std::string& id) {
        return children(id).empty() ? std::u16string(u"N") : std::u16string(u"Y");
    };
    // Whether the row has children is looked up in the store, so the expected rows rest on the
    // data and not on an earlier reply.
    const auto row = [&](const std::string& id, std::u16string number, std::u16string lastChild,
                         bool expanded = false) {
        return OutlineRow{id, std::move(number), std::move(lastChild), yesNo(id), expanded ? u"Y" : u"N"};
    };
    // The row is given by its index on the page shown at the moment, from 0, and not by its
    // account id.
    const auto expand = [&](bool open, int at) {
        return AppletCall(kView, kList, open ? u"Expand" : u"Collapse",
                          {{u"ZORR", platform::FromUtf8(std::to_string(at))}, {u"ZORReqRowId", u"1"}});
    };
    // Places count from 0 here and from 1 in the outline: place 9 of 10 gives the number "10" and
    // the digit '1', place 0 gives "1" and '0'.
    const auto last = [](size_t place, size_t count) { return place + 1 == count ? u'1' : u'0'; };
    const auto number = [](size_t place) { return platform::FromUtf8(std::to_string(place + 1)); };

    // The accounts without a parent, in the order of their names, none expanded.
    const std::vector<std::string> roots = children("");
    // The page holds ten rows, and the top accounts must fill it. The last-child digit is worked
    // out from all of them, so the tenth row is marked last only if there are exactly ten.
    ASSERT_GE(roots.size(), 10u);
    std::vector<OutlineRow> top;
    for (size_t i = 0; i < 10; ++i)
        top.push_back(row(roots[i], number(i), std::u16string(1, last(i, roots.size()))));
    EXPECT_EQ(OutlineRows(Records(view, u"Account Organization")), top);

    // The first one expanded: its children follow it on the page, one level down.
    const std::vector<std::string> kids = children(roots[0]);
    // Nine children and their parent fill the page, so no second top account shows in the expected
    // rows.
    ASSERT_GE(kids.size(), 9u);
    // The digit can be a fixed "0": with at least ten top accounts the first is not the last.
    std::vector<OutlineRow> opened = {row(roots[0], u"1", u"0", true)};
    for (size_t i = 0; i < 9; ++i)
        opened.push_back(row(kids[i], u"1." + number(i), std::u16string(u"0") + last(i, kids.size())));
    EXPECT_EQ(shown(expand(true, 0)), opened);

    // A child with children of its own expanded: its children are a level further down.
    size_t parent = 0;
    // Searches only the nine children on the page, since a row is expanded by its place there. The
    // root takes row 0, so child number parent, counted from 0, is at row parent + 1.
    while (parent < 9 && children(kids[parent]).empty())
        ++parent;
    ASSERT_LT(parent, 9u);
    const std::vector<std::string> grandchildren = children(kids[parent]);
    std::vector<OutlineRow> deeper = shown(expand(true, static_cast<int>(parent) + 1));
    ASSERT_EQ(deeper.size(), 10u);
    // With parent at 1, row 2 is now "1.2" and marked expanded, and row 3 is its first child,
    // "1.2.1". That child's digits are the root's, the parent's and its own.
    EXPECT_EQ(deeper[parent + 1], row(kids[parent], u"1." + number(parent),
                                      std::u16string(u"0") + last(parent, kids.size()), true));
    EXPECT_EQ(deeper[parent + 2],
              row(grandchildren[0], u"1." + number(parent) + u".1",
                  std::u16string(u"0") + last(parent, kids.size()) + last(0, grandchildren.size())));

    // Collapsed, the top shows as before; expanded again, the child the user expanded still is.
    EXPECT_EQ(shown(expand(false, 0)), top);
    EXPECT_EQ(shown(expand(true, 0)), deeper);

    // A leaf has nothing to expand; a row the page does not hold is no row.
    size_t leaf = 1;
    while (leaf < 10 && deeper[leaf].hasChildren == u"Y")
        ++leaf;
    ASSERT_LT(leaf, 10u);
    // Rows run from 0 to 9, so "10" is the first one past the page. Text that is no number gets
    // the same code as a row that is not there, while a leaf, which does exist, gets a code of its
    // own.
    const struct {
        const char* name;
        std::u16string row;
        const char16_t* code;
    } wrong[] = {
        {"a leaf", platform::FromUtf8(std::to_string(leaf)), u"SampleErrNoChildren"},
        {"past the page", u"10", u"BCErrNoSuchRowId"},
        {"no row", u"-1", u"BCErrNoSuchRowId"},
        {"no number", u"first", u"BCErrNoSuchRowId"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.name);
        // Calls the applet directly, because the expand helper takes an int and could not send
        // "first".
        const CKXAxPropertySet reply = AppletCall(kView, kList, u"Expand", {{u"ZORR", c.row}});
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), c.code);
    }
}

TEST_F(SampleKindsTest, AStoreMadeBeforeAccountsHadParentsGetsTheSameHierarchy) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "kinds_old_store.db";
    // A file left by an earlier run would be opened as an existing store, and the first list would
    // then not come from a newly made one.
    std::filesystem::remove(file);
    sample::StoreOptions options;
    options.samplePassword = "old store";
    options.fastPasswordHashing = true;
    options.accounts = 40;
    options.contacts = 40;
    std::vector<std::string> fresh;
    {
        // The block ends the statement and closes the store before the same file is opened again.
        sample::Store store(file.string(), options);
        // A top account's NULL is read as 0, so both lists hold plain text that can be compared.
        sample::Statement select =
            store.db().Prepare("SELECT ifnull(parent_id, 0) FROM accounts ORDER BY id");
        while (select.Step())
            fresh.push_back(select.Text(0));
        // The indexes go first, since SQLite does not drop a column that an index still uses.
        store.db().Execute(
            "DROP INDEX accounts_list; DROP INDEX accounts_parent; ALTER TABLE accounts DROP COLUMN "
            "parent_id;");
    }
    // Opening the file again has to bring the column back and link the accounts as before; the
    // query below would fail without it.
    sample::Store reopened(file.string(), options);
    std::vector<std::string> linked;
    sample::Statement select = reopened.db().Prepare("SELECT ifnull(parent_id, 0) FROM accounts ORDER BY id");
    while (select.Step())
        linked.push_back(select.Text(0));
    EXPECT_EQ(linked, fresh);
    // Without this, two lists of nothing but "0" would be equal as well and the test would pass
    // with no hierarchy at all.
    EXPECT_EQ(fresh[1], "1");  // the second account belongs to the first
    std::filesystem::remove(file);
}

TEST_F(SampleKindsTest, WrongTreeItemsTogglesAndQueriesGetErrorReplies) {
    struct Case {
        const char* name;
        const char16_t* view;
        const char16_t* applet;
        const char16_t* method;
        const char16_t* key;
        const char16_t* value;
        const char16_t* code;
    };
    // A position that is out of range, such as "1.999", and one that is malformed, such as "1..2"
    // with its empty step, get the same code. The toggle cases do likewise for "2" and "one", but
    // an applet without a toggle is told apart from a wrong choice.
    const Case cases[] = {
        {"tree item 0", u"Account Hierarchy View", u"Account Tree Applet", u"SelectTreeItem", u"ZORTreeItem",
         u"0", u"SampleErrNoSuchTreeItem"},
        {"tree item past the children", u"Account Hierarchy View", u"Account Tree Applet", u"ExpandTreeItem",
         u"ZORTreeItem", u"1.999", u"SampleErrNoSuchTreeItem"},
        {"tree item that is no position", u"Account Hierarchy View", u"Account Tree Applet",
         u"SelectTreeItem", u"ZORTreeItem", u"1..2", u"SampleErrNoSuchTreeItem"},
        {"tree page that does not exist", u"Account Hierarchy View", u"Account Tree Applet", u"NextTreeItem",
         u"ZORTreeItem", u"1", u"SampleErrNoSuchMethod"},
        {"toggle choice past the applets", u"Account Toggle View", u"Account Toggle List Applet", u"ToggleTo",
         u"ZORSeq", u"2", u"SampleErrNoSuchToggle"},
        {"toggle choice that is no number", u"Account Toggle View", u"Account Toggle List Applet",
         u"ToggleTo", u"ZORSeq", u"one", u"SampleErrNoSuchToggle"},
        {"toggle of an applet without one", u"Account List View", u"Account Form Applet", u"ToggleTo",
         u"ZORSeq", u"1", u"SampleErrNoToggle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the view anew for each case, so that the request meets the applet it names
        // whatever the case before it did.
        GotoView(client, c.view);
        const CKXAxPropertySet reply = AppletCall(c.view, c.applet, c.method, {{c.key, c.value}});
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), c.code);
    }
    GotoView(client, u"Account Query View");
    // The query's name travels in the input set, and the request names neither an applet nor a
    // view.
    const CKXAxPropertySet query =
        client.Invoke(u"ExecuteNamedQuery", Set(u"", {{u"ZORQueryName", u"Everything"}}), {});
    EXPECT_EQ(Get(Child(Child(query, u"Errors"), u"Error"), u"ErrCode"), u"SampleErrNoSuchQuery");
}

}  // namespace
}  // namespace sample_test
