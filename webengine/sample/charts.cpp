// The bars of the applets that draw charts and of the Java applet controls, read from the store.
#include <string>

#include "webengine/sample/sample_application_impl.h"

namespace sample {

namespace {

// The bars a chart draws at most.
constexpr int kChartBars = 10;

}  // namespace

// The bars of an applet's chart: the records of its component with the largest values of its charted
// field, largest first, each labelled by its first control's field and known by its record's id. Table and
// columns come from the definition files.
ChartBars SampleApplication::Impl::ChartBarsOf(const AppletDef& applet) {
    const BusCompDef& busComp = *definitions->FindBusComp(applet.busComp);
    const FieldDef& label = *busComp.FindField(applet.controls.front().field);
    const FieldDef& value = *busComp.FindField(applet.chartField);
    Statement select =
        store.db().Prepare("SELECT " + label.column + ", " + value.column + ", id FROM " + busComp.From() +
                           " ORDER BY 2 DESC, id LIMIT " + std::to_string(kChartBars));
    ChartBars bars;
    bars.type = ClientTypeName(value.type);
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
