// Attachments as a user meets them in a view: a file picked in the open dialog goes to the engine as a new
// attachment, a method's "DownloadFile" reply asks Open, Save or Cancel and fetches the file over the
// real transport, an opened copy is reused, and a copy the user changed goes back to the engine when the
// record is left. The desktop's opener is the only fake: a launcher that records what it was asked.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/axfile.h"
#include "client_fixture.h"
#include "platform/base/text.h"
#include "platform/kernel/process_launcher.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "support/applet_insides.h"
#include "support/temp_dir.h"
#include "views/axfiledownloaddlg.h"

namespace facestest {
namespace attachments {

using webengine::Reply;
using webengine::Request;
using Dialog = CKXAxFileDownloadDlg;

constexpr std::u16string_view kLayout =
    uR"(<html><body>
<div id="k_v1_rc"></div>
<span id="k_v1_new"></span>
<object id="k_v1_name"></object>
</body></html>)";

// Bytes with NULs, longer than one upload block (16384) and many download blocks (2048).
std::string BinaryContent(char seed) {
    std::string bytes(40000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 7 == 0 ? 0 : (i * 31 + static_cast<size_t>(seed)) % 256);
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class RecordingLauncher final : public platform::ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override {
        launches.push_back({std::u16string(program), {arguments.begin(), arguments.end()}});
        return true;
    }
    struct Launch_ {
        std::u16string program;
        std::vector<std::u16string> arguments;
    };
    std::vector<Launch_> launches;
};

class AttachmentTest : public ClientTest {
protected:
    AttachmentTest() {
        std::filesystem::create_directories(picked.parent_path());
        WriteFile(picked, BinaryContent('a'));
        backend.SetOpenFileAnswerer([this](const platform::OpenFileRequest& request) {
            openRequests.push_back(request);
            return pick;
        });
        engine.OnMethod(u"NewFileAttachment", [this](const Request& request) { return Store(request); });
        engine.OnMethod(u"AttachAttachment", [this](const Request& request) { return Store(request); });
        engine.OnMethod(u"ShowAttachment", [this](const Request&) {
            return Reply::Rpc()
                .Status(u"DownloadFile")
                .Set(u"FileTitle", title)
                .Set(u"FileExt", extension)
                .Set(u"KVFS", u"true")
                .Set(u"FDSF", noOpenFlag)
                .Set(u"URL", u"start.zor?ZORCmd=FetchAttachment&Id=7");
        });
        engine.OnCommand(u"FetchAttachment", [this](const Request& request) {
            fetchedIds.push_back(request.Form(u"Id"));
            return Reply::Bytes(stored);
        });
        Start();
        platform::Window& frame = GotoView(std::u16string(kLayout));
        LayoutLoaded(u"View", u"Account View", frame);
        const platform::ComPtr<IDispatch> view = CallForObject(kApp.Get(), u"GetView", {Text(u"")});
        applet = CallForObject(view.Get(), u"GetApplet", {Text(u"Account Form")});
        (void)TakeRequests();
    }

    void SetRefusal(std::optional<Reply> reply) {
        const std::lock_guard lock(uploadsLock);
        refusal = std::move(reply);
    }

    // The engine's threads stop before the members they write go.
    ~AttachmentTest() override { engine.Stop(); }

    Reply Store(const Request& request) {
        const std::lock_guard lock(uploadsLock);
        uploads.push_back(request);
        if (refusal) return *refusal;
        if (request.file) stored = request.file->content;
        return Reply::Rpc().Status(u"Completed");
    }

    // applet.InvokeMethod(method, K_App.NewPropertySet()).
    // The browser runs its messages between two script calls, as after a refused one.
    bool Invoke(std::u16string_view method) {
        driver.PumpUntilIdle();
        const platform::ComPtr<IDispatch> input = CallForObject(kApp.Get(), u"NewPropertySet");
        return Call(applet.Get(), u"InvokeMethod", {Text(method), VARIANT(input.Get())}).boolVal() ==
               VARIANT_TRUE;
    }

    // The user presses the button of the next "File Download" dialogs; whether Open could be pressed is kept.
    void Press(int button) {
        backend.SetDialogScript([this, button](HWND dialog) {
            openEnabled.push_back(platform::IsWindowEnabled(platform::GetDlgItem(dialog, Dialog::IDC_OPEN)));
            (void)platform::PostMessage(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
        });
    }

    CKXAxFile& Files() const { return *App().GetAxFile(); }
    std::filesystem::path CopyPath(std::u16string_view name) const {
        return platform::ToUtf8(Files().GetFilePath(name));
    }

    // The user edits the copy an hour after it came; false where the file system keeps no birth times.
    static bool EditLater(const std::filesystem::path& path, const std::string& bytes) {
        WriteFile(path, bytes);
        struct statx info {};
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
            return false;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {info.stx_btime.tv_sec + 3600, 0}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }

    CKXAxApplet& FormApplet() const { return Applet(); }

    RecordingLauncher launcher;
    platform::ScopedProcessLauncher scopedLauncher{launcher};
    const std::filesystem::path picked = asserts.folder() / "picked" / "report.bin";
    std::optional<std::u16string> pick = platform::FromUtf8(picked.string());
    std::vector<platform::OpenFileRequest> openRequests;
    std::mutex uploadsLock;  // over what the engine's threads read and write while the test runs
    std::vector<Request> uploads;
    std::vector<std::u16string> fetchedIds;
    std::vector<bool> openEnabled;
    std::string stored;
    std::u16string title = u"report";
    std::u16string extension = u"bin";
    std::u16string noOpenFlag = u"";
    // The engine's answer to an upload that it does not take.
    std::optional<Reply> refusal;
    platform::ComPtr<IDispatch> applet;
};

TEST_F(AttachmentTest, AFileGoesUpOpensEditedAndTheChangedCopyGoesBack) {
    // The user picks a file: it goes to the engine with the applet's keys, byte for byte.
    ASSERT_TRUE(Invoke(u"NewFileAttachment"));
    ASSERT_EQ(openRequests.size(), 1u);
    EXPECT_EQ(openRequests[0].filter, u"*.*");
    EXPECT_EQ(openRequests[0].flags, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Form(u"ZORApplet"), u"Account Form");
    EXPECT_EQ(uploads[0].Form(u"ZORView"), u"Account View");
    EXPECT_EQ(uploads[0].Form(u"ZORMethod"), u"NewFileAttachment");
    EXPECT_TRUE(stored == BinaryContent('a')) << "the stored attachment differs";
    EXPECT_FALSE(App().IsBusyHeld());

    // Open: the copy comes over the transport and goes to the desktop's opener, the path its one argument.
    Press(Dialog::IDC_OPEN);
    ASSERT_TRUE(Invoke(u"ShowAttachment"));
    EXPECT_EQ(openEnabled, std::vector<bool>{true});
    EXPECT_EQ(fetchedIds, std::vector<std::u16string>{u"7"});
    const std::filesystem::path copy = CopyPath(u"report.bin");
    EXPECT_TRUE(testsupport::ReadFile(copy) == BinaryContent('a')) << "the copy differs";
    // The applet keeps its copies in its application's local files.
    ASSERT_EQ(FormApplet().GetAppFile(), &Files());
    ASSERT_EQ(launcher.launches.size(), 1u);
    EXPECT_EQ(launcher.launches[0].program, u"xdg-open");
    EXPECT_EQ(launcher.launches[0].arguments, std::vector<std::u16string>{platform::FromUtf8(copy.string())});
    EXPECT_EQ((std::filesystem::status(copy).permissions() & std::filesystem::perms::owner_exec),
              std::filesystem::perms::none);

    // Opened again in the same record: the same copy, nothing fetched.
    ASSERT_TRUE(Invoke(u"ShowAttachment"));
    EXPECT_EQ(fetchedIds.size(), 1u);
    EXPECT_EQ(launcher.launches.size(), 2u);
    EXPECT_EQ(CKXAxAppletInsides(FormApplet()).m_dloadFStat.m_openFiles.size(), 1u);

    // The user changes the copy, then leaves the record: the new bytes go back and the copy goes.
    if (!EditLater(copy, BinaryContent('b'))) GTEST_SKIP() << "no file birth times here";
    uploads.clear();
    ASSERT_TRUE(FormApplet().CloseFiles());
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Form(u"ZORMethod"), u"AttachAttachment");
    ASSERT_TRUE(uploads[0].file);
    EXPECT_EQ(uploads[0].file->fileName, "report.bin");
    EXPECT_TRUE(stored == BinaryContent('b')) << "the stored attachment differs";
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(FormApplet().HasOpenFiles());
}

TEST_F(AttachmentTest, SaveLeavesAnEqualCopyWhereTheUserChoseAndNoLocalCopy) {
    stored = BinaryContent('s');
    const std::filesystem::path target = asserts.folder() / "saved.bin";
    backend.SetSaveFileAnswerer(
        [&](const platform::SaveFileRequest&) { return std::optional(platform::FromUtf8(target.string())); });
    Press(Dialog::IDC_SAVE);
    ASSERT_TRUE(Invoke(u"ShowAttachment"));
    EXPECT_TRUE(testsupport::ReadFile(target) == stored) << "the saved file differs";
    EXPECT_FALSE(std::filesystem::exists(CopyPath(u"report.bin")));
    EXPECT_FALSE(FormApplet().HasOpenFiles());
    EXPECT_TRUE(launcher.launches.empty());
}

TEST_F(AttachmentTest, RunnableFilesCannotBeOpened) {
    struct Case {
        std::u16string title, extension, flag;
        bool openable;
    };
    const Case cases[] = {{u"report", u"exe", u"", false},    {u"setup", u"sh", u"", false},
                          {u"run", u"BAT", u"", false},       {u"notes", u"txt", u"TRUE", false},
                          {u"notes", u"txt", u"false", true}, {u"exe", u"", u"", true}};
    Press(Dialog::IDC_CANCEL);
    for (const Case& c : cases) {
        title = c.title;
        extension = c.extension;
        noOpenFlag = c.flag;
        openEnabled.clear();
        EXPECT_TRUE(Invoke(u"ShowAttachment"));
        ASSERT_EQ(openEnabled.size(), 1u);
        EXPECT_EQ(openEnabled[0], c.openable) << platform::ToUtf8(c.title + u"." + c.extension);
    }
    EXPECT_TRUE(fetchedIds.empty());

    // The opener refuses them too, however the name came.
    for (std::u16string_view name : {u"report.exe", u"setup.sh", u"run.BAT"}) {
        FormApplet().ClearErrors();
        EXPECT_FALSE(FormApplet().OpenLocalFile(name));
        EXPECT_EQ(FormApplet().GetErrorCount(), 1u);
    }
    EXPECT_TRUE(launcher.launches.empty());
}

TEST_F(AttachmentTest, TheLocalPathMayHave254Characters) {
    const size_t folder = Files().GetLocalFolder().size();
    ASSERT_LT(folder + 4, 254u);
    Press(Dialog::IDC_CANCEL);
    for (const auto& [length, offered] : {std::pair{size_t{254}, true}, std::pair{size_t{255}, false}}) {
        title = std::u16string(length - folder - 4, u'n');
        extension = u"txt";
        openEnabled.clear();
        alerts->alerts.clear();
        EXPECT_EQ(Invoke(u"ShowAttachment"), offered);
        EXPECT_EQ(openEnabled.size(), offered ? 1u : 0u) << length;
        EXPECT_EQ(alerts->alerts, offered
                                      ? std::vector<std::u16string>{}
                                      : std::vector<std::u16string>{u"IDS_ZOR_ATTACH_FILE_NAME_TOO_LONG"});
    }
}

TEST_F(AttachmentTest, EveryWayOutOfANewAttachmentReleasesTheBusyHold) {
    // A cancelled dialog, an upload the engine refuses with its own message, one it refuses without.
    pick.reset();
    EXPECT_FALSE(Invoke(u"NewFileAttachment"));
    EXPECT_FALSE(App().IsBusyHeld());
    EXPECT_TRUE(uploads.empty());

    pick = platform::FromUtf8(picked.string());
    engine.OnUploadHandshake(
        [](const Request&) { return Reply::Rpc().Set(u"AlertMsg", u"Too large").Header("Timeout", "30"); });
    EXPECT_FALSE(Invoke(u"NewFileAttachment"));
    EXPECT_FALSE(App().IsBusyHeld());
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Too large"});

    engine.OnUploadHandshake([](const Request&) { return Reply::Rpc().Header("Timeout", "30"); });
    alerts->alerts.clear();
    EXPECT_FALSE(Invoke(u"NewFileAttachment"));
    EXPECT_FALSE(App().IsBusyHeld());
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"IDS_CLIENT_ERROR_FILE_UPLOAD\n"});
}

// Copies opened for editing; `open` ones are held open by another program (cannot be written).
class CloseFilesTest : public AttachmentTest {
protected:
    void OpenCopies(std::initializer_list<std::u16string_view> titles) {
        Press(Dialog::IDC_OPEN);
        for (std::u16string_view name : titles) {
            title = name;
            ASSERT_TRUE(Invoke(u"ShowAttachment"));
        }
    }
    // Another program holds the copy open, with a lock as an editor takes one.
    void HoldOpen(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        editors.push_back(fd);
    }
    ~CloseFilesTest() override {
        for (int fd : editors)
            ::close(fd);
    }
    std::vector<int> editors;
};

TEST_F(CloseFilesTest, NoForOneStillOpenCopySkipsTheLaterOnesCancelOrNoAnswerKeepsTheRest) {
    OpenCopies({u"first", u"second", u"third"});
    // Worked newest first: "third" is still open and the user answers No; "second" gets no question.
    HoldOpen(CopyPath(u"third.bin"));
    HoldOpen(CopyPath(u"second.bin"));
    alerts->answer = IDNO;
    alerts->alerts.clear();
    EXPECT_TRUE(FormApplet().CloseFiles());
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"IDS_FILE_CLOSE_PROMPT"});
    EXPECT_FALSE(FormApplet().HasOpenFiles());
    EXPECT_TRUE(uploads.empty());

    OpenCopies({u"fourth", u"fifth"});
    HoldOpen(CopyPath(u"fifth.bin"));
    alerts->answer = IDCANCEL;
    EXPECT_FALSE(FormApplet().CloseFiles());
    EXPECT_EQ(CKXAxAppletInsides(FormApplet()).m_dloadFStat.m_openFiles.size(), 2u);

    // A question that could not be put (no box, no button pressed) decides nothing: every copy stays, as
    // with Cancel, rather than going as with No.
    alerts->answer = 0;
    EXPECT_FALSE(FormApplet().CloseFiles());
    EXPECT_EQ(CKXAxAppletInsides(FormApplet()).m_dloadFStat.m_openFiles.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(CopyPath(u"fifth.bin")));
}

TEST_F(CloseFilesTest, AReadOnlyCopyIsNeverSentBackButDeleted) {
    // The applet cannot update: the copy is read-only.
    CKXAxAppletInsides(FormApplet()).m_bIsEditable = false;
    OpenCopies({u"memo"});
    const std::filesystem::path copy = CopyPath(u"memo.bin");
    if (!EditLater(copy, "changed")) GTEST_SKIP() << "no file birth times here";
    EXPECT_TRUE(FormApplet().CloseFiles());
    EXPECT_TRUE(uploads.empty());
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// An upload the engine answers with "Error", whether or not it lists why, is a failure as a lost reply is.
// A new attachment says so. An edited copy sent back stays where the user edited it, the user is told,
// and the user may save it elsewhere.
TEST_F(CloseFilesTest, AnUploadTheEngineRefusesFailsAndAnEditedCopyStays) {
    const Reply listed = Reply::Rpc().Status(u"Error").Add(webengine::Node(u"Errors").Add(
        webengine::Node(u"Error").Set(u"ErrCode", u"SBL-9").Set(u"ErrMsg", u"The file is locked.")));
    const std::u16string notAttached = u"IDS_CLIENT_ERROR_FILE_UPLOAD\n";
    struct Case {
        const char* name;
        Reply reply;
        bool lists;  // the user reads the engine's own error first
    };
    const Case cases[] = {
        {"an error it does not list", Reply::Rpc().Status(u"Error"), false},
        {"an error it lists", listed, true},
        {"no reply", Reply::DropConnection(), false},
    };
    std::vector<std::u16string> questions;
    backend.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest& box) {
        questions.push_back(box.text);
        return IDCANCEL;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRefusal(c.reply);
        alerts->alerts.clear();
        const std::u16string listedError = u"The file is locked.\n";
        EXPECT_FALSE(Invoke(u"NewFileAttachment"));
        EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{c.lists ? listedError : notAttached})
            << "a new attachment";

        title = platform::FromUtf8(std::string("edited ") + c.name);
        SetRefusal(std::nullopt);
        OpenCopies({title});
        const std::filesystem::path copy = CopyPath(title + u".bin");
        if (!EditLater(copy, "changed")) GTEST_SKIP() << "no file birth times here";
        SetRefusal(c.reply);
        {
            const std::lock_guard lock(uploadsLock);
            uploads.clear();
        }
        questions.clear();
        alerts->alerts.clear();
        EXPECT_TRUE(FormApplet().CloseFiles());
        {
            const std::lock_guard lock(uploadsLock);
            EXPECT_FALSE(uploads.empty());
        }
        const std::vector<std::u16string> toldBack =
            c.lists ? std::vector<std::u16string>{listedError, notAttached}
                    : std::vector<std::u16string>{notAttached};
        EXPECT_EQ(alerts->alerts, toldBack) << "a copy sent back";
        EXPECT_EQ(questions.size(), 1u) << "save a copy?";
        EXPECT_TRUE(testsupport::ReadFile(copy) == "changed") << "the edits stay";
        EXPECT_FALSE(FormApplet().HasOpenFiles());
    }
}

}  // namespace attachments
}  // namespace facestest
