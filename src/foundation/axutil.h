// CKXAxUtil: the static helpers that the whole client uses for small text jobs: splitting and joining,
// hexadecimal and time conversions, placeholder substitution, quoting for script, HTML and search
// specifications, and URL query parsing and building.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/kxatlcoll.h"

class CKXAxUtil {
  public:
    CKXAxUtil() = delete;

    // Milliseconds since 1970-01-01 00:00 UTC; 1231231231230 when the clock cannot give them.
    static uint64_t GetCurrentTimeMillis();

    // Reads the text as hexadecimal. At the first other character it stops and answers false with the
    // value read so far; the empty text answers true and 0.
    static bool ParseHex(std::u16string_view text, int& value);

    // Replaces the placeholders "%1" to "%n" by the n arguments in one pass; where digits follow, the
    // longest placeholder that has an argument wins ("%10" before "%1"), and a substituted argument is
    // never searched again.
    static std::u16string SubstituteArgs(std::u16string_view text, const CKXAtlStringArray& args);

    // Decodes &lt; &gt; &amp; &quot; &nbsp; (a plain space) and decimal &#n; references; other "&" stay.
    static std::u16string HTMLDecode(std::u16string_view text);
    // Escapes " & ' < > for HTML text and attribute values.
    static std::u16string HTMLEncode(std::u16string_view text);
    // Escapes the text for a script string literal in double quotes, or in single quotes with
    // `singleQuote`: that quote, the backslash, CR, LF, U+2028 and U+2029 are escaped, and "</" becomes
    // "<\/" so the literal cannot end a script element.
    static std::u16string EscapeJSString(std::u16string_view text, bool singleQuote);
    // Doubles every quote character in the text and puts one before and after it.
    static void QuoteString(std::u16string& text, char16_t quote);
    // Makes the text a literal search value: when it has "?" or "*", every "?", "*" and backslash gets a
    // backslash before it; then it is quoted in double quotes.
    static void EscapeWildcards(std::u16string& text);
    // Puts a carriage return before every line feed that has none.
    static std::u16string ConvertLFToCRLF(std::u16string_view text);

    // The fields between delimiters, empty ones included; a final delimiter adds no empty field, and the
    // empty text has no field. The array is cleared first.
    static void SplitString(std::u16string_view text, char16_t delimiter, CKXAtlStringArray& fields);
    // The non-empty tokens between any of the delimiter characters. The array is cleared first.
    static void TokenizeString(std::u16string_view text, std::u16string_view delimiters,
                               CKXAtlStringArray& tokens);

    // The number between "MSIE " and the next "." of a user-agent text; 0 without them.
    static int GetIEMajorVersion(std::u16string_view userAgent);
    // Neutralises script in a URL about to be written into the page: the escaped forms of "script:",
    // "<script>", "</script", "<object" and "<applet" get a backslash before each "%", then the raw forms
    // are replaced by the escaped ones; both without regard to case.
    static void EscapeScriptInURL(std::u16string_view url, std::u16string& escaped);
};
