// Applet controls: object info, input names, the button and link HTML and the state dump.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/html_parser.h"
#include "platform/script/script_engine.h"
#include "support/applet_insides.h"
#include "view_fixture.h"

namespace views_test {
namespace {

// The helpers build a control the way an applet does from its object info. StartApplet has to run
// before Control, because Control looks the applet "A1" up by name each time.
class AxControlTest : public ViewTest {
protected:
    // The applet "A1" ("v1") of a started view; controls are added to it by ProcessObjectInfo.
    CKXAxApplet& StartApplet() {
        // The view's property set is a local that Start receives by pointer; the applet is then
        // looked up again, so callers hold a reference to the client's own object and not to this
        // set.
        CKXAxPropertySet view = ViewInfo();
        view.AddChild(NewApplet(u"A1", u"v1"));
        Start(&view);
        return Applet(u"A1");
    }

    // Lets a test pass a temporary set. Inside the body `info` has a name and so is an lvalue,
    // which sends the call to the overload below and not back to this one.
    std::unique_ptr<CKXAxControl> Control(CKXAxPropertySet&& info) { return Control(info); }
    // Takes the set by non-const reference because processing may change it: a method child is
    // emptied, which a test checks on its own set afterwards.
    std::unique_ptr<CKXAxControl> Control(CKXAxPropertySet& info) {
        auto control = std::make_unique<CKXAxControl>(*app);
        // The applet must be set before the info is processed, since the button markup built there
        // already names it, as 'A1' in the expected click script.
        control->m_pApplet = &Applet(u"A1");
        control->ProcessObjectInfo(info);
        return control;
    }
};

// A page of its own with the real script engine, in which the client's markup is clicked as a user clicks
// it: the page's App().InvokeControlMethod and ZORJKXInvokeMethod write down the names script handed them.
class ScriptedPage {
public:
    // The script host and the loader go in before Load, because loading the page runs its script,
    // and that script defines the two functions the clicks will call.
    ScriptedPage() {
        browser_->SetScriptHost(engine_);
        // Answers for the one page only; another address gets no resource. The second function
        // keeps the first six of its arguments, so a drilldown's later ones ("0", null and 1) do
        // not show up in `heard`.
        browser_->SetResourceLoader([](std::u16string_view url) -> std::optional<std::u16string> {
            if (url != kUrl) return std::nullopt;
            return u"<html><head><script>var heard = '';"
                   u"function App() { return { InvokeControlMethod: function (z, a, c) {"
                   u"  heard = [z, a, c].join('|'); } }; }"
                   u"function ZORJKXInvokeMethod() { heard = [].slice.call(arguments, 0, 6).join('|'); }"
                   u"</script></head><body><div id=\"host\"></div></body></html>";
        });
        browser_->Load(browser_->Top(), kUrl);
    }
    // A destructor's body runs before the members are destroyed, so the pages are unloaded while
    // the engine and the browser both still exist.
    ~ScriptedPage() { browser_->UnloadAll(); }

    // Shows the markup in the page, clicks the element that has the click script (the element with `id`,
    // or else the first one) and answers what script handed on.
    std::string Click(std::u16string_view html, std::u16string_view id = u"") {
        platform::Document& document = *browser_->Top().GetDocument();
        platform::Element* host = document.GetElementById(u"host");
        if (!host) return "<no page>";
        host->SetInnerHtml(html);
        // Without an id the first child must be an element, as it is for an image's link or a
        // drilldown's span; at() throws if the markup gave no nodes.
        platform::Element* target =
            id.empty() ? host->Children().at(0).element.Get() : document.GetElementById(id);
        if (!target) return "<no element>";
        // In a text button the click script stands on the span around the link, not on the link
        // that has the id, so the click goes to the parent.
        if (!id.empty()) target = target->Parent();
        (void)target->click();
        VARIANT heard;
        // Evaluating the bare name `heard` in the top window returns the global that the page's
        // functions wrote, here a string with "|" between the arguments.
        if (FAILED(engine_->Execute(browser_->Top(), u"heard", u"JScript", &heard))) return "<script failed>";
        return Utf8(heard.bstrVal().Text());
    }

private:
    static constexpr std::u16string_view kUrl = u"http://pages.test/page.html";
    // Declared before browser_, so it is destroyed after it: members go in reverse order of
    // declaration.
    std::shared_ptr<platform::ScriptEngine> engine_ = std::make_shared<platform::ScriptEngine>();
    std::shared_ptr<platform::Browser> browser_ = platform::Browser::Create();
};

TEST_F(AxControlTest, ObjectInfoFillsTheMembers) {
    StartApplet();
    // Numbers are read leniently: " -12x" gives -12, as the leading blank is skipped and reading
    // stops at "x", while "abc" gives 0. Flags differ in what they accept: "1" turns on "ied" and
    // "csq", "Y" turns on "rta", but "1" does not turn on "cfec".
    CKXAxPropertySet info = Set(u"c", {{u"n", Cached(u"NameCtl")},
                                       {u"t", Cached(u"JText")},
                                       {u"fn", Cached(u"Name")},
                                       {u"ied", u"1"},
                                       {u"msz", u" -12x"},
                                       {u"sq", u"abc"},
                                       {u"sp", u"s_1_Name"},
                                       {u"cfec", u"1"},
                                       {u"rta", u"Y"},
                                       {u"csq", u"1"}});
    // Child sets fill maps instead of plain members: "s" goes to the script map and "mvs" to the
    // message field map, each keyed by property name.
    info.AddChild(Set(u"s", {{u"onclick", u"go()"}}));
    info.AddChild(Set(u"mvs", {{u"a", u"Name"}}));
    auto control = Control(info);
    EXPECT_EQ(Utf8(control->GetName()), "NameCtl");
    EXPECT_EQ(Utf8(control->m_uiType), "JText");
    EXPECT_EQ(Utf8(control->m_fieldName), "Name");
    EXPECT_TRUE(control->m_bEditField);
    EXPECT_EQ(control->m_maxSize, -12);
    EXPECT_EQ(control->m_HTMLSequence, 0);
    EXPECT_EQ(Utf8(control->GetInputName()), "s_1_Name");
    EXPECT_FALSE(control->m_bEscapeScriptValue);  // "cfec" is a "Y" flag
    EXPECT_TRUE(control->m_bRTCAlwaysShowToolbars);
    EXPECT_TRUE(control->m_bQueryWatermark);
    EXPECT_EQ(Utf8(*control->m_scriptMap.Find(u"onclick")), "go()");
    EXPECT_EQ(Utf8(*control->m_msgFieldMap.Find(u"a")), "Name");
    // Markup is built ahead for buttons; a text field has none here and gets its HTML from the
    // value when it is shown.
    EXPECT_TRUE(control->m_enabledHTML.empty());
}

// For a "co" set, "sp" is only a prefix, and GetInputName adds the active row when asked: "s_2_"
// and row 4 give "s_2_4". For a "c" set the same property is the whole input name. The stored
// m_inputName therefore stays empty for a column.
TEST_F(AxControlTest, AListColumnNamesItsCellByTheActiveRow) {
    CKXAxAppletInsides(StartApplet()).m_activeRow = 4;
    auto column = Control(Set(u"co", {{u"cix", u"0"}, {u"sp", u"s_2_"}}));
    // The column number counts from 1 while "cix" counts from 0, which leaves 0 for a control that
    // is no list column.
    EXPECT_EQ(column->m_colNum, 1);
    EXPECT_EQ(Utf8(column->m_spanPrefix), "s_2_");
    EXPECT_TRUE(column->m_inputName.empty());
    EXPECT_EQ(Utf8(column->GetInputName()), "s_2_4");
    // "cix" is read for columns only.
    EXPECT_EQ(Control(Set(u"c", {{u"cix", u"3"}}))->m_colNum, 0);
}

// The direction in "dr" is compared without regard to case, and "fl2r" has the last word: "1"
// forces left to right even over "RTL", while "0" leaves "dr" in force.
TEST_F(AxControlTest, RightToLeftFollowsDrThenFl2r) {
    StartApplet();
    struct Case {
        Properties properties;
        bool rtl;
    };
    const Case cases[] = {
        {{}, false},  // the application's mode (left to right here)
        {{{u"dr", u"rTl"}}, true},
        {{{u"dr", u"LTR"}}, false},
        {{{u"dr", u"RTL"}, {u"fl2r", u"1"}}, false},
        {{{u"dr", u"RTL"}, {u"fl2r", u"0"}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control(Set(u"c", c.properties))->m_bRTL, c.rtl);
}

// One control processes several infos in turn, as when later info arrives for it. The type "URL"
// turns the flag on, and a later "JText" must not turn it off again.
TEST_F(AxControlTest, ShowBaseOnceSetStays) {
    StartApplet();
    auto control = Control(Set(u"c", {{u"dm", Cached(u"Save")}}));
    EXPECT_FALSE(control->m_bShowBase);
    // Dereferencing the temporary pointer gives an lvalue that lives to the end of the statement,
    // so a throwaway set can go where a changeable one is wanted.
    control->ProcessObjectInfo(*std::make_unique<CKXAxPropertySet>(Set(u"c", {{u"t", Cached(u"URL")}})));
    EXPECT_TRUE(control->m_bShowBase);
    control->ProcessObjectInfo(*std::make_unique<CKXAxPropertySet>(Set(u"c", {{u"t", Cached(u"JText")}})));
    EXPECT_TRUE(control->m_bShowBase);
}

// With two "imp" children the last one wins as a whole: "b" is found and "a" is gone, so the sets
// are replaced and not merged.
TEST_F(AxControlTest, MethodPropertySetIsReplacedAndTheChildEmptied) {
    StartApplet();
    CKXAxPropertySet info(u"c");
    info.AddChild(Set(u"imp", {{u"a", u"1"}}));
    info.AddChild(Set(u"imp", {{u"b", u"2"}}));
    info.AddChild(Set(u"zz"));
    auto control = Control(info);
    std::u16string value;
    EXPECT_TRUE(control->m_mthdPropSet->GetProperty(u"b", value));
    EXPECT_FALSE(control->m_mthdPropSet->GetProperty(u"a", value));
    // The contents were taken out of the child, but the child itself keeps its place at index 1.
    // Code that walks the info afterwards sees the same number of children, with this one empty.
    EXPECT_EQ(info.GetChild(1)->GetPropertyCount(), 0);
    EXPECT_TRUE(asserts.count() > 0);  // the unknown child
}

// The expected texts are complete, down to the double blanks, the mixed case of "javaScript" and
// the unquoted tabindex. Any change to the markup, however harmless in a browser, fails here.
TEST_F(AxControlTest, ButtonAndLinkHtml) {
    StartApplet();
    // The same call serves mouse and keyboard: onclick makes it directly, and onkeyup makes it for
    // key code 13, the Enter key. Both return false so that the browser does nothing further.
    const std::string click = " onclick=\"App().InvokeControlMethod('Z1', 'A1', 'NewBtn'); return false;\"";
    const std::string key =
        " onkeyup=\"javascript:if(event.keyCode == 13){App().InvokeControlMethod('Z1', 'A1', 'NewBtn'); "
        "return false;}\"";

    // "sq" becomes the tab index. The disabled form has no id, tab index or handlers, so it can be
    // neither reached nor clicked.
    auto button = Control(ButtonInfo(u"NewBtn", u"New", {{u"sq", u"7"}}));
    EXPECT_EQ(
        Utf8(button->m_enabledHTML),
        "<span class=\"miniBtnUICTop\" ><span class=\"miniBtnUIC\" tabindex=7 " + key + " " + click +
            "><A id=\"b1_mb\" href=\"javaScript:void(0)\" onmouseover=\"MinibtnHover(this.parentNode)\" "
            "onmouseout=\"MinibtnOut(this.parentNode)\" onmousedown=\"MinibtnDown(this.parentNode)\" "
            "onmouseup=\"MinibtnUp(this.parentNode)\">New</a></span></span>");
    EXPECT_EQ(Utf8(button->m_disabledHTML),
              "<span class=\"miniBtnUICTopOff\"><span  class=\"miniBtnUICOff\">New</span></span>");

    // A button with an image is a link showing the image.
    auto image = Control(ButtonInfo(u"NewBtn", u"New", {{u"sq", u"3"}, {u"eb", u"<img src=on.gif>"}}));
    EXPECT_EQ(Utf8(image->m_enabledHTML),
              "<a id=\"b1_mb\" " + click + " href=\"javascript:void(0)\" tabIndex=3><img src=on.gif></a>");
    EXPECT_EQ(Utf8(image->m_disabledHTML), "<img src=on.gif>");
}

// A button written without a parse must be the very nodes the page parses from its text; names and
// captions the page would read otherwise are left to the parser.
TEST_F(AxControlTest, ButtonNodesAreThoseThePageParsesFromTheButtonsText) {
    StartApplet();
    struct Case {
        std::u16string_view name;
        std::u16string_view caption;
        std::optional<bool> built;  // nullopt: either, as long as what is built is what is parsed
    };
    // Names may hold blanks at the ends and punctuation; "%s" among them shows that a name is not
    // taken as a format. A caption with a blank at either end, a letter beyond ASCII or a line
    // break is left to the parser, and so is a name with a tab.
    std::vector<Case> cases = {
        {u"NewBtn", u"New", true},
        {u"Query Button", u"Add  Record", true},
        {u" a%s{}()=;:/? ", u"50% off, (ok)", true},
        {u"NewBtn", u" New", false},
        {u"NewBtn", u"New ", false},
        {u"NewBtn", u"Neu\u00e9", false},
        {u"NewBtn", u"a\nb", false},
        {u"a\tb", u"New", false},
    };
    // Each tricky text is tried once as a name and once as a caption. Whether nodes are built for
    // it is left open; if they are, they must equal the parsed ones.
    for (std::u16string_view tricky : kTrickyNames) {
        cases.push_back({tricky, u"New", std::nullopt});
        cases.push_back({u"NewBtn", tricky, std::nullopt});
    }
    for (const Case& test : cases) {
        const std::string label = Utf8(test.name) + " / " + Utf8(test.caption);
        // The negative tab index brings a minus sign into the unquoted attribute, so the built
        // nodes must agree with the parser there too.
        auto button = Control(ButtonInfo(test.name, test.caption, {{u"sq", u"-4"}}));
        // The list holds copies of the two texts, so FindButtonNodes has to recognise a button by
        // its text and not by the address of its string.
        for (const std::u16string& html : {button->m_enabledHTML, button->m_disabledHTML}) {
            const std::vector<platform::ParsedNode>* nodes = button->FindButtonNodes(html);
            if (test.built) {
                EXPECT_EQ(nodes != nullptr, *test.built) << label;
            }
            if (nodes) {
                // Compares whole node lists by value, so a difference in a tag, an attribute or a
                // text fails, and the label tells which name and caption caused it.
                EXPECT_EQ(*nodes, platform::ParseHtmlFragment(html)) << label << " " << Utf8(html);
            }
        }
    }

    // A button without a caption is parsed.
    auto bare = Control(ButtonInfo(u"NewBtn", u""));
    EXPECT_EQ(bare->FindButtonNodes(bare->m_enabledHTML), nullptr);

    // Any other text is parsed: a button's text changed since it was built, an image's link.
    auto button = Control(ButtonInfo(u"NewBtn", u"New"));
    // A single blank at the end is enough for no match: prepared nodes are used for exactly the
    // text they were built from.
    EXPECT_EQ(button->FindButtonNodes(button->m_enabledHTML + u" "), nullptr);
    EXPECT_EQ(button->FindButtonNodes(u"<b>New</b>"), nullptr);
    auto image = Control(ButtonInfo(u"NewBtn", u"New", {{u"eb", u"<img src=on.gif>"}}));
    EXPECT_EQ(image->FindButtonNodes(image->m_enabledHTML), nullptr);
    EXPECT_EQ(image->FindButtonNodes(image->m_disabledHTML), nullptr);
}

// Names are written into the page as script literals inside attributes, which the page decodes first:
// script reads every name back as it is, whatever quotes, character references, "%" or markup it holds.
TEST_F(AxControlTest, NamesReachScriptWholeFromAButtonsClick) {
    StartApplet();
    ScriptedPage page;
    for (std::u16string_view name : kTrickyNames) {
        auto button = Control(ButtonInfo(name, u"New"));
        // Checked before the clicks, so that a name already altered while the info was read is not
        // mistaken for an escaping error in the markup.
        ASSERT_EQ(button->GetName(), name);
        EXPECT_EQ(page.Click(button->m_enabledHTML, u"b1_mb"), "Z1|A1|" + Utf8(name)) << Utf8(name);
        // The link form of a button with an image carries the same click.
        auto image = Control(ButtonInfo(name, u"", {{u"eb", u"<img src=on.gif>"}}));
        // The caption is empty because the image takes its place. Without an id, Click uses the
        // first element, which is the link itself.
        EXPECT_EQ(page.Click(image->m_enabledHTML), "Z1|A1|" + Utf8(name)) << Utf8(name);
    }
}

TEST_F(AxControlTest, QuotesInNamesLeaveTheButtonWholeAndTheControlIsFoundByItsName) {
    // "&#39;" is part of the name as plain text. Were it written into the markup unencoded, the
    // page would turn it into an apostrophe, which would end the single-quoted script literal.
    CKXAxPropertySet say = ButtonInfo(u"Say \"Hi\" &#39;", u"Say \"Hi\"");
    say.AddChild(Set(u"imp"));
    CKXAxPropertySet controls(u"cl");
    controls.AddChild(say);
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(
        NewApplet(u"Bob's Applet", u"v1", {{u"cik", Encoded({Cached(u"NewRecord"), u"1"})}}, {controls}));
    Start(&view);
    CKXAxApplet& applet = Applet(u"Bob's Applet");
    // The layout supplies the element "b1" into which UpdateButtons writes the button, so it has
    // to be loaded first; only then does "b1_mb" exist in the page.
    LoadLayout(u"<span id=\"b1\"></span>");
    applet.UpdateButtons();

    // The page parses the button as written: its id and caption whole, its click script intact.
    platform::Element* link = ViewDocument().GetElementById(u"b1_mb");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(Utf8(link->InnerText()), "Say \"Hi\"");
    // The page hands the attribute back decoded, so this is the script as it will run. The
    // apostrophe in "Bob's" has a backslash because the literal uses single quotes, and "&#39;" is
    // still whole, which proves its ampersand was encoded.
    const std::u16string click = link->Parent()->Attribute(u"onclick").value_or(u"<none>");
    EXPECT_EQ(Utf8(click),
              "App().InvokeControlMethod('Z1', 'Bob\\'s Applet', 'Say \"Hi\" &#39;'); return false;");

    // The click hands the names on as script reads the literals: the applet finds the control by its
    // name, and also by the escaped form the client writes into script.
    CKXAxControl* control = applet.GetControl(u"Say \"Hi\" &#39;");
    ASSERT_NE(control, nullptr);
    // Backslash escapes are undone in the lookup, but percent escapes are not: "%22" stays three
    // ordinary characters and finds nothing.
    EXPECT_EQ(applet.GetControl(u"Say \\\"Hi\\\" &#39;"), control);
    EXPECT_EQ(applet.GetControl(u"Say %22Hi%22 &#39;"), nullptr);
    // The reply must be in place before the method is invoked, as the request is answered during
    // the test. The call below leaves the first argument empty, where the button's own script
    // passes 'Z1'.
    engine.OnMethod(u"NewRecord",
                    [](const webengine::Request&) { return webengine::Reply::Rpc().Status(u"Completed"); });
    EXPECT_TRUE(app->InvokeControlMethod(u"", u"Bob's Applet", u"Say \"Hi\" &#39;"));
    std::vector<webengine::Request> requests = TakeRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Utf8(requests.back().Form(u"ZORMethod")), "NewRecord");
}

TEST_F(AxControlTest, NamesInTheDrilldownReachScriptWhole) {
    // The applet's name mixes an apostrophe, a double quote and two character references, so an
    // error in either layer, attribute or script literal, changes what arrives.
    const std::u16string appletName = u"Bob's \"&quot;Applet&#39;";
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(NewApplet(appletName, u"v1"));
    Start(&view);
    CKXAxApplet& applet = Applet(appletName);
    LoadLayout(u"<div id=\"cell\"></div>");
    // Built by hand because the fixture's Control ties a control to "A1", and this applet has
    // another name.
    auto control = std::make_unique<CKXAxControl>(*app);
    control->m_pApplet = &applet;
    // Decoded or unescaped, this input name would close the literal and the call and start a call
    // to x; it has to arrive as plain text.
    CKXAxPropertySet info = Set(u"c", {{u"n", Cached(u"NameCtl")}, {u"sp", u"s1&#39;\");x(\""}});
    control->ProcessObjectInfo(info);
    CKXAtlStringArray args;
    for (const std::u16string& arg : {appletName, std::u16string(u"*NameCtl"), std::u16string(u"Y")})
        args.Add(arg);
    // Tells the applet that the field may navigate: applet name, control name with "*" in front,
    // then "Y". Without it GetValueHTML would answer the bare value and there would be nothing to
    // click.
    applet.NotifyGeneric(u"ZORICanNavigate", args);

    const std::u16string html = control->GetValueHTML(u"Alpha");
    // The page parses one element with one click script.
    platform::Element* cell = ViewDocument().GetElementById(u"cell");
    ASSERT_NE(cell, nullptr);
    cell->SetInnerHtml(html);
    // One child means that no quote ended the attribute early; otherwise the rest of the script
    // would appear as stray text or further elements.
    ASSERT_EQ(cell->Children().size(), 1u);
    ASSERT_TRUE(cell->Children()[0].element);
    EXPECT_EQ(Utf8(cell->Children()[0].element->InnerText()), "Alpha");
    // Script reads every name as it is.
    ScriptedPage page;
    // The third field is empty and the fourth is the view's name; the two names under test come
    // fifth and sixth, the last that the page's function keeps.
    EXPECT_EQ(page.Click(html), "v1|Drilldown||Account View|" + Utf8(appletName) + "|s1&#39;\");x(\"");
}

// A dump has one child per row, with the member's name in the "ID" property. Rows for optional
// parts appear only when the control has them: the "cc" child adds m_ccPropSet, while m_scriptMap
// and m_mthdPropSet are absent because no "s" or "imp" child was given.
TEST_F(AxControlTest, DumpListsTheMembersAndOptionalRows) {
    StartApplet();
    CKXAxPropertySet info = Set(u"c", {{u"n", Cached(u"NameCtl")}});
    info.AddChild(Set(u"cc", {{u"x", u"1"}}));
    auto control = Control(info);
    CKXAxPropertySet dump;
    EXPECT_TRUE(control->DumpState(dump));
    std::vector<std::string> ids;
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        std::u16string id;
        dump.GetChild(i)->GetProperty(u"ID", id);
        ids.push_back(Utf8(id));
    }
    // Stops the test before index 7 is used below, both in the list and in the dump.
    ASSERT_GE(ids.size(), 8U);
    EXPECT_EQ(ids[0], "m_name");
    EXPECT_EQ(ids[7], "m_pApplet");
    // The pointer is dumped as the applet's name, not as an address.
    EXPECT_EQ(Utf8(dump.GetChild(7)->GetValue()), "A1");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_scriptMap"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_ccPropSet"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_mthdPropSet"), 0);
    EXPECT_EQ(ids.back(), "m_disBitmap");
}

TEST_F(AxControlTest, ValueHtml) {
    StartApplet();
    struct Case {
        const char16_t* uiType;
        const char16_t* displayMode;
        const char16_t* value;
        const char* html;
    };
    const Case cases[] = {
        {u"JPassword", u"", u"secret", "*******"},
        {u"JText", u"", u"", ""},
        {u"JText", u"", u"a  b", "a  b"},
        {u"JText", u"", u"a  <b>", "a&nbsp;&nbsp;&lt;b&gt;"},
        {u"JText", u"", u"Tom & \"Jo\"", "Tom &amp; &quot;Jo&quot;"},
        {u"JText", u"DontEncodeData", u"<b>x</b>", "<b>x</b>"},
        // A value's markup is shown only through the allow-list.
        {u"JText", u"DontEncodeData", u"<IMG src=\"x\" onerror=\"alert(1)\">", "<img src=\"x\">"},
        {u"JText", u"DontEncodeData", u"a<script>alert(1)</script><a href='javascript:x()'>b</a>",
         "a<a>b</a>"},
        {u"JText", u"FormatData", u"x\r\ny\tz", "x<br>y &nbsp;&nbsp;z"},
        {u"URL", u"", u"karvel.test/a?b=1&c=2",
         "<SPAN ONCLICK=event.cancelBubble=true><A HREF=\"http://karvel.test/a?b=1&amp;c=2\" TARGET=_blank>"
         "karvel.test/a?b=1&amp;c=2</A></SPAN>"},
        {u"URL", u"", u"ftp://h/x",
         "<SPAN ONCLICK=event.cancelBubble=true><A HREF=\"ftp://h/x\" TARGET=_blank>ftp://h/x</A></SPAN>"},
        // A script address is never linked as it is.
        {u"URL", u"", u"javascript://x%0Aalert(1)",
         "<SPAN ONCLICK=event.cancelBubble=true><A HREF=\"http://javascript://x%0Aalert(1)\" TARGET=_blank>"
         "javascript://x%0Aalert(1)</A></SPAN>"},
        {u"Mailto", u"", u"a@b.c",
         "<SPAN ONCLICK=event.cancelBubble=true><A HREF=\"mailto:a@b.c\">a@b.c</A></SPAN>"},
    };
    for (const Case& c : cases) {
        // The members are set directly and no object info is processed, so only type, display mode
        // and value decide the outcome. The applet allows no navigation here, hence no drilldown
        // links.
        CKXAxControl control(*app);
        control.m_pApplet = &Applet(u"A1");
        control.m_uiType = c.uiType;
        control.m_displayMode = c.displayMode;
        EXPECT_EQ(Utf8(control.GetValueHTML(c.value)), c.html) << Utf8(c.value);
    }
}

// Values are data: an image value shows its picture, and markup from a value only what the allow-list keeps.
TEST_F(AxControlTest, ValuesShownInThePageWithoutANativeControlAreData) {
    CKXAxPropertySet view = ViewInfo();
    // Each control's "sp" is the id of the element in the layout that shows its value, so one
    // layout serves all four kinds.
    view.AddChild(
        NewApplet(u"A1", u"v1", {},
                  {Controls({{{u"n", Cached(u"Id")}, {u"t", Cached(u"ImageControl")}, {u"sp", u"c_image"}},
                             {{u"n", Cached(u"Name")}, {u"t", Cached(u"ChartControl")}, {u"sp", u"c_chart"}},
                             {{u"n", Cached(u"NameCtl")}, {u"t", Cached(u"null")}, {u"sp", u"c_null"}},
                             {{u"n", Cached(u"IdCtl")},
                              {u"t", Cached(u"PlainText")},
                              {u"dm", Cached(u"DontEncodeData")},
                              {u"sp", u"c_plain"}}})}));
    Start(&view);
    LoadLayout(
        u"<div id=\"c_image\"></div><div id=\"c_chart\"></div><div id=\"c_null\"></div>"
        u"<div id=\"c_plain\"></div>");
    CKXAxApplet& applet = Applet(u"A1");
    struct Case {
        const char16_t* control;
        const char16_t* value;
        const char16_t* id;
        const char* shown;
    };
    // An image value may be an address, whose quotes are encoded so that it stays inside src, or
    // markup, which goes through the allow-list. A script address shows nothing at all. For the
    // other kinds the tags survive, without their handlers and script addresses, and script and
    // iframe elements vanish.
    const Case cases[] = {
        {u"Id", u"images/a.gif", u"c_image", "<IMG src=\"images/a.gif\">"},
        {u"Id", u"x\" onerror=\"alert(1)", u"c_image", "<IMG src=\"x&quot; onerror=&quot;alert(1)\">"},
        {u"Id", u"javascript:alert(1)", u"c_image", ""},
        {u"Id", u"<IMG src=\"x\" onerror=\"alert(1)\">", u"c_image", "<IMG src=\"x\">"},
        {u"Name", u"<b>7</b><script>alert(1)</script>", u"c_chart", "<B>7</B>"},
        {u"NameCtl", u"<a href=\"javascript:x()\" onclick=\"x()\">n</a>", u"c_null", "<A>n</A>"},
        {u"IdCtl", u"<i onmouseover=\"x()\">p</i><iframe src=\"http://h/\"></iframe>", u"c_plain",
         "<I>p</I>"},
    };
    // (The page writes its tag names in capitals.)
    for (const Case& c : cases) {
        CKXAxControl* control = applet.GetControl(c.control);
        ASSERT_NE(control, nullptr) << Utf8(c.control);
        // The cases for "Id" share one element, so the empty result for the script address also
        // shows that the picture of the case before is removed.
        applet.ShowControlValue(control, c.value);
        EXPECT_EQ(InnerHtml(c.id), c.shown) << Utf8(c.value);
    }
}

// The same control is asked twice. It answers plain text until the applet hears that the field may
// navigate, and a link after that, so the decision is made at each call and not stored with the
// control.
TEST_F(AxControlTest, ValueHtmlIsADrilldownLinkWhereTheRowMayNavigate) {
    CKXAxApplet& applet = StartApplet();
    LoadLayout(u"<span id=\"k_v1_rc\"></span>");
    auto control = Control(Set(u"c", {{u"n", Cached(u"NameCtl")}, {u"sp", u"s1"}}));
    EXPECT_EQ(Utf8(control->GetValueHTML(u"Alpha")), "Alpha");

    CKXAtlStringArray args;
    for (const char16_t* arg : {u"A1", u"*NameCtl", u"Y"})
        args.Add(arg);
    applet.NotifyGeneric(u"ZORICanNavigate", args);
    const std::string html = Utf8(control->GetValueHTML(u"A  B"));
    // rfind with position 0 can match only at the start, so this checks a prefix without searching
    // the whole text.
    EXPECT_EQ(html.rfind("<SPAN STYLE=color:#6666cc;cursor:hand ", 0), 0U) << html;
    EXPECT_NE(html.find("ONCLICK='ZORJKXInvokeMethod(\"v1\",\"Drilldown\","), std::string::npos) << html;
    // Both blanks of "A  B" become &nbsp; in a link, although the plain "a  b" in the ValueHtml
    // test keeps its own. cancelBubble stops the click from reaching the elements around the link.
    EXPECT_NE(
        html.find(
            "\"Account View\",\"A1\",\"s1\",\"0\", null, 1);event.cancelBubble=true;'>A&nbsp;&nbsp;B</SPAN>"),
        std::string::npos)
        << html;
    EXPECT_FALSE(applet.GetDrilldownLinkPrefix().empty());
}

// The result code tells whether the call was well formed, and `handled` carries the answer to the
// event. A null `handled` is refused with E_POINTER before anything else can matter.
TEST_F(AxControlTest, EventsOfTheNativeControl) {
    CKXAxApplet& applet = StartApplet();
    auto control = Control(Set(u"c", {{u"n", Cached(u"NameCtl")}, {u"sp", u"s1"}}));
    EXPECT_EQ(control->OnControlEvent(EVENT_ONBLUR, VARIANT(), 0, nullptr), E_POINTER);
    VARIANT_BOOL handled = VARIANT_TRUE;
    // Each event wants its own type of argument: the call event a string and the embed event an
    // integer. Here each gets the other's.
    EXPECT_EQ(control->OnControlEvent(EVENT_ONCALLZOR, VARIANT(int32_t{1}), 0, &handled),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(control->OnControlEvent(EVENT_ONEMBED_OBJECT, VARIANT(u"x"), 0, &handled), DISP_E_TYPEMISMATCH);

    // A blur while the applet has a popup applet open commits nothing and answers yes.
    CKXAxApplet popup(*app, CKXAxApplet::kFormApplet);
    applet.SetPopupApplet(&popup);
    // The flag is good for one blur: handling the event clears it, as checked below.
    applet.SetIgnoreBlur(true);
    EXPECT_EQ(control->OnControlEvent(EVENT_ONBLUR, VARIANT(), 0, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    EXPECT_FALSE(applet.IsIgnoringBlur());
    // The popup is a local and the applet outlives it, so the pointer must be taken back before
    // the test ends.
    applet.SetPopupApplet(nullptr);

    // An embed of a kind without field answers no; a "call" with a key but no value sends nothing.
    EXPECT_EQ(control->OnControlEvent(EVENT_ONEMBED_OBJECT, VARIANT(int32_t{0}), 0, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_FALSE);
    // A list with a key and no value after it. The result code is left unchecked on purpose; what
    // counts is that no request goes out.
    CKXAtlStringArray odd;
    odd.Add(u"ZORCmd");
    (void)control->OnControlEvent(EVENT_ONCALLZOR, VARIANT(Encoded(odd).c_str()), 0, &handled);
    EXPECT_TRUE(TakeRequests().empty());

    // Without a native control, script properties change nothing and answer yes.
    EXPECT_TRUE(control->SetProperty(u"visible", u"maybe"));
    // Starts as "x" so that the check can tell a cleared value from one that was never touched.
    std::u16string value = u"x";
    EXPECT_TRUE(control->GetProperty(u"FontSize", value));
    EXPECT_TRUE(value.empty());
}

}  // namespace
}  // namespace views_test
