// Menu commands: the item chosen in a native popup menu arrives at the main command manager's hidden
// window and runs by its menu's type (application and applet commands through the command table, utility
// links, reports and guided tasks); the typed entry points are also methods that page script calls.
#include "commands/axcmdmgr.h"
#include "commands/cmdmgr.h"
#include "commands/cmdmgrstate.h"
#include "commands/menuitemdata.h"
#include "foundation/axconsttables.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxmenu.h"
#include "foundation/typelib/ikxtoolbar.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window.h"

using platform::ComPtr;

namespace {

// The same service is spelled out again, URL-encoded, in the popup addresses that
// ProcessMenuCommand builds, so the two spellings have to change together.
constexpr std::u16string_view kReportService = u"Report Menu Handler (ZOR)";
constexpr std::u16string_view kTaskService = u"Task Assistant UI Service";

// Protocol and host go; the path and the query stay.
std::u16string PathOfAddress(std::u16string_view address) {
    // For "//host/app?x=1" the rest is "host/app?x=1", the slash is at 4, and "/app?x=1" comes
    // back. Text without "//" is returned whole, which lets InvokeReportCommand pass a row id
    // through here; a host with no slash after it gives an empty string.
    const size_t slashes = address.find(u"//");
    if (slashes == std::u16string_view::npos) return std::u16string(address);
    const std::u16string_view rest = address.substr(slashes + 2);
    const size_t path = rest.find(u'/');
    return path == std::u16string_view::npos ? std::u16string() : std::u16string(rest.substr(path));
}

// The callers append their query straight to this text, so they bring the leading "?" themselves.
std::u16string PageURL(IKXAppScript& script) {
    BSTR url;
    (void)script.GetPageURL(&url);
    return url.Text();
}

// The request count, read whole; when the application cannot give it (its text is no count of 32 bits),
// the command fails rather than send another count.
HRESULT RequestCount(IKXAppScript& script, int32_t& count) {
    const HRESULT hr = script.get_ZORCount(&count);
    if (FAILED(hr))
        KX_TRACE(TRACE_ERROR, TRACE_AREA_CMDMGR, u"The menu command cannot read the request count (0x%08x).",
                 static_cast<uint32_t>(hr));
    return hr;
}

// The query of a GotoView address after its "ZORC=": the request count and the view.
HRESULT GotoViewQuery(IKXAppScript& script, std::u16string_view view, std::u16string& query) {
    int32_t count = 0;
    const HRESULT hr = RequestCount(script, count);
    // With count 7 and view Orders the query is "7&ZORView=Orders". On failure the query is left
    // untouched, so callers test the result before they use it.
    if (SUCCEEDED(hr)) query = platform::Format(u"%d&ZORView=%s", count, CKXAxUtil::URLEncode(view));
    return hr;
}

HRESULT GotoView(IKXAppScript& script, std::u16string_view view, std::u16string_view address) {
    // The flag is needed as an out argument but is not read; callers learn the outcome from the
    // HRESULT alone.
    VARIANT_BOOL done = VARIANT_FALSE;
    return script.GotoView(BSTR(view), BSTR(u""), BSTR(address), VARIANT(int32_t{0}), &done);
}

// Runs a method of a business service with an input; the reply is not used.
HRESULT InvokeServiceMethod(IKXApp* application, std::u16string_view service, std::u16string_view method,
                            const CKXAxPropertySet* input) {
    if (!application) return E_FAIL;
    ComPtr<IKXService> found;
    HRESULT hr = application->GetService(BSTR(service), found.Receive());
    // A call that succeeds yet hands back no service is turned into E_FAIL, so success never hides
    // a missing service.
    if (FAILED(hr) || !found) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IKXPropertySet> comInput;
    // A null input is allowed and goes to the service as a null set; an input that cannot be
    // converted to a COM set stops the call instead of being dropped.
    if (input && !(comInput = cmdmgr_detail::NewCOMSet(application, *input))) return E_FAIL;
    ComPtr<IKXPropertySet> reply;
    return found->InvokeMethod(BSTR(method), comInput.Get(), reply.Receive());
}

}  // namespace

// ----- The hidden menu window -----

// The hook holds the manager for each message: the item's command may leave the page that held it. The
// window's own procedure answers every message, the command's too.
bool CKXCoCommandManager::OnMenuWindowMessage(HWND /*hwnd*/, UINT message, WPARAM wParam, LPARAM lParam,
                                              LRESULT& /*result*/) {
    // Returning false leaves the message to the window's own procedure, for the command message as
    // well as for others.
    if (message != KarvelExecuteMenuCommandMessage()) return false;
    MENUITEMINFO info;
    // The mask selects which fields the call fills; without MIIM_DATA, dwItemData would not hold
    // the item's record.
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_FTYPE;
    const KXMenuItemData* record = nullptr;
    // The true argument makes wParam a zero-based position in the menu, not a command id; lParam
    // carries the menu handle. A failed lookup leaves record null and ends in the same assertion
    // as item data that yields no record.
    if (platform::GetMenuItemInfo(reinterpret_cast<HMENU>(lParam), static_cast<UINT>(wParam), true, &info)) {
        record = KXMenuItemData::FromItemData(info.dwItemData);
    }
    if (record) {
        ProcessMenuCommand(record);
    } else {
        KX_ASSERT_FAILED_MSG(u"Invalid command signature!!");
    }
    return false;
}

// ----- Running a menu item -----

bool CKXCoCommandManager::ProcessMenuCommand(const KXMenuItemData* record) {
    // The item's properties are read into a local set up front. Past the copy of the menu type
    // below, nothing touches the record again, so later steps still work if the menu is rebuilt
    // while script runs.
    CKXAxPropertySet item;
    if (!record || !record->m_spItem || !cmdmgr_detail::ReadCOMSet(record->m_spItem.Get(), item)) {
        KX_ASSERT_FAILED_MSG(u"NULL menu command pointer!!");
        return false;
    }
    const ComPtr<IKXApp> application(GetApp());
    ComPtr<IKXAppScript> script;
    // Both interfaces are needed: the application answers the recording and leave questions, and
    // the script interface is what the typed entry points take.
    if (!application || FAILED(platform::QueryInterfaceTo(application.Get(), &script)) || !script) {
        KX_ASSERT_FAILED_MSG(u"Failed to get appplication interface!!");
        return false;
    }
    const std::u16string command = item.GetPropertyOrEmpty(u"Command");
    // A copy: the recorder's notice runs script, which may rebuild the menu the record belongs to.
    const std::u16string type = record->m_menuType;
    VARIANT_BOOL recording = VARIANT_FALSE;
    // A failed query counts as not recording, so the command still runs but sends no notice.
    if (FAILED(application->IsRecording(&recording))) recording = VARIANT_FALSE;

    // These three types share the recorder step, which comes before the command runs; they part
    // ways after it.
    if (type == u"Application" || type == u"Applet" || type == u"UtilityLink") {
        if (recording == VARIANT_TRUE) {
            std::u16string name;
            // The recorded name depends on the type and on the command's first character. An
            // applet command that matches none of the cases below leaves the name empty, and the
            // notice is still sent.
            if (type != u"Applet") {
                name = item.GetPropertyOrEmpty(u"Menu");
            } else if (command.starts_with(u'#')) {
                // A Menu property of "Copy" is recorded as "CmdMgrCopy".
                name = u"CmdMgr" + item.GetPropertyOrEmpty(u"Menu");
            } else if (command.starts_with(u'*')) {
                CKXAxPropertySet fields;
                CKXCmdMgr::ParseInlineCommand(command, fields);
                // The method name is recorded when the inline command gives both a target and a
                // service; with either one empty, the name stays empty.
                if (!fields.GetPropertyOrEmpty(u"Target").empty() &&
                    !fields.GetPropertyOrEmpty(u"Service").empty()) {
                    name = fields.GetPropertyOrEmpty(u"Method");
                }
            }
            if (type == u"UtilityLink") {
                NotifyToolbarItemSelected(application.Get(), item.GetPropertyOrEmpty(u"Toolbar"), name);
            } else {
                NotifyMenuItemSelected(application.Get(), type, u"", name);
            }
        }
        // A utility link carries its own inline description, so it goes to its own parser and not
        // through InvokeCommand.
        if (type == u"UtilityLink") return SUCCEEDED(InvokeUtilityLinkCommand(script.Get(), BSTR(command)));
        VARIANT_BOOL invoked = VARIANT_FALSE;
        // The return value follows the HRESULT; the invoked flag is there because the call needs
        // somewhere to write it.
        return SUCCEEDED(InvokeCommand(BSTR(command), &invoked));
    }

    if (type == u"Reports") {
        // The question commits the applet the user works in; a report leaves the view on show, and with
        // it the applet, active again.
        cmdmgr_detail::ActiveAppletKeeper applet(application.Get());
        // The destructor restores the applet on every way out of this branch, including a
        // cancelled report and an unknown command type. It is declared after the keeper because it
        // holds a reference to it.
        struct RestoreApplet {
            cmdmgr_detail::ActiveAppletKeeper& applet;
            ~RestoreApplet() { applet.Restore(); }
        } const restore{applet};
        // Starting from VARIANT_TRUE means that only a successful call answering VARIANT_FALSE
        // cancels the report; if the question itself fails, the report goes ahead.
        VARIANT_BOOL canLeave = VARIANT_TRUE;
        if (SUCCEEDED(application->InvokeMethod(BSTR(u"CanLeaveMainView"), nullptr, &canLeave)) &&
            canLeave == VARIANT_FALSE) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_OM,
                     u"ProcessMenuCommand: MENU_TYPE_REPORTS cancelled because of commits");
            // A cancelled report counts as handled, so the caller gets true although nothing ran.
            return true;
        }
        const std::u16string commandType = item.GetPropertyOrEmpty(u"CommandType");
        // The notice waits until the leave question is settled, so a cancelled report is not
        // recorded. The item is recorded by its command text, not by its Menu property.
        if (recording == VARIANT_TRUE) NotifyMenuItemSelected(application.Get(), u"Reports", u"", command);
        // Both report flags come from this item and hold for this command only: a later command, or a
        // script's own InvokeReportCommand, never sees an earlier item's.
        m_bFixPack = item.GetPropertyOrEmpty(ReportFixPackProperty) == u"TRUE";
        m_bSeparatePopup = item.GetPropertyOrEmpty(u"RPQThirdPartyPopup") == u"TRUE";
        // The flags are cleared by a destructor because the branch below has an early return as
        // well as the normal one. It runs before the applet is restored, since locals are
        // destroyed in reverse order.
        struct ClearReportFlags {
            CKXCoCommandManager& manager;
            ~ClearReportFlags() { manager.m_bFixPack = manager.m_bSeparatePopup = false; }
        } clearReportFlags{*this};
        // Callers append the method name directly after "ZORMethod=", so that part has to stay
        // last.
        const std::u16string reportQuery =
            u"?ZORCmd=InvokeMethod&ZORService=Report+Menu+Handler+(ZOR)&ZORMethod=";
        HRESULT hr = E_FAIL;
        if (commandType == u"report") {
            CKXAxPropertySet input;
            const std::u16string name = item.GetPropertyOrEmpty(u"Name");
            input.SetProperty(u"ReportExecutableName", name);
            // A missing ShowParamPopup takes this path too. The report then runs directly through
            // the service with the command as its name, and the input set built above is not used.
            if (item.GetPropertyOrEmpty(u"ShowParamPopup") != u"TRUE") {
                hr = InvokeReportCommand(script.Get(), BSTR(u"report"), BSTR(command), BSTR(u""),
                                         VARIANT_FALSE);
            } else {
                std::u16string encoded;
                // The whole input set becomes one string, which is URL-encoded again below because
                // it travels as the single value of ZORIPS; its own separators must not split the
                // query.
                input.EncodeAsString(encoded, false);
                const std::u16string address =
                    PageURL(*script) + reportQuery + u"RunReportFromMenu&ReportExecutableName=" +
                    CKXAxUtil::URLEncode(name) + u"&ZORIPS=" + CKXAxUtil::URLEncode(encoded);
                hr = InvokeReportCommand(script.Get(), BSTR(u"report"), BSTR(u""), BSTR(address),
                                         VARIANT_TRUE);
            }
        } else if (commandType == u"myReports") {
            std::u16string query;
            hr = GotoViewQuery(*script, command, query);
            if (SUCCEEDED(hr)) {
                const std::u16string address = PageURL(*script) + u"?ZORCmd=GotoView&ZORC=" + query;
                hr = InvokeReportCommand(script.Get(), BSTR(u"myReports"), BSTR(command), BSTR(address),
                                         VARIANT_FALSE);
            }
        } else if (commandType == u"myReportsDownload") {
            // The row id travels in the url parameter, and InvokeReportCommand reads it from there
            // for this type.
            hr = InvokeReportCommand(script.Get(), BSTR(u"myReportsDownload"), BSTR(u""),
                                     BSTR(item.GetPropertyOrEmpty(u"Row Id")), VARIANT_TRUE);
        } else if (commandType == u"scheduleReport") {
            // The engine type completes the method name: "RPQ" gives ScheduleReportRPQ, and any
            // other value, or none, gives ScheduleReportACTUATE.
            const std::u16string address =
                PageURL(*script) + reportQuery + u"ScheduleReport" +
                (item.GetPropertyOrEmpty(u"ReportEngineType") == u"RPQ" ? u"RPQ" : u"ACTUATE");
            hr = InvokeReportCommand(script.Get(), BSTR(u"scheduleReport"), BSTR(u""), BSTR(address),
                                     VARIANT_TRUE);
        } else {
            return false;
        }
        return SUCCEEDED(hr);
    }

    // A task item without a CommandType passes an empty type, which InvokeTaskCommand takes as a
    // request to launch a task by its id.
    if (type == u"Tasks") {
        return SUCCEEDED(
            InvokeTaskCommand(script.Get(), BSTR(item.GetPropertyOrEmpty(u"CommandType")), BSTR(command)));
    }
    KX_ASSERT_FAILED_MSG(u"Unknown type of menu command!!");
    return false;
}

// What command and url mean depends on type: command is a report name or a view, and url is an
// address or a row id. The popup choices also read the two report flags, which ProcessMenuCommand
// sets just before it calls.
HRESULT CKXCoCommandManager::InvokeReportCommand(IKXAppScript* application, const BSTR& type,
                                                 const BSTR& command, const BSTR& url,
                                                 VARIANT_BOOL showPopup) {
    if (!application) {
        KX_ASSERT_FAILED_MSG(u"Appplication Script interface is NULL!!");
        return E_FAIL;
    }
    // Popups and views get the address without protocol and host, so callers may pass a full page
    // address.
    const std::u16string address = PathOfAddress(url.Text());
    if (type == u"report") {
        if (showPopup == VARIANT_TRUE) {
            // A fix pack report without a separate popup opens at height 100 and width 300 with
            // the last option off; other report popups open at 480 by 640 with it on.
            if (m_bFixPack && !m_bSeparatePopup) {
                return application->OpenPopup(BSTR(address), 100, 300, VARIANT_FALSE, VARIANT_FALSE);
            }
            return application->OpenPopup(BSTR(address), 480, 640, VARIANT_FALSE, VARIANT_TRUE);
        }
        CKXAxPropertySet input;
        input.SetProperty(u"ReportExecutableName", command.Text());
        return InvokeServiceMethod(GetApp(), kReportService, u"RunReportFromMenu", &input);
    }
    if (type == u"myReports") return GotoView(*application, command.Text(), address);
    if (type == u"myReportsDownload") {
        CKXAxPropertySet input;
        input.SetProperty(u"Row Id", address);
        return InvokeServiceMethod(GetApp(), kReportService, u"DisplayGeneratedReport", &input);
    }
    // ProcessMenuCommand passes no such type, so this case serves direct callers of the method. It
    // sends no input set.
    if (type == u"GetUINotificationReportCount") {
        return InvokeServiceMethod(GetApp(), kReportService, u"GetUINotificationReportCount", nullptr);
    }
    if (type == u"scheduleReport") {
        // The size is the same with or without a fix pack; the flag changes just the last option,
        // and m_bSeparatePopup plays no part here.
        return application->OpenPopup(BSTR(address), 480, 640, VARIANT_FALSE,
                                      m_bFixPack ? VARIANT_FALSE : VARIANT_TRUE);
    }
    return E_FAIL;
}

// Two kinds of task are accepted: type "View" opens the view named by command, and an empty type
// hands command to the task service as a task id. Any other type fails with E_FAIL.
HRESULT CKXCoCommandManager::InvokeTaskCommand(IKXAppScript* application, const BSTR& type,
                                               const BSTR& command) {
    if (!application) {
        KX_ASSERT_FAILED_MSG(u"Appplication Script interface is NULL!!");
        return E_FAIL;
    }
    if (type == u"View") {
        std::u16string query;
        // The view name is used twice, encoded inside the query and plain as the view argument of
        // GotoView.
        if (const HRESULT hr = GotoViewQuery(*application, command.Text(), query); FAILED(hr)) return hr;
        return GotoView(*application, command.Text(),
                        PageURL(*application) + u"?ZORCmd=GotoView&ZORC=" + query);
    }
    if (type.IsEmpty()) {
        CKXAxPropertySet input;
        input.SetProperty(u"Task Id", command.Text());
        return InvokeServiceMethod(GetApp(), kTaskService, u"LaunchTaskFromToolbar", &input);
    }
    return E_FAIL;
}

// The command is an inline description whose Method decides the route: GotoView opens a view,
// while InvokeMethod either opens a popup or calls the service directly. Other methods return
// E_FAIL.
HRESULT CKXCoCommandManager::InvokeUtilityLinkCommand(IKXAppScript* application, const BSTR& command) {
    if (!application) {
        KX_ASSERT_FAILED_MSG(u"Appplication Script interface is NULL!!");
        return E_FAIL;
    }
    CKXAxPropertySet link;
    CKXCmdMgr::ParseInlineCommand(command.Text(), link);
    const std::u16string method = link.GetPropertyOrEmpty(u"Method");
    std::u16string argument = link.GetPropertyOrEmpty(u"Method Argument");

    if (method == u"GotoView") {
        std::u16string query;
        if (const HRESULT hr = GotoViewQuery(*application, argument, query); FAILED(hr)) return hr;
        // Unlike the task and report routes, this address is the bare query, with neither the page
        // address nor a "?" in front.
        return GotoView(*application, argument, u"ZORCmd=GotoView&ZORC=" + query);
    }
    if (method != u"InvokeMethod") return E_FAIL;

    const std::u16string service = link.GetPropertyOrEmpty(u"Service");
    // An asterisk arrives in the argument as its character reference. "a&#42;b" matches at 1, the
    // five characters become one, giving "a*b", and the search resumes at 2. This has to happen
    // before the argument is decoded into properties, so names and values hold the real character.
    for (size_t at = argument.find(u"&#42;"); at != std::u16string::npos;
         at = argument.find(u"&#42;", at + 1)) {
        argument.replace(at, 5, u"*");
    }
    CKXAxPropertySet arguments;
    arguments.DecodeFromString(argument);
    const std::u16string dx = link.GetPropertyOrEmpty(u"dx");
    const std::u16string dy = link.GetPropertyOrEmpty(u"dy");
    // Both sizes are needed for a popup; if either is empty, the method is called directly on the
    // service.
    if (!dx.empty() && !dy.empty()) {
        // dx is the height and dy the width here.
        // The service and every argument are URL-encoded: a value holding "&" or "=" must not add keys of
        // its own to the popup's request.
        int32_t count = 0;
        if (const HRESULT hr = RequestCount(*application, count); FAILED(hr)) return hr;
        std::u16string query = platform::Format(u"?ZORService=%s&ZORCmd=InvokeMethod&ZORC=%d",
                                                CKXAxUtil::URLEncode(service), count);
        std::u16string name;
        std::u16string value;
        CKXAxPropertySet::Position position{};
        // The first call, with true, starts the walk and the later ones continue it through
        // position. The method to run is not added separately: ZORMethod reaches the query as one
        // of these arguments.
        for (bool more = arguments.GetNextProperty(true, name, value, position); more;
             more = arguments.GetNextProperty(false, name, value, position)) {
            query += u"&" + CKXAxUtil::URLEncode(name) + u"=" + CKXAxUtil::URLEncode(value);
        }
        // The casts keep 16 bits, so a size has to stay within 32767.
        const auto height = static_cast<int16_t>(platform::ParseLeadingInt32(dx));
        const auto width = static_cast<int16_t>(platform::ParseLeadingInt32(dy));
        return application->OpenPopup(BSTR(PageURL(*application) + query), height, width, VARIANT_FALSE,
                                      VARIANT_TRUE);
    }
    // ZORMethod names the method to call and also stays in the set that is passed as input.
    return InvokeServiceMethod(GetApp(), service, arguments.GetPropertyOrEmpty(u"ZORMethod"), &arguments);
}

// ----- Recorder notices -----

void CKXCoCommandManager::NotifyMenuItemSelected(IKXApp* application, std::u16string_view menuType,
                                                 std::u16string_view menuName, std::u16string_view itemName) {
    // The recorder is told through a menu object made just for this notice. It is given the
    // application and its name first, because the event is recorded on that menu.
    if (!application) {
        KX_ASSERT_FAILED_MSG(u"Application interface is NULL!!");
        return;
    }
    CKXAxPropertySet args;
    args.SetProperty(u"Menuitemname", itemName);
    ComPtr<IKXMenu> menu;
    // Failing to create the menu loses the notice but not the command: this method returns
    // nothing, and ProcessMenuCommand carries on.
    if (FAILED(CoCreateInstance(CLSID_CKXCoMenu, IKXMenu::kIid, reinterpret_cast<void**>(menu.Receive()))) ||
        !menu) {
        KX_ASSERT_FAILED_MSG(u"Failed to get menu interface!!");
        return;
    }
    ComPtr<IKXAppScript> script;
    (void)platform::QueryInterfaceTo(application, &script);
    (void)menu->SetApplication(script.Get());
    (void)menu->SetMenuName(BSTR(menuType), BSTR(menuName));
    const ComPtr<IKXPropertySet> comArgs = cmdmgr_detail::NewCOMSet(application, args);
    (void)menu->RecordEvent(BSTR(u"SelectMenuItem"), comArgs.Get());
}

void CKXCoCommandManager::NotifyToolbarItemSelected(IKXApp* application, std::u16string_view toolbarName,
                                                    std::u16string_view itemName) {
    ComPtr<IKXAppScript> script;
    // A missing interface or an unknown toolbar name ends the notice quietly, without the
    // assertions the menu notice raises.
    if (!application || FAILED(platform::QueryInterfaceTo(application, &script)) || !script) return;
    ComPtr<IKXToolbar> toolbar;
    // The toolbar is looked up by name in the running application, where the menu notice creates a
    // new object.
    if (FAILED(script->GetToolbarByName(BSTR(toolbarName), toolbar.Receive())) || !toolbar) return;
    CKXAxPropertySet args;
    // The property name and the event differ from those of the menu notice, so the two argument
    // sets are not interchangeable.
    args.SetProperty(u"ToolbarItemDisplayName", itemName);
    const ComPtr<IKXPropertySet> comArgs = cmdmgr_detail::NewCOMSet(application, args);
    (void)toolbar->RecordEvent(BSTR(u"GoToItem"), comArgs.Get());
}
