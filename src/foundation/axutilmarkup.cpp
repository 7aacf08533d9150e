// CKXAxUtil's markup from values: a stored value may hold markup, and another user's page shows it, so it
// is shown only through an allow-list. The markup is parsed as the page parses it, and what is kept is
// written out again from the parsed tree: allowed elements with their allowed attributes, every text and
// attribute value encoded, so that nothing the value holds can run as script or reach past the element.
#include "foundation/axutil.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/page/html_parser.h"

namespace {

// Elements kept with their allowed attributes: text formatting, lists, tables, links and images.
constexpr std::u16string_view kMarkupElements[] = {
    u"A",     u"ABBR",  u"B",        u"BIG",   u"BLOCKQUOTE", u"BR",     u"CAPTION", u"CENTER", u"CITE",
    u"CODE",  u"COL",   u"COLGROUP", u"DD",    u"DEL",        u"DFN",    u"DIV",     u"DL",     u"DT",
    u"EM",    u"FONT",  u"H1",       u"H2",    u"H3",         u"H4",     u"H5",      u"H6",     u"HR",
    u"I",     u"IMG",   u"INS",      u"KBD",   u"LI",         u"NOBR",   u"OL",      u"P",      u"PRE",
    u"Q",     u"S",     u"SAMP",     u"SMALL", u"SPAN",       u"STRIKE", u"STRONG",  u"SUB",    u"SUP",
    u"TABLE", u"TBODY", u"TD",       u"TFOOT", u"TH",         u"THEAD",  u"TR",      u"TT",     u"U",
    u"UL",    u"VAR",   u"WBR"};
// Kept elements that have no end tag.
constexpr std::u16string_view kMarkupEmpty[] = {u"BR", u"COL", u"HR", u"IMG", u"WBR"};
// Elements dropped with everything in them: script and style, embedded content and frames, and the
// elements whose text the page does not read as markup.
constexpr std::u16string_view kMarkupDropped[] = {
    u"APPLET", u"AUDIO",  u"BASE",  u"CANVAS",  u"EMBED",    u"FRAME",    u"FRAMESET", u"HEAD",   u"IFRAME",
    u"LINK",   u"MATH",   u"META",  u"NOEMBED", u"NOFRAMES", u"NOSCRIPT", u"OBJECT",   u"OPTION", u"PARAM",
    u"SCRIPT", u"SELECT", u"STYLE", u"SVG",     u"TEMPLATE", u"TEXTAREA", u"TITLE",    u"VIDEO",  u"XMP"};
// Attributes kept on any kept element, presentation only; names are compared in lower case. Ids and names
// are not kept: the client finds its own elements by them.
constexpr std::u16string_view kMarkupAttributes[] = {
    u"align",   u"alt",     u"bgcolor", u"border", u"cellpadding", u"cellspacing", u"clear",
    u"color",   u"colspan", u"dir",     u"face",   u"height",      u"hspace",      u"lang",
    u"noshade", u"nowrap",  u"rowspan", u"size",   u"span",        u"start",       u"summary",
    u"title",   u"type",    u"valign",  u"value",  u"vspace",      u"width"};
// Past this depth the markup's elements are dropped; the page would not show them sensibly anyway.
constexpr int kMarkupDepth = 64;

template <size_t N>
bool IsOneOf(const std::u16string_view (&names)[N], std::u16string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The kept form of an attribute, written as ` name="value"`; empty when it is dropped.
std::u16string KeptAttribute(std::u16string_view tag, std::u16string_view name, std::u16string_view value) {
    const std::u16string lower = platform::ToLower(name);
    const bool address = (tag == u"A" && lower == u"href") || (tag == u"IMG" && lower == u"src");
    if (address ? !CKXAxUtil::IsSafeAddress(value, tag == u"A") : !IsOneOf(kMarkupAttributes, lower))
        return {};
    return u" " + lower + u"=\"" + CKXAxUtil::HTMLEncode(value) + u"\"";
}

void WriteKeptMarkup(const std::vector<platform::ParsedNode>& nodes, int depth, std::u16string& out) {
    for (const platform::ParsedNode& node : nodes) {
        if (node.isText) {
            out += CKXAxUtil::HTMLEncode(node.text);
            continue;
        }
        if (depth >= kMarkupDepth || IsOneOf(kMarkupDropped, node.tag)) continue;
        if (!IsOneOf(kMarkupElements, node.tag)) {
            // An element that is not on the list gives way to what it holds.
            WriteKeptMarkup(node.children, depth + 1, out);
            continue;
        }
        const std::u16string tag = platform::ToLower(node.tag);
        out += u"<" + tag;
        for (const auto& [name, value] : node.attributes)
            out += KeptAttribute(node.tag, name, value);
        out += u">";
        if (IsOneOf(kMarkupEmpty, node.tag)) continue;
        WriteKeptMarkup(node.children, depth + 1, out);
        out += u"</" + tag + u">";
    }
}

}  // namespace

bool CKXAxUtil::IsSafeAddress(std::u16string_view address, bool allowMail) {
    // As the page reads an address: blanks and control characters around it, and tabs and line breaks
    // inside it, do not count.
    std::u16string text;
    for (char16_t c : address) {
        if (c != u'\t' && c != u'\n' && c != u'\r' && (!text.empty() || c > u' ')) text.push_back(c);
    }
    // A colon before the path, the query and the fragment starts a scheme: only the web's own, and mail
    // where asked for; anything else (script, data, or a name no browser knows) is refused.
    const size_t colon = text.find(u':');
    if (colon == std::u16string::npos || colon > text.find_first_of(u"/?#")) return true;
    const std::u16string scheme = platform::ToLower(std::u16string_view(text).substr(0, colon));
    return scheme == u"http" || scheme == u"https" || (allowMail && scheme == u"mailto");
}

std::u16string CKXAxUtil::SafeHTML(std::u16string_view markup) {
    std::u16string out;
    if (markup.empty()) return out;
    WriteKeptMarkup(platform::ParseHtmlFragment(markup), 0, out);
    return out;
}

std::u16string CKXAxUtil::ImageHTML(std::u16string_view value) {
    const size_t first = value.find_first_not_of(u" \t\r\n");
    if (first == std::u16string_view::npos) return {};
    if (value[first] == u'<') return SafeHTML(value);
    if (!IsSafeAddress(value, false)) return {};
    return u"<img src=\"" + HTMLEncode(value) + u"\">";
}
