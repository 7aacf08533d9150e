/*
 * Drives a navigation control in a host window and checks what it shows, what it reports to its
 * owner and what it writes into the page. The fixture creates the control and gives it a style, a
 * type, an owner and an initial property set, in that order; the tests then feed it property sets
 * of tabs and read its state. Input comes from mouse messages, accelerator messages or automation
 * requests and ends up as events recorded by the owner, whose verdict on a click decides whether
 * the selection moves. Some tests also stand the control in a page.
 */
#include "commands/axnavctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands_fakes.h"
#include "foundation/axprops.h"
#include "foundation/copropertyset.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"
#include "support/interface_stubs.h"
#include "support/page_fixture.h"
#include "support/ui_driver.h"

namespace {

// The owner of the control: records the events and answers with a settable verdict.
class RecordingOwner final : public platform::ComObject<RecordingOwner, testsupport::ControlUIStub> {
public:
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t, VARIANT_BOOL* proceed) override {
        events.push_back(event);
        // Data that is no string is stored as empty text, so that events and datas stay the same
        // length and datas[i] belongs to events[i].
        datas.push_back(data.vt() == VT_BSTR ? data.bstrVal().Text() : u"");
        *proceed = event == EVENT_ONCLICK ? clickAnswer : VARIANT_TRUE;
        return S_OK;
    }

    std::vector<EVENTTYPE> events;
    std::vector<std::u16string> datas;
    VARIANT_BOOL clickAnswer = VARIANT_TRUE;
};

// Takes the set by value, so the caller's set survives and can be sent again, as the alpha tab
// test does with its own.
platform::ComPtr<IKXPropertySet> ToCom(CKXAxPropertySet set) {
    platform::ComPtr<IKXPropertySet> com;
    EXPECT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(set, com.Receive()), S_OK);
    return com;
}

// Builds the kind of set the control reads its items from: the chosen index in "SX" and one "II"
// child per name. Tabs(u"DI", {u"A", u"B"}, 1) gives "SX" 1 and two children, the second with "SN"
// B, "VN" B View and "CP" B.
CKXAxPropertySet Tabs(std::u16string_view type, const std::vector<std::u16string>& names, int selected) {
    CKXAxPropertySet set(type);
    // The index is written as one digit added to u'0', so 0 to 9 work and 10 would come out as a
    // colon. Any negative number becomes "-1", which stands for no selection.
    set.SetProperty(u"SX",
                    std::u16string(selected < 0 ? u"-1" : std::u16string(1, char16_t(u'0' + selected))));
    for (const std::u16string& name : names) {
        CKXAxPropertySet* item = set.AddNewChild();
        item->SetType(u"II");
        item->SetProperty(u"SN", name);
        item->SetProperty(u"VN", name + u" View");
        item->SetProperty(u"CP", name);
    }
    return set;
}

class NavCtrlTest : public ::testing::Test {
protected:
    // A control of that style and type in a host window; with a site, the page at the site holds it.
    void Make(std::u16string_view style, std::u16string_view type, int width = 400,
              IOleClientSite* site = nullptr) {
        ASSERT_EQ(platform::CreateComObject(&control), S_OK);
        // The style goes in ahead of the type, since put_type checks the type against the style
        // already set and fails on a pair that does not fit.
        ASSERT_EQ(control->put_style(BSTR(style)), S_OK);
        ASSERT_EQ(control->put_type(BSTR(type)), S_OK);
        if (site) {
            ASSERT_EQ(control->SetClientSite(site), S_OK);
        }
        host = platform::CreateWindowEx(0, u"Static", u"", WS_VISIBLE, 0, 0, width, 50, nullptr);
        ASSERT_TRUE(control->CreateControlWindow(host, RECT{0, 0, width, 50}));
        ASSERT_EQ(owner.As(&callback), S_OK);
        ASSERT_EQ(control->SetCallbackInterface(callback.Get()), S_OK);
        CKXAxPropertySet init(u"i");
        init.AddNewChild()->SetType(u"si");
        // The tests' pages name the box k_sctrl_div, which is this id with "_div" added, so the id
        // here and the pages' markup have to change together.
        init.SetProperty(u"hid", u"k_sctrl");
        ASSERT_EQ(control->Initialize(ToCom(init).Get()), S_OK);
    }
    // A control of that type whose page holds its box (the element it sizes), of the page's own inline style
    // when given one; answers the box's style.
    void MakeInBox(testsupport::PageFixture& page, std::u16string_view type, std::u16string_view boxStyle,
                   platform::ComPtr<IHTMLStyle>& style) {
        // The page and its box have to exist before Make runs, because Make hands the site to the
        // control and initializes it at once.
        platform::Document& document = page.Document(u"_zorclient._zormsg");
        document.Body()->SetInnerHtml(boxStyle.empty() ? std::u16string(u"<div id='k_sctrl_div'></div>")
                                                       : u"<div id='k_sctrl_div' style='" +
                                                             std::u16string(boxStyle) + u"'></div>");
        ASSERT_EQ(platform::CreateComObject(&browser), S_OK);
        ASSERT_EQ(platform::CreateComObject(&site, static_cast<IHTMLDocument2*>(&document), browser.Get()),
                  S_OK);
        // The tests call this once per case, and Make overwrites host; without this the windows of
        // the earlier cases would stay open, as TearDown destroys the last one alone.
        if (host) platform::DestroyWindow(host);
        Make(type == u"Category View" ? u"Select" : u"Tab", type, 400, site.Get());
        ASSERT_EQ(document.GetElementById(u"k_sctrl_div")->get_style(style.Receive()), S_OK);
    }
    // Lets go of the control and its site before the page they stand in goes.
    void ReleaseBox() {
        // The control goes first because it was given the site. The page is a local of the test's
        // loop while these are members of the fixture, so without this call they would outlive it.
        control.Reset();
        site.Reset();
        browser.Reset();
    }
    // The value the style declares for the property; empty for none.
    static std::u16string Declared(IHTMLStyle& style, std::u16string_view name) {
        VARIANT value;
        EXPECT_EQ(style.getAttribute(BSTR(name), 0, &value), S_OK);
        return value.vt() == VT_BSTR ? std::u16string(value.bstrVal().Text()) : std::u16string();
    }
    void TearDown() override {
        if (host) platform::DestroyWindow(host);
    }

    // Stands first because scopedClock and driver are built on it; members are destroyed in
    // reverse order, so the clock outlasts both.
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    testsupport::UiDriver driver{clock};
    testsupport::AssertRecorder asserts;
    HWND host = nullptr;
    // The page's browser and site of a control made in a box (MakeInBox).
    platform::ComPtr<commandstest::FakeBrowser> browser;
    platform::ComPtr<commandstest::FakeClientSite> site;
    platform::ComPtr<CKXCoUINavCtrl> control;
    platform::ComPtr<RecordingOwner> owner = [] {
        platform::ComPtr<RecordingOwner> made;
        (void)platform::CreateComObject(&made);
        return made;
    }();
    platform::ComPtr<IKXControlUI> callback;
};

// A refused type leaves the last accepted one in place: the type is still 0 after the first
// refusal, and stays 5 when Nonsense is refused after Alphatab.
TEST_F(NavCtrlTest, TypeMustFitTheStyle) {
    ASSERT_EQ(platform::CreateComObject(&control), S_OK);
    ASSERT_EQ(control->put_style(BSTR(u"Select")), S_OK);
    EXPECT_EQ(control->put_type(BSTR(u"Detail Category View")), E_FAIL);
    EXPECT_TRUE(asserts.Saw(
        "Value \"Detail Category View\" for parameter \"Tab\" is incompatible with style value."));
    EXPECT_EQ(control->GetType(), 0);
    EXPECT_EQ(control->put_type(BSTR(u"Alphatab")), S_OK);
    EXPECT_EQ(control->put_type(BSTR(u"Nonsense")), E_FAIL);
    EXPECT_EQ(control->GetType(), 5);
    EXPECT_EQ(control->put_style(BSTR(u"tab")), E_FAIL);
}

TEST_F(NavCtrlTest, ScreenTabsAreReadOnceAndLaterSetsOnlySelect) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B", u"C"}, 0)).Get()), S_OK);
    // This set has two items but picks index 2. That is valid because the index is applied to the
    // three tabs of the first set, so C gets selected and X and Y are dropped.
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"X", u"Y"}, 2)).Get()), S_OK);
    ASSERT_EQ(control->GetTabs().size(), 3u);
    EXPECT_EQ(control->GetSelectedTab(), control->GetTabs()[2].get());

    // "SX" -1 keeps the hidden names for test tools.
    CKXAxPropertySet none = Tabs(u"SI", {}, -1);
    none.SetProperty(u"HSN", u"Hidden &amp; Screen");
    none.SetProperty(u"HVN", u"Hidden View");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(none).Get()), S_OK);
    EXPECT_EQ(control->GetSelectedTab(), nullptr);
    VARIANT value;
    ASSERT_EQ(control->GetProperty(BSTR(u"SelectedTab"), VARIANT(), 0, &value), S_OK);
    // No tab is selected, so the property answers from "HSN", with the entity in it turned into a
    // plain ampersand.
    EXPECT_EQ(value.bstrVal().Text(), u"Hidden & Screen");
    EXPECT_EQ(control->GetProperty(BSTR(u"DetailCategoryNames"), VARIANT(), 0, &value), OLE_E_WRONGCOMPOBJ);

    EXPECT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"DI", {u"A"}, 0)).Get()), E_FAIL);
}

TEST_F(NavCtrlTest, FloatingTabSelectsAnExistingScreenOrAddsOne) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B"}, 0)).Get()), S_OK);
    // B is already a tab and is just selected; New is unknown, so a tab is added for it and
    // selected. Two tabs plus one make the three counted below.
    for (const char16_t* screen : {u"B", u"New"}) {
        CKXAxPropertySet fti(u"FTI");
        CKXAxPropertySet* item = fti.AddNewChild();
        item->SetType(u"II");
        item->SetProperty(u"SN", screen);
        ASSERT_EQ(control->ProcessObjectInfo(ToCom(fti).Get()), S_OK);
        ASSERT_TRUE(control->GetSelectedTab());
        EXPECT_EQ(control->GetSelectedTab()->screenName, screen);
    }
    EXPECT_EQ(control->GetTabs().size(), 3u);
}

TEST_F(NavCtrlTest, ClickOnATabReportsTheClickSetAndARefusalRestoresTheSelection) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B"}, 0)).Get()), S_OK);
    // The tab rectangles are read right below, so the layout has to be computed first; a click
    // aimed at an unset rectangle would miss the tab.
    control->Layout();
    const RECT b = control->GetTabs()[1]->rect;
    const POINT centre{(b.left + b.right) / 2, (b.top + b.bottom) / 2};

    owner->clickAnswer = VARIANT_FALSE;
    // The press brings the focus event and the release on the same tab the click event, in that
    // order, and the queue is pumped before either is counted.
    driver.Click(control->GetWindow(), centre);
    driver.PumpUntilIdle();
    ASSERT_EQ(owner->events.size(), 2u);
    EXPECT_EQ(owner->events[0], EVENT_ONFOCUS);
    EXPECT_EQ(owner->events[1], EVENT_ONCLICK);
    CKXAxPropertySet click;
    ASSERT_TRUE(click.DecodeFromString(owner->datas[1]));
    EXPECT_EQ(click.GetType(), u"CI");
    std::u16string screen;
    ASSERT_TRUE(click.GetProperty(u"SN", screen));
    EXPECT_EQ(screen, u"B");
    EXPECT_EQ(control->GetSelectedTab(), control->GetTabs()[0].get());

    owner->clickAnswer = VARIANT_TRUE;
    driver.Click(control->GetWindow(), centre);
    driver.PumpUntilIdle();
    EXPECT_EQ(control->GetSelectedTab(), control->GetTabs()[1].get());
}

TEST_F(NavCtrlTest, PressOnOneTabAndReleaseOnAnotherIsNoClick) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B"}, 0)).Get()), S_OK);
    control->Layout();
    const RECT a = control->GetTabs()[0]->rect;
    const RECT b = control->GetTabs()[1]->rect;
    // Press and release must land on the same tab to count as a click, so the release on B adds
    // nothing to the focus event of the press.
    driver.ButtonDown(control->GetWindow(), POINT{a.left + 2, a.top + 2});
    driver.ButtonUp(control->GetWindow(), POINT{b.left + 2, b.top + 2});
    driver.PumpUntilIdle();
    ASSERT_EQ(owner->events.size(), 1u);
    EXPECT_EQ(owner->events[0], EVENT_ONFOCUS);
    EXPECT_EQ(platform::GetFocus(), control->GetWindow()) << "the press gives the control the keys";
}

TEST_F(NavCtrlTest, SelectedTabThatDoesNotFitIsShownAfterTheRunWithTheDropArrow) {
    // At a width of 260 the six tabs do not all fit, and the selected one is the last of the set.
    // The displayed order therefore differs from the item order: the selected tab takes the last
    // visible place and the ones left out follow it.
    Make(u"Tab", u"Detail Category", 260);
    ASSERT_EQ(control->ProcessObjectInfo(
                  ToCom(Tabs(u"DI", {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Epsilon", u"Zeta"}, 5)).Get()),
              S_OK);
    control->Layout();
    const int last = control->GetLastVisibleTab();
    ASSERT_GE(last, 0);
    const auto& shown = control->GetDisplayedTabs();
    EXPECT_EQ(shown[static_cast<size_t>(last)], control->GetSelectedTab());
    EXPECT_LT(static_cast<size_t>(last) + 1, shown.size());
    EXPECT_EQ(shown.size(), 6u);
    EXPECT_EQ(control->GetDropArrowRect().left, shown[static_cast<size_t>(last)]->rect.right);
}

TEST_F(NavCtrlTest, NarrowClientShowsNoTabAndTheRowTakesTheWidth) {
    Make(u"Tab", u"Detail Category", 10);
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"DI", {u"A", u"B", u"C"}, -1)).Get()), S_OK);
    control->Layout();
    // -1 means that no tab fits, so the value must not be used as an index before it is checked.
    // The three tabs remain in the displayed list, and the drop arrow starts at the left edge.
    EXPECT_EQ(control->GetLastVisibleTab(), -1);
    EXPECT_EQ(control->GetDisplayedTabs().size(), 3u);
    EXPECT_EQ(control->GetDropArrowRect().left, 0);
}

TEST_F(NavCtrlTest, TabKeyMovesTheHotElementAndEnterClicksIt) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B"}, 0)).Get()), S_OK);
    // The control takes keys through this registered message, with the key as wParam and the key
    // message as lParam. It answers with the message's own number when it took the key and with 0
    // when it did not, as the 'A' below shows.
    const UINT accelerator = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    const HWND hwnd = control->GetWindow();
    // Nothing hot: Enter is taken and nothing happens.
    EXPECT_EQ(platform::SendMessage(hwnd, accelerator, VK_RETURN, WM_KEYDOWN),
              static_cast<LRESULT>(accelerator));
    EXPECT_TRUE(owner->events.empty());
    ASSERT_EQ(control->SetFocus(), S_OK);
    EXPECT_EQ(control->GetHotItem(), control->GetTabs()[0].get());
    driver.PumpUntilIdle();
    EXPECT_EQ(platform::GetFocus(), hwnd) << "the focus SetFocus announces is taken";
    EXPECT_EQ(platform::SendMessage(hwnd, accelerator, VK_TAB, WM_KEYDOWN),
              static_cast<LRESULT>(accelerator));
    EXPECT_EQ(control->GetHotItem(), control->GetTabs()[1].get());
    EXPECT_EQ(platform::SendMessage(hwnd, accelerator, 'A', WM_KEYDOWN), 0);
    EXPECT_EQ(platform::SendMessage(hwnd, accelerator, VK_RETURN, WM_KEYDOWN),
              static_cast<LRESULT>(accelerator));
    // The Enter sent before anything was hot added no event, so the click at index 1 comes from
    // the last Enter.
    ASSERT_EQ(owner->events.size(), 2u);
    EXPECT_EQ(owner->events[1], EVENT_ONCLICK);
}

TEST_F(NavCtrlTest, AlphaTabActiveColoursNeedVariantTrue) {
    Make(u"Alphatab", u"Alphatab");
    // VARIANT_TRUE is -1, so a plain 1 is accepted without an error but does not count as true,
    // and the frame background is white.
    ASSERT_EQ(control->SetAlphaTabActive(static_cast<VARIANT_BOOL>(1)), S_OK);
    EXPECT_EQ(control->GetFrameBackgroundColor(), 0xFFFFFFu);
    ASSERT_EQ(control->SetAlphaTabActive(VARIANT_TRUE), S_OK);
    EXPECT_EQ(control->GetFrameBackgroundColor(), 0xC38A65u);
    EXPECT_EQ(control->GetTabTextColor(), 0xFFFFFFu);

    CKXAxPropertySet tabs(u"atig");
    for (const char16_t* letter : {u"A", u"B"}) {
        CKXAxPropertySet* tab = tabs.AddNewChild();
        tab->SetType(u"atii");
        tab->SetProperty(u"atin", letter);
        tab->SetProperty(u"atid", letter);
    }
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(tabs).Get()), S_OK);
    // Kept as a bare address for comparison; had the second set replaced the items, this pointer
    // would dangle, so it must not be read after that call.
    const NavCtrlItem* first = control->GetTabs()[0].get();
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(tabs).Get()), S_OK);
    EXPECT_EQ(control->GetTabs()[0].get(), first);  // same count: kept
}

TEST_F(NavCtrlTest, AutomationClicksAVisibleScreenAndRefusesOtherRequests) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B"}, 0)).Get()), S_OK);
    platform::UpdateWindow(control->GetWindow());
    SAFEARRAY args(VT_BSTR, 1);
    ASSERT_EQ(args.PutElement({0}, VARIANT(u"B")), S_OK);
    VARIANT result;
    EXPECT_EQ(control->HandleAutoRequest(REQID_NAVCONTROL_GOTOSCREEN, VARIANT(std::move(args)), &result),
              S_OK);
    ASSERT_EQ(owner->events.size(), 2u);
    EXPECT_EQ(control->GetSelectedTab(), control->GetTabs()[1].get());
    EXPECT_EQ(control->HandleAutoRequest(REQID_ALPHATAB_CLICK, VARIANT(u"B"), &result), OLE_E_STATIC);

    VARIANT all;
    ASSERT_EQ(control->GetAllProperties(&all), S_OK);
    ASSERT_TRUE(all.parray());
    VARIANT name;
    // The first index picks the property and 0 its name, so this pins the position of
    // ScreenDisplayNames: a property added ahead of it moves it and fails the test.
    ASSERT_EQ(all.parray()->GetElement({6, 0}, &name), S_OK);
    EXPECT_EQ(name.bstrVal().Text(), u"ScreenDisplayNames");
}

// Only the lists a test tool may read answer items; any other name is an empty list, whatever it ends in.
TEST_F(NavCtrlTest, UnknownPropertyNamesAnswerAnEmptyList) {
    Make(u"Tab", u"Screen With Category");
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"SI", {u"A", u"B"}, 0)).Get()), S_OK);
    // Two real lists, two unknown names that end in Names and one that does not. An unknown name
    // still succeeds and still carries an array, just one with no elements.
    const struct {
        std::u16string_view name;
        uint32_t items;
    } cases[] = {
        {u"ScreenNames", 2}, {u"ScreenDisplayNames", 2}, {u"OtherNames", 0}, {u"Names", 0}, {u"Other", 0}};
    for (const auto& c : cases) {
        VARIANT value;
        ASSERT_EQ(control->GetProperty(BSTR(c.name), VARIANT(), 0, &value), S_OK);
        ASSERT_TRUE(value.parray());
        EXPECT_EQ(value.parray()->ElementCount(), c.items) << platform::ToUtf8(c.name);
    }
}

// The page's box around the control takes the size of what the control shows as the control takes its
// items, ahead of its first paint, so that the page's next layout has it: the paint then changes nothing in
// the page. Links that come after a strip's tabs take the strip's height back; a box the page sized itself
// is left to the paint, as before.
TEST_F(NavCtrlTest, TheBoxTakesItsSizeWithTheItemsAndThePaintChangesNothing) {
    // The rows differ in which dimension is fitted early: a select box with a selection gets a
    // width and no height, a strip gets 21px of height and no width. Without a selection both stay
    // empty, but then the paint changes the page for a strip and not for a select box.
    const struct {
        const char* name;
        std::u16string_view boxStyle;  // the page's own inline style of the box
        std::u16string_view type;
        std::vector<CKXAxPropertySet> infos;
        bool width;                  // the box has a width ahead of the paint
        std::u16string_view height;  // its height ahead of the paint; empty for none
        bool paintChanges;
    } cases[] = {
        {"select box", u"", u"Category View", {Tabs(u"VI", {u"My", u"All"}, 0)}, true, u"", false},
        {"select box without a selection",
         u"",
         u"Category View",
         {Tabs(u"VI", {u"A"}, -1)},
         false,
         u"",
         false},
        {"tab strip", u"", u"Detail Category", {Tabs(u"DI", {u"A", u"B"}, 1)}, false, u"21px", false},
        {"links after the tabs",
         u"",
         u"Detail Category With View",
         {Tabs(u"DI", {u"A"}, 0), Tabs(u"SDI", {u"L1", u"L2"}, 0)},
         false,
         u"",
         false},
        // What hangs on the control's width waits for the paint.
        {"no selected tab", u"", u"Detail Category", {Tabs(u"DI", {u"A"}, -1)}, false, u"", true},
        {"box the page sized",
         u"height:40px",
         u"Detail Category",
         {Tabs(u"DI", {u"A"}, 0)},
         false,
         u"40px",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PageFixture page;
        platform::ComPtr<IHTMLStyle> style;
        MakeInBox(page, c.type, c.boxStyle, style);
        for (const CKXAxPropertySet& info : c.infos)
            ASSERT_EQ(control->ProcessObjectInfo(ToCom(info).Get()), S_OK);
        const auto declared = [&style](std::u16string_view name) { return Declared(*style, name); };
        platform::Document& document = page.Document(u"_zorclient._zormsg");
        const std::u16string width = declared(u"width");
        EXPECT_EQ(!width.empty(), c.width) << platform::ToUtf8(width);
        EXPECT_EQ(declared(u"height"), c.height);
        // Counted after the items are in, so that the difference below holds the paint's changes
        // and leaves out those of the early fit.
        const uint64_t changes = document.ChangeCount();
        platform::UpdateWindow(control->GetWindow());
        EXPECT_EQ(document.ChangeCount() != changes, c.paintChanges);
        EXPECT_EQ(declared(u"width"), width);
        ReleaseBox();
    }
}

// A size the page gives the box after the control fitted it ahead of its paint is the page's own: items that
// come later and would take the early size back leave it, as the paint does.
TEST_F(NavCtrlTest, ASizeThePageGivesTheBoxAfterTheEarlyFitStands) {
    const struct {
        const char* name;
        std::u16string_view type;
        CKXAxPropertySet first;
        std::u16string_view property;  // what the first items size and the page then sizes itself
        CKXAxPropertySet then;         // items that would take the early size back
    } cases[] = {
        {"links after the tabs", u"Detail Category With View", Tabs(u"DI", {u"A"}, 0), u"height",
         Tabs(u"SDI", {u"L1", u"L2"}, 0)},
        {"selection cleared", u"Category View", Tabs(u"VI", {u"My", u"All"}, 0), u"width",
         Tabs(u"VI", {u"My", u"All"}, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PageFixture page;
        platform::ComPtr<IHTMLStyle> style;
        MakeInBox(page, c.type, {}, style);
        const auto declared = [&style, &c] { return Declared(*style, c.property); };
        ASSERT_EQ(control->ProcessObjectInfo(ToCom(c.first).Get()), S_OK);
        // Makes sure the first items did size the property; without an early size there would be
        // nothing for the later items to take back.
        ASSERT_FALSE(declared().empty());
        ASSERT_EQ(style->setAttribute(BSTR(c.property), VARIANT(u"77px"), 0), S_OK);
        // With no page value in between, these items would clear the property, as the links case
        // of the test above shows; here the value is no longer the one the control wrote.
        ASSERT_EQ(control->ProcessObjectInfo(ToCom(c.then).Get()), S_OK);
        EXPECT_EQ(declared(), u"77px");
        platform::UpdateWindow(control->GetWindow());
        EXPECT_EQ(declared(), u"77px");
        ReleaseBox();
    }
}

// An anchored click sends where the control stands in the page: its container's offsetTop summed over the
// chain of offset parents (not every parent element), less the body's scroll.
TEST_F(NavCtrlTest, AnchoredClicksSendThePositionOverTheOffsetParents) {
    testsupport::PageFixture page;
    platform::Document& document = page.Document(u"_zorclient._zormsg");
    document.Body()->SetInnerHtml(
        u"<table id='table'><tr id='row'><td id='cell'><div id='wrap'><div id='k_sctrl_div'></div></div></td>"
        u"</tr></table>");
    // The five offsets differ, so a sum over the wrong elements shows: with the row and the wrap
    // included the result would be 135 - 30 = 105 instead of 95.
    for (const auto& [id, top] : std::initializer_list<std::pair<std::u16string_view, int32_t>>{
             {u"table", 100}, {u"row", 3}, {u"cell", 20}, {u"wrap", 7}, {u"k_sctrl_div", 5}}) {
        ASSERT_TRUE(document.GetElementById(id)) << platform::ToUtf8(id);
        document.GetElementById(id)->Layout().offsetTop = top;
    }
    document.Body()->Layout().scrollTop = 30;
    platform::ComPtr<commandstest::FakeBrowser> browser;
    (void)platform::CreateComObject(&browser);
    platform::ComPtr<commandstest::FakeClientSite> site;
    (void)platform::CreateComObject(&site, static_cast<IHTMLDocument2*>(&document), browser.Get());

    Make(u"Tab", u"Detail Category", 400, site.Get());
    ASSERT_EQ(control->put_anchorTab(BSTR(u"true")), S_OK);
    ASSERT_EQ(control->ProcessObjectInfo(ToCom(Tabs(u"DI", {u"A", u"B"}, 0)).Get()), S_OK);
    platform::UpdateWindow(control->GetWindow());
    SAFEARRAY args(VT_BSTR, 1);
    ASSERT_EQ(args.PutElement({0}, VARIANT(u"B View")), S_OK);
    VARIANT result;
    ASSERT_EQ(control->HandleAutoRequest(REQID_NAVCONTROL_GOTODETAILVIEW, VARIANT(std::move(args)), &result),
              S_OK);

    ASSERT_FALSE(owner->datas.empty());
    CKXAxPropertySet click;
    ASSERT_TRUE(click.DecodeFromString(owner->datas.back()));
    std::u16string top;
    std::u16string id;
    // The results are not checked, as a missing property would leave the text empty and fail the
    // comparisons below.
    click.GetProperty(u"ZORScrollTop", top);
    click.GetProperty(u"ZORScrollId", id);
    EXPECT_EQ(top, u"95");  // 5 + 20 + 100 - 30: the row and the plain DIV are no offset parents
    EXPECT_EQ(id, u"k_sctrl_div");
}

}  // namespace
