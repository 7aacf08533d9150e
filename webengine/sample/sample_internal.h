// The sample application's inner parts, shared by its source files: the per-session state of the view
// on show and its business components, the reply and notification builders, and the error that a
// handler throws to answer with an "Error" reply.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/axprops.h"
#include "platform/com/guid.h"
#include "webengine/reply.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/reports.h"
#include "webengine/sample/rows.h"
#include "webengine/sample/search_spec.h"
#include "webengine/sample/store.h"
#include "webengine/web_engine.h"

namespace sample {

// Ends a request with an "Error" reply carrying this code and text; nothing the request did is kept.
class RequestError : public std::runtime_error {
public:
    RequestError(std::string code, const std::string& message)
        : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

struct BusCompState {
    const BusCompDef* def = nullptr;
    int member = 0;  // index in the business object's members
    int parent = -1;
    std::string id;  // the component's id in requests and notifications ("bc")
    int pageSize = 10;
    std::string searchSpec;  // the user's search specification
    std::string sortSpec;
    std::map<int, std::string> criteria;  // field index -> query criterion of the last query
    bool queryState = false;
    Rows rows;           // the records the client holds, in its order
    int64_t offset = 0;  // the result row of rows[0]
    int64_t total = 0;
    int active = -1;
    // A new record that is not written yet: its place in `rows`.
    std::optional<int> newRow;
    // Changes set on the server that are not written yet: field index -> value.
    std::map<int, std::string> pending;
    // A list of the view shows the component's totals: the sums of its number fields over the whole
    // result, one value per field (empty for the others).
    bool withTotals = false;
    Values totals;
};

// The number of the active record in the whole result, counted from 1 as the applets' row counters
// read it ("1 of 1000"); 0 without an active record.
inline int64_t RowNumber(const BusCompState& busComp) {
    return busComp.active < 0 ? 0 : busComp.offset + busComp.active + 1;
}

// A popup applet open over the view: the popup applet, the applet and control whose pick button opened it,
// and the id of the popup applet's own component, the last of the view's components while it is open.
struct PopupState {
    size_t applet = 0;
    size_t owner = 0;
    size_t control = 0;
    std::string busComp;
};

struct ViewState {
    const ViewDef* def = nullptr;
    std::string zone;
    std::vector<BusCompState> busComps;
    // The user's saved column layouts of the view's lists, by applet name.
    std::map<std::string, std::string> listLayouts;
    // The applet each toggle group of the view shows: its place in the group.
    std::vector<size_t> toggled;
    // The first page of each tree applet, by applet name, as the view opens.
    std::map<std::string, std::u16string> treePages;

    std::optional<PopupState> popup;
    // Popups opened so far: each popup's component gets an id of its own.
    int popupsOpened = 0;
    // What the client was last told it may invoke on each applet, by applet name: the methods of the
    // applet's "cik" and their answers, in its order. A reply tells only what changed, asking the same
    // methods again, which are made once. Written as object info goes out, which reads the view.
    struct ToldCanInvoke {
        std::vector<std::u16string> methods;
        std::vector<bool> flags;
    };
    mutable std::map<std::string, ToldCanInvoke> toldCanInvoke;

    BusCompState* FindById(std::string_view id);
    BusCompState* FindByName(std::string_view name);
    // The component an applet of the view shows: a popup applet's own while it is open, else null.
    BusCompState* AppletBusComp(const AppletDef& applet);
};

// One step of the user's way through the views, as the thread bar links it: the view and the record
// it was shown for (empty for all that its query finds).
struct ThreadStep {
    std::string view;
    std::string rowId;
};

struct SessionState {
    int64_t userId = 0;
    std::optional<ViewState> view;
    std::vector<ThreadStep> thread;
    int64_t zones = 0;
    int64_t newRecords = 0;
    // The browser window and tab the application reported when it started ("%ld" texts; "0" before).
    std::string browserWindow = "0";
    std::string tabWindow = "0";
    // Each business service's own properties (its property store), by service, in the order they were set.
    std::map<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>> serviceProperties;
    // The records the user expanded in each hierarchical component's list, by component name: they stay
    // expanded in every view that shows the component until the user collapses them.
    std::map<std::string, std::set<int64_t>> expanded;
};

// The notifications of one reply, in order.
class Notifications {
public:
    Notifications() : set_(u"Notifications") {}
    CKXAxPropertySet& Add(const BusCompState& busComp, std::u16string_view op);
    // The notes that insert every row of the component's page at its index ("iw"), written into the
    // reply's text from the rows' lists when it is sent: a page of a thousand records makes no tree of
    // notes to encode and free again.
    void AddRows(const BusCompState& busComp);
    bool empty() const { return set_.GetChildCount() == 0 && runs_.empty(); }
    // The "Notifications" node with every note in the order added, as the reply's last child. The reply
    // takes the notes over, which leaves this empty: a tree of notes as its child, written notes to write
    // into its text when it is sent.
    void AddTo(webengine::Reply& reply);

private:
    // The node and its notes, `count` of them, into the reply's text.
    void Write(CKXAxPropertySetUtf8Writer& writer, size_t count) const;

    // The notes that insert a page's rows, which come before the note of `set_` at index `before`: the
    // component's id as written (UTF-8, with its UTF-16 code units) and the rows' lists, which the rows
    // of the component no longer hold once they change.
    struct Run {
        int before;
        std::shared_ptr<const RowLists> rows;
        std::string id;
        size_t idUnits;
    };

    static void WriteRows(CKXAxPropertySetUtf8Writer& writer, const Run& run);

    CKXAxPropertySet set_;
    std::vector<Run> runs_;
    // The last component's id and the same as the notes carry it, converted once for a page's notes.
    std::string id_;
    std::u16string wideId_;
};

// The application's string cache: every text that object info names by index. It is filled once, from
// the definitions, before the first session starts; every first reply sends it whole.
class StringTable {
public:
    // The index of a text as decimal text; while collecting, an unknown text is added.
    std::u16string Index(std::string_view text);
    void Freeze() { frozen_ = true; }
    const std::vector<std::u16string>& texts() const { return texts_; }

private:
    std::vector<std::u16string> texts_;
    std::map<std::u16string, size_t> indices_;
    // Each text as the definitions spell it, with its index's decimal text: a view's object info asks for
    // a few hundred of them, which need neither widening nor formatting again.
    std::map<std::string, std::u16string, std::less<>> answered_;
    bool frozen_ = false;
};

// Whether the view shows the applet: an applet of a toggle group only while the group has it chosen.
bool AppletShown(const ViewDef& view, const std::vector<size_t>& toggled, size_t applet);
// The page element of an applet's toggle.
std::string ToggleElementId(size_t applet);

// A property set with these properties, in the order given.
CKXAxPropertySet MakeSet(
    std::u16string_view type,
    std::initializer_list<std::pair<std::u16string_view, std::u16string>> properties = {});

// Adds `child` as the last child of `parent`, taking its tree rather than copying it; `child` is left
// empty. The object info of a view is built of such sets, each made once and placed once.
CKXAxPropertySet* AdoptChild(CKXAxPropertySet& parent, CKXAxPropertySet&& child);

// A reply node of a client-side property set.
webengine::Node ToNode(const CKXAxPropertySet& set);
std::u16string U16(std::string_view text);
std::string U8(std::u16string_view text);
std::u16string Number(int64_t value);
std::string Html(std::string_view text);
// The text of a CLSID as an OBJECT element's classid names it.
std::string ClassId(const CLSID& clsid);  // HTML-encoded, for the text of a page
std::u16string EncodeList(const Values& values);

// The object info of a view: the business object with its components and their records ("nbo") and
// the view with its applets and controls ("nv"), as children of an "api" set.
void AddViewObjectInfo(CKXAxPropertySet& api, const ViewState& view, StringTable& strings);
// The object info of the view's open popup applet: its new component with its records, and the applet as a
// child of the applet that opened it, to be activated once its layout has loaded.
void AddPopupObjectInfo(CKXAxPropertySet& api, const ViewState& view, StringTable& strings);
// Whether the client may invoke the method on the applet (null: on the component itself) while its
// component is in this state (null: a popup applet that is not open). The engine's one answer, asked for
// or told first.
bool CanInvoke(const AppletDef* applet, const BusCompState* busComp, std::u16string_view method);
// The methods of an applet's "cik": its buttons', then those the application's commands and keys run.
std::vector<std::u16string> InvokeMethods(const AppletDef& applet);
// The answers for the applet's "cik" methods (InvokeMethods), in their order.
std::vector<bool> InvokeFlags(const AppletDef& applet, const BusCompState* busComp,
                              const std::vector<std::u16string>& methods);
// A "ZORICanInvokeMethod" note for each applet the client has whose answers changed since it was last told.
void AddInvokeChanges(ViewState& view, Notifications& notes);
// Puts the texts of the view's popup applets' object info into the string cache.
void IndexPopupApplets(const ViewDef& view, const Definitions& definitions, StringTable& strings);
// The bars of an applet's chart: a label and a value for each record. A chart of a field's values shows
// them as the field's values show, by the field's type (`type`, the client's locale name of it).
struct ChartBars {
    std::vector<std::string> labels;
    std::vector<double> values;
    std::string type;
    std::string currency;             // of amounts, the one they are all in
    std::vector<std::string> rowIds;  // the record of each bar, which a drill-down into the bar shows
};
// The HTML of a view's layout, in which the applets find their elements, below its navigation;
// `toggled` the applets a toggle shows in place of the view's own, `bars` the bars of each applet that
// draws a chart, and `counts` the records of an applet's component by each value of a Java applet
// control's field.
std::string ViewLayoutHtml(
    const ViewDef& view, std::string_view navigation, const std::vector<size_t>& toggled = {},
    const std::function<ChartBars(const AppletDef&)>& bars = nullptr,
    const std::function<ChartBars(const AppletDef&, const ControlDef&)>& counts = nullptr);
// The predefined-query bar that a view offering queries holds: the query box.
std::string QueryBarHtml();
// The navigation object info "nci": the screen bar's tabs for the first reply, and for a view the
// selected screen with the view's tabs, sub-view tabs and picker.
CKXAxPropertySet ScreenBarInfo(const Definitions& definitions, std::u16string_view pictureUrl);
CKXAxPropertySet ViewNavigationInfo(const Definitions& definitions, const ViewDef& view,
                                    StringTable& strings);
// The thread after the view is shown: a screen tab starts it anew; a view already in it cuts it back to
// that view; any other view is added.
void AdvanceThread(std::vector<ThreadStep>& thread, ThreadStep step, bool fresh);
// The thread bar's markup ("tb") and its links ("tblinks") in the view's object info "vi". Each step is
// a crumb of its own ("k_tbc_" and its place) after an ellipsis ("k_tb_more") that shows only when older
// crumbs give way: the screen bar's page fits the crumbs to its line, whose width only the page knows.
void AddThreadBarInfo(CKXAxPropertySet& viewInfo, const Definitions& definitions,
                      const std::vector<ThreadStep>& thread);
// The history item of a view the user went to ("hui"): its title, and the script that takes the user
// back to it on the record it shows, as its thread bar link does, when the browser's Back or Forward
// comes to it.
CKXAxPropertySet HistoryInfo(const ViewDef& view, std::string_view rowId);
// Text as one component of a URL: letters and digits stay, every other byte is percent-encoded.
std::string PercentEncoded(std::string_view text);
// The answer of the command service's method: the global menu with the toolbar, the accelerators and the
// barcode set-up, an applet's menu, a link menu, or the batch states of the view on show (none: no view).
// The menu's Reports offer the user's generated reports for download.
CKXAxPropertySet CommandServiceResult(std::u16string_view method, const CKXAxPropertySet& input, Database& db,
                                      int64_t userId, const ViewDef* view);
// The engine's own commands of the Query menu: the engine runs the revenue report itself (a plain
// command), and puts the view's accounts list into query mode through the list applet (a batch command
// delegated to it).
inline constexpr std::u16string_view kRunRevenueReportCommand = u"RunRevenueReport";
inline constexpr std::u16string_view kQueryAccountsCommand = u"#QueryAccounts";
// The states and definitions the engine's commands have while the view is on show, added to the command
// manager's notifications.
void AddCommandStates(CKXAxPropertySet& commands, const ViewDef& view);
// The application method of the Go menu's Home: the user's home view.
inline constexpr std::u16string_view kGoHome = u"GoHome";
inline constexpr std::string_view kHomeView = "Account List View";
// The service of the Reports menu's items.
inline constexpr std::u16string_view kReportService = u"Report Menu Handler (ZOR)";
// The class of accelerators that every form and list applet uses.
inline constexpr std::u16string_view kRecordAppletKeys = u"Record Applet";
// The class of accelerators that every list applet uses besides.
inline constexpr std::u16string_view kListAppletKeys = u"List Applet";
// A navigation control of the page: its container, the control, and the script that gives it its look
// and kind before its owner binds it.
std::string NavigationControl(std::string_view id, std::string_view style, std::string_view type, int height);
// The navigation controls of a view's layout that ViewNavigationInfo fills.
std::string ViewNavigationHtml(const Definitions& definitions, const ViewDef& view);
// The HTML of one applet of a view, as a popup frame shows it.
std::string AppletLayoutHtml(const ViewDef& view, size_t applet);
// The "li" object info of the locale and the locale service's answers.
CKXAxPropertySet LocaleInfo(Database& db, int64_t userId);
CKXAxPropertySet LocaleResult(Database& db, int64_t userId, std::string_view method,
                              const CKXAxPropertySet& input);
// The offset from UTC in minutes of a time zone (the user's own for an empty name) at an instant in
// minutes since 1970, given as a local time of that zone or as UTC; nullopt for a zone the store lacks.
std::optional<int> UtcOffset(Database& db, int64_t userId, std::string zone, int64_t minutes, bool local);
// A date-time "MM/DD/YYYY HH:MM:SS" written in the named zone, as the same instant in the user's own zone;
// nullopt when it is no such date-time or the zone is unknown.
std::optional<std::string> InUsersZone(Database& db, int64_t userId, const std::string& dateTime,
                                       const std::string& zone);
// The localised messages the client looks up by key.
CKXAxPropertySet LocalStrings();
// Where the application's pictures are served: the path below the engine and the folder they come from.
inline constexpr std::string_view kPicturePath = "/karvel/images/";
// Where the script files of the shadows (the definitions' scripts folder) are served.
inline constexpr std::string_view kShadowScriptPath = "/karvel/scripts/";
// The icon maps ("il") that the controls name: each value's picture, at `pictureUrl` + file name.
std::vector<CKXAxPropertySet> IconMaps(std::u16string_view pictureUrl);

// Money of several currencies is totalled and compared in one: the user's own. The user's currency; and an
// SQL expression of the rate from the currency the expression `code` names to the one `target` names, in
// force on the day `day` names ("YYYY-MM-DD"): 1 for the same currency, NULL where no rate is known.
std::string UserCurrency(Database& db, int64_t userId);
std::string RateSql(std::string_view code, std::string_view target, std::string_view day);

// The record operations of a view's business components on the store. Reads fill a component's rows
// from the store; each write runs in one transaction and is committed before its notifications say
// what changed. Every operation adds the notifications the client applies to its copy.
class BusData {
public:
    BusData(Database& db, ViewState& view, SessionState& session, int maxPageSize)
        : db_(db), view_(view), session_(session), maxPageSize_(maxPageSize) {}

    // Reads the component's current page (and its children's, as its active row names them).
    void Load(BusCompState& busComp);
    // Reads the component with the query and the current record that `context`, the same component in the
    // view this one replaces, had: the page of the whole result that holds that record. A record that a
    // drill-down, a bookmark or a tree showed alone is not the query: the query's records show around it.
    void LoadInContext(BusCompState& busComp, const BusCompState& context);
    // Reads the component's records from the one with this row id on, that record active, as a list of
    // `shownRows` rows shows it: the first page when it holds the record among the rows it shows, else the
    // page that begins with the record's run of `shownRows`. Without such a record, the first page.
    void LoadAtRecord(BusCompState& busComp, std::string_view rowId, int shownRows);
    // Reads again and tells the client to replace its records, also for the children.
    void Reload(BusCompState& busComp, Notifications& notes);
    void SetPageSize(BusCompState& busComp, int64_t requested);

    // The moves to another record. Each writes the changes held for the record it leaves first, once it
    // knows it can move: a move never drops them, and a change the store refuses keeps the user on the
    // record with its message.
    void NextSet(BusCompState& busComp, Notifications& notes);
    void PriorSet(BusCompState& busComp, Notifications& notes);
    void Home(BusCompState& busComp, Notifications& notes);
    void End(BusCompState& busComp, Notifications& notes);
    void NextRecord(BusCompState& busComp, Notifications& notes);
    void PriorRecord(BusCompState& busComp, Notifications& notes);
    // Makes the record of this row id active; false when the current page does not hold it.
    bool PositionById(BusCompState& busComp, std::string_view rowId, Notifications& notes);

    void NewRecord(BusCompState& busComp, bool before, Notifications& notes);
    // Holds a field change on the server until the record is written.
    void SetFieldValue(BusCompState& busComp, std::string_view field, std::string_view value);
    // Holds these changes (field index -> client value) of the active record, each checked as a write
    // checks it, until the record is written or undone.
    void PostChanges(BusCompState& busComp, std::string_view rowId,
                     const std::map<int, std::string>& changes);
    // Holds those of these values (field index -> client value) that change what the active record shows,
    // as PostChanges does: what a request brings along with a move off the record.
    void HoldChanges(BusCompState& busComp, std::string_view rowId, const std::map<int, std::string>& values);
    // Writes the active record (`rowId` must name it) with the changes held and these changes (field
    // index -> client value); fails with a RequestError before anything is written.
    void WriteRecord(BusCompState& busComp, std::string_view rowId, const std::map<int, std::string>& changes,
                     Notifications& notes);
    void DeleteRecord(BusCompState& busComp, std::string_view rowId, Notifications& notes);
    void UndoRecord(BusCompState& busComp, Notifications& notes);
    // Values picked for the active record (field index -> client value): held until the record is written;
    // a calculated field's value is only shown, until the write reads the record again.
    void PickValues(BusCompState& busComp, const std::map<int, std::string>& values, Notifications& notes);

    void NewQuery(BusCompState& busComp, Notifications& notes);
    // Runs a query: field criteria (field index -> criterion), a search and a sort specification.
    void ExecuteQuery(BusCompState& busComp, const std::map<int, std::string>& criteria,
                      std::string_view searchSpec, std::string_view sortSpec, Notifications& notes);
    void UndoQuery(BusCompState& busComp, Notifications& notes);

    // A hierarchical component's list: shows or hides the children of the record in this row of the page
    // (the workset row the list reports), keeping the active record where it is still shown.
    void ExpandRow(BusCompState& busComp, int64_t row, bool expand, Notifications& notes);

private:
    // The total of an amount field in one currency, which the totals name in its code field.
    void TotalInOneCurrency(BusCompState& busComp, size_t fieldIndex, const SqlFilter& filter,
                            const std::string& where);
    static void NameTotalsCurrency(BusCompState& busComp, const FieldDef& codeField, const std::string& code);
    // Reads a hierarchical component's page in outline order (hierarchy.cpp).
    void LoadOutline(BusCompState& busComp);
    // A record read again keeps the hierarchy values the page read for it: its place has not changed.
    void KeepOutline(const BusCompState& busComp, Values& values) const;
    SqlFilter Filter(const BusCompState& busComp) const;
    // The place of the record of this row id in the component's whole result, counted from 0 in the order
    // the pages are read; none when the result does not hold it (or the component is read as an outline).
    std::optional<int64_t> PlaceInResult(const BusCompState& busComp, std::string_view rowId) const;
    std::string ActiveRowId(const BusCompState& busComp) const;
    // Sends the rows the children's clients already hold again (after a new page of the parent).
    void ReloadChildren(const BusCompState& parent, Notifications& notes);
    // Reads the children from their first record again (after the parent's active record changed).
    void ReadChildren(const BusCompState& parent, Notifications& notes);
    void SendRows(const BusCompState& busComp, Notifications& notes);
    void MoveActive(BusCompState& busComp, int row, Notifications& notes);
    // Writes the changes held for the active record, when there are any, before a move leaves it.
    void WriteBeforeLeaving(BusCompState& busComp, Notifications& notes);
    // A form shows one record and counts it from the first row of its workset, which the server moves
    // to the active record ("BegRow"); a list's workset is the page, which starts at the first record held.
    void BeginAtActive(const BusCompState& busComp, Notifications& notes);
    Values ReadRow(const BusCompState& busComp, int64_t id);
    void CheckActive(const BusCompState& busComp, std::string_view rowId) const;

    Database& db_;
    ViewState& view_;
    SessionState& session_;
    int maxPageSize_;
};

// The records of a tree applet's component nested by their parent record, as pages of the tree control's
// update stream. A position the tree does not show is a RequestError.
class TreeData {
public:
    TreeData(Database& db, const BusCompDef& busComp, const AppletDef& applet);

    // The whole tree afresh: the records at the top, none opened.
    std::u16string TopPage() const;
    // The children of the item at the position, replacing what it held, and the item opened.
    std::u16string ExpandPage(std::u16string_view position) const;
    // The row id of the record at the position.
    int64_t RecordAt(std::u16string_view position) const;

private:
    struct Node {
        int64_t id;
        std::string label;
        bool hasChildren;
    };
    std::vector<Node> Children(std::optional<int64_t> parent) const;
    // The row ids from the top record down to the one at the position.
    std::vector<int64_t> Path(std::u16string_view position) const;

    Database& db_;
    const BusCompDef& busComp_;
    std::string label_;
    std::string parent_;
};

// The id of a list's alphabet tab that shows every record again.
inline constexpr std::u16string_view kAllAlphaTab = u"All";

// The applet's variable name and page id ("a1", "a2", ...) and its controls' element ids.
std::string AppletVarName(size_t index);
std::string ControlInputName(const AppletDef& applet, size_t appletIndex, size_t controlIndex, bool button);

}  // namespace sample
