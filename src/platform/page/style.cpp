/*
 * Gives script its style objects: inline styles, the rules of a sheet, the sheets and their list.
 * A sheet's text is parsed once into rules, and each rule holds a Style that owns its declarations
 * and the memory charged for them. Named setters go through Change and a whole new text through
 * Replace; both settle the charge before they touch the declarations, and Changed follows a write
 * that took effect. Calls by name first resolve a dispid with GetIDsOfNames and then come in
 * through Invoke, which for a Style also serves CSS properties its interface does not declare.
 */
#include "platform/page/style.h"

#include "platform/base/text.h"
#include "platform/page/page_dispatch.h"

namespace platform {

namespace {

// The leading integer of a length ("120px" -> 120); 0 when there is none.
int32_t LeadingInteger(std::u16string_view text) {
    // Takes an optional minus and then digits, stopping at the first other character: "-5px" gives
    // -5, "12.5px" gives 12, and "auto" has no digits and gives 0. A number that ParseInt32
    // refuses also reads as 0.
    size_t end = 0;
    if (end < text.size() && text[end] == u'-') ++end;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    return ParseInt32(text.substr(0, end)).value_or(0);
}

// A style property as script names it ("backgroundColor") in the form of the style sheet
// ("background-color").
std::u16string CssName(std::u16string_view name) {
    // Only ASCII capitals are rewritten, so a name already written as "background-color" comes out
    // unchanged and meets "backgroundColor" in the same entry of propertyNames_.
    std::u16string css;
    for (char16_t c : name) {
        if (c >= u'A' && c <= u'Z') {
            css += u'-';
            css += static_cast<char16_t>(c - u'A' + u'a');
        } else {
            css += c;
        }
    }
    return css;
}

// Dispids of the style properties script reaches by name beyond the interface's own.
constexpr DISPID kPropertyDispidBase = 0x30000;

// What a declaration or a property name holds besides its text.
constexpr size_t kEntryBytes = 64;
// The layout writes out an element's declarations and keeps copies of them, as of an attribute's.
constexpr size_t kLaidOutCharBytes = 4;

// The charge depends only on the two lengths: "width" with "120px" is 10 characters, so 64 +
// TextBytes(10) + 40 bytes. Adding and removing must both use this function, or the account would
// drift from what is held.
size_t DeclarationBytes(std::u16string_view name, std::u16string_view value) {
    const size_t chars = name.size() + value.size();
    return kEntryBytes + TextBytes(chars) + chars * kLaidOutCharBytes;
}

// The sum of what Change would charge for the same declarations one by one, so a Style filled
// whole can later be changed piece by piece with the totals still matching.
size_t DeclarationsBytes(const CssDeclarations& declarations) {
    size_t bytes = 0;
    for (const CssDeclaration& item : declarations.Items())
        bytes += DeclarationBytes(item.name, item.value);
    return bytes;
}

}  // namespace

// ---- Style ----

ComPtr<Style> Style::Create(CssDeclarations declarations, std::shared_ptr<MemoryAccount> account) {
    ComPtr<Style> style;
    style.Attach(new Style(std::move(declarations)));
    // What the page gave (its markup, its sheets) was counted as it came.
    style->held_ = MemoryCharge(std::move(account));
    // Forced rather than asked for, so creating a Style does not fail here; later growth goes
    // through held_.Replace and held_.Take, which can refuse.
    style->held_.Force(DeclarationsBytes(style->declarations_));
    return style;
}

// Swaps the whole set. The charge moves first, so a refusal leaves the old declarations and their
// charge as they were. It does not call Changed; the caller does.
bool Style::Replace(CssDeclarations declarations) {
    if (!held_.Replace(DeclarationsBytes(declarations_), DeclarationsBytes(declarations))) return false;
    declarations_ = std::move(declarations);
    return true;
}

// Sets or removes several declarations as one step, with one charge and one call of Changed.
// Answers S_FALSE when nothing differed, which setters turn into S_OK. Each name should stand once
// in the list, since the first pass compares every entry with the declarations as they were before
// the call.
HRESULT Style::Change(
    std::initializer_list<std::pair<std::u16string_view, std::optional<std::u16string>>> changes) {
    size_t from = 0;
    size_t to = 0;
    bool differs = false;
    // An empty value takes the declaration away, as a browser's style does: it is no declaration of its own.
    const auto given = [](const std::optional<std::u16string>& value) {
        return value && !value->empty() ? value : std::nullopt;
    };
    // First pass, changing nothing: adds up the bytes the named declarations hold now and will
    // hold after. For width going from "120px" to "80px", `from` covers 10 characters and `to`
    // covers 9. An entry that keeps its value adds the same to both and cancels out.
    for (const auto& [name, asked] : changes) {
        const std::optional<std::u16string> value = given(asked);
        const std::u16string* held = declarations_.Find(name);
        if (held) from += DeclarationBytes(name, *held);
        if (value) to += DeclarationBytes(name, *value);
        // A held declaration differs when it goes or gets another value; one not held differs only
        // when a value is given, so removing what is absent counts as no change.
        differs = differs || (held ? !value || *held != *value : value.has_value());
    }
    if (!differs) return S_FALSE;
    // The last point that can fail with E_OUTOFMEMORY. Past it the second pass applies every
    // entry, so callers never see a list half applied for want of memory.
    if (!held_.Replace(from, to)) return E_OUTOFMEMORY;
    for (const auto& [name, asked] : changes) {
        if (const std::optional<std::u16string> value = given(asked)) {
            declarations_.Set(name, *value);
        } else {
            declarations_.Remove(name);
        }
    }
    Changed();
    return S_OK;
}

HRESULT Style::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLStyle>(this, iid), static_cast<IHTMLStyle*>(this), object);
}

uint32_t Style::Release() {
    // The count is kept in a local because refs_ goes with the object when it is deleted.
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT Style::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }
// The interface's own members win. Only a single, non-empty name the table does not know falls
// through to the style properties; a request with several names gets the table's answer as it is.
HRESULT Style::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    const HRESULT hr = StyleMembers().GetIDsOfNames(names, dispids);
    if (hr != DISP_E_UNKNOWNNAME || names.size() != 1 || names[0].empty()) return hr;
    // Every other name is a style property, set or not, as script expects of a style object.
    const std::u16string css = CssName(names[0]);
    // The position in propertyNames_ is the dispid's offset: the first name met gets 0x30000, the
    // second 0x30001. Script may keep these ids, so entries must not be removed or reordered.
    size_t index = 0;
    while (index < propertyNames_.size() && propertyNames_[index] != css)
        ++index;
    if (index == propertyNames_.size()) {
        // Charged once for each new name, before it is stored; asking again for a known name costs
        // nothing. On refusal the list stays as it was.
        if (!held_.Take(kEntryBytes + TextBytes(css.size()))) return E_OUTOFMEMORY;
        propertyNames_.push_back(css);
    }
    dispids[0] = kPropertyDispidBase + static_cast<DISPID>(index);
    return S_OK;
}

HRESULT Style::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    // Ids below the base belong to the interface's table. The rest index propertyNames_, and one
    // this object never handed out is answered as not found.
    if (dispid < kPropertyDispidBase) return StyleMembers().Invoke(this, dispid, flags, params, result);
    const size_t index = static_cast<size_t>(dispid - kPropertyDispidBase);
    if (index >= propertyNames_.size()) return DISP_E_MEMBERNOTFOUND;
    const BSTR name(propertyNames_[index]);
    // Writes are tested before reads. The one argument is the new value, and an empty one removes
    // the declaration, as in setAttribute.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
        return setAttribute(name, params.args[0], 0);
    }
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    VARIANT value;
    (void)getAttribute(name, 0, &value);
    // An unset property reads as an empty string here, while getAttribute itself answers null for
    // it.
    if (result) *result = value.vt() == VT_NULL ? VARIANT(u"") : value;
    return S_OK;
}

// A declaration that is not set reads as an empty text, not as an error.
HRESULT Style::GetText(std::u16string_view name, BSTR* value) const {
    const std::u16string* found = declarations_.Find(name);
    return PutText(value, found ? *found : std::u16string());
}

// Reads the number at the start of the declaration's text, and 0 when it is not set, so 0 does not
// tell a missing declaration from "0px".
HRESULT Style::GetPixels(std::u16string_view name, int32_t* value) const {
    if (!value) return E_POINTER;
    const std::u16string* found = declarations_.Find(name);
    *value = found ? LeadingInteger(*found) : 0;
    return S_OK;
}

// Unlike GetText, tells an unset declaration (null) from a set one. Invoke relies on that null.
HRESULT Style::getAttribute(const BSTR& name, int32_t, VARIANT* value) {
    if (!value) return E_POINTER;
    const std::u16string* found = declarations_.Find(name.Text());
    *value = found ? VARIANT(BSTR(*found)) : VARIANT::Null();
    return S_OK;
}

HRESULT Style::setAttribute(const BSTR& name, const VARIANT& value, int32_t) {
    if (name.IsEmpty()) return E_INVALIDARG;
    // A write of the value the style holds changes nothing: the page is not laid out again for it.
    const HRESULT hr = Change({{name.Text(), TextOf(value)}});
    return FAILED(hr) ? hr : S_OK;
}

HRESULT Style::removeAttribute(const BSTR& name, int32_t, VARIANT_BOOL* removed) {
    // Looked up before the change, since afterwards the declaration is gone. Removing adds no
    // bytes to the charge, and a name that is not set still answers S_OK with `removed` false.
    const bool present = declarations_.Find(name.Text()) != nullptr;
    if (removed) *removed = ToVariantBool(present);
    (void)Change({{name.Text(), std::nullopt}});
    return S_OK;
}

HRESULT Style::get_display(BSTR* display) { return GetText(u"display", display); }

HRESULT Style::put_display(const BSTR& display) {
    const HRESULT hr = Change({{u"display", display.Text()}});
    return FAILED(hr) ? hr : S_OK;
}

// Builds the shorthand from the three separate parts in the order width, style, color, leaving out
// those not set: "1px" and "solid" without a color give "1px solid". With none of them set, it
// answers the "border" declaration itself.
HRESULT Style::get_border(BSTR* border) {
    if (!border) return E_POINTER;
    std::u16string text;
    for (std::u16string_view part : {u"border-width", u"border-style", u"border-color"}) {
        BSTR value;
        (void)GetText(part, &value);
        if (value.IsEmpty()) continue;
        if (!text.empty()) text += u' ';
        text += value.Text();
    }
    if (text.empty()) return GetText(u"border", border);
    *border = BSTR(text);
    return S_OK;
}

HRESULT Style::put_border(const BSTR& border) {
    const std::optional<BorderShorthand> parts = ParseBorderShorthand(border.Text());
    // Text that does not parse is refused before anything changes.
    if (!parts) return E_INVALIDARG;
    // The shorthand sets all three; a part it leaves out goes back to its initial value.
    const auto part = [](const std::u16string& value) {
        return value.empty() ? std::nullopt : std::optional(value);
    };
    // The "border" declaration goes as its parts are written. If an old "2px dashed red" stayed
    // while "1px solid" was put, get_borderColor would find no "border-color" and read red from
    // it.
    const HRESULT hr = Change({{u"border", std::nullopt},
                               {u"border-width", part(parts->width)},
                               {u"border-style", part(parts->style)},
                               {u"border-color", part(parts->color)}});
    // Change calls Changed only when something differed, so this covers the other case: each
    // border write that succeeds calls it exactly once, even with the same value.
    if (hr == S_FALSE) Changed();
    return FAILED(hr) ? hr : S_OK;
}

// The separate declaration comes first; without it, the color is taken out of "border". With
// neither, or a "border" that does not parse, the answer is empty.
HRESULT Style::get_borderColor(BSTR* color) {
    if (declarations_.Find(u"border-color")) return GetText(u"border-color", color);
    const std::u16string* border = declarations_.Find(u"border");
    const auto parts = border ? ParseBorderShorthand(*border) : std::nullopt;
    return PutText(color, parts ? parts->color : std::u16string());
}

// Same order as get_borderColor: "border-width" first, then the width in "border", else empty.
HRESULT Style::get_borderWidth(BSTR* width) {
    if (declarations_.Find(u"border-width")) return GetText(u"border-width", width);
    const std::u16string* border = declarations_.Find(u"border");
    const auto parts = border ? ParseBorderShorthand(*border) : std::nullopt;
    return PutText(width, parts ? parts->width : std::u16string());
}

// "border-style" first, then the style in "border", else empty.
HRESULT Style::get_borderStyle(BSTR* style) {
    if (declarations_.Find(u"border-style")) return GetText(u"border-style", style);
    const std::u16string* border = declarations_.Find(u"border");
    const auto parts = border ? ParseBorderShorthand(*border) : std::nullopt;
    return PutText(style, parts ? parts->style : std::u16string());
}

HRESULT Style::get_pixelWidth(int32_t* width) { return GetPixels(u"width", width); }

HRESULT Style::put_pixelWidth(int32_t width) {
    // 120 is stored as "120px", which GetPixels reads back as 120. Writing 0 stores "0px" and does
    // not remove the declaration.
    const HRESULT hr = Change({{u"width", ToU16(width) + u"px"}});
    return FAILED(hr) ? hr : S_OK;
}

HRESULT Style::get_pixelHeight(int32_t* height) { return GetPixels(u"height", height); }

HRESULT Style::put_pixelHeight(int32_t height) {
    const HRESULT hr = Change({{u"height", ToU16(height) + u"px"}});
    return FAILED(hr) ? hr : S_OK;
}

HRESULT Style::get_cssText(BSTR* text) { return PutText(text, declarations_.ToText()); }

// Drops every declaration held before, not only those the new text names. Unlike Change it does
// not compare, so Changed is called even for an equal text.
HRESULT Style::put_cssText(const BSTR& text) {
    if (!Replace(CssDeclarations::Parse(text.Text()))) return E_OUTOFMEMORY;
    Changed();
    return S_OK;
}

// ---- StyleSheetRule ----

ComPtr<StyleSheetRule> StyleSheetRule::Create(std::u16string selector, ComPtr<Style> style) {
    ComPtr<StyleSheetRule> rule;
    rule.Attach(new StyleSheetRule(std::move(selector), std::move(style)));
    return rule;
}

HRESULT StyleSheetRule::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLStyleSheetRule>(this, iid),
                       static_cast<IHTMLStyleSheetRule*>(this), object);
}

uint32_t StyleSheetRule::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT StyleSheetRule::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }
HRESULT StyleSheetRule::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    return StyleRuleMembers().GetIDsOfNames(names, dispids);
}
HRESULT StyleSheetRule::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    return StyleRuleMembers().Invoke(this, dispid, flags, params, result);
}

HRESULT StyleSheetRule::get_selectorText(BSTR* selector) { return PutText(selector, selector_); }

HRESULT StyleSheetRule::get_style(IHTMLStyle** style) {
    // Hands out the rule's own Style, not a copy, so what script writes through it changes this
    // rule.
    if (!style) return E_POINTER;
    return ComPtr<IHTMLStyle>(style_.Get()).CopyTo(style);
}

// ---- StyleSheet ----

ComPtr<StyleSheet> StyleSheet::Create(std::u16string href, std::u16string_view cssText,
                                      std::shared_ptr<MemoryAccount> account) {
    ComPtr<StyleSheet> sheet;
    sheet.Attach(new StyleSheet(std::move(href)));
    // Rules keep the order in which the parser gives them, which is the order item counts in. Each
    // gets a Style of its own, all charged to the same account.
    for (CssRule& rule : ParseStyleSheet(cssText)) {
        sheet->rules_.push_back(StyleSheetRule::Create(std::move(rule.selector),
                                                       Style::Create(std::move(rule.declarations), account)));
    }
    return sheet;
}

HRESULT StyleSheet::QueryInterface(const IID& iid, void** object) {
    // The sheet is also its own rules collection, so it answers for both interfaces.
    return AnswerQuery(FindPageInterface<IHTMLStyleSheet, IHTMLStyleSheetRulesCollection>(this, iid),
                       static_cast<IHTMLStyleSheet*>(this), object);
}

uint32_t StyleSheet::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT StyleSheet::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }
HRESULT StyleSheet::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    // Names are looked up over both faces, so script can ask the sheet directly for a member of
    // its rules collection. Invoke lists the same faces in the same order; keep the two lists
    // alike.
    return FacesGetIDsOfNames({{&StyleSheetMembers(), static_cast<IHTMLStyleSheet*>(this)},
                               {&StyleRulesMembers(), static_cast<IHTMLStyleSheetRulesCollection*>(this)}},
                              names, dispids);
}
HRESULT StyleSheet::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    // What script gets when neither face takes the dispid.
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    (void)FacesInvoke({{&StyleSheetMembers(), static_cast<IHTMLStyleSheet*>(this)},
                       {&StyleRulesMembers(), static_cast<IHTMLStyleSheetRulesCollection*>(this)}},
                      dispid, flags, params, result, &hr);
    return hr;
}

HRESULT StyleSheet::get_href(BSTR* href) { return PutText(href, href_); }

HRESULT StyleSheet::get_rules(IHTMLStyleSheetRulesCollection** rules) {
    if (!rules) return E_POINTER;
    // The collection is this same object, so a reference to the rules keeps the whole sheet alive.
    return ComPtr<IHTMLStyleSheetRulesCollection>(this).CopyTo(rules);
}

HRESULT StyleSheet::get_length(int32_t* length) {
    if (!length) return E_POINTER;
    *length = static_cast<int32_t>(rules_.size());
    return S_OK;
}

HRESULT StyleSheet::item(int32_t index, IHTMLStyleSheetRule** rule) {
    if (!rule) return E_POINTER;
    *rule = nullptr;
    // Indexes start at 0: with three rules, 0 to 2 are valid, and -1 or 3 answers E_INVALIDARG
    // with the null set above. The sign is tested before the cast, which would turn -1 into a huge
    // number.
    if (index < 0 || static_cast<size_t>(index) >= rules_.size()) return E_INVALIDARG;
    return ComPtr<IHTMLStyleSheetRule>(rules_[static_cast<size_t>(index)].Get()).CopyTo(rule);
}

// ---- StyleSheetList ----

ComPtr<StyleSheetList> StyleSheetList::Create(std::vector<ComPtr<StyleSheet>> sheets) {
    ComPtr<StyleSheetList> list;
    // The list holds a reference to each sheet, so the sheets live at least as long as it does.
    list.Attach(new StyleSheetList(std::move(sheets)));
    return list;
}

HRESULT StyleSheetList::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLStyleSheetsCollection>(this, iid),
                       static_cast<IHTMLStyleSheetsCollection*>(this), object);
}

uint32_t StyleSheetList::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT StyleSheetList::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }
HRESULT StyleSheetList::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    return StyleSheetListMembers().GetIDsOfNames(names, dispids);
}
HRESULT StyleSheetList::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    return StyleSheetListMembers().Invoke(this, dispid, flags, params, result);
}

HRESULT StyleSheetList::get_length(int32_t* length) {
    if (!length) return E_POINTER;
    *length = static_cast<int32_t>(sheets_.size());
    return S_OK;
}

HRESULT StyleSheetList::item(const VARIANT& index, VARIANT* sheet) {
    if (!sheet) return E_POINTER;
    // Cleared first, so every failure below leaves an empty result.
    sheet->Clear();
    VARIANT number;
    // The index comes as script passes it, so a string such as "1" converts to 1; what does not
    // convert to a whole number is refused, and sheets are not looked up by name.
    if (FAILED(VariantChangeType(&number, index, VT_I4))) return E_INVALIDARG;
    const int32_t at = number.lVal();
    if (at < 0 || static_cast<size_t>(at) >= sheets_.size()) return E_INVALIDARG;
    *sheet = VARIANT(
        static_cast<IDispatch*>(static_cast<IHTMLStyleSheet*>(sheets_[static_cast<size_t>(at)].Get())));
    return S_OK;
}

}  // namespace platform
