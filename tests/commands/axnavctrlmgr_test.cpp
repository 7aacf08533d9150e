/*
 * Checks how the manager sorts incoming property sets to navigation controls, and how a control
 * turns a click into a navigation. A fake application serves the text cache, adds its own request
 * argument and records each view it is asked to go to. No native control is attached here, so sets
 * given to the manager stay queued in its controls, where the tests read them. The click tests
 * build a control directly on the fake application and do without the manager.
 */
#include "commands/axnavctrlmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assert_recorder.h"
#include "support/fake_object_host.h"

namespace {

class FakeNavApp : public IAxNavCtrlApp {
public:
    IAxObjectBaseHost* GetObjectHost() override { return &host; }
    std::u16string LookupCachedString(std::u16string_view index) override {
        // The index is decimal text: with the ten entries of the fixture "3" gives text3 and "12"
        // gives an empty string. Text that does not start with a number makes stoul throw.
        const size_t i = std::stoul(std::string(index.begin(), index.end()));
        return i < cache.size() ? cache[i] : u"";
    }
    void AddStandardRPCArgs(CKXAxPropertySet& request) override { request.SetProperty(u"ZORC", u"7"); }
    bool GotoView(std::u16string_view view, std::u16string_view, std::u16string_view url, int) override {
        gotoViews.emplace_back(view);
        gotoUrls.emplace_back(url);
        return gotoAnswer;
    }
    bool HasAutomationObject() override { return false; }
    bool TabIconsOn() override { return false; }

    testsupport::FakeObjectBaseHost host;
    std::vector<std::u16string> cache;
    std::vector<std::u16string> gotoViews;
    std::vector<std::u16string> gotoUrls;
    bool gotoAnswer = true;
};

std::u16string PropertyText(const CKXAxPropertySet& set, std::u16string_view name) {
    std::u16string value;
    (void)set.GetProperty(name, value);
    return value;
}

class NavCtrlMgrTest : public ::testing::Test {
protected:
    NavCtrlMgrTest() {
        for (int i = 0; i < 10; ++i)
            app.cache.push_back(u"text" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }

    // Declared ahead of manager, which is built on it, so it is constructed before the manager and
    // destroyed after it.
    FakeNavApp app;
    testsupport::AssertRecorder asserts;
    CKXAxNavCtrlMgr manager{app};
};

TEST_F(NavCtrlMgrTest, ScreenInfoPassesUnexpandedAndVisibilityInfoIsExpandedAndQueued) {
    CKXAxPropertySet nci(u"nci");
    CKXAxPropertySet* si = nci.AddNewChild();
    si->SetType(u"SI");
    si->SetProperty(u"SX", u"1");
    si->AddNewChild()->SetProperty(u"CP", u"3");
    for (const char16_t* index : {u"2", u"4"}) {
        CKXAxPropertySet* vi = nci.AddNewChild();
        vi->SetType(u"VI");
        vi->SetProperty(u"SX", u"1");
        vi->AddNewChild()->SetProperty(u"CP", index);
    }

    manager.ProcessObjectInfo(nci);

    CKXAxNavCtrl* screen = manager.GetNavCtrl(NavCtrlScreen);
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->GetPendingInfo().size(), 1u);
    EXPECT_EQ(PropertyText(*screen->GetPendingInfo()[0]->GetChild(0), u"CP"), u"3");
    // The second "VI" replaced the control of the first: only its set waits.
    CKXAxNavCtrl* visibility = manager.GetNavCtrl(NavCtrlVisibility);
    ASSERT_TRUE(visibility);
    ASSERT_EQ(visibility->GetPendingInfo().size(), 1u);
    const CKXAxPropertySet& queued = *visibility->GetPendingInfo()[0];
    // "SX" keeps its 1 although the cache has text1 for it, while "CP" 4 became text4: the
    // selection is a position and not a cache index.
    EXPECT_EQ(PropertyText(queued, u"SX"), u"1");
    EXPECT_EQ(PropertyText(*queued.GetConstChild(0), u"CP"), u"text4");
}

TEST_F(NavCtrlMgrTest, CachedDetailInfoExpandsPastTheCacheToEmptyButKeepsTheSelection) {
    CKXAxPropertySet nci(u"nci");
    CKXAxPropertySet* di = nci.AddNewChild();
    di->SetType(u"DI");
    // 12 lies past the ten cache entries and is used twice: as "VN" it expands to empty text, as
    // "SX" it must come through unchanged.
    di->SetProperty(u"SX", u"12");
    CKXAxPropertySet* item = di->AddNewChild();
    item->SetType(u"II");
    item->SetProperty(u"VN", u"12");
    item->SetProperty(u"CP", u"0");
    CKXAxPropertySet* pdqInside = item->AddNewChild();
    pdqInside->SetType(u"PI");
    pdqInside->SetProperty(u"CP", u"5");

    manager.ProcessObjectInfo(nci);

    const CKXAxPropertySet* cached = manager.GetCachedDI();
    ASSERT_TRUE(cached);
    EXPECT_EQ(PropertyText(*cached, u"SX"), u"12");
    EXPECT_EQ(PropertyText(*cached->GetConstChild(0), u"VN"), u"");
    EXPECT_EQ(PropertyText(*cached->GetConstChild(0), u"CP"), u"text0");
    // Expansion stops at the items: the nested set keeps 5 although the cache holds text5 for it.
    EXPECT_EQ(PropertyText(*cached->GetConstChild(0)->GetConstChild(0), u"CP"), u"5");
    // The detail set is held in the manager's cache, and no control is made for it.
    EXPECT_EQ(manager.GetNavCtrl(NavCtrlDetailCategory), nullptr);

    manager.ReleaseViewNavCtrls();
    EXPECT_EQ(manager.GetCachedDI(), nullptr);
}

TEST_F(NavCtrlMgrTest, ChildNamesFollowTheControlsPresent) {
    CKXAxPropertySet nci(u"nci");
    nci.AddNewChild()->SetType(u"AI");
    nci.AddNewChild()->SetType(u"VI");
    manager.ProcessObjectInfo(nci);

    // Starts with an entry, so the count of two also shows that old names are cleared.
    CKXAtlStringArray names{u"stale"};
    manager.GetChildNames(OBJTYPE_NAVCONTROL, names);
    ASSERT_EQ(names.GetCount(), 2u);
    EXPECT_EQ(names[0], u"Screen");
    EXPECT_EQ(names[1], u"AggregateViews");
    manager.GetChildNames(OBJTYPE_CONTROL, names);
    EXPECT_EQ(names.GetCount(), 0u);

    platform::ComPtr<IKXAutomation> child;
    // A control that is absent and one that is present without a native control fail with
    // different codes.
    EXPECT_EQ(manager.GetChild(u"DetailCategory", child.Receive()), OLE_E_INVALIDRECT);
    EXPECT_EQ(manager.GetChild(u"Screen", child.Receive()), E_FAIL);  // no native control yet
    manager.FocusNavCtrl(NavCtrlDetailCategory);                      // nothing to focus
}

TEST_F(NavCtrlMgrTest, WrongSetTypeIsReportedAndIgnored) {
    // The child alone would be a good screen set; the wrong outer type keeps the manager from
    // reading it.
    CKXAxPropertySet other(u"xyz");
    other.AddNewChild()->SetType(u"SI");
    manager.ProcessObjectInfo(other);
    EXPECT_EQ(manager.GetNavCtrl(NavCtrlScreen), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

struct ClickCase {
    int controlType;
    std::u16string screen;
    std::u16string view;
    bool scroll;
    std::u16string urlEnd;  // empty: no navigation
    std::u16string viewName;
};

TEST_F(NavCtrlMgrTest, ClickSetsBecomeNavigationUrls) {
    // A screen wins over a view: with both set the URL names the screen and the view comes back in
    // viewName alone. The third and fourth clicks are the same, scroll values included, but of the
    // two controls just the detail one passes them on. With neither screen nor view the URL stays
    // empty.
    const std::vector<ClickCase> cases = {
        {NavCtrlScreen, u"AccScreen", u"Acc View", false, u"&ZORC=7&ZORCmd=GotoPageTab&ZORScreen=AccScreen",
         u"Acc View"},
        {NavCtrlScreen, u"Acc", u"", false, u"&ZORC=7&ZORCmd=GotoPageTab&ZORScreen=Acc", u""},
        {NavCtrlScreen, u"", u"V", true,
         u"&ZORC=7&ZORCmd=GotoView&ZORView=V&ZORKeepContext=1&ZORNeedContext=false", u"V"},
        {NavCtrlDetailCategory, u"", u"V", true,
         u"&ZORC=7&ZORCmd=GotoView&ZORView=V&ZORKeepContext=1&ZORNeedContext=false"
         u"&ZORScrollId=k_vctrl_div&ZORScrollTop=2*88",
         u"V"},
        {NavCtrlSubView, u"", u"", false, u"", u""},
    };
    for (const ClickCase& c : cases) {
        CKXAxNavCtrl control(app, c.controlType);
        CKXAxPropertySet click(u"CI");
        if (!c.screen.empty()) click.SetProperty(u"SN", c.screen);
        click.SetProperty(u"VN", c.view);
        if (c.scroll) {
            click.SetProperty(u"ZORScrollTop", u"88");
            click.SetProperty(u"ZORScrollId", u"k_vctrl_div");
        }
        std::u16string url = u"stale";
        url.clear();
        // Handed over with old text on purpose, since the clicks without a view must overwrite it
        // with an empty name.
        std::u16string viewName = u"stale";
        control.BuildItemClickURL(click, url, viewName);
        EXPECT_EQ(url, c.urlEnd);
        EXPECT_EQ(viewName, c.viewName);
    }
}

TEST_F(NavCtrlMgrTest, ControlEventsAnswerByKindAndOutcome) {
    CKXAxNavCtrl control(app, NavCtrlScreen);
    VARIANT_BOOL answer = VARIANT_TRUE;
    // A click needs its set as text; a number is refused, and the answer, VARIANT_TRUE before the
    // call, is written as VARIANT_FALSE even so.
    EXPECT_EQ(control.OnControlEvent(EVENT_ONCLICK, VARIANT(int32_t{3}), 0, &answer), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(answer, VARIANT_FALSE);
    EXPECT_EQ(control.OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(control.OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, nullptr), E_POINTER);

    CKXAxPropertySet click(u"CI");
    click.SetProperty(u"SN", u"Accounts");
    std::u16string text;
    ASSERT_TRUE(click.EncodeAsString(text, false));
    // A screen without a view: no navigation and the native control is told no.
    EXPECT_EQ(control.OnControlEvent(EVENT_ONCLICK, VARIANT(text.c_str()), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    EXPECT_TRUE(app.gotoViews.empty());

    click.SetProperty(u"VN", u"All Accounts");
    ASSERT_TRUE(click.EncodeAsString(text, false));
    // The application is asked but refuses, which shows in the answer and not in the return code.
    app.gotoAnswer = false;
    EXPECT_EQ(control.OnControlEvent(EVENT_ONCLICK, VARIANT(text.c_str()), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    ASSERT_EQ(app.gotoViews.size(), 1u);
    EXPECT_EQ(app.gotoViews[0], u"All Accounts");
    app.gotoAnswer = true;
    EXPECT_EQ(control.OnControlEvent(EVENT_ONCLICK, VARIANT(text.c_str()), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
}

TEST_F(NavCtrlMgrTest, RefusedControlTypeStandsAsZero) {
    // 9 is refused with one assert, yet the object can still be asked, and answers with type 0 and
    // no id.
    CKXAxNavCtrl control(app, 9);
    EXPECT_EQ(control.GetControlType(), 0);
    EXPECT_EQ(control.GetHtmlId(), u"");
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
