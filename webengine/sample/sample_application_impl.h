// The sample application's state and its request handlers, shared by the files that each answer one
// concern: the entry point and routing in sample_application.cpp, the handlers in the file each group below
// names. Only the application's own files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/axprops.h"
#include "webengine/reply.h"
#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/sample_application.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/sessions.h"
#include "webengine/sample/store.h"
#include "webengine/sample/tasks.h"
#include "webengine/web_engine.h"

namespace sample {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

// A form field of the request as UTF-8.
std::string Form(const Request& request, std::u16string_view key);
// A property's value, empty when the set lacks it.
std::u16string Property(const CKXAxPropertySet& set, std::u16string_view name);
bool HasMethod(std::u16string_view method, std::initializer_list<std::u16string_view> names);
// A value as the user saw it in a control, in the field's internal form.
std::string FromControlText(const FieldDef& field, const std::string& text);
// The sign-on page, with a message above the form when one is given.
Reply SignOnPage(std::string_view message, int status = 200);
// The start page without a page layer: the first reply in a script string.
Reply PlainStartPage(const Request& request, const std::u16string& firstReply);

struct SampleApplication::Impl {
    explicit Impl(const SampleOptions& options);

    SampleOptions options;
    Store store;
    Sessions sessions;
    std::unique_ptr<Definitions> definitions;
    StringTable strings;
    std::map<std::string, SessionState> states;  // by session key
    StartPage startPage = PlainStartPage;
    int64_t lastExpiry = 0;
    std::mutex mutex;  // one request at a time

    // The entry point and routing (sample_application.cpp): static files, sessions, the page and RPC
    // commands, the view, component and applet a request names, and the services.
    ViewState NewViewState(const ViewDef& view, std::string zone) const;
    Reply Serve(const Request& request);
    Reply Picture(std::string_view name) const;
    Reply ShadowScript(std::string_view name) const;
    Reply PublicFile(const char* folder, std::string_view name,
                     std::initializer_list<std::pair<std::string_view, const char*>> kinds) const;
    static Reply Fail(const Request& request, const std::optional<SessionRecord>& session,
                      std::string_view code, std::string_view message);
    static Reply Compressed(const Request& request, Reply reply);
    void ExpireSessions();
    Reply Page(const Request& request, const std::string& command, SessionState& state,
               const SessionRecord& session);
    Reply Rpc(const Request& request, const std::string& command, SessionState& state,
              const SessionRecord& session);
    static CKXAxPropertySet Input(const Request& request);
    static Reply Completed(Notifications& notes, SessionState& state);
    BusData Data(SessionState& state) { return BusData(store.db(), *state.view, state, options.maxPageSize); }
    static std::string ActiveRowId(const BusCompState& busComp);
    ViewState& CurrentView(SessionState& state);
    BusCompState& BusCompOf(const Request& request, SessionState& state);
    std::pair<const AppletDef*, size_t> AppletOf(const Request& request, SessionState& state);
    Reply InvokeMethod(const Request& request, SessionState& state);
    Reply ServiceMethod(std::u16string_view service, std::u16string_view method,
                        const CKXAxPropertySet& input, SessionState& state);

    // Sign-on, the start page and log-off (start_page.cpp).
    Reply Login(const Request& request);
    Reply Logoff(const std::string& id);
    std::u16string PageUrl(const Request& request) const;
    void AddClientSettings(CKXAxPropertySet& api) const;
    std::u16string FirstReply(const Request& request, const SessionState& state,
                              const SessionRecord& session);

    // Going to views and screens, toggles and the view's predefined queries (navigation.cpp).
    Reply GotoView(const Request& request, SessionState& state);
    Reply GotoScreen(const Request& request, SessionState& state);
    Reply ShowView(const std::string& name, std::string rowId, std::optional<int64_t> pageSize,
                   SessionState& state, bool keepContext = false, const ViewState* carried = nullptr,
                   bool freshThread = false, std::span<const CKXAxPropertySet> extraInfo = {});
    Reply ToggleTo(const Request& request, size_t appletIndex, SessionState& state);
    Reply ExecuteNamedQuery(const std::string& name, SessionState& state);

    // The business components' methods (busdata.cpp).
    Reply BusCompMethod(const Request& request, std::u16string_view method, const CKXAxPropertySet& input,
                        SessionState& state);

    // The applets' methods and the values of their controls (applets.cpp).
    static std::pair<const ControlDef*, int> ListCell(const Request& request, const AppletDef& applet,
                                                      size_t appletIndex);
    static std::optional<size_t> NamedControl(const Request& request, const AppletDef& applet,
                                              size_t appletIndex);
    static std::map<int, std::string> AlphaTabCriteria(const AppletDef& applet, const BusCompDef& busComp,
                                                       std::u16string_view tab);
    static void CheckListLayout(const std::string& layout, const AppletDef& applet);
    std::string FieldText(const FieldDef& field, const std::string& text, int64_t userId);
    std::map<int, std::string> ControlValues(const Request& request, const AppletDef& applet,
                                             size_t appletIndex, const BusCompState& state, bool asCriteria,
                                             int64_t userId);
    Reply AppletMethod(const Request& request, std::u16string_view method, SessionState& state);
    Reply CanInvokeMethod(const Request& request, SessionState& state);
    void DropRecord(const std::string& dropped, BusCompState& target, SessionState& state,
                    Notifications& notes);

    // Popup applets: a control's pick applet (popups.cpp).
    static std::optional<size_t> PickControl(const Request& request, const AppletDef& applet,
                                             size_t appletIndex);
    Reply OpenPickApplet(const Request& request, const AppletDef& owner, size_t ownerIndex, size_t control,
                         const BusCompState& ownerBusComp, SessionState& state);
    Reply PickRecord(const Request& request, const AppletDef& popup, const BusCompState& picked,
                     SessionState& state);
    static void ClosePopupApplet(ViewState& view);
    std::string PickedRowId(const AppletDef& popup, const BusCompState& owner);

    // Tree applets (tree.cpp).
    void TreeMethod(const Request& request, std::u16string_view method, const AppletDef& applet,
                    BusCompState& busComp, BusData& data, Notifications& notes);

    // The bars of charts and Java applet controls (charts.cpp).
    ChartBars ChartBarsOf(const AppletDef& applet, int64_t userId);
    ChartBars CountsByValue(const AppletDef& applet, const ControlDef& control);

    // Attachments (attachments.cpp).
    static BusCompState& AttachmentsOf(BusCompState& busComp);
    void StoreAttachment(const Request& request, bool added, BusCompState& busComp, SessionState& state,
                         Notifications& notes);
    Reply DownloadReply(BusCompState& busComp, const std::string& id);
    Reply AttachmentContent(const Request& request, SessionState& state);

    // Pick lists (pick_lists.cpp).
    void PickListValues(const Request& request, const std::string& view, const AppletDef& applet,
                        size_t appletIndex, const BusCompState& busComp, Notifications& notes);

    // Money fields: the currency popup and the account totals service (currency.cpp).
    void CurrencyCalcInfo(const Request& request, const std::string& view, const AppletDef& applet,
                          size_t appletIndex, const BusCompState& busComp, Notifications& notes);
    static std::map<int, std::string> CurrencyPopupValues(const Request& request, const AppletDef& applet,
                                                          const BusCompState& busComp);
    CKXAxPropertySet OpportunityTotal(const CKXAxPropertySet& input);

    // The task pane's tasks (tasks.cpp).
    struct TaskRun {
        int64_t id = 0;
        const TaskDef* task = nullptr;
        size_t step = 0;
    };
    std::optional<TaskRun> OpenTaskRun(const SessionState& state);
    void EndTaskRuns(const SessionState& state);
    CKXAxPropertySet PaneInfo(const SessionState& state);
    static Reply TaskAnswer(Reply reply, std::u16string_view error = {});
    // `openPane`: the pane's page is loaded into its frame, which the page shows (a task started from a
    // menu, while the pane may be closed).
    Reply ShowTaskStep(const TaskRun& run, SessionState& state, bool openPane = false);
    Reply StartTask(const TaskDef* task, std::u16string_view name, SessionState& state,
                    bool openPane = false);
    Reply TaskServiceMethod(std::u16string_view method, const CKXAxPropertySet& input, SessionState& state);

    // Reports (reports.cpp).
    Reply RunReport(std::u16string_view report, SessionState& state);
    void KeepReportRun(const std::string& report, const SessionState& state);
    Reply ReportPage(const Request& request, SessionState& state);
    Reply GeneratedReportDownload(std::u16string_view rowId, const SessionState& state);
    Reply GeneratedReportContent(const Request& request, const SessionState& state);
    Statement GeneratedReport(const std::string& rowId, const SessionState& state);

    // Reminders and the alarm service (alarms.cpp).
    void SetCallReminder(SessionState& state);
    bool AlarmFellDue(const SessionState& state);
    Reply AlarmServiceMethod(std::u16string_view method, const CKXAxPropertySet& input, SessionState& state);

    // The application's methods: the home view, profile attributes and preferences (preferences.cpp).
    Reply ApplicationMethod(std::u16string_view method, const CKXAxPropertySet& input, SessionState& state);
    static bool BuiltInAttribute(std::string_view name);
    std::string ProfileAttribute(const SessionState& state, const std::string& name);
};

}  // namespace sample
