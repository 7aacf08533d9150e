// PENDING: stand-in bodies of the applet operations that the attachment files, the custom and Java-applet
// controls own. Each body does the least that keeps the applet's methods, binding and
// state dump working; each is replaced, and removed from here, when the file that owns it lands.
#include "app/axapp.h"
#include "foundation/ccf/ccfdbgp.h"
#include "views/axapplet.h"

// ----- Attachments and downloads -----

// PENDING: no upload without the attachment road.
bool CKXAxApplet::NewFileAttachment() { return false; }

// PENDING: the download is reported as failed.
bool CKXAxApplet::DownloadFile(const CKXAxPropertySet& reply) {
    std::u16string title;
    std::u16string extension;
    reply.GetProperty(u"FileTitle", title);
    reply.GetProperty(u"FileExt", extension);
    AddNotOkError(u"IDS_CLIENT_ERROR_FILE_DOWNLOAD", extension.empty() ? title : title + u"." + extension);
    return false;
}

// PENDING: there are no local copies yet.
bool CKXAxApplet::CloseFiles() {
    DeleteLocalCopies();
    return true;
}

// PENDING
void CKXAxApplet::DeleteLocalCopies() {
    m_dloadFStat.m_openFiles.clear();
    m_dloadFStat.m_rowId = u"-1";
}

// ----- Custom controls and Java applets -----

// PENDING: custom controls stay unbound.
void CKXAxApplet::CreateCustomControl(CKXAxControl*) {}

// PENDING: Java controls stay unbound.
void CKXAxApplet::InitJavaControl(CKXAxControl*) {}
bool CKXAxApplet::InitJavaApplet(std::u16string_view) { return true; }
