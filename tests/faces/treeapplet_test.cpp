// The tree applet as a user meets it: a view whose tree applet shows its tree in the real tree control the
// page hosts, the control's container sized to the tree, node pictures from the application's hierarchy
// bitmaps, and a click on an item going to the web engine as the item's method.
#include <filesystem>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "foundation/typelib/classids.h"
#include "lists/treectrl.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/browser.h"
#include "platform/page/element.h"
#include "platform/page/style.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "support/reference_image.h"
#include "views/axtreeapplet.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

// The container's id is the control's id with a "d" added. It starts at 10 by 10 pixels, so a test
// can tell the size taken from the tree from the size the layout gave.
constexpr std::u16string_view kTreeLayout =
    uR"(<html><body>
<div id="k_t1_axtreectrld" style="width: 10px; height: 10px"><object id="k_t1_axtreectrl"></object></div>
</body></html>)";

// The tree control's update stream: each record as its length, a blank and the record.
std::u16string Stream(std::initializer_list<std::u16string_view> records) {
    // The length counts UTF-16 units and nothing separates one record from the next, so the length
    // alone marks where a record ends. For example, "sr |Accounts" and "ex 1" become "12 sr
    // |Accounts4 ex 1".
    std::u16string stream;
    for (std::u16string_view record : records)
        stream += platform::FromUtf8(std::to_string(record.size())) + u" " + std::u16string(record);
    return stream;
}

// A reply that tells the tree applet's business component a generic notification.
Reply NotifyReply(std::u16string_view type, std::initializer_list<std::u16string_view> args) {
    CKXAxPropertySet notifications(u"Notifications");
    // The "bc" value must match the "bci" that ShowTreeView gives the applet, here "1", for the
    // notification to reach that applet's component. All arguments travel encoded in the single
    // property "ArgsArray".
    notifications.AddChild(Set(
        u"", {{u"bc", u"1"}, {u"OP", u"g"}, {u"type", std::u16string(type)}, {u"ArgsArray", Encoded(args)}}));
    CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
    reply.AddChild(notifications);
    return RpcReply(reply);
}

// Tests register the engine's replies first, then call ShowTreeView, and only after that use Tree,
// Control, Items or ClickItem, which all need the view and its hosted control to exist.
class TreeAppletTest : public ClientTest {
protected:
    // Starts the client with the hierarchy bitmaps "Accounts Tree", goes to a view whose tree applet
    // "Account Tree" (id "t1") shows `update` with the node pictures of `children` ("tcb", "tob"), and
    // hosts the tree control in the page.
    void ShowTreeView(std::u16string_view update, std::vector<CKXAxPropertySet> children = {}) {
        // Everything the application itself needs is put into this set before Start, which takes
        // it as the first object info. The applet's own info follows later with the view.
        CKXAxPropertySet info = FirstObjectInfo();
        info.SetProperty(u"phn", u"_zorpopup");  // where the application's popups open
        // The set's name is what the applet's "hbm" property repeats below. Its entries are img
        // tags, while the control's picture slots read back just the source: "hcl" shows up as
        // "closed.gif" in slot 0 and "hte" as "end.gif" in slot 14.
        CKXAxPropertySet bitmaps = Set(u"hl", {{u"n", u"Accounts Tree"}});
        bitmaps.AddChild(Set(u"i", {{u"n", u"hcl"}, {u"ici", u"<img src=\"closed.gif\">"}}));
        bitmaps.AddChild(Set(u"i", {{u"n", u"hte"}, {u"ici", u"<img src=\"end.gif\">"}}));
        info.AddChild(bitmaps);
        Start(info);

        CKXAxPropertySet applet = Set(u"ai",
                                      {{u"n", u"Account Tree"},
                                       {u"i", u"t1"},
                                       {u"bci", u"1"},
                                       {u"hbm", u"Accounts Tree"},
                                       {u"upd", std::u16string(update)}},
                                      u"t1");
        // The children keep the order given by the test, which matters when two of them name a
        // picture for the same node.
        for (CKXAxPropertySet& child : children)
            applet.AddChild(child);
        CKXAxPropertySet newApplet(u"nta");
        newApplet.AddChild(applet);
        CKXAxPropertySet view = Set(u"vi", {{u"n", u"Account View"}}, u"Z1");
        view.AddChild(newApplet);
        view.AddChild(Set(u"aa", {{u"n", u"Account Tree"}}));

        platform::Window& frame = GotoViewWithInfo(std::u16string(kTreeLayout), view);
        // The control is hosted and placed before LayoutLoaded, so that it is already in the page
        // when the client is told that the view's layout is there.
        hosted = Host(frame, u"k_t1_axtreectrl", CLSID_KXTreeCtrl);
        // The browser places the control in the page.
        platform::ComPtr<IOleInPlaceObject> placed;
        ASSERT_EQ(hosted.As(&placed), S_OK);
        ASSERT_EQ(placed->SetObjectRects(RECT{10, 10, 250, 210}, RECT{10, 10, 250, 210}), S_OK);
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        container = frame.GetDocument()->GetElementById(u"k_t1_axtreectrld");
        (void)TakeRequests();
    }

    CKXAxTreeApplet& Tree() const {
        // The cast gives null both when the view has no such applet and when the applet is of
        // another kind. Throwing ends the test with a clear message instead of a null dereference.
        auto* applet = dynamic_cast<CKXAxTreeApplet*>(View().GetApplet(u"Account Tree"));
        if (!applet) throw std::logic_error("no tree applet \"Account Tree\"");
        return *applet;
    }
    // The cast is unchecked. It holds because ShowTreeView hosts the object with CLSID_KXTreeCtrl,
    // and it needs an applet that already has its control.
    CKXTreeCtrl& Control() const { return static_cast<CKXTreeCtrl&>(*Tree().GetTreeCtrl()); }

    // The tree's items, depth first: "text" for each, children in brackets.
    std::u16string Items() const {
        std::u16string out;
        const HWND window = Control().GetTreeWindow();
        // A lambda cannot name itself, so it receives itself as `self` in order to recurse. The
        // loop goes through siblings and the recursion through children; a null root ends it at
        // once and leaves the text empty.
        const auto walk = [&](auto&& self, HTREEITEM item) -> void {
            for (; item; item = platform::TreeView_GetNextSibling(window, item)) {
                // The separator is left out at the very start and right after an opening bracket,
                // which gives "Accounts(Acme, Globex)" and not "Accounts(, Acme, Globex)".
                if (!out.empty() && out.back() != u'(') out += u", ";
                // The buffer holds 64 units with the terminator, so labels in these tests must be
                // shorter than that to be compared whole.
                char16_t text[64] = {};
                TVITEM data;
                data.mask = TVIF_TEXT;
                data.hItem = item;
                data.pszTextOut = text;
                data.cchTextMax = 64;
                (void)platform::TreeView_GetItem(window, &data);
                out += text;
                if (HTREEITEM child = platform::TreeView_GetChild(window, item)) {
                    out += u"(";
                    self(self, child);
                    out += u")";
                }
            }
        };
        walk(walk, platform::TreeView_GetRoot(window));
        return out;
    }

    // A click on the label of the item at this position.
    void ClickItem(std::u16string_view position) {
        // A position such as "1.2" is turned into an item handle by moving the control's current
        // item there and reading it. The earlier current item is then put back, so that the click
        // meets the control as it was before the lookup.
        HTREEITEM saved = Control().GetCurrentItem();
        (void)Control().PositionOnItem(BSTR(position));
        HTREEITEM item = Control().GetCurrentItem();
        (void)Control().PositionOnItem(BSTR(Control().GetItemPosition(saved).value_or(u"")));
        RECT label;
        // The last argument asks for the rectangle of the text alone. The call fails for an item
        // that is not visible, such as one under a collapsed parent. The assertion leaves just
        // this helper, and the calling test goes on.
        ASSERT_TRUE(platform::TreeView_GetItemRect(Control().GetTreeWindow(), item, &label, true));
        driver.Click(Control().GetTreeWindow(),
                     POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2});
        driver.PumpUntilIdle();
    }

    platform::ComPtr<IDispatch> hosted;
    // A plain pointer into the frame's document, usable only while that document stays loaded.
    platform::Element* container = nullptr;
};

TEST_F(TreeAppletTest, TheViewShowsTheTreeInTheControlAndAClickOnAnItemGoesToTheEngine) {
    // The fourth argument carries the update stream. Its record replaces the label of the root's
    // second child, which the item list shows after the click.
    engine.OnMethod(u"SelectTreeItem", [](const Request&) {
        return NotifyReply(u"GetPage", {u"Account Tree", u"1", u"2", Stream({u"ch 1.2 |Globex Corp"})});
    });
    CKXAxPropertySet closed = Set(u"tcb", {{u"Region", u"<img src=\"region.gif\">"}});
    CKXAxPropertySet open = Set(u"tob", {{u"Region", u"<img src=\"region-open.gif\">"}});
    ShowTreeView(Stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ad 2 0 |Globex", u"ex 1"}), {closed, open});

    ASSERT_TRUE(Tree().HasTree());
    EXPECT_EQ(Items(), u"Accounts(Acme, Globex)");
    // The update has been handed to the control, so the applet keeps none of it.
    EXPECT_TRUE(Tree().m_strUpdate.empty());
    // The container takes the tree's size.
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(Control().GetDesiredSize(&width, &height), S_OK);
    // A height above the layout's 10 pixels makes sure that the equality below cannot hold merely
    // because the container was never resized.
    EXPECT_GT(height, 10);
    int32_t shownWidth = 0;
    int32_t shownHeight = 0;
    ASSERT_EQ(container->InlineStyle().get_pixelWidth(&shownWidth), S_OK);
    ASSERT_EQ(container->InlineStyle().get_pixelHeight(&shownHeight), S_OK);
    EXPECT_EQ(shownWidth, width);
    EXPECT_EQ(shownHeight, height);
    // The fixed pictures by their keys, then the named nodes' closed and open pictures from 15 on.
    EXPECT_EQ(Control().GetPictureSlot(0), u"closed.gif");
    EXPECT_EQ(Control().GetPictureSlot(14), u"end.gif");
    EXPECT_EQ(Control().GetPictureSlot(1), u"");
    EXPECT_EQ(Control().GetPictureSlot(15), u"region.gif");
    EXPECT_EQ(Control().GetPictureSlot(16), u"region-open.gif");

    // The user clicks an item: its method with the item's position goes, and the page the engine sends
    // back is shown at once.
    ClickItem(u"1.2");
    const std::vector<Request> invoked = TakeInvocations();
    ASSERT_EQ(invoked.size(), 1u);
    EXPECT_EQ(invoked[0].Form(u"ZORMethod"), u"SelectTreeItem");
    EXPECT_EQ(invoked[0].Form(u"ZORTreeItem"), u"1.2");
    EXPECT_EQ(invoked[0].Form(u"ZORApplet"), u"Account Tree");
    EXPECT_EQ(Items(), u"Accounts(Acme, Globex Corp)");
    EXPECT_EQ(View().GetActiveApplet(), &Tree());
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(TreeAppletTest, TheTreeWithItsNodePicturesMatchesItsReviewedPicture) {
    // The pictures the engine serves: a square of one colour each.
    const std::string folder = testsupport::SquarePng(12, RGB(0xD0, 0xA0, 0x20));
    const std::string region = testsupport::SquarePng(12, RGB(0x20, 0x40, 0xC0));
    engine.OnOther([&](const Request& request) {
        return Reply::Bytes(request.path.ends_with("region.png") ? region : folder, "image/png");
    });
    const std::u16string images = PageUrl("/images/");
    CKXAxPropertySet closed = Set(u"tcb", {{u"Region", u"<img src=\"" + images + u"region.png\">"}});
    ShowTreeView(Stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ad 3 0 |Region", u"ad 2 0 |Globex", u"ex 1"}),
                 {closed});
    (void)Control().SetBitmap(0, BSTR(u"<img src=\"" + images + u"folder.png\">"));
    // Slot 0 is changed after the tree was first shown, so the whole window is invalidated and the
    // messages are pumped before the snapshot; otherwise it could still hold the earlier drawing.
    platform::InvalidateRect(Control().GetTreeWindow(), nullptr, true);
    driver.PumpUntilIdle();

    const auto shot = platform::SnapshotWindow(Control().GetTreeWindow());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(testsupport::MatchesReference(
        *shot, std::filesystem::path(KARVEL_FACES_TEST_DIR) / "data" / "tree_applet.png", KARVEL_REVIEW_DIR));
}

TEST_F(TreeAppletTest, GetPageNeedsFourArgumentsAndTheLaterPictureOfANodeWins) {
    // This notification has three arguments, with the stream in third place. The method itself
    // still succeeds, but the tree must keep its root label "Accounts".
    engine.OnMethod(u"ShortPage", [](const Request&) {
        return NotifyReply(u"GetPage", {u"Account Tree", u"1", Stream({u"ch 1 |ignored"})});
    });
    engine.OnMethod(u"FullPage", [](const Request&) {
        return NotifyReply(u"GetPage", {u"Account Tree", u"1", u"2", Stream({u"ch 1 |Everyone"})});
    });
    CKXAxPropertySet first = Set(u"tcb", {{u"Region", u"<img src=\"old.gif\">"}});
    CKXAxPropertySet second = Set(u"tcb", {{u"Region", u"<img src=\"new.gif\">"}});
    ShowTreeView(Stream({u"sr |Accounts", u"ad 1 0 |Acme"}), {first, second});
    // Both sets name "Region", so the second picture takes over slot 15 instead of getting a slot
    // of its own. Slot 16 stays empty because no "tob" set gives an open picture.
    EXPECT_EQ(Control().GetPictureSlot(15), u"new.gif");
    EXPECT_EQ(Control().GetPictureSlot(16), u"");

    CKXAxPropertySet input;
    ASSERT_TRUE(Tree().InvokeMethod(u"ShortPage", input));
    EXPECT_EQ(Items(), u"Accounts(Acme)");
    ASSERT_TRUE(Tree().InvokeMethod(u"FullPage", input));
    EXPECT_EQ(Items(), u"Everyone(Acme)");
}

TEST_F(TreeAppletTest, WithoutATestToolTheControlGetsNoAutomationAndTheFaceNoTreeChild) {
    ShowTreeView(Stream({u"sr |Accounts"}));
    EXPECT_TRUE(Control().GetAutomationPropertyArray().IsEmpty());
    platform::ComPtr<IKXCoObjectInternal> face;
    ASSERT_EQ(Tree().GetCOMObject(face.Receive()), S_OK);
    platform::ComPtr<IKXAutomation> automation;
    ASSERT_EQ(face.As(&automation), S_OK);
    VARIANT names;
    ASSERT_EQ(automation->GetChildNames(OBJTYPE_TREECONTROL, &names), S_OK);
    // A missing array and an array without elements both count as no child names.
    EXPECT_TRUE(!names.parray() || names.parray()->ElementCount() == 0);
}

TEST_F(TreeAppletTest, AnItemEventWhileThePopupIsOpenSendsNothingAndBringsThePopupToTheFront) {
    engine.OnMethod(u"PickRegion", [this](const Request&) {
        return RpcReply(Set(
            u"", {{u"Status", u"NewPopup"}, {u"URL", PageUrl() + u"?ZORCmd=PopupApplet&ZORApplet=Pick"}}));
    });
    ShowTreeView(Stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ex 1"}));
    CKXAxPropertySet input;
    (void)Tree().InvokeMethod(u"PickRegion", input);
    // This is the precondition of the test: the popup opened in the window that "phn" names.
    // Without it the click would be an ordinary one.
    ASSERT_NE(page.Browser().FindTopLevelWindow(u"_zorpopup"), nullptr);
    (void)TakeRequests();
    // Opening the popup may leave steps of its own, so the journal is emptied here and holds just
    // what the click causes.
    page.Browser().ClearJournal();

    ClickItem(u"1.1");

    EXPECT_TRUE(TakeInvocations().empty());
    // Each event the click makes brings the popup forward; none reaches the engine.
    ASSERT_FALSE(page.Browser().Journal().empty());
    // The check for a non-empty journal comes first, because this loop would also pass with no
    // steps at all.
    for (const std::u16string& step : page.Browser().Journal())
        EXPECT_EQ(step, u"focus _zorpopup");
}

TEST_F(TreeAppletTest, AnItemEventWhileANewRecordIsPendingActivatesTheAppletButSendsNothing) {
    engine.OnMethod(u"NewRecord", [](const Request&) {
        CKXAxPropertySet notifications(u"Notifications");
        // This state change is what makes the business component report a pending insert, which
        // the test confirms before it clicks.
        notifications.AddChild(
            Set(u"", {{u"bc", u"1"}, {u"OP", u"sc"}, {u"state", u"np"}, {u"value", u"1"}}));
        CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
        reply.AddChild(notifications);
        return RpcReply(reply);
    });
    ShowTreeView(Stream({u"sr |Accounts", u"ad 1 0 |Acme", u"ex 1"}));
    CKXAxPropertySet input;
    ASSERT_TRUE(Tree().InvokeMethod(u"NewRecord", input));
    ASSERT_TRUE(Tree().GetBusComp()->IsInsertPending());
    (void)TakeRequests();
    ClickItem(u"1.1");
    EXPECT_TRUE(TakeInvocations().empty());
    // The click is not simply dropped: the applet becomes the active one even though no method is
    // sent.
    EXPECT_EQ(View().GetActiveApplet(), &Tree());
}

}  // namespace
}  // namespace facestest
