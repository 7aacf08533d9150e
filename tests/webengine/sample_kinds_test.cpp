// The engine's side of the tree, toggle and playbar applets and of the predefined queries: what their
// requests answer, and what a wrong request gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/text.h"
#include "sample_fixture.h"
#include "webengine/sample/store.h"

namespace sample_test {
namespace {

// The records of a tree update stream ("<length> <record>" one after the other).
std::vector<std::u16string> TreeRecords(std::u16string_view stream) {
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
    SampleKindsTest() : client(SignedOn()) {}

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
    // Every account at the top is a root in the order of the names; the ones with children can be opened.
    std::vector<std::u16string> expected = {u"da"};
    for (const std::string& id :
         QueryColumn("SELECT id FROM accounts WHERE parent_id IS NULL ORDER BY name, id")) {
        expected.push_back(u"sr |" + platform::FromUtf8(QueryColumn("SELECT name FROM accounts WHERE id = ?1",
                                                                    {std::stoll(id)})[0]));
        if (QueryInt("SELECT count(*) FROM accounts WHERE parent_id = ?1", {std::stoll(id)}) > 0)
            expected.push_back(u"ad 0 0 |");
    }
    EXPECT_EQ(top, expected);

    const std::string head =
        QueryColumn("SELECT id FROM accounts WHERE parent_id IS NULL ORDER BY name, id")[0];
    const std::vector<std::string> children =
        QueryColumn("SELECT id FROM accounts WHERE parent_id = ?1 ORDER BY name, id", {std::stoll(head)});
    ASSERT_GE(children.size(), 2u);
    const CKXAxPropertySet expanded = AppletCall(u"Account Hierarchy View", u"Account Tree Applet",
                                                 u"ExpandTreeItem", {{u"ZORTreeItem", u"1"}});
    const CKXAxPropertySet& note = Child(Child(expanded, u"Notifications"), u"n");
    EXPECT_EQ(Get(note, u"type"), u"GetPage");
    const std::vector<std::u16string> arguments = DecodedList(Get(note, u"ArgsArray"));
    ASSERT_EQ(arguments.size(), 4u);
    const std::vector<std::u16string> page = TreeRecords(arguments[3]);
    EXPECT_EQ(page.front(), u"dc 1");
    EXPECT_EQ(page.back(), u"ex 1");
    EXPECT_EQ(std::count_if(
                  page.begin(), page.end(),
                  [](const std::u16string& r) { return r.starts_with(u"ad 1") || r.starts_with(u"ad 2"); }),
              static_cast<long>(children.size()));

    const CKXAxPropertySet selected = AppletCall(u"Account Hierarchy View", u"Account Tree Applet",
                                                 u"SelectTreeItem", {{u"ZORTreeItem", u"1.2"}});
    EXPECT_EQ(Get(selected, u"Status"), u"Completed");
    bool shown = false;
    for (const CKXAxPropertySet* n : Children(Child(selected, u"Notifications"), u"n")) {
        if (Get(*n, u"OP") == u"iw" && Get(*n, u"bc") == u"1")
            shown = DecodedList(Get(Child(*n, u"FieldValues"), u"ValueArray"))[0] ==
                    platform::FromUtf8(children[1]);
    }
    EXPECT_TRUE(shown) << "the chosen child is not the account's one record";
}

TEST_F(SampleKindsTest, AStoreMadeBeforeAccountsHadParentsGetsTheSameHierarchy) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "kinds_old_store.db";
    std::filesystem::remove(file);
    sample::StoreOptions options;
    options.samplePassword = "old store";
    options.fastPasswordHashing = true;
    options.accounts = 40;
    options.contacts = 40;
    std::vector<std::string> fresh;
    {
        sample::Store store(file.string(), options);
        sample::Statement select =
            store.db().Prepare("SELECT ifnull(parent_id, 0) FROM accounts ORDER BY id");
        while (select.Step())
            fresh.push_back(select.Text(0));
        store.db().Execute("DROP INDEX accounts_parent; ALTER TABLE accounts DROP COLUMN parent_id;");
    }
    sample::Store reopened(file.string(), options);
    std::vector<std::string> linked;
    sample::Statement select = reopened.db().Prepare("SELECT ifnull(parent_id, 0) FROM accounts ORDER BY id");
    while (select.Step())
        linked.push_back(select.Text(0));
    EXPECT_EQ(linked, fresh);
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
        GotoView(client, c.view);
        const CKXAxPropertySet reply = AppletCall(c.view, c.applet, c.method, {{c.key, c.value}});
        EXPECT_EQ(Get(reply, u"Status"), u"Error");
        EXPECT_EQ(Get(Child(Child(reply, u"Errors"), u"Error"), u"ErrCode"), c.code);
    }
    GotoView(client, u"Account Query View");
    const CKXAxPropertySet query =
        client.Invoke(u"ExecuteNamedQuery", Set(u"", {{u"ZORQueryName", u"Everything"}}), {});
    EXPECT_EQ(Get(Child(Child(query, u"Errors"), u"Error"), u"ErrCode"), u"SampleErrNoSuchQuery");
}

}  // namespace
}  // namespace sample_test
