/*
 * Free helpers for windowless and windowed page controls: GDI drawing, font and colour text, user
 * locale settings, tooltips, Base64, and questions put to the hosting page. The page helpers start
 * from the control's IOleClientSite, go through its container to the HTML document, and fall back
 * to null, false or a fixed text when a step fails. The text helpers share one definition of white
 * space, IsUnicodeSpace. State kept between calls is limited to the colour mode, computed once,
 * and the right-to-left answer, stored as a UI property that IsInRTLMode reads before it asks the
 * document.
 */
#include "foundation/ctrlutil.h"

#include <algorithm>
#include <array>
#include <cwctype>

#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/gdi/display.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text_metrics.h"
#include "platform/page/browser_services.h"
#include "platform/page/document.h"
#include "platform/page/html_dom.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"

using platform::ComPtr;

namespace {

struct FontWeightName {
    std::u16string_view name;
    int weight;
};

// Must stay sorted by ascending weight, because FontWeightToString stops at the first entry that
// is close enough. Where two names share a weight, the first is the one written out, while
// ParseFontStyle accepts both.
constexpr std::array<FontWeightName, 14> kFontWeights = {{
    {u"thin", 100},
    {u"extralight", 200},
    {u"ultralight", 200},
    {u"light", 300},
    {u"normal", 400},
    {u"regular", 400},
    {u"medium", 500},
    {u"semibold", 600},
    {u"demibold", 600},
    {u"bold", 700},
    {u"extrabold", 800},
    {u"ultrabold", 800},
    {u"heavy", 900},
    {u"black", 900},
}};

struct NamedColor {
    std::u16string_view name;
    COLORREF color;
};

// ParseHTMLColor knows these names only; other colours have to come in the # form.
constexpr std::array<NamedColor, 5> kNamedColors = {{
    {u"black", RGB(0, 0, 0)},
    {u"gray", RGB(128, 128, 128)},
    {u"white", RGB(255, 255, 255)},
    {u"blue", RGB(0, 0, 255)},
    {u"silver", RGB(192, 192, 192)},
}};

// The result is a view into the caller's characters, so it lives no longer than they do. Text of
// nothing but white space gives an empty view.
std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsUnicodeSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsUnicodeSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A pair of hexadecimal digits; 0 when either is not one.
int HexPair(char16_t high, char16_t low) {
    const int h = HexDigit(high), l = HexDigit(low);
    return h < 0 || l < 0 ? 0 : h * 16 + l;
}

// The four ranges are the printable ASCII characters that are neither letters, digits nor the
// space. GetLocaleInfoIntEx uses this to tell a separator after a number from text that makes the
// number invalid.
bool IsAsciiPunctuation(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}

// Base64 values: 0 to 63, -1 for a character outside the alphabet.
int Base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    // Two characters have a second spelling here: '*' stands for '+' and an apostrophe for '/'.
    // The padding characters '=' and '!' count as zero bits instead of ending the data, so
    // Base64Decode needs no separate padding step.
    switch (c) {
        case u'+':
        case u'*':
            return 62;
        case u'/':
        case u'\'':
            return 63;
        case u'=':
        case u'!':
            return 0;
        default:
            return -1;
    }
}

// A property that is not set compares as false, whatever is expected, and the comparison is
// case-sensitive.
bool UiPropertyIs(std::u16string_view name, std::u16string_view expected) {
    std::u16string value;
    return CKXAxUIProperty::GetProperty(name, value) && value == expected;
}

// The site's document, as the container of the control.
ComPtr<IHTMLDocument3> ContainerDocument(IOleClientSite* site, bool& haveContainer) {
    // The two failures stay apart: haveContainer is false when the site gives no container, while
    // a container that is no HTML document leaves it true with a null result.
    // ScrollHostElementIntoView reports them differently.
    ComPtr<IOleContainer> container;
    haveContainer = site && SUCCEEDED(site->GetContainer(container.Receive())) && container;
    ComPtr<IHTMLDocument3> document;
    if (haveContainer) platform::QueryInterfaceTo(container.Get(), &document);
    return document;
}

}  // namespace

void FillSolidRect(HDC hdc, const RECT& rect, COLORREF color) {
    platform::UniqueGdiObject<HBRUSH> brush(platform::CreateSolidBrush(color));
    platform::FillRect(hdc, &rect, brush.get());
}

// The mask method: a monochrome mask marks the transparent pixels (copying colour to monochrome makes the
// source's background colour white), the target keeps its pixels under the mask, the bitmap's own pixels
// go in everywhere else. The working contexts are made for the screen rather than from the target, so
// that a recording target sees only the one copy onto it.
void DrawTransparentBitmap(HDC hdc, HBITMAP bitmap, int x, int y, COLORREF transparentColor) {
    using namespace platform;
    BITMAP info;
    // The size comes from the bitmap itself, so a handle that GDI cannot describe draws nothing.
    if (!hdc || !bitmap || !GetObject(bitmap, &info)) return;
    const int width = info.bmWidth, height = info.bmHeight;

    UniqueDC source(CreateCompatibleDC(nullptr)), inverse(CreateCompatibleDC(nullptr)),
        mask(CreateCompatibleDC(nullptr)), composite(CreateCompatibleDC(nullptr)),
        saved(CreateCompatibleDC(nullptr));
    UniqueGdiObject<HBITMAP> inverseBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    UniqueGdiObject<HBITMAP> maskBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    UniqueGdiObject<HBITMAP> compositeBitmap(CreateCompatibleBitmap(hdc, width, height));
    UniqueGdiObject<HBITMAP> savedBitmap(CreateCompatibleBitmap(hdc, width, height));
    if (!source || !inverse || !mask || !composite || !saved || !inverseBitmap || !maskBitmap ||
        !compositeBitmap || !savedBitmap)
        return;
    // The selections are declared after the contexts and bitmaps, so they are undone first on
    // return. GDI does not delete a bitmap that is still selected into a context.
    ScopedSelectObject selectSource(source.get(), bitmap);
    if (GetCurrentObject(source.get(), OBJ_BITMAP) != bitmap) return;  // selected elsewhere
    ScopedSelectObject selectInverse(inverse.get(), inverseBitmap.get());
    ScopedSelectObject selectMask(mask.get(), maskBitmap.get());
    ScopedSelectObject selectComposite(composite.get(), compositeBitmap.get());
    ScopedSelectObject selectSaved(saved.get(), savedBitmap.get());

    // The steps below black out the transparent pixels in the caller's own bitmap, so its pixels
    // are kept here and copied back at the end.
    BitBlt(saved.get(), 0, 0, width, height, source.get(), 0, 0, SRCCOPY);
    const COLORREF background = SetBkColor(source.get(), transparentColor);
    BitBlt(mask.get(), 0, 0, width, height, source.get(), 0, 0, SRCCOPY);
    // The background colour must be back before the AND into this context below: a monochrome
    // source is expanded with the target context's colours, and its set bits have to become white
    // to leave pixels unchanged.
    SetBkColor(source.get(), background);
    BitBlt(inverse.get(), 0, 0, width, height, mask.get(), 0, 0, NOTSRCCOPY);
    // Under a transparent pixel the mask is white: the target AND white stays the target, the
    // source AND black becomes 0, and OR gives the target. Under an opaque pixel the mask is
    // black: the target becomes 0, the source AND white stays the source, and OR gives the source.
    BitBlt(composite.get(), 0, 0, width, height, hdc, x, y, SRCCOPY);
    BitBlt(composite.get(), 0, 0, width, height, mask.get(), 0, 0, SRCAND);
    BitBlt(source.get(), 0, 0, width, height, inverse.get(), 0, 0, SRCAND);
    BitBlt(composite.get(), 0, 0, width, height, source.get(), 0, 0, SRCPAINT);
    BitBlt(hdc, x, y, width, height, composite.get(), 0, 0, SRCCOPY);
    BitBlt(source.get(), 0, 0, width, height, saved.get(), 0, 0, SRCCOPY);
}

// Gives the nearest named weight in a form that ParseFontStyle reads back, such as "bold italic"
// for 700 and italic.
std::u16string FontWeightToString(bool italic, int weight) {
    std::u16string name(kFontWeights.back().name);
    for (const FontWeightName& entry : kFontWeights) {
        // Each name reaches up to 49 above its own weight: 449 is still "normal", since 400 + 50 >
        // 449, and 450 becomes "medium". Anything below 150 is "thin"; from 950 on no entry
        // matches and the last name, "black", stands.
        if (entry.weight + 50 > weight) {
            name = entry.name;
            break;
        }
    }
    if (italic) name += u" italic";
    return name;
}

// Reads words in any order and any case: "Italic Bold" gives italic and 700. Empty text means
// upright and normal weight, and of several weights the last wins. One unknown word, a number such
// as "700" included, refuses the whole text, and then neither output is touched.
bool ParseFontStyle(std::u16string_view text, bool& italic, int& weight) {
    bool isItalic = false;
    int found = FW_NORMAL;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsUnicodeSpace(text[at]))
            ++at;
        size_t end = at;
        while (end < text.size() && !IsUnicodeSpace(text[end]))
            ++end;
        // Reached when only white space was left after the last word.
        if (end == at) break;
        const std::u16string_view word = text.substr(at, end - at);
        at = end;
        if (platform::EqualsNoCase(word, u"italic") || platform::EqualsNoCase(word, u"oblique")) {
            isItalic = true;
            continue;
        }
        const auto entry =
            std::find_if(kFontWeights.begin(), kFontWeights.end(),
                         [&](const FontWeightName& e) { return platform::EqualsNoCase(word, e.name); });
        if (entry == kFontWeights.end()) return false;
        found = entry->weight;
    }
    italic = isItalic;
    weight = found;
    return true;
}

// The red byte comes first in the text although a COLORREF holds it lowest: RGB(255, 128, 0) gives
// "#FF8000".
std::u16string ColorToHTMLString(COLORREF color) {
    return platform::Format(u"#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
}

// Blank text leaves the colour as it was, while other text that is not understood sets it to
// black; both return false.
bool ParseHTMLColor(std::u16string_view text, COLORREF& color) {
    text = Trim(text);
    if (text.empty()) return false;
    // Needs six characters after the '#', and any beyond them are ignored. A pair with a character
    // that is not hexadecimal counts as 0, so "#GG8000" is accepted as RGB(0, 128, 0). A short
    // form such as "#FFF" falls through to the names and fails.
    if (text.front() == u'#' && text.size() > 6) {
        color = RGB(HexPair(text[1], text[2]), HexPair(text[3], text[4]), HexPair(text[5], text[6]));
        return true;
    }
    for (const NamedColor& named : kNamedColors) {
        if (platform::EqualsNoCase(text, named.name)) {
            color = named.color;
            return true;
        }
    }
    color = RGB(0, 0, 0);
    return false;
}

// Reads the number at the start of a setting and leaves the value untouched on failure. A list
// such as "3;0" gives 3, because punctuation may follow the digits; "3x" and "3 0" are refused.
bool GetLocaleInfoIntEx(platform::LCTYPE type, int& value) {
    const std::optional<std::u16string> setting = platform::GetUserLocaleInfo(type);
    if (!setting || setting->empty()) return false;
    size_t at = 0;
    const bool negative = (*setting)[0] == u'-';
    if (negative) ++at;
    const size_t digits = at;
    long long number = 0;
    while (at < setting->size() && (*setting)[at] >= u'0' && (*setting)[at] <= u'9') {
        number = number * 10 + ((*setting)[at] - u'0');
        // Checked after each digit, so the running number cannot overflow however long the setting
        // is. The limit applies before the sign, which makes -2147483647 the lowest value that can
        // be read.
        if (number > INT32_MAX) return false;
        ++at;
    }
    if (at == digits) return false;
    if (at < setting->size() && !IsAsciiPunctuation((*setting)[at])) return false;
    value = static_cast<int>(negative ? -number : number);
    return true;
}

int GetLocaleInfoInt(platform::LCTYPE type, int defaultValue) {
    int value = defaultValue;
    return GetLocaleInfoIntEx(type, value) ? value : defaultValue;
}

// The value is written in both cases; the result tells whether it came from the system. A setting
// that exists but is empty counts as found and does not bring in the default.
bool GetLocaleInfoString(platform::LCTYPE type, std::u16string& value, std::u16string_view defaultValue) {
    if (std::optional<std::u16string> setting = platform::GetUserLocaleInfo(type)) {
        value = std::move(*setting);
        return true;
    }
    value = std::u16string(defaultValue);
    return false;
}

// Without a setting, a null or empty default gives no value at all rather than an empty string.
std::optional<std::u16string> GetLocaleInfoStringDup(platform::LCTYPE type, const char16_t* defaultValue) {
    if (std::optional<std::u16string> setting = platform::GetUserLocaleInfo(type)) return setting;
    if (defaultValue && *defaultValue) return std::u16string(defaultValue);
    return std::nullopt;
}

bool GetLocaleInfoCharEx(platform::LCTYPE type, char16_t& value) {
    const std::optional<std::u16string> setting = platform::GetUserLocaleInfo(type);
    if (!setting || setting->empty()) return false;
    // White space before the character is skipped, but a setting of white space alone is
    // meaningful, for example a no-break space as a thousands separator, so its first character is
    // returned then.
    const auto first = std::find_if_not(setting->begin(), setting->end(), IsUnicodeSpace);
    value = first == setting->end() ? setting->front() : *first;
    return true;
}

char16_t GetLocaleInfoChar(platform::LCTYPE type, char16_t defaultValue) {
    char16_t value = defaultValue;
    return GetLocaleInfoCharEx(type, value) ? value : defaultValue;
}

// Any number other than 0 is true; text that does not start with a number gives the default.
bool GetLocaleInfoBool(platform::LCTYPE type, bool defaultValue) {
    int value = 0;
    return GetLocaleInfoIntEx(type, value) ? value != 0 : defaultValue;
}

// Moves the caller's cursor to the new terminator, so that calls can be chained and each continues
// where the last one stopped. The caller must have room for the text and its terminator. Null or
// empty text writes nothing, not even a terminator.
void WcsAppend(char16_t*& cursor, const char16_t* text) {
    if (!cursor || !text || !*text) return;
    while (*text)
        *cursor++ = *text++;
    *cursor = u'\0';
}

int GetDisplayColorMode() {
    // Asked once and kept for the life of the process, so a later change of display mode is not
    // noticed. A palette of exactly 256 entries gives 1, anything else 2.
    static const int mode = platform::GetDeviceCaps(nullptr, SIZEPALETTE) == 256 ? 1 : 2;
    return mode;
}

void SetWindowRTLLayout(HWND hwnd) {
    const LONG_PTR style = platform::GetWindowLongPtr(hwnd, GWL_EXSTYLE);
    // The style is written only when the bit is missing, which spares a window that is already
    // mirrored the style change messages.
    if (!(style & WS_EX_LAYOUTRTL)) platform::SetWindowLongPtr(hwnd, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
}

// The handle is both input and output: a null one is filled with a new tooltip window, and passing
// it in again reuses that window. Calling again with the same owner and toolId updates that tool's
// text and rectangle instead of adding a second one.
bool CreateToolTip(HWND& tooltip, std::u16string_view text, UINT_PTR toolId, const RECT& toolRect, HWND owner,
                   HWND parent, bool rightToLeft, bool ltrText) {
    using namespace platform;
    if (!tooltip) {
        INITCOMMONCONTROLSEX init;
        init.dwICC = ICC_WIN95_CLASSES;
        if (!InitCommonControlsEx(&init)) return false;
        tooltip = CreateWindowEx(rightToLeft ? WS_EX_LAYOUTRTL : 0, TOOLTIPS_CLASS, u"",
                                 WS_POPUP | TTS_NOPREFIX, 0, 0, 0, 0, parent);
        SetWindowPos(tooltip, nullptr, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    }
    // The reading order follows each new text: left-to-right text in a right-to-left page clears
    // the bit, other text sets it. When rightToLeft is false the style stays as it is.
    if (rightToLeft) {
        const LONG_PTR style = GetWindowLongPtr(tooltip, GWL_EXSTYLE);
        const LONG_PTR changed =
            ltrText ? (style & ~static_cast<LONG_PTR>(WS_EX_RTLREADING)) : (style | WS_EX_RTLREADING);
        // Setting the style sends WM_STYLECHANGED.
        if (changed != style) SetWindowLongPtr(tooltip, GWL_EXSTYLE, changed);
    }
    TOOLINFO info;
    info.hwnd = owner;
    info.uId = toolId;
    // The owner and the id together identify a tool, so those two fields are enough for the
    // question.
    const bool exists = SendMessage(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
    info.uFlags = TTF_SUBCLASS | TTF_TRANSPARENT;
    // The query above may have written into the structure, so the identity is set again together
    // with the new contents.
    info.hwnd = owner;
    info.uId = toolId;
    info.rect = toolRect;
    info.text = std::u16string(text);
    SendMessage(tooltip, exists ? TTM_SETTOOLINFOW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // A maximum width also lets the tooltip break long text into several lines.
    SendMessage(tooltip, TTM_SETMAXTIPWIDTH, 0, 300);
    return true;
}

// A fixed list, independent of the locale. It includes the no-break spaces U+00A0 and U+202F,
// which matter for locale separators.
bool IsUnicodeSpace(char16_t c) {
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x3000;
}

// Fills a buffer whose size the caller already knows; the number of decoded bytes is not reported.
// White space may stand anywhere between characters. False means empty text, a character outside
// the alphabet or a group cut short, and the buffer may be partly written by then.
bool Base64Decode(std::u16string_view text, std::span<uint8_t> buffer) {
    if (text.empty()) return false;
    size_t at = 0, written = 0;
    auto skipSpace = [&] {
        while (at < text.size() && IsUnicodeSpace(text[at]))
            ++at;
    };
    while (true) {
        uint32_t group = 0;
        for (int i = 0; i < 4; ++i) {
            skipSpace();
            if (at >= text.size()) return false;
            const int value = Base64Value(text[at++]);
            if (value < 0) return false;
            // Four values of 6 bits make 24 bits, taken out below as three bytes from the top.
            // "TWFu" has the values 19, 22, 5 and 46, which make 0x4D616E and so the bytes 77, 97
            // and 110.
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        for (int shift = 16; shift >= 0; shift -= 8) {
            // Bytes beyond the buffer are dropped, which is how padding disappears: "TQ==" decodes
            // to 77, 0, 0, and a buffer of one byte keeps just the 77.
            if (written < buffer.size()) buffer[written++] = static_cast<uint8_t>(group >> shift);
        }
        // Once the buffer is full the rest of the text is not looked at, so it is not checked
        // either.
        if (written >= buffer.size()) return true;
        skipSpace();
        if (at >= text.size()) break;
    }
    // The text ended on a whole group before the buffer was full. At most two zero bytes are
    // added; what lies after them keeps its old contents, and the result is still true.
    for (int i = 0; i < 2 && written < buffer.size(); ++i)
        buffer[written++] = 0;
    return true;
}

// Either window may be null. The first is placed at the position within its parent, the second at
// 0, 0 with the same size, so that it covers the first when it is its child. Neither changes its
// place in the z-order or becomes active.
void PlaceControlWindow(HWND window, HWND fill, const RECT& position) {
    const int width = position.right - position.left;
    const int height = position.bottom - position.top;
    if (window)
        platform::SetWindowPos(window, nullptr, position.left, position.top, width, height,
                               SWP_NOZORDER | SWP_NOACTIVATE);
    if (fill) platform::SetWindowPos(fill, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND GetSiteWindow(IOleClientSite* site) {
    platform::ComPtr<IOleWindow> window;
    HWND parent = nullptr;
    if (!site || FAILED(platform::QueryInterfaceTo(site, &window)) || FAILED(window->GetWindow(&parent)))
        return nullptr;
    return parent;
}

// Null when the site is null, its container is no HTML document, or no page stands behind that
// document; callers have to allow for that.
std::shared_ptr<platform::MemoryAccount> SitePageMemory(IOleClientSite* site) {
    ComPtr<IOleContainer> container;
    ComPtr<IHTMLDocument2> document;
    if (!site || FAILED(site->GetContainer(container.Receive())) || !container ||
        FAILED(platform::QueryInterfaceTo(container.Get(), &document)))
        return nullptr;
    const platform::Document* page = platform::Document::From(document.Get());
    return page ? page->Memory() : nullptr;
}

// Posted, not sent, so the call returns before the window handles the message. It carries what a
// left click in the client area would: the hit test code in the low word and the mouse message in
// the high word.
void PostMouseActivate(HWND window, HWND parent) {
    platform::PostMessage(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(parent),
                          MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
}

// True means that the document was reached, not that something was scrolled: an id without an
// element is passed over silently.
bool ScrollHostElementIntoView(IOleClientSite* site, std::u16string_view elementId) {
    bool haveContainer = false;
    const ComPtr<IHTMLDocument3> document = ContainerDocument(site, haveContainer);
    if (!haveContainer) {
        KX_ASSERT_FAILED_MSG(u"Error: Failed to get container interface");
        return false;
    }
    if (!document) {
        KX_ASSERT_FAILED_MSG(u"Error: Failed to get HTML Document interface");
        return false;
    }
    ComPtr<IHTMLElement> element;
    document->getElementById(BSTR(elementId), element.Receive());
    // VARIANT_FALSE aligns the element's bottom edge with the bottom of the view instead of top
    // with top.
    if (element) element->scrollIntoView(VARIANT(VARIANT_FALSE));
    return true;
}

std::u16string SelectAvailableFontFamily(std::u16string_view families, BYTE charSet) {
    // A single name is returned as given, neither trimmed nor checked against the installed fonts.
    if (families.find(u',') == std::u16string_view::npos) return std::u16string(families);
    std::u16string_view first;
    size_t at = 0;
    // The list is tried in order: for "First, Second" with just the second installed the result is
    // "Second". If none is installed, the trimmed first name is returned. The last step sets the
    // position one past the size, which ends the loop.
    while (at <= families.size()) {
        size_t end = families.find(u',', at);
        if (end == std::u16string_view::npos) end = families.size();
        const std::u16string_view family = Trim(families.substr(at, end - at));
        if (at == 0) first = family;
        if (platform::IsFontFamilyInstalled(family, charSet)) return std::u16string(family);
        at = end + 1;
    }
    return std::u16string(first);
}

// Goes from the document to its window, then to the top window and its navigator, so that a
// control in a frame asks the outermost page. Each failing step is reported and gives the same
// fixed text.
std::u16string DocumentUserAgent(IHTMLDocument2* document) {
    constexpr std::u16string_view kUnknown = u"User Agent Unknown";
    if (!document) {
        KX_ASSERT_FAILED_MSG(u"GetUAStr - Unable to get the IHTMLDocument2 Container!");
        return std::u16string(kUnknown);
    }
    ComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(window.Receive())) || !window) {
        KX_ASSERT_FAILED_MSG(u"GetUAStr - Unable to get the IHTMLWindow2 interface!");
        return std::u16string(kUnknown);
    }
    ComPtr<IHTMLWindow2> top;
    if (FAILED(window->get_top(top.Receive())) || !top) {
        KX_ASSERT_FAILED_MSG(u"GetUAStr - Unable to get the top IHTMLWindow2 interface!");
        return std::u16string(kUnknown);
    }
    ComPtr<IOmNavigator> navigator;
    if (FAILED(top->get_navigator(navigator.Receive())) || !navigator) {
        KX_ASSERT_FAILED_MSG(u"GetUAStr - Unable to get the top IOmNavigator interface!");
        return std::u16string(kUnknown);
    }
    BSTR userAgent;
    if (FAILED(navigator->get_userAgent(&userAgent))) {
        KX_ASSERT_FAILED_MSG(u"GetUAStr - Unable to get the user agent info!");
        return std::u16string(kUnknown);
    }
    return userAgent.Text();
}

std::u16string SiteUserAgent(IOleClientSite* site) {
    if (!site) {
        KX_ASSERT_FAILED();
        return u"User Agent Unknown";
    }
    ComPtr<IOleContainer> container;
    ComPtr<IHTMLDocument2> document;
    // The result can be ignored: the document stays null on failure, and DocumentUserAgent reports
    // that and returns the fixed text.
    if (SUCCEEDED(site->GetContainer(container.Receive())) && container)
        (void)platform::QueryInterfaceTo(container.Get(), &document);
    return DocumentUserAgent(document.Get());
}

bool IsInRTLMode(IOleClientSite* site) {
    std::u16string value;
    // A stored answer is used without touching the document. Without a site there is nothing to
    // ask, so the stored value decides alone.
    if (CKXAxUIProperty::GetProperty(u"IsInRTLMode", value) || !site) return value == u"TRUE";
    bool haveContainer = false;
    const ComPtr<IHTMLDocument3> document = ContainerDocument(site, haveContainer);
    if (!document) {
        // Nothing is stored on this path, so a later call asks the document again.
        KX_ASSERT_FAILED_MSG(u"IsInRTLMode: can not get IHTMLDocument3!");
        return false;
    }
    BSTR dir;
    document->get_dir(&dir);
    const bool rightToLeft = dir == u"rtl";
    // From here on later calls get this answer, even for another site or after the document's
    // direction changes, as long as the property stays set.
    CKXAxUIProperty::SetProperty(u"IsInRTLMode", rightToLeft ? u"TRUE" : u"FALSE");
    return rightToLeft;
}

// The Japanese Windows code page has a character for U+FF5E but none for U+301C, so the wave dash
// is swapped before text goes to ANSI controls. One character replaces one, so lengths and
// positions stay valid. Without the property the text is unchanged.
void MapWaveDashToFullwidthTilde(std::u16string& text) {
    if (UiPropertyIs(u"UseANSIControls", u"TRUE"))
        std::replace(text.begin(), text.end(), u'\u301C', u'\uFF5E');
}

// The way back for text from such controls. It is no exact inverse: a fullwidth tilde that was in
// the text from the start also becomes a wave dash.
void MapFullwidthTildeToWaveDash(std::u16string& text) {
    if (UiPropertyIs(u"UseANSIControls", u"TRUE"))
        std::replace(text.begin(), text.end(), u'\uFF5E', u'\u301C');
}
