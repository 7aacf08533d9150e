/*
 * Drives CKXCoMenu against fakes and checks what comes out: the real menu handle, the record
 * behind an item, the background brush, calls on a script object and notices on a fake
 * application. Menu descriptions are written as Entry trees, which MenuSet turns into a COM
 * property set for AddMenuItems; Layout and ItemAt read the built menu back. CreatePopupMenu has
 * to come before AddMenuItems, and making another menu drops the records of the former one.
 * MenuTest binds the menu to a script object but leaves the application to the tests that call
 * SetApplication. MenuWindowTest adds an active window and a filled menu for the ShowMenu tests.
 */
#include "commands/comenu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "commands/menuitemdata.h"
#include "commands/menus_fakes.h"
#include "foundation/copropertyset.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu_tracking.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"

namespace {

using ::testing::ElementsAre;
using testsupport::MenusFakeApp;

// One menu item as a test writes it down. The texts are borrowed pointers, so a caption that is
// not a literal has to outlive the Entry. The empty defaults let a test leave out properties and
// children.
struct Entry {
    const char16_t* type;
    const char16_t* caption;
    std::vector<std::pair<const char16_t*, const char16_t*>> properties = {};
    std::vector<Entry> children = {};
};

// Works depth first: a child gets its own children before it is added to its parent, so it is
// complete when handed over. The recursion ends at an entry without children, whose loop runs zero
// times.
void Fill(CKXAxPropertySet& set, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        CKXAxPropertySet child;
        child.SetProperty(u"Type", entry.type);
        child.SetProperty(u"Caption", entry.caption);
        for (const auto& [name, value] : entry.properties)
            child.SetProperty(name, value);
        Fill(child, entry.children);
        set.AddChild(child);
    }
}

platform::ComPtr<IKXPropertySet> MenuSet(const std::vector<Entry>& entries,
                                         const char16_t* toolbar = nullptr) {
    CKXAxPropertySet set;
    // A null toolbar leaves the property out altogether, which is a different input from an empty
    // toolbar text.
    if (toolbar) set.SetProperty(u"Toolbar", toolbar);
    Fill(set, entries);
    // The returned pointer owns the set. In a call such as AddMenuItems(..., MenuSet(...).Get())
    // the temporary lives until the whole expression ends, long enough for the call.
    platform::ComPtr<IKXPropertySet> com;
    EXPECT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(set, com.Receive()), S_OK);
    return com;
}

// The caption doubles as the "Command" property, added after the caller's own pairs: Command(u"B",
// {{u"Menu", u"Own"}}) carries Menu=Own and Command=B. The list is taken by value so that it can
// be extended and moved into the entry.
Entry Command(const char16_t* caption, std::vector<std::pair<const char16_t*, const char16_t*>> more = {}) {
    more.emplace_back(u"Command", caption);
    return Entry{u"Command", caption, std::move(more)};
}

Entry Separator() { return Entry{u"Separator", u""}; }

MENUITEMINFO ItemAt(HMENU menu, int position) {
    MENUITEMINFO info;
    // The mask selects which fields the query fills. A field whose flag is missing here would keep
    // its default, and the checks on it would say nothing about the menu.
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_DATA | MIIM_STRING | MIIM_SUBMENU;
    // The true argument makes the number a zero-based position and not a command id.
    EXPECT_TRUE(platform::GetMenuItemInfo(menu, static_cast<UINT>(position), true, &info));
    return info;
}

// The items as texts: a caption, "-" for a separator, a caption followed by its sub menu in brackets.
std::vector<std::u16string> Layout(HMENU menu) {
    std::vector<std::u16string> items;
    for (int i = 0; i < platform::GetMenuItemCount(menu); ++i) {
        const MENUITEMINFO info = ItemAt(menu, i);
        if (info.fType & MFT_SEPARATOR) {
            items.push_back(u"-");
        } else if (info.hSubMenu) {
            // A space follows each child, the last one included, so C, a separator and D under
            // "More" read "More[C - D ]". Deeper menus nest their brackets through the recursion.
            std::u16string text = info.text + u"[";
            for (const std::u16string& child : Layout(info.hSubMenu))
                text += child + u" ";
            items.push_back(text + u"]");
        } else {
            items.push_back(info.text);
        }
    }
    return items;
}

std::u16string ItemProperty(const KXMenuItemData* record, const char16_t* name) {
    BSTR value;
    record->m_spItem->GetProperty(BSTR(name), &value);
    return value.Text();
}

// The colour a brush paints, read back from a pixel it filled.
COLORREF BrushColor(HBRUSH brush) {
    const HDC dc = platform::CreateCompatibleDC(nullptr);
    // Made for the null DC and not for dc: a fresh memory DC holds a monochrome bitmap, and a
    // bitmap compatible with that would be monochrome too, so red could not be read back as red.
    const HBITMAP bitmap = platform::CreateCompatibleBitmap(nullptr, 2, 2);  // a colour bitmap
    COLORREF color = 0;
    {
        // The inner scope takes the bitmap out of the DC again before both are deleted; GDI does
        // not delete a bitmap that is still selected.
        platform::ScopedSelectObject selected(dc, bitmap);
        const RECT rect{0, 0, 2, 2};
        platform::FillRect(dc, &rect, brush);
        color = platform::GetPixel(dc, 1, 1);
    }
    platform::DeleteDC(dc);
    platform::DeleteObject(bitmap);
    return color;
}

// Shared ground for the menu tests. The application exists but is not attached to the menu, so a
// test that needs it calls SetApplication first, and a test that does not sees the menu without
// one.
class MenuTest : public ::testing::Test {
protected:
    // Replaces the menu, the application and the script object with new ones. One test calls it
    // again for each of its cases, after the handler of the case before has emptied the pointers,
    // so nothing here may depend on being run once.
    void SetUp() override {
        ASSERT_EQ(platform::CreateComObject(&menu_), S_OK);
        ASSERT_EQ(platform::CreateComObject(&app_), S_OK);
        script_ = platform::ScriptObject::Create();
        menu_->put_jsObj(script_.Get());
    }

    // Records each call of the script object's method by name with its arguments.
    void Script(const char16_t* method, HRESULT answer = S_OK, VARIANT result = VARIANT()) {
        // The lambda keeps the fixture's address and its own copies of the answer and the result.
        // Setting the same method again replaces the earlier answer, which lets one test go
        // through several replies.
        script_->SetFunction(method, [this, method, answer, result](std::span<VARIANT> args, VARIANT* out) {
            calls_.emplace_back(method);
            for (const VARIANT& arg : args) {
                VARIANT text;
                // An argument that cannot be turned into text is written as "?", so the position
                // of an object stays visible: "ShowAppletMenu ? File 0 ? -1" has five arguments,
                // the first and the fourth without a text form.
                calls_.back() += VariantChangeType(&text, arg, VT_BSTR) == S_OK ? u" " + text.bstrVal().Text()
                                                                                : std::u16string(u" ?");
            }
            // A caller that wants no result may pass null here.
            if (out) *out = result;
            return answer;
        });
    }

    // Declared ahead of the menu, so it is there before the menu is made and is destroyed after
    // menu_ has let go of it.
    testsupport::AssertRecorder asserts_;
    platform::ComPtr<CKXCoMenu> menu_;
    platform::ComPtr<MenusFakeApp> app_;
    platform::ComPtr<platform::ScriptObject> script_;
    std::vector<std::u16string> calls_;
};

// Seven entries go in as - - A - - B -. The two at the front and the one at the end vanish, and
// the pair in the middle becomes one, which leaves A - B.
TEST_F(MenuTest, SeparatorsNeverLeadTrailOrRepeat) {
    ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    ASSERT_EQ(
        menu_->AddMenuItems(BSTR(u"Applet"), MenuSet({Separator(), Separator(), Command(u"A"), Separator(),
                                                      Separator(), Command(u"B"), Separator()})
                                                 .Get()),
        S_OK);
    EXPECT_THAT(Layout(menu_->GetMenuHandle()), ElementsAre(u"A", u"-", u"B"));
}

TEST_F(MenuTest, ItemsSeparatorsAndSubMenusKeepTheirOrder) {
    ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    // The empty braces stand for the property list; they are needed to reach the children, the
    // fourth member.
    const Entry sub{u"Menu", u"More", {}, {Command(u"C"), Separator(), Command(u"D")}};
    ASSERT_EQ(menu_->AddMenuItems(
                  BSTR(u"Applet"),
                  MenuSet({Command(u"A"), sub, Separator(), Command(u"B"), Entry{u"Unknown", u"X"}}).Get()),
              S_OK);
    // The entry of type "Unknown" leaves no item behind and does not make the call fail.
    EXPECT_THAT(Layout(menu_->GetMenuHandle()), ElementsAre(u"A", u"More[C - D ]", u"-", u"B"));
}

TEST_F(MenuTest, ItemStatesFollowEnabledAndChecked) {
    struct Case {
        std::vector<std::pair<const char16_t*, const char16_t*>> properties;
        UINT state;
    };
    // An item is enabled only by "true" in whatever letter case. A missing value and "yes" both
    // give a disabled, grayed item, while "Checked" set to "tRuE" still puts the check mark on it.
    const Case cases[] = {
        {{}, MFS_DISABLED | MFS_GRAYED},
        {{{u"Enabled", u"true"}}, 0},
        {{{u"Enabled", u"TRUE"}, {u"Checked", u"TRUE"}}, MFS_CHECKED},
        {{{u"Enabled", u"yes"}, {u"Checked", u"tRuE"}}, MFS_CHECKED | MFS_DISABLED | MFS_GRAYED},
    };
    for (const Case& c : cases) {
        // A new menu for each case keeps the item under test at position 0. The second argument is
        // VARIANT_TRUE here, and it shows up below as MFT_RIGHTORDER on the item.
        ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_TRUE), S_OK);
        ASSERT_EQ(menu_->AddMenuItems(BSTR(u"Applet"), MenuSet({Command(u"A", c.properties)}).Get()), S_OK);
        const MENUITEMINFO item = ItemAt(menu_->GetMenuHandle(), 0);
        EXPECT_EQ(item.fState, c.state);
        EXPECT_EQ(item.fType, MFT_STRING | MFT_RIGHTORDER);
    }
}

TEST_F(MenuTest, RecordsCarryTheMenuTypeToolbarAndMenuCommand) {
    ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    ASSERT_EQ(
        menu_->AddMenuItems(
            BSTR(u"UtilityLink"),
            MenuSet({Command(u"A"), Command(u"B", {{u"Menu", u"Own"}, {u"Extra", u"1"}})}, u"Main").Get()),
        S_OK);
    const HMENU handle = menu_->GetMenuHandle();
    // The item data is a number that FromItemData turns back into the record. It answers null for
    // a number that belongs to no current record, so both results are checked before use.
    const KXMenuItemData* first = KXMenuItemData::FromItemData(ItemAt(handle, 0).dwItemData);
    const KXMenuItemData* second = KXMenuItemData::FromItemData(ItemAt(handle, 1).dwItemData);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->m_menuType, u"UtilityLink");
    // Item A names no "Menu", so it gets the text of its command, "A". Item B brings its own
    // value, "Own", and keeps it. "Toolbar" comes from the top of the set.
    EXPECT_EQ(ItemProperty(first, u"Menu"), u"A");
    EXPECT_EQ(ItemProperty(first, u"Toolbar"), u"Main");
    EXPECT_EQ(ItemProperty(second, u"Menu"), u"Own");
    EXPECT_EQ(ItemProperty(second, u"Extra"), u"1");

    // Without "Toolbar" on top every item carries an empty one; the old records are gone with the old menu.
    const uintptr_t old = ItemAt(handle, 0).dwItemData;
    ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    // The old value is kept as a plain integer and merely looked up. The record it stood for went
    // away with the former menu, so it must not be followed as a pointer.
    EXPECT_EQ(KXMenuItemData::FromItemData(old), nullptr);
    // The item's own "Toolbar" value x does not survive: the value from the top of the set wins
    // even when the set has none. "Menu" behaves the other way round and keeps what the item says.
    ASSERT_EQ(menu_->AddMenuItems(BSTR(u"Applet"), MenuSet({Command(u"A", {{u"Toolbar", u"x"}})}).Get()),
              S_OK);
    const KXMenuItemData* plain = KXMenuItemData::FromItemData(ItemAt(menu_->GetMenuHandle(), 0).dwItemData);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ItemProperty(plain, u"Toolbar"), u"");
}

TEST_F(MenuTest, LongCaptionsAreCut) {
    ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    // A named string, since Entry stores just the pointer and the text has to last until the menu
    // is filled.
    const std::u16string caption(400, u'x');
    ASSERT_EQ(menu_->AddMenuItems(BSTR(u"Applet"), MenuSet({Command(caption.c_str())}).Get()), S_OK);
    // Of the 400 characters 255 arrive, and the call still succeeds.
    EXPECT_EQ(ItemAt(menu_->GetMenuHandle(), 0).text.size(), 255u);
}

TEST_F(MenuTest, BackgroundColourReadsTheHtmlColour) {
    struct Case {
        VARIANT color;
        COLORREF expected;
    };
    // The "#" is optional, and the text is read in pairs of hex digits. "#F" gives 15 for red and
    // 0 for the pairs that are missing. "#00FG80" gives 0, then 15 because G ends the second pair
    // after F, then 0x80. The number 12 is read as the text "12", so red is 0x12 and not 12. Null
    // means white.
    const Case cases[] = {
        {VARIANT(u"#FF0000"), RGB(255, 0, 0)},   {VARIANT(u"FF0000"), RGB(255, 0, 0)},
        {VARIANT(u"#F"), RGB(15, 0, 0)},         {VARIANT(u"#00FG80"), RGB(0, 15, 0x80)},
        {VARIANT(int32_t{12}), RGB(0x12, 0, 0)}, {VARIANT::Null(), RGB(255, 255, 255)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(menu_->CreatePopupMenu(c.color, VARIANT_FALSE), S_OK);
        // Read before the next CreatePopupMenu, because the brush belongs to the menu made in this
        // round.
        EXPECT_EQ(BrushColor(menu_->GetBackgroundBrush()), c.expected);
    }
}

TEST_F(MenuTest, FillingWithoutAMenuOrASetFails) {
    // Has to run before CreatePopupMenu, since the missing handle is the point. The set passed in
    // is valid, so the failure can come only from the handle; the second half turns this round
    // with a good handle and no set.
    EXPECT_EQ(menu_->AddMenuItems(BSTR(u"Applet"), MenuSet({Command(u"A")}).Get()), E_FAIL);
    EXPECT_TRUE(asserts_.Saw("Error: Invalid Menu handle."));
    ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    EXPECT_EQ(menu_->AddMenuItems(BSTR(u"Applet"), nullptr), E_FAIL);
    EXPECT_TRUE(asserts_.Saw("Error: NULL Menu Property Set pointer."));
}

// Adds what ShowMenu needs: a visible, active window as owner and a menu with one enabled item at
// position 0. No application is attached, so a test starts out on the path that uses the active
// window.
class MenuWindowTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        platform::WNDCLASS windowClass;
        windowClass.lpszClassName = u"MenuTestWindow";
        windowClass.lpfnWndProc = platform::DefWindowProc;
        platform::RegisterClass(windowClass);
        // The class for tab windows is registered here, but no window of it is created, so a test
        // can first look at the case where none is found.
        platform::WNDCLASS tabClass = windowClass;
        tabClass.lpszClassName = u"TabWindowClass";
        platform::RegisterClass(tabClass);
        browser_ = platform::CreateWindowEx(0, u"MenuTestWindow", u"browser",
                                            WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr);
        platform::SetActiveWindow(browser_);
        ASSERT_EQ(menu_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
        ASSERT_EQ(
            menu_->AddMenuItems(BSTR(u"Applet"), MenuSet({Command(u"A", {{u"Enabled", u"TRUE"}})}).Get()),
            S_OK);
    }
    void TearDown() override {
        // The last tracked menu is remembered outside the fixture. Without this a later test that
        // expects no tracked menu would see the one from here.
        platform::ForgetTrackedMenu();
        // Takes the child windows a test created below the browser with it, so they need no
        // cleanup of their own.
        platform::DestroyWindow(browser_);
    }

    HWND browser_ = nullptr;
};

TEST_F(MenuWindowTest, OtherBrowsersTrackOnTheActiveWindowAndTheChoiceComesAsMenuCommand) {
    ASSERT_EQ(menu_->ShowMenu(10, 20), S_OK);
    const auto tracked = platform::LastTrackedMenu();
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->owner, browser_);
    EXPECT_EQ(tracked->x, 10);
    EXPECT_EQ(tracked->flags, TPM_LEFTALIGN);
    MENUINFO info;
    info.fMask = MIM_STYLE | MIM_BACKGROUND;
    ASSERT_TRUE(platform::GetMenuInfo(menu_->GetMenuHandle(), &info));
    // With MNS_NOTIFYBYPOS a choice arrives as WM_MENUCOMMAND, with the position in wParam and the
    // menu handle in lParam, and not as WM_COMMAND with an item id. The checks at the end of this
    // test rest on that.
    EXPECT_EQ(info.dwStyle, MNS_NOTIFYBYPOS);
    EXPECT_EQ(info.hbrBack, menu_->GetBackgroundBrush());

    ASSERT_TRUE(platform::ChooseTrackedMenuItem(menu_->GetMenuHandle(), 0));
    MSG message;
    // The same message as lower and upper bound takes this one out of the queue and leaves others
    // alone.
    ASSERT_TRUE(platform::PeekMessage(&message, browser_, WM_MENUCOMMAND, WM_MENUCOMMAND, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(reinterpret_cast<HMENU>(message.lParam), menu_->GetMenuHandle());
}

// Win32 errors come back as failure HRESULTs: the bare code 0x578 would read as a success.
TEST_F(MenuWindowTest, ShowingWithoutAnOwnerWindowFails) {
    platform::SetActiveWindow(nullptr);
    const HRESULT hr = menu_->ShowMenu(10, 20);
    EXPECT_TRUE(FAILED(hr));
    // The macro adds the failure bit and the Win32 facility to the code: 0x578 becomes 0x80070578,
    // which is negative and so counts as a failure.
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(platform::LastTrackedMenu());
}

TEST_F(MenuWindowTest, TabbedBrowsersTrackOnTheTabWindowOrNotAtAll) {
    menu_->SetApplication(app_->AsDispatch());
    app_->userAgent = u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)";
    // With this user agent the menu wants a tab window and does not fall back to the active one:
    // there is no tab window yet, so it fails and tracks nothing.
    EXPECT_EQ(menu_->ShowMenu(10, 20), E_FAIL);
    EXPECT_FALSE(platform::LastTrackedMenu());

    // The tab window sits two levels below the browser, inside a frame window, so the search has
    // to go deeper than the direct children.
    const HWND frame =
        platform::CreateWindowEx(0, u"MenuTestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, browser_);
    const HWND tab =
        platform::CreateWindowEx(0, u"TabWindowClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame);
    ASSERT_EQ(menu_->ShowMenu(10, 20), S_OK);
    const auto tracked = platform::LastTrackedMenu();
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->owner, tab);
}

TEST_F(MenuTest, NameAnswersReportsOrKarvMenu) {
    // Only the type decides the answer, and "Reports" matches in any letter case. The menu name
    // given along with it does not show up in the result.
    const std::pair<const char16_t*, const char16_t*> cases[] = {{u"Application", u"KarvMenu"},
                                                                 {u"Applet", u"KarvMenu"},
                                                                 {u"Reports", u"Reports"},
                                                                 {u"rePORTS", u"Reports"}};
    for (const auto& [type, name] : cases) {
        menu_->SetMenuName(BSTR(type), BSTR(u"Account List Applet"));
        VARIANT value;
        ASSERT_EQ(menu_->GetProperty(BSTR(u"Name"), VARIANT(), 0, &value), S_OK);
        EXPECT_EQ(value.bstrVal(), name);
    }
    VARIANT value;
    // The property "Name" is matched with its exact letter case, unlike the item lists, which
    // answer to "menuitemnames" as well.
    EXPECT_EQ(menu_->GetProperty(BSTR(u"name"), VARIANT(), 0, &value), OLE_E_WRONGCOMPOBJ);
}

TEST_F(MenuTest, ItemListsComeFromTheScriptArray) {
    menu_->SetMenuName(BSTR(u"Applet"), BSTR(u"Contacts"));
    Script(u"GetMenuItemsInfo", S_OK, testsupport::ScriptArrayOf({u"New", u"Delete"}));
    VARIANT value;
    ASSERT_EQ(menu_->GetProperty(BSTR(u"menuitemnames"), VARIANT(), 0, &value), S_OK);
    // The script gets the menu's name and then the property name just as the caller spelled it.
    EXPECT_THAT(calls_, ElementsAre(u"GetMenuItemsInfo Contacts menuitemnames"));
    ASSERT_EQ(value.vt(), VT_ARRAY | VT_VARIANT);
    VARIANT second;
    // The script array has become a safe array of variants that counts from 0, so index 1 is the
    // second entry.
    ASSERT_EQ(value.parray()->GetElement({1}, &second), S_OK);
    EXPECT_EQ(second.bstrVal(), u"Delete");

    // Nothing answered gives nothing; an answer that is not an array is refused.
    Script(u"GetMenuItemsInfo");
    EXPECT_EQ(menu_->GetProperty(BSTR(u"MenuItemStates"), VARIANT(), 0, &value), S_OK);
    // The variable still held the array from before, so VT_EMPTY also shows that the earlier
    // answer was cleared.
    EXPECT_EQ(value.vt(), VT_EMPTY);
    Script(u"GetMenuItemsInfo", S_OK, VARIANT(u"New"));
    EXPECT_EQ(menu_->GetProperty(BSTR(u"MenuItemStates"), VARIANT(), 0, &value), E_FAIL);
    EXPECT_TRUE(asserts_.Saw("CallRPC must return an VT_DISPATCH"));
}

// Packs the arguments of an automation request into a one-dimensional array of variants. Despite
// the name an item may be of another type, which the tests for refused arguments use.
VARIANT Strings(std::vector<VARIANT> items) {
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        array.PutElement({static_cast<int32_t>(i)}, items[i]);
    return VARIANT(std::move(array));
}

TEST_F(MenuTest, OpenMenuRequestsGoToTheScriptObjectByKind) {
    menu_->SetApplication(app_->AsDispatch());
    // Both methods are set up for all cases, so a request sent the wrong way appears as a wrong
    // entry in calls_.
    Script(u"OpenMenu");
    Script(u"ShowAppletMenu");
    struct Case {
        const char16_t* kind;
        const char16_t* call;  // null for none
    };
    // "Applet" and "CONTEXT" share one call, and "Reports" uses it too but passes "Reports" where
    // the others pass the menu name. "Toolbar" calls nothing and still succeeds.
    const Case cases[] = {
        {u"application", u"OpenMenu File -1"},
        {u"Applet", u"ShowAppletMenu ? File 0 ? -1"},
        {u"CONTEXT", u"ShowAppletMenu ? File 0 ? -1"},
        {u"Reports", u"ShowAppletMenu ? Reports 0 ? -1"},
        {u"Toolbar", nullptr},
    };
    for (const Case& c : cases) {
        calls_.clear();
        app_->timerNotices.clear();
        EXPECT_EQ(
            menu_->HandleAutoRequest(REQID_OPENMENU, Strings({VARIANT(u"File"), VARIANT(c.kind)}), nullptr),
            S_OK);
        if (c.call) {
            EXPECT_THAT(calls_, ElementsAre(c.call));
        } else {
            EXPECT_TRUE(calls_.empty());
        }
        // Each request leaves one pair of notices, 0 and then 1, even when no script method is
        // called.
        EXPECT_THAT(app_->timerNotices, ElementsAre(0, 1));
    }
}

TEST_F(MenuTest, RequestsRefuseWrongArgumentsAndUnknownIds) {
    menu_->SetApplication(app_->AsDispatch());
    EXPECT_EQ(menu_->HandleAutoRequest(REQID_OPENMENU, Strings({VARIANT(u"File")}), nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(
        menu_->HandleAutoRequest(REQID_OPENMENU, Strings({VARIANT(u"File"), VARIANT(int32_t{1})}), nullptr),
        DISP_E_TYPEMISMATCH);
    // The text has to come inside an array; the same text as a bare variant is refused.
    EXPECT_EQ(menu_->HandleAutoRequest(REQID_SELECTMENUITEM, VARIANT(u"New"), nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(menu_->HandleAutoRequest(REQID_GOTOITEM, VARIANT(), nullptr), OLE_E_STATIC);
    EXPECT_EQ(menu_->HandleAutoRequest(REQID_CLOSEMENU, VARIANT(), nullptr), E_FAIL);  // no "CloseMenu"
    EXPECT_TRUE(asserts_.Saw("Error during the function CloseMenu invocation."));
    // Five requests were refused above, and each left its full pair, so an early return must still
    // give the closing notice.
    EXPECT_THAT(app_->timerNotices, ElementsAre(0, 1, 0, 1, 0, 1, 0, 1, 0, 1));

    Script(u"SelectMenuItem");
    EXPECT_EQ(menu_->HandleAutoRequest(REQID_SELECTMENUITEM, Strings({VARIANT(u"New")}), nullptr), S_OK);
    EXPECT_THAT(calls_, ElementsAre(u"SelectMenuItem New"));
}

TEST_F(MenuTest, RecordEventRecordsOnlyWhileRecording) {
    menu_->SetApplication(app_->AsDispatch());
    const auto set = MenuSet({});
    menu_->RecordEvent(BSTR(u"selectmenuitem"), set.Get());
    EXPECT_TRUE(app_->recorded.empty());

    app_->recording = true;
    // Operation names match in any letter case. An unknown name is recorded all the same, with
    // REQID_NULL as its request.
    const std::pair<const char16_t*, AUTO_REQID> cases[] = {{u"OPENMENU", REQID_OPENMENU},
                                                            {u"CloseMenu", REQID_CLOSEMENU},
                                                            {u"selectMenuItem", REQID_SELECTMENUITEM},
                                                            {u"Other", REQID_NULL}};
    for (const auto& [operation, request] : cases) {
        app_->recorded.clear();
        EXPECT_EQ(menu_->RecordEvent(BSTR(operation), set.Get()), S_OK);
        ASSERT_EQ(app_->recorded.size(), 1u);
        EXPECT_EQ(app_->recorded[0].request, request);
        EXPECT_EQ(app_->recorded[0].type, OBJTYPE_MENU);
        EXPECT_EQ(app_->recorded[0].input, set.Get());
        // The cast matters: an object with several interfaces has a different address for each, so
        // both sides must be the same interface pointer.
        EXPECT_EQ(app_->recorded[0].object, static_cast<IKXAutomation*>(menu_.Get()));
    }
}

TEST_F(MenuTest, ScriptCallsWithoutAScriptObjectFail) {
    // A menu made without SetUp's put_jsObj, so there is no script object to call.
    platform::ComPtr<CKXCoMenu> bare;
    ASSERT_EQ(platform::CreateComObject(&bare), S_OK);
    EXPECT_EQ(bare->ShowAppMenu(-1, 0), E_FAIL);
    EXPECT_EQ(bare->ShowAppletMenu(BSTR(u"A"), 0), E_FAIL);
    EXPECT_EQ(bare->ShowContextMenu(1, 2, BSTR(u"A"), 0), E_FAIL);
    EXPECT_TRUE(asserts_.Saw("Error during the function ShowAppletMenu Invocation!"));

    Script(u"ShowContextMenu");
    EXPECT_EQ(menu_->ShowContextMenu(5, 6, BSTR(u"Account"), 1), S_OK);
    // The four arguments are passed on in order, followed by a fifth that has no text form.
    EXPECT_THAT(calls_, ElementsAre(u"ShowContextMenu 5 6 Account 1 ?"));
}

// The page's handler may drop the last references to the menu and to the application it was given while
// the menu calls it (the page goes): the menu finishes the call on memory that is still its own.
TEST_F(MenuTest, AHandlerThatLetsGoOfTheMenuAndItsApplicationLeavesTheCallWhole) {
    struct Case {
        const char* what;
        const char16_t* method;
        std::function<HRESULT(CKXCoMenu&)> call;
    };
    const Case cases[] = {
        {"an applet menu request clears its automation flag", u"ShowAppletMenu",
         [](CKXCoMenu& menu) {
             return menu.HandleAutoRequest(REQID_OPENMENU, Strings({VARIANT(u"File"), VARIANT(u"Applet")}),
                                           nullptr);
         }},
        {"all properties ask the script several times", u"GetMenuItemsInfo",
         [](CKXCoMenu& menu) {
             VARIANT table;
             return menu.GetAllProperties(&table);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler of the case before has emptied menu_ and app_, so the fixture is built anew.
        SetUp();
        menu_->SetApplication(app_->AsDispatch());
        script_->SetFunction(c.method, [this](std::span<VARIANT>, VARIANT* out) {
            // May run several times within one call; resetting an empty pointer again does
            // nothing.
            menu_.Reset();
            app_.Reset();
            if (out) *out = testsupport::ScriptArrayOf({u"a"});
            return S_OK;
        });
        // Taken before the call because menu_ is null when it returns. The object then lives only
        // as long as the call itself keeps it, so the reference must not be used afterwards.
        CKXCoMenu& menu = *menu_;
        EXPECT_EQ(c.call(menu), S_OK);
        // Proves that the handler really ran and the case was not passed by skipping it.
        EXPECT_FALSE(menu_);
    }
}

TEST_F(MenuTest, TheClassIdReachesTheObject) {
    // The object is found again from one of its interface pointers. A foreign object gives null
    // and not a wrongly cast pointer.
    EXPECT_EQ(CKXCoMenu::FromUnknown(static_cast<IKXMenu*>(menu_.Get())), menu_.Get());
    EXPECT_EQ(CKXCoMenu::FromUnknown(app_->GetUnknown()), nullptr);
}

}  // namespace
