// The applet kinds beyond forms and lists, each in a view of the Accounts screen: the account hierarchy as
// a tree, a playbar that walks through the accounts, a predefined query run from the navigation control's
// query box, and an applet that toggles between a list and a form.
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "busdata/axbuscomp.h"
#include "fieldctrl/genctrl.h"
#include "lists/treectrl.h"
#include "platform/base/text.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "views/axtreeapplet.h"

namespace acceptance {
namespace {

using AppletKindsTest = SessionTest;

// A step argument in double quotes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The tree control of a tree applet of the view on show; null when there is none.
CKXTreeCtrl* TreeOf(karvel::Session& session, std::u16string_view applet) {
    auto* view = session.Application() ? session.Application()->GetMainView() : nullptr;
    auto* treeApplet = view ? dynamic_cast<CKXAxTreeApplet*>(view->GetApplet(applet)) : nullptr;
    return treeApplet ? static_cast<CKXTreeCtrl*>(treeApplet->GetTreeCtrl()) : nullptr;
}

// The texts of the items the tree shows under the item with this text (its children when it is open).
std::vector<std::u16string> TreeChildren(karvel::Session& session, std::u16string_view applet,
                                         std::u16string_view parent) {
    std::vector<std::u16string> texts;
    CKXTreeCtrl* tree = TreeOf(session, applet);
    if (!tree) return texts;
    const HWND window = tree->GetTreeWindow();
    const auto text = [&](HTREEITEM item) { return karvel::TreeItemText(window, item); };
    for (HTREEITEM item = platform::TreeView_GetRoot(window); item;
         item = platform::TreeView_GetNextVisible(window, item)) {
        if (text(item) != parent) continue;
        if (!(platform::TreeView_GetItemState(window, item, TVIS_EXPANDED) & TVIS_EXPANDED)) return texts;
        for (HTREEITEM child = platform::TreeView_GetChild(window, item); child;
             child = platform::TreeView_GetNextSibling(window, child))
            texts.push_back(text(child));
        break;
    }
    return texts;
}

// The text of the item the tree shows selected; empty when none is.
std::u16string TreeSelection(karvel::Session& session, std::u16string_view applet) {
    CKXTreeCtrl* tree = TreeOf(session, applet);
    if (!tree) return u"<no tree>";
    const HTREEITEM selected = platform::TreeView_GetSelection(tree->GetTreeWindow());
    return selected ? karvel::TreeItemText(tree->GetTreeWindow(), selected) : std::u16string();
}

TEST_F(AppletKindsTest, TheTreeOpensAnAccountAndTheFormShowsTheChildChosenInIt) {
    const std::string head =
        QueryText("SELECT name FROM accounts WHERE parent_id IS NULL ORDER BY name, id LIMIT 1");
    const std::string headId =
        QueryText("SELECT id FROM accounts WHERE parent_id IS NULL ORDER BY name, id LIMIT 1");
    const std::string child = QueryText("SELECT name FROM accounts WHERE parent_id = " + headId +
                                        " ORDER BY name, id LIMIT 1 OFFSET 1");
    ASSERT_FALSE(child.empty()) << "the first account at the top has fewer than two children";

    // Where the form's Name field lies on the screen: the tree's opening and closing leave it there.
    const auto nameField = [&] {
        std::string error;
        CKXJGenCtrl* field = Session().FieldControl("Account Hierarchy Form Applet", "Name", error);
        RECT place{};
        if (field) platform::GetWindowRect(field->GetControlWindow(), &place);
        return place.left;
    };
    ASSERT_TRUE(Play("goto-view \"Account Hierarchy View\"\nwait-view \"Account Hierarchy View\"\n"));
    const int left = nameField();
    ASSERT_TRUE(Play("tree-expand \"Account Tree Applet\" " + Quoted(head) + "\n"));
    // The open account shows its children, in the order of their names, as the store links them.
    const std::vector<std::u16string> shown =
        TreeChildren(Session(), u"Account Tree Applet", platform::FromUtf8(head));
    EXPECT_EQ(static_cast<int64_t>(shown.size()),
              QueryInt("SELECT count(*) FROM accounts WHERE parent_id = " + headId));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], platform::FromUtf8(child));
    // Opening an account chooses nothing: the tree shows no account selected beside the form's record.
    EXPECT_EQ(TreeSelection(Session(), u"Account Tree Applet"), u"");

    // Choosing a child shows its record in the form beside the tree; a change made there is its own.
    ASSERT_TRUE(Play("tree-select \"Account Tree Applet\" " + Quoted(child) +
                     "\n"
                     "expect \"Account Hierarchy Form Applet\" Name " +
                     Quoted(child) +
                     "\n"
                     "expect \"Account Hierarchy Form Applet\" \"Parent Account\" " +
                     Quoted(head) + "\n"));
    EXPECT_EQ(nameField(), left) << "the form moved beside the open tree";
    EXPECT_TRUE(LooksLikeReference("applet_kinds_tree"));

    // Closing the account does not leave the chosen child hidden: the selection comes up to the account,
    // which the form then shows.
    ASSERT_TRUE(Play("tree-expand \"Account Tree Applet\" " + Quoted(head) +
                     "\n"
                     "expect \"Account Hierarchy Form Applet\" Name " +
                     Quoted(head) + "\n"));
    EXPECT_EQ(TreeSelection(Session(), u"Account Tree Applet"), platform::FromUtf8(head));
}

// The accounts at the top of the tree: the first is the tree's root, a folder; after it an account with
// children is a folder and one without a document. The account after the childless one opens as the
// others do.
TEST_F(AppletKindsTest, AnAccountAtTheTopWithoutChildrenIsNoFolder) {
    Application().store().db().Execute(
        "INSERT INTO accounts (name, currency_code, created_utc) VALUES ('Keyboard Traders', 'USD', "
        "'2026-01-05 09:00:00')");
    ASSERT_TRUE(Play(R"(
goto-view "Account Hierarchy View"
wait-view "Account Hierarchy View"
)"));
    CKXTreeCtrl* tree = TreeOf(Session(), u"Account Tree Applet");
    ASSERT_NE(tree, nullptr);
    const HWND window = tree->GetTreeWindow();
    struct Top {
        std::u16string text;
        int image = -1;
        bool children = false;
    };
    std::vector<Top> tops;
    for (HTREEITEM item = platform::TreeView_GetRoot(window); item;
         item = platform::TreeView_GetNextSibling(window, item)) {
        TVITEM read;
        read.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_CHILDREN;
        read.hItem = item;
        ASSERT_TRUE(platform::TreeView_GetItem(window, &read));
        tops.push_back({karvel::TreeItemText(window, item), read.iImage, read.cChildren != 0});
    }
    ASSERT_EQ(static_cast<int64_t>(tops.size()),
              QueryInt("SELECT count(*) FROM accounts WHERE parent_id IS NULL"));
    EXPECT_EQ(tops.front().image, 0) << "the root";
    size_t leaf = tops.size();
    for (size_t i = 1; i < tops.size(); ++i) {
        SCOPED_TRACE(platform::ToUtf8(tops[i].text));
        EXPECT_EQ(tops[i].image, tops[i].children ? 0 : 2);
        if (tops[i].text == u"Keyboard Traders") leaf = i;
    }
    ASSERT_LT(leaf + 1, tops.size());
    EXPECT_FALSE(tops[leaf].children);
    ASSERT_TRUE(tops[leaf + 1].children);

    EXPECT_TRUE(LooksLikeReference("applet_kinds_tree_top_leaf"));

    const std::string next = platform::ToUtf8(tops[leaf + 1].text);
    ASSERT_TRUE(Play("tree-expand \"Account Tree Applet\" " + Quoted(next) + "\n"));
    EXPECT_EQ(
        static_cast<int64_t>(TreeChildren(Session(), u"Account Tree Applet", tops[leaf + 1].text).size()),
        QueryInt("SELECT count(*) FROM accounts WHERE parent_id = (SELECT id FROM accounts WHERE name = " +
                 std::string("'") + next + "')"));
}

TEST_F(AppletKindsTest, ThePlaybarSavesTheEditOfTheFormAndStepsToTheNextAccount) {
    // The walk starts on the first account by name.
    const std::string first = QueryText("SELECT name FROM accounts ORDER BY name, id LIMIT 1");
    const std::string firstId = QueryText("SELECT id FROM accounts ORDER BY name, id LIMIT 1");
    const std::string second = QueryText("SELECT name FROM accounts ORDER BY name, id LIMIT 1 OFFSET 1");
    ASSERT_TRUE(Play(R"(
goto-view "Account Walkthrough View"
wait-view "Account Walkthrough View"
expect "Account Walkthrough Form Applet" Name ")" +
                     first + R"("
click "Account Walkthrough Form Applet" Name
key Tab
type "Harbour Office"
click "Account Playbar Applet" NextButton
expect "Account Walkthrough Form Applet" Name ")" +
                     second + R"("
)"));
    // One click on Next sent the edit, then the step.
    EXPECT_EQ(QueryText("SELECT location FROM accounts WHERE id = " + firstId), "Harbour Office");
    EXPECT_TRUE(LooksLikeReference("applet_kinds_playbar"));

    ASSERT_TRUE(Play(R"(
click "Account Playbar Applet" PreviousButton
expect "Account Walkthrough Form Applet" Name ")" +
                     first + R"("
expect "Account Walkthrough Form Applet" Location "Harbour Office"
)"));
}

TEST_F(AppletKindsTest, APredefinedQueryFromTheQueryBoxFiltersTheList) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Query View"
wait-view "Account Query View"
run-query "Partners"
expect "Account Query List Applet" Status "Partner"
)"));
    // The list counts what the store holds for the query.
    auto* view = Session().Application()->GetMainView();
    auto* applet = view ? view->GetApplet(u"Account Query List Applet") : nullptr;
    auto* busComp = applet ? static_cast<CKXAxBusComp*>(applet->GetBusComp()) : nullptr;
    ASSERT_NE(busComp, nullptr);
    EXPECT_EQ(busComp->GetNumRows(), QueryInt("SELECT count(*) FROM accounts WHERE status = 'Partner'"));
    EXPECT_TRUE(LooksLikeReference("applet_kinds_query"));
}

TEST_F(AppletKindsTest, TheToggleShowsTheAccountListAsAFormOnTheSameRecord) {
    const std::string first = QueryText("SELECT name FROM accounts ORDER BY name, id LIMIT 1");
    ASSERT_TRUE(Play(R"(
goto-view "Account Toggle View"
wait-view "Account Toggle View"
toggle "Account Toggle List Applet" "Account as a Form"
wait-view "Account Toggle View"
expect "Account Toggle Form Applet" Name ")" +
                     first + R"("
)"));
    EXPECT_TRUE(LooksLikeReference("applet_kinds_toggle"));
}

}  // namespace
}  // namespace acceptance
