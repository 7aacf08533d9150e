/*
 * Keeps one process-wide state object holding a flat property map, a map from style-sheet selector
 * to attributes, the current application and that application's locale. LoadStyleSheet fills the
 * selector map from a page's rules and GetStyleProperty reads it, while the flat map is written
 * and walked separately. The locale helpers go through EnsureAxLocale, which fetches the locale
 * from the application on first need and keeps it until the application is replaced or released.
 * SetAxApp must therefore have run before a conversion can succeed; without an application the
 * helpers return false, or 2 for the decimals. The state has no lock.
 */
#include "foundation/axuiproperty.h"

#include "foundation/axconsttables.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/page/css.h"

using platform::ComPtr;

namespace {

using AttributeMap = CKXAxPropertyMap<std::u16string>;

// The locale is only meaningful together with the application it was fetched from, so code that
// changes `app` must also reset `locale`, as SetAxApp and ReleaseAxApp do.
struct UIPropertyState {
    AttributeMap properties;
    CKXAxPropertyMap<AttributeMap> selectors;
    ComPtr<IKXApp> app;
    ComPtr<IAxLocale> locale;
};

// The function-local static is built on the first call, so callers don't depend on the
// initialization order of globals in other source files.
UIPropertyState& State() {
    static UIPropertyState state;
    return state;
}

// The text of an attribute's value; empty for null and for values without a text form.
std::u16string TextOf(const VARIANT& value) {
    VARIANT text;
    // A failed conversion turns into an empty text, which LoadStyleSheet then treats the same as
    // an attribute that is not there.
    if (FAILED(VariantChangeType(&text, value, VT_BSTR))) return std::u16string();
    return text.bstrVal().Text();
}

// The pointer is borrowed: no reference is added, and it stays good only while the state keeps
// this locale. Don't hold it across SetAxApp or ReleaseAxApp.
IAxLocale* Locale() { return EnsureAxLocale() ? State().locale.Get() : nullptr; }

}  // namespace

// The order matters: "JBORDER" has to stay ahead of "JBORDER-COLOR" and "JBORDER-WIDTH", because
// LoadStyleSheet lets later names overwrite what the shorthand gave. The array size must match the
// list too; a size larger than the list would leave empty names at the end, and the loop would ask
// each rule for them.
const std::array<std::u16string_view, 64> CKXAxUIProperty::kStyleAttributeNames = {
    // List and field attributes.
    u"JBACKGROUND-COLOR", u"JBACKGROUND-COLOR-CHEVRON", u"JBACKGROUND-COLOR-DISABLED",
    u"JBACKGROUND-COLOR-HEADER", u"JBACKGROUND-COLOR-HEADER-DRAG", u"JBACKGROUND-COLOR-HEADER-FROZEN",
    u"JBACKGROUND-COLOR-HEADER-VOID", u"JBACKGROUND-COLOR-HIGHLIGHT", u"JBACKGROUND-COLOR-READONLY",
    u"JBACKGROUND-COLOR-ROW-ACTIVE", u"JBACKGROUND-COLOR-ROW-SELECTED",
    u"JBACKGROUND-COLOR-INACTIVE-CURRENTROW", u"JBORDER", u"JBORDER-COLOR", u"JBORDER-COLOR-GRID",
    u"JBORDER-COLOR-GRID-FROZEN", u"JBORDER-COLOR-GRID-FROZEN-SEPARATOR", u"JBORDER-COLOR-GRID-HEADER",
    u"JBORDER-WIDTH", u"JBORDER-WIDTH-GRID", u"JBORDER-WIDTH-GRID-FROZEN-SEPARATOR",
    u"JCOLOR-VERTICAL-GRID-LINE", u"JWIDTH-VERTICAL-GRID-LINE", u"JCOLOR", u"JCOLOR-DISABLED",
    u"JCOLOR-HEADER", u"JCOLOR-HEADER-FROZEN", u"JCOLOR-LINK", u"JCOLOR-ROW-ACTIVE", u"JCOLOR-ROW-SELECTED",
    u"JCOLOR-ROW-CASE-REQUIRED-ACTIVE", u"JCOLOR-ROW-CASE-REQUIRED-SELECTED", u"JCOLOR-CASE-REQUIRED",
    u"JCURSOR", u"JCURSOR-DISABLED", u"JFONT-FAMILY", u"JFONT-SIZE", u"JHEIGHT", u"JHEIGHT-HEADER",
    u"JHEIGHT-ROW", u"JVISIBLEITEMS",
    // Navigation-control attributes.
    u"NC-TAB-BACKGROUND-COLOR", u"NC-TAB-BACKGROUND-COLOR-SELECTED", u"NC-TAB-BACKGROUND-COLOR-MOUSE",
    u"NC-TAB-BORDER-PEN-COLOR", u"NC-TAB-FONT-MOUSEOVER-COLOR", u"NC-TAB-FONT-FAMILY", u"NC-TAB-FONT-SIZE",
    u"NC-TAB-FONT-COLOR", u"NC-TAB-FONT-COLOR-SELECTED", u"NC-LINK-FONT-FAMILY", u"NC-LINK-FONT-SIZE",
    u"NC-LINK-FONT-COLOR", u"NC-LINK-FONT-COLOR-SELECTED", u"NC-TAB-FRAME-BACKGROUND-COLOR",
    u"NC-LINK-FRAME-BACKGROUND-COLOR", u"NC-LINK-SEPERATOR-PEN-COLOR",
    // Applet-tab attributes.
    u"AL-TAB-BACKGROUND-COLOR", u"AL-TAB-BACKGROUND-COLOR-SELECTED", u"AL-TAB-BACKGROUND-COLOR-MOUSE",
    u"AL-TAB-FONT-FAMILY", u"AL-TAB-FONT-SIZE", u"AL-TAB-FONT-COLOR", u"AL-TAB-FONT-COLOR-SELECTED"};

void CKXAxUIProperty::SetProperty(std::u16string_view name, std::u16string_view value) {
    State().properties.Set(name, std::u16string(value));
}

bool CKXAxUIProperty::GetProperty(std::u16string_view name, std::u16string& value) {
    const std::u16string* found = State().properties.Find(name);
    if (!found) return false;
    value = *found;
    return true;
}

size_t CKXAxUIProperty::GetCount() { return State().properties.GetCount(); }

CKXAxUIProperty::Position CKXAxUIProperty::GetFirstProperty() {
    return State().properties.GetStartPosition();
}

void CKXAxUIProperty::GetNextProperty(Position& position, std::u16string& name, std::u16string& value) {
    // At the end position there is no entry to read, so `name` and `value` keep what they held.
    // Callers should test the position before each call rather than look for empty results.
    if (position.IsEnd()) {
        KX_ASSERT(!position.IsEnd());
        return;
    }
    const AttributeMap::Entry& entry = State().properties.GetNext(position);
    name = entry.Key();
    value = entry.Value();
}

bool CKXAxUIProperty::GetStyleProperty(const CKXAtlStringArray& selectorAndName, std::u16string& value) {
    // The assertion reports any count other than two, but only fewer than two stops the lookup,
    // since both indexes below must exist.
    KX_ASSERT(selectorAndName.GetCount() == 2);
    if (selectorAndName.GetCount() < 2) return false;
    const AttributeMap* attributes = State().selectors.Find(selectorAndName[0]);
    const std::u16string* found = attributes ? attributes->Find(selectorAndName[1]) : nullptr;
    if (!found) return false;
    value = *found;
    return true;
}

bool CKXAxUIProperty::LoadStyleSheet(IHTMLStyleSheet* sheet) {
    ComPtr<IHTMLStyleSheetRulesCollection> rules;
    if (!sheet || FAILED(sheet->get_rules(rules.Receive())) || !rules) {
        KX_ASSERT_FAILED_MSG(u"CKXAxUIProperty::LoadStyleSheet - cannot read the style sheet's rules");
        return false;
    }
    int32_t count = 0;
    HRESULT last = rules->get_length(&count);
    if (FAILED(last)) {
        KX_ASSERT_FAILED_MSG(u"CKXAxUIProperty::LoadStyleSheet - cannot read the number of rules");
        return false;
    }
    UIPropertyState& state = State();
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IHTMLStyleSheetRule> rule;
        last = rules->item(i, rule.Receive());
        // Reading stops at the first rule that can't be fetched; rules stored before it stay in
        // the map.
        if (FAILED(last) || !rule) break;
        BSTR selector;
        last = rule->get_selectorText(&selector);
        if (FAILED(last) || selector.IsEmpty()) continue;
        // A selector already stored is skipped before its style is read, so loading the same sheet
        // again adds nothing for it.
        if (state.selectors.Find(selector.Text())) continue;
        ComPtr<IHTMLStyle> style;
        last = rule->get_style(style.Receive());
        if (FAILED(last) || !style) continue;

        AttributeMap attributes;
        for (std::u16string_view name : kStyleAttributeNames) {
            VARIANT value;
            last = style->getAttribute(BSTR(name), 0, &value);
            // Null and empty variants mean the rule doesn't set this attribute. Leaving them out
            // lets GetStyleProperty answer false instead of giving an empty value.
            if (FAILED(last) || value.vt() == VT_NULL || value.vt() == VT_EMPTY) continue;
            const std::u16string text = TextOf(value);
            if (text.empty()) continue;
            attributes.Set(name, text);
            if (name != u"JBORDER") continue;
            // The shorthand is read here rather than applied to the rule's style, so the page keeps its
            // own rules; explicit attributes read later in the list replace what it gives.
            if (const std::optional<platform::BorderShorthand> border =
                    platform::ParseBorderShorthand(text)) {
                // Only the parts present in the shorthand are stored. If it gives the colour red
                // and no width, "JBORDER-COLOR" becomes red and "JBORDER-WIDTH" is left to an
                // explicit attribute; an explicit "JBORDER-COLOR" of blue, read later in the loop,
                // then replaces red.
                if (!border->color.empty()) attributes.Set(u"JBORDER-COLOR", border->color);
                if (!border->width.empty()) attributes.Set(u"JBORDER-WIDTH", border->width);
                if (!border->style.empty()) attributes.Set(u"JBORDER-STYLE", border->style);
            }
        }
        // The entry is stored even when no attribute was found. If the first rule for a selector
        // has none and a second rule for it sets "JCOLOR", the second is skipped and the lookup of
        // "JCOLOR" stays false.
        state.selectors.Set(selector.Text(), std::move(attributes));
    }
    return SUCCEEDED(last);
}

void CKXAxUIProperty::ResetForTesting() {
    UIPropertyState& state = State();
    state.selectors.Reset();
    state.properties.Reset();
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, UIPropertyTraceTexts[1]);
}

// The locale fetched belongs to the application it came from: a new application brings its own.
void SetAxApp(IKXApp* app) {
    UIPropertyState& state = State();
    // Setting the same application again returns early, which keeps the locale already fetched.
    if (state.app.Get() == app) return;
    state.locale.Reset();
    state.app = app;
}

void ReleaseAxApp(IKXApp* app) {
    UIPropertyState& state = State();
    // The identity check protects a newer application: if A is set, then B, and A unloads
    // afterwards, the call for A changes nothing and B keeps its locale.
    if (!app || state.app.Get() != app) return;
    state.app.Reset();
    state.locale.Reset();
}

bool GetAxApp(IKXApp** app) {
    if (!app) return false;
    State().app.CopyTo(app);
    return *app != nullptr;
}

bool EnsureAxLocale() {
    UIPropertyState& state = State();
    if (!state.app) return false;
    if (state.locale) return true;
    // The locale is received into a local pointer and stored only on success, so a failed fetch
    // leaves the state empty and the next call tries again.
    ComPtr<IAxLocale> locale;
    if (FAILED(state.app->GetLocale(locale.Receive())) || !locale) return false;
    state.locale = std::move(locale);
    return true;
}

bool GetAxLocale(IAxLocale** locale) {
    if (!locale) return false;
    *locale = nullptr;
    if (!EnsureAxLocale()) return false;
    State().locale.CopyTo(locale);
    return true;
}

int AxLocaleGetCurrencyDecimals(std::u16string_view currencyCode) {
    IAxLocale* locale = Locale();
    // Two decimals is the fallback for each failure here: no locale, an empty code, an unknown
    // currency or a failed read. The caller can't tell it from a real answer of 2.
    if (!locale || currencyCode.empty()) return 2;
    ComPtr<IAxCurrData> data;
    if (FAILED(locale->GetCurrency(BSTR(currencyCode), data.Receive())) || !data) return 2;
    int32_t decimals = 2;
    if (FAILED(data->GetDecimal(&decimals))) return 2;
    return decimals;
}

bool AxLocaleGetCurrencySymbol(std::u16string_view currencyCode, std::u16string& symbol) {
    IAxLocale* locale = Locale();
    if (!locale || currencyCode.empty()) return false;
    ComPtr<IAxCurrData> data;
    // The comparison is with S_OK, so other success codes such as S_FALSE also count as no symbol,
    // unlike the FAILED tests used for the decimals.
    if (locale->GetCurrency(BSTR(currencyCode), data.Receive()) != S_OK || !data) return false;
    BSTR text;
    if (data->GetSymbol(&text) != S_OK) return false;
    symbol = text.Text();
    return true;
}

namespace {

// Whether a conversion the locale answered gave the value: the locale answers success for a value it
// refused too, with an empty text, and tells the refusal only through its error flag. A locale that cannot
// say whether it refused gave nothing a caller may take for the value.
bool ConversionGaveValue(IAxLocale& locale, HRESULT hr) {
    int32_t hasError = 0;
    // The conversion is an argument of this call, so it has already run when the error flag is
    // read. The flag is asked for only after S_OK, and `hasError` counts only if that query itself
    // gives S_OK.
    return hr == S_OK && locale.HasErrorMsg(&hasError) == S_OK && hasError == 0;
}

}  // namespace

bool AxLocaleStringToFormatted(std::u16string_view type, std::u16string_view value,
                               std::u16string_view format, std::u16string& text) {
    IAxLocale* locale = Locale();
    if (!locale) return false;
    BSTR result;
    if (!ConversionGaveValue(*locale,
                             locale->StringToFormatted(BSTR(type), BSTR(value), BSTR(format), &result)))
        return false;
    text = result.Text();
    return true;
}

bool AxLocaleFormattedToString(std::u16string_view type, std::u16string_view value,
                               std::u16string_view format, std::u16string& text) {
    IAxLocale* locale = Locale();
    if (!locale) return false;
    BSTR result;
    if (!ConversionGaveValue(*locale,
                             locale->FormattedToString(BSTR(type), BSTR(value), BSTR(format), &result)))
        return false;
    text = result.Text();
    return true;
}

bool AxLocaleGetStringFromDateTime(std::u16string_view value, std::u16string_view formatIn,
                                   std::u16string_view formatOut, std::u16string& text) {
    IAxLocale* locale = Locale();
    if (!locale) return false;
    BSTR result;
    // This conversion leaves the locale's error flag as it was: a text that reads as no date gives none.
    if (locale->GetStringFromDateTime(BSTR(value), BSTR(formatIn), BSTR(formatOut), &result) != S_OK ||
        (!value.empty() && result.Text().empty()))
        return false;
    // An empty input with an empty result gets here and clears `text` with a true result; only a
    // non-empty input that produced nothing is refused.
    text = result.Text();
    return true;
}

bool AxLocaleConvertCurrency(std::u16string_view method, std::u16string_view currencyCode,
                             std::u16string_view exchangeDate, std::u16string_view value,
                             std::u16string_view format, std::u16string& text, int scale) {
    IAxLocale* locale = Locale();
    if (!locale) return false;
    // The scope must be a named object: it lives until the function returns, so it covers the two
    // setters and the nested conversion, whereas an unnamed temporary would end with this
    // statement.
    const AxLocaleCurrencyScope currencyScope(locale, scale);
    // The currency code and exchange date have to be set before the conversion, which gets only
    // the type "Currency" and no code of its own. If either call fails, `text` is left untouched.
    if (FAILED(locale->SetCurrencyCode(BSTR(currencyCode))) ||
        FAILED(locale->SetExchDate(BSTR(exchangeDate)))) {
        return false;
    }
    if (method == u"FormattedCurcyToString")
        return AxLocaleFormattedToString(u"Currency", value, format, text);
    if (method == u"StringToFormattedCurcy")
        return AxLocaleStringToFormatted(u"Currency", value, format, text);
    // For another method `text` is unchanged although the result is true, so a caller can't take
    // true alone as proof that `text` was written.
    return true;
}
