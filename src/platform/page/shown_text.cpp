/*
 * Turns a page body into the text a user sees, and edits it in place. Reading walks the elements
 * into a flat list of runs for text nodes, objects and breaks, then lays each text out, passing
 * the blank state at one run's end to the next. Two prefix sums over the runs turn shown and node
 * offsets into run numbers. Run numbers and child indexes stay as read: an edit empties runs and
 * notes removed children, then lays out again only as far as needed. Node changes made elsewhere
 * need a new Read.
 */
#include "platform/page/shown_text.h"

#include <algorithm>
#include <utility>

#include "platform/page/element.h"

namespace platform {
namespace {

using Blanks = PageLayout::TextFlow::Blanks;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Whether a blank that follows the shown character does not show: after a blank that collapses, or after
// a line end.
bool EndsInBlank(Blanks blanks, char16_t shown) {
    // The character is already laid out, so a collapsing tab has become a space by now. With Keep
    // only a line end counts: after "a " the answer is false with Keep and true otherwise.
    return shown == u'\n' || (shown == u' ' && blanks != Blanks::Keep);
}

// A character of the text and one of a search, as a user compares them: a no-break space is a blank.
bool Same(char16_t shown, char16_t wanted, bool matchCase) {
    const auto fold = [matchCase](char16_t c) {
        if (c == u'\u00A0') return u' ';
        // Adding 32 turns A to Z into a to z; letters outside that range match only in the same
        // case.
        return !matchCase && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    };
    return fold(shown) == fold(wanted);
}

}  // namespace

// ---- Sums ----

void ShownText::Sums::Assign(const std::vector<size_t>& counts) {
    // A binary indexed tree counted from 1: node i holds the sum of the last i & -i counts up to
    // i, and slot 0 is unused. Each node is complete when the loop reaches it and passes its sum
    // to its parent, so one pass builds the tree. Counts 3, 0, 2 give nodes 3, 3, 2.
    tree_.assign(counts.size() + 1, 0);
    total_ = 0;
    for (size_t i = 1; i <= counts.size(); ++i) {
        tree_[i] += counts[i - 1];
        total_ += counts[i - 1];
        if (const size_t parent = i + (i & (0 - i)); parent < tree_.size()) tree_[parent] += tree_[i];
    }
}

// The sum of the first `index` counts, which is the offset where item `index` begins; an index
// past the end gives the total. Each step clears the lowest set bit: for 6 it adds nodes 6 and 4.
size_t ShownText::Sums::Before(size_t index) const {
    size_t sum = 0;
    for (size_t i = std::min(index, Size()); i > 0; i -= i & (0 - i))
        sum += tree_[i];
    return sum;
}

// Changes one item's count in the nodes that cover it; `removed` must not exceed what the item
// holds.
void ShownText::Sums::Add(size_t index, size_t count, size_t removed) {
    // Sizes wrap as unsigned numbers do: what a node holds never goes below nothing.
    for (size_t i = index + 1; i < tree_.size(); i += i & (0 - i))
        tree_[i] = tree_[i] + count - removed;
    total_ = total_ + count - removed;
}

// Finds the item an offset falls in, with steps halved from the largest power of two within the
// size. Empty items are passed over, because the comparison also steps across a sum equal to the
// offset: with counts 3, 0, 2 offset 3 gives item 2, not the empty item 1. An offset at or past
// the total gives Size(), which is no item.
size_t ShownText::Sums::Holding(size_t offset) const {
    size_t index = 0;
    size_t step = 1;
    while (step * 2 <= Size())
        step *= 2;
    for (; step > 0; step /= 2) {
        if (index + step <= Size() && tree_[index + step] <= offset) {
            index += step;
            offset -= tree_[index];
        }
    }
    return index;
}

// ---- Reading ----

struct ShownText::Reader {
    ShownText& text;
    const PageLayout& layout;
    // Node lengths in run order, hidden text included, from which Read builds raw_.
    std::vector<size_t> rawLengths;
    // Line ends met since the last run; the next run pushed takes them, and what is left at the
    // end goes to endCuts_.
    uint32_t cuts = 0;

    void Push(Run run, size_t rawLength) {
        run.cuts = cuts;
        cuts = 0;
        // Runs are pushed in order, so cutRuns_ comes out sorted, as the binary searches over it
        // need.
        if (run.cuts > 0) text.cutRuns_.push_back(text.runs_.size());
        text.runs_.push_back(std::move(run));
        rawLengths.push_back(rawLength);
    }

    // Text below an element the layout does not display (or did not set) counts only for the copies.
    void Hidden(Element& element) {
        const std::vector<Element::Node>& children = element.Children();
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i].element) {
                Hidden(*children[i].element);
            } else {
                Push(Run(&element, i, Run::Kind::Hidden), children[i].text.size());
            }
        }
    }

    // Walks the children of a displayed element in document order. `flow` is the element's own and
    // decides how its direct text shows; each child element brings its own.
    void Shown(Element& element, const PageLayout::TextFlow& flow) {
        const std::vector<Element::Node>& children = element.Children();
        for (size_t i = 0; i < children.size(); ++i) {
            if (!children[i].element) {
                // Text that is displayed but not visible stays in the list as hidden, so that node
                // offsets still count it.
                Run run(&element, i, flow.visible ? Run::Kind::Text : Run::Kind::Hidden);
                run.blanks = flow.blanks;
                Push(std::move(run), children[i].text.size());
                continue;
            }
            Element& child = *children[i].element;
            const std::optional<PageLayout::TextFlow> inner = layout.FlowOf(child);
            if (!inner || !inner->displayed) {
                Hidden(child);
                continue;
            }
            if (IsVoidElement(child.Tag())) {
                if (child.Tag() == u"BR") {
                    // The break run has no characters; its line end is counted before the run that
                    // follows, so text after a BR begins a line.
                    Push(Run(&element, i, Run::Kind::Break), 0);
                    ++cuts;
                } else if (inner->visible) {
                    Run object(&element, i, Run::Kind::Object);
                    object.apart = inner->apart;
                    // An object that stands apart has a cut before it, which its own run takes,
                    // and one after it, which the next run takes.
                    cuts += inner->apart ? 1 : 0;
                    Push(std::move(object), 0);
                    cuts += inner->apart ? 1 : 0;
                }
                continue;
            }
            const size_t first = text.runs_.size();
            cuts += inner->apart ? 1 : 0;
            Shown(child, *inner);
            cuts += inner->apart ? 1 : 0;
            // The span's end is one past its last run. An element without runs gets an empty span,
            // and both its cuts land on the run after it.
            text.spans_[&child] = Span{i, first, text.runs_.size(), inner->apart};
        }
    }
};

void ShownText::Read(Element& body, const PageLayout& layout) {
    *this = ShownText();
    Reader reader{*this, layout, {}, 0};
    if (const std::optional<PageLayout::TextFlow> flow = layout.FlowOf(body); flow && flow->displayed) {
        reader.Shown(body, *flow);
    } else {
        reader.Hidden(body);
    }
    // Cuts that no run took: the text ends with a BR or with something that stands apart.
    endCuts_ = reader.cuts;
    raw_.Assign(reader.rawLengths);
    std::vector<size_t> shownLengths(runs_.size(), 0);
    // The text begins as if after a line end, so collapsing blanks at its start do not show.
    bool blank = true;
    for (size_t run = 0; run < runs_.size(); ++run) {
        Run& r = runs_[run];
        // A cut counts as a line end, whatever the text before it ended with.
        const bool entry = blank || r.cuts > 0;
        switch (r.kind) {
            case Run::Kind::Text:
                blank = Lay(r, *NodeText(r), entry);
                shownLengths[run] = r.shown.size();
                break;
            case Run::Kind::Object:
                // An object is no blank: a space after it shows.
                blank = false;
                break;
            case Run::Kind::Break:
                blank = true;
                break;
            default:
                // Hidden text passes the state on, so a collapsing blank on each side of it shows
                // only once.
                blank = entry;
                break;
        }
    }
    shown_.Assign(shownLengths);
}

// Lays out one node's text and answers the blank state for the run that follows. rawAt gives the
// node place of each shown character: "a  b" with collapsing blanks shows as "a b" with places 0,
// 1 and 3.
bool ShownText::Lay(Run& run, std::u16string_view raw, bool afterBlank) {
    run.afterBlank = afterBlank;
    run.shown.clear();
    run.rawAt.clear();
    // While every character shows as itself, the shown text is the node's and needs no places.
    bool identity = true;
    const auto leaveIdentity = [&] {
        if (!identity) return;
        identity = false;
        for (size_t k = 0; k < run.shown.size(); ++k)
            run.rawAt.push_back(static_cast<uint32_t>(k));
    };
    bool blank = afterBlank;
    for (size_t i = 0; i < raw.size(); ++i) {
        const size_t at = i;
        char16_t c = raw[i];
        // Modes other than Collapse keep line ends; a CR LF pair becomes one LF whose place is
        // that of the CR.
        if ((c == u'\r' || c == u'\n') && run.blanks != Blanks::Collapse) {
            if (c == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n') ++i;
            c = u'\n';
        } else if (IsBlank(c) && run.blanks != Blanks::Keep) {
            if (blank) {
                // From this dropped blank on, shown characters lag behind the node's, so each
                // needs its place written down.
                leaveIdentity();
                continue;
            }
            c = u' ';
        }
        if (c != raw[at] || at != run.shown.size()) leaveIdentity();
        if (!identity) run.rawAt.push_back(static_cast<uint32_t>(at));
        run.shown += c;
        blank = EndsInBlank(run.blanks, c);
    }
    if (identity) run.rawAt.clear();
    // A run that shows nothing leaves the state as it found it.
    return run.shown.empty() ? afterBlank : EndsInBlank(run.blanks, run.shown.back());
}

// ---- Questions ----

bool ShownText::StandsApart(const Element& parent, size_t child) const {
    // `child` is an index into the children as they are now, unlike Run::child, which is the index
    // when read.
    if (child >= parent.ChildCount()) return false;
    const Element* element = parent.Child(child).element.Get();
    if (!element) return false;
    if (const auto span = spans_.find(element); span != spans_.end()) return span->second.apart;
    // An element without content of its own (a rule, a picture) is a run of the text.
    for (const Run& run : runs_) {
        if (run.kind == Run::Kind::Object && run.element == &parent && ChildNow(parent, run.child) == child)
            return run.apart;
    }
    return false;
}

// Turns a child index as read into the present one by taking off the removed children before it:
// with 1 and 3 taken out, child 4 is now child 2.
size_t ShownText::ChildNow(const Element& parent, size_t child) const {
    const auto taken = takenOut_.find(&parent);
    if (taken == takenOut_.end()) return child;
    return child - static_cast<size_t>(std::lower_bound(taken->second.begin(), taken->second.end(), child) -
                                       taken->second.begin());
}

// Null for a run that is gone, and where the child is missing or is an element; Replace gives up
// when a text run in its range answers null.
const std::u16string* ShownText::NodeText(const Run& run) const {
    if (!run.element) return nullptr;
    // One child read, not all of them: that would close the gap the removals of the edits leave (Element).
    const size_t child = ChildNow(*run.element, run.child);
    if (child >= run.element->ChildCount()) return nullptr;
    const Element::Node& node = run.element->Child(child);
    return node.element ? nullptr : &node.text;
}

// The place in the node where shown character `at` begins; an empty rawAt means the two agree.
// With places, `at` must be below the shown length.
size_t ShownText::RawFrom(size_t run, size_t at) const {
    return runs_[run].rawAt.empty() ? at : runs_[run].rawAt[at];
}

// The end of a shown character in its node, counting the dropped blanks after it: in "a  b" the
// blank at 1 ends at 3, so deleting it takes both.
size_t ShownText::RawTo(size_t run, size_t at) const {
    return at + 1 < runs_[run].shown.size() ? RawFrom(run, at + 1) : raw_.At(run);
}

// Where a caret before shown character `at` stands in the node; after the last one it is the
// node's end, past any dropped blanks.
size_t ShownText::NodeOffset(size_t run, size_t at) const {
    return at < runs_[run].shown.size() ? RawFrom(run, at) : raw_.At(run);
}

// How many shown characters begin before a place in the node: in "a  b" place 2, the dropped
// blank, gives 2. The minimum matters for hidden runs, which have neither places nor shown text.
size_t ShownText::ShownBefore(size_t run, size_t raw) const {
    const Run& r = runs_[run];
    if (r.rawAt.empty()) return std::min(raw, r.shown.size());
    return static_cast<size_t>(std::lower_bound(r.rawAt.begin(), r.rawAt.end(), raw) - r.rawAt.begin());
}

// Past the end no run holds the offset, and the answer is a zero character.
char16_t ShownText::At(size_t offset) const {
    const size_t run = shown_.Holding(offset);
    return run < runs_.size() ? runs_[run].shown[offset - Start(run)] : u'\0';
}

std::u16string ShownText::Slice(size_t from, size_t to) const {
    std::u16string text;
    to = std::min(to, Length());
    if (from >= to) return text;
    text.reserve(to - from);
    // Holding passes over empty runs, so the first piece has characters; empty runs later on
    // append nothing, and `to` within Length() ends the loop.
    size_t run = shown_.Holding(from);
    size_t at = from - Start(run);
    while (text.size() < to - from) {
        const std::u16string& shown = runs_[run].shown;
        const size_t count = std::min(shown.size() - at, to - from - text.size());
        text.append(shown, at, count);
        ++run;
        at = 0;
    }
    return text;
}

// Built on first use and kept until Replace or Read drops it, so the reference is good only until
// then.
const std::u16string& ShownText::Whole() const {
    if (!whole_) whole_ = Slice(0, Length());
    return *whole_;
}

// A cut stands before the run that starts at the offset; those after the last run count at the end
// of the text. Starts never fall from run to run, which makes the binary search valid.
bool ShownText::CutsAt(size_t offset) const {
    if (offset == Length() && endCuts_ > 0) return true;
    const auto cut = std::partition_point(cutRuns_.begin(), cutRuns_.end(),
                                          [&](size_t run) { return Start(run) < offset; });
    return cut != cutRuns_.end() && Start(*cut) == offset;
}

// Only cuts strictly between the two offsets count; one at `from` or `to` does not divide the
// range.
bool ShownText::CutsInside(size_t from, size_t to) const {
    const auto cut = std::partition_point(cutRuns_.begin(), cutRuns_.end(),
                                          [&](size_t run) { return Start(run) <= from; });
    return cut != cutRuns_.end() && Start(*cut) < to;
}

std::u16string ShownText::PlainText(size_t from, size_t to) const {
    std::u16string text;
    // A line end that preformatted text holds is one as well.
    const auto append = [&text](std::u16string_view part) {
        for (size_t end = part.find(u'\n'); end != std::u16string_view::npos; end = part.find(u'\n')) {
            text.append(part.substr(0, end));
            text += u"\r\n";
            part.remove_prefix(end + 1);
        }
        text.append(part);
    };
    // Cuts at either edge of the range give no line end: with "ab" and "cd" in two paragraphs, 0
    // to 4 gives both with a CR LF between, and 0 to 2 gives just "ab".
    size_t at = from;
    for (auto cut = std::partition_point(cutRuns_.begin(), cutRuns_.end(),
                                         [&](size_t run) { return Start(run) <= from; });
         cut != cutRuns_.end() && Start(*cut) < to; ++cut) {
        // Cuts that meet (an emptied paragraph, a paragraph's end and the next one's start) are one line end.
        const size_t offset = Start(*cut);
        if (offset == at && at != from) continue;
        append(Slice(at, offset));
        text += u"\r\n";
        at = offset;
    }
    append(Slice(at, to));
    return text;
}

// Tries each offset in turn, moving a run and a place along with it so that the run need not be
// searched for again. A match must end by `to`; it may cross nodes but not a cut.
std::optional<size_t> ShownText::Find(std::u16string_view wanted, size_t from, size_t to,
                                      bool matchCase) const {
    to = std::min(to, Length());
    if (wanted.empty() || from >= to || to - from < wanted.size()) return std::nullopt;
    // Steps to the next shown character; false past the end, or, with `cuts`, past a cut.
    const auto step = [this](size_t& run, size_t& at, bool cuts) {
        if (++at < runs_[run].shown.size()) return true;
        for (++run; run < runs_.size(); ++run) {
            if (cuts && runs_[run].cuts > 0) return false;
            if (!runs_[run].shown.empty()) {
                at = 0;
                return true;
            }
        }
        return false;
    };
    // The checks above leave `from` below the length, so this run exists and has characters.
    size_t run = shown_.Holding(from);
    size_t at = from - Start(run);
    for (size_t offset = from; offset + wanted.size() <= to; ++offset) {
        size_t matchRun = run;
        size_t matchAt = at;
        bool match = Same(runs_[run].shown[at], wanted[0], matchCase);
        for (size_t k = 1; match && k < wanted.size(); ++k)
            match =
                step(matchRun, matchAt, true) && Same(runs_[matchRun].shown[matchAt], wanted[k], matchCase);
        if (match) return offset;
        // The start of the search may move across a cut; only the match itself may not.
        if (!step(run, at, false)) break;
    }
    return std::nullopt;
}

// Gives a run and a place in its shown text, where the place may equal the shown length. Between
// "ab" and "cd", offset 2 is run 0, place 2. There is no value if nothing shows or the offset lies
// past the end.
std::optional<std::pair<size_t, size_t>> ShownText::CaretAt(size_t offset) const {
    // After the text that ends there, so that typed text takes its formats; else before the text there.
    if (offset > 0) {
        if (const size_t run = shown_.Holding(offset - 1); run < runs_.size())
            return std::pair{run, offset - Start(run)};
    }
    if (const size_t run = shown_.Holding(offset); run < runs_.size())
        return std::pair{run, offset - Start(run)};
    return std::nullopt;
}

// Gives ranges in each element's own text, which is the text of its direct child nodes joined. For
// a paragraph with "ab", a bold "X" and "cd", the range 1 to 4 gives the paragraph 1 to 3 and the
// bold element 0 to 1.
std::vector<ShownText::Place> ShownText::PlacesOf(size_t from, size_t to, const Element* body) const {
    std::vector<Place> places;
    // The part of the element's own text before the child, counted on from the last child asked about:
    // asked in document order, each element's children are read once.
    struct Counted {
        size_t child = 0;
        size_t before = 0;
    };
    std::unordered_map<const Element*, Counted> counted;
    const auto ownBefore = [&](const Run& run) {
        Counted& count = counted[run.element];
        for (const size_t child = ChildNow(*run.element, run.child); count.child < child; ++count.child)
            if (const Element::Node& node = run.element->Child(count.child); !node.element)
                count.before += node.text.size();
        return count.before;
    };
    if (from >= to) {
        if (const auto caret = CaretAt(from)) {
            const auto [run, at] = *caret;
            const size_t offset = ownBefore(runs_[run]) + NodeOffset(run, at);
            // The last value tells whether the caret follows a character of its run.
            places.push_back({runs_[run].element, offset, offset, at > 0});
        } else if (body) {
            places.push_back({body, 0, 0});
        }
        return places;
    }
    // One place for each element: what the range covers of an element's own text lies in one piece, which
    // its layout paints at once.
    std::unordered_map<const Element*, size_t> placeOf;
    size_t run = shown_.Holding(from);
    for (size_t start = Start(run); run < runs_.size() && start < to;
         start += runs_[run].shown.size(), ++run) {
        const Run& r = runs_[run];
        if (r.kind != Run::Kind::Text || r.shown.empty() || start + r.shown.size() <= from) continue;
        const size_t own = ownBefore(r);
        const size_t first = own + RawFrom(run, std::max(from, start) - start);
        const size_t last = own + RawTo(run, std::min(to, start + r.shown.size()) - start - 1);
        const auto [place, fresh] = placeOf.emplace(r.element, places.size());
        if (fresh) {
            places.push_back({r.element, first, last});
        } else {
            // Runs come in document order, so a later end is the greater one.
            places[place->second].to = last;
        }
    }
    return places;
}

// The same range counted over the text of all nodes joined, hidden text included. The end takes in
// blanks dropped after the last character within its node.
ShownText::RawRange ShownText::Raw(size_t from, size_t to) const {
    to = std::min(to, Length());
    if (from < to) {
        const size_t first = shown_.Holding(from);
        const size_t last = shown_.Holding(to - 1);
        return {RawStart(first) + RawFrom(first, from - Start(first)),
                RawStart(last) + RawTo(last, to - 1 - Start(last)), true};
    }
    const auto caret = CaretAt(from);
    if (!caret) return {};
    const size_t raw = RawStart(caret->first) + NodeOffset(caret->first, caret->second);
    // The last value records that the caret follows a character, since the same number may be one
    // node's end and the next one's start.
    return {raw, raw, caret->second > 0};
}

// Moves the end of a removal over blanks in later runs that do not show only because the removed
// text ended in one; left behind, they would begin to show. With "a " and " b", removing the shown
// blank also takes the first character of the second node: `last` becomes 1 and `rawEnd` 1. On
// entry `last` must be the run that holds the character before `to`.
void ShownText::TakeBlanksAfter(size_t to, size_t& last, size_t& rawEnd) const {
    if (to - Start(last) != runs_[last].shown.size() ||
        !EndsInBlank(runs_[last].blanks, runs_[last].shown.back()))
        return;
    for (size_t run = last + 1; run < runs_.size() && runs_[run].cuts == 0; ++run) {
        const Run& r = runs_[run];
        // Hidden text is not counted as blanks to take, but the search goes on beyond it.
        if (r.kind == Run::Kind::Hidden || r.kind == Run::Kind::Gone) continue;
        const std::u16string* raw = r.kind == Run::Kind::Text ? NodeText(r) : nullptr;
        if (!raw) return;
        // A run that shows nothing is taken whole and the search goes on; in any other only what
        // stands before its first shown character goes.
        const size_t unshown = r.shown.empty() ? raw->size() : RawFrom(run, 0);
        if (unshown > 0) {
            last = run;
            rawEnd = unshown;
        }
        if (!r.shown.empty()) return;
    }
}

// As Raw, but with the end moved over later dropped blanks in the way Replace moves it.
ShownText::RawRange ShownText::Taken(size_t from, size_t to) const {
    RawRange raw = Raw(from, to);
    to = std::min(to, Length());
    if (from >= to) return raw;
    size_t last = shown_.Holding(to - 1);
    size_t rawEnd = RawTo(last, to - 1 - Start(last));
    TakeBlanksAfter(to, last, rawEnd);
    raw.end = RawStart(last) + rawEnd;
    return raw;
}

// A place in dropped blanks or hidden text gives the offset of the next shown character, or the
// length when none follows.
size_t ShownText::FromRaw(size_t raw) const {
    const size_t run = raw_.Holding(raw);
    if (run >= runs_.size()) return Length();
    return Start(run) + ShownBefore(run, raw - RawStart(run));
}

// ---- Editing ----

bool ShownText::BlankBefore(size_t run) const {
    // Text that shows nothing, hidden text and what went leave the state as the text before them left it.
    while (run > 0 && runs_[run].cuts == 0) {
        const Run& before = runs_[--run];
        if (before.kind == Run::Kind::Object) return false;
        if (before.kind == Run::Kind::Break) return true;
        if (before.kind == Run::Kind::Text && !before.shown.empty())
            return EndsInBlank(before.blanks, before.shown.back());
    }
    // Reached at the start of the text or at a cut, and both count as a line end.
    return true;
}

// Keeps the count and cutRuns_ in step: a run is listed only while it has cuts, so only a change
// to or from zero touches the list. A number past the last run means the cuts at the end of the
// text. A negative delta must take off a cut counted before.
void ShownText::AddCut(size_t run, int delta) {
    if (run >= runs_.size()) {
        endCuts_ = static_cast<uint32_t>(static_cast<int>(endCuts_) + delta);
        return;
    }
    Run& r = runs_[run];
    const bool had = r.cuts > 0;
    r.cuts = static_cast<uint32_t>(static_cast<int>(r.cuts) + delta);
    if (had == (r.cuts > 0)) return;
    const auto at = std::lower_bound(cutRuns_.begin(), cutRuns_.end(), run);
    if (had) {
        cutRuns_.erase(at);
    } else {
        cutRuns_.insert(at, run);
    }
}

// Empties a run but leaves it in its place, since spans_, cutRuns_ and both sums go by run number.
// Its cuts stay, as they may belong to elements that are still there. The sums come first because
// they need the old shown length.
void ShownText::Drop(size_t run) {
    Run& r = runs_[run];
    if (r.kind == Run::Kind::Gone) return;
    shown_.Add(run, 0, r.shown.size());
    raw_.Add(run, 0, raw_.At(run));
    r.shown.clear();
    r.rawAt.clear();
    r.kind = Run::Kind::Gone;
    r.element = nullptr;
}

// Removes a child given by its index when read, and notes that index in sorted order for ChildNow.
// `held` keeps a reference, so plain pointers to the element stay valid for the rest of the edit.
void ShownText::TakeOut(Element& parent, size_t child, std::vector<ComPtr<Element>>& held) {
    const size_t now = ChildNow(parent, child);
    held.push_back(parent.Child(now).element);
    parent.RemoveChildAt(now);
    std::vector<size_t>& taken = takenOut_[&parent];
    taken.insert(std::upper_bound(taken.begin(), taken.end(), child), child);
}

// Removes an element left without content and then climbs, as its parent may now be empty too. It
// stops at an element in `kept`, at one without a span, such as the body, and at the first that
// still has a child element or text; hidden text counts as content.
void ShownText::TakeOutEmptied(Element* element, const std::vector<const Element*>& kept,
                               std::vector<ComPtr<Element>>& held) {
    if (!element->IsConnected()) return;  // it went with an element around it
    while (std::find(kept.begin(), kept.end(), element) == kept.end()) {
        Element* parent = element->Parent();
        const auto span = spans_.find(element);
        if (!parent || span == spans_.end()) return;
        for (const Element::Node& child : element->Children())
            if (child.element || !child.text.empty()) return;
        // Drop takes the old shown lengths out of the sums here, because Relay comes later and is
        // not called for runs that are gone.
        for (size_t run = span->second.first; run < span->second.end; ++run)
            Drop(run);
        if (span->second.apart) {
            // The two cuts that Shown counted around the element; for an empty span both lie on
            // the same run.
            AddCut(span->second.first, -1);
            AddCut(span->second.end, -1);
        }
        const size_t child = span->second.child;
        spans_.erase(span);
        TakeOut(*parent, child, held);
        element = parent;
    }
}

// Brings a run's shown text up to date after `removed` characters at `at` gave way to `added` new
// ones. The node must already hold the new text while shown and rawAt still describe the old.
// Answers the blank state for the next run.
bool ShownText::Relay(size_t run, bool entry, size_t at, size_t removed, size_t added, bool whole) {
    Run& r = runs_[run];
    const std::u16string& raw = *NodeText(r);
    const size_t before = r.shown.size();
    // A new entry state can change the blanks at the start, and `whole` says that no single known
    // edit describes the change, so both lay out the node from its beginning.
    if (whole || entry != r.afterBlank) {
        Lay(r, raw, entry);
    } else {
        // From the shown character before the first one at or after the edit, to where this layout of the
        // text meets the last one again: the rest is as it was, moved by what the edit added.
        const size_t count = r.shown.size();
        // One character further back, since a CR before the edit may now pair with an LF that
        // follows it.
        size_t first = ShownBefore(run, at);
        if (first > 0) --first;
        bool blank = first == 0 ? entry : EndsInBlank(r.blanks, r.shown[first - 1]);
        // From 0 and not from the first shown character, since the edit may touch dropped blanks
        // before it.
        size_t rawPos = first == 0 ? 0 : RawFrom(run, first);
        const auto oldRawFrom = [&](size_t index) { return r.rawAt.empty() ? index : r.rawAt[index]; };
        const size_t oldLength = raw.size() - added + removed;
        std::u16string freshShown;
        std::vector<uint32_t> freshAt;
        size_t next = first;  // the old shown character the layout may meet
        for (;;) {
            if (rawPos >= at + added) {
                // Past the new text each place has an old counterpart: less what was added, plus
                // what was removed.
                const size_t oldPos = rawPos - added + removed;
                while (next < count && oldRawFrom(next) < oldPos)
                    ++next;
                const bool oldBlank = next == 0 ? entry : EndsInBlank(r.blanks, r.shown[next - 1]);
                // The layouts meet where the same place is reached in the same blank state, or
                // where both end. Taking "b" out of "a b c" leaves "a  c": at old place 3 the
                // states differ, at 4 both follow a blank, so the old "c" is kept and its place
                // becomes 3.
                if (oldBlank == blank &&
                    ((next < count && oldRawFrom(next) == oldPos) || (next == count && oldPos == oldLength)))
                    break;
            }
            if (rawPos >= raw.size()) {
                // The layouts never met, so every old character from `first` on is replaced.
                next = count;
                break;
            }
            // One character of the node, laid out as Lay does.
            const size_t from = rawPos;
            char16_t c = raw[rawPos++];
            if ((c == u'\r' || c == u'\n') && r.blanks != Blanks::Collapse) {
                if (c == u'\r' && rawPos < raw.size() && raw[rawPos] == u'\n') ++rawPos;
                c = u'\n';
            } else if (IsBlank(c) && r.blanks != Blanks::Keep) {
                if (blank) continue;
                c = u' ';
            }
            freshShown += c;
            freshAt.push_back(static_cast<uint32_t>(from));
            blank = EndsInBlank(r.blanks, c);
        }
        // Splice: the old characters before `first`, the fresh ones, and the old ones from `next` on. The
        // shown text is still the node's own where every fresh character is the node's at its place.
        bool identity = r.rawAt.empty() && first + freshShown.size() == rawPos;
        // Only a run that had no places before is compared; one that had them keeps a list even if
        // the texts now agree.
        for (size_t k = 0; identity && k < freshShown.size(); ++k)
            identity = freshAt[k] == first + k && freshShown[k] == raw[first + k];
        if (identity) {
            r.rawAt.clear();
        } else {
            std::vector<uint32_t> rawAt;
            rawAt.reserve(first + freshShown.size() + count - next);
            for (size_t k = 0; k < first; ++k)
                rawAt.push_back(static_cast<uint32_t>(oldRawFrom(k)));
            rawAt.insert(rawAt.end(), freshAt.begin(), freshAt.end());
            for (size_t k = next; k < count; ++k)
                rawAt.push_back(static_cast<uint32_t>(oldRawFrom(k) + added - removed));
            r.rawAt = std::move(rawAt);
        }
        r.shown.replace(first, next - first, freshShown);
    }
    // The shown offsets of all later runs move with this.
    shown_.Add(run, r.shown.size(), before);
    return r.shown.empty() ? entry : EndsInBlank(r.blanks, r.shown.back());
}

// Puts `text` in place of the range, all of it into the first node, and answers the offset after
// it; there is no value if the range does not fit or the nodes are not as read. With "abc" and
// "de", replacing 2 to 4 by "X" leaves "abX" and "e" and answers 3.
std::optional<size_t> ShownText::Replace(size_t from, size_t to, std::u16string_view text, bool keepAround,
                                         bool& changed) {
    changed = false;
    size_t first = 0;
    size_t last = 0;
    size_t rawStart = 0;
    size_t rawEnd = 0;
    if (from < to) {
        if (to > Length()) return std::nullopt;
        first = shown_.Holding(from);
        last = shown_.Holding(to - 1);
        rawStart = RawFrom(first, from - Start(first));
        rawEnd = RawTo(last, to - 1 - Start(last));
        // `last` may move to a later run here, so the checks and edits below reach that run as
        // well.
        TakeBlanksAfter(to, last, rawEnd);
    } else {
        const auto caret = CaretAt(from);
        // Without shown text there is no run to type into.
        if (!caret) return std::nullopt;
        first = last = caret->first;
        rawStart = rawEnd = NodeOffset(first, caret->second);
    }
    // Every node the edit changes is where the text was read, or nothing changes.
    for (size_t run = first; run <= last; ++run) {
        const Run& r = runs_[run];
        const bool object = r.kind == Run::Kind::Object || r.kind == Run::Kind::Break;
        const size_t child = r.element ? ChildNow(*r.element, r.child) : 0;
        if ((r.kind == Run::Kind::Text && !NodeText(r)) ||
            (object && (child >= r.element->ChildCount() || !r.element->Child(child).element)))
            return std::nullopt;
    }
    std::u16string before;
    for (size_t run = first; run <= last; ++run)
        before += runs_[run].shown;

    // The kept whole text is dropped only once the edit is sure to go ahead.
    whole_.reset();
    // The elements around the new text stay, whatever the edit leaves in them; else those it empties go
    // too (never the body, which the text did not read as an element of its own).
    std::vector<const Element*> kept;
    for (const Element* element = runs_[first].element; keepAround && element; element = element->Parent())
        kept.push_back(element);
    std::vector<ComPtr<Element>> held;
    std::vector<Element*> emptied;
    if (!keepAround) emptied.push_back(runs_[first].element);
    // Changes the node and raw_ together; shown_ keeps the old lengths until Relay or Drop.
    const auto edit = [this](size_t run, size_t at, size_t count, std::u16string_view put) {
        Run& r = runs_[run];
        r.element->ReplaceChildText(ChildNow(*r.element, r.child), at, count, put);
        raw_.Add(run, put.size(), count);
    };
    // When the range goes on into later runs, the first node loses everything from rawStart on.
    const size_t firstRemoved = (first == last ? rawEnd : raw_.At(first)) - rawStart;
    edit(first, rawStart, firstRemoved, text);
    for (size_t run = first + 1; run <= last; ++run) {
        Run& r = runs_[run];
        // Hidden runs within the range match neither branch and keep their text.
        if (r.kind == Run::Kind::Text) {
            edit(run, 0, run == last ? rawEnd : raw_.At(run), u"");
            if (emptied.empty() || emptied.back() != r.element) emptied.push_back(r.element);
        } else if (r.kind == Run::Kind::Object || r.kind == Run::Kind::Break) {
            Element* parent = r.element;
            // Takes back the cuts that Shown counted: the one after a BR, or the two around an
            // object that stands apart.
            if (r.kind == Run::Kind::Break || r.apart) AddCut(run + 1, -1);
            if (r.apart) AddCut(run, -1);
            TakeOut(*parent, r.child, held);
            Drop(run);
            emptied.push_back(parent);
        }
    }
    // An element may already be out of the tree when its turn comes; `held` keeps it alive for the
    // test.
    for (Element* element : emptied)
        TakeOutEmptied(element, kept, held);

    // The text laid out again from the first run on, as far as the edit changes how it shows: past the
    // range, up to the first text that begins as it did. The edit may have taken the cut before the first
    // run with the element that made it.
    bool blank = BlankBefore(first);
    bool beyond = false;
    for (size_t run = first; run < runs_.size(); ++run) {
        Run& r = runs_[run];
        const bool entry = blank || r.cuts > 0;
        if (r.kind == Run::Kind::Text) {
            // This run begins as it did when last laid out, so neither it nor what follows can
            // show differently.
            if (run > last && entry == r.afterBlank) break;
            const std::u16string was = run > last ? r.shown : std::u16string();
            if (run == first) {
                blank = Relay(run, entry, rawStart, firstRemoved, text.size());
            } else if (run == last) {
                // The last node lost its first rawEnd characters and gained none.
                blank = Relay(run, entry, 0, rawEnd, 0);
            } else {
                // Nodes between were emptied, and those beyond the range have a new entry state,
                // so each is laid out whole.
                blank = Relay(run, entry, 0, 0, 0, true);
            }
            beyond = beyond || (run > last && was != r.shown);
        } else {
            blank = r.kind == Run::Kind::Object ? false : r.kind == Run::Kind::Break ? true : entry;
        }
    }
    std::u16string after;
    for (size_t run = first; run <= last; ++run)
        after += runs_[run].shown;
    // Replacing text by text that shows the same is no change, although the nodes were written.
    changed = beyond || after != before;
    // Counted through the layout, since new blanks may not show: with collapsing blanks, a space
    // typed after a space does not move the offset.
    return Start(first) + ShownBefore(first, rawStart + text.size());
}

}  // namespace platform
