// Field values between the store's columns and the client's internal text forms: numbers with "." and
// an optional "-", dates "MM/DD/YYYY", UTC date-times "MM/DD/YYYY HH:MM:SS", booleans "Y"/"N", phone
// numbers as the client keeps them. The store holds ISO dates and real numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"

namespace sample {

// The column's value of the current row in the client's internal form.
std::string ToClientValue(const FieldDef& field, const Statement& row, int column);
// The same into `value`, whose room a page read again reuses.
void ToClientValue(const FieldDef& field, const Statement& row, int column, std::string& value);

// The store's value for a client value; nullopt when the text is not a value of the field's type. The
// empty text is NULL for every type but text and phone numbers.
std::optional<SqlValue> ToStoreValue(const FieldDef& field, std::string_view text);

// The current UTC time in the store's form ("YYYY-MM-DD HH:MM:SS") on the current clock.
std::string StoreNow();

}  // namespace sample
