// HTML text into a plain tree, through libxml2's HTML parser, which repairs markup as browsers do (unclosed
// paragraphs, stray end tags, implied BODY). The page model builds its elements from this tree.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct ParsedNode {
    bool isText = false;
    std::u16string text;  // a text node's characters, entities decoded
    std::u16string tag;   // an element's tag name in upper case
    std::vector<std::pair<std::u16string, std::u16string>> attributes;  // in source order
    std::vector<ParsedNode> children;

    bool operator==(const ParsedNode&) const = default;
};

// The nodes of an HTML fragment, as the content of a BODY (innerHTML); comments are dropped.
std::vector<ParsedNode> ParseHtmlFragment(std::u16string_view html);

// A whole document: the HTML element, with HEAD and BODY (or FRAMESET) supplied when the text lacks them.
ParsedNode ParseHtmlDocument(std::u16string_view html);
// The same from well-formed UTF-8 (a page as it came over the network), which the parser reads as it is.
ParsedNode ParseHtmlDocumentUtf8(std::string_view html);

}  // namespace platform
