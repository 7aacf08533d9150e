/*
 * Holds one control of an applet: it reads the server's object info into members, builds button
 * and value HTML from them, and serves the native control's events, script properties and the
 * state dump. The Members() table drives both ends, since ProcessObjectInfo walks it by key and
 * DumpState by dump name. Events come in through OnControlEvent, which requires an applet, and go
 * on to that applet and then to the control's own scripts; m_bInEventHandler keeps events raised
 * by such a script from starting another round. Button markup is kept as text and, for simple
 * names, as parsed nodes too, which FindButtonNodes looks up by that text.
 */
#include "views/axcontrol.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "app/axapp.h"
#include "app/axiconmap.h"
#include "busdata/axbusobj.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace {

using platform::EqualsNoCase;

// The control-name conventions of the query popup.
constexpr std::u16string_view kQueryComboName = u"PopupQueryCombobox";

// Script properties and the field-control attributes behind them.
struct NativeProperty {
    std::u16string_view name;
    JGC_ATTRIBUTE attribute;
    // A numeric attribute is sent as an integer and a value below 1 is ignored. The others are
    // sent as text, except ReadOnly, which SetProperty handles by itself.
    bool numeric;
};
// Looked up through FindNativeProperty without regard to case, so "fontsize" finds FontSize.
constexpr std::array<NativeProperty, 7> kNativeProperties = {{
    {u"FontType", JGC_ATTR_FONTNAME, false},
    {u"FontColor", JGC_ATTR_TEXTCOLOR, false},
    {u"FontStyle", JGC_ATTR_FONTSTYLE, false},
    {u"FontWeight", JGC_ATTR_FONTWEIGHT, true},
    {u"FontSize", JGC_ATTR_FONTSIZE, true},
    {u"BgColor", JGC_ATTR_BGCOLOR, false},
    {u"ReadOnly", JGC_ATTR_READONLY, false},
}};

// Label properties and the style properties behind them.
struct LabelProperty {
    std::u16string_view name;
    // Spelled as script spells it (backgroundColor, not background-color), because it is handed to
    // the style object's getAttribute and setAttribute.
    std::u16string_view style;
};
// These names are matched exactly, case included, unlike kNativeProperties. Height and Width have
// no row because the label methods handle them through the style's pixel properties before they
// search here.
constexpr std::array<LabelProperty, 7> kLabelProperties = {{
    {u"Visible", u"visibility"},
    {u"FontType", u"fontFamily"},
    {u"FontColor", u"color"},
    {u"FontStyle", u"fontStyle"},
    {u"FontWeight", u"fontWeight"},
    {u"FontSize", u"fontSize"},
    {u"BgColor", u"backgroundColor"},
}};

// The properties that live on the control's page element rather than on the field control.
bool IsElementProperty(std::u16string_view name) {
    // Visible ends up in the element's style, Height and Width in attributes of the element
    // itself.
    return EqualsNoCase(name, u"Visible") || EqualsNoCase(name, u"Height") || EqualsNoCase(name, u"Width");
}

// The pointer leads into a constant table, so it stays valid. Null means an unknown name, which
// SetProperty passes over as done and GetProperty asserts on.
const NativeProperty* FindNativeProperty(std::u16string_view name) {
    for (const NativeProperty& property : kNativeProperties) {
        if (EqualsNoCase(property.name, name)) return &property;
    }
    return nullptr;
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    // The search goes on behind the inserted text; otherwise replacing "&" by "&amp;" would find
    // its own ampersand again and never end. For the same reason `from` must not be empty.
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::u16string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// A value's text as the page and the trace show it.
std::u16string VariantText(const VARIANT& value) {
    // Nothing is converted here: a type without a case of its own gives empty text.
    // AssignVariantToString is the one that converts.
    switch (value.vt()) {
        case VT_BSTR:
            return value.bstrVal().Text();
        case VT_I4:
            return platform::Format(u"%d", value.lVal());
        case VT_R8:
            return platform::Format(u"%f", value.dblVal());
        case VT_BOOL:
            return value.boolVal() == VARIANT_TRUE ? u"true" : u"false";
        default:
            return {};
    }
}

// The schemes whose addresses run script when followed; a value naming one is linked as a web address.
bool IsScriptScheme(std::u16string_view address) {
    // Blanks and control characters are left out and case is folded, because browsers skip tabs
    // and line breaks inside a scheme: "Java", a tab and "Script:x" still collect to "javascript".
    // Without a colon the whole text is compared, so the bare word "data" counts as well.
    std::u16string scheme;
    for (char16_t c : address) {
        if (c == u':') break;
        if (c > u' ') scheme += platform::ToLower(c);
    }
    return scheme == u"javascript" || scheme == u"vbscript" || scheme == u"data";
}

// A property set member of the state dump, with the set as its child; nothing without a set.
void DumpSet(CKXAxPropertySet& dump, std::u16string_view name, const std::unique_ptr<CKXAxPropertySet>& set) {
    if (set) CKXAxUtil::AddStateDumpMember(dump, u"CKXAxPropertySet", name, u"")->AddChild(*set);
}

std::u16string EventName(EVENTTYPE event) {
    // The cast turns a negative value into a huge index, so one comparison covers both ends of the
    // name table. An event outside it is shown by its number.
    const auto index = static_cast<size_t>(event);
    return index < EventTypeNames.size() ? std::u16string(EventTypeNames[index]) : platform::ToU16(event);
}

// A double-quoted script literal inside a (single-quoted) HTML attribute.
std::u16string InAttribute(std::u16string_view text) { return CKXAxUtil::EscapeJSAttribute(text, false); }

}  // namespace

// Throws ComError when the value has no text form, and assigns `text` only after the conversion
// succeeded, so a failure leaves the old content. Callers that answer with an HRESULT have to
// catch it, as StringToFormatted does.
void AssignVariantToString(const VARIANT& value, std::u16string& text) {
    VARIANT converted;
    const HRESULT hr = ::VariantChangeType(&converted, value, VT_BSTR);
    if (FAILED(hr)) throw platform::ComError(hr, "VariantChangeType");
    text = converted.bstrVal().Text();
}

CKXAxControl::CKXAxControl(CKXAxApp& app) : IAxControl(&app) {}

CKXAxControl::~CKXAxControl() = default;

// The unchecked cast rests on the constructor, which accepts nothing but a CKXAxApp to hand to the
// base class.
CKXAxApp& CKXAxControl::GetAxApp() const { return static_cast<CKXAxApp&>(*GetApp()); }

HRESULT CKXAxControl::CreateCOMObject(IKXCoObjectInternal** face) {
    return CreateScriptFace(CLSID_CKXCoControl, face);
}

// ----- Object info -----

void CKXAxControl::ProcessObjectInfo(CKXAxPropertySet& info) {
    // The type is more than a check: ApplyProperty reads "cix" only from a "co" set and gives "sp"
    // another meaning there.
    const std::u16string type = info.GetType();
    if (type != u"c" && type != u"co" && type != u"cc") {
        KX_ASSERT_FAILED_MSG(u"Invalid property set type for control object info.");
        return;
    }

    // The walk follows the table, not the set, so rows are applied in table order whatever order
    // the server sent. A key the set lacks leaves its member as it was, which lets a partial set
    // update just what it carries.
    for (const Member& member : Members()) {
        // Rows without a key exist for the state dump alone.
        if (member.key.empty()) continue;
        std::u16string value;
        if (info.GetProperty(member.key, value)) {
            ApplyProperty(member, value, type);
        } else if (member.key == u"dr") {
            // Direction is the exception to keeping the old value: without "dr" it goes back to
            // the application's. The later "fl2r" row can still turn it off.
            m_bRTL = GetAxApp().IsRTL();
        }
    }
    // Read outside the table, so the template does not show up in the state dump.
    std::u16string messageTemplate;
    if (info.GetProperty(u"cmg", messageTemplate)) m_msgTemplate = messageTemplate;

    for (int i = 0; i < info.GetChildCount(); ++i) {
        CKXAxPropertySet& child = *info.GetChild(i);
        const std::u16string childType = child.GetType();
        if (childType == u"mvs" || childType == u"s") {
            // Entries are added to what the map already holds. It is not emptied first, so names
            // from earlier object info stay unless this set brings them again.
            CKXAtlMapStringToString& map = childType == u"s" ? m_scriptMap : m_msgFieldMap;
            std::u16string name;
            std::u16string value;
            // The cursor of the walk lives in `position`; the flag must be true on the first call
            // and false afterwards, or the walk would start over.
            CKXAxPropertySet::Position position;
            for (bool first = true; child.GetNextProperty(first, name, value, position); first = false)
                map.Set(name, value);
        } else if (childType == u"imp" || childType == u"cc" || childType == u"vs") {
            // One target for three child types: "imp" fills the method set, "cc" the custom
            // control set and "vs" the radio group set.
            std::unique_ptr<CKXAxPropertySet>& target = childType == u"imp"  ? m_mthdPropSet
                                                        : childType == u"cc" ? m_ccPropSet
                                                                             : m_pRadioGroupPropSet;
            // A fresh set replaces the earlier one as a whole, unlike the maps above. The child's
            // content is moved, not copied, so the caller must not count on finding it in `info`
            // afterwards.
            target = std::make_unique<CKXAxPropertySet>();
            target->MoveData(child);
        } else {
            KX_ASSERT_FAILED_MSG(u"Unknown child property set type for control object info.");
        }
    }

    // In each of these cases GetValueHTML shows something other than the plainly encoded value: an
    // icon, the value's own markup, line breaks or a link. This function raises the flag but does
    // not lower it again.
    if (!m_iconMapName.empty() || m_displayMode == u"DontEncodeData" || m_displayMode == u"FormatData" ||
        m_uiType == u"URL" || m_uiType == u"Mailto") {
        m_bShowBase = true;
    }
    // Has to come after the table walk, since the button is made from the caption, input name,
    // bitmaps and tab sequence read there. The presence of "mn" decides, even with an empty value.
    if (std::u16string method; info.GetProperty(u"mn", method)) BuildButtonHTML();
}

void CKXAxControl::ApplyProperty(const Member& member, const std::u16string& value,
                                 std::u16string_view setType) {
    // The member pointer that belongs to the form is used unchecked, so each table row must fill
    // the one its form names.
    switch (member.form) {
        case MemberForm::CachedText:
            // The sent text goes through the application's string lookup first, while a Text
            // member takes it as it stands.
            this->*member.text = GetAxApp().LookupCachedString(value);
            break;
        case MemberForm::Text:
            this->*member.text = value;
            break;
        case MemberForm::Flag:
            // Anything but "1" means false, "Y" included; YesFlag below is the reverse and knows
            // "Y" alone. A row with the wrong form would therefore read as false without any
            // error.
            this->*member.flag = value == u"1";
            break;
        case MemberForm::YesFlag:
            this->*member.flag = value == u"Y";
            break;
        case MemberForm::Number:
            this->*member.number = platform::ParseLeadingInt32(value);
            break;
        case MemberForm::Special:
            // Special rows are told apart by key. "sp" depends on the set: in a "co" set it is the
            // prefix to which GetInputName adds the active row, in the other types it is the
            // complete input name.
            if (member.key == u"dr") {
                m_bRTL = EqualsNoCase(value, u"RTL");
            } else if (member.key == u"fl2r") {
                // This can turn right-to-left off but not on. It works only because its row
                // follows "dr", which would otherwise overwrite it.
                if (value == u"1") m_bRTL = false;
            } else if (member.key == u"cix") {
                // The column is stored one higher than sent: "3" gives column 4. Other set types
                // leave the number alone.
                if (setType == u"co") m_colNum = platform::ParseLeadingInt32(value) + 1;
            } else if (member.key == u"sp") {
                (setType == u"co" ? m_spanPrefix : m_inputName) = value;
            }
            break;
    }
}

void CKXAxControl::BuildButtonHTML() {
    ButtonTexts texts = MakeButtonTexts();
    // Nodes of the former caption or names must go, or FindButtonNodes could still answer for
    // markup this control no longer uses.
    m_builtButtons.clear();
    // Set for the mini button with simple names only. For other buttons the list stays empty, so
    // FindButtonNodes returns null for them.
    if (texts.plain) {
        m_builtButtons.push_back({texts.enabled, MakeButtonNodes(texts, true)});
        m_builtButtons.push_back({texts.disabled, MakeButtonNodes(texts, false)});
    }
    // The texts are moved last because the entries above copy them and MakeButtonNodes still reads
    // the zone and applet name beside them.
    m_enabledHTML = std::move(texts.enabled);
    m_disabledHTML = std::move(texts.disabled);
}

namespace {

// Text that every escape of the button's writing leaves as it is and the page's parser reads back
// unchanged, in an attribute as in the text of an element.
bool IsPlainButtonText(std::u16string_view text) {
    // Printable ASCII without quotes, ampersand, angle brackets and backslash: "Save As" passes,
    // "Q&A" does not. An empty text passes too, so MakeButtonTexts tests the caption for that
    // separately.
    return std::ranges::all_of(text, [](char16_t c) {
        return c >= 0x20 && c <= 0x7e && c != u'"' && c != u'&' && c != u'\'' && c != u'<' && c != u'>' &&
               c != u'\\';
    });
}

platform::ParsedNode ButtonElement(
    std::u16string_view tag, std::initializer_list<std::pair<std::u16string_view, std::u16string>> attributes,
    platform::ParsedNode child) {
    platform::ParsedNode element;
    element.tag = tag;
    // The elements of an initializer list are const, so names and values are copied here, while
    // the child below can be moved.
    for (const auto& [name, value] : attributes)
        element.attributes.emplace_back(name, value);
    element.children.push_back(std::move(child));
    return element;
}

}  // namespace

CKXAxControl::ButtonTexts CKXAxControl::MakeButtonTexts() const {
    ButtonTexts texts;
    std::u16string& zone = texts.zone;
    std::u16string& appletName = texts.appletName;
    // Without an applet, a view or a business object the names concerned stay empty, and the
    // script call gets '' in their place instead of failing.
    if (m_pApplet) {
        appletName = m_pApplet->GetName();
        if (CKXAxView* view = m_pApplet->GetView(); view && view->m_pBusObj)
            zone = view->m_pBusObj->GetZone();
    }
    // Single-quoted literals inside a double-quoted attribute: neither a quote nor a character reference
    // of a name may end either.
    const auto quoted = [](std::u16string_view text) { return CKXAxUtil::EscapeJSAttribute(text, true); };
    // Shared by the click and the key handler so that both make the same call. Zone Main, applet
    // List and control New give 'Main', 'List', 'New'.
    const std::u16string arguments =
        u"'" + quoted(zone) + u"', '" + quoted(appletName) + u"', '" + quoted(m_name) + u"'";
    const std::u16string click = u" onclick=\"App().InvokeControlMethod(" + arguments + u"); return false;\"";
    // Key code 13 is Enter. A span that has the focus gets no click from that key by itself, so
    // the handler makes the call.
    const std::u16string keyUp = u" onkeyup=\"javascript:if(event.keyCode == 13){App().InvokeControlMethod(" +
                                 arguments + u"); return false;}\"";
    // The quotes are part of the string, which is why the templates write id=%s without any.
    // MakeButtonNodes adds the same "_mb" ending and has to keep in step with it.
    const std::u16string buttonId = u"\"" + CKXAxUtil::HTMLEncode(m_inputName + u"_mb") + u"\"";
    const std::u16string caption = CKXAxUtil::HTMLEncode(m_displayName);

    // The mini button shows a caption only; a Button that has a bitmap takes the link form further
    // down.
    if (EqualsNoCase(m_uiType, u"Button") && m_bitmap.empty()) {
        // MakeButtonNodes builds this same structure by hand, with the same attributes, values and
        // nesting. A change to either template must be made there too, or the nodes found for a
        // text would no longer be what parsing that text gives.
        texts.enabled = platform::Format(
            u"<span class=\"miniBtnUICTop\" ><span class=\"miniBtnUIC\" tabindex=%d %s %s><A id=%s "
            u"href=\"javaScript:void(0)\" onmouseover=\"MinibtnHover(this.parentNode)\" "
            u"onmouseout=\"MinibtnOut(this.parentNode)\" onmousedown=\"MinibtnDown(this.parentNode)\" "
            u"onmouseup=\"MinibtnUp(this.parentNode)\">%s</a></span></span>",
            m_HTMLSequence, keyUp, click, buttonId, caption);
        texts.disabled = platform::Format(
            u"<span class=\"miniBtnUICTopOff\"><span  class=\"miniBtnUICOff\">%s</span></span>", caption);
        // The caption has stricter rules than the names. Empty text gives no text node when
        // parsed, while MakeButtonNodes always adds one, and spaces at the ends are text a parser
        // may drop. The test for empty must stay ahead of front() and back(), which need a
        // character.
        texts.plain = IsPlainButtonText(zone) && IsPlainButtonText(appletName) && IsPlainButtonText(m_name) &&
                      IsPlainButtonText(m_inputName) && IsPlainButtonText(m_displayName) &&
                      !m_displayName.empty() && m_displayName.front() != u' ' && m_displayName.back() != u' ';
        return texts;
    }
    texts.enabled = platform::Format(u"<a id=%s %s href=\"javascript:void(0)\" tabIndex=%d>%s</a>", buttonId,
                                     click, m_HTMLSequence, m_bitmap.empty() ? caption : m_bitmap);
    // The first one present wins: the disabled bitmap, then the enabled one, then the caption. No
    // link is put around it, so there is nothing to click.
    texts.disabled = !m_disBitmap.empty() ? m_disBitmap : !m_bitmap.empty() ? m_bitmap : caption;
    return texts;
}

std::vector<platform::ParsedNode> CKXAxControl::MakeButtonNodes(const ButtonTexts& texts,
                                                                bool enabled) const {
    // The display name goes in unencoded, as a text node holds the characters themselves. This
    // matches the text form only when `texts.plain` is set, so the method must not be called
    // otherwise.
    platform::ParsedNode caption;
    caption.isText = true;
    caption.text = m_displayName;
    std::vector<platform::ParsedNode> nodes;
    if (!enabled) {
        nodes.push_back(
            ButtonElement(u"SPAN", {{u"class", u"miniBtnUICTopOff"}},
                          ButtonElement(u"SPAN", {{u"class", u"miniBtnUICOff"}}, std::move(caption))));
        return nodes;
    }
    // Plain names are their own script literals and attribute text.
    const std::u16string call = u"App().InvokeControlMethod('" + texts.zone + u"', '" + texts.appletName +
                                u"', '" + m_name + u"'); return false;";
    // The span below carries the call for click and Enter. The link itself has only the hover and
    // press effects, which act on its parent, and clicks reach the span by bubbling.
    platform::ParsedNode link = ButtonElement(u"A",
                                              {{u"id", m_inputName + u"_mb"},
                                               {u"href", u"javaScript:void(0)"},
                                               {u"onmouseover", u"MinibtnHover(this.parentNode)"},
                                               {u"onmouseout", u"MinibtnOut(this.parentNode)"},
                                               {u"onmousedown", u"MinibtnDown(this.parentNode)"},
                                               {u"onmouseup", u"MinibtnUp(this.parentNode)"}},
                                              std::move(caption));
    nodes.push_back(
        ButtonElement(u"SPAN", {{u"class", u"miniBtnUICTop"}},
                      ButtonElement(u"SPAN",
                                    {{u"class", u"miniBtnUIC"},
                                     {u"tabindex", platform::ToU16(m_HTMLSequence)},
                                     {u"onkeyup", u"javascript:if(event.keyCode == 13){" + call + u"}"},
                                     {u"onclick", call}},
                                    std::move(link))));
    return nodes;
}

const std::vector<platform::ParsedNode>* CKXAxControl::FindButtonNodes(std::u16string_view html) const {
    // The whole text has to match, so markup that differs by one character gets null. The result
    // points into m_builtButtons and is void once BuildButtonHTML runs again.
    for (const BuiltButton& built : m_builtButtons) {
        if (html == built.text) return &built.nodes;
    }
    return nullptr;
}

std::u16string CKXAxControl::GetInputName() const {
    // A fixed input name wins. Otherwise the name is made from the prefix and the applet's active
    // row, so prefix "col_" and row 3 give "col_3", and the answer changes as the active row
    // moves.
    if (!m_inputName.empty()) return m_inputName;
    if (!m_pApplet) return {};
    return m_spanPrefix + platform::ToU16(m_pApplet->GetActiveRow());
}

// ----- Events of the native control -----

HRESULT CKXAxControl::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t /*callbackId*/,
                                     VARIANT_BOOL* handled) {
    // Tested ahead of everything else, as the answer is written through this pointer at once. It
    // starts out false, so each error return below leaves the event marked as not handled.
    if (!handled) return E_POINTER;
    *handled = VARIANT_FALSE;
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, u"CCKXAxControl::OnControlEvent Name[%s] Event[%s]", m_name,
             EventName(event));
    // The handlers below use the applet without testing it, so this check has to stay ahead of
    // them.
    if (!m_pApplet) {
        KX_ASSERT_FAILED_MSG(u"Control event for a control without applet.");
        return E_FAIL;
    }
    // Events without a case of their own count as handled, and nothing is done for them.
    bool answer = true;
    switch (event) {
        case EVENT_ONBLUR:
            answer = OnBlur();
            break;
        case EVENT_ONCALLZOR:
            // The type is checked before the string is read from the variant; the embed event does
            // the same for its number.
            if (data.vt() != VT_BSTR) return DISP_E_TYPEMISMATCH;
            if (!OnCallZOR(data.bstrVal().Text())) return E_INVALIDARG;
            break;
        case EVENT_ONEDITFIELD:
            answer = OnEditField();
            break;
        case EVENT_ONENTERKEY:
            answer = OnEnterKey();
            break;
        case EVENT_ONFOCUS:
            answer = OnFocus();
            break;
        case EVENT_ONLBSELECT:
            answer = OnListBoxSelect();
            break;
        case EVENT_ONPICK:
            answer = OnPick();
            break;
        case EVENT_ONEMBED_OBJECT:
            if (data.vt() != VT_I4) return DISP_E_TYPEMISMATCH;
            answer = OnEmbedObject(data.lVal());
            break;
        default:
            break;
    }
    *handled = platform::ToVariantBool(answer);
    return S_OK;
}

bool CKXAxControl::RunScriptEvent(std::u16string_view event) {
    // Having no script counts as success, which lets the handlers return this result directly.
    const std::u16string* script = m_scriptMap.Find(event);
    if (!script) return true;
    // The script may move the focus or change a field and so raise events on this same control.
    // While the flag is set OnBlur, OnFocus and OnListBoxSelect return early instead of running
    // scripts inside a script. It is lowered again whether the script ran or not.
    m_bInEventHandler = true;
    platform::ComPtr<IHTMLWindow2> frame;
    const bool ran =
        GetAxApp().GetViewShadowFrame(frame.Receive()) && frame && CKXAxUtil::EvalJS(frame.Get(), *script);
    m_bInEventHandler = false;
    // A frame that can't be had and a script that failed both end here, and the event is then
    // reported as not handled.
    if (!ran) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"Scripting event '%s' failed for control '%s' in applet '%s'. Either the "
                             u"JavaScript file required "
                             u"for scripting is missing, or the JavaScript code has a syntax error.",
                             event, m_name, m_pApplet->GetName()));
    }
    return ran;
}

bool CKXAxControl::OnBlur() {
    CKXAxApplet& applet = *m_pApplet;
    // The field is not left while a script runs, while a top-level applet has a popup open, or
    // when the applet was told to ignore the blur. That request is good for one blur: it is
    // cleared here, so the next one counts again.
    if (m_bInEventHandler || (!applet.GetParentApplet() && applet.GetPopupApplet()) ||
        applet.IsIgnoringBlur()) {
        applet.SetIgnoreBlur(false);
        return true;
    }
    // The applet comes first: if it refuses to let the field go, the script does not run and the
    // event is reported as not handled.
    if (!applet.LeaveField(this, false)) return false;
    return RunScriptEvent(u"onblur");
}

bool CKXAxControl::OnFocus() {
    CKXAxApplet& applet = *m_pApplet;
    // A request to ignore a blur that never came must not swallow the next real one, so it ends
    // here, even when a script caused the focus.
    applet.SetIgnoreBlur(false);
    if (m_bInEventHandler) return true;
    // The control has to be the applet's active one before its script runs, since the script may
    // work on the active control.
    if (!applet.SetActiveControl(this)) return false;
    return RunScriptEvent(u"onfocus");
}

bool CKXAxControl::OnListBoxSelect() {
    CKXAxApplet& applet = *m_pApplet;
    // Done before the early return below, so the watermark follows selections made by a script as
    // well.
    if (m_name == kQueryComboName) applet.UpdateCsqWatermark();
    // Only a control that posts its changes at once acts on the selection. For the others the
    // value waits until the field is left.
    if (m_bInEventHandler || !applet.IsPostChangesControl(this)) return true;
    if (!applet.LeaveField(this, true)) return false;
    // The value was taken over as if the field had been left, so the script for leaving it runs
    // here too.
    return RunScriptEvent(u"onblur");
}

bool CKXAxControl::OnEnterKey() {
    CKXAxApplet& applet = *m_pApplet;
    // The default method is used only if it can be invoked now; without one, or when it can't,
    // Enter goes to the applet's own handling. Either way the key is reported as handled.
    if (!m_defaultMethod.empty() && applet.CanInvokeMethod(m_defaultMethod)) {
        if (m_spCtrl) {
            (void)m_spCtrl->SetFocus(VARIANT_FALSE);
        } else if (m_spCCCtrl) {
            (void)m_spCCCtrl->Notify(3, VARIANT());
        }
        CKXAxPropertySet input;
        (void)applet.InvokeMethod(m_defaultMethod, input);
    } else {
        (void)applet.OnEnterKey();
    }
    // The method may have made another applet active, and taking the focus then would pull it away
    // from there. Hence the question is asked after the call, not before.
    if (applet.IsActiveApplet() && m_spCtrl) (void)m_spCtrl->SetFocus(VARIANT_TRUE);
    return true;
}

bool CKXAxControl::OnCallZOR(std::u16string_view text) {
    CKXAtlStringArray items;
    // The items are names and values in turn: a, 1, b, 2 becomes a=1 and b=2. An odd count leaves
    // a name without a value and is refused before anything is sent; OnControlEvent then answers
    // E_INVALIDARG.
    if (!CKXAxUtil::DecodeStringArray(text, items) || items.GetCount() % 2 != 0) return false;
    CKXAxPropertySet request;
    for (size_t i = 0; i + 1 < items.GetCount(); i += 2)
        request.SetProperty(items[i], items[i + 1]);
    // The call needs a place for the reply, but its content is not looked at.
    CKXAxPropertySet reply;
    (void)GetAxApp().CallZOR(m_pApplet, request, reply);
    return true;
}

bool CKXAxControl::OnEditField() {
    CKXAxPropertySet input;
    input.SetProperty(u"ZORField", GetInputName());
    input.SetProperty(u"ZORCSP", u"false");
    (void)m_pApplet->InvokeMethod(u"EditField", input);
    return true;
}

bool CKXAxControl::RefusesPick() {
    // The popup call is made for a top-level applet alone, and it comes before the test for the
    // active control, so it happens even when that test then refuses the pick.
    if (!m_pApplet->GetParentApplet() && GetAxApp().SetPopupvisible(true, false)) return true;
    // OnPick passes no control name along, so the applet has to go by its active control; for
    // another one the popup would belong to the wrong field.
    return m_pApplet->GetActiveControl() != this;
}

bool CKXAxControl::OnPick() {
    if (RefusesPick()) return false;
    CKXAxPropertySet input;
    (void)m_pApplet->InvokeMethod(u"EditPopup", input);
    return true;
}

bool CKXAxControl::OnEmbedObject(int32_t kind) {
    // 0 picks the graphic field and 1 the link field. Another number gives an empty name, as does
    // a field the server did not send, and both are refused before RefusesPick makes its popup
    // call.
    const std::u16string field = kind == 0   ? m_RTCGraphicField
                                 : kind == 1 ? m_RTCLinkField
                                             : std::u16string();
    if (field.empty() || RefusesPick()) return false;
    CKXAxPropertySet input;
    input.SetProperty(u"control", field);
    (void)m_pApplet->InvokeMethod(u"RTCEmbedObject", input);
    return true;
}

// ----- Value HTML -----

std::u16string CKXAxControl::GetValueHTML(std::u16string_view value) {
    // Always seven stars, so not even the length of the value shows. It stands before the test for
    // empty, so an empty password looks the same as a set one.
    if (m_uiType == u"JPassword") return u"*******";
    if (value.empty()) return {};

    // `text` is what will be shown and changes below; the links further down take their address
    // from the unchanged `value`.
    std::u16string text(value);
    bool haveIcon = false;
    if (!m_iconMapName.empty()) {
        // Looked up on first use and then kept. A map that was not found is looked for again on
        // the next call.
        if (!m_pIconMap) m_pIconMap = GetAxApp().GetIconMap(m_iconMapName);
        // A found icon puts its markup into `text`, so the encoding below must be skipped, or the
        // page would show the tags as text.
        haveIcon = m_pIconMap && m_pIconMap->GetIcon(value, text);
    }
    if (!haveIcon) {
        if (m_displayMode == u"DontEncodeData") {
            // The value's markup is shown, through the allow-list: nothing from a value runs.
            text = CKXAxUtil::SafeHTML(text);
        } else if (text.find_first_of(u"&<>\"") != std::u16string::npos) {
            // The ampersand goes first. Later it would hit the entities made here and turn "&lt;"
            // into "&amp;lt;".
            ReplaceAll(text, u"&", u"&amp;");
            ReplaceAll(text, u"<", u"&lt;");
            ReplaceAll(text, u">", u"&gt;");
            ReplaceAll(text, u"\"", u"&quot;");
            // HTML draws a run of spaces as a single one, so a text with two in a row gets
            // non-breaking spaces throughout.
            if (text.find(u"  ") != std::u16string::npos) ReplaceAll(text, u" ", u"&nbsp;");
        }
        if (m_displayMode == u"FormatData") {
            // The pair goes before the lone line feed, or a carriage return would be left in front
            // of each break.
            ReplaceAll(text, u"\r\n", u"<br>");
            ReplaceAll(text, u"\n", u"<br>");
            // Done before the loop below, which then keeps the three spaces apart.
            ReplaceAll(text, u"\t", u"   ");
            std::u16string spaced;
            for (size_t i = 0; i < text.size(); ++i) {
                // Looks at `text`, not at `spaced`, where the space before may already have become
                // an entity. The first space of a run stays ordinary, so a line can still wrap
                // there: "a", a tab and "b" become "a &nbsp;&nbsp;b".
                const bool repeated = text[i] == u' ' && i > 0 && text[i - 1] == u' ';
                spaced += repeated ? std::u16string(u"&nbsp;") : std::u16string(1, text[i]);
            }
            text = std::move(spaced);
        }
    }

    if (m_uiType == u"URL") {
        std::u16string address(value);
        // A bare host name needs the prefix to be a link out of the site. A script address gets it
        // even when it contains "://", because behind the prefix the browser takes it for a host
        // and does not run it.
        if (address.find(u"://") == std::u16string::npos || IsScriptScheme(address))
            address = u"http://" + address;
        // Cancelling the bubble stops the click at the span, so that elements around the value do
        // not act on it as well.
        return u"<SPAN ONCLICK=event.cancelBubble=true><A HREF=\"" + CKXAxUtil::HTMLEncode(address) +
               u"\" TARGET=_blank>" + text + u"</A></SPAN>";
    }
    if (m_uiType == u"Mailto") {
        return u"<SPAN ONCLICK=event.cancelBubble=true><A HREF=\"mailto:" + CKXAxUtil::HTMLEncode(value) +
               u"\">" + text + u"</A></SPAN>";
    }
    // The rest needs an applet, whereas the password, empty, URL and mail cases above return
    // without one.
    CKXAxApplet& applet = *m_pApplet;
    CKXAxBusComp* busComp = applet.GetBusComp();
    // The value is shown without a drilldown when there is no component, when the applet does not
    // let this control navigate, or during a query, when the fields hold search terms rather than
    // a record.
    if (!busComp || !applet.CanNavigate(m_name) || busComp->IsInQueryState()) return text;

    // The prefix is kept on the applet and shared by its controls, so only what is the same for
    // all of them may go in. The field and the row are added on each call below.
    if (applet.GetDrilldownLinkPrefix().empty()) {
        std::u16string zoneQuoted;
        if (CKXAxBusObj* busObj = busComp->GetBusObj()) zoneQuoted = busObj->GetZoneQuoted();
        std::u16string viewName;
        if (CKXAxView* view = applet.GetView()) viewName = view->GetName();
        // The literals stand inside a single-quoted attribute: neither a quote nor a character reference of
        // a name may end either.
        applet.SetDrilldownLinkPrefix(
            u"<SPAN STYLE=color:#6666cc;cursor:hand "
            u"ONMOUSEOVER=\"this.style.textDecoration='underline'\" "
            u"ONMOUSEOUT=\"this.style.textDecoration='none'\" "
            u"ONCLICK='ZORJKXInvokeMethod(\"" +
            InAttribute(applet.GetVarName()) + u"\",\"Drilldown\",\"" + InAttribute(zoneQuoted) + u"\",\"" +
            InAttribute(viewName) + u"\",\"" + InAttribute(applet.GetName()) + u"\",\"");
    }
    if (text.find(u"  ") != std::u16string::npos) ReplaceAll(text, u" ", u"&nbsp;");
    // Closes what the prefix left open: the field literal, the argument list, the handler
    // attribute and the start tag. For field "col_3" in row 2 the added part begins with
    // col_3","2", null, 1).
    return applet.GetDrilldownLinkPrefix() + InAttribute(GetInputName()) + u"\",\"" +
           platform::ToU16(busComp->GetWorksetRow(applet.GetNotifyId())) +
           u"\", null, 1);event.cancelBubble=true;'>" + text + u"</SPAN>";
}

// ----- Script properties -----

CKXAxControl::ElementParts CKXAxControl::GetElementParts() {
    ElementParts parts;
    // Nothing found gives empty parts. With an element, `object` and `style` may each still be
    // null, so callers test the one they use.
    if (!m_pApplet || !m_pApplet->GetElementById(GetInputName(), parts.element.Receive()) || !parts.element)
        return parts;
    (void)parts.element.As(&parts.object);
    (void)parts.element->get_style(parts.style.Receive());
    return parts;
}

platform::ComPtr<IHTMLStyle> CKXAxControl::GetLabelStyle() {
    platform::ComPtr<IHTMLElement> label;
    platform::ComPtr<IHTMLElement> parent;
    platform::ComPtr<IHTMLStyle> style;
    // The label's id is the input name with "_L" added. The style comes from the label's parent,
    // so hiding or sizing a label acts on the element around it. If any step fails the result is
    // null.
    if (!m_pApplet || !m_pApplet->GetElementById(GetInputName() + u"_L", label.Receive()) || !label ||
        FAILED(label->get_parentElement(parent.Receive())) || !parent ||
        FAILED(parent->get_style(style.Receive())))
        style.Reset();
    return style;
}

bool CKXAxControl::SetProperty(std::u16string_view name, std::u16string_view value) {
    // Without a native control there is nothing to set, and that counts as done. So does an
    // unknown property name further down; false is kept for a change that was refused.
    if (!m_spCtrl) return true;
    if (IsElementProperty(name)) {
        const auto [element, object, style] = GetElementParts();
        // Both the script words and the style words are taken, in any case: "False" and "hidden"
        // mean the same. Other text leaves `visibility` empty and is refused.
        if (EqualsNoCase(name, u"Visible")) {
            std::u16string_view visibility;
            if (EqualsNoCase(value, u"False") || EqualsNoCase(value, u"hidden"))
                visibility = u"hidden";
            else if (EqualsNoCase(value, u"True") || EqualsNoCase(value, u"visible"))
                visibility = u"visible";
            if (visibility.empty() || !style) return false;
            return SUCCEEDED(style->setAttribute(BSTR(u"visibility"), VARIANT(BSTR(visibility)), 0));
        }
        // `object` is obtained from the element, so when it is set the element is there too.
        if (!object) return false;
        const VARIANT size(platform::ParseLeadingInt32(value));
        return SUCCEEDED(element->setAttribute(BSTR(platform::ToLower(name)), size, 0));
    }
    const NativeProperty* property = FindNativeProperty(name);
    if (!property) return true;
    // The second attribute is cleared before the change and set again afterwards, even when the
    // change failed. That is why the first result is kept and not returned at once. If clearing
    // fails, ReadOnly is not touched.
    if (property->attribute == JGC_ATTR_READONLY) {
        if (FAILED(m_spCtrl->SetAttribute(JGC_ATTR_ROFROMCTRLPROPERTY, VARIANT(VARIANT_FALSE)))) return false;
        const bool readOnlySet = SUCCEEDED(m_spCtrl->SetAttribute(
            JGC_ATTR_READONLY, VARIANT(platform::ToVariantBool(EqualsNoCase(value, u"true")))));
        const bool locked =
            SUCCEEDED(m_spCtrl->SetAttribute(JGC_ATTR_ROFROMCTRLPROPERTY, VARIANT(VARIANT_TRUE)));
        return readOnlySet && locked;
    }
    if (property->numeric) {
        const int32_t number = platform::ParseLeadingInt32(value);
        // A value below 1 is passed over and counts as done: a script that sets FontSize to "0"
        // changes nothing and sees no error.
        if (number < 1) return true;
        return SUCCEEDED(m_spCtrl->SetAttribute(property->attribute, VARIANT(number)));
    }
    return SUCCEEDED(m_spCtrl->SetAttribute(property->attribute, VARIANT(BSTR(value))));
}

bool CKXAxControl::GetProperty(std::u16string_view name, std::u16string& value) {
    // Emptied first, so each early return leaves an empty text and not what the caller had in it.
    value.clear();
    if (!m_spCtrl) return true;
    VARIANT read;
    if (IsElementProperty(name)) {
        const auto [element, object, style] = GetElementParts();
        if (EqualsNoCase(name, u"Visible")) {
            if (!style || FAILED(style->getAttribute(BSTR(u"visibility"), 0, &read))) return false;
        } else if (!object || FAILED(element->getAttribute(BSTR(platform::ToLower(name)), 0, &read))) {
            return false;
        }
    } else if (const NativeProperty* property = FindNativeProperty(name)) {
        if (FAILED(m_spCtrl->GetAttribute(property->attribute, &read))) return false;
    } else {
        // The name matched neither kind of property. The caller still gets true, with an empty
        // value.
        KX_ASSERT_FAILED_MSG(u"Unknown control property name.");
        return true;
    }
    value = VariantText(read);
    return true;
}

std::u16string CKXAxControl::GetLabelProperty(std::u16string_view name) {
    const platform::ComPtr<IHTMLStyle> style = GetLabelStyle();
    if (!style) return {};
    // The pixel properties give a plain number, where the style's own height would be text with a
    // unit, such as "12px".
    if (name == u"Height" || name == u"Width") {
        int32_t pixels = 0;
        const HRESULT hr =
            name == u"Height" ? style->get_pixelHeight(&pixels) : style->get_pixelWidth(&pixels);
        return SUCCEEDED(hr) ? platform::ToU16(pixels) : std::u16string();
    }
    for (const LabelProperty& property : kLabelProperties) {
        if (property.name != name) continue;
        VARIANT read;
        // A failed read looks to the caller like a property that is not set: both are empty.
        if (FAILED(style->getAttribute(BSTR(property.style), 0, &read))) return {};
        return VariantText(read);
    }
    return {};
}

bool CKXAxControl::SetLabelProperty(std::u16string_view name, std::u16string_view value) {
    const platform::ComPtr<IHTMLStyle> style = GetLabelStyle();
    // A missing label counts as done, as does a name that is in no table. Only a write the style
    // refuses gives false.
    if (!style) return true;
    if (name == u"Height") return SUCCEEDED(style->put_pixelHeight(platform::ParseLeadingInt32(value)));
    if (name == u"Width") return SUCCEEDED(style->put_pixelWidth(platform::ParseLeadingInt32(value)));
    for (const LabelProperty& property : kLabelProperties) {
        if (property.name == name)
            return SUCCEEDED(style->setAttribute(BSTR(property.style), VARIANT(BSTR(value)), 0));
    }
    return true;
}

HRESULT CKXAxControl::StringToFormatted(const VARIANT& data, VARIANT* formatted) {
    if (!formatted) return E_POINTER;
    // Script may pass the array by reference, so the variant is followed to its target first.
    const SAFEARRAY* array = data.Dereference().parray();
    // Exactly one dimension with three elements is accepted; for anything else S_FALSE is returned
    // and `formatted` is left untouched.
    if (!array || array->Dimensions() != 1 || array->ElementCount() != 3) return S_FALSE;
    // An array need not start at 0. With a lower bound of 1 the loop reads elements 1, 2 and 3
    // into texts 0, 1 and 2.
    int32_t lower = 0;
    (void)array->GetLBound(1, &lower);
    std::array<std::u16string, 3> texts;
    // AssignVariantToString throws, and an exception must not leave a method that answers with an
    // HRESULT, so the error is turned back into its code.
    try {
        for (int32_t i = 0; i < 3; ++i) {
            VARIANT element;
            if (const HRESULT hr = array->GetElement({lower + i}, &element); FAILED(hr)) return hr;
            AssignVariantToString(element, texts[static_cast<size_t>(i)]);
        }
    } catch (const platform::ComError& error) {
        return error.hr();
    }
    // The order changes on the way: elements a, b, c are passed on as b, a, c.
    std::u16string text;
    (void)AxLocaleStringToFormatted(texts[1], texts[0], texts[2], text);
    *formatted = VARIANT(BSTR(text));
    return S_OK;
}

std::u16string CKXAxControl::GetSelText() {
    BSTR text;
    // An empty result may mean no native control, a failed call or simply no selection.
    if (!m_spCtrl || FAILED(m_spCtrl->GetSelText(&text))) return {};
    return text.Text();
}

// ----- State dump -----

bool CKXAxControl::DumpState(CKXAxPropertySet& dump) {
    for (const Member& member : Members()) {
        // Rows without a dump name are only read from object info.
        if (member.name.empty()) continue;
        // The row's own dump function comes first. Special rows have no member pointer, so without
        // it they would fall through and leave nothing in the dump.
        if (member.dump) {
            member.dump(*this, dump);
        } else if (member.text) {
            // The type names in the dump are fixed text and not the C++ types: a std::u16string
            // goes out as "CAtlString" and an int32_t as "long".
            CKXAxUtil::AddStateDumpMember(dump, u"CAtlString", member.name, this->*member.text);
        } else if (member.flag) {
            CKXAxUtil::AddStateDumpMember(dump, u"bool", member.name,
                                          this->*member.flag ? u"TRUE" : u"FALSE");
        } else if (member.number) {
            CKXAxUtil::AddStateDumpMember(dump, u"long", member.name, platform::ToU16(this->*member.number));
        }
    }
    return true;
}

// ----- The data model -----

std::span<const CKXAxControl::Member> CKXAxControl::Members() {
    using C = CKXAxControl;
    using F = MemberForm;
    // Each of these helpers fills just the pointer its form needs and leaves the others null.
    // ApplyProperty relies on the first, DumpState on the second, as it goes by the first pointer
    // it finds.
    const auto text = [](std::u16string_view name, std::u16string_view key, F form,
                         std::u16string C::*member) {
        return Member{name, key, form, member};
    };
    const auto flag = [](std::u16string_view name, std::u16string_view key, F form, bool C::*member) {
        return Member{name, key, form, nullptr, member};
    };
    const auto number = [](std::u16string_view name, std::u16string_view key, int32_t C::*member) {
        return Member{name, key, F::Number, nullptr, nullptr, member};
    };
    // A special row has either a key, for which ApplyProperty needs a branch, or a dump name with
    // its function. A key without a branch there would be ignored silently.
    const auto special = [](std::u16string_view name, std::u16string_view key, MemberDump dump = nullptr) {
        return Member{name, key, F::Special, nullptr, nullptr, nullptr, dump};
    };
    // In the order of the state dump; the members without a dump name are only read from object info, and
    // "fl2r" follows "dr", which it overrides.
    static const Member kMembers[] = {
        text(u"m_name", u"n", F::CachedText, &C::m_name),
        flag(u"m_bShowBase", {}, F::Flag, &C::m_bShowBase),
        flag(u"m_bInEventHandler", {}, F::Flag, &C::m_bInEventHandler),
        text(u"m_popupAppletType", u"pat", F::Text, &C::m_popupAppletType),
        special({}, u"cix"),
        number(u"m_colNum", {}, &C::m_colNum),
        number(u"m_rowIndex", {}, &C::m_rowIndex),
        special(u"m_index", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    CKXAxUtil::AddStateDumpMember(dump, u"size_t", u"m_index",
                                                  platform::ToU16(static_cast<int64_t>(control.m_index)));
                }),
        special(u"m_pApplet", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    CKXAxUtil::AddStateDumpMember(dump, u"CKXAxApplet", u"m_pApplet",
                                                  control.m_pApplet ? control.m_pApplet->GetName() : u"");
                }),
        text(u"m_uiType", u"t", F::CachedText, &C::m_uiType),
        text(u"m_displayName", u"dn", F::CachedText, &C::m_displayName),
        text(u"m_displayFormat", u"dft", F::CachedText, &C::m_displayFormat),
        text(u"m_fieldName", u"fn", F::CachedText, &C::m_fieldName),
        flag(u"m_bEditField", u"ied", F::Flag, &C::m_bEditField),
        text(u"m_justification", u"ju", F::CachedText, &C::m_justification),
        text(u"m_promptText", u"pt", F::CachedText, &C::m_promptText),
        flag(u"m_bAutoSize", u"ias", F::Flag, &C::m_bAutoSize),
        special({}, u"sp"),
        text(u"m_inputName", {}, F::Text, &C::m_inputName),
        text(u"m_spanPrefix", {}, F::Text, &C::m_spanPrefix),
        flag(u"m_bHaveSorts", u"ist", F::Flag, &C::m_bHaveSorts),
        text(u"m_invokeMethod", u"mn", F::CachedText, &C::m_invokeMethod),
        text(u"m_enabledHTML", {}, F::Text, &C::m_enabledHTML),
        text(u"m_disabledHTML", {}, F::Text, &C::m_disabledHTML),
        text(u"m_iconMapName", u"icm", F::CachedText, &C::m_iconMapName),
        text(u"m_inputMethod", u"ime", F::CachedText, &C::m_inputMethod),
        text(u"m_displayMode", u"dm", F::CachedText, &C::m_displayMode),
        number(u"m_maxCharsDisp", u"dmc", &C::m_maxCharsDisp),
        number(u"m_HTMLHeight", u"h", &C::m_HTMLHeight),
        number(u"m_HTMLWidth", u"w", &C::m_HTMLWidth),
        number(u"m_HTMLSequence", u"sq", &C::m_HTMLSequence),
        flag(u"m_bBoundedPick", u"ibp", F::Flag, &C::m_bBoundedPick),
        text(u"m_pickAppletName", u"pan", F::CachedText, &C::m_pickAppletName),
        number(u"m_popupHeight", u"ph", &C::m_popupHeight),
        number(u"m_popupWidth", u"pw", &C::m_popupWidth),
        number(u"m_maxSize", u"msz", &C::m_maxSize),
        text(u"m_currField", u"crf", F::CachedText, &C::m_currField),
        special(u"m_scriptMap", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    // An empty map leaves no member in the dump at all, not an empty one.
                    if (control.m_scriptMap.IsEmpty()) return;
                    // The added member comes back as a set of its own, and the entries go in as
                    // its children.
                    CKXAxPropertySet* row =
                        CKXAxUtil::AddStateDumpMember(dump, u"CKXAtlMapStringToString", u"m_scriptMap", u"");
                    for (const auto& entry : control.m_scriptMap) {
                        KX_ASSERT(!entry.Key().empty());
                        CKXAxUtil::AddStateDumpMember(*row, u"CAtlString", entry.Key(), entry.Value());
                    }
                }),
        flag(u"m_bObjectVisible", {}, F::Flag, &C::m_bObjectVisible),
        text(u"m_defaultMethod", u"dmd", F::Text, &C::m_defaultMethod),
        special(u"m_spCtrl", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    // For the control pointers the dump tells only whether one is there.
                    CKXAxUtil::AddStateDumpMember(dump, u"IKXJGenCtrl", u"m_spCtrl",
                                                  control.m_spCtrl ? u"TRUE" : u"FALSE");
                }),
        special(u"m_spCCCtrl", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    CKXAxUtil::AddStateDumpMember(dump, u"IKXCustomCtrl", u"m_spCCCtrl",
                                                  control.m_spCCCtrl ? u"TRUE" : u"FALSE");
                }),
        special(u"m_ccPropSet", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    DumpSet(dump, u"m_ccPropSet", control.m_ccPropSet);
                }),
        special(u"m_mthdPropSet", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    DumpSet(dump, u"m_mthdPropSet", control.m_mthdPropSet);
                }),
        special(u"m_pRadioGroupPropSet", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    DumpSet(dump, u"m_pRadioGroupPropSet", control.m_pRadioGroupPropSet);
                }),
        flag(u"m_bRTCAlwaysShowToolbars", u"rta", F::YesFlag, &C::m_bRTCAlwaysShowToolbars),
        flag(u"m_bRTCLaunchpadEnabled", u"rlp", F::YesFlag, &C::m_bRTCLaunchpadEnabled),
        text(u"m_RTCGraphicField", u"rgf", F::Text, &C::m_RTCGraphicField),
        text(u"m_RTCLinkField", u"rlf", F::Text, &C::m_RTCLinkField),
        special(u"m_pIconMap", {},
                [](const C& control, CKXAxPropertySet& dump) {
                    if (!control.m_pIconMap) return;
                    CKXAxUtil::AddStateDumpMember(dump, u"CKXAxIconMap", u"m_pIconMap", u"");
                    // The map's own name is looked up as if it were a value, and the entry below
                    // shows what that gave.
                    std::u16string icon;
                    (void)control.m_pIconMap->GetIcon(control.m_pIconMap->GetName(), icon);
                    CKXAxUtil::AddStateDumpMember(dump, u"CAtlString", control.m_pIconMap->GetName(), icon);
                }),
        text(u"m_styleText", {}, F::Text, &C::m_styleText),
        text(u"m_bitmap", u"eb", F::Text, &C::m_bitmap),
        text(u"m_disBitmap", u"db", F::Text, &C::m_disBitmap),
        flag({}, u"sdy", F::Flag, &C::m_bSticky),
        special({}, u"dr"),
        special({}, u"fl2r"),
        flag({}, u"cfec", F::YesFlag, &C::m_bEscapeScriptValue),
        flag({}, u"csq", F::Flag, &C::m_bQueryWatermark),
        flag({}, u"ispan", F::Flag, &C::m_bIsSpan),
        flag({}, u"iec", F::Flag, &C::m_bEncodePlainText),
    };
    // The table is built on the first call and shared by all controls. As it is static, the
    // returned span stays valid after the call.
    return kMembers;
}
