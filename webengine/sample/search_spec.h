// Search and sort specifications, as users and page script write them, turned into parameterised SQL:
// field names are looked up in the business component's definition and become its columns, and every
// value becomes a bound parameter, so no text of a request is ever part of a statement.
//
//   search:     [Name] LIKE 'Acme*' AND ([City] = "Paris" OR [Annual Revenue] >= 1000000) AND NOT [Status] IS
//   NULL sort:       Name (DESCENDING), City criterion:  the query value of one field: Acme*   >= 1000   <>
//   Closed Lost   IS NULL   12/31/2025
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"

namespace sample {

class SpecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SqlFilter {
    std::string sql;  // a condition with "?" placeholders; empty for none
    std::vector<SqlValue> parameters;

    // Joins another condition with AND.
    void And(const SqlFilter& other);
};

// Values in specifications are in the client's internal forms (dates MM/DD/YYYY, numbers with ".").
SqlFilter ParseSearchSpec(std::string_view spec, const BusCompDef& busComp);
// The ORDER BY list; always ends with the row id, so pages are stable. An empty spec gives the row id.
std::string ParseSortSpec(std::string_view spec, const BusCompDef& busComp);
// One field's query criterion, as the user typed it (a date in the user's locale); an empty or blank
// criterion gives no condition.
SqlFilter FieldCriterion(const FieldDef& field, std::string_view criterion);

}  // namespace sample
