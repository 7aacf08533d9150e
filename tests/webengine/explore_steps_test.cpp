// The explorer's judgement of what it saw: an edit is followed until the store holds it, the user gives it
// up, or it goes, and one that goes without a word at the step that loses it is a finding; the sample's
// answers to the user's mistakes are no error of a sound network.
#include "explore_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webengine/sample/definitions.h"
#include "webengine/sample/search_spec.h"

namespace {

using karvel::Step;
using karvel::TypedEdits;

// The user gives up what was typed by the command, key or query the step names, not by the names of the
// applet, view, tab or record it acts on.
TEST(TypedEditsTest, AStepDiscardsTheEditByItsCommandNotByTheNamesItActsOn) {
    const struct {
        Step step;
        bool discards;
    } cases[] = {
        {{0, "key", {"Escape"}}, true},
        {{0, "key", {"Ctrl+Z"}}, true},
        {{0, "key", {"Tab"}}, false},
        {{0, "click", {"Account Form Applet", "NewButton"}}, true},
        {{0, "click", {"Account Form Applet", "UndoButton"}}, true},
        {{0, "click-menu", {"Delete Record"}}, true},
        {{0, "click-toolbar", {"Refresh"}}, true},
        {{0, "run-query", {"Partners"}}, true},
        {{0, "drag-row-cancel", {"Account List Applet", "2", "Contact List Applet"}}, true},
        // Leaving the record for a view, a list or a record whose name holds one of the words.
        {{0, "click-tab", {"view", "Accounts by Query"}}, false},
        {{0, "click-cell", {"Account Query List Applet", "2", "Name"}}, false},
        {{0, "tree-select", {"Account Hierarchy Applet", "Newport Trading"}}, false},
        {{0, "click", {"Account Query List Applet", "Name"}}, false},
    };
    for (const auto& [step, discards] : cases)
        EXPECT_EQ(karvel::Discards(step), discards) << step.Text();
}

// A message the client showed while the edit was still held says nothing of its going later: an edit gone
// without a word at the step that loses it is lost, whatever was said before. One gone with a word is not.
TEST(TypedEditsTest, OnlyAMessageSinceTheEditWasLastHeldExcusesItsGoing) {
    TypedEdits edits;
    const auto never = [](const TypedEdits::Edit&) { return false; };
    const auto always = [](const TypedEdits::Edit&) { return true; };
    edits.Typed({"Account", "7", "Name", "Harbor", 0}, false);
    edits.Typed({"Account", "8", "Name", "Nordic Trade", 0}, false);
    // A step that brings a message ("There are no more records.") while the client still holds both.
    EXPECT_EQ(edits.Lost(1, never, always), std::nullopt);
    // The next step loses the first without a word.
    const auto first = [](const TypedEdits::Edit& edit) { return edit.rowId == "8"; };
    const std::optional<TypedEdits::Edit> lost = edits.Lost(1, never, first);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->rowId, "7");
    // A step that loses the other with a word: the user was told.
    TypedEdits told;
    told.Typed({"Account", "8", "Name", "Nordic Trade", 1}, false);
    EXPECT_EQ(told.Lost(2, never, never), std::nullopt);
    EXPECT_TRUE(told.Empty());
    // Stored, it is followed no more.
    edits.Typed({"Account", "7", "Name", "Harbor", 1}, false);
    EXPECT_EQ(edits.Lost(1, always, never), std::nullopt);
    EXPECT_TRUE(edits.Empty());
}

// The sample's answers to a query criterion the user typed wrong are answers to the user's mistake, as its
// answers to a wrong value are; what the network did is not.
TEST(UsersMistakeTest, TheSamplesAnswersToACriterionTypedWrongAreTheUsersMistake) {
    sample::FieldDef date;
    date.name = "Birth Date";
    date.column = "birth_date";
    date.type = sample::FieldType::Date;
    sample::FieldDef number = date;
    number.name = "Employees";
    number.type = sample::FieldType::Number;
    const struct {
        const sample::FieldDef& field;
        const char* criterion;
    } cases[] = {{date, "tomorrow"}, {number, "1*"}, {date, ">"}};
    for (const auto& [field, criterion] : cases) {
        try {
            (void)sample::FieldCriterion(field, criterion);
            ADD_FAILURE() << criterion << " was taken";
        } catch (const sample::SpecError& refused) {
            EXPECT_TRUE(karvel::IsUsersMistake(refused.what())) << refused.what();
        }
    }
    EXPECT_FALSE(karvel::IsUsersMistake("The application cannot reach the server."));
}

}  // namespace
