// Reminders: set by a task's step, told to the page once as they fall due, and listed and dismissed
// through the alarm service.
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

}  // namespace

// A reminder to call the contact the view shows, due now on the session's clock.
void SampleApplication::Impl::SetCallReminder(SessionState& state) {
    // The view must have at least one component, and its first must be the contacts one: the
    // active row's id is looked up in the contacts table below.
    const BusCompState& contacts = CurrentView(state).busComps.front();
    const std::optional<int64_t> contact = platform::ParseInt64(U16(ActiveRowId(contacts)));
    // An active row id that is no number ends the step quietly, with no reminder and no error.
    if (!contact) return;
    Statement name = store.db().Prepare("SELECT first_name, last_name FROM contacts WHERE id = ?1");
    name.Bind(1, *contact);
    if (!name.Step()) return;
    // With an empty first name the last name stands alone, so "" and "Smith" give "Call Smith"
    // without a doubled space.
    std::string who = name.Text(0).empty() ? name.Text(1) : name.Text(0) + " " + name.Text(1);
    // The insert leaves notified and dismissed_utc to the table's defaults; AlarmFellDue finds the
    // row only if they are 0 and NULL.
    store.db()
        .Prepare("INSERT INTO alarms (user_id, contact_id, text, due_ms) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, state.userId)
        .Bind(2, *contact)
        .Bind(3, "Call " + who)
        .Bind(4, platform::CurrentClock().UnixTimeMs())
        .Run();
}

// Whether a reminder of the user fell due since the page was last told; it is told once.
bool SampleApplication::Impl::AlarmFellDue(const SessionState& state) {
    // One update both finds and marks the due reminders, so a second call does not count them
    // again. Three falling due together still give a single true.
    Statement update = store.db().Prepare(
        "UPDATE alarms SET notified = 1 WHERE user_id = ?1 AND notified = 0 AND dismissed_utc IS NULL "
        "AND due_ms <= ?2");
    update.Bind(1, state.userId).Bind(2, platform::CurrentClock().UnixTimeMs()).Run();
    return store.db().Changes() > 0;
}

Reply SampleApplication::Impl::AlarmServiceMethod(std::u16string_view method, const CKXAxPropertySet& input,
                                                  SessionState& state) {
    Database& db = store.db();
    if (method == u"GetDueAlarms") {
        CKXAxPropertySet result(u"ResultSet");
        // The notified flag is not tested here: a reminder already told stays listed until it is
        // dismissed. The id settles the order of equal due times.
        Statement select = db.Prepare(
            "SELECT id, text, due_ms FROM alarms WHERE user_id = ?1 AND dismissed_utc IS NULL AND due_ms "
            "<= ?2 ORDER BY due_ms, id");
        select.Bind(1, state.userId).Bind(2, platform::CurrentClock().UnixTimeMs());
        while (select.Step())
            result.AddChild(MakeSet(u"Alarm", {{u"AlarmId", Number(select.Int(0))},
                                               {u"Text", U16(select.Text(1))},
                                               {u"Due", Number(select.Int(2))}}));
        return Reply::Rpc().Status(u"Completed").Add(Node(result));
    }
    if (method == u"DismissAlarm") {
        const std::optional<int64_t> id = platform::ParseInt64(Property(input, u"AlarmId"));
        if (!id) throw RequestError("SampleErrBadRequest", "\"AlarmId\" must name a reminder.");
        // Matching user_id keeps a user to their own reminders, and the NULL test preserves the
        // first dismissal's time.
        db.Prepare(
              "UPDATE alarms SET dismissed_utc = ?3 WHERE id = ?1 AND user_id = ?2 AND dismissed_utc IS "
              "NULL")
            .Bind(1, *id)
            .Bind(2, state.userId)
            .Bind(3, StoreNow())
            .Run();
        // An unknown id, another user's reminder and one already dismissed all change no row and
        // get this same error.
        if (db.Changes() == 0)
            throw RequestError("SampleErrNoSuchRecord", "There is no such reminder to dismiss.");
        return Reply::Rpc().Status(u"Completed");
    }
    throw RequestError("SampleErrNoSuchMethod", "The service has no method \"" + U8(method) + "\".");
}

}  // namespace sample
