// The applet's attachments: a new attachment uploaded from a file the user picks, the "File Download"
// question for a file a reply announces, the local copies the user opened for editing, and sending the
// changed copies back when the user leaves the record.
#include <algorithm>
#include <array>

#include "app/axapp.h"
#include "app/axfile.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/text.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/process_launcher.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "views/axapplet.h"
#include "views/axfiledownloaddlg.h"
#include "views/axview.h"

namespace {

// The longest local path (folder and name) that an attachment copy may have.
constexpr size_t kMaxLocalPathLength = 254;

// Results of CKXAxApp::UploadFile that the callers tell apart; any other value is treated as a
// failure that still has to be reported.
constexpr int kUploadDone = 0;
constexpr int kUploadRefused = 1;
// NewFileAttachment adds no message of its own for this result. CloseFiles does not single it out
// and handles it like any other failure.
constexpr int kUploadErrorsShown = 3;

// Types that run code when they are opened: such attachments can be saved, never opened from here.
constexpr std::array<std::u16string_view, 34> kRunnableExtensions = {
    u"exe", u"bat",     u"cmd",      u"com", u"scr",  u"pif", u"msi", u"msp", u"cpl",
    u"hta", u"vbs",     u"vbe",      u"js",  u"jse",  u"wsf", u"wsh", u"ps1", u"reg",
    u"lnk", u"inf",     u"jar",      u"sh",  u"bash", u"csh", u"ksh", u"zsh", u"command",
    u"run", u"desktop", u"appimage", u"py",  u"pl",   u"rb",  u"elf"};

// The comparison ignores case, so "EXE" is caught like "exe". The extension is expected without
// its dot.
bool IsRunnableExtension(std::u16string_view extension) {
    return std::any_of(
        kRunnableExtensions.begin(), kRunnableExtensions.end(),
        [&](std::u16string_view runnable) { return platform::EqualsNoCase(extension, runnable); });
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", while "readme" and "readme." both give
// an empty text.
std::u16string ExtensionOf(std::u16string_view fileName) {
    const size_t dot = fileName.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(dot + 1));
}

// Title "." extension, or the title alone without an extension.
std::u16string AttachmentName(std::u16string_view title, std::u16string_view extension) {
    std::u16string name(title);
    if (!extension.empty()) {
        name += u".";
        name += extension;
    }
    return name;
}

// The hidden upload form's input of that id gets the value; false (after its assertion) when it is missing.
bool SetInputValue(IHTMLDocument3& document, std::u16string_view id, std::u16string_view value,
                   std::u16string_view missingText) {
    platform::ComPtr<IHTMLElement> element;
    platform::ComPtr<IHTMLInputElement> input;
    if (FAILED(document.getElementById(BSTR(id), element.Receive())) || !element ||
        FAILED(element.As(&input)) || !input || FAILED(input->put_value(BSTR(value)))) {
        KX_ASSERT_FAILED_MSG(missingText);
        return false;
    }
    return true;
}

// Resumes the application's busy hold on every way out of a scope that took it.
class BusyHold {
public:
    // HoldBusy can fail, and the destructor then resumes nothing. Whoever creates the object has
    // to ask Held() before showing a box.
    explicit BusyHold(CKXAxApp& app) : m_app(app), m_held(app.HoldBusy()) {}
    ~BusyHold() {
        if (m_held) (void)m_app.ResumeBusy();
    }
    // A copy would resume the same hold a second time, so copying is ruled out.
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

    bool Held() const { return m_held; }

private:
    CKXAxApp& m_app;
    bool m_held;
};

}  // namespace

// ----- New attachment -----

bool CKXAxApplet::NewFileAttachment() {
    CKXAxApp& app = GetAxApp();
    // A pending record is written before the row ids are collected for the upload. If that fails,
    // nothing is uploaded.
    if (m_pBusComp && m_pBusComp->IsCommitPending() && !m_pBusComp->InvokeMethod(u"WriteRecord", {})) {
        // The errors belong to the business component, so they are copied to the applet first;
        // ProcessError then works on the applet's own list.
        if (m_pBusComp->GetErrorCount() > 0) {
            (void)CopyErrors(m_pBusComp);
            ProcessError();
        }
        return false;
    }

    platform::ComPtr<IHTMLWindow2> top;
    if (!app.GetTopWindow(top.Receive()) || !top) {
        KX_ASSERT_FAILED_MSG(u"Error getting the top window.");
        return false;
    }
    platform::ComPtr<IHTMLWindow2> frame;
    platform::ComPtr<IHTMLDocument2> document;
    platform::ComPtr<IHTMLDocument3> document3;
    if (!CKXAxUtil::GetFrameByName(top.Get(), u"_zorattachment", frame.Receive()) || !frame ||
        FAILED(frame->get_document(document.Receive())) || !document || FAILED(document.As(&document3)) ||
        !document3) {
        KX_ASSERT_FAILED_MSG(u"Error getting the document.");
        return false;
    }
    const std::u16string viewName = m_pView ? m_pView->GetName() : std::u16string();
    const std::u16string rowIds = GetRowIdsString();
    // The inputs are filled in turn, and the first missing one stops the rest. The ones already
    // filled keep their values.
    if (!SetInputValue(*document3, u"ZORView", viewName, u"Error getting the ZOR_VIEW_STR element.") ||
        !SetInputValue(*document3, u"ZORApplet", GetName(), u"Error getting the ZOR_APPLET_STR element.") ||
        !SetInputValue(*document3, u"ZORP", m_popupBookmark,
                       u"Error getting the ZOR_POPUP_VECTOR_STR element.") ||
        !SetInputValue(*document3, u"ZORRowIds", rowIds, u"Error getting the ZOR_ROW_IDS_STR element.") ||
        !SetInputValue(*document3, u"ZORMethod", u"NewFileAttachment",
                       u"Error getting the ZOR_METHOD_STR element.")) {
        return false;
    }
    platform::ComPtr<IHTMLElement> fileElement;
    if (FAILED(document3->getElementById(BSTR(u"k_ZorFileName"), fileElement.Receive())) || !fileElement) {
        KX_ASSERT_FAILED_MSG(u"Error getting the k_ZorFileName element.");
        return false;
    }
    (void)top->focus();

    // The hold is resumed on every way out, not only after a successful upload.
    const BusyHold hold(app);
    // Without the hold the file dialog is not opened, and the call still counts as handled.
    if (!hold.Held()) {
        (void)app.SetPopupvisible(true, false);
        return true;
    }
    platform::OPENFILENAME dialog;
    dialog.hwndOwner = app.GetBrowserWindowHandle();
    dialog.lpstrFilter = u"*.*";
    dialog.nMaxFile = 260;
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // A cancelled dialog ends here with false and without a message. The hold is released by its
    // destructor.
    if (!platform::GetOpenFileName(&dialog)) return false;
    const std::u16string& path = dialog.lpstrFile;

    const int result =
        app.UploadFile(GetName(), viewName, u"NewFileAttachment", rowIds, path, path, std::u16string_view());
    if (result == kUploadDone) {
        (void)app.SetPopupvisible(true, false);
        return true;
    }
    // These two results end the call quietly; the remaining failures get the upload error with the
    // path below.
    if (result == kUploadRefused || result == kUploadErrorsShown) return false;
    if (!app.HasLocale()) {
        KX_ASSERT_FAILED_MSG(u"Invalid state - cannot retrieve Locale from App.");
        return false;
    }
    AddNotOkError(u"IDS_CLIENT_ERROR_FILE_UPLOAD", path);
    ProcessError();
    return false;
}

// ----- Download -----

bool CKXAxApplet::DownloadFile(const CKXAxPropertySet& reply) {
    CKXAxApp& app = GetAxApp();
    std::u16string title;
    std::u16string extension;
    std::u16string keepText;
    std::u16string noOpenFlag;
    reply.GetProperty(u"FileTitle", title);
    reply.GetProperty(u"FileExt", extension);
    reply.GetProperty(u"KVFS", keepText);
    reply.GetProperty(u"FDSF", noOpenFlag);
    // The comparison is exact, so "TRUE" does not count here, whereas the FDSF flag is compared
    // without regard to case. The value decides whether an opened copy is remembered for
    // CloseFiles.
    const bool keep = keepText == u"true";
    const std::u16string name = AttachmentName(title, extension);
    if (!app.HasLocale()) {
        KX_ASSERT_FAILED_MSG(u"Invalid state - cannot retrieve Locale from App.");
        return false;
    }
    CKXAxFile* files = GetAppFile();
    if (!files) return false;

    // Checked before the user is asked anything. With a folder of 200 characters a name of 54
    // passes, since 254 is not above the limit, and one of 55 is refused.
    if (files->GetLocalFolder().size() + name.size() > kMaxLocalPathLength) {
        (void)app.AlertMessage(LocalMessage(u"IDS_ZOR_ATTACH_FILE_NAME_TOO_LONG", u""), 0);
        return false;
    }

    // The right to update the drilldown column chooses the wording of the question and whether the
    // copy is read-only. CloseFiles sends no read-only copy back.
    const bool editable = CanUpdateControl(m_drilldownColumn);
    // Either the extension or the reply itself can forbid opening; saving stays possible in both
    // cases.
    const bool noOpen = IsRunnableExtension(extension) || platform::EqualsNoCase(noOpenFlag, u"true");

    std::u16string rightToLeft;
    (void)CKXAxUIProperty::GetProperty(u"IsInRTLMode", rightToLeft);
    CKXAxFileDownloadDlg dialog(rightToLeft == u"TRUE" ? CKXAxFileDownloadDlg::kRightToLeftTemplate
                                                       : CKXAxFileDownloadDlg::kLeftToRightTemplate);
    dialog.SetCaption(LocalMessage(u"IDS_CLIENT_FILE_DOWNLOAD", u""));
    dialog.SetPrompt(
        LocalMessage(editable ? u"IDS_FILE_DOWNLOAD_PROMPT" : u"IDS_READONLY_FILE_DOWNLOAD_PROMPT", name));
    dialog.SetButtonTexts(LocalMessage(u"IDS_CLIENT_OPEN", u""), LocalMessage(u"IDS_CLIENT_SAVE", u""),
                          LocalMessage(u"IDS_CLIENT_CANCEL", u""));
    if (noOpen) dialog.DisableButton(CKXAxFileDownloadDlg::IDC_OPEN);

    // Starts as Cancel, so if the hold cannot be taken and the dialog is not shown, the call ends
    // as if the user had cancelled.
    INT_PTR choice = CKXAxFileDownloadDlg::IDC_CANCEL;
    {
        // The inner scope ends the hold as soon as the question is answered, before the download
        // and the opening start.
        const BusyHold hold(app);
        if (hold.Held()) choice = dialog.DoModal(app.GetBrowserWindowHandle());
    }
    if (choice != CKXAxFileDownloadDlg::IDC_OPEN && choice != CKXAxFileDownloadDlg::IDC_SAVE) return true;
    // A disabled button cannot be pressed; a scripted one is refused all the same.
    if (choice == CKXAxFileDownloadDlg::IDC_OPEN && noOpen) return true;

    CKXAxLocalFile file;
    file.m_title = title;
    file.m_ext = extension;
    file.m_readOnly = editable ? 0 : 1;
    // A copy already open is used again: it is not downloaded over the user's edits, not added to
    // the list a second time, and not deleted at the end of this call.
    const bool reused = FindOpenFile(file);
    if (!reused) {
        // The order counts: the name must be assigned before the download can write to it, and the
        // file time is reset once the content is there. The first failure skips the rest.
        if (!files->AssignLocalFileName(&file) || !app.DownloadFile(&file, reply) ||
            !files->ResetFileTime(&file)) {
            AddNotOkError(u"IDS_CLIENT_ERROR_FILE_DOWNLOAD", name);
            return false;
        }
    }

    if (choice == CKXAxFileDownloadDlg::IDC_OPEN) {
        if (!OpenLocalFile(files->GetFileName(&file))) {
            AddNotOkError(u"IDS_CLIENT_ERROR_FILE_OPEN", name);
            // Only a copy made by this call is removed. A reused one still belongs to the list of
            // open files.
            if (!reused) files->DeleteLocalFile(&file);
            return false;
        }
        // Without keep the opened file is not entered in the list, so CloseFiles will not ask
        // about it or upload it.
        if (!reused && keep) AddOpenFile(file);
        return true;
    }
    const bool saved = files->SaveFileAs(&file);
    if (!saved) AddNotOkError(u"IDS_CLIENT_ERROR_FILE_SAVE", name);
    // The user now has a file of their own, or the saving failed; either way the copy made for it
    // is no longer needed.
    if (!reused) files->DeleteLocalFile(&file);
    return saved;
}

bool CKXAxApplet::OpenLocalFile(std::u16string_view fileName) {
    CKXAxApp& app = GetAxApp();
    CKXAxFile* files = GetAppFile();
    const std::u16string path = files ? files->GetFilePath(fileName) : std::u16string();
    // The two refusals set an error code themselves, so that the common path below finds a system
    // text for them just as for a failed launch.
    if (path.empty()) {
        platform::SetLastError(ERROR_PATH_NOT_FOUND);
    } else if (IsRunnableExtension(ExtensionOf(fileName))) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
    } else {
        // The busy state is lifted while the program starts and put back only if it was on before.
        const bool wasBusy = app.IsBusy();
        if (wasBusy) app.SetBusy(false);
        const bool opened = platform::OpenWithDefaultProgram(path);
        if (wasBusy) app.SetBusy(true);
        if (opened) return true;
    }
    std::u16string text;
    (void)GetLastErrorText(text);
    (void)AddError(u"NOTOK", text, true);
    return false;
}

bool CKXAxApplet::GetLastErrorText(std::u16string& text) {
    // Reads the current system error, so it has to be called before other system calls replace
    // that code.
    text = platform::SystemErrorText(platform::GetLastError());
    return !text.empty();
}

CKXAxFile* CKXAxApplet::GetAppFile() const { return GetAxApp().GetAxFile(); }

// ----- The open copies -----

void CKXAxApplet::AddOpenFile(const CKXAxLocalFile& file) {
    // The list owns a copy of the entry, so the caller's object may go out of scope.
    m_dloadFStat.m_openFiles.push_back(std::make_unique<CKXAxLocalFile>(file));
    // One row id stands for the whole list, and each addition sets it anew. CleanUpOpenFiles
    // compares it with the active row.
    m_dloadFStat.m_rowId = m_pBusComp ? m_pBusComp->GetActiveRowId() : std::u16string();
}

bool CKXAxApplet::FindOpenFile(CKXAxLocalFile& file) const {
    const auto& open = m_dloadFStat.m_openFiles;
    // Searched from the newest entry back. If versions 1 and 2 of the same title, extension and
    // key were added in that order, version 2 is found.
    for (auto entry = open.rbegin(); entry != open.rend(); ++entry) {
        if (*entry && (*entry)->m_title == file.m_title && (*entry)->m_ext == file.m_ext &&
            (*entry)->m_key == file.m_key) {
            // The version completes the caller's entry, so that it stands for the copy already
            // open. It is left unchanged if nothing matches.
            file.m_version = (*entry)->m_version;
            return true;
        }
    }
    return false;
}

void CKXAxApplet::CleanUpOpenFiles() {
    if (m_dloadFStat.m_openFiles.empty()) return;
    // While the record of the copies is still the active one, they are kept. Without a business
    // component there is no such record, and they are cleaned up.
    if (m_pBusComp && m_pBusComp->GetActiveRowId() == m_dloadFStat.m_rowId) return;
    if (CKXAxFile* files = GetAppFile()) {
        for (const auto& file : m_dloadFStat.m_openFiles) {
            if (file) files->CleanUpFile(file.get());
        }
    }
    m_dloadFStat.m_openFiles.clear();
    // Marks the list as belonging to no record.
    m_dloadFStat.m_rowId = u"-1";
}

// Drops all copies without asking the user and without uploading changes. If the file object is
// missing, the list is still emptied but no file is deleted.
void CKXAxApplet::DeleteLocalCopies() {
    CKXAxFile* files = GetAppFile();
    auto& open = m_dloadFStat.m_openFiles;
    while (!open.empty()) {
        if (files && open.back()) files->DeleteLocalFile(open.back().get());
        open.pop_back();
    }
    m_dloadFStat.m_rowId = u"-1";
}

bool CKXAxApplet::CloseFiles() {
    CKXAxApp& app = GetAxApp();
    CKXAxFile* files = GetAppFile();
    if (!app.HasLocale() || !files) {
        KX_ASSERT_FAILED_MSG(u"Invalid state - cannot retrieve Locale from App.");
        return false;
    }
    const std::u16string viewName = m_pView ? m_pView->GetName() : std::u16string();
    auto& open = m_dloadFStat.m_openFiles;
    // One answer holds for the whole call: a "no" for one copy still open skips every later copy.
    int answer = IDYES;
    // Runs from the end so that erasing an entry does not shift those still to come. The test
    // comes before the decrement: a size of 3 visits 2, 1 and 0, and a size of 0 visits nothing.
    for (size_t index = open.size(); index-- > 0;) {
        CKXAxLocalFile* file = open[index].get();
        if (!file) {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        const std::u16string fileName = files->GetFileName(file);
        // A read-only copy has no edits to send, so it goes straight to the deletion.
        if (!file->m_readOnly) {
            const std::u16string prompt = LocalMessage(u"IDS_FILE_CLOSE_PROMPT", fileName);
            // Asks again until the file is closed or the user answers no. After a yes with the
            // file still open, a second message says so and the question returns.
            while (files->IsFileOpen(file)) {
                // A "no" given for an earlier copy ends the loop without another question.
                if (answer != IDYES) break;
                answer = app.AlertMessage(prompt, MB_YESNOCANCEL);
                // Cancel, or a question that could not be put: the method is declined, and every copy stays.
                if (answer != IDYES && answer != IDNO) return Decline();
                if (answer == IDYES && files->IsFileOpen(file))
                    (void)app.AlertMessage(LocalMessage(u"IDS_FILE_CLOSE_STILL_OPEN", fileName), 0);
            }
            // After a "no" the upload is skipped, and the copy is deleted below with whatever was
            // changed in it.
            if (answer == IDYES && files->IsFileModified(file)) {
                const int result = app.UploadFile(GetName(), viewName, u"AttachAttachment", GetRowIdsString(),
                                                  AttachmentName(file->m_title, file->m_ext),
                                                  files->GetFilePath(file), file->m_key);
                // Stops the whole call. This copy and those not yet visited stay in the list,
                // while the ones already handled are gone from it.
                if (result == kUploadRefused) return false;
                if (result != kUploadDone) {
                    // The user's edits reached nobody: the copy stays where it is, and the user may save
                    // it elsewhere as well.
                    AddNotOkError(u"IDS_CLIENT_ERROR_FILE_UPLOAD", fileName);
                    ProcessError();
                    files->PromptSaveModifiedFile(file);
                    // Only the entry leaves the list; the file on disk is not deleted. The loop
                    // goes on, so one failed upload does not hold up the other copies.
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
                    continue;
                }
            }
        }
        files->DeleteLocalFile(file);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Reached when each entry has been erased, so the list no longer belongs to a record.
    m_dloadFStat.m_rowId = u"-1";
    return true;
}
