// The form applet: object info and permissions, notifications that change its model, method invocation
// over the web engine and its replies, buttons, the row counter, errors and the state dump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/script_budget.h"
#include "platform/com/script_object.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "support/applet_insides.h"
#include "support/live_page.h"
#include "view_fixture.h"

namespace views_test {
namespace {

using webengine::Reply;

class AxAppletTest : public ViewTest {
protected:
    // The applet "A1" ("v1") with the given keys and children in a started view.
    CKXAxApplet& StartApplet(Properties more = {}, std::vector<CKXAxPropertySet> children = {}) {
        CKXAxPropertySet view = ViewInfo();
        view.AddChild(NewApplet(u"A1", u"v1", more, std::move(children)));
        Start(&view);
        return Applet(u"A1");
    }

    // Applies an "ai" set to the existing applet "A1".
    void Update(CKXAxPropertySet ai) {
        ai.SetType(u"ai");
        ai.SetValue(u"v1");
        CKXAxPropertySet view = ViewInfo();
        view.AddChild(ai);
        View().ProcessObjectInfo(view);
    }

    static CKXAtlStringArray Args(std::initializer_list<std::u16string> items) {
        CKXAtlStringArray args;
        for (const std::u16string& item : items)
            args.Add(item);
        return args;
    }

    static std::u16string Permissions(std::initializer_list<std::u16string> items) {
        CKXAtlStringArray array;
        for (const std::u16string& item : items)
            array.Add(item);
        return Encoded(array);
    }

    // Gives the applet a shadow whose method events are recorded, in order, as its script would run them
    // (script fails once its task is past its deadline).
    const std::vector<std::u16string>& RecordShadowEvents(CKXAxApplet& applet) {
        shadow = platform::ScriptObject::Create();
        for (const std::u16string_view event : {u"OnPreInvokeMethod", u"OnInvokeMethod"}) {
            shadow->SetFunction(event, [this, name = std::u16string(event)](std::span<VARIANT>, VARIANT*) {
                if (platform::ScriptTaskOverdue()) return DISP_E_EXCEPTION;
                shadowEvents.push_back(name);
                return S_OK;
            });
        }
        applet.SetShadow(shadow.Get());
        return shadowEvents;
    }

    platform::ComPtr<platform::ScriptObject> shadow;
    std::vector<std::u16string> shadowEvents;

    static std::string Flag(const CKXAtlMapStringToBool& map, std::u16string_view name) {
        const bool* value = map.Find(name);
        return value ? (*value ? "true" : "false") : "none";
    }
};

// Page script fails at once once its task is past its deadline: a shadow's handler called then would
// fail through no fault of its own. It is not called, and the next task calls it.
TEST_F(AxAppletTest, ShadowIsKeptThroughATaskPastItsDeadline) {
    CKXAxApplet& applet = StartApplet({{u"shd", Encoded(Args({u"AppletShadow", u"applet.js"}))}});
    int calls = 0;
    const platform::ComPtr<platform::ScriptObject> shadow = platform::ScriptObject::Create();
    shadow->SetFunction(u"OnChangeRecord", [&calls](std::span<VARIANT>, VARIANT*) {
        if (platform::ScriptTaskOverdue()) return DISP_E_EXCEPTION;  // as its script would
        ++calls;
        return S_OK;
    });
    applet.SetShadow(shadow.Get());
    ASSERT_TRUE(applet.HasShadow());
    {
        const platform::ScriptTask spent(std::chrono::milliseconds(0));
        while (!platform::ScriptTaskOverdue()) {
        }
        applet.FireOnChangeRecord();
    }
    applet.FireOnChangeRecord();
    EXPECT_EQ(calls, 1);
}

TEST_F(AxAppletTest, ObjectInfoKeys) {
    CKXAxApplet& applet =
        StartApplet({{u"tt", Cached(u"Account Form")},
                     {u"nfi", u"12"},
                     {u"ied", u"1"},
                     {u"inu", u"Y"},
                     {u"dmd", Cached(u"WriteRecord")},
                     {u"pbk", u"bk1"},
                     {u"cdfn", u"NameCtl"},
                     {u"nrtg", u"1"},
                     {u"hlc", Permissions({u"hl1", Cached(u"active"), Cached(u"inactive")})}});
    EXPECT_EQ(Utf8(applet.GetId()), "v1");
    EXPECT_EQ(Utf8(applet.GetTitle()), "Account Form");
    EXPECT_EQ(CKXAxAppletInsides(applet).m_serverNtfyId, 12);
    EXPECT_TRUE(applet.IsEditable());
    EXPECT_FALSE(CKXAxAppletInsides(applet).m_bNoUpdate);
    EXPECT_EQ(Utf8(CKXAxAppletInsides(applet).m_defaultMethod), "WriteRecord");
    EXPECT_EQ(Utf8(applet.GetPopupBookmark()), "bk1");
    EXPECT_EQ(Utf8(*CKXAxAppletInsides(applet).m_modeDefaultControlMap.Find(u"New")), "NameCtl");
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_bNewRecordFocus &&
                CKXAxAppletInsides(applet).m_bFocusDefaultControl);
    EXPECT_EQ(Utf8(applet.GetHighlightElementId()), "hl1");
    EXPECT_EQ(Utf8(CKXAxAppletInsides(applet).m_highlightClassActive), "active");
    EXPECT_EQ(Utf8(CKXAxAppletInsides(applet).m_highlightClassInactive), "inactive");
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_cancelableMethodMap.Find(u"RunQuery"));

    // Any other item count of "hlc" changes nothing.
    for (const std::u16string& hlc : {Permissions({u"x", u"y"}), Permissions({u"a", u"b", u"c", u"d"})}) {
        Update(Set(u"", {{u"hlc", hlc}}));
        EXPECT_EQ(Utf8(applet.GetHighlightElementId()), "hl1");
    }
}

TEST_F(AxAppletTest, MethodAndUpdatePermissions) {
    // "cik" stops at the pair with an empty flag.
    CKXAxApplet& applet =
        StartApplet({{u"cik", Permissions({Cached(u"NewRecord"), u"1", Cached(u"WriteRecord"), u"0",
                                           Cached(u"DeleteRecord"), u"", Cached(u"CopyRecord"), u"1"})},
                     {u"cud", Permissions({Cached(u"NameCtl"), u"1", Cached(u"IdCtl"), u"0"})}});
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canInvokeByName, u"NewRecord"), "true");
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canInvokeByName, u"WriteRecord"), "false");
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canInvokeByName, u"DeleteRecord"), "none");
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canInvokeByName, u"CopyRecord"), "none");
    EXPECT_EQ(CKXAxAppletInsides(applet).m_canInvokeArray.GetCount(), 2U);

    // A second "cud" replaces the array and keeps the names it does not mention.
    Update(Set(u"", {{u"cud", Permissions({Cached(u"IdCtl"), u"1"})}}));
    ASSERT_EQ(CKXAxAppletInsides(applet).m_canUpdateArray.GetCount(), 1U);
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canUpdateByName, u"NameCtl"), "true");
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canUpdateByName, u"IdCtl"), "true");

    // ZORICanUpdate: index 0 is "IdCtl"; an index past the end changes nothing; another applet's is ignored.
    applet.NotifyGeneric(u"ZORICanUpdate", Args({u"A1", u"0", u"n", u"5", u"1"}));
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canUpdateByName, u"IdCtl"), "false");
    applet.NotifyGeneric(u"ZORICanUpdate", Args({u"A2", u"0", u"Y"}));
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canUpdateByName, u"IdCtl"), "false");
    applet.NotifyGeneric(u"ZORICanUpdate", Args({u"A1", u"0", u"y"}));
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canUpdateByName, u"IdCtl"), "true");
}

TEST_F(AxAppletTest, CanInvokeFlagsMarkTheButtonsOnlyWhenTheyChange) {
    CKXAxApplet& applet =
        StartApplet({{u"cik", Permissions({Cached(u"NewRecord"), u"1", Cached(u"WriteRecord"), u"0"})}});
    LoadLayout(u"<span id=\"k_v1_rc\"></span>");
    ASSERT_TRUE(CKXAxAppletInsides(applet).m_pNotifyObj);
    applet.NotifyGeneric(u"ZORICanInvokeMethod", Args({u"A1", u"0", u"1", u"1", u"0"}));
    EXPECT_FALSE(CKXAxAppletInsides(applet).m_pNotifyObj->m_bButtonsDirty);
    applet.NotifyGeneric(u"ZORICanInvokeMethod", Args({u"A1", u"1", u"Y", u"7", u"0"}));
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_pNotifyObj->m_bButtonsDirty);
    EXPECT_EQ(Flag(CKXAxAppletInsides(applet).m_canInvokeByName, u"WriteRecord"), "true");
}

TEST_F(AxAppletTest, PrivateFieldsAndNavigationFlags) {
    CKXAxPropertySet privateFields(u"pcl");
    privateFields.AddChild(Set(u"pc", {{u"P1", u"one"}}));
    privateFields.AddChild(Set(u"pco", {{u"P2", Permissions({u"a", u"b", u"c"})}}));
    CKXAxApplet& applet = StartApplet({}, {privateFields});
    ASSERT_TRUE(applet.GetPrivateField(u"P2"));
    EXPECT_TRUE(applet.GetPrivateField(u"P2")->m_bList);
    EXPECT_EQ(applet.GetPrivateField(u"P2")->m_values.GetCount(), 3U);

    // Each value drops its first character and overwrites from the first position on.
    applet.NotifyGeneric(u"ZORIPrivFlds", Args({u"A1", u"*P2", u"", u"xNEW"}));
    const CKXAtlStringArray& values = applet.GetPrivateField(u"P2")->m_values;
    ASSERT_EQ(values.GetCount(), 3U);
    EXPECT_EQ(Utf8(values[0]), "NEW");
    EXPECT_EQ(Utf8(values[1]), "b");
    applet.NotifyGeneric(u"ZORIPrivFlds", Args({u"A1", u"*P3", u"-1", u"-2"}));
    EXPECT_EQ(applet.GetPrivateField(u"P3")->m_values.GetCount(), 2U);

    applet.NotifyGeneric(u"ZORICanNavigate", Args({u"A1", u"*C1", u"Y", u"", u"N", u"*C2", u"*C3", u"Y"}));
    EXPECT_EQ(Utf8(*CKXAxAppletInsides(applet).m_canNavigateMap.Find(u"C1")), "YN");
    EXPECT_FALSE(CKXAxAppletInsides(applet).m_canNavigateMap.Find(u"C2"));
    EXPECT_EQ(Utf8(*CKXAxAppletInsides(applet).m_canNavigateMap.Find(u"C3")), "Y");
}

TEST_F(AxAppletTest, ParentAppletFromPif) {
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(NewApplet(u"A1", u"v1"));
    CKXAxPropertySet pif = Set(u"pif", {{u"pmd", u"EditField"}, {u"pc", u"NameCtl"}});
    pif.SetValue(u"v1");
    view.AddChild(NewApplet(u"P1", u"p1", {}, {pif}));
    CKXAxPropertySet orphan(u"pif");
    orphan.SetValue(u"nope");
    view.AddChild(NewApplet(u"P2", u"p2", {}, {orphan}));
    Start(&view);

    CKXAxApplet& parent = Applet(u"A1");
    CKXAxApplet& popup = Applet(u"P1");
    EXPECT_EQ(popup.GetParentApplet(), &parent);
    EXPECT_EQ(parent.GetPopupApplet(), &popup);
    EXPECT_EQ(Utf8(CKXAxAppletInsides(parent).m_popupMethod), "EditField");
    EXPECT_EQ(Utf8(CKXAxAppletInsides(parent).m_popupControl), "NameCtl");
    EXPECT_EQ(Applet(u"P2").GetParentApplet(), nullptr);

    // A second "pif" leaves the parent as it is.
    CKXAxPropertySet again(u"pif");
    again.SetValue(u"p2");
    CKXAxPropertySet ai(u"ai");
    ai.AddChild(again);
    ai.SetValue(u"p1");
    CKXAxPropertySet update = ViewInfo();
    update.AddChild(ai);
    View().ProcessObjectInfo(update);
    EXPECT_EQ(popup.GetParentApplet(), &parent);
    EXPECT_TRUE(asserts.Saw("Parent Applet already exists! - CKXAxApplet::DoProcessObjectChildPropSet"));
}

TEST_F(AxAppletTest, InvokeMethodSendsTheRequestKeys) {
    CKXAxApplet& applet = StartApplet({{u"pbk", u"bk1"}});
    engine.OnMethod(u"CopyRecord",
                    [](const webengine::Request&) { return Reply::Rpc().Status(u"Completed"); });

    CKXAxPropertySet input = Set(u"", {{u"Extra", u"x"}, {u"ZORView", u"mine"}});
    EXPECT_TRUE(applet.InvokeMethod(u"CopyRecord", input));
    std::vector<webengine::Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1U);
    const webengine::Request& request = requests[0];
    EXPECT_EQ(Utf8(request.Form(u"ZORCmd")), "InvokeMethod");
    EXPECT_EQ(Utf8(request.Form(u"ZORView")), "Account View");
    EXPECT_EQ(Utf8(request.Form(u"ZORApplet")), "A1");
    EXPECT_EQ(Utf8(request.Form(u"ZORMethod")), "CopyRecord");
    EXPECT_EQ(Utf8(request.Form(u"Extra")), "x");
    EXPECT_EQ(Utf8(request.Form(u"ZORRowId")), "1-A");
    EXPECT_EQ(Utf8(request.Form(u"ZORReqRowId")), "1");
    EXPECT_EQ(Utf8(request.Form(u"ZORP")), "bk1");
    EXPECT_EQ(Utf8(request.Form(u"ZORTS")), "1718445600000");

    // An input with its own row id keeps it and gets no ZORReqRowId.
    CKXAxPropertySet own = Set(u"", {{u"ZORRowId", u"1-C"}});
    EXPECT_TRUE(applet.InvokeMethod(u"CopyRecord", own));
    requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(Utf8(requests[0].Form(u"ZORRowId")), "1-C");
    EXPECT_FALSE(requests[0].HasForm(u"ZORReqRowId"));

    // Tree methods go without the row keys.
    engine.OnMethod(u"SelectTreeItem",
                    [](const webengine::Request&) { return Reply::Rpc().Status(u"Completed"); });
    CKXAxPropertySet tree;
    (void)applet.InvokeMethod(u"SelectTreeItem", tree);
    requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_FALSE(requests[0].HasForm(u"ZORRowIds"));
    EXPECT_FALSE(requests[0].HasForm(u"ZORP"));
    EXPECT_FALSE(requests[0].HasForm(u"ZORRowId"));
}

TEST_F(AxAppletTest, ReplyStatusDecidesTheResult) {
    CKXAxApplet& applet = StartApplet();
    struct Case {
        const char16_t* status;  // null: the reply has no Status
        bool result;
    };
    const Case cases[] = {{nullptr, false},         {u"Error", false},    {u"NewPage", true},
                          {u"RefreshLayout", true}, {u"NewLayout", true}, {u"ClosePopup", true}};
    for (const Case& c : cases) {
        engine.OnMethod(u"CopyRecord", [&c](const webengine::Request&) {
            Reply reply = Reply::Rpc();
            if (c.status) reply.Status(c.status);
            return reply;
        });
        CKXAxPropertySet input;
        EXPECT_EQ(applet.InvokeMethod(u"CopyRecord", input), c.result)
            << (c.status ? Utf8(c.status) : "none");
    }
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_bNewLayout);
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_bReInitShadow);
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_bShowNewPage);
}

// A write the server did not answer, or answered with nothing (the encoded empty set), did not happen: the
// change stays queued on its record, and the user is told that it did not reach the server.
TEST_F(AxAppletTest, AWriteThatGotNoAnswerKeepsTheChangeAndSaysSo) {
    CKXAxApplet& applet = StartApplet();
    GiveLocale();
    const struct {
        const char* what;
        Reply reply;
    } unanswered[] = {{"a dropped connection", Reply::DropConnection()},
                      {"an empty reply", Reply::Rpc().Body("")},
                      {"the encoded empty set", Reply::Rpc()}};
    ASSERT_TRUE(Account().SetFieldValue(u"Name", u"Pending"));
    for (const auto& c : unanswered) {
        SCOPED_TRACE(c.what);
        engine.OnMethod(u"WriteRecord", [&c](const webengine::Request&) { return c.reply; });
        alerts->alerts.clear();
        CKXAxPropertySet input;
        EXPECT_FALSE(applet.InvokeMethod(u"WriteRecord", input));
        EXPECT_TRUE(Account().IsCommitPending());
        EXPECT_EQ(u"Pending", Account().GetFieldValue(u"Name"));
        EXPECT_EQ(std::vector<std::u16string>{u"The application cannot reach the server.\n"}, alerts->alerts);
    }
}

TEST_F(AxAppletTest, ImplicitCommitWaitsForTheViewsLoadCommand) {
    CKXAxPropertySet view = ViewInfo();
    view.SetProperty(u"vic", u"SomeCommand");
    view.AddChild(NewApplet(u"A1", u"v1"));
    Start(&view);
    CKXAxPropertySet input;
    EXPECT_TRUE(Applet(u"A1").InvokeMethod(u"implicitcommit", input));
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(AxAppletTest, BusCompMethodsMoveBySetOnlyInAWorksetOfRows) {
    CKXAxApplet& applet = StartApplet();
    LoadLayout(u"<span id=\"k_v1_rc\"></span>");
    ASSERT_TRUE(CKXAxAppletInsides(applet).m_pNotifyObj);
    struct Case {
        int32_t worksetSize;
        const char16_t* method;
        const char* sent;
    };
    const Case cases[] = {
        {1, u"GotoNextSet", "NextRecord"},      {5, u"GotoNextSet", "NextSet"},
        {1, u"GotoPreviousSet", "PriorRecord"}, {5, u"GotoPreviousSet", "PriorSet"},
        {1, u"GotoFirstSet", "Home"},           {1, u"GotoLastSet", "End"},
    };
    for (const Case& c : cases) {
        CKXAxAppletInsides(applet).m_pNotifyObj->m_worksetSize = c.worksetSize;
        (void)applet.InvokeBusCompMethod(c.method);
        std::vector<webengine::Request> requests = TakeRequests();
        ASSERT_EQ(requests.size(), 1U) << Utf8(c.method);
        EXPECT_EQ(Utf8(requests[0].Form(u"ZORMethod")), c.sent) << Utf8(c.method);
    }
}

// The row of the last set is unknown until the server tells it; a move there that the server refuses (a
// new record pending) leaves the user on the row they were on, and the navigation buttons follow it.
TEST_F(AxAppletTest, ARefusedMoveToTheLastSetKeepsTheRowNumber) {
    CKXAxApplet& applet = StartApplet();
    ASSERT_TRUE(applet.GetBusComp());
    CKXAxBusComp& busComp = *applet.GetBusComp();
    busComp.SetCurRowNum(7);
    engine.OnMethod(u"GotoLastSet", [](const webengine::Request&) { return Reply::Rpc().Status(u"Error"); });
    CKXAxPropertySet input;
    EXPECT_FALSE(applet.InvokeMethod(u"GotoLastSet", input));
    EXPECT_EQ(busComp.GetCurRowNum(), 7);
}

TEST_F(AxAppletTest, CanInvokeMethodAsksTheTablesThenTheServer) {
    CKXAxApplet& applet = StartApplet({{u"cik", Permissions({Cached(u"NewRecord"), u"0"})}});
    EXPECT_TRUE(applet.CanInvokeMethod(u"OnFocus"));
    EXPECT_FALSE(applet.CanInvokeMethod(u"NewRecord"));
    EXPECT_TRUE(TakeRequests().empty());

    engine.OnCommand(u"CanInvokeMethod", [](const webengine::Request& request) {
        return Reply::Rpc().Status(u"ok").Set(u"Result",
                                              request.Form(u"ZORMethod") == u"Merge" ? u"TRUE" : u"no");
    });
    EXPECT_TRUE(applet.CanInvokeMethod(u"Merge"));
    EXPECT_FALSE(applet.CanInvokeMethod(u"Other"));
    std::vector<webengine::Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(Utf8(requests[0].Form(u"ZORVI")), "Z1");
    EXPECT_EQ(Utf8(requests[0].Form(u"ZORApplet")), "A1");
}

// The server's answer is kept until a reply brings what may change it: notifications or object info for
// the applet's component, or object info for the applet.
TEST_F(AxAppletTest, KeptCanInvokeAnswersGoWithTheRepliesThatMayChangeThem) {
    using webengine::Node;
    CKXAxApplet& applet = StartApplet();
    std::atomic<int> questions{0};
    engine.OnCommand(u"CanInvokeMethod", [&questions](const webengine::Request&) {
        ++questions;
        return Reply::Rpc().Status(u"OK").Set(u"Result", u"true");
    });
    auto notification = [](std::u16string_view busComp) {
        return Node(u"Notifications")
            .Add(Node().Set(u"bc", busComp).Set(u"OP", u"sc").Set(u"state", u"numRows").Set(u"value", u"3"));
    };
    const struct {
        const char* reply;
        Node child;
        bool asksAgain;
    } cases[] = {
        {"a bare status", Node(u"ResultSet"), false},
        {"notifications of another component", notification(u"9"), false},
        {"object info of the view alone", Node(u"api").Add(Node(u"vi").Value(u"Z1")), false},
        {"a notification of the applet's component", notification(u"1"), true},
        {"object info of the applet",
         Node(u"api").Add(Node(u"vi").Value(u"Z1").Add(Node(u"ai").Value(u"v1"))), true},
        {"object info of its component",
         Node(u"api").Add(Node(u"boi").Value(u"Z1").Add(Node(u"bci").Value(u"1"))), true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(applet.CanInvokeMethod(u"Merge")) << c.reply;
        ASSERT_TRUE(applet.CanInvokeMethod(u"Merge")) << c.reply;
        ASSERT_LE(questions.exchange(0), 1) << c.reply;  // the second answer was the kept one

        engine.OnCommand(u"Probe", [&c](const webengine::Request&) {
            return Reply::Rpc().Status(u"Completed").Add(c.child);
        });
        CKXAxPropertySet reply;
        ASSERT_TRUE(app->CallZOR(&applet, Set(u"", {{u"ZORCmd", u"Probe"}}), reply)) << c.reply;
        testsupport::LivePage::PumpMessages();  // the applet's request applies its object info at the safe
                                                // point
        EXPECT_TRUE(applet.CanInvokeMethod(u"Merge")) << c.reply;
        EXPECT_EQ(questions.exchange(0), c.asksAgain ? 1 : 0) << c.reply;
    }

    // A question the server did not answer is asked again.
    engine.OnCommand(u"CanInvokeMethod", [&questions](const webengine::Request&) {
        ++questions;
        return Reply::Rpc().Status(u"Error");
    });
    EXPECT_FALSE(applet.CanInvokeMethod(u"Copy"));
    EXPECT_FALSE(applet.CanInvokeMethod(u"Copy"));
    EXPECT_EQ(questions.load(), 2);

    // A refusal's errors answer the question: shown now, not with a later step's.
    engine.OnCommand(u"CanInvokeMethod", [](const webengine::Request&) {
        return Reply::Rpc().Status(u"Error").Add(webengine::Node(u"Errors").Add(
            webengine::Node(u"Error").Set(u"ErrCode", u"SBL-9").Set(u"ErrMsg", u"No such method.")));
    });
    alerts->alerts.clear();
    EXPECT_FALSE(applet.CanInvokeMethod(u"Copy"));
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"No such method.\n"});
    EXPECT_EQ(applet.GetErrorCount(), 0u);
}

// A request whose reply was lost may have been done all the same: the server wrote the record, say, and
// now refuses what it allowed. The kept answers go with such a request, as with a reply that may change
// them.
TEST_F(AxAppletTest, KeptCanInvokeAnswersGoWithARequestWhoseReplyWasLost) {
    CKXAxApplet& applet = StartApplet();
    std::atomic<bool> allowed{true};
    engine.OnCommand(u"CanInvokeMethod", [&allowed](const webengine::Request&) {
        return Reply::Rpc().Status(u"OK").Set(u"Result", allowed ? u"true" : u"false");
    });
    const struct {
        const char* what;
        const char16_t* method;
        Reply reply;
    } lost[] = {
        {"a dropped connection", u"Merge", Reply::DropConnection()},
        {"a reply cut short", u"Copy",
         Reply::Rpc().Status(u"Completed").Set(u"Result", std::u16string(4000, u'x')).CutOffAfter(100)},
        {"an empty reply", u"Share", Reply::Rpc().Body("")},
        {"the encoded empty set", u"Print", Reply::Rpc()},
    };
    for (const auto& c : lost) {
        allowed = true;
        ASSERT_TRUE(applet.CanInvokeMethod(c.method)) << c.what;
        engine.OnCommand(u"Probe", [&](const webengine::Request&) {
            allowed = false;
            return c.reply;
        });
        CKXAxPropertySet reply;
        EXPECT_FALSE(app->CallZOR(&applet, Set(u"", {{u"ZORCmd", u"Probe"}}), reply)) << c.what;
        EXPECT_FALSE(applet.CanInvokeMethod(c.method)) << c.what;
    }
}

TEST_F(AxAppletTest, ButtonsFollowThePermissions) {
    CKXAxApplet& applet = StartApplet(
        {{u"cik", Permissions({Cached(u"NewRecord"), u"1", Cached(u"WriteRecord"), u"0"})}},
        {ControlsOf({ButtonInfo(u"NewBtn", u"New"), ButtonInfo(u"Save", u"Save", {}, u"b2", u"WriteRecord"),
                     ButtonInfo(u"Go", u"Go", {}, u"b3")})});
    LoadLayout(
        u"<span id=\"b1\"></span><span id=\"b2\"></span><span id=\"b3\">"
        u"<span class=\"miniBtnUICDown\">held</span></span>");
    applet.UpdateButtons();
    EXPECT_NE(InnerHtml(u"b1").find("miniBtnUIC\""), std::string::npos);
    EXPECT_NE(InnerHtml(u"b2").find("miniBtnUICOff"), std::string::npos);
    EXPECT_NE(InnerHtml(u"b3").find("held"), std::string::npos);  // a held-down button is left alone
    EXPECT_EQ(InnerHtml(u"b3").find("miniBtnUIC\""), std::string::npos);
}

// Writing a button takes out its old content, and a frame in it runs its unload handler: page script that
// hands the application a reply taking the applet's controls away. The controls go at the safe point, after
// the buttons are written, never under the write.
TEST_F(AxAppletTest, AReplyThatAButtonsOldContentAppliesTakesTheControlsOnlyAfterTheWrite) {
    CKXAxApplet& applet =
        StartApplet({{u"cik", Permissions({Cached(u"NewRecord"), u"1"})}},
                    {ControlsOf({ButtonInfo(u"NewBtn", u"New"), ButtonInfo(u"Go", u"Go", {}, u"b2")})});
    LoadLayout(u"<span id=\"b1\"></span><span id=\"b2\"></span>");
    platform::Element* button = ViewDocument().GetElementById(u"b1");
    ASSERT_TRUE(button);
    button->SetInnerHtml(u"<iframe src=\"about:blank\"></iframe>");
    page.Browser().RunPendingWork();
    platform::Window* frame = button->Children().at(0).element->ContentWindow();
    ASSERT_TRUE(frame && frame->GetDocument());
    frame->GetDocument()->Body()->SetAttribute(u"onunload", u"takeControls()");

    CKXAxPropertySet applets = Set(u"ai");
    applets.SetValue(u"v1");
    applets.AddChild(Set(u"rctl"));
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(applets);
    CKXAxPropertySet reply;
    reply.AddChild(Set(u"api"));
    reply.GetChild(0)->AddChild(view);
    std::u16string text;
    ASSERT_TRUE(reply.EncodeAsString(text, false));
    int unloads = 0;
    page.Scripts().On(u"takeControls()",
                      [&](platform::Window&, const std::vector<std::u16string>&, VARIANT*) {
                          ++unloads;
                          (void)app->ProcessRPCInfo(text);
                          return S_OK;
                      });

    // Page script lights the button up, which writes it again.
    EXPECT_TRUE(applet.SetControlHighlight(u"NewBtn", true));
    EXPECT_EQ(unloads, 1);
    EXPECT_NE(InnerHtml(u"b1").find("minibuttonHighlight"), std::string::npos);
    EXPECT_NE(InnerHtml(u"b2").find("miniBtnUIC"), std::string::npos);
    EXPECT_TRUE(applet.FindControl(u"NewBtn"));

    testsupport::LivePage::PumpMessages();
    EXPECT_FALSE(applet.FindControl(u"NewBtn"));
    EXPECT_FALSE(applet.FindControl(u"Go"));
}

TEST_F(AxAppletTest, ALongOperationRunsAgainWhileTheReplyAsksAndStopsAtItsBound) {
    CKXAxApplet& applet = StartApplet();
    std::atomic<int> continues{2};
    engine.OnMethod(u"Merge", [&continues](const webengine::Request&) {
        if (continues-- <= 0) return Reply::Rpc().Status(u"Completed");
        return Reply::Rpc()
            .Status(u"ContinueLongOperation")
            .Set(u"CompletedSteps", u"0")
            .Set(u"TotalSteps", u"1")
            .Set(u"ProgressMessage", u"Merging");
    });
    CKXAxPropertySet input = Set(u"", {{u"Keep", u"1"}});
    EXPECT_TRUE(applet.InvokeMethod(u"Merge", input));
    std::vector<webengine::Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(Utf8(requests[2].Form(u"Keep")), "1");  // each round with the method's input

    // A web engine that never finishes: the rounds stop at the bound, as a failure of the applet.
    continues = 1'000;
    EXPECT_FALSE(applet.InvokeMethod(u"Merge", input));
    EXPECT_EQ(TakeRequests().size(), static_cast<size_t>(1 + CKXAxApplet::kMaxLongOperationRounds));
    EXPECT_FALSE(CKXAxAppletInsides(applet).m_bInLongOperation);
}

TEST_F(AxAppletTest, ThePageRefreshEscapesTheStandardArguments) {
    CKXAxPropertySet view = ViewInfo();
    view.AddChild(NewApplet(u"R&D #1", u"v1"));
    Start(&view);
    CKXAxApplet& applet = Applet(u"R&D #1");
    LoadLayout(u"<span id=\"k_v1_rc\"></span>");
    ASSERT_TRUE(View().SetActiveApplet(&applet, false));
    CKXAxAppletInsides(applet).m_pNotifyObj->NotifyPageRefresh();
    CKXAxPropertySet dump;
    CKXAxPropertySet* row = app->DumpState(dump);
    std::u16string url;
    for (int i = 0; row && i < row->GetChildCount(); ++i) {
        std::u16string id;
        if (row->GetChild(i)->GetProperty(u"ID", id) && id == u"m_strURL") url = row->GetChild(i)->GetValue();
    }
    EXPECT_NE(url.find(u"&ZORActiveApplet=R%26D%20%231"), std::u16string::npos) << Utf8(url);
}

TEST_F(AxAppletTest, RowCounterOfAFormApplet) {
    CKXAxApplet& applet = StartApplet();
    LoadLayout(u"<span id=\"k_v1_rc\"></span>");
    applet.UpdateRowCounter();
    EXPECT_EQ(InnerHtml(u"k_v1_rc"), "1 of 3");

    // A counter that shows its text already is not written again; one that the page changed or hid is.
    platform::Document& document = ViewDocument();
    platform::Element& counter = *document.GetElementById(u"k_v1_rc");
    const uint64_t changes = document.ChangeCount();
    applet.UpdateRowCounter();
    EXPECT_EQ(document.ChangeCount(), changes);
    counter.SetInnerHtml(u"stale");
    applet.UpdateRowCounter();
    EXPECT_EQ(InnerHtml(u"k_v1_rc"), "1 of 3");
    counter.SetAttribute(u"style", u"display: none");
    applet.UpdateRowCounter();
    EXPECT_EQ(counter.Attribute(u"style"), u"display: inline");
}

// The numbers the counter adds up come from replies: each at the end of what the client takes from a reply
// (a value beyond is not used), the counter counts without wrapping.
TEST_F(AxAppletTest, RowCounterOfRowNumbersAtTheEndsOfTheirRange) {
    CKXAxApplet& applet = StartApplet();
    LoadLayout(u"<span id=\"k_v1_rc\"></span>");
    struct Case {
        const char16_t* beginRow;
        const char16_t* activeRow;
        const char16_t* currentRow;
        const char* counter;
    } cases[] = {
        {u"1000000000", u"-1", u"1000000000", "2000000001 of 1000000000"},
        {u"2147483647", u"-1", u"1000000000", "2000000001 of 1000000000"},
        {u"0", u"-2147483648", u"1000000000", "1000000001 of 1000000000"},
    };
    for (const Case& c : cases) {
        Account().ProcessRecordList(
            Set(u"rl",
                {{u"nmr", u"1000000000"}, {u"inrk", u"1"}, {u"atr", c.activeRow}, {u"crnm", c.currentRow}}));
        applet.OnBeginRow(Args({u"A1", c.beginRow}));
        applet.UpdateRowCounter();
        EXPECT_EQ(InnerHtml(u"k_v1_rc"), c.counter) << Utf8(c.beginRow) << " " << Utf8(c.activeRow);
    }
}

TEST_F(AxAppletTest, SortDirectionOfTheFirstSortField) {
    CKXAxApplet& applet = StartApplet();
    EXPECT_EQ(Utf8(applet.GetSortDirection(u"Name")), "descending");
    EXPECT_EQ(Utf8(applet.GetSortDirection(u"Id")), "");
}

TEST_F(AxAppletTest, ErrorsWithABaseCodeUseTheBaseHandling) {
    CKXAxApplet& applet = StartApplet();
    applet.AddError(u"7667937", u"quiet", true);
    applet.AddError(u"8126583", u"shown", true);
    applet.ProcessError();
    EXPECT_EQ(applet.GetErrorCount(), 0U);
    EXPECT_EQ(alerts->alerts.size(), 1U);
}

TEST_F(AxAppletTest, DumpOfAnAppletWithoutControls) {
    CKXAxApplet& applet = StartApplet({{u"cik", Permissions({Cached(u"NewRecord"), u"1"})}});
    CKXAxPropertySet dump;
    EXPECT_TRUE(applet.DumpState(dump));
    std::vector<std::string> ids;
    for (int i = 0; i < dump.GetChildCount(); ++i) {
        std::u16string id;
        dump.GetChild(i)->GetProperty(u"ID", id);
        ids.push_back(Utf8(id));
    }
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], "m_pBusComp");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_controlArray"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_canInvokeByName"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_canUpdateByName"), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "m_dloadFStat"), 0);
    EXPECT_EQ(Utf8(dump.GetChild(0)->GetValue()), "Account");
}

TEST_F(AxAppletTest, ControlValuesOfARequest) {
    CKXAxPropertySet privateFields(u"pcl");
    privateFields.AddChild(Set(u"pc", {{u"IdCtl", u"p0"}}));
    CKXAxApplet& applet = StartApplet(
        {{u"ied", u"1"},
         {u"cud", Permissions({Cached(u"NameCtl"), u"1", Cached(u"IdCtl"), u"1", Cached(u"Go"), u"1"})}},
        {Controls({{{u"n", Cached(u"NameCtl")},
                    {u"t", Cached(u"JText")},
                    {u"fn", Cached(u"Name")},
                    {u"sp", u"s_Name"}},
                   {{u"n", Cached(u"IdCtl")}, {u"t", Cached(u"JText")}, {u"sp", u"s_Id"}},
                   {{u"n", Cached(u"Go")},
                    {u"t", Cached(u"PlainText")},
                    {u"fn", Cached(u"Id")},
                    {u"sp", u"s_Go"}}}),
         privateFields});
    CKXAxPropertySet values;
    applet.GetControlValues(values);
    std::u16string value;
    EXPECT_TRUE(values.GetProperty(u"s_Name", value));
    EXPECT_EQ(Utf8(value), "Alpha");
    EXPECT_TRUE(values.GetProperty(u"s_Id", value));
    EXPECT_EQ(Utf8(value), "p0");
    EXPECT_FALSE(values.GetProperty(u"s_Go", value));  // not a "J" type

    // An edit of a private field keeps it on the client, marked for the next post.
    EXPECT_TRUE(applet.SetControlValueByName(u"IdCtl", u"p1"));
    EXPECT_EQ(Utf8(applet.GetPrivateField(u"IdCtl")->Value()), "p1");
    EXPECT_TRUE(applet.GetPrivateField(u"IdCtl")->m_bDirty);
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_bPrivateFieldsDirty);
}

TEST_F(AxAppletTest, KeysWithNothingToDo) {
    CKXAxApplet& applet = StartApplet();
    EXPECT_FALSE(applet.OnEscapeKey());
    EXPECT_FALSE(applet.InvokeDefaultMethod());  // no default method
    EXPECT_FALSE(applet.OnEnterKey());           // nothing dirty, no commit pending
    EXPECT_TRUE(TakeRequests().empty());
    // Neither the applet's component nor its parents have rows to pass on.
    EXPECT_EQ(Utf8(applet.GetRowIdsString()), "");
}

// A method declined, here because its confirmation cannot be asked, did not run: the applet answers false,
// sends nothing, and its shadow hears of no method done.
TEST_F(AxAppletTest, AConfirmationThatCannotBeAskedDeclinesTheMethod) {
    CKXAxPropertySet confirm = Set(u"cfm", {{u"CopyRecord", u"IDS_CONFIRM_COPY"}});
    CKXAxApplet& applet = StartApplet({{u"shd", Encoded(Args({u"AppletShadow", u"applet.js"}))}}, {confirm});
    const std::vector<std::u16string>& events = RecordShadowEvents(applet);
    CKXAxPropertySet input;
    EXPECT_FALSE(applet.InvokeMethod(u"CopyRecord", input));
    EXPECT_TRUE(CKXAxAppletInsides(applet).m_bInvokeDeclined);
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(events, std::vector<std::u16string>{u"OnPreInvokeMethod"});
}

// The page's script task is past its deadline: the shadow's handler, which may be the one that refuses the
// method, cannot be asked, and the method is refused. The next task asks it, and the method runs.
TEST_F(AxAppletTest, AMethodWhoseShadowCannotBeAskedIsRefused) {
    CKXAxApplet& applet = StartApplet({{u"shd", Encoded(Args({u"AppletShadow", u"applet.js"}))}});
    engine.OnMethod(u"DeleteRecord",
                    [](const webengine::Request&) { return Reply::Rpc().Status(u"Completed"); });
    const std::vector<std::u16string>& events = RecordShadowEvents(applet);
    CKXAxPropertySet input;
    {
        const platform::ScriptTask spent(std::chrono::milliseconds(0));
        while (!platform::ScriptTaskOverdue()) {
        }
        EXPECT_FALSE(applet.InvokeMethod(u"DeleteRecord", input));
    }
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_TRUE(events.empty());

    EXPECT_TRUE(applet.InvokeMethod(u"DeleteRecord", input));
    EXPECT_EQ(TakeRequests().size(), 1u);
    EXPECT_EQ(events, (std::vector<std::u16string>{u"OnPreInvokeMethod", u"OnInvokeMethod"}));
}

// The shadow's handler starts in time but is stopped at its task's budget before it answers: it gave no
// answer, and may be the one that refuses the method. The method is refused, and the handler is asked
// again in the next task, where it answers.
TEST_F(AxAppletTest, AMethodWhoseShadowIsStoppedBeforeItAnswersIsRefused) {
    CKXAxApplet& applet = StartApplet({{u"shd", Encoded(Args({u"AppletShadow", u"applet.js"}))}});
    engine.OnMethod(u"DeleteRecord",
                    [](const webengine::Request&) { return Reply::Rpc().Status(u"Completed"); });
    const std::vector<std::u16string>& events = RecordShadowEvents(applet);
    shadow->SetFunction(u"OnPreInvokeMethod", [this](std::span<VARIANT>, VARIANT*) {
        shadowEvents.push_back(u"OnPreInvokeMethod");
        while (!platform::ScriptTaskOverdue()) {
        }
        return DISP_E_EXCEPTION;
    });
    CKXAxPropertySet input;
    {
        // Time enough for the handler to start on a busy machine; it then runs past the budget.
        const platform::ScriptTask slow(std::chrono::milliseconds(200));
        EXPECT_FALSE(applet.InvokeMethod(u"DeleteRecord", input));
    }
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(events, std::vector<std::u16string>{u"OnPreInvokeMethod"});

    shadow->SetFunction(u"OnPreInvokeMethod", [this](std::span<VARIANT>, VARIANT*) {
        shadowEvents.push_back(u"OnPreInvokeMethod again");
        return S_OK;
    });
    EXPECT_TRUE(applet.InvokeMethod(u"DeleteRecord", input));
    EXPECT_EQ(TakeRequests().size(), 1u);
    EXPECT_EQ(events, (std::vector<std::u16string>{u"OnPreInvokeMethod", u"OnPreInvokeMethod again",
                                                   u"OnInvokeMethod"}));
}

}  // namespace
}  // namespace views_test
