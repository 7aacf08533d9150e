// Field values: the shadow's pre-event, the update queue, query criteria, display forms through the
// application's locale, and the component's requests to the stand-in web engine over loopback HTTP.
#include <chrono>
#include <optional>

#include "bus_fixture.h"
#include "busdata/axfield.h"
#include "foundation/axprops.h"
#include "platform/base/script_budget.h"
#include "platform/com/script_object.h"
#include "support/trace_capture.h"

namespace busdata_test {
namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

// Shared ground for the tests below: a started Account component with one recording sink, and
// helpers that turn the update queue into text, hand the component a script shadow and play the
// server's state changes. The tests start on the first record, whose id is 1-A and whose Name is
// Alpha.
class FieldValueTest : public BusDataTest {
protected:
    // The members are built before this body runs, so the sink is ready when it is registered.
    // Registering writes nothing to the log: tests compare the whole log with just the calls their
    // own changes cause.
    FieldValueTest() {
        Start();
        Account().RegisterNotify(&sink, 0);
    }

    // The changed entries of the queue as "<field>:<old>><new>", in field order.
    std::string Queue() {
        // An empty result means that no entry is waiting to be sent, not that the queue is closed.
        // After BeginUpdate, or after setting a field to the value it has, IsCommitPending is true
        // while this text is empty.
        std::string text;
        CKXAxBusComp& account = Account();
        // Passing true starts the walk from the first field and false goes on from the last one
        // returned. The walk leaves out entries marked as sent and entries whose new value equals
        // the old one.
        for (const CKXUpdateField* entry = account.EnumUpdateFields(true); entry;
             entry = account.EnumUpdateFields(false)) {
            text += (text.empty() ? "" : " ") + Utf8(entry->m_pField->m_name) + ":" +
                    Utf8(entry->m_oldValue) + ">" + Utf8(entry->m_newValue);
        }
        return text;
    }

    // A shadow that answers "OnPreSetFieldValue" with `answer` and notes its arguments.
    platform::ComPtr<platform::ScriptObject> Shadow(HRESULT result, std::u16string answer) {
        // The handler holds its own copies of the result and the answer, because it runs long
        // after this call has returned. It reaches the call list through the fixture, so the
        // shadow must not be asked once the fixture is gone.
        platform::ComPtr<platform::ScriptObject> shadow = platform::ScriptObject::Create();
        shadow->SetFunction(
            u"OnPreSetFieldValue", [this, result, answer](std::span<VARIANT> args, VARIANT* value) {
                shadowCalls.push_back(Utf8(args[0].bstrVal().Text()) + "=" + Utf8(args[1].bstrVal().Text()));
                // The answer is filled in even when the result is a failure. That lets a test pair
                // E_FAIL with "CancelOperation" and see which of the two the component goes by.
                if (value) *value = VARIANT(BSTR(answer));
                return result;
            });
        return shadow;
    }

    // The server's state change of the component.
    void State(std::u16string_view name, std::u16string_view value) {
        // The change takes the same road as a notification from the server, so the component's
        // flags move without a request being sent. Tests that count requests can call this freely.
        CKXAxPropertySet notification =
            Set(u"", {{u"OP", u"sc"}, {u"state", std::u16string(name)}, {u"value", std::u16string(value)}});
        Account().ProcessNotification(notification);
    }

    // Announces a shadow in the component's object info and hands it over.
    void GiveShadow(IDispatch* shadow) {
        // The announcement comes before the object. A shadow handed over without the "shd" entry
        // is kept but never asked, as UnannouncedShadowIsNotAsked shows.
        CKXAxPropertySet info = Set(u"bci", {{u"shd", Encoded({u"AccountShadow", u"account.js"})}});
        info.SetValue(u"1");
        Account().ProcessObjectInfo(info);
        Account().SetShadow(shadow);
        // A test may give several shadows in turn, and SetShadow reports each one after the first.
        // Clearing here keeps those reports out of what the test itself looks for.
        asserts.Clear();
    }

    // Must stay declared before the sink, which is built with it: members are initialised in the
    // order of their declaration. Further sinks in the tests write to the same log, and their
    // letter tells the lines apart.
    std::vector<std::string> log;
    RecordingSink sink{"A", log};
    // Filled by the handlers while SetFieldValue runs. Shadow() notes "field=value", while the
    // deadline test notes the value alone.
    std::vector<std::string> shadowCalls;
};

TEST_F(FieldValueTest, ChangesQueueOnePerFieldKeepingTheOldValue) {
    CKXAxBusComp& account = Account();
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"Alpha Ltd"));
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"Alpha Inc"));
    EXPECT_TRUE(account.SetFieldValue(u"Id", u"1-A"));
    // Two changes of Name fold into one entry. Its old value is the one from before the first
    // change, Alpha, its new value the last one set, and the step over "Alpha Ltd" leaves no
    // trace. Id was set to the value it had, so it is left out.
    EXPECT_EQ("Name:Alpha>Alpha Inc", Queue());
    EXPECT_TRUE(account.IsCommitPending());
    EXPECT_EQ(u"update", account.GetUpdateMode());
    // A value set to what it was is still told to the sinks.
    EXPECT_EQ(
        (std::vector<std::string>{"A NewFieldData(Name)", "A NewFieldData(Name)", "A NewFieldData(Id)"}),
        log);

    // Dropping the queue also takes away the value shown: GetFieldValue prefers a queued value and
    // falls back to the cached record, which still says Alpha.
    account.ClearUpdates();
    EXPECT_FALSE(account.IsCommitPending());
    EXPECT_EQ(u"", account.GetUpdateMode());
    EXPECT_EQ(u"Alpha", account.GetFieldValue(u"Name"));
}

TEST_F(FieldValueTest, SettingTheValueAFieldHasQueuesNothingToSend) {
    CKXAxBusComp& account = Account();
    EXPECT_TRUE(account.SetFieldValue(u"Id", u"1-A"));
    // The queue is opened even by a change that changes nothing, so a pending commit does not mean
    // that there is something to send.
    EXPECT_TRUE(account.IsCommitPending());
    EXPECT_EQ(nullptr, account.EnumUpdateFields(true));
    EXPECT_EQ(std::vector<std::string>{"A NewFieldData(Id)"}, log);
}

TEST_F(FieldValueTest, SentEntriesAreNotEnumerated) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"N"));
    ASSERT_TRUE(account.SetFieldValue(u"Amount", u"1"));
    // The pointer leads to the live entry in the queue, not to a copy, which is why setting its
    // sent mark below alters what the next walk returns.
    CKXUpdateField* first = account.EnumUpdateFields(true);
    ASSERT_NE(nullptr, first);
    first->m_bSent = true;
    // A new walk passes over Name, now marked as sent, and begins with Amount. The step after it
    // finds the end of the queue.
    const CKXUpdateField* next = account.EnumUpdateFields(true);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(u"Amount", next->m_pField->m_name);
    EXPECT_EQ(nullptr, account.EnumUpdateFields(false));
    // A new change makes it go out again.
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"M"));
    // The second change of Name reuses its entry and takes the sent mark off, so Name comes first
    // again, ahead of Amount in field order.
    EXPECT_EQ(u"Name", account.EnumUpdateFields(true)->m_pField->m_name);
}

TEST_F(FieldValueTest, ChangesThatCannotBeQueued) {
    CKXAxBusComp& account = Account();
    EXPECT_FALSE(account.SetFieldValue(u"Nope", u"x"));
    EXPECT_EQ("BCErrNoSuchField[Nope]", Errors(account));
    EXPECT_FALSE(account.SetFieldValue(u"", u"x"));
    EXPECT_EQ("BCErrInvalidFieldName", Errors(account));
    // Starts from a closed queue, so that the pending check further down speaks of the change
    // refused under the "cud" state and not of the two bad names before it.
    account.ClearUpdates();

    // With the state "cud" at 0 the component takes no updates: SetFieldValue fails with
    // BCErrCantUpdate and BeginUpdate fails too.
    CKXAxPropertySet state = Set(u"", {{u"OP", u"sc"}, {u"state", u"cud"}, {u"value", u"0"}});
    account.ProcessNotification(state);
    EXPECT_FALSE(account.SetFieldValue(u"Name", u"x"));
    EXPECT_EQ("BCErrCantUpdate", Errors(account));
    EXPECT_FALSE(account.IsCommitPending());
    EXPECT_FALSE(account.BeginUpdate());
    // Resetting the dynamic flags lifts what the state change had forbidden, without a further
    // word from the server, and BeginUpdate then succeeds.
    EXPECT_TRUE(account.ResetDynamicFlags());
    EXPECT_TRUE(account.BeginUpdate());
    // BeginUpdate opens the queue without putting an entry in it, so a commit is pending with
    // nothing to enumerate.
    EXPECT_EQ("", Queue());
    EXPECT_TRUE(account.IsCommitPending());

    // Without an active record nothing is queued.
    ASSERT_TRUE(account.SetActiveRow(-1));
    // The change of the active row may itself have told the sink something. Clearing the log makes
    // the empty check below speak of the refused edit alone.
    log.clear();
    EXPECT_FALSE(account.SetFieldValue(u"Name", u"x"));
    EXPECT_EQ("BCErrNoActiveRow", Errors(account));
    EXPECT_TRUE(
        asserts.Saw("CKXAxBusComp::QueueFieldValue - BC 'Account' has no active record with a value of the "
                    "field 'Name'."));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ("", Queue());
}

TEST_F(FieldValueTest, ShadowMayCancelAChange) {
    CKXAxBusComp& account = Account();
    // The cancelling answer counts when it comes with a successful result;
    // ShadowThatFailsIsNotAskedAgain has the same text with a failure.
    GiveShadow(Shadow(S_OK, u"CancelOperation").Get());
    EXPECT_TRUE(account.HasShadow());
    // The shadow is asked before anything else happens. A cancelled change therefore returns false
    // with no error, opens no queue and tells no sink. Callers can't take an empty error list as a
    // sign that the value was accepted.
    EXPECT_FALSE(account.SetFieldValue(u"Name", u"Refused"));
    EXPECT_EQ(std::vector<std::string>{"Name=Refused"}, shadowCalls);
    EXPECT_EQ("", Queue());
    EXPECT_FALSE(account.IsCommitPending());
    EXPECT_EQ("", Errors(account));
    EXPECT_TRUE(log.empty());
}

TEST_F(FieldValueTest, ShadowThatAllowsIsAskedEachTimeButNotFromItsOwnChanges) {
    CKXAxBusComp& account = Account();
    // Built by hand rather than with Shadow(), because this handler has to call back into the
    // component while the component is still inside SetFieldValue.
    platform::ComPtr<platform::ScriptObject> shadow = platform::ScriptObject::Create();
    shadow->SetFunction(u"OnPreSetFieldValue", [&](std::span<VARIANT> args, VARIANT* value) {
        shadowCalls.push_back(Utf8(args[0].bstrVal().Text()) + "=" + Utf8(args[1].bstrVal().Text()));
        // The handler's own change does not come back to it.
        if (args[0].bstrVal() == u"Name") (void)account.SetFieldValue(u"Id", u"from script");
        // An answer that is not the cancelling text lets the change through, here even a number in
        // place of a string.
        if (value) *value = VARIANT(int32_t{1});
        return S_OK;
    });
    GiveShadow(shadow.Get());
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"One"));
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"Two"));
    // Only the two outer changes appear. Had the nested change of Id raised the event too, an
    // "Id=from script" line would stand after each of them.
    EXPECT_EQ((std::vector<std::string>{"Name=One", "Name=Two"}), shadowCalls);
    // The nested change is queued like any other. Setting Id to the same text on the second round
    // keeps the one entry, with its first old value 1-A.
    EXPECT_EQ("Id:1-A>from script Name:Alpha>Two", Queue());
}

TEST_F(FieldValueTest, ShadowThatFailsIsNotAskedAgain) {
    CKXAxBusComp& account = Account();
    // A failing result outweighs the answer that comes with it: the text says to cancel, yet the
    // change goes through.
    GiveShadow(Shadow(E_FAIL, u"CancelOperation").Get());
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"One"));
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"Two"));
    EXPECT_EQ(std::vector<std::string>{"Name=One"}, shadowCalls);
    // After the failure the component takes the bit of this event out of its mask. That is what
    // spares the second change the question, and the shadow's remaining events do not come into
    // it.
    EXPECT_EQ(0u, account.GetEventMask() & CKXAxBusComp::kPreSetFieldValueEvent);
}

// A shadow that cannot answer, its page's script task being past its deadline before it is asked or
// stopped at the deadline while it runs, may be the one that refuses the change: the change is refused.
// The handler is not at fault, and the next task asks it again, where it answers.
TEST_F(FieldValueTest, AChangeWhoseShadowCannotAnswerIsRefusedAndAskedAgain) {
    CKXAxBusComp& account = Account();
    // Both cases end in the same refusal. They differ in whether the handler got far enough to
    // note the value, which shows in the list of calls at the end.
    struct Case {
        const char* name;
        bool stoppedWhileRunning;  // else the task is past its deadline before the handler is asked
    };
    const Case cases[] = {{"past the deadline before it is asked", false},
                          {"stopped at the deadline while it runs", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round would otherwise begin with the change to "Two" that the first round
        // leaves queued, and the check for an empty queue would fail.
        account.ClearUpdates();
        shadowCalls.clear();
        platform::ComPtr<platform::ScriptObject> shadow = platform::ScriptObject::Create();
        shadow->SetFunction(u"OnPreSetFieldValue", [&](std::span<VARIANT> args, VARIANT* value) {
            // Returning before the value is noted keeps "One" out of the calls when the task was
            // already past its deadline, whether or not the component gets as far as calling the
            // handler.
            if (platform::ScriptTaskOverdue()) return DISP_E_EXCEPTION;  // as its script would
            shadowCalls.push_back(Utf8(args[1].bstrVal().Text()));
            // Spins for the value "One" alone, which is set inside the task. The later values are
            // set after the task has ended, where there is no deadline to bring the loop to its
            // end.
            if (c.stoppedWhileRunning && args[1].bstrVal() == u"One") {
                while (!platform::ScriptTaskOverdue()) {
                }
                return DISP_E_EXCEPTION;
            }
            // "Refused" is the one value this handler cancels; the empty answer given for the
            // others lets them through.
            if (value) *value = VARIANT(BSTR(args[1].bstrVal() == u"Refused" ? u"CancelOperation" : u""));
            return S_OK;
        });
        GiveShadow(shadow.Get());
        {
            // The task lasts as long as this block. Its end before the later calls is what allows
            // the handler to answer again. The budget is 50 milliseconds when the handler is to be
            // stopped midway and 0 when it is to be late from the start.
            const platform::ScriptTask task(std::chrono::milliseconds(c.stoppedWhileRunning ? 50 : 0));
            if (!c.stoppedWhileRunning) {
                // A budget of 0 need not count as overdue at the very instant the task begins, so
                // this waits until it does.
                while (!platform::ScriptTaskOverdue()) {
                }
            }
            EXPECT_FALSE(account.SetFieldValue(u"Name", u"One"));
        }
        EXPECT_EQ("", Queue());
        // Unlike a handler that fails by itself, one stopped by the deadline keeps its event bit.
        // Losing the bit here would let later changes pass without the shadow's consent.
        EXPECT_NE(0u, account.GetEventMask() & CKXAxBusComp::kPreSetFieldValueEvent);
        // Asked again: it refuses what it refuses and lets the rest through.
        EXPECT_FALSE(account.SetFieldValue(u"Name", u"Refused"));
        EXPECT_TRUE(account.SetFieldValue(u"Name", u"Two"));
        EXPECT_EQ("Name:Alpha>Two", Queue());
        // "One" is in the list only when the handler had started on it. "Refused" and "Two" come
        // in both cases and show that the handler is asked again.
        const std::vector<std::string> asked = c.stoppedWhileRunning
                                                   ? std::vector<std::string>{"One", "Refused", "Two"}
                                                   : std::vector<std::string>{"Refused", "Two"};
        EXPECT_EQ(asked, shadowCalls);
    }
}

TEST_F(FieldValueTest, UnannouncedShadowIsNotAsked) {
    CKXAxBusComp& account = Account();
    // Skips the announcement that GiveShadow makes. The object is stored, but HasShadow stays
    // false and the change passes although the handler would cancel it.
    account.SetShadow(Shadow(S_OK, u"CancelOperation").Get());
    EXPECT_FALSE(account.HasShadow());
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"Mine"));
    EXPECT_TRUE(shadowCalls.empty());
    // A second shadow is reported and replaces the first; none is refused.
    account.SetShadow(Shadow(S_OK, u"").Get());
    EXPECT_TRUE(asserts.Saw("CKXAxBusComp::SetShadow should not be called more than once"));
    // A null shadow is reported and otherwise ignored: the object fetched below is still there, so
    // this call is no way to detach a shadow.
    account.SetShadow(nullptr);
    EXPECT_TRUE(asserts.Saw("NULL shadow object set for buscomp"));
    platform::ComPtr<IDispatch> kept;
    EXPECT_EQ(S_OK, account.GetShadow(kept.Receive()));
    EXPECT_NE(nullptr, kept.Get());
    EXPECT_EQ(E_POINTER, account.GetShadow(nullptr));
}

TEST_F(FieldValueTest, InQueryStateValuesAreCriteria) {
    CKXAxBusComp& account = Account();
    // The state "qs" at 1 puts the component into query state, where setting a field edits its
    // search criterion instead of the record's value.
    CKXAxPropertySet state = Set(u"", {{u"OP", u"sc"}, {u"state", u"qs"}, {u"value", u"1"}});
    account.ProcessNotification(state);
    // Gives the field an earlier criterion, so that the queue can show which old value it records:
    // "B*", the criterion, and not "Alpha", the value of the record.
    account.FindField(u"Name")->SetSearchSpec(u"B*");
    // This shadow would cancel any change it is asked about. The criteria below get through
    // because the event is not raised for them.
    GiveShadow(Shadow(S_OK, u"CancelOperation").Get());
    log.clear();

    EXPECT_TRUE(account.SetFieldValue(u"Name", u"A*"));
    EXPECT_TRUE(account.SetFieldValue(u"Name", u"A*"));
    // One line for two calls: a criterion set to what it already is tells the sinks nothing,
    // whereas a record value set again is told each time.
    EXPECT_EQ(std::vector<std::string>{"A NewFieldQuerySpec(Name)"}, log);
    EXPECT_TRUE(shadowCalls.empty());
    EXPECT_EQ("Name:B*>A*", Queue());
    // Criteria are no update of a record, so the update mode stays empty even though the queue
    // holds an entry.
    EXPECT_EQ(u"", account.GetUpdateMode());
    EXPECT_EQ(u"A*", account.GetFieldValue(u"Name"));
    // A field without a criterion gives true with an empty text, while an unknown field gives
    // false and an error. Callers have to look at the result to tell the two apart.
    std::u16string criterion;
    EXPECT_TRUE(account.GetFieldSearchSpec(u"Id", criterion));
    EXPECT_EQ(u"", criterion);
    EXPECT_FALSE(account.GetFieldSearchSpec(u"Nope", criterion));
    EXPECT_EQ("BCErrNoSuchField[Nope]", Errors(account));
    EXPECT_FALSE(account.SetFieldValue(u"Nope", u"x"));
    EXPECT_EQ("BCErrNoSuchField[Nope]", Errors(account));
    // A display form is taken as typed.
    EXPECT_TRUE(account.SetFormattedValue(u"Amount", u"> $5 ", u""));
    EXPECT_EQ(u"> $5 ", account.GetFieldValue(u"Amount"));
    std::u16string shown;
    EXPECT_TRUE(account.GetFormattedValue(u"Amount", u"", shown));
    EXPECT_EQ(u"> $5 ", shown);
}

TEST_F(FieldValueTest, ServerValuesReplaceTheCachedOneAndDropDifferingChanges) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Mine"));
    ASSERT_TRUE(account.SetFieldValue(u"Amount", u"5"));
    // The server now confirms the value the user typed. The queued change agrees with it and
    // stays, still with Alpha as its old value.
    EXPECT_TRUE(account.SetActiveRecordValue(u"Name", u"Mine"));
    // The server's 6 differs from the queued 5, so the change of Amount is dropped and the
    // server's value is the one shown.
    EXPECT_TRUE(account.SetActiveRecordValue(u"Amount", u"6"));
    EXPECT_EQ("Name:Alpha>Mine", Queue());
    EXPECT_EQ(u"6", account.GetActiveFieldValue(u"Amount"));
    EXPECT_FALSE(account.SetActiveRecordValue(u"Nope", u"x"));
}

TEST_F(FieldValueTest, ChangingTheActiveRowDropsTheQueue) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Mine"));
    // Row 0 is the active row already, and setting it again is not a change of record, so the
    // queue stays. Moving to row 1 empties it.
    EXPECT_TRUE(account.SetActiveRow(0));
    EXPECT_EQ("Name:Alpha>Mine", Queue());
    EXPECT_TRUE(account.SetActiveRow(1));
    EXPECT_EQ("", Queue());
}

// ----- Display forms through the locale -----

TEST_F(FieldValueTest, FormattedValuesComeFromTheLocale) {
    CKXAxBusComp& account = Account();
    // The second argument of the registration is the row this sink looks at, so formatting through
    // its id reads the second record while the first one stays active.
    RecordingSink second("B", log);
    const int32_t secondRow = account.RegisterNotify(&second, 1);
    struct Case {
        const char* name;
        int32_t ntfyId;
        std::u16string field;
        std::u16string format;
        std::u16string shown;
    };
    // An empty format means the locale's usual form, such as 06/15/2024 for a date, and a given
    // format overrides it. The amounts show that the currency sign follows the code in the row
    // itself. A field without a value formats to an empty text and is no error.
    const Case cases[] = {
        {"currency of the row's code", -1, u"Amount", u"", u"$1,234.50"},
        {"the other row's currency", secondRow, u"Amount", u"", u"\u20AC20.00"},
        {"a date", -1, u"ExchDate", u"", u"06/15/2024"},
        {"a date in another format", -1, u"ExchDate", u"YYYY-MM-DD", u"2024-06-15"},
        {"text", -1, u"Name", u"", u"Alpha"},
        {"no value", secondRow, u"ExchDate", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string shown;
        // The -1 serves this table as a mark for the active row, which has a call of its own; the
        // other cases go through the id of the second sink.
        EXPECT_TRUE(c.ntfyId == -1 ? account.GetFormattedValue(c.field, c.format, shown)
                                   : account.GetRowFormattedValue(c.ntfyId, c.field, c.format, shown));
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ("", Errors(account));
    }
}

TEST_F(FieldValueTest, CurrencyCodeAndDateComeOnlyFromBothNamedFields) {
    CKXAxBusComp& account = Account();
    RecordingSink second("B", log);
    // The same sink and row give the amount with a euro sign in the test above. The difference
    // comes from the next assignment alone.
    const int32_t secondRow = account.RegisterNotify(&second, 1);
    // Without the bar neither field is read: the amount of the EUR row shows without a currency.
    account.FindField(u"Amount")->m_currField = u"Currency";
    std::u16string shown;
    EXPECT_TRUE(account.GetRowFormattedValue(secondRow, u"Amount", u"", shown));
    // The amount keeps its two decimals and loses just the sign, and the call still succeeds: a
    // currency that is not found is no formatting error.
    EXPECT_EQ(u"20.00", shown);
}

TEST_F(FieldValueTest, FormattingErrors) {
    CKXAxBusComp& account = Account();
    // Starts with a text in the output to show that a failing call empties it. A caller that
    // overlooks the result then shows nothing instead of the previous field's value.
    std::u16string shown = u"stale";
    EXPECT_FALSE(account.GetFormattedValue(u"", u"", shown));
    EXPECT_EQ(u"", shown);
    EXPECT_EQ("BCErrInvalidFieldName", Errors(account));

    // Values from the server are stored as they come, without a check against the field's type. A
    // text that is no date is noticed only when it is formatted.
    ASSERT_TRUE(account.SetActiveRecordValue(u"ExchDate", u"someday"));
    EXPECT_FALSE(account.GetFormattedValue(u"ExchDate", u"", shown));
    EXPECT_EQ(u"", shown);
    EXPECT_EQ("LocaleErrStringToFormatted", Errors(account));
}

TEST_F(FieldValueTest, DisplayFormsAreParsedIntoInternalValues) {
    CKXAxBusComp& account = Account();
    struct Case {
        const char* name;
        std::u16string field;
        std::u16string typed;
        std::u16string format;
        bool ok;
        std::u16string queued;
        const char* errors;
    };
    // The queue holds a fixed internal form whatever was typed. "2,000.50  " loses its blanks, the
    // comma and the last zero and becomes 2000.5. A date typed as 2024-07-01 becomes 07/01/2024,
    // and a date with a time gains its seconds. Typed blanks count as an empty value, which is
    // valid.
    const Case cases[] = {
        {"an amount", u"Amount", u"2,000.50  ", u"", true, u"2000.5", ""},
        {"blanks only empty the field", u"Amount", u"   ", u"", true, u"", ""},
        {"a date", u"ExchDate", u"2024-07-01", u"YYYY-MM-DD", true, u"07/01/2024", ""},
        {"a month name with a comma", u"Created", u"Jan 05, 2010 10:00", u"MMM DD, YYYY HH:mm", true,
         u"01/05/2010 10:00:00", ""},
        {"a one-digit day", u"Created", u"Jan 5, 2010 10:00", u"MMM DD, YYYY HH:mm", true,
         u"01/05/2010 10:00:00", ""},
        {"not a number", u"Amount", u"lots", u"", false, u"", "\"lots\": LocaleErrFormattedToString"},
        {"an unknown field", u"Nope", u"1", u"", false, u"", "BCErrNoSuchField[Nope]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases write the same field, so a value left from an earlier case could pass for
        // the result of this one.
        account.ClearUpdates();
        EXPECT_EQ(c.ok, account.SetFormattedValue(c.field, c.typed, c.format));
        // A value that cannot be parsed is quoted in front of the error code, so the user can see
        // which text was meant.
        EXPECT_EQ(c.errors, Errors(account));
        if (c.ok) {
            EXPECT_EQ(c.queued, account.GetFieldValue(c.field));
        }
    }
}

// ----- Requests -----

class RequestTest : public FieldValueTest {
protected:
    // Answers every method in the list with a bare "Completed" that carries no notifications, so
    // by default a command succeeds and the active row stays where it was. A test that needs
    // another reply registers its own for the method, which then takes the place of this one.
    RequestTest() {
        for (const char16_t* method :
             {u"WriteRecord", u"CopyRecord", u"DeleteRecord", u"End", u"Home", u"NewRecord", u"NextRecord",
              u"NextSet", u"PositionById", u"PriorRecord", u"PriorSet", u"RedoRecord", u"UndoRecord",
              u"UndoQuery", u"Recalc"}) {
            engine.OnMethod(method, [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
        }
    }

    // The one request sent since the last look.
    Request OnlyRequest() {
        // Looking takes the requests away, so a second look finds only what was sent in between.
        // Tests rely on this to tie a request to the one step before it.
        std::vector<Request> requests = TakeRequests();
        EXPECT_EQ(1u, requests.size());
        // With no request at all this returns an empty one. The count check has failed by then,
        // and the test goes on to its other checks instead of reading the front of an empty
        // vector.
        return requests.empty() ? Request() : requests.front();
    }

    // The input of a request as "<type> name=value ..." in name order, its children after "/".
    static std::string Describe(const CKXAxPropertySet& set) {
        // The map sorts the properties by name, so the expected texts do not depend on the order
        // in which the component set them.
        std::map<std::string, std::string> properties;
        std::u16string name;
        std::u16string value;
        CKXAxPropertySet::Position position;
        // The position carries the walk from one call to the next, and the flag makes the first
        // call start it.
        for (bool first = true; set.GetNextProperty(first, name, value, position); first = false)
            properties[Utf8(name)] = Utf8(value);
        std::string text = Utf8(set.GetType());
        for (const auto& [key, item] : properties)
            text += " " + key + "=" + item;
        // Each child is described by this same function. The order of the children is kept, since
        // unlike that of the properties it belongs to the data.
        for (int i = 0; i < set.GetChildCount(); ++i)
            text += " / " + Describe(*set.GetConstChild(i));
        return text;
    }
};

TEST_F(RequestTest, WriteRecordSendsTheChangedValuesInFieldOrder) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetFieldValue(u"Amount", u"99.5"));
    // This is the value Id already has. It opens no gap in what is sent: the request below names
    // Name and Amount only.
    ASSERT_TRUE(account.SetFieldValue(u"Id", u"1-A"));
    // A comma, a blank and quotes in the value test the encoding of the request, where values are
    // told apart by their length and not by a separator.
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Alpha, \"Ltd\""));
    EXPECT_TRUE(account.WriteRecord());

    const Request request = OnlyRequest();
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ(u"InvokeMethod", request.Form(u"ZORCmd"));
    EXPECT_EQ(u"WriteRecord", request.Form(u"ZORMethod"));
    EXPECT_EQ(u"Z1", request.Form(u"ZORVI"));
    EXPECT_EQ(u"1", request.Form(u"ZORBusComp"));
    EXPECT_EQ(u"1", request.Form(u"ZORRPC"));
    EXPECT_EQ(u"42", request.Form(u"KRN"));
    EXPECT_EQ(u"S1", request.Form(u"KSID"));
    // Both lists put the length and a star before each item: 4*Name, 6*Amount. The value Alpha,
    // "Ltd" counts 12 with its comma, blank and quotes, so none of them needs escaping. Name was
    // set after Amount but goes first, and the n-th value belongs to the n-th field.
    EXPECT_EQ("WriteRecord r=1-A / FieldValues FieldArray=4*Name6*Amount ValueArray=12*Alpha, \"Ltd\"4*99.5",
              Describe(InputOf(request)));

    // The write closes the queue only after the server has answered with success;
    // FailedWriteKeepsTheQueue has the other side.
    EXPECT_FALSE(account.IsCommitPending());
    EXPECT_EQ(u"", account.GetUpdateMode());
    EXPECT_EQ("", Errors(account));
}

TEST_F(RequestTest, WriteRecordWithNothingToSend) {
    CKXAxBusComp& account = Account();
    EXPECT_TRUE(account.WriteRecord());
    // Opens the queue with a value that is no change. The write then has nothing to send, answers
    // true and closes the queue without asking the server.
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Alpha"));
    EXPECT_TRUE(account.IsCommitPending());
    EXPECT_TRUE(account.WriteRecord());
    EXPECT_FALSE(account.IsCommitPending());
    EXPECT_TRUE(TakeRequests().empty());

    // A record the server holds uncommitted is written without values.
    CKXAxPropertySet state = Set(u"", {{u"OP", u"sc"}, {u"state", u"cp"}, {u"value", u"1"}});
    account.ProcessNotification(state);
    EXPECT_TRUE(account.WriteRecord());
    // The request names the record but has no child with field values, since nothing is queued on
    // the client.
    EXPECT_EQ("WriteRecord r=1-A", Describe(InputOf(OnlyRequest())));
}

TEST_F(RequestTest, AnActiveRowOutsideTheCacheTakesNoEditAndWritesNothing) {
    CKXAxBusComp& account = Account();
    // The server's record list names an active row beyond the records it sent (a state change naming one
    // is refused).
    CKXAxPropertySet list = Set(u"rl", {{u"nmr", u"1"}, {u"atr", u"99"}});
    list.AddChild(Set(u"r", {{u"v", Encoded({u"1-A", u"Alpha", u"", u"", u"", u"N", u""})}}));
    account.ProcessRecordList(list);
    // The second round shows that the first refusal left no half-opened queue behind that would
    // let the same edit in.
    for (int edit = 0; edit < 2; ++edit) {
        EXPECT_FALSE(account.SetFieldValue(u"Name", u"Lost"));
        EXPECT_EQ("BCErrNoActiveRow", Errors(account));
    }
    EXPECT_EQ("", Queue());
    // With nothing queued the write has nothing to do and answers true. Since the edit was refused
    // with an error, the user has already heard that it was not taken.
    EXPECT_TRUE(account.WriteRecord());
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(RequestTest, FailedWriteKeepsTheQueue) {
    CKXAxBusComp& account = Account();
    engine.OnMethod(u"WriteRecord", [](const Request&) {
        return Reply::Rpc().Status(u"Error").Add(Node(u"Errors").Add(
            Node(u"Error").Set(u"ErrCode", u"SBL-1").Set(u"ErrMsg", u"Name is required.")));
    });
    // Emptying a field is a change like any other and is queued with an empty new value, hence the
    // text "Name:Alpha>" below.
    ASSERT_TRUE(account.SetFieldValue(u"Name", u""));
    EXPECT_FALSE(account.WriteRecord());
    EXPECT_EQ("Name:Alpha>", Queue());
    EXPECT_EQ(std::vector<std::u16string>{u"Name is required.\n"}, alerts->alerts);
    // The message went to the user in an alert and is not left in the component's error list as
    // well, where a later step could show it a second time.
    EXPECT_EQ("", Errors(account));

    // A request that got no reply did not write the record either, and says so; nor did one whose reply
    // holds nothing, which says nothing of the write.
    const struct {
        const char* what;
        Reply reply;
    } unanswered[] = {{"a dropped connection", Reply::DropConnection()},
                      {"an empty reply", Reply::Rpc().Body("")},
                      {"the encoded empty set", Reply::Rpc()}};
    // The change is set once, before the first failure. Every further round therefore also shows
    // that the failure before it left the entry ready to be sent again.
    for (const auto& c : unanswered) {
        SCOPED_TRACE(c.what);
        alerts->alerts.clear();
        engine.OnMethod(u"WriteRecord", [&c](const Request&) { return c.reply; });
        EXPECT_FALSE(account.WriteRecord());
        EXPECT_EQ("Name:Alpha>", Queue());
        // The commit has to stay pending, or the user could leave the record in the belief that it
        // had been saved.
        EXPECT_TRUE(account.IsCommitPending());
        // All three replies lead to the same alert, because none of them says whether the record
        // was written.
        EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"The application cannot reach the server.\n"});
        EXPECT_EQ("", Errors(account));
    }
}

TEST_F(RequestTest, RecordCommandsSendTheirMethodWithTheActiveRowId) {
    CKXAxBusComp& account = Account();
    RecordingSink sink2("B", log);
    const int32_t sinkId = account.RegisterNotify(&sink2, 0);
    // The id the server knows a sink by is separate from the one RegisterNotify returns. NextSet
    // is called with the client's id and sends 17; PriorSet with -1 names no sink and sends no
    // such id.
    sink2.m_serverNtfyId = 17;
    struct Case {
        std::function<bool()> command;
        std::u16string method;
        std::string input;
        // True for the record commands, whose success ends the editing of the record. A method
        // passed on by name says nothing about the record, so the one such case sets this to
        // false.
        bool clearsQueue = true;
    };
    // Commands that start from the current record send its id as "r", and PositionById sends the
    // id of its target there. End, Home, NewRecord and UndoQuery do not depend on the record and
    // send none.
    const Case cases[] = {
        {[&] { return account.CopyRecord(false); }, u"CopyRecord", "CopyRecord Before=N r=1-A"},
        {[&] { return account.DeleteRecord(); }, u"DeleteRecord", "DeleteRecord r=1-A"},
        {[&] { return account.End(); }, u"End", "End"},
        {[&] { return account.Home(); }, u"Home", "Home"},
        {[&] { return account.NewRecord(true); }, u"NewRecord", "NewRecord Before=Y"},
        {[&] { return account.NextRecord(); }, u"NextRecord", "NextRecord r=1-A"},
        {[&] { return account.NextSet(sinkId); }, u"NextSet", "NextSet ServerNtfyId=17 r=1-A"},
        {[&] { return account.PositionById(u"1-C"); }, u"PositionById", "PositionById r=1-C"},
        {[&] { return account.PriorRecord(); }, u"PriorRecord", "PriorRecord r=1-A"},
        {[&] { return account.PriorSet(-1); }, u"PriorSet", "PriorSet r=1-A"},
        {[&] { return account.RedoRecord(); }, u"RedoRecord", "RedoRecord r=1-A"},
        {[&] { return account.UndoRecord(); }, u"UndoRecord", "UndoRecord r=1-A"},
        {[&] { return account.UndoQuery(); }, u"UndoQuery", "UndoQuery"},
        // A method the component does not know goes to the server without the caller's arguments.
        {[&] {
             return account.InvokeMethod(u"Recalc", Set(u"x", {{u"a", u"1"}}));
         },
         u"Recalc", "InvokeMethod ArgCount=0 Method=Recalc r=1-A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.method));
        // Each command needs a fresh change, since the one before it has emptied the queue.
        // UndoRecord in particular would send nothing without one.
        ASSERT_TRUE(account.SetFieldValue(u"Name", u"Pending"));
        EXPECT_TRUE(c.command());
        // The replies hold no notifications, so the moves do not really change the active row and
        // all cases can expect the id 1-A.
        const Request request = OnlyRequest();
        EXPECT_EQ(c.method, request.Form(u"ZORMethod"));
        EXPECT_EQ(c.input, Describe(InputOf(request)));
        EXPECT_EQ(!c.clearsQueue, account.IsCommitPending());
    }
}

TEST_F(RequestTest, RecordCommandsThatAreNotAllowed) {
    CKXAxBusComp& account = Account();
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Pending"));
    // CopyRecord is refused on the client before any request is made, and the refusal leaves the
    // queue alone.
    State(u"ci", u"0");
    EXPECT_FALSE(account.CopyRecord(true));
    EXPECT_EQ("BCErrCantInsert", Errors(account));
    EXPECT_TRUE(account.IsCommitPending());

    State(u"cid", u"0");
    EXPECT_FALSE(account.NewRecord(true));
    EXPECT_EQ("BCErrCantInsert", Errors(account));
    // The user stays on the record, with what they changed there.
    EXPECT_EQ("Name:Alpha>Pending", Queue());

    State(u"cd", u"0");
    EXPECT_FALSE(account.DeleteRecord());
    EXPECT_EQ("BCErrCantDelete", Errors(account));
    // Allows deleting again, as otherwise BCErrCantDelete would hide the error this step is about,
    // the missing active row.
    State(u"cd", u"1");
    // Leaving the record also drops the change queued on it, which is why the undo at the end has
    // nothing to do.
    ASSERT_TRUE(account.SetActiveRow(-1));
    EXPECT_FALSE(account.DeleteRecord());
    EXPECT_EQ("BCErrNoActiveRow", Errors(account));

    // No sink has the id 5. The error carries the id in its brackets, and no request goes out.
    EXPECT_FALSE(account.NextSet(5));
    EXPECT_EQ("BCErrInvalidNtfyId[5]", Errors(account));
    // Nothing to undo: nothing is sent.
    EXPECT_TRUE(account.UndoRecord());
    EXPECT_TRUE(TakeRequests().empty());
}

// A command that did not happen leaves the user on the record with what they changed there: the server
// refused it, or it got no answer the client could read. Only a command the server carried out takes the
// changes away.
TEST_F(RequestTest, ACommandThatDidNotHappenKeepsTheQueue) {
    CKXAxBusComp& account = Account();
    const Reply refused = Reply::Rpc().Status(u"Error").Add(Node(u"Errors").Add(
        Node(u"Error").Set(u"ErrCode", u"SBL-3").Set(u"ErrMsg", u"The account has open orders.")));
    struct Case {
        const char* name;
        std::function<bool()> command;
        std::u16string method;
        Reply reply;
        std::u16string alert;
    };
    const Case cases[] = {
        {"a refused delete", [&] { return account.DeleteRecord(); }, u"DeleteRecord", refused,
         u"The account has open orders.\n"},
        {"a move that got no answer", [&] { return account.NextRecord(); }, u"NextRecord",
         Reply::DropConnection(), u"The application cannot reach the server.\n"},
        {"a move answered by the empty set", [&] { return account.PriorRecord(); }, u"PriorRecord",
         Reply::Rpc(), u"The application cannot reach the server.\n"},
        {"a refused undo", [&] { return account.UndoRecord(); }, u"UndoRecord", refused,
         u"The account has open orders.\n"},
        {"a refused move to a row of the workset",
         [&] {
             // The row must lie in the sink's workset, or PositionOnRowId would refuse it on the
             // client. A size of 3 takes in 1-B, the second record.
             EXPECT_TRUE(account.SetWorksetSize(sink.m_ntfyId, 3));
             return account.PositionOnRowId(sink.m_ntfyId, u"1-B");
         },
         u"PositionById", refused, u"The account has open orders.\n"},
    };
    // Set once for all the cases: each failure must hand the change on unharmed to the next, so a
    // single loss would show in every case after it.
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Pending"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->alerts.clear();
        engine.OnMethod(c.method, [&c](const Request&) { return c.reply; });
        EXPECT_FALSE(c.command());
        const std::vector<Request> requests = TakeRequests();
        ASSERT_FALSE(requests.empty());
        // The last request is the one that counts, as a case may do other things before its
        // command.
        EXPECT_EQ(c.method, requests.back().Form(u"ZORMethod"));
        EXPECT_EQ("Name:Alpha>Pending", Queue());
        EXPECT_EQ(u"Pending", account.GetFieldValue(u"Name"));
        EXPECT_EQ(std::vector<std::u16string>{c.alert}, alerts->alerts);
    }
    // The same command, carried out.
    engine.OnMethod(u"NextRecord", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    // With a reply that says "Completed" the same move takes the change away, so it was the
    // failure that kept it.
    EXPECT_TRUE(account.NextRecord());
    EXPECT_FALSE(account.IsCommitPending());
}

// What is changed while the reply of a command or a write is being applied (a handler of the new record,
// the user typing into another field meanwhile) is a change of its own: the command's success takes away
// only what was queued before it was sent.
TEST_F(RequestTest, AChangeMadeWhileTheReplyIsAppliedOutlivesTheCommand) {
    CKXAxBusComp& account = Account();
    // Builds the reply of a command that succeeds and names the active row, counted from 0. The
    // "bn" and "en" notifications enclose the new row, and the end one gives the test its moment
    // to make a change while the reply is still being applied.
    const auto movedTo = [](std::u16string_view row) {
        return Reply::Rpc()
            .Status(u"Completed")
            .Add(Node(u"Notifications")
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"bn"))
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"nar").Set(u"ar", std::u16string(row)))
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"en")));
    };
    struct Case {
        const char* name;
        std::function<bool()> command;
        std::u16string method;
        Reply reply;
        // The record id in here shows which record the late change belongs to: 1-B after the move,
        // 1-A where the command stays.
        std::string written;  // the record and its change a write sends afterwards
    };
    const Case cases[] = {
        {"a move to another record", [&] { return account.NextRecord(); }, u"NextRecord", movedTo(u"1"),
         "WriteRecord r=1-B / FieldValues FieldArray=4*Name ValueArray=6*Handed"},
        {"a command that stays on the record", [&] { return account.RedoRecord(); }, u"RedoRecord",
         movedTo(u"0"), "WriteRecord r=1-A / FieldValues FieldArray=4*Name ValueArray=6*Handed"},
        {"a write", [&] { return account.WriteRecord(); }, u"WriteRecord", movedTo(u"0"),
         "WriteRecord r=1-A / FieldValues FieldArray=4*Name ValueArray=6*Handed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the component on the second record, and the others expect to begin
        // on the first.
        ASSERT_TRUE(account.SetActiveRow(0));
        // This change is queued before the command is sent and has to go with its success. Were it
        // to survive, Amount would turn up in the write at the end.
        ASSERT_TRUE(account.SetFieldValue(u"Amount", u"12"));
        engine.OnMethod(c.method, [&c](const Request&) { return c.reply; });
        bool handed = false;
        sink.onCall = [&](const std::string& call) {
            // The flag is set before the change is made, so that a further call of the sink, or
            // the reply of a later write, does not make the change again.
            if (call != "EndNotifications" || handed) return;
            handed = true;
            EXPECT_TRUE(account.SetFieldValue(u"Name", u"Handed"));
        };
        EXPECT_TRUE(c.command());
        // The handler refers to variables of this round of the loop and must not be left in place
        // beyond it.
        sink.onCall = nullptr;
        EXPECT_TRUE(handed);
        EXPECT_TRUE(account.IsCommitPending());
        EXPECT_EQ(u"Handed", account.GetFieldValue(u"Name"));
        (void)TakeRequests();
        // Sends what is left in the queue. The text compared next holds Name alone, so the write
        // proves both that the late change lived and that the earlier one is gone.
        EXPECT_TRUE(account.WriteRecord());
        EXPECT_EQ(c.written, Describe(InputOf(OnlyRequest())));
        EXPECT_FALSE(account.IsCommitPending());
    }
}

// What the server holds of the record is undone there, also with nothing queued on the client: a new
// record a script made, or changes the server keeps uncommitted.
TEST_F(RequestTest, UndoRecordUndoesWhatTheServerHolds) {
    CKXAxBusComp& account = Account();
    // Either state is enough for UndoRecord to ask the server with an empty client queue. Each is
    // set back to 0 at the end of its round, so the other is tested by itself.
    for (const char16_t* held : {u"np", u"cp"}) {
        SCOPED_TRACE(Utf8(held));
        State(held, u"1");
        EXPECT_TRUE(account.UndoRecord());
        EXPECT_EQ("UndoRecord r=1-A", Describe(InputOf(OnlyRequest())));
        State(held, u"0");
    }
    EXPECT_TRUE(account.UndoRecord());
    EXPECT_TRUE(TakeRequests().empty());
}

// A change belongs to the record it was made on. Whichever road of the server makes another record the
// active one, the change neither shows on that record nor is written to it; its own record keeps it, in
// another row or under the lasting id the server gives it, or the user is told that it was not saved and a
// write answers so. A record the user's own command took away (a delete) takes the change with it quietly.
TEST_F(RequestTest, AQueuedChangeStaysWithItsRecord) {
    const std::u16string kNotKept =
        u"Your changes were not saved: the server showed another record in place of the one you changed. "
        u"Please enter them again.";
    CKXAxBusComp& account = Account();
    // Every row gets the name "Name <id>", so the value of one field tells which record is shown.
    // The first argument is the active row, counted from 0.
    const auto recordList = [](std::u16string_view active, std::initializer_list<const char16_t*> ids) {
        CKXAxPropertySet list = Set(u"rl", {{u"nmr", u"3"}, {u"atr", std::u16string(active)}});
        for (const char16_t* id : ids) {
            list.AddChild(
                Set(u"r", {{u"v", Encoded({id, std::u16string(u"Name ") + id, u"", u"", u"", u"N", u""})}}));
        }
        return list;
    };
    const auto notify = [&](Properties properties, const CKXAxPropertySet* child = nullptr) {
        CKXAxPropertySet notification = Set(u"", properties);
        if (child) notification.AddChild(*child);
        account.ProcessNotification(notification);
    };
    // Gives field number 0, the Id, the value 1-Z. The record stays the same one and only its id
    // changes, so a queued change has to follow it to the new id.
    const CKXAxPropertySet lastingId =
        Set(u"FieldValues", {{u"FieldArray", Encoded({u"0"})}, {u"ValueArray", Encoded({u"1-Z"})}});
    const CKXAxPropertySet inserted =
        Set(u"FieldValues", {{u"ValueArray", Encoded({u"1-D", u"Name 1-D", u"", u"", u"", u"N", u""})}});
    // The reply removes row 0 and then names row 0 as active, which by then holds 1-B. The case
    // "the record removed, another named" gets the same two notifications without a command of the
    // user, and there the loss is told.
    engine.OnMethod(u"DeleteRecord", [](const Request&) {
        return Reply::Rpc()
            .Status(u"Completed")
            .Add(Node(u"Notifications")
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"dw").Set(u"index", u"0").Set(u"nr", u"1"))
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"nar").Set(u"ar", u"0")));
    });
    // There are three outcomes: the change is kept; it is lost and the user is told; or it is lost
    // quietly, with both flags false, as after the user's own delete.
    struct Case {
        const char* road;
        std::function<void()> apply;
        std::string active;
        bool kept;
        bool told;
    };
    const Case cases[] = {
        {"a record list with another record in the row",
         [&] {
             // The active row keeps its number 0 while its record changes from 1-A to 1-B. A check
             // by row number alone would carry the change over to the wrong record.
             account.ProcessRecordList(recordList(u"0", {u"1-B", u"1-A"}));
         },
         "1-B", false, true},
        {"a record list with the record in another row",
         [&] {
             // Here the row number changes and the record does not: 1-A is now in row 1, which the
             // list names as active, so the change stays.
             account.ProcessRecordList(recordList(u"1", {u"1-B", u"1-A"}));
         },
         "1-A", true, false},
        {"a state change of the active row",
         [&] {
             notify({{u"OP", u"sc"}, {u"state", u"ar"}, {u"value", u"1"}});
         },
         "1-B", false, true},
        {"a new active row",
         [&] {
             notify({{u"OP", u"nar"}, {u"ar", u"1"}});
         },
         "1-B", false, true},
        {"a row inserted before it",
         [&] {
             // The new record 1-D takes row 0 and pushes 1-A to row 1. The active row moves along
             // with its record, so nothing is lost.
             notify({{u"OP", u"iw"}, {u"index", u"0"}}, &inserted);
         },
         "1-A", true, false},
        {"the record removed, another named",
         [&] {
             notify({{u"OP", u"dw"}, {u"index", u"0"}, {u"nr", u"1"}});
             notify({{u"OP", u"nar"}, {u"ar", u"0"}});
         },
         "1-B", false, true},
        {"a query begun",
         [&] {
             // The active record is still 1-A, but its change is gone all the same and the user is
             // told.
             notify({{u"OP", u"bq"}});
         },
         "1-A", false, true},
        {"the record deleted by the user's command", [&] { EXPECT_TRUE(account.DeleteRecord()); }, "1-B",
         false, false},
        {"the record's lasting id",
         [&] {
             notify({{u"OP", u"nrdw"}}, &lastingId);
         },
         "1-Z", true, false},
        {"the active row set again", [&] { EXPECT_TRUE(account.SetActiveRow(0)); }, "1-A", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        // Puts the three records back with 1-A active, whatever the case before did to the rows or
        // the id.
        account.ProcessRecordList(recordList(u"0", {u"1-A", u"1-B", u"1-C"}));
        ASSERT_TRUE(account.SetFieldValue(u"Name", u"Mine"));
        alerts->alerts.clear();
        c.apply();
        (void)TakeRequests();
        EXPECT_EQ(c.active, Utf8(account.GetActiveRowId()));
        EXPECT_EQ(c.told ? std::vector<std::u16string>{kNotKept + u"\n"} : std::vector<std::u16string>{},
                  alerts->alerts);
        // Without the change the field shows the active record's own value, for example "Name
        // 1-B", and not a trace of "Mine".
        EXPECT_EQ(c.kept ? "Mine" : "Name " + c.active, Utf8(account.GetFieldValue(u"Name")));
        EXPECT_EQ(c.kept, account.IsCommitPending());
        // The write answers what became of the change.
        EXPECT_EQ(!c.told, account.WriteRecord());
        const std::vector<Request> requests = TakeRequests();
        if (c.kept) {
            ASSERT_EQ(1u, requests.size());
            EXPECT_EQ("WriteRecord r=" + c.active + " / FieldValues FieldArray=4*Name ValueArray=4*Mine",
                      Describe(InputOf(requests.front())));
        } else {
            // Nothing may be sent once the change is lost, since a request would write it to the
            // record that took the place of its own.
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(c.told ? Utf8(kNotKept) : "", Errors(account));
        }
    }
}

// The user learns that a change went with its record once the reply that did it is applied, not in a box
// in the middle of applying it.
TEST_F(RequestTest, AChangeThatWentWithItsRecordIsToldOnceTheReplyIsApplied) {
    CKXAxBusComp& account = Account();
    engine.OnMethod(u"Recalc", [](const Request&) {
        return Reply::Rpc()
            .Status(u"Completed")
            .Add(Node(u"Notifications")
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"bn"))
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"sc").Set(u"state", u"ar").Set(u"value", u"1"))
                     .Add(Node().Set(u"bc", u"1").Set(u"OP", u"en")));
    });
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Mine"));
    alerts->alerts.clear();
    // Stays empty if the end of the notifications never comes. The value 0 expected below
    // therefore says two things: the moment was seen, and no alert had been shown by then.
    std::optional<size_t> shownWhileApplied;
    sink.onCall = [&](const std::string& call) {
        if (call.ends_with("EndNotifications")) shownWhileApplied = alerts->alerts.size();
    };
    CKXAxPropertySet none;
    // The method succeeds although the change was lost. The loss is told by an alert, not by the
    // result of the command whose reply caused it.
    EXPECT_TRUE(account.InvokeMethod(u"Recalc", none));
    sink.onCall = nullptr;
    EXPECT_EQ(std::optional<size_t>(0), shownWhileApplied);
    EXPECT_EQ(1u, alerts->alerts.size());
    EXPECT_FALSE(account.IsCommitPending());
}

TEST_F(RequestTest, MethodsAreTraced) {
    testsupport::TraceCapture trace;
    CKXAxPropertySet none;
    EXPECT_TRUE(Account().InvokeMethod(u"Recalc", none));
    // This one is answered by the component without a request, and it is traced just as the one
    // sent to the server is.
    EXPECT_TRUE(Account().InvokeMethod(u"CanMergeRecords", none));
    EXPECT_EQ(1, trace.CountLinesEndingWith("CKXAxBusComp::InvokeMethod() Method[Recalc]\n"));
    EXPECT_EQ(1, trace.CountLinesEndingWith("CKXAxBusComp::InvokeMethod() Method[CanMergeRecords]\n"));
}

TEST_F(RequestTest, MethodsAnsweredByTheComponentItself) {
    CKXAxBusComp& account = Account();
    CKXAxPropertySet none;
    struct Case {
        std::u16string method;
        bool answer;
    };
    // Forbids deleting and updating but leaves inserting and merging alone, so the table below can
    // tell a flag that is read from an answer that is fixed.
    State(u"cd", u"0");
    State(u"cud", u"0");
    for (const Case& c : {Case{u"CanDeleteRecords", false}, Case{u"CanInsertRecords", true},
                          Case{u"CanMergeRecords", true}, Case{u"CanUpdateRecords", false}}) {
        SCOPED_TRACE(Utf8(c.method));
        EXPECT_EQ(c.answer, account.InvokeMethod(c.method, none));
    }
    // "UpdateRecord" opens the queue when updates are allowed.
    EXPECT_FALSE(account.InvokeMethod(u"UpdateRecord", none));
    // Allows updates again. The same call that has just failed now succeeds and opens an empty
    // queue, as BeginUpdate does.
    State(u"cud", u"1");
    EXPECT_TRUE(account.InvokeMethod(u"UpdateRecord", none));
    EXPECT_TRUE(account.IsCommitPending());
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(RequestTest, CanInvokeMethodAnswersLocallyOrAsksTheServer) {
    CKXAxBusComp& account = Account();
    // The current row is numbered from 1: row 5 of 5 is the last, row 1 the first.
    struct Edge {
        // Whether the number of rows is known. With "0" the count and the position set no limit:
        // at row 5 of 5 both directions stay allowed, as the last entry shows.
        const char16_t* known;
        const char16_t* rows;
        const char16_t* current;
        bool next;
        bool prior;
    };
    const Edge edges[] = {
        {u"1", u"5", u"5", false, true},  {u"1", u"5", u"4", true, true},   {u"1", u"5", u"1", true, false},
        {u"1", u"1", u"1", false, false}, {u"1", u"0", u"0", false, false}, {u"0", u"5", u"5", true, true},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(Utf8(std::u16string(e.current) + u" of " + e.rows + u" known " + e.known));
        // All three states are set in each round, because they stay in the component from one
        // round to the next.
        State(u"nrk", e.known);
        State(u"nr", e.rows);
        State(u"cr", e.current);
        EXPECT_EQ(e.next, account.CanInvokeMethod(u"NextRecord"));
        EXPECT_EQ(e.next, account.CanInvokeMethod(u"NextSet"));
        EXPECT_EQ(e.prior, account.CanInvokeMethod(u"PriorRecord"));
        EXPECT_EQ(e.prior, account.CanInvokeMethod(u"PriorSet"));
    }
    // The last round left the number of rows unknown, which allows both directions. It is the
    // query state alone that refuses them now.
    State(u"qs", u"1");
    EXPECT_FALSE(account.CanInvokeMethod(u"NextRecord"));
    EXPECT_FALSE(account.CanInvokeMethod(u"PriorRecord"));
    EXPECT_TRUE(account.CanInvokeMethod(u"Home"));
    EXPECT_FALSE(account.CanInvokeMethod(u"UndoRecord"));
    State(u"cq", u"0");
    EXPECT_FALSE(account.CanInvokeMethod(u"RefineQuery"));
    EXPECT_TRUE(TakeRequests().empty());

    struct Case {
        const char* name;
        Reply reply;
        // True takes both a status of "OK" and the result "true". The status "Completed", which is
        // good enough for a command, does not count as a yes here.
        bool answer;
        std::vector<std::u16string> alerts;
    };
    // A refusal's errors are the user's answer to this question: shown now, not with a later step's.
    const Case cases[] = {
        {"yes", Reply::Rpc().Status(u"OK").Set(u"Result", u"true"), true, {}},
        {"no", Reply::Rpc().Status(u"OK").Set(u"Result", u"false"), false, {}},
        {"not OK", Reply::Rpc().Status(u"Completed").Set(u"Result", u"true"), false, {}},
        {"an empty reply", Reply::Rpc(), false, {}},
        {"refused",
         Reply::Rpc().Status(u"Error").Add(Node(u"Errors").Add(
             Node(u"Error").Set(u"ErrCode", u"SBL-9").Set(u"ErrMsg", u"No such method."))),
         false,
         {u"No such method.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->alerts.clear();
        // The question is a command of its own, in which ZORMethod names the method asked about,
        // so the reply is registered for the command and not for "Recalc".
        engine.OnCommand(u"CanInvokeMethod", [reply = c.reply](const Request&) { return reply; });
        EXPECT_EQ(c.answer, account.CanInvokeMethod(u"Recalc"));
        EXPECT_EQ(c.alerts, alerts->alerts);
        // The errors are taken off the list when they are shown, so they can't come up again with
        // the next step.
        EXPECT_EQ(0u, account.GetErrorCount());
        const Request request = OnlyRequest();
        EXPECT_EQ(u"Recalc", request.Form(u"ZORMethod"));
        EXPECT_EQ(u"1", request.Form(u"ZORBusComp"));
        EXPECT_EQ(u"Z1", request.Form(u"ZORVI"));
        EXPECT_FALSE(request.HasForm(u"ZORIPS"));
    }
}

TEST_F(RequestTest, PositioningOnARowOfTheWorkset) {
    CKXAxBusComp& account = Account();
    RecordingSink list("L", log);
    const int32_t id = account.RegisterNotify(&list, 0);
    // A workset of 2 takes in the records 1-A and 1-B. The third record, 1-C, is in the cache but
    // out of reach for this sink.
    ASSERT_TRUE(account.SetWorksetSize(id, 2));
    ASSERT_TRUE(account.SetFieldValue(u"Name", u"Pending"));

    // 1-A is the active record already, so both ways of positioning on it succeed without a
    // request and leave the pending change alone.
    EXPECT_TRUE(account.PositionOnRowId(id, u"1-A"));
    EXPECT_TRUE(account.IsCommitPending());
    EXPECT_TRUE(account.PositionOnWorksetRow(id, 0));
    EXPECT_TRUE(TakeRequests().empty());

    EXPECT_TRUE(account.PositionOnRowId(id, u"1-B"));
    EXPECT_EQ("PositionById r=1-B", Describe(InputOf(OnlyRequest())));
    EXPECT_FALSE(account.IsCommitPending());
    // Asks the server again for 1-B: the reply to the first request named no new active row, so
    // the component still stands on 1-A.
    EXPECT_TRUE(account.PositionOnWorksetRow(id, 1));
    EXPECT_EQ("PositionById r=1-B", Describe(InputOf(OnlyRequest())));

    EXPECT_FALSE(account.PositionOnRowId(id, u"1-C"));
    EXPECT_EQ("BCErrNoSuchRowId[1-C]", Errors(account));
    // A size of 4 goes beyond the three records there are. An id that is not found now means that
    // the search ran past the end, hence BCErrAtEOF in place of BCErrNoSuchRowId, and row 3 has no
    // record to stand on.
    ASSERT_TRUE(account.SetWorksetSize(id, 4));
    EXPECT_FALSE(account.PositionOnRowId(id, u"1-Z"));
    EXPECT_EQ("BCErrAtEOF", Errors(account));
    EXPECT_FALSE(account.PositionOnWorksetRow(id, 3));
}

TEST_F(RequestTest, NotificationsOfTheReplyReachTheComponent) {
    CKXAxBusComp& account = Account();
    // The reply has no status at all, only notifications, and still counts as a success. An
    // entirely empty reply would be taken as no answer.
    engine.OnMethod(u"NextRecord", [](const Request&) {
        return Reply::Rpc().Add(
            Node(u"Notifications")
                .Add(Node().Set(u"bc", u"1").Set(u"OP", u"bn"))
                .Add(Node().Set(u"bc", u"1").Set(u"OP", u"nar").Set(u"ar", u"1"))
                .Add(Node().Set(u"bc", u"9").Set(u"OP", u"nd"))
                .Add(Node().Set(u"bc", u"1").Set(u"OP", u"sc").Set(u"state", u"cr").Set(u"value", u"1"))
                .Add(Node().Set(u"bc", u"1").Set(u"OP", u"en")));
    });
    log.clear();
    EXPECT_TRUE(account.NextRecord());
    // The two numbers are set apart from each other: the active row counts the cached records from
    // 0 and comes from "nar", while the current row number counts from 1 and comes from the state
    // "cr".
    EXPECT_EQ(1, account.GetActiveRow());
    EXPECT_EQ(1, account.GetCurRowNum());
    // The sink hears the notifications in the order of the reply. The one addressed to component 9
    // is not among them, since it is not meant for this component.
    EXPECT_EQ((std::vector<std::string>{"A BeginNotifications", "A NewActiveRow", "A StateChange(cr,1)",
                                        "A EndNotifications"}),
              log);
}

}  // namespace
}  // namespace busdata_test
