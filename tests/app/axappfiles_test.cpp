// Attachment transfers end to end with the stand-in web engine: the upload's handshake and multipart
// body, its refusal and its results, and the download into a free local name.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "app/axfile.h"
#include "app_fixture.h"
#include "platform/base/text.h"
#include "support/temp_dir.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The version stays 0 in every call of these tests; only title and extension vary. No local name
// is set here, so GetFilePath has to work from what the record holds.
CKXAxLocalFile FileRecord(std::u16string title, std::u16string ext = {}, int version = 0) {
    CKXAxLocalFile file;
    file.m_title = std::move(title);
    file.m_ext = std::move(ext);
    file.m_version = version;
    return file;
}
using webengine::Node;
using webengine::Reply;
using webengine::Request;

// The generator's sequence is fixed by the C++ standard, so the same seed gives the same bytes on
// each run and a failure can be repeated. The bytes include zeros and line-break characters, which
// a transfer that treated the content as text would damage. They also hardly shrink under deflate,
// and the tests of compressed downloads count on that.
std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// The upload tests read the requests back from the web engine, which answers through the handlers
// each test registers by method or command name. A handler stays in force until another one is set
// for the same name.
class TransferTest : public AppTest {
protected:
    TransferTest() {
        Start();
        ShowMainView();
        // Starting and showing the view may send requests of their own. Taking them here empties
        // the record, so a test that counts two requests counts only those of its upload.
        TakeRequests();
    }

    // Binary mode keeps "\r\n" and other control bytes as they are on every platform. The stream
    // is a temporary that is closed at the end of its statement, so the whole content is on disk
    // before the path is returned. A second call with the same name replaces the content.
    fs::path LocalFile(const std::string& name, const std::string& content) {
        const fs::path path = scratch / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Applet, view, method and row id are fixed, so that the tests can name the exact form fields
    // they expect. The result is 0 for a completed upload, 1 for a refusal whose alert was shown,
    // 2 for a failure with nothing shown and 3 when the reply's errors were shown. An empty field
    // name leaves the field part out of the body.
    int Upload(const fs::path& path, std::u16string_view fileName, std::u16string_view field = {}) {
        return app->UploadFile(u"Attachments", u"Account View", u"NewFileAttachment", u"1-2#3", fileName,
                               platform::FromUtf8(path.string()), field);
    }

    CKXAxFile& Files() { return *app->GetAxFile(); }
    // The path comes from the record and not from a finished download, so a test can also ask for
    // it beforehand, for example to put a file in the way.
    fs::path CopyOf(const CKXAxLocalFile& file) {
        return fs::path(platform::ToUtf8(Files().GetFilePath(&file)));
    }

    testsupport::TempDir scratch;
};

TEST_F(TransferTest, AnUploadSendsTheHandshakeAndThenTheFileWithTheMethodsKeys) {
    // Only the body's answer is set. The handshake gets the engine's own answer, which lets the
    // upload go on.
    engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    const std::string content = RandomBytes(40000, 5);

    EXPECT_EQ(Upload(LocalFile("q3.bin", content), u"Q3 Überblick.pdf", u"Attachment Id"), 0);

    // The order matters: the handshake goes first and without a body, so a server can refuse the
    // upload before the file is sent.
    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 2u);
    const Request& handshake = requests[0];
    EXPECT_TRUE(handshake.uploadHandshake);
    EXPECT_EQ(handshake.body, "");
    const Request& upload = requests[1];
    // Both requests carry the session in a header and again in the query, and neither sends it as
    // a cookie.
    for (const Request* request : {&handshake, &upload}) {
        EXPECT_EQ(request->Header("ZORSession"), "KSID=S1");
        EXPECT_EQ(request->Header("Cookie"), std::nullopt);
        EXPECT_EQ(request->query, "KSID=S1&KRN=42");
    }
    // The comparison with this list covers the order of the parts as well as their values, since
    // both sides are vectors of pairs. A field sent twice or in another place fails the test.
    const std::vector<std::pair<std::u16string, std::u16string>> fields = {
        {u"KSID", u"S1"},
        {u"KRN", u"42"},
        {u"ZORView", u"Account View"},
        {u"ZORApplet", u"Attachments"},
        {u"ZORBCFField", u"Attachment Id"},
        {u"ZORRowIds", u"1-2#3"},
        {u"ZORCmd", u"InvokeMethod"},
        {u"ZORMethod", u"NewFileAttachment"},
        {u"ZORRPC", u"1"},
    };
    EXPECT_EQ(upload.form, fields);
    ASSERT_TRUE(upload.file.has_value());
    EXPECT_EQ(upload.file->fieldName, "k_ZorFileName");
    // The name sent is the one passed to UploadFile, not that of the local q3.bin. It is
    // percent-encoded from UTF-8 with lower-case hex digits: the space becomes %20 and "Ü", the
    // bytes C3 9C, becomes %c3%9c, while letters, digits and the dot stay.
    EXPECT_EQ(upload.file->fileName, "Q3%20%c3%9cberblick.pdf");
    EXPECT_EQ(upload.file->contentType, "application/octet-stream");
    EXPECT_EQ(upload.file->content, content);
    const auto boundary = webengine::MultipartBoundary(*upload.Header("Content-Type"));
    // The multipart standard allows at most 70 characters in a boundary. The lower bound asks for
    // enough length to make a clash with the file's content unlikely.
    EXPECT_GE(boundary.size(), 30u);
    EXPECT_LE(boundary.size(), 70u);
    // Its delimiter lines are those of a standard multipart body, which any server's reader takes.
    EXPECT_TRUE(upload.body.starts_with("--" + boundary + "\r\n"));
    // The line break in front of the closing delimiter belongs to the delimiter. It must be sent
    // even when the file ends without one, and a reader does not count it as content.
    EXPECT_TRUE(upload.body.ends_with("\r\n--" + boundary + "--\r\n"));
}

// A file may hold any line, the delimiter line of a boundary made from the clock's time included: each
// upload's boundary is one that no one can foresee and that the file does not hold, so the file arrives
// whole.
TEST_F(TransferTest, AFileThatHoldsADelimiterLineArrivesWhole) {
    engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    const std::string content = "line 1\r\n--" + std::string(30, '-') + "1700000000\r\nline 2\r\n--" +
                                std::string(30, '-') + "1700000000--\r\nline 3";
    const fs::path path = LocalFile("delimiters.txt", content);

    std::vector<std::string> boundaries;
    // The same file is sent twice, so a boundary derived from the content alone would repeat and
    // fail the comparison after the loop.
    for (int upload = 0; upload < 2; ++upload) {
        EXPECT_EQ(Upload(path, u"delimiters.txt"), 0);
        const std::vector<Request> requests = TakeRequests();
        ASSERT_EQ(requests.size(), 2u);
        ASSERT_TRUE(requests[1].file.has_value());
        EXPECT_EQ(requests[1].file->content, content);
        boundaries.push_back(webengine::MultipartBoundary(*requests[1].Header("Content-Type")));
        EXPECT_EQ(content.find(boundaries.back()), std::string::npos);
    }
    EXPECT_NE(boundaries[0], boundaries[1]);
}

// A transfer's requests carry the session in the query, while ordinary ones go to the page's path
// with an empty query. One app runs both transfers here, each followed by an ordinary call, so a
// transfer that left its own target behind would show in the next request.
TEST_F(TransferTest, AfterATransferRequestsGoToThePageAgain) {
    engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Completed(); });
    engine.OnCommand(u"GetFile", [](const Request&) { return Reply::Bytes("file"); });
    CKXAxPropertySet announced;
    announced.SetProperty(u"URL", u"x?ZORCmd=GetFile");
    CKXAxLocalFile file = FileRecord(u"Plan", u"txt");
    // The entries capture by reference and share the one file record and announcement above, so
    // they may run only while this test's locals exist.
    const std::function<void()> transfers[] = {
        [&] { EXPECT_EQ(Upload(LocalFile("a.txt", "a"), u"a.txt"), 0); },
        [&] { EXPECT_TRUE(app->DownloadFile(&file, announced)); },
    };
    for (const auto& transfer : transfers) {
        transfer();
        EXPECT_EQ(engine.LastRequest().query, "KSID=S1&KRN=42");
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", u"Ping");
        CKXAxPropertySet reply;
        ASSERT_TRUE(app->CallZOR(app.get(), request, reply));
        EXPECT_EQ(engine.LastRequest().Form(u"ZORCmd"), u"Ping");
        EXPECT_EQ(engine.LastRequest().path, "/karvel/start.zor");
        EXPECT_EQ(engine.LastRequest().query, "");
    }
}

TEST_F(TransferTest, WithoutFieldNoFieldPartAndWithABookmarkThePopupPart) {
    engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Completed(); });
    EXPECT_EQ(Upload(LocalFile("a.txt", "a"), u"a.txt"), 0);
    // The request is copied because the vector that TakeRequests returns is gone at the end of the
    // statement. The last element is the upload itself, and the handshake stands before it.
    const Request upload = TakeRequests().back();
    EXPECT_FALSE(upload.HasForm(u"ZORBCFField"));
    EXPECT_FALSE(upload.HasForm(u"ZORP"));

    ActiveApplet().popupBookmark = u"12";
    EXPECT_EQ(Upload(LocalFile("a.txt", "a"), u"a.txt"), 0);
    const Request withBookmark = TakeRequests().back();
    EXPECT_EQ(withBookmark.Form(u"ZORP"), u"12");
    // Without a bookmark the applet part follows the view part directly. With one, ZORP comes in
    // between: KSID is at 0, KRN at 1, ZORView at 2 and ZORP at 3.
    EXPECT_EQ(withBookmark.form[2].first, u"ZORView");
    EXPECT_EQ(withBookmark.form[3].first, u"ZORP");
}

TEST_F(TransferTest, AServerThatAsksForTheBodyAgainGetsAllOfItASecondTime) {
    // The first body is read and its connection dropped, and the second is answered. A count of 2
    // with result 0 shows that the client sent the body again by itself, and the content check
    // shows that it read the file from the start and not from where the first attempt had ended.
    int bodies = 0;
    engine.OnMethod(u"NewFileAttachment", [&bodies](const Request&) {
        return ++bodies == 1 ? Reply::DropConnection() : Reply::Rpc().Status(u"Completed");
    });
    const std::string content = RandomBytes(50000, 9);

    EXPECT_EQ(Upload(LocalFile("b.bin", content), u"b.bin"), 0);
    EXPECT_EQ(bodies, 2);
    ASSERT_TRUE(engine.LastRequest().file.has_value());
    EXPECT_EQ(engine.LastRequest().file->content, content);
}

TEST_F(TransferTest, UploadResultsTellWhatWasShown) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        int result;
        std::vector<std::u16string> alerts;
    };
    // The cases depend on their order. Handlers outlast the case that set them, so the refusing
    // handshake stays until the third case replaces it with an accepting one, and the last two
    // cases rely on that replacement.
    const Case cases[] = {
        {"refused with an alert",
         [&] {
             // The "Timeout" header is what makes the answer a refusal: the third case's handshake
             // lacks it and the upload goes on. The alert text only decides between result 1 and
             // result 2.
             engine.OnUploadHandshake([](const Request&) {
                 return Reply::Rpc().Set(u"AlertMsg", u"The server is busy").Header("Timeout", "30");
             });
         },
         1,
         {u"The server is busy"}},
        {"refused without alert",
         [&] {
             engine.OnUploadHandshake([](const Request&) { return Reply::Rpc().Header("Timeout", "30"); });
         },
         2,
         {}},
        {"errors in the reply",
         [&] {
             engine.OnUploadHandshake([](const Request&) { return Reply::Rpc(); });
             engine.OnMethod(u"NewFileAttachment", [](const Request&) {
                 // The alert shows the error's message followed by a line break, hence "Too
                 // large\n"; the error code does not appear in it.
                 return Reply::Rpc().Status(u"Error").Add(
                     Node(u"Errors").Add(Node(u"Error").Set(u"ErrCode", u"E1").Set(u"ErrMsg", u"Too large")));
             });
         },
         3,
         {u"Too large\n"}},
        {"an empty answer",
         [&] { engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Rpc().Body(""); }); },
         2,
         {}},
        {"the encoded empty set",
         [&] { engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Rpc(); }); },
         2,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Alerts add up in the fixture's list, so each case starts with an empty one.
        alerts->alerts.clear();
        c.setUp();
        EXPECT_EQ(Upload(LocalFile("c.txt", "c"), u"c.txt"), c.result);
        EXPECT_EQ(alerts->alerts, c.alerts);
    }
    EXPECT_EQ(Upload(scratch / "missing.txt", u"missing.txt"), 2);
}

TEST_F(TransferTest, ADownloadIsInflatedAcrossReadsIntoAFreeLocalName) {
    // Random bytes stay near 150000 even when deflated, so pieces of 7000 make more than twenty of
    // them. The inflater therefore has to keep its state from one read to the next.
    const std::string content = RandomBytes(150000, 11);
    engine.OnCommand(u"GetFile",
                     [content](const Request&) { return Reply::Bytes(content).Deflate().InPiecesOf(7000); });
    CKXAxPropertySet reply;
    reply.SetProperty(u"URL", u"/karvel/start.zor?ZORCmd=GetFile&ZORFileId=7");
    // This key asks for the side file that GetInfoFilePath names. The next test leaves it out and
    // expects no such file.
    reply.SetProperty(u"KVFS", u"true");

    CKXAxLocalFile file = FileRecord(u"Report", u"pdf");
    // The record gets its local name before the transfer, and CopyOf asks for the path only
    // afterwards, so it looks where the download was to write.
    ASSERT_TRUE(Files().AssignLocalFileName(&file));
    ASSERT_TRUE(app->DownloadFile(&file, reply));

    EXPECT_EQ(testsupport::ReadFile(CopyOf(file)), content);
    EXPECT_TRUE(fs::exists(platform::ToUtf8(Files().GetInfoFilePath(&file))));
    const Request request = engine.LastRequest();
    // The announced URL's own query travels as form data, while the request's query holds only the
    // session keys.
    EXPECT_EQ(request.Form(u"ZORFileId"), u"7");
    EXPECT_EQ(request.query, "KSID=S1&KRN=42");
    EXPECT_EQ(request.Header("ZORSession"), "KSID=S1");
}

TEST_F(TransferTest, ADownloadNeverOverwritesAnExistingFile) {
    engine.OnCommand(u"GetFile", [](const Request&) { return Reply::Bytes("new"); });
    CKXAxPropertySet reply;
    reply.SetProperty(u"URL", u"ZORCmd=GetFile");  // no "?": the whole value is the query

    CKXAxLocalFile file = FileRecord(u"Memo", u"txt");
    // The file is put at the very path the download would use, before the download starts.
    std::ofstream(CopyOf(file)) << "mine";
    EXPECT_FALSE(app->DownloadFile(&file, reply));
    EXPECT_EQ(testsupport::ReadFile(CopyOf(file)), "mine");
    // The request reached the server although the local file stood in the way. It also shows that
    // an announcement without "?" is still split into its keys.
    EXPECT_EQ(engine.LastRequest().Form(u"ZORCmd"), u"GetFile");

    // Without "KVFS" there is no side file.
    fs::remove(CopyOf(file));
    // The same record and announcement now succeed, so the existing file alone caused the first
    // failure.
    ASSERT_TRUE(app->DownloadFile(&file, reply));
    EXPECT_EQ(testsupport::ReadFile(CopyOf(file)), "new");
    EXPECT_FALSE(fs::exists(platform::ToUtf8(Files().GetInfoFilePath(&file))));
}

TEST_F(TransferTest, ADownloadCutShortFails) {
    engine.OnCommand(u"GetFile", [](const Request&) {
        // The content must be hard to compress. Its 9000 bytes stay far above 500 when deflated,
        // so the cut falls inside the compressed stream; repetitive content could shrink below 500
        // bytes and arrive whole.
        return Reply::Bytes(RandomBytes(9000, 3)).Deflate().CutOffAfter(500);
    });
    CKXAxPropertySet reply;
    reply.SetProperty(u"URL", u"x?ZORCmd=GetFile");
    CKXAxLocalFile file = FileRecord(u"Cut", u"bin");
    EXPECT_FALSE(app->DownloadFile(&file, reply));
}

// A server that is dead, silent or broken on any step of a transfer fails the transfer, and the next
// transfer goes through: nothing waits beyond the receive time-out, and nothing the server spoiled is
// taken for the file or the reply.
TEST_F(TransferTest, ABrokenOrSilentServerFailsEachStepOfATransferAndTheNextOneGoesThrough) {
    // The time-out is 30 seconds on the fixture's clock, which the test moves by hand, so no
    // silent case waits that long in real time.
    asserts.environment().Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"30");
    enum class Step { Handshake, Body, Download };
    struct Case {
        const char* what;
        Step step;
        std::function<Reply()> reply;
        // Must be true for each case whose reply is held. Only then does a thread move the clock,
        // and without it the client would wait for a time-out that never comes.
        bool silent = false;
    };
    const Case cases[] = {
        {"a dropped handshake", Step::Handshake, [] { return Reply::DropConnection(); }},
        {"a silent handshake", Step::Handshake, [] { return Reply::Rpc().Hold(); }, true},
        {"a handshake answered with an error page", Step::Handshake,
         [] { return Reply::Html("<html>Internal Server Error</html>").HttpStatus(500); }},
        {"a dropped body", Step::Body, [] { return Reply::DropConnection(); }},
        {"a silent body", Step::Body, [] { return Reply::Rpc().Hold(); }, true},
        {"a body answered with an error page", Step::Body,
         [] { return Reply::Html("<html>Internal Server Error</html>").HttpStatus(500); }},
        {"a body answered cut short", Step::Body,
         [] { return Reply::Rpc().Set(u"Result", std::u16string(4000, u'x')).CutOffAfter(100); }},
        {"a body answered with random bytes", Step::Body,
         [] { return Reply::Rpc().Body(RandomBytes(300, 5)); }},
        {"a dropped download", Step::Download, [] { return Reply::DropConnection(); }},
        {"a silent download", Step::Download, [] { return Reply::Bytes("never").Hold(); }, true},
        {"a download answered with an error page", Step::Download,
         [] { return Reply::Html("<html>Internal Server Error</html>").HttpStatus(500); }},
    };
    CKXAxPropertySet announced;
    announced.SetProperty(u"URL", u"x?ZORCmd=GetFile");
    const auto download = [&](std::u16string title) {
        CKXAxLocalFile file = FileRecord(std::move(title), u"bin");
        const bool ok = app->DownloadFile(&file, announced);
        return std::make_pair(ok, fs::exists(CopyOf(file)) ? testsupport::ReadFile(CopyOf(file)) : "<none>");
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round uses its own title because a download does not overwrite: round 1 works with
        // "File1" and then "File1Again". What an earlier round left can then not fail a later one.
        const std::u16string title = u"File" + platform::ToU16(++round);
        // All three handlers are set in each round, and only the one for the case's step gives the
        // bad reply. The others answer normally, so the transfer gets as far as that step.
        engine.OnUploadHandshake(
            [&](const Request&) { return c.step == Step::Handshake ? c.reply() : Reply::Rpc(); });
        engine.OnMethod(u"NewFileAttachment",
                        [&](const Request&) { return c.step == Step::Body ? c.reply() : Reply::Rpc(); });
        engine.OnCommand(u"GetFile", [&](const Request&) {
            return c.step == Step::Download ? c.reply() : Reply::Bytes("file");
        });
        // A silent server holds its answer until the receive time-out has passed on the client's clock. An
        // upload's body can reach the server, and be held, before the client begins to wait for the answer,
        // so the clock moves on until the client has given up.
        std::atomic<bool> answered = false;
        std::thread clockHand;
        if (c.silent)
            clockHand = std::thread([this, &answered] {
                // The clock stands still until the engine holds a reply, so the time-out cannot
                // run out before the request has arrived. If nothing gets held, the thread ends
                // and the join below still returns.
                if (!engine.WaitForHeld(1)) return;
                while (!answered) {
                    // One step covers the whole time-out, 30,000 ms for 30 seconds. The short real
                    // sleep gives the client time to notice, and the loop repeats the step in case
                    // the client began to wait only after it.
                    clock.Advance(30'000);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        if (c.step == Step::Download) {
            const auto [ok, content] = download(title);
            EXPECT_FALSE(ok);
            // The body of an error answer must not end up as the file's content.
            EXPECT_NE(content, "<html>Internal Server Error</html>");
        } else {
            EXPECT_EQ(Upload(LocalFile("a.txt", "a"), u"a.txt"), 2);
        }
        // The order matters. The flag ends the clock thread's loop, the release lets the engine
        // finish the held reply, and only then is the thread joined. A join before the flag is set
        // would wait forever, and a std::thread destroyed while joinable ends the program.
        answered = true;
        engine.ReleaseHeld();
        if (clockHand.joinable()) clockHand.join();

        // Good answers replace the case's handlers on the same app, so the two transfers below
        // also show that the failure left nothing behind that blocks the next one.
        engine.OnUploadHandshake([](const Request&) { return Reply::Rpc(); });
        engine.OnMethod(u"NewFileAttachment", [](const Request&) { return Reply::Completed(); });
        engine.OnCommand(u"GetFile", [](const Request&) { return Reply::Bytes("file"); });
        EXPECT_EQ(Upload(LocalFile("b.txt", "b"), u"b.txt"), 0);
        EXPECT_EQ(download(title + u"Again"), std::make_pair(true, std::string("file")));
    }
}

}  // namespace
}  // namespace apptest
