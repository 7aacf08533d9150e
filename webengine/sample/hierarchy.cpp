// The records of a hierarchical business component as its list shows them: in outline order, each record
// followed by its children when the user expanded it, every level ordered by the component's sort. The
// records at the top are those without a parent, or, once a query is run, the records it finds. Each
// record carries its hierarchy fields, which the list draws its tree lines and node buttons from; a click
// on a node button expands or collapses the record, and the session remembers which records are expanded.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "webengine/sample/database.h"
#include "webengine/sample/definitions.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/search_spec.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

// Deep enough for any hierarchy of the sample's data; a parent chain that loops stops here.
constexpr int kMaxDepth = 32;

// The expanded records as a JSON array of row ids, which the query reads as a bound value.
std::string IdArray(const std::set<int64_t>& ids) {
    std::string array = "[";
    for (int64_t id : ids)
        array += (array.size() > 1 ? "," : "") + std::to_string(id);
    return array + "]";
}

std::string YesNo(bool value) { return value ? "Y" : "N"; }

// The children of a record from their first record, for the parent's active record.
void LoadChildren(BusData& data, ViewState& view, const BusCompState& parent) {
    const int self = static_cast<int>(&parent - view.busComps.data());
    for (BusCompState& child : view.busComps) {
        if (child.parent == self) {
            child.offset = 0;
            child.active = 0;
            data.Load(child);
        }
    }
}

}  // namespace

void BusData::LoadOutline(BusCompState& busComp) {
    const BusCompDef& def = *busComp.def;
    const SqlFilter filter = Filter(busComp);
    const std::string order = ParseSortSpec(busComp.sortSpec.empty() ? def.sort : busComp.sortSpec, def);
    // Table, columns and sort come from the definition files; what a request gives is bound.
    const std::string& parent = def.FindField(def.parentField)->column;
    const std::string from = def.From();
    std::string columns;
    for (const FieldDef& field : def.fields)
        columns += field.column + ", ";
    // Each record's place among its siblings and their number; the outline walks down from the top
    // records into the expanded ones, its path of zero-padded places sorting it depth first.
    Statement select = db_.Prepare(
        "WITH RECURSIVE siblings AS (SELECT id AS hier_node, " + parent +
        " AS hier_parent, row_number() OVER (PARTITION BY " + parent + " ORDER BY " + order +
        ") AS hier_place, count(*) OVER (PARTITION BY " + parent + ") AS hier_size FROM " + from +
        "), roots AS (SELECT id AS hier_node, row_number() OVER (ORDER BY " + order +
        ") AS hier_place, count(*) OVER () AS hier_size FROM " + from + " WHERE " +
        (filter.sql.empty() ? "(" + parent + ") IS NULL" : filter.sql) +
        "), outline (hier_node, hier_number, hier_last, hier_path, hier_depth) AS ("
        "SELECT hier_node, CAST(hier_place AS TEXT), iif(hier_place = hier_size, '1', '0'), "
        "printf('%06d', hier_place), 0 FROM roots UNION ALL "
        "SELECT s.hier_node, o.hier_number || '.' || s.hier_place, "
        "o.hier_last || iif(s.hier_place = s.hier_size, '1', '0'), "
        "o.hier_path || '.' || printf('%06d', s.hier_place), o.hier_depth + 1 "
        "FROM outline AS o JOIN siblings AS s ON s.hier_parent = o.hier_node WHERE o.hier_depth < " +
        std::to_string(kMaxDepth) +
        " AND o.hier_node IN (SELECT value FROM json_each(?))) "
        "SELECT " +
        columns + "hier_number, hier_last, EXISTS (SELECT 1 FROM " + def.table +
        " AS hier_child WHERE hier_child." + parent +
        " = hier_node), hier_node IN (SELECT value FROM json_each(?)), count(*) OVER () FROM outline JOIN " +
        from + " ON " + def.table + ".id = hier_node ORDER BY hier_path LIMIT ? OFFSET ?");
    const std::string expanded = IdArray(session_.expanded[def.name]);
    const int fieldCount = static_cast<int>(def.fields.size());
    const size_t first = static_cast<size_t>(def.hierarchyFields);
    const auto readPage = [&](int64_t pageSize, int64_t offset) {
        select.Reset();
        const int next = static_cast<int>(filter.parameters.size()) + 1;
        for (int i = 1; i < next; ++i)
            select.Bind(i, filter.parameters[static_cast<size_t>(i - 1)]);
        select.Bind(next, expanded).Bind(next + 1, expanded).Bind(next + 2, pageSize).Bind(next + 3, offset);
        busComp.rows.clear();
        busComp.total = 0;
        while (select.Step()) {
            if (busComp.rows.empty()) busComp.total = select.Int(fieldCount + 4);
            Values values;
            values.reserve(def.fields.size());
            for (int i = 0; i < fieldCount; ++i)
                values.push_back(ToClientValue(def.fields[static_cast<size_t>(i)], select, i));
            const bool hasChildren = select.Int(fieldCount + 2) != 0;
            values[first] = select.Text(fieldCount);
            values[first + 1] = select.Text(fieldCount + 1);
            values[first + 2] = YesNo(hasChildren);
            values[first + 3] = YesNo(hasChildren && select.Int(fieldCount + 3) != 0);
            busComp.rows.push_back(std::move(values));
        }
    };
    busComp.offset = std::max<int64_t>(busComp.offset, 0);
    readPage(busComp.pageSize, busComp.offset);
    if (busComp.rows.empty() && busComp.offset > 0) {
        // Past the end of the outline (a collapse shortened it): its last page.
        readPage(1, 0);
        busComp.offset = std::max<int64_t>(busComp.total - 1, 0) / busComp.pageSize * busComp.pageSize;
        readPage(busComp.pageSize, busComp.offset);
    }
    busComp.totals.clear();
    busComp.active =
        busComp.rows.empty() ? -1 : std::clamp(busComp.active, 0, static_cast<int>(busComp.rows.size()) - 1);
    busComp.newRow.reset();
    busComp.pending.clear();
    LoadChildren(*this, view_, busComp);
}

void BusData::KeepOutline(const BusCompState& busComp, Values& values) const {
    const int first = busComp.def->hierarchyFields;
    if (first < 0) return;
    const auto shown = std::find_if(busComp.rows.begin(), busComp.rows.end(),
                                    [&](const Values& row) { return row[0] == values[0]; });
    if (shown != busComp.rows.end()) std::copy(shown->begin() + first, shown->end(), values.begin() + first);
}

void BusData::ExpandRow(BusCompState& busComp, int64_t row, bool expand, Notifications& notes) {
    const BusCompDef& def = *busComp.def;
    if (!def.hierarchical())
        throw RequestError("SampleErrNoHierarchy", "The records of \"" + def.name + "\" are not nested.");
    if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
    if (busComp.newRow) throw RequestError("SampleErrNewPending", "Save or cancel the new record first.");
    if (row < 0 || row >= static_cast<int64_t>(busComp.rows.size()))
        throw RequestError("BCErrNoSuchRowId", "The row " + std::to_string(row) + " is not shown.");
    const Values& values = busComp.rows[static_cast<size_t>(row)];
    if (values[static_cast<size_t>(def.hierarchyFields) + 2] != "Y")
        throw RequestError("SampleErrNoChildren", "The record " + values[0] + " has no records under it.");
    // The outline is read again, as a query reads the records shown: what the user changed on the active
    // record is written first, whether the record stays on the page or not; a change the store refuses
    // leaves the outline as it was, with the store's message.
    WriteBeforeLeaving(busComp, notes);
    std::set<int64_t>& expanded = session_.expanded[def.name];
    if (expand)
        expanded.insert(std::stoll(values[0]));
    else
        expanded.erase(std::stoll(values[0]));

    // The rows above the record keep their places, so the record keeps its row. The active record stays
    // active while the page still shows it; else the record whose node was clicked becomes active.
    const std::string active = ActiveRowId(busComp);
    Load(busComp);
    const int loaded = busComp.active;
    const auto kept = std::find_if(busComp.rows.begin(), busComp.rows.end(),
                                   [&](const Values& shown) { return shown[0] == active; });
    busComp.active =
        kept != busComp.rows.end()
            ? static_cast<int>(kept - busComp.rows.begin())
            : static_cast<int>(std::min<int64_t>(row, static_cast<int64_t>(busComp.rows.size()) - 1));
    // Load read the children for the row that was active before.
    if (busComp.active != loaded) LoadChildren(*this, view_, busComp);
    SendRows(busComp, notes);
}

}  // namespace sample
