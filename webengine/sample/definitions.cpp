/*
 * Turns a folder of JSON into one checked set of definitions and answers lookups by name on it.
 * Loading runs in a fixed order, business components, business objects, views, then screens,
 * because each stage resolves names against what the earlier ones stored. Every JSON object is
 * read through a small wrapper that knows its place in the files, so a wrong entry ends the load
 * with a DefinitionError saying where it stands. References that may point forward, such as
 * drill-downs between views, wait until all their possible targets are read. The lookups are
 * linear scans that give the first match, or null or -1 for an unknown name.
 */
#include "webengine/sample/definitions.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "webengine/sample/search_spec.h"

namespace sample {

namespace {

using Json = rapidjson::Value;

// A file's whole text.
std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk, so the offset reported for a syntax error
    // counts the file's own bytes, line ends included.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw DefinitionError("cannot read " + path.string());
    std::ostringstream text;
    // An empty file sets the fail state of the string stream here, which does no harm: the text is
    // then empty, and ReadJson reports it as a syntax error.
    text << file.rdbuf();
    return text.str();
}

// Reads one file's JSON, with the reason and place of a syntax error.
rapidjson::Document ReadJson(const std::filesystem::path& path) {
    const std::string text = ReadText(path);
    rapidjson::Document document;
    // Parse copies the strings into the document, unlike the in-situ variant, so the document may
    // outlive the local text.
    document.Parse(text.c_str());
    if (document.HasParseError())
        throw DefinitionError(path.string() + ": " + rapidjson::GetParseError_En(document.GetParseError()) +
                              " at offset " + std::to_string(document.GetErrorOffset()));
    // Readers and the arrays they hand out point into this document, so the caller keeps it in a
    // variable for as long as it reads from them.
    return document;
}

// Accessors that say which file and entry is wrong.
class Reader {
public:
    // The object check comes first because RapidJSON's member lookup requires an object; every
    // accessor below relies on it. Fail can be called here since where_ is already set by then.
    Reader(std::string where, const Json& object) : where_(std::move(where)), object_(object) {
        if (!object.IsObject()) Fail("is not an object");
    }

    // Being noreturn, it lets the accessors and parsers end in a call to Fail without a return
    // value after it.
    [[noreturn]] void Fail(const std::string& what) const { throw DefinitionError(where_ + " " + what); }

    // Optional covers just a missing key: a key that is present with another type, null included,
    // fails even when a fallback is given. An empty string counts as present, so callers that need
    // some text test for that themselves.
    std::string Text(const char* key, bool required = true, std::string fallback = {}) const {
        const auto found = object_.FindMember(key);
        if (found == object_.MemberEnd()) {
            if (required) Fail(std::string("has no \"") + key + "\"");
            return fallback;
        }
        if (!found->value.IsString()) Fail(std::string("\"") + key + "\" is not text");
        return found->value.GetString();
    }
    // A missing key reads as false, but 0, 1 or "true" in place of a JSON boolean fails.
    bool Flag(const char* key) const {
        const auto found = object_.FindMember(key);
        if (found == object_.MemberEnd()) return false;
        if (!found->value.IsBool()) Fail(std::string("\"") + key + "\" is not true or false");
        return found->value.GetBool();
    }
    // IsInt accepts whole numbers that fit a 32-bit int, so both 3000000000 and 1.0 are refused
    // rather than rounded or cut.
    int Number(const char* key, int fallback) const {
        const auto found = object_.FindMember(key);
        if (found == object_.MemberEnd()) return fallback;
        if (!found->value.IsInt()) Fail(std::string("\"") + key + "\" is not a whole number");
        return found->value.GetInt();
    }
    bool Has(const char* key) const { return object_.FindMember(key) != object_.MemberEnd(); }
    // The object under the key, read with the same care.
    Reader Object(const char* key) const {
        // The new reader's place is this one's with the key added, so errors inside nested objects
        // show the whole way down.
        const auto found = object_.FindMember(key);
        if (found == object_.MemberEnd()) Fail(std::string("has no \"") + key + "\"");
        return Reader(where_ + " \"" + key + "\"", found->value);
    }
    const Json::ConstArray Array(const char* key, bool required = true) const {
        // Static, because the returned array is a view of the value: it has to stay valid after
        // the call when an optional list is absent.
        static const Json empty(rapidjson::kArrayType);
        const auto found = object_.FindMember(key);
        if (found == object_.MemberEnd()) {
            if (required) Fail(std::string("has no \"") + key + "\"");
            return empty.GetArray();
        }
        if (!found->value.IsArray()) Fail(std::string("\"") + key + "\" is not a list");
        return found->value.GetArray();
    }
    const std::string& where() const { return where_; }

private:
    std::string where_;
    // A reference into the parsed document, not a copy; the document has to outlive the reader.
    const Json& object_;
};

// A table or column name of a lookup, which goes into SQL as it is: letters, digits and "_" only.
std::string SqlName(const Reader& reader, const char* key) {
    // Also refuses an empty name and a leading digit: "order_items" passes, "2nd" and "a b" do
    // not. The casts to unsigned char matter because the cctype functions are undefined for
    // negative char values.
    const std::string name = reader.Text(key);
    const bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front())) &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                       });
    if (!plain) reader.Fail("\"" + std::string(key) + "\" is no plain name");
    return name;
}

// A hierarchical component's parent field and the hierarchy fields after its own. Their values come
// from the outline the records are read in, so each reads as NULL wherever else a record is read.
void AddHierarchyFields(const Reader& reader, BusCompDef& busComp) {
    // Runs after the listed fields are in place, since the parent field has to be found among
    // them. It must be a stored integer, so a lookup field, which counts as calculated, is
    // refused. The parent pointer is not used past the check, because adding fields below can move
    // the vector's elements.
    busComp.parentField = reader.Text("parentField");
    const FieldDef* parent = busComp.FindField(busComp.parentField);
    if (!parent || parent->calculated || parent->type != FieldType::Integer)
        reader.Fail("\"parentField\" names no integer field of the component");
    // Index of the first hierarchy field, taken before any is added. With Id and four listed
    // fields it is 5, and the names of kHierarchyFields follow from there in their own order, so
    // code can reach them by offset.
    busComp.hierarchyFields = static_cast<int>(busComp.fields.size());
    for (std::string_view name : kHierarchyFields) {
        // A listed field of the same name would be found first by FindField and hide the hierarchy
        // field, so the clash ends the load.
        if (busComp.FindField(name)) reader.Fail("\"" + std::string(name) + "\" is a hierarchy field");
        FieldDef field;
        field.name = name;
        field.column = "NULL";
        field.calculated = true;
        field.readOnly = true;
        field.hidden = true;
        busComp.fields.push_back(std::move(field));
    }
}

// Matches the exact lower-case name, so "Text" is as unknown as a misspelt type. A new FieldType
// needs an entry here and a case in ClientTypeName.
FieldType ParseType(const Reader& reader, const std::string& name) {
    static const std::pair<const char*, FieldType> kTypes[] = {
        {"text", FieldType::Text},
        {"number", FieldType::Number},
        {"integer", FieldType::Integer},
        {"currency", FieldType::Currency},
        {"date", FieldType::Date},
        {"datetime", FieldType::DateTime},
        {"utcdatetime", FieldType::UtcDateTime},
        {"phone", FieldType::Phone},
        {"bool", FieldType::Bool},
    };
    for (const auto& [text, type] : kTypes) {
        if (name == text) return type;
    }
    reader.Fail("has the unknown type \"" + name + "\"");
}

AppletKind ParseKind(const Reader& reader, const std::string& name) {
    static const std::pair<const char*, AppletKind> kKinds[] = {
        {"form", AppletKind::Form},
        {"list", AppletKind::List},
        {"tree", AppletKind::Tree},
        {"playbar", AppletKind::Playbar},
    };
    for (const auto& [text, kind] : kKinds) {
        if (name == text) return kind;
    }
    reader.Fail("has the unknown kind \"" + name + "\"");
}

// Reads either a button, which needs a method, or a field control, which needs a field. Names of
// other definitions are just copied here: Load checks the field against the applet's component at
// once, and the pick applet and drill-down later, when their targets have been read.
ControlDef ReadControl(const Reader& reader, bool button) {
    ControlDef control;
    control.name = reader.Text("name");
    control.caption = reader.Text("caption", false, control.name);
    if (button) {
        control.method = reader.Text("method");
        control.cancelable = reader.Flag("cancelable");
        control.uiType = "Button";
    } else {
        control.field = reader.Text("field");
        control.uiType = reader.Text("uiType", false, "JText");
        control.sortable = reader.Flag("sortable");
        control.drilldown = reader.Text("drilldown", false);
        control.download = reader.Flag("download");
        // 0 stands for no width given, which is why zero passes and a negative width does not.
        control.width = reader.Number("width", 0);
        if (control.width < 0) reader.Fail("has a negative width");
        control.iconMap = reader.Text("iconMap", false);
        control.pickApplet = reader.Text("pickApplet", false);
        control.launchPad = reader.Flag("launchPad");
        control.inputMethod = reader.Text("inputMethod", false);
        // Options keep the order of the file, each as a pair of value and caption, both required.
        for (const Json& entry : reader.Array("options", false)) {
            const Reader option(reader.where() + " option", entry);
            control.options.emplace_back(option.Text("value"), option.Text("caption"));
        }
        // These two kinds of control take their choices from the list read above, so the check has
        // to follow it.
        if ((control.uiType == "JRadioButton" || control.uiType == "CustomControl") &&
            control.options.empty())
            reader.Fail("has no options");
    }
    return control;
}

// A shadow's class name goes into the script the client runs to make the shadow, and its files are
// served from the scripts folder: a name of a script variable and plain names of files there.
ShadowDef ReadShadow(const Reader& reader, const std::filesystem::path& folder) {
    ShadowDef shadow;
    shadow.constructor = reader.Text("class");
    const auto identifierChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$';
    };
    // Empty is tested on its own because all_of holds for an empty range, and front() needs a
    // character. "Shadow_1" and "$list" pass, "1Shadow" and "a.b" fail. The character ranges are
    // spelled out, so the result does not depend on the locale.
    if (shadow.constructor.empty() ||
        (shadow.constructor.front() >= '0' && shadow.constructor.front() <= '9') ||
        !std::all_of(shadow.constructor.begin(), shadow.constructor.end(), identifierChar))
        reader.Fail("names the shadow class \"" + shadow.constructor + "\", which is no script name");
    for (const Json& entry : reader.Array("scripts")) {
        // An entry that is not text becomes an empty name, which the check below refuses along
        // with a really empty one.
        const std::string file = entry.IsString() ? entry.GetString() : "";
        // The engine serves only names of small letters, digits, "-", "_" and ".".
        const bool plain = std::all_of(file.begin(), file.end(), [](char c) {
            // No slash or backslash gets through, so the name joined to the scripts folder below
            // stays directly in it. The ban on a leading "." also rules out "..", and a bare
            // ".js".
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        });
        if (!plain || file.empty() || file.front() == '.' || !file.ends_with(".js") ||
            !std::filesystem::is_regular_file(folder / "scripts" / file))
            reader.Fail("names the shadow script \"" + file + "\", which is no file of the scripts folder");
        // The order of the list is kept, so scripts that depend on one another can be listed in
        // the order they need.
        shadow.scripts.push_back(file);
    }
    if (shadow.scripts.empty()) reader.Fail("has a shadow without a script file");
    return shadow;
}

}  // namespace

// The pointer leads into the fields vector and is good until a field is added, so code that still
// builds the component must not hold on to it.
const FieldDef* BusCompDef::FindField(std::string_view name) const {
    const int index = FieldIndex(name);
    return index < 0 ? nullptr : &fields[static_cast<size_t>(index)];
}

// The position in the fields vector, with the built-in Id at 0, or -1 for an unknown name. The
// comparison is case-sensitive.
int BusCompDef::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Gives the text to put after FROM. Without lookup fields that is "orders", or "orders AS o" for
// the alias o. With them it is a subquery that adds each lookup's value as a column, so the caller
// can use lookup fields by column name like the table's own. For a lookup3 on customers it reads
// "(SELECT orders.*, lookup3.name AS lookup3 FROM orders LEFT JOIN customers AS lookup3 ON
// lookup3.id = orders.customer_id) AS orders".
std::string BusCompDef::From(std::string_view alias) const {
    const std::string name = alias.empty() ? table : std::string(alias);
    std::string columns;
    std::string joins;
    for (const FieldDef& field : fields) {
        if (!field.lookup) continue;
        const LookupDef& lookup = *field.lookup;
        // The field's column serves both as alias of the joined table and as name of the resulting
        // column. As it is unique in the component, two lookups into the same table do not
        // collide.
        columns += ", " + field.column + "." + lookup.column + " AS " + field.column;
        // A left join keeps a record whose key is NULL or matches no row, with NULL as the
        // looked-up value; an inner join would drop the record. The joined table has to have an id
        // column.
        joins += " LEFT JOIN " + lookup.table + " AS " + field.column + " ON " + field.column +
                 ".id = " + table + "." + lookup.key;
    }
    if (joins.empty()) return alias.empty() ? table : table + " AS " + name;
    // Inside the parentheses the table goes by its own name; the alias applies to the result
    // alone. Without an alias the subquery takes the table's name, so qualified columns read the
    // same either way.
    return "(SELECT " + table + ".*" + columns + " FROM " + table + joins + ") AS " + name;
}

// Members hold a valid component by the time they are stored, so the pointer is followed without a
// test. Load also uses this on the half-built object to find a parent among the members listed so
// far.
int BusObjDef::MemberIndex(std::string_view busComp) const {
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].busComp->name == busComp) return static_cast<int>(i);
    }
    return -1;
}

// Takes the applet's position in the view, not its name. Load refuses an applet that is toggled
// twice, so the first group found is the sole one; -1 means the applet is in no group.
int ViewDef::ToggleGroup(size_t applet) const {
    for (size_t g = 0; g < toggles.size(); ++g) {
        if (std::find(toggles[g].begin(), toggles[g].end(), applet) != toggles[g].end())
            return static_cast<int>(g);
    }
    return -1;
}

// The result is an element of the applets vector itself, which Load relies on to turn the pointer
// back into an index.
const AppletDef* ViewDef::FindApplet(std::string_view name) const {
    for (const AppletDef& applet : applets) {
        if (applet.name == name) return &applet;
    }
    return nullptr;
}

const ShadowDef* ViewDef::FindBusCompShadow(std::string_view busComp) const {
    for (const auto& [name, shadow] : busCompShadows) {
        if (name == busComp) return &shadow;
    }
    return nullptr;
}

// The switch has no default, so a compiler can warn when a new FieldType is not handled. Text
// leaves the switch and shares the final return with any value not listed.
const char* ClientTypeName(FieldType type) {
    switch (type) {
        case FieldType::Number:
            return "Number";
        case FieldType::Integer:
            return "Integer";
        case FieldType::Currency:
            return "Currency";
        case FieldType::Date:
            return "Date";
        case FieldType::DateTime:
            return "DateTime";
        case FieldType::UtcDateTime:
            return "UtcDateTime";
        case FieldType::Phone:
            return "Phone";
        case FieldType::Bool:
            return "Bool";
        case FieldType::Text:
            break;
    }
    return "Text";
}

// Everything is built in a local object that is returned at the end, so a DefinitionError from any
// stage leaves the caller with no half-loaded set.
std::unique_ptr<Definitions> Definitions::Load(const std::filesystem::path& folder) {
    auto definitions = std::make_unique<Definitions>();

    const std::filesystem::path businessPath = folder / "business_components.json";
    const rapidjson::Document business = ReadJson(businessPath);
    const Reader businessRoot(businessPath.string(), business);
    for (const Json& entry : businessRoot.Array("businessComponents")) {
        // The first reader serves to get the name; the second one below carries that name in its
        // place, so later errors say which component they concern.
        const Reader reader(businessPath.string() + " business component", entry);
        auto busComp = std::make_unique<BusCompDef>();
        busComp->name = reader.Text("name");
        const Reader named(businessPath.string() + " business component \"" + busComp->name + "\"", entry);
        busComp->table = named.Text("table");
        busComp->attachments = named.Flag("attachments");
        busComp->sort = named.Text("sort", false);
        // Every component starts with Id at index 0, so listed fields count from 1 and a listed
        // "Id" fails as a duplicate. The values are matched to FieldDef's members by position, so
        // reordering or inserting members there changes what this line sets.
        busComp->fields.push_back(
            {"Id", "id", FieldType::Text, false, true, false, false, 0, {}, {}, {}, {}, {}});
        for (const Json& fieldEntry : named.Array("fields")) {
            const Reader fieldReader(named.where() + " field", fieldEntry);
            FieldDef field;
            field.name = fieldReader.Text("name");
            // A lookup field has no column of its own table; "column" is then not read. Its
            // generated name uses the number of fields so far: the third listed field, after Id
            // and two others, becomes lookup3. BusCompDef::From builds its joins on that name.
            if (fieldReader.Has("lookup")) {
                const Reader lookup = fieldReader.Object("lookup");
                field.lookup =
                    LookupDef{SqlName(lookup, "table"), SqlName(lookup, "key"), SqlName(lookup, "column")};
                // Named after its place, which no column of a table is.
                field.column = "lookup" + std::to_string(busComp->fields.size());
            } else {
                field.column = fieldReader.Text("column");
            }
            field.type = ParseType(fieldReader, fieldReader.Text("type", false, "text"));
            field.required = fieldReader.Flag("required");
            // A lookup makes the field calculated, and calculated makes it read-only, whatever the
            // file says. The second line uses the result of the first, so their order matters.
            field.calculated = fieldReader.Flag("calculated") || field.lookup.has_value();
            field.readOnly = fieldReader.Flag("readOnly") || field.calculated;
            field.hidden = fieldReader.Flag("hidden");
            field.length = fieldReader.Number("length", 0);
            field.pickList = fieldReader.Text("pickList", false);
            field.currencyField = fieldReader.Text("currencyField", false);
            field.defaultValue = fieldReader.Text("default", false);
            // A range needs both ends or neither, and equal ends are allowed. The tests for
            // presence come before the comparison, so the fallback 0 never stands in for an end
            // that was left out.
            if (fieldReader.Has("min") || fieldReader.Has("max")) {
                if (!fieldReader.Has("min") || !fieldReader.Has("max") ||
                    fieldReader.Number("min", 0) > fieldReader.Number("max", 0))
                    fieldReader.Fail("\"" + field.name + "\" needs a \"min\" no greater than its \"max\"");
                field.range =
                    std::pair<int64_t, int64_t>{fieldReader.Number("min", 0), fieldReader.Number("max", 0)};
            }
            // Checked before the field is added, as it would otherwise find itself.
            if (busComp->FindField(field.name)) fieldReader.Fail("\"" + field.name + "\" is named twice");
            busComp->fields.push_back(std::move(field));
        }
        // Comes after the loop so that the hierarchy fields end up last and a clash with any
        // listed name is seen.
        if (named.Has("parentField")) AddHierarchyFields(named, *busComp);
        // A second pass, because a field may name a currency field that is listed after it.
        for (const FieldDef& field : busComp->fields) {
            if (!field.currencyField.empty() && !busComp->FindField(field.currencyField))
                named.Fail("field \"" + field.name + "\" names the unknown currency field \"" +
                           field.currencyField + "\"");
        }
        // Held by pointer, so the component keeps its address while the vector grows; business
        // objects store that address.
        definitions->busComps_.push_back(std::move(busComp));
    }
    for (const Json& entry : businessRoot.Array("businessObjects")) {
        const Reader reader(businessPath.string() + " business object", entry);
        auto busObj = std::make_unique<BusObjDef>();
        busObj->name = reader.Text("name");
        for (const Json& memberEntry : reader.Array("busComps")) {
            const Reader memberReader(reader.where() + " \"" + busObj->name + "\" member", memberEntry);
            BusObjMember member;
            const std::string name = memberReader.Text("busComp");
            member.busComp = definitions->FindBusComp(name);
            if (!member.busComp) memberReader.Fail("names the unknown business component \"" + name + "\"");
            const std::string parent = memberReader.Text("parent", false);
            if (!parent.empty()) {
                // The member itself is not in the list yet, so a parent has a smaller index than
                // its child and the members cannot form a cycle. With Orders listed first, a
                // member with the parent "Orders" gets 0. It also means the first member cannot
                // name a parent.
                member.parent = busObj->MemberIndex(parent);
                if (member.parent < 0) memberReader.Fail("names a parent that is not listed before it");
                member.linkField = memberReader.Text("linkField");
                // The link field belongs to the child component, not to the parent.
                if (!member.busComp->FindField(member.linkField))
                    memberReader.Fail("links through the unknown field \"" + member.linkField + "\"");
            } else if (!busObj->members.empty() && !memberReader.Flag("independent")) {
                // A second component without a parent is read on its own, and only when it says so.
                memberReader.Fail("has no parent; only the first member is the primary component");
            }
            busObj->members.push_back(std::move(member));
        }
        // Other code may count on a first member: the query check below takes members.front()
        // without testing.
        if (busObj->members.empty()) reader.Fail("\"" + busObj->name + "\" has no business components");
        definitions->busObjs_.push_back(std::move(busObj));
    }

    std::vector<std::filesystem::path> viewFiles;
    for (const auto& file : std::filesystem::directory_iterator(folder / "views")) {
        if (file.path().extension() == ".json") viewFiles.push_back(file.path());
    }
    // The directory iterator gives files in no set order; sorting makes the order of the views,
    // and which error is met first, the same on every run.
    std::sort(viewFiles.begin(), viewFiles.end());
    for (const std::filesystem::path& path : viewFiles) {
        const rapidjson::Document document = ReadJson(path);
        const Reader reader(path.string(), document);
        auto view = std::make_unique<ViewDef>();
        view->name = reader.Text("name");
        view->title = reader.Text("title", false, view->name);
        const std::string busObj = reader.Text("busObj");
        view->busObj = definitions->FindBusObj(busObj);
        if (!view->busObj) reader.Fail("names the unknown business object \"" + busObj + "\"");
        view->activeApplet = reader.Text("activeApplet", false);
        view->cacheable = reader.Flag("cacheable");
        // An absent and an empty "page" both mean no page. The text is read now, so a page that
        // cannot be read stops the load, and a later change to the file has no effect on the
        // loaded view.
        if (const std::string page = reader.Text("page", false); !page.empty()) {
            // A plain name of the pages folder, so that no definition reads a file elsewhere.
            if (page.front() == '.' || page.find_first_of("/\\") != std::string::npos)
                reader.Fail("names the page \"" + page + "\" outside the pages folder");
            view->page = ReadText(folder / "pages" / page);
        }
        for (const Json& appletEntry : reader.Array("applets")) {
            const Reader appletReader(path.string() + " applet", appletEntry);
            AppletDef applet;
            applet.name = appletReader.Text("name");
            applet.title = appletReader.Text("title", false, applet.name);
            applet.kind = ParseKind(appletReader, appletReader.Text("kind", false, "form"));
            // Derived from the kind; the checks on totals, HTML lists, alphabet tabs and charts
            // below go by it.
            applet.list = applet.kind == AppletKind::List;
            applet.busComp = appletReader.Text("busComp");
            applet.popup = appletReader.Flag("popup");
            applet.menu = appletReader.Flag("menu");
            if (appletEntry.HasMember("shadow"))
                applet.shadow =
                    ReadShadow(Reader(appletReader.where() + " shadow", appletEntry["shadow"]), folder);
            // A popup may show any known component, while other applets are bound to the members
            // of the view's business object. Either branch proves that the component exists, which
            // makes the dereference below valid.
            if (applet.popup ? !definitions->FindBusComp(applet.busComp)
                             : view->busObj->MemberIndex(applet.busComp) < 0)
                appletReader.Fail("uses \"" + applet.busComp + "\", which its view's business object lacks");
            const BusCompDef& busComp = *definitions->FindBusComp(applet.busComp);
            for (const Json& pick : appletReader.Array("picks", false)) {
                const Reader pickReader(appletReader.where() + " pick", pick);
                std::string from = pickReader.Text("from");
                // "from" is a field of the popup's own component and can be checked here. "to"
                // belongs to the applet that opens the popup, which may not be read yet, so it is
                // checked after all applets are.
                if (!busComp.FindField(from)) pickReader.Fail("picks the unknown field \"" + from + "\"");
                applet.picks.emplace_back(pickReader.Text("to"), std::move(from));
            }
            if (!applet.picks.empty() && !applet.popup) appletReader.Fail("picks values but is no popup");
            // One row unless the file says otherwise; the check below keeps zero and negative
            // counts out.
            applet.rows = appletReader.Number("rows", 1);
            if (applet.rows < 1) appletReader.Fail("shows fewer than one row");
            applet.totals = appletReader.Flag("totals");
            if (applet.totals && !applet.list) appletReader.Fail("shows totals but is no list");
            applet.html = appletReader.Flag("html");
            if (applet.html && !applet.list) appletReader.Fail("is an HTML list but no list");
            // Alphabet tabs need a list that is not an HTML one, and the check has to follow the
            // reading of both settings.
            applet.alphaTabField = appletReader.Text("alphaTabs", false, "");
            if (!applet.alphaTabField.empty() && (!applet.list || applet.html))
                appletReader.Fail("has alphabet tabs but is no list control");
            if (!applet.alphaTabField.empty() && !busComp.FindField(applet.alphaTabField))
                appletReader.Fail("has alphabet tabs over the unknown field \"" + applet.alphaTabField +
                                  "\"");
            // The parent field is required for a tree and not read for other kinds.
            if (applet.kind == AppletKind::Tree) {
                applet.parentField = appletReader.Text("parentField");
                if (!busComp.FindField(applet.parentField))
                    appletReader.Fail("nests by the unknown field \"" + applet.parentField + "\"");
            }
            for (const Json& control : appletReader.Array("controls")) {
                ControlDef def = ReadControl(Reader(appletReader.where() + " control", control), false);
                // ReadControl knows no component, so the field it copied is resolved here.
                const FieldDef* field = busComp.FindField(def.field);
                if (!field) appletReader.Fail("shows the unknown field \"" + def.field + "\"");
                // A Java applet counts the component's records by the values of its field's list.
                if (def.uiType == "JavaApplet" &&
                    (applet.list || field->pickList.empty() || field->calculated))
                    appletReader.Fail("hosts a Java applet over \"" + def.field +
                                      "\", which is no form field with a list of values");
                applet.controls.push_back(std::move(def));
            }
            for (const Json& button : appletReader.Array("buttons", false))
                applet.buttons.push_back(ReadControl(Reader(appletReader.where() + " button", button), true));
            if (applet.kind == AppletKind::Tree && applet.controls.empty())
                appletReader.Fail("is a tree without a control to label its nodes");
            // Runs after the controls are read because the bars take their labels from one. The
            // charted field has to be of a numeric type: number, integer or currency.
            applet.chartField = appletReader.Text("chart", false, "");
            if (!applet.chartField.empty()) {
                const FieldDef* charted = busComp.FindField(applet.chartField);
                if (applet.list || applet.controls.empty())
                    appletReader.Fail("draws a chart but is no form with a control to label its bars");
                if (!charted || (charted->type != FieldType::Number && charted->type != FieldType::Integer &&
                                 charted->type != FieldType::Currency))
                    appletReader.Fail("charts \"" + applet.chartField + "\", which is no number field");
            }
            view->applets.push_back(std::move(applet));
        }
        for (const Json& entry : reader.Array("busCompShadows", false)) {
            const Reader shadowReader(path.string() + " business component shadow", entry);
            std::string busComp = shadowReader.Text("busComp");
            // A component gets at most one shadow per view; the second half of the test looks at
            // those already added.
            if (view->busObj->MemberIndex(busComp) < 0 || view->FindBusCompShadow(busComp))
                shadowReader.Fail("shadows \"" + busComp +
                                  "\", which is no component of the view or has one");
            // The class and scripts stand beside "busComp" in the same entry, so the same reader
            // is passed on, whereas an applet keeps them in a nested "shadow" object.
            view->busCompShadows.emplace_back(std::move(busComp), ReadShadow(shadowReader, folder));
        }
        for (const Json& queryEntry : reader.Array("queries", false)) {
            const Reader queryReader(path.string() + " query", queryEntry);
            NamedQueryDef query{queryReader.Text("name"), queryReader.Text("search", false)};
            // Parsed just to find mistakes at load time; the result is dropped and the text is
            // kept. The query is tested against the primary component, the first member of the
            // business object. A SpecError becomes a DefinitionError, so callers of Load see a bad
            // query like any other wrong entry.
            try {
                (void)ParseSearchSpec(query.searchSpec, *view->busObj->members.front().busComp);
            } catch (const SpecError& error) {
                queryReader.Fail("\"" + query.name + "\" searches wrongly: " + error.what());
            }
            if (query.name.empty()) queryReader.Fail("has an empty name");
            view->queries.push_back(std::move(query));
        }
        for (const Json& group : reader.Array("toggles", false)) {
            if (!group.IsArray() || group.Size() < 2) reader.Fail("has a toggle of fewer than two applets");
            std::vector<size_t> members;
            for (const Json& name : group.GetArray()) {
                const AppletDef* applet = name.IsString() ? view->FindApplet(name.GetString()) : nullptr;
                if (!applet) reader.Fail("toggles an applet it does not have");
                // FindApplet returned an element of this vector, so the pointer difference is its
                // index. All applets have been read by now, and the stored index stays right as
                // long as none is inserted or moved.
                const size_t index = static_cast<size_t>(applet - view->applets.data());
                // The group being read is not part of the view yet, so earlier groups and the
                // current one are searched separately.
                if (view->ToggleGroup(index) >= 0 ||
                    std::find(members.begin(), members.end(), index) != members.end())
                    reader.Fail("toggles the applet \"" + applet->name + "\" twice");
                members.push_back(index);
            }
            view->toggles.push_back(std::move(members));
        }
        if (!view->activeApplet.empty() && !view->FindApplet(view->activeApplet))
            reader.Fail("activates the unknown applet \"" + view->activeApplet + "\"");
        // A pick button opens a popup applet of the same view, which copies only fields its owner has.
        for (const AppletDef& applet : view->applets) {
            // Done once all applets are read, so a control may name a popup listed after it. An
            // applet that is itself a popup cannot open another one this way.
            for (const ControlDef& control : applet.controls) {
                if (control.pickApplet.empty()) continue;
                const AppletDef* popup = view->FindApplet(control.pickApplet);
                if (!popup || !popup->popup || popup->picks.empty() || applet.popup)
                    reader.Fail("picks \"" + control.field + "\" in \"" + control.pickApplet +
                                "\", which is no popup applet of the view that picks values");
                const BusCompDef& owner = *definitions->FindBusComp(applet.busComp);
                // The popup's target fields are checked against every applet that opens it, as one
                // popup can serve owners with different components.
                for (const auto& [to, from] : popup->picks) {
                    if (!owner.FindField(to))
                        reader.Fail("picks into the unknown field \"" + to + "\" of \"" + applet.busComp +
                                    "\"");
                }
            }
        }
        definitions->views_.push_back(std::move(view));
    }
    // Drill-downs name views of any file, so they are checked once every view is read.
    for (const auto& view : definitions->views_) {
        for (const AppletDef& applet : view->applets) {
            for (const ControlDef& control : applet.controls) {
                if (!control.drilldown.empty() && !definitions->FindView(control.drilldown))
                    throw DefinitionError(view->name + " applet " + applet.name +
                                          " drills down into the unknown view \"" + control.drilldown + "\"");
                const BusCompDef* busComp = definitions->FindBusComp(applet.busComp);
                // Downloads need a list applet whose component has its attachments flag set.
                if (control.download && !(applet.list && busComp && busComp->attachments))
                    throw DefinitionError(view->name + " applet " + applet.name +
                                          " downloads from a component that holds no files");
            }
        }
    }

    const std::filesystem::path screensPath = folder / "screens.json";
    const rapidjson::Document screens = ReadJson(screensPath);
    // The temporary Reader may go before the loop starts: the array it returns refers to the
    // document, which lives on.
    for (const Json& entry : Reader(screensPath.string(), screens).Array("screens")) {
        const Reader reader(screensPath.string() + " screen", entry);
        ScreenDef screen;
        screen.name = reader.Text("name");
        screen.title = reader.Text("title", false, screen.name);
        screen.icon = reader.Text("icon", false);
        // The screen's views: those with a view tab, then those it shows without one.
        for (const char* list : {"views", "viewsWithoutTab"}) {
            // Comparing through string_view compares the characters; two plain literals would
            // compare as addresses. The first pass requires its list, the second may find none.
            const bool tabs = list == std::string_view("views");
            for (const Json& name : reader.Array(list, tabs)) {
                if (!name.IsString()) reader.Fail("lists a view that is not a name");
                ViewDef* view = nullptr;
                // Searches views_ directly because FindView returns a const view, and the screen's
                // name has to be written into this one.
                for (auto& candidate : definitions->views_) {
                    if (candidate->name == name.GetString()) view = candidate.get();
                }
                if (!view) reader.Fail(std::string("lists the unknown view \"") + name.GetString() + "\"");
                // A view belongs to at most one screen. The mark set below also catches a view
                // listed twice on the same screen, or both with and without a tab.
                if (!view->screen.empty())
                    reader.Fail("lists the view \"" + view->name + "\" of the screen \"" + view->screen +
                                "\"");
                view->screen = screen.name;
                (tabs ? screen.views : screen.viewsWithoutTab).push_back(view->name);
            }
        }
        // Accepts just names from the screen's "views" list, so it can run no earlier than the
        // loop above; a view without a tab is refused in sub-views and in the picker.
        const auto screenViews = [&](const Json& names, const char* what) {
            std::vector<std::string> views;
            if (!names.IsArray()) reader.Fail(std::string("has ") + what + " that are not a list");
            for (const Json& name : names.GetArray()) {
                if (!name.IsString() || std::find(screen.views.begin(), screen.views.end(),
                                                  name.GetString()) == screen.views.end())
                    reader.Fail(std::string("has ") + what + " that name no view of the screen");
                views.emplace_back(name.GetString());
            }
            return views;
        };
        for (const Json& group : reader.Array("subViews", false)) {
            screen.subViews.push_back(screenViews(group, "sub-views"));
            if (screen.subViews.back().empty()) reader.Fail("has an empty group of sub-views");
        }
        screen.subViewLinks = reader.Flag("subViewLinks");
        screen.floating = reader.Flag("floating");
        // Looked up directly because an absent picker is allowed; the reader above has already
        // made sure that the entry is an object. An empty picker list passes, unlike an empty
        // group of sub-views.
        if (const auto picker = entry.FindMember("picker"); picker != entry.MemberEnd())
            screen.picker = screenViews(picker->value, "picker views");
        definitions->screens_.push_back(std::move(screen));
    }
    return definitions;
}

// Gives the whole group the view is in, the view itself included, or null when it is in none. If
// several groups hold it, the first one counts.
const std::vector<std::string>* ScreenDef::SubViewsOf(std::string_view view) const {
    for (const std::vector<std::string>& group : subViews) {
        if (std::find(group.begin(), group.end(), view) != group.end()) return &group;
    }
    return nullptr;
}

// A group of sub-views shares one tab, that of its first view. With the views A, B, C, D and the
// group B, C the tabs are A, B, D. The order comes from the views list, not from the groups.
// Calling front() is valid because Load refuses empty groups.
std::vector<std::string> ScreenDef::ViewTabs() const {
    std::vector<std::string> tabs;
    for (const std::string& view : views) {
        const std::vector<std::string>* group = SubViewsOf(view);
        if (!group || group->front() == view) tabs.push_back(view);
    }
    return tabs;
}

// True for each view of the "views" list, also for one that shares its group's tab: in the example
// of ViewTabs it holds for C, though C is not among the tabs. Views listed without a tab give
// false.
bool ScreenDef::HasTabFor(std::string_view view) const {
    return std::find(views.begin(), views.end(), view) != views.end();
}

// Screens are stored by value, so the pointer is good as long as screens_ does not change, which
// in Load it does until the last screen is read.
const ScreenDef* Definitions::FindScreen(std::string_view name) const {
    for (const ScreenDef& screen : screens_) {
        if (screen.name == name) return &screen;
    }
    return nullptr;
}

// Used by Load while it is still filling the set, so it sees just the components stored so far.
// The pointer lasts as long as the Definitions object keeps the component, even when the vector
// grows.
const BusCompDef* Definitions::FindBusComp(std::string_view name) const {
    for (const auto& busComp : busComps_) {
        if (busComp->name == name) return busComp.get();
    }
    return nullptr;
}

const BusObjDef* Definitions::FindBusObj(std::string_view name) const {
    for (const auto& busObj : busObjs_) {
        if (busObj->name == name) return busObj.get();
    }
    return nullptr;
}

// Null for an unknown name; Load uses that to refuse drill-downs that lead nowhere.
const ViewDef* Definitions::FindView(std::string_view name) const {
    for (const auto& view : views_) {
        if (view->name == name) return view.get();
    }
    return nullptr;
}

}  // namespace sample
