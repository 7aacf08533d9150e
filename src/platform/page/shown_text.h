// The text of a document's body as its layout shows it: what every position, search and replacement of an
// editor (HtmlEditor) stands in. It holds the text of the elements the layout displays and shows, with
// blanks as they show (where an element's white-space collapses them, a run of blanks is one blank and
// there is none at a line's start), and knows where the text is cut: where an element whose box stands
// apart from the text around it (a paragraph, a list item, a table's cell, any block) or a line break
// begins or ends. A search never matches across a cut. Text that does not show (style sheets, scripts,
// hidden elements) has no place in it.
//
// Each shown character stands for characters of one text node, so the text is edited where it lies: a
// replacement goes into the text nodes that hold what it replaces, takes out the pictures and line breaks
// between and the elements it empties, and the text follows, reading nothing else of the document again.
// An edit takes time for the nodes it edits and those between, not for the rest of the text: the places of
// the nodes are running sums that change in logarithmic time. The commands of the editor that
// rebuild the body from a copy of it count in that copy: every text node of the body, shown or not, one
// after the other ("raw" offsets, as a copy's text nodes give them). The shown text's offsets and those map
// both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/page/layout.h"

namespace platform {

class Element;

class ShownText {
public:
    // Reads the body's text as the layout (of the body's document) shows it.
    void Read(Element& body, const PageLayout& layout);

    size_t Length() const { return shown_.Total(); }
    char16_t At(size_t offset) const;
    // The characters [from, to), as shown.
    std::u16string Slice(size_t from, size_t to) const;
    // All of the text; valid until the next edit.
    const std::u16string& Whole() const;
    // Whether a cut lies at `offset` (between the characters at `offset` - 1 and `offset`); CutsInside:
    // between two characters of [from, to).
    bool CutsAt(size_t offset) const;
    bool CutsInside(size_t from, size_t to) const;
    // The characters [from, to) as a user copies them: a line end (CR LF) at each cut.
    std::u16string PlainText(size_t from, size_t to) const;
    // Where `wanted` first lies in [from, to) with no cut inside it; with `matchCase` false, ASCII letters
    // of either case match. A no-break space matches a blank, as it shows as one.
    std::optional<size_t> Find(std::u16string_view wanted, size_t from, size_t to, bool matchCase) const;
    // Whether the parent's child `child` (its index now) is an element that stands apart from the text
    // around it, a paragraph of its own as the layout shows it (a block, a list item, a table, a rule);
    // false for text, an element in the line and one that does not show.
    bool StandsApart(const Element& parent, size_t child) const;

    // A part of the text that an element holds itself (its text children one after the other, every
    // character of them counted).
    struct Place {
        const Element* element = nullptr;
        size_t from = 0;
        size_t to = 0;
        // A caret that stands after the character before it rather than before the one at it.
        bool afterText = false;
    };
    // Where [from, to) lies, one place for each element whose text it covers; for a caret, the one place
    // where typed text goes: after the text that ends there, else before the text that starts there (the
    // body's start in a text with nothing shown).
    std::vector<Place> PlacesOf(size_t from, size_t to, const Element* body) const;

    // The raw offsets of [from, to); for a caret, where typed text goes, and whether it goes after the
    // text that ends there (else before the text that starts there).
    struct RawRange {
        size_t start = 0;
        size_t end = 0;
        bool afterText = false;
    };
    RawRange Raw(size_t from, size_t to) const;
    // The raw offsets of what taking [from, to) out takes: those of Raw, and where the range ends with a
    // blank, the blanks after it that showed as that blank, which would show once the range went.
    RawRange Taken(size_t from, size_t to) const;
    size_t RawLength() const { return raw_.Total(); }
    // The shown offset of a raw one: of the first character shown at or after it.
    size_t FromRaw(size_t raw) const;

    // Puts `text` in place of [from, to), as text, into the text node that holds the range's first
    // character (for a caret, the node where typed text goes); the rest of the range's text goes from the
    // nodes that hold it, with the pictures and line breaks between and every element left with nothing
    // that held something, but for those around the new text where `keepAround` (a replacement keeps its
    // formats; a deletion takes a format it empties). Hidden text between stays. Answers the end of what
    // was put, or nullopt with nothing changed where no text node takes the text (a caret on a line
    // without text) or the document is not the one read. `changed` tells whether the shown text did.
    std::optional<size_t> Replace(size_t from, size_t to, std::u16string_view text, bool keepAround,
                                  bool& changed);

private:
    // Running sums of counts that change one at a time (a Fenwick tree).
    class Sums {
    public:
        void Assign(const std::vector<size_t>& counts);
        size_t Size() const { return tree_.empty() ? 0 : tree_.size() - 1; }
        size_t Total() const { return total_; }
        // The sum of the counts before `index`.
        size_t Before(size_t index) const;
        size_t At(size_t index) const { return Before(index + 1) - Before(index); }
        void Add(size_t index, size_t count, size_t removed);
        // The index whose count holds the offset (the first whose running sum passes it); Size() past the
        // end.
        size_t Holding(size_t offset) const;

    private:
        std::vector<size_t> tree_;
        size_t total_ = 0;
    };

    // A text node, or an element with no content of its own that shows in the text's line (a picture) or
    // breaks it (a line break).
    struct Run {
        enum class Kind : uint8_t { Text, Hidden, Object, Break, Gone };
        Run(Element* parent, size_t index, Kind what) : element(parent), child(index), kind(what) {}

        Element* element = nullptr;  // the node's parent; null once it went
        size_t child = 0;            // the node's index among its parent's children when read
        Kind kind = Kind::Text;
        PageLayout::TextFlow::Blanks blanks = PageLayout::TextFlow::Blanks::Collapse;
        bool apart = false;  // an object that stands apart from the text around it
        // Its text was laid out after a blank or at a line's start, where a blank it begins with does not
        // show.
        bool afterBlank = true;
        uint32_t cuts = 0;  // the cuts right before it
        std::u16string shown;
        // Where each shown character begins in the node's text; empty when they are the node's text itself.
        std::vector<uint32_t> rawAt;
    };
    // An element the text holds: its index among its parent's children and the runs inside it, as read.
    struct Span {
        size_t child = 0;
        size_t first = 0;
        size_t end = 0;
        bool apart = false;
    };
    struct Reader;

    size_t Start(size_t run) const { return shown_.Before(run); }
    size_t RawStart(size_t run) const { return raw_.Before(run); }
    // The index of the run's node among its parent's children now: the elements taken out of the parent
    // before it moved it.
    size_t ChildNow(const Element& parent, size_t child) const;
    const std::u16string* NodeText(const Run& run) const;
    // Where the run's shown character `at` begins and ends in its node's text; NodeOffset: where the
    // boundary before the shown character `at` (its end for the last) lies.
    size_t RawFrom(size_t run, size_t at) const;
    size_t RawTo(size_t run, size_t at) const;
    size_t NodeOffset(size_t run, size_t at) const;
    // The run and the offset in it where typed text goes at a caret; nullopt in a text with nothing shown.
    std::optional<std::pair<size_t, size_t>> CaretAt(size_t offset) const;
    // Where a range ending at `to` ends with a blank at the end of run `last`: moves `last` and `rawEnd`
    // (the end in that run's node) past the blanks after it that showed as that blank.
    void TakeBlanksAfter(size_t to, size_t& last, size_t& rawEnd) const;
    // How many of the run's shown characters begin before the node's character `raw`.
    size_t ShownBefore(size_t run, size_t raw) const;
    // Sets the run's shown text from its node's text `raw`, laid out after a blank or at a line's start
    // where `afterBlank`; answers whether a blank that follows it would not show.
    static bool Lay(Run& run, std::u16string_view raw, bool afterBlank);
    // Lays the run's text out again, whole, or (where it begins as it did) only around an edit that put
    // `added` characters in place of the node's `removed` ones at `at`; answers as Lay does.
    bool Relay(size_t run, bool entry, size_t at, size_t removed, size_t added, bool whole = false);
    void AddCut(size_t run, int delta);
    // Whether the run's text begins after a blank or at a line's start, as the runs before it now show.
    bool BlankBefore(size_t run) const;
    // The run goes with the node it stood for.
    void Drop(size_t run);
    // Takes out the element, which is left with nothing it had, and each element around it that then has
    // nothing, up to one of `kept`; `held` keeps them alive while the edit lasts.
    void TakeOutEmptied(Element* element, const std::vector<const Element*>& kept,
                        std::vector<ComPtr<Element>>& held);
    void TakeOut(Element& parent, size_t child, std::vector<ComPtr<Element>>& held);

    std::vector<Run> runs_;
    Sums shown_;
    Sums raw_;
    // The runs with cuts before them, ascending, and the cuts after the last run.
    std::vector<size_t> cutRuns_;
    uint32_t endCuts_ = 0;
    std::unordered_map<const Element*, Span> spans_;
    // The indices (as read) of the children taken out of each element, ascending.
    std::unordered_map<const Element*, std::vector<size_t>> takenOut_;
    mutable std::optional<std::u16string> whole_;
};

}  // namespace platform
