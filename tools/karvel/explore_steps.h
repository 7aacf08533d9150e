// The steps the explorer writes besides the session's own, so that a finding's step file replays in
// `karvel --steps` with karvel's own engine:
//
//   fault KIND WHICH VALUE          the network spoils the first request of that kind the next step makes
//                                   (fault_proxy.h names the kinds); one that meets none is dropped
//   click-cell-drop APPLET ROW CONTROL  a click on the cell, then on the drop button of its editor
//   expect-kept BUSCOMP ROWID FIELD VALUE  fails unless the sample's store holds VALUE for the field of
//                                   that record, or the client still holds it there (its record, with the
//                                   change not yet written, or the field the user types into): what the
//                                   user typed is not gone. An edit the steps never made, never seen in
//                                   the field the user types into, fails with kNeverMade: no edit is lost
//   expect-entry APPLET CONTROL     fails unless the store holds, for the active record's field of a
//                                   bounded pick list, one of the list's entries (or nothing)
//   expect-idle                     fails unless the client, with no request on its way, is not busy
//   enter-site-address PATH         the address of PATH on the session's own site ("/karvel/start.zor?x",
//                                   "/away.html": a page of another site that the proxy serves) typed
//                                   into the address bar, then Enter
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "session.h"

namespace sample {
class Database;
class Definitions;
class SampleApplication;
struct FieldDef;
}  // namespace sample

class CKXAxApplet;
class CKXAxControl;
class CKXAxView;
class CKXJGenCtrl;

namespace karvel {

class FaultProxy;

// What the user typed into records' text fields, as the explorer follows it from step to step until the
// store holds it, the user gives it up or it is found gone.
class TypedEdits {
public:
    struct Edit {
        std::string busComp, rowId, field, value;
        // The messages the client had shown when the edit was last seen held.
        size_t messagesBefore = 0;
    };

    // The field holds `edit.value` as the user left it; it replaces what was typed into the field before. A
    // value the store holds already is no edit to follow.
    void Typed(Edit edit, bool storedAlready);
    void Clear() { edits_.clear(); }
    bool Empty() const { return edits_.empty(); }
    // After a step, with `messagesShown` messages shown so far: the edits the store now holds go, those the
    // client still holds stay, and those gone while the client said something go too (the user was told).
    // Answers the first edit gone without a word since it was last seen held; nullopt when none is.
    std::optional<Edit> Lost(size_t messagesShown, const std::function<bool(const Edit&)>& stored,
                             const std::function<bool(const Edit&)>& held);

private:
    std::vector<Edit> edits_;
};

class ExploreSteps final : public StepExtension {
public:
    // The store is read through a connection of its own to `storeFile` (the sample's store must then be
    // a file); without one, through the application's (between steps, when no request runs).
    ExploreSteps(Session& session, FaultProxy* proxy, sample::SampleApplication& application,
                 const std::string& storeFile, std::string startUrl);
    ~ExploreSteps() override;

    std::optional<std::string> Run(const Step& step) override;
    void Ended(const Step& step) override;

    // What a failing expect-kept says when the steps played never made the edit it names.
    static constexpr std::string_view kNeverMade = "the steps never made the edit";

    // The checks as the explorer makes them after a step, without a step of their own; each answers why
    // it failed, empty when it holds.
    std::string ExpectKept(std::string_view busComp, std::string_view rowId, std::string_view field,
                           std::string_view value);
    std::string ExpectEntry(std::string_view applet, std::string_view control);
    // With `waited`, tells whether the client was busy at first and was given time to settle.
    std::string ExpectIdle(bool* waited = nullptr);

    // The value the store holds for a field of a record; nullopt when there is no such record or the field
    // is no column of its table.
    std::optional<std::string> Stored(std::string_view busComp, std::string_view rowId,
                                      std::string_view field);
    // The entries of a field's pick list; empty for a field without one.
    std::vector<std::string> Entries(std::string_view busComp, std::string_view field);
    // What the window the user types into holds, as an edit of a record's plain text field (whose text is
    // stored as typed) in a form or a list's cell; nullopt when the focus is in none, or its record is a
    // query's or a new one. `messagesBefore` is left 0. What it answers counts as an edit made.
    std::optional<TypedEdits::Edit> EditInFocus();
    // The fields of bounded pick lists the view shows now, in its forms (where the user can type into them)
    // and its lists, as (applet, control): those whose entries expect-entry checks.
    std::vector<std::pair<std::string, std::string>> BoundedPicksOnShow();
    const sample::Definitions& Definitions() const { return *definitions_; }

private:
    std::string ClickCellDrop(std::string_view applet, std::string_view row, std::string_view control);
    sample::Database& Store();

    Session& session_;
    FaultProxy* proxy_;
    sample::SampleApplication& application_;
    std::unique_ptr<sample::Database> ownStore_;
    std::unique_ptr<sample::Definitions> definitions_;
    std::string site_;  // the start address's scheme, host and port
    // The edits seen in the field the user types into, as record, field and trimmed text.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> editsMade_;
};

// The text without the blanks and line ends at either end, as the sample stores a value.
std::string Trimmed(std::string_view text);

// Whether the message is one by which the sample or the client refuses what a careless user asked for, or
// tells what a command did: on a sound network these are the answers a user gets, not faults.
bool IsUsersMistake(std::string_view message);

// Whether the user, by the step, gives up what was typed into the record: Escape or an undo key, or a
// button, menu item or toolbar button that undoes, deletes, cancels, starts anew, queries or reads again,
// or a query run. The names of applets, views, tabs and records the step acts on say nothing of it.
bool Discards(const Step& step);

// The field control of an applet's control that the user can click and type into now: on show and not
// read-only; null for any other.
CKXJGenCtrl* WritableField(Session& session, std::string_view applet, std::string_view control);

// The application's main view; null before the application shows one.
CKXAxView* MainView(Session& session);

// Whether the client holds `value` as the user left it, not yet written: in the field of that business
// component's active record on show, its change not yet answered by a write, or in the window the user
// types into, which the field has not taken. A record that shows the value as written is no proof.
bool ClientHolds(Session& session, std::string_view busComp, std::string_view rowId, std::string_view field,
                 std::string_view value);

}  // namespace karvel
