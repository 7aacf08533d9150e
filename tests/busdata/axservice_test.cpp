// Business services: method calls through the web engine with their replies, the shadow's pre- and
// post-events, the property store, the use count and downloads.
#include "busdata/axservice.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/axfile.h"
#include "bus_fixture.h"
#include "foundation/axprops.h"
#include "foundation/copropertyset.h"
#include "platform/base/script_budget.h"
#include "platform/com/script_object.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace busdata_test {
namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

// Holds one service obtained from the app by name, plus a scriptable shadow. A test sets the
// engine's answers, calls the service and then looks at the requests taken, the alerts, the
// asserts and `calls`. `service` is a plain pointer that stands for one use of the service, taken
// with GetService() and not given back by this class.
class ServiceTest : public BusDataTest {
protected:
    ServiceTest() {
        Start();
        // GetService() returns the IAxService interface. The cast is unchecked and is needed for
        // members such as SetShadow() and GetShadow().
        service = static_cast<CKXAxService*>(app->GetService(u"Acme Service"));
    }

    // A shadow whose methods answer as given; `calls` notes each call with its first argument.
    platform::ComPtr<platform::ScriptObject> Shadow(std::u16string_view method, HRESULT result,
                                                    VARIANT answer) {
        // The object is made on the first call and then reused, so two calls with different method
        // names put both events on one shadow. A test that needs a shadow without earlier handlers
        // sets `shadow` to nullptr first.
        if (!shadow) shadow = platform::ScriptObject::Create();
        // The name is copied into a string because `method` is only a view that may be gone when
        // the event fires. The handler also keeps `this`, so it must not be called after the
        // fixture is destroyed.
        shadow->SetFunction(method, [this, name = std::u16string(method), result, answer](
                                        std::span<VARIANT> args, VARIANT* value) {
            // The first argument is read without a check, so this helper suits events that pass
            // the method name first. OnPreInvokeMethod for Quote is noted as
            // "OnPreInvokeMethod(Quote)".
            calls.push_back(Utf8(name) + "(" + Utf8(args[0].bstrVal().Text()) + ")");
            if (args.size() > 1) {
                // The shadow writes into the set it was given.
                platform::ComPtr<IKXPropertySet> set;
                // A failed query leaves `set` null and the write is skipped. The handler itself
                // reports nothing; tests look for the property "Shadow" in the caller's input and
                // in the request instead.
                if (IDispatch* dispatch = args[1].pdispVal())
                    (void)platform::QueryInterfaceTo(dispatch, &set);
                VARIANT_BOOL done = VARIANT_FALSE;
                if (set) (void)set->SetProperty(BSTR(u"Shadow"), BSTR(u"was here"), &done);
            }
            // The answer is filled in even when `result` is a failure. That lets a case pair
            // E_FAIL with VARIANT_FALSE and prove that the answer of a failed event is not used.
            if (value) *value = answer;
            return result;
        });
        return shadow;
    }

    CKXAxService* service = nullptr;
    platform::ComPtr<platform::ScriptObject> shadow;
    // Kept in call order and compared as a whole, so a missing, extra or swapped event fails the
    // test. Loops over cases must clear it themselves.
    std::vector<std::string> calls;
};

TEST_F(ServiceTest, MethodTravelsInOneRequestAndItsReplyComesBack) {
    engine.OnMethod(u"Quote", [](const Request&) {
        return Reply::Rpc().Status(u"Completed").Add(Node(u"ResultSet").Set(u"Price", u"12.50"));
    });
    // The input carries its own "ZORCmd" with the value "Other". The form field must still read
    // "InvokeMethod", so a caller's property cannot replace the command of the request.
    CKXAxPropertySet input = Set(u"", {{u"Product", u"Widget"}, {u"ZORCmd", u"Other"}});
    CKXAxPropertySet output;
    EXPECT_TRUE(service->InvokeMethod(u"Quote", input, output));

    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(1u, requests.size());
    const Request& request = requests.front();
    EXPECT_EQ(u"InvokeMethod", request.Form(u"ZORCmd"));
    EXPECT_EQ(u"Acme Service", request.Form(u"ZORService"));
    EXPECT_EQ(u"Quote", request.Form(u"ZORMethod"));
    EXPECT_EQ(u"42", request.Form(u"KRN"));
    // The input travels only inside "ZORIPS".
    EXPECT_FALSE(request.HasForm(u"Product"));
    EXPECT_FALSE(request.HasForm(u"ZORBS"));
    std::u16string product;
    EXPECT_TRUE(InputOf(request).GetProperty(u"Product", product));
    EXPECT_EQ(u"Widget", product);

    // The returned index is asserted to be 0 because the next lines use child 0 through a pointer
    // without another check.
    ASSERT_EQ(0, output.FindChildByType(u"ResultSet", 0));
    std::u16string price;
    output.GetChild(0)->GetProperty(u"Price", price);
    EXPECT_EQ(u"12.50", price);
}

TEST_F(ServiceTest, MethodsAreTraced) {
    testsupport::TraceCapture trace;
    CKXAxPropertySet input;
    CKXAxPropertySet output;
    // No answer is set for Quote, so the engine fixture's default reply is used, and that counts
    // as a success. Other tests here lean on the same default.
    EXPECT_TRUE(service->InvokeMethod(u"Quote", input, output));
    EXPECT_EQ(1, trace.CountLinesEndingWith("CKXAxService::InvokeMethod() Name[Quote]\n"));
}

TEST_F(ServiceTest, OnlyZorbsOfOneIsPassedOn) {
    for (const char16_t* value : {u"1", u"true", u""}) {
        SCOPED_TRACE(Utf8(value));
        CKXAxPropertySet input = Set(u"", {{u"ZORBS", value}});
        CKXAxPropertySet output;
        EXPECT_TRUE(service->InvokeMethod(u"Ping", input, output));
        const Request request = TakeRequests().front();
        // The values "true" and "" must leave the field out of the form altogether, not send it
        // with another value. Taking the requests in each pass also keeps one pass from seeing the
        // request of the one before.
        EXPECT_EQ(std::u16string(value) == u"1", request.HasForm(u"ZORBS"));
    }
}

// The server's refusal is shown, and the call answers that the method did not run, whatever the shadow's
// post-event says.
// So is a reply that holds nothing (the encoded empty set), which says nothing of the method.
TEST_F(ServiceTest, ARefusalOfTheServerIsShownAndAnswersFalse) {
    const std::pair<Reply, std::u16string> replies[] = {
        {Reply::Rpc().Status(u"Error").Add(
             Node(u"Errors").Add(Node(u"Error").Set(u"ErrCode", u"SBL-7").Set(u"ErrMsg", u"No price list."))),
         u"No price list.\n"},
        {Reply::Rpc(), u"The application cannot reach the server.\n"},
    };
    for (const auto& [reply, alert] : replies) {
        // The handler refers to the loop's reply and is valid for this pass only. The next pass
        // sets a new handler before it calls the service again.
        engine.OnMethod(u"Quote", [&reply](const Request&) { return reply; });
        for (const bool withShadow : {false, true}) {
            SCOPED_TRACE(Utf8(alert) + (withShadow ? ", a shadow that says yes" : ", no shadow"));
            // Each pass needs a new service, since a second SetShadow() on the same one is
            // reported as an assert. The name is set by hand because this service does not come
            // from GetService().
            CKXAxService fresh(*app);
            fresh.SetName(u"Acme Service");
            if (withShadow) fresh.SetShadow(Shadow(u"OnInvokeMethod", S_OK, VARIANT(VARIANT_TRUE)).Get());
            alerts->alerts.clear();
            CKXAxPropertySet input;
            CKXAxPropertySet output;
            EXPECT_FALSE(fresh.InvokeMethod(u"Quote", input, output));
            EXPECT_EQ(std::vector<std::u16string>{alert}, alerts->alerts);
            // A refusal goes to the user as an alert and leaves the service's error list empty. A
            // failed download does the reverse: it is recorded in the list and shows no alert.
            EXPECT_EQ(0u, fresh.GetErrorCount());
        }
    }
}

// A method the server did not answer, or answered with nothing (the encoded empty set), did not run: the
// call answers false and the user learns that it did not reach the server.
TEST_F(ServiceTest, AMethodThatGotNoAnswerDidNotRun) {
    const struct {
        const char* what;
        Reply reply;
    } unanswered[] = {{"a dropped connection", Reply::DropConnection()},
                      {"the encoded empty set", Reply::Rpc()}};
    for (const auto& c : unanswered) {
        SCOPED_TRACE(c.what);
        // Both kinds of silence must end in the same alert and the same false, so a caller cannot
        // tell a dropped connection from an empty reply by the result.
        engine.OnMethod(u"Quote", [&c](const Request&) { return c.reply; });
        alerts->alerts.clear();
        CKXAxPropertySet input;
        CKXAxPropertySet output;
        EXPECT_FALSE(service->InvokeMethod(u"Quote", input, output));
        EXPECT_EQ(std::vector<std::u16string>{u"The application cannot reach the server.\n"}, alerts->alerts);
        EXPECT_EQ(0u, service->GetErrorCount());
    }
}

TEST_F(ServiceTest, ShadowEventsFrameTheRequest) {
    // One run of InvokeMethod(): what the two events return, then what must follow. `result` is
    // the method's answer, `sent` tells whether a request reached the engine, and `reported` is
    // the expected assert text, or nullptr when no assert may appear.
    struct Case {
        const char* name;
        HRESULT preResult;
        VARIANT preAnswer;
        HRESULT postResult;
        VARIANT postAnswer;
        bool result;
        bool sent;
        std::vector<std::string> calls;
        const char* reported;
    };
    // The two events treat failure differently. A failed pre-event stops the call before the
    // request, giving false and nothing sent. A failed post-event comes after the server has done
    // the work, so its VARIANT_FALSE is ignored and the call still answers true. The same
    // VARIANT_FALSE with S_OK turns the result to false.
    const Case cases[] = {
        {"plain answers",
         S_OK,
         VARIANT(),
         S_OK,
         VARIANT(),
         true,
         true,
         {"OnPreInvokeMethod(Quote)", "OnInvokeMethod(Quote)"},
         nullptr},
        {"CancelAction",
         S_OK,
         VARIANT(BSTR(u"CancelAction")),
         S_OK,
         VARIANT(),
         false,
         false,
         {"OnPreInvokeMethod(Quote)"},
         nullptr},
        {"CancelOperation",
         S_OK,
         VARIANT(BSTR(u"CancelOperation")),
         S_OK,
         VARIANT(),
         false,
         false,
         {"OnPreInvokeMethod(Quote)"},
         nullptr},
        {"post-event says no",
         S_OK,
         VARIANT(),
         S_OK,
         VARIANT(VARIANT_FALSE),
         false,
         true,
         {"OnPreInvokeMethod(Quote)", "OnInvokeMethod(Quote)"},
         nullptr},
        {"pre-event fails",
         E_FAIL,
         VARIANT(),
         S_OK,
         VARIANT(),
         false,
         false,
         {"OnPreInvokeMethod(Quote)"},
         "Failed to invoke PreInvokeMethod on shadow in CKXAxService::InvokeMethod.\n"},
        {"post-event fails",
         S_OK,
         VARIANT(),
         E_FAIL,
         VARIANT(VARIANT_FALSE),
         true,
         true,
         {"OnPreInvokeMethod(Quote)", "OnInvokeMethod(Quote)"},
         "Failed to invoke OnInvokeMethod on shadow in CKXAxService::InvokeMethod.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKXAxService fresh(*app);
        fresh.SetName(u"Acme Service");
        // Without this reset the next Shadow() call would add to the object used by the previous
        // case. The notes and asserts are cleared for the same reason, as the checks below count
        // them exactly.
        shadow = nullptr;
        calls.clear();
        asserts.Clear();
        (void)Shadow(u"OnPreInvokeMethod", c.preResult, c.preAnswer);
        // This call returns the same object that the line above gave its pre-event, so a single
        // SetShadow() installs both events.
        fresh.SetShadow(Shadow(u"OnInvokeMethod", c.postResult, c.postAnswer).Get());

        CKXAxPropertySet input = Set(u"", {{u"Product", u"Widget"}});
        CKXAxPropertySet output;
        EXPECT_EQ(c.result, fresh.InvokeMethod(u"Quote", input, output));
        EXPECT_EQ(c.calls, calls);
        const std::vector<Request> requests = TakeRequests();
        EXPECT_EQ(c.sent ? 1u : 0u, requests.size());
        // What the shadow wrote stays in its copy.
        std::u16string written;
        EXPECT_FALSE(input.GetProperty(u"Shadow", written));
        if (c.sent) {
            EXPECT_FALSE(InputOf(requests.front()).GetProperty(u"Shadow", written));
        }
        if (c.reported) {
            EXPECT_TRUE(asserts.Saw(c.reported));
        } else {
            EXPECT_EQ(0u, asserts.count());
        }
    }
}

TEST_F(ServiceTest, ShadowWithoutTheEventsChangesNothing) {
    // The temporary pointer lets go at the end of this statement, so the calls below depend on the
    // service holding its own reference to the shadow.
    service->SetShadow(platform::ScriptObject::Create().Get());
    CKXAxPropertySet input;
    CKXAxPropertySet output;
    EXPECT_TRUE(service->InvokeMethod(u"Quote", input, output));
    EXPECT_EQ(1u, TakeRequests().size());
    EXPECT_TRUE(service->CanInvokeMethod(u"Quote"));
    // A shadow that lacks an event is a normal case: the method runs, and no assert is raised for
    // the missing handler.
    EXPECT_EQ(0u, asserts.count());
}

TEST_F(ServiceTest, CanInvokeMethodAsksTheShadowFirst) {
    struct Case {
        const char* name;
        HRESULT result;
        VARIANT answer;
        bool can;
        bool reported;
    };
    // Only the two cancel strings and VARIANT_FALSE refuse. An empty answer or another string such
    // as "Yes" lets the method run. A failure is reported and its VARIANT_FALSE ignored, so the
    // answer stays true, whereas a failing OnPreInvokeMethod stops the call.
    const Case cases[] = {
        {"no answer", S_OK, VARIANT(), true, false},
        {"a string other than a cancel", S_OK, VARIANT(BSTR(u"Yes")), true, false},
        {"CancelAction", S_OK, VARIANT(BSTR(u"CancelAction")), false, false},
        {"CancelOperation", S_OK, VARIANT(BSTR(u"CancelOperation")), false, false},
        {"false", S_OK, VARIANT(VARIANT_FALSE), false, false},
        {"true", S_OK, VARIANT(VARIANT_TRUE), true, false},
        {"a failure", E_FAIL, VARIANT(VARIANT_FALSE), true, true},
    };
    EXPECT_TRUE(service->CanInvokeMethod(u"Quote"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKXAxService fresh(*app);
        shadow = nullptr;
        asserts.Clear();
        fresh.SetShadow(Shadow(u"OnPreCanInvokeMethod", c.result, c.answer).Get());
        EXPECT_EQ(c.can, fresh.CanInvokeMethod(u"Quote"));
        EXPECT_EQ(c.reported, asserts.Saw("Error invoking service shadow OnPreCanInvokeMethod."));
    }
    // Neither the call without a shadow nor the cases above may send a request: the question is
    // settled on the client.
    EXPECT_TRUE(TakeRequests().empty());
}

// A shadow the page cannot ask now, its script task being past its deadline, may be the one that refuses:
// the service neither says that a method may run nor runs it, and reports no fault of the shadow's. The next
// task asks the shadow again.
TEST_F(ServiceTest, AShadowThatCannotAnswerRefusesUntilTheNextTask) {
    (void)Shadow(u"OnPreCanInvokeMethod", S_OK, VARIANT());
    // Both events sit on the same shadow, so CanInvokeMethod() and InvokeMethod() each have one to
    // ask. There is no OnInvokeMethod, which is why no post-event shows up in `calls` at the end.
    service->SetShadow(Shadow(u"OnPreInvokeMethod", S_OK, VARIANT()).Get());
    CKXAxPropertySet input;
    CKXAxPropertySet output;
    {
        const platform::ScriptTask spent(std::chrono::milliseconds(0));
        // Even with a budget of zero the clock may not have moved yet. The loop waits until the
        // task really counts as overdue, otherwise the two calls below could still reach the
        // shadow.
        while (!platform::ScriptTaskOverdue()) {
        }
        EXPECT_FALSE(service->CanInvokeMethod(u"Quote"));
        EXPECT_FALSE(service->InvokeMethod(u"Quote", input, output));
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(0u, asserts.count());

    EXPECT_TRUE(service->CanInvokeMethod(u"Quote"));
    EXPECT_TRUE(service->InvokeMethod(u"Quote", input, output));
    // One entry per call shows that InvokeMethod() asks OnPreInvokeMethod and does not ask
    // OnPreCanInvokeMethod as well. The refused calls left no entry, since their handlers were
    // never run.
    EXPECT_EQ((std::vector<std::string>{"OnPreCanInvokeMethod(Quote)", "OnPreInvokeMethod(Quote)"}), calls);
    EXPECT_EQ(1u, TakeRequests().size());
}

TEST_F(ServiceTest, SecondShadowReplacesTheFirst) {
    service->SetShadow(nullptr);
    EXPECT_TRUE(asserts.Saw("CKXAxService::SetShadow - no shadow object."));
    platform::ComPtr<platform::ScriptObject> first = platform::ScriptObject::Create();
    platform::ComPtr<platform::ScriptObject> second = platform::ScriptObject::Create();
    service->SetShadow(first.Get());
    service->SetShadow(second.Get());
    EXPECT_TRUE(asserts.Saw("CKXAxService::SetShadow should not be called more than once."));
    platform::ComPtr<IDispatch> kept;
    EXPECT_EQ(S_OK, service->GetShadow(kept.Receive()));
    // The cast makes both sides IDispatch pointers, so the same interface of the object is
    // compared. The later shadow is the one kept, even though setting it was reported.
    EXPECT_EQ(static_cast<IDispatch*>(second.Get()), kept.Get());
    EXPECT_EQ(E_POINTER, service->GetShadow(nullptr));
}

TEST_F(ServiceTest, PropertyStoreOnTheServer) {
    // The replies carry an iterator that the service must remember between calls. GetFirstProperty
    // sends 0 and receives 7, then GetNextProperty sends that 7. The two calls therefore have to
    // come in this order.
    engine.OnMethod(u"GetFirstProperty", [](const Request&) {
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"Iterator", u"7").Set(u"Name", u"Colour"));
    });
    engine.OnMethod(u"GetNextProperty", [](const Request&) {
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"Iterator", u"8").Set(u"Name", u"Size"));
    });
    engine.OnMethod(u"GetProperty", [](const Request&) {
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"Value", u"Blue"));
    });
    engine.OnMethod(u"PropertyExists", [](const Request& request) {
        std::u16string name;
        InputOf(request).GetProperty(u"Name", name);
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"Value", name == u"Colour" ? u"1" : u"true"));
    });

    EXPECT_EQ(u"Colour", service->GetFirstProperty());
    EXPECT_EQ(u"Size", service->GetNextProperty());
    EXPECT_EQ(u"Blue", service->GetProperty(u"Colour"));
    EXPECT_TRUE(service->PropertyExists(u"Colour"));
    // Only "1" counts as yes.
    EXPECT_FALSE(service->PropertyExists(u"Size"));
    engine.OnMethod(u"RemoveProperty", [](const Request&) {
        return Reply::Rpc().Status(u"Error").Add(
            Node(u"Errors").Add(Node(u"Error").Set(u"ErrCode", u"SBL-9").Set(u"ErrMsg", u"Read only.")));
    });
    // A change answers whether the server made it: a refusal is no success.
    EXPECT_TRUE(service->SetProperty(u"Colour", u"Red"));
    EXPECT_FALSE(service->RemoveProperty(u"Size"));

    std::vector<std::string> sent;
    for (const Request& request : TakeRequests()) {
        const CKXAxPropertySet input = InputOf(request);
        std::string line = Utf8(request.Form(u"ZORMethod"));
        // The keys are tried in a fixed order and absent ones are left out, so each request
        // becomes one predictable line, such as "SetProperty Name=Colour Value=Red".
        for (const char16_t* key : {u"Iterator", u"Name", u"Value"}) {
            std::u16string value;
            if (input.GetProperty(key, value)) line += " " + Utf8(key) + "=" + Utf8(value);
        }
        sent.push_back(line);
    }
    EXPECT_EQ((std::vector<std::string>{"GetFirstProperty Iterator=0", "GetNextProperty Iterator=7",
                                        "GetProperty Name=Colour", "PropertyExists Name=Colour",
                                        "PropertyExists Name=Size", "SetProperty Name=Colour Value=Red",
                                        "RemoveProperty Name=Size"}),
              sent);
}

TEST_F(ServiceTest, PropertyStoreWithoutAResultSet) {
    // The default reply succeeds but has no "ResultSet" child. The lookups then fall back to an
    // empty string and false, and each reports the gap under its own name.
    EXPECT_EQ(u"", service->GetFirstProperty());
    EXPECT_FALSE(service->PropertyExists(u"Colour"));
    EXPECT_TRUE(asserts.Saw("CKXAxService::GetFirstProperty - the reply has no result set."));
    EXPECT_TRUE(asserts.Saw("CKXAxService::PropertyExists - the reply has no result set."));
}

TEST_F(ServiceTest, LastReleaseHandsTheServiceBack) {
    EXPECT_EQ(1, service->GetRefCount());
    IAxService* again = app->GetService(u"Acme Service");
    EXPECT_EQ(service, again);
    EXPECT_EQ(2, service->GetRefCount());
    service->Release();
    EXPECT_EQ(service, app->GetService(u"Acme Service"));
    service->Release();
    // The count runs 1, 2, 1, 2, 1, 0, so this is the last use. `service` must not be touched
    // after this line. The new object is checked by its count and name, not by its address,
    // because memory may be reused.
    service->Release();
    // Gone from the registry: the next request makes a new one.
    IAxService* fresh = app->GetService(u"Acme Service");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(1, fresh->GetRefCount());
    EXPECT_EQ(u"Acme Service", fresh->GetName());
}

TEST_F(ServiceTest, ApplicationCallsServicesByName) {
    engine.OnMethod(u"Echo", [](const Request& request) {
        return Reply::Rpc().Add(Node(u"ResultSet").Set(u"Service", request.Form(u"ZORService")));
    });
    CKXAxPropertySet input;
    CKXAxPropertySet output;
    EXPECT_TRUE(app->InvokeServiceMethod(u"Other Service", u"Echo", input, output));
    std::u16string name;
    // The engine echoes the service name it was sent, which proves that the name given to the app,
    // and not the fixture's "Acme Service", travelled in the request.
    output.GetChild(output.FindChildByType(u"ResultSet", 0))->GetProperty(u"Service", name);
    EXPECT_EQ(u"Other Service", name);
}

// Adds a method, Export, whose reply announces a file instead of plain results. InvokeMethod()
// then fetches the announced URL in a second request, which each test answers through OnCommand()
// for "Download". On success the local path comes back in the output as "FilePath".
class ServiceDownloadTest : public ServiceTest {
protected:
    ServiceDownloadTest() {
        // The "%1" is replaced by the file's title and extension, as in "The file Report.csv could
        // not be downloaded."
        app->AddMessage(u"IDS_CLIENT_ERROR_FILE_DOWNLOAD", u"The file %1 could not be downloaded.");
        app->AddMessage(u"IDS_ZOR_ATTACH_FILE_NAME_TOO_LONG", u"The name is too long.");
        // The title is read when the request arrives, not when the handler is set, so a test may
        // change `title` up to the moment it calls Export().
        engine.OnMethod(u"Export", [this](const Request&) {
            return Reply::Rpc()
                .Status(u"DownloadFile")
                .Set(u"FileTitle", title)
                .Set(u"FileExt", u"csv")
                .Set(u"URL", u"start.zor?ZORCmd=Download&Id=4");
        });
    }

    // Runs the method that announces the download; the reply's "FilePath" goes to `path`.
    bool Export(std::u16string& path) {
        CKXAxPropertySet input;
        CKXAxPropertySet output;
        const bool done = service->InvokeMethod(u"Export", input, output);
        // Cleared first because GetProperty()'s result is ignored. After a failed download the
        // caller then sees an empty path and not the value it passed in.
        path.clear();
        (void)output.GetProperty(u"FilePath", path);
        return done;
    }

    const std::u16string& Folder() { return app->GetAxFile()->GetLocalFolder(); }

    std::u16string title = u"Report";
};

TEST_F(ServiceDownloadTest, TheAnnouncedFileLandsInTheAttachmentFolder) {
    engine.OnCommand(u"Download", [](const Request& request) {
        // The "Id" comes from the query of the announced URL. Its value 4 shows up in the file as
        // "4;Alpha", which proves that the URL was fetched with its parameters.
        return Reply::Bytes("id;name\n" + Utf8(request.Form(u"Id")) + ";Alpha\n");
    });
    std::u16string path;
    ASSERT_TRUE(Export(path)) << Errors(*service);
    EXPECT_EQ(Folder() + u"/Report.csv", path);
    EXPECT_EQ("id;name\n4;Alpha\n", testsupport::ReadFile(Utf8(path)));
    EXPECT_EQ(0u, service->GetErrorCount());
    // The copy counts as unchanged from now on.
    CKXAxLocalFile file;
    // The title and the extension are separate fields, and the extension has no dot. Together they
    // name the Report.csv that was just stored.
    file.m_title = u"Report";
    file.m_ext = u"csv";
    EXPECT_FALSE(app->GetAxFile()->IsFileModified(&file));
}

TEST_F(ServiceDownloadTest, ACopyTheUserChangedSurvivesTheNextDownload) {
    engine.OnCommand(u"Download", [](const Request&) { return Reply::Bytes("served"); });
    std::u16string first;
    ASSERT_TRUE(Export(first));
    // The user edits the copy an hour after it came.
    const std::string firstPath = Utf8(first);
    { std::ofstream(firstPath, std::ios::binary) << "edited"; }
    struct statx info {};
    ASSERT_EQ(0, ::statx(AT_FDCWD, firstPath.c_str(), 0, STATX_BTIME, &info));
    // The edit time below is built from the file's birth time, which some file systems do not
    // record. The test is skipped there.
    if (!(info.stx_mask & STATX_BTIME)) GTEST_SKIP() << "no file birth times here";
    // The first entry leaves the access time alone. The second sets the modification time to the
    // birth time plus 3600 seconds, so the edit is clearly later without any waiting.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {info.stx_btime.tv_sec + 3600, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, firstPath.c_str(), times, 0));

    std::u16string second;
    ASSERT_TRUE(Export(second));
    // Report.csv holds the user's edit, so the new download takes the next name, Report1.csv, and
    // the contents of both files are checked.
    EXPECT_EQ(Folder() + u"/Report1.csv", second);
    EXPECT_EQ("edited", testsupport::ReadFile(firstPath));
    EXPECT_EQ("served", testsupport::ReadFile(Utf8(second)));
}

TEST_F(ServiceDownloadTest, AFailedDownloadIsRecordedForTheCaller) {
    engine.OnCommand(u"Download", [](const Request&) { return Reply::DropConnection(); });
    std::u16string path = u"stale";
    EXPECT_FALSE(Export(path));
    EXPECT_EQ(u"", path);
    // Asserted, since entry 0 is read next. This failure is left for the caller to handle, so no
    // alert is shown.
    ASSERT_EQ(1u, service->GetErrorCount());
    EXPECT_EQ(u"NOTOK", service->GetErrorCode(0));
    EXPECT_EQ(u"The file Report.csv could not be downloaded.", service->GetErrorMsg(0));
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(ServiceDownloadTest, ANameTooLongForTheFolderIsRefusedAtOnce) {
    engine.OnCommand(u"Download", [](const Request&) { return Reply::Bytes("x"); });
    struct Case {
        size_t pathLength;  // the folder and "<title>.csv"
        bool downloads;
    };
    for (const Case c : {Case{254, true}, Case{255, false}}) {
        SCOPED_TRACE(c.pathLength);
        // The 4 is the length of ".csv". With a folder of 50 characters, 254 gives a title of 200.
        // The slash between folder and name is not counted, so the full path has 255 characters in
        // the accepted case and 256 in the refused one. The folder must be shorter than 250
        // characters, or the unsigned subtraction wraps around.
        title = std::u16string(c.pathLength - Folder().size() - 4, u'r');
        alerts->alerts.clear();
        std::u16string path;
        EXPECT_EQ(c.downloads, Export(path));
        EXPECT_EQ(c.downloads, !path.empty());
        EXPECT_EQ(c.downloads ? std::vector<std::u16string>{}
                              : std::vector<std::u16string>{u"The name is too long."},
                  alerts->alerts);
        // A name that is too long is told to the user by an alert and is not recorded on the
        // service, unlike a download that fails on the way.
        EXPECT_EQ(0u, service->GetErrorCount());
    }
}

}  // namespace
}  // namespace busdata_test
