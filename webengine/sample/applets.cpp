// The applets' methods: records, queries, sets and sorting as the applet's buttons and list run them, the
// values of its controls in the fields' internal forms, saved list layouts, drops and bookmarks, and whether
// a method can run now.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/axutil.h"
#include "platform/base/text.h"
#include "webengine/sample/sample_application_impl.h"

namespace sample {

// A value as the user saw it in a control, in the field's internal form: group separators and currency
// symbols go, and a phone number keeps its digits.
std::string FromControlText(const FieldDef& field, const std::string& text) {
    switch (field.type) {
        case FieldType::Number:
        case FieldType::Currency:
        case FieldType::Integer: {
            std::string number;
            for (char c : text) {
                if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-') number += c;
            }
            return number;
        }
        case FieldType::Phone: {
            if (text.find('\n') != std::string::npos) return text;
            std::string number = text.starts_with('+') ? "+" : "";
            for (char c : text) {
                if (std::isdigit(static_cast<unsigned char>(c))) number += c;
            }
            return number;
        }
        case FieldType::DateTime:
        case FieldType::UtcDateTime: {
            // The locale shows "MM/DD/YYYY hh:mm:ss AM"; the store reads the hour of the whole day.
            if (text.size() != 22 || text[19] != ' ' || text[13] != ':') return text;
            const std::string_view half = std::string_view(text).substr(20);
            if (half != "AM" && half != "PM") return text;
            const std::optional<int64_t> hour = platform::ParseInt64(platform::FromUtf8(text.substr(11, 2)));
            if (!hour || *hour < 1 || *hour > 12) return text;
            const int64_t whole = *hour % 12 + (half == "PM" ? 12 : 0);
            return text.substr(0, 11) + static_cast<char>('0' + whole / 10) +
                   static_cast<char>('0' + whole % 10) + text.substr(13, 6);
        }
        default:
            return text;
    }
}

// The list column that a list method's "ZORField" names: the column's input name followed by a row
// number; the column and that row.
std::pair<const ControlDef*, int> SampleApplication::Impl::ListCell(const Request& request,
                                                                    const AppletDef& applet,
                                                                    size_t appletIndex) {
    const std::string field = Form(request, u"ZORField");
    for (size_t i = 0; i < applet.controls.size(); ++i) {
        const std::string prefix = ControlInputName(applet, appletIndex, i, false);
        if (!field.starts_with(prefix) || field.size() == prefix.size()) continue;
        const std::optional<int64_t> row = platform::ParseInt64(U16(field.substr(prefix.size())));
        if (!row || *row < 0) break;
        return {&applet.controls[i], static_cast<int>(*row)};
    }
    throw RequestError("SampleErrNoSuchColumn", "The list has no column \"" + field + "\".");
}

// The control whose field a request's "ZORField" names: a form names it by its input name, a list by its
// input name followed by the row its cell shows.
std::optional<size_t> SampleApplication::Impl::NamedControl(const Request& request, const AppletDef& applet,
                                                            size_t appletIndex) {
    const std::string field = Form(request, u"ZORField");
    for (size_t i = 0; i < applet.controls.size(); ++i) {
        const std::string input = ControlInputName(applet, appletIndex, i, false);
        if (!field.starts_with(input)) continue;
        const std::string_view row = std::string_view(field).substr(input.size());
        const bool rowNumber =
            !row.empty() && std::all_of(row.begin(), row.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (applet.list ? rowNumber : row.empty()) return i;
    }
    return std::nullopt;
}

// The query of an alphabet tab: the records whose tab field begins with the tab's letter, or every
// record for the tab "All".
std::map<int, std::string> SampleApplication::Impl::AlphaTabCriteria(const AppletDef& applet,
                                                                     const BusCompDef& busComp,
                                                                     std::u16string_view tab) {
    if (applet.alphaTabField.empty())
        throw RequestError("SampleErrNoAlphaTabs", "The list \"" + applet.name + "\" has no alphabet tabs.");
    if (tab == kAllAlphaTab) return {};
    if (tab.size() != 1 || tab[0] < u'A' || tab[0] > u'Z')
        throw RequestError("SampleErrNoSuchAlphaTab", "The list has no alphabet tab \"" + U8(tab) + "\".");
    return {{busComp.FieldIndex(applet.alphaTabField), std::string(1, static_cast<char>(tab[0])) + "*"}};
}

// A saved column layout of the list: entries "~" flag "|" column name "|" width, each naming one of
// its columns; anything else is refused.
void SampleApplication::Impl::CheckListLayout(const std::string& layout, const AppletDef& applet) {
    constexpr size_t kMaxLayout = 4000;
    if (layout.size() > kMaxLayout)
        throw RequestError("SampleErrBadLayout", "The column layout is too long.");
    const size_t first = layout.find('~');
    if (first != 0) throw RequestError("SampleErrBadLayout", "The column layout cannot be read.");
    for (size_t at = first; at != std::string::npos;) {
        const size_t next = layout.find('~', at + 1);
        const std::string entry =
            layout.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t bar = entry.find('|');
        const size_t second = bar == std::string::npos ? std::string::npos : entry.find('|', bar + 1);
        bool known = false;
        if (second != std::string::npos && bar == 1 && std::isdigit(static_cast<unsigned char>(entry[0]))) {
            const std::string name = entry.substr(bar + 1, second - bar - 1);
            const std::string width = entry.substr(second + 1);
            known = !width.empty() && width.size() <= 5 &&
                    std::all_of(width.begin(), width.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                    std::any_of(applet.controls.begin(), applet.controls.end(),
                                [&](const ControlDef& control) { return control.name == name; });
        }
        if (!known) throw RequestError("SampleErrBadLayout", "The column layout cannot be read.");
        at = next;
    }
}

// A control's text in its field's internal form. A UTC date-time may end in the time zone it is
// written in, in brackets, as the field's calendar writes it: it is read in that zone and kept in the
// user's own, as a typed one is.
std::string SampleApplication::Impl::FieldText(const FieldDef& field, const std::string& text,
                                               int64_t userId) {
    const size_t open = text.rfind(" [");
    if (field.type != FieldType::UtcDateTime || open == std::string::npos || !text.ends_with(']'))
        return FromControlText(field, text);
    const std::string zone = text.substr(open + 2, text.size() - open - 3);
    const std::string written = FromControlText(field, text.substr(0, open));
    if (const std::optional<std::string> users = InUsersZone(store.db(), userId, written, zone))
        return *users;
    throw RequestError("SampleErrBadDateTime",
                       "\"" + text + "\" is no date and time in a time zone the application knows.");
}

// The values of an applet's request: each control's text under its input name, then the pending
// values of fields the applet does not show ("ZORBCVals"); field index -> value.
// A list names each value by its column and the row it shows: the input name followed by the row (the
// query row 0 for criteria).
std::map<int, std::string> SampleApplication::Impl::ControlValues(const Request& request,
                                                                  const AppletDef& applet, size_t appletIndex,
                                                                  const BusCompState& state, bool asCriteria,
                                                                  int64_t userId) {
    const BusCompDef& busComp = *state.def;
    const std::string row = !applet.list ? "" : asCriteria ? "0" : std::to_string(std::max(state.active, 0));
    std::map<int, std::string> values;
    for (size_t i = 0; i < applet.controls.size(); ++i) {
        const std::u16string input = U16(ControlInputName(applet, appletIndex, i, false) + row);
        if (!request.HasForm(input)) continue;
        const int field = busComp.FieldIndex(applet.controls[i].field);
        const std::string text = U8(request.Form(input));
        const FieldDef& def = busComp.fields[static_cast<size_t>(field)];
        if (def.readOnly && !asCriteria) continue;
        values[field] = asCriteria ? text : FieldText(def, text, userId);
    }
    if (request.HasForm(u"ZORBCVals")) {
        CKXAxPropertySet set;
        CKXAtlStringArray names, texts;
        const int child =
            set.DecodeFromString(request.Form(u"ZORBCVals")) ? set.FindChildByType(u"FieldValues", 0) : -1;
        if (child < 0 ||
            !CKXAxUtil::DecodeStringArray(Property(*set.GetConstChild(child), u"FieldArray"), names) ||
            !CKXAxUtil::DecodeStringArray(Property(*set.GetConstChild(child), u"ValueArray"), texts) ||
            names.GetCount() != texts.GetCount())
            throw RequestError("SampleErrBadRequest", "The pending values cannot be read.");
        for (size_t i = 0; i < names.GetCount(); ++i) {
            const int field = busComp.FieldIndex(U8(names[i]));
            if (field < 0) throw RequestError("BCErrNoSuchField", "There is no field " + U8(names[i]) + ".");
            values[field] = U8(texts[i]);
        }
    }
    return values;
}

Reply SampleApplication::Impl::AppletMethod(const Request& request, std::u16string_view method,
                                            SessionState& state) {
    const auto [applet, appletIndex] = AppletOf(request, state);
    BusCompState* shown = CurrentView(state).AppletBusComp(*applet);
    if (!shown) throw RequestError("SampleErrNoPopup", "The popup \"" + applet->name + "\" is not open.");
    BusCompState& busComp = *shown;
    BusData data = Data(state);
    Notifications notes;
    const std::string rowId = Form(request, u"ZORRowId");
    // A move off the record keeps what the user changed there: the values the request brings are held
    // with the others, and the move writes them before it leaves the record (a step of the walk, a new
    // record, and a new query of the records the user sees, too).
    const bool leavesRecord =
        HasMethod(method, {u"GotoNext", u"GotoPrevious", u"GotoNextSet", u"GotoPreviousSet", u"GotoFirstSet",
                           u"GotoLastSet", u"NextRecord", u"PriorRecord", u"NewRecord", u"SortAscending",
                           u"SortDescending", u"ExecuteAlphaTabQuery", u"RefreshRecords"}) ||
        (applet->kind == AppletKind::Playbar && HasMethod(method, {u"NavigateNext", u"NavigatePrev"}));
    // A node button of a nested list reads the outline again, as such a query does, and holds the values
    // it brings when it names the active row. For another row the client wrote the active record before
    // it asked, and the values it brings are not that record's.
    const bool readsOutline = applet->list && HasMethod(method, {u"Expand", u"Collapse"}) &&
                              platform::ParseInt64(request.Form(u"ZORR")) == int64_t{busComp.active};
    if ((leavesRecord || readsOutline) && !busComp.queryState)
        data.HoldChanges(busComp, rowId,
                         ControlValues(request, *applet, appletIndex, busComp, false, state.userId));
    if (method == u"WriteRecord" || method == u"SaveEditRecord") {
        if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
        std::map<int, std::string> changes =
            ControlValues(request, *applet, appletIndex, busComp, false, state.userId);
        changes.merge(CurrencyPopupValues(request, *applet, busComp));
        data.WriteRecord(busComp, rowId, changes, notes);
    } else if (method == u"PostChanges") {
        // A field whose change the server must see at once (a bounded pick list's, a currency popup's
        // new currency): held, not written.
        std::map<int, std::string> changes =
            ControlValues(request, *applet, appletIndex, busComp, false, state.userId);
        changes.merge(CurrencyPopupValues(request, *applet, busComp));
        data.PostChanges(busComp, rowId, changes);
    } else if (method == u"EditField") {
        if (const std::optional<size_t> control = PickControl(request, *applet, appletIndex))
            return OpenPickApplet(request, *applet, appletIndex, *control, busComp, state);
        CurrencyCalcInfo(request, CurrentView(state).def->name, *applet, appletIndex, busComp, notes);
    } else if (method == u"PickRecord" && applet->popup) {
        return PickRecord(request, *applet, busComp, state);
    } else if (method == u"CloseApplet") {
        // A popup applet's Cancel: nothing is picked. The currency popup closed without a change:
        // nothing to keep.
        if (applet->popup) {
            ClosePopupApplet(CurrentView(state));
            return Reply::Rpc().Status(u"ClosePopup");
        }
    } else if (method == u"NewRecord") {
        data.NewRecord(busComp, true, notes);
    } else if (method == u"DeleteRecord") {
        data.DeleteRecord(busComp, rowId, notes);
    } else if (method == u"UndoRecord" || method == u"ResetRecord") {
        data.UndoRecord(busComp, notes);
    } else if (method == u"NewQuery") {
        data.NewQuery(busComp, notes);
    } else if (method == u"ExecuteQuery") {
        data.ExecuteQuery(busComp, ControlValues(request, *applet, appletIndex, busComp, true, state.userId),
                          Form(request, u"SearchSpec"), Form(request, u"SortSpec"), notes);
    } else if (method == u"UndoQuery") {
        data.UndoQuery(busComp, notes);
    } else if (method == u"ExecuteAlphaTabQuery") {
        if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
        data.ExecuteQuery(busComp, AlphaTabCriteria(*applet, *busComp.def, request.Form(u"atid")), "", "",
                          notes);
    } else if (method == u"GotoNextSet") {
        data.NextSet(busComp, notes);
    } else if (method == u"GotoPreviousSet") {
        data.PriorSet(busComp, notes);
    } else if (method == u"GotoFirstSet") {
        data.Home(busComp, notes);
    } else if (method == u"GotoLastSet") {
        data.End(busComp, notes);
    } else if (method == u"GotoNext" || method == u"NextRecord") {
        data.NextRecord(busComp, notes);
    } else if (method == u"GotoPrevious" || method == u"PriorRecord") {
        data.PriorRecord(busComp, notes);
    } else if (method == u"PositionOnRow") {
        // A list names the row it shows (ZORR); the record must be the one the client made active.
        std::string target = rowId;
        if (request.HasForm(u"ZORR")) {
            const std::optional<int64_t> row = platform::ParseInt64(request.Form(u"ZORR"));
            if (!row || *row < 0 || *row >= static_cast<int64_t>(busComp.rows.size()))
                throw RequestError("BCErrNoSuchRowId",
                                   "The row " + Form(request, u"ZORR") + " is not shown.");
            target = busComp.rows[static_cast<size_t>(*row)][0];
            if (!rowId.empty() && rowId != target)
                throw RequestError("SampleErrNotActive", "The record " + rowId + " is not in that row.");
        }
        if (!data.PositionById(busComp, target, notes))
            throw RequestError("BCErrNoSuchRowId", "The record " + target + " is not shown.");
    } else if (method == u"SortAscending" || method == u"SortDescending") {
        if (busComp.queryState) throw RequestError("SampleErrInQuery", "Run or cancel the query first.");
        const ControlDef& column = *ListCell(request, *applet, appletIndex).first;
        data.ExecuteQuery(busComp, busComp.criteria, busComp.searchSpec,
                          column.field + (method == u"SortDescending" ? "(DESCENDING)" : "(ASCENDING)"),
                          notes);
    } else if (method == u"Drilldown") {
        const auto [column, row] = ListCell(request, *applet, appletIndex);
        if (column->drilldown.empty() && !column->download)
            throw RequestError("SampleErrNoDrilldown", "The column \"" + column->name + "\" leads nowhere.");
        if (row >= static_cast<int>(busComp.rows.size()))
            throw RequestError("BCErrNoSuchRowId", "The row " + std::to_string(row) + " is not shown.");
        if (column->download) return DownloadReply(busComp, busComp.rows[static_cast<size_t>(row)][0]);
        return ShowView(column->drilldown, busComp.rows[static_cast<size_t>(row)][0], std::nullopt, state);
    } else if (method == u"SetListAppletLayout") {
        const std::string layout = Form(request, u"ZORUserPreference");
        CheckListLayout(layout, *applet);
        Transaction transaction(store.db());
        store.db()
            .Prepare(
                "INSERT INTO saved_list_layouts (user_id, applet, layout) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (user_id, applet) DO UPDATE SET layout = excluded.layout")
            .Bind(1, state.userId)
            .Bind(2, applet->name)
            .Bind(3, layout)
            .Run();
        transaction.Commit();
        CurrentView(state).listLayouts[applet->name] = layout;
    } else if (method == u"GetQuickPickInfo") {
        PickListValues(request, CurrentView(state).def->name, *applet, appletIndex, busComp, notes);
    } else if (method == u"GetBookmarkURL") {
        // The address that opens this view on the record, for a shortcut dragged out of the list. The
        // record's id comes last, after "ZORRowId0=": the client names the shortcut's file by it.
        const std::string bookmarkRow = Form(request, u"ZORBMRowId");
        CKXAxPropertySet& note = notes.Add(busComp, u"g");
        note.SetProperty(u"type", u"GetBookmarkURL");
        note.SetProperty(u"ArgsArray", EncodeList({U8(PageUrl(request)) + "?ZORCmd=GotoView&ZORView=" +
                                                   PercentEncoded(CurrentView(state).def->name) +
                                                   "&ZORRowId0=" + PercentEncoded(bookmarkRow)}));
    } else if (method == u"NewFileAttachment" || method == u"AttachAttachment") {
        StoreAttachment(request, method == u"NewFileAttachment", busComp, state, notes);
    } else if (method == u"HandleDrop") {
        DropRecord(Form(request, u"ZORDropData"), busComp, state, notes);
    } else if (method == u"RefreshRecords") {
        // Reads the records again as the user left them. It is slow here, as a refresh over a large
        // table is: the answer comes after the sample's slow time unless the user cancels it first,
        // and then the client keeps what it showed.
        const std::string active = ActiveRowId(busComp);
        data.ExecuteQuery(busComp, busComp.criteria, busComp.searchSpec, busComp.sortSpec, notes);
        if (!active.empty()) (void)data.PositionById(busComp, active, notes);
        return Completed(notes, state).HoldFor(options.slowRequestMs, Reply::Rpc().Status(u"Completed"));
    } else if (method == u"MakeActive") {
        // The applet becomes active on the client; the server holds nothing for it.
    } else if (method == u"ToggleTo") {
        return ToggleTo(request, appletIndex, state);
    } else if (applet->kind == AppletKind::Playbar && HasMethod(method, {u"NavigateNext", u"NavigatePrev"})) {
        if (method == u"NavigateNext")
            data.NextRecord(busComp, notes);
        else
            data.PriorRecord(busComp, notes);
    } else if (applet->list && busComp.def->hierarchical() && HasMethod(method, {u"Expand", u"Collapse"})) {
        const std::optional<int64_t> row = platform::ParseInt64(request.Form(u"ZORR"));
        if (!row)
            throw RequestError("BCErrNoSuchRowId", "The row " + Form(request, u"ZORR") + " is not shown.");
        data.ExpandRow(busComp, *row, method == u"Expand", notes);
    } else if (applet->kind == AppletKind::Tree &&
               HasMethod(method, {u"ExpandTreeItem", u"CollapseTreeItem", u"SelectTreeItem"})) {
        TreeMethod(request, method, *applet, busComp, data, notes);
    } else {
        throw RequestError("SampleErrNoSuchMethod",
                           "The applet \"" + applet->name + "\" has no method \"" + U8(method) + "\".");
    }
    return Completed(notes, state);
}

Reply SampleApplication::Impl::CanInvokeMethod(const Request& request, SessionState& state) {
    const std::u16string method = request.Form(u"ZORMethod");
    const BusCompState* busComp = nullptr;
    const AppletDef* applet = nullptr;
    if (request.HasForm(u"ZORBusComp")) {
        busComp = &BusCompOf(request, state);
    } else {
        applet = AppletOf(request, state).first;
        // The component the applet's "cik" was answered for: a popup applet's own.
        busComp = CurrentView(state).AppletBusComp(*applet);
    }
    // A popup applet closed by its window's X may still ask for its buttons: nothing to run them on.
    const bool can = CanInvoke(applet, busComp, method);
    return Reply::Rpc().Status(u"OK").Set(u"Result", can ? u"true" : u"false");
}

// A record of another list of the view ("applet::row id") dropped onto the list of a child component
// is linked to the parent's active record. Onto other lists a drop only reaches the application; the
// sample keeps nothing of it.
void SampleApplication::Impl::DropRecord(const std::string& dropped, BusCompState& target,
                                         SessionState& state, Notifications& notes) {
    if (target.parent < 0) return;
    ViewState& view = CurrentView(state);
    const size_t separator = dropped.find("::");
    const AppletDef* applet =
        separator == std::string::npos ? nullptr : view.def->FindApplet(dropped.substr(0, separator));
    const std::optional<int64_t> id =
        applet ? platform::ParseInt64(U16(dropped.substr(separator + 2))) : std::nullopt;
    BusCompState* source = id ? view.FindByName(applet->busComp) : nullptr;
    // Only a record that another list of this view shows, of the same table.
    const bool shown =
        source && std::any_of(source->rows.begin(), source->rows.end(),
                              [&](const Values& row) { return row[0] == std::to_string(*id); });
    if (!shown || source == &target || source->def->table != target.def->table)
        throw RequestError("SampleErrBadDrop", "That record cannot be dropped here.");
    const BusCompState& parent = view.busComps[static_cast<size_t>(target.parent)];
    if (parent.active < 0 || (parent.newRow && *parent.newRow == parent.active))
        throw RequestError("SampleErrNoParent", "Save the " + parent.def->name + " record first.");
    const FieldDef& link =
        *target.def->FindField(view.def->busObj->members[static_cast<size_t>(target.member)].linkField);

    Database& db = store.db();
    Transaction transaction(db);
    // Table and column come from the definition files, never from the request.
    db.Prepare("UPDATE " + target.def->table + " SET " + link.column + " = ?1 WHERE id = ?2")
        .Bind(1, parent.rows[static_cast<size_t>(parent.active)][0])
        .Bind(2, *id)
        .Run();
    transaction.Commit();
    BusData data = Data(state);
    data.Reload(target, notes);
    data.Reload(*source, notes);
}

}  // namespace sample
