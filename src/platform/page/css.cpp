/*
 * Style text becomes rules and declarations in two passes: comments are stripped into a local
 * copy, then views are cut out of that copy and copied into strings before it goes away.
 * FindAtTopLevel does the cutting for blocks, selector lists, declarations and border tokens, so
 * quotes and nested brackets are treated alike in all of them. ParseStyleSheet hands the inside of
 * each plain block to CssDeclarations::Parse, which stores through Set and so folds repeated names
 * into one entry. Malformed pieces are skipped and parsing goes on, except in the border
 * shorthand, where one bad token refuses the whole value.
 */
#include "platform/page/css.h"

#include <algorithm>
#include <array>

#include "platform/base/text.h"

namespace platform {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::u16string CollapseBlanks(std::u16string_view text) {
    std::u16string out;
    bool pendingBlank = false;
    // A blank is written just before the next visible character, so a run of blanks costs one
    // space: "a \n\t b" gives "a b".
    for (char16_t c : Trim(text)) {
        if (IsBlank(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank) out += u' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

// The text without comments; quoted strings are kept whole.
std::u16string StripComments(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    char16_t quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (quote) {
            out += c;
            if (c == u'\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            out += c;
        } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
            const size_t end = text.find(u"*/", i + 2);
            // i stops on the closing "/" and the loop's own step passes it. A comment that is not
            // closed swallows the rest of the text.
            i = end == std::u16string_view::npos ? text.size() : end + 1;
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The position of the first of `stops` at nesting depth 0 outside quotes, from `from`; npos when none.
// Braces and parentheses nest.
size_t FindAtTopLevel(std::u16string_view text, size_t from, std::u16string_view stops) {
    int depth = 0;
    char16_t quote = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (quote) {
            if (c == u'\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        // The stops are tested before the depth changes, so a bracket can itself be a stop.
        // ParseStyleSheet relies on this to find "{" and, starting just behind it, the matching
        // "}".
        if (depth == 0 && stops.find(c) != std::u16string_view::npos) return i;
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{' || c == u'(') {
            // Quotes inside brackets are still honoured, and "{" and "(" share one counter, so the
            // kinds are not matched against each other. A stray closing bracket at depth 0 is
            // passed over, which keeps the depth from going negative and hiding later stops.
            ++depth;
        } else if ((c == u'}' || c == u')') && depth > 0) {
            --depth;
        }
    }
    return std::u16string_view::npos;
}

// An optional sign, digits with at most one point, then a known unit in either case. "-1.5EM"
// passes, and "0" passes through the empty unit; "50%" fails on its unit and "+" for want of
// digits.
bool IsLength(std::u16string_view token) {
    static constexpr std::array<std::u16string_view, 9> kUnits = {u"px", u"pt", u"pc", u"em", u"ex",
                                                                  u"in", u"cm", u"mm", u""};
    size_t i = 0;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) ++i;
    const size_t digitsStart = i;
    bool point = false;
    // A second point ends the number, so "1.2.3" leaves ".3" as its unit and is refused.
    while (i < token.size() && ((token[i] >= u'0' && token[i] <= u'9') || (token[i] == u'.' && !point))) {
        point = point || token[i] == u'.';
        ++i;
    }
    if (i == digitsStart) return false;
    const std::u16string unit = ToLower(token.substr(i));
    return std::find(kUnits.begin(), kUnits.end(), unit) != kUnits.end();
}

// Words are not checked against a list of colour names: "solid" would pass as well. Callers must
// therefore rule out the other keywords first, as ParseBorderShorthand does.
bool IsColor(std::u16string_view token) {
    if (token.starts_with(u'#')) {
        const std::u16string_view digits = token.substr(1);
        return (digits.size() == 3 || digits.size() == 6) &&
               std::all_of(digits.begin(), digits.end(), [](char16_t c) {
                   return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
               });
    }
    const size_t paren = token.find(u'(');
    // A function needs a name before its bracket: "rgb(1,2,3)" passes, "(1)" does not.
    if (paren != std::u16string_view::npos) return paren > 0 && token.ends_with(u')');
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
    });
}

}  // namespace

CssDeclarations CssDeclarations::Parse(std::u16string_view text) {
    CssDeclarations declarations;
    const std::u16string clean = StripComments(text);
    const std::u16string_view all = clean;
    size_t start = 0;
    while (start < all.size()) {
        // A ";" inside quotes or brackets does not end the declaration, so "background: url(a;b)"
        // stays whole.
        size_t end = FindAtTopLevel(all, start, u";");
        if (end == std::u16string_view::npos) end = all.size();
        const std::u16string_view declaration = all.substr(start, end - start);
        start = end + 1;
        // The first colon splits, so later ones stay in the value: "filter: progid:X" has the
        // value "progid:X".
        const size_t colon = declaration.find(u':');
        if (colon == std::u16string_view::npos) continue;
        const std::u16string_view name = Trim(declaration.substr(0, colon));
        std::u16string_view value = Trim(declaration.substr(colon + 1));
        if (name.empty()) continue;
        // The priority is removed and not recorded: "red ! important" is stored as "red". Any
        // other word after the "!" stays part of the value.
        const size_t bang = value.rfind(u'!');
        if (bang != std::u16string_view::npos && EqualsNoCase(Trim(value.substr(bang + 1)), u"important")) {
            value = Trim(value.substr(0, bang));
        }
        // A declaration without a value is none, as a browser reads it: it neither sets nor clears.
        if (value.empty()) continue;
        declarations.Set(name, value);
    }
    return declarations;
}

// The pointer leads into items_, so it holds just until the list is next changed.
const std::u16string* CssDeclarations::Find(std::u16string_view name) const {
    for (const CssDeclaration& item : items_) {
        if (EqualsNoCase(item.name, name)) return &item.value;
    }
    return nullptr;
}

// A known name keeps its place and its first spelling; just the value changes. Setting "COLOR" to
// "blue" over "color: red" gives "color: blue".
bool CssDeclarations::Set(std::u16string_view name, std::u16string_view value) {
    for (CssDeclaration& item : items_) {
        if (EqualsNoCase(item.name, name)) {
            if (item.value == value) return false;
            item.value = std::u16string(value);
            return true;
        }
    }
    items_.push_back(CssDeclaration{std::u16string(name), std::u16string(value)});
    return true;
}

bool CssDeclarations::Remove(std::u16string_view name) {
    return std::erase_if(items_, [&](const CssDeclaration& item) { return EqualsNoCase(item.name, name); }) >
           0;
}

std::u16string CssDeclarations::ToText() const {
    std::u16string text;
    for (const CssDeclaration& item : items_) {
        if (!text.empty()) text += u"; ";
        text += item.name + u": " + item.value;
    }
    return text;
}

std::vector<CssRule> ParseStyleSheet(std::u16string_view text) {
    std::vector<CssRule> rules;
    const std::u16string clean = StripComments(text);
    const std::u16string_view all = clean;
    size_t at = 0;
    while (at < all.size()) {
        // Stopping at ";" too keeps "@import 'a';" from joining the prelude of the rule behind it,
        // which would then be skipped as an at-rule.
        const size_t open = FindAtTopLevel(all, at, u"{;");
        if (open == std::u16string_view::npos) break;
        const std::u16string_view prelude = Trim(all.substr(at, open - at));
        if (all[open] == u';') {  // an at-rule without a block ("@import ...;") or stray text
            at = open + 1;
            continue;
        }
        // Inner blocks raise the depth, so for "@media print { p { } }" this is the outer brace
        // and the at-rule is skipped whole. A block left open runs to the end of the text.
        size_t close = FindAtTopLevel(all, open + 1, u"}");
        if (close == std::u16string_view::npos) close = all.size();
        const std::u16string_view body = all.substr(open + 1, close - open - 1);
        at = close + 1;
        if (prelude.empty() || prelude[0] == u'@') continue;
        const CssDeclarations declarations = CssDeclarations::Parse(body);
        size_t selectorStart = 0;
        // The end position itself is allowed, so a trailing comma gives one last empty selector,
        // which the test below drops. After the last piece selectorStart is one past the size and
        // the loop ends.
        while (selectorStart <= prelude.size()) {
            size_t comma = FindAtTopLevel(prelude, selectorStart, u",");
            if (comma == std::u16string_view::npos) comma = prelude.size();
            std::u16string selector = CollapseBlanks(prelude.substr(selectorStart, comma - selectorStart));
            if (!selector.empty()) rules.push_back(CssRule{std::move(selector), declarations});
            selectorStart = comma + 1;
        }
    }
    return rules;
}

std::optional<BorderShorthand> ParseBorderShorthand(std::u16string_view value) {
    static constexpr std::array<std::u16string_view, 10> kStyles = {u"none",  u"hidden", u"dotted", u"dashed",
                                                                    u"solid", u"double", u"groove", u"ridge",
                                                                    u"inset", u"outset"};
    static constexpr std::array<std::u16string_view, 3> kWidths = {u"thin", u"medium", u"thick"};

    BorderShorthand border;
    bool any = false;
    const std::u16string_view text = Trim(value);
    size_t start = 0;
    while (start < text.size()) {
        // Blanks inside brackets do not split, so "rgb(1, 2, 3)" is one token. Two blanks in a row
        // give an empty token, skipped below.
        size_t end = FindAtTopLevel(text, start, u" \t\r\n\f");
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view token = text.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        const std::u16string lower = ToLower(token);
        std::u16string* slot = nullptr;
        // The order of the tests matters: IsColor accepts any plain word, so styles and widths
        // must be recognised before it.
        if (std::find(kStyles.begin(), kStyles.end(), lower) != kStyles.end()) {
            slot = &border.style;
        } else if (IsLength(token) || std::find(kWidths.begin(), kWidths.end(), lower) != kWidths.end()) {
            slot = &border.width;
        } else if (IsColor(token)) {
            slot = &border.color;
        }
        // A filled slot means a second part of the same sort: "solid dashed" is refused at
        // "dashed".
        if (!slot || !slot->empty()) return std::nullopt;
        *slot = std::u16string(token);
        any = true;
    }
    if (!any) return std::nullopt;
    return border;
}

}  // namespace platform
