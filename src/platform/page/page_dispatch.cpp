/*
 * Answers script's late-bound calls on the page's objects from static tables, each of which ties
 * names and dispids to the methods of one COM interface. An object with several interfaces passes
 * a list of faces, a face being a table and the pointer to call through. A name goes through
 * FacesGetIDsOfNames to a dispid, and the dispid with its flags goes through FacesInvoke to the
 * face that holds it. Both walk the list in order and stop at the first match. The dispid alone
 * has to lead back to the right face, so no two tables here share a number.
 */
#include "platform/page/page_dispatch.h"

#include "platform/page/html_dom.h"

namespace platform {

namespace {

// Looks at the dispid alone, not at whether the member is a getter, a putter or a method. A
// property that can be written stands in its table twice under one dispid (the window's `name` has
// 0x1103 for both), and the first of the two settles the answer.
bool HasDispid(const DispatchTable& table, DISPID dispid) {
    for (const DispatchMember& member : table.Members()) {
        if (member.dispid == dispid) return true;
    }
    return false;
}

}  // namespace

// As in IDispatch, the first name is the member's and the rest are names of its arguments, so
// dispids[0] alone tells whether a face knows the member. The faces tried all write to the same
// array, which needs room for as many entries as there are names.
HRESULT FacesGetIDsOfNames(std::span<const DispatchFace> faces, std::span<const std::u16string_view> names,
                           DISPID* dispids) {
    // The loop reads dispids[0] after each face, which a caller with no names need not have room
    // for.
    if (names.empty()) return E_INVALIDARG;
    if (!dispids) return E_POINTER;
    for (const DispatchFace& face : faces) {
        const HRESULT hr = face.table->GetIDsOfNames(names, dispids);
        // The first face that knows the member has the last word, even when hr is a failure: an
        // argument name it does not know is not looked for in a later face, where it would belong
        // to another member. The test relies on the table putting DISPID_UNKNOWN in dispids[0] for
        // a member it lacks.
        if (dispids[0] != DISPID_UNKNOWN) return hr;
    }
    // An empty list of faces ends here too, with dispids not written.
    return DISP_E_UNKNOWNNAME;
}

// True means that a face has the dispid, not that the call succeeded: that is in *hr. On false
// neither *hr nor the result is touched, so the caller must not read them. With the faces of
// WindowMembers, Window3Members and Window4Members, 0x1141 passes the first, is found in the
// second and calls get_screenTop on that face's self. None of the tables here holds DISPID_VALUE
// (0), so an object's default member is not found through them.
bool FacesInvoke(std::span<const DispatchFace> faces, DISPID dispid, uint16_t flags, DISPPARAMS& params,
                 VARIANT* result, HRESULT* hr) {
    for (const DispatchFace& face : faces) {
        // Asking first keeps a failed call apart from a dispid that belongs to another face. The
        // flags play no part: a put to the window's `document` (0x1109), which has only a getter,
        // still goes to this table, and no later face is tried.
        if (!HasDispid(*face.table, dispid)) continue;
        *hr = face.table->Invoke(face.self, dispid, flags, params, result);
        return true;
    }
    return false;
}

// Each table takes its own block of dispids.

const DispatchTable& WindowMembers() {
    using I = IHTMLWindow2;
    // Built on the first call, once even if threads race to it, and kept until the program ends,
    // so callers may hold the reference; the tables below work the same way. A getter and putter
    // of one name must carry the same dispid, because a name resolves to one number and the call's
    // flags choose between the two. `self` and `window` share a getter but are two names, so each
    // has its own number.
    static const DispatchTable table{
        Method<&I::item>(u"item", 0x1100),
        PropGet<&I::get_length>(u"length", 0x1101),
        PropGet<&I::get_frames>(u"frames", 0x1102),
        PropGet<&I::get_name>(u"name", 0x1103),
        PropPut<&I::put_name>(u"name", 0x1103),
        PropGet<&I::get_parent>(u"parent", 0x1104),
        PropGet<&I::get_top>(u"top", 0x1105),
        PropGet<&I::get_self>(u"self", 0x1106),
        PropGet<&I::get_self>(u"window", 0x1107),
        PropGet<&I::get_opener>(u"opener", 0x1108),
        PropPut<&I::put_opener>(u"opener", 0x1108),
        PropGet<&I::get_document>(u"document", 0x1109),
        PropGet<&I::get_location>(u"location", 0x110A),
        // Assigning a URL to window.location navigates, as in a browser.
        PropPut<&I::navigate>(u"location", 0x110A),
        PropGet<&I::get_navigator>(u"navigator", 0x110B),
        PropGet<&I::get_history>(u"history", 0x110C),
        PropGet<&I::get_screen>(u"screen", 0x110D),
        PropGet<&I::get_closed>(u"closed", 0x110E),
        Method<&I::close>(u"close", 0x110F),
        Method<&I::focus>(u"focus", 0x1110),
        PropGet<&I::get_status>(u"status", 0x1111),
        PropPut<&I::put_status>(u"status", 0x1111),
        PropGet<&I::get_defaultStatus>(u"defaultStatus", 0x1112),
        PropPut<&I::put_defaultStatus>(u"defaultStatus", 0x1112),
        Method<&I::execScript>(u"execScript", 0x1113).Optional(1),
        Method<&I::setTimeout>(u"setTimeout", 0x1114).Optional(1),
        Method<&I::clearTimeout>(u"clearTimeout", 0x1115),
        Method<&I::open>(u"open", 0x1116).Optional(4),
        Method<&I::navigate>(u"navigate", 0x1117),
        Method<&I::showModalDialog>(u"showModalDialog", 0x1118).Optional(2),
        Method<&I::moveTo>(u"moveTo", 0x1119),
        Method<&I::resizeTo>(u"resizeTo", 0x111A),
        Method<&I::resizeBy>(u"resizeBy", 0x111B),
    };
    return table;
}

// WindowMembers ends at 0x111B, which leaves it 0x111C to 0x113F to grow into. A member added
// there as 0x1140 would collide with `screenLeft`: in a list with both faces, the earlier one
// would take the calls meant for the other.
const DispatchTable& Window3Members() {
    using I = IHTMLWindow3;
    static const DispatchTable table{
        PropGet<&I::get_screenLeft>(u"screenLeft", 0x1140),
        PropGet<&I::get_screenTop>(u"screenTop", 0x1141),
        Method<&I::print>(u"print", 0x1142),
    };
    return table;
}

// One member still needs its own table, since a face calls all its entries through one interface
// pointer and frameElement belongs to IHTMLWindow4.
const DispatchTable& Window4Members() {
    using I = IHTMLWindow4;
    static const DispatchTable table{
        PropGet<&I::get_frameElement>(u"frameElement", 0x1160),
    };
    return table;
}

// `location` has only a getter here. Script navigates by assignment through the window's
// `location` or the location object's `href`, which both have putters.
const DispatchTable& DocumentMembers() {
    using I = IHTMLDocument2;
    static const DispatchTable table{
        PropGet<&I::get_all>(u"all", 0x1200),
        PropGet<&I::get_body>(u"body", 0x1201),
        PropGet<&I::get_forms>(u"forms", 0x1202),
        PropGet<&I::get_title>(u"title", 0x1203),
        PropPut<&I::put_title>(u"title", 0x1203),
        PropGet<&I::get_readyState>(u"readyState", 0x1204),
        PropGet<&I::get_frames>(u"frames", 0x1205),
        PropGet<&I::get_styleSheets>(u"styleSheets", 0x1206),
        PropGet<&I::get_location>(u"location", 0x1207),
        PropGet<&I::get_URL>(u"URL", 0x1208),
        PropGet<&I::get_cookie>(u"cookie", 0x1209),
        PropPut<&I::put_cookie>(u"cookie", 0x1209),
        PropGet<&I::get_charset>(u"charset", 0x120A),
        PropPut<&I::put_charset>(u"charset", 0x120A),
        PropGet<&I::get_parentWindow>(u"parentWindow", 0x120B),
        Method<&I::createElement>(u"createElement", 0x120C),
        Method<&I::open>(u"open", 0x120D).Optional(2),
        Method<&I::write>(u"write", 0x120E),
        Method<&I::writeln>(u"writeln", 0x120F),
        Method<&I::close>(u"close", 0x1210),
    };
    return table;
}

// A document's list needs this face beside DocumentMembers, or script finds no getElementById on
// it.
const DispatchTable& Document3Members() {
    using I = IHTMLDocument3;
    static const DispatchTable table{
        Method<&I::getElementById>(u"getElementById", 0x1240),
        Method<&I::getElementsByName>(u"getElementsByName", 0x1241),
        Method<&I::getElementsByTagName>(u"getElementsByTagName", 0x1242),
        PropGet<&I::get_documentElement>(u"documentElement", 0x1243),
        PropGet<&I::get_dir>(u"dir", 0x1244),
        PropPut<&I::put_dir>(u"dir", 0x1244),
    };
    return table;
}

// These four names occur in no other table here, so among these tables the place of this face in a
// list does not affect how they resolve.
const DispatchTable& NodeMembers() {
    using I = IHTMLDOMNode;
    static const DispatchTable table{
        Method<&I::appendChild>(u"appendChild", 0x1280),
        Method<&I::removeChild>(u"removeChild", 0x1281),
        PropGet<&I::get_parentNode>(u"parentNode", 0x1282),
        PropGet<&I::get_nodeName>(u"nodeName", 0x1283),
    };
    return table;
}

// Some names recur in tables for other objects with other numbers: `title` is 0x1306 here and
// 0x1203 on a document. A dispid looked up on one kind of object must therefore not be used on
// another.
const DispatchTable& ElementMembers() {
    using I = IHTMLElement;
    static const DispatchTable table{
        Method<&I::setAttribute>(u"setAttribute", 0x1300).Optional(1),
        Method<&I::getAttribute>(u"getAttribute", 0x1301).Optional(1),
        Method<&I::removeAttribute>(u"removeAttribute", 0x1302).Optional(1),
        PropGet<&I::get_id>(u"id", 0x1303),
        PropPut<&I::put_id>(u"id", 0x1303),
        PropGet<&I::get_className>(u"className", 0x1304),
        PropPut<&I::put_className>(u"className", 0x1304),
        PropGet<&I::get_tagName>(u"tagName", 0x1305),
        PropGet<&I::get_title>(u"title", 0x1306),
        PropPut<&I::put_title>(u"title", 0x1306),
        PropGet<&I::get_parentElement>(u"parentElement", 0x1307),
        PropGet<&I::get_style>(u"style", 0x1308),
        PropGet<&I::get_document>(u"document", 0x1309),
        PropGet<&I::get_innerHTML>(u"innerHTML", 0x130A),
        PropPut<&I::put_innerHTML>(u"innerHTML", 0x130A),
        PropGet<&I::get_innerText>(u"innerText", 0x130B),
        PropPut<&I::put_innerText>(u"innerText", 0x130B),
        PropGet<&I::get_outerHTML>(u"outerHTML", 0x130C),
        Method<&I::insertAdjacentHTML>(u"insertAdjacentHTML", 0x130D),
        Method<&I::click>(u"click", 0x130E),
        Method<&I::scrollIntoView>(u"scrollIntoView", 0x130F).Optional(1),
        PropGet<&I::get_offsetLeft>(u"offsetLeft", 0x1310),
        PropGet<&I::get_offsetTop>(u"offsetTop", 0x1311),
        PropGet<&I::get_offsetWidth>(u"offsetWidth", 0x1312),
        PropGet<&I::get_offsetHeight>(u"offsetHeight", 0x1313),
        PropGet<&I::get_children>(u"children", 0x1314),
        PropGet<&I::get_all>(u"all", 0x1315),
    };
    return table;
}

// Of the scroll and client measures only scrollTop can be set; the others can only be read.
const DispatchTable& Element2Members() {
    using I = IHTMLElement2;
    static const DispatchTable table{
        Method<&I::focus>(u"focus", 0x1340),
        Method<&I::blur>(u"blur", 0x1341),
        PropGet<&I::get_scrollHeight>(u"scrollHeight", 0x1342),
        PropGet<&I::get_scrollWidth>(u"scrollWidth", 0x1343),
        PropGet<&I::get_scrollTop>(u"scrollTop", 0x1344),
        PropPut<&I::put_scrollTop>(u"scrollTop", 0x1344),
        PropGet<&I::get_clientHeight>(u"clientHeight", 0x1345),
        PropGet<&I::get_clientWidth>(u"clientWidth", 0x1346),
        PropGet<&I::get_readyState>(u"readyState", 0x1347),
    };
    return table;
}

// Holds just the anchor's own members. `id`, `innerText` or `click` come from ElementMembers, so
// an anchor needs that face as well.
const DispatchTable& AnchorMembers() {
    using I = IHTMLAnchorElement;
    static const DispatchTable table{
        PropGet<&I::get_href>(u"href", 0x1380),
        PropPut<&I::put_href>(u"href", 0x1380),
        PropGet<&I::get_target>(u"target", 0x1381),
        PropPut<&I::put_target>(u"target", 0x1381),
    };
    return table;
}

// The table is fixed and knows nothing of the fields in a form: a field's name resolves here only
// if it happens to equal a member's, and then it means the member.
const DispatchTable& FormMembers() {
    using I = IHTMLFormElement;
    static const DispatchTable table{
        PropGet<&I::get_action>(u"action", 0x13A0),    PropPut<&I::put_action>(u"action", 0x13A0),
        PropGet<&I::get_target>(u"target", 0x13A1),    PropPut<&I::put_target>(u"target", 0x13A1),
        PropGet<&I::get_name>(u"name", 0x13A2),        PropPut<&I::put_name>(u"name", 0x13A2),
        Method<&I::item>(u"item", 0x13A3).Optional(1), Method<&I::submit>(u"submit", 0x13A4),
    };
    return table;
}

// The getter and putter of `value` stand on different rows, as do those of `name`; a change of
// either number has to be made in both places.
const DispatchTable& InputMembers() {
    using I = IHTMLInputElement;
    static const DispatchTable table{
        PropGet<&I::get_type>(u"type", 0x13C0),   PropGet<&I::get_value>(u"value", 0x13C1),
        PropPut<&I::put_value>(u"value", 0x13C1), PropGet<&I::get_name>(u"name", 0x13C2),
        PropPut<&I::put_name>(u"name", 0x13C2),
    };
    return table;
}

// Frame2Members starts at 0x13F0, so new members here have 0x13E2 to 0x13EF.
const DispatchTable& FrameMembers() {
    using I = IHTMLFrameBase;
    static const DispatchTable table{
        PropGet<&I::get_src>(u"src", 0x13E0),
        PropPut<&I::put_src>(u"src", 0x13E0),
        PropGet<&I::get_name>(u"name", 0x13E1),
        PropPut<&I::put_name>(u"name", 0x13E1),
    };
    return table;
}

// Leads from a frame's element to the window inside it; `frameElement` in Window4Members leads the
// other way.
const DispatchTable& Frame2Members() {
    using I = IHTMLFrameBase2;
    static const DispatchTable table{
        PropGet<&I::get_contentWindow>(u"contentWindow", 0x13F0),
    };
    return table;
}

const DispatchTable& FrameSetMembers() {
    using I = IHTMLFrameSetElement;
    static const DispatchTable table{
        PropGet<&I::get_rows>(u"rows", 0x1400),
        PropPut<&I::put_rows>(u"rows", 0x1400),
        PropGet<&I::get_cols>(u"cols", 0x1401),
        PropPut<&I::put_cols>(u"cols", 0x1401),
    };
    return table;
}

// `object` gives script the control itself, which helps when a member of the control has the same
// name as one of the element's.
const DispatchTable& ObjectMembers() {
    using I = IHTMLObjectElement;
    static const DispatchTable table{
        PropGet<&I::get_object>(u"object", 0x1410),
        PropGet<&I::get_classid>(u"classid", 0x1411),
    };
    return table;
}

// `assign` and `toString` are put_href and get_href again, entered as methods because script calls
// them with parentheses. Each needs a number apart from 0x1500, which stands for `href` as a
// property.
const DispatchTable& LocationMembers() {
    using I = IHTMLLocation;
    static const DispatchTable table{
        PropGet<&I::get_href>(u"href", 0x1500),         PropPut<&I::put_href>(u"href", 0x1500),
        PropGet<&I::get_protocol>(u"protocol", 0x1501), PropGet<&I::get_host>(u"host", 0x1502),
        PropGet<&I::get_hostname>(u"hostname", 0x1503), PropGet<&I::get_port>(u"port", 0x1504),
        PropGet<&I::get_pathname>(u"pathname", 0x1505), PropGet<&I::get_search>(u"search", 0x1506),
        PropGet<&I::get_hash>(u"hash", 0x1507),         Method<&I::reload>(u"reload", 0x1508).Optional(1),
        Method<&I::replace>(u"replace", 0x1509),        Method<&I::put_href>(u"assign", 0x150A),
        Method<&I::get_href>(u"toString", 0x150B),
    };
    return table;
}

const DispatchTable& NavigatorMembers() {
    using I = IOmNavigator;
    static const DispatchTable table{
        PropGet<&I::get_userAgent>(u"userAgent", 0x1520),
        PropGet<&I::get_appVersion>(u"appVersion", 0x1521),
    };
    return table;
}

const DispatchTable& HistoryMembers() {
    using I = IOmHistory;
    static const DispatchTable table{
        PropGet<&I::get_length>(u"length", 0x1540),
        Method<&I::back>(u"back", 0x1541),
        Method<&I::forward>(u"forward", 0x1542),
        Method<&I::go>(u"go", 0x1543).Optional(1),
    };
    return table;
}

const DispatchTable& ScreenMembers() {
    using I = IHTMLScreen;
    static const DispatchTable table{
        PropGet<&I::get_width>(u"width", 0x1560),
        PropGet<&I::get_height>(u"height", 0x1561),
        PropGet<&I::get_availWidth>(u"availWidth", 0x1562),
        PropGet<&I::get_availHeight>(u"availHeight", 0x1563),
        PropGet<&I::get_colorDepth>(u"colorDepth", 0x1564),
    };
    return table;
}

// `border` can be written, while its color, width and style have getters only; script changes
// those through `border`, `cssText` or `setAttribute`.
const DispatchTable& StyleMembers() {
    using I = IHTMLStyle;
    static const DispatchTable table{
        Method<&I::getAttribute>(u"getAttribute", 0x1600).Optional(1),
        Method<&I::setAttribute>(u"setAttribute", 0x1601).Optional(1),
        Method<&I::removeAttribute>(u"removeAttribute", 0x1602).Optional(1),
        PropGet<&I::get_display>(u"display", 0x1603),
        PropPut<&I::put_display>(u"display", 0x1603),
        PropGet<&I::get_border>(u"border", 0x1604),
        PropPut<&I::put_border>(u"border", 0x1604),
        PropGet<&I::get_borderColor>(u"borderColor", 0x1605),
        PropGet<&I::get_borderWidth>(u"borderWidth", 0x1606),
        PropGet<&I::get_borderStyle>(u"borderStyle", 0x1607),
        PropGet<&I::get_pixelWidth>(u"pixelWidth", 0x1608),
        PropPut<&I::put_pixelWidth>(u"pixelWidth", 0x1608),
        PropGet<&I::get_pixelHeight>(u"pixelHeight", 0x1609),
        PropPut<&I::put_pixelHeight>(u"pixelHeight", 0x1609),
        PropGet<&I::get_cssText>(u"cssText", 0x160A),
        PropPut<&I::put_cssText>(u"cssText", 0x160A),
    };
    return table;
}

const DispatchTable& CollectionMembers() {
    using I = IHTMLElementCollection;
    static const DispatchTable table{
        PropGet<&I::get_length>(u"length", 0x1700),
        Method<&I::item>(u"item", 0x1701).Optional(1),
        Method<&I::tags>(u"tags", 0x1702),
    };
    return table;
}

// Script reaches a rule's style through five objects' tables in turn: the document's `styleSheets`
// (0x1206), the list's `item` (0x1781), the sheet's `rules` (0x1721), their `item` (0x1741) and
// the rule's `style` (0x1761).
const DispatchTable& StyleSheetMembers() {
    using I = IHTMLStyleSheet;
    static const DispatchTable table{
        PropGet<&I::get_href>(u"href", 0x1720),
        PropGet<&I::get_rules>(u"rules", 0x1721),
    };
    return table;
}

const DispatchTable& StyleRulesMembers() {
    using I = IHTMLStyleSheetRulesCollection;
    static const DispatchTable table{
        PropGet<&I::get_length>(u"length", 0x1740),
        Method<&I::item>(u"item", 0x1741),
    };
    return table;
}

const DispatchTable& StyleRuleMembers() {
    using I = IHTMLStyleSheetRule;
    static const DispatchTable table{
        PropGet<&I::get_selectorText>(u"selectorText", 0x1760),
        PropGet<&I::get_style>(u"style", 0x1761),
    };
    return table;
}

// The highest block in use: a table for a further interface can start past 0x1781, for instance at
// 0x17A0, without meeting another's numbers.
const DispatchTable& StyleSheetListMembers() {
    using I = IHTMLStyleSheetsCollection;
    static const DispatchTable table{
        PropGet<&I::get_length>(u"length", 0x1780),
        Method<&I::item>(u"item", 0x1781),
    };
    return table;
}

}  // namespace platform
