// The sample's command service, "ZOR Command Manager": the global menu (the application menu's
// sub menus, the application toolbar's buttons, the keyboard accelerators and the barcode scanner's
// set-up), the applet menus and link menus, and the batch states of its commands. The Edit and Query commands
// name a method of the active applet, so the client runs them on the applet the user works in; the Go, Links,
// Reports and Tasks sub menus of the Query menu hold an application command, a utility link, reports and
// guided tasks, each run by its menu's type. The Query menu ends with two commands of the engine's own: a
// batch command that the engine delegates to an applet of the view on show, and one the service runs itself.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/base/text.h"
#include "webengine/sample/sample_internal.h"

namespace sample {

namespace {

struct MenuCommand {
    std::u16string_view caption;
    std::u16string_view method;        // of the active applet; empty for a separator
    std::u16string_view command = {};  // the engine's command of that name instead
};

struct Menu {
    std::u16string_view caption;
    std::vector<MenuCommand> items;
};

const std::array<Menu, 2> kMenus{{
    {u"Edit",
     {{u"New Record", u"NewRecord"},
      {u"Save Record", u"WriteRecord"},
      {u"Undo Record", u"UndoRecord"},
      {u"", u""},
      {u"Delete Record", u"DeleteRecord"}}},
    {u"Query",
     {{u"New Query", u"NewQuery"},
      {u"Run Query", u"ExecuteQuery"},
      {u"Cancel Query", u"UndoQuery"},
      {u"", u""},
      {u"Query Accounts", u"", kQueryAccountsCommand},
      {u"Run Revenue Report", u"", kRunRevenueReportCommand}}},
}};

// The applet the batch command "Query Accounts" is delegated to, and its method there.
constexpr std::u16string_view kQueryAccountsApplet = u"Account List Applet";
constexpr std::u16string_view kQueryAccountsMethod = u"NewQuery";

const std::array<MenuCommand, 3> kToolbar{{
    {u"New", u"NewRecord"},
    {u"Save", u"WriteRecord"},
    {u"Query", u"NewQuery"},
}};

// The application's key that saves the record of the applet the user works in: Ctrl+S ("key" texts are
// the Shift, Ctrl and Alt digits and the virtual key).
constexpr std::u16string_view kSaveKey = u"01083";
constexpr std::u16string_view kSaveMethod = u"WriteRecord";
// The key of record applets that makes a new record: Ctrl+Alt+N.
constexpr std::u16string_view kNewRecordKey = u"01178";
constexpr std::u16string_view kNewRecordMethod = u"NewRecord";

// The name a menu shows for a key text: "Ctrl+S".
std::u16string KeyName(std::u16string_view key) {
    std::u16string name;
    if (key.size() > 1 && key[1] == u'1') name += u"Ctrl+";
    if (key.size() > 2 && key[2] == u'1') name += u"Alt+";
    if (!key.empty() && key[0] == u'1') name += u"Shift+";
    const int code = key.size() > 3 ? platform::ParseInt32(key.substr(3)).value_or(0) : 0;
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) name += static_cast<char16_t>(code);
    return name;
}

std::u16string Encoded(const CKXAxPropertySet& set) {
    std::u16string text;
    set.EncodeAsString(text, false);
    return text;
}

// The inline command that runs the method on the active applet.
std::u16string AppletCommand(std::u16string_view method) {
    return Encoded(MakeSet(u"", {{u"Target", u"Browser Applet"}, {u"Method", std::u16string(method)}}));
}

// A menu's item names the application key that runs its command after a tab, which a menu shows at the
// right; a toolbar's button names none.
CKXAxPropertySet CommandItem(const MenuCommand& command, bool inMenu = true) {
    if (command.method.empty() && command.command.empty())
        return MakeSet(u"", {{u"Type", u"Separator"}, {u"Caption", u""}});
    std::u16string caption(command.caption);
    if (inMenu && command.method == kSaveMethod) caption += u"\t" + KeyName(kSaveKey);
    if (inMenu && command.method == kNewRecordMethod) caption += u"\t" + KeyName(kNewRecordKey);
    return MakeSet(u"", {{u"Type", u"Command"},
                         {u"Caption", caption},
                         {u"Command", command.command.empty() ? AppletCommand(command.method)
                                                              : std::u16string(command.command)},
                         {u"Enabled", u"TRUE"}});
}

bool ShowsApplet(const ViewDef* view, std::u16string_view applet) {
    return view && std::any_of(view->applets.begin(), view->applets.end(),
                               [&](const AppletDef& shown) { return U16(shown.name) == applet; });
}

// An item of a menu whose type runs it: the item's own properties beside its caption and command.
CKXAxPropertySet TypedItem(
    std::u16string_view caption, std::u16string command,
    std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> more = {}) {
    CKXAxPropertySet item = MakeSet(u"", {{u"Type", u"Command"},
                                          {u"Caption", std::u16string(caption)},
                                          {u"Command", std::move(command)},
                                          {u"Enabled", u"TRUE"}});
    for (const auto& [name, value] : more)
        item.SetProperty(name, value);
    return item;
}

// The menus whose items are no applet methods, shown at the end of the Query menu ("In"); the page hands
// each to the client with its "MenuType".
void AddTypedMenus(CKXAxPropertySet& menu, Database& db, int64_t userId) {
    // An application method of the engine's: the user's home view.
    CKXAxPropertySet* go = menu.AddChild(MakeSet(
        u"", {{u"Type", u"Menu"}, {u"Caption", u"Go"}, {u"In", u"Query"}, {u"MenuType", u"Application"}}));
    go->AddChild(TypedItem(
        u"Home", Encoded(MakeSet(u"", {{u"Target", u"Application"}, {u"Method", std::u16string(kGoHome)}}))));

    CKXAxPropertySet* links = menu.AddChild(MakeSet(
        u"", {{u"Type", u"Menu"}, {u"Caption", u"Links"}, {u"In", u"Query"}, {u"MenuType", u"UtilityLink"}}));
    links->AddChild(TypedItem(u"Revenue Chart",
                              Encoded(MakeSet(u"", {{u"Method", u"GotoView"},
                                                    {u"Method Argument", u"Account Revenue Chart View"}}))));
    // A service's page in a window of the size the link gives (dx high, dy wide): the revenue report.
    const std::u16string report = U16(kRevenueReportName);
    links->AddChild(
        TypedItem(u"Revenue Report Window",
                  Encoded(MakeSet(
                      u"", {{u"Method", u"InvokeMethod"},
                            {u"Service", std::u16string(kReportService)},
                            {u"Method Argument", Encoded(MakeSet(u"", {{u"ZORMethod", u"RunReportFromMenu"},
                                                                       {u"ReportExecutableName", report}}))},
                            {u"dx", u"400"},
                            {u"dy", u"600"}}))));

    CKXAxPropertySet* reports = menu.AddChild(MakeSet(
        u"", {{u"Type", u"Menu"}, {u"Caption", u"Reports"}, {u"In", u"Query"}, {u"MenuType", u"Reports"}}));
    // The report runs on the engine, which keeps the run for the user; run with its popup, the engine's
    // page of the report shows in a window of its own. A report view is shown as a view.
    reports->AddChild(TypedItem(report, report, {{u"CommandType", u"report"}, {u"Name", report}}));
    reports->AddChild(
        TypedItem(u"Account Revenue Listing", report,
                  {{u"CommandType", u"report"}, {u"Name", report}, {u"ShowParamPopup", u"TRUE"}}));
    // With the report fix pack applied the report shows in the application's popup window instead.
    reports->AddChild(TypedItem(u"Account Revenue Summary", report,
                                {{u"CommandType", u"report"},
                                 {u"Name", report},
                                 {u"ShowParamPopup", u"TRUE"},
                                 {u"ReportFixPackApplied", u"TRUE"}}));
    reports->AddChild(
        TypedItem(u"Accounts by Revenue", u"Account Revenue View", {{u"CommandType", u"myReports"}}));
    reports->AddChild(TypedItem(u"Schedule Reports", u"",
                                {{u"CommandType", u"scheduleReport"}, {u"ReportEngineType", u"RPQ"}}));
    // The reports generated for the user, fetched as files.
    Statement generated = db.Prepare(
        "SELECT id, file_name FROM generated_reports WHERE user_id = ?1 ORDER BY generated_utc DESC, id");
    generated.Bind(1, userId);
    while (generated.Step()) {
        reports->AddChild(
            TypedItem(u"Download " + U16(generated.Text(1)), u"",
                      {{u"CommandType", u"myReportsDownload"}, {u"Row Id", U16(generated.Text(0))}}));
    }

    CKXAxPropertySet* tasks = menu.AddChild(MakeSet(
        u"", {{u"Type", u"Menu"}, {u"Caption", u"Tasks"}, {u"In", u"Query"}, {u"MenuType", u"Tasks"}}));
    // A task id starts the guided task of that name; a view item goes to its view.
    tasks->AddChild(TypedItem(u"Review a partner", u"Review Partner", {{u"CommandType", u""}}));
    tasks->AddChild(
        TypedItem(u"Account Walkthrough", u"Account Walkthrough View", {{u"CommandType", u"View"}}));
}

// A key definition: Shift, Ctrl and Alt digits, then the virtual key in decimal.
CKXAxPropertySet KeyEntry(std::u16string_view key, std::u16string command) {
    return MakeSet(u"", {{u"key", std::u16string(key)}, {u"Command", std::move(command)}});
}

// A command of the applet the keys are in ("#AN" stands for it).
std::u16string KeyAppletCommand(std::u16string_view method) {
    return Encoded(
        MakeSet(u"", {{u"Target", u"Applet"}, {u"Applet", u"#AN"}, {u"Method", std::u16string(method)}}));
}

// The keys that walk a list's records: the arrows a row at a time, the page keys a page.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 4> kListKeys{{
    {u"00038", u"GotoPrevious"},
    {u"00040", u"GotoNext"},
    {u"00033", u"GotoPreviousSet"},
    {u"00034", u"GotoNextSet"},
}};

// The application's keys: Ctrl+S saves the record of the applet the user works in, Ctrl+Alt+V puts the
// keyboard on the view tabs of the screen. The class of record applets adds Ctrl+Alt+N, a new record in
// that applet; the class of lists the keys that walk its records.
void AddAccelerators(CKXAxPropertySet& menu) {
    CKXAxPropertySet* keys = menu.AddChild(CKXAxPropertySet(u"Accelerators"));
    keys->AddChild(KeyEntry(kSaveKey, AppletCommand(kSaveMethod)));
    keys->AddChild(KeyEntry(
        u"01186", Encoded(MakeSet(u"", {{u"Target", u"Application"}, {u"Method", u"GotoViewTab"}}))));
    CKXAxPropertySet* base = menu.AddChild(CKXAxPropertySet(u"BaseAccelerators"));
    base->AddChild(CKXAxPropertySet(std::u16string(kRecordAppletKeys)))
        ->AddChild(KeyEntry(kNewRecordKey, KeyAppletCommand(kNewRecordMethod)));
    CKXAxPropertySet* lists = base->AddChild(CKXAxPropertySet(std::u16string(kListAppletKeys)));
    for (const auto& [key, method] : kListKeys)
        lists->AddChild(KeyEntry(key, KeyAppletCommand(method)));
}

bool HasMenu(std::u16string_view caption) {
    return std::any_of(kMenus.begin(), kMenus.end(),
                       [&](const Menu& menu) { return menu.caption == caption; });
}

// The items of the menu bar's menu of that caption, as the children of a result set.
CKXAxPropertySet MenuItems(std::u16string_view caption) {
    CKXAxPropertySet items(u"ResultSet");
    for (const Menu& entry : kMenus) {
        if (entry.caption != caption) continue;
        for (const MenuCommand& command : entry.items)
            items.AddChild(CommandItem(command));
    }
    return items;
}

CKXAxPropertySet GlobalMenu(Database& db, int64_t userId) {
    CKXAxPropertySet menu = MakeSet(u"ResultSet", {{u"Toolbar", u"Application"}});
    for (const Menu& entry : kMenus) {
        CKXAxPropertySet* sub =
            menu.AddChild(MakeSet(u"", {{u"Type", u"Menu"}, {u"Caption", std::u16string(entry.caption)}}));
        for (const MenuCommand& command : entry.items)
            sub->AddChild(CommandItem(command));
    }
    AddTypedMenus(menu, db, userId);
    // The toolbar's buttons travel with the menu; the menus pass over an entry of this type.
    CKXAxPropertySet* toolbar =
        menu.AddChild(MakeSet(u"", {{u"Type", u"Toolbar"}, {u"Caption", u"Application"}}));
    for (const MenuCommand& command : kToolbar)
        toolbar->AddChild(CommandItem(command, false));
    AddAccelerators(menu);
    // The barcode scanner types its code between F9 and F10; the page puts what it read into the
    // postal code of the record on show, as scanned from a parcel label.
    menu.AddChild(MakeSet(
        u"",
        {{u"Type", u"Barcode"}, {u"BeginKey", u"120"}, {u"EndKey", u"121"}, {u"Control", u"Postal Code"}}));
    return menu;
}

}  // namespace

void AddCommandStates(CKXAxPropertySet& commands, const ViewDef& view) {
    commands.AddChild(MakeSet(u"StateToolBar", {{std::u16string(kRunRevenueReportCommand), u"true"}}));
    CKXAxPropertySet* definitions = commands.AddChild(CKXAxPropertySet(u"StateEx"));
    if (ShowsApplet(&view, kQueryAccountsApplet)) {
        definitions->AddChild(
            MakeSet(kQueryAccountsCommand, {{u"DelegateApplet", std::u16string(kQueryAccountsApplet)},
                                            {u"DelegateMethod", std::u16string(kQueryAccountsMethod)}}));
    }
}

CKXAxPropertySet CommandServiceResult(std::u16string_view method, const CKXAxPropertySet& input, Database& db,
                                      int64_t userId, const ViewDef* view) {
    if (method == u"PrepareGlobalMenu") return GlobalMenu(db, userId);
    // Every applet's menu holds the Edit commands, which run on the applet it is shown for.
    if (method == u"PrepareAppletMenu") {
        if (input.GetPropertyOrEmpty(u"Name").empty())
            throw RequestError("SampleErrBadRequest", "An applet menu needs the applet's \"Name\".");
        return MenuItems(u"Edit");
    }
    // A link menu is one of the menu bar's menus, dropped down from the application toolbar.
    if (method == u"PrepareLinkMenu") {
        if (input.GetPropertyOrEmpty(u"ZORToolbar") != u"Application")
            throw RequestError(
                "SampleErrNoSuchToolbar",
                "There is no toolbar \"" + U8(input.GetPropertyOrEmpty(u"ZORToolbar")) + "\".");
        const std::u16string menu = input.GetPropertyOrEmpty(u"ZORMenu");
        if (!HasMenu(menu))
            throw RequestError("SampleErrNoSuchMenu", "There is no menu \"" + U8(menu) + "\".");
        return MenuItems(menu);
    }
    // The batch command may run where its applet is on show.
    if (method == u"BatchCanInvoke") {
        CKXAxPropertySet states(u"ResultSet");
        states.SetProperty(kQueryAccountsCommand,
                           ShowsApplet(view, kQueryAccountsApplet) ? u"true" : u"false");
        return states;
    }
    throw RequestError("SampleErrNoSuchMethod", "The command service has no method \"" + U8(method) + "\".");
}

}  // namespace sample
