/*
 * Keeps one page of records for each business component of a view, and turns reading, moving,
 * editing and querying into SQL on the store and notifications for the client. BusCompMethod picks
 * the operation by the request's method name. The shared state is the page's rows, its offset, the
 * active row, the pending edits and the unwritten new record. Load drops pending edits and the new
 * record, so the moves first call WriteBeforeLeaving, and those to another page then
 * CheckNoNewRecord. A child's filter takes the id of its parent's active row, so a parent is
 * loaded before its children and a move of the active row reads them again.
 */
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

// Counters and flags go out in the same form, a state's name with a number; a flag is sent as 1 or
// 0.
void AddState(Notifications& notes, const BusCompState& busComp, std::u16string_view state, int64_t value) {
    CKXAxPropertySet& note = notes.Add(busComp, u"sc");
    note.SetProperty(u"state", state);
    note.SetProperty(u"value", Number(value));
}

// The values of a whole record, each at its field's index.
CKXAxPropertySet RecordValues(const Values& values) {
    CKXAxPropertySet fieldValues(u"FieldValues");
    // The field array holds indices as text, not field names: a record of three values sends "0",
    // "1", "2" beside them. The whole record is sent, whichever of its fields changed.
    Values indices;
    for (size_t i = 0; i < values.size(); ++i)
        indices.push_back(std::to_string(i));
    fieldValues.SetProperty(u"FieldArray", EncodeList(indices));
    fieldValues.SetProperty(u"ValueArray", EncodeList(values));
    return fieldValues;
}

// Text of nothing but white space gives an empty string, which is how WriteRecord finds a required
// field left blank. Once a first character is found, a last one exists too: for " ab " they are at
// 1 and 2, so the length is 2 - 1 + 1 = 2.
std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Whether a value is one of its pick list's values (an empty value always is).
bool InPickList(Database& db, const FieldDef& field, std::string_view value) {
    // An empty value passes here even for a required field; WriteRecord tests for required values
    // separately.
    if (field.pickList.empty() || value.empty()) return true;
    return db.QueryInt("SELECT count(*) FROM list_of_values WHERE type = ?1 AND value = ?2",
                       {field.pickList, std::string(value)})
               .value_or(0) > 0;
}

// Another page is read from the store, which has no unwritten new record: a move to it would drop the
// record the user added. As before a new record or an outline's expand, the user saves or cancels it first.
void CheckNoNewRecord(const BusCompState& busComp) {
    // Any new record in the page counts, not just an active one: the user can move to another row
    // of the page and leave an untouched new record behind.
    if (busComp.newRow) throw RequestError("SampleErrNewPending", "Save or cancel the new record first.");
}

// The error is returned, not thrown, so the throw stays visible where the value is refused.
RequestError NotAValue(const FieldDef& field, std::string_view value) {
    return RequestError(
        "SampleErrBadValue",
        "\"" + std::string(value) + "\" is not a valid value for the field \"" + field.name + "\".");
}

// A value out of its field's range, refused before the store's rule would refuse it without a word of which
// field or rule.
void CheckRange(const FieldDef& field, const SqlValue& value) {
    // A field without a range takes any value. Both ends belong to the range: with 0 to 100, 100
    // passes and 100.5 is refused.
    if (!field.range) return;
    const auto [least, greatest] = *field.range;
    const bool within = std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The bounds are cast to the value's own type, so a fraction is compared as a double
            // and not cut to a whole number first. Values that are neither an integer nor a double
            // pass, as the range says nothing about them.
            if constexpr (std::is_same_v<V, int64_t> || std::is_same_v<V, double>)
                return v >= static_cast<V>(least) && v <= static_cast<V>(greatest);
            return true;
        },
        value);
    if (!within)
        throw RequestError("SampleErrOutOfRange", "The field \"" + field.name + "\" takes a value from " +
                                                      std::to_string(least) + " to " +
                                                      std::to_string(greatest) + ".");
}

}  // namespace

// The size is at least 1 because Load and LoadInContext divide by it; a request for 0 gives 1. The
// rows already held stay as they are until the next Load.
void BusData::SetPageSize(BusCompState& busComp, int64_t requested) {
    busComp.pageSize = static_cast<int>(std::clamp<int64_t>(requested, 1, maxPageSize_));
}

// Value 0 of a row is its id. An unwritten record gives its placeholder, such as "new-3", so a
// caller that needs a number must check newRow first. No active row gives an empty string.
std::string BusData::ActiveRowId(const BusCompState& busComp) const {
    if (busComp.active < 0 || static_cast<size_t>(busComp.active) >= busComp.rows.size()) return {};
    return busComp.rows[static_cast<size_t>(busComp.active)][0];
}

// Joins the link to the parent, the search specification and the criteria of single fields, all of
// which a record must meet. The parameters are bound by position, so they have to stay in the
// order in which their conditions are added.
SqlFilter BusData::Filter(const BusCompState& busComp) const {
    SqlFilter filter;
    if (busComp.parent >= 0) {
        const BusCompState& parent = view_.busComps[static_cast<size_t>(busComp.parent)];
        const std::string parentId = ActiveRowId(parent);
        // A placeholder id such as "new-3" is no number: std::stoll below would throw on it.
        const bool unwritten = parent.newRow && *parent.newRow == parent.active;
        const FieldDef* link =
            busComp.def->FindField(view_.def->busObj->members[static_cast<size_t>(busComp.member)].linkField);
        if (parentId.empty() || unwritten) {
            // A condition that is false for every row: without a stored parent record the child
            // shows nothing, where no condition at all would show the records of all parents.
            filter.sql = "0";
        } else {
            filter.And(
                {"(" + link->column + ") = ?", {SqlValue(static_cast<int64_t>(std::stoll(parentId)))}});
        }
    }
    filter.And(ParseSearchSpec(busComp.searchSpec, *busComp.def));
    for (const auto& [index, criterion] : busComp.criteria)
        filter.And(FieldCriterion(busComp.def->fields[static_cast<size_t>(index)], criterion));
    return filter;
}

// Reads the page at the offset the caller has set, then the totals, then the children. Offset and
// active row are requests that are corrected to what the result holds, so a caller may set them
// past the end. The other state of the page, its edits and its new record, does not outlive the
// read.
void BusData::Load(BusCompState& busComp) {
    if (busComp.def->hierarchical()) return LoadOutline(busComp);
    const BusCompDef& def = *busComp.def;
    const SqlFilter filter = Filter(busComp);
    const std::string where = filter.sql.empty() ? "" : " WHERE " + filter.sql;
    const std::string order = ParseSortSpec(busComp.sortSpec.empty() ? def.sort : busComp.sortSpec, def);

    // One statement reads the page, its lookups joined; another counts the whole result (a window count
    // would sort every row of the result before the first comes), run when the page's first row is read,
    // so in the same read of the store. A count in a subquery among the page's columns runs once too, but
    // SQLite steps through the subquery's guard for every row. The count joins the lookups only when the
    // filter reads one: SQLite would otherwise look up every row's lookups only to count it.
    std::string columns;
    bool filterReadsLookup = false;
    for (const FieldDef& field : def.fields) {
        columns += (columns.empty() ? "" : ", ") + field.column;
        if (field.lookup && filter.sql.find(field.column) != std::string::npos) filterReadsLookup = true;
    }
    const std::string from = def.From();
    // The limit and the offset come after the filter's parameters: with three of those, the limit
    // is parameter 4 and the offset parameter 5. The count has the same WHERE clause and so takes
    // the filter's parameters alone.
    Statement select = db_.Prepare("SELECT " + columns + " FROM " + from + where + " ORDER BY " + order +
                                   " LIMIT ? OFFSET ?");
    Statement count = db_.Prepare("SELECT count(*) FROM " + (filterReadsLookup ? from : def.table) + where);
    // The text of a text field from a column that holds nothing but text is taken as it is, without asking
    // first whether SQLite holds it as a number.
    std::vector<char> textAsItIs(def.fields.size());
    for (size_t i = 0; i < def.fields.size(); ++i)
        textAsItIs[i] = (def.fields[i].type == FieldType::Text || def.fields[i].type == FieldType::Phone) &&
                        select.HoldsText(static_cast<int>(i));
    const int filterParameters = static_cast<int>(filter.parameters.size());
    // The prepared statements are reset and bound again for each read, as one Load may read up to
    // three times: the page asked for, the first row to get the count, and the last page.
    const auto readPage = [&](int64_t pageSize, int64_t offset) {
        select.Reset();
        select.BindAll(filter.parameters);
        select.Bind(filterParameters + 1, pageSize).Bind(filterParameters + 2, offset);
        // The rows are written into the lists they go to the client as while they are read.
        busComp.rows.BeginPage(static_cast<size_t>(pageSize));
        ValueScratch scratch;
        while (select.Step()) {
            // The list is empty just before the first row is added, so the count runs once for
            // each page read. A page without rows never gets here and leaves the total unset,
            // which is why the code after the first read sets it to 0.
            if (busComp.rows.empty()) {
                count.Reset();
                count.BindAll(filter.parameters);
                busComp.total = count.Step() ? count.Int(0) : 0;
            }
            busComp.rows.BeginRow();
            // The values are added in the order of the definition's fields, so a value's place in
            // the row is its field's index; the rest of the code relies on that.
            for (size_t i = 0; i < def.fields.size(); ++i) {
                const int column = static_cast<int>(i);
                busComp.rows.AddValue(textAsItIs[i] ? select.Value(column).Text()
                                                    : ToClientValue(def.fields[i], select, column, scratch));
            }
            busComp.rows.EndRow();
        }
    };
    busComp.offset = std::max<int64_t>(busComp.offset, 0);
    readPage(busComp.pageSize, busComp.offset);
    if (busComp.rows.empty()) {
        busComp.total = 0;
        if (busComp.offset > 0) {
            // Past the end of the result: its first row counts it, and the page moves to its last page.
            readPage(1, 0);
            if (busComp.total > 0) {
                // Steps back to the start of the last page: with 45 records and pages of 10, 44 /
                // 10 * 10 is 40. Subtracting 1 first matters when the last page is full: 40
                // records give 30, not an empty page at 40.
                busComp.offset = (busComp.total - 1) / busComp.pageSize * busComp.pageSize;
                readPage(busComp.pageSize, busComp.offset);
            } else {
                busComp.offset = 0;
            }
        }
    }
    busComp.totals.clear();
    if (busComp.withTotals) {
        std::string sums;
        for (const FieldDef& field : def.fields) {
            // Fields that are not summed still take a column, NULL, so that column i of the
            // statement, field i and entry i of the totals stay in step. Such a field's total is
            // an empty string.
            const bool summed =
                !field.calculated && (field.type == FieldType::Number || field.type == FieldType::Integer ||
                                      field.type == FieldType::Currency);
            // SQLite's total() gives 0 where sum() would give NULL, so a result without rows shows
            // a total of 0 and the NULL test below picks out the fields that are not summed.
            sums += std::string(sums.empty() ? "" : ", ") + (summed ? "total(" + field.column + ")" : "NULL");
        }
        Statement sum = db_.Prepare("SELECT " + sums + " FROM " + def.From() + where);
        sum.BindAll(filter.parameters);
        const bool read = sum.Step();
        for (size_t i = 0; i < def.fields.size(); ++i)
            busComp.totals.push_back(read && !sum.IsNull(static_cast<int>(i))
                                         ? ToClientValue(def.fields[i], sum, static_cast<int>(i))
                                         : std::string());
        // A second pass, because naming the currency writes into the entry of another field, which
        // may come after the amount's own: all the entries must exist first.
        for (size_t i = 0; i < def.fields.size(); ++i)
            TotalInOneCurrency(busComp, i, filter, where);
    }
    // With no rows there is no active one, shown by -1. Otherwise the row asked for is brought
    // into the page: End asks for row pageSize and so gets the last row.
    busComp.active =
        busComp.rows.empty() ? -1 : std::clamp(busComp.active, 0, static_cast<int>(busComp.rows.size()) - 1);
    busComp.newRow.reset();
    busComp.pending.clear();

    // The index comes from the address, so busComp has to be an element of view_.busComps; with a
    // copy no child would be found.
    const int self = static_cast<int>(&busComp - view_.busComps.data());
    for (BusCompState& child : view_.busComps) {
        if (child.parent == self) {
            // The child's old position belonged to the parent record shown before, so it starts
            // again at its first record. The call goes on down to the children's own children.
            child.offset = 0;
            child.active = 0;
            Load(child);
        }
    }
}

// An amount field's total is in one currency, which the totals name in the field that holds the amounts'
// codes: the rows' own when they share one; else the user's, each amount converted at the rate in force
// today. Rows with an amount no rate converts leave no total: a sum of several currencies would be no
// amount at all.
void BusData::TotalInOneCurrency(BusCompState& busComp, size_t fieldIndex, const SqlFilter& filter,
                                 const std::string& where) {
    const BusCompDef& def = *busComp.def;
    const FieldDef& field = def.fields[fieldIndex];
    // A field turned away here keeps the plain sum that Load has put into its entry.
    if (field.type != FieldType::Currency || field.calculated || field.currencyField.empty()) return;
    const auto codeField = std::find_if(def.fields.begin(), def.fields.end(),
                                        [&](const FieldDef& f) { return f.name == field.currencyField; });
    if (codeField == def.fields.end()) return;
    const std::string& amount = field.column;
    const std::string& code = codeField->column;
    // The user's currency and today are the first parameters; the filter's follow.
    const std::string rate = RateSql(code, "?1", "?2");
    // The four columns are: how many currencies the rows with an amount have, one of their codes
    // (the one code when they share it), the converted sum, and how many amounts have no rate. The
    // last is needed because sum() passes over NULL and would quietly leave those amounts out. The
    // rate stands in the text twice, and its numbered parameters let one pair of bound values
    // serve both places.
    Statement money = db_.Prepare(
        "SELECT count(DISTINCT CASE WHEN " + amount + " IS NOT NULL THEN " + code + " END), max(CASE WHEN " +
        amount + " IS NOT NULL THEN " + code + " END), sum(" + amount + " * " + rate + "), sum(CASE WHEN " +
        amount + " IS NOT NULL AND " + rate + " IS NULL THEN 1 ELSE 0 END) FROM " + def.From() + where);
    const std::string userCurrency = UserCurrency(db_, session_.userId);
    money.Bind(1, userCurrency).Bind(2, StoreNow().substr(0, 10));
    // The filter's first parameter becomes number 3, as SQLite numbers a plain "?" one above the
    // highest number used before it.
    for (size_t i = 0; i < filter.parameters.size(); ++i)
        money.Bind(static_cast<int>(i + 3), filter.parameters[i]);
    if (!money.Step() || money.Int(0) <= 1) {
        // One currency or none: the plain sum stands, in the rows' currency.
        if (money.Int(0) == 1) NameTotalsCurrency(busComp, *codeField, money.Text(1));
        return;
    }
    std::string& total = busComp.totals[fieldIndex];
    // Zero amounts without a rate are needed for a total. For example, 100 at rate 1 and 50 at
    // rate 1.1 give 155; if the second had no rate, the entry would be blank and not 100.
    if (money.Int(3) > 0 || money.IsNull(2)) {
        total.clear();
        return;
    }
    total = ToClientValue(field, money, 2);
    NameTotalsCurrency(busComp, *codeField, userCurrency);
}

void BusData::NameTotalsCurrency(BusCompState& busComp, const FieldDef& codeField, const std::string& code) {
    const BusCompDef& def = *busComp.def;
    // The index comes from the address, so codeField has to be a reference into def.fields and not
    // a copy.
    const size_t index = static_cast<size_t>(&codeField - def.fields.data());
    if (index < busComp.totals.size() && busComp.totals[index].empty()) busComp.totals[index] = code;
}

// Shows one view's query and position in another view's business component and tries to keep the
// same record active. The first read tells whether the record already stands at the old position;
// if not, its place is looked up and the page is read again.
void BusData::LoadInContext(BusCompState& busComp, const BusCompState& context) {
    busComp.criteria = context.criteria;
    // A criterion on the record's own id is how a drill-down, a bookmark or a tree's choice showed one
    // record: it belongs to the view that showed it. The next view goes on with the user's query.
    busComp.criteria.erase(0);
    busComp.searchSpec = context.searchSpec;
    busComp.sortSpec = context.sortSpec;
    busComp.offset = context.offset;
    busComp.active = context.active;
    Load(busComp);
    // A record not yet written has no place in a new read.
    const bool unwritten = context.newRow && *context.newRow == context.active;
    // Left empty for a new record, which ends the search below: the position taken from the
    // context then stands.
    const std::string current = unwritten ? std::string() : ActiveRowId(context);
    if (current.empty() || ActiveRowId(busComp) == current) return;
    const auto row = std::find_if(busComp.rows.begin(), busComp.rows.end(),
                                  [&](const Values& values) { return values[0] == current; });
    if (row != busComp.rows.end()) {
        busComp.active = static_cast<int>(row - busComp.rows.begin());
    } else if (const std::optional<int64_t> place = PlaceInResult(busComp, current)) {
        // A save or the other view's own pages moved the record off this page: the page that holds it.
        busComp.offset = *place / busComp.pageSize * busComp.pageSize;
        // With pages of 10, a record at place 27 is on the page that starts at 20, as its row 7.
        busComp.active = static_cast<int>(*place - busComp.offset);
    } else {
        // The query no longer finds the record: its records from the first.
        busComp.offset = 0;
        busComp.active = 0;
    }
    // Needed even when the record was found on the page already read: the children were loaded for
    // the row that was active then, and have to be read for this one.
    Load(busComp);
}

// Gives the record's place in the whole result, counted from 0, under the same filter and order
// that Load uses. There is no place for a record the filter does not find, for an outline, or for
// an id that is not wholly a number, such as "new-3".
std::optional<int64_t> BusData::PlaceInResult(const BusCompState& busComp, std::string_view rowId) const {
    int64_t id = 0;
    const auto [end, error] = std::from_chars(rowId.data(), rowId.data() + rowId.size(), id);
    if (rowId.empty() || error != std::errc() || end != rowId.data() + rowId.size() ||
        busComp.def->hierarchical())
        return std::nullopt;
    const BusCompDef& def = *busComp.def;
    const SqlFilter filter = Filter(busComp);
    const std::string where = filter.sql.empty() ? "" : " WHERE " + filter.sql;
    const std::string order = ParseSortSpec(busComp.sortSpec.empty() ? def.sort : busComp.sortSpec, def);
    const std::string& key = def.fields.front().column;
    // The inner query numbers all rows of the result before the outer one picks the record. With
    // the id's condition inside, only that row would be numbered and its place would always be 0.
    // The id is bound last, after the filter's parameters.
    Statement place =
        db_.Prepare("SELECT place FROM (SELECT " + key + " AS place_id, row_number() OVER (ORDER BY " +
                    order + ") - 1 AS place FROM " + def.From() + where + ") WHERE place_id = ?");
    place.BindAll(filter.parameters).Bind(static_cast<int>(filter.parameters.size()) + 1, id);
    if (!place.Step()) return std::nullopt;
    return place.Int(0);
}

// Starts from the first page and moves on only when the record is not among its first shownRows
// rows. A record that cannot be placed leaves the first page with its first record active.
void BusData::LoadAtRecord(BusCompState& busComp, std::string_view rowId, int shownRows) {
    busComp.offset = 0;
    busComp.active = 0;
    Load(busComp);
    if (shownRows < 1 || busComp.def->hierarchical()) return;
    const auto held = std::find_if(busComp.rows.begin(), busComp.rows.end(),
                                   [&](const Values& values) { return values[0] == rowId; });
    if (held != busComp.rows.end() && held - busComp.rows.begin() < shownRows) {
        busComp.active = static_cast<int>(held - busComp.rows.begin());
        return;
    }
    const std::optional<int64_t> at = PlaceInResult(busComp, rowId);
    if (!at) return;
    // Pages start at multiples of the rows shown, not of pageSize: with 7 shown, place 16 gives
    // offset 14 and row 2. The check for less than 1 above also keeps this division from dividing
    // by zero.
    busComp.offset = *at / shownRows * shownRows;
    busComp.active = static_cast<int>(*at - busComp.offset);
    Load(busComp);
}

// Sends the page as it is held, without reading the store, so Load has to come first. The client's
// old rows are removed before the new ones are added, since nothing here matches one set against
// the other.
void BusData::SendRows(const BusCompState& busComp, Notifications& notes) {
    notes.Add(busComp, u"bn");
    CKXAxPropertySet& removed = notes.Add(busComp, u"dw");
    removed.SetProperty(u"index", u"0");
    removed.SetProperty(u"nr", u"-1");
    notes.AddRows(busComp);
    // The totals are of the rows read now: after a query they total only the rows found.
    if (busComp.withTotals) {
        // The totals go out under field names, where RecordValues sends indices. Names and totals
        // are both in the order of the definition's fields and pair up by position.
        Values names;
        for (const FieldDef& field : busComp.def->fields)
            names.push_back(field.name);
        CKXAxPropertySet& totals = notes.Add(busComp, u"tc");
        totals.SetProperty(u"type", u"");
        totals.SetProperty(u"FieldArray", EncodeList(names));
        totals.SetProperty(u"ValueArray", EncodeList(busComp.totals));
    }
    AddState(notes, busComp, u"numRows", busComp.total);
    AddState(notes, busComp, u"bNumRowsKnown", 1);
    AddState(notes, busComp, u"curRowNum", RowNumber(busComp));
    AddState(notes, busComp, u"bInQueryState", busComp.queryState ? 1 : 0);
    AddState(notes, busComp, u"bCommitPending", 0);
    notes.Add(busComp, u"nd").SetProperty(u"ar", Number(busComp.active));
    BeginAtActive(busComp, notes);
    notes.Add(busComp, u"en");
    // The children follow after this component's closing note, so each has an opening and closing
    // pair of its own.
    ReloadChildren(busComp, notes);
}

// Tells each shown applet that is neither a list nor a tree, and that stands on this business
// component, which row it now begins at. With no active row there is nothing to tell.
void BusData::BeginAtActive(const BusCompState& busComp, Notifications& notes) {
    if (busComp.active < 0) return;
    const ViewDef& view = *view_.def;
    for (size_t i = 0; i < view.applets.size(); ++i) {
        const AppletDef& applet = view.applets[i];
        if (applet.list || applet.kind == AppletKind::Tree || applet.busComp != busComp.def->name ||
            !AppletShown(view, view_.toggled, i))
            continue;
        CKXAxPropertySet& note = notes.Add(busComp, u"g");
        note.SetProperty(u"type", u"BegRow");
        note.SetProperty(u"ArgsArray", EncodeList({applet.name, std::to_string(busComp.active)}));
    }
}

// Sends the children's rows as they are, for use after Load, which has read them already.
// ReadChildren is the one to call when only the active row has changed. SendRows calls this in
// turn, so lower levels are sent too.
void BusData::ReloadChildren(const BusCompState& parent, Notifications& notes) {
    const int self = static_cast<int>(&parent - view_.busComps.data());
    for (const BusCompState& child : view_.busComps) {
        if (child.parent == self) SendRows(child, notes);
    }
}

void BusData::Reload(BusCompState& busComp, Notifications& notes) {
    Load(busComp);
    SendRows(busComp, notes);
}

// Reads the children for the parent's present active row and then sends them, for callers that
// have not just loaded the parent. An unwritten parent leaves them empty, by the rule in Filter.
void BusData::ReadChildren(const BusCompState& parent, Notifications& notes) {
    const int self = static_cast<int>(&parent - view_.busComps.data());
    for (BusCompState& child : view_.busComps) {
        if (child.parent == self) {
            child.offset = 0;
            child.active = 0;
            Reload(child, notes);
        }
    }
}

// The row must be in the page. Pending edits belong to the row being left and are dropped here, so
// callers write them first with WriteBeforeLeaving.
void BusData::MoveActive(BusCompState& busComp, int row, Notifications& notes) {
    busComp.active = row;
    busComp.pending.clear();
    // The record's number before the row change: a list places its scroll bar's thumb as the change
    // comes.
    AddState(notes, busComp, u"curRowNum", RowNumber(busComp));
    notes.Add(busComp, u"nar").SetProperty(u"ar", Number(row));
    BeginAtActive(busComp, notes);
    ReadChildren(busComp, notes);
}

void BusData::WriteBeforeLeaving(BusCompState& busComp, Notifications& notes) {
    // A new record the user has not touched has no pending edits and so stays unwritten. While a
    // query is being entered nothing is written either.
    if (busComp.pending.empty() || busComp.active < 0 || busComp.queryState) return;
    // A refused value throws from here, before the caller has changed the offset or the active
    // row, so the user stays on the record with the edits still pending.
    WriteRecord(busComp, "", {}, notes);
}

// A new record the user changed is written by the move, and so no longer stands in the way of another page.
void BusData::NextSet(BusCompState& busComp, Notifications& notes) {
    // Refused before anything is written: with 45 records in pages of 10, the page at 40 is the
    // last, as 40 + 10 is not below 45.
    if (busComp.offset + busComp.pageSize >= busComp.total)
        throw RequestError("BCErrAtEOF", "There are no more records.");
    WriteBeforeLeaving(busComp, notes);
    CheckNoNewRecord(busComp);
    busComp.offset += busComp.pageSize;
    busComp.active = 0;
    Reload(busComp, notes);
}

void BusData::PriorSet(BusCompState& busComp, Notifications& notes) {
    if (busComp.offset == 0) throw RequestError("BCErrAtEOF", "There are no earlier records.");
    WriteBeforeLeaving(busComp, notes);
    CheckNoNewRecord(busComp);
    // A page that does not start at a multiple of the page size may have less than a page before
    // it: from offset 5 with pages of 10, the move goes to 0.
    busComp.offset = std::max<int64_t>(0, busComp.offset - busComp.pageSize);
    busComp.active = 0;
    Reload(busComp, notes);
}

void BusData::Home(BusCompState& busComp, Notifications& notes) {
    WriteBeforeLeaving(busComp, notes);
    CheckNoNewRecord(busComp);
    busComp.offset = 0;
    busComp.active = 0;
    Reload(busComp, notes);
}

void BusData::End(BusCompState& busComp, Notifications& notes) {
    WriteBeforeLeaving(busComp, notes);
    CheckNoNewRecord(busComp);
    busComp.offset = busComp.total;  // Load moves it back to the last page's start
    // Deliberately one past the last possible row; Load brings it down to the last row there is.
    // With 45 records in pages of 10, that is row 4 of the page at 40.
    busComp.active = busComp.pageSize;
    Reload(busComp, notes);
}

void BusData::NextRecord(BusCompState& busComp, Notifications& notes) {
    // A step within the page needs no other page from the store, so it is allowed even while an
    // untouched new record stands in the page.
    const bool inPage = busComp.active + 1 < static_cast<int>(busComp.rows.size());
    if (!inPage && busComp.offset + static_cast<int64_t>(busComp.rows.size()) >= busComp.total)
        throw RequestError("BCErrAtEOF", "There are no more records.");
    WriteBeforeLeaving(busComp, notes);
    if (inPage) return MoveActive(busComp, busComp.active + 1, notes);
    CheckNoNewRecord(busComp);
    // Goes on by the rows held, not by the page size. After one of 10 rows was deleted, 9 are
    // left, and the record that follows them in the store is at offset + 9; adding 10 would skip
    // it.
    busComp.offset += static_cast<int64_t>(busComp.rows.size());
    busComp.active = 0;
    Reload(busComp, notes);
}

void BusData::PriorRecord(BusCompState& busComp, Notifications& notes) {
    const bool inPage = busComp.active > 0;
    if (!inPage && busComp.offset == 0) throw RequestError("BCErrAtEOF", "There are no earlier records.");
    WriteBeforeLeaving(busComp, notes);
    if (inPage) return MoveActive(busComp, busComp.active - 1, notes);
    CheckNoNewRecord(busComp);
    const int64_t start = std::max<int64_t>(0, busComp.offset - busComp.pageSize);
    // The record just before the old page, counted from the new start: from offset 20 with pages
    // of 10, the start is 10 and the row 9; from offset 5, the start is 0 and the row 4.
    busComp.active = static_cast<int>(busComp.offset - start - 1);
    busComp.offset = start;
    Reload(busComp, notes);
}

// Looks only among the rows of the page held and returns false when the id is not there, leaving
// all as it was. Choosing the record that is already active writes nothing and keeps its pending
// edits. The index stays good across the write, as WriteRecord replaces a row in its place.
bool BusData::PositionById(BusCompState& busComp, std::string_view rowId, Notifications& notes) {
    for (size_t i = 0; i < busComp.rows.size(); ++i) {
        if (busComp.rows[i][0] == rowId) {
            if (static_cast<int>(i) != busComp.active) {
                WriteBeforeLeaving(busComp, notes);
                MoveActive(busComp, static_cast<int>(i), notes);
            }
            return true;
        }
    }
    return false;
}

// An empty rowId stands for whichever record is active. A given one has to match it, so that a
// change meant for one record is not applied to another after the active row has moved.
void BusData::CheckActive(const BusCompState& busComp, std::string_view rowId) const {
    const std::string active = ActiveRowId(busComp);
    if (active.empty()) throw RequestError("BCErrNoActiveRow", "No record is selected.");
    if (!rowId.empty() && rowId != active)
        throw RequestError("SampleErrNotActive",
                           "The record " + std::string(rowId) + " is not the selected record.");
}

// Reads by id alone, without the filter, so a record just written stays in the page even when its
// new values no longer meet the query.
Values BusData::ReadRow(const BusCompState& busComp, int64_t id) {
    const BusCompDef& def = *busComp.def;
    std::string columns;
    for (const FieldDef& field : def.fields)
        columns += (columns.empty() ? "" : ", ") + field.column;
    Statement select = db_.Prepare("SELECT " + columns + " FROM " + def.From() + " WHERE id = ?1");
    select.Bind(1, id);
    if (!select.Step()) throw RequestError("SampleErrRecordGone", "The record was deleted by another user.");
    Values values;
    for (size_t i = 0; i < def.fields.size(); ++i)
        values.push_back(ToClientValue(def.fields[i], select, static_cast<int>(i)));
    KeepOutline(busComp, values);
    return values;
}

// Adds the record to the page alone; the store gets it when WriteRecord runs. Until then newRow
// marks its place and its id is a placeholder.
void BusData::NewRecord(BusCompState& busComp, bool before, Notifications& notes) {
    if (busComp.queryState)
        throw RequestError("BCErrCantInsert", "No record can be added while a query is entered.");
    // The order matters: a new record with edits is written first and no longer counts as new, so
    // only one without edits is refused on the next line.
    WriteBeforeLeaving(busComp, notes);
    if (busComp.newRow) throw RequestError("SampleErrNewPending", "Save or cancel the new record first.");
    const BusCompDef& def = *busComp.def;
    Values values(def.fields.size());
    // The counter belongs to the session and only goes up here, so two new records of one session
    // do not share an id. The prefix keeps it from being taken for an id of the store.
    values[0] = "new-" + std::to_string(++session_.newRecords);
    for (size_t i = 1; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        if (field.defaultValue == "now") {
            const std::string now = StoreNow();
            // Rearranges the store's year-first date into the client's form and keeps the time
            // behind it: "YYYY-MM-DD hh:mm" becomes "MM/DD/YYYY hh:mm".
            values[i] = now.substr(5, 2) + "/" + now.substr(8, 2) + "/" + now.substr(0, 4) + now.substr(10);
        } else {
            values[i] = field.defaultValue;
        }
    }
    if (busComp.parent >= 0) {
        const BusCompState& parent = view_.busComps[static_cast<size_t>(busComp.parent)];
        const std::string parentId = ActiveRowId(parent);
        if (parentId.empty() || (parent.newRow && *parent.newRow == parent.active))
            throw RequestError("SampleErrNoParent", "Save the " + parent.def->name + " record first.");
        // The link field gets the parent's id, the same field that Filter compares, so the record
        // is found under its parent once it is written.
        values[static_cast<size_t>(def.FieldIndex(
            view_.def->busObj->members[static_cast<size_t>(busComp.member)].linkField))] = parentId;
    }
    // With row 2 active, the record goes to 2 when put before it and to 3 when put after it. With
    // no active row it goes to 0.
    int index = busComp.active < 0 ? 0 : busComp.active + (before ? 0 : 1);
    index = std::clamp(index, 0, static_cast<int>(busComp.rows.size()));
    busComp.rows.insert(static_cast<size_t>(index), values);
    busComp.newRow = index;
    busComp.active = index;
    busComp.pending.clear();
    // The unwritten record is counted at once so that the client's numbers fit its rows;
    // DeleteRecord and NewQuery take it off again when it is dropped.
    ++busComp.total;

    CKXAxPropertySet& inserted = notes.Add(busComp, u"iw");
    inserted.SetProperty(u"index", Number(index));
    CKXAxPropertySet* fieldValues = inserted.AddNewChild();
    fieldValues->SetType(u"FieldValues");
    fieldValues->SetProperty(u"ValueArray", EncodeList(values));
    AddState(notes, busComp, u"numRows", busComp.total);
    AddState(notes, busComp, u"curRowNum", RowNumber(busComp));
    notes.Add(busComp, u"nar").SetProperty(u"ar", Number(index));
    BeginAtActive(busComp, notes);
    AddState(notes, busComp, u"bNewRecPending", 1);
    AddState(notes, busComp, u"bCommitPending", 1);
    notes.Add(busComp, u"nr").SetProperty(u"bInsertBefore", before ? u"true" : u"false");
    ReadChildren(busComp, notes);
}

// Holds one edit without writing it. Only its form is checked here; range, pick list and required
// values are checked by WriteRecord. The text is kept as sent, not as converted.
void BusData::SetFieldValue(BusCompState& busComp, std::string_view name, std::string_view value) {
    CheckActive(busComp, "");
    const int index = busComp.def->FieldIndex(name);
    if (index < 0) throw RequestError("BCErrNoSuchField", "There is no field " + std::string(name) + ".");
    const FieldDef& field = busComp.def->fields[static_cast<size_t>(index)];
    if (field.readOnly)
        throw RequestError("BCErrCantUpdate", "The field \"" + field.name + "\" cannot be changed.");
    if (!ToStoreValue(field, value)) throw NotAValue(field, value);
    busComp.pending[index] = std::string(value);
}

// Holds several edits for the active record, with range and pick list checked as well. All are
// checked before the first is kept, so one refused value leaves the pending edits as they were.
void BusData::PostChanges(BusCompState& busComp, std::string_view rowId,
                          const std::map<int, std::string>& changes) {
    CheckActive(busComp, rowId);
    for (const auto& [index, value] : changes) {
        const FieldDef& field = busComp.def->fields[static_cast<size_t>(index)];
        if (field.readOnly)
            throw RequestError("BCErrCantUpdate", "The field \"" + field.name + "\" cannot be changed.");
        const std::optional<SqlValue> stored = ToStoreValue(field, value);
        if (!stored) throw NotAValue(field, value);
        CheckRange(field, *stored);
        if (!InPickList(db_, field, value))
            throw RequestError(
                "SampleErrNotInList",
                "\"" + value + "\" is not one of the values of the field \"" + field.name + "\".");
    }
    for (const auto& [index, value] : changes)
        busComp.pending[index] = value;
}

void BusData::HoldChanges(BusCompState& busComp, std::string_view rowId,
                          const std::map<int, std::string>& values) {
    // Without an active record the values are passed over and no error is raised.
    if (busComp.active < 0 || static_cast<size_t>(busComp.active) >= busComp.rows.size()) return;
    const Values& record = busComp.rows[static_cast<size_t>(busComp.active)];
    std::map<int, std::string> changes;
    for (const auto& [index, value] : values) {
        const FieldDef& field = busComp.def->fields[static_cast<size_t>(index)];
        const auto held = busComp.pending.find(index);
        // The text the user last entered counts before the one in the row, so sending a pending
        // edit again is no change.
        const std::string& shownText =
            held != busComp.pending.end() ? held->second : record[static_cast<size_t>(index)];
        // Compared as the store keeps them: "1250.00" is the record's 1250.
        const std::optional<SqlValue> shown = ToStoreValue(field, shownText);
        const std::optional<SqlValue> next = ToStoreValue(field, value);
        // When either text cannot be converted, the texts themselves are compared. A value of the
        // wrong form thus counts as a change and is refused by PostChanges.
        if (shown && next ? *shown != *next : shownText != value) changes[index] = value;
    }
    // The record's id is checked in PostChanges, so values that change nothing raise no error even
    // when another record is active by now.
    if (!changes.empty()) PostChanges(busComp, rowId, changes);
}

// Checks the active record with its pending edits and the given changes, inserts or updates it,
// and reads it back. The page and the pending edits are touched only after the store has taken the
// record, so an error before that leaves the user's edits in place.
void BusData::WriteRecord(BusCompState& busComp, std::string_view rowId,
                          const std::map<int, std::string>& changes, Notifications& notes) {
    CheckActive(busComp, rowId);
    const BusCompDef& def = *busComp.def;
    const size_t active = static_cast<size_t>(busComp.active);
    const bool isNew = busComp.newRow && *busComp.newRow == busComp.active;
    // The changes sent with this call come on top of the pending edits and win where both name a
    // field.
    std::map<int, std::string> merged = busComp.pending;
    for (const auto& [index, value] : changes)
        merged[index] = value;

    // The record as it is to be stored; every value is checked before anything is written.
    Values record = busComp.rows[active];
    std::vector<int> changed;
    for (const auto& [index, value] : merged) {
        const FieldDef& field = def.fields[static_cast<size_t>(index)];
        const std::optional<SqlValue> now = ToStoreValue(field, record[static_cast<size_t>(index)]);
        const std::optional<SqlValue> next = ToStoreValue(field, value);
        if (!next) throw NotAValue(field, value);
        CheckRange(field, *next);
        // An equal value is skipped before the read-only test, so a client may send a whole
        // record, read-only fields included, as long as those are unchanged. It also keeps such
        // fields out of the UPDATE: "1250.00" over 1250 writes nothing.
        if (now && *now == *next) continue;
        if (field.readOnly)
            throw RequestError("BCErrCantUpdate", "The field \"" + field.name + "\" cannot be changed.");
        record[static_cast<size_t>(index)] = value;
        changed.push_back(index);
    }
    // Starts at 1 because field 0 is the id. Required values are tested for all fields, since a
    // new record may lack one that no edit named.
    for (size_t i = 1; i < def.fields.size(); ++i) {
        const FieldDef& field = def.fields[i];
        if (field.required && Trimmed(record[i]).empty())
            throw RequestError("SampleErrRequired", "The field \"" + field.name + "\" needs a value.");
        // For a stored record the pick list is asked only about changed fields, so a value that
        // has since left the list does not block an edit of another field. A new record is checked
        // in full, its default values included.
        if ((isNew || std::find(changed.begin(), changed.end(), static_cast<int>(i)) != changed.end()) &&
            !InPickList(db_, field, record[i]))
            throw RequestError(
                "SampleErrNotInList",
                "\"" + record[i] + "\" is not one of the values of the field \"" + field.name + "\".");
    }

    int64_t id = 0;
    if (isNew) {
        std::string columns, placeholders;
        std::vector<SqlValue> parameters;
        for (size_t i = 1; i < def.fields.size(); ++i) {
            const FieldDef& field = def.fields[i];
            // A calculated field is not a column that can be written. Column, placeholder and
            // parameter are added together, so each value meets its own column.
            if (field.calculated) continue;
            columns += (columns.empty() ? "" : ", ") + field.column;
            placeholders += placeholders.empty() ? "?" : ", ?";
            parameters.push_back(*ToStoreValue(field, record[i]));
        }
        Transaction transaction(db_);
        db_.Prepare("INSERT INTO " + def.table + " (" + columns + ") VALUES (" + placeholders + ")")
            .BindAll(parameters)
            .Run();
        id = db_.LastInsertRowId();
        transaction.Commit();
    } else {
        id = std::stoll(record[0]);
        // With nothing changed no UPDATE runs, but the record is still read again below, and edits
        // that made no difference are cleared.
        if (!changed.empty()) {
            std::string assignments;
            std::vector<SqlValue> parameters;
            for (int index : changed) {
                const FieldDef& field = def.fields[static_cast<size_t>(index)];
                assignments += (assignments.empty() ? "" : ", ") + field.column + " = ?";
                parameters.push_back(*ToStoreValue(field, record[static_cast<size_t>(index)]));
            }
            // The id belongs to the last "?", that of the WHERE clause, so it goes in after all
            // the assigned values.
            parameters.emplace_back(id);
            Transaction transaction(db_);
            db_.Prepare("UPDATE " + def.table + " SET " + assignments + " WHERE id = ?")
                .BindAll(parameters)
                .Run();
            // An UPDATE that finds no row is no error to SQLite; the count of changed rows is what
            // shows that the record is gone.
            if (db_.Changes() != 1)
                throw RequestError("SampleErrRecordGone", "The record was deleted by another user.");
            transaction.Commit();
        }
    }

    // What the store now holds is what the client gets: defaults, conversions and calculated fields.
    busComp.rows[active] = ReadRow(busComp, id);
    busComp.newRow.reset();
    busComp.pending.clear();
    notes.Add(busComp, u"nrdw").AddChild(RecordValues(busComp.rows[active]));
    if (isNew) AddState(notes, busComp, u"bNewRecPending", 0);
    AddState(notes, busComp, u"bCommitPending", 0);
    notes.Add(busComp, u"nd").SetProperty(u"ar", Number(busComp.active));
    // A new record has just changed its placeholder for a real id, so its children can be looked
    // up for the first time. A stored record keeps its id, and its children are left as they are.
    if (isNew) {
        ReadChildren(busComp, notes);
    }
}

// Removes the active record from the page, and from the store unless it was never written.
// UndoRecord uses it for a new record too.
void BusData::DeleteRecord(BusCompState& busComp, std::string_view rowId, Notifications& notes) {
    CheckActive(busComp, rowId);
    const bool isNew = busComp.newRow && *busComp.newRow == busComp.active;
    if (!isNew) {
        Transaction transaction(db_);
        db_.Prepare("DELETE FROM " + busComp.def->table + " WHERE id = ?1")
            .Bind(1, static_cast<int64_t>(std::stoll(ActiveRowId(busComp))))
            .Run();
        if (db_.Changes() != 1)
            throw RequestError("SampleErrRecordGone", "The record was deleted by another user.");
        transaction.Commit();
    }
    const int index = busComp.active;
    busComp.rows.erase(static_cast<size_t>(index));
    // A new record the user left for this one is still new, a row up when it came after it.
    if (isNew)
        busComp.newRow.reset();
    else if (busComp.newRow && *busComp.newRow > index)
        --*busComp.newRow;
    busComp.pending.clear();
    --busComp.total;
    // The page is empty but the result is not, so it is read again. With 21 records in pages of
    // 10, deleting the one at offset 20 leaves 20, and Load moves back to the page at 10.
    if (busComp.rows.empty() && busComp.total > 0) return Reload(busComp, notes);

    CKXAxPropertySet& removed = notes.Add(busComp, u"dw");
    removed.SetProperty(u"index", Number(index));
    removed.SetProperty(u"nr", u"1");
    // The record that followed moves up into the freed index and becomes active. After the last of
    // 5 rows, index 4, the active row is 3; with no rows left it is -1.
    busComp.active = std::min(index, static_cast<int>(busComp.rows.size()) - 1);
    AddState(notes, busComp, u"numRows", busComp.total);
    AddState(notes, busComp, u"curRowNum", RowNumber(busComp));
    if (isNew) AddState(notes, busComp, u"bNewRecPending", 0);
    AddState(notes, busComp, u"bCommitPending", 0);
    notes.Add(busComp, u"nd").SetProperty(u"ar", Number(busComp.active));
    BeginAtActive(busComp, notes);
    ReadChildren(busComp, notes);
}

void BusData::UndoRecord(BusCompState& busComp, Notifications& notes) {
    if (busComp.newRow && *busComp.newRow == busComp.active) return DeleteRecord(busComp, "", notes);
    busComp.pending.clear();
    if (busComp.active >= 0) {
        const size_t active = static_cast<size_t>(busComp.active);
        // Clearing the pending edits is not enough: PickValues puts the values of calculated
        // fields straight into the row, and only a new read takes them out.
        busComp.rows[active] = ReadRow(busComp, std::stoll(busComp.rows[active][0]));
        notes.Add(busComp, u"nrdw").AddChild(RecordValues(busComp.rows[active]));
    }
    AddState(notes, busComp, u"bCommitPending", 0);
    notes.Add(busComp, u"nd").SetProperty(u"ar", Number(busComp.active));
}

// Takes the values of a picked record into the active one without writing them. They are all
// checked for their form first, so a refused one changes nothing; range and pick list wait for
// WriteRecord.
void BusData::PickValues(BusCompState& busComp, const std::map<int, std::string>& values,
                         Notifications& notes) {
    CheckActive(busComp, "");
    for (const auto& [index, value] : values) {
        const FieldDef& field = busComp.def->fields[static_cast<size_t>(index)];
        // Calculated fields are let through although they cannot be edited: the pick may bring the
        // text to show beside the value that is stored.
        if (field.readOnly && !field.calculated)
            throw RequestError("BCErrCantUpdate", "The field \"" + field.name + "\" cannot be changed.");
        if (!ToStoreValue(field, value)) throw NotAValue(field, value);
    }
    Values& active = busComp.rows[static_cast<size_t>(busComp.active)];
    // The client shows the record as it is to be written.
    Values shown = active;
    for (const auto& [index, value] : busComp.pending)
        shown[static_cast<size_t>(index)] = value;
    for (const auto& [index, value] : values) {
        // A calculated value goes into the row for display only. As a pending edit it would reach
        // WriteRecord, which refuses a change to a read-only field.
        if (busComp.def->fields[static_cast<size_t>(index)].calculated)
            active[static_cast<size_t>(index)] = value;
        else
            busComp.pending[index] = value;
        shown[static_cast<size_t>(index)] = value;
    }
    notes.Add(busComp, u"nrdw").AddChild(RecordValues(shown));
    AddState(notes, busComp, u"bCommitPending", 1);
    notes.Add(busComp, u"nd").SetProperty(u"ar", Number(busComp.active));
}

void BusData::NewQuery(BusCompState& busComp, Notifications& notes) {
    if (busComp.newRow) {
        // The new record is dropped, not written, and so are the pending edits below.
        busComp.rows.erase(static_cast<size_t>(*busComp.newRow));
        busComp.newRow.reset();
        --busComp.total;
    }
    busComp.pending.clear();
    // From here until the query is run or undone, NewRecord refuses and WriteBeforeLeaving writes
    // nothing.
    busComp.queryState = true;
    notes.Add(busComp, u"bq");
    AddState(notes, busComp, u"bInQueryState", 1);
    // The query form shows no record, and the counters say so: the client drops the records it holds. The
    // engine keeps its page, which an undone query shows again.
    CKXAxPropertySet& removed = notes.Add(busComp, u"dw");
    removed.SetProperty(u"index", u"0");
    removed.SetProperty(u"nr", u"-1");
    AddState(notes, busComp, u"numRows", 0);
    AddState(notes, busComp, u"bNumRowsKnown", 1);
    AddState(notes, busComp, u"curRowNum", 0);
    notes.Add(busComp, u"nq").SetProperty(u"s", u"");
    notes.Add(busComp, u"nd").SetProperty(u"ar", u"-1");
}

void BusData::ExecuteQuery(BusCompState& busComp, const std::map<int, std::string>& criteria,
                           std::string_view searchSpec, std::string_view sortSpec, Notifications& notes) {
    // The new search and sort are tried out first: a mistake in it changes nothing.
    const BusCompDef& def = *busComp.def;
    // An empty sort keeps the present one, while an empty search below clears the search that was
    // set.
    const std::string sort = sortSpec.empty() ? busComp.sortSpec : std::string(sortSpec);
    try {
        (void)ParseSortSpec(sort.empty() ? def.sort : sort, def);
        (void)ParseSearchSpec(searchSpec, def);
        for (const auto& [index, criterion] : criteria)
            (void)FieldCriterion(def.fields[static_cast<size_t>(index)], criterion);
    } catch (const SpecError& error) {
        throw RequestError("SampleErrBadQuery", error.what());
    }
    // A query of the records the user sees (a sort, a letter tab, a refresh) leaves the active record too.
    WriteBeforeLeaving(busComp, notes);
    // Set only after the write above, which still has to work on the old page and row. The
    // criteria are replaced as a whole, not merged with those of the last query.
    busComp.criteria = criteria;
    busComp.searchSpec = std::string(searchSpec);
    busComp.sortSpec = sort;
    busComp.queryState = false;
    busComp.offset = 0;
    busComp.active = 0;
    notes.Add(busComp, u"eq");
    CKXAxPropertySet& executed = notes.Add(busComp, u"e");
    // The client is told the order in effect, which is the definition's own when none was chosen.
    executed.SetProperty(u"srt", U16(busComp.sortSpec.empty() ? busComp.def->sort : busComp.sortSpec));
    executed.SetProperty(u"s", U16(busComp.searchSpec));
    Reload(busComp, notes);
}

// NewQuery left the criteria, search, sort and offset alone, so reading again brings back the page
// the user came from.
void BusData::UndoQuery(BusCompState& busComp, Notifications& notes) {
    busComp.queryState = false;
    notes.Add(busComp, u"eq");
    Reload(busComp, notes);
}

Reply SampleApplication::Impl::BusCompMethod(const Request& request, std::u16string_view method,
                                             const CKXAxPropertySet& input, SessionState& state) {
    BusCompState& busComp = BusCompOf(request, state);
    BusData data = Data(state);
    Notifications notes;
    const std::string rowId = U8(Property(input, u"r"));
    // Applied before the method runs, so a move in the same request already uses the new size. A
    // text that is no number keeps the present size.
    if (const std::u16string size = Property(input, u"PageSize"); !size.empty())
        data.SetPageSize(busComp, platform::ParseInt64(size).value_or(busComp.pageSize));
    if (method == u"WriteRecord") {
        std::map<int, std::string> changes;
        const int child = input.FindChildByType(u"FieldValues", 0);
        if (child >= 0) {
            const CKXAxPropertySet& values = *input.GetConstChild(child);
            // Names and texts come as two lists that pair up by position, so lists of different
            // lengths are refused. Of a name sent twice, the later value counts.
            CKXAtlStringArray names, texts;
            if (!CKXAxUtil::DecodeStringArray(Property(values, u"FieldArray"), names) ||
                !CKXAxUtil::DecodeStringArray(Property(values, u"ValueArray"), texts) ||
                names.GetCount() != texts.GetCount())
                throw RequestError("SampleErrBadRequest", "The record's values cannot be read.");
            for (size_t i = 0; i < names.GetCount(); ++i) {
                const int index = busComp.def->FieldIndex(U8(names[i]));
                if (index < 0)
                    throw RequestError("BCErrNoSuchField", "There is no field " + U8(names[i]) + ".");
                changes[index] = U8(texts[i]);
            }
        }
        data.WriteRecord(busComp, rowId, changes, notes);
    } else if (method == u"NewRecord") {
        // Anything but "N" puts the record before the active one, a missing property included.
        data.NewRecord(busComp, Property(input, u"Before") != u"N", notes);
    } else if (method == u"DeleteRecord") {
        data.DeleteRecord(busComp, rowId, notes);
    } else if (method == u"UndoRecord") {
        data.UndoRecord(busComp, notes);
    } else if (method == u"NextRecord") {
        data.NextRecord(busComp, notes);
    } else if (method == u"PriorRecord") {
        data.PriorRecord(busComp, notes);
    } else if (method == u"NextSet") {
        data.NextSet(busComp, notes);
    } else if (method == u"PriorSet") {
        data.PriorSet(busComp, notes);
    } else if (method == u"Home") {
        data.Home(busComp, notes);
    } else if (method == u"End") {
        data.End(busComp, notes);
    } else if (method == u"PositionById") {
        if (!data.PositionById(busComp, rowId, notes))
            throw RequestError("BCErrNoSuchRowId", "The record " + rowId + " is not shown.");
    } else if (method == u"SetFieldValue") {
        data.SetFieldValue(busComp, U8(Property(input, u"FieldName")), U8(Property(input, u"FieldValue")));
    } else if (method == u"NewQuery") {
        data.NewQuery(busComp, notes);
    } else if (method == u"ExecuteQuery") {
        // No criteria of single fields are passed, so a query sent this way also clears those set
        // before.
        data.ExecuteQuery(busComp, {}, U8(Property(input, u"SearchSpec")), U8(Property(input, u"SortSpec")),
                          notes);
    } else if (method == u"UndoQuery") {
        data.UndoQuery(busComp, notes);
    } else {
        throw RequestError("SampleErrNoSuchMethod", "The business component \"" + busComp.def->name +
                                                        "\" has no method \"" + U8(method) + "\".");
    }
    return Completed(notes, state);
}

}  // namespace sample
