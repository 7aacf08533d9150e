// The business component: object info, the record cache, the sinks' cursors, reads of the cache and the
// state dump.
#include "busdata/axbuscomp.h"

#include "app/axapp.h"
#include "app/iaxview.h"
#include "busdata/axbuscompinternal.h"
#include "busdata/axbusobj.h"
#include "busdata/axfield.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

using busdata_detail::BoolText;

namespace {

// Lets messages and the state dump name an object that may not be set: null gives an empty text
// instead of a crash.
std::u16string NameOf(const CKXAxObjectBase* object) { return object ? object->GetName() : std::u16string(); }

}  // namespace

CKXAxBusComp::CKXAxBusComp(CKXAxApp& app) : IAxBusComp(&app), m_pAxApp(&app) {}

// Sinks can outlive the component, so each one's back pointer is nulled first. Slots may be null,
// hence the check. With the registry emptied after that, nothing in the remaining steps can reach
// a sink through it.
CKXAxBusComp::~CKXAxBusComp() {
    for (CKXAxBusCompNotify* sink : m_notifyArray) {
        if (sink) sink->m_pBusComp = nullptr;
    }
    m_notifyArray.clear();
    // Queue entries point at the descriptors.
    EndUpdates(UpdatesEnd::Left);
    // Ends the queue a second time through its own EndUpdates call; by then the changes were
    // already given up as Left, not as Lost.
    ClearFields();
}

HRESULT CKXAxBusComp::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoBusComp, face);
}

CKXAxBusObj* CKXAxBusComp::GetBusObj() {
    ClearErrors();
    return m_pBusObj;
}

int32_t CKXAxBusComp::GetActiveRow() {
    ClearErrors();
    return m_activeRow;
}

// Puts the two dynamic permissions back to the static ones, undoing whatever was set on them
// since.
bool CKXAxBusComp::ResetDynamicFlags() {
    m_bCanInsertDynamic = m_bCanInsert;
    m_bCanUpdateDynamic = m_bCanUpdate;
    ClearErrors();
    return true;
}

// ----- Shadow -----

HRESULT CKXAxBusComp::GetShadow(IDispatch** shadow) {
    if (!shadow) return E_POINTER;
    return m_spShadow.CopyTo(shadow);
}

// A null is reported and leaves the shadow held so far in place. A second object is reported too,
// but still replaces the first.
void CKXAxBusComp::SetShadow(IDispatch* shadow) {
    if (!shadow) {
        KX_ASSERT_FAILED_MSG(u"NULL shadow object set for buscomp");
    } else {
        if (m_spShadow) KX_ASSERT_FAILED_MSG(u"CKXAxBusComp::SetShadow should not be called more than once");
        m_spShadow = shadow;
    }
    // The view's layout waits for every announced shadow, also for one that came without an object.
    if (m_bShadowAnnounced) m_pAxApp->SetShadowLoaded();
}

// ----- Object info -----

void CKXAxBusComp::ProcessObjectInfo(const CKXAxPropertySet& info) {
    if (info.GetType() != u"bci") {
        KX_ASSERT_FAILED_MSG(u"CKXAxBusComp::ProcessObjectInfo - the object info is not of type \"bci\".");
        return;
    }
    const std::u16string id = info.GetValue();
    // The first info gives the component its id; each later one must carry the same id, or it is
    // dropped before anything is changed.
    if (m_varName.empty()) {
        m_varName = id;
    } else if (m_varName != id) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"CKXAxBusComp::ProcessObjectInfo - the object info of BC '%s' came to BC '%s'.", id, m_varName));
        return;
    }
    // Counted only after both checks, so a rejected info does not count as a server change.
    ++m_serverChanges;

    ReadBusCompKeys(info);

    for (int i = 0; i < info.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *info.GetConstChild(i);
        const std::u16string type = child.GetType();
        if (type == u"rfl") {
            // Without this reset an "fl" list appends: with three fields present, two new ones get
            // the indexes 3 and 4. After the reset they get 0 and 1.
            ClearFields();
        } else if (type == u"fl") {
            for (int j = 0; j < child.GetChildCount(); ++j) {
                auto field = std::make_unique<CKXAxField>();
                field->m_pBusComp = this;
                // Has to run before AddField, which files the descriptor under its name. The back
                // pointer is set before it, so the descriptor already knows its component while it
                // reads.
                field->ProcessObjectInfo(*child.GetConstChild(j));
                AddField(std::move(field));
            }
        } else if (type == u"rl") {
            ProcessRecordList(child);
        } else {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"CKXAxBusComp::ProcessObjectInfo - unknown object info '%s' skipped.", type));
        }
    }
}

// Each key is optional, and one that is absent leaves its member as it was, so an info may carry
// just what changed. The name is read first because the message about a missing parent uses it.
void CKXAxBusComp::ReadBusCompKeys(const CKXAxPropertySet& info) {
    std::u16string value;
    if (info.GetProperty(u"n", value)) m_name = value;

    if (info.GetProperty(u"pi", value)) {
        // The parent is looked up once and then kept. A later "pi" is only compared with it and
        // never moves the component under another parent.
        if (m_pParentBC) {
            KX_ASSERT(m_pParentBC->m_varName == value);
        } else if (!m_pBusObj || !m_pBusObj->GetBusCompByVarName(value, m_pParentBC)) {
            KX_ASSERT_FAILED_MSG(
                platform::Format(u"Failed to find parent BC in CKXAxBusComp::ProcessObjectInfo()! "
                                 u"Parent Id is '%s', BO is '%s' and BC is '%s'.",
                                 value, NameOf(m_pBusObj), m_name));
        }
    }

    if (info.GetProperty(u"hhr", value)) m_bHierarchyBusComp = value == u"1";
    // Both specs arrive as a value that the application's string cache resolves; the member holds
    // the resolved text, not what the info carried.
    if (info.GetProperty(u"st", value)) m_sortSpec = m_pAxApp->LookupCachedString(value);
    if (info.GetProperty(u"sh", value)) m_searchSpec = m_pAxApp->LookupCachedString(value);

    // Maps each key to the flag it sets. "1" turns the flag on and any other value turns it off,
    // while an absent key changes nothing. A new flag of this kind needs only a new row here.
    const struct {
        const char16_t* key;
        bool CKXAxBusComp::*member;
    } flags[] = {
        {u"cdl", &CKXAxBusComp::m_bCanDelete},     {u"hac", &CKXAxBusComp::m_bHasAssocList},
        {u"cac", &CKXAxBusComp::m_bCanAssociate},  {u"iqs", &CKXAxBusComp::m_bInQueryState},
        {u"icp", &CKXAxBusComp::m_bCommitPending}, {u"idp", &CKXAxBusComp::m_bDeletePending},
        {u"itn", &CKXAxBusComp::m_bItn},           {u"inrp", &CKXAxBusComp::m_bInsertPending},
    };
    for (const auto& flag : flags) {
        if (info.GetProperty(flag.key, value)) this->*flag.member = value == u"1";
    }

    if (info.GetProperty(u"shd", value)) {
        // Set before the shadow is created, because SetShadow tells the application that a shadow
        // has loaded only when it finds this flag on.
        m_bShadowAnnounced = true;
        CreateShadow(value);
    }
}

// For a business object "Account" and a component "Contact" the expression ends in
// GetBusObj("Account").GetBusCompByName("Contact"). Both names go inside quoted script literals,
// so the escaped forms are needed: a raw quote in a name would end the literal early. Without a
// business object the first name stays empty.
void CKXAxBusComp::CreateShadow(std::u16string_view shadowInfo) {
    // The script expression that reaches this component's script face from the page.
    std::u16string expression = u"top._zor._zorapp.K_App.GetBusObj(\"";
    if (m_pBusObj) expression += m_pBusObj->GetJSEscapedName();
    expression += u"\").GetBusCompByName(\"";
    expression += GetJSEscapedName();
    expression += u"\")";
    (void)m_pAxApp->CreateJSShadow(m_varName, expression, shadowInfo);
}

// Takes ownership of the descriptor. Its index is the array size before the append, so index and
// array position agree, and the same index finds the field's value in each record and in the
// totals.
void CKXAxBusComp::AddField(std::unique_ptr<CKXAxField> field) {
    if (!field) {
        KX_ASSERT_FAILED();
        return;
    }
    field->m_index = static_cast<uint32_t>(m_fieldArray.size());
    field->m_pBusComp = this;
    // The map keeps a plain pointer and the array owns the object. The pointer has to be taken
    // here, before the move on the next line empties `field`.
    m_fieldNameMap.Set(field->m_name, field.get());
    m_fieldArray.push_back(std::move(field));
}

void CKXAxBusComp::ClearFields() {
    // Queued changes name the descriptors that go; they cannot outlive them.
    EndUpdates(UpdatesEnd::Lost);
    // The map goes before the array, so it never holds pointers to destroyed descriptors. The
    // enumeration position then starts over for the next set of fields.
    m_fieldNameMap.Reset();
    m_fieldArray.clear();
    m_enumFieldPos = 0;
}

// Replaces the whole record cache, so record pointers taken earlier are invalid afterwards. The
// totals differ: they change only when the list carries a "tr" child.
void CKXAxBusComp::ProcessRecordList(const CKXAxPropertySet& recordList) {
    m_recordArray.clear();

    for (int i = 0; i < recordList.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *recordList.GetConstChild(i);
        const std::u16string type = child.GetType();
        if (type == u"r") {
            auto record = std::make_unique<Record>();
            record->Reserve(m_fieldArray.size());
            // Only a record whose text decodes enters the cache.
            if (record->Decode(child.GetPropertyView(u"v"))) AddRecord(std::move(record));
        } else if (type == u"tr") {
            const std::u16string text = child.GetPropertyOrEmpty(u"v");
            auto totals = std::make_unique<CKXAtlStringArray>();
            // Empty or undecodable totals become a null record, which GetTotalsFieldValue answers
            // with kErrNoTotalsRow rather than with an old sum.
            if (text.empty() || !DecodeList(text, *totals)) totals.reset();
            SetTotalsRecord(std::move(totals));
        } else {
            KX_ASSERT_FAILED_MSG(
                platform::Format(u"CKXAxBusComp::ProcessRecordList - unknown child '%s' skipped.", type));
        }
    }

    std::u16string value;
    if (recordList.GetProperty(u"crnm", value))
        (void)CKXAxUtil::ReadReplyNumber(u"crnm", value, -kMaxRowNumber, kMaxRowNumber, m_curRowNum);
    if (recordList.GetProperty(u"nmr", value)) {
        (void)CKXAxUtil::ReadReplyNumber(u"nmr", value, -kMaxRowNumber, kMaxRowNumber, m_numRows);
    } else {
        KX_ASSERT_FAILED_MSG(
            u"CKXAxBusComp::ProcessRecordList - the record list has no row count (\"nmr\").");
    }
    // An absent "inrk" counts as not known, so this flag is set anew by each list.
    m_bNumRowsKnown = recordList.GetPropertyOrEmpty(u"inrk") == u"1";
    if (recordList.GetProperty(u"atr", value)) {
        // An active row beyond the client's range names no row.
        if (!CKXAxUtil::ReadReplyNumber(u"atr", value, -1, kMaxRowNumber, m_activeRow)) m_activeRow = -1;
    } else {
        KX_ASSERT_FAILED_MSG(
            u"CKXAxBusComp::ProcessRecordList - the record list has no active row (\"atr\").");
    }
    // A list can only switch multi-selection on here; one without "bms" leaves the mode as it is.
    if (recordList.GetPropertyOrEmpty(u"bms") == u"1") m_bInMultiSelMode = true;
    // The list may bring another record into the active row, at the same index or another.
    DropUpdatesOfAnotherRecord();
}

void CKXAxBusComp::AddRecord(std::unique_ptr<CKXAxRecord> record) {
    if (!record) {
        KX_ASSERT_FAILED();
        return;
    }
    m_recordArray.push_back(std::move(record));
}

void CKXAxBusComp::SetTotalsRecord(std::unique_ptr<CKXAtlStringArray> record) {
    m_pTotalsRecord = std::move(record);
}

// On failure the entries decoded so far are removed, so the caller gets a full list or an empty
// one, never a part.
bool CKXAxBusComp::DecodeList(std::u16string_view text, CKXAtlStringArray& list) {
    if (CKXAxUtil::DecodeStringArrayOver(text, list)) return true;
    list.RemoveAll();
    return false;
}

// ----- Fields -----

CKXAxField* CKXAxBusComp::FindField(std::u16string_view name) const {
    CKXAxField* const* field = m_fieldNameMap.Find(name);
    return field ? *field : nullptr;
}

// Gives the position of the field's value within a record, or -1 for an unknown name. Callers must
// test for -1 before they cast the result to size_t, where it would become a huge index.
int32_t CKXAxBusComp::GetFieldIndex(std::u16string_view name) const {
    const CKXAxField* field = FindField(name);
    return field ? static_cast<int32_t>(field->m_index) : -1;
}

// Walks the fields with one position stored in the component, not in the caller. Two loops running
// at once would therefore skip each other's fields, and a loop must not start another over the
// same component. Past the last field it keeps answering null until `first` is passed again.
CKXAxField* CKXAxBusComp::EnumFields(bool first) {
    if (first) m_enumFieldPos = 0;
    if (m_enumFieldPos >= m_fieldArray.size()) return nullptr;
    return m_fieldArray[m_enumFieldPos++].get();
}

// ----- Record cache -----

const CKXAxRecord* CKXAxBusComp::GetRecord(int32_t row) const {
    return row >= 0 && row < GetRecordCount() ? m_recordArray[static_cast<size_t>(row)].get() : nullptr;
}

CKXAxRecord* CKXAxBusComp::RecordAt(int32_t row) {
    return row >= 0 && row < GetRecordCount() ? m_recordArray[static_cast<size_t>(row)].get() : nullptr;
}

// The server's active row is checked against kMaxRowNumber, not against the records that came with
// it. With 10 records and an active row of 12 this answers -1, whereas m_activeRow still says 12.
int32_t CKXAxBusComp::ActiveCacheRow() const {
    return m_activeRow >= 0 && m_activeRow < GetRecordCount() ? m_activeRow : -1;
}

// Clears `rowId` first, so a false result leaves it empty. A row outside the cache fails quietly,
// but a record too short to hold the "Id" field is reported, since an existing record should have
// one.
bool CKXAxBusComp::ReadRowId(int32_t row, std::u16string& rowId) {
    rowId.clear();
    const Record* record = RecordAt(row);
    if (!record) return false;
    const int32_t index = GetFieldIndex(kIdField);
    if (index < 0 || static_cast<size_t>(index) >= record->GetCount()) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"The record at row %d of BC '%s' with BO '%s' has no value of the field \"Id\".", row, m_name,
            NameOf(m_pBusObj)));
        return false;
    }
    rowId.assign(record->GetAt(static_cast<size_t>(index)));
    return true;
}

// Looks up the id as ReadRowId does but reports nothing when it is missing. An empty optional
// means there is no id to read, which differs from an id that is an empty text.
std::optional<std::u16string> CKXAxBusComp::ActiveRecordId() const {
    const Record* record = GetRecord(m_activeRow);
    const int32_t index = GetFieldIndex(kIdField);
    if (!record || index < 0 || static_cast<size_t>(index) >= record->GetCount()) return std::nullopt;
    return std::u16string(record->GetAt(static_cast<size_t>(index)));
}

// ----- Sinks and their cursors -----

CKXAxBusCompNotify* CKXAxBusComp::SinkOf(int32_t ntfyId) {
    if (ntfyId < 0 || static_cast<size_t>(ntfyId) >= m_notifyArray.size()) {
        // Ids come only from RegisterNotify; this one never did.
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"Notify id %d is outside the sink registry of BC '%s' (%d slots).", ntfyId,
                             m_name, static_cast<int32_t>(m_notifyArray.size())));
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxBusComp - notify id %d is outside the sink registry of BC '%s'.", ntfyId, m_name);
        return nullptr;
    }
    return m_notifyArray[static_cast<size_t>(ntfyId)];
}

CKXAxBusCompNotify* CKXAxBusComp::CheckedSinkOf(int32_t ntfyId) {
    CKXAxBusCompNotify* sink = SinkOf(ntfyId);
    if (!sink) SetStatus(kErrInvalidNtfyId, platform::ToU16(ntfyId));
    return sink;
}

CKXAxBusCompNotify* CKXAxBusComp::GetNotify(int32_t ntfyId) {
    ClearErrors();
    return SinkOf(ntfyId);
}

int32_t CKXAxBusComp::GetWorksetStart(int32_t ntfyId) {
    // The status has to be cleared before the lookup; afterwards it would wipe the
    // kErrInvalidNtfyId that CheckedSinkOf sets for a bad id.
    ClearErrors();
    const CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    return sink ? sink->m_worksetStart : -1;
}

// The row counts from the start of the sink's workset. -1 can mean an invalid id or a cursor that
// stands on no row; only the status tells them apart.
int32_t CKXAxBusComp::GetWorksetRow(int32_t ntfyId) {
    ClearErrors();
    const CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    return sink ? sink->m_curRow : -1;
}

bool CKXAxBusComp::SetWorksetSize(int32_t ntfyId, int32_t rows) {
    CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return false;
    sink->m_worksetSize = rows;
    // Pulls the cursor back inside a shrunken workset: at row 7 a new size of 5 moves it to 4, and
    // a size of 0 moves it to -1, no row.
    if (sink->m_curRow >= rows) sink->m_curRow = rows - 1;
    ClearErrors();
    return true;
}

bool CKXAxBusComp::FirstWorksetRow(int32_t ntfyId) {
    CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return false;
    sink->m_curRow = 0;
    if (!m_recordArray.empty()) {
        ClearErrors();
        return true;
    }
    // With an empty cache there is no first row, so the cursor goes to -1 instead of staying on 0.
    sink->m_curRow = -1;
    SetStatus(kErrAtEOF, u"");
    return false;
}

bool CKXAxBusComp::NextWorksetRow(int32_t ntfyId) {
    CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return false;
    // Two limits hold the cursor: the workset's size and the records actually cached. With start
    // 10 and size 5, row 4 is the last of the workset. If only 12 records are cached, the next
    // check already stops at row 1, because 10 + 1 + 1 reaches 12. In both cases the cursor stays
    // where it was.
    if (sink->m_curRow + 1 >= sink->m_worksetSize) {
        SetStatus(kErrAtEOF, u"");
        return false;
    }
    if (sink->m_worksetStart + sink->m_curRow + 1 >= GetRecordCount()) return false;
    ++sink->m_curRow;
    ClearErrors();
    return true;
}

// `row` is relative to the workset: with start 10, row 2 means cache row 12, which needs at least
// 13 records. A refused row leaves the cursor unchanged.
bool CKXAxBusComp::SetWorksetRow(int32_t ntfyId, int32_t row) {
    CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return false;
    if (row < sink->m_worksetSize && sink->m_worksetStart + row < GetRecordCount()) {
        sink->m_curRow = row;
        ClearErrors();
        return true;
    }
    SetStatus(kErrAtEOF, u"");
    return false;
}

bool CKXAxBusComp::IsActiveRow(int32_t ntfyId) {
    const CKXAxBusCompNotify* sink = SinkOf(ntfyId);
    // The test for -1 is needed: a sink with start 0 and cursor -1 also adds up to -1, and would
    // otherwise match a component that has no active row.
    return sink && m_activeRow != -1 && m_activeRow == sink->m_worksetStart + sink->m_curRow;
}

// Moves only the client's index and does not go through DoPositionById as the PositionOn methods
// do. -1 is accepted and means no active row. Choosing the row that is already active keeps its
// queued changes.
bool CKXAxBusComp::SetActiveRow(int32_t row) {
    if (row >= GetRecordCount() || row < -1) return false;
    // The caller chose another row: what was queued on this one is left behind.
    if (row != m_activeRow) EndUpdates(UpdatesEnd::Left);
    m_activeRow = row;
    return true;
}

// Turns the sink's row into a cache row, reads that record's id and positions by the id. A row
// that is already active succeeds without DoPositionById.
bool CKXAxBusComp::PositionOnWorksetRow(int32_t ntfyId, int32_t row) {
    ClearErrors();
    const CKXAxBusCompNotify* sink = SinkOf(ntfyId);
    if (!sink) return false;
    const int32_t cacheRow = sink->m_worksetStart + row;
    if (cacheRow < 0 || cacheRow >= GetRecordCount()) return false;
    if (cacheRow == m_activeRow) return true;
    std::u16string rowId;
    if (!ReadRowId(cacheRow, rowId)) return false;
    return DoPositionById(rowId);
}

// Searches only the sink's workset, not the whole cache, and compares the ids one by one. A record
// without a readable id is passed over.
bool CKXAxBusComp::PositionOnRowId(int32_t ntfyId, std::u16string_view rowId) {
    ClearErrors();
    const CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return false;
    if (m_recordArray.empty()) {
        SetStatus(kErrAtEOF, u"");
        return false;
    }
    for (int32_t i = 0; i < sink->m_worksetSize; ++i) {
        const int32_t row = sink->m_worksetStart + i;
        // The cache ended before the workset did. With start 10, size 5 and 12 records, rows 10
        // and 11 are compared and row 12 ends the search with kErrAtEOF. kErrNoSuchRowId below is
        // kept for a workset that was searched to its end.
        if (row >= GetRecordCount()) {
            SetStatus(kErrAtEOF, u"");
            return false;
        }
        std::u16string id;
        if (!ReadRowId(row, id) || id != rowId) continue;
        if (row == m_activeRow) {
            ClearErrors();
            return true;
        }
        // The queued changes go once the server has moved (a refused move keeps them).
        return DoPositionById(rowId);
    }
    SetStatus(kErrNoSuchRowId, rowId);
    return false;
}

// ----- Reads -----

std::u16string CKXAxBusComp::GetRowFieldValue(int32_t ntfyId, std::u16string_view field) {
    const CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return {};
    const int32_t index = GetFieldIndex(field);
    if (index < 0) {
        SetStatus(kErrNoSuchField, field);
        return {};
    }

    const int32_t row = sink->m_worksetStart + sink->m_curRow;
    // Queued changes belong to the active row alone. There the new value wins over the cached one,
    // so the user sees an edit before the server has it; for other rows the queue must not be
    // asked.
    if (row == m_activeRow) {
        if (const CKXUpdateField* entry = QueuedEntry(static_cast<size_t>(index))) return entry->m_newValue;
    }

    ClearErrors();
    const Record* record = RecordAt(row);
    if (!record) return {};
    if (static_cast<size_t>(index) < record->GetCount())
        return std::u16string(record->GetAt(static_cast<size_t>(index)));

    // View and applet are looked up only to name them in the message; either may be null.
    const IAxView* view = m_pAxApp->GetMainView();
    const IAxApplet* applet = view ? view->GetActiveApplet() : nullptr;
    KX_ASSERT_FAILED_MSG(
        platform::Format(u"Field index out of range - field [%d], record [%d], buscomp [%s], busobj [%s], "
                         u"applet[%s], view [%s]!",
                         index, static_cast<int32_t>(record->GetCount()), m_name, NameOf(m_pBusObj),
                         applet ? applet->GetName() : std::u16string(u"NULL"),
                         view ? view->GetName() : std::u16string(u"NULL")));
    return {};
}

// Reads from the active row without a sink. The checks run in a fixed order, so the status names
// the first obstacle: no active row, then an empty name, then an unknown field.
std::u16string CKXAxBusComp::GetActiveFieldValue(std::u16string_view field) {
    if (m_activeRow < 0) {
        SetStatus(kErrNoActiveRow, u"");
        return {};
    }
    if (field.empty()) {
        SetStatus(kErrInvalidFieldName, u"");
        return {};
    }
    const int32_t index = GetFieldIndex(field);
    if (index < 0) {
        SetStatus(kErrNoSuchField, field);
        return {};
    }
    // As in GetRowFieldValue, a queued change hides the cached value.
    if (const CKXUpdateField* entry = QueuedEntry(static_cast<size_t>(index))) return entry->m_newValue;

    ClearErrors();
    const Record* record = RecordAt(m_activeRow);
    if (!record) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"Row index out of bound for BC '%s' with BO '%s'. Row index is '%ld' but "
                             u"recordArray size is '%ld'.",
                             m_name, NameOf(m_pBusObj), m_activeRow, GetRecordCount()));
        return {};
    }
    if (static_cast<size_t>(index) < record->GetCount())
        return std::u16string(record->GetAt(static_cast<size_t>(index)));
    KX_ASSERT_FAILED_MSG(platform::Format(
        u"Field index out of bound for BC '%s' with BO '%s'. Field index is '%ld' but record count is '%ld'.",
        m_name, NameOf(m_pBusObj), index, static_cast<int32_t>(record->GetCount())));
    return {};
}

// While a query is being entered, a field holds a search criterion rather than a record's value,
// so the answer comes from the search spec and no active row is needed.
std::u16string CKXAxBusComp::GetFieldValue(std::u16string_view field) {
    if (!m_bInQueryState) return GetActiveFieldValue(field);
    std::u16string criterion;
    (void)GetFieldSearchSpec(field, criterion);
    return criterion;
}

// Only the absence of an active row sets a status. An active row beyond the cache passes that
// check and gives an empty id, because ReadRowId finds no record.
std::u16string CKXAxBusComp::GetActiveRowId() {
    if (m_activeRow < 0) {
        SetStatus(kErrNoActiveRow, u"");
        return {};
    }
    ClearErrors();
    std::u16string rowId;
    (void)ReadRowId(m_activeRow, rowId);
    return rowId;
}

bool CKXAxBusComp::GetTotalsFieldValue(std::u16string_view field, std::u16string& value) {
    value.clear();
    if (field.empty()) {
        SetStatus(kErrInvalidFieldName, u"");
        return false;
    }
    if (!m_pTotalsRecord) {
        SetStatus(kErrNoTotalsRow, u"");
        return false;
    }
    // Totals are laid out like a record, one value per field index. An unknown field has the index
    // -1 and ends in the same report as a totals record that is too short.
    const int32_t index = GetFieldIndex(field);
    if (index >= 0 && static_cast<size_t>(index) < m_pTotalsRecord->GetCount()) {
        value = m_pTotalsRecord->GetAt(static_cast<size_t>(index));
        ClearErrors();
        return true;
    }
    KX_ASSERT_FAILED_MSG(platform::Format(
        u"Field Index is out of bound for BC '%s' with BO '%s'. Field index is '%ld' but totals array size "
        u"is '%ld'.",
        m_name, NameOf(m_pBusObj), index, static_cast<int32_t>(m_pTotalsRecord->GetCount())));
    return false;
}

// ----- State dump -----

bool CKXAxBusComp::DumpState(CKXAxPropertySet& dump) {
    // Returns the entry it added, which lets the field and record lists below hang their own
    // entries under it.
    auto add = [&dump](std::u16string_view type, std::u16string_view name, std::u16string_view value) {
        return CKXAxUtil::AddStateDumpMember(dump, type, name, value);
    };
    auto addBool = [&add](std::u16string_view name, bool value) { add(u"bool", name, BoolText(value)); };

    add(u"CAtlString", u"m_name", m_name);
    add(u"CAtlString", u"m_varName", m_varName);
    add(u"CKXAxBusObj", u"m_pBusObj", NameOf(m_pBusObj));
    addBool(u"m_bInsertPending", m_bInsertPending);
    // Pointers to arrays and to the shadow are dumped only as present or not; their contents are
    // not written.
    add(u"CAtlArray<CKXUpdateField*>", u"m_pUpdateArray", BoolText(m_pUpdateArray != nullptr));
    addBool(u"m_bClientOnly", m_bClientOnly);

    if (!m_fieldNameMap.IsEmpty()) {
        add(u"CKXAtlMapStringToPtr", u"m_fieldNameMap", u"");
        // Pairs each map key with the name in the descriptor it leads to, so a key that no longer
        // matches its field shows up in the dump.
        for (const auto& entry : m_fieldNameMap)
            add(u"CKXAxField", entry.Key(), entry.Value()->m_name);
    }
    if (!m_fieldArray.empty()) {
        CKXAxPropertySet* fields = add(u"CAtlArray<CKXAxField*>", u"m_fieldArray", u"");
        for (const auto& field : m_fieldArray) {
            CKXAxPropertySet* row = CKXAxUtil::AddStateDumpMember(*fields, u"CKXAxField", field->m_name, u"");
            field->DumpState(*row);
        }
    }

    add(u"CKXAtlStringArray", u"m_pSelectionArray", BoolText(m_pSelectionArray != nullptr));
    add(u"CKXAtlStringArray", u"m_pTotalsRecord", BoolText(m_pTotalsRecord != nullptr));
    add(u"long", u"m_activeRow", platform::ToU16(m_activeRow));
    add(u"long", u"m_curRowNum", platform::ToU16(m_curRowNum));
    add(u"long", u"m_numRows", platform::ToU16(m_numRows));
    addBool(u"m_bNumRowsKnown", m_bNumRowsKnown);
    add(u"size_t", u"m_enumFieldPos", platform::ToU16(m_enumFieldPos));
    add(u"size_t", u"m_enumUpdatePos", platform::ToU16(m_enumUpdatePos));

    addBool(u"m_bCanAssociate", m_bCanAssociate);
    addBool(u"m_bCanDelete", m_bCanDelete);
    addBool(u"m_bCanInsert", m_bCanInsert);
    addBool(u"m_bCanInsertDynamic", m_bCanInsertDynamic);
    addBool(u"m_bCanMerge", m_bCanMerge);
    addBool(u"m_bCanQuery", m_bCanQuery);
    addBool(u"m_bCanUpdate", m_bCanUpdate);
    addBool(u"m_bCanUpdateDynamic", m_bCanUpdateDynamic);
    addBool(u"m_bCommitPending", m_bCommitPending);
    addBool(u"m_bDeletePending", m_bDeletePending);
    addBool(u"m_bInMultiSelMode", m_bInMultiSelMode);
    addBool(u"m_bInQueryState", m_bInQueryState);
    addBool(u"m_bHasAssocList", m_bHasAssocList);
    addBool(u"m_bHierarchyBusComp", m_bHierarchyBusComp);
    add(u"size_t", u"m_enumUserPropPos", platform::ToU16(m_enumUserPropPos));

    add(u"CAtlString", u"m_searchSpec", m_searchSpec);
    add(u"CAtlString", u"m_sortSpec", m_sortSpec);
    add(u"CAtlString", u"m_updateMode", m_updateMode);

    if (!m_recordArray.empty()) {
        CKXAxPropertySet* records = add(u"CAtlArray<CKXAtlStringArray*>", u"m_recordArray", u"");
        for (size_t i = 0; i < m_recordArray.size(); ++i) {
            // The labels count from 1 and cache rows from 0: RECORD_1 is row 0, so an m_activeRow
            // of 4 refers to RECORD_5.
            CKXAxUtil::AddStateDumpMember(*records, u"CAtlString",
                                          platform::Format(u"RECORD_%d", static_cast<int32_t>(i + 1)),
                                          m_recordArray[i]->Encode());
        }
    }
    if (!m_notifyArray.empty()) add(u"CAtlArray<CKXAxBusCompNotify*>", u"m_notifyArray", u"");

    add(u"CKXAxBusComp", u"m_pParentBC", m_pParentBC ? m_pParentBC->m_varName : std::u16string());
    add(u"CComDispatchDriver", u"m_spShadow", BoolText(m_spShadow != nullptr));
    add(u"unsigned_int", u"m_eventMask", platform::ToU16(m_eventMask));
    return true;
}
