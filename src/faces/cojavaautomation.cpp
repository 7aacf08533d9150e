/*
 * Carries automation between a test tool, a Java applet and the application.
 * SetAutomationProperties comes first: it derives the applet's kind from its class name, and that
 * kind selects the rows of two constant tables, actions and properties, that apply. A tool's
 * request is looked up there, its strings are paired with the row's argument names, and AskApplet
 * sends both as one encoded property set to a single applet method. In the other direction,
 * FireRecorderEventByName turns an action's name into the request id that would play it back. An
 * applet reply starting with "!" is an error, whose text is kept for GetLastErrorText.
 */
#include "faces/cojavaautomation.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "faces/cofacerules.h"
#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/cmcomcro.h"
#include "foundation/copropertyset.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safearray.h"

namespace {

using Kind = CoJavaAutomation::Kind;
using Names = std::array<std::u16string_view, 3>;

// Searched in two directions: SetAutomationProperties finds the kind by class name, and
// GetProperty finds the display name by kind.
struct AppletKind {
    Kind kind;
    // Compared exactly, case and the ".class" ending included, with the code passed to
    // SetAutomationProperties.
    std::u16string_view code;
    std::u16string_view name;
};

// A kind should have one row, as the search by kind stops at the first. Unknown has none, which
// makes the Name property fall back to the name the page gave.
constexpr AppletKind kKinds[] = {
    {Kind::FlowChart, u"com.karvel.applets.flowchart.CKXFlowChartApplet.class", u"FlowChart"},
    {Kind::FunnelChart, u"com.karvel.applets.funnelchart.FunnelChartApplet.class", u"FunnelChart"},
    {Kind::RulesDesigner, u"com.karvel.applets.rulesdesigner.CKXRulesDesignerApplet.class", u"RulesDesigner"},
};

// One action of an applet: the name it records under and the request a test tool plays back, with the
// names of its positional arguments.
struct Action {
    AUTO_REQID id;
    // Part of the key, because a name alone is ambiguous: "Print" exists for the flow chart and
    // for the funnel chart, with different request ids.
    Kind kind;
    // Also the method name sent to the applet on playback, so it must be spelled as the applet
    // expects it.
    std::u16string_view name;
    // The order is that of the tool's array, and unused places stay empty. For Add_Shape, the
    // strings "7", "2", "r" become shpId=7, frId=2 and rect=r.
    Names args;
    // Must equal the number of names filled in `args`, at most three. Unless `anyCount` is set, a
    // request with another number of strings is refused.
    uint8_t argCount;
    bool anyCount = false;  // the alignments and sizings take whatever they are given and use none of it
};

// Argument lists shared by several rows; changing one changes what is sent for all the actions
// that use it.
constexpr Names kNone{};
constexpr Names kSel{u"sel"};
constexpr Names kShape{u"shpId", u"frId", u"rect"};
constexpr Names kMove{u"sel", u"pt", u"ctrl"};

// Read by name when recording and by id when playing back, so one row serves both directions.
// Within a kind the first match wins, so a repeated name or id would hide the later row.
constexpr Action kActions[] = {
    {REQID_FLO_ADD_CONNECTOR, Kind::FlowChart, u"Add_Connector", kShape, 3},
    {REQID_FLO_SELECTION_CHANGED, Kind::FlowChart, u"selChanged", kNone, 0},
    {REQID_FLO_ADD_SHAPE, Kind::FlowChart, u"Add_Shape", kShape, 3},
    {REQID_FLO_DELETE_OBJECT, Kind::FlowChart, u"Delete", kSel, 1},
    {REQID_FLO_DOUBLE_CLICK, Kind::FlowChart, u"dblClk", kSel, 1},
    {REQID_FLO_GRID_TOGGLE, Kind::FlowChart, u"Grid", kNone, 0},
    {REQID_FLO_MOVE_OBJECT, Kind::FlowChart, u"move", kMove, 3},
    {REQID_FLO_SELECT_OBJECT, Kind::FlowChart, u"select_object", {u"xloc", u"yloc"}, 2},
    {REQID_FLO_CONNECT_SHAPE, Kind::FlowChart, u"Connect_Shape", {u"pt", u"ptPos"}, 2},
    {REQID_FLO_PRINT, Kind::FlowChart, u"Print", kNone, 0},
    {REQID_FLO_SNAPTOGRID, Kind::FlowChart, u"SnapToGrid", kNone, 0},
    {REQID_FLO_ZOOM, Kind::FlowChart, u"Zoom", {u"value"}, 1},
    {REQID_FLO_HOTSPOTS, Kind::FlowChart, u"HotSpots", kNone, 0},
    {REQID_FLO_AUTOSIZE, Kind::FlowChart, u"AutoSizePage", kNone, 0},
    {REQID_FLO_SIZEDEFAULT, Kind::FlowChart, u"SetDefaultSize", kNone, 0},
    {AUTO_REQID{87}, Kind::FlowChart, u"MoveRight1", kSel, 1},
    {AUTO_REQID{88}, Kind::FlowChart, u"MoveLeft1", kSel, 1},
    {AUTO_REQID{89}, Kind::FlowChart, u"MoveUp1", kSel, 1},
    {AUTO_REQID{90}, Kind::FlowChart, u"MoveDown1", kSel, 1},
    {AUTO_REQID{91}, Kind::FlowChart, u"MoveRight", kSel, 1},
    {AUTO_REQID{92}, Kind::FlowChart, u"MoveLeft", kSel, 1},
    {AUTO_REQID{93}, Kind::FlowChart, u"MoveUp", kSel, 1},
    {AUTO_REQID{94}, Kind::FlowChart, u"MoveDown", kSel, 1},
    {AUTO_REQID{95}, Kind::FlowChart, u"ExpandRight1", kSel, 1},
    {AUTO_REQID{96}, Kind::FlowChart, u"ExpandLeft1", kSel, 1},
    {AUTO_REQID{97}, Kind::FlowChart, u"ExpandUp1", kSel, 1},
    {AUTO_REQID{98}, Kind::FlowChart, u"ExpandDown1", kSel, 1},
    {AUTO_REQID{99}, Kind::FlowChart, u"ExpandRight", kSel, 1},
    {AUTO_REQID{100}, Kind::FlowChart, u"ExpandLeft", kSel, 1},
    {AUTO_REQID{101}, Kind::FlowChart, u"ExpandUp", kSel, 1},
    {AUTO_REQID{102}, Kind::FlowChart, u"ExpandDown", kSel, 1},
    {AUTO_REQID{103}, Kind::FlowChart, u"Undo", kSel, 1},
    {REQID_FLO_REDO, Kind::FlowChart, u"Redo", kSel, 1},
    {REQID_FLO_RESIZE, Kind::FlowChart, u"resize", {u"rect"}, 1},
    {REQID_FLO_ALIGNLEFTS, Kind::FlowChart, u"AlignLefts", kNone, 0, true},
    {AUTO_REQID{107}, Kind::FlowChart, u"AlignRights", kNone, 0, true},
    {AUTO_REQID{108}, Kind::FlowChart, u"AlignCenters", kNone, 0, true},
    {AUTO_REQID{109}, Kind::FlowChart, u"AlignTops", kNone, 0, true},
    {AUTO_REQID{110}, Kind::FlowChart, u"AlignMiddles", kNone, 0, true},
    {AUTO_REQID{111}, Kind::FlowChart, u"AlignBottoms", kNone, 0, true},
    {AUTO_REQID{112}, Kind::FlowChart, u"SameSizeWidth", kNone, 0, true},
    {AUTO_REQID{113}, Kind::FlowChart, u"SameSizeHeight", kNone, 0, true},
    {REQID_FLO_SAMESIZEBOTH, Kind::FlowChart, u"SameSizeBoth", kNone, 0, true},
    {REQID_FLO_ADD_INFLUENCE, Kind::FlowChart, u"AddInfluence", kMove, 3},
    {REQID_FLO_ADD_REPORT_TO, Kind::FlowChart, u"AddReportTo", kMove, 3},
    {REQID_FUN_PRINT, Kind::FunnelChart, u"Print", kNone, 0},
    {REQID_RUL_CLICK_BUTTON, Kind::RulesDesigner, u"click_button", {u"buttonLabel"}, 1},
    {REQID_RUL_SELECT_ITEM, Kind::RulesDesigner, u"select_item", {u"listboxName", u"itemIndex"}, 2},
    {REQID_RUL_SET_EXPRESSION, Kind::RulesDesigner, u"set_expression", {u"Expression"}, 1},
    {REQID_RUL_CLEAR_EXPRESSION, Kind::RulesDesigner, u"clearexpression", kNone, 0},
    {REQID_RUL_IS_BUTTON_ENABLED, Kind::RulesDesigner, u"isbuttonenabled", {u"buttonLabel"}, 1},
    {REQID_RUL_ITEM_COUNT, Kind::RulesDesigner, u"itemcount", {u"listboxName"}, 1},
    {REQID_RUL_ENUMERATE_ITEM, Kind::RulesDesigner, u"enumerateitem", {u"listboxName", u"reset"}, 2},
};

// A property the applet answers, beyond those the bridge knows itself.
struct AppletProperty {
    // Keeps the property's public name apart from the applet's method because no single rule joins
    // them: objectcount asks get_objectcount, but description asks getdescription.
    Kind kind;
    std::u16string_view name;
    std::u16string_view method;
    Names args;
    uint8_t argCount;
};

// The rows without arguments are also listed by name in GetAllProperties; a new one has to be
// added there to appear in the table of all properties.
constexpr AppletProperty kProperties[] = {
    {Kind::FlowChart, u"objectatloc", u"get_objectatloc", {u"xloc", u"yloc"}, 2},
    {Kind::FlowChart, u"objectcount", u"get_objectcount", kNone, 0},
    {Kind::FlowChart, u"objectid", u"get_objectid", kNone, 0},
    {Kind::FlowChart, u"objectname", u"get_objectname", {u"offset"}, 1},
    {Kind::FlowChart, u"shading", u"get_shading", {u"objectId"}, 1},
    {Kind::FlowChart, u"text", u"get_text", {u"objectId"}, 1},
    {Kind::FunnelChart, u"balloontext", u"get_balloontext", {u"offset"}, 1},
    {Kind::FunnelChart, u"catcount", u"get_catcount", kNone, 0},
    {Kind::RulesDesigner, u"description", u"getdescription", kNone, 0},
    {Kind::RulesDesigner, u"errors", u"geterrors", kNone, 0},
    {Kind::RulesDesigner, u"expression", u"getexpression", kNone, 0},
};

// Unknown applets have no actions and no properties of their own.
bool Belongs(Kind tableKind, Kind kind) { return kind != Kind::Unknown && tableKind == kind; }

// The `count` strings of a test tool's argument array, read within the array's own bounds: nullopt for
// anything else (no array, more dimensions, another number of elements, an element that is no string).
std::optional<std::vector<std::u16string>> ReadStrings(const VARIANT& params, size_t count) {
    std::vector<std::u16string> values;
    // An argument-free request may come with no array at all. An array that is present must still
    // have exactly `count` elements, so for a count of 0 it must be empty.
    if (params.vt() != (VT_ARRAY | VT_VARIANT) || !params.parray()) {
        if (count == 0) return values;
        return std::nullopt;
    }
    const SAFEARRAY& array = *params.parray();
    // Extra elements are refused too, because the values are paired with argument names by
    // position.
    if (array.Dimensions() != 1 || array.ElementCount() != count) return std::nullopt;
    // The array need not start at 0: with a lower bound of 1 and a count of 2, elements 1 and 2
    // are read.
    int32_t lower = 0;
    if (FAILED(array.GetLBound(1, &lower))) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        VARIANT element;
        // Numbers are not converted to text; a tool has to pass even an offset or a location as a
        // string.
        if (FAILED(array.GetElement({lower + static_cast<int32_t>(i)}, &element)) || element.vt() != VT_BSTR)
            return std::nullopt;
        values.push_back(element.bstrVal().Text());
    }
    return values;
}

}  // namespace

HRESULT CoJavaAutomation::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CoJavaAutomation>(iid, object);
}

// The parent is checked before any member changes, so a refused call leaves the earlier set-up
// intact. A null applet and an unknown class name are both accepted with S_OK: the face then still
// answers Name, ObjType and HtmlID.
HRESULT CoJavaAutomation::SetAutomationProperties(const BSTR& name, const BSTR& htmlId, IKXAutomation* parent,
                                                  const BSTR& code, IDispatch* applet) {
    if (!parent) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    m_name = name.Text();
    // The prefix is for the tool's side alone: for the id "A1" the HtmlID property gives "Ax_A1",
    // while the applet is told "A1" below.
    m_automationId = u"Ax_" + htmlId.Text();
    m_spParent = parent;
    m_code = code.Text();
    const auto* known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const AppletKind& k) { return k.code == m_code; });
    m_kind = known == std::end(kKinds) ? Kind::Unknown : known->kind;
    // Reported but not fatal. An unknown kind matches no table row, so later requests and applet
    // properties are refused with OLE_E_STATIC.
    if (m_kind == Kind::Unknown)
        KX_ASSERT_FAILED_MSG(u"Cannot set up automation for control " + m_name + u".\nCodebase " + m_code +
                             u" is not supported.");

    m_spJavaApplet = applet;
    // The applet's answer tells nothing: a test tool learns whether automation works from its requests.
    if (applet) (void)platform::InvokeByName(applet, u"enableAutomation", {VARIANT(BSTR(htmlId.Text()))});
    // Lets go of the application of an earlier set-up first, so that a failed lookup does not
    // leave the old one in use. The pointer may thus be null, and the methods below test it before
    // each use.
    m_spApp.Reset();
    (void)GetAxApp(m_spApp.Receive());
    return S_OK;
}

HRESULT CoJavaAutomation::FireRecorderEventByName(const BSTR& action, const BSTR& args) {
    // An action missing from the table is not refused: its event goes out with REQID_NULL.
    AUTO_REQID eventId = REQID_NULL;
    for (const Action& entry : kActions) {
        if (Belongs(entry.kind, m_kind) && entry.name == action.Text()) {
            eventId = entry.id;
            break;
        }
    }
    platform::ComPtr<IKXPropertySet> set;
    // The order of the conditions matters: the set is created before the arguments are tested, so
    // an action without arguments is recorded with an empty set. If no set can be made, the event
    // is still fired, with a null one.
    if (m_spApp && SUCCEEDED(m_spApp->NewPropertySet(set.Receive())) && set && !args.IsEmpty())
        (void)set->DecodeFromString(args);
    // The query takes a reference that is held until the method returns, which keeps this face
    // alive while the application handles the event.
    platform::ComPtr<IKXAutomation> self;
    const HRESULT hr = QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(self.Receive()));
    // Without an application there is no recorder to tell, and the successful query's result is
    // returned: the event is dropped without an error.
    if (FAILED(hr) || !m_spApp) return hr;
    return m_spApp->FireRecorderEvent(eventId, self.Get(), OBJTYPE_CONTROL, set.Get());
}

HRESULT CoJavaAutomation::IsRecording(BSTR* recording) {
    KX_CHECK_OUT(recording);
    VARIANT_BOOL on = VARIANT_FALSE;
    // No application and a failed question both count as not recording. Any value but
    // VARIANT_FALSE counts as recording.
    const bool yes = m_spApp && SUCCEEDED(m_spApp->IsRecording(&on)) && on != VARIANT_FALSE;
    *recording = BSTR(yes ? u"Y" : u"N");
    return S_OK;
}

HRESULT CoJavaAutomation::GetParent(IKXAutomation** parent) {
    KX_CHECK_OUT(parent);
    // SetAutomationProperties refuses a null parent, so this is the state before its first
    // successful call.
    if (!m_spParent) {
        KX_ASSERT_FAILED_MSG(u"The Java applet's automation has no parent.");
        return E_FAIL;
    }
    return m_spParent.CopyTo(parent);
}

// The applet is a leaf for the tool: this and GetChildNames refuse with the same code and leave
// the out-argument untouched.
HRESULT CoJavaAutomation::GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation**) {
    return OLE_E_PROMPTSAVECANCELLED;
}

HRESULT CoJavaAutomation::GetChildNames(AUTO_OBJECTTYPE, VARIANT*) { return OLE_E_PROMPTSAVECANCELLED; }

// `values` must hold at least as many entries as `argumentNames`, since the loop indexes both by
// the names' count. The callers ensure this by cutting the names to the number of values.
HRESULT CoJavaAutomation::AskApplet(std::u16string_view method,
                                    std::span<const std::u16string_view> argumentNames,
                                    std::span<const std::u16string> values, VARIANT* result) {
    CKXAxPropertySet arguments;
    for (size_t i = 0; i < argumentNames.size(); ++i)
        arguments.SetProperty(argumentNames[i], values[i]);
    std::u16string text;
    (void)arguments.EncodeAsString(text, false);

    VARIANT answer;
    // The applet's handler may let go of this face or of the applet; the error text is written after it.
    const platform::CallHold self(this);
    const platform::CallHold applet(m_spJavaApplet.Get());
    // A missing applet, a failed call and a reply that is no string end alike: `result` is not
    // written and the last error text stays as it was.
    if (!applet.Get() ||
        FAILED(platform::InvokeByName(applet.Get(), u"handleAutoRequestByName",
                                      {VARIANT(BSTR(method)), VARIANT(BSTR(std::move(text)))}, &answer)) ||
        answer.vt() != VT_BSTR) {
        KX_ASSERT_FAILED_MSG(u"The Java applet gave no text for " + std::u16string(method) + u".");
        return E_FAIL;
    }
    // The text is copied before the answer is moved into `result`, because the "!" test below
    // still needs it.
    const std::u16string reply = answer.bstrVal().Text();
    *result = std::move(answer);
    // For the reply "!No such shape" the kept text is "No such shape" and the call fails, yet
    // `result` already holds the whole reply with its mark. A later success does not clear the
    // text, so it belongs to the latest "!" reply, not necessarily to the latest request.
    if (reply.starts_with(u'!')) {
        m_lastErrorText = reply.substr(1);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CoJavaAutomation::GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                      VARIANT* value) {
    KX_CHECK_OUT(value);
    const std::u16string property = name.Text();
    // Name, ObjType and HtmlID are answered here without the applet and must be spelled exactly;
    // the applet's own properties below match in any case. Name prefers the table's name for the
    // kind, such as "FlowChart", to the one the page gave.
    if (property == u"Name") {
        const auto* known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&](const AppletKind& k) { return k.kind == m_kind; });
        *value = VARIANT(BSTR(known == std::end(kKinds) ? std::u16string_view(m_name) : known->name));
        return S_OK;
    }
    if (property == u"ObjType") {
        *value = VARIANT(int32_t{OBJTYPE_CONTROL});
        return S_OK;
    }
    if (property == u"HtmlID") {
        *value = VARIANT(BSTR(m_automationId));
        return S_OK;
    }
    const auto* entry =
        std::find_if(std::begin(kProperties), std::end(kProperties), [&](const AppletProperty& p) {
            return Belongs(p.kind, m_kind) && platform::EqualsNoCase(p.name, property);
        });
    // An unknown property gives OLE_E_STATIC and wrong arguments give E_INVALIDARG, so a caller
    // can tell the two apart.
    if (entry == std::end(kProperties)) return OLE_E_STATIC;
    // The caller's stated count is checked here and the array's real size in ReadStrings; both
    // must agree with the table. A property without arguments does not look at `auxParams`.
    if (auxCount != entry->argCount) return E_INVALIDARG;
    std::vector<std::u16string> values;
    if (entry->argCount > 0) {
        auto read = ReadStrings(auxParams, entry->argCount);
        if (!read) return E_INVALIDARG;
        values = std::move(*read);
    }
    // Cuts off the unused name places: objectname has one value, so just "offset" is passed on,
    // without the two empty names.
    return AskApplet(entry->method, std::span(entry->args).first(values.size()), values, value);
}

// Lists properties that need no arguments, since the table is asked for by name alone. Those after
// HtmlID each cost a call to the applet.
HRESULT CoJavaAutomation::GetAllProperties(VARIANT* properties) {
    switch (m_kind) {
        case Kind::FlowChart:
            return faces::GetPropertyTable(
                *this, {u"Name", u"ObjType", u"HtmlID", u"objectcount", u"objectid"}, properties);
        case Kind::FunnelChart:
            return faces::GetPropertyTable(*this, {u"Name", u"ObjType", u"HtmlID", u"catcount"}, properties);
        case Kind::RulesDesigner:
            return faces::GetPropertyTable(
                *this, {u"Name", u"ObjType", u"HtmlID", u"description", u"errors", u"expression"},
                properties);
        case Kind::Unknown:
            break;
    }
    return faces::GetPropertyTable(*this, {u"Name", u"ObjType", u"HtmlID"}, properties);
}

// The work sits in a lambda so that its early returns, for an unknown request or wrong arguments,
// still pass the closing NotifyTimer(1). A new exit must stay inside it, or the application's
// measurement would be left open.
HRESULT CoJavaAutomation::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) {
    KX_CHECK_OUT(result);
    // The application measures the request until the work it started is done; every start has its end.
    if (m_spApp) (void)m_spApp->NotifyTimer(0);
    const HRESULT hr = [&]() -> HRESULT {
        const auto* entry = std::find_if(std::begin(kActions), std::end(kActions), [&](const Action& a) {
            return Belongs(a.kind, m_kind) && a.id == request;
        });
        if (entry == std::end(kActions)) return OLE_E_STATIC;
        std::vector<std::u16string> values;
        // For the alignments and sizings `param` is not even read: AlignLefts given five strings
        // sends the applet an empty argument set.
        if (!entry->anyCount) {
            auto read = ReadStrings(param, entry->argCount);
            if (!read) return E_INVALIDARG;
            values = std::move(*read);
        }
        return AskApplet(entry->name, std::span(entry->args).first(values.size()), values, result);
    }();
    if (m_spApp) (void)m_spApp->NotifyTimer(1);
    return hr;
}

// Applet errors have a text but no number; GetLastErrorText is the call that tells what went
// wrong.
HRESULT CoJavaAutomation::GetLastErrorCode(int16_t* code) {
    KX_CHECK_OUT(code);
    return E_NOTIMPL;
}

// Empty until an applet reply has started with "!"; reading the text does not clear it.
HRESULT CoJavaAutomation::GetLastErrorText(BSTR* text) {
    KX_CHECK_OUT(text);
    *text = BSTR(m_lastErrorText);
    return S_OK;
}
