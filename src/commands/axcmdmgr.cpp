/*
 * Answers whether a command can run, runs it, and builds menus whose items carry those answers.
 * ProcessCommand parses the text first: inline commands go straight to a method of the
 * application, an applet or a service, while plain names are answered from stored state sets or
 * run through the command service. ProcessNotifications and UpdateMenuStates fill those state
 * sets, so a question about a plain name makes no call and is as fresh as the last update.
 * SetApplication has to come before a command can run, and ReleaseApplication ends that. Property
 * sets cross the COM boundary as encoded text, through the helpers in cmdmgr_detail.
 */
#include "commands/axcmdmgr.h"

#include <functional>

#include "commands/cmdmgr.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/iaxtimer.h"
#include "foundation/typelib/ikxapp.h"

using platform::ComPtr;

namespace {

constexpr std::u16string_view kCommandService = u"ZOR Command Manager";
constexpr std::u16string_view kBrowserApplet = u"Browser Applet";
// The star form's fields, in order.
constexpr std::u16string_view kStarFields[] = {u"Target",          u"Service", u"Method", u"Applet",
                                               u"Method Argument", u"dx",      u"dy"};
// The applet menu cache keeps the menus of this many applets.
constexpr int kAppletMenuCacheSize = 25;

bool Contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

std::u16string_view Trim(std::u16string_view text) {
    constexpr std::u16string_view kBlanks = u" \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    // A text of blanks alone must leave here, because substr with npos as its start would throw.
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Visits every node of the tree, the root first.
void ForEachNode(CKXAxPropertySet& set, const std::function<void(CKXAxPropertySet&)>& visit) {
    visit(set);
    for (int i = 0; i < set.GetChildCount(); ++i)
        ForEachNode(*set.GetChild(i), visit);
}

bool IsCommandItem(const CKXAxPropertySet& item) { return item.GetPropertyOrEmpty(u"Type") == u"Command"; }

}  // namespace

namespace cmdmgr_detail {

// Empties the set before anything can fail, so a caller never sees content left from an earlier
// read.
bool ReadCOMSet(IKXPropertySet* source, CKXAxPropertySet& set) {
    set.Reset();
    if (!source) return false;
    BSTR text;
    if (FAILED(source->EncodeAsString(&text))) return false;
    return set.DecodeFromString(text.Text());
}

// The set is handed out only when its content was written too, so a non-null result is never a
// half-made, empty set.
ComPtr<IKXPropertySet> NewCOMSet(IKXApp* application, const CKXAxPropertySet& set) {
    ComPtr<IKXPropertySet> created;
    if (!application || FAILED(application->NewPropertySet(created.Receive())) || !created) return nullptr;
    if (!WriteCOMSet(set, created.Get())) return nullptr;
    return created;
}

bool WriteCOMSet(const CKXAxPropertySet& set, IKXPropertySet* target) {
    if (!target) return false;
    std::u16string text;
    // Encodes into a local text first, so a failed encoding leaves the target as it was.
    if (!set.EncodeAsString(text, false)) return false;
    return SUCCEEDED(target->DecodeFromString(BSTR(text)));
}

}  // namespace cmdmgr_detail

using cmdmgr_detail::NewCOMSet;
using cmdmgr_detail::ReadCOMSet;

CKXCmdMgr::CKXCmdMgr(CKXCoCommandManager& owner) : m_owner(owner) {}

CKXCmdMgr::~CKXCmdMgr() = default;

void CKXCmdMgr::SetApplication(IKXApp* application) {
    // Expects one application at a time: a second call needs ReleaseApplication in between. A null
    // application changes nothing.
    KX_ASSERT(!m_spApp && application);
    if (!application) return;
    m_spApp = application;
    KX_ASSERT(!m_spTimer);
    m_spTimer.Reset();
    // The timer is optional: when the application gives none, the table still works and GetTimer
    // returns null.
    if (FAILED(application->GetTimer(m_spTimer.Receive()))) m_spTimer.Reset();
}

// Drops what came from the application before the application itself. Afterwards nothing can run
// and the command service can't be fetched again, but plain names are still answered from the
// stored state sets. It may be called while a command is running, which is why the running methods
// hold their own references.
void CKXCmdMgr::ReleaseApplication() {
    m_spCmdService.Reset();
    m_spTimer.Reset();
    m_spApp.Reset();
}

bool CKXCmdMgr::ParseInlineCommand(std::u16string_view command, CKXAxPropertySet& inlineSet) {
    inlineSet.Reset();
    // An "@" text that doesn't decode also gives false, and ProcessCommand then handles it as a
    // plain name.
    if (command.starts_with(u'@')) return inlineSet.DecodeFromString(command);
    if (!command.starts_with(u'*')) return false;
    size_t field = 0;
    size_t position = 0;
    while (field < std::size(kStarFields)) {
        // Skips a whole run of stars, so "**" is one separator and an empty field in the middle
        // has to be written as a blank. For example, "*Browser Applet* *Refresh" gives Target
        // "Browser Applet", Service "" (the blank, trimmed) and Method "Refresh"; the next search
        // finds nothing, so Applet is set empty and the loop ends.
        const size_t start = command.find_first_not_of(u'*', position);
        if (start == std::u16string_view::npos) {
            // The text has ended: the next field is empty and the later ones are absent.
            inlineSet.SetProperty(kStarFields[field], u"");
            break;
        }
        // Without a closing star find returns npos, and the minimum turns that into the end of the
        // text, which the next search can start from.
        const size_t end = std::min(command.find(u'*', start), command.size());
        inlineSet.SetProperty(kStarFields[field++], Trim(command.substr(start, end - start)));
        position = end;
    }
    return true;
}

bool CKXCmdMgr::ProcessCommand(std::u16string_view command, bool invoke) {
    CKXAxPropertySet inlineSet;
    if (!ParseInlineCommand(command, inlineSet)) return ProcessPlainCommand(command, invoke);
    return ProcessInlineCommand(command, inlineSet, invoke);
}

bool CKXCmdMgr::GetCommandDefinition(std::u16string_view command, CKXAxPropertySet& definition) const {
    const CKXAxPropertySet& source = Contains(command, u"#") ? m_stateEx : m_stateExToolBar;
    const int index = source.FindChildByType(command, 0);
    // The commands are children whose type is the command text. When there is none, the definition
    // is left untouched, so callers pass a fresh set and read a missing definition as empty
    // properties.
    if (index < 0) return false;
    definition.Copy(*source.GetConstChild(index));
    return true;
}

void CKXCmdMgr::BuildCommandInput(std::u16string_view command, const CKXAxPropertySet* inlineSet,
                                  CKXAxPropertySet& input) const {
    input.Reset();
    // Stored inputs are looked up by the full command text. The m_flags entry wins and is
    // completed below; the toolbar entry is used only when m_flags has none.
    if (const int index = m_flags.FindChildByType(command, 0); index >= 0) {
        input.Copy(*m_flags.GetConstChild(index));
    } else if (const int toolbarIndex = m_flagsToolBar.FindChildByType(command, 0); toolbarIndex >= 0) {
        // The toolbar's input is complete as the web engine sent it.
        input.Copy(*m_flagsToolBar.GetConstChild(toolbarIndex));
        return;
    }
    // A batch command runs with just its stored input, or an empty one, and gets no "Command"
    // property.
    if (Contains(command, u"#")) return;
    input.SetProperty(u"Command", command);
    if (!inlineSet) return;
    std::u16string value;
    // An empty argument isn't written, so one that came with the stored input survives.
    if (inlineSet->GetProperty(u"Method Argument", value) && !value.empty()) {
        input.SetProperty(u"Method Argument", value);
    }
    const std::u16string dx = inlineSet->GetPropertyOrEmpty(u"dx");
    const std::u16string dy = inlineSet->GetPropertyOrEmpty(u"dy");
    // The size counts only as a pair: dx "600" and dy "400" set ZORW to 600 and ZORH to 400, while
    // dx alone sets none of the three properties.
    if (!dx.empty() && !dy.empty()) {
        input.SetProperty(u"ZORSP", u"true");
        input.SetProperty(u"ZORW", dx);
        input.SetProperty(u"ZORH", dy);
    }
}

bool CKXCmdMgr::ProcessPlainCommand(std::u16string_view command, bool invoke) {
    if (!invoke) {
        std::u16string state;
        // The toolbar state is asked first and decides even when it says "false"; m_state is read
        // only if the toolbar doesn't know the name. A command unknown to both can't run, and
        // neither can one whose value isn't exactly "true".
        if (m_stateToolBar.GetProperty(command, state) || m_state.GetProperty(command, state)) {
            return state == u"true";
        }
        return false;
    }

    KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, u"Processing command [%s]\n", command);
    // The command may leave the page, whose manager lets go of the application meanwhile.
    const ComPtr<IKXApp> application = m_spApp;
    if (!application) return false;
    CKXAxPropertySet definition;
    GetCommandDefinition(command, definition);
    // A definition that names a delegate applet bypasses the command service: the applet is made
    // active and its method is called with an empty input. If the applet can't be found or
    // activated, the command fails and doesn't fall back to the service.
    if (const std::u16string delegate = definition.GetPropertyOrEmpty(u"DelegateApplet"); !delegate.empty()) {
        ComPtr<IKXView> view;
        ComPtr<IKXApplet> applet;
        if (FAILED(application->GetMainView(view.Receive())) || !view ||
            FAILED(view->GetApplet(BSTR(delegate), applet.Receive())) || !applet) {
            KX_ASSERT_FAILED_MSG(u"Failed to get applet to delegate to!");
            return false;
        }
        BSTR name;
        (void)applet->GetName(&name);
        VARIANT_BOOL activated = VARIANT_FALSE;
        if (FAILED(view->SetActiveAppletByName(name, VARIANT_FALSE, &activated)) ||
            activated != VARIANT_TRUE) {
            return false;
        }
        const ComPtr<IKXPropertySet> input = NewCOMSet(application.Get(), CKXAxPropertySet());
        VARIANT_BOOL succeeded = VARIANT_FALSE;
        return SUCCEEDED(applet->InvokeMethod(BSTR(definition.GetPropertyOrEmpty(u"DelegateMethod")),
                                              input.Get(), &succeeded)) &&
               succeeded == VARIANT_TRUE;
    }

    // Fetches the service into m_spCmdService, which the error check after the call reads.
    GetCommandService();
    ComPtr<IKXView> view;
    ComPtr<IKXApplet> active;
    if (SUCCEEDED(application->GetMainView(view.Receive())) && view &&
        SUCCEEDED(view->GetActiveApplet(active.Receive())) && active) {
        VARIANT_BOOL committed = VARIANT_TRUE;
        // Lets the active applet commit its pending work before the command runs. Only a
        // successful call that answers false stops the command; with no view, no active applet or
        // a failed call it goes on.
        if (SUCCEEDED(active->InvokeMethod(BSTR(u"ImplicitCommit"), nullptr, &committed)) &&
            committed == VARIANT_FALSE) {
            return false;
        }
    }
    CKXAxPropertySet input;
    BuildCommandInput(command, nullptr, input);
    CKXAxPropertySet reply;
    bool succeeded = CallCmdMgrService(command, input, reply);
    if (succeeded) {
        VARIANT_BOOL errors = VARIANT_FALSE;
        // A call that went through can still have left error messages on the service or the
        // application, and either turns the result into a failure. The member is tested again
        // because the command may have led to ReleaseApplication, which clears it.
        if (m_spCmdService && SUCCEEDED(m_spCmdService->HasErrorMsg(&errors)) && errors == VARIANT_TRUE) {
            succeeded = false;
        }
        if (SUCCEEDED(application->HasErrorMsg(&errors)) && errors == VARIANT_TRUE) succeeded = false;
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, succeeded ? u"\tSucceeded\n" : u"\tFailed...\n");
    // The outcome, so that a caller of InvokeCommand learns whether the command ran.
    return succeeded;
}

bool CKXCmdMgr::ProcessInlineCommand(std::u16string_view command, const CKXAxPropertySet& inlineSet,
                                     bool invoke) {
    CKXAxPropertySet input;
    // A question needs no input, only the routing fields, so the set stays empty then.
    if (invoke) BuildCommandInput(command, &inlineSet, input);
    const std::u16string target = inlineSet.GetPropertyOrEmpty(u"Target");
    std::u16string applet = inlineSet.GetPropertyOrEmpty(u"Applet");
    const std::u16string service = inlineSet.GetPropertyOrEmpty(u"Service");
    const std::u16string method = inlineSet.GetPropertyOrEmpty(u"Method");
    // The method may leave the page, whose manager lets go of the application meanwhile.
    const ComPtr<IKXApp> application = m_spApp;
    if (method.empty() || target.empty() || !application) return false;
    // A browser applet command without an applet name means the active applet. With target
    // "Browser Applet", Service "" and Applet "", the name of the active applet is filled in and
    // the applet branch below is taken; without an active applet the command can't run.
    if (applet.empty() && (target == kBrowserApplet || !service.empty())) applet = GetActiveAppletName();
    if (target == kBrowserApplet && applet.empty()) return false;

    std::u16string inputText;
    input.EncodeAsString(inputText, false);
    // Shows the errors the called object collected; answers whether it had none.
    const auto checkErrors = [](IKXObjectBase& object) {
        VARIANT_BOOL errors = VARIANT_FALSE;
        if (SUCCEEDED(object.HasErrorMsg(&errors)) && errors == VARIANT_TRUE) {
            KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, u"\tFailed...\n");
            (void)object.ProcessError();
            return;
        }
        KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, u"\tSucceeded\n");
    };

    // The routing depends on which names are filled: neither service nor applet means a method of
    // the application, an applet alone means that applet, and a service name takes precedence over
    // an applet. Each branch asks CanInvokeMethod first, and a question returns right after that
    // answer.
    if (service.empty() && applet.empty()) {
        VARIANT_BOOL allowed = VARIANT_FALSE;
        if (FAILED(application->CanInvokeMethod(BSTR(method), &allowed)) || allowed != VARIANT_TRUE)
            return false;
        if (!invoke) return true;
        KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, u"\tApplication Method [%s]\n", method);
        const ComPtr<IKXPropertySet> methodInput = NewCOMSet(application.Get(), input);
        VARIANT_BOOL succeeded = VARIANT_FALSE;
        const HRESULT hr = application->InvokeMethod(BSTR(method), methodInput.Get(), &succeeded);
        checkErrors(*application);
        return SUCCEEDED(hr) && succeeded == VARIANT_TRUE;
    }

    if (service.empty()) {
        ComPtr<IKXView> view;
        ComPtr<IKXApplet> found;
        if (FAILED(application->GetMainView(view.Receive())) || !view ||
            FAILED(view->GetApplet(BSTR(applet), found.Receive())) || !found) {
            return false;
        }
        VARIANT_BOOL allowed = VARIANT_FALSE;
        if (FAILED(found->CanInvokeMethod(BSTR(method), &allowed)) || allowed != VARIANT_TRUE) return false;
        if (!invoke) return true;
        KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, u"\tApplet Method [%s:%s]\n", applet, method);
        // An applet gets the input as one encoded text in the property ZORIPS, unlike the
        // application and services, which get the properties themselves.
        CKXAxPropertySet wrapped;
        wrapped.SetProperty(u"ZORIPS", inputText);
        const ComPtr<IKXPropertySet> methodInput = NewCOMSet(application.Get(), wrapped);
        VARIANT_BOOL succeeded = VARIANT_FALSE;
        const HRESULT hr = found->InvokeMethod(BSTR(method), methodInput.Get(), &succeeded);
        checkErrors(*found);
        return SUCCEEDED(hr) && succeeded == VARIANT_TRUE;
    }

    ComPtr<IKXService> businessService;
    if (FAILED(application->GetService(BSTR(service), businessService.Receive())) || !businessService)
        return false;
    // Starts as false, so the method is refused unless the service explicitly allows it.
    VARIANT_BOOL allowed = VARIANT_FALSE;
    if (FAILED(businessService->CanInvokeMethod(BSTR(method), &allowed))) return false;
    if (allowed != VARIANT_TRUE) return false;
    if (!invoke) return true;
    KX_TRACE(TRACE_INFO, TRACE_AREA_CMDMGR, u"\tService Method [%s:%s]\n", service, method);
    const ComPtr<IKXPropertySet> methodInput = NewCOMSet(application.Get(), input);
    ComPtr<IKXPropertySet> ignoredReply;
    (void)businessService->InvokeMethod(BSTR(method), methodInput.Get(), ignoredReply.Receive());
    checkErrors(*businessService);
    return true;
}

IKXService* CKXCmdMgr::GetCommandService() {
    // Fetched on first use and kept until ReleaseApplication. A failed fetch leaves the member
    // null, so the next call tries again. The returned pointer is borrowed: a caller that makes
    // calls through it holds its own reference.
    if (!m_spCmdService && m_spApp &&
        FAILED(m_spApp->GetService(BSTR(kCommandService), m_spCmdService.Receive()))) {
        m_spCmdService.Reset();
    }
    return m_spCmdService.Get();
}

bool CKXCmdMgr::CallCmdMgrService(std::u16string_view method, CKXAxPropertySet& input,
                                  CKXAxPropertySet& output) {
    output.Reset();
    // Local references keep both objects alive through the call, even if it makes the page unload
    // and ReleaseApplication clears the members.
    const ComPtr<IKXApp> application = m_spApp;
    const ComPtr<IKXService> service(GetCommandService());
    if (!application || !service) return false;
    // Adds to the caller's input set, so callers pass one they don't need unchanged. The test is
    // on the method name: "BatchCanInvoke" gets these two properties although the names it asks
    // about contain "#".
    if (!Contains(method, u"#")) {
        input.SetProperty(u"ZORJI", u"false");
        input.SetProperty(u"ZORDIC", u"true");
    }
    const ComPtr<IKXPropertySet> serviceInput = NewCOMSet(application.Get(), input);
    ComPtr<IKXPropertySet> reply;
    if (FAILED(service->InvokeMethod(BSTR(method), serviceInput.Get(), reply.Receive())) || !reply)
        return false;
    CKXAxPropertySet whole;
    if (!ReadCOMSet(reply.Get(), whole)) return false;
    // Callers see the content in the same place whether or not the reply wraps it in a "ResultSet"
    // child.
    if (const int index = whole.FindChildByType(u"ResultSet", 0); index >= 0) {
        output.Copy(*whole.GetConstChild(index));
    } else {
        output.MoveData(whole);
    }
    return true;
}

std::u16string CKXCmdMgr::GetActiveAppletName() {
    ComPtr<IKXView> view;
    ComPtr<IKXApplet> active;
    if (!m_spApp || FAILED(m_spApp->GetMainView(view.Receive())) || !view ||
        FAILED(view->GetActiveApplet(active.Receive())) || !active) {
        return {};
    }
    BSTR name;
    if (FAILED(active->GetName(&name))) return {};
    return name.Text();
}

bool CKXCmdMgr::PrepareGlobalMenu(CKXAxPropertySet& menu) {
    // The sources are tried in order: the cache, then the menu passed in, then the command
    // service. A filled cache therefore replaces what the caller passed. A reply without children
    // leaves the cache counting as empty, so the next call asks the service again.
    if (m_globalMenuCache.GetChildCount() > 0) {
        menu.Copy(m_globalMenuCache);
    } else if (menu.GetChildCount() > 0) {
        m_globalMenuCache.Copy(menu);
    } else {
        CKXAxPropertySet input;
        CKXAxPropertySet reply;
        if (!CallCmdMgrService(u"PrepareGlobalMenu", input, reply)) return false;
        m_globalMenuCache.Copy(reply);
        menu.Copy(reply);
    }
    // Runs for all three sources, so a menu taken from the cache registers its keys as well. A
    // menu without this child leaves the earlier accelerators in force.
    if (const int index = menu.FindChildByType(u"Accelerators", 0); index >= 0) {
        m_accelerators.Copy(*menu.GetConstChild(index));
        LoadAccelerators(m_accelerators);
    }
    if (const int index = menu.FindChildByType(u"BaseAccelerators", 0); index >= 0) {
        m_baseAccelerators.Copy(*menu.GetConstChild(index));
        LoadBaseAccelerators(m_baseAccelerators);
    }
    return true;
}

bool CKXCmdMgr::PrepareAppletMenu(std::u16string_view applet, CKXAxPropertySet& menu) {
    menu.Reset();
    if (!m_spApp) return false;
    ComPtr<IKXView> view;
    ComPtr<IKXApplet> found;
    if (FAILED(m_spApp->GetMainView(view.Receive())) || !view ||
        FAILED(view->GetApplet(BSTR(applet), found.Receive())) || !found) {
        return false;
    }
    ComPtr<IKXApplet> active;
    if (FAILED(view->GetActiveApplet(active.Receive()))) active.Reset();
    // COM promises object identity only for IUnknown pointers, so the applets are compared through
    // that interface. When no applet is active, the pointers differ and the applet is told of the
    // focus.
    if (ComPtr<IUnknown>(found.Get()) != ComPtr<IUnknown>(active.Get())) {
        VARIANT_BOOL focused = VARIANT_TRUE;
        // Only an explicit false from the applet refuses the menu; a failed call doesn't.
        if (SUCCEEDED(found->InvokeMethod(BSTR(u"OnFocus"), nullptr, &focused)) && focused == VARIANT_FALSE) {
            return false;
        }
    }

    if (const int index = m_appletMenuCache.FindChildByType(applet, 0); index >= 0) {
        menu.Copy(*m_appletMenuCache.GetConstChild(index));
    } else {
        CKXAxPropertySet input;
        input.SetProperty(u"Name", applet);
        CKXAxPropertySet reply;
        if (!CallCmdMgrService(u"PrepareAppletMenu", input, reply)) return false;
        // Makes room before adding: with 25 menus held, a 26th applet drops child 0 and the count
        // returns to 25. A cache hit doesn't move its entry, so recent use doesn't protect a menu.
        if (m_appletMenuCache.GetChildCount() >= kAppletMenuCacheSize) m_appletMenuCache.RemoveChild(0);
        m_appletMenuCache.AddChild(reply)->SetType(applet);
        menu.Copy(reply);
    }
    // The states go into the caller's copy after caching. The cached menu stays without them, and
    // they are worked out anew on each call, cache hit or not.
    UpdateMenuStates(menu);
    return true;
}

bool CKXCmdMgr::PrepareLinkMenu(std::u16string_view toolbar, std::u16string_view menu,
                                std::u16string_view menuCommand, CKXAxPropertySet& linkMenu) {
    CKXAxPropertySet input;
    input.SetProperty(u"ZORToolbar", toolbar);
    input.SetProperty(u"ZORMenu", menu);
    // The property is left out, not sent empty, when the caller names no menu command.
    if (!menuCommand.empty()) input.SetProperty(u"ZORMenuCmd", menuCommand);
    return CallCmdMgrService(u"PrepareLinkMenu", input, linkMenu);
}

void CKXCmdMgr::UpdateMenuStates(CKXAxPropertySet& menu) {
    CKXAxPropertySet batch;
    ForEachNode(menu, [&batch](CKXAxPropertySet& item) {
        const std::u16string command = item.GetPropertyOrEmpty(u"Command");
        // Gathers the batch commands of the whole tree as property names with empty values, so one
        // service call asks about all of them instead of one call per item.
        if (IsCommandItem(item) && Contains(command, u"#")) batch.SetProperty(command, u"");
    });
    CKXAxPropertySet answers;
    // Has to come before the second pass, which reads m_state through ProcessCommand. If the call
    // fails, the earlier states stay and the items show those.
    if (CallCmdMgrService(u"BatchCanInvoke", batch, answers)) CopyBatchStates(answers, m_state);

    ForEachNode(menu, [this](CKXAxPropertySet& item) {
        if (!IsCommandItem(item)) return;
        const std::u16string command = item.GetPropertyOrEmpty(u"Command");
        item.SetProperty(u"Enabled", ProcessCommand(command, false) ? u"true" : u"false");
        CKXAxPropertySet definition;
        // Without a definition the set stays empty, and "Checked" is then written as an empty
        // value.
        GetCommandDefinition(command, definition);
        item.SetProperty(u"Checked", definition.GetPropertyOrEmpty(u"Checked"));
    });
}

void CKXCmdMgr::CopyBatchStates(const CKXAxPropertySet& source, CKXAxPropertySet& state) {
    std::u16string name;
    std::u16string value;
    CKXAxPropertySet::Position position{};
    // The first argument starts the walk when true and continues it from the position when false.
    for (bool more = source.GetNextProperty(true, name, value, position); more;
         more = source.GetNextProperty(false, name, value, position)) {
        // Merges rather than replaces: names that the source lacks keep their state, and
        // properties not starting with "#" are skipped.
        if (name.starts_with(u'#')) state.SetProperty(name, value);
    }
}

void CKXCmdMgr::ProcessNotifications(const CKXAxPropertySet& notifications) {
    if (notifications.GetPropertyOrEmpty(u"RefreshToolbar") == u"true" && m_spApp)
        (void)m_spApp->SetRefreshTB();
    for (int i = 0; i < notifications.GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *notifications.GetConstChild(i);
        const std::u16string type = child.GetType();
        if (type == u"StateToolBar") {
            // The toolbar sets and the global menu are replaced whole by each notification, while
            // "State", "StateEx" and "Flags" add to what is stored.
            m_stateToolBar.Copy(child);
        } else if (type == u"StateExToolBar") {
            m_stateExToolBar.Copy(child);
        } else if (type == u"FlagsToolBar") {
            m_flagsToolBar.Copy(child);
        } else if (type == u"GlobalMenu") {
            // Changes only the cache; accelerators inside the new menu take effect at the next
            // PrepareGlobalMenu.
            m_globalMenuCache.Copy(child);
        } else if (type == u"Accelerators") {
            MergeAppletAccelerators(child);
        } else if (type == u"State") {
            CopyBatchStates(child, m_state);
        } else if (type == u"StateEx") {
            for (int j = 0; j < child.GetChildCount(); ++j) {
                const CKXAxPropertySet& definition = *child.GetConstChild(j);
                // Keeps one definition per command: a known type is overwritten in place and a new
                // one is added, so the lookup in GetCommandDefinition finds the latest.
                const int existing = m_stateEx.FindChildByType(definition.GetType(), 0);
                if (existing >= 0) {
                    m_stateEx.GetChild(existing)->Copy(definition);
                } else {
                    m_stateEx.AddChild(definition);
                }
            }
        } else if (type == u"Flags") {
            // A lookup takes the first child of a type, so an earlier input of a command stays in force.
            for (int j = 0; j < child.GetChildCount(); ++j)
                m_flags.AddChild(*child.GetConstChild(j));
        }
    }
}

void CKXCmdMgr::UpdateBatchMethods(const CKXAxPropertySet& methods) {
    // Clearing first makes this a replacement, unlike a "State" notification: a batch command
    // missing from the new set loses its state and counts as not runnable unless the toolbar state
    // knows it.
    m_state.Reset();
    CopyBatchStates(methods, m_state);
}
