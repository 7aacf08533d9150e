// The list applet's object info: the rows of a page, which size the list's row array.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace views_test
