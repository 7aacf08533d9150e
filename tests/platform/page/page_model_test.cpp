// The page model as the client meets it: frames, elements, script, timers, windows and the browser's
// services, on the application's page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/html_parser.h"
#include "platform/page/style.h"
#include "platform/page/window.h"
#include "platform/ui/inject.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/page_fixture.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using testsupport::PageFixture;

template <typename I, typename From>
ComPtr<I> Query(From* object) {
    ComPtr<I> result;
    if (object) (void)QueryInterfaceTo(object, &result);
    return result;
}

// Reaches the same windows by several roads: by index and name through item, by dotted path
// through the fixture, and upward through get_parent and get_frameElement. The start page has
// three frames and indexes count from 0, so 3 is the first index past the end.
TEST(PageModel, FramesByIndexNameAndParent) {
    PageFixture page;
    Window& top = page.Top();
    EXPECT_EQ(top.GetDocument()->Url(), PageFixture::kStartUrl);
    EXPECT_EQ(top.GetDocument()->Title(), u"Karvel");

    int32_t count = 0;
    ASSERT_EQ(top.get_length(&count), S_OK);
    EXPECT_EQ(count, 3);
    VARIANT frame;
    ASSERT_EQ(top.item(VARIANT(int32_t{1}), &frame), S_OK);
    // The variant holds an IDispatch, so the expected window is converted through IHTMLWindow2 to
    // IDispatch before the addresses are compared.
    EXPECT_EQ(frame.pdispVal(),
              static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(&page.Frame(u"_zorclient"))));
    // By name, the answer is led back to its Window with Window::From, and the objects themselves
    // are compared.
    ASSERT_EQ(top.item(VARIANT(u"_zorscript"), &frame), S_OK);
    EXPECT_EQ(Window::From(Query<IHTMLWindow2>(frame.pdispVal()).Get()), &page.Frame(u"_zorscript"));
    // An unknown name and an index equal to the count fail alike, with DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(top.item(VARIANT(u"nothing"), &frame), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(top.item(VARIANT(int32_t{3}), &frame), DISP_E_MEMBERNOTFOUND);

    // The fixture's dotted path goes down one frame name at a time. Path() gives the same names
    // back with top in front, while Top() passes over all the levels between.
    Window& view = page.Frame(u"_zorclient._zorcontent._zorview");
    EXPECT_EQ(view.Path(), u"top._zorclient._zorcontent._zorview");
    EXPECT_EQ(&view.Top(), &top);
    ComPtr<IHTMLWindow2> parent;
    ASSERT_EQ(view.get_parent(parent.Receive()), S_OK);
    EXPECT_EQ(Window::From(parent.Get()), &page.Frame(u"_zorclient._zorcontent"));
    ASSERT_EQ(top.get_parent(parent.Receive()), S_OK);
    EXPECT_EQ(Window::From(parent.Get()), &top);  // the top is its own parent

    // The view's frame element sits in the content frameset, and its own document holds the cache frames.
    ComPtr<IHTMLFrameBase> frameElement;
    ASSERT_EQ(view.get_frameElement(frameElement.Receive()), S_OK);
    ComPtr<IHTMLElement> frameSet;
    ASSERT_EQ(Query<IHTMLElement>(frameElement.Get())->get_parentElement(frameSet.Receive()), S_OK);
    EXPECT_EQ(Element::FromElement(frameSet.Get())->Id(), u"_zorcontentset");
    EXPECT_TRUE(Query<IHTMLFrameSetElement>(frameSet.Get()));
    ASSERT_EQ(view.get_frameElement(frameElement.Receive()), S_OK);
    // The top window sits in no frame, so it has no frame element.
    EXPECT_FALSE(top.FrameElement());
    EXPECT_EQ(view.Frames().size(), 3u);
    // In a document made of frames, Body() is the frameset element, so code that expects a BODY
    // tag there has to look at Tag() first.
    EXPECT_EQ(view.GetDocument()->Body()->Tag(), u"FRAMESET");
    EXPECT_TRUE(page.Document(u"_zorclient._zormsg").GetElementById(u"MsgLayer"));
}

// Builds one element from each markup and asks it for five interfaces tied to particular tags.
// Each of the first five elements answers exactly one of them and the span none, while
// IHTMLElement2 is answered by all six.
TEST(PageModel, AnswersInterfacesByTag) {
    PageFixture page;
    Document& document = page.Document(u"_zor._zorapp");
    // The markup of one element, then whether it answers the anchor, form, input, frame and object
    // interface, in this order.
    struct Case {
        std::u16string_view html;
        bool anchor, form, input, frame, object;
    };
    const Case cases[] = {
        {u"<a href='x'>x</a>", true, false, false, false, false},
        {u"<form></form>", false, true, false, false, false},
        {u"<input type='hidden'>", false, false, true, false, false},
        {u"<iframe></iframe>", false, false, false, true, false},
        {u"<object classid='clsid:1'></object>", false, false, false, false, true},
        {u"<span>s</span>", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // CreateElement takes whole markup here, attributes included. The element is not put into
        // the page, so its interfaces do not depend on being there.
        const ComPtr<Element> element = document.CreateElement(c.html);
        ASSERT_TRUE(element);
        EXPECT_EQ(bool(Query<IHTMLAnchorElement>(element.Get())), c.anchor);
        EXPECT_EQ(bool(Query<IHTMLFormElement>(element.Get())), c.form);
        EXPECT_EQ(bool(Query<IHTMLInputElement>(element.Get())), c.input);
        EXPECT_EQ(bool(Query<IHTMLFrameBase2>(element.Get())), c.frame);
        EXPECT_EQ(bool(Query<IHTMLObjectElement>(element.Get())), c.object);
        EXPECT_TRUE(Query<IHTMLElement2>(element.Get()));
        // Every interface leads back to the one identity.
        EXPECT_EQ(Query<IUnknown>(Query<IHTMLDOMNode>(element.Get()).Get()).Get(),
                  Query<IUnknown>(static_cast<IHTMLElement*>(element.Get())).Get());
    }
}

// Writes each markup into the body and reads it back twice. As HTML, tags come out in upper case,
// attribute values in double quotes and open paragraphs closed. As text, runs of white space
// shrink to one space and vanish at the ends, a line break or the end of a block gives CR LF
// between pieces, and script content is left out.
TEST(PageModel, InnerHtmlAndInnerText) {
    PageFixture page;
    Element& body = *page.Document(u"_zor._zorapp").Body();
    // The markup as written, then as InnerHtml gives it back, then as InnerText reads it.
    struct Case {
        std::u16string_view html;
        std::u16string_view innerHtml;
        std::u16string_view text;
    };
    // A double quote is escaped only within an attribute value: the one in the title comes back as
    // an entity, while the one given as an entity in text comes back as a bare quote. Script
    // content is not escaped at all.
    const Case cases[] = {
        {u"<b>Hi</b> <a href='x'>there</a>", u"<B>Hi</B> <A href=\"x\">there</A>", u"Hi there"},
        {u"  a \n\t b  ", u"  a \n\t b  ", u"a b"},
        {u"x<br>y<BR/>z", u"x<BR>y<BR>z", u"x\r\ny\r\nz"},
        {u"<div>one</div><div>two</div>three", u"<DIV>one</DIV><DIV>two</DIV>three", u"one\r\ntwo\r\nthree"},
        {u"a&amp;b &lt;c&gt; &quot;", u"a&amp;b &lt;c&gt; \"", u"a&b <c> \""},
        {u"<p>open<p>next", u"<P>open</P><P>next</P>", u"open\r\nnext"},
        {u"<span title='a\"b'>t</span><script>var x = '<b>';</script>",
         u"<SPAN title=\"a&quot;b\">t</SPAN><SCRIPT>var x = '<b>';</SCRIPT>", u"t"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        body.SetInnerHtml(c.html);
        EXPECT_EQ(body.InnerHtml(), c.innerHtml) << std::string(c.html.begin(), c.html.end());
        EXPECT_EQ(body.InnerText(), c.text) << std::string(c.html.begin(), c.html.end());
    }
    // In this direction the string is taken as text, not as markup: the CR LF becomes one line
    // break element, and the angle brackets around 2 are escaped.
    ASSERT_EQ(body.put_innerText(BSTR(u"line 1\r\nline <2>")), S_OK);
    EXPECT_EQ(body.InnerHtml(), u"line 1<BR>line &lt;2&gt;");
}

// An element is found by its id as the id reads as text, the first in document order, whatever kind of value
// script gave it; attributes read the same through the list of them.
TEST(PageModel, AnElementIsFoundByItsIdAsText) {
    PageFixture page;
    Document& document = page.Document(u"_zor._zorapp");
    Element& body = *document.Body();
    body.SetInnerHtml(u"<div id='a'><span id='b' title='x'>t</span></div><span id='b'></span><p id='7'></p>");
    // Two spans carry the id b. The title tells them apart and shows that the one inside the div,
    // which comes first in document order, is answered.
    Element* inner = document.GetElementById(u"b");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Attribute(u"title"), u"x");
    EXPECT_EQ(document.GetElementById(u"a")->Children().size(), 1u);
    // An id matches only in its exact case, unlike the name of the attribute, which is found below
    // as ID and iD too.
    EXPECT_EQ(document.GetElementById(u"B"), nullptr);
    EXPECT_EQ(document.GetElementById(u"none"), nullptr);
    Element* numbered = document.GetElementById(u"7");
    ASSERT_NE(numbered, nullptr);
    // The number 8 is kept as the text 8, so a lookup by text finds it, and the old id 7 finds
    // nothing. Writing ID replaces the attribute spelled id instead of adding a second one, as the
    // list below shows.
    ASSERT_EQ(numbered->setAttribute(BSTR(u"ID"), VARIANT(int32_t{8}), 0), S_OK);
    EXPECT_EQ(document.GetElementById(u"8"), numbered);
    EXPECT_EQ(document.GetElementById(u"7"), nullptr);
    EXPECT_THAT(numbered->Attributes(), ElementsAre(std::pair<std::u16string, std::u16string>(u"id", u"8")));

    // The id attribute in any case of its name, after others of its length; one taken away finds nothing.
    ComPtr<Element> named = Element::Create(document, u"i");
    // Both attributes have names of two letters and the same value, but only iD counts as the id.
    // Once it is removed, tt still holds the word case, and the element must not be found through
    // that.
    named->SetAttribute(u"tt", u"case");
    named->SetAttribute(u"iD", u"case");
    // The raw pointer is taken before the move, because named no longer holds the element after
    // it; from then on the body keeps it alive.
    Element* added = named.Get();
    body.AppendChild(std::move(named));
    EXPECT_EQ(document.GetElementById(u"case"), added);
    VARIANT_BOOL removed = VARIANT_FALSE;
    ASSERT_EQ(added->removeAttribute(BSTR(u"ID"), 0, &removed), S_OK);
    EXPECT_EQ(document.GetElementById(u"case"), nullptr);

    // More elements wait to be looked at than a page usually holds side by side.
    std::u16string wide;
    // In document order 601 elements stand before the one with the id: 300 paragraphs, the 300
    // elements in them, and its own paragraph.
    for (int i = 0; i < 300; ++i)
        wide += u"<p><b></b></p>";
    body.SetInnerHtml(wide + u"<p><b id='last'></b></p>");
    ASSERT_NE(document.GetElementById(u"last"), nullptr);
    EXPECT_EQ(document.GetElementById(u"last")->Tag(), u"B");
}

// A div "host" in the application frame's document, holding a frame whose page runs `onunload` as it goes;
// null when the frame did not load.
ComPtr<Element> HostOfAFrame(PageFixture& page, std::u16string_view onunload) {
    Document& document = page.Document(u"_zor._zorapp");
    document.Body()->SetInnerHtml(u"<div id='host'><iframe src='about:blank'></iframe></div>");
    // The frame's page loads as pending work, so that work runs before the frame's window and
    // document are looked for.
    page.Browser().RunPendingWork();
    ComPtr<Element> host(document.GetElementById(u"host"));
    Window* frame = host ? host->Children().at(0).element->ContentWindow() : nullptr;
    // A missing div, window or document ends as null, which callers have to check before they use
    // the host. The handler goes on the body of the page now in the frame, so it can be set only
    // after the load.
    if (!frame || !frame->GetDocument()) return nullptr;
    frame->GetDocument()->Body()->SetAttribute(u"onunload", onunload);
    return host;
}

// Taking a frame out of the page runs its unload handler, whose script may change the very children the
// frame is taken from: what that script leaves stands, and no other child is taken out in the frame's place.
TEST(PageModel, AFramesUnloadHandlerMayChangeTheChildrenItIsTakenFrom) {
    // In the first case the handler leaves a span where the frame was, in the second it leaves the
    // host empty. A removal that kept to index 0, found before the handler ran, would take out the
    // span in the first case and reach past the end in the second.
    const struct {
        std::u16string_view handler;  // the new content of the frame's parent
        std::u16string_view left;
    } cases[] = {{u"<span id='y'></span>", u"<SPAN id=\"y\"></SPAN>"}, {u"", u""}};
    for (const auto& test : cases) {
        PageFixture page;
        Document& document = page.Document(u"_zor._zorapp");
        const ComPtr<Element> host = HostOfAFrame(page, u"rewrite()");
        ASSERT_TRUE(host);
        // The frame is held here because the host lets go of it during the removal, and its parent
        // is read afterwards.
        ComPtr<Element> frame(host->Children().at(0).element);
        // On ties the handler's text to a C++ function, which stands in for the page's script and
        // runs in the middle of removeChild.
        page.Scripts().On(u"rewrite()", [&](Window&, const std::vector<std::u16string>&, VARIANT*) {
            host->SetInnerHtml(test.handler);
            return S_OK;
        });
        // The removal succeeds although the handler has already replaced the host's children, and
        // the frame has no parent afterwards in both cases.
        EXPECT_EQ(host->removeChild(frame.Get(), nullptr), S_OK);
        EXPECT_EQ(host->InnerHtml(), test.left);
        EXPECT_EQ(frame->Parent(), nullptr);
        EXPECT_EQ(document.GetElementById(u"y") != nullptr, !test.handler.empty());
    }
}

// Children taken out one after another, forward, back and both, leave the others in order as they are read
// between the removals, and an element put in after them goes where it is put.
TEST(PageModel, ChildrenTakenOutInTurnLeaveTheOthersInOrder) {
    PageFixture page;
    Document& document = page.Document(u"_zor._zorapp");
    Element& body = *document.Body();
    // Reads the children one by one through ChildCount and Child, an element as its tag and a text
    // node as its text. Each child in these cases gives one letter, so the body starts out as
    // aBcIeU.
    const auto left = [&body] {
        std::u16string out;
        for (size_t i = 0; i < body.ChildCount(); ++i)
            out += body.Child(i).element ? body.Child(i).element->Tag() : body.Child(i).text;
        return out;
    };
    const struct {
        std::vector<size_t> taken;  // each the index of a child at its turn
        std::u16string_view left;   // the children left after each removal
    } cases[] = {
        {{1, 2, 3}, u"acIeU aceU ace"},
        {{4, 2, 0}, u"aBcIU aBIU BIU"},
        {{3, 1, 2, 0}, u"aBceU aceU acU cU"},
        {{5, 0, 3, 1}, u"aBcIe BcIe BcI BI"},
        {{0, 0, 0, 0, 0, 0}, u"BcIeU cIeU IeU eU U "},
    };
    for (const auto& test : cases) {
        body.SetInnerHtml(u"a<b></b>c<i></i>e<u></u>");
        std::vector<ComPtr<Element>> gone;
        std::u16string seen;
        for (const size_t index : test.taken) {
            // A removed element is kept alive so that its parent can be read after the loop. A
            // text child has no element and is not kept.
            if (body.Child(index).element) gone.push_back(body.Child(index).element);
            body.RemoveChildAt(index);
            seen += (seen.empty() ? u"" : u" ") + left();
        }
        EXPECT_EQ(seen, test.left);
        for (const ComPtr<Element>& child : gone)
            EXPECT_EQ(child->Parent(), nullptr);
        body.AppendChild(Element::Create(document, u"S"));
        // What the last removal left follows the last space. Where all six children go, the
        // expected string ends in a space, so last is empty and the new S must stand alone.
        const std::u16string_view last = test.left.substr(test.left.rfind(u' ') + 1);
        EXPECT_EQ(left(), std::u16string(last) + u"S");
        // One letter stands for one child, so the length of last plus one for the S is the number
        // of children.
        EXPECT_EQ(body.Children().size(), last.size() + 1);
    }
}

// Nodes a caller built are written into the page whole even when taking out the old content runs script (a
// frame's unload handler) that lets go of what they were built from.
TEST(PageModel, NodesWrittenInOutliveWhatTheOldContentsUnloadHandlerFrees) {
    PageFixture page;
    const ComPtr<Element> host = HostOfAFrame(page, u"release()");
    ASSERT_TRUE(host);
    // The nodes sit behind a unique_ptr so that the handler can free them while PutInnerNodes is
    // still running with a reference to them. The text is long so that its characters lie in
    // memory of their own, which goes with the nodes.
    auto nodes = std::make_unique<std::vector<ParsedNode>>(
        ParseHtmlFragment(u"<span class=\"written\">a long enough text to be held apart</span>"));
    page.Scripts().On(u"release()", [&](Window&, const std::vector<std::u16string>&, VARIANT*) {
        nodes.reset();
        return S_OK;
    });
    // Once release() has run, the reference passed here leads to freed memory, so PutInnerNodes
    // may not read it after it starts taking out the old frame. The null check that follows proves
    // that the handler ran during the call.
    EXPECT_EQ(host->PutInnerNodes(*nodes), S_OK);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(host->InnerHtml(), u"<SPAN class=\"written\">a long enough text to be held apart</SPAN>");
}

// Follows a script element through its ready states: uninitialized while it is outside the
// document, loading once it is appended, and loaded after the pending work has run.
TEST(PageModel, ScriptsAddedThroughTheDomLoadThenRaiseTheirEvent) {
    PageFixture page;
    Document& document = page.Document(u"_zor._zorshadow");
    const ComPtr<Element> script = document.CreateElement(
        u"<script onreadystatechange=\"if(window.event.srcElement.readyState=='loaded') "
        u"done(1)\" src=\"shadow.js\"></script>");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->ReadyState(), u"uninitialized");
    ASSERT_EQ(document.appendChild(script.Get(), nullptr), S_OK);
    // The step to loading runs no handler, or the list of calls below would hold it. The handler's
    // text is recorded once, for loaded.
    EXPECT_EQ(script->ReadyState(), u"loading");
    EXPECT_TRUE(page.Scripts().Calls().empty());  // loads come later, as in a browser

    page.Browser().RunPendingWork();
    EXPECT_EQ(script->ReadyState(), u"loaded");
    EXPECT_THAT(page.Scripts().LoadedScripts(), ElementsAre(u"http://karvel.test/karvel/shadow.js"));
    // The handler ran with window.event set, and its guard let the completion through.
    EXPECT_THAT(page.Scripts().Texts(),
                ElementsAre(u"if(window.event.srcElement.readyState=='loaded') done(1)", u"done(1)"));
    // Calls()[1] is done(1), the call the handler made. It runs in the window whose document the
    // element was appended to.
    EXPECT_EQ(page.Scripts().Calls()[1].window.Get(), &page.Frame(u"_zor._zorshadow"));

    // Scripts that come with innerHTML do not run.
    page.Scripts().ClearCalls();
    document.Body()->SetInnerHtml(u"<script src='other.js'></script>");
    // The pending work runs here too, so that a load merely put off would still show up among the
    // calls.
    page.Browser().RunPendingWork();
    EXPECT_TRUE(page.Scripts().Calls().empty());
}

// Sets three timers out of order: late() at 4000 milliseconds, early() at 1000 and never() at
// 2000, which is cleared. A due timer runs when the browser's pending work is run, not when the
// clock moves.
TEST(PageModel, TimersRunWhenDueOnTheClock) {
    // The fake clock is in place before the page is built, so timers count from a time the test
    // moves by hand. Destruction goes the other way round: the page first, then the scoped clock,
    // then the clock both rely on.
    FakeClock clock;
    ScopedClock scoped(clock);
    PageFixture page;
    Window& top = page.Top();
    int32_t first = 0, second = 0, cleared = 0;
    ASSERT_EQ(top.setTimeout(BSTR(u"late()"), 4000, VARIANT(u"JavaScript"), &second), S_OK);
    ASSERT_EQ(top.setTimeout(BSTR(u"early()"), 1000, VARIANT(), &first), S_OK);
    ASSERT_EQ(top.setTimeout(BSTR(u"never()"), 2000, VARIANT(), &cleared), S_OK);
    // clearTimeout names a timer by its id alone, so timers that wait at the same time need
    // different ids.
    EXPECT_NE(first, second);
    ASSERT_EQ(top.clearTimeout(cleared), S_OK);

    page.Browser().RunPendingWork();
    EXPECT_TRUE(page.Scripts().Calls().empty());
    // This stops one millisecond short of late(), and the step of 1 that follows shows that a
    // timer is due at its exact time. The 2000 of the cleared timer have passed as well, yet its
    // text does not appear.
    clock.Advance(3999);
    page.Browser().RunPendingWork();
    EXPECT_THAT(page.Scripts().Texts(), ElementsAre(u"early()"));
    clock.Advance(1);
    page.Browser().RunPendingWork();
    EXPECT_THAT(page.Scripts().Texts(), ElementsAre(u"early()", u"late()"));
    // The language given to setTimeout arrives together with the timer's text.
    EXPECT_EQ(page.Scripts().Calls()[1].language, u"JavaScript");
    // A timer runs once: with two run and one cleared, nothing is left pending.
    EXPECT_FALSE(page.Browser().HasPendingWork());

    // A window that navigates away loses its timers.
    Window& app = page.Frame(u"_zor._zorapp");
    int32_t id = 0;
    ASSERT_EQ(app.setTimeout(BSTR(u"gone()"), 10, VARIANT(), &id), S_OK);
    app.Navigate(u"other.html", false);
    // The old timer's time has come, yet nothing is pending: it went with the page that set it and
    // does not run in the new one.
    clock.Advance(10);
    EXPECT_FALSE(page.Browser().HasPendingWork());
}

// The top document, a frame's document and the browser's jar all answer from the same cookies.
// Each put_cookie adds one, and get_cookie joins them with a semicolon and a space, without their
// attributes.
TEST(PageModel, DocumentCookiesAreThePagesJar) {
    FakeClock clock;
    ScopedClock scoped(clock);
    PageFixture page;
    Document& top = page.Document(u"");
    ASSERT_EQ(top.put_cookie(BSTR(u"_krn=5; max-age=10")), S_OK);
    ASSERT_EQ(top.put_cookie(BSTR(u"ZORUAID=abc")), S_OK);
    BSTR text;
    ASSERT_EQ(page.Document(u"_zor._zorapp").get_cookie(&text), S_OK);  // same folder, same cookies
    EXPECT_EQ(text, u"_krn=5; ZORUAID=abc");
    EXPECT_EQ(page.Browser().Cookies().CookiesForUrl(u"http://karvel.test/karvel/start.zor"),
              u"_krn=5; ZORUAID=abc");
    // A max-age is in seconds and the clock counts milliseconds, so 10000 is exactly the ten
    // seconds of the first cookie. It is gone at that moment, and the one without an age stays.
    clock.Advance(10000);
    ASSERT_EQ(top.get_cookie(&text), S_OK);
    EXPECT_EQ(text, u"ZORUAID=abc");
}

// Calls by name through a window's dispatch interface reach what its globals hold and its child
// frames as well. A name that is neither fails with DISP_E_UNKNOWNNAME.
TEST(PageModel, WindowsAnswerTheirGlobalsAndFramesByName) {
    PageFixture page;
    Window& top = page.Top();
    // The function reports through its result how it was called: 7 means that exactly one argument
    // came and that it was NextApplet, and -1 means anything else. The result is written only when
    // the caller gave a place for it.
    top.Globals().SetFunction(u"FindCommand", [](std::span<VARIANT> args, VARIANT* result) {
        if (result)
            *result = VARIANT(int32_t(args.size() == 1 && args[0].bstrVal() == u"NextApplet" ? 7 : -1));
        return S_OK;
    });
    VARIANT result;
    ASSERT_EQ(
        InvokeByName(static_cast<IHTMLWindow2*>(&top), u"FindCommand", {VARIANT(u"NextApplet")}, &result),
        S_OK);
    EXPECT_EQ(result.lVal(), 7);

    ASSERT_EQ(GetPropertyByName(static_cast<IHTMLWindow2*>(&top), u"_zorclient", &result), S_OK);
    EXPECT_EQ(Window::From(Query<IHTMLWindow2>(result.pdispVal()).Get()), &page.Frame(u"_zorclient"));
    EXPECT_EQ(GetPropertyByName(static_cast<IHTMLWindow2*>(&top), u"missing", &result), DISP_E_UNKNOWNNAME);

    // The navigator answers the user agent and keeps what script puts on it.
    ComPtr<IOmNavigator> navigator;
    ASSERT_EQ(top.get_navigator(navigator.Receive()), S_OK);
    // The user agent is set after the navigator was fetched, and the navigator still answers the
    // new text, so it reads the browser's value at the time of the call.
    page.Browser().SetUserAgent(u"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)");
    BSTR text;
    ASSERT_EQ(navigator->get_userAgent(&text), S_OK);
    EXPECT_EQ(text, u"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)");
    // The version is the user agent from behind its first slash on.
    ASSERT_EQ(navigator->get_appVersion(&text), S_OK);
    EXPECT_EQ(text, u"4.0 (compatible; MSIE 7.0; Windows NT 6.0)");
    // The value is set on the window's side and read through the navigator object, so both use the
    // same store.
    top.NavigatorExpandos().Set(u"ZOR_historyIgnoreNavigations", VARIANT(VARIANT_TRUE));
    ASSERT_EQ(GetPropertyByName(navigator.Get(), u"ZOR_historyIgnoreNavigations", &result), S_OK);
    EXPECT_EQ(result.boolVal(), VARIANT_TRUE);

    // A new page empties the global scope.
    page.Frame(u"_zorclient").Globals().Set(u"x", VARIANT(int32_t{1}));
    // The true makes the new page take the place of the old one, which the journal writes as
    // replace instead of navigate. The globals are empty as soon as Navigate returns, with no
    // pending work run in between.
    page.Frame(u"_zorclient").Navigate(u"client.html", true);
    EXPECT_FALSE(page.Frame(u"_zorclient").Globals().Has(u"x"));
    EXPECT_THAT(page.Browser().Journal(),
                ElementsAre(u"replace top._zorclient http://karvel.test/karvel/client.html"));
}

// Writes a document into the window as script does (document.open, write, close): a history entry.
void WriteDocument(Window& window, std::u16string_view text) {
    // The text goes into the markup unescaped, so it may hold nothing that HTML would read as its
    // own. A failed ASSERT leaves only this helper, and the calling test goes on to its own
    // checks.
    Document& document = *window.GetDocument();
    ASSERT_EQ(document.open(BSTR(u"text/html"), VARIANT(), nullptr), S_OK);
    ASSERT_EQ(
        document.write(BSTR(u"<html><body><p id=\"p\">" + std::u16string(text) + u"</p></body></html>")),
        S_OK);
    ASSERT_EQ(document.close(), S_OK);
}

// The text WriteDocument wrote into the window's document on show.
std::u16string WrittenText(const Window& window) {
    // WriteDocument puts its text into the element p, so a document without one is taken for the
    // page the frame had at first.
    const Element* text = window.GetDocument()->GetElementById(u"p");
    return text ? text->InnerText() : std::u16string(u"(the first page)");
}

// The browser's session history: documents written into a frame are its entries; Back and Forward show
// them again from their text, a new entry after Back drops the ones ahead, and a move past either end
// does nothing.
TEST(PageModel, BackAndForwardWalkTheDocumentsWrittenIntoAFrame) {
    PageFixture page;
    Window& frame = page.Frame(u"_zorclient");
    const auto write = [&](std::u16string_view text) { WriteDocument(frame, text); };
    const auto shown = [&] { return WrittenText(frame); };
    Browser& browser = page.Browser();
    // Positions below are counted from this one, so the test does not depend on how many entries
    // loading the page has left.
    const size_t start = browser.HistoryPosition();
    write(u"one");
    write(u"two");
    write(u"three");
    EXPECT_EQ(browser.HistoryPosition(), start + 3);

    // From "three", a move of -3 passes all the written documents and reaches the frame's first
    // page. The move of 2 from there lands on "two" without stopping at "one".
    ASSERT_TRUE(browser.TraverseHistory(-3));
    EXPECT_EQ(shown(), u"(the first page)");
    ASSERT_TRUE(browser.TraverseHistory(2));
    EXPECT_EQ(shown(), u"two");
    // Written while "two" is on show, "four" takes the place of "three". The entries are now the
    // first page, one, two and four, with four at start + 3, so there is nothing ahead and one
    // step back shows "two".
    write(u"four");
    EXPECT_FALSE(browser.TraverseHistory(1)) << "\"three\" went with the new entry";
    ASSERT_TRUE(browser.TraverseHistory(-1));
    EXPECT_EQ(shown(), u"two");
    // One step more than the position itself would pass the oldest entry, whatever start was. The
    // move is refused as a whole instead of stopping at the end: "two" stays on show and the
    // position stays at start + 2.
    EXPECT_FALSE(browser.TraverseHistory(-static_cast<int32_t>(browser.HistoryPosition()) - 1));
    EXPECT_EQ(shown(), u"two");
    EXPECT_EQ(browser.HistoryPosition(), start + 2);
}

// A frame whose page writes documents without end keeps its latest entries: Back walks them and stops at the
// oldest it kept, and the steps of the other windows' entries stay where they were in the joint history.
TEST(PageModel, AFrameKeepsItsLatestHistoryEntriesAndBackStopsAtTheOldest) {
    PageFixture page;
    Browser& browser = page.Browser();
    Window& frame = page.Frame(u"_zorclient");
    Window& other = page.Frame(u"_zorscript");
    // The other frame writes first, so its step lies before all of this frame's steps in the joint
    // history.
    WriteDocument(other, u"other");
    const size_t start = browser.HistoryPosition();
    const size_t kept = Browser::kMaxHistoryEntries;
    // With the first page the frame would have kept + 11 entries. The oldest 11 go, which are the
    // first page and the documents 1 to 10, so "11" is the oldest one left.
    for (size_t written = 1; written <= kept + 10; ++written)
        WriteDocument(frame, ToU16(static_cast<int64_t>(written)));
    EXPECT_EQ(frame.HistoryEntryCount(), kept);
    EXPECT_EQ(browser.HistoryPosition(), start + kept - 1) << "a step for each kept entry but the oldest";

    // Between the kept entries lie kept - 1 steps, and going back over them leaves the other frame
    // alone. The next step back is the other frame's: it returns to its first page, while this
    // frame stays at "11".
    ASSERT_TRUE(browser.TraverseHistory(-static_cast<int32_t>(kept - 1)));
    EXPECT_EQ(WrittenText(frame), u"11");
    EXPECT_EQ(WrittenText(other), u"other");
    ASSERT_TRUE(browser.TraverseHistory(-1));
    EXPECT_EQ(WrittenText(frame), u"11");
    EXPECT_EQ(WrittenText(other), u"(the first page)");
    // One move forward takes the other frame's single step and then the kept - 1 steps of this
    // frame, which brings both to their newest documents.
    ASSERT_TRUE(browser.TraverseHistory(static_cast<int32_t>(kept)));
    EXPECT_EQ(WrittenText(frame), ToU16(static_cast<int64_t>(kept + 10)));
    EXPECT_EQ(WrittenText(other), u"other");
}

// An open under a name in use gives back that window, an empty name opens a new one, and a blocked
// open succeeds without a window. Blocking comes last because it holds for the opens after it.
TEST(PageModel, OpensReusesBlocksAndClosesWindows) {
    PageFixture page;
    Window& popup = page.OpenPopup();
    EXPECT_EQ(popup.Name(), PageFixture::kPopupName);
    EXPECT_EQ(popup.Opener().pdispVal(), static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(&page.Top())));
    ASSERT_TRUE(popup.Frame(u"_zorpopcontent"));
    // A popup is a top of its own: the walk up ends at it and does not go on to its opener.
    EXPECT_EQ(&popup.Top(), &popup);

    ComPtr<IHTMLWindow2> again;
    ASSERT_EQ(
        page.Top().open(BSTR(u"view.html"), BSTR(PageFixture::kPopupName),
                        BSTR(u"height= 300 , width= 400 ,top= 10 ,left= 20"), VARIANT_TRUE, again.Receive()),
        S_OK);
    EXPECT_EQ(Window::From(again.Get()), &popup);  // the open window of that name is reused

    ASSERT_EQ(page.Top().open(BSTR(u""), BSTR(u""), BSTR(u"height= 300 , width= 400 ,top= 10 ,left= 20"),
                              VARIANT_FALSE, again.Receive()),
              S_OK);
    Window& free = *Window::From(again.Get());
    EXPECT_NE(&free, &popup);
    // The features are read in spite of the spaces around their values, and left and top become
    // the window's place on the screen.
    EXPECT_EQ(free.Geometry().width, 400);
    EXPECT_EQ(free.Geometry().height, 300);
    EXPECT_EQ(free.Geometry().screenLeft, 20);
    EXPECT_EQ(free.Geometry().screenTop, 10);
    // These are the page's own top window, the popup and the window just opened; the reuse added
    // none.
    EXPECT_EQ(page.Browser().TopLevelWindows().size(), 3u);

    // Once closed, the window object can still be asked whether it is closed, but focus fails. The
    // reference free relies on again holding the window, and the next open writes over again, so
    // free is not used after that.
    ASSERT_EQ(free.close(), S_OK);
    VARIANT_BOOL closed = VARIANT_FALSE;
    ASSERT_EQ(free.get_closed(&closed), S_OK);
    EXPECT_EQ(closed, VARIANT_TRUE);
    EXPECT_EQ(free.focus(), E_FAIL);

    page.Browser().SetOpenBlocked(true);
    // A blocked open returns S_OK with a null window, so a caller has to test the window and not
    // the result. The journal notes the address as it was given, unresolved.
    ASSERT_EQ(page.Top().open(BSTR(u"x.html"), BSTR(u"other"), BSTR(u""), VARIANT_FALSE, again.Receive()),
              S_OK);
    EXPECT_FALSE(again);
    EXPECT_EQ(page.Browser().Journal().back(), u"open x.html name=other (blocked)");
}

TEST(PageModel, AnOpenedWindowHasAFrameWindowThatFollowsItAndCloses) {
    PageFixture page;
    ComPtr<IHTMLWindow2> opened;
    ASSERT_EQ(
        page.Top().open(BSTR(u"x.html"), BSTR(u"other"), BSTR(u"height= 30 , width= 40 ,top= 10 ,left= 20"),
                        VARIANT_FALSE, opened.Receive()),
        S_OK);
    Window& window = *Window::From(opened.Get());
    // The handle is kept in a variable because the last check asks about it after the window has
    // closed.
    const HWND frame = window.Host()->FrameHandle();
    ASSERT_TRUE(IsWindow(frame));
    EXPECT_TRUE(IsChild(frame, window.Host()->TabHandle()));
    RECT place;
    GetWindowRect(frame, &place);
    // Left 20 and top 10 with a width of 40 and a height of 30 put the right edge at 60 and the
    // bottom at 40.
    EXPECT_EQ(place, (RECT{20, 10, 60, 40}));

    // The size changes first and the corner after it, and the move keeps the size: 5 and 6 plus
    // 100 by 50 give 105 and 56.
    ASSERT_EQ(window.resizeTo(100, 50), S_OK);
    ASSERT_EQ(window.moveTo(5, 6), S_OK);
    GetWindowRect(frame, &place);
    EXPECT_EQ(place, (RECT{5, 6, 105, 56}));

    // The window system moves it: script sees the new place of the page's client area, inside the
    // frame's border.
    SetWindowPos(frame, nullptr, 70, 80, 10, 10, SWP_NOZORDER);
    int32_t left = 0;
    ASSERT_EQ(window.get_screenLeft(&left), S_OK);
    POINT client{0, 0};
    ClientToScreen(window.Host()->TabHandle(), &client);
    EXPECT_EQ(left, client.x);
    EXPECT_GT(left, 70);
    // The resize starts from the 10 by 10 that the window system set, not from the last size
    // script gave. The width becomes 15 and the height 25, so the edges lie at 85 and 105.
    ASSERT_EQ(window.resizeBy(5, 15), S_OK);
    GetWindowRect(frame, &place);
    EXPECT_EQ(place, (RECT{70, 80, 85, 105}));

    ASSERT_EQ(window.close(), S_OK);
    EXPECT_FALSE(IsWindow(frame));
}

// The user closes an opened window by its caption's close button, as script's close() would: its page
// unloads, the opener sees it closed, and the browser keeps it no longer. A click of the page's that ends
// on the button closes nothing.
TEST(PageModel, AWindowClosedByItsCloseButtonClosesAsScriptClosesIt) {
    PageFixture page;
    // The unload handler leaves left() among the recorded scripts, which is how the test can tell
    // that the page was unloaded.
    page.Serve(u"x.html", u"<body onunload='left()'>x</body>");
    ComPtr<IHTMLWindow2> opened;
    ASSERT_EQ(page.Top().open(BSTR(u"x.html"), BSTR(u"other"), BSTR(u"width=300,height=200"), VARIANT_FALSE,
                              opened.Receive()),
              S_OK);
    Window& window = *Window::From(opened.Get());
    // Dispatches the waiting messages until the queue is empty. The bound of 1000 ends the loop
    // even when handling a message keeps posting new ones.
    const auto pump = [] {
        MSG message;
        for (int i = 0; i < 1000 && PeekMessage(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    };
    pump();
    const HWND frame = window.Host()->FrameHandle();
    RECT button{};
    ASSERT_TRUE(GetCloseButtonRect(frame, &button));
    const POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    // A press on the button released in the page, then a press in the page released on the button: the
    // window stays.
    RECT client{};
    GetClientRect(frame, &client);
    POINT inPage{client.right / 2, client.bottom / 2};
    // Input is injected at screen coordinates, so the middle of the client area has to be
    // converted. The button's rectangle is used as it comes.
    ClientToScreen(frame, &inPage);
    for (const auto& [down, up] : {std::pair{centre, inPage}, std::pair{inPage, centre}}) {
        InjectMouseButton(MouseButton::Left, true, down);
        InjectMouseButton(MouseButton::Left, false, up);
        pump();
    }
    ASSERT_TRUE(IsWindow(frame)) << "a press in the page released on the close button closed the window";
    InjectMouseButton(MouseButton::Left, true, centre);
    InjectMouseButton(MouseButton::Left, false, centre);
    pump();
    EXPECT_FALSE(IsWindow(frame));
    VARIANT_BOOL closed = VARIANT_FALSE;
    ASSERT_EQ(window.get_closed(&closed), S_OK);
    EXPECT_EQ(closed, VARIANT_TRUE);
    // Only the page's own top window is left.
    EXPECT_EQ(page.Browser().TopLevelWindows().size(), 1u);
    EXPECT_THAT(page.Scripts().Texts(), ::testing::Contains(u"left()"));

    // Closed while its page's script waits in a message loop (a message box's), the window's page and its
    // frame window stay until the script has returned.
    ComPtr<IHTMLWindow2> again;
    ASSERT_EQ(page.Top().open(BSTR(u"x.html"), BSTR(u"another"), BSTR(u"width=300,height=200"), VARIANT_FALSE,
                              again.Receive()),
              S_OK);
    pump();
    Window& waiting = *Window::From(again.Get());
    const HWND waitingFrame = waiting.Host()->FrameHandle();
    // The variable now holds the second window's button, and the handler below reads it through
    // its capture by reference. The first window's place would be of no use there.
    ASSERT_TRUE(GetCloseButtonRect(waitingFrame, &button));
    // It starts as false, so the test also fails when the handler does not run at all.
    bool openWhileWaiting = false;
    // Plays a script that waits in a message loop: it clicks the close button, pumps the messages,
    // and then looks, still inside the script's call, whether the frame window and the page's body
    // are there.
    page.Scripts().On(u"wait()", [&](Window& window, const std::vector<std::u16string>&, VARIANT*) {
        const POINT at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
        InjectMouseButton(MouseButton::Left, true, at);
        InjectMouseButton(MouseButton::Left, false, at);
        pump();
        openWhileWaiting =
            IsWindow(waitingFrame) && window.GetDocument() && window.GetDocument()->Body() != nullptr;
        return S_OK;
    });
    // RunScript comes back only after the handler has returned. The close asked for meanwhile must
    // be done by the end of the pump that follows.
    ASSERT_EQ(page.Browser().RunScript(waiting, u"wait()", u"javascript", nullptr), S_OK);
    EXPECT_TRUE(openWhileWaiting);
    pump();
    ASSERT_EQ(waiting.get_closed(&closed), S_OK);
    EXPECT_EQ(closed, VARIANT_TRUE);
    EXPECT_FALSE(IsWindow(waitingFrame));
}

// The click lands on the span, which has neither a handler nor a link of its own. It rises from
// there, so the anchor's inner() runs before the outer() of the div around it, and the anchor's
// link is followed.
TEST(PageModel, ClickRunsHandlersThenFollowsTheLink) {
    PageFixture page;
    Document& document = page.Document(u"_zorclient._zorcontent._zorview._svf0");
    Element& body = *document.Body();
    body.SetInnerHtml(
        u"<div onclick='outer()'><a href='next.html' target='_zorscript' onclick='inner()'>"
        u"<span id='s'>go</span></a></div>");
    Element& span = *document.GetElementById(u"s");
    ASSERT_EQ(span.click(), S_OK);
    EXPECT_THAT(page.Scripts().Texts(), ElementsAre(u"inner()", u"outer()"));
    // The journal names the element that was clicked, not the anchor whose link is followed. The
    // link's target is a frame right under the top, far from the frame that holds the link.
    EXPECT_THAT(page.Browser().Journal(),
                ElementsAre(u"click SPAN#s", u"navigate top._zorscript http://karvel.test/karvel/next.html"));

    // A handler that clears event.returnValue keeps the link from being followed.
    page.Scripts().On(u"inner()", [](Window& window, const std::vector<std::u16string>&, VARIANT*) {
        // While a handler runs, the window's globals hold the event under the name event, where
        // script would look for it. The result of setting the property is passed on as the
        // handler's own.
        return PutPropertyByName(window.Globals().Get(u"event").pdispVal(), u"returnValue",
                                 VARIANT(VARIANT_FALSE));
    });
    page.Browser().ClearJournal();
    ASSERT_EQ(span.click(), S_OK);
    EXPECT_THAT(page.Browser().Journal(), ElementsAre(u"click SPAN#s"));
}

// A page that clicks in a loop costs the journal no more than its bound: the latest entries stay.
TEST(PageModel, TheJournalKeepsOnlyItsLatestEntries) {
    PageFixture page;
    Document& document = page.Document(u"_zorclient._zorcontent._zorview._svf0");
    document.Body()->SetInnerHtml(u"<span id='s'>go</span><span id='t'>last</span>");
    Element& span = *document.GetElementById(u"s");
    page.Browser().ClearJournal();
    // Three times the bound is sure to make the journal drop entries. The single click on another
    // element afterwards makes the newest entry different from the rest.
    for (size_t i = 0; i < 3 * Browser::kJournalEntries; ++i)
        ASSERT_EQ(span.click(), S_OK);
    ASSERT_EQ(document.GetElementById(u"t")->click(), S_OK);
    const std::vector<std::u16string>& journal = page.Browser().Journal();
    // The size is checked as a range, from half the bound to the whole of it, so the journal may
    // drop old entries many at a time and need not stay exactly full.
    EXPECT_LE(journal.size(), Browser::kJournalEntries);
    EXPECT_GE(journal.size(), Browser::kJournalEntries / 2);
    EXPECT_EQ(journal.back(), u"click SPAN#t");
    EXPECT_EQ(journal.front(), u"click SPAN#s");
}

// A form and its inputs are looked up by name through item. The form sits in _svf1 and its target
// is _zorview, so submitting it navigates the window right above its own.
TEST(PageModel, FormsFindTheirInputsAndSubmitToTheirTarget) {
    PageFixture page;
    Document& document = page.Document(u"_zorclient._zorcontent._zorview._svf1");
    document.Body()->SetInnerHtml(
        u"<form name='f' action='submit.zor' target='_zorview'>"
        u"<input type='hidden' name='ZORH' value='250'><input name='ZORSP' value='true'></form>");
    ComPtr<IHTMLElementCollection> forms;
    ASSERT_EQ(document.get_forms(forms.Receive()), S_OK);
    ComPtr<IDispatch> item;
    ASSERT_EQ(forms->item(VARIANT(u"f"), VARIANT(), item.Receive()), S_OK);
    const ComPtr<IHTMLFormElement> form = Query<IHTMLFormElement>(item.Get());
    ASSERT_TRUE(form);

    ASSERT_EQ(form->item(VARIANT(u"ZORH"), VARIANT(int32_t{0}), item.Receive()), S_OK);
    BSTR value;
    ASSERT_EQ(Query<IHTMLInputElement>(item.Get())->get_value(&value), S_OK);
    EXPECT_EQ(value, u"250");
    // Before this call item held the ZORH input, so the null also shows that an old answer does
    // not stay behind.
    ASSERT_EQ(form->item(VARIANT(u"ZORW"), VARIANT(int32_t{0}), item.Receive()), S_OK);
    EXPECT_FALSE(item);  // no such input: success, nothing

    ASSERT_EQ(form->submit(), S_OK);
    EXPECT_THAT(page.Browser().Journal(),
                ElementsAre(u"submit f -> _zorview",
                            u"navigate top._zorclient._zorcontent._zorview "
                            u"http://karvel.test/karvel/submit.zor?ZORH=250&ZORSP=true"));
}

// The fields travel in the query of the action, which they replace: named inputs and text areas with a
// value to send, encoded as a form encodes them.
TEST(PageModel, ASubmittedFormSendsItsFieldsInTheQuery) {
    PageFixture page;
    Document& document = page.Document(u"_zorclient._zorcontent._zorview._svf1");
    // Five fields stay out: the box that is not checked, the submit input, the button, the input
    // with an empty name and the disabled one. The hidden input, the text input, the checked box
    // and the text area are sent in document order.
    document.Body()->SetInnerHtml(
        u"<form id='f' name='f' method='post' action='submit.zor?old=1#top' target='_zorview'>"
        u"<input type='hidden' name='ZORCmd' value='Get Page'><input name='Stage' value='a&b=c \u00e9'>"
        u"<input type='checkbox' name='off' value='1'><input type='checkbox' name='on' value='1' checked>"
        u"<input type='submit' name='go' value='Go'><input name='' value='x'><input name='gone' disabled>"
        u"<textarea name='note'>two words</textarea><button name='b' value='1'>B</button></form>");
    page.Browser().ClearJournal();
    ASSERT_EQ(document.GetElementById(u"f")->submit(), S_OK);
    // The old query and the fragment of the action are gone. A space becomes a plus, the ampersand
    // %26, the equals sign %3D, and the accented letter its two UTF-8 bytes, %C3%A9. The post
    // method changes nothing here: the fields travel in the address all the same.
    EXPECT_THAT(page.Browser().Journal(),
                ElementsAre(u"submit f -> _zorview",
                            u"navigate top._zorclient._zorcontent._zorview http://karvel.test/karvel/"
                            u"submit.zor?ZORCmd=Get+Page&Stage=a%26b%3Dc+%C3%A9&on=1&note=two+words"));
}

TEST(PageModel, StyleSheetsOfStyleAndLinkElements) {
    PageFixture page;
    // Both the page and the sheet it links to are served before the navigation that asks for them.
    page.Serve(u"css/karvel.css", u".clsList { JCOLOR: #000 } .clsTab { JBORDER: 1px solid red }");
    page.Serve(u"styled.html",
               u"<html><head><style>.inline { JHEIGHT: 20px }</style>"
               u"<link rel='stylesheet' href='css/karvel.css'><link rel='icon' href='x.ico'></head></html>");
    Window& app = page.Frame(u"_zor._zorapp");
    app.Navigate(u"styled.html", false);

    ComPtr<IHTMLStyleSheetsCollection> sheets;
    ASSERT_EQ(app.GetDocument()->get_styleSheets(sheets.Receive()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(sheets->get_length(&count), S_OK);
    // The style element and the stylesheet link count, in document order, and the icon link does
    // not. Index 1 is therefore the linked sheet.
    ASSERT_EQ(count, 2);
    VARIANT item;
    ASSERT_EQ(sheets->item(VARIANT(int32_t{1}), &item), S_OK);
    const ComPtr<IHTMLStyleSheet> linked = Query<IHTMLStyleSheet>(item.pdispVal());
    BSTR text;
    ASSERT_EQ(linked->get_href(&text), S_OK);
    // The address reads back as the page wrote it, not resolved against the page's own.
    EXPECT_EQ(text, u"css/karvel.css");
    ComPtr<IHTMLStyleSheetRulesCollection> rules;
    ASSERT_EQ(linked->get_rules(rules.Receive()), S_OK);
    ComPtr<IHTMLStyleSheetRule> rule;
    // Rules count from 0, so 1 is the second and last rule of the sheet, and 2 below is refused as
    // out of range.
    ASSERT_EQ(rules->item(1, rule.Receive()), S_OK);
    ASSERT_EQ(rule->get_selectorText(&text), S_OK);
    EXPECT_EQ(text, u".clsTab");
    ComPtr<IHTMLStyle> style;
    ASSERT_EQ(rule->get_style(style.Receive()), S_OK);
    // The sheet writes this property in capitals and it is found in small letters, so case does
    // not matter. JCOLOR stands only in the other rule, so asking this one for it succeeds with a
    // null variant.
    ASSERT_EQ(style->getAttribute(BSTR(u"jborder"), 0, &item), S_OK);
    EXPECT_EQ(item.bstrVal(), u"1px solid red");
    ASSERT_EQ(style->getAttribute(BSTR(u"JCOLOR"), 0, &item), S_OK);
    EXPECT_EQ(item.vt(), VT_NULL);
    EXPECT_EQ(rules->item(2, rule.Receive()), E_INVALIDARG);

    // An element's inline style: the shorthand fills its parts, display reads back.
    Element& body = *app.GetDocument()->Body();
    body.SetAttribute(u"style", u"display: none; width: 120px");
    EXPECT_EQ(body.get_style(style.Receive()), S_OK);
    ASSERT_EQ(style->get_display(&text), S_OK);
    EXPECT_EQ(text, u"none");
    int32_t width = 0;
    ASSERT_EQ(style->get_pixelWidth(&width), S_OK);
    EXPECT_EQ(width, 120);
    // The shorthand is split into width, style and color, and each is written as a declaration of
    // its own behind those already there, so the color can be read by itself.
    ASSERT_EQ(style->put_border(BSTR(u"2px dotted #0000FF")), S_OK);
    ASSERT_EQ(style->get_borderColor(&text), S_OK);
    EXPECT_EQ(text, u"#0000FF");
    // Two widths do not make a border. The value is refused as a whole, and the attribute below
    // shows that no part of it was written.
    EXPECT_EQ(style->put_border(BSTR(u"2px 3px")), E_INVALIDARG);
    EXPECT_EQ(body.Attribute(u"style"),
              u"display: none; width: 120px; border-width: 2px; border-style: dotted; border-color: #0000FF");
    // An empty value takes the declaration away, as in a browser; where there is none, nothing changes.
    ASSERT_EQ(style->put_display(BSTR(u"")), S_OK);
    EXPECT_EQ(body.Attribute(u"style"),
              u"width: 120px; border-width: 2px; border-style: dotted; border-color: #0000FF");
    // The count shows what the attribute's text cannot: writing the same text again would also
    // count as a change. Neither display nor color is declared at this point, since border-color
    // is a property of its own.
    const uint64_t changes = app.GetDocument()->ChangeCount();
    ASSERT_EQ(style->put_display(BSTR(u"")), S_OK);
    ASSERT_EQ(style->setAttribute(BSTR(u"color"), VARIANT(BSTR(u"")), 0), S_OK);
    EXPECT_EQ(app.GetDocument()->ChangeCount(), changes);
    EXPECT_EQ(body.Attribute(u"style"),
              u"width: 120px; border-width: 2px; border-style: dotted; border-color: #0000FF");
}

TEST(PageModel, BrowserServicesFromTheDocumentAndAControlSite) {
    PageFixture page;
    // The two handles are plain numbers that belong to no window made here. They only have to come
    // back unchanged: the frame's from get_HWND, the tab's from the shell browser.
    HWND frame = reinterpret_cast<HWND>(uintptr_t{0x1010});
    HWND tab = reinterpret_cast<HWND>(uintptr_t{0x2020});
    page.Browser().MainWebBrowser().SetWindowHandles(frame, tab);
    // Fixes in advance how this one command will answer. IDM_BEGINUSERACTION is left as it is and
    // answers S_OK.
    page.Browser().MainWebBrowser().SetExecResult(IDM_ENDUSERACTION, E_FAIL);

    Document& document = page.Document(u"_zorclient._zormsg");
    ComPtr<IWebBrowser2> webBrowser;
    // A document deep in the frames leads to the main browser object, which is recognized by the
    // handle set above.
    ASSERT_EQ(document.QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid,
                                    reinterpret_cast<void**>(webBrowser.Receive())),
              S_OK);
    HWND handle = nullptr;
    ASSERT_EQ(webBrowser->get_HWND(&handle), S_OK);
    EXPECT_EQ(handle, frame);
    const ComPtr<IOleCommandTarget> commands = Query<IOleCommandTarget>(webBrowser.Get());
    EXPECT_EQ(commands->Exec(&CGID_MSHTML, IDM_BEGINUSERACTION, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(commands->Exec(&CGID_MSHTML, IDM_ENDUSERACTION, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr),
              E_FAIL);
    // Each command is noted by its number, the one that fails as well.
    EXPECT_THAT(page.Browser().Journal(), ElementsAre(u"exec MSHTML 2432", u"exec MSHTML 2433"));

    const ComPtr<ControlSite> site = ControlSite::Create(document);
    ComPtr<IOleWindow> shell;
    ASSERT_EQ(
        site->QueryService(SID_SShellBrowser, IOleWindow::kIid, reinterpret_cast<void**>(shell.Receive())),
        S_OK);
    ASSERT_EQ(shell->GetWindow(&handle), S_OK);
    EXPECT_EQ(handle, tab);
    // A service id the site does not know is refused, even though the interface asked for is one
    // it has just handed out.
    EXPECT_EQ(site->QueryService(GUID_NULL, IOleWindow::kIid, reinterpret_cast<void**>(shell.Receive())),
              E_NOINTERFACE);
}

TEST(PageModel, ObjectsOutliveTheirPageSafely) {
    // Declared outside the block, these pointers still hold their objects after the page has been
    // destroyed at its end.
    ComPtr<Element> kept;
    ComPtr<IHTMLWindow2> frame;
    {
        PageFixture page;
        kept = page.Document(u"_zorclient._zormsg").GetElementById(u"MsgLayer");
        frame = &page.Frame(u"_zorclient._zormsg");
        // The parent window's globals refer to the child window too, so it is held from the page's
        // side as well as by the test when the page goes.
        page.Frame(u"_zorclient").Globals().Set(u"self", VARIANT(static_cast<IDispatch*>(frame.Get())));
    }
    // The page is gone: parents read null and calls fail cleanly.
    EXPECT_EQ(kept->click(), E_FAIL);
    ComPtr<IHTMLWindow2> parent;
    ASSERT_EQ(frame->get_parent(parent.Receive()), S_OK);
    // With its parent gone the frame answers as a top window does, with itself and not with null.
    EXPECT_EQ(parent.Get(), frame.Get());
    ComPtr<IHTMLDocument2> document;
    // The document can still be reached through its window, but calls that need the browser fail:
    // there is no jar left to take the cookie, and nothing to run the script.
    ASSERT_EQ(frame->get_document(document.Receive()), S_OK);
    EXPECT_EQ(document->put_cookie(BSTR(u"a=b")), E_FAIL);
    EXPECT_EQ(frame->execScript(BSTR(u"x()"), BSTR(u"JScript"), nullptr), E_FAIL);
}

}  // namespace
}  // namespace platform
