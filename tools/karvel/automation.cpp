// The session as a test tool drives it: the page restarted for the tool, which attaches itself to the
// application the page made (SetCAS) and switches recording on; the client's objects found through the
// automation tree from that application and read or driven through IKXAutomation; the recorder events the
// tool was told; and the application's state dump written beside the pictures.
#include "automation.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "session.h"
#include "step_text.h"

namespace karvel {
namespace {

// The requests the steps name, without their "REQID_" prefix.
constexpr std::array<std::pair<std::string_view, AUTO_REQID>, 47> kRequests{{
    {"NULL", REQID_NULL},
    {"PROCESSACCELERATOR", REQID_PROCESSACCELERATOR},
    {"NAVCONTROL_GOTOSCREEN", REQID_NAVCONTROL_GOTOSCREEN},
    {"NAVCONTROL_GOTODETAILVIEW", REQID_NAVCONTROL_GOTODETAILVIEW},
    {"NAVCONTROL_GOTOVIEW", REQID_NAVCONTROL_GOTOVIEW},
    {"SETFOCUS", REQID_SETFOCUS},
    {"BUTTONCLICK", REQID_BUTTONCLICK},
    {"CLEARFOCUS", REQID_CLEARFOCUS},
    {"SETVALUE", REQID_SETVALUE},
    {"SHOWPOPUP", REQID_SHOWPOPUP},
    {"CANCELPOPUP", REQID_CANCELPOPUP},
    {"CLOSEPOPUP", REQID_CLOSEPOPUP},
    {"SELECTLOVITEM", REQID_SELECTLOVITEM},
    {"SETROWFOCUS", REQID_SETROWFOCUS},
    {"SELECTROW", REQID_SELECTROW},
    {"SORTCOLUMN", REQID_SORTCOLUMN},
    {"SETCELLFOCUS", REQID_SETCELLFOCUS},
    {"SCROLLUP", REQID_SCROLLUP},
    {"SCROLLDOWN", REQID_SCROLLDOWN},
    {"DRILLDOWNCOL", REQID_DRILLDOWNCOL},
    {"NEXTROW", REQID_NEXTROW},
    {"PREVROW", REQID_PREVROW},
    {"ENTER_KEY", REQID_ENTER_KEY},
    {"ENTER_KEY_END", REQID_ENTER_KEY_END},
    {"DOUBLE_CLICK", REQID_DOUBLE_CLICK},
    {"ARROW_KEY", REQID_ARROW_KEY},
    {"SCROLLLEFT", REQID_SCROLLLEFT},
    {"SCROLLRIGHT", REQID_SCROLLRIGHT},
    {"SCROLLMONTHNEXT", REQID_SCROLLMONTHNEXT},
    {"SCROLLMONTHPREV", REQID_SCROLLMONTHPREV},
    {"SELECTDAY", REQID_SELECTDAY},
    {"SELECTMONTH", REQID_SELECTMONTH},
    {"SELECTYEAR", REQID_SELECTYEAR},
    {"SETTIME", REQID_SETTIME},
    {"SELECTTIMEZONE", REQID_SELECTTIMEZONE},
    {"FUN_PRINT", REQID_FUN_PRINT},
    {"OPENMENU", REQID_OPENMENU},
    {"CLOSEMENU", REQID_CLOSEMENU},
    {"SELECTMENUITEM", REQID_SELECTMENUITEM},
    {"GOTOITEM", REQID_GOTOITEM},
    {"CHARTDRILLDOWN", REQID_CHARTDRILLDOWN},
    {"EXECUTETHREADBARLINK", REQID_EXECUTETHREADBARLINK},
    {"EXPANDITEM", REQID_EXPANDITEM},
    {"COLLAPSEITEM", REQID_COLLAPSEITEM},
    {"SELECTITEM", REQID_SELECTITEM},
    {"GOTONEXTPAGE", REQID_GOTONEXTPAGE},
    {"GOTOPREVPAGE", REQID_GOTOPREVPAGE},
}};

// The date popup's requests, which a field passes on to its popup as they are: their one argument is the
// parameter itself, not an array of arguments.
bool TakesOneValue(AUTO_REQID request) {
    // The range test rests on the enum values from REQID_SCROLLMONTHNEXT to REQID_SELECTTIMEZONE
    // lying together with only the popup's requests between them. A request inserted into that
    // stretch would silently change to the bare-value form. REQID_ARROW_KEY lies outside the range
    // and is therefore tested by itself.
    return (request >= REQID_SCROLLMONTHNEXT && request <= REQID_SELECTTIMEZONE) ||
           request == REQID_ARROW_KEY;
}

// An empty text gives no parts at all, which callers read as "no arguments" or "no names". Empty
// parts inside a text are kept, since positions matter: "a||b" gives "a", "" and "b", and "a|"
// gives "a" and "". The loop has no end condition because the last part, where find answers npos,
// returns from within it.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// An argument of a request or a property: "#2" is the number 2, anything else a text.
VARIANT Argument(const std::string& argument) {
    // A "#" whose rest does not parse as a number is not an error: the argument falls through to
    // the text branch with its "#" still in front, so "#abc" is sent as the text "#abc".
    const std::optional<int32_t> number =
        argument.starts_with('#') ? platform::ParseInt32(U16(argument.substr(1))) : std::nullopt;
    return number ? VARIANT(*number) : VARIANT(BSTR(U16(argument)));
}

// The arguments of a request or a property ("|" between them in a step) as an array.
VARIANT ArgumentArray(const std::vector<std::string>& arguments) {
    // The elements are VARIANTs, so numbers and texts can stand side by side: "Name|#0" becomes a
    // text at index 0 and the number 0 at index 1. The array is sized up front, and index then
    // runs over it in the order of the step.
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(arguments.size()));
    int32_t index = 0;
    for (const std::string& argument : arguments)
        (void)array.PutElement({index++}, Argument(argument));
    return VARIANT(std::move(array));
}

// "Name=Value" pairs, "|" between them.
std::optional<std::vector<std::pair<std::u16string, std::u16string>>> Pairs(std::string_view text) {
    // The split is at the first "=", so a value may contain more of them: "A=1|B=x=y" gives A with
    // "1" and B with "x=y". One piece without "=" rejects the whole text with nullopt, whereas an
    // empty text is valid and gives an empty list.
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (const std::string& pair : Split(text, '|')) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos) return std::nullopt;
        pairs.emplace_back(U16(pair.substr(0, equals)), U16(pair.substr(equals + 1)));
    }
    return pairs;
}

// Writes pairs back in the notation that Pairs reads, so that a failed step shows its arguments
// the way the step file has them.
std::u16string PairsText(const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
    std::u16string text;
    for (const auto& [name, value] : pairs)
        text += (text.empty() ? u"" : u"|") + name + u"=" + value;
    return text;
}

// Used for the message of a failed ExpectRecorded. Two events come out as, for example, "SETFOCUS
// by Name; SETVALUE by Name (A=1)", and an empty list as "none", so the sentence around it stays
// readable.
std::u16string EventsText(const std::vector<RecordedEvent>& events) {
    std::u16string text;
    for (const RecordedEvent& event : events) {
        text += (text.empty() ? u"" : u"; ") + U16(RequestName(event.request)) + u" by " + event.objectName;
        if (!event.arguments.empty()) text += u" (" + PairsText(event.arguments) + u")";
    }
    return text.empty() ? u"none" : text;
}

// The request a tool's step names; nullopt with `error` when no tool is attached or the name is unknown.
std::optional<AUTO_REQID> StepRequest(bool toolAttached, std::string_view name, std::string& error) {
    // The name is looked up first, but a missing tool is reported before an unknown name, and the
    // result is withheld in both cases. The callers need only one test: a nullopt means that error
    // has been filled in.
    const std::optional<AUTO_REQID> request = RequestByName(name);
    if (!toolAttached) {
        error = "no test tool is attached: start-automation first";
    } else if (!request) {
        error = "unknown automation request " + Quote(name);
    }
    return toolAttached ? request : std::nullopt;
}

// The dump's rows as text, one a line, indented by depth: the member's type, its name and its value.
void WriteDumpRows(const CKXAxPropertySet& row, int depth, std::ostream& out) {
    // A row without an "ID" property leaves this empty and is written with its type alone. The
    // separators before the name and before the value appear only when there is something to
    // separate, so a member at depth 1 reads, for example, "    Type m_name = value".
    std::u16string id;
    (void)row.GetProperty(u"ID", id);
    const std::u16string value = row.GetValue();
    out << std::string(static_cast<size_t>(depth) * 4, ' ') << U8(row.GetType()) << (id.empty() ? "" : " ")
        << U8(id) << (value.empty() ? "" : " = ") << U8(value) << "\n";
    for (int i = 0; i < row.GetChildCount(); ++i)
        WriteDumpRows(*row.GetConstChild(i), depth + 1, out);
}

// The kinds of object a tool's object spy asks each object for, with the names it writes for them.
// A control's parts are left out: asking a currency field for them opens its popup.
constexpr std::array<std::pair<AUTO_OBJECTTYPE, std::string_view>, 13> kChildTypes{{
    {OBJTYPE_MENU, "menu"},
    {OBJTYPE_TOOLBAR, "toolbar"},
    {OBJTYPE_NAVCONTROL, "navigation control"},
    {OBJTYPE_VIEW, "view"},
    {OBJTYPE_APPLET, "applet"},
    {OBJTYPE_CONTROL, "control"},
    {OBJTYPE_LISTCONTROL, "list"},
    {OBJTYPE_TREECONTROL, "tree"},
    {OBJTYPE_CHARTCONTROL, "chart"},
    {OBJTYPE_THREADBAR, "thread bar"},
    {OBJTYPE_EXTOBJECT, "outside object"},
    {OBJTYPE_PLAYBARCONTROL, "playbar"},
    {OBJTYPE_ALPHATABCONTROL, "letter tabs"},
}};

// What an object spy shows of one object and, indented below it, of its children: each property the object
// lists with its value, its error state, and whether it names its parent. Answers the number of objects.
int WriteAutomationTree(IKXAutomation& object, std::string_view kind, int depth, std::ostream& out) {
    // Four spaces for each level, so the nesting can be read from the left edge. The lines about
    // the object itself stand two further in, between its own heading and the headings of its
    // children.
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    // The properties come as rows of a name and its value.
    VARIANT all;
    // Only the names are taken from the listing. Each value is read again below through
    // GetProperty, so the tree shows what a tool would get by asking for the property, including
    // the result code when the listed property cannot be read.
    std::vector<std::u16string> properties;
    const HRESULT listed = object.GetAllProperties(&all);
    const SAFEARRAY* rows = SUCCEEDED(listed) ? all.parray() : nullptr;
    // The bounds start as an empty range, 0 to -1, and parray is asked for only if the call
    // succeeded. A missing array, one that is not two-dimensional or one whose bounds cannot be
    // read therefore leaves the list of properties empty instead of indexing into nothing.
    int32_t first = 0;
    int32_t last = -1;
    if (rows && rows->Dimensions() == 2 && SUCCEEDED(rows->GetLBound(1, &first)) &&
        SUCCEEDED(rows->GetUBound(1, &last))) {
        // The name is in the first column, whose index is the lower bound of the second dimension
        // and not necessarily 0. Bounds are given per dimension counted from 1, while GetElement
        // takes the row and the column together.
        int32_t column = 0;
        (void)rows->GetLBound(2, &column);
        for (int32_t row = first; row <= last; ++row) {
            VARIANT property;
            if (SUCCEEDED(rows->GetElement({row, column}, &property)))
                properties.push_back(ValueText(property));
        }
    }
    VARIANT name;
    (void)object.GetProperty(BSTR(u"Name"), VARIANT(), 0, &name);
    out << indent << kind << " " << U8(ValueText(name)) << "\n";
    // Appears only when the listing call itself failed. An object that answers with an empty list
    // gets its heading and no such line.
    if (FAILED(listed)) out << indent << "  (lists no properties: " << HResultText(listed) << ")\n";
    for (const std::u16string& property : properties) {
        VARIANT value;
        const HRESULT hr = object.GetProperty(BSTR(property), VARIANT(), 0, &value);
        out << indent << "  " << U8(property) << " = "
            << (SUCCEEDED(hr) ? U8(ValueText(value)) : "(" + HResultText(hr) + ")") << "\n";
    }
    // The text is asked for only when there is a code other than 0, so an object without an error
    // adds no line.
    int16_t code = 0;
    BSTR text;
    if (SUCCEEDED(object.GetLastErrorCode(&code)) && code != 0 && SUCCEEDED(object.GetLastErrorText(&text)))
        out << indent << "  last error " << code << ": " << U8(text.Text()) << "\n";
    // The error flag belongs to another interface, which an object need not have. One that refuses
    // the query is passed over without a line, just like one that reports no errors.
    platform::ComPtr<IKXObjectBase> base;
    VARIANT_BOOL errors = VARIANT_FALSE;
    if (SUCCEEDED(object.QueryInterface(IKXObjectBase::kIid, reinterpret_cast<void**>(base.Receive()))) &&
        SUCCEEDED(base->HasErrorMsg(&errors)) && errors == VARIANT_TRUE)
        out << indent << "  has errors\n";
    // The application is the root, at depth 0, and is not expected to have a parent. For every
    // object below it, both a failed call and a successful one that hands back nothing are noted.
    platform::ComPtr<IKXAutomation> parent;
    if (depth > 0 && (FAILED(object.GetParent(parent.Receive())) || !parent))
        out << indent << "  (names no parent)\n";

    // Starts at 1 for the object itself and takes in the count of each subtree, so the outermost
    // call answers the total that AutoWalk checks.
    int count = 1;
    // The deepest objects of the client (a control's parts) sit four levels below the application.
    if (depth >= 5) return count;
    // Each kind is asked for in turn, and a kind the object refuses is skipped without a line. The
    // names arrive joined by "|" through ValueText and are split again here; an empty answer gives
    // no names and so no children. Children that are listed but cannot be fetched are neither
    // written nor counted.
    for (const auto& [type, typeName] : kChildTypes) {
        VARIANT children;
        if (FAILED(object.GetChildNames(type, &children))) continue;
        for (const std::string& childName : Split(U8(ValueText(children)), '|')) {
            platform::ComPtr<IKXAutomation> child;
            if (SUCCEEDED(object.GetChild(type, BSTR(U16(childName)), child.Receive())) && child)
                count += WriteAutomationTree(*child, typeName, depth + 1, out);
        }
    }
    return count;
}

}  // namespace

// Only notes that the call came, which Unloaded then answers. The recorded events stay, so they
// can still be read afterwards.
HRESULT TestTool::OnUnload() {
    unloaded_ = true;
    return S_OK;
}

// The object pointer is used during the call and not kept; what later steps need is copied into
// the event. A missing object, or one that does not give its name, still produces an event, with
// an empty name, and the answer is S_OK in every case.
HRESULT TestTool::OnRecorderEvent(AUTO_REQID request, IKXAutomation* object, AUTO_OBJECTTYPE objectType,
                                  IKXPropertySet* arguments) {
    RecordedEvent event{request, objectType, {}, {}};
    VARIANT name;
    if (object && SUCCEEDED(object->GetProperty(BSTR(u"Name"), VARIANT(), 0, &name)))
        event.objectName = ValueText(name);
    if (const CKXAxPropertySet* set = arguments ? CKXCoPropertySet::GetDataFromCOM(arguments) : nullptr) {
        // EnumProperties is driven by its first argument: true begins the enumeration, and false,
        // set after each round, moves it on until it answers false. The pairs are stored in the
        // order in which they come.
        std::u16string key;
        std::u16string value;
        for (bool first = true; set->EnumProperties(first, key, value); first = false)
            event.arguments.emplace_back(key, value);
    }
    events_.push_back(std::move(event));
    return S_OK;
}

std::optional<RecordedEvent> TestTool::TakeEvent(
    AUTO_REQID request, std::u16string_view objectName,
    const std::vector<std::pair<std::u16string, std::u16string>>& expected) {
    // The search starts at the read position, not at the beginning, so an event is matched at most
    // once and two equal events satisfy two steps. With read_ at 1 and a match at index 3, read_
    // becomes 4, and the events at 1 and 2 can no longer be matched. Steps must therefore expect
    // events in the order they were recorded.
    for (size_t i = read_; i < events_.size(); ++i) {
        const RecordedEvent& event = events_[i];
        if (event.request != request || event.objectName != objectName) continue;
        // The expected pairs need only be among the event's arguments, in any order, with name and
        // value both equal. An empty expectation is met by every event of that request and object.
        const bool holdsAll = std::all_of(expected.begin(), expected.end(), [&](const auto& pair) {
            return std::find(event.arguments.begin(), event.arguments.end(), pair) != event.arguments.end();
        });
        if (!holdsAll) continue;
        read_ = i + 1;
        return event;
    }
    // Without a match the read position has not moved, so the same events remain open to the next
    // step.
    return std::nullopt;
}

// The comparison is exact, in case as well: "SETFOCUS" is found, "setfocus" and "REQID_SETFOCUS"
// are not.
std::optional<AUTO_REQID> RequestByName(std::string_view name) {
    for (const auto& [known, request] : kRequests)
        if (known == name) return request;
    return std::nullopt;
}

// The reverse look-up in the same table. A request that the table lacks comes out as its number,
// so an unexpected event can still be named in a message.
std::string RequestName(AUTO_REQID request) {
    for (const auto& [name, known] : kRequests)
        if (known == request) return std::string(name);
    return std::to_string(static_cast<int>(request));
}

// A maintainer changing a form here changes what the steps must write, since AutoExpect compares
// this text exactly. The listings of child names and the tree file are built from it too.
std::u16string ValueText(const VARIANT& value) {
    switch (value.vt()) {
        case VT_EMPTY:
            return {};
        case VT_BSTR:
            return std::u16string(value.bstrVal().Text());
        case VT_BOOL:
            return value.boolVal() ? u"TRUE" : u"FALSE";
        case VT_I2:
            return platform::ToU16(value.iVal());
        case VT_I4:
            return platform::ToU16(value.lVal());
        default:
            break;
    }
    // Whatever is neither a plain value above nor an array is converted to text by
    // VariantChangeType. If that fails, the type's number in angle brackets stands in for the
    // value, so the answer is visibly different from an empty one.
    const SAFEARRAY* array = value.parray();
    if (!array) {
        VARIANT text;
        return SUCCEEDED(VariantChangeType(&text, value, VT_BSTR))
                   ? std::u16string(text.bstrVal().Text())
                   : u"<" + platform::ToU16(value.vt()) + u">";
    }
    // An empty range to begin with, so an array whose bounds cannot be read gives an empty text.
    int32_t lower = 0;
    int32_t upper = -1;
    (void)array->GetLBound(1, &lower);
    (void)array->GetUBound(1, &upper);
    std::u16string text;
    for (int32_t i = lower; i <= upper; ++i) {
        // A one-dimensional array is joined item by item, and each item goes through ValueText
        // again, so numbers and truth values inside it take the same forms as single ones.
        if (array->Dimensions() == 1) {
            VARIANT item;
            (void)array->GetElement({i}, &item);
            text += (i == lower ? u"" : u"|") + ValueText(item);
            continue;
        }
        // For two dimensions the first index is the row. The rows {Name, A} and {Caption, B}
        // become "Name|A;Caption|B". The separators are placed by comparing with the lower bound
        // rather than with 0, since an array may start elsewhere.
        int32_t columnLower = 0;
        int32_t columnUpper = -1;
        (void)array->GetLBound(2, &columnLower);
        (void)array->GetUBound(2, &columnUpper);
        text += i == lower ? u"" : u";";
        for (int32_t j = columnLower; j <= columnUpper; ++j) {
            VARIANT item;
            (void)array->GetElement({i, j}, &item);
            text += (j == columnLower ? u"" : u"|") + ValueText(item);
        }
    }
    return text;
}

// ----- The session's automation steps -----

platform::ComPtr<IKXApp> Session::AppObject() {
    // Looked up anew on each call and not kept, because StartAutomation loads another page and
    // with it another application. A missing frame, document or element and an object without the
    // interface all end as an empty pointer, so callers have one thing to test.
    platform::Window* app = AppFrame();
    platform::Element* object =
        app && app->GetDocument() ? app->GetDocument()->GetElementById(u"K_App") : nullptr;
    platform::ComPtr<IKXApp> face;
    if (object) (void)platform::QueryInterfaceTo(object->HostedObject(), &face);
    return face;
}

// An empty answer means success, as in the other steps here; any other text is the failure to
// report. The order is fixed: load the page, wait until it holds, attach the tool, switch
// recording on, and only then let the application start.
std::string Session::StartAutomation() {
    if (!AppObject()) return "the page has no application: sign on first";
    // The start address for a test tool: the engine's page holds the application's start until the tool
    // has attached itself.
    const std::string url =
        startUrl_ + (startUrl_.find('?') == std::string::npos ? "?" : "&") + "ZORTestAutomation=1";
    // The parameter is joined with "&" when the address already has a query: "page?a=1" becomes
    // "page?a=1&ZORTestAutomation=1", while "page" becomes "page?ZORTestAutomation=1".
    browser_->Navigate(browser_->Top(), U16(url), false);
    // Asked again and again by WaitFor, so the frame is fetched inside, as it may be missing while
    // the page loads. The script must answer a real boolean that is true; an error or another type
    // counts as not ready yet.
    const auto waiting = [this] {
        platform::Window* app = AppFrame();
        VARIANT answer;
        return app &&
               SUCCEEDED(app->execScript(BSTR(u"top.ZORWaitsForTestTool === true && !window.ZORStarted"),
                                         BSTR(u"JavaScript"), &answer)) &&
               answer.vt() == VT_BOOL && answer.boolVal() == VARIANT_TRUE;
    };
    if (!WaitFor(waiting)) return "the start page for a test tool did not load";

    const platform::ComPtr<IKXApp> app = AppObject();
    platform::ComPtr<TestTool> tool;
    // Each call runs only if the one before it succeeded, with E_FAIL standing in for a missing
    // application, so the single test below covers the whole chain and reports the first result
    // that failed.
    HRESULT hr = app ? platform::CreateComObject(&tool) : E_FAIL;
    if (SUCCEEDED(hr)) hr = app->SetCAS(static_cast<IDispatch*>(tool.Get()));
    if (SUCCEEDED(hr)) hr = app->EnableRecording(VARIANT_TRUE);
    if (FAILED(hr)) return "the application refused the test tool (" + HResultText(hr) + ")";
    // Kept only once the application has accepted the tool and recording is on. The other steps
    // take a set testTool_ as the sign that a tool is attached.
    testTool_ = tool;
    VARIANT started;
    if (FAILED(AppFrame()->execScript(BSTR(u"ZORStartForTestTool()"), BSTR(u"JavaScript"), &started)) ||
        !WaitFor([this] { return Started(); }))
        return "the application did not start for the test tool";
    Settle();
    return {};
}

platform::ComPtr<IKXAutomation> Session::FindAutomation(std::string_view path, std::string& error) {
    // The cursor of the walk: it starts at the application and is moved one level down by each
    // successful child call, so the calls must follow the order of the tree.
    platform::ComPtr<IKXAutomation> found;
    const platform::ComPtr<IKXApp> app = AppObject();
    if (!app || FAILED(app.As(&found))) {
        error = "the page has no application";
        return {};
    }
    const std::vector<std::string> parts = Split(path, '/');
    // One part names a child of the application, two a control in an applet, and three a part of
    // that control. An empty path splits into no parts and is refused here too.
    if (parts.empty() || parts.size() > 3) {
        error =
            "the object " + Quote(path) + " is neither NAVCONTROL, APPLET/CONTROL nor APPLET/CONTROL/PART";
        return {};
    }
    // Moves found to the named child and tells whether there was one. On failure it fills in error
    // and leaves found empty, so nothing may be asked of found after a false answer.
    const auto child = [&](AUTO_OBJECTTYPE type, std::string_view name) {
        platform::ComPtr<IKXAutomation> next;
        const HRESULT hr = found->GetChild(type, BSTR(U16(name)), next.Receive());
        if (FAILED(hr) || !next) error = "no automation object " + Quote(name) + " (" + HResultText(hr) + ")";
        found = next;
        return static_cast<bool>(found);
    };
    // The application's own children are its navigation controls, its menu bar ("KarvMenu"), its toolbar
    // ("Application") and its thread bar ("KarvThreadbar"); an applet's are found in the main view.
    if (parts.size() == 1) {
        // The kinds are probed by their lists of names, not by GetChild, because a failed child
        // call would set error and lose the application as the starting point.
        for (const AUTO_OBJECTTYPE type :
             {OBJTYPE_NAVCONTROL, OBJTYPE_MENU, OBJTYPE_TOOLBAR, OBJTYPE_THREADBAR}) {
            VARIANT names;
            if (FAILED(found->GetChildNames(type, &names))) continue;
            const std::vector<std::string> known = Split(U8(ValueText(names)), '|');
            if (std::find(known.begin(), known.end(), parts[0]) != known.end())
                return child(type, parts[0]) ? found : nullptr;
        }
        // When no list contains the name, it is asked for as a navigation control, and a failure
        // of that call supplies the error message.
        return child(OBJTYPE_NAVCONTROL, parts[0]) ? found : nullptr;
    }
    // The view is asked for with an empty name, and the applet is then looked up beneath it. If
    // the view fails, the applet is not asked for, so error names the level at which the walk
    // stopped.
    if (!child(OBJTYPE_VIEW, "") || !child(OBJTYPE_APPLET, parts[0])) return {};
    // An applet's list and tree go by these names, its chart by the chart's name.
    const AUTO_OBJECTTYPE type = parts[1] == "KarvList"   ? OBJTYPE_LISTCONTROL
                                 : parts[1] == "KarvTree" ? OBJTYPE_TREECONTROL
                                                          : OBJTYPE_CONTROL;
    if (type == OBJTYPE_CONTROL) {
        platform::ComPtr<IKXAutomation> chart;
        if (SUCCEEDED(found->GetChild(OBJTYPE_CHARTCONTROL, BSTR(U16(parts[1])), chart.Receive())) && chart)
            return parts.size() == 2 ? chart : nullptr;
    }
    if (!child(type, parts[1])) return {};
    // A control's own part: the list's in-place editor, a currency popup's field.
    return parts.size() == 2 || child(OBJTYPE_SUBCONTROL, parts[2]) ? found : nullptr;
}

std::string Session::AutoExpect(std::string_view object, std::string_view property, std::string_view value) {
    if (!testTool_) return "no test tool is attached: start-automation first";
    std::string error;
    const platform::ComPtr<IKXAutomation> target = FindAutomation(object, error);
    if (!target) return error;
    // A property's arguments follow its name in brackets: "CellValue(Name|#0)".
    std::string_view name = property;
    VARIANT arguments;
    int16_t count = 0;
    // In "CellValue(Name|#0)" the bracket is at 9 and the length is 18, so the name is the first 9
    // characters and the arguments are the 18 - 9 - 2 = 7 between the brackets: "Name|#0", two
    // items. Without a closing bracket at the very end the whole text is taken as the name.
    if (const size_t open = property.find('('); open != std::string_view::npos && property.ends_with(')')) {
        name = property.substr(0, open);
        const std::vector<std::string> items =
            Split(property.substr(open + 1, property.size() - open - 2), '|');
        arguments = ArgumentArray(items);
        count = static_cast<int16_t>(items.size());
    }
    VARIANT answer;
    const HRESULT hr = target->GetProperty(BSTR(U16(name)), arguments, count, &answer);
    if (FAILED(hr)) return "the property " + Quote(name) + " cannot be read (" + HResultText(hr) + ")";
    // The comparison is between texts and exact, so a truth value must be written "TRUE" or
    // "FALSE" and a number in plain decimal.
    const std::u16string shown = ValueText(answer);
    if (shown != U16(value)) return "the property " + Quote(property) + " is " + Quote(U8(shown));
    return {};
}

std::string Session::AutoRequest(std::string_view object, std::string_view request,
                                 std::string_view arguments) {
    std::string error;
    const std::optional<AUTO_REQID> id = StepRequest(static_cast<bool>(testTool_), request, error);
    if (!id) return error;
    const platform::ComPtr<IKXAutomation> target = FindAutomation(object, error);
    if (!target) return error;
    const std::vector<std::string> items = Split(arguments, '|');
    VARIANT result;
    VARIANT parameter;
    // The date popup's requests get the value bare, while the others get an array even for a
    // single argument: "#5" goes to SELECTDAY as the number 5, but to SELECTROW as an array
    // holding 5. Without arguments the parameter stays an empty VARIANT.
    if (TakesOneValue(*id) && items.size() == 1) {
        parameter = Argument(items[0]);
    } else if (!items.empty()) {
        parameter = ArgumentArray(items);
    }
    // The result is looked at only after Settle, which therefore runs for a refused request as
    // well as for a handled one.
    const HRESULT hr = target->HandleAutoRequest(*id, parameter, &result);
    Settle();
    if (FAILED(hr)) return "the request was refused (" + HResultText(hr) + ")";
    return {};
}

std::string Session::ExpectRecorded(std::string_view object, std::string_view request,
                                    std::string_view arguments) {
    std::string error;
    const std::optional<AUTO_REQID> id = StepRequest(static_cast<bool>(testTool_), request, error);
    if (!id) return error;
    const auto expected = Pairs(arguments);
    if (!expected) return "the arguments " + Quote(arguments) + " are not NAME=VALUE pairs";
    // An event holds only the name its object gave itself, so only the last part of the path is
    // compared: "Applet/Name" looks for "Name". The parts before it serve the reader of the step.
    const std::vector<std::string> parts = Split(object, '/');
    const std::u16string name = U16(parts.empty() ? std::string() : parts.back());
    // A copy made before the match. If TakeEvent finds nothing, the message lists exactly the
    // events it searched.
    const std::vector<RecordedEvent> unread = testTool_->Unread();
    if (!testTool_->TakeEvent(*id, name, *expected))
        return "the test tool was not told of " + std::string(request) + " by " + Quote(U8(name)) +
               (expected->empty() ? "" : " with " + U8(PairsText(*expected))) + "; it was told of " +
               U8(EventsText(unread));
    return {};
}

std::string Session::AutoWalk(std::string_view name) {
    if (!testTool_) return "no test tool is attached: start-automation first";
    platform::ComPtr<IKXAutomation> app;
    if (const platform::ComPtr<IKXApp> object = AppObject(); !object || FAILED(object.As(&app)))
        return "the page has no application";
    // The tree is collected in memory first, so a walk that finds too few objects leaves no file
    // behind.
    std::ostringstream tree;
    const int objects = WriteAutomationTree(*app, "application", 0, tree);
    // The application, its main view and an applet at the least.
    if (objects < 3) return "the automation tree shows " + std::to_string(objects) + " objects only";
    const std::filesystem::path file =
        saveFolder_ / std::filesystem::path(SafePictureName(name)).replace_extension(".txt");
    std::ofstream out(file, std::ios::binary);
    out << tree.str();
    // Closing writes out what is still buffered, and a failure there shows in the stream's state.
    // The test must therefore come after the close, not before it.
    out.close();
    if (!out) return "the automation tree cannot be written to " + file.string();
    Settle();
    return {};
}

// Needs no test tool, only an application in the page. The file takes the same form of name as
// AutoWalk's, so a walk and a dump given the same name share one file, and the later replaces the
// earlier.
std::string Session::DumpState(std::string_view name) {
    const platform::ComPtr<IKXApp> app = AppObject();
    if (!app) return "the page has no application: sign on first";
    platform::ComPtr<IKXPropertySet> dump;
    const HRESULT hr = app->DumpState(dump.Receive());
    const CKXAxPropertySet* rows = dump ? CKXCoPropertySet::GetDataFromCOM(dump.Get()) : nullptr;
    if (FAILED(hr) || !rows) return "the application gave no state dump (" + HResultText(hr) + ")";
    // The dump must hold exactly one top row, the application itself. With any other number state
    // stays null, which the next test turns into a failure.
    const CKXAxPropertySet* state = rows->GetChildCount() == 1 ? rows->GetConstChild(0) : nullptr;
    std::u16string firstId;
    // The conditions are ordered so that each guards the next: the first child is touched only
    // once the row is known to exist, to be of the right type and to have children.
    if (!state || state->GetType() != u"CKXAxApp" || state->GetChildCount() == 0 ||
        !state->GetConstChild(0)->GetProperty(u"ID", firstId) || firstId != u"m_name")
        return "the state dump does not start with the application's name";

    // Named as a picture would be, so that no name leaves the folder.
    const std::filesystem::path file =
        saveFolder_ / std::filesystem::path(SafePictureName(name)).replace_extension(".txt");
    // The file is opened only after the dump has passed the checks above, so a rejected dump does
    // not overwrite an earlier one.
    std::ofstream out(file, std::ios::binary);
    WriteDumpRows(*state, 0, out);
    out.close();
    if (!out) return "the state dump cannot be written to " + file.string();
    return {};
}

}  // namespace karvel
