// The applet's methods: the public entry with its script events and timing, the methods the client runs
// itself, the "InvokeMethod" request and the reaction to its reply, the permission question, the values
// that travel with a request, a control's method, the long-operation step and the server notifications
// that reach the applet.
#include <algorithm>
#include <array>
#include <optional>

#include "app/axapp.h"
#include "busdata/axbusobj.h"
#include "busdata/axfield.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "platform/base/environment.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/kernel/system_info.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace {

using platform::EqualsNoCase;

// The tree's methods carry no row keys: the tree control names its item itself.
constexpr std::array<std::u16string_view, 5> kTreeMethods = {
    u"CollapseTreeItem", u"ExpandTreeItem", u"NextTreeItem", u"PreviousTreeItem", u"SelectTreeItem"};

// The methods that leave the record, and so must first close the applet's open attachment copies.
constexpr std::array<std::u16string_view, 19> kRecordLeavingMethods = {
    u"WriteRecord",      u"GotoPrevious",       u"GotoNext",       u"GotoPreviousSet", u"GotoNextSet",
    u"GotoFirstSet",     u"GotoLastSet",        u"NewRecord",      u"CopyRecord",      u"NewQuery",
    u"ExecuteQuery",     u"NewFileAttachment",  u"ShowUrlPopup",   u"SortAscending",   u"SortDescending",
    u"ColumnsDisplayed", u"ToggleListRowCount", u"OnGenerateHTML", u"RefineQuery"};

// The long-operation dialog: its caption and the id of its text.
constexpr std::u16string_view kProgressCaption = u"Please wait...";
constexpr int kProgressTextId = 223;

// The comparison is case-sensitive, so "newrecord" matches none of the lists, while InvokeMethod
// recognises ImplicitCommit in either case.
template <size_t N>
bool IsOneOf(std::u16string_view method, const std::array<std::u16string_view, N>& methods) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// An empty text, and so a flag the server sent without a value, counts as off, like everything
// else except "1", "Y" and "y".
bool IsNotificationFlag(std::u16string_view text) { return text == u"1" || text == u"Y" || text == u"y"; }

// The Windows user as "domain\user", as the collaboration method sends it; empty without a user.
std::u16string WindowsUserName() {
    const std::u16string user = platform::CurrentSystemInfo().UserName();
    if (user.empty()) return {};
    const std::optional<std::u16string> domain = platform::CurrentEnvironment().Get(u"USERDOMAIN");
    // Domain "SALES" with user "jdoe" gives "SALES\jdoe". When the variable is missing, empty or
    // has 256 characters or more, the bare user name is returned instead.
    if (domain && !domain->empty() && domain->size() < 256) return *domain + u"\\" + user;
    return user;
}

}  // namespace

// Wraps DoInvokeMethod in the script events and the timing marks. The result starts as true, so a
// method that the page's script cancels is reported as handled, while an event that could not be
// asked makes the result false. Internal calls that need the events, such as the commit before
// GotoView, come through here; calls that must not repeat them go to DoInvokeMethod directly.
bool CKXAxApplet::InvokeMethod(std::u16string_view method, CKXAxPropertySet& input) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApplet::InvokeMethod() Method[%s]\n", method);
    CKXAxApp& app = GetAxApp();
    // Object info that the method's requests bring waits until the method is over.
    const CKXAxApp::ObjectCall call(app);
    app.SetPuloIdActive(true);
    TimeInvokeMethod(u"", m_name, method, u"Begin InvokeMethod");

    bool result = true;
    // While the view holds an invoke command, ImplicitCommit is skipped without any script event
    // and still returns true. Callers that commit first and then go on, such as GotoView, are
    // therefore not stopped by it.
    const bool loadCommandPending = m_pView && !m_pView->GetInvokeCommand().empty();
    if (!(EqualsNoCase(method, u"ImplicitCommit") && loadCommandPending)) {
        // The mark is set before the pre-invoke event, so the script sees the same input that the
        // request will carry.
        MarkCancelable(method, input);
        bool cancelled = false;
        if (!FireOnPreInvokeMethod(method, input, cancelled)) {
            KX_TRACE(
                TRACE_ERROR, TRACE_AREA_OM,
                u"CKXAxApplet::InvokeMethod() Method[%s] is refused: the applet's shadow cannot be asked "
                u"while the page's script task is past its deadline\n",
                method);
            result = false;
        } else if (!cancelled) {
            result = DoInvokeMethod(method, input);
            // The second event fires only after success. It gets the same input object, which by
            // now may also hold the field values that DoInvokeMethod added for the request.
            if (result) FireOnInvokeMethod(method, input);
        }
    }

    TimeInvokeMethod(u" ", m_name, method, u"Finished InvokeMethod");
    return result;
}

void CKXAxApplet::MarkCancelable(std::u16string_view method, CKXAxPropertySet& input) {
    if (!m_bNoQueryCancel && m_cancelableMethodMap.Find(method)) input.SetProperty(u"crpc", u"1");
}

// Runs in stages whose order matters: the user's confirmation, the methods that end on the client,
// the checks that can still refuse, the taking of the active field's text, the collecting of
// values, and last the request and its reply. An early return before the request means that this
// method sent nothing for it. ShowLongOperationProgress calls this again for each further round.
bool CKXAxApplet::DoInvokeMethod(std::u16string_view method, CKXAxPropertySet& input) {
    // Taken before anything runs, because the steps below can change m_pActiveControl. Both a
    // declined method and HandleReply use it to put the focus back where the user was.
    CKXAxControl* const activeAtEntry = m_pActiveControl;
    CKXAxApp& app = GetAxApp();

    // A method the user declines did not run: nothing was sent, and nobody may take it for done.
    if (!ConfirmMethod(method)) {
        RestoreFocus(activeAtEntry);
        return false;
    }

    // The methods the client runs itself.
    if (method == u"OnFocus") {
        // Read before SetActiveApplet changes the answer. A repeated OnFocus on the active applet
        // is therefore neither recorded again nor allowed to pull the focus to the default
        // control.
        const bool wasActive = IsActiveApplet();
        if (!wasActive && app.IsRecordingEnabled()) {
            CKXAxPropertySet arguments;
            (void)app.FireRecorderEvent(REQID_SETFOCUS, this, OBJTYPE_APPLET, &arguments);
        }
        const bool activated = m_pView && m_pView->SetActiveApplet(this, false);
        if (activated && !wasActive) {
            m_bFocusDefaultControl = true;
            FocusModeButton(false);
        }
        return activated;
    }
    if (method == u"LoseFocus") return m_pView && m_pView->SetActiveApplet(nullptr, false);
    if (method == u"ShowContextMenu") {
        std::u16string x;
        std::u16string y;
        input.GetProperty(u"X", x);
        input.GetProperty(u"Y", y);
        return ShowContextMenu(platform::ParseLeadingInt32(x), platform::ParseLeadingInt32(y));
    }
    if (method == u"OnEnterKey") return OnEnterKey();
    if (method == u"OnEscapeKey") return OnEscapeKey();
    if (method == u"ImplicitCommit") return PostChangeToBC(true, u"", false);
    if (method == u"FocusDefaultControl") {
        (void)SetActiveCtrlValue();
        m_bFocusDefaultControl = true;
        FocusModeButton(false);
        return true;
    }

    // Everything else may go to the web engine.
    if (method == u"Collaboration") {
        // The property is added only when there is a user name, so the request never carries an
        // empty one from here.
        if (const std::u16string user = WindowsUserName(); !user.empty())
            input.SetProperty(u"WinUserName", user);
    }
    // The flag is raised before the outcome is known. If the reply is an error, HandleReply lowers
    // it again and the focus returns to the control the user was on.
    if (method == u"UndoQuery" || method == u"ExecuteQuery" || method == u"UndoRecord")
        m_bFocusDefaultControl = true;
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    // In query state, EditField on a control whose popup type is "Mvg" ends here as a success and
    // no request is sent. Outside a query the same method goes on to the web engine.
    if (method == u"EditField" && m_pActiveControl && m_pActiveControl->m_popupAppletType == u"Mvg" &&
        inQuery) {
        m_bIgnoreBlur = false;
        return true;
    }
    if (method == u"EditPopup") {
        (void)ShowEditPopup();
        return true;
    }
    // A call without a "control" value succeeds without embedding anything. If the active control
    // is of another type, the method is treated like any other and goes to the web engine.
    if (method == u"RTCEmbedObject" && m_pActiveControl && m_pActiveControl->m_uiType == u"JRTCEmbedded") {
        std::u16string control;
        input.GetProperty(u"control", control);
        return control.empty() || EmbedRTCObject(control);
    }
    // Stands ahead of the row change and the taking of the field's text, so when the files cannot
    // be closed there is no row to put back.
    if (HasOpenFiles() && !CloseFilesForMethod(method)) return false;
    // A cached list answers at once, without a request. On a miss the method goes on and the web
    // engine is asked.
    if (method == u"GetQuickPickInfo" && FillQuickPickFromCache(input)) return true;
    // There is no return here: the client's cache is emptied and the method still goes to the web
    // engine.
    if (method == u"ClearLOVCache") app.ClearStaticPickCache();
    if (method == u"Drilldown") {
        std::u16string field;
        if (!input.GetProperty(u"ZORField", field)) return false;
    }
    // The last set's row is unknown until the reply tells it. A move that does not happen (a field the user
    // must mend first, a refusal while a new record is unsaved) leaves the row the user is on, which the
    // navigation buttons follow.
    CKXAxBusComp* const movedBusComp = method == u"GotoLastSet" ? m_pBusComp : nullptr;
    const int32_t rowAtEntry = movedBusComp ? movedBusComp->GetCurRowNum() : -1;
    if (movedBusComp) movedBusComp->SetCurRowNum(-1);
    // Puts the old row back only if nobody has set another one. With row 3 at entry, a refused
    // move finds -1 and restores 3; if the reply has already set 7, then 7 stays. The pointer
    // comparison keeps the old number from being written into a different business component that
    // took its place during the call.
    const auto keepRow = [&] {
        if (movedBusComp && m_pBusComp == movedBusComp && movedBusComp->GetCurRowNum() == -1)
            movedBusComp->SetCurRowNum(rowAtEntry);
    };
    if (method == u"NewFileAttachment") return NewFileAttachment();
    if (method == u"ToggleTo" || method == u"ColumnsDisplayed") UpdateLayoutCacheability(method);
    // A method that needs the field's text takes it into the business component first; without an
    // active control there is no text to take.
    if (method != u"GetQuickPickInfo" && method != u"EditField" && m_pActiveControl &&
        !LeaveField(m_pActiveControl, true)) {
        keepRow();
        (void)SetActiveControl(m_pActiveControl);
        // The refused field has been made active again so that the user can correct its text, and
        // no request has been sent.
        return false;
    }
    // With dedup enabled, unsaved changes are written before the new record or query starts. A
    // true from WriteBeforeNew ends the method here, because the write failed or brought a new
    // page.
    if ((method == u"NewRecord" || method == u"NewQuery") && app.IsDedupEnabled() && WriteBeforeNew())
        return true;
    // Must follow LeaveField, which moves the active field's text into the business component;
    // collected earlier, the values would miss that last edit.
    AddRequestValues(input);
    // The current record is committed before the view changes, and a failed commit keeps the user
    // in this view. The call goes through the public entry, so the commit has its own script
    // events and timing.
    if (method == u"GotoView" && !InvokeMethod(u"ImplicitCommit", input)) return false;
    if ((method == u"Collapse" || method == u"Expand") && m_pActiveControl) {
        std::u16string row;
        input.GetProperty(u"ZORR", row);
        // When the toggled row is not the active one, the active control's entry is overwritten
        // with what GetControlValue returns, replacing any screen text GetControlValues put there.
        // With m_activeRow 2, a ZORR of "4" replaces the entry and a ZORR of "2" leaves it.
        if (platform::ParseLeadingInt32(row) != m_activeRow) {
            std::u16string value;
            GetControlValue(m_pActiveControl, true, value);
            input.SetProperty(m_pActiveControl->GetInputName(), value);
        }
    }

    CKXAxPropertySet reply;
    {
        // The request brings what the user changed on the active record (AddRequestValues): its reply loses
        // nothing the user must hear of. A request of the applet's own that brings none (a list's layout, a
        // bookmark) settles nothing.
        const CKXAxBusComp::UpdatesCarried carried(m_pBusComp);
        (void)SendInvokeMethod(method, input, reply);
    }
    // The send's own result is not needed: a reply without a Status takes the error path in
    // HandleReply.
    const bool done = HandleReply(method, input, reply, activeAtEntry);
    if (!done) keepRow();
    return done;
}

// Turns the reply's Status into the method's result and the next focus. The statuses that it knows
// return from their own branch; with an unknown one the method falls through to the business
// component at the end. The flags set on the way, such as m_bShowNewPage, tell later steps what
// the reply asked for.
bool CKXAxApplet::HandleReply(std::u16string_view method, CKXAxPropertySet& input, CKXAxPropertySet& reply,
                              CKXAxControl* activeAtEntry) {
    std::u16string status;
    reply.GetProperty(u"Status", status);

    // An empty Status counts as an error, so a request without a usable answer is not taken for
    // done.
    if (status == u"Error" || status.empty()) {
        m_bFocusDefaultControl = false;
        ProcessError();
        if (activeAtEntry) {
            // A combo box that failed in PostChanges is the one case where the focus is not put
            // back on the control from which the method started.
            if (!(activeAtEntry->m_uiType == u"JComboBox" && method == u"PostChanges"))
                FocusControlOrButton(*activeAtEntry);
        } else if (!m_bClosed && !m_bHasCC) {
            (void)SetDefaultFocus();
        }
        return false;
    }
    if (status == u"NewPage" || status == u"NewPopup") {
        // A new page takes the focus from any applet, but a popup does so only when this applet
        // has a parent applet.
        if (status == u"NewPage" || m_pParentApplet) OnLoseFocus();
        // WriteBeforeNew clears this flag before its write and reads it afterwards, to learn
        // whether the write led to another page.
        m_bShowNewPage = true;
        return true;
    }
    if (status == u"DownloadFile") {
        const bool downloaded = DownloadFile(reply);
        if (!downloaded) ProcessError();
        return downloaded;
    }
    if (status == u"RefreshLayout") {
        m_bReInitShadow = true;
        OnLoseFocus();
        return true;
    }
    if (status == u"NewLayout") {
        OnLoseFocus();
        m_bNewLayout = true;
        return true;
    }
    if (status == u"Completed") {
        // After a new record the focus goes to the control listed under "New" in the mode map, or
        // to the default one when the map has no name. An applet with a custom control is left
        // alone.
        if ((method == u"NewRecord" || method == u"CreateRecord") && !m_bHasCC) {
            const std::u16string* control = m_modeDefaultControlMap.Find(u"New");
            if (control && !control->empty()) {
                FocusControlOrButton(*control);
            } else {
                (void)SetDefaultFocus();
            }
        } else if (method == u"DeleteRecord" || method == u"UndoRecord") {
            if (activeAtEntry) {
                FocusControlOrButton(*activeAtEntry);
            } else if (!m_bHasCC) {
                (void)SetDefaultFocus();
            }
        }
        return true;
    }
    if (status == u"ConfirmDialog" || status == u"ClosePopup") return true;
    if (status == u"ContinueLongOperation") {
        std::u16string completed;
        std::u16string total;
        std::u16string message;
        reply.GetProperty(u"CompletedSteps", completed);
        reply.GetProperty(u"TotalSteps", total);
        reply.GetProperty(u"ProgressMessage", message);
        // The method and its input are passed along because the operation goes on by sending the
        // same method again.
        return ShowLongOperationProgress(completed, total, message, method, input);
    }

    // A status the web engine leaves to the client: the method runs on the business component.
    if (method == u"MakeActive") {
        if (!m_pView) {
            SetStatus(u"AppletErrNoView", u"");
            return false;
        }
        if (!m_pView->SetActiveApplet(this, false)) {
            m_pView->ProcessError();
            return false;
        }
    }
    // Runs before the check for a missing business component on purpose: without one, this call
    // sets the "no such method" status that ProcessError then shows.
    const bool done = InvokeBusCompMethod(method);
    if (!m_pBusComp) {
        ProcessError();
        return false;
    }
    if (m_pBusComp->GetErrorCount() == 0) {
        UpdateButtons();
        ClearErrors();
        return done;
    }
    // The errors were recorded on the business component, so they are copied to the applet before
    // the applet's own ProcessError runs.
    CopyErrors(m_pBusComp);
    ProcessError();
    return done;
}

// Without a control to return to, the default focus is used, except in an applet that is closed or
// has a custom control.
void CKXAxApplet::RestoreFocus(CKXAxControl* control) {
    if (control) {
        FocusControlOrButton(*control);
    } else if (!m_bClosed && !m_bHasCC) {
        (void)SetDefaultFocus();
    }
}

bool CKXAxApplet::SendInvokeMethod(std::u16string_view method, const CKXAxPropertySet& input,
                                   CKXAxPropertySet& reply) {
    // Works on a copy, so the keys added below stay out of the caller's input. That set is still
    // needed afterwards, by the script event and by the further rounds of a long operation.
    CKXAxPropertySet request(input);
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORVI", u"");
    request.SetProperty(u"ZORView", m_pView ? m_pView->GetName() : std::u16string());
    request.SetProperty(u"ZORApplet", m_name);
    request.SetProperty(u"ZORMethod", method);
    if (m_bTrackSelectedControl && m_pSelectedControl)
        request.SetProperty(u"ZORSelField", m_pSelectedControl->GetInputName());
    if (!IsOneOf(method, kTreeMethods)) {
        std::u16string rowId;
        // A row id given by the caller is kept as it is. Otherwise the active row's id is sent,
        // and ZORReqRowId says whether there was one: "1" with an id, "0" when it is empty.
        if (!input.GetProperty(u"ZORRowId", rowId) || rowId.empty()) {
            rowId = m_pBusComp ? m_pBusComp->GetActiveRowId() : std::u16string();
            request.SetProperty(u"ZORRowId", rowId);
            request.SetProperty(u"ZORReqRowId", rowId.empty() ? u"0" : u"1");
        }
        request.SetProperty(u"ZORRowIds", GetRowIdsString());
        request.SetProperty(u"ZORP", m_popupBookmark);
        if (method == u"NewRecord" && m_pBusComp && m_pBusComp->HasAssocList())
            request.SetProperty(u"ZORSP", u"true");
    }
    if (method == u"EditField" || method == u"GetQuickPickInfo") request.SetProperty(u"ZORJI", u"false");
    request.SetProperty(u"ZORTS", platform::ToU16(static_cast<int64_t>(CKXAxUtil::GetCurrentTimeMillis())));
    const bool ok = GetAxApp().CallZOR(this, request, reply);
    // The reply's handling shows the applet's errors: a method that got no answer says so there, and so
    // does one answered by a reply that holds nothing (the encoded empty set), which tells nothing of it.
    if (CKXAxApp::IsUnanswered(reply)) SetStatus(u"AppErrCommunication", u"");
    return ok;
}

// ----- Permissions -----

bool CKXAxApplet::CanInvokeMethod(std::u16string_view method) {
    // The answer comes from the first source that has one: the fixed list, the rules that depend
    // on the client's state, the flags the server pushed, the kept answers, and only then a
    // request to the web engine. The state rules come before the pushed flags, so an open edit can
    // be undone even if a flag says otherwise.
    static constexpr std::array<std::u16string_view, 7> kAlwaysAllowed = {
        u"OnFocus",        u"ShowContextMenu",     u"OnEnterKey",          u"OnEscapeKey",
        u"ImplicitCommit", u"FocusDefaultControl", u"ExecuteAlphaTabQuery"};
    if (IsOneOf(method, kAlwaysAllowed)) return true;
    if (method == u"EditPopup") return m_pActiveControl != nullptr;
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    if (method == u"UndoRecord" && m_pBusComp && !inQuery && m_pBusComp->IsCommitPending()) return true;
    if (method == u"Find" && inQuery) return false;
    // These flags come from SetCanInvokeFlags and hold until a notification changes them, whereas
    // the kept answers below are looked up under the current change count.
    if (const bool* allowed = m_canInvokeByName.Find(method)) return *allowed;
    if (const bool* kept = m_canInvokeAnswers.Find(method, ServerChangeCount())) return *kept;

    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"CanInvokeMethod");
    CKXAxBusObj* busObj = m_pBusComp ? m_pBusComp->GetBusObj() : nullptr;
    request.SetProperty(u"ZORVI", busObj ? busObj->GetZone() : std::u16string());
    request.SetProperty(u"ZORView", m_pView ? m_pView->GetName() : std::u16string());
    request.SetProperty(u"ZORApplet", m_name);
    request.SetProperty(u"ZORP", m_popupBookmark);
    request.SetProperty(u"ZORMethod", method);
    CKXAxPropertySet reply;
    const bool called = GetAxApp().CallZOR(this, request, reply);
    // A refusal's errors answer this question: the user sees them now, not with a later step's.
    if (GetErrorCount() > 0) {
        ProcessError();
        ClearErrors();
    }
    // A call that failed means "not allowed" for now, and nothing is kept.
    if (!called) return false;
    std::u16string status;
    std::u16string result;
    reply.GetProperty(u"Status", status);
    reply.GetProperty(u"Result", result);
    const bool answered = EqualsNoCase(status, u"OK");
    // Both parts must match. Status "OK" with Result "false" is a real refusal and is kept; any
    // other Status also gives false but is not kept.
    const bool allowed = answered && EqualsNoCase(result, u"true");
    // Counted after the reply: what it brought for the component is already in the answer. A failed
    // request is no answer, and is asked again.
    if (answered) m_canInvokeAnswers.Keep(method, allowed, ServerChangeCount());
    return allowed;
}

// Serves as the stamp for kept permission answers. An answer kept at 4 + 1 = 5 is looked up under
// 6 once either count has grown by one, and is then asked for anew.
uint64_t CKXAxApplet::ServerChangeCount() const {
    // Both counts only grow, so their sum changes whenever either does.
    return (m_pBusComp ? m_pBusComp->GetServerChangeCount() : 0) + GetAxApp().GetLostReplyCount();
}

// Only methods listed in m_confirmMethodMap raise a question; all others pass at once. The map
// gives the key of a localized text, in which the applet's title, or its name when the title is
// empty, is substituted.
bool CKXAxApplet::ConfirmMethod(std::u16string_view method) {
    const std::u16string* key = m_confirmMethodMap.Find(method);
    if (!key) return true;
    platform::ComPtr<IAxLocale> locale;
    if (FAILED(GetAxApp().GetLocale(locale.Receive())) || !locale) {
        KX_ASSERT_FAILED_MSG(u"Invalid state - cannot retrieve Locale from App.");
        // An empty question is declined without showing a box. A method that needs confirmation
        // thus does not run when its text cannot be fetched.
        return Confirm(u"");
    }
    BSTR text;
    if (FAILED(locale->GetLocalString(BSTR(*key), &text)) || text.IsEmpty()) {
        KX_ASSERT_FAILED_MSG(u"Invalid state - cannot obtain local string for message.");
        return Confirm(u"");
    }
    CKXAtlStringArray arguments;
    arguments.Add(m_title.empty() ? m_name : m_title);
    return Confirm(CKXAxUtil::SubstituteArgs(text.Text(), arguments));
}

bool CKXAxApplet::Confirm(std::u16string_view question) {
    if (!question.empty() && GetAxApp().ConfirmMessage(question) == IDOK) return true;
    return Decline();
}

// Declined and failed methods both return false; the flag is what marks the declined one.
bool CKXAxApplet::Decline() {
    m_bInvokeDeclined = true;
    return false;
}

// ----- The business component's own methods -----

bool CKXAxApplet::InvokeBusCompMethod(std::u16string_view method) {
    // Sets the status without showing it. HandleReply calls ProcessError when it finds no business
    // component.
    if (!m_pBusComp) {
        SetStatus(u"AppletErrNoSuchMethod", method);
        return false;
    }
    // A workset of two or more rows moves by a whole set. With one row, or without a notify
    // object, the same method moves by a single record.
    const bool bySet = m_pNotifyObj && m_pNotifyObj->m_worksetSize >= 2;
    if (method == u"GotoNextSet") return bySet ? m_pBusComp->NextSet(m_ntfyId) : m_pBusComp->NextRecord();
    if (method == u"GotoPreviousSet")
        return bySet ? m_pBusComp->PriorSet(m_ntfyId) : m_pBusComp->PriorRecord();
    // Four names are translated to what the business component calls them, so GotoLastSet becomes
    // "End"; any other name is passed on unchanged.
    std::u16string_view name = method;
    if (method == u"GotoFirstSet")
        name = u"Home";
    else if (method == u"GotoLastSet")
        name = u"End";
    else if (method == u"SaveEditRecord")
        name = u"WriteRecord";
    else if (method == u"ResetRecord")
        name = u"UndoRecord";
    return m_pBusComp->InvokeMethod(name, CKXAxPropertySet());
}

// Returns true when the caller must stop, because the write failed or its reply opened a new page.
// False means that there was nothing to write, that writing was not possible, or that the write is
// done and the new record may start.
bool CKXAxApplet::WriteBeforeNew() {
    const bool hasChanges =
        (m_pBusComp && (m_bPrivateFieldsDirty || m_pBusComp->IsCommitPending())) || HasOpenFiles();
    // CanInvokeMethod stands last because it may send a request; it is reached only when there are
    // changes and no delete is pending.
    if (!hasChanges || (m_pBusComp && m_pBusComp->IsDeletePending()) || !CanInvokeMethod(u"WriteRecord"))
        return false;
    // Cleared first, so that a true after the call can only stem from this write and not from an
    // earlier reply.
    m_bShowNewPage = false;
    CKXAxPropertySet input;
    return !InvokeMethod(u"WriteRecord", input) || m_bShowNewPage;
}

bool CKXAxApplet::CloseFilesForMethod(std::u16string_view method) {
    if (!HasOpenFiles()) return true;
    if (IsOneOf(method, kRecordLeavingMethods)) return CloseFiles();
    // The copies of a record about to be deleted are removed rather than closed, and unlike
    // CloseFiles this step cannot stop the method.
    if (method == u"DeleteRecord") DeleteLocalCopies();
    return true;
}

bool CKXAxApplet::FillQuickPickFromCache(const CKXAxPropertySet& input) {
    std::u16string inputName;
    input.GetProperty(u"ZORField", inputName);
    CKXAxControl* control = GetControlByInputName(inputName);
    // Each miss in this method returns false, which lets DoInvokeMethod go on and ask the web
    // engine for the list.
    if (!control || control->m_pickAppletName.empty()) return false;
    const CKXAtlStringArray* list = GetAxApp().GetStaticPickList(control->m_pickAppletName);
    if (!list) return false;
    SetComboValues(inputName, *list, 0);
    return true;
}

// ----- The values that travel with a request -----

void CKXAxApplet::AddRequestValues(CKXAxPropertySet& input) {
    GetControlValues(input);
    (void)AddBusCompValues(input);
    // Row 0 counts as an active row. The flag is off without a business component or with a
    // negative row.
    m_bClearPFDirtyFlags = m_pBusComp && m_pBusComp->GetActiveRow() >= 0;
}

// Sends the changed fields that no updatable control on the applet shows, since GetControlValues
// already covers the others. If Name and Status changed and only Name has an updatable control,
// ZORBCVals holds Status alone.
bool CKXAxApplet::AddBusCompValues(CKXAxPropertySet& input) {
    if (!m_pBusComp) return true;
    CKXAtlStringArray fields;
    CKXAtlStringArray values;
    CKXAxPropertyMap<bool> editableFields;
    bool first = true;
    for (CKXUpdateField* update = m_pBusComp->EnumUpdateFields(true); update;
         update = m_pBusComp->EnumUpdateFields(false)) {
        // The set of editable fields is built at the first changed field, so a record without
        // changes costs no walk over the controls.
        if (first) {
            first = false;
            for (CKXAxControl* control = EnumControls(true); control; control = EnumControls(false)) {
                if (!control->m_fieldName.empty() && CanUpdateControl(control->GetName()))
                    editableFields.Set(control->m_fieldName, true);
            }
        }
        if (!update->m_pField || editableFields.Find(update->m_pField->m_name)) continue;
        // The two arrays are parallel: a value belongs to the field at the same index, so both
        // must be added to together.
        fields.Add(update->m_pField->m_name);
        values.Add(update->m_newValue);
    }
    if (fields.IsEmpty()) return true;
    CKXAxPropertySet set;
    CKXAxPropertySet* fieldValues = set.AddNewChild();
    fieldValues->SetType(u"FieldValues");
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(fields, encoded);
    fieldValues->SetProperty(u"FieldArray", encoded);
    CKXAxUtil::EncodeStringArray(values, encoded);
    fieldValues->SetProperty(u"ValueArray", encoded);
    (void)set.EncodeAsString(encoded, false);
    input.SetProperty(u"ZORBCVals", encoded);
    return true;
}

void CKXAxApplet::GetControlValues(CKXAxPropertySet& values) {
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    for (auto& control : m_controlArray) {
        // A custom control supplies its own names and values. They are copied as given, without
        // the field and permission checks below, and a control that fails is passed over while the
        // rest are still collected.
        if (control->m_spCCCtrl) {
            platform::ComPtr<IKXPropertySet> set;
            CKXAxPropertySet* data = nullptr;
            if (FAILED(control->m_spCCCtrl->GetValues(set.Receive())) ||
                !(data = CKXCoPropertySet::GetDataFromCOM(set.Get()))) {
                KX_ASSERT_FAILED_MSG(u"The custom control gave no values.");
                continue;
            }
            std::u16string name;
            std::u16string value;
            CKXAxPropertySet::Position position;
            for (bool first = true; data->GetNextProperty(first, name, value, position); first = false)
                values.SetProperty(name, value);
            continue;
        }
        // A control without a field is sent only if it is a private field, and a control that may
        // not be updated is left out in both cases.
        if ((control->m_fieldName.empty() && !IsPrivateField(control->GetName())) ||
            !CanUpdateControl(control->GetName()))
            continue;
        const std::u16string& type = control->m_uiType;
        // "JComboBox" passes through its first letter. "JavaApplet" starts with the same letter
        // and has to be excluded by name.
        const bool sent =
            (type.starts_with(u"J") && type != u"JavaApplet") || type == u"URL" || type == u"Mailto";
        if (!sent) continue;
        std::u16string value;
        if (inQuery) {
            GetFieldOrQueryValue(control.get(), value);
        } else {
            GetControlValue(control.get(), false, value);
        }
        if (control->m_bEscapeScriptValue) {
            std::u16string escaped;
            CKXAxUtil::EscapeScriptInURL(value, escaped);
            value = std::move(escaped);
        }
        values.SetProperty(control->GetInputName(), value);
    }
    // Catches text that was typed but not yet taken over, as can happen with EditField and
    // GetQuickPickInfo, which skip LeaveField. The raw text then replaces the value stored above,
    // and ZORACTL names the control it came from.
    if (m_pActiveControl) {
        const std::u16string text = GetControlText(m_pActiveControl);
        std::u16string formatted;
        GetControlValue(m_pActiveControl, true, formatted);
        if (text != formatted) {
            values.SetProperty(u"ZORACTL", m_pActiveControl->GetInputName());
            values.SetProperty(m_pActiveControl->GetInputName(), text);
        }
    }
}

// ----- A control's method -----

bool CKXAxApplet::InvokeControlMethod(std::u16string_view controlName) {
    CKXAxApp& app = GetAxApp();
    if (app.IsRecordingEnabled()) {
        CKXAxPropertySet arguments;
        arguments.SetProperty(u"Name", controlName);
        (void)app.FireRecorderEvent(REQID_BUTTONCLICK, this, OBJTYPE_APPLET, &arguments);
    }
    if (m_pView && !m_pView->SetActiveApplet(this, false)) {
        m_pView->ProcessError();
        return false;
    }
    if (app.IsNavigationPending()) return false;
    CKXAxControl* control = GetControl(controlName);
    if (!control || !control->m_mthdPropSet) {
        KX_ASSERT_FAILED_MSG(platform::Format(
            u"CKXAxApplet::InvokeControlMethod called on an invalid control '%s' of type '%s' on applet '%s'",
            controlName, control ? control->m_uiType : std::u16string(u"?"), m_title));
        return false;
    }
    // A copy, because InvokeMethod adds field values and marks to its input; the control's own set
    // must stay as defined for the next click.
    CKXAxPropertySet input(*control->m_mthdPropSet);
    const std::u16string method = control->m_invokeMethod;
    bool result = InvokeMethod(method, input);
    const std::u16string* script = control->m_scriptMap.Find(u"onclick");
    // The script runs only after the method succeeded. If the script then fails, the result
    // becomes false although the method itself has already run.
    if (result && script) {
        control->m_bInEventHandler = true;
        platform::ComPtr<IHTMLWindow2> frame;
        result = app.GetViewShadowFrame(frame.Receive()) && frame && CKXAxUtil::EvalJS(frame.Get(), *script);
        control->m_bInEventHandler = false;
        if (!result) {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"Scripting event 'onclick' failed for control '%s' in applet '%s'. Either the JavaScript "
                u"file "
                u"required for scripting is missing, or the JavaScript code has a syntax error.",
                controlName, m_name));
        }
    }
    return result;
}

bool CKXAxApplet::ShowLongOperationProgress(std::u16string_view completed, std::u16string_view total,
                                            std::u16string_view message, std::u16string_view method,
                                            const CKXAxPropertySet& input) {
    // Only the pair "0" of "1" is handled, a wait without visible steps. A reply with "3" of "10",
    // for example, is logged and ends here with true, and no further round is sent.
    if (completed != u"0" || total != u"1") {
        KX_ASSERT_FAILED_MSG(u"Error: Progress indicator is not supported.");
        return true;
    }
    // A reply of a round that is already running asks the running loop for one more round.
    if (m_bInLongOperation) {
        m_bLongOperationAgain = true;
        m_longOperationMessage = message;
        return true;
    }
    // The dialog is optional: when a window cannot be created, the null checks below skip the
    // display and the operation still runs.
    HWND dialog = platform::CreateWindowEx(0, u"#32770", kProgressCaption, WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                           0, 0, 300, 80, GetAxApp().GetBrowserWindowHandle());
    HWND text = nullptr;
    if (dialog) {
        text =
            platform::CreateWindowEx(0, u"Static", message, WS_CHILD | WS_VISIBLE, 10, 10, 280, 40, dialog);
        if (text) platform::SetWindowLongPtr(text, GWL_ID, kProgressTextId);
        (void)platform::UpdateWindow(dialog);
    }
    // One dialog for the whole operation; a web engine that never finishes is stopped after a bound.
    m_bInLongOperation = true;
    // With a bound of 3, the method runs at most three times: the count reaches 1 and 2, and at 3
    // the loop ends with m_bLongOperationAgain still true, which is how the end by bound is
    // recognised below.
    int rounds = 0;
    do {
        // Cleared before each round, so that only this round's reply can ask for another.
        m_bLongOperationAgain = false;
        // Each round starts from the original input, since DoInvokeMethod adds values to the set
        // it gets. The inner call is used so that the script events are not fired once per round.
        CKXAxPropertySet copy(input);
        (void)DoInvokeMethod(method, copy);
        if (m_bLongOperationAgain && text) {
            (void)platform::SetWindowText(text, m_longOperationMessage);
            (void)platform::UpdateWindow(dialog);
        }
    } while (m_bLongOperationAgain && ++rounds < kMaxLongOperationRounds);
    m_bInLongOperation = false;
    if (dialog) (void)platform::DestroyWindow(dialog);
    if (!m_bLongOperationAgain) return true;
    m_bLongOperationAgain = false;
    KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
             u"The long operation '%s' of applet '%s' did not end after %d rounds.\n", method, m_name,
             kMaxLongOperationRounds);
    SetStatus(u"AppletErrLongOperation", method);
    ProcessError();
    return false;
}

// ----- Server notifications -----

void CKXAxApplet::NotifyGeneric(const std::u16string& name, const CKXAtlStringArray& args) {
    // Custom controls get the notification first, whatever its name and whichever applet it
    // addresses. The arguments become properties named by position, so "A", "B" arrive as 0 = A
    // and 1 = B.
    if (m_bHasCC) {
        CKXAxPropertySet set(name);
        for (size_t i = 0; i < args.GetCount(); ++i)
            set.SetProperty(platform::ToU16(static_cast<int64_t>(i)), args[i]);
        platform::ComPtr<IKXPropertySet> scriptSet;
        platform::ComPtr<IDispatch> dispatch;
        if (SUCCEEDED(CKXCoPropertySet::MoveDataIntoNewCOM(set, scriptSet.Receive())) &&
            SUCCEEDED(scriptSet.As(&dispatch))) {
            for (auto& control : m_controlArray) {
                if (control->m_spCCCtrl) NotifyCustomControl(*control, 1, VARIANT(dispatch.Get()));
            }
        }
    }
    // By convention the first argument names the applet. The branches below use this result;
    // SetCanInvokeFlags, SetCanNavigateFlags and UpdatePrivateFields get the full list and make
    // the same check themselves.
    const bool forThisApplet = !args.IsEmpty() && args[0] == m_name;
    if (name == u"ZORICanInvokeMethod") {
        SetCanInvokeFlags(args);
    } else if (name == u"SetPopupBookmark") {
        // A lone applet name is an error only if it is this applet's; the same message for another
        // applet is passed over.
        if (args.IsEmpty() || (forThisApplet && args.GetCount() < 2)) {
            KX_ASSERT_FAILED_MSG(u"Too few arguments for SetPopupBookmark.");
        } else if (forThisApplet) {
            m_popupBookmark = args[1];
        }
    } else if (name == u"ZORICanUpdate") {
        SetCanUpdateFlags(name, args);
    } else if (name == u"ZORICanNavigate") {
        SetCanNavigateFlags(args);
    } else if (name == u"ZORICtlDefChanged") {
        OnControlDefChanged(name, args);
    } else if (name == u"ZORIPrivFlds") {
        UpdatePrivateFields(args);
    } else if (name == u"ZORAInvokeMethod") {
        // Run once the reply is applied: run inside it, a reply that asks for the same method again would
        // nest without end.
        if (forThisApplet && args.GetCount() > 1 && !args[1].empty())
            GetAxApp().InvokeAfterReply(*this, args[1]);
    } else if (name == u"BegRow") {
        OnBeginRow(args);
    } else if (name == u"ClosePopup") {
        if (forThisApplet) (void)GetAxApp().ClearPopup();
    } else if (name == u"DeletePopup") {
        if (forThisApplet) ClosePopupApplet();
    } else if (name == u"GetQuickPickInfo") {
        OnQuickPickInfo(args);
    } else if (name == u"GetCurrencyCalcInfo") {
        UpdateCurrencyInfo(0, args);
    } else if (name == u"GetCurrencyCodeInfo") {
        UpdateCurrencyInfo(1, args);
    } else if (name == u"CloseCurrencyPickApplet") {
        // Any remaining name goes to the Java applets on the page, but only once the UI is ready;
        // before that it is dropped for them.
        UpdateCurrencyInfo(2, args);
    } else if (name != u"AlarmMgr" && IsUIReady()) {
        std::u16string joined;
        for (size_t i = 0; i < args.GetCount(); ++i)
            joined += (i ? u"," : u"") + args[i];
        for (auto& control : m_controlArray) {
            if (control->m_uiType != u"JavaApplet") continue;
            platform::ComPtr<IHTMLElement> element;
            if (!GetElementById(control->GetInputName(), element.Receive()) || !element) continue;
            if (FAILED(platform::InvokeByName(element.Get(), u"notifyGeneric",
                                              {VARIANT(BSTR(name)), VARIANT(BSTR(joined))}))) {
                KX_ASSERT_FAILED_MSG(u"Error trying to call notifyGeneric on java applet");
            }
        }
    }
}

// After the applet's name come pairs of an index into m_canInvokeArray and a flag: "2", "Y", "5",
// "0" allows the method at index 2 and forbids the one at 5.
void CKXAxApplet::SetCanInvokeFlags(const CKXAtlStringArray& args) {
    if (args.IsEmpty() || args[0] != m_name) return;
    bool changed = false;
    // The condition asks for a full pair, so an index at the end without its flag is ignored.
    for (size_t i = 1; i + 1 < args.GetCount(); i += 2) {
        const int32_t index = platform::ParseLeadingInt32(args[i]);
        if (index < 0 || static_cast<size_t>(index) >= m_canInvokeArray.GetCount()) continue;
        const std::u16string& method = m_canInvokeArray[static_cast<size_t>(index)];
        if (method.empty()) continue;
        const bool flag = IsNotificationFlag(args[i + 1]);
        const bool* current = m_canInvokeByName.Find(method);
        // An unchanged flag is skipped, so a notification that repeats known values does not mark
        // the buttons for a refresh.
        if (current && *current == flag) continue;
        m_canInvokeByName.Set(method, flag);
        changed = true;
    }
    if (changed && m_pNotifyObj) m_pNotifyObj->m_bButtonsDirty = true;
}

void CKXAxApplet::SetCanNavigateFlags(const CKXAtlStringArray& args) {
    if (args.IsEmpty() || args[0] != m_name) return;
    std::u16string control;
    std::u16string flags;
    // Called at each new control name and once after the loop. A control that came without flags
    // keeps its earlier entry.
    const auto store = [&] {
        if (!control.empty() && !flags.empty()) m_canNavigateMap.Set(control, flags);
    };
    for (size_t i = 1; i < args.GetCount(); ++i) {
        const std::u16string& arg = args[i];
        if (arg.empty()) continue;
        // A star opens a control's group and the pieces after it are joined: "*Name", "Y", "N",
        // "*City", "Y" stores "YN" for Name and "Y" for City. Pieces ahead of the first star
        // belong to nobody and are dropped.
        if (arg[0] == u'*') {
            store();
            control = arg.substr(1);
            flags.clear();
        } else if (!control.empty()) {
            flags += arg;
        }
    }
    // The last group has no star after it to trigger the storing.
    store();
}

void CKXAxApplet::UpdatePrivateFields(const CKXAtlStringArray& args) {
    if (args.IsEmpty() || args[0] != m_name) return;
    std::u16string field;
    size_t valueIndex = 0;
    for (size_t i = 1; i < args.GetCount(); ++i) {
        const std::u16string& arg = args[i];
        if (arg.empty()) continue;
        // A star starts a new field and resets the position, so the values that follow overwrite
        // that field's list from its first entry.
        if (arg[0] == u'*') {
            field = arg.substr(1);
            valueIndex = 0;
            continue;
        }
        if (field.empty()) continue;
        std::unique_ptr<CKXAxPrivateField>* slot = m_privFieldMap.Find(field);
        // The entry is created at the first value; a field name with no value after it adds
        // nothing to the map.
        if (!slot) slot = &m_privFieldMap.Set(field, std::make_unique<CKXAxPrivateField>());
        CKXAtlStringArray& values = (*slot)->m_values;
        // The first character is a prefix and not part of the value, which also lets a value
        // itself begin with a star. An argument of one character gives an empty value, and the
        // empty arguments skipped above never reach this call.
        const std::u16string value = arg.substr(1);
        // Values are replaced in place and appended past the end. Entries beyond those sent stay,
        // so a list of A, B that receives only X becomes X, B.
        if (valueIndex < values.GetCount()) {
            values.SetAt(valueIndex, value);
        } else {
            values.Add(value);
        }
        ++valueIndex;
        if (m_bEnableUIUpdate) {
            if (CKXAxControl* control = GetControl(field)) ShowControlValue(control, value);
        }
    }
}
