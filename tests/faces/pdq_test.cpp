// The predefined queries as a user meets them: the navigation manager of the running client makes the
// query object for the "PI" info, binds it to the real field control "k_pdq" of the query bar's layout
// when that loads, and a query picked with the mouse runs on the web engine.
#include <string>
#include <vector>

#include "client_fixture.h"
#include "commands/axnavctrlapp.h"
#include "fieldctrl/genctrl.h"
#include "foundation/typelib/classids.h"
#include "platform/page/window.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "views/axpdq.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

constexpr std::u16string_view kQueryBar = uR"(<html><body><object id="k_pdq"></object></body></html>)";

// A "PI" set with these properties and one child per query name.
CKXAxPropertySet Queries(Properties properties, std::initializer_list<std::u16string_view> names) {
    CKXAxPropertySet set = Set(u"PI", properties);
    for (std::u16string_view name : names)
        set.AddChild(Set(u"", {{u"CP", std::u16string(name)}}));
    return set;
}

class PDQTest : public ClientTest {
protected:
    // The query bar's layout in a frame of the page, its field control hosted and given its window.
    platform::Window& LoadQueryBar() {
        page.Serve(u"pdq.html", std::u16string(kQueryBar));
        platform::Window& frame = page.Frame(u"_zorscript");
        frame.Navigate(std::u16string(testsupport::PageFixture::kBaseUrl) + u"pdq.html", true);
        const platform::ComPtr<IDispatch> hosted = Host(frame, u"k_pdq", CLSID_KXJGenCtrl);
        EXPECT_EQ(hosted.As(&native), S_OK);
        // Sited in the page, the field has its window in the tab; the layout places it.
        EXPECT_NE(Field().GetControlWindow(), nullptr);
        Field().SetObjectRects(RECT{10, 10, 160, 34}, RECT{10, 10, 160, 34});
        return frame;
    }

    CKXJGenCtrl& Field() const { return static_cast<CKXJGenCtrl&>(*native.Get()); }

    std::u16string Shown() const {
        BSTR value;
        EXPECT_EQ(native->get_value(&value), S_OK);
        return value.Text();
    }
    std::u16string Listed() const {
        BSTR values;
        EXPECT_EQ(native->GetComboValues(&values), S_OK);
        return values.Text();
    }

    // The user opens the select box and clicks the entry at this index.
    void Pick(int index) {
        ASSERT_EQ(Field().ShowPopup(), S_OK);
        const HWND list = Field().GetDropListWindow();
        ASSERT_TRUE(list);
        const auto height = static_cast<int>(platform::SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        driver.Click(list, POINT{5, height * index + height / 2});
        driver.PumpUntilIdle();
    }

    std::vector<std::u16string> QueriesRun() {
        std::vector<std::u16string> names;
        for (const Request& request : TakeInvocations(u"ExecuteNamedQuery")) {
            CKXAxPropertySet input;
            EXPECT_TRUE(input.DecodeFromString(request.Form(u"ZORIPS")));
            std::u16string name;
            input.GetProperty(u"ZORQueryName", name);
            names.push_back(name);
        }
        return names;
    }

    CKXAxPDQ& PDQ() const {
        auto* manager = dynamic_cast<CKXAxNavCtrlMgr*>(App().GetNavCtrlMgr());
        auto* pdq = manager ? dynamic_cast<CKXAxNavPDQ*>(manager->GetPDQ()) : nullptr;
        if (!pdq) throw std::logic_error("the manager made no predefined-query object");
        return pdq->PDQ();
    }

    platform::ComPtr<IKXJGenCtrl> native;
};

TEST_F(PDQTest, TheManagersQueryBarShowsTheQueriesAndAPickedOneRuns) {
    engine.OnMethod(u"ExecuteNamedQuery", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    CKXAxPropertySet info = FirstObjectInfo();
    // The queries arrive with the navigation info, before the bar's layout has loaded.
    info.GetChild(info.GetChildCount() - 3)
        ->GetChild(0)
        ->AddChild(Queries({{u"SX", u"1"}}, {u"All Accounts", u"My Accounts", u"Broken"}));
    Start(info);
    EXPECT_FALSE(PDQ().IsReady());
    EXPECT_TRUE(PDQ().HasWaitingInfo());

    platform::Window& bar = LoadQueryBar();
    LayoutLoaded(u"PDQ", u"", bar);
    driver.PumpUntilIdle();
    EXPECT_TRUE(PDQ().IsReady());
    EXPECT_EQ(Listed(), u"All Accounts`My Accounts`Broken");
    EXPECT_EQ(Shown(), u"My Accounts");

    Pick(0);
    EXPECT_EQ(QueriesRun(), std::vector<std::u16string>{u"All Accounts"});
    ASSERT_NE(PDQ().GetSelectedItem(), nullptr);
    EXPECT_EQ(*PDQ().GetSelectedItem(), u"All Accounts");

    // A query the server fails: its error shows and the box goes back to the query that still holds.
    engine.OnMethod(u"ExecuteNamedQuery", [](const Request&) {
        return Reply::Rpc().Status(u"Error").Add(webengine::Node(u"Errors").Add(
            webengine::Node(u"Error").Set(u"ErrCode", u"E1").Set(u"ErrMsg", u"Query failed")));
    });
    Pick(2);
    EXPECT_EQ(QueriesRun(), std::vector<std::u16string>{u"Broken"});
    EXPECT_EQ(Shown(), u"All Accounts");
    EXPECT_EQ(*PDQ().GetSelectedItem(), u"All Accounts");
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Query failed\n"});

    // The bar's layout goes: the object is no longer ready, so new info waits for the next binding.
    (void)Call(kApp.Get(), u"SetLayoutUnloaded", {Text(u"PDQ"), Text(u"")});
    EXPECT_FALSE(PDQ().IsReady());
}

TEST_F(PDQTest, ObjectInfoWaitsUntilBoundAndIsAppliedAsItSays) {
    Start();
    platform::Window& bar = LoadQueryBar();
    platform::ComPtr<IHTMLDocument2> document(bar.GetDocument());
    CKXAxPDQ pdq(App());

    // Binding before any info: not ready, so the info that comes later waits.
    pdq.BindControl(document.Get());
    EXPECT_FALSE(pdq.IsReady());
    CKXAxPropertySet first = Queries({{u"SX", u"0"}}, {u"Old"});
    CKXAxPropertySet second = Queries({{u"SX", u"1"}}, {u"Mine", u"All"});
    pdq.ProcessObjectInfo(first);
    pdq.ProcessObjectInfo(second);
    // The newest info is the one applied.
    pdq.BindControl(document.Get());
    EXPECT_TRUE(pdq.IsReady());
    EXPECT_EQ(pdq.GetItemNames(), (std::vector<std::u16string>{u"Mine", u"All"}));
    EXPECT_EQ(Shown(), u"All");

    // An empty first entry, shown selected; the queries stay after it.
    CKXAxPropertySet empty = Queries({{u"SHOW_EMPTY_STRING", u"TRUE"}}, {});
    pdq.ProcessObjectInfo(empty);
    EXPECT_EQ(pdq.GetItemNames(), (std::vector<std::u16string>{u"", u"Mine", u"All"}));
    EXPECT_EQ(Listed(), u"`Mine`All");
    EXPECT_EQ(Shown(), u"");

    // An index at the end of the list: reported, the box is not refreshed.
    CKXAxPropertySet pastTheEnd = Queries({{u"SX", u"2"}}, {u"One", u"Two"});
    asserts.Clear();
    pdq.ProcessObjectInfo(pastTheEnd);
    EXPECT_TRUE(asserts.Saw("Wrong PDQ Selected Index"));
    EXPECT_EQ(Listed(), u"`Mine`All");

    // The user empties the box: the selection comes back and nothing is sent.
    CKXAxPropertySet again = Queries({{u"SX", u"1"}}, {u"One", u"Two"});
    pdq.ProcessObjectInfo(again);
    (void)TakeRequests();
    ASSERT_EQ(native->put_value(BSTR(u"")), S_OK);
    EXPECT_FALSE(pdq.OnControlEvent());
    EXPECT_EQ(Shown(), u"Two");
    EXPECT_TRUE(QueriesRun().empty());
}

}  // namespace
}  // namespace facestest
