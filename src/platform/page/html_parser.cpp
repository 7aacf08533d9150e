/*
 * Turns HTML text into ParsedNode trees that no longer depend on libxml2. Each entry point hands
 * UTF-8 to one parse helper, finds the HTML element in libxml2's tree and copies what it needs
 * through two functions that call each other, one for an element and one for a list of siblings.
 * The libxml2 document is freed when the entry point returns, so the copy must be complete by
 * then.
 */
#include "platform/page/html_parser.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/text.h"

namespace platform {

namespace {

constexpr int kParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NODEFDTD;

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using DocumentPtr = std::unique_ptr<xmlDoc, DocumentDeleter>;

std::u16string FromXml(const xmlChar* text) {
    return text ? FromUtf8(reinterpret_cast<const char*>(text)) : std::u16string();
}

// The encoding is passed explicitly, so a charset the page declares in a META does not change how
// the bytes are read. The result may be null, which callers check before they look for elements.
DocumentPtr Parse(std::string_view utf8) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });
    return DocumentPtr(
        htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kParseOptions));
}

ParsedNode Convert(const xmlNode* node);

void ConvertChildren(const xmlNode* first, std::vector<ParsedNode>& out) {
    for (const xmlNode* child = first; child; child = child->next) {
        switch (child->type) {
            case XML_ELEMENT_NODE:
                out.push_back(Convert(child));
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: {
                ParsedNode text;
                text.isText = true;
                text.text = FromXml(child->content);
                // A dropped comment leaves two text nodes side by side: "a<!-- x -->b" arrives as
                // "a" and "b" and becomes one text "ab".
                if (!out.empty() && out.back().isText) {
                    out.back().text += text.text;
                } else {
                    out.push_back(std::move(text));
                }
                break;
            }
            default:  // comments, processing instructions, entity references
                break;
        }
    }
}

ParsedNode Convert(const xmlNode* node) {
    ParsedNode element;
    element.tag = ToUpper(FromXml(node->name));
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        // The string is a fresh allocation that must go back through xmlFree. An attribute without
        // a value, such as NOWRAP, ends up with an empty string.
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        element.attributes.emplace_back(FromXml(attribute->name), FromXml(value));
        xmlFree(value);
    }
    ConvertChildren(node->children, element.children);
    return element;
}

// Looks only along the siblings, not below them, and passes over nodes that are no elements, such
// as a doctype before the HTML element.
const xmlNode* FindElement(const xmlNode* first, const char* name) {
    for (const xmlNode* node = first; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0) return node;
    }
    return nullptr;
}

}  // namespace

std::vector<ParsedNode> ParseHtmlFragment(std::u16string_view html) {
    std::vector<ParsedNode> nodes;
    if (html.empty()) return nodes;
    // A fragment parsed on its own loses the blanks between its top-level elements and nests siblings
    // into the first; inside a BODY it parses as a browser's innerHTML does.
    const DocumentPtr document = Parse("<html><body>" + ToUtf8(html) + "</body></html>");
    if (!document) return nodes;
    const xmlNode* root = FindElement(document->children, "html");
    const xmlNode* body = root ? FindElement(root->children, "body") : nullptr;
    if (body) ConvertChildren(body->children, nodes);
    return nodes;
}

ParsedNode ParseHtmlDocument(std::u16string_view html) { return ParseHtmlDocumentUtf8(ToUtf8(html)); }

ParsedNode ParseHtmlDocumentUtf8(std::string_view html) {
    ParsedNode root;
    const DocumentPtr document = Parse(html);
    const xmlNode* htmlNode = document ? FindElement(document->children, "html") : nullptr;
    if (htmlNode) root = Convert(htmlNode);
    // Set even when nothing was parsed, so a failed parse still yields HTML with an empty HEAD and
    // BODY.
    root.tag = u"HTML";
    const auto has = [&root](std::u16string_view tag) {
        for (const ParsedNode& child : root.children) {
            if (!child.isText && child.tag == tag) return true;
        }
        return false;
    };
    if (!has(u"HEAD")) {
        ParsedNode head;
        head.tag = u"HEAD";
        // HEAD goes in front of whatever the root already holds, so that it precedes the body.
        root.children.insert(root.children.begin(), std::move(head));
    }
    if (!has(u"BODY") && !has(u"FRAMESET")) {
        ParsedNode body;
        body.tag = u"BODY";
        root.children.push_back(std::move(body));
    }
    return root;
}

}  // namespace platform
