/*
 * Carries out the exploration's own step verbs and the checks on the client's state, reading the
 * expected values from the sample's database and the shown ones from the live views. Run
 * dispatches a step; the gestures it plays itself finish in Ended, which withdraws leftover faults
 * and lets EditInFocus note the text under the focus. Those notes collect in editsMade_, which
 * ExpectKept consults later to tell an edit that vanished from one that was not made in this
 * session. TypedEdits keeps the edits still at risk and decides, from two callbacks and a count of
 * messages, when one is lost. Store access goes through Store(), and names are resolved through
 * the loaded definitions.
 */
#include "explore_steps.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>

#include "app/axapp.h"
#include "busdata/axbuscomp.h"
#include "commands/cmdmgr.h"
#include "fault_proxy.h"
#include "fieldctrl/genctrl.h"
#include "lists/listcelleditor.h"
#include "lists/listctrl.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "step_text.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"
#include "views/axlistapplet.h"
#include "views/axview.h"
#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/sample_application.h"

namespace karvel {
namespace {

// How long a busy client with nothing on its way is given to lower its busy state.
constexpr int kIdleGraceMs = 3000;

}  // namespace

// Only the ends are cut: " a b\t" gives "a b". Text made of blanks alone gives an empty string, so
// the callers that compare trimmed values take it as equal to no text at all.
std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The entries are fragments, found anywhere in the message and with case counting, because the
// full messages can carry names around them. An entry must be specific enough not to occur in an
// error that should be reported, since one match excuses the whole message.
bool IsUsersMistake(std::string_view message) {
    static constexpr std::string_view kRefusals[] = {
        // Leaving the application while a query or a new record is under way: the page stays, and says so.
        "The application kept this page: finish or cancel what you are doing in it first",
        // A report command answers where its report shows.
        "The Account Revenue Report has run;",
        "Save or cancel the new record first.",
        "Run or cancel the query first.",
        "There are no more records.",
        "There are no earlier records.",
        "No record is selected.",
        "needs a value.",
        "No record can be added while a query is entered.",
        "That record cannot be dropped here.",
        "record first.",
        "is not a valid value for the field",
        "cannot be read as a date",
        "is not a valid date",
        "is not a valid number",
        // A value out of its field's range (the store's rule).
        "takes a value from",
        "The query cannot be read",
        // The sample's answers to a query's criterion the user typed wrong.
        "is not a value of the field",
        "is not text and cannot be matched with wildcards",
        "an empty value cannot be compared with",
        "The value is not in a form the application understands.",
    };
    // One fragment is enough; an empty entry would match every message.
    for (std::string_view refusal : kRefusals)
        if (message.find(refusal) != std::string_view::npos) return true;
    return false;
}

// Tells whether a step may legitimately make typed text go away. Words are matched as parts of the
// name without regard to case, so a control called "UndoRecord" counts through "undo". The
// arguments are read by position without a check of their number, so the step must already have
// been parsed with the count its verb needs.
bool Discards(const Step& step) {
    // The words of the keys and the commands that give the record's changes up.
    static constexpr std::string_view kKeys[] = {"escape", "ctrl+z", "ctrl+q", "ctrl+d"};
    // Both word lists must stay in lower case: names() lowers the text it searches but not the
    // words.
    static constexpr std::string_view kCommands[] = {"undo", "delete",  "query", "cancel",
                                                     "new",  "refresh", "reset", "discard"};
    const auto names = [](std::string_view text, std::span<const std::string_view> words) {
        std::string lower(text);
        // The detour through unsigned char is needed because std::tolower is undefined for
        // negative values, which bytes of non-ASCII names can have as plain char.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::ranges::any_of(
            words, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
    };
    const std::vector<std::string>& a = step.arguments;
    if (step.verb == "key") return names(a[0], kKeys);
    // A drag called off with Escape; a named query read in place of the records on show.
    if (step.verb == "drag-row-cancel" || step.verb == "run-query") return true;
    // The control clicked (the applet's name is no command), the menu item or the toolbar button.
    if (step.verb == "click") return names(a[1], kCommands);
    // For these verbs the command is the first argument, while a click has the applet first and
    // the control second.
    if (step.verb == "click-menu" || step.verb == "click-toolbar") return names(a[0], kCommands);
    return false;
}

// An edit is identified by its business component, row and field, not by its value. Typing "A" and
// then "B" into one field therefore leaves a single entry for "B", and the earlier text is no
// longer asked after.
void TypedEdits::Typed(Edit edit, bool storedAlready) {
    std::erase_if(edits_, [&](const Edit& typed) {
        return typed.busComp == edit.busComp && typed.rowId == edit.rowId && typed.field == edit.field;
    });
    // The older entry has gone even when the new text is in the store already: the new text
    // replaced it, and what is stored needs no watching.
    if (!storedAlready) edits_.push_back(std::move(edit));
}

// Settles the edits in order and answers the first that is not stored, not held by the client and
// not followed by a message. With messagesBefore at 2, a count of 3 drops the edit as one the user
// was told about, while a count of 2 reports it as lost. The store is asked first, so a stored
// edit is dropped whatever the client shows.
std::optional<TypedEdits::Edit> TypedEdits::Lost(size_t messagesShown,
                                                 const std::function<bool(const Edit&)>& stored,
                                                 const std::function<bool(const Edit&)>& held) {
    // The loop has no step of its own: each branch either takes the iterator erase returns or
    // advances it, since erasing invalidates the old one.
    for (auto edit = edits_.begin(); edit != edits_.end();) {
        if (stored(*edit)) {
            edit = edits_.erase(edit);
        } else if (held(*edit)) {
            // Held now: a message shown so far said nothing of its going later.
            edit->messagesBefore = messagesShown;
            // A held edit stays on the list, because it can still vanish before it is written.
            ++edit;
        } else if (messagesShown > edit->messagesBefore) {
            // A message since it was last held: the user was told.
            edit = edits_.erase(edit);
        } else {
            // Answers a copy and leaves the entry in place, so a later call meets the same edit
            // again. The edits behind it are not looked at in this call.
            return *edit;
        }
    }
    return std::nullopt;
}

// Answers null for a control that is not found, has no window, is hidden or is read-only, so a
// result that is not null can be typed into now. The text FieldControl gives as its reason is
// dropped, as callers need only the yes or no.
CKXJGenCtrl* WritableField(Session& session, std::string_view applet, std::string_view control) {
    std::string ignored;
    CKXJGenCtrl* native = session.FieldControl(applet, control, ignored);
    const HWND window = native ? native->GetControlWindow() : nullptr;
    return window && platform::IsWindowVisible(window) && !native->IsReadOnly() ? native : nullptr;
}

// Null when there is no application or it has no main view, so callers test the result. The cast
// is unchecked and relies on the main view being a CKXAxView.
CKXAxView* MainView(Session& session) {
    CKXAxApp* application = session.Application();
    return application ? static_cast<CKXAxView*>(application->GetMainView()) : nullptr;
}

// Looks for the edit in the applets of the main view whose active row is the edited one; a record
// that is not active in one of them counts as not held. Both sides are trimmed before they are
// compared, as in ExpectKept.
bool ClientHolds(Session& session, std::string_view busComp, std::string_view rowId, std::string_view field,
                 std::string_view value) {
    const std::string wanted = Trimmed(value);
    const HWND focus = platform::GetFocus();
    const bool inFocus = focus && Trimmed(U8(platform::GetWindowText(focus))) == wanted;
    CKXAxView* view = MainView(session);
    CKXAxApplet* applet = nullptr;
    // The flag asks EnumApplets to start over and is cleared in the loop header, so that the
    // continue below clears it too; otherwise the enumeration would restart for ever.
    for (bool first = true; view && view->EnumApplets(first, applet); first = false) {
        CKXAxBusComp* records = applet ? applet->GetBusComp() : nullptr;
        if (!records || U8(records->GetName()) != busComp || U8(records->GetActiveRowId()) != rowId) continue;
        // Taken by the field, the edit is the client's own until its write is answered; a record that shows
        // it as written holds it only if the store does.
        const bool taken = Trimmed(U8(records->GetFieldValue(U16(field)))) == wanted;
        if (taken && records->IsCommitPending()) return true;
        // The window the user types into holds the edit before its field takes it.
        if (!taken && inFocus) return true;
    }
    // A field that shows the value with no commit pending also ends here, which leaves the verdict
    // to the store.
    return false;
}

ExploreSteps::ExploreSteps(Session& session, FaultProxy* proxy, sample::SampleApplication& application,
                           const std::string& storeFile, std::string startUrl)
    : session_(session),
      proxy_(proxy),
      application_(application),
      definitions_(sample::Definitions::Load(KARVEL_SAMPLE_DEFINITIONS)) {
    // A store in a file is opened a second time for the checks. One in memory cannot be reached by
    // opening its name again, so Store() then answers the application's own database.
    if (!storeFile.empty() && storeFile != ":memory:")
        ownStore_ = std::make_unique<sample::Database>(storeFile);
    const size_t host = startUrl.find("://");
    // Keeps the scheme and host, without the slash that starts the path. With a four-letter
    // scheme, "://" is found at 4 and the search starts at 7, past the scheme's own slashes. Where
    // no path follows, the whole address is kept.
    site_ = startUrl.substr(0, startUrl.find('/', host == std::string::npos ? 0 : host + 3));
}

// Defaulted here, where sample::Database is a complete type, as destroying ownStore_ requires.
ExploreSteps::~ExploreSteps() = default;

sample::Database& ExploreSteps::Store() { return ownStore_ ? *ownStore_ : application_.store().db(); }

// The result has three meanings: no value says the verb is not handled here, an empty string says
// the step succeeded, and any other text says why it failed. A caller must not confuse the first
// two.
std::optional<std::string> ExploreSteps::Run(const Step& step) {
    const std::vector<std::string>& a = step.arguments;
    if (step.verb == "fault") {
        int64_t value = 0;
        // Requiring the parse to end at the text's end refuses "12x", which from_chars would
        // otherwise read as 12. Empty text and numbers beyond 64 bits fail through the error code.
        const auto [end, failed] = std::from_chars(a[2].data(), a[2].data() + a[2].size(), value);
        if (!IsFaultKind(a[0]) || !IsFaultTarget(a[1]) || failed != std::errc() ||
            end != a[2].data() + a[2].size())
            return "no fault " + Quote(a[0] + " " + a[1] + " " + a[2]) +
                   " (KIND: latency, silent, reset, error, missing, redirect, signon, cut, garbage, repeat, "
                   "reorder, add, drop; WHICH: rpc, view, style, page, any; VALUE: a number)";
        // Comes after the check of the arguments, so a malformed fault is reported as such even in
        // a session without a proxy.
        if (!proxy_)
            return std::string("the session's network takes no faults: its engine is not karvel's own");
        proxy_->Arm({a[0], a[1], value});
        // Must be spelled out: "return {}" would give an optional without a value here, which
        // means an unknown verb.
        return std::string();
    }
    if (step.verb == "click-cell-drop" || step.verb == "enter-site-address") {
        // Gestures: the faults armed for them end with them.
        std::string fault;
        if (step.verb == "click-cell-drop") {
            fault = ClickCellDrop(a[0], a[1], a[2]);
        } else if (!a[0].starts_with('/')) {
            fault = "the path " + Quote(a[0]) + " does not start with \"/\"";
        } else {
            fault = session_.EnterAddress(site_ + a[0]);
        }
        // Runs after a gesture that failed as well, so that its faults do not strike a later step.
        Ended(step);
        return fault;
    }
    // The checks return without calling Ended, so within Run they leave armed faults in place for
    // the gesture that follows.
    if (step.verb == "expect-kept") return ExpectKept(a[0], a[1], a[2], a[3]);
    if (step.verb == "expect-entry") return ExpectEntry(a[0], a[1]);
    if (step.verb == "expect-idle") return ExpectIdle();
    return std::nullopt;
}

// The edit found is dropped on purpose: EditInFocus is called for the entry it adds to editsMade_.
// Without it, ExpectKept would answer that the text was never typed.
void ExploreSteps::Ended(const Step& step) {
    // The faults were armed for this step; answers ready a dialog of the step after them.
    if (proxy_ && !Session::IsAnswerStep(step.verb)) (void)proxy_->DisarmUnmet();
    // A check of what was typed holds the steps to an edit they made.
    (void)EditInFocus();
}

// Clicks a cell to open its editor, then clicks the editor's button with injected mouse input, as
// a user would. Answers an empty string on success, or the first reason it could not go on.
std::string ExploreSteps::ClickCellDrop(std::string_view appletName, std::string_view row,
                                        std::string_view control) {
    if (std::string fault = session_.ClickCell(appletName, row, control); !fault.empty()) return fault;
    CKXAxView* view = MainView(session_);
    auto* applet = view ? dynamic_cast<CKXAxListApplet*>(view->GetApplet(U16(appletName))) : nullptr;
    if (!applet) return "the view has no list applet " + Quote(appletName);
    platform::ComPtr<IKXBriskList> face;
    (void)applet->GetListCtrl(face.Receive());
    // The list pointer is borrowed from face, which must stay in scope as long as the list and its
    // editor are used. The cast relies on the interface being implemented by CKXBriskList.
    auto* list = static_cast<CKXBriskList*>(face.Get());
    CKXListCellEditor* editor = list ? list->CellEditor() : nullptr;
    if (!editor || !platform::IsWindowVisible(editor->Host()))
        return "the cell of row " + std::string(row) + " and column " + Quote(control) + " opened no editor";
    // A text area has its editor button where other controls have a drop button, so the type code
    // chooses the rectangle.
    CKXJGenCtrl& field = editor->Control();
    const RECT button =
        field.GetControlTypeCode() == CTRL_TEXTAREA ? field.GetEditorButtonRect() : field.GetDropButtonRect();
    // An empty rectangle means no button is there; its middle would still be a point, and the
    // click would land on something else.
    if (button.right <= button.left || button.bottom <= button.top)
        return "the editor of the cell " + Quote(control) + " shows no button";
    // Takes the middle of the button, so edges at 100 and 120 give 110. The point starts in the
    // coordinates of the field's window and must be converted before the hit test and the
    // injection, which work on the screen.
    POINT point{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    const HWND window = field.GetControlWindow();
    platform::ClientToScreen(window, &point);
    // Injected input goes to whatever lies on top at that point, so a window over the button would
    // receive the click. The field's own window and its children are accepted.
    if (const HWND hit = platform::WindowFromPoint(point); hit != window && !platform::IsChild(window, hit))
        return "the button of the cell " + Quote(control) + " is covered where the click would go";
    // The press must precede the release, and Settle follows both so that the step ends with the
    // click's effects worked through.
    platform::InjectMouseButton(platform::MouseButton::Left, true, point);
    platform::InjectMouseButton(platform::MouseButton::Left, false, point);
    session_.Settle();
    return {};
}

// Reads one field of one row from the store. No value means there is nothing to compare: an
// unknown name, a calculated or looked-up field, one without a column, a bad row id or a missing
// row. An empty string means that the row exists and its field is empty.
std::optional<std::string> ExploreSteps::Stored(std::string_view busCompName, std::string_view rowId,
                                                std::string_view fieldName) {
    const sample::BusCompDef* busComp = definitions_->FindBusComp(busCompName);
    const sample::FieldDef* field = busComp ? busComp->FindField(fieldName) : nullptr;
    if (!field || field->calculated || field->lookup || field->column.empty()) return std::nullopt;
    int64_t id = 0;
    // The whole id must be a number: "12" is read, while "12a" and an empty id answer no value.
    const auto [end, failed] = std::from_chars(rowId.data(), rowId.data() + rowId.size(), id);
    if (failed != std::errc() || end != rowId.data() + rowId.size()) return std::nullopt;
    // The names come from the definition files, never from a step.
    sample::Statement select =
        Store().Prepare("SELECT " + field->column + " FROM " + busComp->table + " WHERE id = ?1");
    select.Bind(1, id);
    if (!select.Step()) return std::nullopt;
    // A null column becomes an empty string, so that a field the user cleared compares equal to
    // one stored as null.
    return select.IsNull(0) ? std::string() : select.Text(0);
}

// An empty result covers an unknown field, a field without a pick list and a list without values
// alike; ExpectEntry takes it as no bound to check.
std::vector<std::string> ExploreSteps::Entries(std::string_view busCompName, std::string_view fieldName) {
    const sample::BusCompDef* busComp = definitions_->FindBusComp(busCompName);
    const sample::FieldDef* field = busComp ? busComp->FindField(fieldName) : nullptr;
    std::vector<std::string> entries;
    if (!field || field->pickList.empty()) return entries;
    sample::Statement select = Store().Prepare("SELECT value FROM list_of_values WHERE type = ?1");
    select.Bind(1, field->pickList);
    while (select.Step())
        entries.push_back(select.Text(0));
    return entries;
}

// Answers the edit the user is in the middle of, or nothing when the focus is not in an editable
// plain text field of an existing record. It also adds each edit found to editsMade_, so calling
// it matters even if the result is ignored.
std::optional<TypedEdits::Edit> ExploreSteps::EditInFocus() {
    const HWND focus = platform::GetFocus();
    CKXAxView* view = MainView(session_);
    const sample::ViewDef* shown = view ? definitions_->FindView(U8(session_.MainViewName())) : nullptr;
    if (!focus || !shown || platform::GetClassName(focus) != u"Edit") return std::nullopt;
    // The focus may be in a child of the control's window rather than in the window itself, so
    // both count.
    const auto within = [&](HWND window) {
        return window && (focus == window || platform::IsChild(window, focus));
    };
    // Goes through the applets until one owns the focus. From there on, a field that does not
    // qualify ends the search, since no other applet can own the same focus.
    for (const sample::AppletDef& appletDef : shown->applets) {
        const sample::BusCompDef* busComp = definitions_->FindBusComp(appletDef.busComp);
        CKXAxApplet* applet = view->GetApplet(U16(appletDef.name));
        if (!busComp || !applet || appletDef.popup) continue;
        // The control the focus is in: a form's field, or the list's cell editor over its active cell.
        const sample::ControlDef* controlDef = nullptr;
        if (auto* listApplet = dynamic_cast<CKXAxListApplet*>(applet)) {
            platform::ComPtr<IKXBriskList> face;
            (void)listApplet->GetListCtrl(face.Receive());
            auto* list = static_cast<CKXBriskList*>(face.Get());
            const CKXListCellEditor* editor = list ? list->CellEditor() : nullptr;
            if (!editor || !within(editor->Control().GetControlWindow())) continue;
            const int32_t column = list->GetActiveColumnIndex();
            // The active column counts from 0, so with five columns 0 to 4 are usable; below 0
            // there is no active cell to name.
            if (column < 0 || static_cast<size_t>(column) >= list->Columns().size()) return std::nullopt;
            const std::string name = U8(list->Columns()[static_cast<size_t>(column)].name);
            for (const sample::ControlDef& control : appletDef.controls)
                if (control.name == name) controlDef = &control;
        } else if (appletDef.kind == sample::AppletKind::Form) {
            for (const sample::ControlDef& control : appletDef.controls) {
                // A hidden or read-only control gives null here and so cannot claim the focus.
                const CKXJGenCtrl* native = WritableField(session_, appletDef.name, control.name);
                if (native && within(native->GetControlWindow())) controlDef = &control;
            }
        }
        // The focus is not in this applet, so the next one is tried.
        if (!controlDef) continue;
        // Plain text fields, whose text is stored as typed.
        const sample::FieldDef* field = busComp->FindField(controlDef->field);
        if (!field || field->type != sample::FieldType::Text || !field->pickList.empty() || field->readOnly ||
            field->calculated || controlDef->uiType != "JText")
            return std::nullopt;
        CKXAxBusComp* records = applet->GetBusComp();
        // Text typed into a query is a criterion and not a change to a record, and a new record
        // still pending is not held to the store yet.
        if (!records || records->IsInQueryState() || records->IsInsertPending()) return std::nullopt;
        const std::string rowId = U8(records->GetActiveRowId());
        if (rowId.empty()) return std::nullopt;
        // The value is kept as typed and messagesBefore starts at 0; Lost raises it to the current
        // count when it finds the edit held.
        TypedEdits::Edit edit{appletDef.busComp, rowId, field->name, U8(platform::GetWindowText(focus)), 0};
        // The trimmed value is part of the key, and ExpectKept must trim in the same way to find
        // it. Each text seen in a field gets an entry of its own, so earlier ones remain known
        // after the user types on.
        editsMade_.emplace(edit.busComp, edit.rowId, edit.field, Trimmed(edit.value));
        return edit;
    }
    return std::nullopt;
}

// Answers pairs of applet and control names, in the order ExpectEntry takes them.
std::vector<std::pair<std::string, std::string>> ExploreSteps::BoundedPicksOnShow() {
    std::vector<std::pair<std::string, std::string>> fields;
    CKXAxView* view = MainView(session_);
    const sample::ViewDef* shown = view ? definitions_->FindView(U8(session_.MainViewName())) : nullptr;
    // Without a view, shown is null as well, so the empty list keeps the body from reaching
    // view->GetApplet.
    for (const sample::AppletDef& appletDef : shown ? shown->applets : std::vector<sample::AppletDef>{}) {
        const sample::BusCompDef* busComp = definitions_->FindBusComp(appletDef.busComp);
        CKXAxApplet* applet = view->GetApplet(U16(appletDef.name));
        if (!busComp || !applet || appletDef.popup) continue;
        // A list's cells take typing as a form's fields do: its columns on show are checked too.
        CKXBriskList* list = nullptr;
        if (auto* listApplet = dynamic_cast<CKXAxListApplet*>(applet)) {
            platform::ComPtr<IKXBriskList> face;
            (void)listApplet->GetListCtrl(face.Receive());
            list = static_cast<CKXBriskList*>(face.Get());
            // A list that is not visible has no columns on show, so its applet is skipped.
            if (!list || !list->GetControlWindow() || !platform::IsWindowVisible(list->GetControlWindow()))
                continue;
        } else if (appletDef.kind != sample::AppletKind::Form) {
            continue;
        }
        for (const sample::ControlDef& controlDef : appletDef.controls) {
            // The field's pick list bounds it, whatever its control says of itself.
            const sample::FieldDef* field = busComp->FindField(controlDef.field);
            const CKXAxControl* control = applet->GetControl(U16(controlDef.name));
            if (!field || field->pickList.empty() || !control) continue;
            if (list) {
                // Column numbers count from 1 here, unlike the active column's index: with five
                // columns 1 to 5 pass, while 0 and 6 are taken as not on show.
                if (control->m_colNum < 1 || static_cast<size_t>(control->m_colNum) > list->Columns().size())
                    continue;
            } else if (!WritableField(session_, appletDef.name, controlDef.name)) {
                // Only forms leave read-only fields out; a list's columns are taken whether or not
                // they can be edited.
                continue;
            }
            fields.emplace_back(appletDef.name, controlDef.name);
        }
    }
    return fields;
}

// Passes if the store or the client has the value. Failing that, the text begins with kNeverMade
// when this session did not see the edit, so the caller can tell that case from a real loss.
std::string ExploreSteps::ExpectKept(std::string_view busComp, std::string_view rowId, std::string_view field,
                                     std::string_view value) {
    const std::optional<std::string> stored = Stored(busComp, rowId, field);
    if (!stored)
        return "the store has no field " + Quote(field) + " of " + Quote(busComp) + " " + Quote(rowId);
    // Blanks at the ends do not count, so a stored "Acme" satisfies a typed "Acme ".
    if (Trimmed(*stored) == Trimmed(value)) return {};
    if (ClientHolds(session_, busComp, rowId, field, value)) return {};
    // Without the edit, the check says nothing of the client: a shortened run that dropped the typing
    // fails it all the same.
    if (!editsMade_.contains({std::string(busComp), std::string(rowId), std::string(field), Trimmed(value)}))
        return std::string(kNeverMade) + " " + Quote(value) + " in " + Quote(field) + " of " +
               Quote(busComp) + " " + std::string(rowId) + ": the store holds " + Quote(*stored);
    return "what the user typed into " + Quote(field) + " of " + Quote(busComp) + " " + std::string(rowId) +
           ", " + Quote(value) + ", is gone: the store holds " + Quote(*stored) +
           " and the client no longer shows it";
}

// Checks the active record of the applet only. A missing view, applet or control is a failure,
// while a record or field the store cannot answer for passes.
std::string ExploreSteps::ExpectEntry(std::string_view appletName, std::string_view controlName) {
    CKXAxView* view = MainView(session_);
    CKXAxApplet* applet = view ? view->GetApplet(U16(appletName)) : nullptr;
    CKXAxControl* control = applet ? applet->GetControl(U16(controlName)) : nullptr;
    CKXAxBusComp* records = applet ? applet->GetBusComp() : nullptr;
    if (!control || !records)
        return "the view has no field " + Quote(controlName) + " in " + Quote(appletName);
    // In query state the fields hold criteria, which need not be entries.
    if (records->IsInQueryState()) return {};
    // What the user typed may stay on show after the server refused it: the user was told, and corrects it
    // there. What the store holds is what must be one of the entries.
    const std::string busComp = U8(records->GetName());
    const std::optional<std::string> stored =
        Stored(busComp, U8(records->GetActiveRowId()), U8(control->m_fieldName));
    if (!stored) return {};
    const std::string value = Trimmed(*stored);
    const std::vector<std::string> entries = Entries(busComp, U8(control->m_fieldName));
    // An empty field is allowed. The comparison is exact, so with the entries "Open" and "Closed"
    // a stored "open" fails.
    if (value.empty() || entries.empty() || std::ranges::find(entries, value) != entries.end()) return {};
    return "the field " + Quote(controlName) + " of a bounded pick list holds " + Quote(value) +
           ", none of its entries";
}

// Passes if the client is idle now or becomes so within the grace period. The flag behind waited
// is optional and only ever set to true, when the first look found the client busy, so the caller
// must start it at false.
std::string ExploreSteps::ExpectIdle(bool* waited) {
    // The application is looked up each time: a page that goes takes it along.
    const auto idle = [&] {
        // Idle here means nothing to complain of: no application, a request still on its way that
        // explains the busy state, or a busy count of 0.
        CKXAxApp* application = session_.Application();
        return !application || application->IsAsyncRPCPending() || CKXCoCommandManager::BusyCount() == 0;
    };
    if (idle()) return {};
    if (waited) *waited = true;
    // A moment for what lowers it to run.
    const auto start = std::chrono::steady_clock::now();
    (void)session_.WaitFor([&] {
        // Ends the wait at the first idle look or once 3000 ms have passed, so a client that stays
        // busy cannot hold the step up.
        return idle() || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kIdleGraceMs);
    });
    // The wait ends in the same way for both outcomes, so the state is looked at once more to tell
    // them apart.
    if (idle()) return {};
    return "the client stays busy (busy count " + std::to_string(CKXCoCommandManager::BusyCount()) +
           ") with no request on its way";
}

}  // namespace karvel
