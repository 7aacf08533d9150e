// Field values between the store's columns and the client's internal text forms: numbers with "." and
// an optional "-", dates "MM/DD/YYYY", UTC date-times "MM/DD/YYYY HH:MM:SS", booleans "Y"/"N", phone
// numbers as the client keeps them. The store holds ISO dates and real numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"

namespace sample {

// Room for a client value that is not the column's own text (a number or a date written anew).
struct ValueScratch {
    char bytes[400];
};

// The column's value of the current row in the client's internal form.
std::string ToClientValue(const FieldDef& field, const Statement& row, int column);
// The same of a column's value as a view of the statement's text or of `scratch`, valid until the statement
// steps or the scratch is used again.
std::string_view ToClientValue(const FieldDef& field, ColumnValue cell, ValueScratch& scratch);
// The same of the row's column: a page read into lists copies each value once, and its text, most of
// its values, is read here without a call of ours.
inline std::string_view ToClientValue(const FieldDef& field, const Statement& row, int column,
                                      ValueScratch& scratch) {
    const ColumnValue cell = row.Value(column);
    if ((field.type == FieldType::Text || field.type == FieldType::Phone) && !cell.IsInteger())
        return cell.Text();
    return ToClientValue(field, cell, scratch);
}

// The store's value for a client value; nullopt when the text is not a value of the field's type. The
// empty text is NULL for every type but text and phone numbers.
std::optional<SqlValue> ToStoreValue(const FieldDef& field, std::string_view text);

// The date pattern of the user's locale, in which the client shows dates and reads what the user types.
inline constexpr char16_t kUserDatePattern[] = u"MM/DD/YYYY";

// The same of a value as the user typed it, which a query criterion keeps: a date as the user's locale
// reads it ("2/3/24" and "2/3/2024" are 02/03/2024), a local date and time too ("2/3/24 10:05 PM"), where a
// date alone stands for its day and is "YYYY-MM-DD" (TypedDay); a value of another type as ToStoreValue
// reads it. A UTC date and time is read in its internal form: what the user typed is in their own zone.
std::optional<SqlValue> ToStoreValueAsTyped(const FieldDef& field, std::string_view text);
// Whether a value ToStoreValueAsTyped gave for the field is a day of a date and time field, to be compared
// with the day of the field's values.
inline bool TypedDay(const FieldDef& field, const SqlValue& value) {
    const std::string* text = std::get_if<std::string>(&value);
    return field.type == FieldType::DateTime && text && text->size() == 10;
}

// The current UTC time in the store's form ("YYYY-MM-DD HH:MM:SS") on the current clock.
std::string StoreNow();

}  // namespace sample
