// Pages as the browser loads them with the real engine: scripts in order, frames that see each other,
// objects created by class id, load and unload handlers, navigation with its scheme check, and timers on the
// message loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/call_scope.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/script_object.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "script_fixture.h"
#include "support/allocated_bytes.h"

namespace scripttest {
namespace {

using platform::ComPtr;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr GUID kThingClass = platform::MakeGuid("{5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58}");
constexpr GUID kKeeperClass = platform::MakeGuid("{0E6C2A1B-7D34-4F95-8B20-C4A9E1D3F672}");

// The test's object, made by the class kThingClass for the pages while this lives; the registration holds it
// too.
struct RegisteredThing {
    const ComPtr<Counted> thing = Counted::Create();
    const platform::ScopedClassRegistration thingClass{
        kThingClass, u"Test.Thing.1",
        [thing = thing](const IID& iid, void** object) { return thing->QueryInterface(iid, object); }};
};

// And a script object of the client's that pages make by the class kKeeperClass, to keep what they give it.
struct RegisteredThingAndKeeper : RegisteredThing {
    const ComPtr<platform::ScriptObject> keeper = platform::ScriptObject::Create();
    const platform::ScopedClassRegistration keeperClass{
        kKeeperClass, u"Test.Keeper.1",
        [keeper = keeper](const IID& iid, void** object) { return keeper->QueryInterface(iid, object); }};

    // A page that makes the thing and the keeper, then runs `script`.
    static std::u16string Page(std::u16string_view script) {
        return u"<html><body><object id='thing' "
               u"classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>"
               u"<object id='keeper' classid='clsid:0E6C2A1B-7D34-4F95-8B20-C4A9E1D3F672'></object><script>" +
               std::u16string(script) + u"</script></body></html>";
    }
};

class ScriptWindows : public ScriptPageTest {
protected:
    ScriptWindows() {
        Serve(u"start.html",
              u"<html><head><script>var order = ['head'];</script></head>"
              u"<frameset cols='*,*' onload=\"order.push('loaded')\">"
              u"<frame name='a' src='a.html'><frame name='b' src='b.html'></frameset></html>");
        Serve(u"a.html",
              u"<html><head><script>var fromA = 'A'; function twice(x) { return 2 * x; }"
              u" top.order.push('a');</script></head><body onunload=\"top.order.push('a unloaded')\">"
              u"<div id='x'>text</div></body></html>");
        Serve(u"b.html",
              u"<html><body><script>var early = typeof fromB;</script><script src='b.js'></script>"
              u"<script>top.order.push('b ' + fromB);</script></body></html>");
        Serve(u"b.js", u"var fromB = 'external';");
        Open(u"start.html");
    }
};

TEST_F(ScriptWindows, ScriptsRunInDocumentOrderThenOnload) {
    EXPECT_EQ(Text(u"order.join(',')"), u"head,a,b external,loaded");
    EXPECT_EQ(Text(Frame(u"b"), u"early"), u"undefined");
}

TEST_F(ScriptWindows, FramesSeeEachOtherByName) {
    platform::Window& b = Frame(u"b");
    EXPECT_EQ(Text(b, u"parent.a.fromA + top.frames['a'].fromA + window.parent.frames[0].fromA"), u"AAA");
    EXPECT_EQ(Text(b, u"[self === window, top === parent, top.frames.length, parent.a.twice(4)]"),
              u"true,true,2,8");
    // Each window has a scope of its own.
    EXPECT_EQ(Text(b, u"typeof fromA"), u"undefined");
    // The client reaches a window's globals and frames through the window, by name.
    VARIANT result;
    ASSERT_EQ(platform::InvokeByName(static_cast<IHTMLWindow2*>(&Frame(u"a")), u"twice",
                                     {VARIANT(int32_t{21})}, &result),
              S_OK);
    EXPECT_EQ(result.lVal(), 42);
    ASSERT_EQ(platform::GetPropertyByName(static_cast<IHTMLWindow2*>(&Frame(u"a")), u"fromA", &result), S_OK);
    EXPECT_EQ(result.bstrVal(), u"A");
    EXPECT_EQ(platform::GetPropertyByName(static_cast<IHTMLWindow2*>(&Frame(u"a")), u"missing", &result),
              DISP_E_UNKNOWNNAME);
}

TEST_F(ScriptWindows, ScriptWorksOnTheDocument) {
    platform::Window& a = Frame(u"a");
    Run(a,
        u"var x = document.getElementById('x'); x.innerHTML = '<b>bold</b>'; x.style.display = 'none';"
        u"x.setAttribute('data-state', 'on'); x.marker = 5;");
    platform::Element* x = a.GetDocument()->GetElementById(u"x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->InnerHtml(), u"<B>bold</B>");
    EXPECT_EQ(x->Attribute(u"data-state"), u"on");
    // An expando of an element is one of its attributes, which another script reads back.
    EXPECT_EQ(Text(a, u"document.getElementById('x').marker"), u"5");
    EXPECT_EQ(
        Text(a,
             u"[document.all.length > 3, document.body.tagName, document.getElementsByTagName('div').length,"
             u" document.getElementById('x').style.display]"),
        u"true,BODY,1,none");
    // document.write builds the window's next page.
    Run(a,
        u"document.open(); document.write('<html><body><p id=\"w\">written</p></body></html>'); "
        u"document.close();");
    ASSERT_TRUE(a.GetDocument()->GetElementById(u"w"));
    EXPECT_THAT(platform::ToUtf8(Text(u"order.join(',')")), HasSubstr("a unloaded"));
}

// A page stands in for a plug-in by giving its element methods: the client calls them through the
// element's IDispatch as it would the plug-in's, and script through the element; an expando that holds
// no function is no method.
TEST_F(ScriptWindows, MethodsThatScriptGivesAnElementAreCalledThroughItsDispatch) {
    platform::Window& a = Frame(u"a");
    Run(a,
        u"var x = document.getElementById('x'); x.greet = function (who) { return 'hello ' + who; };"
        u"x.marker = 5;");
    platform::Element* x = a.GetDocument()->GetElementById(u"x");
    ASSERT_TRUE(x);
    IDispatch* element = static_cast<IHTMLElement*>(x);
    VARIANT result;
    ASSERT_EQ(platform::InvokeByName(element, u"greet", {VARIANT(BSTR(u"client"))}, &result), S_OK);
    EXPECT_EQ(result.bstrVal(), u"hello client");
    EXPECT_EQ(Text(a, u"document.getElementById('x').greet('page')"), u"hello page");
    EXPECT_EQ(platform::InvokeByName(element, u"marker", {}, &result), DISP_E_MEMBERNOTFOUND);
    ASSERT_EQ(platform::GetPropertyByName(element, u"marker", &result), S_OK);
    EXPECT_EQ(result.lVal(), 5);
    EXPECT_EQ(platform::InvokeByName(element, u"missing", {}, &result), DISP_E_UNKNOWNNAME);
}

// A frame's script objects are its own, one for each element; another frame that keeps one keeps it past the
// frame's page, whose realm takes along only its relations.
TEST_F(ScriptWindows, AnElementKeptByAnotherFrameOutlivesThePagesRealm) {
    platform::Window& a = Frame(u"a");
    Run(a, u"top.kept = document.getElementById('x'); top.keptAgain = document.all.x;");
    EXPECT_EQ(Text(u"kept === keptAgain"), u"true");
    browser->Navigate(a, u"about:blank", false);
    EXPECT_EQ(Text(u"kept.id + ' ' + (kept === keptAgain)"), u"x true");
    Run(u"kept = keptAgain = null;");
}

TEST_F(ScriptWindows, NavigationTakesOnlyWebAddresses) {
    platform::Window& b = Frame(u"b");
    browser->ClearJournal();
    Run(b, u"location.href = 'b.html?again'");
    EXPECT_THAT(browser->Journal(), Contains(u"navigate top.b http://pages.test/b.html?again"));
    Run(b, u"window.location = 'a.html'");
    EXPECT_THAT(browser->Journal(), Contains(u"navigate top.b http://pages.test/a.html"));

    browser->ClearJournal();
    EXPECT_EQ(Text(u"window.open('file:///etc/passwd', 'w')"), u"null");
    Run(u"top.location = 'mailto:someone@example.com'");
    EXPECT_EQ(Top().GetDocument()->Url(), u"http://pages.test/start.html");
    EXPECT_THAT(Traced(), HasSubstr("refused to open file:///etc/passwd"));
    EXPECT_THAT(Traced(), HasSubstr("refused to open mailto:someone@example.com"));
    EXPECT_THAT(browser->Journal(), Contains(u"open file:///etc/passwd name=w (refused)"));
}

// A page of one folder whose frames hold a page of the same folder ("a"), an empty document ("b") and a page
// of another folder ("c").
class ScriptNavigation : public ScriptPageTest {
protected:
    ScriptNavigation() {
        Serve(u"app/main.html",
              u"<html><frameset cols='*,*,*'><frame name='a' src='a.html'><frame name='b'>"
              u"<frame name='c' src='../other/c.html'></frameset></html>");
        Serve(u"app/a.html", u"<html><body>a</body></html>");
        Serve(u"other/c.html",
              u"<html><head><script>function replaceB() { top.b.location.replace('next.html'); }</script>"
              u"</head><body onclick=\"top.b.location.replace('next.html?clicked')\">c</body></html>");
        Serve(u"app/next.html", u"<html><body>next</body></html>");
        Serve(u"other/next.html", u"<html><body>next</body></html>");
    }

    // The address of the window's document: a frame by path, else a top-level window by name.
    std::u16string AddressOf(std::u16string_view window) {
        platform::Window* found = Top().FrameAt(window);
        if (!found) found = browser->FindTopLevelWindow(window);
        return found && found->GetDocument() ? found->GetDocument()->Url() : u"(none)";
    }
};

// A relative address is the calling script's, whatever window it navigates; a frame's src stays its
// element's, as in a browser.
TEST_F(ScriptNavigation, ARelativeAddressFromScriptIsRelativeToTheCallersDocument) {
    struct Case {
        std::u16string_view caller;
        std::u16string_view code;
        std::u16string_view target;
        std::u16string_view address;
    };
    const Case cases[] = {
        {u"a", u"top.b.location.replace('next.html?r')", u"b", u"app/next.html?r"},
        {u"c", u"top.a.location.replace('next.html')", u"a", u"other/next.html"},
        {u"c", u"top.b.location.assign('next.html')", u"b", u"other/next.html"},
        {u"c", u"top.b.location.href = 'next.html'", u"b", u"other/next.html"},
        {u"c", u"top.b.location = 'next.html'", u"b", u"other/next.html"},
        {u"c", u"top.b.navigate('next.html')", u"b", u"other/next.html"},
        {u"c", u"top.b.open('next.html', 'w')", u"w", u"other/next.html"},
        {u"c", u"setTimeout(function () { top.b.location.replace('next.html?later'); }, 0)", u"b",
         u"other/next.html?later"},
        {u"a", u"top.c.replaceB()", u"b", u"app/next.html"},
        // A handler that script fires runs as its own page's script.
        {u"a", u"top.c.document.body.click()", u"b", u"other/next.html?clicked"},
        {u"c", u"parent.document.getElementsByTagName('frame')[1].src = 'next.html'", u"b", u"app/next.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.code));
        Open(u"app/main.html");
        ASSERT_EQ(AddressOf(u"b"), u"about:blank");
        EXPECT_EQ(browser->RunScript(Frame(c.caller), c.code, u"JScript", nullptr), S_OK) << Traced();
        browser->RunPendingWork();
        EXPECT_EQ(AddressOf(c.target), std::u16string(kBase) + std::u16string(c.address));
    }
}

// With no script running, the client's call is its page's: a function it calls through the window runs as
// that window's script, and a location it moves itself resolves against the location's own document.
TEST_F(ScriptNavigation, TheClientCallsResolveAgainstTheWindowItCalls) {
    Open(u"app/main.html");
    VARIANT result;
    ASSERT_EQ(platform::InvokeByName(static_cast<IHTMLWindow2*>(&Frame(u"c")), u"replaceB", {}, &result),
              S_OK);
    EXPECT_EQ(AddressOf(u"b"), std::u16string(kBase) + u"other/next.html");

    ComPtr<IHTMLLocation> location;
    ASSERT_EQ(Frame(u"a").get_location(location.Receive()), S_OK);
    ASSERT_EQ(location->replace(BSTR(u"next.html")), S_OK);
    EXPECT_EQ(AddressOf(u"a"), std::u16string(kBase) + u"app/next.html");
}

// window.open with a name finds a frame of that name as a browser does, and a modal dialog's address is
// the calling script's page's.
TEST_F(ScriptNavigation, OpenFindsAFrameByNameAndAModalDialogResolvesAgainstItsCaller) {
    std::u16string dialog;
    browser->SetModalDialogHandler(
        [&](platform::Window&, std::u16string_view url, const VARIANT&, const VARIANT&, VARIANT*) {
            dialog = url;
            return S_OK;
        });
    struct Case {
        std::u16string_view caller;
        std::u16string_view code;
        std::u16string_view target;  // the window that shows the address, or "dialog"
        std::u16string_view address;
    };
    const Case cases[] = {
        {u"c", u"window.open('next.html', 'b')", u"b", u"other/next.html"},
        {u"a", u"top.c.open('next.html?frame', 'b')", u"b", u"app/next.html?frame"},
        {u"a", u"top.c.open('next.html?self', '_self')", u"c", u"app/next.html?self"},
        {u"c", u"window.open('next.html?top', 'w')", u"w", u"other/next.html?top"},
        {u"c", u"showModalDialog('pick.html')", u"dialog", u"other/pick.html"},
        {u"a", u"top.c.showModalDialog('pick.html?a')", u"dialog", u"app/pick.html?a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.code));
        Open(u"app/main.html");
        dialog.clear();
        EXPECT_EQ(browser->RunScript(Frame(c.caller), c.code, u"JScript", nullptr), S_OK) << Traced();
        browser->RunPendingWork();
        EXPECT_EQ(c.target == u"dialog" ? dialog : AddressOf(c.target),
                  std::u16string(kBase) + std::u16string(c.address));
    }
    EXPECT_EQ(browser->TopLevelWindows().size(), 2u) << "only the window named w was opened";
}

// What script asks of a location, a window or the history takes place once the outermost call has returned,
// as a browser queues it: the page that asked is still there until then, a later navigation of the same
// window replaces an earlier one, and a window closed meanwhile reads as closed at once.
TEST_F(ScriptNavigation, ANavigationTakesPlaceOnceTheOutermostCallHasReturned) {
    const std::u16string base(kBase);
    Open(u"app/main.html");
    EXPECT_EQ(
        Text(Frame(u"a"), u"(function () { location.href = 'next.html?first'; return document.URL; })()"),
        base + u"app/a.html");
    EXPECT_EQ(AddressOf(u"a"), base + u"app/next.html?first");
    browser->ClearJournal();
    Run(Frame(u"a"), u"location.href = 'next.html?dropped'; location.replace('next.html?second')");
    EXPECT_EQ(AddressOf(u"a"), base + u"app/next.html?second");
    EXPECT_THAT(browser->Journal(),
                ::testing::ElementsAre(u"replace top.a " + base + u"app/next.html?second"));

    // The history moves back to a's first page once the call is over, not inside it.
    EXPECT_EQ(Text(Frame(u"a"), u"(function () { history.back(); return document.URL; })()"),
              base + u"app/next.html?second");
    EXPECT_EQ(AddressOf(u"a"), base + u"app/a.html");

    Serve(u"app/closing.html", u"<html><body>closing</body></html>");
    const ComPtr<platform::Window> opened = browser->OpenWindow(Top(), u"app/closing.html", u"w", u"", false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Text(u"(function () { var w = window.open('', 'w'); w.close(); return w.closed; })()"),
              u"true");
    EXPECT_TRUE(opened->IsClosed());
    EXPECT_EQ(browser->FindTopLevelWindow(u"w"), nullptr);
}

// A link whose click handler navigates its own page away: the page, its document and the link stay until
// the click is over, and the link's own address then takes the handler's place.
TEST_F(ScriptNavigation, AClickWhoseHandlerNavigatesItsPageAwayEndsOnThePageItLeaves) {
    Serve(u"app/links.html",
          u"<html><body><a id='go' href='next.html?link' onclick=\"location.href = 'next.html?handler'\">"
          u"go</a></body></html>");
    Open(u"app/main.html");
    Frame(u"a").Navigate(std::u16string(kBase) + u"app/links.html", false);
    platform::Element* link = Frame(u"a").GetDocument()->GetElementById(u"go");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->click(), S_OK);
    EXPECT_EQ(AddressOf(u"a"), std::u16string(kBase) + u"app/next.html?link");
}

// Content with frames goes in frame by frame, each frame's page loading (and running its script) before the
// next goes in: the first one's script writes a new page in place of the one the content goes into.
TEST_F(ScriptNavigation, ContentWhoseFirstFrameWritesANewPageInPlaceOfItsOwnLeavesTheNewPage) {
    Serve(u"writer.html",
          u"<html><body><script>parent.document.open(); parent.document.write('<html><body><p>new</p></body>"
          u"</html>'); parent.document.close();</script></body></html>");
    Serve(u"host.html", u"<html><body><div id='d'></div></body></html>");
    const std::u16string_view frames =
        u"\"<iframe src='writer.html'></iframe><iframe src='writer.html'></iframe>\"";
    for (const std::u16string_view put :
         {u"el.innerHTML = CONTENT", u"el.insertAdjacentHTML('beforeEnd', CONTENT)",
          u"el.insertAdjacentHTML('afterEnd', CONTENT)"}) {
        SCOPED_TRACE(platform::ToUtf8(put));
        Open(u"host.html");
        // Only the element is kept, so that nothing but the call holds the page it goes into.
        std::u16string code = u"var el = (function () { return document.getElementById('d'); })(); ";
        code += put;
        code.replace(code.find(u"CONTENT"), 7, frames);
        Run(code);
        EXPECT_EQ(Text(u"document.body.innerHTML"), u"<P>new</P>");
    }
}

// A frame's unload handler takes the frame out of its page again while it is being taken out.
TEST_F(ScriptNavigation, AFrameWhoseUnloadHandlerTakesItOutAgainGoesOnce) {
    Serve(u"leaver.html",
          u"<html><body onunload=\"top.unloads = (top.unloads || 0) + 1;"
          u" parent.document.getElementById('d').innerHTML = ''\">leaving</body></html>");
    Serve(u"host.html", u"<html><body><div id='d'><iframe src='leaver.html'></iframe></div></body></html>");
    Open(u"host.html");
    ASSERT_EQ(Text(u"frames.length"), u"1");
    Run(u"document.getElementById('d').innerHTML = 'gone'");
    EXPECT_EQ(Text(u"frames.length + ' ' + unloads + ' ' + document.body.innerText"), u"0 1 gone");
}

// As a page goes, the unload handler of its first frame takes the second one out of the page.
TEST_F(ScriptNavigation, AFrameThatAnotherFramesUnloadHandlerTakesOutAsThePageGoesUnloadsOnce) {
    Serve(u"leaver.html",
          u"<html><body onunload=\"parent.document.getElementById('d').innerHTML = ''\">first</body></html>");
    Serve(u"second.html", u"<html><body onunload=\"alert('second unloaded')\">second</body></html>");
    Serve(u"host.html",
          u"<html><body><div id='d'><iframe src='leaver.html'></iframe><iframe src='second.html'></iframe>"
          u"</div></body></html>");
    Open(u"host.html");
    ASSERT_EQ(Text(u"frames.length"), u"2");
    Open(u"app/a.html");
    EXPECT_EQ(std::ranges::count(browser->Journal(), u"alert second unloaded"), 1);
}

TEST_F(ScriptWindows, AWindowThatClosesItselfAsItsOwnOpenerIsFreed) {
    Serve(u"last.html", u"<html><body>last request</body></html>");
    platform::WeakRef<platform::Window> opened;
    {
        const ComPtr<platform::Window> window =
            browser->OpenWindow(Top(), u"last.html", u"hidden", u"", false);
        ASSERT_TRUE(window);
        opened = window->Weak();
        Run(*window, u"window.opener = window.self; self.close ();");
        EXPECT_TRUE(window->IsClosed());
    }
    EXPECT_EQ(opened.Get(), nullptr);
}

TEST_F(ScriptWindows, ObjectsComeFromTheirClassAndAreNamedById) {
    const RegisteredThing registered;
    const ComPtr<Counted>& thing = registered.thing;
    Serve(u"objects.html",
          u"<html><body><object id='thing' classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>"
          u"<object id='broken' classid='clsid:not-a-class'></object>"
          u"<script>var pinged = thing.ping();</script></body></html>");
    browser->Navigate(Frame(u"a"), u"objects.html", false);
    EXPECT_EQ(Text(Frame(u"a"), u"pinged + ',' + document.getElementById('thing').object.ping()"), u"7,7");
    EXPECT_THAT(Traced(), HasSubstr("clsid:not-a-class"));
    // The page goes: so do its references to the object.
    browser->Navigate(Frame(u"a"), u"about:blank", false);
    EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's
}

// A document that script writes into a window takes the window's global scope as it is, as document.open
// does in a browser: the variables and navigator expandos of the page before stay, the objects that page
// named go, and are let go. Going back and forth in the history loads each page again, each in a scope of
// its own: the written one runs its onload again.
TEST_F(ScriptWindows, ADocumentWrittenIntoAWindowKeepsItsScopeButNotThePagesObjects) {
    const RegisteredThing registered;
    const ComPtr<Counted>& thing = registered.thing;
    Serve(u"objects.html",
          u"<html><body><object id='thing' classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>"
          u"<script>var kept = 'old'; navigator.mark = 'marked';</script></body></html>");
    platform::Window& a = Frame(u"a");
    browser->Navigate(a, u"objects.html", false);
    const auto write = [&] {
        Run(u"(function (d) { d.open(); d.write('<html><body onload=\"top.loads = (top.loads || 0) + 1;"
            u" seen = typeof kept\"><p id=\"w\"></p></body></html>'); d.close(); })(frames.a.document);");
    };
    write();
    ASSERT_TRUE(a.GetDocument()->GetElementById(u"w"));
    EXPECT_EQ(Text(a, u"[kept, navigator.mark, typeof thing, seen, top.loads].join()"),
              u"old,marked,undefined,string,1");
    EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's

    ASSERT_TRUE(browser->TraverseHistory(-1));
    EXPECT_EQ(Text(a, u"[kept, typeof seen, typeof thing].join()"), u"old,undefined,object");
    ASSERT_TRUE(browser->TraverseHistory(1));
    ASSERT_TRUE(a.GetDocument()->GetElementById(u"w"));
    EXPECT_EQ(Text(a, u"[typeof kept, typeof navigator.mark, seen, top.loads].join()"),
              u"undefined,undefined,undefined,2");
    EXPECT_EQ(thing->References(), 2u);
}

// An object the page named over a name its scope had (a built-in, a method of the window, a variable of
// the page's own, a member of the window that takes it) leaves that name as it was before the object came,
// for the document written next, and is let go.
TEST_F(ScriptWindows, ADocumentWrittenIntoAWindowHasTheNamesThePagesObjectsHid) {
    const RegisteredThing registered;
    const ComPtr<Counted>& thing = registered.thing;
    const struct {
        const char16_t* id;
        const char16_t* script;  // of the page before, ahead of the object
        const char16_t* seen;    // what the written document reads
        const char16_t* value;
        bool letGo = true;
    } cases[] = {
        {u"Math", u"", u"Math.max(1, 2)", u"2"},
        {u"focus", u"", u"typeof focus", u"function"},
        {u"thing", u"var thing = 'mine';", u"thing", u"mine"},
        // Named twice: the first object's name keeps what it hid.
        {u"Math",
         u"document.write(\"<object id='Math' "
         u"classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>\");",
         u"Math.max(1, 2)", u"2"},
        // Not the scope's prototype, which everything the scope inherits comes through.
        {u"__proto__", u"", u"typeof toString", u"function"},
        // The window keeps its opener from page to page.
        {u"opener", u"", u"opener === window.opener", u"true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.id));
        Serve(u"named.html",
              u"<html><body><script>" + std::u16string(c.script) + u"</script><object id='" +
                  std::u16string(c.id) +
                  u"' classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object></body></html>");
        platform::Window& a = Frame(u"a");
        browser->Navigate(a, std::u16string(kBase) + u"named.html", false);
        ASSERT_GT(thing->References(), 2u);
        Run(u"(function (d) { d.open(); d.write('<html><body><script>var seen = String(" +
            std::u16string(c.seen) + u");</script></body></html>'); d.close(); })(frames.a.document);");
        EXPECT_EQ(Text(a, u"seen"), c.value) << Traced();
        if (c.letGo) {
            EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's
        }
    }
}

// A page that makes its object again and again (its markup set anew) names it each time: the window keeps
// no more for it than for one, however long the page lives.
TEST_F(ScriptWindows, AnObjectMadeAgainAndAgainIsNamedOnce) {
    const RegisteredThing registered;
    Run(Frame(u"a"), u"var id = new Array(1 << 15).join('x'); var x = document.getElementById('x');");
    const auto remake = [&] {
        Run(Frame(u"a"),
            u"for (var i = 0; i < 50; ++i) x.innerHTML = \"<object id='\" + id + \"' "
            u"classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>\";");
    };
    remake();
    const size_t before = testsupport::AllocatedBytes();
    for (int i = 0; i < 4; ++i)
        remake();
    // 200 names of 64 KB would be 13 MB.
    EXPECT_LT(testsupport::AllocatedBytes() - std::min(before, testsupport::AllocatedBytes()),
              size_t{4} << 20);
    EXPECT_EQ(Text(Frame(u"a"), u"typeof this[id]"), u"object");
}

TEST_F(ScriptWindows, AnObjectThatHoldsItsPagesScriptLetsThePageGo) {
    // As a chart object holds its page's chart script: the object holds a script object, whose function
    // sees the page's scope, which names the object and the page's other objects.
    const RegisteredThingAndKeeper registered;
    const ComPtr<Counted>& thing = registered.thing;
    const ComPtr<platform::ScriptObject>& keeper = registered.keeper;
    Serve(u"kept.html",
          RegisteredThingAndKeeper::Page(
              u"var label = 'kept '; keeper.kept = {ping: function () { return label + thing.ping(); }};"));
    browser->Navigate(Frame(u"a"), u"kept.html", false);
    const VARIANT kept = keeper->Get(u"kept");
    ASSERT_EQ(kept.vt(), VT_DISPATCH);
    VARIANT result;
    ASSERT_EQ(platform::InvokeByName(kept.pdispVal(), u"ping", {}, &result), S_OK);
    EXPECT_EQ(result.bstrVal().Text(), u"kept 7");

    browser->Navigate(Frame(u"a"), u"about:blank", false);
    EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's
    // The page's script has gone with its page.
    EXPECT_NE(platform::InvokeByName(kept.pdispVal(), u"ping", {}, &result), S_OK);
}

// Wherever in its scope the page put an object, the scope lets go of it when the page goes: under a symbol,
// behind a fixed accessor of a frozen scope, or in a prototype the page gave its scope; and the scope is
// emptied by the heap's own means, which a page that changed the built-ins it would use cannot stop.
TEST_F(ScriptWindows, APageLetsGoOfWhatItsScopeHeldHoweverItHeldIt) {
    const struct {
        const char* name;
        const char16_t* script;
    } cases[] = {
        {"symbol", u"this[Symbol('held')] = thing;"},
        {"frozen accessor",
         u"Object.defineProperty(this, 'held', {get: (function (t) { return function () { return t; }; "
         u"})(thing)"
         u"}); Object.freeze(this);"},
        {"prototype", u"Object.setPrototypeOf(this, {held: thing});"},
        {"changed built-ins",
         u"Object.getOwnPropertyNames = function () { return []; };"
         u"Reflect.ownKeys = function () { return []; };"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegisteredThingAndKeeper registered;
        const ComPtr<Counted>& thing = registered.thing;
        const ComPtr<platform::ScriptObject>& keeper = registered.keeper;
        Serve(u"held.html",
              RegisteredThingAndKeeper::Page(u"keeper.kept = {ping: function () { return thing.ping(); }};" +
                                             std::u16string(c.script)));
        // The frame may show a blank page by now: the address in full.
        browser->Navigate(Frame(u"a"), std::u16string(kBase) + u"held.html", false);
        const VARIANT kept = keeper->Get(u"kept");
        ASSERT_EQ(kept.vt(), VT_DISPATCH);
        EXPECT_GT(thing->References(), 2u);

        browser->Navigate(Frame(u"a"), u"about:blank", false);
        EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's
        // The page's script has gone with its page.
        VARIANT result;
        EXPECT_NE(platform::InvokeByName(kept.pdispVal(), u"ping", {}, &result), S_OK);
    }
}

// A page that goes lets go of an object that only a cycle of its script still holds, whoever ran the script
// that made the cycle: the page itself, or the client calling a function of the page on its own.
TEST_F(ScriptWindows, AnObjectThatOnlyACycleOfThePageHoldsGoesWithThePage) {
    const RegisteredThingAndKeeper registered;
    const ComPtr<Counted>& thing = registered.thing;
    const ComPtr<platform::ScriptObject>& keeper = registered.keeper;
    const struct {
        const char* name;
        std::u16string_view script;
        bool clientCalls;
    } cases[] = {
        {"the page's own script", u"var held = {thing: thing}; held.self = held;", false},
        {"a function the client calls",
         u"keeper.kept = {hold: function () { var held = {thing: thing}; held.self = held; }};", true},
        {"a function the client calls, kept by the page",
         u"keeper.kept = {hold: function () { var h = {thing: thing}; h.self = h; window.h = h; }};", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const std::u16string page = u"cycle" + platform::ToU16(&each - cases) + u".html";
        Serve(page, RegisteredThingAndKeeper::Page(each.script));
        browser->Navigate(Frame(u"a"), std::u16string(kBase) + page, false);
        if (each.clientCalls) {
            const VARIANT kept = keeper->Get(u"kept");
            ASSERT_EQ(kept.vt(), VT_DISPATCH);
            VARIANT result;
            ASSERT_EQ(platform::InvokeByName(kept.pdispVal(), u"hold", {}, &result), S_OK);
        }
        EXPECT_GT(thing->References(), 2u);
        browser->Navigate(Frame(u"a"), u"about:blank", false);
        EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's
    }

    // A function of the page that the client kept past the page holds the object; once the client lets go
    // of it, the next page that goes takes the object along, though that page held nothing of its own.
    Serve(u"kept.html",
          RegisteredThingAndKeeper::Page(
              u"keeper.kept = (function (t) { return {ping: function () { return t.ping(); }}; })(thing);"));
    Serve(u"plain.html", u"<html><body><script>var plain = 1;</script></body></html>");
    browser->Navigate(Frame(u"b"), std::u16string(kBase) + u"plain.html", false);
    browser->Navigate(Frame(u"a"), std::u16string(kBase) + u"kept.html", false);
    browser->Navigate(Frame(u"a"), u"about:blank", false);
    EXPECT_GT(thing->References(), 2u);
    keeper->Set(u"kept", VARIANT());
    browser->Navigate(Frame(u"b"), u"about:blank", false);
    EXPECT_EQ(thing->References(), 2u);
}

// A frame set unloads as one tree: its frames' pages let go of what they held, what only a collection frees
// (an object that refers to itself) included, though the frame set's window has no script of its own.
TEST_F(ScriptWindows, AFrameTreeLetsGoOfWhatEachOfItsPagesHeld) {
    const RegisteredThing registered;
    const ComPtr<Counted>& thing = registered.thing;
    Serve(u"nest.html",
          u"<html><frameset rows='*,*'><frame name='inner' src='held.html'>"
          u"<frame name='other' src='held.html'></frameset></html>");
    Serve(u"held.html",
          u"<html><body><object id='thing' classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>"
          u"<script>var held = {thing: thing}; held.self = held;</script>"
          u"</body></html>");
    browser->Navigate(Frame(u"a"), u"nest.html", false);
    EXPECT_EQ(Text(Frame(u"a.inner"), u"held.self.thing.ping()"), u"7");
    EXPECT_GT(thing->References(), 2u);
    browser->Navigate(Frame(u"a"), u"about:blank", false);
    EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's

    // Both frames navigated by one call of script: their pages are let go once the call has returned, in
    // one collection, which the navigations queue for the message loop's next turn.
    Serve(u"plain.html", u"<html><body></body></html>");
    browser->Navigate(Frame(u"a"), u"held.html", false);
    browser->Navigate(Frame(u"b"), u"held.html", false);
    EXPECT_GT(thing->References(), 3u);
    Run(u"frames.a.location.href = 'plain.html'; frames.b.location.href = 'plain.html';");
    EXPECT_TRUE(platform::TasksAwaitLoop());
    { const platform::CallScope turn; }
    EXPECT_EQ(thing->References(), 2u);

    // A document that script writes in place of the frame set keeps the window's scope; the frames' pages go.
    browser->Navigate(Frame(u"a"), std::u16string(kBase) + u"nest.html", false);
    EXPECT_EQ(Text(Frame(u"a.inner"), u"held.self.thing.ping()"), u"7");
    Run(u"(function (d) { d.open(); d.write('<html><body></body></html>'); d.close(); "
        u"})(frames.a.document);");
    EXPECT_EQ(thing->References(), 2u);
}

// A page loaded again, the same text at the same address, starts with none of the script state of the page
// before it.
TEST_F(ScriptWindows, APageLoadedAgainStartsAfresh) {
    Run(Frame(u"a"), u"fromA = 'changed'; var added = 1;");
    browser->Navigate(Frame(u"a"), u"a.html", false);
    EXPECT_EQ(Text(Frame(u"a"), u"fromA + ' ' + typeof added"), u"A undefined");
}

// A page loaded again runs its scripts as the first load did, though the text is compiled once: their
// functions live in the new page's scope, the variables they declare can be deleted as a page's can, and an
// error is reported each time at its line.
TEST_F(ScriptWindows, APageLoadedAgainRunsItsScriptsInItsOwnScope) {
    Serve(u"again.html",
          u"<html><body><script>var loads = 1; function seen() { return typeof window.marker + ' ' + loads; }"
          u"</script><script>\nnoSuchFunction();</script></body></html>");
    for (const std::u16string_view frame : {u"a", u"b", u"a"}) {
        browser->Navigate(Frame(frame), u"again.html", false);
        EXPECT_EQ(Text(Frame(frame), u"seen()"), u"undefined 1") << platform::ToUtf8(frame);
        Run(Frame(frame), u"window.marker = 1;");
        EXPECT_EQ(Text(Frame(frame), u"seen() + ' ' + (delete loads) + ' ' + typeof loads"),
                  u"number 1 true undefined");
    }
    const std::string traced = Traced();
    size_t reported = 0;
    for (size_t at = traced.find("noSuchFunction"); at != std::string::npos;
         at = traced.find("noSuchFunction", at + 1)) {
        ++reported;
        EXPECT_NE(traced.find("line 2", at), std::string::npos);
    }
    EXPECT_EQ(reported, 3u);
}

// A client object that, called from a page's script, runs script of its own in a window: a call nested in
// another, as the client's handlers evaluate script while the page's script waits for them.
class Reentrant final : public platform::ComObject<Reentrant, IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        dispids[0] = names[0] == u"run" ? 1 : DISPID_UNKNOWN;
        return dispids[0] == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    // "run", as a method only: runs the code in the window.
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS&, VARIANT*) override {
        if (dispid != 1 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        platform::Window* target = window.Get();
        return target ? target->execScript(BSTR(code), BSTR(u"JScript"), nullptr) : E_FAIL;
    }

    platform::WeakRef<platform::Window> window;
    std::u16string code;
};

// The client, called from the page's script, runs script of its own that reaches an object of the page; once
// the page has gone, nothing of that nested call holds the object any more.
TEST_F(ScriptWindows, WhatACallNestedInThePagesScriptMadeGoesWithThePage) {
    const RegisteredThing registered;
    const ComPtr<Counted>& thing = registered.thing;
    Serve(u"nested.html",
          u"<html><body><object id='thing' classid='clsid:5B1F7A90-2C43-4E8D-9F61-0A7C3D2E4B58'></object>"
          u"<script>function outer(client) { client.run(); }</script></body></html>");
    Open(u"nested.html");
    ComPtr<Reentrant> client;
    ASSERT_EQ(platform::CreateComObject(&client), S_OK);
    client->window = Top().Weak();
    client->code = u"var seen = thing; seen.ping();";
    VARIANT result;
    ASSERT_EQ(platform::InvokeByName(static_cast<IHTMLWindow2*>(&Top()), u"outer",
                                     {VARIANT(static_cast<IDispatch*>(client.Get()))}, &result),
              S_OK);
    Top().Navigate(u"start.html", false);
    EXPECT_EQ(Top().GetDocument()->Url(), std::u16string(kBase) + u"start.html");
    EXPECT_EQ(thing->References(), 2u);  // this test's and the registration's
}

class ScriptTimers : public ScriptPageTest {
protected:
    ScriptTimers() {
        Serve(u"start.html", u"<html><body></body></html>");
        Open(u"start.html");
    }

    // Moves the clock on in steps, dispatching what comes due, as the browser's message loop does.
    void Spend(int64_t milliseconds) {
        for (int64_t spent = 0; spent < milliseconds; spent += 5) {
            clock.Advance(5);
            MSG message;
            while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
                platform::DispatchMessage(&message);
        }
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
};

TEST_F(ScriptTimers, TimersRunOnTheMessageLoop) {
    Run(u"var ticks = 0; var id = setInterval(function (step) { ticks += step; if (ticks == 3) "
        u"clearInterval(id); }, 10, 1);"
        u"setTimeout(\"done = 'text'\", 25); var cancelled = setTimeout(function () { ticks = -100; }, 30);"
        u"clearTimeout(cancelled);");
    Spend(100);
    EXPECT_EQ(Text(u"ticks + ',' + done"), u"3,text");
    // A timer whose page has gone does not run.
    Run(u"setTimeout(function () { top.late = true; }, 10)");
    browser->Navigate(Top(), u"start.html", false);
    Spend(50);
    EXPECT_EQ(Text(u"typeof late"), u"undefined");
}

// A page that writes a new document into its own window keeps its scope (the rest of its script runs on
// in it), but its timers stop, as at any page's end; the new document's timers run.
TEST_F(ScriptTimers, TheTimersOfAPageThatWritesANewOneStop) {
    Run(u"var kept = 'old'; setTimeout(function () { top.late = true; }, 10);"
        u"document.open(); document.write('<html><body><script>var seen = typeof kept;"
        u" setTimeout(function () { top.own = true; }, 10);</script></body></html>'); document.close();"
        u"var after = document.body.innerHTML.length > 0;");
    Spend(50);
    EXPECT_EQ(Text(u"[seen, after, typeof late, typeof own].join()"), u"string,true,undefined,boolean");
}

TEST_F(ScriptTimers, ATimerThatATimerAddsDueAtOnceWaitsForTheNextPass) {
    // Polling by a timeout of 0 that sets itself again: each pass of the message loop runs it once, however
    // long the clock stands still (as it does in a test, or within a tick).
    Run(u"var runs = 0; function poll() { if (++runs < 1000) setTimeout(poll, 0); } setTimeout(poll, 0);");
    Spend(5);
    EXPECT_EQ(Text(u"runs"), u"1");
    Spend(20);
    EXPECT_EQ(Text(u"runs"), u"5");
}

TEST_F(ScriptTimers, AScriptThatAQueuedScriptAddsWaitsForTheNextPass) {
    // Each script element adds the next: each pass of the message loop runs the one queued as it began.
    Run(u"var runs = 0; function add() { var script = document.createElement('SCRIPT');"
        u" script.innerHTML = 'if (++runs != 1000) add();'; document.body.appendChild(script); } add();");
    Spend(5);
    EXPECT_EQ(Text(u"runs"), u"1");
    Spend(20);
    EXPECT_EQ(Text(u"runs"), u"5");
}

TEST_F(ScriptTimers, AFramesFunctionWhoseArgumentTakesTheFrameOutLeavesTheGoneFrameAlone) {
    Serve(u"inner.html", u"<html><body></body></html>");
    Serve(u"outer.html", u"<html><body><iframe name='f' src='inner.html'></iframe></body></html>");
    // Reading an argument as text runs the caller's script, which takes the frame out of the page: the window
    // whose function was called may be gone by then.
    const std::u16string_view calls[] = {
        u"frames[0].alert({toString: function () { REMOVE return 'x'; }})",
        u"frames[0].setTimeout({toString: function () { REMOVE return 'top.ran = true'; }}, 10)",
        u"frames[0].setInterval({toString: function () { REMOVE return 'top.ran = true'; }}, 10)",
    };
    for (const std::u16string_view call : calls) {
        SCOPED_TRACE(platform::ToUtf8(call));
        Open(u"outer.html");
        browser->ClearJournal();
        std::u16string code(call);
        code.replace(code.find(u"REMOVE"), 6, u"document.body.innerHTML = '';");
        Run(code);
        ASSERT_EQ(Text(u"frames.length"), u"0");
        Spend(50);
        EXPECT_EQ(Text(u"typeof ran"), u"undefined");
        EXPECT_THAT(browser->Journal(), ::testing::Not(Contains(u"alert x")));
    }
}

}  // namespace
}  // namespace scripttest
