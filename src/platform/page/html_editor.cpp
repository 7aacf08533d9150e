/*
 * Edits the body of a document: text ranges, a selection, character and paragraph formats, typing
 * and keys, the clipboard, saving and loading. Positions given to callers count the text as it is
 * shown, while the tree functions count the characters of the text nodes, called raw offsets here;
 * RawOf and FromRaw lead from one to the other. A change of structure copies the body into
 * ParsedNode values, edits the copy and writes it back as HTML, whereas plain text replacement
 * goes through ReplaceInPlace, which leaves the rest of the body alone. The shown text is kept
 * until the document's change count moves, and its version number decides whether a bookmark still
 * holds. A range keeps bare positions, so it is clamped to the present text at each use.
 */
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
#include "platform/page/layout.h"
#include "platform/page/layout_container.h"
#include "platform/page/layout_images.h"
#include "platform/page/window.h"
#include "platform/ui/messages.h"

namespace platform {
namespace {

using Nodes = std::vector<ParsedNode>;

// Counts the characters of the text nodes at any depth. Elements add nothing of their own, so a BR
// or an IMG has length 0 and shares its raw offset with the text that follows it.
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

// An empty attribute name means no attribute at all, which is how plain tags such as STRONG are
// made; an empty value is still stored when the name is given.
ParsedNode MakeElement(std::u16string tag, std::u16string attribute = {}, std::u16string value = {}) {
    ParsedNode node;
    node.tag = std::move(tag);
    if (!attribute.empty()) node.attributes.emplace_back(std::move(attribute), std::move(value));
    return node;
}

// Text copied from a field, as the document takes it: its lines as they are, a line break for each line
// end (CR LF, CR or LF).
Nodes TextLines(std::u16string_view text) {
    // "a\r\nb" becomes the text "a", a BR and the text "b". An empty input gives one empty text
    // node, and a line end at the very end leaves an empty text node after its BR.
    Nodes lines;
    for (size_t start = 0;;) {
        const size_t end = text.find_first_of(u"\r\n", start);
        // On the last line `end` is npos, and the large count that results is cut by substr to
        // what is left.
        lines.push_back(MakeText(std::u16string(text.substr(start, end - start))));
        if (end == std::u16string_view::npos) return lines;
        lines.push_back(MakeElement(u"BR"));
        // CR LF is stepped over as one line end; taken as two it would give an extra BR.
        start = text.substr(end, 2) == u"\r\n" ? end + 2 : end + 1;
    }
}

// Splits the text node that `offset` falls inside, so that a text boundary lies there.
void SplitAt(Nodes& nodes, size_t offset, size_t& pos) {
    // `pos` is the raw offset at which the present node starts. It is passed by reference through
    // the recursion, so that it runs on across element borders in document order. An offset that
    // already lies on a border splits nothing.
    for (size_t i = 0; i < nodes.size(); ++i) {
        ParsedNode& node = nodes[i];
        if (!node.isText) {
            SplitAt(node.children, offset, pos);
            continue;
        }
        const size_t length = node.text.size();
        if (offset > pos && offset < pos + length) {
            // With the text "hello" at 0 and the offset 2, the node keeps "he" and the new node
            // after it holds "llo".
            ParsedNode tail = MakeText(node.text.substr(offset - pos));
            node.text.resize(offset - pos);
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         std::move(tail));  // `node` is stale
        }
        // The size is read afresh through the index, because the insertion may have moved the
        // vector's storage. After a split it is the shortened size, so the loop meets the tail
        // next with `pos` equal to `offset` and does not split it again.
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
    // Being wrapped already means the same tag with the same attributes. Text in a FONT of another
    // colour therefore gets the new FONT inside the old one, where the inner one decides.
    for (ParsedNode& node : nodes) {
        if (!node.isText) {
            WrapTexts(node.children, start, end, pos, wrapper,
                      alreadyWrapped || (node.tag == wrapper.tag && node.attributes == wrapper.attributes));
            continue;
        }
        const size_t length = node.text.size();
        // Only text that lies wholly in the range is wrapped, which is why both ends must be split
        // beforehand: an unsplit node that crosses an end would be passed over. Empty text nodes
        // stay bare, so no empty format elements arise.
        if (!alreadyWrapped && length > 0 && pos >= start && pos + length <= end) {
            ParsedNode wrapped = wrapper;
            // The text is moved out before the slot is overwritten, so the wrapper takes the
            // node's own place and the sibling indices stay as they were.
            wrapped.children.push_back(std::move(node));
            node = std::move(wrapped);
        }
        pos += length;
    }
}

// The tags that carry a character format that its command turns on and off again: bold, italic,
// underline. Pasted text may carry the older tag of the same format.
std::span<const std::u16string_view> ToggledTags(DWORD command) {
    // The first tag of each list is the one Exec writes for the command; the others are recognised
    // when the format is tested or taken off.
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
            // An empty list marks a command that does not toggle, such as a colour or a font face.
            // Exec tests for this emptiness before it considers taking a format off.
            return {};
    }
}

bool HasTag(const ParsedNode& node, std::span<const std::u16string_view> tags) {
    return !node.isText && std::find(tags.begin(), tags.end(), node.tag) != tags.end();
}

// Whether every character inside [start, end) lies inside one of the tags.
bool AllFormatted(const Nodes& nodes, size_t start, size_t end, size_t& pos,
                  std::span<const std::u16string_view> tags, bool inside) {
    // The walk ends with false at the first text that overlaps the range outside the tags. A
    // partial overlap counts, so this test, unlike the functions that change the tree, does not
    // need the text nodes split.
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
    // The level is rebuilt in `result`, since one format element may turn into several siblings.
    // For STRONG around "a", "b" and "c" with the range [1, 2), the outcome is STRONG "a", plain
    // "b", STRONG "c".
    Nodes result;
    for (ParsedNode& node : nodes) {
        const size_t length = node.isText ? node.text.size() : LengthOf(node.children);
        const bool overlaps = pos < end && pos + length > start;
        // Nodes outside the range move over whole, and so does text that no format element at this
        // level holds. `pos` has to advance here by hand; in the other branches the recursion or
        // the loop over the children does it.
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
        // The shell is the format element with its tag and attributes but no content. Copies of it
        // go around the parts that keep the format, so those parts keep the attributes as well.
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
                // An element that overlaps the range gets the format moved inside it, one shell
                // around each of its children, and the recursion then works on those shells.
                // STRONG around EM around "a" and "b", with the range on "b", becomes EM holding
                // STRONG "a" and plain "b".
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
        // Children are joined before their parent is compared, so the inner levels are already in
        // order when two neighbours merge.
        JoinNeighbours(node.children, tags);
        // The attributes must match as well as the tag: joining elements that differ in a class or
        // style would change how one of them looks.
        if (!joined.empty() && HasTag(node, tags) && joined.back().tag == node.tag &&
            joined.back().attributes == node.attributes) {
            std::move(node.children.begin(), node.children.end(), std::back_inserter(joined.back().children));
            // The seam can bring two elements of the same format together that were not siblings
            // before, so the merged list is joined once more.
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
    // An element that was empty from the start answers false and therefore stays; a named anchor
    // without text is such a case. An element goes when the removal took the last thing it held.
    const bool hadNodes = !nodes.empty();
    for (size_t i = 0; i < nodes.size();) {
        ParsedNode& node = nodes[i];
        bool remove = false;
        if (node.isText) {
            const size_t length = node.text.size();
            // Text nodes are removed whole or not at all, which relies on the caller having split
            // them at both ends.
            remove = length > 0 && pos >= start && pos + length <= end;
            pos += length;
        } else if (IsVoidElement(node.tag)) {
            // A picture or line break has no length, so its position alone decides: one at the
            // range's start is removed, one at its end stays.
            remove = start < end && pos >= start && pos < end;
        } else {
            remove = RemoveRange(node.children, start, end, pos);
        }
        // After an erase the next sibling has moved into index i, so the index advances only when
        // the node stays.
        if (remove) {
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return hadNodes && nodes.empty();
}

// The wrapper does the splitting that the recursive form depends on. An empty range returns before
// that, so a caret removes nothing and leaves the nodes unsplit.
void RemoveRange(Nodes& nodes, size_t start, size_t end) {
    if (start >= end) return;
    SplitAt(nodes, start);
    SplitAt(nodes, end);
    size_t pos = 0;
    RemoveRange(nodes, start, end, pos);
}

// A place for an insertion: a list of siblings and an index in it. The pointer leads into the
// tree, so a Spot holds only until that tree is next changed.
struct Spot {
    Nodes* parent = nullptr;
    size_t index = 0;
};

// Where content put at `offset` goes: after the text that ends there (so it takes that text's formats),
// else before the text that starts there; with `afterText` false, the other way round.
void FindSpots(Nodes& nodes, size_t offset, size_t& pos, Spot& afterEnd, Spot& beforeStart) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Text in a STRONG that ends at the offset gives a spot inside the STRONG, as `nodes` is
        // then that element's child list. That is how inserted content comes to share the formats
        // of the text before it.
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

Spot SpotAt(Nodes& nodes, size_t offset, bool afterText) {
    // Once split, an offset in the middle of a text is the end of one node and the start of the
    // next, so FindSpots can meet it as a border.
    SplitAt(nodes, offset);
    Spot afterEnd;
    Spot beforeStart;
    size_t pos = 0;
    FindSpots(nodes, offset, pos, afterEnd, beforeStart);
    // The swap turns the preference round while the order of the tests below stays. For STRONG
    // "ab" followed by plain "cd" and the offset 2, `afterText` gives the spot inside the STRONG,
    // and without it the spot is before "cd".
    if (!afterText) std::swap(afterEnd, beforeStart);
    if (afterEnd.parent) return afterEnd;
    if (beforeStart.parent) return beforeStart;
    // Reached when no text with characters touches the offset, as in an empty document: the
    // content goes after the last top-level node.
    return {&nodes, nodes.size()};
}

void InsertAt(Nodes& nodes, size_t offset, bool afterText, Nodes inserted) {
    const Spot spot = SpotAt(nodes, offset, afterText);
    spot.parent->insert(spot.parent->begin() + static_cast<std::ptrdiff_t>(spot.index),
                        std::make_move_iterator(inserted.begin()), std::make_move_iterator(inserted.end()));
}

// The top-level nodes as paragraphs: an element that stands apart from the text around it alone, or a run
// of the nodes in the line.
struct Block {
    size_t first = 0;  // index of the first top-level node
    size_t count = 0;
    size_t start = 0;  // text range
    size_t end = 0;
    bool apart = false;  // an element alone
};

// `apart` (index) tells whether a top-level node stands apart, as the shown text has it.
template <typename Apart>
std::vector<Block> BlocksOf(const Nodes& nodes, Apart&& apart) {
    std::vector<Block> blocks;
    size_t pos = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t length = nodes[i].isText ? nodes[i].text.size() : LengthOf(nodes[i].children);
        const bool block = apart(i);
        // A node in the line joins the run before it; a new block starts at a node that stands
        // apart, right after one, or at the beginning. Text "ab", B "cd", P "ef" and text "g" give
        // blocks over the nodes 0-1, 2 and 3 with the text ranges 0-4, 4-6 and 6-7.
        if (block || blocks.empty() || blocks.back().apart) {
            blocks.push_back({i, 1, pos, pos + length, block});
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
        // A caret test includes both ends of a block, so that the caret at the end of a paragraph
        // belongs to it. A selection needs a real overlap: a range that ends exactly where the
        // next block starts does not touch that block.
        const bool touched = start == end ? blocks[i].start <= start && start <= blocks[i].end
                                          : blocks[i].start < end && blocks[i].end > start;
        if (!touched) continue;
        first = std::min(first, i);
        last = i + 1;
        // At a border between two blocks the caret fits both; stopping here chooses the earlier
        // one.
        if (start == end) break;
    }
    // When nothing was touched, both values are blocks.size(), an empty pair that Exec recognises
    // by first == last.
    return {first, std::max(first, last)};
}

std::u16string ColorText(int32_t color) {
    // The command's colour is 0x00BBGGRR.
    const auto value = static_cast<uint32_t>(color);
    // The lowest byte is red, so it is printed first: 0x00FF8000 gives "#0080ff".
    return Format(u"#%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Every code unit above 0x7F counts as part of a word, so accented and non-Latin letters do not
// end one and the two halves of a surrogate pair stay together.
bool IsWordChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
           ch == u'_' || ch > 0x7F;
}

// Folds the ASCII letters alone; this is enough for tag, attribute, unit and command names, and
// other characters must match exactly.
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
            // A FONT without a face, or with an empty one, leaves the outer face in force, so a
            // FONT that sets just a colour does not hide the face around it.
            if (node.tag == u"FONT") {
                for (const auto& [name, value] : node.attributes)
                    if (EqualsIgnoringCase(name, u"face") && !value.empty()) inner = value;
            }
            CollectFaces(node.children, start, end, pos, inner, faces);
            continue;
        }
        const size_t length = node.text.size();
        // Overlap is tested rather than containment, so the nodes need no splitting. Empty text
        // nodes show in no face and are left out.
        if (length > 0 && pos < end && pos + length > start &&
            std::find(faces.begin(), faces.end(), face) == faces.end())
            faces.push_back(face);
        pos += length;
    }
}

// Marks a bookmark text as one of the editor's; moveToBookmark turns away a text that does not
// begin with it.
constexpr std::u16string_view kBookmarkPrefix = u"KXRANGE:";

// Tells the editor's listener of a change once the call that made it ends, on every road out of it.
class ChangeNotice {
public:
    explicit ChangeNotice(std::function<void()> notify) : notify_(std::move(notify)) {}
    // As a local declared near the top of a method, the notice fires after the selection and the
    // document have their final state, on an error return too. Methods that call one another may
    // each hold one, so a listener can hear of one command more than once. The callback must not
    // throw, because it runs in a destructor.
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
        // For a caret the first step is free of the paragraph test in both directions. With
        // "hello" and "world" in two paragraphs, the raw text running on between them, and the
        // caret at 5, the range grows back over "hello"; it is then no longer empty, so the cut at
        // 5 stops it from going on into "world".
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
            // The sum is taken in a signed 64-bit type, since a negative count added to a size_t
            // would wrap. An end at 5 moved by -7 is 0 here.
            const auto target = static_cast<int64_t>(range_.end) + count;
            range_.end = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(length)));
        } else {
            return E_INVALIDARG;
        }
        // An end moved in front of the start pulls the start along, so the range becomes a caret
        // there instead of turning inside out.
        range_.start = std::min(range_.start, range_.end);
        if (moved) *moved = range_.end == before ? 0 : (range_.end > before ? 1 : -1);
        return S_OK;
    }
    HRESULT findText(const BSTR& text, int32_t, int32_t flags, VARIANT_BOOL* success) override {
        if (!success) return E_POINTER;
        *success = VARIANT_FALSE;
        // The search covers the range as clamped. When nothing matches, the range keeps that
        // clamped form and the call still succeeds, with `success` false.
        range_ = Clamped();
        if (const std::optional<HtmlEditor::Range> found =
                editor_->Find(range_, text.Text(), (flags & 4) != 0)) {
            range_ = *found;
            *success = VARIANT_TRUE;
        }
        return S_OK;
    }
    // A bookmark holds the range's two positions in the text as it is now: once the text changed, the
    // positions stand for nothing and the bookmark leads nowhere.
    HRESULT getBookmark(BSTR* bookmark) override {
        // The text reads, for instance, "KXRANGE:3,8;12": start, end and the version of the text
        // they were taken from.
        const HtmlEditor::Range range = Clamped();
        return PutText(bookmark, Format(u"%s%u,%u;%llu", kBookmarkPrefix, static_cast<unsigned>(range.start),
                                        static_cast<unsigned>(range.end),
                                        static_cast<unsigned long long>(editor_->TextVersion())));
    }
    HRESULT moveToBookmark(const BSTR& bookmark, VARIANT_BOOL* success) override {
        if (!success) return E_POINTER;
        *success = VARIANT_FALSE;
        const std::u16string text = bookmark.Text();
        // A text that is no bookmark, or one that has gone stale, is not an error: the answer is
        // S_OK with `success` false, and the range stays where it was.
        if (!text.starts_with(kBookmarkPrefix)) return S_OK;
        const std::string numbers = ToUtf8(std::u16string_view(text).substr(kBookmarkPrefix.size()));
        unsigned start = 0;
        unsigned end = 0;
        unsigned long long version = 0;
        char tail = 0;
        // `tail` catches anything left after the version; a fourth conversion makes the count 4
        // and the text is refused. As versions are unique across editors, a bookmark taken in
        // another editor fails the last test.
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
        // Gives start <= end <= length whatever the stored values are: with a length of 5, [7, 9)
        // becomes [5, 5), and an end before the start is first raised to the start.
        const size_t length = editor_->TextLength();
        return {std::min(range_.start, length), std::min(std::max(range_.start, range_.end), length)};
    }

    ComPtr<HtmlEditor> editor_;
    HtmlEditor::Range range_;
};

}  // namespace

ComPtr<HtmlEditor> HtmlEditor::Attach(Document& document, std::function<bool()> hasFocus) {
    ComPtr<HtmlEditor> editor;
    // The smart pointer's Attach takes over the new object without adding a reference, so the
    // caller's copy holds the first one.
    editor.Attach(new HtmlEditor(document, std::move(hasFocus)));
    document.SetEditor(static_cast<IHTMLDocumentEditing*>(editor.Get()));
    // An attached document starts read-only because design mode is off; put_designMode turns this
    // over.
    document.SetReadOnly(true);
    return editor;
}

HtmlEditor::HtmlEditor(Document& document, std::function<bool()> hasFocus)
    : document_(&document), hasFocus_(std::move(hasFocus)) {}

HtmlEditor::~HtmlEditor() { Detach(); }

// May be called more than once: the destructor calls it again, and the second call finds no
// document. The editor can outlive this while ranges or callers still hold it, so code that needs
// the document has to allow for a null `document_`.
void HtmlEditor::Detach() {
    if (!document_) return;
    document_->SetEditor(nullptr);
    document_->SetReadOnly(false);
    document_ = nullptr;
}

uint32_t HtmlEditor::Release() {
    const uint32_t remaining = refs_.Drop();
    // Nothing of the object may be touched after the delete, which is why the count is kept in a
    // local for the answer.
    if (remaining == 0) delete this;
    return remaining;
}

// One object answers for the editing interface, the selection, the focus question and both kinds
// of persistence, so they share the same selection and text without any link between them.
HRESULT HtmlEditor::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLDocumentEditing, IHTMLSelectionObject, IHTMLDocument4,
                                         IPersistStreamInit, IPersistFile>(this, iid),
                       static_cast<IHTMLDocumentEditing*>(this), object);
}

namespace {

Element* BodyOf(Document* document) { return document ? document->Body() : nullptr; }

// The nodes as HTML, written as the page model writes an element's content.
std::u16string Serialize(Document& document, const Nodes& nodes) {
    // The scratch element belongs to the document but is not placed in its tree, so writing the
    // nodes out does not alter what the page shows.
    const ComPtr<Element> scratch = Element::Create(document, u"BODY");
    scratch->AppendParsed(nodes);
    return scratch->InnerHtml();
}

// What the element holds, copied from the page model's tree.
Nodes CopyOf(const Element& element) {
    Nodes nodes;
    nodes.reserve(element.Children().size());
    // Each child gives one node, empty text included, so that index i of the copy is index i of
    // the element. Exec relies on this when it asks how a body child is shown.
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

// The size the editor lays its document out at to read its text: what shows of a document, and where it is
// cut, do not depend on the size of the window it shows in.
constexpr SIZE kLayoutViewport{640, 480};

// A version no text had before, in any editor.
uint64_t NewTextVersion() {
    // Counting starts at 1, which leaves 0 to mean that an editor has not read its text yet. The
    // counter is atomic because it is shared by the editors.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void WriteContent(Document* document, const Nodes& nodes) {
    // The body's content is parsed anew from the markup, so element pointers, spots and child
    // indices taken before this call must not be used after it. Without a body nothing happens.
    if (Element* body = BodyOf(document)) body->SetInnerHtml(Serialize(*document, nodes));
}

}  // namespace

const ShownText& HtmlEditor::Shown() const { return ReadText(nullptr); }

void HtmlEditor::ReadTextFrom(const PageLayout& layout) const { ReadText(&layout); }

const ShownText& HtmlEditor::ReadText(const PageLayout* laidOut) const {
    Element* body = BodyOf(document_.Get());
    const uint64_t changes = document_ ? document_->ChangeCount() : 0;
    // The kept text is good while both the body and the document's change count are the same as at
    // the last reading; laying the page out is the costly part this avoids. A layout handed in by
    // the caller is then not looked at.
    if (read_ && readBody_ == body && readChanges_ == changes) return shown_;
    // The old text is saved to tell a change of words from a change of markup. Making a word bold
    // raises the change count but leaves the text equal, so the version stays and bookmarks taken
    // before still work.
    const std::u16string before = read_ ? shown_.Whole() : std::u16string();
    shown_ = ShownText();
    Window* window = document_ ? document_->ParentWindow() : nullptr;
    // A layout the caller already has is read as it is; otherwise one is made for this reading.
    // With no body or no window the shown text stays empty.
    if (body && laidOut) {
        shown_.Read(*body, *laidOut);
    } else if (body && window) {
        // The text is what the layout shows, whatever the pictures hold: none is fetched for it.
        PageImages images([](std::u16string_view) { return std::optional<std::vector<uint8_t>>(); });
        shown_.Read(*body, PageLayout(*window, kLayoutViewport, images));
    }
    read_ = true;
    readBody_ = body;
    readChanges_ = changes;
    if (version_ == 0 || shown_.Whole() != before) version_ = NewTextVersion();
    return shown_;
}

const std::u16string& HtmlEditor::Text() const { return Shown().Whole(); }

uint64_t HtmlEditor::TextVersion() const {
    // The reading comes first, since the version is renewed there; the field alone could still
    // belong to the text before the latest edit.
    Shown();
    return version_;
}

bool HtmlEditor::CutsAt(size_t offset) const { return Shown().CutsAt(offset); }

bool HtmlEditor::CutsInside(Range range) const { return Shown().CutsInside(range.start, range.end); }

std::u16string HtmlEditor::PlainText(Range range) const {
    // `shown_` is used below without a call to Shown, so this rests on Clamped asking for the
    // text's length first.
    range = Clamped(range);
    return shown_.PlainText(range.start, range.end);
}

std::optional<HtmlEditor::Range> HtmlEditor::Find(Range within, std::u16string_view wanted,
                                                  bool matchCase) const {
    within = Clamped(within);
    const std::optional<size_t> at = shown_.Find(wanted, within.start, within.end, matchCase);
    if (!at) return std::nullopt;
    // A match is as long as the text looked for, so its end follows from the start: "two" found at
    // 4 gives [4, 7).
    return Range{*at, *at + wanted.size()};
}

std::vector<HtmlEditor::Place> HtmlEditor::PlacesOf(Range range) const {
    range = Clamped(range);
    return shown_.PlacesOf(range.start, range.end, BodyOf(document_.Get()));
}

// Turns shown positions into raw offsets, with `afterText` telling on which side of a border
// content goes. These are the offsets that the functions working on a copy of the nodes expect.
ShownText::RawRange HtmlEditor::RawOf(Range range) const {
    range = Clamped(range);
    return shown_.Raw(range.start, range.end);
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
    // Formats waiting for the next typed character belong to the caret where they were chosen, so
    // they end when the selection is set anew.
    pending_.clear();
    pendingOff_.clear();
}

std::u16string HtmlEditor::HtmlOf(Range range) const {
    const ShownText::RawRange raw = RawOf(range);
    Nodes nodes = ContentOf(document_.Get());
    const size_t length = LengthOf(nodes);
    // The tail goes before the head: taking the head off first would shift the offsets of what
    // follows. For [3, 6) of 10 characters, [6, 10) is removed and then [0, 3). Elements that
    // still hold something stay, so the piece keeps the formats around it.
    RemoveRange(nodes, std::min(raw.end, length), length);
    RemoveRange(nodes, 0, std::min(raw.start, length));
    return Serialize(*document_, nodes);
}

size_t HtmlEditor::Paste(Range range, std::u16string_view html) {
    return PasteNodes(range, ParseHtmlFragment(html));
}

size_t HtmlEditor::PasteNodes(Range range, Nodes inserted) {
    range = Clamped(range);
    const ShownText::RawRange removed = shown_.Taken(range.start, range.end);
    const ShownText::RawRange caret = RawOf({range.start, range.start});
    Nodes nodes = ContentOf(document_.Get());
    RemoveRange(nodes, removed.start, removed.end);
    // The length without the new content is noted before the insertion, so that WriteEdited can
    // find by subtraction how much text was really added.
    const size_t kept = LengthOf(nodes);
    InsertAt(nodes, caret.start, caret.afterText, std::move(inserted));
    return WriteEdited(nodes, caret.start, kept);
}

// Replaces text without rewriting the body's markup; no value means this could not be done, and
// the caller has to go through a copy of the nodes. Typing and ReplaceText pass `keepAround` as
// true, while cut, Backspace and Delete pass false.
std::optional<size_t> HtmlEditor::ReplaceInPlace(Range range, std::u16string_view text, bool keepAround) {
    if (!document_) return std::nullopt;
    range = Clamped(range);
    const ChangeNotice notice([this] { Changed(); });
    bool changed = false;
    const uint64_t before = document_->ChangeCount();
    const std::optional<size_t> end = shown_.Replace(range.start, range.end, text, keepAround, changed);
    // The text followed its own edits: it stays valid for the document as they left it.
    if (readChanges_ == before) readChanges_ = document_->ChangeCount();
    // The edit bypassed ReadText, where versions are otherwise renewed, so bookmarks have to be
    // made stale here.
    if (changed) version_ = NewTextVersion();
    if (end) selection_ = {*end, *end};
    return end;
}

size_t HtmlEditor::ReplaceText(Range range, std::u16string_view text) {
    range = Clamped(range);
    if (const std::optional<size_t> end = ReplaceInPlace(range, text, true)) return *end;
    // A caret where no text is (an empty document, a line of its own): the text is a new node there.
    if (text.empty()) return range.start;
    return PasteNodes(range, Nodes{MakeText(std::u16string(text))});
}

// What was put at the raw offset `start` is measured in the document as written, not in the nodes handed
// to it: the page model's writing and parsing of the markup decide what text it holds.
size_t HtmlEditor::WriteEdited(const Nodes& nodes, size_t start, size_t kept) {
    const ChangeNotice notice([this] { Changed(); });
    WriteContent(document_.Get(), nodes);
    const ShownText& shown = Shown();
    const size_t length = shown.RawLength();
    // With 10 characters kept and 14 in the written document, 4 were added, and the caret goes to
    // the raw offset start + 4. Should the written document hold fewer than were kept, the test
    // avoids an unsigned wrap and the caret stays at the start.
    const size_t end = shown.FromRaw(start + (length > kept ? length - kept : 0));
    selection_ = {end, end};
    return end;
}

HRESULT HtmlEditor::Exec(DWORD command, const VARIANT* in) {
    if (!document_ || !BodyOf(document_.Get())) return E_UNEXPECTED;
    const ChangeNotice notice([this] { Changed(); });
    const Range range = Clamped(selection_);
    // The copy counts every text node, shown or not.
    const ShownText::RawRange raw = RawOf(range);
    // Taken apart from `raw` because insertions need the spot of a caret at the range's start,
    // including the side of a border it belongs to.
    const ShownText::RawRange caret = RawOf({range.start, range.start});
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
            // The size is held to 1 to 7, the steps of the HTML FONT element; 0 or 8 is refused
            // before anything is changed.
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
            // A bookmark at a caret has no text to wait for, so an empty named anchor is put there
            // at once.
            if (command == editcmd::kBookmark) {
                InsertAt(nodes, caret.start, caret.afterText, Nodes{*wrapper});
                WriteContent(document_.Get(), nodes);
                return S_OK;
            }
            // A format that waits for the next typed text is taken back by its command.
            const auto waiting = std::find_if(pending_.begin(), pending_.end(), [&](const auto& format) {
                return format.first == wrapper->tag;
            });
            size_t pos = 0;
            // Four cases for a caret, in this order: a format waiting to go on is dropped, one
            // waiting to go off is dropped, one the text before the caret already has is set to go
            // off, and anything else is set to go on. Pressing bold twice thus ends where it
            // began. FONT formats do not toggle and reach the last case.
            if (!toggled.empty() && waiting != pending_.end()) {
                pending_.erase(waiting);
            } else if (!toggled.empty() && std::erase(pendingOff_, command) > 0) {
                // Chosen off and on again: the typed text stays in the format it is typed into.
            } else if (!toggled.empty() && range.start > 0 &&
                       AllFormatted(nodes, RawOf({range.start - 1, range.start}).start, caret.start, pos,
                                    toggled, false)) {
                pendingOff_.push_back(command);
            } else {
                // A waiting format is kept as its tag and one attribute, which is as much as the
                // wrappers made above carry; a pair of empty strings stands for none.
                pending_.push_back({wrapper->tag, wrapper->attributes.empty()
                                                      ? std::pair<std::u16string, std::u16string>()
                                                      : wrapper->attributes.front()});
            }
            return S_OK;
        }
        // Both ends become text borders before the walks below, as Unformat and WrapTexts work on
        // whole text nodes.
        SplitAt(nodes, raw.start);
        SplitAt(nodes, raw.end);
        size_t pos = 0;
        // Bold, italic and underline go off again where the whole selection has them already.
        if (!toggled.empty() && AllFormatted(nodes, raw.start, raw.end, pos, toggled, false)) {
            // The test above has moved `pos` through the document, and each walk counts from the
            // beginning again.
            pos = 0;
            Unformat(nodes, raw.start, raw.end, pos, toggled);
        } else {
            pos = 0;
            WrapTexts(nodes, raw.start, raw.end, pos, *wrapper);
        }
        // Wrapping works text node by text node, so one selection can leave STRONG "ab" beside
        // STRONG "cd"; this makes them a single element. FONT elements and anchors are left as
        // they are. The selection needs no change, as formats alter no characters.
        if (!toggled.empty()) JoinNeighbours(nodes, toggled);
        WriteContent(document_.Get(), nodes);
        return S_OK;
    }

    switch (command) {
        case editcmd::kCopy:
        case editcmd::kCut:
            // The markup for a paste into a document, the text for any other control.
            if (range.start == range.end) return S_OK;
            // The clipboard is filled before a cut takes the text away; afterwards the range would
            // cover something else.
            SetClipboardText(PlainText(range), HtmlOf(range));
            if (command == editcmd::kCut) ReplaceInPlace(range, u"", false);
            return S_OK;
        case editcmd::kPaste:
            // Markup is preferred, so that formats survive; plain text goes in as text nodes with
            // breaks and is not parsed as HTML. An empty clipboard changes nothing and still
            // answers success.
            if (const std::optional<std::u16string> html = GetClipboardHtml()) {
                Paste(range, *html);
            } else if (const std::optional<std::u16string> text = GetClipboardText()) {
                PasteNodes(range, TextLines(*text));
            }
            return S_OK;
        case editcmd::kImage: {
            if (!in || in->vt() != VT_BSTR) return E_INVALIDARG;
            RemoveRange(nodes, raw.start, raw.end);
            InsertAt(nodes, caret.start, caret.afterText,
                     Nodes{MakeElement(u"IMG", u"src", in->bstrVal().Text())});
            WriteContent(document_.Get(), nodes);
            // An IMG holds no text, so there is no added length to step over: the caret goes to
            // where the replaced selection began.
            selection_ = {range.start, range.start};
            return S_OK;
        }
        default:
            break;
    }

    // Paragraph formats work on the top-level blocks the selection touches, the paragraphs the user sees:
    // the copy's top-level nodes are the body's children.
    const ShownText& shown = Shown();
    const Element& body = *BodyOf(document_.Get());
    // Index i names the same child in the copy and in the body only because `nodes` has not been
    // split or edited on this path; the character formats that split it have returned above.
    const std::vector<Block> blocks = BlocksOf(nodes, [&](size_t i) { return shown.StandsApart(body, i); });
    auto [first, last] = TouchedBlocks(blocks, raw.start, raw.end);
    if (blocks.empty()) {
        // An empty document: the format goes to a new, empty paragraph.
        nodes.push_back(MakeElement(u"P"));
        // `blocks` was built before the new paragraph and stays empty, so the code below tests for
        // that and uses a made-up block: one node at index 0 that stands apart.
        first = 0;
        last = 1;
    } else if (first == last) {
        return S_OK;
    }
    // From here on the numbers are indices of top-level nodes, with `to` one past the last:
    // touched blocks over the nodes 0-1 and 2 give 0 and 3.
    const size_t from = blocks.empty() ? 0 : blocks[first].first;
    const size_t to = blocks.empty() ? 1 : blocks[last - 1].first + blocks[last - 1].count;
    // Lifts the touched nodes out and closes the gap, so that `from` is then the place where their
    // replacement goes.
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
                const Block& block = blocks.empty() ? Block{0, 1, 0, 0, true} : blocks[b];
                ParsedNode& head = nodes[block.first];
                if (block.apart) {
                    // The old alignment is removed first, whatever the case of its name, so that
                    // the element does not end up with two.
                    std::erase_if(head.attributes,
                                  [](const auto& a) { return EqualsIgnoringCase(a.first, u"align"); });
                    head.attributes.emplace_back(u"align", align);
                    continue;
                }
                ParsedNode paragraph = MakeElement(u"P", u"align", align);
                // A run of text and inline elements has no element of its own to carry the
                // alignment, so its nodes move into a new P at the place of the first.
                paragraph.children.assign(
                    std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(block.first)),
                    std::make_move_iterator(nodes.begin() +
                                            static_cast<std::ptrdiff_t>(block.first + block.count)));
                nodes[block.first] = std::move(paragraph);
                // Empty text nodes hold the places of the moved ones, because the remaining blocks
                // still refer to nodes by index. They are swept out after the loop.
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
                const Block& block = blocks.empty() ? Block{0, 1, 0, 0, true} : blocks[b];
                ParsedNode item = MakeElement(u"LI");
                for (size_t k = 0; k < block.count; ++k) {
                    ParsedNode& node = nodes[block.first + k];
                    // The paragraph element is dropped and its content goes straight into the
                    // item: P "a" followed by the plain text "b" becomes a list of LI "a" and LI
                    // "b". Alignment set on the P goes with it.
                    if (node.tag == u"P" || node.tag == u"DIV" || node.tag == u"LI") {
                        std::move(node.children.begin(), node.children.end(),
                                  std::back_inserter(item.children));
                    } else {
                        item.children.push_back(std::move(node));
                    }
                }
                list.children.push_back(std::move(item));
            }
            // Called just to remove the emptied nodes; their content is already in the list.
            take();
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(from), std::move(list));
            break;
        }
        case editcmd::kIndent: {
            // One quote goes around the touched blocks together. Indenting again puts a further
            // quote around it, and each outdent takes one such level off.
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
                // Only a BLOCKQUOTE at the top level is opened, and just one level of it; blocks
                // in none go back as they were.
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
            // An unknown command ends here before the write, so the document stays untouched even
            // if the copy was given a new paragraph.
            return OLECMDERR_E_NOTSUPPORTED;
    }
    WriteContent(document_.Get(), nodes);
    return S_OK;
}

// Answers whether the character was taken. Carriage return is the one control character accepted,
// as a line break; Backspace and Delete are the business of PressKey.
bool HtmlEditor::TypeChar(char16_t ch) {
    if (!designMode_ || !document_ || !BodyOf(document_.Get())) return false;
    if (ch == u'\b' || ch == u'\t' || ch == u'\n' || (ch < 0x20 && ch != u'\r')) return false;
    const ChangeNotice notice([this] { Changed(); });
    const Range range = Clamped(selection_);
    // A character goes into the text where it lies, as a replacement does. A line break, formats chosen
    // or taken off for it, or a caret where no text is, change the document's structure.
    if (ch != u'\r' && pending_.empty() && pendingOff_.empty() &&
        ReplaceInPlace(range, std::u16string(1, ch), true))
        return true;
    const ShownText::RawRange removed = RawOf(range);
    const ShownText::RawRange at = RawOf({range.start, range.start});
    Nodes nodes = ContentOf(document_.Get());
    RemoveRange(nodes, removed.start, removed.end);
    size_t caret = at.start;
    if (ch == u'\r') {
        InsertAt(nodes, caret, at.afterText, Nodes{MakeElement(u"BR")});
    } else {
        ParsedNode typed = MakeText(std::u16string(1, ch));
        // Built from the inside out, last choice first, so the latest format ends up innermost.
        // With bold and then a colour waiting, the character gets the FONT and the STRONG goes
        // around that; of two waiting colours the newer one decides.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            ParsedNode wrapper = MakeElement(it->first, it->second.first, it->second.second);
            wrapper.children.push_back(std::move(typed));
            typed = std::move(wrapper);
        }
        InsertAt(nodes, caret, at.afterText, Nodes{std::move(typed)});
        // `caret` is a raw offset and now stands after the typed character, so [caret - 1, caret)
        // is that character in the loop below.
        ++caret;
        pending_.clear();
        // The character was inserted into the format of the text before it. It is split off on
        // both sides and the format is then taken from it alone, which leaves its neighbours as
        // they were.
        for (const DWORD command : pendingOff_) {
            SplitAt(nodes, caret - 1);
            SplitAt(nodes, caret);
            size_t pos = 0;
            Unformat(nodes, caret - 1, caret, pos, ToggledTags(command));
        }
    }
    pendingOff_.clear();
    WriteContent(document_.Get(), nodes);
    const size_t end = Shown().FromRaw(caret);
    selection_ = {end, end};
    return true;
}

// Answers whether the key was taken. Positions move by characters of the shown text, not by lines,
// so Up acts as Home and Down as End, over the whole text.
bool HtmlEditor::PressKey(UINT virtualKey) {
    if (!designMode_ || !document_) return false;
    const ChangeNotice notice([this] { Changed(); });
    const size_t length = TextLength();
    Range range = Clamped(selection_);
    switch (virtualKey) {
        case VK_BACK:
        case VK_DELETE: {
            if (range.start == range.end) {
                // At either end of the text there is nothing to delete, but the key still counts
                // as handled.
                if (virtualKey == VK_BACK && range.start == 0) return true;
                if (virtualKey == VK_DELETE && range.end == length) return true;
                // A caret is widened by the one character the key is to remove: at 4, Backspace
                // deletes [3, 4) and Delete [4, 5).
                range = virtualKey == VK_BACK ? Range{range.start - 1, range.start}
                                              : Range{range.start, range.start + 1};
            }
            ReplaceInPlace(range, u"", false);
            return true;
        }
        case VK_LEFT:
            // A selection collapses to the side the arrow points to before the caret moves on:
            // from [2, 5), Left gives 2 and Right gives 5, while a caret at 5 goes to 4 with Left.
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
    // Reached by the moving keys alone, since deletion has returned above: a caret that moves
    // gives up its waiting formats.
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
    // The document is open to changes exactly while design mode is on. The call is skipped after
    // Detach, when the mode is merely remembered.
    if (document_) document_->SetReadOnly(!designMode_);
    return S_OK;
}

HRESULT HtmlEditor::get_selection(IHTMLSelectionObject** selection) {
    if (!selection) return E_POINTER;
    *selection = this;
    // The selection object is the editor itself, so the reference handed out is one more on the
    // editor and the caller must release it.
    AddRef();
    return S_OK;
}

HRESULT HtmlEditor::createTextRange(IHTMLTxtRange** range) {
    if (!range) return E_POINTER;
    *range = MakePageObject<TextRange>(*this, Range{0, TextLength()}).Detach();
    return S_OK;
}

// The range is a copy of the selection at this moment: later moves of the caret do not change it,
// and it becomes the selection again through its select.
HRESULT HtmlEditor::createRange(IDispatch** range) {
    if (!range) return E_POINTER;
    *range = MakePageObject<TextRange>(*this, Clamped(selection_)).Detach();
    return S_OK;
}

void HtmlEditor::Changed() const {
    if (changed_) changed_();
}

// Picks the text whose format speaks for the selection. A caret at 4 is judged by [3, 4), the
// character whose formats typed text takes on; at the very start the first character serves, and
// an empty text gives an empty range.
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
    // 0 stands for a name that was not found, which needs the command ids to be other than 0.
    if (!format) return E_INVALIDARG;
    if (!document_) return E_UNEXPECTED;
    const std::span<const std::u16string_view> tags = ToggledTags(format);
    // A format chosen or taken off at the caret is what the next typed text gets.
    const Range selection = Clamped(selection_);
    if (selection.start == selection.end) {
        // A waiting format outranks the document, so the button changes as soon as it is pressed:
        // one set to go off answers false though the text before the caret has it.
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
    const ShownText::RawRange raw = RawOf(range);
    size_t pos = 0;
    *state = ToVariantBool(AllFormatted(ContentOf(document_.Get()), raw.start, raw.end, pos, tags, false));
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
        // The newest choice comes last in the list and is the innermost when typed, so the search
        // runs backwards and stops at the first face.
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
            if (it->first == u"FONT" && EqualsIgnoringCase(it->second.first, u"face")) {
                *value = VARIANT(BSTR(shownIn(it->second.second)));
                return S_OK;
            }
        }
    }
    const ShownText::RawRange raw = RawOf(FormatRange());
    std::vector<std::u16string> faces;
    size_t pos = 0;
    CollectFaces(ContentOf(document_.Get()), raw.start, raw.end, pos, u"", faces);
    std::vector<std::u16string> families;
    for (const std::u16string& face : faces) {
        std::u16string family = shownIn(face);
        // Names are compared after the default family has been put in for text without a face, and
        // without regard to case. "Arial" and "arial" thus count as one, as does unmarked text
        // beside text that names the default family.
        if (std::none_of(families.begin(), families.end(),
                         [&](const std::u16string& known) { return EqualsIgnoringCase(known, family); }))
            families.push_back(std::move(family));
    }
    // More than one family gives no single answer. With no text at all the list is empty, and the
    // default family is given.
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
    // A caller without a focus function is treated as not having the focus.
    if (!focused) return E_POINTER;
    *focused = ToVariantBool(hasFocus_ && hasFocus_());
    return S_OK;
}

HRESULT HtmlEditor::Save(IStream* stream, bool) {
    if (!stream) return E_POINTER;
    if (!document_ || !document_->DocumentElement()) return E_UNEXPECTED;
    std::string bytes = "\xEF\xBB\xBF";
    // The whole document is written from its root element, head included, whereas Load takes over
    // just a body's content.
    bytes += ToUtf8(document_->DocumentElement()->OuterHtml());
    return stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
}

HRESULT HtmlEditor::Load(const BSTR& path, DWORD) {
    if (!document_ || !BodyOf(document_.Get())) return E_UNEXPECTED;
    // Binary mode keeps the bytes as they are in the file, so the test for the byte-order mark and
    // the UTF-8 conversion see them unchanged.
    std::ifstream file(std::filesystem::path(ToUtf8(path.Text())), std::ios::binary);
    if (!file) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The mark belongs to the file, not to the text; left in place it would reach the parser as a
    // character before the markup.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    const ParsedNode root = ParseHtmlDocument(FromUtf8(bytes));
    // Declared after the file has been read, so a file that cannot be opened leaves document and
    // selection alone and tells no listener.
    const ChangeNotice notice([this] { Changed(); });
    for (const ParsedNode& child : root.children) {
        if (child.tag != u"BODY") continue;
        // What the file says outside its BODY, such as a title or style sheets in the head, is not
        // carried over. The positions refer to the old text, so the caret starts again at 0.
        WriteContent(document_.Get(), child.children);
        selection_ = {};
        pending_.clear();
        pendingOff_.clear();
        return S_OK;
    }
    // A file in which the parser finds no BODY leaves an empty document rather than the previous
    // content.
    WriteContent(document_.Get(), {});
    selection_ = {};
    return S_OK;
}

}  // namespace platform
