#include "platform/page/html_editor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ole/clipboard.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/html_parser.h"
#include "platform/page/layout_container.h"
#include "platform/ui/messages.h"

namespace platform {
namespace {

using Nodes = std::vector<ParsedNode>;

bool IsVoidTag(std::u16string_view tag) {
    static constexpr std::array<std::u16string_view, 8> kVoid = {u"BR",   u"IMG",  u"HR",   u"INPUT",
                                                                 u"META", u"LINK", u"AREA", u"BASE"};
    return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

bool IsBlock(const ParsedNode& node) {
    static constexpr std::array<std::u16string_view, 17> kBlocks = {
        u"P",  u"DIV", u"OL", u"UL",  u"LI",    u"BLOCKQUOTE", u"H1",      u"H2", u"H3",
        u"H4", u"H5",  u"H6", u"PRE", u"TABLE", u"CENTER",     u"ADDRESS", u"HR"};
    return !node.isText && std::find(kBlocks.begin(), kBlocks.end(), node.tag) != kBlocks.end();
}

// The elements that cut the text for a search: paragraphs and other blocks, list items, table rows and
// cells, and line breaks.
bool CutsText(std::u16string_view tag) {
    static constexpr std::array<std::u16string_view, 27> kCutting = {
        u"P",  u"DIV", u"OL", u"UL",      u"LI",    u"BLOCKQUOTE", u"H1",      u"H2", u"H3",
        u"H4", u"H5",  u"H6", u"PRE",     u"TABLE", u"CENTER",     u"ADDRESS", u"HR", u"BR",
        u"TR", u"TD",  u"TH", u"CAPTION", u"TBODY", u"THEAD",      u"TFOOT",   u"DL", u"DD"};
    return std::find(kCutting.begin(), kCutting.end(), tag) != kCutting.end() || tag == u"DT";
}

size_t LengthOf(const Nodes& nodes) {
    size_t length = 0;
    for (const ParsedNode& node : nodes)
        length += node.isText ? node.text.size() : LengthOf(node.children);
    return length;
}

ParsedNode MakeText(std::u16string text) {
    ParsedNode node;
    node.isText = true;
    node.text = std::move(text);
    return node;
}

ParsedNode MakeElement(std::u16string tag, std::u16string attribute = {}, std::u16string value = {}) {
    ParsedNode node;
    node.tag = std::move(tag);
    if (!attribute.empty()) node.attributes.emplace_back(std::move(attribute), std::move(value));
    return node;
}

// Text copied from a field, as the document takes it: its lines as they are, a line break for each line
// end (CR LF, CR or LF).
Nodes TextLines(std::u16string_view text) {
    Nodes lines;
    for (size_t start = 0;;) {
        const size_t end = text.find_first_of(u"\r\n", start);
        lines.push_back(MakeText(std::u16string(text.substr(start, end - start))));
        if (end == std::u16string_view::npos) return lines;
        lines.push_back(MakeElement(u"BR"));
        start = text.substr(end, 2) == u"\r\n" ? end + 2 : end + 1;
    }
}

// Splits the text node that `offset` falls inside, so that a text boundary lies there.
void SplitAt(Nodes& nodes, size_t offset, size_t& pos) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        ParsedNode& node = nodes[i];
        if (!node.isText) {
            SplitAt(node.children, offset, pos);
            continue;
        }
        const size_t length = node.text.size();
        if (offset > pos && offset < pos + length) {
            ParsedNode tail = MakeText(node.text.substr(offset - pos));
            node.text.resize(offset - pos);
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         std::move(tail));  // `node` is stale
        }
        pos += nodes[i].text.size();
    }
}

void SplitAt(Nodes& nodes, size_t offset) {
    size_t pos = 0;
    SplitAt(nodes, offset, pos);
}

// Wraps each text node inside [start, end) in a copy of `wrapper`, unless it lies inside such an element
// already; the text nodes must have been split at both ends.
void WrapTexts(Nodes& nodes, size_t start, size_t end, size_t& pos, const ParsedNode& wrapper,
               bool alreadyWrapped = false) {
    for (ParsedNode& node : nodes) {
        if (!node.isText) {
            WrapTexts(node.children, start, end, pos, wrapper,
                      alreadyWrapped || (node.tag == wrapper.tag && node.attributes == wrapper.attributes));
            continue;
        }
        const size_t length = node.text.size();
        if (!alreadyWrapped && length > 0 && pos >= start && pos + length <= end) {
            ParsedNode wrapped = wrapper;
            wrapped.children.push_back(std::move(node));
            node = std::move(wrapped);
        }
        pos += length;
    }
}

// The tags that carry a character format that its command turns on and off again: bold, italic,
// underline. Pasted text may carry the older tag of the same format.
std::span<const std::u16string_view> ToggledTags(DWORD command) {
    static constexpr std::array<std::u16string_view, 2> kBold = {u"STRONG", u"B"};
    static constexpr std::array<std::u16string_view, 2> kItalic = {u"EM", u"I"};
    static constexpr std::array<std::u16string_view, 1> kUnderline = {u"U"};
    switch (command) {
        case editcmd::kBold:
            return kBold;
        case editcmd::kItalic:
            return kItalic;
        case editcmd::kUnderline:
            return kUnderline;
        default:
            return {};
    }
}

bool HasTag(const ParsedNode& node, std::span<const std::u16string_view> tags) {
    return !node.isText && std::find(tags.begin(), tags.end(), node.tag) != tags.end();
}

// Whether every character inside [start, end) lies inside one of the tags.
bool AllFormatted(const Nodes& nodes, size_t start, size_t end, size_t& pos,
                  std::span<const std::u16string_view> tags, bool inside) {
    for (const ParsedNode& node : nodes) {
        if (!node.isText) {
            if (!AllFormatted(node.children, start, end, pos, tags, inside || HasTag(node, tags)))
                return false;
            continue;
        }
        const size_t length = node.text.size();
        if (!inside && pos < end && pos + length > start) return false;
        pos += length;
    }
    return true;
}

// Takes the tags off the text inside [start, end); the text nodes must have been split at both ends. A
// format element around text both inside and outside the range is handed down to its children, so that
// the text outside keeps it.
void Unformat(Nodes& nodes, size_t start, size_t end, size_t& pos,
              std::span<const std::u16string_view> tags) {
    Nodes result;
    for (ParsedNode& node : nodes) {
        const size_t length = node.isText ? node.text.size() : LengthOf(node.children);
        const bool overlaps = pos < end && pos + length > start;
        if (node.isText || !overlaps) {
            pos += length;
            result.push_back(std::move(node));
            continue;
        }
        if (!HasTag(node, tags)) {
            Unformat(node.children, start, end, pos, tags);
            result.push_back(std::move(node));
            continue;
        }
        ParsedNode shell = node;
        shell.children.clear();
        for (ParsedNode& child : node.children) {
            const size_t childLength = child.isText ? child.text.size() : LengthOf(child.children);
            const bool inRange = pos >= start && pos + childLength <= end && childLength > 0;
            if (child.isText && inRange) {
                pos += childLength;
                result.push_back(std::move(child));
            } else if (child.isText || pos >= end || pos + childLength <= start || childLength == 0) {
                pos += childLength;
                ParsedNode kept = shell;
                kept.children.push_back(std::move(child));
                result.push_back(std::move(kept));
            } else {
                for (ParsedNode& grandchild : child.children) {
                    ParsedNode handedDown = shell;
                    handedDown.children.push_back(std::move(grandchild));
                    grandchild = std::move(handedDown);
                }
                Unformat(child.children, start, end, pos, tags);
                result.push_back(std::move(child));
            }
        }
    }
    nodes = std::move(result);
}

// Joins neighbouring elements of the same format, as the format commands leave them.
void JoinNeighbours(Nodes& nodes, std::span<const std::u16string_view> tags) {
    Nodes joined;
    for (ParsedNode& node : nodes) {
        JoinNeighbours(node.children, tags);
        if (!joined.empty() && HasTag(node, tags) && joined.back().tag == node.tag &&
            joined.back().attributes == node.attributes) {
            std::move(node.children.begin(), node.children.end(), std::back_inserter(joined.back().children));
            JoinNeighbours(joined.back().children, tags);
        } else {
            joined.push_back(std::move(node));
        }
    }
    nodes = std::move(joined);
}

// Removes the text inside [start, end) and the pictures and line breaks there; an element emptied by the
// removal goes too. Answers whether `nodes` lost everything it had.
bool RemoveRange(Nodes& nodes, size_t start, size_t end, size_t& pos) {
    const bool hadNodes = !nodes.empty();
    for (size_t i = 0; i < nodes.size();) {
        ParsedNode& node = nodes[i];
        bool remove = false;
        if (node.isText) {
            const size_t length = node.text.size();
            remove = length > 0 && pos >= start && pos + length <= end;
            pos += length;
        } else if (IsVoidTag(node.tag)) {
            remove = start < end && pos >= start && pos < end;
        } else {
            remove = RemoveRange(node.children, start, end, pos);
        }
        if (remove) {
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return hadNodes && nodes.empty();
}

void RemoveRange(Nodes& nodes, size_t start, size_t end) {
    if (start >= end) return;
    SplitAt(nodes, start);
    SplitAt(nodes, end);
    size_t pos = 0;
    RemoveRange(nodes, start, end, pos);
}

// Puts `text` in place of the text inside [start, end), which must be a non-empty range split at both
// ends: the first text node there takes the text, so that it keeps its place and its elements; the other
// text, pictures and line breaks there go, and with them an element that lost everything it had, unless it
// holds the new text. Answers whether `nodes` lost everything it had.
bool ReplaceRange(Nodes& nodes, size_t start, size_t end, size_t& pos, std::u16string_view text,
                  bool& placed) {
    const bool hadNodes = !nodes.empty();
    for (size_t i = 0; i < nodes.size();) {
        ParsedNode& node = nodes[i];
        bool remove = false;
        if (node.isText) {
            const size_t length = node.text.size();
            const bool inside = length > 0 && pos >= start && pos + length <= end;
            pos += length;
            if (inside && !placed) {
                node.text = text;
                placed = true;
            } else {
                remove = inside;
            }
        } else if (IsVoidTag(node.tag)) {
            // A line break or picture right before the first character is not part of the match.
            remove = pos > start && pos < end;
        } else {
            const bool placedBefore = placed;
            remove = ReplaceRange(node.children, start, end, pos, text, placed) && placedBefore == placed;
        }
        if (remove) {
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return hadNodes && nodes.empty();
}

struct Spot {
    Nodes* parent = nullptr;
    size_t index = 0;
};

// Where content put at `offset` goes: after the text that ends there (so it takes that text's formats),
// else before the text that starts there.
void FindSpots(Nodes& nodes, size_t offset, size_t& pos, Spot& afterEnd, Spot& beforeStart) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        ParsedNode& node = nodes[i];
        if (!node.isText) {
            FindSpots(node.children, offset, pos, afterEnd, beforeStart);
            continue;
        }
        const size_t length = node.text.size();
        if (length > 0 && pos + length == offset) afterEnd = {&nodes, i + 1};
        if (length > 0 && pos == offset && !beforeStart.parent) beforeStart = {&nodes, i};
        pos += length;
    }
}

Spot SpotAt(Nodes& nodes, size_t offset) {
    SplitAt(nodes, offset);
    Spot afterEnd;
    Spot beforeStart;
    size_t pos = 0;
    FindSpots(nodes, offset, pos, afterEnd, beforeStart);
    if (afterEnd.parent) return afterEnd;
    if (beforeStart.parent) return beforeStart;
    return {&nodes, nodes.size()};
}

void InsertAt(Nodes& nodes, size_t offset, Nodes inserted) {
    const Spot spot = SpotAt(nodes, offset);
    spot.parent->insert(spot.parent->begin() + static_cast<std::ptrdiff_t>(spot.index),
                        std::make_move_iterator(inserted.begin()), std::make_move_iterator(inserted.end()));
}

// The top-level nodes as paragraphs: a block element alone, or a run of inline nodes.
struct Block {
    size_t first = 0;  // index of the first top-level node
    size_t count = 0;
    size_t start = 0;  // text range
    size_t end = 0;
};

std::vector<Block> BlocksOf(const Nodes& nodes) {
    std::vector<Block> blocks;
    size_t pos = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t length = nodes[i].isText ? nodes[i].text.size() : LengthOf(nodes[i].children);
        const bool block = IsBlock(nodes[i]);
        if (block || blocks.empty() || IsBlock(nodes[blocks.back().first])) {
            blocks.push_back({i, 1, pos, pos + length});
        } else {
            ++blocks.back().count;
            blocks.back().end += length;
        }
        pos += length;
    }
    return blocks;
}

// The blocks the range touches, as [first, last) indices into `blocks`; a caret touches the block it is in.
std::pair<size_t, size_t> TouchedBlocks(const std::vector<Block>& blocks, size_t start, size_t end) {
    size_t first = blocks.size();
    size_t last = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool touched = start == end ? blocks[i].start <= start && start <= blocks[i].end
                                          : blocks[i].start < end && blocks[i].end > start;
        if (!touched) continue;
        first = std::min(first, i);
        last = i + 1;
        if (start == end) break;
    }
    return {first, std::max(first, last)};
}

std::u16string ColorText(int32_t color) {
    // The command's colour is 0x00BBGGRR.
    const auto value = static_cast<uint32_t>(color);
    return Format(u"#%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

bool IsWordChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
           ch == u'_' || ch > 0x7F;
}

char16_t Folded(char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch; }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return Folded(x) == Folded(y); });
}

// The faces the text inside [start, end) shows in, each once: the face of the innermost FONT element that
// names one, empty for text in none.
void CollectFaces(const Nodes& nodes, size_t start, size_t end, size_t& pos, const std::u16string& face,
                  std::vector<std::u16string>& faces) {
    for (const ParsedNode& node : nodes) {
        if (!node.isText) {
            std::u16string inner = face;
            if (node.tag == u"FONT") {
                for (const auto& [name, value] : node.attributes)
                    if (EqualsIgnoringCase(name, u"face") && !value.empty()) inner = value;
            }
            CollectFaces(node.children, start, end, pos, inner, faces);
            continue;
        }
        const size_t length = node.text.size();
        if (length > 0 && pos < end && pos + length > start &&
            std::find(faces.begin(), faces.end(), face) == faces.end())
            faces.push_back(face);
        pos += length;
    }
}

constexpr std::u16string_view kBookmarkPrefix = u"KXRANGE:";

// Tells the editor's listener of a change once the call that made it ends, on every road out of it.
class ChangeNotice {
public:
    explicit ChangeNotice(std::function<void()> notify) : notify_(std::move(notify)) {}
    ~ChangeNotice() {
        if (notify_) notify_();
    }
    ChangeNotice(const ChangeNotice&) = delete;
    ChangeNotice& operator=(const ChangeNotice&) = delete;

private:
    std::function<void()> notify_;
};

// A text range of an editor: two positions in the body's text.
class TextRange final : public TypedPageObject<IHTMLTxtRange> {
public:
    TextRange(HtmlEditor& editor, HtmlEditor::Range range) : editor_(&editor), range_(range) {}

    HRESULT get_text(BSTR* text) override { return PutText(text, editor_->PlainText(Clamped())); }
    HRESULT get_htmlText(BSTR* html) override { return PutText(html, editor_->HtmlOf(Clamped())); }
    HRESULT pasteHTML(const BSTR& html) override {
        const size_t end = editor_->Paste(Clamped(), html.Text());
        range_ = {end, end};
        return S_OK;
    }
    HRESULT put_text(const BSTR& text) override {
        const size_t end = editor_->ReplaceText(Clamped(), text.Text());
        range_ = {end, end};
        return S_OK;
    }
    HRESULT expand(const BSTR& unit, VARIANT_BOOL* success) override {
        if (!EqualsIgnoringCase(unit.Text(), u"word")) return E_INVALIDARG;
        const std::u16string& text = editor_->Text();
        range_ = Clamped();
        size_t start = range_.start;
        size_t end = std::max(range_.end, start);
        // A word ends where its paragraph, cell or line does.
        while (start > 0 && IsWordChar(text[start - 1]) && (start == end || !editor_->CutsAt(start)))
            --start;
        while (end < text.size() && IsWordChar(text[end]) && (end == start || !editor_->CutsAt(end)))
            ++end;
        const bool grew = start < range_.start || end > range_.end;
        range_ = {start, end};
        if (success) *success = ToVariantBool(grew);
        return S_OK;
    }
    HRESULT select() override {
        editor_->SetSelection(Clamped());
        return S_OK;
    }
    HRESULT collapse(VARIANT_BOOL toStart) override {
        if (toStart == VARIANT_FALSE) {
            range_.start = range_.end;
        } else {
            range_.end = range_.start;
        }
        return S_OK;
    }
    HRESULT moveEnd(const BSTR& unit, int32_t count, int32_t* moved) override {
        const size_t length = editor_->TextLength();
        const size_t before = range_.end;
        if (EqualsIgnoringCase(unit.Text(), u"textedit")) {
            range_.end = count > 0 ? length : (count < 0 ? 0 : range_.end);
        } else if (EqualsIgnoringCase(unit.Text(), u"character")) {
            const auto target = static_cast<int64_t>(range_.end) + count;
            range_.end = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(length)));
        } else {
            return E_INVALIDARG;
        }
        range_.start = std::min(range_.start, range_.end);
        if (moved) *moved = range_.end == before ? 0 : (range_.end > before ? 1 : -1);
        return S_OK;
    }
    HRESULT findText(const BSTR& text, int32_t, int32_t flags, VARIANT_BOOL* success) override {
        if (!success) return E_POINTER;
        *success = VARIANT_FALSE;
        const std::u16string wanted = text.Text();
        range_ = Clamped();
        if (wanted.empty() || range_.end - range_.start < wanted.size()) return S_OK;
        const std::u16string_view searched = editor_->TextView(range_);
        const bool matchCase = (flags & 4) != 0;
        for (size_t at = range_.start; at + wanted.size() <= range_.end; ++at) {
            const std::u16string_view candidate = searched.substr(at - range_.start, wanted.size());
            // A match lies within one paragraph, list item, cell and line, as the user sees the text.
            if ((matchCase ? candidate == wanted : EqualsIgnoringCase(candidate, wanted)) &&
                !editor_->CutsInside({at, at + wanted.size()})) {
                range_ = {at, at + wanted.size()};
                *success = VARIANT_TRUE;
                return S_OK;
            }
        }
        return S_OK;
    }
    // A bookmark holds the range's two positions in the text as it is now: once the text changed, the
    // positions stand for nothing and the bookmark leads nowhere.
    HRESULT getBookmark(BSTR* bookmark) override {
        const HtmlEditor::Range range = Clamped();
        return PutText(bookmark, Format(u"%s%u,%u;%llu", kBookmarkPrefix, static_cast<unsigned>(range.start),
                                        static_cast<unsigned>(range.end),
                                        static_cast<unsigned long long>(editor_->TextVersion())));
    }
    HRESULT moveToBookmark(const BSTR& bookmark, VARIANT_BOOL* success) override {
        if (!success) return E_POINTER;
        *success = VARIANT_FALSE;
        const std::u16string text = bookmark.Text();
        if (!text.starts_with(kBookmarkPrefix)) return S_OK;
        const std::string numbers = ToUtf8(std::u16string_view(text).substr(kBookmarkPrefix.size()));
        unsigned start = 0;
        unsigned end = 0;
        unsigned long long version = 0;
        char tail = 0;
        if (std::sscanf(numbers.c_str(), "%u,%u;%llu%c", &start, &end, &version, &tail) != 3 || start > end ||
            version != editor_->TextVersion())
            return S_OK;
        range_ = {start, end};
        range_ = Clamped();
        *success = VARIANT_TRUE;
        return S_OK;
    }

private:
    HtmlEditor::Range Clamped() const {
        const size_t length = editor_->TextLength();
        return {std::min(range_.start, length), std::min(std::max(range_.start, range_.end), length)};
    }

    ComPtr<HtmlEditor> editor_;
    HtmlEditor::Range range_;
};

}  // namespace

ComPtr<HtmlEditor> HtmlEditor::Attach(Document& document, std::function<bool()> hasFocus) {
    ComPtr<HtmlEditor> editor;
    editor.Attach(new HtmlEditor(document, std::move(hasFocus)));
    document.SetEditor(static_cast<IHTMLDocumentEditing*>(editor.Get()));
    document.SetReadOnly(true);
    return editor;
}

HtmlEditor::HtmlEditor(Document& document, std::function<bool()> hasFocus)
    : document_(&document), hasFocus_(std::move(hasFocus)) {}

HtmlEditor::~HtmlEditor() { Detach(); }

void HtmlEditor::Detach() {
    if (!document_) return;
    document_->SetEditor(nullptr);
    document_->SetReadOnly(false);
    document_ = nullptr;
}

uint32_t HtmlEditor::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT HtmlEditor::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLDocumentEditing, IHTMLSelectionObject, IHTMLDocument4,
                                         IPersistStreamInit, IPersistFile>(this, iid),
                       static_cast<IHTMLDocumentEditing*>(this), object);
}

namespace {

Element* BodyOf(Document* document) { return document ? document->Body() : nullptr; }

// The nodes as HTML, written as the page model writes an element's content.
std::u16string Serialize(Document& document, const Nodes& nodes) {
    const ComPtr<Element> scratch = Element::Create(document, u"BODY");
    scratch->AppendParsed(nodes);
    return scratch->InnerHtml();
}

// What the element holds, copied from the page model's tree.
Nodes CopyOf(const Element& element) {
    Nodes nodes;
    nodes.reserve(element.Children().size());
    for (const Element::Node& child : element.Children()) {
        if (!child.element) {
            nodes.push_back(MakeText(child.text));
            continue;
        }
        ParsedNode node;
        node.tag = child.element->Tag();
        node.attributes = child.element->Attributes();
        node.children = CopyOf(*child.element);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

Nodes ContentOf(Document* document) {
    Element* body = BodyOf(document);
    return body ? CopyOf(*body) : Nodes();
}

// A version no text had before, in any editor.
uint64_t NewTextVersion() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void WriteContent(Document* document, const Nodes& nodes) {
    if (Element* body = BodyOf(document)) body->SetInnerHtml(Serialize(*document, nodes));
}

}  // namespace

void HtmlEditor::TextMap::Read(const Element& element) {
    const auto cut = [this] {
        if (cuts.empty() || cuts.back() != text_.size()) cuts.push_back(text_.size());
    };
    const std::vector<Element::Node>& children = element.Children();
    for (size_t i = 0; i < children.size(); ++i) {
        const Element::Node& child = children[i];
        if (child.element) {
            const bool cuts = CutsText(child.element->Tag());
            if (cuts) cut();
            Read(*child.element);
            if (cuts) cut();
            continue;
        }
        runs.push_back({const_cast<Element*>(&element), i, text_.size(), child.text.size()});
        text_ += child.text;
    }
}

std::u16string_view HtmlEditor::TextMap::View(size_t from, size_t to) {
    if (from >= edited_.size())
        return std::u16string_view(text_).substr(from - edited_.size() + rest_, to - from);
    if (to <= edited_.size()) return std::u16string_view(edited_).substr(from, to - from);
    return std::u16string_view(Joined()).substr(from, to - from);
}

const std::u16string& HtmlEditor::TextMap::Joined() {
    if (edited_.empty() && rest_ == 0) return text_;
    for (size_t run = movedRuns_; run < runs.size(); ++run)
        runs[run].start = Moved(runs[run].start);
    for (size_t cut = movedCuts_; cut < cuts.size(); ++cut)
        cuts[cut] = Moved(cuts[cut]);
    edited_.append(text_, rest_);
    text_ = std::move(edited_);
    edited_.clear();
    rest_ = movedRuns_ = movedCuts_ = 0;
    return text_;
}

void HtmlEditor::TextMap::Replace(size_t run, size_t at, size_t count, std::u16string_view text) {
    // An edit before the last one first joins the text: edits keep to the front-to-back order.
    if (at < edited_.size()) Joined();
    // What moved lies where it is from here to the edit.
    for (; movedRuns_ <= run && movedRuns_ < runs.size(); ++movedRuns_)
        runs[movedRuns_].start = Moved(runs[movedRuns_].start);
    for (; movedCuts_ < cuts.size() && Moved(cuts[movedCuts_]) < at + count; ++movedCuts_)
        cuts[movedCuts_] = Moved(cuts[movedCuts_]);
    const size_t read = at - edited_.size() + rest_;
    edited_.append(text_, rest_, read - rest_);
    edited_ += text;
    rest_ = read + count;
    runs[run].length = runs[run].length - count + text.size();
}

const HtmlEditor::TextMap& HtmlEditor::Map() const {
    const Element* body = BodyOf(document_.Get());
    const uint64_t changes = document_ ? document_->ChangeCount() : 0;
    if (map_.valid && map_.body == body && map_.changeCount == changes) return map_;
    TextMap map;
    map.valid = true;
    map.changeCount = changes;
    map.body = body;
    if (body) map.Read(*body);
    const std::u16string& text = map.Joined();
    map.version = map_.version != 0 && map_.Joined() == text ? map_.version : NewTextVersion();
    map_ = std::move(map);
    return map_;
}

const std::u16string& HtmlEditor::Text() const {
    Map();
    return map_.Joined();
}

uint64_t HtmlEditor::TextVersion() const { return Map().version; }

namespace {

// The first of `count` indices for which `before` no longer holds (`before` holds for a front part).
template <typename Before>
size_t FirstNot(size_t count, Before before) {
    size_t first = 0;
    while (count > 0) {
        const size_t half = count / 2;
        if (before(first + half)) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

}  // namespace

bool HtmlEditor::CutsAt(size_t offset) const {
    const TextMap& map = Map();
    const size_t cut = FirstNot(map.cuts.size(), [&](size_t i) { return map.Cut(i) < offset; });
    return cut < map.cuts.size() && map.Cut(cut) == offset;
}

bool HtmlEditor::CutsInside(Range range) const {
    const TextMap& map = Map();
    const size_t cut = FirstNot(map.cuts.size(), [&](size_t i) { return map.Cut(i) <= range.start; });
    return cut < map.cuts.size() && map.Cut(cut) < range.end;
}

std::u16string HtmlEditor::PlainText(Range range) const {
    range = Clamped(range);
    const std::u16string& whole = Text();
    std::u16string text;
    size_t from = range.start;
    for (auto cut = std::upper_bound(map_.cuts.begin(), map_.cuts.end(), range.start);
         cut != map_.cuts.end() && *cut < range.end; ++cut) {
        // Cuts that an edit brought together (an emptied paragraph) are one line end, as when read.
        if (*cut == from) continue;
        text.append(whole, from, *cut - from);
        text += u"\r\n";
        from = *cut;
    }
    text.append(whole, from, range.end - from);
    return text;
}

std::u16string_view HtmlEditor::TextView(Range range) const {
    range = Clamped(range);
    Map();
    return map_.View(range.start, range.end);
}

std::vector<HtmlEditor::Place> HtmlEditor::PlacesOf(Range range) const {
    range = Clamped(range);
    Text();
    const std::vector<TextMap::Run>& runs = map_.runs;
    // The part of the element's own text that a run begins at.
    const auto own = [](const TextMap::Run& run) {
        size_t before = 0;
        const std::vector<Element::Node>& children = run.element->Children();
        for (size_t i = 0; i < run.child && i < children.size(); ++i)
            if (!children[i].element) before += children[i].text.size();
        return before;
    };
    std::vector<Place> places;
    if (range.start == range.end) {
        // Where typed text goes: after the text that ends at the caret, else into the text there.
        const size_t at = range.start;
        const TextMap::Run* chosen = nullptr;
        for (auto run = std::partition_point(runs.begin(), runs.end(),
                                             [at](const TextMap::Run& r) { return r.start + r.length < at; });
             run != runs.end() && run->start <= at; ++run) {
            if (run->length == 0) continue;
            if (run->start + run->length == at || !chosen) chosen = &*run;
        }
        if (chosen) {
            const size_t from = own(*chosen) + (at - chosen->start);
            places.push_back({chosen->element, from, from, chosen->start + chosen->length == at});
        } else if (map_.body) {
            places.push_back({map_.body, 0, 0});
        }
        return places;
    }
    for (auto run =
             std::partition_point(runs.begin(), runs.end(),
                                  [&](const TextMap::Run& r) { return r.start + r.length <= range.start; });
         run != runs.end() && run->start < range.end; ++run) {
        const size_t from = std::max(range.start, run->start);
        const size_t to = std::min(range.end, run->start + run->length);
        const size_t first = own(*run);
        if (from < to) places.push_back({run->element, first + from - run->start, first + to - run->start});
    }
    return places;
}

HtmlEditor::Range HtmlEditor::Clamped(Range range) const {
    const size_t length = TextLength();
    range.start = std::min(range.start, length);
    range.end = std::min(std::max(range.start, range.end), length);
    return range;
}

void HtmlEditor::SetSelection(Range range) {
    const ChangeNotice notice([this] { Changed(); });
    selection_ = Clamped(range);
    pending_.clear();
    pendingOff_.clear();
}

std::u16string HtmlEditor::HtmlOf(Range range) const {
    Nodes nodes = ContentOf(document_.Get());
    const size_t length = LengthOf(nodes);
    RemoveRange(nodes, std::min(range.end, length), length);
    RemoveRange(nodes, 0, std::min(range.start, length));
    return Serialize(*document_, nodes);
}

size_t HtmlEditor::Paste(Range range, std::u16string_view html) {
    return PasteNodes(range, ParseHtmlFragment(html));
}

size_t HtmlEditor::PasteNodes(Range range, Nodes inserted) {
    range = Clamped(range);
    Nodes nodes = ContentOf(document_.Get());
    RemoveRange(nodes, range.start, range.end);
    const size_t kept = LengthOf(nodes);
    InsertAt(nodes, range.start, std::move(inserted));
    return WriteEdited(nodes, range.start, kept);
}

namespace {

// Whether an element that holds no text of its own (a picture, a line break) lies in document order
// between the text child `from` of `first` and the text child `to` of `last`, which comes after it.
bool VoidBetween(const Element& first, size_t from, const Element& last, size_t to) {
    const Element* element = &first;
    size_t next = from + 1;
    while (element) {
        const std::vector<Element::Node>& children = element->Children();
        if (next >= children.size()) {
            // On after the element, in its parent.
            const Element* parent = element->Parent();
            if (!parent) return true;
            // Where the element lies among its siblings, looked for back from the end text's node when the
            // parent holds that, so that a long paragraph is not read from its start for each match.
            const std::vector<Element::Node>& siblings = parent->Children();
            size_t at = parent == &last ? std::min(to, siblings.size()) : siblings.size();
            while (at > 0 && siblings[at - 1].element.Get() != element)
                --at;
            if (at == 0) return true;
            element = parent;
            next = at;
            continue;
        }
        if (element == &last && next == to) return false;
        const Element* child = children[next].element.Get();
        if (child && IsVoidTag(child->Tag())) return true;
        if (child) {
            element = child;
            next = 0;
        } else {
            ++next;
        }
    }
    return true;
}

bool Within(const Element* element, const Element& ancestor) {
    for (; element; element = element->Parent())
        if (element == &ancestor) return true;
    return false;
}

}  // namespace

std::optional<size_t> HtmlEditor::ReplaceInRun(Range range, std::u16string_view text) {
    if (range.start >= range.end || !document_) return std::nullopt;
    Map();
    const size_t run = FirstNot(
        map_.runs.size(), [&](size_t i) { return map_.RunStart(i) + map_.runs[i].length <= range.start; });
    if (run == map_.runs.size()) return std::nullopt;
    const size_t start = map_.RunStart(run);
    if (start > range.start) return std::nullopt;
    // The text node where the range ends, when it goes on into a second one with only empty text
    // between: that node loses its front part, in place, when the document stays as a rewrite would
    // leave it, with no line, paragraph or picture inside the range and no element emptied by it.
    size_t last = run;
    if (start + map_.runs[run].length < range.end) {
        last = FirstNot(map_.runs.size(),
                        [&](size_t i) { return map_.RunStart(i) + map_.runs[i].length < range.end; });
        if (last == map_.runs.size()) return std::nullopt;
        for (size_t between = run + 1; between < last; ++between)
            if (map_.runs[between].length > 0) return std::nullopt;
        const TextMap::Run& second = map_.runs[last];
        const bool emptied = map_.RunStart(last) + second.length == range.end &&
                             !Within(map_.runs[run].element, *second.element);
        if (emptied || CutsInside(range) ||
            VoidBetween(*map_.runs[run].element, map_.runs[run].child, *second.element, second.child))
            return std::nullopt;
    }
    for (const size_t edited : {run, last}) {
        const TextMap::Run& node = map_.runs[edited];
        if (node.child >= node.element->Children().size() || node.element->Children()[node.child].element)
            return std::nullopt;
    }
    const ChangeNotice notice([this] { Changed(); });
    const size_t split = last == run ? range.end : map_.RunStart(last);
    const bool same = map_.View(range.start, range.end) == text;
    const uint64_t before = document_->ChangeCount();
    if (!map_.runs[run].element->ReplaceChildText(map_.runs[run].child, range.start - start,
                                                  split - range.start, text))
        return std::nullopt;
    const bool second = last != run && map_.runs[last].element->ReplaceChildText(map_.runs[last].child, 0,
                                                                                 range.end - split, u"");
    if ((last == run || second) && document_->ChangeCount() == before + (second ? 2 : 1)) {
        // The changes made were these: the map follows them, front to back.
        map_.Replace(run, range.start, split - range.start, text);
        if (last != run) map_.Replace(last, range.start + text.size(), range.end - split, u"");
        map_.changeCount = document_->ChangeCount();
        if (!same) map_.version = NewTextVersion();
    } else {
        map_.valid = false;
    }
    const size_t end = std::min(range.start + text.size(), TextLength());
    selection_ = {end, end};
    return end;
}

size_t HtmlEditor::ReplaceText(Range range, std::u16string_view text) {
    range = Clamped(range);
    if (const std::optional<size_t> end = ReplaceInRun(range, text)) return *end;
    Nodes nodes = ContentOf(document_.Get());
    const size_t kept = LengthOf(nodes) - (range.end - range.start);
    bool placed = false;
    if (range.start < range.end) {
        SplitAt(nodes, range.start);
        SplitAt(nodes, range.end);
        size_t pos = 0;
        ReplaceRange(nodes, range.start, range.end, pos, text, placed);
    }
    if (!placed && !text.empty()) InsertAt(nodes, range.start, Nodes{MakeText(std::u16string(text))});
    return WriteEdited(nodes, range.start, kept);
}

// What was put at `start` is measured in the document as written, not in the nodes handed to it: the
// page model's writing and parsing of the markup decide what text it holds.
size_t HtmlEditor::WriteEdited(const Nodes& nodes, size_t start, size_t kept) {
    const ChangeNotice notice([this] { Changed(); });
    WriteContent(document_.Get(), nodes);
    const size_t length = TextLength();
    const size_t end = start + (length > kept ? length - kept : 0);
    selection_ = {std::min(end, length), std::min(end, length)};
    return selection_.end;
}

HRESULT HtmlEditor::Exec(DWORD command, const VARIANT* in) {
    if (!document_ || !BodyOf(document_.Get())) return E_UNEXPECTED;
    const ChangeNotice notice([this] { Changed(); });
    const Range range = Clamped(selection_);
    Nodes nodes = ContentOf(document_.Get());

    // Character formats wrap the selected text; with a caret they wait for the next typed text.
    std::optional<ParsedNode> wrapper;
    switch (command) {
        case editcmd::kBold:
            wrapper = MakeElement(u"STRONG");
            break;
        case editcmd::kItalic:
            wrapper = MakeElement(u"EM");
            break;
        case editcmd::kUnderline:
            wrapper = MakeElement(u"U");
            break;
        case editcmd::kForeColor:
            if (!in || in->vt() != VT_I4) return E_INVALIDARG;
            wrapper = MakeElement(u"FONT", u"color", ColorText(in->lVal()));
            break;
        case editcmd::kFontName:
            if (!in || in->vt() != VT_BSTR || in->bstrVal().Text().empty()) return E_INVALIDARG;
            wrapper = MakeElement(u"FONT", u"face", in->bstrVal().Text());
            break;
        case editcmd::kFontSize:
            if (!in || in->vt() != VT_I4 || in->lVal() < 1 || in->lVal() > 7) return E_INVALIDARG;
            wrapper = MakeElement(u"FONT", u"size", Format(u"%d", in->lVal()));
            break;
        case editcmd::kBookmark:
            if (!in || in->vt() != VT_BSTR) return E_INVALIDARG;
            wrapper = MakeElement(u"A", u"name", in->bstrVal().Text());
            break;
        default:
            break;
    }
    if (wrapper) {
        const std::span<const std::u16string_view> toggled = ToggledTags(command);
        if (range.start == range.end) {
            if (command == editcmd::kBookmark) {
                InsertAt(nodes, range.start, Nodes{*wrapper});
                WriteContent(document_.Get(), nodes);
                return S_OK;
            }
            // A format that waits for the next typed text is taken back by its command.
            const auto waiting = std::find_if(pending_.begin(), pending_.end(), [&](const auto& format) {
                return format.first == wrapper->tag;
            });
            size_t pos = 0;
            if (!toggled.empty() && waiting != pending_.end()) {
                pending_.erase(waiting);
            } else if (!toggled.empty() && std::erase(pendingOff_, command) > 0) {
                // Chosen off and on again: the typed text stays in the format it is typed into.
            } else if (!toggled.empty() && range.start > 0 &&
                       AllFormatted(nodes, range.start - 1, range.start, pos, toggled, false)) {
                pendingOff_.push_back(command);
            } else {
                pending_.push_back({wrapper->tag, wrapper->attributes.empty()
                                                      ? std::pair<std::u16string, std::u16string>()
                                                      : wrapper->attributes.front()});
            }
            return S_OK;
        }
        SplitAt(nodes, range.start);
        SplitAt(nodes, range.end);
        size_t pos = 0;
        // Bold, italic and underline go off again where the whole selection has them already.
        if (!toggled.empty() && AllFormatted(nodes, range.start, range.end, pos, toggled, false)) {
            pos = 0;
            Unformat(nodes, range.start, range.end, pos, toggled);
        } else {
            pos = 0;
            WrapTexts(nodes, range.start, range.end, pos, *wrapper);
        }
        if (!toggled.empty()) JoinNeighbours(nodes, toggled);
        WriteContent(document_.Get(), nodes);
        return S_OK;
    }

    switch (command) {
        case editcmd::kCopy:
        case editcmd::kCut:
            // The markup for a paste into a document, the text for any other control.
            if (range.start == range.end) return S_OK;
            SetClipboardText(PlainText(range), HtmlOf(range));
            if (command == editcmd::kCut) Paste(range, u"");
            return S_OK;
        case editcmd::kPaste:
            if (const std::optional<std::u16string> html = GetClipboardHtml()) {
                Paste(range, *html);
            } else if (const std::optional<std::u16string> text = GetClipboardText()) {
                PasteNodes(range, TextLines(*text));
            }
            return S_OK;
        case editcmd::kImage: {
            if (!in || in->vt() != VT_BSTR) return E_INVALIDARG;
            RemoveRange(nodes, range.start, range.end);
            InsertAt(nodes, range.start, Nodes{MakeElement(u"IMG", u"src", in->bstrVal().Text())});
            WriteContent(document_.Get(), nodes);
            selection_ = {range.start, range.start};
            return S_OK;
        }
        default:
            break;
    }

    // Paragraph formats work on the top-level blocks the selection touches.
    const std::vector<Block> blocks = BlocksOf(nodes);
    auto [first, last] = TouchedBlocks(blocks, range.start, range.end);
    if (blocks.empty()) {
        // An empty document: the format goes to a new, empty paragraph.
        nodes.push_back(MakeElement(u"P"));
        first = 0;
        last = 1;
    } else if (first == last) {
        return S_OK;
    }
    const size_t from = blocks.empty() ? 0 : blocks[first].first;
    const size_t to = blocks.empty() ? 1 : blocks[last - 1].first + blocks[last - 1].count;
    auto take = [&]() {
        Nodes taken(std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(from)),
                    std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(to)));
        nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(from),
                    nodes.begin() + static_cast<std::ptrdiff_t>(to));
        return taken;
    };
    switch (command) {
        case editcmd::kJustifyLeft:
        case editcmd::kJustifyCenter:
        case editcmd::kJustifyRight: {
            const std::u16string align = command == editcmd::kJustifyLeft     ? u"left"
                                         : command == editcmd::kJustifyCenter ? u"center"
                                                                              : u"right";
            Nodes result;
            for (size_t b = first; b < last; ++b) {
                const Block& block = blocks.empty() ? Block{0, 1, 0, 0} : blocks[b];
                ParsedNode& head = nodes[block.first];
                if (IsBlock(head)) {
                    std::erase_if(head.attributes,
                                  [](const auto& a) { return EqualsIgnoringCase(a.first, u"align"); });
                    head.attributes.emplace_back(u"align", align);
                    continue;
                }
                ParsedNode paragraph = MakeElement(u"P", u"align", align);
                paragraph.children.assign(
                    std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(block.first)),
                    std::make_move_iterator(nodes.begin() +
                                            static_cast<std::ptrdiff_t>(block.first + block.count)));
                nodes[block.first] = std::move(paragraph);
                for (size_t k = 1; k < block.count; ++k)
                    nodes[block.first + k] = MakeText(u"");
            }
            std::erase_if(nodes, [](const ParsedNode& n) { return n.isText && n.text.empty(); });
            break;
        }
        case editcmd::kOrderedList:
        case editcmd::kUnorderedList: {
            ParsedNode list = MakeElement(command == editcmd::kOrderedList ? u"OL" : u"UL");
            for (size_t b = first; b < last; ++b) {
                const Block& block = blocks.empty() ? Block{0, 1, 0, 0} : blocks[b];
                ParsedNode item = MakeElement(u"LI");
                for (size_t k = 0; k < block.count; ++k) {
                    ParsedNode& node = nodes[block.first + k];
                    if (node.tag == u"P" || node.tag == u"DIV" || node.tag == u"LI") {
                        std::move(node.children.begin(), node.children.end(),
                                  std::back_inserter(item.children));
                    } else {
                        item.children.push_back(std::move(node));
                    }
                }
                list.children.push_back(std::move(item));
            }
            take();
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(from), std::move(list));
            break;
        }
        case editcmd::kIndent: {
            ParsedNode quote = MakeElement(u"BLOCKQUOTE", u"dir", u"ltr");
            quote.attributes.emplace_back(u"style", u"MARGIN-RIGHT: 0px");
            quote.children = take();
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(from), std::move(quote));
            break;
        }
        case editcmd::kOutdent: {
            Nodes taken = take();
            Nodes result;
            for (ParsedNode& node : taken) {
                if (node.tag == u"BLOCKQUOTE") {
                    std::move(node.children.begin(), node.children.end(), std::back_inserter(result));
                } else {
                    result.push_back(std::move(node));
                }
            }
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(from),
                         std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()));
            break;
        }
        default:
            return OLECMDERR_E_NOTSUPPORTED;
    }
    WriteContent(document_.Get(), nodes);
    return S_OK;
}

bool HtmlEditor::TypeChar(char16_t ch) {
    if (!designMode_ || !document_ || !BodyOf(document_.Get())) return false;
    if (ch == u'\b' || ch == u'\t' || ch == u'\n' || (ch < 0x20 && ch != u'\r')) return false;
    const ChangeNotice notice([this] { Changed(); });
    const Range range = Clamped(selection_);
    Nodes nodes = ContentOf(document_.Get());
    RemoveRange(nodes, range.start, range.end);
    size_t caret = range.start;
    if (ch == u'\r') {
        InsertAt(nodes, caret, Nodes{MakeElement(u"BR")});
    } else if (!pending_.empty()) {
        ParsedNode typed = MakeText(std::u16string(1, ch));
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            ParsedNode wrapper = MakeElement(it->first, it->second.first, it->second.second);
            wrapper.children.push_back(std::move(typed));
            typed = std::move(wrapper);
        }
        InsertAt(nodes, caret, Nodes{std::move(typed)});
        ++caret;
        pending_.clear();
    } else {
        const Spot spot = SpotAt(nodes, caret);
        Nodes& parent = *spot.parent;
        if (spot.index > 0 && parent[spot.index - 1].isText) {
            parent[spot.index - 1].text += ch;
        } else if (spot.index < parent.size() && parent[spot.index].isText) {
            parent[spot.index].text.insert(parent[spot.index].text.begin(), ch);
        } else {
            parent.insert(parent.begin() + static_cast<std::ptrdiff_t>(spot.index),
                          MakeText(std::u16string(1, ch)));
        }
        ++caret;
    }
    if (ch != u'\r') {
        for (const DWORD command : pendingOff_) {
            SplitAt(nodes, caret - 1);
            SplitAt(nodes, caret);
            size_t pos = 0;
            Unformat(nodes, caret - 1, caret, pos, ToggledTags(command));
        }
    }
    pendingOff_.clear();
    WriteContent(document_.Get(), nodes);
    selection_ = {caret, caret};
    return true;
}

bool HtmlEditor::PressKey(UINT virtualKey) {
    if (!designMode_ || !document_) return false;
    const ChangeNotice notice([this] { Changed(); });
    const size_t length = TextLength();
    Range range = Clamped(selection_);
    switch (virtualKey) {
        case VK_BACK:
        case VK_DELETE: {
            if (range.start == range.end) {
                if (virtualKey == VK_BACK && range.start == 0) return true;
                if (virtualKey == VK_DELETE && range.end == length) return true;
                range = virtualKey == VK_BACK ? Range{range.start - 1, range.start}
                                              : Range{range.start, range.start + 1};
            }
            Paste(range, u"");
            return true;
        }
        case VK_LEFT:
            selection_ = range.start == range.end && range.start > 0 ? Range{range.start - 1, range.start - 1}
                                                                     : Range{range.start, range.start};
            break;
        case VK_RIGHT:
            selection_ = range.start == range.end && range.end < length ? Range{range.end + 1, range.end + 1}
                                                                        : Range{range.end, range.end};
            break;
        case VK_HOME:
        case VK_UP:
            selection_ = {0, 0};
            break;
        case VK_END:
        case VK_DOWN:
            selection_ = {length, length};
            break;
        default:
            return false;
    }
    pending_.clear();
    pendingOff_.clear();
    return true;
}

HRESULT HtmlEditor::get_designMode(BSTR* mode) { return PutText(mode, designMode_ ? u"On" : u"Off"); }

HRESULT HtmlEditor::put_designMode(const BSTR& mode) {
    if (EqualsIgnoringCase(mode.Text(), u"on")) {
        designMode_ = true;
    } else if (EqualsIgnoringCase(mode.Text(), u"off")) {
        designMode_ = false;
    } else {
        return E_INVALIDARG;
    }
    if (document_) document_->SetReadOnly(!designMode_);
    return S_OK;
}

HRESULT HtmlEditor::get_selection(IHTMLSelectionObject** selection) {
    if (!selection) return E_POINTER;
    *selection = this;
    AddRef();
    return S_OK;
}

HRESULT HtmlEditor::createTextRange(IHTMLTxtRange** range) {
    if (!range) return E_POINTER;
    *range = MakePageObject<TextRange>(*this, Range{0, TextLength()}).Detach();
    return S_OK;
}

HRESULT HtmlEditor::createRange(IDispatch** range) {
    if (!range) return E_POINTER;
    *range = MakePageObject<TextRange>(*this, Clamped(selection_)).Detach();
    return S_OK;
}

void HtmlEditor::Changed() const {
    if (changed_) changed_();
}

HtmlEditor::Range HtmlEditor::FormatRange() const {
    const Range range = Clamped(selection_);
    if (range.start < range.end) return range;
    if (range.start > 0) return {range.start - 1, range.start};
    return TextLength() > 0 ? Range{0, 1} : Range{0, 0};
}

HRESULT HtmlEditor::queryCommandState(const BSTR& command, VARIANT_BOOL* state) {
    if (!state) return E_POINTER;
    *state = VARIANT_FALSE;
    DWORD format = 0;
    for (const auto& [name, id] : {std::pair{u"bold", editcmd::kBold}, std::pair{u"italic", editcmd::kItalic},
                                   std::pair{u"underline", editcmd::kUnderline}}) {
        if (EqualsIgnoringCase(command.Text(), name)) format = id;
    }
    if (!format) return E_INVALIDARG;
    if (!document_) return E_UNEXPECTED;
    const std::span<const std::u16string_view> tags = ToggledTags(format);
    // A format chosen or taken off at the caret is what the next typed text gets.
    const Range selection = Clamped(selection_);
    if (selection.start == selection.end) {
        if (std::find(pendingOff_.begin(), pendingOff_.end(), format) != pendingOff_.end()) return S_OK;
        for (const auto& waiting : pending_) {
            if (std::find(tags.begin(), tags.end(), waiting.first) != tags.end()) {
                *state = VARIANT_TRUE;
                return S_OK;
            }
        }
    }
    const Range range = FormatRange();
    if (range.start == range.end) return S_OK;
    size_t pos = 0;
    *state =
        ToVariantBool(AllFormatted(ContentOf(document_.Get()), range.start, range.end, pos, tags, false));
    return S_OK;
}

HRESULT HtmlEditor::queryCommandValue(const BSTR& command, VARIANT* value) {
    if (!value) return E_POINTER;
    *value = VARIANT();
    if (!EqualsIgnoringCase(command.Text(), u"fontname")) return E_INVALIDARG;
    if (!document_) return E_UNEXPECTED;
    // The face the text's markup asks for, as the markup names it (whether installed or standing in for
    // by another family), so that a bar shows the face the document keeps; text in no face of its own
    // answers the page's default family.
    const auto shownIn = [](std::u16string_view face) {
        return face.empty() ? PageContainer::ChooseFamily("") : std::u16string(face);
    };
    const Range selection = Clamped(selection_);
    if (selection.start == selection.end) {
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            if (it->first == u"FONT" && EqualsIgnoringCase(it->second.first, u"face")) {
                *value = VARIANT(BSTR(shownIn(it->second.second)));
                return S_OK;
            }
        }
    }
    const Range range = FormatRange();
    std::vector<std::u16string> faces;
    size_t pos = 0;
    CollectFaces(ContentOf(document_.Get()), range.start, range.end, pos, u"", faces);
    std::vector<std::u16string> families;
    for (const std::u16string& face : faces) {
        std::u16string family = shownIn(face);
        if (std::none_of(families.begin(), families.end(),
                         [&](const std::u16string& known) { return EqualsIgnoringCase(known, family); }))
            families.push_back(std::move(family));
    }
    if (families.size() > 1) {
        *value = VARIANT::Null();
        return S_OK;
    }
    *value = VARIANT(BSTR(families.empty() ? shownIn(u"") : families.front()));
    return S_OK;
}

HRESULT HtmlEditor::get_type(BSTR* type) {
    const Range range = Clamped(selection_);
    return PutText(type, range.start == range.end ? u"None" : u"Text");
}

HRESULT HtmlEditor::hasFocus(VARIANT_BOOL* focused) {
    if (!focused) return E_POINTER;
    *focused = ToVariantBool(hasFocus_ && hasFocus_());
    return S_OK;
}

HRESULT HtmlEditor::Save(IStream* stream, bool) {
    if (!stream) return E_POINTER;
    if (!document_ || !document_->DocumentElement()) return E_UNEXPECTED;
    std::string bytes = "\xEF\xBB\xBF";
    bytes += ToUtf8(document_->DocumentElement()->OuterHtml());
    return stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
}

HRESULT HtmlEditor::Load(const BSTR& path, DWORD) {
    if (!document_ || !BodyOf(document_.Get())) return E_UNEXPECTED;
    std::ifstream file(std::filesystem::path(ToUtf8(path.Text())), std::ios::binary);
    if (!file) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    const ParsedNode root = ParseHtmlDocument(FromUtf8(bytes));
    const ChangeNotice notice([this] { Changed(); });
    for (const ParsedNode& child : root.children) {
        if (child.tag != u"BODY") continue;
        WriteContent(document_.Get(), child.children);
        selection_ = {};
        pending_.clear();
        pendingOff_.clear();
        return S_OK;
    }
    WriteContent(document_.Get(), {});
    selection_ = {};
    return S_OK;
}

}  // namespace platform
