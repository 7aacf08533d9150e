// CKXAxFile: the folder in which the client keeps local copies of attachments. A copy is named after the
// attachment's title, a version number and its extension; a side file in the folder's "Info" subfolder
// records whose copy it is. The object hands out free names, tells whether a copy is still open in another
// program or was changed since it was downloaded, offers to save changed copies elsewhere, and deletes
// copies that are no longer needed: at the next start it cleans up the copies the same user left behind
// and deletes every file that has no side file.
//
// The folder is the user's cache folder ($XDG_CACHE_HOME, else ~/.cache) with "karvel/attachments", or,
// without either, a folder of the user's own in the temporary folder. Folders are created for the owner
// alone, and a folder that is not the user's own plain directory is not used. Names come from attachment
// titles, which the web engine sends: they are made safe before they become file names, so that every
// copy stays inside the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CKXAxApp;

// A local copy of an attachment, as its caller (an applet, a service) keeps it.
struct CKXAxLocalFile {
    std::u16string m_title;  // the attachment's name without extension
    std::u16string m_ext;    // may be empty
    int32_t m_version = 0;   // 0 for none
    std::u16string m_key;
    int32_t m_readOnly = 0;  // 1: opened read-only
};

class CKXAxFile {
public:
    explicit CKXAxFile(CKXAxApp& app);
    virtual ~CKXAxFile() = default;
    CKXAxFile(const CKXAxFile&) = delete;
    CKXAxFile& operator=(const CKXAxFile&) = delete;

    // Empty when no folder could be made.
    const std::u16string& GetLocalFolder() const { return m_strLocalFolder; }
    const std::u16string& GetInfoFolder() const { return m_strInfoFolder; }

    // Title, version when 1 or more, "." and extension when there is one: Report, 2, doc give Report2.doc.
    std::u16string GetFileName(const CKXAxLocalFile* file) const;
    // Paths are empty when there is no local folder.
    std::u16string GetFilePath(const CKXAxLocalFile* file) const;
    // The path of a file name as GetFileName makes them.
    std::u16string GetFilePath(std::u16string_view fileName) const;
    std::u16string GetInfoFilePath(const CKXAxLocalFile* file) const;

    // False when there is no local folder; else GetLocalFileName.
    bool AssignLocalFileName(CKXAxLocalFile* file);
    // Picks the lowest version whose path is free or holds an old copy that can go.
    bool GetLocalFileName(CKXAxLocalFile* file);
    // Sets the copy's last-write time to its creation time, so that a later change shows.
    bool ResetFileTime(const CKXAxLocalFile* file);
    // Written more than 2 whole seconds after it was created.
    bool IsFileModified(const CKXAxLocalFile* file);
    // Another program holds the copy open: it holds a lock on it, or the copy cannot be opened for writing.
    bool IsFileOpen(const CKXAxLocalFile* file);
    void DeleteLocalFile(const CKXAxLocalFile* file);
    // Lets the user copy the local copy elsewhere: true when copied or when the user cancelled.
    bool SaveFileAs(const CKXAxLocalFile* file);
    void PromptSaveModifiedFile(const CKXAxLocalFile* file);
    void PromptCloseOpenFile(const CKXAxLocalFile* file);
    // Open: asks to close it; changed: offers to save it; else deletes it.
    void CleanUpFile(const CKXAxLocalFile* file);
    void SaveFileInfo(const CKXAxLocalFile* file);
    // Start-up: deletes the untracked files and cleans up the copies the application's user left behind.
    void LoadFileInfo();
    // Deletes every file of the local folder that has no side file.
    void DeleteUntrackedFiles();

    // The text made safe as a part of a file name: no path separators, control characters or "..".
    static std::u16string SafeNamePart(std::u16string_view text);

private:
    std::u16string LocalText(std::u16string_view key, std::u16string_view fileName) const;
    void DeleteInfoFile(const CKXAxLocalFile* file);

    CKXAxApp* m_pApp;
    std::u16string m_strLocalFolder;
    std::u16string m_strInfoFolder;
};
