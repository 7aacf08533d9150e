// Object info, layouts and locale data of the sample application: what the client reads to build its
// views, applets, controls, business objects and components, and its locale.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/axutil.h"
#include "foundation/typelib/classids.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/guid.h"
#include "webengine/sample/sample_internal.h"
#include "webengine/sample/search_spec.h"
#include "webengine/sample/status_strip.h"
#include "webengine/sample/values.h"

namespace sample {

namespace {

CKXAxPropertySet FieldInfo(const FieldDef& field, StringTable& strings) {
    CKXAxPropertySet info =
        MakeSet(u"f", {{u"n", strings.Index(field.name)}, {u"t", strings.Index(ClientTypeName(field.type))}});
    if (!field.currencyField.empty()) info.SetProperty(u"crf", strings.Index(field.currencyField + "|"));
    if (field.required) info.SetProperty(u"irq", u"1");
    if (field.readOnly) info.SetProperty(u"iro", u"1");
    if (field.hidden) info.SetProperty(u"ihn", u"1");
    if (field.calculated) info.SetProperty(u"icl", u"1");
    if (field.length > 0) info.SetProperty(u"l", Number(field.length));
    if (field.type == FieldType::Text || field.type == FieldType::Phone) info.SetProperty(u"itx", u"1");
    if (field.type == FieldType::Number || field.type == FieldType::Currency ||
        field.type == FieldType::Integer)
        info.SetProperty(u"inm", u"1");
    if (!field.pickList.empty()) info.SetProperty(u"ibp", u"1");
    return info;
}

// A shadow's "shd": its class, then the addresses of its script files.
std::u16string ShadowInfo(const ShadowDef& shadow) {
    Values items{shadow.constructor};
    for (const std::string& script : shadow.scripts)
        items.push_back(std::string(kShadowScriptPath) + script);
    return EncodeList(items);
}

CKXAxPropertySet BusCompInfo(const BusCompState& state, const ViewState& view, StringTable& strings) {
    const BusCompDef& def = *state.def;
    CKXAxPropertySet info =
        MakeSet(u"bci", {{u"n", U16(def.name)},
                         {u"st", strings.Index(state.sortSpec.empty() ? def.sort : state.sortSpec)},
                         {u"sh", strings.Index("")},
                         {u"iqs", state.queryState ? u"1" : u"0"}});
    info.SetValue(U16(state.id));
    if (state.parent >= 0) info.SetProperty(u"pi", U16(view.busComps[static_cast<size_t>(state.parent)].id));
    // The lists of a hierarchical component draw each row's place in the outline from its hierarchy fields.
    if (def.hierarchical()) info.SetProperty(u"hhr", u"1");
    if (const ShadowDef* shadow = view.def->FindBusCompShadow(def.name))
        info.SetProperty(u"shd", ShadowInfo(*shadow));
    AdoptChild(info, MakeSet(u"rfl"));
    CKXAxPropertySet* fields = AdoptChild(info, MakeSet(u"fl"));
    for (const FieldDef& field : def.fields)
        AdoptChild(*fields, FieldInfo(field, strings));
    CKXAxPropertySet* records = AdoptChild(info, MakeSet(u"rl", {{u"nmr", Number(state.total)},
                                                                 {u"inrk", u"1"},
                                                                 {u"atr", Number(state.active)},
                                                                 {u"crnm", Number(RowNumber(state))}}));
    // Each record's list as the page was read into it: no value of a row is taken out and encoded again.
    const std::shared_ptr<const RowLists> lists = state.rows.Lists();
    for (size_t row = 0; row < lists->size(); ++row) {
        CKXAxPropertySet* record = records->AddNewChild();
        record->SetType(u"r");
        record->SetProperty(u"v", U16(lists->List(row)));
    }
    if (state.withTotals) AdoptChild(*records, MakeSet(u"tr", {{u"v", EncodeList(state.totals)}}));
    return info;
}

CKXAxPropertySet ControlInfo(const ControlDef& control, std::u16string_view type, std::string inputName,
                             StringTable& strings) {
    CKXAxPropertySet info = MakeSet(type, {{u"n", strings.Index(control.name)},
                                           {u"t", strings.Index(control.uiType)},
                                           {u"dn", strings.Index(control.caption)},
                                           {u"sp", U16(inputName)}});
    if (!control.field.empty()) info.SetProperty(u"fn", strings.Index(control.field));
    // A field picked in a popup applet: its pick button asks the engine for the popup ("EditField").
    if (!control.pickApplet.empty()) info.SetProperty(u"ied", u"1");
    if (!control.iconMap.empty()) info.SetProperty(u"icm", strings.Index(control.iconMap));
    if (control.launchPad) info.SetProperty(u"rlp", u"Y");
    if (!control.inputMethod.empty()) info.SetProperty(u"ime", strings.Index(control.inputMethod));
    if (!control.method.empty()) {
        // A button runs its method with the input of its method set: the sample's methods take none, but
        // a cancelable one is marked there, and the client sends it so that the user may cancel it.
        info.SetProperty(u"mn", strings.Index(control.method));
        CKXAxPropertySet input = MakeSet(u"imp", {});
        if (control.cancelable) input.SetProperty(u"crpc", u"Y");
        AdoptChild(info, std::move(input));
    }
    if (control.uiType == "CustomControl") {
        // What the status strip needs to know: the field it shows, where its choice goes, the choices.
        std::u16string choices;
        for (const auto& [value, caption] : control.options)
            choices += (choices.empty() ? u"" : u"|") + U16(value);
        AdoptChild(info, MakeSet(u"cc", {{kStatusStripField, U16(control.field)},
                                         {kStatusStripInput, U16(inputName)},
                                         {kStatusStripChoices, choices}}));
    } else if (!control.options.empty()) {
        CKXAxPropertySet* options = AdoptChild(info, MakeSet(u"vs"));
        for (const auto& [value, caption] : control.options)
            AdoptChild(*options,
                       MakeSet(u"o", {{u"DisplayName", U16(caption)}, {u"FieldValue", U16(value)}}));
    }
    return info;
}

// The list's column layout: the user's saved one, else every column shown in the definition's order.
std::string ListLayout(const AppletDef& applet, const ViewState& view) {
    if (const auto saved = view.listLayouts.find(applet.name); saved != view.listLayouts.end())
        return saved->second;
    std::string layout;
    for (const ControlDef& control : applet.controls)
        layout += "~0|" + control.name + "|" + std::to_string(control.width > 0 ? control.width : 100);
    return layout;
}

// The alphabet tabs of a list: "All", then one tab per letter; a click sends the tab's id with the
// query's arguments ("imp", none here: the engine knows the field from the applet).
CKXAxPropertySet AlphaTabInfo() {
    CKXAxPropertySet tabs(u"atig");
    AdoptChild(tabs, MakeSet(u"atii", {{u"atin", u"All"}, {u"atid", std::u16string(kAllAlphaTab)}}));
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
        AdoptChild(tabs, MakeSet(u"atii", {{u"atin", std::u16string(1, letter)},
                                           {u"atid", std::u16string(1, letter)}}));
    CKXAxPropertySet info(u"ati");
    AdoptChild(info, std::move(tabs));
    AdoptChild(info, MakeSet(u"imp"));
    return info;
}

CKXAxPropertySet AppletInfo(const AppletDef& applet, size_t index, const ViewState& view,
                            StringTable& strings) {
    const std::string varName = AppletVarName(index);
    const BusCompState* busComp = const_cast<ViewState&>(view).AppletBusComp(applet);
    CKXAxPropertySet info = MakeSet(u"ai", {{u"n", U16(applet.name)},
                                            {u"i", U16(varName)},
                                            {u"tt", strings.Index(applet.title)},
                                            {u"bci", U16(busComp ? busComp->id : "")},
                                            {u"ied", u"1"}});
    info.SetValue(U16(varName));
    std::vector<std::u16string> methods = InvokeMethods(applet);
    std::vector<bool> flags = InvokeFlags(applet, busComp, methods);
    Values permissions;
    for (size_t i = 0; i < methods.size(); ++i) {
        permissions.push_back(U8(strings.Index(U8(methods[i]))));
        permissions.emplace_back(flags[i] ? "1" : "0");
    }
    if (!permissions.empty()) info.SetProperty(u"cik", EncodeList(permissions));
    view.toldCanInvoke[applet.name] = {std::move(methods), std::move(flags)};
    if (applet.shadow.declared()) info.SetProperty(u"shd", ShadowInfo(applet.shadow));
    // A form counts its record from the first row of its workset: the record the view opens on.
    if (!applet.list && applet.kind != AppletKind::Tree && busComp && busComp->active > 0)
        info.SetProperty(u"bnr", Number(busComp->active));
    if (applet.list) {
        info.SetProperty(u"rct", Number(applet.rows));
        if (applet.totals) info.SetProperty(u"ht", u"1");
        // A list takes the records another list drags onto it.
        info.SetProperty(u"dd", u"1");
        info.SetProperty(u"dt", EncodeList({"CF_KARVEL"}));
        info.SetProperty(u"pf", U16(ListLayout(applet, view)));
        if (!applet.alphaTabField.empty()) AdoptChild(info, AlphaTabInfo());
        AdoptChild(info, MakeSet(u"rcl"));
        CKXAxPropertySet* columns = AdoptChild(info, MakeSet(u"col"));
        // Drill-down columns are links in every row the list shows.
        CKXAxPropertySet links(u"cn");
        for (size_t i = 0; i < applet.controls.size(); ++i) {
            const ControlDef& control = applet.controls[i];
            CKXAxPropertySet column =
                ControlInfo(control, u"co", ControlInputName(applet, index, i, false), strings);
            column.SetProperty(u"cix", Number(static_cast<int64_t>(i)));
            column.SetProperty(u"ju", strings.Index(control.uiType == "JCurrencyCalc" ? "right" : "left"));
            if (control.sortable) column.SetProperty(u"ist", u"1");
            if (control.width > 0) column.SetProperty(u"w", Number(control.width));
            AdoptChild(*columns, std::move(column));
            if (!control.drilldown.empty() || control.download)
                links.SetProperty(U16(control.name), std::u16string(static_cast<size_t>(applet.rows), u'1'));
        }
        if (links.GetPropertyCount() > 0) AdoptChild(info, std::move(links));
    }
    if (applet.kind == AppletKind::Tree) {
        if (const auto page = view.treePages.find(applet.name); page != view.treePages.end())
            info.SetProperty(u"upd", page->second);
    }
    if (const int group = view.def->ToggleGroup(index); group >= 0) {
        const std::vector<size_t>& members = view.def->toggles[static_cast<size_t>(group)];
        Values titles;
        for (size_t member : members)
            titles.push_back(U8(strings.Index(view.def->applets[member].title)));
        const size_t chosen =
            static_cast<size_t>(std::find(members.begin(), members.end(), index) - members.begin());
        AdoptChild(*AdoptChild(info, MakeSet(u"ntc")),
                   MakeSet(u"ti", {{u"tis", EncodeList(titles)},
                                   {u"ts", Number(static_cast<int64_t>(chosen))},
                                   {u"tci", U16(ToggleElementId(index))}}));
    }
    if (applet.kind == AppletKind::Playbar) {
        // Every step of the walk first sends what the user changed in the form it leaves.
        CKXAxPropertySet postFirst(u"mpc");
        for (const ControlDef& button : applet.buttons)
            postFirst.SetProperty(U16(button.method), u"1");
        AdoptChild(info, std::move(postFirst));
    }
    CKXAxPropertySet* controls = AdoptChild(info, MakeSet(u"cl"));
    // A tree's control only names the field that labels its nodes.
    if (applet.kind == AppletKind::Form || applet.kind == AppletKind::Playbar) {
        for (size_t i = 0; i < applet.controls.size(); ++i)
            AdoptChild(*controls, ControlInfo(applet.controls[i], u"c",
                                              ControlInputName(applet, index, i, false), strings));
    }
    for (size_t i = 0; i < applet.buttons.size(); ++i)
        AdoptChild(*controls,
                   ControlInfo(applet.buttons[i], u"c", ControlInputName(applet, index, i, true), strings));
    return info;
}

}  // namespace

std::u16string StringTable::Index(std::string_view text) {
    if (const auto answered = answered_.find(text); answered != answered_.end()) return answered->second;
    const std::u16string wide = U16(text);
    auto found = indices_.find(wide);
    if (found == indices_.end()) {
        if (frozen_) throw std::logic_error("the string cache lacks \"" + std::string(text) + "\"");
        found = indices_.emplace(wide, texts_.size()).first;
        texts_.push_back(wide);
    }
    return answered_.emplace(text, Number(static_cast<int64_t>(found->second))).first->second;
}

std::u16string U16(std::string_view text) { return platform::FromUtf8(text); }
std::string U8(std::u16string_view text) { return platform::ToUtf8(text); }
std::u16string Number(int64_t value) { return platform::ToU16(value); }

std::string ClassId(const CLSID& clsid) {
    std::string text = U8(platform::FormatGuid(clsid));
    if (!text.empty() && text.front() == '{') text = text.substr(1, text.size() - 2);
    return "clsid:" + text;
}

std::string Html(std::string_view text) { return U8(CKXAxUtil::HTMLEncode(U16(text))); }

std::u16string EncodeList(const Values& values) {
    // Each value is converted into the one scratch string, so a record costs the text and no item of its
    // own.
    size_t bytes = 0;
    for (const std::string& value : values)
        bytes += value.size() + 4;
    std::u16string text;
    text.reserve(bytes);
    std::u16string item;
    for (const std::string& value : values) {
        item.clear();
        platform::AppendFromUtf8(value, item);
        CKXAxUtil::AppendStringArrayItem(item, text);
    }
    return text;
}

CKXAxPropertySet MakeSet(std::u16string_view type,
                         std::initializer_list<std::pair<std::u16string_view, std::u16string>> properties) {
    CKXAxPropertySet set(type);
    for (const auto& [name, value] : properties)
        set.SetProperty(name, value);
    return set;
}

CKXAxPropertySet* AdoptChild(CKXAxPropertySet& parent, CKXAxPropertySet&& child) {
    CKXAxPropertySet* added = parent.AddNewChild();
    added->MoveData(child);
    return added;
}

webengine::Node ToNode(const CKXAxPropertySet& set) { return webengine::Node(set); }

std::string AppletVarName(size_t index) { return "a" + std::to_string(index + 1); }

std::string ControlInputName(const AppletDef& applet, size_t appletIndex, size_t controlIndex, bool button) {
    const ControlDef& control = button ? applet.buttons[controlIndex] : applet.controls[controlIndex];
    std::string name =
        AppletVarName(appletIndex) + (button ? "_b" : "_c") + std::to_string(controlIndex + 1) + "_";
    for (char c : control.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

BusCompState* ViewState::FindById(std::string_view id) {
    for (BusCompState& busComp : busComps) {
        if (busComp.id == id) return &busComp;
    }
    return nullptr;
}

BusCompState* ViewState::AppletBusComp(const AppletDef& applet) {
    if (!applet.popup) return FindByName(applet.busComp);
    return popup && &def->applets[popup->applet] == &applet ? FindById(popup->busComp) : nullptr;
}

BusCompState* ViewState::FindByName(std::string_view name) {
    for (BusCompState& busComp : busComps) {
        if (busComp.def->name == name) return &busComp;
    }
    return nullptr;
}

CKXAxPropertySet& Notifications::Add(const BusCompState& busComp, std::u16string_view op) {
    CKXAxPropertySet* note = set_.AddNewChild();
    note->SetType(u"n");
    if (busComp.id != id_) {
        id_ = busComp.id;
        wideId_ = U16(id_);
    }
    note->SetProperty(u"bc", wideId_);
    note->SetProperty(u"OP", op);
    return *note;
}

namespace {

// The bytes of a row's two notes besides its values, about: the writer makes room for a page at once.
constexpr size_t kRowNoteBytes = 96;

}  // namespace

void Notifications::AddRows(const BusCompState& busComp) {
    if (busComp.rows.empty()) return;
    // The component's id as the converters of a tree's text write it, converted once for every row.
    const std::u16string wideId = U16(busComp.id);
    runs_.push_back({set_.GetChildCount(), busComp.rows.Lists(), platform::ToUtf8(wideId), wideId.size()});
}

void Notifications::AddTo(webengine::Reply& reply) {
    if (runs_.empty()) {
        reply.Adopt(set_);
        return;
    }
    size_t count = static_cast<size_t>(set_.GetChildCount());
    // The notes of the tree are short: room for them is guessed, and the text grows past a wrong guess.
    size_t bytes = 64 + 128 * count;
    for (const Run& run : runs_) {
        count += run.rows->size();
        bytes += run.rows->Bytes() + kRowNoteBytes * run.rows->size();
    }
    auto notes = std::make_shared<Notifications>();
    notes->set_.MoveData(set_);
    notes->runs_ = std::move(runs_);
    runs_.clear();
    reply.AddWritten(1, bytes,
                     [notes = std::shared_ptr<const Notifications>(std::move(notes)),
                      count](CKXAxPropertySetUtf8Writer& writer) { notes->Write(writer, count); });
}

void Notifications::Write(CKXAxPropertySetUtf8Writer& writer, size_t count) const {
    writer.Node(u"Notifications", {}, count);
    auto run = runs_.begin();
    for (int i = 0; i <= set_.GetChildCount(); ++i) {
        for (; run != runs_.end() && run->before == i; ++run)
            WriteRows(writer, *run);
        if (i < set_.GetChildCount()) writer.Tree(*set_.GetConstChild(i));
    }
}

void Notifications::WriteRows(CKXAxPropertySetUtf8Writer& writer, const Run& run) {
    static const CKXAxPropertySetUtf8Writer::Form kNote(u"n", {u"bc", u"OP", u"index"});
    static const CKXAxPropertySetUtf8Writer::Form kValues(u"FieldValues", {u"ValueArray"});
    // The rows' notes differ in their index and their values alone.
    const CKXAxPropertySetUtf8Writer::Pattern note(kNote, {{run.id, run.idUnits}, u"iw", u""}, 2, 1);
    const CKXAxPropertySetUtf8Writer::Pattern values(kValues, {u""}, 0, 0);
    const RowLists& rows = *run.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        char digits[24];
        const std::string_view index(digits,
                                     static_cast<size_t>(std::to_chars(digits, digits + 24, i).ptr - digits));
        writer.Node(note, {index, index.size()});
        writer.Node(values, {rows.List(i), rows.Units(i)});
    }
}

namespace {

// The view's child that creates an applet of the kind.
std::u16string_view NewAppletType(AppletKind kind) {
    switch (kind) {
        case AppletKind::List:
            return u"nla";
        case AppletKind::Tree:
            return u"nta";
        case AppletKind::Playbar:
            return u"npa";
        case AppletKind::Form:
            break;
    }
    return u"na";
}

}  // namespace

bool AppletShown(const ViewDef& view, const std::vector<size_t>& toggled, size_t applet) {
    if (view.applets[applet].popup) return false;
    const int group = view.ToggleGroup(applet);
    if (group < 0) return true;
    const size_t chosen =
        static_cast<size_t>(group) < toggled.size() ? toggled[static_cast<size_t>(group)] : 0;
    return view.toggles[static_cast<size_t>(group)][chosen] == applet;
}

std::string ToggleElementId(size_t applet) { return "k_" + AppletVarName(applet) + "_tgl"; }

void AddViewObjectInfo(CKXAxPropertySet& api, const ViewState& view, StringTable& strings) {
    const ViewDef& def = *view.def;
    CKXAxPropertySet busObj = MakeSet(u"boi", {{u"n", U16(def.busObj->name)}});
    busObj.SetValue(U16(view.zone));
    for (const BusCompState& busComp : view.busComps) {
        CKXAxPropertySet* created = AdoptChild(busObj, MakeSet(u"nbc"));
        AdoptChild(*created, BusCompInfo(busComp, view, strings));
    }
    AdoptChild(*AdoptChild(api, MakeSet(u"nbo")), std::move(busObj));

    CKXAxPropertySet info = MakeSet(u"vi", {{u"n", U16(def.name)}, {u"tt", U16(def.title)}});
    info.SetValue(U16(view.zone));
    if (def.cacheable) info.SetProperty(u"ich", u"1");
    for (size_t i = 0; i < def.applets.size(); ++i) {
        if (AppletShown(def, view.toggled, i))
            AdoptChild(*AdoptChild(info, MakeSet(NewAppletType(def.applets[i].kind))),
                       AppletInfo(def.applets[i], i, view, strings));
    }
    if (const AppletDef* active = def.FindApplet(def.activeApplet)) {
        // An active applet of a toggle hands its part to the applet the toggle shows.
        const size_t index = static_cast<size_t>(active - def.applets.data());
        if (const int group = def.ToggleGroup(index); group >= 0 && !AppletShown(def, view.toggled, index))
            active = &def.applets[def.toggles[static_cast<size_t>(group)]
                                             [view.toggled[static_cast<size_t>(group)]]];
        AdoptChild(info, MakeSet(u"aa", {{u"n", U16(active->name)}}));
    }
    AdoptChild(*AdoptChild(api, MakeSet(u"nv", {{u"imv", u"1"}})), std::move(info));
}

void AddPopupObjectInfo(CKXAxPropertySet& api, const ViewState& view, StringTable& strings) {
    const PopupState& popup = *view.popup;
    const ViewDef& def = *view.def;
    const AppletDef& applet = def.applets[popup.applet];
    CKXAxPropertySet busObj(u"boi");
    busObj.SetValue(U16(view.zone));
    AdoptChild(*AdoptChild(busObj, MakeSet(u"nbc")),
               BusCompInfo(*const_cast<ViewState&>(view).FindById(popup.busComp), view, strings));
    AdoptChild(api, std::move(busObj));

    CKXAxPropertySet appletInfo = AppletInfo(applet, popup.applet, view, strings);
    CKXAxPropertySet parent = MakeSet(
        u"pif",
        {{u"pmd", u"EditField"}, {u"pc", U16(def.applets[popup.owner].controls[popup.control].name)}});
    parent.SetValue(U16(AppletVarName(popup.owner)));
    AdoptChild(appletInfo, std::move(parent));
    CKXAxPropertySet info(u"vi");
    info.SetValue(U16(view.zone));
    AdoptChild(*AdoptChild(info, MakeSet(NewAppletType(applet.kind))), std::move(appletInfo));
    AdoptChild(info, MakeSet(u"aa", {{u"n", U16(applet.name)}, {u"isp", u"1"}}));
    AdoptChild(api, std::move(info));
}

void IndexPopupApplets(const ViewDef& view, const Definitions& definitions, StringTable& strings) {
    for (size_t owner = 0; owner < view.applets.size(); ++owner) {
        for (size_t control = 0; control < view.applets[owner].controls.size(); ++control) {
            const std::string& name = view.applets[owner].controls[control].pickApplet;
            if (name.empty()) continue;
            const AppletDef& popup = *view.FindApplet(name);
            ViewState state;
            state.def = &view;
            state.busComps.emplace_back().def = definitions.FindBusComp(popup.busComp);
            state.popup = PopupState{static_cast<size_t>(&popup - view.applets.data()), owner, control, ""};
            CKXAxPropertySet api(u"api");
            AddPopupObjectInfo(api, state, strings);
        }
    }
}

namespace {

// The page's report that a layout is in place; the application binds it to its object info once both
// are there.
std::string OnloadScript(std::string_view type, std::string_view name) {
    const std::string escaped = U8(CKXAxUtil::EscapeJSString(U16(name), true));
    return "var t = ZORAppTop(); var app = t &amp;&amp; t._zor &amp;&amp; t._zor._zorapp &amp;&amp; "
           "t._zor._zorapp.K_App; "
           "if (app) app.SetLayoutLoaded('" +
           std::string(type) + "', '" + Html(escaped) + "', window, '');";
}

// A form field's height: a few lines for the multi-line kinds; a radio group's options of one line each,
// stacked 5 pixels apart inside its frame, so the group has its height before it lays out its buttons.
int FormControlHeight(const ControlDef& control) {
    if (control.uiType == "JTextArea") return 52;
    if (control.uiType == "JRTCEmbedded") return 150;  // a few lines above two rows of bars
    if (!control.options.empty()) return static_cast<int>(control.options.size()) * 24 + 1;
    return 22;
}

// A script string literal that stays one whatever the text holds: every character but a letter, a digit
// or a blank is written as its \u escape, so no quote, backslash or "</script>" ends it early.
std::string ScriptString(std::string_view text) {
    std::string literal = "'";
    for (const char16_t c : U16(text)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ') {
            literal += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            literal += escaped;
        }
    }
    return literal + "'";
}

// The applet's bar chart, one bar a record, and the chart object through which test tools read it: the
// module's chart class in the element "K_HTMLChartAx", handed the page's chart script. The values show as
// the field's values do, formatted by the field's type in the client's locale; where the page cannot reach
// the application they keep the server's plain number.
std::string ChartHtml(const AppletDef& applet, const ChartBars& bars) {
    constexpr double kLongestBar = 320;
    double largest = 0;
    for (const double value : bars.values)
        largest = std::max(largest, value);
    std::string html = "<table class=\"chart\">\n";
    std::string labels;
    std::string values;
    std::string rowIds;
    for (size_t i = 0; i < bars.labels.size() && i < bars.values.size(); ++i) {
        const double value = bars.values[i];
        const long width = largest > 0 ? std::lround(std::max(value, 0.0) / largest * kLongestBar) : 0;
        char number[32];
        // An amount converted from another currency keeps its cents.
        std::snprintf(number, sizeof number, bars.currency.empty() ? "%.0f" : "%.2f", value);
        html += "<tr><td class=\"chart-label\">" + Html(bars.labels[i]) +
                "</td><td><div class=\"chart-bar\" style=\"width: " + std::to_string(width) +
                "px; height: 14px; background-color: #4a78b0\"></div></td><td class=\"chart-value\" "
                "id=\"K_HTMLChartValue" +
                std::to_string(i) + "\">" + number + "</td></tr>\n";
        labels += (i ? ", " : "") + ScriptString(bars.labels[i]);
        values += (i ? ", " : "") + ScriptString(number);
        rowIds += (i ? ", " : "") + ScriptString(i < bars.rowIds.size() ? bars.rowIds[i] : std::string());
    }
    html += "</table>\n<object id=\"K_HTMLChartAx\" classid=\"" + ClassId(CLSID_CKXCoHTMLChart) +
            "\" width=\"0\" height=\"0\"></object>\n";
    // The calls the chart object makes: its name, one category a bar, one series, a bar's tooltip, and
    // the drill-down into a bar, which shows the view again on the bar's record.
    html +=
        "<script>\n"
        "var chartLabels = [" +
        labels +
        "];\n"
        "var chartValues = [" +
        values +
        "];\n"
        "var chartRowIds = [" +
        rowIds +
        "];\n"
        "var chartTexts = (function () {\n"
        "  var texts = chartValues.slice(0), locale = null, i;\n"
        "  try { locale = ZORAppTop()._zor._zorapp.K_App.GetLocale(); } catch (e) {}\n"
        // Amounts show in their currency's symbol and decimals; the code set on the locale applies to every
        // amount formatted after it, so it is cleared again.
        "  try { if (locale) locale.SetCurrencyCode(" +
        ScriptString(bars.currency) +
        "); } catch (e) {}\n"
        "  for (i = 0; locale && i < texts.length; i++) {\n"
        "    try {\n"
        "      var text = locale.StringToFormatted(" +
        ScriptString(bars.type) +
        ", chartValues[i], '');\n"
        "      if (text && !locale.HasErrorMsg()) texts[i] = text;\n"
        "    } catch (e) {}\n"
        "  }\n"
        "  try { if (locale) locale.SetCurrencyCode(''); } catch (e) {}\n"
        "  return texts;\n"
        "})();\n"
        "for (var i = 0; i < chartTexts.length; i++)\n"
        "  document.getElementById('K_HTMLChartValue' + i).innerText = chartTexts[i];\n"
        "var chart = {\n"
        "  GetChartName: function () { return " +
        ScriptString(applet.title) +
        "; },\n"
        "  GetCategoryCount: function () { return chartLabels.length; },\n"
        "  GetSeriesCount: function (category) { return 1; },\n"
        "  GetChartTooltip: function (series, category) {\n"
        "    return chartLabels[category] + ': ' + chartTexts[category];\n"
        "  },\n"
        "  ChartDrilldown: function (series, category) {\n"
        "    var app = ZORAppTop()._zor._zorapp;\n"
        "    if (series != 0 || !chartRowIds[category]) return false;\n"
        "    app.ZORGotoThread(app.K_App.GetMainView().GetName(), chartRowIds[category]);\n"
        "    return true;\n"
        "  }\n"
        "};\n"
        "K_HTMLChartAx.jsObj = chart;\n"
        "</script>\n";
    return html;
}

// A Java applet as a page declares it: its class (the control's caption), the counts it draws as its
// parameters, one a value of the control's field, "|" between them (the values come from the store's lists
// of values, which hold no "|"); and beside it the bridge through which a test tool reaches the applet,
// an object of the client module under "Ax_" and the applet's id.
std::string JavaAppletHtml(const ControlDef& control, const std::string& input, const ChartBars& counts) {
    std::string categories;
    std::string values;
    for (size_t i = 0; i < counts.labels.size() && i < counts.values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.0f", counts.values[i]);
        categories += (i ? "|" : "") + counts.labels[i];
        values += (i ? "|" : "") + std::string(number);
    }
    return "<applet id=\"" + input + "\" name=\"" + input + "\" code=\"" + Html(control.caption) +
           "\" width=\"420\" height=\"190\">\n<param name=\"categories\" value=\"" + Html(categories) +
           "\">\n<param name=\"counts\" value=\"" + values + "\">\n</applet>\n<object id=\"Ax_" + input +
           "\" classid=\"" + ClassId(CLSID_CoJavaAutomation) + "\" width=\"0\" height=\"0\"></object>";
}

// The button in an applet's title that opens the applet's menu; its menu object shows it (`img`).
std::string AppletMenuButtonId(size_t applet) { return "k_" + AppletVarName(applet) + "_menu"; }

std::string AppletHtml(const AppletDef& applet, size_t index, bool toggle, const ChartBars* bars,
                       const std::function<ChartBars(const ControlDef&)>& counts) {
    const std::string genControl = ClassId(CLSID_KXJGenCtrl);
    const std::string id = AppletVarName(index);
    // A tree counts no rows: it shows the records by their place in the hierarchy.
    std::string html =
        "<div id=\"k_" + id + "_div\" class=\"applet\">\n<div class=\"applet-title\">" + Html(applet.title) +
        (applet.kind == AppletKind::Tree ? std::string()
                                         : " <span id=\"k_" + id + "_rc\" class=\"row-counter\"></span>") +
        (applet.menu ? " <a id=\"" + AppletMenuButtonId(index) +
                           "\" class=\"applet-menu-button\" href=\"#\" onclick=\"return ZORAppletMenu.Open(" +
                           Html(ScriptString(applet.name)) + ")\">Menu</a>"
                     : std::string()) +
        "</div>\n";
    if (toggle)
        html += "<div class=\"toggle\">Show <object id=\"" + ToggleElementId(index) + "\" classid=\"" +
                genControl +
                "\" width=\"200\" height=\"22\" style=\"vertical-align: middle\"></object></div>\n";
    if (applet.list && applet.html) {
        // The rows are the page's own; the active row's cells (the first row's, as the view opens) carry
        // field controls named by the column and the row.
        html += "<table class=\"list\">\n<tr>";
        for (const ControlDef& control : applet.controls)
            html += "<th>" + Html(control.caption) + "</th>";
        html += "</tr>\n<tr>";
        for (size_t c = 0; c < applet.controls.size(); ++c) {
            const std::string input = ControlInputName(applet, index, c, false) + "0";
            html += "<td><object id=\"" + input + "\" classid=\"" + genControl +
                    "\" width=\"160\" height=\"22\"></object><span id=\"" + input + "_s\"></span></td>";
        }
        html += "</tr>\n</table>\n";
    } else if (applet.kind == AppletKind::Tree) {
        // The applet sizes the container to the tree it shows.
        html += "<div id=\"k_" + id +
                "_axtreectrld\" class=\"tree\" style=\"width: 260px; height: 300px\"><object id=\"k_" + id +
                "_axtreectrl\" classid=\"" + ClassId(CLSID_KXTreeCtrl) +
                "\" width=\"100%\" height=\"100%\"></object></div>\n";
    } else if (applet.list) {
        if (!applet.alphaTabField.empty())
            html += NavigationControl("k_altb_" + id, "Alphatab", "Alphatab", 20);
        // The applet sets the container to the height the list needs (its rows, and its horizontal scroll
        // bar when it shows one); the list follows its container.
        html += "<div id=\"k_" + id +
                "_ld\" class=\"list\" style=\"height: " + std::to_string(24 + 20 * applet.rows) +
                "px\"><object id=\"k_" + id + "_l\" classid=\"" + ClassId(CLSID_KXBriskList) +
                "\" width=\"100%\" height=\"100%\"></object></div>\n";
    } else {
        html += "<table class=\"form\">\n";
        for (size_t c = 0; c < applet.controls.size(); ++c) {
            const ControlDef& control = applet.controls[c];
            const std::string input = ControlInputName(applet, index, c, false);
            if (control.uiType == "JavaApplet") {
                // The applet draws its own title: its caption is its class.
                html += "<tr><td colspan=\"2\">" +
                        JavaAppletHtml(control, input, counts ? counts(control) : ChartBars()) +
                        "</td></tr>\n";
                continue;
            }
            html += "<tr><td class=\"label\">" + Html(control.caption) + "</td><td>";
            if (control.uiType == "CustomControl")
                html += "<object id=\"" + input + "\" classid=\"" + ClassId(CLSID_StatusStrip) +
                        "\" width=\"240\" height=\"24\"></object>";
            else if (control.uiType.starts_with("J"))
                // The field's advisory title is its caption: the caption of the larger editor a text area
                // opens.
                html += "<object id=\"" + input + "\" classid=\"" + genControl + "\" title=\"" +
                        Html(control.caption) + "\" width=\"" +
                        std::to_string(control.width > 0 ? control.width : 240) + "\" height=\"" +
                        std::to_string(FormControlHeight(control)) + "\"></object><span id=\"" + input +
                        "_s\"></span>";
            else
                html += "<span id=\"" + input + "\"></span>";
            html += "</td></tr>\n";
        }
        html += "</table>\n";
    }
    if (bars) html += ChartHtml(applet, *bars);
    if (applet.menu) {
        // The applet's menu object, which the applet binds by this id; the page's applet menu shows it.
        const std::string menu = "k_at_m_" + id + "Ax";
        html += "<object id=\"" + menu + "\" classid=\"" + ClassId(CLSID_CKXCoMenu) +
                "\" width=\"0\" height=\"0\"></object>\n<script>ZORAppletMenu.Attach(" + menu + ", " +
                ScriptString(applet.name) + ", document.getElementById('" + AppletMenuButtonId(index) +
                "'));</script>\n";
    }
    if (!applet.buttons.empty()) {
        html += "<div class=\"buttons\">";
        // A space apart, or the captions of links side by side read as one word.
        for (size_t b = 0; b < applet.buttons.size(); ++b)
            html += (b ? " <span id=\"" : "<span id=\"") + ControlInputName(applet, index, b, true) +
                    "\" class=\"button\"></span>";
        html += "</div>\n";
    }
    return html + "</div>\n";
}

// The functions that the buttons the client draws into a layout call: App() for the page's application
// object, and the mini buttons' pressed and hover looks.
constexpr std::string_view kLayoutScript =
    "<script>\n"
    // A popup applet's layout is in the popup window, which reaches the application through its opener.
    "function ZORAppTop() { return top._zor ? top : top.opener; }\n"
    "function App() { return ZORAppTop()._zor._zorapp.ZORLayoutApplication; }\n"
    // An applet's menu: the commands the command manager prepares for the applet; the one the user chooses
    // runs on the applet the menu was shown for, the active one. The items last shown are what a test tool
    // reads of the menu.
    "var ZORAppletMenu = {\n"
    "  shown: {},\n"
    "  Attach: function (menu, name, button) {\n"
    "    menu.jsObj = this;\n"
    "    menu.img = button;\n"
    "    menu.SetMenuName('Applet', name);\n"
    "    menu.SetApplication(ZORAppTop()._zor._zorapp.K_App);\n"
    "  },\n"
    "  Show: function (menu, name, x, y, rtl) {\n"
    "    var manager = ZORAppTop()._zor._zorapp.K_App.GetCommandMgr();\n"
    "    var items = manager.PrepareAppletMenu(name);\n"
    "    if (!items || !items.GetChildCount()) return false;\n"
    "    this.shown[name] = items;\n"
    "    manager.ProcessMenu(items);\n"
    "    menu.CreatePopupMenu('#FFFFFF', rtl != 0);\n"
    "    menu.AddMenuItems('Applet', items);\n"
    "    menu.ShowMenu(x, y);\n"
    "    return true;\n"
    "  },\n"
    "  ShowContextMenu: function (x, y, name, rtl, menu) { return this.Show(menu, name, x, y, rtl); },\n"
    // The applet's menu opens under its Menu button: the button's place in its page, less what the page
    // is scrolled down, and the place of each frame that holds the page in the one above it, counted from the
    // top window's client area on the screen.
    "  ShowAppletMenu: function (image, name, rtl, menu, automation) {\n"
    "    var x = 0, y = image ? image.offsetHeight : 0, e, w;\n"
    "    for (e = image; e; e = e.offsetParent) { x += e.offsetLeft; y += e.offsetTop; }\n"
    "    for (w = window; w.frameElement; w = w.parent) {\n"
    "      y -= w.document.body.scrollTop;\n"
    "      for (e = w.frameElement; e; e = e.offsetParent) { x += e.offsetLeft; y += e.offsetTop; }\n"
    "    }\n"
    "    return this.Show(menu, name, top.screenLeft + x, top.screenTop + y, rtl);\n"
    "  },\n"
    // The applet's menu button: the menu is the one of the applet the user works in, so the button makes
    // its applet the active one before the application shows that applet's menu.
    "  Open: function (name) {\n"
    "    var app = ZORAppTop()._zor._zorapp.K_App;\n"
    "    var applet = app.GetView('').GetApplet(name);\n"
    "    if (!applet || !applet.InvokeMethod('OnFocus', app.NewPropertySet())) return false;\n"
    "    app.InvokeMethod('GotoAppletMenu', app.NewPropertySet());\n"
    "    return false;\n"
    "  },\n"
    "  CloseMenu: function () { return true; },\n"
    "  SelectMenuItem: function (name) { return false; },\n"
    "  GetMenuItemsInfo: function (menuName, property) {\n"
    "    var items = this.shown[menuName], answer = [];\n"
    "    for (var i = 0; items && i < items.GetChildCount(); i++) {\n"
    "      var item = items.GetChild(i);\n"
    "      if (item.GetProperty('Type') != 'Command') continue;\n"
    "      answer.push(property != 'MenuItemStates' ? item.GetProperty('Caption')\n"
    "                  : item.GetProperty('Enabled') == 'false' ? 'Disabled' : 'Enabled');\n"
    "    }\n"
    "    return answer;\n"
    "  }\n"
    "};\n"
    "function MinibtnHover(button) { button.className = 'miniBtnUIC miniBtnUICHover'; }\n"
    "function MinibtnOut(button) { button.className = 'miniBtnUIC'; }\n"
    "function MinibtnDown(button) { button.className = 'miniBtnUIC miniBtnUICDown'; }\n"
    "function MinibtnUp(button) { button.className = 'miniBtnUIC miniBtnUICHover'; }\n"
    "</script>\n";

// `bodyAttributes`, when given, go into the body element after its onload handler.
std::string Page(std::string_view title, std::string_view onload, std::string_view body,
                 std::string_view bodyAttributes = {}) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + Html(title) + "</title>\n" +
           std::string(kLayoutScript) + "</head>\n<body onload=\"" + std::string(onload) + "\"" +
           std::string(bodyAttributes) + ">\n" + std::string(body) + "</body>\n</html>\n";
}

}  // namespace

// The column of a view's tree: room for the sample's hierarchy opened three levels deep.
constexpr int kTreeColumnWidth = 300;

std::string ViewLayoutHtml(const ViewDef& view, std::string_view navigation,
                           const std::vector<size_t>& toggled,
                           const std::function<ChartBars(const AppletDef&)>& bars,
                           const std::function<ChartBars(const AppletDef&, const ControlDef&)>& counts) {
    std::string body = std::string(navigation) + "<h1 class=\"view-title\">" + Html(view.title) + "</h1>\n";
    if (!view.queries.empty())
        body +=
            "<div class=\"query-bar\">Query <iframe name=\"_zorpdq\" src=\"start.zor?ZORCmd=GetQueryBar\" "
            "width=\"260\" height=\"26\" frameborder=\"0\" scrolling=\"no\" style=\"border: "
            "none; vertical-align: middle\"></iframe></div>\n";
    // A tree stands at the left of the applets after it, which show what is chosen in it. Its column is
    // wider than the tree's own width, which grows as its items open (and stays when they close), so that
    // the applets beside it keep their places.
    bool besideTree = false;
    for (size_t a = 0; a < view.applets.size(); ++a) {
        if (!AppletShown(view, toggled, a)) continue;
        const AppletDef& applet = view.applets[a];
        const std::optional<ChartBars> chart =
            applet.chartField.empty() ? std::nullopt : std::optional(bars ? bars(applet) : ChartBars());
        const std::string html = AppletHtml(
            applet, a, view.ToggleGroup(a) >= 0, chart ? &*chart : nullptr,
            [&](const ControlDef& control) { return counts ? counts(applet, control) : ChartBars(); });
        if (view.applets[a].kind == AppletKind::Tree && !besideTree) {
            body += "<table class=\"beside-tree\"><tr><td valign=\"top\" style=\"width: " +
                    std::to_string(kTreeColumnWidth) + "px\">" + html + "</td><td valign=\"top\">\n";
            besideTree = true;
        } else {
            body += html;
        }
    }
    if (besideTree) body += "</td></tr></table>\n";
    body += view.page;
    return Page(view.title, OnloadScript("View", view.name), body);
}

std::string QueryBarHtml() {
    // The bar tells the application when it comes and goes, so that the query box binds to its control.
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Queries</title>\n" +
           std::string(kLayoutScript) +
           "</head>\n<body style=\"margin: 0\" onload=\"top._zor._zorapp.K_App.SetLayoutLoaded('PDQ', 'Query "
           "Bar', window, '');\" "
           "onunload=\"var app = top._zor &amp;&amp; top._zor._zorapp &amp;&amp; top._zor._zorapp.K_App; "
           "if (app) app.SetLayoutUnloaded('PDQ', 'Query Bar');\">\n<object id=\"k_pdq\" classid=\"" +
           ClassId(CLSID_KXJGenCtrl) + "\" width=\"240\" height=\"22\"></object>\n</body>\n</html>\n";
}

std::string AppletLayoutHtml(const ViewDef& view, size_t applet) {
    const AppletDef& def = view.applets[applet];
    // The application sizes the popup window to its content, measured while the window is still parked
    // at its smallest, where the text wraps at every word: the popup's height is known here. A list shows
    // its title, its rows and its buttons.
    const int height = def.list ? 64 + 24 + 20 * def.rows : 0;
    // The popup window is named after the applet it shows, as another window is after its page: its
    // frameset takes the title of the layout in its frame.
    return Page(def.title,
                "if (top != self) top.document.title = document.title; " + OnloadScript("Popup", def.name),
                AppletHtml(def, applet, false, nullptr, nullptr),
                height > 0 ? " maxHeight=\"" + std::to_string(height) + "\"" : "");
}

// ----- Locale -----

namespace {

constexpr std::array<std::pair<int, const char16_t*>, 19> kProfile = {{
    {0, u"#,##0.##"},   {1, u"#,##0"},      {2, u"MM/DD/YYYY hh:mm:ss p"},
    {3, u"MM/DD/YYYY"}, {4, u"hh:mm:ss p"}, {5, u"hh:mm p"},
    {6, u"$#,##0.00"},  {8, u"+ "},         {9, u" x"},
    {10, u"2"},         {11, u","},         {12, u"."},
    {14, u"/"},         {15, u":"},         {16, u"AM"},
    {17, u"PM"},        {18, u"+1"},        {21, u","},
    {22, u"."},
}};
// The sample reads the dates a user typed with the pattern it gives the client.
static_assert(std::u16string_view(kProfile[3].second) == kUserDatePattern);

const std::array<std::array<const char16_t*, 3>, 7> kDays = {{{u"Sunday", u"Sun", u"Su"},
                                                              {u"Monday", u"Mon", u"Mo"},
                                                              {u"Tuesday", u"Tue", u"Tu"},
                                                              {u"Wednesday", u"Wed", u"We"},
                                                              {u"Thursday", u"Thu", u"Th"},
                                                              {u"Friday", u"Fri", u"Fr"},
                                                              {u"Saturday", u"Sat", u"Sa"}}};

const std::array<const char16_t*, 12> kMonths = {u"January",   u"February", u"March",    u"April",
                                                 u"May",       u"June",     u"July",     u"August",
                                                 u"September", u"October",  u"November", u"December"};

const std::array<std::pair<const char16_t*, const char16_t*>, 8> kPhoneFormats = {{
    {u"+1", u"(000) 000-0000"},
    {u"+33", u"0 00 00 00 00"},
    {u"+34", u"000 00 00 00"},
    {u"+41", u"00 000 00 00"},
    {u"+44", u"0000 000000"},
    {u"+49", u"000 #######"},
    {u"+61", u"0 0000 0000"},
    {u"+81", u"00 0000 0000"},
}};

CKXAxPropertySet Profile() {
    CKXAxPropertySet set(u"Profile");
    for (const auto& [id, value] : kProfile)
        set.SetProperty(Number(id), value);
    return set;
}

CKXAxPropertySet DayOfWeek() {
    CKXAxPropertySet set(u"DayOfWeek");
    for (size_t day = 0; day < kDays.size(); ++day) {
        for (size_t kind = 0; kind < 3; ++kind)
            set.SetProperty(Number(static_cast<int64_t>(day)) + u":" + Number(static_cast<int64_t>(kind)),
                            kDays[day][kind]);
    }
    return set;
}

CKXAxPropertySet Month() {
    CKXAxPropertySet set(u"Month");
    for (size_t month = 0; month < kMonths.size(); ++month) {
        const std::u16string name = kMonths[month];
        set.SetProperty(Number(static_cast<int64_t>(month + 1)) + u":0", name);
        set.SetProperty(Number(static_cast<int64_t>(month + 1)) + u":1", name.substr(0, 3));
    }
    return set;
}

CKXAxPropertySet PhoneFormats() {
    CKXAxPropertySet set(u"GetPhoneFormats");
    for (const auto& [country, format] : kPhoneFormats)
        set.SetProperty(country, format);
    return set;
}

std::string UserText(Database& db, int64_t userId, std::string_view column) {
    Statement select = db.Prepare("SELECT " + std::string(column) + " FROM users WHERE id = ?1");
    select.Bind(1, userId);
    return select.Step() ? select.Text(0) : std::string();
}

CKXAxPropertySet CurrencyData(Database& db, int64_t userId) {
    const std::u16string functional = U16(UserText(db, userId, "currency_code"));
    CKXAxPropertySet set =
        MakeSet(u"GetCurrencyData", {{u"currency", functional}, {u"currencyCode", functional}});
    Statement select = db.Prepare(
        "SELECT code, symbol, std_scale, ext_scale, min_acct_unit, is_euro FROM currencies ORDER BY code");
    while (select.Step()) {
        set.AddChild(MakeSet(u"Currency", {{u"code", U16(select.Text(0))},
                                           {u"symbol", U16(select.Text(1))},
                                           {u"stdScale", Number(select.Int(2))},
                                           {u"extScale", Number(select.Int(3))},
                                           {u"minAcctUnit", U16(select.Text(4))},
                                           {u"bEuro", Number(select.Int(5))}}));
    }
    return set;
}

// The zones a UTC date-time's calendar offers, as it reads them: each zone's name and its standard offset
// in minutes, each followed by "|".
std::u16string TimeZoneList(Database& db) {
    std::string list;
    Statement select =
        db.Prepare("SELECT name, std_offset_minutes FROM time_zones ORDER BY std_offset_minutes, name");
    while (select.Step())
        list += select.Text(0) + "|" + std::to_string(select.Int(1)) + "|";
    return U16(list);
}

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The day of the month of the n-th (1-based; 0 = last) Sunday.
int64_t Sunday(int64_t year, int64_t month, int nth) {
    const int64_t first = DaysFromCivil(year, month, 1);
    const int64_t weekday = (first + 4) % 7;  // 0 = Sunday
    int64_t day = 1 + (7 - weekday) % 7;
    if (nth > 0) return day + 7 * (nth - 1);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int64_t length =
        kDays[month - 1] + (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
    while (day + 7 <= length)
        day += 7;
    return day;
}

// Whether daylight saving time is in force at a UTC instant (minutes since 1970) for a rule.
bool InDaylightTime(std::string_view rule, int64_t utcMinutes, int stdOffset) {
    if (rule == "NONE") return false;
    const int64_t days = utcMinutes / 1440;
    // The civil year of the instant.
    int64_t year = 1970 + days / 366;
    while (DaysFromCivil(year + 1, 1, 1) <= days)
        ++year;
    const auto at = [&](int64_t month, int nth, int64_t minutesUtc) {
        return DaysFromCivil(year, month, Sunday(year, month, nth)) * 1440 + minutesUtc;
    };
    if (rule == "EU") return utcMinutes >= at(3, 0, 60) && utcMinutes < at(10, 0, 60);
    if (rule == "US")
        return utcMinutes >= at(3, 2, 120 - stdOffset) && utcMinutes < at(11, 1, 60 - stdOffset);
    // Southern hemisphere: from the first Sunday of October to the first Sunday of April, 02:00 standard
    // time.
    return utcMinutes < at(4, 1, 180 - stdOffset) || utcMinutes >= at(10, 1, 120 - stdOffset);
}

// "MM/DD/YYYY HH:MM:SS" in minutes since 1970, or nullopt.
std::optional<int64_t> ParseStamp(std::u16string_view text) {
    const std::string stamp = U8(text);
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(stamp.c_str(), "%2d/%2d/%4d %2d:%2d:%2d", &month, &day, &year, &hour, &minute, &second) <
            3 ||
        month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
}

}  // namespace

std::optional<int> UtcOffset(Database& db, int64_t userId, std::string zone, int64_t minutes, bool local) {
    if (zone.empty()) zone = UserText(db, userId, "time_zone");
    Statement select = db.Prepare("SELECT std_offset_minutes, dst_rule FROM time_zones WHERE name = ?1");
    select.Bind(1, zone);
    if (!select.Step()) return std::nullopt;
    const int stdOffset = static_cast<int>(select.Int(0));
    // A local time is taken in standard time first, which is what a clock of that zone shows but for the
    // hour that daylight saving time repeats or skips.
    const int64_t utc = local ? minutes - stdOffset : minutes;
    return stdOffset + (InDaylightTime(select.Text(1), utc, stdOffset) ? 60 : 0);
}

std::optional<std::string> InUsersZone(Database& db, int64_t userId, const std::string& dateTime,
                                       const std::string& zone) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char rest = 0;
    if (std::sscanf(dateTime.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &month, &day, &year, &hour, &minute,
                    &second, &rest) != 6 ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const int64_t written = DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
    const std::optional<int> from = UtcOffset(db, userId, zone, written, true);
    const std::optional<int> to = from ? UtcOffset(db, userId, "", written - *from, false) : std::nullopt;
    if (!to) return std::nullopt;
    const int64_t users = written - *from + *to;
    // Back to a civil date: days since 1970 and the minutes of the day.
    const int64_t days = users >= 0 ? users / 1440 : (users - 1439) / 1440;
    const int64_t ofDay = users - days * 1440;
    int64_t civilYear = 1970 + days / 366;
    while (DaysFromCivil(civilYear + 1, 1, 1) <= days)
        ++civilYear;
    while (DaysFromCivil(civilYear, 1, 1) > days)
        --civilYear;
    int64_t civilMonth = 1;
    while (civilMonth < 12 && DaysFromCivil(civilYear, civilMonth + 1, 1) <= days)
        ++civilMonth;
    const int64_t civilDay = days - DaysFromCivil(civilYear, civilMonth, 1) + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", static_cast<int>(civilMonth),
                  static_cast<int>(civilDay), static_cast<int>(civilYear), static_cast<int>(ofDay / 60),
                  static_cast<int>(ofDay % 60), second);
    return text;
}

CKXAxPropertySet LocalStrings() {
    static const std::array<std::pair<const char16_t*, const char16_t*>, 71> kTexts = {{
        {u"AppErrCommunication", u"The application cannot reach the server."},
        {u"AppErrConnectionFailed", u"The connection to the server failed."},
        {u"AppErrNoSuchApplet", u"There is no applet %1."},
        {u"AppletErrNoSuchMethod", u"The applet cannot run the method %1."},
        {u"AppletErrNoView", u"The applet is not part of a view."},
        {u"BCErrAtEOF", u"There are no more records."},
        {u"BCErrCantDelete", u"This record cannot be deleted."},
        {u"BCErrCantInsert", u"No record can be added here."},
        {u"BCErrCantUpdate", u"This record cannot be changed."},
        {u"BCErrInvalidFieldName", u"A field name is missing."},
        {u"BCErrNoActiveRow", u"No record is selected."},
        {u"BCErrNoSuchField", u"There is no field %1."},
        {u"BCErrNoSuchRowId", u"The record %1 is not shown."},
        {u"BCErrNoTotalsRow", u"There is no totals row."},
        {u"LocaleErrFormattedToString", u"The value is not in a form the application understands."},
        {u"LocaleErrStringToFormatted", u"The value cannot be shown in your locale."},
        {u"IDS_CLIENT_WARNING", u"Warning"},
        {u"IDS_CB_STD_OK", u"OK"},
        {u"IDS_KXA_BUTTON_LABEL_SAVE", u"Save"},
        {u"IDS_KXA_BUTTON_LABEL_CANCEL", u"Cancel"},
        {u"IDS_ZOR_VIEW_CACHE_MODE", u"View cache mode"},
        {u"IDS_ZOR_VIEW_NOT_CACHED", u"not cached"},
        {u"IDS_ZOR_VIEW_CACHE_MEMORY", u"memory"},
        {u"IDS_ZOR_VIEW_CACHE_DISK", u"disk"},
        {u"IDS_ZOR_VIEW_CACHE_SERVER", u"server"},
        {u"IDS_CLIENT_ERROR_FILE_DOWNLOAD", u"The file %1 could not be downloaded."},
        // The attachments' dialog and messages.
        {u"IDS_CLIENT_FILE_DOWNLOAD", u"File Download"},
        {u"IDS_FILE_DOWNLOAD_PROMPT", u"Do you want to open the file %1 or save it to your computer?"},
        {u"IDS_READONLY_FILE_DOWNLOAD_PROMPT",
         u"Do you want to open the file %1 (read-only) or save it to your computer?"},
        {u"IDS_CLIENT_OPEN", u"Open"},
        {u"IDS_CLIENT_SAVE", u"Save"},
        {u"IDS_CLIENT_CANCEL", u"Cancel"},
        {u"IDS_CLIENT_ERROR_FILE_UPLOAD", u"The file %1 could not be attached."},
        {u"IDS_CLIENT_ERROR_FILE_OPEN", u"The file %1 could not be opened."},
        {u"IDS_CLIENT_ERROR_FILE_SAVE", u"The file %1 could not be saved."},
        {u"IDS_ZOR_ATTACH_FILE_NAME_TOO_LONG", u"The file's name is too long for a local copy."},
        {u"ZORConfirmMoveLargeNumberRecords",
         u"This changes a large number of records and may take a while. Do you want to go on?"},
        {u"IDS_FILE_CLOSE_PROMPT", u"You changed %1. Send the changed file back?"},
        {u"IDS_FILE_CLOSE_STILL_OPEN", u"Close %1 in the program that shows it first."},
        {u"IDS_FILE_CLEANUP_OPEN_PROMPT", u"Close %1 in the program that shows it, then press OK."},
        // The rich-text control's texts.
        {u"RTCBold", u"Bold"},
        {u"RTCCenter", u"Center"},
        {u"RTCCopy", u"Copy"},
        {u"RTCCut", u"Cut"},
        {u"RTCExportHTML", u"Export HTML"},
        {u"RTCFindEOF", u"The end of the text was reached."},
        {u"RTCFindGo", u"Find"},
        {u"RTCFindReplace", u"Find and Replace"},
        {u"RTCFindTxt", u"Find what:"},
        {u"RTCFileFilter", u"HTML files (*.htm;*.html)|*.htm;*.html|"},
        {u"RTCFileWriteError", u"The file could not be written."},
        {u"RTCFontColor", u"Font Color"},
        {u"RTCImage", u"Image"},
        {u"RTCImportHTML", u"Import HTML"},
        {u"RTCIndent", u"Indent"},
        {u"RTCItalic", u"Italic"},
        {u"RTCLeft", u"Align Left"},
        {u"RTCLink", u"Link"},
        {u"RTCOL", u"Numbered List"},
        {u"RTCOutdent", u"Outdent"},
        {u"RTCPaste", u"Paste"},
        {u"RTCReplaceAll", u"Replace All"},
        {u"RTCReplaceCount", u"%1 occurrences were replaced."},
        {u"RTCReplaceGo", u"Replace"},
        {u"RTCReplaceTxt", u"Replace:"},
        {u"RTCReplaceWith", u"Replace with:"},
        {u"RTCRight", u"Align Right"},
        {u"RTCStripHtmlConfirm", u"Remove all formatting from the text?"},
        {u"RTCUL", u"Bulleted List"},
        {u"RTCUnderline", u"Underline"},
        {u"RTCStripHTML", u"Remove Formatting"},
    }};
    CKXAxPropertySet set(u"GetLocalString");
    for (const auto& [key, text] : kTexts)
        set.SetProperty(key, text);
    return set;
}

std::vector<CKXAxPropertySet> IconMaps(std::u16string_view pictureUrl) {
    const auto picture = [&](std::u16string_view file) {
        return u"<img src=\"" + std::u16string(pictureUrl) + std::u16string(file) + u"\">";
    };
    // An opportunity's stage: won, lost, or still open (the map's default).
    CKXAxPropertySet stage = MakeSet(u"il", {{u"n", u"Opportunity Stage"}});
    for (const auto& [value, file] :
         std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>{
             {u"Closed Won", u"stage-won.png"},
             {u"Closed Lost", u"stage-lost.png"},
             {u"Default", u"stage-open.png"}})
        stage.AddChild(MakeSet(u"i", {{u"n", std::u16string(value)}, {u"ici", picture(file)}}));
    return {stage};
}

CKXAxPropertySet LocaleInfo(Database& db, int64_t userId) {
    CKXAxPropertySet info(u"li");
    info.AddChild(Profile());
    info.AddChild(DayOfWeek());
    info.AddChild(Month());
    info.AddChild(PhoneFormats());
    info.AddChild(CurrencyData(db, userId));
    info.AddChild(LocalStrings());
    info.AddChild(MakeSet(u"GetTimeZoneList", {{u"TimeZoneList", TimeZoneList(db)}}));
    info.AddChild(MakeSet(u"GetTimeZoneName", {{u"TimeZoneName", U16(UserText(db, userId, "time_zone"))}}));
    return info;
}

CKXAxPropertySet LocaleResult(Database& db, int64_t userId, std::string_view method,
                              const CKXAxPropertySet& input) {
    CKXAxPropertySet result;
    if (method == "Profile") {
        result = Profile();
    } else if (method == "DayOfWeek") {
        result = DayOfWeek();
    } else if (method == "Month") {
        result = Month();
    } else if (method == "GetPhoneFormats") {
        result = PhoneFormats();
    } else if (method == "GetCurrencyData") {
        result = CurrencyData(db, userId);
    } else if (method == "GetLocalString") {
        result = LocalStrings();
    } else if (method == "GetTimeZoneList") {
        result = MakeSet(u"ResultSet", {{u"TimeZoneList", TimeZoneList(db)}});
    } else if (method == "GetTimeZoneName") {
        result = MakeSet(u"ResultSet", {{u"TimeZoneName", U16(UserText(db, userId, "time_zone"))}});
    } else if (method == "PreLoadLocale") {
        // The whole locale at once, as the object info carries it.
        result = LocaleInfo(db, userId);
    } else if (method == "GetUtcOffset") {
        std::u16string zone, local, stamp;
        input.GetProperty(u"TimeZoneName", zone);
        input.GetProperty(u"bLocal", local);
        input.GetProperty(u"TimeStamp", stamp);
        std::optional<int64_t> minutes = ParseStamp(stamp);
        if (!minutes) minutes = platform::CurrentClock().UnixTimeMs() / 60000;
        const std::optional<int> offset = UtcOffset(db, userId, U8(zone), *minutes, local == u"1");
        if (!offset)
            throw RequestError("SampleErrNoSuchTimeZone", "There is no time zone \"" + U8(zone) + "\".");
        result = MakeSet(u"ResultSet", {{u"UtcOffset", Number(*offset)}});
    } else if (method == "GetExchangeRate") {
        std::u16string from, to, date;
        input.GetProperty(u"from", from);
        input.GetProperty(u"to", to);
        input.GetProperty(u"date", date);
        // "MM/DD/YYYY" to the store's ISO form; a missing date is today.
        std::string day = U8(date);
        if (day.size() == 10)
            day = day.substr(6, 4) + "-" + day.substr(0, 2) + "-" + day.substr(3, 2);
        else
            day = StoreNow().substr(0, 10);
        Statement select = db.Prepare(
            "SELECT rate, start_date FROM exchange_rates WHERE from_code = ?1 AND to_code = ?2 AND "
            "start_date <= ?3 "
            "ORDER BY start_date DESC LIMIT 1");
        select.Bind(1, U8(from)).Bind(2, U8(to)).Bind(3, day);
        result = MakeSet(u"ResultSet");
        if (select.Step()) {
            char rate[64];
            std::snprintf(rate, sizeof(rate), "%.6f", select.Real(0));
            const std::string start = select.Text(1);
            result.SetProperty(u"rate", U16(rate));
            result.SetProperty(u"date1",
                               U16(start.substr(5, 2) + "/" + start.substr(8, 2) + "/" + start.substr(0, 4)));
        }
    } else {
        throw RequestError("SampleErrNoSuchMethod",
                           "The locale service has no method \"" + std::string(method) + "\".");
    }
    result.SetType(u"ResultSet");
    return result;
}

}  // namespace sample
