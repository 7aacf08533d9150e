// The business component's sink registry and the server notifications: each notification is applied to
// the record cache and state, then told to every registered sink in registration order.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "busdata/axfield.h"
#include "foundation/axprops.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

using namespace std::string_view_literals;

// The names every note of a reply's thousand rows is read for.
constexpr CKXAxPropertyName kActiveRow(u"ar");
constexpr CKXAxPropertyName kOpcode(u"OP");
constexpr CKXAxPropertyName kIndex(u"index");
constexpr CKXAxPropertyName kValueArray(u"ValueArray");

// Booleans of notifications are true only when spelled exactly so.
bool FlagOf(const CKXAxPropertySet& notification, std::u16string_view name) {
    return notification.GetPropertyOrEmpty(name) == u"true";
}

int32_t NumberOf(const CKXAxPropertySet& notification, std::u16string_view name) {
    return platform::ParseLeadingInt32(notification.GetPropertyView(name));
}

int32_t NumberOf(const CKXAxPropertySet& notification, const CKXAxPropertyName& name) {
    // The names read for every row of a page hold plain digits, read here at once; a text of any other
    // form (blanks, a sign, more digits than fit) is read by the general reader.
    const std::u16string_view text = notification.GetPropertyView(name);
    if (text.empty() || text.size() > 9) return platform::ParseLeadingInt32(text);
    int32_t value = 0;
    for (const char16_t c : text) {
        const uint32_t digit = static_cast<uint32_t>(c) - u'0';
        if (digit > 9) return platform::ParseLeadingInt32(text);
        value = value * 10 + static_cast<int32_t>(digit);
    }
    return value;
}

const CKXAxPropertySet* FirstChildOfType(const CKXAxPropertySet& set, std::u16string_view type) {
    const int index = set.FindChildByType(type, 0);
    return index < 0 ? nullptr : set.GetConstChild(index);
}

// The server broke the cache's rule of one value per field; what does not fit is left out.
void ReportBadNotification(std::u16string_view opcode, std::u16string_view busComp,
                           std::u16string_view what) {
    const std::u16string message =
        platform::Format(u"Notification '%s' for BC '%s': %s", opcode, busComp, what);
    KX_ASSERT_FAILED_MSG(message);
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxBusComp::ProcessNotification - %s", message);
}

}  // namespace

// ----- Sink base -----

CKXAxBusCompNotify::~CKXAxBusCompNotify() {
    if (!m_pBusComp) return;
    (void)m_pBusComp->UnregisterNotify(m_ntfyId);
    m_pBusComp = nullptr;
}

// ----- Sink registry -----

int32_t CKXAxBusComp::RegisterNotify(CKXAxBusCompNotify* sink, int32_t worksetStart) {
    if (!sink) {
        KX_ASSERT_FAILED();
        return -1;
    }
    // A sink is registered once: registering it again takes it out of the slot it had, here or with another
    // component, so that no slot keeps it after its destructor has unregistered its latest id.
    if (sink->m_pBusComp) sink->m_pBusComp->ForgetSink(sink);
    sink->m_pBusComp = this;
    sink->m_worksetStart = worksetStart;
    sink->m_curRow = 0;
    sink->m_worksetSize = 1;
    sink->m_ntfyId = static_cast<int32_t>(m_notifyArray.size());
    m_notifyArray.push_back(sink);
    return sink->m_ntfyId;
}

bool CKXAxBusComp::UnregisterNotify(int32_t ntfyId) {
    if (ntfyId < 0 || static_cast<size_t>(ntfyId) >= m_notifyArray.size()) {
        SetStatus(kErrInvalidNtfyId, platform::ToU16(ntfyId));
        return false;
    }
    // Ids are never reused: the slot stays, empty. The sink forgets this component, which may end before it.
    CKXAxBusCompNotify*& slot = m_notifyArray[static_cast<size_t>(ntfyId)];
    if (slot && slot->m_pBusComp == this) slot->m_pBusComp = nullptr;
    slot = nullptr;
    ClearErrors();
    return true;
}

void CKXAxBusComp::ForgetSink(const CKXAxBusCompNotify* sink) {
    std::ranges::replace(m_notifyArray, sink, nullptr);
}

// ----- Notifications -----

void CKXAxBusComp::ProcessNotification(CKXAxPropertySet& notification) {
    ++m_serverChanges;
    if (const std::u16string_view activeRow = notification.GetPropertyView(kActiveRow); !activeRow.empty()) {
        const int32_t row = platform::ParseLeadingInt32(activeRow);
        if (row >= -1 && row < GetRecordCount()) m_activeRow = row;
    }

    // The rows of a page come first: a query's reply holds one "iw" for each of up to a thousand rows.
    static constexpr struct {
        std::u16string_view code;
        NotificationHandler handler;
    } kOpcodes[] = {
        {u"iw", &CKXAxBusComp::OnInsertWorksetRow},
        {u"bn", &CKXAxBusComp::OnBeginNotifications},
        {u"en", &CKXAxBusComp::OnEndNotifications},
        {u"g", &CKXAxBusComp::OnGeneric},
        {u"sc", &CKXAxBusComp::OnStateChange},
        {u"ns", &CKXAxBusComp::OnNewSelection},
        {u"nar", &CKXAxBusComp::OnNewActiveRow},
        {u"nfd", &CKXAxBusComp::OnNewFieldData},
        {u"bq", &CKXAxBusComp::OnBeginQuery},
        {u"cs", &CKXAxBusComp::OnChangeSelection},
        {u"dr", &CKXAxBusComp::OnDeleteRecord},
        {u"dw", &CKXAxBusComp::OnDeleteWorksetRows},
        {u"eq", &CKXAxBusComp::OnEndQuery},
        {u"e", &CKXAxBusComp::OnExecute},
        {u"lop", &CKXAxBusComp::OnLongOperationProgress},
        {u"naf", &CKXAxBusComp::OnNewActiveField},
        {u"nafl", &CKXAxBusComp::OnNewActiveFieldList},
        {u"nd", &CKXAxBusComp::OnNewData},
        {u"ndw", &CKXAxBusComp::OnNewDataWorkset},
        {u"nfl", &CKXAxBusComp::OnNewFieldList},
        {u"nfq", &CKXAxBusComp::OnNewFieldQuerySpec},
        {u"np", &CKXAxBusComp::OnNewPrimary},
        {u"nq", &CKXAxBusComp::OnNewQuery},
        {u"nr", &CKXAxBusComp::OnNewRecord},
        {u"nrd", &CKXAxBusComp::OnNewRecordData},
        {u"nrdw", &CKXAxBusComp::OnNewRecordDataWorkset},
        {u"nsi", &CKXAxBusComp::OnNewSelectionIds},
        {u"pr", &CKXAxBusComp::OnPageRefresh},
        {u"sd", &CKXAxBusComp::OnScrollData},
        {u"smc", &CKXAxBusComp::OnSelectionModeChange},
        {u"tc", &CKXAxBusComp::OnTotalsChange},
    };
    // Compared in place: the handler is the first to change the notification.
    const std::u16string_view opcode = notification.GetPropertyView(kOpcode);
    for (const auto& entry : kOpcodes) {
        if (entry.code == opcode) {
            (this->*entry.handler)(notification);
            break;
        }
    }
    // Whichever note made another record the active one (a new active row, the record removed), the
    // queued changes stay with the record they were made on; rows removed or inserted before it move it,
    // and the changes with it.
    DropUpdatesOfAnotherRecord();
}

void CKXAxBusComp::SetNewPrimary(const CKXAxPropertySet& notification) { OnNewPrimary(notification); }

void CKXAxBusComp::OnBeginNotifications(const CKXAxPropertySet&) {
    Fire(&CKXAxBusCompNotify::NotifyBeginNotifications);
}

void CKXAxBusComp::OnEndNotifications(const CKXAxPropertySet&) {
    m_spareRecords.clear();
    Fire(&CKXAxBusCompNotify::NotifyEndNotifications);
}

void CKXAxBusComp::OnGeneric(const CKXAxPropertySet& notification) {
    CKXAtlStringArray args;
    (void)DecodeList(notification.GetPropertyOrEmpty(u"ArgsArray"), args);
    Fire(&CKXAxBusCompNotify::NotifyGeneric, notification.GetPropertyOrEmpty(u"type"), args);
}

void CKXAxBusComp::OnStateChange(const CKXAxPropertySet& notification) {
    const std::u16string state = notification.GetPropertyOrEmpty(u"state");
    if (state.empty()) return;
    const int32_t value = NumberOf(notification, u"value");

    // A state sets a flag, a number, or nothing (the sinks still hear of it).
    static constexpr struct {
        std::u16string_view longName;
        std::u16string_view shortName;
        bool CKXAxBusComp::*flag;
        int32_t CKXAxBusComp::*number;
    } kStates[] = {
        {u"activeRow", u"ar", nullptr, &CKXAxBusComp::m_activeRow},
        {u"bCanAssociate", u"ca", &CKXAxBusComp::m_bCanAssociate, nullptr},
        {u"bCanDelete", u"cd", &CKXAxBusComp::m_bCanDelete, nullptr},
        {u"bCanInsert", u"ci", &CKXAxBusComp::m_bCanInsert, nullptr},
        {u"bCanInsertDynamic", u"cid", &CKXAxBusComp::m_bCanInsertDynamic, nullptr},
        {u"bCanMergeRecords", u"cm", &CKXAxBusComp::m_bCanMerge, nullptr},
        {u"bCanQuery", u"cq", &CKXAxBusComp::m_bCanQuery, nullptr},
        {u"bCanUpdate", u"cu", &CKXAxBusComp::m_bCanUpdate, nullptr},
        {u"bCanUpdateDynamic", u"cud", &CKXAxBusComp::m_bCanUpdateDynamic, nullptr},
        {u"bCommitPending", u"cp", &CKXAxBusComp::m_bCommitPending, nullptr},
        {u"bDelRecPending", u"dp", &CKXAxBusComp::m_bDeletePending, nullptr},
        {u"bHasAssocList", u"hal", &CKXAxBusComp::m_bHasAssocList, nullptr},
        {u"bNewRecPending", u"np", &CKXAxBusComp::m_bInsertPending, nullptr},
        {u"curRowNum", u"cr", nullptr, &CKXAxBusComp::m_curRowNum},
        {u"numRows", u"nr", nullptr, &CKXAxBusComp::m_numRows},
        {u"bNumRowsKnown", u"nrk", &CKXAxBusComp::m_bNumRowsKnown, nullptr},
        {u"bInMultiSelMode", u"ms", &CKXAxBusComp::m_bInMultiSelMode, nullptr},
        {u"bInQueryState", u"qs", &CKXAxBusComp::m_bInQueryState, nullptr},
    };
    for (const auto& entry : kStates) {
        if (state != entry.longName && state != entry.shortName) continue;
        // The active row names a record of the cache, or none (-1); the sinks do not hear of another row.
        if (entry.number == &CKXAxBusComp::m_activeRow && (value < -1 || value >= GetRecordCount())) {
            ReportBadNotification(
                u"sc", m_name,
                platform::Format(u"active row %d of a cache of %d; it is refused.", value, GetRecordCount()));
            return;
        }
        if (entry.flag) this->*entry.flag = value != 0;
        if (entry.number == &CKXAxBusComp::m_curRowNum || entry.number == &CKXAxBusComp::m_numRows) {
            // A row number or count beyond the client's range is an error of the reply: not used.
            int32_t rows = 0;
            if (!CKXAxUtil::ReadReplyNumber(state, notification.GetPropertyOrEmpty(u"value"), -kMaxRowNumber,
                                            kMaxRowNumber, rows))
                return;
        }
        if (entry.number) this->*entry.number = value;
        // The server committed or dropped the record's changes.
        if (entry.flag == &CKXAxBusComp::m_bCommitPending && value == 0) EndUpdates(UpdatesEnd::Written);
        break;
    }
    Fire(&CKXAxBusCompNotify::NotifyStateChange, state, value);
}

void CKXAxBusComp::OnNewSelection(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifyNewSelection, FlagOf(notification, u"bSelected"));
}

void CKXAxBusComp::OnNewActiveRow(const CKXAxPropertySet& notification) {
    const std::u16string text = notification.GetPropertyOrEmpty(u"ar");
    if (text.empty()) return;
    const int32_t row = platform::ParseLeadingInt32(text);
    if (row < 0 || row >= GetRecordCount()) return;
    m_activeRow = row;
    Fire(&CKXAxBusCompNotify::NotifyNewActiveRow);
}

void CKXAxBusComp::AnnounceActiveRow() { Fire(&CKXAxBusCompNotify::NotifyNewActiveRow); }

void CKXAxBusComp::OnNewFieldData(const CKXAxPropertySet& notification) {
    const std::u16string field = notification.GetPropertyOrEmpty(u"f");
    if (field.empty()) return;
    Fire(&CKXAxBusCompNotify::NotifyNewFieldData, field);
}

void CKXAxBusComp::OnBeginQuery(const CKXAxPropertySet&) {
    EndUpdates(UpdatesEnd::Lost);
    Fire(&CKXAxBusCompNotify::NotifyBeginQuery);
}

void CKXAxBusComp::OnChangeSelection(const CKXAxPropertySet&) {
    Fire(&CKXAxBusCompNotify::NotifyChangeSelection);
}

void CKXAxBusComp::OnDeleteRecord(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifyDeleteRecord, FlagOf(notification, u"bSetup"),
         FlagOf(notification, u"bUp"));
}

void CKXAxBusComp::OnDeleteWorksetRows(const CKXAxPropertySet& notification) {
    const int32_t recordCount = GetRecordCount();
    const int32_t index = NumberOf(notification, u"index");
    if (index < 0 || index > recordCount) return;
    int32_t count = NumberOf(notification, u"nr");
    if (count != -1 && index >= recordCount) return;

    if (count == -1) {
        count = recordCount - index;
    } else if (count > recordCount - index) {
        ReportBadNotification(
            u"dw", m_name,
            platform::Format(u"%d rows from row %d of a cache of %d; the rows there are removed.", count,
                             index, recordCount));
        count = recordCount - index;
    }

    std::vector<std::unique_ptr<Record>> removed;
    if (count >= 1) {
        const auto first = m_recordArray.begin() + index;
        removed.assign(std::make_move_iterator(first), std::make_move_iterator(first + count));
        m_recordArray.erase(first, first + count);
        // The active row follows its record; a removed record leaves none until the server names one.
        if (m_activeRow >= index + count)
            m_activeRow -= count;
        else if (m_activeRow >= index)
            m_activeRow = -1;
    }
    // The sinks see the record only when exactly one went; every removed record goes after they return,
    // to the spares for the rows the notifications insert next: the first removed is taken first, as the
    // first new row is most like it in its values' sizes when a query is run again.
    const Record* single = count == 1 ? removed.front().get() : nullptr;
    Fire(&CKXAxBusCompNotify::NotifyDeleteWorksetRows, index, count, single);
    m_spareRecords.insert(m_spareRecords.end(), std::make_move_iterator(removed.rbegin()),
                          std::make_move_iterator(removed.rend()));
}

void CKXAxBusComp::OnEndQuery(const CKXAxPropertySet&) {
    EndUpdates(UpdatesEnd::Lost);
    Fire(&CKXAxBusCompNotify::NotifyEndQuery);
}

void CKXAxBusComp::OnExecute(const CKXAxPropertySet& notification) {
    m_sortSpec = notification.GetPropertyOrEmpty(u"srt");
    m_searchSpec = notification.GetPropertyOrEmpty(u"s");
    Fire(&CKXAxBusCompNotify::NotifyExecute);
}

void CKXAxBusComp::OnInsertWorksetRow(const CKXAxPropertySet& notification) {
    int32_t index = NumberOf(notification, kIndex);
    if (index < 0 || index > GetRecordCount()) index = GetRecordCount();

    const CKXAxPropertySet* fieldValues = FirstChildOfType(notification, u"FieldValues"sv);
    if (!fieldValues) return;
    // The record keeps the values' text, which shares the reply's characters rather than copying them.
    const CKXAxPropertyText* values = fieldValues->FindPropertyText(kValueArray);
    if (!values || values->empty()) return;

    std::unique_ptr<Record> record;
    if (m_spareRecords.empty()) {
        record = std::make_unique<Record>();
        record->Reserve(m_fieldArray.size());
    } else {
        record = std::move(m_spareRecords.back());
        m_spareRecords.pop_back();
        // The records left the cache when they were removed: the one of the row after next is asked for
        // ahead while this one is decoded. A record keeps its row's text rather than writing it, so only
        // the record itself is written.
        const size_t left = m_spareRecords.size();
        if (left >= 2) __builtin_prefetch(m_spareRecords[left - 2].get(), 1);
    }
    if (!record->Decode(*values)) return;
    if (record->GetCount() != m_fieldArray.size()) {
        // Reads and writes of the record check its length.
        ReportBadNotification(u"iw", m_name,
                              platform::Format(u"the inserted record has %d values for %d fields.",
                                               static_cast<int32_t>(record->GetCount()),
                                               static_cast<int32_t>(m_fieldArray.size())));
    }
    const Record* inserted = record.get();
    m_recordArray.insert(m_recordArray.begin() + index, std::move(record));
    // The active row follows its record past the inserted one.
    if (m_activeRow >= index) ++m_activeRow;
    Fire(&CKXAxBusCompNotify::NotifyInsertWorksetRow, index, inserted);
}

void CKXAxBusComp::OnLongOperationProgress(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifyLongOperationProgress, notification.GetPropertyOrEmpty(u"progress"));
}

void CKXAxBusComp::OnNewActiveField(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifyNewActiveField, notification.GetPropertyOrEmpty(u"f"));
}

void CKXAxBusComp::OnNewActiveFieldList(const CKXAxPropertySet& notification) {
    std::u16string name;
    for (int32_t i = 0; notification.GetProperty(platform::Format(u"f%d", i), name); ++i)
        Fire(&CKXAxBusCompNotify::NotifyNewActiveField, name);
}

void CKXAxBusComp::OnNewData(const CKXAxPropertySet&) { Fire(&CKXAxBusCompNotify::NotifyNewData); }

void CKXAxBusComp::OnNewDataWorkset(const CKXAxPropertySet& notification) {
    const std::u16string field = notification.GetPropertyOrEmpty(u"f");
    if (field.empty()) return;
    const CKXAxPropertySet* fieldValues = FirstChildOfType(notification, u"FieldValues");
    if (!fieldValues) return;
    const std::u16string lastWritten = WriteFieldValues(u"ndw", *fieldValues);
    Fire(&CKXAxBusCompNotify::NotifyNewDataWorkset, lastWritten.empty() ? field : lastWritten);
}

void CKXAxBusComp::OnNewRecordDataWorkset(const CKXAxPropertySet& notification) {
    const CKXAxPropertySet* fieldValues = FirstChildOfType(notification, u"FieldValues");
    if (!fieldValues) return;
    (void)WriteFieldValues(u"nrdw", *fieldValues);
    Fire(&CKXAxBusCompNotify::NotifyNewRecordDataWorkset);
}

std::u16string CKXAxBusComp::WriteFieldValues(std::u16string_view opcode,
                                              const CKXAxPropertySet& fieldValues) {
    CKXAtlStringArray fieldIndexes;
    CKXAtlStringArray values;
    if (!DecodeList(fieldValues.GetPropertyOrEmpty(u"FieldArray"), fieldIndexes) ||
        !DecodeList(fieldValues.GetPropertyOrEmpty(u"ValueArray"), values)) {
        return {};
    }

    // "nrdw" takes no more values than there are fields.
    const bool limitToFieldCount = opcode == u"nrdw";
    const size_t fieldCount = m_fieldArray.size();
    std::u16string lastWritten;
    for (size_t j = 0; j < values.GetCount(); ++j) {
        if (limitToFieldCount && j >= fieldCount) break;
        size_t target = j;
        if (!fieldIndexes.IsEmpty()) {
            if (j >= fieldIndexes.GetCount()) {
                ReportBadNotification(opcode, m_name,
                                      u"more values than field indexes; the rest is left out.");
                break;
            }
            const std::u16string& item = fieldIndexes[j];
            if (item.empty()) break;
            const int32_t index = platform::ParseLeadingInt32(item);
            if (index < 0 || static_cast<size_t>(index) >= fieldCount) continue;
            target = static_cast<size_t>(index);
        } else if (j >= fieldCount) {
            break;
        }
        const std::u16string& name = m_fieldArray[target]->m_name;
        if (SetActiveRecordValue(name, values[j])) lastWritten = name;
    }
    return lastWritten;
}

void CKXAxBusComp::OnNewFieldList(const CKXAxPropertySet&) { Fire(&CKXAxBusCompNotify::NotifyNewFieldList); }

void CKXAxBusComp::OnNewFieldQuerySpec(const CKXAxPropertySet& notification) {
    if (!notification.GetPropertyOrEmpty(u"err").empty()) return;
    const std::u16string name = notification.GetPropertyOrEmpty(u"f");
    CKXAxField* field = name.empty() ? nullptr : FindField(name);
    if (!field) return;

    const std::u16string criterion = notification.GetPropertyOrEmpty(u"v");
    field->SetSearchSpec(criterion);
    if (CKXUpdateField* entry = QueuedEntry(field->m_index); entry && entry->m_newValue != criterion)
        m_pUpdateArray->slots[field->m_index].reset();
    Fire(&CKXAxBusCompNotify::NotifyNewFieldQuerySpec, name);
}

void CKXAxBusComp::OnNewPrimary(const CKXAxPropertySet& notification) {
    std::u16string field;
    if (!notification.GetProperty(u"f", field)) return;

    // Every record says "N" and then the active one "Y", each written as the server's value.
    const int32_t activeRow = m_activeRow;
    for (int32_t row = 0; row < GetRecordCount(); ++row) {
        m_activeRow = row;
        (void)SetActiveRecordValue(field, u"N");
    }
    m_activeRow = activeRow;
    (void)SetActiveRecordValue(field, u"Y");
    Fire(&CKXAxBusCompNotify::NotifyNewPrimary, field);
}

void CKXAxBusComp::OnNewQuery(const CKXAxPropertySet& notification) {
    m_searchSpec = notification.GetPropertyOrEmpty(u"s");
    if (m_searchSpec.empty()) {
        for (const auto& field : m_fieldArray)
            field->SetSearchSpec(u"");
    }
    Fire(&CKXAxBusCompNotify::NotifyNewQuery);
}

void CKXAxBusComp::OnNewRecord(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifyNewRecord, FlagOf(notification, u"bInsertBefore"));
}

void CKXAxBusComp::OnNewRecordData(const CKXAxPropertySet&) {
    Fire(&CKXAxBusCompNotify::NotifyNewRecordData);
}

void CKXAxBusComp::OnNewSelectionIds(const CKXAxPropertySet& notification) {
    std::unique_ptr<CKXAtlStringArray> selection;
    std::u16string rowId;
    for (int32_t i = 0; notification.GetProperty(platform::Format(u"r%d", i), rowId); ++i) {
        if (!selection) selection = std::make_unique<CKXAtlStringArray>();
        selection->Add(rowId);
    }
    m_pSelectionArray = std::move(selection);
    Fire(&CKXAxBusCompNotify::NotifyNewSelectionIds,
         static_cast<const CKXAtlStringArray*>(m_pSelectionArray.get()));
}

void CKXAxBusComp::OnPageRefresh(const CKXAxPropertySet&) { Fire(&CKXAxBusCompNotify::NotifyPageRefresh); }

void CKXAxBusComp::OnScrollData(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifyScrollData, FlagOf(notification, u"bUp"));
}

void CKXAxBusComp::OnSelectionModeChange(const CKXAxPropertySet& notification) {
    Fire(&CKXAxBusCompNotify::NotifySelectionModeChange, FlagOf(notification, u"bInMultiSelMode"));
}

void CKXAxBusComp::OnTotalsChange(const CKXAxPropertySet& notification) {
    const std::u16string type = notification.GetPropertyOrEmpty(u"type");
    CKXAtlStringArray names;
    CKXAtlStringArray values;
    CKXAtlStringArray pairs;
    if (DecodeList(notification.GetPropertyOrEmpty(u"FieldArray"), names) &&
        DecodeList(notification.GetPropertyOrEmpty(u"ValueArray"), values)) {
        if (!m_pTotalsRecord) {
            m_pTotalsRecord = std::make_unique<CKXAtlStringArray>();
            for (size_t i = 0; i < m_fieldArray.size(); ++i)
                m_pTotalsRecord->Add(u"");
        }
        for (size_t i = 0; i < values.GetCount(); ++i) {
            if (i >= names.GetCount()) {
                ReportBadNotification(u"tc", m_name, u"more values than field names; the rest is left out.");
                break;
            }
            pairs.Add(names[i]);
            pairs.Add(values[i]);
            const int32_t index = GetFieldIndex(names[i]);
            if (index < 0) continue;
            if (static_cast<size_t>(index) >= m_pTotalsRecord->GetCount()) {
                ReportBadNotification(
                    u"tc", m_name,
                    platform::Format(u"the totals record has no value for the field '%s'.", names[i]));
                continue;
            }
            m_pTotalsRecord->SetAt(static_cast<size_t>(index), values[i]);
        }
    }
    Fire(&CKXAxBusCompNotify::NotifyTotalsChange, type, pairs);
}
