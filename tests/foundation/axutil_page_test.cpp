// CKXAxUtil's page helpers on the application's page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assert_recorder.h"
#include "foundation/axutil.h"
#include "platform/page/browser.h"
#include "platform/page/element.h"
#include "support/page_fixture.h"

namespace {

using platform::ComPtr;
using platform::Element;
using platform::Window;
using testing::ElementsAre;
using testsupport::PageFixture;

// The pointer is borrowed: no reference is added, so the window must outlive its use. The same
// holds for AsDocument.
IHTMLWindow2* AsWindow(Window& window) { return &window; }
IHTMLDocument2* AsDocument(platform::Document& document) { return &document; }

// gtest builds a new fixture object for each test, so a frame renamed or a body rewritten in one
// test does not carry over into the next.
class PageHelpers : public ::testing::Test {
protected:
    PageFixture page_;
    // Declared after page_, so it is constructed once the page exists and destroyed before the
    // page is.
    testsupport::AssertRecorder asserts_;
};

// A leading "top" is skipped, not followed to the topmost window: the rest of the path is resolved
// from the window passed in.
TEST_F(PageHelpers, FrameByPathDropsALeadingTop) {
    struct Case {
        std::u16string_view start;  // frame path below the top window
        std::u16string_view path;
        std::u16string_view found;  // empty: not found
        std::string_view report;
    };
    // The fourth row tells the two readings apart. Starting at _zorclient,
    // "top._zorcontent._zorview" ends at _zorclient._zorcontent._zorview; from the real top window
    // there is no direct _zorcontent to find. An empty path is refused outright, while an empty
    // name between two dots is looked up like any other and fails in the frames collection.
    const Case cases[] = {
        {u"", u"top._zorclient._zorcontent", u"_zorclient._zorcontent", ""},
        {u"", u"_zorclient._zorcontent", u"_zorclient._zorcontent", ""},
        {u"", u"top", u"", ""},  // the window itself
        {u"_zorclient", u"top._zorcontent._zorview", u"_zorclient._zorcontent._zorview",
         ""},  // from where it starts
        {u"", u"", {}, "frame path is invalid."},
        {u"", u"top._zorclient.nothing", {}, "method call IHTMLFramesCollection2::item failed."},
        {u"", u"_zorclient.._zorcontent", {}, "method call IHTMLFramesCollection2::item failed."},
    };
    for (const Case& c : cases) {
        // Saw looks through what has been recorded, so a report left by an earlier case could
        // satisfy a later one.
        asserts_.Clear();
        ComPtr<IHTMLWindow2> frame;
        const bool found = CKXAxUtil::GetFrameByPath(AsWindow(page_.Frame(c.start)), c.path, frame.Receive());
        // Each UTF-16 unit is narrowed to a char, which is enough for the ASCII paths used here.
        const std::string label(c.path.begin(), c.path.end());
        // An empty report marks the cases that must succeed. An empty `found` cannot do that,
        // because it also names the top window.
        if (c.report.empty()) {
            ASSERT_TRUE(found) << label;
            EXPECT_EQ(Window::From(frame.Get()), &page_.Frame(c.found)) << label;
        } else {
            // A failed lookup must leave the output pointer null as well as return false.
            EXPECT_FALSE(found) << label;
            EXPECT_FALSE(frame) << label;
            EXPECT_TRUE(asserts_.Saw(c.report)) << label;
        }
    }
}

// GetFrameByName searches the start window's whole subtree, not only its direct frames, and
// finishes one branch before it enters the next.
TEST_F(PageHelpers, FrameByNameSearchesDepthFirst) {
    // A direct frame of the top window takes the name of a frame deeper in the first branch: depth-first
    // meets the deep one first.
    ASSERT_EQ(page_.Frame(u"_zorscript").put_name(BSTR(u"_zorview")), S_OK);
    struct Case {
        std::u16string_view name;
        std::u16string_view found;
        bool ok;
    };
    // "_self" is answered with the start window itself rather than searched for. The rename above
    // makes "_zorview" ambiguous, and the expected path is the deeper of the two frames.
    const Case cases[] = {
        {u"_self", u"", true},
        {u"_zorview", u"_zorclient._zorcontent._zorview", true},
        {u"_svf2", u"_zorclient._zorcontent._zorview._svf2", true},
        {u"_zorhist", u"_zor._zorhist", true},
        {u"_ZORVIEW", {}, false},  // names compare exactly
        {u"missing", {}, false},
    };
    for (const Case& c : cases) {
        ComPtr<IHTMLWindow2> frame;
        const bool found = CKXAxUtil::GetFrameByName(AsWindow(page_.Top()), c.name, frame.Receive());
        ASSERT_EQ(found, c.ok) << std::string(c.name.begin(), c.name.end());
        // For a missing name `found` is empty, which Frame would take as the top window, so the
        // comparison is made only when a frame is expected.
        if (c.ok) {
            EXPECT_EQ(Window::From(frame.Get()), &page_.Frame(c.found));
        }
    }
    // Starting below the top shows that "_self" follows the window passed in.
    ComPtr<IHTMLWindow2> self;
    ASSERT_TRUE(CKXAxUtil::GetFrameByName(AsWindow(page_.Frame(u"_zor")), u"_self", self.Receive()));
    EXPECT_EQ(Window::From(self.Get()), &page_.Frame(u"_zor"));
    // A name that is not found is an ordinary answer here and reports nothing, unlike a failing
    // path in GetFrameByPath.
    EXPECT_EQ(asserts_.count(), 0u);
}

// The search looks at the given document first and then goes down through its frames, so a caller
// gets the top document's element whenever both have the id.
TEST_F(PageHelpers, FindElementInFramesPrefersTheTopDocument) {
    platform::Document& top = page_.Document(u"");
    ComPtr<IHTMLElement> element;
    // At this point the id exists only in a nested frame, and the element's owner document tells
    // which one.
    ASSERT_TRUE(FindElementInFrames(AsDocument(top), u"MsgLayer", element.Receive()));
    EXPECT_EQ(Element::FromElement(element.Get())->OwnerDocument(), &page_.Document(u"_zorclient._zormsg"));

    // The same id in the top document wins over the frame's.
    ComPtr<Element> own = top.CreateElement(u"<div id='MsgLayer'></div>");
    // Adding the same id to the top document changes the answer of the very same call below.
    top.DocumentElement()->AppendChild(own);
    ASSERT_TRUE(FindElementInFrames(AsDocument(top), u"MsgLayer", element.Receive()));
    EXPECT_EQ(Element::FromElement(element.Get()), own.Get());

    // Among frames, the first met depth-first wins.
    page_.Document(u"_zor._zorhist").Body()->SetInnerHtml(u"<span id='twice'>hist</span>");
    // _zorhist lies one level deeper than _zorscript and still wins, because the branch of _zor is
    // searched to its end first.
    page_.Document(u"_zorscript").Body()->SetInnerHtml(u"<span id='twice'>script</span>");
    ASSERT_TRUE(FindElementInFrames(AsDocument(top), u"twice", element.Receive()));
    EXPECT_EQ(Element::FromElement(element.Get())->InnerText(), u"hist");

    // `element` still held the span from the previous search, so the null check shows that a miss
    // does not leave an old result behind.
    EXPECT_FALSE(FindElementInFrames(AsDocument(top), u"nowhere", element.Receive()));
    EXPECT_FALSE(element);
    EXPECT_EQ(asserts_.count(), 0u);
    // A missing output pointer is a caller's error and is reported; an id that is not found is
    // not, as the count of 0 just before shows.
    EXPECT_FALSE(FindElementInFrames(AsDocument(top), u"MsgLayer", nullptr));
    EXPECT_EQ(asserts_.count(), 1u);
}

// HTMLToText returns the text as the page would lay it out, with runs of blanks collapsed and a br
// turned into CR LF, and tells through its last argument whether the markup holds a link.
TEST_F(PageHelpers, HtmlToTextTellsWhetherThereIsALink) {
    struct Case {
        std::u16string_view html;
        std::u16string_view text;
        bool hasLink;
    };
    // Only an anchor with an href counts as a link. The third row has an anchor with just a name,
    // so its text is kept and the flag is false.
    const Case cases[] = {
        {u"<b>Hi</b> <a href='x'>there</a>", u"Hi there", true},
        {u"plain   text", u"plain text", false},
        {u"<a name='top'>anchor only</a>", u"anchor only", false},
        {u"<i>a</i><br><a href='mailto:x@y'>mail</a>", u"a\r\nmail", true},
        {u"", u"", false},
    };
    IHTMLDocument2* document = AsDocument(page_.Document(u"_zorclient._zorcontent._zorview"));
    for (const Case& c : cases) {
        // The flag starts as the opposite of what is expected, so a call that never writes it
        // fails in both directions.
        bool hasLink = !c.hasLink;
        EXPECT_EQ(CKXAxUtil::HTMLToText(document, c.html, hasLink), c.text);
        EXPECT_EQ(hasLink, c.hasLink) << std::string(c.text.begin(), c.text.end());
    }
    // Without a document the text is empty and the flag is still set to false, so a caller never
    // reads its old value.
    bool hasLink = true;
    EXPECT_EQ(CKXAxUtil::HTMLToText(nullptr, u"<b>x</b>", hasLink), u"");
    EXPECT_FALSE(hasLink);
    EXPECT_TRUE(asserts_.Saw("Input pDoc is NULL!"));
}

// LoadJSFiles adds one script element for each file, in order, and hangs the completion on the
// last, so that it runs when the whole list has been loaded.
TEST_F(PageHelpers, LoadJSFilesPutsTheCompletionOnTheLastScriptOnly) {
    platform::Document& shadow = page_.Document(u"_zor._zorshadow");
    const std::u16string completion = u"try { window.View_Shadow = new JSView (\"View\") } catch (e) { }";
    // The third name holds a quote followed by what looks like an attribute. It must end up whole
    // in src.
    const CKXAtlStringArray files{u"a.js", u"b.js", u"c.js\" onerror=\"evil()"};
    ASSERT_TRUE(CKXAxUtil::LoadJSFiles(AsDocument(shadow), completion, files));

    std::vector<Element*> scripts;
    // AllElements returns every element of the document, so the scripts are picked out by tag,
    // which is in upper case.
    for (Element* element : shadow.AllElements()) {
        if (element->Tag() == u"SCRIPT") scripts.push_back(element);
    }
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_FALSE(scripts[0]->Attribute(u"onreadystatechange"));
    EXPECT_FALSE(scripts[1]->Attribute(u"onreadystatechange"));
    // The ready state can change several times during a load. The test for 'loaded' in front of
    // the completion keeps it from running on the other changes.
    EXPECT_EQ(scripts[2]->Attribute(u"onreadystatechange"),
              u"if(window.event.srcElement.readyState=='loaded') " + completion);
    // A name cannot add attributes of its own.
    EXPECT_EQ(scripts[2]->Attribute(u"src"), u"c.js\" onerror=\"evil()");
    EXPECT_FALSE(scripts[2]->Attribute(u"onerror"));

    // The loads and the handler are carried out as pending work, so the order of files and the
    // executed texts are checked only after it has run.
    page_.Browser().RunPendingWork();
    EXPECT_THAT(page_.Scripts().LoadedScripts(),
                ElementsAre(u"http://karvel.test/karvel/a.js", u"http://karvel.test/karvel/b.js",
                            u"http://karvel.test/karvel/c.js\" onerror=\"evil()"));
    EXPECT_EQ(page_.Scripts().Texts().back(), completion);  // once, after the last file
    // Exactly two texts means that the completion ran one time; a handler on each script would
    // have added more.
    EXPECT_EQ(page_.Scripts().Texts().size(), 2u);          // the guard, then the completion
}

// Arguments are refused as a whole: no document, no completion or no files gives one message, and
// an empty file name another.
TEST_F(PageHelpers, LoadJSFilesRefusesBadArguments) {
    IHTMLDocument2* document = AsDocument(page_.Document(u"_zor._zorshadow"));
    struct Case {
        IHTMLDocument2* document;
        std::u16string_view completion;
        CKXAtlStringArray files;
        std::string_view report;
    };
    // The last row has a good name before the empty one, and the call must fail all the same.
    const Case cases[] = {
        {nullptr, u"done()", {u"a.js"}, "Invalid args!"},
        {document, u"", {u"a.js"}, "Invalid args!"},
        {document, u"done()", {}, "Invalid args!"},
        {document, u"done()", {u"a.js", u""}, "Invalid JS file name!"},
    };
    for (const Case& c : cases) {
        // Three rows share one message, so each must start with an empty recorder to prove its own
        // report.
        asserts_.Clear();
        EXPECT_FALSE(CKXAxUtil::LoadJSFiles(c.document, c.completion, c.files));
        EXPECT_TRUE(asserts_.Saw(c.report)) << c.report;
    }
}

// ClickHTMLLink takes HTML, finds the link in it and clicks it in the given document, so the
// navigation passes through the page's own click handling.
TEST_F(PageHelpers, ClickHtmlLinkIsOneUserAction) {
    // Held: following the link replaces the frame's document.
    const ComPtr<IHTMLDocument2> document(AsDocument(page_.Document(u"_zor._zorapp")));
    ASSERT_TRUE(
        CKXAxUtil::ClickHTMLLink(document.Get(), u"Open <a href='target.html'>the <b>target</b></a>"));
    // The order matters: the click and the navigation it causes both fall between the two exec
    // entries, which bracket them as one action. The journal names a SPAN, which the given HTML
    // does not contain, and the relative href arrives resolved against the page's address.
    EXPECT_THAT(
        page_.Browser().Journal(),
        ElementsAre(u"exec MSHTML 2432", u"click SPAN",
                    u"navigate top._zor._zorapp http://karvel.test/karvel/target.html", u"exec MSHTML 2433"));

    // With the journal cleared, its being empty afterwards shows that text without a link does not
    // even produce the pair of exec entries.
    page_.Browser().ClearJournal();
    EXPECT_FALSE(CKXAxUtil::ClickHTMLLink(document.Get(), u"no link here"));
    EXPECT_TRUE(page_.Browser().Journal().empty());
    EXPECT_FALSE(CKXAxUtil::ClickHTMLLink(nullptr, u"<a href='x'>x</a>"));
}

// EvalJS passes the text to the window's script engine as JScript. On failure it returns false and
// puts the whole text into its report, so that the failing script can be identified.
TEST_F(PageHelpers, EvalJSRunsTheTextAndReportsFailures) {
    // Sets up the page's script host to answer exactly this text with a failure.
    page_.Scripts().Answer(u"broken(", E_FAIL);
    EXPECT_TRUE(CKXAxUtil::EvalJS(AsWindow(page_.Top()), u"top._zorscript.NavigateFrames(true);"));
    ASSERT_EQ(page_.Scripts().Calls().size(), 1u);
    EXPECT_EQ(page_.Scripts().Calls()[0].language, u"JScript");
    EXPECT_EQ(page_.Scripts().Calls()[0].window.Get(), &page_.Top());

    EXPECT_FALSE(CKXAxUtil::EvalJS(AsWindow(page_.Top()), u"broken("));
    EXPECT_TRUE(asserts_.Saw("Error executing JS code in CKXAxUtil::EvalJS. JS code was :\nbroken("));
    // The null check comes before any execution, and its message still carries the code that was
    // not run.
    EXPECT_FALSE(CKXAxUtil::EvalJS(nullptr, u"x()"));
    EXPECT_TRUE(asserts_.Saw("Null window parameter passed in CKXAxUtil::EvalJS. JS code was :\nx()"));
}

// Both helpers take only the last name of a path: they look it up in the content frame below the
// top window, as the message for a missing frame shows.
TEST_F(PageHelpers, ContentFrameElementAndItsFrameSet) {
    IHTMLWindow2* top = AsWindow(page_.Top());
    ComPtr<IHTMLElement> element;
    ASSERT_TRUE(CKXAxUtil::GetContentFrameElement(top, u"_zorview", element.Receive()));
    // The result is the frame's element in the parent document, not the frame's window, so it is
    // identified through the window it contains.
    EXPECT_EQ(Element::FromElement(element.Get())->ContentWindow(),
              &page_.Frame(u"_zorclient._zorcontent._zorview"));
    ComPtr<IHTMLFrameSetElement> frameSet;
    // The frameset is the one that holds the named frame's element; its rows are what a caller
    // would read or change to resize the frames.
    ASSERT_TRUE(CKXAxUtil::GetContentFrameSet(top, u"_zorview", frameSet.Receive()));
    BSTR rows;
    ASSERT_EQ(frameSet->get_rows(&rows), S_OK);
    EXPECT_EQ(rows, u"*,0");

    EXPECT_FALSE(CKXAxUtil::GetContentFrameSet(top, u"nothing", frameSet.Receive()));
    EXPECT_TRUE(asserts_.Saw("cannot locate frame top._zorclient._zorcontent.nothing"));
    // The lookup itself can succeed here; what fails is handing the element over to a null output,
    // and that is reported.
    EXPECT_FALSE(CKXAxUtil::GetContentFrameElement(top, u"_zorview", nullptr));
    EXPECT_TRUE(asserts_.Saw("CComPtr::CopyTo failed\n"));
}

// Despite its name the helper does not stop at direct children when a tag is given: it returns the
// first descendant with that tag in document order.
TEST_F(PageHelpers, FirstChildElementByTagOrPosition) {
    platform::Document& document = page_.Document(u"_zor._zorapp");
    Element& body = *document.Body();
    // The body starts with text, then has a div with an anchor three levels down, and only then a
    // direct child anchor. Each query below therefore has a wrong candidate to avoid.
    body.SetInnerHtml(u"text <div id='d'><p><a id='deep' href='x'>x</a></p></div><a id='late'></a>");
    ComPtr<IDispatch> child;
    // An empty tag asks for the first element child, so the leading text is skipped and the div is
    // returned.
    ASSERT_TRUE(CKXAxUtil::GetFirstChildElement(&body, u"", child.Receive()));
    EXPECT_EQ(Element::FromElement(child.As<IHTMLElement>().Get())->Id(), u"d");
    // The nested anchor comes before the direct child "late" in document order and wins.
    ASSERT_TRUE(CKXAxUtil::GetFirstChildElement(&body, u"a", child.Receive()));
    EXPECT_EQ(Element::FromElement(child.As<IHTMLElement>().Get())->Id(), u"deep");
    // A tag that does not occur returns false without a report; only a null parent is reported.
    EXPECT_FALSE(CKXAxUtil::GetFirstChildElement(&body, u"table", child.Receive()));
    EXPECT_EQ(asserts_.count(), 0u);
    EXPECT_FALSE(CKXAxUtil::GetFirstChildElement(nullptr, u"a", child.Receive()));
    EXPECT_TRUE(asserts_.Saw("Invalid args!"));
}

// Both helpers start from a control's client site and go from there to the browser that hosts it,
// one asking for the outer window and the other for the tab's.
TEST_F(PageHelpers, BrowserWindowsOfAControlSite) {
    // Two different non-null values are enough, as the test only compares them.
    HWND frame = reinterpret_cast<HWND>(uintptr_t{0x100});
    HWND tab = reinterpret_cast<HWND>(uintptr_t{0x200});
    const ComPtr<platform::ControlSite> site = platform::ControlSite::Create(page_.Document(u"_zor._zorapp"));
    // The cast chooses the interface base whose IUnknown is passed on, as a control would receive
    // it.
    IUnknown* clientSite = static_cast<IServiceProvider*>(site.Get());

    page_.Browser().MainWebBrowser().SetWindowHandles(frame, tab);
    EXPECT_EQ(CKXAxUtil::GetTopLevelBrowserHWND(clientSite), frame);
    EXPECT_EQ(CKXAxUtil::GetShellBrowserHWND(clientSite), tab);
    // Without a handle of the top-level browser, the site's own window answers.
    page_.Browser().MainWebBrowser().SetWindowHandles(nullptr, tab);
    EXPECT_EQ(CKXAxUtil::GetTopLevelBrowserHWND(clientSite), tab);
    // A null site gives a null window and, as the count below confirms, no report.
    EXPECT_EQ(CKXAxUtil::GetTopLevelBrowserHWND(nullptr), nullptr);
    EXPECT_EQ(asserts_.count(), 0u);
}

// ReplaceLocation changes what a frame shows without leaving an entry that the Back button could
// return to.
TEST_F(PageHelpers, ReplaceLocationAddsNoHistoryEntry) {
    Window& view = page_.Frame(u"_zorclient._zorcontent._zorview._svf0");
    // The two addresses take different routes: the journal records the javascript: one as a script
    // run in the frame and the other as a replace, in the order of the calls.
    ASSERT_TRUE(CKXAxUtil::ReplaceLocation(u"javascript:''", &view));
    ASSERT_TRUE(CKXAxUtil::ReplaceLocation(u"http://karvel.test/karvel/layout.html", &view));
    EXPECT_THAT(
        page_.Browser().Journal(),
        ElementsAre(
            u"script top._zorclient._zorcontent._zorview._svf0 javascript:''",
            u"replace top._zorclient._zorcontent._zorview._svf0 http://karvel.test/karvel/layout.html"));
    EXPECT_TRUE(view.HistoryEntries().empty());
    // A null window is refused with false, so callers need not check it first.
    EXPECT_FALSE(CKXAxUtil::ReplaceLocation(u"x.html", nullptr));
}

}  // namespace
