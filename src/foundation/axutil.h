// CKXAxUtil: the static helpers that the whole client uses for small text jobs: splitting and joining,
// hexadecimal and time conversions, placeholder substitution, quoting for script, HTML and search
// specifications, URL escaping, query parsing and building, the string-array form, and the rows of the
// client objects' state dumps. Its page helpers find windows and elements in the page's tree of frames,
// reach the browser windows that host the page, evaluate script in a window, load script files into a
// document, turn HTML into text and click links; every failing page call is reported through the
// assertion routine and the helper answers false or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kxatlcoll.h"
#include "platform/base/hresult.h"
#include "platform/com/com_ptr.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"

class CKXAxPropertySet;
struct IKXPropertySet;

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

    // Markup from a value (a stored field value that another user's page shows), parsed as the page parses
    // it and written out again with only an allow-list of elements and of presentation attributes: no
    // script, style, embedded content or form, no event attribute, no id or name, and addresses only where
    // IsSafeAddress allows them. The text of an element not on the list stays.
    static std::u16string SafeHTML(std::u16string_view markup);
    // An image value: an image element that shows the picture at the address, the address encoded; empty
    // when the address is not one that IsSafeAddress allows. A value that is markup (it begins with "<")
    // is shown as SafeHTML shows it.
    static std::u16string ImageHTML(std::u16string_view value);
    // Whether an address from a value may be followed by the page: http, https and relative addresses, and
    // with `allowMail` mailto; script and data addresses and other schemes never.
    static bool IsSafeAddress(std::u16string_view address, bool allowMail);
    // Escapes the text for a script string literal in double quotes, or in single quotes with
    // `singleQuote`: that quote, the backslash, CR, LF, U+2028 and U+2029 are escaped, and "</" becomes
    // "<\/" so the literal cannot end a script element.
    static std::u16string EscapeJSString(std::u16string_view text, bool singleQuote);
    // The reader of such a literal's text, where the page hands it back as it was written (not as script
    // read it): the backslash escapes above are undone.
    static std::u16string UnescapeJSString(std::u16string_view text);
    // The same literal inside an HTML attribute, which the page decodes before script reads the literal:
    // escaped for the literal, then HTML-encoded, so that neither a quote nor a character reference of
    // the text ends the attribute or the literal. Script reads the text back as it was.
    static std::u16string EscapeJSAttribute(std::u16string_view text, bool singleQuote);
    // Whether the text names a member of page script as code writes it: script names (ASCII letters,
    // digits, "_" and "$", not starting with a digit) joined by dots. A name from the server that goes into
    // script as code (a shadow's class) must be one, so that it cannot end the statement.
    static bool IsScriptName(std::u16string_view text);
    // Doubles every quote character in the text and puts one before and after it.
    static void QuoteString(std::u16string& text, char16_t quote);
    // Makes the text a literal search value: every "?", "*" and backslash gets a backslash before it; then
    // it is quoted in double quotes.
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

    // The text as escaped UTF-8 (AppendURLEncodedUTF8).
    static std::u16string URLEncode(std::u16string_view text);
    // The unescaped text; empty when the text is not valid escaped text.
    static std::u16string URLDecode(std::u16string_view text);

    // Neutralises script in a URL about to be written into the page: the escaped forms of "script:",
    // "<script>", "</script", "<object" and "<applet" get a backslash before each "%", then the raw forms
    // are replaced by the escaped ones; both without regard to case.
    static void EscapeScriptInURL(std::u16string_view url, std::u16string& escaped);
    // Adds the key/value pairs of the URL's query (the part after the first "?", before the first "#") to
    // `set` as properties, decoded. A value runs on over "&" up to the "&" before the next key, so
    // "a=1&2&b=3" gives a = "1&2"; a token without "=" is reported and skipped.
    static void ParseQueryString(std::u16string_view url, CKXAxPropertySet& set);
    // Appends "key=value", both escaped, to the URL's query, before its "#" fragment. With
    // `onlyIfAbsent` nothing is added when the query already has a parameter of that name (a whole name:
    // "id" is not "userid"). A URL with more than one "#" is reported and left as it is.
    static void AddURLParam(std::u16string& url, std::u16string_view key, std::u16string_view value,
                            bool onlyIfAbsent);

    // A count or size from a reply (decimal text, read as platform::ParseLeadingInt32 reads it), which the
    // client can use only within [min, max]: a value outside is an error of that reply, traced with the
    // key and the text, and answers false with `value` unchanged. A value beyond 32 bits is outside.
    static bool ReadReplyNumber(std::u16string_view key, std::u16string_view text, int32_t min, int32_t max,
                                int32_t& value);

    // The string-array form: each item as its decimal length, "*" and its characters ("2*ab0*3*c*d").
    static void EncodeStringArray(const CKXAtlStringArray& array, std::u16string& text);
    // Appends one item of the string-array form, for a writer that has its items in another shape.
    static void AppendStringArrayItem(std::u16string_view item, std::u16string& text);
    // Appends the items of a string-array text to `array`, which is not cleared first; items read before
    // a failure stay. False when the text is malformed.
    static bool DecodeStringArray(std::u16string_view text, CKXAtlStringArray& array);
    // The same into an array that ends with the decoded items alone, its items' storage reused (a cache
    // that decodes rows into the records it dropped allocates next to nothing); on failure it holds the
    // items read before the fault.
    static bool DecodeStringArrayOver(std::u16string_view text, CKXAtlStringArray& array);
    // Where each item of a string-array text lies in it, for a reader that keeps the text whole: `spans`
    // ends with one span per item (an empty item at offset 0). False when the text is malformed or longer
    // than a span can say; `spans` then holds the items read before the fault.
    struct StringSpan {
        uint32_t offset;
        uint32_t length;
    };
    static bool DecodeStringArraySpans(std::u16string_view text, std::vector<StringSpan>& spans);
    // The number of items of a string-array text, read as DecodeStringArraySpans reads them and false,
    // traced, where it fails; for a reader that takes the items' places only when it needs them.
    static bool CountStringArrayItems(std::u16string_view text, size_t& count);

    // A property of a COM set: `value` is emptied, then filled by the set's GetProperty. E_FAIL for no set.
    static HRESULT GetPropertyFromCOM(IKXPropertySet* set, std::u16string_view name, std::u16string& value);
    // The property's text; empty when it is missing or the set answers an error.
    static std::u16string GetPropertyFromCOM(IKXPropertySet* set, std::u16string_view name);

    // Appends one row to a state dump: a child whose type is the member's type name, whose property "ID" is
    // the member's name and whose value is the member's value as text. An empty type or member name is
    // reported; the row is added all the same. The row stays owned by `dump`.
    static CKXAxPropertySet* AddStateDumpMember(CKXAxPropertySet& dump, std::u16string_view typeName,
                                                std::u16string_view memberName, std::u16string_view value);

    // ---- Page helpers ----

    // The path under the top window of the frames that hold the content frames by name.
    static constexpr std::u16string_view kContentFramePathPrefix = u"top._zorclient._zorcontent.";

    // The first element below `element` with that tag (any case), or its first child element when the tag
    // is empty. False when there is none.
    static bool GetFirstChildElement(IHTMLElement* element, std::u16string_view tag, IDispatch** child);
    // The frame at a dotted path of frame names under `window` ("top._zorclient" and "_zorclient" are the
    // same frame: a leading "top" stands for the window itself).
    static bool GetFrameByPath(IHTMLWindow2* window, std::u16string_view path, IHTMLWindow2** frame);
    // The first frame of that name (exact) in depth-first order below `window`; "_self" is the window.
    static bool GetFrameByName(IHTMLWindow2* window, std::u16string_view name, IHTMLWindow2** frame);
    // The FRAME element of the content frame of that name, and the frame set that holds it.
    static bool GetContentFrameElement(IHTMLWindow2* top, std::u16string_view frameName,
                                       IHTMLElement** element);
    static bool GetContentFrameSet(IHTMLWindow2* top, std::u16string_view frameName,
                                   IHTMLFrameSetElement** frameSet);
    // The window a browser object (a WebBrowser of the page or of one of its frames) shows its document in.
    // False when it is no browser or has no document or window.
    static bool GetBrowserWindow(IDispatch* browser, IHTMLWindow2** window);
    // Navigates the window without a new history entry.
    static bool ReplaceLocation(std::u16string_view url, IHTMLWindow2* window);
    // The window handles of the top-level browser and of the browser's tab (the shell browser) that host a
    // control's client site; null when they cannot be found.
    static HWND GetTopLevelBrowserHWND(IUnknown* clientSite);
    static HWND GetShellBrowserHWND(IUnknown* clientSite);
    // Runs the script text in the window (as "JScript").
    static bool EvalJS(IHTMLWindow2* window, std::u16string_view script);
    // Appends one SCRIPT element per file to the document, in order; the last one runs the completion
    // script once it has loaded.
    static bool LoadJSFiles(IHTMLDocument2* document, std::u16string_view completionScript,
                            const CKXAtlStringArray& files);
    // The text of the HTML as the page renders it, and whether it holds a link with an address.
    static std::u16string HTMLToText(IHTMLDocument2* document, std::u16string_view html, bool& hasLink);
    // Clicks the first link of the HTML as a user would, between the browser's begin and end of a user
    // action, so that the browser lets it open what it links to.
    static bool ClickHTMLLink(IHTMLDocument2* document, std::u16string_view html);
};

// The element with that id in the document or, failing that, in its frames, depth-first: the top
// document wins over any frame.
bool FindElementInFrames(IHTMLDocument2* document, std::u16string_view id, IHTMLElement** element);

// The object that an OBJECT element hosts: the native control a page places with it. Null when the element
// is no OBJECT element or hosts nothing.
platform::ComPtr<IDispatch> GetHostedObject(IHTMLElement* element);

// The hosted object (above) asked for the control's interface T; null also when it does not answer T.
template <platform::ComInterface T>
platform::ComPtr<T> GetHostedControl(IHTMLElement* element) {
    return GetHostedObject(element).template As<T>();
}

// The hosted object (above) or, when there is none, the element itself, which may answer for it.
platform::ComPtr<IUnknown> GetHostedObjectOrElement(IHTMLElement* element);
