// The element an element's offsets count from, as script and the controls walk it to place themselves.
#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "support/page_fixture.h"

namespace platform {
namespace {

// Each case puts an element in a different setting and compares what get_offsetParent hands back.
// The plain span around inMoved is passed over for the relatively positioned div, a static
// position does not count, and a cell answers before its table, while the cell itself answers the
// table.
TEST(OffsetParent, IsTheNearestPositionedOrTableAncestorElseTheBody) {
    testsupport::PageFixture page;
    Document& document = page.Document(u"_zorclient._zormsg");
    document.Body()->SetInnerHtml(
        u"<div id='moved' style='color: red; position: relative'><span><b id='inMoved'></b></span></div>"
        u"<div style='position:static'><i id='inStatic'></i></div>"
        u"<table id='table'><tr><td id='cell'><u id='inCell'></u></td></tr></table>");
    Element* body = document.Body();
    const struct {
        std::u16string_view id;
        Element* parent;
    } cases[] = {
        {u"inMoved", document.GetElementById(u"moved")},
        {u"moved", body},
        {u"inStatic", body},
        {u"inCell", document.GetElementById(u"cell")},
        {u"cell", document.GetElementById(u"table")},
    };
    for (const auto& c : cases) {
        Element* element = document.GetElementById(c.id);
        ASSERT_TRUE(element) << ToUtf8(c.id);
        ComPtr<IHTMLElement> parent;
        ASSERT_EQ(element->get_offsetParent(parent.Receive()), S_OK);
        // The expected Element is cast to IHTMLElement, so both sides are addresses of the same
        // interface.
        EXPECT_EQ(parent.Get(), static_cast<IHTMLElement*>(c.parent)) << ToUtf8(c.id);
    }

    // The body and an element outside the document's body have none.
    const ComPtr<Element> loose = Element::Create(document, u"DIV");
    // The loose div is created for the document but not put into it. Having no offset parent is
    // S_OK with null, not an error.
    for (Element* element : {body, loose.Get()}) {
        ComPtr<IHTMLElement> parent;
        ASSERT_EQ(element->get_offsetParent(parent.Receive()), S_OK);
        EXPECT_FALSE(parent);
    }
    EXPECT_EQ(body->get_offsetParent(nullptr), E_POINTER);
}

}  // namespace
}  // namespace platform
