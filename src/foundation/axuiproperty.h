// The process-wide store of UI properties from which the native controls, popups and dialogs take their
// look (colours, fonts, sizes, cursors), their right-to-left and ANSI modes ("IsInRTLMode",
// "UseANSIControls", flags "TRUE" or "FALSE") and many localised labels. It has a flat map of property
// names to values, filled from the application's object info, and a selector map that keeps, for each
// selector of the page's style sheets, the framework's own style attributes found on its rule. Beside it
// live the process-wide current application and its locale, with small helpers that format and convert
// values through the locale for controls that have no other way to reach it.
//
// The flat map can be walked (GetFirstProperty, GetNextProperty) so that the whole set can be published to
// another browser process of the same application and read back there with SetProperty.
//
// Everything here runs on the browser's user-interface thread and takes no locks.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "foundation/axpropmap.h"
#include "foundation/kxatlcoll.h"
#include "foundation/typelib/iaxlocale.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/page/html_dom.h"

class CKXAxUIProperty {
public:
    using Position = CKXAxPropertyMap<std::u16string>::Position;

    // The style attributes taken from each style-sheet rule, in the order they are read. "JBORDER-STYLE"
    // is not among them: it only comes out of a "JBORDER" shorthand.
    static const std::array<std::u16string_view, 64> kStyleAttributeNames;

    CKXAxUIProperty() = delete;

    // Adds the property or replaces its value.
    static void SetProperty(std::u16string_view name, std::u16string_view value);
    // False, with `value` unchanged, when there is no such property.
    static bool GetProperty(std::u16string_view name, std::u16string& value);
    static size_t GetCount();
    // The first flat entry in map order; the end position when the map is empty.
    static Position GetFirstProperty();
    // The entry at the position; the position moves to the next entry (the end after the last).
    static void GetNextProperty(Position& position, std::u16string& name, std::u16string& value);

    // `selectorAndName` holds the selector and the attribute name (of more, the first two count). False,
    // with `value` unchanged, when the selector or the attribute is unknown.
    static bool GetStyleProperty(const CKXAtlStringArray& selectorAndName, std::u16string& value);

    // Adds the framework's attributes of each rule whose selector is not known yet (the first rule of a
    // selector, in the first sheet loaded, wins). A "JBORDER" shorthand also gives "JBORDER-COLOR",
    // "JBORDER-WIDTH" and "JBORDER-STYLE", read from its value; the page's rules are left as they are.
    // False when the rules cannot be read or a rule read fails.
    static bool LoadStyleSheet(IHTMLStyleSheet* sheet);

    // Empties both maps, as a new process has them, for a test that follows another in the same process.
    // The current application and its locale are left alone: they go with the application's page.
    static void ResetForTesting();
};

// The process-wide current application: set by the application object as it is constructed and cleared
// when it unloads; a new one releases the one before, and the locale fetched from it.
void SetAxApp(IKXApp* app);
// The application's page has unloaded: when it is still the current application, it and the locale fetched
// from it are let go, so that the application can be freed.
void ReleaseAxApp(IKXApp* app);
// The current application with a reference added; false when there is none.
bool GetAxApp(IKXApp** app);

// Fetches the current application's locale once and keeps it; false without an application or when the
// application has no locale.
bool EnsureAxLocale();
bool GetAxLocale(IAxLocale** locale);

// Conversions through the locale. Each is false (the decimals 2) without a locale, and true only when the
// locale's call answers exactly success and gave the value: a value the locale refused (its error flag
// raised, or no date read from a date) is false, and the text is written only with true.
int AxLocaleGetCurrencyDecimals(std::u16string_view currencyCode);
bool AxLocaleGetCurrencySymbol(std::u16string_view currencyCode, std::u16string& symbol);
bool AxLocaleStringToFormatted(std::u16string_view type, std::u16string_view value,
                               std::u16string_view format, std::u16string& text);
bool AxLocaleFormattedToString(std::u16string_view type, std::u16string_view value,
                               std::u16string_view format, std::u16string& text);
bool AxLocaleGetStringFromDateTime(std::u16string_view value, std::u16string_view formatIn,
                                   std::u16string_view formatOut, std::u16string& text);
// `method` is "FormattedCurcyToString" or "StringToFormattedCurcy" (a "Currency" conversion after the
// currency code and exchange date are set); any other method converts nothing and is true. `scale`: the
// decimals the amount shows, 0 where the currency and the format decide, kEveryDecimalScale for every
// decimal the amount has.
bool AxLocaleConvertCurrency(std::u16string_view method, std::u16string_view currencyCode,
                             std::u16string_view exchangeDate, std::u16string_view value,
                             std::u16string_view format, std::u16string& text, int scale = 0);
