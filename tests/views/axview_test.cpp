// The main view: applets from object info, activation and navigation, binding on load, scroll anchoring
// and the state dump.
#include <gtest/gtest.h>

#include "support/applet_insides.h"
#include "view_fixture.h"

namespace views_test {
namespace {

class AxViewTest : public ViewTest {
protected:
    // A view with the form applets "A1", "A2" and "A3" (variable names "v1", "v2", "v3").
    void StartWithThreeApplets() {
        // Each key surfaces through one getter: "tt" as the display name, "ich" as the layout
        // being cacheable, "vt" as the view type and "dpq" as the flag GetDpqFlag returns.
        CKXAxPropertySet view = ViewInfo();
        view.SetProperty(u"tt", u"Accounts");
        view.SetProperty(u"ich", u"1");
        view.SetProperty(u"vt", u"TASK");
        view.SetProperty(u"dpq", u"1");
        view.AddChild(NewApplet(u"A1", u"v1"));
        view.AddChild(NewApplet(u"A2", u"v2"));
        view.AddChild(NewApplet(u"A3", u"v3"));
        Start(&view);
    }

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        CKXAxApplet* applet = nullptr;
        // The first argument is true for the opening call only, so the enumeration restarts for
        // each use of this helper and then moves on until EnumApplets returns false.
        for (bool first = true; View().EnumApplets(first, applet); first = false)
            names.push_back(Utf8(applet->GetName()));
        return names;
    }

    std::string Active() {
        CKXAxApplet* active = View().GetActiveApplet();
        return active ? Utf8(active->GetName()) : "none";
    }

    void Update(CKXAxPropertySet view) {
        CKXAxPropertySet info(u"api");
        // The application takes view changes wrapped in an "api" set, so the update travels the
        // application's path rather than going straight to the view.
        info.AddChild(view);
        app->ProcessObjectInfo(info);
    }
};

TEST_F(AxViewTest, ObjectInfoBuildsTheAppletsInPageOrderWithTheViewKeys) {
    StartWithThreeApplets();
    CKXAxView& view = View();
    EXPECT_EQ(Utf8(view.GetName()), "Account View");
    EXPECT_EQ(Utf8(view.GetDisplayName()), "Accounts");
    EXPECT_EQ(Utf8(view.GetViewType()), "TASK");
    EXPECT_TRUE(view.IsLayoutCacheable());
    EXPECT_EQ(Utf8(view.GetDpqFlag()), "1");
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(&Applet(u"a2"), view.FindAppletByVarName(u"v2"));  // names match without regard to case
    EXPECT_EQ(view.FindAppletByVarName(u"V2"), nullptr);         // variable names exactly
    EXPECT_EQ(Applet(u"A1").GetView(), &view);
    EXPECT_EQ(Applet(u"A1").GetBusComp(), &Account());
    EXPECT_EQ(view.m_pBusObj->GetView(), &view);
}

TEST_F(AxViewTest, AnAppletOfTheSameNameIsReplacedInPlace) {
    StartWithThreeApplets();
    ASSERT_TRUE(View().SetActiveApplet(&Applet(u"A2"), false));
    // Kept for its address alone, since the update replaces this object; nothing is read through
    // it afterwards.
    CKXAxApplet* old = &Applet(u"A2");

    CKXAxPropertySet update = ViewInfo();
    update.AddChild(NewApplet(u"A2", u"v9", {{u"tt", Cached(u"Save")}}));
    Update(update);

    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_NE(View().FindAppletByVarName(u"v9"), nullptr);
    EXPECT_EQ(View().FindAppletByVarName(u"v2"), nullptr);
    EXPECT_EQ(Utf8(Applet(u"A2").GetTitle()), "Save");
    // The active applet was the object that got replaced, so the view is left with none instead of
    // adopting the replacement.
    EXPECT_EQ(Active(), "none");
    EXPECT_NE(&Applet(u"A2"), old);
}

TEST_F(AxViewTest, ActiveAppletChildAndZoneChecks) {
    StartWithThreeApplets();
    CKXAxPropertySet activate = ViewInfo();
    // An "aa" child names the applet to activate. No layout has loaded yet, so the choice is held
    // as the on-load applet.
    activate.AddChild(Set(u"aa", {{u"n", u"A3"}}));
    Update(activate);
    EXPECT_EQ(View().GetActiveAppletOnLoad(), &Applet(u"A3"));

    ASSERT_TRUE(View().SetActiveApplet(&Applet(u"A1"), false));
    CKXAxPropertySet unknown = ViewInfo();
    // A name the view does not have raises an assert and leaves A1 active.
    unknown.AddChild(Set(u"aa", {{u"n", u"Nope"}}));
    Update(unknown);
    EXPECT_EQ(Active(), "A1");
    EXPECT_TRUE(
        asserts.Saw("CKXAxView::ProcessObjectInfo(): Failed to find Applet (Nope) in View (Account View)."));

    CKXAxPropertySet none = ViewInfo();
    // Without an "n" property the same child means no applet at all, and A1 loses its activation.
    none.AddChild(Set(u"aa"));
    Update(none);
    EXPECT_EQ(Active(), "none");
}

TEST_F(AxViewTest, ZoneMismatchChangesNothing) {
    StartWithThreeApplets();
    CKXAxPropertySet other = ViewInfo();
    // The set's own value carries the zone. As it differs from the view's, the title and the
    // applet A4 that come with it must be ignored as a whole.
    other.SetValue(u"Z2");
    other.SetProperty(u"tt", u"Other");
    other.AddChild(NewApplet(u"A4", u"v4"));
    // Building the view may have recorded asserts; clearing them makes the count below speak for
    // the mismatch alone.
    asserts.Clear();
    View().ProcessObjectInfo(other);
    EXPECT_EQ(Utf8(View().GetDisplayName()), "Accounts");
    EXPECT_EQ(Names().size(), 3U);
    EXPECT_GT(asserts.count(), 0U);
}

TEST_F(AxViewTest, NavigateAppletsWrapsAround) {
    StartWithThreeApplets();
    struct Step {
        bool previous;
        const char* active;
    };
    // No active applet: the first one; then forward and backward with wrapping.
    for (const Step step : {Step{false, "A1"}, Step{false, "A2"}, Step{false, "A3"}, Step{false, "A1"},
                            Step{true, "A3"}, Step{true, "A2"}}) {
        // Each step starts from the applet the previous one left active: forward from A3 gives A1,
        // and backward from A1 gives A3.
        EXPECT_TRUE(View().NavigateApplets(step.previous));
        EXPECT_EQ(Active(), step.active);
    }
}

TEST_F(AxViewTest, NavigateAppletsEdgeCases) {
    // Started without view info, the view holds no applets: navigation fails and leaves an error
    // code at index 0.
    Start();
    EXPECT_FALSE(View().NavigateApplets(false));
    EXPECT_EQ(Utf8(View().GetErrorCode(0)), "ViewErrNoApplets");

    CKXAxPropertySet one = ViewInfo();
    one.AddChild(NewApplet(u"A1", u"v1"));
    Update(one);
    EXPECT_TRUE(View().NavigateApplets(false));
    EXPECT_TRUE(View().NavigateApplets(true));
    EXPECT_EQ(Active(), "A1");
}

TEST_F(AxViewTest, SetActiveAppletWithTheActiveOneOnlyClearsErrors) {
    StartWithThreeApplets();
    ASSERT_TRUE(View().SetActiveApplet(&Applet(u"A1"), false));
    ASSERT_TRUE(View().SetActiveApplet(&Applet(u"A2"), false));
    // An error is planted by hand, so that the count of 0 below shows the repeated activation
    // clearing it.
    View().SetStatus(u"ViewErrNoApplets", u"");
    EXPECT_TRUE(View().SetActiveApplet(&Applet(u"A2"), false));
    EXPECT_EQ(View().GetErrorCount(), 0U);
    EXPECT_EQ(Active(), "A2");
}

TEST_F(AxViewTest, OnLoadBindsEachAppletToItsDocumentAndActivatesTheOnLoadApplet) {
    StartWithThreeApplets();
    CKXAxPropertySet activate = ViewInfo();
    activate.AddChild(Set(u"aa", {{u"n", u"A1"}}));
    Update(activate);

    // "v3" is mapped to an empty frame name: it stays unbound.
    CKXAxPropertySet frameMap;
    frameMap.SetProperty(u"v3", u"");
    std::u16string map;
    // The map travels as an encoded property set keyed by variable name; v1 and v2 have no entry
    // and still get bound.
    ASSERT_TRUE(frameMap.EncodeAsString(map, false));
    LoadLayout(u"<span id=\"k_v1_rc\"></span><span id=\"k_v2_rc\"></span>", map);

    EXPECT_TRUE(Applet(u"A1").GetDocument());
    // UI updates are switched on for a bound applet, while the unbound A3 keeps them off.
    EXPECT_TRUE(CKXAxAppletInsides(Applet(u"A1")).m_bEnableUIUpdate);
    EXPECT_TRUE(Applet(u"A2").GetDocument());
    EXPECT_FALSE(Applet(u"A3").GetDocument());
    EXPECT_FALSE(CKXAxAppletInsides(Applet(u"A3")).m_bEnableUIUpdate);
    EXPECT_EQ(Active(), "A1");
    EXPECT_EQ(View().GetActiveAppletOnLoad(), nullptr);
    EXPECT_TRUE(CKXAxAppletInsides(Applet(u"A1")).m_spRowCounterSpan);
    EXPECT_NE(InnerHtml(u"k_v1_rc"), "");

    // Unloading undoes the binding: the view and its applets let go of their documents, and UI
    // updates stop.
    View().UnloadView(false);
    EXPECT_FALSE(View().GetDocument());
    EXPECT_FALSE(Applet(u"A1").GetDocument());
    EXPECT_FALSE(CKXAxAppletInsides(Applet(u"A1")).m_bEnableUIUpdate);
}

TEST_F(AxViewTest, AFrameMapThatDoesNotDecodeStopsLoadingSilently) {
    StartWithThreeApplets();
    LoadLayout(u"<div></div>", u"not a property set");
    EXPECT_TRUE(View().GetDocument());
    EXPECT_FALSE(Applet(u"A1").GetDocument());
}

TEST_F(AxViewTest, ScrollParamsOfUnequalCountsRestoreNothingAndAreCleared) {
    StartWithThreeApplets();
    CKXAxPropertySet anchor = ViewInfo();
    // Offsets and frame names are parallel lists: 10 belongs to f1 and 20 to f2. The "vstp"
    // property tells which kind of anchor they are.
    anchor.AddChild(
        Set(u"vanc",
            {{u"vstp", u"vuc"}, {u"vsos", Encoded({u"10", u"20"})}, {u"vsfm", Encoded({u"f1", u"f2"})}}));
    Update(anchor);
    EXPECT_EQ(View().m_scrollOffsets, (std::vector<int32_t>{10, 20}));
    // The view document has one frame, the saved parameters two.
    LoadLayout(u"<iframe name=\"f1\"></iframe>");
    // One frame against two saved entries cannot be paired up; the lists are emptied anyway, so
    // stale offsets do not wait for the next load.
    EXPECT_TRUE(View().m_scrollOffsets.empty());
    EXPECT_TRUE(View().m_scrollFrames.IsEmpty());

    CKXAxPropertySet missing = ViewInfo();
    // The known type "vuc" without the two lists is reported, and so is a type the view does not
    // know.
    missing.AddChild(Set(u"vanc", {{u"vstp", u"vuc"}}));
    Update(missing);
    EXPECT_TRUE(asserts.Saw("Missing scrollparams"));
    CKXAxPropertySet unknown = ViewInfo();
    unknown.AddChild(Set(u"vanc", {{u"vstp", u"other"}}));
    Update(unknown);
    EXPECT_TRUE(asserts.Saw("Unknown scrollType"));
}

TEST_F(AxViewTest, DumpWritesTheMembersInOrderWithEachApplet) {
    StartWithThreeApplets();
    ASSERT_TRUE(View().SetActiveApplet(&Applet(u"A2"), false));
    CKXAxPropertySet dump;
    View().DumpState(dump);
    std::vector<std::string> ids;
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        std::u16string id;
        dump.GetChild(i)->GetProperty(u"ID", id);
        ids.push_back(Utf8(id));
    }
    // The positions matter, as the lines below pick children by index: 3 is m_appletArray, 5 is
    // m_pActiveApplet and 12 is m_cacheId.
    EXPECT_EQ(ids, (std::vector<std::string>{"m_name", "m_pBusObj", "m_pFocusControl", "m_appletArray",
                                             "m_pActiveAppletOnLoad", "m_pActiveApplet", "m_title",
                                             "m_pageURL", "m_bIsMainView", "m_bLayoutCacheable",
                                             "m_enumApltPos", "m_bHasUnloaded", "m_cacheId", "m_bCached",
                                             "m_bInit", "m_spDoc", "m_spThreadBarSpan", "m_threadBarHTML"}));
    const CKXAxPropertySet* applets = dump.GetChild(3);
    EXPECT_EQ(applets->GetChildCount(), 3);
    EXPECT_EQ(Utf8(applets->GetConstChild(1)->GetType()), "CKXAxApplet");
    EXPECT_GT(applets->GetConstChild(1)->GetChildCount(), 0);
    // The active applet is dumped by its name, while m_cacheId reads -1 here, where no layout has
    // been loaded.
    EXPECT_EQ(Utf8(dump.GetChild(5)->GetValue()), "A2");
    EXPECT_EQ(Utf8(dump.GetChild(12)->GetValue()), "-1");
}

}  // namespace
}  // namespace views_test
