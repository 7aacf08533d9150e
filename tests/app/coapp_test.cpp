// The application's COM face as the page, native controls and test tools use it: the face creates and owns
// the application, checks its arguments and forwards; requests go to the stand-in web engine over loopback.
#include "app/coapp.h"
#include "app_fixture.h"
#include "face_fakes.h"
#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safearray.h"
#include "support/page_fixture.h"
#include "support/page_site.h"
#include "support/ui_properties.h"

namespace apptest {
namespace {

using webengine::Reply;
using webengine::Request;

using testsupport::PageContainer;
using testsupport::PageSite;

// Puts a face in place of the base fixture's bare application. The constructor takes the face
// through a page's start-up: client site, message object, then the first object info. The
// destructor unloads and releases it, then checks that no application is left to leak into the
// next test.
class CoAppTest : public AppTest {
protected:
    CoAppTest() {
        app.reset();  // the face makes its own
        EXPECT_EQ(platform::CreateComObject(&face_), S_OK);
        auto site = MakeSite(&container_);
        EXPECT_EQ(face_->SetClientSite(site.Get()), S_OK);
        // From here on the application's messages go to the fake, which records them and gives the
        // answer a test has set.
        EXPECT_EQ(face_->RegisterMsgSuppressionObject(alerts.Get()), S_OK);
        CKXAxPropertySet info = FirstObjectInfo();
        App().ProcessObjectInfo(info);
        // Drops the requests recorded so far, so that a test counts just those it causes itself.
        TakeRequests();
    }

    ~CoAppTest() override {
        // A test may have released the face already, as the detached-face test does, so both the
        // face and its application are checked first.
        if (face_ && face_->GetAxObject()) (void)face_->OnUnload(VARIANT_FALSE);
        // Released by hand, because the check below must run after the face's last reference is
        // gone and not when the members are destroyed.
        face_.Reset();
        // The process-wide current application holds the face last.
        testsupport::ExpectNoApplicationLeft();
    }

    platform::ComPtr<PageSite> MakeSite(IOleContainer* container) {
        return PageSite::Create(page.Document(u""), container);
    }

    // Needs a face that still has its application: the result of GetAxObject is dereferenced
    // without a check.
    CKXAxApp& App() { return *static_cast<CKXAxApp*>(face_->GetAxObject()); }
    // These references choose the interface a call goes through. That matters where two interfaces
    // share a method name: NewPropertySet yields an IKXPropertySet through IKXApp, but an
    // IKXPropertySetScript through IKXAppScript.
    IKXApp& Native() { return *face_; }
    IKXAppScript& Script() { return *face_; }
    IKXAutomation& Automation() { return *face_; }

    // Makes the set through the face, as a native control would, so the tests hand over a real COM
    // property set and not a bare CKXAxPropertySet.
    platform::ComPtr<IKXPropertySet> NewSet(
        std::initializer_list<std::pair<std::u16string, std::u16string>> props) {
        platform::ComPtr<IKXPropertySet> set;
        EXPECT_EQ(Native().NewPropertySet(set.Receive()), S_OK);
        for (const auto& [name, value] : props) {
            VARIANT_BOOL ignored = VARIANT_FALSE;
            set->SetProperty(BSTR(name), BSTR(value), &ignored);
        }
        return set;
    }

    platform::ComPtr<CKXCoApp> face_;
    // Declared after the face and thus destroyed before it. That is in order because the
    // destructor's body has released the face by then.
    PageContainer container_{&page.Document(u"")};
};

TEST_F(CoAppTest, TheFaceOwnsItsApplicationAndHandsItTheHostingDocument) {
    EXPECT_EQ(App().GetCOMObject(nullptr), E_POINTER);
    platform::ComPtr<IKXCoObjectInternal> bound;
    // Compares through IKXApp on both sides: pointers to different interfaces of one object may
    // differ, so the bound pointer is first asked for the same interface.
    ASSERT_EQ(App().GetCOMObject(bound.Receive()), S_OK);
    platform::ComPtr<IKXApp> sameFace;
    ASSERT_EQ(bound.As(&sameFace), S_OK);
    EXPECT_EQ(sameFace.Get(), static_cast<IKXApp*>(face_.Get()));
    // The client site reached the command manager the application made.
    EXPECT_TRUE(commandManager->clientSite);

    BSTR url;
    ASSERT_EQ(Script().GetPageURL(&url), S_OK);
    EXPECT_EQ(url.Text(), PageUrl());

    // A site without a document container changes nothing.
    IOleClientSite* pageSite = commandManager->clientSite.Get();
    // The call still answers S_OK, but the command manager must keep the site it has: a site
    // without a container leads to no document.
    auto lonely = MakeSite(nullptr);
    EXPECT_EQ(face_->SetClientSite(lonely.Get()), S_OK);
    EXPECT_EQ(commandManager->clientSite.Get(), pageSite);
}

TEST_F(CoAppTest, ADetachedFaceAnswersOutOfScopeAndChangesNothing) {
    // Kept because a detached face no longer leads to its application, nor deletes it; the test
    // does that itself at the end.
    CKXAxApp* application = &App();
    // Unloaded while the two are still bound, since the fixture's destructor will find no face
    // left to unload.
    ASSERT_EQ(face_->OnUnload(VARIANT_FALSE), S_OK);
    ASSERT_EQ(static_cast<IKXCoObjectInternal&>(*face_).Detach(), S_OK);
    asserts.Clear();

    VARIANT_BOOL flag = VARIANT_FALSE;
    BSTR text;
    int32_t count = 0;
    // Calls through all three interfaces, each wrapped so that one loop can demand the same answer
    // of them. None may reach the application, which still exists at this point.
    const std::pair<const char*, std::function<HRESULT()>> calls[] = {
        {"InvokeMethod", [&] { return Script().InvokeMethod(BSTR(u"Ping"), VARIANT(), &flag); }},
        {"put_ZORCount", [&] { return Script().put_ZORCount(7); }},
        {"get_ZORCount", [&] { return Script().get_ZORCount(&count); }},
        {"GetPageURL", [&] { return Script().GetPageURL(&text); }},
        {"EnableRecording", [&] { return Native().EnableRecording(VARIANT_TRUE); }},
        {"ShowMessage", [&] { return Script().ShowMessage(BSTR(u"MSGBOX_ALERT"), BSTR(u"Hi"), &flag); }},
        {"GetChildNames",
         [&] {
             VARIANT names;
             return Automation().GetChildNames(OBJTYPE_MENU, &names);
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), OLE_E_CANT_BINDTOSOURCE);
    }
    EXPECT_TRUE(asserts.Saw("Wrapper object is out of scope\n"));
    EXPECT_TRUE(alerts->alerts.empty());
    // The script's trace and a bare new set need no application.
    EXPECT_EQ(Script().KrvlTrace(TRACE_INFO, BSTR(u"100% done")), S_OK);
    platform::ComPtr<IKXPropertySetScript> set;
    EXPECT_EQ(Script().NewPropertySet(set.Receive()), S_OK);

    // The face goes first, then the application it was detached from. The fixture's destructor
    // then sees an empty face and skips its unload.
    face_.Reset();
    delete application;
}

TEST_F(CoAppTest, ScriptInvokeMethodTakesAPropertySetOrNothing) {
    engine.OnOther([](const Request&) { return Reply::Rpc().Set(u"Answer", u"1"); });
    VARIANT_BOOL succeeded = VARIANT_FALSE;

    // A number is neither a property set nor empty, so the call is refused before a request goes
    // out.
    EXPECT_EQ(Script().InvokeMethod(BSTR(u"Ping"), VARIANT(int32_t{3}), &succeeded), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(TakeRequests().empty());

    // An empty VARIANT means a method without input, which is allowed.
    ASSERT_EQ(Script().InvokeMethod(BSTR(u"Ping"), VARIANT(), &succeeded), S_OK);
    EXPECT_EQ(succeeded, VARIANT_TRUE);
    std::vector<Request> sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"InvokeMethod");
    EXPECT_EQ(sent[0].Form(u"ZORMethod"), u"Ping");

    // Through the dispatch table, as page script calls it; the caller's set keeps only its own keys.
    auto input = NewSet({{u"Row", u"3"}});
    // Script hands objects over as IDispatch, so the face has to find the property set behind that
    // pointer by itself.
    platform::ComPtr<IDispatch> scriptInput;
    ASSERT_EQ(platform::QueryInterfaceTo(input.Get(), &scriptInput), S_OK);
    VARIANT result;
    ASSERT_EQ(platform::InvokeByName(static_cast<IKXAppScript*>(face_.Get()), u"InvokeMethod",
                                     {VARIANT(BSTR(u"Ping")), VARIANT(scriptInput.Get())}, &result),
              S_OK);
    EXPECT_EQ(result.vt(), VT_BOOL);
    sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    // The input's keys travel packed inside the one form field ZORIPS and not as fields of their
    // own.
    EXPECT_NE(sent[0].Form(u"ZORIPS").find(u"Row"), std::u16string::npos);
    // The request needs keys such as ZORCmd and ZORMethod as well. They must not land in the
    // caller's set, which script may use again, so its count stays at 1.
    int32_t keys = 0;
    input->GetPropertyCount(&keys);
    EXPECT_EQ(keys, 1);
    // The command manager was busy around each method.
    EXPECT_EQ(commandManager->busyCount, 0);
    // Two methods ran, and each marks the command manager busy and then free again, which makes at
    // least four calls; the count of 0 above shows that they balance.
    EXPECT_GE(commandManager->busyCalls.size(), 4u);
}

// The count comes from the server as text and is read whole: past 16 bits as it is, and a text that no
// 32-bit count holds is refused, never cut.
TEST_F(CoAppTest, TheRequestCounterFromTheServerIsReadWhole) {
    std::u16string next;
    // Captures the text by reference, so each reply carries whatever was last assigned to it.
    engine.OnOther([&](const Request&) { return Reply::Rpc().Set(u"ZORC", next); });
    VARIANT_BOOL succeeded = VARIANT_FALSE;
    int32_t count = 0;
    // Above 32767, the largest signed 16-bit number; cut to 16 bits it would read as -25536.
    next = u"40000";
    ASSERT_EQ(Script().InvokeMethod(BSTR(u"Ping"), VARIANT(), &succeeded), S_OK);
    ASSERT_EQ(Script().get_ZORCount(&count), S_OK);
    EXPECT_EQ(count, 40000);
    // One text above the 32-bit maximum of 2147483647, one a single step below the minimum of
    // -2147483648, and one with letters after its digits, which a lenient parser would read as 12.
    for (std::u16string_view text : {u"3000000000", u"-2147483649", u"12abc"}) {
        next = text;
        ASSERT_EQ(Script().InvokeMethod(BSTR(u"Ping"), VARIANT(), &succeeded), S_OK);
        // The method itself succeeds; the unusable count shows when it is read, and the 40000 from
        // before must not be handed out in its place.
        EXPECT_EQ(Script().get_ZORCount(&count), DISP_E_OVERFLOW) << platform::ToUtf8(text);
    }
}

TEST_F(CoAppTest, TheRequestCounterSetByScriptTravelsWithTheNextRequest) {
    engine.OnOther([](const Request&) { return Reply::Completed(); });
    ASSERT_EQ(Script().put_ZORCount(7), S_OK);
    int32_t count = 0;
    ASSERT_EQ(Script().get_ZORCount(&count), S_OK);
    EXPECT_EQ(count, 7);

    VARIANT_BOOL succeeded = VARIANT_FALSE;
    ASSERT_EQ(Script().InvokeMethod(BSTR(u"Ping"), VARIANT(), &succeeded), S_OK);
    // The number set by script goes out as text in the request's form.
    EXPECT_EQ(engine.LastRequest().Form(u"ZORC"), u"7");
}

TEST_F(CoAppTest, SetDefaultRPCArgsFillsTheCallersSet) {
    auto request = NewSet({{u"ZORCmd", u"Ping"}});
    // The defaults are written into the set that was passed in, next to its own ZORCmd, and the
    // session id is the one from the first object info.
    ASSERT_EQ(Native().SetDefaultRPCArgs(request.Get()), S_OK);
    BSTR value;
    ASSERT_EQ(request->GetProperty(BSTR(u"ZORRPC"), &value), S_OK);
    EXPECT_EQ(value.Text(), u"1");
    ASSERT_EQ(request->GetProperty(BSTR(u"KSID"), &value), S_OK);
    EXPECT_EQ(value.Text(), u"S1");
    EXPECT_EQ(Native().SetDefaultRPCArgs(nullptr), E_INVALIDARG);
}

TEST_F(CoAppTest, GotoViewNeedsAWindowNullOrANumberAsTarget) {
    VARIANT_BOOL done = VARIANT_TRUE;
    // An argument left out arrives as an empty VARIANT, which is refused, while an explicit null
    // is accepted further down.
    EXPECT_EQ(Script().GotoView(BSTR(u"Account View"), BSTR(u""), BSTR(u""), VARIANT(), &done),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Script().GotoView(BSTR(u"Account View"), BSTR(u""), BSTR(u""), VARIANT(BSTR(u"top")), &done),
              DISP_E_TYPEMISMATCH);
    // The target is checked before the command manager is marked busy, so a refused call leaves no
    // trace there.
    EXPECT_TRUE(commandManager->busyCalls.empty());

    EXPECT_EQ(Script().GotoView(BSTR(u"Account View"), BSTR(u""), BSTR(u""), VARIANT(int32_t{0}), &done),
              S_OK);
    EXPECT_EQ(Script().GotoView(BSTR(u"Account View"), BSTR(u""), BSTR(u""), VARIANT::Null(), &done), S_OK);
    // One busy and free pair for each of the two accepted calls.
    EXPECT_EQ(commandManager->busyCalls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(CoAppTest, ShowMessageAnswersFalseOnlyForAConfirmationNotAnsweredOk) {
    struct Case {
        const char16_t* type;
        int32_t button;
        VARIANT_BOOL expected;
        size_t shown;
    };
    // Button 1 is OK. An alert answers true once shown, while a confirmation needs OK. An unknown
    // type such as MSGBOX_PROMPT puts no box, is reported and answers true, even with 2 set as the
    // button.
    const Case cases[] = {
        {u"MSGBOX_ALERT", 1, VARIANT_TRUE, 1},
        {u"MSGBOX_CONFIRM", 1, VARIANT_TRUE, 1},
        {u"MSGBOX_CONFIRM", 2, VARIANT_FALSE, 1},
        // No box could be put, and no button was pressed: the question was not answered OK.
        {u"MSGBOX_CONFIRM", 0, VARIANT_FALSE, 1},
        {u"MSGBOX_PROMPT", 2, VARIANT_TRUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.type));
        // Cleared for each case, so that the number of boxes compared below is that of this case
        // alone.
        alerts->alerts.clear();
        alerts->answer = c.button;
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(Script().ShowMessage(BSTR(c.type), BSTR(u"Save?"), &result), S_OK);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(alerts->alerts.size(), c.shown);
    }
    EXPECT_TRUE(asserts.Saw("Invalid type argument to CKXCoApp::MessageBox\n"));
}

TEST_F(CoAppTest, RecorderEventsGoToTheLastRegisteredToolWhileRecording) {
    auto first = RecordingCAS::Create();
    auto second = RecordingCAS::Create();
    ASSERT_EQ(Native().SetCAS(first.Get()), S_OK);
    // The second registration is reported but still takes effect: the events below reach this tool
    // and not the first.
    ASSERT_EQ(Native().SetCAS(second.Get()), S_OK);
    EXPECT_TRUE(asserts.Saw("CAS Registration performed twice"));

    // A tool alone is not enough: until recording is switched on, an event is refused with E_FAIL.
    EXPECT_EQ(Native().FireRecorderEvent(REQID_BUTTONCLICK, nullptr, OBJTYPE_CONTROL, nullptr), E_FAIL);
    ASSERT_EQ(Native().EnableRecording(VARIANT_TRUE), S_OK);
    VARIANT_BOOL recording = VARIANT_FALSE;
    ASSERT_EQ(Native().IsRecording(&recording), S_OK);
    EXPECT_EQ(recording, VARIANT_TRUE);

    auto args = NewSet({{u"Value", u"1"}});
    EXPECT_EQ(Native().FireRecorderEvent(REQID_BUTTONCLICK, nullptr, OBJTYPE_CONTROL, args.Get()), S_OK);

    // Three elements cannot form name and value pairs, so the whole event is refused and not sent
    // with the last name dropped.
    SAFEARRAY odd(VT_VARIANT, 3);
    for (int32_t i = 0; i < 3; ++i)
        odd.PutElement({i}, VARIANT(BSTR(u"x")));
    EXPECT_EQ(Native().FireRecorderEvent2(REQID_SETFOCUS, nullptr, OBJTYPE_CONTROL, VARIANT(std::move(odd))),
              E_INVALIDARG);
    EXPECT_TRUE(asserts.Saw("Incorrect Recorder Event data in SAFEARRAY.  Must be Name/Value pairs."));

    // Four elements make two pairs, Field=Name and Row=5. The number 5 becomes the text "5" in the
    // property set that the tool receives.
    SAFEARRAY pairs(VT_VARIANT, 4);
    pairs.PutElement({0}, VARIANT(BSTR(u"Field")));
    pairs.PutElement({1}, VARIANT(BSTR(u"Name")));
    pairs.PutElement({2}, VARIANT(BSTR(u"Row")));
    pairs.PutElement({3}, VARIANT(int32_t{5}));
    EXPECT_EQ(
        Native().FireRecorderEvent2(REQID_SETVALUE, nullptr, OBJTYPE_CONTROL, VARIANT(std::move(pairs))),
        S_OK);

    EXPECT_TRUE(first->events.empty());
    // Just the two accepted events arrived; neither the one fired before recording nor the one
    // with odd data is among them.
    ASSERT_EQ(second->events.size(), 2u);
    std::u16string value;
    EXPECT_TRUE(second->events[0].args.GetProperty(u"Value", value));
    EXPECT_EQ(second->events[1].id, REQID_SETVALUE);
    EXPECT_TRUE(second->events[1].args.GetProperty(u"Row", value));
    EXPECT_EQ(value, u"5");

    // The page's unload tells the tool and lets it go.
    ASSERT_EQ(Script().OnUnload(VARIANT_FALSE), S_OK);
    EXPECT_EQ(second->unloaded, 1);
    // With the tool gone, the event is accepted and goes nowhere. That differs from the E_FAIL the
    // same call gave before recording was switched on.
    EXPECT_EQ(Native().FireRecorderEvent(REQID_BUTTONCLICK, nullptr, OBJTYPE_CONTROL, nullptr), S_OK);
    EXPECT_EQ(second->events.size(), 2u);
}

// The start page shown in a view's frame (its layout redirected there) makes an application inside the
// page's, which gives the current place back to the one it took it from: another window's application,
// made after the page's, stays the one that window's controls and popups reach, also once the copy goes.
TEST_F(CoAppTest, AStartPageInAViewsFrameGivesTheCurrentApplicationBackToTheOneItTookItFrom) {
    // Returns an owning pointer that lives just for the statement using it, so none of the checks
    // keeps an application alive past its release. If there is no current application the pointer
    // stays null and the comparison fails.
    const auto current = [] {
        platform::ComPtr<IKXApp> app;
        (void)GetAxApp(app.Receive());
        return app;
    };
    testsupport::PageFixture window;
    PageContainer windowContainer{&window.Document(u"")};
    platform::ComPtr<CKXCoApp> windows;
    ASSERT_EQ(platform::CreateComObject(&windows), S_OK);
    ASSERT_EQ(windows->SetClientSite(PageSite::Create(window.Document(u""), &windowContainer).Get()), S_OK);
    // The window's application was made after the page's and so has taken the current place from
    // it; this is the state the frame's copy must leave alone.
    ASSERT_EQ(current().Get(), static_cast<IKXApp*>(windows.Get()));

    // This document belongs to a frame inside the page that already has an application, not to a
    // window of its own.
    platform::Document& view = page.Document(u"_zorclient._zorcontent._zorview");
    PageContainer viewContainer{&view};
    platform::ComPtr<CKXCoApp> copy;
    ASSERT_EQ(platform::CreateComObject(&copy), S_OK);
    ASSERT_EQ(copy->SetClientSite(PageSite::Create(view, &viewContainer).Get()), S_OK);
    // The copy was made last, yet it does not stay current. If it did, the other window's controls
    // and popups would reach the copy.
    EXPECT_EQ(current().Get(), static_cast<IKXApp*>(windows.Get()));
    EXPECT_EQ(copy->OnUnload(VARIANT_FALSE), S_OK);
    copy.Reset();
    // The copy's end must not fall back to the page's application either, although the copy sits
    // in that page.
    EXPECT_EQ(current().Get(), static_cast<IKXApp*>(windows.Get()));

    // Unloaded and released here, because the fixture's destructor looks after its own face alone
    // and then expects no application to be left.
    EXPECT_EQ(windows->OnUnload(VARIANT_FALSE), S_OK);
    windows.Reset();
}

TEST_F(CoAppTest, TestToolsReadTheApplicationsPropertiesByExactName) {
    VARIANT value;
    ASSERT_EQ(Automation().GetProperty(BSTR(u"SessionID"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(value.bstrVal().Text(), u"S1");
    // The case has to match: "sessionid" is an unknown name and gives an error.
    EXPECT_EQ(Automation().GetProperty(BSTR(u"sessionid"), VARIANT(), 0, &value), OLE_E_WRONGCOMPOBJ);
    ASSERT_EQ(Automation().GetProperty(BSTR(u"ObjType"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(value.lVal(), OBJTYPE_APPLICATION);
    // A known property without a value differs from an unknown name: the call succeeds and the
    // value is empty.
    ASSERT_EQ(Automation().GetProperty(BSTR(u"ActiveViewName"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(value.vt(), VT_EMPTY);  // no main view yet

    VARIANT table;
    ASSERT_EQ(Automation().GetAllProperties(&table), S_OK);
    ASSERT_EQ(table.vt(), VT_ARRAY | VT_VARIANT);
    // The table has a row for each property, with the name in column 0 and the value in column 1.
    // Three rows of two cells give the six elements, and {0, 1} is the value of the first
    // property.
    const SAFEARRAY* rows = table.parray();
    ASSERT_EQ(rows->Dimensions(), 2u);
    EXPECT_EQ(rows->ElementCount(), 6u);  // three names with their values
    VARIANT cell;
    ASSERT_EQ(rows->GetElement({0, 0}, &cell), S_OK);
    EXPECT_EQ(cell.bstrVal().Text(), u"Name");
    ASSERT_EQ(rows->GetElement({0, 1}, &cell), S_OK);
    EXPECT_EQ(cell.bstrVal().Text(), u"Karvel");

    platform::ComPtr<IKXAutomation> parent;
    // The application is the root of the tree that test tools walk, so asking for its parent
    // succeeds and yields null, which is no error.
    EXPECT_EQ(Automation().GetParent(parent.Receive()), S_OK);
    EXPECT_FALSE(parent);
}

TEST_F(CoAppTest, TestToolsWalkChildrenAndSendAccelerators) {
    ASSERT_EQ(Script().SetMenu(FakeMenu::Create(u"KarvMenu").Get()), S_OK);
    EXPECT_EQ(Script().SetMenu(nullptr), E_INVALIDARG);
    VARIANT names;
    ASSERT_EQ(Automation().GetChildNames(OBJTYPE_MENU, &names), S_OK);
    ASSERT_EQ(names.vt(), VT_ARRAY | VT_BSTR);
    VARIANT name;
    ASSERT_EQ(names.parray()->GetElement({0}, &name), S_OK);
    EXPECT_EQ(name.bstrVal().Text(), u"KarvMenu");
    // The application does not list applets as its children, so this type is an error and not an
    // empty array.
    EXPECT_EQ(Automation().GetChildNames(OBJTYPE_APPLET, &names), OLE_E_PROMPTSAVECANCELLED);

    int accelerators = 0;
    commandManager->onAccelerator = [&](int32_t, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL) {
        ++accelerators;
    };
    // The keys come as one array of four: the key's number first, then three flags, in the same
    // order as the parameters of the callback above.
    SAFEARRAY keys(VT_VARIANT, 4);
    keys.PutElement({0}, VARIANT(int32_t{13}));
    for (int32_t i = 1; i < 4; ++i)
        keys.PutElement({i}, VARIANT(VARIANT_FALSE));
    VARIANT result;
    EXPECT_EQ(Automation().HandleAutoRequest(REQID_PROCESSACCELERATOR, VARIANT(std::move(keys)), &result),
              S_OK);
    EXPECT_EQ(accelerators, 1);
    EXPECT_EQ(commandManager->timerNotes, (std::vector<int16_t>{0, 1}));
}

TEST_F(CoAppTest, NativeControlsGetTheirClassIdsByType) {
    const std::pair<CLSTYPE, CLSID> known[] = {
        {GEN_CTRL, CLSID_KXJGenCtrl}, {LIST_CTRL, CLSID_KXBriskList}, {TREE_CTRL, CLSID_KXTreeCtrl}};
    for (const auto& [type, expected] : known) {
        // Starts as zero in each round, so an id left over from the previous type cannot pass for
        // the expected one.
        CLSID clsid{};
        ASSERT_EQ(face_->GetCLSID(type, &clsid), S_OK);
        EXPECT_EQ(clsid, expected);
    }
    // Starts as a real id on purpose, so that the last check proves the failed call cleared it and
    // did not merely leave it alone.
    CLSID clsid = CLSID_KXTreeCtrl;
    EXPECT_EQ(face_->GetCLSID(static_cast<CLSTYPE>(7), &clsid), E_INVALIDARG);
    EXPECT_EQ(clsid, CLSID{});
}

TEST_F(CoAppTest, TheDumpReachesScriptAsAPropertySet) {
    platform::ComPtr<IKXPropertySet> dump;
    ASSERT_EQ(Native().DumpState(dump.Receive()), S_OK);
    ASSERT_TRUE(dump);
    // Reads the data behind the COM object directly, which shows that the dump is a real property
    // set with the application's state as its single child.
    const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(dump.Get());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetChildCount(), 1);
    CKXAxPropertySet copy(*data);
    EXPECT_EQ(copy.GetChild(0)->GetType(), u"CKXAxApp");
    // S1 is the session id from the first object info, so the dump shows live state and not just
    // the names of the fields.
    EXPECT_EQ(RowValue(*copy.GetChild(0), u"m_strSessionId"), u"S1");
    EXPECT_EQ(Native().DumpState(nullptr), E_POINTER);
}

}  // namespace
}  // namespace apptest
