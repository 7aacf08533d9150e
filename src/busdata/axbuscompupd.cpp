// The business component's field values: the shadow's pre-event, the update queue, query criteria,
// display forms through the application's locale, and the component's requests to the web engine
// (record commands, methods and the "WriteRecord" request with its changed values).
#include <array>
#include <utility>

#include "app/axapp.h"
#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "busdata/axfield.h"
#include "foundation/axprops.h"
#include "foundation/axshadowquestion.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

const char16_t* YesNo(bool value) { return value ? u"Y" : u"N"; }

std::u16string TrimTrailingBlanks(std::u16string_view text) {
    const size_t end = text.find_last_not_of(u" \t\r\n\v\f");
    return std::u16string(end == std::u16string_view::npos ? std::u16string_view() : text.substr(0, end + 1));
}

// Dates typed as "Jan 05, 2010" under a format such as "MMM DD, YYYY" become "Jan-05-2010", which the
// date parser reads.
void NormaliseMonthNameDate(std::u16string_view format, std::u16string& value) {
    const size_t month = format.find(u"MMM ");
    if (month == std::u16string_view::npos) return;
    static constexpr std::array<std::u16string_view, 10> kDayYearPatterns = {
        u"DD,YYYY",  u"dd,yyyy",  u"dd,yy",  u"dd,YYYY",  u"dd,YY",
        u"DD, YYYY", u"dd, yyyy", u"dd, yy", u"dd, YYYY", u"dd, YY",
    };
    bool matches = false;
    for (std::u16string_view pattern : kDayYearPatterns)
        matches = matches || format.find(pattern, month + 4) != std::u16string_view::npos;
    if (!matches) return;

    if (value.size() > month + 3 && value[month + 3] == u' ') value[month + 3] = u'-';
    for (size_t comma : {month + 5, month + 6}) {
        if (comma >= value.size() || value[comma] != u',') continue;
        const size_t length = comma + 1 < value.size() && value[comma + 1] == u' ' ? 2 : 1;
        value.replace(comma, length, u"-");
        break;
    }
}

// The currency of a currency field's row, set on the locale for the conversions of the current currency
// scope: the code and the exchange date from the fields its link names ("Code|ExchDate"), read from the
// row by `read`. What is shown and what is typed back are amounts in the same currency: a control's own
// link (`shownIn`) goes before the field's, as the applet shows the amount, unless the code field it names
// holds no code.
template <typename ReadField>
void SetRowCurrency(IAxLocale& locale, const CKXAxField& descriptor, const ReadField& read,
                    std::u16string_view shownIn = {}) {
    // Type names are compared as the locale compares them, without regard to case.
    if (!platform::EqualsNoCase(descriptor.m_dataType, u"currency")) return;
    std::u16string_view currField = descriptor.m_currField;
    if (!shownIn.empty()) {
        const size_t shownBar = shownIn.find(u'|');
        if (shownBar == std::u16string_view::npos || shownBar == 0 ||
            !read(shownIn.substr(0, shownBar)).empty())
            currField = shownIn;
    }
    const size_t bar = currField.find(u'|');
    if (bar == std::u16string_view::npos) return;
    const std::u16string_view dateField = currField.substr(bar + 1, currField.find(u'|', bar + 1) - bar - 1);
    const std::u16string code = read(currField.substr(0, bar));
    const std::u16string date = read(dateField);
    if (!code.empty()) (void)locale.SetCurrencyCode(BSTR(code));
    if (!date.empty()) (void)locale.SetExchDate(BSTR(date));
}

}  // namespace

// ----- Field values -----

bool CKXAxBusComp::SetFieldValue(std::u16string_view field, std::u16string_view value, std::u16string_view) {
    if (m_bInQueryState) return SetFieldSearchSpec(field, value);
    // The shadow's handler may go to another view: the component stays until the value is queued.
    const CKXAxApp::ObjectCall call(*m_pAxApp);
    if (!FireOnPreSetFieldValue(field, value)) return false;
    return QueueFieldValue(field, value);
}

bool CKXAxBusComp::FireOnPreSetFieldValue(std::u16string_view field, std::u16string_view value) {
    if (!(m_eventMask & kPreSetFieldValueEvent) || !m_bShadowAnnounced || !m_spShadow) return true;
    // A change the script handler makes itself must not raise the event again.
    m_eventMask &= ~kPreSetFieldValueEvent;
    const VARIANT args[] = {VARIANT(BSTR(field)), VARIANT(BSTR(value))};
    const ShadowAnswer answer =
        AskShadow(m_spShadow.Get(), u"OnPreSetFieldValue", args, ShadowFault::DropHandler);
    if (!answer.dropHandler) m_eventMask |= kPreSetFieldValueEvent;
    if (!answer.allowed) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxBusComp::SetFieldValue - the change of the field '%s' of BC '%s' is refused: the "
                 u"page's script task is past its deadline, and its shadow cannot answer\n",
                 field, m_name);
        return false;
    }
    return !(answer.answered && answer.value.vt() == VT_BSTR && answer.value.bstrVal() == u"CancelOperation");
}

bool CKXAxBusComp::DoBeginUpdate() {
    if (m_pUpdateArray) {
        FillUpdateArray();
        ClearErrors();
        return true;
    }
    if (!m_bCanUpdateDynamic) {
        SetStatus(kErrCantUpdate, u"");
        return false;
    }
    m_pUpdateArray = std::make_unique<UpdateArray>();
    m_pUpdateArray->openedAt = ++m_queuedChanges;
    FillUpdateArray();
    BindUpdatesToActiveRecord();
    m_updateMode = u"update";
    ClearErrors();
    return true;
}

void CKXAxBusComp::FillUpdateArray() {
    if (m_pUpdateArray->slots.size() < m_fieldArray.size()) m_pUpdateArray->slots.resize(m_fieldArray.size());
}

// ----- The end of the update queue -----

void CKXAxBusComp::ClearUpdates() { EndUpdates(UpdatesEnd::Left); }

void CKXAxBusComp::EndUpdates(UpdatesEnd why) {
    bool lost = false;
    if (m_pUpdateArray && why == UpdatesEnd::Lost && m_pUpdateArray->recordId) {
        for (const std::unique_ptr<CKXUpdateField>& slot : m_pUpdateArray->slots)
            lost = lost || (slot && slot->m_bChanged && slot->m_queuedAt > m_updatesCarriedTo);
    }
    if (lost) {
        KX_TRACE(TRACE_WARNING, TRACE_AREA_OM,
                 u"CKXAxBusComp - the changes of the record '%s' of BC '%s' can no longer reach it; they "
                 u"go.",
                 *m_pUpdateArray->recordId, m_name);
    }
    m_pUpdateArray.reset();
    m_updateMode.clear();
    // Changes lost before are what a write answers for until the user's work moves on: a write, a command,
    // another row chosen.
    m_bChangesLost = lost || (why == UpdatesEnd::Lost && m_bChangesLost);
    if (!lost) return;
    // What the user typed is gone with its record: they are told, once the reply that did it is applied.
    if (m_pAxApp) m_pAxApp->TellAfterReply(m_pAxApp->MessageText(kErrChangesNotKept));
}

void CKXAxBusComp::BindUpdatesToActiveRecord() {
    if (m_pUpdateArray && !m_pUpdateArray->recordId) m_pUpdateArray->recordId = ActiveRecordId();
}

void CKXAxBusComp::DropUpdatesOfAnotherRecord() {
    if (!m_pUpdateArray || !m_pUpdateArray->recordId || m_pUpdateArray->recordId == ActiveRecordId()) return;
    EndUpdates(UpdatesEnd::Lost);
}

void CKXAxBusComp::ClearUpdatesQueuedBy(uint64_t sentAt) {
    if (!m_pUpdateArray) {
        EndUpdates(UpdatesEnd::Written);
        return;
    }
    bool kept = m_pUpdateArray->openedAt > sentAt;
    for (std::unique_ptr<CKXUpdateField>& slot : m_pUpdateArray->slots) {
        if (slot && slot->m_queuedAt <= sentAt) slot.reset();
        kept = kept || slot;
    }
    if (!kept) EndUpdates(UpdatesEnd::Written);
}

CKXAxBusComp::UpdatesCarried::UpdatesCarried(CKXAxBusComp* busComp)
    : busComp_(busComp), life_(busComp ? busComp->m_life : nullptr) {
    if (busComp_) was_ = std::exchange(busComp_->m_updatesCarriedTo, busComp_->m_queuedChanges);
}

CKXAxBusComp::UpdatesCarried::~UpdatesCarried() {
    if (busComp_ && !life_.expired()) busComp_->m_updatesCarriedTo = was_;
}

CKXUpdateField* CKXAxBusComp::QueuedEntry(size_t fieldIndex) const {
    if (!m_pUpdateArray || fieldIndex >= m_pUpdateArray->slots.size()) return nullptr;
    return m_pUpdateArray->slots[fieldIndex].get();
}

bool CKXAxBusComp::QueueFieldValue(std::u16string_view field, std::u16string_view value) {
    if ((!m_pUpdateArray || m_pUpdateArray->slots.size() < m_fieldArray.size()) && !DoBeginUpdate()) {
        SetStatus(kErrCantUpdate, u"");
        return false;
    }
    if (field.empty()) {
        SetStatus(kErrInvalidFieldName, u"");
        return false;
    }
    CKXAxField* descriptor = FindField(field);
    if (!descriptor) {
        SetStatus(kErrNoSuchField, field);
        return false;
    }

    std::unique_ptr<CKXUpdateField>& slot = m_pUpdateArray->slots[descriptor->m_index];
    if (!slot) {
        // Without a record to change (an active row outside the cache, say after the server's "ar" named
        // one it never sent) the edit fails and leaves nothing queued: an empty entry would be written
        // later without a row id.
        const Record* record = RecordAt(m_activeRow);
        if (!record || descriptor->m_index >= record->GetCount()) {
            KX_ASSERT_FAILED_MSG(
                platform::Format(u"CKXAxBusComp::QueueFieldValue - BC '%s' has no active record with a value "
                                 u"of the field '%s'.",
                                 m_name, field));
            SetStatus(kErrNoActiveRow, u"");
            return false;
        }
        slot = std::make_unique<CKXUpdateField>();
        slot->m_pField = descriptor;
        slot->m_oldValue = record->GetAt(descriptor->m_index);
        slot->m_newValue = slot->m_oldValue;
        BindUpdatesToActiveRecord();
    }
    if (slot->m_newValue != value) {
        slot->m_newValue = value;
        slot->m_bChanged = true;
        slot->m_bSent = false;
    }
    slot->m_queuedAt = ++m_queuedChanges;

    Fire(&CKXAxBusCompNotify::NotifyNewFieldData, std::u16string(field));
    ClearErrors();
    return true;
}

CKXUpdateField* CKXAxBusComp::EnumUpdateFields(bool first) {
    if (first) m_enumUpdatePos = 0;
    if (!m_pUpdateArray) return nullptr;
    while (m_enumUpdatePos < m_pUpdateArray->slots.size()) {
        CKXUpdateField* entry = m_pUpdateArray->slots[m_enumUpdatePos++].get();
        if (entry && entry->m_bChanged && !entry->m_bSent) return entry;
    }
    return nullptr;
}

bool CKXAxBusComp::SetFieldSearchSpec(std::u16string_view field, std::u16string_view value) {
    if (field.empty()) {
        SetStatus(kErrInvalidFieldName, u"");
        return false;
    }
    std::u16string current;
    (void)GetFieldSearchSpec(field, current);
    if (current == value) return true;
    CKXAxField* descriptor = FindField(field);
    if (!descriptor) {
        SetStatus(kErrNoSuchField, field);
        return false;
    }

    // Criteria are queued without opening an update.
    if (!m_pUpdateArray) {
        m_pUpdateArray = std::make_unique<UpdateArray>();
        m_pUpdateArray->openedAt = ++m_queuedChanges;
    }
    FillUpdateArray();
    std::unique_ptr<CKXUpdateField>& slot = m_pUpdateArray->slots[descriptor->m_index];
    if (!slot) {
        slot = std::make_unique<CKXUpdateField>();
        slot->m_pField = descriptor;
        slot->m_oldValue = descriptor->GetSearchSpec();
        slot->m_newValue = slot->m_oldValue;
    }
    if (slot->m_newValue != value) {
        slot->m_newValue = value;
        slot->m_bChanged = true;
        slot->m_bSent = false;
    }
    slot->m_queuedAt = ++m_queuedChanges;

    Fire(&CKXAxBusCompNotify::NotifyNewFieldQuerySpec, std::u16string(field));
    ClearErrors();
    return true;
}

const CKXAxField* CKXAxBusComp::NamedField(std::u16string_view field) {
    if (field.empty()) {
        SetStatus(kErrInvalidFieldName, u"");
        return nullptr;
    }
    const CKXAxField* descriptor = FindField(field);
    if (!descriptor) SetStatus(kErrNoSuchField, field);
    return descriptor;
}

bool CKXAxBusComp::TakeLocaleError(IAxLocale& locale, std::u16string_view text) {
    int32_t hasError = 0;
    (void)locale.HasErrorMsg(&hasError);
    if (!hasError) return false;
    BSTR code;
    (void)locale.GetErrorCode(&code);
    SetStatus(code.Text(), text);
    return true;
}

bool CKXAxBusComp::GetFieldSearchSpec(std::u16string_view field, std::u16string& value) {
    const CKXAxField* descriptor = NamedField(field);
    if (!descriptor) return false;
    if (const CKXUpdateField* entry = QueuedEntry(descriptor->m_index)) {
        value = entry->m_newValue;
        return true;
    }
    value = descriptor->GetSearchSpec();
    ClearErrors();
    return true;
}

bool CKXAxBusComp::SetActiveRecordValue(std::u16string_view field, std::u16string_view value) {
    Record* record = RecordAt(m_activeRow);
    const CKXAxField* descriptor = FindField(field);
    if (!record || !descriptor) return false;

    if (const CKXUpdateField* entry = QueuedEntry(descriptor->m_index); entry && entry->m_newValue != value)
        m_pUpdateArray->slots[descriptor->m_index].reset();

    if (descriptor->m_index >= record->GetCount()) {
        // The server sent a record shorter than the field list; the value has nowhere to go.
        const std::u16string message = platform::Format(
            u"CKXAxBusComp::SetActiveRecordValue - the active record of BC '%s' has %d values; field '%s' is "
            u"number %d.",
            m_name, static_cast<int32_t>(record->GetCount()), field,
            static_cast<int32_t>(descriptor->m_index));
        KX_ASSERT_FAILED_MSG(message);
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"%s", message);
        return false;
    }
    // The server may give the record its lasting id (a new record written): the queue's record is the same.
    if (m_pUpdateArray && descriptor->m_name == kIdField && m_pUpdateArray->recordId == ActiveRecordId())
        m_pUpdateArray->recordId = std::u16string(value);
    record->SetAt(descriptor->m_index, value);
    return true;
}

bool CKXAxBusComp::DoCanUpdateField(std::u16string_view field) const {
    if (!m_bCanUpdate) return false;
    if (field.empty()) return true;
    const CKXAxField* descriptor = FindField(field);
    return descriptor && !descriptor->m_bIsReadOnly;
}

// ----- Display forms -----

bool CKXAxBusComp::GetFormattedValue(std::u16string_view field, std::u16string_view format,
                                     std::u16string& value) {
    return FormatFieldValue(field, value, format, -1);
}

bool CKXAxBusComp::GetRowFormattedValue(int32_t ntfyId, std::u16string_view field, std::u16string_view format,
                                        std::u16string& value) {
    return FormatFieldValue(field, value, format, ntfyId);
}

bool CKXAxBusComp::FormatFieldValue(std::u16string_view field, std::u16string& value,
                                    std::u16string_view format, int32_t ntfyId) {
    value.clear();
    if (field.empty()) {
        SetStatus(kErrInvalidFieldName, u"");
        return false;
    }
    if (m_bInQueryState) return GetFieldSearchSpec(field, value);

    // Every value is read from the same row: the active one, or the sink's current row.
    auto read = [this, ntfyId](std::u16string_view name) {
        return ntfyId == -1 ? GetFieldValue(name) : GetRowFieldValue(ntfyId, name);
    };
    const std::u16string raw = read(field);

    platform::ComPtr<IAxLocale> locale;
    if (raw.empty() || FAILED(m_pAxApp->GetLocale(locale.Receive())) || !locale) {
        ClearErrors();
        value = raw;
        return true;
    }
    const CKXAxField* descriptor = FindField(field);
    if (!descriptor) {
        SetStatus(kErrNoSuchField, field);
        return false;
    }

    const AxLocaleCurrencyScope currencyScope(locale.Get(), descriptor->m_scale);
    SetRowCurrency(*locale.Get(), *descriptor, read);
    BSTR formatted;
    (void)locale->StringToFormatted(BSTR(descriptor->m_dataType), BSTR(raw), BSTR(format), &formatted);

    if (TakeLocaleError(*locale.Get(), u"")) return false;
    value = formatted.Text();
    ClearErrors();
    return true;
}

bool CKXAxBusComp::SetFormattedValue(std::u16string_view field, std::u16string_view value,
                                     std::u16string_view format, std::u16string_view extra,
                                     std::u16string_view shownIn) {
    if (m_bInQueryState) return SetFieldSearchSpec(field, value);

    std::u16string trimmed = TrimTrailingBlanks(value);
    if (trimmed.empty()) return SetFieldValue(field, u"", extra);
    const CKXAxField* descriptor = NamedField(field);
    if (!descriptor) return false;

    platform::ComPtr<IAxLocale> locale;
    if (FAILED(m_pAxApp->GetLocale(locale.Receive())) || !locale) return SetFieldValue(field, trimmed, extra);

    if (platform::EqualsNoCase(descriptor->m_dataType, u"utcdatetime"))
        NormaliseMonthNameDate(format, trimmed);
    std::u16string converted;
    {
        // Read as the active row shows it: in the row's currency, never in one page script set on the
        // locale. The scope ends before the shadow hears of the value, so what its script sets stays.
        const AxLocaleCurrencyScope currencyScope(locale.Get());
        SetRowCurrency(
            *locale.Get(), *descriptor, [this](std::u16string_view name) { return GetFieldValue(name); },
            shownIn);
        BSTR internal;
        (void)locale->FormattedToString(BSTR(descriptor->m_dataType), BSTR(trimmed), BSTR(format), &internal);
        if (TakeLocaleError(*locale.Get(), trimmed)) return false;
        converted = internal.Text();
    }
    return SetFieldValue(field, converted, extra);
}

// ----- Methods -----

bool CKXAxBusComp::InvokeMethod(std::u16string_view method, const CKXAxPropertySet& input) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxBusComp::InvokeMethod() Method[%s]\n", method);
    const CKXAxApp::ObjectCall call(*m_pAxApp);
    return DoInvokeMethod(method, input);
}

bool CKXAxBusComp::DoInvokeMethod(std::u16string_view method, const CKXAxPropertySet&) {
    ClearErrors();
    if (method == u"CanDeleteRecords") return m_bCanDelete;
    if (method == u"CanInsertRecords") return m_bCanInsertDynamic;
    if (method == u"CanMergeRecords") return m_bCanMerge;
    if (method == u"CanUpdateRecords") return m_bCanUpdateDynamic;
    if (method == u"CopyRecord") return CopyRecord(true);
    if (method == u"DeleteRecord") return DeleteRecord();
    if (method == u"End") return End();
    if (method == u"Home") return Home();
    if (method == u"NewRecord") return NewRecord(true);
    if (method == u"NextSet") return NextSet(-1);
    if (method == u"PriorSet") return PriorSet(-1);
    if (method == u"PriorRecord") return PriorRecord();
    if (method == u"RedoRecord") return RedoRecord();
    if (method == u"UndoRecord") return UndoRecord();
    if (method == u"UpdateRecord") return DoBeginUpdate();
    if (method == u"WriteRecord") return WriteRecord();

    // The server runs the method on its active record; the caller's arguments are not sent.
    CKXAxPropertySet input = RecordCommandInput(u"InvokeMethod", true);
    input.SetProperty(u"Method", method);
    input.SetProperty(u"ArgCount", u"0");
    return SendInvokeMethod(method, input);
}

bool CKXAxBusComp::CanInvokeMethod(std::u16string_view method) {
    if (method == u"CanDeleteRecords" || method == u"CanInsertRecords" || method == u"CanMergeRecords" ||
        method == u"CanUpdateRecords" || method == u"Home" || method == u"End") {
        return true;
    }
    if (method == u"DeleteRecord") return m_bCanDelete;
    if (method == u"NewRecord" || method == u"InsertRecord" || method == u"CopyRecord")
        return m_bCanInsertDynamic;
    if (method == u"MergeRecord") return m_bCanMerge;
    // The server numbers the current row from 1, as the row counter shows it.
    if (method == u"NextRecord" || method == u"NextSet") {
        if (m_bInQueryState) return false;
        return !m_bNumRowsKnown || m_curRowNum < m_numRows;
    }
    if (method == u"PriorRecord" || method == u"PriorSet") return !m_bInQueryState && m_curRowNum > 1;
    if (method == u"UpdateRecord" || method == u"WriteRecord") return m_bCanUpdateDynamic;
    if (method == u"UndoRecord") return IsCommitPending();
    if (method == u"NewQuery" || method == u"RefineQuery") return m_bCanQuery;
    return AskServerCanInvoke(method);
}

bool CKXAxBusComp::AskServerCanInvoke(std::u16string_view method) {
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"CanInvokeMethod");
    request.SetProperty(u"ZORVI", m_pBusObj ? m_pBusObj->GetZone() : std::u16string());
    request.SetProperty(u"ZORBusComp", m_varName);
    request.SetProperty(u"ZORMethod", method);
    const CKXAxApp::ObjectCall call(*m_pAxApp);
    CKXAxPropertySet reply;
    (void)m_pAxApp->CallZOR(this, request, reply);
    // A refusal's errors answer this question: the user sees them now, not with a later step's.
    if (GetErrorCount() > 0) {
        ProcessError();
        ClearErrors();
    }
    if (reply.GetPropertyCount() == 0 || reply.GetPropertyOrEmpty(u"Status") != u"OK") return false;
    return reply.GetPropertyOrEmpty(u"Result") == u"true";
}

bool CKXAxBusComp::SendInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input) {
    std::u16string encodedInput;
    (void)input.EncodeAsString(encodedInput, false);
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORVI", m_pBusObj ? m_pBusObj->GetZone() : std::u16string());
    request.SetProperty(u"ZORBusComp", m_varName);
    request.SetProperty(u"ZORMethod", method);
    request.SetProperty(u"ZORIPS", encodedInput);

    // The reply may replace the business object: the component stays until its caller is done with it.
    const CKXAxApp::ObjectCall call(*m_pAxApp);
    CKXAxPropertySet reply;
    // A request that got no reply of the web engine did not run, and a reply that holds nothing (the empty
    // set) says nothing of it either: the caller keeps its queued changes, and the user learns that they
    // did not reach the server.
    const bool called = m_pAxApp->CallZOR(this, request, reply);
    if (CKXAxApp::IsUnanswered(reply)) {
        SetStatus(u"AppErrCommunication", u"");
        ProcessError();
        ClearErrors();
        return false;
    }
    if (!called) return false;
    const std::u16string status = reply.GetPropertyOrEmpty(u"Status");
    if (platform::EqualsNoCase(status, u"NonRpc")) return false;
    if (status == u"Error") {
        ProcessError();
        ClearErrors();
        return false;
    }
    return true;
}

// ----- Record commands -----

CKXAxPropertySet CKXAxBusComp::RecordCommandInput(std::u16string_view method, bool withRowId) {
    CKXAxPropertySet input(method);
    if (withRowId) {
        std::u16string rowId;
        if (ActiveCacheRow() >= 0) (void)ReadRowId(m_activeRow, rowId);
        input.SetProperty(u"r", rowId);
    }
    return input;
}

bool CKXAxBusComp::SendRecordCommand(
    std::u16string_view method, CommandRecord record,
    std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> arguments) {
    const CKXAxApp::ObjectCall call(*m_pAxApp);
    if (record == CommandRecord::RequiredActive && ActiveCacheRow() < 0) {
        SetStatus(kErrNoActiveRow, u"");
        return false;
    }
    CKXAxPropertySet input = RecordCommandInput(method, record != CommandRecord::None);
    for (const auto& [name, value] : arguments)
        input.SetProperty(name, value);
    // A command the server refused, or that got no answer, left the user on the record: what the user
    // changed there stays to be written. Once the server has carried it out, the changes go; what was
    // changed while its reply was applied (a handler of the new record, say) is a change of its own.
    const uint64_t sentAt = m_queuedChanges;
    {
        // The caller's own command leaves the changes behind: its reply loses nothing the user must hear of.
        const UpdatesCarried carried(this);
        if (!SendInvokeMethod(method, input)) return false;
    }
    ClearUpdatesQueuedBy(sentAt);
    ClearErrors();
    return true;
}

bool CKXAxBusComp::DoCopyRecord(bool before) {
    if (!m_bCanInsert) {
        SetStatus(kErrCantInsert, u"");
        return false;
    }
    return SendRecordCommand(u"CopyRecord", CommandRecord::RequiredActive, {{u"Before", YesNo(before)}});
}

bool CKXAxBusComp::DoDeleteRecord() {
    if (!m_bCanDelete) {
        SetStatus(kErrCantDelete, u"");
        return false;
    }
    return SendRecordCommand(u"DeleteRecord", CommandRecord::RequiredActive);
}

bool CKXAxBusComp::DoEnd() { return SendRecordCommand(u"End", CommandRecord::None); }

bool CKXAxBusComp::DoHome() { return SendRecordCommand(u"Home", CommandRecord::None); }

bool CKXAxBusComp::DoNewRecord(bool before) {
    if (!m_bCanInsertDynamic) {
        SetStatus(kErrCantInsert, u"");
        return false;
    }
    return SendRecordCommand(u"NewRecord", CommandRecord::None, {{u"Before", YesNo(before)}});
}

bool CKXAxBusComp::DoNextRecord() { return SendRecordCommand(u"NextRecord", CommandRecord::Active); }

bool CKXAxBusComp::DoSetCommand(std::u16string_view method, int32_t ntfyId) {
    if (ntfyId == -1) return SendRecordCommand(method, CommandRecord::Active);
    const CKXAxBusCompNotify* sink = CheckedSinkOf(ntfyId);
    if (!sink) return false;
    const std::u16string serverNtfyId = platform::ToU16(sink->m_serverNtfyId);
    return SendRecordCommand(method, CommandRecord::Active, {{u"ServerNtfyId", serverNtfyId}});
}

bool CKXAxBusComp::DoNextSet(int32_t ntfyId) { return DoSetCommand(u"NextSet", ntfyId); }

bool CKXAxBusComp::DoPriorSet(int32_t ntfyId) { return DoSetCommand(u"PriorSet", ntfyId); }

bool CKXAxBusComp::DoPositionById(std::u16string_view rowId) {
    return SendRecordCommand(u"PositionById", CommandRecord::None, {{u"r", rowId}});
}

bool CKXAxBusComp::DoPriorRecord() { return SendRecordCommand(u"PriorRecord", CommandRecord::Active); }

bool CKXAxBusComp::DoRedoRecord() { return SendRecordCommand(u"RedoRecord", CommandRecord::Active); }

bool CKXAxBusComp::DoUndoRecord() {
    // A new record the server holds, and changes it holds uncommitted, are undone there too.
    if (!IsCommitPending() && !m_bInsertPending) {
        ClearErrors();
        return true;
    }
    return SendRecordCommand(u"UndoRecord", CommandRecord::Active);
}

bool CKXAxBusComp::UndoQuery() { return SendRecordCommand(u"UndoQuery", CommandRecord::None); }

bool CKXAxBusComp::DoWriteRecord() {
    const CKXAxApp::ObjectCall call(*m_pAxApp);
    // Changes that were lost with their record are no write done: the caller hears so, once.
    if (!m_pUpdateArray && std::exchange(m_bChangesLost, false)) {
        SetStatus(kErrChangesNotKept, u"");
        return false;
    }
    if (!m_bCommitPending && !m_pUpdateArray) {
        ClearErrors();
        return true;
    }

    CKXAtlStringArray fieldNames;
    CKXAtlStringArray values;
    if (m_pUpdateArray) {
        for (const auto& entry : m_pUpdateArray->slots) {
            if (!entry || !entry->m_bChanged || entry->m_bSent) continue;
            fieldNames.Add(entry->m_pField->m_name);
            values.Add(entry->m_newValue);
        }
    }
    if (fieldNames.IsEmpty() && !m_bCommitPending) {
        EndUpdates(UpdatesEnd::Written);
        ClearErrors();
        return true;
    }

    CKXAxPropertySet input = RecordCommandInput(u"WriteRecord", true);
    if (!fieldNames.IsEmpty()) {
        CKXAxPropertySet* fieldValues = input.AddNewChild();
        fieldValues->SetType(u"FieldValues");
        std::u16string text;
        CKXAxUtil::EncodeStringArray(fieldNames, text);
        fieldValues->SetProperty(u"FieldArray", text);
        CKXAxUtil::EncodeStringArray(values, text);
        fieldValues->SetProperty(u"ValueArray", text);
    }
    // A failed write keeps the queue, so that the user can correct the values and write again. A written
    // record loses only the changes the write sent, and those queued before it.
    const uint64_t sentAt = m_queuedChanges;
    {
        const UpdatesCarried carried(this);
        if (!SendInvokeMethod(u"WriteRecord", input)) return false;
    }
    ClearUpdatesQueuedBy(sentAt);
    ClearErrors();
    return true;
}
