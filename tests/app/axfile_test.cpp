// The local attachment folder: safe names and free versions, open and changed copies, saving elsewhere,
// and the clean-up at start.
#include "app/axfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app_fixture.h"
#include "platform/base/text.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "support/temp_dir.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Builds a record in memory and touches no file. Version 0, the default, adds no number to the
// name, so Record(u"Memo", u"txt") stands for Memo.txt.
CKXAxLocalFile Record(std::u16string title, std::u16string ext = {}, int version = 0) {
    CKXAxLocalFile file;
    file.m_title = std::move(title);
    file.m_ext = std::move(ext);
    file.m_version = version;
    return file;
}

fs::path Path(std::u16string_view text) { return fs::path(platform::ToUtf8(text)); }

// Creates the file or truncates an existing one. The stream closes on return, so the content and
// the last-write time are settled before a test looks at the file or changes its times.
void WriteFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Holds a lock on a file as an editor that has it open does.
class OpenInEditor {
public:
    explicit OpenInEditor(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR)) {
        // The zeroed fields matter: a start and length of 0 lock the whole file however long it
        // grows, and an open-file-description lock requires l_pid to be 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // An open-file-description lock belongs to this open() and not to the process, so it
        // conflicts with another open of the same file in the test's own process. A classic
        // F_SETLK lock would not, and the application's copy check would see the file as free. The
        // call does not wait: a conflict gives false.
        locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~OpenInEditor() {
        // Closing the one descriptor of this open file also releases its lock, so the file counts
        // as held just as long as the object lives.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time and end the lock early.
    OpenInEditor(const OpenInEditor&) = delete;
    OpenInEditor& operator=(const OpenInEditor&) = delete;

    // Tests assert this first, so that a lock that could not be taken shows as such and not as a
    // wrong answer from the code under test.
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// Sets the last-write time to the creation time plus an offset; false without a birth time.
bool WrittenAfterCreation(const fs::path& path, int64_t milliseconds) {
    struct statx info {};
    // A successful statx is not enough: on a file system that keeps no birth time the call
    // succeeds but leaves STATX_BTIME out of stx_mask. Callers then skip the test.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return false;
    // The sum is formed in whole nanoseconds so that a carry out of the fraction reaches the
    // seconds. A birth fraction of 900,000,000 ns plus 2999 ms makes 3,899,000,000 ns, which
    // splits below into 3 s and 899,000,000 ns.
    const int64_t ns =
        (int64_t{info.stx_btime.tv_sec} * 1'000'000'000 + info.stx_btime.tv_nsec) + milliseconds * 1'000'000;
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // last-write time.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(ns / 1'000'000'000), ns % 1'000'000'000}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The base fixture's application with short prompt texts, plus helpers that ask the application's
// own CKXAxFile for each path. The files a test lays out therefore sit exactly where the code
// under test looks for them, and the message boxes are read back from the backend.
class LocalFileTest : public AppTest {
protected:
    LocalFileTest() {
        // Short texts of the tests' own, so that a box shows whether its text came from the page
        // or from the client. %1 takes the local file name with its version, as in "Save
        // Plan3.txt?".
        locale->strings.Set(u"IDS_CLIENT_WARNING", u"Warning");
        locale->strings.Set(u"IDS_FILE_CLEANUP_SAVE_PROMPT", u"Save %1?");
        locale->strings.Set(u"IDS_FILE_CLEANUP_OPEN_PROMPT", u"Close %1.");
        locale->strings.Set(u"IDS_FILE_CLOSE_STILL_OPEN", u"%1 is still open.");
        locale->strings.Set(u"IDS_CLIENT_ERROR_FILE_SAVE", u"%1 was not saved.");
    }

    // The first object info, for the user "SADMIN"; it cleans up the folder.
    void StartAs(std::u16string_view user = u"SADMIN") {
        CKXAxPropertySet info = FirstObjectInfo();
        // The clean-up compares this name with the UserName in each side file, so files meant for
        // it must be in place before StartAs is called.
        info.SetProperty(u"ui", user);
        Start(info);
    }

    // Fetched from the current application at each call, so it stays right after a test replaces
    // the application through CreateApp.
    CKXAxFile& Files() { return *app->GetAxFile(); }
    fs::path Folder() { return Path(Files().GetLocalFolder()); }
    fs::path CopyOf(const CKXAxLocalFile& file) { return Path(Files().GetFilePath(&file)); }
    fs::path SideFileOf(const CKXAxLocalFile& file) { return Path(Files().GetInfoFilePath(&file)); }

    // A downloaded copy and, for `user`, its side file.
    CKXAxLocalFile Download(std::u16string title, std::u16string ext, int version, std::u16string_view user) {
        CKXAxLocalFile file = Record(std::move(title), std::move(ext), version);
        WriteFile(CopyOf(file), "content");
        CKXAxPropertySet info;
        info.SetProperty(u"UserName", user);
        info.SetProperty(u"Title", file.m_title);
        info.SetProperty(u"Ext", file.m_ext);
        std::u16string text;
        info.EncodeAsString(text, false);
        std::string bytes;
        // Writes the text as UTF-16 with the low byte first and a closing null character: "M"
        // (U+004D) becomes the bytes 4D 00, and the file ends in 00 00.
        for (char16_t c : text + u'\0') {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        WriteFile(SideFileOf(file), bytes);
        return file;
    }

    // The texts in the order the boxes were put, counted from the start of the test, so boxes from
    // StartAs would be among them.
    std::vector<std::u16string> BoxTexts() {
        std::vector<std::u16string> texts;
        for (const auto& box : backend.MessageBoxes())
            texts.push_back(box.text);
        return texts;
    }
};

TEST_F(LocalFileTest, TheFolderIsTheUsersCacheFolderForTheOwnerAlone) {
    EXPECT_EQ(Folder(), CacheHome() / "karvel" / "attachments");
    EXPECT_EQ(Path(Files().GetInfoFolder()), Folder() / "Info");
    for (const fs::path& folder : {CacheHome() / "karvel", Folder(), Folder() / "Info"}) {
        // lstat does not follow links, so the mode is that of the entry itself; the mask then
        // drops the file-type bits and leaves the permissions.
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(LocalFileTest, AFolderThatIsALinkIsNotUsed) {
    // The old application goes before its cache folder is replaced, and the new one is made once
    // the link is in place, so it meets the link when it sets up its folder.
    app.reset();
    fs::remove_all(CacheHome());
    fs::create_directories(CacheHome());
    testsupport::TempDir elsewhere;
    fs::create_symlink(elsewhere.path(), CacheHome() / "karvel");
    CreateApp();

    EXPECT_TRUE(Files().GetLocalFolder().empty());
    CKXAxLocalFile file = Record(u"Memo", u"txt");
    EXPECT_FALSE(Files().AssignLocalFileName(&file));
    // Without a folder the path is empty and not the bare name "Memo.txt", which would point into
    // the current working directory.
    EXPECT_TRUE(Files().GetFilePath(&file).empty());
}

TEST_F(LocalFileTest, NamesAreTitleVersionAndExtensionMadeSafe) {
    struct Case {
        std::u16string title;
        std::u16string ext;
        int version;
        std::u16string name;
    };
    // Slashes, backslashes and control characters become underscores, and so does the second of
    // two dots in a row: "../../etc" turns into ".__.__etc". The title "Notes.", the separating
    // dot and ".txt" put three dots together, which come out as "._.". The literal with \x01 is
    // split because a hex escape swallows the hex digits after it, and "c" is one.
    const Case cases[] = {
        {u"Memo", u"", 0, u"Memo"},
        {u"Memo", u"", 12, u"Memo12"},
        {u"Report", u"doc", 2, u"Report2.doc"},
        {u"Q3 Überblick", u"xlsx", 1, u"Q3 Überblick1.xlsx"},
        {u"../../etc/passwd", u"", 0, u".__.__etc_passwd"},
        {u"a\\b\x01"
         u"c",
         u"t/x", 0, u"a_b_c.t_x"},
        {u"Notes.", u".txt", 0, u"Notes._.txt"},
        {u"..", u"", 0, u"._"},
        {u".", u"", 0, u"_."},
        {u"", u"", 0, u"_"},
    };
    for (const Case& c : cases) {
        const CKXAxLocalFile file = Record(c.title, c.ext, c.version);
        EXPECT_EQ(Files().GetFileName(&file), c.name) << platform::ToUtf8(c.title);
        // Whatever the title holds, the copy must lie directly in the folder: a separator or ".."
        // that survived would give another parent path.
        EXPECT_EQ(CopyOf(file).parent_path(), Folder()) << platform::ToUtf8(c.title);
        EXPECT_EQ(SideFileOf(file).parent_path(), Folder() / "Info") << platform::ToUtf8(c.title);
    }
}

TEST_F(LocalFileTest, ACopyOpenInAnotherProgramKeepsItsNameAndTheNewCopyTakesTheNextVersion) {
    CKXAxLocalFile old = Record(u"Memo", u"txt");
    WriteFile(CopyOf(old), "old");
    // The lock lasts to the end of the test, so the old copy is still held while the new name is
    // chosen.
    OpenInEditor editor(CopyOf(old));
    ASSERT_TRUE(editor.locked());
    EXPECT_TRUE(Files().IsFileOpen(&old));

    CKXAxLocalFile next = Record(u"Memo", u"txt");
    ASSERT_TRUE(Files().AssignLocalFileName(&next));
    // Version 0 is the locked Memo.txt, which may not be deleted, so the search moves on to 1.
    EXPECT_EQ(next.m_version, 1);
    EXPECT_EQ(Files().GetFileName(&next), u"Memo1.txt");
    EXPECT_TRUE(fs::exists(CopyOf(old)));
}

TEST_F(LocalFileTest, AnOldCopyNobodyHoldsMakesRoomForTheNewOne) {
    CKXAxLocalFile old = Record(u"Memo", u"txt");
    WriteFile(CopyOf(old), "old");
    EXPECT_FALSE(Files().IsFileOpen(&old));

    // The 7 is no starting point: the search begins at version 0, finds a copy that is neither
    // held nor changed, deletes it and takes its name, so the record ends at 0.
    CKXAxLocalFile next = Record(u"Memo", u"txt", 7);
    ASSERT_TRUE(Files().AssignLocalFileName(&next));
    EXPECT_EQ(next.m_version, 0);
    EXPECT_FALSE(fs::exists(CopyOf(old)));
}

TEST_F(LocalFileTest, AChangedOrReadOnlyCopyIsNeverReplaced) {
    CKXAxLocalFile changed = Record(u"Plan", u"txt");
    WriteFile(CopyOf(changed), "the user's edits");
    // A last write 60 seconds after creation marks the copy as edited by the user, which protects
    // it although no program holds it.
    if (!WrittenAfterCreation(CopyOf(changed), 60'000)) GTEST_SKIP() << "no file birth times here";
    CKXAxLocalFile next = Record(u"Plan", u"txt");
    ASSERT_TRUE(Files().AssignLocalFileName(&next));
    EXPECT_EQ(next.m_version, 1);
    EXPECT_EQ(testsupport::ReadFile(CopyOf(changed)), "the user's edits");

    // Returns where other tests skip, because the first half has already been checked and should
    // count as passed.
    if (::geteuid() == 0) return;  // permissions do not bind the superuser
    CKXAxLocalFile readOnly = Record(u"Sheet", u"txt");
    WriteFile(CopyOf(readOnly), "kept");
    fs::permissions(CopyOf(readOnly), fs::perms::owner_read);
    next = Record(u"Sheet", u"txt");
    ASSERT_TRUE(Files().AssignLocalFileName(&next));
    EXPECT_EQ(next.m_version, 1);
    EXPECT_EQ(testsupport::ReadFile(CopyOf(readOnly)), "kept");
}

TEST_F(LocalFileTest, OnceAThousandNamesAreTakenNoNameIsAssigned) {
    // Takes the names Memo, Memo1 and so on up to Memo999. Directories are used because a plain
    // file that nobody holds would be deleted and its name reused, as in
    // AnOldCopyNobodyHoldsMakesRoomForTheNewOne.
    for (int version = 0; version < 1000; ++version)
        fs::create_directory(CopyOf(Record(u"Memo", u"", version)));
    CKXAxLocalFile file = Record(u"Memo");
    EXPECT_FALSE(Files().AssignLocalFileName(&file));
    EXPECT_TRUE(asserts.Saw("Error: Maximum versions reached in GetLocalFileName."));
}

TEST_F(LocalFileTest, ACopyIsModifiedWhenWrittenMoreThanTwoSecondsAfterItWasCreated) {
    CKXAxLocalFile file = Record(u"Plan", u"txt");
    WriteFile(CopyOf(file), "plan");
    struct Case {
        int64_t writtenAfterMs;
        bool modified;
    };
    // The limit fits a span counted in whole seconds: 2999 ms gives 2, which is not more than two,
    // and 3000 ms gives 3. The last case is exactly 25 hours, so a check that looked at just the
    // seconds part of the span would find 0 and miss the change.
    for (const Case& c : {Case{1000, false}, Case{2999, false}, Case{3000, true}, Case{90'000'000, true}}) {
        if (!WrittenAfterCreation(CopyOf(file), c.writtenAfterMs)) GTEST_SKIP() << "no file birth times here";
        EXPECT_EQ(Files().IsFileModified(&file), c.modified) << c.writtenAfterMs;
    }
    // The download resets the time, so that only the user's own change shows.
    EXPECT_TRUE(Files().ResetFileTime(&file));
    EXPECT_FALSE(Files().IsFileModified(&file));

    // A missing copy is neither modified nor open, and resetting its time counts as done, so
    // callers need no check for existence beforehand.
    const CKXAxLocalFile missing = Record(u"Missing");
    EXPECT_FALSE(Files().IsFileModified(&missing));
    EXPECT_TRUE(Files().ResetFileTime(&missing));
    EXPECT_FALSE(Files().IsFileOpen(&missing));
}

TEST_F(LocalFileTest, ACopyThatCannotBeOpenedForWritingCountsAsOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    CKXAxLocalFile file = Record(u"Memo", u"txt");
    WriteFile(CopyOf(file), "memo");
    // Nobody holds this file; that it cannot be opened for writing is enough.
    fs::permissions(CopyOf(file), fs::perms::owner_read);
    EXPECT_TRUE(Files().IsFileOpen(&file));
}

TEST_F(LocalFileTest, SaveFileAsCopiesTheCopyWhereTheUserChose) {
    StartAs();
    testsupport::TempDir target;
    CKXAxLocalFile file = Record(u"Report/Q3", u"doc", 2);
    WriteFile(CopyOf(file), "report");
    // The chosen file already exists and is replaced by the copy's content. Asking the user about
    // that is left to the dialog, through OFN_OVERWRITEPROMPT.
    WriteFile(target / "chosen.doc", "older");

    backend.SetSaveFileAnswerer([&](const platform::SaveFileRequest&) {
        return std::optional<std::u16string>(platform::FromUtf8((target / "chosen.doc").string()));
    });
    EXPECT_TRUE(Files().SaveFileAs(&file));
    EXPECT_EQ(testsupport::ReadFile(target / "chosen.doc"), "report");
    const platform::SaveFileRequest request = backend.SaveFileRequests().back();
    // The proposed name is made safe but leaves out the version: the local copy is Report_Q32.doc,
    // while the user is offered Report_Q3.doc.
    EXPECT_EQ(request.proposedName, u"Report_Q3.doc");
    EXPECT_EQ(request.filter, u"*.*");
    EXPECT_EQ(request.owner, browserWindow);
    EXPECT_EQ(request.flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);

    // A cancel counts as done; a path longer than the dialog's buffer is a failure.
    backend.SetSaveFileAnswerer([](const platform::SaveFileRequest&) { return std::nullopt; });
    EXPECT_TRUE(Files().SaveFileAs(&file));
    backend.SetSaveFileAnswerer([](const platform::SaveFileRequest&) {
        return std::optional<std::u16string>(u"/tmp/" + std::u16string(300, u'x'));
    });
    EXPECT_FALSE(Files().SaveFileAs(&file));
}

TEST_F(LocalFileTest, AtStartTheUsersCopiesAreCleanedUpAndUntrackedFilesDeleted) {
    // Between them the files cover the clean-up's choices: user names match whatever their case,
    // another user's copy and side file stay, a file without a side file goes, and an unreadable
    // side file does not stop the rest.
    const CKXAxLocalFile memo = Download(u"Memo", u"txt", 0, u"sadmin");
    const CKXAxLocalFile report = Download(u"Report", u"doc", 2, u"SADMIN");
    const CKXAxLocalFile others = Download(u"Budget", u"xls", 0, u"JOE");
    WriteFile(Folder() / "stray.bin", "stray");
    WriteFile(Folder() / "Info" / "Broken.info", "not a side file");

    StartAs();

    EXPECT_FALSE(fs::exists(CopyOf(memo)));
    EXPECT_FALSE(fs::exists(SideFileOf(memo)));
    EXPECT_FALSE(fs::exists(CopyOf(report)));
    EXPECT_FALSE(fs::exists(SideFileOf(report)));
    EXPECT_TRUE(fs::exists(CopyOf(others)));
    EXPECT_TRUE(fs::exists(SideFileOf(others)));
    EXPECT_FALSE(fs::exists(Folder() / "stray.bin"));
    EXPECT_TRUE(fs::exists(Folder() / "Info"));
    // No copy was changed or held open, so the clean-up had nothing to ask.
    EXPECT_TRUE(backend.MessageBoxes().empty());
}

TEST_F(LocalFileTest, AChangedCopyIsOfferedForSavingAndACancelLeavesItForTheNextStart) {
    const CKXAxLocalFile plan = Download(u"Plan", u"txt", 3, u"SADMIN");
    if (!WrittenAfterCreation(CopyOf(plan), 60'000)) GTEST_SKIP() << "no file birth times here";
    backend.SetMessageBoxAnswerer([](const platform::MessageBoxRequest&) { return IDCANCEL; });

    StartAs();

    ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{u"Save Plan3.txt?"});
    EXPECT_EQ(backend.MessageBoxes()[0].caption, u"Warning");
    EXPECT_EQ(backend.MessageBoxes()[0].owner, browserWindow);
    EXPECT_TRUE(fs::exists(CopyOf(plan)));
    // The side file goes even on a cancel. That makes the copy untracked, like stray.bin in the
    // test above, and is why the next clean-up deletes it without asking.
    EXPECT_FALSE(fs::exists(SideFileOf(plan)));

    // Untracked now, the copy goes at the next start.
    app->LoadFileInfo();
    EXPECT_FALSE(fs::exists(CopyOf(plan)));
}

TEST_F(LocalFileTest, AChangedCopyThatCannotBeSavedKeepsItsSideFile) {
    // The start comes before the download, so that its clean-up finds nothing and the prompt is
    // put just once, by the direct call below.
    StartAs();
    const CKXAxLocalFile plan = Download(u"Plan", u"txt", 0, u"SADMIN");
    backend.SetMessageBoxAnswerer([](const platform::MessageBoxRequest&) { return IDOK; });
    backend.SetSaveFileAnswerer([](const platform::SaveFileRequest&) {
        return std::optional<std::u16string>(u"/nonexistent-folder/Plan.txt");
    });

    Files().PromptSaveModifiedFile(&plan);

    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Save Plan.txt?", u"Plan.txt was not saved."}));
    EXPECT_EQ(backend.MessageBoxes()[1].type, MB_OK | MB_ICONEXCLAMATION);
    // The side file must stay after a failed save: without it the copy would count as untracked
    // and the next start would delete the user's changes.
    EXPECT_TRUE(fs::exists(SideFileOf(plan)));
}

// The page cannot give the prompt's text (its message script did not load): the box shows the client's own
// text for the key, never an empty box, with the caption the page gave.
TEST_F(LocalFileTest, APromptThePageCannotGiveShowsTheClientsOwnText) {
    StartAs();
    // Removed after the start, so just this one text is lacking; the caption still comes from the
    // page.
    locale->strings.Remove(u"IDS_FILE_CLEANUP_SAVE_PROMPT");
    const CKXAxLocalFile notes = Download(u"meeting-notes", u"txt", 0, u"SADMIN");
    backend.SetMessageBoxAnswerer([](const platform::MessageBoxRequest&) { return IDCANCEL; });

    Files().PromptSaveModifiedFile(&notes);

    EXPECT_EQ(BoxTexts(),
              std::vector<std::u16string>{
                  u"Your changes to meeting-notes.txt were not sent back. Save a copy of the file?"});
    EXPECT_EQ(backend.MessageBoxes()[0].caption, u"Warning");
}

TEST_F(LocalFileTest, ACopyStillOpenIsAskedToBeClosedUntilTheUserCancels) {
    StartAs();
    const CKXAxLocalFile memo = Download(u"Memo", u"txt", 0, u"SADMIN");
    OpenInEditor editor(CopyOf(memo));
    ASSERT_TRUE(editor.locked());
    int asked = 0;
    backend.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest& box) {
        // The request to close the file has OK and Cancel; the note that it is still open has OK
        // alone and does not count as asked.
        if (box.type != MB_OKCANCEL) return IDOK;
        // The first OK claims the file was closed, but the lock is still held, so the note and a
        // second request follow. The second answer has to be a cancel, since the lock outlasts the
        // call and another OK would bring the same request again.
        return ++asked == 1 ? IDOK : IDCANCEL;
    });

    Files().CleanUpFile(&memo);

    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"Close Memo.txt.", u"Memo.txt is still open.",
                                                       u"Close Memo.txt."}));
    // Giving up ends as a cancelled save prompt does: the copy stays where it is and its side file
    // goes.
    EXPECT_TRUE(fs::exists(CopyOf(memo)));
    EXPECT_FALSE(fs::exists(SideFileOf(memo)));
}

}  // namespace
}  // namespace apptest
