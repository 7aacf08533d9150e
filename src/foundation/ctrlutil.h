// Drawing and look helpers shared by the native controls, popups, the list and tree, the navigation
// controls and the task pane: solid fills and transparent bitmaps, style-sheet colours and font
// descriptions to and from the controls' values, the user's locale settings, Base64 pictures, tooltips,
// and the right-to-left and ANSI decisions. They keep no state of their own apart from the display colour
// mode and, through the UI properties, the page's right-to-left flag.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/memory_account.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/gdi_types.h"
#include "platform/kernel/locale_info.h"
#include "platform/ui/wintypes.h"

struct IHTMLDocument2;

// The largest font size, in points, that the controls make fonts of: a size from a style sheet, a script
// or a reply outside 1 to this is refused rather than turned into a height that does not fit.
inline constexpr int kMaxFontPoints = 1638;

void FillSolidRect(HDC hdc, const RECT& rect, COLORREF color);
// Draws the bitmap at (x, y), leaving the target as it is wherever the bitmap has the transparent colour.
void DrawTransparentBitmap(HDC hdc, HBITMAP bitmap, int x, int y, COLORREF transparentColor);

// The style-sheet weight name of a font weight ("thin" to "black"), followed by " italic" for italics.
std::u16string FontWeightToString(bool italic, int weight);
// Reads a style-sheet font style of weight names, "italic" and "oblique" (any case, separated by blanks);
// an empty text is a normal, upright font. False for a word that is none of them; the results are set
// only on success.
bool ParseFontStyle(std::u16string_view text, bool& italic, int& weight);
// "#RRGGBB" in upper-case hexadecimal.
std::u16string ColorToHTMLString(COLORREF color);
// Reads "#RRGGBB" (a pair that is not hexadecimal counts as 0) and the names "black", "gray", "white",
// "blue" and "silver" (any case), white space around ignored. An empty text is false with the colour
// unchanged; any other text is false with the colour black.
bool ParseHTMLColor(std::u16string_view text, COLORREF& color);

// The user locale's settings (platform/kernel/locale_info.h), read whole. A number must be followed by the
// end of the setting or a punctuation mark ("3;0" is 3); a character is the setting's first non-blank one.
bool GetLocaleInfoIntEx(platform::LCTYPE type, int& value);
int GetLocaleInfoInt(platform::LCTYPE type, int defaultValue);
// The setting, or the default when the locale has none (answering false).
bool GetLocaleInfoString(platform::LCTYPE type, std::u16string& value, std::u16string_view defaultValue = {});
// The setting, else the default; nothing when neither is there (no setting and a null or empty default).
std::optional<std::u16string> GetLocaleInfoStringDup(platform::LCTYPE type, const char16_t* defaultValue);
bool GetLocaleInfoCharEx(platform::LCTYPE type, char16_t& value);
char16_t GetLocaleInfoChar(platform::LCTYPE type, char16_t defaultValue);
// The integer setting as a flag (non-zero is true).
bool GetLocaleInfoBool(platform::LCTYPE type, bool defaultValue);

// Copies the text and its terminator to the cursor and leaves the cursor on the terminator; nothing for a
// null or empty text.
void WcsAppend(char16_t*& cursor, const char16_t* text);

// 1 on a display with a 256-colour palette, else 2; found on first use and kept for the process.
int GetDisplayColorMode();

// Gives the window a right-to-left layout (WS_EX_LAYOUTRTL) when it has none.
void SetWindowRTLLayout(HWND hwnd);

// Adds the tool (owner window, tool id) with its text and rectangle to the tooltip, or updates it when it
// is there; the tooltip window is made on first use (tooltip null) as a child of the parent, mirrored
// for right-to-left. In right-to-left mode the tip reads left to right when ltrText is set. False only when
// the common controls cannot be initialised.
bool CreateToolTip(HWND& tooltip, std::u16string_view text, UINT_PTR toolId, const RECT& toolRect, HWND owner,
                   HWND parent, bool rightToLeft, bool ltrText);

// Decodes Base64 text (the standard alphabet, "*" and "'" standing for "+" and "/", "=" and "!" for zero
// bits, white space anywhere between groups) into the buffer; bytes beyond the buffer are dropped and the
// decoding stops when it is full. Up to two zero bytes follow the data when they fit. False for an empty
// text, an invalid character or a text that ends inside a group of four.
bool Base64Decode(std::u16string_view text, std::span<uint8_t> buffer);
bool IsUnicodeSpace(char16_t c);

// The user agent of the browser that shows the document: the navigator's of its window's top window.
// Each failing step is reported with its "GetUAStr - ..." text and the answer is then "User Agent Unknown";
// so is a missing document.
std::u16string DocumentUserAgent(IHTMLDocument2* document);
// The same for the document that is the container of a control's client site; a missing site is reported.
std::u16string SiteUserAgent(IOleClientSite* site);

// Scrolls the element of that id in the control's document into view, aligned to the bottom.
bool ScrollHostElementIntoView(IOleClientSite* site, std::u16string_view elementId);

// The window of the control's site (IOleWindow); null when the site has none.
HWND GetSiteWindow(IOleClientSite* site);
// The memory account of the page whose document holds the control's site (platform::Window::Memory), from
// which what the page puts into the control draws; null outside a page of the browser.
std::shared_ptr<platform::MemoryAccount> SitePageMemory(IOleClientSite* site);
// Moves a control's window to the position its host gives it, and sizes the child window that fills it
// (either may be null).
void PlaceControlWindow(HWND window, HWND fill, const RECT& position);
// Tells a control's window that the mouse activated it in its parent, as the host does for a control it
// shows.
void PostMouseActivate(HWND window, HWND parent);
// A windowed control's window made in its site's window, as the browser hosts such a control: the window
// that `create` makes in the site's window is told that the mouse activated it. Null when the site has
// no window or `create` makes none.
template <typename Create>
HWND CreateWindowInSite(IOleClientSite* site, Create&& create) {
    HWND parent = GetSiteWindow(site);
    HWND window = parent ? create(parent) : nullptr;
    if (window) PostMouseActivate(window, parent);
    return window;
}

// Of a comma-separated list of families, the first one installed for the character set; the first of the
// list when none is. A list without a comma is returned as it is.
std::u16string SelectAvailableFontFamily(std::u16string_view families, BYTE charSet);

// Whether the page reads right to left: the UI property "IsInRTLMode" when it is set (or when there is no
// site), else the direction of the control's document, which is then kept in that property.
bool IsInRTLMode(IOleClientSite* site);

// With the UI property "UseANSIControls" "TRUE", the wave dash U+301C becomes the fullwidth tilde U+FF5E
// before a text goes into an ANSI edit control, and back when it comes out.
void MapWaveDashToFullwidthTilde(std::u16string& text);
void MapFullwidthTildeToWaveDash(std::u16string& text);
