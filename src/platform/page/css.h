// Reading style-sheet text: rules of a selector and its declarations ("selector { name: value; ... }"),
// declaration lists of style attributes, and the border shorthand. Names are kept as written, so the
// framework's own declarations ("JBACKGROUND-COLOR: #fff") survive; lookups compare names without regard
// to case. At-rules and their blocks are skipped, and a rule with several selectors ("a, b") becomes one
// rule per selector, as the browser's rules collection lists them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CssDeclaration {
    std::u16string name;
    std::u16string value;
};

// Declarations in order; a name declared again replaces the earlier value in place.
class CssDeclarations {
public:
    // Parses "name: value; ..." (a style attribute, or the inside of a rule's braces).
    static CssDeclarations Parse(std::u16string_view text);

    const std::u16string* Find(std::u16string_view name) const;
    // Sets the declaration; false when it held that value already.
    bool Set(std::u16string_view name, std::u16string_view value);
    bool Remove(std::u16string_view name);
    const std::vector<CssDeclaration>& Items() const { return items_; }
    // "name: value; name: value".
    std::u16string ToText() const;

private:
    std::vector<CssDeclaration> items_;
};

struct CssRule {
    std::u16string selector;  // blanks collapsed to one
    CssDeclarations declarations;
};

std::vector<CssRule> ParseStyleSheet(std::u16string_view text);

// The three parts of a "border" value such as "1px solid #FF0000", each empty when the value leaves it
// out. A width is a length or "thin", "medium", "thick"; a style one of the border-style keywords; a colour
// "#" and hexadecimal digits, a function such as "rgb(...)" or a word (a colour's name). nullopt when the
// value is not a border: empty, more than one width, style or colour, or a token that is none of them.
struct BorderShorthand {
    std::u16string width;
    std::u16string style;
    std::u16string color;
};
std::optional<BorderShorthand> ParseBorderShorthand(std::u16string_view value);

}  // namespace platform
