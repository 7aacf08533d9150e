// The bars of the applets that draw charts and of the Java applet controls, read from the store.
#include <cstdint>
#include <string>

#include "webengine/sample/sample_application_impl.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

// The bars a chart draws at most.
constexpr int kChartBars = 10;

}  // namespace

// The bars of an applet's chart: the records of its component with the largest values of its charted
// field, largest first, each labelled by its first control's field and known by its record's id. Amounts
// held in several currencies are compared and shown in the user's own, at the rates in force today; one
// with no such rate has no bar. Table and columns come from the definition files.
ChartBars SampleApplication::Impl::ChartBarsOf(const AppletDef& applet, int64_t userId) {
    const BusCompDef& busComp = *definitions->FindBusComp(applet.busComp);
    const FieldDef& label = *busComp.FindField(applet.controls.front().field);
    const FieldDef& value = *busComp.FindField(applet.chartField);
    const FieldDef* code = value.currencyField.empty() ? nullptr : busComp.FindField(value.currencyField);
    ChartBars bars;
    bars.type = ClientTypeName(value.type);
    std::string charted = value.column;
    if (code) {
        bars.currency = UserCurrency(store.db(), userId);
        charted += " * " + RateSql(code->column, "?1", "?2");
    }
    Statement select = store.db().Prepare(
        "SELECT " + label.column + ", " + charted + " AS charted, id FROM " + busComp.From() +
        " WHERE charted IS NOT NULL ORDER BY 2 DESC, id LIMIT " + std::to_string(kChartBars));
    if (code) select.Bind(1, bars.currency).Bind(2, StoreNow().substr(0, 10));
    while (select.Step()) {
        bars.labels.push_back(select.Text(0));
        bars.values.push_back(select.Real(1));
        bars.rowIds.push_back(select.Text(2));
    }
    return bars;
}

// The records of the applet's component for each value of the control's list of values, in the list's
// order. Table and column come from the definition files, the list's type is bound.
ChartBars SampleApplication::Impl::CountsByValue(const AppletDef& applet, const ControlDef& control) {
    const BusCompDef& busComp = *definitions->FindBusComp(applet.busComp);
    const FieldDef& field = *busComp.FindField(control.field);
    // One statement counts every value: the records grouped by the field, joined to the list.
    Statement select = store.db().Prepare(
        "SELECT l.value, count(r.id) FROM list_of_values l LEFT JOIN " + busComp.From("r") + " ON r." +
        field.column + " = l.value WHERE l.type = ?1 GROUP BY l.type, l.value ORDER BY l.sequence");
    select.Bind(1, field.pickList);
    ChartBars counts;
    while (select.Step()) {
        counts.labels.push_back(select.Text(0));
        counts.values.push_back(select.Real(1));
    }
    return counts;
}

}  // namespace sample
