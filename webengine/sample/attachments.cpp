// Attachments: files kept for a record, sent by the client as uploads and fetched back by a drill-down.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/axutil.h"
#include "webengine/sample/sample_application_impl.h"

namespace sample {

namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

// The largest file an attachment may hold, and the longest name it is kept under (in bytes).
constexpr size_t kMaxAttachmentBytes = 16 * 1024 * 1024;
constexpr size_t kMaxAttachmentName = 255;

// The name an uploaded file is kept under: the last part of what the client sent (the whole local path
// of a picked file, URL-encoded). It only ever names a record, never a path on this machine; a name
// that is empty, "." or "..", too long or holds control characters is refused.
std::string AttachmentName(std::string_view sent) {
    std::string name = U8(CKXAxUtil::URLDecode(U16(sent)));
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    const bool control = std::any_of(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxAttachmentName || control)
        throw RequestError("SampleErrBadFileName", "The file's name cannot be kept.");
    return name;
}

}  // namespace

BusCompState& SampleApplication::Impl::AttachmentsOf(BusCompState& busComp) {
    if (!busComp.def->attachments)
        throw RequestError("SampleErrNoAttachments",
                           "The business component \"" + busComp.def->name + "\" holds no files.");
    return busComp;
}

// A new file for the parent's active record, or the changed file of the active attachment sent back,
// written in one transaction; the client's rows are read again.
void SampleApplication::Impl::StoreAttachment(const Request& request, bool added, BusCompState& busComp,
                                              SessionState& state, Notifications& notes) {
    AttachmentsOf(busComp);
    if (!request.file) throw RequestError("SampleErrNoFile", "The request carries no file.");
    const std::string& content = request.file->content;
    if (content.size() > kMaxAttachmentBytes)
        throw RequestError("SampleErrFileTooLarge", "The file is larger than an attachment may be.");
    const std::string name = AttachmentName(request.file->fileName);
    if (busComp.parent < 0) throw RequestError("SampleErrNoParent", "The files belong to no record.");
    const BusCompState& parent = CurrentView(state).busComps[static_cast<size_t>(busComp.parent)];
    if (parent.active < 0) throw RequestError("SampleErrNoRecord", "There is no record to attach to.");
    const std::string owner = parent.rows[static_cast<size_t>(parent.active)][0];

    Database& db = store.db();
    Transaction transaction(db);
    if (added) {
        db.Prepare("INSERT INTO attachments (account_id, file_name, content) VALUES (?1, ?2, ?3)")
            .Bind(1, owner)
            .Bind(2, name)
            .BindBlob(3, content)
            .Run();
    } else {
        if (busComp.active < 0) throw RequestError("SampleErrNoRecord", "No attachment is active.");
        db.Prepare("UPDATE attachments SET content = ?1 WHERE id = ?2 AND account_id = ?3")
            .BindBlob(1, content)
            .Bind(2, busComp.rows[static_cast<size_t>(busComp.active)][0])
            .Bind(3, owner)
            .Run();
        if (db.Changes() != 1) throw RequestError("BCErrNoSuchRowId", "The attachment is no longer there.");
    }
    transaction.Commit();
    Data(state).Reload(busComp, notes);
}

// The answer to a drill-down on a file: the client asks the user what to do and fetches the bytes.
Reply SampleApplication::Impl::DownloadReply(BusCompState& busComp, const std::string& id) {
    AttachmentsOf(busComp);
    Statement select = store.db().Prepare("SELECT file_name FROM attachments WHERE id = ?1");
    select.Bind(1, id);
    if (!select.Step()) throw RequestError("BCErrNoSuchRowId", "The attachment is no longer there.");
    const std::string name = select.Text(0);
    const size_t dot = name.rfind('.');
    const bool split = dot != std::string::npos && dot > 0;
    return Reply::Rpc()
        .Status(u"DownloadFile")
        .Set(u"FileTitle", U16(split ? name.substr(0, dot) : name))
        .Set(u"FileExt", U16(split ? name.substr(dot + 1) : ""))
        .Set(u"KVFS", u"true")
        .Set(u"URL", U16("start.zor?ZORCmd=GetAttachment&ZORRowId=" + id));
}

// A file's bytes, for an attachment the session's view shows; any other id is refused alike.
Reply SampleApplication::Impl::AttachmentContent(const Request& request, SessionState& state) {
    const std::string id = Form(request, u"ZORRowId");
    bool shown = false;
    for (const BusCompState& busComp : CurrentView(state).busComps) {
        if (!busComp.def->attachments) continue;
        for (const Values& row : busComp.rows)
            shown = shown || row[0] == id;
    }
    if (!shown) throw RequestError("BCErrNoSuchRowId", "The attachment is not shown.");
    Statement select = store.db().Prepare("SELECT content FROM attachments WHERE id = ?1");
    select.Bind(1, id);
    if (!select.Step()) throw RequestError("BCErrNoSuchRowId", "The attachment is no longer there.");
    return Reply::Bytes(select.Blob(0)).Header("Cache-Control", "no-store");
}

}  // namespace sample
