/*
 * Implements the page's HTML elements: a tree of reference-counted nodes whose attributes and
 * members script reaches through COM interfaces. The tag picks a kind, and the kind decides which
 * interfaces an element answers for. Parsed nodes become elements in BuildNodes, are linked under
 * a parent and then announced to the document. That may run script, so code around such calls
 * holds what it still needs and looks positions up again. Memory is charged to an account, and a
 * refusal comes back as false or E_OUTOFMEMORY. A parent owns its children; parent_ is a bare
 * pointer, cleared when a child leaves.
 */
#include "platform/page/element.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/base/call_scope.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/gdi.h"
#include "platform/page/browser.h"
#include "platform/page/collection.h"
#include "platform/page/css.h"
#include "platform/page/document.h"
#include "platform/page/html_parser.h"
#include "platform/page/layout_view.h"
#include "platform/page/page_dispatch.h"
#include "platform/page/style.h"
#include "platform/page/url.h"
#include "platform/page/window.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// Dispids of attributes (and expandos) by their slot, and of the members of an OBJECT's control.
constexpr DISPID kAttributeDispidBase = 0x10000;
// Attribute slot 3 has dispid 0x10003, and member 5 of a hosted control 0x100005. Invoke compares
// with this larger base first, so the two ranges stay apart.
constexpr DISPID kObjectDispidBase = 0x100000;

// Expects the tag in capitals, as Element::Create stores it. FRAME and IFRAME share one kind, and
// a tag outside the table is Generic.
Element::Kind KindOf(std::u16string_view tag) {
    struct Entry {
        std::u16string_view tag;
        Element::Kind kind;
    };
    static constexpr std::array<Entry, 10> kKinds = {{
        {u"A", Element::Kind::Anchor},
        {u"FORM", Element::Kind::Form},
        {u"INPUT", Element::Kind::Input},
        {u"FRAME", Element::Kind::Frame},
        {u"IFRAME", Element::Kind::Frame},
        {u"FRAMESET", Element::Kind::FrameSet},
        {u"OBJECT", Element::Kind::Object},
        {u"SCRIPT", Element::Kind::Script},
        {u"STYLE", Element::Kind::Style},
        {u"LINK", Element::Kind::Link},
    }};
    for (const Entry& entry : kKinds) {
        if (entry.tag == tag) return entry.kind;
    }
    return Element::Kind::Generic;
}

// The tags whose start and end break the line in rendered text. TR is among them but TD is not, so
// the rows of a table come out as lines while the cells of a row stay on one.
bool IsBlockElement(std::u16string_view tag) {
    static constexpr std::array<std::u16string_view, 22> kBlocks = {
        u"ADDRESS", u"BLOCKQUOTE", u"BODY", u"CENTER", u"DD", u"DIV", u"DL", u"DT", u"FORM", u"H1", u"H2",
        u"H3",      u"H4",         u"H5",   u"H6",     u"HR", u"LI",  u"OL", u"P",  u"PRE",  u"TR", u"UL"};
    return std::find(kBlocks.begin(), kBlocks.end(), tag) != kBlocks.end();
}

// The elements that FormControls collects. SubmissionUrl narrows them further to those whose value
// is sent.
bool IsFormControl(std::u16string_view tag) {
    return tag == u"INPUT" || tag == u"SELECT" || tag == u"TEXTAREA" || tag == u"BUTTON";
}

// A name or value of a submitted form, as application/x-www-form-urlencoded writes it: UTF-8, blanks as
// "+", every byte but letters, digits and "*-._" as "%XX".
std::u16string FormEncoded(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string encoded;
    // Works on bytes, so one character may give several escapes: "a b&é" becomes "a+b%26%C3%A9".
    for (const char byte : ToUtf8(text)) {
        // Unsigned, because a byte from 0x80 up may be negative as a char, and the shift below
        // would then index outside kHex.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            encoded += static_cast<char16_t>(c);
        } else if (c == ' ') {
            encoded += u'+';
        } else {
            encoded += {u'%', static_cast<char16_t>(kHex[c >> 4]), static_cast<char16_t>(kHex[c & 15])};
        }
    }
    return encoded;
}

// The no-break space is left out on purpose of the text rules: TextRenderer keeps it as a
// character, and AppendEscaped writes it as an entity.
bool IsHtmlBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

// The flag picks the set of escapes. Angle brackets are escaped only in text and the double quote
// only in an attribute's value, while the ampersand and the no-break space are escaped in both. So
// a<b changes in text but stays as it is in an attribute.
void AppendEscaped(std::u16string& out, std::u16string_view text, bool attribute) {
    // Text between the characters that are escaped goes out in runs.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::u16string_view entity;
        switch (text[i]) {
            case u'&':
                entity = u"&amp;";
                break;
            case u'<':
                if (!attribute) entity = u"&lt;";
                break;
            case u'>':
                if (!attribute) entity = u"&gt;";
                break;
            case u'"':
                if (attribute) entity = u"&quot;";
                break;
            case u'\u00A0':
                entity = u"&nbsp;";
                break;
            default:
                break;
        }
        if (entity.empty()) continue;
        out.append(text.substr(run, i - run));
        out.append(entity);
        // run is the first character not written yet, here the one after the character just
        // replaced.
        run = i + 1;
    }
    // The rest after the last escape, or the whole text when nothing needed one.
    out.append(text.substr(run));
}

// Builds rendered text: runs of blanks become one space, blanks at line starts and ends vanish, and
// block boundaries become at most one line break.
class TextRenderer {
public:
    // A blank is only noted, and written when a visible character follows. So a text of two words
    // with blanks before, between and after them comes out as the words with one space between.
    void Text(std::u16string_view text) {
        for (char16_t c : text) {
            if (IsHtmlBlank(c)) {
                pendingSpace_ = true;
                continue;
            }
            Flush();
            out_ += c;
        }
    }
    // Boundaries in a row set the same flag, so the end of one DIV and the start of the next give
    // one line break. A blank waiting before the boundary would end the line, so it is dropped.
    void BlockBoundary() {
        pendingBreak_ = true;
        pendingSpace_ = false;
    }
    // Written at once, even at a line start, so two BRs in a row leave an empty line. A block
    // break still waiting is absorbed into this one.
    void LineBreak() {
        pendingBreak_ = false;
        pendingSpace_ = false;
        out_ += u"\r\n";
    }
    // Moves the text out, so the renderer is spent afterwards. A blank or block break still
    // waiting is not written.
    std::u16string Take() { return std::move(out_); }

private:
    bool AtLineStart() const { return out_.empty() || out_.back() == u'\n'; }
    // Called just before a visible character. A waiting break wins over a waiting space, and at a
    // line start neither is written.
    void Flush() {
        if (pendingBreak_ && !AtLineStart()) {
            out_ += u"\r\n";
        } else if (pendingSpace_ && !AtLineStart()) {
            out_ += u' ';
        }
        pendingBreak_ = false;
        pendingSpace_ = false;
    }

    std::u16string out_;
    bool pendingSpace_ = false;
    bool pendingBreak_ = false;
};

// Walks the nodes below `root` in document order with a stack of its own, not the call stack: script may
// nest elements far deeper than any page the parser makes. `enter` (parent, node) is called for each node
// as it is reached and answers whether to go into an element's children; `leave` (element) is called for
// each element gone into once its children are done.
template <typename Enter, typename Leave>
void WalkBelow(const Element& root, Enter&& enter, Leave&& leave) {
    struct Level {
        const Element* element;
        size_t next;
    };
    // The levels hold bare pointers and the loop keeps a reference to a child list, so the
    // callbacks must not change the tree.
    std::vector<Level> stack{{&root, 0}};
    while (!stack.empty()) {
        const Element& element = *stack.back().element;
        const std::vector<Element::Node>& children = element.Children();
        if (stack.back().next == children.size()) {
            stack.pop_back();
            // The root gets no leave call: once its level is popped the stack is empty. Callers
            // that need the root's own end tag or boundary add it themselves.
            if (!stack.empty()) leave(element);
            continue;
        }
        // The index moves on before the child's level is pushed, so that coming back to this level
        // continues with the next sibling.
        const Element::Node& child = children[stack.back().next++];
        if (enter(element, child) && child.element) stack.push_back({child.element.Get(), 0});
    }
}

// A block element marks a boundary both when it is entered and when it is left. Text "a", a DIV
// holding "b" and then text "c" therefore give three lines.
void Render(const Element& element, TextRenderer& renderer) {
    WalkBelow(
        element,
        [&renderer](const Element&, const Element::Node& child) {
            if (!child.element) {
                renderer.Text(child.text);
                return false;
            }
            const std::u16string& tag = child.element->Tag();
            // Their text is not part of what the page shows in its body, so the walk does not go
            // into them.
            if (tag == u"SCRIPT" || tag == u"STYLE" || tag == u"TITLE") return false;
            if (tag == u"BR") {
                renderer.LineBreak();
                return false;
            }
            if (IsBlockElement(tag)) renderer.BlockBoundary();
            return true;
        },
        [&renderer](const Element& left) {
            if (IsBlockElement(left.Tag())) renderer.BlockBoundary();
        });
}

}  // namespace

// Elements without content: no end tag is written for them, and setting their inner HTML or text
// through script is refused. The tag must be in capitals.
bool IsVoidElement(std::u16string_view tag) {
    static constexpr std::array<std::u16string_view, 11> kVoid = {
        u"AREA", u"BASE", u"BR", u"COL", u"FRAME", u"HR", u"IMG", u"INPUT", u"LINK", u"META", u"PARAM"};
    return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

// The tag is brought to capitals here, which the tag tables and comparisons in this code count on.
ComPtr<Element> Element::Create(Document& owner, std::u16string_view tag) {
    ComPtr<Element> element;
    element.Attach(new Element(owner, ToUpper(tag)));
    return element;
}

// The document is held weakly, so an element that script keeps may outlive it. That is why
// owner_.Get() can answer null and is tested before use.
Element::Element(Document& owner, std::u16string tag)
    : tag_(std::move(tag)), kind_(KindOf(tag_)), owner_(owner.Weak()), held_(owner.Memory()) {
    // For other kinds the state starts out empty, which get_readyState answers as "complete".
    if (kind_ == Kind::Script) readyState_ = u"uninitialized";
    // Made only where its road asked the account first, or for the client's own pages.
    held_.Force(OwnBytes(tag_));
}

// What an element costs before attributes and children: the object, its node in the parent's list,
// the text of its tag, and an allowance for laying it out.
size_t Element::OwnBytes(std::u16string_view tag) {
    return sizeof(Element) + sizeof(Node) + TextBytes(tag.size()) + kLaidOutElementBytes;
}

// The value's bytes are halved into UTF-16 characters of two bytes each: 20 bytes of text count as
// 10 characters on top of the name's.
size_t Element::SlotBytes(std::u16string_view name, const VARIANT& value) {
    return AttributeBytes(name.size() + VariantTextBytes(value) / 2);
}

// Works from the length alone, so an attribute can be priced from the parser's output before any
// slot exists.
size_t Element::AttributeBytes(size_t chars) {
    return sizeof(AttributeSlot) + TextBytes(chars) + chars * kLaidOutAttributeCharBytes;
}

size_t Element::SheetBytes(size_t chars) { return TextBytes(chars) + chars * kLaidOutSheetCharBytes; }

size_t Element::TextNodeBytes(std::u16string_view text) {
    // A run is an unbroken stretch of blanks or of other characters, so "two words" has three.
    // Text broken into many short words thus counts for more than one long word of the same
    // length.
    size_t runs = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (i == 0 || IsHtmlBlank(text[i]) != IsHtmlBlank(text[i - 1])) ++runs;
    return sizeof(Node) + TextBytes(text.size()) + text.size() * kLaidOutCharBytes + runs * kLaidOutRunBytes;
}

// The sum BuildAllNodes asks about before it makes anything. It calls itself for children, so its
// depth is that of the parsed tree.
size_t Element::ParsedBytes(const std::vector<ParsedNode>& nodes) {
    size_t bytes = 0;
    for (const ParsedNode& node : nodes) {
        if (node.isText) {
            bytes += TextNodeBytes(node.text);
            continue;
        }
        bytes += OwnBytes(node.tag) + ParsedBytes(node.children);
        for (const auto& [name, value] : node.attributes)
            bytes += AttributeBytes(name.size() + value.size());
    }
    return bytes;
}

// A rough check on the raw text, made before the work of parsing it. Each "<" is counted as an
// element, end tags included, so a B element with its end tag counts twice. Without an account
// there is no limit.
bool Element::MayHoldHtml(std::u16string_view html) {
    const size_t elements = static_cast<size_t>(std::count(html.begin(), html.end(), u'<'));
    return !held_.Account() || held_.Account()->Allows(TextNodeBytes(html) + elements * OwnBytes(u""));
}

Element::~Element() {
    // Freed without recursion, however deep a tree script built: a child that only this element holds gives
    // up its own children before it goes, so no element's destructor frees more than itself.
    std::vector<ComPtr<Element>> going;
    const auto takeChildren = [&going](Element& element) {
        for (Node& child : element.Nodes()) {
            if (!child.element) continue;
            // The child may live on in the hands of script and must not point back at a parent
            // that is gone.
            child.element->parent_ = nullptr;
            going.push_back(std::move(child.element));
        }
        element.Nodes().clear();
    };
    takeChildren(*this);
    while (!going.empty()) {
        // Moved out and popped first, because takeChildren pushes onto the same vector.
        const ComPtr<Element> element = std::move(going.back());
        going.pop_back();
        // A child that someone else also holds keeps its own subtree; only the link to its parent
        // was cut.
        if (element->refs_.IsOnly()) takeChildren(*element);
    }
}

uint32_t Element::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

// Null both for a null pointer and for an object of another class, so appendChild and removeChild
// need a single test to refuse either.
Element* Element::FromNode(IHTMLDOMNode* node) { return dynamic_cast<Element*>(node); }
Element* Element::FromElement(IHTMLElement* element) { return dynamic_cast<Element*>(element); }

// The class inherits the interfaces of every kind, so this test keeps a DIV from passing for a
// form. An interface not named here is let through, and QueryInterface decides about it.
bool Element::Answers(const IID& iid) const {
    if (iid == IHTMLAnchorElement::kIid) return kind_ == Kind::Anchor;
    if (iid == IHTMLFormElement::kIid) return kind_ == Kind::Form;
    if (iid == IHTMLInputElement::kIid) return kind_ == Kind::Input;
    if (iid == IHTMLFrameBase::kIid || iid == IHTMLFrameBase2::kIid) return kind_ == Kind::Frame;
    if (iid == IHTMLFrameSetElement::kIid) return kind_ == Kind::FrameSet;
    if (iid == IHTMLObjectElement::kIid) return kind_ == Kind::Object;
    return true;
}

HRESULT Element::QueryInterface(const IID& iid, void** object) {
    void* found = nullptr;
    // COM tells objects apart by their IUnknown pointer, so that query must give the same one each
    // time; the IHTMLElement base stands for it.
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || iid == IHTMLElement::kIid) {
        found = static_cast<IHTMLElement*>(this);
    } else if (iid == IDispatchEx::kIid) {
        found = static_cast<IDispatchEx*>(this);
    } else if (!Answers(iid)) {
        found = nullptr;
    } else if (iid == IHTMLElement2::kIid) {
        found = static_cast<IHTMLElement2*>(this);
    } else if (iid == IHTMLDOMNode::kIid) {
        found = static_cast<IHTMLDOMNode*>(this);
    } else if (iid == IHTMLAnchorElement::kIid) {
        found = static_cast<IHTMLAnchorElement*>(this);
    } else if (iid == IHTMLFormElement::kIid) {
        found = static_cast<IHTMLFormElement*>(this);
    } else if (iid == IHTMLInputElement::kIid) {
        found = static_cast<IHTMLInputElement*>(this);
    } else if (iid == IHTMLFrameBase::kIid) {
        found = static_cast<IHTMLFrameBase*>(this);
    } else if (iid == IHTMLFrameBase2::kIid) {
        found = static_cast<IHTMLFrameBase2*>(this);
    } else if (iid == IHTMLFrameSetElement::kIid) {
        found = static_cast<IHTMLFrameSetElement*>(this);
    } else if (iid == IHTMLObjectElement::kIid) {
        found = static_cast<IHTMLObjectElement*>(this);
    }
    return AnswerQuery(found, static_cast<IHTMLElement*>(this), object);
}

// ---- Tree ----

std::vector<Element*> Element::Descendants() {
    // Gives the elements below this one, in document order and without itself. The list holds bare
    // pointers, good only until the tree changes.
    std::vector<Element*> out;
    std::vector<Element*> stack{this};
    while (!stack.empty()) {
        Element* element = stack.back();
        stack.pop_back();
        if (element != this) out.push_back(element);
        // Children are pushed last to first, so the first child comes off the stack next, ahead of
        // its siblings, and its own subtree is finished before theirs.
        for (auto child = element->Nodes().rbegin(); child != element->Nodes().rend(); ++child) {
            if (child->element) stack.push_back(child->element.Get());
        }
    }
    return out;
}

Element* Element::FindById(std::u16string_view id) {
    // The walk of Descendants, without its list: a lookup by id reads every element of a page, so each
    // element costs only a look at its attributes' names, and the stack is allocated once for most pages.
    std::vector<Element*> stack;
    stack.reserve(64);
    // Unlike Descendants, the search includes the element it starts from.
    stack.push_back(this);
    while (!stack.empty()) {
        Element* element = stack.back();
        stack.pop_back();
        // The id as Id() reads it (the first attribute named so in any case), without a copy when it is text.
        const AttributeSlot* slot = nullptr;
        for (const AttributeSlot& candidate : element->attributes_) {
            const std::u16string& name = candidate.name;
            // The usual small-letter spelling is compared directly; another spelling goes through
            // EqualsNoCase.
            if (name.size() == 2 && ((name[0] == u'i' && name[1] == u'd') || EqualsNoCase(name, u"id"))) {
                slot = &candidate;
                break;
            }
        }
        // An element without an id counts as having an empty one, so a search for empty text finds
        // it.
        if (!slot || !slot->present) {
            if (id.empty()) return element;
        } else if (slot->value.vt() == VT_BSTR ? slot->value.bstrVal().Text() == id
                                               : TextOf(slot->value) == id) {
            return element;
        }
        for (auto child = element->Nodes().rbegin(); child != element->Nodes().rend(); ++child) {
            if (Element* below = child->element.Get()) stack.push_back(below);
        }
    }
    return nullptr;
}

// Climbs to the top of the tree and compares it with the document's root element, so the cost
// grows with depth. False for a subtree not inserted yet and when the document is gone. Callers
// use owner_.Get() without a test after a true answer.
bool Element::IsConnected() const {
    const Element* root = this;
    while (root->parent_)
        root = root->parent_;
    const Document* owner = owner_.Get();
    return owner && owner->DocumentElement() == root;
}

void Element::InsertChild(size_t position, ComPtr<Element> child) {
    if (Element* oldParent = child->parent_) {
        const auto found = std::find_if(oldParent->Nodes().begin(), oldParent->Nodes().end(),
                                        [&](const Node& node) { return node.element == child; });
        const size_t oldPosition = static_cast<size_t>(found - oldParent->Nodes().begin());
        // Taking the child out of this same parent shifts the later ones down. In A B C D, moving
        // B from 1 to position 3 makes the position 2, and the result is A C B D.
        if (oldParent == this && oldPosition < position) --position;
        oldParent->DetachChild(oldPosition);
        // Taking it out ran the unload handlers of its frames: where their script put it, it stays.
        if (child->parent_) return;
    }
    if (Document* owner = owner_.Get()) child->owner_ = owner->Weak();
    child->parent_ = this;
    // Taken now, because the next statement moves the pointer into the new node; the element
    // itself stays where it is.
    Element& inserted = *child;
    // The position is cut to the present count, since script run while the child was taken out may
    // have removed siblings.
    Nodes().insert(Nodes().begin() + static_cast<std::ptrdiff_t>(std::min(position, Nodes().size())),
                   Node{std::move(child), {}});
    // Announced once the child is in its place, so that whatever the document runs finds it there.
    // NotifyChanged then tests the connection afresh.
    if (IsConnected()) owner_.Get()->OnConnected(inserted, Document::Scripts::Queue);
    NotifyChanged();
}

void Element::DetachChild(size_t position) {
    ComPtr<Element> child = Child(position).element;  // kept alive until it is out
    // Null for a text node, which has no frames to unload and no parent pointer to clear.
    if (child && child->IsConnected()) {
        owner_.Get()->OnDisconnected(*child);
        // The unload handlers of its frames ran script, which may have changed these children: the child is
        // looked for again, and when that script took it out already, nothing is left to do.
        if (position >= ChildCount() || Child(position).element != child) {
            const std::vector<Node>& nodes = Nodes();
            const auto found = std::find_if(nodes.begin(), nodes.end(),
                                            [&](const Node& node) { return node.element == child; });
            if (found == nodes.end()) return;
            position = static_cast<size_t>(found - nodes.begin());
        }
    }
    // Text is charged to the element that holds it and is given back here. A child element carries
    // its own charge with it.
    if (!child) held_.Give(TextNodeBytes(children_[Slot(position)].text));
    // The gap moves to the child, shifting only the children between, and takes the child in.
    const auto at = [this](size_t index) { return children_.begin() + static_cast<std::ptrdiff_t>(index); };
    // Removed children leave a gap of empty nodes that Nodes() closes later. In A B C D E, taking
    // out C leaves a gap at 2; taking out E, now at 3, moves D to 2 and leaves a gap of two at 3.
    if (gapSize_ == 0) gapAt_ = position;
    if (position >= gapAt_) {
        std::move(at(gapAt_ + gapSize_), at(position + gapSize_), at(gapAt_));
        // The emptied node drops the list's reference, while the local pointer still holds the
        // child for the steps below.
        children_[position + gapSize_] = Node{};
    } else {
        std::move_backward(at(position + 1), at(gapAt_), at(gapAt_ + gapSize_));
        children_[position] = Node{};
    }
    gapAt_ = position;
    ++gapSize_;
    if (child) child->parent_ = nullptr;
    NotifyChanged();
}

// Closes the gap that DetachChild leaves and returns a plain vector. Although const, it may shift
// nodes, so an iterator or raw index taken while a gap is open does not hold after this call.
std::vector<Element::Node>& Element::Nodes() const {
    if (gapSize_ > 0) {
        const auto gap = children_.begin() + static_cast<std::ptrdiff_t>(gapAt_);
        children_.erase(gap, gap + static_cast<std::ptrdiff_t>(gapSize_));
        gapSize_ = 0;
    }
    return children_;
}

void Element::AppendChild(ComPtr<Element> child) { InsertChild(Nodes().size(), std::move(child)); }

// Charges the account before storing, so false leaves the element as it was. No change is reported
// here; SetInnerText does that once after its last line.
bool Element::AppendText(std::u16string_view text) {
    if (!held_.Take(TextNodeBytes(text))) return false;
    Nodes().push_back(Node{nullptr, std::u16string(text)});
    return true;
}

bool Element::ReplaceChildText(size_t child, size_t at, size_t count, std::u16string_view text) {
    if (child >= ChildCount() || Child(child).element) return false;
    std::u16string& own = children_[Slot(child)].text;
    // A position past the end becomes the end: 9 in a text of 5 characters means 5, and the count
    // to replace is then cut to 0, so the new text is appended.
    at = std::min(at, own.size());
    // Worked out on a copy, so that a refused charge leaves the old text untouched.
    std::u16string replaced = own;
    replaced.replace(at, std::min(count, own.size() - at), text);
    if (!held_.Replace(TextNodeBytes(own), TextNodeBytes(replaced))) return false;
    own = std::move(replaced);
    NotifyChanged();
    return true;
}

// Goes from the last child back, so that no others need to shift. The count is read again each
// round, because unload handlers may add or remove children.
void Element::RemoveChildren() {
    while (ChildCount() > 0)
        DetachChild(ChildCount() - 1);
}

// Makes the nodes but does not link them to a parent. The flag turns true when the account refuses
// and is shared by all levels of the recursion, so one refusal stops the whole build; what was
// made until then is still returned.
std::vector<Element::Node> Element::BuildNodes(const std::vector<ParsedNode>& parsed, bool& cut) {
    std::vector<Node> nodes;
    Document* owner = owner_.Get();
    if (!owner) return nodes;
    const std::shared_ptr<MemoryAccount>& account = owner->Memory();
    for (const ParsedNode& node : parsed) {
        if (cut) break;
        if (node.isText) {
            // The charge goes to this element, so the method must be called on the one that will
            // hold the nodes.
            if (!held_.Take(TextNodeBytes(node.text))) {
                cut = true;
                break;
            }
            nodes.push_back(Node{nullptr, node.text});
            continue;
        }
        size_t own = OwnBytes(node.tag);
        for (const auto& [name, value] : node.attributes)
            own += AttributeBytes(name.size() + value.size());
        // Asked here because Create charges the account without being able to refuse. The
        // attributes are priced together with the element, before it is made.
        if (account && !account->Allows(own)) {
            cut = true;
            break;
        }
        ComPtr<Element> element = Create(*owner, node.tag);
        for (const auto& [name, value] : node.attributes)
            element->SetAttribute(name, value);
        // Goes back through BuildNodes for the children, so the depth of the calls follows that of
        // the parsed tree.
        element->AppendParsed(node.children, cut);
        nodes.push_back(Node{std::move(element), {}});
    }
    return nodes;
}

// All or nothing, where AppendParsed keeps what fitted. The caller can therefore build first and
// remove the old content only once it has the new.
std::optional<std::vector<Element::Node>> Element::BuildAllNodes(const std::vector<ParsedNode>& parsed) {
    const Document* owner = owner_.Get();
    if (owner && owner->Memory() && !owner->Memory()->Allows(ParsedBytes(parsed))) return std::nullopt;
    bool cut = false;
    std::vector<Node> nodes = BuildNodes(parsed, cut);
    if (!cut) return nodes;
    // Nothing else takes from the account meanwhile; should it refuse after all, nothing is kept.
    for (const Node& node : nodes)
        if (!node.element) held_.Give(TextNodeBytes(node.text));
    return std::nullopt;
}

// Leaves out the flag for callers that have no use for it: content too large for the account keeps
// the part that fitted.
void Element::AppendParsed(const std::vector<ParsedNode>& nodes) {
    bool cut = false;
    AppendParsed(nodes, cut);
}

void Element::AppendParsed(const std::vector<ParsedNode>& nodes, bool& cut) {
    for (Node& node : BuildNodes(nodes, cut)) {
        // Only links the nodes in; telling the document about them is left to the caller.
        if (node.element) node.element->parent_ = this;
        Nodes().push_back(std::move(node));
    }
}

// ---- Attributes ----

Element::AttributeSlot* Element::FindSlot(std::u16string_view name) {
    // Compares without regard to case and also finds the slot of a removed attribute, so callers
    // must test present. The pointer holds until a new slot is added.
    for (AttributeSlot& slot : attributes_) {
        if (EqualsNoCase(slot.name, name)) return &slot;
    }
    return nullptr;
}

const Element::AttributeSlot* Element::FindSlot(std::u16string_view name) const {
    return const_cast<Element*>(this)->FindSlot(name);
}

bool Element::SetAttributeValue(std::u16string_view name, VARIANT value) {
    AttributeSlot* slot = FindSlot(name);
    // A slot stays once made (its dispid with it), and what it holds counts with it.
    const size_t from = slot ? SlotBytes(slot->name, slot->value) : 0;
    // A slot keeps the spelling it was made with: setting "ID" where the slot is named "id"
    // changes its value, not its name.
    const size_t to = SlotBytes(slot ? slot->name : name, value);
    if (!held_.Replace(from, to)) return false;
    // Once a Style object exists it speaks for the attribute, so it has to accept the new
    // declarations first. If it refuses, the charge made above is undone: growth is given back,
    // and a reduction is taken again.
    if (style_ && EqualsNoCase(name, u"style") && !style_->Replace(CssDeclarations::Parse(TextOf(value)))) {
        if (to > from) held_.Give(to - from);
        if (from > to) held_.Force(from - to);
        return false;
    }
    if (!slot) {
        // New slots go at the end, since an attribute's dispid is its index and the others must
        // keep theirs.
        attributes_.push_back(AttributeSlot{std::u16string(name), VARIANT(), false});
        slot = &attributes_.back();
    }
    slot->value = std::move(value);
    slot->present = true;
    NotifyChanged();
    return true;
}

std::vector<std::pair<std::u16string, std::u16string>> Element::Attributes() const {
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    bool hasStyle = false;
    for (const AttributeSlot& slot : attributes_) {
        if (!slot.present) continue;
        // Read from the slot itself, as Attribute would find it (names are one slot each, in any case).
        const bool style = EqualsNoCase(slot.name, u"style");
        hasStyle = hasStyle || style;
        attributes.emplace_back(slot.name,
                                style && style_ ? style_->Declarations().ToText() : TextOf(slot.value));
    }
    // A style that script gave an element written without one is the element's style all the same.
    if (!hasStyle && style_) {
        std::u16string declarations = style_->Declarations().ToText();
        // Asking for the style through get_style already creates a Style object, so an empty one
        // must not show up as an attribute.
        if (!declarations.empty()) attributes.emplace_back(u"style", std::move(declarations));
    }
    return attributes;
}

// An element outside the page has no effect on what is shown, so its changes go unreported;
// InsertChild reports once when the element goes in.
void Element::NotifyChanged() const {
    if (IsConnected()) owner_.Get()->NotifyChanged();
}

std::optional<std::u16string> Element::Attribute(std::u16string_view name) const {
    // Once there is a Style object the answer is its present text, even where no slot was written.
    // It may then be empty text but not nullopt.
    if (style_ && EqualsNoCase(name, u"style")) return style_->Declarations().ToText();
    const AttributeSlot* slot = FindSlot(name);
    // Absent is kept apart from empty, which matters for attributes that count by being there,
    // such as disabled and checked in SubmissionUrl.
    if (!slot || !slot->present) return std::nullopt;
    return TextOf(slot->value);
}

bool Element::SetAttribute(std::u16string_view name, std::u16string_view value) {
    return SetAttributeValue(name, VARIANT(BSTR(value)));
}

// Here the difference is lost: an absent attribute reads as empty text, which is what the
// properties built on this method give to script.
HRESULT Element::GetTextAttribute(std::u16string_view name, BSTR* value) const {
    return PutText(value, Attribute(name).value_or(u""));
}

HRESULT Element::PutTextAttribute(std::u16string_view name, const BSTR& value) {
    return SetAttribute(name, value.Text()) ? S_OK : E_OUTOFMEMORY;
}

// ---- HTML and text ----

void Element::AppendHtml(std::u16string& out) const {
    WalkBelow(
        *this,
        [&out](const Element& parent, const Node& child) {
            if (!child.element) {
                // HTML reads the content of these two without decoding entities, so it must be
                // written as it stands to mean the same when parsed again.
                if (parent.tag_ == u"SCRIPT" || parent.tag_ == u"STYLE") {
                    out += child.text;
                } else {
                    AppendEscaped(out, child.text, false);
                }
                return false;
            }
            child.element->AppendStartTag(out);
            // A void element is not gone into, so the walk makes no leave call for it and no end
            // tag is written.
            return !IsVoidElement(child.element->tag_);
        },
        [&out](const Element& element) {
            out += u"</";
            out += element.tag_;
            out += u'>';
        });
}

void Element::AppendStartTag(std::u16string& out) const {
    out += u'<';
    out += tag_;
    for (const AttributeSlot& slot : attributes_) {
        if (!slot.present) continue;
        out += u' ';
        out += slot.name;
        out += u"=\"";
        // Names are one slot each: the slot holds what Attribute finds by its name.
        if (style_ && EqualsNoCase(slot.name, u"style")) {
            AppendEscaped(out, style_->Declarations().ToText(), true);
        } else if (slot.value.vt() == VT_BSTR) {
            // Text is escaped straight from the slot, without the copy that TextOf would make for
            // a value of another type.
            AppendEscaped(out, slot.value.bstrVal().Text(), true);
        } else {
            AppendEscaped(out, TextOf(slot.value), true);
        }
        out += u'"';
    }
    out += u'>';
}

std::u16string Element::InnerHtml() const {
    std::u16string out;
    AppendHtml(out);
    return out;
}

std::u16string Element::OuterHtml() const {
    // The element as the only child of a scratch parent of its own.
    std::u16string out = u"<" + tag_;
    for (const AttributeSlot& slot : attributes_) {
        if (!slot.present) continue;
        out += u" " + slot.name + u"=\"";
        AppendEscaped(out, Attribute(slot.name).value_or(u""), true);
        out += u"\"";
    }
    out += u">";
    if (IsVoidElement(tag_)) return out;
    // AppendHtml writes only what lies below the element, so its own tags are added around it
    // here.
    AppendHtml(out);
    return out + u"</" + tag_ + u">";
}

// The estimate comes first, so that text far too large is refused without being parsed. False
// leaves the old content in place.
bool Element::SetInnerHtml(std::u16string_view html) {
    return MayHoldHtml(html) && SetInnerNodes(ParseHtmlFragment(html));
}

HRESULT Element::PutInnerNodes(const std::vector<ParsedNode>& nodes) {
    if (IsVoidElement(tag_)) return E_INVALIDARG;
    return SetInnerNodes(nodes) ? S_OK : E_OUTOFMEMORY;
}

bool Element::SetInnerNodes(const std::vector<ParsedNode>& parsed) {
    // Made before the old content goes: its frames' unload handlers run script, which may free what the
    // caller built the nodes in.
    std::optional<std::vector<Node>> built = BuildAllNodes(parsed);
    if (!built) return false;
    std::vector<Node>& nodes = *built;
    RemoveChildren();
    for (Node& node : nodes) {
        if (node.element) node.element->parent_ = this;
        // Copied rather than moved: the loop below goes through the same nodes again, and its
        // references keep each element alive even if script takes it out meanwhile.
        Nodes().push_back(node);
    }
    if (!IsConnected()) return true;
    // Each frame's page loads as its element goes in, and its script may put a new page in place of this
    // one (document.close), which the window then lets go of: the document stays for the rest, which it
    // leaves alone since it is no longer on show.
    const CallHold owner(owner_.Get());
    for (Node& node : nodes) {
        // Scripts that arrive this way are skipped, while an element put in through InsertChild
        // has its scripts queued.
        if (node.element) owner->OnConnected(*node.element, Document::Scripts::Skip);
    }
    NotifyChanged();
    return true;
}

std::u16string Element::InnerText() const {
    TextRenderer renderer;
    Render(*this, renderer);
    return renderer.Take();
}

bool Element::SetInnerText(std::u16string_view text) {
    // Its lines, and a BR between each two.
    const auto breaks = static_cast<size_t>(std::count(text.begin(), text.end(), u'\n'));
    // Asked before the old content is removed, so a refusal leaves it in place. Each line break is
    // priced as one BR with its node.
    if (held_.Account() &&
        !held_.Account()->Allows(TextNodeBytes(text) + breaks * (sizeof(Node) + OwnBytes(u"BR"))))
        return false;
    RemoveChildren();
    Document* owner = owner_.Get();
    size_t start = 0;
    // For "a\nb" the loop adds a, a BR and b. For "a\n" it adds a and a BR, then runs once more at
    // the end of the text, where the empty line adds nothing.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view line = text.substr(start, end - start);
        // Lines may end in CR LF, as InnerText writes them, and the CR must not stay behind in the
        // text.
        if (line.ends_with(u'\r')) line.remove_suffix(1);
        if (!line.empty()) AppendText(line);
        if (end < text.size() && owner) {
            ComPtr<Element> br = Create(*owner, u"BR");
            br->parent_ = this;
            Nodes().push_back(Node{std::move(br), {}});
        }
        start = end + 1;
    }
    NotifyChanged();
    return true;
}

std::u16string Element::TextContent() const {
    std::u16string text;
    WalkBelow(
        *this,
        [&text](const Element&, const Node& child) {
            // A node with an element has empty text, so this adds something for text nodes only.
            // Answering true for a text node does no harm, since the walk goes only into elements.
            text += child.text;
            return true;
        },
        [](const Element&) {});
    return text;
}

// The name under which the browser's record shows an element: a DIV with the id menu is
// "DIV#menu".
std::u16string Element::Describe() const {
    const std::u16string id = Id();
    return id.empty() ? tag_ : tag_ + u"#" + id;
}

Style& Element::InlineStyle() {
    // Made when first asked for, from the attribute's text if it has one. From then on the Style
    // object holds the truth about the attribute, until removeAttribute drops it.
    if (!style_) {
        const AttributeSlot* slot = FindSlot(u"style");
        style_ = Style::Create(
            slot && slot->present ? CssDeclarations::Parse(TextOf(slot->value)) : CssDeclarations(),
            held_.Account());
        // The handler holds the element weakly, because script may keep the Style after the
        // element is gone.
        style_->SetChangeHandler([self = Weak()] {
            if (const Element* element = self.Get()) element->NotifyChanged();
        });
    }
    return *style_;
}

StyleSheet* Element::Sheet() {
    if (kind_ != Kind::Style && kind_ != Kind::Link) return nullptr;
    // Parsed when first asked for and kept until SetSheetText drops it. The rules of a STYLE come
    // from its own text, those of a LINK from the text set by SetSheetText, which counts as empty
    // until then.
    if (!sheet_) {
        std::u16string text = kind_ == Kind::Style ? TextContent() : sheetText_.value_or(u"");
        // The rules take about what their text does; a sheet past the account has none.
        if (held_.Account() && !held_.Account()->Allows(TextBytes(text.size()))) text.clear();
        sheet_ = StyleSheet::Create(kind_ == Kind::Link ? Attribute(u"href").value_or(u"") : u"", text,
                                    held_.Account());
    }
    return sheet_.Get();
}

void Element::SetContentWindow(ComPtr<Window> window) { contentWindow_ = std::move(window); }

void Element::SetHostedObject(IDispatch* object) {
    hostedObject_ = object;
    // The layout may have placed the element before its control existed; the place remembered then
    // is applied now.
    if (objectPlace_) PlaceObject(objectPlace_->position, objectPlace_->clip);
}

void Element::PlaceObject(const RECT& position, const RECT& clip) {
    // Remembered before the control is looked for, so that one set later can still be put in its
    // place.
    objectPlace_ = ObjectPlace{position, clip};
    ComPtr<IOleInPlaceObject> inPlace;
    if (!hostedObject_ || FAILED(QueryInterfaceTo(hostedObject_.Get(), &inPlace))) return;
    (void)inPlace->SetObjectRects(position, clip);
    // The controls' windows all live in the tab window, not in their frames' windows as they would in a
    // browser whose frames are windows: what a frame cuts off the window is cut off here.
    HWND window = nullptr;
    if (FAILED(inPlace->GetWindow(&window)) || !window) return;
    // The clip needs no region when it covers the whole place, or when the place is empty.
    const bool whole = position == clip || IsRectEmpty(position);
    // A region is given in the window's own coordinates: with position.left 100 and clip.left 120
    // it starts at 20. Null lifts a clip set earlier. The system owns the region after this call,
    // so it is not deleted here.
    SetWindowRgn(window,
                 whole ? nullptr
                       : CreateRectRgn(clip.left - position.left, clip.top - position.top,
                                       clip.right - position.left, clip.bottom - position.top),
                 false);
}

bool Element::SetSheetText(std::u16string text) {
    const size_t from = sheetText_ ? SheetBytes(sheetText_->size()) : 0;
    const bool kept = held_.Replace(from, SheetBytes(text.size()));
    // A refused text does not bring the old one back: its charge is returned and the sheet ends up
    // empty, with false for the caller.
    if (!kept) {
        held_.Give(from);
        text.clear();
    }
    sheetText_ = std::move(text);
    // The parsed rules belong to the old text; Sheet() makes new ones when next asked.
    sheet_.Reset();
    NotifyChanged();
    return kept;
}

// In page order, and at any depth below the form. The list holds references, so its elements stay
// valid if the tree changes while it is used.
std::vector<ComPtr<Element>> Element::FormControls() {
    std::vector<ComPtr<Element>> controls;
    for (Element* element : Descendants()) {
        if (IsFormControl(element->tag_)) controls.emplace_back(element);
    }
    return controls;
}

// ---- IDispatch: built-in properties and attributes by name ----

HRESULT Element::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }

// Fills the caller's array, which must have room for kMaxFaces entries; a frame needs the most
// with five. GetIDsOfNames and Invoke both use this list, so a dispid given by one is understood
// by the other.
size_t Element::Faces(DispatchFace* faces) {
    size_t count = 0;
    faces[count++] = {&ElementMembers(), static_cast<IHTMLElement*>(this)};
    faces[count++] = {&Element2Members(), static_cast<IHTMLElement2*>(this)};
    faces[count++] = {&NodeMembers(), static_cast<IHTMLDOMNode*>(this)};
    switch (kind_) {
        case Kind::Anchor:
            faces[count++] = {&AnchorMembers(), static_cast<IHTMLAnchorElement*>(this)};
            break;
        case Kind::Form:
            faces[count++] = {&FormMembers(), static_cast<IHTMLFormElement*>(this)};
            break;
        case Kind::Input:
            faces[count++] = {&InputMembers(), static_cast<IHTMLInputElement*>(this)};
            break;
        case Kind::Frame:
            faces[count++] = {&FrameMembers(), static_cast<IHTMLFrameBase*>(this)};
            faces[count++] = {&Frame2Members(), static_cast<IHTMLFrameBase2*>(this)};
            break;
        case Kind::FrameSet:
            faces[count++] = {&FrameSetMembers(), static_cast<IHTMLFrameSetElement*>(this)};
            break;
        case Kind::Object:
            faces[count++] = {&ObjectMembers(), static_cast<IHTMLObjectElement*>(this)};
            break;
        default:
            break;
    }
    return count;
}

HRESULT Element::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    if (names.empty()) return E_INVALIDARG;
    if (!dispids) return E_POINTER;
    DispatchFace faces[kMaxFaces];
    const HRESULT hr = FacesGetIDsOfNames(std::span<const DispatchFace>(faces, Faces(faces)), names, dispids);
    // Built-in members come first, so an attribute with the name of one does not hide it. Any
    // answer but an unknown name is final.
    if (hr != DISP_E_UNKNOWNNAME) return hr;
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i].present && EqualsNoCase(attributes_[i].name, names[0])) {
            // The index stays good because slots are not erased: removeAttribute only marks them
            // as absent.
            dispids[0] = kAttributeDispidBase + static_cast<DISPID>(i);
            // Further names would be those of arguments, and an attribute has none to offer.
            return names.size() > 1 ? DISP_E_UNKNOWNNAME : S_OK;
        }
    }
    // An OBJECT answers for its control, as script expects of it.
    if (hostedObject_ && kind_ == Kind::Object) {
        const HRESULT forwarded = hostedObject_->GetIDsOfNames(names, dispids);
        // The control's own dispids are shifted up, 7 becoming 0x100007, and Invoke takes the
        // shift off again. A negative or too large one cannot be shifted that way, so the names
        // are then answered as unknown.
        if (dispids[0] >= 0 && dispids[0] < kObjectDispidBase) {
            dispids[0] += kObjectDispidBase;
            return forwarded;
        }
        for (size_t i = 0; i < names.size(); ++i)
            dispids[i] = DISPID_UNKNOWN;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT Element::GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) {
    if (!dispid) return E_POINTER;
    const std::u16string_view names[] = {name};
    const HRESULT hr = GetIDsOfNames(names, dispid);
    // With fdexNameEnsure an unknown name is made into an attribute with an empty value, and the
    // lookup is repeated for its dispid. A name that was removed before gets its old slot back,
    // and so its old dispid.
    if (hr != DISP_E_UNKNOWNNAME || !(flags & fdexNameEnsure) || name.empty()) return hr;
    // An expando is an attribute of the element, as script in the platform sees it.
    if (!SetAttributeValue(name, VARIANT())) return E_OUTOFMEMORY;
    return GetIDsOfNames(names, dispid);
}

HRESULT Element::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    const ComPtr<Element> held(this);  // a member may take the element out of its tree
    DispatchFace faces[kMaxFaces];
    HRESULT hr = S_OK;
    if (FacesInvoke(std::span<const DispatchFace>(faces, Faces(faces)), dispid, flags, params, result, &hr))
        return hr;
    if (dispid >= kObjectDispidBase) {
        // A reference of its own for the length of the call, since the control's code may lead to
        // another object being set here.
        const ComPtr<IDispatch> hosted = hostedObject_;
        if (!hosted) return DISP_E_MEMBERNOTFOUND;
        return hosted->Invoke(dispid - kObjectDispidBase, flags, params, result);
    }
    if (result) result->Clear();
    if (dispid < kAttributeDispidBase) return DISP_E_MEMBERNOTFOUND;
    const size_t index = static_cast<size_t>(dispid - kAttributeDispidBase);
    if (index >= attributes_.size()) return DISP_E_MEMBERNOTFOUND;
    // Handled before the test for presence, so writing to a removed attribute brings it back,
    // while reading or calling it answers that there is no such member.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (params.args.size() != 1) return DISP_E_BADPARAMCOUNT;
        return SetAttributeValue(attributes_[index].name, params.args[0].Dereference()) ? S_OK
                                                                                        : E_OUTOFMEMORY;
    }
    if (!attributes_[index].present) return DISP_E_MEMBERNOTFOUND;
    // A method that script gave the element (a plug-in's stand-in, say) is called as the element's own.
    if (flags & DISPATCH_METHOD) {
        // A value that is no object is not called. If the caller also asked for a property, as a
        // combined flag does, the read below answers instead.
        if (const ComPtr<IDispatch> method = attributes_[index].value.pdispVal())
            return method->Invoke(DISPID_VALUE, DISPATCH_METHOD, params, result);
    }
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = attributes_[index].value;
    return S_OK;
}

// ---- IHTMLElement ----

HRESULT Element::setAttribute(const BSTR& name, const VARIANT& value, int32_t) {
    if (name.IsEmpty()) return E_INVALIDARG;
    return SetAttributeValue(name.Text(), value.Dereference()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT Element::getAttribute(const BSTR& name, int32_t, VARIANT* value) {
    if (!value) return E_POINTER;
    if (style_ && EqualsNoCase(name.Text(), u"style")) {
        *value = VARIANT(BSTR(style_->Declarations().ToText()));
        return S_OK;
    }
    // The value comes back in the type it was stored with, so a number that script set is still a
    // number. A missing attribute gives a null variant, not empty text.
    const AttributeSlot* slot = FindSlot(name.Text());
    *value = slot && slot->present ? slot->value : VARIANT::Null();
    return S_OK;
}

HRESULT Element::removeAttribute(const BSTR& name, int32_t, VARIANT_BOOL* removed) {
    AttributeSlot* slot = FindSlot(name.Text());
    const bool present = slot && slot->present;
    if (present) {
        // The slot stays with its name and an empty value, so that the dispids of the slots after
        // it do not shift. The charge shrinks to what such a slot costs.
        held_.Replace(SlotBytes(slot->name, slot->value), SlotBytes(slot->name, VARIANT()));
        slot->present = false;
        slot->value.Clear();
        // Otherwise Attribute and getAttribute would go on answering with the declarations of the
        // Style object.
        if (EqualsNoCase(name.Text(), u"style")) style_.Reset();
        NotifyChanged();
    }
    if (removed) *removed = ToVariantBool(present);
    return S_OK;
}

HRESULT Element::get_id(BSTR* id) { return GetTextAttribute(u"id", id); }
HRESULT Element::put_id(const BSTR& id) { return PutTextAttribute(u"id", id); }
// The property is named className but is kept in the attribute class, so setting either one shows
// in the other.
HRESULT Element::get_className(BSTR* className) { return GetTextAttribute(u"class", className); }
HRESULT Element::put_className(const BSTR& className) { return PutTextAttribute(u"class", className); }
HRESULT Element::get_tagName(BSTR* tag) { return PutText(tag, tag_); }
HRESULT Element::get_title(BSTR* title) { return GetTextAttribute(u"title", title); }
HRESULT Element::put_title(const BSTR& title) { return PutTextAttribute(u"title", title); }

HRESULT Element::get_parentElement(IHTMLElement** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    // An element without a parent answers S_OK with null, which is how script sees the top of a
    // tree.
    if (parent_) return ComPtr<IHTMLElement>(parent_).CopyTo(parent);
    return S_OK;
}

HRESULT Element::get_style(IHTMLStyle** style) {
    if (!style) return E_POINTER;
    return ComPtr<IHTMLStyle>(&InlineStyle()).CopyTo(style);
}

HRESULT Element::get_document(IDispatch** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    // The document may be gone while script still holds the element; that is a failure here, not a
    // null result.
    Document* owner = owner_.Get();
    if (!owner) return E_FAIL;
    return ComPtr<IDispatch>(static_cast<IHTMLDocument2*>(owner)).CopyTo(document);
}

HRESULT Element::get_innerHTML(BSTR* html) { return PutText(html, InnerHtml()); }

HRESULT Element::put_innerHTML(const BSTR& html) {
    if (IsVoidElement(tag_)) return E_INVALIDARG;
    return SetInnerHtml(html.Text()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT Element::get_innerText(BSTR* text) { return PutText(text, InnerText()); }

HRESULT Element::put_innerText(const BSTR& text) {
    if (IsVoidElement(tag_)) return E_INVALIDARG;
    return SetInnerText(text.Text()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT Element::get_outerHTML(BSTR* html) { return PutText(html, OuterHtml()); }

HRESULT Element::insertAdjacentHTML(const BSTR& where, const BSTR& html) {
    const std::u16string place = ToLower(where.Text());
    Element* target = this;
    size_t position = 0;
    if (place == u"afterbegin") {
        position = 0;
    } else if (place == u"beforeend") {
        position = Nodes().size();
    } else if (place == u"beforebegin" || place == u"afterend") {
        // The two outer places put the nodes beside this element, so its parent receives them, and
        // an element without one has nowhere to put them.
        target = parent_;
        if (!target) return E_INVALIDARG;
        const auto self = std::find_if(target->Nodes().begin(), target->Nodes().end(),
                                       [this](const Node& node) { return node.element.Get() == this; });
        // For the third child, at index 2, "beforebegin" gives position 2 and "afterend" gives 3.
        position = static_cast<size_t>(self - target->Nodes().begin()) + (place == u"afterend" ? 1 : 0);
    } else {
        return E_INVALIDARG;
    }
    // The parent, which the script of a frame's page that loads below may take out of its page, is held
    // as the element is.
    const CallHold heldTarget(target);
    // Both the estimate and the build are asked of the target, because the text nodes are charged
    // to the element that will hold them.
    if (!target->MayHoldHtml(html.Text())) return E_OUTOFMEMORY;
    std::optional<std::vector<Node>> built = target->BuildAllNodes(ParseHtmlFragment(html.Text()));
    if (!built) return E_OUTOFMEMORY;
    std::vector<Node>& nodes = *built;
    for (Node& node : nodes) {
        if (node.element) node.element->parent_ = target;
    }
    // The nodes are copied in, as the loop below still needs them after script may have changed
    // the target's children.
    target->Nodes().insert(target->Nodes().begin() + static_cast<std::ptrdiff_t>(position), nodes.begin(),
                           nodes.end());
    if (target->IsConnected()) {
        // As for innerHTML: a frame's page may put a new page in place of this one as it loads.
        const CallHold owner(owner_.Get());
        for (Node& node : nodes) {
            if (node.element) owner->OnConnected(*node.element, Document::Scripts::Skip);
        }
    }
    target->NotifyChanged();
    return S_OK;
}

HRESULT Element::click() {
    // One event dispatch, a call of its own: what the handlers ask for (a navigation, a close) waits until
    // it is over, and the document, its browser and the chain it touches after each handler stay.
    const CallHold owner(owner_.Get());
    const std::shared_ptr<Browser> browser =
        owner.Get() && owner->GetBrowser() ? owner->GetBrowser()->weak_from_this().lock() : nullptr;
    if (!browser) return E_FAIL;
    const CallScope call;
    browser->Record(u"click " + Describe());

    // The chain from here up, held while handlers run (a handler may change the tree).
    std::vector<ComPtr<Element>> chain;
    // The chain is fixed before the first handler runs: a handler that moves an element does not
    // change who else hears of this click.
    for (Element* element = this; element; element = element->parent_)
        chain.emplace_back(element);
    bool cancelled = false;
    for (const ComPtr<Element>& element : chain) {
        bool cancelBubble = false;
        // A handler that cancels stops the default action but not the climb, so those further up
        // still run. cancelBubble does the reverse: it ends the climb and leaves the default
        // action alone.
        if (browser->FireHandler(*element, u"onclick", u"click", *this, &cancelBubble)) cancelled = true;
        if (cancelBubble) break;
    }
    if (cancelled) return S_OK;

    // The default action: the nearest link navigates its target.
    for (const ComPtr<Element>& element : chain) {
        if (element->kind_ != Kind::Anchor) continue;
        const std::optional<std::u16string> href = element->Attribute(u"href");
        // An A without an href is no link, so the search goes on upwards. The attribute is read
        // after the handlers, so a change they made to it counts.
        if (!href) continue;
        Window* window = owner->ParentWindow();
        if (!window) return S_OK;
        BSTR url;
        // Read through the property rather than the attribute, as that resolves the address
        // against the document's own.
        element->get_href(&url);
        browser->FollowLink(*window, url.Text(), element->Attribute(u"target").value_or(u""));
        break;
    }
    return S_OK;
}

HRESULT Element::scrollIntoView(const VARIANT& alignToTop) {
    Document* owner = owner_.Get();
    if (Browser* browser = owner ? owner->GetBrowser() : nullptr)
        browser->Record(u"scrollIntoView " + Describe());
    // Without an argument the element's top comes to the top of the view.
    const VARIANT& given = alignToTop.Dereference();
    // Only a boolean false asks for the element's bottom; a missing argument or one of another
    // type means the top.
    const bool toTop = !(given.vt() == VT_BOOL && given.boolVal() == VARIANT_FALSE);
    if (PageView* view = ShowingView()) view->ScrollIntoView(*this, toTop);
    return S_OK;
}

PageView* Element::ShowingView() const {
    Document* document = OwnerDocument();
    Window* window = document ? document->ParentWindow() : nullptr;
    // The view belongs to the host of the topmost window, so an element inside a frame finds the
    // same one as the page around it. Null when any link of this chain is missing.
    WebBrowser* host = window ? window->Top().Host() : nullptr;
    return host ? host->View() : nullptr;
}

const ElementLayout& Element::CurrentLayout() {
    // As a browser does, a change of the page that waits for its layout is laid out before script reads
    // a box's metrics.
    if (PageView* view = ShowingView()) view->LayOutForScript(this);
    return layout_;
}

HRESULT Element::get_offsetLeft(int32_t* value) { return PutInt(value, CurrentLayout().offsetLeft); }
HRESULT Element::get_offsetTop(int32_t* value) { return PutInt(value, CurrentLayout().offsetTop); }
HRESULT Element::get_offsetWidth(int32_t* value) { return PutInt(value, CurrentLayout().offsetWidth); }
HRESULT Element::get_offsetHeight(int32_t* value) { return PutInt(value, CurrentLayout().offsetHeight); }

HRESULT Element::get_offsetParent(IHTMLElement** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    // The chain of offset parents ends at these two, with S_OK and null.
    if (tag_ == u"BODY" || tag_ == u"HTML") return S_OK;
    for (Element* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
        const CssDeclarations style = CssDeclarations::Parse(ancestor->Attribute(u"style").value_or(u""));
        const std::u16string* position = style.Find(u"position");
        // A position of "static" is the same as none, so such an ancestor is passed over. Table
        // cells, tables and the body serve even without a position.
        const bool positioned = position && !EqualsNoCase(*position, u"static");
        if (positioned || ancestor->tag_ == u"TD" || ancestor->tag_ == u"TH" || ancestor->tag_ == u"TABLE" ||
            ancestor->tag_ == u"BODY") {
            return ComPtr<IHTMLElement>(ancestor).CopyTo(parent);
        }
    }
    return S_OK;
}

HRESULT Element::get_children(IDispatch** children) {
    if (!children) return E_POINTER;
    *children = nullptr;
    std::vector<Element*> elements;
    // Direct children only, with text nodes left out; get_all takes the elements at every depth
    // instead.
    for (const Node& child : Nodes()) {
        if (child.element) elements.push_back(child.element.Get());
    }
    const ComPtr<ElementCollection> collection = ElementCollection::Create(elements, held_.Account());
    if (!collection) return E_OUTOFMEMORY;
    return ComPtr<IDispatch>(collection.Get()).CopyTo(children);
}

HRESULT Element::get_all(IDispatch** all) {
    if (!all) return E_POINTER;
    *all = nullptr;
    const ComPtr<ElementCollection> collection = ElementCollection::Create(Descendants(), held_.Account());
    if (!collection) return E_OUTOFMEMORY;
    return ComPtr<IDispatch>(collection.Get()).CopyTo(all);
}

// ---- IHTMLElement2 ----

HRESULT Element::focus() {
    Document* owner = owner_.Get();
    if (Browser* browser = owner ? owner->GetBrowser() : nullptr) browser->Record(u"focus " + Describe());
    return S_OK;
}

HRESULT Element::blur() { return S_OK; }
HRESULT Element::get_scrollHeight(int32_t* value) { return PutInt(value, CurrentLayout().scrollHeight); }
HRESULT Element::get_scrollWidth(int32_t* value) { return PutInt(value, CurrentLayout().scrollWidth); }
HRESULT Element::get_scrollTop(int32_t* value) { return PutInt(value, CurrentLayout().scrollTop); }

HRESULT Element::put_scrollTop(int32_t value) {
    // Only the body moves the view. For another element, or without a view, the number is just
    // kept for get_scrollTop to give back.
    PageView* view = tag_ == u"BODY" ? ShowingView() : nullptr;
    if (!view) {
        layout_.scrollTop = value;
        return S_OK;
    }
    // The body scrolls its window's document on show, as far as the document's size allows; the view
    // shows it when the tab window's queue comes round. A position it is at already asks for nothing: the
    // layout it would ask for places the page's controls, whose code may well write it again.
    const ElementLayout& current = CurrentLayout();
    // With a scrollHeight of 900 and a clientHeight of 600 the range is 0 to 300, so 500 is held
    // at 300. The inner max keeps the upper bound from falling below 0 when the page is shorter
    // than its window.
    const int32_t held = std::clamp(value, 0, std::max(current.scrollHeight - current.clientHeight, 0));
    if (held == layout_.scrollTop) return S_OK;
    // Stored before the view is told, so that the layout it asks for starts from the new position.
    layout_.scrollTop = held;
    view->PageChanged();
    return S_OK;
}

HRESULT Element::get_clientHeight(int32_t* value) { return PutInt(value, CurrentLayout().clientHeight); }
HRESULT Element::get_clientWidth(int32_t* value) { return PutInt(value, CurrentLayout().clientWidth); }

HRESULT Element::get_readyState(VARIANT* state) {
    if (!state) return E_POINTER;
    *state = VARIANT(BSTR(readyState_.empty() ? u"complete" : readyState_));
    return S_OK;
}

// ---- IHTMLDOMNode ----

HRESULT Element::appendChild(IHTMLDOMNode* child, IHTMLDOMNode** result) {
    if (result) *result = nullptr;
    Element* element = FromNode(child);
    if (!element) return E_INVALIDARG;
    // The loop starts with this element, so appending it to itself is refused too. A cycle would
    // leave the walks up and down the tree without an end.
    for (Element* ancestor = this; ancestor; ancestor = ancestor->parent_) {
        if (ancestor == element) return E_INVALIDARG;  // a node cannot hold its own ancestor
    }
    if (IsVoidElement(tag_)) return E_INVALIDARG;
    AppendChild(ComPtr<Element>(element));
    if (result) return ComPtr<IHTMLDOMNode>(child).CopyTo(result);
    return S_OK;
}

HRESULT Element::removeChild(IHTMLDOMNode* child, IHTMLDOMNode** result) {
    if (result) *result = nullptr;
    Element* element = FromNode(child);
    // A null or foreign node leaves element null, which matches nothing, not even the text nodes,
    // whose element is null as well.
    const auto found = std::find_if(Nodes().begin(), Nodes().end(), [element](const Node& node) {
        return element && node.element.Get() == element;
    });
    if (found == Nodes().end()) return E_INVALIDARG;
    // DetachChild gives up the tree's reference, and this one keeps the child alive until it is
    // handed to the caller.
    ComPtr<IHTMLDOMNode> kept(child);
    DetachChild(static_cast<size_t>(found - Nodes().begin()));
    if (result) return kept.CopyTo(result);
    return S_OK;
}

HRESULT Element::get_parentNode(IHTMLDOMNode** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (parent_) return ComPtr<IHTMLDOMNode>(parent_).CopyTo(parent);
    return S_OK;
}

HRESULT Element::get_nodeName(BSTR* name) { return PutText(name, tag_); }

// ---- Anchors, forms, inputs, frames, frame sets, objects ----

HRESULT Element::get_href(BSTR* href) {
    const std::optional<std::u16string> value = Attribute(u"href");
    // A missing href reads as empty text and is not resolved, so script can tell an A without a
    // link from one that leads somewhere.
    if (!value) return PutText(href, u"");
    Document* owner = owner_.Get();
    return PutText(href, owner ? ResolveUrl(owner->Url(), *value) : *value);
}

HRESULT Element::put_href(const BSTR& href) { return PutTextAttribute(u"href", href); }
HRESULT Element::get_target(BSTR* target) { return GetTextAttribute(u"target", target); }
HRESULT Element::put_target(const BSTR& target) { return PutTextAttribute(u"target", target); }
HRESULT Element::get_action(BSTR* action) { return GetTextAttribute(u"action", action); }
HRESULT Element::put_action(const BSTR& action) { return PutTextAttribute(u"action", action); }
HRESULT Element::get_name(BSTR* name) { return GetTextAttribute(u"name", name); }
HRESULT Element::put_name(const BSTR& name) { return PutTextAttribute(u"name", name); }

HRESULT Element::item(const VARIANT& name, const VARIANT& index, IDispatch** element) {
    return ElementCollection::Pick(FormControls(), name, index, element);
}

// Called by script, this goes straight to the navigation and fires no handler first, as submit()
// does in the DOM.
HRESULT Element::submit() {
    Document* owner = owner_.Get();
    Window* window = owner ? owner->ParentWindow() : nullptr;
    Browser* browser = owner ? owner->GetBrowser() : nullptr;
    if (!window || !browser) return E_FAIL;
    const std::u16string target = Attribute(u"target").value_or(u"");
    std::u16string description = Attribute(u"name").value_or(u"");
    if (description.empty()) description = Describe();
    browser->Record(u"submit " + description + u" -> " + (target.empty() ? u"_self" : target));
    // The action is resolved against the document's address, and its query is then replaced by the
    // fields. FollowLink picks the window from the target, as it does for a clicked link.
    browser->FollowLink(*window, SubmissionUrl(ResolveUrl(owner->Url(), Attribute(u"action").value_or(u""))),
                        target);
    return S_OK;
}

// The browser fetches pages by GET only, so the form's fields travel in the query of the address, in
// place of the query the action had, whatever the form's method: as a GET submission sends them. The
// fields are the named inputs and text areas with a value to send (not buttons or files, check boxes and
// radio buttons only when checked), in page order; the page model keeps no choice of a list box.
std::u16string Element::SubmissionUrl(const std::u16string& action) {
    // An action of "find?x=1#top" with the fields q = "a b" and n = "2" gives "find?q=a+b&n=2":
    // the old query and fragment go. Without any field to send, the action is left with no query.
    std::u16string query;
    for (const ComPtr<Element>& control : FormControls()) {
        const std::u16string name = control->Attribute(u"name").value_or(u"");
        // A missing type counts as text. The comparison is made in small letters, since a page may
        // write the type in any case.
        const std::u16string type = ToLower(control->Attribute(u"type").value_or(u"text"));
        if (name.empty() || (control->tag_ != u"INPUT" && control->tag_ != u"TEXTAREA") ||
            control->Attribute(u"disabled") || type == u"submit" || type == u"button" || type == u"reset" ||
            type == u"file" || type == u"image")
            continue;
        // For checked, as for disabled above, the attribute's presence decides and its value does
        // not matter.
        if ((type == u"checkbox" || type == u"radio") && !control->Attribute(u"checked")) continue;
        const std::u16string value =
            control->tag_ == u"TEXTAREA" ? control->InnerText() : control->Attribute(u"value").value_or(u"");
        // The first field opens the query with a question mark and later ones are joined by an
        // ampersand. Name and value are encoded apart, so these signs inside them cannot be taken
        // for separators.
        query += (query.empty() ? u"?" : u"&") + FormEncoded(name) + u"=" + FormEncoded(value);
    }
    // The action may still be relative to the window the submission goes to.
    return action.substr(0, action.find_first_of(u"?#")) + query;
}

// A missing type reads as "text", the type that HTML gives an input without one.
HRESULT Element::get_type(BSTR* type) { return PutText(type, ToLower(Attribute(u"type").value_or(u"text"))); }

HRESULT Element::get_value(BSTR* value) { return GetTextAttribute(u"value", value); }
HRESULT Element::put_value(const BSTR& value) { return PutTextAttribute(u"value", value); }
HRESULT Element::get_src(BSTR* src) { return GetTextAttribute(u"src", src); }

HRESULT Element::put_src(const BSTR& src) {
    if (!SetAttribute(u"src", src.Text())) return E_OUTOFMEMORY;
    Document* owner = owner_.Get();
    // Resolved against the document that holds the frame, not against the page inside it. Without
    // a content window the new address is only stored as the attribute.
    if (contentWindow_ && owner) contentWindow_->Navigate(ResolveUrl(owner->Url(), src.Text()), false);
    return S_OK;
}

HRESULT Element::get_contentWindow(IHTMLWindow2** window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    // A frame that has no window yet answers S_OK with null.
    if (contentWindow_) return ComPtr<IHTMLWindow2>(contentWindow_.Get()).CopyTo(window);
    return S_OK;
}

HRESULT Element::get_rows(BSTR* rows) { return GetTextAttribute(u"rows", rows); }
HRESULT Element::put_rows(const BSTR& rows) { return PutTextAttribute(u"rows", rows); }
HRESULT Element::get_cols(BSTR* cols) { return GetTextAttribute(u"cols", cols); }
HRESULT Element::put_cols(const BSTR& cols) { return PutTextAttribute(u"cols", cols); }

HRESULT Element::get_object(IDispatch** object) {
    if (!object) return E_POINTER;
    return hostedObject_.CopyTo(object);
}

HRESULT Element::get_classid(BSTR* classId) { return GetTextAttribute(u"classid", classId); }

}  // namespace platform
