/*
 * Checks how the text of searches, sort orders and typed query values becomes SQL fragments, with
 * no database involved: each expected fragment is compared as text and its bound values
 * separately. Account() supplies the field definitions that most tests parse against, so the
 * columns in the expected SQL come from there. The tests are tables of input and expected output,
 * followed by input that has to throw SpecError. User values are expected as parameters behind a
 * "?", never inside the SQL text.
 */
#include "webengine/sample/search_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/clock.h"

namespace {

using sample::FieldDef;
using sample::FieldType;
using sample::SqlValue;

// The order of the fields matters: tests below pick them by position, Name as fields[1], Revenue
// as fields[2] and Created as fields[3]. A new field belongs at the end.
sample::BusCompDef Account() {
    sample::BusCompDef def;
    def.name = "Account";
    def.table = "accounts";
    // The first row names std::tuple because the element type of the list is deduced from it; the
    // braces of the other rows alone would give none.
    for (const auto& [name, column, type] : {std::tuple{"Id", "id", FieldType::Text},
                                             {"Name", "name", FieldType::Text},
                                             {"Revenue", "annual_revenue", FieldType::Currency},
                                             {"Created", "created", FieldType::Date}}) {
        FieldDef field;
        field.name = name;
        field.column = column;
        field.type = type;
        def.fields.push_back(field);
    }
    return def;
}

TEST(SearchSpec, BecomesAConditionWithBoundValues) {
    const sample::BusCompDef def = Account();
    // A null sql marks a spec that must be refused, while an empty one means that no condition
    // results.
    struct Case {
        const char* spec;
        const char* sql;
        std::vector<SqlValue> parameters;
    };
    // In a LIKE value the wildcards * and ? become % and _, and a % or _ that was typed is
    // escaped: 100%_off is bound as 100\%\_off. A comparison with '' turns into a null test and
    // binds nothing, so the OR case has two conditions but one parameter. A doubled quote inside a
    // quoted value stands for one.
    const Case cases[] = {
        {"", "", {}},
        {"[Name] = 'Acme'", "(name) = ?", {std::string("Acme")}},
        {"[name] = 'Acme'", nullptr, {}},  // field names are exact
        {"[Name] LIKE 'Ac*e?' ", "(name) LIKE ? ESCAPE '\\'", {std::string("Ac%e_")}},
        {"[Name] LIKE '100%_off'", "(name) LIKE ? ESCAPE '\\'", {std::string("100\\%\\_off")}},
        {"[Revenue] >= 1000.5 and not [Name] is null",
         "((annual_revenue) >= ? AND (NOT (name) IS NULL))",
         {1000.5}},
        {"[Created] < '12/31/2025' OR [Revenue] <> ''",
         "((created) < ? OR (annual_revenue) IS NOT NULL)",
         {std::string("2025-12-31")}},
        {"([Name] = \"O\"\"Neil\")", "(name) = ?", {std::string("O\"Neil")}},
        {"[Name] = 'a'; DROP TABLE accounts", nullptr, {}},
        {"[Revenue] = 'lots'", nullptr, {}},
        {"[Created] = '02/30/2025'", nullptr, {}},
        {"[Revenue] LIKE '1*'", nullptr, {}},
        {"[Name] = 'unclosed", nullptr, {}},
        {"[Name]", nullptr, {}},
        {"[Name = 'x'", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // The refused cases must leave the loop here, since a null sql cannot be compared with the
        // filter's text below.
        if (!c.sql) {
            EXPECT_THROW(sample::ParseSearchSpec(c.spec, def), sample::SpecError);
            continue;
        }
        const sample::SqlFilter filter = sample::ParseSearchSpec(c.spec, def);
        EXPECT_EQ(filter.sql, c.sql);
        EXPECT_EQ(filter.parameters, c.parameters);
    }
}

std::string Repeated(std::string_view text, size_t count) {
    std::string repeated;
    for (size_t i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// Refused here rather than exhausting the stack, or taken and then failing in the store's every read.
TEST(SearchSpec, DeepNestingAndLongChainsAreRefused) {
    // The three specs are 100000 open parentheses, a million NOTs and a chain of 2001 comparisons.
    // Each is well formed, so only its size can be the reason for refusal.
    const std::string deep[] = {
        std::string(100000, '(') + "[Name] = 'x'" + std::string(100000, ')'),
        Repeated("NOT ", 1000000) + "[Name] = 'x'",
        "[Name] = 'x'" + Repeated(" OR [Name] = 'x'", 2000),
    };
    // The message shows the first 40 characters only, as the longest spec runs to about four
    // million.
    for (const std::string& spec : deep)
        EXPECT_THROW(sample::ParseSearchSpec(spec, Account()), sample::SpecError) << spec.substr(0, 40);
    // The bounds must leave room for ordinary use: 40 NOTs and 101 comparisons in one spec still
    // pass.
    EXPECT_NO_THROW(sample::ParseSearchSpec(
        Repeated("NOT ", 40) + "[Name] = 'x'" + Repeated(" OR [Name] = 'x'", 100), Account()));
    EXPECT_THROW(sample::ParseSortSpec("Name" + Repeated(", Name", 3000), Account()), sample::SpecError);
}

TEST(SortSpec, NamesFieldsAndEndsWithTheRowId) {
    const sample::BusCompDef def = Account();
    // The row id comes last to give rows with equal sort values a fixed order. It is not added a
    // second time when the spec already sorts by Id, as the fourth case shows.
    const std::pair<const char*, const char*> cases[] = {
        {"", "id ASC"},
        {"Name", "(name) ASC, id ASC"},
        {"Revenue (DESCENDING), Name", "(annual_revenue) DESC, (name) ASC, id ASC"},
        {"Name desc, Id", "(name) DESC, (id) ASC"},
        {"Name (ASCENDING)", "(name) ASC, id ASC"},
    };
    for (const auto& [spec, order] : cases)
        EXPECT_EQ(sample::ParseSortSpec(spec, def), order) << spec;
    // A misspelled field, a comma with nothing after it and text after a field name are refused,
    // not skipped.
    for (const char* bad : {"Nmae", "Name,", "Name; DROP TABLE accounts"})
        EXPECT_THROW(sample::ParseSortSpec(bad, def), sample::SpecError) << bad;
}

TEST(FieldCriterion, ReadsTheOperatorAndWildcardsOfAQueryValue) {
    const sample::BusCompDef def = Account();
    const FieldDef& name = def.fields[1];
    const FieldDef& revenue = def.fields[2];
    struct Case {
        // A reference into def.fields, so def must outlive the cases and its vector must not grow
        // while they are in use.
        const FieldDef& field;
        const char* criterion;
        const char* sql;
        std::vector<SqlValue> parameters;
    };
    // Unlike a search spec, a criterion names no field and needs no quotes. Without an operator it
    // means equality, or LIKE once it holds a wildcard. Blanks alone give no condition, and an
    // operator with no value, as in "=", asks for null.
    const Case cases[] = {
        {name, "  ", "", {}},
        {name, "Acme", "(name) = ?", {std::string("Acme")}},
        {name, "Ac*", "(name) LIKE ? ESCAPE '\\'", {std::string("Ac%")}},
        {name, "<> Acme", "(name) <> ?", {std::string("Acme")}},
        {name, "is null", "(name) IS NULL", {}},
        {revenue, ">=1000", "(annual_revenue) >= ?", {1000.0}},
        {revenue, "=", "(annual_revenue) IS NULL", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criterion);
        const sample::SqlFilter filter = sample::FieldCriterion(c.field, c.criterion);
        EXPECT_EQ(filter.sql, c.sql);
        EXPECT_EQ(filter.parameters, c.parameters);
    }
    // A currency field takes numbers only, so neither a word nor a wildcard pattern can be bound
    // for it.
    EXPECT_THROW(sample::FieldCriterion(revenue, "> plenty"), sample::SpecError);
    EXPECT_THROW(sample::FieldCriterion(revenue, "1*"), sample::SpecError);
}

// The user types a date criterion as the locale reads dates ("MM/DD/YYYY", short forms included), and the
// client sends it as typed: two-digit years below 50 are this century's, as the client reads them.
TEST(FieldCriterion, ReadsADateAsTheUsersLocaleDoes) {
    // The year is fixed because "2/3" has none and takes the clock's: it is expected as
    // 2023-02-03.
    platform::FakeClock clock(1'700'000'000'000);  // in 2023
    const platform::ScopedClock scopedClock(clock);
    const sample::BusCompDef def = Account();
    const FieldDef& created = def.fields[3];
    // The pair 49 and 50 sits on either side of the century split, giving 2049 and 1950. Without
    // separators, six digits are read as MMDDYY and eight as MMDDYYYY.
    const std::pair<const char*, const char*> read[] = {
        {"2/3/24", "2024-02-03"},   {"2/3/2024", "2024-02-03"}, {"02/03/2024", "2024-02-03"},
        {"12/31/49", "2049-12-31"}, {"1/1/50", "1950-01-01"},   {"2-3-24", "2024-02-03"},
        {"2.3.24", "2024-02-03"},   {"020324", "2024-02-03"},   {"02032024", "2024-02-03"},
        {"2/3", "2023-02-03"},      {"2/29/24", "2024-02-29"},
    };
    for (const auto& [typed, stored] : read) {
        SCOPED_TRACE(typed);
        // Declared outside the assertion, whose statement runs in a block of its own, so that the
        // checks after it can see the result.
        sample::SqlFilter filter;
        ASSERT_NO_THROW(filter = sample::FieldCriterion(created, std::string(">= ") + typed));
        EXPECT_EQ(filter.sql, "(created) >= ?");
        EXPECT_EQ(filter.parameters, std::vector<SqlValue>{std::string(stored)});
        // The same date without an operator must bind the same value.
        ASSERT_NO_THROW(filter = sample::FieldCriterion(created, typed));
        EXPECT_EQ(filter.parameters, std::vector<SqlValue>{std::string(stored)});
    }
    // In turn: a day February lacks, February 29 outside a leap year, month 13, a three-digit
    // year, a fourth part, an empty part, seven digits, a sign and a letter.
    for (const char* refused :
         {"2/30/24", "2/29/23", "13/3/24", "2/3/024", "2/3/24/1", "2//24", "0203241", "-2/3/24", "2/3/x"}) {
        EXPECT_THROW(sample::FieldCriterion(created, refused), sample::SpecError) << refused;
    }
    // A search expression that script writes carries the internal form only.
    EXPECT_THROW(sample::ParseSearchSpec("[Created] = '2/3/24'", def), sample::SpecError);
}

// A criterion on a local date and time is typed as the user's locale shows it ("MM/DD/YYYY hh:mm:ss p"), the
// client sending it as typed: a date alone stands for its whole day, a time of day for that moment.
TEST(FieldCriterion, ReadsADateAndTimeAsTheUsersLocaleDoes) {
    // Account() has no field of type DateTime, so this test builds its own.
    FieldDef lastMet;
    lastMet.name = "Last Met";
    lastMet.column = "last_met";
    lastMet.type = FieldType::DateTime;
    // A date alone is compared with the first ten characters of the stored text, so "2/3/24" also
    // matches 2024-02-03 22:05:00. With a time the whole column is compared, and seconds left out
    // count as 00. 12 AM is hour 00, 12 PM stays 12, and a time without AM or PM is read on the
    // 24-hour clock, as 17:45 is.
    const struct {
        const char* typed;
        const char* sql;
        const char* stored;
    } read[] = {
        {"2/3/24", "(substr(last_met, 1, 10)) = ?", "2024-02-03"},
        {">= 2/3/2024", "(substr(last_met, 1, 10)) >= ?", "2024-02-03"},
        {"< 02/03/2024 10:05:00 PM", "(last_met) < ?", "2024-02-03 22:05:00"},
        {"2/3/24 12:00 AM", "(last_met) = ?", "2024-02-03 00:00:00"},
        {"2/3/24 12:30:15 pm", "(last_met) = ?", "2024-02-03 12:30:15"},
        {"<> 2/3/24 9:05AM", "(last_met) <> ?", "2024-02-03 09:05:00"},
        {"2/3/24 17:45", "(last_met) = ?", "2024-02-03 17:45:00"},
        {"02/03/2024 10:05:00", "(last_met) = ?", "2024-02-03 10:05:00"},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.typed);
        sample::SqlFilter filter;
        ASSERT_NO_THROW(filter = sample::FieldCriterion(lastMet, c.typed));
        EXPECT_EQ(filter.sql, c.sql);
        EXPECT_EQ(filter.parameters, std::vector<SqlValue>{std::string(c.stored)});
    }
    // With AM or PM the hour runs from 1 to 12, so 13:00 PM and 0:00 AM fail; without it, 24:00 is
    // too late. An hour needs its minutes, and a marker needs a time before it.
    for (const char* refused :
         {"2/30/24", "2/3/24 13:00 PM", "2/3/24 0:00 AM", "2/3/24 10", "2/3/24 10:60", "2/3/24 24:00",
          "2/3/24 10:05:00:00", "2/3/24 10:05 XM", "2/3/24 :05", "2/3/24 PM"}) {
        EXPECT_THROW(sample::FieldCriterion(lastMet, refused), sample::SpecError) << refused;
    }
    // The null test applies to the column itself, not to its date part, and the keywords are taken
    // in capitals as well as in the small letters used above.
    EXPECT_EQ(sample::FieldCriterion(lastMet, "IS NULL").sql, "(last_met) IS NULL");
}

}  // namespace
