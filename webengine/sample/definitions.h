// What the sample application serves, as its data files in definitions/ describe it: business
// components over the store's tables, business objects that link them, views with their applets and
// controls, and the screens that group views. The files are read once at start; a mistake in them is a
// DefinitionError naming the file and the entry.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sample {

class DefinitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FieldType { Text, Number, Integer, Currency, Date, DateTime, UtcDateTime, Phone, Bool };

// A calculated field that shows a column of the row of another table that a column of the record names
// (the name of the account a contact belongs to). It is read by a join in the statement that reads the
// record, never by a statement of its own per record.
struct LookupDef {
    std::string table;   // the other table
    std::string key;     // the record's column holding the other table's row id
    std::string column;  // the column of the other table shown
};

struct FieldDef {
    std::string name;
    // The column, or for a calculated field an SQL expression of the definition files (never of a request);
    // for a lookup, the name under which the component's rows (BusCompDef::From) carry its value.
    std::string column;
    FieldType type = FieldType::Text;
    bool required = false;
    bool readOnly = false;
    bool hidden = false;
    bool calculated = false;
    int length = 0;
    std::string pickList;       // a list_of_values type
    std::string currencyField;  // the field holding a currency amount's code
    std::string defaultValue;   // a new record's value; "now" is the current time
    std::optional<LookupDef> lookup;
    // The least and the greatest value a number field takes, as the store's rule has them.
    std::optional<std::pair<int64_t, int64_t>> range;
};

// The hierarchy fields of a hierarchical component's records, in this order: the record's place in the
// outline ("1.2.3"), a "1" or "0" per level for whether that level's record is the last of its siblings,
// and "Y" or "N" for whether the record has children and whether the user expanded it.
inline constexpr std::array<std::string_view, 4> kHierarchyFields = {"Outline Number", "Last Child Info",
                                                                     "Has Children", "Is Expanded"};

struct BusCompDef {
    std::string name;
    std::string table;
    std::string sort;  // default sort specification
    // Each record is a file: its table has the columns file_name and content besides the fields.
    bool attachments = false;
    // "Id" (the row id, column id) is always field 0.
    std::vector<FieldDef> fields;
    // A hierarchical component: the field that holds the row id of a record's parent (empty for none). Its
    // records come in outline order, and its last four fields are the hierarchy fields the list reads
    // (kHierarchyFields), which the store does not hold.
    std::string parentField;
    int hierarchyFields = -1;  // the index of the first hierarchy field

    bool hierarchical() const { return hierarchyFields >= 0; }
    const FieldDef* FindField(std::string_view name) const;
    int FieldIndex(std::string_view name) const;
    // What a SELECT reads the component's records from: its table, or, with lookups, the table joined with
    // the tables they read, as a table with the lookups' columns added. Named `alias` when one is given,
    // else after the table, so the columns of the fields read the same either way.
    std::string From(std::string_view alias = {}) const;
};

struct BusObjMember {
    const BusCompDef* busComp = nullptr;
    int parent = -1;        // index of the parent member, -1 for the primary component
    std::string linkField;  // the child's field that holds the parent's row id
};

struct BusObjDef {
    std::string name;
    std::vector<BusObjMember> members;  // the primary component first

    int MemberIndex(std::string_view busComp) const;
};

struct ControlDef {
    std::string name;
    std::string field;  // empty for a button
    std::string caption;
    std::string uiType;
    std::string method;  // a button's method
    // A button whose request the user may cancel once it takes longer than the client's cancel time-out.
    bool cancelable = false;
    // List columns: the user may sort by the column; a click on its cell drills down into this view.
    bool sortable = false;
    std::string drilldown;
    // A click on the column's cell fetches the record's file (a component that holds attachments).
    bool download = false;
    int width = 0;  // a list column's or a form field's width in pixels; 0 for the usual width
    // A rich-text field whose bar imports a file into the text and exports the text to the desktop.
    bool launchPad = false;
    // The keyboard layout and input-method mode the field asks for as the user enters it
    // ("00000411:HIRAGANA": a layout name, then the mode words after ":"); empty for none.
    std::string inputMethod;
    // The icon map whose pictures show the field's values (IconMaps() names them).
    std::string iconMap;
    // The popup applet of the view in which the user picks the field's value (its pick button opens it).
    std::string pickApplet;
    // A radio group's options: the value each stands for and its caption; the statuses of a custom control
    // ("CustomControl", the sample's status strip) by their values.
    std::vector<std::pair<std::string, std::string>> options;
};

// A script shadow of an applet or a business component: the page-script class whose object the client
// makes in the shadow frame, and the script files of the scripts folder that define it.
struct ShadowDef {
    std::string constructor;
    std::vector<std::string> scripts;

    bool declared() const { return !constructor.empty(); }
};

// The kinds of applet the client builds; a tree shows its component's records by their parent record, a
// playbar holds the buttons that walk through the records of the view.
enum class AppletKind { Form, List, Tree, Playbar };

struct AppletDef {
    std::string name;
    std::string title;
    AppletKind kind = AppletKind::Form;
    bool list = false;  // kind is List
    std::string busComp;
    int rows = 1;         // the rows the applet shows at once
    bool totals = false;  // a list shows the sums of its number and currency columns below the rows
    // A list written as HTML rows, without the list control; the cells of the first row hold field controls.
    bool html = false;
    // A list whose alphabet tabs restrict it to the records whose value of this field begins with the
    // letter the user clicks (empty for none).
    std::string alphaTabField;
    // A tree: the field that holds the row id of a record's parent; the first control's field labels the
    // nodes.
    std::string parentField;
    // A form that also draws a bar chart of this number field for the records where it is largest, each
    // bar labelled by the field of the form's first control.
    std::string chartField;
    std::vector<ControlDef> controls;
    std::vector<ControlDef> buttons;
    // A popup applet: the view does not show it; a field's pick button opens it in the popup window, over
    // records of its own component (any component, not only its view's business object's). Its OK button
    // ("PickRecord") copies fields of the picked record into the field owner's record: `picks` pairs
    // the owner's field with the picked record's field.
    bool popup = false;
    std::vector<std::pair<std::string, std::string>> picks;
    // The applet has a menu: a right click in its list shows the application's Edit commands, and the one
    // chosen runs on this applet.
    bool menu = false;
    // The applet's script shadow in this view (none when not declared).
    ShadowDef shadow;
};

// A predefined query of a view: the user runs it by its name on the view's primary component.
struct NamedQueryDef {
    std::string name;
    std::string searchSpec;
};

struct ViewDef {
    std::string name;
    std::string title;
    std::string screen;
    const BusObjDef* busObj = nullptr;
    std::string activeApplet;
    std::vector<AppletDef> applets;
    std::vector<NamedQueryDef> queries;
    // Groups of applets of which the view shows one at a time, the user choosing with the applet's toggle;
    // each group lists its applets' indices in the order the toggle offers them.
    std::vector<std::vector<size_t>> toggles;
    // The view's own part of its page, shown below the applets: HTML with its page script, from a file of
    // pages/ (empty for none).
    std::string page;
    // The view's layout stays valid once shown: the client may show it again from its layout frame.
    bool cacheable = false;
    // Script shadows of business components of the view's business object, by component name.
    std::vector<std::pair<std::string, ShadowDef>> busCompShadows;

    // The toggle group that holds the applet, or -1.
    int ToggleGroup(size_t applet) const;

    const AppletDef* FindApplet(std::string_view name) const;
    // The shadow the view declares for the business component; null when none.
    const ShadowDef* FindBusCompShadow(std::string_view busComp) const;
};

struct ScreenDef {
    std::string name;
    std::string title;
    // The file name of the tab's picture in the pictures folder; none when empty.
    std::string icon;
    std::vector<std::string> views;
    // Views of the screen that no tab leads to (a drill-down's, a view a link or a command opens): the
    // screen's tab is on while they show, without view tabs.
    std::vector<std::string> viewsWithoutTab;
    // Groups of views that the screen shows as sub-view tabs under one view tab, the group's first view.
    std::vector<std::vector<std::string>> subViews;
    // The sub-views show as links under the view tabs, in the view tabs' own control, instead of as tabs
    // of a control of their own.
    bool subViewLinks = false;
    // The screen has no tab of its own in the screen bar: its tab floats in at the bar's end once one of
    // its views is shown.
    bool floating = false;
    // The views that the screen's visibility picker offers, on each of them.
    std::vector<std::string> picker;

    // The group of sub-views that holds the view; null when it is in none.
    const std::vector<std::string>* SubViewsOf(std::string_view view) const;
    // The views that have a view tab: the screen's views less those shown only as sub-views.
    std::vector<std::string> ViewTabs() const;
    bool HasTabFor(std::string_view view) const;
};

class Definitions {
public:
    // Reads business_components.json, screens.json and every file of views/ in the folder.
    static std::unique_ptr<Definitions> Load(const std::filesystem::path& folder);

    const BusCompDef* FindBusComp(std::string_view name) const;
    const BusObjDef* FindBusObj(std::string_view name) const;
    const ViewDef* FindView(std::string_view name) const;
    const ScreenDef* FindScreen(std::string_view name) const;
    const std::vector<ScreenDef>& screens() const { return screens_; }
    const std::vector<std::unique_ptr<ViewDef>>& views() const { return views_; }
    const std::vector<std::unique_ptr<BusCompDef>>& busComps() const { return busComps_; }

private:
    std::vector<std::unique_ptr<BusCompDef>> busComps_;
    std::vector<std::unique_ptr<BusObjDef>> busObjs_;
    std::vector<std::unique_ptr<ViewDef>> views_;
    std::vector<ScreenDef> screens_;
};

// The data type name the client's locale knows the type by.
const char* ClientTypeName(FieldType type);

}  // namespace sample
