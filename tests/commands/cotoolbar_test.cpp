/*
 * Drives the toolbar with a script object standing in for the page's toolbar script and an
 * application that records what it's told. Toolbar calls reach the script object by method name,
 * and the handlers put in by the tests log name and arguments in one list, so the tests can
 * compare whole call sequences. Recorder events and timer notices end up in the application
 * instead. The script object has to be set before such calls, and the drop-down menu has to be
 * created before items are added or it's shown.
 */
#include "commands/cotoolbar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "commands/comenu.h"
#include "commands/menus_fakes.h"
#include "foundation/copropertyset.h"
#include "platform/com/safearray.h"
#include "platform/com/script_object.h"
#include "support/assert_recorder.h"

namespace {

using ::testing::ElementsAre;

class ToolbarTest : public ::testing::Test {
protected:
    // Also called by hand in the last test, where it puts new objects in place of those released
    // by the previous pass.
    void SetUp() override {
        ASSERT_EQ(platform::CreateComObject(&toolbar_), S_OK);
        ASSERT_EQ(platform::CreateComObject(&app_), S_OK);
        script_ = platform::ScriptObject::Create();
        toolbar_->put_jsObj(script_.Get());
        toolbar_->SetApplication(app_->AsDispatch());
    }

    // Logs a call as the method name followed by its arguments as text, with ? for one that can't
    // be converted: HandleEvent(2, nullptr) gives "HandleEvent 2 ?". Setting a method again
    // replaces its answer. The name's pointer is captured, so pass a literal.
    void Script(const char16_t* method, HRESULT answer = S_OK, VARIANT result = VARIANT()) {
        script_->SetFunction(method, [this, method, answer, result](std::span<VARIANT> args, VARIANT* out) {
            calls_.emplace_back(method);
            for (const VARIANT& arg : args) {
                VARIANT text;
                calls_.back() += VariantChangeType(&text, arg, VT_BSTR) == S_OK ? u" " + text.bstrVal().Text()
                                                                                : std::u16string(u" ?");
            }
            if (out) *out = result;
            return answer;
        });
    }

    testsupport::AssertRecorder asserts_;
    platform::ComPtr<CKXCoToolbar> toolbar_;
    platform::ComPtr<testsupport::MenusFakeApp> app_;
    platform::ComPtr<platform::ScriptObject> script_;
    std::vector<std::u16string> calls_;
};

TEST_F(ToolbarTest, SetIndexKeepsTheIndexOnlyWhenTheScriptTakesIt) {
    Script(u"SetIndex");
    ASSERT_EQ(toolbar_->SetIndex(3), S_OK);
    Script(u"SetIndex", E_FAIL);
    EXPECT_EQ(toolbar_->SetIndex(5), E_FAIL);
    EXPECT_TRUE(asserts_.Saw("Error during the function SetIndex invocation."));
    int16_t index = 0;
    ASSERT_EQ(toolbar_->GetIndex(&index), S_OK);
    EXPECT_EQ(index, 3);
    // The refused 5 reached the script as well: the toolbar asks first and stores the index after
    // a success, which is why 3 is left.
    EXPECT_THAT(calls_, ElementsAre(u"SetIndex 3", u"SetIndex 5"));
}

TEST_F(ToolbarTest, CallsGoToTheScriptObjectByName) {
    for (const char16_t* method : {u"GoToItem", u"Update", u"HandleEvent", u"Draw"})
        Script(method);
    EXPECT_EQ(toolbar_->GoToItem(BSTR(u"New")), S_OK);
    EXPECT_EQ(toolbar_->Update(), S_OK);
    EXPECT_EQ(toolbar_->HandleEvent(2, nullptr), S_OK);
    EXPECT_EQ(toolbar_->Draw(nullptr), S_OK);
    EXPECT_THAT(calls_, ElementsAre(u"GoToItem New", u"Update", u"HandleEvent 2 ?", u"Draw ?"));
    EXPECT_EQ(toolbar_->GoToItem(BSTR()), E_POINTER);

    platform::ComPtr<CKXCoToolbar> bare;
    ASSERT_EQ(platform::CreateComObject(&bare), S_OK);
    // A toolbar that was given no script object reports failure and doesn't pass the call off as
    // done.
    EXPECT_EQ(bare->Update(), E_FAIL);
}

TEST_F(ToolbarTest, TheDropDownMenuNeedsCreatingFirst) {
    CKXAxPropertySet set;
    CKXAxPropertySet item;
    item.SetProperty(u"Type", u"Command");
    item.SetProperty(u"Caption", u"Query");
    item.SetProperty(u"Command", u"NewQuery");
    set.AddChild(item);
    platform::ComPtr<IKXPropertySet> menuSet;
    ASSERT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(set, menuSet.Receive()), S_OK);

    EXPECT_EQ(toolbar_->AddMenuItems(BSTR(u"Applet"), menuSet.Get()), E_FAIL);
    EXPECT_EQ(toolbar_->ShowMenu(1, 1), E_FAIL);
    ASSERT_EQ(toolbar_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    ASSERT_EQ(toolbar_->AddMenuItems(BSTR(u"Applet"), menuSet.Get()), S_OK);
    const CKXCoMenu* menu = CKXCoMenu::FromUnknown(toolbar_->GetMenu());
    ASSERT_TRUE(menu);
    // One item, though the same set was offered twice: the call before the menu existed added
    // nothing and left the set usable.
    EXPECT_EQ(platform::GetMenuItemCount(menu->GetMenuHandle()), 1);

    // Each creation replaces the menu object. The old one is held so that the new one cannot take its
    // address.
    const platform::ComPtr<IKXMenu> previous(toolbar_->GetMenu());
    ASSERT_EQ(toolbar_->CreatePopupMenu(VARIANT(u"#FFFFFF"), VARIANT_FALSE), S_OK);
    EXPECT_NE(toolbar_->GetMenu(), previous.Get());
    EXPECT_NE(CKXCoMenu::FromUnknown(toolbar_->GetMenu()), menu);
}

TEST_F(ToolbarTest, RecordEventRecordsGoToItemInAnyCaseElseNull) {
    app_->recording = true;
    // An operation the toolbar doesn't know is still recorded, as REQID_NULL, and RecordEvent
    // still succeeds.
    const std::pair<const char16_t*, AUTO_REQID> cases[] = {
        {u"GoToItem", REQID_GOTOITEM}, {u"gotoitem", REQID_GOTOITEM}, {u"Click", REQID_NULL}};
    for (const auto& [operation, request] : cases) {
        app_->recorded.clear();
        EXPECT_EQ(toolbar_->RecordEvent(BSTR(operation), nullptr), S_OK);
        ASSERT_EQ(app_->recorded.size(), 1u);
        EXPECT_EQ(app_->recorded[0].request, request);
        EXPECT_EQ(app_->recorded[0].type, OBJTYPE_TOOLBAR);
    }
}

TEST_F(ToolbarTest, HtmlIdListsTheItemsIds) {
    Script(u"GetToolbarItemNames", S_OK, testsupport::ScriptArrayOf({u"tb_1", u"tb_2"}));
    VARIANT value;
    ASSERT_EQ(toolbar_->GetProperty(BSTR(u"HtmlID"), VARIANT(), 0, &value), S_OK);
    EXPECT_THAT(calls_, ElementsAre(u"GetToolbarItemNames ToolbarItemHtmlIDs"));
    ASSERT_EQ(value.vt(), VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(value.parray()->ElementCount(), 2u);

    toolbar_->SetName(BSTR(u"Main"));
    VARIANT all;
    ASSERT_EQ(toolbar_->GetAllProperties(&all), S_OK);
    VARIANT name;
    // The table has a row for a property and its value in column 1: {0, 1} is the name, {1, 1} the
    // object type.
    ASSERT_EQ(all.parray()->GetElement({0, 1}, &name), S_OK);
    EXPECT_EQ(name.bstrVal(), u"Main");
    VARIANT type;
    ASSERT_EQ(all.parray()->GetElement({1, 1}, &type), S_OK);
    EXPECT_EQ(type.lVal(), OBJTYPE_TOOLBAR);
}

TEST_F(ToolbarTest, GoToItemRequestIsBracketedByTimerNotices) {
    Script(u"GoToItem");
    SAFEARRAY args(VT_VARIANT, 1);
    args.PutElement({0}, VARIANT(u"Save"));
    EXPECT_EQ(toolbar_->HandleAutoRequest(REQID_GOTOITEM, VARIANT(std::move(args)), nullptr), S_OK);
    EXPECT_EQ(toolbar_->HandleAutoRequest(REQID_GOTOITEM, VARIANT(u"Save"), nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(toolbar_->HandleAutoRequest(REQID_OPENMENU, VARIANT(), nullptr), OLE_E_STATIC);
    EXPECT_THAT(calls_, ElementsAre(u"GoToItem Save"));
    // One pair for each of the three requests, though one had an argument of the wrong type and
    // one wasn't supported; the single script call above belongs to the first.
    EXPECT_THAT(app_->timerNotices, ElementsAre(0, 1, 0, 1, 0, 1));
}

// The page's handler may drop the last references to the toolbar and to the application it was given while
// the toolbar calls it (the page goes): the toolbar finishes the call on memory that is still its own.
TEST_F(ToolbarTest, AHandlerThatLetsGoOfTheToolbarAndItsApplicationLeavesTheCallWhole) {
    struct Case {
        const char* what;
        const char16_t* method;
        std::function<HRESULT(CKXCoToolbar&)> call;
    };
    const Case cases[] = {
        {"SetIndex keeps the index", u"SetIndex", [](CKXCoToolbar& toolbar) { return toolbar.SetIndex(2); }},
        {"all properties ask the script several times", u"GetToolbarItemNames",
         [](CKXCoToolbar& toolbar) {
             VARIANT table;
             return toolbar.GetAllProperties(&table);
         }},
        {"a GoToItem request ends its timer notice", u"GoToItem",
         [](CKXCoToolbar& toolbar) {
             SAFEARRAY args(VT_VARIANT, 1);
             args.PutElement({0}, VARIANT(u"New"));
             return toolbar.HandleAutoRequest(REQID_GOTOITEM, VARIANT(std::move(args)), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The fixture keeps script_, so the object whose handler is running survives the two
        // resets. The script may be asked several times in one call; later resets find empty
        // pointers and do nothing. The one-element array serves the methods that expect a list.
        script_->SetFunction(c.method, [this](std::span<VARIANT>, VARIANT* out) {
            toolbar_.Reset();
            app_.Reset();
            if (out) *out = testsupport::ScriptArrayOf({u"a"});
            return S_OK;
        });
        // Bound before the call because toolbar_ is empty by the time it returns. The reference
        // itself holds nothing, so it mustn't be used after the call.
        CKXCoToolbar& toolbar = *toolbar_;
        EXPECT_EQ(c.call(toolbar), S_OK);
        EXPECT_FALSE(toolbar_);
    }
}

}  // namespace
