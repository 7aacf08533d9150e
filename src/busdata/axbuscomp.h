// CKXAxBusComp: the client's mirror of one business component of the web engine. It holds the
// component's field descriptors, a cache of the records the server last sent (one internal value per
// field, in field order), the active row and the server's row counters, the capability flags, the query
// state with its search and sort specifications, the queue of field changes not yet written, its parent
// component, its page-script shadow and the notification sinks of the applets that show it.
//
// One class, one source file per concern: axbuscomp.cpp (object info, the record cache, cursors and
// reads, the state dump), axbuscompntfy.cpp (the sink registry and the server notifications) and
// axbuscompupd.cpp (field values, the update queue and the requests to the server).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/iaxbusobj.h"
#include "busdata/axrecord.h"
#include "foundation/axpropmap.h"
#include "foundation/kxatlcoll.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

class CKXAxApp;
class CKXAxBusComp;
class CKXAxBusObj;
class CKXAxField;
class CKXAxPropertySet;
struct IAxLocale;

// The base of every object that listens to a business component: the applets derive their sinks from it
// and override the notifications they need; the base's bodies do nothing. The sink also carries its
// registration and its workset, the rows of the component's cache that its owner shows. Pointers handed
// to a sink belong to the component: a sink copies what it wants to keep.
class CKXAxBusCompNotify {
public:
    CKXAxBusCompNotify() = default;
    // Unregisters the sink from a component that still lives.
    virtual ~CKXAxBusCompNotify();
    CKXAxBusCompNotify(const CKXAxBusCompNotify&) = delete;
    CKXAxBusCompNotify& operator=(const CKXAxBusCompNotify&) = delete;

    virtual void NotifyBeginNotifications() {}
    virtual void NotifyBeginQuery() {}
    virtual void NotifyChangeSelection() {}
    virtual void NotifyDeleteRecord(bool /*bSetup*/, bool /*bUp*/) {}
    // `removed` is the removed record when exactly one went, else null; it is deleted after the call.
    virtual void NotifyDeleteWorksetRows(int32_t /*index*/, int32_t /*count*/,
                                         const CKXAxRecord* /*removed*/) {}
    virtual void NotifyEndNotifications() {}
    virtual void NotifyEndQuery() {}
    virtual void NotifyExecute() {}
    virtual void NotifyGeneric(const std::u16string& /*type*/, const CKXAtlStringArray& /*args*/) {}
    virtual void NotifyInsertWorksetRow(int32_t /*index*/, const CKXAxRecord* /*record*/) {}
    virtual void NotifyLongOperationProgress(const std::u16string& /*progress*/) {}
    virtual void NotifyNewActiveField(const std::u16string& /*field*/) {}
    virtual void NotifyNewActiveRow() {}
    virtual void NotifyNewData() {}
    virtual void NotifyNewDataWorkset(const std::u16string& /*field*/) {}
    virtual void NotifyNewFieldData(const std::u16string& /*field*/) {}
    virtual void NotifyNewFieldList() {}
    virtual void NotifyNewFieldQuerySpec(const std::u16string& /*field*/) {}
    virtual void NotifyNewPrimary(const std::u16string& /*field*/) {}
    virtual void NotifyNewQuery() {}
    virtual void NotifyNewRecord(bool /*bInsertBefore*/) {}
    virtual void NotifyNewRecordData() {}
    virtual void NotifyNewRecordDataWorkset() {}
    virtual void NotifyNewSelection(bool /*bSelected*/) {}
    // The component's selection array, or null when there is none.
    virtual void NotifyNewSelectionIds(const CKXAtlStringArray* /*selection*/) {}
    virtual void NotifyPageRefresh() {}
    virtual void NotifyScrollData(bool /*bUp*/) {}
    // Not fired by the component; kept for the sinks' own use.
    virtual void NotifyRecordChanged() {}
    virtual void NotifySelectionModeChange(bool /*bInMultiSelMode*/) {}
    virtual void NotifyStateChange(const std::u16string& /*state*/, int32_t /*value*/) {}
    // `pairs` holds field names and values alternately, name first.
    virtual void NotifyTotalsChange(const std::u16string& /*type*/, const CKXAtlStringArray& /*pairs*/) {}

    // The server's notify id of the sink's owner; sent with "NextSet" and "PriorSet".
    int32_t m_serverNtfyId = 0;
    // The sink's index in the component's registry.
    int32_t m_ntfyId = 0;
    // The cache row where the workset starts.
    int32_t m_worksetStart = 0;
    // The current row relative to m_worksetStart; -1 after FirstWorksetRow on an empty cache.
    int32_t m_curRow = 0;
    int32_t m_worksetSize = 0;
    // The component the sink is registered with; null when unregistered or when the component is gone.
    CKXAxBusComp* m_pBusComp = nullptr;
};

// One queued change of a field, waiting to reach the server.
struct CKXUpdateField {
    CKXAxField* m_pField = nullptr;
    std::u16string m_newValue;
    // The record's value when the entry was made, or in query state the field's search specification.
    std::u16string m_oldValue;
    bool m_bChanged = false;
    // Set once the entry was sent; such an entry is neither enumerated nor written.
    bool m_bSent = false;
    // When the entry was last set, in the component's count of queued changes.
    uint64_t m_queuedAt = 0;
};

class CKXAxBusComp final : public IAxBusComp {
public:
    // The codes of the component's failures, also the keys of their localised texts.
    static constexpr std::u16string_view kErrAtEOF = u"BCErrAtEOF";
    static constexpr std::u16string_view kErrCantDelete = u"BCErrCantDelete";
    static constexpr std::u16string_view kErrCantInsert = u"BCErrCantInsert";
    static constexpr std::u16string_view kErrCantUpdate = u"BCErrCantUpdate";
    static constexpr std::u16string_view kErrChangesNotKept = u"BCErrChangesNotKept";
    static constexpr std::u16string_view kErrInvalidFieldName = u"BCErrInvalidFieldName";
    static constexpr std::u16string_view kErrInvalidNtfyId = u"BCErrInvalidNtfyId";
    static constexpr std::u16string_view kErrNoActiveRow = u"BCErrNoActiveRow";
    static constexpr std::u16string_view kErrNoSuchField = u"BCErrNoSuchField";
    static constexpr std::u16string_view kErrNoSuchRowId = u"BCErrNoSuchRowId";
    static constexpr std::u16string_view kErrNoTotalsRow = u"BCErrNoTotalsRow";

    // The field whose value identifies a record.
    static constexpr std::u16string_view kIdField = u"Id";

    // The bit of m_eventMask that lets "OnPreSetFieldValue" reach the shadow.
    static constexpr uint32_t kPreSetFieldValueEvent = 0x20;

    explicit CKXAxBusComp(CKXAxApp& app);
    // Unbinds the sinks first, so that none of them unregisters from a component that is gone.
    ~CKXAxBusComp() override;

    CKXAxApp& GetAxApp() const { return *m_pAxApp; }
    // m_varName: the server's id of the component.
    const std::u16string& GetVarName() const { return m_varName; }
    CKXAxBusObj* GetBusObj();
    void SetBusObj(CKXAxBusObj* busObj) { m_pBusObj = busObj; }
    CKXAxBusComp* GetParentBusComp() const { return m_pParentBC; }

    // ----- Object info -----

    // Reads the component's object info (type "bci"): its keys, field lists and record list.
    void ProcessObjectInfo(const CKXAxPropertySet& info);
    // Gives the descriptor its index and this component and appends it; the name map keeps the last
    // descriptor of a name.
    void AddField(std::unique_ptr<CKXAxField> field);
    void ClearFields();
    // Replaces the record cache with the record list (type "rl") and reads its counters.
    void ProcessRecordList(const CKXAxPropertySet& recordList);
    void AddRecord(std::unique_ptr<CKXAxRecord> record);
    // Replaces the totals record (null removes it).
    void SetTotalsRecord(std::unique_ptr<CKXAtlStringArray> record);

    // ----- State and flags -----

    bool IsInQueryState() const override { return m_bInQueryState; }
    int32_t GetActiveRow();
    bool IsCommitPending() const { return m_bCommitPending || m_pUpdateArray != nullptr; }
    bool IsDeletePending() const { return m_bDeletePending; }
    bool IsInsertPending() const { return m_bInsertPending; }
    bool CanAssociate() const { return m_bCanAssociate; }
    bool CanDelete() const { return m_bCanDelete; }
    bool CanMerge() const { return m_bCanMerge; }
    bool CanQuery() const { return m_bCanQuery; }
    bool HasAssocList() const { return m_bHasAssocList; }
    bool IsHierarchyBusComp() const { return m_bHierarchyBusComp; }
    bool IsInMultiSelMode() const { return m_bInMultiSelMode; }
    bool CanInsert(bool dynamic) const { return dynamic ? m_bCanInsertDynamic : m_bCanInsert; }
    bool CanUpdate(bool dynamic) const { return dynamic ? m_bCanUpdateDynamic : m_bCanUpdate; }
    bool IsClientOnly() const { return m_bClientOnly; }
    // The object-info flag "itn".
    bool IsItn() const { return m_bItn; }
    // The largest row number (negative: counted from the end) and row count that a reply may give; the
    // row counter and the list's scroll position count with them in 32 bits.
    static constexpr int32_t kMaxRowNumber = 1'000'000'000;
    int32_t GetNumRows() const { return m_numRows; }
    bool IsNumRowsKnown() const { return m_bNumRowsKnown; }
    int32_t GetCurRowNum() const { return m_curRowNum; }
    void SetCurRowNum(int32_t rowNum) { m_curRowNum = rowNum; }
    std::u16string GetSearchSpec() const { return m_searchSpec; }
    std::u16string GetSortSpec() const { return m_sortSpec; }
    const std::u16string& GetUpdateMode() const { return m_updateMode; }
    bool ResetDynamicFlags();

    // ----- Shadow -----

    // The object info announced a shadow and it has arrived.
    bool HasShadow() const { return m_bShadowAnnounced && m_spShadow; }
    HRESULT GetShadow(IDispatch** shadow);
    void SetShadow(IDispatch* shadow);
    uint32_t GetEventMask() const { return m_eventMask; }

    // ----- Fields -----

    CKXAxField* FindField(std::u16string_view name) const;
    // -1 when the component has no field of that name.
    int32_t GetFieldIndex(std::u16string_view name) const;
    // `first` restarts; null after the last descriptor.
    CKXAxField* EnumFields(bool first);
    size_t GetFieldCount() const { return m_fieldArray.size(); }

    // ----- Record cache -----

    int32_t GetRecordCount() const { return static_cast<int32_t>(m_recordArray.size()); }
    // The cached record at the row; null outside the cache.
    const CKXAxRecord* GetRecord(int32_t row) const;
    const CKXAtlStringArray* GetTotalsRecord() const { return m_pTotalsRecord.get(); }
    const CKXAtlStringArray* GetSelectionArray() const { return m_pSelectionArray.get(); }

    // ----- Sinks and their cursors -----

    // Registers the sink with its workset starting at the cache row; answers its notify id.
    int32_t RegisterNotify(CKXAxBusCompNotify* sink, int32_t worksetStart);
    bool UnregisterNotify(int32_t ntfyId);
    CKXAxBusCompNotify* GetNotify(int32_t ntfyId);
    int32_t GetWorksetStart(int32_t ntfyId);
    int32_t GetWorksetRow(int32_t ntfyId);
    bool SetWorksetSize(int32_t ntfyId, int32_t rows);
    bool FirstWorksetRow(int32_t ntfyId);
    bool NextWorksetRow(int32_t ntfyId);
    bool SetWorksetRow(int32_t ntfyId, int32_t row);
    // Whether the sink's current cache row is the active row.
    bool IsActiveRow(int32_t ntfyId);
    // Makes the cache row active; a change of row clears the update queue.
    bool SetActiveRow(int32_t row);
    // Tells the sinks of the active row as the server's "nar" does: for a row the client made active
    // itself whose request got no reply, so that no server's notification will.
    void AnnounceActiveRow();
    bool PositionOnWorksetRow(int32_t ntfyId, int32_t row);
    bool PositionOnRowId(int32_t ntfyId, std::u16string_view rowId);

    // ----- Reads (the empty text stands for no value) -----

    std::u16string GetRowFieldValue(int32_t ntfyId, std::u16string_view field);
    std::u16string GetActiveFieldValue(std::u16string_view field);
    // The query criterion in query state, else the active row's value.
    std::u16string GetFieldValue(std::u16string_view field);
    std::u16string GetActiveRowId();
    bool GetTotalsFieldValue(std::u16string_view field, std::u16string& value);

    // ----- Server notifications -----

    void ProcessNotification(CKXAxPropertySet& notification) override;
    // How many notifications and object infos the component has taken from the server: whatever the
    // server allowed on the component before a change of this count may have changed.
    uint64_t GetServerChangeCount() const { return m_serverChanges; }
    // The notification "np": the active record becomes the primary one for the field "f".
    void SetNewPrimary(const CKXAxPropertySet& notification);

    // ----- Field values and the update queue -----

    bool SetFieldValue(std::u16string_view field, std::u16string_view value, std::u16string_view extra = {});
    bool QueueFieldValue(std::u16string_view field, std::u16string_view value);
    // Offers the change to the shadow; false when the shadow cancels it.
    bool FireOnPreSetFieldValue(std::u16string_view field, std::u16string_view value);
    bool BeginUpdate() { return DoBeginUpdate(); }
    bool DoBeginUpdate();
    // The caller drops the queue on purpose.
    void ClearUpdates();
    // While a request that carries the queued changes to the server (the component's own write, an
    // applet's method with the record's values) or leaves them by the caller's own command (a record
    // command) is answered, its reply cannot lose them: the changes queued so far count as settled until the
    // scope ends.
    class [[nodiscard]] UpdatesCarried {
    public:
        explicit UpdatesCarried(CKXAxBusComp* busComp);
        ~UpdatesCarried();
        UpdatesCarried(const UpdatesCarried&) = delete;
        UpdatesCarried& operator=(const UpdatesCarried&) = delete;

    private:
        CKXAxBusComp* busComp_;
        // The reply may let the component go.
        std::weak_ptr<const void> life_;
        uint64_t was_ = 0;
    };
    // The next entry that is changed and not sent; null when none remains.
    CKXUpdateField* EnumUpdateFields(bool first);
    bool SetFieldSearchSpec(std::u16string_view field, std::u16string_view value);
    bool GetFieldSearchSpec(std::u16string_view field, std::u16string& value);
    // Writes a server value into the active record, dropping a queued change that differs from it;
    // answers whether the value was written.
    bool SetActiveRecordValue(std::u16string_view field, std::u16string_view value);
    bool CanUpdateField(std::u16string_view field) const { return DoCanUpdateField(field); }
    bool DoCanUpdateField(std::u16string_view field) const;

    // ----- Display forms through the application's locale -----

    bool GetFormattedValue(std::u16string_view field, std::u16string_view format, std::u16string& value);
    bool GetRowFormattedValue(int32_t ntfyId, std::u16string_view field, std::u16string_view format,
                              std::u16string& value);
    // ntfyId -1 reads the active row.
    bool FormatFieldValue(std::u16string_view field, std::u16string& value, std::u16string_view format,
                          int32_t ntfyId);
    // `shownIn`: the link to the currency fields ("Code|ExchDate") of a control that shows the amount in a
    // currency of its own; the text is read in that currency.
    bool SetFormattedValue(std::u16string_view field, std::u16string_view value, std::u16string_view format,
                           std::u16string_view extra = {}, std::u16string_view shownIn = {});

    // ----- Methods and record commands -----

    bool InvokeMethod(std::u16string_view method, const CKXAxPropertySet& input);
    bool DoInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input);
    bool CanInvokeMethod(std::u16string_view method);
    // One "InvokeMethod" request for this component.
    bool SendInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input);

    bool CopyRecord(bool before) { return DoCopyRecord(before); }
    bool DeleteRecord() { return DoDeleteRecord(); }
    bool End() { return DoEnd(); }
    bool Home() { return DoHome(); }
    bool NewRecord(bool before) { return DoNewRecord(before); }
    bool NextRecord() { return DoNextRecord(); }
    bool NextSet(int32_t ntfyId) { return DoNextSet(ntfyId); }
    bool PositionById(std::u16string_view rowId) { return DoPositionById(rowId); }
    bool PriorRecord() { return DoPriorRecord(); }
    bool PriorSet(int32_t ntfyId) { return DoPriorSet(ntfyId); }
    bool RedoRecord() { return DoRedoRecord(); }
    bool UndoRecord() { return DoUndoRecord(); }
    bool UndoQuery();
    bool WriteRecord() { return DoWriteRecord(); }

    bool DoCopyRecord(bool before);
    bool DoDeleteRecord();
    bool DoEnd();
    bool DoHome();
    bool DoNewRecord(bool before);
    bool DoNextRecord();
    bool DoNextSet(int32_t ntfyId);
    bool DoPositionById(std::u16string_view rowId);
    bool DoPriorRecord();
    bool DoPriorSet(int32_t ntfyId);
    bool DoRedoRecord();
    bool DoUndoRecord();
    bool DoWriteRecord();

    // ----- State dump -----

    bool DumpState(CKXAxPropertySet& dump);

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override;

private:
    // The update queue: one slot per field index, null until that field is changed, and the record whose
    // values the slots change. A change belongs to its record: the queue goes when another record becomes
    // the active one, on whatever road the server makes it so.
    struct UpdateArray {
        std::vector<std::unique_ptr<CKXUpdateField>> slots;
        // The id of that record; none for query criteria, and until the queue is opened on a record.
        std::optional<std::u16string> recordId;
        // When the queue was opened, in the component's count of queued changes.
        uint64_t openedAt = 0;
    };
    using Record = CKXAxRecord;
    // One notification handler per opcode.
    using NotificationHandler = void (CKXAxBusComp::*)(const CKXAxPropertySet&);

    // The sink of a notify id; null for a freed slot or an id outside the registry (reported).
    CKXAxBusCompNotify* SinkOf(int32_t ntfyId);
    // The same, recording "BCErrInvalidNtfyId" when there is none.
    CKXAxBusCompNotify* CheckedSinkOf(int32_t ntfyId);
    // Empties the slots that hold the sink.
    void ForgetSink(const CKXAxBusCompNotify* sink);
    // Calls the method with the arguments on every registered sink in notify-id order. The registry is
    // read again after every call, so that sinks may register and unregister while they are called.
    template <typename... Params, typename... Args>
    void Fire(void (CKXAxBusCompNotify::*method)(Params...), const Args&... args);
    // The record at the row, null outside the cache.
    Record* RecordAt(int32_t row);
    // The active row as a cache row: -1 when there is none or it lies outside the cache.
    int32_t ActiveCacheRow() const;
    // The record's value of the field "Id", reporting a record without one.
    bool ReadRowId(int32_t row, std::u16string& rowId);
    // The active record's value of the field "Id"; none without an active record in the cache or without
    // that field.
    std::optional<std::u16string> ActiveRecordId() const;
    // Binds the queue to the active record when it has none yet.
    void BindUpdatesToActiveRecord();
    // Why the update queue ends. EndUpdates is the one place that ends it, and it alone decides whether the
    // user hears of it.
    enum class UpdatesEnd {
        // The server has the changes: written, carried by a command it ran, or committed (its commit flag
        // cleared); or the queue held nothing changed.
        Written,
        // The user, or the caller, left them: another row chosen, the queue dropped on purpose, the
        // component gone.
        Left,
        // They can no longer reach their record: it went or another took its place, its field list was
        // replaced, a query began or ended. Record changes that no request under way carried to the
        // server are lost: the user is told once the reply is applied, and the next write answers that they
        // were not kept.
        Lost,
    };
    void EndUpdates(UpdatesEnd why);
    // Ends the queue (as lost) when it was opened on a record that is no longer the active one: what the
    // user changed there is never shown on, nor written to, another record.
    void DropUpdatesOfAnotherRecord();
    // Takes from the queue what was queued by the count `sentAt` (a request's changes once the server has
    // carried it out); what was queued after (while its reply was applied) stays.
    void ClearUpdatesQueuedBy(uint64_t sentAt);
    // The field's queued entry, when the queue holds one.
    CKXUpdateField* QueuedEntry(size_t fieldIndex) const;
    // Fills the queue up to one slot per field.
    void FillUpdateArray();
    // A string list of the server, in place of the list's items (their storage reused); false, with the
    // list emptied, when the text is not a string list.
    static bool DecodeList(std::u16string_view text, CKXAtlStringArray& list);
    void ReadBusCompKeys(const CKXAxPropertySet& info);
    void CreateShadow(std::u16string_view shadowInfo);
    // Writes the values of the "FieldValues" child of an "ndw" or "nrdw" notification into the active
    // record; answers the last field written.
    std::u16string WriteFieldValues(std::u16string_view opcode, const CKXAxPropertySet& fieldValues);
    // The descriptor of a named field; null, with the status, for an empty name or an unknown field.
    const CKXAxField* NamedField(std::u16string_view field);
    // The locale's error of its last conversion, as the status with `text`; false when there was none.
    bool TakeLocaleError(IAxLocale& locale, std::u16string_view text);
    // Which record a record command names in its input's "r".
    enum class CommandRecord {
        None,            // no "r"
        Active,          // the active row's id, empty without an active record
        RequiredActive,  // the active row's id; without an active record the command fails
    };
    // Sends a record command with its input (typed with the method) and the arguments. The queued changes
    // stay until the server has answered the command; then they go and the errors are cleared.
    bool SendRecordCommand(
        std::u16string_view method, CommandRecord record,
        std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> arguments = {});
    // The input of a record command: typed with the method, with the active row's id as "r".
    CKXAxPropertySet RecordCommandInput(std::u16string_view method, bool withRowId);
    bool DoSetCommand(std::u16string_view method, int32_t ntfyId);
    bool AskServerCanInvoke(std::u16string_view method);

    // Notification handlers.
    void OnBeginNotifications(const CKXAxPropertySet& notification);
    void OnEndNotifications(const CKXAxPropertySet& notification);
    void OnGeneric(const CKXAxPropertySet& notification);
    void OnStateChange(const CKXAxPropertySet& notification);
    void OnNewSelection(const CKXAxPropertySet& notification);
    void OnNewActiveRow(const CKXAxPropertySet& notification);
    void OnNewFieldData(const CKXAxPropertySet& notification);
    void OnBeginQuery(const CKXAxPropertySet& notification);
    void OnChangeSelection(const CKXAxPropertySet& notification);
    void OnDeleteRecord(const CKXAxPropertySet& notification);
    void OnDeleteWorksetRows(const CKXAxPropertySet& notification);
    void OnEndQuery(const CKXAxPropertySet& notification);
    void OnExecute(const CKXAxPropertySet& notification);
    void OnInsertWorksetRow(const CKXAxPropertySet& notification);
    void OnLongOperationProgress(const CKXAxPropertySet& notification);
    void OnNewActiveField(const CKXAxPropertySet& notification);
    void OnNewActiveFieldList(const CKXAxPropertySet& notification);
    void OnNewData(const CKXAxPropertySet& notification);
    void OnNewDataWorkset(const CKXAxPropertySet& notification);
    void OnNewFieldList(const CKXAxPropertySet& notification);
    void OnNewFieldQuerySpec(const CKXAxPropertySet& notification);
    void OnNewPrimary(const CKXAxPropertySet& notification);
    void OnNewQuery(const CKXAxPropertySet& notification);
    void OnNewRecord(const CKXAxPropertySet& notification);
    void OnNewRecordData(const CKXAxPropertySet& notification);
    void OnNewRecordDataWorkset(const CKXAxPropertySet& notification);
    void OnNewSelectionIds(const CKXAxPropertySet& notification);
    void OnPageRefresh(const CKXAxPropertySet& notification);
    void OnScrollData(const CKXAxPropertySet& notification);
    void OnSelectionModeChange(const CKXAxPropertySet& notification);
    void OnTotalsChange(const CKXAxPropertySet& notification);

    CKXAxApp* m_pAxApp;

    // ----- Data model, in declaration order (the order of the state dump) -----

    std::u16string m_varName;
    CKXAxBusObj* m_pBusObj = nullptr;
    bool m_bInsertPending = false;
    // One slot per field index, null slots allowed; null when there is no queue.
    std::unique_ptr<UpdateArray> m_pUpdateArray;
    bool m_bClientOnly = false;
    // Field name (exact) to descriptor, not owning.
    CKXAxPropertyMap<CKXAxField*> m_fieldNameMap;
    std::vector<std::unique_ptr<CKXAxField>> m_fieldArray;
    std::unique_ptr<CKXAtlStringArray> m_pSelectionArray;
    std::unique_ptr<CKXAtlStringArray> m_pTotalsRecord;
    int32_t m_activeRow = -1;
    int32_t m_curRowNum = -1;
    int32_t m_numRows = 0;
    bool m_bNumRowsKnown = false;
    uint32_t m_enumFieldPos = 0;
    uint32_t m_enumUpdatePos = 0;
    bool m_bCanAssociate = false;
    bool m_bCanDelete = true;
    bool m_bCanInsert = true;
    bool m_bCanInsertDynamic = true;
    bool m_bCanMerge = true;
    bool m_bCanQuery = true;
    bool m_bCanUpdate = true;
    bool m_bCanUpdateDynamic = true;
    bool m_bCommitPending = false;
    bool m_bDeletePending = false;
    bool m_bShadowAnnounced = false;
    bool m_bInMultiSelMode = false;
    bool m_bInQueryState = false;
    bool m_bItn = false;
    bool m_bHasAssocList = false;
    bool m_bHierarchyBusComp = false;
    uint32_t m_enumUserPropPos = 0;
    std::u16string m_searchSpec;
    std::u16string m_sortSpec;
    std::u16string m_updateMode;
    std::vector<std::unique_ptr<Record>> m_recordArray;
    // Records the server's notifications removed, kept until the end of those notifications for the rows
    // they insert: a query that replaces a page of rows copies each row's text into the storage of a
    // record of the last page instead of freeing and allocating it. Records and spares together never
    // outnumber the most records the cache held.
    std::vector<std::unique_ptr<Record>> m_spareRecords;
    // Indexed by notify id; a slot is null once its sink unregistered. A sink sits in one slot at most.
    std::vector<CKXAxBusCompNotify*> m_notifyArray;
    CKXAxBusComp* m_pParentBC = nullptr;
    platform::ComPtr<IDispatch> m_spShadow;
    uint32_t m_eventMask = 0xff;
    uint64_t m_serverChanges = 0;
    // The changes queued so far, each field value and each opening of the queue counted.
    uint64_t m_queuedChanges = 0;
    // The changes, by that count, that the request whose reply is being applied carried to the server.
    uint64_t m_updatesCarriedTo = 0;
    // Record changes were lost and no write has said so yet (EndUpdates sets and clears it).
    bool m_bChangesLost = false;
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
};

template <typename... Params, typename... Args>
void CKXAxBusComp::Fire(void (CKXAxBusCompNotify::*method)(Params...), const Args&... args) {
    for (size_t i = 0; i < m_notifyArray.size(); ++i) {
        if (CKXAxBusCompNotify* sink = m_notifyArray[i]) (sink->*method)(args...);
    }
}
