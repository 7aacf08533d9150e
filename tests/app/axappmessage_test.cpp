// Page messages: message boxes and their stand-in answerer, the status text of "MsgLayer", modal dialogs,
// alternative views' browser frames and hidden form inputs.
#include "app_fixture.h"
#include "platform/page/browser.h"
#include "platform/page/element.h"
#include "platform/page/style.h"
#include "platform/ui/msgbox.h"

namespace apptest {
namespace {

// Puts questions, errors, status texts and dialogs through the application object and checks what
// comes out: box requests kept by the backend, alerts kept by the suppression object, the status
// span in the page and scripts given to the browser. The constructor starts the application, so
// each test of this fixture begins with a running one. Alerts and questions go to the suppression
// object unless a test first calls ClearMsgSuppressionObject, after which they reach the backend
// as boxes. The derived fixture adds lookups for the frame set and the alternative view's frame.
class MessageTest : public AppTest {
protected:
    MessageTest() { Start(); }

    // The element is dereferenced without a null check, so the page the fixture loads must contain
    // it.
    platform::Element& MessageLayer() {
        return *page.Document(u"_zorclient._zormsg").GetElementById(u"MsgLayer");
    }
    // The status text's span, or null when the layer is empty.
    platform::Element* StatusSpan() {
        // Text nodes are children too, but their element is null, so they are passed over and the
        // first real element is the span.
        for (const platform::Element::Node& child : MessageLayer().Children()) {
            if (child.element) return child.element.Get();
        }
        return nullptr;
    }
    std::vector<std::u16string> Scripts() const { return page.Scripts().Texts(); }
};

TEST_F(MessageTest, AMessageBoxIsTaskModalOverTheBrowserAndHoldsTheBusyState) {
    app->ClearMsgSuppressionObject();
    // A count of -1 after the call would mean the answerer never ran, which 0 (box up, nothing
    // held) could not tell apart.
    int holdsWhileUp = -1;
    backend.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest&) {
        // Holds minus resumes is the number still open. It has to be read while the box is up,
        // because once MessageBox has returned the hold is already given back and the difference
        // is 0.
        holdsWhileUp = commandManager->holds - commandManager->resumes;
        return IDNO;
    });

    EXPECT_EQ(app->MessageBox(u"Leave?", MB_YESNO), IDNO);

    const std::vector<platform::MessageBoxRequest> boxes = backend.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, browserWindow);
    EXPECT_EQ(boxes[0].caption, u"Karvel");
    EXPECT_EQ(boxes[0].text, u"Leave?");
    // The caller passes only MB_YESNO; the task-modal flag is added on the way to the backend.
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_TASKMODAL);
    EXPECT_EQ(holdsWhileUp, 1);
    EXPECT_EQ(commandManager->resumes, 1);
}

TEST_F(MessageTest, ARefusedBusyHoldShowsNoBoxAndPressesNoButton) {
    app->ClearMsgSuppressionObject();
    // With the hold failing, both message calls answer 0. That is no button's ID (IDOK is 1,
    // IDCANCEL is 2), so a caller cannot take it for a choice.
    commandManager->holdResult = E_FAIL;
    page.Browser().ClearJournal();

    EXPECT_EQ(app->MessageBox(u"Delete?", MB_OKCANCEL), 0);
    EXPECT_EQ(app->ConfirmMessage(u"Delete?"), 0);

    EXPECT_TRUE(backend.MessageBoxes().empty());
    VARIANT result;
    // The dialog call hands back the hold's own HRESULT, where the message calls have only 0 to
    // report the failure with.
    EXPECT_EQ(app->ShowModalDialog(u"dialog.html", VARIANT(), VARIANT(), &result), E_FAIL);
    EXPECT_EQ(page.Browser().Journal(), std::vector<std::u16string>{});
}

TEST_F(MessageTest, AlertsAndQuestionsGoToTheSuppressionObjectWhenOneIsRegistered) {
    struct Case {
        std::u16string_view name;
        int32_t answer;
        int expected;
        std::u16string text;
        int32_t type;
    };
    // Alerts turn "&amp;" into "&" before they pass the text on, while a confirm passes it
    // unchanged. MB_OK is 0, so the first case's type is the icon flag alone.
    const Case cases[] = {
        {u"alert", IDOK, IDOK, u"Saved & done", MB_ICONEXCLAMATION},
        {u"alert with buttons", IDCANCEL, IDCANCEL, u"Saved & done", MB_OKCANCEL | MB_ICONEXCLAMATION},
        {u"confirm", IDCANCEL, IDCANCEL, u"Saved &amp; done", MB_OKCANCEL | MB_ICONQUESTION},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(platform::ToUtf8(test.name));
        // The object collects across calls; without clearing, the second case would compare
        // against two texts.
        alerts->alerts.clear();
        alerts->types.clear();
        alerts->answer = test.answer;

        const int button = test.name == u"confirm" ? app->ConfirmMessage(u"Saved &amp; done")
                           : test.name == u"alert" ? app->AlertMessage(u"Saved &amp; done", MB_OK)
                                                   : app->AlertMessage(u"Saved &amp; done", MB_OKCANCEL);

        EXPECT_EQ(button, test.expected);
        EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{test.text});
        EXPECT_EQ(alerts->types, std::vector<int32_t>{test.type});
    }
    EXPECT_TRUE(backend.MessageBoxes().empty());
}

// An error of the client's own whose text neither the web engine nor the page gives shows the client's
// text, not its bare key; a text the page gives still comes first.
TEST_F(MessageTest, AnErrorThePageCannotNameShowsTheClientsOwnText) {
    app->SetStatus(u"AppErrCommunication", u"");
    app->ProcessError();
    // From here on the locale knows the key, so the second error takes this text instead of the
    // client's. The newline at the end of both expected texts is added by the error path, as this
    // string has none.
    locale->strings.Set(u"AppErrCommunication", u"Der Server ist nicht erreichbar.");
    app->SetStatus(u"AppErrCommunication", u"");
    app->ProcessError();
    EXPECT_EQ(alerts->alerts, (std::vector<std::u16string>{u"The application cannot reach the server.\n",
                                                           u"Der Server ist nicht erreichbar.\n"}));
}

// Before the application has a locale (its object info brought none), its errors still show their texts.
TEST_F(AppTest, AnErrorBeforeTheApplicationHasALocaleShowsTheClientsOwnText) {
    // Based on AppTest because MessageTest's constructor would already have started the
    // application with the complete object info. The child has to go before Start reads the set.
    CKXAxPropertySet info = FirstObjectInfo();
    info.RemoveChild(info.FindChildByType(u"nl", 0));
    Start(info);
    ASSERT_FALSE(app->HasLocale());
    app->SetStatus(u"AppErrCommunication", u"");
    app->ProcessError();
    // A key that has no client text either falls back to the key itself, again with the newline.
    app->SetStatus(u"NoClientText", u"");
    app->ProcessError();
    EXPECT_EQ(alerts->alerts, (std::vector<std::u16string>{u"The application cannot reach the server.\n",
                                                           u"NoClientText\n"}));
}

TEST_F(MessageTest, ConfirmMessageAsksOkOrCancel) {
    app->ClearMsgSuppressionObject();
    // Both buttons are tried so that a fixed return value could not pass.
    for (int answer : {IDOK, IDCANCEL}) {
        backend.SetMessageBoxAnswerer([answer](const platform::MessageBoxRequest&) { return answer; });
        EXPECT_EQ(app->ConfirmMessage(u"Delete the record?"), answer);
        // The backend keeps the boxes of earlier rounds, so the newest one is at the back.
        EXPECT_EQ(backend.MessageBoxes().back().type, MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL);
    }
}

TEST_F(MessageTest, TheStatusTextIsCutAfter75CharactersWithTheWholeTextAsItsTitle) {
    // The two sides of the limit: 75 characters are shown whole and get no title, while 76 become
    // the first 75 plus "...", with all 76 in the title.
    const std::u16string exact(75, u'a');
    const std::u16string longer = exact + u"b";

    app->ShowMessage(exact, 4000);
    ASSERT_NE(StatusSpan(), nullptr);
    EXPECT_EQ(StatusSpan()->Attribute(u"class"), u"Message");
    EXPECT_EQ(StatusSpan()->InnerText(), exact);
    EXPECT_FALSE(StatusSpan()->Attribute(u"title"));

    app->ShowMessage(longer, 4000);
    ASSERT_NE(StatusSpan(), nullptr);
    EXPECT_EQ(StatusSpan()->InnerText(), exact + u"...");
    EXPECT_EQ(StatusSpan()->Attribute(u"title"), longer);
}

TEST_F(MessageTest, TheStatusTextShowsMarkupAsText) {
    // The entity is decoded to "&" but the tags stay literal, so the text is unescaped once and
    // then inserted as text, not as HTML.
    app->ShowMessage(u"<b>Server</b> &amp; 'network' down", 4000);

    ASSERT_NE(StatusSpan(), nullptr);
    EXPECT_EQ(StatusSpan()->InnerText(), u"<b>Server</b> & 'network' down");
    // A single child without an element is one text node; a parsed <b> would have shown up as an
    // element child.
    EXPECT_TRUE(StatusSpan()->Children().size() == 1 && !StatusSpan()->Children()[0].element);
}

TEST_F(MessageTest, TheStatusTextClearsItselfAndASecondOneStopsTheFirstTimer) {
    // The first text is due to go at 4000 and the second, shown at 3000, at 7000. The checks at
    // 4000 and 7000 therefore expect nothing and then exactly one clearing script.
    app->ShowMessage(u"first", 4000);
    clock.Advance(3000);
    app->ShowMessage(u"second", 4000);
    page.Scripts().ClearCalls();

    clock.Advance(1000);
    page.Browser().RunPendingWork();
    EXPECT_TRUE(Scripts().empty());

    clock.Advance(3000);
    page.Browser().RunPendingWork();
    EXPECT_EQ(Scripts(), std::vector<std::u16string>{u"top._zor._zorapp.K_App.ClearMessage();"});

    // The method named in the script is called directly here to see that it empties the layer.
    app->ClearMessage();
    EXPECT_EQ(StatusSpan(), nullptr);
}

TEST_F(MessageTest, AModalDialogGetsDefaultOptionsAndItsAnswerComesBack) {
    std::u16string options;
    page.Browser().SetModalDialogHandler(
        [&](platform::Window&, std::u16string_view, const VARIANT&, const VARIANT& given, VARIANT* result) {
            // The handler sees the options after the application has filled them in, so this
            // captures the effective ones.
            options = given.bstrVal().Text();
            *result = VARIANT(u"chosen");
            return S_OK;
        });
    VARIANT result;

    EXPECT_EQ(app->ShowModalDialog(u"pick.html", VARIANT(int32_t{1}), VARIANT(), &result), S_OK);
    EXPECT_EQ(options, u"center=yes,scroll=yes");
    EXPECT_EQ(result.bstrVal().Text(), u"chosen");

    // Options from the caller replace the defaults entirely; they are not merged with them.
    EXPECT_EQ(app->ShowModalDialog(u"pick.html", VARIANT(), VARIANT(u"dialogWidth:300px"), &result), S_OK);
    EXPECT_EQ(options, u"dialogWidth:300px");
    EXPECT_EQ(commandManager->holds, 2);
    EXPECT_EQ(commandManager->resumes, 2);
}

class BrowserFrameTest : public MessageTest {
protected:
    platform::Element& ContentFrameSet() {
        return *page.Document(u"_zorclient._zorcontent").GetElementById(u"_zorcontentset");
    }
    platform::Element& AltViewFrame() {
        return *page.Frame(u"_zorclient._zorcontent._zoraltview").FrameElement();
    }
    // Reads only the inline style, which is where showing and hiding leave their mark.
    std::u16string Display(platform::Element& element) {
        BSTR display;
        element.InlineStyle().get_display(&display);
        return display.Text();
    }
};

TEST_F(BrowserFrameTest, AnAlternativeViewFrameIsShownWithNewSizesAndHiddenWithTheFirstOnes) {
    EXPECT_TRUE(app->ShowBrowserFrame(u"_zoraltview", u"50%,50%", u""));
    EXPECT_EQ(ContentFrameSet().Attribute(u"rows"), u"50%,50%");
    EXPECT_EQ(Display(AltViewFrame()), u"inline");
    EXPECT_EQ(Scripts(),
              std::vector<std::u16string>{u"var frameObj = ZORFindFrame (top._zorclient._zorcontent, "
                                          u"\"_zoraltview\"); top._zorscript.InitFrame (frameObj);"});

    // A second show while the frame is visible changes the sizes but must not become the
    // remembered state: hiding later restores "*,0", not "50%,50%".
    EXPECT_TRUE(app->ShowBrowserFrame(u"_zoraltview", u"30%,70%", u""));
    EXPECT_EQ(ContentFrameSet().Attribute(u"rows"), u"30%,70%");
    page.Scripts().ClearCalls();

    EXPECT_TRUE(app->HideBrowserFrame(u"_zoraltview"));
    EXPECT_EQ(ContentFrameSet().Attribute(u"rows"), u"*,0");
    EXPECT_EQ(Display(AltViewFrame()), u"none");
    EXPECT_EQ(Scripts(), (std::vector<std::u16string>{u"document.open(\"text/html\", \"replace\");\n"
                                                      u"document.writeln(\"<html><body></body></html>\");\n"
                                                      u"document.close(); ",
                                                      u"top._zorscript.RefreshFrameList();"}));
    // The blanking script says plain "document", so it must run in the frame's own window;
    // elsewhere it would wipe that window's page.
    EXPECT_EQ(page.Scripts().Calls()[0].window.Get(), &page.Frame(u"_zorclient._zorcontent._zoraltview"));
}

TEST_F(BrowserFrameTest, HidingAFrameNeverShownDoesNothing) {
    // Having nothing to hide still counts as success.
    EXPECT_TRUE(app->HideBrowserFrame(u"_zoraltview"));
    EXPECT_TRUE(Scripts().empty());
    EXPECT_EQ(ContentFrameSet().Attribute(u"rows"), u"*,0");
}

TEST_F(BrowserFrameTest, TheFrameNameReachesTheScriptAsAStringLiteral) {
    // The second frame's name holds quotes and parentheses that would end a string literal and
    // start a new statement if pasted into a script unescaped.
    page.Serve(u"content2.html",
               uR"(<html><frameset id="_zorcontentset" rows="*,0">
  <frame name="_zorview" src="view.html">
  <frame name='a");alert(1);("' src="about:blank">
</frameset></html>)");
    page.Frame(u"_zorclient._zorcontent").Navigate(u"content2.html", true);
    page.Scripts().ClearCalls();

    EXPECT_TRUE(app->ShowBrowserFrame(u"a\");alert(1);(\"", u"50%,50%", u""));

    // Each quote in the name arrives as \", which keeps the whole name inside one literal.
    EXPECT_EQ(Scripts(),
              std::vector<std::u16string>{u"var frameObj = ZORFindFrame (top._zorclient._zorcontent, "
                                          u"\"a\\\");alert(1);(\\\"\"); top._zorscript.InitFrame "
                                          u"(frameObj);"});
}

TEST_F(MessageTest, AFormInputThatIsMissingLeavesTheCallersDefault) {
    platform::Element& body = *page.Document(u"_zorclient._zorcontent._zorview._svf0").Body();
    body.SetInnerHtml(u"<form name='f'><input type='hidden' name='ZORH' value='250'></form>");
    platform::ComPtr<IHTMLFormElement> form;
    ASSERT_EQ(platform::QueryInterfaceTo(static_cast<IHTMLElement*>(body.Children()[0].element.Get()), &form),
              S_OK);

    // The outputs are preset because the call reports S_OK either way: the input found overwrites
    // 100 with 250, the missing one leaves 300 alone, and the result code does not tell them
    // apart.
    std::u16string height = u"100";
    std::u16string width = u"300";
    EXPECT_EQ(app->GetFormElemValue(form.Get(), u"ZORH", height), S_OK);
    EXPECT_EQ(app->GetFormElemValue(form.Get(), u"ZORW", width), S_OK);

    EXPECT_EQ(height, u"250");
    EXPECT_EQ(width, u"300");
}

}  // namespace
}  // namespace apptest
