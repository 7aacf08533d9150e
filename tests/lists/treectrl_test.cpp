// The tree control: positions and the item commands, images, size, the user's clicks and keys as events,
// the recorder, automation, in-place activation and drawing.
#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/host_fakes.h"
#include "support/page_fixture.h"
#include "tree_fixture.h"

namespace treetest {
namespace {

using Events = std::vector<TreeEvent>;

// Packs a position as automation callers pass it: a one-dimensional array of variants whose only
// element is the string. That element sits at index lowerBound, so a bound of 1 tests that the
// tree does not assume index 0.
VARIANT PositionArray(std::u16string_view position, int32_t lowerBound = 0) {
    SAFEARRAY array(VT_VARIANT, 1, lowerBound);
    array.PutElement({lowerBound}, VARIANT(BSTR(position)));
    return VARIANT(std::move(array));
}

class TreeCtrlTest : public TreeFixture {
protected:
    // R(a, b(b1, b2), c) and a second top-level item S, R expanded.
    void Build() {
        // "ad" adds below the current item. "dn 1" goes from R to its last child c and "up 1"
        // comes back, so the pair leaves the cursor on R. "po 1.2" moves to b for its two
        // children, and "po 1" returns to R, because "ex 1" expands the current item: its 1 is no
        // position.
        Update({u"sr |R", u"ad 2 0 |a", u"ad 1 0 |b", u"ad 2 0 |c", u"dn 1", u"up 1", u"po 1.2",
                u"ad 2 0 |b1", u"ad 2 0 |b2", u"sr |S", u"po 1", u"ex 1"});
        // In a dump "+" marks an expanded item, "*" a selected one, and parentheses hold the
        // children. b has no "+" because only R was expanded.
        ASSERT_EQ(Dump(), u"R+(a, b(b1, b2), c), S");
    }
    // The image an item shows normally, then the one it shows when selected. The mask names the
    // fields the tree view is to fill in.
    std::pair<int, int> Images(std::u16string_view position) const {
        TVITEM data;
        data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        data.hItem = Item(position);
        EXPECT_TRUE(platform::TreeView_GetItem(TreeWindow(), &data));
        return {data.iImage, data.iSelectedImage};
    }
};

// Each number counts from 1 among the siblings of its level, and the first one counts the
// top-level items, so "2" is S.
TEST_F(TreeCtrlTest, PositionsNameItemsFromTheRootItem) {
    Build();
    const struct {
        BSTR position;
        HRESULT hr;
        std::u16string_view current;
    } cases[] = {
        {u"1", S_OK, u"1"},          {u"1.2", S_OK, u"1.2"},     {u"1.2.2", S_OK, u"1.2.2"},
        {u"2", S_OK, u"2"},          {u"3", S_FALSE, u"none"},   {u"0", S_FALSE, u"none"},
        {u"", S_FALSE, u"none"},     {u"1.x", S_FALSE, u"none"}, {u"1.4", S_FALSE, u"none"},
        {u"1.-1", S_FALSE, u"none"}, {BSTR(), S_FALSE, u"none"}, {u"1.2.1.1", S_FALSE, u"none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tree_->PositionOnItem(c.position), c.hr) << platform::ToUtf8(c.position.Text());
        // A failed call does not keep the old cursor: "3" comes right after "2" succeeded, and
        // still leaves no current item.
        EXPECT_EQ(CurrentPosition(), c.current) << platform::ToUtf8(c.position.Text());
    }
}

// In an empty tree position "1" is accepted although there is no item to stand on. With no current
// item, AddChildItem then makes a top-level item.
TEST_F(TreeCtrlTest, AnEmptyTreeTakesTopLevelItems) {
    EXPECT_EQ(tree_->PositionOnItem(BSTR(u"1")), S_OK);
    EXPECT_EQ(tree_->GetCurrentItem(), nullptr);
    tree_->AddChildItem(BSTR(u"top"), TREE_ITEM_LEAF, 0);
    // SetRoot was never called here, and the insert at "1" lands beside "top" and not below it.
    EXPECT_EQ(tree_->InsertItem(BSTR(u"1"), BSTR(u"first"), BSTR(u"first"), TREE_ITEM_LEAF, 0), S_OK);
    EXPECT_EQ(Dump(), u"first, top");
}

// The first half sends each command to an item that does not exist; the second half shows some of
// them working on real ones.
TEST_F(TreeCtrlTest, ItemCommandsOnAMissingItemChangeNothing) {
    Build();
    // The dump also shows expansion and selection, so comparing it catches more than added or lost
    // items.
    const std::u16string before = Dump();
    const BSTR missing(u"1.9");
    // DeleteItem answers 0 or 1 and not an HRESULT, so its 0 here means that nothing was deleted;
    // the other commands report a missing item with S_FALSE.
    EXPECT_EQ(tree_->DeleteItem(missing), 0);
    EXPECT_EQ(tree_->DeleteItem(BSTR()), 0);
    EXPECT_EQ(tree_->DeleteChildren(missing), S_FALSE);
    EXPECT_EQ(tree_->SelectItem(missing), S_FALSE);
    EXPECT_EQ(tree_->UnselectItem(missing), S_FALSE);
    EXPECT_EQ(tree_->ChangeItemText(missing, BSTR(u"x")), S_FALSE);
    EXPECT_EQ(tree_->InsertItem(missing, BSTR(u"last"), BSTR(u"x"), TREE_ITEM_LEAF, 0), S_FALSE);
    // Takes no position: like "ex" in a stream it works on the current item.
    EXPECT_EQ(tree_->ExpandItem(1), S_FALSE);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(platform::TreeView_GetSelection(TreeWindow()), nullptr);

    EXPECT_EQ(tree_->DeleteItem(BSTR(u"1.2.1")), 1);
    // The second argument counts children from 0, unlike a position: "1" stands for b, R's second
    // child, and the new item goes after it. The last argument of 1 selects the new item, which is
    // the "*" in the dump.
    EXPECT_EQ(tree_->InsertItem(BSTR(u"1"), BSTR(u"1"), BSTR(u"after b"), TREE_ITEM_LEAF, 1), S_OK);
    EXPECT_EQ(CurrentPosition(), u"1");
    EXPECT_EQ(Dump(), u"R+(a, b(b2), after b*, c), S");
    EXPECT_EQ(tree_->DeleteAllItems(), 1);
    EXPECT_EQ(tree_->GetRootItem(), nullptr);
    EXPECT_EQ(tree_->GetCurrentItem(), nullptr);
}

// Going down stops at the deepest item it can reach, while going up past the top leaves no current
// item at all.
TEST_F(TreeCtrlTest, TheCursorMovesUpAndDown) {
    Build();
    tree_->PositionOnItem(BSTR(u"1"));
    // Zero levels is no move.
    tree_->GoDown(0);
    EXPECT_EQ(CurrentPosition(), u"1");
    tree_->GoDown(5);  // to c, which has no children
    EXPECT_EQ(CurrentPosition(), u"1.3");
    tree_->PositionOnItem(BSTR(u"1.2.1"));
    tree_->GoUp(1);
    EXPECT_EQ(CurrentPosition(), u"1.2");
    // From 1.2 the first step reaches R and the next leaves the tree; the cursor does not stop at
    // the root.
    tree_->GoUp(7);
    EXPECT_EQ(tree_->GetCurrentItem(), nullptr);
    // With no current item there is nothing to go down from, so the cursor stays empty.
    tree_->GoDown(1);
    EXPECT_EQ(tree_->GetCurrentItem(), nullptr);
}

// An item's selected flag and the tree view's caret are separate: unselecting clears the flag,
// seen as "*" in the dump, and leaves the caret in place.
TEST_F(TreeCtrlTest, SelectionFlagsAndTheCaret) {
    Build();
    EXPECT_EQ(tree_->SelectItem(BSTR(u"1.2.1")), S_OK);  // opens b to show it
    EXPECT_EQ(Dump(), u"R+(a, b+(b1*, b2), c), S");
    EXPECT_EQ(tree_->UnselectItem(BSTR(u"1.2.1")), S_OK);
    EXPECT_EQ(platform::TreeView_GetSelection(TreeWindow()), Item(u"1.2.1"));  // the caret stays
    tree_->SelectItem(BSTR(u"1.3"));
    tree_->UnselectAll();
    EXPECT_EQ(Dump(), u"R+(a, b+(b1, b2), c), S");
    tree_->PositionOnItem(BSTR(u"2"));
    // The caret goes to the cursor's item, S, and not back to 1.3, which was selected last.
    tree_->RestoreSelection();
    EXPECT_EQ(platform::TreeView_GetSelection(TreeWindow()), Item(u"2"));
}

// Each row adds one child to R and checks the pair of images it was given. An image of -1 leaves
// the choice to the type.
TEST_F(TreeCtrlTest, ImagesFollowTheTypeTheSlotsAndTheNodeNames) {
    // One name with two registrations: 20 is the closed picture and 21 the open one, which the
    // last row expects as {20, 21}.
    tree_->AddCloseBitmap(20, BSTR(u"Named"));
    tree_->AddOpenBitmap(21, BSTR(u"Named"));
    tree_->SetRoot(BSTR(u"R"));
    // A named node whose name was not registered gets the folder's pair, and the unknown type 99
    // gets the leaf's. An explicit image of 7 is used for both states, while 15 is not taken and
    // the folder falls back to {0, 1}.
    const struct {
        int32_t type;
        std::u16string_view text;
        int32_t image;
        std::pair<int, int> images;
    } cases[] = {
        {TREE_ITEM_PLACEHOLDER, u"", -1, {2, 2}},
        {TREE_ITEM_FOLDER, u"", -1, {0, 1}},
        {TREE_ITEM_LEAF, u"", -1, {2, 2}},
        {TREE_ITEM_NAMED_NODE, u"Other", -1, {0, 1}},
        {TREE_ITEM_NEXT_PAGE, u"", -1, {4, 4}},
        {TREE_ITEM_PREV_PAGE, u"", -1, {3, 3}},
        {TREE_ITEM_LEAF2, u"", -1, {2, 2}},
        {99, u"", -1, {2, 2}},
        {TREE_ITEM_FOLDER, u"", 7, {7, 7}},
        {TREE_ITEM_FOLDER, u"", 15, {0, 1}},
        {TREE_ITEM_NAMED_NODE, u"Named", -1, {20, 21}},
    };
    int n = 0;
    for (const auto& c : cases) {
        tree_->AddChildItemWithImage(BSTR(c.text), c.type, 0, c.image);
        // Children are appended, so row n is found at "1.n".
        const std::u16string position = u"1." + platform::ToU16(++n);
        EXPECT_EQ(Images(position), c.images) << c.type << " " << c.image;
        // The type is kept as it was given, even 99, which is drawn as a leaf.
        EXPECT_EQ(tree_->GetItemType(Item(position)), c.type);
    }
    // A picture for a slot draws that picture instead, for items added from then on.
    EXPECT_EQ(tree_->SetBitmap(2, BSTR(u"<img src=\"doc.png\">")), S_OK);
    // Only the value of src is kept from the tag.
    EXPECT_EQ(tree_->GetPictureSlot(2), u"doc.png");
    // The table added eleven children, so this one is 1.12. It gets image 7 for the new picture,
    // while the leaf at 1.3, added earlier, keeps image 2.
    tree_->AddChildItem(BSTR(u"leaf"), TREE_ITEM_LEAF, 0);
    EXPECT_EQ(Images(u"1.12"), (std::pair{7, 7}));
    EXPECT_EQ(Images(u"1.3"), (std::pair{2, 2}));
}

// Picture slots run from 0 to 63. Images for node names start at 15: 14 is refused and 15 taken,
// with 64 again too high.
TEST_F(TreeCtrlTest, SlotsAndAttributesOutsideTheirRangesAreRefused) {
    EXPECT_EQ(tree_->SetBitmap(-1, BSTR(u"x=\"y\"")), S_FALSE);
    EXPECT_EQ(tree_->SetBitmap(64, BSTR(u"x=\"y\"")), S_FALSE);
    EXPECT_EQ(tree_->SetBitmap(63, BSTR(u"x=\"y\"")), S_OK);
    EXPECT_EQ(tree_->AddCloseBitmap(14, BSTR(u"n")), S_FALSE);
    EXPECT_EQ(tree_->AddOpenBitmap(64, BSTR(u"n")), S_FALSE);
    EXPECT_EQ(tree_->AddOpenBitmap(15, BSTR(u"n")), S_OK);
    VARIANT value;
    EXPECT_EQ(tree_->GetAttribute(JGC_ATTRIBUTE{}, &value), E_INVALIDARG);
    EXPECT_EQ(tree_->SetAttribute(JGC_ATTRIBUTE{}, value), E_INVALIDARG);
}

TEST_F(TreeCtrlTest, DesiredSizeHasRoomAroundTheItems) {
    // Odd starting values show that the call on an empty tree succeeds without writing to them.
    int32_t width = 7;
    int32_t height = 9;
    EXPECT_EQ(tree_->GetDesiredSize(&width, &height), S_OK);  // empty: untouched
    EXPECT_EQ(std::pair(width, height), std::pair(7, 9));
    // Either size may be left out by passing null.
    EXPECT_EQ(tree_->GetDesiredSize(nullptr, &height), S_OK);
    Update({u"sr |R"});
    tree_->GetDesiredSize(&width, &height);
    // One short item gives 230 by 600, the smallest size seen here; the wide item below raises
    // only the width.
    EXPECT_EQ(std::pair(width, height), std::pair(230, 600));
    // "ex 1" opens R so that the wide item is shown and has a rectangle to measure.
    Update({u"ad 2 0 |" + std::u16string(80, u'W'), u"ex 1"});
    RECT text;
    platform::TreeView_GetItemRect(TreeWindow(), Item(u"1.1"), &text, true);
    // Cleared so that the 230 and 600 of the earlier call cannot pass for new results.
    width = height = 0;
    tree_->GetDesiredSize(&width, &height);
    // The last argument of TreeView_GetItemRect asked for the text alone, so this is the right
    // edge of the label plus 30.
    EXPECT_EQ(width, text.right + 30);
    EXPECT_EQ(height, 600);
}

// The label selects; the button opens or closes and leaves the selection where it is, unless closing hides
// it: it then comes up to the closed item, which the owner hears of as chosen.
TEST_F(TreeCtrlTest, ClicksBecomeEventsAndOnlyCollapsingChangesTheTree) {
    // The type in "ad" decides the event: 5 is a previous-page marker, 4 a next-page marker. The
    // child of type 0 under f gives it a button to click before it has real children.
    Update({u"sr |R", u"ad 5 0 |prev", u"ad 1 0 |f", u"ad 4 0 |next", u"ex 1", u"po 1.2", u"ad 0 0 |"});
    // The rows build on each other, so their order matters. The fifth closes R while "next" is
    // selected, which hides the selection; the sixth clicks the same button again and gets an
    // expand event, but R stays closed because opening is left to the owner.
    const struct {
        std::u16string_view position;
        bool onButton;
        Events events;
        std::u16string_view dump;
    } cases[] = {
        {u"1.2", false, {{EVENT_SELECTITEM, u"1.2"}}, u"R+(prev, f*(), next)"},
        {u"1.1", false, {{EVENT_PREVIOUSITEM, u"1.1"}}, u"R+(prev*, f(), next)"},
        {u"1.3", false, {{EVENT_NEXTITEM, u"1.3"}}, u"R+(prev, f(), next*)"},
        {u"1.2", true, {{EVENT_EXPANDITEM, u"1.2"}}, u"R+(prev, f(), next*)"},  // the owner expands
        {u"1", true, {{EVENT_COLLAPSEITEM, u"1"}, {EVENT_SELECTITEM, u"1"}}, u"R*(prev, f(), next)"},
        {u"1", true, {{EVENT_EXPANDITEM, u"1"}}, u"R*(prev, f(), next)"},
    };
    for (const auto& c : cases) {
        owner_->events.clear();
        const POINT point = c.onButton ? ButtonPoint(c.position) : LabelPoint(c.position);
        driver_.Click(TreeWindow(), point);
        driver_.PumpUntilIdle();
        // Lets a second pass on the test clock, so that the two clicks on R's button in the last
        // rows do not count as a double click.
        clock_.Advance(1000);
        EXPECT_EQ(owner_->events, c.events) << platform::ToUtf8(c.position);
        EXPECT_EQ(Dump(), c.dump) << platform::ToUtf8(c.position);
    }
    EXPECT_EQ(owner_->callbackIds.back(), 0);
    owner_->events.clear();
    driver_.Click(TreeWindow(), POINT{250, 300});  // below the items
    driver_.PumpUntilIdle();
    EXPECT_TRUE(owner_->events.empty());
}

// The owner's handler runs inside the click, so the tree must bear being changed, and even
// released, before its own call has returned.
TEST_F(TreeCtrlTest, TheOwnerMayAnswerWithAnUpdateOrLetGoOfTheTree) {
    Update({u"sr |R", u"ad 0 0 |"});
    owner_->onEvent = [&](const TreeEvent& event) {
        if (event.type == EVENT_EXPANDITEM)
            tree_->UpdateTree(BSTR(Stream({u"dc 1", u"po 1", u"ad 2 0 |x", u"ad 2 0 |y", u"ex 1"})));
    };
    driver_.Click(TreeWindow(), ButtonPoint(u"1"));
    driver_.PumpUntilIdle();
    EXPECT_EQ(Dump(), u"R+(x, y)");

    clock_.Advance(1000);
    // Drops the fixture's reference from within the event, while the tree is still handling the
    // click.
    owner_->onEvent = [&](const TreeEvent&) { tree_.Reset(); };
    // Fetched beforehand, because tree_ is null after the click and the window is asked about once
    // more below.
    const HWND tree = TreeWindow();
    driver_.Click(tree, LabelPoint(u"1.1"));
    driver_.PumpUntilIdle();
    EXPECT_FALSE(tree_);
    EXPECT_FALSE(platform::IsWindow(tree));
    EXPECT_EQ(S_OK, platform::CreateComObject(&tree_));  // for the fixture's tear-down
}

// The event follows from the item the caret lands on, as with a click: a page marker gives its own
// event, another item EVENT_SELECTITEM. A key that cannot move the caret gives none.
TEST_F(TreeCtrlTest, ArrowKeysMoveTheCaretAndFireEvents) {
    Update({u"sr |R", u"ad 5 0 |prev", u"ad 1 0 |f", u"ad 4 0 |next", u"ex 1", u"po 1.2", u"ad 2 0 |g",
            u"ex 1"});
    platform::SetFocus(TreeWindow());
    // Left closes an open item, and from a leaf goes to the parent. Right on an open item goes to
    // its first child; on the leaf g it only asks the owner to expand and the caret stays.
    const struct {
        std::u16string_view caret;
        UINT key;
        Events events;
        std::u16string_view caretAfter;
    } cases[] = {
        {u"1.2.1", VK_UP, {{EVENT_SELECTITEM, u"1.2"}}, u"1.2"},
        {u"1.2", VK_UP, {{EVENT_PREVIOUSITEM, u"1.1"}}, u"1.1"},
        {u"1.1", VK_UP, {{EVENT_SELECTITEM, u"1"}}, u"1"},
        {u"1", VK_UP, {}, u"1"},
        {u"1.3", VK_UP, {{EVENT_SELECTITEM, u"1.2.1"}}, u"1.2.1"},  // the last visible item of f
        {u"1.2", VK_DOWN, {{EVENT_SELECTITEM, u"1.2.1"}}, u"1.2.1"},
        {u"1.2.1", VK_DOWN, {{EVENT_NEXTITEM, u"1.3"}}, u"1.3"},
        {u"1.3", VK_DOWN, {}, u"1.3"},
        {u"1.2.1", VK_LEFT, {{EVENT_SELECTITEM, u"1.2"}}, u"1.2"},
        {u"1.2.1", VK_RIGHT, {{EVENT_EXPANDITEM, u"1.2.1"}}, u"1.2.1"},
        {u"1", VK_RIGHT, {{EVENT_PREVIOUSITEM, u"1.1"}}, u"1.1"},
        {u"1.2", VK_RIGHT, {{EVENT_SELECTITEM, u"1.2.1"}}, u"1.2.1"},
        {u"1.2", VK_LEFT, {{EVENT_COLLAPSEITEM, u"1.2"}}, u"1.2"},
        {u"1.2", VK_F2, {}, u"1.2"},
        // A page of rows is more than the tree shows: the page keys go to its last and its first item.
        {u"1", VK_NEXT, {{EVENT_NEXTITEM, u"1.3"}}, u"1.3"},
        {u"1.3", VK_NEXT, {}, u"1.3"},
        {u"1.3", VK_PRIOR, {{EVENT_SELECTITEM, u"1"}}, u"1"},
    };
    for (const auto& c : cases) {
        // Each row starts from the same state: the Left row closes f, so f is opened again before
        // the caret is placed. Events from this set-up are cleared next.
        tree_->UpdateTree(BSTR(Stream({u"po 1.2", u"ex 1", u"se " + std::u16string(c.caret)})));
        owner_->events.clear();
        driver_.PressKey(c.key);
        driver_.PumpUntilIdle();
        EXPECT_EQ(owner_->events, c.events) << platform::ToUtf8(c.caret) << " " << c.key;
        EXPECT_EQ(tree_->GetItemPosition(platform::TreeView_GetSelection(TreeWindow())).value_or(u"none"),
                  c.caretAfter);
    }

    // Three rows shown: a page on from the top is the third row, and a page back the first.
    const auto caret = [&] {
        return tree_->GetItemPosition(platform::TreeView_GetSelection(TreeWindow())).value_or(u"none");
    };
    // The five rows are R, prev, f, g and next. With three showing, a page key moves two rows:
    // from R to f, from f to next, and from next back to f.
    tree_->SetObjectRects(RECT{0, 0, 300, 3 * platform::kTreeItemHeight}, RECT{0, 0, 300, 400});
    tree_->UpdateTree(BSTR(Stream({u"se 1"})));
    driver_.PressKey(VK_NEXT);
    driver_.PumpUntilIdle();
    EXPECT_EQ(caret(), u"1.2");
    driver_.PressKey(VK_NEXT);
    driver_.PumpUntilIdle();
    EXPECT_EQ(caret(), u"1.3");
    driver_.PressKey(VK_PRIOR);
    driver_.PumpUntilIdle();
    EXPECT_EQ(caret(), u"1.2");
}

// The click made before recording starts must not turn up later in the record.
TEST_F(TreeCtrlTest, EventsReachTheRecorderOnlyWhileRecording) {
    Update({u"sr |R", u"ad 4 0 |next", u"ad 0 0 |"});
    driver_.Click(TreeWindow(), LabelPoint(u"1"));
    driver_.PumpUntilIdle();
    EXPECT_TRUE(app_->recorded.empty());

    app_->recording = true;
    clock_.Advance(1000);
    driver_.Click(TreeWindow(), ButtonPoint(u"1"));
    driver_.PumpUntilIdle();
    clock_.Advance(1000);
    // Opens R so that the marker's label can be clicked. The update itself is not recorded; only
    // the two clicks are.
    tree_->UpdateTree(BSTR(Stream({u"ex 1"})));
    driver_.Click(TreeWindow(), LabelPoint(u"1.1"));
    driver_.PumpUntilIdle();
    // The record holds the automation interface, so the comparison needs that pointer and not one
    // to the class. A page request is recorded with "-" in place of a position.
    IKXAutomation* self = tree_.Get();
    EXPECT_EQ(app_->recorded,
              (std::vector<RecorderEvent>{{REQID_EXPANDITEM, self, OBJTYPE_TREECONTROL, u"1"},
                                          {REQID_GOTONEXTPAGE, self, OBJTYPE_TREECONTROL, u"-"}}));
}

TEST_F(TreeCtrlTest, AutomationReadsItemsByPosition) {
    Build();
    // Each value follows its length and a star: 4 characters for "tree", then 3 for "abc". The
    // first is what HtmlID returns.
    tree_->SetAutomationProperties(BSTR(u"4*tree3*abc"));
    // The caret goes to 1.2.2 and the cursor to 1.3, so ActiveItem can only be right if it reads
    // the caret. Selecting also opens b, which the ItemExpanded row for 1.2 relies on.
    tree_->SelectItem(BSTR(u"1.2.2"));
    tree_->PositionOnItem(BSTR(u"1.3"));
    // Property names are case-sensitive, so "itemtext" is refused. For a missing item the selected
    // flag is simply 0, while asking for its text is an error.
    const struct {
        std::u16string_view name;
        VARIANT params;
        HRESULT hr;
        VARIANT value;
    } cases[] = {
        {u"ActiveItem", VARIANT(), S_OK, VARIANT(u"1.2.2")},
        {u"ObjType", VARIANT(), S_OK, VARIANT(int32_t{9})},
        {u"Name", VARIANT(), S_OK, VARIANT(u"KarvTree")},
        {u"HtmlID", VARIANT(), S_OK, VARIANT(u"tree")},
        {u"ItemSelected", PositionArray(u"1.2.2"), S_OK, VARIANT(int32_t{1})},
        {u"ItemSelected", PositionArray(u"1.9"), S_OK, VARIANT(int32_t{0})},
        {u"ItemExpanded", PositionArray(u"1.2"), S_OK, VARIANT(int32_t{1})},
        {u"ItemExpanded", PositionArray(u"1.3"), S_OK, VARIANT(int32_t{0})},
        {u"ItemText", PositionArray(u"1.2.1"), S_OK, VARIANT(u"b1")},
        {u"ItemText", PositionArray(u"1.2.2", 1), S_OK, VARIANT(u"b2")},  // an array counted from 1
        {u"ItemText", PositionArray(u"1.9"), OLE_E_INVALIDHWND, VARIANT()},
        {u"ItemChildCount", PositionArray(u"1"), S_OK, VARIANT(int32_t{3})},
        {u"ItemChildCount", PositionArray(u""), OLE_E_STATIC, VARIANT()},
        {u"ItemText", VARIANT(), OLE_E_STATIC, VARIANT()},
        {u"itemtext", PositionArray(u"1"), OLE_E_WRONGCOMPOBJ, VARIANT()},
    };
    for (const auto& c : cases) {
        // Starts as a number, so that the rows which expect an error also prove that the result
        // was emptied.
        VARIANT value(int32_t{-5});
        EXPECT_EQ(tree_->GetProperty(BSTR(c.name), c.params, 1, &value), c.hr) << platform::ToUtf8(c.name);
        EXPECT_EQ(value.vt(), c.value.vt()) << platform::ToUtf8(c.name);
        // The value is read only through the field that matches its expected type.
        if (c.value.vt() == VT_BSTR) {
            EXPECT_EQ(value.bstrVal().Text(), c.value.bstrVal().Text());
        }
        if (c.value.vt() == VT_I4) {
            EXPECT_EQ(value.lVal(), c.value.lVal()) << platform::ToUtf8(c.name);
        }
    }
    EXPECT_EQ(CurrentPosition(), u"1.3");  // reading moves no cursor
    EXPECT_EQ(tree_->GetProperty(BSTR(u"Name"), VARIANT(), 0, nullptr), E_POINTER);

    // Page markers are no children to count.
    Update({u"po 1", u"ad 4 0 |more"});
    // R now has four children, a, b, c and the marker, and the answer stays 3.
    VARIANT count;
    tree_->GetProperty(BSTR(u"ItemChildCount"), PositionArray(u"1"), 1, &count);
    EXPECT_EQ(count.lVal(), 3);
}

// Requests act through the same events as clicks, without moving the cursor, which the last "po 1"
// leaves on R.
TEST_F(TreeCtrlTest, AutomationRequestsClickAsAUserWould) {
    Update(
        {u"sr |R", u"ad 5 0 |prev", u"ad 1 0 |f", u"ad 4 0 |next", u"ex 1", u"po 1.2", u"ad 0 0 |", u"po 1"});
    // The rows run in order: the first selects 1.2, which is why closing R later also moves the
    // selection. Asking for a state the item already has succeeds without an event, and a request
    // the tree does not handle gets OLE_E_STATIC.
    const struct {
        AUTO_REQID request;
        VARIANT param;
        HRESULT hr;
        Events events;
    } cases[] = {
        {REQID_SELECTITEM, PositionArray(u"1.2"), S_OK, {{EVENT_SELECTITEM, u"1.2"}}},
        {REQID_EXPANDITEM, PositionArray(u"1.2"), S_OK, {{EVENT_EXPANDITEM, u"1.2"}}},
        {REQID_COLLAPSEITEM, PositionArray(u"1.2"), S_OK, {}},  // it is not expanded
        {REQID_EXPANDITEM, PositionArray(u"1"), S_OK, {}},
        // The selected item 1.2 is hidden: the selection comes up to the closed item.
        {REQID_COLLAPSEITEM,
         PositionArray(u"1"),
         S_OK,
         {{EVENT_COLLAPSEITEM, u"1"}, {EVENT_SELECTITEM, u"1"}}},
        {REQID_SELECTITEM, PositionArray(u""), OLE_E_INVALIDHWND, {}},
        {REQID_SELECTITEM, VARIANT(), OLE_E_INVALIDHWND, {}},
        {REQID_SELECTITEM, PositionArray(u"1.7"), OLE_E_INVALIDHWND, {}},
        {REQID_SETVALUE, VARIANT(), OLE_E_STATIC, {}},
    };
    for (const auto& c : cases) {
        owner_->events.clear();
        app_->timerNotes.clear();
        VARIANT result;
        EXPECT_EQ(tree_->HandleAutoRequest(c.request, c.param, &result), c.hr) << c.request;
        EXPECT_EQ(owner_->events, c.events) << c.request;
        // Both notes arrive for each row, 0 and then 1, whether the request succeeds or is
        // refused.
        EXPECT_EQ(app_->timerNotes, (std::vector<int16_t>{0, 1}));
        EXPECT_EQ(CurrentPosition(), u"1");
    }
    // The page markers are found at their places under the root item.
    tree_->UpdateTree(BSTR(Stream({u"ex 1"})));
    owner_->events.clear();
    // The page requests name no item, so they need no position, and they accept a null result.
    tree_->HandleAutoRequest(REQID_GOTONEXTPAGE, VARIANT(), nullptr);
    tree_->HandleAutoRequest(REQID_GOTOPREVPAGE, VARIANT(), nullptr);
    EXPECT_EQ(owner_->events, (Events{{EVENT_NEXTITEM, u"1.3"}, {EVENT_PREVIOUSITEM, u"1.1"}}));
    // The later item is deleted first; the other way round, 1.3 would have become 1.2 by the time
    // its record was read.
    tree_->UpdateTree(BSTR(Stream({u"de 1.3", u"de 1.1"})));
    owner_->events.clear();
    tree_->HandleAutoRequest(REQID_GOTONEXTPAGE, VARIANT(), nullptr);
    tree_->HandleAutoRequest(REQID_GOTOPREVPAGE, VARIANT(), nullptr);
    EXPECT_TRUE(owner_->events.empty());
}

// A replayed request clicks its item as a user would, scrolled into view first; an item inside a closed one
// cannot be clicked, and the request answers an error having done nothing.
TEST_F(TreeCtrlTest, AReplayScrollsToItsItemOrAnswersAnErrorWhenItIsNotShown) {
    // Under R: a closed folder whose child has children of its own, thirty leaves, and an open folder last,
    // below what the window shows.
    std::vector<std::u16string> records{u"sr |R", u"ad 1 0 |closed"};
    // "closed" is 1.1, so the leaves take 1.2 to 1.31 and the open folder comes out at 1.32.
    for (int i = 0; i < 30; ++i)
        records.push_back(u"ad 2 0 |leaf" + platform::ToU16(int64_t{i}));
    // "ex 1" works on the current item: the first one opens R, the last one the folder at 1.32.
    // The folder at 1.1 gets no such record and stays closed, with "inner" hidden in it.
    for (const char16_t* record : {u"ad 1 0 |open", u"ex 1", u"po 1.1", u"ad 1 0 |inner", u"po 1.1.1",
                                   u"ad 0 0 |", u"po 1.32", u"ad 2 0 |last child", u"ex 1", u"po 1"})
        records.emplace_back(record);
    Update(records);
    ASSERT_TRUE(platform::TreeView_GetItemState(TreeWindow(), Item(u"1.32"), TVIS_EXPANDED));
    RECT place{};
    ASSERT_TRUE(platform::TreeView_GetItemRect(TreeWindow(), Item(u"1.32"), &place, true));
    RECT client{};
    platform::GetClientRect(TreeWindow(), &client);
    // Without this the requests below could succeed with no scrolling, and the test would prove
    // nothing.
    ASSERT_GE(place.top, client.bottom) << "the open folder lies below the window";
    // The first two rows need scrolling down and the third scrolling back up. Closing 1.32 brings
    // no selection event, because the selected item 1.31 lies outside it.
    const struct {
        AUTO_REQID request;
        std::u16string_view position;
        HRESULT hr;
        Events events;
    } cases[] = {
        {REQID_SELECTITEM, u"1.31", S_OK, {{EVENT_SELECTITEM, u"1.31"}}},
        {REQID_COLLAPSEITEM, u"1.32", S_OK, {{EVENT_COLLAPSEITEM, u"1.32"}}},
        {REQID_SELECTITEM, u"1.2", S_OK, {{EVENT_SELECTITEM, u"1.2"}}},
        {REQID_SELECTITEM, u"1.1.1", OLE_E_STATIC, {}},
        {REQID_EXPANDITEM, u"1.1.1", OLE_E_STATIC, {}},
        {REQID_EXPANDITEM, u"1.3", OLE_E_STATIC, {}},  // a leaf has no button to click
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.position));
        owner_->events.clear();
        VARIANT result;
        EXPECT_EQ(tree_->HandleAutoRequest(c.request, PositionArray(c.position), &result), c.hr);
        EXPECT_EQ(owner_->events, c.events);
        EXPECT_FALSE(platform::TreeView_GetItemState(TreeWindow(), Item(u"1.1"), TVIS_EXPANDED))
            << "the replay opens no item itself";
    }
}

TEST_F(TreeCtrlTest, TheAutomationParentIsTheOwners) {
    platform::ComPtr<IKXAutomation> parent;
    EXPECT_EQ(tree_->GetParent(parent.Receive()), S_OK);
    // Compared as the same interface pointer, since the owner's other interfaces may have
    // different addresses.
    EXPECT_EQ(parent.Get(), static_cast<IKXAutomation*>(owner_.Get()));
    tree_->ClearCallbackInterface();  // keeps the parent
    EXPECT_EQ(tree_->GetParent(parent.Receive()), S_OK);
    EXPECT_EQ(tree_->GetParent(nullptr), E_POINTER);
    // The tree has no automation children to offer, and this is the code it answers with.
    EXPECT_EQ(tree_->GetChild(OBJTYPE_SUBCONTROL, BSTR(u"x"), parent.Receive()), OLE_E_PROMPTSAVECANCELLED);

    platform::ComPtr<CKXTreeCtrl> orphan;
    ASSERT_EQ(S_OK, platform::CreateComObject(&orphan));
    // This tree was never given an owner, so it has no parent to return.
    EXPECT_EQ(orphan->GetParent(parent.Receive()), E_FAIL);
}

// Checks counts and single pixels of a snapshot instead of a whole picture, so small changes in
// the drawing do not break it.
TEST_F(TreeCtrlTest, DrawsLinesButtonsImagesAndTheSelection) {
    Update({u"sr |Root", u"ad 2 0 |leaf", u"ad 0 0 |", u"ex 1", u"se 1.1"});
    // The selected label is checked for the highlight colour below, so the tree is given the focus
    // before it is drawn.
    platform::SetFocus(TreeWindow());
    driver_.PumpUntilIdle();
    const std::optional<platform::Bitmap> shot = platform::SnapshotWindow(TreeWindow());
    ASSERT_TRUE(shot);
    // Counts the pixels that satisfy the predicate; the right and bottom edges are left out, as is
    // usual for a RECT.
    const auto count = [&](const RECT& rect, auto predicate) {
        int found = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                found += predicate(shot->GetPixel(x, y)) ? 1 : 0;
        return found;
    };
    RECT label;
    platform::TreeView_GetItemRect(TreeWindow(), Item(u"1.1"), &label, true);
    const COLORREF highlight = platform::GetSysColor(COLOR_HIGHLIGHT);
    // Half is enough, because the letters cover part of the highlighted label.
    EXPECT_GT(count(label, [&](COLORREF c) { return c == highlight; }),
              platform::Width(label) * platform::Height(label) / 2);
    // The folder image of the root: no blue of the mask, some yellow of the folder.
    const RECT image{platform::kTreeIndent, 0, platform::kTreeIndent + 18, platform::kTreeItemHeight};
    EXPECT_EQ(count(image, [](COLORREF c) { return c == RGB(0, 0, 255); }), 0);
    EXPECT_GT(
        count(image,
              [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 150 && GetBValue(c) < 100; }),
        20);
    // The expand button of the root, with its minus sign.
    const int middle = platform::kTreeItemHeight / 2;
    // The button is centred in the first indent column, to the left of the image.
    const int centre = platform::kTreeIndent / 2;
    // Plus and minus signs both have a black centre. Two pixels above it only a plus is black, so
    // the second check tells that the root is shown as open.
    EXPECT_EQ(shot->GetPixel(centre, middle), RGB(0, 0, 0));
    EXPECT_NE(shot->GetPixel(centre, middle - 2), RGB(0, 0, 0));
}

// ---- In-place activation and the page ----

class DocumentContainer final : public IOleContainer {
public:
    explicit DocumentContainer(IUnknown* document) : document_(document) {}
    // Answers for its own two interfaces and passes the others on to the document, so a control
    // can get from its container to the page.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IUnknown::kIid || iid == IOleContainer::kIid) {
            // The caller receives a counted reference and has to release it.
            AddRef();
            *object = static_cast<IOleContainer*>(this);
            return S_OK;
        }
        return document_ ? document_->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references_; }
    // The count is copied first, because the member no longer exists after the delete.
    uint32_t Release() override {
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Private, so the object can only be created with new and ended by Release.
    ~DocumentContainer() = default;
    platform::ComPtr<IUnknown> document_;
    // Starts at 0; the first ComPtr that takes the object brings it to 1.
    uint32_t references_ = 0;
};

// Registered during static initialization, like the site below, and built on the document it is
// handed.
const testsupport::HostFake kTreeContainerChecked(
    testsupport::HostObject::Document, "tree test DocumentContainer", [](platform::Document& document) {
        return testsupport::Counted(
            static_cast<IOleContainer*>(new DocumentContainer(static_cast<IHTMLDocument2*>(&document))));
    });

// A site that leads to a document: GetContainer returns a container which forwards queries to it,
// and GetWindow names the parent for the control's window.
class FakeSite final : public platform::ComObject<FakeSite, IOleClientSite, IOleWindow> {
public:
    FakeSite(IUnknown* document, HWND window)
        : container_(new DocumentContainer(document)), window_(window) {}
    // The same container each time, with a reference added for the caller.
    HRESULT GetContainer(IOleContainer** container) override { return container_.CopyTo(container); }
    HRESULT GetWindow(HWND* window) override {
        *window = window_;
        return S_OK;
    }

private:
    platform::ComPtr<IOleContainer> container_;
    // Borrowed from the test; the site does not destroy it.
    HWND window_;
};

const testsupport::HostFake kTreeSiteChecked(
    testsupport::HostObject::Site, "tree test FakeSite", [](platform::Document& document) {
        platform::ComPtr<FakeSite> site;
        (void)platform::CreateComObject(&site, static_cast<IHTMLDocument2*>(&document), nullptr);
        return testsupport::Counted(static_cast<IOleClientSite*>(site.Get()));
    });

// Follows a hosted tree from getting its site, through activation and sizing, to a key that the
// page and not the tree acts on.
TEST_F(TreeCtrlTest, ASiteMakesTheWindowAtOnceAndBackspaceGoesBackInHistory) {
    testsupport::PageFixture page;
    platform::ComPtr<FakeSite> site;
    platform::ComPtr<IUnknown> document;
    platform::QueryInterfaceTo(static_cast<IHTMLDocument2*>(page.Top().GetDocument()), &document);
    ASSERT_EQ(S_OK, platform::CreateComObject(&site, document.Get(), parent_));
    platform::ComPtr<CKXTreeCtrl> hosted;
    ASSERT_EQ(S_OK, platform::CreateComObject(&hosted));
    // No window exists before there is a site, as the site is what supplies its parent.
    EXPECT_EQ(hosted->GetControlWindow(), nullptr);
    EXPECT_EQ(hosted->SetClientSite(site.Get()), S_OK);
    ASSERT_NE(hosted->GetControlWindow(), nullptr);
    EXPECT_EQ(platform::GetParent(hosted->GetControlWindow()), parent_);
    driver_.PumpUntilIdle();  // the posted activation puts the keyboard in the tree
    EXPECT_EQ(platform::GetFocus(), hosted->GetTreeWindow());

    hosted->SetObjectRects(RECT{10, 20, 110, 220}, RECT{10, 20, 110, 220});
    RECT client;
    platform::GetClientRect(hosted->GetTreeWindow(), &client);
    // The rectangle 10, 20 to 110, 220 is 100 wide and 200 high, and the tree view fills it from
    // its own origin.
    EXPECT_EQ(client, (RECT{0, 0, 100, 200}));

    // Drops what loading the page wrote, so the comparison below sees only what the keys caused.
    page.Browser().ClearJournal();
    MSG arrow;
    arrow.message = WM_KEYDOWN;
    arrow.wParam = VK_DOWN;
    // S_FALSE leaves the arrow for normal handling, and the journal shows that it caused no
    // navigation.
    EXPECT_EQ(hosted->TranslateAccelerator(&arrow), S_FALSE);
    MSG backspace;
    backspace.message = WM_CHAR;
    // For WM_CHAR this is the backspace character; S_OK then tells the host that the key has been
    // used up.
    backspace.wParam = VK_BACK;
    EXPECT_EQ(hosted->TranslateAccelerator(&backspace), S_OK);
    EXPECT_EQ(page.Browser().Journal(), (std::vector<std::u16string>{u"history top -1"}));
    // Ends the tie to the site while the site, the document and the page are all still alive.
    hosted->SetClientSite(nullptr);
}

}  // namespace
}  // namespace treetest
