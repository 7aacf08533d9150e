// The list applet's object info: the rows of a page, which size the list's row array, and its columns,
// which stand in the order of their numbers and are no more than a list holds; and what the replies to its
// requests may take of the record the user changed.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/typelib/ikxbrisklist.h"
#include "platform/base/text.h"
#include "view_fixture.h"
#include "views/axlistapplet.h"

namespace views_test {
namespace {

using ListAppletInfo = ViewTest;

// A count the list cannot show is an error of the reply: the applet keeps the rows it had.
TEST_F(ListAppletInfo, TheRowsOfAPageAreACountTheListCanShow) {
    struct Case {
        const char16_t* name;
        const char16_t* rct;  // null: no "rct"
        int32_t rows;
    };
    const Case cases[] = {
        {u"L1", nullptr, 7}, {u"L2", u"25", 25}, {u"L3", u"1000", 1000},    {u"L4", u"1001", 7},
        {u"L5", u"0", 7},    {u"L6", u"-3", 7},  {u"L7", u"2147483647", 7}, {u"L8", u"99999999999", 7},
    };
    CKXAxPropertySet view = ViewInfo();
    for (const Case& c : cases) {
        CKXAxPropertySet applet = NewApplet(c.name, c.name, {}, {}, u"nla");
        if (c.rct) applet.GetChild(0)->SetProperty(u"rct", c.rct);
        view.AddChild(applet);
    }
    Start(&view);
    for (const Case& c : cases) {
        auto* list = dynamic_cast<CKXAxListApplet*>(&Applet(c.name));
        ASSERT_NE(list, nullptr) << Utf8(c.name);
        EXPECT_EQ(list->GetListRowCount(), c.rows) << Utf8(c.name);
    }
}

// A layout reply may carry any number of columns, in one "col" set or several: the applet keeps as many as a
// list holds and reads no more.
TEST_F(ListAppletInfo, AnAppletKeepsNoMoreColumnsThanAListHolds) {
    const auto columns = [](int count) {
        CKXAxPropertySet set(u"col");
        for (int i = 0; i < count; ++i)
            set.AddChild(Set(u"co", {{u"cix", platform::ToU16(int64_t{i})}}));
        return set;
    };
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(NewApplet(u"Wide", u"Wide", {}, {columns(kListMaxColumns - 2), columns(5)}, u"nla"));
    view.AddChild(NewApplet(u"Wider", u"Wider", {}, {columns(kListMaxColumns + 40)}, u"nla"));
    Start(&view);
    for (const char16_t* name : {u"Wide", u"Wider"}) {
        auto* list = dynamic_cast<CKXAxListApplet*>(&Applet(name));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetListColumns().size(), static_cast<size_t>(kListMaxColumns)) << Utf8(name);
        EXPECT_EQ(list->GetListColumns().back()->m_index, static_cast<size_t>(kListMaxColumns - 1));
    }
}

// The columns go into the list in the order of their numbers: for each place from the first, the first
// column at or after it numbered for it is swapped in; a place no column is numbered for keeps its column.
// Checked against that rule, walked as it reads, for numbers with gaps, repeats and strays.
TEST_F(ListAppletInfo, ColumnsStandInTheOrderOfTheirNumbers) {
    CKXAxPropertySet columns(u"col");
    for (int i = 0; i < 9; ++i)
        columns.AddChild(Set(u"co"));
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(NewApplet(u"List", u"List", {}, {columns}, u"nla"));
    Start(&view);
    auto& applet = dynamic_cast<CKXAxListApplet&>(Applet(u"List"));
    // The columns as they stand, numbered place by place; what the applet makes of them, and what the rule
    // as written makes: each swap from a walk of the columns after the place.
    const auto check = [&](const std::vector<int32_t>& numbers) {
        std::vector<std::pair<int32_t, size_t>> byRule;
        for (size_t i = 0; i < numbers.size(); ++i) {
            applet.GetListColumns()[i]->m_colNum = numbers[i];
            byRule.emplace_back(numbers[i], applet.GetListColumns()[i]->m_index);
        }
        for (size_t i = 0; i < byRule.size(); ++i)
            for (size_t j = i; j < byRule.size(); ++j)
                if (byRule[j].first == static_cast<int32_t>(i + 1)) {
                    std::swap(byRule[i], byRule[j]);
                    break;
                }
        applet.OrderColumnsByNumber();
        std::vector<std::pair<int32_t, size_t>> ordered;
        for (const auto& column : applet.GetListColumns())
            ordered.emplace_back(column->m_colNum, column->m_index);
        return ordered == byRule;
    };
    const std::vector<std::vector<int32_t>> table = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1},   {3, 1, 2, 0, 0, 0, 0, 0, 0},
        {2, 2, 1, 5, 5, 4, 9, 9, 9}, {0, 3, 0, 1, -1, 7, 2, 12, 6}, {2, 1, 2, 1, 2, 1, 2, 1, 2},
    };
    for (const auto& numbers : table)
        EXPECT_TRUE(check(numbers));
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> number(-1, 10);
    for (int round = 0; round < 200; ++round) {
        std::vector<int32_t> numbers(9);
        for (int32_t& n : numbers)
            n = number(random);
        EXPECT_TRUE(check(numbers)) << round;
    }
}

// A reply may take away the record the user changed. Only a request that brought the change to the server
// settles it: the list's own method, which sends the record's values, loses nothing the user must hear of.
// A request that carries none of them (the list's layout, saved as the user resizes a column) settles
// nothing: the user is told that the change went, and a write answers so, sending nothing.
TEST_F(ListAppletInfo, OnlyARequestThatBroughtTheChangeSettlesIt) {
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(NewApplet(u"L1", u"L1", {}, {}, u"nla"));
    Start(&view);
    GiveLocale();
    auto& applet = dynamic_cast<CKXAxListApplet&>(Applet(u"L1"));
    const webengine::Reply recordRemoved =
        webengine::Reply::Rpc()
            .Status(u"Completed")
            .Add(webengine::Node(u"Notifications")
                     .Add(webengine::Node().Set(u"bc", u"1").Set(u"OP", u"bn"))
                     .Add(webengine::Node()
                              .Set(u"bc", u"1")
                              .Set(u"OP", u"dw")
                              .Set(u"index", u"0")
                              .Set(u"nr", u"1"))
                     .Add(webengine::Node().Set(u"bc", u"1").Set(u"OP", u"en")));
    struct Case {
        const char* road;
        std::u16string method;
        std::function<void()> send;
        bool told;
    };
    const Case cases[] = {
        {"the list's method, with the record's values", u"CopyRecord",
         [&] {
             CKXAxPropertySet input;
             (void)applet.InvokeMethod(u"CopyRecord", input);
         },
         false},
        {"the list's layout saved", u"SetListAppletLayout",
         [&] {
             applet.m_listPrefString = u"~0|Name|160";
             (void)applet.OnColumnResize(1);
         },
         true},
    };
    const std::u16string notKept =
        std::u16string(CKXAxApp::ClientText(CKXAxBusComp::kErrChangesNotKept)) + u"\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        Account().ProcessRecordList([] {
            CKXAxPropertySet records = Set(u"rl", {{u"nmr", u"2"}, {u"atr", u"0"}});
            records.AddChild(Set(u"r", {{u"v", Encoded({u"1-A", u"Alpha"})}}));
            records.AddChild(Set(u"r", {{u"v", Encoded({u"1-B", u"Beta"})}}));
            return records;
        }());
        ASSERT_TRUE(Account().SetFieldValue(u"Name", u"Mine"));
        engine.OnMethod(c.method, [&](const webengine::Request&) { return recordRemoved; });
        alerts->alerts.clear();
        (void)TakeRequests();
        c.send();
        const std::vector<webengine::Request> sent = TakeRequests();
        ASSERT_FALSE(sent.empty());
        ASSERT_EQ(sent.back().Form(u"ZORMethod"), c.method);
        EXPECT_EQ(alerts->alerts,
                  c.told ? std::vector<std::u16string>{notKept} : std::vector<std::u16string>{});
        EXPECT_EQ(Account().WriteRecord(), !c.told);
        EXPECT_TRUE(TakeRequests().empty());
    }
}

}  // namespace
}  // namespace views_test
